// What the XR device answers stereo cameras without back-end optics: eye projections
// shifted by the convergence, the zoom of the field of view, the culling frustum that
// holds both eyes, and the eye passes' viewports and events.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRModule.h"
#include "Runtime/textures/RenderTexture.h"
#include "Modules/xr/VREyeBlit.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One string for each thing the recording back end was told, in the order it heard them. Entries
// read "E7:1" or "R1:0", so the tests compare whole lists or pick entries out by their prefix.
typedef std::vector<std::string> Journal;

// Gives a test one camera on a recording graphics device and, when asked, an XR device over the
// recording back end. m_Device stays null until a test makes one, and TearDown shuts down and
// deletes whatever it still points to, so a test that deletes the device itself has to null or
// replace the pointer.
class StereoCameraTest : public ::testing::Test
{
protected:
    // The graphics device is installed before the camera object is made, and TearDown takes it
    // away after that object is gone, so the camera lives wholly within its lifetime.
    void SetUp() override
    {
        // The configuration outlives a test, and some tests write an aspect or a pause request
        // into it. Assigning a default-built one keeps those from leaking into the next test.
        GetRecordingBackendConfig() = RecordingBackendConfig();
        SetGfxDevice(&m_Gfx);
        m_GameObject = CreateGameObjectWithComponents("eyes", "Transform", "Camera", nullptr);
        ASSERT_NE(nullptr, m_GameObject);
        m_Camera = m_GameObject->QueryComponent<Camera>();
        ASSERT_NE(nullptr, m_Camera);
        // Near plane 0.3, separation 0.064 and convergence 10 are the factors of the 0.00096 eye
        // shift that the first test expects, so changing one of them here changes that number.
        m_Camera->SetNear(0.3f);
        m_Camera->SetFieldOfView(60.0f);
        m_Camera->SetStereoSeparation(0.064f);
        m_Camera->SetStereoConvergence(10.0f);
    }

    // The device is shut down while the camera and the graphics device still exist. The journal is
    // emptied last, so that entries recorded during shut-down are not read by the next test.
    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            m_Device->Shutdown();
            SetVRDeviceModule(nullptr);
            delete m_Device;
        }
        DestroyObjectImmediate(m_GameObject);
        SetGfxDevice(nullptr);
        TakeXRJournal();
    }

    // Starts a device over the plain recording back end. Tests that need callbacks of their own
    // fill m_Descriptor themselves instead of calling this.
    VRDevice& StartDevice()
    {
        m_Descriptor = MakeRecordingDescriptor("recorder");
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a reference.
        EXPECT_TRUE(m_Device->Initialize(true));
        // Drops what start-up recorded, so that the journal a test reads starts with the test's
        // own calls.
        TakeXRJournal();
        return *m_Device;
    }

    // Registered by address in SetUp, so it has to stay alive until TearDown has set the graphics
    // device back to null.
    RecordingGfxDevice m_Gfx;
    VRDeviceDescriptor m_Descriptor;
    VRDevice* m_Device = nullptr;
    GameObject* m_GameObject = nullptr;
    Camera* m_Camera = nullptr;
};

// The edges come back as distances on the near plane. That is why the tests can add a shift to
// them directly, and get an edge's angle as atan2 of the edge over zNear.
FrustumPlanes Planes(const Matrix4x4f& projection)
{
    return DecomposeProjectionMatrix(projection);
}

// Takes the centre projection as the reference and measures the two eyes and the zoomed
// projections against it.
TEST_F(StereoCameraTest, EyeFrustumsShiftByTheConvergenceAndZoomOnlyNarrows)
{
    VRDevice& device = StartDevice();
    Matrix4x4f centre;
    Matrix4x4f left;
    Matrix4x4f right;
    // Eye index 2 asks for the centre eye; 0 is the left eye and 1 the right.
    device.GetEyeProjectionMatrix(*m_Camera, 2, centre);
    device.GetEyeProjectionMatrix(*m_Camera, 0, left);
    device.GetEyeProjectionMatrix(*m_Camera, 1, right);
    // 0.5 x 0.064 x 0.3 / 10 at the near plane, to the left for the right eye.
    EXPECT_NEAR(Planes(centre).left - 0.00096f, Planes(right).left, 1e-6f);
    // The left and right edges move by the same amount, so the frustum is skewed sideways and
    // keeps its width. The top edge checked further down does not move at all.
    EXPECT_NEAR(Planes(centre).right - 0.00096f, Planes(right).right, 1e-6f);
    EXPECT_NEAR(Planes(centre).left + 0.00096f, Planes(left).left, 1e-6f);
    EXPECT_NEAR(Planes(centre).top, Planes(right).top, 1e-6f);

    // A zoom below 1 is stored as 1 and leaves the projection as it was.
    device.SetFovZoomFactor(0.5f);
    // Compared exactly: the stored factor is 1 itself and not something close to it, and the
    // sixteen matrix elements below have to match bit for bit in value too.
    EXPECT_EQ(1.0f, device.GetFovZoomFactor());
    Matrix4x4f unzoomed;
    device.GetEyeProjectionMatrix(*m_Camera, 2, unzoomed);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(centre.GetPtr()[i], unzoomed.GetPtr()[i]) << i;
    // A zoom of 2 halves the angle of every edge.
    device.SetFovZoomFactor(2.0f);
    Matrix4x4f zoomed;
    device.GetEyeProjectionMatrix(*m_Camera, 2, zoomed);
    const float nearPlane = Planes(centre).zNear;
    // Angles are compared because edges do not halve with them. For a half angle of 30 degrees at
    // a near plane of 0.3 the top edge is about 0.173, and at 15 degrees about 0.080, which is
    // less than half.
    EXPECT_NEAR(std::atan2(Planes(centre).top, nearPlane) / 2.0f, std::atan2(Planes(zoomed).top, nearPlane), 1e-5f);
    EXPECT_NEAR(std::atan2(Planes(centre).left, nearPlane) / 2.0f, std::atan2(Planes(zoomed).left, nearPlane), 1e-5f);
}

// Corners of an eye's frustum in world space, through the inverse of its clip transform.
std::vector<Vector3f> FrustumCorners(const Matrix4x4f& view, const Matrix4x4f& projection)
{
    // Projection times view takes world space to clip space, so the inverse takes the corners of
    // the clip cube back to the world.
    Matrix4x4f clip;
    MultiplyMatrices4x4(projection, view, clip);
    Matrix4x4f inverse;
    EXPECT_TRUE(InvertMatrix4x4Full(clip.GetPtr(), inverse.GetPtr()));
    std::vector<Vector3f> corners;
    // Walks the eight corners of the clip cube, with x, y and z each at -1 and 1. The four corners
    // of one depth end come out before the four of the other.
    for (float z : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f})
            {
                // The matrix is stored column by column, so elements 0, 4, 8 and 12 form the first
                // row, the one that yields x.
                const float* m = inverse.GetPtr();
                const float p[4] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                    m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
                // The inverse of a perspective transform gives homogeneous points, so x, y and z
                // mean a place in the world only after the division by the fourth component.
                corners.push_back(Vector3f(p[0] / p[3], p[1] / p[3], p[2] / p[3]));
            }
    return corners;
}

