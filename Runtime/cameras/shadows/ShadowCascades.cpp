/*
 * Computes the numbers behind shadow maps without touching the device: split distances, map size
 * and format, atlas tiles, light matrices and shader constants. For a directional light the splits
 * and the atlas layout come first, since both are inputs of the cascade fit. The fit then turns
 * each slice of the camera's view into an orthographic shadow camera, and its world-to-shadow
 * matrices and split spheres are packed into shader values. Point and spot lights take a shorter
 * path through one shared near plane rule. Nothing is kept between calls, so results depend on the
 * arguments alone.
 */
#include "Runtime/cameras/shadows/ShadowCascades.h"

#include "Runtime/math/FrustumGeometry.h"

#include <algorithm>
#include <cmath>

namespace shadow_cascades
{
// On a view matrix, negating row 2 switches between looking along +z and along -z. On a projection
// it swaps the near and far ends of clip depth.
void NegateRow(Matrix4x4f& m, int row)
{
    for (int c = 0; c < 4; ++c)
        m.Get(row, c) = -m.Get(row, c);
}

Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

Matrix4x4f Inverse(const Matrix4x4f& m)
{
    Matrix4x4f out;
    InvertMatrix4x4Full(m.GetPtr(), out.GetPtr());
    return out;
}

// Writes the upper three rows only, so the default constructor has to supply the bottom row 0, 0,
// 0, 1.
Matrix4x4f FromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z, const Vector3f& position)
{
    Matrix4x4f m;
    for (int r = 0; r < 3; ++r)
    {
        m.Get(r, 0) = x[r];
        m.Get(r, 1) = y[r];
        m.Get(r, 2) = z[r];
        m.Get(r, 3) = position[r];
    }
    return m;
}

// The cascade a caller cannot fit: identity placement and a unit orthographic box.
void MarkCascadeUnfitted(ShadowCascadeInfo& cascade)
{
    cascade.lightToWorld = Matrix4x4f::identity;
    cascade.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
    cascade.valid = 0;
}

// Rows of each face's view rotation. Row 2 is the opposite of the direction looked along, because
// a view looks down its own -z: face 0 has (-1, 0, 0) there and looks along +x.
constexpr float kCubeFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};
} // namespace shadow_cascades

ShadowCascadeSplits CalculateShadowCascadeSplits(bool cascaded, int cascadeCount, float cascade2Split, const Vector3f& cascade4Split,
    float nearClip, float shadowDistance)
{
    ShadowCascadeSplits splits;
    splits.count = cascaded ? std::clamp(cascadeCount, 1, kMaxShadowCascades) : 1;
    const int count = splits.count;
    splits.fractions[0] = 0.0f;
    splits.fractions[count] = 1.0f;
    if (count == 2)
        splits.fractions[1] = cascade2Split;
    else if (count == 4)
    {
        splits.fractions[1] = cascade4Split.x;
        splits.fractions[2] = cascade4Split.y;
        splits.fractions[3] = cascade4Split.z;
    }
    splits.distances[0] = nearClip;
    splits.distances[count] = shadowDistance;
    // With near 0.3, distance 100 and a split of 0.25, the boundary lies at 0.3 + 99.7 * 0.25 =
    // 25.225.
    for (int i = 1; i < count; ++i)
        splits.distances[i] = nearClip + (shadowDistance - nearClip) * splits.fractions[i];
    // CalculateCascadedShadowValues packs all five distances whatever the count, so the tail needs
    // values too. After a last boundary of 100 come 101 and 102.01, beyond the shadow range.
    for (int i = count + 1; i <= kMaxShadowCascades; ++i)
    {
        splits.distances[i] = splits.distances[i - 1] * 1.01f;
        splits.fractions[i] = splits.fractions[i - 1] * 1.01f;
    }
    return splits;
}

// Halving the height keeps the tiles of two cascades square: size 2048 gives a 2048 by 1024 map
// with two tiles of 1024 by 1024.
ShadowMapExtent CalculateShadowMapExtent(int size, int cascadeCount, bool isPointLight)
{
    if (!isPointLight && cascadeCount == 2)
        return {size, size / 2};
    return {size, size};
}

