// The OpenVR back end on a stand-in runtime library: loading its entry points, opening
// the connection and its interfaces with the runtime's errors, the nodes of a tracking
// pass, the joystick view, haptic pulses, eye submission and the connection's end.
#include "Modules/xr/backends/OpenVR.h"
#include "Modules/xr/backends/OpenVRPoseHandover.h"

#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRHaptics.h"
#include "Modules/xr/VRInputDevices.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/tests/fake/FakeOpenVRControl.h"
#include "Modules/xr/tests/XRTestBackend.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/threads/Log.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "platform/linux/DynamicLibrary.h"

#include <xxhash.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The text captured since the last SetUp, one newline after each message. Tests search it for a
// substring, so the order of messages and what stands around them do not matter.
std::string s_Printed;

// Formats the message as the log would and appends it to s_Printed. vsnprintf writes at most 1023
// characters and a terminator, so a longer message is cut and cannot overrun the buffer.
bool CapturePrinted(LogOutputKind, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_Printed += line;
    s_Printed += '\n';
    return true;
}

// What reached the log's message handler (what scripts' log callbacks receive); the
// handler's text is the message followed by its stack trace.
std::vector<std::pair<std::string, int32_t>> s_Handled;

// Keeps the text and the mode, in order of arrival, and drops the other arguments. Handled
// searches what is gathered here.
void CaptureHandled(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
{
    s_Handled.emplace_back(message.c_str(), mode);
}

bool Handled(const char* message, int32_t mode)
{
    // rfind with position 0 can match only at the start of the text, which makes it a prefix test.
    // "OpenVR Shutdown" is therefore found whatever stack trace follows it, but not in the middle
    // of another message.
    for (const auto& [text, handledMode] : s_Handled)
        if (text.rfind(message, 0) == 0 && handledMode == mode)
            return true;
    return false;
}

// Loads the named fake library and calls its exported FakeOpenVRControl to reach the control block
// inside it. The result is a reference, so a test that writes initError or reads calls works on
// the block itself and not on a copy.
FakeControl& Fake(const char* library)
{
    void* handle = LoadDynamicLibrary(EngineString(library), false);
    auto control = reinterpret_cast<void* (*)()>(LookupSymbol(handle, EngineString("FakeOpenVRControl"), false));
    return *static_cast<FakeControl*>(control());
}

// How often the two callbacks of kAccess ran. SetUp sets both back to 0, so a test sees the runs
// since its own start.
int s_BeforeRender = 0;
int s_AfterRender = 0;
// The lambdas capture nothing, which lets them convert to the plain function pointers this table
// holds. They ignore their argument and only count.
const VRGraphicsAccess kAccess = {{[](void*) { ++s_BeforeRender; }, [](void*) { ++s_AfterRender; }}};

// Drives the back end through the function pointers that its initialise puts into m_Record, and
// judges it by the calls the fake runtime noted and by the captured log.
class OpenVRTest : public ::testing::Test
{
protected:
    // Brings the fixture to its starting state; several tests call it again for each of their
    // cases. It zeroes m_Record, so a live state must be shut down before it runs again, or the
    // onEvent pointer needed to end that state is lost.
    void SetUp() override
    {
        // The control blocks live in the loaded libraries and outlast a test. Assigning a fresh
        // FakeControl drops the noted calls and the errors arranged by whatever ran before.
        Fake(QUARN_FAKE_OPENVR) = FakeControl();
        Fake(QUARN_FAKE_OPENVR_LACKING) = FakeControl();
        SetOpenVRLibraryOverride(QUARN_FAKE_OPENVR);
        SetOpenVRRendererOverride(17);
        std::memset(&m_Record, 0, sizeof(m_Record));
        m_Descriptor = MakeOpenVRDescriptor();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CapturePrinted);
        SetLogMessageHandler(CaptureHandled);
        s_Printed.clear();
        s_Handled.clear();
        s_BeforeRender = s_AfterRender = 0;
    }
    void TearDown() override
    {
        // A test that did not initialise, or whose initialise failed, still has a zeroed record
        // with a null onEvent. Asking for the state first keeps that pointer from being called.
        if (HasOpenVRState())
            m_Record.onEvent(kVREventShutdown, 0);
        SetLogOutputHook(m_SavedHook);
        RemoveLogMessageHandler(CaptureHandled);
        SetOpenVRLibraryOverride(nullptr);
        SetOpenVRRendererOverride(-1);
    }
    bool Initialize() { return m_Descriptor.initialize(&m_Record); }
    static FakeControl& Runtime() { return Fake(QUARN_FAKE_OPENVR); }
    // Asks the back end for up to 20 nodes and returns those it filled, in slot order, so tests
    // can index them: 0 to 2 are the eyes, 3 the head, and a hand follows.
    std::vector<VRNodeRecord> Nodes() const
    {
        VRNodeRecord nodes[20];
        std::memset(nodes, 0, sizeof(nodes));
        // Zero is a real node type, the left eye's, so the zeroed slots have to be marked empty.
        // Without this, unused slots would be returned as extra left eyes.
        for (VRNodeRecord& node : nodes)
            node.nodeType = kVRNodeEmpty;
        m_Record.getTrackedNodes(nodes, 20);
        std::vector<VRNodeRecord> out;
        for (const VRNodeRecord& node : nodes)
            if (node.nodeType != kVRNodeEmpty)
                out.push_back(node);
        return out;
    }
    // Computes ids as the back end is expected to. The seed is part of the id: with another one
    // the comparisons of device, node and controller ids would fail. The 32-bit result is widened
    // to the 64 bits the records use.
    static uint64_t Hash(const char* text) { return XXH32(text, std::strlen(text), 0x8f37154b); }

    VRDeviceBackendRecord m_Record;
    VRDeviceDescriptor m_Descriptor;
    LogOutputHook m_SavedHook = nullptr;
};
} // namespace

TEST_F(OpenVRTest, TheDescriptorIsRegisteredAsOpenVR)
{
    EXPECT_STREQ("OpenVR", m_Descriptor.deviceName);
    EXPECT_STREQ("OpenVR", m_Descriptor.displayName);
    EXPECT_STREQ("openvr_api", m_Descriptor.libraryName);
    EXPECT_EQ(1, m_Descriptor.option448);
    // Nothing has been initialised yet, so the headset counts as not present although the library
    // could be loaded. The next test finds the same query true once the state exists.
    EXPECT_FALSE(m_Descriptor.isPresent());
    EXPECT_EQ(nullptr, m_Descriptor.getGraphicsAdapter(21));
}

