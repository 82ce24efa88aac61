#include "Runtime/GI/Enlighten/GIImageFilter.h"

#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// byte / 255 for every byte, made at compile time: the same single-precision quotient
// as the division, without dividing for each neighbour of each filled pixel.
struct ByteUnitTable
{
    float values[256];
};
constexpr ByteUnitTable MakeByteUnitTable()
{
    ByteUnitTable table{};
    for (int i = 0; i < 256; ++i)
        table.values[i] = float(i) / 255.0f;
    return table;
}
constexpr ByteUnitTable kByteUnit = MakeByteUnitTable();

// 8-bit pixels: weights and channels in [0, 1].
struct Pixel32
{
    typedef uint8_t Channel;
    static float Alpha(const uint8_t* p) { return kByteUnit.values[p[3]]; }
    static float Colour(const uint8_t* p, int c) { return kByteUnit.values[p[c]]; }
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

// Fills the uncovered pixel (x, y) from its covered same-region neighbours in `in` into
// `outPixel`; returns whether it was written (not when it has none).
template<class Format>
bool FillFromNeighbours(const typename Format::Channel* in, typename Format::Channel* outPixel, int32_t x, int32_t y, int32_t width,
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
    if (count < 0.5f)
        return false;
    Format::Write(outPixel, sum, total, count);
    return true;
}

// FillFromNeighbours of an 8-bit pixel with all eight neighbours in the image and no
// region map: the same sums in the same order, without the bounds.
inline bool FillInterior32(const uint8_t* in, uint8_t* outPixel, size_t index, size_t stride)
{
    float total = 0.0f;
    float count = 0.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    const uint8_t* rows[3] = {in + 4 * (index - stride - 1), in + 4 * (index - 1), in + 4 * (index + stride - 1)};
    for (const uint8_t* row : rows)
    {
        for (int k = 0; k < 3; ++k)
        {
            const uint8_t* n = row + 4 * k;
            const float a = kByteUnit.values[n[3]];
            total += a;
            if (n[3] != 0)
            {
                count += 1.0f;
                sum[0] += kByteUnit.values[n[0]] * a;
                sum[1] += kByteUnit.values[n[1]] * a;
                sum[2] += kByteUnit.values[n[2]] * a;
            }
        }
    }
    if (count < 0.5f)
        return false;
    Pixel32::Write(outPixel, sum, total, count);
    return true;
}

// One row of a first pass: every pixel written, an unfilled one as zero (what the
// zeroed output buffer of the first pass keeps). 8-bit rows are copied at once, then
// each uncovered pixel filled or zeroed.
void FirstPassRow32(const uint8_t* in, uint8_t* outRow, int32_t y, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    const uint8_t* inRow = in + 4 * size_t(y) * size_t(stride);
    memcpy(outRow, inRow, 4 * size_t(width));
    const bool interiorRow = regions == nullptr && y > 0 && y + 1 < height;
    for (int32_t x = 0; x < width; ++x)
    {
        if (inRow[4 * size_t(x) + 3] != 0)
            continue;
        uint8_t* outPixel = outRow + 4 * size_t(x);
        const bool filled = interiorRow && x > 0 && x + 1 < width
            ? FillInterior32(in, outPixel, size_t(y) * size_t(stride) + size_t(x), size_t(stride))
            : FillFromNeighbours<Pixel32>(in, outPixel, x, y, width, height, stride, regions);
        if (!filled)
            memset(outPixel, 0, 4);
    }
}

template<class Format>
void FirstPassRow(const typename Format::Channel* in, typename Format::Channel* outRow, int32_t y, int32_t width, int32_t height,
    int32_t stride, const int32_t* regions)
{
    for (int32_t x = 0; x < width; ++x)
    {
        const typename Format::Channel* p = in + 4 * (size_t(y) * size_t(stride) + size_t(x));
        typename Format::Channel* outPixel = outRow + 4 * size_t(x);
        if (Format::Covered(p))
            memcpy(outPixel, p, 4 * sizeof(typename Format::Channel));
        else if (!FillFromNeighbours<Format>(in, outPixel, x, y, width, height, stride, regions))
            memset(outPixel, 0, 4 * sizeof(typename Format::Channel));
    }
}

// A later pass: an unfilled pixel keeps what the output buffer held. 8-bit pixels are
// read as 32-bit words: a covered pixel (alpha byte, the top byte on this little-endian
// machine, not zero) is copied as one word.
void LaterPass32(const uint8_t* in, uint8_t* out, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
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
                FillFromNeighbours<Pixel32>(in, outRow + 4 * size_t(x), x, y, width, height, stride, regions);
        }
    }
}

template<class Format>
void LaterPass(const typename Format::Channel* in, typename Format::Channel* out, int32_t width, int32_t height, int32_t stride,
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
                FillFromNeighbours<Format>(in, out + 4 * index, x, y, width, height, stride, regions);
        }
    }
}

// The 2 x 2 averages of two source rows into one output row; the output may lie in the
// same buffer at or before the sources still to be read.
template<class Channel, class Average>
void ReduceRowPair(const Channel* row0, const Channel* row1, int32_t width, Channel* outRow, Average average)
{
    for (int32_t x = 0; x <= (width - 1) / 2; ++x)
    {
        const int32_t column0 = 2 * x;
        const int32_t column1 = 2 * x + 1 < width ? 2 * x + 1 : 2 * x;
        const Channel* a = row0 + 4 * size_t(column0);
        const Channel* b = row0 + 4 * size_t(column1);
        const Channel* c = row1 + 4 * size_t(column0);
        const Channel* d = row1 + 4 * size_t(column1);
        Channel result[4];
        for (int k = 0; k < 4; ++k)
            result[k] = average(a[k], b[k], c[k], d[k]);
        memcpy(outRow + 4 * size_t(x), result, sizeof(result));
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
        ReduceRowPair(buffer + 4 * size_t(row0) * size_t(stride), buffer + 4 * size_t(row1) * size_t(stride), width,
            buffer + 4 * size_t(y) * size_t(outStride), average);
    }
}

