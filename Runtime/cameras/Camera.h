#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

struct Rectf;

// What the texture and shader code reads of a camera while it renders: its viewport
// in pixels, whether it renders in HDR, which colour format its intermediate targets
// take and whether its targets follow the dynamic-resolution scale. The camera
// component, its render loops and stereo rendering come with the camera system; until
// then a camera is this record, made current by whoever renders. Main thread.
class Camera
{
public:
    // The viewport in pixels of the target (lower-left corner and size).
    Rectf GetPixelRect() const;
    void SetPixelRect(const Rectf& rect);
    // The pixel rect rounded to whole pixels (RoundRectToPixels).
    RectInt GetPixelRectRounded() const;
    // The pixel rect on the target being rendered, rounded.
    RectInt GetCurrentTargetPixelRect() const { return GetPixelRectRounded(); }

    bool GetAllowHDR() const { return m_AllowHDR; }
    void SetAllowHDR(bool allow) { m_AllowHDR = allow; }
    // HDR as the camera renders now: allowed, and not turned off for this frame.
    bool IsHDR() const { return m_AllowHDR; }
    // The device's default HDR render-texture format when the camera renders in HDR,
    // else its default one; 0 and 2 without a device.
    int32_t GetDefaultColorFormat() const;

    bool GetAllowDynamicResolution() const { return m_AllowDynamicResolution; }
    void SetAllowDynamicResolution(bool allow) { m_AllowDynamicResolution = allow; }
    // No XR device drives cameras in this player.
    bool GetStereoEnabled() const { return false; }

private:
    float m_PixelX = 0.0f;
    float m_PixelY = 0.0f;
    float m_PixelWidth = 0.0f;
    float m_PixelHeight = 0.0f;
    bool m_AllowHDR = false;
    bool m_AllowDynamicResolution = false;
};


// The camera manager's current camera, null when there is no manager or no camera is
// rendering.
Camera* GetCurrentCameraPtr();
