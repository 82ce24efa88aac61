/*
 * Builds the smaller levels of an image by walking one buffer forward, each pass reading the level
 * that the pass before it wrote. While the depth is 1, a level is one bilinear halving. A volume
 * halves two neighbouring slices, one into its final place and one into a scratch slice, then
 * averages the scratch into the first. The passes must therefore run in order, and the scratch
 * slice is shared by the volume levels and freed once at the end.
 */
#include "Runtime/textures/ImageMipMap.h"

#include "Runtime/math/Half.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Image.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
void HalveSlice(uint8_t* source, int32_t w, int32_t h, uint8_t* destination, int32_t w2, int32_t h2, TextureFormat format, size_t n)
{
    const ImageReference from(w, h, int32_t(size_t(w) * n), format, source);
    ImageReference to(w2, h2, int32_t(size_t(w2) * n), format, destination);
    ImageReference::BlitImage(to, from, false, 2, false);
}

// Averages in place: output holds the first halved slice on entry and the mean on return. Halves
// are widened to float first, since their bit patterns can't be averaged as integers. In the last
// branch each byte is averaged alone, rounding down: 3 and 4 give 3.
void AverageSlices(uint8_t* output, const uint8_t* scratch, size_t bytes, TextureFormat format)
{
    if (IsHalfTextureFormat(format))
    {
        for (size_t i = 0; i + 2 <= bytes; i += 2)
        {
            uint16_t a, b;
            memcpy(&a, output + i, 2);
            memcpy(&b, scratch + i, 2);
            const uint16_t result = FloatToHalf((HalfToFloat(a) + HalfToFloat(b)) * 0.5f);
            memcpy(output + i, &result, 2);
        }
    }
    else if (IsFloatTextureFormat(format))
    {
        for (size_t i = 0; i + 4 <= bytes; i += 4)
        {
            float a, b;
            memcpy(&a, output + i, 4);
            memcpy(&b, scratch + i, 4);
            const float result = (a + b) * 0.5f;
            memcpy(output + i, &result, 4);
        }
    }
    else
    {
        for (size_t i = 0; i < bytes; ++i)
            output[i] = uint8_t((uint32_t(output[i]) + scratch[i]) >> 1);
    }
}
} // namespace

void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, TextureFormat format)
{
    if (width == 0 || height == 0)
    {
        LogMessage(FormatString("Invalid width (%d) or height (%d) used for creating mipmaps.", width, height).c_str(), 0, "", 0, 0x200);
        return;
    }
    const size_t n = GetBytesPerPixel(format);
    const int32_t levels = CalculateMipMapCount3D(width, height, depth);
    uint8_t* scratch = nullptr;
    uint8_t* current = data;
    int32_t w = width, h = height, d = depth;
    // The count includes level 0, which is only read, so three levels mean two passes.
    for (int32_t level = 0; level + 1 < levels; ++level)
    {
        // A side that has reached 1 stays there while the others go on shrinking: 5 x 1 becomes 2
        // x 1, then 1 x 1.
        const int32_t w2 = std::max(1, w / 2), h2 = std::max(1, h / 2), d2 = std::max(1, d / 2);
        const size_t sliceBytes = size_t(w) * size_t(h) * n;
        const size_t nextSliceBytes = size_t(w2) * size_t(h2) * n;
        uint8_t* next = current + sliceBytes * size_t(std::max(d, 1));
        if (d < 2)
        {
            HalveSlice(current, w, h, next, w2, h2, format, n);
        }
        else
        {
            // Sized by the first volume level that needs it, large enough for the rest.
            if (scratch == nullptr)
                scratch = static_cast<uint8_t*>(MallocWithLabel((size_t(w2) * size_t(h2) + 1) * n, 16, kMemTempAlloc));
            // Without scratch memory the remaining levels stay unwritten; those already built are
            // kept.
            if (scratch == nullptr)
                break;
            // An odd depth drops its last slice: with d = 5, d2 is 2 and slices 0 to 3 are paired,
            // while slice 4 is not read.
            for (int32_t s = 0; s < d2; ++s)
            {
                uint8_t* output = next + nextSliceBytes * size_t(s);
                HalveSlice(current + sliceBytes * size_t(2 * s), w, h, output, w2, h2, format, n);
                HalveSlice(current + sliceBytes * size_t(2 * s + 1), w, h, scratch, w2, h2, format, n);
                if (IsImageFormat(format))
                    AverageSlices(output, scratch, nextSliceBytes, format);
            }
        }
        current = next;
        w = w2;
        h = h2;
        d = d2;
    }
    if (scratch != nullptr)
        FreeWithLabel(scratch, kMemTempAlloc);
}
