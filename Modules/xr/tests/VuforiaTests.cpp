// The Vuforia back end on a stand-in wrapper library: the refusal without the wrapper,
// the record it fills, the fixed eye nodes, projections, the culling frustum, device info
// and the distortion meshes.
#include "Modules/xr/backends/Vuforia.h"

#include "Modules/xr/tests/fake/FakeVuforiaControl.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "platform/linux/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The control block lives inside the loaded library, so the returned reference lets a test change
// what the fake will answer. Load and lookup are repeated on each call and nothing is cached here.
FakeVuforiaControl& Wrapper()
{
    void* handle = LoadDynamicLibrary(EngineString(QUARN_FAKE_VUFORIA), false);
    auto control = reinterpret_cast<void* (*)()>(LookupSymbol(handle, EngineString("FakeVuforiaControl"), false));
    return *static_cast<FakeVuforiaControl*>(control());
}

class VuforiaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The block outlives a single test, so it goes back to its defaults first. Otherwise a
        // setting such as withCulling = false would carry over into the next test.
        Wrapper() = FakeVuforiaControl();
        SetVuforiaLibraryOverride(QUARN_FAKE_VUFORIA);
        std::memset(&m_Record, 0, sizeof(m_Record));
        m_Descriptor = MakeVuforiaDescriptor();
    }
    void TearDown() override
    {
        // Shutdown is sent only while the back end holds state. After a refused initialization the
        // zeroed record has no onEvent to call, and one test has already shut down by itself.
        if (HasVuforiaState())
            m_Record.onEvent(kVREventShutdown, 0);
        SetVuforiaLibraryOverride(nullptr);
    }

    VRDeviceBackendRecord m_Record;
    VRDeviceDescriptor m_Descriptor;
};
} // namespace

TEST_F(VuforiaTest, WithoutTheWrapperInitializationFailsWithBothErrorsInOrder)
{
    SetVuforiaLibraryOverride(QUARN_MISSING_VUFORIA);
    LogCapture log;
    EXPECT_FALSE(m_Descriptor.initialize(&m_Record));
    std::vector<std::string> errors;
    for (const std::string& message : log.Messages())
        if (message.find("VRVuforia:") != std::string::npos)
            errors.push_back(message);
    // Comparing whole vectors fixes the number of errors as well as their order. Messages without
    // the prefix were filtered out above, so other logging cannot disturb the result.
    EXPECT_EQ((std::vector<std::string>{"VRVuforia: Loading Vuforia Plugin failed.", "VRVuforia: Initialization failed, can't initialize VRVuforia."}),
        errors);
    EXPECT_FALSE(HasVuforiaState());
    EXPECT_FALSE(m_Descriptor.isPresent());
}

TEST_F(VuforiaTest, TheRecordAndTheEyeNodes)
{
    EXPECT_STREQ("Vuforia", m_Descriptor.deviceName);
    EXPECT_STREQ("", m_Descriptor.libraryName);
    ASSERT_TRUE(m_Descriptor.initialize(&m_Record));
    EXPECT_TRUE(m_Descriptor.isPresent());
    // These are the values straight after initialize. A later refreshDeviceInfo replaces them: the
    // width becomes 1200 and the mesh columns 2.
    EXPECT_EQ(1024u, m_Record.eyeTextureRequest.m_Width);
    EXPECT_EQ(1u, m_Record.eyeTextureRequest.m_SupportedLayouts);
    EXPECT_EQ(20u, m_Record.distortionMeshColumns);
    EXPECT_EQ(4, m_Record.mirrorMode);
    EXPECT_EQ(1, m_Record.skyboxAtFarPlane);
    VRNodeRecord nodes[20];
    m_Record.getTrackedNodes(nodes, 20);
    const char* names[3] = {"Left Eye", "Right Eye", "Center Eye"};
    const float x[3] = {-0.03f, 0.03f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(names[i], nodes[i].name);
        EXPECT_EQ(uint64_t(i), nodes[i].uniqueId);
        EXPECT_EQ(i, nodes[i].nodeType);
        EXPECT_EQ(3u, nodes[i].availableFields);
        EXPECT_TRUE(nodes[i].tracked);
        // The eyes lie 0.03 to either side of the centre node, which makes them 0.06 apart.
        EXPECT_FLOAT_EQ(x[i], nodes[i].position[0]);
        EXPECT_FLOAT_EQ(1.0f, nodes[i].rotation[3]);
    }
    Matrix4x4f projection;
    EXPECT_TRUE(m_Record.getEyeProjection(1, &projection, 0.1f, 100.0f));
    EXPECT_FLOAT_EQ(1.25f, projection.Get(0, 0));
    // Index 2 is refused here although the node list has a third entry, the centre eye.
    EXPECT_FALSE(m_Record.getEyeProjection(2, &projection, 0.1f, 100.0f));
    // The culling view gets the wrapper's offset on the left.
    Matrix4x4f view, culling;
    view.SetIdentity();
    // The view is both input and output. Starting from a translation of 2 in y shows that the
    // offset is combined with the incoming matrix: x becomes 0.5 while y keeps its 2.
    view.Get(1, 3) = 2.0f;
    ASSERT_TRUE(m_Record.getCullingMatrices(&view, &culling, 0.064f));
    EXPECT_FLOAT_EQ(0.5f, view.Get(0, 3));
    EXPECT_FLOAT_EQ(2.0f, view.Get(1, 3));
    EXPECT_FLOAT_EQ(2.0f, culling.Get(0, 0));
    Wrapper().withCulling = false;
    EXPECT_FALSE(m_Record.getCullingMatrices(&view, &culling, 0.064f));
}

