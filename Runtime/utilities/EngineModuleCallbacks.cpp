/*
 * Creates and frees the single record of module callback lists, and runs the one-time module
 * start-up. The record is reached through s_Holder: GetEngineModuleCallbacks fills it on demand,
 * and the function registered for clean-up destroys it through the holder's address. The run-once
 * flag is part of the record, so a record created after a clean-up starts with the flag unset and
 * can go through start-up again.
 */
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <new>

namespace
{
    // Where the record lives and how it was allocated; constant-initialised so
    // GetEngineModuleCallbacks works before this file's static initialiser runs.
    struct EngineModuleCallbacksHolder
    {
        EngineModuleCallbacks* callbacks;
        MemoryLabel label;
        size_t alignment;
    };

    constinit EngineModuleCallbacksHolder s_Holder = { nullptr, kMemManager, 16 };

    void FreeEngineModuleCallbacks(void* userData)
    {
        EngineModuleCallbacksHolder* holder = static_cast<EngineModuleCallbacksHolder*>(userData);
        if (holder->callbacks == nullptr)
            return;
        holder->callbacks->~EngineModuleCallbacks();
        FreeWithLabel(holder->callbacks, holder->label);
        holder->callbacks = nullptr;
    }

    RegisterRuntimeInitializeAndCleanup s_FreeAtCleanup(nullptr, FreeEngineModuleCallbacks, 0, &s_Holder);

    using RegisterModulesFunction = void (*)();
    // Constant initialisation lets a static initialiser elsewhere install the function early,
    // without this file's own initialisation resetting it to null afterwards.
    constinit RegisterModulesFunction s_RegisterModules = nullptr;
}

void SetEngineModuleRegistration(void (*registerModules)())
{
    s_RegisterModules = registerModules;
}

EngineModuleCallbacks* GetEngineModuleCallbacks()
{
    if (s_Holder.callbacks == nullptr)
    {
        void* memory = MallocWithLabel(sizeof(EngineModuleCallbacks), s_Holder.alignment, s_Holder.label, 0, "", __LINE__);
        // A failed allocation leaves the holder null, so the caller gets null and the next call
        // tries again.
        if (memory != nullptr)
            s_Holder.callbacks = new (memory) EngineModuleCallbacks();
    }
    return s_Holder.callbacks;
}

void RunEngineModuleCallbacksOnce(EngineModuleCallbacks& callbacks)
{
    if (callbacks.hasRunOnce)
        return;
    if (s_RegisterModules != nullptr)
        s_RegisterModules();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    callbacks.modulesRegistered.Invoke(callbacks);
    callbacks.hasRunOnce = true;
}
