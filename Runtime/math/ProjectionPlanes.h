#pragma once

#include "Runtime/math/Intersection.h"

class Matrix4x4f;

// The six planes bounding what a world-to-clip (or projection) matrix keeps, in the
// order left, right, bottom, top, near, far, normals pointing inward and of unit
// length. Pure functions, any thread.
enum FrustumPlaneIndex
{
    kPlaneFrustumLeft,
    kPlaneFrustumRight,
    kPlaneFrustumBottom,
    kPlaneFrustumTop,
    kPlaneFrustumNear,
    kPlaneFrustumFar,
    kPlaneFrustumCount,
};

void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane* outPlanes);
// The same, except that the far plane is normalised without overflow or underflow:
// infinite and nearly infinite projections give a far normal near zero.
void ExtractProjectionPlanesRobust(const Matrix4x4f& matrix, Plane* outPlanes);
