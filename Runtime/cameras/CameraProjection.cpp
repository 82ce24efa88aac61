// The camera's geometry: validity, target size and pixel rect, aspect, the view,
// projection, clip and culling matrices, and the conversions between world, screen
// and viewport coordinates.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraDisplays.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

namespace
{
// The matrices are column-major, so the index is column * 4 + row, and these are the off-diagonal
// terms of the upper 3x3 part. When they are zero, x, y and z do not mix. An off-centre frustum
// has m[8] or m[9] set and so fails the test as well as one with a tilted near plane.
bool HasNoSkewedClipPlanes(const Matrix4x4f& m)
{
    return m[4] == 0.0f && m[8] == 0.0f && m[1] == 0.0f && m[9] == 0.0f && m[2] == 0.0f && m[6] == 0.0f;
}

// The plug-in query asked before a camera measures the texture it draws into.
constexpr int32_t kGfxPluginEventCurrentTargetRect = 8;

// Keeps the resulting w; dividing by it is left to the caller, which can test it for zero first.
Vector4f MultiplyPoint4(const Matrix4x4f& m, const Vector4f& p)
{
    return Vector4f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * p.w, m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * p.w,
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * p.w, m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15] * p.w);
}
} // namespace

// Checks what the setters accept without question: the viewport, the clip distances and the lens.
// The near distance must be positive for a perspective camera alone, since the orthographic case
// returns before that test.
bool Camera::IsValidToRender() const
{
    const Rectf& viewport = m_NormalizedViewPortRect;
    if (viewport.width <= 1e-5f || viewport.height <= 1e-5f)
        return false;
    // The viewport may hang over the target's edges but must overlap it. With x = -0.5 and width
    // 0.5 the right edge is at 0, so nothing would be visible and the camera is refused.
    if (viewport.x >= 1.0f || viewport.x + viewport.width <= 0.0f)
        return false;
    if (viewport.y >= 1.0f || viewport.y + viewport.height <= 0.0f)
        return false;
    if (m_NearClip >= m_FarClip)
        return false;
    // The magnitude counts, so a negative size passes; a size near zero would make the
    // projection's width and height collapse.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 1e-6f;
    if (m_NearClip <= 0.0f)
        return false;
    return std::fabs(m_FieldOfView) >= 1e-6f;
}

// The first source that applies wins: the target texture, an explicit colour buffer, the XR eye
// texture, another display, then the screen. The scaled flag asks for the size after dynamic
// resolution and matters for the first two. With no screen manager the size is 0 by 0, which
// callers have to handle before dividing.
Vector2f Camera::GetRenderTargetSize(bool stereo, bool scaled) const
{
    if (const RenderTexture* target = GetTargetTexture())
    {
        if (scaled)
            return Vector2f(float(target->GetScaledWidth()), float(target->GetScaledHeight()));
        return Vector2f(float(target->GetWidth()), float(target->GetHeight()));
    }
    const RenderSurfaceBase* color = m_TargetColorBuffers[0];
    if (color != nullptr && !color->backBuffer)
    {
        float width = float(color->width);
        float height = float(color->height);
        // Surfaces not created for dynamic scaling keep their full size. The scaled size rounds
        // up: a width of 1001 at a factor of 0.5 gives 501.
        if (scaled && (color->flags & kSurfaceCreateDynamicScale) != 0)
        {
            const ScalableBufferManager& buffers = GetScalableBufferManager();
            width = std::ceil(width * buffers.GetWidthScaleFactor());
            height = std::ceil(height * buffers.GetHeightScaleFactor());
        }
        return Vector2f(width, height);
    }
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); stereo && xr != nullptr && xr->IsDeviceActive())
    {
        int32_t width = 0;
        int32_t height = 0;
        xr->GetEyeTextureSize(width, height);
        return Vector2f(float(width), float(height));
    }
    // Display 0, and a display that is not present, fall through to the screen's size.
    if (m_TargetDisplay != 0 && IsCameraDisplayPresent(m_TargetDisplay))
    {
        int32_t width = 0;
        int32_t height = 0;
        GetCameraDisplayRenderingSize(m_TargetDisplay, width, height);
        return Vector2f(float(width), float(height));
    }
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? Vector2f(float(screen->GetWidth()), float(screen->GetHeight())) : Vector2f(0.0f, 0.0f);
}

