/*
 * Drives a clip playable by hand: time steps and setters put commands in its queue, and
 * ProcessCommands carries them out, which is when a playback is created. The delay tests only look
 * at the queue and discard it, so they need no clip. The other tests use a real file, process the
 * commands and wait for the open to finish before going on.
 */
#include "Modules/video/playback/VideoClipPlayable.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Modules/video/playback/VideoPlayback.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "VideoTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
class VideoClipPlayableTest : public VideoTest
{
protected:
    // The manager goes first, then the main-thread jobs still queued are run, all before the base
    // fixture is torn down.
    void TearDown() override
    {
        DestroyVideoPlaybackManager();
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        VideoTest::TearDown();
    }

    // A clip of 10 s at 30 fps whose bytes are a short file of the writer.
    VideoClip* TenSecondClip()
    {
        // The length comes from the values set on the clip, 300 frames / 30 fps = 10 s. The caller
        // destroys the clip.
        WebMWriterOptions options;
        options.width = 16;
        options.height = 16;
        options.frameCount = 300;
        options.keyFrameInterval = 30;
        const std::string path = WriteClip("ten.webm", options);
        VideoClip* clip = static_cast<VideoClip*>(Object::Produce(&VideoClip::s_TypeRecord, &VideoClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        clip->SetExternalResources(EngineString(path.c_str()), 0, 0);
        clip->SetFormat(kVideoMediaFormatWebM);
        clip->SetFrameRate(30.0);
        clip->SetFrameCount(300);
        clip->SetProxySize(16, 16);
        return clip;
    }

    // Opening finishes on its own schedule, so this spins until it has, running the main-thread
    // jobs itself because the test occupies that thread. There is no timeout.
    static void WaitForOpen(ThreadedVideoPlayback& playback)
    {
        while (!playback.IsOpenCompleted())
        {
            if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
                queue->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
    }

    // Copies the queue before emptying it, so each call returns just what was queued since the one
    // before.
    static std::vector<int32_t> TakeCommands(VideoClipPlayable& playable)
    {
        std::vector<int32_t> commands(playable.GetQueuedCommands().begin(), playable.GetQueuedCommands().end());
        playable.DiscardQueuedCommands();
        return commands;
    }
};
} // namespace

TEST_F(VideoClipPlayableTest, AStartDelayQueuesCreationThenThePlayState)
{
    VideoClipPlayable playable;
    playable.SetStartDelay(1.5);
    // The queue is video memory.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting covers this thread and the single AdvanceTime call; it stops before TakeCommands
    // builds its vectors, which would otherwise be able to disturb the counts.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    playable.AdvanceTime(0.5);
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemVideo), 1u);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_EQ(TakeCommands(playable), (std::vector<int32_t>{1}));
    // The delay runs 1.5, 1.0, 0.5, 0 over three steps, and the queued command changes on the step
    // that uses it up.
    playable.AdvanceTime(0.5);
    EXPECT_EQ(TakeCommands(playable), (std::vector<int32_t>{1}));
    playable.AdvanceTime(0.5);
    EXPECT_EQ(TakeCommands(playable), (std::vector<int32_t>{2}));
    EXPECT_EQ(playable.GetStartDelay(), 0.0);
    playable.AdvanceTime(0.5);
    EXPECT_EQ(TakeCommands(playable), (std::vector<int32_t>{1, 2}));
    // Only the fourth step moved the clock; the three spent on the delay added nothing.
    EXPECT_DOUBLE_EQ(playable.GetTime(), 0.5);
}

