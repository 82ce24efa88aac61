/*
 * Checks what pausing, focus changes and quitting do, and in which order, by letting fake modules,
 * a listener component and registered callbacks append to one list of strings. A test makes a call
 * and compares the list with the expected sequence through Take, which also empties it for the
 * next step. The fixture installs new managers and fakes before a test and removes them
 * afterwards, since the pause state, managers and module pointers outlive a single test. Time
 * comes from a clock the test sets by hand. The last tests drive the main loop with counting hooks
 * and use a screen manager that merely stores its cursor state.
 */
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/player/MainLoop.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/player/loop/tests/LoopTestSupport.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string>& Events()
{
    return ApplicationMessageRecorder::Events();
}

std::string Flag(const char* what, bool value)
{
    return std::string(what) + (value ? " 1" : " 0");
}

class RecordingAudio : public AudioModuleInterface
{
public:
    void SetPlayerPause(bool paused) override { Events().push_back(Flag("audio", paused)); }
    void StopVideoTextures() override { Events().push_back("audio stop"); }
};

// The frame update is left silent so that only the shutdown at a quit reaches the events.
class RecordingNetwork : public NetworkManager
{
public:
    void NetworkUpdate() override {}
    void NetworkShutdown() override { Events().push_back("network shutdown"); }
};

class RecordingMasterServer : public MasterServerInterface
{
public:
    void NetworkUpdate() override {}
    void NetworkShutdown() override { Events().push_back("master server shutdown"); }
};

class RecordingVideo : public VideoModuleInterface
{
public:
    void SetPaused(bool paused) override { Events().push_back(Flag("video", paused)); }
};

class RecordingPlayables : public PlayableManagerInterface
{
public:
    void SetPaused(bool paused) override { Events().push_back(Flag("playables", paused)); }
};

// Stands in for the XR module with an inactive device; a test sets allow to refuse a pause change
// and runInBackground to ask for background running.
class RecordingXR : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t current, int32_t next) override
    {
        // Recorded before the answer is given, so a refused change still leaves its question. The
        // numbers are the pause states: 0 running, 1 pausing, 2 paused.
        Events().push_back("xr asked " + std::to_string(current) + " " + std::to_string(next));
        return allow;
    }
    void SetPlayerPaused(bool paused) override { Events().push_back(Flag("xr", paused)); }
    bool WantsRunInBackground() override { return runInBackground; }
    bool IsDeviceActive() override { return false; }
    bool IsStereoEnabled() override { return false; }
    bool allow = true;
    bool runInBackground = false;
};

void RecordAxesReset()
{
    Events().push_back("reset axes");
}

void RecordPauseChanged(bool paused)
{
    Events().push_back(Flag("pause changed", paused));
}

// The time in seconds that the startup clock reports; it moves only when a test assigns it.
double s_Now = 0.0;
double ReadScripted()
{
    return s_Now;
}

class PauseFocusQuitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Now = 0.0;
        SetStartupClockReading(ReadScripted);
        GetTimeSinceStartup();
        build = NewLoopTestObject<BuildSettings>();
        player = NewLoopTestObject<PlayerSettings>();
        input = NewLoopTestObject<InputManager>();
        time = NewLoopTestObject<TimeManager>();
        time->Awake(0);
        GameManagerTable& managers = GetManagerContext();
        managers.SetManager(kManagerBuildSettings, build);
        managers.SetManager(kManagerPlayerSettings, player);
        managers.SetManager(kManagerInputManager, input);
        managers.SetManager(kManagerTimeManager, time);
        SetAudioModule(&audio);
        SetVideoModule(&video);
        SetPlayableManagerInterface(&playables);
        SetVRDeviceModule(&xr);
        SetNetworkManager(&network);
        SetMasterServerInterface(&masterServer);
        SetResetInputAxesFunction(RecordAxesReset);
        GetGlobalCallbacks().pauseChanged.Register(RecordPauseChanged);
        listener = CreateGameObjectWithComponents("Listener", "Transform", "ApplicationMessageRecorder", nullptr);
        ApplicationMessageRecorder::cancelQuit = false;
        SetPlayerPauseStateValue(kPlayerRunning);
        // Comes last, so that nothing recorded while the fixture was being built appears in a
        // test's first comparison.
        Events().clear();
    }
    void TearDown() override
    {
        DestroyObjectImmediate(listener);
        GetGlobalCallbacks().pauseChanged.Unregister(RecordPauseChanged);
        SetResetInputAxesFunction(nullptr);
        // The fakes are members of the fixture and die with it, so the engine's pointers to them
        // are cleared here first.
        SetMasterServerInterface(nullptr);
        SetNetworkManager(nullptr);
        SetVRDeviceModule(nullptr);
        SetPlayableManagerInterface(nullptr);
        SetVideoModule(nullptr);
        SetAudioModule(nullptr);
        GameManagerTable& managers = GetManagerContext();
        for (int32_t slot : {kManagerBuildSettings, kManagerPlayerSettings, kManagerInputManager, kManagerTimeManager})
        {
            // The slot is emptied before its object is deleted, so a lookup cannot find a dead
            // manager. Only what the slot holds is deleted, which is why a test that empties a
            // slot has to put its manager back.
            Object* manager = managers.GetManagerOrNull(slot);
            managers.SetManager(slot, nullptr);
            DeleteObject(manager);
        }
        SetPlayerPauseStateValue(kPlayerRunning);
        SetRunInBackground(false);
        SetStartupClockReading(nullptr);
        ApplicationMessageRecorder::cancelQuit = false;
    }

    // The events the call makes, and forgets them.
    std::vector<std::string> Take()
    {
        // The swap leaves the shared list empty, so the next comparison sees only later events.
        std::vector<std::string> events;
        events.swap(Events());
        return events;
    }

    BuildSettings* build = nullptr;
    PlayerSettings* player = nullptr;
    InputManager* input = nullptr;
    TimeManager* time = nullptr;
    GameObject* listener = nullptr;
    RecordingAudio audio;
    RecordingVideo video;
    RecordingPlayables playables;
    RecordingXR xr;
    RecordingNetwork network;
    RecordingMasterServer masterServer;
};

