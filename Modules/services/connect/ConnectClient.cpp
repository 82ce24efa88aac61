#include "Modules/services/connect/ConnectClient.h"

#include "Modules/services/connect/AppLifecycleEvents.h"
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/ConnectUtilities.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Modules/web/cloud/SessionEventBlock.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "platform/linux/MachineIdentity.h"

#include <cstring>
#include <thread>

namespace
{
constexpr int32_t kPlayerLoopConnectedServices = 9;
const char kConfigFileName[] = "config";
const char kValuesFileName[] = "values";
const char kValuesPreferenceKey[] = "quarn.analytics_values";
const char kUnknownDeviceId[] = "unknown";

ConnectClient* g_Client = nullptr;

// Main-thread jobs name their client; one destroyed before its job ran is not in this
// list any more, so the job does nothing instead of reaching freed memory.
Mutex g_LiveClientsLock;
dynamic_array<ConnectClient*>* g_LiveClients = nullptr;

void AddLiveClient(ConnectClient* client)
{
    MutexAutoLock lock(g_LiveClientsLock);
    if (g_LiveClients == nullptr)
        g_LiveClients = QUARN_NEW(dynamic_array<ConnectClient*>, kMemDefault)(kMemCloudService);
    g_LiveClients->push_back(client);
}

void RemoveLiveClient(ConnectClient* client)
{
    MutexAutoLock lock(g_LiveClientsLock);
    for (size_t i = 0; i < g_LiveClients->size(); ++i)
    {
        if ((*g_LiveClients)[i] == client)
        {
            g_LiveClients->erase(g_LiveClients->begin() + i);
            break;
        }
    }
    if (g_LiveClients->empty())
    {
        QuarnDelete(g_LiveClients, kMemDefault);
        g_LiveClients = nullptr;
    }
}

bool IsLiveClient(ConnectClient* client)
{
    MutexAutoLock lock(g_LiveClientsLock);
    if (g_LiveClients == nullptr)
        return false;
    for (ConnectClient* live : *g_LiveClients)
    {
        if (live == client)
            return true;
    }
    return false;
}

struct MainThreadStep
{
    ConnectClient* client;
    void (ConnectClient::*step)();
};

void RunMainThreadStep(void* data)
{
    MainThreadStep* record = static_cast<MainThreadStep*>(data);
    if (IsLiveClient(record->client))
        (record->client->*record->step)();
    QuarnDelete(record, kMemCloudService);
}

// Returns once every job queued on the handler's worker before it has run, so no file
// read or configuration request reaches a client that is going away.
void WaitForWorker(CloudServiceHandler& handler)
{
    std::atomic<bool> reached{false};
    if (!handler.ScheduleJob([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached))
        return;
    while (!reached.load())
        std::this_thread::yield();
}

EngineString ProductGuidText()
{
    PlayerSettings* const settings = GetPlayerSettingsPtr();
    return settings != nullptr ? GUIDToString(settings->productGUID.value) : GUIDToString(GUID());
}

EngineString ApplicationVersion()
{
    ApplicationInfo* const info = GetApplicationInfo();
    return info != nullptr ? info->GetApplicationVersion() : EngineString();
}
} // namespace

void CreateConnectClient()
{
    if (g_Client != nullptr)
        return;
    g_Client = QUARN_NEW(ConnectClient, kMemDefault)();
    g_Client->Register();
}

void DestroyConnectClient()
{
    if (g_Client == nullptr)
        return;
    g_Client->Unregister();
    QuarnDelete(g_Client, kMemDefault);
    g_Client = nullptr;
}

ConnectClient* GetConnectClient()
{
    return g_Client;
}

void ConnectClientUpdate()
{
    ConnectClient* const client = g_Client;
    if (client != nullptr && client->IsUpdateAllowed() && client->GetState() == kConnectRunning)
        client->TickAppRunning(int32_t(GetTimeSinceStartup()));
}

ConnectClient::ConnectClient()
{
    m_SectionRegistry = ConfigSectionRegistry::Create();
    m_StartTime = 0;
    AddLiveClient(this);
    RefreshDeviceStatsSwitch();
}

ConnectClient::~ConnectClient()
{
    if (m_Registered)
        Unregister();
    Shutdown();
    RemoveLiveClient(this);
    if (m_Handler != nullptr)
    {
        m_Handler->SetListener(nullptr);
        WaitForWorker(*m_Handler);
        m_Handler->Release();
        m_Handler = nullptr;
    }
    m_SectionRegistry->Release();
    MutexAutoLock lock(m_PendingLock);
    for (EventRecord* record : m_PendingEvents)
        record->Release();
    m_PendingEvents.clear();
}

void ConnectClient::Register()
{
    if (m_Registered)
        return;
    m_Registered = true;
    GetGlobalCallbacks().servicesSessionEvent.Register(&ConnectClient::OnSessionStateChanged, this);
    m_RemoteSettings.Register(m_SectionRegistry);
    PlayerLoopTable[kPlayerLoopConnectedServices] = ConnectClientUpdate;
}

void ConnectClient::Unregister()
{
    if (!m_Registered)
        return;
    m_Registered = false;
    PlayerLoopTable[kPlayerLoopConnectedServices] = nullptr;
    GetGlobalCallbacks().servicesSessionEvent.Unregister(&ConnectClient::OnSessionStateChanged, this);
    m_RemoteSettings.Unregister(m_SectionRegistry);
}

void ConnectClient::OnSessionStateChanged(void* data, int32_t state, int64_t sessionId, int64_t)
{
    ConnectClient& client = *static_cast<ConnectClient*>(data);
    if (state == kSessionStopped)
    {
        client.Shutdown();
        return;
    }
    if (state == kSessionPaused)
    {
        client.Pause();
        return;
    }
    client.m_NewSession = uint64_t(sessionId) != client.m_Header.sessionId;
    client.m_Header.sessionId = uint64_t(sessionId);
    if (PlayerSession* session = GetPlayerSession())
        client.m_Header.sessionCount = session->GetSessionCount();
    const ConnectClientState current = client.GetState();
    if ((current == kConnectNotStarted || current == kConnectStopped) && !client.StartFromSettings())
        return;
    client.Resume();
}

bool ConnectClient::RequestState(ConnectClientState target)
{
    const ConnectClientState current = GetState();
    if (target == current || uint32_t(target) > kConnectStopped)
        return false;
    void (ConnectClient::*handler)() = nullptr;
    switch (current)
    {
    case kConnectNotStarted:
        if (target == kConnectStarting)
            handler = &ConnectClient::EnterStarting;
        break;
    case kConnectStarting:
        if (target == kConnectAwaitingConfig || target == kConnectRunning)
            handler = &ConnectClient::EnterAwaitingConfig;
        else if (target == kConnectStopped)
            handler = &ConnectClient::EnterStopped;
        break;
    case kConnectAwaitingConfig:
        if (target == kConnectStarting)
            handler = &ConnectClient::EnterStarting;
        else if (target == kConnectRunning)
            handler = m_ServiceEnabled ? &ConnectClient::EnterRunning : &ConnectClient::EnterPaused;
        else if (target == kConnectPaused)
            handler = &ConnectClient::EnterPaused;
        else if (target == kConnectStopped)
            handler = &ConnectClient::EnterStopped;
        break;
    case kConnectRunning:
        if (target == kConnectStarting)
            handler = &ConnectClient::EnterStarting;
        else if (target == kConnectAwaitingConfig)
            handler = &ConnectClient::EnterAwaitingConfig;
        else if (target == kConnectPaused)
            handler = &ConnectClient::EnterPaused;
        else if (target == kConnectStopped)
            handler = &ConnectClient::EnterStopped;
        break;
    case kConnectPaused:
        if (target == kConnectStarting)
            handler = &ConnectClient::EnterStarting;
        else if (target == kConnectAwaitingConfig)
            handler = &ConnectClient::EnterAwaitingConfig;
        else if (target == kConnectRunning)
            handler = m_ConfigReceived && !m_NewSession ? &ConnectClient::EnterRunning : &ConnectClient::EnterAwaitingConfig;
        else if (target == kConnectStopped)
            handler = &ConnectClient::EnterStopped;
        break;
    case kConnectStopped:
        if (target == kConnectStarting)
            handler = &ConnectClient::EnterStarting;
        break;
    }
    if (handler == nullptr)
        return false;
    m_InTransition = true;
    (this->*handler)();
    m_InTransition = false;
    return true;
}

bool ConnectClient::Resume()
{
    if (m_InTransition)
        return false;
    return RequestState(kConnectRunning);
}

bool ConnectClient::Pause()
{
    if (m_InTransition)
        return false;
    const ConnectClientState current = GetState();
    if (current != kConnectAwaitingConfig && current != kConnectRunning)
        return false;
    m_InTransition = true;
    EnterPaused();
    m_InTransition = false;
    return true;
}

bool ConnectClient::StartFromSettings()
{
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    if (settings == nullptr)
        return false;
    EngineString configUrl;
    EngineString eventUrl;
    uint32_t flags = 0;
    if (settings->GetTestMode())
    {
        configUrl = settings->GetTestConfigUrl();
        eventUrl = settings->GetTestEventUrl();
        flags = uint32_t(settings->GetTestInitMode());
        if (flags > 2)
            flags = 0;
    }
    else if (!IsInteractiveSession())
        return false;
    if (!configUrl.empty())
        m_ConfigUrl = configUrl;
    if (!eventUrl.empty())
    {
        m_EventUrl = eventUrl;
        m_SecondEventUrl = eventUrl;
    }
    PlayerSettings* const player = GetPlayerSettingsPtr();
    const EngineString projectId = player != nullptr ? player->cloudProjectId : EngineString();
    return Initialize(projectId, ProductGuidText(), flags);
}

bool ConnectClient::Initialize(const EngineString& cloudProjectId, const EngineString& productGuid, uint32_t startFlags)
{
    m_AppId = MakeConnectAppId(cloudProjectId, productGuid);
    m_CloudProjectId = cloudProjectId;
    m_ProductGuid = productGuid;
    m_StartFlags = startFlags;
    if (!m_InTransition)
        RequestState(kConnectStarting);
    return true;
}

bool ConnectClient::Shutdown()
{
    if (GetState() == kConnectNotStarted || m_Handler == nullptr || m_InTransition)
        return false;
    RequestState(kConnectStopped);
    m_ConnectConfig.Unregister(*m_SectionRegistry);
    m_Handler->SetListener(nullptr);
    WaitForWorker(*m_Handler);
    m_Handler->Release();
    m_Handler = nullptr;
    return true;
}

CloudServiceHandler* ConnectClient::CreateServiceHandler()
{
    CloudWebServicesManager* const manager = GetCloudWebServicesManagerOrNull();
    return manager != nullptr ? manager->GetOrCreateServiceHandler(kCloudServiceAnalytics) : nullptr;
}

void ConnectClient::EnterStarting()
{
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    m_InitializeOnStartup = settings != nullptr && settings->GetAnalytics().m_InitializeOnStartup;
    RefreshDeviceStatsSwitch();
    m_Header.deviceId = GetDeviceId();
    BuildSettings* const build = GetBuildSettingsPtr();
    m_Header.buildGuid = build != nullptr ? GUIDToString(build->buildGUID) : EngineString();

    m_State.exchange(kConnectStarting);
    m_ConfigReceived = false;

    m_Header.appId = m_AppId;
    m_Header.sdkVer = FormatString("q%s", GetEngineVersion());
    m_Header.platform = GetCurrentPlatformName();
    m_Header.platformId = GetRuntimePlatformCode();
    m_Header.localProjectId = m_ProductGuid;
    m_Header.debugDevice = build != nullptr && build->isDebugBuild;
    m_Header.userId = settings != nullptr ? QuarnConnectSettings::GetUserId() : EngineString();
    m_Header.serviceDisabled = !HasActiveServices();

    m_PersistentPathAvailable = !GetPersistentDataPath().empty();
    if (m_Handler == nullptr)
    {
        m_Handler = CreateServiceHandler();
        if (m_Handler != nullptr)
            m_Handler->AddRef();
    }
    m_ConnectConfig.Register(*m_SectionRegistry);
    if (m_Handler != nullptr)
    {
        m_Handler->Start(m_AppId, uint8_t(m_StartFlags));
        m_Handler->SetListener(this);
    }
}

void ConnectClient::EnterAwaitingConfig()
{
    const ConnectClientState previous = ConnectClientState(m_State.exchange(kConnectAwaitingConfig));
    if (previous == kConnectPaused && !m_ConfigReceived)
        return;
    m_ConfigReceived = false;
    m_ConfigRefreshed = false;
    m_FirstReadDone = false;
    if (m_Handler != nullptr)
        m_Handler->ReadFileAsync(EngineString(kConfigFileName));
}

void ConnectClient::EnterRunning()
{
    // The advertising identifier is asked for once a session, only on platform 11 (not
    // this player's 13) and while tracking is allowed.
    if (!IsUserTrackingLimited() && IsRuntimePlatform11() && IsInteractiveSession() && m_NewSession)
        RequestAdvertisingIdentifier(this);
    m_State.exchange(kConnectRunning);
    if (m_Handler == nullptr)
        return;
    if (m_NewSession)
        m_Handler->ResetRetryDelay();
    EngineString header;
    m_Header.ToText(header);
    uint32_t eventsPerBlock;
    uint32_t flushInterval;
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        eventsPerBlock = m_ConnectConfig.config.session.grouping.maxNumInQueue;
        flushInterval = m_ConnectConfig.config.session.grouping.maxTimeout;
    }
    m_Handler->StartEventQueue(header, int32_t(eventsPerBlock), int32_t(flushInterval));
    ApplyConfig();

