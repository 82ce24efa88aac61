// The native side of QuarnEngine.Camera: its settings, matrices and coordinate
// conversions, off-loop rendering, render targets, stereo matrices, the command
// buffers of its events and the list of the scene's cameras.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"

#include <cmath>
#include <cstring>

using namespace binding;

namespace
{
// Passed as the type of the messages logged by the calls that report bad input and return, instead
// of raising an exception: the multi-target setter, the cubemap render and the camera copy.
constexpr int32_t kCameraBindingLogError = 1;

// Core class table rows the calls build arrays of.
constexpr int32_t kCameraBindingCoreClassCamera = 23;
// Used with sizeof(Matrix4x4f) as the element size, because matrices lie inline in their array.
// The camera and command buffer rows are used with 8, the size of an object reference.
constexpr int32_t kCameraBindingCoreClassMatrix4x4 = 93;
constexpr int32_t kCameraBindingCoreClassCommandBuffer = 125;

// A managed RenderBuffer: the owning render texture's instance ID (0 for the screen),
// then the address of the native surface (null for the back buffer's).
struct CameraBindingRenderBuffer
{
    // Comes first and is followed by 4 bytes of padding, which puts the surface pointer at offset
    // 8.
    int32_t renderTextureInstanceID;
    RenderSurfaceBase* surface;
};
// 4 bytes of ID, 4 of padding and 8 of pointer. The multi-target call steps through a managed
// array with this struct, so a different size would read every element after the first from the
// wrong place.
static_assert(sizeof(CameraBindingRenderBuffer) == 16, "RenderBuffer is shared with scripts");

// A managed Ray: origin, then direction.
struct CameraBindingRay
{
    // Both vectors are handed to the camera by reference in the ray conversions, so the result is
    // written straight into the script's struct.
    Vector3f origin;
    Vector3f direction;
};
// Six floats of 4 bytes, with no padding between the two vectors.
static_assert(sizeof(CameraBindingRay) == 24, "Ray is shared with scripts");

// Event lists and eyes are indexes: values scripts may pass outside them are refused.
void CameraBindingCheckEvent(int32_t event)
{
    // Must come before the event is used as an index into the camera's lists. The message prints
    // the last valid index, which is the event count less one.
    if (!CommandBufferEventLists::IsValidCameraEvent(event))
        scripting::RaiseExceptionFromName("System", "ArgumentOutOfRangeException", "Camera event %d is outside 0..%d", event,
            CommandBufferEventLists::kCameraEventCount - 1);
}

void CameraBindingCheckEye(int32_t eye)
{
    // 0 is the left eye and 1 the right, as the pair setters below store them. The value 2, which
    // get_stereoActiveEye returns when stereo is off, is refused here, so a script can't pass that
    // result on unchecked.
    if (eye != 0 && eye != 1)
        scripting::RaiseExceptionFromName("System", "ArgumentOutOfRangeException", "Stereo eye %d is outside 0..1", eye);
}

// Gives a reference, so the callers don't test for null. The calls that hold a marshalled string
// use NativeOrNull instead and raise by hand, once the string has been freed.
Camera& Cam(ManagedObjectPtr self) { return Self<Camera>(self); }

RenderTexture* CameraBindingOwner(int32_t instanceID)
{
    // An ID of 0 stands for the screen and is not looked up at all.
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    // The type is tested before the cast, because an instance ID can name any kind of object. An
    // ID that finds nothing, or something other than a render texture, gives null just as the
    // screen does.
    return object != nullptr && object->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(object) : nullptr;
}

int32_t CameraBindingCameraCount()
{
    // Counts IDs and not live objects. Both array calls size or test their array with this number,
    // so it has to cover the same two lists as CameraBindingFillCameras.
    const CameraManager& manager = GetCameraManager();
    return int32_t(manager.GetOnscreenCameras().size() + manager.GetOffscreenCameras().size());
}

// Writes the cameras, on-screen ones first, into the array from element 0.
void CameraBindingFillCameras(ManagedArrayPtr array)
{
    const CameraManager& manager = GetCameraManager();
    // Runs on across both lists: with two on-screen cameras and one off-screen, they land in
    // elements 0, 1 and 2. The array must have room for CameraBindingCameraCount elements, which
    // the callers see to.
    int32_t index = 0;
    for (const dynamic_array<int32_t>* list : {&manager.GetOnscreenCameras(), &manager.GetOffscreenCameras()})
        for (int32_t id : *list)
        {
            Object* camera = InstanceIDToObject(id);
            // An ID whose object can't be found still takes its slot, as null. Skipping it would
            // leave fewer elements written than the count the callers report.
            scripting::SetArrayObjectElement(array, index++, camera != nullptr ? Wrap(camera) : nullptr);
        }
}

// ---- Plain accessors ----
int32_t Camera_get_clearFlags(ManagedObjectPtr self) { return int32_t(Cam(self).GetClearFlags()); }
// The flags cross as a signed integer and are kept as unsigned; the conversion keeps the bits.
void Camera_set_clearFlags(ManagedObjectPtr self, int32_t flags) { Cam(self).SetClearFlags(uint32_t(flags)); }
int32_t Camera_get_cullingMask(ManagedObjectPtr self) { return int32_t(Cam(self).GetCullingMask()); }
// The sign has no meaning here, only the bits: a script's -1 becomes 0xFFFFFFFF, which selects all
// 32 layers, and the getter turns it back into -1.
void Camera_set_cullingMask(ManagedObjectPtr self, int32_t mask) { Cam(self).SetCullingMask(uint32_t(mask)); }
int32_t Camera_get_eventMask(ManagedObjectPtr self) { return int32_t(Cam(self).GetEventMask()); }
void Camera_set_eventMask(ManagedObjectPtr self, int32_t mask) { Cam(self).SetEventMask(uint32_t(mask)); }
float Camera_get_depth(ManagedObjectPtr self) { return Cam(self).GetDepth(); }
void Camera_set_depth(ManagedObjectPtr self, float depth) { Cam(self).SetDepth(depth); }
bool Camera_get_orthographic(ManagedObjectPtr self) { return Cam(self).GetOrthographic(); }
void Camera_set_orthographic(ManagedObjectPtr self, bool value) { Cam(self).SetOrthographic(value); }
float Camera_get_orthographicSize(ManagedObjectPtr self) { return Cam(self).GetOrthographicSize(); }
void Camera_set_orthographicSize(ManagedObjectPtr self, float size) { Cam(self).SetOrthographicSize(size); }
int32_t Camera_get_renderingPath(ManagedObjectPtr self) { return Cam(self).GetRenderingPath(); }
void Camera_set_renderingPath(ManagedObjectPtr self, int32_t path) { Cam(self).SetRenderingPath(path); }
int32_t Camera_get_depthTextureMode(ManagedObjectPtr self) { return Cam(self).GetDepthTextureMode(); }
void Camera_set_depthTextureMode(ManagedObjectPtr self, int32_t mode) { Cam(self).SetDepthTextureMode(mode); }
int32_t Camera_get_opaqueSortMode(ManagedObjectPtr self) { return Cam(self).GetOpaqueSortMode(); }
void Camera_set_opaqueSortMode(ManagedObjectPtr self, int32_t mode) { Cam(self).SetOpaqueSortMode(mode); }
int32_t Camera_get_transparencySortMode(ManagedObjectPtr self) { return Cam(self).GetTransparencySortMode(); }
void Camera_set_transparencySortMode(ManagedObjectPtr self, int32_t mode) { Cam(self).SetTransparencySortMode(mode); }
bool Camera_get_useOcclusionCulling(ManagedObjectPtr self) { return Cam(self).GetUseOcclusionCulling(); }
void Camera_set_useOcclusionCulling(ManagedObjectPtr self, bool value) { Cam(self).SetUseOcclusionCulling(value); }
bool Camera_get_layerCullSpherical(ManagedObjectPtr self) { return Cam(self).GetLayerCullSpherical(); }
void Camera_set_layerCullSpherical(ManagedObjectPtr self, bool value) { Cam(self).SetLayerCullSpherical(value); }
bool Camera_get_allowHDR(ManagedObjectPtr self) { return Cam(self).GetAllowHDR(); }
void Camera_set_allowHDR(ManagedObjectPtr self, bool value) { Cam(self).SetAllowHDR(value); }
bool Camera_get_allowMSAA(ManagedObjectPtr self) { return Cam(self).GetAllowMSAA(); }
void Camera_set_allowMSAA(ManagedObjectPtr self, bool value) { Cam(self).SetAllowMSAA(value); }
bool Camera_get_allowDynamicResolution(ManagedObjectPtr self)
{
    // True only when the camera allows it and the graphics device supports it. The setter stores
    // the wish whatever the device can do, so a script may set true and still read false.
    return Cam(self).GetAllowDynamicResolution() && GetGraphicsCaps().supportsDynamicResolution;
}
void Camera_set_allowDynamicResolution(ManagedObjectPtr self, bool value) { Cam(self).SetAllowDynamicResolution(value); }
bool Camera_get_forceIntoRenderTexture(ManagedObjectPtr self) { return Cam(self).GetForceIntoRT(); }
void Camera_set_forceIntoRenderTexture(ManagedObjectPtr self, bool value) { Cam(self).SetForceIntoRT(value); }
bool Camera_get_clearStencilAfterLightingPass(ManagedObjectPtr self) { return Cam(self).GetClearStencilAfterLightingPass(); }
void Camera_set_clearStencilAfterLightingPass(ManagedObjectPtr self, bool value) { Cam(self).SetClearStencilAfterLightingPass(value); }
bool Camera_get_useJittered(ManagedObjectPtr self) { return Cam(self).GetUseJitteredProjectionForTransparent(); }
void Camera_set_useJittered(ManagedObjectPtr self, bool value) { Cam(self).SetUseJitteredProjectionForTransparent(value); }
int32_t Camera_get_cameraType(ManagedObjectPtr self) { return Cam(self).GetCameraType(); }
void Camera_set_cameraType(ManagedObjectPtr self, int32_t type) { Cam(self).SetCameraType(type); }
int32_t Camera_get_stereoTargetEye(ManagedObjectPtr self) { return Cam(self).GetStereoTargetEye(); }
void Camera_set_stereoTargetEye(ManagedObjectPtr self, int32_t eye) { Cam(self).SetStereoTargetEye(eye); }
float Camera_get_stereoConvergence(ManagedObjectPtr self) { return Cam(self).GetStereoConvergence(); }
void Camera_set_stereoConvergence(ManagedObjectPtr self, float value) { Cam(self).SetStereoConvergence(value); }
float Camera_get_stereoSeparation(ManagedObjectPtr self) { return Cam(self).GetStereoSeparation(); }
void Camera_set_stereoSeparation(ManagedObjectPtr self, float value) { Cam(self).SetStereoSeparation(value); }
bool Camera_get_stereoEnabled(ManagedObjectPtr self) { return Cam(self).GetStereoEnabled(); }
float Camera_get_aspect(ManagedObjectPtr self) { return Cam(self).GetAspect(); }
void Camera_set_aspect(ManagedObjectPtr self, float aspect) { Cam(self).SetAspect(aspect); }
float Camera_get_nearClipPlane(ManagedObjectPtr self) { return Cam(self).GetNear(); }
void Camera_set_nearClipPlane(ManagedObjectPtr self, float value) { Cam(self).SetNear(value); }
float Camera_get_farClipPlane(ManagedObjectPtr self) { return Cam(self).GetFar(); }
void Camera_set_farClipPlane(ManagedObjectPtr self, float value) { Cam(self).SetFar(value); }
float Camera_get_fieldOfView(ManagedObjectPtr self) { return Cam(self).GetFieldOfView(); }
void Camera_set_fieldOfView(ManagedObjectPtr self, float degrees) { Cam(self).SetFieldOfView(degrees); }
int32_t Camera_get_targetDisplay(ManagedObjectPtr self) { return Cam(self).GetTargetDisplay(); }
void Camera_set_targetDisplay(ManagedObjectPtr self, int32_t display) { Cam(self).SetTargetDisplay(display); }
// The total over the events, unlike GetCommandBuffers, which works on one event at a time.
int32_t Camera_get_commandBufferCount(ManagedObjectPtr self) { return Cam(self).GetCommandBuffers().GetTotalCommandBufferCount(); }
// Asks the camera for the path it really uses, which may differ from the setting that
// get_renderingPath returns.
int32_t Camera_get_actualRenderingPath(ManagedObjectPtr self) { return Cam(self).GetActualRenderingPath(); }
bool Camera_get_areVRStereoViewMatricesWithinSingleCullTolerance(ManagedObjectPtr self)
{
    return Cam(self).AreStereoViewMatricesWithinSingleCullTolerance();
}

// Structs such as colours, vectors, rectangles and matrices are returned through a pointer to the
// caller's storage; the scalar properties above return by value.
void Camera_get_backgroundColor(ManagedObjectPtr self, ColorRGBA* out) { *out = Cam(self).GetBackgroundColor(); }
void Camera_set_backgroundColor(ManagedObjectPtr self, const ColorRGBA* color) { Cam(self).SetBackgroundColor(*color); }
void Camera_get_velocity(ManagedObjectPtr self, Vector3f* out) { *out = Cam(self).GetVelocity(); }
void Camera_get_transparencySortAxis(ManagedObjectPtr self, Vector3f* out) { *out = Cam(self).GetTransparencySortAxis(); }
void Camera_set_transparencySortAxis(ManagedObjectPtr self, const Vector3f* axis) { Cam(self).SetTransparencySortAxis(*axis); }
void Camera_get_previousViewProjectionMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetPreviousViewProjectionMatrix(); }
void Camera_get_rect(ManagedObjectPtr self, Rectf* out) { *out = Cam(self).GetNormalizedViewportRect(); }
void Camera_set_rect(ManagedObjectPtr self, const Rectf* rect) { Cam(self).SetNormalizedViewportRect(*rect); }
void Camera_get_pixelRect(ManagedObjectPtr self, Rectf* out) { *out = Cam(self).GetPixelRect(); }
void Camera_set_pixelRect(ManagedObjectPtr self, const Rectf* rect) { Cam(self).SetPixelRect(*rect); }
// The unscaled size, taken from the rounded pixel rectangle so that width and height are whole
// numbers. The scaled variants below start from the same rectangle when the camera has no target
// texture.
int32_t Camera_get_pixelWidth(ManagedObjectPtr self) { return Cam(self).GetPixelRectRounded(false).width; }
int32_t Camera_get_pixelHeight(ManagedObjectPtr self) { return Cam(self).GetPixelRectRounded(false).height; }

