#include "Modules/InputSystem/InputSystemModule.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/LowerResBlitTexture.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/player/loop/tests/LoopTestSupport.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The list is a function-local static shared by the whole process, so SetUp clears it, and a test
// that plays several frames clears it between them.
std::vector<int>& Calls()
{
    static std::vector<int> calls;
    return calls;
}

// A table entry is a plain function without arguments and cannot be told which slot it sits in, so
// the number is compiled in: RecordEntry<61> pushes 61 wherever it is stored.
template<int N>
void RecordEntry()
{
    Calls().push_back(N);
}

// The fold over the comma operator makes one assignment per number in the sequence, so slot 0 gets
// RecordEntry<0>, slot 1 gets RecordEntry<1> and so on. It overwrites whatever stages were
// registered before.
template<int... N>
void FillWithRecorders(std::integer_sequence<int, N...>)
{
    ((PlayerLoopTable[N] = RecordEntry<N>), ...);
}

// The scripted clock of the time manager: readings return s_LoopNow.
double s_LoopNow = 0.0;
double ReadLoopClock()
{
    return s_LoopNow;
}

// Stands in for the real sleep, so a frame that wants to wait for its frame rate returns at once
// and s_LoopNow alone decides how much time has passed.
void NoSleep(double)
{
}

std::vector<std::string>& LoopEvents()
{
    static std::vector<std::string> events;
    return events;
}

// Records the device calls the present and statistics stages make.
class RecordingDevice : public NullGfxDevice
{
public:
    void PresentFrame() override { LoopEvents().push_back("present"); }
    void PresentFrameWithBlitPass(int32_t blitPass) override { LoopEvents().push_back("present blit " + std::to_string(blitPass)); }
    // Logs first and then forwards to the base, whose own bookkeeping must still run: the draw
    // count test reads frame statistics from this same device.
    void EndFrame() override
    {
        LoopEvents().push_back("end frame");
        NullGfxDevice::EndFrame();
    }
    void ResetFrameStats() override
    {
        LoopEvents().push_back("reset stats");
        NullGfxDevice::ResetFrameStats();
    }
    bool IsValidState() override { return validState; }
    bool PresentsAtEndOfFrame() const override { return presentsAtEndOfFrame; }
    // Plain public switches that a test flips on the installed device; the defaults describe a
    // valid device that does not ask to present at the end of the frame.
    bool validState = true;
    bool presentsAtEndOfFrame = false;
};

// Owns the time manager and the device that a test installs through the two helpers; both stay
// null in a test that needs neither, and TearDown then skips them.
class PlayerLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearPlayerLoopTable();
        ResetPlayerLoopFlags();
        Calls().clear();
        LoopEvents().clear();
        // The clock is set to 0 before the reading function is installed, so a value left by an
        // earlier test cannot leak into this one.
        s_LoopNow = 0.0;
        SetStartupClockReading(ReadLoopClock);
        // The result is dropped on purpose: the call is made for its effect, while the scripted
        // clock still stands at 0 and before a test moves it.
        GetTimeSinceStartup();
        TimeManager::SetSleeper(NoSleep);
    }
    void TearDown() override
    {
        if (time != nullptr)
        {
            // The slot is emptied before the object is deleted, so the manager table does not keep
            // a pointer to a dead time manager. The device below is taken out in the same order.
            GetManagerContext().SetManager(kManagerTimeManager, nullptr);
            DeleteObject(time);
        }
        if (device != nullptr)
        {
            SetGfxDevice(nullptr);
            delete device;
        }
        SetGfxThreadingMode(kGfxThreadingDirect);
        SetIsBatchMode(false);
        ClearPlayerLoopTable();
        ResetPlayerLoopFlags();
        TimeManager::SetSleeper(nullptr);
        SetStartupClockReading(nullptr);
    }

    // A time manager in its slot, reset at time 0 and stepped past its skipped and
    // its nominal update, so that the next frames advance by the clock.
    void InstallTimeManager()
    {
        time = NewLoopTestObject<TimeManager>();
        time->Awake(0);
        // The reset happens while the clock reads 0 and before the manager is reachable through
        // its slot.
        time->ResetTime(true);
        GetManagerContext().SetManager(kManagerTimeManager, time);
    }

    // Needed before frames with the present stages are played, because RenderStandIn calls
    // BeginFrame on the current device without a null check. The fixture deletes the device in
    // TearDown.
    void InstallDevice()
    {
        device = new RecordingDevice;
        SetGfxDevice(device);
    }

    TimeManager* time = nullptr;
    RecordingDevice* device = nullptr;
};

// The 37 calls before the fixed steps, in call order, which is not numeric order: 3 comes before
// 2, and 36 comes between 27 and 28.
const std::vector<int> kBefore = {0, 1, 3, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    36, 28, 29, 30, 31, 32, 33, 34, 35, 37};
// One fixed step, 14 calls. Entry 51 runs second, right after 38, although its number is the
// highest in the block.
const std::vector<int> kFixed = {38, 51, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
// The 63 calls after the fixed steps. Several entries run away from their number: 60 follows 55,
// 63 precedes 62, 80 to 82 and 113 come before 76, 79 follows 92, 112 follows 100 and 115 follows
// 103.
const std::vector<int> kAfter = {52, 53, 54, 55, 60, 56, 57, 58, 59, 61, 63, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 80,
    81, 82, 113, 76, 77, 78, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 79, 93, 94, 114, 95, 96, 97, 98, 99, 100, 112, 102, 103, 115,
    104, 105, 106, 107, 108, 109, 110, 111};

// Builds the call list of a whole frame: no fixed step gives 37 + 63 = 100 calls, one step gives
// 114, and two steps give 128 with the fixed block repeated in the middle.
std::vector<int> ExpectedFrame(int fixedSteps)
{
    std::vector<int> expected = kBefore;
    for (int i = 0; i < fixedSteps; ++i)
        expected.insert(expected.end(), kFixed.begin(), kFixed.end());
    expected.insert(expected.end(), kAfter.begin(), kAfter.end());
    return expected;
}

// Counting uses the steps up, since StepFixedTime advances the manager until nothing is due. It
// must therefore run on a twin: on the installed manager it would leave PlayerLoop() no steps to
// play.
int CountFixedSteps(TimeManager& time)
{
    int steps = 0;
    while (time.StepFixedTime())
        ++steps;
    return steps;
}
} // namespace

