/*
 * Runs the mixer's built-in effect units from input to output and checks what comes out in
 * numbers. The fixture puts a unit on the master group, plays a generated mono signal through it
 * as a user stream, and pulls mixed blocks by hand, so results depend on frame counts and not on
 * real time. Expected values are the input scaled by kCentreGain, since the comparison uses the
 * left channel alone. A test adds its unit first, then calls Run, then releases the unit so that
 * the next case does not pass through it as well.
 */
#include "Modules/Audio/kit/AudioKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr int kEffectRate = 48000;
    constexpr unsigned kEffectBlock = 256;
    // cos(π/4), about 0.7071: a mono input of 0.8 is expected at about 0.5657 on the left.
    const float kCentreGain = std::cos(0.78539816f); // a centred mono voice on each side

    // A system on a pulled stereo output whose master group carries one built-in
    // unit, fed by a user stream the test writes (a mono signal of its own).
    class KitEffects : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The system is given this description by address, so it is a fixture member and stays
            // alive until after TearDown has released the system.
            m_Output.name = "KitEffectsOutput";
            m_Output.version = 0x10000;
            FMOD::SetDetectedOutput(&m_Output);
            ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
            ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(kEffectBlock, 4));
            ASSERT_EQ(FMOD_OK, m_System->init(8, 0, nullptr));
        }
        void TearDown() override
        {
            // TearDown also runs when an assertion in SetUp failed, and m_System is still null if
            // creation never succeeded.
            if (m_System != nullptr)
                m_System->release();
            FMOD::SetDetectedOutput(nullptr);
        }

        // Creates the unit and hangs it on the master group, so everything played passes through
        // it. The caller must release the returned unit before TearDown releases the system.
        FMOD::DSP* AddUnit(FMOD_DSP_TYPE type)
        {
            FMOD::DSP* dsp = nullptr;
            EXPECT_EQ(FMOD_OK, m_System->createDSPByType(type, &dsp));
            FMOD::ChannelGroup* master = nullptr;
            m_System->getMasterChannelGroup(&master);
            EXPECT_EQ(FMOD_OK, master->addDSP(dsp, nullptr));
            return dsp;
        }

        // Plays samples (mono, at the output rate) and answers the left channel of the
        // pulled output for frames frames.
        std::vector<float> Run(const std::vector<float>& samples, size_t frames)
        {
            // Set before createSound, because opening a stream may already call ReadSignal to fill
            // its buffer. Resetting s_Read makes a second Run start at the first sample again.
            s_Signal = &samples;
            s_Read = 0;
            FMOD_CREATESOUNDEXINFO exinfo{};
            exinfo.cbsize = sizeof(exinfo);
            // The length is in bytes, not frames: 24000 frames of mono float make 96000.
            exinfo.length = unsigned(frames * sizeof(float));
            exinfo.numchannels = 1;
            exinfo.defaultfrequency = kEffectRate;
            exinfo.format = FMOD_SOUND_FORMAT_PCMFLOAT;
            exinfo.decodebuffersize = kEffectBlock;
            exinfo.pcmreadcallback = ReadSignal;
            FMOD::Sound* sound = nullptr;
            EXPECT_EQ(FMOD_OK, m_System->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_2D, &exinfo, &sound));
            FMOD::Channel* channel = nullptr;
            EXPECT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel));
            // The block is interleaved stereo, 512 floats for 256 frames, so the left channel sits
            // at the even indices.
            std::vector<float> block(kEffectBlock * 2), left;
            while (left.size() < frames)
            {
                EXPECT_EQ(FMOD_OK, m_System->mixPulledBlock(block.data()));
                for (unsigned i = 0; i < kEffectBlock; ++i)
                    left.push_back(block[size_t(i) * 2]);
            }
            // Only whole blocks can be pulled, so the last one may overshoot: 24000 frames take 94
            // blocks, or 24064 frames, and the extra 64 are cut here.
            left.resize(frames);
            // The voice and its sound end before returning, so a later Run on the same system
            // mixes only its own signal.
            channel->stop();
            sound->release();
            return left;
        }

        // Continues from where the previous call stopped, as one signal is delivered over many
        // calls. Past the end of the signal it hands out silence and still reports success, so
        // reading ahead is harmless.
        static FMOD_RESULT ReadSignal(FMOD_SOUND*, void* data, unsigned int bytes)
        {
            float* out = static_cast<float*>(data);
            for (unsigned i = 0; i < bytes / 4; ++i, ++s_Read)
                out[i] = s_Read < s_Signal->size() ? (*s_Signal)[s_Read] : 0.0f;
            return FMOD_OK;
        }

        // Root mean square over the half-open range from..to. The range must not be empty, as its
        // length is the divisor. A full-cycle sine of amplitude 0.5 gives about 0.354.
        static double Rms(const std::vector<float>& x, size_t from, size_t to)
        {
            double sum = 0.0;
            for (size_t i = from; i < to; ++i)
                sum += double(x[i]) * x[i];
            return std::sqrt(sum / double(to - from));
        }

        static std::vector<float> Tone(float hz, size_t frames, float amplitude = 0.5f)
        {
            std::vector<float> out(frames);
            for (size_t i = 0; i < frames; ++i)
                out[i] = amplitude * std::sin(6.28318530718f * hz * float(i) / float(kEffectRate));
            return out;
        }

        // Static because ReadSignal is a plain callback without access to the fixture object. It
        // borrows the vector given to Run and does not own it.
        static inline const std::vector<float>* s_Signal = nullptr;
        static inline size_t s_Read = 0;
        FMOD_OUTPUT_DESCRIPTION m_Output{};
        FMOD::System* m_System = nullptr;
    };
}

