/*
 * Exercises the crowd's slots and settings through CrowdSimulation's public calls: agent and
 * obstacle handles, growth, placement on the mesh, obstacle bounds, avoidance settings and
 * occupied links. Each test builds its own CrowdField, which turns one grid tile into a
 * NavMeshData, registers it with a manager and works on that manager's crowd. Handles returned by
 * the add calls are resolved again to read the slot back, so a removed or outgrown slot shows up
 * as a null pointer or a wrong value. The tests share no crowd, but the last one uses the
 * process-wide memory counters.
 */
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The manager's crowd over one 8 × 8 unit grid tile at height 0.
struct CrowdField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    CrowdField()
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 8;
        GridTileDesc desc;
        // Eight cells over 8 units make quads of 1 unit, so the walkable area covers x and z 0..8.
        desc.nx = desc.nz = 8;
        desc.size = 8;
        const std::vector<uint8_t> bytes = BuildGridTile(desc);
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        data->m_NavMeshTiles.push_back(tile);
        // Settings and tile are filled in before the data is registered, so the manager is handed
        // a complete mesh.
        surface = manager.AddNavMeshData(data);
    }
    ~CrowdField()
    {
        // The surface is withdrawn before its data is deleted, so no registration outlives the
        // object. The manager, being a member, is destroyed after this body and is still usable
        // here.
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
};

AgentParams Radius(float radius)
{
    AgentParams params;
    params.radius = radius;
    return params;
}
}

TEST(CrowdSlots, HandlesCarryGenerationsThatNeverReturnToZero)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle first = crowd.AddAgent(Vector3f(1, 0, 1), ~0u, 0, Radius(0.5f));
    ASSERT_NE(0u, first);
    EXPECT_EQ(uint32_t(kCrowdAgent), CrowdHandleKindOf(first));
    EXPECT_EQ(1u, CrowdHandleGeneration(first));
    EXPECT_EQ(nullptr, crowd.GetObstacle(first)); // the wrong kind
    crowd.RemoveAgent(first);
    EXPECT_EQ(nullptr, crowd.GetAgent(first));
    // The slot is reused with the next generation; the old handle stays refused.
    const CrowdHandle reused = crowd.AddAgent(Vector3f(1, 0, 1), ~0u, 0, Radius(0.5f));
    EXPECT_EQ(CrowdHandleIndex(first), CrowdHandleIndex(reused));
    EXPECT_EQ(2u, CrowdHandleGeneration(reused));
    EXPECT_EQ(nullptr, crowd.GetAgent(first));
    EXPECT_NE(nullptr, crowd.GetAgent(reused));
    // A stale remove must not free the slot's new occupant, although both handles have the same
    // index.
    crowd.RemoveAgent(first); // ignored
    EXPECT_NE(nullptr, crowd.GetAgent(reused));

    CrowdHandle handle = reused;
    // Each pass frees the slot and takes it again, raising the generation by one: 65533 passes
    // from generation 2 end at 65535. This relies on the freed slot being the next one handed out.
    for (int i = 2; i < 65535; ++i)
    {
        crowd.RemoveAgent(handle);
        handle = crowd.AddAgent(Vector3f(1, 0, 1), ~0u, 0, Radius(0.5f));
    }
    EXPECT_EQ(65535u, CrowdHandleGeneration(handle));
    crowd.RemoveAgent(handle);
    // The step past 65535 lands on 1, skipping 0.
    handle = crowd.AddAgent(Vector3f(1, 0, 1), ~0u, 0, Radius(0.5f));
    EXPECT_EQ(1u, CrowdHandleGeneration(handle));
    EXPECT_EQ(nullptr, crowd.GetAgent(0));
}

