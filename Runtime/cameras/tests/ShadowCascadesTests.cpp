/*
 * Checks the arithmetic that leads from a light and a camera to a shadow map: cascade splits and
 * fits, atlas tiles, map size and format, light matrices, bias, and the keys that order shadow
 * casters. The cascade fit tests start from the scene that MakeCascadeInput builds. Where a matrix
 * is the result, the tests mostly push known points through it and check where they land. Several
 * tests loop over a table of cases. They share no state, so they can run in any order.
 */
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"
#include "Runtime/math/FrustumGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include <cmath>

namespace
{
// Takes the point with w = 1 and divides by the resulting w, so it also works for perspective
// matrices. A point that gives w = 0, such as one level with a spot light's apex, has no finite
// result, so callers pass points in front of the light.
Vector3f TransformProjective(const Matrix4x4f& m, const Vector3f& p)
{
    const Vector4f r = m.GetColumn(0) * p.x + m.GetColumn(1) * p.y + m.GetColumn(2) * p.z + m.GetColumn(3);
    return Vector3f(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Distance of value / step from the nearest whole number.
float OffWholeMultiple(float value, float step)
{
    // The result lies between 0 and 0.5, and a value just below a multiple counts as close: a
    // ratio of 2.999 gives 0.001, where a plain remainder would give 0.999. Dividing in double
    // adds no float rounding to large ratios.
    const double ratio = static_cast<double>(value) / static_cast<double>(step);
    return static_cast<float>(std::fabs(ratio - std::round(ratio)));
}

// A camera at `position` looking down -z, a light shining straight down, casters
// and receivers on the ground in front of the camera.
DirectionalCascadeInput MakeCascadeInput(int projection, int cascadeCount, const Vector3f& position = Vector3f(0, 1, 0))
{
    DirectionalCascadeInput in;
    // Get takes row and column, so the four writes replace the y and z columns and x stays (1, 0,
    // 0). The map's axes are therefore world x and world z, which the stable fit test relies on
    // when it reads position.x and position.z.
    in.lightToWorld = Matrix4x4f::identity;
    in.lightToWorld.Get(1, 1) = 0.0f; // y axis (0, 0, 1), z axis (0, -1, 0)
    in.lightToWorld.Get(2, 1) = 1.0f;
    in.lightToWorld.Get(1, 2) = -1.0f;
    in.lightToWorld.Get(2, 2) = 0.0f;
    in.casterBounds = MinMaxAABB(Vector3f(-5, 0, -20), Vector3f(5, 2, 0));
    // Wide enough in x and z to hold the view at the shadow distance, where it reaches 40 * tan(30
    // degrees) = 23.1 to each side. Only the height range of -1 to 5 cuts into a slice.
    in.receiverBounds = MinMaxAABB(Vector3f(-60, -1, -60), Vector3f(60, 5, 60));
    in.shadowProjection = projection;
    in.projectionNear = 0.3f;
    in.projectionFar = 100.0f;
    in.cameraProjection.SetPerspective(60.0f, 1.0f, in.projectionNear, in.projectionFar);
    in.cameraToWorld = Matrix4x4f::identity;
    in.cameraToWorld.SetPosition(position);
    Matrix4x4f worldToCamera = Matrix4x4f::identity;
    worldToCamera.SetPosition(-position);
    MultiplyMatrices4x4(in.cameraProjection, worldToCamera, in.worldToClip);
    in.sphereFactor = GetShadowSphereFactor(false, 60.0f);
    in.shadowDistance = 40.0f;
    // A test that changes shadowDistance afterwards keeps these splits, made for 40. With four
    // cascades the second starts at 0.3 + 0.1 * 39.7 = 4.27.
    in.splits = CalculateShadowCascadeSplits(true, cascadeCount, 0.3f, Vector3f(0.1f, 0.25f, 0.5f), in.projectionNear, in.shadowDistance);
    // Two cascades sit side by side in a map of half height, which keeps each tile square at 512
    // by 512.
    in.layout = CalculateShadowAtlasLayout(cascadeCount, 1024, cascadeCount == 2 ? 512 : 1024);
    return in;
}
} // namespace

// A split distance is near + fraction * (shadow distance - near), so 1 + 0.25 * 100 = 26. Entries
// past the last cascade are filled too, each 1% above the one before, distances and fractions
// separately: 101, 102.01, 103.0301 and 1, 1.01, 1.0201.
TEST(ShadowCascadeSplits, DistancesAndFractionsPerCascadeCount)
{
    struct Case
    {
        bool cascaded;
        int count;
        int expectedCount;
        float distances[5];
        float fractions[5];
    };
    // Near 1, shadow distance 101, two-cascade split 0.25, four-cascade splits (0.1, 0.2, 0.5).
    const Case cases[] = {
        {false, 4, 1, {1, 101, 102.01f, 103.0301f, 104.060401f}, {0, 1, 1.01f, 1.0201f, 1.030301f}},
        {true, 1, 1, {1, 101, 102.01f, 103.0301f, 104.060401f}, {0, 1, 1.01f, 1.0201f, 1.030301f}},
        {true, 2, 2, {1, 26, 101, 102.01f, 103.0301f}, {0, 0.25f, 1, 1.01f, 1.0201f}},
        {true, 4, 4, {1, 11, 21, 51, 101}, {0, 0.1f, 0.2f, 0.5f, 1}},
    };
    for (const Case& c : cases)
    {
        const ShadowCascadeSplits s = CalculateShadowCascadeSplits(c.cascaded, c.count, 0.25f, Vector3f(0.1f, 0.2f, 0.5f), 1.0f, 101.0f);
        EXPECT_EQ(s.count, c.expectedCount);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(s.distances[i], c.distances[i], 1e-3f) << "count " << c.count << " entry " << i;
            EXPECT_NEAR(s.fractions[i], c.fractions[i], 1e-5f) << "count " << c.count << " entry " << i;
        }
    }
}

// Two cascades fill one row of tiles, so 1024 becomes 512 in height while the width stays. The
// cube flag wins over the count, since the faces of a cube map have to be square.
TEST(ShadowMapSize, TwoCascadesHalveTheHeightExceptForCubeMaps)
{
    EXPECT_EQ(CalculateShadowMapExtent(1024, 2, false).height, 512);
    EXPECT_EQ(CalculateShadowMapExtent(1024, 2, false).width, 1024);
    EXPECT_EQ(CalculateShadowMapExtent(1024, 4, false).height, 1024);
    EXPECT_EQ(CalculateShadowMapExtent(1024, 1, false).height, 1024);
    EXPECT_EQ(CalculateShadowMapExtent(512, 2, true).height, 512);
}

TEST(ShadowMapSize, DepthFormatIs16BitOnGLVulkanAndNull)
{
    struct Case
    {
        bool prefer32;
        int renderer;
        bool xr16;
        ShadowMapDepthFormat expected;
    };
    const Case cases[] = {
        {true, 17, false, kShadowMapDepth16},  // OpenGL core
        {true, 21, false, kShadowMapDepth16},  // Vulkan
        {true, 4, false, kShadowMapDepth16},   // null device
        {true, 2, false, kShadowMapDepth24},   // Direct3D 11
        {true, 18, true, kShadowMapDepth16},   // XR asks for 16-bit
        {false, 2, false, kShadowMapDepth16},
    };
    // The preference is applied first, then the renderer and the XR request. Renderer 2 gives 24
    // bits when the preference is set, so the 16 bits of the last case come from the preference
    // alone.
    for (const Case& c : cases)
        EXPECT_EQ(ResolveShadowMapDepthFormat(ChooseShadowMapDepthFormat(c.prefer32), c.renderer, c.xr16), c.expected) << c.renderer;
}

TEST(ShadowAtlas, TilesAndTileMatrices)
{
    const ShadowAtlasLayout two = CalculateShadowAtlasLayout(2, 1024, 512);
    EXPECT_EQ(two.tilesAcross, 2);
    EXPECT_EQ(two.tilesDown, 1);
    EXPECT_EQ(two.tileWidth, 512);
    EXPECT_EQ(two.tileHeight, 512);
    const ShadowAtlasLayout one = CalculateShadowAtlasLayout(1, 1024, 1024);
    EXPECT_EQ(one.tileWidth, 1024);
    EXPECT_EQ(one.tileHeight, 1024);

    // Texture space of the tile at column 1, row 1 of a 2 by 2 atlas is its top right quarter.
    const ShadowAtlasLayout four = CalculateShadowAtlasLayout(4, 1024, 1024);
    // The matrix halves x and y and adds 0.5 for column 1 and row 1, so 0 goes to 0.5 and 1 to 1.
    // Depth passes through unchanged, because tiles divide the map's area and not its depth range.
    const Matrix4x4f tile = ShadowAtlasTileMatrix(four, 1, 1);
    const Vector3f low = tile.MultiplyPoint3(Vector3f(0, 0, 0.3f));
    const Vector3f high = tile.MultiplyPoint3(Vector3f(1, 1, 0.3f));
    EXPECT_FLOAT_EQ(low.x, 0.5f);
    EXPECT_FLOAT_EQ(low.y, 0.5f);
    EXPECT_FLOAT_EQ(high.x, 1.0f);
    EXPECT_FLOAT_EQ(high.y, 1.0f);
    EXPECT_FLOAT_EQ(low.z, 0.3f);

    const Vector3f mapped = ShadowTextureSpaceMatrix().MultiplyPoint3(Vector3f(-1, 1, 0));
    EXPECT_FLOAT_EQ(mapped.x, 0.0f);
    EXPECT_FLOAT_EQ(mapped.y, 1.0f);
    EXPECT_FLOAT_EQ(mapped.z, 0.5f);
}

TEST(ShadowLightMatrices, EachCubeFaceLooksAlongItsAxis)
{
    const Vector3f light(2, -3, 5);
    // The order +x, -x, +y, -y, +z, -z is also the order of the face bits in the point caster test
    // further down.
    const Vector3f directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face)
    {
        EXPECT_EQ(CubeFaceLookDirection(face), directions[face]) << face;
        // A point 4 units along the face's direction lies straight ahead of its view.
        const Vector3f v = CalculateCubeFaceView(face, light).MultiplyPoint3(light + directions[face] * 4.0f);
        EXPECT_NEAR(v.x, 0.0f, 1e-6f) << face;
        EXPECT_NEAR(v.y, 0.0f, 1e-6f) << face;
        // Views look down -z, so 4 units ahead means z = -4. The light is off the origin, which
        // makes a wrong translation show up. A face's roll about its axis is not covered.
        EXPECT_NEAR(v.z, -4.0f, 1e-6f) << face;
    }
}

