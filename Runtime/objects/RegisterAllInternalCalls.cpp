#include "Runtime/objects/RegisterAllInternalCalls.h"

#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
typedef void (*BindingRegistration)();

// The core binding files' registration functions, in registration order. The
// generated bindings fill this table; until they exist it is empty.
const BindingRegistration kCoreBindingRegistrations[] = {nullptr};
} // namespace

void RegisterAllInternalCalls()
{
    for (BindingRegistration registration : kCoreBindingRegistrations)
    {
        if (registration != nullptr)
            registration();
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    RunEngineModuleCallbacksOnce(callbacks);
    callbacks.registerBindings.Invoke();
}
