// The connect client: its state table, its start from the connect settings, the
// appRunning timer, the device id it reports, and whole runs against a loopback
// collector (configuration download, session-start events, the persisted values).
#include "Modules/services/connect/AppLifecycleEvents.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Modules/web/cloud/SessionEventBlock.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/PlayerPrefsFolder.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "platform/linux/MachineIdentity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A product GUID of 32 hexadecimal digits. The device id test also uses it as the key of the
// expected digest.
const char kGuid[] = "0123456789abcdef0123456789abcdef";

// Puts a settings object into the manager table for as long as it lives. It leaves the slot empty
// afterwards instead of restoring an earlier object, so two of these must not overlap.
struct ScopedConnectSettings
{
    ScopedConnectSettings()
        : settings(static_cast<QuarnConnectSettings*>(Object::Produce(&QuarnConnectSettings::s_TypeRecord, &QuarnConnectSettings::s_TypeRecord, 0,
              kMemBaseObject, CreationMode::Default)))
    {
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
        settings->SetEnabled(true);
    }
    ~ScopedConnectSettings()
    {
        // The slot is emptied before the object is destroyed, so the table never points to a dead
        // object.
        GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
        DestroyObjectImmediate(settings);
    }
    QuarnConnectSettings* operator->() { return settings; }
    QuarnConnectSettings* settings;
};

// A client with no cloud back end to reach: every event it makes waits pending.
class ConnectClientStateTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // With a cloud manager present, events could leave the pending list, and the counts and
        // texts these tests read from it would no longer hold.
        ASSERT_EQ(nullptr, GetCloudWebServicesManagerOrNull());
    }
    // Hands a document to the client's sections without applying it. The client's state changes
    // only in a later ApplyConfigAndRun().
    void Dispatch(const char* document) { client.GetSectionRegistry().Dispatch(EngineString(document)); }
    // Started and waiting for its configuration.
    void Await()
    {
        // Initialize() brings the client to starting, and Resume() moves it on to waiting. A
        // failed ASSERT here ends only this helper and not the test that called it, because it
        // returns from the function it stands in.
        client.Initialize(EngineString("project"), EngineString(kGuid), 0);
        ASSERT_EQ(kConnectStarting, client.GetState());
        ASSERT_TRUE(client.Resume());
        ASSERT_EQ(kConnectAwaitingConfig, client.GetState());
    }
    // GoogleTest builds a new fixture for each test, so every test begins with a client that was
    // never started.
    ConnectClient client;
};

TEST_F(ConnectClientStateTest, TheTransitionTable)
{
    // Nothing but a start leaves state 0.
    for (ConnectClientState target : {kConnectNotStarted, kConnectAwaitingConfig, kConnectRunning, kConnectPaused, kConnectStopped})
        EXPECT_FALSE(client.RequestState(target)) << target;
    EXPECT_FALSE(client.RequestState(ConnectClientState(6)));
    EXPECT_FALSE(client.Pause());
    EXPECT_EQ(kConnectNotStarted, client.GetState());

    // Starting goes through Initialize(), which also stores the application id. The loop above
    // leaves this state out because it is the one that may follow "not started".
    client.Initialize(EngineString("project"), EngineString(kGuid), 0);
    EXPECT_EQ(kConnectStarting, client.GetState());
    EXPECT_EQ("project", std::string(client.GetAppId().c_str()));
    // A pause while starting does nothing, nor does a request for state 4 or state 0.
    EXPECT_FALSE(client.Pause());
    EXPECT_FALSE(client.RequestState(kConnectPaused));
    EXPECT_FALSE(client.RequestState(kConnectNotStarted));
    EXPECT_EQ(kConnectStarting, client.GetState());

    EXPECT_TRUE(client.Resume());
    EXPECT_EQ(kConnectAwaitingConfig, client.GetState());
    // Paused before any configuration: the resume goes back to waiting.
    EXPECT_TRUE(client.Pause());
    EXPECT_EQ(kConnectPaused, client.GetState());
    EXPECT_TRUE(client.Resume());
    EXPECT_EQ(kConnectAwaitingConfig, client.GetState());

    // No document was dispatched, so the client runs on its default configuration.
    client.ApplyConfigAndRun();
    EXPECT_EQ(kConnectRunning, client.GetState());
    EXPECT_TRUE(client.Pause());
    // The same session with a configuration received runs again at once.
    EXPECT_TRUE(client.Resume());
    EXPECT_EQ(kConnectRunning, client.GetState());
    // A stopped client cannot go straight back to running; it has to pass through starting again.
    EXPECT_TRUE(client.RequestState(kConnectStopped));
    EXPECT_FALSE(client.RequestState(kConnectRunning));
    EXPECT_TRUE(client.RequestState(kConnectStarting));
}