TEST(ShadowLightMatrices, PointAndSpotProjections)
{
    // Range 10: near min(0.1, 0.1) = 0.1 unless the light's own is larger, far 10.1.
    const Vector4f params = PointLightProjectionParams(10.0f, 0.0f, 0.05f);
    // With near 0.1 and far 10.1, x is far / (near - far) = 10.1 / -10 and y is near * far / (near
    // - far) = 1.01 / -10.
    EXPECT_NEAR(params.x, -1.01f, 1e-5f);
    EXPECT_NEAR(params.y, -0.101f, 1e-5f);
    EXPECT_FLOAT_EQ(params.z, 0.05f);
    EXPECT_FLOAT_EQ(params.w, 0.97f);
    // The light's own near plane wins when it is larger, 0.4 over 0.1. For a range of 2 the
    // computed plane is a hundredth of the range, 0.02, below the cap of 0.1.
    EXPECT_FLOAT_EQ(ShadowLightNearPlane(10.0f, 0.4f), 0.4f);
    EXPECT_FLOAT_EQ(ShadowLightNearPlane(2.0f, 0.0f), 0.02f);

    // A spot light at (0, 0, 0) looking down +z: its axis maps to the map's centre, the
    // point at its range to the far end, and the device with reversed depth to the near end.
    for (bool reversed : {false, true})
    {
        Matrix4x4f view, projection, worldToShadow;
        CalculateSpotShadowMatrices(Matrix4x4f::identity, 1.0f, 8.0f, 0.0f, reversed, view, projection, worldToShadow);
        const Vector3f atRange = TransformProjective(worldToShadow, Vector3f(0, 0, 8));
        EXPECT_NEAR(atRange.x, 0.5f, 1e-5f);
        EXPECT_NEAR(atRange.y, 0.5f, 1e-5f);
        EXPECT_NEAR(atRange.z, reversed ? 0.0f : 1.0f, 1e-4f);
        // The rim of a 90 degree cone reaches the map's edge.
        const Vector3f rim = TransformProjective(worldToShadow, Vector3f(4, 0, 4));
        // At depth 4 the cone reaches 4 to the side, so the divide gives 4 / 4 = 1 in clip space
        // and 0.5 * 1 + 0.5 = 1 on the map.
        EXPECT_NEAR(rim.x, 1.0f, 1e-5f);
    }

    // Elements are stored column by column, so 14 and 15 are the z and w of the translation
    // column. A w of 1 keeps the divide defined, which an all-zero matrix would not, and the flag
    // moves the depth from 0 to 1.
    const Matrix4x4f empty = EmptyWorldToShadowMatrix(true);
    EXPECT_FLOAT_EQ(empty[14], 1.0f);
    EXPECT_FLOAT_EQ(empty[15], 1.0f);
    EXPECT_FLOAT_EQ(empty[0], 0.0f);
    EXPECT_FLOAT_EQ(EmptyWorldToShadowMatrix(false)[14], 0.0f);
}

