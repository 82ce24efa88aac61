#pragma once

#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// Rebuilds levels 1 and below of one image (or volume) in place, each from the level
// before it: the buffer holds every level back to back, level 0 first, each level's
// depth slices one after another, rows packed. Levels halve by the bilinear blit;
// volume levels average pairs of halved slices. The buffer must hold all
// CalculateMipMapCount3D levels; formats that are not image formats are left as they
// are. A width or height of 0 logs the warning "Invalid width (%d) or height (%d) used
// for creating mipmaps." Caller's thread; scratch from its "TempAlloc".
void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, TextureFormat format);
