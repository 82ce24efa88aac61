/*
 * Supplies row functions that convert pixels between packed integer formats or rescale them by
 * nearest or bilinear sampling. GetPixelBlitFunction maps formats to slots and returns a function
 * that works on one BlitSpan, or nullptr when there is none. Conversions come from a table filled
 * at start-up, built from per-slot Load and Store pairs that meet in an 8-bit Argb value.
 * PixelConverter wraps that lookup and, where no direct function exists, chains two through format
 * 5 with a temporary row. Tables are read-only once built, but each PixelConverter owns its
 * temporary row, so one instance must not convert on two threads at once.
 */
#include "Runtime/textures/PixelConverter.h"

#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{
// Converter slots: the twelve integer formats in their table order.
enum Slot
{
    // Stands for a format that has no converter. Its row and column in the table stay null, and
    // kSlotCount must remain last because it sizes that table.
    kSlotNone,
    kSlotLuminance8,
    kSlotAlpha8,
    kSlotRGB565,
    kSlotRGB24,
    kSlotARGB1555,
    kSlotARGB4444,
    kSlotARGB32,
    kSlotBGR24,
    kSlotABGR32,
    kSlotRGBA4444,
    kSlotBGRA32,
    kSlotRGBA32,
    kSlotCount
};

int SlotOf(TextureFormat format)
{
    switch (format)
    {
        case 1001: return kSlotLuminance8;
        case 1: return kSlotAlpha8;
        case 7: return kSlotRGB565;
        case 3: return kSlotRGB24;
        case 1002: return kSlotARGB1555;
        case 2: return kSlotARGB4444;
        case 5: return kSlotARGB32;
        case 8: return kSlotBGR24;
        case 1000: return kSlotABGR32;
        case 13: return kSlotRGBA4444;
        case 14: return kSlotBGRA32;
        case 4: return kSlotRGBA32;
        default: return kSlotNone;
    }
}

// Each product is truncated on its own, so the three parts for 255 are 76, 149 and 29: white
// becomes 254, and a sum never overflows a byte. The fourth column is padding.
struct LuminanceTable
{
    uint8_t entries[256][4];
    LuminanceTable()
    {
        for (int v = 0; v < 256; ++v)
        {
            entries[v][0] = uint8_t(float(v) * 0.299f);
            entries[v][1] = uint8_t(float(v) * 0.587f);
            entries[v][2] = uint8_t(float(v) * 0.114f);
            entries[v][3] = 0;
        }
    }
};

// Built on the first call; the language makes that initialisation safe against concurrent first
// callers.
const LuminanceTable& LuminanceData()
{
    static const LuminanceTable s_Table;
    return s_Table;
}

// Assembled from bytes, low byte first, so the pointer needs no alignment and the result does not
// depend on the processor's byte order.
inline uint32_t Load16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

inline void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint32_t Widen4(uint32_t v)
{
    return v * 17;
}

// Copies the top bits into the gap, so that 0 stays 0 and 31 becomes 255. 16 becomes 128 + 4 =
// 132, and the narrowing shift 132 >> 3 gives 16 again, so widening loses nothing.
inline uint32_t Widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

inline uint32_t Widen6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

// One pixel of a slot's layout read as 8-bit A, R, G, B (channels widened by bit
// replication, a missing alpha opaque) and written from them (channels narrowed by
// truncation).
struct Argb
{
    // The member order matters: each Load fills this struct by position, alpha first.
    uint8_t a, r, g, b;
};

// Left undefined on purpose of the scheme below: each slot used in the table needs its own
// specialisation, and a missing one stops the build. Every Store takes the luminance table so that
// ConvertRow can call them all alike.
template<int S>
struct Layout;

template<>
struct Layout<kSlotLuminance8>
{
    static constexpr int kBytes = 1;
    static Argb Load(const uint8_t* p) { return {255, p[0], p[0], p[0]}; }
    // Pure red (255, 0, 0) stores 76. Alpha is dropped.
    static void Store(uint8_t* p, Argb c, const uint8_t (*lum)[4]) { p[0] = uint8_t(lum[c.r][0] + lum[c.g][1] + lum[c.b][2]); }
};

