/*
 * Keeps a polygon path in step with a moving agent. SetCorridor installs a planned path,
 * MovePosition advances its front, the two optimize methods replace its beginning with a shorter
 * stretch, and FindCorners turns it into steering points. Changes at the front go through the
 * merge functions, which leave the path alone when the new polygons share none with it.
 * SetCorridor does not touch the version stamp, so the caller must clear staleness separately.
 */
#include "Modules/navigation/crowd/AgentCorridor.h"

#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/CorridorMerge.h"

#include <cmath>
#include <limits>

namespace
{
    const int32_t kMaxVisited = 16;
    const int32_t kMaxVisibilityPolygons = 32;
    const int32_t kTopologyIterations = 8;
    const int32_t kTopologyPolygons = 8;
}

int32_t AgentCorridor::MeshVersion() const
{
    // Without a mesh the version is 0, the same value that marks a corridor stale.
    return m_NavMesh != nullptr ? int32_t(m_NavMesh->GetOffMeshChangeCounter()) : 0;
}

void AgentCorridor::Reset(PolygonRef polygon, const Vector3f& point)
{
    // The path gets one entry even for polygon 0, so it is not empty afterwards, though
    // GetFirstPolygon still returns 0.
    m_Polys.resize_uninitialized(1);
    m_Polys[0] = polygon;
    if (polygon != 0)
    {
        m_CorridorPos = point;
        m_CorridorTarget = point;
        m_CorridorFlags = kValid;
    }
    else
        m_CorridorFlags = 0;
    m_CorridorVersion = MeshVersion();
}

NavMeshStatus AgentCorridor::SetCorridor(const Vector3f& target, const NavQuery& query, const PolygonRef* polygons, int32_t count, bool partial)
{
    if (count <= 0)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Rounds up to a multiple of 16 and adds 16 spare entries, so merges at the front can often
    // grow in place: a count of 20 reserves 48.
    m_Polys.reserve(((size_t(count) + 15) / 16) * 16 + 16);
    m_Polys.assign(polygons, polygons + count);
    m_CorridorFlags = partial ? uint8_t(kValid | kPartial) : uint8_t(kValid);
    // The polygons and flags are already replaced when this fails, so a failure status does not
    // mean the old path is still there.
    return query.ClosestPointOnPoly(m_Polys.back(), target, &m_CorridorTarget);
}

void AgentCorridor::CollapseToTarget()
{
    m_CorridorPos = m_CorridorTarget;
    if (m_Polys.empty())
        return;
    // Read before the resize, which cuts the path to its first entry.
    const PolygonRef last = m_Polys.back();
    m_Polys.resize_uninitialized(1);
    m_Polys[0] = last;
}

bool AgentCorridor::MoveTargetInLastPolygon(PolygonRef polygon, const Vector3f& point)
{
    // A stale path is refused because its last polygon may no longer exist in the changed mesh.
    if (m_Polys.empty() || polygon != m_Polys.back() || m_CorridorVersion == 0 || m_CorridorVersion != MeshVersion())
        return false;
    m_CorridorTarget = point;
    return true;
}

bool AgentCorridor::IsStale() const
{
    return m_CorridorVersion == 0 || m_CorridorVersion != MeshVersion();
}

void AgentCorridor::SetStale(bool stale)
{
    // Marking it fresh takes the mesh's current version; with no mesh that is 0 and the corridor
    // remains stale.
    m_CorridorVersion = stale ? 0 : MeshVersion();
}

NavMeshStatus AgentCorridor::FindCorners(Vector3f* points, uint8_t* flags, PolygonRef* polygons, int32_t* count, int32_t maxCorners, const NavQuery& query) const
{
    *count = 0;
    int found = 0;
    const NavMeshStatus status = query.BuildStraightPath(m_CorridorPos, m_CorridorTarget, m_Polys.data(), int(m_Polys.size()), points, flags, polygons, &found, maxCorners);
    if (NavMeshStatusFailed(status))
        return status;
    if (found == 0)
        return kNavMeshSuccess;
    // Corners already reached go, but never a link's start.
    int first = 0;
    while (first < found && (flags[first] & kCornerOffMeshLink) == 0)
    {
        // Height is ignored, so a corner straight above or below the position counts as reached.
        const float dx = points[first].x - m_CorridorPos.x, dz = points[first].z - m_CorridorPos.z;
        if (dx * dx + dz * dz > 0.0001f)
            break;
        ++first;
    }
    int kept = 0;
    // Shifts the corners down within the caller's arrays. The write index never passes the read
    // index, so no unread corner is overwritten.
    for (int i = first; i < found; ++i, ++kept)
    {
        points[kept] = points[i];
        flags[kept] = flags[i];
        polygons[kept] = polygons[i];
        // Steering never looks past a link.
        if ((flags[kept] & kCornerOffMeshLink) != 0)
        {
            ++kept;
            break;
        }
    }
    *count = kept;
    // The partial bit is passed on so the caller can tell that the corners may not cover the whole
    // way.
    return kNavMeshSuccess | (status & kNavMeshPartialResult);
}

