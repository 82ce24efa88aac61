// The XR device's answers to stereo cameras: eye view and projection matrices, the
// culling frustum that holds both eyes, eye aspects and viewports, and the brackets of
// each eye pass. Each asks the back end first and falls back to the camera's settings.
#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRBlitUtilities.h"
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VREyeBlit.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Modules/xr/VRTrackingState.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/RenderTexture.h"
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
// Works out each eye's matrices and rectangles and keeps the state of the eye pass being drawn.
// Tracking writes the centre-eye pose into camera transforms and later gives eye views under the
// same transform id. EyeViewport is the common base for the aspect, the pass rectangle, the
// texture scale and offset, and the mirror rectangles. BeginEye sets the current eye and whether
// the pass covers it, which the full-target test and the occlusion mesh read until EndEye resets
// them. SetStackEyeTextures must come before EndCameraStack, which resolves those textures and
// forgets them.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDefaultSeparation = 0.064f;
// Eye arguments use 0 and 1 for the two eyes. Index 2 is the centre, which gets no sideways offset
// in the fallback matrices below.
constexpr int32_t kCentreEye = 2;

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
    // The flip is the left factor, so it acts after the world-to-local step: a point at local z =
    // 5, in front of the transform, ends at z = -5 in camera space.
    MultiplyMatrices4x4(flip, transform->GetWorldToLocalMatrixNoScale(), result);
    return result;
}

// Event payloads are unsigned integers, so a float travels as its raw bits: 1.0f becomes
// 0x3F800000. A cast would round it, and reading it through a uint32_t pointer would break the
// aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

uint32_t VRDevice::GetEffectiveEyeLayout() const
{
    return m_EyeTextures != nullptr ? m_EyeTextures->GetEffectiveLayout() : kEyeTextureNone;
}

bool VRDevice::RendersBothEyesInOnePass()
{
    return (GetEffectiveEyeLayout() & (kEyeTextureDoubleWide | kEyeTextureArray)) != 0;
}

bool VRDevice::GetStereoSeparation(float& separation)
{
    if (!IsActive() || !m_Backend.providesStereoSeparation)
        return false;
    // The parameter is written just on this path. When the method returns false, the caller's
    // value stands.
    separation = TracksCameras() ? m_Tracking->GetEyeSeparation() : kDefaultSeparation;
    return true;
}

// Tracking knows a camera by its transform's instance id, not by the camera's own. Adding,
// removing and pose queries must all go through this id to reach the same entry; 0 stands for a
// camera without a transform.
int32_t VRDevice::CameraTransformID(const Camera& camera)
{
    const Transform* transform = CameraTransform(camera);
    return transform != nullptr ? transform->GetInstanceID() : 0;
}

void VRDevice::AddCamera(Camera& camera)
{
    if (TracksCameras())
        m_Tracking->AddCamera(CameraTransformID(camera));
}

void VRDevice::RemoveCamera(Camera& camera)
{
    // Tests the pointer rather than TracksCameras(), so a camera added earlier can still be
    // removed once tracking of cameras has been turned off.
    if (m_Tracking != nullptr)
        m_Tracking->RemoveCamera(CameraTransformID(camera));
}

void VRDevice::UpdateCameraFromTracking(Camera& camera)
{
    if (camera.GetStereoViewMatricesMode() != 0 || m_Tracking == nullptr)
        return;
    const int32_t id = CameraTransformID(camera);
    // Registered before the pose queries below, which name the camera by this id.
    m_Tracking->AddCamera(id);
    if (Transform* transform = const_cast<Transform*>(CameraTransform(camera)))
    {
        // Turning positional tracking off holds back the position alone; the rotation is still
        // written.
        if (!m_Tracking->GetDisablePositionalTracking())
            transform->SetLocalPosition(m_Tracking->GetNodeLocalPosition(kCentreEye, id));
        transform->SetLocalRotation(m_Tracking->GetNodeLocalRotation(kCentreEye, id));
    }
    if (WantsEyeDepth() && m_Backend.setClipPlanes != nullptr)
        m_Backend.setClipPlanes(GetGraphicsCaps().usesReverseZ ? 1 : 0, camera.GetNear(), camera.GetFar());
}

