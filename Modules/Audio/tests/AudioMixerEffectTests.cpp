/*
 * Tests the effect units at two levels. The fixture mixes blocks on a real FMOD system, so a unit
 * runs inside the graph, and a probe effect reports what its callbacks were given. The other tests
 * call the fader, send, receive and ducking functions directly on hand-made states and compare
 * samples with values worked out from the formulas. The probe's callbacks write through one global
 * pointer, which a test has to set before it creates a unit.
 */
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"
#include "Modules/Audio/kit/AudioKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // Frames in one mixed block; in stereo that is 512 floats.
    constexpr unsigned kMixerTestBlock = 256;

    // A system on a pulled stereo output at 48000 Hz.
    class MixerEffectHost : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Output.name = "MixerEffectOutput";
            m_Output.version = 0x10000;
            FMOD::SetDetectedOutput(&m_Output);
            ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
            // FMOD accepts a buffer size only before init.
            ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(kMixerTestBlock, 4));
            ASSERT_EQ(FMOD_OK, m_System->init(8, 0, nullptr));
            m_System->getMasterChannelGroup(&m_Master);
        }
        void TearDown() override
        {
            // googletest runs TearDown even when an ASSERT ended SetUp early, so the system may
            // still be null.
            if (m_System != nullptr)
                m_System->release();
            FMOD::SetDetectedOutput(nullptr);
        }
        std::vector<float> Pull()
        {
            std::vector<float> block(kMixerTestBlock * 2);
            // EXPECT and not ASSERT, because ASSERT returns void and cannot stand in a function
            // that returns a value.
            EXPECT_EQ(FMOD_OK, m_System->mixPulledBlock(block.data()));
            return block;
        }

        FMOD_OUTPUT_DESCRIPTION m_Output{};
        FMOD::System* m_System = nullptr;
        FMOD::ChannelGroup* m_Master = nullptr;
    };

    struct HostProbe
    {
        int created = 0;
        int released = 0;
        int processed = 0;
        uint32_t sampleRate = 0;
        void* effectData = nullptr;
        void* userData = nullptr;
        float sideChainSeen = 0.0f;
    };
    // Must point at a live probe before CreateDSP and while blocks are mixed, since the callbacks
    // dereference it without a test for null.
    HostProbe* s_HostProbe = nullptr;

    int32_t HostProbeCreate(AudioEffectState*)
    {
        ++s_HostProbe->created;
        return 0;
    }
    int32_t HostProbeRelease(AudioEffectState*)
    {
        ++s_HostProbe->released;
        return 0;
    }
    int32_t HostProbeProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t)
    {
        ++s_HostProbe->processed;
        s_HostProbe->sampleRate = state->sampleRate;
        s_HostProbe->effectData = state->effectData;
        s_HostProbe->userData = state->userData;
        // -1 stands for "no buffer", which keeps that case apart from a buffer that holds silence.
        s_HostProbe->sideChainSeen = state->sideChainBuffer != nullptr ? state->sideChainBuffer[0] : -1.0f;
        // Passes the signal on unchanged, so the probe does not alter what is mixed.
        std::memcpy(out, in, size_t(length) * size_t(channels) * sizeof(float));
        return 0;
    }

    AudioEffectDefinition HostProbeDefinition(uint32_t flags)
    {
        // Value-initialised, so the callbacks not named here stay null.
        AudioEffectDefinition d{};
        std::strcpy(d.name, "Probe");
        d.flags = flags;
        d.create = HostProbeCreate;
        d.release = HostProbeRelease;
        d.process = HostProbeProcess;
        return d;
    }
}