template<>
struct Layout<kSlotAlpha8>
{
    static constexpr int kBytes = 1;
    // The colour reads as black, so converting this format to one without alpha gives black
    // pixels.
    static Argb Load(const uint8_t* p) { return {p[0], 0, 0, 0}; }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4]) { p[0] = c.a; }
};

template<>
struct Layout<kSlotRGB565>
{
    static constexpr int kBytes = 2;
    static Argb Load(const uint8_t* p)
    {
        const uint32_t v = Load16(p);
        return {255, uint8_t(Widen5(v >> 11)), uint8_t(Widen6((v >> 5) & 63)), uint8_t(Widen5(v & 31))};
    }
    // (200, 100, 50) becomes the fields 25, 25 and 6, the word 0xCB26; Load widens it back to
    // (206, 101, 49).
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4]) { Store16(p, (uint32_t(c.r >> 3) << 11) | (uint32_t(c.g >> 2) << 5) | (c.b >> 3)); }
};

template<>
struct Layout<kSlotRGB24>
{
    static constexpr int kBytes = 3;
    static Argb Load(const uint8_t* p) { return {255, p[0], p[1], p[2]}; }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4])
    {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

template<>
struct Layout<kSlotARGB1555>
{
    static constexpr int kBytes = 2;
    static Argb Load(const uint8_t* p)
    {
        const uint32_t v = Load16(p);
        // The single alpha bit reads as 0 or 255. Store keeps only the top bit of alpha, so 127
        // becomes 0 and 128 becomes 255.
        return {uint8_t((v & 0x8000) ? 255 : 0), uint8_t(Widen5((v >> 10) & 31)), uint8_t(Widen5((v >> 5) & 31)), uint8_t(Widen5(v & 31))};
    }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4])
    {
        Store16(p, (uint32_t(c.a >> 7) << 15) | (uint32_t(c.r >> 3) << 10) | (uint32_t(c.g >> 3) << 5) | (c.b >> 3));
    }
};

template<>
struct Layout<kSlotARGB4444>
{
    static constexpr int kBytes = 2;
    static Argb Load(const uint8_t* p)
    {
        const uint32_t v = Load16(p);
        // The word 0xF80C reads as A 255, R 136, G 0, B 204. The top field needs no mask, since
        // Load16 yields 16 bits at most.
        return {uint8_t(Widen4(v >> 12)), uint8_t(Widen4((v >> 8) & 15)), uint8_t(Widen4((v >> 4) & 15)), uint8_t(Widen4(v & 15))};
    }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4])
    {
        Store16(p, (uint32_t(c.a >> 4) << 12) | (uint32_t(c.r >> 4) << 8) | (uint32_t(c.g >> 4) << 4) | (c.b >> 4));
    }
};

template<>
struct Layout<kSlotRGBA4444>
{
    static constexpr int kBytes = 2;
    static Argb Load(const uint8_t* p)
    {
        const uint32_t v = Load16(p);
        // The same word 0xF80C reads here as R 255, G 136, B 0, A 204, with alpha in the lowest
        // four bits.
        return {uint8_t(Widen4(v & 15)), uint8_t(Widen4(v >> 12)), uint8_t(Widen4((v >> 8) & 15)), uint8_t(Widen4((v >> 4) & 15))};
    }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4])
    {
        Store16(p, (uint32_t(c.r >> 4) << 12) | (uint32_t(c.g >> 4) << 8) | (uint32_t(c.b >> 4) << 4) | (c.a >> 4));
    }
};

// Byte-order layouts: the byte index of A, R, G, B (-1 absent).
template<int Bytes, int A, int R, int G, int B>
struct ByteLayout
{
    static constexpr int kBytes = Bytes;
    // The inner conditional keeps the index non-negative for layouts without alpha, where the
    // expression is still compiled though its value is not used.
    static Argb Load(const uint8_t* p) { return {uint8_t(A < 0 ? 255 : p[A < 0 ? 0 : A]), p[R], p[G], p[B]}; }
    static void Store(uint8_t* p, Argb c, const uint8_t (*)[4])
    {
        if constexpr (A >= 0)
            p[A] = c.a;
        p[R] = c.r;
        p[G] = c.g;
        p[B] = c.b;
    }
};