// The answer can change during a frame, because for a camera with a target texture it follows
// m_IsRenderingStereo. Sizes, rects and matrices that depend on it should therefore be asked for
// again and not kept across that change.
bool Camera::GetStereoEnabled() const
{
    const ScreenManager* screen = GetScreenManagerPtr();
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    const bool stereoOutput = (screen != nullptr && screen->IsStereoscopic()) ||
        (xr != nullptr && xr->IsDeviceActive() && m_TargetEye != 0);
    if (!stereoOutput)
        return false;
    // Preview cameras outside play count as stereo even with a target texture, so this test has to
    // come before the texture's.
    if (!IsWorldPlayingThisFrame() && m_CameraType == kCameraTypePreview)
        return true;
    return GetTargetTexture() != nullptr ? m_IsRenderingStereo : true;
}

Rectf Camera::GetPixelRect(bool scaled) const
{
    const Vector2f size = GetRenderTargetSize(GetStereoEnabled(), scaled);
    const Rectf& v = m_NormalizedViewPortRect;
    Rectf rect;
    rect.x = std::max(0.0f, v.x * size.x);
    rect.y = std::max(0.0f, v.y * size.y);
    // The far edge is clamped first and the clamped origin subtracted after, so the part outside
    // the target is cut off and not shifted in. On a target 100 wide, x = -0.25 with width 1 gives
    // x = 0 and width 75. A rect wholly outside ends with width or height 0.
    rect.width = std::max(0.0f, std::min(size.x, v.x * size.x + v.width * size.x) - rect.x);
    rect.height = std::max(0.0f, std::min(size.y, v.y * size.y + v.height * size.y) - rect.y);
    return rect;
}

Rectf Camera::GetNormalizedViewportRect(const RenderTexture* texture, bool eyeViewport) const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    // The device's eye viewport applies to textures that are not eye textures themselves; for
    // those, or without a device, the camera's own rect is used.
    if (texture != nullptr && eyeViewport && xr != nullptr && (texture->GetFlags() & kRTFlagEyeTexture) == 0)
        return xr->GetEyeViewport();
    return m_NormalizedViewPortRect;
}

void Camera::SetPixelRect(const Rectf& rect)
{
    // Scaled as the targets are: the pixel rect is read back on the scaled size.
    const Vector2f size = GetRenderTargetSize(GetStereoEnabled(), GetUsesDynamicResolution());
    // A target without size would divide by zero, so an empty rect is stored instead. On a target
    // 1920 wide, a rect 480 wide is stored as 0.25.
    if (size.x > 0.0f && size.y > 0.0f)
        m_NormalizedViewPortRect = Rectf{rect.x / size.x, rect.y / size.y, rect.width / size.x, rect.height / size.y};
    else
        m_NormalizedViewPortRect = Rectf{};
    if (m_ImplicitAspect)
        ResetAspect();
}

RectInt Camera::GetCurrentTargetPixelRect() const
{
    const RenderTexture* current = m_CurrentTargetTexture;
    if (current == nullptr)
        return GetPixelRectRounded(true);
    // An XR eye texture being drawn in stereo takes the camera's rect unless a graphics
    // plug-in says otherwise.
    const bool pluginAnswered = InvokeGfxPluginCallbacks(kGfxPluginEventCurrentTargetRect, kGfxPluginQueryAnyTrue);
    if (current->GetVRUsage() != 0 && m_IsRenderingStereo && !pluginAnswered)
        return GetPixelRectRounded(true);
    // The camera's own targets take its viewport rect, whether set as a texture or as buffers.
    if (current == GetTargetTexture() || current == m_TargetBufferTextures[0])
        return GetPixelRectRounded(true);
    // A texture that is not the camera's own target is drawn whole, so the viewport rect does not
    // apply to it.
    return RectInt{0, 0, current->GetScaledWidth(), current->GetScaledHeight()};
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        ResetAspect();
}