    const bool wasInstalled = m_PersistedRecord.appInstalled;
    if (m_NewSession)
    {
        AppStartEvent start;
        SendEvent(start, true);
        if (!wasInstalled)
        {
            AppVersionEvent install;
            install.engineVersion = GetEngineVersion();
            install.appVersion = ApplicationVersion();
            SendEvent(install, true);
            m_PersistedRecord.appInstalled = true;
        }
    }
    SendSessionStartEvents(wasInstalled);
    SaveValues();

    MutexAutoLock lock(m_PendingLock);
    for (EventRecord* record : m_PendingEvents)
    {
        m_Handler->QueueEvent(record);
        record->Release();
    }
    m_PendingEvents.clear();
    m_NewSession = false;
}

void ConnectClient::SendSessionStartEvents(bool wasInstalled)
{
    DeviceInfoEvent device;
    const uint32_t hash = m_DeviceInfoCache.Update(device, m_PersistedRecord.appInfoHash);
    if (hash == m_PersistedRecord.appInfoHash)
        return;
    m_PersistedRecord.appInfoHash = hash;
    const EngineString engineVersion(GetEngineVersion());
    const EngineString appVersion = ApplicationVersion();
    if (wasInstalled)
    {
        AppVersionEvent update("appUpdate", 1);
        const bool engineChanged = engineVersion != m_PersistedRecord.engineVer;
        const bool appChanged = appVersion != m_PersistedRecord.appVer;
        if (engineChanged)
            update.engineVersion = engineVersion;
        if (appChanged)
            update.appVersion = appVersion;
        if (engineChanged || appChanged)
            SendEvent(update, true);
        SendEvent(device, true);
    }
    else
        SendEvent(device, true);
    m_PersistedRecord.engineVer = engineVersion;
    m_PersistedRecord.appVer = appVersion;
    BuildSettings* const build = GetBuildSettingsPtr();
    if (build != nullptr && !build->enabledVRDevices.empty())
    {
        XRDeviceInfoEvent xr;
        SendEvent(xr, true);
    }
}

