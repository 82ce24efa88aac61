/*
 * Expands the class list in CoreModuleTypes.inc into one registration call per entry, between the
 * message parameter types and the engine modules' callbacks.
 */
#include "Runtime/objects/RegisterCoreModuleTypes.h"

#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

void RegisterCoreModuleTypes()
{
    RegisterMessageParameterTypes();
#define QUARN_CORE_MODULE_TYPE(ClassName) Register##ClassName##Type();
#include "Runtime/objects/CoreModuleTypes.inc"
#undef QUARN_CORE_MODULE_TYPE
    RunEngineModuleCallbacksOnce(*GetEngineModuleCallbacks());
}