ShadowMapDepthFormat ChooseShadowMapDepthFormat(bool prefer32BitShadowMaps)
{
    return prefer32BitShadowMaps ? kShadowMapDepth24 : kShadowMapDepth16;
}

ShadowMapDepthFormat ResolveShadowMapDepthFormat(ShadowMapDepthFormat requested, int deviceRenderer, bool xrWants16BitDepth)
{
    // Tested before the renderer, so the XR wish wins even where the requested format would be
    // honoured.
    if (xrWants16BitDepth)
        return kShadowMapDepth16;
    // Direct3D 11, PS4, Direct3D 12, Switch NVN and Xbox One D3D12 take the deeper buffer.
    switch (deviceRenderer)
    {
    case 2:
    case 13:
    case 18:
    case 22:
    case 23:
        return requested;
    default:
        return kShadowMapDepth16;
    }
}

ShadowAtlasLayout CalculateShadowAtlasLayout(int cascadeCount, int mapWidth, int mapHeight)
{
    ShadowAtlasLayout layout;
    if (cascadeCount == 2)
        layout.tilesAcross = 2;
    else if (cascadeCount == 4)
        layout.tilesAcross = layout.tilesDown = 2;
    layout.tileWidth = mapWidth / layout.tilesAcross;
    layout.tileHeight = mapHeight / layout.tilesDown;
    return layout;
}

Matrix4x4f ShadowTextureSpaceMatrix()
{
    Matrix4x4f m;
    m[0] = m[5] = m[10] = 0.5f;
    m[12] = m[13] = m[14] = 0.5f;
    return m;
}

// Applied after a matrix that already ends in 0..1 texture space. In a 2 by 2 atlas, column 1 and
// row 0 send x to 0.5..1 and y to 0..0.5; z is untouched.
Matrix4x4f ShadowAtlasTileMatrix(const ShadowAtlasLayout& layout, int column, int row)
{
    Matrix4x4f m;
    m[0] = 1.0f / static_cast<float>(layout.tilesAcross);
    m[5] = 1.0f / static_cast<float>(layout.tilesDown);
    m[12] = static_cast<float>(column) / static_cast<float>(layout.tilesAcross);
    m[13] = static_cast<float>(row) / static_cast<float>(layout.tilesDown);
    return m;
}

// The light's own setting can raise the near plane but not lower it under the smaller of 0.1 and
// 1% of the range. Range 5 gives 0.05, or 0.2 if the light asks for 0.2.
float ShadowLightNearPlane(float range, float lightShadowNearPlane)
{
    return std::max(std::min(0.1f, 0.01f * range), lightShadowNearPlane);
}

// The first two terms map distance n to depth 0 and f to depth 1. They use the same planes as
// CalculateCubeFaceProjection and must keep doing so. The planes must differ, or the division is
// by zero. Range 10 with a near plane of 0.2 gives f = 10.1 and terms of about -1.020 and -0.204.
Vector4f PointLightProjectionParams(float range, float lightShadowNearPlane, float bias)
{
    const float f = PointLightShadowFarPlane(range);
    const float n = ShadowLightNearPlane(range, lightShadowNearPlane);
    return Vector4f(f / (n - f), n * f / (n - f), bias, 0.97f);
}

Matrix4x4f CalculateCubeFaceView(int face, const Vector3f& lightPosition)
{
    Matrix4x4f view;
    const float (*rows)[3] = shadow_cascades::kCubeFaceRows[face];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            view.Get(r, c) = rows[r][c];
    // A view has to move the light to the origin before rotating, so this relies on Translate
    // multiplying on the right of the rotation filled in above.
    view.Translate(-lightPosition);
    return view;
}

Vector3f CubeFaceLookDirection(int face)
{
    const float* row = shadow_cascades::kCubeFaceRows[face][2];
    return Vector3f(-row[0], -row[1], -row[2]);
}

