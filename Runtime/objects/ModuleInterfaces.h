#pragma once

// One pointer per optional engine module, through which the module offers its
// services to the core and to other modules. A module stores its interface object
// from its registration function (and some clear it again at shutdown); readers
// call the getter and test for null, which means the module is absent. Written on
// the main thread during start-up and shutdown, read without locking from any thread
// afterwards.
//
// Each interface class is implemented by its module. One that only the module and
// the areas above it call through is declared in the module; one that a lower area
// calls through is declared where that area may include it (docs/layers.md): in an
// area of the module's own beneath the caller where the module has one (the GUI
// module's in Runtime/IMGUI), else with the module-service interfaces in
// Runtime/services/loop, or in the object core or the lowest calling area.
//
// The "unset module slot" has no interface and no module sets it: its getter always
// answers null in this player.

#define QUARN_MODULE_INTERFACE(InterfaceClass, Stem) \
    class InterfaceClass;                            \
    InterfaceClass* Get##Stem();                     \
    void Set##Stem(InterfaceClass* moduleInterface);
#include "Runtime/objects/ModuleInterfaces.inc"
#undef QUARN_MODULE_INTERFACE
