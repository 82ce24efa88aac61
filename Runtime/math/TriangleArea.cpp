/*
 * Computes triangle areas: both 2D overloads feed one trapezoid sum, while the 3D version uses a
 * cross product.
 */
#include "Runtime/math/TriangleArea.h"

#include <cmath>

namespace
{
float TrapezoidArea(float x0, float y0, float x1, float y1, float x2, float y2)
{
    // Each product is twice the signed area between an edge and the x axis: (0, 0), (0, 1), (1, 0)
    // gives 0.5 * (0 + 1 + 0) = 0.5.
    return 0.5f * (((x1 - x0) * (y1 + y0) + (x2 - x1) * (y1 + y2)) + (x0 - x2) * (y2 + y0));
}
}

float TriangleArea2D(const Vector2f& p0, const Vector2f& p1, const Vector2f& p2)
{
    return TrapezoidArea(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
}

float TriangleArea2D(const Vector3f triangle[3])
{
    return TrapezoidArea(triangle[0].x, triangle[0].y, triangle[1].x, triangle[1].y, triangle[2].x, triangle[2].y);
}

float TriangleArea3D(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    const Vector3f c = Cross(p1 - p0, p2 - p0);
    return 0.5f * std::sqrt((c.x * c.x + c.y * c.y) + c.z * c.z);
}
