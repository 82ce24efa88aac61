// The XR device manager: the device list from the build and "vrmode", creation before
// graphics and initialisation before the first scene, the scripts' load and enable
// requests, refusals, saved render scales, presence reloads and its shut-down.
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Names;

std::string s_PrintedLog;

// Appends each printed line to s_PrintedLog. No separator is added, so a text searched for must
// carry its own line end, and output past 511 characters of one call is cut off.
bool CapturePrintedLog(LogOutputKind, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    s_PrintedLog += line;
    return true;
}

dynamic_array<EngineString> List(std::initializer_list<const char*> names)
{
    dynamic_array<EngineString> list;
    for (const char* name : names)
        list.push_back(EngineString(name));
    return list;
}

Names AsNames(const dynamic_array<EngineString>& list)
{
    Names names;
    for (const EngineString& name : list)
        names.push_back(name.c_str());
    return names;
}

// A build with the given enabled devices, the recording back end registered under each
// name the test asks for, a recording graphics device and the manager started.
class VRDeviceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The back end's configuration is global, so what an earlier test set, such as an absent
        // headset, is put back to the defaults first.
        GetRecordingBackendConfig() = RecordingBackendConfig();
        m_Build = static_cast<BuildSettings*>(
            Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The table's earlier entry is kept so that TearDown can put it back. The tests run on a
        // build object of their own.
        m_PreviousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
        GetManagerContext().SetManager(kManagerBuildSettings, m_Build);
        // Descriptors are global too. A name left by another test could be found in place of the
        // ones this test registers.
        ClearVRDeviceDescriptors();
        SetGfxDevice(&m_Gfx);
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CapturePrintedLog);
        s_PrintedLog.clear();
        SetCommandLine({});
        // Comes after the build settings, the graphics device and the command line are in place,
        // so the manager starts with the test's surroundings.
        InitializeVRDeviceManager();
        // Throws away what was noted so far, so a test's journal starts empty.
        TakeXRJournal();
    }

    // The manager goes first, while the graphics device, descriptors and build settings its device
    // may need are still there.
    void TearDown() override
    {
        CleanupVRDeviceManager();
        SetLogOutputHook(m_SavedHook);
        SetCommandLine({});
        SetGfxDevice(nullptr);
        ClearVRDeviceDescriptors();
        // The old entry is put back before the test's build object is destroyed, so the table
        // never points at a dead object.
        GetManagerContext().SetManager(kManagerBuildSettings, m_PreviousBuild);
        DestroyObjectImmediate(m_Build);
        TakeXRJournal();
    }

    // Replaces the build's device list as a whole, so a test can call it again for each case.
    void Enable(std::initializer_list<const char*> names)
    {
        m_Build->enabledVRDevices.clear();
        for (const char* name : names)
            m_Build->enabledVRDevices.push_back(EngineString(name));
    }

    // Registers the recording back end under each name (kept when the build enables it)
    // and the "None" placeholder.
    static void Register(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            RegisterVRDeviceDescriptor(MakeRecordingDescriptor(name));
        RegisterNoneVRDevice();
    }

    // Builds an argument vector with "player" in the program's place. The storage is static
    // because the pointers handed on must stay good after the call, until the next call rebuilds
    // them.
    static void SetCommandLine(std::initializer_list<const char*> arguments)
    {
        static std::vector<std::string> s_Storage;
        static std::vector<const char*> s_Argv;
        s_Storage.assign({"player"});
        for (const char* argument : arguments)
            s_Storage.push_back(argument);
        s_Argv.clear();
        // The pointers are taken only once all strings are in. A push that grows the vector moves
        // the strings, and pointers taken earlier could be left dangling.
        for (const std::string& argument : s_Storage)
            s_Argv.push_back(argument.c_str());
        SetupCommandLine(int(s_Argv.size()), s_Argv.data());
    }

    // Needs a running manager, so tests that have cleaned it up call GetVRDeviceManager instead
    // and compare with null.
    static VRDeviceManager& Manager() { return *GetVRDeviceManager(); }
    // The cast holds only while the module in use is null or a VRDevice. The test that installs
    // its own listener must not go through here.
    static VRDevice* Device() { return static_cast<VRDevice*>(GetVRDeviceModule()); }
    static std::string Loaded() { return Manager().GetLoadedDeviceName().c_str(); }

    BuildSettings* m_Build = nullptr;
    Object* m_PreviousBuild = nullptr;
    RecordingGfxDevice m_Gfx;
    LogOutputHook m_SavedHook = nullptr;
};

