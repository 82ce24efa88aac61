#include "Modules/video/playback/VideoPlayback.h"

#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "VideoTestSupport.h"

#include <cmath>
#include <thread>
#include <vector>

namespace
{
double s_Now = 0.0;
double TestNow()
{
    return s_Now;
}

int s_Ends = 0;
void CountEnd(void*)
{
    ++s_Ends;
}

int s_Seeks = 0;
void CountSeek(void*)
{
    ++s_Seeks;
}

class VideoPlaybackTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        s_Now = 50.0;
        s_Ends = 0;
        s_Seeks = 0;
    }

    // 30 frames at 30 fps, 16 x 16, with optional stereo sound.
    ThreadedVideoPlayback::OpenOptions Clip(const char* name, bool sound = false, double duration = -1.0)
    {
        WebMWriterOptions options;
        options.width = 16;
        options.height = 16;
        options.frameCount = 30;
        options.durationSeconds = duration;
        if (sound)
            options.audioTracks.resize(1);
        ThreadedVideoPlayback::OpenOptions open;
        open.path = WriteClip(name, options);
        open.framePoolSize = 4;
        open.endCallback = CountEnd;
        open.now = TestNow;
        return open;
    }

    // Runs the main-thread jobs until the open has completed (the background open job
    // hands over to one).
    static void WaitForOpen(ThreadedVideoPlayback& playback)
    {
        while (!playback.IsOpenCompleted())
        {
            if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
                queue->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
    }

    static void Fill(ThreadedVideoPlayback& playback)
    {
        WaitForOpen(playback);
        while (playback.DecodeStep())
        {
        }
    }
};
} // namespace

TEST_F(VideoPlaybackTest, NoSourceOrAFailedOpenIsError2)
{
    ThreadedVideoPlayback::OpenOptions ogv;
    ogv.path = "movie.ogv";
    ThreadedVideoPlayback none(ogv);
    EXPECT_EQ(none.GetError(), 2);
    EXPECT_FALSE(none.IsPrepared());
    EXPECT_EQ(none.GetFrameRate(), 30.0);
    EXPECT_EQ(none.GetDuration(), 0.0);
    EXPECT_EQ(none.GetAudioTrackCount(), 0);
    ThreadedVideoPlayback::OpenOptions missing;
    missing.path = "/nonexistent/clip.webm";
    ThreadedVideoPlayback failed(missing);
    WaitForOpen(failed);
    EXPECT_EQ(failed.GetError(), 2);
    EXPECT_FALSE(failed.IsReady());
    TakeLog();
    ThreadedVideoPlayback good(Clip("good.webm"));
    WaitForOpen(good);
    EXPECT_EQ(good.GetError(), 0);
    EXPECT_EQ(good.GetWidth(), 16u);
    EXPECT_FALSE(good.IsPrepared());
    Fill(good);
    EXPECT_TRUE(good.IsPrepared());
}

TEST_F(VideoPlaybackTest, TheEndIsReportedOnceAndPauses)
{
    ThreadedVideoPlayback playback(Clip("end.webm"));
    Fill(playback);
    playback.Play();
    playback.Update();
    EXPECT_EQ(s_Ends, 0);
    s_Now += 5.0;
    EXPECT_LT(playback.GetTime(), playback.GetDuration());
    playback.Update();
    EXPECT_EQ(s_Ends, 1);
    EXPECT_FALSE(playback.IsPlaying());
    playback.Update();
    EXPECT_EQ(s_Ends, 1);
}

TEST_F(VideoPlaybackTest, LoopingReportsEachPassAndClipsWithoutLengthStayAtZero)
{
    ThreadedVideoPlayback playback(Clip("loop.webm"));
    playback.SetLooping(true);
    Fill(playback);
    playback.Play();
    playback.Update();
    s_Now += 0.9;
    playback.Update();
    s_Now += 0.2;
    EXPECT_NEAR(playback.GetTime(), 0.1, 1e-9);
    playback.Update();
    EXPECT_EQ(s_Ends, 1);
    EXPECT_TRUE(playback.IsPlaying());
    s_Now += 0.95;
    playback.Update();
    EXPECT_EQ(s_Ends, 2);
    // The last frame decoded asks for the media to start again.
    for (int i = 0; i < 40 && !playback.IsLoopRestartPending(); ++i)
    {
        playback.GetOutput()->GetFrames().ResetAll();
        playback.DecodeStep();
    }
    EXPECT_TRUE(playback.IsLoopRestartPending());

    ThreadedVideoPlayback empty(Clip("empty.webm", false, 0.0));
    WaitForOpen(empty);
    empty.SetLooping(true);
    empty.Play();
    s_Now += 3.0;
    EXPECT_EQ(empty.GetTime(), 0.0);
}