template<>
struct Layout<kSlotARGB32> : ByteLayout<4, 0, 1, 2, 3>
{
};
template<>
struct Layout<kSlotBGR24> : ByteLayout<3, -1, 2, 1, 0>
{
};
template<>
struct Layout<kSlotABGR32> : ByteLayout<4, 0, 3, 2, 1>
{
};
// Arguments are the pixel size, then the byte positions of A, R, G and B: here blue is byte 0 and
// alpha byte 3.
template<>
struct Layout<kSlotBGRA32> : ByteLayout<4, 3, 2, 1, 0>
{
};
template<>
struct Layout<kSlotRGBA32> : ByteLayout<4, 3, 0, 1, 2>
{
};

// Load returns the whole pixel by value before Store writes, so source and destination may be the
// same row if the destination pixel is no larger than the source pixel. The table is fetched once,
// outside the loop.
template<int S, int D>
void ConvertRow(const BlitSpan& span)
{
    const uint8_t (*lum)[4] = LuminanceData().entries;
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        Layout<D>::Store(out, Layout<S>::Load(in), lum);
        in += Layout<S>::kBytes;
        out += Layout<D>::kBytes;
    }
}

// A 32-bit word rotation or reversal: the common byte-order pairs in one operation
// per pixel.
template<int Rotate>
void RotateRow32(const BlitSpan& span)
{
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        // On a little-endian word, RGBA bytes 11 22 33 44 load as 0x44332211; rotating left by 8
        // gives 0x33221144, stored as 44 11 22 33, which is ARGB. Rotate 0 stands for full byte
        // reversal, which also avoids an undefined shift by 32.
        uint32_t v;
        memcpy(&v, in + 4 * i, 4);
        if constexpr (Rotate == 0)
            v = __builtin_bswap32(v);
        else
            v = (v << Rotate) | (v >> (32 - Rotate));
        memcpy(out + 4 * i, &v, 4);
    }
}

// Indexed by source slot, then destination slot; a pair that is not added stays null.
struct DirectConverters
{
    PixelBlitFunction table[kSlotCount][kSlotCount] = {};

    template<int S, int D>
    void Add()
    {
        table[S][D] = &ConvertRow<S, D>;
    }

    template<int S, int... D>
    void AddFrom()
    {
        (Add<S, D>(), ...);
    }

    // ARGB32 is the hub: every other slot has a converter to it and from it, so any two different
    // slots are at most two steps apart. PixelConverter relies on this; a new slot needs both
    // directions.
    DirectConverters()
    {
        AddFrom<kSlotLuminance8, kSlotRGB565, kSlotRGB24, kSlotARGB4444, kSlotARGB32>();
        AddFrom<kSlotAlpha8, kSlotARGB32>();
        AddFrom<kSlotRGB565, kSlotLuminance8, kSlotRGB24, kSlotBGR24, kSlotARGB4444, kSlotARGB32>();
        AddFrom<kSlotRGB24, kSlotLuminance8, kSlotRGB565, kSlotARGB4444, kSlotARGB32>();
        AddFrom<kSlotARGB1555, kSlotARGB32, kSlotRGBA32>();
        AddFrom<kSlotARGB4444, kSlotLuminance8, kSlotRGB565, kSlotRGB24, kSlotARGB32, kSlotABGR32>();
        AddFrom<kSlotARGB32, kSlotLuminance8, kSlotAlpha8, kSlotRGB565, kSlotRGB24, kSlotARGB1555, kSlotARGB4444,
            kSlotBGR24, kSlotABGR32, kSlotRGBA4444, kSlotBGRA32, kSlotRGBA32>();
        AddFrom<kSlotBGR24, kSlotARGB32>();
        AddFrom<kSlotABGR32, kSlotARGB32>();
        AddFrom<kSlotRGBA4444, kSlotARGB32, kSlotABGR32>();
        AddFrom<kSlotBGRA32, kSlotARGB32, kSlotABGR32>();
        AddFrom<kSlotRGBA32, kSlotARGB1555, kSlotARGB32, kSlotABGR32>();
        // Byte-order pairs as word operations (same bytes as the generic rows).
        table[kSlotARGB32][kSlotBGRA32] = &RotateRow32<0>;
        // These assignments must follow the AddFrom calls, which write to the same cells.
        table[kSlotBGRA32][kSlotARGB32] = &RotateRow32<0>;
        table[kSlotRGBA32][kSlotARGB32] = &RotateRow32<8>;
        table[kSlotARGB32][kSlotRGBA32] = &RotateRow32<24>;
    }
};

