// The camera's culling parameters: the one record scripts and the built-in loops cull
// with (ScriptableCullingParameters.h).
#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A vector shorter than this counts as having no direction.
constexpr float kCullingDirectionEpsilon = 0.00001f;
constexpr uint64_t kDefaultSceneCullingMask = 0x8000000000000000ull;

// Returns zero for a vector too short to carry a direction, so that dividing by a length near zero
// cannot put huge or NaN components into the record. For example (0, 0, 2) becomes (0, 0, 1),
// while (0, 0, 0.000001) becomes (0, 0, 0).
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length < kCullingDirectionEpsilon ? Vector3f(0.0f, 0.0f, 0.0f) : v / length;
}

// A clip-space point taken to world space with its perspective divide.
Vector3f ClipToWorld(const Matrix4x4f& clipToWorld, float x, float y, float z)
{
    // The matrix is stored column by column: m[12] to m[14] hold the translation, and m[3], m[7],
    // m[11] and m[15] form the row that yields w.
    const float* m = clipToWorld.GetPtr();
    const float wx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float wy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float wz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    // A point with a w of 0 has no finite position; it is returned undivided, which keeps the
    // corner test in GetCullingParameters clear of a division by zero.
    return w != 0.0f ? Vector3f(wx / w, wy / w, wz / w) : Vector3f(wx, wy, wz);
}

// Perspective from near and far, field of view and aspect; for an orthographic camera the
// orthographic matrix of half-height `size` and half-width aspect x size.
Matrix4x4f ImplicitProjection(const Camera& camera, float nearClip, float farClip, float fieldOfView, float aspect)
{
    Matrix4x4f projection;
    if (camera.GetOrthographic())
    {
        // This branch takes the aspect from the camera and leaves the fieldOfView and aspect
        // arguments unused. A size of 5 with an aspect of 2 spans -10 to 10 across and -5 to 5 up.
        const float size = camera.GetOrthographicSize();
        const float width = camera.GetAspect() * size;
        projection.SetOrtho(-width, width, -size, size, nearClip, farClip);
    }
    else
        projection.SetPerspective(fieldOfView, aspect, nearClip, farClip);
    return projection;
}

Matrix4x4f Inverted(const Matrix4x4f& matrix)
{
    Matrix4x4f out;
    InvertMatrix4x4Full(matrix.GetPtr(), out.GetPtr());
    return out;
}
} // namespace

void Camera::FillCameraReference(CameraReference& out) const
{
    out.cullingMask = GetCullingMask();
    out.instanceID = GetInstanceID();
    out.restricted = 0;
}

