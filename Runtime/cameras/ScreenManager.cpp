#include "Runtime/cameras/ScreenManager.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

namespace
{
ScreenManager* s_ScreenManager = nullptr;
}

void ScreenManager::RequestResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate)
{
    m_Pending.width = width;
    m_Pending.height = height;
    m_Pending.fullScreen = fullScreen;
    m_Pending.refreshRate = refreshRate;
}

void ScreenManager::ApplyPendingResolution()
{
    const PendingRequest request = m_Pending;
    if (request.width == -1 && request.height == -1 && request.fullScreen == -1 && request.refreshRate == -1)
        return;
    m_Pending = PendingRequest();
    const int32_t width = request.width != -1 ? request.width : GetWidth();
    const int32_t height = request.height != -1 ? request.height : GetHeight();
    const bool fullScreen = request.fullScreen != -1 ? request.fullScreen != 0 : m_IsFullscreen;
    const int32_t refreshRate = request.refreshRate != -1 ? request.refreshRate : GetCurrentResolution().refreshRate;
    SetResolutionImmediate(width, height, fullScreen, refreshRate);
}

void ScreenManager::SetCursorHideInWindow(bool hide)
{
    m_CursorHideInWindow = hide;
    SetShowCursor(GetShowCursor());
}

void ScreenManager::RequestCurrentResolution()
{
    RequestResolution(GetWidth(), GetHeight(), m_IsFullscreen ? 1 : 0, GetCurrentResolution().refreshRate);
}

void ScreenManager::ReapplyResolution()
{
    if (m_Pending.width == -1 && m_Pending.height == -1 && m_Pending.fullScreen == -1 && m_Pending.refreshRate == -1)
        RequestCurrentResolution();
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    if (!allow)
        SetLockCursor(0);
}

TextureID ScreenManager::GetBackBufferTexture()
{
    if (m_BackBufferProxyTexture == 0)
        m_BackBufferProxyTexture = CreateGlobalTextureID();
    return m_BackBufferProxyTexture;
}

int32_t ScreenManager::PrepareBackBufferBlit()
{
    GetBackBufferTexture();
    m_BackBufferTextureWidth = GetWidth();
    m_BackBufferTextureHeight = GetHeight();
    m_BackBufferTexelSize = Vector2f(m_BackBufferTextureWidth > 0 ? 1.0f / float(m_BackBufferTextureWidth) : 1.0f,
        m_BackBufferTextureHeight > 0 ? 1.0f / float(m_BackBufferTextureHeight) : 1.0f);
    // The blit material ("Hidden/BlitCopy" with the proxy as its "_MainTex") comes
    // with shaders and materials; without it no pass is applied.
    return -1;
}

ScreenManager* GetScreenManagerPtr()
{
    return s_ScreenManager;
}

ScreenManager& GetScreenManager()
{
    return *s_ScreenManager;
}

void SetScreenManager(ScreenManager* manager)
{
    if (manager == s_ScreenManager)
        return;
    delete s_ScreenManager;
    s_ScreenManager = manager;
}
