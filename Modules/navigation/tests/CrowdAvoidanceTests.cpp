/*
 * Checks how a crowd agent's velocity is chosen and then applied. The sampler is first driven
 * alone, with circles and walls added by hand; later tests run the planning and integration steps
 * of a real crowd over a one-tile mesh. Those tests write neighbours, velocities and flags
 * straight into an agent's slot and call a single step, so the results don't depend on a full
 * crowd update. Planning turns neighbours into sampler circles and leaves its result in
 * m_PlannedVelocity, which integration then approaches, unless kAgentBraked makes it take the
 * steering velocity.
 */
#include "Modules/navigation/crowd/VelocitySampler.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
AvoidanceSettings Quality(uint8_t divisions, uint8_t rings, uint8_t depth)
{
    // The first value, 0.7, scales the steering velocity to give the centre of the search, as the
    // depth 0 case below shows.
    return AvoidanceSettings{0.7f, 0.2f, 0.1f, 2.0f, divisions, rings, depth};
}

// A 16 × 16 unit field under the manager's crowd.
struct AvoidanceField
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    AvoidanceField()
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        // 16 cells of size 1 match the 16 units of the tile built below, so a single tile covers
        // the whole field.
        data->m_NavMeshBuildSettings.tileSize = 16;
        GridTileDesc desc;
        desc.nx = desc.nz = 16;
        desc.size = 16;
        const std::vector<uint8_t> bytes = BuildGridTile(desc);
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        data->m_NavMeshTiles.push_back(tile);
        surface = manager.AddNavMeshData(data);
    }
    ~AvoidanceField()
    {
        // The surface is taken out while its data still exists; the manager, being a member, is
        // destroyed only after this body has run.
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    CrowdSimulation& Crowd() { return *manager.GetCrowd(); }
    // Agents share a priority unless told otherwise, so differing circle weights in the tests
    // don't come from priority.
    CrowdHandle Agent(const Vector3f& at, uint8_t priority = 50)
    {
        AgentParams params;
        params.radius = 0.5f;
        params.priority = priority;
        return Crowd().AddAgent(at, ~0u, 0, params);
    }
};
}

TEST(VelocitySampler, CandidateCountsAndUnsampledCases)
{
    struct Case
    {
        AvoidanceSettings settings;
        int32_t scored;
    };
    // Each depth pass scores divisions × rings samples plus the centre: 1 × (5 × 2 + 1) = 11 and 3
    // × (7 × 3 + 1) = 66.
    for (const Case c : {Case{Quality(5, 2, 1), 11}, Case{Quality(7, 3, 3), 66}})
    {
        VelocitySampler sampler;
        sampler.Reset();
        sampler.SetFrame(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0.5f, 2.0f);
        sampler.AddCircle(Vector3f(3, 0, 0), Vector3f(0, 0, 0), 0.5f, 0.5f);
        Vector3f out;
        EXPECT_EQ(c.scored, sampler.SampleVelocityAdaptive(out, Vector3f(1, 0, 0), Vector3f(1, 0, 0), c.settings, 2.0f, 2.0f)) << int(c.settings.divisions);
    }
    VelocitySampler sampler;
    sampler.Reset();
    sampler.SetFrame(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0.5f, 2.0f);
    Vector3f out;
    // Nothing to avoid: the steering velocity as it is, no sample scored.
    EXPECT_EQ(0, sampler.SampleVelocityAdaptive(out, Vector3f(0, 0, 0), Vector3f(1, 0, 2), Quality(7, 3, 3), 3.0f, 2.0f));
    EXPECT_EQ(Vector3f(1, 0, 2), out);
    // Depth 0: the biased centre with its slight sideways offset, unscored.
    sampler.AddCircle(Vector3f(3, 0, 0), Vector3f(0, 0, 0), 0.5f, 0.5f);
    // An obstacle is present now, so the zero comes from the depth and not from having nothing to
    // avoid.
    EXPECT_EQ(0, sampler.SampleVelocityAdaptive(out, Vector3f(0, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 0), 3.0f, 2.0f));
    EXPECT_NEAR(0.7f, out.x, 1e-5f);
    EXPECT_NEAR(-0.04f, out.z, 1e-5f);
    // A head-on obstacle close ahead turns the chosen velocity aside.
    sampler.AddCircle(Vector3f(1.2f, 0, 0), Vector3f(0, 0, 0), 0.5f, 1.0f);
    EXPECT_GT(sampler.SampleVelocityAdaptive(out, Vector3f(1, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 3), 1.0f, 2.0f), 0);
    // Either side will do, so only the size of the sideways part is checked.
    EXPECT_GT(std::fabs(out.z), 0.05f);
}

