#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The scripted clock: every reading returns s_Now and then moves it by s_Step.
double s_Now = 0.0;
double s_Step = 0.0;
int s_Readings = 0;

double ReadScripted()
{
    const double now = s_Now;
    s_Now += s_Step;
    ++s_Readings;
    return now;
}

std::vector<double>& Sleeps()
{
    static std::vector<double> sleeps;
    return sleeps;
}

void RecordSleep(double seconds)
{
    Sleeps().push_back(seconds);
}

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Now = 0.0;
        s_Step = 0.0;
        SetStartupClockReading(ReadScripted);
        GetTimeSinceStartup(); // the origin: readings are s_Now from here on
        TimeManager::SetSleeper(RecordSleep);
        Sleeps().clear();
        time = NewPlayerTestObject<TimeManager>();
        time->Awake(0);
    }
    void TearDown() override
    {
        DeleteObject(time);
        TimeManager::SetSleeper(nullptr);
        SetStartupClockReading(nullptr);
    }

    // Reset at 10 s, then the skipped and the nominal update at 10.5 and 11 s.
    void StartAt(float scale)
    {
        time->SetTimeScale(scale);
        s_Now = 10.0;
        time->ResetTime(true);
        UpdateAt(10.5);
        UpdateAt(11.0);
    }
    void UpdateAt(double now)
    {
        s_Now = now;
        time->Update();
    }
    int RunFixedSteps()
    {
        int steps = 0;
        while (time->StepFixedTime())
            ++steps;
        return steps;
    }
    double FrameTime() const { return time->GetFrameClock().m_Time; }

    TimeManager* time = nullptr;
};

std::vector<uint8_t> WriteState(TimeManager& time)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    time.WriteState(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

size_t ReadState(TimeManager& time, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    time.ReadState(transfer);
    return transfer.GetCachedReader().End();
}
} // namespace

TEST_F(TimeManagerTest, AfterAResetOneUpdateIsSkippedOneIsNominalThenFramesAreMeasured)
{
    for (float scale : {1.0f, 2.0f, 0.5f})
    {
        time->SetTimeScale(scale);
        s_Now = 10.0;
        time->ResetTime(true);
        EXPECT_EQ(0, time->GetFrameCount());
        UpdateAt(10.5);
        EXPECT_EQ(0.0, FrameTime()) << scale;
        EXPECT_EQ(0.0, time->GetActiveClock().m_Time) << scale;
        EXPECT_EQ(1, time->GetFrameCount());
        UpdateAt(11.0);
        EXPECT_EQ(double(0.02f * scale), FrameTime()) << scale;
        EXPECT_EQ(0.02f * scale, time->GetActiveClock().m_DeltaTime) << scale;
        UpdateAt(11.1);
        EXPECT_NEAR(double(0.02f * scale) + 0.1 * scale, FrameTime(), 1e-6) << scale;
        EXPECT_EQ(3, time->GetFrameCount());
        EXPECT_EQ(3, time->GetRenderedFrameCount());
        EXPECT_NEAR(1.1, time->GetActiveClock().m_UnscaledTime, 1e-9) << scale;
        // The first fixed step after a reset runs at fixed time 0.
        ASSERT_TRUE(time->StepFixedTime());
        EXPECT_EQ(0.0, time->GetActiveClock().m_Time);
        EXPECT_TRUE(time->IsInFixedStep());
    }
}

TEST_F(TimeManagerTest, APauseChangeOrALevelLoadRestartsWithANominalStep)
{
    StartAt(1.0f);
    UpdateAt(11.5);
    const double before = FrameTime();
    time->OnPauseStateChanged();
    UpdateAt(100.0); // the time spent paused is never added
    EXPECT_EQ(before + double(0.02f), FrameTime());
    EXPECT_EQ(0.0f, time->GetFrameClock().m_SmoothWeight);

    time->ResetLevelTime();
    const double level = FrameTime();
    UpdateAt(101.0);
    EXPECT_EQ(level, FrameTime());
    UpdateAt(102.0);
    EXPECT_EQ(level + double(0.02f), FrameTime());
    EXPECT_NEAR(0.02, time->GetTimeSinceLevelLoad(), 1e-9);
}

