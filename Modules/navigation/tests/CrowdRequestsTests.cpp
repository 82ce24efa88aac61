#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A 16 × 16 unit field (x, z 0..16) and a one-cell island at x 32..48, under the
// manager's crowd.
struct RequestField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    RequestField()
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 16;
        GridTileDesc field;
        field.nx = field.nz = 16;
        field.size = 16;
        GridTileDesc island;
        island.tileX = 2;
        island.size = 16;
        for (const GridTileDesc& desc : {field, island})
        {
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
        surface = manager.AddNavMeshData(data);
    }
    ~RequestField()
    {
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
    CrowdHandle Agent(const Vector3f& at)
    {
        AgentParams params;
        params.radius = 0.3f;
        return Crowd().AddAgent(at, ~0u, 0, params);
    }
};
}

TEST(CrowdRequests, ShortSearchesShareOneUpdateAndLongOnesSpanSeveral)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    std::vector<CrowdHandle> agents;
    for (int i = 0; i < 3; ++i)
    {
        agents.push_back(field.Agent(Vector3f(0.5f + float(i), 0, 0.5f)));
        ASSERT_TRUE(crowd.RequestMoveTarget(agents.back(), Vector3f(0.5f + float(i), 0, 3.5f)));
        EXPECT_EQ(kAgentWalking, crowd.GetAgent(agents.back())->m_AgentState);
    }
    EXPECT_EQ(3, crowd.GetRequestCount());
    crowd.UpdatePathRequests();
    EXPECT_EQ(0, crowd.GetRequestCount());
    for (CrowdHandle agent : agents)
    {
        const AgentSlot& slot = *crowd.GetAgent(agent);
        EXPECT_TRUE(slot.m_Corridor.IsValid());
        EXPECT_EQ(4u, slot.m_Corridor.GetPath().size());
        EXPECT_EQ(0, slot.m_AgentFlags & kAgentRequestPending);
    }

    // The island is unreachable: its search visits all 256 quads, finishing in the third
    // update; the agent behind it waits until then.
    const CrowdHandle far = field.Agent(Vector3f(8.5f, 0, 8.5f));
    const CrowdHandle near = field.Agent(Vector3f(9.5f, 0, 9.5f));
    ASSERT_TRUE(crowd.RequestMoveTarget(far, Vector3f(40, 0, 8)));
    ASSERT_TRUE(crowd.RequestMoveTarget(near, Vector3f(9.5f, 0, 12.5f)));
    crowd.UpdatePathRequests();
    crowd.UpdatePathRequests();
    EXPECT_EQ(2, crowd.GetAgent(far)->m_RequestState);
    EXPECT_EQ(1, crowd.GetAgent(near)->m_RequestState);
    crowd.UpdatePathRequests();
    EXPECT_EQ(0, crowd.GetRequestCount());
    EXPECT_TRUE(crowd.GetAgent(far)->m_Corridor.IsPartial());
    EXPECT_TRUE(crowd.GetAgent(near)->m_Corridor.IsValid());
    EXPECT_FALSE(crowd.GetAgent(near)->m_Corridor.IsPartial());
    // The partial path ends on its last polygon's outline, facing the island.
    EXPECT_NEAR(16.0f, crowd.GetAgentDestination(far).x, 1e-4f);
}

