#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class NavQuery;
class TiledNavMesh;
struct PathQueryFilter;

// An agent's place on the nav mesh: its position on the first polygon, its target on
// the last and the chain of polygons between. Moved over the surface, shortened by
// raycasts and short searches, and stamped with the mesh's change counter so that a
// path planned before the mesh changed reads as stale. Queries go through the query
// the caller passes (a worker's inside jobs). Not thread-safe per corridor.
class AgentCorridor
{
public:
    enum : uint8_t
    {
        kValid = 1,
        kPartial = 2,
    };
    // Corner flags of FindCorners (those of the straight path).
    enum : uint8_t
    {
        kCornerStart = 1,
        kCornerEnd = 2,
        kCornerOffMeshLink = 4,
    };

    AgentCorridor() = default;

    void SetNavMesh(const TiledNavMesh* mesh) { m_NavMesh = mesh; }
    // A path of the one polygon; position and target at the point when the polygon is
    // not 0 (then valid), left alone otherwise.
    void Reset(PolygonRef polygon, const Vector3f& point);
    void ResetInvalid() { Reset(0, m_CorridorPos); }
    void Clear() { m_Polys.clear(); }
    // Takes the polygons (partial: the path ends short of the target) and puts the
    // target on the last one. The stamp is left alone.
    NavMeshStatus SetCorridor(const Vector3f& target, const NavQuery& query, const PolygonRef* polygons, int32_t count, bool partial);
    void CollapseToTarget();
    // A target inside the current last polygon of a fresh path moves without a search.
    bool MoveTargetInLastPolygon(PolygonRef polygon, const Vector3f& point);

    bool IsStale() const;
    void SetStale(bool stale);
    void SetValid(bool valid) { m_CorridorFlags = valid ? uint8_t(m_CorridorFlags | kValid) : uint8_t(m_CorridorFlags & ~kValid); }
    void SetPartial(bool partial) { m_CorridorFlags = partial ? uint8_t(m_CorridorFlags | kPartial) : uint8_t(m_CorridorFlags & ~kPartial); }
    bool IsValid() const { return (m_CorridorFlags & kValid) != 0; }
    bool IsPartial() const { return (m_CorridorFlags & kPartial) != 0; }
    int32_t GetVersion() const { return m_CorridorVersion; }
    void SetVersion(int32_t version) { m_CorridorVersion = version; }

    // The next corners to steer at: reached ones (within 0.01 on x and z) dropped from
    // the front, cut after the first link start.
    NavMeshStatus FindCorners(Vector3f* points, uint8_t* flags, PolygonRef* polygons, int32_t* count, int32_t maxCorners, const NavQuery& query) const;
    // The polyline length through the corners; +infinity when they do not reach the end.
    float ComputePathLength(const Vector3f& position, int32_t cornerCount, const uint8_t* cornerFlags, const Vector3f* cornerPoints) const;
    void MovePosition(const Vector3f& position, NavQuery& query, const PathQueryFilter& filter);
    void OptimizePathVisibility(const Vector3f& next, const NavQuery& query, const PathQueryFilter& filter);
    bool OptimizePathTopology(NavQuery& query, const PathQueryFilter& filter);
    bool MoveOverOffMeshLink(PolygonRef link, const Vector3f& agentPosition, Vector3f& start, Vector3f& end, const NavQuery& query);

    const Vector3f& GetPosition() const { return m_CorridorPos; }
    const Vector3f& GetTarget() const { return m_CorridorTarget; }
    PolygonRef GetFirstPolygon() const { return m_Polys.empty() ? 0 : m_Polys[0]; }
    PolygonRef GetLastPolygon() const { return m_Polys.empty() ? 0 : m_Polys.back(); }
    const dynamic_array<PolygonRef>& GetPath() const { return m_Polys; }
    dynamic_array<PolygonRef>& GetPathMutable() { return m_Polys; }

private:
    int32_t MeshVersion() const;

    Vector3f m_CorridorPos{0, 0, 0};
    Vector3f m_CorridorTarget{0, 0, 0};
    dynamic_array<PolygonRef> m_Polys{kMemAI};
    uint8_t m_CorridorFlags = 0;
    int32_t m_CorridorVersion = 0;
    const TiledNavMesh* m_NavMesh = nullptr;
};