int32_t Camera_get_scaledPixelWidth(ManagedObjectPtr self)
{
    Camera& camera = Cam(self);
    // With a target texture the camera works out the scaled rectangle itself. Without one, the
    // scale of the screen's buffers is applied here.
    if (camera.GetTargetTexture() != nullptr)
        return camera.GetPixelRectRounded(true).width;
    // Rounded up, so a fraction of a pixel counts as a whole one: a width of 1366 at a factor of
    // 0.7 gives about 956.2 and so 957.
    return int32_t(std::ceil(float(camera.GetPixelRectRounded(false).width) * GetScalableBufferManager().GetWidthScaleFactor()));
}

int32_t Camera_get_scaledPixelHeight(ManagedObjectPtr self)
{
    Camera& camera = Cam(self);
    if (camera.GetTargetTexture() != nullptr)
        return camera.GetPixelRectRounded(true).height;
    // Uses the height factor, which is separate from the width's. A height of 1081 at 0.5 gives
    // 540.5 and is reported as 541.
    return int32_t(std::ceil(float(camera.GetPixelRectRounded(false).height) * GetScalableBufferManager().GetHeightScaleFactor()));
}

// ---- Matrices ----
void Camera_get_worldToCameraMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetWorldToCameraMatrix(); }
void Camera_set_worldToCameraMatrix(ManagedObjectPtr self, const Matrix4x4f* m) { Cam(self).SetWorldToCameraMatrix(*m); }
// Has no setter: scripts change the view through worldToCameraMatrix.
void Camera_get_cameraToWorldMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetCameraToWorldMatrix(); }
void Camera_get_projectionMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetProjectionMatrix(); }
void Camera_set_projectionMatrix(ManagedObjectPtr self, const Matrix4x4f* m) { Cam(self).SetProjectionMatrix(*m); }
void Camera_get_nonJitteredProjectionMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetNonJitteredProjectionMatrix(); }
void Camera_set_nonJitteredProjectionMatrix(ManagedObjectPtr self, const Matrix4x4f* m) { Cam(self).SetNonJitteredProjectionMatrix(*m); }
void Camera_get_cullingMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = Cam(self).GetCullingMatrix(); }
void Camera_set_cullingMatrix(ManagedObjectPtr self, const Matrix4x4f* m) { Cam(self).SetCullingMatrix(*m); }

