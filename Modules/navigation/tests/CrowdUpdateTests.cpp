/*
 * Drives the crowd simulation through a real navigation manager on a small flat floor built tile
 * by tile. Each test builds an UpdateField, adds agents through it, asks for destinations and
 * steps the crowd with a fixed time step, so no clock is involved. Two tests work below that
 * level: one asks for job counts, the other fills neighbour lists by hand and runs the overlap
 * pass alone. State is read back from the agents' slots after the steps.
 */
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A 16 × 16 unit field, and optionally an island at x 20..24 joined by a link from
// (15.5, 2) to (20.5, 2).
struct UpdateField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    // Tiles and links have to be in the data before AddNavMeshData at the end, because that call
    // hands the data to the manager. Four by four tiles of 4 cells at size 1 give the 16 units.
    explicit UpdateField(bool island = false)
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 4;
        data->m_NavMeshBuildSettings.agentRadius = 0.5f;
        data->m_NavMeshBuildSettings.agentClimb = 0.4f;
        std::vector<GridTileDesc> tiles;
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t z = 0; z < 4; ++z)
            {
                GridTileDesc desc;
                desc.tileX = x;
                desc.tileY = z;
                desc.nx = desc.nz = 4;
                tiles.push_back(desc);
            }
        if (island)
        {
            GridTileDesc desc;
            // Tile 5 starts at x 5 × 4 = 20, which leaves x 16..20 without floor, so the link is
            // the one way across.
            desc.tileX = 5;
            desc.nx = desc.nz = 4;
            tiles.push_back(desc);
            AutoOffMeshLinkData link;
            link.m_Start = Vector3f(15.5f, 0, 2);
            link.m_End = Vector3f(20.5f, 0, 2);
            data->m_OffMeshLinks.push_back(link);
        }
        for (const GridTileDesc& desc : tiles)
        {
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
        surface = manager.AddNavMeshData(data);
    }
    // The surface goes before the data it was made from; the manager, a member, outlives this
    // body.
    ~UpdateField()
    {
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
    // With radius 0.5, two of these agents overlap once their centres are closer than 1.
    CrowdHandle Agent(const Vector3f& at, uint8_t priority = 50, float speed = 3.5f)
    {
        AgentParams params;
        params.radius = 0.5f;
        params.priority = priority;
        params.maxSpeed = speed;
        return Crowd().AddAgent(at, ~0u, 0, params);
    }
};
}

TEST(CrowdUpdate, JobSplitAndAnEmptyCrowd)
{
    UpdateField field;
    CrowdSimulation& crowd = field.Crowd();
    EXPECT_EQ(1, crowd.ComputeJobCount(1));
    const int32_t workers = int32_t(GetJobQueueWorkerCount());
    // The expected count is the smallest of three limits: with one worker min(16, 17, 8) = 8, with
    // three or more 16. Without workers it is 1.
    EXPECT_EQ(workers == 0 ? 1 : std::min({16, 17, 4 * (workers + 1)}), crowd.ComputeJobCount(161));
    crowd.SetForceSingleThreaded(true);
    EXPECT_EQ(1, crowd.ComputeJobCount(161));
    // Nothing to move: the obstacles are not even collected.
    crowd.AddObstacle();
    crowd.Update(0.1f);
    EXPECT_EQ(0, crowd.GetActiveObstacleCount());
}

TEST(CrowdUpdate, OverlapsArePushedApartByPriority)
{
    struct Case
    {
        // Goes to the agent called own, the one on the left; the agent called other stays at 50.
        uint8_t otherPriority;
        float ownMove, otherMove;
    };
    // Overlap 0.5; each iteration keeps 0.3 of it (both 0.35, or one 0.7): four
    // iterations leave 0.5 × 0.3^4.
    const float resolved = 0.5f * (1.0f - 0.0081f);
    // Resolved is 0.49595. Equal priorities share it, so the agents end near 5.752 and 6.748; at
    // 40 against 50 the lower one gives way alone and ends near 5.504.
    for (const Case c : {Case{50, 0.5f * resolved, 0.5f * resolved}, Case{40, resolved, 0.0f}})
    {
        UpdateField field;
        CrowdSimulation& crowd = field.Crowd();
        const CrowdHandle own = field.Agent(Vector3f(6, 0, 6.5f), c.otherPriority);
        const CrowdHandle other = field.Agent(Vector3f(6.5f, 0, 6.5f), 50);
        // No Update runs here to find neighbours, so both lists are filled by hand, each agent
        // naming the other.
        crowd.GetAgent(own)->m_Neighbours[0] = CrowdNeighbour{other, 0.0f};
        crowd.GetAgent(own)->m_NeighbourCount = 1;
        crowd.GetAgent(other)->m_Neighbours[0] = CrowdNeighbour{own, 0.0f};
        crowd.GetAgent(other)->m_NeighbourCount = 1;
        crowd.CollectActiveAgents();
        crowd.ResolveOverlaps();
        EXPECT_NEAR(6.0f - c.ownMove, crowd.GetAgent(own)->m_AgentPosition.x, 1e-4f) << int(c.otherPriority);
        EXPECT_NEAR(6.5f + c.otherMove, crowd.GetAgent(other)->m_AgentPosition.x, 1e-4f) << int(c.otherPriority);
    }
}