TEST_F(VRDeviceManagerTest, TheDeviceListIsTheBuildsPrecededByTheVRModeOption)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const char*> build;
        std::initializer_list<const char*> arguments;
        Names list;
    };
    // The option's value is split at commas and put before the build's names: "a,b" with a build
    // of "c" gives a, b, c. A build with no names wins over the option and gives "None" alone.
    const Case cases[] = {
        {"empty build: None alone, the option ignored", {}, {"-vrmode", "a,b"}, {"None"}},
        {"the option's names come first", {"c"}, {"-vrmode", "a,b"}, {"a", "b", "c"}},
        {"an empty value changes nothing", {"c", "d"}, {"-vrmode", ""}, {"c", "d"}},
        {"no option", {"OpenVR", "None"}, {}, {"OpenVR", "None"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Enable(c.build);
        SetCommandLine(c.arguments);
        dynamic_array<EngineString> list;
        GetSupportedVRDevices(list);
        EXPECT_EQ(c.list, AsNames(list));
    }
}

TEST_F(VRDeviceManagerTest, ANameWrittenDifferentlyIsLoadedAgainAtTheFirstScene)
{
    // Found ignoring case before graphics, but the first-scene check compares exactly.
    // (Not under "OpenVR": the built-in OpenVR back end registers that name again
    // before graphics, replacing a test's.)
    Enable({"recorder"});
    // Differs from the enabled name in case only, which is what sets the two ways of comparing
    // against each other.
    Register({"Recorder"});
    Manager().CreateDeviceBeforeGraphics();
    ASSERT_NE(nullptr, Device());
    EXPECT_EQ("Recorder", Loaded());
    EXPECT_FALSE(Manager().IsDeviceInitialized());
    EXPECT_FALSE(Device()->IsEnabled());
    // Creating the device does not touch the back end. An empty journal proves it was not
    // initialised by the way.
    EXPECT_EQ(std::vector<std::string>{}, TakeXRJournal());

    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    ASSERT_NE(nullptr, Device());
    EXPECT_TRUE(Manager().IsDeviceInitialized());
    EXPECT_TRUE(Device()->IsActive());
    EXPECT_EQ("Recorder", Loaded());
    // The created device was unloaded first (never initialised, its record has no entry
    // to tell, nor a rendering thread to wait for) and a new one, loaded from the list,
    // entered VR mode.
    const std::vector<std::string> journal = TakeXRJournal();
    ASSERT_LE(4u, journal.size());
    // Only the first four entries are compared, so what the device does after entering VR mode may
    // change without breaking this test.
    EXPECT_EQ((std::vector<std::string>{"E10:0", "R4:0", "F1", "W1"}), std::vector<std::string>(journal.begin(), journal.begin() + 4));
    // The line prints the name as the build's list has it, "recorder", although the loaded device
    // goes by its descriptor's "Recorder".
    EXPECT_NE(std::string::npos, s_PrintedLog.find("[VRDevice] Successfully created device recorder.\n"));
}

TEST_F(VRDeviceManagerTest, TheFirstSceneInitialisesTheDeviceCreatedBeforeGraphics)
{
    Enable({"recorder"});
    Register({"recorder"});
    // Goes through the engine's callback and not the manager's method, so the hook's registration
    // is tested too.
    GetGlobalCallbacks().beforeGraphicsDeviceCreated.Invoke();
    VRDevice* created = Device();
    ASSERT_NE(nullptr, created);
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    // The same pointer as before: here the names match exactly, so the device is initialised in
    // place and not replaced.
    EXPECT_EQ(created, Device());
    EXPECT_TRUE(Manager().IsDeviceInitialized());
    EXPECT_TRUE(created->IsActive());
    // Only a load from the list prints the success line.
    EXPECT_EQ(std::string::npos, s_PrintedLog.find("Successfully created"));
}

TEST_F(VRDeviceManagerTest, QuittingStopsTheDevicesRenderingBeforeTheEngineCleansUp)
{
    Enable({"recorder"});
    Register({"recorder"});
    GetGlobalCallbacks().beforeGraphicsDeviceCreated.Invoke();
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    ASSERT_NE(nullptr, Device());
    ASSERT_TRUE(Device()->IsActive());
    // The engine's clean-up lists are not the device's.
    GetGlobalCallbacks().engineCleanupStarted.Invoke();
    EXPECT_TRUE(Device()->IsActive());
    // Quitting switches the device off but does not unload it, so its name is still there below.
    GetGlobalCallbacks().applicationQuit.Invoke();
    EXPECT_FALSE(Device()->IsActive());
    // The device stays loaded until the module shuts down.
    EXPECT_EQ("recorder", Loaded());
}

TEST_F(VRDeviceManagerTest, LoadRequestsRunAtTheNextEarlyUpdate)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const char*> requested;
        bool initializes;
        const char* loaded;
        bool device;
        bool successLine;
    };
    // Each row starts with "first" loaded and active, so an expected "None" means that an unload
    // happened and not just that no load did.
    const Case cases[] = {
        {"the first name with a descriptor", {"missing", "second"}, true, "second", true, true},
        {"None first unloads", {"None", "first"}, true, "None", false, false},
        {"every device failing leaves None", {"first", "second"}, false, "None", false, false},
        {"an empty list keeps none", {}, true, "None", false, false},
    };
    Enable({"first", "second", "None"});
    Register({"first", "second"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Put back for every row, since a row with a failing back end would otherwise keep "first"
        // from loading for the next.
        GetRecordingBackendConfig().initializes = true;
        Manager().LoadDeviceFromList(List({"first"}), true);
        ASSERT_NE(nullptr, Device());
        s_PrintedLog.clear();
        // Set only after "first" has loaded, so the failure hits the requested devices alone.
        GetRecordingBackendConfig().initializes = c.initializes;
        RequestVRDeviceLoad(List(c.requested), true, false);
        EXPECT_TRUE(Manager().IsLoadRequested());
        // The request is only noted so far. The swap waits for the stage, so code running in
        // between still sees the old device.
        EXPECT_EQ("first", Loaded());
        // Entry 4 is the early update stage, where the manager carries out its requests. The tests
        // call it directly to stand for one frame.
        PlayerLoopTable[4]();
        EXPECT_FALSE(Manager().IsLoadRequested());
        EXPECT_EQ(c.loaded, Loaded());
        EXPECT_EQ(c.device, Device() != nullptr);
        EXPECT_EQ(c.successLine, s_PrintedLog.find("Successfully created device") != std::string::npos);
    }
}

