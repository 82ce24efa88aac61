// Tracked nodes: the events scripts hear as nodes come, go and gain or lose tracking,
// held back until scenes have woken; the node states in type order; the reset.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Node
{
    uint64_t id;
    int32_t type;
    bool tracked;
};

std::vector<Node> s_Frame;
std::vector<std::string> s_Events;

void FillNodes(VRNodeRecord* nodes, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && size_t(i) < s_Frame.size(); ++i)
    {
        std::memset(&nodes[i], 0, sizeof(nodes[i]));
        nodes[i].uniqueId = s_Frame[size_t(i)].id;
        nodes[i].nodeType = s_Frame[size_t(i)].type;
        nodes[i].tracked = s_Frame[size_t(i)].tracked;
        nodes[i].rotation[3] = 1.0f;
    }
}

void RecordEvent(int32_t kind, int32_t nodeType, uint64_t id, bool tracked)
{
    s_Events.push_back(std::to_string(kind) + " " + std::to_string(nodeType) + "/" + std::to_string(id) + (tracked ? " on" : " off"));
}

class TrackingStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&m_Record, 0, sizeof(m_Record));
        m_Record.getTrackedNodes = FillNodes;
        SetXRTrackingEventSink(RecordEvent);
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
        SetXRTrackingEventsEnabled(frame.eventsEnabled);
        s_Frame = frame.nodes;
        s_Events.clear();
        tracking.UpdateNodes();
        EXPECT_EQ(frame.events, s_Events);
    }
}

TEST_F(TrackingStateTest, NodeStatesComeInTypeOrderAndTheResetEmptiesThem)
{
    s_Frame = {{10, 5, true}, {11, 0, true}, {12, 3, false}, {13, 1, true}};
    VRTrackingState tracking(m_Record);
    dynamic_array<VRNodeRecord> states;
    tracking.GetNodeStates(states);
    EXPECT_TRUE(states.empty());
    tracking.UpdateNodes();
    tracking.GetNodeStates(states);
    std::vector<int32_t> types;
    for (const VRNodeRecord& node : states)
        types.push_back(node.nodeType);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 5}), types);
    // Slots past the back end's nodes stay empty, with an identity rotation.
    EXPECT_EQ(kVRNodeEmpty, tracking.GetNodeSlots()[4].nodeType);
    EXPECT_EQ(1.0f, tracking.GetNodeSlots()[4].rotation[3]);
    tracking.ResetCameraTracking();
    tracking.GetNodeStates(states);
    EXPECT_TRUE(states.empty());
}

TEST_F(TrackingStateTest, TheDeviceUpdatesItsNodesInItsFrameStages)
{
    RecordingGfxDevice gfx;
    SetGfxDevice(&gfx);
    GetRecordingBackendConfig() = RecordingBackendConfig();
    VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
    descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->getTrackedNodes = FillNodes;
        return true;
    };
    VRDevice* device = new VRDevice(descriptor);
    SetVRDeviceModule(device);
    ASSERT_TRUE(device->Initialize(true));
    ASSERT_NE(nullptr, device->GetTrackingState());
    SetXRTrackingEventsEnabled(true);
    s_Frame = {{7, 2, true}};
    device->OnBeforeUpdate();
    EXPECT_EQ((std::vector<std::string>{"0 2/7 on", "2 2/7 on"}), s_Events);
    s_Frame.clear();
    s_Events.clear();
    device->OnAfterLateUpdate();
    EXPECT_EQ((std::vector<std::string>{"3 2/7 on", "1 2/7 on"}), s_Events);
    device->Shutdown();
    EXPECT_EQ(nullptr, device->GetTrackingState());
    SetVRDeviceModule(nullptr);
    delete device;
    SetGfxDevice(nullptr);
    TakeXRJournal();
}
} // namespace