// Takes the world-space corners of both eyes' frustums and requires them to lie between the side
// planes of the one culling frustum. A corner outside it would mean that something an eye can see
// gets culled.
TEST_F(StereoCameraTest, TheCullingFrustumHoldsBothEyesFrustums)
{
    // A wide eye makes the half horizontal angle far from the vertical one times the aspect.
    const float aspects[] = {16.0f / 9.0f, 1.0f, 0.6f};
    // With a vertical half angle of 30 degrees and an aspect of 16/9, the horizontal half angle is
    // atan(0.577 x 1.778), about 45.7 degrees, while the angle times the aspect would be 53.3. At
    // an aspect of 1 the two agree, and at 0.6 the eye is taller than wide.
    for (float aspect : aspects)
    {
        SCOPED_TRACE(aspect);
        // Written before the device is started, so that the back end has the aspect of this round
        // from the beginning. The camera is given the same value.
        GetRecordingBackendConfig().providesAspect = true;
        GetRecordingBackendConfig().aspect = aspect;
        m_Camera->SetAspect(aspect);
        // With the near plane at 0.3 and the convergence at 10, a far plane at 20 puts corners on
        // both sides of the distance where the eyes' frustums cross.
        m_Camera->SetFar(20.0f);
        VRDevice& device = StartDevice();
        Matrix4x4f cullView;
        Matrix4x4f cullProjection;
        device.GetCullingViewAndProjection(*m_Camera, cullView, cullProjection);
        Matrix4x4f cullClip;
        MultiplyMatrices4x4(cullProjection, cullView, cullClip);
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            Matrix4x4f view;
            Matrix4x4f projection;
            device.GetEyeViewMatrix(*m_Camera, eye, view);
            device.GetEyeProjectionMatrix(*m_Camera, eye, projection);
            for (const Vector3f& corner : FrustumCorners(view, projection))
            {
                // Only x, y and w are worked out, as the test is about the four side planes and
                // leaves the near and far ones aside.
                const float* m = cullClip.GetPtr();
                const float x = m[0] * corner.x + m[4] * corner.y + m[8] * corner.z + m[12];
                const float y = m[1] * corner.x + m[5] * corner.y + m[9] * corner.z + m[13];
                const float w = m[3] * corner.x + m[7] * corner.y + m[11] * corner.z + m[15];
                // In clip space a point lies between the left and right planes when |x| is at most
                // w, which also rules out points behind the viewer, where w is negative. The
                // factor leaves room for rounding: 0.002 at a w of 20.
                EXPECT_LE(std::fabs(x), w * 1.0001f) << "eye " << eye << " corner " << corner.x << ", " << corner.z;
                EXPECT_LE(std::fabs(y), w * 1.0001f) << "eye " << eye;
            }
        }
        // The next aspect starts a device of its own, so this one is taken down inside the loop.
        // The pointer is nulled so that TearDown does not delete it a second time after the last
        // round.
        device.Shutdown();
        SetVRDeviceModule(nullptr);
        delete m_Device;
        m_Device = nullptr;
    }
}

// Runs a left and a right eye pass in one frame and reads the result in three places: the camera's
// rect, the graphics device's active eye and the back end's journal.
TEST_F(StereoCameraTest, EyePassesTakeHalfTheTextureAndTellTheBackEndOncePerFrame)
{
    VRDevice& device = StartDevice();
    // A back end that does not drive the camera pose tracks no camera.
    device.AddCamera(*m_Camera);
    EXPECT_FALSE(device.GetTrackingState()->IsCameraTracked(m_GameObject->GetTransformPtr()->GetInstanceID()));
    struct Pass
    {
        int32_t eye;
        Rectf viewport;
        std::vector<std::string> events;
    };
    // The left pass comes first and carries the four entries sent once a frame ahead of its own
    // "R1:0". The right pass of the same frame adds only "R1:1". The number after E4 is the bit
    // pattern of the float 1.0, the viewport scale in force.
    const Pass passes[] = {
        {0, Rectf{0.0f, 0.0f, 0.5f, 1.0f}, {"E4:1065353216", "E5:0", "R7:1065353216", "R8:0", "R1:0"}},
        {1, Rectf{0.5f, 0.0f, 0.5f, 1.0f}, {"R1:1"}},
    };
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(pass.eye);
        // The viewport of a pass is read back from the camera's own rect, so the rect is made
        // whole again before a pass, whatever the previous one left there.
        m_Camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 1.0f, 1.0f});
        device.BeginEye(*m_Camera, pass.eye);
        EXPECT_TRUE(device.IsRenderingEye());
        EXPECT_EQ(pass.eye, m_Gfx.GetActiveStereoEye());
        const Rectf rect = m_Camera->GetNormalizedViewportRect();
        EXPECT_FLOAT_EQ(pass.viewport.x, rect.x);
        EXPECT_FLOAT_EQ(pass.viewport.width, rect.width);
        EXPECT_FLOAT_EQ(pass.viewport.height, rect.height);
        device.EndEye(*m_Camera, pass.eye);
        EXPECT_FALSE(device.IsRenderingEye());
        // Between passes the active eye is 0, the same value as inside the left eye's pass.
        // IsRenderingEye is what tells the two situations apart.
        EXPECT_EQ(0, m_Gfx.GetActiveStereoEye());
        // Taking the journal also empties it, so the second round sees the right eye's entries
        // alone.
        EXPECT_EQ(pass.events, TakeXRJournal());
    }
    // Viewport scale changes wait for the end of the frame.
    LogCapture log;
    // Both passes have ended by now, yet the change is still refused with a message. It is
    // OnEndOfFrame, not EndEye, that opens the way for a new scale.
    device.SetRenderViewportScale(0.5f);
    EXPECT_EQ(1, log.Count("Cannot change renderViewportScale while cameras are rendering!"));
    device.OnEndOfFrame();
    device.SetRenderViewportScale(0.5f);
    EXPECT_EQ(0.5f, device.GetRenderViewportScale());
}

// The eyes the back end was told to mask, and the viewport it answers: offset by 0.1,
// of 0.8 x 0.8, or of 0.8 x 0.6 (not the default shape of the viewport scale).
std::vector<int32_t> s_MaskedEyes;
// The back end's viewport callback takes no arguments, so a test steers it through this variable.
// It outlives the test, so whoever sets it has to set it back to false.
bool s_NarrowViewport = false;
void RecordOcclusionMesh(int32_t eye)
{
    s_MaskedEyes.push_back(eye);
}
// Gives the same answer for both eyes, since it is not told which eye is meant.
VREyeViewport OffsetEyeViewport()
{
    VREyeViewport viewport = {};
    viewport.position = {0.1f, 0.0f};
    viewport.size = {0.8f, s_NarrowViewport ? 0.6f : 0.8f};
    return viewport;
}