TEST_F(KitEffects, BiquadsPassTheirBandAndStopTheOther)
{
    // 20·log10 of what a steady tone keeps after the unit (its first 0.1 s skipped).
    struct Case
    {
        FMOD_DSP_TYPE type;
        float cutoff;
        float toneHz;
        // Bounds on the level change: -20 dB is a tenth of the amplitude. The -200 floor makes
        // complete silence fail too, since its logarithm is minus infinity.
        double minDb, maxDb;
    };
    const Case cases[] = {
        {FMOD_DSP_TYPE_HIGHPASS, 5000.0f, 440.0f, -200.0, -20.0},
        {FMOD_DSP_TYPE_HIGHPASS, 200.0f, 5000.0f, -1.0, 1.0},
        {FMOD_DSP_TYPE_LOWPASS, 1000.0f, 8000.0f, -200.0, -20.0},
        {FMOD_DSP_TYPE_LOWPASS, 22000.0f, 440.0f, -1.0, 1.0},
    };
    for (const Case& c : cases)
    {
        FMOD::DSP* dsp = AddUnit(c.type);
        ASSERT_EQ(FMOD_OK, dsp->setParameter(0, c.cutoff));
        const std::vector<float> tone = Tone(c.toneHz, kEffectRate / 2);
        const std::vector<float> out = Run(tone, tone.size());
        // Dividing by kCentreGain takes the centre pan out of the ratio. Left in, it would cost
        // about 3 dB and push even an untouched tone outside the ±1 dB cases.
        const double db = 20.0 * std::log10(Rms(out, 4800, out.size()) / (kCentreGain * Rms(tone, 4800, tone.size())));
        EXPECT_GE(db, c.minDb) << c.type << " " << c.cutoff << " " << c.toneHz;
        EXPECT_LE(db, c.maxDb) << c.type << " " << c.cutoff << " " << c.toneHz;
        dsp->release();
    }
}

TEST_F(KitEffects, EchoRepeatsAnOnsetAfterItsDelayWithTheDecay)
{
    FMOD::DSP* dsp = AddUnit(FMOD_DSP_TYPE_ECHO);
    ASSERT_EQ(FMOD_OK, dsp->setParameter(0, 300.0f));
    ASSERT_EQ(FMOD_OK, dsp->setParameter(1, 0.5f));
    // One click at frame 1000: copies at +300 ms (wet 1) and +600 ms (decay 0.5).
    std::vector<float> click(kEffectRate, 0.0f);
    click[1000] = 0.8f;
    const std::vector<float> out = Run(click, click.size());
    // 14400 frames, so the click at 1000 returns at 15400 and 29800, both inside the one-second
    // signal. The multiplication comes first because 3 / 10 alone is 0 in integers.
    const size_t delay = kEffectRate * 3 / 10;
    EXPECT_NEAR(0.8f * kCentreGain, out[1000], 1e-5f);
    EXPECT_NEAR(0.8f * kCentreGain, out[1000 + delay], 1e-5f);
    EXPECT_NEAR(0.4f * kCentreGain, out[1000 + 2 * delay], 1e-5f);
    // Frame 8200, halfway to the first copy, must be silent: nothing may leak between the repeats.
    EXPECT_NEAR(0.0f, out[1000 + delay / 2], 1e-6f);
    dsp->release();
}

