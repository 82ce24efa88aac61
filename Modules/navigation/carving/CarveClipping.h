#pragma once

#include "Runtime/math/Intersection.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Cutting vertex loops by planes. A convex volume is a list of planes with outward
// normals: a point p is inside when a p.x + b p.y + c p.z + d <= 0 for every plane.
// Edge labels name, per loop vertex, where the loop's edge ending there comes from: k
// below 0x80 the input edge ending at input vertex k, 0x80 | p plane p (so at most 128
// planes). Working storage grows with the loop, so loops of any length are cut. Pure
// functions on the caller's arrays; any thread.

constexpr uint8_t kPlaneEdgeLabel = 0x80;

// -1: all of the input is on the kept (negative, closed) side, the output untouched; 1:
// all outside, the output untouched; 0: the kept part is in the output and, when given,
// the labels are rewritten for it. Distances within the tolerance count as 0.
int ClipPolygonByPlane(dynamic_array<Vector3f>& out, const dynamic_array<Vector3f>& in, const Plane& plane, dynamic_array<uint8_t>* labels,
    uint8_t planeLabel, float tolerance);
// The loop intersected with the volume (empty when nothing is inside); the labels start
// as 0 .. n-1 and follow the cuts.
void ClipPolygonByHull(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, dynamic_array<uint8_t>& labels,
    float tolerance);
void ClipPolygonByPlanes(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, float tolerance);
// Removes, from a closed outline, the points closer than the distance to the segment
// joining their neighbours (never below 2 points).
void SimplifyOutline2D(dynamic_array<Vector2f>& outline, float distance);