TEST_F(VideoPlaybackTest, ThePixelAspectRatioComesFromTheMedia)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 2;
    options.displayWidth = 32;
    options.displayHeight = 16;
    ThreadedVideoPlayback::OpenOptions open = Clip("wide.webm");
    open.path = WriteClip("wide.webm", options);
    ThreadedVideoPlayback playback(open);
    WaitForOpen(playback);
    EXPECT_EQ(playback.GetPixelAspectRatioNumerator(), 2u);
    EXPECT_EQ(playback.GetPixelAspectRatioDenominator(), 1u);
}

TEST_F(VideoPlaybackTest, SeeksAreClampedAndCompleteOnTheMainThread)
{
    ThreadedVideoPlayback playback(Clip("seek.webm"));
    Fill(playback);
    playback.Play();
    playback.SeekToFrame(1000, CountSeek, nullptr);
    EXPECT_EQ(playback.GetPendingSeekFrame(), 29);
    EXPECT_TRUE(playback.GetClock().IsSeekUnderWay());
    playback.SeekToFrame(-5, CountSeek, nullptr);
    EXPECT_EQ(playback.GetPendingSeekFrame(), 0);
    playback.SeekToTime(0.5, CountSeek, nullptr);
    EXPECT_EQ(playback.GetPendingSeekFrame(), 15);
    // Nothing is shown while the seek is pending.
    EXPECT_FALSE(playback.UpdateTexture(0.5, nullptr, nullptr));
    EXPECT_FALSE(playback.DecodeStep());
    EXPECT_EQ(playback.GetPendingSeekFrame(), -1);
    EXPECT_EQ(s_Seeks, 0);
    playback.Update();
    EXPECT_EQ(s_Seeks, 1);
    EXPECT_NEAR(playback.GetTime(), 0.5, 1e-9);
    EXPECT_FALSE(playback.GetClock().IsSeekUnderWay());
    Fill(playback);
    int64_t shown = -1;
    EXPECT_TRUE(playback.UpdateTexture(playback.GetTime(), nullptr, &shown));
    // A seek that keeps paused leaves the clock where it was.
    playback.Pause();
    const double before = playback.GetTime();
    playback.SeekToTimeKeepPaused(0.8);
    playback.DecodeStep();
    playback.Update();
    EXPECT_EQ(playback.GetTime(), before);
}

TEST_F(VideoPlaybackTest, WithoutSkippingEveryDecodedFrameIsShownInTurn)
{
    ThreadedVideoPlayback playback(Clip("noskip.webm"));
    Fill(playback);
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(16, 16, 3));
    playback.Play();
    // Three frames' time went by before anything was shown.
    s_Now += 0.1;
    int64_t shown = -1;
    for (int64_t expected = 0; expected < 3; ++expected)
    {
        EXPECT_TRUE(playback.UpdateTextureNoSkip(texture, &shown));
        EXPECT_EQ(shown, expected);
    }
    // Caught up: the frame of the playback time, as skipping would show it.
    EXPECT_TRUE(playback.UpdateTextureNoSkip(texture, &shown));
    EXPECT_EQ(shown, 3);
    // Nothing decoded is left to show.
    EXPECT_FALSE(playback.UpdateTextureNoSkip(texture, &shown));
    DestroyObjectImmediate(texture);
}

TEST_F(VideoPlaybackTest, DriftBeyondFiveFramesIsCorrectedInGrowingSteps)
{
    ThreadedVideoPlayback playback(Clip("drift.webm"));
    Fill(playback);
    VideoReferenceTime reference;
    playback.SetReferenceTime(&reference, nullptr, nullptr);
    playback.Play();
    // Four frames behind: left alone.
    reference.SetTime(4.0 / 30.0);
    playback.Update();
    EXPECT_EQ(playback.GetPendingSeekFrame(), -1);
    EXPECT_EQ(playback.GetDriftStepFactor(), 0.5);
    // Ten frames behind: a seek by half of it past the reference position, and the
    // next step is 0.75.
    reference.SetTime(10.0 / 30.0);
    playback.Update();
    EXPECT_TRUE(playback.GetClock().IsDriftSeekUnderWay());
    EXPECT_EQ(playback.GetPendingSeekFrame(), 15);
    EXPECT_DOUBLE_EQ(playback.GetDriftStepFactor(), 0.75);
    playback.DecodeStep();
    playback.Update();
    EXPECT_FALSE(playback.GetClock().IsDriftSeekUnderWay());
}

