/*
 * Connects the native input system to its managed handler class. Player-loop stages flush queued
 * records and announce update points; the native system then asks ProvideNotifications for a table
 * of functions, which call the managed methods. The method handles are looked up on first need,
 * dropped before a domain goes away and looked up again in the next one. Installing the stages
 * sets the provider, and removing them clears it.
 */
#include "Modules/InputSystem/InputSystemModule.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Modules/InputSystem/generated/NativeInputSystemBindings.h"

#include <cstring>

namespace
{
const char kInputModuleAssembly[] = "QuarnEngine.InputModule.dll";
const char kInputNamespace[] = "QuarnEngineInternal.Input";
const char kInputClass[] = "NativeInputSystem";

// The three managed handles; each null when its method does not resolve.
struct NativeInputCallbacks
{
    ManagedMethodPtr notifyDeviceDiscovered;
    ManagedMethodPtr notifyEvents;
    ManagedMethodPtr notifyUpdate;
};
// Null means that nothing has been looked up in the present domain, which is what makes
// ProvideNotifications resolve the handles.
NativeInputCallbacks* s_Callbacks = nullptr;
bool s_DomainCallbacksRegistered = false;
// Its address is handed out, so it is a static whose entries are rewritten in place; an entry is
// null when its managed method is missing.
NativeInputNotifications s_Notifications;

// The managed NativeInputDeviceInfo: {int deviceId; string description}, sequential.
struct ManagedDeviceInfo
{
    int32_t deviceId;
    ManagedStringPtr description;
};

// A handler's exception is received in a local and goes no further, so the native flush that made
// the call carries on.
void Invoke(ManagedMethodCall& call)
{
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void CallDeviceDiscovered(int32_t id, const EngineString& description)
{
    if (s_Callbacks == nullptr || s_Callbacks->notifyDeviceDiscovered == nullptr)
        return;
    ManagedDeviceInfo info = {id, scripting::CreateStringFromEngineString(description)};
    ManagedMethodCall call;
    call.ConstructForMethod(s_Callbacks->notifyDeviceDiscovered);
    // The struct is passed by address and lives on this stack frame, which lasts until the call
    // has returned.
    call.AddValuePointer(&info);
    Invoke(call);
}

// Passes the address of the records without copying them here. A flush without records still calls
// the handler, with a count of 0 and a null pointer.
void CallEvents(int32_t count, const void* first)
{
    if (s_Callbacks == nullptr || s_Callbacks->notifyEvents == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(s_Callbacks->notifyEvents);
    call.AddInt(count);
    call.AddIntPtr(const_cast<void*>(first));
    Invoke(call);
}

void CallUpdate(int32_t type)
{
    if (s_Callbacks == nullptr || s_Callbacks->notifyUpdate == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(s_Callbacks->notifyUpdate);
    call.AddInt(type);
    Invoke(call);
}

// Runs on first need and again as a domain callback. A block that already exists is reused and
// only its handles are refreshed.
void ResolveCallbacks()
{
    if (s_Callbacks == nullptr)
    {
        // Plain memory without a constructor is enough, since the struct holds just three pointers
        // and all of them are assigned below. If the allocation fails, s_Callbacks stays null and
        // the next request tries again.
        void* memory = MallocWithLabel(sizeof(NativeInputCallbacks), alignof(NativeInputCallbacks), kMemScriptManager, 0, __FILE__, __LINE__);
        if (memory == nullptr)
            return;
        s_Callbacks = static_cast<NativeInputCallbacks*>(memory);
    }
    // A missing method is logged by the lookup ("Unable to find method ...") once per
    // domain; its notification is skipped.
    s_Callbacks->notifyDeviceDiscovered =
        scripting::FindMethodByNamesOrLogError(kInputModuleAssembly, kInputNamespace, kInputClass, "NotifyDeviceDiscovered");
    s_Callbacks->notifyEvents = scripting::FindMethodByNamesOrLogError(kInputModuleAssembly, kInputNamespace, kInputClass, "NotifyEvents");
    s_Callbacks->notifyUpdate = scripting::FindMethodByNamesOrLogError(kInputModuleAssembly, kInputNamespace, kInputClass, "NotifyUpdate");
    // Leaving the entry null, instead of installing a function that returns at once, lets the
    // native system see that no handler exists; it then drops records rather than keeping them.
    s_Notifications.deviceDiscovered = s_Callbacks->notifyDeviceDiscovered != nullptr ? CallDeviceDiscovered : nullptr;
    s_Notifications.events = s_Callbacks->notifyEvents != nullptr ? CallEvents : nullptr;
    s_Notifications.update = s_Callbacks->notifyUpdate != nullptr ? CallUpdate : nullptr;
}

void ReleaseCallbacks()
{
    // The table is emptied first, so it offers no functions once the handles are freed.
    s_Notifications = NativeInputNotifications();
    if (s_Callbacks != nullptr)
        FreeWithLabel(s_Callbacks, kMemScriptManager);
    s_Callbacks = nullptr;
}

// The native input system's view of the managed side: nothing without a domain.
const NativeInputNotifications* ProvideNotifications()
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    if (s_Callbacks == nullptr)
    {
        ResolveCallbacks();
        if (!s_DomainCallbacksRegistered)
        {
            // The flag outlives ReleaseCallbacks. Without it, a lookup after a domain reload would
            // register the same pair a second time.
            scripting::RegisterDomainCallbacks(ResolveCallbacks, ReleaseCallbacks);
            s_DomainCallbacksRegistered = true;
        }
    }
    return &s_Notifications;
}

void BeforeFixedSteps()
{
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateBeforeFixed);
}

void FixedStepStart()
{
    // Records go out before the update is announced, so the managed side has this step's input
    // when its update runs.
    NativeInputSystem::SendEvents();
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateFixedStart);
}

void FixedStepEnd()
{
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateFixedEnd);
}

