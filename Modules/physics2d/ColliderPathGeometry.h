#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class b2Shape;
struct Polygon2D;

// The path geometry the path-based 2D colliders share: paths moved into a body's
// space, paths in Clipper's integer coordinates (10,000,000 units to one), their
// cleaned union, and closed paths cut into convex engine polygons of 3 to 8 vertices
// (odd winding). Stateless; temporaries only.

// The scratch lists of one call (contours, tessellator output, pieces): taken from
// the temporary allocator, never from the general heap.
template<class T>
using PathScratch = std::vector<T, LabelAllocator<T, kMemTempAlloc>>;

// One point of the integer paths Clipper works on.
struct ColliderIntPoint
{
    int64_t X;
    int64_t Y;

    static const char* GetTypeString() { return "IntPoint"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(X, "X");
        transfer.Transfer(Y, "Y");
    }
};
using ColliderIntPath = std::vector<ColliderIntPoint>;
using ColliderIntPaths = std::vector<ColliderIntPath>;

constexpr float kColliderIntScale = 10000000.0f;

// Appends one integer path per path (empty ones too): each point moved by the offset,
// through the matrix, scaled and truncated toward zero.
void ConvertToIntPaths(const Polygon2D& paths, ColliderIntPaths& out, const Matrix4x4f& matrix, const Vector2f& offset);
// Exactly as many paths and points as the input, each coordinate times the scale.
void ConvertFromIntPaths(const ColliderIntPaths& in, Polygon2D& out, float scale);
// The NonZero union of the closed paths, cleaned with distance 1.415.
void UnionAndCleanPaths(const ColliderIntPaths& in, ColliderIntPaths& out);
// The union of the closed paths of every list (each with fewer than 3 points is
// skipped), under the EvenOdd fill rule or else NonZero; not cleaned.
void UniteIntPaths(const ColliderIntPaths* const* lists, size_t listCount, ColliderIntPaths& out, bool evenOdd);
// Moves the path's points into out (room for the path's size), dropping those within
// the minimum distance of the last one written; 0 rejects the whole path (a point
// not finite or beyond 10^6 from the origin).
int32_t TransformPathPoints(const dynamic_array<Vector2f>& path, const Matrix4x4f& matrix, const Vector2f& offset, Vector2f* out,
    float minDistanceSquared);
// Whether the points make a convex polygon of 3 to 8 vertices with an area.
bool IsValidPolygonShape(const Vector2f* points, int32_t count, float minDistanceSquared);
// Cuts the closed paths into convex polygons appended to the shapes; pieces that make
// no valid polygon set the error state to 2. True when at least one was made.
// The cut is GLU's tessellation merged here into convex pieces (greedily, in GLU's
// triangle order): libtess2, whose polygon output would do the merge itself, has no
// development package in Debian (only a private copy built for another program, with
// no header). The pieces cover the same area, but their number and layout can differ
// from libtess2's.
bool GeneratePolygonShapes(dynamic_array<b2Shape*>& shapes, const Polygon2D& paths, const Matrix4x4f& matrix, const Vector2f& offset,
    int32_t* errorState, float distance);

// GLU's tessellation alone: the closed contours (odd winding) as triangles over the
// input vertices and those the tessellator adds at crossings.
bool TessellateTriangles(const PathScratch<PathScratch<Vector2f>>& contours, PathScratch<Vector2f>& vertices, PathScratch<int32_t>& triangles);
// The tessellation with merging: the closed contours (odd winding) cut into triangles and the
// triangles merged into convex pieces of at most 8 vertices, counter-clockwise: each
// piece's points appended to points and its point count to counts. False without any.
bool TessellateConvexPieces(const PathScratch<PathScratch<Vector2f>>& contours, PathScratch<Vector2f>& points, PathScratch<int32_t>& counts);