TEST(VelocitySampler, WallsTheAgentTouchesArePushedBackAndBackFacingOnesIgnored)
{
    VelocitySampler sampler;
    sampler.Reset();
    sampler.SetFrame(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0.5f, 2.0f);
    // Facing the agent (it lies on the wall's inner side).
    sampler.AddWallSegment(Vector3f(-1, 0, 1), Vector3f(1, 0, 1));
    ASSERT_EQ(1, sampler.GetWallCount());
    EXPECT_EQ(0.5f, sampler.GetWall(0).timeScale);
    // Its back to the agent.
    sampler.AddWallSegment(Vector3f(1, 0, 2), Vector3f(-1, 0, 2));
    // The end points run the opposite way to the first wall's; that order decides which side a
    // wall faces, and the count stays at 1.
    EXPECT_EQ(1, sampler.GetWallCount());
    // Touched (0.01 away): moved to lie 0.025 beyond the agent.
    sampler.AddWallSegment(Vector3f(-1, 0, 0.01f), Vector3f(1, 0, 0.01f));
    ASSERT_EQ(2, sampler.GetWallCount());
    // Stored walls are planar: the ground's z ends up in y.
    EXPECT_NEAR(0.025f, std::fabs(sampler.GetWall(1).start.y), 1e-5f);
}

TEST(CrowdAvoidance, ResponsibilitiesAndHeights)
{
    AvoidanceField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(5, 0, 5));
    const CrowdHandle mutual = field.Agent(Vector3f(7, 0, 5));
    const CrowdHandle unaware = field.Agent(Vector3f(5, 0, 7));
    AgentSlot& slot = *crowd.GetAgent(agent);
    slot.m_Neighbours[0] = CrowdNeighbour{mutual, 0.0f};
    slot.m_Neighbours[1] = CrowdNeighbour{unaware, 0.0f};
    slot.m_NeighbourCount = 2;
    // Only this agent lists the other in return, so the two share the avoidance and each circle
    // weighs half; the unaware one leaves the full weight of 1 to the agent.
    crowd.GetAgent(mutual)->m_Neighbours[0] = CrowdNeighbour{agent, 0.0f};
    crowd.GetAgent(mutual)->m_NeighbourCount = 1;
    slot.m_DesiredSpeed = 2.0f;
    slot.m_SteeringVelocity = Vector3f(2, 0, 0);
    VelocitySampler sampler;
    sampler.Reset();
    crowd.PlanAgentVelocity(int32_t(CrowdHandleIndex(agent)), sampler);
    ASSERT_EQ(2, sampler.GetCircleCount());
    EXPECT_EQ(0.5f, sampler.GetCircle(0).weight);
    EXPECT_EQ(1.0f, sampler.GetCircle(1).weight);
    // Both radii added: 0.5 + 0.5.
    EXPECT_FLOAT_EQ(1.0f, sampler.GetCircle(0).radius);

    // A neighbour 3 above an agent of height 2 on the same surface is no obstacle.
    crowd.GetAgent(mutual)->m_AgentPosition.y = 3.0f;
    crowd.PlanAgentVelocity(int32_t(CrowdHandleIndex(agent)), sampler);
    // The count falls from 2 to 1 without a Reset here, so planning itself clears the circles of
    // the previous plan.
    EXPECT_EQ(1, sampler.GetCircleCount());

    // Without avoidance the steering velocity is the plan.
    slot.m_Params.updateFlags = 0;
    crowd.PlanAgentVelocity(int32_t(CrowdHandleIndex(agent)), sampler);
    EXPECT_EQ(Vector3f(2, 0, 0), slot.m_PlannedVelocity);
}

TEST(CrowdAvoidance, IntegrationBrakesAtOnceAndAcceleratesWithinItsLimit)
{
    AvoidanceField field;
    CrowdSimulation& crowd = field.Crowd();
    const CrowdHandle agent = field.Agent(Vector3f(5, 0, 5));
    AgentSlot& slot = *crowd.GetAgent(agent);
    const int32_t index = int32_t(CrowdHandleIndex(agent));
    // Braking from 4 to a steering speed of 1: at once.
    slot.m_AgentVelocity = Vector3f(4, 0, 0);
    slot.m_SteeringVelocity = Vector3f(1, 0, 0);
    slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentBraked);
    crowd.IntegrateAgent(index, 0.1f);
    EXPECT_EQ(Vector3f(1, 0, 0), slot.m_AgentVelocity);
    // The step moves by the velocity held on entry, not the braked one: 5 + 4 × 0.1 = 5.4.
    EXPECT_NEAR(5.4f, slot.m_AgentPosition.x, 1e-5f);
    EXPECT_NEAR(5.0f, slot.m_ActualVelocity.x, 1e-5f); // the position before the step
    // Speeding up from 1 to 4 with acceleration 8 over 0.1 s: 1.8.
    slot.m_AgentFlags = uint8_t(slot.m_AgentFlags & ~kAgentBraked);
    slot.m_PlannedVelocity = Vector3f(4, 0, 0);
    slot.m_Params.acceleration = 8.0f;
    crowd.IntegrateAgent(index, 0.1f);
    EXPECT_NEAR(1.8f, slot.m_AgentVelocity.x, 1e-5f);
}