// Filled during static initialisation, so a lookup made from another file's static constructor may
// come before the table is ready.
const DirectConverters s_DirectConverters;

// x is a 16.16 column position. Starting at 0x8000 with a step of 0x18000 it reads columns 0, 2, 3
// and 5. Nothing is clamped, so the caller must choose x, xStep and count to stay inside the row.
template<int Bytes>
void ScaleSpanNearest(const BlitSpan& span)
{
    const uint8_t* in = span.sourceRow0;
    uint8_t* out = span.destination;
    uint32_t x = span.x;
    for (uint64_t i = 0; i < span.count; ++i)
    {
        memcpy(out, in + size_t(x >> 16) * Bytes, Bytes);
        out += Bytes;
        x += uint32_t(span.xStep);
    }
}

// Bilinear blend of one packed pixel word per field: every field of the layout
// blended alike, so one scaler serves each channel order. A neighbour whose weight
// is 0 is never read: the last column of a view without padding has no right
// neighbour.
template<int Bytes, int WeightBits, uint32_t... FieldMasks>
struct ScaleSpanBilinear
{
    // Short pixels are assembled low byte first, which is the bit order that the field masks
    // expect; Write is its exact mirror.
    static uint32_t Read(const uint8_t* p)
    {
        if constexpr (Bytes == 4)
        {
            uint32_t v;
            memcpy(&v, p, 4);
            return v;
        }
        uint32_t v = 0;
        for (int i = 0; i < Bytes; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        return v;
    }

    static void Write(uint8_t* p, uint32_t v)
    {
        if constexpr (Bytes == 4)
        {
            memcpy(p, &v, 4);
            return;
        }
        for (int i = 0; i < Bytes; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }

    // floor((a + b) / 2) in every byte at once: the blend of two 8-bit fields at weight
    // one half, exactly.
    static uint32_t HalfBlendBytes(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

    // Must agree with the scalar version, since one row can use both. For 1 and 2 the average
    // rounds up to 2, the differing low bit takes off 1, and the result is 1.
    static __m128i HalfBlendBytes(__m128i a, __m128i b)
    {
        // The rounding-up average less the dropped low bit: floor((a + b) / 2).
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    }

    // Splits eight pixels of each row into even and odd columns, then averages across before down,
    // as the scalar loop does. The order shows in the result: for 0, 1 above 2, 1 it gives 0 and
    // 1, then 0, whereas down first would give 1 and 1, then 1. The float shuffles only move bits.
    static __m128i HalveEightPixels(const uint8_t* p0, const uint8_t* p1)
    {
        const __m128 a0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0)));
        const __m128 b0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 16)));
        const __m128 a1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)));
        const __m128 b1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 16)));
        const __m128i even0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i even1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
        return HalfBlendBytes(HalfBlendBytes(even0, odd0), HalfBlendBytes(even1, odd1));
    }

    // Fields are shifted down first, as the top byte of a word would overflow 32 bits when
    // multiplied. With 8 weight bits, 100 and 200 at weight 64 give (100 × 192 + 200 × 64) >> 8 =
    // 125. The result never exceeds the larger input, so it cannot spill into the next field.
    static uint32_t Field(uint32_t left, uint32_t right, uint32_t mask, uint32_t weight)
    {
        constexpr uint32_t W = 1u << WeightBits;
        const int shift = __builtin_ctz(mask);
        const uint32_t l = (left & mask) >> shift;
        const uint32_t r = (right & mask) >> shift;
        return (l * (W - weight) + r * weight) >> WeightBits;
    }

    // The masks must not overlap and must cover the whole pixel, because bits outside them come
    // out as 0.
    static uint32_t Blend(uint32_t left, uint32_t right, uint32_t weight)
    {
        uint32_t out = 0;
        ((out |= Field(left, right, FieldMasks, weight) << __builtin_ctz(FieldMasks)), ...);
        return out;
    }

    static void Row(const BlitSpan& span)
    {
        constexpr uint32_t W = 1u << WeightBits;
        const uint8_t* row0 = span.sourceRow0;
        const uint8_t* row1 = span.sourceRow1;
        uint8_t* out = span.destination;
        uint32_t x = span.x;
        // Cuts the 16-bit fraction to the weight's precision: 0x8000 becomes 128 with 8 bits, 16
        // with 5 and 8 with 4. It must be below 0x10000, or W - weight would wrap.
        const uint32_t fy = span.yFraction >> (16 - WeightBits);
        // The whole-word averages fit only four one-byte fields at weight 128. The test below also
        // asks for a step without a fraction, which keeps the horizontal weight at one half along
        // the entire span; the bytes then equal those of the general loop.
        constexpr bool kByteFields = Bytes == 4 && WeightBits == 8;
        // The 2 × 2 halving of mipmaps (every weight one half) as whole-word averages.
        if (kByteFields && fy == W / 2 && (span.x >> 8 & (W - 1)) == W / 2 && (uint32_t(span.xStep) & 0xFFFF) == 0)
        {
            uint64_t i = 0;
            if (span.xStep == 0x20000)
            {
                // Exact halving: four destination pixels from eight source pixels of each
                // row at a time.
                const uint8_t* p0 = row0 + size_t(x >> 16) * Bytes;
                const uint8_t* p1 = row1 + size_t(x >> 16) * Bytes;
                // Each round uses 32 source bytes per row and writes 16, exactly the pixels that
                // the scalar loop would read, so it does not run past them.
                for (; i + 4 <= span.count; i += 4, p0 += 32, p1 += 32, out += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), HalveEightPixels(p0, p1));
                // The vector loop moved only its pointers, so x has to catch up before the scalar
                // loop resumes. With a count of 10, eight pixels are done, x moves on 16 columns
                // and two pixels remain.
                x += uint32_t(i) * 0x20000u;
            }
            for (; i < span.count; ++i)
            {
                const uint8_t* p0 = row0 + size_t(x >> 16) * Bytes;
                const uint8_t* p1 = row1 + size_t(x >> 16) * Bytes;
                Write(out, HalfBlendBytes(HalfBlendBytes(Read(p0), Read(p0 + Bytes)), HalfBlendBytes(Read(p1), Read(p1 + Bytes))));
                out += Bytes;
                x += uint32_t(span.xStep);
            }
            return;
        }
        for (uint64_t i = 0; i < span.count; ++i)
        {
            const size_t h = x >> 16;
            // For x = 0x14000 the column is 1 and the weight is 64 with 8 bits or 4 with 4 bits.
            const uint32_t fx = (x >> (16 - WeightBits)) & (W - 1);
            const uint8_t* p0 = row0 + h * Bytes;
            uint32_t top = Read(p0);
            if (fx != 0)
                top = Blend(top, Read(p0 + Bytes), fx);
            uint32_t result = top;
            // At weight 0 sourceRow1 is not touched, so the last row of an image needs no row
            // below it.
            if (fy != 0)
            {
                const uint8_t* p1 = row1 + h * Bytes;
                uint32_t bottom = Read(p1);
                if (fx != 0)
                    bottom = Blend(bottom, Read(p1 + Bytes), fx);
                result = Blend(top, bottom, fy);
            }
            Write(out, result);
            out += Bytes;
            x += uint32_t(span.xStep);
        }
    }
};