void ConnectClient::EnterPaused()
{
    SaveProgress();
    m_State.exchange(kConnectPaused);
    if (m_Handler != nullptr)
    {
        m_Handler->FlushEvents();
        m_Handler->PauseEventQueue(true);
    }
}

void ConnectClient::EnterStopped()
{
    if (GetState() == kConnectRunning)
        SaveProgress();
    AppStopEvent stop;
    SendEvent(stop, true);
    if (m_Handler != nullptr)
        m_Handler->FlushEvents();
    m_State.exchange(kConnectStopped);
    if (m_Handler != nullptr)
    {
        m_Handler->StopEventQueue();
        m_Handler->StopDispatcher();
    }
}

void ConnectClient::SaveProgress()
{
    if (m_ConfigReceived)
        SendAppRunning();
    SaveValues();
}

bool ConnectClient::PostEvent(EventRecord* record, bool force)
{
    if (m_Handler != nullptr && (force || GetState() == kConnectRunning))
    {
        const bool queued = m_Handler->QueueEvent(record);
        record->Release();
        return queued;
    }
    MutexAutoLock lock(m_PendingLock);
    m_PendingEvents.push_back(record);
    return true;
}

void ConnectClient::OnAdvertisingIdentifier(AdvertisingIdentifierProvider* provider, bool trackingEnabled, const EngineString& errorMessage)
{
    if (provider == nullptr || !errorMessage.empty() || provider->advertisingIdentifier.empty())
        return;
    DeviceInfoEvent event(provider->advertisingIdentifier, trackingEnabled ? 1 : 0);
    SendEvent(event, false);
}