TEST_F(ConnectClientStateTest, ADisablingConfigurationPausesAndDropsWhatWasPending)
{
    // SendEvent() refuses events while no service is switched on, so a service is enabled before
    // anything is sent.
    client.SetServiceEnabled("analytics", true);
    Await();
    AppStartEvent start;
    // Both values of the last argument give a waiting event here, hence a count of 2.
    EXPECT_TRUE(client.SendEvent(start, false));
    EXPECT_TRUE(client.SendEvent(start, true));
    EXPECT_EQ(2u, client.GetPendingEventCount());

    // The document carries two changes: "enabled" is taken and pauses the client, while the
    // protocol version -1 is not, so the version stays at 1.
    Dispatch("{\"connect\":{\"enabled\":false,\"protocol_version\":-1}}");
    // Despite its name this call can end in a pause: a configuration that disables the client
    // takes it from waiting to paused and empties the pending list.
    client.ApplyConfigAndRun();
    EXPECT_EQ(kConnectPaused, client.GetState());
    EXPECT_EQ(0u, client.GetPendingEventCount());
    EXPECT_EQ(1, client.GetProtocolVersion());
    // Disabled, the client's own events are not made at all; other services' records
    // still wait.
    EXPECT_FALSE(client.SendEvent(start, false));
    // QueueServiceEvent() takes another service's record without looking at the client's disabled
    // state, so the count goes from 0 to 1.
    EXPECT_TRUE(client.QueueServiceEvent(start, "perf", 1, false));
    EXPECT_EQ(1u, client.GetPendingEventCount());
}

TEST_F(ConnectClientStateTest, TheConfigurationsProtocolVersionNamesLaterRecords)
{
    client.SetServiceEnabled("analytics", true);
    Await();
    Dispatch("{\"connect\":{\"protocol_version\":2}}");
    client.ApplyConfigAndRun();
    EXPECT_EQ(2, client.GetProtocolVersion());
    AppStopEvent stop;
    EXPECT_TRUE(client.SendEvent(stop, false));
    // The newest record is the last one pending, so the test need not know how many were waiting
    // before it.
    const std::string text = client.GetPendingEventText(client.GetPendingEventCount() - 1).c_str();
    // The record's name joins service, event type and version: "analytics", "appStop" and 2 give
    // "analytics.appStop.v2". A find result of 0 means that the text begins with it.
    EXPECT_EQ(0u, text.find("{\"type\":\"analytics.appStop.v2\",\"msg\":{")) << text;
    // Version 0 from another service: the bare name, no "msg".
    EXPECT_TRUE(client.QueueServiceEvent(stop, nullptr, 0, false));
    const std::string bare = client.GetPendingEventText(client.GetPendingEventCount() - 1).c_str();
    EXPECT_EQ(0u, bare.find("{\"type\":\"appStop\",\"ts\":")) << bare;
}

TEST_F(ConnectClientStateTest, ServiceSwitchesCountNamesOnce)
{
    EXPECT_FALSE(client.HasActiveServices());
    // Services are held by name, not as a number of calls. Enabling "analytics" twice needs only
    // one disable, after which "performance" alone keeps the client active. Disabling
    // "performance" twice does no more than disabling it once.
    client.SetServiceEnabled("analytics", true);
    client.SetServiceEnabled("analytics", true);
    client.SetServiceEnabled("performance", true);
    client.SetServiceEnabled("analytics", false);
    EXPECT_TRUE(client.HasActiveServices());
    client.SetServiceEnabled("performance", false);
    client.SetServiceEnabled("performance", false);
    EXPECT_FALSE(client.HasActiveServices());
    AppStartEvent start;
    // With no active service the event is refused outright, even with true as the last argument,
    // and nothing is left waiting.
    EXPECT_FALSE(client.SendEvent(start, true));
    EXPECT_EQ(0u, client.GetPendingEventCount());
}

