#pragma once

#include <cstdint>

// The input-system module: hands the native input system's devices, event records and
// frame points to the managed class NativeInputSystem ("QuarnEngine.InputModule.dll",
// namespace "QuarnEngineInternal.Input") and takes its script calls.

// Puts the module's three callbacks into the engine-module lists: the script calls
// (registerBindings), the player-loop stages (initialize) and their removal (cleanup).
void RegisterModule_InputSystem();

// The stages, by player-loop entry: 34 before the fixed steps, 51 and 50 at the start
// and end of every fixed step, 60 before the scripts' Update, hook 125 before rendering.
void InstallNativeInputStages();
void RemoveNativeInputStages();

// The managed methods, looked up on first need and again after every domain reload;
// released before a domain unload. For tests: whether each resolved.
struct NativeInputManagedMethods
{
    bool deviceDiscovered = false;
    bool events = false;
    bool update = false;
};
NativeInputManagedMethods GetNativeInputManagedMethods();
