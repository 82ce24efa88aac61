/*
 * Drives the audio kit through its FMOD interface and checks the samples, states and result codes
 * that come back. Helpers build WAV files and sound banks in memory, and the fixture opens them on
 * a system whose output is pulled, so a test mixes by asking for blocks of 256 stereo frames.
 * Mixing and updating are separate steps: a pulled block moves voices on, while end callbacks and
 * driver list reports come from a later update. Plain function callbacks report through static
 * variables, which tests reset before they count with them. Some tests also reach into the kit's
 * own channel objects to compare or set state.
 */
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/kit/KitInternal.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/kit/SoundBankFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // A pulled output with one stereo driver: the tests run the mixer block by block.
    FMOD_OUTPUT_DESCRIPTION PulledOutput()
    {
        // The fields not set here stay zero, so the description has no driver callbacks; the
        // driver list test fills in its own on a copy.
        FMOD_OUTPUT_DESCRIPTION description{};
        description.name = "KitTestOutput";
        description.version = 0x10000;
        return description;
    }

    // Lowest byte first, as both WAV and the bank format need: 300 (0x12C) becomes 2C 01 00 00.
    void AppendU32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }

    // Builds a 44-byte header followed by interleaved samples. The channel count and the frame
    // size are written as one byte and a zero, so channels × 2 must stay below 256. 300 mono
    // samples give 600 data bytes, a RIFF size of 636 and 644 bytes in all.
    std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, int channels, int rate)
    {
        std::vector<uint8_t> out;
        const uint32_t dataBytes = uint32_t(samples.size() * 2);
        out.insert(out.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size counts what follows this field: the 36 header bytes left and the data.
        AppendU32(out, 36 + dataBytes);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        // The format chunk is 16 bytes long and starts with tag 1, integer PCM.
        AppendU32(out, 16);
        out.push_back(1);
        out.push_back(0);
        out.push_back(uint8_t(channels));
        out.push_back(0);
        AppendU32(out, uint32_t(rate));
        AppendU32(out, uint32_t(rate * channels * 2));
        out.push_back(uint8_t(channels * 2));
        out.push_back(0);
        out.push_back(16);
        out.push_back(0);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        AppendU32(out, dataBytes);
        for (int16_t s : samples)
        {
            out.push_back(uint8_t(s & 0xFF));
            // Going through uint16_t shifts a non-negative value, so -2 is stored as FE FF.
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
        return out;
    }

    // Builds a bank of mono PCM16 sub-sounds that share one rate. Sub-sounds of 10 and 20 samples
    // give data offsets 8 + 2 × 32 = 72 and 72 + 20 = 92, and a bank of 132 bytes.
    std::vector<uint8_t> Bank(const std::vector<std::vector<int16_t>>& subSounds, int rate)
    {
        std::vector<uint8_t> out{'Q', 'S', 'B', '1'};
        AppendU32(out, uint32_t(subSounds.size()));
        uint32_t offset = soundbank::kHeaderSize + uint32_t(subSounds.size()) * soundbank::kEntrySize;
        for (const auto& samples : subSounds)
        {
            // The order is that of the fields in soundbank::Entry: format 2, one channel, rate,
            // frames, offset, size and the two loop points. With one channel, frames and samples
            // are the same number; a loop end of 0 stands for the last frame.
            for (uint32_t v : {2u, 1u, uint32_t(rate), uint32_t(samples.size()), offset, uint32_t(samples.size() * 2), 0u, 0u})
                AppendU32(out, v);
            offset += uint32_t(samples.size() * 2);
        }
        // The data goes out in a second pass because the entries must lie together after the
        // header. It has to keep the order in which the offsets were handed out above.
        for (const auto& samples : subSounds)
        {
            for (int16_t s : samples)
            {
                out.push_back(uint8_t(s & 0xFF));
                out.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
        return out;
    }

    class AudioKit : public ::testing::Test
    {
    protected:
        // The output is set before the system is created, and the buffer size before init, which
        // refuses later changes. Pull counts on the 256 frames chosen here, so a test that makes
        // its own system must choose them again before pulling.
        void SetUp() override
        {
            m_Output = PulledOutput();
            FMOD::SetDetectedOutput(&m_Output);
            ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
            ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(256, 4));
            ASSERT_EQ(FMOD_OK, m_System->init(32, 0, nullptr));
        }
        void TearDown() override
        {
            // This also runs when SetUp stopped early, so the system may still be null. A test
            // that replaces the system leaves the new one in m_System to be released here, before
            // the output it was given is withdrawn.
            if (m_System != nullptr)
                m_System->release();
            FMOD::SetDetectedOutput(nullptr);
        }

        // Opens a whole file image from memory. Callers pass temporaries that are gone before the
        // sound plays, so the sound must not need these bytes once createSound has returned. A
        // failed open is recorded but does not stop the test, as a function that returns a value
        // cannot use ASSERT; callers that go on to use the sound can check for null.
        FMOD::Sound* MemorySound(const std::vector<uint8_t>& bytes, FMOD_MODE mode = FMOD_LOOP_OFF | FMOD_2D)
        {
            FMOD_CREATESOUNDEXINFO exinfo{};
            exinfo.cbsize = sizeof(exinfo);
            exinfo.length = unsigned(bytes.size());
            FMOD::Sound* sound = nullptr;
            EXPECT_EQ(FMOD_OK, m_System->createSound(reinterpret_cast<const char*>(bytes.data()), mode | FMOD_OPENMEMORY, &exinfo, &sound));
            return sound;
        }

        // Mixes the given number of blocks into one buffer, with frame f at out[2 × f] (left) and
        // out[2 × f + 1] (right). Each block is 256 × 2 = 512 floats, so block b starts at b ×
        // 512. It does not call update, so ends reached while mixing are still unreported when it
        // returns.
        std::vector<float> Pull(int blocks)
        {
            std::vector<float> out(size_t(blocks) * 256 * 2);
            for (int b = 0; b < blocks; ++b)
                EXPECT_EQ(FMOD_OK, m_System->mixPulledBlock(out.data() + size_t(b) * 512));
            return out;
        }

        FMOD_OUTPUT_DESCRIPTION m_Output{};
        FMOD::System* m_System = nullptr;
    };

    // The callback is a plain function and carries no test object, so the count lives here; a test
    // sets it to 0 before counting.
    int s_EndCalls = 0;
    FMOD_RESULT CountEnd(FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
    {
        if (type == FMOD_CHANNEL_CALLBACKTYPE_END)
            ++s_EndCalls;
        return FMOD_OK;
    }
}

TEST(AudioKitErrors, EveryCodeHasItsText)
{
    // The text is compared exactly, including the space at its end.
    EXPECT_STREQ("An invalid object handle was used. ", FMOD_ErrorString(FMOD_ERR_INVALID_HANDLE));
    // Walks all codes below FMOD_RESULT_COUNT, so a code added to the enum without a text is
    // caught here.
    for (int code = 0; code < FMOD_RESULT_COUNT; ++code)
        EXPECT_GT(std::strlen(FMOD_ErrorString(FMOD_RESULT(code))), 0u) << code;
}

TEST_F(AudioKit, WavSoundMixesCentredAtItsRateAndEndsInsideUpdate)
{
    // 48000 Hz mono, constant half level, 300 frames: ends in the second block.
    std::vector<int16_t> samples(300, 16384);
    FMOD::Sound* sound = MemorySound(Wav16(samples, 1, 48000));
    ASSERT_NE(nullptr, sound);
    unsigned int length = 0;
    ASSERT_EQ(FMOD_OK, sound->getLength(&length, FMOD_TIMEUNIT_PCM));
    EXPECT_EQ(300u, length);

    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel));
    s_EndCalls = 0;
    ASSERT_EQ(FMOD_OK, channel->setCallback(CountEnd));
    const std::vector<float> out = Pull(2);
    // 16384 / 32768 is 0.5, and a centred mono voice gets the equal-power gain cos(π/4), about
    // 0.7071, on both sides: about 0.3536.
    EXPECT_NEAR(0.5f * std::cos(0.78539816f), out[0], 1e-4f);
    EXPECT_FLOAT_EQ(out[0], out[1]);
    // The right sample of frame 300, the first frame after the sound's last one (299).
    EXPECT_FLOAT_EQ(0.0f, out[2 * 300 + 1]);
    EXPECT_EQ(0, s_EndCalls); // the mixer only notes the end
    ASSERT_EQ(FMOD_OK, m_System->update());
    EXPECT_EQ(1, s_EndCalls);
    // Starts as true so that the check below proves isPlaying writes false even while it reports
    // the handle as invalid: the update that announced the end also retired the channel.
    bool playing = true;
    EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, channel->isPlaying(&playing));
    EXPECT_FALSE(playing);
}

