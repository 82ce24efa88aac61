/*
 * Converts and scales images when one or both sides use float or half pixels. Templates generate a
 * row function for each supported pair, and a static table holds them by format slot. RowConverter
 * chains one or two such functions, meeting the integer formats at ARGB32 (format 5).
 * RemapFloatImage chooses the route: scaling works within one float format, so it runs after a
 * conversion from integers but before a conversion to them.
 */
#include "Runtime/textures/ImageFloatConversion.h"

#include "Runtime/math/Half.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/PixelConverter.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// Dense indices for the function tables. A new format needs a slot here, a case in FloatSlotOf and
// a FloatSlotLayout specialisation; without the last, building the tables does not compile.
enum FloatSlot
{
    kRFloat,
    kRGFloat,
    kRGBFloat,
    kRGBAFloat,
    kARGBFloat,
    kRHalf,
    kRGHalf,
    kRGBAHalf,
    kFloatSlotCount
};

// Returns -1 for a format without a slot; such a value must not reach the tables.
int FloatSlotOf(TextureFormat format)
{
    switch (format)
    {
        case 18: return kRFloat;
        case 19: return kRGFloat;
        case 23: return kRGBFloat;
        case 20: return kRGBAFloat;
        case 6: return kARGBFloat;
        case 15: return kRHalf;
        case 16: return kRGHalf;
        case 17: return kRGBAHalf;
        default: return -1;
    }
}

bool IsFloatOrHalf(TextureFormat format)
{
    return IsFloatTextureFormat(format) || IsHalfTextureFormat(format);
}

// Components in memory order and where R, G, B, A sit (-1 absent).
template<int Slot>
struct FloatSlotLayout;
template<>
struct FloatSlotLayout<kRFloat>
{
    static constexpr bool kHalf = false;
    static constexpr int kCount = 1, kR = 0, kG = -1, kB = -1, kA = -1;
};
template<>
struct FloatSlotLayout<kRGFloat>
{
    static constexpr bool kHalf = false;
    static constexpr int kCount = 2, kR = 0, kG = 1, kB = -1, kA = -1;
};
template<>
struct FloatSlotLayout<kRGBFloat>
{
    static constexpr bool kHalf = false;
    static constexpr int kCount = 3, kR = 0, kG = 1, kB = 2, kA = -1;
};
template<>
struct FloatSlotLayout<kRGBAFloat>
{
    static constexpr bool kHalf = false;
    static constexpr int kCount = 4, kR = 0, kG = 1, kB = 2, kA = 3;
};
// Alpha sits in front here, so the colour components start at index 1.
template<>
struct FloatSlotLayout<kARGBFloat>
{
    static constexpr bool kHalf = false;
    static constexpr int kCount = 4, kR = 1, kG = 2, kB = 3, kA = 0;
};
template<>
struct FloatSlotLayout<kRHalf>
{
    static constexpr bool kHalf = true;
    static constexpr int kCount = 1, kR = 0, kG = -1, kB = -1, kA = -1;
};
template<>
struct FloatSlotLayout<kRGHalf>
{
    static constexpr bool kHalf = true;
    static constexpr int kCount = 2, kR = 0, kG = 1, kB = -1, kA = -1;
};
template<>
struct FloatSlotLayout<kRGBAHalf>
{
    static constexpr bool kHalf = true;
    static constexpr int kCount = 4, kR = 0, kG = 1, kB = 2, kA = 3;
};

// RGB float takes 3 × 4 = 12 bytes, RGBA half 4 × 2 = 8.
template<int Slot>
constexpr int kFloatSlotBytes = FloatSlotLayout<Slot>::kCount * (FloatSlotLayout<Slot>::kHalf ? 2 : 4);

template<int Slot>
inline float ReadComponent(const uint8_t* pixel, int index)
{
    if constexpr (FloatSlotLayout<Slot>::kHalf)
    {
        // Copying through a local leaves pixel rows free of any alignment requirement.
        uint16_t h;
        memcpy(&h, pixel + 2 * index, 2);
        return HalfToFloat(h);
    }
    else
    {
        float f;
        memcpy(&f, pixel + 4 * index, 4);
        return f;
    }
}

