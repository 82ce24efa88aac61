// The XR script calls through "QuarnEngine.VRModule.dll" under the test runtime: their
// registration, the answers without a device, the settings, statistics, boundary and
// node states of a loaded device, the once-a-frame node cache, device load requests and
// the tracking events that reach scripts.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Modules/xr/VRInputDevices.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* kXRProbeAssembly = "XRProbe.dll";

std::vector<std::string>& CallNames()
{
    static std::vector<std::string> s_Names;
    return s_Names;
}

void RecordCallName(const char* name, const void*)
{
    CallNames().push_back(name);
}

bool EnsureXRScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver(RecordCallName);
    RegisterXRBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.VRModule.dll"}, kXRProbeAssembly);
    const bool loaded =
        manager != nullptr && manager->ReloadAssembly() == 0 && scripting::FindClass(kXRProbeAssembly, "QuarnTests", "XRProbe") != nullptr;
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the XR probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kXRProbeAssembly, "QuarnTests", "XRProbe", method));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

std::string ProbeName(int32_t id)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kXRProbeAssembly, "QuarnTests", "XRProbe", "Name"));
    call.AddInt(id);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// What the test back end's extra entries answer this test.
struct ScriptBackendState
{
    std::vector<VRNodeRecord> nodes;
    int32_t trackingSpace = 0;
    int32_t nodeReads = 0;
};
ScriptBackendState s_Backend;

VRNodeRecord Node(const char* name, uint64_t id, int32_t type, float y, bool tracked)
{
    VRNodeRecord node;
    std::memset(&node, 0, sizeof(node));
    std::strncpy(node.name, name, sizeof(node.name) - 1);
    node.uniqueId = id;
    node.nodeType = type;
    node.availableFields = 3;
    node.position[1] = y;
    node.rotation[3] = 1.0f;
    node.tracked = tracked ? 1 : 0;
    return node;
}

void FillNodes(VRNodeRecord* nodes, int32_t capacity)
{
    ++s_Backend.nodeReads;
    for (int32_t i = 0; i < capacity && size_t(i) < s_Backend.nodes.size(); ++i)
        nodes[i] = s_Backend.nodes[size_t(i)];
}

bool TryGetDimensions(VRFloat3* out, int32_t kind)
{
    *out = kind == 0 ? VRFloat3{2.0f, 0.0f, 3.0f} : VRFloat3{4.0f, 0.0f, 5.0f};
    return true;
}

bool TryGetGeometry(int32_t kind, void* points)
{
    auto& list = *static_cast<dynamic_array<Vector3f>*>(points);
    list.push_back(Vector3f(1.0f, 0.0f, float(kind)));
    list.push_back(Vector3f(-1.0f, 0.0f, float(kind)));
    return true;
}

bool s_BoundaryVisible = false;

// The recording back end with tracked nodes, statistics (dropped frames only), a
// tracking space, a native pointer and a boundary.
bool InitializeScriptBackend(VRDeviceBackendRecord* record)
{
    static const VRDeviceDescriptor kRecording = MakeRecordingDescriptor("recorder");
    if (!kRecording.initialize(record))
        return false;
    record->getTrackedNodes = FillNodes;
    // The headset is the head node's device.
    record->deviceNodeId = 12;
    record->stats[1].valid = 1;
    record->stats[1].value.u = 4;
    record->stats[0].value.f = 7.0f;
    record->nativePtr = reinterpret_cast<void*>(0x1234);
    record->getTrackingSpaceType = [] { return s_Backend.trackingSpace; };
    record->setTrackingSpaceType = [](int32_t type) {
        s_Backend.trackingSpace = type;
        return true;
    };
    record->tryGetBoundaryDimensions = TryGetDimensions;
    record->tryGetBoundaryGeometry = TryGetGeometry;
    record->getBoundaryVisible = [] { return s_BoundaryVisible; };
    record->setBoundaryVisible = [](uint8_t visible) { s_BoundaryVisible = visible != 0; };
    return true;
}