// A graphics plug-in that draws the occlusion mesh itself when asked to: it answers
// query 4. Registered once a process (the extension list only grows).
bool s_PluginMasksEyes = false;
// Holds the queries the plug-in was asked, including those it said no to, so a test can tell "not
// asked" from "asked and declined".
std::vector<int32_t> s_OcclusionPluginQueries;
// The id is logged before the answer is worked out. Query 4 gets a yes only while
// s_PluginMasksEyes is set, and other ids get a no.
bool OcclusionPluginQuery(int32_t queryID)
{
    s_OcclusionPluginQueries.push_back(queryID);
    return s_PluginMasksEyes && queryID == 4;
}

// Calls DrawOcclusionMesh under different conditions and checks two things: which eye the back end
// was told to mask, and whether the graphics plug-in was asked first.
TEST_F(StereoCameraTest, TheOcclusionMeshIsDrawnOnlyInsideAnEyePassOfTheDefaultViewport)
{
    s_MaskedEyes.clear();
    m_Descriptor = MakeRecordingDescriptor("recorder");
    // This takes the place of the initialise function the recording descriptor came with. It
    // captures nothing, so the callbacks it installs share their data with the test through
    // file-level variables.
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->onOcclusionMesh = RecordOcclusionMesh;
        record->getEyeViewport = OffsetEyeViewport;
        return true;
    };
    // Stored in m_Device before Initialize is called: if an ASSERT ends the test early, TearDown
    // still finds the device and deletes it.
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    VRDevice& device = *m_Device;
    static int plugin = 0;
    // A static local is initialised once in a process, so running the test again does not register
    // the plug-in a second time. The comma expression turns the call into a value to initialise it
    // with.
    static const bool registered = (RegisterRenderingExtension(&plugin, nullptr, OcclusionPluginQuery), true);
    ASSERT_TRUE(registered);
    struct Case
    {
        const char* what;
        bool inPass;
        bool use;
        bool narrow;
        bool pluginMasks;
        std::vector<int32_t> masked;
        std::vector<int32_t> queries;
    };
    // The queries show the order of the decisions. Outside a pass or with the mesh switched off,
    // the plug-in is not even asked. Otherwise it is asked query 4, also for the narrow viewport,
    // where nothing is masked in the end. A yes from the plug-in leaves the back end out.
    const Case cases[] = {
        {"outside an eye pass", false, true, false, false, {}, {}},
        {"inside the right eye's pass", true, true, false, false, {1}, {4}},
        {"with the mesh switched off", true, false, false, false, {}, {}},
        {"a viewport that is not the scale's square", true, true, true, false, {}, {4}},
        {"a plug-in that masks the eyes itself", true, true, false, true, {}, {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_MaskedEyes.clear();
        s_NarrowViewport = c.narrow;
        s_PluginMasksEyes = c.pluginMasks;
        device.SetUseOcclusionMesh(c.use);
        if (c.inPass)
            device.BeginEye(*m_Camera, 1);
        // Cleared after BeginEye and copied before EndEye, so that only queries made by
        // DrawOcclusionMesh itself are counted.
        s_OcclusionPluginQueries.clear();
        device.DrawOcclusionMesh();
        const std::vector<int32_t> queries = s_OcclusionPluginQueries;
        if (c.inPass)
            device.EndEye(*m_Camera, 1);
        EXPECT_EQ(c.masked, s_MaskedEyes);
        EXPECT_EQ(c.queries, queries);
    }
    // The plug-in stays registered for the rest of the process, so it has to go back to declining,
    // or later tests would find their eyes masked by it.
    s_PluginMasksEyes = false;
    // The offset of the back end's viewport does not count: eye 1 never carries it.
    s_NarrowViewport = false;
    // The viewport answered here is 0.8 x 0.8 at x 0.1. Equal width and height are enough for it
    // to count as the default shape, though it does not cover the whole eye.
    EXPECT_TRUE(device.HasDefaultEyeViewport());
}

// A blit of an eye texture samples the part the eye renders into: the render viewport
// scale from the corner, or the back end's eye viewport when it gives one.
TEST_F(StereoCameraTest, TheEyeTextureScaleOffsetIsTheEyesViewport)
{
    VRDevice& device = StartDevice();
    // A new viewport scale is accepted only between frames, so the frame is closed before one is
    // set.
    device.OnEndOfFrame();
    device.SetRenderViewportScale(0.5f);
    float scaleOffset[4] = {};
    device.GetEyeTextureScaleOffset(0, scaleOffset);
    // The four numbers are the scale in x and y followed by the offset in x and y. A render
    // viewport scale of 0.5 starts in the corner, so both offsets are 0.
    EXPECT_EQ((std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}), std::vector<float>(scaleOffset, scaleOffset + 4));
    device.Shutdown();
    SetVRDeviceModule(nullptr);
    delete m_Device;

    // The narrow viewport has a width of 0.8 and a height of 0.6. With the two different, an
    // answer that swapped them would not pass.
    s_NarrowViewport = true;
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->getEyeViewport = OffsetEyeViewport;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    m_Device->GetEyeTextureScaleOffset(0, scaleOffset);
    // Here the back end's own viewport decides: its size becomes the scale and its position of
    // 0.1, 0 the offset.
    EXPECT_EQ((std::vector<float>{0.8f, 0.6f, 0.1f, 0.0f}), std::vector<float>(scaleOffset, scaleOffset + 4));
    s_NarrowViewport = false;
}