template<int Slot>
inline void WriteComponent(uint8_t* pixel, int index, float value)
{
    if constexpr (FloatSlotLayout<Slot>::kHalf)
    {
        const uint16_t h = FloatToHalf(value);
        memcpy(pixel + 2 * index, &h, 2);
    }
    else
    {
        memcpy(pixel + 4 * index, &value, 4);
    }
}

// The source component that feeds destination component index d (by name).
template<int S, int D>
constexpr int SourceIndexFor(int d)
{
    using SL = FloatSlotLayout<S>;
    using DL = FloatSlotLayout<D>;
    // From RGBA float to ARGB float, index 0 is the destination's alpha, so the answer is source
    // index 3. An absent destination channel is -1 and cannot match d; an absent source channel
    // gives -1, which the caller fills with 1.
    return d == DL::kR ? SL::kR : d == DL::kG ? SL::kG : d == DL::kB ? SL::kB : d == DL::kA ? SL::kA : -1;
}

template<int S, int D>
void FloatToFloatRow(const BlitSpan& span)
{
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    // With equal component widths the bits are copied as they are, so no value passes through a
    // conversion; otherwise each component is read as a float and written in the other width.
    constexpr bool kSameWidth = FloatSlotLayout<S>::kHalf == FloatSlotLayout<D>::kHalf;
    constexpr int kElement = FloatSlotLayout<D>::kHalf ? 2 : 4;
    // 0x3C00 is 1.0 as a half. Channels the source lacks become 1, colour as well as alpha: red
    // alone turns into (r, 1, 1, 1) in an RGBA destination.
    const uint16_t halfOne = 0x3C00;
    const float floatOne = 1.0f;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        for (int d = 0; d < FloatSlotLayout<D>::kCount; ++d)
        {
            const int s = SourceIndexFor<S, D>(d);
            if (s < 0)
                memcpy(out + kElement * d, kElement == 2 ? static_cast<const void*>(&halfOne) : static_cast<const void*>(&floatOne), kElement);
            else if (kSameWidth)
                memcpy(out + kElement * d, in + kElement * s, kElement);
            else
                WriteComponent<D>(out, d, ReadComponent<S>(in, s));
        }
        in += kFloatSlotBytes<S>;
        out += kFloatSlotBytes<D>;
    }
}

inline uint8_t FloatToByte(float v)
{
    // NaN fails both comparisons and becomes 0.
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut
    // to 255.
    return uint8_t(v * 255.0f + 0.5f);
}

template<int S>
void FloatToARGB32Row(const BlitSpan& span)
{
    using L = FloatSlotLayout<S>;
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        // Bytes are written in A, R, G, B order. Missing channels become 255, so a red-only pixel
        // of 0 gives 255, 0, 255, 255.
        out[0] = L::kA < 0 ? 255 : FloatToByte(ReadComponent<S>(in, L::kA));
        out[1] = L::kR < 0 ? 255 : FloatToByte(ReadComponent<S>(in, L::kR));
        out[2] = L::kG < 0 ? 255 : FloatToByte(ReadComponent<S>(in, L::kG));
        out[3] = L::kB < 0 ? 255 : FloatToByte(ReadComponent<S>(in, L::kB));
        in += kFloatSlotBytes<S>;
        out += 4;
    }
}

template<int D>
void ARGB32ToFloatRow(const BlitSpan& span)
{
    using L = FloatSlotLayout<D>;
    // This is the bit pattern of the float nearest 1/255: a byte of 255 gives exactly 1.0 after
    // rounding, and 51 gives about 0.2.
    uint32_t scaleBits = 0x3B808081u;
    float scale;
    memcpy(&scale, &scaleBits, 4);
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        // Channels the destination lacks have index -1; the compile-time test drops their writes,
        // which would otherwise land before the pixel.
        if constexpr (L::kA >= 0)
            WriteComponent<D>(out, L::kA, float(in[0]) * scale);
        if constexpr (L::kR >= 0)
            WriteComponent<D>(out, L::kR, float(in[1]) * scale);
        if constexpr (L::kG >= 0)
            WriteComponent<D>(out, L::kG, float(in[2]) * scale);
        if constexpr (L::kB >= 0)
            WriteComponent<D>(out, L::kB, float(in[3]) * scale);
        in += 4;
        out += kFloatSlotBytes<D>;
    }
}

