#pragma once

#include <cstdint>

// The sampler state of one texture as GfxDevice::SetTextureParams takes it: the
// texture's settings after the global anisotropy limits and the device's corrections.
struct GfxTextureParams
{
    // TextureDimension 2 to 6.
    int32_t dimension;
    // 0 point, 1 bilinear, 2 trilinear.
    int32_t filterMode;
    // 0 repeat, 1 clamp, 2 mirror, 3 mirror once.
    int32_t wrapU;
    int32_t wrapV;
    int32_t wrapW;
    int32_t anisoLevel;
    float mipBias;
    bool hasMipMap;
    // 0 linear, 1 sRGB.
    int32_t colorSpace;
    // 0 compare on, 1 compare off; 2 (every texture but a shadow map) leaves it alone.
    int32_t depthCompareMode;
};
