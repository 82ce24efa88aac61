#pragma once

#include "Runtime/math/Vector3.h"

// The point of triangle abc nearest to p: a vertex, a point of an edge or of the
// interior, found by the Voronoi region p lies in. A pure function; a degenerate
// triangle gives a vertex or an edge point where it can and is otherwise undefined.
Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c);