TEST_F(TimeManagerTest, ALongFrameIsCutToTheMaximumTimestepBeforeScaling)
{
    struct Case
    {
        float scale;
        float advance;
    };
    for (const Case& c : {Case{1.0f, 0.33333334f}, Case{2.0f, 0.6666667f}})
    {
        StartAt(c.scale);
        RunFixedSteps();
        const double before = FrameTime();
        UpdateAt(13.0);
        EXPECT_EQ(c.advance, float(FrameTime() - before)) << c.scale;
        // 0.02 s steps: 16 or 17 at scale 1, 33 or 34 at scale 2, by the fixed phase.
        const int steps = RunFixedSteps();
        const int fewest = c.scale == 2.0f ? 33 : 16;
        EXPECT_TRUE(steps == fewest || steps == fewest + 1) << steps;
        // The block ends with the frame clock active and no step due.
        EXPECT_FALSE(time->IsInFixedStep());
        EXPECT_EQ(FrameTime(), time->GetActiveClock().m_Time);
        EXPECT_LE(time->GetFixedClock().m_Time, FrameTime());
        EXPECT_GT(time->GetFixedClock().m_Time + double(time->GetFixedDeltaTime()), FrameTime());
        // The next frame measures from this one: the cut time is not caught up.
        UpdateAt(13.1);
        EXPECT_NEAR(0.1 * c.scale, FrameTime() - before - double(c.advance), 1e-6) << c.scale;
    }
}

TEST_F(TimeManagerTest, ScaleZeroStopsGameAndFixedTimeButNotRealTimeOrTheCounters)
{
    StartAt(0.0f);
    EXPECT_EQ(1, RunFixedSteps()); // the pending first step only
    const double fixedUnscaled = time->GetFixedClock().m_UnscaledTime;
    for (double now : {11.5, 12.0, 14.0})
    {
        UpdateAt(now);
        EXPECT_EQ(0.0, FrameTime());
        EXPECT_EQ(0.0f, time->GetActiveClock().m_DeltaTime);
        EXPECT_EQ(1.0f, time->GetActiveClock().m_InvDeltaTime);
        EXPECT_EQ(now - 10.0, time->GetActiveClock().m_UnscaledTime);
        EXPECT_EQ(0, RunFixedSteps());
        EXPECT_EQ(fixedUnscaled, time->GetFixedClock().m_UnscaledTime);
    }
    EXPECT_EQ(5, time->GetFrameCount());
}

TEST_F(TimeManagerTest, ScaleWithinAMillionthOfOneGivesExactTimes)
{
    for (float scale : {1.0f, 1.0f + 5e-7f})
    {
        StartAt(scale);
        double zero = 11.0 - FrameTime();
        for (double now : {11.013, 11.0297, 11.2, 11.2171})
        {
            UpdateAt(now);
            EXPECT_EQ(now - zero, FrameTime()) << scale;
            zero = now - FrameTime();
        }
    }
    // Beyond the tolerance the delta is scaled in single precision.
    StartAt(1.01f);
    const double before = FrameTime();
    UpdateAt(11.1);
    EXPECT_EQ(before + double(float(11.1 - (11.0 - before) - before) * 1.01f), FrameTime());
}

TEST_F(TimeManagerTest, CaptureFramerateAdvancesByItsStepWhateverTheClockDoes)
{
    s_Now = 10.0;
    time->ResetTime(true);
    time->SetCaptureFramerate(30);
    double expected = 0.0;
    for (double now : {10.0, 15.0, 9.0, 9.0})
    {
        UpdateAt(now);
        expected += double(1.0f / 30.0f);
        EXPECT_EQ(expected, FrameTime()) << now;
    }
    // The skip left pending by the reset is taken once capture is off.
    time->SetCaptureFramerate(0);
    UpdateAt(20.0);
    EXPECT_EQ(expected, FrameTime());
}

