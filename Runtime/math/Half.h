#pragma once

#include <cstdint>
#include <cstring>

// 32-bit floats to 16-bit half floats through a table indexed by the float's biased
// exponent. Each entry holds the half's exponent bits doubled and a mantissa shift one
// short, so one extra mantissa bit is left for rounding to nearest with ties away from
// zero. Values beyond the half range become infinity, NaNs stay NaNs with their sign.
struct FloatToHalfTableEntry
{
    uint16_t base;
    uint8_t shift;
};

extern FloatToHalfTableEntry g_FloatToHalfTable[256];

// Fills the table (it is also built at compile time, so conversions before start-up
// are correct). Registered as a start-up callback.
void InitFloatToHalfTable();

inline uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t index = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    const uint32_t sign = (bits >> 16) & 0x8000;
    const FloatToHalfTableEntry entry = g_FloatToHalfTable[index];
    const uint32_t v = (mantissa >> entry.shift) | entry.base;
    if (index != 255 || mantissa == 0)
        return uint16_t(sign | ((v + 1) >> 1));
    // NaN: force the top mantissa bit so that the half stays a NaN.
    return uint16_t(sign | (((((v >> 8) | 2) << 8) | (v & 0xFF)) >> 1));
}