TEST(ShadowCascadeFit, CloseFitCoversItsSliceAndSnapsToTexels)
{
    for (int count : {1, 2, 4})
    {
        const DirectionalCascadeInput in = MakeCascadeInput(0, count);
        Vector3f frustum[8];
        Matrix4x4f clipToWorld;
        InvertMatrix4x4Full(in.worldToClip.GetPtr(), clipToWorld.GetPtr());
        CalculateFrustumCorners(clipToWorld, frustum);
        // Split fractions run from the near plane to the shadow distance, but the frustum corners
        // run to the far plane. t converts between them: 39.7 / 99.7 = 0.398, so a fraction of
        // 0.25 lies about 0.1 of the way along the frustum.
        const float t = (in.shadowDistance - in.projectionNear) / (in.projectionFar - in.projectionNear);
        for (int k = 0; k < count; ++k)
        {
            ShadowCascadeInfo cascade;
            Vector4f sphere(0, 0, 0, 0);
            ASSERT_TRUE(FitDirectionalShadowCascade(in, k, cascade, sphere)) << count << " " << k;
            const Vector3f position = cascade.lightToWorld.GetPosition();
            // The shadow camera has to sit on whole texels along the light's x and y axes, or
            // shadow edges would shimmer as the view moves. The allowance is 0.002 of a texel, for
            // float rounding.
            EXPECT_LT(OffWholeMultiple(Dot(in.lightToWorld.GetAxisX(), position), cascade.texelSizeX), 2e-3f) << count << " " << k;
            EXPECT_LT(OffWholeMultiple(Dot(in.lightToWorld.GetAxisY(), position), cascade.texelSizeY), 2e-3f) << count << " " << k;

            // Every corner of the cascade's slice, brought to the receivers' height
            // range, lands inside the shadow map and its depth range.
            Vector3f slice[8];
            LerpFrustumCorners(frustum, t * in.splits.fractions[k], t * in.splits.fractions[k + 1], slice);
            for (Vector3f corner : slice)
            {
                // Height is depth along this light, so the clamp leaves the corner's place on the
                // map alone and only brings it to where a receiver can be.
                corner.y = std::clamp(corner.y, in.receiverBounds.min.y, in.receiverBounds.max.y);
                const Vector3f uv = TransformProjective(cascade.shadowMatrix, corner);
                // Snapping moves the tile by less than a texel, which only the margin
                // of several cascades makes up for.
                const float texel[3] = {1.0f / static_cast<float>(in.layout.tileWidth), 1.0f / static_cast<float>(in.layout.tileHeight), 1e-5f};
                // x and y may miss by one texel of the tile, 1/1024 with one cascade and 1/512
                // with two or four. Depth gets 1e-5, enough for rounding alone.
                for (int axis = 0; axis < 3; ++axis)
                {
                    EXPECT_GE(uv[axis], -texel[axis]) << count << " " << k << " axis " << axis;
                    EXPECT_LE(uv[axis], 1.0f + texel[axis]) << count << " " << k << " axis " << axis;
                }
            }
            // The close fit reports the split distances unchanged, so consecutive cascades meet
            // without a gap.
            EXPECT_NEAR(cascade.nearDistance, in.splits.distances[k], 1e-3f);
            EXPECT_NEAR(cascade.farDistance, in.splits.distances[k + 1], 1e-3f);
        }
    }
}

