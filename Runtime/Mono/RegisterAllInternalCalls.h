#pragma once

// Registers every internal call with the managed runtime: the registration functions
// of the core binding files in their fixed order, then, once every engine module has
// registered its steps, each module's binding registrations (the registerBindings
// list of the engine-module callbacks). Run by the scripting runtime's domain start.
void RegisterAllInternalCalls();

// Runs the core binding files' registration functions in their fixed order. Defined
// with the generated bindings, whose table it is (the way the engine modules' table
// defines RegisterAllEngineModules).
void RegisterCoreBindings();
