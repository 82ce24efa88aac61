#pragma once

#include "Runtime/math/Vector4.h"

#include <cstdint>

// The four-float vector shaders decode an encoded texture with, by the texture's usage
// mode: RGBM of range 5 (modes 2, 5, 9), double range (1, 7), mode 4, and plain (every
// other mode). decodeFlag: the project renders in linear space and the texture holds
// gamma data. Pure functions.
Vector4f GetTextureDecodeValues(int32_t usageMode, bool decodeFlag);
// The same with an intensity folded in; activeColorSpace as GetActiveColorSpace.
Vector4f GetTextureDecodeValuesWithIntensity(int32_t usageMode, bool decodeFlag, int32_t activeColorSpace, float intensity);
// x / 12.92 up to 0.04045, ((x + 0.055) / 1.055)^2.4 below 1, 1 at 1, x^2.2 above.
float GammaToLinearExtended(float x);