TEST(CrowdRequests, NewDestinationsDuringASearch)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f));
    const CrowdHandle other = field.Agent(Vector3f(2.5f, 0, 0.5f));
    crowd.SetPathIterationsPerFrame(1);
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(15.5f, 0, 15.5f)));
    ASSERT_TRUE(crowd.RequestMoveTarget(other, Vector3f(2.5f, 0, 5.5f)));
    crowd.UpdatePathRequests();
    ASSERT_EQ(2, crowd.GetAgent(agent)->m_RequestState);
    const int32_t search = crowd.GetCurrentRequestId();
    // The same polygon keeps the search running.
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(15.4f, 0, 15.6f)));
    EXPECT_EQ(search, crowd.GetCurrentRequestId());
    // Another one cancels it and queues the agent behind the other.
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(12.5f, 0, 15.5f)));
    EXPECT_EQ(0, crowd.GetCurrentRequestId());
    EXPECT_EQ(1, crowd.GetAgent(agent)->m_RequestState);
    crowd.SetPathIterationsPerFrame(100);
    crowd.UpdatePathRequests();
    EXPECT_TRUE(crowd.GetAgent(other)->m_Corridor.GetPath().size() > 1);
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    EXPECT_NEAR(12.5f, crowd.GetAgentDestination(agent).x, 1e-4f);

    // Inside the last polygon of the fresh path: only the target moves.
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(12.3f, 0, 15.3f)));
    EXPECT_EQ(0, crowd.GetRequestCount());
    EXPECT_EQ(0, crowd.GetAgent(agent)->m_AgentFlags & kAgentRequestPending);
    EXPECT_NEAR(12.3f, crowd.GetAgentDestination(agent).x, 1e-4f);
    // Nowhere near the mesh: refused.
    EXPECT_FALSE(crowd.RequestMoveTarget(agent, Vector3f(100, 0, 100)));
}

TEST(CrowdRequests, AGlobalAreaCostReachesEveryAgent)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle walking = field.Agent(Vector3f(0.5f, 0, 0.5f));
    const CrowdHandle idle = field.Agent(Vector3f(5.5f, 0, 0.5f));
    const CrowdHandle searching = field.Agent(Vector3f(8.5f, 0, 8.5f));
    crowd.RequestMoveTarget(walking, Vector3f(0.5f, 0, 6.5f));
    crowd.UpdatePathRequests();
    ASSERT_FALSE(crowd.GetAgent(walking)->m_Corridor.IsStale());
    // The search for the island spans three updates: the cost changes while it runs.
    ASSERT_TRUE(crowd.RequestMoveTarget(searching, Vector3f(40, 0, 8)));
    crowd.UpdatePathRequests();
    ASSERT_EQ(2, crowd.GetAgent(searching)->m_RequestState);

    // The same cost changes nothing.
    field.manager.SetAreaCost(0, 1.0f);
    EXPECT_FALSE(crowd.GetAgent(walking)->m_Corridor.IsStale());

    field.manager.SetAreaCost(0, 3.0f);
    for (CrowdHandle agent : {walking, idle, searching})
        EXPECT_EQ(3.0f, crowd.GetAgentFilter(agent)->areaCosts[0]);
    // A path planned under the old cost is stale; a corridor of the one polygon is none.
    EXPECT_TRUE(crowd.GetAgent(walking)->m_Corridor.IsStale());
    EXPECT_FALSE(crowd.GetAgent(idle)->m_Corridor.IsStale());
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    EXPECT_TRUE(crowd.GetAgent(searching)->m_Corridor.IsPartial());
    EXPECT_TRUE(crowd.GetAgent(searching)->m_Corridor.IsStale());
    // New agents take the cost from the template.
    EXPECT_EQ(3.0f, crowd.GetAgentFilter(field.Agent(Vector3f(3.5f, 0, 3.5f)))->areaCosts[0]);
}

TEST(CrowdRequests, RemovingTheSearchingAgentServesTheNextOne)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f));
    const CrowdHandle next = field.Agent(Vector3f(2.5f, 0, 0.5f));
    crowd.SetPathIterationsPerFrame(1);
    crowd.RequestMoveTarget(agent, Vector3f(15.5f, 0, 15.5f));
    crowd.RequestMoveTarget(next, Vector3f(2.5f, 0, 3.5f));
    crowd.UpdatePathRequests();
    crowd.RemoveAgent(agent);
    EXPECT_EQ(0, crowd.GetCurrentRequestId());
    EXPECT_EQ(1, crowd.GetRequestCount());
    crowd.SetPathIterationsPerFrame(100);
    crowd.UpdatePathRequests();
    EXPECT_EQ(0, crowd.GetRequestCount());
    EXPECT_EQ(4u, crowd.GetAgent(next)->m_Corridor.GetPath().size());
}

