#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

#include <cstdint>

// The device-free computations of shadow maps: cascade splits, map sizes and depth
// formats, the atlas layout, and the matrices of cube faces, spot lights and the
// cascades of a directional light. Pure functions, callable from the preparation job.

constexpr int kMaxShadowCascades = 4;

// Depth formats of a shadow map's depth buffer.
enum ShadowMapDepthFormat : int32_t
{
    kShadowMapDepth16 = 1,
    kShadowMapDepth24 = 2,
};

struct ShadowCascadeInfo
{
    uint8_t valid = 0;
    Matrix4x4f lightToWorld;    // the light's axes and the shadow camera position
    Matrix4x4f view;            // inverse of lightToWorld with its z axis negated
    Matrix4x4f projection;      // orthographic
    Matrix4x4f viewProjection;  // projection (z row negated with reversed depth) times view
    Matrix4x4f shadowMatrix;    // texture-space matrix times viewProjection
    Vector3f splitCenter = Vector3f(0.0f, 0.0f, 0.0f);
    float splitRadius = -1e9f;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float nearDistance = 0.0f;  // view-space depth range of the camera the cascade covers
    float farDistance = 0.0f;
    float nearClip = 0.0f;      // planes of the orthographic projection
    float farClip = 0.0f;
};

// The view distances of the cascade boundaries and the same as fractions of the shadow
// range. Entries past the cascade count continue the last one times 1.01.
struct ShadowCascadeSplits
{
    int count = 1;
    float distances[kMaxShadowCascades + 1] = {};
    float fractions[kMaxShadowCascades + 1] = {};
};

// cascaded: a directional light seen by a perspective camera on a tier that uses
// cascaded shadow maps; otherwise one cascade. Counts other than 2 and 4 set no
// fractions from the settings.
ShadowCascadeSplits CalculateShadowCascadeSplits(bool cascaded, int cascadeCount, float cascade2Split, const Vector3f& cascade4Split,
    float nearClip, float shadowDistance);

struct ShadowMapExtent
{
    int width;
    int height;
};
// A square map of the given size; two cascades lie side by side, halving the height.
ShadowMapExtent CalculateShadowMapExtent(int size, int cascadeCount, bool isPointLight);

// The depth format a job asks for, and the one it renders with: 16-bit everywhere but
// on the device renderers that take 24-bit shadow depth, and whenever XR asks for it.
ShadowMapDepthFormat ChooseShadowMapDepthFormat(bool prefer32BitShadowMaps);
ShadowMapDepthFormat ResolveShadowMapDepthFormat(ShadowMapDepthFormat requested, int deviceRenderer, bool xrWants16BitDepth);

struct ShadowAtlasLayout
{
    int tilesAcross = 1;
    int tilesDown = 1;
    int tileWidth = 0;
    int tileHeight = 0;
};
ShadowAtlasLayout CalculateShadowAtlasLayout(int cascadeCount, int mapWidth, int mapHeight);
// Maps x, y and z from -1..1 to 0..1.
Matrix4x4f ShadowTextureSpaceMatrix();
// Scales and offsets texture space into the tile at (column, row).
Matrix4x4f ShadowAtlasTileMatrix(const ShadowAtlasLayout& layout, int column, int row);

// Near and far planes of a point or spot light's shadow projection.
float ShadowLightNearPlane(float range, float lightShadowNearPlane);
inline float PointLightShadowFarPlane(float range) { return 1.01f * range; }
// _LightProjectionParams of a point light: (f/(n-f), n f/(n-f), bias, 0.97).
Vector4f PointLightProjectionParams(float range, float lightShadowNearPlane, float bias);

// The view of cube face 0..5 (+x, -x, +y, -y, +z, -z) of a light at position.
Matrix4x4f CalculateCubeFaceView(int face, const Vector3f& lightPosition);
// The direction cube face 0..5 looks along.
Vector3f CubeFaceLookDirection(int face);
Matrix4x4f CalculateCubeFaceProjection(float range, float lightShadowNearPlane);
// A spot light's view, projection and world-to-shadow matrix.
void CalculateSpotShadowMatrices(const Matrix4x4f& lightWorldToLocal, float spotCotangent, float range, float lightShadowNearPlane,
    bool reversedDepth, Matrix4x4f& outView, Matrix4x4f& outProjection, Matrix4x4f& outWorldToShadow);

// The matrices every point maps to the far end with: zero, element 15 one, and
// element 14 one as well on reversed-depth devices.
Matrix4x4f EmptyWorldToShadowMatrix(bool reversedDepth);

// How far a camera's shadow sphere reaches into its view (0.4 for orthographic).
float GetShadowSphereFactor(bool orthographic, float fieldOfView);
// Stable fit: how much farther than the shadow distance the slices reach so their
// bounding spheres cover the shadow distance. 1 when the projection has no far point.
float CalculateStableFitRangeScale(const Matrix4x4f& cameraProjection, float projectionFar, float sphereFactor);