TEST_F(PlayerLoopTest, AFrameCallsTheStagesInOrderAndTheFixedBlockOncePerStep)
{
    // With recorders in every slot no real stage runs, so nothing inside the loop advances the
    // frame clock; the test has to call Update itself.
    FillWithRecorders(std::make_integer_sequence<int, kPlayerLoopEntryCount>());
    InstallTimeManager();
    // A twin fed the same readings says how many steps the time manager allows.
    TimeManager* twin = NewLoopTestObject<TimeManager>();
    twin->Awake(0);
    twin->ResetTime(true);
    struct Frame
    {
        double now;
        // False for the first two frames, which leave both managers as the reset left them: the
        // first plays the step pending after the reset, the second finds it used up.
        bool update;
    };
    // The pending first step; then nothing due; then a long stall.
    for (const Frame frame : {Frame{0.0, false}, Frame{0.0, false}, Frame{10.0, true}, Frame{10.0, true}, Frame{12.0, true}})
    {
        s_LoopNow = frame.now;
        if (frame.update)
        {
            // Both managers are updated at the same reading. If one missed an update, their step
            // counts would drift apart and the expected list would be wrong for later frames too.
            time->Update();
            twin->Update();
        }
        // Takes the steps from the twin just as PlayerLoop() takes them from the installed manager
        // below, so both enter the next frame in the same state.
        const int steps = CountFixedSteps(*twin);
        Calls().clear();
        PlayerLoop();
        // Hooks (101, 116 to 128) and entry 7 are never called by the loop itself.
        EXPECT_EQ(ExpectedFrame(steps), Calls()) << "at " << frame.now << " with " << steps << " fixed steps";
    }
    DeleteObject(twin);
}

namespace
{
// Holds the update types in the order they were notified, mixed with -1 for each hand-over of
// records, so that one list shows how the two interleave.
std::vector<int32_t> s_NativeUpdates;
const NativeInputNotifications* RecordNativeInput()
{
    // Static because the caller receives a pointer that must outlive this call. The lambdas
    // capture nothing, as they are stored as plain function pointers, and so they write to a
    // namespace-level list.
    static const NativeInputNotifications notifications = {
        nullptr, [](int32_t, const void*) { s_NativeUpdates.push_back(-1); }, [](int32_t type) { s_NativeUpdates.push_back(type); }};
    return &notifications;
}
} // namespace

// The input system's stages: before the fixed steps, at the start and end of each, before
// the scripts' Update, and around the flush before rendering; the records go over at the
// start of every fixed step, before Update and before rendering (-1 below).
TEST_F(PlayerLoopTest, TheNativeInputStagesNotifyTheirPointsOfTheFrame)
{
    RegisterPlayerLoopStages();
    InstallTimeManager();
    NativeInputSystem::Initialize();
    InstallNativeInputStages();
    SetNativeInputNotificationProvider(RecordNativeInput);
    struct Frame
    {
        double now;
        std::vector<int32_t> updates;
    };
    // A fixed step contributes the group -1, 1, 0, so the number of such groups is the number of
    // steps: one at 0.0, one at 0.02, two at 0.06 and none when 0.06 is read again. The 2 in front
    // and the tail -1, 3, 4, -1, 5 appear once a frame whether or not a step ran.
    const Frame frames[] = {
        {0.0, {2, -1, 1, 0, -1, 3, 4, -1, 5}},
        {0.02, {2, -1, 1, 0, -1, 3, 4, -1, 5}},
        {0.06, {2, -1, 1, 0, -1, 1, 0, -1, 3, 4, -1, 5}},
        {0.06, {2, -1, 3, 4, -1, 5}},
    };
    for (const Frame& frame : frames)
    {
        s_LoopNow = frame.now;
        s_NativeUpdates.clear();
        PlayerLoop();
        EXPECT_EQ(frame.updates, s_NativeUpdates) << "at " << frame.now;
    }
    // Also the clean-up of this test: the stages, the hook and the provider are process-wide and
    // would otherwise notify into s_NativeUpdates from later tests.
    RemoveNativeInputStages();
    for (int32_t entry : {34, 50, 51, 60, int32_t(kPlayerLoopHookNativeInput)})
        EXPECT_EQ(nullptr, PlayerLoopTable[entry]) << entry;
    // The list still holds the last frame's updates, so it is emptied first; otherwise the check
    // below could not tell old entries from a new notification.
    s_NativeUpdates.clear();
    NativeInputSystem::NotifyUpdate(3);
    EXPECT_TRUE(s_NativeUpdates.empty()) << "the removal takes the provider too";
}

TEST_F(PlayerLoopTest, WithoutATimeManagerNoFixedStepRuns)
{
    // The time manager slot is left empty here, so the loop has nothing to ask for steps and must
    // go from entry 37 straight to 52.
    FillWithRecorders(std::make_integer_sequence<int, kPlayerLoopEntryCount>());
    PlayerLoop();
    EXPECT_EQ(ExpectedFrame(0), Calls());
}

