#include "Modules/Audio/Public/VideoAudioFeed.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/ShortFader.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    float Ramp(int i)
    {
        return GetFadeRamp()[size_t(i)];
    }

    class VideoAudioFeedScene : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Object = CreateGameObjectWithHideFlags("Screen", false, 0, "Transform", nullptr);
            m_Source = static_cast<AudioSource*>(AddComponentWithoutChecks(*m_Object, &AudioSource::s_TypeRecord));
            m_Source->Reset();
            m_Source->m_PlayOnAwake = false;
            m_Object->Activate();
        }
        void TearDown() override
        {
            if (m_Object != nullptr)
                DestroyObjectImmediate(m_Object);
            DestroyAudioManagerInSlot(m_Manager);
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        GameObject* m_Object = nullptr;
        AudioSource* m_Source = nullptr;
    };
}

TEST(ShortFades, FullAndCompressedRampsAndEmptyBlocks)
{
    EXPECT_EQ(0.0f, Ramp(0));
    EXPECT_NEAR(0.9994f, Ramp(63), 1e-4f);
    ShortFader stereo{2, false};
    EXPECT_EQ(128u, GetFadeLength(stereo));

    // 100 frames: the first 64 rise from silence, the rest stay whole.
    ShortFader mono{1, true};
    std::vector<float> block(100, 1.0f);
    FadeIn(mono, block.data(), block.size());
    EXPECT_FALSE(mono.fadeInPending);
    EXPECT_EQ(0.0f, block[0]);
    EXPECT_FLOAT_EQ(Ramp(1), block[1]);
    EXPECT_FLOAT_EQ(Ramp(63), block[63]);
    EXPECT_EQ(1.0f, block[64]);

    // 16 stereo frames: the ramp is walked 4 entries per frame, both channels alike.
    std::vector<float> small(32, 1.0f);
    FadeIn(stereo, small.data(), small.size());
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_FLOAT_EQ(Ramp(4 * k), small[size_t(2 * k)]) << k;
        EXPECT_EQ(small[size_t(2 * k)], small[size_t(2 * k + 1)]);
    }

    // A fade-out writes the source's last frames, falling, from the destination's start.
    std::vector<float> source(100, 1.0f), destination(64, -1.0f);
    FadeOut(mono, source.data(), source.size(), destination.data());
    EXPECT_TRUE(mono.fadeInPending);
    EXPECT_FLOAT_EQ(Ramp(63), destination[0]);
    EXPECT_FLOAT_EQ(Ramp(0), destination[63]);

    ShortFader empty{1, true};
    FadeIn(empty, nullptr, 0);
    EXPECT_FALSE(empty.fadeInPending);
    FadeOut(empty, nullptr, 0, nullptr);
    EXPECT_TRUE(empty.fadeInPending);
}

