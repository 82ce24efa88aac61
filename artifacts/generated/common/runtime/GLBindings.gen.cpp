// The registration of the small graphics-facing classes that share one binding file:
// GL's immediate mode, matrix stacks and device state on the calling thread's device,
// the frame timings (none are measured by this player's devices, so every question
// gets an empty answer) and the dynamic-resolution factors (1.0 unless a scaler
// changed them).
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/GfxDevice/DeviceStateBlock.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace binding;

namespace
{
// Managed graphics, screen, geometry and fence calls end here in mostly thin functions that fetch
// the device or manager on each call and give a neutral answer when there is none. Immediate
// drawing is a sequence: Begin picks the topology and the channels, the attribute and vertex calls
// feed the device, and End closes it. The matrix stacks are the one piece of changing state kept
// here; they are process-wide, while the device they save from and restore to is looked up per
// call. Static tables pair the managed names with these functions, and the registration functions
// at the end hand them to the binding layer.
static_assert(sizeof(FrameTiming) == 56, "FrameTiming is shared with scripts");

// ---- FrameTimingManager: without the manager, nothing either ----
void FrameTimingManager_CaptureFrameTimings()
{
    if (FrameTimingManager* manager = GetFrameTimingManager())
        manager->CaptureFrameTimings();
}

// At most as many timings as the array holds.
uint32_t FrameTimingManager_GetLatestTimings(uint32_t count, ManagedArrayPtr timings)
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    // A null array counts as length 0, so it leaves through the early return below and no element
    // address is asked of it.
    const uint32_t length = timings != nullptr ? uint32_t(scripting::GetArrayLength(timings)) : 0;
    // The smaller number wins, which keeps the manager inside the array: a count of 10 with a
    // 4-element array asks for 4.
    const uint32_t wanted = std::min(count, length);
    if (manager == nullptr || wanted == 0)
        return 0;
    // The manager gets the address of the array's own storage, with no copy between. Managed
    // elements are therefore treated as FrameTiming records, and the size check of 56 bytes above
    // guards that: a field added on one side only would shift every element after the first.
    return manager->GetLatestTimings(wanted, static_cast<FrameTiming*>(scripting::GetArrayElementAddress(timings, 0, sizeof(FrameTiming))));
}

float FrameTimingManager_GetVSyncsPerSecond()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    return manager != nullptr ? float(manager->GetVSyncsPerSecond()) : 0.0f;
}

uint64_t FrameTimingManager_GetGpuTimerFrequency()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    // With no manager the frequency is 0, so code that turns ticks into seconds has to test it
    // before dividing.
    return manager != nullptr ? manager->GetGpuTimerFrequency() : 0;
}

uint64_t FrameTimingManager_GetCpuTimerFrequency()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    return manager != nullptr ? manager->GetCpuTimerFrequency() : 0;
}

// ---- ScalableBufferManager: made on first use ----
float ScalableBufferManager_GetWidthScaleFactor() { return GetScalableBufferManager().GetWidthScaleFactor(); }
float ScalableBufferManager_GetHeightScaleFactor() { return GetScalableBufferManager().GetHeightScaleFactor(); }
// No range check is made here; both factors go to the manager as the script gave them.
void ScalableBufferManager_ResizeBuffers(float widthScale, float heightScale) { GetScalableBufferManager().ResizeBuffers(widthScale, heightScale); }

// ---- GL: immediate mode ----
constexpr int32_t kGLBindingLogError = 1;

// The managed primitive numbers (1 lines, 2 line strip, 4 triangles, 5 triangle strip,
// 7 quads) as the device's kinds; -1 for any other number.
int32_t GLBindingTopology(int32_t mode)
{
    // The managed numbers have gaps (0, 3 and 6 are not accepted), so each one is mapped by hand
    // and not cast.
    switch (mode)
    {
        case 1: return ImmediateModeRenderer::kLines;
        case 2: return ImmediateModeRenderer::kLineStrip;
        case 4: return ImmediateModeRenderer::kTriangles;
        case 5: return ImmediateModeRenderer::kTriangleStrip;
        case 7: return ImmediateModeRenderer::kQuads;
        // GL_Begin takes any negative result as a wrong mode, so this works only while no
        // ImmediateModeRenderer kind is negative.
        default: return -1;
    }
}

