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

const CursorCalls kWindowSystemCalls = {CreateColorCursor, GetCursor, SetCursor, FreeCursor, ShowCursor};
const CursorCalls* s_Calls = &kWindowSystemCalls;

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

// Frees a cursor that left the default or the cache, unless an entry still holds it.
void FreeUnheldCursor(const CursorState& state, SDL_Cursor* cursor)
{
    if (cursor == nullptr || cursor == state.current.cursor || cursor == state.defaultEntry.cursor)
        return;
    for (const auto& [id, entry] : state.cache)
        if (entry.cursor == cursor)
            return;
    s_Calls->freeCursor(cursor);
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
    entry.cursor = s_Calls->createColorCursor(surface, int32_t(hotspot.x), int32_t(hotspot.y));
    if (surface != nullptr)
        FreeSurface(surface);
    if (pixels != stackPixels)
        FreeWithLabel(pixels, kMemTempAlloc);
    return entry;
}

void SetDefaultCursor(Texture2D* texture, const Vector2f& hotspot)
{
    CursorState& state = Cursors();
    // A default made here is freed once it is replaced; SDL's own cursor never is.
    SDL_Cursor* const replaced = !state.defaultIsSystemCursor ? state.defaultEntry.cursor : nullptr;
    if (texture != nullptr)
    {
        state.defaultEntry = CreateCursorEntry(texture, hotspot, kCursorModeAuto);
        state.defaultIsSystemCursor = false;
    }
    else
    {
        // Freed first, so that the cursor SDL shows is no longer the one going away:
        // SDL falls back to its own when the cursor it shows is freed.
        if (replaced != nullptr)
        {
            if (state.current.cursor == replaced)
                state.current = CursorEntry();
            state.defaultEntry = CursorEntry();
            FreeUnheldCursor(state, replaced);
        }
        state.defaultEntry = CursorEntry{s_Calls->getCursor(), 0, Vector2f(0.0f, 0.0f)};
        state.defaultIsSystemCursor = true;
    }
    state.current = state.defaultEntry;
    s_Calls->setCursor(state.current.cursor);
    if (texture != nullptr && replaced != nullptr)
        FreeUnheldCursor(state, replaced);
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
        s_Calls->setCursor(state.defaultEntry.cursor);
        state.current = state.defaultEntry;
        return;
    }
    const TextureID id = texture->GetTextureID();
    auto found = state.cache.find(id);
    SDL_Cursor* dropped = nullptr;
    if (found != state.cache.end() && !(StillValid(found->second, mode) && SameHotspot(found->second.hotspot, hotspot)))
    {
        dropped = found->second.cursor;
        state.cache.erase(found);
        found = state.cache.end();
    }
    if (found == state.cache.end())
        found = state.cache.insert_or_assign(id, CreateCursorEntry(texture, hotspot, mode)).first;
    state.current = found->second;
    if (mode == kCursorModeForceSoftware)
        s_Calls->showCursor(0);
    else
        s_Calls->setCursor(state.current.cursor);
    // Only once the new cursor is in place, so that SDL never shows a freed one.
    if (dropped != nullptr)
    {
        // The system default is whatever SDL showed when it was taken, which can be
        // this entry's cursor: the default then keeps it, and frees it in its turn.
        if (state.defaultIsSystemCursor && state.defaultEntry.cursor == dropped)
            state.defaultIsSystemCursor = false;
        else
            FreeUnheldCursor(state, dropped);
    }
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
        s_Calls->freeCursor(s_Cursors->defaultEntry.cursor);
    for (auto& [id, entry] : s_Cursors->cache)
        if (entry.cursor != nullptr)
            s_Calls->freeCursor(entry.cursor);
    delete s_Cursors;
    s_Cursors = nullptr;
}

void SetCursorCallsForTests(const CursorCalls* calls)
{
    s_Calls = calls != nullptr ? calls : &kWindowSystemCalls;
}