// Everything a directional light's cascade is fitted from.
struct DirectionalCascadeInput
{
    Matrix4x4f lightToWorld;          // the light's axes (columns 0-2); z is its direction
    MinMaxAABB casterBounds;
    MinMaxAABB receiverBounds;
    int shadowProjection = 0;         // 0 close fit, 1 stable fit
    Matrix4x4f cameraProjection;      // stable fit
    Matrix4x4f cameraToWorld;         // stable fit
    Matrix4x4f worldToClip;           // close fit: the camera's view-projection
    float projectionNear = 0.3f;
    float projectionFar = 1000.0f;
    float sphereFactor = 0.4f;
    float shadowDistance = 0.0f;
    float shadowNearPlaneOffset = 0.0f;
    ShadowCascadeSplits splits;
    ShadowAtlasLayout layout;
    bool reversedDepth = false;
};

// Fits cascade k into outCascade; returns whether it is valid. A valid cascade's split
// sphere (centre, squared radius) goes to outSplitSphere.
bool FitDirectionalShadowCascade(const DirectionalCascadeInput& input, int k, ShadowCascadeInfo& outCascade, Vector4f& outSplitSphere);
// Fits the input's cascades, laid out row by row across the atlas from cascade 0.
// Each valid cascade's world-to-shadow matrix becomes its tile matrix times its shadow
// matrix, and its split sphere is written; the others are left as they are. Returns
// the number of valid cascades.
int FitDirectionalShadowCascades(const DirectionalCascadeInput& input, ShadowCascadeInfo outCascades[kMaxShadowCascades],
    Vector4f outSplitSpheres[kMaxShadowCascades], Matrix4x4f outWorldToShadow[kMaxShadowCascades]);

// The cascade values the screen-space collection and the lit shaders read.
struct CascadedShadowValues
{
    Vector4f splitsNear;        // _LightSplitsNear: split distances 0..3
    Vector4f splitsFar;         // _LightSplitsFar: split distances 1..4
    Vector4f splitSpheres[kMaxShadowCascades];  // centre and squared radius
    Vector4f splitSqRadii;      // the spheres' squared radii
    Vector4f cascadeScales;     // matrix 0's texel scale over each cascade's, x always 1
    bool singleCascade = false; // SHADOWS_SINGLE_CASCADE
};
CascadedShadowValues CalculateCascadedShadowValues(const Matrix4x4f worldToShadow[kMaxShadowCascades], int cascadeCount,
    const float splitDistances[kMaxShadowCascades + 1], const Vector4f splitSpheres[kMaxShadowCascades]);

// Whether the screen-space collection must rebuild positions with the inverse
// projection: the camera's projection was set from outside and is not affine.
bool ScreenSpaceShadowsNeedInverseProjection(bool projectionSetFromOutside, const Matrix4x4f& projection);
// The "ShadowmapFilter" tag value of the collection sub-shader to use, or null for
// sub-shader 0.
const char* ChooseScreenSpaceShadowFilter(bool soft, bool needsInverseProjection, bool hasSoftInverseProjectionSubShader);

// Shadow map sizes in texels. Light types: 0 spot, 1 directional, 2 point.
struct ShadowMapSizeLimits
{
    int maxRenderTextureSize = 8192;
    int maxCubeMapSize = 8192;
    bool largeGraphicsMemory = false; // at least 480 MB
};
int GetMaxShadowMapSize(int lightType, int customResolution, int resolutionShift, const ShadowMapSizeLimits& limits);
// screenSizeX and screenSizeY: the fractions of the camera's pixel size the light covers.
int CalculateShadowMapSize(int pixelWidth, int pixelHeight, int lightType, float screenSizeX, float screenSizeY, int resolutionShift,
    int customResolution, const ShadowMapSizeLimits& limits);

// What the device offers for shadow map textures.
struct ShadowMapDeviceCaps
{
    bool cubeRenderTextures = false;
    bool nativeShadowMaps = false;
    bool nativeCubeShadowMaps = false;
    bool colorPackedDepth = false;  // point-light depth packed into an 8-bit colour
    bool formatRGBA8 = false;       // format 0
    bool formatRFloat = false;      // format 14
    bool formatRGFloat = false;     // format 12
    bool formatRHalf = false;       // format 15
};
constexpr int kShadowMapFormatNone = -1;
constexpr int kShadowMapFormatDepth = 1;
constexpr int kShadowMapFormatNativeShadowMap = 3;
// The render-texture format of a light's shadow map, or kShadowMapFormatNone when the
// device cannot hold it (the light then goes unshadowed).
int ChooseShadowMapFormat(bool isPointLight, const ShadowMapDeviceCaps& caps);
// 1 (bilinear) for native shadow maps the device filters, with cascades or soft
// shadows; else 0 (point).
int ChooseShadowMapFilterMode(int format, bool deviceFiltersShadowMaps, bool cascadesEnabled, bool softShadowType);

// quarn_LightShadowBias of each light type; depthBiasDoubled: the device doubles depth bias.
Vector4f PointLightShadowBias(float bias, bool depthBiasDoubled);
Vector4f SpotLightShadowBias(float bias, bool depthBiasDoubled, bool reversedDepth);
// projectionElement10: element 10 of the device projection of the cascade.
Vector4f DirectionalLightShadowBias(float bias, float normalBias, float projectionElement10, const ShadowCascadeInfo& cascade,
    bool softScreenSpaceShadows);
