#pragma once

// Hands the core binding files' registration table, in its fixed order, to the
// scripting layer (SetCoreBindingRegistrations), whose domain start registers it.
// Called by whoever starts the scripting runtime, before it starts; calling it again
// changes nothing.
void InstallCoreBindingRegistrations();
