// The terrain manager's height query, and the navigation height query reaching the
// terrains its heightmaps name through it.
#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Publishes a manager for one test and restores the previous one.
struct ManagerScope
{
    ManagerScope() : previous(GetTerrainManagerModule()) { SetTerrainManagerModule(&manager); }
    // This body runs before the manager member is destroyed, so the published pointer never
    // outlives the manager it refers to.
    ~ManagerScope() { SetTerrainManagerModule(previous); }
    TerrainManagerModule manager;
    TerrainManagerModuleInterface* previous;
};

// A 33 x 33 ramp rising along x from 0 to 4 over 32 units.
TerrainData* MakeRamp()
{
    TerrainData* data = CreateTerrainData();
    Heightmap& map = data->GetHeightmap();
    map.SetSize(Vector3f(32.0f, 4.0f, 32.0f));
    std::vector<float> values(33 * 33);
    // Samples are row-major fractions of the map's height: 33 samples span 32 intervals, so column
    // 16 holds 0.5, which a height of 4 turns into 2.
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 33; ++x)
            values[size_t(y) * 33 + size_t(x)] = float(x) / 32.0f;
    map.SetHeights(0, 0, 33, 33, values.data(), false);
    return data;
}
} // namespace

TEST(TerrainManagerTest, HeightsAtPositionsAddTheTerrainsHeight)
{
    TerrainData* data = MakeRamp();
    TerrainManagerModule manager;
    // With this offset the ramp covers x from -20 to 12 and z from -10 to 22, with its base at -2.
    const Vector3f position(-20.0f, -2.0f, -10.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected height is -2 + (x + 20) / 8, so x = -4 gives 0. Both extreme corners count as
    // inside, half a unit beyond an edge does not, and the point's own y has no effect.
    const struct { Vector3f point; bool found; float height; } cases[] = {
        {Vector3f(-20.0f, 100.0f, -10.0f), true, -2.0f}, {Vector3f(-4.0f, 0.0f, 0.0f), true, 0.0f}, {Vector3f(12.0f, 0.0f, 22.0f), true, 2.0f},
        {Vector3f(12.5f, 0.0f, 0.0f), false, 0.0f}, {Vector3f(-4.0f, 0.0f, -10.5f), false, 0.0f}, {Vector3f(nan, 0.0f, 0.0f), false, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point.x);
        // The sentinel shows that a failed query leaves the output untouched.
        float height = 123.0f;
        EXPECT_EQ(c.found, manager.GetHeightAtPosition(data, position, c.point, height));
        EXPECT_NEAR(c.found ? c.height : 123.0f, height, 1e-4f);
    }
    float height = 0.0f;
    EXPECT_FALSE(manager.GetHeightAtPosition(nullptr, position, Vector3f(0, 0, 0), height));
    DestroyObjectImmediate(data);
}

TEST(TerrainManagerTest, TheNavigationHeightQueryFindsTerrainGround)
{
    TerrainData* data = MakeRamp();
    dynamic_array<HeightmapData> heightmaps;
    HeightmapData record;
    record.position = Vector3f(0.0f, 1.0f, 0.0f);
    record.terrainData = data->GetInstanceID();
    heightmaps.push_back(record);
    HeightmapData missing;
    // This ID is meant to match no terrain; such a record must not stop the valid one from
    // answering.
    missing.terrainData = 987654321;
    heightmaps.push_back(missing);
    NavMeshHeightQuery query;
    query.AddSurface(1, nullptr, &heightmaps, 0.5f, 0.25f);

    // Without the terrain module nothing answers.
    Vector3f point(16.0f, 10.0f, 5.0f);
    // This holds only if no earlier test left a manager published.
    EXPECT_FALSE(query.GetHeight(point));
    EXPECT_EQ(10.0f, point.y);
    {
        ManagerScope scope;
        EXPECT_TRUE(query.GetHeight(point));
        // Halfway along the ramp is 2, and the record's own y adds 1.
        EXPECT_NEAR(3.0f, point.y, 1e-4f);
        // Ground at or above the point itself is not below it.
        Vector3f under(16.0f, 2.9f, 5.0f);
        EXPECT_FALSE(query.GetHeight(under));
        EXPECT_EQ(2.9f, under.y);
        Vector3f outside(40.0f, 10.0f, 5.0f);
        EXPECT_FALSE(query.GetHeight(outside));
    }
    DestroyObjectImmediate(data);
}
