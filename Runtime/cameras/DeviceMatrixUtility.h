#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class GfxDevice;
struct Rectf;

// Small operations on the calling thread's graphics device around its matrices and
// viewport (nothing without a device), and the two point conversions between world space and a pixel rectangle
// that the camera's conversions are built on.

// Each edge rounded to whole pixels: left and bottom floor(v + 0.5), right and top
// truncated after adding 0.5, so neighbouring rectangles keep sharing their edges.
RectInt RoundRectToPixels(const Rectf& rect);

// Projection = orthographic over the rect (near -1, far 100); optionally view = identity.
void LoadPixelMatrixForRect(const Rectf& rect, bool setIdentityView);
// The display's rectangle in pixels: viewport rounded to it, orthographic projection
// over it, identity view. Display 0 is the screen.
void LoadFullScreenPixelMatrix(int32_t display);
// The display's rectangle: origin 0, 0; the screen's size for display 0, else the
// display's rendering size.
Rectf GetDisplayRect(int32_t display);
// The device viewport = RoundRectToPixels(rect).
void GLViewport(const Rectf& rect);

// Keeps the device's world, view and projection matrices and sets them back on
// destruction (projection, then view, then world) with the clip planes recomputed.
// Needs a device on the calling thread; must not outlive it.
class GfxDeviceMatricesSaver
{
public:
    GfxDeviceMatricesSaver();
    ~GfxDeviceMatricesSaver();
    GfxDeviceMatricesSaver(const GfxDeviceMatricesSaver&) = delete;
    GfxDeviceMatricesSaver& operator=(const GfxDeviceMatricesSaver&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The same for the view and projection matrices only.
class GfxDeviceViewProjectionSaver
{
public:
    GfxDeviceViewProjectionSaver();
    ~GfxDeviceViewProjectionSaver();
    GfxDeviceViewProjectionSaver(const GfxDeviceViewProjectionSaver&) = delete;
    GfxDeviceViewProjectionSaver& operator=(const GfxDeviceViewProjectionSaver&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// World point to pixels of the rect; out.z is the distance in front of the camera.
// False, with out = (0, 0, 0), when the point's clip w is within 1e-7 of zero.
bool ProjectPointToScreen(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
    const RectInt& rect, Vector3f& out);
// Screen point (x, y in pixels of the rect, z the distance in front of the camera) to
// world space. False, with out = (0, 0, 0), when the point cannot be unprojected.
bool UnprojectScreenPoint(const Vector3f& screen, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
    const RectInt& rect, Vector3f& out);
