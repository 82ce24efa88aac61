#pragma once

#include <cstdint>

// The asset-level texture formats (1-36 and 41-65 valid) and the render-texture
// formats (0-27). Pure functions, any thread.
typedef int32_t TextureFormat;

// Bytes per pixel of an uncompressed format; 0 for compressed formats and for every
// value that names none (1000, 1001 and 1002 are the image routines' own formats).
uint32_t GetBytesPerPixel(TextureFormat format);
bool IsValidTextureFormat(TextureFormat format);
