// The XR device's life and frame: what it tells the back end, in which order, against
// which fences, for a present and an absent headset and both frame-sync modes; its
// stages in the player loop; render scales and pause arbitration.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Modules/services/connect/DeviceInfoEvents.h"

#include "Runtime/application/PlayerState.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// What the recording back end and graphics device noted, in order. "E" is an event on the main
// thread and "R" one on the rendering thread, each as kind:value; "F" and "W" are a fence set and
// a wait for it, numbered from 1 for each graphics device.
typedef std::vector<std::string> Journal;

// The order matters: RunFrame calls the entries as listed, and the expected journals depend on it.
// FilledStages counts the same five.
constexpr int32_t kFrameStages[] = {27, 44, kPlayerLoopHookXRBeforeRender, kPlayerLoopHookXREndOfFrame, kPlayerLoopHookXRAfterRender};

class VRDeviceTest : public ::testing::Test
{
protected:
    // The back end's settings and the journal are global, so both are reset here; otherwise a test
    // would start with what the one before it configured or left unread.
    void SetUp() override
    {
        GetRecordingBackendConfig() = RecordingBackendConfig();
        SetGfxDevice(&m_Gfx);
        SetWorldPlayingThisFrame(true);
        TakeXRJournal();
    }

    // The device goes first, because its shut-down still sets fences and waits on the graphics
    // device that is taken away next.
    void TearDown() override
    {
        if (m_Device != nullptr)
            Unload();
        SetGfxDevice(nullptr);
        SetWorldPlayingThisFrame(false);
    }

    // Makes and installs a device without starting it. An earlier device must have been unloaded
    // first, since the pointer is simply overwritten. Tests that need special descriptor entries
    // do these steps themselves, as the entries have to be set before the device is constructed.
    VRDevice& Create(const char* name = "recorder")
    {
        m_Descriptor = MakeRecordingDescriptor(name);
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        return *m_Device;
    }

    // Shuts the device down while it is still the installed module, then takes it out, then frees
    // it. Clearing the pointer tells TearDown that nothing is left to unload.
    void Unload()
    {
        m_Device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete m_Device;
        m_Device = nullptr;
    }

    // One frame through the player-loop entries the device filled, in the loop's order.
    static void RunFrame()
    {
        for (int32_t entry : kFrameStages)
        {
            // Looks the entry up right before the call, so empty entries are skipped and a frame
            // can be run whatever the device has filled.
            if (PlayerLoopFunction stage = PlayerLoopTable[entry])
                stage();
        }
    }

    static int FilledStages()
    {
        int filled = 0;
        for (int32_t entry : kFrameStages)
            filled += PlayerLoopTable[entry] != nullptr;
        return filled;
    }

    RecordingGfxDevice m_Gfx;
    VRDeviceDescriptor m_Descriptor;
    VRDevice* m_Device = nullptr;
};

TEST_F(VRDeviceTest, OneFrameTellsTheBackEndEachStageInOrder)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_TRUE(device.IsActive());
    EXPECT_EQ(5, FilledStages());
    // Entering VR mode: start on both threads, then a wait for the rendering thread.
    EXPECT_EQ((Journal{"E10:0", "R4:0", "F1", "W1", "E2:0", "E11:0"}), TakeXRJournal());

    RunFrame();
    EXPECT_EQ((Journal{"E0:0", "E1:0", "R0:0", "E3:0", "E6:0", "R2:0", "E8:0", "R3:0", "E9:0"}), TakeXRJournal());
    RunFrame();
    // In the second frame the value after most kinds is 1, the frame's index. Kinds 1 and 6 carry
    // 0 in both frames.
    EXPECT_EQ((Journal{"E0:1", "E1:0", "R0:1", "E3:1", "E6:0", "R2:1", "E8:1", "R3:1", "E9:1"}), TakeXRJournal());
    EXPECT_EQ(2u, device.GetFrameIndex());

    // The fixed step runs only while the world plays.
    SetWorldPlayingThisFrame(false);
    RunFrame();
    // GetXRJournal looks without emptying, so the entries of this third frame are thrown away on
    // the next line to keep them out of the shut-down journal.
    EXPECT_EQ(0, std::count(GetXRJournal().begin(), GetXRJournal().end(), "E1:0"));
    TakeXRJournal();

    // Shut-down leaves VR mode, ends the rendering thread's side and frees the back end
    // last; the stages are empty afterwards.
    Unload();
    // The fences go on from the start's F1, as the frames in the default mode set none: F2 covers
    // leaving VR mode and F3 the end of the rendering thread's side.
    EXPECT_EQ((Journal{"R5:0", "F2", "W2", "E2:0", "E12:0", "R9:0", "F3", "W3", "E2:0", "E16:0"}), TakeXRJournal());
    EXPECT_EQ(0, FilledStages());
}

// A loading screen that notes in the journal when it goes.
class JournalledLoadingScreen : public VRLoadingScreen
{
public:
    JournalledLoadingScreen() : VRLoadingScreen(VRLoadingScreenSettings(), nullptr) {}
    ~JournalledLoadingScreen() override { GetXRJournal().push_back("L"); }
};