TEST(CrowdSlots, GrowthKeepsHandlesAndResizesTheGrid)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    EXPECT_EQ(4, crowd.GetMaxAgents());
    EXPECT_EQ(4, crowd.GetMaxObstacles());
    ASSERT_NE(nullptr, crowd.GetNeighbourGrid());
    // The grid is sized for agents and obstacles together: 4 + 4 slots give 64 items here, and 8 +
    // 4 give 96 after the growth, eight for each slot.
    EXPECT_EQ(64, crowd.GetNeighbourGrid()->GetItemCapacity());
    EXPECT_EQ(32, crowd.GetNeighbourGrid()->GetBucketCount());
    std::vector<CrowdHandle> handles;
    // The fifth agent exceeds the 4 slots and doubles them to 8. Each agent gets its own x, from
    // 0.5 to 4.5, so a handle that resolved to another slot after the growth would be noticed
    // below.
    for (int i = 0; i < 5; ++i)
        handles.push_back(crowd.AddAgent(Vector3f(float(i) + 0.5f, 0, 1), ~0u, 0, Radius(0.3f)));
    EXPECT_EQ(8, crowd.GetMaxAgents());
    EXPECT_EQ(96, crowd.GetNeighbourGrid()->GetItemCapacity());
    EXPECT_EQ(64, crowd.GetNeighbourGrid()->GetBucketCount());
    for (size_t i = 0; i < handles.size(); ++i)
    {
        ASSERT_NE(nullptr, crowd.GetAgent(handles[i])) << i;
        EXPECT_NEAR(float(i) + 0.5f, crowd.GetAgent(handles[i])->m_AgentPosition.x, 1e-5f);
    }
    crowd.CollectActiveAgents();
    EXPECT_EQ(5, crowd.GetActiveAgentCount());
}

TEST(CrowdSlots, PlacementReachesTwentyRadiiAcrossAndFifteenUp)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    struct Case
    {
        Vector3f position;
        bool placed;
        Vector3f expected;
    };
    const float r = 0.2f;
    // With r = 0.2 the reach is 3 up and 4 across. A height of 5 is refused and 2 drops to the
    // mesh; x = 10 is pulled back to the edge at 8, and x = 13 is refused. The expected position
    // of a refused case is not read.
    for (const Case c : {Case{Vector3f(4, 25 * r, 4), false, {}}, Case{Vector3f(4, 10 * r, 4), true, Vector3f(4, 0, 4)},
             Case{Vector3f(8 + 10 * r, 0, 4), true, Vector3f(8, 0, 4)}, Case{Vector3f(8 + 25 * r, 0, 4), false, {}}})
    {
        const CrowdHandle handle = crowd.AddAgent(c.position, ~0u, 0, Radius(r));
        EXPECT_EQ(c.placed, handle != 0) << c.position.x << " " << c.position.y;
        if (handle == 0)
            continue;
        const Vector3f& at = crowd.GetAgent(handle)->m_AgentPosition;
        EXPECT_NEAR(c.expected.x, at.x, 1e-4f);
        EXPECT_NEAR(c.expected.y, at.y, 1e-4f);
        EXPECT_NEAR(c.expected.z, at.z, 1e-4f);
        crowd.RemoveAgent(handle);
    }
    // Without a mesh no agent is placed.
    CrowdSimulation bare;
    // Initialised first, so the refusal comes from the missing mesh and not from a crowd without
    // slots.
    ASSERT_TRUE(bare.Init(4));
    EXPECT_EQ(0u, bare.AddAgent(Vector3f(4, 0, 4), ~0u, 0, Radius(r)));
}

