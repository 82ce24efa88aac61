#pragma once

// Registers every internal call with the managed runtime: the registration functions
// of the core binding files in their fixed order, then, once every engine module has
// registered its steps, each module's binding registrations (the registerBindings
// list of the engine-module callbacks). Run by the scripting runtime's domain start.
void RegisterAllInternalCalls();
