/*
 * Resamples an image between two pixel buffers of one format with wide filter kernels.
 * ResizeImageHighQuality picks a filter per axis and then either hands both images to the stb
 * library or runs ResizeImageSeparable, which builds one weight table per axis, filters rows into
 * a float buffer and then filters that buffer's columns into the destination. The kIntermediates
 * table decides which formats can be resized at all and how their channels are read and written.
 * Working buffers live for one call, and nothing mutable is shared between calls.
 */
#include "Runtime/textures/ImageResize.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The resize library, compiled here with its working memory on the calling thread's
// temporary allocator.
#define STBIR_MALLOC(size, context) ((void)(context), MallocWithLabel((size), 16, kMemTempAlloc))
// The free must carry the same label as the malloc above, so that a block returns to the allocator
// it came from. Both macros have to stand before the include, and both discard the library's
// context argument, which ResizeImageHighQuality passes as nullptr.
#define STBIR_FREE(pointer, context) ((void)(context), FreeWithLabel((pointer), kMemTempAlloc))
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop
#undef STBIR_MALLOC
#undef STBIR_FREE

namespace
{
// One resizable layout: channels are interleaved, four bytes each when isFloat and one byte
// otherwise. The channel at alphaIndex bypasses the sRGB curve; -1 means that every channel takes
// it.
struct IntermediateFormat
{
    TextureFormat format;
    int channels;
    int alphaIndex;
    bool isFloat;
};

// Order matters, because ChooseResizeIntermediateFormat takes the first row that equals either of
// its two formats. Format 1 must stay at index 0, as one search there starts at index 1.
const IntermediateFormat kIntermediates[] = {
    {1, 1, 0, false},
    {3, 3, -1, false},
    {8, 3, -1, false},
    {4, 4, 3, false},
    {14, 4, 3, false},
    {5, 4, 0, false},
    {23, 3, -1, true},
    {6, 4, 0, true},
    {20, 4, 3, true},
};

// Returns nullptr for a format without a row; both resize functions then leave the destination
// untouched.
const IntermediateFormat* FindIntermediate(TextureFormat format)
{
    for (const IntermediateFormat& entry : kIntermediates)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

// The two pieces meet at x = 1, where both give 1/6, and the outer one reaches 0 at x = 2. At
// whole distances the weights are 4/6 at the centre and 1/6 on either side, so even a resize to
// the same size smooths the image.
float KernelCubicBSpline(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (4.0f + x * x * (3.0f * x - 6.0f)) / 6.0f;
    if (x < 2.0f)
        return (8.0f + x * (-12.0f + x * (6.0f - x))) / 6.0f;
    return 0.0f;
}

// Both pieces give 1/18 at x = 1. Between there and 2 the value dips below zero, lowest at about
// -0.036 near x = 1.43, so a filtered result can overshoot the range of its inputs.
float KernelMitchell(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (16.0f + x * x * (21.0f * x - 36.0f)) / 18.0f;
    if (x < 2.0f)
        return (32.0f + x * (-60.0f + x * (36.0f - 7.0f * x))) / 18.0f;
    return 0.0f;
}

// Mitchell lifted by 2/27 so that it has no negative lobe, then scaled by 27/35.
float KernelNonNegativeMitchell(float x)
{
    // Without this cut the lift would give every distant pixel a weight of 2/35. The lift adds 4 ×
    // 2/27 to an area of 1 over the support from -2 to 2, making 35/27, which the factor 27/35
    // brings back to 1.
    if (std::fabs(x) >= 2.0f)
        return 0.0f;
    return (KernelMitchell(x) + 0.074074075f) * (27.0f / 35.0f);
}

float Kernel(ResizeFilter filter, float x)
{
    switch (filter)
    {
        case kResizeFilterCubicBSpline: return KernelCubicBSpline(x);
        case kResizeFilterMitchell: return KernelMitchell(x);
        default: return KernelNonNegativeMitchell(x);
    }
}

float SRGBToLinear(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Inverse of SRGBToLinear; the thresholds correspond, as 0.04045 / 12.92 is about 0.0031308.
// Values above 1 are not clamped here.
float LinearToSRGB(float v)
{
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Weights of one axis: for output pixel o, first input index and count, then the
// weights, normalised to sum 1 (input indices clamped to the edge when read).
struct AxisWeights
{
    int32_t* first = nullptr;
    // Points into the second half of the block that first owns, so the destructor frees two blocks
    // and not three.
    int32_t* count = nullptr;
    float* weights = nullptr;
    int32_t stride = 0;

    // Also runs when Build failed or was never called, as for the vertical axis after a failed
    // horizontal one; hence the null initialisers.
    ~AxisWeights()
    {
        FreeWithLabel(first, kMemTempAlloc);
        FreeWithLabel(weights, kMemTempAlloc);
    }

    // Shrinking widens the kernel by 1 / scale so that every input pixel contributes. For 4 to 2
    // pixels, scale is 0.5, radius 4 and stride 10; output 0 has its centre at 1.0 and covers
    // inputs -3 to 4. For 2 to 4 pixels the radius stays 2, and output 0 covers -2 to 1. Returns
    // false when an allocation fails.
    bool Build(int32_t inputSize, int32_t outputSize, ResizeFilter filter)
    {
        const float scale = float(outputSize) / float(inputSize);
        const float radius = scale >= 1.0f ? 2.0f : 2.0f / scale;
        stride = int32_t(std::ceil(radius * 2.0f)) + 2;
        first = static_cast<int32_t*>(MallocWithLabel(sizeof(int32_t) * 2 * size_t(outputSize), 16, kMemTempAlloc));
        weights = static_cast<float*>(MallocWithLabel(sizeof(float) * size_t(stride) * size_t(outputSize), 16, kMemTempAlloc));
        if (first == nullptr || weights == nullptr)
            return false;
        count = first + outputSize;
        for (int32_t o = 0; o < outputSize; ++o)
        {
            const float center = (float(o) + 0.5f) / scale;
            const int32_t lo = int32_t(std::floor(center - radius + 0.5f));
            // The second bound keeps the run within the stride slots reserved for each output
            // pixel.
            const int32_t hi = std::min(int32_t(std::floor(center + radius - 0.5f)), lo + stride - 1);
            float* w = weights + size_t(o) * size_t(stride);
            float total = 0.0f;
            for (int32_t i = lo; i <= hi; ++i)
            {
                const float distance = float(i) + 0.5f - center;
                const float value = scale >= 1.0f ? Kernel(filter, distance) : Kernel(filter, distance * scale) * scale;
                w[i - lo] = value;
                total += value;
            }
            // Kernel samples at pixel centres need not add up to exactly 1, which would shift the
            // brightness; dividing by their total corrects that. A total of 0 gives zero weights
            // instead of a division by zero.
            const float normalise = total != 0.0f ? 1.0f / total : 0.0f;
            for (int32_t i = lo; i <= hi; ++i)
                w[i - lo] *= normalise;
            // May be negative, and the run may end past the last input; the resize loops clamp
            // each index, which repeats the edge pixel.
            first[o] = lo;
            count[o] = hi - lo + 1;
        }
        return true;
    }
};

float LoadChannel(const uint8_t* row, int32_t x, int c, const IntermediateFormat& layout, bool sRGB)
{
    float v;
    if (layout.isFloat)
        memcpy(&v, row + (size_t(x) * layout.channels + c) * 4, 4);
    else
        v = float(row[size_t(x) * layout.channels + c]) * (1.0f / 255.0f);
    return sRGB && c != layout.alphaIndex ? SRGBToLinear(v) : v;
}

// Float formats keep values outside 0 to 1, though under sRGB negatives become 0 first. Bytes are
// clamped and rounded to nearest: 0.5 gives 127.5 + 0.5, stored as 128. A NaN fails the first
// comparison and is stored as 0.
void StoreChannel(uint8_t* row, int32_t x, int c, const IntermediateFormat& layout, bool sRGB, float v)
{
    if (sRGB && c != layout.alphaIndex)
        v = LinearToSRGB(std::max(v, 0.0f));
    if (layout.isFloat)
    {
        memcpy(row + (size_t(x) * layout.channels + c) * 4, &v, 4);
        return;
    }
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    row[size_t(x) * layout.channels + c] = uint8_t(int(v * 255.0f + 0.5f));
}
} // namespace

// Source 5 and destination 4, both with alpha, give 4, whose row comes first. A source whose alpha
// the destination lacks keeps its own format if it has a row, so filtering still sees the alpha.
TextureFormat ChooseResizeIntermediateFormat(TextureFormat source, TextureFormat destination)
{
    if (source == 1)
        return 1;
    if (HasAlphaTextureFormat(source) && !HasAlphaTextureFormat(destination))
    {
        for (size_t i = 1; i < sizeof(kIntermediates) / sizeof(kIntermediates[0]); ++i)
            if (kIntermediates[i].format == source)
                return source;
    }
    else
    {
        for (const IntermediateFormat& entry : kIntermediates)
            if (entry.format == source || entry.format == destination)
                return entry.format;
    }
    // Reached when the searches above found nothing. The packed 16-bit formats are mapped to a
    // byte-per-channel format, and 2 is tested before 7, so a pair of 2 and 7 runs in 5.
    if (source == 2 || destination == 2)
        return 5;
    if (source == 13 || destination == 13)
        return 4;
    if (source == 7 || destination == 7)
        return 3;
    return 0;
}

ResizeFilter ChooseResizeFilter(int32_t sourceSize, int32_t destinationSize, TextureFormat format)
{
    if (destinationSize >= sourceSize)
        return kResizeFilterCubicBSpline;
    // A negative lobe can pull a float result below zero, and float storage would keep it, while
    // 8-bit storage clamps it.
    return IsHDRTextureFormat(format) ? kResizeFilterNonNegativeMitchell : kResizeFilterMitchell;
}

void ResizeImageSeparable(const ImageReference& source, ImageReference& destination, bool sRGB, ResizeFilter filterX,
    ResizeFilter filterY)
{
    const IntermediateFormat* layout = FindIntermediate(source.GetFormat());
    if (layout == nullptr || source.GetFormat() != destination.GetFormat() || source.GetImageData() == nullptr ||
        destination.GetImageData() == nullptr)
        return;
    const int32_t inW = source.GetWidth(), inH = source.GetHeight();
    const int32_t outW = destination.GetWidth(), outH = destination.GetHeight();
    const int channels = layout->channels;
    AxisWeights horizontal, vertical;
    if (!horizontal.Build(inW, outW, filterX) || !vertical.Build(inH, outH, filterY))
        return;
    // Horizontal pass over every source row into linear floats, then the vertical pass.
    const size_t rowFloats = size_t(outW) * size_t(channels);
    // Holds outW × inH pixels: already resized across, not yet down. Shrinking 1024 × 1024 to 512
    // × 512 with four channels takes 8 MB here. If either buffer is missing, the destination stays
    // unwritten.
    float* wide = static_cast<float*>(MallocWithLabel(sizeof(float) * rowFloats * size_t(inH), 16, kMemTempAlloc));
    float* decoded = static_cast<float*>(MallocWithLabel(sizeof(float) * size_t(inW) * size_t(channels), 16, kMemTempAlloc));
    if (wide != nullptr && decoded != nullptr)
    {
        for (int32_t y = 0; y < inH; ++y)
        {
            const uint8_t* row = source.GetRowPtr(y);
            for (int32_t x = 0; x < inW; ++x)
                for (int c = 0; c < channels; ++c)
                    decoded[size_t(x) * channels + c] = LoadChannel(row, x, c, *layout, sRGB);
            float* out = wide + size_t(y) * rowFloats;
            for (int32_t o = 0; o < outW; ++o)
            {
                const float* w = horizontal.weights + size_t(o) * size_t(horizontal.stride);
                for (int c = 0; c < channels; ++c)
                {
                    float sum = 0.0f;
                    for (int32_t k = 0; k < horizontal.count[o]; ++k)
                    {
                        const int32_t x = std::clamp(horizontal.first[o] + k, 0, inW - 1);
                        sum += w[k] * decoded[size_t(x) * channels + c];
                    }
                    out[size_t(o) * channels + c] = sum;
                }
            }
        }
        // Starts only after every source row has been read. All channels are filtered alike,
        // without weighting by alpha, which is what premultiplied colour needs.
        for (int32_t o = 0; o < outH; ++o)
        {
            const float* w = vertical.weights + size_t(o) * size_t(vertical.stride);
            uint8_t* row = destination.GetRowPtr(o);
            for (size_t i = 0; i < rowFloats; ++i)
            {
                float sum = 0.0f;
                for (int32_t k = 0; k < vertical.count[o]; ++k)
                {
                    const int32_t y = std::clamp(vertical.first[o] + k, 0, inH - 1);
                    sum += w[k] * wide[size_t(y) * rowFloats + i];
                }
                // Splits the flat index back into pixel and channel: with four channels, i = 9 is
                // channel 1 of pixel 2.
                StoreChannel(row, int32_t(i / channels), int(i % channels), *layout, sRGB, sum);
            }
        }
    }
    FreeWithLabel(decoded, kMemTempAlloc);
    FreeWithLabel(wide, kMemTempAlloc);
}

void ResizeImageHighQuality(const ImageReference& source, ImageReference& destination, bool sRGB)
{
    const IntermediateFormat* layout = FindIntermediate(source.GetFormat());
    if (layout == nullptr || source.GetFormat() != destination.GetFormat() || source.GetImageData() == nullptr ||
        destination.GetImageData() == nullptr)
        return;
    // The axes are chosen separately: a float image that keeps its width but loses height gets the
    // B-spline across and the non-negative Mitchell down, and then both axes run in
    // ResizeImageSeparable.
    const ResizeFilter filterX = ChooseResizeFilter(source.GetWidth(), destination.GetWidth(), source.GetFormat());
    const ResizeFilter filterY = ChooseResizeFilter(source.GetHeight(), destination.GetHeight(), source.GetFormat());
    // The library has no hook for a kernel of its own: an axis that needs the
    // non-negative Mitchell kernel runs the whole resize in the separable resize here.
    if (filterX == kResizeFilterNonNegativeMitchell || filterY == kResizeFilterNonNegativeMitchell)
    {
        ResizeImageSeparable(source, destination, sRGB, filterX, filterY);
        return;
    }
    // The filters are cast straight to the library's enum, so the values 3 and 5 of ResizeFilter
    // must stay equal to its cubic B-spline and Mitchell constants.
    stbir_resize(source.GetImageData(), source.GetWidth(), source.GetHeight(), source.GetRowBytes(), destination.GetImageData(),
        destination.GetWidth(), destination.GetHeight(), destination.GetRowBytes(), layout->isFloat ? STBIR_TYPE_FLOAT : STBIR_TYPE_UINT8,
        layout->channels, layout->alphaIndex < 0 ? STBIR_ALPHA_CHANNEL_NONE : layout->alphaIndex, STBIR_FLAG_ALPHA_PREMULTIPLIED,
        STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, stbir_filter(filterX), stbir_filter(filterY),
        sRGB ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
}