TEST_F(VRDeviceManagerTest, ARequestOnTheNullGraphicsDeviceIsDropped)
{
    Enable({"first"});
    Register({"first"});
    RecordingGfxDevice nullRenderer(4);
    SetGfxDevice(&nullRenderer);
    // "first" is enabled and registered, so the graphics device is the only thing here that can
    // keep it from loading.
    RequestVRDeviceLoad(List({"first"}), false, false);
    PlayerLoopTable[4]();
    EXPECT_FALSE(Manager().IsLoadRequested());
    EXPECT_EQ(nullptr, Device());
    SetGfxDevice(&m_Gfx);
    // Run again with the usual graphics device back. If the request had merely been put off, the
    // device would load now.
    PlayerLoopTable[4]();
    EXPECT_EQ(nullptr, Device());
}

TEST_F(VRDeviceManagerTest, ReloadingTheLoadedDeviceWarnsAndKeepsItsScales)
{
    Enable({"first"});
    Register({"first"});
    Manager().LoadDeviceFromList(List({"first"}), true);
    ASSERT_NE(nullptr, Device());
    // Both scales are moved off their default of 1, so values carried over can be told from a
    // fresh start.
    Device()->SetRenderScale(1.5f);
    Device()->SetRenderViewportScale(0.5f);

    LogCapture log;
    // Asks for the device already loaded, in its present enabled state. The last argument turns
    // the warning on.
    RequestVRDeviceLoad(List({"first"}), Device()->IsEnabled(), true);
    PlayerLoopTable[4]();
    // The request warns but is still carried out, as the checks after it show.
    EXPECT_EQ(1, log.Count("Invalid request to load VR Device first that is already loaded. This might cause the device to "
                           "unload on some device configurations."));
    ASSERT_NE(nullptr, Device());
    EXPECT_TRUE(Device()->IsActive());
    EXPECT_FLOAT_EQ(1.5f, Device()->GetRenderScale());
    EXPECT_FLOAT_EQ(0.5f, Device()->GetRenderViewportScale());

    // The warning compares ignoring case; the saved scales are found only under the name
    // as written, so a request written differently starts from the defaults.
    RequestVRDeviceLoad(List({"FIRST"}), true, true);
    PlayerLoopTable[4]();
    EXPECT_EQ(1, log.Count("Invalid request to load VR Device FIRST"));
    ASSERT_NE(nullptr, Device());
    // The descriptor was found although the request was in capitals, and the device keeps the
    // descriptor's spelling.
    EXPECT_EQ("first", Loaded());
    EXPECT_FLOAT_EQ(1.0f, Device()->GetRenderScale());
    EXPECT_FLOAT_EQ(1.0f, Device()->GetRenderViewportScale());
    // Without the warning flag a reload says nothing.
    RequestVRDeviceLoad(List({"first"}), true, false);
    PlayerLoopTable[4]();
    // The count covers the whole capture: one for "first" and one for "FIRST", with nothing added
    // by the last request.
    EXPECT_EQ(2, log.Count("Invalid request to load VR Device"));
}

