#pragma once

// The core classes' registration functions, one per class, in the fixed order of
// CoreModuleTypes.inc. Each class's file defines its own; the module table
// (Modules/RegisterCoreModuleTypes.h) calls them all.
#define QUARN_CORE_MODULE_TYPE(ClassName) void Register##ClassName##Type();
#include "Runtime/objects/CoreModuleTypes.inc"
#undef QUARN_CORE_MODULE_TYPE