TEST_F(AudioKit, DelayStartsOnTheExactSample)
{
    std::vector<int16_t> samples(2048, 32767);
    FMOD::Sound* sound = MemorySound(Wav16(samples, 1, 48000));
    FMOD::Channel* channel = nullptr;
    // Started paused so that the delay is in place before the mixer can take a single frame of it.
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, true, &channel));
    // The clock value comes as a high and a low 32-bit half. Clock 300 falls in the second block,
    // at its frame 44, so the start has to be placed inside a block and not at its edge.
    ASSERT_EQ(FMOD_OK, channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, 300));
    ASSERT_EQ(FMOD_OK, channel->setPaused(false));
    const std::vector<float> out = Pull(2);
    EXPECT_EQ(0.0f, out[299 * 2]);
    EXPECT_GT(out[300 * 2], 0.5f);
    // The high half starts at 1, so reading 0 shows that it was written. Two blocks of 256 frames
    // bring the clock to 512.
    unsigned int hi = 1, lo = 0;
    m_System->getDSPClock(&hi, &lo);
    EXPECT_EQ(0u, hi);
    EXPECT_EQ(512u, lo);
}

TEST_F(AudioKit, LockWrapsPastTheEnd)
{
    std::vector<int16_t> samples(1000 * 2, 0);
    FMOD::Sound* sound = MemorySound(Wav16(samples, 2, 44100));
    void* p1 = nullptr;
    void* p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // A stereo 16-bit frame is 4 bytes, so the sound holds 4000. Locking 4000 bytes from offset
    // 800 gives 3200 up to the end and the other 800 from the beginning.
    ASSERT_EQ(FMOD_OK, sound->lock(200 * 4, 1000 * 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(800u * 4, l1);
    EXPECT_EQ(200u * 4, l2);
    ASSERT_NE(nullptr, p2);
    // The first part starts 800 bytes into the data, so the second must be the very start of the
    // same buffer.
    EXPECT_EQ(static_cast<char*>(p1) - 800, static_cast<char*>(p2));
    EXPECT_EQ(FMOD_OK, sound->unlock(p1, p2, l1, l2));
    // Offset 4000 is one past the last byte: a lock may run over the end but may not begin there.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, sound->lock(1000 * 4, 4, &p1, &p2, &l1, &l2));
}

TEST_F(AudioKit, BankGivesItsSubSoundsAndSuggestedTypeRefusesOtherBytes)
{
    // The two lengths differ so that the length read below tells which sub-sound came back.
    const std::vector<uint8_t> bank = Bank({std::vector<int16_t>(10, 1), std::vector<int16_t>(20, 2)}, 22050);
    FMOD_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.length = unsigned(bank.size());
    exinfo.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
    FMOD::Sound* container = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->createSound(reinterpret_cast<const char*>(bank.data()), FMOD_OPENMEMORY, &exinfo, &container));
    int count = 0;
    ASSERT_EQ(FMOD_OK, container->getNumSubSounds(&count));
    EXPECT_EQ(2, count);
    FMOD::Sound* sub = nullptr;
    ASSERT_EQ(FMOD_OK, container->getSubSound(1, &sub));
    unsigned int length = 0;
    sub->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(20u, length);
    // Indices run from 0 to count - 1, so with two sub-sounds both 2 and -1 are refused.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, container->getSubSound(2, &sub));
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, container->getSubSound(-1, &sub));

    const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(10, 0), 1, 8000);
    exinfo.length = unsigned(wav.size());
    FMOD::Sound* refused = nullptr;
    // The same kind of WAV bytes open elsewhere; here the suggested type limits the open to banks.
    // With the type set back to unknown the kit finds the format itself.
    EXPECT_EQ(FMOD_ERR_FORMAT, m_System->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &exinfo, &refused));
    exinfo.suggestedsoundtype = FMOD_SOUND_TYPE_UNKNOWN;
    EXPECT_EQ(FMOD_OK, m_System->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &exinfo, &refused));
}