dynamic_array<EngineString> List(std::initializer_list<const char*> names)
{
    dynamic_array<EngineString> list;
    for (const char* name : names)
        list.push_back(EngineString(name));
    return list;
}

// A build enabling "recorder" and "second", both the scripts' back end, the manager
// started, a time manager whose frames the tests advance.
class XRScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureXRScriptRuntime());
        GetRecordingBackendConfig() = RecordingBackendConfig();
        s_Backend = ScriptBackendState();
        s_BoundaryVisible = false;
        m_Build = NewTestObject<BuildSettings>();
        m_Build->enabledVRDevices.push_back(EngineString("recorder"));
        m_Build->enabledVRDevices.push_back(EngineString("second"));
        m_PreviousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
        GetManagerContext().SetManager(kManagerBuildSettings, m_Build);
        // One time manager for the whole binary: the node cache of the script calls
        // lives for the process and goes by frame numbers, which must not repeat.
        static TimeManager* s_Time = NewTestObject<TimeManager>();
        m_Time = s_Time;
        m_PreviousTime = GetManagerContext().GetManagerOrNull(kManagerTimeManager);
        GetManagerContext().SetManager(kManagerTimeManager, m_Time);
        ClearVRDeviceDescriptors();
        for (const char* name : {"recorder", "second"})
        {
            VRDeviceDescriptor descriptor = MakeRecordingDescriptor(name);
            descriptor.initialize = InitializeScriptBackend;
            RegisterVRDeviceDescriptor(descriptor);
        }
        RegisterNoneVRDevice();
        SetGfxDevice(&m_Gfx);
        static const char* s_Argv[] = {"player"};
        SetupCommandLine(1, s_Argv);
        InitializeVRDeviceManager();
    }

    void TearDown() override
    {
        SetXRTrackingEventsEnabled(false);
        CleanupVRDeviceManager();
        SetGfxDevice(nullptr);
        ClearVRDeviceDescriptors();
        GetManagerContext().SetManager(kManagerTimeManager, m_PreviousTime);
        GetManagerContext().SetManager(kManagerBuildSettings, m_PreviousBuild);
        DestroyObjectImmediate(m_Build);
        TakeXRJournal();
    }

    static VRDevice* Load()
    {
        GetVRDeviceManager()->LoadDeviceFromList(List({"recorder"}), true);
        return GetVRDeviceManager()->GetDevice();
    }

    RecordingGfxDevice m_Gfx;
    BuildSettings* m_Build = nullptr;
    Object* m_PreviousBuild = nullptr;
    TimeManager* m_Time = nullptr;
    Object* m_PreviousTime = nullptr;
};
} // namespace

TEST_F(XRScriptTest, TheCallsAreRegisteredInTheirTablesOrder)
{
    const std::vector<std::string>& names = CallNames();
    ASSERT_EQ(61u, names.size());
    struct Expected
    {
        size_t index;
        const char* name;
    };
    const Expected expected[] = {
        {0, "QuarnEngine.XR.XRSettings::get_enabled"},
        {7, "QuarnEngine.XR.XRSettings::get_eyeTextureResolutionScale"},
        {20, "QuarnEngine.XR.XRSettings::get_supportedDevices"},
        {21, "QuarnEngine.XR.XRDevice::get_isPresent"},
        {32, "QuarnEngine.XR.XRStats::TryGetGPUTimeLastFrame"},
        {35, "QuarnEngine.XR.InputTracking::INTERNAL_CALL_GetLocalPosition"},
        {39, "QuarnEngine.XR.InputTracking::GetNodeStatesInternal"},
        {42, "QuarnEngine.Experimental.XR.Boundary::TryGetDimensionsInternal"},
        {46, "QuarnEngine.Experimental.XR.Boundary::get_configured"},
        {47, "QuarnEngine.Internal.VR.VRTestMock::Reset"},
        {58, "QuarnEngine.Internal.VR.VRTestMock::UpdateControllerButton"},
        {59, "QuarnEngine.XR.WSA.HolographicSettings::get_IsContentProtectionEnabled"},
        {60, "QuarnEngine.XR.WSA.HolographicSettings::set_IsContentProtectionEnabled"},
    };
    for (const Expected& entry : expected)
        EXPECT_EQ(entry.name, names[entry.index]) << entry.index;
}

