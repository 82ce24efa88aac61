#pragma once

#include "Runtime/math/Vector3.h"

// The barycentric weights of p for the corners a, b, c of a non-degenerate triangle,
// computed in the plane that drops the axis along which the triangle's normal is
// largest (ties prefer x, then y); a point off the plane gets the weights of its
// projection along that axis.
void ComputeTriangleBarycentric(float out[3], const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);