// A target holding both eyes side by side (mode 1) gives each eye half of a normalised
// viewport: the left eye the left half of the rect's span, the right eye the right half;
// the other modes give the eyes no parts and leave the answer alone.
TEST_F(StereoCameraTest, DoubleWideGivesEachEyeItsHalfOfTheViewport)
{
    // Nothing is rendered here: GetSinglePassEyeViewport is asked directly with an eye, a mode and
    // a rect, without an eye pass.
    VRDevice& device = StartDevice();
    struct Case
    {
        int32_t eye, mode;
        Rectf in;
        bool answered;
        Rectf out;
    };
    // Nines lie far outside a normalised viewport, so an output that was written to can be told
    // from one that was left alone.
    const Rectf untouched{9.0f, 9.0f, 9.0f, 9.0f};
    // x and width are halved, and the right eye is moved by a further 0.5. A rect at x 0.25 with
    // width 0.5 becomes x 0.125 and width 0.25 for the left eye, and x 0.625 with the same width
    // for the right. y and height pass through unchanged.
    const Case cases[] = {
        {0, 1, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, true, Rectf{0.0f, 0.0f, 0.5f, 1.0f}},
        {1, 1, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, true, Rectf{0.5f, 0.0f, 0.5f, 1.0f}},
        {0, 1, Rectf{0.25f, 0.125f, 0.5f, 0.75f}, true, Rectf{0.125f, 0.125f, 0.25f, 0.75f}},
        {1, 1, Rectf{0.25f, 0.125f, 0.5f, 0.75f}, true, Rectf{0.625f, 0.125f, 0.25f, 0.75f}},
        {0, 0, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, false, untouched},
        {1, 2, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, false, untouched},
        {1, 3, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, false, untouched},
    };
    for (const Case& c : cases)
    {
        Rectf out = untouched;
        EXPECT_EQ(c.answered, device.GetSinglePassEyeViewport(c.eye, c.mode, c.in, out)) << c.eye << " " << c.mode;
        // Compared as vectors, so that a mismatch prints all four numbers of both rects.
        EXPECT_EQ((std::vector<float>{c.out.x, c.out.y, c.out.width, c.out.height}),
            (std::vector<float>{out.x, out.y, out.width, out.height}))
            << c.eye << " " << c.mode << " " << c.in.x;
    }
}

// A point moves to 0.5 + (p - 0.5) x scale on either axis. At a scale of 2, x 0.75 goes to 1.0, 0
// to -0.5 and y 1 to 1.5, so the result is not clamped to the 0 to 1 range. The centre stays put
// at any scale.
TEST(VRMaskMeshTest, PointsScaleAboutTheEyesCentre)
{
    const struct
    {
        float x, y, scale;
        float expectedX, expectedY;
    } cases[] = {
        {0.75f, 0.5f, 1.0f, 0.75f, 0.5f},
        {0.75f, 0.5f, 2.0f, 1.0f, 0.5f},
        {0.0f, 1.0f, 2.0f, -0.5f, 1.5f},
        {0.5f, 0.5f, 3.0f, 0.5f, 0.5f},
    };
    for (const auto& c : cases)
    {
        const Vector2f point = VRMaskMeshPoint(c.x, c.y, c.scale);
        EXPECT_FLOAT_EQ(c.expectedX, point.x) << c.x << "," << c.y << " x" << c.scale;
        EXPECT_FLOAT_EQ(c.expectedY, point.y) << c.x << "," << c.y << " x" << c.scale;
    }
}

// A head at (0, 1.75, 0), turned a quarter about y, as the centre eye.
void FillHead(VRNodeRecord* nodes, int32_t capacity)
{
    // Three records are written below, so a smaller array is left untouched instead of being
    // filled in part.
    if (capacity < 3)
        return;
    // A turn of 90 degrees about y is the quaternion (0, sin 45, 0, cos 45), and both of those are
    // the square root of one half, about 0.7071.
    const float s = std::sqrt(0.5f);
    for (int32_t i = 0; i < 3; ++i)
    {
        VRNodeRecord& node = nodes[i];
        // Clears the whole record first, so that the fields not set below read as zero.
        std::memset(&node, 0, sizeof(node));
        // Ids count from 1 while node types count from 0. All three nodes get the same pose, so
        // the eyes coincide with the head and no separation enters the expected numbers.
        node.uniqueId = uint64_t(i + 1);
        node.nodeType = i;
        node.position[1] = 1.75f;
        node.rotation[1] = s;
        node.rotation[3] = s;
        node.tracked = 1;
    }
}

