/*
 * Drives VideoManager with fake players that count their calls and with a clock the tests set by
 * hand. Most tests build a manager of their own, while the service and stage test works on the
 * global one and on the global player loop table, graphics switch and device. Those globals
 * outlive a test, so what it replaces is saved first and put back at the end. The last test counts
 * allocations per memory label to keep the per-frame walks off the heap.
 */
#include "Modules/video/playback/VideoManager.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "VideoTestSupport.h"

namespace
{
// Static, so the value carries over from test to test; a test that depends on the time sets it
// before its first Update.
double s_Now = 0.0;
double TestNow()
{
    return s_Now;
}

// Starts out playing, so a pause has something to stop. The added flag is fixed by the test and is
// independent of whether AddVideoPlayer was called.
class FakePlayer : public VideoManagedPlayer
{
public:
    explicit FakePlayer(bool added) : added(added) {}
    bool IsPlaying() override { return playing; }
    void Pause() override
    {
        playing = false;
        ++pauses;
    }
    void ResumeAfterPause() override
    {
        playing = true;
        ++resumes;
    }
    void Update() override { ++updates; }
    void Present() override { ++presents; }
    bool IsAddedToManager() const override { return added; }

    bool added;
    bool playing = true;
    int pauses = 0, resumes = 0, updates = 0, presents = 0;
};

// A device that can be put in an invalid state (lost, or being reset).
class LosableDevice : public NullGfxDevice
{
public:
    bool IsValidState() override { return valid; }
    bool valid = true;
};

class VideoManagerTest : public VideoTest
{
};
} // namespace

TEST_F(VideoManagerTest, InvalidAndDuplicatePlayersAreRefused)
{
    VideoManager manager(TestNow);
    FakePlayer player(true);
    manager.AddVideoPlayer(nullptr);
    manager.AddVideoPlayer(&player);
    manager.AddVideoPlayer(&player);
    EXPECT_EQ(manager.GetPlayerCount(), 1u);
    // One message for the null pointer and one for the duplicate. The refused duplicate also must
    // not lead to a second Update or Present call below.
    EXPECT_EQ(CountLog("VideoManager::AddVideoPlayer() : Invalid VideoPlayer"), 2);
    manager.Update();
    manager.PresentAll();
    EXPECT_EQ(player.updates, 1);
    EXPECT_EQ(player.presents, 1);
    manager.RemoveVideoPlayer(&player);
    EXPECT_EQ(manager.GetPlayerCount(), 0u);
}

TEST_F(VideoManagerTest, ThePlayerWidePauseResumesOnlyAddedPlayers)
{
    VideoManager manager(TestNow);
    FakePlayer first(true), second(true), outside(false);
    for (FakePlayer* player : {&first, &second, &outside})
        manager.AddVideoPlayer(player);
    manager.SetPaused(true);
    EXPECT_EQ(first.pauses + second.pauses + outside.pauses, 3);
    // All three players were paused, but only those reporting IsAddedToManager are remembered for
    // the resume, so the outside one stays paused.
    EXPECT_EQ(manager.GetPausedPlayerCount(), 2u);
    // A paused player that leaves is not resumed.
    manager.RemoveVideoPlayer(&second);
    EXPECT_EQ(manager.GetPausedPlayerCount(), 1u);
    manager.SetPaused(false);
    EXPECT_EQ(first.resumes, 1);
    EXPECT_EQ(second.resumes, 0);
    EXPECT_EQ(outside.resumes, 0);
    EXPECT_EQ(manager.GetPausedPlayerCount(), 0u);
}

TEST_F(VideoManagerTest, TheReferenceTimeSkipsTheFirstUpdateAndThePausedSpan)
{
    VideoManager manager(TestNow);
    s_Now = 100.0;
    // The first Update only sets the starting point; otherwise the reference time would jump to
    // 100 here.
    manager.Update();
    EXPECT_EQ(manager.GetReferenceTime().GetTime(), 0.0);
    s_Now = 100.5;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetReferenceTime().GetTime(), 0.5);
    manager.SetPaused(true);
    s_Now = 200.0;
    manager.SetPaused(false);
    // The clock moved from 100.5 to 200 during the pause, and none of those 99.5 seconds count.
    // The next quarter second does, giving 0.75.
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetReferenceTime().GetTime(), 0.5);
    s_Now = 200.25;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetReferenceTime().GetTime(), 0.75);
}

