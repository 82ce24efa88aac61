#pragma once

#include <cstddef>

// Registers every internal call with the managed runtime: the registration functions
// of the core binding files in their fixed order, then, once every engine module has
// registered its steps, each module's binding registrations (the registerBindings
// list of the engine-module callbacks). Run by the scripting runtime's domain start.
void RegisterAllInternalCalls();

// The core binding files' registration functions in their fixed order: a table the
// generated bindings own (InstallCoreBindingRegistrations, CoreBindingTable.h), handed
// over by whoever starts the scripting runtime before it starts. Without one only the
// modules' bindings are registered. The table must stay valid while installed; null
// uninstalls.
typedef void (*CoreBindingRegistration)();
void SetCoreBindingRegistrations(const CoreBindingRegistration* registrations, size_t count);