// Makes the aspect follow the target again, even after SetAspect. A viewport covering the left
// half of a 1920 by 1080 target is 960 by 1080 and gives about 0.89. A rect without height gives
// 1, which keeps the division out of the projection.
void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect(true);
    m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    SetProjectionDirty();
    m_ImplicitAspect = true;
}

// The given aspect stays through changes of screen size, viewport or pixel rect, because those
// recompute it just while m_ImplicitAspect is set. ResetAspect ends this.
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    SetProjectionDirty();
    m_ImplicitAspect = false;
}

void Camera::UpdateImplicitAspect()
{
    if (m_ImplicitAspect)
        ResetAspect();
}

// Like the other lens setters, this marks the projection as out of date and the matrix is made at
// the next read. The value is not checked here; IsValidToRender refuses a near distance that is
// not below the far one.
void Camera::SetNear(float value)
{
    m_NearClip = value;
    SetProjectionDirty();
}

void Camera::SetFar(float value)
{
    m_FarClip = value;
    SetProjectionDirty();
}

void Camera::SetOrthographicSize(float size)
{
    m_OrthographicSize = size;
    SetProjectionDirty();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Orthographic = orthographic;
    SetProjectionDirty();
}

// Needs a device that claims the angle and a camera that is in stereo. Of those, game cameras
// count while the world plays and preview cameras at any time.
bool Camera::UsesXRFieldOfView() const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (xr == nullptr || !xr->ControlsCameraFieldOfView() || !GetStereoEnabled())
        return false;
    return (IsWorldPlayingThisFrame() && m_CameraType == kCameraTypeGame) || m_CameraType == kCameraTypePreview;
}

// Although const, this may replace the stored angle and mark both projections dirty. Code that
// tests a dirty flag must call it first, as GetProjectionMatrix and GetSkyboxProjectionMatrix do.
float Camera::GetFieldOfView() const
{
    if (UsesXRFieldOfView())
    {
        // The camera's own angle is saved when the device first replaces it (a later
        // change of the device's angle must not save the device's last one in its
        // place; a script's angle set meanwhile clears the saved one, so it is saved
        // in turn), and the implicit matrices are made again with the new angle.
        const float deviceFieldOfView = GetVRDeviceModule()->GetFieldOfView();
        if (deviceFieldOfView != m_FieldOfView)
        {
            // A saved angle of 0 means that nothing is saved. With a camera angle of 60 and a
            // device angle of 90, 60 is saved; when the device goes to 100, the 60 stays.
            if (std::fabs(m_SavedFieldOfView) <= 1e-6f)
                m_SavedFieldOfView = m_FieldOfView;
            m_ProjectionDirty = true;
            m_SkyboxProjectionDirty = true;
        }
        m_FieldOfView = deviceFieldOfView;
    }
    return m_FieldOfView;
}

void Camera::SetFieldOfView(float degrees)
{
    if (UsesXRFieldOfView())
    {
        LogMessage("Cannot set field of view on this camera while VR is enabled.", 0, "", __LINE__, 0x200, GetInstanceID());
        return;
    }
    // The script's angle is the camera's own from now on: an angle saved while the
    // device drove the camera is stale, and the device saves this one when it next
    // replaces it.
    m_FieldOfView = degrees;
    m_SavedFieldOfView = 0.0f;
    SetProjectionDirty();
}

// Puts back the angle that GetFieldOfView saved when the device replaced it. With nothing saved
// the camera is left untouched.
void Camera::RestoreUserFieldOfView()
{
    if (std::fabs(m_SavedFieldOfView) <= 1e-6f)
        return;
    if (UsesXRFieldOfView())
        LogMessage("Cannot set field of view on this camera while VR is enabled.", 0, "", __LINE__, 0x200, GetInstanceID());
    else
    {
        m_FieldOfView = m_SavedFieldOfView;
        SetProjectionDirty();
    }
    m_SavedFieldOfView = 0.0f;
}

float Camera::GetStereoSeparation() const
{
    float separation = 0.0f;
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    // Mode 1 is set by SetStereoViewMatrix. Eyes placed by a script have no device separation, so
    // the camera's own value is used, as it is when the device gives none.
    if (m_StereoViewMatricesMode != 1 && xr != nullptr && xr->GetStereoSeparation(separation))
        return separation;
    return m_StereoSeparation;
}