TEST_F(VRDeviceTest, ShutDownRemovesTheLoadingScreenBeforeLeavingVRMode)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    // The factory hands a new screen to the device and the test doesn't free it; the "L" expected
    // below comes from the device removing it at shut-down.
    device.SetLoadingScreenFactory([]() -> VRLoadingScreen* { return QUARN_NEW(JournalledLoadingScreen, kMemVR)(); });
    device.CreateLoadingScreen();
    ASSERT_NE(nullptr, device.GetLoadingScreen());
    TakeXRJournal();
    Unload();
    const Journal journal = TakeXRJournal();
    ASSERT_FALSE(journal.empty());
    // Only the two ends are checked. "L" at the front puts the screen's removal before the first
    // event of leaving VR mode, and event 16 still closes the journal.
    EXPECT_EQ("L", journal.front());
    EXPECT_EQ("E16:0", journal.back());
}

TEST_F(VRDeviceTest, WhatTheDeviceDoesWithoutAnActiveHeadset)
{
    struct Case
    {
        const char* what;
        bool enabled;
        bool present;
        bool renderEvents;
        // Initialize succeeds in all three rows, yet the start is expected to be silent: events
        // begin with VR mode, not with the device.
        Journal atStart;
        Journal atShutdown;
    };
    const Case cases[] = {
        {"started disabled", false, true, true, {}, {"R9:0", "F1", "W1", "E2:0", "E16:0"}},
        {"headset absent", true, false, true, {}, {"R9:0", "F1", "W1", "E2:0", "E16:0"}},
        {"absent, no render events: no event 9 and no wait", true, false, false, {}, {"E16:0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetRecordingBackendConfig().present = c.present;
        GetRecordingBackendConfig().withRenderEvents = c.renderEvents;
        // A new graphics device for each row starts its fences at 1 again, which keeps the
        // expected numbers independent of the rows before.
        RecordingGfxDevice gfx;
        SetGfxDevice(&gfx);
        VRDevice& device = Create();
        ASSERT_TRUE(device.Initialize(c.enabled));
        EXPECT_FALSE(device.IsActive());
        // Enabled is the wish and active the result: with the headset absent the device is enabled
        // but not active.
        EXPECT_EQ(c.enabled, device.IsEnabled());
        EXPECT_EQ(5, FilledStages());
        EXPECT_TRUE(device.GetShowDeviceView());
        EXPECT_EQ(c.atStart, TakeXRJournal());
        // Inactive stages say nothing to the back end.
        RunFrame();
        EXPECT_EQ(Journal{}, TakeXRJournal());
        EXPECT_EQ(0u, device.GetFrameIndex());
        Unload();
        EXPECT_EQ(c.atShutdown, TakeXRJournal());
        EXPECT_EQ(0, FilledStages());
        // The row's own graphics device ends with this block, so the fixture's is put back now,
        // after Unload has finished using the other.
        SetGfxDevice(&m_Gfx);
    }
}

TEST_F(VRDeviceTest, TheBeforeUpdateStageServesNodesThenControllersActiveOrUpdatingWhileInactive)
{
    struct Case
    {
        const char* what;
        bool present;
        bool updateWhileInactive;
        Journal frameStart; // up to the fixed step's event
    };
    const Case cases[] = {
        {"active", true, false, {"E0:0", "N", "C", "E1:0"}},
        {"inactive, updating while inactive", false, true, {"E0:0", "N", "C"}},
        {"inactive", false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetRecordingBackendConfig().present = c.present;
        GetRecordingBackendConfig().updateWhileInactive = c.updateWhileInactive;
        GetRecordingBackendConfig().withTrackingEntries = true;
        VRDevice& device = Create();
        ASSERT_TRUE(device.Initialize(true));
        TakeXRJournal();
        // Called without a check for null, as Initialize has to fill both entries even for an
        // inactive device.
        PlayerLoopTable[27]();
        PlayerLoopTable[44]();
        EXPECT_EQ(c.frameStart, TakeXRJournal());
        Unload();
        TakeXRJournal();
    }
}

TEST_F(VRDeviceTest, EnablingLaterEntersVRModeAndDisablingLeavesIt)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(false));
    TakeXRJournal();
    // Gives the same six entries as a device that is started enabled, so both ways into VR mode
    // can be held to one sequence.
    device.SetEnabled(true);
    EXPECT_TRUE(device.IsActive());
    EXPECT_EQ((Journal{"E10:0", "R4:0", "F1", "W1", "E2:0", "E11:0"}), TakeXRJournal());
    device.SetEnabled(true);
    EXPECT_EQ(Journal{}, TakeXRJournal());
    device.SetEnabled(false);
    EXPECT_FALSE(device.IsActive());
    // Events 9 and 16 are missing on purpose: disabling leaves VR mode but keeps the back end, so
    // that the device can be enabled again.
    EXPECT_EQ((Journal{"R5:0", "F2", "W2", "E2:0", "E12:0"}), TakeXRJournal());
}

TEST_F(VRDeviceTest, FrameSyncModesWaitAtTheEndOfTheFrameOrOneFrameLater)
{
    struct Case
    {
        int32_t mode;
        Journal firstFrame;
        Journal secondFrame;
    };
    // The start already took F1, so the first fence of a frame is F2. In mode 1 it is set and
    // awaited between R2 and E8 of the same frame. In mode 2, F2 is set after E9 of the first
    // frame and awaited near the start of the second, which lets the rendering thread run one
    // frame behind.
    const Case cases[] = {
        // Mode 1 waits for the rendering thread as each frame ends.
        {1, {"E0:0", "R0:0", "E3:0", "E6:0", "R2:0", "F2", "W2", "E2:0", "E8:0", "R3:0", "E9:0"},
            {"E0:1", "R0:1", "E3:1", "E6:0", "R2:1", "F3", "W3", "E2:0", "E8:1", "R3:1", "E9:1"}},
        // Mode 2 fences after present and waits at the next late update; the first
        // frame finds no fence and only reports the sync.
        {2, {"E0:0", "E2:0", "R0:0", "E3:0", "E6:0", "R2:0", "E8:0", "R3:0", "E9:0", "F2"},
            {"E0:1", "W2", "E2:0", "R0:1", "E3:1", "E6:0", "R2:1", "E8:1", "R3:1", "E9:1", "F3"}},
    };
    // Keeps the fixed step's E1 out of the journals, so that the rows differ only in their fences
    // and syncs.
    SetWorldPlayingThisFrame(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        GetRecordingBackendConfig().frameSyncMode = c.mode;
        RecordingGfxDevice gfx;
        SetGfxDevice(&gfx);
        VRDevice& device = Create();
        ASSERT_TRUE(device.Initialize(true));
        TakeXRJournal();
        RunFrame();
        EXPECT_EQ(c.firstFrame, TakeXRJournal());
        RunFrame();
        EXPECT_EQ(c.secondFrame, TakeXRJournal());
        Unload();
        TakeXRJournal();
        SetGfxDevice(&m_Gfx);
    }
}

TEST_F(VRDeviceTest, ARefusingBackEndLeavesTheDeviceUntouched)
{
    GetRecordingBackendConfig().initializes = false;
    VRDevice& device = Create();
    // After a refusal the request to be enabled is dropped too, and no stage is filled. TearDown
    // still unloads this device, so Shutdown has to cope with one that never started.
    EXPECT_FALSE(device.Initialize(true));
    EXPECT_FALSE(device.IsEnabled());
    EXPECT_EQ(0, FilledStages());
    EXPECT_EQ(Journal{}, TakeXRJournal());
}

TEST_F(VRDeviceTest, RenderScalesReachTheBackEndOnlyWhenTheyChange)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    TakeXRJournal();
    // The nearest float to this is about 1.2e-7 above 1, too close to the current scale to be
    // told. The step to 1.5 is told.
    device.SetRenderScale(1.0000001f);
    device.SetRenderScale(1.5f);
    EXPECT_FLOAT_EQ(1.5f, device.GetRenderScale());
    // Viewport scales are clamped to [0, 1].
    device.SetRenderViewportScale(1.5f);
    device.SetRenderViewportScale(-0.2f);
    EXPECT_EQ(0.0f, device.GetRenderViewportScale());
    // Scales travel as the bits of the float: 1069547520 is 0x3FC00000, which is 1.5f. The
    // viewport's 1.5 is clamped to the 1 it already had and stays silent, while -0.2 becomes 0,
    // whose bits are 0.
    EXPECT_EQ((Journal{"E13:1069547520", "E4:0"}), TakeXRJournal());
    // The tolerance is the same at every size: 3e-6 apart is a change at 4 too.
    const auto event = [](int32_t kind, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return "E" + std::to_string(kind) + ":" + std::to_string(bits);
    };
    device.SetRenderScale(4.0f);
    device.SetRenderScale(4.000003f);
    // Floats near 4 lie about 4.8e-7 apart. 4.000003f is six steps above 4 and is told; 4.0000035f
    // is one further step and is not. Measured from 4 it would be seven steps and so a change,
    // which shows that the comparison is with the last scale taken.
    device.SetRenderScale(4.0000035f);
    EXPECT_EQ((Journal{event(13, 4.0f), event(13, 4.000003f)}), TakeXRJournal());
}