TEST_F(AudioKit, TruncatedOrLyingInputIsRefused)
{
    const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(100, 0), 1, 8000);
    const std::vector<uint8_t> bank = Bank({std::vector<int16_t>(10, 1)}, 8000);
    std::vector<uint8_t> lyingBank = bank;
    // The entry starts after the 8-byte header, and its frame count follows three 4-byte fields,
    // hence 8 + 12. The entry now claims 200 frames while its size still says 20 bytes, room for
    // 10.
    lyingBank[8 + 12] = 200; // more frames than the entry's bytes
    struct Case
    {
        std::vector<uint8_t> bytes;
        // The WAV is cut inside its format chunk (bytes 20 to 35) and the bank inside its first
        // entry (bytes 8 to 39). The last row has nothing after the first tag.
        FMOD_RESULT expected;
    } cases[] = {
        {std::vector<uint8_t>(wav.begin(), wav.begin() + 30), FMOD_ERR_FORMAT},
        {std::vector<uint8_t>(bank.begin(), bank.begin() + 20), FMOD_ERR_FORMAT},
        {lyingBank, FMOD_ERR_FORMAT},
        {std::vector<uint8_t>{'R', 'I', 'F', 'F'}, FMOD_ERR_FORMAT},
    };
    for (const Case& c : cases)
    {
        FMOD_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(c.bytes.size());
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(c.expected, m_System->createSound(reinterpret_cast<const char*>(c.bytes.data()), FMOD_OPENMEMORY, &exinfo, &sound));
        // A refused open must leave no sound behind.
        EXPECT_EQ(nullptr, sound);
    }
}

// The settings only an uninitialised system takes: each out-of-range value refused as
// invalid before init, each in-range value kept, and after init every call refused as
// already initialised (out of range or not); the reads refuse a null destination.
TEST_F(AudioKit, FormatSettingsAreTakenOnlyBeforeInitAndOnlyInRange)
{
    // One setting with a call that must be taken and one that must be refused. The system is an
    // argument, so the same rows serve before and after init.
    struct Case
    {
        const char* name;
        std::function<FMOD_RESULT(FMOD::System*)> valid;
        std::function<FMOD_RESULT(FMOD::System*)> invalid;
    };
    // The values sit at the limits: buffers of 16 to 16384 frames and 2 to 64 of them, with 15 and
    // 65 just outside; 8000 Hz taken and 192001 refused; 0 and 8 output channels taken and 9
    // refused. Rows run in order, and a later row overwrites what an earlier one set for the same
    // call, which decides the values read back below.
    const Case kCases[] = {
        {"speaker mode", [](FMOD::System* s) { return s->setSpeakerMode(FMOD_SPEAKERMODE_QUAD); },
            [](FMOD::System* s) { return s->setSpeakerMode(FMOD_SPEAKERMODE_MAX); }},
        {"buffer length", [](FMOD::System* s) { return s->setDSPBufferSize(16384, 64); }, [](FMOD::System* s) { return s->setDSPBufferSize(15, 4); }},
        {"buffer count", [](FMOD::System* s) { return s->setDSPBufferSize(16, 2); }, [](FMOD::System* s) { return s->setDSPBufferSize(256, 65); }},
        {"sample rate", [](FMOD::System* s) { return s->setSoftwareFormat(8000, FMOD_SOUND_FORMAT_PCM16, 8, 0, FMOD_DSP_RESAMPLER_LINEAR); },
            [](FMOD::System* s) { return s->setSoftwareFormat(192001, FMOD_SOUND_FORMAT_PCM16, 2, 0, FMOD_DSP_RESAMPLER_LINEAR); }},
        {"output channels", [](FMOD::System* s) { return s->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 0, 0, FMOD_DSP_RESAMPLER_LINEAR); },
            [](FMOD::System* s) { return s->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 9, 0, FMOD_DSP_RESAMPLER_LINEAR); }},
        {"software channels", [](FMOD::System* s) { return s->setSoftwareChannels(4096); }, [](FMOD::System* s) { return s->setSoftwareChannels(-1); }},
    };
    // The fixture's system is already initialised and would refuse these calls, so a fresh one
    // takes its place.
    m_System->release();
    ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FMOD_ERR_INVALID_PARAM, c.invalid(m_System));
        EXPECT_EQ(FMOD_OK, c.valid(m_System));
    }
    // The starting values differ from the expected ones, so each read has to write its result to
    // pass.
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    unsigned int length = 0;
    int count = 0, rate = 0, software = 0;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_NOINTERP;
    ASSERT_EQ(FMOD_OK, m_System->getSpeakerMode(&mode));
    ASSERT_EQ(FMOD_OK, m_System->getDSPBufferSize(&length, &count));
    // Values that are not wanted may be null here, unlike in the reads of a single value further
    // down.
    ASSERT_EQ(FMOD_OK, m_System->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, &resampler, nullptr));
    ASSERT_EQ(FMOD_OK, m_System->getSoftwareChannels(&software));
    EXPECT_EQ(FMOD_SPEAKERMODE_QUAD, mode);
    // The buffer count row came after the buffer length row, so 16 × 2 replaced 16384 × 64. In the
    // same way the output channels row left 48000 Hz in place of 8000.
    EXPECT_EQ(16u, length);
    EXPECT_EQ(2, count);
    EXPECT_EQ(48000, rate);
    EXPECT_EQ(FMOD_DSP_RESAMPLER_LINEAR, resampler);
    EXPECT_EQ(4096, software);
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, m_System->getSpeakerMode(nullptr));
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, m_System->getSoftwareChannels(nullptr));
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, m_System->getDriver(nullptr));
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, m_System->getChannelsPlaying(nullptr));

    ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(256, 4));
    ASSERT_EQ(FMOD_OK, m_System->init(8, 0, nullptr));
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The out-of-range call gets the same answer as the valid one, so the check for an
        // initialised system must come before the range check.
        EXPECT_EQ(FMOD_ERR_INITIALIZED, c.invalid(m_System));
        EXPECT_EQ(FMOD_ERR_INITIALIZED, c.valid(m_System));
    }
    ASSERT_EQ(FMOD_OK, m_System->getSpeakerMode(&mode));
    EXPECT_EQ(FMOD_SPEAKERMODE_QUAD, mode);
}