typedef std::vector<std::string> Strings;
} // namespace

// The order on a full change is fixed: the XR module is asked, then audio, video and playables are
// told, then the global callbacks, then the game's components, and the XR module hears the result
// last.
TEST_F(PauseFocusQuitTest, PauseChangesTellTheModulesAndOnlyFinalStatesTheGame)
{
    SetPlayerPauseState(kPlayerPaused, true);
    EXPECT_EQ((Strings{"xr asked 0 2", "audio 1", "video 1", "playables 1", "pause changed 1", "Pause 1", "xr 1"}), Take());
    EXPECT_EQ(kPlayerPaused, GetPlayerPauseState());

    // 1 while paused, and the current state again, change nothing.
    SetPlayerPauseState(kPlayerPausing, true);
    SetPlayerPauseState(kPlayerPaused, true);
    // The XR module is asked even for these two, so its question alone does not mean that the
    // state will change.
    EXPECT_EQ((Strings{"xr asked 2 1", "xr asked 2 2"}), Take());
    EXPECT_EQ(kPlayerPaused, GetPlayerPauseState());

    // Resuming resets the input axes before anyone hears of it.
    SetPlayerPauseState(kPlayerRunning, true);
    EXPECT_EQ((Strings{"xr asked 2 0", "audio 0", "video 0", "playables 0", "reset axes", "pause changed 0", "Pause 0", "xr 0"}), Take());

    // Pausing (1) sends nothing until the main loop makes it 2.
    SetPlayerPauseState(kPlayerPausing, true);
    EXPECT_EQ((Strings{"xr asked 0 1", "audio 1", "video 1", "playables 1"}), Take());
    EXPECT_EQ(kPlayerPausing, GetPlayerPauseState());
    SetPlayerPauseState(kPlayerPaused, true);
    // Going from 1 to 2 tells audio, video and playables about the pause a second time, so their
    // handlers have to accept a repeated value.
    EXPECT_EQ((Strings{"xr asked 1 2", "audio 1", "video 1", "playables 1", "pause changed 1", "Pause 1", "xr 1"}), Take());

    // Without notify the game hears nothing; the XR module still does.
    SetPlayerPauseState(kPlayerRunning, false);
    EXPECT_EQ((Strings{"xr asked 2 0", "audio 0", "video 0", "playables 0", "reset axes", "xr 0"}), Take());
}

// Two ways a change can stop early: after a refusal, and for want of build settings. In both, the
// question to the XR module is the only event.
TEST_F(PauseFocusQuitTest, TheXRModuleCanRefuseAndNothingHappensWithoutBuildSettings)
{
    xr.allow = false;
    SetPlayerPauseState(kPlayerPaused, true);
    EXPECT_EQ((Strings{"xr asked 0 2"}), Take());
    EXPECT_EQ(kPlayerRunning, GetPlayerPauseState());

    xr.allow = true;
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    SetPlayerPauseState(kPlayerPaused, true);
    // Without build settings a focus change is silent as well: it adds neither an axes reset nor a
    // focus message to the events below.
    SetApplicationFocus(false);
    EXPECT_EQ((Strings{"xr asked 0 2"}), Take());
    EXPECT_EQ(kPlayerRunning, GetPlayerPauseState());
    // Back in its slot, so that TearDown finds and deletes it.
    GetManagerContext().SetManager(kManagerBuildSettings, build);
}

