/*
 * Computes pixel rectangles for displays, loads matching viewports and orthographic matrices into
 * the calling thread's device, and converts points between world space and pixels. The full-screen
 * path fetches a display rectangle, rounds it for the viewport and hands the unrounded one to the
 * projection. The two saver classes bracket such changes, reading matrices on construction and
 * writing them back on destruction. The point conversions touch no device and work only from the
 * matrices passed in.
 */
#include "Runtime/cameras/DeviceMatrixUtility.h"

#include "Runtime/cameras/CameraDisplays.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/RectTransform.h"

#include <cmath>

RectInt RoundRectToPixels(const Rectf& rect)
{
    RectInt rounded;
    rounded.x = int32_t(std::floor(rect.x + 0.5f));
    rounded.y = int32_t(std::floor(rect.y + 0.5f));
    // The right edge is rounded as a position and the width is the difference, so the width itself
    // is never rounded. With x = 10.4 and width = 5.3 the left edge is 10, the right edge
    // int(16.2) = 16 and the width 6; a neighbour starting at 15.7 also begins at 16.
    rounded.width = int32_t(rect.x + rect.width + 0.5f) - rounded.x;
    rounded.height = int32_t(rect.y + rect.height + 0.5f) - rounded.y;
    return rounded;
}

void LoadPixelMatrixForRect(const Rectf& rect, bool setIdentityView)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device->SetProjectionMatrix(projection);
    // Without the flag the device keeps its current view matrix, which then still applies to what
    // is drawn.
    if (setIdentityView)
        device->SetViewMatrix(Matrix4x4f::identity);
}

Rectf GetDisplayRect(int32_t display)
{
    // The screen answers for its displays; without one only the camera displays' sizes
    // are known.
    if (const ScreenManager* screen = GetScreenManagerPtr())
        return screen->GetDisplayRect(display);
    Rectf rect;
    int32_t width = 0;
    int32_t height = 0;
    if (display != 0)
        GetCameraDisplayRenderingSize(display, width, height);
    rect.width = float(width);
    rect.height = float(height);
    return rect;
}

void LoadFullScreenPixelMatrix(int32_t display)
{
    const Rectf rect = GetDisplayRect(display);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetViewport(RoundRectToPixels(rect));
    LoadPixelMatrixForRect(rect, true);
}

void GLViewport(const Rectf& rect)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewport(RoundRectToPixels(rect));
}

GfxDeviceMatricesSaver::GfxDeviceMatricesSaver() : m_Device(*GetGfxDevice())
{
    m_World = m_Device.GetWorldMatrix();
    m_View = m_Device.GetViewMatrix();
    m_Projection = m_Device.GetProjectionMatrix();
}

GfxDeviceMatricesSaver::~GfxDeviceMatricesSaver()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    // Comes last so that the planes follow from the restored matrices.
    m_Device.RecalculateClipPlanes();
}

GfxDeviceViewProjectionSaver::GfxDeviceViewProjectionSaver() : m_Device(*GetGfxDevice())
{
    m_View = m_Device.GetViewMatrix();
    m_Projection = m_Device.GetProjectionMatrix();
}

GfxDeviceViewProjectionSaver::~GfxDeviceViewProjectionSaver()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.RecalculateClipPlanes();
}

namespace
{
constexpr float kMinClipW = 1e-7f;

Vector4f TransformPoint4(const Matrix4x4f& m, const Vector4f& p)
{
    // Elements are stored column by column: m[12] to m[15] are the translation column, and m[3],
    // m[7], m[11], m[15] form the row that yields w.
    return Vector4f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * p.w, m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * p.w,
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * p.w, m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15] * p.w);
}
} // namespace

bool ProjectPointToScreen(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
    const RectInt& rect, Vector3f& out)
{
    const Vector4f clip = TransformPoint4(worldToClip, Vector4f(point, 1.0f));
    // Only the size of w is tested, so a point behind a perspective camera still returns true,
    // with a negative out.z.
    if (std::fabs(clip.w) <= kMinClipW)
    {
        out = Vector3f::zero;
        return false;
    }
    const float inverseW = 1.0f / clip.w;
    // Maps -1..1 onto the rect: clip.x = 1 with w = 2 gives 0.5, which in a rect at 0 of width 800
    // is 1.5 * 800 * 0.5 = 600.
    out.x = float(rect.x) + (clip.x * inverseW + 1.0f) * float(rect.width) * 0.5f;
    out.y = float(rect.y) + (clip.y * inverseW + 1.0f) * float(rect.height) * 0.5f;
    // The camera looks along its negative Z axis, hence the minus. out.x and out.y are already
    // written, so out must not be the same object as point.
    out.z = -Dot(point - cameraToWorld.GetPosition(), cameraToWorld.GetAxisZ());
    return true;
}

bool UnprojectScreenPoint(const Vector3f& screen, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
    const RectInt& rect, Vector3f& out)
{
    const float ndcX = (screen.x - float(rect.x)) * 2.0f / float(rect.width) - 1.0f;
    const float ndcY = (screen.y - float(rect.y)) * 2.0f / float(rect.height) - 1.0f;
    // The depth 0.95 only picks some point on the pixel's ray; the steps below move it to the
    // requested distance.
    const Vector4f world = TransformPoint4(clipToWorld, Vector4f(ndcX, ndcY, 0.95f, 1.0f));
    if (std::fabs(world.w) > kMinClipW)
    {
        const Vector3f point = Vector3f(world.x, world.y, world.z) * (1.0f / world.w);
        const Vector3f position = cameraToWorld.GetPosition();
        const Vector3f forward = -cameraToWorld.GetAxisZ();
        const float depth = Dot(point - position, forward);
        if (std::fabs(depth) >= 1e-6f)
        {
            const bool orthographic =
                clipToWorld[3] == 0.0f && clipToWorld[7] == 0.0f && clipToWorld[11] == 0.0f && clipToWorld[15] == 1.0f;
            // Orthographic rays are parallel, so with depth 50 and screen.z 10 the point moves
            // back 40 units along forward. Perspective rays meet at the camera position, so the
            // offset from it is scaled by 10 / 50.
            if (orthographic)
                out = point - forward * (depth - screen.z);
            else
                out = position + (point - position) * (screen.z / depth);
            return true;
        }
    }
    out = Vector3f::zero;
    return false;
}