// The reset calls pair with the setters above: a setter hands the camera an explicit value, and
// the reset of the same name tells it to drop that value again.
void Camera_ResetProjectionMatrix(ManagedObjectPtr self) { Cam(self).ResetProjectionMatrix(); }
void Camera_ResetAspect(ManagedObjectPtr self) { Cam(self).ResetAspect(); }
void Camera_ResetWorldToCameraMatrix(ManagedObjectPtr self) { Cam(self).ResetWorldToCameraMatrix(); }
void Camera_ResetFieldOfView(ManagedObjectPtr self) { Cam(self).ResetFieldOfView(); }
void Camera_ResetCullingMatrix(ManagedObjectPtr self) { Cam(self).ResetCullingMatrix(); }
void Camera_ResetStereoViewMatrices(ManagedObjectPtr self) { Cam(self).ResetStereoViewMatrices(); }
void Camera_ResetStereoProjectionMatrices(ManagedObjectPtr self) { Cam(self).ResetStereoProjectionMatrices(); }
void Camera_ResetTransparencySortSettings(ManagedObjectPtr self) { Cam(self).ResetTransparencySortSettings(); }
void Camera_ResetReplacementShader(ManagedObjectPtr self) { Cam(self).ResetReplacementShader(); }

// The projection with its near plane moved onto the clip plane (given in view space).
void Camera_CalculateObliqueMatrix(ManagedObjectPtr self, const Vector4f* plane, Matrix4x4f* out)
{
    // A copy, not a reference. Rows 2 and 3 are worked out from it after the output has begun to
    // be written, so it must not change on the way.
    const Matrix4x4f projection = Cam(self).GetProjectionMatrix();
    Matrix4x4f inverse;
    // The inverse takes a corner of clip space back to view space, which is needed to find the far
    // corner that the new matrix has to keep.
    InvertMatrix4x4Full(projection.GetPtr(), inverse.GetPtr());
    // Gives 0 for 0, so a plane that faces straight along the view axis picks the middle of the
    // far plane instead of leaning to one side.
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    // The clip-space corner lying furthest along the plane's normal. Its z and w are both 1, which
    // places it on the far plane.
    const float corner[4] = {sign(plane->x), sign(plane->y), 1.0f, 1.0f};
    // The same corner in view space: the inverse times the corner, row by row. It is not divided
    // by w, because the scale below depends on the projection's last row giving exactly 1 for it.
    float q[4];
    for (int row = 0; row < 4; ++row)
        q[row] = inverse.Get(row, 0) * corner[0] + inverse.Get(row, 1) * corner[1] + inverse.Get(row, 2) * corner[2] + inverse.Get(row, 3) * corner[3];
    // Copied before the output is written, so the plane's values are all read from the caller's
    // struct first.
    const float p[4] = {plane->x, plane->y, plane->z, plane->w};
    // Chosen so that the corner still gets depth 1. The new third row gives it 2 minus what the
    // last row gives, and the last row gives 1. For a plane (0, 0, -1, -2) with the far plane at
    // 10, q is (0, 0, -1, 0.1), the product is 0.8 and the scale is 2.5.
    const float scale = 2.0f / (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]);
    *out = projection;
    // Only the third row changes. The near plane is where rows 2 and 3 add up to zero, and their
    // sum is now the scaled clip plane. In the example the last row is (0, 0, -1, 0), so the third
    // becomes (0, 0, -1.5, -5): the ordinary projection with its near plane at 2. The far plane
    // tilts as a side effect.
    for (int column = 0; column < 4; ++column)
        out->Get(2, column) = p[column] * scale - projection.Get(3, column);
}

void Camera_CalculateFrustumCornersInternal(ManagedObjectPtr self, const Rectf* viewport, float z, int32_t eye, ManagedArrayPtr corners)
{
    Camera& camera = Cam(self);
    // Wider than CameraBindingCheckEye: 2 is accepted here as well as the two eyes. The value is
    // passed to the camera unchanged.
    if (eye < 0 || eye > 2)
        scripting::RaiseExceptionFromName("System", "ArgumentOutOfRangeException", "Stereo eye %d is outside 0..2", eye);
    // The null test comes before the length is read, and the length before anything is copied; the
    // block copy below does no bounds check of its own.
    scripting::RaiseIfNullArgument(corners);
    if (scripting::GetArrayLength(corners) < 4)
        scripting::RaiseArgumentException("The array of frustum corners must hold at least 4 elements");
    // The camera fills native memory, and the managed array is touched once, after the corners are
    // complete. That copy is 4 × 12 = 48 bytes; a longer array keeps its elements from index 4 on.
    Vector3f result[4];
    camera.CalculateFrustumCorners(*viewport, z, result, eye);
    std::memcpy(scripting::GetArrayElementAddress(corners, 0, sizeof(Vector3f)), result, sizeof(result));
}

// ---- Stereo ----
void Camera_GetStereoViewMatrix(ManagedObjectPtr self, int32_t eye, Matrix4x4f* out)
{
    Camera& camera = Cam(self);
    // After the camera is resolved and before the eye is used. The stereo calls keep this order,
    // so a script that passes both a bad camera and a bad eye hears of the camera first.
    CameraBindingCheckEye(eye);
    *out = camera.GetStereoViewMatrix(eye);
}

void Camera_GetStereoProjectionMatrix(ManagedObjectPtr self, int32_t eye, Matrix4x4f* out)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEye(eye);
    *out = camera.GetStereoProjectionMatrix(eye);
}

void Camera_SetStereoViewMatrix(ManagedObjectPtr self, int32_t eye, const Matrix4x4f* matrix)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEye(eye);
    // The matrix is read through the pointer only after the eye has been accepted, so a refused
    // call leaves the camera as it was.
    camera.SetStereoViewMatrix(eye, *matrix);
}

void Camera_SetStereoProjectionMatrix(ManagedObjectPtr self, int32_t eye, const Matrix4x4f* matrix)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEye(eye);
    camera.SetStereoProjectionMatrix(eye, *matrix);
}

void Camera_SetStereoViewMatrices(ManagedObjectPtr self, const Matrix4x4f* left, const Matrix4x4f* right)
{
    // No eye check is needed, as both indexes are constants: 0 for left, 1 for right. The getters
    // of pairs return them in the same order.
    Cam(self).SetStereoViewMatrix(0, *left);
    Cam(self).SetStereoViewMatrix(1, *right);
}

void Camera_SetStereoProjectionMatrices(ManagedObjectPtr self, const Matrix4x4f* left, const Matrix4x4f* right)
{
    Cam(self).SetStereoProjectionMatrix(0, *left);
    Cam(self).SetStereoProjectionMatrix(1, *right);
}