// The script's device-statistics switch counts only while the project's master switch
// and the configuration allow it.
TEST_F(ConnectClientStateTest, TheDeviceStatsSwitchFollowsTheProjectAndTheConfiguration)
{
    ScopedConnectSettings settings;
    // The project's switch is off, so the script's request below is recorded but has no effect
    // yet.
    settings->SetEnabled(false);
    client.SetDeviceStatsEnabled(false);
    client.SetDeviceStatsEnabled(true);
    EXPECT_FALSE(client.IsDeviceStatsEnabled());
    EXPECT_FALSE(client.HasActiveServices());

    settings->SetEnabled(true);
    // No new request from the script is made here. The refresh combines the earlier one with the
    // project's switch, which is now on, and the statistics become active.
    client.RefreshDeviceStatsSwitch();
    EXPECT_TRUE(client.IsDeviceStatsEnabled());
    EXPECT_TRUE(client.HasActiveServices());
    client.SetDeviceStatsEnabled(false);
    EXPECT_FALSE(client.HasActiveServices());

    client.SetDeviceStatsEnabled(true);
    Await();
    // The configuration is dispatched but not applied; the refresh alone is enough for the
    // disabled flag to turn the statistics off.
    Dispatch("{\"connect\":{\"enabled\":false}}");
    client.RefreshDeviceStatsSwitch();
    EXPECT_FALSE(client.IsDeviceStatsEnabled());
    EXPECT_FALSE(client.HasActiveServices());
}

// The client's appRunning carries the session's running time in whole seconds and
// writes none of the three counters this player never advances.
TEST_F(ConnectClientStateTest, AppRunningReportsTheSessionsWholeSeconds)
{
    // Static, so that the lambda below can read it without a capture and still convert to a plain
    // function pointer.
    static double s_Seconds = 0.0;
    // The folder and the stored values belong to the whole process. They are reset at both ends so
    // that nothing passes from one test to another.
    ResetPlayerPrefsFolder();
    PlayerPrefs::ResetStore();
    SetStartupClockReading([] { return s_Seconds; });
    s_Seconds = 0.0;
    GetTimeSinceStartup();
    CreatePlayerSession();
    client.SetServiceEnabled("analytics", true);
    const struct
    {
        double runningSeconds;
        const char* duration;
    } cases[] = {{0.5, "\"duration\":0,"}, {59.999, "\"duration\":59,"}, {60.0, "\"duration\":60,"}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // Each round sets the clock back to 1.0 for the session's start and then moves it forward
        // by the running time. For 59.999 the reading is 60.999, yet the duration is 59, because
        // only the difference counts and its fraction is dropped.
        s_Seconds = 1.0;
        GetPlayerSession()->SetState(kSessionStarted);
        s_Seconds = 1.0 + cases[i].runningSeconds;
        client.SendAppRunning();
        // Earlier rounds' events stay pending, so the event of round i stands at index i.
        const std::string text = client.GetPendingEventText(i).c_str();
        EXPECT_NE(std::string::npos, text.find(cases[i].duration)) << text;
        EXPECT_EQ(std::string::npos, text.find("focus_duration")) << text;
        EXPECT_NE(std::string::npos, text.find("\"local_time_offset\":")) << text;
    }
    DestroyPlayerSession();
    // The clock reading is set for the whole process, so the replacement must not stay after the
    // test.
    SetStartupClockReading(nullptr);
    PlayerPrefs::ResetStore();
    ResetPlayerPrefsFolder();
}

TEST_F(ConnectClientStateTest, AppRunningFollowsTheConfiguredIntervals)
{
    // Ticks and sent are read in step: sent[i] is the total number of events after ticks[i]. The
    // ticks are points in time in seconds, not steps.
    struct Case
    {
        const char* document;
        std::vector<int32_t> ticks;
        // appRunning events made after each tick, in all.
        std::vector<size_t> sent;
    };
    // In the first case the timer starts at 5, so events fall due at 65, 185, 305 and 425, and
    // ticks 64 and 184 come one second early. In the second it starts at 1, and the defaults give
    // 61, 181, 301, 601, 1201 and 2101; the repeated 900 then gives 3001.
    const Case cases[] = {
        // The first tick only starts the timer; then 60 s, then every 120 s (the last
        // entry repeats).
        {"{\"connect\":{\"app_running_timeout_in_sec\":[60,120]}}", {5, 64, 65, 184, 185, 305, 425}, {0, 0, 1, 1, 2, 3, 4}},
        // An empty list in the document keeps the defaults: 60, 120, 120, 300, 600, 900.
        {"{\"connect\":{\"app_running_timeout_in_sec\":[]}}", {1, 61, 181, 300, 301, 601, 1200, 1201, 2101, 3001},
            {0, 1, 2, 2, 3, 4, 4, 5, 6, 7}},
    };
    for (const Case& test : cases)
    {
        // A new client for each case starts with no timer and no pending events, so the totals
        // count from zero.
        ConnectClient running;
        running.SetServiceEnabled("analytics", true);
        running.Initialize(EngineString("project"), EngineString(kGuid), 0);
        running.Resume();
        running.GetSectionRegistry().Dispatch(EngineString(test.document));
        running.ApplyConfigAndRun();
        ASSERT_EQ(kConnectRunning, running.GetState());
        for (size_t i = 0; i < test.ticks.size(); ++i)
        {
            running.TickAppRunning(test.ticks[i]);
            EXPECT_EQ(test.sent[i], running.GetPendingEventCount()) << test.document << " at " << test.ticks[i];
        }
    }
}

