/*
 * Drives the playback manager through creation, scheduling, threads, pausing and release, using a
 * small clip written for each test. Most tests give the manager zero decode threads and call
 * Schedule, DecodeStep and Update themselves, so the order of events is fixed; the thread tests
 * use four real threads and count them through platform hooks. A playback opens through jobs that
 * the test thread has to run, so the helpers wait for that before a test goes on. Playbacks go
 * back through Release, followed in most tests by an Update.
 */
#include "Modules/video/playback/VideoPlaybackManager.h"

#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "VideoTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
// SetUp puts this clock at 10 and nothing moves it afterwards, so a playback given TestNow sees no
// time pass however long the test takes.
double s_Now = 0.0;
double TestNow()
{
    return s_Now;
}

// Counts the decode threads that start and stop.
class CountingHooks : public VideoPlatformHooks
{
public:
    int32_t GetDecodeThreadCount() override { return 4; }
    void OnDecodeThreadStart(const char* name) override
    {
        // Only starts under this thread name are counted, while stops carry no name, so equal
        // totals also confirm the name.
        if (std::string(name) == "QuarnVideo")
            ++started;
    }
    void OnDecodeThreadStop() override { ++stopped; }
    // Atomic because the hooks can run on decode threads while the test thread reads the totals.
    std::atomic<int32_t> started{0};
    std::atomic<int32_t> stopped{0};
};

class VideoPlaybackManagerTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        // Players of other suites may have left the global manager, with its threads
        // and a playback still opening: they must not show in this suite's counts.
        DestroyVideoPlaybackManager();
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
        s_Now = 10.0;
        WebMWriterOptions options;
        options.width = 16;
        options.height = 16;
        options.frameCount = 60;
        m_Path = WriteClip("clip.webm", options);
    }

    static void WaitForOpen(ThreadedVideoPlayback& playback)
    {
        while (!playback.IsOpenCompleted())
        {
            // The completion of an open arrives as a main thread job. This loop has to run the
            // queue itself, since yielding alone would never let the open complete.
            if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
                queue->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
    }

    ThreadedVideoPlayback* Create(VideoPlaybackManager& manager)
    {
        ThreadedVideoPlayback* playback = manager.CreateFromFile(m_Path.c_str(), "", 0, 0, kVideoMediaFormatUndetermined, false, false, nullptr, nullptr, nullptr, TestNow);
        if (playback != nullptr)
            WaitForOpen(*playback);
        // Null is passed on for the test to assert; otherwise the playback is already open. It
        // still has to be given back with Release.
        return playback;
    }

    std::string m_Path;
};
} // namespace

