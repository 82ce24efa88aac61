#pragma once

#include "Runtime/math/Vector3.h"

#include <cstdint>

// The axis orders of a grid's cells: swizzle 0 to 5 (any other value counts as 0)
// reorders (x, y, z); the inverse swizzle undoes it.
inline Vector3f GridSwizzle(int32_t swizzle, const Vector3f& v)
{
    switch (swizzle)
    {
    case 1: return Vector3f(v.x, v.z, v.y);
    case 2: return Vector3f(v.y, v.x, v.z);
    case 3: return Vector3f(v.y, v.z, v.x);
    case 4: return Vector3f(v.z, v.x, v.y);
    case 5: return Vector3f(v.z, v.y, v.x);
    default: return v;
    }
}

inline Vector3f GridInverseSwizzle(int32_t swizzle, const Vector3f& v)
{
    switch (swizzle)
    {
    case 3: return GridSwizzle(4, v);
    case 4: return GridSwizzle(3, v);
    default: return GridSwizzle(swizzle, v);
    }
}
