#pragma once

#include "Runtime/math/Color.h"

#include <cstdint>

class EngineString;

// Conversions between textual, packed 8-bit and float colours. Pure functions.

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (hexadecimal digits in either case; a
// missing alpha is 255) or one of 22 colour names compared case-insensitively.
// False, with *out opaque white, for anything else.
bool ParseHtmlColor(const EngineString& text, ColorRGBA32* out);

// RGB scaled by 1 / range into colour bytes and a multiplier byte in alpha (at least
// 0.02, rounded up to a multiple of 1/255).
ColorRGBA32 EncodeRGBM(const float rgb[3], int range);

// (r, g, b) * (a * scale / 65025), alpha 1.
ColorRGBA PremultipliedColorFromRGBA32(ColorRGBA32 c, int scale);

// The channel (pixel & mask) >> shift multiplied by factor / 510 (integer division),
// at most 255, shifted back into place.
uint32_t MultiplyPackedChannel(uint32_t pixel, uint32_t factor, uint32_t mask, int shift);

// Shared-exponent packing of an HDR colour, the rule of OpenGL's EXT_texture_shared_exponent:
// 9-bit mantissas (bits 0-8 red, 9-17 green, 18-26 blue) and a 5-bit exponent (bits 27-31)
// biased by 15. Each component goes through ClampRGB9E5Component first; the exponent comes
// from the largest one and moves up by one when that one would round to 512. Used by the
// texture pixel writers, the renderers and everything else that stores the format.
uint32_t FloatToRGB9E5(float r, float g, float b);
// c > 0 gives min(c, 65408), the largest value the format holds; anything else
// (negatives, NaN) gives 0.
float ClampRGB9E5Component(float value);