// Two cameras that differ only in position must give equal texel sizes, or shadow edges would
// crawl while the camera moves.
TEST(ShadowCascadeFit, StableFitSizeDoesNotChangeWhenTheCameraMoves)
{
    ShadowCascadeInfo here, there;
    Vector4f sphereHere(0, 0, 0, 0), sphereThere(0, 0, 0, 0);
    ASSERT_TRUE(FitDirectionalShadowCascade(MakeCascadeInput(1, 2), 1, here, sphereHere));
    ASSERT_TRUE(FitDirectionalShadowCascade(MakeCascadeInput(1, 2, Vector3f(0.37f, 1, -2.11f)), 1, there, sphereThere));
    EXPECT_FLOAT_EQ(here.texelSizeX, there.texelSizeX);
    EXPECT_FLOAT_EQ(here.texelSizeY, there.texelSizeY);
    EXPECT_GT(here.splitRadius, 0.0f);
    // The published sphere holds the squared radius in w, which spares a distance test the square
    // root.
    EXPECT_FLOAT_EQ(sphereHere.w, here.splitRadius * here.splitRadius);
    // The sphere follows the camera exactly, by 0.37 along x. The snapping checked below applies
    // to the shadow camera's position and not to the sphere.
    EXPECT_NEAR(sphereThere.x - sphereHere.x, 0.37f, 1e-4f);
    for (const ShadowCascadeInfo* c : {&here, &there})
    {
        const Vector3f position = c->lightToWorld.GetPosition();
        EXPECT_LT(OffWholeMultiple(position.x, c->texelSizeX), 2e-3f);
        EXPECT_LT(OffWholeMultiple(position.z, c->texelSizeY), 2e-3f);
        EXPECT_LE(c->farDistance, 40.0f);
    }
}

// A cascade that cannot be fitted returns false but still writes its outputs: valid 0, an identity
// shadow matrix, and a sphere at the origin with a radius of 1e9, squared 1e18. Whoever reads them
// finds defined values either way.
TEST(ShadowCascadeFit, CascadesThatCannotBeFittedAreInvalid)
{
    struct Case
    {
        const char* name;
        int projection;
        float shadowDistance;
        bool emptyCasters;
        bool receiversBehind;
    };
    const Case cases[] = {
        {"shadow distance below the near plane, close fit", 0, 0.2f, false, false},
        {"shadow distance below the near plane, stable fit", 1, 0.1f, false, false},
        {"no caster bounds", 0, 40.0f, true, false},
        {"receivers outside the slice", 0, 40.0f, false, true},
    };
    for (const Case& c : cases)
    {
        DirectionalCascadeInput in = MakeCascadeInput(c.projection, 4);
        // Changed after the splits were made, so the fit has to notice by itself that 0.2 or 0.1
        // lies below the near plane of 0.3.
        in.shadowDistance = c.shadowDistance;
        if (c.emptyCasters)
            in.casterBounds = MinMaxAABB();
        // The camera looks down -z, so a box at z 50 to 60 lies behind it and meets none of the
        // four slices.
        if (c.receiversBehind)
            in.receiverBounds = MinMaxAABB(Vector3f(-5, 0, 50), Vector3f(5, 1, 60));
        for (int k = 0; k < 4; ++k)
        {
            ShadowCascadeInfo cascade;
            // Filled with 7s so that a sphere left unwritten fails the checks below.
            Vector4f sphere(7, 7, 7, 7);
            EXPECT_FALSE(FitDirectionalShadowCascade(in, k, cascade, sphere)) << c.name;
            EXPECT_EQ(cascade.valid, 0) << c.name;
            EXPECT_EQ(cascade.splitCenter, Vector3f(0, 0, 0)) << c.name;
            EXPECT_FLOAT_EQ(cascade.splitRadius * cascade.splitRadius, 1e18f) << c.name;
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(cascade.shadowMatrix[i], Matrix4x4f::identity[i]) << c.name;
            EXPECT_EQ(Vector3f(sphere.x, sphere.y, sphere.z), Vector3f(0, 0, 0)) << c.name;
            EXPECT_FLOAT_EQ(sphere.w, 1e18f) << c.name << ": the published sphere of a cascade not laid out";
        }
    }
}

