/*
 * Answers position queries on a tiled navigation mesh and finds paths across it in two stages. An
 * A* search spends its work in caller-sized steps and yields a corridor of polygon references; a
 * funnel pass then turns a corridor into corner points. A search runs in the order begin, step
 * until no longer in progress, end, copy, and all of these share one search state, node pool and
 * open heap. The end stage rewrites parent links into forward links, and the copy stage walks
 * those and then resets the state. Polygon geometry is handled in tile-local space and converted
 * to world space on the way out, while off-mesh links have no tile and use their record's points
 * directly.
 */
#include "Modules/navigation/NavQuery.h"

#include "Modules/navigation/NavMeshMath.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
    // Folds the salt and tile bits at the top of a reference down into the low bits. Callers mask
    // the result with the bucket count minus one, so without the folding, equal polygon indices of
    // different tiles would crowd into the same buckets.
    uint32_t HashPolyRef(PolygonRef ref)
    {
        uint64_t h = ref * 0x3FFFFull - 1;
        h ^= h >> 31;
        h *= 21;
        h ^= h >> 11;
        h *= 65;
        h ^= h >> 22;
        return uint32_t(h);
    }

    // Gives 1 for anything up to 1, and otherwise the first power of two not below v: 25 becomes
    // 32 and 32 stays 32. The pool needs such a size because it picks buckets with a mask instead
    // of a remainder.
    int NextPowerOfTwo(int v)
    {
        int p = 1;
        while (p < v)
            p <<= 1;
        return p;
    }

    // Detail triangle corners number the polygon's own vertices first and its extra detail
    // vertices after them. In a polygon of 5 vertices, corner 4 is an outline vertex and corner 6
    // is detail vertex vertBase + 1.
    Vector3f DetailCorner(const NavMeshTile& tile, const NavMeshPoly& poly, const NavMeshPolyDetail& detail, uint16_t k)
    {
        if (k < poly.vertCount)
            return tile.Vertex(poly.verts[k]);
        const float* v = tile.detailVerts + 3 * (size_t(detail.vertBase) + (k - poly.vertCount));
        return Vector3f(v[0], v[1], v[2]);
    }

    // The nearest outline point of a polygon (tile-local, x-z distance) and whether p lies inside.
    bool NearestOutlinePoint(const NavMeshTile& tile, const NavMeshPoly& poly, const Vector3f& p, Vector3f* edgePoint, float* distSqr)
    {
        Vector3f verts[kNavMeshVertsPerPoly];
        for (int i = 0; i < poly.vertCount; ++i)
            verts[i] = tile.Vertex(poly.verts[i]);
        const bool inside = PointInPolygonXZ(p, verts, poly.vertCount);
        // The comparison below is strict, so of two equally near edges the first wins. The point
        // is interpolated along the edge in all three axes, so its height follows the edge
        // although the distance ignores height.
        float best = FLT_MAX;
        for (int i = 0; i < poly.vertCount; ++i)
        {
            float t;
            const Vector3f& a = verts[i];
            const Vector3f& b = verts[(i + 1) % poly.vertCount];
            const float d = SqrDistancePointSegmentXZ(t, p, a, b);
            if (d < best)
            {
                best = d;
                *edgePoint = Lerp(a, b, t);
            }
        }
        *distSqr = best;
        return inside;
    }
}

// Pools ------------------------------------------------------------------------------

SearchNodePool::~SearchNodePool()
{
    FreeWithLabel(m_Nodes, kMemAI);
    FreeWithLabel(m_First, kMemAI);
    FreeWithLabel(m_Next, kMemAI);
}

// hashSize must be a power of two, and maxNodes at most 65535 so that the index 0xFFFF stays free
// as the end of a chain. After a failed allocation, whatever was obtained stays in the members for
// the destructor to free.
bool SearchNodePool::Init(int maxNodes, int hashSize)
{
    m_Nodes = static_cast<SearchNode*>(MallocWithLabel(sizeof(SearchNode) * size_t(maxNodes), 8, kMemAI, 0, __FILE__, __LINE__));
    m_Next = static_cast<uint16_t*>(MallocWithLabel(sizeof(uint16_t) * size_t(maxNodes), 2, kMemAI, 0, __FILE__, __LINE__));
    m_First = static_cast<uint16_t*>(MallocWithLabel(sizeof(uint16_t) * size_t(hashSize), 2, kMemAI, 0, __FILE__, __LINE__));
    if (m_Nodes == nullptr || m_Next == nullptr || m_First == nullptr)
        return false;
    m_MaxNodes = maxNodes;
    m_HashSize = hashSize;
    memset(m_Next, 0xFF, sizeof(uint16_t) * size_t(maxNodes));
    Clear();
    return true;
}

// Empties the buckets and restarts numbering at node 0 without touching the nodes, whose chain
// entries are rewritten when Get hands them out again. Node pointers kept from an earlier search
// must not be used after this.
void SearchNodePool::Clear()
{
    if (m_First != nullptr)
        memset(m_First, 0xFF, sizeof(uint16_t) * size_t(m_HashSize));
    m_Count = 0;
}

