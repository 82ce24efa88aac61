/*
 * Builds small navigation meshes from generated grid tiles and checks what the manager's queries
 * return on them, both when they succeed and when they find nothing. A GridWorld fills its data
 * object in the constructor and hands it to its manager only in Load, so a test can still add to
 * the data in between, as the height mesh test does. Expected numbers follow from the grid: the
 * tile at column 0 covers x and z from 0 to 4, so its outline lies at 0 and 4.
 */
#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A manager over grid tiles of 4 × 4 unit quads, each tile 4 units wide, at the given
// tile columns (columns that do not touch are islands).
struct GridWorld
{
    // Members are destroyed after the destructor body, so the manager still exists while the
    // surface is removed and the data deleted.
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Stays 0 until Load stores the handle that removal needs.
    int32_t surface = 0;

    // Adds one tile per column in list order, so a tile's index is its place in the list and not
    // its column: {0, 2} puts column 2 at index 1.
    explicit GridWorld(std::vector<int32_t> columns, int quads = 4, float size = 4.0f)
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        // The cast drops any fraction, so size has to be a whole number for the settings to agree
        // with the tiles built below.
        data->m_NavMeshBuildSettings.tileSize = int32_t(size);
        data->m_NavMeshBuildSettings.agentClimb = 0.4f;
        for (int32_t column : columns)
        {
            GridTileDesc desc;
            desc.tileX = column;
            // The count is per side: 4 quads over 4 units give quads 1 unit wide.
            desc.nx = desc.nz = quads;
            desc.size = size;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
    }
    void Load() { surface = manager.AddNavMeshData(data); }
    ~GridWorld()
    {
        // The manager was given the data pointer, so the surface goes before the object it came
        // from.
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
};

const float kInf = std::numeric_limits<float>::infinity();

void ExpectMiss(const NavMeshHit& hit)
{
    EXPECT_EQ(Vector3f(kInf, kInf, kInf), hit.position);
    EXPECT_EQ(Vector3f(0, 0, 0), hit.normal);
    EXPECT_EQ(kInf, hit.distance);
    EXPECT_EQ(0, hit.mask);
    EXPECT_EQ(0, hit.hit);
}
}

TEST(NavMeshQueries, WithoutAMeshEveryQueryMisses)
{
    NavMeshManager manager;
    PathQueryFilter filter;
    NavMeshHit hit;
    EXPECT_FALSE(manager.Raycast(hit, Vector3f(0, 0, 0), Vector3f(1, 0, 0), filter));
    ExpectMiss(hit);
    EXPECT_FALSE(manager.FindClosestEdge(hit, Vector3f(0, 0, 0), filter));
    ExpectMiss(hit);
    EXPECT_FALSE(manager.SamplePosition(hit, Vector3f(0, 0, 0), filter, 5));
    ExpectMiss(hit);
    NavMeshPathRecord path;
    // 7 is a marker: reading it back shows that the failed call returned 0 without writing a
    // status.
    path.status = 7;
    EXPECT_EQ(0, manager.CalculatePolygonPath(path, Vector3f(0, 0, 0), Vector3f(1, 0, 0), filter));
    EXPECT_EQ(7, path.status);
    NavMeshTriangulationData triangles;
    manager.Triangulate(triangles);
    EXPECT_TRUE(triangles.vertices.empty());
}

TEST(NavMeshQueries, RaycastsAlongTheSurface)
{
    GridWorld world({0});
    world.Load();
    PathQueryFilter filter;
    NavMeshHit hit;
    // Within one polygon, nothing in the way: the target projected onto the mesh.
    EXPECT_FALSE(world.manager.Raycast(hit, Vector3f(0.2f, 0.3f, 0.2f), Vector3f(0.8f, 0, 0.8f), filter));
    // False means only that nothing blocked the ray. Unlike the result without a mesh, position
    // and distance are filled in; there the distance is infinite.
    EXPECT_EQ(0, hit.hit);
    EXPECT_NEAR(0.8f, hit.position.x, 1e-5f);
    EXPECT_NEAR(0.0f, hit.position.y, 1e-5f);
    EXPECT_NEAR(0.8f, hit.position.z, 1e-5f);
    // Measured from the source as given, height included: the offset (0.6, -0.3, 0.6) has length
    // 0.9.
    EXPECT_NEAR(Magnitude(hit.position - Vector3f(0.2f, 0.3f, 0.2f)), hit.distance, 1e-5f);
    EXPECT_EQ(1, hit.mask);
    // Through the tile's border edge at x = 4: stopped there, no polygon beyond.
    EXPECT_TRUE(world.manager.Raycast(hit, Vector3f(2, 0, 2), Vector3f(6, 0, 2), filter));
    EXPECT_EQ(1, hit.hit);
    EXPECT_NEAR(4.0f, hit.position.x, 1e-4f);
    // From x = 2 to the border at 4, not the 4 units to the target.
    EXPECT_NEAR(2.0f, hit.distance, 1e-4f);
    EXPECT_EQ(0, hit.mask);
    // The test accepts either sign, only requiring the normal to lie along x.
    EXPECT_NEAR(1.0f, std::fabs(hit.normal.x), 1e-5f);
    EXPECT_NEAR(0.0f, hit.normal.z, 1e-5f);
}