TEST_F(VuforiaTest, DeviceInfoComesFromTheWrapper)
{
    ASSERT_TRUE(m_Descriptor.initialize(&m_Record));
    m_Record.refreshDeviceInfo(&m_Record);
    EXPECT_STREQ("Vuforia", m_Record.modelName);
    // A square texture: the field of view is a + b in degrees.
    EXPECT_FLOAT_EQ(1.0f, m_Record.aspect);
    // The expected angle is 0.75 radians, about 42.97 degrees.
    EXPECT_NEAR(0.75f * 180.0f / 3.14159265f, m_Record.fieldOfView, 1e-3f);
    EXPECT_EQ(1200u, m_Record.eyeTextureRequest.m_Width);
    EXPECT_EQ(2u, m_Record.distortionMeshColumns);
    EXPECT_TRUE(Wrapper().readySet);
    // Each prepare in the wrapper must be matched by a cleanup once the refresh returns.
    EXPECT_EQ(Wrapper().prepares, Wrapper().cleanups);
    Wrapper().width = 1600;
    Wrapper().height = 800;
    m_Record.refreshDeviceInfo(&m_Record);
    // 1600 / 800 gives 2, so a second refresh reads the size anew and does not keep the first
    // aspect.
    EXPECT_FLOAT_EQ(2.0f, m_Record.aspect);
}

TEST_F(VuforiaTest, DistortionMeshesAreMappedIntoTheUnitSquare)
{
    ASSERT_TRUE(m_Descriptor.initialize(&m_Record));
    struct Case
    {
        uint32_t indexCount;
        int32_t lastIndex;
    };
    // Fewer than six indices: the vertices but no index.
    const Case cases[] = {{6, 3}, {5, -7}};
    for (const Case& c : cases)
    {
        Wrapper().indexCount = c.indexCount;
        ASSERT_TRUE(m_Record.distortionMeshChanged());
        VRFloat2 positions[4] = {};
        VRFloat2 uvs[4] = {};
        // The value -7 marks entries that were not written. With six indices the last one becomes
        // 3; with five it must still be -7, while the vertex checks hold in both cases.
        int32_t indices[6] = {-7, -7, -7, -7, -7, -7};
        m_Record.getDistortionMesh(1, 2, 2, positions, uvs, indices);
        EXPECT_FLOAT_EQ(0.0f, positions[0].x);
        EXPECT_FLOAT_EQ(1.0f, positions[3].y);
        EXPECT_FLOAT_EQ(1.0f, uvs[1].x);
        EXPECT_EQ(c.lastIndex, indices[5]) << c.indexCount;
    }
    EXPECT_EQ(2, Wrapper().refreshed);
    Wrapper().meshNeedsRefresh = false;
    EXPECT_FALSE(m_Record.distortionMeshChanged());
}

TEST_F(VuforiaTest, AfterShutdownQueriesReportTheyCannotReachTheWrapper)
{
    ASSERT_TRUE(m_Descriptor.initialize(&m_Record));
    // The record keeps its function pointers after shutdown, so the calls below still enter the
    // back end and have to notice by themselves that the state is gone.
    m_Record.onEvent(kVREventShutdown, 0);
    EXPECT_FALSE(HasVuforiaState());
    EXPECT_FALSE(m_Descriptor.isPresent());
    LogCapture log;
    VRNodeRecord nodes[3];
    m_Record.getTrackedNodes(nodes, 3);
    m_Record.refreshDeviceInfo(&m_Record);
    // Each query logs its own error exactly once, and getEyeProjection answers false.
    EXPECT_EQ(1, log.Count("VRVuforia: Update tracking failed, can't update tracking from VRVuforia."));
    EXPECT_EQ(1, log.Count("VRVuforia: Update device info failed, can't update device info from VRVuforia."));
    Matrix4x4f projection;
    EXPECT_FALSE(m_Record.getEyeProjection(0, &projection, 0.1f, 100.0f));
}
