/*
 * Covers the query that finds the ground height under a point, from height meshes and from
 * terrains. Small meshes with known heights are built by hand, registered as surfaces and asked
 * for points whose answers can be worked out on paper. Terrains are replaced by a fake module that
 * gives one fixed height and records what it was asked. The query is handed pointers to the meshes
 * and heightmaps, so the tests keep those alive for as long as they ask it for heights.
 */
#include "Modules/navigation/NavMeshHeightQuery.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
// Two triangles covering [x0, x1] × [z0, z1] at height y (rising by slope per unit x).
void AddQuad(HeightMeshData& mesh, float x0, float x1, float z0, float z1, float y, float slope = 0.0f)
{
    // Indices count from the vertices already present, so several quads can share one mesh.
    const int32_t base = int32_t(mesh.m_Vertices.size());
    mesh.m_Vertices.push_back(Vector3f(x0, y + slope * x0, z0));
    mesh.m_Vertices.push_back(Vector3f(x1, y + slope * x1, z0));
    mesh.m_Vertices.push_back(Vector3f(x1, y + slope * x1, z1));
    mesh.m_Vertices.push_back(Vector3f(x0, y + slope * x0, z1));
    for (int32_t i : {0, 1, 2, 0, 2, 3})
        mesh.m_Indices.push_back(base + i);
}

// AABB takes centre and half size. Call it after the last quad has been added, and with at least
// one vertex, since the first one starts the search.
void SetBounds(HeightMeshData& mesh)
{
    Vector3f lo = mesh.m_Vertices[0], hi = mesh.m_Vertices[0];
    for (const Vector3f& v : mesh.m_Vertices)
        lo = Vector3f(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)), hi = Vector3f(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    mesh.m_Bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// A leaf covers n triangles from triangle i on; an inner node has n = 0 and a negative i.
HeightMeshBVNode Node(const Vector3f& min, const Vector3f& max, int32_t i, int32_t n)
{
    HeightMeshBVNode node;
    node.min = min;
    node.max = max;
    node.i = i;
    node.n = n;
    return node;
}

// A floor at 0.5 and a shelf at 3 over [0, 4]²; with a tree when asked: an inner node
// over the floor's leaf, then the shelf's leaf.
NavMeshHeightQuery::HeightMeshVector TwoLevels(bool tree)
{
    HeightMeshData mesh;
    AddQuad(mesh, 0, 4, 0, 4, 0.5f);
    AddQuad(mesh, 0, 4, 0, 4, 3.0f);
    SetBounds(mesh);
    if (tree)
    {
        mesh.m_Nodes.push_back(Node(Vector3f(0, 0.5f, 0), Vector3f(4, 0.5f, 4), -1, 0));
        mesh.m_Nodes.push_back(Node(Vector3f(0, 0.5f, 0), Vector3f(4, 0.5f, 4), 0, 2));
        mesh.m_Nodes.push_back(Node(Vector3f(0, 3, 0), Vector3f(4, 3, 4), 2, 2));
    }
    NavMeshHeightQuery::HeightMeshVector meshes;
    meshes.push_back(mesh);
    return meshes;
}
}

TEST(NavMeshHeightQuery, HighestGroundBelowThePointPlusClimb)
{
    struct Case
    {
        Vector3f point;
        bool found;
        float height;
    };
    // The answers have to be the same whether the triangles are reached through a tree or straight
    // from the list.
    for (bool tree : {false, true})
    {
        const NavMeshHeightQuery::HeightMeshVector meshes = TwoLevels(tree);
        NavMeshHeightQuery query;
        query.AddSurface(7, &meshes, nullptr, 0.25f, 0.4f);
        // With a climb of 0.4, a point at y = 1 reaches up to 1.4 and finds the floor, one at 2.8
        // reaches 3.2 and finds the shelf. At y = 0 the limit of 0.4 lies under the floor, and x =
        // 10 is beside both quads.
        for (const Case& c : {Case{Vector3f(2, 1, 2), true, 0.5f}, Case{Vector3f(2, 2.8f, 2), true, 3.0f},
                 // The shelf at exactly the point plus climb is ignored.
                 Case{Vector3f(2, 2.6f, 2), true, 0.5f}, Case{Vector3f(2, 0.0f, 2), false, 0.0f}, Case{Vector3f(10, 5, 2), false, 5.0f}})
        {
            Vector3f point = c.point;
            EXPECT_EQ(c.found, query.GetHeight(point)) << tree << " " << c.point.y;
            // A query that finds nothing leaves the point as it was.
            EXPECT_FLOAT_EQ(c.found ? c.height : c.point.y, point.y) << tree << " " << c.point.y;
        }
    }
}

