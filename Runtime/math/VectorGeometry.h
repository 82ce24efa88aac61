#pragma once

#include "Runtime/math/Vector3.h"

// Vector routines that need more care than a dot or cross product: orthonormal
// bases, overflow-free normalisation, bounded steps towards a target and spherical
// interpolation of vectors. Pure functions on values, safe on any thread. Lengths
// below 1e-5 (Vector3f::epsilon) count as zero; cosines beyond +-0.99999 as parallel.

// A unit vector perpendicular to the unit vector n, in the YZ plane when |n.z| is
// above sqrt(1/2), otherwise in the XY plane.
Vector3f OrthoNormalVector(const Vector3f& n);

// u made unit length ((1, 0, 0) when too short), v made unit and orthogonal to it
// (OrthoNormalVector(u) when nothing of v is left).
void OrthoNormalize(Vector3f& u, Vector3f& v);
// The three vectors made an orthonormal set in the order u, v, w; a w left without
// length becomes u x v.
void OrthoNormalize(Vector3f& u, Vector3f& v, Vector3f& w);
// Gram-Schmidt without any degenerate-case handling (zero lengths give NaN).
void OrthoNormalizeFast(Vector3f& u, Vector3f& v, Vector3f& w);

// Three axes orthonormalised together, first to third, as the three-vector OrthoNormalize.
struct OrthoNormalAxes
{
    Vector3f axes[3];
};
void OrthoNormalizeAxes(OrthoNormalAxes& record);

// current moved towards target by at most maxDistance; the target itself, exactly,
// when within reach.
Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance);

// current turned towards target by at most maxRadians while its length moves towards
// the target's by at most maxMagnitude. Zero-length or parallel inputs fall back to
// MoveTowards; opposite ones turn about a perpendicular axis.
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadians, float maxMagnitude);

// Spherical interpolation of direction with linear interpolation of length; t is not
// clamped, so values outside 0..1 continue the rotation.
Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t);

// Unit vector of v without overflow or underflow for any finite input: components of
// magnitude at most epsilon count as zero, the others are divided by the largest
// before squaring. All components zero give (0, 1, 0) and invLength 0; otherwise
// invLength is the reciprocal of v's length.
Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon);
Vector3f NormalizeRobust(const Vector3f& v);