TEST_F(PauseFocusQuitTest, APauseChangeMakesTheNextFrameANominalStep)
{
    s_Now = 1.0;
    time->ResetTime(true);
    // Three ordinary frames, the last from 2.0 to 2.25, give the measured step of 0.25 checked
    // below and show that the clock follows real time before the pause.
    for (double now : {1.5, 2.0, 2.25})
    {
        s_Now = now;
        time->Update();
    }
    EXPECT_FLOAT_EQ(0.25f, time->GetFrameClock().m_DeltaTime);
    SetPlayerPauseState(kPlayerPaused, true);
    SetPlayerPauseState(kPlayerRunning, true);
    // The clock jumps 4.75 seconds past the last update. Had the pause changes not reset the time,
    // the next frame would report that whole gap as its step instead of 0.02.
    s_Now = 7.0;
    time->Update();
    EXPECT_FLOAT_EQ(0.02f, time->GetFrameClock().m_DeltaTime);
}

TEST_F(PauseFocusQuitTest, FocusAndTheInitialMessages)
{
    // Losing the focus resets the input axes before the game hears of it; regaining it, further
    // down, sends the message alone.
    SetApplicationFocus(false);
    EXPECT_FALSE(IsApplicationFocused());
    EXPECT_EQ((Strings{"reset axes", "Focus 0"}), Take());
    SetApplicationFocus(true);
    EXPECT_TRUE(IsApplicationFocused());
    EXPECT_EQ((Strings{"Focus 1"}), Take());

    // Sends both current states, pause first, although neither has changed since the last message.
    SendApplicationPauseAndFocus();
    EXPECT_EQ((Strings{"Pause 0", "Focus 1"}), Take());
    SetPlayerPauseState(kPlayerPaused, false);
    // Drops the events of the state change itself, so that the next comparison holds only the two
    // messages.
    Take();
    SendApplicationPauseAndFocus();
    EXPECT_EQ((Strings{"Pause 1", "Focus 1"}), Take());
}

// Two questions are told apart here: GetRunInBackground gives the stored setting alone, while
// CanRunInBackground is also true when the XR module wants to run in the background.
TEST_F(PauseFocusQuitTest, RunningInTheBackground)
{
    EXPECT_FALSE(CanRunInBackground());
    EXPECT_FALSE(GetRunInBackground());
    // The stored setting is the answer, and a script's change is stored there.
    player->runInBackground = true;
    EXPECT_TRUE(CanRunInBackground());
    EXPECT_TRUE(GetRunInBackground());
    SetRunInBackground(false);
    EXPECT_FALSE(player->runInBackground);
    // The stored setting is false at this point, so the XR module's wish alone makes the first
    // answer true.
    xr.runInBackground = true;
    EXPECT_TRUE(CanRunInBackground());
    EXPECT_FALSE(GetRunInBackground());
    // Withdrawn again, so that the answers after the resume below come from the setting and not
    // from the module.
    xr.runInBackground = false;

    // Turning it on while paused resumes the player.
    SetPlayerPauseState(kPlayerPaused, true);
    Take();
    SetRunInBackground(true);
    EXPECT_TRUE(GetRunInBackground());
    EXPECT_TRUE(CanRunInBackground());
    EXPECT_EQ(kPlayerRunning, GetPlayerPauseState());
    EXPECT_EQ((Strings{"xr asked 2 0", "audio 0", "video 0", "playables 0", "reset axes", "pause changed 0", "Pause 0", "xr 0"}), Take());
    // Setting the same value again changes nothing.
    SetRunInBackground(true);
    EXPECT_EQ(Strings{}, Take());

    // With no player settings to read, both answers are false, although the setting was true a
    // moment ago.
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    EXPECT_FALSE(CanRunInBackground());
    EXPECT_FALSE(GetRunInBackground());
    GetManagerContext().SetManager(kManagerPlayerSettings, player);
}