size_t ConnectClient::GetPendingEventCount()
{
    MutexAutoLock lock(m_PendingLock);
    return m_PendingEvents.size();
}

EngineString ConnectClient::GetPendingEventText(size_t index)
{
    MutexAutoLock lock(m_PendingLock);
    return index < m_PendingEvents.size() ? m_PendingEvents[index]->text : EngineString();
}

void ConnectClient::DropPendingEvents()
{
    MutexAutoLock lock(m_PendingLock);
    for (EventRecord* record : m_PendingEvents)
        record->Release();
    m_PendingEvents.clear();
}

bool ConnectClient::QueueEvent(ServiceEvent& event, bool force)
{
    return QueueServiceEvent(event, m_ServiceName, uint32_t(m_ProtocolVersion), force);
}

bool ConnectClient::QueueServiceEvent(ServiceEvent& event, const char* prefix, uint32_t version, bool force)
{
    EventRecord* const record = EventRecord::Create("", 0);
    event.ts = GetEpochMilliseconds();
    event.t_since_start = uint64_t(GetMicrosecondsSinceStartup()) - m_StartTime;
    SerializeServiceEvent(event, record->text, version, prefix);
    record->name = event.GetName();
    record->dispatchFlags = event.GetDispatchFlags();
    if (int32_t(version) != m_BaseProtocolVersion)
        record->groupKind = version != 0 ? 2 : 1;
    return PostEvent(record, force);
}

