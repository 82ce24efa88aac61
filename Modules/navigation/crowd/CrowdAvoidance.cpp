// The crowd's local avoidance and integration of one agent.
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/VelocitySampler.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A quaternion and its negation describe the same rotation, so either a tiny difference or a
    // tiny sum matches: (0,0,0,1) and (0,0,0,-1) differ by 2 in w but sum to zero.
    bool SameRotation(const Quaternionf& a, const Quaternionf& b)
    {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
        const float sx = a.x + b.x, sy = a.y + b.y, sz = a.z + b.z, sw = a.w + b.w;
        return dx * dx + dy * dy + dz * dz + dw * dw <= 1e-10f || sx * sx + sy * sy + sz * sz + sw * sw <= 1e-10f;
    }

    // The velocity moved towards the target by at most maxChange.
    Vector3f Approach(const Vector3f& from, const Vector3f& to, float maxChange)
    {
        const Vector3f change = to - from;
        const float length = Magnitude(change);
        // A change of length 5 with a limit of 1 is scaled by 0.2, so from rest towards (3,0,4)
        // gives (0.6,0,0.8). A change within the limit lands exactly on the target.
        return length > maxChange && length > 0.0f ? from + change * (maxChange / length) : to;
    }
}

Quaternionf CrowdSimulation::GetAgentSurfaceRotation(const AgentSlot& slot) const
{
    const TiledNavMesh* mesh = GetNavMesh();
    const PolygonRef first = slot.m_Corridor.GetFirstPolygon();
    // An off-mesh link reference is not looked up as a tile; such agents, like those without a
    // polygon, get the identity rotation.
    const NavMeshTile* tile = mesh != nullptr && first != 0 && !IsOffMeshRef(first) ? mesh->TileFromRef(first) : nullptr;
    return tile != nullptr && tile->transformed ? tile->rotation : Quaternionf(0, 0, 0, 1);
}

