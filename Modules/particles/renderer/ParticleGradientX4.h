#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"

class MinMaxGradient;

// Particle colours four at a time: each particle with its own time t and random r,
// results as RGBA32. Stateless; any thread.

// Each channel clamped to 0..1, then trunc(v x 255 + 0.5).
void ColorRGBAfToRGBA32(ColorRGBA32& out, const ColorRGBA& color);
// Between the value's minColor and maxColor by r, in bytes.
void EvaluateColorLerpX4(ColorRGBA32 out[4], const MinMaxGradient& value, const float r[4]);
// The gradient interpolated between its keys (blend mode).
void EvaluateOptimizedGradientX4(ColorRGBA32 out[4], const Gradient& gradient, const float t[4]);
// The gradient stepped to its keys (fixed mode).
void EvaluateGradientX4(ColorRGBA32 out[4], const Gradient& gradient, const float t[4]);
// a + (((b - a) x trunc(255 r) + 128) >> 8) per channel, in 16-bit arithmetic.
ColorRGBA32 BlendColorBytes(ColorRGBA32 a, ColorRGBA32 b, float r);
