#include "platform/linux/window/Cursors.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/WindowSystemCalls.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
constexpr TextureFormat kCursorImageFormat = 4; // RGBA32
constexpr size_t kStackPixelBytes = 1999;

struct CursorState
{
    CursorEntry defaultEntry;
    bool defaultIsSystemCursor = false;
    CursorEntry current;
    std::map<TextureID, CursorEntry> cache;
};

CursorState* s_Cursors = nullptr;

CursorState& Cursors()
{
    if (s_Cursors == nullptr)
        s_Cursors = new CursorState();
    return *s_Cursors;
}

bool SameHotspot(const Vector2f& a, const Vector2f& b)
{
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f;
}

bool StillValid(const CursorEntry& entry, int32_t mode)
{
    if (mode == kCursorModeForceSoftware)
        return entry.textureInstanceId != 0 && InstanceIDToObject(entry.textureInstanceId) != nullptr;
    return entry.cursor != nullptr;
}
} // namespace

CursorEntry CreateCursorEntry(Texture2D* texture, const Vector2f& hotspot, int32_t mode)
{
    CursorEntry entry;
    entry.hotspot = hotspot;
    if (mode == kCursorModeForceSoftware)
    {
        entry.textureInstanceId = texture != nullptr ? texture->GetInstanceID() : 0;
        return entry;
    }
    if (texture == nullptr)
        return entry;
    Image image(texture->GetDataWidth(), texture->GetDataHeight(), kCursorImageFormat);
    texture->ExtractImage(image, 0);
    image.FlipImageY();
    // SDL reads the pixels while it makes the cursor: a copy small ones keep on the stack.
    const size_t bytes = size_t(image.GetRowBytes()) * size_t(image.GetHeight());
    uint8_t stackPixels[kStackPixelBytes];
    uint8_t* pixels = bytes <= kStackPixelBytes ? stackPixels : static_cast<uint8_t*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
    if (bytes != 0)
        memcpy(pixels, image.GetImageData(), bytes);
    SDL_Surface* surface = CreateSurfaceFromPixels(
        pixels, image.GetWidth(), image.GetHeight(), 32, image.GetRowBytes(), 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u);
    entry.cursor = CreateColorCursor(surface, int32_t(hotspot.x), int32_t(hotspot.y));
    if (surface != nullptr)
        FreeSurface(surface);
    if (pixels != stackPixels)
        FreeWithLabel(pixels, kMemTempAlloc);
    return entry;
}

void SetDefaultCursor(Texture2D* texture, const Vector2f& hotspot)
{
    CursorState& state = Cursors();
    if (texture != nullptr)
    {
        state.defaultEntry = CreateCursorEntry(texture, hotspot, kCursorModeAuto);
        state.defaultIsSystemCursor = false;
    }
    else
    {
        state.defaultEntry = CursorEntry{GetCursor(), 0, Vector2f(0.0f, 0.0f)};
        state.defaultIsSystemCursor = true;
    }
    state.current = state.defaultEntry;
    SetCursor(state.current.cursor);
}

namespace
{
// The texture in memory or loaded on demand; a reference to nothing (or to an object
// that is not a 2D texture) gives the system's cursor.
void ApplyStoredDefaultCursor(int32_t textureInstanceID, float hotspotX, float hotspotY)
{
    SetDefaultCursor(PPtr<Texture2D>(textureInstanceID).Get(), Vector2f(hotspotX, hotspotY));
}

// The player settings' default cursor comes here; installed before any settings load.
const struct DefaultCursorApplierInstall
{
    DefaultCursorApplierInstall() { SetDefaultCursorApplier(ApplyStoredDefaultCursor, IsGfxDevice); }
} s_DefaultCursorApplierInstall;
} // namespace

void SetCursor(Texture2D* texture, const Vector2f& hotspot, int32_t mode)
{
    CursorState& state = Cursors();
    if (texture == nullptr)
    {
        SetCursor(state.defaultEntry.cursor);
        state.current = state.defaultEntry;
        return;
    }
    const TextureID id = texture->GetTextureID();
    auto found = state.cache.find(id);
    if (found != state.cache.end() && !(StillValid(found->second, mode) && SameHotspot(found->second.hotspot, hotspot)))
    {
        state.cache.erase(found);
        found = state.cache.end();
    }
    if (found == state.cache.end())
        found = state.cache.insert_or_assign(id, CreateCursorEntry(texture, hotspot, mode)).first;
    state.current = found->second;
    if (mode == kCursorModeForceSoftware)
        ShowCursor(0);
    else
        SetCursor(state.current.cursor);
}

Texture2D* GetCurrentCursorTexture()
{
    if (s_Cursors == nullptr || s_Cursors->current.textureInstanceId == 0)
        return nullptr;
    return dynamic_cast<Texture2D*>(InstanceIDToObject(s_Cursors->current.textureInstanceId));
}

Vector2f GetCursorHotspot()
{
    return s_Cursors != nullptr ? s_Cursors->current.hotspot : Vector2f(0.0f, 0.0f);
}

SDL_Cursor* GetCurrentCursorHandle()
{
    return s_Cursors != nullptr ? s_Cursors->current.cursor : nullptr;
}

void CleanupCursors()
{
    if (s_Cursors == nullptr)
        return;
    if (!s_Cursors->defaultIsSystemCursor && s_Cursors->defaultEntry.cursor != nullptr)
        FreeCursor(s_Cursors->defaultEntry.cursor);
    for (auto& [id, entry] : s_Cursors->cache)
        if (entry.cursor != nullptr)
            FreeCursor(entry.cursor);
    delete s_Cursors;
    s_Cursors = nullptr;
}