struct AverageBytes
{
    uint8_t operator()(uint8_t a, uint8_t b, uint8_t c, uint8_t d) const { return uint8_t((uint32_t(a) + b + c + d) >> 2); }
};

struct AverageHalves
{
    uint16_t operator()(uint16_t a, uint16_t b, uint16_t c, uint16_t d) const
    {
        return Geo::FloatToHalf((Geo::HalfToFloat(a) + Geo::HalfToFloat(b) + Geo::HalfToFloat(c) + Geo::HalfToFloat(d)) * 0.25f);
    }
};

// The row and pass functions as objects, so that each call is made directly.
struct FirstPassRows32
{
    void operator()(const uint8_t* in, uint8_t* outRow, int32_t y, int32_t width, int32_t height, int32_t stride, const int32_t* regions) const
    {
        FirstPassRow32(in, outRow, y, width, height, stride, regions);
    }
};
// A later pass and a reduction are the public dilation pass (which exchanges the two
// buffers) and the public 2 x 2 reduction.
struct LaterPasses32
{
    void operator()(uint8_t*& from, uint8_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions) const
    {
        DilatePassRGBA32(from, to, width, height, stride, regions);
    }
    void Reduce(uint8_t* buffer, int32_t width, int32_t height, int32_t stride) const { ReduceBox2xRGBA32(buffer, width, height, stride); }
};
struct FirstPassRowsHalf
{
    void operator()(const uint16_t* in, uint16_t* outRow, int32_t y, int32_t width, int32_t height, int32_t stride, const int32_t* regions) const
    {
        FirstPassRow<PixelHalf>(in, outRow, y, width, height, stride, regions);
    }
};
struct LaterPassesHalf
{
    void operator()(uint16_t*& from, uint16_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions) const
    {
        DilatePassRGBAHalf(from, to, width, height, stride, regions);
    }
    void Reduce(uint16_t* buffer, int32_t width, int32_t height, int32_t stride) const { ReduceBox2xRGBAHalf(buffer, width, height, stride); }
};

// The pipeline as described (two zeroed scratch buffers, the image copied into the
// first, passes ping-ponging between them, reductions in place on the last written)
// gives the same pixels with less memory traffic:
// - the first pass reads the image itself and writes every pixel of its output, zero
//   where the zeroed buffer would have kept zero;
// - the image's copy is made only when a second pass may keep some of its pixels (the
//   buffer that pass writes into held the copy), or when there is no pass.
template<class Channel, class FirstRow, class Later>
void FilterAndReduce(const Channel* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes, Channel* destination,
    const int32_t* regions, FirstRow firstRow, Later later)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t bytes = size_t(width) * size_t(height) * 4 * sizeof(Channel);
    Channel* latest = static_cast<Channel*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
    Channel* other = nullptr;
    if (latest == nullptr)
        return;
    int32_t stride = width;
    if (passes <= 0)
        memcpy(latest, pixels, bytes);
    else
    {
        for (int32_t y = 0; y < height; ++y)
            firstRow(pixels, latest + 4 * size_t(y) * size_t(stride), y, width, height, stride, regions);
        if (passes > 1)
        {
            other = static_cast<Channel*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
            if (other == nullptr)
            {
                FreeWithLabel(latest, kMemTempAlloc);
                return;
            }
            memcpy(other, pixels, bytes);
            for (int32_t i = 1; i < passes; ++i)
                later(latest, other, width, height, stride, regions);
        }
    }
    for (int32_t i = 0; i < reductions; ++i)
    {
        later.Reduce(latest, width, height, stride);
        width /= 2;
        height /= 2;
        stride /= 2;
    }
    if (width > 0 && height > 0)
        memcpy(destination, latest, size_t(width) * size_t(height) * 4 * sizeof(Channel));
    FreeWithLabel(latest, kMemTempAlloc);
    FreeWithLabel(other, kMemTempAlloc);
}
} // namespace

void DilatePassRGBA32(uint8_t*& from, uint8_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    LaterPass32(from, to, width, height, stride, regions);
    std::swap(from, to);
}

void DilatePassRGBAHalf(uint16_t*& from, uint16_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions)
{
    LaterPass<PixelHalf>(from, to, width, height, stride, regions);
    std::swap(from, to);
}

void ReduceBox2xRGBA32(uint8_t* buffer, int32_t width, int32_t height, int32_t stride)
{
    ReduceBox(buffer, width, height, stride, AverageBytes());
}

void ReduceBox2xRGBAHalf(uint16_t* buffer, int32_t width, int32_t height, int32_t stride)
{
    ReduceBox(buffer, width, height, stride, AverageHalves());
}

void FilterAndReduceRGBA32(const uint8_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint8_t* destination, const int32_t* regions)
{
    FilterAndReduce<uint8_t>(pixels, width, height, reductions, passes, destination, regions, FirstPassRows32(), LaterPasses32());
}

void FilterAndReduceRGBAHalf(const uint16_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint16_t* destination, const int32_t* regions)
{
    FilterAndReduce<uint16_t>(pixels, width, height, reductions, passes, destination, regions, FirstPassRowsHalf(), LaterPassesHalf());
}
