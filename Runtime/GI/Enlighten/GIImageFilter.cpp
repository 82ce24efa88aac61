#include "Runtime/GI/Enlighten/GIImageFilter.h"

#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// 8-bit pixels: weights and channels in [0, 1].
struct Pixel32
{
    typedef uint8_t Channel;
    static float Alpha(const uint8_t* p) { return float(p[3]) / 255.0f; }
    static float Colour(const uint8_t* p, int c) { return float(p[c]) / 255.0f; }
    static bool Covered(const uint8_t* p) { return p[3] != 0; }
    static void Write(uint8_t* out, const float sum[3], float total, float count)
    {
        const float inverseTotal = 1.0f / total;
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t(int32_t(sum[c] * inverseTotal * 255.0f));
        out[3] = uint8_t(int32_t((1.0f / count) * total * 255.0f));
    }
};

struct PixelHalf
{
    typedef uint16_t Channel;
    static float Alpha(const uint16_t* p) { return Geo::HalfToFloat(p[3]); }
    static float Colour(const uint16_t* p, int c) { return Geo::HalfToFloat(p[c]); }
    static bool Covered(const uint16_t* p) { return Geo::HalfToFloat(p[3]) != 0.0f; }
    static void Write(uint16_t* out, const float sum[3], float total, float count)
    {
        const float inverseTotal = 1.0f / total;
        for (int c = 0; c < 3; ++c)
            out[c] = Geo::FloatToHalf(sum[c] * inverseTotal);
        out[3] = Geo::FloatToHalf((1.0f / count) * total);
    }
};

// Fills the uncovered pixel (x, y) of `out` from its covered same-region neighbours in
// `in`; nothing is written when it has none.
template<class Format>
void FillFromNeighbours(const typename Format::Channel* in, typename Format::Channel* out, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t stride, const int32_t* regions)
{
    const size_t index = size_t(y) * size_t(stride) + size_t(x);
    const int32_t y0 = y > 0 ? y - 1 : 0;
    const int32_t y1 = y + 1 < height ? y + 1 : y;
    const int32_t x0 = x > 0 ? x - 1 : 0;
    const int32_t x1 = x + 1 < width ? x + 1 : x;
    float total = 0.0f;
    float count = 0.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    // Rows top to bottom, columns left to right: the order of the sums.
    for (int32_t ny = y0; ny <= y1; ++ny)
    {
        for (int32_t nx = x0; nx <= x1; ++nx)
        {
            const size_t neighbour = size_t(ny) * size_t(stride) + size_t(nx);
            if (regions != nullptr && regions[neighbour] != regions[index])
                continue;
            const typename Format::Channel* n = in + 4 * neighbour;
            const float a = Format::Alpha(n);
            total += a;
            if (Format::Covered(n))
            {
                count += 1.0f;
                for (int c = 0; c < 3; ++c)
                    sum[c] += Format::Colour(n, c) * a;
            }
        }
    }
    if (count > 0.5f)
        Format::Write(out + 4 * index, sum, total, count);
}

// 8-bit pixels as 32-bit words: a covered pixel (alpha byte, the top byte on this
// little-endian machine, not zero) is copied as one word, which is what almost every
// pixel of a capture is.
void DilatePassWords(const uint8_t* in, uint8_t* out, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* inRow = in + 4 * size_t(y) * size_t(stride);
        uint8_t* outRow = out + 4 * size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x)
        {
            uint32_t word;
            memcpy(&word, inRow + 4 * size_t(x), 4);
            if ((word >> 24) != 0)
                memcpy(outRow + 4 * size_t(x), &word, 4);
            else
                FillFromNeighbours<Pixel32>(in, out, x, y, width, height, stride, regions);
        }
    }
}

template<class Format>
void DilatePass(const typename Format::Channel* in, typename Format::Channel* out, int32_t width, int32_t height, int32_t stride,
    const int32_t* regions)
{
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < width; ++x)
        {
            const size_t index = size_t(y) * size_t(stride) + size_t(x);
            const typename Format::Channel* p = in + 4 * index;
            if (Format::Covered(p))
                memcpy(out + 4 * index, p, 4 * sizeof(typename Format::Channel));
            else
                FillFromNeighbours<Format>(in, out, x, y, width, height, stride, regions);
        }
    }
}