TEST(NavMeshQueries, SampledPositionsAndClosestEdges)
{
    GridWorld world({0});
    HeightMeshData ground;
    for (const Vector3f& v : {Vector3f(0, 0.2f, 0), Vector3f(4, 0.2f, 0), Vector3f(4, 0.2f, 4), Vector3f(0, 0.2f, 4)})
        ground.m_Vertices.push_back(v);
    for (int32_t i : {0, 1, 2, 0, 2, 3})
        ground.m_Indices.push_back(i);
    // Centre and half extents: the box spans 0 to 4 in x and z and is flat at y = 0.2.
    ground.m_Bounds = AABB(Vector3f(2, 0.2f, 2), Vector3f(2, 0, 2));
    world.data->m_HeightMeshes.push_back(ground);
    world.Load();
    PathQueryFilter filter;
    NavMeshHit hit;
    struct Case
    {
        Vector3f source;
        float maxDistance;
        bool found;
    };
    // A limit of 0 still accepts a source exactly on the mesh but not one 0.01 above it. With a
    // limit of 1, a height of 0.5 is found and 3 is not.
    for (const Case c : {Case{Vector3f(1, 0, 1), 0.0f, true}, Case{Vector3f(1, 0.01f, 1), 0.0f, false}, Case{Vector3f(1, 0.5f, 1), 1.0f, true},
             Case{Vector3f(1, 3.0f, 1), 1.0f, false}})
    {
        EXPECT_EQ(c.found, world.manager.SamplePosition(hit, c.source, filter, c.maxDistance)) << c.source.y;
        if (!c.found)
            continue;
        // The distance is to the mesh, the position on the height mesh.
        EXPECT_NEAR(c.source.y, hit.distance, 1e-5f);
        // For the source at y = 0.5 the distance is 0.5, although the returned point is only 0.3
        // below it.
        EXPECT_NEAR(0.2f, hit.position.y, 1e-5f);
        EXPECT_EQ(1, hit.mask);
    }
    // The source lies on the line x = 1 between two quads, yet the edge found is the outline at z
    // = 4, 0.5 away: edges shared by polygons do not count.
    EXPECT_TRUE(world.manager.FindClosestEdge(hit, Vector3f(1, 0, 3.5f), filter));
    EXPECT_EQ(1, hit.hit);
    EXPECT_NEAR(0.5f, hit.distance, 1e-4f);
    EXPECT_NEAR(4.0f, hit.position.z, 1e-4f);
}

