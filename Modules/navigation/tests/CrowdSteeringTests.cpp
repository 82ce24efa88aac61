#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A 16 × 16 unit field under the manager's crowd.
struct SteeringField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    // westFlags go to the polygons of the westColumns first columns (x < westColumns).
    explicit SteeringField(int westColumns = 0, uint16_t westFlags = 1)
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 16;
        GridTileDesc desc;
        desc.nx = desc.nz = 16;
        desc.size = 16;
        std::vector<uint8_t> bytes = BuildGridTile(desc);
        for (int z = 0; z < desc.nz; ++z)
            for (int x = 0; x < westColumns; ++x)
                TilePolys(bytes)[z * desc.nx + x].flags = westFlags;
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        data->m_NavMeshTiles.push_back(tile);
        surface = manager.AddNavMeshData(data);
    }
    ~SteeringField()
    {
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
    NavQuery& Query() { return *Crowd().GetWorkerQuery(0); }
    CrowdHandle Agent(const Vector3f& at, float speed, uint8_t flags, uint8_t priority = 50)
    {
        AgentParams params;
        params.radius = 0.5f;
        params.maxSpeed = speed;
        params.updateFlags = flags;
        params.priority = priority;
        return Crowd().AddAgent(at, ~0u, 0, params);
    }
    // Walking to a target inside its own quad: no search needed.
    void WalkTo(CrowdHandle agent, const Vector3f& target)
    {
        ASSERT_TRUE(Crowd().RequestMoveTarget(agent, target));
        ASSERT_EQ(0, Crowd().GetRequestCount());
    }
    int32_t Index(CrowdHandle handle) const { return int32_t(CrowdHandleIndex(handle)); }
};
}

TEST(CrowdSteering, AutoBrakingSlowsThenArrivesOnTheTarget)
{
    struct Case
    {
        float dt;
        bool arrives;
        float desired;
    };
    for (const Case c : {Case{0.1f, false, 4.0f - 16.0f * 0.1f / 1.6f}, Case{0.25f, true, 0.0f}})
    {
        SteeringField field;
        CrowdSimulation& crowd = field.Crowd();
        const CrowdHandle agent = field.Agent(Vector3f(0.1f, 0, 0.5f), 4.0f, kAgentAutoBraking);
        field.WalkTo(agent, Vector3f(0.9f, 0, 0.5f));
        AgentSlot& slot = *crowd.GetAgent(agent);
        slot.m_AgentVelocity = Vector3f(4, 0, 0);
        crowd.SteerAgent(field.Index(agent), field.Query(), c.dt);
        EXPECT_NEAR(c.desired, slot.m_DesiredSpeed, 1e-4f) << c.dt;
        EXPECT_NE(0, slot.m_AgentFlags & kAgentBraked);
        if (c.arrives)
        {
            EXPECT_NEAR(0.9f, slot.m_AgentPosition.x, 1e-4f);
            EXPECT_EQ(Vector3f(0, 0, 0), slot.m_AgentVelocity);
        }
        else
        {
            EXPECT_NEAR(c.desired, slot.m_SteeringVelocity.x, 1e-4f);
        }
    }
}

TEST(CrowdSteering, StoppingDistanceHoldsAgentsWithCornersAhead)
{
    SteeringField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.2f, 0, 0.5f), 3.0f, 0);
    AgentParams params = crowd.GetAgent(agent)->m_Params;
    params.stoppingDistance = 1.0f;
    crowd.SetAgentParams(agent, params);
    field.WalkTo(agent, Vector3f(0.7f, 0, 0.5f));
    crowd.SteerAgent(field.Index(agent), field.Query(), 0.1f);
    EXPECT_EQ(0.0f, crowd.GetAgent(agent)->m_DesiredSpeed);
    // Not walking: nothing to steer.
    crowd.ResetAgentPath(agent);
    crowd.SteerAgent(field.Index(agent), field.Query(), 0.1f);
    EXPECT_EQ(Vector3f(0, 0, 0), crowd.GetAgent(agent)->m_SteeringVelocity);
}