TEST(CrowdRequests, CommandsOnOneAgent)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f));
    crowd.RequestMoveTarget(agent, Vector3f(14.5f, 0, 14.5f));
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    ASSERT_TRUE(crowd.HasPath(agent));
    // A zig-zag-free field still gives the remaining distance in a straight line.
    EXPECT_NEAR(std::sqrt(2.0f) * 14.0f, crowd.GetRemainingDistance(agent), 1e-3f);
    crowd.SetAgentStopped(agent, true);
    EXPECT_TRUE(crowd.IsAgentStopped(agent));
    crowd.ResetAgentPath(agent);
    EXPECT_FALSE(crowd.IsAgentStopped(agent));
    EXPECT_FALSE(crowd.HasPath(agent));
    EXPECT_EQ(kAgentIdle, crowd.GetAgent(agent)->m_AgentState);

    // A new agent type relocates the agent; the area mask of the same call waits.
    crowd.SetAgentFilter(agent, 2u, -1);
    EXPECT_EQ(~0u, crowd.GetAgentFilter(agent)->includeFlags);
    EXPECT_EQ(-1, crowd.GetAgentFilter(agent)->agentTypeID);
    crowd.SetAgentFilter(agent, 2u, -1);
    EXPECT_EQ(2u, crowd.GetAgentFilter(agent)->includeFlags);
    // Area 1 only: the field (area mask 1) holds the agent where it is.
    crowd.MoveAgentPosition(agent, Vector3f(3.5f, 0, 0.5f));
    EXPECT_NEAR(0.5f, crowd.GetAgent(agent)->m_AgentPosition.x, 1e-4f);
    crowd.SetAgentFilter(agent, ~0u, -1);

    crowd.MoveAgentPosition(agent, Vector3f(3.5f, 0, 0.5f));
    EXPECT_NEAR(3.5f, crowd.GetAgent(agent)->m_AgentPosition.x, 1e-4f);
    EXPECT_EQ(Vector3f(0, 1, 0), crowd.GetAgentSurfaceNormal(agent));
    crowd.RemoveAgent(agent);
    EXPECT_EQ(0.0f, crowd.GetRemainingDistance(agent));
    EXPECT_EQ(Vector3f(0, 0, 0), crowd.GetAgentDestination(agent));
    EXPECT_FALSE(crowd.RequestMoveTarget(agent, Vector3f(1, 0, 1)));
}

