#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class TiledNavMesh;
struct NavMeshTile;
struct NavMeshPoly;

// Which polygons a query may cross and what crossing them costs. Owned by the caller.
struct PathQueryFilter
{
    float areaCosts[32];
    uint32_t includeFlags = 0xFFFFFFFFu;
    int32_t agentTypeID = -1;

    PathQueryFilter()
    {
        for (float& cost : areaCosts)
            cost = 1.0f;
    }
    bool Passes(uint32_t flags) const { return (flags & includeFlags) != 0; }
};

struct SearchNode
{
    Vector3f position;
    float cost;
    float total;
    // Bits 0-29 parent pool index + 1 (0 none), bit 30 open, bit 31 closed.
    uint32_t link;
    PolygonRef id;
};

enum : uint32_t
{
    kSearchNodeOpen = 1u << 30,
    kSearchNodeClosed = 1u << 31,
    kSearchNodeParentMask = (1u << 30) - 1,
};

// What CastRay found; cleared to zero first.
struct RaycastHit
{
    float t = 0.0f;
    Vector3f normal{0, 0, 0};
    float pathCost = 0.0f;
    PolygonRef lastPoly = 0;
    PolygonRef blockedNeighbour = 0;
};

// A fixed pool of search nodes hashed by reference; nodes are never freed singly.
class SearchNodePool
{
public:
    SearchNodePool() = default;
    ~SearchNodePool();
    SearchNodePool(const SearchNodePool&) = delete;
    SearchNodePool& operator=(const SearchNodePool&) = delete;

    bool Init(int maxNodes, int hashSize);
    void Clear();
    SearchNode* Find(PolygonRef id) const;
    SearchNode* Get(PolygonRef id);
    uint32_t IndexOf(const SearchNode* node) const { return uint32_t(node - m_Nodes); }
    SearchNode* AtIndex(uint32_t index) const { return &m_Nodes[index]; }
    int GetNodeCount() const { return m_Count; }
    int GetMaxNodes() const { return m_MaxNodes; }

private:
    SearchNode* m_Nodes = nullptr;
    uint16_t* m_First = nullptr;
    uint16_t* m_Next = nullptr;
    int m_MaxNodes = 0;
    int m_HashSize = 0;
    int m_Count = 0;
};

// A binary min-heap of nodes ordered by total.
class SearchNodeHeap
{
public:
    SearchNodeHeap() = default;
    ~SearchNodeHeap();
    SearchNodeHeap(const SearchNodeHeap&) = delete;
    SearchNodeHeap& operator=(const SearchNodeHeap&) = delete;

    // nodes: the pool whose nodes the heap holds; their heap positions are kept beside
    // it so that Modify finds a node without scanning.
    bool Init(int capacity, const SearchNodePool* nodes);
    void Clear() { m_Size = 0; }
    bool Empty() const { return m_Size == 0; }
    void Push(SearchNode* node);
    SearchNode* Pop();
    void Modify(SearchNode* node);

private:
    void BubbleUp(int i, SearchNode* node);
    void Place(int i, SearchNode* node)
    {
        m_Heap[i] = node;
        m_Positions[m_Nodes->IndexOf(node)] = i;
    }
    SearchNode** m_Heap = nullptr;
    int32_t* m_Positions = nullptr;
    const SearchNodePool* m_Nodes = nullptr;
    int m_Capacity = 0;
    int m_Size = 0;
};

// Searches one TiledNavMesh (not owned): lookups from positions and a sliced A* over
// polygons. One thread at a time; the pools are allocated once by InitQuery and
// reused by every search.
class NavQuery
{
public:
    NavQuery() = default;
    NavQuery(const NavQuery&) = delete;
    NavQuery& operator=(const NavQuery&) = delete;

    // Max nodes 0 gives only the small pool; 1..3 and above 65,535 are refused with
    // 0x80000008; a failed allocation gives 0x80000004.
    NavMeshStatus InitQuery(const TiledNavMesh* mesh, int maxNodes);
    const TiledNavMesh* GetMesh() const { return m_Mesh; }
    // The nodes the last search visited (for diagnostics).
    const SearchNodePool& GetNodePool() const { return m_NodePool; }