TEST_F(VideoPlaybackManagerTest, CreationFailsForNoPathOrNoDecoder)
{
    VideoPlaybackManager manager(0);
    EXPECT_EQ(manager.CreateFromFile("", "", 0, 0, kVideoMediaFormatWebM, false, false, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(manager.CreateFromFile("movie.ogv", "", 0, 0, kVideoMediaFormatUndetermined, false, false, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(manager.GetActiveCount(), 0u);
}

TEST_F(VideoPlaybackManagerTest, TheLessBufferedAndLessPickedPlaybackGoesFirst)
{
    VideoPlaybackManager manager(0);
    ThreadedVideoPlayback* full = Create(manager);
    ThreadedVideoPlayback* empty = Create(manager);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(empty, nullptr);
    full->Play();
    empty->Play();
    // Twelve steps give one playback ready frames while the other has none. Neither has been
    // picked yet, so the fill alone decides the first pick.
    for (int i = 0; i < 12; ++i)
        full->DecodeStep();
    // A thread is known to Schedule only by an address, so the addresses of two different locals
    // stand for two threads.
    const void* thread = &manager;
    ThreadedVideoPlayback* picked = manager.Schedule(thread);
    EXPECT_EQ(picked, empty);
    EXPECT_EQ(empty->m_HistoryCount, 1);
    // Claimed: a second thread gets the other one.
    EXPECT_EQ(manager.Schedule(&thread), full);
    // Schedule leaves the playback claimed. No decode thread is there to end the claim, so the
    // test clears it before picking again.
    empty->m_ClaimingThread = nullptr;
    full->m_ClaimingThread = nullptr;
    // Picked again and again, the empty one loses its lead to its history.
    int emptyPicks = 0;
    for (int i = 0; i < 20; ++i)
    {
        ThreadedVideoPlayback* next = manager.Schedule(thread);
        emptyPicks += next == empty ? 1 : 0;
        next->m_ClaimingThread = nullptr;
    }
    // An even split of the 20 picks would be 10 each. More than 10 shows the emptier playback is
    // still preferred; fewer than 20 shows its growing history lets the full one in.
    EXPECT_GT(emptyPicks, 10);
    EXPECT_LT(emptyPicks, 20);
    manager.Release(full);
    manager.Release(empty);
    manager.Update();
}

TEST_F(VideoPlaybackManagerTest, OnePlaybackKeepsNoHistory)
{
    VideoPlaybackManager manager(0);
    ThreadedVideoPlayback* playback = Create(manager);
    playback->Play();
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(manager.Schedule(&manager), playback);
        playback->m_ClaimingThread = nullptr;
    }
    // With a single candidate there is nothing to balance, so five picks leave no history behind.
    EXPECT_EQ(manager.GetHistorySize(), 0u);
    manager.Release(playback);
    manager.Update();
}

TEST_F(VideoPlaybackManagerTest, ThreadsComeAndGoWithThePlaybacks)
{
    CountingHooks hooks;
    SetVideoPlatformHooks(&hooks);
    {
        // The inner scope ends the manager while the hooks are still installed, so the totals read
        // after it include whatever its destruction stops.
        VideoPlaybackManager manager(uint32_t(hooks.GetDecodeThreadCount()));
        ThreadedVideoPlayback* first = Create(manager);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(manager.GetRunningThreadCount(), 4u);
        first->Play();
        // The threads fill the playback's pool.
        while (first->GetReadyFrameCount() < manager.GetFramePoolSize())
            std::this_thread::yield();
        manager.Release(first);
        // Created in the same frame: the old threads are joined, four new ones start.
        ThreadedVideoPlayback* second = Create(manager);
        ASSERT_NE(second, nullptr);
        // Exactly four stops at this point means the first set was joined inside Create, before
        // any thread of the second set could stop.
        EXPECT_EQ(hooks.stopped.load(), 4);
        EXPECT_EQ(manager.GetRunningThreadCount(), 4u);
        manager.Update();
        manager.Release(second);
        // Asking for zero threads waits for them to end, so the running count can be read at once
        // without a loop.
        manager.EnsureThreads(0);
        EXPECT_EQ(manager.GetRunningThreadCount(), 0u);
        manager.Update();
    }
    // Two sets of four threads make 8 starts, and as many stops show that none is left running.
    EXPECT_EQ(hooks.started.load(), 8);
    EXPECT_EQ(hooks.stopped.load(), 8);
    // The hooks are a local object, so they are uninstalled before the test returns.
    ResetVideoPlatformHooks();
}

TEST_F(VideoPlaybackManagerTest, TheUpdateJoinsTheThreadsThatHaveFinished)
{
    CountingHooks hooks;
    SetVideoPlatformHooks(&hooks);
    {
        VideoPlaybackManager manager(uint32_t(hooks.GetDecodeThreadCount()));
        ThreadedVideoPlayback* playback = Create(manager);
        ASSERT_NE(playback, nullptr);
        // Released without the access functions' join: the update finds the threads.
        manager.Release(playback);
        EXPECT_TRUE(manager.IsStopping());
        while (manager.GetRunningThreadCount() != 0)
            std::this_thread::yield();
        // A finished thread no longer counts as running, but its record stays until it is joined:
        // 0 running, 4 held. The update joins them, which also ends the stopping state.
        EXPECT_EQ(manager.GetThreadCount(), 4u);
        manager.Update();
        EXPECT_EQ(manager.GetThreadCount(), 0u);
        EXPECT_FALSE(manager.IsStopping());
    }
    EXPECT_EQ(hooks.stopped.load(), 4);
    ResetVideoPlatformHooks();
}

TEST_F(VideoPlaybackManagerTest, APlaybackReleasedWhileOpeningGoesBackToItsOwnManager)
{
    if (GetBackgroundJobQueue() == nullptr)
        GTEST_SKIP() << "without the job queues a playback opens at once";
    VideoPlaybackManager owner(0);
    ThreadedVideoPlayback* playback =
        owner.CreateFromFile(m_Path.c_str(), "", 0, 0, kVideoMediaFormatUndetermined, false, false, nullptr, nullptr, nullptr, TestNow);
    ASSERT_NE(playback, nullptr);
    // Released before its open completed: the completion hands it back, to the manager
    // that made it even when another one was made since.
    owner.Release(playback);
    VideoPlaybackManager later(0);
    // No main thread job has run since the release, so the completion cannot have arrived and the
    // playback still counts as active.
    EXPECT_EQ(owner.GetActiveCount(), 1u);
    // Waiting runs the completion job, and that alone brings the owner's count to 0, before any
    // Update.
    WaitForOpen(*playback);
    EXPECT_EQ(owner.GetActiveCount(), 0u);
    owner.Update();
    later.Update();
}

TEST_F(VideoPlaybackManagerTest, TheListsAreVideoMemoryAndTheReleaseListADynamicArray)
{
    VideoPlaybackManager manager(0);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting is limited to the calling thread, so what the new decode threads allocate
    // themselves stays out of the totals.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    manager.EnsureThreads(2);
    memory.SetLabelCounting(false);
    // Two thread records and the pool that holds them.
    EXPECT_GE(memory.GetLabelAllocationCount(kMemVideo), 3u);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));

    ThreadedVideoPlayback* playback = Create(manager);
    ASSERT_NE(playback, nullptr);
    // The update's copy of the active list is the manager's own video memory, grown once.
    const auto videoAllocations = [&] {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        manager.Update();
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(kMemVideo);
    };
    EXPECT_GE(videoAllocations(), 1u);
    // The second update reuses the room the first one made, so a steady set of playbacks costs no
    // further video memory.
    EXPECT_EQ(videoAllocations(), 0u);
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    manager.Update();
    manager.Release(playback);
    manager.Update();
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), 1u);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    manager.EnsureThreads(0);
}

