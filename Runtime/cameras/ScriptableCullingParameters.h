#pragma once

#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

// The camera a cull belongs to: its culling mask, instance id (0 none) and whether its
// intermediate renderers are restricted to it (always 0 here). The intermediate-renderer
// manager keys per-camera renderers by it. The first word is not written.
struct CameraReference
{
    int32_t reserved;
    uint32_t cullingMask;
    int32_t instanceID;
    int32_t restricted;
};

// The culling input of one camera, as a scriptable pipeline's script code holds it (the
// managed structure of the same name has exactly this layout: 1548 bytes, 4-byte
// aligned) and as the built-in loops read it. Planes are (normal, d) with points in
// front where dot(n, p) + d >= 0; matrices are column-major.
#pragma pack(push, 4)
struct ScriptableCullingParameters
{
    static constexpr int32_t kMaxPlanes = 10;

    int32_t reserved0;
    // LOD parameters.
    int32_t lodOrthographic;
    Vector3f lodCameraPosition;
    float lodFieldOfView;
    float lodOrthographicSize;
    int32_t lodCameraPixelHeight;
    Plane cullingPlanes[kMaxPlanes];
    int32_t cullingPlaneCount;
    uint32_t cullingMask;
    uint64_t sceneMask;
    // In the form the mode below chooses: 0 none, 1 planar, 2 spherical.
    float layerFarCullDistances[32];
    int32_t layerCullMode;
    Matrix4x4f cullingMatrix;
    Vector3f cameraPosition;
    float shadowDistance;
    // kScriptCullOcclusion, kScriptCullShadowCasters, kScriptCullStereo.
    uint32_t cullingFlags;
    // 0 none, 1 by importance, 2 by size, 3 by importance then size.
    int32_t reflectionProbeSortMode;
    Rectf pixelRect;
    Vector3f viewDirection;
    float projectionNear;
    float projectionFar;
    float nearClip;
    float farClip;
    float aspect;
    Matrix4x4f cameraToWorld;
    Matrix4x4f worldToClip;
    Matrix4x4f clipToWorld;
    Matrix4x4f shadowWorldToClip;
    Matrix4x4f implicitProjection;
    Matrix4x4f stereoWorldToClip[2];
    Matrix4x4f worldToCamera;
    Vector3f screenUp;
    Vector3f screenRight;
    Vector3f forward;
    Vector3f eulerAngles;
    Vector3f velocity;
    float farPlaneWorldWidth;
    int32_t reserved1;
    Plane shadowCullingPlanes[6];
    Plane shadowCullingPlanesCopy[6];
    // The shadow far plane's distance term before the shadow distance was added.
    float shadowFarPlaneDistance;
    int32_t reserved2[3];
    // As set on the camera (0: the far plane).
    float cameraLayerCullDistances[32];
    int32_t layerCullSpherical;
    CameraReference cameraReference;
    int32_t cameraType;
    Matrix4x4f stereoView;
    Matrix4x4f stereoProjection;
    float stereoSeparation;
};
#pragma pack(pop)
static_assert(sizeof(ScriptableCullingParameters) == 1548, "the culling parameters are shared with scripts");
static_assert(offsetof(ScriptableCullingParameters, cullingPlaneCount) == 192 && offsetof(ScriptableCullingParameters, sceneMask) == 200);
static_assert(offsetof(ScriptableCullingParameters, cullingMatrix) == 340 && offsetof(ScriptableCullingParameters, shadowDistance) == 416);
static_assert(offsetof(ScriptableCullingParameters, cameraToWorld) == 476 && offsetof(ScriptableCullingParameters, worldToCamera) == 924);
static_assert(offsetof(ScriptableCullingParameters, screenUp) == 988 && offsetof(ScriptableCullingParameters, farPlaneWorldWidth) == 1048);
static_assert(offsetof(ScriptableCullingParameters, shadowCullingPlanes) == 1056 && offsetof(ScriptableCullingParameters, shadowFarPlaneDistance) == 1248);
static_assert(offsetof(ScriptableCullingParameters, cameraLayerCullDistances) == 1264 && offsetof(ScriptableCullingParameters, cameraReference) == 1396);
static_assert(offsetof(ScriptableCullingParameters, stereoView) == 1416 && offsetof(ScriptableCullingParameters, stereoSeparation) == 1544);

// The culling flags of the parameters.
constexpr uint32_t kScriptCullOcclusion = 2;
constexpr uint32_t kScriptCullShadowCasters = 4;
constexpr uint32_t kScriptCullStereo = 8;