TEST_F(PauseFocusQuitTest, AScriptCanCancelTheQuitUnlessItIsForced)
{
    ApplicationMessageRecorder::cancelQuit = true;
    // The refusal ends the quit right after the game's message: no module is shut down, and both
    // quit flags of the input manager are clear afterwards.
    EXPECT_FALSE(NotifyApplicationQuit(false));
    EXPECT_EQ((Strings{"Quit"}), Take());
    EXPECT_FALSE(input->m_QuitRequested);
    EXPECT_FALSE(input->m_ShouldQuit);

    // A forced quit still sends the message, and the recorder still cancels, but the cancel has no
    // effect and the shutdown goes through.
    EXPECT_TRUE(NotifyApplicationQuit(true));
    EXPECT_EQ((Strings{"Quit", "audio stop", "network shutdown", "master server shutdown"}), Take());

    ApplicationMessageRecorder::cancelQuit = false;
    EXPECT_TRUE(NotifyApplicationQuit(false));
    EXPECT_EQ((Strings{"Quit", "audio stop", "network shutdown", "master server shutdown"}), Take());
    // After a quit that was agreed to, both flags stay set, unlike after the cancelled one above.
    EXPECT_TRUE(input->m_QuitRequested);
    EXPECT_TRUE(input->m_ShouldQuit);
}

TEST_F(PauseFocusQuitTest, TheQuitUnloadsTheScenesStillLoading)
{
    // A scene whose load was queued but never ran leaves the scene list at the quit
    // with the loaded ones.
    DestroySceneManager();
    // A new scene manager gives known counts: one active scene and one pending scene make the 2
    // checked below.
    CreateSceneManager();
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    Scene* pending = nullptr;
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Pending.quarn"), EngineString("missing-level"),
        EngineString(), 3, kSceneLoadAdditive, false, &pending);
    ASSERT_NE(nullptr, operation);
    // Read before the quit, because the pending scene is removed by it; afterwards the test looks
    // up the number and does not touch the pointer.
    const int32_t handle = pending->GetHandle();
    ASSERT_EQ(2, manager.GetSceneCount());
    EXPECT_TRUE(NotifyApplicationQuit(true));
    Take();
    EXPECT_EQ(nullptr, manager.GetSceneByHandle(handle));
    // The count drops from 2 to 1, so the quit does not leave the list empty.
    EXPECT_EQ(1, manager.GetSceneCount());
    operation->Release();
    // Later tests start from a new scene manager again.
    DestroySceneManager();
    CreateSceneManager();
}

// The quit returns true before the game is asked, so the cancel set here is never reached; no
// module is shut down and the quit flag stays clear.
TEST_F(PauseFocusQuitTest, WithoutPlayerSettingsTheQuitGoesAheadAtOnce)
{
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    ApplicationMessageRecorder::cancelQuit = true;
    EXPECT_TRUE(NotifyApplicationQuit(false));
    EXPECT_EQ(Strings{}, Take());
    EXPECT_FALSE(input->m_QuitRequested);
    GetManagerContext().SetManager(kManagerPlayerSettings, player);
}

// Follows a cancelled quit through PlayerCleanup, which passes the refusal on as false and leaves
// the player in the running state it had before.
TEST_F(PauseFocusQuitTest, ACancelledQuitLeavesThePlayerRunning)
{
    ApplicationMessageRecorder::cancelQuit = true;
    EXPECT_FALSE(PlayerCleanup(false));
    EXPECT_EQ(kPlayerRunning, GetPlayerPauseState());
    EXPECT_FALSE(input->m_QuitRequested);
    EXPECT_FALSE(input->m_ShouldQuit);
    // The quit path stores the pause state without telling the modules.
    EXPECT_EQ((Strings{"Quit"}), Take());
}

namespace
{
int s_Iterations = 0;
int s_Frames = 0;
int s_WhilePaused = 0;
// The iteration at which the first hook asks to quit; a test sets it before it starts the loop.
int s_QuitAfter = 0;

void CountIterationAndQuit()
{
    // Compares with >= so that the request is repeated should the loop go on past that iteration.
    if (++s_Iterations >= s_QuitAfter)
        RequestApplicationQuit();
}

void CountFrame()
{
    ++s_Frames;
}

void CountWhilePaused()
{
    ++s_WhilePaused;
}

// Agrees to the quit without sending any message, so the event lists below contain pause events
// only.
bool AgreeToQuit(bool)
{
    return true;
}

int s_ScreenSaverEnabled = 0;

void CountScreenSaverEnabled()
{
    ++s_ScreenSaverEnabled;
}
} // namespace