TEST(CascadedShadowValues, SplitsSpheresAndScales)
{
    Matrix4x4f worldToShadow[4];
    const float scales[4] = {0.5f, 0.25f, 0.1f, 0.0f}; // cascade 3 unused: a zero matrix
    for (int i = 0; i < 4; ++i)
    {
        // Column 0 becomes (0, 0.6 s, 0.8 s), whose length is s since 0.36 + 0.64 = 1. Element 0
        // stays zero, so a scale read from that element instead of the column's length would fail.
        worldToShadow[i] = Matrix4x4f::zero;
        worldToShadow[i][1] = scales[i] * 0.6f; // column 0 of length scales[i]
        worldToShadow[i][2] = scales[i] * 0.8f;
    }
    const float distances[5] = {0.3f, 5, 12, 25, 40};
    const Vector4f spheres[4] = {{1, 2, 3, 4}, {5, 6, 7, 64}, {0, 0, 0, 1e18f}, {0, 0, 0, 1e18f}};
    // All four scales are computed although the count is 2. Each is the first column length over
    // its own: 0.5 / 0.25 = 2 and 0.5 / 0.1 = 5.
    const CascadedShadowValues v = CalculateCascadedShadowValues(worldToShadow, 2, distances, spheres);
    EXPECT_EQ(v.cascadeScales.x, 1.0f);
    EXPECT_NEAR(v.cascadeScales.y, 2.0f, 1e-4f);
    EXPECT_NEAR(v.cascadeScales.z, 5.0f, 1e-4f);
    // 1e-6 is added to both lengths before the divide, so the zero matrix gives about 500001 and
    // not infinity.
    EXPECT_NEAR(v.cascadeScales.w, (0.5f + 1e-6f) / 1e-6f, 1.0f); // finite for an unused cascade
    // The five distances are read twice, entries 0 to 3 as near and 1 to 4 as far, so one
    // cascade's far is the next one's near.
    EXPECT_FLOAT_EQ(v.splitsNear.x, 0.3f);
    EXPECT_FLOAT_EQ(v.splitsNear.w, 25.0f);
    EXPECT_FLOAT_EQ(v.splitsFar.x, 5.0f);
    EXPECT_FLOAT_EQ(v.splitsFar.w, 40.0f);
    EXPECT_FLOAT_EQ(v.splitSqRadii.y, 64.0f);
    EXPECT_FLOAT_EQ(v.splitSqRadii.z, 1e18f);
    EXPECT_FLOAT_EQ(v.splitSpheres[1].z, 7.0f);
    EXPECT_FALSE(v.singleCascade);

    for (int count : {1, 2, 4})
        EXPECT_EQ(CalculateCascadedShadowValues(worldToShadow, count, distances, spheres).singleCascade, count == 1) << count;
    // Even with a zero matrix 0 the first scale stays 1.
    worldToShadow[0] = Matrix4x4f::zero;
    EXPECT_EQ(CalculateCascadedShadowValues(worldToShadow, 4, distances, spheres).cascadeScales.x, 1.0f);
}

TEST(ScreenSpaceShadowFilter, SubShaderChoice)
{
    Matrix4x4f perspective;
    perspective.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    Matrix4x4f orthographic;
    orthographic.SetOrtho(-4, 4, -3, 3, 0.3f, 100.0f);
    EXPECT_TRUE(ScreenSpaceShadowsNeedInverseProjection(true, perspective));
    EXPECT_FALSE(ScreenSpaceShadowsNeedInverseProjection(false, perspective));
    EXPECT_FALSE(ScreenSpaceShadowsNeedInverseProjection(true, orthographic));

    struct Case
    {
        bool soft, inverse, hasSoftInverse;
        const char* expected;
    };
    // A hard filter without the inverse projection has no tag and gives null. A soft one falls
    // back to PCF_SOFT when there is no soft inverse variant, even though the inverse was asked
    // for.
    const Case cases[] = {
        {false, true, false, "HardShadow_FORCE_INV_PROJECTION_IN_PS"},
        {false, false, true, nullptr},
        {true, true, true, "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"},
        {true, true, false, "PCF_SOFT"},
        {true, false, true, "PCF_SOFT"},
    };
    for (const Case& c : cases)
    {
        const char* tag = ChooseScreenSpaceShadowFilter(c.soft, c.inverse, c.hasSoftInverse);
        if (c.expected == nullptr)
            EXPECT_EQ(tag, nullptr);
        else
            EXPECT_STREQ(tag, c.expected);
    }
}