TEST_F(XRScriptTest, WithoutADeviceGettersAnswerTheirDefaultsAndSettersDoNothing)
{
    ASSERT_EQ(nullptr, GetVRDeviceManager()->GetDevice());
    // renderScale 0 after a write, zoom 1.0 after a write, presence -1, empty names,
    // the default eye description at 0 x 0, statistics false with 0, no nodes, the
    // identity rotation, every boundary call false.
    EXPECT_EQ("0 0 1000 -1 [][][] False False False 0x0 0x0/1/1/0/24/2/2/0/0 0 0 False False 0 Stationary False True "
              "False:0 False:0 False:0 0 null 0,0,0 0,1000 False False:0,0 False:0 False False",
        Probe("NoDevice"));
}

TEST_F(XRScriptTest, ALoadedDeviceAnswersItsSettingsThroughOneScaleUnderBothNames)
{
    ASSERT_NE(nullptr, Load());
    // Both scale names read and write one value; the mask scale is at least 1; the zoom
    // at least 1; the supported list is the build's; the tracking space and native
    // pointer come from the back end.
    EXPECT_EQ("1500=1500 750=750 1000 1250 False 1000 [recorder][recorder][Recorder] True True True -1 recorder,second "
              "Stationary True RoomScale True True",
        Probe("Settings"));
    EXPECT_TRUE(GetVRDeviceManager()->GetDevice()->GetTrackingState()->GetDisablePositionalTracking());
}

TEST_F(XRScriptTest, StatisticsAndTheBoundaryComeFromTheBackEndWhileActive)
{
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    // Only the dropped frames are valid; the geometry list is refilled with the back
    // end's two points; the dimensions of the play area; visibility round-trips; no
    // configured entry answers false.
    EXPECT_EQ("False:0 True:4 False:0 True:2000,3000 True:2 1000,1000 -1000,1000 True False", Probe("StatsAndBoundary"));
    device->SetEnabled(false);
    EXPECT_EQ("False:0 False:0 False:0", Probe("StatsAndBoundary").substr(0, 23));
}

TEST_F(XRScriptTest, NodeStatesFillListsInTypeOrderAndNamesComeFromTheFramesNodes)
{
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    s_Backend.nodes = {Node("Right Hand", 77, 5, 1.0f, false), Node("Head", 12, 3, 1.75f, true), Node("Left Eye", 10, 0, 1.7f, true)};
    device->OnBeforeUpdate();
    m_Time->Update();
    // A list with room for 8 keeps its array; an empty one gets one of exactly 3.
    EXPECT_EQ("3/8 3/3 LeftEye:10:True:True1700:1000:False:[Left Eye] Head:12:True:True1750:1000:False:[Head] "
              "RightHand:77:False:True1000:1000:False:[Right Hand] null 1750 1000",
        Probe("Nodes"));
}

TEST_F(XRScriptTest, LocalPosesComeFromTheTrackingStatesQueriesForTheSixPoseNodes)
{
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    // A game controller and a hardware tracker have states but no local pose: only the
    // eyes, head and hands answer one; the others give zero and the identity.
    VRNodeRecord head = Node("Head", 12, 3, 1.75f, true);
    VRNodeRecord pad = Node("Pad", 90, 6, 1.2f, true);
    VRNodeRecord tracker = Node("Puck", 91, 8, 0.9f, true);
    for (VRNodeRecord* node : {&head, &pad, &tracker})
    {
        node->rotation[1] = 0.6f;
        node->rotation[3] = 0.8f;
    }
    s_Backend.nodes = {head, Node("Right Hand", 77, 5, 1.0f, false), pad, tracker};
    device->OnBeforeUpdate();
    EXPECT_EQ("Head:1750,800 RightHand:1000,1000 GameController:0,1000 HardwareTracker:0,1000", Probe("LocalPoses"));
}

