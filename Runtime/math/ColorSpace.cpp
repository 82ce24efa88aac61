/*
 * Answers the active colour space through a registered function pointer, and converts single
 * channels and colour temperatures with closed formulas. The pointer is the one piece of shared
 * state. The conversions don't consult it, so choosing a curve to suit the colour space is left to
 * the caller.
 */
#include "Runtime/math/ColorSpace.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<ActiveColorSpaceQuery> s_ActiveColorSpaceQuery{ nullptr };

// Below 0 (and NaN) gives 0, above 1 gives 1.
float ClampFraction(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
}

void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query)
{
    s_ActiveColorSpaceQuery.store(query, std::memory_order_release);
}

int GetActiveColorSpace()
{
    // Loaded once, so the null test and the call use the same pointer even when another thread
    // withdraws the query in between.
    const ActiveColorSpaceQuery query = s_ActiveColorSpaceQuery.load(std::memory_order_acquire);
    return query != nullptr ? query() : -1;
}

float GammaToLinearSpace(float value)
{
    // Negative values take this linear piece too and stay negative, whereas LinearToGammaSpace
    // gives 0 for them.
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return powf((value + 0.055f) / 1.055f, 2.4f);
    if (value == 1.0f)
        return 1.0f;
    return powf(value, 2.2f);
}

float LinearToGammaSpace(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return 12.92f * value;
    if (value < 1.0f)
        return 1.055f * powf(value, 0.4166667f) - 0.055f;
    if (value == 1.0f)
        return 1.0f;
    return powf(value, 0.45454547f);
}

ColorRGBA CorrelatedColorTemperatureToRGB(float kelvin)
{
    float t, t2;
    // A NaN fails both range tests, and ClampFraction then turns each colour channel into 0.
    if (kelvin < 1000.0f)
    {
        t = 1.0f;
        t2 = 1.0f;
    }
    else if (kelvin > 40000.0f)
    {
        t = 40.0f;
        t2 = 1600.0f;
    }
    else
    {
        t = kelvin / 1000.0f;
        t2 = t * t;
    }
    const float threshold = 6.57f;

    float red = 1.0f;
    if (kelvin > 40000.0f)
        red = 0.32911316f;
    else if (!(t < threshold))
        red = ClampFraction((0.216422f * t + 1.35651f + 0.000633715f * t2) / (0.918711f * t - 3.24223f));

    float green;
    // At 2000 K, t is 2 and t2 is 4: green is 874.9 / 3446.5, about 0.254, blue about 0.013, and
    // red stays 1.
    if (t < threshold)
        green = ClampFraction((414.271f * t - 399.809f + 111.543f * t2) / (164.143f * t + 2779.24f + 84.7356f * t2));
    else
        green = ClampFraction((734.616f * t + 1370.38f + 0.689955f * t2) / (1699.87f * t - 4625.69f));

    float blue = 1.0f;
    if (!(t > threshold))
        blue = ClampFraction((348.963f - 523.53f * t + 183.62f * t2) / (2848.82f - 214.52f * t + 78.8614f * t2));

    return ColorRGBA(red, green, blue, 1.0f);
}