TEST_F(TimeManagerTest, AReadingAtOrBeforeTheLastAdvancesTheSmallestStep)
{
    for (float scale : {1.0f, 2.0f})
    {
        for (double now : {11.0, 10.5})
        {
            StartAt(scale);
            const double before = FrameTime();
            UpdateAt(now);
            EXPECT_EQ(before + double(1e-5f * scale), FrameTime()) << scale << " " << now;
        }
    }
}

TEST_F(TimeManagerTest, SettersClampAndTheScaleRejectsOutOfRange)
{
    time->SetFixedDeltaTime(0.0f);
    EXPECT_EQ(1e-4f, time->GetFixedDeltaTime());
    time->SetFixedDeltaTime(20.0f);
    EXPECT_EQ(10.0f, time->GetFixedDeltaTime());
    EXPECT_EQ(10.0f, time->GetMaximumDeltaTime());
    EXPECT_EQ(0.1f, time->GetFixedClock().m_InvDeltaTime);
    time->SetFixedDeltaTime(0.02f);
    time->SetMaximumDeltaTime(0.001f);
    EXPECT_EQ(0.02f, time->GetMaximumDeltaTime());
    time->SetMaximumParticleDeltaTime(0.001f);
    EXPECT_EQ(0.02f, time->GetMaximumParticleDeltaTime());

    time->SetTimeScale(100.0f);
    EXPECT_EQ(100.0f, time->GetTimeScale());
    for (float bad : {100.5f, -1.0f, std::nanf("")})
    {
        PlayerLogCapture log;
        time->SetTimeScale(bad);
        EXPECT_TRUE(log.Contains("Time.timeScale is out of range. Needs to be between 0 and 100.")) << bad;
        EXPECT_EQ(100.0f, time->GetTimeScale());
    }
}

TEST_F(TimeManagerTest, TheStoredSettingsRoundTripAndAreCheckedOnLoad)
{
    EXPECT_EQ(0.02f, time->GetFixedDeltaTime());
    EXPECT_EQ(0.33333334f, time->GetMaximumDeltaTime());
    EXPECT_EQ(1.0f, time->GetTimeScale());
    EXPECT_EQ(0.03f, time->GetMaximumParticleDeltaTime());
    time->SetFixedDeltaTime(0.01f);
    time->SetMaximumDeltaTime(0.25f);
    time->SetTimeScale(0.5f);
    time->SetMaximumParticleDeltaTime(0.05f);
    const std::vector<uint8_t> stream = WriteDirect(*time);
    ASSERT_EQ(16u, stream.size());
    const TypeTree tree = GenerateTree(*time, "TimeManager");
    for (int reader = 0; reader < 2; ++reader)
    {
        TimeManager* read = NewPlayerTestObject<TimeManager>();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "TimeManager", tree, stream);
        EXPECT_EQ(stream.size(), used);
        read->CheckConsistency();
        read->Awake(kAwakeFromLoad);
        EXPECT_EQ(0.01f, read->GetFixedDeltaTime()) << reader;
        EXPECT_EQ(0.25f, read->GetMaximumDeltaTime()) << reader;
        EXPECT_EQ(0.5f, read->GetTimeScale()) << reader;
        EXPECT_EQ(0.05f, read->GetMaximumParticleDeltaTime()) << reader;
        EXPECT_EQ(0.01f, read->GetFixedClock().m_SmoothDeltaTime) << reader;
        EXPECT_EQ(100.0f, read->GetFixedClock().m_InvDeltaTime) << reader;
        DeleteObject(read);
    }

    // Stored values out of range are clamped, and the maxima follow the timestep.
    const float stored[4] = {50.0f, 1.0f, 1.0f, 2.0f};
    std::vector<uint8_t> wide(sizeof(stored));
    memcpy(wide.data(), stored, sizeof(stored));
    TimeManager* read = NewPlayerTestObject<TimeManager>();
    ReadDirect(*read, wide);
    read->CheckConsistency();
    EXPECT_EQ(10.0f, read->GetFixedDeltaTime());
    EXPECT_EQ(10.0f, read->GetMaximumDeltaTime());
    EXPECT_EQ(10.0f, read->GetMaximumParticleDeltaTime());
    DeleteObject(read);
}

