// Tracked nodes: the events scripts hear as nodes come, go and gain or lose tracking,
// held back until scenes have woken; the node states in type order; the reset.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One node as the back end will report it at the next update. The type is the number that the
// events carry and that the node states are sorted by.
struct Node
{
    uint64_t id;
    int32_t type;
    bool tracked;
};

// What FillNodes reports at the next update. It is global because the back-end entry is a plain
// function pointer with no room for a context.
std::vector<Node> s_Frame;
std::vector<std::string> s_Events;

// Serves as the back end's getTrackedNodes entry. It writes one record for each node of s_Frame,
// at most capacity, and leaves the slots after them as it found them. The caller therefore has to
// empty its slots beforehand, or a node that went would still be seen.
void FillNodes(VRNodeRecord* nodes, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && size_t(i) < s_Frame.size(); ++i)
    {
        std::memset(&nodes[i], 0, sizeof(nodes[i]));
        nodes[i].uniqueId = s_Frame[size_t(i)].id;
        nodes[i].nodeType = s_Frame[size_t(i)].type;
        nodes[i].tracked = s_Frame[size_t(i)].tracked;
        // The record was just zeroed, and an all-zero quaternion is no rotation. Setting w, the
        // last of the four, makes it the identity.
        nodes[i].rotation[3] = 1.0f;
    }
}

// Turns an event into text that rows can be compared with: kind 0, type 3, id 1 and tracked give
// "0 3/1 on". As the frames below show, 0 is a node added, 1 removed, 2 tracking gained and 3
// tracking lost.
void RecordEvent(int32_t kind, int32_t nodeType, uint64_t id, bool tracked)
{
    s_Events.push_back(std::to_string(kind) + " " + std::to_string(nodeType) + "/" + std::to_string(id) + (tracked ? " on" : " off"));
}

class TrackingStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Entries a test does not set stay null, so each test names just the back-end calls it
        // wants.
        std::memset(&m_Record, 0, sizeof(m_Record));
        m_Record.getTrackedNodes = FillNodes;
        SetXRTrackingEventSink(RecordEvent);
        // The sink and this flag are global and outlast a test. Starting with events held back
        // lets a test choose when they begin.
        SetXRTrackingEventsEnabled(false);
        s_Frame.clear();
        s_Events.clear();
    }
    void TearDown() override
    {
        SetXRTrackingEventSink(nullptr);
        SetXRTrackingEventsEnabled(false);
    }

    VRDeviceBackendRecord m_Record;
};

TEST_F(TrackingStateTest, NodesComeGoAndChangeTrackingInEventsAfterScenesWoke)
{
    struct Frame
    {
        const char* what;
        bool eventsEnabled;
        std::vector<Node> nodes;
        std::vector<std::string> events;
    };
    // The rows run in order on one tracking state, so each is judged against the nodes of the row
    // before. Moving a row or taking one out changes what the next must send.
    const Frame frames[] = {
        {"held back before the scene woke", false, {{1, 3, true}}, {}},
        {"then every node is new", true, {{1, 3, true}}, {"0 3/1 on", "2 3/1 on"}},
        {"nothing changed", true, {{1, 3, true}}, {}},
        {"tracking lost", true, {{1, 3, false}}, {"3 3/1 off"}},
        {"a node replaced by another: the addition first", true, {{2, 4, true}}, {"0 4/2 on", "2 4/2 on", "1 3/1 off"}},
        {"a tracked node goes: lost, then removed", true, {}, {"3 4/2 on", "1 4/2 on"}},
        {"an untracked node comes", true, {{5, 8, false}}, {"0 8/5 off"}},
    };
    VRTrackingState tracking(m_Record);
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(frame.what);
        // The second row reports the same node as the first, yet expects it as new. An update made
        // while events are held back must not count the node as already told.
        SetXRTrackingEventsEnabled(frame.eventsEnabled);
        s_Frame = frame.nodes;
        // Cleared just before the update, so a row sees its own events and not those of earlier
        // rows.
        s_Events.clear();
        tracking.UpdateNodes();
        EXPECT_EQ(frame.events, s_Events);
    }
}

