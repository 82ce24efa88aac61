#pragma once

#include <cstdint>

// The kit's half floats (IEEE 754 binary16). Half to float is exact. Float to half
// truncates normal values toward zero, rounds subnormal ones to nearest, and turns
// values beyond the largest finite half, and NaN, into infinity (of the value's sign).
namespace Geo
{
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);
} // namespace Geo
