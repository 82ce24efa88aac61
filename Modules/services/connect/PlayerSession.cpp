/*
 * Keeps one process-wide player session and moves it between stopped, started, paused and resumed
 * as engine callbacks arrive. Each callback filters out the changes that do not apply and hands
 * the rest to SetState, which does the timing, decides whether a new session begins, stores its id
 * and count in the preferences, and then tells the engine's listeners and the scripts. The user id
 * is found on first request and cached. The delete-all callback runs before and after the
 * preferences are wiped, carrying the ids across in file-level variables.
 */
#include "Modules/services/connect/PlayerSession.h"

#include "Modules/services/connect/ConnectManagedCallbacks.h"
#include "Modules/services/connect/ConnectUtilities.h"
#include "Modules/services/connect/PersistedAppInfo.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/TextConversion.h"

namespace
{
const char kCloudUserIdKey[] = "quarn.cloud_userid";
const char kSessionIdKey[] = "quarn.player_sessionid";
const char kSessionCountKey[] = "quarn.player_session_count";
const char kZeroGuid[] = "00000000000000000000000000000000";
// Scene loads that begin a session: the first scene at start-up, and mode 4.
constexpr int32_t kFirstSceneLoadMode = 2;
constexpr int32_t kSessionSceneLoadMode = 4;

PlayerSession* g_Session = nullptr;

// What a delete-all keeps: the user id and the last session id, across the delete.
EngineString* g_KeptUserId = nullptr;
uint64_t g_KeptSessionId = 0;

uint64_t NowMilliseconds()
{
    return uint64_t(GetMillisecondsSinceStartup());
}
} // namespace

void CreatePlayerSession()
{
    if (g_Session != nullptr)
        return;
    g_Session = QUARN_NEW(PlayerSession, kMemDefault)();
    g_Session->Register();
}

void DestroyPlayerSession()
{
    if (g_Session == nullptr)
        return;
    // The callback lists hold the bare session pointer, so the entries must go before the object
    // does. It also means OnDeleteAll can no longer allocate g_KeptUserId when that is freed
    // below.
    g_Session->Unregister();
    QuarnDelete(g_Session, kMemDefault);
    g_Session = nullptr;
    QuarnDelete(g_KeptUserId, kMemDefault);
    g_KeptUserId = nullptr;
}

PlayerSession* GetPlayerSession()
{
    return g_Session;
}

void PlayerSession::Register()
{
    if (m_Registered)
        return;
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.pauseChanged.Register(&PlayerSession::OnPauseChanged, this);
    callbacks.applicationQuit.Register(&PlayerSession::OnQuit, this);
    // The list raised once a domain load or reload is complete (assembliesLoaded comes
    // earlier in the same reload, before the leftover-instance check). The start-up load
    // raises it before the first scene, while the session is still stopped.
    callbacks.domainReloaded.Register(&PlayerSession::OnDomainReloaded, this);
    callbacks.sceneObjectsLoaded.Register(&PlayerSession::OnSceneLoaded, this);
    PlayerPrefs::GetDeleteAllCallbacks().Register(&PlayerSession::OnDeleteAll, this);
    m_Registered = true;
}

void PlayerSession::Unregister()
{
    if (!m_Registered)
        return;
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.pauseChanged.Unregister(&PlayerSession::OnPauseChanged, this);
    callbacks.applicationQuit.Unregister(&PlayerSession::OnQuit, this);
    callbacks.domainReloaded.Unregister(&PlayerSession::OnDomainReloaded, this);
    callbacks.sceneObjectsLoaded.Unregister(&PlayerSession::OnSceneLoaded, this);
    PlayerPrefs::GetDeleteAllCallbacks().Unregister(&PlayerSession::OnDeleteAll, this);
    m_Registered = false;
}

