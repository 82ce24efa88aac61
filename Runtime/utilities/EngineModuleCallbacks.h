#pragma once

#include "Runtime/utilities/CallbackArray.h"

// The lists through which each engine module hooks its initialisation, its
// script-binding registration and its clean-up into the engine's start and end.
// Every module registration function adds one entry to registerBindings,
// initialize and cleanup, in that order, so the order of the modules' registration
// is the order in which the modules' callbacks run.
struct EngineModuleCallbacks
{
    CallbackArray<> initialize;        // run by the engine's initialisation
    CallbackArray<> registerBindings;  // run by the scripting runtime's start-up
    CallbackArray<> cleanup;           // run by the engine's clean-up
    // Run once by RunEngineModuleCallbacksOnce with this record itself.
    CallbackArray<EngineModuleCallbacks&> modulesRegistered;
    // Set at the end of the first RunEngineModuleCallbacksOnce.
    bool hasRunOnce = false;
};

// The record, allocated (label Manager) on the first call; later calls return the
// same record until the run-time clean-up frees it, after which a fresh empty
// record would be created.
EngineModuleCallbacks* GetEngineModuleCallbacks();

// Only the first call does anything: runs the modules' registration (if one is
// installed, see SetEngineModuleRegistration), runs the initialise callbacks registered since start-up
// (RegisterRuntimeInitializeAndCleanup::ExecuteInitializations), runs
// modulesRegistered with the record and sets its run-once flag. Every runner of a
// module list calls it just before running its list.
void RunEngineModuleCallbacksOnce(EngineModuleCallbacks& callbacks);

// Installs the function that calls every engine module's registration function in
// the fixed module order (the module table installs RegisterAllEngineModules, see
// Modules/RegisterCoreModuleTypes.h). The utilities know nothing of the modules:
// they are told. Kept across the run-time clean-up; null installs nothing.
void SetEngineModuleRegistration(void (*registerModules)());
