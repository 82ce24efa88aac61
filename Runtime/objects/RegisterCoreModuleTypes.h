#pragma once

// Registers the core module's types with the engine's registry: the message
// parameter types, then the core classes in their fixed order
// (CoreModuleTypes.inc), then runs the engine modules' registration once, through
// which the other modules register their classes.
void RegisterCoreModuleTypes();

// The core classes' registration functions, one per class.
#define QUARN_CORE_MODULE_TYPE(ClassName) void Register##ClassName##Type();
#include "Runtime/objects/CoreModuleTypes.inc"
#undef QUARN_CORE_MODULE_TYPE