TEST_F(PauseFocusQuitTest, WhilePausedTheMainLoopRunsThePausedCallbacksAndNoFrame)
{
    GetGlobalCallbacks().whilePaused.Register(CountWhilePaused);
    s_Iterations = s_Frames = s_WhilePaused = 0;
    // The player is paused from the start, so the three iterations up to the quit give three
    // paused callbacks and no frame.
    s_QuitAfter = 3;
    SetPlayerPauseState(kPlayerPaused, true);
    Take();
    MainLoopState state;
    s_ScreenSaverEnabled = 0;
    const MainLoopHooks hooks = {CountIterationAndQuit, CountFrame, AgreeToQuit, CountScreenSaverEnabled};
    EXPECT_EQ(3, RunMainLoop(hooks, state));
    EXPECT_EQ(0, s_ScreenSaverEnabled) << "already paused";
    EXPECT_EQ(3, s_WhilePaused);
    EXPECT_EQ(0, s_Frames);
    EXPECT_EQ(Strings{}, Take());

    // Pausing (1) becomes 2 with the messages before the next frame.
    CancelApplicationQuit();
    // A request for 1 changes nothing while the player is paused, so it has to be running first.
    SetPlayerPauseState(kPlayerRunning, false);
    SetPlayerPauseState(kPlayerPausing, false);
    Take();
    s_Iterations = s_Frames = s_WhilePaused = 0;
    // Two iterations are enough to see the change: the run gives one frame and one paused
    // callback, and the player ends up paused.
    s_QuitAfter = 2;
    RunMainLoop(hooks, state);
    EXPECT_EQ(kPlayerPaused, GetPlayerPauseState());
    EXPECT_EQ(1, s_Frames);
    EXPECT_EQ(1, s_WhilePaused);
    // The hook runs once for the change to paused. It stayed at 0 in the first run, where the
    // player was paused before the loop began.
    EXPECT_EQ(1, s_ScreenSaverEnabled);
    EXPECT_EQ((Strings{"xr asked 1 2", "audio 1", "video 1", "playables 1", "pause changed 1", "Pause 1", "xr 1"}), Take());
    // The callback registry outlives the test, and TearDown removes only the pause callback.
    GetGlobalCallbacks().whilePaused.Unregister(CountWhilePaused);
}

namespace
{
// A screen manager that keeps the cursor state and answers a chosen focus.
class CursorScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 640; }
    int32_t GetHeight() const override { return 480; }
    bool GetCursorVisible() const override { return shown; }
    void SetCursorVisible(bool visible) override { shown = visible; }
    int32_t GetCursorLockState() const override { return lock; }
    void SetCursorLockState(int32_t mode) override { lock = mode; }
    bool HasFocus() const override { return focused; }
    bool shown = false;
    // Starts locked, so that the 0 expected after the pause can only come from a release.
    int32_t lock = 1;
    bool focused = true;
};
} // namespace

TEST_F(PauseFocusQuitTest, PauseAndQuitReleaseTheCursorAndTheInitialFocusIsTheScreens)
{
    CursorScreen* screen = new CursorScreen;
    SetScreenManager(screen);
    screen->SetCursorInsideWindow(true);

    SetPlayerPauseState(kPlayerPausing, false);
    EXPECT_TRUE(screen->GetCursorInsideWindow()) << "only the paused state releases the cursor";
    EXPECT_TRUE(screen->GetAllowCursorLock());
    SetPlayerPauseState(kPlayerPaused, false);
    EXPECT_FALSE(screen->GetCursorInsideWindow());
    EXPECT_FALSE(screen->GetAllowCursorLock());
    // The lock went from its starting 1 to 0, so pausing releases a held lock as well as
    // forbidding a new one.
    EXPECT_EQ(0, screen->lock);

    // The player is still paused and the screen now reports no focus, so the messages are pause 1
    // and focus 0, with the axes reset that goes with a lost focus.
    screen->focused = false;
    Take();
    SendApplicationPauseAndFocus();
    EXPECT_EQ((Strings{"Pause 1", "reset axes", "Focus 0"}), Take());

    SetPlayerPauseState(kPlayerRunning, false);
    // The pause has already cleared these values. They are set again, with the cursor hidden and
    // the lock at 2, so that the checks after the quit show what the quit itself releases.
    screen->SetAllowCursorLock(true);
    screen->SetCursorInsideWindow(true);
    screen->shown = false;
    screen->lock = 2;
    // The recorder does not cancel here, so an unforced quit goes through and makes the cursor
    // visible, which the checks after the pause did not cover.
    EXPECT_TRUE(NotifyApplicationQuit(false));
    EXPECT_TRUE(screen->shown);
    EXPECT_FALSE(screen->GetCursorInsideWindow());
    EXPECT_EQ(0, screen->lock);
    EXPECT_FALSE(screen->GetAllowCursorLock());
    // TearDown does not clear the screen manager, so the test takes its own one out.
    SetScreenManager(nullptr);
}
