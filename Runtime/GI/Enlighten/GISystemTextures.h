#pragma once

#include "Runtime/utilities/Hash128.h"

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

// The debug view's state: the object shown, the quantity shown on it, and the automatic
// cycling through the scene's GI objects.
struct GIDebugVisualisation
{
    int32_t selectedInstanceId = 0;
    int32_t texType = kGITextureTypeIrradiance;
    Hash128 systemId;
    Hash128 cachedHash;
    Texture2D* texture = nullptr;
    int32_t filterMode = 0;
    bool cycleMode = false;
    bool paused = false;
    int32_t cycleIndex = 0;
    float cycleInterval = 2.0f;
    double nextCycleTime = 0.0;
};

// The one debug-view state, made at runtime start-up and freed at clean-up.
bool HasGIDebugVisualisation();
GIDebugVisualisation* GetGIDebugVisualisation();