// Bilinear rows of one float slot; 16.16 positions, fy as a float. A neighbour of
// weight 0 is never read (the last column of a view without padding has none).
template<int S>
void BilinearFloatRow(const BlitSpan& span)
{
    using L = FloatSlotLayout<S>;
    const float fy = span.yFractionFloat;
    uint32_t x = span.x;
    uint8_t* out = span.destination;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        // The upper 16 bits pick the pixel and the lower 16 the weight of its right neighbour. For
        // x = 0x18000 that is pixel 1 with fx = 0.5, halfway to pixel 2.
        const size_t h = x >> 16;
        const uint32_t fraction = x & 0xFFFF;
        const float fx = float(fraction) * (1.0f / 65536.0f);
        const uint8_t* a0 = span.sourceRow0 + h * kFloatSlotBytes<S>;
        const uint8_t* a1 = span.sourceRow1 + h * kFloatSlotBytes<S>;
        for (int c = 0; c < L::kCount; ++c)
        {
            float top = ReadComponent<S>(a0, c);
            float bottom = ReadComponent<S>(a1, c);
            if (fraction != 0)
            {
                top = top * (1.0f - fx) + ReadComponent<S>(a0 + kFloatSlotBytes<S>, c) * fx;
                bottom = bottom * (1.0f - fx) + ReadComponent<S>(a1 + kFloatSlotBytes<S>, c) * fx;
            }
            // Blends the two horizontal results by the row weight, which stays the same for the
            // whole span. Half formats are rounded back to 16 bits only here.
            WriteComponent<S>(out, c, top * (1.0f - fy) + bottom * fy);
        }
        out += kFloatSlotBytes<S>;
        x += uint32_t(span.xStep);
    }
}

struct FloatTables
{
    PixelBlitFunction floatToFloat[kFloatSlotCount][kFloatSlotCount] = {};
    PixelBlitFunction floatToARGB32[kFloatSlotCount] = {};
    PixelBlitFunction argb32ToFloat[kFloatSlotCount] = {};
    PixelBlitFunction bilinear[kFloatSlotCount] = {};

    template<int S, int D>
    void AddPair()
    {
        // The diagonal stays null: equal formats have no conversion function, and ConvertImageRows
        // logs and returns false when it meets a null one.
        if constexpr (S != D)
            floatToFloat[S][D] = &FloatToFloatRow<S, D>;
    }

    template<int S, int... D>
    void AddSource(std::integer_sequence<int, D...>)
    {
        (AddPair<S, D>(), ...);
        floatToARGB32[S] = &FloatToARGB32Row<S>;
        argb32ToFloat[S] = &ARGB32ToFloatRow<S>;
        bilinear[S] = &BilinearFloatRow<S>;
    }

    template<int... S>
    void AddAll(std::integer_sequence<int, S...>)
    {
        (AddSource<S>(std::make_integer_sequence<int, kFloatSlotCount>()), ...);
    }

    // Expands over every source slot and, inside that, every destination slot, so the compiler
    // instantiates all 8 × 7 float pairs plus the ARGB32 and bilinear functions of each slot.
    FloatTables() { AddAll(std::make_integer_sequence<int, kFloatSlotCount>()); }
};

// Filled during static initialisation and only read afterwards, so conversions can share it
// without a lock.
const FloatTables s_FloatTables;

// One or two row steps with an intermediate row of intermediateBytes per pixel,
// grown to count + 1 pixels with the last pixel zeroed.
struct RowConverter
{
    PixelBlitFunction first = nullptr;
    PixelBlitFunction second = nullptr;
    int32_t intermediateBytes = 0;
    uint8_t* temporaryRow = nullptr;
    uint64_t temporaryCapacity = 0;

    // The converter owns its row, and a copy would free it a second time, so converters are passed
    // by reference.
    ~RowConverter() { delete[] temporaryRow; }

    // Catches a missing function from either step. Zero intermediateBytes means a single step, in
    // which case second is not needed.
    bool IsUsable() const { return first != nullptr && (intermediateBytes == 0 || second != nullptr); }