TEST_F(VRDeviceManagerTest, ScalesSurviveAnUnloadUnderTheSameName)
{
    Enable({"first"});
    Register({"first"});
    Manager().LoadDeviceFromList(List({"first"}), true);
    Device()->SetRenderScale(1.5f);
    Device()->SetRenderViewportScale(0.5f);
    // The device is unloaded and a new one made under the same name. The scales therefore have to
    // be kept outside the device to reach the new one.
    RequestVRDeviceLoad(List({"first"}), true, false);
    PlayerLoopTable[4]();
    ASSERT_NE(nullptr, Device());
    EXPECT_FLOAT_EQ(1.5f, Device()->GetRenderScale());
    EXPECT_FLOAT_EQ(0.5f, Device()->GetRenderViewportScale());
}

TEST_F(VRDeviceManagerTest, ADeviceThatCannotBeDisabledRefusesBothRequests)
{
    // Set before anything is registered or loaded, so the device refuses from its first moment.
    GetRecordingBackendConfig().cannotDisableOrUnload = true;
    Enable({"first", "second"});
    Register({"first", "second"});
    Manager().LoadDeviceFromList(List({"first"}), true);
    ASSERT_NE(nullptr, Device());
    LogCapture log;
    // Switching on is refused as well, even though the device is already active, which gives two
    // warnings for two calls.
    for (bool enabled : {true, false})
        SetVRDeviceEnabled(enabled);
    EXPECT_EQ(2, log.Count("VRDevice first cannot be disabled on this platform."));
    EXPECT_TRUE(Device()->IsActive());
    RequestVRDeviceLoad(List({"second"}), true, false);
    // The refusal comes at the request, not at the next stage, so nothing is left pending.
    EXPECT_EQ(1, log.Count("VRDevice first cannot be unloaded on this platform. Requested VRDevice second will not be loaded."));
    EXPECT_FALSE(Manager().IsLoadRequested());
    // Runs a stage anyway, to show that the refused request was not kept somewhere else.
    PlayerLoopTable[4]();
    EXPECT_EQ("first", Loaded());
}

TEST_F(VRDeviceManagerTest, AnEnableRequestIsRetriedUntilTheDeviceIsActive)
{
    Enable({"first"});
    Register({"first"});
    // Without a headset the back end still initialises, so the device loads but cannot become
    // active.
    GetRecordingBackendConfig().present = false;
    RequestVRDeviceLoad(List({"first"}), true, false);
    PlayerLoopTable[4]();
    ASSERT_NE(nullptr, Device());
    EXPECT_FALSE(Device()->IsActive());
    // The load is done, yet the wish to enable stays set, and the next stage tries again by
    // itself.
    EXPECT_TRUE(Manager().IsEnableRequested());
    GetRecordingBackendConfig().present = true;
    // No new request is made. The headset's return alone lets the pending one succeed and be
    // cleared.
    PlayerLoopTable[4]();
    EXPECT_FALSE(Manager().IsEnableRequested());
}