// A 90 degree field with aspect 1 lets the six faces meet without gaps or overlap.
Matrix4x4f CalculateCubeFaceProjection(float range, float lightShadowNearPlane)
{
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, ShadowLightNearPlane(range, lightShadowNearPlane), PointLightShadowFarPlane(range));
    return projection;
}

void CalculateSpotShadowMatrices(const Matrix4x4f& lightWorldToLocal, float spotCotangent, float range, float lightShadowNearPlane,
    bool reversedDepth, Matrix4x4f& outView, Matrix4x4f& outProjection, Matrix4x4f& outWorldToShadow)
{
    using namespace shadow_cascades;
    outView = lightWorldToLocal;
    // The light shines along its local +z while the projection expects a view looking down -z.
    NegateRow(outView, 2);
    outProjection.SetPerspectiveCotan(spotCotangent, ShadowLightNearPlane(range, lightShadowNearPlane), range);
    // Only this copy gets the depth reversal. outProjection keeps the usual order, so a caller
    // that needs the device form must reverse it itself.
    Matrix4x4f deviceProjection = outProjection;
    if (reversedDepth)
        NegateRow(deviceProjection, 2);
    outWorldToShadow = Multiply(ShadowTextureSpaceMatrix(), Multiply(deviceProjection, outView));
}

// The resulting depth, 0 or with reversed depth 1, is the one the shadow matrices here give their
// near plane.
Matrix4x4f EmptyWorldToShadowMatrix(bool reversedDepth)
{
    Matrix4x4f m = Matrix4x4f::zero;
    m[15] = 1.0f;
    if (reversedDepth)
        m[14] = 1.0f;
    return m;
}

// A wider view gets a smaller factor: 60 degrees gives 0.4 * (1 - 60 / 180) = 0.267, and 180
// degrees gives 0.
float GetShadowSphereFactor(bool orthographic, float fieldOfView)
{
    if (orthographic)
        return 0.4f;
    return 0.4f * std::clamp(1.0f - fieldOfView / 180.0f, 0.0f, 1.0f);
}

float CalculateStableFitRangeScale(const Matrix4x4f& cameraProjection, float projectionFar, float sphereFactor)
{
    const Matrix4x4f inverse = shadow_cascades::Inverse(cameraProjection);
    // The sum of the columns is the inverse applied to clip point (1, 1, 1, 1), a far corner. A w
    // near zero means that corner lies at infinity, where the division below would fail.
    const Vector4f farCorner = inverse.GetColumn(0) + inverse.GetColumn(1) + inverse.GetColumn(2) + inverse.GetColumn(3);
    if (std::fabs(farCorner.w) <= 1e-7f)
        return 1.0f;
    const Vector3f p(farCorner.x / farCorner.w, farCorner.y / farCorner.w, farCorner.z / farCorner.w);
    const float y = Magnitude(p) / projectionFar;
    const float x = sphereFactor;
    // Solves y²s² - 2xs + x² = (1 - x)² for s. In units of the shadow distance, this puts the
    // corners of a slice ending at depth s on a sphere centred x ahead of the camera with radius 1
    // - x, which therefore reaches exactly 1. For x = 0.267 and y² = 5/3, s is about 0.713. The
    // root stays real for x up to 0.5, and GetShadowSphereFactor gives at most 0.4.
    return (x + std::sqrt(-y * y * x * x + (1.0f - x) * (1.0f - x) * y * y + x * x)) / (y * y);
}