TEST_F(ConnectClientStateTest, TheDeviceIdIsKeyedWithTheProductAndHiddenWhenTrackingIsLimited)
{
    client.Initialize(EngineString("project"), EngineString(kGuid), 0);
    const std::string machine = GetDeviceUniqueIdentifier();
    const std::string id = client.GetDeviceId().c_str();
    // The expected id is the HMAC-SHA256 digest of the machine's identifier with the product GUID
    // as the key. The same game on the same machine gives the same id, another GUID gives a
    // different one, and the machine's identifier does not appear in it.
    EXPECT_EQ(std::string(ComputeHMACSHA256HexDigest(kGuid, strlen(kGuid), machine.c_str(), machine.size()).c_str()), id);
    EXPECT_EQ(std::string::npos, id.find(machine));
    // The same on another run of the same game, another for another game.
    ConnectClient again;
    again.Initialize(EngineString("project"), EngineString(kGuid), 0);
    EXPECT_EQ(id, again.GetDeviceId().c_str());
    ConnectClient other;
    other.Initialize(EngineString("project"), EngineString("fedcba9876543210fedcba9876543210"), 0);
    EXPECT_NE(id, other.GetDeviceId().c_str());

    client.SetLimitUserTracking(true);
    EXPECT_STREQ("unknown", client.GetDeviceId().c_str());
    // With the script's switch off again, the configuration's flag is the only one left, and it
    // hides the id on its own. It counts as soon as it is dispatched, without ApplyConfigAndRun().
    client.SetLimitUserTracking(false);
    Dispatch("{\"connect\":{\"limit_user_tracking\":true}}");
    EXPECT_STREQ("unknown", client.GetDeviceId().c_str());
}

TEST_F(ConnectClientStateTest, DeviceStatusChangesWaitAsOneEventEach)
{
    client.SetServiceEnabled("analytics", true);
    client.SendUserPresence(1);
    client.SendAspectRatio(1.5f);
    client.SendMirrorMode(2);
    dynamic_array<EngineString> controllers(kMemDefault);
    controllers.push_back(EngineString("left"));
    controllers.push_back(EngineString("right"));
    client.SendActiveControllers(controllers);
    // The caller's list must still hold both names after the call.
    EXPECT_EQ(2u, controllers.size());
    // In the order of the four calls above, so members[i] belongs to the pending event at index i.
    // Each change is a record of its own and none are merged.
    const char* const members[] = {"\"vr_user_presence\":1", "\"vr_aspect_ratio\":1.5", "\"vr_device_mirror_mode\":2",
        "\"vr_active_controllers\":[\"left\",\"right\"]"};
    ASSERT_EQ(4u, client.GetPendingEventCount());
    for (size_t i = 0; i < 4; ++i)
    {
        const std::string text = client.GetPendingEventText(i).c_str();
        EXPECT_NE(std::string::npos, text.find("analytics.deviceStatus.v1")) << text;
        EXPECT_NE(std::string::npos, text.find(members[i])) << text;
    }
}