// Drives one camera from a head at a fixed pose, under three settings that decide how much of that
// pose reaches its transform. It then checks the eye view and the return to the camera's own pose.
TEST_F(StereoCameraTest, ABackEndThatDrivesTheCameraPosePutsCamerasAtTheHead)
{
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->getTrackedNodes = FillHead;
        record->drivesCameraPose = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    VRDevice& device = *m_Device;
    device.OnBeforeUpdate();
    Transform& transform = *m_GameObject->GetTransformPtr();
    // A stereo camera that wakes is tracked from then on.
    device.AddCamera(*m_Camera);
    EXPECT_TRUE(device.GetTrackingState()->IsCameraTracked(transform.GetInstanceID()));
    struct Case
    {
        const char* what;
        bool scriptViews;
        bool noPosition;
        float y;
        bool turned;
    };
    const Case cases[] = {
        {"eye views a script set: never moved", true, false, 0.0f, false},
        {"positional tracking off: only turned", false, true, 0.0f, true},
        {"placed and turned", false, false, 1.75f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Has to come before the pose is zeroed: resetting gives a tracked camera its former pose
        // back and would overwrite what is written below. Clearing the view matrices drops the one
        // the first case sets.
        device.ResetCameraTracking();
        device.OnBeforeUpdate();
        transform.SetLocalPosition(Vector3f::zero);
        transform.SetLocalRotation(Quaternionf::identity);
        m_Camera->ResetStereoViewMatrices();
        if (c.scriptViews)
            m_Camera->SetStereoViewMatrix(0, Matrix4x4f::identity);
        device.GetTrackingState()->SetDisablePositionalTracking(c.noPosition);
        device.UpdateCameraFromTracking(*m_Camera);
        EXPECT_NEAR(c.y, transform.GetLocalPosition().y, 1e-5f);
        // A quaternion and its negative stand for the same rotation, so the sign of y is ignored.
        // Its size is 0.7071 for the quarter turn and 0 for a camera that was not turned.
        EXPECT_NEAR(c.turned ? std::sqrt(0.5f) : 0.0f, std::fabs(transform.GetLocalRotation().y), 1e-5f);
    }
    // The eye views come from the tracked eyes: the centre eye under the camera.
    m_Camera->ResetStereoViewMatrices();
    device.GetTrackingState()->SetDisablePositionalTracking(false);
    Matrix4x4f view;
    device.GetEyeViewMatrix(*m_Camera, 2, view);
    const Vector3f head = transform.GetPosition();
    // The view matrix takes world space to eye space, where the eye sits at the origin. The camera
    // was placed at the head by the last case, so its world position has to come out as zero.
    const Vector3f atHead = view.MultiplyPoint3(head);
    EXPECT_NEAR(0.0f, atHead.x, 1e-4f);
    EXPECT_NEAR(0.0f, atHead.y, 1e-4f);
    EXPECT_NEAR(0.0f, atHead.z, 1e-4f);
    // Stopping gives the camera its own pose back.
    device.ResetCameraTracking();
    // The camera stood at height 0 before the tracking raised it to 1.75, so 0 is the height that
    // comes back.
    EXPECT_NEAR(0.0f, transform.GetLocalPosition().y, 1e-5f);
}

// Makes the eye textures at one anti-aliasing setting, changes the setting, and checks in which
// situations the textures are marked invalid.
TEST_F(StereoCameraTest, AStackDrawingIntoTheEyesRebuildsThemForANewAntiAliasing)
{
    // The caps are one shared object that is changed in place, so a copy is kept and written back
    // at the end of the test.
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps savedCaps = caps;
    caps.hasMultisampledRenderTextures = true;
    caps.maxRenderTextureSize = 4096;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    // The eye textures are first made under this value. The later change to 4 is the difference
    // the check has to notice.
    quality->GetCurrentForWriting().antiAliasing = 1;
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    CameraManager cameras;
    SetCameraManager(&cameras);

    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_Width = 64;
        record->eyeTextureRequest.m_Height = 64;
        record->eyeTextureRequest.m_DeviceSetCount = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    VRDevice& device = *m_Device;
    // Calls the player loop's before-render hook by hand. The eye textures exist once it has run,
    // which the next line makes sure of before anything is asked about their validity.
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    ASSERT_NE(nullptr, device.GetEyeTexture(0));
    quality->GetCurrentForWriting().antiAliasing = 4;
    struct Case
    {
        const char* what;
        bool allowMSAA;
        bool stack;
        bool invalid;
    };
    // The case that marks the textures invalid comes last, because nothing in the loop makes them
    // anew. Placed earlier, its mark could show in the cases after it.
    const Case cases[] = {
        {"outside a stack", true, false, false},
        {"a camera that takes no multisampling", false, true, false},
        {"a stack drawing into the eyes", true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Camera->SetAllowMSAA(c.allowMSAA);
        CameraStackState state;
        if (c.stack)
        {
            CameraStack stack;
            stack.cameraIds.push_back(m_Camera->GetInstanceID());
            GetCameraStackTargetDescription(*m_Camera, stack.target);
            // The state is made current before the stack begins, because the check looks at the
            // current stack.
            cameras.SetCurrentStackState(&state);
            // In the stack cases no check is called directly. Beginning the stack has to bring it
            // about, which is what the expected value rests on.
            state.BeginStack(stack, true);
            ASSERT_EQ(kStereoTargetDeviceEyeTextures, state.GetStereoTargetType());
        }
        else
        {
            // With no current stack the check has no eye-drawing stack to find, so the textures
            // stay valid although the setting differs from theirs.
            device.CheckAntiAliasing(m_Camera);
        }
        EXPECT_EQ(c.invalid, device.AreEyeTexturesInvalid());
        // The state is local to this round, so the manager must let go of it before it is
        // destroyed.
        cameras.SetCurrentStackState(nullptr);
    }
    // The device is shut down while the managers and the widened caps are still in place. The
    // managers are then unset before the quality settings are destroyed and the local camera
    // manager goes out of scope.
    device.Shutdown();
    SetVRDeviceModule(nullptr);
    delete m_Device;
    m_Device = nullptr;
    SetCameraManager(nullptr);
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DestroyObjectImmediate(quality);
    caps = savedCaps;
}

// The form of the check that asks for no camera: neither the camera's multisampling
// nor VR mode is asked, only whether the current stack draws into the eye textures.
TEST_F(StereoCameraTest, TheCheckWithoutACameraRebuildsTheEyesOfAStackDrawingIntoThem)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps savedCaps = caps;
    caps.hasMultisampledRenderTextures = true;
    caps.maxRenderTextureSize = 4096;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    quality->GetCurrentForWriting().antiAliasing = 1;
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    CameraManager cameras;
    SetCameraManager(&cameras);
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_Width = 64;
        record->eyeTextureRequest.m_Height = 64;
        record->eyeTextureRequest.m_DeviceSetCount = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    VRDevice& device = *m_Device;
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    ASSERT_NE(nullptr, device.GetEyeTexture(0));

    // An unchanged anti-aliasing, then a new one outside a stack: nothing to rebuild.
    m_Camera->SetAllowMSAA(false);
    CameraStackState state;
    CameraStack stack;
    stack.cameraIds.push_back(m_Camera->GetInstanceID());
    GetCameraStackTargetDescription(*m_Camera, stack.target);
    cameras.SetCurrentStackState(&state);
    // The stack begins while the setting still matches the textures, so beginning it marks
    // nothing. From here on only the explicit checks can change the answer.
    state.BeginStack(stack, true);
    ASSERT_EQ(kStereoTargetDeviceEyeTextures, state.GetStereoTargetType());
    device.CheckAntiAliasing();
    EXPECT_FALSE(device.AreEyeTexturesInvalid());
    cameras.SetCurrentStackState(nullptr);
    // The setting changes with no stack current. The check below therefore sees a difference but
    // no stack that draws into the eyes.
    quality->GetCurrentForWriting().antiAliasing = 4;
    device.CheckAntiAliasing();
    EXPECT_FALSE(device.AreEyeTexturesInvalid());
    // In the stack, with a camera that takes no multisampling: the camera's own check
    // leaves the eyes alone, this one rebuilds them.
    cameras.SetCurrentStackState(&state);
    // The same stack state is put back without being begun again. Between this check and the next
    // only the argument differs, so the argument alone accounts for the different answers.
    device.CheckAntiAliasing(m_Camera);
    EXPECT_FALSE(device.AreEyeTexturesInvalid());
    device.CheckAntiAliasing();
    EXPECT_TRUE(device.AreEyeTexturesInvalid());
    cameras.SetCurrentStackState(nullptr);

    device.Shutdown();
    SetVRDeviceModule(nullptr);
    delete m_Device;
    m_Device = nullptr;
    SetCameraManager(nullptr);
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DestroyObjectImmediate(quality);
    caps = savedCaps;
}

// Graphics caps under which render textures of every format can be made; the test's
// caps come back at the end of the scope.
class RenderTextureCaps
{
public:
    // m_Saved is initialised before the body runs, so it holds the caps as they were and not the
    // widened ones.
    RenderTextureCaps() : m_Saved(GetGraphicsCaps())
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.maxRenderTextureSize = 4096;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
    }
    // Writes back the whole structure, so caps that a test changed in addition are undone as well.
    ~RenderTextureCaps() { GetGraphicsCaps() = m_Saved; }

private:
    const GraphicsCaps m_Saved;
};

