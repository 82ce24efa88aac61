// Analytics: what a send answers, the custom events' bounds and hourly window on a
// scripted clock, the events' JSON and the "analytics" configuration section.
#include "Modules/services/analytics/AnalyticsEvents.h"
#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
// The scripted clock's reading, in seconds. It sits at namespace scope because the clock hook
// takes a plain function, and it outlives each test, so SetUp puts it back to zero.
double g_Seconds = 0.0;
double ReadSeconds() { return g_Seconds; }

// Version 0 with no prefix gives the bare form: the event's own name as "type" and its fields
// beside it, with no "msg" block around them.
std::string TextOf(ServiceEvent& event)
{
    EngineString text;
    SerializeServiceEvent(event, text, 0, nullptr);
    return text.c_str();
}

// Each test starts with its own client and with both the connect and the analytics switches on, so
// a refused send comes from what the test itself arranged.
class AnalyticsTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        SetStartupClockReading(ReadSeconds);
        g_Seconds = 0.0;
        // The result is dropped on purpose: the clock is read once while it stands at zero, before
        // a test moves g_Seconds.
        GetTimeSinceStartup();
        settings = static_cast<QuarnConnectSettings*>(
            Object::Produce(&QuarnConnectSettings::s_TypeRecord, &QuarnConnectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The service finds the settings through this slot, not through a pointer handed to it; a
        // test that empties the slot takes the settings away from it.
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
        settings->SetEnabled(true);
        settings->GetAnalytics().m_Enabled = true;
    }
    void TearDown() override
    {
        // The slot is emptied before the object goes, so nothing can look up destroyed settings.
        // The client is a member and dies only after TearDown, when the settings and the scripted
        // clock are already gone.
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
        DestroyObjectImmediate(settings);
        SetStartupClockReading(nullptr);
        FileSystemTest::TearDown();
    }
    void Configure(AnalyticsService& service, const char* document)
    {
        client.GetSectionRegistry().Dispatch(EngineString(document));
        (void)service;
    }
    // Copies the queued events' texts in queue order, so a test can index them by position and
    // keep them while further sends grow the queue.
    std::vector<std::string> Pending()
    {
        std::vector<std::string> texts;
        for (size_t i = 0; i < client.GetPendingEventCount(); ++i)
            texts.push_back(client.GetPendingEventText(i).c_str());
        return texts;
    }

    QuarnConnectSettings* settings = nullptr;
    // Services built inside a test hold this client's address. They are locals of the test body,
    // so they are gone before it.
    ConnectClient client;
};
} // namespace

TEST_F(AnalyticsTest, WhatASendAnswersBeforeItsChecks)
{
    struct Case
    {
        bool settingsPresent;
        bool analyticsEnabled;
        const char* document;
        bool scriptEnabled;
        int32_t result;
    };
    // The first two rows miss a precondition in the settings, which answers before any enabled
    // flag counts. The others need both the configuration's flag and the script's: "{}" leaves the
    // flag at its default of true, the string "TRUE" reads as true and "yes" as false.
    const Case cases[] = {
        {false, true, "{}", true, kAnalyticsNotInitialized},
        {true, false, "{}", true, kAnalyticsNotInitialized},
        {true, true, "{\"analytics\":{\"enabled\":false}}", true, kAnalyticsDisabled},
        {true, true, "{}", false, kAnalyticsDisabled},
        {true, true, "{\"analytics\":{\"enabled\":\"TRUE\"}}", true, kAnalyticsOk},
        {true, true, "{\"analytics\":{\"enabled\":\"yes\"}}", true, kAnalyticsDisabled},
    };
    for (const Case& test : cases)
    {
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, test.settingsPresent ? settings : nullptr);
        settings->GetAnalytics().m_Enabled = test.analyticsEnabled;
        // A new service for each row starts from the default configuration, so one row's document
        // cannot leak into the next.
        AnalyticsService service(&client);
        // Start comes before the dispatch because only a started service hears configuration
        // sections; the other way round, the rows that disable by document would answer
        // kAnalyticsOk.
        service.Start();
        client.GetSectionRegistry().Dispatch(EngineString(test.document));
        service.SetEnabled(test.scriptEnabled);
        EXPECT_EQ(test.result, service.SendCustomEventName(EngineString("level_up"))) << test.document;
        // The client's "analytics" switch follows the service's rule.
        EXPECT_EQ(test.result == kAnalyticsOk, client.HasActiveServices()) << test.document;
        service.Stop();
        // The client is shared by all rows, so its switch is put off by hand; left on, it could
        // hide a later row that failed to set it.
        client.SetServiceEnabled("analytics", false);
    }
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
}