TEST_F(MixerEffectHost, AUnitSeesItsEffectDataAndRateAndOutlivesItsDefinition)
{
    HostProbe probe;
    s_HostProbe = &probe;
    int effectData = 0, userData = 0;
    FMOD::DSP* dsp = nullptr;
    {
        // The handle dies at the end of this inner scope, before the first block is mixed. The
        // unit must go on working without it, and its release callback must still run at the end.
        AudioEffectHandle handle(HostProbeDefinition(0));
        dsp = AudioEffectHandle::CreateDSP(handle, m_System, &effectData, nullptr, &userData, nullptr);
    }
    ASSERT_NE(nullptr, dsp);
    ASSERT_EQ(FMOD_OK, m_Master->addDSP(dsp, nullptr));
    Pull();
    // One block was pulled, so one create and one process call are expected.
    EXPECT_EQ(1, probe.created);
    EXPECT_EQ(1, probe.processed);
    EXPECT_EQ(48000u, probe.sampleRate);
    EXPECT_EQ(&effectData, probe.effectData);
    EXPECT_EQ(&userData, probe.userData);
    ASSERT_NE(nullptr, GetAudioEffectState(dsp));
    SetAudioEffectMuted(dsp, true);
    EXPECT_EQ(uint32_t(kAudioEffectStateMuted), GetAudioEffectState(dsp)->flags & kAudioEffectStateMuted);
    SetAudioEffectMuted(dsp, false);
    EXPECT_EQ(0u, GetAudioEffectState(dsp)->flags & kAudioEffectStateMuted);
    dsp->release();
    EXPECT_EQ(1, probe.released);

    FMOD::DSP* builtIn = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &builtIn));
    // A built-in FMOD unit was not made from an effect definition and so has no effect state to
    // return.
    EXPECT_EQ(nullptr, GetAudioEffectState(builtIn));
    builtIn->release();
}

// A sender adds into a side-chain buffer between blocks; the target must see what was
// added during the block it processes, never what piled up while it did not run.
TEST_F(MixerEffectHost, ASideChainTargetsBufferIsClearedAfterItRanAndFirstAfterSkippedBlocks)
{
    HostProbe probe;
    s_HostProbe = &probe;
    // Declared before the unit is created and released after it, since the unit keeps using this
    // memory while blocks run.
    std::vector<float> side(kMixerTestBlock * 2, 0.0f);
    AudioEffectHandle handle(HostProbeDefinition(kAudioEffectIsSideChainTarget));
    FMOD::DSP* dsp = AudioEffectHandle::CreateDSP(handle, m_System, nullptr, side.data(), nullptr, nullptr);
    ASSERT_NE(nullptr, dsp);
    ASSERT_EQ(FMOD_OK, m_Master->addDSP(dsp, nullptr));

    side[0] = 0.5f;
    Pull();
    EXPECT_FLOAT_EQ(0.5f, probe.sideChainSeen) << "added in the block's own time";
    EXPECT_EQ(0.0f, side[0]) << "cleared once the target processed it";

    // Blocks the target skips leave the sender's additions behind.
    dsp->setBypass(true);
    // Over the two skipped blocks 0.25 + 0.25 = 0.5 piles up. The first block after the bypass has
    // to show the probe 0, not 0.5.
    side[0] = 0.25f;
    Pull();
    side[0] += 0.25f;
    Pull();
    dsp->setBypass(false);
    Pull();
    EXPECT_EQ(0.0f, probe.sideChainSeen) << "a stale buffer is cleared first";
    // A value not used above, so a leftover of an earlier block cannot pass for it.
    side[0] = 0.125f;
    Pull();
    EXPECT_FLOAT_EQ(0.125f, probe.sideChainSeen) << "then blocks follow each other again";
    dsp->release();
}

TEST(MixerEffectUnits, DecibelsToGainEqualsTheShiftedQuadraticAndStaysCloseToPow)
{
    // log2(10) split as log2(8) + log2(1.25), with a cubic in 0.25 for the second part. It comes
    // to about 3.3230, where the exact value is 3.3219.
    const float log2Of10 = 3.0f + 1.4379071f * 0.25f + 0.0625f * (0.19438113f * 0.25f - 0.6322882f);
    float worst = 0.0f;
    // The step of 1/16 is exact in binary, so the loop adds up no rounding error.
    for (float dB = -200.0f; dB <= 40.0f; dB += 0.0625f)
    {
        // The gain as a power of two. At -20 dB x is about -3.323, so i = -4 and f = 0.677; the
        // quadratic gives 1.6075, and divided by 16 that is 0.1005. The limit of -127 is out of
        // this loop's reach, as -200 dB is only about -33.2.
        const float x = std::max(dB * 0.05f * log2Of10, -127.0f);
        const float i = std::floor(x), f = x - i;
        const float described = std::ldexp(1.0f + 0.6822701f * f + 0.31772992f * f * f, int(i));
        // Compared for equality, so the function has to do the same float operations; a rearranged
        // formula can fail in the last bit.
        ASSERT_EQ(described, DecibelsToGain(dB)) << dB;
        if (dB >= -120.0f)
        {
            const double exact = std::pow(10.0, double(dB) / 20.0);
            worst = std::max(worst, float(std::fabs(double(DecibelsToGain(dB)) - exact) / exact));
        }
    }
    std::printf("DecibelsToGain: largest relative error against std::pow over [-120, 40] dB: %.3g\n", double(worst));
    EXPECT_LT(worst, 0.01f);
    // A level that is not a number (a stored constant can hold one) is silence, as
    // far below the range is.
    EXPECT_EQ(DecibelsToGain(-1000.0f), DecibelsToGain(std::numeric_limits<float>::quiet_NaN()));
    // With a time of 0 the coefficient is 1, so a smoothed value takes its target in one step.
    EXPECT_EQ(1.0f, SmoothingCoefficient(0.5f, 0.0f));
    // The share of the remaining distance covered per sample so that 99 percent is covered after
    // 14400 samples: (1 - c)^14400 = 0.01, which makes c about 0.00032.
    const double smoothing = 1.0 - std::pow(0.01, 1.0 / 14400.0); // the fast power loses some digits to 1 - x
    EXPECT_NEAR(smoothing, SmoothingCoefficient(0.99f, 14400.0f), 0.1 * smoothing);
}

