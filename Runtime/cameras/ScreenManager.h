#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class LowerResBlitTexture;
class Material;

// A screen mode: size in pixels and refresh rate in Hz.
struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// The engine's screen: its size, full-screen state and refresh rate, the resolution
// requests of scripts (applied once a frame by ApplyRequestedResolution), the cursor
// (visible, locked, inside the window), the orientation flags and the texture object
// that stands for the back buffer when a frame is presented by a blit. A platform
// derives from it (one instance for the life of the player, installed with
// SetScreenManager). Main thread only.
class ScreenManager
{
public:
    ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;
    virtual ~ScreenManager();

    // Stores the four request fields; -1 leaves that part as it is.
    virtual void RequestResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate);
    // Applies a stored request, its unset parts from the current state, and clears it.
    // False when nothing was requested and when the platform refused the change.
    virtual bool ApplyRequestedResolution();
    virtual bool SetResolutionImmediate(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
    // Per-frame hook of the player's render step.
    virtual void OnPlayerRender() {}
    virtual void GetResolutions(dynamic_array<Resolution>& out) const { out.clear(); }
    virtual Resolution QueryCurrentResolution() const { return GetCurrentResolution(); }
    // The base: the screen's size at refresh rate 0.
    virtual Resolution GetCurrentResolution() const;
    virtual bool GetCursorVisible() const { return true; }
    virtual void SetCursorVisible(bool visible) { (void)visible; }
    // 0 none, 1 locked (2 confined on platforms that have it).
    virtual int32_t GetCursorLockState() const { return 0; }
    virtual void SetCursorLockState(int32_t state) { (void)state; }
    // Whether the platform lets the cursor be confined to the window, and its switch;
    // the base: always, and nothing to switch.
    virtual bool GetCursorConfinementAllowed() const { return true; }
    virtual void SetCursorConfinementAllowed(bool allowed) { (void)allowed; }
    // -1: the platform's own.
    virtual int32_t GetSleepTimeout() const { return -1; }
    virtual void SetSleepTimeout(int32_t timeout) { (void)timeout; }
    // Asked when the player sends the pause and focus messages.
    virtual bool HasFocus() const { return true; }
    // The platform's note of a focus change; the base keeps nothing.
    virtual void SetHasFocus(bool focus) { (void)focus; }
    virtual bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    // Stores the flag, then shows the cursor only where it is visible and not locked;
    // the visible flag itself stays as it was.
    virtual void SetCursorInsideWindow(bool inside);
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // (0, 0, width, height).
    virtual Rectf GetSafeArea() const;
    // Requests the current state, the pending parts of a request kept.
    virtual void RequestCurrentResolution();
    virtual float GetDPI() const { return 0.0f; }
    virtual bool IsFullScreen() const { return m_IsFullScreen; }
    // Asked by the camera's stereo test.
    virtual bool IsStereoscopic() const { return false; }
    virtual bool AreDisplaysActivated() const { return false; }
    virtual void RequestOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
    virtual int32_t GetOrientation() const { return m_CurrentOrientation; }
    virtual void SetCurrentOrientation(int32_t orientation) { m_CurrentOrientation = orientation; }
    // Sets or clears the mask's bits in the enabled orientations.
    virtual void SetOrientationEnabled(uint32_t mask, bool enabled);
    // Called when the display configuration changed; the base does nothing.
    virtual void OnDisplayConfigurationChanged() {}

    bool IsOrientationEnabled(uint32_t mask) const { return (m_EnabledOrientations & mask) != 0; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }
    Vector2f GetScreenSize() const { return Vector2f(float(GetWidth()), float(GetHeight())); }
    // Rebuilds the window and back buffer with the current settings (sample count,
    // vertical sync): the pending request when there is one, else the current state.
    void ReapplyResolution();

    // Forbidding cursor locking also unlocks the cursor; forbidding hiding shows it.
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    void SetAllowCursorHide(bool allow);
    bool GetAllowCursorHide() const { return m_AllowCursorHide; }
    // Once a frame (not in batch mode): the mouse is inside when 0 <= x < width and
    // 0 <= y < height.
    void UpdateCursorInsideWindow();

    // The texture object that stands for the back buffer where frames are presented by
    // a blit; made on first use (hidden, not saved). The screen deletes the device
    // texture behind it whenever its own back-buffer target goes.
    LowerResBlitTexture* GetBackBufferTexture();
    bool HasBackBufferTexture() const { return m_BackBufferTexture != nullptr; }
    // The back-buffer texture's device texture id, 0 while there is none.
    TextureID GetBackBufferTextureID() const;
    // Readies the back-buffer texture for the blit that presents it (the screen's
    // size) and applies pass 0 of the blit material ("Hidden/BlitCopy" with the texture
    // as its "_MainTex"). Returns the pass's vertex channel mask, or -1 while the blit
    // material cannot be made, with which the device presents without a blit pass.
    int32_t PrepareBackBufferBlit();
    // The main display's (0, 0, width, height); another display's rendering size.
    Rectf GetDisplayRect(int32_t displayIndex) const;

    struct PendingRequest
    {
        int32_t width = -1;
        int32_t height = -1;
        int32_t fullScreen = -1;
        int32_t refreshRate = -1;
    };
    const PendingRequest& GetPendingRequest() const { return m_Pending; }

protected:
    PendingRequest m_Pending;
    bool m_CursorVisible = true;
    bool m_AllowCursorHide = true;
    bool m_AllowCursorLock = true;
    bool m_CursorInsideWindow = false;
    bool m_IsFullScreen = false;
    uint32_t m_EnabledOrientations = 0;
    int32_t m_CurrentOrientation = 1;
    int32_t m_RequestedOrientation = 0;
    LowerResBlitTexture* m_BackBufferTexture = nullptr;
    int32_t m_BackBufferTextureInstanceID = 0;
    Material* m_BlitMaterial = nullptr;
};

// The index in the list with the smallest |width - w| + |height - h|, the first of
// equal ones; -1 for an empty list.
int32_t FindClosestResolution(const dynamic_array<Resolution>& resolutions, int32_t width, int32_t height);

// The rendering size of another display than the main one, or false. Installed by the
// platform's display table.
typedef bool (*DisplayRenderingSizeQuery)(int32_t displayIndex, int32_t& width, int32_t& height);
void SetDisplayRenderingSizeQuery(DisplayRenderingSizeQuery query);

// The screen manager, or null before one is installed.
ScreenManager* GetScreenManagerPtr();
ScreenManager& GetScreenManager();
// Takes ownership; the previous one (if any) is destroyed. Null destroys the current one.
void SetScreenManager(ScreenManager* manager);
// Engine clean-up: the screen manager is destroyed and the global cleared.
void ReleaseScreenManager();