ManagedArrayPtr CameraBindingMatrixPair(const Matrix4x4f& left, const Matrix4x4f& right)
{
    // The two matrices lie inline, one after the other, which is why the class's row and
    // sizeof(Matrix4x4f) are given together. Element 0 is the left eye and element 1 the right;
    // scripts depend on that order.
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kCameraBindingCoreClassMatrix4x4), sizeof(Matrix4x4f), 2);
    std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Matrix4x4f)), &left, sizeof(Matrix4x4f));
    std::memcpy(scripting::GetArrayElementAddress(array, 1, sizeof(Matrix4x4f)), &right, sizeof(Matrix4x4f));
    return array;
}

ManagedArrayPtr Camera_GetStereoViewMatrices(ManagedObjectPtr self)
{
    const Camera& camera = Cam(self);
    // Reads the camera's two matrices one eye at a time and leaves the packing to the helper, so
    // the view and projection versions can't differ in layout.
    return CameraBindingMatrixPair(camera.GetStereoViewMatrix(0), camera.GetStereoViewMatrix(1));
}

ManagedArrayPtr Camera_GetStereoProjectionMatrices(ManagedObjectPtr self)
{
    const Camera& camera = Cam(self);
    return CameraBindingMatrixPair(camera.GetStereoProjectionMatrix(0), camera.GetStereoProjectionMatrix(1));
}

void Camera_GetStereoNonJitteredProjectionMatrix(ManagedObjectPtr self, int32_t eye, Matrix4x4f* out)
{
    Camera& camera = Cam(self);
    // The index is checked as in the other single-eye calls. This call and the copy below it are
    // not in kCameraCalls; they have registration functions of their own at the end.
    CameraBindingCheckEye(eye);
    *out = camera.GetStereoNonJitteredProjectionMatrix(eye);
}

void Camera_CopyStereoDeviceProjectionMatrixToNonJittered(ManagedObjectPtr self, int32_t eye)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEye(eye);
    // Nothing is returned: the camera stores the captured projection, and a script reads it back
    // with the non-jittered getter for the same eye.
    camera.CaptureStereoNonJitteredProjection(eye);
}

int32_t Camera_get_stereoActiveEye(ManagedObjectPtr self)
{
    // 2 means that no single eye is active, as stereo is off. It is decided before the device is
    // asked, since the device's current eye says nothing about a camera without stereo.
    if (!Cam(self).GetStereoEnabled())
        return 2;
    GfxDevice* device = GetGfxDevice();
    // Any current eye other than 1 counts as the left one, and so does having no device, so the
    // result with stereo on is 0 or 1.
    return device != nullptr && device->GetDeviceStateBlock().GetCurrentEye() == 1 ? 1 : 0;
}

bool Camera_get_stereoMirrorMode(ManagedObjectPtr self)
{
    // The property has a fixed value, but the wrapper is still resolved, so this call treats a bad
    // camera just as the other properties do. The setter does the same and ignores its value.
    Cam(self);
    return false;
}
void Camera_set_stereoMirrorMode(ManagedObjectPtr self, bool) { Cam(self); }

// ---- Scene, targets and replacement shaders ----
void Camera_get_scene(ManagedObjectPtr self, int32_t* out)
{
    // Scripts know a scene by its handle, and 0 stands for none. The setter below reads 0 the same
    // way, so a value read here can be written back.
    const Scene* scene = static_cast<const Scene*>(Cam(self).GetScene());
    *out = scene != nullptr ? scene->GetHandle() : 0;
}

void Camera_set_scene(ManagedObjectPtr self, const int32_t* handle)
{
    Camera& camera = Cam(self);
    SceneManager* manager = GetSceneManagerPtr();
    // Handle 0 takes the camera out of any particular scene. Without a scene manager there is
    // nothing to look the handle up in, and that ends in null as well.
    camera.SetScene(*handle != 0 && manager != nullptr ? manager->GetSceneByHandle(*handle) : nullptr);
}

ManagedObjectPtr Camera_get_targetTexture(ManagedObjectPtr self)
{
    // Null is returned as it is and not wrapped: for a script, a camera without a target texture
    // has a null property.
    RenderTexture* texture = Cam(self).GetTargetTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

ManagedObjectPtr Camera_get_activeTexture(ManagedObjectPtr self)
{
    const Camera& camera = Cam(self);
    // While the camera renders, the texture it draws into now (a stack's intermediate
    // one included); between renders its own target texture, which a script may have
    // changed since the current-target field was last set.
    RenderTexture* texture = camera.IsRendering() ? camera.GetCurrentTargetTexture() : camera.GetTargetTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

void Camera_set_targetTexture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    // A null texture is valid input and clears the target, which is why NativeOrNull is used here
    // and not the form that gives a reference.
    Cam(self).SetTargetTexture(NativeOrNull<RenderTexture>(texture));
}

void CameraBindingSetTargets(Camera& camera, const CameraBindingRenderBuffer* colors, int32_t count, const CameraBindingRenderBuffer& depth)
{
    // Fixed stack arrays: the count must be between 1 and 8. One caller passes 1 and the other
    // tests its array length first. Elements from count upward are never set, so the camera must
    // be told the count along with the arrays.
    RenderSurfaceBase* surfaces[8];
    RenderTexture* owners[8];
    for (int32_t i = 0; i < count; ++i)
    {
        surfaces[i] = colors[i].surface;
        // Surfaces and owners are kept in step by index. A null owner goes with a buffer of the
        // screen, or with a texture that can no longer be found.
        owners[i] = CameraBindingOwner(colors[i].renderTextureInstanceID);
    }
    camera.SetTargetBuffers(count, surfaces, owners, depth.surface, CameraBindingOwner(depth.renderTextureInstanceID));
}

void Camera_SetTargetBuffersImpl(ManagedObjectPtr self, const CameraBindingRenderBuffer* color, const CameraBindingRenderBuffer* depth)
{
    // The single colour buffer is treated as an array of one, so both setters share the same path.
    CameraBindingSetTargets(Cam(self), color, 1, *depth);
}

void Camera_SetTargetBuffersMRTImpl(ManagedObjectPtr self, ManagedArrayPtr colors, const CameraBindingRenderBuffer* depth)
{
    Camera& camera = Cam(self);
    const int32_t count = scripting::GetArrayLength(colors);
    // The bound matches the stack arrays in CameraBindingSetTargets; nine buffers would write past
    // their end. A wrong count is logged against this camera and the present targets stay in
    // place.
    if (count < 1 || count > 8)
    {
        LogMessage("Invalid color buffer count for SetTargetBuffers", 0, "", __LINE__, kCameraBindingLogError, camera.GetInstanceID());
        return;
    }
    // The array's elements are the structs themselves, so the address of element 0 serves as an
    // ordinary C array. This needs the 16-byte size asserted at the top, and the count of at least
    // 1 tested above.
    CameraBindingSetTargets(camera,
        static_cast<const CameraBindingRenderBuffer*>(scripting::GetArrayElementAddress(colors, 0, sizeof(CameraBindingRenderBuffer))), count,
        *depth);
}

void Camera_SetReplacementShader(ManagedObjectPtr self, ManagedObjectPtr shader, ManagedStringPtr tag)
{
    // NativeOrNull is used so that a bad camera doesn't raise yet. The tag is marshalled and freed
    // in the block, and the exception follows after it, with no string left in the frame.
    Camera* camera = NativeOrNull<Camera>(self);
    {
        const MarshalledString text(tag);
        // A null shader is passed on as null; only the camera is required.
        if (camera != nullptr)
            camera->SetReplacementShader(NativeOrNull<Shader>(shader), text.c_str());
    }
    if (camera == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
}

// ---- Rendering ----
constexpr uint32_t kCameraBindingRenderStandalone = 4;
// A bit of its own, combined with the standalone flag by RenderDontRestore: 4 | 16 = 20. The other
// renders pass 4 alone.
constexpr uint32_t kCameraBindingRenderDontRestore = 16;

void Camera_RenderWithShader(ManagedObjectPtr self, ManagedObjectPtr shader, ManagedStringPtr tag)
{
    Camera* camera = NativeOrNull<Camera>(self);
    {
        // Same arrangement as in SetReplacementShader: the string must be gone before the null
        // camera is reported. The shader applies to this one render and is passed as an argument,
        // not set on the camera.
        const MarshalledString text(tag);
        if (camera != nullptr)
            camera->StandaloneRender(kCameraBindingRenderStandalone, NativeOrNull<Shader>(shader), text.c_str());
    }
    if (camera == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
}

// Renders with the camera's own materials: the shader argument is null, so none replaces them.
void Camera_Render(ManagedObjectPtr self) { Cam(self).StandaloneRender(kCameraBindingRenderStandalone, nullptr, ""); }
void Camera_RenderDontRestore(ManagedObjectPtr self)
{
    Cam(self).StandaloneRender(kCameraBindingRenderStandalone | kCameraBindingRenderDontRestore, nullptr, "");
}

bool Camera_RenderToCubemap(ManagedObjectPtr self, ManagedObjectPtr target, int32_t faceMask)
{
    // Taken as the base Texture type, because two managed methods, one for cubemaps and one for
    // render textures, are bound to this function. The target is tested before the camera, so a
    // missing target is logged and gives false whatever the state of the camera.
    Texture* texture = NativeOrNull<Texture>(target);
    if (texture == nullptr)
    {
        LogMessage("Cubemap must not be null", 0, "", __LINE__, kCameraBindingLogError);
        return false;
    }
    return Cam(self).RenderToCubemap(texture, faceMask);
}

void Camera_SetupCurrent(ManagedObjectPtr cameraWrapper)
{
    Camera* camera = NativeOrNull<Camera>(cameraWrapper);
    ShaderPassContext* context = GetDefaultPassContextPtr();
    // Both are needed to set the camera up. If either is missing, control falls through to the
    // clearing below, so a script's SetupCurrent(null) is a valid way to drop the current camera.
    if (camera != nullptr && context != nullptr)
    {
        camera->SetupCurrent(*context);
        return;
    }
    // The current camera and the active render target are cleared together; leaving one would have
    // later drawing use a target or camera that no longer belongs with the other.
    GetCameraManager().SetCurrentCameraId(nullptr);
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

void Camera_CopyFrom(ManagedObjectPtr self, ManagedObjectPtr other)
{
    // The source is tested first and a null one is logged, with no exception. The destination is
    // resolved only afterwards, so nothing on it has changed when the call gives up.
    Camera* source = NativeOrNull<Camera>(other);
    if (source == nullptr)
    {
        LogMessage("Camera to copy from must not be null", 0, "", __LINE__, kCameraBindingLogError);
        return;
    }
    Cam(self).CopyFrom(*source);
}

// ---- Conversions ----
void Camera_WorldToScreenPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).WorldToScreenPoint(*p); }
// The conversions take and fill structs through pointers. The argument is read before the result
// is stored, so a script may use one variable for both.
void Camera_WorldToViewportPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).WorldToViewportPoint(*p); }
void Camera_ViewportToWorldPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).ViewportToWorldPoint(*p); }
void Camera_ScreenToWorldPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).ScreenToWorldPoint(*p); }
void Camera_ScreenToViewportPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).ScreenToViewportPoint(*p); }
void Camera_ViewportToScreenPoint(ManagedObjectPtr self, const Vector3f* p, Vector3f* out) { *out = Cam(self).ViewportToScreenPoint(*p); }