// In mode 0 the device is asked at each call, so the matrix follows the head. The returned
// reference points at the camera's stored matrix, and a later call for the same eye can change it;
// copy it to keep a value. Without a device the matrix stored last is returned.
const Matrix4x4f& Camera::GetStereoViewMatrix(int32_t eye) const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (m_StereoViewMatricesMode == 0 && xr != nullptr && GetStereoEnabled())
        xr->GetEyeViewMatrix(*this, eye, m_StereoViewMatrices[eye]);
    return m_StereoViewMatrices[eye];
}

const Matrix4x4f& Camera::GetStereoProjectionMatrix(int32_t eye) const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (m_ImplicitStereoProjectionMatrices && xr != nullptr && GetStereoEnabled())
        xr->GetEyeProjectionMatrix(*this, eye, m_StereoProjectionMatrices[eye]);
    return m_StereoProjectionMatrices[eye];
}

void Camera::SetStereoViewMatrix(int32_t eye, const Matrix4x4f& matrix)
{
    m_StereoViewMatrices[eye] = matrix;
    // The mode is shared by the eyes: setting one stops the device's updates for both, and the
    // other eye keeps its last matrix. A caller that wants both custom has to set both.
    m_StereoViewMatricesMode = 1;
}

void Camera::SetStereoProjectionMatrix(int32_t eye, const Matrix4x4f& matrix)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Custom eye projections are taken just when the stereo rendering path is 0; otherwise the
    // call logs and changes nothing. As with the views, one flag covers both eyes.
    if (settings != nullptr && settings->m_StereoRenderingPath != 0)
    {
        LogMessage("Can't set custom eye projection matrix when not in multipass mode", 0, "", __LINE__, 0x200, GetInstanceID());
        return;
    }
    m_StereoProjectionMatrices[eye] = matrix;
    m_ImplicitStereoProjectionMatrices = false;
}

const Matrix4x4f& Camera::GetStereoWorldToClipMatrix(int32_t eye) const
{
    MultiplyMatrices4x4(GetStereoProjectionMatrix(eye), GetStereoViewMatrix(eye), m_StereoWorldToClipMatrices[eye]);
    return m_StereoWorldToClipMatrices[eye];
}

// Stores the device's projection directly, bypassing any custom matrix, so a jittered one can be
// set while the plain one stays available. UsesSinglePassStereo accepts custom projections just
// when both eyes have been captured.
void Camera::CaptureStereoNonJitteredProjection(int32_t eye)
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (!GetStereoEnabled() || xr == nullptr)
        return;
    m_HasStereoNonJitteredProjection[eye] = true;
    xr->GetEyeProjectionMatrix(*this, eye, m_StereoNonJitteredProjectionMatrices[eye]);
}

const Matrix4x4f& Camera::GetStereoNonJitteredProjectionMatrix(int32_t eye) const
{
    return m_HasStereoNonJitteredProjection[eye] ? m_StereoNonJitteredProjectionMatrices[eye] : GetStereoProjectionMatrix(eye);
}

// Tells whether one culling pass can serve both eyes: each must have nearly the rotation of the
// device's combined view and lie close to it. The eye matrices are compared as last stored and are
// not asked for again here.
bool Camera::AreStereoViewMatricesWithinSingleCullTolerance() const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (xr == nullptr)
        return false;
    float separation = 0.0f;
    if (!xr->GetStereoSeparation(separation))
        separation = m_StereoSeparation;
    // Half the separation plus a small margin, squared because it is compared with a squared
    // length. A separation of 0.064 allows 0.033, which is 0.001089 squared.
    const float tolerance = (separation * 0.5f + 0.001f) * (separation * 0.5f + 0.001f);
    Matrix4x4f combined;
    xr->GetEyeViewMatrix(*this, 2, combined);
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    for (const Matrix4x4f& eye : m_StereoViewMatrices)
    {
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                if (std::fabs(eye.Get(row, column) - combined.Get(row, column)) >= 0.001f)
                    return false;
        const Vector3f offset = eye.GetPosition() - combined.GetPosition();
        // The camera object's scale is divided out, so a scaled rig is measured in the same units
        // as the separation.
        const Vector3f scaled(offset.x / scale.x, offset.y / scale.y, offset.z / scale.z);
        if (SqrMagnitude(scaled) > tolerance)
            return false;
    }
    return true;
}