// Follows one successful initialise from the runtime calls to the record, then refreshes the
// device information twice to show which values come from the refresh.
TEST_F(OpenVRTest, InitializingOpensTheRuntimeAndFillsTheRecord)
{
    ASSERT_TRUE(Initialize());
    EXPECT_NE(std::string::npos, s_Printed.find("OpenVR initialized!"));
    EXPECT_TRUE(HasOpenVRState());
    EXPECT_TRUE(m_Descriptor.isPresent());
    // The exact list matters: the connection is opened, one pose pass runs, and no other noted
    // call happens. The statistics checked below are there without a further pass being asked for.
    const std::vector<std::string> opening = {"VR_InitInternal 1", "WaitGetPoses"};
    EXPECT_EQ(opening, Runtime().calls);
    EXPECT_EQ(Hash(""), m_Record.deviceNodeId);
    EXPECT_EQ(1, m_Record.mirrorMode);
    EXPECT_EQ(2, m_Record.frameSyncMode);
    EXPECT_EQ(1, m_Record.drivesCameraPose);
    EXPECT_NE(nullptr, m_Record.nativePtr);
    // The first pass's statistics.
    EXPECT_TRUE(m_Record.stats[0].valid && m_Record.stats[1].valid && m_Record.stats[2].valid);
    EXPECT_FLOAT_EQ(8.5f, m_Record.stats[0].value.f);
    EXPECT_EQ(40u, m_Record.stats[2].value.u);
    // The hidden-area mesh: three indices per triangle, in order.
    const void* vertices = nullptr;
    const void* indices = nullptr;
    int32_t count = 0;
    // The count is in indices and not in triangles or vertices: 6 means two triangles, with index
    // 5 the last.
    m_Record.getOcclusionMesh(1, &vertices, &indices, &count);
    ASSERT_EQ(6, count);
    EXPECT_EQ(5, static_cast<const int32_t*>(indices)[5]);
    // The vertices are read as one flat run of floats. With two floats to a vertex, entry 8 is the
    // x of the fifth vertex.
    EXPECT_FLOAT_EQ(0.9f, static_cast<const float*>(vertices)[8]);
    // Device info: the refresh rate, the recommended size, the crop.
    m_Record.refreshDeviceInfo(&m_Record);
    EXPECT_FLOAT_EQ(120.0f, m_Record.refreshRate);
    EXPECT_EQ(1400u, m_Record.eyeTextureRequest.m_Width);
    EXPECT_EQ(3u, m_Record.eyeTextureRequest.m_SupportedLayouts);
    EXPECT_STREQ("Fake Visor", m_Record.modelName);
    EXPECT_FLOAT_EQ(0.7f, m_Record.mirrorCropRect[2]);
    // 2 x atan(1.5) in degrees, and the aspect from the outer angles.
    EXPECT_NEAR(112.62f, m_Record.fieldOfView, 0.01f);
    // Both outer tangents are 1.4, so the mean of the two angles has tangent 1.4 again, and 1.4 /
    // 1.5 gives an aspect of about 0.933.
    EXPECT_NEAR(std::tan((std::atan(1.4) + std::atan(1.4)) / 2) / 1.5, m_Record.aspect, 1e-4);
    // The record keeps its old size until it is refreshed again, hence the second refresh. With
    // low resources the width falls from 1400 to 700, half the recommended one.
    Runtime().lowResources = true;
    m_Record.refreshDeviceInfo(&m_Record);
    EXPECT_EQ(700u, m_Record.eyeTextureRequest.m_Width);
    EXPECT_EQ(750u, m_Record.eyeTextureRequest.m_Height);
}

// Each case breaks one step of opening the runtime. Initialise must then answer false, print the
// reason and leave no state, and the connection must be ended only where it had been opened.
TEST_F(OpenVRTest, FailuresToOpenTheRuntimeAreReportedAndLeaveNoState)
{
    struct Case
    {
        const char* what;
        // Run after SetUp, so that it changes one thing in an otherwise working runtime. A plain
        // function pointer is enough because the lambdas capture nothing and reach the fake
        // through Fake().
        void (*arrange)();
        const char* message;
        bool endsConnection;
    };
    const Case cases[] = {
        {"a missing entry point", [] { SetOpenVRLibraryOverride(QUARN_FAKE_OPENVR_LACKING); },
            "XR: OpenVR could not be loaded: Failed to load symbol VR_GetVRInitErrorAsEnglishDescription.", false},
        // A connection the runtime refused is not ended.
        {"the connection refused", [] { Fake(QUARN_FAKE_OPENVR).initError = 126; },
            "XR: OpenVR Error! OpenVR failed initialization with error code VRInitError_Init_HmdNotFound: \"Not found\"!", false},
        // The connection opened before the compositor failed is ended too.
        {"no compositor", [] { Fake(QUARN_FAKE_OPENVR).withCompositor = false; },
            "XR: OpenVR ERROR! Compositor failed initialization with error code VRInitError_Init_InterfaceNotFound: \"Not found\"!", true},
    };
    for (const Case& c : cases)
    {
        // Starts the case afresh. Without it the lacking library or the init error of the case
        // before would still be in force, and an old message in s_Printed could satisfy the
        // search.
        SetUp();
        c.arrange();
        EXPECT_FALSE(Initialize()) << c.what;
        EXPECT_NE(std::string::npos, s_Printed.find(c.message)) << c.what << ": " << s_Printed;
        EXPECT_FALSE(HasOpenVRState()) << c.what;
        EXPECT_FALSE(m_Descriptor.isPresent()) << c.what;
        const std::vector<std::string>& calls = Runtime().calls;
        // Compares two truths, so it fails both when an opened connection is left open and when a
        // refused one is ended.
        EXPECT_EQ(c.endsConnection, std::find(calls.begin(), calls.end(), "VR_ShutdownInternal") != calls.end()) << c.what;
    }
    // Only the four renderers the compositor takes, silently otherwise.
    SetUp();
    // The override comes after SetUp, which would set the renderer back to 17. The empty call list
    // shows that the renderer is checked before the runtime is asked for a connection.
    SetOpenVRRendererOverride(4);
    EXPECT_FALSE(Initialize());
    EXPECT_TRUE(s_Printed.empty());
    EXPECT_TRUE(Runtime().calls.empty());
}

// How often a name stands in a list of requested Vulkan extensions.
int Requested(const dynamic_array<EngineString*>& list, const char* name)
{
    // A count instead of a yes or no, so that a name listed twice shows up as 2 and fails the
    // tests that expect 1.
    int count = 0;
    for (const EngineString* listed : list)
        count += std::strcmp(listed->c_str(), name) == 0;
    return count;
}