// The open callback reaches the playback from either creation and runs once, with the
// owner's user data, on the first decode step (a decode thread's; here the test's).
TEST_F(VideoPlaybackManagerTest, TheOpenCallbackRunsOnceOnTheFirstDecodeStep)
{
    VideoPlaybackManager manager(0);
    // The lambda captures nothing; the counter's address travels as the user data, which is how
    // the callback reaches it.
    const VideoPlayback::Callback countOpen = [](void* count) { ++*static_cast<int*>(count); };
    for (const bool url : {false, true})
    {
        int opened = 0;
        ThreadedVideoPlayback* playback = url ? manager.CreateFromUrl(m_Path.c_str(), kVideoMediaFormatWebM, false, countOpen, nullptr, &opened)
                                              : manager.CreateFromFile(m_Path.c_str(), "Assets/clip.webm", 0, 0, kVideoMediaFormatWebM, false, false,
                                                    countOpen, nullptr, &opened, TestNow);
        ASSERT_NE(playback, nullptr) << url;
        WaitForOpen(*playback);
        // A completed open does not run the callback by itself. The count stays 0 until the first
        // step, and the second step leaves it at 1.
        EXPECT_EQ(opened, 0) << url;
        EXPECT_TRUE(playback->DecodeStep()) << url;
        EXPECT_EQ(opened, 1) << url;
        EXPECT_TRUE(playback->DecodeStep()) << url;
        EXPECT_EQ(opened, 1) << url;
        manager.Release(playback);
        manager.Update();
    }
}

TEST_F(VideoPlaybackManagerTest, PausingTwiceStepsOneFrame)
{
    VideoPlaybackManager manager(0);
    ThreadedVideoPlayback* playback = Create(manager);
    // Frames are decoded beforehand because no thread will do it, and the single step needs one to
    // move to.
    for (int i = 0; i < 8; ++i)
        playback->DecodeStep();
    playback->Play();
    playback->Pause();
    const double before = playback->GetTime();
    // The first call only pauses. The second finds the manager already paused and requests a step,
    // which the next Update uses up.
    manager.Pause();
    EXPECT_FALSE(manager.IsStepRequested());
    manager.Pause();
    EXPECT_TRUE(manager.IsStepRequested());
    manager.Update();
    EXPECT_FALSE(manager.IsStepRequested());
    // The clock stands still, so the 1/30 s gained, one frame of this clip, comes from the step
    // alone.
    EXPECT_NEAR(playback->GetTime(), before + 1.0 / 30.0, 1e-9);
    manager.Resume();
    EXPECT_FALSE(manager.IsPaused());
    manager.Release(playback);
    manager.Update();
}

TEST_F(VideoPlaybackManagerTest, GlobalAccessBeforeAndAfterTheFirstPlayback)
{
    // Before the first playback nothing exists and nothing happens.
    DestroyVideoPlaybackManager();
    UpdateVideoPlaybacks();
    PauseVideoPlaybacks();
    ResumeVideoPlaybacks();
    ReleaseVideoPlayback(nullptr);
    EXPECT_EQ(GetVideoPlaybackManager(), nullptr);
    ThreadedVideoPlayback* playback = CreateVideoPlaybackFromFile(m_Path.c_str(), "", 0, 0, kVideoMediaFormatWebM, false, false, nullptr, nullptr, nullptr);
    ASSERT_NE(playback, nullptr);
    ASSERT_NE(GetVideoPlaybackManager(), nullptr);
    WaitForOpen(*playback);
    // Unlike the manager's own Release, this access function joins the threads when the last
    // playback goes, so the count below is 0 without waiting.
    ReleaseVideoPlayback(playback);
    // The threads stop with the last playback; the manager stays.
    EXPECT_EQ(GetVideoPlaybackManager()->GetRunningThreadCount(), 0u);
    UpdateVideoPlaybacks();
    DestroyVideoPlaybackManager();
    EXPECT_EQ(GetVideoPlaybackManager(), nullptr);
}