    // Lookups.
    void FindNearestPoly(const Vector3f& center, const Vector3f& extents, const PathQueryFilter* filter, PolygonRef* ref, Vector3f* point) const;
    int CollectFilteredPolys(const Vector3f& center, const Vector3f& extents, const PathQueryFilter* filter, PolygonRef* refs, int capacity) const;
    NavMeshStatus ClosestPointOnPoly(PolygonRef ref, const Vector3f& position, Vector3f* point) const;
    NavMeshStatus ClampToPolyOutline(PolygonRef ref, const Vector3f& position, Vector3f* point) const;
    NavMeshStatus PlaceOnPolySurface(Vector3f* point, PolygonRef ref, const Vector3f& position) const;
    NavMeshStatus SamplePolyHeight(PolygonRef ref, const Vector3f& localPosition, float* height) const;
    NavMeshStatus GetPolyUp(PolygonRef ref, Vector3f* up) const;
    bool ClosestPointOnPolyLocal(const NavMeshTile& tile, const NavMeshPoly& poly, PolygonRef ref, const Vector3f& localPosition, Vector3f* point) const;

    // Path search: Begin, Step until not in progress, End (or EndPartial), CopySearchPath.
    NavMeshStatus GetEdgeBetween(PolygonRef from, PolygonRef to, Vector3f* first, Vector3f* second) const;
    NavMeshStatus BeginPathSearch(PolygonRef startRef, PolygonRef endRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter);
    NavMeshStatus StepPathSearch(int maxIterations, int* iterationsDone);
    NavMeshStatus EndPathSearch(int* nodeCount);
    NavMeshStatus EndPathSearchPartial(const PolygonRef* existing, int existingCount, int* nodeCount);
    NavMeshStatus CopySearchPath(PolygonRef* path, int* count, int capacity);
    bool IsRefClosed(PolygonRef ref) const;

    // Surface queries, each in its start tile's local space, results in world space.
    NavMeshStatus CastRay(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter, RaycastHit* hit,
        PolygonRef* visited, int* visitedCount, int capacity) const;
    NavMeshStatus SlideAlongSurface(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter, Vector3f* result,
        PolygonRef* visited, int* visitedCount, int capacity);
    // Polygons around centre within radius whose outlines do not overlap unlinked ones.
    NavMeshStatus GatherNeighbourhood(PolygonRef startRef, const Vector3f& center, const PathQueryFilter* filter, PolygonRef* refs, PolygonRef* parents,
        float radius, int* count, int capacity);
    // Segments are tile-local pairs of points; refs (optional) name the polygon across.
    NavMeshStatus CollectPolyBoundarySegments(PolygonRef ref, const PathQueryFilter* filter, Vector3f* segments, PolygonRef* segmentRefs, int* count, int capacity) const;
    NavMeshStatus MeasureWallDistance(PolygonRef startRef, const Vector3f& center, const PathQueryFilter* filter, float* distance, Vector3f* hitPosition,
        Vector3f* hitNormal, uint32_t* polyFlags);

    // Corner points of a corridor; flags 1 start, 2 end, 4 off-mesh.
    NavMeshStatus BuildStraightPath(const Vector3f& startPos, const Vector3f& endPos, const PolygonRef* corridor, int corridorCount, Vector3f* points,
        uint8_t* flags, PolygonRef* refs, int* count, int capacity) const;

private:
    struct SearchState
    {
        NavMeshStatus status = kNavMeshFailure;
        SearchNode* lastBestNode = nullptr;
        SearchNode* firstNode = nullptr;
        float lastBestHeuristic = 0.0f;
        PolygonRef startRef = 0;
        PolygonRef endRef = 0;
        Vector3f startPos{0, 0, 0};
        Vector3f endPos{0, 0, 0};
        const PathQueryFilter* filter = nullptr;
    };

    float CostOf(PolygonRef ref) const;
    // ClosestPointOnPoly (onSurface: the nearest point of the polygon's outline or
    // inside, at the surface's height) and ClampToPolyOutline (the position itself when
    // inside the outline, else the nearest outline point). An off-mesh link has neither:
    // the first strip point of its nearer connected end, a failure when either end is
    // unconnected.
    NavMeshStatus NearestPolyPoint(PolygonRef ref, const Vector3f& position, bool onSurface, Vector3f* point) const;
    int ReverseChain(SearchNode* from);
    // Writes the off-mesh crossings between a and b, then p; false when the capacity
    // was reached before p was written.
    bool AppendCorridorPoints(int from, int to, const PolygonRef* corridor, int* count, const Vector3f& point, Vector3f* points, uint8_t* flags,
        PolygonRef* refs, int capacity) const;

    const TiledNavMesh* m_Mesh = nullptr;
    SearchState m_Query;
    SearchNodePool m_TinyPool;
    SearchNodePool m_NodePool;
    SearchNodeHeap m_OpenList;
    // Per main-pool node: its heuristic, computed when a relaxation first reaches it (it
    // depends only on the polygon and the end) and read by the later ones; NaN until
    // then (the start node is opened without one).
    dynamic_array<float> m_Heuristics{kMemAI};
};