TEST_F(TrackingStateTest, NodeStatesComeInTypeOrderAndTheResetEmptiesThem)
{
    // The types are out of order on purpose, and type 3 is untracked, to show that sorting happens
    // and that tracking is not needed to be listed.
    s_Frame = {{10, 5, true}, {11, 0, true}, {12, 3, false}, {13, 1, true}};
    VRTrackingState tracking(m_Record);
    dynamic_array<VRNodeRecord> states;
    // The frame is already filled here, but the tracking state asks the back end only in
    // UpdateNodes, so there is nothing to list yet.
    tracking.GetNodeStates(states);
    EXPECT_TRUE(states.empty());
    tracking.UpdateNodes();
    tracking.GetNodeStates(states);
    std::vector<int32_t> types;
    for (const VRNodeRecord& node : states)
        types.push_back(node.nodeType);
    // The types 5, 0, 3, 1 of the frame come back as 0, 1, 3, 5.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 5}), types);
    // Slots past the back end's nodes stay empty, with an identity rotation.
    EXPECT_EQ(kVRNodeEmpty, tracking.GetNodeSlots()[4].nodeType);
    // Slot 4 is the first one past the four reported nodes, so FillNodes never set its w. The 1
    // must come from the tracking state's own emptying.
    EXPECT_EQ(1.0f, tracking.GetNodeSlots()[4].rotation[3]);
    tracking.ResetCameraTracking();
    // The states array still holds four nodes from the last call, so this also shows that
    // GetNodeStates replaces the contents and does not append.
    tracking.GetNodeStates(states);
    EXPECT_TRUE(states.empty());
}

// The reset makes the 20 slots anew, as dynamic-array memory, and nothing else.
TEST_F(TrackingStateTest, TheResetsNodeSlotsAreDynamicArrayMemory)
{
    s_Frame = {{10, 3, true}};
    VRTrackingState tracking(m_Record);
    // Fills a slot before the counting starts, so the reset has something to empty and the
    // update's own allocations are not counted.
    tracking.UpdateNodes();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counts this thread alone, since an allocation made meanwhile by another thread would upset
    // the exact numbers below.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    tracking.ResetCameraTracking();
    memory.SetLabelCounting(false);
    // One block holds all the slots. A second allocation, or one under another of the labels
    // checked here, means the reset does more than renew them.
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemVR));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    for (int32_t slot = 0; slot < VRTrackingState::kNodeSlots; ++slot)
        EXPECT_EQ(kVRNodeEmpty, tracking.GetNodeSlots()[slot].nodeType) << slot;
}

TEST_F(TrackingStateTest, TheDeviceUpdatesItsNodesInItsFrameStages)
{
    RecordingGfxDevice gfx;
    SetGfxDevice(&gfx);
    GetRecordingBackendConfig() = RecordingBackendConfig();
    VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
    // The device fills its own record, so the fixture's m_Record plays no part here. The entry for
    // the nodes has to be put in while the back end initialises.
    descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->getTrackedNodes = FillNodes;
        return true;
    };
    VRDevice* device = new VRDevice(descriptor);
    SetVRDeviceModule(device);
    ASSERT_TRUE(device->Initialize(true));
    ASSERT_NE(nullptr, device->GetTrackingState());
    // Switched on only after initialisation, so the events below can be put down to the two frame
    // stages.
    SetXRTrackingEventsEnabled(true);
    s_Frame = {{7, 2, true}};
    // The first of the two stages that read the nodes: node 7 is new and tracked, which gives an
    // addition and a gain.
    device->OnBeforeUpdate();
    EXPECT_EQ((std::vector<std::string>{"0 2/7 on", "2 2/7 on"}), s_Events);
    s_Frame.clear();
    s_Events.clear();
    // The node vanished between the stages, so the late stage must ask the back end again to
    // notice the loss and the removal.
    device->OnAfterLateUpdate();
    EXPECT_EQ((std::vector<std::string>{"3 2/7 on", "1 2/7 on"}), s_Events);
    device->Shutdown();
    EXPECT_EQ(nullptr, device->GetTrackingState());
    // The module pointer is cleared before the device is deleted, so nothing can reach the device
    // through it afterwards.
    SetVRDeviceModule(nullptr);
    delete device;
    SetGfxDevice(nullptr);
    TakeXRJournal();
}
} // namespace