TEST_F(XRScriptTest, NodeStatesAreReadFromTheDeviceAtMostOnceAFrame)
{
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    s_Backend.nodes = {Node("Head", 12, 3, 1.75f, true)};
    device->OnBeforeUpdate();
    m_Time->Update();
    EXPECT_EQ("1", Probe("NodeCount"));
    s_Backend.nodes.push_back(Node("Left Hand", 40, 4, 1.0f, true));
    device->OnBeforeUpdate();
    // The same frame: the cached records, the new node unknown by name too.
    EXPECT_EQ("1", Probe("NodeCount"));
    EXPECT_EQ("null", ProbeName(40));
    m_Time->Update();
    EXPECT_EQ("2", Probe("NodeCount"));
    EXPECT_EQ("[Left Hand]", ProbeName(40));
    // Without a device the cache of the last refresh still names nodes.
    CleanupVRDeviceManager();
    InitializeVRDeviceManager();
    m_Time->Update();
    EXPECT_EQ("[Left Hand]", ProbeName(40));
    EXPECT_EQ("0", Probe("NodeCount"));
}

TEST_F(XRScriptTest, TheMockCallsChangeNothing)
{
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    s_Backend.nodes = {Node("Head", 12, 3, 1.75f, true)};
    device->OnBeforeUpdate();
    m_Time->Update();
    const std::string before = Probe("Nodes") + Probe("StatsAndBoundary");
    EXPECT_EQ("done", Probe("Mock"));
    m_Time->Update();
    EXPECT_EQ(before, Probe("Nodes") + Probe("StatsAndBoundary"));
}

TEST_F(XRScriptTest, LoadingByNameKeepsTheLoadedDevicesEnabledState)
{
    struct Case
    {
        bool loaded;
        bool enabled;
        bool enableAfterLoad;
    };
    const Case cases[] = {{false, false, false}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases)
    {
        CleanupVRDeviceManager();
        InitializeVRDeviceManager();
        if (c.loaded)
        {
            ASSERT_NE(nullptr, Load());
            GetVRDeviceManager()->GetDevice()->SetEnabled(c.enabled);
        }
        EXPECT_EQ("asked", Probe("Load"));
        EXPECT_TRUE(GetVRDeviceManager()->IsLoadRequested());
        EXPECT_EQ(c.enableAfterLoad, GetVRDeviceManager()->IsEnableRequested()) << c.loaded << c.enabled;
        GetVRDeviceManager()->EarlyUpdate();
        EXPECT_STREQ("second", GetVRDeviceManager()->GetLoadedDeviceName().c_str());
    }
}

TEST_F(XRScriptTest, TrackingEventsReachTheScriptsHandlersWithTheirNodes)
{
    if (!NativeInputSystem::IsInitialized())
        NativeInputSystem::Initialize();
    VRDevice* device = Load();
    ASSERT_NE(nullptr, device);
    // Scripts hear of the node by its native input device id.
    uint32_t id = 0;
    ASSERT_TRUE(VRInputDeviceRegistry::Get().FindDeviceId(12, id));
    ASSERT_NE(0u, id);
    const std::string head = "Head:" + std::to_string(id) + ":";
    EXPECT_EQ("listening", Probe("Listen"));
    SetXRTrackingEventsEnabled(true);
    s_Backend.nodes = {Node("Head", 12, 3, 1.75f, true)};
    device->OnBeforeUpdate();
    s_Backend.nodes.clear();
    device->OnBeforeUpdate();
    EXPECT_EQ("added:" + head + "True acquired:" + head + "True lost:" + head + "True removed:" + head + "True", Probe("HeardEvents"));
}
