/*
 * Loads navigation meshes into the engine's navigation manager and measures a path across them.
 * The constructor makes sure that the data type and a manager exist, so the object must be alive
 * while LoadAndPrint and PrintPath use that global manager. SetPath only stores the end points,
 * and the search runs when PrintPath is called, over whatever has been added by then.
 */
#include "tools/quarn-load/NavigationRun.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Runtime/objects/TypeRegistry.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Polygons near an end point: a metre around it, two up and down.
const Vector3f kPathEndExtents(1, 2, 1);
// Shared by the corridor and the three corner buffers, whose sizes must match the limit passed
// with them.
constexpr int kPathCapacity = 1024;
}

NavigationRun::NavigationRun()
{
    if (FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
    if (GetNavMeshManagerPtr() == nullptr)
    {
        // Only a manager made here is marked as owned; one that was already there is left alone by
        // the destructor.
        SetNavMeshManager(new NavMeshManager());
        m_OwnsManager = true;
    }
}

NavigationRun::~NavigationRun()
{
    if (!m_OwnsManager)
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    // The global pointer is cleared first, so nothing can reach the manager through it during or
    // after the delete.
    SetNavMeshManager(nullptr);
    delete manager;
}

bool NavigationRun::LoadAndPrint(Object& object)
{
    if (!object.IsDerivedFrom(&NavMeshData::s_TypeRecord))
        return false;
    NavMeshData& data = static_cast<NavMeshData&>(object);
    int polygons = 0;
    for (const NavMeshTileData& tile : data.m_NavMeshTiles)
    {
        NavMeshTileHeader header;
        // A tile too short for a header adds no polygons but still counts in the printed tile
        // total.
        if (tile.m_MeshData.size() < sizeof(header))
            continue;
        // Copied out because the byte array need not be aligned for the header type.
        std::memcpy(&header, tile.m_MeshData.data(), sizeof(header));
        polygons += header.polyCount;
    }
    printf("navmesh %s tiles=%zu polygons=%d\n", data.GetName(), data.m_NavMeshTiles.size(), polygons);
    // Flushed so that this line comes out ahead of anything the load logs.
    fflush(stdout);
    // A data that cannot be loaded logs why.
    GetNavMeshManagerPtr()->AddNavMeshData(&data);
    return true;
}

bool NavigationRun::SetPath(const std::string& text)
{
    char tail = 0;
    // The extra %c catches a tail: "1,2,3:4,5,6" converts six fields, the same text with an "x"
    // after it seven. A failed parse may leave some coordinates overwritten, but HasPath is then
    // false.
    m_HasPath = sscanf(text.c_str(), "%f,%f,%f:%f,%f,%f%c", &m_From[0], &m_From[1], &m_From[2], &m_To[0], &m_To[1], &m_To[2], &tail) == 6;
    return m_HasPath;
}

void NavigationRun::PrintPath() const
{
    // Without loaded data there is no mesh to search.
    NavQuery* loaded = GetNavMeshManagerPtr()->GetNavMeshQuery();
    if (loaded == nullptr)
    {
        printf("path status=0x%08x polygons=0 corners=0 length=0.000\n", kNavMeshFailure);
        return;
    }
    NavQuery& query = *loaded;
    const Vector3f from(m_From[0], m_From[1], m_From[2]), to(m_To[0], m_To[1], m_To[2]);
    PathQueryFilter filter;
    PolygonRef start = 0, end = 0;
    query.FindNearestPoly(from, kPathEndExtents, &filter, &start, nullptr);
    query.FindNearestPoly(to, kPathEndExtents, &filter, &end, nullptr);
    NavMeshStatus status = query.BeginPathSearch(start, end, from, to, &filter);
    while (NavMeshStatusInProgress(status))
        status = query.StepPathSearch(kPathCapacity, nullptr);
    int nodes = 0;
    // This status is the one printed. If it is not a success, polygons stays 0, no corners are
    // built and the line shows zeros.
    status = query.EndPathSearch(&nodes);
    std::vector<PolygonRef> corridor(kPathCapacity);
    int polygons = 0;
    if (NavMeshStatusSucceeded(status))
        query.CopySearchPath(corridor.data(), &polygons, kPathCapacity);
    std::vector<Vector3f> points(kPathCapacity);
    std::vector<uint8_t> flags(kPathCapacity);
    std::vector<PolygonRef> refs(kPathCapacity);
    int corners = 0;
    if (polygons > 0)
        query.BuildStraightPath(from, to, corridor.data(), polygons, points.data(), flags.data(), refs.data(), &corners, kPathCapacity);
    // Sums the straight pieces: corners (0,0,0), (3,0,0) and (3,0,4) give 3 + 4 = 7. Fewer than
    // two corners give 0.
    float length = 0;
    for (int i = 1; i < corners; ++i)
        length += Magnitude(points[size_t(i)] - points[size_t(i - 1)]);
    printf("path status=0x%08x polygons=%d corners=%d length=%.3f\n", status, polygons, corners, length);
}