namespace
{
int s_Nested = 0;
// Sits in a table slot and enters PlayerLoop() while the outer frame is still playing. The counter
// shows that the slot was reached exactly once, so the inner call did not come round to it again.
void PlayNested()
{
    ++s_Nested;
    PlayerLoop();
}
} // namespace

TEST_F(PlayerLoopTest, ANestedCallLogsTheErrorAndPlaysNothing)
{
    FillWithRecorders(std::make_integer_sequence<int, kPlayerLoopEntryCount>());
    PlayerLoopTable[61] = PlayNested;
    s_Nested = 0;
    LogCaptureForLoop capture;
    PlayerLoop();
    EXPECT_EQ(1, s_Nested);
    std::vector<int> expected = ExpectedFrame(0);
    // Slot 61 holds PlayNested, which records nothing, so its number drops out of the expected
    // list. Had the inner call played stages, their numbers would turn up as extra entries in the
    // middle.
    std::erase(expected, 61);
    EXPECT_EQ(expected, Calls());
    EXPECT_EQ(1u, capture.Count("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                                "Please contact Customer Support with a sample project so that we can reproduce the problem and "
                                "troubleshoot it.",
                      0x1));
    // The outer frame ended normally: the next frame plays.
    Calls().clear();
    // Emptied so that the second frame does not nest again. The loop skips an empty slot, and the
    // same list without 61 still applies.
    PlayerLoopTable[61] = nullptr;
    PlayerLoop();
    EXPECT_EQ(expected, Calls());
}

TEST_F(PlayerLoopTest, TheWorldPlayingFlagIsSampledAtTheFrameStart)
{
    // Static so that the lambda can reach it without a capture, which would prevent its conversion
    // to a plain function pointer.
    static bool s_Seen = false;
    PlayerLoopTable[38] = [] { s_Seen = IsWorldPlayingThisFrame(); };
    // Entry 38 belongs to the fixed block, so the probe runs only if a step is due. The step
    // pending after the reset makes the first frame play it.
    InstallTimeManager();
    PlayerLoop();
    EXPECT_EQ(IsWorldPlaying(), s_Seen);
    EXPECT_EQ(IsWorldPlaying(), IsWorldPlayingThisFrame());
}

TEST_F(PlayerLoopTest, TheFirstStageWaitsThenAdvancesTheClocksAndTheDelayedCallsReadThem)
{
    RegisterPlayerLoopStages();
    InstallTimeManager();
    static std::vector<std::pair<double, double>> s_FixedClocks;
    // The static list outlives the test body, so values from an earlier run in the same process
    // must go.
    s_FixedClocks.clear();
    // Inside the fixed block the delayed calls run on the fixed clock.
    PlayerLoopTable[38] = [] { s_FixedClocks.emplace_back(GetFrameClocks().currentTime, GetTimeManager().GetFixedClock().m_Time); };
    // The registered first stage does the time update here, so moving s_LoopNow is enough. After
    // the frame the current time must be back on the frame clock, although it was on the fixed
    // clock inside the block.
    for (double now : {1.0, 2.0, 3.0, 5.0})
    {
        s_LoopNow = now;
        PlayerLoop();
        const FrameClocks& clocks = GetFrameClocks();
        EXPECT_EQ(time->GetFrameCount(), clocks.frameCount);
        EXPECT_EQ(time->GetFrameClock().m_Time, clocks.frameTime);
        EXPECT_EQ(time->GetFrameClock().m_Time, clocks.currentTime);
        EXPECT_EQ(time->GetFixedClock().m_Time, clocks.fixedTime);
    }
    // One count per played frame, for the readings 1, 2, 3 and 5.
    EXPECT_EQ(4, time->GetFrameCount());
    // Without this the loop below would pass on an empty list, for example if no fixed step had
    // reached the probe.
    ASSERT_GT(s_FixedClocks.size(), 2u);
    for (const auto& [seen, fixed] : s_FixedClocks)
        EXPECT_EQ(fixed, seen);
}

