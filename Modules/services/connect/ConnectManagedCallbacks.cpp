#include "Modules/services/connect/ConnectManagedCallbacks.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"

namespace
{
constexpr const char* kConnectAssembly = "QuarnEngine.QuarnConnectModule.dll";
constexpr const char* kAnalyticsNamespace = "QuarnEngine.Analytics";

ConnectManagedCallbacks* g_Callbacks = nullptr;

void BuildCallbacks()
{
    if (g_Callbacks == nullptr)
        g_Callbacks = static_cast<ConnectManagedCallbacks*>(
            MallocWithLabel(sizeof(ConnectManagedCallbacks), 16, kMemScriptManager, 0, __FILE__, __LINE__));
    LookUpConnectManagedCallbacks(kConnectAssembly, *g_Callbacks);
}

void FreeCallbacks()
{
    if (g_Callbacks == nullptr)
        return;
    FreeWithLabel(g_Callbacks, kMemScriptManager);
    g_Callbacks = nullptr;
}
} // namespace

void LookUpConnectManagedCallbacks(const char* assembly, ConnectManagedCallbacks& callbacks)
{
    // A game that does not carry the module's assembly uses none of its classes: then
    // nothing is looked up, and nothing logged at every domain load. In the assembly
    // each name is looked up on its own: a missing one is logged and left null, and
    // never keeps the others from being found (the remote settings' update needs no
    // session class).
    callbacks = {};
    if (!scripting::IsAssemblyLoaded(assembly))
        return;
    callbacks.sessionInfoClass = scripting::FindClassOrLogError(assembly, kAnalyticsNamespace, "AnalyticsSessionInfo");
    callbacks.callSessionStateChanged =
        scripting::FindMethodByNamesOrLogError(assembly, kAnalyticsNamespace, "AnalyticsSessionInfo", "CallSessionStateChanged");
    callbacks.sessionStateClass = scripting::FindClassOrLogError(assembly, kAnalyticsNamespace, "AnalyticsSessionState");
    callbacks.remoteSettingsCallOnUpdate = scripting::FindMethodByNamesOrLogError(assembly, "QuarnEngine", "RemoteSettings", "CallOnUpdate");
}

const ConnectManagedCallbacks* GetConnectManagedCallbacks()
{
    if (g_Callbacks == nullptr)
    {
        // Without a loaded runtime (native tests, a player without scripts) there is
        // nothing to call.
        if (mono_domain_get == nullptr || !scripting::HasCurrentDomain())
            return nullptr;
        BuildCallbacks();
        scripting::RegisterDomainCallbacks(BuildCallbacks, FreeCallbacks);
    }
    return g_Callbacks;
}

void InvokeSessionStateChanged(int32_t sessionState, int64_t sessionId, int64_t sessionElapsedTime, bool sessionChanged, ManagedObjectPtr* exception)
{
    const ConnectManagedCallbacks* callbacks = GetConnectManagedCallbacks();
    if (callbacks == nullptr || callbacks->callSessionStateChanged == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForLoadedMethod(callbacks->callSessionStateChanged);
    call.AddEnum(sessionState);
    call.AddInt64(sessionId);
    call.AddInt64(sessionElapsedTime);
    call.AddBoolean(sessionChanged);
    ManagedObjectPtr thrown = nullptr;
    call.SetLogExceptions(exception == nullptr);
    call.InvokeVoid(&thrown);
    if (exception != nullptr)
        *exception = thrown;
}