TEST(ShadowCascadeFit, CascadesFillTheirAtlasTiles)
{
    const DirectionalCascadeInput in = MakeCascadeInput(0, 4);
    ShadowCascadeInfo cascades[4];
    Vector4f spheres[4];
    Matrix4x4f worldToShadow[4];
    for (Matrix4x4f& m : worldToShadow)
        m = EmptyWorldToShadowMatrix(false);
    ASSERT_EQ(FitDirectionalShadowCascades(in, cascades, spheres, worldToShadow), 4);
    // The centre of each cascade's shadow camera lands in the middle of its tile.
    const float expected[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    // Tiles fill row by row from the lower left: column k % 2, row k / 2, centre at 0.25 + 0.5
    // times each. Cascade 2 is column 0, row 1, so (0.25, 0.75).
    for (int k = 0; k < 4; ++k)
    {
        const Vector3f p = TransformProjective(worldToShadow[k], cascades[k].lightToWorld.GetPosition());
        EXPECT_NEAR(p.x, expected[k][0], 1e-4f) << k;
        EXPECT_NEAR(p.y, expected[k][1], 1e-4f) << k;
    }

    // The spheres still hold the successful fit's values, so the 1e18 checked below must come from
    // the failing call. The matrices are reset first and must still have the empty form
    // afterwards.
    DirectionalCascadeInput tooNear = in;
    tooNear.shadowDistance = 0.1f;
    for (Matrix4x4f& m : worldToShadow)
        m = EmptyWorldToShadowMatrix(false);
    EXPECT_EQ(FitDirectionalShadowCascades(tooNear, cascades, spheres, worldToShadow), 0);
    for (const Vector4f& sphere : spheres)
        EXPECT_FLOAT_EQ(sphere.w, 1e18f) << "an invalid cascade's split sphere";
    EXPECT_FLOAT_EQ(worldToShadow[2][15], 1.0f);
    EXPECT_FLOAT_EQ(worldToShadow[2][0], 0.0f);
}

TEST(ShadowMapSize, SizePerLightType)
{
    ShadowMapSizeLimits small;
    ShadowMapSizeLimits large;
    large.largeGraphicsMemory = true;
    ShadowMapSizeLimits smallCube;
    smallCube.maxCubeMapSize = 256;
    struct Case
    {
        const char* name;
        int width, height, type;
        float sizeX, sizeY;
        int shift, custom;
        const ShadowMapSizeLimits& limits;
        int expected;
    };
    // A custom size of 3000 rounds up to the power of two 4096, whatever the shift of 3. Computed
    // sizes have a lower bound per type: 8 becomes 16 for point and spot lights, 16 becomes 32 for
    // directional ones. One step of shift halves 4096 to 2048.
    const Case cases[] = {
        {"spot custom 3000, small memory", 1920, 1080, 0, 0.1f, 0.1f, 3, 3000, small, 4096},
        {"spot custom 3000, large memory", 1920, 1080, 0, 0.1f, 0.1f, 3, 3000, large, 4096},
        {"directional 1920x1080 shift 0", 1920, 1080, 1, 0, 0, 0, 0, small, 4096},
        {"directional shift 1, small memory", 1920, 1080, 1, 0, 0, 1, 0, small, 2048},
        {"spot a tenth of the screen, shift 3", 1920, 1080, 0, 0.1f, 0.05f, 3, 0, small, 64},
        {"point computed 8", 80, 60, 2, 0.1f, 0.1f, 0, 0, small, 16},
        {"spot computed 8", 40, 30, 0, 0.1f, 0.1f, 0, 0, small, 16},
        {"directional computed 16", 64, 64, 1, 0, 0, 4, 0, small, 32},
        {"point capped by the cube size", 1920, 1080, 2, 1.0f, 1.0f, 0, 0, smallCube, 256},
        {"area light", 1920, 1080, 3, 1.0f, 1.0f, 0, 0, small, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateShadowMapSize(c.width, c.height, c.type, c.sizeX, c.sizeY, c.shift, c.custom, c.limits), c.expected) << c.name;
}

TEST(ShadowCasterKeys, OrderTwoSidedLastThenMaterialThenDepth)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // z is in view space, where the camera looks down -z, so -90 is far and -2 near. Submesh and
    // batch value are the same in all these keys, which leaves depth, material and sidedness to
    // decide the order.
    auto key = [&](float z, uint32_t material, bool twoSided) {
        ShadowCasterKeyInput in;
        in.boundsCenter = Vector3f(0, 0, z);
        in.materialSortId = material;
        in.twoSided = twoSided;
        in.subMeshIndex = 3;
        in.batchValue = 0xABCD;
        return MakeShadowCasterSortKey(in, projection);
    };
    // A near caster of a later material, a far one of the first material and a
    // two-sided caster of the first material: the two-sided one sorts last.
    const uint64_t oneSidedFar = key(-90.0f, 1, false);
    const uint64_t oneSidedLaterMaterial = key(-2.0f, 2, false);
    const uint64_t twoSided = key(-2.0f, 0, true);
    EXPECT_LT(oneSidedFar, oneSidedLaterMaterial);
    EXPECT_LT(oneSidedLaterMaterial, twoSided);
    EXPECT_LT(key(-2.0f, 1, false), oneSidedFar);
    // Depth lies in bits 0 to 15, the submesh in 16 to 23 and the batch value in 24 to 39.
    // Material and the two-sided flag sit above them and so decide first.
    EXPECT_EQ((twoSided >> 16) & 0xFF, 3u);
    EXPECT_EQ((twoSided >> 24) & 0xFFFF, 0xABCDu);
    // Depth is clamped: behind the far plane gives the largest depth, the camera plane 0.
    EXPECT_EQ(key(-1000.0f, 0, false) & 0xFFFF, 16383u);
    // Depth takes 14 bits, hence the largest value 2^14 - 1 = 16383. Without the clamp a caster
    // outside the view's depth could spill into higher bits and upset the order.
    EXPECT_EQ(key(0.0f, 0, false) & 0xFFFF, 0u);
    // Only the low 23 bits of the material take part.
    EXPECT_EQ(key(-2.0f, 1u | (1u << 23), false), key(-2.0f, 1, false));

    // For a static batch the low 24 bits hold the batch's first submesh, 17, in place of both the
    // depth and the submesh index 9.
    ShadowCasterKeyInput batched;
    batched.staticBatchSubMeshCount = 4;
    batched.staticBatchFirstSubMesh = 17;
    batched.subMeshIndex = 9;
    EXPECT_EQ(MakeShadowCasterSortKey(batched, projection) & 0xFFFFFF, 17u);
}

TEST(ShadowCasterSheets, ANodeWhoseSheetDoesNotFitNeverJoinsAnInstancedBatch)
{
    // The open batch's first node: value hash 7, layout 5, fitting the layout.
    struct Case
    {
        const char* what;
        bool instanced;
        uint32_t value, layout;
        bool fits;
        // 0 lets the node join the open batch. 12 and 13 say why it breaks: different values
        // without instancing, or a layout that does not fit.
        int32_t reason;
    };
    // Equal values join even without instancing or a fitting sheet. With other values, instancing
    // decides first and the fit of a new layout second. A node without a sheet joins as well.
    const Case cases[] = {
        {"same values", true, 7, 5, true, 0},
        {"same values, not instanced", false, 7, 5, false, 0},
        {"other values, not instanced", false, 8, 5, true, 12},
        {"other values, same layout", true, 8, 5, true, 0},
        {"new layout that fits", true, 8, 6, true, 0},
        {"new layout that does not fit", true, 8, 6, false, 13},
        {"no sheet", true, 0, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        // Test can change what the memory holds, as the last checks show, so each case starts with
        // a fresh one.
        ShadowCasterSheetMemory memory;
        memory.Open(5, true);
        EXPECT_EQ(memory.Test(c.instanced, c.value, 7, c.layout, c.fits), c.reason) << c.what;
    }

    // A batch opened by a node that does not fit takes no other node of its layout.
    ShadowCasterSheetMemory memory;
    memory.Open(5, false);
    // Layout 5 is the one the batch opened with, so the remembered answer counts and the argument
    // saying that this node fits does not.
    EXPECT_EQ(memory.Test(true, 8, 7, 5, true), 13);
    // A node that did not fit leaves the memory so for the next of its layout.
    memory.Open(5, true);
    EXPECT_EQ(memory.Test(true, 8, 7, 6, false), 13);
    // The call before recorded layout 6 as not fitting, so this node is refused although it says
    // it fits. The order of the two calls matters.
    EXPECT_EQ(memory.Test(true, 9, 7, 6, true), 13);
}

TEST(ShadowCasterKeys, LinesAndParticlesDrawWithoutNormalBias)
{
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ(ShadowCasterDrawsWithoutNormalBias(type), type >= 5 && type <= 8) << type;
}

TEST(ShadowCasterKeys, PointCasterDrawnOnlyIntoTheFacesItTouches)
{
    const Vector3f light(0, 0, 0);
    const Matrix4x4f projection = CalculateCubeFaceProjection(20.0f, 0.0f);
    auto facesTouched = [&](const AABB& box) {
        int mask = 0;
        for (int face = 0; face < 6; ++face)
        {
            Matrix4x4f viewProjection;
            MultiplyMatrices4x4(projection, CalculateCubeFaceView(face, light), viewProjection);
            if (ShadowCasterTouchesCubeFace(box, viewProjection))
                mask |= 1 << face;
        }
        return mask;
    };
    // The box reaches 0.5 sideways at a distance of 4.5 or more, where the 45 degree border of the
    // face is at least 4.5 away, so one face is enough.
    EXPECT_EQ(facesTouched(AABB(Vector3f(5, 0, 0), Vector3f(0.5f, 0.5f, 0.5f))), 1 << 0);   // +x only
    EXPECT_EQ(facesTouched(AABB(Vector3f(0, 0, -5), Vector3f(0.5f, 0.5f, 0.5f))), 1 << 5);  // -z only
    // This box straddles the plane x = y between two faces. Drawn into just one, its shadow would
    // break off at the seam.
    EXPECT_EQ(facesTouched(AABB(Vector3f(5, 5, 0), Vector3f(0.5f, 0.5f, 0.5f))), (1 << 0) | (1 << 2)); // across +x and +y
}

TEST(ShadowMapFormat, FormatPerDeviceAndLight)
{
    ShadowMapDeviceCaps none;
    ShadowMapDeviceCaps native;
    native.cubeRenderTextures = native.nativeShadowMaps = native.nativeCubeShadowMaps = true;
    ShadowMapDeviceCaps floats;
    floats.cubeRenderTextures = floats.formatRGFloat = floats.formatRHalf = true;
    ShadowMapDeviceCaps packedWithoutRGBA8;
    // Packed depth needs RGBA8 to be stored in. Without it a point light gets no format at all,
    // even though formatRFloat is set.
    packedWithoutRGBA8.cubeRenderTextures = packedWithoutRGBA8.colorPackedDepth = packedWithoutRGBA8.formatRFloat = true;
    ShadowMapDeviceCaps packed = packedWithoutRGBA8;
    packed.formatRGBA8 = true;
    struct Case
    {
        const char* name;
        bool point;
        const ShadowMapDeviceCaps& caps;
        int expected;
    };
    // A point light needs cube render textures before anything else and then takes native cube
    // shadow maps if there are any. A directional light gets the depth format even with no
    // capability set.
    const Case cases[] = {
        {"point light without cube render textures", true, none, kShadowMapFormatNone},
        {"point light, native cube shadow maps", true, native, kShadowMapFormatNativeShadowMap},
        {"point light, first float format offered", true, floats, 12},
        {"point light, packed depth", true, packed, 0},
        {"point light, packed depth without RGBA8", true, packedWithoutRGBA8, kShadowMapFormatNone},
        {"spot light, native shadow maps", false, native, kShadowMapFormatNativeShadowMap},
        {"directional light, depth only", false, none, kShadowMapFormatDepth},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseShadowMapFormat(c.point, c.caps), c.expected) << c.name;

    // Either of the last two flags turns filtering on for a native shadow map, while the depth
    // format stays at 0 with all three set.
    EXPECT_EQ(ChooseShadowMapFilterMode(kShadowMapFormatNativeShadowMap, false, false, false), 0);
    EXPECT_EQ(ChooseShadowMapFilterMode(kShadowMapFormatNativeShadowMap, false, true, false), 1);
    EXPECT_EQ(ChooseShadowMapFilterMode(kShadowMapFormatNativeShadowMap, false, false, true), 1);
    EXPECT_EQ(ChooseShadowMapFilterMode(kShadowMapFormatDepth, true, true, true), 0);
}

TEST(ShadowBias, PerLightType)
{
    EXPECT_FLOAT_EQ(PointLightShadowBias(0.05f, true).x, 0.1f);
    // A spot light's bias shifts clip depth by the same part of the depth range on
    // every device: half of it, turned around, where the reversed depth runs over 0 to w.
    struct SpotCase
    {
        bool doubled;
        bool reversed;
        float expected;
    };
    // The reversed values are the plain ones times -0.5, so 0.1 becomes -0.05: clip depth spans w
    // there and not 2w, and runs the other way.
    const SpotCase spots[] = {{false, false, 0.05f}, {true, false, 0.1f}, {false, true, -0.025f}, {true, true, -0.05f}};
    for (const SpotCase& c : spots)
    {
        const Vector4f bias = SpotLightShadowBias(0.05f, c.doubled, c.reversed);
        EXPECT_FLOAT_EQ(bias.x, c.expected) << "doubled " << c.doubled << " reversed " << c.reversed;
        EXPECT_EQ(bias.y, 0.0f);
        EXPECT_EQ(bias.z, 0.0f);
    }

    ShadowCascadeInfo cascade;
    cascade.texelSizeX = 0.02f;
    cascade.texelSizeY = 0.05f;
    // x is 0.05 * 0.5 = 0.025, with the sign of the third argument turned around. z is 0.4 times
    // the larger texel size, 0.4 * 0.05 = 0.02, and the last flag multiplies it by 3.65, giving
    // 0.073.
    const Vector4f hard = DirectionalLightShadowBias(0.05f, 0.4f, -0.5f, cascade, false);
    EXPECT_FLOAT_EQ(hard.x, 0.025f);
    EXPECT_FLOAT_EQ(hard.y, 1.0f);
    EXPECT_FLOAT_EQ(hard.z, 0.02f);
    EXPECT_FLOAT_EQ(DirectionalLightShadowBias(0.05f, 0.4f, -0.5f, cascade, true).z, 0.02f * 3.65f);
}

TEST(ShadowCasterKeys, SortMatchesAStableSortByKey)
{
    std::mt19937_64 random(7);
    for (size_t count : {size_t(0), size_t(1), size_t(40), size_t(65), size_t(5000)})
    {
        std::vector<ShadowCasterSortEntry> entries(count);
        for (size_t i = 0; i < count; ++i)
        {
            // Few materials and depths so keys repeat; the two-sided bit on a few.
            const uint64_t key = (random() % 16) | ((random() % 3) << 40) | ((random() % 10 == 0) ? kShadowCasterKeyTwoSidedBit : 0);
            // casterIndex keeps the starting place, so a swap of equal keys is noticed. There are
            // at most 16 * 3 * 2 = 96 different keys, so 5000 entries are sure to repeat some.
            entries[i] = {key, static_cast<uint32_t>(i), static_cast<uint32_t>(i * 2)};
        }
        std::vector<ShadowCasterSortEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        std::vector<ShadowCasterSortEntry> scratch(count);
        // The sorted result has to end up in entries, with scratch of the same length as working
        // space. With a count of 0 both pointers may be null.
        SortShadowCasterEntries(entries.data(), count, scratch.data());
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_EQ(entries[i].key, expected[i].key) << count << " " << i;
            ASSERT_EQ(entries[i].casterIndex, expected[i].casterIndex) << count << " " << i;
        }
    }
}