TEST(NavMeshHeightQuery, SampleSquareAndEntries)
{
    NavMeshHeightQuery query;
    Vector3f untouched(1, 2, 3);
    EXPECT_FALSE(query.GetHeight(untouched));
    EXPECT_EQ(Vector3f(1, 2, 3), untouched);
    const NavMeshHeightQuery::HeightMeshVector none;
    const dynamic_array<HeightmapData> noHeightmaps;
    query.AddSurface(1, &none, &noHeightmaps, 1.0f, 1.0f);
    // A surface with neither height meshes nor heightmaps is not registered at all.
    EXPECT_FALSE(query.HasSurface(1));

    // A slope y = x over [0, 4]: the highest ground within the square; a cell size of 0
    // samples a square of half size 0.001.
    struct Case
    {
        float cellSize;
        float x;
        bool found;
        float height;
    };
    NavMeshHeightQuery::HeightMeshVector slope(1);
    AddQuad(slope[0], 0, 4, 0, 4, 0.0f, 1.0f);
    SetBounds(slope[0]);
    // The cell size is the half size of the square, so around x = 2 it reaches 2.5, where the
    // slope is 2.5 high. At x = 4.0005 a half size of 0.001 still touches the edge at 4, at 4.002
    // the square starts at 4.001 and misses it. At 4.4 with 0.5 it reaches back to 3.9, and the
    // highest ground is the edge.
    for (const Case c : {Case{0.5f, 2.0f, true, 2.5f}, Case{0.0f, 2.0f, true, 2.001f}, Case{0.0f, 4.0005f, true, 4.0f}, Case{0.0f, 4.002f, false, 0.0f},
             Case{0.5f, 4.4f, true, 4.0f}})
    {
        NavMeshHeightQuery sloped;
        // A climb of 10 above a point at y = 5 puts the limit far over the slope, so only the
        // square decides.
        sloped.AddSurface(2, &slope, nullptr, c.cellSize, 10.0f);
        Vector3f point(c.x, 5.0f, 2.0f);
        EXPECT_EQ(c.found, sloped.GetHeight(point)) << c.cellSize << " " << c.x;
        if (c.found)
        {
            // The tolerance is small enough to tell 2.001 from 2.0.
            EXPECT_NEAR(c.height, point.y, 1e-4f) << c.cellSize << " " << c.x;
        }
    }
    query.AddSurface(3, &slope, nullptr, 0.5f, 10.0f);
    EXPECT_TRUE(query.HasSurface(3));
    query.RemoveSurface(3);
    EXPECT_FALSE(query.HasSurface(3));
}

TEST(NavMeshHeightQuery, BrokenTreesAndIndicesFindNoGround)
{
    // Each break would lead a trusting reader out of its arrays. The shelf's own leaf stays
    // intact, and the query has to skip the broken entries and still find it.
    NavMeshHeightQuery::HeightMeshVector meshes = TwoLevels(true);
    HeightMeshData& mesh = meshes[0];
    mesh.m_Indices[3] = 1000;                                             // a floor triangle names no vertex
    mesh.m_Nodes[0].i = -2000000000;                                      // a subtree past the end
    // The box contains the point, so the node can't be ruled out by its bounds. Its triangles
    // would need 6000000000 indices, more than 32 bits can count.
    mesh.m_Nodes.push_back(Node(Vector3f(0, 0, 0), Vector3f(4, 4, 4), 3, 2000000000)); // triangles past the end
    NavMeshHeightQuery query;
    query.AddSurface(1, &meshes, nullptr, 0.25f, 0.4f);
    Vector3f point(3, 2.8f, 1);
    EXPECT_TRUE(query.GetHeight(point));
    EXPECT_FLOAT_EQ(3.0f, point.y);
}

TEST(NavMeshHeightQuery, SurfacesRegisterTheirHeightMeshes)
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    data->m_NavMeshBuildSettings.cellSize = 1;
    data->m_NavMeshBuildSettings.tileSize = 8;
    GridTileDesc desc;
    const std::vector<uint8_t> bytes = BuildGridTile(desc);
    NavMeshTileData tile;
    tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
    data->m_NavMeshTiles.push_back(tile);
    // Set before the load, because the height meshes are registered while the surface is added.
    data->m_HeightMeshes = TwoLevels(false);
    const int32_t id = manager.AddNavMeshData(data);
    ASSERT_NE(0, id);
    ASSERT_NE(nullptr, manager.GetHeightQuery());
    EXPECT_TRUE(manager.GetHeightQuery()->HasSurface(id));
    // A second surface from the same data is registered under its own handle, so removing the
    // first leaves it in place.
    const int32_t second = manager.AddNavMeshData(data);
    manager.RemoveNavMeshData(id);
    EXPECT_FALSE(manager.GetHeightQuery()->HasSurface(id));
    EXPECT_TRUE(manager.GetHeightQuery()->HasSurface(second));
    manager.RemoveNavMeshData(second);
    // The height query goes away with the last surface, so a pointer to it must not be kept past
    // that.
    EXPECT_EQ(nullptr, manager.GetHeightQuery());
    DeleteObject(data);
}

