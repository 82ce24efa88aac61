/*
 * Checks how agents find what is around them: the cell grid by itself, the cell size the crowd
 * picks, the choice of neighbours and the cache of nearby walls. NeighbourField builds one flat
 * tile, registers it with a NavMeshManager and uses that manager's crowd. Its NeighboursOf runs
 * the crowd's steps by hand, from the active lists through the grid to the agent's slot, so a test
 * can add or remove agents and ask again.
 */
#include "Modules/navigation/crowd/NeighbourGrid.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <vector>

namespace
{
// A 32 × 32 unit field under the manager's crowd.
struct NeighbourField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    NeighbourField()
    {
        // The settings have to be in place before AddNavMeshData, and the cell size times the tile
        // size must equal the tile's 32 units.
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 32;
        GridTileDesc desc;
        desc.nx = desc.nz = 8;
        desc.size = 32;
        const std::vector<uint8_t> bytes = BuildGridTile(desc);
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        data->m_NavMeshTiles.push_back(tile);
        surface = manager.AddNavMeshData(data);
    }
    ~NeighbourField()
    {
        // The manager gives up the surface before the data object is deleted; the manager itself,
        // being a member, is destroyed only after this body has run.
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
    CrowdHandle Agent(const Vector3f& at, float radius, uint8_t priority = 50)
    {
        AgentParams params;
        params.radius = radius;
        params.priority = priority;
        params.maxSpeed = 1.0f;
        return Crowd().AddAgent(at, ~0u, 0, params);
    }
    std::vector<CrowdHandle> NeighboursOf(CrowdHandle handle)
    {
        CrowdSimulation& crowd = Crowd();
        // The order matters: the grid is filled from the active lists, and the neighbours are read
        // from the grid. Everything is redone on each call, because agents may have come or gone
        // since the last one.
        crowd.CollectActiveAgents();
        crowd.CollectActiveObstacles();
        crowd.UpdateNeighbourGrid();
        crowd.CollectNeighbourObstacles(int32_t(CrowdHandleIndex(handle)));
        const AgentSlot& slot = *crowd.GetAgent(handle);
        std::vector<CrowdHandle> out;
        for (int32_t i = 0; i < slot.m_NeighbourCount; ++i)
            out.push_back(slot.m_Neighbours[i].handle);
        return out;
    }
};

bool Contains(const std::vector<CrowdHandle>& list, CrowdHandle handle) { return std::find(list.begin(), list.end(), handle) != list.end(); }
}

TEST(NeighbourGrid, QueriesGiveEachItemOnceNearestCellsFirst)
{
    NeighbourGrid grid;
    // The pool is used up by one entry per item and cell. The three items below take 15 + 1 + 1 =
    // 17 of the 64, so nothing is dropped here.
    ASSERT_TRUE(grid.Init(64));
    grid.Clear(1, 1);
    grid.AddItem(1, 0.5f, 0.5f, 2.5f, 4.5f); // 3 × 5 cells
    grid.AddItem(2, 1.2f, 2.2f, 1.3f, 2.3f); // the centre cell
    grid.AddItem(3, 0.1f, 0.1f, 0.2f, 0.2f); // a corner cell
    EXPECT_EQ(2, grid.GetItemCountAt(0, 0));
    EXPECT_EQ(2, grid.GetItemCountAt(1, 2));
    EXPECT_EQ(1, grid.GetItemCountAt(2, 4));
    EXPECT_EQ(0, grid.GetItemCountAt(3, 4));
    int32_t range[4];
    grid.GetBounds(range);
    EXPECT_EQ(0, range[0]);
    EXPECT_EQ(0, range[1]);
    EXPECT_EQ(2, range[2]);
    EXPECT_EQ(4, range[3]);
    CrowdHandle out[8];
    // Item 1 lies in all 15 cells of the range but is reported once.
    const int32_t count = grid.QueryItems(0.0f, 0.0f, 2.9f, 4.9f, out, 8);
    ASSERT_EQ(3, count);
    std::vector<CrowdHandle> found(out, out + count);
    EXPECT_TRUE(Contains(found, 1) && Contains(found, 2) && Contains(found, 3));
    // Cut at two: the centre cell's items come first, the corner's item is left out.
    EXPECT_EQ(2, grid.QueryItems(0.0f, 0.0f, 2.9f, 4.9f, out, 2));
    EXPECT_FALSE(out[0] == 3 || out[1] == 3);
    // One cell: its chain as it is, the newest item first.
    EXPECT_EQ(2, grid.QueryItems(0.1f, 0.1f, 0.2f, 0.2f, out, 8));
    EXPECT_EQ(3u, out[0]);
    EXPECT_EQ(1u, out[1]);
    // A full pool drops the rest silently.
    NeighbourGrid small;
    ASSERT_TRUE(small.Init(4));
    EXPECT_EQ(4, small.GetBucketCount());
    // The item covers more cells than the pool has entries, so cells 0 to 3 get it and those
    // further along x do not.
    small.AddItem(9, 0, 0, 9.5f, 0.5f);
    EXPECT_EQ(1, small.GetItemCountAt(3, 0));
    EXPECT_EQ(0, small.GetItemCountAt(4, 0));
    // The dropped cells do not widen the range a query is clamped to.
    small.GetBounds(range);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 3, 0}), std::vector<int32_t>(range, range + 4));
    // Clearing empties the range.
    grid.Clear();
    grid.GetBounds(range);
    // The empty range is inverted, lowest above highest, so the first item added sets both ends to
    // its own cells.
    EXPECT_EQ(65535, range[0]);
    EXPECT_EQ(-65535, range[3]);
}

