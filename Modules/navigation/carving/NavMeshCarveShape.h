#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

// One carving obstacle as the carver sees it, in world space: the shape kind (0 capsule,
// 1 box; others are ignored), its centre, its scaled half sizes along its own axes (a
// capsule: radius in x and z, half height caps included in y), its three unit axes and
// its world bounds. The obstacle component fills it on the main thread; carve jobs read
// copies.
struct NavMeshCarveShape
{
    int32_t m_Shape = 1;
    Vector3f m_Center{0, 0, 0};
    Vector3f m_Extents{0, 0, 0};
    Vector3f m_XAxis{1, 0, 0};
    Vector3f m_YAxis{0, 1, 0};
    Vector3f m_ZAxis{0, 0, 1};
    MinMaxAABB m_Bounds;
};
