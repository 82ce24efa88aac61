/*
 * Decides whether analytics events may go out, counts custom events per hour and queues what
 * passes. The manager makes the service when a session starts; Start then hooks scene loads and
 * the configuration section, and Stop undoes both. A send asks CheckCanSend first, then checks its
 * data, and ends in QueueEvent, which hands the event to the client. Changes to the script switch
 * or the configuration end in PublishEnabled, so that the client learns the new state.
 */
#include "Modules/services/analytics/AnalyticsManager.h"

#include "Modules/services/analytics/AnalyticsBindings.h"
#include "Modules/services/analytics/AnalyticsEvents.h"
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/ConnectUtilities.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

TypeRecord QuarnAnalyticsManager::s_TypeRecord;

namespace
{
const char kAnalyticsSection[] = "analytics";

// The connect settings' analytics switch: false without the settings.
bool AnalyticsSettingsEnabled()
{
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    return settings != nullptr && settings->GetAnalytics().m_Enabled;
}

// Does nothing: the module's initialize and cleanup steps have no work, since the service is made
// by the session callback and released by the manager's destructor.
void QuarnAnalyticsStep() {}
} // namespace

void ConnectServiceBase::Release()
{
    // fetch_sub gives the count before the decrement, so 1 means this was the last reference. The
    // acquire-release order lets the deleting thread see what other owners wrote before letting
    // go. The label matches the one GetOrCreateService allocates with.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, kMemCloudService);
}

AnalyticsService::AnalyticsService(ConnectClient* client) : ConnectServiceBase(client, kAnalyticsSection)
{
    // The member starts as false, so it must be set before publishing, or the client would be told
    // that the service is off.
    m_EnabledByScript = true;
    PublishEnabled();
}

AnalyticsService::~AnalyticsService()
{
    // The scene and configuration callbacks hold a raw pointer to this service, so they must be
    // gone before its members are.
    Stop();
}

AnalyticsConfig AnalyticsService::GetConfig() const
{
    MutexAutoLock lock(m_ConfigLock);
    return m_Config;
}

bool AnalyticsService::IsEnabled() const
{
    // Three switches must agree: the script's, the configuration's and the connect settings'.
    // GetConfig takes m_ConfigLock, so this must not be called with that lock held.
    return m_EnabledByScript && GetConfig().enabled && AnalyticsSettingsEnabled();
}

int32_t AnalyticsService::CheckCanSend() const
{
    // The settings switch is tested apart from the others to give its own code: settings off
    // answers 1, while settings on with the script's or the configuration's switch off answers 2.
    if (!AnalyticsSettingsEnabled())
        return kAnalyticsNotInitialized;
    return ReadinessFromEnabled();
}

void AnalyticsService::SetEnabled(bool enabled)
{
    if (enabled == m_EnabledByScript)
        return;
    m_EnabledByScript = enabled;
    PublishEnabled();
}

void AnalyticsService::PublishEnabled()
{
    if (m_Client != nullptr)
        m_Client->SetServiceEnabled(kAnalyticsSection, IsEnabled());
}

void AnalyticsService::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    // Hooked before the client check, so a service without a client still listens for scenes; Stop
    // takes this hook off before it looks at the registry.
    GetGlobalCallbacks().sceneObjectsAwoken.Register(&AnalyticsService::OnSceneLoaded, this);
    if (m_Client == nullptr)
        return;
    if (m_Registry == nullptr)
    {
        // The service keeps its own reference to the registry, so that Stop can still unregister
        // from it.
        m_Registry = &m_Client->GetSectionRegistry();
        m_Registry->AddRef();
    }
    m_Client->SetUpdateAllowed(true);
    m_Registry->Register(EngineString(kAnalyticsSection), &AnalyticsService::OnAnalyticsConfig, this);
}

void AnalyticsService::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    GetGlobalCallbacks().sceneObjectsAwoken.Unregister(&AnalyticsService::OnSceneLoaded, this);
    if (m_Registry == nullptr)
        return;
    // Must name the same section, function and pointer as the registration in Start, and must come
    // before Release, which may drop the last reference.
    m_Registry->Unregister(EngineString(kAnalyticsSection), reinterpret_cast<void*>(&AnalyticsService::OnAnalyticsConfig), this);
    m_Registry->Release();
    m_Registry = nullptr;
}

void AnalyticsService::OnAnalyticsConfig(void* data, const EngineString& section, JSONReadTransfer& reader)
{
    AnalyticsService& service = *static_cast<AnalyticsService*>(data);
    {
        MutexAutoLock lock(service.m_ConfigLock);
        service.m_Config.Read(reader, section.c_str());
    }
    // Published after the inner scope has let go of the lock, because PublishEnabled reaches
    // GetConfig, which takes it again.
    service.PublishEnabled();
}