namespace
{
// Posed nodes: the eyes 0.064 apart about a centre eye at head height, the head turned
// a quarter about y.
struct PosedNode
{
    int32_t type;
    Vector3f position;
    Quaternionf rotation;
};
std::vector<PosedNode> s_Posed;
// Like FillNodes, but with poses. Ids are the index plus one, so they differ within a frame and
// none is 0.
void FillPosedNodes(VRNodeRecord* nodes, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && size_t(i) < s_Posed.size(); ++i)
    {
        const PosedNode& posed = s_Posed[size_t(i)];
        std::memset(&nodes[i], 0, sizeof(nodes[i]));
        nodes[i].uniqueId = uint64_t(i + 1);
        nodes[i].nodeType = posed.type;
        nodes[i].tracked = 1;
        // The record keeps plain floats, so the parts are laid out by hand, with w last in the
        // rotation.
        const float position[3] = {posed.position.x, posed.position.y, posed.position.z};
        const float rotation[4] = {posed.rotation.x, posed.rotation.y, posed.rotation.z, posed.rotation.w};
        std::memcpy(nodes[i].position, position, sizeof(position));
        std::memcpy(nodes[i].rotation, rotation, sizeof(rotation));
    }
}

std::vector<std::string> s_CameraCalls;
// Keeps only the x of the position. std::to_string writes six decimals, hence "tracked 1.000000"
// for a camera at x = 1.
void RecordCameraTracked(int32_t, const float* position, const float*)
{
    s_CameraCalls.push_back("tracked " + std::to_string(position[0]));
}
void RecordTrackingReset()
{
    s_CameraCalls.push_back("reset");
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}
} // namespace

TEST_F(TrackingStateTest, NodePosesComeRelativeToTheOwnPoseOfATrackedCamera)
{
    const Quaternionf quarter = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f);
    const Vector3f centre(0.0f, 1.75f, 0.0f);
    // Half the eye distance, turned with the head. Turning keeps its length, so the eyes are 2 *
    // 0.032 = 0.064 apart.
    const Vector3f side = RotateVectorByQuat(quarter, Vector3f(0.032f, 0.0f, 0.0f));
    // The node of type 7 sits away from the origin, so a zero answer for it can only come from the
    // limit on types and not from its data.
    s_Posed = {{0, centre - side, quarter}, {1, centre + side, quarter}, {2, centre, quarter}, {7, Vector3f(3.0f, 0.0f, 0.0f), quarter}};
    m_Record.getTrackedNodes = FillPosedNodes;
    VRTrackingState tracking(m_Record);
    tracking.UpdateNodes();

    ExpectNear(centre, tracking.GetNodeLocalPosition(2, 0), "the centre eye");
    // Types past 5, and types without a node, are at the origin.
    ExpectNear(Vector3f::zero, tracking.GetNodeLocalPosition(7, 0), "a tracking reference");
    ExpectNear(Vector3f::zero, tracking.GetNodeLocalPosition(4, 0), "no left hand");
    EXPECT_NEAR(0.064f, tracking.GetEyeSeparation(), 1e-5f);

    // A camera whose own pose is one to the right, turned a quarter.
    Transform* camera = NewTransform(Vector3f(1.0f, 0.0f, 0.0f), quarter);
    const int32_t id = camera->GetInstanceID();
    // The camera exists but was not added, so its own pose has no effect and the answer is the
    // same as for id 0.
    ExpectNear(centre, tracking.GetNodeLocalPosition(2, id), "an untracked camera: the neutral pose");
    tracking.AddCamera(id);
    // The centre eye lies on the y axis, which a turn about y leaves alone, so the sum is (0,
    // 1.75, 0) + (1, 0, 0) = (1, 1.75, 0).
    ExpectNear(RotateVectorByQuat(quarter, centre) + Vector3f(1.0f, 0.0f, 0.0f), tracking.GetNodeLocalPosition(2, id), "tracked");
    const Quaternionf rotation = tracking.GetNodeLocalRotation(2, id);
    const Quaternionf expected = quarter * quarter;
    // Two quarter turns make a half turn, with y at 1 and w at 0. A quaternion and its negative
    // are the same rotation, so signs are left out of the comparison.
    EXPECT_NEAR(std::fabs(expected.y), std::fabs(rotation.y), 1e-5f);
    EXPECT_NEAR(std::fabs(expected.w), std::fabs(rotation.w), 1e-5f);

    // The right eye's view: at its own position under the camera, looking along -z.
    camera->SetLocalPosition(Vector3f::zero);
    camera->SetLocalRotation(Quaternionf::identity);
    const Matrix4x4f view = tracking.GetEyeViewMatrix(1, id);
    // With the camera at the origin and unturned, the eye is at its offset from the centre eye,
    // 0.064 / 2 along x. Neither the head's height nor its turn may show up here.
    const Vector3f eyeInWorld(0.032f, 0.0f, 0.0f);
    ExpectNear(Vector3f::zero, view.MultiplyPoint3(eyeInWorld), "the eye itself");
    ExpectNear(Vector3f(0.0f, 0.0f, -1.0f), view.MultiplyPoint3(eyeInWorld + Vector3f(0.0f, 0.0f, 1.0f)), "one ahead");
    // The camera is taken off the list while its transform still exists, since removal writes the
    // saved pose back to it.
    tracking.RemoveCamera(id);
    DestroyObjectImmediate(camera);
}