TEST_F(VideoPlaybackTest, DoubleSpeedWritesHalfOfEachChunk)
{
    for (const double speed : {1.0, 2.0})
    {
        ThreadedVideoPlayback playback(Clip(speed == 1.0 ? "normal.webm" : "fast.webm", true));
        VideoAudioFeed feed(2, 48000, 0);
        WaitForOpen(playback);
        playback.SetAudioTrackTarget(0, true, &feed);
        Fill(playback);
        playback.SetPlaybackSpeed(speed);
        playback.Play();
        VideoFrame* frame = playback.GetOutput()->GetFrames().FirstReady();
        ASSERT_NE(frame, nullptr);
        const dynamic_array<float>* samples = playback.GetOutput()->GetFrameAudio(frame, 0);
        ASSERT_NE(samples, nullptr);
        const uint32_t chunk = uint32_t(samples->size() / 2);
        ASSERT_GT(chunk, 0u);
        ASSERT_TRUE(playback.UpdateTexture(0.0, nullptr, nullptr));
        EXPECT_EQ(feed.GetRing().BufferedBytes(), uint32_t(chunk / speed) * 8u) << speed;
    }
}

// The tracks get each decoded frame's sound once, in decode order: frames decoded
// before the start go out when playing reaches them (also when presenting skips them),
// and frames decoded while playing at once.
TEST_F(VideoPlaybackTest, EveryDecodedFramesSoundReachesItsTrackOnceInOrder)
{
    ThreadedVideoPlayback playback(Clip("order.webm", true));
    VideoAudioFeed feed(2, 48000, 0);
    WaitForOpen(playback);
    playback.SetAudioTrackTarget(0, true, &feed);
    Fill(playback);
    std::vector<float> expected;
    const auto takeSound = [&](int64_t index) {
        for (VideoFrame* frame : playback.GetOutput()->GetFrames().Snapshot())
        {
            if (frame->ready && frame->index == index && frame->audio.size() > 0 && frame->audio[0] != nullptr)
                expected.insert(expected.end(), frame->audio[0]->begin(), frame->audio[0]->end());
        }
    };
    for (int64_t index = 0; index < 4; ++index)
        takeSound(index);
    ASSERT_FALSE(expected.empty());
    // Decoded while stopped: nothing is fed yet.
    EXPECT_EQ(feed.GetRing().BufferedBytes(), 0u);
    playback.Play();
    // Three and a half frames later the fourth frame is shown, the first three skipped.
    s_Now += 3.5 / 30.0;
    ASSERT_TRUE(playback.UpdateTextureSkipping(nullptr, nullptr));
    EXPECT_EQ(feed.GetRing().BufferedBytes(), uint32_t(expected.size() * sizeof(float)));
    // A frame decoded while playing is fed before it is shown.
    ASSERT_TRUE(playback.DecodeStep());
    takeSound(4);
    EXPECT_EQ(feed.GetRing().BufferedBytes(), uint32_t(expected.size() * sizeof(float)));
    // Presenting it feeds nothing twice.
    s_Now += 1.0 / 30.0;
    ASSERT_TRUE(playback.UpdateTextureSkipping(nullptr, nullptr));
    EXPECT_EQ(feed.GetRing().BufferedBytes(), uint32_t(expected.size() * sizeof(float)));
    // The ring holds the chunks in decode order (the test reads as the mixer would).
    std::vector<float> played(expected.size());
    SampleRingBuffer& ring = const_cast<SampleRingBuffer&>(feed.GetRing());
    ASSERT_EQ(ring.Read(played.data(), uint32_t(played.size() / 2)), uint32_t(played.size() / 2));
    EXPECT_EQ(played, expected);
    playback.Stop();
}