TEST(FramePacingTest, TargetAndWaitRates)
{
    struct Case
    {
        const char* what;
        FramePacingInputs inputs;
        float target;
        float wait;
    };
    // Leaves the XR fields at their defaults; the two XR cases set them afterwards.
    auto with = [](bool quality, int32_t vSync, int32_t refresh, int32_t maxVSync, int32_t script) {
        FramePacingInputs inputs;
        inputs.hasQualitySettings = quality;
        inputs.vSyncCount = vSync;
        inputs.refreshRate = refresh;
        inputs.maxDeviceVSyncCount = maxVSync;
        inputs.scriptTargetFrameRate = script;
        return inputs;
    };
    // Vertical sync 2 at 60 Hz alone would give 30, so the expected 45 shows that an active device
    // makes the script target count instead.
    FramePacingInputs xrActive = with(true, 2, 60, 4, 45);
    xrActive.xrPresent = xrActive.xrActive = true;
    FramePacingInputs xrIdle = with(true, 0, 60, 4, 45);
    xrIdle.xrPresent = true;
    // With vertical sync the target is the refresh rate divided by the count, where a reported 0
    // counts as 60: 60 / 2 = 30 and 60 / 3 = 20. Without it the script target applies if positive,
    // and otherwise -1 means no target. Both kinds are capped at 1000. The wait rate is -1 where
    // vertical sync or an active XR device does the pacing, the target where the player must wait
    // by itself, and 1000 where there is no target.
    const Case cases[] = {
        {"vertical sync 2 at 60 Hz", with(true, 2, 60, 4, -1), 30.0f, -1.0f},
        {"refresh rate reported as 0", with(true, 2, 0, 4, -1), 30.0f, -1.0f},
        {"refresh rate reported as 0, count 3", with(true, 3, 0, 4, -1), 20.0f, -1.0f},
        {"device cannot sync to the count", with(true, 2, 60, 1, -1), 30.0f, 30.0f},
        {"no vertical sync, no script target", with(true, 0, 60, 4, -1), -1.0f, 1000.0f},
        {"no vertical sync, script target 0", with(true, 0, 60, 4, 0), -1.0f, 1000.0f},
        {"no vertical sync, script target -5", with(true, 0, 60, 4, -5), -1.0f, 1000.0f},
        {"no vertical sync, script target 45", with(true, 0, 60, 4, 45), 45.0f, 45.0f},
        {"a script target above the cap", with(true, 0, 60, 4, 5000), 1000.0f, 1000.0f},
        {"no quality settings", with(false, 2, 60, 4, 50), 50.0f, 50.0f},
        {"refresh 5000, count 1", with(true, 1, 5000, 4, -1), 1000.0f, -1.0f},
        {"an active XR device paces by itself", xrActive, 45.0f, -1.0f},
        {"an idle XR device", xrIdle, 45.0f, 45.0f},
    };
    for (const Case& c : cases)
    {
        // The wait rate is derived from the target as well as the inputs, so the target is
        // computed first and handed on.
        const float target = ComputeTargetFrameRate(c.inputs);
        EXPECT_EQ(c.target, target) << c.what;
        EXPECT_EQ(c.wait, ComputeFrameWaitRate(c.inputs, target)) << c.what;
    }
}

TEST_F(PlayerLoopTest, TheEffectiveTargetFollowsTheScriptTargetWithoutVerticalSync)
{
    SetTargetFrameRate(50);
    EXPECT_EQ(50, GetTargetFrameRate());
    EXPECT_EQ(50.0f, GetEffectiveTargetFrameRate());
    // The script value 0 is not a rate of zero: it means no target, which the effective rate
    // reports as -1.
    SetTargetFrameRate(0);
    EXPECT_EQ(-1.0f, GetEffectiveTargetFrameRate());
}

namespace
{
// Copy of the registered table, filled by InstallPresentStages, through which the markers reach
// the real stages after the live table was overwritten.
PlayerLoopFunction s_Registered[kPlayerLoopEntryCount];

// Logs the entry number and then runs the real stage, so device calls made by a stage appear right
// after its number. There is no null check: N must be an entry that the registration fills.
template<int N>
void MarkedStage()
{
    LoopEvents().push_back(std::to_string(N));
    s_Registered[N]();
}

// The render stage's stand-in: a frame is drawn and waits to be presented.
void RenderStandIn()
{
    LoopEvents().push_back("render");
    GetGfxDevice()->BeginFrame();
    // Marks the frame as waiting. Depending on the device, either the late stage 99 of the same
    // frame takes it up or stage 16 of the next one does.
    SetPresentAtNextFrameStart(true);
}

// Only the present and statistics stages, each marked in the event list.
void InstallPresentStages()
{
    // The order matters: the registration puts the real stages into the table, the copy keeps
    // them, and the clearing leaves just the five entries set below. When a test calls this again,
    // the registration replaces the old markers before the copy; otherwise a marker would be
    // copied and would call itself.
    RegisterPlayerLoopStages();
    memcpy(s_Registered, PlayerLoopTable, sizeof(s_Registered));
    ClearPlayerLoopTable();
    PlayerLoopTable[16] = MarkedStage<16>;
    PlayerLoopTable[17] = MarkedStage<17>;
    PlayerLoopTable[99] = MarkedStage<99>;
    PlayerLoopTable[111] = MarkedStage<111>;
    // The loop plays 95 after 17 and before 99, so the draw falls between the early present and
    // the late stage.
    PlayerLoopTable[95] = RenderStandIn;
}

// Starts a fresh list, so events from earlier frames do not mix in. The result is a copy, and the
// events also stay in LoopEvents() for tests that read them there.
std::vector<std::string> PlayFrames(int count)
{
    LoopEvents().clear();
    for (int i = 0; i < count; ++i)
    {
        LoopEvents().push_back("frame");
        PlayerLoop();
    }
    return LoopEvents();
}
} // namespace

TEST_F(PlayerLoopTest, AnUnthreadedDevicePresentsTheFirstFrameLateAndLaterOnesEarly)
{
    InstallDevice();
    InstallPresentStages();
    // The second frame shows no present: stage 99 already presented the first one, so nothing
    // waits at its start, and its own picture goes out at stage 16 of the third frame. The
    // statistics are reset after stage 17, before the new draw.
    const std::vector<std::string> expected = {
        // The first frame: the flag's start value presents once at the start, and the
        // late stage presents the frame itself.
        "frame", "16", "present", "17", "reset stats", "render", "99", "end frame", "present", "111",
        // The frame drawn last time is presented at the start of the next.
        "frame", "16", "17", "reset stats", "render", "99", "end frame", "111",
        "frame", "16", "present", "17", "reset stats", "render", "99", "end frame", "111"};
    EXPECT_EQ(expected, PlayFrames(3));
}