void BeforeUpdate()
{
    NativeInputSystem::SendEvents();
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateDynamic);
}

void BeforeRender()
{
    // Records queued by the handler of the first notification still go out in the flush that
    // follows, ahead of the second one.
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateBeforeRenderStart);
    NativeInputSystem::SendEvents();
    NativeInputSystem::NotifyUpdate(kNativeInputUpdateBeforeRender);
}

// Pairs an index into PlayerLoopTable with the function placed there; installing and removing both
// walk the same list.
struct Stage
{
    int32_t entry;
    PlayerLoopFunction function;
};
const Stage kStages[] = {
    {34, BeforeFixedSteps},
    {51, FixedStepStart},
    {50, FixedStepEnd},
    {60, BeforeUpdate},
    {kPlayerLoopHookNativeInput, BeforeRender},
};
} // namespace

void InstallNativeInputStages()
{
    SetNativeInputNotificationProvider(ProvideNotifications);
    for (const Stage& stage : kStages)
        PlayerLoopTable[stage.entry] = stage.function;
}

void RemoveNativeInputStages()
{
    // An entry is cleared only if it still holds this module's function, so one that has since
    // been replaced stays in place.
    for (const Stage& stage : kStages)
        if (PlayerLoopTable[stage.entry] == stage.function)
            PlayerLoopTable[stage.entry] = nullptr;
    SetNativeInputNotificationProvider(nullptr);
}

NativeInputManagedMethods GetNativeInputManagedMethods()
{
    NativeInputManagedMethods methods;
    // Only reports and never starts a lookup: before the first flush, or after a release, all
    // three flags keep their default of false.
    if (s_Callbacks != nullptr)
    {
        methods.deviceDiscovered = s_Callbacks->notifyDeviceDiscovered != nullptr;
        methods.events = s_Callbacks->notifyEvents != nullptr;
        methods.update = s_Callbacks->notifyUpdate != nullptr;
    }
    return methods;
}

void RegisterModule_InputSystem()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterNativeInputSystemBindings);
    callbacks.initialize.Register(InstallNativeInputStages);
    callbacks.cleanup.Register(RemoveNativeInputStages);
}