void Camera_ScreenPointToRay(ManagedObjectPtr self, const Vector3f* p, CameraBindingRay* out)
{
    // Only x and y pick the ray; z is dropped, unlike in the point conversions, where the whole
    // vector is passed. The camera writes origin and direction into the script's struct through
    // references.
    Cam(self).ScreenPointToRay(Vector2f(p->x, p->y), out->origin, out->direction);
}

void Camera_ViewportPointToRay(ManagedObjectPtr self, const Vector3f* p, CameraBindingRay* out)
{
    Cam(self).ViewportPointToRay(Vector2f(p->x, p->y), out->origin, out->direction);
}

// ---- Layer cull distances ----
ManagedArrayPtr Camera_get_layerCullDistances(ManagedObjectPtr self)
{
    // Points to 32 floats, one for each layer, as a layer mask has 32 bits.
    const float* distances = Cam(self).GetLayerCullDistances();
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kSingle), 4, 32);
    // 32 × 4 = 128 bytes into a new array, so a script that edits the result changes its own copy
    // and must assign the array back for the camera to see it.
    std::memcpy(scripting::GetArrayElementAddress(array, 0, 4), distances, 32 * sizeof(float));
    return array;
}

void Camera_set_layerCullDistances(ManagedObjectPtr self, ManagedArrayPtr distances)
{
    scripting::RaiseIfNullArgument(distances);
    // Exactly 32, because the setter gets a bare pointer and no length: a shorter array would be
    // read past its end, and a longer one would have elements silently ignored.
    if (scripting::GetArrayLength(distances) != 32)
        scripting::RaiseQuarnException(" Array needs to contain exactly 32 floats for layerCullDistances.");
    Cam(self).SetLayerCullDistances(static_cast<const float*>(scripting::GetArrayElementAddress(distances, 0, 4)));
}

// ---- Command buffers ----
CommandBuffer& CameraBindingBuffer(ManagedObjectPtr buffer) { return HandleSelf<CommandBuffer>(buffer); }

void Camera_AddCommandBuffer(ManagedObjectPtr self, int32_t event, ManagedObjectPtr buffer)
{
    // The buffer is resolved before the camera, and the event is checked last. The order decides
    // which error a script sees when several arguments are wrong, and adding and removing agree on
    // it.
    CommandBuffer& native = CameraBindingBuffer(buffer);
    Camera& camera = Cam(self);
    CameraBindingCheckEvent(event);
    camera.GetCommandBuffers().AddCommandBuffer(event, &native);
}

void Camera_RemoveCommandBuffer(ManagedObjectPtr self, int32_t event, ManagedObjectPtr buffer)
{
    CommandBuffer& native = CameraBindingBuffer(buffer);
    Camera& camera = Cam(self);
    CameraBindingCheckEvent(event);
    // Goes by the buffer's native address within the one event's list, so the same buffer under
    // other events is left to calls for those events.
    camera.GetCommandBuffers().RemoveCommandBuffer(event, &native);
}

void Camera_RemoveCommandBuffers(ManagedObjectPtr self, int32_t event)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEvent(event);
    // Empties one event's list; RemoveAllCommandBuffers does the same for all events at once and
    // so needs no event check.
    camera.GetCommandBuffers().ClearEvent(event);
}

void Camera_RemoveAllCommandBuffers(ManagedObjectPtr self) { Cam(self).GetCommandBuffers().ClearAll(); }

ManagedArrayPtr Camera_GetCommandBuffers(ManagedObjectPtr self, int32_t event)
{
    Camera& camera = Cam(self);
    CameraBindingCheckEvent(event);
    const CommandBufferEventLists& lists = camera.GetCommandBuffers();
    // Read once and used for both the array and the loop, so the two can't disagree. An event
    // without buffers gives an empty array.
    const int32_t count = lists.GetCommandBufferCount(event);
    ManagedClassPtr klass = GetCoreScriptingClasses().Class(kCameraBindingCoreClassCommandBuffer);
    // 8 is the size of an object reference: the elements point to wrappers and don't hold the
    // buffers.
    ManagedArrayPtr array = scripting::CreateArray(klass, 8, count);
    for (int32_t i = 0; i < count; ++i)
    {
        // A wrapper of its own, made without a constructor, holding a reference.
        CommandBuffer* buffer = lists.GetCommandBuffer(event, i);
        ManagedObjectPtr wrapper = scripting::CreateObject(klass);
        // One reference per wrapper, taken before the wrapper is given the pointer, so the wrapper
        // at no time points to a buffer it has no share in. A buffer listed twice gets two
        // wrappers and two references.
        buffer->Retain();
        scripting::SetWrapperNativePointer(wrapper, buffer);
        // Stored through the object setter and not by a plain write, as the element is a managed
        // reference.
        scripting::SetArrayObjectElement(array, i, wrapper);
    }
    return array;
}