TEST_F(TrackingStateTest, TrackedCamerasGetTheirOwnPoseBackWhenRemovedOrReset)
{
    // Both entries are set before the tracking state is made, because its construction already
    // calls the reset entry.
    m_Record.onCameraTracked = RecordCameraTracked;
    m_Record.onTrackingReset = RecordTrackingReset;
    s_CameraCalls.clear();
    VRTrackingState tracking(m_Record);
    EXPECT_EQ(std::vector<std::string>{"reset"}, s_CameraCalls) << "a new tracking state starts from a reset";
    s_CameraCalls.clear();
    Transform* first = NewTransform(Vector3f(1.0f, 0.0f, 0.0f));
    Transform* second = NewTransform(Vector3f(2.0f, 0.0f, 0.0f));
    tracking.AddCamera(first->GetInstanceID());
    // Moves the camera away from its saved x of 1, so a later restore can be told from a pose that
    // was never touched.
    first->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    // A second add keeps the first saved pose; an id of no object is ignored.
    tracking.AddCamera(first->GetInstanceID());
    tracking.AddCamera(0);
    tracking.AddCamera(second->GetInstanceID());
    second->SetLocalPosition(Vector3f(6.0f, 0.0f, 0.0f));
    // Two adds of the first camera give one call, and id 0 gives none.
    EXPECT_EQ((std::vector<std::string>{"tracked 1.000000", "tracked 2.000000"}), s_CameraCalls);

    tracking.RemoveCamera(first->GetInstanceID());
    // Back to 1, the pose at the first add, and not 5, which the second add would have saved.
    EXPECT_FLOAT_EQ(1.0f, first->GetLocalPosition().x);
    EXPECT_FALSE(tracking.IsCameraTracked(first->GetInstanceID()));
    first->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
    tracking.RemoveCamera(first->GetInstanceID());
    EXPECT_FLOAT_EQ(7.0f, first->GetLocalPosition().x) << "an untracked camera keeps its pose";

    tracking.ResetCameraTracking();
    // The reset restores the cameras still tracked: the second goes from 6 back to 2.
    EXPECT_FLOAT_EQ(2.0f, second->GetLocalPosition().x);
    EXPECT_FALSE(tracking.IsCameraTracked(second->GetInstanceID()));
    EXPECT_EQ("reset", s_CameraCalls.back());
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
}
