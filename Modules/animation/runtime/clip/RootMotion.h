#pragma once

// The transform operations root-motion extraction is built from.

#include "Modules/animation/runtime/blob/Blob.h"

// a when flag, else b.
xform SelectXform(bool flag, const xform& a, const xform& b);
// d composed with itself n times; the identity for n <= 0.
xform XformPower(const xform& d, int32_t n);
// x carried across cycles completed cycles of the motion that goes from start to stop
// (backwards when speed or cycles is negative).
xform CycleXform(const xform& x, const xform& start, const xform& stop, float cycles, float speed);
// Adds the unrotated offset translation, turns by offsetQ, then takes the baked parts
// from the reference.
xform ApplyMotionOffset(const xform& x, const float4& offsetT, const float4& offsetQ, const xform& reference, bool bakeQ, bool bakeY, bool bakeXZ);
// The rotation about the vertical axis left of q; the identity when none is left.
float4 RootMotionYaw(const float4& q);
