#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Merges vertices of exactly the same position (0.0 equals -0.0; a NaN coordinate
// never matches), so that a collision mesh shares its corners. The positions are
// compacted in place, keeping the first of each position in order; remap receives,
// per input vertex, the index of the vertex it became, and every index of the list
// is replaced by its remapped value. True when a vertex was merged; false when every
// position was unique (remap is then the identity), and false with positions and
// indices unchanged when an index lies outside the vertices (remap the identity).
bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<int32_t>& indices, dynamic_array<int32_t>& remap);