ManagedArrayPtr Camera_GetCameraBufferWarnings(ManagedObjectPtr self)
{
    // A local array of native strings. It has to stay alive through the loop, where each string is
    // converted into a managed one.
    const dynamic_array<EngineString> warnings = Cam(self).GetCameraBufferWarnings();
    ManagedArrayPtr array =
        scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), 8, int32_t(warnings.size()));
    for (size_t i = 0; i < warnings.size(); ++i)
        *scripting::GetArrayStringElementAddress(array, int32_t(i)) = ReturnString(warnings[i]);
    return array;
}

// ---- The scene's cameras ----
ManagedObjectPtr Camera_get_main()
{
    // No camera found is an ordinary result and reaches the script as null.
    Behaviour* camera = FindMainCamera();
    return camera != nullptr ? Wrap(camera) : nullptr;
}

ManagedObjectPtr Camera_get_current()
{
    // The pointer form is used so that the call gives null when there is no camera manager. The
    // counting calls use the reference form and so need the manager to exist.
    CameraManager* manager = GetCameraManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    return camera != nullptr ? Wrap(camera) : nullptr;
}

int32_t Camera_get_allCamerasCount() { return CameraBindingCameraCount(); }

ManagedArrayPtr Camera_get_allCameras()
{
    // Sized by the count and filled at once afterwards. Nothing between the two steps may add or
    // remove a camera, or the fill would not match the array's length.
    ManagedArrayPtr array = scripting::CreateArray(GetCoreScriptingClasses().Class(kCameraBindingCoreClassCamera), 8, CameraBindingCameraCount());
    CameraBindingFillCameras(array);
    return array;
}