bool Camera::UsesDeviceSinglePass() const
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return GetStereoEnabled() && xr != nullptr && xr->RendersBothEyesInOnePass();
}

bool Camera::UsesSinglePassStereo() const
{
    if (!GetStereoEnabled())
        return false;
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    const bool bothEyes = m_TargetEye == 3 || (xr != nullptr && xr->RendersBothEyesInOnePass());
    // Custom projections are acceptable once both eyes have a captured plain projection to fall
    // back on; implicit ones come from the device and need none.
    const bool projections =
        m_ImplicitStereoProjectionMatrices || (m_HasStereoNonJitteredProjection[0] && m_HasStereoNonJitteredProjection[1]);
    return bothEyes && m_StereoViewMatricesMode != 1 && projections;
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    if (m_ImplicitWorldToCameraMatrix)
    {
        // Made again at each call because the transform may have moved. The transform looks along
        // +z and view space along -z, hence the flip: a point 5 units ahead gets a view z of -5.
        // The object's scale is left out so that it does not stretch the view.
        const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
        MultiplyMatrices4x4(flip, worldToLocal, m_WorldToCameraMatrix);
    }
    return m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    InvertMatrix4x4Full(GetWorldToCameraMatrix().GetPtr(), inverse.GetPtr());
    return inverse;
}

// From here on the view no longer follows the transform.
void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCameraMatrix = false;
}

void Camera::CalculateProjectionMatrix(float nearClip, float farClip, float fieldOfView, float aspect, Matrix4x4f& out) const
{
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize,
            nearClip, farClip);
    else
        out.SetPerspective(fieldOfView, aspect, nearClip, farClip);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_ImplicitProjectionMatrix)
    {
        // Through the getter: an XR device that drives the camera gives the angle, and a
        // new angle of the device makes the matrix again.
        const float fieldOfView = GetFieldOfView();
        if (m_ProjectionDirty)
        {
            CalculateProjectionMatrix(m_NearClip, m_FarClip, fieldOfView, m_Aspect, m_ProjectionMatrix);
            m_ProjectionDirty = false;
        }
    }
    return m_ProjectionMatrix;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjectionMatrix = false;
    // These terms tilt the near plane. Without them the custom matrix serves the sky as well; with
    // a tilted plane the skybox keeps the projection it had, so the sky is not cut by that plane.
    if (matrix[2] == 0.0f && matrix[6] == 0.0f)
    {
        m_SkyboxProjectionMatrix = matrix;
        m_ImplicitSkyboxProjectionMatrix = false;
    }
}

// Returns both the scene's and the skybox's projection to the lens settings. A non-jittered matrix
// set earlier stays in force.
void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjectionMatrix = true;
    m_ImplicitSkyboxProjectionMatrix = true;
    SetProjectionDirty();
}

const Matrix4x4f& Camera::GetNonJitteredProjectionMatrix() const
{
    return m_HasNonJitteredProjection ? m_NonJitteredProjectionMatrix : GetProjectionMatrix();
}

void Camera::SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix)
{
    m_NonJitteredProjectionMatrix = matrix;
    m_HasNonJitteredProjection = true;
}

Matrix4x4f Camera::GetSkyboxProjectionMatrix(float nearClip) const
{
    if (m_ImplicitSkyboxProjectionMatrix)
    {
        const float fieldOfView = GetFieldOfView();
        if (m_SkyboxProjectionDirty)
        {
            CalculateProjectionMatrix(m_NearClip, m_FarClip, fieldOfView, m_Aspect, m_SkyboxProjectionMatrix);
            m_SkyboxProjectionDirty = false;
        }
    }
    // Adjusted on a copy, since the stored matrix is reused by later calls that may pass a
    // different near distance.
    Matrix4x4f result = m_SkyboxProjectionMatrix;
    result.AdjustDepthRange(nearClip, m_FarClip);
    return result;
}