TEST_F(AnalyticsTest, NamesAndParametersWithinTheirBounds)
{
    // No configuration is dispatched and Start is not called, so the default limits apply: 100
    // characters of name, 10 parameters and 500 bytes in total. Sending does not need a started
    // service.
    AnalyticsService service(&client);
    struct Case
    {
        size_t nameLength;
        int parameters;
        int32_t result;
    };
    // Each limit is inclusive, so the rows sit on it and one past it: 100 and 101 for the name, 10
    // and 11 for the parameters.
    const Case cases[] = {
        {100, 10, kAnalyticsOk},
        {100, 11, kAnalyticsTooManyItems},
        {101, 0, kAnalyticsSizeLimitReached},
        // The name is checked before the parameters.
        {101, 11, kAnalyticsSizeLimitReached},
    };
    for (const Case& test : cases)
    {
        UserCustomEvent event{EngineString(std::string(test.nameLength, 'n').c_str())};
        // The event takes the eleventh parameter without complaint; the count is judged only when
        // the event is sent.
        for (int i = 0; i < test.parameters; ++i)
            EXPECT_TRUE(event.AddInt32(EngineString(("p" + std::to_string(i)).c_str()), i));
        EXPECT_EQ(test.result, service.SendCustomEvent(event)) << test.nameLength << " " << test.parameters;
    }
    // 500 bytes of names and values pass, 501 do not.
    UserCustomEvent large(EngineString("large"));
    // One byte of key and 499 of value make exactly 500. The event's own name, "large", is not
    // part of the total.
    large.AddString(EngineString("s"), EngineString(std::string(499, 'x').c_str()));
    EXPECT_EQ(500u, large.GetTotalSize());
    EXPECT_EQ(kAnalyticsOk, service.SendCustomEvent(large));
    // A bool counts as one byte and its key as another, so the total goes from 500 to 502.
    large.AddBool(EngineString("b"), true);
    EXPECT_EQ(502u, large.GetTotalSize());
    EXPECT_EQ(kAnalyticsSizeLimitReached, service.SendCustomEvent(large));
}

TEST_F(AnalyticsTest, TheHourlyWindowRefusesTheRestAndReportsOnce)
{
    AnalyticsService service(&client);
    // The window opens with the first event sent, here at 10 s, and not at startup. The times
    // checked below are counted from that moment.
    g_Seconds = 10.0;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(kAnalyticsOk, service.SendCustomEventName(EngineString("e"))) << i;
    EXPECT_EQ(100u, client.GetPendingEventCount());
    g_Seconds = 20.0;
    EXPECT_EQ(kAnalyticsTooManyRequests, service.SendCustomEventName(EngineString("e")));
    EXPECT_EQ(kAnalyticsTooManyRequests, service.SendCustomEventName(EngineString("e")));
    std::vector<std::string> pending = Pending();
    // The first refusal queues one limit event after the 100 accepted ones; the second only raises
    // the dropped count, so the queue stops at 101.
    ASSERT_EQ(101u, pending.size());
    EXPECT_NE(std::string::npos, pending[100].find("\"type\":\"analytics.customLimitReached.v1\"")) << pending[100];
    // The window opened at 10 s and the refusal came at 20 s: 10000 ms have passed, and 3600000 -
    // 10000 = 3590000 ms of the hour are left.
    EXPECT_NE(std::string::npos, pending[100].find("\"limit\":100,\"time_remaining_in_msec\":10000,\"limit_reached_in_msec\":3590000"))
        << pending[100];
    EXPECT_EQ(2u, service.GetDroppedCount());

    // An hour after the window opened: the next event opens another, after the note of
    // what was dropped.
    g_Seconds = 10.0 + 3600.0;
    // Exactly 3600 s after the opening already counts as run out, so this event is accepted at the
    // boundary itself.
    EXPECT_EQ(kAnalyticsOk, service.SendCustomEventName(EngineString("e")));
    pending = Pending();
    // One send adds two entries to the 101: the resumed note at index 101, then the custom event
    // at 102. The order matters to whoever reads the queue, as the note closes the old window.
    ASSERT_EQ(103u, pending.size());
    EXPECT_NE(std::string::npos, pending[101].find("customLimitResumed")) << pending[101];
    EXPECT_NE(std::string::npos, pending[101].find("\"dropped_events\":2")) << pending[101];
    EXPECT_NE(std::string::npos, pending[102].find("analytics.custom.v1")) << pending[102];
    // The count starts again with the event that opened the new window; the resumed note is not
    // counted against the limit.
    EXPECT_EQ(1u, client.GetPersistedRecord().customEventCount);

    // A window that opens after now (the clock was set back) counts as run out.
    ASSERT_EQ(kAnalyticsOk, service.SendCustomEventName(EngineString("e")));
    EXPECT_EQ(2u, client.GetPersistedRecord().customEventCount);
    g_Seconds = 5.0;
    EXPECT_EQ(kAnalyticsOk, service.SendCustomEventName(EngineString("e")));
    // The window opened at 3610 s and the clock now says 5 s. The count falls from 2 to 1, which
    // shows a new window was opened and not the old one continued.
    EXPECT_EQ(1u, client.GetPersistedRecord().customEventCount);
}