TEST_F(PlayerLoopTest, AThreadedDevicePresentsLateAndResetsItsStatisticsAtTheFrameEnd)
{
    SetGfxThreadingMode(kGfxThreadingThreaded);
    InstallDevice();
    InstallPresentStages();
    // Stage 16 presents nothing, not even in the first frame, and the reset has moved from stage
    // 17 to 111. The three frames are alike, so one list is repeated. TearDown returns the
    // threading mode to direct.
    const std::vector<std::string> frame = {"frame", "16", "17", "render", "99", "end frame", "present", "111", "reset stats"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(expected, PlayFrames(3));
}

TEST_F(PlayerLoopTest, AnUnthreadedDeviceThatPresentsAtTheEndOfTheFramePresentsLateEveryFrame)
{
    InstallDevice();
    // The threading mode stays direct, so the change in behaviour comes from this switch alone.
    device->presentsAtEndOfFrame = true;
    InstallPresentStages();
    // As a threaded device: each frame is presented right after it was rendered, and
    // its statistics are reset at its end.
    const std::vector<std::string> frame = {"frame", "16", "17", "render", "99", "end frame", "present", "111", "reset stats"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(expected, PlayFrames(3));
}

// Every frame's draws are counted, and the statistics stage keeps what the finished
// frame drew for the readers of the next: at the frame's start on a device that
// presents early, at its end on one that presents late (the first frame, drawn before
// any end, goes uncounted there).
TEST_F(PlayerLoopTest, EachFramesDrawsAreCountedAndKeptForTheNextFrame)
{
    // On the early device the reset comes before the draw, so the first frame's 2 draws are still
    // in the live record when the frame is over. On the late device the reset at stage 111 has
    // already emptied it.
    const struct
    {
        bool presentsAtEnd;
        uint32_t countingAfterFirst; // the live record once the first frame is over
    } cases[] = {{false, 2u}, {true, 0u}};
    for (const auto& test : cases)
    {
        InstallDevice();
        device->presentsAtEndOfFrame = test.presentsAtEnd;
        // Must come before the assignment below, because it fills entry 95 itself and would
        // overwrite the drawing lambda.
        InstallPresentStages();
        // Two procedural draws a frame, which the renderers count while the frame is timed.
        PlayerLoopTable[95] = [] {
            RenderStandIn();
            DrawProcedural(0, 3, 1);
            DrawProcedural(0, 6, 1);
        };
        PlayFrames(1);
        EXPECT_TRUE(device->GetFrameStats().timing) << test.presentsAtEnd;
        EXPECT_EQ(test.countingAfterFirst, device->GetFrameStats().m_Draw.groups[0].counts[0]) << test.presentsAtEnd;
        // Brings the total to three frames. The early device then keeps the second frame's draws,
        // moved at the start of the third, while the late device keeps the third frame's own.
        PlayFrames(2);
        const GfxDeviceStats::DrawGroup& last = device->GetLastFrameDrawCounts();
        EXPECT_EQ(2u, last.counts[0]) << test.presentsAtEnd;
        EXPECT_EQ(2u, last.counts[1]) << test.presentsAtEnd;
        // The sum of the sizes passed to the two draws, 3 + 6 = 9. A larger value would mean that
        // draws of several frames had piled up.
        EXPECT_EQ(9u, last.totals[0]) << test.presentsAtEnd;
        // The next pass installs a new device into the same member, so this one is removed here.
        // Setting the pointer to null after the last pass keeps TearDown from deleting it again.
        SetGfxDevice(nullptr);
        delete device;
        device = nullptr;
    }
}

// A screen of a fixed size.
class FixedScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return false; }
    // Width and height differ, so a texture created with the two swapped would fail the size
    // checks.
    int32_t GetWidth() const override { return 640; }
    int32_t GetHeight() const override { return 400; }
};

TEST_F(PlayerLoopTest, ADeviceThatPresentsByABlitPresentsTheScreensBackBufferTexture)
{
    InstallDevice();
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global, so the flag is saved and put back at the end. The checks in
    // between are non-fatal, so a failing one does not skip the restoration.
    const bool savedFlag = caps.featureFlags[4];
    caps.featureFlags[4] = true;
    // Without a screen there is no texture to blit from.
    PresentFrame();
    // Even with the blit flag set, the present falls back to the plain device call as long as no
    // screen manager is installed.
    EXPECT_EQ(std::vector<std::string>{"present"}, LoopEvents());

    FixedScreen* screen = new FixedScreen;
    SetScreenManager(screen);
    LoopEvents().clear();
    PresentFrame();
    EXPECT_EQ(std::vector<std::string>{"present blit -1"}, LoopEvents());
    EXPECT_TRUE(screen->HasBackBufferTexture());
    const LowerResBlitTexture* texture = screen->GetBackBufferTexture();
    EXPECT_EQ(640, texture->GetDataWidth());
    EXPECT_EQ(400, texture->GetDataHeight());
    // The texel size is the reciprocal of the height: 1 / 400 = 0.0025.
    EXPECT_FLOAT_EQ(1.0f / 400.0f, texture->GetTexelSize().y);
    PresentFrame();
    // The second present must find the texture made by the first; a different pointer would mean
    // that it is built anew for each frame.
    EXPECT_EQ(texture, screen->GetBackBufferTexture());

    // The screen still has its texture, so this shows that the flag, and not the texture, selects
    // the blit.
    caps.featureFlags[4] = false;
    LoopEvents().clear();
    PresentFrame();
    EXPECT_EQ(std::vector<std::string>{"present"}, LoopEvents());
    caps.featureFlags[4] = savedFlag;
    SetScreenManager(nullptr);
}

// An active XR device, presenting the frame itself or not.
class PresentingXRDevice final : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    // Active in both halves of the test, so the different outcome can come only from
    // HandlesPresent.
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return false; }
    bool HandlesPresent() override { return handlesPresent; }
    bool handlesPresent = false;
};

