#pragma once

#include "Modules/services/connect/ConnectConfig.h"
#include "Modules/services/connect/DeviceInfoEvents.h"
#include "Modules/services/connect/PersistedAppInfo.h"
#include "Modules/services/connect/RemoteSettingsStore.h"
#include "Modules/web/cloud/CloudServiceHandler.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class ConfigSectionRegistry;
class ServiceEvent;
struct EventRecord;

enum ConnectClientState : int32_t
{
    kConnectNotStarted = 0,
    kConnectStarting = 1,
    kConnectAwaitingConfig = 2,
    kConnectRunning = 3,
    kConnectPaused = 4,
    kConnectStopped = 5,
};

// The one client of the analytics service of the cloud back end. It turns the player
// session into a service session: it starts the service's handler in a folder named
// after the project, reads the cached configuration and downloads a fresh one, runs
// the handler's event queue while the session runs, pauses it while the player is
// paused and stops it when the session ends. Events posted before it runs wait in a
// pending list. Lifecycle on the main thread; the cached configuration is read and
// the configuration request queued on the handler's worker.
class ConnectClient : public CloudServiceListener, public AdvertisingIdentifierListener
{
public:
    static constexpr int32_t kDefaultAppRunningInterval = 3600;

    ConnectClient();
    ~ConnectClient() override;
    ConnectClient(const ConnectClient&) = delete;
    ConnectClient& operator=(const ConnectClient&) = delete;

    // The session-state list entry and the player-loop stage (skipped when registered).
    void Register();
    void Unregister();
    bool IsRegistered() const { return m_Registered; }

    static void OnSessionStateChanged(void* client, int32_t state, int64_t sessionId, int64_t elapsed);
    // True when a state handler ran (false for the same state and a refused change).
    bool RequestState(ConnectClientState target);
    bool Resume();
    bool Pause();
    // False when the client was not started (no connect settings, or a session that is
    // not interactive without test mode).
    bool StartFromSettings();
    bool Initialize(const EngineString& cloudProjectId, const EngineString& productGuid, uint32_t startFlags);
    // True when the service session was stopped and the handler released.
    bool Shutdown();

    // Hands a record to the handler (with force, or while running) or keeps it pending;
    // the caller gives up its reference.
    bool PostEvent(EventRecord* record, bool force);
    // The event as "analytics.<name>.v<protocol version>"; the caller keeps its event.
    bool QueueEvent(ServiceEvent& event, bool force);
    bool QueueServiceEvent(ServiceEvent& event, const char* prefix, uint32_t version, bool force);
    // QueueEvent only while a service is active and the configuration is enabled.
    bool SendEvent(ServiceEvent& event, bool force);

    void SetServiceEnabled(const char* name, bool enabled);
    bool HasActiveServices() const { return m_ActiveServiceCount != 0; }

    // The appRunning timer: now in whole seconds since start-up.
    void TickAppRunning(int32_t now);
    void SendAppRunning();

    // The device identity switches.
    void SetLimitUserTracking(bool limit);
    bool IsUserTrackingLimited() const;
    // "unknown" when tracking is limited, else the machine's id keyed with the product
    // GUID (HMAC-SHA256), the same on every run of one game and useless to any other.
    EngineString GetDeviceId() const;
    void SetDeviceStatsEnabled(bool enabled);
    bool IsDeviceStatsEnabled() const;
    void RefreshDeviceStatsSwitch();
    // The XR module's status changes, each one "deviceStatus" event (not forced).
    void SendUserPresence(int32_t presence);
    void SendAspectRatio(float ratio);
    void SendMirrorMode(int32_t mode);
    void SendActiveControllers(const dynamic_array<EngineString>& controllers);
    // The provider's answer to the client's request: a "deviceInfo" event with only the
    // identifier and the tracking flag (not forced), unless the answer is an error or
    // carries no identifier.
    void OnAdvertisingIdentifier(AdvertisingIdentifierProvider* provider, bool trackingEnabled, const EngineString& errorMessage) override;

    // The configuration flow.
    void OnConfigDownloaded(const EngineString& fileName, const EngineString& etag, bool changed, int32_t responseCode) override;
    void OnFileRead(const EngineString& fileName, const EngineString& contents, bool success) override;
    void StartConfigDownload();
    void ApplyConfigAndRun();
    bool ResumeInitialization();
    // Whether the client starts its configuration at once or waits for a script's
    // ResumeInitialization.
    bool GetInitializeOnStartup() const { return m_InitializeOnStartup; }
    void SetInitializeOnStartup(bool initialize) { m_InitializeOnStartup = initialize; }
    void RefreshConfig();
    void SaveValues();
    void LoadValues();