typedef ScaleSpanBilinear<1, 8, 0xFFu> BilinearOneByte;
// Weights have as few bits as the narrowest field here, giving 32 blend steps; the 4444 version
// has 16.
typedef ScaleSpanBilinear<2, 5, 0xF800u, 0x07E0u, 0x001Fu> Bilinear565;
typedef ScaleSpanBilinear<3, 8, 0xFFu, 0xFF00u, 0xFF0000u> BilinearThreeBytes;
typedef ScaleSpanBilinear<2, 4, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu> Bilinear4444;
typedef ScaleSpanBilinear<4, 8, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u> BilinearFourBytes;
} // namespace

// Conversion needs two different formats that both have slots. The two scaling kinds look only at
// a, so the caller must convert separately if the formats differ.
PixelBlitFunction GetPixelBlitFunction(TextureFormat a, TextureFormat b, int kind)
{
    switch (kind)
    {
        case kPixelBlitConvert:
        {
            const int from = SlotOf(a);
            const int to = SlotOf(b);
            if (from == kSlotNone || to == kSlotNone || a == b)
                return nullptr;
            return s_DirectConverters.table[from][to];
        }
        case kPixelBlitNearest:
            // Nearest sampling copies whole pixels, so only their size matters and formats without
            // a slot work too, up to four bytes.
            switch (GetTexturePixelLayout(a).bytesPerPixel)
            {
                case 1: return &ScaleSpanNearest<1>;
                case 2: return &ScaleSpanNearest<2>;
                case 3: return &ScaleSpanNearest<3>;
                case 4: return &ScaleSpanNearest<4>;
                default: return nullptr;
            }
        case kPixelBlitBilinear:
            switch (SlotOf(a))
            {
                case kSlotLuminance8:
                case kSlotAlpha8: return &BilinearOneByte::Row;
                case kSlotRGB565: return &Bilinear565::Row;
                case kSlotRGB24:
                case kSlotBGR24: return &BilinearThreeBytes::Row;
                case kSlotARGB4444:
                case kSlotRGBA4444: return &Bilinear4444::Row;
                case kSlotARGB32:
                case kSlotABGR32:
                case kSlotBGRA32:
                case kSlotRGBA32: return &BilinearFourBytes::Row;
                // ARGB1555 has a slot but no bilinear scaler, so it ends here as well.
                default: return nullptr;
            }
        default: return nullptr;
    }
}

