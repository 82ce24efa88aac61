// Performance reporting: the frames-per-second buckets, the variance's divisor, the
// empty interval, the events' members, the configuration section and the manager's run.
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/services/performance/PerformanceEvents.h"
#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Modules/services/tests/ServicesTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string StatsText(const FrameTimeStats& stats, int32_t target = 60)
{
    JSONWriteTransfer writer(0);
    stats.WriteTo(writer, target);
    EngineString text;
    writer.OutputToString(text);
    return text.c_str();
}

std::string EventText(ServiceEvent& event)
{
    EngineString text;
    SerializeServiceEvent(event, text, 1, "perf");
    return text.c_str();
}

double g_ScriptedSeconds = 0.0;
double ReadScriptedSeconds() { return g_ScriptedSeconds; }

// The start-up clock on scripted readings while it lives, from 0 at construction.
struct ScriptedStartupClock
{
    ScriptedStartupClock()
    {
        g_ScriptedSeconds = 0.0;
        SetStartupClockReading(ReadScriptedSeconds);
        GetTimeSinceStartup();
    }
    ~ScriptedStartupClock() { SetStartupClockReading(nullptr); }
    void At(double seconds) { g_ScriptedSeconds = seconds; }
};
} // namespace

TEST(FrameTimeStats, APeriodsFrameCountLandsInTheFirstBucketThatHoldsIt)
{
    struct Case
    {
        int frames;
        const char* bucket;
    };
    const Case cases[] = {{60, "{\"60\":1}"}, {61, "{\"70\":1}"}, {170, "{\"170\":1}"}, {171, "{\"2147483647\":1}"}, {3, "{\"5\":1}"}};
    for (const Case& test : cases)
    {
        FrameTimeStats stats;
        // The period's frames, the last one reaching the second exactly (power-of-two
        // steps keep the sum exact).
        const float dt = 1.0f / 1024.0f;
        for (int i = 0; i < test.frames - 1; ++i)
            stats.AddFrame(dt, 0, 0.0f, 0.0f);
        stats.AddFrame(1.0f - dt * float(test.frames - 1), 0, 0.0f, 0.0f);
        const std::string text = StatsText(stats);
        EXPECT_NE(std::string::npos, text.find(std::string("\"frame_count_by_second\":") + test.bucket)) << test.frames << ": " << text;
    }
    // Bounds as text in byte order: "100" before "20".
    FrameTimeStats two;
    for (int frames : {100, 20})
    {
        for (int i = 0; i < frames - 1; ++i)
            two.AddFrame(1.0f / 1024.0f, 0, 0.0f, 0.0f);
        two.AddFrame(1.0f - float(frames - 1) / 1024.0f, 0, 0.0f, 0.0f);
    }
    EXPECT_NE(std::string::npos, StatsText(two).find("\"frame_count_by_second\":{\"100\":1,\"20\":1}")) << StatsText(two);
}

TEST(FrameTimeStats, TheVarianceAndTheEmptyInterval)
{
    FrameTimeStats empty;
    const std::string none = StatsText(empty, -1);
    EXPECT_NE(std::string::npos, none.find("\"target_frame_rate\":0,")) << none;
    EXPECT_NE(std::string::npos, none.find("\"min_dtms\":0,\"max_dtms\":0,")) << none;
    EXPECT_NE(std::string::npos, none.find("\"frame_count_by_second\":{}")) << none;

    // Two frames of 10 and 30 ms: mean 20, m2 = 200 ms^2 / 1000: 1000 * m2 without a
    // divisor for n = 2; n = 3 divides by 2.
    FrameTimeStats stats;
    stats.AddFrame(0.010f, 60, 10.0f, 4.0f);
    stats.AddFrame(0.030f, 60, 10.0f, 4.0f);
    std::string text = StatsText(stats);
    EXPECT_NE(std::string::npos, text.find("\"total_frames\":2,\"total_long_frames\":1,\"frames_since_reset\":2,\"long_frames_since_reset\":1"))
        << text;
    EXPECT_NE(std::string::npos, text.find("\"mean_dtms\":20,\"min_dtms\":10,\"max_dtms\":30,\"variance_dtms\":0,")) << text;
    stats.AddFrame(0.020f, 60, 10.0f, 4.0f);
    text = StatsText(stats);
    EXPECT_NE(std::string::npos, text.find("\"variance_dtms\":0,")) << text;

    // Larger spreads show the divisor: 0.1 s and 0.3 s give m2 0.02, so 20 at n = 2.
    FrameTimeStats wide;
    wide.AddFrame(0.1f, 0, 0.0f, 0.0f);
    wide.AddFrame(0.3f, 0, 0.0f, 0.0f);
    EXPECT_NE(std::string::npos, StatsText(wide).find("\"variance_dtms\":20,")) << StatsText(wide);
    wide.AddFrame(0.2f, 0, 0.0f, 0.0f);
    EXPECT_NE(std::string::npos, StatsText(wide).find("\"variance_dtms\":10,")) << StatsText(wide);
    // A reset keeps the totals only.
    wide.Reset();
    EXPECT_NE(std::string::npos, StatsText(wide).find("\"total_frames\":3,\"total_long_frames\":0,\"frames_since_reset\":0,")) << StatsText(wide);
}

