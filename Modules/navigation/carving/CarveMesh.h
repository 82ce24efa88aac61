#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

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

    const dynamic_array<CarvePolygon>& GetPolygons() const { return m_Polygons; }
    const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
    const dynamic_array<int32_t>& GetPolygonSources() const { return m_PolygonSources; }
    float GetEpsilon() const { return m_Epsilon; }

private:
    dynamic_array<CarvePolygon> m_Polygons{kMemTempAlloc};
    dynamic_array<Vector3f> m_Vertices{kMemTempAlloc};
    dynamic_array<int32_t> m_PolygonSources{kMemTempAlloc};
    VertexWeldGrid m_Weld;
    float m_Epsilon;
};