TEST(MixerEffectUnits, AFaderNearUnityPassesBitForBitAndARampStartsFromTheLastGain)
{
    MixerFaderMeterState s{};
    InitMixerFaderMeterState(s, 48000);
    // Two seconds at 48000 Hz.
    EXPECT_EQ(96000, s.holdLength);
    s.flags = MixerFaderMeterState::kApplyGain;
    s.currentGain = 0.5f;
    AudioEffectState state{};
    state.effectData = &s;
    std::vector<float> in(64 * 2), out(64 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i) * 0.37f) * 0.9f;

    // Close to 1 but not equal to it: multiplying by it would change the samples, so the bytewise
    // comparison proves that the gain was skipped.
    s.targetGain = 1.0009f;
    MixerFaderProcess(&state, in.data(), out.data(), 64, 2, 2);
    EXPECT_EQ(0, std::memcmp(in.data(), out.data(), in.size() * sizeof(float)));
    EXPECT_EQ(0.5f, s.currentGain) << "a pass-through leaves the gain where it was";

    s.targetGain = 0.25f;
    MixerFaderProcess(&state, in.data(), out.data(), 64, 2, 2);
    EXPECT_FLOAT_EQ(in[0] * 0.5f, out[0]) << "the ramp starts from the last gain";
    // The gain moves once per frame, by (0.25 - 0.5) / 64. in[2] is the left sample of frame 1, so
    // its gain is 0.49609375.
    EXPECT_FLOAT_EQ(in[2] * (0.5f - 0.25f / 64.0f), out[2]);
    EXPECT_NEAR(0.25f, s.currentGain, 1e-6f);
}

TEST(MixerEffectUnits, AFaderMetersPeaksAndMeanSquaresOfUpToEightChannels)
{
    MixerFaderMeterState s{};
    InitMixerFaderMeterState(s, 48000);
    s.flags = MixerFaderMeterState::kMeter;
    AudioEffectState state{};
    state.effectData = &s;
    const int channels = 10;
    std::vector<float> in(size_t(512) * channels, 0.0f), out(in.size());
    for (int frame = 0; frame < 512; ++frame)
    {
        // The peak is negative, so only a meter that takes absolute values finds 0.75. The 411
        // frames of 0.25 after it give the live peak time to fall.
        in[size_t(frame) * channels + 1] = frame == 100 ? -0.75f : 0.25f;
        in[size_t(frame) * channels + 9] = 1.0f; // beyond the metered channels
    }
    MixerFaderProcess(&state, in.data(), out.data(), 512, channels, channels);
    EXPECT_LT(s.channels[0].heldPeak, 1e-9f) << "silence stays at the meters' floor";
    // The hold is 96000 frames long and the block only 512, so the held peak has not moved.
    EXPECT_FLOAT_EQ(0.75f, s.channels[1].heldPeak) << "held for two seconds";
    EXPECT_GT(s.channels[1].peak, 0.25f);
    EXPECT_LT(s.channels[1].peak, 0.75f) << "the live peak decays";
    EXPECT_GT(s.channels[1].meanSquare, 0.0f);
    // Channel 9 carries 1.0 and would be the loudest if it were counted.
    EXPECT_EQ(s.channels[1].heldPeak, s.loudestHeldPeak) << "channel 9 is not metered";
    EXPECT_EQ(s.channels[1].meanSquare, s.loudestMeanSquare);
}