// The fields are updated before anyone is notified, so a listener that queries the session sees
// the new state. The clock is read once, so every time in one change agrees.
void PlayerSession::SetState(PlayerSessionState state)
{
    const uint64_t now = NowMilliseconds();
    const PlayerSessionState previous = m_State;
    m_State = state;
    bool isNew = false;
    if (state == kSessionStarted || state == kSessionResumed)
    {
        m_ResumeTime = now;
        // A start always makes a new session; a resume does so without an id or after a long
        // pause. Paused at 10000, a resume at 1810000 is exactly the limit and continues the
        // session, while 1810001 begins another. The signed difference keeps a pause time later
        // than now from looking like a huge gap.
        isNew = m_SessionId == 0 || state == kSessionStarted || int64_t(now - m_PauseTime) > int64_t(kNewSessionAfterMilliseconds);
        if (isNew)
        {
            m_Elapsed = 0;
            m_SessionId = GenerateSessionId();
            // The in-memory count is the fallback when the key is gone: a first run starts from 0
            // and stores 1, and after a delete-all during session 6 the next one is still 7.
            const EngineString stored = PlayerPrefs::GetString(EngineString(kSessionCountKey), UInt64ToString(m_SessionCount));
            m_SessionCount = StringToUInt64(stored.c_str()) + 1;
            PlayerPrefs::SetString(EngineString(kSessionCountKey), UInt64ToString(m_SessionCount));
            PlayerPrefs::SetString(EngineString(kSessionIdKey), UInt64ToString(m_SessionId));
            PlayerPrefs::Sync();
        }
    }
    else
    {
        m_PauseTime = now;
        // Only a running stretch is added: resumed at 5000 and paused at 8000 adds 3000. Stopping
        // from the paused state adds nothing, since the pause already closed the stretch.
        if ((previous == kSessionStarted || previous == kSessionResumed) && m_ResumeTime != 0)
            m_Elapsed += now - m_ResumeTime;
    }
    GetGlobalCallbacks().servicesSessionEvent.Invoke(int32_t(m_State), int64_t(m_SessionId), int64_t(m_Elapsed));
    // The scripts hear it last, once the engine's own listeners have run.
    InvokeSessionStateChanged(int32_t(m_State), int64_t(m_SessionId), int64_t(m_Elapsed), isNew);
}

uint64_t PlayerSession::GetElapsed() const
{
    if (m_State != kSessionStarted && m_State != kSessionResumed)
        return m_Elapsed;
    // The running stretch is computed on the fly and not stored, so calling this does not disturb
    // the total SetState keeps.
    return m_Elapsed + (m_ResumeTime != 0 ? NowMilliseconds() - m_ResumeTime : 0);
}

EngineString PlayerSession::GetCloudUserId()
{
    // The sources are tried in order: the cached id, the preference, the analytics file of an
    // earlier run, then a new GUID. Once cached, the id stays the same for this object even if the
    // preferences are wiped.
    if (m_CloudUserId.empty())
    {
        const EngineString key(kCloudUserIdKey);
        const EngineString stored = PlayerPrefs::GetString(key, EngineString());
        if (!stored.empty() && stored != kZeroGuid)
            m_CloudUserId = stored;
        else if (!(m_CloudUserId = ReadStoredCloudUserId()).empty())
            PlayerPrefs::SetString(key, m_CloudUserId);
        else
        {
            // Unlike an id recovered from the file, a new one exists nowhere else yet, so it is
            // synced at once.
            m_CloudUserId = GUIDToString(GenerateGUID());
            PlayerPrefs::SetString(key, m_CloudUserId);
            PlayerPrefs::Sync();
        }
    }
    return m_CloudUserId;
}

void PlayerSession::OnPauseChanged(void* session, bool paused)
{
    PlayerSession& self = *static_cast<PlayerSession*>(session);
    const PlayerSessionState target = paused ? kSessionPaused : kSessionResumed;
    // A stopped session ignores pause changes, so a pause before the first scene does not start
    // one, and a repeated notification of the same state does nothing.
    if (self.m_State != kSessionStopped && self.m_State != target)
        self.SetState(target);
}

void PlayerSession::OnQuit(void* session)
{
    PlayerSession& self = *static_cast<PlayerSession*>(session);
    if (self.m_State != kSessionStopped)
        self.SetState(kSessionStopped);
}

void PlayerSession::OnDomainReloaded(void* session)
{
    OnQuit(session);
}

void PlayerSession::OnSceneLoaded(void* session, int32_t, LoadAwakeQueue&, int32_t loadMode)
{
    PlayerSession& self = *static_cast<PlayerSession*>(session);
    // Further loads of these modes do nothing while the state is started; from resumed, paused or
    // stopped they begin a new session.
    if ((loadMode == kFirstSceneLoadMode || loadMode == kSessionSceneLoadMode) && self.m_State != kSessionStarted)
        self.SetState(kSessionStarted);
}

void PlayerSession::OnDeleteAll(void*, bool after)
{
    // The first call saves the values while they can still be read; the second writes them back.
    // The session count is not saved here, because SetState falls back to its own copy.
    if (!after)
    {
        if (g_KeptUserId == nullptr)
            g_KeptUserId = QUARN_NEW(EngineString, kMemDefault)();
        *g_KeptUserId = PlayerPrefs::GetString(EngineString(kCloudUserIdKey), EngineString());
        g_KeptSessionId = StringToUInt64(PlayerPrefs::GetString(EngineString(kSessionIdKey), EngineString("0")).c_str());
        return;
    }
    if (g_KeptUserId != nullptr && !g_KeptUserId->empty())
        PlayerPrefs::SetString(EngineString(kCloudUserIdKey), *g_KeptUserId);
    if (g_KeptSessionId != 0)
        PlayerPrefs::SetString(EngineString(kSessionIdKey), UInt64ToString(g_KeptSessionId));
}