// The provider's answer becomes a deviceInfo event holding only the identifier and the
// tracking flag; an error or an empty identifier sends nothing.
TEST_F(ConnectClientStateTest, AnAdvertisingIdentifierAnswerWaitsAsItsOwnDeviceInfo)
{
    client.SetServiceEnabled("analytics", true);
    // A null members entry marks an answer that must send nothing: one with an error although an
    // identifier is present, and one with an empty identifier and no error.
    const struct
    {
        const char* identifier;
        bool tracking;
        const char* error;
        const char* members;
    } cases[] = {
        {"ad-1", true, "", "\"adsid\":\"ad-1\",\"ads_tracking\":true"},
        {"ad-2", false, "", "\"adsid\":\"ad-2\",\"ads_tracking\":false"},
        {"ad-3", true, "not available", nullptr},
        {"", true, "", nullptr},
    };
    for (const auto& c : cases)
    {
        AdvertisingIdentifierProvider provider;
        provider.advertisingIdentifier = c.identifier;
        // The count taken before the answer is also the index at which a new record will stand.
        const size_t before = client.GetPendingEventCount();
        // The identifier is read from the provider object that made the request, while the
        // tracking flag and the error come as arguments.
        client.OnAdvertisingIdentifier(&provider, c.tracking, EngineString(c.error));
        if (c.members == nullptr)
        {
            EXPECT_EQ(before, client.GetPendingEventCount()) << c.identifier << " " << c.error;
            continue;
        }
        ASSERT_EQ(before + 1, client.GetPendingEventCount()) << c.identifier;
        const std::string text = client.GetPendingEventText(before).c_str();
        EXPECT_NE(std::string::npos, text.find("analytics.deviceInfo.v1")) << text;
        EXPECT_NE(std::string::npos, text.find(c.members)) << text;
        EXPECT_EQ(std::string::npos, text.find("\"model\"")) << text;
    }
}

TEST_F(ConnectClientStateTest, TheSettingsDecideWhetherAndHowItStarts)
{
    struct Case
    {
        // False means that the manager table holds no settings object at all, which keeps the
        // client from starting.
        bool settings;
        bool testMode;
        bool batchMode;
        int32_t initMode;
        ConnectClientState state;
    };
    // Batch mode prevents the start unless test mode is on. The init modes tried here, 2, 3 and
    // -1, all lead to the same waiting state.
    const Case cases[] = {
        {false, false, false, 0, kConnectNotStarted},
        {true, false, true, 0, kConnectNotStarted}, // batch mode without test mode
        {true, false, false, 0, kConnectAwaitingConfig},
        {true, true, true, 2, kConnectAwaitingConfig},
        {true, true, true, 3, kConnectAwaitingConfig},
        {true, true, true, -1, kConnectAwaitingConfig},
    };
    // Batch mode is one flag for the whole process, so its value is kept here and put back after
    // the last case.
    const bool wasBatch = IsBatchMode();
    for (const Case& test : cases)
    {
        // Declared outside the if so that the settings last for the whole round. It also stands
        // before the client, so the client is destroyed first and never outlives its settings.
        std::unique_ptr<ScopedConnectSettings> settings;
        if (test.settings)
        {
            settings = std::make_unique<ScopedConnectSettings>();
            (*settings)->SetTestMode(test.testMode);
            (*settings)->SetTestInitMode(test.initMode);
            (*settings)->SetTestConfigUrl(EngineString("http://127.0.0.1:9/config"));
            (*settings)->SetTestEventUrl(EngineString("http://127.0.0.1:9/events"));
        }
        SetIsBatchMode(test.batchMode);
        ConnectClient started;
        // The start arrives the way a session change does, through the static callback with the
        // client as user data. The 42 passed here must turn up as the header's session id.
        ConnectClient::OnSessionStateChanged(&started, kSessionStarted, 42, 0);
        EXPECT_EQ(test.state, started.GetState()) << test.testMode << test.batchMode << test.initMode;
        if (test.state == kConnectNotStarted)
            continue;
        // No cloud project id: "local." and the product GUID's 32 digits.
        EXPECT_TRUE(std::regex_match(started.GetAppId().c_str(), std::regex("local\\.[0-9a-f]{32}"))) << started.GetAppId().c_str();
        EXPECT_EQ(42u, started.GetHeader().sessionId);
        // The test addresses are set in every case that has settings, but they are used only in
        // test mode; otherwise both stay empty at this point.
        EXPECT_STREQ(test.testMode ? "http://127.0.0.1:9/config" : "", started.GetConfigUrl().c_str());
        EXPECT_STREQ(test.testMode ? "http://127.0.0.1:9/events" : "", started.GetEventUrl().c_str());
    }
    SetIsBatchMode(wasBatch);
}

