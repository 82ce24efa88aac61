// The native side of QuarnEngine.Analytics.AnalyticsSessionInfo's getters: the
// process-wide player session's state, id, running time and cloud user id (0 and
// empty before the session exists).
#include "Modules/services/connect/ConnectBindings.h"

#include "Modules/services/connect/PlayerSession.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
namespace AnalyticsSessionInfoCalls
{
int32_t GetSessionState()
{
    const PlayerSession* session = GetPlayerSession();
    return session != nullptr ? int32_t(session->GetState()) : int32_t(kSessionStopped);
}

int64_t GetSessionId()
{
    const PlayerSession* session = GetPlayerSession();
    return session != nullptr ? int64_t(session->GetSessionId()) : 0;
}

int64_t GetSessionElapsedTime()
{
    const PlayerSession* session = GetPlayerSession();
    return session != nullptr ? int64_t(session->GetElapsed()) : 0;
}

ManagedStringPtr GetUserId()
{
    PlayerSession* session = GetPlayerSession();
    return binding::ReturnString(session != nullptr ? session->GetCloudUserId() : EngineString());
}

const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.Analytics.AnalyticsSessionInfo::get_sessionState", binding::Fn(GetSessionState)},
    {"QuarnEngine.Analytics.AnalyticsSessionInfo::get_sessionId", binding::Fn(GetSessionId)},
    {"QuarnEngine.Analytics.AnalyticsSessionInfo::get_sessionElapsedTime", binding::Fn(GetSessionElapsedTime)},
    {"QuarnEngine.Analytics.AnalyticsSessionInfo::get_userId", binding::Fn(GetUserId)},
};
} // namespace AnalyticsSessionInfoCalls
} // namespace

void RegisterAnalyticsSessionInfoBindings()
{
    binding::RegisterTable(AnalyticsSessionInfoCalls::kCalls);
}

// The session info calls come with the connect module's bindings (that module owns the
// session); the analytics module registers none of them, and both are always present.
void RegisterConnectBindings()
{
    RegisterConnectSettingsBindings();
    RegisterAnalyticsSessionInfoBindings();
}