// A quality switch that rebuilds the back buffer (a new anti-aliasing or sync) has the
// eye textures made again at the next late update, with the new sample count.
TEST_F(VRDeviceTest, ChangedQualitySettingsHaveTheEyeTexturesMadeAgain)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_FALSE(device.AreEyeTexturesInvalid());
    // The call goes through the interface, as from code that knows just the module and not this
    // class.
    VRDeviceModuleInterface& module = device;
    module.NotifySettingsChanged();
    EXPECT_TRUE(device.AreEyeTexturesInvalid());
}

TEST_F(VRDeviceTest, APauseTheDeviceAsksForCannotBeLiftedByTheApplication)
{
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    // Puts the state at a known start. The steps below use SetPlayerPauseState instead, which is
    // the call the device can refuse.
    SetPlayerPauseStateValue(kPlayerRunning);
    GetRecordingBackendConfig().withShouldPause = true;
    // The back end has no wait of its own: each poll that keeps the pause waits.
    static int s_Waits;
    s_Waits = 0;
    SetVRDevicePauseWait([] { ++s_Waits; });
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));

    struct Step
    {
        const char* what;
        bool byDevice; // the back end's answer is polled; otherwise the application asks
        bool pause;
        PlayerPauseState after;
        int waits; // so far
    };
    // The steps form one sequence, each starting from the state the last one left, so they cannot
    // be reordered. The device may move running to pausing and paused back to running; the
    // application gets only from pausing to paused. The wait count rises at the two polls that
    // keep the pause and not at the last one, which lifts it.
    const Step steps[] = {
        {"the headset asks to pause", true, true, kPlayerPausing, 1},
        {"the application cannot resume", false, false, kPlayerPausing, 1},
        {"pausing may become paused", false, true, kPlayerPaused, 1},
        {"still no resume by the application", false, false, kPlayerPaused, 1},
        {"the headset still asks", true, true, kPlayerPaused, 2},
        {"the headset lets go", true, false, kPlayerRunning, 2},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.byDevice)
        {
            GetRecordingBackendConfig().shouldPause = step.pause;
            device.UpdatePauseState();
        }
        else
        {
            // Asks as the application would. This path goes through the device's veto but does not
            // poll the back end, so the wait count stays as it was.
            SetPlayerPauseState(step.pause ? kPlayerPaused : kPlayerRunning);
        }
        EXPECT_EQ(step.after, GetPlayerPauseState());
        EXPECT_EQ(step.waits, s_Waits);
    }
    SetVRDevicePauseWait(nullptr);
    SetPlayerPauseStateValue(kPlayerRunning);
    // The former manager is put back before the settings object made for this test is destroyed.
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DestroyObjectImmediate(build);
}

