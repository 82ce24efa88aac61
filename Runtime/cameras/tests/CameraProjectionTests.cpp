// The camera's geometry: pixel rects on the screen, validity, projection read-back,
// depth-buffer parameters, the world, screen and viewport conversions, and what an XR
// device changes: stereo, the field of view and the eye matrices.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class SizedScreen : public ScreenManager
{
public:
    SizedScreen(int32_t w, int32_t h) : width(w), height(h) {}
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t width;
    int32_t height;
};

// A camera at the origin looking along +z, on a screen of the given size (none for 0).
// A graphics plug-in's query entry: records the ids it is asked and answers as set.
// The extension list only grows, so it is registered once a process (again after a
// test made the runtime's tables anew) and answers false outside its test.
int s_TargetRectPlugin;
bool s_TargetRectPluginAnswer = false;
std::vector<int32_t> s_TargetRectPluginQueries;

bool TargetRectPluginQuery(int32_t queryID)
{
    s_TargetRectPluginQueries.push_back(queryID);
    return s_TargetRectPluginAnswer;
}

void RegisterTargetRectPlugin()
{
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    for (size_t i = 0; i < count; ++i)
        if (entries[i].plugin == &s_TargetRectPlugin)
            return;
    RegisterRenderingExtension(&s_TargetRectPlugin, nullptr, TargetRectPluginQuery);
}

class CameraProjectionTest : public GameObjectTest
{
protected:
    void UseScreen(int32_t width, int32_t height) { SetScreenManager(width > 0 ? new SizedScreen(width, height) : nullptr); }
    void SetUp() override
    {
        GameObjectTest::SetUp();
        UseScreen(1000, 500);
        m_GameObject = MakeGameObject("camera");
        m_Camera = static_cast<Camera*>(AddComponent(*m_GameObject, &Camera::s_TypeRecord, nullptr, nullptr));
        ASSERT_NE(nullptr, m_Camera);
    }
    void TearDown() override
    {
        DestroyObjectImmediate(m_GameObject);
        SetScreenManager(nullptr);
    }

    GameObject* m_GameObject = nullptr;
    Camera* m_Camera = nullptr;
};
} // namespace