void VRDevice::UpdateTrackedCameras()
{
    const CameraManager* cameras = GetCameraManagerPtr();
    if (!TracksCameras() || cameras == nullptr)
        return;
    const bool playing = IsWorldPlayingThisFrame();
    for (const dynamic_array<int32_t>* list : {&cameras->GetOnscreenCameras(), &cameras->GetOffscreenCameras()})
    {
        for (int32_t id : *list)
        {
            Object* object = InstanceIDToObject(id);
            // The lists hold ids, so an object may be gone by now. The type test is what makes the
            // static_cast below valid.
            if (object == nullptr || !object->IsDerivedFrom(&Camera::s_TypeRecord))
                continue;
            Camera& camera = *static_cast<Camera*>(object);
            if (camera.GetStereoTargetEye() == 0)
                continue;
            // A camera that opted out is still registered, so that GetEyeViewMatrix can ask
            // tracking for it by id, but its transform is left to whoever moves it. The others are
            // moved only while the world plays this frame.
            if (IsAutoCameraTrackingDisabled(id))
                m_Tracking->AddCamera(CameraTransformID(camera));
            else if (playing)
                UpdateCameraFromTracking(camera);
        }
    }
}

void VRDevice::GetEyeViewMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out)
{
    if (TracksCameras())
    {
        out = m_Tracking->GetEyeViewMatrix(eye, CameraTransformID(camera));
        return;
    }
    out = DefaultWorldToCamera(camera);
    // The centre eye, used for culling, keeps the plain camera matrix.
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
    // The field of view is the full vertical angle in degrees, so pi / 360 both halves it and
    // turns it into radians: 90 degrees with a near plane of 0.1 gives a top of 0.1.
    const float top = nearPlane * std::tan(fov * kPi / 360.0f);
    float right = top * aspect;
    float left = -right;
    if (eye == 0 || eye == 1)
    {
        const float convergence = camera.GetStereoConvergence();
        // Skews the frustum without changing its width, so that both eyes' frustums meet at the
        // convergence distance. With separation 0.064, near 0.1 and convergence 10, the right
        // eye's two edges move by -0.00032 and the left eye's by +0.00032.
        const float shift = (eye == 1 ? 0.5f : -0.5f) * camera.GetStereoSeparation() * nearPlane / convergence;
        left -= shift;
        right -= shift;
    }
    out.SetFrustum(left, right, -top, top, nearPlane, farPlane);
}