TEST_F(VRDeviceTest, ABackEndThatRunsInTheBackgroundRefusesTheApplicationsPause)
{
    GetRecordingBackendConfig().runInBackground = true;
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_TRUE(device.WantsRunInBackground());
    // Just the step out of running is refused. A pause already under way may complete, as the next
    // check shows, and a disabled device has no say at all.
    EXPECT_FALSE(device.AllowPauseStateChange(kPlayerRunning, kPlayerPausing));
    EXPECT_TRUE(device.AllowPauseStateChange(kPlayerPausing, kPlayerPaused));
    device.SetEnabled(false);
    EXPECT_FALSE(device.WantsRunInBackground());
    EXPECT_TRUE(device.AllowPauseStateChange(kPlayerRunning, kPlayerPausing));
}
// Reporters are plain functions without a context argument, so they collect in a global that the
// test clears before each part.
std::vector<std::string> s_Reports;

void ReportPresence(int32_t presence)
{
    s_Reports.push_back("presence " + std::to_string(presence));
}

void ReportAspect(float ratio)
{
    // A not-a-number value can print differently between platforms and with its sign, so it gets
    // one fixed text.
    s_Reports.push_back(std::isnan(ratio) ? std::string("aspect nan") : "aspect " + std::to_string(ratio));
}

TEST_F(VRDeviceTest, AnalyticsHearsTheAspectRatioAndChangesOfTheUsersPresence)
{
    const VRDeviceStatusReporter reporter = {ReportPresence, ReportAspect, nullptr};
    // The reporter is a local whose address is handed over, so it is taken out again at the end of
    // the test.
    SetVRDeviceStatusReporter(&reporter);
    struct Case
    {
        const char* what;
        float aspect;
        Journal reports;
    };
    const Case cases[] = {
        {"a finite aspect is reported", 0.9f, {"aspect 0.900000"}},
        {"not a number is not", std::nanf(""), {}},
        {"infinity is not either", INFINITY, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_Reports.clear();
        GetRecordingBackendConfig().aspect = c.aspect;
        VRDevice& device = Create();
        ASSERT_TRUE(device.Initialize(true));
        EXPECT_EQ(c.reports, s_Reports);
        Unload();
    }

    // The first answer is only stored; a change after it is reported.
    s_Reports.clear();
    // An aspect that is not reported leaves the presence as the only thing that can appear in this
    // part.
    GetRecordingBackendConfig().aspect = std::nanf("");
    GetRecordingBackendConfig().userPresence = 1;
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_EQ(1, device.GetUserPresence());
    // Starting stored 1 and this poll still finds 1, so nothing is reported. After the switch to 0
    // the next poll reports once, giving the single "presence 0".
    device.UpdatePresence();
    GetRecordingBackendConfig().userPresence = 0;
    device.UpdatePresence();
    EXPECT_EQ(0, device.GetUserPresence());
    EXPECT_EQ((Journal{"presence 0"}), s_Reports);
    SetVRDeviceStatusReporter(nullptr);
}
} // namespace