TEST_F(AudioKit, RealVoicesGoByPriorityThenAudibility)
{
    m_System->release();
    ASSERT_EQ(FMOD_OK, FMOD::System_Create(&m_System));
    // Two real voices for three sounds, so exactly one must become virtual. This can only be set
    // before init, hence the new system.
    ASSERT_EQ(FMOD_OK, m_System->setSoftwareChannels(2));
    ASSERT_EQ(FMOD_OK, m_System->setDSPBufferSize(256, 4));
    ASSERT_EQ(FMOD_OK, m_System->init(8, 0, nullptr));
    FMOD::Sound* sound = MemorySound(Wav16(std::vector<int16_t>(4096, 1000), 1, 48000));
    FMOD::Channel* c[3] = {};
    for (FMOD::Channel*& channel : c)
        ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel));
    c[0]->setVolume(0.1f);
    c[1]->setVolume(0.5f);
    c[2]->setVolume(0.2f);
    // Priority 0 is the most important. The other two keep their common default, so volume decides
    // between them: 0.5 wins over 0.2.
    c[0]->setPriority(0);
    Pull(1);
    bool v[3] = {};
    for (int i = 0; i < 3; ++i)
        c[i]->isVirtual(&v[i]);
    EXPECT_FALSE(v[0]); // most important despite being quietest
    EXPECT_FALSE(v[1]);
    EXPECT_TRUE(v[2]);
    unsigned int position = 0;
    c[2]->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // One pulled block is 256 frames, and at 48000 Hz the virtual voice has moved by exactly that
    // many though it was not mixed.
    EXPECT_EQ(256u, position); // a virtual voice moves on
}

TEST_F(AudioKit, ThreeDPanFollowsListenerZeroAndTheRolloffCallback)
{
    // Static because a lambda that captures nothing is needed to serve as a plain callback. The
    // start value of -1 cannot be a distance, so it shows whether the callback ran.
    static float s_Distance = -1.0f;
    m_System->set3DRolloffCallback([](FMOD_CHANNEL*, float distance) {
        s_Distance = distance;
        return 0.5f;
    });
    FMOD::Sound* sound = MemorySound(Wav16(std::vector<int16_t>(4096, 16384), 1, 48000), FMOD_3D | FMOD_LOOP_OFF);
    FMOD::Channel* channel = nullptr;
    // Paused until the position is set, so the voice is not heard at another place first.
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, true, &channel));
    const FMOD_VECTOR right{3, 0, 0};
    channel->set3DAttributes(&right, nullptr);
    channel->setPaused(false);
    // The update works out the distance and asks the callback for the gain, so it has to come
    // before the block that uses them. With the listener never moved from the origin, (3, 0, 0) is
    // 3 away.
    m_System->update();
    EXPECT_FLOAT_EQ(3.0f, s_Distance);
    const std::vector<float> out = Pull(1);
    EXPECT_NEAR(0.0f, out[0], 1e-6f);
    // The source lies fully to the right, so the left stays silent and the right gets 0.5 (sample)
    // × 0.5 (callback) = 0.25, with no centre gain.
    EXPECT_NEAR(0.25f, out[1], 1e-4f);
}

