#include "Modules/RegisterCoreModuleTypes.h"

#include "Modules/ModuleRegistration.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// The module list is installed before main: the scripting runtime may start, and run
// the modules' registration, before the types are registered. Every program that
// registers the types links this file, and with it the modules.
const bool s_ModuleRegistrationInstalled = (SetEngineModuleRegistration(RegisterAllEngineModules), true);
} // namespace

void RegisterCoreModuleTypes()
{
    (void)s_ModuleRegistrationInstalled;
    RegisterMessageParameterTypes();
#define QUARN_CORE_MODULE_TYPE(ClassName) Register##ClassName##Type();
#include "Runtime/objects/CoreModuleTypes.inc"
#undef QUARN_CORE_MODULE_TYPE
    RunEngineModuleCallbacksOnce(*GetEngineModuleCallbacks());
}