TEST(PerformanceEvents, SceneLoadAndStartUpMembers)
{
    SceneLoadingTimeEvent load;
    load.sceneName = "Level";
    load.sceneIndex = 2;
    load.SetTimes(2.5f, 1.0f, 0.0f, 4.0f);
    const std::string loadText = EventText(load);
    EXPECT_NE(std::string::npos, loadText.find("\"type\":\"perf.sceneLoadingTime.v1\"")) << loadText;
    EXPECT_NE(std::string::npos,
        loadText.find("\"scene_name\":\"Level\",\"scene_index\":2,\"background_time\":2500000,\"integrate_time\":1000000,\"ts_integrate_time\":0,\"total_time\":4000000"))
        << loadText;

    StartupTimeEvent startup;
    startup.gfxDone = 1200;
    startup.sceneDone = 90000;
    const std::string startupText = EventText(startup);
    EXPECT_NE(std::string::npos, startupText.find("\"gfx_done\":1200,\"scene_done\":90000")) << startupText;
    EXPECT_EQ(std::string::npos, startupText.find("domain_done")) << startupText;
}

TEST(PerformanceConfigHolder, TheSectionsEnabledFollowsTheConfigurationRules)
{
    struct Case
    {
        const char* document;
        bool enabled;
    };
    const Case cases[] = {
        {"{\"performance\":{\"enabled\":\"FALSE\"}}", false},
        {"{\"performance\":{\"enabled\":0}}", false},
        {"{\"performance\":{\"enabled\":\"yes\"}}", false},
        {"{\"performance\":{\"enabled\":true}}", true},
        {"{\"performance\":{\"enabled\":\"True\"}}", true},
        {"{\"performance\":{}}", true},
        {"{\"performance\":3}", true},
    };
    for (const Case& test : cases)
    {
        ConfigSectionRegistry* registry = ConfigSectionRegistry::Create();
        PerformanceConfigHolder holder;
        holder.Register(*registry);
        registry->Dispatch(EngineString(test.document));
        EXPECT_EQ(test.enabled, holder.enabled) << test.document;
        holder.Unregister(*registry);
        EXPECT_FALSE(holder.registered);
        registry->Release();
    }
}

TEST(PerformanceReportingManager, ItRunsWithTheSessionWhileAllowedAndSendsStartUpBeforeTheFirstContext)
{
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
    {
        RegisterPerformanceReportingManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    auto produce = [](const TypeRecord* type) { return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default); };
    QuarnConnectSettings* settings = static_cast<QuarnConnectSettings*>(produce(&QuarnConnectSettings::s_TypeRecord));
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
    CreateConnectClient();
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(produce(&PerformanceReportingManager::s_TypeRecord));
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, manager);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    ConnectClient& client = *GetConnectClient();

    // Neither block on: not allowed, the session start does not start it.
    callbacks.servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(manager->GetEnabled());
    // The analytics block alone is enough.
    settings->GetAnalytics().m_Enabled = true;
    callbacks.servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    EXPECT_TRUE(manager->IsRunning());
    EXPECT_TRUE(client.HasActiveServices());

    callbacks.domainReloaded.Invoke();
    // The manager is loaded with the graphics half of the global managers, after the
    // engine's graphics start-up has run: the graphics milestone is that half's loading.
    callbacks.graphicsManagersLoaded.Invoke();
    LoadAwakeQueue queue(kMemTempAlloc);
    callbacks.sceneObjectsAwoken.Invoke(99, queue, 2);
    ASSERT_EQ(2u, client.GetPendingEventCount());
    const std::string startup = client.GetPendingEventText(0).c_str();
    EXPECT_NE(std::string::npos, startup.find("perf.startupTime.v1")) << startup;
    // The domain's milestone came; the assemblies' never did, so it is left out.
    EXPECT_NE(std::string::npos, startup.find("\"domain_done\":")) << startup;
    EXPECT_NE(std::string::npos, startup.find("\"gfx_done\":")) << startup;
    EXPECT_EQ(std::string::npos, startup.find("assemblies_done")) << startup;
    const std::string context = client.GetPendingEventText(1).c_str();
    EXPECT_NE(std::string::npos, context.find("\"type\":\"perf.renderingInfo.v3\"")) << context;
    EXPECT_NE(std::string::npos, context.find("\"ctx_name\":\"scene_loaded_after_awake\",\"ctx_scene\":\"null\",\"ctx_mode\":\"scene_load_first_scene\""))
        << context;
    // Switched off by script: silent without stopping; the startup event is sent once.
    manager->SetEnabled(false);
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_TRUE(manager->IsStarted());
    callbacks.sceneObjectsAwoken.Invoke(99, queue, 0);
    EXPECT_EQ(2u, client.GetPendingEventCount());
    manager->SetEnabled(true);
    callbacks.sceneObjectsAwoken.Invoke(99, queue, 0);
    EXPECT_EQ(3u, client.GetPendingEventCount());
    // A scene outside the build list has no load time.
    manager->OnSceneLoadTiming(-1, 2.5f, 1.0f, 0.0f, 4.0f, EngineString("Extra"));
    manager->OnSceneLoadTiming(0, 2.5f, 1.0f, 0.0f, 4.0f, EngineString("Menu"));
    ASSERT_EQ(4u, client.GetPendingEventCount());
    EXPECT_NE(std::string::npos, std::string(client.GetPendingEventText(3).c_str()).find("\"background_time\":2500000"));

    callbacks.servicesSessionEvent.Invoke(kSessionStopped, 1, 0);
    EXPECT_FALSE(manager->IsStarted());
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, nullptr);
    DestroyObjectImmediate(manager);
    DestroyConnectClient();
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    DestroyObjectImmediate(settings);
}