TEST_F(TimeManagerTest, TheStateSnapshotIs197BytesAndReproducesEveryField)
{
    s_Now = 3.0;
    time->ResetTime(true);
    const std::vector<uint8_t> fresh = WriteState(*time);
    ASSERT_EQ(TimeManager::kStateSize, fresh.size());
    EXPECT_EQ(1, fresh[0]); // the skip, nominal and first-step flags lead
    EXPECT_EQ(1, fresh[1]);
    EXPECT_EQ(1, fresh[2]);
    double origin = 0.0;
    memcpy(&origin, fresh.data() + 27, sizeof(origin));
    EXPECT_EQ(3.0, origin);
    float scale = 0.0f;
    memcpy(&scale, fresh.data() + 45, sizeof(scale));
    EXPECT_EQ(1.0f, scale);

    StartAt(2.0f);
    UpdateAt(11.3);
    time->StepFixedTime();
    time->SetCaptureFramerate(24);
    const std::vector<uint8_t> state = WriteState(*time);
    ASSERT_NE(fresh, state);
    TimeManager* other = NewPlayerTestObject<TimeManager>();
    EXPECT_EQ(TimeManager::kStateSize, ReadState(*other, state));
    EXPECT_EQ(state, WriteState(*other));
    EXPECT_EQ(time->GetFrameCount(), other->GetFrameCount());
    EXPECT_EQ(2.0f, other->GetTimeScale());
    EXPECT_TRUE(other->IsInFixedStep());
    EXPECT_EQ(time->GetActiveClock().m_Time, other->GetActiveClock().m_Time);
    EXPECT_EQ(time->GetFrameClock().m_SmoothDeltaTime, other->GetFrameClock().m_SmoothDeltaTime);
    DeleteObject(other);
}

namespace
{
// Where the snapshot keeps the fields the cases below change.
constexpr size_t kStateSkipFlag = 0;
constexpr size_t kStateFrameCount = 3;
constexpr size_t kStateRenderedFrameCount = 7;
constexpr size_t kStateFrozenFlag = 43;
constexpr size_t kStateInFixedStepFlag = 44;
constexpr size_t kStateTimeScale = 45;
constexpr size_t kStateMaximumTimestep = 49;
constexpr size_t kStateMaximumParticleTimestep = 53;
constexpr size_t kStateLastFrameStart = 57;
constexpr size_t kStateFrameTime = 65;
constexpr size_t kStateFixedTime = 65 + 44;
constexpr size_t kStateFixedStep = 65 + 44 + 24;

template<class T>
void Put(std::vector<uint8_t>& state, size_t offset, T value)
{
    memcpy(state.data() + offset, &value, sizeof(value));
}

// The fixed steps StepFixedTime takes, up to 'limit' (where a loop that never ends is cut).
int BoundedFixedSteps(TimeManager& time, int limit)
{
    int steps = 0;
    while (steps < limit && time.StepFixedTime())
        ++steps;
    return steps;
}
} // namespace

