#include "Runtime/Mono/RegisterAllInternalCalls.h"

#include "Runtime/utilities/EngineModuleCallbacks.h"

void RegisterAllInternalCalls()
{
    RegisterCoreBindings();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    RunEngineModuleCallbacksOnce(callbacks);
    callbacks.registerBindings.Invoke();
}