TEST_F(PlayerLoopTest, OnlyAnXRDeviceThatPresentsItselfSkipsTheWindowsPresent)
{
    InstallDevice();
    PresentingXRDevice xr;
    SetVRDeviceModule(&xr);
    // An active device that mirrors into the window leaves the present to the player.
    PresentFrame();
    EXPECT_EQ(std::vector<std::string>{"present"}, LoopEvents());
    xr.handlesPresent = true;
    LoopEvents().clear();
    PresentFrame();
    EXPECT_EQ(std::vector<std::string>{}, LoopEvents());
    // The device lives on the stack, so it has to be unregistered before the test returns.
    SetVRDeviceModule(nullptr);
}

TEST_F(PlayerLoopTest, BatchModeAndDisabledGraphicsPresentNothing)
{
    InstallDevice();
    InstallPresentStages();
    SetIsBatchMode(true);
    // Only the present is ruled out here. The drawn frame stays marked as waiting, which the
    // second half of the test relies on.
    for (const std::string& event : PlayFrames(2))
        EXPECT_NE("present", event);
    SetIsBatchMode(false);
    SetGraphicsEnabled(false);
    // The list keeps its early present because that frame was left over from batch mode. With
    // graphics off, stage 99 is entered but neither ends nor presents the frame, so its number
    // stands alone.
    PlayFrames(1);
    // The frame drawn last is still presented early; the late stage does not run.
    EXPECT_EQ((std::vector<std::string>{"frame", "16", "present", "17", "reset stats", "render", "99", "111"}), LoopEvents());
}

TEST_F(PlayerLoopTest, HookRunnersAndTheStagesThatCallHooksCallOnlyFilledHooks)
{
    // Every hook but 116 and 127, which nothing fills.
    RegisterPlayerLoopStages();
    // The stages are copied before the table is cleared, and just the six that call hooks go back
    // in, so other stages cannot add calls.
    PlayerLoopFunction kept[kPlayerLoopEntryCount];
    memcpy(kept, PlayerLoopTable, sizeof(kept));
    ClearPlayerLoopTable();
    for (int stage : {22, 75, 77, 94, 97, 112})
        PlayerLoopTable[stage] = kept[stage];
    PlayerLoopTable[101] = RecordEntry<101>;
    PlayerLoopTable[117] = RecordEntry<117>;
    PlayerLoopTable[118] = RecordEntry<118>;
    PlayerLoopTable[119] = RecordEntry<119>;
    PlayerLoopTable[120] = RecordEntry<120>;
    PlayerLoopTable[121] = RecordEntry<121>;
    PlayerLoopTable[122] = RecordEntry<122>;
    PlayerLoopTable[123] = RecordEntry<123>;
    PlayerLoopTable[124] = RecordEntry<124>;
    PlayerLoopTable[125] = RecordEntry<125>;
    PlayerLoopTable[126] = RecordEntry<126>;
    PlayerLoopTable[128] = RecordEntry<128>;
    PlayerLoop();
    // This is the order in which the stages reach their hooks, not the order of the assignments.
    // Hooks 121 and 122 are filled but absent, since none of these stages calls them; their
    // runners are called directly below.
    EXPECT_EQ((std::vector<int>{128, 123, 125, 126, 117, 118, 120, 119, 124, 101}), Calls());

    Calls().clear();
    RunCanvasHooksBeforeRender();
    RunCanvasHooksAfterRender();
    RunCanvasDisplayHook();
    RunImmediateGuiHook();
    EXPECT_EQ((std::vector<int>{117, 118, 120, 119, 121, 122}), Calls());

    // Empty hooks are skipped; graphics off leaves out the graphics-only hooks.
    Calls().clear();
    PlayerLoopTable[118] = nullptr;
    PlayerLoopTable[120] = nullptr;
    PlayerLoopTable[121] = nullptr;
    SetGraphicsEnabled(false);
    RunCanvasDisplayHook();
    PlayerLoop();
    // 118 and 120 are missing because their slots are empty, whereas 124 and 101 are still filled
    // and are left out because graphics is off. The display runner adds nothing, as slot 121 is
    // empty too.
    EXPECT_EQ((std::vector<int>{128, 123, 125, 126, 117, 119}), Calls());
}

TEST_F(PlayerLoopTest, ThePlayerFillsItsOwnEntriesOnly)
{
    RegisterPlayerLoopStages();
    // Entries of absent modules stay empty; the screen-capture entry is its own
    // system's.
    const std::vector<int> empty = {2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 18, 19, 23, 24, 26, 27, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39,
        40, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 55, 57, 58, 59, 60, 62, 64, 65, 66, 67, 68, 71, 73, 76, 78, 79, 81, 83, 84, 88, 89,
        90, 91, 92, 93, 98, 107, 108, 110, 113, 114, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 127, 128, 101};
    // A stage that gains or loses its registration must move between the two lists. A new table
    // entry makes the size check below fail until it is listed in one of them.
    const std::vector<int> filled = {0, 1, 8, 12, 13, 15, 16, 17, 20, 21, 22, 25, 28, 38, 41, 48, 49, 54, 56, 61, 63, 69, 70, 72, 74,
        75, 77, 80, 82, 85, 86, 87, 94, 95, 96, 97, 99, 100, 102, 103, 104, 105, 106, 109, 111, 112, 115, 126};
    // The two lists cover the whole table.
    EXPECT_EQ(size_t(kPlayerLoopEntryCount), empty.size() + filled.size());
    for (int entry : empty)
        EXPECT_EQ(nullptr, PlayerLoopTable[entry]) << entry;
    for (int entry : filled)
        EXPECT_NE(nullptr, PlayerLoopTable[entry]) << entry;
}