TEST_F(VRDeviceManagerTest, AnUnpluggedHeadsetIsReloadedWhenItReturns)
{
    Enable({"first"});
    Register({"first"});
    Manager().LoadDeviceFromList(List({"first"}), true);
    ASSERT_TRUE(Device()->IsActive());
    EngineString model;
    Device()->GetDeviceModel(model);
    EXPECT_STREQ("Recorder", model.c_str());

    GetRecordingBackendConfig().present = false;
    // The stage notices the missing headset: the device stops being active but stays loaded, so
    // its return can be seen.
    PlayerLoopTable[4]();
    ASSERT_NE(nullptr, Device());
    EXPECT_FALSE(Device()->IsActive());
    // The string still holds "Recorder" from the call above, so the empty result shows that an
    // inactive device clears it and does not just leave it.
    Device()->GetDeviceModel(model);
    EXPECT_TRUE(model.empty());

    GetRecordingBackendConfig().present = true;
    // Empties the journal, so the entries found below can only come from the reload.
    TakeXRJournal();
    PlayerLoopTable[4]();
    // The reload request is made and carried out in the same stage: the old device's
    // back end was shut down and the new one entered VR mode.
    const std::vector<std::string> journal = TakeXRJournal();
    // Only the presence of the two entries is checked, not their order or what lies around them.
    EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), "E16:0"));
    EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), "E10:0"));
    ASSERT_NE(nullptr, Device());
    EXPECT_TRUE(Device()->IsActive());
}

TEST_F(VRDeviceManagerTest, ShutDownEmptiesTheEarlyUpdateStageAndSilencesTheHooks)
{
    Enable({"first"});
    Register({"first"});
    // The fixture's start of the manager filled this entry, which makes the null after the
    // clean-up mean something.
    EXPECT_NE(nullptr, PlayerLoopTable[4]);
    Manager().LoadDeviceFromList(List({"first"}), true);
    // Called with a device still loaded: the clean-up has to unload it as well as end the manager.
    CleanupVRDeviceManager();
    EXPECT_EQ(nullptr, GetVRDeviceManager());
    EXPECT_EQ(nullptr, GetVRDeviceModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[4]);
    // The start-up hooks stay registered and do nothing now.
    GetGlobalCallbacks().beforeGraphicsDeviceCreated.Invoke();
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    GetGlobalCallbacks().whilePaused.Invoke();
    EXPECT_EQ(nullptr, GetVRDeviceModule());
    // Requests without a manager are ignored.
    RequestVRDeviceLoad(List({"first"}), true, false);
    SetVRDeviceEnabled(true);
    // Starts a new manager to show that the ignored requests were not stored for it.
    InitializeVRDeviceManager();
    EXPECT_FALSE(Manager().IsLoadRequested());
}

namespace
{
std::vector<std::string> s_TrackingEvents;
// Leaves out the tracked flag, so the texts are shorter than "0 3/7 on".
void RecordTrackingEvent(int32_t kind, int32_t nodeType, uint64_t id, bool)
{
    s_TrackingEvents.push_back(std::to_string(kind) + " " + std::to_string(nodeType) + "/" + std::to_string(id));
}
// Reports one untracked node in the first slot, with no look at the capacity, so it needs room for
// at least one. The zeroed flag matters: a tracked node would send a second event.
void OneHead(VRNodeRecord* nodes, int32_t)
{
    std::memset(&nodes[0], 0, sizeof(nodes[0]));
    nodes[0].uniqueId = 7;
    nodes[0].nodeType = 3;
    nodes[0].rotation[3] = 1.0f;
}
} // namespace

