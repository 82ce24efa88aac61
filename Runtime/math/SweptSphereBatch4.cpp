/*
 * Moves single spheres in and out of four-column batches and tests four boxes at once against a
 * list of others. Both element accessors use the same addressing, so element 6 is column 2 of
 * batch 1. The overlap test is separate from them and keeps no state between calls.
 */
#include "Runtime/math/SweptSphereBatch4.h"

#include <emmintrin.h>

SweptSphereBatch4::Element SweptSphereBatch4::GetElement(const SweptSphereBatch4* batches, size_t i)
{
    const SweptSphereBatch4& batch = batches[i / 4];
    const size_t c = i % 4;
    return Element{ batch.index[c], Vector3f(batch.firstX[c], batch.firstY[c], batch.firstZ[c]),
        Vector3f(batch.secondX[c], batch.secondY[c], batch.secondZ[c]), batch.radius[c], batch.flag[c] != 0 };
}

void SweptSphereBatch4::SetElement(SweptSphereBatch4* batches, size_t i, const Element& element)
{
    SweptSphereBatch4& batch = batches[i / 4];
    const size_t c = i % 4;
    batch.index[c] = element.index;
    batch.firstX[c] = element.first.x;
    batch.firstY[c] = element.first.y;
    batch.firstZ[c] = element.first.z;
    batch.secondX[c] = element.second.x;
    batch.secondY[c] = element.second.y;
    batch.secondZ[c] = element.second.z;
    batch.radius[c] = element.radius;
    batch.flag[c] = element.flag ? 1u : 0u;
}

bool AnyBoxOverlapsBoxes4(const Vector3f4& center, const Vector3f4& extent, const BoxCenterExtent* boxes, size_t count)
{
    // Clearing the sign bit takes the absolute value of a float, so one compare covers both sides
    // of a box.
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 cx = _mm_load_ps(center.x), cy = _mm_load_ps(center.y), cz = _mm_load_ps(center.z);
    const __m128 ex = _mm_load_ps(extent.x), ey = _mm_load_ps(extent.y), ez = _mm_load_ps(extent.z);
    for (size_t i = 0; i < count; ++i)
    {
        const BoxCenterExtent& box = boxes[i];
        const __m128 dx = _mm_and_ps(_mm_sub_ps(cx, _mm_set1_ps(box.center[0])), signMask);
        const __m128 dy = _mm_and_ps(_mm_sub_ps(cy, _mm_set1_ps(box.center[1])), signMask);
        const __m128 dz = _mm_and_ps(_mm_sub_ps(cz, _mm_set1_ps(box.center[2])), signMask);
        // Boxes meet on an axis when the centre distance is at most the sum of the half sizes:
        // centres 0 and 3 with extents 1 and 2 touch, since 3 <= 3.
        const __m128 inX = _mm_cmple_ps(dx, _mm_add_ps(_mm_set1_ps(box.extent[0]), ex));
        const __m128 inY = _mm_cmple_ps(dy, _mm_add_ps(_mm_set1_ps(box.extent[1]), ey));
        const __m128 inZ = _mm_cmple_ps(dz, _mm_add_ps(_mm_set1_ps(box.extent[2]), ez));
        // A column's bit is set only when all three axes passed for it.
        if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), inZ)) != 0)
            return true;
    }
    return false;
}