float AgentCorridor::ComputePathLength(const Vector3f& position, int32_t cornerCount, const uint8_t* cornerFlags, const Vector3f* cornerPoints) const
{
    if (cornerCount <= 0)
        return Magnitude(m_CorridorTarget - position);
    // Without the end flag on the last corner the remaining distance is unknown, and a finite sum
    // would make the agent seem closer than it is.
    if ((cornerFlags[cornerCount - 1] & kCornerEnd) == 0)
        return std::numeric_limits<float>::infinity();
    float length = Magnitude(cornerPoints[0] - position);
    for (int32_t i = 1; i < cornerCount; ++i)
        length += Magnitude(cornerPoints[i] - cornerPoints[i - 1]);
    return length;
}

void AgentCorridor::MovePosition(const Vector3f& position, NavQuery& query, const PathQueryFilter& filter)
{
    // A change in height alone is not a move.
    if (m_Polys.empty() || (position.x == m_CorridorPos.x && position.z == m_CorridorPos.z))
        return;
    Vector3f reached;
    PolygonRef visited[kMaxVisited];
    int visitedCount = 0;
    if (NavMeshStatusFailed(query.SlideAlongSurface(m_Polys[0], m_CorridorPos, position, &filter, &reached, visited, &visitedCount, kMaxVisited)))
        return;
    // Position and path change together: if the visited polygons do not meet the corridor, both
    // stay as they were, and the position remains on the first polygon.
    if (!MergeCorridorVisited(m_Polys, visited, visitedCount))
        return;
    // Starts as the reached point, which is kept if the query writes nothing.
    Vector3f onPolygon = reached;
    query.ClosestPointOnPoly(m_Polys[0], reached, &onPolygon);
    m_CorridorPos = onPolygon;
}

void AgentCorridor::OptimizePathVisibility(const Vector3f& next, const NavQuery& query, const PathQueryFilter& filter)
{
    if (m_Polys.empty())
        return;
    RaycastHit hit;
    PolygonRef visited[kMaxVisibilityPolygons];
    int visitedCount = 0;
    if (NavMeshStatusFailed(query.CastRay(m_Polys[0], m_CorridorPos, next, &filter, &hit, visited, &visitedCount, kMaxVisibilityPolygons)))
        return;
    // A ray that stayed in one polygon has nothing to shorten, and one stopped before 99 percent
    // of the way does not prove a straight passage to the point.
    if (visitedCount > 1 && hit.t > 0.99f)
        MergeCorridorPrefix(m_Polys, visited, visitedCount);
}

bool AgentCorridor::OptimizePathTopology(NavQuery& query, const PathQueryFilter& filter)
{
    // With two polygons or fewer there is nothing between the ends to improve.
    if (m_Polys.size() <= 2)
        return false;
    NavMeshStatus status = query.BeginPathSearch(m_Polys[0], m_Polys.back(), m_CorridorPos, m_CorridorTarget, &filter);
    if (NavMeshStatusFailed(status))
        return false;
    // The search is cut off after a few iterations to bound its cost, so it may not reach the
    // target. The partial end below takes the current path to choose a result along it.
    query.StepPathSearch(kTopologyIterations, nullptr);
    int nodes = 0;
    status = query.EndPathSearchPartial(m_Polys.data(), int(m_Polys.size()), &nodes);
    if (NavMeshStatusFailed(status))
        return false;
    PolygonRef found[kTopologyPolygons];
    int count = 0;
    if (NavMeshStatusFailed(query.CopySearchPath(found, &count, kTopologyPolygons)) || count <= 0)
        return false;
    // Only the beginning is replaced, up to the furthest polygon shared with the search result;
    // the rest of the path remains.
    return MergeCorridorPrefix(m_Polys, found, count);
}

bool AgentCorridor::MoveOverOffMeshLink(PolygonRef link, const Vector3f& agentPosition, Vector3f& start, Vector3f& end, const NavQuery& query)
{
    size_t index = 0;
    while (index < m_Polys.size() && m_Polys[index] != link)
        ++index;
    if (index == m_Polys.size())
        return false;
    // Both neighbours are read before the erase below removes the entries. 0 stands for no
    // neighbour at that side.
    const PolygonRef previous = index > 0 ? m_Polys[index - 1] : 0;
    const PolygonRef next = index + 1 < m_Polys.size() ? m_Polys[index + 1] : 0;
    // The path now begins after the link, whatever the link record says.
    m_Polys.erase(m_Polys.begin(), m_Polys.begin() + index + 1);
    const TiledNavMesh* mesh = query.GetMesh();
    const OffMeshLinkRecord* record = mesh != nullptr ? mesh->OffMeshLinkFromRef(link) : nullptr;
    // From here on a false result still leaves the path shortened, with the position unchanged.
    if (record == nullptr)
        return false;
    // A link with width is crossed at a place that depends on the agent's position; one without
    // width has fixed ends.
    const NavMeshStatus status = record->width > 0.0f ? mesh->GetOffMeshLinkCrossing(previous, link, next, agentPosition, &start, &end)
                                                      : mesh->GetOffMeshLinkEnds(previous, link, &start, &end);
    if (NavMeshStatusFailed(status))
        return false;
    // The path now starts beyond the link, so the position has to be at the far end to match it.
    m_CorridorPos = end;
    return true;
}
