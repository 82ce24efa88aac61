#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct SDL_Window;

// Decodes a PNG file into RGBA 8-bit pixels (pitch 4 x width). False, with nothing
// produced, when the file does not open or is not a PNG it can read.
bool DecodePNGFile(const EngineString& path, dynamic_array<uint8_t>& pixels, int32_t& width, int32_t& height);

// A game window (CreateGameWindowWithoutIcon) with the icon of a PNG file; a null icon
// path, or a file that does not decode, leaves it without one.
SDL_Window* CreateGameWindow(const char* title, const char* iconPath, int32_t x, int32_t y, int32_t width, int32_t height,
    bool fullScreen, bool resizable);
