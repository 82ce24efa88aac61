#pragma once

#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/carving/CarveMesh.h"
#include "Modules/navigation/carving/NavMeshCarveShape.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Carving one nav-mesh tile: the tile's working copy, the obstacle volumes, the hulls
// they cut with, the detail trees and rebuilt detail, and the writer of the carved
// block. Everything works in the surface's local frame relative to the tile's centre,
// on the thread that carves the tile.

constexpr int32_t kDetailBVMinTriangles = 7;
constexpr int32_t kDetailTriangleBatch = 32;
constexpr int32_t kCarveHullPointCount = 34;

// Where one tile polygon's data sits in the view's working arrays.
struct CarvePolygonRange
{
    int32_t m_FirstVertex = 0;
    int32_t m_VertexCount = 0; // outline plus detail vertices
    int32_t m_FirstTriangle = 0;
    int32_t m_TriangleCount = 0;
    int32_t m_FirstNode = 0;
    int32_t m_NodeCount = 0; // 0: no tree
};

// A node of a polygon's detail-triangle tree, stored depth first: a leaf's index is its
// triangle's number within the polygon, an inner node's minus the nodes below it.
struct DetailBVNode
{
    Vector3f m_Min;
    Vector3f m_Max;
    int32_t m_Index;
};

struct DetailBVItem
{
    Vector3f m_Min;
    Vector3f m_Max;
    int32_t m_Triangle;
};

// The tile being carved: pointers into its block and the working copies.
struct CarveTileView
{
    const NavMeshTileHeader* m_Header = nullptr;
    const NavMeshPoly* m_Polygons = nullptr;
    const float* m_Vertices = nullptr;
    const NavMeshPolyDetail* m_DetailMeshes = nullptr;
    const float* m_DetailVertices = nullptr;
    const uint16_t* m_DetailTriangles = nullptr;
    const NavMeshBVNode* m_BVNodes = nullptr;
    dynamic_array<Vector3f> m_LocalVertices{kMemTempAlloc};
    dynamic_array<uint16_t> m_LocalTriangles{kMemTempAlloc};
    dynamic_array<CarvePolygonRange> m_Ranges{kMemTempAlloc};
    dynamic_array<DetailBVNode> m_DetailNodes{kMemTempAlloc};
    // Per tile polygon the box of its outline and detail vertices, made once per carve
    // for every shape's hull collection (empty: computed by each collection).
    dynamic_array<MinMaxAABB> m_PolygonBounds{kMemTempAlloc};
};

// Receives batches of a polygon's detail triangles (absolute triangle numbers).
class DetailTriangleVisitor
{
public:
    virtual ~DetailTriangleVisitor() = default;
    virtual void ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count) = 0;
};

// The ground height under a point: inside a triangle its height there, else the nearest
// edge point's.
class HeightMeshQuery : public DetailTriangleVisitor
{
public:
    explicit HeightMeshQuery(const Vector3f& point);
    void ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count) override;

    Vector3f m_Point;
    float m_ResultHeight;
    float m_BestDistance;
};

// Collects the (x, z) of the triangles' parts inside a volume.
class TriangleOutlineClipper : public DetailTriangleVisitor
{
public:
    TriangleOutlineClipper(const dynamic_array<Plane>& volume, dynamic_array<Vector2f>& outline, float tolerance);
    void ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count) override;

    const dynamic_array<Plane>* m_Volume;
    dynamic_array<Vector3f> m_Triangle{kMemTempAlloc};
    dynamic_array<Vector3f> m_Scratch{kMemTempAlloc};
    dynamic_array<Vector2f>* m_Outline;
    float m_Tolerance;
    uint8_t m_Found = 0;
};

// A carved polygon's rebuilt detail: welded vertices in the tile's frame and three
// indices per triangle.
struct CarvedPolygonDetail
{
    int32_t m_Polygon = 0;
    dynamic_array<Vector3f> m_Vertices{kMemTempAlloc};
    dynamic_array<uint16_t> m_Triangles{kMemTempAlloc};
};

// The weld of rebuilt detail vertices: 64 buckets over cells of ten radii.
class DetailWeldGrid
{
public:
    explicit DetailWeldGrid(float radius);
    void Reset(dynamic_array<Vector3f>& vertices);
    int32_t AddVertex(const Vector3f& position);
    int32_t Weld(const Vector3f& position);

private:
    int32_t CellOf(float value) const;
    static uint32_t BucketOf(int32_t cx, int32_t cy, int32_t cz);

    float m_Radius;
    dynamic_array<Vector3f>* m_Vertices = nullptr;
    dynamic_array<int32_t> m_Next{kMemTempAlloc};
    int32_t m_Buckets[64];
};