// The sample's tone (2 s of 440 Hz rising from 0.1 to 0.8) through the sample's echo
// (300 ms, decay 0.5, dry and wet 1): its echoes arrive in phase and the plain sum would
// reach about three times the tone, so the mix is held below full scale; the echo still
// rings on after the tone and then falls. A quiet tone whose sum stays low is mixed
// exactly as dry · input + wet · echo (the plain delay line, computed here).
TEST_F(KitEffects, EchoMixStaysWithinFullScaleAndIsThePlainSumBelowIt)
{
    const size_t toneFrames = 2 * kEffectRate;
    // 300 ms hold exactly 132 cycles of 440 Hz, which is why the echoes line up with the tone.
    // With decay 0.5 they add up to 1 + 0.5 + 0.25 + …, nearly 2, on top of the dry 1.
    const size_t delay = kEffectRate * 3 / 10;
    struct Case
    {
        const char* what;
        float from, to;
    };
    const Case cases[] = {{"the sample's rising tone", 0.1f, 0.8f}, {"a quiet tone", 0.1f, 0.1f}};
    for (const Case& c : cases)
    {
        FMOD::DSP* dsp = AddUnit(FMOD_DSP_TYPE_ECHO);
        ASSERT_EQ(FMOD_OK, dsp->setParameter(0, 300.0f));
        ASSERT_EQ(FMOD_OK, dsp->setParameter(1, 0.5f));
        // One second of silence follows the tone, leaving room for the two 300 ms windows measured
        // after it.
        std::vector<float> signal(toneFrames + kEffectRate, 0.0f);
        for (size_t i = 0; i < toneFrames; ++i)
            signal[i] = (c.from + (c.to - c.from) * float(i) / float(toneFrames - 1)) * std::sin(6.28318530718f * 440.0f * float(i) / float(kEffectRate));
        const std::vector<float> out = Run(signal, signal.size());

        // The plain mix of the centred voice: dry · x + wet · echo, the echo fed back.
        std::vector<float> plain(signal.size()), line(delay, 0.0f);
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const float x = kCentreGain * signal[i];
            // The slot is read before it is overwritten, so it still holds what was stored exactly
            // delay frames earlier, or zero during the first pass.
            const float delayed = line[i % delay];
            plain[i] = x + delayed;
            line[i % delay] = x + delayed * 0.5f;
        }
        float peak = 0.0f, plainPeak = 0.0f, largestDifference = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
        {
            peak = std::max(peak, std::fabs(out[i]));
            plainPeak = std::max(plainPeak, std::fabs(plain[i]));
            largestDifference = std::max(largestDifference, std::fabs(out[i] - plain[i]));
        }
        EXPECT_LT(peak, 1.0f) << c.what;
        // The reference decides which check applies. The quiet tone's sum peaks near 0.21 and must
        // match closely; the rising tone's reaches about 1.4 and only has to prove that limiting
        // was needed. A case whose sum peaks between 0.9 and 1.0 would fail, so new cases should
        // stay clear of that gap.
        if (plainPeak < 0.9f)
            EXPECT_LT(largestDifference, 1e-5f) << c.what << ": the mix below full scale is the plain sum";
        else
            EXPECT_GT(plainPeak, 1.0f) << c.what << ": the plain sum would clip";
        // Before the first echo the tone passes as it is.
        for (size_t i = 0; i < delay; i += 7)
            ASSERT_NEAR(plain[i], out[i], 1e-5f) << c.what << " " << i;
        const double during = Rms(out, 0, toneFrames);
        // With the input silent, these windows hold echoes alone. The second lies one delay later,
        // when the feedback has halved them once more.
        const double after = Rms(out, toneFrames, toneFrames + delay);
        const double later = Rms(out, toneFrames + delay, toneFrames + 2 * delay);
        EXPECT_GT(after, 0.3 * during) << c.what;
        EXPECT_LT(later, after) << c.what;
        dsp->release();
    }
}

