/*
 * Walks outward from a start polygon over the mesh's links to answer local questions: how far a
 * ray gets, where a blocked move ends up, which polygons lie nearby and how far the closest wall
 * is. Queries that take world positions first bring them into the start tile's local frame and
 * turn points and normals back at the end; boundary segments stay tile-local. SlideAlongSurface
 * and GatherNeighbourhood run breadth-first on m_TinyPool, while MeasureWallDistance runs
 * best-first on m_NodePool and m_OpenList. Each clears its pool on entry, so nodes kept from an
 * earlier search in the same pool are lost. CastRay and CollectPolyBoundarySegments are const and
 * touch neither pool.
 */
#include "Modules/navigation/NavQuery.h"

#include "Modules/navigation/NavMeshMath.h"
#include "Modules/navigation/TiledNavMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// The surface queries: rays, sliding moves, boundary segments and wall distances.

namespace
{
    // Links form chains by index within the mesh; a negative next ends the chain, so callers loop
    // until null.
    const PolyLink* NextLinkOf(const TiledNavMesh& mesh, const PolyLink* link)
    {
        return link->next >= 0 ? &mesh.GetLink(link->next) : nullptr;
    }

    // Assumes the winding in which the inside lies at +x of an edge that runs towards +z. For a =
    // (0,0), b = (0,1) and p = (1,0) in x,z the cross product is -1, so p is inside; p = (-1,0)
    // gives 1 and is refused. A point exactly on an edge gives 0 and counts as inside. Height is
    // ignored.
    bool InsideOutlineXZ(const Vector3f& p, const Vector3f* verts, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const Vector3f& a = verts[i];
            const Vector3f& b = verts[(i + 1) % count];
            if ((b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x) > 0.0f)
                return false;
        }
        return true;
    }

    // Size of the fixed queues and of the parent chain on the stack. Each push checks it, so a
    // walk expands at most this many polygons, the start included.
    const int kSurfaceNodeLimit = 48;
}