TEST_F(AudioKit, GroupsFoldIntoParentsAndUnitsSeeTheirInputInTheirOutput)
{
    FMOD::ChannelGroup* master = nullptr;
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->getMasterChannelGroup(&master));
    ASSERT_EQ(FMOD_OK, m_System->createChannelGroup("G", &group));
    ASSERT_EQ(FMOD_OK, group->setVolume(0.5f));
    // The group already feeds the master, so putting the master under it would close a loop.
    EXPECT_EQ(FMOD_ERR_DSP_CONNECTION, group->addGroup(master));
    static int s_Reads = 0;
    static float s_Seen = 0.0f;
    FMOD_DSP_DESCRIPTION description{};
    std::strcpy(description.name, "Probe");
    // The output buffer already holds the input when the unit is called, so a unit that only
    // changes some samples can work in place. This one doubles the first left sample and leaves
    // the rest as it came.
    description.read = [](FMOD_DSP_STATE*, float* in, float* out, unsigned int, int, int) {
        ++s_Reads;
        s_Seen = out[0];
        EXPECT_EQ(in[0], out[0]);
        out[0] *= 2.0f;
        return FMOD_OK;
    };
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->createDSP(&description, &dsp));
    ASSERT_EQ(FMOD_OK, master->addDSP(dsp, nullptr));
    FMOD::Sound* sound = MemorySound(Wav16(std::vector<int16_t>(4096, 16384), 2, 48000));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel));
    ASSERT_EQ(FMOD_OK, channel->setChannelGroup(group));
    const std::vector<float> out = Pull(1);
    // One block means one call. The unit sits on the master and sees 0.5 (sample) × 0.5 (group
    // volume) = 0.25; it turns the left into 0.5, while the right keeps 0.25. A stereo sound gets
    // no centre gain.
    EXPECT_EQ(1, s_Reads);
    EXPECT_FLOAT_EQ(0.25f, s_Seen);
    EXPECT_FLOAT_EQ(0.5f, out[0]);
    EXPECT_FLOAT_EQ(0.25f, out[1]);
    FMOD::DSP* head = nullptr;
    master->getDSPHead(&head);
    FMOD::DSP* input = nullptr;
    // The added unit is found as the first input of the master's head unit.
    ASSERT_EQ(FMOD_OK, head->getInput(0, &input, nullptr));
    EXPECT_EQ(dsp, input);
}

TEST_F(AudioKit, NonBlockingOpenFinishesOnTheLoaderThread)
{
    const std::string path = ::testing::TempDir() + "kit_nonblocking.wav";
    const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(64, 7), 1, 8000);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(wav.data(), 1, wav.size(), file);
    std::fclose(file);
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->createSound(path.c_str(), FMOD_NONBLOCKING, nullptr, &sound));
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    // No update is called while waiting, so the loader has to finish by itself for this loop to
    // end.
    while (state == FMOD_OPENSTATE_LOADING)
    {
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
        std::this_thread::yield();
    }
    EXPECT_EQ(FMOD_OPENSTATE_READY, state);
    unsigned int length = 0;
    EXPECT_EQ(FMOD_OK, sound->getLength(&length, FMOD_TIMEUNIT_PCM));
    EXPECT_EQ(64u, length);

    FMOD::Sound* missing = nullptr;
    // A missing file is not an error of the call itself, which returns at once; it appears later
    // as the open state.
    ASSERT_EQ(FMOD_OK, m_System->createSound((path + ".none").c_str(), FMOD_NONBLOCKING, nullptr, &missing));
    // The state still says READY from the first sound, so it must be read once before it is
    // tested. The loop also ends if the read itself fails.
    do
    {
        std::this_thread::yield();
    } while (missing->getOpenState(&state, nullptr, nullptr, nullptr) == FMOD_OK && state == FMOD_OPENSTATE_LOADING);
    EXPECT_EQ(FMOD_OPENSTATE_ERROR, state);
    std::remove(path.c_str());
}

TEST_F(AudioKit, UserStreamsAreReadOnTheMixerThreadInOrder)
{
    // A mono float stream at the output rate whose sample n is n / 100000: the mix of a
    // centred voice is that ramp times the pan gain, frame by frame, across refills.
    static uint32_t s_Next = 0;
    static int s_Seeks = 0;
    // Statics outlast the test body, so they are reset for a repeated run in the same process.
    s_Next = 0;
    s_Seeks = 0;
    FMOD_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.numchannels = 1;
    exinfo.defaultfrequency = 48000;
    exinfo.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    exinfo.length = 2000 * sizeof(float); // 2000 frames of mono floats
    // Smaller than the stream and not a multiple of the 256-frame block, so refills fall in the
    // middle of blocks.
    exinfo.decodebuffersize = 300;
    exinfo.pcmreadcallback = [](FMOD_SOUND*, void* data, unsigned int bytes) {
        float* out = static_cast<float*>(data);
        // One mono float is 4 bytes. The counter goes on from the last call, so a refill that was
        // skipped, repeated or out of order would break the ramp.
        for (unsigned int i = 0; i < bytes / 4; ++i)
            out[i] = float(s_Next++) / 100000.0f;
        return FMOD_OK;
    };
    exinfo.pcmsetposcallback = [](FMOD_SOUND*, int, unsigned int position, FMOD_TIMEUNIT) {
        ++s_Seeks;
        s_Next = position;
        return FMOD_OK;
    };
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_2D, &exinfo, &sound));
    void* p1 = nullptr;
    void* p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // A stream has no complete sample data to hand out, so it cannot be locked.
    EXPECT_EQ(FMOD_ERR_BADCOMMAND, sound->lock(0, 4, &p1, &p2, &l1, &l2));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel));
    const std::vector<float> out = Pull(8); // 2048 frames: the stream's 2000, then silence
    const float gain = std::cos(0.78539816f);
    // The frames cover the start, both sides of the first refill at 300, the middle and the last
    // frame. Frame 1234 should give 0.01234 × 0.7071, about 0.00873.
    for (uint32_t f : {0u, 299u, 300u, 301u, 1234u, 1999u})
        EXPECT_NEAR(float(f) / 100000.0f * gain, out[f * 2], 1e-6f) << f;
    EXPECT_EQ(0.0f, out[2010 * 2]);
    EXPECT_EQ(0, s_Seeks); // read in order: no seek
    // The mixer has passed the end, but the channel is only retired by an update.
    m_System->update();
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