namespace
{
// Answers a fixed ground height for one known terrain object and nothing for any other,
// recording the objects and sample points it was asked about.
class FakeTerrains : public TerrainManagerModuleInterface
{
public:
    Object* known = nullptr;
    float ground = 0.0f;
    std::vector<Object*> objects;
    std::vector<Vector3f> points;

    // Records the call before deciding, so refused objects are counted too. The height is written
    // only when the answer is true.
    bool GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height) override
    {
        objects.push_back(object);
        points.push_back(point);
        if (object == nullptr || object != known)
            return false;
        height = ground + position.y;
        return true;
    }
};

// Installs the module for a scope and afterwards sets none, whatever was there before, so scopes
// do not nest. Declare it after the module, which then outlives it.
struct TerrainModuleScope
{
    explicit TerrainModuleScope(TerrainManagerModuleInterface* module) { SetTerrainManagerModule(module); }
    ~TerrainModuleScope() { SetTerrainManagerModule(nullptr); }
};
}

TEST(NavMeshHeightQuery, TerrainsAnswerBelowThePointAndFromLoadedObjectsOnly)
{
    // Any object with an instance ID will do as terrain data, since the fake only compares
    // pointers.
    Object* terrainData = Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    dynamic_array<HeightmapData> heightmaps;
    heightmaps.resize_initialized(2);
    heightmaps[0].position = Vector3f(0, 1, 0);
    heightmaps[0].terrainData = terrainData->GetInstanceID();
    heightmaps[1].terrainData = 0x7FFFFFF1; // never loaded: contributes nothing
    NavMeshHeightQuery query;
    query.AddSurface(3, nullptr, &heightmaps, 0.25f, 0.5f);

    // Without a terrain module the sampler writes nothing.
    float height = -7.0f;
    EXPECT_FALSE(query.SampleTerrains(Vector3f(1, 2, 1), height));
    // The start value of -7 lies outside the heights used here, so a write would be noticed.
    EXPECT_EQ(-7.0f, height);

    FakeTerrains terrains;
    terrains.known = terrainData;
    TerrainModuleScope scope(&terrains);
    struct Case
    {
        float ground, pointY;
        bool found;
        float y;
    };
    // The module adds the heightmap's position.y (1); the limit is the point itself, not point plus climb.
    for (const Case& c : {Case{0.5f, 2.0f, true, 1.5f}, Case{1.0f, 2.0f, false, 2.0f}, Case{1.2f, 2.0f, false, 2.0f}})
    {
        terrains.ground = c.ground;
        terrains.objects.clear();
        terrains.points.clear();
        Vector3f point(1, c.pointY, 1);
        EXPECT_EQ(c.found, query.GetHeight(point)) << c.ground;
        EXPECT_FLOAT_EQ(c.y, point.y) << c.ground;
        ASSERT_EQ(2u, terrains.objects.size());
        EXPECT_EQ(terrainData, terrains.objects[0]);
        // The ID that was never loaded resolves to a null object, and the module is asked about it
        // all the same.
        EXPECT_EQ(nullptr, terrains.objects[1]);
        // The sample point is raised by the climb, although the answer is then held against the
        // point itself.
        EXPECT_FLOAT_EQ(c.pointY + 0.5f, terrains.points[0].y);
    }
    DeleteObject(terrainData);
}

TEST(NavMeshHeightQuery, TheNearerOfMeshAndTerrainWinsATieTakesTheTerrain)
{
    Object* terrainData = Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    dynamic_array<HeightmapData> heightmaps;
    heightmaps.resize_initialized(1);
    heightmaps[0].terrainData = terrainData->GetInstanceID();
    NavMeshHeightQuery::HeightMeshVector meshes = TwoLevels(true); // floor at 0.5
    NavMeshHeightQuery query;
    // With a climb of 0.1 the floor at 0.5 counts only for points above 0.4.
    query.AddSurface(1, &meshes, &heightmaps, 0.25f, 0.1f);
    FakeTerrains terrains;
    terrains.known = terrainData;
    TerrainModuleScope scope(&terrains);
    struct Case
    {
        float pointY, terrain, expected;
    };
    // What decides is the distance up or down, not the greater height. The third case uses
    // sixteenths, which floats hold exactly: 0.5 - 0.4375 and 0.4375 - 0.375 are both 0.0625, a
    // true tie that rounding can't tip.
    for (const Case& c : {Case{0.7f, 0.2f, 0.5f},  // mesh 0.2 below, terrain 0.5 below
                          Case{0.7f, 0.6f, 0.6f},  // the terrain nearer
                          Case{0.4375f, 0.375f, 0.375f}, // mesh 0.0625 above (within climb), terrain as far below: the terrain
                          Case{0.3f, 0.2f, 0.2f}})  // the floor beyond climb: only the terrain
    {
        terrains.ground = c.terrain;
        Vector3f point(2, c.pointY, 2);
        EXPECT_TRUE(query.GetHeight(point)) << c.pointY << " " << c.terrain;
        EXPECT_FLOAT_EQ(c.expected, point.y) << c.pointY << " " << c.terrain;
    }
    DeleteObject(terrainData);
}