void AnalyticsService::QueueEvent(ServiceEvent& event)
{
    // Without a client the event is dropped here while the send methods still answer 0: that code
    // means the checks passed, not that the event was delivered.
    if (m_Client != nullptr)
        m_Client->QueueEvent(event, false);
}

int32_t AnalyticsService::ResumeInitialization()
{
    const int32_t code = CheckCanSend();
    if (code == kAnalyticsOk && m_Client != nullptr)
        m_Client->ResumeInitialization();
    return code;
}

PersistedAnalyticsAppInfo& AnalyticsService::Record()
{
    return m_Client != nullptr ? m_Client->GetPersistedRecord() : m_OwnRecord;
}

bool AnalyticsService::CheckHourlyLimit(uint32_t limit)
{
    PersistedAnalyticsAppInfo& record = Record();
    const uint64_t now = GetEpochMilliseconds();
    // Unsigned, so a clock set back wraps to a huge value: now 1000 against a stored 5000 gives
    // 2^64 - 4000, which opens a new window instead of blocking sends until the clock catches up.
    const uint64_t elapsed = now - record.customEventTime;
    if (elapsed >= kHourMilliseconds)
    {
        // Runs before the caller queues its own event, so the resumed notice precedes the event
        // that reopened the window. With a limit of 100 and 107 tries in one window, it reports 7.
        if (m_DroppedCount != 0)
        {
            CustomLimitResumedEvent resumed(m_DroppedCount);
            QueueEvent(resumed);
            m_DroppedCount = 0;
        }
        record.customEventTime = now;
        // The event that opens the window is counted too, so a limit of 100 leaves room for 99
        // more.
        record.customEventCount = 1;
        return true;
    }
    // Widened to 64 bits so that the addition can't wrap to 0 at the largest 32-bit count and let
    // the event through.
    if (uint64_t(record.customEventCount) + 1 <= limit)
    {
        ++record.customEventCount;
        return true;
    }
    // Only the first refusal sends the notice, as the count is raised after this test. The
    // subtraction below can't go under zero, since elapsed is less than an hour here.
    if (m_DroppedCount == 0)
    {
        CustomLimitReachedEvent reached(limit, elapsed, kHourMilliseconds - elapsed);
        QueueEvent(reached);
    }
    ++m_DroppedCount;
    return false;
}

int32_t AnalyticsService::SendCustomEvent(UserCustomEvent& event)
{
    const int32_t readiness = CheckCanSend();
    if (readiness != kAnalyticsOk)
        return readiness;
    // One copy serves all the checks, so a configuration arriving midway can't mix old and new
    // limits.
    const AnalyticsConfig config = GetConfig();
    // The limits are inclusive: with the default of 100, a name of 100 bytes passes and one of 101
    // is refused.
    if (event.GetEventName().size() > config.maxNameSize)
        return kAnalyticsSizeLimitReached;
    if (event.GetItemCount() > config.maxNumOfItems)
        return kAnalyticsTooManyItems;
    if (event.GetTotalSize() > config.maxTotalItemsSize)
        return kAnalyticsSizeLimitReached;
    // Must stay the last check, because it uses up a place in the hour's window; events refused
    // for their size or item count cost none.
    if (!CheckHourlyLimit(config.maxEventPerHour))
        return kAnalyticsTooManyRequests;
    QueueEvent(event);
    return kAnalyticsOk;
}

int32_t AnalyticsService::SendCustomEventName(const EngineString& name)
{
    UserCustomEvent event(name);
    return SendCustomEvent(event);
}

int32_t AnalyticsService::Transaction(const EngineString& productId, double amount, const EngineString& currency)
{
    return Transaction(productId, amount, currency, EngineString(), EngineString(), false);
}

int32_t AnalyticsService::Transaction(const EngineString& productId, double amount, const EngineString& currency,
    const EngineString& receiptData, const EngineString& signature, bool storeServiceUsed)
{
    const int32_t readiness = CheckCanSend();
    if (readiness != kAnalyticsOk)
        return readiness;
    // Readiness is tested first, so an empty product id answers 2, not 6, while analytics is
    // disabled.
    if (productId.empty() || currency.empty())
        return kAnalyticsInvalidData;
    TransactionEvent event(productId, amount, currency);
    event.receiptData = receiptData;
    event.signature = signature;
    event.storeServiceUsed = storeServiceUsed;
    QueueEvent(event);
    return kAnalyticsOk;
}

int32_t AnalyticsService::SetUserId(const EngineString& id)
{
    const int32_t readiness = CheckCanSend();
    if (readiness != kAnalyticsOk)
        return readiness;
    // Each user detail travels in an event of its own; the members left unset here are skipped
    // when it is written.
    UserInfoEvent event;
    event.customUserId = id;
    QueueEvent(event);
    return kAnalyticsOk;
}