TEST(NeighbourGrid, CellSizesFollowTheItems)
{
    struct Case
    {
        float radius;
        float cell;
    };
    // The results fit a cell as wide as an agent, but not below 1: twice 0.3 is 0.6 and becomes 1,
    // twice 2 is 4.
    for (const Case c : {Case{0.3f, 1.0f}, Case{2.0f, 4.0f}})
    {
        NeighbourField field;
        field.Agent(Vector3f(5, 0, 5), c.radius);
        field.Agent(Vector3f(15, 0, 15), c.radius);
        // The size is computed from the active lists, so they must be collected first.
        field.Crowd().CollectActiveAgents();
        field.Crowd().CollectActiveObstacles();
        const Vector2f cell = field.Crowd().ComputeGridCellSize(field.Crowd().GetActiveAgentCount(), 0);
        EXPECT_FLOAT_EQ(c.cell, cell.x) << c.radius;
        EXPECT_FLOAT_EQ(c.cell, cell.y) << c.radius;
    }
    // With no agents to measure, the size is still 1, so positions can always be divided by it.
    EXPECT_FLOAT_EQ(1.0f, NeighbourField().Crowd().ComputeGridCellSize(0, 0).x);
}

TEST(NeighbourGrid, NeighboursByPriorityHeadingAndContactTime)
{
    NeighbourField field;
    CrowdSimulation& crowd = field.Crowd();
    // The three others stand 1.5 away from self, so priority alone decides: a smaller number than
    // self's 50 is left out, while an equal or larger one is kept.
    const CrowdHandle self = field.Agent(Vector3f(10, 0, 10), 0.5f, 50);
    const CrowdHandle lower = field.Agent(Vector3f(11.5f, 0, 10), 0.5f, 40);
    const CrowdHandle same = field.Agent(Vector3f(10, 0, 11.5f), 0.5f, 50);
    const CrowdHandle higher = field.Agent(Vector3f(10, 0, 8.5f), 0.5f, 60);
    std::vector<CrowdHandle> found = field.NeighboursOf(self);
    EXPECT_FALSE(Contains(found, lower));
    EXPECT_TRUE(Contains(found, same));
    EXPECT_TRUE(Contains(found, higher));
    EXPECT_FALSE(Contains(found, self));
    crowd.RemoveAgent(lower);
    crowd.RemoveAgent(same);
    crowd.RemoveAgent(higher);

    // Heading along +x: 3 behind (radii 1) is left out, 0.8 behind kept.
    crowd.GetAgent(self)->m_SteeringVelocity = Vector3f(1, 0, 0);
    const CrowdHandle farBehind = field.Agent(Vector3f(7, 0, 10), 0.5f);
    const CrowdHandle nearBehind = field.Agent(Vector3f(9.2f, 0, 10), 0.5f);
    found = field.NeighboursOf(self);
    EXPECT_FALSE(Contains(found, farBehind));
    EXPECT_TRUE(Contains(found, nearBehind));
    crowd.RemoveAgent(farBehind);
    crowd.RemoveAgent(nearBehind);
    // Back to rest, so that the heading does not affect the choice among the ten below.
    crowd.GetAgent(self)->m_SteeringVelocity = Vector3f(0, 0, 0);

    // Ten within the horizon: the eight earliest contacts.
    std::vector<CrowdHandle> ring;
    // Each agent stands about 0.1 further along x than the one before, from 1.2 to 2.1 away, so
    // contact times rise with i and the last two, 8 and 9, have to go.
    for (int i = 0; i < 10; ++i)
        ring.push_back(field.Agent(Vector3f(10 + 1.2f + 0.1f * float(i), 0, 10 + (i % 2 == 0 ? 0.0f : 0.0f) + 0.01f * float(i)), 0.05f));
    found = field.NeighboursOf(self);
    ASSERT_EQ(8u, found.size());
    const AgentSlot& slot = *crowd.GetAgent(self);
    for (int32_t i = 1; i < slot.m_NeighbourCount; ++i)
        EXPECT_LE(slot.m_Neighbours[i - 1].timeToCollision, slot.m_Neighbours[i].timeToCollision);
    EXPECT_FALSE(Contains(found, ring[8]));
    EXPECT_FALSE(Contains(found, ring[9]));
}

