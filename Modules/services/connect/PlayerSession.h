#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class LoadAwakeQueue;

enum PlayerSessionState : int32_t
{
    kSessionStopped = 0,
    kSessionStarted = 1,
    kSessionPaused = 2,
    kSessionResumed = 3,
};

// The player's session as the connected services see it: a random id, the count of
// sessions on this installation, the time spent running, and a state that follows
// the first scene load, pause, resume and quit. A resume more than 30 minutes after
// the last pause begins a new session. Every change runs the services' session list
// (CallbackRegistry::servicesSessionEvent). Main thread.
class PlayerSession
{
public:
    static constexpr uint64_t kNewSessionAfterMilliseconds = 1800000;

    PlayerSession() = default;
    virtual ~PlayerSession() = default;
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // Installs (once) and removes its entries on the engine's lists: pause, quit,
    // domain reloaded, scene objects loaded (before they wake), and the preferences'
    // delete-all.
    void Register();
    void Unregister();
    bool IsRegistered() const { return m_Registered; }

    void SetState(PlayerSessionState state);
    PlayerSessionState GetState() const { return m_State; }
    uint64_t GetSessionId() const { return m_SessionId; }
    uint64_t GetSessionCount() const { return m_SessionCount; }
    // Milliseconds spent started or resumed, the running stretch included.
    uint64_t GetElapsed() const;
    // The installation's cloud user id ("quarn.cloud_userid"), made once when missing.
    EngineString GetCloudUserId();

private:
    static void OnPauseChanged(void* session, bool paused);
    static void OnQuit(void* session);
    static void OnDomainReloaded(void* session);
    static void OnSceneLoaded(void* session, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
    static void OnDeleteAll(void* session, bool after);

    bool m_Registered = false;
    PlayerSessionState m_State = kSessionStopped;
    uint64_t m_SessionId = 0;
    uint64_t m_SessionCount = 0;
    uint64_t m_Elapsed = 0;
    uint64_t m_ResumeTime = 0;
    uint64_t m_PauseTime = 0;
    EngineString m_CloudUserId;
};

// The process-wide session: made (and registered) once at engine start-up, before the
// connect client; destroyed after it.
void CreatePlayerSession();
void DestroyPlayerSession();
PlayerSession* GetPlayerSession();
