/*
 * Reads an image file through a PNG decoder fed by stdio and puts the result on a newly made
 * window. The icon is optional throughout: a failure to decode costs only the icon, not the
 * window.
 */
#include "platform/linux/window/WindowIcon.h"

#include "Runtime/textures/ImageDecoder.h"
#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>

namespace
{
size_t ReadFromFile(void* file, void* buffer, size_t count)
{
    return fread(buffer, 1, count, static_cast<FILE*>(file));
}
} // namespace

bool DecodePNGFile(const EngineString& path, dynamic_array<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    PNGImageDecoder decoder;
    decoder.Open(file, ReadFromFile);
    bool decoded = false;
    const uint32_t w = decoder.GetWidth();
    const uint32_t h = decoder.GetHeight();
    // The failure check comes first because the sizes mean something only after a good open; the
    // limit keeps the pitch at 65536 bytes and the buffer at 1 GiB at most.
    if (!decoder.IsFailed() && w <= 16384 && h <= 16384)
    {
        dynamic_array<uint8_t> rows;
        rows.resize_uninitialized(size_t(w) * h * 4);
        decoder.ReadImage(rows.data(), int32_t(w * 4), false, 4);
        // Reading the rows can fail too, so the caller's arguments are written only after this
        // second check.
        if (!decoder.IsFailed())
        {
            pixels = rows;
            width = int32_t(w);
            height = int32_t(h);
            decoded = true;
        }
    }
    fclose(file);
    return decoded;
}

SDL_Window* CreateGameWindow(const char* title, const char* iconPath, int32_t x, int32_t y, int32_t width, int32_t height,
    bool fullScreen, bool resizable)
{
    SDL_Window* window = CreateGameWindowWithoutIcon(title, x, y, width, height, fullScreen, resizable);
    if (window == nullptr || iconPath == nullptr)
        return window;
    dynamic_array<uint8_t> pixels;
    int32_t iconWidth = 0;
    int32_t iconHeight = 0;
    if (DecodePNGFile(EngineString(iconPath), pixels, iconWidth, iconHeight))
        SetWindowIconPixels(window, pixels.data(), iconWidth, iconHeight);
    return window;
}