// What the engine hands the manager: a real scene load's times and mode, and the
// device's draw-call and batch counts of each frame.
TEST(PerformanceReportingManager, SceneLoadsAndFramesComeFromTheEngine)
{
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
    {
        RegisterPerformanceReportingManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    auto produce = [](const TypeRecord* type) { return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default); };
    QuarnConnectSettings* settings = static_cast<QuarnConnectSettings*>(produce(&QuarnConnectSettings::s_TypeRecord));
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
    settings->GetPerformanceReporting().m_Enabled = true;
    CreateConnectClient();
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(produce(&PerformanceReportingManager::s_TypeRecord));
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, manager);
    ConnectClient& client = *GetConnectClient();
    GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    ASSERT_TRUE(manager->IsRunning());

    {
        // Making the loader's scene active is a context of its own.
        ServicesSceneLoader loader;
        const size_t base = client.GetPendingEventCount();
        ASSERT_NE(nullptr, loader.Load("Menu", 0, kSceneLoadAdditive));
        // The start-up, the context and the load's times; a scene outside the build list
        // has a context but no times.
        ASSERT_EQ(base + 3, client.GetPendingEventCount());
        EXPECT_NE(std::string::npos, std::string(client.GetPendingEventText(base).c_str()).find("perf.startupTime.v1"));
        const std::string context = client.GetPendingEventText(base + 1).c_str();
        EXPECT_NE(std::string::npos, context.find("\"ctx_scene\":\"Menu\",\"ctx_mode\":\"scene_load_additive\"")) << context;
        const std::string times = client.GetPendingEventText(base + 2).c_str();
        EXPECT_NE(std::string::npos, times.find("perf.sceneLoadingTime.v1")) << times;
        EXPECT_NE(std::string::npos, times.find("\"scene_name\":\"Menu\",\"scene_index\":0,\"background_time\":")) << times;
        ASSERT_NE(nullptr, loader.Load("Extra", -1, kSceneLoadAdditive));
        ASSERT_EQ(base + 4, client.GetPendingEventCount());
        EXPECT_NE(std::string::npos, std::string(client.GetPendingEventText(base + 3).c_str()).find("\"ctx_scene\":\"Extra\""));

        // One frame of 100 draw calls in 40 batches, smoothed by a tenth. The back end
        // counted them while the frame was timed; the player's statistics stage ended
        // that frame and cleared the record before the reporting stage of the next.
        NullGfxDevice device;
        SetGfxDevice(&device);
        SetRealGfxDevice(&device);
        device.RestartFrameStats();
        ASSERT_TRUE(device.GetFrameStats().timing);
        device.GetFrameStats().m_Draw.groups[0].counts[0] = 100;
        device.GetFrameStats().m_Draw.groups[0].counts[1] = 40;
        device.RestartFrameStats();
        EXPECT_EQ(0u, device.GetFrameStats().m_Draw.groups[0].counts[0]);
        manager->OnFrame();
        SetRealGfxDevice(nullptr);
        SetGfxDevice(nullptr);
        ASSERT_NE(nullptr, loader.Load("Level", 1, kSceneLoadAdditive));
        const std::string drawn = client.GetPendingEventText(base + 4).c_str();
        EXPECT_NE(std::string::npos, drawn.find("\"draw_calls\":10,\"batches\":4,")) << drawn;
        // The statistics were reset by that context: the next one counts no draws.
        ASSERT_NE(nullptr, loader.Load("Level2", 2, kSceneLoadAdditive));
        const std::string after = client.GetPendingEventText(base + 6).c_str();
        EXPECT_NE(std::string::npos, after.find("\"draw_calls\":0,\"batches\":0,")) << after;

        // Stopped, the loads' times are no longer heard.
        GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStopped, 1, 0);
        const size_t stopped = client.GetPendingEventCount();
        ASSERT_NE(nullptr, loader.Load("Other", 3, kSceneLoadAdditive));
        EXPECT_EQ(stopped, client.GetPendingEventCount());
    }

    GetManagerContext().SetManager(kManagerPerformanceReportingManager, nullptr);
    DestroyObjectImmediate(manager);
    DestroyConnectClient();
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    DestroyObjectImmediate(settings);
}

