// The XR device's answers to stereo cameras: eye view and projection matrices, the
// culling frustum that holds both eyes, eye aspects and viewports, and the brackets of
// each eye pass. Each asks the back end first and falls back to the camera's settings.
#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRBlitUtilities.h"
#include "Modules/xr/VRDevice.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDefaultSeparation = 0.064f;

const Transform* CameraTransform(const Camera& camera)
{
    const GameObject* gameObject = camera.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

// The camera's own world-to-camera matrix: the transform without scale, z flipped.
Matrix4x4f DefaultWorldToCamera(const Camera& camera)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Transform* transform = CameraTransform(camera);
    if (transform == nullptr)
        return flip;
    Matrix4x4f result;
    MultiplyMatrices4x4(flip, transform->GetWorldToLocalMatrixNoScale(), result);
    return result;
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

uint32_t VRDevice::EffectiveLayout() const
{
    return m_EyeTextures != nullptr ? m_EyeTextures->GetEffectiveLayout() : kEyeTextureNone;
}

bool VRDevice::RendersBothEyesInOnePass()
{
    return (EffectiveLayout() & (kEyeTextureDoubleWide | kEyeTextureArray)) != 0;
}

bool VRDevice::GetStereoSeparation(float& separation)
{
    if (!IsActive() || !m_Backend.providesStereoSeparation)
        return false;
    separation = kDefaultSeparation;
    return true;
}

void VRDevice::GetEyeViewMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out)
{
    out = DefaultWorldToCamera(camera);
    if (eye != 0 && eye != 1)
        return;
    float offset = eye == 0 ? -0.5f : 0.5f;
    if (m_Backend.flipEyeOffset)
        offset = -offset;
    out.Translate(Vector3f(-offset * camera.GetStereoSeparation(), 0.0f, 0.0f));
}

void VRDevice::EyeProjection(const Camera& camera, int32_t eye, float nearPlane, float farPlane, Matrix4x4f& out)
{
    if (m_Backend.getEyeProjection != nullptr && m_Backend.getEyeProjection(eye, &out, nearPlane, farPlane))
        return;
    const float fov = ControlsCameraFieldOfView() ? GetFieldOfView() : camera.GetFieldOfView();
    const float aspect = GetEyeAspect(camera.GetNormalizedViewportRect());
    const float top = nearPlane * std::tan(fov * kPi / 360.0f);
    float right = top * aspect;
    float left = -right;
    if (eye == 0 || eye == 1)
    {
        const float convergence = camera.GetStereoConvergence();
        const float shift = (eye == 1 ? 0.5f : -0.5f) * camera.GetStereoSeparation() * nearPlane / convergence;
        left -= shift;
        right -= shift;
    }
    out.SetFrustum(left, right, -top, top, nearPlane, farPlane);
}

void VRDevice::ApplyFovZoom(Matrix4x4f& projection) const
{
    if (std::fabs(m_FovZoomFactor - 1.0f) <= 1e-6f)
        return;
    const FrustumPlanes planes = DecomposeProjectionMatrix(projection);
    float edges[4] = {planes.left, planes.right, planes.bottom, planes.top};
    VRScaleFrustumFov(edges, planes.zNear, 1.0f / m_FovZoomFactor);
    projection.SetFrustum(edges[0], edges[1], edges[2], edges[3], planes.zNear, planes.zFar);
}

void VRDevice::GetEyeProjectionMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out)
{
    EyeProjection(camera, eye, camera.GetNear(), camera.GetFar(), out);
    ApplyFovZoom(out);
}

void VRDevice::GetCullingViewAndProjection(const Camera& camera, Matrix4x4f& view, Matrix4x4f& projection)
{
    GetEyeViewMatrix(camera, 2, view);
    const float separation = camera.GetStereoSeparation();
    if (m_Backend.getCullingMatrices != nullptr && m_Backend.getCullingMatrices(&view, &projection, separation))
        return;
    // Move the centre eye back until its frustum holds both eyes' frustums: each eye sits
    // half the separation to the side, so the apex must go back by that over the tangent
    // of the half horizontal field of view.
    const float halfVertical = camera.GetFieldOfView() * 0.5f * kPi / 180.0f;
    const float tangent = std::tan(halfVertical) * camera.GetAspect();
    const float back = tangent > 0.0f ? 0.5f * separation / tangent : 0.0f;
    const Transform* transform = CameraTransform(camera);
    const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const float* m = view.GetPtr();
    view.Translate(Vector3f(-scale.x * back * m[2], -scale.y * back * m[6], -scale.z * back * m[10]));
    const float scaledBack = Magnitude(scale) * back;
    EyeProjection(camera, 2, camera.GetNear() + scaledBack, camera.GetFar() + scaledBack, projection);
    ApplyFovZoom(projection);
}

float VRDevice::GetEffectiveRenderViewportScale() const
{
    if (m_Backend.getEyeViewport != nullptr)
        return m_Backend.getEyeViewport().size.x;
    return m_RenderViewportScale;
}