TEST_F(VideoClipPlayableTest, APauseDelayShorterThanTheStepPausesAfterItsRest)
{
    VideoClipPlayable playable;
    playable.SetPauseDelay(0.2);
    // Of the 0.5 step, 0.2 is played up to the pause and the other 0.3 is dropped.
    playable.AdvanceTime(0.5);
    EXPECT_DOUBLE_EQ(playable.GetTime(), 0.2);
    EXPECT_EQ(playable.GetPlayState(), kPlayablePaused);
    EXPECT_EQ(TakeCommands(playable), (std::vector<int32_t>{3}));
    EXPECT_EQ(playable.GetPauseDelay(), 0.0);
    // No inputs, and unknown commands are said and dropped.
    EXPECT_FALSE(playable.ConnectInput(0, nullptr, 0, 1.0f));
    // An unknown command is accepted into the queue and only reported when processed.
    playable.QueueCommand(7);
    playable.ProcessCommands();
    EXPECT_EQ(CountLog("VideoClipPlayable::ProcessCommands : Command not implemented : 7"), 1);
    EXPECT_TRUE(playable.GetQueuedCommands().empty());
}

TEST_F(VideoClipPlayableTest, SetTimeWrapsALoopedClipAndSeeksOnlyToAnotherFrame)
{
    VideoClip* clip = TenSecondClip();
    VideoClipPlayable playable;
    playable.SetClip(clip);
    EXPECT_DOUBLE_EQ(playable.GetClipLength(), 10.0);
    playable.SetLooped(true);
    // Creation has to come before the play state, which is applied to the playback it makes.
    playable.QueueCommand(VideoClipPlayable::kCreatePlayback);
    playable.QueueCommand(VideoClipPlayable::kSyncPlayState);
    playable.ProcessCommands();
    ASSERT_NE(playable.GetPlayback(), nullptr);
    WaitForOpen(*playable.GetPlayback());
    EXPECT_TRUE(playable.IsPlaying());
    EXPECT_TRUE(playable.GetPlayback()->IsLooping());
    // Inside the frame being shown: no seek.
    playable.SetTime(0.01);
    EXPECT_EQ(playable.GetPlayback()->GetPendingSeekFrame(), -1);
    // 25 s in a looped 10 s clip wraps to 5 s, and 5 * 30 gives frame 150. The reference time
    // keeps the unwrapped 25.
    playable.SetTime(25.0);
    EXPECT_DOUBLE_EQ(playable.GetTime(), 5.0);
    EXPECT_EQ(playable.GetPlayback()->GetPendingSeekFrame(), 150);
    EXPECT_DOUBLE_EQ(playable.GetReferenceTime().GetTime(), 25.0);
    playable.Cleanup();
    EXPECT_EQ(playable.GetPlayback(), nullptr);
    EXPECT_TRUE(playable.GetReferenceTime().IsPaused());
    DestroyObjectImmediate(clip);
}

TEST_F(VideoClipPlayableTest, AClipStoredOutsideTheGamesDataCreatesNoPlayback)
{
    VideoClip* clip = TenSecondClip();
    const std::string inside = clip->GetExternalResources().m_Source.c_str();
    // The folder must exist for the "sub/.." path below to lead to the real file.
    std::filesystem::create_directory(GetFolder() + "/sub");
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char outside[] = "/tmp/quarn-video-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string outsideFolder = outside;
    // Same bytes as the inside file, so only the location can make the difference.
    std::filesystem::copy_file(inside, outsideFolder + "/ten.webm", std::filesystem::copy_options::overwrite_existing);
    const struct
    {
        std::string path;
        bool plays;
    } kPaths[] = {
        {inside, true},
        {GetFolder() + "/sub/../ten.webm", false},
        {outsideFolder + "/ten.webm", false},
        {"http://127.0.0.1:9/ten.webm", false},
    };
    for (const auto& row : kPaths)
    {
        clip->SetExternalResources(EngineString(row.path.c_str()), 0, 0);
        // A fresh playable for each row, so a playback from an earlier row can't be mistaken for
        // this one's.
        VideoClipPlayable playable;
        playable.SetClip(clip);
        playable.QueueCommand(VideoClipPlayable::kCreatePlayback);
        playable.ProcessCommands();
        EXPECT_EQ(row.plays, playable.GetPlayback() != nullptr) << row.path;
        if (playable.GetPlayback() != nullptr)
            WaitForOpen(*playable.GetPlayback());
    }
    DestroyObjectImmediate(clip);
    std::filesystem::remove_all(outsideFolder);
}
