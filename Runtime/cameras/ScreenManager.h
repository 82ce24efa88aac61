#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A screen mode: size in pixels and refresh rate in Hz.
struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// The engine's screen: logical size, full-screen state, resolution requests and the
// cursor. A platform derives from it (one instance for the life of the player,
// installed with SetScreenManager). Requests from scripts are stored and applied once
// a frame by ApplyPendingResolution. Main thread only.
class ScreenManager
{
public:
    ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;
    virtual ~ScreenManager() = default;

    // Stores a request; -1 leaves that part as it is.
    virtual void RequestResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate);
    // Applies a stored request (unset parts from the current state); nothing pending, nothing done.
    virtual void ApplyPendingResolution();
    virtual bool SetResolutionImmediate(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) = 0;
    virtual void GetResolutions(dynamic_array<Resolution>& out) const { out.clear(); }
    virtual Resolution GetCurrentResolution() const { return Resolution(); }
    virtual bool GetShowCursor() const { return true; }
    virtual void SetShowCursor(bool visible) { (void)visible; }
    virtual int32_t GetLockCursor() const { return 0; }
    virtual void SetLockCursor(int32_t mode) { (void)mode; }
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual bool IsFocused() const { return true; }
    virtual bool IsStereoscopic3D() const { return false; }
    virtual bool AreDisplaysActivated() const { return false; }

    bool GetCursorHideInWindow() const { return m_CursorHideInWindow; }
    // Re-applies the cursor visibility.
    void SetCursorHideInWindow(bool hide);
    Vector2f GetScreenSize() const { return Vector2f(float(GetWidth()), float(GetHeight())); }
    bool IsFullscreen() const { return m_IsFullscreen; }
    void RequestCurrentResolution();
    // Rebuilds the window and back buffer with the current settings (sample count,
    // vertical sync): the pending request when there is one, else the current state.
    void ReapplyResolution();

    // Forbidding cursor locking also unlocks the cursor.
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    void SetAllowCursorHide(bool allow) { m_AllowCursorHide = allow; }
    bool GetAllowCursorHide() const { return m_AllowCursorHide; }

    // The texture that stands for the back buffer where frames are rendered through an
    // intermediate texture and presented from it; 0 while there is none. The screen
    // deletes the device texture behind it whenever its own back-buffer target goes.
    TextureID GetBackBufferProxyTexture() const { return m_BackBufferProxyTexture; }
    void SetBackBufferProxyTexture(TextureID texture) { m_BackBufferProxyTexture = texture; }
    bool HasBackBufferTexture() const { return m_BackBufferProxyTexture != 0; }
    // The proxy texture, given its id on first use.
    TextureID GetBackBufferTexture();
    // Readies the proxy for the blit that presents it: the texture exists and has the
    // screen's size (texel size 1/width, 1/height). Returns the blit pass's vertex
    // channel mask, or -1 while no blit material exists (it needs the shader system),
    // with which the device presents without a blit pass. Main thread.
    int32_t PrepareBackBufferBlit();
    int32_t GetBackBufferTextureWidth() const { return m_BackBufferTextureWidth; }
    int32_t GetBackBufferTextureHeight() const { return m_BackBufferTextureHeight; }
    Vector2f GetBackBufferTexelSize() const { return m_BackBufferTexelSize; }

    struct PendingRequest
    {
        int32_t width = -1;
        int32_t height = -1;
        int32_t fullScreen = -1;
        int32_t refreshRate = -1;
    };
    const PendingRequest& GetPendingRequest() const { return m_Pending; }

protected:
    bool m_IsFullscreen = false;
    bool m_AllowCursorLock = true;
    bool m_AllowCursorHide = true;
    bool m_CursorHideInWindow = false;
    PendingRequest m_Pending;
    TextureID m_BackBufferProxyTexture = 0;
    int32_t m_BackBufferTextureWidth = 0;
    int32_t m_BackBufferTextureHeight = 0;
    Vector2f m_BackBufferTexelSize = Vector2f(1.0f, 1.0f);
};

// The screen manager, or null before one is installed.
ScreenManager* GetScreenManagerPtr();
ScreenManager& GetScreenManager();
// Takes ownership; the previous one (if any) is destroyed. Null destroys the current one.
void SetScreenManager(ScreenManager* manager);
