// The manager's queries over the loaded meshes (raycasts, edges, sampled positions,
// paths, corners, triangulation).
#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <map>

namespace
{
    // Yields null when there are no project settings or the ID has no entry; GetQueryExtents and
    // GetLinkQueryExtents then fall back to the manager's own extents. An unknown ID is logged,
    // except -1, which is looked up but fails silently.
    const NavMeshBuildSettings* FindAgentSettings(int32_t agentTypeID)
    {
        const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
        const NavMeshBuildSettings* settings = project != nullptr ? project->GetSettingsByID(agentTypeID) : nullptr;
        if (settings == nullptr && agentTypeID != -1)
            LogMessage(FormatString("NavMeshBuildSettings for agent type ID: %d wasn't found", agentTypeID).c_str(), 0, "", __LINE__, 1);
        return settings;
    }

    // CalculatePolygonPath makes a single StepPathSearch call with this limit, so a search gets
    // its whole iteration budget at once instead of being spread over several calls.
    const int32_t kPathSearchIterations = 65535;
}

// Sizes the box in which a query point may be snapped to a polygon. An agent of radius 0.5 and
// height 2 searches with (0.5, 2, 0.5).
Vector3f NavMeshManager::GetQueryExtents(int32_t agentTypeID) const
{
    const NavMeshBuildSettings* settings = FindAgentSettings(agentTypeID);
    return settings != nullptr ? Vector3f(settings->agentRadius, settings->agentHeight, settings->agentRadius) : m_QueryExtents;
}

// Differs from GetQueryExtents in y alone: the climb height replaces the agent height, so an agent
// of height 2 and climb 0.4 searches 0.4 vertically.
Vector3f NavMeshManager::GetLinkQueryExtents(int32_t agentTypeID) const
{
    const NavMeshBuildSettings* settings = FindAgentSettings(agentTypeID);
    return settings != nullptr ? Vector3f(settings->agentRadius, settings->agentClimb, settings->agentRadius) : m_LinkQueryExtents;
}

// True means that the ray was blocked. False covers both failure and an unobstructed ray, which
// the caller can tell apart by the hit: a failure leaves it freshly reset, while a ray that
// reached the target still fills in position, distance and mask.
bool NavMeshManager::Raycast(NavMeshHit& hit, const Vector3f& source, const Vector3f& target, const PathQueryFilter& filter)
{
    hit = NavMeshHit();
    if (m_NavMeshQuery == nullptr)
        return false;
    const Vector3f extents = GetQueryExtents(filter.agentTypeID);
    PolygonRef start = 0;
    Vector3f startPoint;
    m_NavMeshQuery->FindNearestPoly(source, extents, &filter, &start, &startPoint);
    if (start == 0)
        return false;
    RaycastHit cast;
    if (NavMeshStatusFailed(m_NavMeshQuery->CastRay(start, startPoint, target, &filter, &cast, nullptr, nullptr, 0)))
        return false;
    // The fraction runs along the segment from the snapped start, not from source. With t 0.25, a
    // start at x 0 and a target at x 8, the position is at x 2.
    Vector3f position = startPoint + (target - startPoint) * cast.t;
    Vector3f onPolygon = position;
    if (!NavMeshStatusFailed(m_NavMeshQuery->ClosestPointOnPoly(cast.lastPoly, position, &onPolygon)))
        position = onPolygon;
    // The height step precedes the distance, so hit.distance is measured to the final position. It
    // starts from the caller's source, not from startPoint.
    m_HeightQuery->GetHeight(position);
    hit.position = position;
    hit.normal = cast.normal;
    hit.distance = Magnitude(position - source);
    // The mask of what stopped the ray: the polygon across the wall (none at a boundary),
    // or the end polygon when the target was reached.
    const PolygonRef stopper = cast.t >= 1.0f ? cast.lastPoly : cast.blockedNeighbour;
    hit.mask = stopper != 0 ? int32_t(m_NavMesh->GetRefFlags(stopper)) : 0;
    hit.hit = cast.t < 1.0f ? 1 : 0;
    return hit.hit != 0;
}

// The wall distance is measured from the point snapped onto the mesh, so the gap between source
// and the mesh is not part of it. Unlike Raycast, true here simply means that an edge was found.
bool NavMeshManager::FindClosestEdge(NavMeshHit& hit, const Vector3f& source, const PathQueryFilter& filter)
{
    hit = NavMeshHit();
    if (m_NavMeshQuery == nullptr)
        return false;
    const Vector3f extents = GetQueryExtents(filter.agentTypeID);
    PolygonRef start = 0;
    Vector3f startPoint;
    m_NavMeshQuery->FindNearestPoly(source, extents, &filter, &start, &startPoint);
    if (start == 0)
        return false;
    // Results collect in a local, so a failed measurement leaves the caller's hit in its reset
    // state rather than half written.
    NavMeshHit found;
    uint32_t flags = 0;
    if (NavMeshStatusFailed(m_NavMeshQuery->MeasureWallDistance(start, startPoint, &filter, &found.distance, &found.position, &found.normal, &flags)))
        return false;
    found.mask = int32_t(flags);
    found.hit = 1;
    hit = found;
    return true;
}