TEST(NavMeshQueries, CompletePartialAndImpossiblePaths)
{
    // Column 0 covers x from 0 to 4 and column 2 from 8 to 12, so no polygon bridges the gap.
    GridWorld world({0, 2});
    world.Load();
    PathQueryFilter filter;
    TiledNavMesh& mesh = *world.manager.GetNavMesh();
    NavMeshPathRecord path;
    const int32_t complete = world.manager.CalculatePolygonPath(path, Vector3f(0.5f, 0, 0.5f), Vector3f(3.5f, 0, 3.5f), filter);
    EXPECT_GE(complete, 4);
    EXPECT_EQ(NavMeshPathRecord::kPathComplete, path.status);
    // The stamp is the mesh's counter at calculation time; a later difference between the two
    // marks the path as stale.
    EXPECT_EQ(int32_t(mesh.GetOffMeshChangeCounter()), path.stamp);
    EXPECT_EQ(size_t(complete), path.polygons.size());

    // To the other island: as far as this one goes, ending on its last polygon's outline.
    const int32_t partial = world.manager.CalculatePolygonPath(path, Vector3f(0.5f, 0, 0.5f), Vector3f(9.5f, 0, 0.5f), filter);
    EXPECT_GT(partial, 0);
    EXPECT_EQ(NavMeshPathRecord::kPathPartial, path.status);
    EXPECT_NEAR(4.0f, path.endPosition.x, 1e-4f);

    struct Case
    {
        Vector3f target;
    };
    // Unlike the other island, these targets give no partial path either: one is far from both
    // tiles, the others are not finite.
    for (const Case c : {Case{Vector3f(50, 0, 50)}, Case{Vector3f(std::numeric_limits<float>::quiet_NaN(), 0, 0)}, Case{Vector3f(kInf, 0, 0)}})
    {
        NavMeshPathRecord untouched;
        untouched.status = 7;
        EXPECT_EQ(0, world.manager.CalculatePolygonPath(untouched, Vector3f(0.5f, 0, 0.5f), c.target, filter)) << c.target.x;
        EXPECT_EQ(7, untouched.status);
    }

    // Corners: a capacity of 1 gives none; 300 uses the large buffers.
    world.manager.CalculatePolygonPath(path, Vector3f(0.5f, 0, 0.5f), Vector3f(3.5f, 0, 3.5f), filter);
    std::vector<Vector3f> corners(300);
    EXPECT_EQ(0, world.manager.CalculatePathCorners(corners.data(), 1, path));
    const int32_t count = world.manager.CalculatePathCorners(corners.data(), 300, path);
    // Fatal on failure, because the last corner is read at count - 1 below.
    ASSERT_GE(count, 2);
    EXPECT_EQ(path.startPosition, corners[0]);
    EXPECT_EQ(path.endPosition, corners[size_t(count - 1)]);

    // Every tile added or removed makes stamped paths stale.
    const uint32_t before = mesh.GetOffMeshChangeCounter();
    dynamic_array<int32_t> removed;
    removed.push_back(1);
    world.manager.RemoveSurfaceTiles(world.surface, removed);
    EXPECT_NE(before, mesh.GetOffMeshChangeCounter());
}

TEST(NavMeshQueries, OneQuadTriangulatesIntoTwoTriangles)
{
    // One quad has 4 corners and splits into 2 triangles: 6 indices and one area per triangle.
    GridWorld world({0}, 1, 1.0f);
    world.Load();
    NavMeshTriangulationData triangles;
    world.manager.Triangulate(triangles);
    EXPECT_EQ(4u, triangles.vertices.size());
    EXPECT_EQ(6u, triangles.indices.size());
    EXPECT_EQ(2u, triangles.areas.size());
}

TEST(NavMeshQueries, SearchBoxesComeFromTheAgentType)
{
    NavMeshManager manager;
    {
        LogCapture log;
        EXPECT_EQ(manager.GetDefaultQueryExtents(), manager.GetQueryExtents(-1));
        // -1 takes the defaults silently, while the unknown id 5 falls back to them and logs one
        // message.
        EXPECT_EQ(0, log.Count("wasn't found"));
        EXPECT_EQ(manager.GetDefaultLinkQueryExtents(), manager.GetLinkQueryExtents(5));
        EXPECT_EQ(1, log.Count("NavMeshBuildSettings for agent type ID: 5 wasn't found"));
    }
    NavMeshProjectSettings* project = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&NavMeshProjectSettings::s_TypeRecord, &NavMeshProjectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    project->Reset();
    NavMeshBuildSettings& giant = project->CreateSettings();
    giant.agentRadius = 2.0f;
    giant.agentHeight = 6.0f;
    giant.agentClimb = 1.0f;
    GetManagerContext().SetManager(kManagerNavMeshProjectSettings, project);
    // The box is radius, height, radius; for links the climb replaces the height, giving (2, 1,
    // 2).
    EXPECT_EQ(Vector3f(2, 6, 2), manager.GetQueryExtents(giant.agentTypeID));
    EXPECT_EQ(Vector3f(2, 1, 2), manager.GetLinkQueryExtents(giant.agentTypeID));
    // Unregistered before deletion, so the context keeps no pointer to a deleted object.
    GetManagerContext().SetManager(kManagerNavMeshProjectSettings, nullptr);
    DeleteObject(project);
}
