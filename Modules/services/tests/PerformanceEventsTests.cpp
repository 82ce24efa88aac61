// Performance reporting's events and frame statistics: the frames-per-second buckets,
// the variance's divisor, the empty interval, and the events' members.
#include "Modules/services/performance/PerformanceEvents.h"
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