    void Convert(const uint8_t* source, uint8_t* destination, uint64_t count)
    {
        BlitSpan span = {};
        span.count = count;
        span.sourceRow0 = source;
        if (intermediateBytes == 0)
        {
            span.destination = destination;
            first(span);
            return;
        }
        // The row is kept between calls, so an image of constant width allocates once, at its
        // first row. If that fails, this destination row stays unwritten, and the capacity of 0
        // makes the next call try again.
        if (temporaryCapacity < count)
        {
            delete[] temporaryRow;
            temporaryRow = new (std::nothrow) uint8_t[size_t(count + 1) * size_t(intermediateBytes)];
            temporaryCapacity = temporaryRow != nullptr ? count : 0;
            if (temporaryRow == nullptr)
                return;
            memset(temporaryRow + size_t(count) * size_t(intermediateBytes), 0, size_t(intermediateBytes));
        }
        span.destination = temporaryRow;
        first(span);
        // The second step reads what the first has just written; the pixel count stays the same.
        span.sourceRow0 = temporaryRow;
        span.destination = destination;
        second(span);
    }
};

bool ConvertImageRows(ImageReference& destination, const ImageReference& source, RowConverter& converter)
{
    // Checked once before the loop, so an unsupported pair logs one message rather than one per
    // row.
    if (!converter.IsUsable())
    {
        LogMessage(FormatString("Remapping between formats %d -> %d is not supported", source.GetFormat(), destination.GetFormat()).c_str(),
            0, "", 0, 1);
        return false;
    }
    // A temporary image whose allocation failed has no rows to write.
    if (source.GetImageData() == nullptr || destination.GetImageData() == nullptr)
        return false;
    // Without scaling, only the common area is converted, starting at row 0. Going from 100×50 to
    // 64×64 writes 64×50 pixels and leaves the other 14 rows as they were.
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    for (int32_t row = 0; row < height; ++row)
        converter.Convert(source.GetRowPtr(row), destination.GetRowPtr(row), uint64_t(std::max(width, 0)));
    return true;
}

bool SizesDiffer(const ImageReference& a, const ImageReference& b)
{
    return a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight();
}

void BilinearSteps(int32_t sourceSize, int32_t destinationSize, uint32_t& start, int32_t& step)
{
    if (destinationSize < sourceSize)
    {
        // When shrinking, samples are centred in their source range: 4 to 2 gives a step of 2.0
        // and a start of 0.5, so the positions are 0.5 and 2.5.
        step = int32_t((uint32_t(sourceSize) << 16) / uint32_t(destinationSize));
        start = uint32_t((step >> 1) - 0x8000);
    }
    else
    {
        start = 0;
        // When enlarging, the first and last pixels of both sides line up: 2 to 3 gives a step of
        // 0.5 and positions 0, 0.5 and 1. The division rounds down, so the last position cannot
        // pass the last source pixel, and the divisor of at least 1 covers a one-pixel
        // destination.
        step = int32_t((uint32_t(sourceSize - 1) << 16) / uint32_t(std::max(destinationSize - 1, 1)));
    }
}
} // namespace

bool ConvertFloatImageToInteger(const ImageReference& source, ImageReference& destination)
{
    RowConverter converter;
    const int slot = FloatSlotOf(source.GetFormat());
    converter.first = slot >= 0 ? s_FloatTables.floatToARGB32[slot] : nullptr;
    // ARGB32 is written directly; any other destination takes a second step from a 4-byte ARGB32
    // row. Every result therefore passes through 8 bits per channel, clamped to 0 to 1.
    if (destination.GetFormat() != 5)
    {
        converter.second = GetPixelBlitFunction(5, destination.GetFormat(), kPixelBlitConvert);
        converter.intermediateBytes = 4;
    }
    return ConvertImageRows(destination, source, converter);
}

bool ConvertIntegerImageToFloat(const ImageReference& source, ImageReference& destination)
{
    RowConverter converter;
    const int slot = FloatSlotOf(destination.GetFormat());
    PixelBlitFunction toFloat = slot >= 0 ? s_FloatTables.argb32ToFloat[slot] : nullptr;
    if (source.GetFormat() == 5)
    {
        converter.first = toFloat;
    }
    else
    {
        // The reverse route, with ARGB32 as the first result. Setting intermediateBytes also makes
        // a null toFloat count as unusable, so a destination without a slot is refused.
        converter.first = GetPixelBlitFunction(source.GetFormat(), 5, kPixelBlitConvert);
        converter.second = toFloat;
        converter.intermediateBytes = 4;
    }
    return ConvertImageRows(destination, source, converter);
}