TEST_F(CameraProjectionTest, ThePixelRectIsCutToTheTargetAndFollowsTheScreen)
{
    m_Camera->SetNormalizedViewportRect(Rectf{0.5f, 0.0f, 0.6f, 1.0f});
    EXPECT_EQ((Rectf{500, 0, 500, 500}), m_Camera->GetPixelRect());
    EXPECT_FLOAT_EQ(1.0f, m_Camera->GetAspect());
    m_Camera->SetNormalizedViewportRect(Rectf{-0.25f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ((Rectf{0, 250, 250, 250}), m_Camera->GetPixelRect());
    EXPECT_EQ((Rectf{0, 250, 250, 250}), GetScreenRectForGUI(m_Camera));
    EXPECT_EQ((Rectf{0, 0, 1000, 500}), GetScreenRectForGUI(nullptr));

    m_Camera->SetPixelRect(Rectf{100, 50, 400, 200});
    EXPECT_EQ((Rectf{0.1f, 0.1f, 0.4f, 0.4f}), m_Camera->GetNormalizedViewportRect());
    EXPECT_FLOAT_EQ(2.0f, m_Camera->GetAspect());
    const RectInt rounded = m_Camera->GetPixelRectRounded();
    EXPECT_EQ(100, rounded.x);
    EXPECT_EQ(400, rounded.width);

    // A new screen size changes the aspect once the manager asks.
    UseScreen(1000, 1000);
    m_Camera->UpdateImplicitAspect();
    EXPECT_FLOAT_EQ(1.0f, m_Camera->GetAspect());
    m_Camera->SetAspect(3.0f);
    m_Camera->UpdateImplicitAspect();
    EXPECT_FLOAT_EQ(3.0f, m_Camera->GetAspect());

    // Without a screen there is nothing to cover.
    UseScreen(0, 0);
    m_Camera->SetPixelRect(Rectf{1, 1, 10, 10});
    EXPECT_EQ((Rectf{}), m_Camera->GetNormalizedViewportRect());
}

// A pixel rect set on a camera drawing into a dynamically scaled texture is measured
// against the scaled size, the size the camera's pixel rect is read back with, whether
// or not the camera itself allows dynamic resolution.
TEST_F(CameraProjectionTest, APixelRectOnAScaledTargetIsMeasuredOnTheScaledSize)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedSupport = caps.supportsDynamicResolution;
    caps.supportsDynamicResolution = true;
    GetScalableBufferManager().SetScaleFactorsForTests(0.5f, 0.5f);
    RenderTexture* texture = NewTestObject<RenderTexture>();
    texture->SetWidth(1000);
    texture->SetHeight(500);
    texture->SetUseDynamicScale(true);
    RenderSurfaceBase surface{};
    surface.width = 1000;
    surface.height = 500;
    surface.colorSurface = true;
    surface.flags = kSurfaceCreateDynamicScale;
    RenderSurfaceBase* colors[1] = {&surface};
    RenderTexture* owners[1] = {texture};
    m_Camera->SetTargetBuffersInternal(texture, 1, colors, nullptr, owners);
    for (bool allow : {false, true})
    {
        m_Camera->SetAllowDynamicResolution(allow);
        m_Camera->SetPixelRect(Rectf{0, 0, 250, 125});
        EXPECT_EQ((Rectf{0.0f, 0.0f, 0.5f, 0.5f}), m_Camera->GetNormalizedViewportRect()) << allow;
        EXPECT_EQ((Rectf{0, 0, 250, 125}), m_Camera->GetPixelRect()) << allow;
    }
    m_Camera->ResetTargetBuffers();
    DestroyObjectImmediate(texture);
    GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
    caps.supportsDynamicResolution = savedSupport;
}

TEST_F(CameraProjectionTest, ValidityToRender)
{
    struct Case
    {
        Rectf viewport;
        bool orthographic;
        float nearClip, farClip, size, fieldOfView;
        bool valid;
    };
    const Rectf full{0, 0, 1, 1};
    const Case cases[] = {
        {full, false, 0.3f, 1000.0f, 5.0f, 60.0f, true},
        {Rectf{1, 0, 1, 1}, false, 0.3f, 1000.0f, 5.0f, 60.0f, false},
        {Rectf{0.99f, 0, 1, 1}, false, 0.3f, 1000.0f, 5.0f, 60.0f, true},
        {Rectf{-1, 0, 1, 1}, false, 0.3f, 1000.0f, 5.0f, 60.0f, false},
        {Rectf{0, 0, 1, 0}, false, 0.3f, 1000.0f, 5.0f, 60.0f, false},
        {full, false, 0.0f, 1000.0f, 5.0f, 60.0f, false},
        {full, true, 0.0f, 1000.0f, 5.0f, 60.0f, true},
        {full, true, 0.0f, 1000.0f, 0.0f, 60.0f, false},
        {full, false, 10.0f, 10.0f, 5.0f, 60.0f, false},
        {full, false, 0.3f, 1000.0f, 5.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        m_Camera->SetNormalizedViewportRect(c.viewport);
        m_Camera->SetOrthographic(c.orthographic);
        m_Camera->SetNear(c.nearClip);
        m_Camera->SetFar(c.farClip);
        m_Camera->SetOrthographicSize(c.size);
        m_Camera->SetFieldOfView(c.fieldOfView);
        EXPECT_EQ(c.valid, m_Camera->IsValidToRender()) << c.viewport.x << " " << c.orthographic << " " << c.nearClip;
    }
}

TEST_F(CameraProjectionTest, ProjectionPlanesReadBackAndDepthParameters)
{
    m_Camera->SetNear(1.0f);
    m_Camera->SetFar(100.0f);
    struct Case
    {
        bool reversed;
        Vector4f expected;
    };
    for (const Case& c : {Case{false, Vector4f(-99, 100, -0.99f, 1)}, Case{true, Vector4f(99, 1, 0.99f, 0.01f)}})
    {
        const Vector4f z = m_Camera->CalculateZBufferParams(c.reversed);
        EXPECT_NEAR(c.expected.x, z.x, 1e-4f) << c.reversed;
        EXPECT_NEAR(c.expected.y, z.y, 1e-4f) << c.reversed;
        EXPECT_NEAR(c.expected.z, z.z, 1e-6f) << c.reversed;
        EXPECT_NEAR(c.expected.w, z.w, 1e-6f) << c.reversed;
    }

    Matrix4x4f user;
    user.SetPerspective(50.0f, 2.0f, 0.5f, 40.0f);
    m_Camera->SetProjectionMatrix(user);
    EXPECT_NEAR(0.5f, m_Camera->GetProjectionNear(), 1e-4f);
    EXPECT_NEAR(40.0f, m_Camera->GetProjectionFar(), 0.01f);
    // The skybox takes the user projection, with its own depth range.
    const Matrix4x4f skybox = m_Camera->GetSkyboxProjectionMatrix(2.0f);
    EXPECT_EQ(user[0], skybox[0]);
    EXPECT_FLOAT_EQ(-(100.0f + 2.0f) / 98.0f, skybox[10]);

    // An oblique near plane keeps the previous skybox projection.
    Matrix4x4f oblique = user;
    oblique[2] = 0.25f;
    m_Camera->SetProjectionMatrix(oblique);
    EXPECT_EQ(user[0], m_Camera->GetSkyboxProjectionMatrix(2.0f)[0]);
    EXPECT_EQ(1.0f, m_Camera->GetProjectionNear());

    m_Camera->ResetProjectionMatrix();
    EXPECT_EQ(1.0f, m_Camera->GetProjectionNear());
    Matrix4x4f implicit;
    implicit.SetPerspective(60.0f, m_Camera->GetAspect(), 1.0f, 100.0f);
    EXPECT_TRUE(CompareApproximately(implicit, m_Camera->GetProjectionMatrix()));

    // A matrix state taken out comes back whole.
    Camera::MatrixState saved;
    m_Camera->GetMatrixState(saved);
    m_Camera->SetProjectionMatrix(user);
    EXPECT_NEAR(0.5f, m_Camera->GetProjectionNear(), 1e-4f);
    m_Camera->SetMatrixState(saved);
    EXPECT_EQ(1.0f, m_Camera->GetProjectionNear());
    EXPECT_TRUE(CompareApproximately(implicit, m_Camera->GetProjectionMatrix()));

    // Each deferred path only where the device offers it.
    const GraphicsCaps savedCaps = GetGraphicsCaps();
    for (const bool offered : {false, true})
    {
        GetGraphicsCaps().hasDeferredShading = offered;
        GetGraphicsCaps().hasPrePassRenderLoop = offered;
        for (const int32_t path : {2, 3})
        {
            m_Camera->SetRenderingPath(path);
            EXPECT_EQ(offered ? path : 1, m_Camera->GetActualRenderingPath()) << path;
        }
    }
    GetGraphicsCaps() = savedCaps;
    // An orthographic camera never renders deferred.
    m_Camera->SetRenderingPath(3);
    m_Camera->SetOrthographic(true);
    EXPECT_EQ(1, m_Camera->GetActualRenderingPath());
    m_Camera->SetRenderingPath(0);
    EXPECT_EQ(0, m_Camera->GetActualRenderingPath());
}

TEST_F(CameraProjectionTest, WorldScreenAndViewportConversions)
{
    m_GameObject->GetTransformPtr()->SetPosition(Vector3f(0, 0, -10));
    // Straight ahead lands in the middle of the screen at its distance.
    Vector3f screen = m_Camera->WorldToScreenPoint(Vector3f(0, 0, 0));
    EXPECT_NEAR(500.0f, screen.x, 1e-3f);
    EXPECT_NEAR(250.0f, screen.y, 1e-3f);
    EXPECT_NEAR(10.0f, screen.z, 1e-4f);
    EXPECT_LT(m_Camera->WorldToScreenPoint(Vector3f(0, 0, -20)).z, 0.0f);

    const Vector3f world(2.0f, -1.0f, 5.0f);
    for (bool orthographic : {false, true})
    {
        m_Camera->SetOrthographic(orthographic);
        screen = m_Camera->WorldToScreenPoint(world);
        const Vector3f back = m_Camera->ScreenToWorldPoint(screen);
        EXPECT_NEAR(world.x, back.x, 2e-3f) << orthographic;
        EXPECT_NEAR(world.y, back.y, 2e-3f) << orthographic;
        EXPECT_NEAR(world.z, back.z, 2e-3f) << orthographic;
        const Vector3f viewport = m_Camera->WorldToViewportPoint(world);
        EXPECT_NEAR(screen.x / 1000.0f, viewport.x, 1e-5f);
        const Vector3f fromViewport = m_Camera->ViewportToWorldPoint(viewport);
        EXPECT_NEAR(world.x, fromViewport.x, 2e-3f) << orthographic;
    }

    // Orthographic rays are parallel; perspective rays start on the near plane.
    Vector3f originA, directionA, originB, directionB;
    m_Camera->ScreenPointToRay(Vector2f(10, 10), originA, directionA);
    m_Camera->ScreenPointToRay(Vector2f(900, 400), originB, directionB);
    EXPECT_NEAR(1.0f, Dot(directionA, directionB), 1e-6f);
    EXPECT_NEAR(-10.0f + 0.3f, originA.z, 1e-3f);
    m_Camera->SetOrthographic(false);
    m_Camera->ViewportPointToRay(Vector2f(0.5f, 0.5f), originA, directionA);
    EXPECT_NEAR(1.0f, directionA.z, 1e-5f);
    m_Camera->ScreenPointToRay(Vector2f(0, 0), originB, directionB);
    EXPECT_LT(Dot(directionA, directionB), 0.99f);

    m_Camera->ResetAspect();
    ASSERT_FLOAT_EQ(2.0f, m_Camera->GetAspect());
    Vector3f corners[4];
    m_Camera->CalculateFrustumCorners(Rectf{0, 0, 1, 1}, 10.0f, corners);
    const float halfHeight = 10.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(-halfHeight * 2.0f, corners[0].x, 1e-3f);
    EXPECT_NEAR(-halfHeight, corners[0].y, 1e-3f);
    EXPECT_NEAR(halfHeight, corners[2].y, 1e-3f);
    EXPECT_EQ(10.0f, corners[1].z);
}

TEST_F(CameraProjectionTest, PointsThatCannotBeUnprojectedAreReported)
{
    UseScreen(0, 0);
    LogCapture log;
    const Vector3f world = m_Camera->ScreenToWorldPoint(Vector3f(1, 2, 3));
    EXPECT_EQ(Vector3f::zero, world);
    EXPECT_EQ(1, log.Count("Screen position out of view frustum (screen pos 1.000000, 2.000000, 3.000000) (Camera rect 0 0 0 0)"));
    // An empty rect gives the fallback ray without a report.
    Vector3f origin, direction;
    m_Camera->ScreenPointToRay(Vector2f(1, 2), origin, direction);
    EXPECT_EQ(Vector3f(0, 0, 1), direction);
    EXPECT_EQ(1, log.Count("Screen position out of view frustum"));
}

// A camera on a screen of no size is asked every frame (particle far-plane widths,
// scripts): its empty rect is reported once, and again only after it had pixels; a
// point a rect with pixels cannot unproject is reported each time.
TEST_F(CameraProjectionTest, AnEmptyRectIsReportedOncePerStretch)
{
    const char kReport[] = "Screen position out of view frustum (screen pos 0.000000, 0.000000, 1000.000000) (Camera rect 0 0 0 0)";
    GameObject* other = MakeGameObject("other camera");
    Camera* second = static_cast<Camera*>(AddComponent(*other, &Camera::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, second);
    LogCapture log;
    UseScreen(0, 0);
    for (int frame = 0; frame < 50; ++frame)
    {
        EXPECT_EQ(Vector3f::zero, m_Camera->ScreenToWorldPoint(Vector3f(0, 0, 1000)));
        second->ScreenToWorldPoint(Vector3f(0, 0, 1000));
    }
    EXPECT_EQ(2, log.Count(kReport)) << "once for each camera";
    UseScreen(1000, 500);
    const Vector3f world = m_Camera->ScreenToWorldPoint(Vector3f(500, 250, 10));
    EXPECT_NEAR(10.0f, world.z, 1e-3f);
    UseScreen(0, 0);
    m_Camera->ScreenToWorldPoint(Vector3f(0, 0, 1000));
    m_Camera->ScreenToWorldPoint(Vector3f(0, 0, 1000));
    EXPECT_EQ(3, log.Count(kReport)) << "again after the rect had pixels";
    DestroyObjectImmediate(other);
}

TEST_F(CameraProjectionTest, StereoNeedsAnActiveXRDeviceAndATargetEye)
{
    RenderTexture* texture = NewTestObject<RenderTexture>();
    texture->SetWidth(64);
    texture->SetHeight(32);
    struct Case
    {
        const char* name;
        bool xr;
        int32_t targetEye;
        bool targetTexture;
        int32_t cameraType;
        bool stereo;
    } cases[] = {
        {"no device", false, 3, false, Camera::kCameraTypeGame, false},
        {"both eyes", true, 3, false, Camera::kCameraTypeGame, true},
        {"no eye", true, 0, false, Camera::kCameraTypeGame, false},
        {"into a texture, not rendering stereo", true, 3, true, Camera::kCameraTypeGame, false},
        {"a preview camera while the world does not play", true, 3, true, Camera::kCameraTypePreview, true},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CameraTestXRDevice> xr(c.xr ? new CameraTestXRDevice : nullptr);
        m_Camera->SetStereoTargetEye(c.targetEye);
        m_Camera->SetTargetTextureInstanceID(c.targetTexture ? texture->GetInstanceID() : 0);
        m_Camera->SetCameraType(c.cameraType);
        EXPECT_EQ(m_Camera->GetStereoEnabled(), c.stereo) << c.name;
        // A stereo camera without a target covers the device's eye texture.
        if (c.stereo && !c.targetTexture)
        {
            EXPECT_EQ((Rectf{0, 0, 800, 600}), m_Camera->GetPixelRect()) << c.name;
        }
    }
    m_Camera->SetTargetTextureInstanceID(0);
    DestroyObjectImmediate(texture);
}

TEST_F(CameraProjectionTest, AnXRDeviceDrivesTheFieldOfViewOfItsCameras)
{
    const char* kRefused = "Cannot set field of view on this camera while VR is enabled.";
    CameraTestXRDevice xr;
    xr.controlsFieldOfView = true;
    m_Camera->SetFieldOfView(50.0f);
    // A game camera follows the device only while the world plays, which it does not here.
    EXPECT_FALSE(m_Camera->UsesXRFieldOfView());
    EXPECT_FLOAT_EQ(50.0f, m_Camera->GetFieldOfView());

    m_Camera->SetCameraType(Camera::kCameraTypePreview);
    ASSERT_TRUE(m_Camera->UsesXRFieldOfView());
    // The implicit projection and the sky's are made with the device's angle, and follow
    // it when the device changes it; the camera's own angle stays saved.
    for (const float device : {100.0f, 80.0f})
    {
        xr.fieldOfView = device;
        const float focal = 1.0f / std::tan(device * 0.5f * 3.14159265f / 180.0f);
        EXPECT_NEAR(focal, m_Camera->GetProjectionMatrix()[5], 1e-5f) << device;
        EXPECT_NEAR(focal, m_Camera->GetSkyboxProjectionMatrix(0.3f)[5], 1e-5f) << device;
    }
    xr.fieldOfView = 100.0f;
    EXPECT_FLOAT_EQ(100.0f, m_Camera->GetFieldOfView());
    {
        LogCapture log;
        m_Camera->SetFieldOfView(30.0f);
        EXPECT_EQ(1, log.Count(kRefused));
        EXPECT_FLOAT_EQ(100.0f, m_Camera->GetFieldOfView());
    }
    // Once the device lets go, the camera's own value comes back, once.
    m_Camera->SetCameraType(Camera::kCameraTypeGame);
    m_Camera->RestoreUserFieldOfView();
    EXPECT_FLOAT_EQ(50.0f, m_Camera->GetFieldOfView());
    m_Camera->SetFieldOfView(40.0f);
    m_Camera->RestoreUserFieldOfView();
    EXPECT_FLOAT_EQ(40.0f, m_Camera->GetFieldOfView());
    // A restore while the device still drives the camera is refused and forgotten.
    m_Camera->SetCameraType(Camera::kCameraTypePreview);
    m_Camera->GetFieldOfView();
    {
        LogCapture log;
        m_Camera->RestoreUserFieldOfView();
        EXPECT_EQ(1, log.Count(kRefused));
    }
    m_Camera->SetCameraType(Camera::kCameraTypeGame);
    m_Camera->RestoreUserFieldOfView();
    EXPECT_FLOAT_EQ(100.0f, m_Camera->GetFieldOfView());
}

// An angle a script sets while the device does not drive the camera is the camera's
// own from then on: letting the device go afterwards, with or without the device
// driving the camera again in between, keeps that angle rather than an older one.
TEST_F(CameraProjectionTest, AnAngleSetWhileTheDeviceDoesNotDriveTheCameraIsTheOneKept)
{
    CameraTestXRDevice xr;
    xr.controlsFieldOfView = true;
    xr.fieldOfView = 90.0f;
    for (const bool drivenAgain : {false, true})
    {
        SCOPED_TRACE(drivenAgain ? "driven again before the device lets go" : "the device lets go at once");
        m_Camera->SetCameraType(Camera::kCameraTypeGame);
        m_Camera->SetFieldOfView(50.0f);
        m_Camera->SetCameraType(Camera::kCameraTypePreview);
        ASSERT_FLOAT_EQ(90.0f, m_Camera->GetFieldOfView());
        // The device stops driving this camera (a game camera outside play) and a
        // script sets its angle.
        m_Camera->SetCameraType(Camera::kCameraTypeGame);
        m_Camera->SetFieldOfView(40.0f);
        EXPECT_FLOAT_EQ(40.0f, m_Camera->GetFieldOfView());
        if (drivenAgain)
        {
            m_Camera->SetCameraType(Camera::kCameraTypePreview);
            EXPECT_FLOAT_EQ(90.0f, m_Camera->GetFieldOfView());
            m_Camera->SetCameraType(Camera::kCameraTypeGame);
        }
        m_Camera->RestoreUserFieldOfView();
        EXPECT_FLOAT_EQ(40.0f, m_Camera->GetFieldOfView());
    }
}

TEST_F(CameraProjectionTest, EyeMatricesSeparationAndTheSingleCullTolerance)
{
    EXPECT_FALSE(m_Camera->AreStereoViewMatricesWithinSingleCullTolerance()) << "no device";
    CameraTestXRDevice xr;
    // The device's eye matrices until a script sets its own.
    EXPECT_EQ(CameraTestXRDevice::EyeView(1).GetPosition(), m_Camera->GetStereoViewMatrix(1).GetPosition());
    EXPECT_EQ(CameraTestXRDevice::EyeProjection(70.0f)[5], m_Camera->GetStereoProjectionMatrix(0)[5]);
    EXPECT_FLOAT_EQ(0.022f, m_Camera->GetStereoSeparation());
    xr.separation = 0.064f;
    EXPECT_FLOAT_EQ(0.064f, m_Camera->GetStereoSeparation());
    xr.separation = 0.0f;

    // With separation s the eyes may sit (s / 2 + 0.001) from the combined view (x = 0).
    Matrix4x4f rotated;
    rotated.SetScale(Vector3f(-1.0f, 1.0f, -1.0f));
    struct Case
    {
        float offset;
        bool rotate;
        bool within;
    } cases[] = {{0.01f, false, true}, {0.0115f, false, true}, {0.0125f, false, false}, {0.0f, true, false}};
    for (const Case& c : cases)
    {
        Matrix4x4f left = c.rotate ? rotated : Matrix4x4f::identity;
        left.SetPosition(Vector3f(-c.offset, 0.0f, 0.0f));
        Matrix4x4f right = Matrix4x4f::identity;
        right.SetPosition(Vector3f(c.offset, 0.0f, 0.0f));
        m_Camera->SetStereoViewMatrix(0, left);
        m_Camera->SetStereoViewMatrix(1, right);
        EXPECT_EQ(c.within, m_Camera->AreStereoViewMatricesWithinSingleCullTolerance()) << c.offset << c.rotate;
    }
    // The script's eye views are kept; the device's separation is not used with them.
    xr.separation = 0.064f;
    EXPECT_FLOAT_EQ(0.022f, m_Camera->GetStereoSeparation());
    EXPECT_EQ(0.0f, m_Camera->GetStereoViewMatrix(1).GetPosition().x);
    m_Camera->ResetStereoViewMatrices();
    EXPECT_EQ(2.0f, m_Camera->GetStereoViewMatrix(1).GetPosition().x);
    EXPECT_FLOAT_EQ(0.064f, m_Camera->GetStereoSeparation());
}

TEST_F(CameraProjectionTest, SinglePassStereoNeedsBothEyesAndTheDevicesMatrices)
{
    CameraTestXRDevice xr;
    struct Case
    {
        int32_t targetEye;
        bool devicePass;
        bool scriptViews;
        bool scriptProjection;
        bool capturedProjections;
        bool single;
    } cases[] = {
        {3, false, false, false, false, true},
        {1, false, false, false, false, false},
        {1, true, false, false, false, true},
        {3, false, true, false, false, false},
        {3, false, false, true, false, false},
        {3, false, false, true, true, true},
    };
    for (const Case& c : cases)
    {
        m_Camera->SetStereoTargetEye(c.targetEye);
        xr.onePass = c.devicePass;
        m_Camera->ResetStereoViewMatrices();
        m_Camera->ResetStereoProjectionMatrices();
        if (c.scriptViews)
            m_Camera->SetStereoViewMatrix(0, Matrix4x4f::identity);
        if (c.scriptProjection)
            m_Camera->SetStereoProjectionMatrix(0, Matrix4x4f::identity);
        if (c.capturedProjections)
        {
            m_Camera->CaptureStereoNonJitteredProjection(0);
            m_Camera->CaptureStereoNonJitteredProjection(1);
        }
        EXPECT_EQ(c.single, m_Camera->UsesSinglePassStereo()) << c.targetEye << c.devicePass << c.scriptViews << c.scriptProjection;
        EXPECT_EQ(c.devicePass, m_Camera->UsesDeviceSinglePass());
    }
    // A captured projection is the device's, whatever the script set.
    EXPECT_EQ(CameraTestXRDevice::EyeProjection(70.0f)[5], m_Camera->GetStereoNonJitteredProjectionMatrix(0)[5]);
    EXPECT_EQ(1.0f, m_Camera->GetStereoProjectionMatrix(0)[5]);
}

TEST_F(CameraProjectionTest, AStereoCameraRegistersWithTheDeviceAndKeepsAHistoryPerEye)
{
    CameraTestXRDevice xr;
    m_Camera->Awake(0);
    EXPECT_EQ(std::vector<std::string>{"add"}, xr.log);
    // Joining the manager starts each eye's history from the device's matrices.
    m_Camera->SetEnabled(false);
    m_Camera->SetEnabled(true);
    const Matrix4x4f expected = CameraTestXRDevice::EyeProjection(71.0f) * CameraTestXRDevice::EyeView(1);
    const Matrix4x4f& history = m_Camera->GetStereoPreviousViewProjectionMatrix(1);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(expected[i], history[i]) << i;
    // The frame's end keeps the eyes' matrices; the mono history is left alone.
    const Matrix4x4f mono = m_Camera->GetPreviousViewProjectionMatrix();
    m_Camera->SetStereoViewMatrix(1, Matrix4x4f::identity);
    m_Camera->CommitViewProjectionHistory();
    EXPECT_EQ(0, memcmp(mono.GetPtr(), m_Camera->GetPreviousViewProjectionMatrix().GetPtr(), sizeof(float) * 16));
    EXPECT_FLOAT_EQ(expected[12], m_Camera->GetStereoPreviousViewProjectionMatrix(1)[12]);
}

TEST_F(CameraProjectionTest, AnXREyeTextureDrawnInStereoTakesTheCamerasRect)
{
    m_Camera->SetNormalizedViewportRect(Rectf{0.5f, 0.0f, 0.5f, 1.0f});
    RenderTexture* texture = NewTestObject<RenderTexture>();
    texture->SetWidth(64);
    texture->SetHeight(32);
    m_Camera->SetCurrentTargetTexture(texture);
    struct Case
    {
        int32_t vrUsage;
        bool renderingStereo;
        std::vector<int> rect;
    } cases[] = {
        {0, false, {0, 0, 64, 32}},
        {1, false, {0, 0, 64, 32}},
        {0, true, {0, 0, 64, 32}},
        {1, true, {500, 0, 500, 500}},
    };
    for (const Case& c : cases)
    {
        texture->SetVRUsage(c.vrUsage);
        m_Camera->SetIsRenderingStereo(c.renderingStereo);
        const RectInt rect = m_Camera->GetCurrentTargetPixelRect();
        EXPECT_EQ(c.rect, (std::vector<int>{rect.x, rect.y, rect.width, rect.height})) << c.vrUsage << c.renderingStereo;
    }
    m_Camera->SetIsRenderingStereo(false);
    m_Camera->SetCurrentTargetTexture(nullptr);
    DestroyObjectImmediate(texture);
}

// The graphics plug-ins are asked query 8 for every target texture; one answering true
// keeps an XR eye texture drawn in stereo at the texture's own rect.
TEST_F(CameraProjectionTest, AGraphicsPluginCanKeepTheEyeTexturesOwnRect)
{
    RegisterTargetRectPlugin();
    m_Camera->SetNormalizedViewportRect(Rectf{0.5f, 0.0f, 0.5f, 1.0f});
    RenderTexture* texture = NewTestObject<RenderTexture>();
    texture->SetWidth(64);
    texture->SetHeight(32);
    texture->SetVRUsage(1);
    m_Camera->SetIsRenderingStereo(true);
    s_TargetRectPluginQueries.clear();
    const RectInt screenTarget = m_Camera->GetCurrentTargetPixelRect();
    EXPECT_EQ((std::vector<int>{500, 0, 500, 500}), (std::vector<int>{screenTarget.x, screenTarget.y, screenTarget.width, screenTarget.height}));
    EXPECT_TRUE(s_TargetRectPluginQueries.empty()) << "no target texture, nothing asked";
    m_Camera->SetCurrentTargetTexture(texture);
    const struct
    {
        bool answer;
        std::vector<int> rect;
    } cases[] = {{false, {500, 0, 500, 500}}, {true, {0, 0, 64, 32}}};
    for (const auto& c : cases)
    {
        s_TargetRectPluginAnswer = c.answer;
        s_TargetRectPluginQueries.clear();
        const RectInt rect = m_Camera->GetCurrentTargetPixelRect();
        EXPECT_EQ(c.rect, (std::vector<int>{rect.x, rect.y, rect.width, rect.height})) << c.answer;
        EXPECT_EQ(std::vector<int32_t>{8}, s_TargetRectPluginQueries) << c.answer;
    }
    s_TargetRectPluginAnswer = false;
    m_Camera->SetIsRenderingStereo(false);
    m_Camera->SetCurrentTargetTexture(nullptr);
    DestroyObjectImmediate(texture);
}

TEST_F(CameraProjectionTest, TheEyeViewportReplacesTheCamerasWhenDrawingIntoAnEyesTexture)
{
    const Rectf own{0.5f, 0.0f, 0.5f, 1.0f};
    m_Camera->SetNormalizedViewportRect(own);
    RenderTexture* texture = NewTestObject<RenderTexture>();
    RenderTexture* eyeTexture = NewTestObject<RenderTexture>();
    eyeTexture->SetEyeTexture(true);
    EXPECT_EQ(own, m_Camera->GetNormalizedViewportRect(texture, true)) << "no device";
    {
        CameraTestXRDevice xr;
        struct Case
        {
            RenderTexture* texture;
            bool eyeViewport;
            bool deviceViewport;
        } cases[] = {
            {texture, true, true},
            {texture, false, false},
            {nullptr, true, false},
            {eyeTexture, true, false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.deviceViewport ? xr.eyeViewport : own, m_Camera->GetNormalizedViewportRect(c.texture, c.eyeViewport))
                << (c.texture == eyeTexture) << (c.texture != nullptr) << c.eyeViewport;
    }
    DestroyObjectImmediate(texture);
    DestroyObjectImmediate(eyeTexture);
}