SearchNode* SearchNodePool::Find(PolygonRef id) const
{
    // With no buckets the mask would become all ones and index memory that was never allocated, so
    // this test has to come first.
    if (m_HashSize == 0)
        return nullptr;
    for (uint16_t i = m_First[HashPolyRef(id) & uint32_t(m_HashSize - 1)]; i != 0xFFFF; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    return nullptr;
}

// Finds the node of a reference or takes the next unused one. A new node has link 0, meaning no
// parent and neither open nor closed, which is how the path search recognises a polygon it has not
// reached yet. Returns null once the pool is full, though nodes already present are still found.
SearchNode* SearchNodePool::Get(PolygonRef id)
{
    if (SearchNode* found = Find(id))
        return found;
    if (m_Count >= m_MaxNodes)
        return nullptr;
    const uint16_t index = uint16_t(m_Count++);
    SearchNode& node = m_Nodes[index];
    node.position = Vector3f(0, 0, 0);
    node.cost = 0;
    node.total = 0;
    node.link = 0;
    node.id = id;
    // The new node goes in at the head of its bucket's chain, and its own chain entry must take
    // the old head before the head is overwritten, or the rest of the chain would be lost.
    const uint32_t bucket = HashPolyRef(id) & uint32_t(m_HashSize - 1);
    m_Next[index] = m_First[bucket];
    m_First[bucket] = index;
    return &node;
}

SearchNodeHeap::~SearchNodeHeap()
{
    FreeWithLabel(m_Heap, kMemAI);
    FreeWithLabel(m_Positions, kMemAI);
}

// Positions are indexed by pool index, not heap slot, so that array is sized by the pool. The pool
// must therefore be initialised first and must outlive the heap.
bool SearchNodeHeap::Init(int capacity, const SearchNodePool* nodes)
{
    m_Heap = static_cast<SearchNode**>(MallocWithLabel(sizeof(SearchNode*) * size_t(capacity), 16, kMemAI, 0, __FILE__, __LINE__));
    m_Positions = static_cast<int32_t*>(MallocWithLabel(sizeof(int32_t) * size_t(nodes->GetMaxNodes()), 16, kMemAI, 0, __FILE__, __LINE__));
    m_Nodes = nodes;
    m_Capacity = m_Heap != nullptr && m_Positions != nullptr ? capacity : 0;
    m_Size = 0;
    return m_Capacity != 0;
}

// Treats slot i as a hole and shifts larger parents down into it until the node fits, which writes
// the node just once. Slot 4 has parent (4 - 1) / 2 = 1. Equal totals do not swap, and slot 0 ends
// the climb.
void SearchNodeHeap::BubbleUp(int i, SearchNode* node)
{
    int parent = (i - 1) / 2;
    while (i > 0 && m_Heap[parent]->total > node->total)
    {
        Place(i, m_Heap[parent]);
        i = parent;
        parent = (i - 1) / 2;
    }
    Place(i, node);
}

void SearchNodeHeap::Push(SearchNode* node)
{
    // A full heap drops the node without a report. The search pushes a node only while it is not
    // open, so a node occupies at most one slot and a capacity above the pool size suffices.
    if (m_Size >= m_Capacity)
        return;
    ++m_Size;
    BubbleUp(m_Size - 1, node);
}

// The heap must not be empty, since slot 0 is read unconditionally. With totals 1, 3, 2, 7, the 1
// is returned, 2 moves up into slot 0, and 7 lands in the hole at slot 2, leaving 2, 3, 7.
SearchNode* SearchNodeHeap::Pop()
{
    SearchNode* result = m_Heap[0];
    --m_Size;
    if (m_Size > 0)
    {
        // Move the smaller child up into the hole down to the bottom, then bubble the
        // last entry up from there.
        SearchNode* last = m_Heap[m_Size];
        int hole = 0;
        int child = 1;
        while (child < m_Size)
        {
            if (child + 1 < m_Size && m_Heap[child + 1]->total < m_Heap[child]->total)
                ++child;
            Place(hole, m_Heap[child]);
            hole = child;
            child = 2 * hole + 1;
        }
        BubbleUp(hole, last);
    }
    return result;
}

// Restores the order after a node's total has been lowered; a raised total would need sinking,
// which this does not do. The stored position counts only if that slot still holds the node, so an
// entry left behind by a popped node has no effect.
void SearchNodeHeap::Modify(SearchNode* node)
{
    // The same position a scan of the heap would find.
    const int32_t i = m_Positions[m_Nodes->IndexOf(node)];
    if (i >= 0 && i < m_Size && m_Heap[i] == node)
        BubbleUp(i, node);
}

// Query ------------------------------------------------------------------------------

NavMeshStatus NavQuery::InitQuery(const TiledNavMesh* mesh, int maxNodes)
{
    // A node count of 0 is accepted: position queries then work, but starting a path search is
    // refused. The upper limit keeps pool indices within 16 bits and below the end marker 0xFFFF.
    if (mesh == nullptr || maxNodes < 0 || (maxNodes >= 1 && maxNodes <= 3) || maxNodes > 65535)
        return kNavMeshFailure | kNavMeshInvalidParam;
    m_Mesh = mesh;
    if (!m_TinyPool.Init(64, 32))
        return kNavMeshFailure | kNavMeshOutOfMemory;
    if (maxNodes > 0)
    {
        // This aims at about four nodes per bucket: 2048 nodes give 512 buckets, and 100 nodes
        // give 25, rounded up to 32.
        const int hashSize = NextPowerOfTwo(std::max(1, maxNodes / 4));
        if (!m_NodePool.Init(maxNodes, hashSize) || !m_OpenList.Init(maxNodes + 1, &m_NodePool))
            return kNavMeshFailure | kNavMeshOutOfMemory;
        // The values may stay uninitialised because the search stores a node's heuristic before
        // marking it reached, and reads it only for reached nodes. The end polygon has none stored
        // and is handled before the lookup.
        m_Heuristics.resize_uninitialized(size_t(maxNodes));
    }
    return kNavMeshSuccess;
}

namespace
{
    // Keeps two separate winners while the mesh feeds it polygons: the one with the smallest
    // height difference among those lying above or below the centre, and the one nearest in three
    // dimensions among the rest. The winning points are tile-local, so each is stored with its
    // tile for later conversion.
    class NearestPolyCollector : public NavMeshPolyCollector
    {
    public:
        NearestPolyCollector(const NavQuery& query, const Vector3f& center, const PathQueryFilter* filter)
            : m_Query(query), m_Center(center), m_Filter(filter) {}

        void Process(const NavMeshTile& tile, const NavMeshPoly* const* polys, const PolygonRef* refs, int count) override
        {
            const Vector3f local = tile.ToLocal(m_Center);
            for (int i = 0; i < count; ++i)
            {
                // Without a filter every polygon is a candidate; with one, rejected polygons are
                // skipped before the costlier geometry work.
                if (m_Filter != nullptr && !m_Filter->Passes(polys[i]->flags))
                    continue;
                Vector3f point;
                const bool inside = m_Query.ClosestPointOnPolyLocal(tile, *polys[i], refs[i], local, &point);
                if (inside)
                {
                    const float d = (point.y - local.y) * (point.y - local.y);
                    if (d < m_InsideDist)
                        m_InsideDist = d, insideRef = refs[i], insideTile = &tile, insidePoint = point;
                }
                else
                {
                    const float d = SqrMagnitude(point - local);
                    if (d < m_OutsideDist)
                        m_OutsideDist = d, outsideRef = refs[i], outsideTile = &tile, outsidePoint = point;
                }
            }
        }

        PolygonRef insideRef = 0, outsideRef = 0;
        const NavMeshTile* insideTile = nullptr;
        const NavMeshTile* outsideTile = nullptr;
        Vector3f insidePoint, outsidePoint;

    private:
        const NavQuery& m_Query;
        Vector3f m_Center;
        const PathQueryFilter* m_Filter;
        float m_InsideDist = FLT_MAX;
        float m_OutsideDist = FLT_MAX;
    };

    // Stores passing references until the buffer is full, after which further batches add nothing.
    // The parameter count hides the member of the same name, so the running total has to be
    // written as this->count.
    class FilteredCollector : public NavMeshPolyCollector
    {
    public:
        FilteredCollector(const PathQueryFilter* filter, PolygonRef* refs, int capacity) : m_Filter(filter), m_Refs(refs), m_Capacity(capacity) {}
        void Process(const NavMeshTile&, const NavMeshPoly* const* polys, const PolygonRef* refs, int count) override
        {
            for (int i = 0; i < count && this->count < m_Capacity; ++i)
                if (m_Filter == nullptr || m_Filter->Passes(polys[i]->flags))
                    m_Refs[this->count++] = refs[i];
        }
        int count = 0;

    private:
        const PathQueryFilter* m_Filter;
        PolygonRef* m_Refs;
        int m_Capacity;
    };

    // The extents are half sizes measured from the centre, and points exactly on a face count as
    // inside.
    bool InsideBox(const Vector3f& p, const Vector3f& c, const Vector3f& e)
    {
        return std::fabs(p.x - c.x) <= e.x && std::fabs(p.y - c.y) <= e.y && std::fabs(p.z - c.z) <= e.z;
    }
}

bool NavQuery::ClosestPointOnPolyLocal(const NavMeshTile& tile, const NavMeshPoly& poly, PolygonRef ref, const Vector3f& local, Vector3f* point) const
{
    Vector3f edgePoint;
    float distSqr;
    bool inside = NearestOutlinePoint(tile, poly, local, &edgePoint, &distSqr);
    Vector3f candidate = local;
    if (!inside)
    {
        candidate = edgePoint;
        // A point within about 0.00035 units of the outline counts as inside, since the limit
        // applies to a squared distance. Otherwise rounding could put a point on a shared edge
        // outside both neighbours.
        inside = distSqr < 1.1920929e-7f;
    }
    // The query height is the fallback: if sampling fails, it is left unchanged and used as it is.
    float height = local.y;
    SamplePolyHeight(ref, candidate, &height);
    candidate.y = height;
    *point = candidate;
    return inside;
}

// Writes reference 0 when nothing suitable lies in the box and leaves the point untouched in that
// case. Either output may be null.
void NavQuery::FindNearestPoly(const Vector3f& center, const Vector3f& extents, const PathQueryFilter* filter, PolygonRef* ref, Vector3f* point) const
{
    NearestPolyCollector collector(*this, center, filter);
    m_Mesh->CollectPolysInBox(filter != nullptr ? filter->agentTypeID : -1, center, extents, collector);
    PolygonRef best = 0;
    Vector3f bestPoint;
    if (collector.outsideRef != 0)
    {
        const Vector3f world = collector.outsideTile->ToWorld(collector.outsidePoint);
        // A polygon handed over by the box query can still have its nearest point outside the box,
        // so the point itself is tested again in world space.
        if (InsideBox(world, center, extents))
            best = collector.outsideRef, bestPoint = world;
    }
    // This comes second so that a polygon directly above or below the centre replaces one to the
    // side, even a nearer one: a height difference of 0.5 beats a sideways distance of 0.1. If its
    // point misses the box, the sideways result stands.
    if (collector.insideRef != 0)
    {
        const Vector3f world = collector.insideTile->ToWorld(collector.insidePoint);
        if (InsideBox(world, center, extents))
            best = collector.insideRef, bestPoint = world;
    }
    if (ref != nullptr)
        *ref = best;
    if (best != 0 && point != nullptr)
        *point = bestPoint;
}

// Returns how many references were written. A result equal to the capacity may mean that further
// polygons were left out.
int NavQuery::CollectFilteredPolys(const Vector3f& center, const Vector3f& extents, const PathQueryFilter* filter, PolygonRef* refs, int capacity) const
{
    FilteredCollector collector(filter, refs, capacity);
    m_Mesh->CollectPolysInBox(filter != nullptr ? filter->agentTypeID : -1, center, extents, collector);
    return collector.count;
}

// Uses the detail triangle that contains the point in x-z, or failing that, the height at the
// nearest triangle edge. For a ground polygon the position must be in the space of its tile, and
// the resulting height is in that space too.
NavMeshStatus NavQuery::SamplePolyHeight(PolygonRef ref, const Vector3f& local, float* height) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    // Every invalid reference, a zero one included, is an invalid parameter here.
    if (NavMeshStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    // A successful lookup without a tile means an off-mesh link, here and in the other queries
    // below.
    if (tile == nullptr)
    {
        const OffMeshLinkRecord* record = m_Mesh->OffMeshLinkFromRef(ref);
        const float d1 = Magnitude(local - record->startStrip[0]), d2 = Magnitude(local - record->endStrip[0]);
        // The height is blended by the share of the distance from the start. At 1 unit from the
        // start and 3 from the end the weight is 0.25, so end heights of 0 and 8 give 2. When both
        // ends coincide with the point, the weight is 0 instead of a division by zero.
        const float w = d1 + d2 > 0.0f ? d1 / (d1 + d2) : 0.0f;
        *height = record->startStrip[0].y + (record->endStrip[0].y - record->startStrip[0].y) * w;
        return kNavMeshSuccess;
    }
    const NavMeshPolyDetail& detail = tile->detailMeshes[DecodePolyIndex(ref)];
    float bestDist = FLT_MAX;
    float bestHeight = FLT_MAX;
    for (uint32_t t = 0; t < detail.triCount; ++t)
    {
        // A triangle takes four 16-bit values, of which the first three are its corners, hence the
        // stride of 4.
        const uint16_t* tri = tile->detailTris + 4 * (size_t(detail.triBase) + t);
        const Vector3f v[3] = {DetailCorner(*tile, *poly, detail, tri[0]), DetailCorner(*tile, *poly, detail, tri[1]), DetailCorner(*tile, *poly, detail, tri[2])};
        float h;
        if (TriangleHeightAt(h, local, v[0], v[1], v[2]))
        {
            *height = h;
            return kNavMeshSuccess;
        }
        // No triangle has contained the point so far, so its edges are remembered as a fallback.
        // This serves points that rounding has pushed just off the triangles, such as those
        // clamped to the outline.
        for (int e = 0; e < 3; ++e)
        {
            float s;
            const float d = SqrDistancePointSegmentXZ(s, local, v[e], v[(e + 1) % 3]);
            if (d < bestDist)
            {
                bestDist = d;
                bestHeight = v[e].y + (v[(e + 1) % 3].y - v[e].y) * s;
            }
        }
    }
    *height = bestHeight;
    return kNavMeshSuccess;
}

// An inside position keeps its x-z place and an outside one moves to the outline; both then take
// the height of the detail surface.
NavMeshStatus NavQuery::ClosestPointOnPoly(PolygonRef ref, const Vector3f& position, Vector3f* point) const
{
    return NearestPolyPoint(ref, position, true, point);
}

// An inside position comes back unchanged, height included, and no detail triangles are read. The
// path search uses this cheaper form for its heuristic.
NavMeshStatus NavQuery::ClampToPolyOutline(PolygonRef ref, const Vector3f& position, Vector3f* point) const
{
    return NearestPolyPoint(ref, position, false, point);
}

NavMeshStatus NavQuery::NearestPolyPoint(PolygonRef ref, const Vector3f& position, bool onSurface, Vector3f* point) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    // Every invalid reference, a zero one included, is an invalid parameter here.
    if (NavMeshStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    if (tile == nullptr)
    {
        // An off-mesh link: the first strip point of the nearer connected end.
        const OffMeshLinkRecord* record = m_Mesh->OffMeshLinkFromRef(ref);
        // A link needs both ends connected to give a point. The failure carries no
        // invalid-parameter bit, which sets it apart from a bad reference.
        if (record->startPoly == 0 || record->endPoly == 0)
            return kNavMeshFailure;
        *point = SqrMagnitude(position - record->startStrip[0]) < SqrMagnitude(position - record->endStrip[0]) ? record->startStrip[0] : record->endStrip[0];
        return kNavMeshSuccess;
    }
    const Vector3f local = tile->ToLocal(position);
    Vector3f edgePoint;
    float distSqr;
    const bool inside = NearestOutlinePoint(*tile, *poly, local, &edgePoint, &distSqr);
    if (!onSurface)
    {
        *point = inside ? position : tile->ToWorld(edgePoint);
        return kNavMeshSuccess;
    }
    Vector3f candidate = inside ? local : edgePoint;
    float height = candidate.y;
    SamplePolyHeight(ref, candidate, &height);
    candidate.y = height;
    *point = tile->ToWorld(candidate);
    return kNavMeshSuccess;
}

// Changes only the height, measured along the tile's own up axis, and does not clamp: a position
// beside the polygon stays beside it and takes the height of the nearest detail edge.
NavMeshStatus NavQuery::PlaceOnPolySurface(Vector3f* point, PolygonRef ref, const Vector3f& position) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    if (tile == nullptr)
    {
        const OffMeshLinkRecord* record = m_Mesh->OffMeshLinkFromRef(ref);
        // The midpoints of both strips are used here, so the height suits a wide link crossed
        // anywhere along its width.
        const Vector3f startMid = (record->startStrip[0] + record->startStrip[1]) * 0.5f;
        const Vector3f endMid = (record->endStrip[0] + record->endStrip[1]) * 0.5f;
        const float d1 = Magnitude(position - startMid), d2 = Magnitude(position - endMid);
        const float w = d1 + d2 > 0.0f ? d1 / (d1 + d2) : 0.0f;
        *point = Vector3f(position.x, startMid.y + (endMid.y - startMid.y) * w, position.z);
        return kNavMeshSuccess;
    }
    Vector3f local = tile->ToLocal(position);
    float height = local.y;
    SamplePolyHeight(ref, local, &height);
    local.y = height;
    *point = tile->ToWorld(local);
    return kNavMeshSuccess;
}

