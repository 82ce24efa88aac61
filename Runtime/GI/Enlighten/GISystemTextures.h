#pragma once

#include "Runtime/GI/Enlighten/GIDebugVisualisation.h"

#include <cstdint>

class Texture2D;

// The kinds of per-system image realtime GI makes: the realtime lightmap atlases
// (irradiance, directionality) and the debug views of a system's inputs and bakes.
enum GITextureType : int32_t
{
    kGITextureTypeCharting = 0,
    kGITextureTypeAlbedo = 1,
    kGITextureTypeEmissive = 2,
    kGITextureTypeIrradiance = 3,
    kGITextureTypeDirectionality = 4,
    kGITextureTypeBaked = 5,
    kGITextureTypeBakedDirectional = 6,
    kGITextureTypeResolution = 7,
    kGITextureTypeBakedAlbedo = 9,
    kGITextureTypeBakedEmissive = 10,
    kGITextureTypeBakedCharting = 11,
    kGITextureTypeBakedTexelValidity = 12,
};

// A hidden (hide flags 61), clamped, mip-less Texture2D named "Quarn GI (WxH)" and the
// type's suffix, in the type's format, usage mode and colour space, its pixels zeroed and
// uploaded. The irradiance type is RGB9e5 when the device has the format, else RGBM in
// RGBA32. A type of no row is logged and made as an unsuffixed RGBA32 texture. Null when
// the texture refuses the size or format. The caller owns the texture.
Texture2D* BuildSystemTexture(uint32_t width, uint32_t height, GITextureType type);

// The one debug-view state, made at runtime start-up and freed at clean-up.
bool HasGIDebugVisualisation();
GIDebugVisualisation* GetGIDebugVisualisation();