// While an eye pass of a camera that covers the whole eye renders into that eye's own
// texture, the graphics device counts its viewport as covering the target (a clear may
// take all of it, also past the eye viewport of a render viewport scale below 1); another
// target, or a camera covering part of the eye, is left to the viewport (here the
// recording device's single pixel, which covers none of these targets).
TEST_F(StereoCameraTest, AnEyePassIntoItsOwnTextureCoversTheWholeTargetForTheDevice)
{
    const RenderTextureCaps caps;
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_Width = 64;
        record->eyeTextureRequest.m_Height = 64;
        record->eyeTextureRequest.m_DeviceSetCount = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    RenderTexture* left = m_Device->GetEyeTexture(0);
    RenderTexture* right = m_Device->GetEyeTexture(1);
    ASSERT_NE(nullptr, right);
    // If both eyes shared a texture, the case that renders into the other eye's texture would mean
    // nothing.
    ASSERT_NE(left, right);
    m_Device->OnEndOfFrame();
    // At half scale the eye's viewport is smaller than its texture, so an answer of "full" cannot
    // come from the viewport's size.
    m_Device->SetRenderViewportScale(0.5f);
    struct Case
    {
        const char* what;
        bool inPass;
        Rectf cameraRect;
        RenderSurfaceBase* target;
        bool full;
    };
    const Rectf whole{0.0f, 0.0f, 1.0f, 1.0f};
    // As large as an eye texture, 64 x 64, so that size alone cannot make it count. What matters
    // is that the target is the eye's own surface.
    RenderSurfaceBase other = {};
    other.colorSurface = true;
    other.width = other.height = 64;
    other.samples = 1;
    const Case cases[] = {
        {"the right eye's pass into its texture", true, whole, right->GetColorSurface(), true},
        {"before the pass", false, whole, right->GetColorSurface(), false},
        {"into the other eye's texture", true, whole, left->GetColorSurface(), false},
        {"a camera covering half of the eye", true, Rectf{0.0f, 0.0f, 0.5f, 1.0f}, right->GetColorSurface(), false},
        {"into another target", true, whole, &other, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(nullptr, c.target);
        m_Camera->SetNormalizedViewportRect(c.cameraRect);
        if (c.inPass)
            m_Device->BeginEye(*m_Camera, 1);
        // The target is set inside the pass, after BeginEye, and the device is asked about the
        // target bound at that moment.
        RenderTargetSetup setup;
        setup.color[0] = c.target;
        setup.colorCount = 1;
        m_Gfx.SetRenderTargets(setup);
        EXPECT_EQ(c.full, m_Gfx.IsViewportFullTarget());
        if (c.inPass)
            m_Device->EndEye(*m_Camera, 1);
        // The target is still bound here, so it is the end of the pass that withdraws the answer.
        EXPECT_FALSE(m_Gfx.IsViewportFullTarget()) << "after the pass";
    }
    TakeXRJournal();
}

// What the back end heard of device eye surfaces: "make eye set kind -> answer" and
// "release eye set colour".
std::vector<std::string> s_EyeSurfaceCalls;
// Kind 0 gets a number that is unique to its set and eye: set 1 and eye 0 give 710. Other kinds
// get 0, so only kind 0 ends up with a surface from the back end.
uint32_t MakeEyeSurface(int32_t eye, int32_t setIndex, uint32_t, int32_t layout, const EyeSurfaceDesc* desc, void*)
{
    s_EyeSurfaceCalls.push_back("make " + std::to_string(eye) + " " + std::to_string(setIndex) + " layout " + std::to_string(layout) +
                                " kind " + std::to_string(desc->kind) + " " + std::to_string(desc->width));
    return desc->kind == 0 ? uint32_t(700 + 10 * setIndex + eye) : 0;
}
// std::to_string has no overload for uint8_t, so the flag is promoted to int and is written as a
// digit, not as a character.
bool ReleaseEyeSurface(int32_t eye, int32_t setIndex, uint8_t isColour)
{
    s_EyeSurfaceCalls.push_back("release " + std::to_string(eye) + " " + std::to_string(setIndex) + " " + std::to_string(isColour));
    return true;
}

// Follows the device eye surfaces through their life: made by the back end when the textures are
// created, exchanged for its native textures, and released at shut-down.
TEST_F(StereoCameraTest, TheGraphicsDeviceHandsTheDeviceEyeSurfacesToTheBackEnd)
{
    s_EyeSurfaceCalls.clear();
    const RenderTextureCaps caps;
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_Width = 64;
        record->eyeTextureRequest.m_Height = 32;
        record->eyeTextureRequest.m_DeviceSetCount = 2;
        record->createEyeSurfaceTexture = MakeEyeSurface;
        record->releaseEyeSurfaceTexture = ReleaseEyeSurface;
        return true;
    };
    // Installed before the device makes its eye textures, so that their creation already goes
    // through the handlers.
    InstallXREyeSurfaceHandlers(true);
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    ASSERT_NE(nullptr, m_Device->GetEyeTexture(0));

    // Each device texture's colour surface, eye by eye and set by set; the back end's
    // own native textures replace the ones made for them.
    const EyeTextureManager* manager = m_Device->GetEyeTextureManager();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ((std::vector<std::string>{"make 0 0 layout 1 kind 0 64", "make 1 0 layout 1 kind 0 64", "make 0 1 layout 1 kind 0 64",
                  "make 1 1 layout 1 kind 0 64"}),
        s_EyeSurfaceCalls);
    // With two sets of two eyes the natives are 700, 701, 710 and 711, in the order in which the
    // surfaces were made: both eyes of set 0, then both of set 1.
    std::vector<std::pair<TextureID, intptr_t>> expectedNative;
    for (uint32_t set = 0; set < 2; ++set)
    {
        for (uint32_t eye = 0; eye < 2; ++eye)
        {
            const RenderTexture* texture = manager->GetDeviceSet(set)->textures[eye];
            EXPECT_EQ(texture->GetColorSurface(), manager->GetDeviceSet(set)->colorSurfaces[eye]);
            expectedNative.push_back({texture->GetTextureID(), intptr_t(700 + 10 * set + eye)});
        }
    }
    EXPECT_EQ(expectedNative, m_Gfx.nativeTextures);

    // Shut-down releases them through the back end, and no surface stays registered.
    s_EyeSurfaceCalls.clear();
    // The handlers are still installed at this point and are removed only afterwards, because the
    // releases have to pass through them to reach the back end.
    m_Device->Shutdown();
    EXPECT_EQ((std::vector<std::string>{"release 0 0 1", "release 1 0 1", "release 0 1 1", "release 1 1 1"}), s_EyeSurfaceCalls);
    SetVRDeviceModule(nullptr);
    delete m_Device;
    m_Device = nullptr;
    InstallXREyeSurfaceHandlers(false);
}

// The request flags of the next recording back end that makes eye surfaces.
uint32_t s_EyeSurfaceRequestFlags = 0;