TEST(VideoAudioFeedRing, CapacityIsThePowerOfTwoUnderEightTimesChannelsTimesRate)
{
    struct Case
    {
        int channels, rate;
        uint32_t bytes;
    };
    const Case cases[] = {
        {2, 44100, 524288}, {2, 48000, 524288}, {1, 1, 4}, {6, 48000, 2097152}, {0, 48000, 0}, {2, 0, 0}, {-1, 48000, 0},
        {1, 1 << 29, 1u << 31}, {1, (1 << 29) + 1, 0}, {65535, 1 << 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, VideoAudioFeed::RingCapacity(c.channels, c.rate)) << c.channels << " " << c.rate;
}

TEST(VideoAudioFeedRing, SilenceFadeInRunningDryAndSkips)
{
    VideoAudioFeed feed(1, 48000, 0);
    std::vector<float> block(256, -1.0f);
    // Nothing written: silence.
    feed.ReadSamples(block.data(), 256);
    for (float s : block)
        ASSERT_EQ(0.0f, s);

    // The first samples come after 64 silent frames, faded in.
    std::vector<float> ones(200, 1.0f);
    ASSERT_EQ(200u, feed.WriteSamples(ones.data(), 200));
    feed.ReadSamples(block.data(), 256);
    EXPECT_EQ(0.0f, block[63]);
    EXPECT_EQ(0.0f, block[64]);
    EXPECT_FLOAT_EQ(Ramp(1), block[65]);
    EXPECT_EQ(1.0f, block[64 + 100]);
    // 200 frames read into 192 places: 8 stay buffered, the block ends without a fade.
    EXPECT_EQ(1.0f, block[255]);

    // The writer stops: the last frames fade out, silence after them.
    feed.ReadSamples(block.data(), 256);
    EXPECT_FLOAT_EQ(Ramp(63), block[0]);
    EXPECT_EQ(0.0f, block[8]);
    EXPECT_EQ(0.0f, block[255]);

    // It resumes: 64 silent frames and a fade-in again.
    ASSERT_EQ(200u, feed.WriteSamples(ones.data(), 200));
    feed.ReadSamples(block.data(), 256);
    EXPECT_EQ(0.0f, block[64]);
    EXPECT_FLOAT_EQ(Ramp(1), block[65]);

    // A flush of 10000 buffered frames: at most 64 old frames fade out, newer follow faded in.
    VideoAudioFeed flushed(1, 48000, 0);
    std::vector<float> old(10000, 0.5f), fresh(1000, -0.25f);
    ASSERT_EQ(10000u, flushed.WriteSamples(old.data(), 10000));
    flushed.ReadSamples(block.data(), 256); // consumes the first fade-in: 64 silent + 192 frames
    flushed.SkipBufferedSamples();
    ASSERT_EQ(1000u, flushed.WriteSamples(fresh.data(), 1000));
    flushed.ReadSamples(block.data(), 256);
    EXPECT_FLOAT_EQ(0.5f * Ramp(63), block[0]);
    EXPECT_GT(block[62], 0.0f);
    EXPECT_EQ(0.0f, block[63]); // the fade-out ends at r[0]
    EXPECT_EQ(0.0f, block[64]);                       // the fade-in of the new frames starts at 0
    EXPECT_FLOAT_EQ(-0.25f * Ramp(1), block[65]);
    EXPECT_EQ(-0.25f, block[200]);
    EXPECT_EQ((1000u - 192u) * 4u, flushed.GetRing().BufferedBytes());
}

TEST(VideoAudioFeedRing, OneWriterAndOneReaderKeepEveryFrameInOrder)
{
    // Three-channel frames: 12 bytes never divide the ring, so both sides step over
    // short tails.
    SampleRingBuffer ring(VideoAudioFeed::RingCapacity(3, 1000), 12);
    constexpr uint32_t kFrames = 200000;
    std::atomic<bool> failed{false};
    std::thread writer([&ring] {
        float frame[3 * 64];
        uint32_t next = 0;
        while (next < kFrames)
        {
            const uint32_t count = std::min(64u, kFrames - next);
            for (uint32_t i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c)
                    frame[i * 3 + uint32_t(c)] = float(next + i);
            next += ring.Write(frame, count);
            if (next < kFrames)
                std::this_thread::yield();
        }
    });
    float frames[3 * 100];
    uint32_t expected = 0;
    while (expected < kFrames && !failed.load())
    {
        const uint32_t got = ring.Read(frames, 100);
        for (uint32_t i = 0; i < got; ++i, ++expected)
            if (frames[i * 3] != float(expected) || frames[i * 3 + 2] != float(expected))
                failed.store(true);
        if (got == 0)
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(kFrames, expected);
}

TEST_F(VideoAudioFeedScene, AFeedPlaysThroughItsSourceAndFollowsItsState)
{
    EXPECT_EQ(nullptr, m_Source->CreateVideoAudioFeed(0, 48000));
    EXPECT_EQ(nullptr, m_Source->CreateVideoAudioFeed(2, 0));
    VideoAudioFeed* feed = m_Source->CreateVideoAudioFeed(1, 24000);
    ASSERT_NE(nullptr, feed);
    std::vector<float> level(12000, 0.5f);
    ASSERT_EQ(12000u, feed->WriteSamples(level.data(), 12000));
    m_Manager->Update();
    // The 24 kHz track is resampled to the 48 kHz output: 128 silent frames (64 of
    // the track), then the centred level.
    const std::vector<float> out = PullOutput(m_Manager, 20);
    const float centred = 0.5f * std::cos(0.78539816f);
    EXPECT_EQ(0.0f, out[100 * 2]);
    EXPECT_NEAR(centred, out[1000 * 2], 1e-4f);
    EXPECT_NEAR(centred, out[1000 * 2 + 1], 1e-4f);
    EXPECT_NEAR(double(centred), ChannelRms(out, 0, 512, 5000), 1e-3);

    // A disabled source's feed plays on muted; enabling it again follows its Mute.
    m_Source->SetEnabled(false);
    bool mute = false;
    feed->GetChannel()->GetFMODChannel()->getMute(&mute);
    EXPECT_TRUE(mute);
    EXPECT_EQ(0.0, ChannelRms(PullOutput(m_Manager, 4), 0, 0, 1024));
    m_Source->SetEnabled(true);
    feed->GetChannel()->GetFMODChannel()->getMute(&mute);
    EXPECT_FALSE(mute);
    EXPECT_GT(ChannelRms(PullOutput(m_Manager, 4), 0, 0, 1024), 0.1);

    AudioSource::ReleaseVideoAudioFeed(feed);
    EXPECT_TRUE(m_Source->m_Feeds.Empty());
}

TEST_F(VideoAudioFeedScene, FeedsOfADestroyedSourceAreDetachedAndFreedByTheVideo)
{
    VideoAudioFeed* first = m_Source->CreateVideoAudioFeed(2, 48000);
    VideoAudioFeed* second = m_Source->CreateVideoAudioFeed(2, 48000);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    DestroyObjectImmediate(m_Object);
    m_Object = nullptr;
    EXPECT_TRUE(first->IsDetached());
    EXPECT_EQ(nullptr, first->GetChannel());
    const float frame[2] = {0.5f, 0.5f};
    EXPECT_EQ(0u, first->WriteSamples(frame, 1));
    // The source is gone: the release takes the feed alone.
    AudioSource::ReleaseVideoAudioFeed(first);
    AudioSource::ReleaseVideoAudioFeed(second);
}

TEST(ShortFades, TheFullFadeEqualsTheInterpolatedForm)
{
    // The described form for any length: positions k × 64 / n between two ramp entries.
    auto described = [](std::vector<float> block, size_t channels, bool in) {
        const size_t frames = block.size() / channels;
        const size_t n = std::min<size_t>(frames, 64);
        const float step = 64.0f / float(n);
        float p = 0.0f;
        std::vector<float> out = block;
        for (size_t k = 0; k < n; ++k, p += step)
        {
            const int i = int(p);
            const int j = std::min(int(p + step), 63);
            const float f = p - float(i);
            const float g = in ? Ramp(i) + (Ramp(j) - Ramp(i)) * f : Ramp(63 - i) + (Ramp(63 - j) - Ramp(63 - i)) * f;
            for (size_t c = 0; c < channels; ++c)
            {
                if (in)
                    out[k * channels + c] = block[k * channels + c] * g;
                else
                    out[k * channels + c] = block[(frames - n + k) * channels + c] * g;
            }
        }
        if (!in)
            out.resize(n * channels);
        return out;
    };
    // Every channel count the full fade has a loop of its own for, and one it has not.
    for (size_t channels : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(6), size_t(8)})
        for (size_t frames : {size_t(16), size_t(64), size_t(100)})
        {
            std::vector<float> block(frames * channels);
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = 0.25f + float(i % 7) * 0.1f;
            ShortFader fader{uint16_t(channels), true};
            std::vector<float> faded = block;
            FadeIn(fader, faded.data(), faded.size());
            EXPECT_EQ(described(block, channels, true), faded) << channels << " " << frames;
            std::vector<float> out(std::min<size_t>(frames, 64) * channels);
            FadeOut(fader, block.data(), block.size(), out.data());
            EXPECT_EQ(described(block, channels, false), out) << channels << " " << frames;
        }
}