// The vertices carry the channels of the last Material.SetPass (all of them when it
// failed).
void GL_Begin(int32_t mode)
{
    const int32_t topology = GLBindingTopology(mode);
    // The mode is checked before the device is looked up, so a wrong number raises even when there
    // is no device. The lines below count on the raise not coming back, since topology would still
    // be -1.
    if (topology < 0)
        scripting::RaiseArgumentException("Invalid mode for GL.Begin: %i", mode);
    // Material.SetPass has to come before Begin, because its result is read at this point to
    // choose the channels.
    if (GfxDevice* device = GetGfxDevice())
        device->ImmediateBegin(topology, LastSetPassState().result);
}

void GL_End()
{
    if (GfxDevice* device = GetGfxDevice())
        device->ImmediateEnd();
}

void GL_Vertex3(float x, float y, float z)
{
    if (GfxDevice* device = GetGfxDevice())
        device->ImmediateVertex(x, y, z);
}

void GL_TexCoord3(float x, float y, float z)
{
    if (GfxDevice* device = GetGfxDevice())
        device->ImmediateTexCoordAll(x, y, z);
}

void GL_MultiTexCoord3(int32_t unit, float x, float y, float z)
{
    GfxDevice* device = GetGfxDevice();
    // Units 0 to 3 are accepted. Any other, such as 4 or -1, is dropped without a log entry or an
    // exception, unlike a wrong mode in GL_Begin.
    if (device != nullptr && unit >= 0 && unit <= 3)
        device->ImmediateTexCoord(unit, x, y, z);
}

void GL_ImmediateColor(float r, float g, float b, float a)
{
    if (GfxDevice* device = GetGfxDevice())
        device->ImmediateColor(r, g, b, a);
}

// ---- GL: the process-wide view, world and projection stacks ----
// The base slots start as identities: a pop with nothing pushed sets those.
struct GLBindingMatrixStacks
{
    GLBindingMatrixStacks()
    {
        // GL_PopMatrix sends the top slots to the device even when there was nothing to pop, so
        // the base slots need usable matrices from the start.
        view.SetTop(Matrix4x4f::identity);
        world.SetTop(Matrix4x4f::identity);
        projection.SetTop(Matrix4x4f::identity);
    }
    MatrixStack view;
    MatrixStack world;
    MatrixStack projection;
};

GLBindingMatrixStacks& GLMatrixStacks()
{
    // The stacks are built on the first call and every caller then shares this one set. The
    // language guards only the construction, so pushes and pops from different threads must not
    // overlap.
    static GLBindingMatrixStacks s_Stacks;
    return s_Stacks;
}

// Each stack keeps the device's current matrix in its top slot and goes one deeper; a
// full stack logs and keeps its depth.
void GL_PushMatrix()
{
    GfxDevice* device = GetGfxDevice();
    // With no device there is no matrix to save. GL_PopMatrix returns at the same point, so a push
    // and pop made without a device leave the depth as it was.
    if (device == nullptr)
        return;
    GLBindingMatrixStacks& stacks = GLMatrixStacks();
    // The three stacks move together: one check for all of them.
    if (stacks.view.GetDepth() >= MatrixStack::kMaxDepth)
    {
        LogMessage("Matrix stack full depth reached", 0, "", __LINE__, kGLBindingLogError);
        // Leaving before the first push keeps the three stacks at equal depth, which the single
        // check on the view stack relies on here and in GL_PopMatrix. The refused push saves
        // nothing, so the next pop goes back to the level saved before it.
        return;
    }
    // The matrices are read from the device and not from the stacks, so changes made since the
    // last push, through GL_SetViewMatrix or GL_MultMatrix for example, are part of what a later
    // pop restores.
    stacks.view.PushMatrix(device->GetViewMatrix());
    stacks.world.PushMatrix(device->GetWorldMatrix());
    stacks.projection.PushMatrix(device->GetProjectionMatrix());
}