// Clips source detail triangles by a carved polygon's edge planes, welds and fans them.
class CarvedDetailBuilder : public DetailTriangleVisitor
{
public:
    // One builder serves every polygon of a tile carve: its clip loops and weld chain
    // keep their storage from one polygon to the next.
    explicit CarvedDetailBuilder(float tolerance);
    // Points the builder at the next polygon's record and edge planes and empties the
    // weld; both must outlive the batches that follow.
    void Begin(CarvedPolygonDetail& detail, const dynamic_array<Plane>& planes);
    void ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count) override;

    CarvedPolygonDetail* m_Detail = nullptr;
    const dynamic_array<Plane>* m_Planes = nullptr;
    DetailWeldGrid m_Weld;
    dynamic_array<Vector3f> m_Loop{kMemTempAlloc};
    dynamic_array<Vector3f> m_Temp{kMemTempAlloc};
    float m_Tolerance;
};

// The working storage of the detail rebuilds of one tile carve (the polygon's
// positions, its edge planes and the builder), made once and reused for every polygon.
struct CarvedDetailScratch
{
    explicit CarvedDetailScratch(float tolerance);

    dynamic_array<Vector3f> m_Positions{kMemTempAlloc};
    dynamic_array<Plane> m_Planes{kMemTempAlloc};
    CarvedDetailBuilder m_Builder;
};

// Appends the tree over items [start, end) (reordered) and returns its root's position.
int32_t BuildDetailBVTree(dynamic_array<DetailBVNode>& nodes, DetailBVItem* items, int32_t start, int32_t end);
// Hands a polygon's candidate triangles to the visitor in batches of 32: all of them
// without a tree, else the leaves whose boxes meet [min, max] in x and z.
void VisitDetailTriangles(const CarveTileView& view, const CarvePolygonRange& range, float minX, float minZ, float maxX, float maxZ,
    DetailTriangleVisitor& visitor);
// The height of a point on a polygon's detail (its own y when nothing is near).
float QueryDetailHeight(const CarveTileView& view, const CarvePolygonRange& range, const Vector3f& point);
// The rebuilt detail of a carved polygon, or null when fewer than one triangle comes out;
// the tolerance is the scratch builder's.
CarvedPolygonDetail* RebuildCarvedDetail(const CarveMesh& mesh, size_t polygon, const CarvePolygonRange& source, const CarveTileView& view,
    const Vector3f& tileCenter, CarvedDetailScratch& scratch);
void DestroyCarvedDetail(CarvedPolygonDetail* detail);

// The carved tile block (label "AI"), its size in out; null and 0 when allocation fails.
uint8_t* BuildCarvedTileData(int32_t& outSize, const CarveMesh& mesh, const dynamic_array<CarvedPolygonDetail*>& details, const CarveTileView& view,
    const Vector3f& offset);

// Points enclosing a local-frame shape, relative to the tile centre: 34 for a capsule,
// 8 for a box, 0 for any other kind.
int ComputeCarveHullPoints(const NavMeshCarveShape& local, const Vector3f& tileCenter, Vector3f* points);
// The shape's cutting volume: the outline widened by the agent radius with its two
// caps; false when the outline keeps fewer than 3 points.
bool BuildCarveShapeVolume(dynamic_array<Plane>& planes, MinMaxAABB& bounds, const NavMeshCarveShape& local, const Vector3f& tileCenter, const Vector3f* points,
    int pointCount, float agentHeight, float agentRadius);
// One hull per group of linked polygons the volume reaches, cut by the outline of the
// walkable surface inside the volume; false when no polygon's box meets the bounds.
bool CollectCarveHulls(dynamic_array<CarveHull>& hulls, const dynamic_array<Plane>& planes, const MinMaxAABB& bounds, const CarveTileView& view, float tolerance,
    const Vector3f& tileCenter);

enum CarveTileStatus : int32_t
{
    kCarveTileCarved = 0,
    kCarveTileUnchanged = 1,
    kCarveTileFailed = 2,
};

// Carves one baked tile block by the shapes (world space, sorted) for a surface placed
// at the position and rotation. 0: carved (null data when nothing is left), 1: nothing
// cut, 2: the block is not a valid tile (its sections are checked against its size).
int32_t CarveTile(uint8_t** outData, int32_t* outSize, const uint8_t* tileData, int32_t tileDataSize, const NavMeshCarveShape* shapes, int32_t shapeCount,
    float agentHeight, float agentRadius, float tolerance, const Vector3f& surfacePosition, const Quaternionf& surfaceRotation);