// For an implicit projection, or one whose axes mix, the camera's own setting is the answer;
// otherwise the distance is read out of the custom matrix.
float Camera::GetProjectionNear() const
{
    if (m_ImplicitProjectionMatrix || !HasNoSkewedClipPlanes(m_ProjectionMatrix))
        return m_NearClip;
    const Matrix4x4f& m = m_ProjectionMatrix;
    // The near plane is the sum of the matrix's third and fourth rows; its offset over the length
    // of its normal is the distance. For near 1 and far 3, m[10] = -2, m[11] = -1, m[14] = -3 and
    // m[15] = 0: the normal's length is 3 and the result 3 / 3 = 1.
    const Vector3f sum(m[2] + m[3], m[6] + m[7], m[10] + m[11]);
    return -(m[14] + m[15]) / Magnitude(sum);
}

float Camera::GetProjectionFar() const
{
    if (m_ImplicitProjectionMatrix || !HasNoSkewedClipPlanes(m_ProjectionMatrix))
        return m_FarClip;
    const Matrix4x4f& m = m_ProjectionMatrix;
    // The far plane is the fourth row minus the third. With the same numbers the normal is -1 + 2
    // = 1 long and the offset 0 + 3, so the result is 3.
    const Vector3f difference(m[3] - m[2], m[7] - m[6], m[11] - m[10]);
    return (m[15] - m[14]) / Magnitude(difference);
}

// Multiplied anew at each call, because either factor may have changed. The reference stays tied
// to the camera's stored matrix, which the next call overwrites.
const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToCameraMatrix(), m_WorldToClipMatrix);
    return m_WorldToClipMatrix;
}

// Follows the world-to-clip matrix until SetCullingMatrix gives one of its own, after which
// culling and drawing may use different volumes.
const Matrix4x4f& Camera::GetCullingMatrix() const
{
    if (m_ImplicitCullingMatrix)
        m_CullingMatrix = GetWorldToClipMatrix();
    return m_CullingMatrix;
}

void Camera::SetCullingMatrix(const Matrix4x4f& matrix)
{
    m_CullingMatrix = matrix;
    m_ImplicitCullingMatrix = false;
}

int32_t Camera::GetActualRenderingPath() const
{
    int32_t path = m_RenderingPath;
    if (path == kRenderPathUseGraphicsSettings)
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        // The graphics settings decide per hardware tier; before they exist the camera falls back
        // to forward.
        path = settings != nullptr ? settings->GetTierSettings(GetGraphicsCaps().activeTier).renderingPath : kRenderPathForward;
    }
    if (path != kRenderPathPrePass && path != kRenderPathDeferred)
        return path;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool supported = path == kRenderPathDeferred ? caps.hasDeferredShading : caps.hasPrePassRenderLoop;
    const Matrix4x4f& projection = GetProjectionMatrix();
    // The pre-pass and deferred paths need hardware support and a perspective projection with an
    // untilted near plane. If one of these is missing the camera renders forward, so the path
    // returned can differ from the one set.
    if (!supported || m_Orthographic || projection[2] != 0.0f || projection[6] != 0.0f)
        return kRenderPathForward;
    return path;
}

// Gives the factors that turn a depth d into a distance relative to the far plane, 1 / (x * d +
// y). For near 1 and far 4 they are (-3, 4, -0.75, 1): d = 0 gives 1/4 and d = 1 gives 1. Zero
// clip distances count as an inverse of 1 to avoid the division.
Vector4f Camera::CalculateZBufferParams(bool reversedDepth) const
{
    const float nearClip = GetProjectionNear();
    const float farClip = GetProjectionFar();
    const double inverseNear = nearClip != 0.0f ? 1.0 / double(nearClip) : 1.0;
    const double inverseFar = farClip != 0.0f ? 1.0 / double(farClip) : 1.0;
    const double r = double(farClip) * inverseNear;
    const double x = 1.0 - r;
    const double y = r;
    const double z = x * inverseFar;
    const double w = y * inverseFar;
    // With reversed depth the near plane is at d = 1. The same distances give (3, 1, 0.75, 0.25),
    // so d = 1 yields 1/4 and d = 0 yields 1.
    if (reversedDepth)
        return Vector4f(float(-x), float(y + x), float(-z), float(w + z));
    return Vector4f(float(x), float(y), float(z), float(w));
}