TEST(NeighbourGrid, WallsAreDroppedNearTheGoal)
{
    NeighbourField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f), 0.5f);
    const int32_t index = int32_t(CrowdHandleIndex(agent));
    AgentSlot& slot = *crowd.GetAgent(agent);
    // Far from its goal (the corridor target 20 away): the walls of the field's corner.
    slot.m_CornerCount = 1;
    slot.m_CornerVerts[0] = Vector3f(20, 0, 20);
    slot.m_CornerFlags[0] = AgentCorridor::kCornerEnd;
    crowd.UpdateWallSegments(index, *crowd.GetWorkerQuery(0));
    EXPECT_GT(slot.m_WallSegments.GetSegmentCount(), 0);
    // Walls are kept nearest first, which the cache relies on when it drops the last one.
    for (int32_t i = 1; i < slot.m_WallSegments.GetSegmentCount(); ++i)
        EXPECT_LE(slot.m_WallSegments.GetSegment(i - 1).sqrDistance, slot.m_WallSegments.GetSegment(i).sqrDistance);
    // The path's end within range: no walls.
    slot.m_CornerVerts[0] = Vector3f(1, 0, 1);
    // The goal is now about 0.7 away from the agent, and the update has to empty the list filled
    // before, not merely add nothing to it.
    crowd.UpdateWallSegments(index, *crowd.GetWorkerQuery(0));
    EXPECT_EQ(0, slot.m_WallSegments.GetSegmentCount());
}

// A stored speed up to 1e15 sweeps bounds far past any cell number, and a NaN position
// has none: the cells are clamped to the stored 16-bit range instead of overflowing, and
// the item is still found where it is.
// The eight nearest walls, nearest first: a nearer one pushes the last out, one only as
// near as the last is dropped once the cache is full.
TEST(NeighbourGrid, WallCacheKeepsTheEightNearest)
{
    WallSegmentCache cache;
    cache.Reset();
    // Nine distances for eight places: when 6 arrives the cache holds 1, 2, 3, 4, 5, 7, 8 and 9,
    // so 9 drops out.
    for (float d : {5.0f, 1.0f, 7.0f, 3.0f, 9.0f, 2.0f, 8.0f, 4.0f, 6.0f})
        cache.AddSegment(Vector3f(d, 0, 0), Vector3f(d, 0, 1), d);
    // As near as the last one but not nearer, so it is dropped. The check on start.x below would
    // show -8 if it had replaced the other.
    cache.AddSegment(Vector3f(-8, 0, 0), Vector3f(-8, 0, 1), 8.0f);
    ASSERT_EQ(8, cache.GetSegmentCount());
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(float(i + 1), cache.GetSegment(i).sqrDistance) << i;
        EXPECT_EQ(float(i + 1), cache.GetSegment(i).start.x) << i;
    }
    // Goes in at the front, moves the rest back by one and pushes out 8, which leaves 7 as the
    // last.
    cache.AddSegment(Vector3f(0.5f, 0, 0), Vector3f(0.5f, 0, 1), 0.5f);
    EXPECT_EQ(0.5f, cache.GetSegment(0).sqrDistance);
    EXPECT_EQ(7.0f, cache.GetSegment(7).sqrDistance);
    cache.Reset();
    EXPECT_EQ(0, cache.GetSegmentCount());
    EXPECT_EQ(0u, cache.GetPolygon());
}

TEST(NeighbourGrid, BoundsBeyondTheCellRangeAreClamped)
{
    NeighbourGrid grid;
    // Clamped to 16 bits, item 7 runs from the lowest cell up to cell -1, up to 32768 entries. A
    // smaller pool could run out before the cells near -1, where the query looks.
    ASSERT_TRUE(grid.Init(40000));
    grid.Clear(1.0f, 1.0f);
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    grid.AddItem(7, -2e15f, 0.1f, -1.0f, 0.5f);
    // Turning a NaN or a float beyond the integer range into an integer is undefined in C++, so
    // the clamp has to come before the conversion.
    grid.AddItem(8, kNaN, kNaN, kNaN, kNaN);
    grid.AddItem(9, 1e20f, 1e20f, 1e20f, 1e20f);
    CrowdHandle found[8] = {};
    const int32_t count = grid.QueryItems(-1.5f, 0.2f, -1.0f, 0.4f, found, 8);
    // At least one, as the cell that the NaN item is put in is left open; item 7 must come first
    // either way.
    ASSERT_GE(count, 1);
    EXPECT_EQ(CrowdHandle(7), found[0]);
    // Item and query are clamped to the same last cell, so they still meet, and the NaN item is
    // not there.
    EXPECT_EQ(1, grid.QueryItems(1e20f, 1e20f, 1e20f, 1e20f, found, 8));
    EXPECT_EQ(CrowdHandle(9), found[0]);
}