// The objects of a scene waking while no device is loaded let the events through: a
// device loaded afterwards tells scripts of its nodes in its first update.
TEST_F(VRDeviceManagerTest, ADeviceLoadedAfterTheSceneWokeSendsItsTrackingEventsAtOnce)
{
    // Held back first, so that only the waking scene can let the events through.
    SetXRTrackingEventsEnabled(false);
    SetXRTrackingEventSink(RecordTrackingEvent);
    s_TrackingEvents.clear();
    LoadAwakeQueue queue(kMemTempAlloc);
    // No device is loaded at this point. The hook must switch the events on regardless, or a
    // device loaded later would stay silent.
    GetGlobalCallbacks().sceneObjectsAwoken.Invoke(1, queue, 0);
    VRDeviceBackendRecord record;
    std::memset(&record, 0, sizeof(record));
    record.getTrackedNodes = OneHead;
    {
        VRTrackingState tracking(record);
        tracking.UpdateNodes();
    }
    // One update is enough: an addition for type 3, id 7, and no gain of tracking, as the node is
    // untracked.
    EXPECT_EQ((std::vector<std::string>{"0 3/7"}), s_TrackingEvents);
    SetXRTrackingEventSink(nullptr);
    SetXRTrackingEventsEnabled(false);
}

TEST_F(VRDeviceManagerTest, TheModuleStartsTheManagerAndItsCleanUpEndsIt)
{
    // Ends the fixture's manager, so the one found after the module's start-up must be the
    // module's own.
    CleanupVRDeviceManager();
    VRModuleStartup();
    ASSERT_NE(nullptr, GetVRDeviceManager());
    EXPECT_EQ("None", Loaded());
    VRModuleShutdown();
    EXPECT_EQ(nullptr, GetVRDeviceManager());
    // Leaves a running manager behind, as SetUp did.
    InitializeVRDeviceManager();
}

// An XR device that keeps what it is told of the devices' render surfaces.
struct SurfaceListeningXR final : VRDeviceModuleInterface
{
    // The overrides up to the surface notice give fixed answers. The test depends only on what the
    // last one records.
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return false; }
    void OnRenderSurfaceTextureCreated(int32_t kind, RenderSurfaceBase* surface, void* data, void* textureImage, void* surfaceImage) override
    {
        // Kept in order of arrival, with raw pointers that are only compared and never followed.
        heard.push_back({kind, surface, data, textureImage, surfaceImage});
    }
    struct Notice
    {
        int32_t kind;
        RenderSurfaceBase* surface;
        void* data;
        void* textureImage;
        void* surfaceImage;
    };
    std::vector<Notice> heard;
};

TEST_F(VRDeviceManagerTest, TheModuleHandsTheDevicesSurfaceNoticesToTheXRDevice)
{
    CleanupVRDeviceManager();
    VRModuleStartup();
    SurfaceListeningXR xr;
    // The listener lives on the stack, so it has to be taken out of use again before the test
    // returns.
    SetVRDeviceModule(&xr);
    RenderSurfaceBase surface = {};
    // Only the addresses of these matter, as two distinct values to look for on the other side.
    int textureImage = 0, surfaceImage = 0;
    NotifyVRSurfaceTextureCreated(&surface, &textureImage, &surfaceImage);
    NotifyVRSurfaceTextureCreated(&surface, &textureImage, nullptr);
    ASSERT_EQ(2u, xr.heard.size());
    // The notice is sent without a kind or data. The module's hook supplies them as 0 and null,
    // and passes the rest on unchanged.
    EXPECT_EQ(0, xr.heard[0].kind);
    EXPECT_EQ(&surface, xr.heard[0].surface);
    EXPECT_EQ(nullptr, xr.heard[0].data);
    EXPECT_EQ(&textureImage, xr.heard[0].textureImage);
    EXPECT_EQ(&surfaceImage, xr.heard[0].surfaceImage);
    EXPECT_EQ(nullptr, xr.heard[1].surfaceImage);
    // Without a device in use the notice goes nowhere.
    SetVRDeviceModule(nullptr);
    NotifyVRSurfaceTextureCreated(&surface, &textureImage, &surfaceImage);
    // After the module's shutdown the devices tell nobody.
    SetVRDeviceModule(&xr);
    // The listener is put back after the shutdown, so a missing device cannot be the reason for
    // the silence: the hook itself must be gone.
    VRModuleShutdown();
    SetVRDeviceModule(&xr);
    NotifyVRSurfaceTextureCreated(&surface, &textureImage, &surfaceImage);
    // Still the two from the start: neither the notice without a device nor the one after the
    // shutdown arrived.
    EXPECT_EQ(2u, xr.heard.size());
    SetVRDeviceModule(nullptr);
    InitializeVRDeviceManager();
}
} // namespace