// The caller's maxDistance sets the search box here; the agent's build settings play no part.
bool NavMeshManager::SamplePosition(NavMeshHit& hit, const Vector3f& source, const PathQueryFilter& filter, float maxDistance)
{
    hit = NavMeshHit();
    if (m_NavMeshQuery == nullptr)
        return false;
    PolygonRef ref = 0;
    Vector3f nearest;
    m_NavMeshQuery->FindNearestPoly(source, Vector3f(maxDistance, maxDistance, maxDistance), &filter, &ref, &nearest);
    if (ref == 0)
        return false;
    const float distance = Magnitude(nearest - source);
    // The box reaches further at its corners than maxDistance. With a limit of 1, a point offset
    // by 0.9 in both x and z fits the box but is about 1.27 away, and is refused here. The test
    // uses the point as found, before its height is refined.
    if (distance > maxDistance)
        return false;
    m_HeightQuery->GetHeight(nearest);
    hit.position = nearest;
    hit.normal = Vector3f(0, 0, 0);
    hit.distance = distance;
    hit.mask = int32_t(m_NavMesh->GetRefFlags(ref));
    hit.hit = 1;
    return true;
}

// Returns the number of polygons, 0 when there is no usable path. The exits before the search
// starts leave path untouched, including its earlier status; once the search has begun, the record
// is rewritten whatever the outcome.
int32_t NavMeshManager::CalculatePolygonPath(NavMeshPathRecord& path, const Vector3f& source, const Vector3f& target, const PathQueryFilter& filter)
{
    if (m_NavMeshQuery == nullptr || !IsFinite(source) || !IsFinite(target))
        return 0;
    const Vector3f extents = GetQueryExtents(filter.agentTypeID);
    PolygonRef endRef = 0, startRef = 0;
    Vector3f endPoint, startPoint;
    m_NavMeshQuery->FindNearestPoly(target, extents, &filter, &endRef, &endPoint);
    if (endRef == 0)
        return 0;
    m_NavMeshQuery->FindNearestPoly(source, extents, &filter, &startRef, &startPoint);
    if (startRef == 0)
        return 0;
    // The three search calls must run in this order, each only if the one before succeeded. The
    // last status is kept because its partial bit decides the outcome further down.
    NavMeshStatus status = m_NavMeshQuery->BeginPathSearch(startRef, endRef, startPoint, endPoint, &filter);
    int count = 0;
    if (!NavMeshStatusFailed(status))
    {
        status = m_NavMeshQuery->StepPathSearch(kPathSearchIterations, nullptr);
        if (!NavMeshStatusFailed(status))
            status = m_NavMeshQuery->EndPathSearch(&count);
    }
    if (NavMeshStatusFailed(status))
        count = 0;
    ReservePathPolygons(path.polygons, count);
    if (!NavMeshStatusFailed(status) && count > 0)
    {
        // The list is opened to its full capacity so the copy has all the reserved room, then cut
        // to the real length below. For 40 polygons at least 64 entries are reserved; the smaller
        // of the copied and reported counts wins.
        path.polygons.resize_uninitialized(size_t(path.polygons.capacity()));
        int copied = 0;
        m_NavMeshQuery->CopySearchPath(path.polygons.data(), &copied, int(path.polygons.size()));
        count = copied < count ? copied : count;
    }
    // Stamp, length and end points are set before the status is examined, so an invalid result
    // carries them too.
    path.stamp = int32_t(m_NavMesh->GetOffMeshChangeCounter());
    path.polygons.resize_uninitialized(size_t(count));
    path.startPosition = startPoint;
    path.endPosition = endPoint;
    if (NavMeshStatusFailed(status) || count == 0)
    {
        path.status = NavMeshPathRecord::kPathInvalid;
        return 0;
    }
    if ((status & kNavMeshPartialResult) == 0)
    {
        path.status = NavMeshPathRecord::kPathComplete;
        return count;
    }
    Vector3f boundary;
    // A partial path ends short of the target's polygon, so endPoint does not belong to the last
    // polygon in the list. The end is moved onto that polygon's outline, which gives
    // CalculatePathCorners an end that matches the corridor.
    if (NavMeshStatusFailed(m_NavMeshQuery->ClampToPolyOutline(path.polygons.back(), path.endPosition, &boundary)))
    {
        path.status = NavMeshPathRecord::kPathInvalid;
        return 0;
    }
    path.status = NavMeshPathRecord::kPathPartial;
    path.endPosition = boundary;
    return count;
}

