#pragma once

#include "Modules/navigation/NavMeshData.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The ground height under a point from the loaded data's detail height meshes and the
// terrains its heightmaps name (through the terrain module), by surface. Entries change on the main
// thread only, outside the crowd's update; the lookups only read and may run on several
// job workers at once.
class NavMeshHeightQuery
{
public:
    typedef std::vector<HeightMeshData, NavMeshAIAllocator<HeightMeshData>> HeightMeshVector;

    struct Surface
    {
        const HeightMeshVector* m_HeightMeshes = nullptr;
        const dynamic_array<HeightmapData>* m_Heightmaps = nullptr;
        float m_SampleHalfSize = 0.001f; // the cell size, at least 0.001
        float m_Climb = 0.0f;
    };

    NavMeshHeightQuery() = default;
    virtual ~NavMeshHeightQuery() = default;
    NavMeshHeightQuery(const NavMeshHeightQuery&) = delete;
    NavMeshHeightQuery& operator=(const NavMeshHeightQuery&) = delete;

    // A surface with neither height meshes nor heightmaps gets no entry; an id present
    // already is overwritten. The arrays stay owned by the data.
    void AddSurface(int32_t surfaceID, const HeightMeshVector* heightMeshes, const dynamic_array<HeightmapData>* heightmaps, float cellSize, float climb);
    void RemoveSurface(int32_t surfaceID) { m_Surfaces.erase(surfaceID); }
    bool HasSurface(int32_t surfaceID) const { return m_Surfaces.count(surfaceID) != 0; }

    // Replaces the point's y by the ground height under it, the nearer of the height
    // meshes' and the terrains' (a tie takes the terrain); false (point unchanged)
    // when neither has ground below the point.
    bool GetHeight(Vector3f& point) const;
    // The highest height-mesh ground within the sample square below point.y + climb;
    // writes point.y and returns false when there is none.
    bool SampleHeightMeshes(const Vector3f& point, float& height) const;
    // The highest terrain ground below point.y (not plus climb); writes point.y and
    // returns false when there is none, and writes nothing without a terrain module.
    bool SampleTerrains(const Vector3f& point, float& height) const;

private:
    typedef std::map<int32_t, Surface, std::less<int32_t>, NavMeshAIAllocator<std::pair<const int32_t, Surface>>> SurfaceMap;
    SurfaceMap m_Surfaces;
};

// The highest y of the triangle's part over the x-z square of half size d around p;
// false when the triangle misses the square.
bool TriangleHeightInSquare(float& height, const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p, float d);
// Clips a polygon of at most 6 points (7 out) to the half-space a·x + b·z + c >= 0;
// returns the number of points out.
int ClipPolygonByVerticalHalfSpace(const Vector3f* in, int count, Vector3f* out, float a, float b, float c);
