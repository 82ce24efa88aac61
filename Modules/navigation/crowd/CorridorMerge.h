#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Splices a short list of polygons near the start into a corridor at the furthest
// polygon the two share (its latest occurrence in the list), keeping the corridor past
// it. Both return false, the path unchanged, when nothing is shared. Growth makes the
// capacity exactly the new size.

// The list runs from the agent's polygon forward: list[0..j) then path[i..].
bool MergeCorridorPrefix(dynamic_array<PolygonRef>& path, const PolygonRef* list, int32_t count);
// The list holds the polygons visited while moving, the agent's polygon last: the ones
// after the shared polygon, newest first, then path[i..].
bool MergeCorridorVisited(dynamic_array<PolygonRef>& path, const PolygonRef* list, int32_t count);