// In a rect that starts at x = 100 and is 400 wide, screen x = 300 becomes 0.5. The z value is a
// distance and passes through unchanged.
Vector3f Camera::ScreenToViewportPoint(const Vector3f& screen) const
{
    const Rectf rect = GetPixelRect(true);
    return Vector3f((screen.x - rect.x) / rect.width, (screen.y - rect.y) / rect.height, screen.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& viewport) const
{
    const Rectf rect = GetPixelRect(true);
    return Vector3f(viewport.x * rect.width + rect.x, viewport.y * rect.height + rect.y, viewport.z);
}

// A failed projection is reported through ok alone, so a caller that passes null cannot tell it
// from a real point.
Vector3f Camera::WorldToScreenPoint(const Vector3f& world, bool* ok) const
{
    Vector3f screen;
    const bool projected = ProjectPointToScreen(world, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), GetPixelRectRounded(true), screen);
    if (ok != nullptr)
        *ok = projected;
    return screen;
}

// The rect comes from the caller, so that several points of one query, and the message about a
// failure, use the same one.
bool Camera::UnprojectScreen(const Vector3f& screen, const RectInt& rect, Vector3f& out) const
{
    Matrix4x4f clipToWorld;
    InvertMatrix4x4Full(GetWorldToClipMatrix().GetPtr(), clipToWorld.GetPtr());
    return UnprojectScreenPoint(screen, GetCameraToWorldMatrix(), clipToWorld, rect, out);
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& screen) const
{
    const RectInt rect = GetPixelRectRounded(true);
    // Callers that run every frame (far-plane widths of the particle renderers, scripts)
    // would repeat the report of an empty rect each frame.
    const bool empty = rect.width <= 0 || rect.height <= 0;
    // A usable rect arms the report again, so the next time the rect becomes empty it is logged
    // once more.
    if (!empty)
        m_EmptyRectReported = false;
    Vector3f world;
    if (!UnprojectScreen(screen, rect, world))
    {
        if (empty && m_EmptyRectReported)
            return Vector3f::zero;
        // Failures with a usable rect are logged each time, as the flag then stays false; those
        // with an empty rect are logged once. In both cases the caller gets the zero vector.
        m_EmptyRectReported = empty;
        LogMessage(FormatString("Screen position out of view frustum (screen pos %f, %f, %f) (Camera rect %d %d %d %d)", screen.x,
                       screen.y, screen.z, rect.x, rect.y, rect.width, rect.height)
                       .c_str(),
            0, "", __LINE__, 1, GetInstanceID());
        return Vector3f::zero;
    }
    return world;
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& viewport) const
{
    return ScreenToWorldPoint(ViewportToScreenPoint(viewport));
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& world) const
{
    return ScreenToViewportPoint(WorldToScreenPoint(world));
}

// The ray starts on the near plane and not at the camera. Origin and direction are written on
// every path, including failure.
void Camera::ScreenPointToRay(const Vector2f& screen, Vector3f& origin, Vector3f& direction) const
{
    const RectInt rect = GetPixelRectRounded(true);
    Vector3f nearPoint;
    bool ok = UnprojectScreen(Vector3f(screen.x, screen.y, m_NearClip), rect, nearPoint);
    if (ok)
    {
        if (m_Orthographic)
        {
            origin = nearPoint;
            // Orthographic rays are parallel, so the direction is the camera's forward axis, the
            // negated z axis of view space, whatever the screen point.
            direction = Normalize(-GetCameraToWorldMatrix().GetAxisZ());
            return;
        }
        Vector3f farPoint;
        // A second point 1000 units beyond the near distance, under the same pixel, fixes the
        // direction of a perspective ray.
        ok = UnprojectScreen(Vector3f(screen.x, screen.y, m_NearClip + 1000.0f), rect, farPoint);
        if (ok)
        {
            origin = nearPoint;
            direction = Normalize(farPoint - nearPoint);
            return;
        }
    }
    // An empty rect at the origin fails silently, as there is nothing to point at.
    if (rect.x > 0 || rect.y > 0 || rect.width > 0 || rect.height > 0)
        LogMessage(FormatString("Screen position out of view frustum (screen pos %f, %f) (Camera rect %d %d %d %d)", screen.x, screen.y,
                       rect.x, rect.y, rect.width, rect.height)
                       .c_str(),
            0, "", __LINE__, 1, GetInstanceID());
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    origin = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    // The fallback direction is the world's +z axis, not the camera's view direction.
    direction = Vector3f(0.0f, 0.0f, 1.0f);
}