template<class Channel, class Average>
void ReduceBox(Channel* buffer, int32_t width, int32_t height, int32_t stride, Average average)
{
    const int32_t outStride = stride / 2;
    for (int32_t y = 0; 2 * y < height; ++y)
    {
        const int32_t row0 = 2 * y;
        const int32_t row1 = 2 * y + 1 < height ? 2 * y + 1 : 2 * y;
        for (int32_t x = 0; x <= (width - 1) / 2; ++x)
        {
            const int32_t column0 = 2 * x;
            const int32_t column1 = 2 * x + 1 < width ? 2 * x + 1 : 2 * x;
            const Channel* a = buffer + 4 * (size_t(row0) * size_t(stride) + size_t(column0));
            const Channel* b = buffer + 4 * (size_t(row0) * size_t(stride) + size_t(column1));
            const Channel* c = buffer + 4 * (size_t(row1) * size_t(stride) + size_t(column0));
            const Channel* d = buffer + 4 * (size_t(row1) * size_t(stride) + size_t(column1));
            Channel result[4];
            for (int k = 0; k < 4; ++k)
                result[k] = average(a[k], b[k], c[k], d[k]);
            memcpy(buffer + 4 * (size_t(y) * size_t(outStride) + size_t(x)), result, sizeof(result));
        }
    }
}

template<class Channel, class Pass, class Reduce>
void FilterAndReduce(const Channel* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes, Channel* destination,
    const int32_t* regions, Pass pass, Reduce reduce)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t bytes = size_t(width) * size_t(height) * 4 * sizeof(Channel);
    Channel* first = static_cast<Channel*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
    Channel* second = static_cast<Channel*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
    if (first == nullptr || second == nullptr)
    {
        FreeWithLabel(first, kMemTempAlloc);
        FreeWithLabel(second, kMemTempAlloc);
        return;
    }
    memcpy(first, pixels, bytes);
    memset(second, 0, bytes);
    int32_t stride = width;
    for (int32_t i = 0; i < passes; ++i)
        pass(first, second, width, height, stride, regions);
    for (int32_t i = 0; i < reductions; ++i)
    {
        reduce(first, width, height, stride);
        width /= 2;
        height /= 2;
        stride /= 2;
    }
    if (width > 0 && height > 0)
        memcpy(destination, first, size_t(width) * size_t(height) * 4 * sizeof(Channel));
    FreeWithLabel(first, kMemTempAlloc);
    FreeWithLabel(second, kMemTempAlloc);
}
} // namespace

void DilatePassRGBA32(uint8_t*& from, uint8_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    DilatePassWords(from, to, width, height, stride, regions);
    std::swap(from, to);
}

void DilatePassRGBAHalf(uint16_t*& from, uint16_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    DilatePass<PixelHalf>(from, to, width, height, stride, regions);
    std::swap(from, to);
}

void ReduceBox2xRGBA32(uint8_t* buffer, int32_t width, int32_t height, int32_t stride)
{
    ReduceBox(buffer, width, height, stride,
        [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return uint8_t((uint32_t(a) + b + c + d) >> 2); });
}

void ReduceBox2xRGBAHalf(uint16_t* buffer, int32_t width, int32_t height, int32_t stride)
{
    ReduceBox(buffer, width, height, stride, [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return Geo::FloatToHalf((Geo::HalfToFloat(a) + Geo::HalfToFloat(b) + Geo::HalfToFloat(c) + Geo::HalfToFloat(d)) * 0.25f);
    });
}

void FilterAndReduceRGBA32(const uint8_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint8_t* destination, const int32_t* regions)
{
    FilterAndReduce<uint8_t>(pixels, width, height, reductions, passes, destination, regions, DilatePassRGBA32, ReduceBox2xRGBA32);
}

void FilterAndReduceRGBAHalf(const uint16_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint16_t* destination, const int32_t* regions)
{
    FilterAndReduce<uint16_t>(pixels, width, height, reductions, passes, destination, regions, DilatePassRGBAHalf, ReduceBox2xRGBAHalf);
}