int32_t Camera_GetAllCameras(ManagedArrayPtr cameras)
{
    scripting::RaiseIfNullArgument(cameras);
    const int32_t count = CameraBindingCameraCount();
    // The array may be longer than needed but not shorter. With 3 cameras and an array of 5,
    // elements 0 to 2 are written, 3 and 4 keep what they held, and the returned 3 tells the
    // script where to stop.
    if (scripting::GetArrayLength(cameras) < count)
        scripting::RaiseArgumentException("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                                          "Camera.allCamerasCount to get the needed size.");
    CameraBindingFillCameras(cameras);
    return count;
}

// ---- Mouse-event raycasts ----
constexpr float kCameraBindingMinRayDistance = 1.1920929e-07f;

bool CameraBindingNormalisedRay(const CameraBindingRay& ray, float distance, Vector3f& direction)
{
    // The limit is the float epsilon, 2 to the power of -23, so zero and negative distances are
    // refused and no physics query is made for them.
    if (distance < kCameraBindingMinRayDistance)
        return false;
    const float length = Magnitude(ray.direction);
    // Written as a negated comparison so that a NaN length is refused too; every ordinary
    // comparison with NaN is false. It also keeps the division below away from zero.
    if (!(length > 0.00001f))
        return false;
    // Written only on success, so callers must not read it after false. A direction of (0, 3, 4)
    // has length 5 and becomes (0, 0.6, 0.8), which lets the distance be measured in world units.
    direction = ray.direction / length;
    return true;
}

int32_t CameraBindingRaycastMask(const Camera& camera)
{
    // A layer must be in both masks to be hit: what the camera doesn't draw can't receive its
    // mouse events. Bit 2 is always removed. With an event mask of all ones and a culling mask of
    // 0x17, the result is 0x13.
    return int32_t(camera.GetEventMask() & camera.GetCullingMask() & ~4u);
}

// The nearest hit of the 3D physics scene under the camera's event mask; null without
// the physics module.
ManagedObjectPtr Camera_RaycastTry(ManagedObjectPtr cameraWrapper, const CameraBindingRay* ray, float distance)
{
    RaycastModuleInterface* raycasts = GetRaycastModule();
    Vector3f direction;
    // The module is tested first, then the ray. Both end in null, which the script reads as
    // nothing hit, and the camera isn't resolved until a query is really going to be made.
    if (raycasts == nullptr || !CameraBindingNormalisedRay(*ray, distance, direction))
        return nullptr;
    const Camera& camera = Cam(cameraWrapper);
    RaycastModuleHit hit;
    // The normalised direction is passed and not the ray's own, together with the distance;
    // otherwise the reach would depend on how long the script's direction vector was.
    if (!raycasts->Raycast(ray->origin, direction, CameraBindingRaycastMask(camera), 0, hit, distance))
        return nullptr;
    // A hit alone isn't enough: the module is asked which object it belongs to, and null from that
    // is treated like a miss.
    GameObject* target = raycasts->GetHitObject(hit);
    return target != nullptr ? Wrap(target) : nullptr;
}

ManagedObjectPtr Camera_RaycastTry2D(ManagedObjectPtr cameraWrapper, const CameraBindingRay* ray, float distance)
{
    Physics2DModuleInterface* physics = GetPhysics2DModule();
    Vector3f direction;
    // Same order of tests as in the 3D call, so both behave alike without their module or with an
    // unusable ray.
    if (physics == nullptr || !CameraBindingNormalisedRay(*ray, distance, direction))
        return nullptr;
    const Camera& camera = Cam(cameraWrapper);
    // The module's hit record is 40 bytes, shared with scripts.
    alignas(8) unsigned char hit[40] = {};
    // The record is only seen through a pointer here, so zeroed bytes of the right size and 8-byte
    // alignment stand in for it. The module fills them and reads them back below; nothing here
    // looks inside.
    RaycastHit2D* record = reinterpret_cast<RaycastHit2D*>(hit);
    if (!physics->RaycastAny(ray->origin, direction, distance, CameraBindingRaycastMask(camera), record))
        return nullptr;
    // The object that should receive the messages, which the module picks from the collider hit.
    // It can be null, and the script then gets null.
    GameObject* target = physics->GetColliderMessageTarget(*record);
    return target != nullptr ? Wrap(target) : nullptr;
}

// ---- Constants ----
int32_t Camera_get_PreviewCullingLayer() { return 31; }
// The player has no scene view to filter: every object passes, once the camera is known.
bool Camera_IsFiltered(ManagedObjectPtr self, ManagedObjectPtr)
{
    (void)Cam(self);
    return true;
}

// Binds managed names to the functions above. Several names may share one function: hdr uses the
// allowHDR accessors, and both cubemap methods use Camera_RenderToCubemap. The prefixes
// INTERNAL_get, INTERNAL_set and INTERNAL_CALL are part of the key, and the compiler doesn't check
// parameters against the managed side.
const InternalCallEntry kCameraCalls[] = {
    {"QuarnEngine.Camera::get_fieldOfView", Fn(Camera_get_fieldOfView)},
    {"QuarnEngine.Camera::set_fieldOfView", Fn(Camera_set_fieldOfView)},
    {"QuarnEngine.Camera::get_nearClipPlane", Fn(Camera_get_nearClipPlane)},
    {"QuarnEngine.Camera::set_nearClipPlane", Fn(Camera_set_nearClipPlane)},
    {"QuarnEngine.Camera::get_farClipPlane", Fn(Camera_get_farClipPlane)},
    {"QuarnEngine.Camera::set_farClipPlane", Fn(Camera_set_farClipPlane)},
    {"QuarnEngine.Camera::get_renderingPath", Fn(Camera_get_renderingPath)},
    {"QuarnEngine.Camera::set_renderingPath", Fn(Camera_set_renderingPath)},
    {"QuarnEngine.Camera::get_actualRenderingPath", Fn(Camera_get_actualRenderingPath)},
    {"QuarnEngine.Camera::get_allowHDR", Fn(Camera_get_allowHDR)},
    {"QuarnEngine.Camera::set_allowHDR", Fn(Camera_set_allowHDR)},
    {"QuarnEngine.Camera::get_hdr", Fn(Camera_get_allowHDR)},
    {"QuarnEngine.Camera::set_hdr", Fn(Camera_set_allowHDR)},
    {"QuarnEngine.Camera::get_forceIntoRenderTexture", Fn(Camera_get_forceIntoRenderTexture)},
    {"QuarnEngine.Camera::set_forceIntoRenderTexture", Fn(Camera_set_forceIntoRenderTexture)},
    {"QuarnEngine.Camera::get_allowMSAA", Fn(Camera_get_allowMSAA)},
    {"QuarnEngine.Camera::set_allowMSAA", Fn(Camera_set_allowMSAA)},
    {"QuarnEngine.Camera::get_allowDynamicResolution", Fn(Camera_get_allowDynamicResolution)},
    {"QuarnEngine.Camera::set_allowDynamicResolution", Fn(Camera_set_allowDynamicResolution)},
    {"QuarnEngine.Camera::get_orthographicSize", Fn(Camera_get_orthographicSize)},
    {"QuarnEngine.Camera::set_orthographicSize", Fn(Camera_set_orthographicSize)},
    {"QuarnEngine.Camera::get_orthographic", Fn(Camera_get_orthographic)},
    {"QuarnEngine.Camera::set_orthographic", Fn(Camera_set_orthographic)},
    {"QuarnEngine.Camera::get_opaqueSortMode", Fn(Camera_get_opaqueSortMode)},
    {"QuarnEngine.Camera::set_opaqueSortMode", Fn(Camera_set_opaqueSortMode)},
    {"QuarnEngine.Camera::get_transparencySortMode", Fn(Camera_get_transparencySortMode)},
    {"QuarnEngine.Camera::set_transparencySortMode", Fn(Camera_set_transparencySortMode)},
    {"QuarnEngine.Camera::INTERNAL_get_transparencySortAxis", Fn(Camera_get_transparencySortAxis)},
    {"QuarnEngine.Camera::INTERNAL_set_transparencySortAxis", Fn(Camera_set_transparencySortAxis)},
    {"QuarnEngine.Camera::ResetTransparencySortSettings", Fn(Camera_ResetTransparencySortSettings)},
    {"QuarnEngine.Camera::get_depth", Fn(Camera_get_depth)},
    {"QuarnEngine.Camera::set_depth", Fn(Camera_set_depth)},
    {"QuarnEngine.Camera::get_aspect", Fn(Camera_get_aspect)},
    {"QuarnEngine.Camera::set_aspect", Fn(Camera_set_aspect)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetAspect", Fn(Camera_ResetAspect)},
    {"QuarnEngine.Camera::INTERNAL_get_velocity", Fn(Camera_get_velocity)},
    {"QuarnEngine.Camera::get_cullingMask", Fn(Camera_get_cullingMask)},
    {"QuarnEngine.Camera::set_cullingMask", Fn(Camera_set_cullingMask)},
    {"QuarnEngine.Camera::get_PreviewCullingLayer", Fn(Camera_get_PreviewCullingLayer)},
    {"QuarnEngine.Camera::get_eventMask", Fn(Camera_get_eventMask)},
    {"QuarnEngine.Camera::set_eventMask", Fn(Camera_set_eventMask)},
    {"QuarnEngine.Camera::get_layerCullSpherical", Fn(Camera_get_layerCullSpherical)},
    {"QuarnEngine.Camera::set_layerCullSpherical", Fn(Camera_set_layerCullSpherical)},
    {"QuarnEngine.Camera::get_cameraType", Fn(Camera_get_cameraType)},
    {"QuarnEngine.Camera::set_cameraType", Fn(Camera_set_cameraType)},
    {"QuarnEngine.Camera::get_layerCullDistances", Fn(Camera_get_layerCullDistances)},
    {"QuarnEngine.Camera::set_layerCullDistances", Fn(Camera_set_layerCullDistances)},
    {"QuarnEngine.Camera::get_useOcclusionCulling", Fn(Camera_get_useOcclusionCulling)},
    {"QuarnEngine.Camera::set_useOcclusionCulling", Fn(Camera_set_useOcclusionCulling)},
    {"QuarnEngine.Camera::INTERNAL_get_cullingMatrix", Fn(Camera_get_cullingMatrix)},
    {"QuarnEngine.Camera::INTERNAL_set_cullingMatrix", Fn(Camera_set_cullingMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetCullingMatrix", Fn(Camera_ResetCullingMatrix)},
    {"QuarnEngine.Camera::INTERNAL_get_backgroundColor", Fn(Camera_get_backgroundColor)},
    {"QuarnEngine.Camera::INTERNAL_set_backgroundColor", Fn(Camera_set_backgroundColor)},
    {"QuarnEngine.Camera::get_clearFlags", Fn(Camera_get_clearFlags)},
    {"QuarnEngine.Camera::set_clearFlags", Fn(Camera_set_clearFlags)},
    {"QuarnEngine.Camera::get_depthTextureMode", Fn(Camera_get_depthTextureMode)},
    {"QuarnEngine.Camera::set_depthTextureMode", Fn(Camera_set_depthTextureMode)},
    {"QuarnEngine.Camera::get_clearStencilAfterLightingPass", Fn(Camera_get_clearStencilAfterLightingPass)},
    {"QuarnEngine.Camera::set_clearStencilAfterLightingPass", Fn(Camera_set_clearStencilAfterLightingPass)},
    {"QuarnEngine.Camera::INTERNAL_get_rect", Fn(Camera_get_rect)},
    {"QuarnEngine.Camera::INTERNAL_set_rect", Fn(Camera_set_rect)},
    {"QuarnEngine.Camera::INTERNAL_get_pixelRect", Fn(Camera_get_pixelRect)},
    {"QuarnEngine.Camera::INTERNAL_set_pixelRect", Fn(Camera_set_pixelRect)},
    {"QuarnEngine.Camera::get_pixelWidth", Fn(Camera_get_pixelWidth)},
    {"QuarnEngine.Camera::get_pixelHeight", Fn(Camera_get_pixelHeight)},
    {"QuarnEngine.Camera::get_scaledPixelWidth", Fn(Camera_get_scaledPixelWidth)},
    {"QuarnEngine.Camera::get_scaledPixelHeight", Fn(Camera_get_scaledPixelHeight)},
    {"QuarnEngine.Camera::INTERNAL_get_cameraToWorldMatrix", Fn(Camera_get_cameraToWorldMatrix)},
    {"QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix", Fn(Camera_get_worldToCameraMatrix)},
    {"QuarnEngine.Camera::INTERNAL_set_worldToCameraMatrix", Fn(Camera_set_worldToCameraMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetWorldToCameraMatrix", Fn(Camera_ResetWorldToCameraMatrix)},
    {"QuarnEngine.Camera::INTERNAL_get_projectionMatrix", Fn(Camera_get_projectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_set_projectionMatrix", Fn(Camera_set_projectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_get_nonJitteredProjectionMatrix", Fn(Camera_get_nonJitteredProjectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_set_nonJitteredProjectionMatrix", Fn(Camera_set_nonJitteredProjectionMatrix)},
    {"QuarnEngine.Camera::get_useJitteredProjectionMatrixForTransparentRendering", Fn(Camera_get_useJittered)},
    {"QuarnEngine.Camera::set_useJitteredProjectionMatrixForTransparentRendering", Fn(Camera_set_useJittered)},
    {"QuarnEngine.Camera::INTERNAL_get_previousViewProjectionMatrix", Fn(Camera_get_previousViewProjectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetProjectionMatrix", Fn(Camera_ResetProjectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetReplacementShader", Fn(Camera_ResetReplacementShader)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ResetFieldOfView", Fn(Camera_ResetFieldOfView)},
    {"QuarnEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", Fn(Camera_WorldToScreenPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_WorldToViewportPoint", Fn(Camera_WorldToViewportPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ViewportToWorldPoint", Fn(Camera_ViewportToWorldPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint", Fn(Camera_ScreenToWorldPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint", Fn(Camera_ScreenToViewportPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ViewportToScreenPoint", Fn(Camera_ViewportToScreenPoint)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ViewportPointToRay", Fn(Camera_ViewportPointToRay)},
    {"QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay", Fn(Camera_ScreenPointToRay)},
    {"QuarnEngine.Camera::get_main", Fn(Camera_get_main)},
    {"QuarnEngine.Camera::get_current", Fn(Camera_get_current)},
    {"QuarnEngine.Camera::INTERNAL_get_scene", Fn(Camera_get_scene)},
    {"QuarnEngine.Camera::INTERNAL_set_scene", Fn(Camera_set_scene)},
    {"QuarnEngine.Camera::get_stereoEnabled", Fn(Camera_get_stereoEnabled)},
    {"QuarnEngine.Camera::get_stereoSeparation", Fn(Camera_get_stereoSeparation)},
    {"QuarnEngine.Camera::set_stereoSeparation", Fn(Camera_set_stereoSeparation)},
    {"QuarnEngine.Camera::get_stereoConvergence", Fn(Camera_get_stereoConvergence)},
    {"QuarnEngine.Camera::set_stereoConvergence", Fn(Camera_set_stereoConvergence)},
    {"QuarnEngine.Camera::get_areVRStereoViewMatricesWithinSingleCullTolerance", Fn(Camera_get_areVRStereoViewMatricesWithinSingleCullTolerance)},
    {"QuarnEngine.Camera::get_stereoTargetEye", Fn(Camera_get_stereoTargetEye)},
    {"QuarnEngine.Camera::set_stereoTargetEye", Fn(Camera_set_stereoTargetEye)},
    {"QuarnEngine.Camera::get_stereoMirrorMode", Fn(Camera_get_stereoMirrorMode)},
    {"QuarnEngine.Camera::set_stereoMirrorMode", Fn(Camera_set_stereoMirrorMode)},
    {"QuarnEngine.Camera::get_stereoActiveEye", Fn(Camera_get_stereoActiveEye)},
    {"QuarnEngine.Camera::INTERNAL_CALL_GetStereoViewMatrix", Fn(Camera_GetStereoViewMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_SetStereoViewMatrix", Fn(Camera_SetStereoViewMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_SetStereoViewMatrices", Fn(Camera_SetStereoViewMatrices)},
    {"QuarnEngine.Camera::GetStereoViewMatrices", Fn(Camera_GetStereoViewMatrices)},
    {"QuarnEngine.Camera::ResetStereoViewMatrices", Fn(Camera_ResetStereoViewMatrices)},
    {"QuarnEngine.Camera::INTERNAL_CALL_GetStereoProjectionMatrix", Fn(Camera_GetStereoProjectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_SetStereoProjectionMatrix", Fn(Camera_SetStereoProjectionMatrix)},
    {"QuarnEngine.Camera::INTERNAL_CALL_SetStereoProjectionMatrices", Fn(Camera_SetStereoProjectionMatrices)},
    {"QuarnEngine.Camera::GetStereoProjectionMatrices", Fn(Camera_GetStereoProjectionMatrices)},
    {"QuarnEngine.Camera::INTERNAL_CALL_CalculateFrustumCornersInternal", Fn(Camera_CalculateFrustumCornersInternal)},
    {"QuarnEngine.Camera::ResetStereoProjectionMatrices", Fn(Camera_ResetStereoProjectionMatrices)},
    {"QuarnEngine.Camera::get_targetDisplay", Fn(Camera_get_targetDisplay)},
    {"QuarnEngine.Camera::set_targetDisplay", Fn(Camera_set_targetDisplay)},
    {"QuarnEngine.Camera::get_allCamerasCount", Fn(Camera_get_allCamerasCount)},
    {"QuarnEngine.Camera::get_allCameras", Fn(Camera_get_allCameras)},
    {"QuarnEngine.Camera::GetAllCameras", Fn(Camera_GetAllCameras)},
    {"QuarnEngine.Camera::get_targetTexture", Fn(Camera_get_targetTexture)},
    {"QuarnEngine.Camera::set_targetTexture", Fn(Camera_set_targetTexture)},
    {"QuarnEngine.Camera::get_activeTexture", Fn(Camera_get_activeTexture)},
    {"QuarnEngine.Camera::SetTargetBuffersImpl", Fn(Camera_SetTargetBuffersImpl)},
    {"QuarnEngine.Camera::SetTargetBuffersMRTImpl", Fn(Camera_SetTargetBuffersMRTImpl)},
    {"QuarnEngine.Camera::SetReplacementShader", Fn(Camera_SetReplacementShader)},
    {"QuarnEngine.Camera::RenderWithShader", Fn(Camera_RenderWithShader)},
    {"QuarnEngine.Camera::Render", Fn(Camera_Render)},
    {"QuarnEngine.Camera::RenderDontRestore", Fn(Camera_RenderDontRestore)},
    {"QuarnEngine.Camera::Internal_RenderToCubemapTexture", Fn(Camera_RenderToCubemap)},
    {"QuarnEngine.Camera::Internal_RenderToCubemapRT", Fn(Camera_RenderToCubemap)},
    {"QuarnEngine.Camera::SetupCurrent", Fn(Camera_SetupCurrent)},
    {"QuarnEngine.Camera::CopyFrom", Fn(Camera_CopyFrom)},
    {"QuarnEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix", Fn(Camera_CalculateObliqueMatrix)},
    {"QuarnEngine.Camera::get_commandBufferCount", Fn(Camera_get_commandBufferCount)},
    {"QuarnEngine.Camera::AddCommandBuffer", Fn(Camera_AddCommandBuffer)},
    {"QuarnEngine.Camera::RemoveCommandBuffer", Fn(Camera_RemoveCommandBuffer)},
    {"QuarnEngine.Camera::RemoveCommandBuffers", Fn(Camera_RemoveCommandBuffers)},
    {"QuarnEngine.Camera::RemoveAllCommandBuffers", Fn(Camera_RemoveAllCommandBuffers)},
    {"QuarnEngine.Camera::GetCommandBuffers", Fn(Camera_GetCommandBuffers)},
    {"QuarnEngine.Camera::GetCameraBufferWarnings", Fn(Camera_GetCameraBufferWarnings)},
    {"QuarnEngine.Camera::INTERNAL_CALL_RaycastTry", Fn(Camera_RaycastTry)},
    {"QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D", Fn(Camera_RaycastTry2D)},
    {"QuarnEngine.Camera::IsFiltered", Fn(Camera_IsFiltered)},
};

// Registered by itself and not through kCameraCalls. It sits inside the unnamed namespace, so it
// is reached from outside through RegisterCameraFurtherBindings.
void RegisterCameraStereoNonJitteredBinding()
{
    scripting::RegisterInternalCall(
        "QuarnEngine.Camera::GetStereoNonJitteredProjectionMatrix_Injected", Fn(Camera_GetStereoNonJitteredProjectionMatrix));
}

void RegisterCameraCopyStereoProjectionBinding()
{
    scripting::RegisterInternalCall(
        "QuarnEngine.Camera::CopyStereoDeviceProjectionMatrixToNonJittered", Fn(Camera_CopyStereoDeviceProjectionMatrixToNonJittered));
}
} // namespace

void RegisterCameraBindings()
{
    // Covers the table alone. The two stereo projection calls are left out of it and need the
    // function below as well.
    RegisterTable(kCameraCalls);
}

void RegisterCameraFurtherBindings()
{
    // Completes the Camera class with the two calls that have no table row. They don't depend on
    // each other, so their order doesn't matter.
    RegisterCameraStereoNonJitteredBinding();
    RegisterCameraCopyStereoProjectionBinding();
}