TEST_F(VideoPlaybackTest, ATrackTakesSoundOnlyWhileItsSourceCanPlayIt)
{
    GameObject* speaker = CreateGameObjectWithComponents("speaker", "Transform", "AudioSource", nullptr);
    ASSERT_NE(speaker, nullptr);
    AudioSource* source = speaker->QueryComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    ThreadedVideoPlayback playback(Clip("speaker.webm", true));
    VideoAudioFeed feed(2, 48000, source->GetInstanceID());
    WaitForOpen(playback);
    playback.SetAudioTrackTarget(0, true, &feed);
    Fill(playback);
    playback.Play();
    // Each decoded and presented frame hands its sound over while the source is enabled
    // and its GameObject active; the state is read by the playback's update.
    struct Step
    {
        const char* what;
        bool sourceEnabled;
        bool objectActive;
        bool takesSound;
    };
    const Step steps[] = {
        {"playing", true, true, true},
        {"source disabled", false, true, false},
        {"enabled again", true, true, true},
        {"object inactive", true, false, false},
        {"active again", true, true, true},
    };
    double time = 0.0;
    for (const Step& step : steps)
    {
        source->SetEnabled(step.sourceEnabled);
        if (step.objectActive && !speaker->IsSelfActive())
            speaker->Activate();
        else if (!step.objectActive && speaker->IsSelfActive())
            speaker->Deactivate(0);
        playback.Update();
        // Sound is fed as frames are decoded while playing, and as they are shown.
        const uint32_t before = feed.GetRing().BufferedBytes();
        while (playback.DecodeStep())
        {
        }
        ASSERT_TRUE(playback.UpdateTexture(time, nullptr, nullptr)) << step.what;
        EXPECT_EQ(feed.GetRing().BufferedBytes() > before, step.takesSound) << step.what;
        time += 1.0 / 30.0;
    }
    playback.Stop();
    DestroyObjectImmediate(speaker);
}

// A track routed to an AudioSource plays through a feed the playback makes for it. When
// the source is destroyed its feed is detached: the playback's update frees it, so the
// track is free to take the next source it is routed to.
TEST_F(VideoPlaybackTest, TheUpdateFreesAFeedItsDestroyedSourceLeftAndTheTrackTakesTheNextSource)
{
    // The kit mixes into an output of its own for the test (no callbacks: nothing plays).
    FMOD_OUTPUT_DESCRIPTION output{};
    output.name = "VideoTestOutput";
    output.version = 0x10000;
    FMOD::SetDetectedOutput(&output);
    AudioManager* audio = static_cast<AudioManager*>(
        Object::Produce(&AudioManager::s_TypeRecord, &AudioManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    audio->Reset();
    GetManagerContext().SetManager(kManagerAudioManager, audio);
    audio->Awake(0);
    ASSERT_NE(audio->GetFMODSystem(), nullptr);
    GameObject* first = CreateGameObjectWithComponents("first speaker", "Transform", "AudioSource", nullptr);
    GameObject* second = CreateGameObjectWithComponents("second speaker", "Transform", "AudioSource", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    AudioSource* firstSource = first->QueryComponent<AudioSource>();
    AudioSource* secondSource = second->QueryComponent<AudioSource>();
    {
        ThreadedVideoPlayback playback(Clip("speakers.webm", true));
        WaitForOpen(playback);
        playback.SetAudioTrackSource(0, true, firstSource->GetInstanceID());
        EXPECT_FALSE(firstSource->m_Feeds.Empty());
        EXPECT_GT(playback.GetAudioTrackFreeFrames(0), 0u);

        DestroyObjectImmediate(first);
        EXPECT_EQ(playback.GetAudioTrackFreeFrames(0), 0u);
        playback.Update();
        playback.SetAudioTrackSource(0, true, secondSource->GetInstanceID());
        EXPECT_FALSE(secondSource->m_Feeds.Empty());
        EXPECT_GT(playback.GetAudioTrackFreeFrames(0), 0u);
    }
    // The playback's end gives the live feed back to its source.
    EXPECT_TRUE(secondSource->m_Feeds.Empty());
    DestroyObjectImmediate(second);
    audio->CleanupOnMainThread();
    GetManagerContext().SetManager(kManagerAudioManager, nullptr);
    DeleteObject(audio);
    FMOD::SetDetectedOutput(nullptr);
}

TEST_F(VideoPlaybackTest, TrackOutputsAndSeekResultsAreVideoMemory)
{
    ThreadedVideoPlayback playback(Clip("memory.webm", true));
    Fill(playback);
    MemoryManager& memory = GetMemoryManager();
    const auto count = [&](auto&& step) {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        step();
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(kMemVideo);
    };
    // Routing track 2 makes the records of tracks 0 to 2.
    EXPECT_GE(count([&] { playback.SetAudioTrackTarget(2, false, nullptr); }), 1u);
    // The seek's result travels from the decoding thread (here the test's) in an array.
    playback.SeekToFrame(3, nullptr, nullptr);
    EXPECT_GE(count([&] { playback.DecodeStep(); }), 1u);
    playback.Update();
}