TEST_F(AudioKit, TrackerModulesTellTheirChannelCountAndOtherSoundsDoNot)
{
    for (int count : {4, 6, 8})
    {
        dynamic_array<uint8_t> bytes;
        ASSERT_TRUE(WriteTrackerModule(count, bytes));
        // The writer fills the project's own array type, so the bytes are copied into the vector
        // that MemorySound takes.
        FMOD::Sound* module = MemorySound(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_NE(nullptr, module) << count;
        int channels = 0;
        EXPECT_EQ(FMOD_OK, module->getMusicNumChannels(&channels)) << count;
        EXPECT_EQ(count, channels);
        unsigned int length = 0;
        module->getLength(&length, FMOD_TIMEUNIT_PCM);
        EXPECT_GT(length, 0u) << count;
        module->release();
    }
    FMOD::Sound* wav = MemorySound(Wav16(std::vector<int16_t>(10, 0), 1, 8000));
    ASSERT_NE(nullptr, wav);
    // An arbitrary value that must still be there afterwards: the refused call may not touch its
    // destination.
    int channels = 7;
    EXPECT_EQ(FMOD_ERR_FORMAT, wav->getMusicNumChannels(&channels));
    EXPECT_EQ(7, channels);
    wav->release();
}

namespace
{
    // What the frame's parameters leave in a voice.
    struct KitFrameState
    {
        // Values are copied out of the channel, so a state taken before a call can be compared
        // with the one after it.
        FMOD_VECTOR pos, vel;
        float panLevel, spread, pan, minDistance, maxDistance, frequency, volume;
        FMOD_REVERB_CHANNELPROPERTIES reverb;
        bool mute, dirty3D;
        int priority;
    };

    KitFrameState FrameStateOf(FMOD::Channel* channel)
    {
        const audiokit::KitChannel* c = audiokit::Impl(channel);
        // The values fill KitFrameState by position, so this order must follow its fields. Two
        // swapped floats would still compile.
        return {c->pos, c->vel, c->panLevel, c->spread, c->pan, c->minDistance, c->maxDistance, c->frequency, c->volume, c->reverb, c->mute, c->dirty3D,
            c->priority};
    }

    void ExpectSameFrameState(const KitFrameState& a, const KitFrameState& b, int row)
    {
        // The floats are compared exactly, since both ways of setting them must end in the same
        // value. A NaN stored in either voice would also fail here, as it equals nothing.
        for (auto [x, y] : {std::pair{a.pos.x, b.pos.x}, std::pair{a.pos.z, b.pos.z}, std::pair{a.vel.y, b.vel.y}, std::pair{a.panLevel, b.panLevel},
                 std::pair{a.spread, b.spread}, std::pair{a.pan, b.pan}, std::pair{a.minDistance, b.minDistance}, std::pair{a.maxDistance, b.maxDistance},
                 std::pair{a.frequency, b.frequency}, std::pair{a.volume, b.volume}})
            EXPECT_EQ(x, y) << "row " << row;
        // Compared as raw bytes, so the pointer inside counts by its address and not by what it
        // points to.
        EXPECT_EQ(0, std::memcmp(&a.reverb, &b.reverb, sizeof(a.reverb))) << "row " << row;
        EXPECT_EQ(a.mute, b.mute) << "row " << row;
        EXPECT_EQ(a.dirty3D, b.dirty3D) << "row " << row;
        EXPECT_EQ(a.priority, b.priority) << "row " << row;
    }
}

TEST_F(AudioKit, FrameParametersLeaveWhatTheSingleCallsLeaveOrRefuseAsTheyDo)
{
    FMOD::Sound* sound = MemorySound(Wav16(std::vector<int16_t>(4800, 1000), 1, 48000), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Channel* single = nullptr;
    FMOD::Channel* batched = nullptr;
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, true, &single));
    ASSERT_EQ(FMOD_OK, m_System->playSound(FMOD_CHANNEL_FREE, sound, true, &batched));
    // Only the room value is replaced by the frame's parameters. The other values must come
    // through unchanged, which would not show if they all started at zero.
    FMOD_REVERB_CHANNELPROPERTIES start{-300, 0, 7u, nullptr};
    single->setReverbProperties(&start);
    batched->setReverbProperties(&start);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case
    {
        FMOD_CHANNEL_FRAMEPARAMETERS p;
        FMOD_RESULT result;
    };
    // After the two vectors come pan level, spread, whether spread is given, pan, minimum and
    // maximum distance, reverb room, frequency, volume, mute and priority. The refused rows each
    // spoil one field and use the position (7, 7, 7), found in no accepted row, so a partial write
    // would show. Priority 256 is still taken and 257 is not.
    const Case cases[] = {
        {{{1, 2, 3}, {4, 5, 6}, 0.5f, 90.0f, true, -0.25f, 1.0f, 500.0f, -602, 44100.0f, 0.75f, false, 128}, FMOD_OK},
        // Clamped by the kit as its setters clamp; the spread kept when not given.
        {{{-1, 0, 9}, {0, 0, 0}, 1.5f, 720.0f, false, 3.0f, -2.0f, -5.0f, 1000, 96000.0f, 4.0f, true, 0}, FMOD_OK},
        {{{0, 0, 0}, {1, 1, 1}, -1.0f, -30.0f, true, -3.0f, 8.0f, 2.0f, -10000, 1.0f, -1.0f, false, 256}, FMOD_OK},
        // Refused whole: nothing changes.
        {{{7, 7, 7}, {7, 7, 7}, nan, 0.0f, true, 0.0f, 1.0f, 2.0f, 0, 1000.0f, 1.0f, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, nan, true, 0.0f, 1.0f, 2.0f, 0, 1000.0f, 1.0f, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, 0.0f, true, nan, 1.0f, 2.0f, 0, 1000.0f, 1.0f, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, 0.0f, true, 0.0f, 1.0f, nan, 0, 1000.0f, 1.0f, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, 0.0f, true, 0.0f, 1.0f, 2.0f, 0, inf, 1.0f, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, 0.0f, true, 0.0f, 1.0f, 2.0f, 0, 1000.0f, nan, true, 1}, FMOD_ERR_INVALID_FLOAT},
        {{{7, 7, 7}, {7, 7, 7}, 0.0f, 0.0f, true, 0.0f, 1.0f, 2.0f, 0, 1000.0f, 1.0f, true, 257}, FMOD_ERR_INVALID_PARAM},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        // Taken before the flag is cleared below, so it holds the state that a refused call must
        // leave.
        const KitFrameState before = FrameStateOf(batched);
        if (c.result == FMOD_OK)
        {
            const FMOD_CHANNEL_FRAMEPARAMETERS& p = c.p;
            single->set3DAttributes(&p.pos, &p.vel);
            single->set3DPanLevel(p.panLevel);
            // Row 1 does not give a spread, so its 720 is ignored and both voices keep the 90 from
            // row 0.
            if (p.setSpread)
                single->set3DSpread(p.spread);
            single->setPan(p.pan);
            single->set3DMinMaxDistance(p.minDistance, p.maxDistance);
            // Read, change one value and write back: the single setter replaces the whole set, so
            // the other values have to be fetched first.
            FMOD_REVERB_CHANNELPROPERTIES props{};
            single->getReverbProperties(&props);
            props.Room = p.reverbRoom;
            single->setReverbProperties(&props);
            single->setFrequency(p.frequency);
            single->setVolume(p.volume);
            single->setMute(p.mute);
            single->setPriority(p.priority);
        }
        audiokit::Impl(batched)->dirty3D = false; // the call must raise it again
        // Both voices are marked virtual on even rows and real on odd ones, so both answers of the
        // call are tried without any mixing.
        audiokit::Impl(single)->isVirtual = row % 2 == 0;
        audiokit::Impl(batched)->isVirtual = row % 2 == 0;
        FMOD_REVERB_CHANNELPROPERTIES reverb{};
        // Starts as the opposite of the expected answer, so the call must write it to pass.
        bool isVirtual = row % 2 != 0;
        EXPECT_EQ(c.result, batched->setFrameParameters(&c.p, &reverb, &isVirtual)) << "row " << row;
        if (c.result == FMOD_OK)
        {
            ExpectSameFrameState(FrameStateOf(single), FrameStateOf(batched), row);
            FMOD_REVERB_CHANNELPROPERTIES kept{};
            single->getReverbProperties(&kept);
            // The call also hands back the reverb values after its change; they must match what
            // the single voice reads.
            EXPECT_EQ(0, std::memcmp(&kept, &reverb, sizeof(kept))) << "row " << row;
            EXPECT_EQ(row % 2 == 0, isVirtual) << "row " << row;
        }
        else
        {
            // The test itself cleared this flag above, so it is put back before the comparison
            // with the earlier state.
            audiokit::Impl(batched)->dirty3D = before.dirty3D;
            ExpectSameFrameState(before, FrameStateOf(batched), row);
        }
        ++row;
    }
    batched->stop();
    // A stopped channel's handle is refused even with parameters that were accepted before.
    EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, batched->setFrameParameters(&cases[0].p, nullptr, nullptr));
    sound->release();
}

