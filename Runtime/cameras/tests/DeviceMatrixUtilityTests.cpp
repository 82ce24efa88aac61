// Pixel rounding, device matrix set-ups and savers, frustum planes, the point
// conversions between world space and pixels, and the glossy mip levels.

#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/objects/RectTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Rectf MakeRect(float x, float y, float width, float height)
{
    Rectf rect;
    rect.x = x;
    rect.y = y;
    rect.width = width;
    rect.height = height;
    return rect;
}

// The null device keeps the viewport it is given.
class ViewportDevice : public NullGfxDevice
{
public:
    void SetViewport(const RectInt& rect) override { m_Viewport = rect; }
    RectInt GetViewport() const override { return m_Viewport; }

private:
    RectInt m_Viewport;
};

class DeviceMatrixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Previous = GetGfxDevice();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override { SetGfxDevice(m_Previous); }

    ViewportDevice m_Device;
    GfxDevice* m_Previous = nullptr;
};

void ExpectMatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << "element " << i;
}
} // namespace

TEST(RoundRectToPixelsTest, FloorsTheLowerEdgesAndTruncatesTheUpperOnes)
{
    struct Case
    {
        Rectf rect;
        RectInt expected;
    };
    const Case cases[] = {
        {MakeRect(0.5f, 0.5f, 10, 10), {1, 1, 10, 10}},
        {MakeRect(-0.7f, 0, 1, 1), {-1, 0, 1, 1}},
        {MakeRect(0.4f, 0.6f, 10.2f, 9.5f), {0, 1, 11, 9}},
        // The right edge at -1.5 truncates toward zero to -1, not down to -2.
        {MakeRect(-3.0f, -3.0f, 1.0f, 1.0f), {-3, -3, 2, 2}},
    };
    for (const Case& c : cases)
    {
        const RectInt r = RoundRectToPixels(c.rect);
        EXPECT_EQ(c.expected.x, r.x) << c.rect.x;
        EXPECT_EQ(c.expected.y, r.y) << c.rect.y;
        EXPECT_EQ(c.expected.width, r.width) << c.rect.x;
        EXPECT_EQ(c.expected.height, r.height) << c.rect.y;
    }
}

TEST_F(DeviceMatrixTest, PixelMatricesAndSaversRestoreTheDeviceState)
{
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f view;
    view.SetScale(Vector3f(2, 2, 2));
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    m_Device.SetProjectionMatrix(projection);
    m_Device.SetViewMatrix(view);
    m_Device.SetWorldMatrix(world);
    {
        GfxDeviceMatricesSaver saver;
        LoadPixelMatrixForRect(MakeRect(10, 20, 100, 50), true);
        Matrix4x4f ortho;
        ortho.SetOrtho(10, 110, 20, 70, -1, 100);
        ExpectMatrixNear(ortho, m_Device.GetProjectionMatrix());
        ExpectMatrixNear(Matrix4x4f::identity, m_Device.GetViewMatrix());
        m_Device.SetUnitOrthoProjection(-1.0f, 100.0f);
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        ExpectMatrixNear(ortho, m_Device.GetProjectionMatrix());
    }
    ExpectMatrixNear(projection, m_Device.GetProjectionMatrix());
    ExpectMatrixNear(view, m_Device.GetViewMatrix());
    ExpectMatrixNear(world, m_Device.GetWorldMatrix());
    EXPECT_TRUE(m_Device.AreClipPlanesValid());
    {
        GfxDeviceViewProjectionSaver saver;
        LoadPixelMatrixForRect(MakeRect(0, 0, 4, 4), false);
        ExpectMatrixNear(view, m_Device.GetViewMatrix());
    }
    ExpectMatrixNear(projection, m_Device.GetProjectionMatrix());

    GLViewport(MakeRect(0.5f, 0.5f, 10, 10));
    const RectInt viewport = m_Device.GetViewport();
    EXPECT_EQ(1, viewport.x);
    EXPECT_EQ(10, viewport.width);
}

TEST(ProjectionPlanesTest, IdentityGivesTheUnitCubeFacingInward)
{
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(Matrix4x4f::identity, planes);
    const Plane expected[] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    for (int i = 0; i < kPlaneFrustumCount; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i].a, planes[i].a) << i;
        EXPECT_FLOAT_EQ(expected[i].b, planes[i].b) << i;
        EXPECT_FLOAT_EQ(expected[i].c, planes[i].c) << i;
        EXPECT_FLOAT_EQ(expected[i].d, planes[i].d) << i;
    }

    // A perspective projection: the near plane sits at distance 0.3 along -z and
    // every normal has unit length; the robust far plane matches the plain one.
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
    Plane robust[kPlaneFrustumCount];
    ExtractProjectionPlanes(projection, planes);
    ExtractProjectionPlanesRobust(projection, robust);
    for (int i = 0; i < kPlaneFrustumCount; ++i)
        EXPECT_NEAR(1.0f, Magnitude(planes[i].GetNormal()), 1e-5f) << i;
    EXPECT_NEAR(-0.3f, planes[kPlaneFrustumNear].d, 1e-4f);
    EXPECT_NEAR(1000.0f, planes[kPlaneFrustumFar].d, 0.5f);
    EXPECT_NEAR(planes[kPlaneFrustumFar].d, robust[kPlaneFrustumFar].d, 0.5f);
    EXPECT_NEAR(1.0f, robust[kPlaneFrustumFar].c, 1e-5f);
}

