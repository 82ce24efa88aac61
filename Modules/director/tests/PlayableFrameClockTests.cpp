#include "Modules/director/Playable.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
// An audio module whose clock, rate and block length the test sets.
class FakeAudioClock final : public AudioModuleInterface
{
public:
    FakeAudioClock(int32_t rate_, uint32_t block_) : rate(rate_), block(block_) {}
    uint64_t GetDSPClock() override { return now; }
    int32_t GetOutputSampleRate() override { return rate; }
    uint32_t GetDSPBufferSize() override { return block; }
    uint64_t now = 0;
    int32_t rate;
    uint32_t block;
};

constexpr float kStep = 0.015625f; // 750 samples at 48000 Hz

// An output reporting rate 0 (no device yet) while its clock moves: the audio delta
// stays 0 instead of a division by the rate.
TEST(PlayableFrameClock, AnOutputAtRateZeroGivesAudioDeltaZero)
{
    FakeAudioClock audio(0, 1024);
    PlayableFrameClock clock;
    const uint64_t clocks[] = {1000, 5000, 5000, 9000};
    for (uint64_t now : clocks)
    {
        audio.now = now;
        clock.Update(1.0f, kStep, kStep, false, &audio);
        EXPECT_TRUE(std::isfinite(clock.audioDeltaTime)) << now;
        EXPECT_EQ(clock.audioDeltaTime, 0.0f) << now;
        EXPECT_EQ(clock.DeltaFor(kPlayableUpdateDSPClock), 0.0) << now;
    }
}

TEST(PlayableFrameClock, WithoutAnAudioModuleTheAudioPartIsZeroAndFixedStepsKeepIt)
{
    FakeAudioClock audio(48000, 1024);
    PlayableFrameClock clock;
    audio.now = 10000;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    audio.now = 10750;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    ASSERT_EQ(clock.audioSamplePosition, 10750u);
    ASSERT_EQ(clock.audioDeltaTime, kStep);

    // A fixed step takes the deltas only.
    clock.Update(0.5f, 0.02f, 0.04f, true, &audio);
    EXPECT_EQ(clock.DeltaFor(kPlayableUpdateGameTime), double(0.02f));
    EXPECT_EQ(clock.DeltaFor(kPlayableUpdateUnscaledGameTime), double(0.04f));
    EXPECT_EQ(clock.DeltaFor(kPlayableUpdateManual), 0.0);
    EXPECT_EQ(clock.audioSamplePosition, 10750u);

    clock.Update(1.0f, kStep, kStep, false, nullptr);
    EXPECT_EQ(clock.audioDeltaTime, 0.0f);
    EXPECT_EQ(clock.audioSamplePosition, 0u);
    EXPECT_EQ(clock.gameSamplePosition, 0u);
    EXPECT_EQ(clock.sampleRate, 0u);
    EXPECT_EQ(clock.DeltaFor(kPlayableUpdateGameTime), double(kStep));
}

// Game time and the output clock more than two blocks apart: the game position jumps
// to the output clock instead of catching up.
TEST(PlayableFrameClock, AStallOfMoreThanTwoBlocksJumpsTheGamePosition)
{
    FakeAudioClock audio(48000, 1024);
    PlayableFrameClock clock;
    audio.now = 10000;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    EXPECT_EQ(clock.gameSamplePosition, 10000u);
    audio.now = 10750;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    EXPECT_EQ(clock.gameSamplePosition, 10750u);
    // Within two blocks (2048 samples) it keeps its own count.
    audio.now = 12000;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    EXPECT_EQ(clock.gameSamplePosition, 11500u);
    audio.now = 20000;
    clock.Update(1.0f, kStep, kStep, false, &audio);
    EXPECT_EQ(clock.gameSamplePosition, 20000u);
    EXPECT_EQ(clock.gameSampleFraction, 0.0);

    clock.ResetAudioClock();
    EXPECT_EQ(clock.audioSamplePosition, 0u);
    EXPECT_EQ(clock.bufferSize, 0u);
    EXPECT_EQ(clock.DeltaFor(kPlayableUpdateGameTime), double(kStep)) << "the deltas stay";
}
}