TEST_F(PlayerLoopTest, InputStagesEndTheFrameAndResetAxesWhenATextFieldGainsTheKeyboard)
{
    RegisterPlayerLoopStages();
    InputManager* input = NewLoopTestObject<InputManager>();
    GetManagerContext().SetManager(kManagerInputManager, input);
    struct Case
    {
        bool textFieldAt54;
        bool textFieldAt106;
        bool reset;
    };
    // The reset happens on the change from no text field at entry 54 to a text field at entry 106.
    // A field that was already active, or one that went away in between, leaves the keys alone.
    for (const Case& c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}, Case{true, false, false}})
    {
        input->m_TextFieldInput = c.textFieldAt54;
        PlayerLoopTable[54]();
        // Pressed between the two stages, so that a reset by entry 106 shows up as the key no
        // longer being held.
        input->SetKeyState(100, true);
        input->m_TextFieldInput = c.textFieldAt106;
        PlayerLoopTable[106]();
        EXPECT_EQ(!c.reset, input->GetKey(100)) << c.textFieldAt54 << c.textFieldAt106;
        // Released so that the next case starts from the same state whether or not this one was
        // reset.
        input->SetKeyState(100, false);
    }

    // The end of the frame forgets this frame's downs and empties the event queue.
    input->SetKeyState(100, true);
    GetInputEventQueue().Push(InputEvent());
    PlayerLoopTable[103]();
    PlayerLoopTable[104]();
    // The down event lasts for one frame, but the key itself is still held: GetKeyDown turns false
    // while GetKey stays true.
    EXPECT_FALSE(input->GetKeyDown(100));
    EXPECT_TRUE(input->GetKey(100));
    EXPECT_EQ(0u, GetInputEventQueue().Count());
    GetManagerContext().SetManager(kManagerInputManager, nullptr);
    DeleteObject(input);
}

TEST_F(PlayerLoopTest, TheEndOfFrameReleasesWhatOtherThreadsHandedOver)
{
    RegisterPlayerLoopStages();
    // Release deletes the object, so instances must come from new, and the count has to live
    // outside the object to be readable afterwards.
    struct Counted final : DeferredDeletable
    {
        int* released;
        explicit Counted(int* counter) : released(counter) {}
        void Release() override
        {
            ++*released;
            delete this;
        }
    };
    int released = 0;
    EnqueueDeferredDelete(new Counted(&released), false);
    EnqueueDeferredDelete(new Counted(&released), true);
    // One of the two objects, which differ only in the flag passed with them, is released by this
    // run, and the other has to wait for the next, so the count goes from 1 to 2.
    PlayerLoopTable[115]();
    EXPECT_EQ(1, released);
    PlayerLoopTable[115]();
    EXPECT_EQ(2, released);
}

namespace
{
// Stand-ins for the systems the player's stages reach through their getters.
struct RecordingSystems final : RendererRegistry,
                                CameraManager,
                                RenderBufferManager,
                                AsyncUploadManager,
                                CustomRenderTextureManager,
                                NetworkManager,
                                MasterServerInterface,
                                ClusterRendererModuleInterface
{
    void UpdateBeforeRender() override { LoopEvents().push_back("registry update"); }
    void Clear() override { LoopEvents().push_back("registry clear"); }
    // The question is logged as well as the work, so a first stage that ran without camera work
    // can be told from one that was skipped.
    bool NeedsCameraUpdate() override
    {
        LoopEvents().push_back("camera check");
        return camerasHaveWork;
    }
    // The frame count is part of the event, so the test can see whether the counter was raised
    // before or after the cameras were updated.
    void UpdateCameras() override { LoopEvents().push_back("cameras at frame " + std::to_string(GetRenderedFrameCount())); }
    void ClearIntermediateRenderers() override { LoopEvents().push_back("clear intermediate"); }
    // Leaves no event, so calls to it do not appear in the expected lists.
    void UpdateScreenAspects() override {}
    void GarbageCollect(int32_t frames) override { LoopEvents().push_back("collect " + std::to_string(frames)); }
    void ReleaseAll() override { LoopEvents().push_back("release all"); }
    void ApplyQualitySettings() override { LoopEvents().push_back("upload quality"); }
    void Update(int32_t mode) override { LoopEvents().push_back("custom textures " + std::to_string(mode)); }
    void NetworkUpdate() override { LoopEvents().push_back("network"); }
    void NetworkShutdown() override { LoopEvents().push_back("network shutdown"); }
    bool IsReadyAsServer() override { return readyAsServer; }
    bool IsReadyAsClient() override { return readyAsClient; }

    // By default the cameras are idle and the node is ready in neither role; the tests switch
    // these on one at a time.
    bool camerasHaveWork = false;
    bool readyAsServer = false;
    bool readyAsClient = false;
};

// Network manager and master server share the stand-in; their stages are told apart
// by the entry.
struct InstalledSystems
{
    // The same object is registered for seven interfaces. The cluster module is left to the test
    // that needs it, because a node that is not ready would stop the first stage.
    InstalledSystems()
    {
        SetRendererRegistry(&systems);
        SetCameraManager(&systems);
        SetRenderBufferManager(&systems);
        SetAsyncUploadManager(&systems);
        SetCustomRenderTextureManager(&systems);
        SetNetworkManager(&systems);
        SetMasterServerInterface(&systems);
    }
    // Takes the pointers out while the systems member still exists, since members are destroyed
    // after this body. It also runs when a fatal check leaves the test early, and it clears the
    // cluster module whether or not it was set.
    ~InstalledSystems()
    {
        SetClusterRendererModule(nullptr);
        SetMasterServerInterface(nullptr);
        SetNetworkManager(nullptr);
        SetCustomRenderTextureManager(nullptr);
        SetAsyncUploadManager(nullptr);
        SetRenderBufferManager(nullptr);
        SetCameraManager(nullptr);
        SetRendererRegistry(nullptr);
    }
    RecordingSystems systems;
};
} // namespace