TEST_F(KitEffects, DistortionChorusAndReverbChangeTheSoundAndBypassRestoresIt)
{
    const std::vector<float> tone = Tone(440.0f, kEffectRate / 4, 0.3f);
    for (FMOD_DSP_TYPE type : {FMOD_DSP_TYPE_DISTORTION, FMOD_DSP_TYPE_CHORUS, FMOD_DSP_TYPE_SFXREVERB})
    {
        FMOD::DSP* dsp = AddUnit(type);
        if (type == FMOD_DSP_TYPE_SFXREVERB)
        {
            dsp->setParameter(1, 0.0f);    // room
            dsp->setParameter(7, 0.0f);    // reverb
            dsp->setParameter(5, -10000.0f);
        }
        const std::vector<float> shaped = Run(tone, tone.size());
        double difference = 0.0;
        for (size_t i = 4800; i < shaped.size(); ++i)
            difference += std::fabs(shaped[i] - kCentreGain * tone[i]);
        // The mean absolute difference over the 7200 frames after the first 0.1 s must exceed
        // 0.01, which rules out a unit that merely passes its input.
        EXPECT_GT(difference / double(shaped.size() - 4800), 0.01) << type;
        // An infinite sample would satisfy the difference check above, so finiteness is tested
        // separately.
        for (float s : shaped)
            ASSERT_TRUE(std::isfinite(s)) << type;
        ASSERT_EQ(FMOD_OK, dsp->setBypass(true));
        // The same unit stays in the chain and is compared from frame 0, so a tail left over from
        // the first run would show up here.
        const std::vector<float> plain = Run(tone, tone.size());
        for (size_t i = 0; i < plain.size(); i += 97)
            EXPECT_NEAR(kCentreGain * tone[i], plain[i], 1e-5f) << type;
        dsp->release();
    }
    // A reverb's tail outlasts its input.
    FMOD::DSP* reverb = AddUnit(FMOD_DSP_TYPE_SFXREVERB);
    reverb->setParameter(1, 0.0f);
    reverb->setParameter(7, 0.0f);
    reverb->setParameter(3, 2.0f);
    std::vector<float> burst = Tone(440.0f, kEffectRate / 2, 0.3f);
    // The tone lasts 4800 frames and the rest is silence. The window measured below covers frames
    // 9600 to 14400, starting 0.1 s after the input ended, so any level there comes from the
    // reverb.
    std::fill(burst.begin() + kEffectRate / 10, burst.end(), 0.0f);
    const std::vector<float> out = Run(burst, burst.size());
    EXPECT_GT(Rms(out, kEffectRate / 5, kEffectRate / 5 + 4800), 0.003);
    reverb->release();
}

TEST_F(KitEffects, BuiltinUnitsStartWithTheirDefaultsAndUnknownTypesAreRefused)
{
    struct Case
    {
        FMOD_DSP_TYPE type;
        const char* name;
        int index;
        float value;
    };
    // Each row checks one parameter of a freshly created unit that is never added to a group.
    // These values are exact in float, so they can be compared with plain equality.
    const Case cases[] = {
        {FMOD_DSP_TYPE_LOWPASS, "Lowpass", 0, 5000.0f},    {FMOD_DSP_TYPE_HIGHPASS, "Highpass", 1, 1.0f},
        {FMOD_DSP_TYPE_ECHO, "Echo", 0, 500.0f},           {FMOD_DSP_TYPE_DISTORTION, "Distortion", 0, 0.5f},
        {FMOD_DSP_TYPE_CHORUS, "Chorus", 4, 40.0f},        {FMOD_DSP_TYPE_SFXREVERB, "SFX Reverb", 13, 250.0f},
    };
    for (const Case& c : cases)
    {
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(FMOD_OK, m_System->createDSPByType(c.type, &dsp));
        char name[32] = {};
        dsp->getInfo(name, nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(c.name, name);
        float value = 0.0f;
        dsp->getParameter(c.index, &value, nullptr, 0);
        EXPECT_EQ(c.value, value) << c.name;
        dsp->release();
    }
    FMOD::DSP* dsp = nullptr;
    // FMOD_DSP_TYPE_FORCEINT only fixes the enum's size and names no unit, so creation must report
    // an error, and there is nothing to release.
    EXPECT_EQ(FMOD_ERR_UNSUPPORTED, m_System->createDSPByType(FMOD_DSP_TYPE_FORCEINT, &dsp));
}