    ConnectClientState GetState() const { return ConnectClientState(m_State.load()); }
    const EngineString& GetAppId() const { return m_AppId; }
    const ConfigValue& GetConfig() const { return m_ConnectConfig.config; }
    const CommonHeaderFields& GetHeader() const { return m_Header; }
    PersistedAnalyticsAppInfo& GetPersistedRecord() { return m_PersistedRecord; }
    RemoteSettingsStore& GetRemoteSettings() { return m_RemoteSettings; }
    ConfigSectionRegistry& GetSectionRegistry() { return *m_SectionRegistry; }
    CloudServiceHandler* GetHandler() const { return m_Handler; }
    const CloudServiceConfig& GetServiceConfig() const { return m_ServiceConfig; }
    const EngineString& GetConfigUrl() const { return m_ConfigUrl; }
    const EngineString& GetEventUrl() const { return m_EventUrl; }
    int32_t GetProtocolVersion() const { return m_ProtocolVersion; }
    int32_t GetAppRunningInterval() const { return m_Interval; }
    size_t GetPendingEventCount();
    // The text of the pending record at the index (empty past the end).
    EngineString GetPendingEventText(size_t index);
    bool IsConfigReceived() const { return m_ConfigReceived; }
    void SetUpdateAllowed(bool allowed) { m_UpdateAllowed = allowed; }
    bool IsUpdateAllowed() const { return m_UpdateAllowed; }

private:
    CloudServiceHandler* CreateServiceHandler();
    void EnterStarting();
    void EnterAwaitingConfig();
    void EnterRunning();
    void EnterPaused();
    void EnterStopped();
    void SaveProgress();
    void ApplyConfig();
    void SendSessionStartEvents(bool wasInstalled);
    void DropPendingEvents();
    void ScheduleOnMainThread(void (ConnectClient::*step)());
    static void RequestConfigJob(void* client);
    void RequestConfig();

    std::atomic<int32_t> m_State{kConnectNotStarted};
    int32_t m_BaseProtocolVersion = 0;
    int32_t m_ProtocolVersion = 1;
    uint64_t m_StartTime = 0;
    const char* m_ServiceName = "analytics";
    EngineString m_AppId;
    EngineString m_CloudProjectId;
    EngineString m_ProductGuid;
    // Focus, play and user durations: reported, never advanced on this player.
    uint64_t m_FocusDuration = 0;
    uint64_t m_PlayDuration = 0;
    uint64_t m_UserDuration = 0;
    int32_t m_LastTick = 0;
    uint32_t m_IntervalIndex = 0;
    int32_t m_Interval = kDefaultAppRunningInterval;
    bool m_UpdateAllowed = false;
    bool m_NewSession = false;
    bool m_ValuesLoaded = false;
    std::atomic<bool> m_ConfigRefreshed{false};
    bool m_InitializeOnStartup = true;
    bool m_PersistentPathAvailable = false;
    bool m_ConfigReceived = false;
    std::atomic<bool> m_FirstReadDone{false};
    bool m_ServiceEnabled = true;
    bool m_InTransition = false;
    EngineString m_ConfigUrl;
    EngineString m_EventUrl;
    EngineString m_SecondEventUrl;
    // Written on the main thread before RequestConfig is scheduled, read by it.
    EngineString m_ConfigRequestBody;
    CloudServiceConfig m_ServiceConfig;
    CloudServiceHandler* m_Handler = nullptr;
    uint32_t m_StartFlags = 0;
    DeviceInfoCache m_DeviceInfoCache;
    CommonHeaderFields m_Header;
    ConfigSectionRegistry* m_SectionRegistry = nullptr;
    ConnectConfigHolder m_ConnectConfig;
    Mutex m_PendingLock;
    dynamic_array<EventRecord*> m_PendingEvents{kMemCloudService};
    PersistedAnalyticsAppInfo m_PersistedRecord;
    RemoteSettingsStore m_RemoteSettings;
    bool m_Registered = false;
    bool m_TrackingLimited = false;
    bool m_DeviceStatsEnabled = true;
    uint32_t m_ActiveServiceCount = 0;
    dynamic_array<EngineString> m_ActiveServices{kMemCloudService};
};

// The process-wide client: made (and registered) by the connect module's start-up,
// after the player session; destroyed before it.
void CreateConnectClient();
void DestroyConnectClient();
ConnectClient* GetConnectClient();

// The connected-services stage of the player loop: the appRunning timer.
void ConnectClientUpdate();
