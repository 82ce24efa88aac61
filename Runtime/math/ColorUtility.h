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

// The r, g, b of the colour as one shared-exponent word (red bits 0-8, green 9-17, blue
// 18-26, exponent 27-31): channels clamped to [0, 65408] (negatives and NaN to 0), the
// exponent from the largest channel, raised by one when it would round to 512; each
// mantissa floor(channel / 2^(E - 24) + 0.5). Alpha is not stored.
void EncodeRGB9E5(const ColorRGBA& color, uint32_t& out);