TEST_F(AudioKit, AVorbisStreamThatDecodesNothingIsRefused)
{
    // Streams sox makes: no samples at all, and a half-second tone whose audio page is
    // cut off or damaged; the whole tone still opens.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (tools/install-dependencies.sh installs it)";
    std::string folder = ::testing::TempDir() + "kit_vorbis_XXXXXX";
    // Replaces the six X with a unique name inside the string itself, so it needs writable
    // characters.
    ASSERT_NE(nullptr, mkdtemp(folder.data()));
    // Runs sox with no input file, so the effects make the sound, and returns the written file's
    // bytes.
    const auto made = [&folder](const char* name, const std::string& arguments) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(0, std::system(("sox -n -r 22050 -c 1 '" + path + "' " + arguments + " 2>&1").c_str()));
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<uint8_t> empty = made("empty.ogg", "trim 0 0");
    const std::vector<uint8_t> tone = made("tone.ogg", "synth 0.5 sine 440");
    // Both files are already in memory, so the folder can go before any check ends the test.
    std::filesystem::remove_all(folder);
    ASSERT_GT(empty.size(), 100u);
    ASSERT_GT(tone.size(), 100u);
    // The pages: the identification header, the comment and setup headers, the audio.
    std::vector<size_t> pageStarts;
    // An Ogg page has 27 fixed bytes, the last of which is the number of segments, then one length
    // byte for each segment, then the body, whose size is the sum of those lengths. The
    // identification page has one segment of 30 bytes, so the next page starts at 27 + 1 + 30 =
    // 58. Each step is at least 27 bytes, so the loop ends.
    for (size_t at = 0; at + 27 <= tone.size();)
    {
        pageStarts.push_back(at);
        size_t body = 0;
        for (size_t i = 0; i < tone[at + 26]; ++i)
            body += tone[at + 27 + i];
        at += 27 + tone[at + 26] + body;
    }
    // The rows below cut and damage at the third page, so its index must exist.
    ASSERT_EQ(3u, pageStarts.size());
    std::vector<uint8_t> damaged = tone;
    // Begins beyond the page's fixed header and changes every seventh byte, so the page is still
    // found but its contents no longer match its checksum.
    for (size_t i = pageStarts[2] + 60; i < damaged.size(); i += 7)
        damaged[i] ^= 0x5A;
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } kNothing[] = {
        {"no samples", empty},
        {"cut after its headers", std::vector<uint8_t>(tone.begin(), tone.begin() + long(pageStarts[2]))},
        {"its audio page damaged", damaged},
    };
    for (const auto& row : kNothing)
    {
        SCOPED_TRACE(row.name);
        FMOD_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(row.bytes.size());
        FMOD::Sound* sound = nullptr;
        // The headers can be read in these streams, so the answer is a bad file and not the
        // unknown format that a cut WAV or bank gets.
        EXPECT_EQ(FMOD_ERR_FILE_BAD, m_System->createSound(reinterpret_cast<const char*>(row.bytes.data()), FMOD_OPENMEMORY, &exinfo, &sound));
        EXPECT_EQ(nullptr, sound);
    }
    FMOD::Sound* sound = MemorySound(tone);
    ASSERT_NE(nullptr, sound);
    unsigned length = 0;
    EXPECT_EQ(FMOD_OK, sound->getLength(&length, FMOD_TIMEUNIT_PCM));
    // 0.5 s × 22050 Hz = 11025 frames. This also shows that the refusals above come from what was
    // done to the bytes.
    EXPECT_EQ(11025u, length);
    sound->release();
}