// Frames are measured against the rate the frame pacing aims at, which vertical sync
// sets while the scripts ask for none: 30 (vertical sync 2 on a 60 Hz screen) makes
// frames longer than a thirtieth of a second long, and a change of it is a context.
TEST(PerformanceReportingManager, FramesAreMeasuredAgainstThePacingsTarget)
{
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
    {
        RegisterPerformanceReportingManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    auto produce = [](const TypeRecord* type) { return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default); };
    QuarnConnectSettings* settings = static_cast<QuarnConnectSettings*>(produce(&QuarnConnectSettings::s_TypeRecord));
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
    settings->GetPerformanceReporting().m_Enabled = true;
    CreateConnectClient();
    SetTargetFrameRate(-1);
    static float s_PacingTarget = 30.0f;
    // Time the next look at the target takes (the work of the context event it starts).
    static double s_LookCost = 0.0;
    SetEffectiveTargetFrameRateFunction([] {
        g_ScriptedSeconds += s_LookCost;
        s_LookCost = 0.0;
        return s_PacingTarget;
    });
    ScriptedStartupClock clock;
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(produce(&PerformanceReportingManager::s_TypeRecord));
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, manager);
    ConnectClient& client = *GetConnectClient();
    GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStarted, 1, 0);
    ASSERT_TRUE(manager->IsRunning());
    {
        ServicesSceneLoader loader;
        for (double end : {10.0, 10.01, 10.06})
        {
            clock.At(end);
            manager->OnFrame();
        }
        const size_t base = client.GetPendingEventCount();
        ASSERT_NE(nullptr, loader.Load("Menu", 0, kSceneLoadAdditive));
        ASSERT_LT(base, client.GetPendingEventCount());
        // The start-up's event first, then the context with the frames.
        std::string context;
        for (size_t i = base; i < client.GetPendingEventCount(); ++i)
            context += client.GetPendingEventText(i).c_str();
        EXPECT_NE(std::string::npos, context.find("\"target_frame_rate\":30,")) << context;
        EXPECT_NE(std::string::npos, context.find("\"total_long_frames\":2,")) << context;

        // The pacing's target changes (the quality level's vertical sync): said once.
        s_PacingTarget = 60.0f;
        const size_t before = client.GetPendingEventCount();
        clock.At(10.07);
        s_LookCost = 0.25;
        manager->OnFrame();
        ASSERT_EQ(before + 1, client.GetPendingEventCount());
        const std::string changed = client.GetPendingEventText(before).c_str();
        EXPECT_NE(std::string::npos, changed.find("\"ctx_name\":\"changed_target_frame_rate\",\"ctx_prev_frame_rate\":30")) << changed;
        // The frame that sent it ends after the event: its time, a hundredth of a second
        // plus the event's quarter, is long against the new sixtieth.
        const std::string next = StatsText(manager->GetFrameStats());
        EXPECT_NE(std::string::npos, next.find("\"frames_since_reset\":1,\"long_frames_since_reset\":1,")) << next;
        GetGlobalCallbacks().servicesSessionEvent.Invoke(kSessionStopped, 1, 0);
    }
    SetEffectiveTargetFrameRateFunction(nullptr);
    GetManagerContext().SetManager(kManagerPerformanceReportingManager, nullptr);
    DestroyObjectImmediate(manager);
    DestroyConnectClient();
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    DestroyObjectImmediate(settings);
}

TEST(PerformanceReportingManager, TheLoadModesNames)
{
    const char* const names[] = {"scene_load", "scene_load_additive", "scene_load_first_scene", "scene_open_editor",
        "scene_open_editor_playmode", "scene_open_additive_editor"};
    for (int32_t mode = 0; mode < 6; ++mode)
        EXPECT_STREQ(names[mode], SceneLoadModeName(mode).c_str()) << mode;
    EXPECT_STREQ("", SceneLoadModeName(6).c_str());
    EXPECT_STREQ("", SceneLoadModeName(-1).c_str());
    // Built once: the same text on every use.
    EXPECT_EQ(&SceneLoadModeName(1), &SceneLoadModeName(1));
}
