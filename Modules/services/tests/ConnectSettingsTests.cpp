// The connect settings manager: its defaults, Reset, its stored form through the
// streamed and the converting readers, and the slot accessors.
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct ScopedSettings
{
    ScopedSettings()
        : settings(static_cast<QuarnConnectSettings*>(Object::Produce(&QuarnConnectSettings::s_TypeRecord, &QuarnConnectSettings::s_TypeRecord, 0,
              kMemBaseObject, CreationMode::Default)))
    {
    }
    ~ScopedSettings() { DestroyObjectImmediate(settings); }
    QuarnConnectSettings* operator->() { return settings; }
    QuarnConnectSettings* settings;
};

std::vector<uint8_t> WriteSettings(QuarnConnectSettings& settings)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    settings.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

void ReadSettings(QuarnConnectSettings& settings, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    settings.VirtualTransfer(transfer);
}

// Every field set away from its default.
void FillSettings(QuarnConnectSettings& settings, const char* eventUrl)
{
    settings.SetEnabled(true);
    settings.SetTestMode(true);
    settings.SetTestInitMode(2);
    settings.SetTestEventUrl(EngineString(eventUrl));
    settings.SetTestConfigUrl(EngineString("http://127.0.0.1:1/config"));
    settings.GetCrashReporting().m_Enabled = true;
    settings.GetCrashReporting().m_EventUrl = "https://crash.example/";
    settings.GetCrashReporting().m_NativeEventUrl = "https://native.example/";
    settings.GetPurchasing().m_Enabled = true;
    settings.GetPurchasing().m_TestMode = true;
    settings.GetAnalytics().m_Enabled = true;
    settings.GetAnalytics().m_InitializeOnStartup = false;
    settings.GetAnalytics().m_TestMode = true;
    settings.GetAnalytics().m_TestEventUrl = "http://127.0.0.1:2/events";
    settings.GetAnalytics().m_TestConfigUrl = "http://127.0.0.1:2/config";
    settings.GetAds().SetEnabled(true);
    settings.GetAds().m_InitializeOnStartup = false;
    settings.GetAds().m_TestMode = true;
    settings.GetAds().m_GameId = "game-7";
    settings.GetPerformanceReporting().m_Enabled = true;
}

// An older stored form: the manager's own fields without the test init mode, and only
// the crash reporting block.
struct OlderConnectSettings
{
    bool enabled = true;
    bool testMode = true;
    EngineString testEventUrl{"http://old/events"};
    EngineString testConfigUrl{"http://old/config"};
    CrashReportingSettings crash;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Transfer(testMode, "m_TestMode");
        transfer.Align();
        transfer.Transfer(testEventUrl, "m_TestEventUrl");
        transfer.Transfer(testConfigUrl, "m_TestConfigUrl");
        transfer.Align();
        crash.m_EventUrl = "https://old-crash/";
        transfer.Transfer(crash, "CrashReportingSettings");
    }
};
} // namespace

TEST(ConnectSettings, AFreshManagerHoldsTheDefaultsAndOwnsItsFiveBlocksInOrder)
{
    ScopedSettings settings;
    EXPECT_FALSE(settings->GetEnabled());
    EXPECT_FALSE(settings->GetTestMode());
    EXPECT_EQ(0, settings->GetTestInitMode());
    EXPECT_TRUE(settings->GetTestEventUrl().empty());
    EXPECT_TRUE(settings->GetTestConfigUrl().empty());
    EXPECT_FALSE(settings->GetCrashReporting().m_Enabled);
    EXPECT_TRUE(settings->GetCrashReporting().m_EventUrl.empty());
    EXPECT_TRUE(settings->GetCrashReporting().m_NativeEventUrl.empty());
    EXPECT_FALSE(settings->GetPurchasing().m_Enabled || settings->GetPurchasing().m_TestMode);
    EXPECT_FALSE(settings->GetAnalytics().m_Enabled || settings->GetAnalytics().m_TestMode);
    EXPECT_TRUE(settings->GetAnalytics().m_InitializeOnStartup);
    EXPECT_TRUE(settings->GetAnalytics().m_TestEventUrl.empty() && settings->GetAnalytics().m_TestConfigUrl.empty());
    EXPECT_FALSE(settings->GetAds().m_Enabled || settings->GetAds().m_TestMode);
    EXPECT_TRUE(settings->GetAds().m_InitializeOnStartup);
    EXPECT_TRUE(settings->GetAds().m_GameId.empty());
    EXPECT_FALSE(settings->GetPerformanceReporting().m_Enabled);

    const ConnectSettingsBlock* const expected[] = {&settings->GetCrashReporting(), &settings->GetPurchasing(), &settings->GetAnalytics(),
        &settings->GetAds(), &settings->GetPerformanceReporting()};
    ASSERT_EQ(5u, settings->GetBlocks().size());
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expected[i], settings->GetBlocks()[i]) << i;
        EXPECT_EQ(settings.settings, settings->GetBlocks()[i]->GetOwner()) << i;
    }
}

