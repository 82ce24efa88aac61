#include "Runtime/cameras/CubemapFilters.h"

#include <cmath>

float CalculateGlossyMipLevel(int32_t width, int32_t mip)
{
    constexpr float kTopLevel = 7.0f;
    if ((width >> mip) == 1)
        return kTopLevel;
    // The glossiness steps by a sixth per mip, summed as the filter loop sums it.
    float glossiness = 1.0f / 6.0f;
    for (int32_t i = 1; i < mip; ++i)
        glossiness += 1.0f / 6.0f;
    const float d = float(width) * 2.0f * std::pow(glossiness, 1.9f);
    if (d >= 256.0f)
        return kTopLevel + (d - 256.0f) / 256.0f;
    // The largest power of two not above d, searched down to 2^0: below d = 1 (a
    // cubemap narrower than 16 texels at its first glossy mip) the level comes from
    // k = 0 rather than from ever smaller powers.
    int k = 7;
    while (k > 0 && float(1 << k) > d)
        --k;
    const float power = float(1 << k);
    return float(k - 1) + (d - power) / power;
}