TEST(CrowdSteering, SeparationByPriorityAndItsClamp)
{
    struct Case
    {
        uint8_t otherPriority;
        float push;
    };
    // Equal priorities one apart, radius 0.5 (reach 1.25): 0.5 × 2 × 0.7 × (1 - 0.64).
    for (const Case c : {Case{50, 0.252f}, Case{60, 0.504f}, Case{40, 0.0f}})
    {
        SteeringField field;
        CrowdSimulation& crowd = field.Crowd();
        const CrowdHandle agent = field.Agent(Vector3f(5, 0, 5.5f), 3.0f, 0);
        const CrowdHandle other = field.Agent(Vector3f(6, 0, 5.5f), 3.0f, 0, c.otherPriority);
        field.WalkTo(agent, Vector3f(5, 0, 5.5f));
        AgentSlot& slot = *crowd.GetAgent(agent);
        slot.m_Neighbours[0] = CrowdNeighbour{other, 0.0f};
        slot.m_NeighbourCount = 1;
        crowd.SteerAgent(field.Index(agent), field.Query(), 0.1f);
        EXPECT_NEAR(-c.push, slot.m_SteeringVelocity.x, 1e-4f) << int(c.otherPriority);
        EXPECT_NEAR(0.0f, slot.m_SteeringVelocity.z, 1e-5f);
    }

    // Walking at 2 with a push from behind: the velocity over 2 is scaled by 4 / |v|^2.
    SteeringField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(5.2f, 0, 5.5f), 2.0f, 0);
    const CrowdHandle behind = field.Agent(Vector3f(4.95f, 0, 5.5f), 2.0f, 0, 60);
    field.WalkTo(agent, Vector3f(5.9f, 0, 5.5f));
    AgentSlot& slot = *crowd.GetAgent(agent);
    slot.m_Neighbours[0] = CrowdNeighbour{behind, 0.0f};
    slot.m_NeighbourCount = 1;
    crowd.SteerAgent(field.Index(agent), field.Query(), 0.1f);
    const float unclamped = 2.0f + 1.4f * (1.0f - 0.04f);
    EXPECT_NEAR(4.0f / unclamped, Magnitude(slot.m_SteeringVelocity), 1e-4f);
}

TEST(CrowdSteering, PassablePathsNeedNoRepairAndIdleAgentsFollowTheirPosition)
{
    SteeringField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(0.5f, 0, 0.5f), 3.0f, kAgentAutoRepath);
    EXPECT_TRUE(crowd.RepairAgentPath(field.Index(agent), field.Query()));
    ASSERT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(10.5f, 0, 0.5f)));
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    const size_t length = crowd.GetAgent(agent)->m_Corridor.GetPath().size();
    EXPECT_TRUE(crowd.RepairAgentPath(field.Index(agent), field.Query()));
    EXPECT_EQ(length, crowd.GetAgent(agent)->m_Corridor.GetPath().size());
    // An area mask that refuses the field: no polygon to stand on, reset with a replan.
    crowd.SetAgentFilter(agent, 2u, 0);
    EXPECT_FALSE(crowd.RepairAgentPath(field.Index(agent), field.Query()));
    EXPECT_NE(0, crowd.GetAgent(agent)->m_AgentFlags & kAgentReplan);
    EXPECT_EQ(kAgentIdle, crowd.GetAgent(agent)->m_AgentState);
    // An invalid corridor of an agent with a destination asks for a replan.
    crowd.GetAgent(agent)->m_AgentFlags = uint8_t(crowd.GetAgent(agent)->m_AgentFlags & ~kAgentReplan);
    crowd.GetAgent(agent)->m_Corridor.SetValid(false);
    crowd.UpdateReplanDecision(field.Index(agent));
    EXPECT_NE(0, crowd.GetAgent(agent)->m_AgentFlags & kAgentReplan);
}

TEST(CrowdSteering, AFailedRepairOfEveryQueuedAgentQueuesEachOnceAgain)
{
    // The west columns carry flag 2, the east ones flag 1: an agent that may walk flag 1 only finds
    // nothing near its west start, but its east target still resolves, so the same frame's replan
    // queues it again.
    SteeringField field(11, 2);
    CrowdSimulation& crowd = field.Crowd();
    std::vector<CrowdHandle> agents;
    while (int32_t(agents.size()) < crowd.GetMaxAgents())
    {
        const float z = 0.5f + 2.0f * float(agents.size());
        agents.push_back(field.Agent(Vector3f(0.5f, 0, z), 3.0f, kAgentAutoRepath));
        ASSERT_NE(0u, agents.back());
        ASSERT_TRUE(crowd.RequestMoveTarget(agents.back(), Vector3f(15.5f, 0, z)));
    }
    const int32_t capacity = crowd.GetMaxAgents();
    ASSERT_EQ(capacity, crowd.GetRequestCount());
    for (CrowdHandle agent : agents)
        crowd.SetAgentFilter(agent, 1u, 0);
    // Every repair fails and each agent asks again for its destination in the same update. With no
    // iterations to spend the service finishes one entry only, so what is left shows the queue.
    crowd.SetPathIterationsPerFrame(0);
    crowd.Update(0.1f);
    EXPECT_EQ(capacity - 1, crowd.GetRequestCount());
    for (CrowdHandle agent : agents)
        EXPECT_EQ(0, crowd.GetAgent(agent)->m_AgentFlags & kAgentReplan);
    crowd.SetPathIterationsPerFrame(100);
    // The queue drains and takes new destinations for every agent.
    while (crowd.GetRequestCount() > 0)
        crowd.UpdatePathRequests();
    for (CrowdHandle agent : agents)
        EXPECT_TRUE(crowd.RequestMoveTarget(agent, Vector3f(14.5f, 0, 0.5f)));
    EXPECT_EQ(capacity, crowd.GetRequestCount());
}