bool ConnectClient::SendEvent(ServiceEvent& event, bool force)
{
    bool enabled;
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        enabled = m_ConnectConfig.config.enabled;
    }
    if (!HasActiveServices() || !enabled)
        return false;
    return QueueEvent(event, force);
}

void ConnectClient::SetServiceEnabled(const char* name, bool enabled)
{
    for (size_t i = 0; i < m_ActiveServices.size(); ++i)
    {
        if (strcmp(m_ActiveServices[i].c_str(), name) != 0)
            continue;
        if (!enabled)
        {
            m_ActiveServices.erase(m_ActiveServices.begin() + i);
            if (m_ActiveServiceCount != 0)
                --m_ActiveServiceCount;
        }
        return;
    }
    if (enabled)
    {
        m_ActiveServices.push_back(EngineString(name));
        ++m_ActiveServiceCount;
    }
}

void ConnectClient::TickAppRunning(int32_t now)
{
    if (m_LastTick == 0)
    {
        m_LastTick = now;
        return;
    }
    if (now - m_LastTick < m_Interval)
        return;
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        const dynamic_array<int32_t>& intervals = m_ConnectConfig.config.appRunningTimeouts;
        const uint32_t count = uint32_t(intervals.size());
        if (m_IntervalIndex + 1 < count)
            ++m_IntervalIndex;
        m_Interval = count == 0 ? kDefaultAppRunningInterval : intervals[m_IntervalIndex];
    }
    m_LastTick = now;
    SendAppRunning();
}

void ConnectClient::SendAppRunning()
{
    PlayerSession* const session = GetPlayerSession();
    const uint64_t elapsed = session != nullptr ? session->GetElapsed() : 0;
    AppRunningEvent running(uint32_t(elapsed / 1000), uint32_t(m_FocusDuration / 1000), uint32_t(m_PlayDuration / 1000),
        uint32_t(m_UserDuration / 1000));
    running.localTimeOffset = int32_t(GetLocalTimeOffsetMilliseconds());
    SendEvent(running, false);
}

