#include "Runtime/math/BoxPlanesTest.h"

#include <cmath>

bool TestBoxAgainstPlanes(const Plane* planes, int32_t count, const AABB& box)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    for (int32_t i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        const float s = p.a * c.x + p.b * c.y + p.c * c.z + p.d;
        const float r = std::fabs(p.a) * e.x + std::fabs(p.b) * e.y + std::fabs(p.c) * e.z;
        // Strictly behind: a box touching the plane stays, and a NaN compares false.
        if (r + s < 0.0f)
            return false;
    }
    return true;
}