// Back one level (an empty stack logs and keeps its depth), then projection, view and
// world from the tops, in that order.
void GL_PopMatrix()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    GLBindingMatrixStacks& stacks = GLMatrixStacks();
    // The base slot counts as one level, so 2 is the smallest depth with something to pop: one
    // push leads to 2, its pop back to 1, and a further pop logs.
    if (stacks.view.GetDepth() < 2)
        LogMessage("Matrix stack empty", 0, "", __LINE__, kGLBindingLogError);
    else
    {
        stacks.view.Pop();
        stacks.world.Pop();
        stacks.projection.Pop();
    }
    // These three calls also run after the empty-stack message, so an unmatched pop still replaces
    // the device's matrices with the tops.
    device->SetProjectionMatrix(stacks.projection.GetTop());
    device->SetViewMatrix(stacks.view.GetTop());
    device->SetWorldMatrix(stacks.world.GetTop());
}

void GL_LoadIdentity()
{
    // Only the view matrix is reset; this call leaves the world and projection matrices alone.
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewMatrix(Matrix4x4f::identity);
}

void GL_LoadOrtho()
{
    // A unit rectangle makes the range 0 to 1 on both axes, so (0.5, 0.5) is the middle whatever
    // the size of the target.
    LoadPixelMatrixForRect(Rectf{0.0f, 0.0f, 1.0f, 1.0f}, true);
}

void GL_LoadPixelMatrix()
{
    // The rectangle comes from the current camera. Outside a camera's rendering there may be none,
    // and then the matrices set earlier stay in force.
    if (const Camera* camera = GetCurrentCameraPtr())
        LoadPixelMatrixForRect(camera->GetPixelRect(), true);
}

void GL_LoadPixelMatrixScript(float left, float right, float bottom, float top)
{
    // The four edges become a corner and a size: left 10, right 110, bottom 20, top 70 give the
    // rectangle {10, 20, 100, 50}. Swapped edges give a negative size, which is passed on as it
    // is.
    LoadPixelMatrixForRect(Rectf{left, bottom, right - left, top - bottom}, true);
}

void GL_LoadProjectionMatrix(const Matrix4x4f* matrix)
{
    if (GfxDevice* device = GetGfxDevice())
    {
        device->SetProjectionMatrix(*matrix);
        // The combined matrix is renewed after the setter so that it is built from the new
        // projection; in the other order it would still hold the old one.
        device->UpdateViewProjectionMatrix();
    }
}

// The device's own clip-space convention; devices with OpenGL texture coordinates never
// flip for a texture target.
void GL_GetGPUProjectionMatrix(const Matrix4x4f* matrix, bool renderIntoTexture, Matrix4x4f* out)
{
    *out = *matrix;
    // The copy made above is converted in place, so without a device the script gets its own
    // matrix back unchanged.
    if (const GfxDevice* device = GetGfxDevice())
    {
        const bool openGL = GetGraphicsCaps().usesOpenGLTextureCoords;
        device->CalculateDeviceProjectionMatrix(*out, openGL, openGL ? false : renderIntoTexture);
    }
}

void GL_GetWorldViewMatrix(Matrix4x4f* out)
{
    const GfxDevice* device = GetGfxDevice();
    *out = device != nullptr ? device->GetWorldViewMatrix() : Matrix4x4f::identity;
}

void GL_SetViewMatrix(const Matrix4x4f* matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewMatrix(*matrix);
}

// The matrix replaces the world matrix.
void GL_MultMatrix(const Matrix4x4f* matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetWorldMatrix(*matrix);
}

// The matrices survive the state reset: pushed before, popped (and so set again) after.
void GL_InvalidateState()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The save uses one level of the same stacks that scripts push to, and GL_PopMatrix both gives
    // that level back and sends the saved matrices to the device again.
    GL_PushMatrix();
    device->InvalidateState();
    GL_PopMatrix();
}