TEST_F(AnalyticsTest, CustomEventJson)
{
    UserCustomEvent bare(EngineString("plain"));
    // Without parameters the whole "custom_params" block is left out, not written empty.
    EXPECT_EQ(std::string::npos, TextOf(bare).find("custom_params"));

    UserCustomEvent event(EngineString("shop"));
    EXPECT_TRUE(event.AddString(EngineString("b"), EngineString("two")));
    EXPECT_TRUE(event.AddInt64(EngineString("a"), -1));
    EXPECT_TRUE(event.AddBool(EngineString("c"), true));
    // A second "a" changes nothing.
    EXPECT_FALSE(event.AddDouble(EngineString("a"), 2.5));
    EXPECT_EQ(3u, event.GetItemCount());
    // Key and value bytes in order of adding: "b" 1 + "two" 3, "a" 1 + 8 for the 64-bit integer,
    // "c" 1 + 1 for the bool, 15 in all. The refused second "a" adds nothing.
    EXPECT_EQ(1u + 3 + 1 + 8 + 1 + 1, event.GetTotalSize());
    const std::string text = TextOf(event);
    // Parameters keep the order they were added in, so "b" stands before "a". A 64-bit -1 is
    // written as its unsigned pattern, 18446744073709551615.
    EXPECT_NE(std::string::npos, text.find("\"name\":\"shop\",\"custom_params\":{\"b\":\"two\",\"a\":18446744073709551615,\"c\":true}}"))
        << text;
}