TEST_F(PlayerLoopTest, StagesReachTheirSystemsOnlyUnderTheirConditions)
{
    InstallDevice();
    RegisterPlayerLoopStages();
    PlayerLoopFunction kept[kPlayerLoopEntryCount];
    memcpy(kept, PlayerLoopTable, sizeof(kept));
    struct Case
    {
        int entry;
        bool worldPlaying;
        bool graphics;
        bool batch;
        bool validDevice;
        std::vector<std::string> expected;
    };
    typedef std::vector<std::string> Strings;
    // Each row is one run of one stage under the given flags. 69 and 70 need a playing world, 21
    // needs graphics, 86 needs graphics and a valid device, and 96 needs graphics together with
    // batch mode. Stages 1, 22 and 100 do their work even with graphics off.
    const Case cases[] = {
        {1, false, false, false, true, {"upload quality"}},
        {21, true, true, false, true, {"registry update"}},
        {21, true, false, false, true, {}},
        {22, false, false, true, true, {"collect 15"}},
        {69, true, true, false, true, {"network"}},
        {69, false, true, false, true, {}},
        {70, true, true, false, true, {"network"}},
        {70, false, true, false, true, {}},
        {86, false, true, false, true, {"custom textures 0"}},
        {86, false, true, false, false, {}},
        {86, false, false, false, true, {}},
        {96, false, true, true, true, {"clear intermediate"}},
        {96, false, true, false, true, {}},
        {96, false, false, true, true, {}},
        {100, false, false, true, true, {"registry clear"}},
    };
    InstalledSystems installed;
    for (const Case& c : cases)
    {
        // An empty frame samples the world-playing flag; a reset clears it.
        ClearPlayerLoopTable();
        ResetPlayerLoopFlags();
        // With the table empty the frame calls nothing and just takes the sample. Without it the
        // flag stays cleared by the reset, which gives the cases with a stopped world.
        if (c.worldPlaying)
            PlayerLoop();
        ASSERT_EQ(c.worldPlaying, IsWorldPlayingThisFrame());
        SetGraphicsEnabled(c.graphics);
        SetIsBatchMode(c.batch);
        device->validState = c.validDevice;
        LoopEvents().clear();
        // Called through the copy, because the live table was emptied for this case.
        kept[c.entry]();
        EXPECT_EQ(c.expected, LoopEvents()) << "entry " << c.entry << " playing " << c.worldPlaying << " graphics " << c.graphics
                                        << " batch " << c.batch << " valid " << c.validDevice;
    }

    // Without the systems the same stages do nothing.
    SetRendererRegistry(nullptr);
    SetCameraManager(nullptr);
    SetRenderBufferManager(nullptr);
    SetAsyncUploadManager(nullptr);
    SetCustomRenderTextureManager(nullptr);
    SetNetworkManager(nullptr);
    SetMasterServerInterface(nullptr);
    // This frame and the two settings below meet the conditions of the cases above: world playing,
    // graphics on, batch mode on, and the device still valid from the last case. The missing
    // events can then come only from the missing systems.
    PlayerLoop();
    SetGraphicsEnabled(true);
    SetIsBatchMode(true);
    LoopEvents().clear();
    for (int entry : {1, 21, 22, 69, 70, 86, 96, 100, 105})
        kept[entry]();
    EXPECT_EQ(Strings{}, LoopEvents());
}

TEST_F(PlayerLoopTest, TheFirstStageWaitsForTheClusterAndCountsFramesWithCameraWork)
{
    RegisterPlayerLoopStages();
    InstallTimeManager();
    InstalledSystems installed;
    RecordingSystems& systems = installed.systems;
    // The counter is not reset between tests, so the checks compare with this starting value
    // instead of a fixed number.
    const uint32_t framesBefore = GetRenderedFrameCount();

    // Cameras with work: the counter goes up before they do it.
    systems.camerasHaveWork = true;
    s_LoopNow = 1.0;
    LoopEvents().clear();
    PlayerLoopTable[0]();
    EXPECT_EQ((std::vector<std::string>{"camera check", "cameras at frame " + std::to_string(framesBefore + 1)}), LoopEvents());
    const int framesTimed = time->GetFrameCount();
    systems.camerasHaveWork = false;
    LoopEvents().clear();
    PlayerLoopTable[0]();
    EXPECT_EQ(std::vector<std::string>{"camera check"}, LoopEvents());
    // The two counters part here: the rendered frame count stays because no camera had work, while
    // the time manager still counts the frame.
    EXPECT_EQ(framesBefore + 1, GetRenderedFrameCount());
    EXPECT_EQ(framesTimed + 1, time->GetFrameCount());

    // A cluster node ready neither as server nor as client skips the whole stage.
    SetClusterRendererModule(&systems);
    struct Case
    {
        bool server;
        bool client;
        bool runs;
    };
    // Ready in either role is enough; the stage is skipped only when both are false.
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}})
    {
        systems.readyAsServer = c.server;
        systems.readyAsClient = c.client;
        const int frames = time->GetFrameCount();
        LoopEvents().clear();
        PlayerLoopTable[0]();
        // The cameras are still idle from above, so a stage that runs leaves exactly one event,
        // the camera check. A skipped one leaves none and does not advance the time either.
        EXPECT_EQ(c.runs ? 1u : 0u, LoopEvents().size()) << c.server << c.client;
        EXPECT_EQ(frames + (c.runs ? 1 : 0), time->GetFrameCount()) << c.server << c.client;
    }
}