// ---- GL: clears, viewport and device state ----
void GL_Clear(bool clearDepth, bool clearColor, const ColorRGBAf* color, float depth)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    // The clear needs both a device and the default pass context; when either is missing the
    // target is left as it was.
    if (GetGfxDevice() == nullptr || globals == nullptr)
        return;
    uint32_t flags = clearColor ? kClearTargetColor : 0u;
    // Scripts have no separate argument for stencil, so it goes with depth: clearDepth alone gives
    // depth and stencil without colour. With both arguments false the flags are 0 and the clear is
    // still called.
    if (clearDepth)
        flags |= kClearTargetDepth | kClearTargetStencil;
    ClearCurrentTarget(flags, *color, 0, *globals, depth);
}

// Nothing without a camera or a sky material for it; else the camera's matrices go to
// the device, depth and stencil are cleared when asked, and the camera's sky is drawn.
void GL_ClearWithSkybox(bool clearDepth, ManagedObjectPtr cameraObject)
{
    Camera* camera = NativeOrNull<Camera>(cameraObject);
    GfxDevice* device = GetGfxDevice();
    if (camera == nullptr || device == nullptr)
        return;
    Material* material = camera->GetSkyboxMaterial();
    // The sky is drawn through a hook that may not be set. It is tested together with the material
    // before any matrix is changed, so a call that cannot draw leaves the device's matrices and
    // the target untouched.
    const auto drawSkybox = GetLegacyEffectHooks().drawSkybox;
    if (material == nullptr || drawSkybox == nullptr)
        return;
    // Nothing here puts the earlier matrices back afterwards. A caller that still needs them has
    // to save them first, with GL_PushMatrix and GL_PopMatrix for example.
    device->SetViewMatrix(camera->GetWorldToCameraMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    // The colour flag is left out, so the default colour only fills the parameter. Without a pass
    // context the clear is skipped, but the sky is still drawn.
    if (clearDepth)
        if (ShaderPassContext* globals = GetDefaultPassContextPtr())
            ClearCurrentTarget(kClearTargetDepth | kClearTargetStencil, ColorRGBAf(), 0, *globals, 1.0f);
    drawSkybox(material, *camera);
}

void GL_Viewport(const Rectf* rect)
{
    GLViewport(*rect);
}

// The three on/off states from here to invertCulling follow one pattern: the value lives in the
// device, a read without a device gives false, and a write without one is lost.
bool GL_get_wireframe()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr && device->GetWireframe();
}

void GL_set_wireframe(bool enable)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetWireframe(enable);
}

bool GL_get_sRGBWrite()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr && device->GetSRGBWrite();
}

void GL_set_sRGBWrite(bool enable)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetSRGBWrite(enable);
}

bool GL_get_invertCulling()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr && device->GetInvertCulling();
}

// This function also serves the managed name SetRevertBackfacing, so both names change the same
// device state and the last write wins.
void GL_set_invertCulling(bool enable)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetInvertCulling(enable);
}

void GL_Flush()
{
    if (GfxDevice* device = GetGfxDevice())
        device->Flush();
}

void GL_RenderTargetBarrier()
{
    if (GfxDevice* device = GetGfxDevice())
        device->RenderTargetBarrier();
}

void GL_IssuePluginEvent(int32_t eventID)
{
    if (GfxDevice* device = GetGfxDevice())
        device->IssuePluginEvent(eventID);
}

// A null callback has nothing to call.
void GL_GLIssuePluginEvent(void* callback, int32_t eventID)
{
    GfxDevice* device = GetGfxDevice();
    // The script hands over a bare address. The cast cannot check it, so the function behind it
    // must have the signature of GfxPluginRenderCallback.
    if (device != nullptr && callback != nullptr)
        device->IssuePluginEventWithCallback(reinterpret_cast<GfxPluginRenderCallback>(callback), eventID);
}

