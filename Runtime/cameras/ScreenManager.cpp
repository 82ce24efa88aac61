/*
 * Keeps the one installed screen object and supplies the base behaviour that a platform class
 * overrides. A resolution change is two steps: a request is stored in the pending fields, and a
 * later apply call fills the gaps from the current state and passes the result to the virtual
 * immediate setter. Cursor functions go through virtual setters in the same way, so this code
 * decides the state and the platform carries it out. For presenting by a blit, a texture object is
 * made on demand, sized to the screen and bound to a shared material. The global pointer at the
 * top owns the screen and is also what the GL size query reads.
 */
#include "Runtime/cameras/ScreenManager.h"

#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/LowerResBlitTexture.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <cstdlib>

namespace
{
ScreenManager* s_ScreenManager = nullptr;
DisplayRenderingSizeQuery s_DisplayRenderingSizeQuery = nullptr;

// The GL back end sizes its back buffer by the screen this file keeps.
bool ReadScreenSize(int& width, int& height)
{
    // Before a screen is installed the outputs stay untouched, so the caller must check the
    // result.
    if (s_ScreenManager == nullptr)
        return false;
    width = s_ScreenManager->GetWidth();
    height = s_ScreenManager->GetHeight();
    return true;
}
// The initializer registers the function during static initialization. The screen pointer is read
// only when the query runs, so a screen installed later is still found.
[[maybe_unused]] const bool s_ScreenSizeQueryInstalled = [] {
    SetGLScreenSizeQuery(ReadScreenSize);
    return true;
}();

// The back-buffer texture object is the engine's own: hidden and never saved.
constexpr uint32_t kBackBufferTextureHideFlags = 61;

// Zero counts as a request: fullScreen 0 asks for windowed mode, and only -1 means unset.
bool IsScreenRequestEmpty(const ScreenManager::PendingRequest& request)
{
    return request.width == -1 && request.height == -1 && request.fullScreen == -1 && request.refreshRate == -1;
}
}

ScreenManager::~ScreenManager()
{
    // The texture object goes with the screen unless the object system took it first.
    if (m_BackBufferTexture != nullptr)
    {
        // The stored pointer is compared, not dereferenced, so this works even when the object is
        // already gone. Without a table the texture is left alone.
        InstanceIDTable* table = GetInstanceIDTable();
        if (table != nullptr && table->Find(m_BackBufferTextureInstanceID) == m_BackBufferTexture)
            DestroyObjectImmediate(m_BackBufferTexture);
    }
}

// Replaces the whole request instead of merging: (800, 600, -1, -1) followed by (-1, -1, 1, -1)
// leaves only the full-screen part.
void ScreenManager::RequestResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate)
{
    m_Pending.width = width;
    m_Pending.height = height;
    m_Pending.fullScreen = fullScreen;
    m_Pending.refreshRate = refreshRate;
}

bool ScreenManager::ApplyRequestedResolution()
{
    const PendingRequest request = m_Pending;
    if (IsScreenRequestEmpty(request))
        return false;
    // Cleared before the change, so that a request made while it is applied is kept
    // for the next frame.
    m_Pending = PendingRequest();
    // On a 1280x720 windowed screen, a request of (-1, -1, 1, -1) becomes 1280x720 full screen at
    // the current refresh rate.
    const int32_t refreshRate = request.refreshRate != -1 ? request.refreshRate : GetCurrentResolution().refreshRate;
    const bool fullScreen = request.fullScreen != -1 ? request.fullScreen != 0 : IsFullScreen();
    const int32_t height = request.height != -1 ? request.height : GetHeight();
    const int32_t width = request.width != -1 ? request.width : GetWidth();
    // A refused change is reported as such, not as applied.
    return SetResolutionImmediate(width, height, fullScreen, refreshRate);
}

// The base changes nothing and refuses, so with it ApplyRequestedResolution returns false even
// though the request has been consumed.
bool ScreenManager::SetResolutionImmediate(int32_t, int32_t, bool, int32_t)
{
    return false;
}

Resolution ScreenManager::GetCurrentResolution() const
{
    Resolution resolution;
    resolution.width = GetWidth();
    resolution.height = GetHeight();
    resolution.refreshRate = 0;
    return resolution;
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // An override of SetCursorVisible may write m_CursorVisible, so the value is saved here and
    // put back after the call.
    const bool visible = m_CursorVisible;
    SetCursorVisible(GetCursorVisible() && GetCursorLockState() != 1);
    m_CursorVisible = visible;
}

Rectf ScreenManager::GetSafeArea() const
{
    Rectf area;
    area.width = float(GetWidth());
    area.height = float(GetHeight());
    return area;
}

// Fills only the unset parts, so a pending (-1, -1, 1, -1) at 1280x720 becomes 1280, 720, 1 and
// the current rate.
void ScreenManager::RequestCurrentResolution()
{
    const int32_t refreshRate = m_Pending.refreshRate != -1 ? m_Pending.refreshRate : GetCurrentResolution().refreshRate;
    const int32_t fullScreen = m_Pending.fullScreen != -1 ? m_Pending.fullScreen : (IsFullScreen() ? 1 : 0);
    const int32_t height = m_Pending.height != -1 ? m_Pending.height : GetHeight();
    const int32_t width = m_Pending.width != -1 ? m_Pending.width : GetWidth();
    RequestResolution(width, height, fullScreen, refreshRate);
}