bool FitDirectionalShadowCascade(const DirectionalCascadeInput& in, int k, ShadowCascadeInfo& cascade, Vector4f& outSplitSphere)
{
    using namespace shadow_cascades;
    cascade.shadowMatrix = Matrix4x4f::identity;
    cascade.splitCenter = Vector3f(0.0f, 0.0f, 0.0f);
    cascade.splitRadius = -1e9f;
    cascade.valid = 0;
    // The published split sphere starts as the reset one too, so a cascade that is not
    // laid out reads centre 0 and squared radius 1e18 in the shaders; a valid cascade
    // overwrites it with its own sphere below.
    outSplitSphere = Vector4f(cascade.splitCenter, cascade.splitRadius * cascade.splitRadius);

    if (!in.casterBounds.IsValid())
    {
        MarkCascadeUnfitted(cascade);
        return false;
    }

    const bool stableFit = in.shadowProjection == 1;
    const float scale = stableFit ? CalculateStableFitRangeScale(in.cameraProjection, in.projectionFar, in.sphereFactor) : 1.0f;
    const float depthRange = in.projectionFar - in.projectionNear;
    // The end of the shadowed range as a fraction of the camera's near-to-far depth: near 0.3, far
    // 1000, distance 100 and scale 1 give 99.7 / 999.7, about 0.0997.
    const float t = (scale * in.shadowDistance - in.projectionNear) / depthRange;
    // The range ends at or before the near plane, so there is no slice to cover. Placement and
    // projection keep what the caller passed in here; only valid and the return value tell.
    if (t <= 1e-5f)
        return false;

    Vector3f corners[8];
    // Stable fit takes the corners in view space, so the slice's shape does not depend on where
    // the camera stands or looks. Close fit takes them in world space, where the receiver bounds
    // are.
    CalculateFrustumCorners(Inverse(stableFit ? in.cameraProjection : in.worldToClip), corners);
    const float t0 = t * in.splits.fractions[k];
    const float t1 = t * in.splits.fractions[k + 1];
    // The corners are both source and result, so LerpFrustumCorners has to allow that.
    LerpFrustumCorners(corners, t0, t1, corners);
    cascade.nearDistance = in.projectionNear + depthRange * t0;
    cascade.farDistance = in.projectionNear + depthRange * t1;

    const Vector3f axisX = in.lightToWorld.GetAxisX();
    const Vector3f axisY = in.lightToWorld.GetAxisY();
    const Vector3f axisZ = in.lightToWorld.GetAxisZ();

    dynamic_array<Vector3f> points;
    if (!stableFit)
    {
        // Close fit spends the map only on the part of the slice that can hold receivers. No
        // points left means the slice meets none.
        ClipFrustumToBoxAndExtrude(corners, axisZ, in.receiverBounds, points);
        if (points.size() == 0)
        {
            MarkCascadeUnfitted(cascade);
            return false;
        }
    }

    const Vector3f casterCenter = (in.casterBounds.min + in.casterBounds.max) * 0.5f;
    const float casterDiagonal = Magnitude(in.casterBounds.max - in.casterBounds.min);
    // A frame for measuring the light-space box. Its origin lies 0.6 diagonals back from the
    // casters' centre, outside their bounds; the final position is worked out from the box further
    // down.
    const Matrix4x4f provisionalToWorld = FromAxes(axisX, axisY, axisZ, casterCenter - axisZ * (0.6f * casterDiagonal));
    const Matrix4x4f worldToProvisional = Inverse(provisionalToWorld);

    MinMaxAABB lightBox;
    if (stableFit)
    {
        Vector3f center;
        float radius = 0.0f;
        CalculateFrustumSliceSphere(corners, center, radius);
        // View-space z is negative ahead of the camera, hence fabs. The sphere bulges past the
        // slice, so its reach replaces the slice's end, capped at the shadow distance.
        cascade.farDistance = std::min(in.shadowDistance, std::fabs(center.z) + radius);
        const Vector3f worldCenter = in.cameraToWorld.MultiplyPoint3(center);
        cascade.splitCenter = worldCenter;
        cascade.splitRadius = radius;
        const Vector3f lightCenter = worldToProvisional.MultiplyPoint3(worldCenter);
        // A cube around the sphere has the same size however the camera turns, which keeps the
        // texel size constant and lets the snapping below hold the map still.
        lightBox = MinMaxAABB(lightCenter - Vector3f(radius, radius, radius), lightCenter + Vector3f(radius, radius, radius));
    }
    else
    {
        // Growing the box from nothing relies on a default MinMaxAABB being empty.
        for (const Vector3f& p : points)
            lightBox.Encapsulate(worldToProvisional.MultiplyPoint3(p));
    }

    float width = lightBox.max.x - lightBox.min.x;
    float height = lightBox.max.y - lightBox.min.y;
    const float depth = lightBox.max.z - lightBox.min.z;
    const float tileWidth = static_cast<float>(in.layout.tileWidth);
    const float tileHeight = static_cast<float>(in.layout.tileHeight);
    // Neighbouring tiles share one texture, so the box grows by 10 texels per axis, 5 on each
    // side, to keep filtering near an edge off the next cascade. A width of 100 on a 1024 tile
    // becomes about 100.98. The texel sizes must be taken after this.
    if (in.splits.count > 1)
    {
        width += width / tileWidth * 10.0f;
        height += height / tileHeight * 10.0f;
    }
    cascade.texelSizeX = width / tileWidth;
    cascade.texelSizeY = height / tileHeight;

    // Snap the shadow camera to whole texels across the light so moving the camera
    // never shifts the map by a fraction of a texel.
    const Vector3f center = provisionalToWorld.MultiplyPoint3((lightBox.min + lightBox.max) * 0.5f);
    // The remainder is what position drops: with texels of 0.25, a coordinate of 12.6 leaves 0.1
    // and snaps to 12.5.
    const float rx = static_cast<float>(std::fmod(static_cast<double>(Dot(axisX, center)), static_cast<double>(cascade.texelSizeX)));
    const float ry = static_cast<float>(std::fmod(static_cast<double>(Dot(axisY, center)), static_cast<double>(cascade.texelSizeY)));
    const Vector3f position = center - axisX * rx - axisY * ry - axisZ * (1.2f * depth / 2.0f);

    // The camera stands 1.2 half depths before the box centre. For a depth of 100 that is 60, so
    // the box spans 10 to 110 and the planes at 5 and 115 leave slack at both ends. A positive
    // offset pulls the near plane towards the light, even below zero, which an orthographic
    // projection permits.
    cascade.nearClip = 0.1f * depth / 2.0f - 10.0f * std::max(in.shadowNearPlaneOffset, 0.0f);
    cascade.farClip = 2.3f * depth / 2.0f;
    cascade.projection.SetOrtho(-width / 2.0f, width / 2.0f, -height / 2.0f, height / 2.0f, cascade.nearClip, cascade.farClip);
    cascade.lightToWorld = FromAxes(axisX, axisY, axisZ, position);
    cascade.view = Inverse(cascade.lightToWorld);
    NegateRow(cascade.view, 2);
    // As for spot lights, the stored projection stays unreversed; viewProjection and shadowMatrix
    // carry the reversal.
    Matrix4x4f deviceProjection = cascade.projection;
    if (in.reversedDepth)
        NegateRow(deviceProjection, 2);
    cascade.viewProjection = Multiply(deviceProjection, cascade.view);
    cascade.shadowMatrix = Multiply(ShadowTextureSpaceMatrix(), cascade.viewProjection);
    cascade.valid = 1;
    // Only stable fit has set a sphere by now; close fit still publishes the reset one.
    outSplitSphere = Vector4f(cascade.splitCenter, cascade.splitRadius * cascade.splitRadius);
    return true;
}