// A ground polygon reports the up axis of its tile, not the slope of its surface; only a
// transformed tile gives something other than +y.
NavMeshStatus NavQuery::GetPolyUp(PolygonRef ref, Vector3f* up) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    if (tile == nullptr)
    {
        *up = m_Mesh->OffMeshLinkFromRef(ref)->up;
        return kNavMeshSuccess;
    }
    *up = tile->transformed ? RotateVectorByQuat(tile->rotation, Vector3f(0, 1, 0)) : Vector3f(0, 1, 0);
    return kNavMeshSuccess;
}

// Path search --------------------------------------------------------------------------

NavMeshStatus NavQuery::GetEdgeBetween(PolygonRef from, PolygonRef to, Vector3f* first, Vector3f* second) const
{
    // Searches the links stored on the first polygon, so the result depends on direction and needs
    // a link leading from it to the second. Crossings that involve an off-mesh link take their
    // segment from the link's strips instead of polygon vertices.
    if (IsOffMeshRef(from) || IsOffMeshRef(to))
    {
        const PolygonRef linkRef = IsOffMeshRef(from) ? from : to;
        const OffMeshLinkRecord* record = m_Mesh->OffMeshLinkFromRef(linkRef);
        if (record == nullptr)
            return kNavMeshFailure;
        for (const PolyLink* link = m_Mesh->FirstLinkOf(from); link != nullptr; link = link->next >= 0 ? &m_Mesh->GetLink(link->next) : nullptr)
        {
            if (link->ref != to)
                continue;
            // Edge 0 stands for the start of the off-mesh link and any other value for its end.
            // The two bounds select a part of the strip in 255ths: 51 and 204 give the stretch
            // from 0.2 to 0.8.
            const Vector3f* strip = link->edge == 0 ? record->startStrip : record->endStrip;
            if (link->bmin == 0 && link->bmax == 255)
            {
                *first = strip[0];
                *second = strip[1];
            }
            else
            {
                *first = Lerp(strip[0], strip[1], std::max(0.0f, float(link->bmin) / 255.0f));
                *second = Lerp(strip[0], strip[1], std::min(1.0f, float(link->bmax) / 255.0f));
            }
            return kNavMeshSuccess;
        }
        return kNavMeshFailure;
    }
    const NavMeshTile* fromTile;
    const NavMeshPoly* fromPoly;
    const NavMeshTile* toTile;
    const NavMeshPoly* toPoly;
    if (NavMeshStatusFailed(m_Mesh->ResolveRef(from, &fromTile, &fromPoly)) || NavMeshStatusFailed(m_Mesh->ResolveRef(to, &toTile, &toPoly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    for (const PolyLink* link = m_Mesh->FirstLinkOf(from); link != nullptr; link = link->next >= 0 ? &m_Mesh->GetLink(link->next) : nullptr)
    {
        if (link->ref != to)
            continue;
        // Edge k runs from vertex k to the next one, and the remainder joins the last vertex to
        // the first.
        const int v0 = fromPoly->verts[link->edge];
        const int v1 = fromPoly->verts[(link->edge + 1) % fromPoly->vertCount];
        Vector3f a = fromTile->Vertex(v0);
        Vector3f b = fromTile->Vertex(v1);
        if (link->side != 0xFF && !(link->bmin == 0 && link->bmax == 255))
        {
            const float t0 = std::max(0.0f, float(link->bmin) / 255.0f);
            const float t1 = std::min(1.0f, float(link->bmax) / 255.0f);
            // The original first vertex is kept because both trimmed ends are measured from it,
            // and a is overwritten before b is computed.
            const Vector3f edgeA = a;
            a = Lerp(edgeA, b, t0);
            b = Lerp(edgeA, b, t1);
        }
        *first = fromTile->ToWorld(a);
        *second = fromTile->ToWorld(b);
        return kNavMeshSuccess;
    }
    return kNavMeshFailure | kNavMeshInvalidParam;
}

// A link's own cost replaces the area cost unless it is -1. Masking with 31 keeps the area index
// inside a table of 32 entries. The filter comes from the search state, so a search must have been
// started.
float NavQuery::CostOf(PolygonRef ref) const
{
    if (const OffMeshLinkRecord* record = IsOffMeshRef(ref) ? m_Mesh->OffMeshLinkFromRef(ref) : nullptr)
        if (record->costModifier != -1.0f)
            return record->costModifier;
    return m_Query.filter->areaCosts[m_Mesh->GetRefArea(ref) & 31];
}

// Discards any earlier search. The filter is kept by pointer and read in every step, so it must
// stay alive until stepping is over.
NavMeshStatus NavQuery::BeginPathSearch(PolygonRef startRef, PolygonRef endRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter)
{
    m_Query = SearchState();
    m_Query.status = kNavMeshFailure;
    m_Query.startRef = startRef;
    m_Query.endRef = endRef;
    m_Query.startPos = startPos;
    m_Query.endPos = endPos;
    m_Query.filter = filter;
    if (startRef == 0 || endRef == 0 || !m_Mesh->IsRefValid(startRef) || !m_Mesh->IsRefValid(endRef) || filter == nullptr
        || m_NodePool.GetMaxNodes() == 0)
        return m_Query.status = kNavMeshFailure | kNavMeshInvalidParam;
    // Only the start is tested against the filter. An end polygon the filter rejects never gets a
    // node, so such a search ends with a partial path.
    if (!filter->Passes(m_Mesh->GetRefFlags(startRef)))
        return m_Query.status = kNavMeshFailure;
    // This finishes at once without creating nodes, which is why the end and copy functions each
    // treat equal references as a case of their own.
    if (startRef == endRef)
        return m_Query.status = kNavMeshSuccess;
    m_NodePool.Clear();
    m_OpenList.Clear();
    Vector3f closest = startPos;
    ClosestPointOnPoly(startRef, endPos, &closest);
    // The straight distance is scaled slightly down, 10 units becoming 9.99, so that rounding does
    // not lift the estimate above the real remaining distance.
    const float h = 0.999f * Magnitude(endPos - closest);
    SearchNode* start = m_NodePool.Get(startRef);
    // The start's estimate was measured from a surface point, unlike the others. NAN marks it as
    // not cached, so it is recomputed if another polygon leads back to the start.
    m_Heuristics[m_NodePool.IndexOf(start)] = NAN;
    start->position = startPos;
    start->cost = 0;
    start->total = h;
    start->link = kSearchNodeOpen;
    m_OpenList.Push(start);
    // Having the start as the first best node guarantees that ending the search finds a node even
    // if no step has run.
    m_Query.lastBestNode = start;
    m_Query.lastBestHeuristic = h;
    return m_Query.status = kNavMeshInProgress;
}

// Does at most maxIterations expansions and can be called again to go on, since the heap and pool
// keep their contents between calls. A search already finished or failed returns its status and
// reports 0 iterations.
NavMeshStatus NavQuery::StepPathSearch(int maxIterations, int* iterationsDone)
{
    int iterations = 0;
    if (iterationsDone != nullptr)
        *iterationsDone = 0;
    if (!NavMeshStatusInProgress(m_Query.status))
        return m_Query.status;
    // The mesh may have changed since the previous step, so both ends are checked again before any
    // link is followed.
    if (!m_Mesh->IsRefValid(m_Query.startRef) || !m_Mesh->IsRefValid(m_Query.endRef))
        return m_Query.status = kNavMeshFailure;
    const auto setSuccess = [this] { m_Query.status = kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask); };
    while (!m_OpenList.Empty() && iterations < maxIterations)
    {
        SearchNode* best = m_OpenList.Pop();
        best->link = (best->link & kSearchNodeParentMask) | kSearchNodeClosed;
        ++iterations;
        // The search stops when the end is taken from the heap, not when it is first reached,
        // because a cheaper way to it may still turn up in between.
        if (best->id == m_Query.endRef)
        {
            m_Query.lastBestNode = best;
            setSuccess();
            if (iterationsDone != nullptr)
                *iterationsDone = iterations;
            return m_Query.status;
        }
        // Parent indices are stored plus one so that 0 can mean no parent.
        const uint32_t parentIndex = best->link & kSearchNodeParentMask;
        const PolygonRef parentRef = parentIndex != 0 ? m_NodePool.AtIndex(parentIndex - 1)->id : 0;
        if (!m_Mesh->IsRefValid(best->id) || (parentRef != 0 && !m_Mesh->IsRefValid(parentRef)))
            return m_Query.status = kNavMeshFailure;
        const float currentCost = CostOf(best->id);
        for (const PolyLink* link = m_Mesh->FirstLinkOf(best->id); link != nullptr; link = link->next >= 0 ? &m_Mesh->GetLink(link->next) : nullptr)
        {
            const PolygonRef target = link->ref;
            if (target == 0 || target == parentRef)
                continue;
            if (!m_Query.filter->Passes(m_Mesh->GetRefFlags(target)))
                continue;
            SearchNode* node = m_NodePool.Get(target);
            if (node == nullptr)
            {
                // Running out of nodes does not stop the search. It goes on among the polygons
                // that already have nodes, and the detail bit stays in the final status.
                m_Query.status |= kNavMeshOutOfNodes;
                continue;
            }
            const bool reached = (node->link & (kSearchNodeOpen | kSearchNodeClosed)) != 0;
            if (!reached)
            {
                Vector3f a, b;
                if (NavMeshStatusFailed(GetEdgeBetween(best->id, target, &a, &b)))
                    continue;
                const Vector3f d = b - a;
                const float len = SqrMagnitude(d);
                if (len > 1e-4f)
                {
                    // The crossing point is the projection of the current position onto the shared
                    // edge, kept away from its ends. On an edge 10 units long, a projection 0.2
                    // from the start gives 0.02, is raised to 0.05 and lands at 0.5. Edges shorter
                    // than 0.01 use their first point instead. The point is fixed on first
                    // reaching a node and does not move for later routes.
                    const float t = std::clamp(Dot(best->position - a, d) / len, 0.05f, 0.95f);
                    node->position = a + d * t;
                }
                else
                    node->position = a;
            }
            // The stretch up to the crossing lies in the polygon being left, so it is charged at
            // that polygon's cost.
            float cost = best->cost + Magnitude(node->position - best->position) * currentCost;
            float heuristic;
            if (target == m_Query.endRef)
            {
                // The end polygon also pays for the last stretch from its edge to the goal, at its
                // own cost. Its total is then the full path cost and needs no estimate.
                cost += Magnitude(m_Query.endPos - node->position) * CostOf(target);
                heuristic = 0.0f;
            }
            else if (reached && !std::isnan(m_Heuristics[m_NodePool.IndexOf(node)]))
                heuristic = m_Heuristics[m_NodePool.IndexOf(node)];
            else
            {
                Vector3f p;
                if (NavMeshStatusFailed(ClampToPolyOutline(target, m_Query.endPos, &p)))
                    continue;
                heuristic = 0.999f * Magnitude(m_Query.endPos - p);
                m_Heuristics[m_NodePool.IndexOf(node)] = heuristic;
            }
            // Remembers the node that came closest to the goal, from which a partial path is built
            // if the end is not reached.
            if (heuristic < m_Query.lastBestHeuristic)
            {
                m_Query.lastBestHeuristic = heuristic;
                m_Query.lastBestNode = node;
            }
            const float total = cost + heuristic;
            // A cost without a number (a tile's vertices far out or not numbers) never
            // compares as no better, and would reopen its node for ever.
            if (!std::isfinite(total))
                continue;
            // An equal total is refused as well, so a node cannot be reopened again and again
            // without improving.
            if (reached && total >= node->total)
                continue;
            node->cost = cost;
            node->total = total;
            const bool wasOpen = (node->link & kSearchNodeOpen) != 0;
            // Replacing the link sets the new parent and drops the closed mark while keeping the
            // open one. A closed node with a better route is therefore pushed again below, whereas
            // an open one only moves up in the heap.
            node->link = (m_NodePool.IndexOf(best) + 1) | (node->link & kSearchNodeOpen);
            if (wasOpen)
                m_OpenList.Modify(node);
            else
            {
                node->link |= kSearchNodeOpen;
                m_OpenList.Push(node);
            }
        }
    }
    // An exhausted search counts as a success even when the end was not reached; ending the search
    // then adds the partial bit. If only the iteration limit stopped the loop, the status stays in
    // progress.
    if (m_OpenList.Empty())
        setSuccess();
    if (iterationsDone != nullptr)
        *iterationsDone = iterations;
    return m_Query.status;
}

// Turns the parent chain around in place, so that A, B, C linked from C back to A can be walked
// from A. It records A as the first node and returns 3. The open and closed marks survive, but the
// parent bits now name the next node, so the search must not be stepped afterwards.
int NavQuery::ReverseChain(SearchNode* from)
{
    SearchNode* previous = nullptr;
    SearchNode* node = from;
    int count = 0;
    while (node != nullptr)
    {
        const uint32_t parent = node->link & kSearchNodeParentMask;
        SearchNode* next = parent != 0 ? m_NodePool.AtIndex(parent - 1) : nullptr;
        node->link = (node->link & ~kSearchNodeParentMask) | (previous != nullptr ? m_NodePool.IndexOf(previous) + 1 : 0);
        previous = node;
        node = next;
        ++count;
    }
    m_Query.firstNode = previous;
    return count;
}

// Also accepts a search still in progress and then settles for the node nearest the goal. The
// returned count is the path length a caller needs room for when copying.
NavMeshStatus NavQuery::EndPathSearch(int* nodeCount)
{
    *nodeCount = 0;
    if (NavMeshStatusFailed(m_Query.status))
    {
        m_Query = SearchState();
        return kNavMeshFailure;
    }
    if (m_Query.startRef == m_Query.endRef)
    {
        *nodeCount = 1;
        return kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
    }
    if (m_Query.lastBestNode->id != m_Query.endRef)
        m_Query.status |= kNavMeshPartialResult;
    *nodeCount = ReverseChain(m_Query.lastBestNode);
    return kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
}

// Ends the search at the last polygon of an existing path that this search has a node for. With a
// path A, B, C, D where D has no node but C has, the result leads to C. It fails when none of them
// has a node.
NavMeshStatus NavQuery::EndPathSearchPartial(const PolygonRef* existing, int existingCount, int* nodeCount)
{
    *nodeCount = 0;
    if (existingCount <= 0 || NavMeshStatusFailed(m_Query.status))
    {
        m_Query = SearchState();
        return kNavMeshFailure;
    }
    if (m_Query.startRef == m_Query.endRef)
    {
        *nodeCount = 1;
        return kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
    }
    SearchNode* node = nullptr;
    for (int i = existingCount - 1; i >= 0 && node == nullptr; --i)
        node = m_NodePool.Find(existing[i]);
    if (node == nullptr)
    {
        m_Query = SearchState();
        return kNavMeshFailure;
    }
    *nodeCount = ReverseChain(node);
    return kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
}

// Resets the search state on its way out, so the whole path has to be taken in one call. A path
// longer than the buffer keeps its beginning, and the status gains the buffer-too-small bit.
NavMeshStatus NavQuery::CopySearchPath(PolygonRef* path, int* count, int capacity)
{
    *count = 0;
    if (NavMeshStatusFailed(m_Query.status))
    {
        m_Query = SearchState();
        return kNavMeshFailure;
    }
    NavMeshStatus detail = m_Query.status & kNavMeshStatusDetailMask;
    int n = 0;
    if (m_Query.startRef == m_Query.endRef)
    {
        if (capacity > 0)
            path[n++] = m_Query.startRef;
    }
    else
    {
        // There is no first node until one of the end functions has reversed the chain.
        if (m_Query.firstNode == nullptr)
        {
            m_Query = SearchState();
            return kNavMeshFailure;
        }
        for (SearchNode* node = m_Query.firstNode; node != nullptr;)
        {
            if (n >= capacity)
            {
                detail |= kNavMeshBufferTooSmall;
                break;
            }
            path[n++] = node->id;
            const uint32_t next = node->link & kSearchNodeParentMask;
            node = next != 0 ? m_NodePool.AtIndex(next - 1) : nullptr;
        }
    }
    m_Query = SearchState();
    *count = n;
    return kNavMeshSuccess | detail;
}

// True for a polygon that was expanded and has not been reopened by a cheaper route since. The
// nodes remain until the next search clears the pool, so this also answers after a path has been
// copied.
bool NavQuery::IsRefClosed(PolygonRef ref) const
{
    const SearchNode* node = m_NodePool.Find(ref);
    return node != nullptr && (node->link & kSearchNodeClosed) != 0;
}

// Straight path ------------------------------------------------------------------------

bool NavQuery::AppendCorridorPoints(int from, int to, const PolygonRef* corridor, int* count, const Vector3f& point, Vector3f* points, uint8_t* flags,
    PolygonRef* refs, int capacity) const
{
    // Adds a point wherever the corridor changes between ground and off-mesh link, then the given
    // point itself. From 0 to 4 the crossings into entries 1, 2 and 3 are looked at; the one into
    // 4 is left to the given point.
    for (int k = from + 1; k <= to - 1; ++k)
    {
        if (IsOffMeshRef(corridor[k]) == IsOffMeshRef(corridor[k - 1]))
            continue;
        Vector3f e0, e1;
        if (NavMeshStatusFailed(GetEdgeBetween(corridor[k - 1], corridor[k], &e0, &e1)))
            continue;
        const Vector3f q = points[*count - 1];
        // Finds where the edge comes closest to the line from the previous point to the new one.
        // An edge from (0,0,5) to (10,0,5) and a line from (2,0,0) to (2,0,10) give 0.2, hence
        // (2,0,5). Parallel or zero-length input makes the denominator 0 and keeps the edge's
        // midpoint.
        const Vector3f d1 = e1 - e0, d2 = point - q, w = e0 - q;
        const float s = Dot(d1, d2), c = Dot(d2, d2);
        const float den = Dot(d1, d1) * c - s * s;
        Vector3f crossing = (e0 + e1) * 0.5f;
        if (den != 0.0f)
            crossing = e0 + d1 * std::clamp((Dot(d2, w) * s - Dot(d1, w) * c) / den, 0.0f, 1.0f);
        points[*count] = crossing;
        refs[*count] = corridor[k];
        flags[*count] = IsOffMeshRef(corridor[k]) ? 4 : 0;
        // A crossing that fills the last slot already counts as a failure, because the point that
        // must follow has no room.
        if (++*count >= capacity)
            return false;
    }
    if (*count >= capacity)
        return false;
    points[*count] = point;
    refs[*count] = corridor[to];
    flags[*count] = IsOffMeshRef(corridor[to]) ? 4 : 0;
    ++*count;
    return true;
}

NavMeshStatus NavQuery::BuildStraightPath(const Vector3f& startPos, const Vector3f& endPos, const PolygonRef* corridor, int corridorCount, Vector3f* points,
    uint8_t* flags, PolygonRef* refs, int* count, int capacity) const
{
    // Only the first corridor entry is checked here; later ones are tested when their shared edge
    // is looked up.
    if (corridorCount < 1 || corridor[0] == 0 || !m_Mesh->IsRefValid(corridor[0]) || capacity < 1)
    {
        *count = 0;
        return kNavMeshFailure | kNavMeshInvalidParam;
    }
    int n = 0;
    points[n] = startPos;
    refs[n] = corridor[0];
    flags[n] = 1;
    ++n;
    // The sign tells the side in the x-z plane: positive when v lies towards +x for u along +z. It
    // is 0 for a zero vector, so an unset funnel side does not force a turn.
    const auto crossXZ = [](const Vector3f& u, const Vector3f& v) { return u.z * v.x - u.x * v.z; };
    int apexIndex = 0;
    if (corridorCount > 1)
    {
        const NavMeshTile* apexTile = m_Mesh->TileFromRef(corridor[0]);
        Vector3f apex = apexTile->ToLocal(startPos);
        Vector3f left(0, 0, 0), right(0, 0, 0);
        int leftIndex = -1, rightIndex = -1;
        // Pulls the path tight with a funnel: two side vectors from the apex narrow edge by edge,
        // and when they would cross, the side in the way becomes a corner. The loop runs one past
        // the last shared edge so that the goal, as an edge of no width, is tested too.
        for (int i = 1; i <= corridorCount; ++i)
        {
            const NavMeshTile* working = m_Mesh->TileFromRef(corridor[apexIndex]);
            if (working == nullptr)
                working = apexTile;
            Vector3f a, b;
            if (i == corridorCount)
                a = b = endPos;
            else if (NavMeshStatusFailed(GetEdgeBetween(corridor[i - 1], corridor[i], &a, &b)))
                return kNavMeshFailure | kNavMeshInvalidParam;
            Vector3f pa = working->ToLocal(a) - apex;
            Vector3f pb = working->ToLocal(b) - apex;
            // Shared edges may come in either direction, so the ends are swapped until pa is the
            // left one and pb the right one.
            if (crossXZ(pa, pb) < 0.0f)
                std::swap(pa, pb);
            Vector3f corner;
            int cornerIndex;
            // The new edge lies wholly beyond the left side, so the path must bend at the left
            // corner. The last branch is the mirror case on the right.
            if (crossXZ(left, pb) < 0.0f)
            {
                corner = apex + left;
                cornerIndex = leftIndex;
            }
            else if (crossXZ(right, pa) <= 0.0f)
            {
                // A side is replaced only when the new end narrows the funnel; an end further out
                // would let the path cut a corner. Each side remembers its edge's index so that
                // scanning can resume there.
                if (crossXZ(left, pa) >= 0.0f)
                    left = pa, leftIndex = i;
                if (crossXZ(right, pb) <= 0.0f)
                    right = pb, rightIndex = i;
                continue;
            }
            else
            {
                corner = apex + right;
                cornerIndex = rightIndex;
            }
            if (cornerIndex < 0)
                cornerIndex = apexIndex;
            if (!AppendCorridorPoints(apexIndex, cornerIndex, corridor, &n, working->ToWorld(corner), points, flags, refs, capacity) || n >= capacity)
            {
                *count = n;
                return kNavMeshSuccess | kNavMeshBufferTooSmall;
            }
            apex = corner;
            apexIndex = cornerIndex;
            apexTile = working;
            // Zero sides let the next edge open a fresh funnel from the new apex.
            left = right = Vector3f(0, 0, 0);
            leftIndex = rightIndex = -1;
            // Edges after the corner were judged from the old apex and must be looked at again. If
            // the corner came from edge 3 while edge 7 was being tested, the loop goes on with
            // edge 4.
            i = apexIndex;
        }
    }
    // A last point already at the goal is removed, as the goal is added again below with the last
    // polygon's reference. In a corridor of one polygon with equal start and goal, this leaves a
    // single point.
    if (n > 0 && points[n - 1] == endPos)
        --n;
    if (n >= capacity || !AppendCorridorPoints(apexIndex, corridorCount - 1, corridor, &n, endPos, points, flags, refs, capacity))
    {
        *count = n;
        return kNavMeshSuccess | kNavMeshBufferTooSmall;
    }
    // The end mark replaces whatever flag the point had, including the 4 for an off-mesh link.
    // When the buffer runs out earlier, no point carries the end mark.
    flags[n - 1] = 2;
    *count = n;
    return kNavMeshSuccess;
}