// Returns the number of corners written, 0 on failure. At least two slots are demanded, since a
// straight path has a start and an end.
int32_t NavMeshManager::CalculatePathCorners(Vector3f* corners, int32_t capacity, const NavMeshPathRecord& path)
{
    if (m_NavMeshQuery == nullptr || corners == nullptr || capacity < 2 || path.polygons.empty())
        return 0;
    // Small buffers on the stack, large ones from the temporary allocator.
    StackOrTempArray<PolygonRef, 250 * sizeof(PolygonRef)> refs{size_t(capacity)};
    StackOrTempArray<uint8_t, 2000> flags{size_t(capacity)};
    // A size other than the requested one means that the scratch memory was not obtained. Flags
    // and refs are filled by BuildStraightPath but not passed on to the caller.
    if (refs.size() != size_t(capacity) || flags.size() != size_t(capacity))
        return 0;
    int count = 0;
    const NavMeshStatus status = m_NavMeshQuery->BuildStraightPath(path.startPosition, path.endPosition, path.polygons.data(), int(path.polygons.size()), corners,
        flags.data(), refs.data(), &count, capacity);
    return NavMeshStatusFailed(status) ? 0 : count;
}

// The caller chooses the extents. Without a query object neither output is written; otherwise ref
// is 0 when nothing was found, and point counts only when the result is true.
bool NavMeshManager::MapLocation(PolygonRef& ref, Vector3f& point, const Vector3f& position, const Vector3f& extents, const PathQueryFilter& filter)
{
    if (m_NavMeshQuery == nullptr)
        return false;
    ref = 0;
    m_NavMeshQuery->FindNearestPoly(position, extents, &filter, &ref, &point);
    return ref != 0;
}

// Writes three indices and one area per triangle. The output is emptied before the null check, so
// calling without a loaded mesh yields empty lists rather than old data.
void NavMeshManager::Triangulate(NavMeshTriangulationData& out)
{
    out.areas.clear();
    out.areas.shrink_to_fit();
    out.indices.clear();
    out.indices.shrink_to_fit();
    out.vertices.clear();
    out.vertices.shrink_to_fit();
    if (m_NavMesh == nullptr || m_NavMeshQuery == nullptr)
        return;
    dynamic_array<Vector3f> world(kMemTempAlloc);
    for (uint32_t t = 0; t < m_NavMesh->GetTileCapacity(); ++t)
    {
        const NavMeshTile& tile = m_NavMesh->GetTile(t);
        // Tile slots up to the capacity may be vacant; a null header marks those.
        if (tile.header == nullptr)
            continue;
        const int32_t vertexCount = tile.header->vertCount;
        world.resize_uninitialized(size_t(vertexCount));
        for (int32_t v = 0; v < vertexCount; ++v)
            world[size_t(v)] = tile.transformed ? tile.ToWorld(tile.Vertex(v)) : tile.Vertex(v);
        const PolygonRef tileRef = m_NavMesh->TileRef(&tile);
        for (int32_t p = 0; p < tile.header->polyCount; ++p)
        {
            const NavMeshPoly& poly = tile.polys[p];
            // Such a polygon forms no triangle, and going on would add vertices that no index
            // refers to.
            if (poly.vertCount <= 2)
                continue;
            const PolygonRef ref = tileRef | PolygonRef(uint32_t(p));
            // The map lives for one polygon, so a vertex shared with a neighbour is output again:
            // its point is computed below against this polygon's ref.
            std::map<uint16_t, int32_t> outputIndex;
            int32_t corner[kNavMeshVertsPerPoly];
            for (int c = 0; c < poly.vertCount; ++c)
            {
                const uint16_t vertex = poly.verts[c];
                auto found = outputIndex.find(vertex);
                if (found == outputIndex.end())
                {
                    // Preset to the plain vertex, which stays in use if the call writes nothing.
                    Vector3f point = world[vertex];
                    m_NavMeshQuery->ClosestPointOnPoly(ref, world[vertex], &point);
                    found = outputIndex.emplace(vertex, int32_t(out.vertices.size())).first;
                    out.vertices.push_back(point);
                }
                corner[c] = found->second;
            }
            // Fans out from the first corner: five corners give (0,1,2), (0,2,3) and (0,3,4), with
            // the polygon's area repeated three times.
            for (int c = 2; c < poly.vertCount; ++c)
            {
                out.indices.push_back(corner[0]);
                out.indices.push_back(corner[c - 1]);
                out.indices.push_back(corner[c]);
                out.areas.push_back(poly.area);
            }
        }
    }
}