bool ConnectClient::IsUserTrackingLimited() const
{
    if (m_TrackingLimited)
        return true;
    MutexAutoLock lock(m_SectionRegistry->GetLock());
    return m_ConnectConfig.config.limitUserTracking;
}

EngineString ConnectClient::GetDeviceId() const
{
    if (IsUserTrackingLimited())
        return EngineString(kUnknownDeviceId);
    return GetAppSpecificDeviceIdentifier(m_ProductGuid.empty() ? ProductGuidText() : m_ProductGuid);
}

void ConnectClient::SetLimitUserTracking(bool limit)
{
    if (limit == m_TrackingLimited)
        return;
    m_TrackingLimited = limit;
    if (m_Handler == nullptr)
        return;
    m_Header.deviceId = GetDeviceId();
    EngineString header;
    m_Header.ToText(header);
    m_Handler->GetEventQueue().SetHeader(header);
}

bool ConnectClient::IsDeviceStatsEnabled() const
{
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    bool enabled;
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        enabled = m_ConnectConfig.config.enabled;
    }
    return m_DeviceStatsEnabled && enabled && settings != nullptr && settings->GetEnabled();
}

void ConnectClient::RefreshDeviceStatsSwitch()
{
    SetServiceEnabled("deviceStats", IsDeviceStatsEnabled());
}

void ConnectClient::SetDeviceStatsEnabled(bool enabled)
{
    if (enabled == m_DeviceStatsEnabled)
        return;
    m_DeviceStatsEnabled = enabled;
    RefreshDeviceStatsSwitch();
}

void ConnectClient::SendUserPresence(int32_t presence)
{
    DeviceStatusEvent status;
    status.SetUserPresence(presence);
    SendEvent(status, false);
}

void ConnectClient::SendAspectRatio(float ratio)
{
    DeviceStatusEvent status;
    status.SetAspectRatio(ratio);
    SendEvent(status, false);
}

void ConnectClient::SendMirrorMode(int32_t mode)
{
    DeviceStatusEvent status;
    status.SetMirrorMode(mode);
    SendEvent(status, false);
}

void ConnectClient::SendActiveControllers(const dynamic_array<EngineString>& controllers)
{
    dynamic_array<EngineString> copy(controllers);
    DeviceStatusEvent status;
    status.SetActiveControllers(copy);
    SendEvent(status, false);
}

void ConnectClient::ScheduleOnMainThread(void (ConnectClient::*step)())
{
    MainThreadStep* const record = QUARN_NEW(MainThreadStep, kMemCloudService){this, step};
    GetBackgroundJobQueue()->ScheduleMainThreadJob(RunMainThreadStep, record);
}

void ConnectClient::OnFileRead(const EngineString&, const EngineString& contents, bool success)
{
    if (GetState() == kConnectStopped)
        return;
    if (success)
        m_SectionRegistry->Dispatch(contents);
    if (!m_ValuesLoaded)
    {
        m_ValuesLoaded = true;
        LoadValues();
    }
    if (!m_FirstReadDone.exchange(true))
    {
        ScheduleOnMainThread(&ConnectClient::StartConfigDownload);
        return;
    }
    m_ConfigRefreshed = true;
    if (GetState() == kConnectAwaitingConfig)
        ScheduleOnMainThread(&ConnectClient::ApplyConfigAndRun);
}

void ConnectClient::StartConfigDownload()
{
    if (!m_InitializeOnStartup && m_ConfigRequestBody.empty())
        return;
    if (m_Handler == nullptr)
        return;
    m_Header.ToWrappedText(m_ServiceConfig.commonKey.c_str(), m_ConfigRequestBody);
    m_Handler->ScheduleJob(&ConnectClient::RequestConfigJob, this);
}

void ConnectClient::RequestConfigJob(void* client)
{
    static_cast<ConnectClient*>(client)->RequestConfig();
}

void ConnectClient::RequestConfig()
{
    CloudServiceHandler* const handler = m_Handler;
    if (handler == nullptr)
        return;
    EngineString url = m_ConfigUrl;
    if (url.empty())
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        url = m_ConnectConfig.config.configEndpoint;
    }
    CloudRequestHeaders headers(kMemDynamicArray);
    headers.push_back({EngineString("Accept"), EngineString("*/*")});
    headers.push_back({EngineString("Content-Type"), EngineString("application/json")});
    handler->QueueConfigRequest(EngineString(kConfigFileName), url, headers, m_ConfigRequestBody);
}

