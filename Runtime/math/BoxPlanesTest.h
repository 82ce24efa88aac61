#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"

#include <cmath>
#include <cstdint>

// Whether the box lies at least partly on the positive side of every plane (n.p + d
// >= 0): false as soon as one plane has the whole box behind it. A count of 0 or
// less reads no plane and answers true; a NaN never rejects. Pure, any thread.
// Inline: callers test many boxes in a loop, and the call would cost as much as the
// test.
inline bool TestBoxAgainstPlanes(const Plane* planes, int32_t count, const AABB& box)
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