TEST(ConnectSettings, ResetClearsTheSwitchesButKeepsTheProjectsUrls)
{
    ScopedSettings settings;
    FillSettings(*settings.settings, "http://127.0.0.1:1/events");
    settings->Reset();
    EXPECT_FALSE(settings->GetEnabled());
    EXPECT_FALSE(settings->GetTestMode());
    EXPECT_EQ(0, settings->GetTestInitMode());
    EXPECT_STREQ("http://127.0.0.1:1/events", settings->GetTestEventUrl().c_str());
    EXPECT_STREQ("http://127.0.0.1:1/config", settings->GetTestConfigUrl().c_str());
    EXPECT_FALSE(settings->GetCrashReporting().m_Enabled);
    EXPECT_STREQ("https://crash.example/", settings->GetCrashReporting().m_EventUrl.c_str());
    EXPECT_STREQ("https://native.example/", settings->GetCrashReporting().m_NativeEventUrl.c_str());
    EXPECT_FALSE(settings->GetPurchasing().m_Enabled || settings->GetPurchasing().m_TestMode);
    EXPECT_FALSE(settings->GetAnalytics().m_Enabled || settings->GetAnalytics().m_TestMode);
    EXPECT_TRUE(settings->GetAnalytics().m_InitializeOnStartup);
    EXPECT_STREQ("http://127.0.0.1:2/events", settings->GetAnalytics().m_TestEventUrl.c_str());
    EXPECT_STREQ("http://127.0.0.1:2/config", settings->GetAnalytics().m_TestConfigUrl.c_str());
    EXPECT_FALSE(settings->GetAds().m_Enabled || settings->GetAds().m_TestMode);
    EXPECT_TRUE(settings->GetAds().m_InitializeOnStartup);
    EXPECT_TRUE(settings->GetAds().m_GameId.empty());
    EXPECT_FALSE(settings->GetPerformanceReporting().m_Enabled);
}

TEST(ConnectSettings, EveryFieldSurvivesTheStreamedAndTheConvertingRead)
{
    // 15 characters fit the string's inline buffer, 16 leave it.
    for (const char* url : {"http://a/events", "http://ab/events", "http://127.0.0.1:65535/a/much/longer/events/path"})
    {
        ScopedSettings original;
        FillSettings(*original.settings, url);
        const std::vector<uint8_t> stream = WriteSettings(*original.settings);

        ScopedSettings streamed;
        ReadSettings(*streamed.settings, stream);
        EXPECT_STREQ(url, streamed->GetTestEventUrl().c_str());
        EXPECT_EQ(stream, WriteSettings(*streamed.settings)) << url;

        TypeTree tree;
        {
            TypeTreeGenerateTransfer transfer(tree, 0, original.settings, int32_t(sizeof(QuarnConnectSettings)));
            original->VirtualTransfer(transfer);
        }
        ScopedSettings converted;
        ReadThroughTree(*converted.settings, "QuarnConnectSettings", tree, stream);
        EXPECT_STREQ(url, converted->GetTestEventUrl().c_str());
        EXPECT_EQ(stream, WriteSettings(*converted.settings)) << url;
    }
}

TEST(ConnectSettings, TheConvertingReadKeepsWhatTheStoredFormLacks)
{
    OlderConnectSettings older;
    const TypeTree tree = GenerateTree(older, "QuarnConnectSettings");
    const std::vector<uint8_t> stream = WriteDirect(older);

    ScopedSettings settings;
    FillSettings(*settings.settings, "http://127.0.0.1:1/events");
    ReadThroughTree(*settings.settings, "QuarnConnectSettings", tree, stream);
    EXPECT_STREQ("http://old/events", settings->GetTestEventUrl().c_str());
    EXPECT_STREQ("https://old-crash/", settings->GetCrashReporting().m_EventUrl.c_str());
    EXPECT_EQ(2, settings->GetTestInitMode());
    EXPECT_STREQ("game-7", settings->GetAds().m_GameId.c_str());
    EXPECT_TRUE(settings->GetPerformanceReporting().m_Enabled);
}