TEST(CrowdUpdate, AnAgentWalksToItsDestinationAndStops)
{
    UpdateField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(1, 0, 1));
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(14, 0, 13)));
    bool moving = false;
    // Ten simulated seconds. The straight way is about 17.7 units, roughly 5 seconds at speed 3.5,
    // which leaves time to brake and settle.
    for (int step = 0; step < 200; ++step)
    {
        crowd.Update(0.05f);
        // Latched during the walk, since the velocity is back near zero by the end.
        moving = moving || Magnitude(crowd.GetAgent(agent)->m_ActualVelocity) > 1.0f;
    }
    EXPECT_TRUE(moving);
    const AgentSlot& slot = *crowd.GetAgent(agent);
    EXPECT_NEAR(14.0f, slot.m_AgentPosition.x, 0.05f);
    EXPECT_NEAR(13.0f, slot.m_AgentPosition.z, 0.05f);
    EXPECT_LT(Magnitude(slot.m_ActualVelocity), 0.01f);
    EXPECT_LT(crowd.GetRemainingDistance(agent), 0.05f);
}

TEST(CrowdUpdate, ResultsDoNotDependOnTheWorkers)
{
    std::vector<std::vector<Vector3f>> runs;
    for (bool single : {true, false})
    {
        UpdateField field;
        CrowdSimulation& crowd = field.Crowd();
        crowd.SetForceSingleThreaded(single);
        std::vector<CrowdHandle> agents;
        for (int i = 0; i < 24; ++i)
        {
            // The two columns swap sides and mirror their rows (row 2 heads for 13), so the
            // walkers meet in the middle and have to avoid one another. Priorities cycle through
            // 40, 50 and 60.
            const float row = float(i % 12) + 2.0f;
            agents.push_back(field.Agent(Vector3f(i < 12 ? 1.0f : 15.0f, 0, row), uint8_t(40 + i % 3 * 10)));
            crowd.RequestMoveTarget(agents.back(), Vector3f(i < 12 ? 15.0f : 1.0f, 0, 15.0f - row));
        }
        for (int step = 0; step < 200; ++step)
            crowd.Update(0.05f);
        std::vector<Vector3f> positions;
        for (CrowdHandle agent : agents)
            positions.push_back(crowd.GetAgent(agent)->m_AgentPosition);
        runs.push_back(positions);
    }
    // Must hold before memcmp, which reads both arrays over the length of the first.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // Compared bit for bit, without a tolerance: a different order of float additions between the
    // runs would already fail here.
    EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(Vector3f)));
}

TEST(CrowdUpdate, LinksAreCrossedAtTwiceTheSpeedOneAgentAtATime)
{
    UpdateField field(true);
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle first = field.Agent(Vector3f(13.5f, 0, 2), 50, 3.0f);
    // Starts a little farther from the link than the first agent, about 2.24 units against 2, so
    // it is the one expected to wait.
    const CrowdHandle second = field.Agent(Vector3f(13.5f, 0, 3), 50, 3.0f);
    ASSERT_TRUE(crowd.RequestMoveTarget(first, Vector3f(22, 0, 2)));
    ASSERT_TRUE(crowd.RequestMoveTarget(second, Vector3f(22, 0, 3)));
    bool crossed = false, waited = false;
    for (int step = 0; step < 200; ++step)
    {
        crowd.Update(0.05f);
        const AgentSlot& a = *crowd.GetAgent(first);
        const AgentSlot& b = *crowd.GetAgent(second);
        if (a.m_AgentState == kAgentOnLink && b.m_AgentState == kAgentOnLink)
            ADD_FAILURE() << "two agents on one link at step " << step;
        if (a.m_AgentState == kAgentOnLink)
        {
            crossed = true;
            // What is measured is the planned velocity, whose length equals maxSpeed while on the
            // link.
            EXPECT_NEAR(3.0f, Magnitude(a.m_PlannedVelocity), 1e-4f);
        }
        waited = waited || b.m_AgentState == kAgentWaitingAtLink;
    }
    EXPECT_TRUE(crossed);
    EXPECT_TRUE(waited);
    // Beyond x 20 lies the island, so both agents must have used the link.
    EXPECT_GT(crowd.GetAgent(first)->m_AgentPosition.x, 20.0f);
    EXPECT_GT(crowd.GetAgent(second)->m_AgentPosition.x, 20.0f);
}

TEST(CrowdUpdate, TheManagersStepMovesTheCrowd)
{
    UpdateField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(1, 0, 1));
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(8, 0, 1)));
    // Without a time manager the frame counts as paused: nothing moves.
    field.manager.UpdateNavigation();
    // The request is still queued, which shows that the crowd did not process it.
    EXPECT_EQ(1, crowd.GetRequestCount());
    for (int step = 0; step < 40; ++step)
        field.manager.UpdateCrowd(0.05f);
    // Two seconds at 3.5 cover at most 7 units from x 1; passing 4 leaves room for speeding up.
    EXPECT_GT(crowd.GetAgent(agent)->m_AgentPosition.x, 4.0f);
}