// Reads all four matrices and spheres whatever the count, so the caller must fill the unused ones
// as well.
CascadedShadowValues CalculateCascadedShadowValues(const Matrix4x4f worldToShadow[kMaxShadowCascades], int cascadeCount,
    const float splitDistances[kMaxShadowCascades + 1], const Vector4f splitSpheres[kMaxShadowCascades])
{
    CascadedShadowValues values;
    values.splitsNear = Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]);
    values.splitsFar = Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]);
    float scale[kMaxShadowCascades];
    for (int i = 0; i < kMaxShadowCascades; ++i)
    {
        values.splitSpheres[i] = splitSpheres[i];
        scale[i] = Magnitude(Vector3f(worldToShadow[i][0], worldToShadow[i][1], worldToShadow[i][2]));
    }
    values.splitSqRadii = Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w);
    constexpr float e = 1e-6f;
    // The small constant keeps the ratios finite when a matrix is empty: two empty ones give 1
    // instead of 0 / 0. Scales of 0.02 and 0.005 give about 4.
    values.cascadeScales = Vector4f(1.0f, (scale[0] + e) / (scale[1] + e), (scale[0] + e) / (scale[2] + e), (scale[0] + e) / (scale[3] + e));
    values.singleCascade = cascadeCount < 2;
    return values;
}

