/*
 * Builds the table that FloatToHalf indexes with a float's biased exponent. One constexpr function
 * computes an entry; it fills the table at compile time, and a start-up callback writes the same
 * values again.
 */
#include "Runtime/math/Half.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr FloatToHalfTableEntry MakeEntry(int index)
{
    // Unbiased exponent: index 127 is e = 0. For 1.0 the base is 15 << 11 = 0x7800, which
    // FloatToHalf rounds and halves to 0x3C00.
    const int e = index - 127;
    // Below 2^-25 everything rounds to zero; a shift of 24 clears the whole 23-bit mantissa.
    if (e < -25)
        return { 0, 24 };
    // Half subnormals: the implicit leading one becomes an explicit bit in base. At e = -25 base
    // is 1, which rounds up to the smallest subnormal.
    if (e <= -15)
        return { uint16_t(0x400 >> (-15 - e)), uint8_t(-e - 2) };
    if (e <= 15)
        return { uint16_t((e + 15) << 11), 12 };
    // Too large for a half: the mantissa is shifted out, leaving infinity.
    if (e <= 127)
        return { 0xF800, 24 };
    // Index 255 keeps its mantissa bits, so FloatToHalf can tell a NaN's payload from infinity.
    return { 0xF800, 12 };
}

struct TableBuilder
{
    FloatToHalfTableEntry entries[256];
    constexpr TableBuilder() : entries()
    {
        for (int i = 0; i < 256; ++i)
            entries[i] = MakeEntry(i);
    }
};

constexpr TableBuilder kBuiltTable;

RegisterRuntimeInitializeAndCleanup s_RegisterFloatToHalfTable([](void*) { InitFloatToHalfTable(); }, nullptr);
}

FloatToHalfTableEntry g_FloatToHalfTable[256] = {
#define QUARN_ENTRY(i) kBuiltTable.entries[i]
#define QUARN_ROW(i) QUARN_ENTRY(i), QUARN_ENTRY(i + 1), QUARN_ENTRY(i + 2), QUARN_ENTRY(i + 3), QUARN_ENTRY(i + 4), QUARN_ENTRY(i + 5), QUARN_ENTRY(i + 6), QUARN_ENTRY(i + 7)
#define QUARN_BLOCK(i) QUARN_ROW(i), QUARN_ROW(i + 8), QUARN_ROW(i + 16), QUARN_ROW(i + 24)
    QUARN_BLOCK(0), QUARN_BLOCK(32), QUARN_BLOCK(64), QUARN_BLOCK(96),
    QUARN_BLOCK(128), QUARN_BLOCK(160), QUARN_BLOCK(192), QUARN_BLOCK(224)
#undef QUARN_BLOCK
#undef QUARN_ROW
#undef QUARN_ENTRY
};

void InitFloatToHalfTable()
{
    for (int i = 0; i < 256; ++i)
        g_FloatToHalfTable[i] = MakeEntry(i);
}
