/*
 * Creates, publishes and tears down the single transport module object and calls a managed update
 * method from the player loop. QNetTransportInit validates the settings, then installs the frame
 * hook and pause callback that QNetTransportShutdown removes. The cached managed method lives
 * apart from the module: the first playing frame creates the cache, the domain callbacks refresh
 * or clear it, and Shutdown leaves it in place. The registration functions at the end only add
 * callbacks to the engine's lists and do not depend on Init.
 */
#include "Modules/transport/QNetTransportModule.h"

#include "Modules/transport/TransportBindings.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace qnet
{
namespace
{
constexpr int32_t kLogModeLog = 4;

// Owned here; non-null exactly while the transport is set up, which is what the accessors below
// test.
QNetTransportModule* g_Module = nullptr;

// The cached managed update; null while the networking assembly lacks it.
struct StaticUpdateMethod
{
    ManagedMethodPtr method = nullptr;
};
StaticUpdateMethod* g_StaticUpdate = nullptr;

ManagedMethodPtr LookUpStaticUpdate()
{
    return scripting::FindMethodByNames("QuarnEngine.Networking.dll", "QuarnEngine.Networking", "NetworkIdentity",
        "QNetStaticUpdate");
}

void OnDomainLoaded()
{
    // Nothing to refresh before the first playing frame has created the cache.
    if (g_StaticUpdate != nullptr)
        g_StaticUpdate->method = LookUpStaticUpdate();
}

void OnDomainUnloading()
{
    // A method pointer must not outlive its domain; null also makes the frame update look it up
    // again.
    if (g_StaticUpdate != nullptr)
        g_StaticUpdate->method = nullptr;
}

StaticUpdateMethod& GetStaticUpdateMethod()
{
    // The domain callbacks are registered together with the one allocation, so a later Init after
    // a Shutdown does not register them twice.
    if (g_StaticUpdate == nullptr)
    {
        g_StaticUpdate = QUARN_NEW(StaticUpdateMethod, kMemQnet)();
        g_StaticUpdate->method = LookUpStaticUpdate();
        scripting::RegisterDomainCallbacks(OnDomainLoaded, OnDomainUnloading);
    }
    return *g_StaticUpdate;
}

void RegisterTransportBindings()
{
    RegisterTransportInternalCalls();
}
void TransportStepNothing() {}
} // namespace

void QNetTransportFrameUpdate()
{
    if (!IsWorldPlayingThisFrame())
        return;
    StaticUpdateMethod& update = GetStaticUpdateMethod();
    if (update.method == nullptr)
    {
        // Retried on each playing frame until the method is found; the first call then follows on
        // the next such frame.
        update.method = LookUpStaticUpdate();
        return;
    }
    ManagedMethodCall call;
    call.ConstructForMethod(update.method);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void QNetTransportOnApplicationSuspend(bool paused)
{
    if (paused && g_Module != nullptr && g_Module->GetHostManager().IsInitialised())
        LogMessage("Network layer will still work after application suspends", 0, "", 0, kLogModeLog);
}

QNetTransportModule* GetQNetTransport()
{
    return g_Module;
}

bool QNetTransportInit(const GlobalConfig* config)
{
    // A repeated Init succeeds without reading 'config', so new settings take effect only after a
    // Shutdown.
    if (g_Module != nullptr)
        return true;
    GlobalConfig validated;
    // A null 'config' means the default settings. Validation comes before anything is created or
    // hooked, so a failure leaves nothing to undo.
    if (!ValidateGlobalConfig(config != nullptr ? *config : GlobalConfig(), validated))
        return false;
    g_Module = QUARN_NEW(QNetTransportModule, kMemQnet)(validated);
    PlayerLoopTable[kPlayerLoopTransport] = QNetTransportFrameUpdate;
    GetGlobalCallbacks().pauseChanged.Register(QNetTransportOnApplicationSuspend);
    SetQNetTransportModule(g_Module);
    return true;
}

void QNetTransportShutdown()
{
    if (g_Module == nullptr)
        return;
    // Clears the stage only if it still holds this hook, so a function installed there by other
    // code stays.
    if (PlayerLoopTable[kPlayerLoopTransport] == QNetTransportFrameUpdate)
        PlayerLoopTable[kPlayerLoopTransport] = nullptr;
    // The published pointer and the pause callback go before the object is deleted, so neither can
    // reach a destroyed module.
    SetQNetTransportModule(nullptr);
    GetGlobalCallbacks().pauseChanged.Unregister(QNetTransportOnApplicationSuspend);
    QuarnDelete(g_Module, kMemQnet);
    g_Module = nullptr;
}

bool QNetTransportIsStarted()
{
    // A module alone is not enough: its host manager must be initialised too.
    return g_Module != nullptr && g_Module->GetHostManager().IsInitialised();
}

HostManager* GetQNetTransportHostManager()
{
    return g_Module != nullptr ? &g_Module->GetHostManager() : nullptr;
}
} // namespace qnet

void RegisterQNetTransportModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(qnet::RegisterTransportBindings);
    callbacks.initialize.Register(qnet::TransportStepNothing);
    callbacks.cleanup.Register(qnet::TransportStepNothing);
}

namespace
{
void TransportHostsStepNothing() {}
void TransportHostsBindingsNothing() {}
void TransportHostsCleanupNothing() {}
} // namespace

void RegisterModule_TransportHosts()
{
    // Registers its own empty functions, separate from the steps the transport module registers
    // above.
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(TransportHostsBindingsNothing);
    callbacks.initialize.Register(TransportHostsStepNothing);
    callbacks.cleanup.Register(TransportHostsCleanupNothing);
}
