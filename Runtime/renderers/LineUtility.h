#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

namespace LineUtility
{
// The ascending indices of the positions a line keeps within the tolerance (a
// Ramer-Douglas-Peucker simplification: the first and last are always kept, a position
// stays when it lies farther than the tolerance from its segment). Fewer than two
// positions give nothing. `out` is emptied first.
void SimplifyIndices(const Vector3f* positions, int32_t count, float tolerance, dynamic_array<int32_t>& out);
} // namespace LineUtility