void ConnectClient::OnConfigDownloaded(const EngineString&, const EngineString& etag, bool, int32_t)
{
    if (GetState() == kConnectStopped)
        return;
    if (!etag.empty())
        m_PersistedRecord.configEtag = etag;
    if (m_Handler != nullptr)
        m_Handler->ReadFileAsync(EngineString(kConfigFileName));
}

void ConnectClient::ApplyConfigAndRun()
{
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        const ConfigValue& config = m_ConnectConfig.config;
        m_ServiceEnabled = config.enabled;
        if (config.protocolVersion >= 0)
            m_ProtocolVersion = config.protocolVersion;
        m_IntervalIndex = 0;
        m_Interval = config.appRunningTimeouts.empty() ? kDefaultAppRunningInterval : config.appRunningTimeouts[0];
    }
    if (!m_ServiceEnabled)
        DropPendingEvents();
    m_ConfigReceived = true;
    if (GetState() == kConnectAwaitingConfig && !m_InTransition)
        RequestState(kConnectRunning);
}

bool ConnectClient::ResumeInitialization()
{
    if (m_InitializeOnStartup || !m_ConfigRequestBody.empty() || m_ConfigReceived)
        return false;
    m_InitializeOnStartup = true;
    if (GetState() == kConnectAwaitingConfig)
        StartConfigDownload();
    return true;
}

void ConnectClient::RefreshConfig()
{
    if (m_Handler == nullptr || !m_ConfigRefreshed)
        return;
    m_ConfigRefreshed = false;
    m_Header.ToWrappedText(m_ServiceConfig.commonKey.c_str(), m_ConfigRequestBody);
    m_Handler->ScheduleJob(&ConnectClient::RequestConfigJob, this);
}

void ConnectClient::ApplyConfig()
{
    CloudRequestHeaders headers(kMemDynamicArray);
    BuildSettings* const build = GetBuildSettingsPtr();
    if (build != nullptr && build->isDebugBuild)
        headers.push_back({EngineString("debug_device"), EngineString("true")});
    {
        MutexAutoLock lock(m_SectionRegistry->GetLock());
        const ConfigValue& config = m_ConnectConfig.config;
        const GroupingConfig& grouping = config.session.grouping;
        m_ServiceConfig.defaultGroup = m_BaseProtocolVersion == 0 ? 1 : 2;
        m_ServiceConfig.eventsPerPost = int32_t(grouping.maxNumInGroup);
        m_ServiceConfig.eventExpiry = int32_t(grouping.archivedSessionExpiry);
        m_ServiceConfig.continuousRequestLimit = int32_t(grouping.maxContinuousRequest);
        m_ServiceConfig.continuousRequestPause = int32_t(grouping.maxContinuousRequestTimeout);
        m_ServiceConfig.retryDelays = config.session.dispatchRetryIntervals;
        m_ServiceConfig.eventsUrl = !m_EventUrl.empty() ? m_EventUrl : config.eventsEndpoint;
        m_ServiceConfig.commonUrl = !m_SecondEventUrl.empty() ? m_SecondEventUrl : config.newEventsEndpoint;
    }
    if (m_Handler != nullptr)
        m_Handler->SetConfig(m_ServiceConfig, headers);
}

void ConnectClient::SaveValues()
{
    EngineString text;
    PersistedState::SaveToText(m_PersistedRecord, text);
    if (m_PersistentPathAvailable)
    {
        if (m_Handler != nullptr)
            m_Handler->WriteFile(EngineString(kValuesFileName), text);
    }
    else
        PlayerPrefs::SetString(EngineString(kValuesPreferenceKey), text);
}

void ConnectClient::LoadValues()
{
    EngineString text;
    if (m_PersistentPathAvailable)
    {
        if (m_Handler == nullptr || !m_Handler->ReadFile(EngineString(kValuesFileName), text))
            return;
    }
    else
        text = PlayerPrefs::GetString(EngineString(kValuesPreferenceKey), EngineString());
    if (!text.empty())
        PersistedState::LoadFromText(m_PersistedRecord, text);
}