// A custom event's line is written straight as text; it must be the document form's
// text to the byte, for every kind, the printer's special numbers, escapes, names cut
// at a NUL and both type forms.
TEST_F(AnalyticsTest, TheWrittenLineIsTheDocumentsText)
{
    // Builds the expected text through the general JSON writer. Version 0 puts the bare name in
    // "type" and the fields beside it; any other version writes "prefix.name.vN" and nests the
    // fields under "msg". A change to either form must be made in both writers, or the comparison
    // below fails.
    auto documentText = [](ServiceEvent& event, uint32_t version, const char* prefix) {
        JSONWriteTransfer writer(0);
        EngineString type = version == 0 ? event.GetName() : EngineString(FormatString("%s.%s.v%u", prefix, event.GetName().c_str(), version).c_str());
        writer.Transfer(type, "type");
        if (version == 0)
            event.Serialize(writer);
        else
            writer.TransferWith("msg", 0, [&] { event.Serialize(writer); });
        EngineString text;
        writer.OutputToString(text);
        // The size is passed along so that a NUL inside the text would be compared too, not cut
        // the string short.
        return std::string(text.c_str(), text.size());
    };
    UserCustomEvent bare(EngineString("bare"));
    // The name itself needs escaping, with a quote and a newline, and holds a two-byte UTF-8
    // character, so "type" is tested as well as the parameters.
    UserCustomEvent full(EngineString("sh\"op\n\xC3\xA9"));
    full.ts = 1700000000123ull;
    full.t_since_start = 987654;
    // Beside ordinary values these are the negative zero, a subnormal number, NaN and both
    // infinities, where two number printers are most likely to differ.
    const double doubles[] = {0.0, -0.0, 0.1, -2.5e300, 1e-310, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    int index = 0;
    for (double value : doubles)
        EXPECT_TRUE(full.AddDouble(EngineString(("d" + std::to_string(index++)).c_str()), value));
    EXPECT_TRUE(full.AddInt32(EngineString("i"), std::numeric_limits<int32_t>::min()));
    EXPECT_TRUE(full.AddUInt32(EngineString("u"), std::numeric_limits<uint32_t>::max()));
    EXPECT_TRUE(full.AddInt64(EngineString("l"), -1));
    EXPECT_TRUE(full.AddBool(EngineString("f"), false));
    EXPECT_TRUE(full.AddString(EngineString("s\tq"), EngineString("\x01\"\\/\xE2\x82\xAC")));
    // The lengths are given because a plain literal would end at its NUL: 7 bytes for the key and
    // 6 for the value, each counting the NUL.
    EXPECT_TRUE(full.AddString(EngineString("cut\0off", 7), EngineString("va\0lue", 6)));
    // An empty key is accepted like any other, and an empty value with it.
    EXPECT_TRUE(full.AddString(EngineString(""), EngineString("")));
    // The 200-character name and the 15 parameters of the full event are past what a send allows.
    // Serializing applies no such limits, so the two forms must agree here too.
    UserCustomEvent longName(EngineString(std::string(200, 'n').c_str()));
    // Version 0 covers the bare form, 1 the versioned one and 12 a version number of two digits.
    for (UserCustomEvent* event : {&bare, &full, &longName})
        for (uint32_t version : {0u, 1u, 12u})
        {
            EngineString written;
            SerializeServiceEvent(*event, written, version, "analytics");
            EXPECT_EQ(documentText(*event, version, "analytics"), std::string(written.c_str(), written.size())) << version;
        }
}

TEST_F(AnalyticsTest, TheSectionsLimitsAndTheManagersService)
{
    AnalyticsService service(&client);
    service.Start();
    client.GetSectionRegistry().Dispatch(EngineString(
        "{\"analytics\":{\"events\":{\"custom_event\":{\"max_name_size\":\"7abc\",\"max_event_per_hour\":3.9,\"max_num_of_items\":true}}}}"));
    const AnalyticsConfig config = service.GetConfig();
    // Numbers are read leniently: "7abc" gives its leading 7, 3.9 is cut to 3 and true gives 0. A
    // limit the document leaves out, like the total size, stays at its default of 500.
    EXPECT_EQ(7u, config.maxNameSize);
    EXPECT_EQ(3u, config.maxEventPerHour);
    EXPECT_EQ(0u, config.maxNumOfItems);
    EXPECT_EQ(500u, config.maxTotalItemsSize);
    EXPECT_TRUE(config.enabled);
    service.Stop();
    // Stopped, the service hears no more configurations.
    client.GetSectionRegistry().Dispatch(EngineString("{\"analytics\":{\"enabled\":false}}"));
    EXPECT_TRUE(service.GetConfig().enabled);

    // Types are registered for the whole process and another test may have done it already, so it
    // is done only when the lookup finds nothing.
    if (FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
    {
        RegisterQuarnAnalyticsManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    QuarnAnalyticsManager* manager = static_cast<QuarnAnalyticsManager*>(Object::Produce(&QuarnAnalyticsManager::s_TypeRecord,
        &QuarnAnalyticsManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    EXPECT_EQ(nullptr, manager->GetService());
    // The manager hears session events from its creation on, without being registered here. A
    // pause does not make a service; only the start does.
    GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionPaused, 1, 0);
    EXPECT_EQ(nullptr, manager->GetService());
    GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    AnalyticsService* made = manager->GetService();
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->IsStarted());
    GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStarted, 2, 0);
    // A second start keeps the first service, so pointers taken earlier stay good for as long as
    // the manager lives.
    EXPECT_EQ(made, manager->GetOrCreateService());
    // A holder beyond the manager keeps the service.
    made->AddRef();
    DestroyObjectImmediate(manager);
    // The manager's reference and the one added above make 2; the manager gives up its own as it
    // is destroyed, which leaves 1. The Release below drops the last, and the pointer must not be
    // used after it.
    EXPECT_EQ(1, made->GetReferenceCount());
    made->Release();
}

// A service asked for before the session starts is the one the start keeps; the
// manager's going removes its own session entry only, the others keep their order.
TEST_F(AnalyticsTest, TheManagerKeepsAnEarlyServiceAndLeavesOnlyItsOwnEntry)
{
    if (FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
    {
        RegisterQuarnAnalyticsManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    // Static so that the lambdas can use it without a capture, which lets them convert to plain
    // function pointers. It is cleared first because it keeps its contents if the test is
    // repeated.
    static std::vector<std::string> heard;
    heard.clear();
    auto first = [](int32_t state, int64_t, int64_t) { heard.push_back("first " + std::to_string(state)); };
    auto last = [](int32_t state, int64_t, int64_t) { heard.push_back("last " + std::to_string(state)); };
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    // The manager's entry is registered between these two, so its removal has to close a gap in
    // the middle of the list.
    callbacks.servicesSessionEvent.Register(+first);
    QuarnAnalyticsManager* manager = static_cast<QuarnAnalyticsManager*>(Object::Produce(&QuarnAnalyticsManager::s_TypeRecord,
        &QuarnAnalyticsManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    callbacks.servicesSessionEvent.Register(+last);

    AnalyticsService* early = manager->GetOrCreateService();
    ASSERT_NE(nullptr, early);
    callbacks.servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    EXPECT_EQ(early, manager->GetService());
    // The start finds the early service and takes no second reference; an extra one would keep the
    // service alive after the manager is gone.
    EXPECT_EQ(1, early->GetReferenceCount());

    // The manager held the only reference, so the early pointer is not touched from here on.
    DestroyObjectImmediate(manager);
    heard.clear();
    callbacks.servicesSessionEvent.Invoke(kSessionPaused, 1, 0);
    // The state's number for a pause is 2. Both outer listeners hear it, once each and in the
    // order they registered.
    EXPECT_EQ((std::vector<std::string>{"first 2", "last 2"}), heard);
    // The registry is global, so entries left in it would be called by later tests.
    callbacks.servicesSessionEvent.Unregister(+last);
    callbacks.servicesSessionEvent.Unregister(+first);
}

TEST_F(AnalyticsTest, TransactionsAndUserDetails)
{
    AnalyticsService service(&client);
    struct Case
    {
        const char* productId;
        const char* currency;
        const char* receipt;
        const char* signature;
        int32_t result;
        // What the event's text holds after "iap_service" (empty: nothing sent).
        const char* tail;
    };
    // An empty product id or currency is refused and queues nothing. A receipt adds its "data",
    // and "signature" appears only when it is not empty. The closing braces in the tails also
    // prove that nothing follows these fields.
    const Case cases[] = {
        {"gem", "", "", "", kAnalyticsInvalidData, ""},
        {"", "EUR", "", "", kAnalyticsInvalidData, ""},
        {"gem", "EUR", "", "", kAnalyticsOk, "\"iap_service\":false}"},
        {"gem", "EUR", "r1", "", kAnalyticsOk, "\"iap_service\":true,\"receipt\":{\"data\":\"r1\"}}"},
        {"gem", "EUR", "r1", "s1", kAnalyticsOk, "\"iap_service\":true,\"receipt\":{\"data\":\"r1\",\"signature\":\"s1\"}}"},
    };
    for (const Case& test : cases)
    {
        const size_t before = client.GetPendingEventCount();
        // The receipt chooses the overload: the short form sends "iap_service" as false, the long
        // one passes it as true.
        const bool withReceipt = test.receipt[0] != '\0';
        const int32_t result = withReceipt ? service.Transaction(EngineString(test.productId), 0.99, EngineString(test.currency),
                                                 EngineString(test.receipt), EngineString(test.signature), true)
                                           : service.Transaction(EngineString(test.productId), 0.99, EngineString(test.currency));
        EXPECT_EQ(test.result, result) << test.productId << "/" << test.currency;
        if (test.tail[0] == '\0')
        {
            EXPECT_EQ(before, client.GetPendingEventCount());
            continue;
        }
        ASSERT_EQ(before + 1, client.GetPendingEventCount());
        const std::string text = client.GetPendingEventText(before).c_str();
        // The match stops at the transaction id's key, since its value is not known to the test.
        EXPECT_NE(std::string::npos, text.find("\"productid\":\"gem\",\"amount\":0.99,\"currency\":\"EUR\",\"transactionid\":")) << text;
        EXPECT_NE(std::string::npos, text.find(test.tail)) << text;
    }
    // Disabled: 2 before the product id is looked at.
    service.SetEnabled(false);
    EXPECT_EQ(kAnalyticsDisabled, service.Transaction(EngineString(), 1.0, EngineString()));
    service.SetEnabled(true);

    struct Detail
    {
        int32_t (*send)(AnalyticsService&);
        const char* text;
    };
    // A gender of -1 is written as "U" and 1 as "F". A birth year of -1 goes out as its unsigned
    // 32-bit pattern, 4294967295.
    const Detail details[] = {
        {[](AnalyticsService& s) { return s.SetUserGender(-1); }, "\"sex\":\"U\"}"},
        {[](AnalyticsService& s) { return s.SetUserGender(1); }, "\"sex\":\"F\"}"},
        {[](AnalyticsService& s) { return s.SetUserBirthYear(-1); }, "\"birth_year\":4294967295}"},
        {[](AnalyticsService& s) { return s.SetUserId(EngineString("player-7")); }, "\"custom_userid\":\"player-7\"}"},
    };
    for (const Detail& detail : details)
    {
        const size_t before = client.GetPendingEventCount();
        EXPECT_EQ(kAnalyticsOk, detail.send(service));
        ASSERT_EQ(before + 1, client.GetPendingEventCount());
        const std::string text = client.GetPendingEventText(before).c_str();
        EXPECT_NE(std::string::npos, text.find("analytics.userInfo.v1")) << text;
        EXPECT_NE(std::string::npos, text.find(detail.text)) << text;
    }
    // Without a detail nothing but the event's own fields is written.
    EXPECT_EQ(kAnalyticsOk, service.SetUserBirthYear(0));
    const std::string empty = client.GetPendingEventText(client.GetPendingEventCount() - 1).c_str();
    EXPECT_EQ(std::string::npos, empty.find("birth_year")) << empty;
}

TEST_F(AnalyticsTest, ABuildListSceneLoadIsSentPastTheHourlyLimit)
{
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The build settings slot is shared beyond this test, so what it held is kept and put back at
    // the end.
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    // The position in this list is the scene's build index: Menu is 0 and Level is 1, which makes
    // "total_levels" 2.
    build->scenes.push_back(EngineString("Assets/Menu.quarn"));
    build->scenes.push_back(EngineString("Assets/Level.quarn"));

    AnalyticsService service(&client);
    service.Start();
    client.GetSectionRegistry().Dispatch(EngineString("{\"analytics\":{\"events\":{\"custom_event\":{\"max_event_per_hour\":0}}}}"));
    // Even with a limit of 0 the event that opens the window passes; the limit is tested from the
    // second one on.
    EXPECT_EQ(kAnalyticsOk, service.SendCustomEventName(EngineString("first")));
    EXPECT_EQ(kAnalyticsTooManyRequests, service.SendCustomEventName(EngineString("second")));
    // Counted after both sends, so the limit event queued by the refusal is already included and
    // only scene loads can move the number.
    const size_t before = client.GetPendingEventCount();

    // Real loads reach the service once their objects are awake.
    ServicesSceneLoader loader;
    // Index -1 means the scene is not in the build list, and such a load sends nothing. Nor does a
    // null scene in the direct call after it.
    ASSERT_NE(nullptr, loader.Load("Extra", -1, kSceneLoadAdditive));
    service.SendSceneLoad(nullptr);
    EXPECT_EQ(before, client.GetPendingEventCount());
    ASSERT_NE(nullptr, loader.Load("Menu", 0, kSceneLoadAdditive));
    // The window is already used up, yet the scene's event is queued: it does not pass through the
    // custom events' hourly count.
    ASSERT_EQ(before + 1, client.GetPendingEventCount());
    const std::string text = client.GetPendingEventText(before).c_str();
    EXPECT_NE(std::string::npos,
        text.find("\"name\":\"quarn.sceneLoad\",\"custom_params\":{\"level_name\":\"Menu\",\"level_num\":0,\"total_levels\":2}"))
        << text;
    // Stop also ends the listening for scene loads, so Level, though in the build list, adds
    // nothing.
    service.Stop();
    ASSERT_NE(nullptr, loader.Load("Level", 1, kSceneLoadAdditive));
    EXPECT_EQ(before + 1, client.GetPendingEventCount());
    // The slot gets its former value back before the object is destroyed, so it never points at
    // build settings that are gone.
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DestroyObjectImmediate(build);
}