// The names ending in _Injected take their structs by pointer and return them through a trailing
// out pointer, as GetWorldViewMatrix does; the other entries pass plain values or handles. A
// native function has to keep the parameter order of its managed declaration, because the table
// carries only a name and an address.
const InternalCallEntry kGLCalls[] = {
    {"QuarnEngine.GL::Vertex3", Fn(GL_Vertex3)},
    {"QuarnEngine.GL::TexCoord3", Fn(GL_TexCoord3)},
    {"QuarnEngine.GL::MultiTexCoord3", Fn(GL_MultiTexCoord3)},
    {"QuarnEngine.GL::ImmediateColor", Fn(GL_ImmediateColor)},
    {"QuarnEngine.GL::Begin", Fn(GL_Begin)},
    {"QuarnEngine.GL::End", Fn(GL_End)},
    {"QuarnEngine.GL::LoadOrtho", Fn(GL_LoadOrtho)},
    {"QuarnEngine.GL::LoadPixelMatrix", Fn(GL_LoadPixelMatrix)},
    {"QuarnEngine.GL::GLLoadPixelMatrixScript", Fn(GL_LoadPixelMatrixScript)},
    {"QuarnEngine.GL::Viewport_Injected", Fn(GL_Viewport)},
    {"QuarnEngine.GL::LoadProjectionMatrix_Injected", Fn(GL_LoadProjectionMatrix)},
    {"QuarnEngine.GL::LoadIdentity", Fn(GL_LoadIdentity)},
    {"QuarnEngine.GL::GetWorldViewMatrix_Injected", Fn(GL_GetWorldViewMatrix)},
    {"QuarnEngine.GL::SetViewMatrix_Injected", Fn(GL_SetViewMatrix)},
    {"QuarnEngine.GL::MultMatrix_Injected", Fn(GL_MultMatrix)},
    {"QuarnEngine.GL::PushMatrix", Fn(GL_PushMatrix)},
    {"QuarnEngine.GL::PopMatrix", Fn(GL_PopMatrix)},
    {"QuarnEngine.GL::GetGPUProjectionMatrix_Injected", Fn(GL_GetGPUProjectionMatrix)},
    {"QuarnEngine.GL::get_wireframe", Fn(GL_get_wireframe)},
    {"QuarnEngine.GL::set_wireframe", Fn(GL_set_wireframe)},
    {"QuarnEngine.GL::get_sRGBWrite", Fn(GL_get_sRGBWrite)},
    {"QuarnEngine.GL::set_sRGBWrite", Fn(GL_set_sRGBWrite)},
    {"QuarnEngine.GL::get_invertCulling", Fn(GL_get_invertCulling)},
    {"QuarnEngine.GL::set_invertCulling", Fn(GL_set_invertCulling)},
    {"QuarnEngine.GL::SetRevertBackfacing", Fn(GL_set_invertCulling)},
    {"QuarnEngine.GL::Flush", Fn(GL_Flush)},
    {"QuarnEngine.GL::RenderTargetBarrier", Fn(GL_RenderTargetBarrier)},
    {"QuarnEngine.GL::InvalidateState", Fn(GL_InvalidateState)},
    {"QuarnEngine.GL::IssuePluginEvent", Fn(GL_IssuePluginEvent)},
    {"QuarnEngine.GL::GLIssuePluginEvent", Fn(GL_GLIssuePluginEvent)},
    {"QuarnEngine.GL::GLClear_Injected", Fn(GL_Clear)},
    {"QuarnEngine.GL::ClearWithSkybox", Fn(GL_ClearWithSkybox)},
};

// ---- Screen: the window's size and the orientation settings ----
int32_t Screen_get_width()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // A width of 0 therefore also means that there is no screen manager, so a script that divides
    // by it, for an aspect ratio say, has to expect it.
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t Screen_get_height()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}

float Screen_get_dpi()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetDPI() : 0.0f;
}

// Kept, with no effect on the window.
int32_t Screen_get_orientation()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetOrientation() : 0;
}

void Screen_set_orientation(int32_t orientation)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetCurrentOrientation(orientation);
}

// -1 (the platform's own) without a screen manager.
int32_t Screen_get_sleepTimeout()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetSleepTimeout() : -1;
}

void Screen_set_sleepTimeout(int32_t timeout)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(timeout);
}

