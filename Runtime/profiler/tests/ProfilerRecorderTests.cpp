/*
 * Feeds hand-made begin and end samples to a recorder and checks the time and sample count that
 * each frame flush publishes. The fixture drives a recorder directly with explicit ticks, where
 * one tick reads as 1000 ns. The last test goes through the marker registry instead, which hands
 * out one recorder per marker and takes it back in steps. Results are read after a flush, because
 * the getters report the last closed frame and not the running one.
 */
#include "Runtime/profiler/ProfilerRecorder.h"

#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/tests/ProfilerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class ProfilerRecorderTest : public ::testing::Test
{
protected:
    ProfilerRecorderTest() : m_Marker(kMemProfiler, EngineString("Recorded"), 1, 1, 0), m_Recorder(&m_Marker) {}

    // Declared before the recorder, which is constructed with this marker's address; members are
    // built in declaration order.
    ProfilerMarker m_Marker;
    ProfilerRecorder m_Recorder;
};

TEST_F(ProfilerRecorderTest, ClosedSampleCountsInTheFrameItEndsIn)
{
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 0);
    m_Recorder.OnSample(100, ProfilerRecorder::kSampleBegin);
    m_Recorder.OnSample(130, ProfilerRecorder::kSampleEnd);
    // 130 - 100 = 30 ticks, read back as 30000 ns. The flush tick 200 adds nothing, since the
    // sample is already closed.
    m_Recorder.FlushFrame(200);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 30000);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 1);
}

TEST_F(ProfilerRecorderTest, OpenSampleIsCutAtTheBoundaryAndGoesOn)
{
    m_Recorder.OnSample(100, ProfilerRecorder::kSampleBegin);
    // The sample is still open, so this frame gets 200 - 100 = 100 ticks. The rest, 250 - 200 = 50
    // ticks, falls to the next frame, and the sample is counted once in both.
    m_Recorder.FlushFrame(200);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 100000);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 1);
    m_Recorder.OnSample(250, ProfilerRecorder::kSampleEnd);
    m_Recorder.FlushFrame(300);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 50000);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 1);
}

TEST_F(ProfilerRecorderTest, UnmatchedEndsAndOtherKindsChangeNothing)
{
    m_Recorder.OnSample(50, ProfilerRecorder::kSampleEnd);
    m_Recorder.OnSample(60, 7);
    m_Recorder.FlushFrame(100);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 0);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 0);
    // Tick 0 is a valid start: 7 - 0 gives 7000 ns, so a start time of zero must not be taken for
    // "no open sample".
    m_Recorder.OnSample(0, ProfilerRecorder::kSampleBegin);
    m_Recorder.OnSample(7, ProfilerRecorder::kSampleEnd);
    m_Recorder.FlushFrame(8);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 7000);
    m_Recorder.OnSample(10, ProfilerRecorder::kSampleBegin);
    // Reset drops the open sample; otherwise the flush at 20 would report 10 ticks and one sample.
    m_Recorder.Reset();
    m_Recorder.FlushFrame(20);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 0);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 0);
}

TEST_F(ProfilerRecorderTest, DisablingClosesTheFrameAtTheCurrentTick)
{
    ManualProfilerClock clock;
    m_Recorder.SetEnabled(true);
    EXPECT_TRUE(m_Recorder.IsEnabled());
    EXPECT_NE(m_Marker.GetFlags() & kProfilerMarkerRecorderEnabled, 0);
    m_Recorder.OnSample(10, ProfilerRecorder::kSampleBegin);
    ManualProfilerClock::Set(40);
    // No tick is passed here. Disabling flushes at the clock's 40, which cuts the open sample to
    // 40 - 10 = 30 ticks.
    m_Recorder.SetEnabled(false);
    EXPECT_FALSE(m_Recorder.IsEnabled());
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 30000);
    EXPECT_EQ(m_Recorder.GetSampleCount(), 1);
    // Already off: no second flush.
    ManualProfilerClock::Set(90);
    m_Recorder.SetEnabled(false);
    EXPECT_EQ(m_Recorder.GetElapsedNanoseconds(), 30000);
}

TEST(ProfilerRecorderRegistryTest, RecordersAreSharedAndFreedAtTheSecondUpdateAfterRelease)
{
    ManualProfilerClock clock;
    ProfilerMarkerRegistry registry(kMemProfiler);
    ProfilerMarker* marker = registry.GetOrCreateSampler(EngineString("Shared"), 1, 0);
    EXPECT_EQ(registry.GetRecorder(nullptr), nullptr);
    ProfilerRecorder* first = registry.GetRecorder(marker);
    // A second request returns the same object but counts as another hold, so it needs its own
    // release further down.
    ProfilerRecorder* second = registry.GetRecorder(marker);
    EXPECT_EQ(first, second);
    EXPECT_EQ(marker->GetRecorder(), first);
    EXPECT_TRUE(first->IsEnabled());

    // UpdateRecorders closes the frame of enabled recorders at the current tick.
    first->OnSample(100, ProfilerRecorder::kSampleBegin);
    ManualProfilerClock::Set(150);
    registry.UpdateRecorders();
    EXPECT_EQ(first->GetElapsedNanoseconds(), 50000);

    registry.ReleaseRecorder(first);
    EXPECT_EQ(marker->GetRecorder(), first);
    EXPECT_EQ(registry.GetActiveRecorderCount(), 1u);
    registry.ReleaseRecorder(second);
    EXPECT_EQ(marker->GetRecorder(), nullptr);
    EXPECT_EQ(marker->GetFlags() & kProfilerMarkerRecorderEnabled, 0);
    EXPECT_EQ(registry.GetActiveRecorderCount(), 0u);
    EXPECT_EQ(registry.GetReleasedRecorderCount(), 1u);
    // A released recorder stays queued through one update and is freed by the next, so the count
    // reads 1 here and 0 after the second call.
    registry.UpdateRecorders();
    EXPECT_EQ(registry.GetReleasedRecorderCount(), 1u);
    registry.UpdateRecorders();
    EXPECT_EQ(registry.GetReleasedRecorderCount(), 0u);

    // The registry frees what is still active or queued.
    registry.GetRecorder(marker);
    ProfilerMarker* other = registry.GetOrCreateSampler(EngineString("Queued"), 1, 0);
    registry.ReleaseRecorder(registry.GetRecorder(other));
}
}