// The VideoPlayer class's start-up (run by the engine's start, as by this binary's)
// made the manager, the video module service.
TEST_F(VideoManagerTest, TheVideoPlayerClassStartUpMadeTheManager)
{
    ASSERT_NE(nullptr, GetVideoManager());
    EXPECT_EQ(GetVideoModule(), GetVideoManager());
}

TEST_F(VideoManagerTest, TheModuleServiceAndItsStages)
{
    const bool hadManager = GetVideoManager() != nullptr;
    CreateVideoManager();
    ASSERT_NE(GetVideoManager(), nullptr);
    EXPECT_EQ(GetVideoModule(), GetVideoManager());
    FakePlayer player(true);
    GetVideoManager()->AddVideoPlayer(&player);
    // InstallVideoStages writes to the global table, so both entries are kept for restoring.
    PlayerLoopFunction updateBefore = PlayerLoopTable[kPlayerLoopVideoUpdate];
    PlayerLoopFunction lateBefore = PlayerLoopTable[kPlayerLoopVideoLateUpdate];
    InstallVideoStages();
    ASSERT_NE(PlayerLoopTable[kPlayerLoopVideoUpdate], nullptr);
    PlayerLoopTable[kPlayerLoopVideoUpdate]();
    EXPECT_EQ(player.updates, 1);
    // Presentation needs graphics and a device in a valid state.
    const bool graphics = IsGraphicsEnabled();
    GfxDevice* deviceBefore = GetGfxDevice();
    LosableDevice device;
    SetGfxDevice(&device);
    // Each of the next three calls fails one condition: graphics off with a valid device, then an
    // invalid device, then no device. The count must stay 0 until all of them hold.
    SetGraphicsEnabled(false);
    PlayerLoopTable[kPlayerLoopVideoLateUpdate]();
    EXPECT_EQ(player.presents, 0);
    SetGraphicsEnabled(true);
    device.valid = false;
    PlayerLoopTable[kPlayerLoopVideoLateUpdate]();
    EXPECT_EQ(player.presents, 0);
    SetGfxDevice(nullptr);
    PlayerLoopTable[kPlayerLoopVideoLateUpdate]();
    EXPECT_EQ(player.presents, 0);
    SetGfxDevice(&device);
    device.valid = true;
    PlayerLoopTable[kPlayerLoopVideoLateUpdate]();
    EXPECT_EQ(player.presents, 1);
    // The device lives on this stack frame, so the global pointer must be put back before the test
    // returns.
    SetGfxDevice(deviceBefore);
    SetGraphicsEnabled(graphics);
    RemoveVideoLateStage();
    EXPECT_EQ(PlayerLoopTable[kPlayerLoopVideoLateUpdate], nullptr);
    DestroyVideoManager();
    EXPECT_EQ(GetVideoModule(), nullptr);
    PlayerLoopTable[kPlayerLoopVideoUpdate] = updateBefore;
    PlayerLoopTable[kPlayerLoopVideoLateUpdate] = lateBefore;
    // TheVideoPlayerClassStartUpMadeTheManager expects a global manager, so one that existed
    // before is made again, whatever order the tests run in.
    if (hadManager)
        CreateVideoManager();
}

// The player lists live under "Video"; the per-frame walks copy them to the thread's
// temporary stack, so a frame allocates nothing on the heap.
TEST_F(VideoManagerTest, ThePlayerListsAreAllocatedUnderTheVideoLabel)
{
    VideoManager manager(TestNow);
    FakePlayer first(true), second(true);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    manager.AddVideoPlayer(&first);
    manager.AddVideoPlayer(&second);
    manager.SetPaused(true);
    // Counting stops before the checks, so allocations made by the test framework are not counted.
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemVideo), 2u);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));

    // The lists have grown by now, so this second count covers only resuming and one frame, which
    // must allocate nothing under either label.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    manager.SetPaused(false);
    manager.Update();
    manager.PresentAll();
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemVideo));
    // Shows that the walk reached the players, so the zero counts do not come from an empty frame.
    EXPECT_EQ(1, first.presents);
}