// Chooses the velocity that IntegrateAgent will approach. It gathers neighbours, obstacles and
// walls into the sampler, and of the agents it writes only this one's planned velocity. Other
// agents' motion is read through their snapshots.
void CrowdSimulation::PlanAgentVelocity(int32_t index, VelocitySampler& sampler)
{
    AgentSlot& agent = m_Agents[size_t(index)];
    if (agent.m_AgentState == kAgentOnLink)
        return;
    if ((agent.m_Params.updateFlags & kAgentObstacleAvoidance) == 0)
    {
        // Without avoidance the steering velocity is taken unchanged.
        agent.m_PlannedVelocity = agent.m_SteeringVelocity;
        return;
    }
    const Quaternionf rotation = GetAgentSurfaceRotation(agent);
    // Sets the frame of this agent before any obstacle is added to the sampler.
    sampler.SetFrame(agent.m_AgentPosition, rotation, agent.m_Params.radius, agent.m_Params.height);
    const CrowdHandle self = GetAgentHandle(agent);
    for (int32_t n = 0; n < agent.m_NeighbourCount; ++n)
    {
        const CrowdHandle handle = agent.m_Neighbours[n].handle;
        if (CrowdHandleKindOf(handle) == kCrowdAgent)
        {
            const AgentSlot* other = GetAgent(handle);
            // A handle in the neighbour list may no longer resolve to an agent, so it is skipped.
            if (other == nullptr)
                continue;
            // Equal priorities share the avoiding in halves. Otherwise the agent with the smaller
            // value takes all of it: at 20 against 50 this agent gets 1 and the other, in its own
            // pass, 0.
            float weight = other->m_Params.priority == agent.m_Params.priority ? 0.5f : (agent.m_Params.priority < other->m_Params.priority ? 1.0f : 0.0f);
            // A neighbour that does not see this agent leaves all of the avoiding to it.
            bool listed = false;
            for (int32_t k = 0; k < other->m_NeighbourCount && !listed; ++k)
                listed = other->m_Neighbours[k].handle == self;
            if (!listed)
                weight = 1.0f;
            const Quaternionf otherRotation = GetAgentSurfaceRotation(*other);
            const Vector3f up = RotateVectorByQuat(otherRotation, Vector3f(0, 1, 0));
            if (SameRotation(rotation, otherRotation))
            {
                // Height difference along the shared up axis. With this agent 2 high and the
                // neighbour 1 high, offsets from -1 to 2 overlap; a neighbour on another floor is
                // left out.
                const float h = Dot(SnapshotPosition(*other) - agent.m_AgentPosition, up);
                if (h >= -other->m_Params.height && h <= agent.m_Params.height)
                    sampler.AddCircle(SnapshotPosition(*other), SnapshotVelocity(*other), other->m_Params.radius, weight);
            }
            else
            {
                // On differently tilted surfaces a flat circle no longer fits, so the neighbour
                // becomes a capsule. Its position is at its base, hence the centre half a height
                // up. The weight is not used here.
                const float half = 0.5f * other->m_Params.height;
                sampler.AddCapsuleObstacle(SnapshotPosition(*other) + up * half, Vector3f(other->m_Params.radius, half, other->m_Params.radius), up,
                    SnapshotVelocity(*other));
            }
        }
        else if (CrowdHandleKindOf(handle) == kCrowdObstacle)
        {
            const ObstacleSlot* obstacle = GetObstacle(handle);
            if (obstacle == nullptr)
                continue;
            // Kind 1 is a capsule and kind 2 a box; an obstacle of another kind adds nothing.
            if (obstacle->m_ShapeKind == 1)
                sampler.AddCapsuleObstacle(obstacle->m_ObstaclePosition, obstacle->m_ShapeExtents, obstacle->m_AxisY, obstacle->m_ObstacleVelocity);
            else if (obstacle->m_ShapeKind == 2)
                sampler.AddBoxObstacle(obstacle->m_ObstaclePosition, obstacle->m_ShapeExtents, obstacle->m_AxisX, obstacle->m_AxisY, obstacle->m_AxisZ,
                    obstacle->m_ObstacleVelocity);
        }
    }
    for (int32_t w = 0; w < agent.m_WallSegments.GetSegmentCount(); ++w)
        sampler.AddWallSegment(agent.m_WallSegments.GetSegment(w).start, agent.m_WallSegments.GetSegment(w).end);
    const AvoidanceSettings& settings = GetAvoidanceSettings(agent.m_Params.avoidanceQuality);
    sampler.SampleVelocityAdaptive(agent.m_PlannedVelocity, agent.m_AgentVelocity, agent.m_SteeringVelocity, settings, agent.m_DesiredSpeed, m_PredictionTime);
}

// Moves the agent by its present velocity first and changes the velocity afterwards, so a new plan
// affects the position only from the next step.
void CrowdSimulation::IntegrateAgent(int32_t index, float dt)
{
    AgentSlot& agent = m_Agents[size_t(index)];
    // Holds the position from before the move, not a velocity, and is set for agents on a link
    // too.
    agent.m_ActualVelocity = agent.m_AgentPosition;
    if (agent.m_AgentState == kAgentOnLink)
        return;
    agent.m_AgentPosition = agent.m_AgentPosition + agent.m_AgentVelocity * dt;
    // The largest velocity change in this step: an acceleration of 8 over 0.02 seconds allows
    // 0.16.
    const float maxChange = agent.m_Params.acceleration * dt;
    if ((agent.m_AgentFlags & kAgentBraked) != 0)
    {
        // A braked agent follows the steering velocity and ignores the avoidance result. Speeding
        // up is still limited by the acceleration.
        if (Magnitude(agent.m_SteeringVelocity) > Magnitude(agent.m_AgentVelocity))
        {
            const Vector3f velocity = Approach(agent.m_AgentVelocity, agent.m_SteeringVelocity, maxChange);
            // All three velocities are set alike, so no older plan or steering value remains to
            // pull the agent away from the braked one.
            agent.m_SteeringVelocity = agent.m_PlannedVelocity = agent.m_AgentVelocity = velocity;
        }
        else
            agent.m_AgentVelocity = agent.m_PlannedVelocity = agent.m_SteeringVelocity; // braking is not limited
        return;
    }
    agent.m_AgentVelocity = Approach(agent.m_AgentVelocity, agent.m_PlannedVelocity, maxChange);
}