// Asking for the adapter answers null here and is called for its side effect: it opens a
// connection, adds the extensions the compositor wants to the engine's lists, and ends the
// connection again without leaving a back end state.
TEST_F(OpenVRTest, UnderVulkanTheCompositorsExtensionsAreRequestedOverAConnectionOfItsOwn)
{
    // Other renderers ask the runtime nothing.
    EXPECT_EQ(nullptr, m_Descriptor.getGraphicsAdapter(17));
    EXPECT_TRUE(Runtime().calls.empty());

    EXPECT_EQ(nullptr, m_Descriptor.getGraphicsAdapter(21));
    // The order is part of the check: the extension names are read while the connection is open,
    // and its end comes last. Each of the two lists takes two calls, which the fake notes apart.
    EXPECT_EQ((std::vector<std::string>{"VR_InitInternal 1", "instance extensions?", "instance extensions", "device extensions?",
                  "device extensions", "VR_ShutdownInternal"}),
        Runtime().calls);
    EXPECT_FALSE(HasOpenVRState());
    const dynamic_array<EngineString*>& instance = GetRequestedInstanceExtensions();
    const dynamic_array<EngineString*>& device = GetRequestedDeviceExtensions();
    EXPECT_EQ(1, Requested(instance, "VK_KHR_external_memory_capabilities"));
    EXPECT_EQ(1, Requested(instance, "VK_KHR_get_physical_device_properties2"));
    // This name is the beginning of "VK_KHR_external_memory_capabilities", which is in the list.
    // Requested compares whole names, so the longer one does not count here.
    EXPECT_EQ(0, Requested(instance, "VK_KHR_external_memory"));
    // A name the runtime gives twice, or again on a second announcement, is listed once.
    EXPECT_EQ(1, Requested(device, "VK_KHR_external_memory"));
    EXPECT_EQ(1, Requested(device, "VK_KHR_dedicated_allocation"));
    // Announces the same extensions a second time; the two counts after it must still be 1.
    EXPECT_EQ(nullptr, m_Descriptor.getGraphicsAdapter(21));
    EXPECT_EQ(1, Requested(device, "VK_KHR_external_memory"));
    EXPECT_EQ(1, Requested(instance, "VK_KHR_external_memory_capabilities"));

    struct Case
    {
        const char* what;
        void (*arrange)();
        const char* message;
        std::vector<std::string> calls;
    };
    // Nothing is asked; a connection that was opened is ended, a refused one is not.
    const Case failures[] = {
        {"the connection refused", [] { Fake(QUARN_FAKE_OPENVR).initError = 126; },
            "XR: OpenVR Error! OpenVR failed initialization with error code VRInitError_Init_HmdNotFound: \"Not found\"!",
            {"VR_InitInternal 1"}},
        {"no compositor", [] { Fake(QUARN_FAKE_OPENVR).withCompositor = false; },
            "XR: OpenVR ERROR! Compositor failed initialization with error code VRInitError_Init_InterfaceNotFound: \"Not found\"!",
            {"VR_InitInternal 1", "VR_ShutdownInternal"}},
    };
    for (const Case& c : failures)
    {
        // Empties the call list as well, so that the exact lists below begin with this case's own
        // first call.
        SetUp();
        c.arrange();
        EXPECT_EQ(nullptr, m_Descriptor.getGraphicsAdapter(21)) << c.what;
        EXPECT_NE(std::string::npos, s_Printed.find(c.message)) << c.what << ": " << s_Printed;
        EXPECT_EQ(c.calls, Runtime().calls) << c.what;
    }
}

// The chaperone interfaces are optional: their failure prints warnings where the compositor's
// prints an error, and initialise still answers true.
TEST_F(OpenVRTest, WithoutAChaperoneTheBoundaryAnswersFalseAndTheDeviceStillRuns)
{
    // Has to be set before Initialize, which is when the interfaces are opened and the warnings
    // printed.
    Runtime().withChaperone = false;
    ASSERT_TRUE(Initialize());
    EXPECT_NE(std::string::npos, s_Printed.find("XR: OpenVR Warning! VRChaperone failed initialization with error code "
                                                "VRInitError_Init_InterfaceNotFound: \"Not found\"!"));
    EXPECT_NE(std::string::npos, s_Printed.find("XR: OpenVR Warning! VRChaperoneSetup failed initialization"));
    VRFloat3 size{};
    // The record still carries the boundary functions without a chaperone, so callers may call
    // them and must go by the answer.
    EXPECT_FALSE(m_Record.tryGetBoundaryDimensions(&size, 0));
    EXPECT_FALSE(m_Record.getBoundaryConfigured());
}

// Allocations from the general heap while fn runs on this thread.
template<typename Fn>
uint64_t GeneralHeapAllocations(Fn&& fn)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Earlier allocations would otherwise be counted too. The order is reset, count, run, stop,
    // read, so that the number covers fn and nothing else.
    memory.ResetLabelAllocationCounts();
    // Counting is limited to the calling thread, so work that other threads do meanwhile cannot
    // change the result.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    fn();
    memory.SetLabelCounting(false);
    return memory.GetLabelAllocationCount(kMemNewDelete);
}

// Reads the boundary's quads as points and requires that doing so takes nothing from the general
// heap, with the result array prepared beforehand so that it does not disturb the count.
TEST_F(OpenVRTest, TheTrackedAreaIsTheFirstCornerOfEveryQuadReadIntoTemporaryMemory)
{
    Runtime().withChaperoneSetup = true;
    ASSERT_TRUE(Initialize());
    // The array uses the temporary label and reserves 8 entries before counting starts. The 3
    // points therefore fit without growth, and what is counted is the back end's own doing.
    dynamic_array<Vector3f> points(kMemTempAlloc);
    points.reserve(8);
    bool answered = false;
    // The lambda stores the answer in a captured variable because GeneralHeapAllocations returns
    // the count and not what fn returned.
    EXPECT_EQ(0u, GeneralHeapAllocations([&] { answered = m_Record.tryGetBoundaryGeometry(1, &points); }));
    ASSERT_TRUE(answered);
    ASSERT_EQ(3u, points.size());
    for (size_t q = 0; q < 3; ++q)
    {
        // One point for each of the 3 quads, with quad q giving x = q and z = -q: (0, 0), (1, -1)
        // and (2, -2).
        EXPECT_FLOAT_EQ(float(q), points[q].x);
        EXPECT_FLOAT_EQ(-float(q), points[q].z);
    }
}