// Follows the segment from polygon to polygon: clip it against the current outline, find the edge
// it leaves by, then the link that covers the crossing point. The start polygon must be valid and
// not an off-mesh link, but its flags are not tested against the filter; only polygons entered
// later are.
NavMeshStatus NavQuery::CastRay(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter, RaycastHit* hit,
    PolygonRef* visited, int* visitedCount, int capacity) const
{
    *hit = RaycastHit();
    if (visitedCount != nullptr)
        *visitedCount = 0;
    const NavMeshTile* startTile = m_Mesh->TileFromRef(startRef);
    if (startTile == nullptr || IsOffMeshRef(startRef) || !m_Mesh->IsRefValid(startRef) || filter == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const Vector3f s = startTile->ToLocal(startPos), e = startTile->ToLocal(endPos);
    PolygonRef current = startRef;
    float previousT = 0.0f, costSum = 0.0f;
    NavMeshStatus status = kNavMeshSuccess;
    int n = 0;
    // A ray enters each polygon of sound tiles once, through a link of its own; tiles whose
    // neighbours contradict their geometry could lead it round for ever.
    for (uint32_t steps = 0; steps <= m_Mesh->GetLinkCapacity(); ++steps)
    {
        Vector3f verts[kNavMeshVertsPerPoly];
        const int count = m_Mesh->GetPolyGeometry(current, verts, nullptr, 0);
        if (count == 0)
            break;
        float tmin, tmax;
        int entering, leaving;
        const bool intersects = ClipSegmentByConvexPolygonXZ(tmin, tmax, entering, leaving, s, e, verts, count);
        // No overlap although a leaving edge is reported: the segment misses this outline, so the
        // walk stops with what was reached so far.
        if (!intersects && leaving != -1)
            break;
        // Charges only progress beyond what was already covered, so a polygon that is merely
        // touched adds nothing and t never goes backwards. The mask keeps the area within the 32
        // entries of areaCosts.
        if (tmax > previousT)
        {
            costSum += (tmax - previousT) * filter->areaCosts[m_Mesh->GetRefArea(current) & 31];
            previousT = tmax;
        }
        // A full list does not stop the ray: the hit is still worked out to the end, and the
        // status tells that the list is cut short.
        if (visited != nullptr && n < capacity)
            visited[n++] = current;
        else
            status |= kNavMeshBufferTooSmall;
        // With no edge to leave by, the segment ends inside this polygon, so t becomes exactly 1
        // and the normal stays zero.
        if (leaving == -1)
        {
            previousT = 1.0f;
            break;
        }
        PolygonRef next = 0;
        for (const PolyLink* link = m_Mesh->FirstLinkOf(current); link != nullptr; link = NextLinkOf(*m_Mesh, link))
        {
            if (link->edge != leaving || IsOffMeshRef(link->ref))
                continue;
            // Such a link spans the whole edge, so no interval test is needed. Other links cover
            // just a part, and several of them can share one edge.
            if (link->side == 0xFF || (link->bmin == 0 && link->bmax == 255))
            {
                next = link->ref;
                break;
            }
            // The link's limits are fractions of the edge in 255ths, compared on z for sides 0 and
            // 4 and on x for the rest. An edge from z 10 to z 20 with bmin 51 and bmax 102 is open
            // from 12 to 14.
            const bool alongZ = link->side == 0 || link->side == 4;
            const Vector3f& va = verts[leaving];
            const Vector3f& vb = verts[(leaving + 1) % count];
            const float a = alongZ ? va.z : va.x, b = alongZ ? vb.z : vb.x;
            float lo = a + (b - a) * (float(link->bmin) / 255.0f), hi = a + (b - a) * (float(link->bmax) / 255.0f);
            // An edge running towards smaller coordinates yields its limits in reverse; unswapped,
            // no crossing would ever match.
            if (lo > hi)
                std::swap(lo, hi);
            const float u = alongZ ? s.z + (e.z - s.z) * tmax : s.x + (e.x - s.x) * tmax;
            if (u >= lo && u <= hi)
            {
                next = link->ref;
                break;
            }
        }
        if (next != 0 && filter->Passes(m_Mesh->GetRefFlags(next)))
        {
            current = next;
            continue;
        }
        // The way is blocked. (dz, -dx) is the edge turned to point into the polygon, so the
        // normal faces back towards the side the ray came from. A zero-length edge leaves it zero.
        const Vector3f& va = verts[leaving];
        const Vector3f& vb = verts[(leaving + 1) % count];
        const float dx = vb.x - va.x, dz = vb.z - va.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        if (length > 0.0f)
            hit->normal = Vector3f(dz / length, 0.0f, -dx / length);
        // Zero when no link covers the crossing, otherwise the polygon that the filter refused.
        hit->blockedNeighbour = next;
        break;
    }
    hit->t = previousT;
    // costSum is a sum of ray fractions times area costs, so the full world length scales it. A
    // 10-unit ray with one half at cost 1 and the other at cost 3 gives (0.5 + 1.5) * 10 = 20. For
    // a blocked ray only the part travelled is in the sum.
    hit->pathCost = costSum * Magnitude(endPos - startPos);
    hit->lastPoly = current;
    if (startTile->transformed)
        hit->normal = RotateVectorByQuat(startTile->rotation, hit->normal);
    if (visitedCount != nullptr)
        *visitedCount = n;
    return status;
}

// Floods outward from the start polygon until one contains the target; failing that, the answer is
// the wall point closest to the target, which is what makes a blocked move slide. The visited list
// is the chain of polygons from the start to the one holding the result.
NavMeshStatus NavQuery::SlideAlongSurface(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter* filter, Vector3f* result,
    PolygonRef* visited, int* visitedCount, int capacity)
{
    if (visitedCount != nullptr)
        *visitedCount = 0;
    if (startRef == 0 || IsOffMeshRef(startRef) || !m_Mesh->IsRefValid(startRef) || filter == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Unlike the other queries here, a start polygon that the filter refuses is a plain failure,
    // and result is left unwritten.
    if (!filter->Passes(m_Mesh->GetRefFlags(startRef)))
        return kNavMeshFailure;
    const NavMeshTile* startTile = m_Mesh->TileFromRef(startRef);
    const Vector3f s = startTile->ToLocal(startPos), e = startTile->ToLocal(endPos);
    // The flood is confined to a circle around the middle of the move that just reaches both ends:
    // a move of 4 units gives a radius of 2.001. The small margin keeps edges at the very ends
    // within reach and the radius above zero for a move of no length.
    const Vector3f center = (s + e) * 0.5f;
    const float radius = Magnitude(e - s) * 0.5f + 0.001f;
    const float radiusSqr = radius * radius;
    Vector3f bestPosition = s;
    float bestDistance = FLT_MAX;
    SearchNode* bestNode = nullptr;

    m_TinyPool.Clear();
    SearchNode* queue[kSurfaceNodeLimit];
    int head = 0, tail = 0;
    SearchNode* start = m_TinyPool.Get(startRef);
    // Closed here means already queued. Marking nodes when they are queued rather than when they
    // are taken keeps a polygon from entering the queue twice. The parent bits stay 0, which ends
    // the chain walk below.
    start->link = kSearchNodeClosed;
    queue[tail++] = start;
    while (head < tail)
    {
        SearchNode* node = queue[head++];
        Vector3f verts[kNavMeshVertsPerPoly];
        PolygonRef neighbours[kNavMeshVertsPerPoly * 4];
        const int count = m_Mesh->GetPolyGeometry(node->id, verts, neighbours, 4);
        if (count == 0)
            continue;
        // The target itself is returned with the height it was given; it is not moved onto the
        // surface. Wall points, by contrast, take the height of their edge.
        if (InsideOutlineXZ(e, verts, count))
        {
            bestNode = node;
            bestPosition = e;
            break;
        }
        for (int j = 0; j < count; ++j)
        {
            const Vector3f& a = verts[j];
            const Vector3f& b = verts[(j + 1) % count];
            bool wayOn = false;
            for (int k = 0; k < 4; ++k)
            {
                const PolygonRef neighbour = neighbours[j * 4 + k];
                if (neighbour == 0)
                    continue;
                SearchNode* next = m_TinyPool.Get(neighbour);
                if (next == nullptr || (next->link & kSearchNodeClosed) != 0 || !filter->Passes(m_Mesh->GetRefFlags(neighbour)))
                    continue;
                float t;
                if (SqrDistancePointSegmentXZ(t, center, a, b) > radiusSqr)
                    continue;
                // Set before the queue check, so a passage left unexplored because the queue is
                // full is not mistaken for a wall.
                wayOn = true;
                if (tail < kSurfaceNodeLimit)
                {
                    // Parents are stored as index + 1 so that 0 can mean none.
                    next->link = kSearchNodeClosed | (m_TinyPool.IndexOf(node) + 1);
                    queue[tail++] = next;
                }
            }
            // The edge leads nowhere new, so its nearest point to the target is a candidate.
            // Strict comparison lets the first of equal candidates win.
            if (!wayOn)
            {
                float t;
                const float d = SqrDistancePointSegmentXZ(t, e, a, b);
                if (d < bestDistance)
                {
                    bestDistance = d;
                    bestPosition = Lerp(a, b, t);
                    bestNode = node;
                }
            }
        }
    }
    NavMeshStatus status = kNavMeshSuccess;
    // Neither a polygon holding the target nor a candidate edge was found, for example when the
    // start polygon yields no geometry. The move then stays put and visitedCount remains 0.
    if (bestNode == nullptr)
    {
        *result = startPos;
        return status;
    }
    // Parent links lead from the result back to the start, so the chain is collected first and
    // then written in reverse. Chained nodes all came from the queue, so the same limit is enough.
    PolygonRef chain[kSurfaceNodeLimit];
    int length = 0;
    for (SearchNode* node = bestNode; node != nullptr && length < kSurfaceNodeLimit;)
    {
        chain[length++] = node->id;
        const uint32_t parent = node->link & kSearchNodeParentMask;
        node = parent != 0 ? m_TinyPool.AtIndex(parent - 1) : nullptr;
    }
    int n = 0;
    for (int i = length - 1; i >= 0; --i)
    {
        // When capacity is short, the polygons nearest the start are kept and the far end of the
        // chain is dropped.
        if (n >= capacity)
        {
            status |= kNavMeshBufferTooSmall;
            break;
        }
        if (visited != nullptr)
            visited[n] = chain[i];
        ++n;
    }
    if (visitedCount != nullptr)
        *visitedCount = n;
    *result = startTile->ToWorld(bestPosition);
    return status;
}

// Splits each edge of the polygon into walls and open stretches. With segmentRefs null only walls
// are written; with it, open stretches are written too, along with the polygon across, and walls
// carry 0. The segments array needs room for 2 * capacity points.
NavMeshStatus NavQuery::CollectPolyBoundarySegments(PolygonRef ref, const PathQueryFilter* filter, Vector3f* segments, PolygonRef* segmentRefs, int* count,
    int capacity) const
{
    *count = 0;
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (IsOffMeshRef(ref) || NavMeshStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)) || tile == nullptr || filter == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshStatus status = kNavMeshSuccess;
    int n = 0;
    auto write = [&](const Vector3f& a, const Vector3f& b, PolygonRef across) {
        // Later segments are dropped but the loop goes on, so count never exceeds capacity.
        if (n >= capacity)
        {
            status |= kNavMeshBufferTooSmall;
            return;
        }
        segments[2 * n] = a;
        segments[2 * n + 1] = b;
        if (segmentRefs != nullptr)
            segmentRefs[n] = across;
        ++n;
    };
    // The low 16 bits of a reference select the polygon within its tile. Clearing them gives a
    // base to which a neighbour's index in the same tile can be added.
    const PolygonRef base = ref & ~PolygonRef(0xFFFF);
    for (int j = 0; j < poly->vertCount; ++j)
    {
        const Vector3f va = tile->Vertex(poly->verts[j]);
        const Vector3f vb = tile->Vertex(poly->verts[(j + 1) % poly->vertCount]);
        // Edges with this flag have their neighbours in links, each covering a part from bmin to
        // bmax; the open parts must be sorted before the gaps between them can be found.
        if ((poly->neis[j] & kNavMeshExternalLink) != 0)
        {
            struct Interval
            {
                int bmin, bmax;
                PolygonRef ref;
            };
            // Room for the 16 links accepted at most, plus the two end markers.
            Interval intervals[18];
            int ni = 0;
            auto insert = [&](int bmin, int bmax, PolygonRef r) {
                if (ni >= 18)
                    return;
                int at = 0;
                // Keeps the list ordered along the edge by moving later intervals up one place.
                while (at < ni && intervals[at].bmin < bmax)
                    ++at;
                std::copy_backward(intervals + at, intervals + ni, intervals + ni + 1);
                intervals[at] = Interval{bmin, bmax, r};
                ++ni;
            };
            int links = 0;
            for (const PolyLink* link = m_Mesh->FirstLinkOf(ref); link != nullptr && links < 16; link = NextLinkOf(*m_Mesh, link))
            {
                if (link->edge != j || IsOffMeshRef(link->ref) || !filter->Passes(m_Mesh->GetRefFlags(link->ref)))
                    continue;
                insert(link->bmin, link->bmax, link->ref);
                ++links;
            }
            // End markers just outside 0..255 make the gaps before the first link and after the
            // last come out of the same loop. Links 0..100 and 150..255 leave one wall, 100..150;
            // with no accepted link the two markers alone give the whole edge, 0..255.
            insert(-1, 0, 0);
            insert(255, 256, 0);
            for (int k = 1; k < ni; ++k)
            {
                if (segmentRefs != nullptr && intervals[k].ref != 0)
                    write(Lerp(va, vb, float(intervals[k].bmin) / 255.0f), Lerp(va, vb, float(intervals[k].bmax) / 255.0f), intervals[k].ref);
                if (intervals[k - 1].bmax != intervals[k].bmin)
                    write(Lerp(va, vb, float(intervals[k - 1].bmax) / 255.0f), Lerp(va, vb, float(intervals[k].bmin) / 255.0f), 0);
            }
            continue;
        }
        // Within a tile the neighbour is stored as index + 1, with 0 for none. One that the filter
        // refuses is reported as a wall.
        PolygonRef neighbour = poly->neis[j] != 0 ? base | PolygonRef(poly->neis[j] - 1) : 0;
        if (neighbour != 0 && !filter->Passes(m_Mesh->GetRefFlags(neighbour)))
            neighbour = 0;
        if (segmentRefs == nullptr && neighbour != 0)
            continue;
        write(va, vb, neighbour);
    }
    *count = n;
    return status;
}

// Expands polygons in order of path length from the centre while radiusSqr shrinks to the nearest
// wall found so far; passages farther away than that wall are not followed. If no wall is met, the
// distance is the root of FLT_MAX, about 1.8e19, the normal is zero and polyFlags is not written.
NavMeshStatus NavQuery::MeasureWallDistance(PolygonRef startRef, const Vector3f& centerWorld, const PathQueryFilter* filter, float* distance,
    Vector3f* hitPosition, Vector3f* hitNormal, uint32_t* polyFlags)
{
    const NavMeshTile* startTile = m_Mesh->TileFromRef(startRef);
    // The main pool is empty when the query was set up with 0 max nodes, and this search cannot
    // run without it.
    if (startTile == nullptr || IsOffMeshRef(startRef) || !m_Mesh->IsRefValid(startRef) || filter == nullptr || m_NodePool.GetMaxNodes() == 0)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const Vector3f center = startTile->ToLocal(centerWorld);
    m_NodePool.Clear();
    m_OpenList.Clear();
    SearchNode* start = m_NodePool.Get(startRef);
    start->position = center;
    start->cost = start->total = 0;
    start->link = kSearchNodeOpen;
    m_OpenList.Push(start);
    float radiusSqr = FLT_MAX;
    Vector3f hitPos(0, 0, 0), hitDir(0, 0, 0);
    NavMeshStatus status = kNavMeshSuccess;
    while (!m_OpenList.Empty())
    {
        SearchNode* best = m_OpenList.Pop();
        // Swaps the open bit for the closed one and keeps the parent, which is read just below.
        best->link = (best->link & kSearchNodeParentMask) | kSearchNodeClosed;
        Vector3f verts[kNavMeshVertsPerPoly];
        PolygonRef neighbours[kNavMeshVertsPerPoly * 4];
        const int count = m_Mesh->GetPolyGeometry(best->id, verts, neighbours, 4);
        if (count == 0)
            continue;
        const uint32_t parentIndex = best->link & kSearchNodeParentMask;
        const PolygonRef parentRef = parentIndex != 0 ? m_NodePool.AtIndex(parentIndex - 1)->id : 0;
        for (int j = 0; j < count; ++j)
        {
            const Vector3f& a = verts[j];
            const Vector3f& b = verts[(j + 1) % count];
            // An edge is a wall only if none of its four neighbour slots holds a polygon that the
            // filter passes.
            bool passable = false;
            for (int k = 0; k < 4; ++k)
                passable |= neighbours[j * 4 + k] != 0 && filter->Passes(m_Mesh->GetRefFlags(neighbours[j * 4 + k]));
            float t;
            const float edgeDist = SqrDistancePointSegmentXZ(t, center, a, b);
            if (!passable)
            {
                if (edgeDist <= radiusSqr)
                {
                    radiusSqr = edgeDist;
                    hitPos = Lerp(a, b, t);
                    // The edge turned to point into the polygon, not yet normalized; it serves as
                    // the fallback normal.
                    hitDir = Vector3f(b.z - a.z, 0, -(b.x - a.x));
                    // These are the flags of the polygon on the near side of the wall, not of what
                    // lies beyond it.
                    if (polyFlags != nullptr)
                        *polyFlags = m_Mesh->GetRefFlags(best->id);
                }
                continue;
            }
            for (int k = 0; k < 4; ++k)
            {
                const PolygonRef neighbour = neighbours[j * 4 + k];
                // Besides refused polygons this skips the way back to the parent and edges beyond
                // the nearest wall, since nothing reached through them can be closer.
                if (neighbour == 0 || neighbour == parentRef || IsOffMeshRef(neighbour) || edgeDist > radiusSqr || !filter->Passes(m_Mesh->GetRefFlags(neighbour)))
                    continue;
                SearchNode* node = m_NodePool.Get(neighbour);
                // The search carries on with the nodes it has, and the flag warns that a nearer
                // wall may have been missed.
                if (node == nullptr)
                {
                    status |= kNavMeshOutOfNodes;
                    continue;
                }
                if ((node->link & kSearchNodeClosed) != 0)
                    continue;
                // A node's position is the middle of the edge by which it was first reached. It is
                // kept when a shorter way turns up, so only total and the parent change then.
                if ((node->link & kSearchNodeOpen) == 0)
                    node->position = (a + b) * 0.5f;
                const float total = best->total + Magnitude(node->position - best->position);
                if ((node->link & kSearchNodeOpen) != 0)
                {
                    if (total < node->total)
                    {
                        node->total = total;
                        node->link = kSearchNodeOpen | (m_NodePool.IndexOf(best) + 1);
                        // The heap is ordered by total, so a lowered total must be followed by
                        // Modify to restore the order.
                        m_OpenList.Modify(node);
                    }
                    continue;
                }
                node->total = total;
                node->link = kSearchNodeOpen | (m_NodePool.IndexOf(best) + 1);
                m_OpenList.Push(node);
            }
        }
    }
    *distance = std::sqrt(radiusSqr);
    Vector3f normal(0, 0, 0);
    const Vector3f away = center - hitPos;
    // Prefers the direction from the hit point to the centre, which also suits a hit on a corner.
    // For a wall from (0,0,0) to (0,0,2) and centre (3,0,1) the hit is (0,0,1), the dot product 6
    // and the normal (1,0,0). A centre on the wall itself gives no such direction, so the edge's
    // inward normal is used.
    if (hitDir.x * away.x + hitDir.z * away.z > 1e-4f)
        normal = NormalizeSafe(Vector3f(away.x, 0, away.z));
    else if (Magnitude(hitDir) > 1e-5f)
        normal = Normalize(hitDir);
    if (hitPosition != nullptr)
        *hitPosition = startTile->ToWorld(hitPos);
    if (hitNormal != nullptr)
        *hitNormal = startTile->transformed ? RotateVectorByQuat(startTile->rotation, normal) : normal;
    return status;
}

namespace
{
    // Whether two convex outlines overlap in x and z: no edge normal of either separates them.
    bool OutlinesOverlapXZ(const Vector3f* a, int na, const Vector3f* b, int nb)
    {
        const float eps = 1e-4f;
        auto separated = [&](const Vector3f* poly, int n) {
            for (int i = 0; i < n; ++i)
            {
                const Vector3f& p = poly[i];
                const Vector3f& q = poly[(i + 1) % n];
                const float nx = q.z - p.z, nz = -(q.x - p.x);
                float aMin = FLT_MAX, aMax = -FLT_MAX, bMin = FLT_MAX, bMax = -FLT_MAX;
                for (int k = 0; k < na; ++k)
                {
                    const float d = a[k].x * nx + a[k].z * nz;
                    aMin = std::min(aMin, d), aMax = std::max(aMax, d);
                }
                for (int k = 0; k < nb; ++k)
                {
                    const float d = b[k].x * nx + b[k].z * nz;
                    bMin = std::min(bMin, d), bMax = std::max(bMax, d);
                }
                // Outlines that only touch count as separate: unit squares sharing an edge at x =
                // 1 have aMax = bMin = 1, and 1 < 1.0001. The normal is not unit length, so the
                // tolerance in world units shrinks as the edge gets longer.
                if (aMax < bMin + eps || aMin > bMax - eps)
                    return true;
            }
            return false;
        };
        return !separated(a, na) && !separated(b, nb);
    }
}

// Spreads breadth-first across links whose shared edge comes within radius of the centre. The
// start polygon is listed first with parent 0, whatever its flags, and each later entry names the
// polygon it was reached from.
NavMeshStatus NavQuery::GatherNeighbourhood(PolygonRef startRef, const Vector3f& centerWorld, const PathQueryFilter* filter, PolygonRef* refs,
    PolygonRef* parents, float radius, int* count, int capacity)
{
    *count = 0;
    const NavMeshTile* startTile = m_Mesh->TileFromRef(startRef);
    if (startRef == 0 || startTile == nullptr || IsOffMeshRef(startRef) || !m_Mesh->IsRefValid(startRef) || filter == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const Vector3f center = startTile->ToLocal(centerWorld);
    m_TinyPool.Clear();
    SearchNode* start = m_TinyPool.Get(startRef);
    start->link = kSearchNodeClosed;
    if (capacity < 1)
        return kNavMeshSuccess | kNavMeshBufferTooSmall;
    NavMeshStatus status = kNavMeshSuccess;
    int n = 0;
    refs[n] = startRef;
    if (parents != nullptr)
        parents[n] = 0;
    ++n;
    const float radiusSqr = radius * radius;
    SearchNode* queue[kSurfaceNodeLimit];
    int head = 0, tail = 0;
    queue[tail++] = start;
    while (head < tail)
    {
        SearchNode* node = queue[head++];
        const PolygonRef current = node->id;
        for (const PolyLink* link = m_Mesh->FirstLinkOf(current); link != nullptr; link = NextLinkOf(*m_Mesh, link))
        {
            const PolygonRef neighbour = link->ref;
            if (neighbour == 0 || IsOffMeshRef(neighbour))
                continue;
            SearchNode* next = m_TinyPool.Get(neighbour);
            if (next == nullptr || (next->link & kSearchNodeClosed) != 0 || !filter->Passes(m_Mesh->GetRefFlags(neighbour)))
                continue;
            Vector3f e0, e1;
            if (NavMeshStatusFailed(GetEdgeBetween(current, neighbour, &e0, &e1)))
                continue;
            float t;
            // The edge is converted to the start tile's frame because the centre is held there;
            // distances are taken in x and z only.
            if (SqrDistancePointSegmentXZ(t, center, startTile->ToLocal(e0), startTile->ToLocal(e1)) > radiusSqr)
                continue;
            // Marked before the overlap and capacity tests, so a polygon turned down by either is
            // not tried again from another side.
            next->link = kSearchNodeClosed | (m_TinyPool.IndexOf(node) + 1);

            Vector3f candidate[kNavMeshVertsPerPoly];
            const int nc = m_Mesh->GetPolyGeometry(neighbour, candidate, nullptr, 0);
            bool overlaps = false;
            // Keeps the result flat: a candidate lying above or below one already listed is left
            // out. Polygons linked to the current one, and the current one itself, are exempt
            // because they are expected to adjoin.
            for (int k = 0; k < n && !overlaps; ++k)
            {
                bool linked = false;
                for (const PolyLink* l = m_Mesh->FirstLinkOf(current); l != nullptr && !linked; l = NextLinkOf(*m_Mesh, l))
                    linked = l->ref == refs[k];
                if (linked || refs[k] == current)
                    continue;
                Vector3f other[kNavMeshVertsPerPoly];
                const int no = m_Mesh->GetPolyGeometry(refs[k], other, nullptr, 0);
                overlaps = OutlinesOverlapXZ(candidate, nc, other, no);
            }
            if (overlaps)
                continue;
            if (n >= capacity)
            {
                status |= kNavMeshBufferTooSmall;
                continue;
            }
            refs[n] = neighbour;
            if (parents != nullptr)
                parents[n] = current;
            ++n;
            // With the queue full, the polygon is still listed but its own neighbours are not
            // explored.
            if (tail < kSurfaceNodeLimit)
                queue[tail++] = next;
        }
    }
    *count = n;
    return status;
}
