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

// 16-bit half float to 32-bit float, exactly: signed zeros, subnormals (mantissa ×
// 2^-24), infinities and NaNs (mantissa moved up 13 bits) are kept.
inline float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1Fu)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise the mantissa.
        uint32_t e = 113;
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
