#pragma once

#include "Runtime/math/Intersection.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/LabelAllocator.h"

#include <cstdint>
#include <vector>

struct CarveTileView;

constexpr int32_t kMaxCarvePolygonVertices = 6;
constexpr int32_t kWeldBucketCount = 2048;

// One convex polygon of a carve mesh: per edge k (vertex k to k + 1) the neighbour's
// index + 1 (0 none), the vertex indices (unused entries 0) and whether the carving made
// it.
struct CarvePolygon
{
    uint16_t m_Neighbours[kMaxCarvePolygonVertices] = {};
    uint16_t m_Vertices[kMaxCarvePolygonVertices] = {};
    uint8_t m_VertexCount = 0;
    uint8_t m_Carved = 0;
};

// A spatial hash that welds positions closer than a radius: cells of ten radii, 2048
// buckets whose chains may hold several cells. It hashes the vertex array it is given.
class VertexWeldGrid
{
public:
    VertexWeldGrid(float radius, dynamic_array<Vector3f>& vertices);
    VertexWeldGrid(const VertexWeldGrid&) = delete;
    VertexWeldGrid& operator=(const VertexWeldGrid&) = delete;

    // Appends without searching; the new index.
    int32_t AddVertex(const Vector3f& position);
    // The nearest vertex strictly closer than the radius (the first met of equals, cells
    // in z, y, x ascending order), else a new one.
    int32_t FindOrAddVertex(const Vector3f& position);
    float GetRadius() const { return m_Radius; }
    // The cell coordinate of a value: floor(v / (10 r)), negatives rounding down.
    int32_t CellOf(float value) const;

private:
    uint32_t BucketOf(int32_t cx, int32_t cy, int32_t cz) const;

    float m_Radius;
    dynamic_array<Vector3f>* m_Vertices;
    dynamic_array<int32_t> m_Next{kMemTempAlloc};
    int32_t m_Buckets[kWeldBucketCount];
};

// The outside part of a cut polygon: vertex loops (triangles, then merged pieces).
// Scratch of one carve, so the list's own storage is temporary too.
typedef std::vector<dynamic_array<Vector3f>, LabelAllocator<dynamic_array<Vector3f>, kMemTempAlloc>> CarvePieceList;

// An edge of the mesh between its two polygons: running vertex 0 to 1 in polygon 0
// (edge number 0), the other way in polygon 1 (0xFFFF while unmatched).
struct CarveEdge
{
    uint16_t m_Vertex0;
    uint16_t m_Vertex1;
    uint16_t m_Polygon0;
    uint16_t m_Polygon1;
    uint16_t m_Edge0;
    uint16_t m_Edge1;
};

// An obstacle's cutting volume on one tile: outward planes and the tile polygons (by
// source index) it may cut.
struct CarveHull
{
    dynamic_array<Plane> m_Planes{kMemTempAlloc};
    dynamic_array<int32_t> m_Polygons{kMemTempAlloc};
};

// The editable polygon mesh one tile is carved on: convex polygons of at most six shared
// vertices, each remembering the tile polygon it came from. One thread at a time; never
// copied or moved (the weld grid hashes the mesh's own vertex array).
class CarveMesh
{
public:
    explicit CarveMesh(float epsilon);
    CarveMesh(const CarveMesh&) = delete;
    CarveMesh& operator=(const CarveMesh&) = delete;

    void Reserve(size_t vertexCount, size_t polygonCount);
    int32_t AddVertex(const Vector3f& position) { return m_Weld.AddVertex(position); }
    int32_t FindOrAddVertex(const Vector3f& position) { return m_Weld.FindOrAddVertex(position); }
    void AddPolygon(const uint16_t* vertices, int32_t source, int32_t vertexCount);
    void AddWeldedPolygon(const dynamic_array<Vector3f>& positions, int32_t source, uint8_t carved = 0);
    CarvePolygon MakeWeldedPolygon(const dynamic_array<Vector3f>& positions, uint8_t carved);
    // Moves the last polygon (and its source) into the slot.
    void RemovePolygon(size_t index);
    void ReplaceVertex(uint16_t oldIndex, uint16_t newIndex);
    void GetPolygonPositions(const CarvePolygon& polygon, dynamic_array<Vector3f>& out) const;

    // The loop intersected with the volume at the mesh's tolerance; labels follow.
    void ClipByHull(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, dynamic_array<uint8_t>& labels) const;
    // Triangles covering the input polygon minus the volume, wound like the input, from
    // the polygon clipped by the volume and its edge labels.
    void SubtractHull(CarvePieceList& out, const dynamic_array<Vector3f>& input, const dynamic_array<Vector3f>& clipped, dynamic_array<Vector3f>& triangle,
        const dynamic_array<uint8_t>& labels, const dynamic_array<Plane>& volume) const;
    // Cuts every listed polygon a hull really reaches into welded convex pieces (same
    // source, marked carved); hulls apply in order. True when anything was cut.
    bool CarveHulls(const dynamic_array<CarveHull>& hulls);
    // The same with every polygon a candidate of every volume.
    bool CarveAllPolygons(const std::vector<dynamic_array<Plane>>& volumes);
    // Merges polygons of one source where the merge rule allows; every polygon is
    // rewritten welded, without neighbours and marked carved.
    void MergePolygons();
    // Every vertex of a carved polygon takes the height of its source's detail.
    void ProjectCarvedVertices(const CarveTileView& view);

    // The clean-up before writing: degenerate polygons collapsed away, repeated and
    // unused vertices dropped, shared edges linked.
    void Tidy();
    void RemoveDegeneratePolygons();
    void CollapsePolygon(size_t index);
    void RemoveRepeatedVertices();
    void CompactVertices();
    void BuildEdges(dynamic_array<CarveEdge>& edges) const;
    void ConnectNeighbours();

    // Direct edits (tests and the writer's callers).
    dynamic_array<CarvePolygon>& EditPolygons() { return m_Polygons; }
    dynamic_array<Vector3f>& EditVertices() { return m_Vertices; }

    const dynamic_array<CarvePolygon>& GetPolygons() const { return m_Polygons; }
    const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
    const dynamic_array<int32_t>& GetPolygonSources() const { return m_PolygonSources; }
    float GetEpsilon() const { return m_Epsilon; }

private:
    bool CarveWithVolumes(const dynamic_array<Plane>* const* volumes, const dynamic_array<int32_t>* const* lists, size_t count);

    dynamic_array<CarvePolygon> m_Polygons{kMemTempAlloc};
    dynamic_array<Vector3f> m_Vertices{kMemTempAlloc};
    dynamic_array<int32_t> m_PolygonSources{kMemTempAlloc};
    VertexWeldGrid m_Weld;
    float m_Epsilon;
};

// The corner turn of p, c, q in the x-z plane: positive at a convex corner of a polygon
// wound like the tile's.
inline float CarveCornerCross(const Vector3f& p, const Vector3f& c, const Vector3f& q)
{
    return (c.z - p.z) * (q.x - p.x) - (c.x - p.x) * (q.z - p.z);
}

// Two convex loops sharing an edge (exact coordinates) into one convex loop of at most
// six vertices; false (the output unusable) otherwise.
bool MergeConvexPolygons(dynamic_array<Vector3f>& out, const dynamic_array<Vector3f>& a, const dynamic_array<Vector3f>& b);
// Greedy merging of a cut polygon's pieces, in place.
void MergePieces(CarvePieceList& pieces);
