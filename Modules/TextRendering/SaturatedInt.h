#pragma once

#include <cstdint>

// Sizes and metrics from stored fonts and scripts may be any float: converted to an
// int32 they saturate (NaN gives 0) instead of leaving the integer range.
inline int32_t SaturatedInt32(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