// Returns false with the record untouched when the camera cannot render, so the result has to be
// checked before culling with it. In stereo the camera's own matrices are replaced for a while and
// put back, which is why the method is not const.
bool Camera::GetCullingParameters(bool stereoAware, ScriptableCullingParameters& out)
{
    if (!IsValidToRender())
        return false;
    const bool occlusion = GetUseOcclusionCulling();
    // Single-pass stereo culls once for both eyes: the XR device's combined culling view
    // and projection stand in for the camera's own while the record is filled.
    VRDeviceModuleInterface* xr = stereoAware && UsesSinglePassStereo() ? GetVRDeviceModule() : nullptr;
    // Without a stereo-aware caller, single-pass stereo or an XR module, xr is null and the
    // camera's own matrices are used throughout.
    const bool stereo = xr != nullptr;
    MatrixState savedMatrices;
    float stereoSeparation = 0.0f;
    if (stereo)
    {
        // The state has to be saved before the two setters below replace the matrices. No return
        // may be added between here and SetMatrixState, or the camera would keep the XR device's
        // view and projection.
        GetMatrixState(savedMatrices);
        xr->NotifyStereoCulling(*this, true);
        Matrix4x4f view;
        Matrix4x4f projection;
        xr->GetCullingViewAndProjection(*this, view, projection);
        stereoSeparation = GetStereoSeparation();
        SetWorldToCameraMatrix(view);
        SetProjectionMatrix(projection);
    }

    // The base fill: planes, LOD parameters, masks and layer distances.
    SceneCullingParameters scene;
    FillCullingParameters(scene);
    out.cullingMatrix = GetCullingMatrix();
    out.cameraPosition = scene.cameraPosition;
    std::copy(scene.cullingPlanes, scene.cullingPlanes + SceneCullingParameters::kMaxCullingPlanes, out.cullingPlanes);
    out.cullingPlaneCount = scene.cullingPlaneCount;
    out.lodOrthographic = scene.lodParameters.orthographic;
    out.lodCameraPosition = scene.lodParameters.cameraPosition;
    out.lodFieldOfView = scene.lodParameters.fieldOfView;
    out.lodOrthographicSize = scene.lodParameters.orthographicSize;
    out.lodCameraPixelHeight = int32_t(GetPixelRect(false).height);
    out.cullingMask = GetCullingMask();
    out.sceneMask = kDefaultSceneCullingMask;
    std::copy(scene.layerCullDistances, scene.layerCullDistances + 32, out.layerFarCullDistances);
    out.layerCullMode = scene.layerCullMode;

    out.reflectionProbeSortMode = 0;
    out.shadowDistance = GetFar();
    out.cullingFlags = kScriptCullShadowCasters | (occlusion ? kScriptCullOcclusion : 0u);
    FillCameraReference(out.cameraReference);
    if (stereo)
    {
        out.cullingFlags |= kScriptCullStereo;
        out.stereoSeparation = stereoSeparation;
        // The combined matrices are read back before SetMatrixState restores the camera's own.
        // From then on the camera's getters give its own matrices again, so the code below takes
        // the stereo ones from the record.
        out.stereoView = GetWorldToCameraMatrix();
        out.stereoProjection = GetProjectionMatrix();
        SetMatrixState(savedMatrices);
    }
    out.cullingMask = GetCullingMask();
    // This value stays for a camera without a scene; otherwise the scene's own mask replaces it at
    // the end.
    out.sceneMask = kDefaultSceneCullingMask;
    out.pixelRect = GetPixelRect(true);

    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    // View space looks down -z, so the camera's z axis in world space points backwards and is
    // negated.
    out.viewDirection = NormalizedOrZero(-cameraToWorld.GetAxisZ());
    out.projectionNear = GetProjectionNear();
    out.projectionFar = GetProjectionFar();
    out.nearClip = GetNear();
    out.farClip = GetFar();
    out.aspect = GetAspect();
    if (stereo)
    {
        out.worldToCamera = out.stereoView;
        out.worldToClip = out.stereoProjection * out.stereoView;
    }
    else
    {
        out.worldToCamera = GetWorldToCameraMatrix();
        out.worldToClip = GetWorldToClipMatrix();
    }
    out.cameraToWorld = Inverted(out.worldToCamera);
    out.clipToWorld = Inverted(out.worldToClip);

    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    if (transform != nullptr)
    {
        // Takes world up into the camera's space, drops the part along the view and turns the rest
        // back, which leaves the world up as it appears on the screen. For a camera looking
        // straight up or down nothing remains, and both screenUp and screenRight become zero.
        Vector3f up = transform->InverseTransformDirection(Vector3f(0.0f, 1.0f, 0.0f));
        up.z = 0.0f;
        out.screenUp = NormalizedOrZero(transform->TransformDirection(up));
        out.forward = transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
        out.eulerAngles = QuaternionToEuler(transform->GetRotation(), kRotationOrderZXY);
    }
    else
    {
        out.screenUp = Vector3f(0.0f, 0.0f, 0.0f);
        out.forward = Vector3f(0.0f, 0.0f, 1.0f);
        out.eulerAngles = Vector3f(0.0f, 0.0f, 0.0f);
    }
    // The order of the operands gives right and not left: up (0, 1, 0) crossed with forward (0, 0,
    // 1) is (1, 0, 0).
    out.screenRight = NormalizedOrZero(Cross(out.screenUp, out.forward));
    // A view without pixels has no far plane to measure (and nothing to report).
    out.farPlaneWorldWidth = out.pixelRect.width > 0.0f && out.pixelRect.height > 0.0f ? GetFarPlaneWorldWidth() : 0.0f;
    out.velocity = GetVelocity();

    // A regular perspective frustum shadows with the render matrix; any other (oblique,
    // off-centre, orthographic) with the implicit projection of its clip distances.
    const float ratio = out.projectionNear != 0.0f ? out.projectionFar / out.projectionNear : 0.0f;
    bool regular = true;
    // Bit 0 of the corner picks the x side and bit 1 the y side, so corner 1 is (1, -1) and corner
    // 2 is (-1, 1). The loop ends at the first corner that fails.
    for (int corner = 0; corner < 4 && regular; ++corner)
    {
        const float x = (corner & 1) != 0 ? 1.0f : -1.0f;
        const float y = (corner & 2) != 0 ? 1.0f : -1.0f;
        const Vector3f nearCorner = ClipToWorld(out.clipToWorld, x, y, -1.0f);
        const Vector3f farCorner = ClipToWorld(out.clipToWorld, x, y, 1.0f);
        // In a frustum whose apex is the camera position, scaling a near corner away from that
        // position by far / near lands on the matching far corner. With near 0.3 and far 300 the
        // ratio is 1000.
        const Vector3f projected = out.cameraPosition + (nearCorner - out.cameraPosition) * ratio;
        // Both sides are squared lengths, so 0.01 allows a miss of a tenth of the edge from near
        // to far corner: 10 units for an edge of 100.
        regular = SqrMagnitude(projected - farCorner) <= 0.01f * SqrMagnitude(farCorner - nearCorner);
    }
    if (regular)
        out.shadowWorldToClip = out.worldToClip;
    else
    {
        out.shadowWorldToClip = ImplicitProjection(*this, GetNear(), GetFar(), out.lodFieldOfView, GetAspect()) * out.worldToCamera;
        // From here clipToWorld is the inverse of shadowWorldToClip and no longer of worldToClip,
        // so the two must not be paired for an irregular projection.
        out.clipToWorld = Inverted(out.shadowWorldToClip);
    }
    out.implicitProjection = ImplicitProjection(*this, out.projectionNear, out.projectionFar, out.lodFieldOfView, out.aspect);

    // Shadow planes: the side planes of the shadow matrix, near at the near clip and far
    // at the shadow distance along the view.
    float shadowDistance = GetFar();
    // The quality level's shadow distance limits the shadows unless a render pipeline asset is set
    // and can be found or loaded. With a far clip of 1000 and a quality distance of 150, the
    // result is 150 without an asset and 1000 with one.
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t asset = graphics != nullptr ? graphics->GetRenderPipelineAsset() : 0;
    if (asset == 0 || (FindInstanceIDInTable(asset) == nullptr && LoadObjectFromPersistence(asset) == nullptr))
        shadowDistance = std::min(shadowDistance, QualitySettings::GetShadowDistance());
    Plane planes[6];
    ExtractProjectionPlanes(out.shadowWorldToClip, planes);
    const Vector3f view = out.viewDirection;
    // The planes face inwards: a point is inside when its dot product with the normal plus the
    // distance is not negative. For a camera at the origin looking along +z, with near 0.3 and
    // shadow distance 150, a point at z 10 gives 9.7 and 140, while one at z 200 gives -50 on the
    // far plane.
    const float along = Dot(view, out.cameraPosition);
    planes[4] = Plane{view.x, view.y, view.z, -along - GetNear()};
    // This is the camera position measured along the view direction; the shadow distance is not
    // part of it.
    out.shadowFarPlaneDistance = along;
    planes[5] = Plane{-view.x, -view.y, -view.z, along + shadowDistance};
    std::copy(planes, planes + 6, out.shadowCullingPlanes);
    std::copy(planes, planes + 6, out.shadowCullingPlanesCopy);

    std::copy(GetLayerCullDistances(), GetLayerCullDistances() + 32, out.cameraLayerCullDistances);
    out.layerCullSpherical = GetLayerCullSpherical() ? 1 : 0;
    out.stereoWorldToClip[0] = GetStereoWorldToClipMatrix(0);
    out.stereoWorldToClip[1] = GetStereoWorldToClipMatrix(1);
    out.cameraType = GetCameraType();
    // A camera restricted to a scene sees only that scene's objects.
    if (const Scene* scene = static_cast<const Scene*>(GetScene()))
        out.sceneMask = scene->GetCullingMask();
    return true;
}
