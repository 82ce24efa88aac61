#pragma once

// One pointer per optional engine module, through which the module offers its
// services to the core and to other modules. A module stores its interface object
// from its registration function (and some clear it again at shutdown); readers
// call the getter and test for null, which means the module is absent. The
// interface classes belong to their modules. Written on the main thread during
// start-up and shutdown, read without locking from any thread afterwards.
//
// The "unset module slot" has no interface and no module sets it: its getter always
// answers null in this player.

#define QUARN_MODULE_INTERFACE(InterfaceClass, Stem) \
    class InterfaceClass;                            \
    InterfaceClass* Get##Stem();                     \
    void Set##Stem(InterfaceClass* moduleInterface);
#include "Runtime/objects/ModuleInterfaces.inc"
#undef QUARN_MODULE_INTERFACE
