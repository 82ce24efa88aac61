/*
 * Looks up four shader decode factors by usage mode, either fixed or scaled by an intensity. The
 * scaled lookup passes the intensity through the gamma curve where linear values are wanted. At
 * intensity 1 both lookups agree for every mode, up to rounding, so their tables must change
 * together.
 */
#include "Runtime/shaders/TextureDecodeValues.h"

#include <cmath>

namespace
{
// 2^2.2 and 5^2.2 as the nearest floats.
constexpr float kDoubleRangeLinear = 4.5947938f;
constexpr float kRGBMRangeLinear = 34.493244f;
} // namespace

float GammaToLinearExtended(float x)
{
    // Negative input stays on this linear piece, so pow never gets a negative base.
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

Vector4f GetTextureDecodeValues(int32_t usageMode, bool decodeFlag)
{
    switch (usageMode)
    {
        case 1: case 7: return decodeFlag ? Vector4f(kDoubleRangeLinear, 1.0f, 0.0f, 0.0f) : Vector4f(2.0f, 1.0f, 0.0f, 0.0f);
        case 2: case 5: case 9: return decodeFlag ? Vector4f(kRGBMRangeLinear, 2.2f, 0.0f, 1.0f) : Vector4f(5.0f, 1.0f, 0.0f, 1.0f);
        case 4: return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
        default: return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}

Vector4f GetTextureDecodeValuesWithIntensity(int32_t usageMode, bool decodeFlag, int32_t activeColorSpace, float intensity)
{
    const float linearIntensity = activeColorSpace == 1 ? GammaToLinearExtended(intensity) : intensity;
    switch (usageMode)
    {
        case 0: return Vector4f(linearIntensity, 1.0f, 0.0f, 0.0f);
        case 1: case 7:
            // Doubling comes before the curve: intensity 0.5 gives exactly 1, while 4.5947938
            // times the converted 0.5 would give about 0.98.
            return Vector4f(decodeFlag ? GammaToLinearExtended(2.0f * intensity) : 2.0f * intensity, 1.0f, 0.0f, 0.0f);
        case 2: case 5: case 9:
            if (decodeFlag)
                return Vector4f(kRGBMRangeLinear * GammaToLinearExtended(intensity), 2.2f, 0.0f, 1.0f);
            return Vector4f(5.0f * linearIntensity, 1.0f, 0.0f, 1.0f);
        case 4: return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
        // Unlike mode 0, an unlisted mode ignores the intensity.
        default: return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}