// A nearly infinite projection (depth term a few millionths from -1) has a far normal of a
// few millionths: the robust form keeps it and puts the plane far away, instead of taking
// it for no normal at all.
TEST(ProjectionPlanesTest, TheRobustFarPlaneOfANearlyInfiniteProjectionLiesFarAway)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
    projection.Get(2, 2) = -1.0f - 2e-6f;
    projection.Get(2, 3) = -0.6f;
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanesRobust(projection, planes);
    const Plane& far = planes[kPlaneFrustumFar];
    EXPECT_NEAR(1.0f, Magnitude(far.GetNormal()), 1e-5f);
    EXPECT_NEAR(1.0f, far.c, 1e-5f);
    // About 3e5; exactly 0.6 over the stored term's distance from -1.
    const float expected = 0.6f / -(1.0f + projection.Get(2, 2));
    EXPECT_NEAR(expected, far.d, expected * 1e-4f);
}

TEST(ScreenProjectionTest, PointsRoundTripThroughThePixelRect)
{
    // A camera at (0, 0, 10) looking down -z.
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetTranslate(Vector3f(0, 0, 10));
    Matrix4x4f worldToCamera;
    worldToCamera.SetTranslate(Vector3f(0, 0, -10));
    const RectInt rect{100, 50, 640, 480};
    for (bool orthographic : {false, true})
    {
        Matrix4x4f projection;
        if (orthographic)
            projection.SetOrtho(-4, 4, -3, 3, 0.3f, 100.0f);
        else
            projection.SetPerspective(60.0f, 640.0f / 480.0f, 0.3f, 100.0f);
        const Matrix4x4f worldToClip = projection * worldToCamera;
        Matrix4x4f clipToWorld;
        ASSERT_TRUE(InvertMatrix4x4Full(worldToClip.GetPtr(), clipToWorld.GetPtr()));

        Vector3f screen;
        ASSERT_TRUE(ProjectPointToScreen(Vector3f(0, 0, 0), cameraToWorld, worldToClip, rect, screen));
        EXPECT_NEAR(420.0f, screen.x, 1e-3f);
        EXPECT_NEAR(290.0f, screen.y, 1e-3f);
        EXPECT_NEAR(10.0f, screen.z, 1e-4f);

        const Vector3f point(1.5f, -0.75f, 2.0f);
        ASSERT_TRUE(ProjectPointToScreen(point, cameraToWorld, worldToClip, rect, screen));
        Vector3f back;
        ASSERT_TRUE(UnprojectScreenPoint(screen, cameraToWorld, clipToWorld, rect, back)) << orthographic;
        EXPECT_NEAR(point.x, back.x, 1e-3f) << orthographic;
        EXPECT_NEAR(point.y, back.y, 1e-3f) << orthographic;
        EXPECT_NEAR(point.z, back.z, 1e-3f) << orthographic;

        // Behind the camera the distance is negative.
        ASSERT_TRUE(ProjectPointToScreen(Vector3f(0, 0, 20), cameraToWorld, worldToClip, rect, screen));
        EXPECT_NEAR(-10.0f, screen.z, 1e-4f);
    }
    // A point on the camera plane of a perspective camera has clip w 0.
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Vector3f screen(5, 5, 5);
    EXPECT_FALSE(ProjectPointToScreen(Vector3f(1, 0, 10), cameraToWorld, projection * worldToCamera, rect, screen));
    EXPECT_EQ(0.0f, screen.x);
    EXPECT_EQ(0.0f, screen.z);
    Vector3f out(5, 5, 5);
    EXPECT_FALSE(UnprojectScreenPoint(Vector3f(1, 1, 1), cameraToWorld, Matrix4x4f::zero, rect, out));
    EXPECT_EQ(0.0f, out.x);
}

TEST(GlossyMipLevelTest, FollowsThePowerCurveAndStaysAtLevelZeroForNarrowCubemaps)
{
    const auto described = [](int32_t width, int32_t mip) {
        const float d = float(width) * 2.0f * std::pow(float(mip) / 6.0f, 1.9f);
        if (d >= 256.0f)
            return 7.0f + (d - 256.0f) / 256.0f;
        int k = 7;
        while (k > 0 && float(1 << k) > d)
            --k;
        return float(k - 1) + (d - float(1 << k)) / float(1 << k);
    };
    struct Case
    {
        int32_t width;
        int32_t mip;
    };
    // 256 wide: d = 17 at mip 1 (level 3 + 1/16); 1024 wide reaches past 256.
    const Case cases[] = {{256, 1}, {256, 3}, {1024, 4}, {128, 2}, {64, 1}, {8, 1}, {16, 1}, {4, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(described(c.width, c.mip), CalculateGlossyMipLevel(c.width, c.mip), 1e-4f) << c.width << " " << c.mip;
    EXPECT_NEAR(3.0625f, CalculateGlossyMipLevel(256, 1), 0.01f);
    // Below d = 1 (an 8-texel cubemap's first glossy mip: d = 0.53) the level comes
    // from k = 0, never from a negative power.
    EXPECT_GT(CalculateGlossyMipLevel(8, 1), -1.5f);
    EXPECT_NEAR(-2.0f + 16.0f * std::pow(1.0f / 6.0f, 1.9f), CalculateGlossyMipLevel(8, 1), 1e-4f);
    EXPECT_EQ(7.0f, CalculateGlossyMipLevel(8, 3));
}