namespace
{
// An audio module that takes or refuses the headset's output driver and records the ids.
class RecordingAudio : public AudioModuleInterface
{
public:
    bool SetOutputDevice(const FMOD_GUID* device) override
    {
        // The first byte is enough to tell the ids of this test apart. -1 marks a null id, which
        // no byte value can be mistaken for. A refused request is recorded as well.
        outputs.push_back(device != nullptr ? reinterpret_cast<const uint8_t*>(device)[0] : -1);
        return acceptsOutput;
    }
    void SetPreferredRecordDevice(const FMOD_GUID* device) override
    {
        inputs.push_back(device != nullptr ? reinterpret_cast<const uint8_t*>(device)[0] : -1);
    }
    bool IsAudioDisabled() override { return false; }
    bool acceptsOutput = true;
    std::vector<int> outputs;
    std::vector<int> inputs;
};

// The two ids differ in their first byte, the one RecordingAudio keeps, so an output id handed to
// the input would show up as a wrong number.
uint8_t s_OutputId[16] = {7};
uint8_t s_InputId[16] = {9};
const uint8_t (*OutputId())[16]
{
    return &s_OutputId;
}
const uint8_t (*InputId())[16]
{
    return &s_InputId;
}

TEST_F(VRDeviceTest, TheHeadsetsAudioDevicesAreAppliedAndARefusalFallsBack)
{
    struct Case
    {
        const char* what;
        bool accepts;
        int warnings;
    };
    const Case cases[] = {{"the output driver is taken", true, 0}, {"a refused driver warns", false, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingAudio audio;
        audio.acceptsOutput = c.accepts;
        SetAudioModule(&audio);
        LogCapture log;
        // The id entries are added before the device is constructed, which Create would not allow.
        m_Descriptor = MakeRecordingDescriptor("recorder");
        m_Descriptor.getAudioOutputDeviceId = OutputId;
        m_Descriptor.getAudioInputDeviceId = InputId;
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        ASSERT_TRUE(m_Device->Initialize(true));
        EXPECT_EQ(std::vector<int>{7}, audio.outputs);
        EXPECT_EQ(std::vector<int>{9}, audio.inputs);
        EXPECT_EQ(c.warnings, log.Count("XR: Error setting active audio output driver.  Falling back to default."));
        // Unchanged ids are not applied again; a refused output stays different, so it is.
        m_Device->OnBeforeUpdate();
        // The taken driver leaves one request in the list. The refused one is tried again at this
        // update, giving two.
        EXPECT_EQ(c.accepts ? 1u : 2u, audio.outputs.size());
        // Shut-down hands the output back to the default driver.
        Unload();
        EXPECT_EQ(-1, audio.outputs.back());
        // Taken away only after Unload, because shut-down still asks this module for the default
        // driver.
        SetAudioModule(nullptr);
        TakeXRJournal();
    }
}
} // namespace

namespace
{
TEST_F(VRDeviceTest, WithoutAGraphicsDeviceDisablingStillLeavesVRMode)
{
    SetGfxDevice(nullptr);
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_TRUE(device.IsActive());
    // No rendering thread to wait for: only the main-thread events.
    EXPECT_EQ((Journal{"E10:0", "E2:0", "E11:0"}), TakeXRJournal());
    device.SetEnabled(false);
    EXPECT_FALSE(device.IsActive());
    EXPECT_EQ((Journal{"E2:0", "E12:0"}), TakeXRJournal());
    Unload();
    // Without a rendering thread there is no event 9 and no fence. Event 16 still has to come,
    // since it ends the back end.
    EXPECT_EQ((Journal{"E16:0"}), TakeXRJournal());
}
} // namespace

namespace
{
std::vector<int32_t> s_MirrorModes;
void ReportMirrorMode(int32_t mode)
{
    s_MirrorModes.push_back(mode);
}
} // namespace

TEST_F(VRDeviceTest, SwitchingTheDeviceViewClearsTheWindowOnceAndTellsTheBackEndAndAnalytics)
{
    // Only the mirror-mode entry is set; the other two stay null, so neither aspect nor presence
    // is reported here.
    const VRDeviceStatusReporter reporter = {nullptr, nullptr, ReportMirrorMode};
    SetVRDeviceStatusReporter(&reporter);
    s_MirrorModes.clear();
    VRDevice& device = Create();
    // Before VR mode only the setting and the pending clear change.
    device.SetShowDeviceView(false);
    EXPECT_FALSE(device.GetShowDeviceView());
    EXPECT_TRUE(device.IsMirrorClearPending());
    EXPECT_TRUE(TakeXRJournal().empty());
    // Entering VR mode shows the view again.
    ASSERT_TRUE(device.Initialize(true));
    // The view was switched off before the start, so this shows that entering VR mode overrides
    // the earlier setting.
    EXPECT_TRUE(device.GetShowDeviceView());
    TakeXRJournal();
    device.SetShowDeviceView(true);
    EXPECT_EQ(Journal{}, TakeXRJournal()) << "no change, no event";
    device.SetShowDeviceView(false);
    // The event's value is the new setting: 0 for hidden, 1 for shown.
    EXPECT_EQ((Journal{"E14:0"}), TakeXRJournal());
    device.SetShowDeviceView(true);
    EXPECT_EQ((Journal{"E14:1"}), TakeXRJournal());
    // The back end's mirror mode (0 here) while shown, 0 while hidden.
    EXPECT_EQ((std::vector<int32_t>{0, 0}), s_MirrorModes);
    // Counted from here, so that clears made earlier do not matter. The view was switched several
    // times by now, yet they add up to one pending clear: the first stage call makes it and the
    // second finds nothing to do.
    const size_t clears = m_Gfx.clears.size();
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    EXPECT_FALSE(device.IsMirrorClearPending());
    EXPECT_EQ(clears + 1, m_Gfx.clears.size());
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    EXPECT_EQ(clears + 1, m_Gfx.clears.size());
    SetVRDeviceStatusReporter(nullptr);
}

namespace
{
std::vector<float> s_MaskScales;
void RecordMaskScale(float scale)
{
    s_MaskScales.push_back(scale);
}
} // namespace

TEST_F(VRDeviceTest, TheOcclusionMaskScaleIsAtLeastOneAndReachesTheBackEndWhenItChanges)
{
    s_MaskScales.clear();
    m_Descriptor = MakeRecordingDescriptor("recorder");
    // Replaces the recorder's start with one that ignores events and offers the mask entry, so the
    // scales told are the only thing recorded.
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->onEvent = [](int32_t, uint32_t) {};
        record->setOcclusionMaskScale = RecordMaskScale;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    VRDevice& device = *m_Device;
    // Before VR mode the back end has to hear nothing, even though the value is accepted.
    device.SetOcclusionMaskScale(2.0f);
    EXPECT_TRUE(s_MaskScales.empty()) << "not active yet";
    ASSERT_TRUE(device.Initialize(true));
    const struct
    {
        float value;
        float stored;
        std::vector<float> told;
    } cases[] = {
        {0.5f, 1.0f, {1.0f}},
        {1.0000001f, 1.0f, {}},
        {1.5f, 1.5f, {1.5f}},
        {1.5f, 1.5f, {}},
    };
    for (const auto& c : cases)
    {
        // Emptied for each row, which also drops anything told while the device started.
        s_MaskScales.clear();
        device.SetOcclusionMaskScale(c.value);
        EXPECT_FLOAT_EQ(c.stored, device.GetOcclusionMaskScale()) << c.value;
        EXPECT_EQ(c.told, s_MaskScales) << c.value;
    }
}

TEST_F(VRDeviceTest, CamerasOptOutOfAutomaticTrackingUntilTheyOptBackInOrTheDeviceStops)
{
    VRDevice& device = Create();
    GameObject* object = NewTestObject<GameObject>();
    // Read now because the id is still needed after the object is destroyed.
    const int32_t id = object->GetInstanceID();
    device.DisableAutoCameraTracking(id, true);
    EXPECT_TRUE(device.IsAutoCameraTrackingDisabled(id));
    device.DisableAutoCameraTracking(id, false);
    EXPECT_FALSE(device.IsAutoCameraTrackingDisabled(id));
    // Id 0 and ids of no object are ignored.
    device.DisableAutoCameraTracking(0, true);
    EXPECT_FALSE(device.IsAutoCameraTrackingDisabled(0));
    // Opted out before the start, so that the next check shows Initialize emptying the set rather
    // than finding it empty.
    device.DisableAutoCameraTracking(id, true);
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_FALSE(device.IsAutoCameraTrackingDisabled(id)) << "emptied when the device starts";
    device.DisableAutoCameraTracking(id, true);
    DestroyObjectImmediate(object);
    // The id was opted out before its object died, and still the answer is no: an entry does not
    // outlive its camera.
    EXPECT_FALSE(device.IsAutoCameraTrackingDisabled(id)) << "a destroyed camera";
    device.DisableAutoCameraTracking(id, false);
}

TEST_F(VRDeviceTest, TheOptedOutCamerasAreHashMapMemory)
{
    VRDevice& device = Create();
    GameObject* object = NewTestObject<GameObject>();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting covers just this thread and just the one call below, so neither the object made
    // above nor other threads can disturb the counts.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    device.DisableAutoCameraTracking(object->GetInstanceID(), true);
    memory.SetLabelCounting(false);
    EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemHashMap));
    // A container that fell back on the ordinary allocator would be counted under this label, so
    // the check must stay next to the one above.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    device.DisableAutoCameraTracking(object->GetInstanceID(), false);
}

