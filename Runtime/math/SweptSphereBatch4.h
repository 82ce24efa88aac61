#pragma once

#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

// Four moving spheres in structure-of-arrays form, as the particle collision queries
// carry them: nine rows of four 32-bit columns, one column per element. Element i of
// an array of batches is column i mod 4 of batch i / 4.
struct alignas(16) SweptSphereBatch4
{
    int32_t index[4];
    float firstX[4], firstY[4], firstZ[4];
    float secondX[4], secondY[4], secondZ[4];
    float radius[4];
    uint32_t flag[4]; // non-zero = set

    struct Element
    {
        int32_t index;
        Vector3f first;
        Vector3f second;
        float radius;
        bool flag;
    };

    static Element GetElement(const SweptSphereBatch4* batches, size_t i);
    // Writes element i (column i mod 4 of batch i / 4) and leaves the other columns
    // alone; a set flag is stored as 1.
    static void SetElement(SweptSphereBatch4* batches, size_t i, const Element& element);
};

static_assert(sizeof(SweptSphereBatch4) == 9 * 16, "nine rows of four columns");

// Four boxes (centres or extents) as an x row, a y row and a z row, one column per box.
struct alignas(16) Vector3f4
{
    float x[4];
    float y[4];
    float z[4];
};

// One box of an overlap query: centre x, y, z, then extent (half size) x, y, z.
struct BoxCenterExtent
{
    float center[3];
    float extent[3];
};

// True when some box of the array overlaps one of the four boxes (touching faces
// count; a NaN means no overlap). Stops at the first overlapping box; all four
// columns always take part.
bool AnyBoxOverlapsBoxes4(const Vector3f4& center, const Vector3f4& extent, const BoxCenterExtent* boxes, size_t count);