// A snapshot from another process that no running clock could have written is refused
// whole: the clocks keep every field, and the frame's fixed steps end. Taken, a state
// cut short left a fixed timestep of 0 (the stream's zeros past its end) and a clock
// that never reaches the frame's time, and the fixed-step loop never ended.
TEST_F(TimeManagerTest, AStateNoRunningClockHasIsRefusedWhole)
{
    StartAt(1.0f);
    UpdateAt(11.2);
    RunFixedSteps();
    const std::vector<uint8_t> own = WriteState(*time);
    TimeManager* master = NewPlayerTestObject<TimeManager>();
    master->Awake(0);
    master->SetTimeScale(2.0f);
    const std::vector<uint8_t> sent = WriteState(*master);
    DeleteObject(master);
    const double far = 1099511627776.0; // 2^40 s
    struct Case
    {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, double);
    };
    const Case cases[] = {
        {"cut inside the clocks", [](std::vector<uint8_t>& s, double) { s.resize(kStateFixedTime); }},
        {"a fixed timestep of 0", [](std::vector<uint8_t>& s, double) { Put(s, kStateFixedStep, 0.0f); }},
        {"a fixed timestep above 10 s", [](std::vector<uint8_t>& s, double) { Put(s, kStateFixedStep, 11.0f); }},
        {"a time scale that is not a number", [](std::vector<uint8_t>& s, double) { Put(s, kStateTimeScale, std::nanf("")); }},
        {"a time scale above 100", [](std::vector<uint8_t>& s, double) { Put(s, kStateTimeScale, 1000.0f); }},
        {"a particle maximum below the smallest timestep",
         [](std::vector<uint8_t>& s, double) { Put(s, kStateMaximumParticleTimestep, 1e-30f); }},
        {"a maximum timestep whose next frame leaves 2^23 steps due",
         [](std::vector<uint8_t>& s, double) { Put(s, kStateMaximumTimestep, 0.02f * 8388608.0f); }},
        {"an infinite frame time", [](std::vector<uint8_t>& s, double) { Put(s, kStateFrameTime, HUGE_VAL); }},
        {"clocks beyond 2^32 s, where a step moves neither", [](std::vector<uint8_t>& s, double far) {
             Put(s, kStateFixedTime, far);
             Put(s, kStateFrameTime, far + 1.0);
         }},
        {"2^23 fixed steps due", [](std::vector<uint8_t>& s, double) {
             Put(s, kStateFixedTime, 0.0);
             Put(s, kStateFrameTime, double(0.02f) * 8388608.0);
         }},
        // Bytes no bool holds, and counts the next frame's increment overflows.
        {"a skip flag of 2", [](std::vector<uint8_t>& s, double) { s[kStateSkipFlag] = 2; }},
        {"a frozen flag of 0x80", [](std::vector<uint8_t>& s, double) { s[kStateFrozenFlag] = 0x80; }},
        {"an in-fixed-step flag of 255", [](std::vector<uint8_t>& s, double) { s[kStateInFixedStepFlag] = 255; }},
        {"the largest frame count",
         [](std::vector<uint8_t>& s, double) { Put(s, kStateFrameCount, std::numeric_limits<int32_t>::max()); }},
        {"the largest rendered-frame count",
         [](std::vector<uint8_t>& s, double) { Put(s, kStateRenderedFrameCount, std::numeric_limits<int32_t>::max()); }},
        {"a negative frame count", [](std::vector<uint8_t>& s, double) { Put(s, kStateFrameCount, int32_t(-5)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> state = sent;
        c.damage(state, far);
        ReadState(*time, state);
        EXPECT_EQ(own, WriteState(*time));
        EXPECT_EQ(0, BoundedFixedSteps(*time, 100000));
    }
    // A state a running clock wrote is taken, far behind its frame or not, with counts
    // its next frame still counts.
    std::vector<uint8_t> behind = sent;
    Put(behind, kStateFixedTime, 0.0);
    Put(behind, kStateFrameTime, double(0.02f) * 1000.0);
    Put(behind, kStateFrameCount, std::numeric_limits<int32_t>::max() - 1);
    Put(behind, kStateRenderedFrameCount, std::numeric_limits<int32_t>::max() - 1);
    ReadState(*time, behind);
    EXPECT_EQ(behind, WriteState(*time));
    EXPECT_EQ(std::numeric_limits<int32_t>::max() - 1, time->GetFrameCount());
    // The pending first step at the fixed clock's time, then one a timestep.
    const int steps = BoundedFixedSteps(*time, 100000);
    EXPECT_GE(steps, 1000);
    EXPECT_LE(steps, 1001);
    // A slave runs on after its master stops sending: its own frames hold the counts at
    // their largest instead of wrapping below 0.
    for (int frame = 0; frame < 3; ++frame)
        UpdateAt(11.3 + 0.02 * frame);
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), time->GetFrameCount());
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), time->GetRenderedFrameCount());
}