namespace
{
int s_Adapter = 0;
void* NoAdapter(int32_t)
{
    return nullptr;
}
void* SomeAdapter(int32_t renderer)
{
    // Answers for one renderer only, the 17 the test asks with, so the entry is seen to receive
    // the renderer it was asked about.
    return renderer == 17 ? &s_Adapter : nullptr;
}
} // namespace

TEST_F(VRDeviceTest, AHeadsetThatChoseNoAdapterWarnsWhenVRModeStarts)
{
    const char* const warning = "If your machine has multiple graphics adapters, Quarn may have created a WindowContext on the "
                                "wrong adapter. If you experience a black screen when playing, please restart the Editor.";
    struct Case
    {
        const char* what;
        void* (*entry)(int32_t);
        bool chosen;
        int warnings;
    };
    const Case cases[] = {
        {"no entry: no adapter, no warning", nullptr, false, 0},
        {"an entry that answers none", NoAdapter, false, 1},
        {"an entry that chose one", SomeAdapter, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Descriptor = MakeRecordingDescriptor("recorder");
        m_Descriptor.getGraphicsAdapter = c.entry;
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        // This query must come before Initialize: its answer is what the device remembers and what
        // the warning at the start depends on.
        EXPECT_EQ(c.chosen, m_Device->GetGraphicsAdapter(17) != nullptr);
        // A missing entry counts as "not chosen" too. The first row still expects no warning, so
        // the warning needs both an entry and an answer of none.
        EXPECT_EQ(!c.chosen, m_Device->IsAdapterNotChosen());
        // Capturing begins after the query, so only messages from starting the device are counted.
        LogCapture log;
        ASSERT_TRUE(m_Device->Initialize(true));
        EXPECT_EQ(c.warnings, log.Count(warning));
        Unload();
    }
}

TEST_F(VRDeviceTest, AnActiveBackEndThatPacesTheFramesTellsTheGraphicsDevice)
{
    // Installed for this test and removed at its end. With no device in place yet, the answer has
    // to be no.
    InstallXRPresentationPacing(true);
    EXPECT_FALSE(VRDevicePacesPresentation());
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->disablesVSync = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    // Started disabled, so the back end's flag is already set while the device is inactive. The
    // pacing must follow the activity and not the flag alone.
    ASSERT_TRUE(m_Device->Initialize(false));
    // Only while the device is active.
    EXPECT_FALSE(VRDevicePacesPresentation());
    m_Device->SetEnabled(true);
    EXPECT_TRUE(VRDevicePacesPresentation());
    m_Device->SetEnabled(false);
    EXPECT_FALSE(VRDevicePacesPresentation());
    Unload();
    InstallXRPresentationPacing(false);
}

TEST_F(VRDeviceTest, PassThroughServicesAnswerTheirNeutralValuesWithoutTheBackEndsEntries)
{
    VRDevice& device = Create();
    ASSERT_TRUE(device.Initialize(true));
    VRFloat3 dimensions = {};
    EXPECT_EQ(0, device.GetTrackingSpaceType());
    // A refused change returns false and must not be taken for success.
    EXPECT_FALSE(device.SetTrackingSpaceType(1));
    EXPECT_FALSE(device.TryGetBoundaryDimensions(&dimensions, 0));
    EXPECT_FALSE(device.TryGetBoundaryGeometry(&dimensions, 0));
    EXPECT_FALSE(device.GetBoundaryVisible());
    EXPECT_FALSE(device.GetBoundaryConfigured());
    EXPECT_FALSE(device.ShowCompositorSplash(nullptr, dimensions, dimensions));
    EXPECT_FALSE(device.DisablesVSync());
    EXPECT_FALSE(device.HaveAudioDevicesChanged());
    EXPECT_EQ(nullptr, device.GetNativePtr());
    EXPECT_NE(nullptr, device.GetStatsRecord());
    EXPECT_TRUE(device.HasTrackingState());
    const Quaternionf rotation = device.GetNodeLocalRotation(3);
    // Without tracking the rotation is the identity, whose w is 1. An all-zero quaternion would
    // not be a valid rotation.
    EXPECT_EQ(1.0f, rotation.w);
    device.SetDisablePositionalTracking(true);
    EXPECT_TRUE(device.GetDisablePositionalTracking());
    // This call and the next three give no result to check; getting through them without the back
    // end's entries is the test.
    device.SetBoundaryVisible(true);
    device.HideCompositorSplash();
    device.CallAuxiliaryEntryA(nullptr);
    device.CallAuxiliaryEntryB();
    // Rendering goes off even though the argument is false, so the argument is not an on-off
    // switch. SetEyeRenderingEnabled is the way back.
    device.DisableEyeRendering(false);
    EXPECT_FALSE(device.IsEyeRenderingEnabled());
    device.SetEyeRenderingEnabled();
    EXPECT_TRUE(device.IsEyeRenderingEnabled());
    // Outside VR mode the record's state is not handed out.
    device.SetEnabled(false);
    EXPECT_EQ(nullptr, device.GetStatsRecord());
}

namespace
{
// A screen that keeps the requests made of it.
class RequestRecordingScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 640; }
    int32_t GetHeight() const override { return 360; }
    void RequestResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate) override
    {
        requests.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(fullScreen) + " " +
            std::to_string(refreshRate));
    }
    std::vector<std::string> requests;
};
} // namespace

