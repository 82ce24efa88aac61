#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

class QuarnConnectSettings;

// One service's settings block inside the connect settings; knows the manager that
// embeds it. Not serialized by itself: the manager transfers each block's fields.
class ConnectSettingsBlock
{
public:
    ConnectSettingsBlock() = default;
    virtual ~ConnectSettingsBlock() = default;
    ConnectSettingsBlock(const ConnectSettingsBlock&) = delete;
    ConnectSettingsBlock& operator=(const ConnectSettingsBlock&) = delete;

    virtual void SetOwner(QuarnConnectSettings* owner) { m_Owner = owner; }
    virtual void Reset() {}
    virtual void OnOwnerDestroyed() {}
    QuarnConnectSettings* GetOwner() const { return m_Owner; }

private:
    QuarnConnectSettings* m_Owner = nullptr;
};

class CrashReportingSettings : public ConnectSettingsBlock
{
public:
    static const char* GetTypeString() { return "CrashReportingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The URLs stay: they come from the project, not from a user's choice.
    void Reset() override { m_Enabled = false; }

    bool m_Enabled = false;
    EngineString m_EventUrl;
    EngineString m_NativeEventUrl;
};

class QuarnPurchasingSettings : public ConnectSettingsBlock
{
public:
    static const char* GetTypeString() { return "QuarnPurchasingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override { m_Enabled = m_TestMode = false; }

    bool m_Enabled = false;
    bool m_TestMode = false;
};

class QuarnAnalyticsSettings : public ConnectSettingsBlock
{
public:
    static const char* GetTypeString() { return "QuarnAnalyticsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override;

    bool m_Enabled = false;
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    EngineString m_TestEventUrl;
    EngineString m_TestConfigUrl;
};

class QuarnAdsSettings : public ConnectSettingsBlock
{
public:
    static const char* GetTypeString() { return "QuarnAdsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override;
    void SetEnabled(bool enabled)
    {
        if (m_Enabled != enabled)
            m_Enabled = enabled;
    }

    bool m_Enabled = false;
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    EngineString m_GameId;
};

class PerformanceReportingSettings : public ConnectSettingsBlock
{
public:
    static const char* GetTypeString() { return "PerformanceReportingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override { m_Enabled = false; }

    bool m_Enabled = false;
};

// The project-wide settings of the connected services (class 310, game-manager slot
// 21): the master switch, the connect client's test overrides and one block per
// service. Read at start-up with the other project settings; main thread.
class QuarnConnectSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 310;

    QuarnConnectSettings(MemoryLabel label, CreationMode mode);
    ~QuarnConnectSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    bool GetEnabled() const { return m_Enabled; }
    bool GetTestMode() const { return m_TestMode; }
    int32_t GetTestInitMode() const { return m_TestInitMode; }
    const EngineString& GetTestEventUrl() const { return m_TestEventUrl; }
    const EngineString& GetTestConfigUrl() const { return m_TestConfigUrl; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    void SetTestMode(bool testMode) { m_TestMode = testMode; }
    void SetTestInitMode(int32_t mode) { m_TestInitMode = mode; }
    void SetTestEventUrl(const EngineString& url) { m_TestEventUrl = url; }
    void SetTestConfigUrl(const EngineString& url) { m_TestConfigUrl = url; }

    CrashReportingSettings& GetCrashReporting() { return m_CrashReporting; }
    QuarnPurchasingSettings& GetPurchasing() { return m_Purchasing; }
    QuarnAnalyticsSettings& GetAnalytics() { return m_Analytics; }
    QuarnAdsSettings& GetAds() { return m_Ads; }
    PerformanceReportingSettings& GetPerformanceReporting() { return m_PerformanceReporting; }
    const dynamic_array<ConnectSettingsBlock*>& GetBlocks() const { return m_Blocks; }
    // The cloud user id of the process-wide player session (empty without one); the
    // settings themselves keep none.
    static EngineString GetUserId();

private:
    CrashReportingSettings m_CrashReporting;
    QuarnPurchasingSettings m_Purchasing;
    QuarnAnalyticsSettings m_Analytics;
    QuarnAdsSettings m_Ads;
    PerformanceReportingSettings m_PerformanceReporting;
    dynamic_array<ConnectSettingsBlock*> m_Blocks;
    bool m_Enabled = false;
    bool m_TestMode = false;
    EngineString m_TestEventUrl;
    EngineString m_TestConfigUrl;
    int32_t m_TestInitMode = 0;
};

// The manager in slot 21 as stored, and the same through the or-null accessor:
// every service asks the or-null form first and reads no field when it is null.
QuarnConnectSettings* GetConnectSettings();
QuarnConnectSettings* GetConnectSettingsOrNull();
// The blocks of the manager GetConnectSettings returns (which must be there).
CrashReportingSettings* GetCrashReportingSettings();
QuarnPurchasingSettings* GetPurchasingSettings();
QuarnAnalyticsSettings* GetAnalyticsSettings();
QuarnAdsSettings* GetAdsSettings();
PerformanceReportingSettings* GetPerformanceReportingSettings();

void RegisterQuarnConnectSettingsType();
