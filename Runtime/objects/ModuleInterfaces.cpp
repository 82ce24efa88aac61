/*
 * Expands the entry list of the .inc file into a pointer, a getter and a setter per module; each
 * pointer starts null, so a getter answers null until its setter has run.
 */
#include "Runtime/objects/ModuleInterfaces.h"

#define QUARN_MODULE_INTERFACE(InterfaceClass, Stem)        \
    namespace                                               \
    {                                                       \
    InterfaceClass* s_##Stem = nullptr;                     \
    }                                                       \
    InterfaceClass* Get##Stem() { return s_##Stem; }        \
    void Set##Stem(InterfaceClass* moduleInterface) { s_##Stem = moduleInterface; }
#include "Runtime/objects/ModuleInterfaces.inc"
#undef QUARN_MODULE_INTERFACE
