#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class ImageReference;

// One layer's reader of the base-map blend: 16.16 fixed-point positions into one mip
// level of the layer texture, wrapped by bit masks (mip width x 65536 - 1), advanced
// by the tiling per base-map texel and row.
struct BasemapLayerSampler
{
    uint32_t maskX = 0;
    uint32_t maskY = 0;
    uint32_t stepX = 0;
    uint32_t stepY = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t startX = 0;
    uint32_t rowOffset = 0;
    uint32_t stride = 1;
    dynamic_array<ColorRGBA32> pixels{kMemDynamicArray};
    // The texels' channels / 255 (four floats a texel), for linear blending only.
    dynamic_array<float> linearPixels{kMemDynamicArray};

    // mw x mh texels in pixels, tiles repeats across the base map of side texels,
    // offsets in repeats.
    void Setup(int32_t mw, int32_t mh, double tilesX, double tilesZ, double offsetX, double offsetZ, int32_t side);
    // One white texel, nothing moves: the layer blends as white.
    void SetupWhite();
    void FillLinear();
};

// The colour base map (image of side x side RGBA32 texels) from the layers weighted by
// the alphamap bytes (weightSide^2 texels, one byte per layer, the layer fastest;
// weightSide 0: every weight 0). Gamma blending sums each channel's byte x weight / 256
// over the layers, saturating at 255 (alphamap weights that add up past 255 would
// otherwise carry a channel's overflow into its neighbour); linear blending sums
// f^2 x weight / 255 and writes sqrt(sum) x 255. Without layers every byte is 255. The
// samplers' positions advance.
void BlendBasemap(ImageReference& image, BasemapLayerSampler* samplers, size_t layers, const uint8_t* weights, int32_t weightSide, bool linear);
// The specular-metallic base map: the layers' colours blended as in gamma blending by
// the weights of the alphamap texel under each texel; without layers all 0.
void BlendSpecularBasemap(ImageReference& image, const ColorRGBA32* colors, size_t layers, const uint8_t* weights, int32_t weightSide);