// Whole runs: the player session drives the client, the cloud back end posts to a
// loopback collector, the persisted values live in a home folder of the test's own.
class ConnectClientRunTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ResetPlayerPrefsFolder();
        PlayerPrefs::ResetStore();
        GetWebRequestManager().Initialize();
        // Type registration lasts for the whole process, so only the first test to get here does
        // it. It must come before the manager is produced, which needs the type's record to be
        // initialised.
        if (FindTypeByClassID(CloudWebServicesManager::kClassID) == nullptr)
        {
            RegisterCloudWebServicesManagerType();
            GetTypeRegistry()->InitializeAllTypes();
            GetManagerContext().InitializeTypes();
        }
        manager = static_cast<CloudWebServicesManager*>(Object::Produce(&CloudWebServicesManager::s_TypeRecord,
            &CloudWebServicesManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Test mode makes the client take the two addresses below, which send its configuration
        // request and its event posts to the loopback server.
        settings->SetTestMode(true);
        settings->SetTestConfigUrl(EngineString(server.Url("/config").c_str()));
        settings->SetTestEventUrl(EngineString(server.Url("/events").c_str()));
    }
    void TearDown() override
    {
        // The run ends first, because the client posts through the cloud manager destroyed next.
        // The main-thread jobs are run after the web requests are shut down, so none are left for
        // the next test.
        EndRun();
        DestroyObjectImmediate(manager);
        GetWebRequestManager().Shutdown();
        RunMainThreadJobs();
        PlayerPrefs::ResetStore();
        ResetPlayerPrefsFolder();
        FileSystemTest::TearDown();
    }
    // Static, so it sees nothing of the fixture and picks its answer by s_NewerConfig alone. The
    // two answers differ in protocol version and in "level", which lets a test tell which one
    // arrived. Other paths get an unchanged Response.
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        if (request.path == "/config")
            response.body = s_NewerConfig.load() ? "{\"connect\":{\"enabled\":true,\"protocol_version\":2},\"prefs\":{\"level\":4}}"
                                                 : "{\"connect\":{\"enabled\":true,\"protocol_version\":1},\"prefs\":{\"level\":3}}";
        return response;
    }
    size_t ConfigRequestCount()
    {
        size_t count = 0;
        for (const LoopbackHttpServer::Request& request : server.GetRequests())
            count += request.path == "/config" ? 1 : 0;
        return count;
    }
    void BeginRun()
    {
        // The session and the client must both exist before the scene callback is invoked, since
        // that callback starts the session and the client follows it. The run is ready once a
        // configuration has been fetched and applied.
        CreatePlayerSession();
        CreateConnectClient();
        LoadAwakeQueue queue(kMemTempAlloc);
        GetGlobalCallbacks().sceneObjectsLoaded.Invoke(1, queue, 2);
        RunUntil([] { return GetConnectClient()->GetState() == kConnectRunning; });
    }
    void EndRun()
    {
        // A test may end its run itself, and TearDown() then calls this again; without a client
        // there is nothing left to do.
        if (GetConnectClient() == nullptr)
            return;
        // Quitting is announced while the client and the session still exist, so both can react.
        // The client goes before the session it follows.
        GetGlobalCallbacks().applicationQuit.Invoke();
        DestroyConnectClient();
        DestroyPlayerSession();
    }
    // Frames until the condition holds (the ctest time-out is the only bound).
    template<typename Condition>
    void RunUntil(Condition condition)
    {
        // The condition is tested first, so no frame runs if it already holds. Each pass does the
        // main thread's share by hand, running queued jobs and updating the cloud services;
        // without it, answers would never reach the client.
        while (!condition())
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            CloudWebServicesUpdate();
            std::this_thread::yield();
        }
    }
    // The bodies of event posts since the given request index, in the order they came.
    std::string EventBodies(size_t from = 0)
    {
        std::string bodies;
        const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
        for (size_t i = from; i < requests.size(); ++i)
        {
            if (requests[i].path == "/events")
                bodies += requests[i].body + "\n";
        }
        return bodies;
    }
    void RunUntilPosted(const char* text, size_t from = 0)
    {
        RunUntil([&] { return EventBodies(from).find(text) != std::string::npos; });
    }

    // The collector's configuration answers carry protocol version 2 and level 4 once set.
    static inline std::atomic<bool> s_NewerConfig{false};
    // The members outlive TearDown() and go in reverse order, the server before the settings. The
    // manager is a plain pointer that SetUp() fills and TearDown() destroys.
    ScopedConnectSettings settings;
    CloudWebServicesManager* manager = nullptr;
    LoopbackHttpServer server{Route};
};

