#pragma once

#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// Row functions over the pixel layouts of GetTexturePixelLayout: converters between
// the twelve integer formats (8-bit-or-narrower channels) and the nearest and
// bilinear span scalers of the remap. Pure functions of their span, any thread.

// One row of work. Converters read count pixels at sourceRow0 and write count pixels
// at destination; scalers also read sourceRow1 (bilinear), x and xStep (16.16 fixed
// point) and yFraction (the low 16 bits of the source y; a float in [0, 1) for the
// float scalers).
struct BlitSpan
{
    uint8_t* destination;
    const uint8_t* sourceRow0;
    const uint8_t* sourceRow1;
    uint64_t count;
    uint32_t x;
    int32_t xStep;
    union
    {
        uint32_t yFraction;
        float yFractionFloat;
    };
};

typedef void (*PixelBlitFunction)(const BlitSpan& span);

enum PixelBlitKind
{
    kPixelBlitConvert = 0,
    kPixelBlitNearest = 1,
    kPixelBlitBilinear = 2,
};

// Kind 0: the direct converter from a to b, null when either has no slot, a equals b
// or the pair converts in two steps. Kind 1: the nearest scaler for a's pixel size
// (1 to 4 bytes). Kind 2: the bilinear scaler of a's layout family, null for
// ARGB1555 and formats without a slot. Any other kind: null.
PixelBlitFunction GetPixelBlitFunction(TextureFormat a, TextureFormat b, int kind);

// The converter between two integer formats: direct, or two steps through ARGB32
// with a temporary row it owns. Lives for one blit; not thread-safe.
class PixelConverter
{
public:
    PixelConverter(TextureFormat source, TextureFormat destination);
    ~PixelConverter();
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;

    bool IsUsable() const { return m_TwoStep ? (m_First != nullptr && m_Second != nullptr) : m_First != nullptr; }
    bool IsTwoStep() const { return m_TwoStep; }
    // Converts count pixels; the converter must be usable.
    void Convert(const void* source, void* destination, uint64_t count);

    // The temporary row: (capacity + 1) pixels of the intermediate format, or null.
    const uint8_t* GetTemporaryRow() const { return m_TemporaryRow; }
    uint64_t GetTemporaryCapacity() const { return m_TemporaryCapacity; }

private:
    bool m_TwoStep = false;
    PixelBlitFunction m_First = nullptr;
    PixelBlitFunction m_Second = nullptr;
    uint8_t* m_TemporaryRow = nullptr;
    uint64_t m_TemporaryCapacity = 0;
    int32_t m_IntermediateBytes = 0;
};

// Entry v: trunc(v × 0.299), trunc(v × 0.587), trunc(v × 0.114), 0 in single
// precision; the luminance of (r, g, b) is [r][0] + [g][1] + [b][2]. Built once on
// first use.
const uint8_t (*GetLuminanceTable())[4];