TEST_F(OpenVRTest, WithoutAHeadsetPoseTheHeadStandsAtStandingHeight)
{
    // Both flags are set before Initialize, since the first pose pass already runs inside it.
    Runtime().headsetConnected = false;
    Runtime().headsetPoseValid = false;
    ASSERT_TRUE(Initialize());
    const std::vector<VRNodeRecord> nodes = Nodes();
    // At least four and not exactly four, because a hand may follow the headset's nodes. It is an
    // assertion since the lines below index up to 3.
    ASSERT_GE(nodes.size(), 4u);
    struct Expected
    {
        const char* name;
        int32_t type;
        float x;
    };
    const Expected expected[] = {{"Left Eye", 0, -0.032f}, {"Right Eye", 1, 0.032f}, {"Center Eye", 2, 0.0f}, {"Head", 3, 0.0f}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(expected[i].name, nodes[i].name);
        EXPECT_EQ(expected[i].type, nodes[i].nodeType);
    }
    const VRNodeRecord& head = nodes[3];
    EXPECT_STREQ("Head", head.name);
    EXPECT_FLOAT_EQ(0.0f, head.position[0]);
    // With no pose to go by, the head gets a fixed height of 1.75 and the identity rotation (0, 0,
    // 0, 1), w last, and is marked untracked.
    EXPECT_FLOAT_EQ(1.75f, head.position[1]);
    EXPECT_FLOAT_EQ(0.0f, head.position[2]);
    EXPECT_FLOAT_EQ(1.0f, head.rotation[3]);
    EXPECT_FALSE(head.tracked);
    // The eyes are placed around the head, 0.032 to either side, so they stand 0.064 apart and
    // share its height of 1.75.
    EXPECT_FLOAT_EQ(-0.032f, nodes[0].position[0]);
    EXPECT_FLOAT_EQ(0.032f, nodes[1].position[0]);
    EXPECT_FLOAT_EQ(1.75f, nodes[0].position[1]);
}

TEST_F(OpenVRTest, ATrackedHeadsetAndLeftHandBecomeNodesWithMirroredPoses)
{
    // Adds a controller that has neither the left nor the right role. The count of five below
    // shows that it gets no node.
    Runtime().unroledController = 5;
    ASSERT_TRUE(Initialize());
    const std::vector<VRNodeRecord> nodes = Nodes();
    // Four headset nodes and the left hand; the controller without a role has none.
    ASSERT_EQ(5u, nodes.size());
    EXPECT_FLOAT_EQ(1.6f, nodes[3].position[1]);
    EXPECT_FLOAT_EQ(-0.5f, nodes[3].position[2]);
    EXPECT_TRUE(nodes[3].tracked);
    // The low four bits are all set for a tracked headset.
    EXPECT_EQ(0xFu, nodes[3].availableFields);
    const VRNodeRecord& hand = nodes[4];
    EXPECT_STREQ("OpenVR Controller(Fake Wand) - Left", hand.name);
    EXPECT_EQ(kVRNodeLeftHand, hand.nodeType);
    // The id is hashed from the text with "%s" still in it, while the name has the model filled
    // in. The left hand thus keeps one id whichever controller is held, and the joystick and
    // haptic tests use the same id.
    EXPECT_EQ(Hash("OpenVR Controller(%s) - Left"), hand.uniqueId);
    EXPECT_FLOAT_EQ(0.3f, hand.position[0]);
    EXPECT_FLOAT_EQ(-0.5f, hand.position[2]);
    // Every device turns at (0.4, 0, 0.6). The headset hands on (-x, -y, z); a hand hands
    // on the vector part of the rotation with those Euler angles, ZXY: Rx(-0.4) Rz(0.6).
    EXPECT_FLOAT_EQ(-0.4f, nodes[3].angularVelocity[0]);
    EXPECT_FLOAT_EQ(0.6f, nodes[3].angularVelocity[2]);
    // Half angles, as a quaternion needs: -0.4 / 2 = -0.2 and 0.6 / 2 = 0.3. The product Rx Rz
    // then has the vector part (cz sx, -sx sz, cx sz), about (-0.190, 0.059, 0.290). The y part
    // comes from the order of the two turns and would change sign if they were swapped.
    const float sx = std::sin(-0.2f), cx = std::cos(-0.2f), sz = std::sin(0.3f), cz = std::cos(0.3f);
    EXPECT_NEAR(cz * sx, hand.angularVelocity[0], 1e-6f);
    EXPECT_NEAR(-sx * sz, hand.angularVelocity[1], 1e-6f);
    EXPECT_NEAR(cx * sz, hand.angularVelocity[2], 1e-6f);
}

// Reads the left hand as a joystick: stick axes, triggers, pressed buttons and touched buttons
// each land in the slots checked below.
TEST_F(OpenVRTest, TheJoystickViewReadsTheLeftHandByItsAxisMap)
{
    ASSERT_TRUE(Initialize());
    m_Record.onEvent(kVREventEndOfFrame, 0);
    VRControllerState states[12];
    for (VRControllerState& state : states)
    {
        // The name and key start at zero but the axes and buttons at values no result uses. A slot
        // expected to be 0, such as axes[10] or buttons[2], passes only if the back end wrote that
        // 0.
        std::memset(&state, 0, sizeof(state));
        std::fill(std::begin(state.axes), std::end(state.axes), 255.0f);
        std::fill(std::begin(state.buttons), std::end(state.buttons), uint8_t(0xFF));
    }
    m_Record.getControllerStates(states, 12);
    EXPECT_STREQ("OpenVR Controller(Fake Wand) - Left", states[0].name);
    // The same id as the hand's tracking node, which is how the two views of one controller can be
    // matched.
    EXPECT_EQ(Hash("OpenVR Controller(%s) - Left"), states[0].key);
    EXPECT_FLOAT_EQ(0.25f, states[0].axes[0]);
    EXPECT_FLOAT_EQ(-0.5f, states[0].axes[1]);
    // The first trigger axis, and the combined trigger (left counts negative).
    EXPECT_FLOAT_EQ(0.75f, states[0].axes[8]);
    EXPECT_FLOAT_EQ(-0.75f, states[0].axes[2]);
    // No second trigger: the grip (not pressed) gives 0.
    EXPECT_FLOAT_EQ(0.0f, states[0].axes[10]);
    EXPECT_EQ(1, states[0].buttons[8]);
    EXPECT_EQ(0, states[0].buttons[2]);
    // Touched bits: the trigger (bit 33) but not the trackpad (bit 32).
    EXPECT_EQ(1, states[0].buttons[14]);
    EXPECT_EQ(0, states[0].buttons[16]);
    // There is no second controller, so the next slot keeps its empty name.
    EXPECT_EQ(0, states[1].name[0]);
}

