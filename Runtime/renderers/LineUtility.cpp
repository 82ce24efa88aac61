/*
 * Passes a line of at least two positions to the shared 3D simplifier, with one tolerance in all
 * four components.
 */
#include "Runtime/renderers/LineUtility.h"

#include "Runtime/math/PolylineSimplification.h"
#include "Runtime/math/Vector4.h"

void LineUtility::SimplifyIndices(const Vector3f* positions, int32_t count, float tolerance, dynamic_array<int32_t>& out)
{
    out.clear();
    if (count < 2)
        return;
    SimplifyPolyline3D(positions, count, Vector4f(tolerance, tolerance, tolerance, tolerance), out);
}