void BlitBilinearFloat(const ImageReference& source, ImageReference& destination)
{
    if (source.GetFormat() != destination.GetFormat())
    {
        LogMessage("Bilinear floating-point blitter is not supported for different pixel formats", 0, "", 0, 1);
        return;
    }
    const int slot = FloatSlotOf(source.GetFormat());
    if (slot < 0 || source.GetImageData() == nullptr || destination.GetImageData() == nullptr)
        return;
    uint32_t x0, y0;
    int32_t xStep, yStep;
    BilinearSteps(source.GetWidth(), destination.GetWidth(), x0, xStep);
    BilinearSteps(source.GetHeight(), destination.GetHeight(), y0, yStep);
    // Fields that hold for the whole image are set once; the loop fills in only the rows and their
    // weight.
    BlitSpan span = {};
    span.count = uint64_t(destination.GetWidth());
    span.x = x0;
    span.xStep = xStep;
    for (int32_t j = 0; j < destination.GetHeight(); ++j)
    {
        // Computed from j rather than summed up, in the same 16.16 form as the horizontal
        // position.
        const uint32_t y = y0 + uint32_t(j) * uint32_t(yStep);
        const int32_t row0 = int32_t(y >> 16);
        // The last source row has no row below it and is blended with itself, so no read goes past
        // the image.
        const int32_t row1 = row0 + 1 < source.GetHeight() ? row0 + 1 : row0;
        span.destination = destination.GetRowPtr(j);
        span.sourceRow0 = source.GetRowPtr(row0);
        span.sourceRow1 = source.GetRowPtr(row1);
        span.yFractionFloat = float(y & 0xFFFF) * (1.0f / 65536.0f);
        s_FloatTables.bilinear[slot](span);
    }
}

void RemapFloatImage(const ImageReference& source, ImageReference& destination, int mode)
{
    // Modes 1 and 2 both scale bilinearly here. With any other mode, differing sizes are cut to
    // the common area by ConvertImageRows.
    const bool scale = SizesDiffer(source, destination) && (mode == 1 || mode == 2);
    const bool sourceFloat = IsFloatOrHalf(source.GetFormat());
    const bool destinationFloat = IsFloatOrHalf(destination.GetFormat());
    // This also takes pairs with no float side at all; the destination then has no slot, and the
    // conversion logs and returns false.
    if (!sourceFloat)
    {
        if (!scale)
        {
            ConvertIntegerImageToFloat(source, destination);
            return;
        }
        // A source without a converter leaves the temporary unwritten: the destination
        // keeps its pixels.
        Image temporary(source.GetWidth(), source.GetHeight(), destination.GetFormat());
        if (ConvertIntegerImageToFloat(source, temporary))
            BlitBilinearFloat(temporary, destination);
        return;
    }
    if (!destinationFloat)
    {
        if (!scale)
        {
            ConvertFloatImageToInteger(source, destination);
            return;
        }
        // Scaling comes first, while the pixels are still floats, so the values are rounded to
        // bytes once, after blending. The temporary has the destination's size and the source's
        // format.
        Image temporary(destination.GetWidth(), destination.GetHeight(), source.GetFormat());
        BlitBilinearFloat(source, temporary);
        ConvertFloatImageToInteger(temporary, destination);
        return;
    }
    // Scaling between two different float formats is refused: BlitBilinearFloat logs a message and
    // leaves the destination unchanged.
    if (scale)
    {
        BlitBilinearFloat(source, destination);
        return;
    }
    RowConverter converter;
    // Two float formats convert in one step without ARGB32 in between, so values outside 0 to 1
    // are not clamped to bytes.
    converter.first = s_FloatTables.floatToFloat[FloatSlotOf(source.GetFormat())][FloatSlotOf(destination.GetFormat())];
    ConvertImageRows(destination, source, converter);
}