namespace
{
// The analytics and ads blocks' stored forms, field by field as written before their
// shared switches: the same bytes and the same tree.
std::vector<uint8_t> TreeBlob(const TypeTree& tree)
{
    dynamic_array<uint8_t> blob;
    tree.WriteToBlob(blob, false);
    return ToVector(blob);
}

// The switches both blocks store first, as the stored form lays them out.
template<class TransferFunction>
void TransferSwitchesAsStored(TransferFunction& transfer, bool& enabled, bool& initializeOnStartup, bool& testMode)
{
    transfer.Transfer(enabled, "m_Enabled");
    transfer.Transfer(initializeOnStartup, "m_InitializeOnStartup");
    transfer.Transfer(testMode, "m_TestMode");
    transfer.Align();
}

struct StoredAnalyticsForm
{
    bool enabled = true;
    bool initializeOnStartup = false;
    bool testMode = true;
    EngineString testEventUrl{"http://127.0.0.1:2/events"};
    EngineString testConfigUrl{"http://127.0.0.1:2/config"};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferSwitchesAsStored(transfer, enabled, initializeOnStartup, testMode);
        transfer.Transfer(testEventUrl, "m_TestEventUrl");
        transfer.Transfer(testConfigUrl, "m_TestConfigUrl");
        transfer.Align();
    }
};

struct StoredAdsForm
{
    bool enabled = true;
    bool initializeOnStartup = false;
    bool testMode = true;
    EngineString gameId{"game-7"};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferSwitchesAsStored(transfer, enabled, initializeOnStartup, testMode);
        transfer.Transfer(gameId, "m_GameId");
    }
};

} // namespace

TEST(ConnectSettings, TheAnalyticsAndAdsBlocksKeepTheirStoredForm)
{
    ScopedSettings settings;
    FillSettings(*settings.settings, "http://127.0.0.1:1/events");
    StoredAnalyticsForm analytics;
    StoredAdsForm ads;
    EXPECT_EQ(WriteDirect(analytics), WriteDirect(settings->GetAnalytics()));
    EXPECT_EQ(WriteDirect(ads), WriteDirect(settings->GetAds()));
    EXPECT_EQ(TreeBlob(GenerateTree(analytics, "QuarnAnalyticsSettings")), TreeBlob(GenerateTree(settings->GetAnalytics(), "QuarnAnalyticsSettings")));
    EXPECT_EQ(TreeBlob(GenerateTree(ads, "QuarnAdsSettings")), TreeBlob(GenerateTree(settings->GetAds(), "QuarnAdsSettings")));

    // Reset leaves the switches at off, started at start-up, not testing.
    settings->GetAnalytics().Reset();
    settings->GetAds().Reset();
    EXPECT_FALSE(settings->GetAnalytics().m_Enabled);
    EXPECT_TRUE(settings->GetAnalytics().m_InitializeOnStartup);
    EXPECT_FALSE(settings->GetAnalytics().m_TestMode);
    EXPECT_FALSE(settings->GetAds().m_Enabled);
    EXPECT_TRUE(settings->GetAds().m_InitializeOnStartup);
    EXPECT_FALSE(settings->GetAds().m_TestMode);
}

TEST(ConnectSettings, TheAccessorsReadSlot21AndTheOrNullFormAnswersNullWhenItIsEmpty)
{
    Object* const previous = GetManagerContext().GetManagerOrNull(kManagerQuarnConnectSettings);
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    EXPECT_EQ(nullptr, GetConnectSettingsOrNull());
    {
        ScopedSettings settings;
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings.settings);
        EXPECT_EQ(settings.settings, GetConnectSettingsOrNull());
        EXPECT_EQ(&settings->GetAnalytics(), GetAnalyticsSettings());
        EXPECT_EQ(&settings->GetPerformanceReporting(), GetPerformanceReportingSettings());
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    }
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, previous);
}