namespace
{
    // An output whose driver list the test changes between updates.
    struct ChangingDrivers
    {
        // Must not exceed the four names below, as the output's callbacks index them by driver
        // number.
        int count = 2;
        char names[4][32] = {"First", "Second", "Third", "Fourth"};
    };
    // The output's callbacks capture nothing and find the test's list through this pointer. It
    // points to a local of the test, so it holds only while that test runs.
    ChangingDrivers* s_Drivers = nullptr;
    std::vector<FMOD_SYSTEM_CALLBACKTYPE> s_SystemCalls;
    FMOD_SYSTEM* s_CalledWith = nullptr;

    FMOD_RESULT RecordSystemCall(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* data1, void* data2)
    {
        EXPECT_EQ(nullptr, data1);
        EXPECT_EQ(nullptr, data2);
        s_CalledWith = system;
        s_SystemCalls.push_back(type);
        // Inside the callback the kit is free: the driver list can be read and a driver
        // selected, as the engine's callback does.
        int drivers = 0;
        EXPECT_EQ(FMOD_OK, reinterpret_cast<FMOD::System*>(system)->getNumDrivers(&drivers));
        EXPECT_EQ(FMOD_OK, reinterpret_cast<FMOD::System*>(system)->setDriver(0));
        return FMOD_ERR_INTERNAL; // what the callback answers is not the update's
    }
}

// The stored system callback is called from the kit's update, once for each change of
// the output driver list (a driver added or gone, a driver renamed), with the type of a
// device-list change; updates without a change and a system without a callback call
// nothing.
TEST(AudioKitSystemCallback, TheUpdateReportsEachChangeOfTheDriverListOnce)
{
    // Declared before the system and kept until after its release, since the kit reads the list
    // through the output's callbacks.
    ChangingDrivers drivers;
    s_Drivers = &drivers;
    FMOD_OUTPUT_DESCRIPTION output = PulledOutput();
    output.getnumdrivers = [](void*, int* count) {
        *count = s_Drivers->count;
        return FMOD_OK;
    };
    output.getdrivername = [](void*, int id, char* name, int length) {
        std::snprintf(name, size_t(length), "%s", s_Drivers->names[id]);
        return FMOD_OK;
    };
    FMOD::SetDetectedOutput(&output);
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD::System_Create(&system));
    ASSERT_EQ(FMOD_OK, system->init(8, 0, nullptr));
    s_SystemCalls.clear();
    EXPECT_EQ(FMOD_OK, system->update());
    EXPECT_TRUE(s_SystemCalls.empty()) << "no callback stored";
    // A change made while no callback is stored is used up by this update. The first row below
    // keeps the count at 3 and expects silence, so the old change must not be reported late.
    drivers.count = 3;
    EXPECT_EQ(FMOD_OK, system->update());
    EXPECT_TRUE(s_SystemCalls.empty()) << "no callback stored";

    ASSERT_EQ(FMOD_OK, system->setCallback(RecordSystemCall));
    struct Case
    {
        const char* name;
        int count;
        const char* renamed; // the new name of driver 0, or null
        bool reported;
    };
    // Each row is compared with the list the row before it left, so their order matters. Going
    // from 4 drivers to 2 is one report and not two, and a new name counts although the number
    // stays the same.
    const Case cases[] = {
        {"unchanged", 3, nullptr, false},
        {"a driver added", 4, nullptr, true},
        {"unchanged after it", 4, nullptr, false},
        {"two drivers gone", 2, nullptr, true},
        {"a driver renamed", 2, "Headset", true},
        {"unchanged again", 2, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        drivers.count = c.count;
        // The new name stays for the rows after it, which is why the last row is unchanged.
        if (c.renamed != nullptr)
            std::snprintf(drivers.names[0], sizeof(drivers.names[0]), "%s", c.renamed);
        s_SystemCalls.clear();
        s_CalledWith = nullptr;
        EXPECT_EQ(FMOD_OK, system->update());
        if (c.reported)
        {
            // Must stop the test when it fails, as the next line reads the first element.
            ASSERT_EQ(1u, s_SystemCalls.size());
            EXPECT_EQ(FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, s_SystemCalls[0]);
            EXPECT_EQ(reinterpret_cast<FMOD_SYSTEM*>(system), s_CalledWith);
        }
        else
            EXPECT_TRUE(s_SystemCalls.empty());
    }
    // The system goes first, while the output and the driver list it may still ask for are in
    // place.
    system->release();
    FMOD::SetDetectedOutput(nullptr);
    s_Drivers = nullptr;
}
