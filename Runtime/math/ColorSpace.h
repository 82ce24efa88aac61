#pragma once

#include "Runtime/math/Color.h"

// The project's active colour space and colour temperatures.

// The colour spaces GetActiveColorSpace answers once player settings exist.
enum ColorSpace : int
{
    kGammaColorSpace = 0,
    kLinearColorSpace = 1,
};

// The player settings' colour space: 1 is linear, every other value is gamma; -1
// while no player settings object exists. Asked on every call (nothing cached).
int GetActiveColorSpace();

// The player settings publish their colour space through this query once they exist
// (and withdraw it with null); until then GetActiveColorSpace answers -1.
typedef int (*ActiveColorSpaceQuery)();
void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query);

// sRGB transfer curves for one channel. Values above 1 (and NaN) follow a plain
// power of 2.2 (or its inverse) so that HDR colours keep growing; exactly 1 stays 1.
float GammaToLinearSpace(float value);
// Values at or below 0 give 0.
float LinearToGammaSpace(float value);

// The colour of a correlated colour temperature in kelvin, clamped to 1000..40000 K,
// every channel in 0..1 and alpha 1.
ColorRGBA CorrelatedColorTemperatureToRGB(float kelvin);