// A script's refresh asks once; the answer reaches the sections (the remote settings)
// but is not applied to the client while it runs.
TEST_F(ConnectClientRunTest, ARefreshAsksOnceAndReachesTheSectionsButNotTheRunningClient)
{
    BeginRun();
    ConnectClient& client = *GetConnectClient();
    // Level 3 comes from the older answer, so a later 4 can only come from the refresh.
    ASSERT_EQ(3, client.GetRemoteSettings().GetInt(EngineString("level"), 0));
    // Taken after the start, so the start's own request does not count towards the refresh.
    const size_t asked = ConfigRequestCount();
    s_NewerConfig = true;
    client.RefreshConfig();
    // Asked again while the first request may still be under way: it must not cause a second one,
    // which the expected total of asked + 1 checks.
    client.RefreshConfig();
    RunUntil([&] { return client.GetRemoteSettings().GetInt(EngineString("level"), 0) == 4; });
    // The flag is static and would otherwise give later tests the newer answer.
    s_NewerConfig = false;
    // The read that dispatched it has finished on the worker (its jobs run in order), and
    // whatever it left for the main thread has run.
    std::atomic<bool> reached{false};
    // The marker is written on the worker thread and read on this one, hence the atomic.
    ASSERT_TRUE(client.GetHandler()->ScheduleJob([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached));
    RunUntil([&] { return reached.load(); });
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    EXPECT_EQ(asked + 1, ConfigRequestCount());
    EXPECT_EQ(0u, client.GetHandler()->GetPendingConfigRequestCount());
    EXPECT_EQ(kConnectRunning, client.GetState());
    // The newer answer carried version 2, but the running client keeps 1: dispatching filled the
    // remote settings without applying the document to the client.
    EXPECT_EQ(1, client.GetProtocolVersion());
}

TEST_F(ConnectClientRunTest, TheFirstRunReportsTheInstallAndTheSecondOnlyItsStart)
{
    BeginRun();
    ConnectClient& client = *GetConnectClient();
    const std::vector<LoopbackHttpServer::Request> first = server.GetRequests();
    // An ASSERT, because the lines below index the first request and must not run on an empty
    // list.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ("POST", first[0].method);
    EXPECT_EQ("/config", first[0].path);
    // No cloud project id is set, so the application id in the header begins with "local.".
    EXPECT_EQ(0u, first[0].body.find("{\"common\":{\"appid\":\"local."));
    EXPECT_EQ("application/json", first[0].Header("Content-Type"));
    // The configuration's other sections reached their stores.
    EXPECT_EQ(3, client.GetRemoteSettings().GetInt(EngineString("level"), 0));

    // A pause flushes the open block.
    GetGlobalCallbacks().pauseChanged.Invoke(true);
    // Waits for the last of the three events; the checks below then show that the other two came
    // before it.
    RunUntilPosted("analytics.deviceInfo.v1");
    const std::string bodies = EventBodies();
    const size_t start = bodies.find("analytics.appStart.v1");
    const size_t install = bodies.find("analytics.appInstall.v1");
    const size_t device = bodies.find("analytics.deviceInfo.v1");
    ASSERT_NE(std::string::npos, start) << bodies;
    // These comparisons also prove that the install event is there: a missing text gives npos, the
    // largest value, and could not be less than the position of deviceInfo.
    EXPECT_LT(start, install) << bodies;
    EXPECT_LT(install, device) << bodies;
    EXPECT_TRUE(client.GetPersistedRecord().appInstalled);
    // Only the client and the session end here. The stored values are not reset, so the next run
    // finds the install already recorded.
    EndRun();

    const size_t seen = server.GetRequests().size();
    // A new client is created here. The reference taken in the first run points to a destroyed
    // one, so the lines below ask GetConnectClient() again.
    BeginRun();
    // Limiting tracking while running: the next batch's header hides the device id.
    GetConnectClient()->SetLimitUserTracking(true);
    EXPECT_STREQ("unknown", GetConnectClient()->GetHeader().deviceId.c_str());
    EXPECT_TRUE(GetConnectClient()->GetPersistedRecord().appInstalled);
    GetGlobalCallbacks().pauseChanged.Invoke(true);
    RunUntilPosted("analytics.appStart.v1", seen);
    // The pause's appRunning goes out in a batch begun after the change.
    RunUntilPosted("analytics.appRunning.v1", seen);
    const std::string second = EventBodies(seen);
    EXPECT_EQ(std::string::npos, second.find("appInstall")) << second;
    EXPECT_EQ(std::string::npos, second.find("deviceInfo")) << second;
    const size_t running = second.find("analytics.appRunning.v1");
    // The posted text may hold several batches. Searching backwards from appRunning finds the
    // header of its own batch, since a batch begun before the change may still carry the real id.
    // The check then looks only between that header and the event.
    const size_t header = second.rfind("{\"common\":", running);
    ASSERT_NE(std::string::npos, header) << second;
    EXPECT_NE(std::string::npos, second.substr(header, running - header).find("\"deviceid\":\"unknown\"")) << second;
}

TEST_F(ConnectClientRunTest, ADebugBuildMarksItsPostsAndItsHeader)
{
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The previous build settings are kept for the end. The debug object must be in its slot
    // before BeginRun(), which creates the client whose header is checked.
    Object* const previous = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    build->isDebugBuild = true;
    BeginRun();
    EXPECT_TRUE(GetConnectClient()->GetHeader().debugDevice);
    RunUntilPosted("analytics.appStart.v1");
    // Only event posts carry the debug mark. The configuration request has no such header, which
    // reads as an empty string.
    for (const LoopbackHttpServer::Request& request : server.GetRequests())
    {
        if (request.path == "/events")
            EXPECT_EQ("true", request.Header("debug_device")) << request.body;
        else
            EXPECT_EQ("", request.Header("debug_device"));
    }
    // The run is ended before the slot changes back and the object is destroyed, so no client is
    // left working with these settings.
    EndRun();
    GetManagerContext().SetManager(kManagerBuildSettings, previous);
    DestroyObjectImmediate(build);
}

TEST_F(ConnectClientRunTest, WithoutInitializeOnStartupItWaitsForTheAnalyticsServicesWord)
{
    // BeginRun() cannot be used here: it waits for the running state, which this setting holds
    // back. Its first steps are therefore written out below.
    settings->GetAnalytics().m_InitializeOnStartup = false;
    CreatePlayerSession();
    CreateConnectClient();
    ConnectClient& client = *GetConnectClient();
    LoadAwakeQueue queue(kMemTempAlloc);
    GetGlobalCallbacks().sceneObjectsLoaded.Invoke(1, queue, 2);
    ASSERT_EQ(kConnectAwaitingConfig, client.GetState());
    // The cached file's read and the main-thread step after it have run: no request.
    auto waitForWorker = [&] {
        // The worker runs its jobs in order, so once the flag is set everything queued before it
        // is done. The loop keeps this local alive until the job has written to it.
        std::atomic<bool> reached{false};
        ASSERT_TRUE(client.GetHandler()->ScheduleJob([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached));
        while (!reached.load())
            std::this_thread::yield();
    };
    waitForWorker();
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    // A request would have been queued on the worker by now.
    waitForWorker();
    // Checked on both sides: the handler has no request waiting, and the server has not received
    // one.
    EXPECT_EQ(0u, client.GetHandler()->GetPendingConfigRequestCount());
    EXPECT_TRUE(server.GetRequests().empty());
    EXPECT_EQ(kConnectAwaitingConfig, client.GetState());

    // The first call ends the wait and lets the configuration be requested; the second finds
    // nothing left to resume and returns false.
    EXPECT_TRUE(client.ResumeInitialization());
    EXPECT_FALSE(client.ResumeInitialization());
    RunUntil([&] { return client.GetState() == kConnectRunning; });
    EXPECT_EQ("/config", server.GetRequests()[0].path);
}

TEST_F(ConnectClientRunTest, AnEventPostedWhileWaitingFollowsTheSessionStartEvents)
{
    // The steps of BeginRun() without its final wait, because the event has to be sent while the
    // client is still waiting for its configuration.
    CreatePlayerSession();
    CreateConnectClient();
    ConnectClient& client = *GetConnectClient();
    LoadAwakeQueue queue(kMemTempAlloc);
    GetGlobalCallbacks().sceneObjectsLoaded.Invoke(1, queue, 2);
    ASSERT_EQ(kConnectAwaitingConfig, client.GetState());
    AppStopEvent early;
    EXPECT_TRUE(client.SendEvent(early, false));
    EXPECT_EQ(1u, client.GetPendingEventCount());
    RunUntil([&] { return client.GetState() == kConnectRunning; });
    // On reaching the running state the client hands its waiting events on, so the pending list
    // must be empty before anything is looked for at the server.
    EXPECT_EQ(0u, client.GetPendingEventCount());
    RunUntilPosted("analytics.appStop.v1");
    const std::string bodies = EventBodies();
    // The early event was sent first but is posted after the install event. A missing install
    // event would give npos and fail the comparison, so its presence is checked as well.
    EXPECT_LT(bodies.find("analytics.appInstall.v1"), bodies.find("analytics.appStop.v1")) << bodies;
}
} // namespace