TEST(CrowdRequests, DebugRecordsKeepWhatEachAgentsLastSearchVisited)
{
    RequestField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f));
    const CrowdHandle other = field.Agent(Vector3f(2.5f, 0, 0.5f));
    // Off by default: searches keep nothing.
    EXPECT_FALSE(crowd.GetRecordPathSearchDebug());
    crowd.RequestMoveTarget(agent, Vector3f(0.5f, 0, 3.5f));
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    EXPECT_EQ(0u, crowd.GetPathSearchDebugRecordCount());

    crowd.SetRecordPathSearchDebug(true);
    const PolygonRef start = crowd.GetAgent(agent)->m_Corridor.GetFirstPolygon();
    for (const Vector3f& target : {Vector3f(5.5f, 0, 0.5f), Vector3f(0.5f, 0, 9.5f)})
    {
        crowd.RequestMoveTarget(agent, target);
        crowd.RequestMoveTarget(other, Vector3f(2.5f, 0, 6.5f));
        while (crowd.GetRequestCount() > 0)
            crowd.UpdatePathRequests();
        // One record per agent: the second search replaces the first.
        ASSERT_EQ(2u, crowd.GetPathSearchDebugRecordCount());
        const PathSearchDebugRecord* record = crowd.GetPathSearchDebugRecord(agent);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(agent, record->owner);
        EXPECT_EQ(start, record->startPoly);
        EXPECT_EQ(crowd.GetAgent(agent)->m_Corridor.GetLastPolygon(), record->endPoly);
        EXPECT_EQ(target.z, record->endPos.z);
        ASSERT_GT(record->visitedCount, 1);
        ASSERT_EQ(size_t(record->visitedCount), record->nodes.size());
        // Finishing a search turns the parent links of its path around: from the start node
        // they lead along the path to the end polygon, which has none.
        EXPECT_EQ(start, record->nodes[0].polygon);
        int32_t at = 0, steps = 0;
        for (int32_t i = 0; i < record->visitedCount; ++i)
            EXPECT_LT(record->parents[size_t(i)], record->visitedCount);
        while (record->parents[size_t(at)] >= 0 && steps++ < record->visitedCount)
            at = record->parents[size_t(at)];
        EXPECT_EQ(record->endPoly, record->nodes[size_t(at)].polygon);
        EXPECT_EQ(crowd.GetAgent(agent)->m_Corridor.GetPath().size(), size_t(steps + 1));
    }
    // A removed agent's record goes with it.
    crowd.RemoveAgent(agent);
    EXPECT_EQ(nullptr, crowd.GetPathSearchDebugRecord(agent));
    EXPECT_EQ(1u, crowd.GetPathSearchDebugRecordCount());

    // A path set from outside has no search behind it; the topology optimisation's search
    // gives the agent a record.
    const CrowdHandle walker = field.Agent(Vector3f(8.5f, 0, 0.5f));
    const PolygonRef first = crowd.GetAgent(walker)->m_Corridor.GetFirstPolygon();
    crowd.RequestMoveTarget(walker, Vector3f(8.5f, 0, 6.5f));
    crowd.SetRecordPathSearchDebug(false);
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    ASSERT_EQ(nullptr, crowd.GetPathSearchDebugRecord(walker));
    crowd.SetRecordPathSearchDebug(true);
    crowd.CollectActiveAgents();
    crowd.UpdateTopologyOptimization(0.6f);
    const PathSearchDebugRecord* refreshed = crowd.GetPathSearchDebugRecord(walker);
    ASSERT_NE(nullptr, refreshed);
    EXPECT_EQ(first, refreshed->startPoly);
    EXPECT_GT(refreshed->visitedCount, 0);
}

TEST(CrowdRequests, ANewDestinationRightAfterAResetIsStillServed)
{
    struct Case
    {
        const char* name;
        int32_t searchSteps; // updates of one iteration before the reset: 0 leaves the request queued
    };
    const Case cases[] = {{"queued", 0}, {"being searched", 1}};
    for (const Case& c : cases)
    {
        RequestField field;
        CrowdSimulation& crowd = field.Crowd();
        const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f));
        const Vector3f target(14.5f, 0, 14.5f);
        ASSERT_TRUE(crowd.RequestMoveTarget(agent, target)) << c.name;
        crowd.SetPathIterationsPerFrame(1);
        for (int32_t i = 0; i < c.searchSteps; ++i)
            crowd.UpdatePathRequests();
        ASSERT_EQ(c.searchSteps > 0 ? 2 : 1, crowd.GetAgent(agent)->m_RequestState) << c.name;
        crowd.SetPathIterationsPerFrame(100);
        // A script's ResetPath() then SetDestination() in one frame.
        crowd.ResetAgentPath(agent);
        ASSERT_TRUE(crowd.RequestMoveTarget(agent, target)) << c.name;
        for (int i = 0; i < 20 && crowd.GetRequestCount() > 0; ++i)
            crowd.UpdatePathRequests();
        EXPECT_TRUE(crowd.HasPath(agent)) << c.name;
        EXPECT_EQ(target, crowd.GetAgentDestination(agent)) << c.name;
        EXPECT_NEAR(std::sqrt(2.0f) * 14.0f, crowd.GetRemainingDistance(agent), 1e-3f) << c.name;
    }
}