// Formats 7 to 4 have no direct entry and go 7 to 5, then 5 to 4. Equal formats also find none and
// take two steps. The pointers stay null for formats without slots and for 5 to 5, and Convert
// calls them untested, so such pairs must be kept away from it.
PixelConverter::PixelConverter(TextureFormat source, TextureFormat destination)
{
    m_First = GetPixelBlitFunction(source, destination, kPixelBlitConvert);
    if (m_First != nullptr)
        return;
    m_TwoStep = true;
    m_First = GetPixelBlitFunction(source, 5, kPixelBlitConvert);
    m_Second = GetPixelBlitFunction(5, destination, kPixelBlitConvert);
    // The size of one pixel of format 5, which the temporary row holds.
    m_IntermediateBytes = 4;
}

PixelConverter::~PixelConverter()
{
    delete[] m_TemporaryRow;
}

void PixelConverter::Convert(const void* source, void* destination, uint64_t count)
{
    BlitSpan span = {};
    span.count = count;
    if (!m_TwoStep)
    {
        span.destination = static_cast<uint8_t*>(destination);
        span.sourceRow0 = static_cast<const uint8_t*>(source);
        m_First(span);
        return;
    }
    // The row only grows and is reused by later calls. A count of 0 on a fresh converter skips the
    // allocation, and both row functions then do nothing.
    if (m_TemporaryCapacity < count)
    {
        delete[] m_TemporaryRow;
        // The old row is released first because its contents are never needed again. The new one
        // has a spare pixel at the end, zeroed below.
        m_TemporaryRow = new (std::nothrow) uint8_t[size_t(count + 1) * size_t(m_IntermediateBytes)];
        if (m_TemporaryRow == nullptr)
        {
            // Makes the next call try the allocation again instead of using a null row; this call
            // leaves the destination unwritten.
            m_TemporaryCapacity = 0;
            return;
        }
        memset(m_TemporaryRow + size_t(count) * size_t(m_IntermediateBytes), 0, size_t(m_IntermediateBytes));
        m_TemporaryCapacity = count;
    }
    span.destination = m_TemporaryRow;
    span.sourceRow0 = static_cast<const uint8_t*>(source);
    m_First(span);
    span.destination = static_cast<uint8_t*>(destination);
    span.sourceRow0 = m_TemporaryRow;
    // Has to come after the first step, whose output it reads.
    m_Second(span);
}

// Hands out the same table that ConvertRow uses, as 256 rows of four bytes; it stays valid until
// the program ends.
const uint8_t (*GetLuminanceTable())[4]
{
    return LuminanceData().entries;
}