TEST(MixerEffectUnits, ASendRampsAcrossOneBlockAndTwoSendsAddUpInAReceive)
{
    const uint32_t frames = 32;
    const int channels = 2;
    const size_t samples = size_t(frames) * channels;
    std::vector<float> side(samples, 0.0f), in(samples, 1.0f), out(samples);
    MixerEffectRuntime a{}, b{};
    a.wetLevel = 1.0f;
    b.wetLevel = 0.5f;
    // The applied level already equals the wet level, so the second send adds a flat 0.5, while
    // the first ramps from 0 to 1.
    b.sendLevelApplied = 0.5f;
    AudioEffectState sa{}, sb{};
    sa.effectData = &a;
    sa.sideChainBuffer = side.data();
    sb.effectData = &b;
    sb.sideChainBuffer = side.data();

    MixerSendProcess(&sa, in.data(), out.data(), frames, channels, channels);
    EXPECT_EQ(in, out) << "a send passes its input on";
    // The ramp advances per interleaved sample and not per frame: with 64 samples side[1] is 1/64,
    // although it belongs to frame 0.
    for (size_t i = 0; i < samples; ++i)
        ASSERT_NEAR(float(i) / float(samples), side[i], 1e-6f) << i;
    EXPECT_NEAR(1.0f, a.sendLevelApplied, 1e-6f);
    MixerSendProcess(&sb, in.data(), out.data(), frames, channels, channels);

    std::vector<float> dry(samples, 0.125f);
    AudioEffectState receive{};
    receive.sideChainBuffer = side.data();
    MixerReceiveProcess(&receive, dry.data(), out.data(), frames, channels, channels);
    // The dry input plus both sends: at i = 32 that is 0.125 + 0.5 + 0.5 = 1.125.
    for (size_t i = 0; i < samples; ++i)
        ASSERT_NEAR(0.125f + float(i) / float(samples) + 0.5f, out[i], 1e-6f) << i;
}

// With Knee 0 the gain is the make-up gain below x = 1 and make-up · x^e above; the
// detector follows at once with zero attack and release times.
TEST(MixerEffectUnits, DuckVolumeWithKneeZeroSwitchesAtOne)
{
    struct Case
    {
        float sideChain;
        float expectedGain;
    };
    // The detector works on squared samples. -20 dB is an amplitude of 0.1, and 1 / 0.1² = 100, so
    // x = 100 · s² reaches 1 exactly at the threshold.
    const float threshold = -20.0f; // thr = 100
    const float ratio = 4.0f;       // e = -0.375
    // The slope 1/ratio - 1 is -0.75 for amplitudes; it is halved because x is a square. A side
    // chain of 0.5 gives x = 25 and a gain of 25^-0.375, about 0.299.
    const float e = (1.0f / ratio - 1.0f) * 0.5f;
    const Case cases[] = {
        {0.099f, 1.0f},                                        // x = 0.98
        {0.101f, std::pow(100.0f * 0.101f * 0.101f, e)},       // x = 1.02
        {0.5f, std::pow(100.0f * 0.25f, e)},
    };
    for (const Case& c : cases)
    {
        AudioEffectState state{};
        state.sampleRate = 48000;
        ASSERT_EQ(0, DuckVolumeCreate(&state));
        const float parameters[7] = {threshold, ratio, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 7; ++i)
            DuckVolumeSetFloatParameter(&state, i, parameters[i]);
        // The parameters are numbered 0 to 6. A write to 7 must leave them alone, or the gains
        // below no longer fit.
        DuckVolumeSetFloatParameter(&state, 7, 99.0f);
        const uint32_t frames = 1024;
        std::vector<float> side(frames * 2, c.sideChain), in(frames * 2, 0.5f), out(frames * 2);
        state.sideChainBuffer = side.data();
        DuckVolumeProcess(&state, in.data(), out.data(), frames, 2, 2);
        // The last sample is used, when the detector has had the whole block to follow the
        // constant side chain.
        EXPECT_NEAR(0.5f * c.expectedGain, out.back(), 1e-3f) << c.sideChain;
        float meters[2] = {};
        DuckVolumeGetFloatBuffer(&state, "", meters, 2);
        // Slot 0 reports the side-chain level and slot 1 the gain, both in dB: about -6.02 and
        // -10.48 for the last case.
        EXPECT_NEAR(20.0f * std::log10(c.sideChain), meters[0], 0.01f);
        EXPECT_NEAR(20.0f * std::log10(c.expectedGain), meters[1], 0.01f);
        DuckVolumeRelease(&state);
        EXPECT_EQ(nullptr, state.effectData);
    }
}