void Screen_SetOrientationEnabled(int32_t orientation, bool enabled)
{
    // The cast turns a negative number into a very large one, -1 into 4294967295, and no range is
    // checked here. Screen_IsOrientationEnabled casts in the same way, so both ask the manager
    // about the same orientation.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetOrientationEnabled(uint32_t(orientation), enabled);
}

bool Screen_IsOrientationEnabled(int32_t orientation)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->IsOrientationEnabled(uint32_t(orientation));
}

void Screen_get_safeArea(Rectf* out)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    *out = screen != nullptr ? screen->GetSafeArea() : Rectf{0.0f, 0.0f, 0.0f, 0.0f};
}

// ---- GeometryUtility ----
// The six planes from element 0; an array too short for them gets none.
void GeometryUtility_ExtractPlanes(ManagedArrayPtr planes, const Matrix4x4f* matrix)
{
    if (scripting::GetArrayLength(planes) < 6)
        return;
    // The planes are written straight into the managed array. Six is a minimum and not an exact
    // length, so a larger array kept for reuse is accepted too.
    ExtractProjectionPlanes(*matrix, static_cast<Plane*>(scripting::GetArrayFirstElementAddress(planes)));
}

// Every plane of the array, however many, is tested once; none passes the box.
bool GeometryUtility_TestPlanesAABB(ManagedArrayPtr planes, const AABB* bounds)
{
    const int32_t count = scripting::GetArrayLength(planes);
    // The count is tested first, so an empty array is never asked for the address of its first
    // element.
    return count == 0 || TestBoxAgainstPlanes(static_cast<const Plane*>(scripting::GetArrayFirstElementAddress(planes)), count, *bounds);
}

