#include "Runtime/GI/Enlighten/kit/GeoHalf.h"

#include <cmath>
#include <cstring>

namespace Geo
{
float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float result;
    memcpy(&result, &bits, 4);
    return result;
}

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
    // NaN, infinity and anything beyond 65504 (the largest finite half) become
    // infinity.
    if (magnitudeBits > 0x477FE000u)
        return uint16_t(sign | 0x7C00u);
    // Normal halves: from 2^-14 up, the mantissa truncated.
    if (magnitudeBits >= 0x38800000u)
        return uint16_t(sign | (((magnitudeBits >> 23) - 112) << 10) | ((magnitudeBits >> 13) & 0x3FFu));
    // Subnormal halves: multiples of 2^-24, rounded to nearest.
    float magnitude;
    memcpy(&magnitude, &magnitudeBits, 4);
    const uint32_t steps = uint32_t(std::lround(std::ldexp(magnitude, 24)));
    return uint16_t(sign | steps);
}
} // namespace Geo