Rectf VRDevice::EyeViewport(int32_t eye) const
{
    if (m_Backend.getEyeViewport != nullptr)
    {
        const VREyeViewport viewport = m_Backend.getEyeViewport();
        if (eye == 0)
            return Rectf{viewport.position.x, viewport.position.y, viewport.size.x, viewport.size.y};
        return Rectf{0.0f, 0.0f, viewport.size.x, viewport.size.y};
    }
    const float scale = GetEffectiveRenderViewportScale();
    return Rectf{0.0f, 0.0f, scale, scale};
}

float VRDevice::GetEyeAspect(const Rectf& viewport)
{
    if (IsActive() && m_Backend.providesAspect)
        return m_Backend.aspect;
    const Rectf eye = EyeViewport(0);
    float width = eye.width * viewport.width;
    const float height = eye.height * viewport.height;
    if (EffectiveLayout() == kEyeTextureDoubleWide || (!m_Descriptor.usesStereoWindow && !HasEyeTextureSets()))
        width *= 0.5f;
    const float denominator = float(GetEyeTextureHeight()) * height;
    return denominator != 0.0f ? float(GetEyeTextureWidth()) * width / denominator : 1.0f;
}

void VRDevice::BeginEye(Camera& camera, int32_t eye)
{
    if (!IsActive())
        return;
    if (m_ViewportScaleChangeAllowed)
    {
        const float scale = m_RenderViewportScale;
        SendEvent(kVREventViewportScale, FloatBits(scale));
        SendEvent(kVREventViewportScaleFrame, m_Backend.frameIndex);
        IssueRenderEvent(kVRRenderEventViewportScale, FloatBits(scale));
        IssueRenderEvent(kVRRenderEventViewportFrame, m_Backend.frameIndex);
        m_ViewportScaleChangeAllowed = 0;
    }
    m_CurrentEye = eye;
    if (IsGfxDevice())
    {
        GetGfxDevice()->SetActiveStereoEye(eye);
        if (!HasEyeTextureSets() && m_Descriptor.usesStereoWindow)
            GetGfxDevice()->SetStereoTarget(eye);
    }
    const Rectf r = camera.GetNormalizedViewportRect();
    const Rectf e = EyeViewport(0);
    Rectf rect{r.x * e.width + e.x, r.y * e.height + e.y, r.width * e.width, r.height * e.height};
    if ((!m_Descriptor.usesStereoWindow && !HasEyeTextureSets()) || EffectiveLayout() == kEyeTextureDoubleWide)
    {
        rect.x = rect.x * 0.5f + float(eye) * 0.5f;
        rect.width *= 0.5f;
    }
    camera.SetNormalizedViewportRect(rect);
}

void VRDevice::EndEye(Camera&, int32_t eye)
{
    if (!IsActive())
        return;
    m_CurrentEye = -1;
    if (IsGfxDevice())
    {
        GetGfxDevice()->EndStereoEye(eye);
        GetGfxDevice()->SetActiveStereoEye(0);
    }
    IssueRenderEvent(kVRRenderEventEyeRendered, uint32_t(eye));
}

void VRComputeMirrorViewports(const VRDeviceBackendRecord& record, const Rectf& eyeViewport, uint32_t layout, bool sideBySide,
    Rectf& left, Rectf& right)
{
    const Rectf& e = eyeViewport;
    if (record.mirrorUsesCropRect)
    {
        const float* crop = record.mirrorCropRect;
        left = Rectf{e.x + e.width * crop[0], e.y + e.height * crop[1], e.width * crop[2], e.height * crop[3]};
        right = left;
        if (layout == kEyeTextureDoubleWide)
        {
            left.x *= 0.5f;
            left.width *= 0.5f;
            right.width *= 0.5f;
            right.x = right.x * 0.5f + 0.5f;
        }
        return;
    }
    left = e;
    right = e;
    if (sideBySide || layout == kEyeTextureDoubleWide)
    {
        left = Rectf{e.x * 0.5f, e.y, e.width * 0.5f, e.height};
        right = Rectf{e.x * 0.5f + 0.5f, e.y, e.width * 0.5f, e.height};
    }
}

void VRDevice::DrawMirrorView()
{
    if (!m_ShowDeviceView || m_Backend.mirrorMode == 0 || m_EyeTextures == nullptr)
        return;
    const uint32_t layout = m_EyeTextures->GetCurrentLayout();
    const bool sideBySide = !m_Descriptor.usesStereoWindow && !HasEyeTextureSets();
    Rectf left, right;
    VRComputeMirrorViewports(m_Backend, EyeViewport(0), layout, sideBySide, left, right);
    if (m_MirrorOverride != nullptr)
        m_EyeTextures->MirrorEyes(m_Backend, 1, false, left, right, m_MirrorOverride);
    else
        m_EyeTextures->MirrorToScreen(m_Backend, left, right);
}
