#pragma once

#include "Runtime/math/Vector2.h"

#include <cstdint>

// Rectangle and frustum helpers of the VR device's eye-texture code. Pure math; any thread.

// Fits a rectangle of the source (x, y, width, height in units of the source's size)
// into one of the destination by aspect ratio, each keeping its centre. Mode 1 shrinks
// the destination (letterbox); any other mode crops the source. The results are the
// minimum and maximum corners of both.
void VRComputeAspectFitRects(const Vector2f& sourceSize, const float sourceRect[4], const Vector2f& destinationSize,
    const float destinationRect[4], int32_t mode, Vector2f& sourceMin, Vector2f& sourceMax, Vector2f& destinationMin,
    Vector2f& destinationMax);

// Scales the angles of an off-axis frustum by factor, the near distance kept: each of
// the four edge offsets at the near distance becomes near x tan(factor x atan2(e, near)).
void VRScaleFrustumFov(float edges[4], float nearDistance, float factor);
