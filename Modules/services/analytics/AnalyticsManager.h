#pragma once

#include "Modules/services/analytics/CustomEvents.h"
#include "Modules/services/connect/PersistedAppInfo.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstdint>

class ConfigSectionRegistry;
class LoadAwakeQueue;
class Scene;
class ConnectClient;
class JSONReadTransfer;
class ServiceEvent;

// What every connected service shares: the connect client it sends through, its name
// and a reference count (the last release destroys it).
class ConnectServiceBase
{
public:
    ConnectServiceBase(ConnectClient* client, const char* serviceName) : m_Client(client), m_ServiceName(serviceName) {}
    virtual ~ConnectServiceBase() = default;
    ConnectServiceBase(const ConnectServiceBase&) = delete;
    ConnectServiceBase& operator=(const ConnectServiceBase&) = delete;

    virtual bool IsEnabled() const = 0;
    int32_t ReadinessFromEnabled() const { return IsEnabled() ? kAnalyticsOk : kAnalyticsDisabled; }

    void AddRef() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }
    ConnectClient* GetClient() const { return m_Client; }

protected:
    ConnectClient* m_Client;
    const char* m_ServiceName;
    std::atomic<int32_t> m_ReferenceCount{1};
};

// The analytics service: whether analytics may send, its configuration section, the
// custom events' limits, and the hand-over of events to the connect client. Sends run
// on the main thread; the configuration is read on the configuration worker, so the
// values are kept under a lock held for the whole read and taken as a copy by sends.
class AnalyticsService : public ConnectServiceBase
{
public:
    static constexpr uint64_t kHourMilliseconds = 3600000;

    explicit AnalyticsService(ConnectClient* client);
    ~AnalyticsService() override;

    bool IsEnabled() const override;
    virtual int32_t CheckCanSend() const;
    void SetEnabled(bool enabled);
    bool IsEnabledByScript() const { return m_EnabledByScript; }
    void PublishEnabled();

    void Start();
    void Stop();
    bool IsStarted() const { return m_Started; }

    // The connect client's queue (not forced); the caller keeps its event.
    void QueueEvent(ServiceEvent& event);
    int32_t ResumeInitialization();

    int32_t SendCustomEvent(UserCustomEvent& event);
    int32_t SendCustomEventName(const EngineString& name);
    bool CheckHourlyLimit(uint32_t limit);
    uint32_t GetDroppedCount() const { return m_DroppedCount; }

    // Purchases and user details: not bounded like custom events. A transaction without
    // a product id or currency answers 6.
    int32_t Transaction(const EngineString& productId, double amount, const EngineString& currency);
    int32_t Transaction(const EngineString& productId, double amount, const EngineString& currency, const EngineString& receiptData,
        const EngineString& signature, bool storeServiceUsed);
    int32_t SetUserId(const EngineString& id);
    int32_t SetUserGender(int32_t gender);
    int32_t SetUserBirthYear(int32_t year);
    // A scene of the build list finished loading: "quarn.sceneLoad" with its name, build
    // index and the build's scene count (nothing for a scene outside the list).
    static void OnSceneLoaded(void* service, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
    void SendSceneLoad(const Scene* scene);

    static void OnAnalyticsConfig(void* service, const EngineString& section, JSONReadTransfer& reader);
    AnalyticsConfig GetConfig() const;

private:
    // The window counters: the client's persisted record, else one of the service's own.
    PersistedAnalyticsAppInfo& Record();

    bool m_Started = false;
    bool m_EnabledByScript = false;
    uint32_t m_DroppedCount = 0;
    ConfigSectionRegistry* m_Registry = nullptr;
    mutable Mutex m_ConfigLock;
    AnalyticsConfig m_Config;
    PersistedAnalyticsAppInfo m_OwnRecord;
};

// The project's analytics anchor (class 303, game-manager slot 20): it keeps no fields
// of its own and owns the analytics service, made when the first session starts (or
// when a script first asks for it). Main thread.
class QuarnAnalyticsManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 303;

    QuarnAnalyticsManager(MemoryLabel label, CreationMode mode);
    ~QuarnAnalyticsManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void OnSessionStateChanged(void* manager, int32_t state, int64_t sessionId, int64_t elapsed);
    AnalyticsService* GetOrCreateService();
    AnalyticsService* GetService() const { return m_Service; }

private:
    AnalyticsService* m_Service = nullptr;
    bool m_SessionListenerRegistered = false;
};

QuarnAnalyticsManager* GetAnalyticsManagerOrNull();
void RegisterQuarnAnalyticsManagerType();
// The module "QuarnAnalytics": the manager's class and its engine steps.
void RegisterModule_QuarnAnalytics();
