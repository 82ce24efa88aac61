/*
 * Bakes terrain layers into one basemap image by weighting repeated layer texels with a splat map,
 * and does the same for plain per-layer colours. Each BasemapLayerSampler walks its texture in
 * 16.16 fixed point, where the high half is the texel and a mask wraps the position. Setup or
 * SetupWhite must run before BlendBasemap, which advances the samplers as it goes, so another
 * blend needs them set up again. The linear path also reads the floats made by FillLinear.
 */
#include "Modules/terrain/SplatBasemapBlend.h"

#include "Runtime/textures/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Expects a value already scaled by 65536. Negative positions wrap usefully: -65536, one texel
// back, becomes 0xFFFF0000 and under the mask of a 4-texel texture 0x30000, texel 3. NaN and huge
// values give 0 because casting them to an integer would be undefined.
uint32_t Fixed(double value)
{
    // Positions are taken modulo 2^32 and then masked: only the low bits matter.
    if (!(value == value) || std::fabs(value) >= 9.0e15)
        return 0;
    return uint32_t(int64_t(value));
}

// Wraps by a bitwise and, which repeats correctly for power-of-two sizes: 4 texels give 0x3FFFF.
// The 64-bit product keeps 65536 texels from overflowing.
uint32_t Mask(int32_t texels)
{
    return uint32_t(uint64_t(std::max(texels, 1)) * 65536u - 1u);
}

inline uint8_t Saturate(uint32_t sum)
{
    return uint8_t(sum > 255u ? 255u : sum);
}
} // namespace

void BasemapLayerSampler::Setup(int32_t mw, int32_t mh, double tilesX, double tilesZ, double offsetX, double offsetZ, int32_t side)
{
    stride = uint32_t(std::max(mw, 1));
    maskX = Mask(mw);
    maskY = Mask(mh);
    // Texels per output pixel: 2 tiles of a 256-texel layer over 512 pixels give a step of exactly
    // 1 texel, 65536. Only startX is kept for the columns, as BlendBasemap restarts x on each row.
    stepX = Fixed(tilesX * double(mw) / double(side) * 65536.0);
    stepY = Fixed(tilesZ * double(mh) / double(side) * 65536.0);
    startX = Fixed(double(mw) * offsetX * 65536.0);
    x = 0;
    // Half a step down: texel centres.
    y = (uint32_t(int32_t(stepY) / 2) + Fixed(offsetZ * double(mh) * 65536.0)) & maskY;
}

void BasemapLayerSampler::SetupWhite()
{
    pixels.resize_initialized(1);
    pixels[0] = ColorRGBA32(255, 255, 255, 255);
    stride = 1;
    // With masks and steps of 0 the position never leaves texel 0, whatever the image size.
    maskX = maskY = stepX = stepY = x = y = startX = rowOffset = 0;
}

// Only scales the bytes to 0..1; the squaring happens in BlendBasemap. Call it after the pixels
// are filled.
void BasemapLayerSampler::FillLinear()
{
    linearPixels.resize_uninitialized(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        linearPixels[4 * i + 0] = pixels[i].r / 255.0f;
        linearPixels[4 * i + 1] = pixels[i].g / 255.0f;
        linearPixels[4 * i + 2] = pixels[i].b / 255.0f;
        linearPixels[4 * i + 3] = pixels[i].a / 255.0f;
    }
}

