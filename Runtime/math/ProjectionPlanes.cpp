#include "Runtime/math/ProjectionPlanes.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/VectorGeometry.h"

#include <cmath>

namespace
{
// Row r3 + sign * row `row` of the matrix, unnormalised.
Plane CombineRows(const Matrix4x4f& m, int row, float sign)
{
    const Vector4f r3 = m.GetRow(3);
    const Vector4f r = m.GetRow(row);
    return Plane{r3.x + sign * r.x, r3.y + sign * r.y, r3.z + sign * r.z, r3.w + sign * r.w};
}

void NormalizePlane(Plane& plane)
{
    const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
    const float inverse = 1.0f / length;
    plane.a *= inverse;
    plane.b *= inverse;
    plane.c *= inverse;
    plane.d *= inverse;
}

void ExtractUnnormalized(const Matrix4x4f& matrix, Plane* out)
{
    out[kPlaneFrustumLeft] = CombineRows(matrix, 0, 1.0f);
    out[kPlaneFrustumRight] = CombineRows(matrix, 0, -1.0f);
    out[kPlaneFrustumBottom] = CombineRows(matrix, 1, 1.0f);
    out[kPlaneFrustumTop] = CombineRows(matrix, 1, -1.0f);
    out[kPlaneFrustumNear] = CombineRows(matrix, 2, 1.0f);
    out[kPlaneFrustumFar] = CombineRows(matrix, 2, -1.0f);
}
} // namespace

void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane* outPlanes)
{
    ExtractUnnormalized(matrix, outPlanes);
    for (int i = 0; i < kPlaneFrustumCount; ++i)
        NormalizePlane(outPlanes[i]);
}

void ExtractProjectionPlanesRobust(const Matrix4x4f& matrix, Plane* outPlanes)
{
    ExtractUnnormalized(matrix, outPlanes);
    for (int i = 0; i < kPlaneFrustumFar; ++i)
        NormalizePlane(outPlanes[i]);
    // The far normal of a (nearly) infinite projection is tiny, that of a scaled one huge:
    // divided by its largest component first, it neither overflows nor underflows, and
    // only components below 1e-16 count as none.
    Plane& far = outPlanes[kPlaneFrustumFar];
    float inverseLength = 0.0f;
    const Vector3f normal = NormalizeRobust(Vector3f(far.a, far.b, far.c), inverseLength, 1e-16f);
    far = Plane{normal.x, normal.y, normal.z, far.d * inverseLength};
}