TEST_F(VRDeviceTest, OnVulkanWithVSyncEnteringVRModeAppliesTheScreenAgain)
{
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Needed for the object to have levels at all; the assertion below guards the access to the
    // current one in the loop.
    quality->Reset();
    ASSERT_GT(quality->GetLevelCount(), 0);
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    RequestRecordingScreen* screen = new RequestRecordingScreen();
    SetScreenManager(screen);
    struct Case
    {
        int32_t renderer;
        int32_t vSyncCount;
        size_t requests;
    };
    // A request needs both conditions: the second row has the renderer without vertical sync, and
    // the third has the sync with another renderer.
    const Case cases[] = {{21, 1, 1}, {21, 0, 0}, {17, 1, 0}};
    for (const Case& c : cases)
    {
        RecordingGfxDevice gfx(c.renderer);
        SetGfxDevice(&gfx);
        // Set before the device starts, because entering VR mode is the moment at which the sync
        // count matters.
        quality->GetCurrentForWriting().vSyncCount = c.vSyncCount;
        screen->requests.clear();
        VRDevice& device = Create();
        ASSERT_TRUE(device.Initialize(true));
        EXPECT_EQ(c.requests, screen->requests.size()) << c.renderer << " vsync " << c.vSyncCount;
        if (!screen->requests.empty())
        {
            // The width and height are the ones the screen itself answers, so the size stays as it
            // is. The 0 and the -1 are the full-screen and refresh-rate arguments of the request.
            EXPECT_EQ("640x360 0 -1", screen->requests[0]);
        }
        Unload();
        SetGfxDevice(&m_Gfx);
    }
    SetScreenManager(nullptr);
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DestroyObjectImmediate(quality);
}

namespace
{
// A device that counts the submissions it was asked for.
class CountingSubmitsGfxDevice : public RecordingGfxDevice
{
public:
    explicit CountingSubmitsGfxDevice(GfxRendererId renderer) : RecordingGfxDevice(renderer) {}
    void Flush() override { ++flushes; }
    void FinishCommands() override { ++finishes; }
    int flushes = 0;
    int finishes = 0;
};

// The start entry is a plain function and cannot capture the row, so the mode reaches it through
// this global.
int32_t s_VulkanSyncMode = 0;
} // namespace