void VRDevice::ApplyFovZoom(Matrix4x4f& projection) const
{
    // At a zoom of one the matrix stays bit for bit as it was. Otherwise it is rebuilt from six
    // planes, which would lose whatever a back end's projection holds beyond a plain frustum.
    if (std::fabs(m_FovZoomFactor - 1.0f) <= 1e-6f)
        return;
    const FrustumPlanes planes = DecomposeProjectionMatrix(projection);
    float edges[4] = {planes.left, planes.right, planes.bottom, planes.top};
    // The zoom is passed on as its reciprocal, so a factor of 2 scales by 0.5.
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
    const float separation = TracksCameras() ? m_Tracking->GetEyeSeparation() : camera.GetStereoSeparation();
    // The view already holds the centre eye when the back end gets it. If the call succeeds, both
    // matrices are used as they are, without the zoom applied at the end.
    if (m_Backend.getCullingMatrices != nullptr && m_Backend.getCullingMatrices(&view, &projection, separation))
        return;
    // Move the centre eye back until its frustum holds both eyes' frustums: each eye sits
    // half the separation to the side, so the apex must go back by that over the tangent
    // of the half horizontal field of view. The aspect scales the tangent, not the
    // angle: an angle scaled by it passes 90 degrees at wide fields of view, where its
    // tangent turns negative and would put the apex in front of the eyes.
    const float halfVertical = camera.GetFieldOfView() * 0.5f * kPi / 180.0f;
    const float tangent = std::tan(halfVertical) * camera.GetAspect();
    // For example, a 90 degree field of view, an aspect of 1 and a separation of 0.064 give 0.032.
    // A zero tangent, from a zero angle or aspect, leaves the apex where it is instead of dividing
    // by zero.
    const float back = tangent > 0.0f ? 0.5f * separation / tangent : 0.0f;
    const Transform* transform = CameraTransform(camera);
    const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    // Elements 2, 6 and 10 form the third row of the column-major view matrix, which is the
    // camera's backward axis in world space. They are read as arguments before Translate changes
    // the matrix they point into.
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

// The rectangle is in fractions of the eye texture, not pixels. A position given by the back end
// applies to eye 0 alone; any other index starts at the origin.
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

void VRDevice::GetEyeTextureScaleOffset(int32_t eye, float scaleOffset[4])
{
    const Rectf viewport = EyeViewport(eye);
    scaleOffset[0] = viewport.width;
    scaleOffset[1] = viewport.height;
    scaleOffset[2] = viewport.x;
    scaleOffset[3] = viewport.y;
}

float VRDevice::GetEyeAspect(const Rectf& viewport)
{
    if (IsActive() && m_Backend.providesAspect)
        return m_Backend.aspect;
    const Rectf eye = EyeViewport(0);
    float width = eye.width * viewport.width;
    const float height = eye.height * viewport.height;
    // Halved where both eyes share one surface side by side: a double-wide 2048 by 1024 texture
    // with full viewports gives 2048 * 0.5 / 1024 = 1. The second case is a device with neither a
    // stereo window nor its own texture sets; BeginEye tests the same pair, and the two must agree
    // or the image is stretched.
    if (GetEffectiveEyeLayout() == kEyeTextureDoubleWide || (!m_Descriptor.usesStereoWindow && !HasEyeTextureSets()))
        width *= 0.5f;
    const float denominator = float(GetEyeTextureHeight()) * height;
    // A zero height, from a missing texture size or an empty viewport, gives a square aspect
    // rather than a division by zero.
    return denominator != 0.0f ? float(GetEyeTextureWidth()) * width / denominator : 1.0f;
}

bool VRDevice::GetSinglePassEyeViewport(int32_t eye, int32_t mode, const Rectf& in, Rectf& out)
{
    if (mode != 1)
        return false;
    out = in;
    out.width = in.width * 0.5f;
    // Squeezes the rectangle into the eye's half of the target: for eye 1, x = 0.2 and width = 0.6
    // become x = 0.6 and width = 0.3. In modes other than 1 the output is not touched.
    out.x = (float(eye) + in.x) * 0.5f;
    return true;
}

float VRDevice::GetTrackedEyeSeparation()
{
    if (m_Tracking == nullptr)
        return 0.0f;
    const Vector3f difference = m_Tracking->GetNodeLocalPosition(kVRNodeRightEye, 0) - m_Tracking->GetNodeLocalPosition(kVRNodeLeftEye, 0);
    return difference == Vector3f::zero ? 0.0f : Magnitude(difference);
}

void VRDevice::NotifyStereoCulling(Camera&, bool combined)
{
    if (IsActive())
        SendEvent(kVREventStereoCulling, combined ? 1u : 0u);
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
        // Cleared after sending, so the second eye of the frame does not send the scale again and
        // both eyes keep the same one until the flag is set anew.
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
    // Must be taken from the camera's own rectangle, before the mapped one replaces it below.
    m_EyePassCoversEye = r.x == 0.0f && r.y == 0.0f && r.width == 1.0f && r.height == 1.0f ? 1 : 0;
    const Rectf e = EyeViewport(0);
    // Places the camera's rectangle inside the eye viewport. With x = 0.5, width = 0.5 and a
    // viewport scale of 0.8, both become 0.4; for eye 1 of a shared surface the halving then gives
    // x = 0.7 and width = 0.2.
    Rectf rect{r.x * e.width + e.x, r.y * e.height + e.y, r.width * e.width, r.height * e.height};
    if ((!m_Descriptor.usesStereoWindow && !HasEyeTextureSets()) || GetEffectiveEyeLayout() == kEyeTextureDoubleWide)
    {
        rect.x = rect.x * 0.5f + float(eye) * 0.5f;
        rect.width *= 0.5f;
    }
    // EndEye does not put the old rectangle back. It has to be set again before the next BeginEye
    // on this camera, or the mapping is applied twice.
    camera.SetNormalizedViewportRect(rect);
}

bool VRDevice::IsViewportFullEyeTarget(const GfxDevice& device) const
{
    if (!IsActive() || m_CurrentEye < 0 || m_EyePassCoversEye == 0 || m_EyeTextures == nullptr ||
        m_EyeTextures->GetCurrentLayout() != kEyeTextureSeparate)
        return false;
    const RenderTexture* eye = m_EyeTextures->GetEyeTexture(m_CurrentEye);
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    // Either surface counts, because a multisampled eye texture has a resolved surface besides the
    // one it draws to.
    return eye != nullptr && target != nullptr && (target == eye->GetColorSurface() || target == eye->GetResolvedColorSurface());
}

void VRDevice::EndEye(Camera&, int32_t eye)
{
    if (!IsActive())
        return;
    // -1 marks that no eye pass is open; IsViewportFullEyeTarget and DrawOcclusionMesh refuse to
    // work on it.
    m_CurrentEye = -1;
    m_EyePassCoversEye = 0;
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
        // The crop is in fractions of the eye viewport. For a full viewport, a crop of {0.25, 0,
        // 0.5, 1} gives x = 0.25 and width = 0.5 for both eyes; in a double-wide texture the left
        // becomes x = 0.125 and the right x = 0.625, each 0.25 wide.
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

void VRDevice::SetShowDeviceView(bool show)
{
    // A repeated call must not ask for another mirror clear or send the event again. A real change
    // is stored even while the device is inactive; only the notices are skipped then.
    if (uint8_t(show) == m_ShowDeviceView)
        return;
    m_ShowDeviceView = show ? 1 : 0;
    m_MirrorClearPending = 1;
    if (!IsActive())
        return;
    SendEvent(kVREventShowDeviceView, show ? 1u : 0u);
    ReportVRMirrorMode(show ? m_Backend.mirrorMode : 0);
}

bool VRDevice::HasDefaultEyeViewport() const
{
    const float scale = GetEffectiveRenderViewportScale();
    const Rectf eye = EyeViewport(1);
    return std::fabs(eye.x) <= 1e-6f && std::fabs(eye.y) <= 1e-6f && std::fabs(eye.width - scale) <= 1e-6f
        && std::fabs(eye.height - scale) <= 1e-6f;
}

void VRDevice::DrawOcclusionMesh()
{
    constexpr int32_t kPluginQueryOcclusionMesh = 4;
    if (!IsActive() || m_CurrentEye < 0 || !m_UseOcclusionMesh)
        return;
    // A plugin that answers true suppresses the mesh. So does an eye viewport that differs from
    // the plain scaled one, since the mesh is laid out in the unit square.
    if (InvokeGfxPluginCallbacks(kPluginQueryOcclusionMesh, kGfxPluginQueryAnyTrue) || !HasDefaultEyeViewport())
        return;
    if (m_Backend.onOcclusionMesh != nullptr)
        m_Backend.onOcclusionMesh(m_CurrentEye);
    if (m_Backend.getOcclusionMesh == nullptr || !IsGfxDevice())
        return;
    // Null pointers and a zero count are the empty answer: if the back end fills in nothing,
    // VRDrawMaskMesh returns without drawing.
    const void* vertices = nullptr;
    const void* indices = nullptr;
    int32_t indexCount = 0;
    m_Backend.getOcclusionMesh(m_CurrentEye, &vertices, &indices, &indexCount);
    GfxDevice& device = *GetGfxDevice();
    // Has to be built before the matrices are set, as it puts the earlier ones back when the
    // method ends.
    const GfxDeviceMatricesSaver matrices;
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
    VRDrawMaskMesh(static_cast<const float*>(vertices), static_cast<const int32_t*>(indices), indexCount, m_OcclusionMaskScale);
}

void VRDevice::SetOcclusionMaskScale(float scale)
{
    // A NaN scale is no scale: the stored one stays.
    if (std::isnan(scale))
        return;
    // The mask can grow but not shrink: 0.5 is stored as 1. The mesh is scaled about its centre,
    // so at 1.2 its corners at 0 and 1 move to -0.1 and 1.1. A NaN would fail this comparison and
    // become 1, hence the test above.
    const float value = scale > 1.0f ? scale : 1.0f;
    if (std::fabs(value - m_OcclusionMaskScale) <= 1e-6f)
        return;
    m_OcclusionMaskScale = value;
    if (IsActive() && m_Backend.setOcclusionMaskScale != nullptr)
        m_Backend.setOcclusionMaskScale(value);
}

void VRDevice::DisableAutoCameraTracking(int32_t cameraInstanceID, bool disable)
{
    if (cameraInstanceID == 0 || InstanceIDToObject(cameraInstanceID) == nullptr)
        return;
    // This map is keyed by the camera's own instance id, unlike tracking, which uses the
    // transform's.
    if (disable)
        m_NoAutoTrackingCameras[cameraInstanceID] = 1;
    else
        m_NoAutoTrackingCameras.erase(cameraInstanceID);
}

bool VRDevice::IsAutoCameraTrackingDisabled(int32_t cameraInstanceID) const
{
    // An entry whose camera no longer exists counts as not disabled.
    if (cameraInstanceID == 0 || InstanceIDToObject(cameraInstanceID) == nullptr)
        return false;
    const auto found = m_NoAutoTrackingCameras.find(cameraInstanceID);
    return found != m_NoAutoTrackingCameras.end() && (found->second & 1u) != 0;
}

int32_t VRDevice::GetSinglePassStereoMode() const
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const int32_t stereoPath = settings != nullptr ? settings->m_StereoRenderingPath : 0;
    const VREyeTextureCapabilities caps = GetVREyeTextureCapabilities();
    if (stereoPath == 1)
        return caps.singlePassLayout;
    // Path 2 needs texture arrays and falls back to 0, one pass per eye, without them. Path 1
    // takes whichever layout the capabilities report.
    if (stereoPath == 2)
        return caps.textureArrayStereo ? 2 : 0;
    return 0;
}

void VRDevice::CheckAntiAliasing(const Camera* camera)
{
    if (!IsActive() || camera == nullptr || !camera->GetAllowMSAA())
        return;
    CheckAntiAliasing();
}

void VRDevice::CheckAntiAliasing()
{
    const CameraManager* cameras = GetCameraManagerPtr();
    const CameraStackState* stack = cameras != nullptr ? cameras->GetCurrentStackState() : nullptr;
    if (stack == nullptr || stack->GetStereoTargetType() != kStereoTargetDeviceEyeTextures)
        return;
    // A quality setting of 0 means no multisampling, which the textures count as one sample.
    // Without the lower bound the two would never match and the textures would be marked invalid
    // at each check.
    const int32_t samples = std::max(1, GetQualityAntiAliasingSamples());
    if (m_EyeTextures != nullptr && m_EyeTextures->GetAntiAliasing() != samples)
        m_EyeTexturesInvalid = 1;
}

uint32_t VRDevice::CreateEyeSurfaceTexture(uint32_t currentTextureID, RenderSurfaceBase* surface, bool* fullRender, void* native)
{
    uint32_t eye = 0, setIndex = 0;
    bool alwaysIntermediate = false;
    if (m_EyeTextures == nullptr || !m_EyeTextures->RegisterDeviceSurface(surface, eye, setIndex, alwaysIntermediate))
        return 0;
    // Written before the back end's function is looked up, so the caller learns this even when 0
    // is returned below.
    if (fullRender != nullptr)
        *fullRender = !alwaysIntermediate;
    if (m_Backend.createEyeSurfaceTexture == nullptr)
        return 0;
    EyeSurfaceDesc desc = {};
    desc.width = uint32_t(surface->width);
    desc.height = uint32_t(surface->height);
    desc.surfaceField0 = uint32_t(surface->depth);
    desc.surfaceField1 = uint32_t(surface->samples);
    // The flag bit is tested first and wins over the surface type; without it, a colour surface
    // gives 0 and any other gives 2.
    desc.kind = (surface->flags & 0x4u) != 0 ? 1 : surface->colorSurface ? 0 : 2;
    return m_Backend.createEyeSurfaceTexture(
        int32_t(eye), int32_t(setIndex), currentTextureID, int32_t(m_EyeTextures->GetEffectiveLayout()), &desc, native);
}

bool VRDevice::ReleaseEyeSurfaceTexture(RenderSurfaceBase* surface)
{
    uint32_t eye = 0, setIndex = 0;
    if (m_EyeTextures == nullptr || !m_EyeTextures->FindDeviceSurface(surface, eye, setIndex) || m_Backend.releaseEyeSurfaceTexture == nullptr)
        return false;
    return m_Backend.releaseEyeSurfaceTexture(int32_t(eye), int32_t(setIndex), surface->colorSurface ? 1 : 0);
}

void VRDevice::ResolveStereoTargets(RenderTexture* left, RenderTexture* right, bool resolveColour)
{
    if (m_EyeTextures == nullptr || left == nullptr)
        return;
    // A single texture then serves both eyes.
    if (right == nullptr)
        right = left;
    if (resolveColour)
        m_EyeTextures->ResolveIntoEyeTextures(left, right);
    if (WantsEyeDepth())
        m_EyeTextures->CopyDepthIntoEyeTextures(left, right);
}

// Only the pointers are kept, so the textures must live until EndCameraStack has resolved them.
void VRDevice::SetStackEyeTextures(RenderTexture* left, RenderTexture* right, bool multisampled)
{
    m_StackEyeTextures[0] = left;
    m_StackEyeTextures[1] = right;
    m_StackEyesMultisampled = multisampled;
}

void VRDevice::EndCameraStack()
{
    // Only multisampled own eyes need it: with single-sampled ones the stack's last
    // camera drew into the eye textures itself.
    if (m_StackEyesMultisampled && IsActive())
        ResolveStereoTargets(m_StackEyeTextures[0], m_StackEyeTextures[1], true);
    // Cleared even when nothing was resolved, so a later stack cannot write into textures left
    // over from this one.
    m_StackEyeTextures[0] = m_StackEyeTextures[1] = nullptr;
    m_StackEyesMultisampled = false;
}

void VRDevice::DrawMirrorView()
{
    // Inside a camera stack, only once its current camera drew into the stack's eyes.
    if (const CameraManager* cameras = GetCameraManagerPtr())
    {
        if (CameraStackState* stack = cameras->GetCurrentStackState())
        {
            const int32_t type = stack->GetStereoTargetType();
            const Camera* camera = stack->GetCurrentCamera();
            // The range test relies on the own-eye target types having neighbouring values. A
            // stack of another type draws no mirror from here.
            if (type < kStereoTargetOwnEyeTextures || type > kStereoTargetOwnMultisampledEyeTextures || camera == nullptr
                || camera->GetCurrentTargetTexture() != stack->GetStereoTarget(false))
                return;
        }
    }
    if (!m_ShowDeviceView || m_Backend.mirrorMode == 0 || m_EyeTextures == nullptr)
        return;
    const uint32_t layout = m_EyeTextures->GetCurrentLayout();
    const bool sideBySide = !m_Descriptor.usesStereoWindow && !HasEyeTextureSets();
    Rectf left, right;
    VRComputeMirrorViewports(m_Backend, EyeViewport(0), layout, sideBySide, left, right);
    // An override texture receives the mirror instead of the screen.
    if (m_MirrorOverride != nullptr)
        m_EyeTextures->MirrorEyes(m_Backend, 1, false, left, right, m_MirrorOverride);
    else
        m_EyeTextures->MirrorToScreen(m_Backend, left, right);
}