// Starts a whole device for either value of the flag and reads the mark on the device textures'
// colour surfaces.
TEST_F(StereoCameraTest, DeviceEyeSurfacesThatOnlyReceiveCopiesAreMarkedSo)
{
    // Request flag bit 0: cameras always render through the intermediate set, so the
    // device textures only receive its copies.
    for (uint32_t flags : {0u, 1u})
    {
        SCOPED_TRACE(flags);
        // Set before Initialize, since the initialise function below reads it while it fills in
        // the request and cannot capture the loop variable.
        s_EyeSurfaceRequestFlags = flags;
        s_EyeSurfaceCalls.clear();
        const RenderTextureCaps caps;
        m_Descriptor = MakeRecordingDescriptor("recorder");
        m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
            record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
            record->eyeTextureRequest.m_Width = 64;
            record->eyeTextureRequest.m_Height = 32;
            record->eyeTextureRequest.m_DeviceSetCount = 2;
            record->eyeTextureRequest.m_RequestFlags = s_EyeSurfaceRequestFlags;
            record->createEyeSurfaceTexture = MakeEyeSurface;
            record->releaseEyeSurfaceTexture = ReleaseEyeSurface;
            return true;
        };
        InstallXREyeSurfaceHandlers(true);
        m_Device = new VRDevice(m_Descriptor);
        SetVRDeviceModule(m_Device);
        ASSERT_TRUE(m_Device->Initialize(true));
        PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
        const EyeTextureManager* manager = m_Device->GetEyeTextureManager();
        ASSERT_NE(nullptr, manager);
        // Shows which texture the cameras are handed: the intermediate set's with the flag on, and
        // a different one with it off.
        EXPECT_EQ(flags == 1, m_Device->GetEyeTexture(0) == manager->GetIntermediateSet().textures[0]);
        for (uint32_t set = 0; set < 2; ++set)
        {
            for (uint32_t eye = 0; eye < 2; ++eye)
            {
                const RenderSurfaceBase* surface = manager->GetDeviceSet(set)->textures[eye]->GetColorSurface();
                ASSERT_NE(nullptr, surface);
                EXPECT_EQ(flags == 1, (surface->flags & kSurfaceVRCopiesOnly) != 0) << "set " << set << " eye " << eye;
            }
        }
        // The intermediate set is the engine's own: the XR device never hears of it.
        if (flags == 1)
        {
            // Cameras do render into the intermediate set, so its surface must not carry the mark
            // of one that only receives copies.
            EXPECT_EQ(0u, manager->GetIntermediateSet().textures[0]->GetColorSurface()->flags & kSurfaceVRCopiesOnly);
        }
        m_Device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete m_Device;
        m_Device = nullptr;
        InstallXREyeSurfaceHandlers(false);
    }
}

// Hands the device a stack's own eye textures and checks, when the stack ends, which surface is
// resolved into which.
TEST_F(StereoCameraTest, AStacksOwnMultisampledEyesAreResolvedIntoTheEyeTexturesAtItsEnd)
{
    const RenderTextureCaps caps;
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_Width = 64;
        record->eyeTextureRequest.m_Height = 32;
        record->eyeTextureRequest.m_DeviceSetCount = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    VRDevice& device = *m_Device;
    RenderSurfaceBase* leftEye = device.GetEyeTexture(0)->GetColorSurface();
    RenderSurfaceBase* rightEye = device.GetEyeTexture(1)->GetColorSurface();
    ASSERT_NE(leftEye, rightEye);

    RenderTexture* own[2] = {NewTestObject<RenderTexture>(), NewTestObject<RenderTexture>()};
    for (RenderTexture* texture : own)
    {
        texture->SetWidth(64);
        texture->SetHeight(32);
        // The cases below take the colour surfaces of these textures, so the textures have to be
        // created before the table is built.
        ASSERT_TRUE(texture->Create());
    }
    typedef std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> Resolves;
    struct Case
    {
        const char* what;
        RenderTexture* right;
        bool multisampled;
        Resolves resolves;
    };
    // A null right texture stands for one texture shared by both eyes and gives a single resolve,
    // into the left eye's surface. The last case hands over the same two textures as the first, so
    // the flag passed along with them decides whether anything is resolved.
    const Case cases[] = {
        {"one multisampled texture per eye", own[1], true, {{own[0]->GetColorSurface(), leftEye}, {own[1]->GetColorSurface(), rightEye}}},
        {"one multisampled texture for both eyes", nullptr, true, {{own[0]->GetColorSurface(), leftEye}}},
        // The stack's last camera drew into the eye textures itself.
        {"single-sampled own eyes", own[1], false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Gfx.resolves.clear();
        device.SetStackEyeTextures(own[0], c.right, c.multisampled);
        device.SetStackLastRenderedCamera(m_Camera);
        device.EndCameraStack();
        EXPECT_EQ(c.resolves, m_Gfx.resolves);
        // The textures handed over belong to that stack only.
        m_Gfx.resolves.clear();
        // Ends a second stack without handing over textures. Were the earlier ones still held,
        // they would be resolved into the eyes again.
        device.EndCameraStack();
        EXPECT_TRUE(m_Gfx.resolves.empty());
    }
    // Clears the active render texture before the test's own textures are destroyed, so that none
    // of them is still active when it goes.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    for (RenderTexture* texture : own)
        DestroyObjectImmediate(texture);
}

// What the camera code tells the device of its cameras, through the module interface:
// a single-pass cull is announced to the back end (event 7 with the combined flag), a
// deferred stack takes back a viewport scale below 1, a camera's stereo eye starts and
// ends its tracking, and a back end that asks to pause stops the on-screen eyes.
TEST_F(StereoCameraTest, TheSinglePassCullingSetUpAnnouncesTheCombinedCullToTheBackEnd)
{
    StartDevice();
    // Without single-pass stereo there would be no combined cull to announce, so this has to hold
    // before the count below means anything.
    ASSERT_TRUE(m_Camera->UsesSinglePassStereo());
    ScriptableCullingParameters parameters;
    ASSERT_TRUE(m_Camera->GetCullingParameters(true, parameters));
    const Journal culled = TakeXRJournal();
    EXPECT_EQ(1, std::count(culled.begin(), culled.end(), "E7:1")) << "single-pass culling set-up";
    // Not stereo-aware: no combined cull, nothing to tell.
    ASSERT_TRUE(m_Camera->GetCullingParameters(false, parameters));
    const Journal plain = TakeXRJournal();
    // rfind with position 0 can match only at the very start, so this counts entries that begin
    // with "E7:", whatever value follows.
    EXPECT_EQ(0, std::count_if(plain.begin(), plain.end(), [](const std::string& e) { return e.rfind("E7:", 0) == 0; }));
}

TEST_F(StereoCameraTest, ADeferredStackTakesBackAViewportScaleBelowOne)
{
    VRDevice& device = StartDevice();
    struct Case
    {
        const char* what;
        float scale;
        bool deferred;
        float after;
        int messages;
        Journal events;
        bool supported;
    };
    // Only a deferred stack that finds a scale below 1 resets it, logs once and tells the back
    // end. The value in the E4 entry is the bit pattern of the float 1.0, the scale after the
    // reset.
    const Case cases[] = {
        {"a forward stack keeps the scale", 0.5f, false, 0.5f, 0, {}, true},
        {"a deferred stack resets it to 1", 0.5f, true, 1.0f, 1, {"E4:1065353216"}, false},
        {"a deferred stack at the full scale says nothing", 1.0f, true, 1.0f, 0, {}, false},
    };
    // Each case starts on a forward path, between frames.
    const auto beginStack = [](bool deferred) {
        CameraStack stack;
        stack.target.stereo = true;
        stack.flags.deferred = deferred;
        CameraStackState state;
        state.BeginStack(stack, true);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The case before may have left the path deferred, on which a scale of 0.5 is refused. A
        // forward stack lifts that, and ending the frame then lets the scale be set.
        beginStack(false);
        device.OnEndOfFrame();
        device.SetRenderViewportScale(c.scale);
        // Drops the entries caused by setting the scale up, so that those read below come from the
        // stack under test.
        TakeXRJournal();
        LogCapture log;
        beginStack(c.deferred);
        EXPECT_EQ(c.after, device.GetRenderViewportScale());
        EXPECT_EQ(c.messages, log.Count("RenderViewportScale is not supported on this rendering path"));
        const Journal journal = TakeXRJournal();
        // Beginning a stack may record other things too, so only the entries about the scale are
        // kept for the comparison.
        Journal scaleEvents;
        for (const std::string& event : journal)
            if (event.rfind("E4:", 0) == 0)
                scaleEvents.push_back(event);
        EXPECT_EQ(c.events, scaleEvents);
        // While the path stays deferred a new scale below 1 is refused.
        if (!c.supported)
        {
            device.SetRenderViewportScale(0.5f);
            EXPECT_EQ(1.0f, device.GetRenderViewportScale());
        }
    }
}

// Walks the camera through a series of stereo eye values and checks after each that its tracking
// state and its height agree.
TEST_F(StereoCameraTest, ACamerasStereoEyeStartsAndEndsItsTracking)
{
    m_Descriptor = MakeRecordingDescriptor("recorder");
    m_Descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->getTrackedNodes = FillHead;
        record->drivesCameraPose = 1;
        return true;
    };
    m_Device = new VRDevice(m_Descriptor);
    SetVRDeviceModule(m_Device);
    ASSERT_TRUE(m_Device->Initialize(true));
    m_Device->OnBeforeUpdate();
    Transform& transform = *m_GameObject->GetTransformPtr();
    const int32_t id = transform.GetInstanceID();
    const VRTrackingState& tracking = *m_Device->GetTrackingState();
    // Gives the camera a place of its own that is not the origin, so that "restored" and "zeroed"
    // give different heights.
    transform.SetLocalPosition(Vector3f(0.0f, 0.5f, 0.0f));
    m_Camera->SetStereoTargetEye(3);
    EXPECT_FALSE(tracking.IsCameraTracked(id)) << "unchanged: nothing to tell";
    struct Step
    {
        int32_t eye;
        bool tracked;
    };
    // Going from 1 to 2 keeps the camera tracked, and its height stays at 0.5 + 1.75 = 2.25
    // instead of growing by another 1.75. The second 0 in a row checks that leaving the eyes twice
    // does no more than leaving them once.
    const Step steps[] = {{0, false}, {1, true}, {2, true}, {0, false}, {0, false}, {3, true}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.eye);
        m_Camera->SetStereoTargetEye(step.eye);
        EXPECT_EQ(step.eye, m_Camera->GetStereoTargetEye());
        EXPECT_EQ(step.tracked, tracking.IsCameraTracked(id));
        // The head moves a tracked camera from its own place (1.75 above it); leaving
        // the eyes gives that place back.
        if (step.tracked)
            m_Device->UpdateCameraFromTracking(*m_Camera);
        EXPECT_NEAR(step.tracked ? 2.25f : 0.5f, transform.GetLocalPosition().y, 1e-5f);
    }
}