bool ScreenSpaceShadowsNeedInverseProjection(bool projectionSetFromOutside, const Matrix4x4f& projection)
{
    if (!projectionSetFromOutside)
        return false;
    // Elements 3, 7, 11 and 15 are the bottom row. With 0, 0, 0, 1 there, w stays 1 and no
    // perspective divide bends the depth.
    return !(projection[3] == 0.0f && projection[7] == 0.0f && projection[11] == 0.0f && projection[15] == 1.0f);
}

const char* ChooseScreenSpaceShadowFilter(bool soft, bool needsInverseProjection, bool hasSoftInverseProjectionSubShader)
{
    // Without the soft inverse-projection variant, softness is kept and the inverse projection is
    // given up.
    if (soft)
        return needsInverseProjection && hasSoftInverseProjectionSubShader ? "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS" : "PCF_SOFT";
    return needsInverseProjection ? "HardShadow_FORCE_INV_PROJECTION_IN_PS" : nullptr;
}

int FitDirectionalShadowCascades(const DirectionalCascadeInput& in, ShadowCascadeInfo outCascades[kMaxShadowCascades],
    Vector4f outSplitSpheres[kMaxShadowCascades], Matrix4x4f outWorldToShadow[kMaxShadowCascades])
{
    const int count = std::clamp(in.splits.count, 1, kMaxShadowCascades);
    int laidOut = 0;
    for (int k = 0; k < count; ++k)
    {
        if (!FitDirectionalShadowCascade(in, k, outCascades[k], outSplitSpheres[k]))
            continue;
        ++laidOut;
        // The tile follows from k, not from laidOut, so a failed cascade leaves its tile empty and
        // the others stay in place. With two tiles across, cascade 3 goes to column 1, row 1. A
        // failed cascade's world-to-shadow matrix is not written, so the caller should fill it
        // beforehand.
        const Matrix4x4f tile = ShadowAtlasTileMatrix(in.layout, k % in.layout.tilesAcross, k / in.layout.tilesAcross);
        MultiplyMatrices4x4(tile, outCascades[k].shadowMatrix, outWorldToShadow[k]);
    }
    return laidOut;
}