void GeometryUtility_CalculateBounds(ManagedArrayPtr positions, const Matrix4x4f* matrix, AABB* out)
{
    const int32_t count = scripting::GetArrayLength(positions);
    // An empty array gets a box without limits, centred on the origin. Without this early return
    // the loop would leave low at +infinity and high at -infinity, and the centre worked out from
    // them would not be a number.
    if (count == 0)
    {
        out->m_Center = Vector3f(0.0f, 0.0f, 0.0f);
        out->m_Extent = Vector3f(INFINITY, INFINITY, INFINITY);
        return;
    }
    const auto* points = static_cast<const Vector3f*>(scripting::GetArrayFirstElementAddress(positions));
    // A matrix within 1e-5 of the identity counts as one, and the points are then used as they
    // are, which saves a multiplication for each.
    const bool identity = matrix->IsIdentity(1e-5f);
    // Starting from the opposite infinities lets the first point set both corners, with no special
    // case for it in the loop.
    Vector3f low(INFINITY, INFINITY, INFINITY);
    Vector3f high(-INFINITY, -INFINITY, -INFINITY);
    for (int32_t i = 0; i < count; ++i)
    {
        // Each point is transformed before it is compared. Transforming a finished box instead
        // would give a looser result under rotation.
        const Vector3f p = identity ? points[i] : matrix->MultiplyPoint3(points[i]);
        low = Vector3f(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3f(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    // The result is a centre and half sizes, not two corners: x values from 2 to 6 give centre (2
    // + 6) * 0.5 = 4 and extent (6 - 2) * 0.5 = 2. A single point gives an extent of 0.
    out->m_Center = (low + high) * 0.5f;
    out->m_Extent = (high - low) * 0.5f;
}

// The GeometryUtility calls share this table with Screen, so they are registered by
// RegisterGLBindings and not by RegisterGLOnlyBindings.
const InternalCallEntry kScreenCalls[] = {
    {"QuarnEngine.Screen::get_width", Fn(Screen_get_width)},
    {"QuarnEngine.Screen::get_height", Fn(Screen_get_height)},
    {"QuarnEngine.Screen::get_dpi", Fn(Screen_get_dpi)},
    {"QuarnEngine.Screen::get_orientation", Fn(Screen_get_orientation)},
    {"QuarnEngine.Screen::set_orientation", Fn(Screen_set_orientation)},
    {"QuarnEngine.Screen::get_sleepTimeout", Fn(Screen_get_sleepTimeout)},
    {"QuarnEngine.Screen::set_sleepTimeout", Fn(Screen_set_sleepTimeout)},
    {"QuarnEngine.Screen::SetOrientationEnabled", Fn(Screen_SetOrientationEnabled)},
    {"QuarnEngine.Screen::IsOrientationEnabled", Fn(Screen_IsOrientationEnabled)},
    {"QuarnEngine.Screen::get_safeArea_Injected", Fn(Screen_get_safeArea)},
    {"QuarnEngine.GeometryUtility::Internal_ExtractPlanes_Injected", Fn(GeometryUtility_ExtractPlanes)},
    {"QuarnEngine.GeometryUtility::TestPlanesAABB_Injected", Fn(GeometryUtility_TestPlanesAABB)},
    {"QuarnEngine.GeometryUtility::Internal_CalculateBounds_Injected", Fn(GeometryUtility_CalculateBounds)},
};

// ---- GPUFence: the managed value (self) carries the record it was made with ----
// Without fence support every fence has passed; a zero record has not.
bool GPUFence_HasFencePassed(const void*, const GPUFence* fence)
{
    // Support is tested before the record is looked at, so here even a null fence counts as
    // passed. A script that polls until its fence has passed could otherwise wait forever.
    if (!GetGraphicsCaps().supportsGPUFence)
        return true;
    return fence != nullptr && fence->HasPassed();
}

int32_t GPUFence_GetVersionNumber(const void*, const GPUFence* fence)
{
    // A null record raises here, while GPUFence_HasFencePassed just answers for it. The raise must
    // not return, because the next statement reads through the pointer.
    if (fence == nullptr)
        scripting::RaiseNullReferenceException("GPUFence internals are null, fence has not been initialised correctly see "
                                               "CommandBuffer.CreateGPUFence() or Graphics.CreateGPUFence()");
    return fence->GetVersion();
}

const InternalCallEntry kFrameTimingCalls[] = {
    {"QuarnEngine.ScalableBufferManager::GetWidthScaleFactor", Fn(ScalableBufferManager_GetWidthScaleFactor)},
    {"QuarnEngine.ScalableBufferManager::GetHeightScaleFactor", Fn(ScalableBufferManager_GetHeightScaleFactor)},
    {"QuarnEngine.ScalableBufferManager::ResizeBuffers", Fn(ScalableBufferManager_ResizeBuffers)},
    {"QuarnEngine.FrameTimingManager::CaptureFrameTimings", Fn(FrameTimingManager_CaptureFrameTimings)},
    {"QuarnEngine.FrameTimingManager::GetLatestTimings", Fn(FrameTimingManager_GetLatestTimings)},
    {"QuarnEngine.FrameTimingManager::GetVSyncsPerSecond", Fn(FrameTimingManager_GetVSyncsPerSecond)},
    {"QuarnEngine.FrameTimingManager::GetGpuTimerFrequency", Fn(FrameTimingManager_GetGpuTimerFrequency)},
    {"QuarnEngine.FrameTimingManager::GetCpuTimerFrequency", Fn(FrameTimingManager_GetCpuTimerFrequency)},
};
} // namespace

// RegisterGLBindings does not include these two calls, so this function has to be called as well
// before scripts can use fences.
void RegisterGPUFenceBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.Rendering.GPUFence::HasFencePassed_Internal", Fn(GPUFence_HasFencePassed));
    scripting::RegisterInternalCall("QuarnEngine.Rendering.GPUFence::GetVersionNumber", Fn(GPUFence_GetVersionNumber));
}

// Kept apart so that the drawing calls can be registered without the screen and timing tables.
// RegisterGLBindings already calls it, so a caller needs one of the two and not both.
void RegisterGLOnlyBindings()
{
    RegisterTable(kGLCalls);
}

void RegisterGLBindings()
{
    RegisterTable(kScreenCalls);
    RegisterTable(kFrameTimingCalls);
    RegisterGLOnlyBindings();
}