// Renders four frames through a camera manager and counts the eye passes in the journal while the
// back end's wish to pause goes on and off.
TEST_F(StereoCameraTest, WhileTheBackEndAsksToPauseTheOnscreenPassDrawsNoEyes)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    // Keeps the player itself running during a pause request, so that a frame without eyes is due
    // to the request and not to a stopped player.
    settings->runInBackground = true;
    Object* const previousSettings = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    // A pass context may exist already. Only one made here is destroyed at the end.
    const bool ownsPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownsPassContext)
        CreateGlobalShaderPassContext();
    CameraManager* const previousCameras = GetCameraManagerPtr();
    CameraManager cameras;
    SetCameraManager(&cameras);
    // Set before the device is started, whereas the answer itself, shouldPause, is changed from
    // frame to frame afterwards.
    GetRecordingBackendConfig().withShouldPause = true;
    VRDevice& device = StartDevice();
    cameras.AddCamera(m_Camera);
    // If the camera were not stereo, the frames without eyes would pass without showing anything.
    ASSERT_TRUE(m_Camera->GetStereoEnabled());
    struct Frame
    {
        const char* what;
        bool pause;
        int eyes;
    };
    // The repeated "off" shows that a pause holds over more than one frame, and the last frame
    // that drawing resumes once the request ends.
    const Frame frames[] = {{"worn", false, 2}, {"taken off", true, 0}, {"still off", true, 0}, {"worn again", false, 2}};
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(frame.what);
        GetRecordingBackendConfig().shouldPause = frame.pause;
        device.UpdatePauseState();
        EXPECT_EQ(kPlayerRunning, GetPlayerPauseState()) << "the player runs in the background";
        // Drops whatever the pause update recorded, so that the first journal entry below comes
        // from rendering.
        TakeXRJournal();
        cameras.RenderCameras(0, nullptr);
        const Journal journal = TakeXRJournal();
        // One "R1:" entry is recorded for an eye pass, so two of them mean that both eyes were
        // drawn.
        EXPECT_EQ(frame.eyes, std::count_if(journal.begin(), journal.end(), [](const std::string& e) { return e.rfind("R1:", 0) == 0; }));
        // A drawn camera culls both eyes at once, and says so first.
        EXPECT_EQ(frame.eyes != 0 ? 1 : 0, std::count(journal.begin(), journal.end(), "E7:1"));
        // A paused frame may leave the journal empty, and calling front() on an empty vector is
        // undefined.
        if (frame.eyes != 0)
        {
            EXPECT_EQ("E7:1", journal.front());
        }
        device.OnEndOfFrame();
    }
    // The camera outlives this local manager, as TearDown destroys it later, so it is taken out
    // before the previous manager returns. The player settings are likewise replaced by the
    // previous ones before they are destroyed.
    cameras.RemoveCamera(m_Camera);
    SetCameraManager(previousCameras);
    if (ownsPassContext)
        DestroyGlobalShaderPassContext();
    GetManagerContext().SetManager(kManagerPlayerSettings, previousSettings);
    DestroyObjectImmediate(settings);
}
} // namespace