// A frame start ahead of this process's clock, as a master's snapshot brings, starts
// the cadence again from now: waited for, it was a sleep of the two clocks' difference.
TEST_F(TimeManagerTest, AFrameStartAheadOfTheClockIsNotWaitedFor)
{
    StartAt(1.0f);
    std::vector<uint8_t> state = WriteState(*time);
    Put(state, kStateLastFrameStart, 5000.0);
    ReadState(*time, state);
    s_Now = 20.0;
    time->WaitForTargetFrameRate(1000.0f);
    EXPECT_TRUE(Sleeps().empty());
    // The next frame is measured from the frame that started again.
    s_Now = 20.0002;
    time->WaitForTargetFrameRate(1000.0f);
    ASSERT_EQ(1u, Sleeps().size());
    EXPECT_NEAR(0.0007, Sleeps()[0], 1e-9);
}

TEST_F(TimeManagerTest, AFrozenManagerOnlyCountsFrames)
{
    StartAt(1.0f);
    std::vector<uint8_t> state = WriteState(*time);
    state[19 + 24] = 1; // the frozen flag follows the three doubles
    ReadState(*time, state);
    const double before = FrameTime();
    UpdateAt(12.0);
    EXPECT_EQ(before, FrameTime());
    EXPECT_EQ(3, time->GetFrameCount());
}

TEST_F(TimeManagerTest, TheFrameWaitSleepsTheRestThenSpinsAndKeepsItsCadence)
{
    s_Now = 5.0;
    time->WaitForTargetFrameRate(1000.0f); // the first frame took long enough: no wait
    EXPECT_TRUE(Sleeps().empty());
    s_Now = 5.0002;
    s_Step = 0.00005;
    time->WaitForTargetFrameRate(1000.0f);
    ASSERT_EQ(1u, Sleeps().size());
    EXPECT_NEAR(0.0007, Sleeps()[0], 1e-9);
    EXPECT_GE(s_Now - 5.0, 0.0009);
    // The next frame is measured from the exact deadline, not from the spin's end.
    s_Now = 5.0009 + 0.0003;
    s_Step = 0.0;
    const int before = s_Readings;
    time->WaitForTargetFrameRate(1000.0f); // a stopped clock: the spin gives up
    ASSERT_EQ(2u, Sleeps().size());
    EXPECT_NEAR(0.0006, Sleeps()[1], 1e-9);
    EXPECT_LE(s_Readings - before, 1000 + 4);

    for (float target : {0.0f, -5.0f, std::nanf("")})
    {
        s_Now += 0.0001;
        time->WaitForTargetFrameRate(target);
    }
    EXPECT_EQ(2u, Sleeps().size());
}

TEST_F(TimeManagerTest, NoTimeElapsedSkipsTheWaitOnlyInAnInteractiveRun)
{
    const bool batch = IsBatchMode();
    for (bool batchRun : {false, true})
    {
        SetIsBatchMode(batchRun);
        ASSERT_EQ(!batchRun, IsInteractiveSession());
        Sleeps().clear();
        s_Step = 0.0;
        s_Now = 5.0 + (batchRun ? 10.0 : 0.0);
        time->WaitForTargetFrameRate(1000.0f); // starts the frame at s_Now
        s_Step = 0.00001;
        time->WaitForTargetFrameRate(1000.0f);
        EXPECT_EQ(batchRun ? 1u : 0u, Sleeps().size()) << batchRun;
    }
    SetIsBatchMode(batch);
}