TEST_F(VRDeviceTest, OnVulkanRenderEventsSubmitTheFrameByTheBackEndsSyncMode)
{
    // Mode 1 waits for the frame's work before the eyes go to the compositor and
    // submits after present; mode 2 only submits after present; other renderers never.
    struct Case
    {
        GfxRendererId renderer;
        int32_t syncMode;
        int32_t kind;
        int flushes;
        int finishes;
    };
    // In mode 1 the submit event finishes once and the event after present flushes once; mode 2
    // drops the finish and keeps the flush. Mode 0, another kind of event and another renderer do
    // neither.
    const Case cases[] = {
        {kGfxRendererVulkan, 1, kVRRenderEventSubmit, 0, 1},
        {kGfxRendererVulkan, 1, kVRRenderEventPostPresent, 1, 0},
        {kGfxRendererVulkan, 2, kVRRenderEventSubmit, 0, 0},
        {kGfxRendererVulkan, 2, kVRRenderEventPostPresent, 1, 0},
        {kGfxRendererVulkan, 0, kVRRenderEventPostPresent, 0, 0},
        {kGfxRendererVulkan, 1, kVRRenderEventEyeRendered, 0, 0},
        {GfxRendererId(17), 1, kVRRenderEventSubmit, 0, 0},
        {GfxRendererId(17), 2, kVRRenderEventPostPresent, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "renderer " << int(c.renderer) << " mode " << c.syncMode << " kind " << c.kind);
        s_VulkanSyncMode = c.syncMode;
        m_Descriptor = MakeRecordingDescriptor("recorder");
        static bool (*s_Initialize)(VRDeviceBackendRecord*) = nullptr;
        // The recorder's own start must be saved before the entry is replaced on the next line;
        // saved afterwards, the wrapper would call itself without end.
        s_Initialize = m_Descriptor.initialize;
        m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
            const bool initialized = s_Initialize(record);
            // Set after the recorder's start has run, so that nothing it writes to the record can
            // replace the mode.
            record->vulkanSyncMode = s_VulkanSyncMode;
            return initialized;
        };
        CountingSubmitsGfxDevice real(c.renderer);
        // The submissions are counted on the real device, while the fixture's m_Gfx stays the
        // current one.
        SetRealGfxDevice(&real);
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        ASSERT_TRUE(m_Device->Initialize(true));
        m_Device->OnRenderThreadEvent(c.kind, 0);
        // The counts include whatever the start did, so starting a device must not submit anything
        // either.
        EXPECT_EQ(c.flushes, real.flushes);
        EXPECT_EQ(c.finishes, real.finishes);
        Unload();
        SetRealGfxDevice(nullptr);
    }
}

namespace
{
// Eyes 6.2 cm apart, turned a quarter about y (the separation is a distance, whatever
// the turn), and a play area of four corners inside a tracked area of three points.
void FillEyes(VRNodeRecord* nodes, int32_t capacity)
{
    if (capacity < 2)
        return;
    // The sine and cosine of 45 degrees, the half angle of a quarter turn. They go into the y and
    // w parts below.
    const float s = std::sqrt(0.5f);
    for (int32_t i = 0; i < 2; ++i)
    {
        VRNodeRecord& node = nodes[i];
        std::memset(&node, 0, sizeof(node));
        node.uniqueId = uint64_t(i + 1);
        node.nodeType = i;
        node.position[0] = 0.5f;
        node.position[1] = 1.7f;
        // The eyes differ only in z, by 0.031 + 0.031 = 0.062, because the quarter turn swings the
        // line between them from x to z. Reading the separation from x would give 0.
        node.position[2] = i == 0 ? -0.031f : 0.031f;
        node.rotation[1] = s;
        node.rotation[3] = s;
        node.tracked = 1;
    }
    nodes[2].nodeType = kVRNodeEmpty;
}

bool BoundaryGeometry(int32_t kind, void* points)
{
    // The entry passes the points as an untyped pointer, so caller and back end must agree on this
    // exact container type. It is emptied first, so repeated calls do not add up.
    auto& out = *static_cast<dynamic_array<Vector3f>*>(points);
    out.clear();
    if (kind == 0)
        for (const Vector3f& corner : {Vector3f(-1, 0, -1), Vector3f(1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 0, 1)})
            out.push_back(corner);
    else
        for (const Vector3f& point : {Vector3f(-2, 0, -2), Vector3f(2, 0, -2), Vector3f(0, 0, 2)})
            out.push_back(point);
    return true;
}
} // namespace

TEST_F(VRDeviceTest, TheDeviceInformationEventCarriesTheBoundaryAndTheTrackedEyeSeparation)
{
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->onEvent = [](int32_t, uint32_t) {};
        record->getTrackedNodes = FillEyes;
        record->tryGetBoundaryGeometry = BoundaryGeometry;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    // Before the first tracking pass both eyes are at the origin: no separation.
    EXPECT_EQ(0.0f, XRDeviceInfoEvent().userDeviceIpd);
    m_Device->OnBeforeUpdate();
    // Built after the update, as the event takes its values when it is constructed. The temporary
    // one above, made earlier, saw a separation of 0.
    XRDeviceInfoEvent event;
    EXPECT_NEAR(0.062f, event.userDeviceIpd, 1e-6f);
    ASSERT_EQ(4u, event.playAreaGeometry.size());
    // The third corner is (1, 0, 1). The counts of 4 and 3 and these single coordinates show that
    // the two areas were not swapped.
    EXPECT_EQ(1.0f, event.playAreaGeometry[2].x);
    ASSERT_EQ(3u, event.trackedAreaGeometry.size());
    EXPECT_EQ(2.0f, event.trackedAreaGeometry[2].z);
    // Without the geometry entry the areas stay empty.
    Unload();
    // The plain recorder offers neither nodes nor geometry here, so this also shows that nothing
    // is carried over from the device unloaded above.
    Create();
    ASSERT_TRUE(m_Device->Initialize(true));
    XRDeviceInfoEvent without;
    EXPECT_TRUE(without.playAreaGeometry.empty());
    EXPECT_TRUE(without.trackedAreaGeometry.empty());
    EXPECT_EQ(0.0f, without.userDeviceIpd);
}