TEST(CrowdSlots, ObstaclesAndTheirWorldBounds)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle capsule = crowd.AddObstacle();
    const CrowdHandle box = crowd.AddObstacle();
    ASSERT_NE(0u, capsule);
    EXPECT_EQ(uint32_t(kCrowdObstacle), CrowdHandleKindOf(capsule));
    EXPECT_EQ(nullptr, crowd.GetAgent(capsule));
    crowd.SetObstacleTransform(box, Vector3f(3, 0, 3), Vector3f(1, 0, 0));
    // The box is turned a quarter about y, so its local z extent of 3 lies along world x and its x
    // extent of 1 along world z. World half sizes add up absolute axis components: x = 3 × |-1| =
    // 3, y = 2, z = 1.
    crowd.SetObstacleBox(box, Vector3f(1, 2, 3), Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(-1, 0, 0));
    crowd.SetObstacleCapsule(capsule, Vector3f(0.5f, 1, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    EXPECT_EQ(2, crowd.GetObstacle(box)->m_ShapeKind);
    EXPECT_EQ(Vector3f(3, 2, 1), crowd.GetObstacle(box)->m_WorldHalfSize);
    EXPECT_EQ(Vector3f(0.5f, 1, 0.5f), crowd.GetObstacle(capsule)->m_WorldHalfSize);
    EXPECT_EQ(Vector3f(1, 0, 0), crowd.GetObstacle(box)->m_ObstacleVelocity);
    // Three more make five obstacles, one over the initial 4 slots.
    for (int i = 0; i < 3; ++i)
        crowd.AddObstacle();
    EXPECT_EQ(8, crowd.GetMaxObstacles());
    crowd.RemoveObstacle(capsule);
    EXPECT_EQ(nullptr, crowd.GetObstacle(capsule));
    crowd.CollectActiveObstacles();
    // Five were added and one removed.
    EXPECT_EQ(4, crowd.GetActiveObstacleCount());
}

TEST(CrowdSlots, AvoidanceQualitiesAndTheirClamp)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    struct Case
    {
        int32_t quality;
        uint8_t divisions, rings, depth;
    };
    for (const Case c : {Case{0, 7, 3, 3}, Case{1, 5, 2, 1}, Case{2, 5, 2, 2}, Case{3, 7, 2, 3}, Case{4, 7, 3, 3}})
    {
        const AvoidanceSettings& settings = crowd.GetAvoidanceSettings(c.quality);
        EXPECT_EQ(c.divisions, settings.divisions) << c.quality;
        EXPECT_EQ(c.rings, settings.rings) << c.quality;
        EXPECT_EQ(c.depth, settings.depth) << c.quality;
        EXPECT_EQ(0.7f, settings.velocityBias);
        EXPECT_EQ(2.0f, settings.impactTimeWeight);
    }
    // A stored or scripted quality past 4 is quality 4, below 0 quality 0.
    AvoidanceSettings marked = crowd.GetAvoidanceSettings(4);
    // No quality has 9 rings by default, so the value shows where the write through quality 7
    // lands.
    marked.rings = 9;
    crowd.SetAvoidanceSettings(7, marked);
    EXPECT_EQ(9, crowd.GetAvoidanceSettings(4).rings);
    EXPECT_EQ(9, crowd.GetAvoidanceSettings(7).rings);
    // Quality 4 now has 9 rings and qualities 1 to 3 have 2, so 3 rings can only come from quality
    // 0.
    EXPECT_EQ(3, crowd.GetAvoidanceSettings(-1).rings);
}

// The set of links being crossed is crowd memory like the rest: every block it takes
// carries the AI label, none the plain new/delete one.
TEST(CrowdSlots, TheOccupiedLinksAreHeldUnderTheAILabel)
{
    CrowdField field;
    CrowdSimulation& crowd = field.Crowd();
    struct Case
    {
        const char* name;
        PolygonRef link;
        uint64_t blocks; // taken under AI
    };
    // The order matters: the crowd keeps its links from case to case, and the third case repeats
    // the first link to show that occupying it again takes no block.
    const Case cases[] = {
        {"a first link", PolygonRef(0x1001), 1},
        {"a second link", PolygonRef(0x1002), 1},
        {"a link already occupied", PolygonRef(0x1001), 0},
    };
    MemoryManager& memory = GetMemoryManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        memory.ResetLabelAllocationCounts();
        // Counting covers the calling thread only, so allocations on other threads cannot disturb
        // the expected numbers.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        crowd.OccupyLink(c.link);
        // Counting stops before the checks, since a failing expectation allocates for its message.
        memory.SetLabelCounting(false);
        EXPECT_EQ(c.blocks, memory.GetLabelAllocationCount(kMemAI));
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
        EXPECT_TRUE(crowd.IsLinkOccupied(c.link));
    }
    memory.ResetLabelAllocationCounts();
}