void ScreenManager::SetOrientationEnabled(uint32_t mask, bool enabled)
{
    // With 0101 enabled and mask 0110, enabling gives 0111 and disabling gives 0001.
    if (enabled)
        m_EnabledOrientations |= mask;
    else
        m_EnabledOrientations &= ~mask;
}

void ScreenManager::ReapplyResolution()
{
    // Nothing is rebuilt here; a pending request already makes the next ApplyRequestedResolution
    // call the setter.
    if (IsScreenRequestEmpty(m_Pending))
        RequestCurrentResolution();
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    // Stored first, so an override of the setter below sees the new permission. Allowing again
    // does not restore an earlier lock.
    m_AllowCursorLock = allow;
    if (!allow)
        SetCursorLockState(0);
}

void ScreenManager::SetAllowCursorHide(bool allow)
{
    m_AllowCursorHide = allow;
    if (!allow)
        SetCursorVisible(true);
}

void ScreenManager::UpdateCursorInsideWindow()
{
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager the last inside flag stands.
    if (input == nullptr)
        return;
    const Vector2f mouse = input->m_MousePosition;
    SetCursorInsideWindow(mouse.x >= 0.0f && mouse.x < float(GetWidth()) && mouse.y >= 0.0f && mouse.y < float(GetHeight()));
}

LowerResBlitTexture* ScreenManager::GetBackBufferTexture()
{
    if (m_BackBufferTexture == nullptr)
    {
        Object* object = Object::Produce(&LowerResBlitTexture::s_TypeRecord, &LowerResBlitTexture::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default);
        // Nothing is cached on failure, so the next call tries again.
        if (object == nullptr)
            return nullptr;
        m_BackBufferTexture = static_cast<LowerResBlitTexture*>(object);
        m_BackBufferTexture->Reset();
        m_BackBufferTexture->Awake(kAwakeComponentCreation);
        m_BackBufferTexture->SetHideFlags(kBackBufferTextureHideFlags);
        // The destructor looks the object up by this ID.
        m_BackBufferTextureInstanceID = m_BackBufferTexture->GetInstanceID();
    }
    return m_BackBufferTexture;
}

TextureID ScreenManager::GetBackBufferTextureID() const
{
    return m_BackBufferTexture != nullptr ? TextureID(m_BackBufferTexture->GetTextureID()) : 0;
}

int32_t ScreenManager::PrepareBackBufferBlit()
{
    LowerResBlitTexture* texture = GetBackBufferTexture();
    if (texture == nullptr)
        return -1;
    // Set on every call, so the texture follows a resolution change.
    texture->SetSize(GetWidth(), GetHeight());
    // The cameras' shared copy material: other blits rebind its "_MainTex", so the
    // texture is bound again every time.
    if (m_BlitMaterial == nullptr)
        m_BlitMaterial = GetBlitMaterial(kBlitMaterialCopy);
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (m_BlitMaterial == nullptr || context == nullptr)
        return -1;
    // Bound before SetPass, which applies the material's properties.
    m_BlitMaterial->SetTexture(ScreenNames::MainTex.index, texture);
    return m_BlitMaterial->SetPass(0, *context, 0, true);
}

Rectf ScreenManager::GetDisplayRect(int32_t displayIndex) const
{
    Rectf rect;
    if (displayIndex == 0)
    {
        rect.width = float(GetWidth());
        rect.height = float(GetHeight());
        return rect;
    }
    // The rectangle keeps its default value when no query is installed or the query returns false.
    int32_t width = 0;
    int32_t height = 0;
    if (s_DisplayRenderingSizeQuery != nullptr && s_DisplayRenderingSizeQuery(displayIndex, width, height))
    {
        rect.width = float(width);
        rect.height = float(height);
    }
    return rect;
}

int32_t FindClosestResolution(const dynamic_array<Resolution>& resolutions, int32_t width, int32_t height)
{
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < resolutions.size(); ++i)
    {
        // Widened to 64 bits before subtracting, so extreme sizes cannot overflow.
        const int64_t distance = std::llabs(int64_t(resolutions[i].width) - width) + std::llabs(int64_t(resolutions[i].height) - height);
        // The strict comparison keeps the first of equals: for 1600x900, both 1280x720 and
        // 1920x1080 are 320 + 180 = 500 away, and the earlier entry wins.
        if (best == -1 || distance < bestDistance)
        {
            best = int32_t(i);
            bestDistance = distance;
        }
    }
    return best;
}

void SetDisplayRenderingSizeQuery(DisplayRenderingSizeQuery query)
{
    s_DisplayRenderingSizeQuery = query;
}

ScreenManager* GetScreenManagerPtr()
{
    return s_ScreenManager;
}

// Valid only while a screen is installed; use GetScreenManagerPtr where there may be none.
ScreenManager& GetScreenManager()
{
    return *s_ScreenManager;
}

void SetScreenManager(ScreenManager* manager)
{
    // Installing the current screen again must not delete it. It also makes a repeated release
    // harmless, since null equals null.
    if (manager == s_ScreenManager)
        return;
    delete s_ScreenManager;
    s_ScreenManager = manager;
}

void ReleaseScreenManager()
{
    SetScreenManager(nullptr);
}