// The noted pulse reads device index, axis and duration in microseconds. The duration is the first
// sample times 3999.
TEST_F(OpenVRTest, HapticPulsesLastByTheFirstSampleAndNeedAController)
{
    ASSERT_TRUE(Initialize());
    m_Record.onEvent(kVREventEndOfFrame, 0);
    const uint64_t left = Hash("OpenVR Controller(%s) - Left");
    const uint64_t right = Hash("OpenVR Controller(%s) - Right");
    struct Case
    {
        float sample;
        const char* pulse;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Clamped to 0..1 first, so negative and NaN samples give 0 instead of wrapping.
    const Case cases[] = {{1.0f, "TriggerHapticPulse 3 0 3999"}, {0.5f, "TriggerHapticPulse 3 0 1999"}, {0.0f, "TriggerHapticPulse 3 0 0"},
        {2.0f, "TriggerHapticPulse 3 0 3999"}, {-1.0f, "TriggerHapticPulse 3 0 0"}, {nan, "TriggerHapticPulse 3 0 0"}};
    // 0.5 x 3999 is 1999.5 and 1999 is expected, so the duration is cut and not rounded. 2.0 gives
    // the same 3999 as 1.0 because it is clamped before the multiplication.
    for (const Case& c : cases)
    {
        Runtime().calls.clear();
        EXPECT_TRUE(m_Record.sendHapticImpulse(left, 0, &c.sample, 1)) << c.sample;
        EXPECT_EQ(std::vector<std::string>{c.pulse}, Runtime().calls) << c.sample;
    }
    // Every call answers true. The right hand's controller is gone: its pulse goes to
    // index -1. An unknown id or no samples reach nothing.
    Runtime().calls.clear();
    const float one = 1.0f;
    EXPECT_TRUE(m_Record.sendHapticImpulse(right, 0, &one, 1));
    EXPECT_EQ(std::vector<std::string>{"TriggerHapticPulse -1 0 3999"}, Runtime().calls);
    Runtime().calls.clear();
    // An unknown id, a count of 0 and null samples each answer true and send nothing, so the
    // answer cannot be taken as a sign that a pulse was played.
    EXPECT_TRUE(m_Record.sendHapticImpulse(12345, 0, &one, 1));
    EXPECT_TRUE(m_Record.sendHapticImpulse(left, 0, &one, 0));
    EXPECT_TRUE(m_Record.sendHapticImpulse(left, 0, nullptr, 1));
    EXPECT_TRUE(Runtime().calls.empty());
    // Both hands have haptics, whether or not they are there.
    VRHapticCapabilities capabilities;
    EXPECT_TRUE(m_Record.getHapticCapabilities(right, &capabilities));
    EXPECT_EQ(1, capabilities.supported);
    // A capacity of 1 agrees with the pulses above, which are made from the first sample alone.
    EXPECT_EQ(1, capabilities.sampleCapacity);
    // Unlike sending a pulse, asking for capabilities does refuse an unknown id.
    EXPECT_FALSE(m_Record.getHapticCapabilities(12345, &capabilities));
}

// Each case hands over two eye surfaces under one layout and compares the exact submissions,
// texture bounds included, that follow from a viewport scale of 0.8.
TEST_F(OpenVRTest, EyesAreSubmittedWithTheirBoundsBetweenThePluginBrackets)
{
    struct Case
    {
        int32_t renderer;
        int32_t layout;
        std::vector<std::string> submits;
    };
    // Small numbers used as handles, so that they can be recognised in the noted submissions. For
    // renderer 16 the address of a slot is passed, and the value in the slot, 0x10 or 0x20, is
    // what must reach the runtime.
    void* handles[2] = {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)};
    // The GL back end hands over its texture record, whose first word is the 32-bit GL
    // name (the texture target follows it).
    struct GLTextureRecord
    {
        uint32_t name;
        uint32_t target;
    } glTextures[2] = {{0x10, 0x0DE1}, {0x20, 0x0DE1}};
    // The brackets hold the horizontal and then the vertical bounds. In layout 2 both eyes share
    // texture 0x10, half its width each: 0 to 0.5 x 0.8 = 0.4, and 0.5 to 0.5 + 0.4 = 0.9. In
    // layout 1 each eye has its own texture and spans 0 to 0.8. Renderer 16 has the vertical pair
    // reversed. With layout 0 no surface is made and nothing is submitted.
    const Case cases[] = {
        {17, 2, {"Submit 0 0x10 1 [0.000 0.400] [0.000 0.800]", "Submit 1 0x10 1 [0.500 0.900] [0.000 0.800]"}},
        {17, 1, {"Submit 0 0x10 1 [0.000 0.800] [0.000 0.800]", "Submit 1 0x20 1 [0.000 0.800] [0.000 0.800]"}},
        {16, 1, {"Submit 0 0x10 3 [0.000 0.800] [0.800 0.000]", "Submit 1 0x20 3 [0.000 0.800] [0.800 0.000]"}},
        {17, 0, {}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        // Must follow SetUp, which puts the renderer back to 17, and come before Initialize.
        SetOpenVRRendererOverride(c.renderer);
        ASSERT_TRUE(Initialize());
        const float scale = 0.8f;
        uint32_t bits;
        // The render event carries an integer, so the scale travels as the bits of the float: 0.8f
        // is 0x3F4CCCCD. A numeric conversion would give 0.
        std::memcpy(&bits, &scale, 4);
        m_Record.onRenderEvent(kVRRenderEventViewportScale, bits, &kAccess);
        if (c.layout != 0)
            for (int32_t eye = 0; eye < 2; ++eye)
                m_Record.createEyeSurfaceTexture(eye, 0, 0, c.layout, nullptr, c.renderer == 17 ? static_cast<void*>(&glTextures[eye]) : &handles[eye]);
        // Drops the calls made while opening the connection, leaving the submissions alone to
        // compare.
        Runtime().calls.clear();
        m_Record.onRenderEvent(kVRRenderEventSubmit, 0, &kAccess);
        EXPECT_EQ(c.submits, Runtime().calls) << c.renderer << " " << c.layout;
        // One run of each callback for the whole submission, not one per eye, and it happens with
        // no surfaces too. The viewport scale event was given the same table and must not have run
        // them, or the counts would be 2.
        EXPECT_EQ(1, s_BeforeRender);
        EXPECT_EQ(1, s_AfterRender);
        // Ends the state while m_Record still holds onEvent, because SetUp clears the record at
        // the start of the next case.
        m_Record.onEvent(kVREventShutdown, 0);
    }
}

// The end comes in two steps: the render event closes the runtime connection and clears the native
// pointer, while the state and the record's functions stay usable until the shutdown event frees
// them.
TEST_F(OpenVRTest, TheConnectionEndsOnTheRenderingThreadsShutdownAndTheStateOnEvent16)
{
    ASSERT_TRUE(Initialize());
    Runtime().calls.clear();
    m_Record.onRenderEvent(kVRRenderEventShutdown, 0, &kAccess);
    EXPECT_NE(std::string::npos, s_Printed.find("OpenVR Shutdown"));
    // Both lines are plain log messages, which the log's handler sees.
    EXPECT_TRUE(Handled("OpenVR initialized!", 4));
    EXPECT_TRUE(Handled("OpenVR Shutdown", 4));
    EXPECT_EQ(std::vector<std::string>{"VR_ShutdownInternal"}, Runtime().calls);
    EXPECT_EQ(nullptr, m_Record.nativePtr);
    EXPECT_TRUE(HasOpenVRState());
    // Without the system interface no pulse reaches the runtime.
    const float one = 1.0f;
    // The state still exists here but its connection does not. The pulse must find that out and
    // answer true without calling the runtime.
    Runtime().calls.clear();
    EXPECT_TRUE(m_Record.sendHapticImpulse(Hash("OpenVR Controller(%s) - Left"), 0, &one, 1));
    EXPECT_TRUE(Runtime().calls.empty());
    m_Record.onEvent(kVREventShutdown, 0);
    EXPECT_FALSE(HasOpenVRState());
    EXPECT_FALSE(m_Descriptor.isPresent());
}

TEST_F(OpenVRTest, RecenteringResetsTheSeatedPoseOnlyWhenSeated)
{
    ASSERT_TRUE(Initialize());
    // Tracking starts in type 1, where recentring does nothing. Only after the change to type 0
    // does the same event reach the runtime.
    EXPECT_EQ(1, m_Record.getTrackingSpaceType());
    Runtime().calls.clear();
    m_Record.onEvent(kVREventRecenter, 0);
    EXPECT_TRUE(Runtime().calls.empty());
    EXPECT_TRUE(m_Record.setTrackingSpaceType(0));
    EXPECT_EQ(0, m_Record.getTrackingSpaceType());
    m_Record.onEvent(kVREventRecenter, 0);
    EXPECT_EQ(std::vector<std::string>{"ResetSeatedZeroPose"}, Runtime().calls);
    EXPECT_EQ(1, m_Record.getUserPresence());
    VRFloat3 size{};
    EXPECT_TRUE(m_Record.tryGetBoundaryDimensions(&size, 0));
    EXPECT_FLOAT_EQ(3.0f, size.x);
    EXPECT_FLOAT_EQ(2.0f, size.z);
    // Type 1 has no dimensions, although the tracked area test gets its geometry with that same
    // type.
    EXPECT_FALSE(m_Record.tryGetBoundaryDimensions(&size, 1));
}

// The handover holds two frames, one for rendering and one for the game, and Take's first argument
// chooses between them: true gives the game's, false the rendering one's.
TEST(OpenVRPoseHandoverTest, TheMainThreadTakesOneFrameWholeWithItsHands)
{
    OpenVRPoseHandover handover;
    // Left unset on purpose of the check below: finding nodes[0] empty means that Take wrote it
    // even with nothing published.
    VRNodeRecord nodes[OpenVRPoseFrame::kNodeSlots];
    OpenVRPoseFrame hands;
    ResetOpenVRPoseFrame(hands);
    // Nothing published: empty slots and no hands.
    handover.Take(true, nodes, hands);
    EXPECT_EQ(kVRNodeEmpty, nodes[0].nodeType);
    EXPECT_EQ(-1, hands.leftIndex);
    OpenVRPoseFrame render, game;
    ResetOpenVRPoseFrame(render);
    ResetOpenVRPoseFrame(game);
    render.nodes[0].nodeType = kVRNodeHead;
    render.leftIndex = 3;
    // The index and the axis carry the same number within a frame, 3 in one and 4 in the other, so
    // a hand put together from both frames would show.
    render.leftAxes[0] = 3;
    game.nodes[0].nodeType = kVRNodeLeftHand;
    game.leftIndex = 4;
    game.leftAxes[0] = 4;
    handover.Publish(render, game);
    // A type that neither published frame holds in this slot. If it is still there after Take, the
    // nodes went to the separate array and not into hands.
    hands.nodes[0].nodeType = kVRNodeRightHand;
    handover.Take(false, nodes, hands);
    EXPECT_EQ(kVRNodeHead, nodes[0].nodeType);
    EXPECT_EQ(3, hands.leftIndex);
    EXPECT_EQ(3, hands.leftAxes[0]);
    // The hands' own nodes are not written.
    EXPECT_EQ(kVRNodeRightHand, hands.nodes[0].nodeType);
    // A second Take without a new Publish still finds its frame, so taking one frame does not use
    // up the other.
    handover.Take(true, nodes, hands);
    EXPECT_EQ(kVRNodeLeftHand, nodes[0].nodeType);
    EXPECT_EQ(4, hands.leftIndex);
    VRNodeRecord copy[OpenVRPoseFrame::kNodeSlots];
    // The game's nodes can also be copied without the hands, and are still there after having been
    // taken.
    handover.CopyGameNodes(copy);
    EXPECT_EQ(kVRNodeLeftHand, copy[0].nodeType);
}

TEST_F(OpenVRTest, TheManagerLoadsOpenVRFromTheBuildAndShutsItDown)
{
    // A build enabling "openvr": the built-in OpenVR back end is created before graphics,
    // loaded again at the first scene under the build's spelling, and its runtime
    // connection ends when the manager shuts down.
    BuildSettings* build = NewTestObject<BuildSettings>();
    // Spelled in lower case while the descriptor says "OpenVR", so the device must be found
    // whatever the case. The loaded name checked first is the descriptor's; the later log line has
    // the build's.
    build->enabledVRDevices.push_back(EngineString("openvr"));
    // Remembered so that it can be put back. At the end that happens before the build is
    // destroyed, so the manager table does not keep a pointer to a destroyed object.
    Object* previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    RecordingGfxDevice gfx;
    SetGfxDevice(&gfx);
    static const char* s_Argv[] = {"player"};
    SetupCommandLine(1, s_Argv);
    // Drops descriptors left by other tests before the manager starts.
    ClearVRDeviceDescriptors();
    InitializeVRDeviceManager();
    GetVRDeviceManager()->CreateDeviceBeforeGraphics();
    EXPECT_STREQ("OpenVR", GetVRDeviceManager()->GetLoadedDeviceName().c_str());
    // Invoked by hand in place of a first scene load, which is when the manager loads the device
    // again.
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    VRDevice* device = GetVRDeviceManager()->GetDevice();
    ASSERT_NE(nullptr, device);
    EXPECT_TRUE(GetVRDeviceManager()->IsDeviceInitialized());
    EXPECT_TRUE(device->IsEnabled());
    EXPECT_TRUE(device->IsPresent());
    EXPECT_NE(std::string::npos, s_Printed.find("OpenVR initialized!"));
    EXPECT_NE(std::string::npos, s_Printed.find("[VRDevice] Successfully created device openvr."));
    CleanupVRDeviceManager();
    EXPECT_NE(std::string::npos, s_Printed.find("OpenVR Shutdown"));
    EXPECT_FALSE(HasOpenVRState());
    SetGfxDevice(nullptr);
    ClearVRDeviceDescriptors();
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DestroyObjectImmediate(build);
    TakeXRJournal();
}

namespace
{
// Vulkan devices made while it lives run on Mesa's software driver with the validation
// layer, whose reports go to the standard output: captured, and none expected. The test
// destroys its devices before the scope ends.
class VulkanOnLavapipe
{
public:
    VulkanOnLavapipe()
    {
        // Unloads a Vulkan library an earlier test may have loaded, so that the next load happens
        // with the variables set below.
        UnloadVulkanLibrary();
        setenv("VK_ICD_FILENAMES", kDriverFile, 1);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        // Writes out what is still buffered before the descriptor changes. Text printed earlier
        // would otherwise end up in the capture file.
        std::fflush(nullptr);
        m_Output = std::tmpfile();
        if (m_Output != nullptr)
        {
            // Redirects the descriptor itself, after saving a duplicate of the real one, so output
            // is caught whichever code writes it, the validation layer included.
            m_SavedOutput = dup(STDOUT_FILENO);
            dup2(fileno(m_Output), STDOUT_FILENO);
        }
        // Reported with ADD_FAILURE because googletest's fatal assertions return from the function
        // and cannot be used in a constructor.
        if (access(kDriverFile, R_OK) != 0)
            ADD_FAILURE() << "lavapipe's driver file " << kDriverFile << " is missing (mesa-vulkan-drivers)";
    }
    ~VulkanOnLavapipe()
    {
        // Comes while the output is still captured, so that reports made when the context is
        // destroyed are read too.
        DestroyVKContextForTests();
        std::string printed;
        if (m_Output != nullptr)
        {
            // Pushes buffered text into the capture file before the real output is put back; after
            // that it would go past the search below.
            std::fflush(nullptr);
            dup2(m_SavedOutput, STDOUT_FILENO);
            close(m_SavedOutput);
            // Writing left the file position at the end, so reading has to start over from the
            // beginning.
            std::rewind(m_Output);
            char buffer[4096];
            size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof(buffer), m_Output)) > 0)
                printed.append(buffer, count);
            std::fclose(m_Output);
            // What the test itself printed meanwhile (its failures) still shows.
            std::fwrite(printed.data(), 1, printed.size(), stdout);
        }
        // Checked after the real output is back, so that a failure message appears there. These
        // two searches are what turn a validation report into a failed test.
        EXPECT_EQ(std::string::npos, printed.find("Validation")) << printed;
        EXPECT_EQ(std::string::npos, printed.find("Vulkan error")) << printed;
        UnloadVulkanLibrary();
        unsetenv("VK_ICD_FILENAMES");
        unsetenv("VK_INSTANCE_LAYERS");
    }
    // The object owns a file and a saved descriptor and closes both in its destructor; a copy
    // would close them a second time.
    VulkanOnLavapipe(const VulkanOnLavapipe&) = delete;
    VulkanOnLavapipe& operator=(const VulkanOnLavapipe&) = delete;

