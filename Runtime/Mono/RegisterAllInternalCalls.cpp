#include "Runtime/Mono/RegisterAllInternalCalls.h"

#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
const CoreBindingRegistration* s_CoreRegistrations = nullptr;
size_t s_CoreRegistrationCount = 0;
} // namespace

void SetCoreBindingRegistrations(const CoreBindingRegistration* registrations, size_t count)
{
    s_CoreRegistrations = registrations;
    s_CoreRegistrationCount = registrations != nullptr ? count : 0;
}

void RegisterAllInternalCalls()
{
    for (size_t i = 0; i < s_CoreRegistrationCount; ++i)
        s_CoreRegistrations[i]();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    RunEngineModuleCallbacksOnce(callbacks);
    callbacks.registerBindings.Invoke();
}