int32_t AnalyticsService::SetUserGender(int32_t gender)
{
    const int32_t readiness = CheckCanSend();
    if (readiness != kAnalyticsOk)
        return readiness;
    UserInfoEvent event;
    event.sex = GetUserGenderText(gender);
    QueueEvent(event);
    return kAnalyticsOk;
}

int32_t AnalyticsService::SetUserBirthYear(int32_t year)
{
    const int32_t readiness = CheckCanSend();
    if (readiness != kAnalyticsOk)
        return readiness;
    UserInfoEvent event;
    event.birthYear = year;
    QueueEvent(event);
    return kAnalyticsOk;
}

void AnalyticsService::OnSceneLoaded(void* service, int32_t sceneHandle, LoadAwakeQueue&, int32_t)
{
    static_cast<AnalyticsService*>(service)->SendSceneLoad(GetSceneManager().GetSceneByHandle(sceneHandle));
}

void AnalyticsService::SendSceneLoad(const Scene* scene)
{
    // A null scene is accepted and ignored, so OnSceneLoaded can pass on its lookup's result
    // unchecked.
    if (scene == nullptr || CheckCanSend() != kAnalyticsOk)
        return;
    const int32_t buildIndex = scene->GetBuildIndex();
    if (scene->GetName().empty() || buildIndex < 0)
        return;
    BuildSettings* const build = GetBuildSettingsPtr();
    UserCustomEvent event(EngineString("quarn.sceneLoad"));
    event.AddString(EngineString("level_name"), scene->GetName());
    event.AddInt32(EngineString("level_num"), buildIndex);
    event.AddUInt32(EngineString("total_levels"), build != nullptr ? uint32_t(build->scenes.size()) : 0u);
    // Queued directly instead of through SendCustomEvent, so scene loads neither use up the game's
    // hourly count nor meet the name and size limits.
    QueueEvent(event);
}

QuarnAnalyticsManager::QuarnAnalyticsManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    GetGlobalCallbacks().servicesSessionEvent.Register(&QuarnAnalyticsManager::OnSessionStateChanged, this);
    m_SessionListenerRegistered = true;
}

QuarnAnalyticsManager::~QuarnAnalyticsManager()
{
    // The callback holds a raw pointer to this manager, so it must be removed before the manager
    // goes.
    if (m_SessionListenerRegistered)
        GetGlobalCallbacks().servicesSessionEvent.Unregister(&QuarnAnalyticsManager::OnSessionStateChanged, this);
    if (m_Service != nullptr)
    {
        // Gives up the manager's reference only; the service lives on while someone else holds
        // one.
        m_Service->Release();
        m_Service = nullptr;
    }
}

void QuarnAnalyticsManager::OnSessionStateChanged(void* data, int32_t state, int64_t, int64_t)
{
    QuarnAnalyticsManager& manager = *static_cast<QuarnAnalyticsManager*>(data);
    if (state == kSessionStarted && manager.m_Service == nullptr)
        manager.GetOrCreateService();
}

AnalyticsService* QuarnAnalyticsManager::GetOrCreateService()
{
    if (m_Service == nullptr)
    {
        // The new service starts with a count of 1, which is the manager's reference. Callers get
        // a plain pointer and must call AddRef to keep it beyond the manager.
        m_Service = QUARN_NEW(AnalyticsService, kMemCloudService)(GetConnectClient());
        m_Service->Start();
    }
    return m_Service;
}

template<class TransferFunction>
void QuarnAnalyticsManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(QuarnAnalyticsManager)

QUARN_INSTANTIATE_TRANSFERS(QuarnAnalyticsManager);

QuarnAnalyticsManager* GetAnalyticsManagerOrNull()
{
    return static_cast<QuarnAnalyticsManager*>(GetManagerContext().GetManagerOrNull(kManagerQuarnAnalyticsManager));
}

void RegisterQuarnAnalyticsManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&QuarnAnalyticsManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "QuarnAnalyticsManager", "", QuarnAnalyticsManager::kClassID, int32_t(sizeof(QuarnAnalyticsManager)), false, false);
    // The factory and module are filled in before the record is handed to the registry.
    s_Info.factory = ProduceObjectOfClass<QuarnAnalyticsManager>;
    s_Info.module = "Core";
    TypeRegistry::RegisterType(s_Info);
}

void RegisterModule_QuarnAnalytics()
{
    // A second call skips the type if it is already known, but the callbacks below are registered
    // on every call.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
        RegisterQuarnAnalyticsManagerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterAnalyticsBindings);
    callbacks.initialize.Register(QuarnAnalyticsStep);
    callbacks.cleanup.Register(QuarnAnalyticsStep);
}