void Camera::ViewportPointToRay(const Vector2f& viewport, Vector3f& origin, Vector3f& direction) const
{
    const Rectf rect = GetPixelRect(true);
    ScreenPointToRay(Vector2f(viewport.x * rect.width + rect.x, viewport.y * rect.height + rect.y), origin, direction);
}

// Eyes 0 and 1 use their stereo projection, other values the mono one. The corners are in view
// space, in the order lower left, upper left, upper right, lower right.
void Camera::CalculateFrustumCorners(const Rectf& viewport, float z, Vector3f outCorners[4], int32_t eye) const
{
    Matrix4x4f clipToView;
    InvertMatrix4x4Full((eye == 0 || eye == 1 ? GetStereoProjectionMatrix(eye) : GetProjectionMatrix()).GetPtr(), clipToView.GetPtr());
    const Vector2f corners[4] = {Vector2f(viewport.x, viewport.y), Vector2f(viewport.x, viewport.y + viewport.height),
        Vector2f(viewport.x + viewport.width, viewport.y + viewport.height), Vector2f(viewport.x + viewport.width, viewport.y)};
    for (int i = 0; i < 4; ++i)
    {
        // Viewport 0 to 1 becomes clip -1 to 1. For a perspective camera the depth used here just
        // has to give a point on the corner's ray, since the next steps slide it to the wanted
        // distance.
        const Vector4f view = MultiplyPoint4(clipToView, Vector4f(corners[i].x * 2.0f - 1.0f, corners[i].y * 2.0f - 1.0f, 0.95f, 1.0f));
        Vector3f corner = Vector3f::zero;
        if (std::fabs(view.w) > 1e-7f)
            corner = Vector3f(view.x, view.y, view.z) * (1.0f / view.w);
        if (corner.z != 0.0f)
            corner = corner * (z / -corner.z);
        outCorners[i] = Vector3f(corner.x, corner.y, z);
    }
}

// Measures along the lower edge of the pixel rect at the far distance. If both points fail, both
// are zero and the width is 0.
float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf rect = GetPixelRect(true);
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, m_FarClip));
    return Magnitude(right - left);
}

// Reads the fields and not the getters, so implicit matrices are saved as last computed; the flags
// record whether they matter.
void Camera::GetMatrixState(MatrixState& state) const
{
    state.worldToCamera = m_WorldToCameraMatrix;
    state.projection = m_ProjectionMatrix;
    state.skyboxProjection = m_SkyboxProjectionMatrix;
    state.implicitWorldToCamera = m_ImplicitWorldToCameraMatrix;
    state.implicitProjection = m_ImplicitProjectionMatrix;
    state.implicitSkyboxProjection = m_ImplicitSkyboxProjectionMatrix;
}

void Camera::SetMatrixState(const MatrixState& state)
{
    m_WorldToCameraMatrix = state.worldToCamera;
    m_ProjectionMatrix = state.projection;
    m_SkyboxProjectionMatrix = state.skyboxProjection;
    m_ImplicitWorldToCameraMatrix = state.implicitWorldToCamera;
    m_ImplicitProjectionMatrix = state.implicitProjection;
    m_ImplicitSkyboxProjectionMatrix = state.implicitSkyboxProjection;
    // An implicit projection is made again from the present lens settings, which may have changed
    // since the state was saved.
    SetProjectionDirty();
}

// Without a camera the whole screen is used, starting at 0, 0.
Rectf GetScreenRectForGUI(const Camera* camera)
{
    if (camera != nullptr)
        return camera->GetPixelRect(true);
    const ScreenManager* screen = GetScreenManagerPtr();
    Rectf rect;
    if (screen != nullptr)
    {
        rect.width = float(screen->GetWidth());
        rect.height = float(screen->GetHeight());
    }
    return rect;
}