private:
    static constexpr const char* kDriverFile = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    std::FILE* m_Output = nullptr;
    int m_SavedOutput = -1;
};

// The device's fence value at each Vulkan submission the runtime saw.
std::vector<uint64_t> s_FenceAtSubmit;
// Called by the fake from within a Vulkan submission, which may be on the worker thread. The test
// reads the list only after FinishRendering.
void NoteFenceAtSubmit(int32_t, const OpenVRVulkanTexture&)
{
    s_FenceAtSubmit.push_back(GetGfxDeviceVK()->GetFenceValue());
}
} // namespace

TEST_F(OpenVRTest, UnderVulkanTheEyeImagesGoToTheCompositorDescribedAndInTheTransferLayout)
{
    // On lavapipe with the validation layer, on the device itself and behind the
    // client's worker thread (where the render event runs): the eye textures' images
    // are described with the device's objects, moved to the transfer source layout
    // before each submission (the work so far submitted first) and back afterwards, so
    // that the frame after draws into them without a layout the driver would refuse. An
    // image already in the transfer source layout is submitted as it is.
    struct Case
    {
        GfxThreadingMode mode;
        bool leftEyeReadyForTransfer;
    };
    for (const Case& c : {Case{kGfxThreadingDirect, false}, Case{kGfxThreadingThreaded, false}, Case{kGfxThreadingDirect, true}})
    {
        const GfxThreadingMode mode = c.mode;
        SCOPED_TRACE(testing::Message() << "threading mode " << mode << (c.leftEyeReadyForTransfer ? ", left eye ready" : ""));
        // Held by pointer so that the scope can be ended by hand at the bottom of the loop, once
        // the devices are gone.
        std::unique_ptr<VulkanOnLavapipe> lavapipe = std::make_unique<VulkanOnLavapipe>();
        SetGfxThreadingMode(mode);
        GfxDevice* vulkan = CreateClientGfxDevice(kGfxRendererVulkan, 0);
        ASSERT_NE(nullptr, vulkan);
        SetGfxDevice(vulkan);
        SetOpenVRRendererOverride(21);
        // This size comes back as the width and height in the submitted description, which ties
        // the eye images to the runtime's recommendation.
        Runtime().recommendedWidth = 64;
        Runtime().recommendedHeight = 32;
        Runtime().onVulkanSubmit = NoteFenceAtSubmit;
        // The fake's block lasts through the three runs of this loop, so submissions from the run
        // before have to be dropped.
        Runtime().vulkanSubmits.clear();
        s_FenceAtSubmit.clear();
        // Installed before the device makes its eye textures, since surfaces are handed to the
        // handlers when they are created.
        InstallXREyeSurfaceHandlers(true);
        VRDevice* device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(device);
        ASSERT_TRUE(device->Initialize(true));
        PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
        RenderTexture* eyes[2] = {device->GetEyeTexture(0), device->GetEyeTexture(1)};
        ASSERT_NE(nullptr, eyes[0]);
        ASSERT_NE(nullptr, eyes[1]);
        ASSERT_NE(eyes[0], eyes[1]);

        // The left eye put into the transfer source layout by the device (and back for the
        // next frame, whose transitions are the device's own business).
        VKImage* leftImage = nullptr;
        auto moveLeftEye = [&](VkImageLayout layout) {
            GfxDeviceVK& real = *GetGfxDeviceVK();
            // A general layout change may not be recorded inside a render pass, so an open one is
            // ended first.
            real.EnsureOutsideRenderPass();
            VKCommandBuffer* commands = real.GetCurrentCommandBuffer();
            ASSERT_NE(nullptr, commands);
            // Begins the command buffer only if none is being recorded; beginning one twice is an
            // error in Vulkan.
            if (commands->GetCurrent() == VK_NULL_HANDLE)
                commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
            TransitionImage(*commands, *leftImage, layout, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
        };
        VkImageLayout leftLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (c.leftEyeReadyForTransfer)
        {
            TextureVK* texture = GetVKTextureIdTable().Find(eyes[0]->GetTextureID());
            ASSERT_NE(nullptr, texture);
            leftImage = texture->GetImage();
            // Remembered so that the image can be returned to the layout the device left it in.
            leftLayout = leftImage->GetLayout();
            moveLeftEye(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        }
        vulkan->FinishRendering();
        // Read after the earlier work has finished, so that a higher value at a submission is owed
        // to the submit event alone.
        const uint64_t fenceBefore = GetGfxDeviceVK()->GetFenceValue();
        vulkan->IssueVRRenderEvent(kVRRenderEventSubmit, 0);
        // In threaded mode the event runs on the worker. Without this wait the submissions could
        // be read before they were made.
        vulkan->FinishRendering();
        const VKContext& context = GetVKContext();
        ASSERT_EQ(2u, Runtime().vulkanSubmits.size());
        for (int eye = 0; eye < 2; ++eye)
        {
            SCOPED_TRACE(eye);
            const OpenVRVulkanTexture& described = Runtime().vulkanSubmits[size_t(eye)];
            EXPECT_EQ(uint64_t(vulkan->GetNativeTexturePointer(eyes[eye]->GetTextureID())), described.image);
            EXPECT_NE(0u, described.image);
            EXPECT_EQ(static_cast<void*>(context.device), described.device);
            EXPECT_EQ(static_cast<void*>(context.physicalDevice), described.physicalDevice);
            EXPECT_EQ(static_cast<void*>(context.instance), described.instance);
            EXPECT_EQ(static_cast<void*>(context.queue), described.queue);
            EXPECT_EQ(context.queueFamilyIndex, described.queueFamilyIndex);
            EXPECT_EQ(64u, described.width);
            EXPECT_EQ(32u, described.height);
            // In Vulkan's numbering 43 is the sRGB form of 8-bit RGBA and 37 the plain one, so the
            // format must follow what the render texture really uses.
            EXPECT_EQ(eyes[eye]->IsSRGBEffective() ? 43u : 37u, described.format);
            EXPECT_EQ(1u, described.sampleCount);
        }
        // Each image's move was submitted before the runtime read it; an image that needs
        // none submits nothing.
        ASSERT_EQ(2u, s_FenceAtSubmit.size());
        // Fence value for the left eye: unchanged when its image was ready, higher when a layout
        // change had to be submitted first. The right eye needs its change in all three runs,
        // hence the strict increase after this.
        if (c.leftEyeReadyForTransfer)
            EXPECT_EQ(fenceBefore, s_FenceAtSubmit[0]);
        else
            EXPECT_LT(fenceBefore, s_FenceAtSubmit[0]);
        EXPECT_LT(s_FenceAtSubmit[0], s_FenceAtSubmit[1]);
        if (c.leftEyeReadyForTransfer)
        {
            // An image that arrived in the transfer source layout is also left in it. The test
            // then moves it back itself, or the clear below would begin from the wrong layout.
            EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, leftImage->GetLayout());
            moveLeftEye(leftLayout);
        }

        // The next frame clears the eyes from the layout the device knows them in.
        for (RenderTexture* eye : eyes)
        {
            // A wrong layout here does not fail at once: the validation layer reports it, and the
            // end of the lavapipe scope finds the report.
            RenderTexture::SetActive(eye, 0, -1, 0, 0);
            vulkan->Clear(7, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        }
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        vulkan->FinishRendering();

        // Goes down in reverse order: the XR device while its handlers and the graphics device
        // still exist, then the handlers, then the graphics device, and the capture last so that
        // it covers all of this.
        device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete device;
        InstallXREyeSurfaceHandlers(false);
        vulkan->FinishRendering();
        DestroyGfxDevice();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        SetGfxThreadingMode(kGfxThreadingDirect);
        lavapipe.reset();
    }
}

namespace
{
// What the eye-surface handlers were handed: the surface, and whether the Vulkan
// surface behind it had its texture's image by then.
struct HandedSurface
{
    RenderSurfaceBase* surface;
    bool imageReady;
    // Lets googletest compare whole vectors of these records, pointer and flag together.
    bool operator==(const HandedSurface& other) const { return surface == other.surface && imageReady == other.imageReady; }
};
std::vector<HandedSurface> s_HandedSurfaces;
std::vector<RenderSurfaceBase*> s_ReleasedSurfaces;

uint32_t NoteHandedSurface(uint32_t, RenderSurfaceBase* surface, bool*, void* native)
{
    const RenderSurfaceVK* vulkan = static_cast<const RenderSurfaceVK*>(native);
    // Follows the chain from surface to texture to image and tests each link, so a surface handed
    // over too early is recorded as not ready instead of crashing the test.
    s_HandedSurfaces.push_back({surface, vulkan != nullptr && vulkan->texture != nullptr && vulkan->texture->GetImage() != nullptr});
    return 0;
}

bool NoteReleasedSurface(RenderSurfaceBase* surface)
{
    s_ReleasedSurfaces.push_back(surface);
    return true;
}
} // namespace

// Makes one surface marked for the XR device and one ordinary surface, then destroys both, and
// expects the handlers to have seen the marked one alone, once at each end.
TEST(XRVulkanEyeSurfaceTest, SurfacesMadeForTheXRDeviceReachItsHandlersInEveryThreadingMode)
{
    // Directly, through the client alone and through the worker thread: the surface the
    // engine holds is handed over once its Vulkan image exists, and again when it goes;
    // other surfaces are not.
    for (const GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(testing::Message() << "threading mode " << mode);
        s_HandedSurfaces.clear();
        s_ReleasedSurfaces.clear();
        VulkanOnLavapipe lavapipe;
        SetGfxThreadingMode(mode);
        GfxDevice* device = CreateClientGfxDevice(kGfxRendererVulkan, 0);
        ASSERT_NE(nullptr, device);
        SetGfxDevice(device);
        // Makes sure the mode took effect: the direct device is not wrapped, while the other two
        // modes go through a client object.
        EXPECT_EQ(mode != kGfxThreadingDirect, dynamic_cast<GfxDeviceClient*>(device) != nullptr);
        VREyeSurfaceHandlers handlers;
        handlers.created = NoteHandedSurface;
        handlers.released = NoteReleasedSurface;
        SetVREyeSurfaceHandlers(handlers);

        RenderSurfaceBase* eye = device->CreateRenderColorSurface(device->CreateTextureID(), 32, 32, 1, 1, kTexDim2D, 0,
            kSurfaceCreateAllocatedByVRDevice | kSurfaceCreateVRUsage);
        RenderSurfaceBase* other = device->CreateRenderColorSurface(device->CreateTextureID(), 32, 32, 1, 1, kTexDim2D, 0, 0);
        // Checked before FinishRendering, so even with a worker thread the surface must have been
        // handed over by the time the creating calls return.
        EXPECT_EQ((std::vector<HandedSurface>{{eye, true}}), s_HandedSurfaces);
        device->FinishRendering();
        // Keeps the pointer's value for the comparison, since eye itself is passed to the call
        // that destroys the surface.
        RenderSurfaceBase* const made = eye;
        device->DestroyRenderSurface(other);
        device->DestroyRenderSurface(eye);
        EXPECT_EQ((std::vector<RenderSurfaceBase*>{made}), s_ReleasedSurfaces);

        // Puts empty handlers in place before the device goes, so later surfaces no longer reach
        // this test's lists.
        SetVREyeSurfaceHandlers(VREyeSurfaceHandlers());
        device->FinishRendering();
        DestroyGfxDevice();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        SetGfxThreadingMode(kGfxThreadingDirect);
    }
}