void BlendBasemap(ImageReference& image, BasemapLayerSampler* samplers, size_t layers, const uint8_t* weights, int32_t weightSide, bool linear)
{
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    // No layers gives opaque white, whereas layers without a weight map get weight 0 and come out
    // as all zeros.
    if (layers == 0)
    {
        for (int32_t row = 0; row < height; ++row)
            std::memset(image.GetRowPtr(row), 255, size_t(width) * 4);
        return;
    }
    // Nearest weight texel in 16.16: a 512 map over 1024 pixels steps by 32768, so two pixels
    // share a texel. Rounding down keeps the last column inside the map. The same step serves the
    // rows, so the image is expected to be square.
    const uint64_t step = weightSide > 0 && width > 0 ? (uint64_t(weightSide) * 65536u) / uint64_t(width) : 0;
    uint64_t weightY = 0;
    for (int32_t row = 0; row < height; ++row, weightY += step)
    {
        for (size_t l = 0; l < layers; ++l)
        {
            BasemapLayerSampler& s = samplers[l];
            // The signed cast halves a negative step correctly when the tiling is mirrored.
            s.x = (uint32_t(int32_t(s.stepX) / 2) + s.startX) & s.maskX;
            s.rowOffset = (s.y >> 16) * s.stride;
        }
        uint8_t* out = image.GetRowPtr(row);
        const uint8_t* weightRow = weightSide > 0 ? weights + size_t(weightY >> 16) * size_t(weightSide) * layers : nullptr;
        uint64_t weightX = 0;
        for (int32_t column = 0; column < width; ++column, weightX += step, out += 4)
        {
            const uint8_t* w = weightRow != nullptr ? weightRow + size_t(weightX >> 16) * layers : nullptr;
            if (!linear)
            {
                uint32_t r = 0, g = 0, b = 0, a = 0;
                for (size_t l = 0; l < layers; ++l)
                {
                    BasemapLayerSampler& s = samplers[l];
                    const ColorRGBA32 c = s.pixels[(s.x >> 16) + s.rowOffset];
                    const uint32_t weight = w != nullptr ? w[l] : 0u;
                    // Shifting by 8 divides by 256, so a 255 channel at weight 255 gives 254. Each
                    // layer truncates on its own before the sum.
                    r += (c.r * weight) >> 8;
                    g += (c.g * weight) >> 8;
                    b += (c.b * weight) >> 8;
                    a += (c.a * weight) >> 8;
                    s.x = (s.x + s.stepX) & s.maskX;
                }
                out[0] = Saturate(r);
                out[1] = Saturate(g);
                out[2] = Saturate(b);
                out[3] = Saturate(a);
                continue;
            }
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (size_t l = 0; l < layers; ++l)
            {
                BasemapLayerSampler& s = samplers[l];
                const size_t texel = (s.x >> 16) + s.rowOffset;
                const float weight = (w != nullptr ? float(w[l]) : 0.0f) / 255.0f;
                for (int32_t k = 0; k < 4; ++k)
                {
                    // A sampler without float texels counts as white, which fits SetupWhite.
                    const float f = s.linearPixels.empty() ? 1.0f : s.linearPixels[4 * texel + size_t(k)];
                    // Squaring and the later square root stand in for the gamma curve, for alpha
                    // too. White at weight 128 over black gives a sum of about 0.502 and an output
                    // of 180; the integer path gives 127.
                    sum[k] += f * f * weight;
                }
                s.x = (s.x + s.stepX) & s.maskX;
            }
            for (int32_t k = 0; k < 4; ++k)
                out[k] = uint8_t(std::min(255.0f, std::trunc(std::sqrt(sum[k]) * 255.0f)));
        }
        // Rows advance only after all columns, because rowOffset was taken from y at the row's
        // start.
        for (size_t l = 0; l < layers; ++l)
            samplers[l].y = (samplers[l].y + samplers[l].stepY) & samplers[l].maskY;
    }
}

// Uses the integer arithmetic of BlendBasemap with one fixed colour per layer, so no sampler is
// needed. Without layers or weights the image becomes all zeros.
void BlendSpecularBasemap(ImageReference& image, const ColorRGBA32* colors, size_t layers, const uint8_t* weights, int32_t weightSide)
{
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    const uint64_t step = weightSide > 0 && width > 0 ? (uint64_t(weightSide) * 65536u) / uint64_t(width) : 0;
    for (int32_t row = 0; row < height; ++row)
    {
        uint8_t* out = image.GetRowPtr(row);
        for (int32_t column = 0; column < width; ++column, out += 4)
        {
            uint32_t r = 0, g = 0, b = 0, a = 0;
            if (layers != 0 && weightSide > 0)
            {
                // Weights are interleaved, one byte per layer in each texel. For a 2-texel map
                // over 4 pixels the step is 32768, so row 3, column 1 reads texel 1 * 2 + 0 = 2.
                const uint8_t* w = weights + (size_t((uint64_t(row) * step) >> 16) * size_t(weightSide) + size_t((uint64_t(column) * step) >> 16)) * layers;
                for (size_t l = 0; l < layers; ++l)
                {
                    r += (colors[l].r * uint32_t(w[l])) >> 8;
                    g += (colors[l].g * uint32_t(w[l])) >> 8;
                    b += (colors[l].b * uint32_t(w[l])) >> 8;
                    a += (colors[l].a * uint32_t(w[l])) >> 8;
                }
            }
            out[0] = Saturate(r);
            out[1] = Saturate(g);
            out[2] = Saturate(b);
            out[3] = Saturate(a);
        }
    }
}
