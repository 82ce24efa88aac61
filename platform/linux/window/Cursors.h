#pragma once

#include "Runtime/math/Vector2.h"

#include <cstdint>

class Texture2D;
struct SDL_Cursor;
struct SDL_Surface;

// The platform's cursors made from textures: a hardware cursor (an SDL colour cursor
// made once per texture and hot spot) or, in software mode, the texture that the
// render stage draws at the mouse position. Main thread only.

// A cursor: its SDL handle (null for a software cursor), the texture's instance ID for
// a software cursor (0 otherwise) and the hot spot in pixels from the top-left corner.
struct CursorEntry
{
    SDL_Cursor* cursor = nullptr;
    int32_t textureInstanceId = 0;
    Vector2f hotspot = Vector2f(0.0f, 0.0f);
};

enum CursorMode : int32_t
{
    kCursorModeAuto = 0,
    kCursorModeForceSoftware = 1,
};

// The cursor of texture (null: the system's) becomes the default and the current one;
// a default made here before is freed.
void SetDefaultCursor(Texture2D* texture, const Vector2f& hotspot);
// The cursor of texture becomes the current one (null: the default cursor); entries
// are remembered per texture and reused while the hot spot and mode still fit, and an
// entry that no longer fits is replaced and its cursor freed once the new one shows.
void SetCursor(Texture2D* texture, const Vector2f& hotspot, int32_t mode);
CursorEntry CreateCursorEntry(Texture2D* texture, const Vector2f& hotspot, int32_t mode);
// The texture of the current software cursor, null when there is none.
Texture2D* GetCurrentCursorTexture();
Vector2f GetCursorHotspot();
SDL_Cursor* GetCurrentCursorHandle();
// Frees every cursor made here (the system's default cursor is SDL's own).
void CleanupCursors();

// The window system's cursor calls made here, the platform's wrappers by default, so
// that tests can count the cursors made, shown and freed.
struct CursorCalls
{
    SDL_Cursor* (*createColorCursor)(SDL_Surface* surface, int32_t hotX, int32_t hotY) = nullptr;
    SDL_Cursor* (*getCursor)() = nullptr;
    void (*setCursor)(SDL_Cursor* cursor) = nullptr;
    void (*freeCursor)(SDL_Cursor* cursor) = nullptr;
    int32_t (*showCursor)(int32_t toggle) = nullptr;
};

// Tests: replaces the calls (null restores the wrappers).
void SetCursorCallsForTests(const CursorCalls* calls);