namespace shadow_cascades
{
// The smallest power of two not below v (1 for v <= 1).
int NextPowerOfTwo(int v)
{
    int p = 1;
    // The bound on p stops the shift before it overflows a signed int.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}
} // namespace shadow_cascades

int GetMaxShadowMapSize(int lightType, int customResolution, int resolutionShift, const ShadowMapSizeLimits& limits)
{
    const bool custom = customResolution > 0;
    switch (lightType)
    {
    case 1:
    {
        const int m = std::min(limits.maxRenderTextureSize, 8192);
        if (custom)
            return m;
        // The condition is the whole "or": ample memory or an unshifted resolution allows 4096. A
        // custom resolution above is held only by the device limit and 8192.
        return std::min(m, limits.largeGraphicsMemory || resolutionShift == 0 ? 4096 : 2048);
    }
    case 0:
    {
        const int m = std::min(limits.maxRenderTextureSize, 8192);
        return custom ? m : std::min(m, limits.largeGraphicsMemory ? 2048 : 1024);
    }
    case 2:
    {
        const int m = std::min(limits.maxCubeMapSize, 8192);
        return custom ? m : std::min(m, limits.largeGraphicsMemory ? 1024 : 512);
    }
    default:
        return 8192;
    }
}

int CalculateShadowMapSize(int pixelWidth, int pixelHeight, int lightType, float screenSizeX, float screenSizeY, int resolutionShift,
    int customResolution, const ShadowMapSizeLimits& limits)
{
    using shadow_cascades::NextPowerOfTwo;
    int size = 0;
    int floor = 16;
    switch (lightType)
    {
    case 1:
        floor = 32;
        // The shift lowers automatic sizes only. A 1920 by 1080 view gives 7296, rounded up to
        // 8192; a shift of 2 makes it 2048.
        size = customResolution > 0
            ? NextPowerOfTwo(customResolution)
            : NextPowerOfTwo(static_cast<int>(static_cast<float>(std::max(pixelWidth, pixelHeight)) * 3.8f)) >> resolutionShift;
        break;
    case 0:
    case 2:
    {
        const float factor = lightType == 0 ? 2.0f : 1.0f;
        // A spot light covering 0.25 of 1920 and 0.2 of 1080 pixels covers 480 by 216. Doubling
        // the larger gives 960, so 1024; a point light gets 512.
        const float covered = std::max(screenSizeX * static_cast<float>(pixelWidth), screenSizeY * static_cast<float>(pixelHeight));
        size = customResolution > 0 ? NextPowerOfTwo(customResolution) : NextPowerOfTwo(static_cast<int>(factor * covered)) >> resolutionShift;
        break;
    }
    default:
        return 128;
    }
    // Also catches sizes shifted down to zero. The floor is returned without the upper limit being
    // applied.
    if (size < floor)
        return floor;
    return std::min(size, GetMaxShadowMapSize(lightType, customResolution, resolutionShift, limits));
}

int ChooseShadowMapFormat(bool isPointLight, const ShadowMapDeviceCaps& caps)
{
    if (!isPointLight)
        return caps.nativeShadowMaps ? kShadowMapFormatNativeShadowMap : kShadowMapFormatDepth;
    if (!caps.cubeRenderTextures)
        return kShadowMapFormatNone;
    if (caps.nativeCubeShadowMaps)
        return kShadowMapFormatNativeShadowMap;
    // A device that packs depth into colour does not fall through to the float formats when RGBA8
    // is unavailable.
    if (caps.colorPackedDepth)
        return caps.formatRGBA8 ? 0 : kShadowMapFormatNone;
    if (caps.formatRFloat)
        return 14;
    if (caps.formatRGFloat)
        return 12;
    if (caps.formatRHalf)
        return 15;
    return kShadowMapFormatNone;
}

int ChooseShadowMapFilterMode(int format, bool deviceFiltersShadowMaps, bool cascadesEnabled, bool softShadowType)
{
    // Any one of the three conditions is enough, but only for native shadow maps. In other
    // formats, filtering would blend depths before the comparison and yield a depth that belongs
    // to no surface.
    return format == kShadowMapFormatNativeShadowMap && (deviceFiltersShadowMaps || cascadesEnabled || softShadowType) ? 1 : 0;
}

Vector4f PointLightShadowBias(float bias, bool depthBiasDoubled)
{
    return Vector4f(depthBiasDoubled ? 2.0f * bias : bias, 0.0f, 0.0f, 0.0f);
}

Vector4f SpotLightShadowBias(float bias, bool depthBiasDoubled, bool reversedDepth)
{
    const float b = depthBiasDoubled ? 2.0f * bias : bias;
    // The bias moves clip depth by b * w over a clip depth range of -w to w. A reversed
    // depth buffer runs over 0 to w, half of it, and the other way: the same shift there
    // is -b / 2. The whole bias would push the casters of a spot light with the default
    // 0.05 behind the receivers they shadow.
    return Vector4f(reversedDepth ? -0.5f * b : b, 0.0f, 0.0f, 0.0f);
}

// Element 10 scales the bias into clip depth and brings the sign of the device's depth direction
// with it. The normal offset is counted in texels of the coarser axis: a normal bias of 0.4 with
// texels of 0.1 gives 0.04, and 0.146 with soft filtering, which samples a wider area.
Vector4f DirectionalLightShadowBias(float bias, float normalBias, float projectionElement10, const ShadowCascadeInfo& cascade,
    bool softScreenSpaceShadows)
{
    float normal = normalBias * std::max(cascade.texelSizeX, cascade.texelSizeY);
    if (softScreenSpaceShadows)
        normal *= 3.65f;
    return Vector4f(-bias * projectionElement10, 1.0f, normal, 0.0f);
}
