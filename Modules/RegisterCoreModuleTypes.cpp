#include "Modules/RegisterCoreModuleTypes.h"

#include "Modules/ModuleRegistration.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// The modules register their classes into the type registry, which the runtime's
// initialisers make (the object system's). The scripting runtime's start may run the
// modules' registration before anything ran those initialisers (a program that starts
// scripting first): they run here first, so that no module class is registered before
// the registry exists and lost. Initialisers that already ran do not run again.
void RegisterEngineModulesIntoTheRegistry()
{
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterAllEngineModules();
}

// The module list is installed before main: the scripting runtime may start, and run
// the modules' registration, before the types are registered. Every program that
// registers the types links this file, and with it the modules.
const bool s_ModuleRegistrationInstalled = (SetEngineModuleRegistration(RegisterEngineModulesIntoTheRegistry), true);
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
