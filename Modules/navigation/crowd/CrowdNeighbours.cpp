// The crowd's neighbour grid filling, neighbour collection and wall segments.
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

namespace
{
    const int32_t kMaxNeighbourCandidates = 64;

    float DistanceXYZ(const Vector3f& a, const Vector3f& b) { return Magnitude(a - b); }
}

// Averages the items' footprints: the diameter plus the way covered in the prediction time, for
// each axis. A radius of 0.5, a velocity of (3, 0, -1) and a time of 2 give 1 + 6 = 7 by 1 + 2 =
// 3. Neither side goes below 1, and the early return for no items avoids a division by zero.
Vector2f CrowdSimulation::ComputeGridCellSize(int32_t agentCount, int32_t obstacleCount) const
{
    if (agentCount + obstacleCount == 0)
        return Vector2f(1, 1);
    const float t = m_PredictionTime;
    float sumX = 0.0f, sumZ = 0.0f;
    for (int32_t a = 0; a < agentCount; ++a)
    {
        const AgentSlot& slot = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
        sumX += 2 * slot.m_Params.radius + std::fabs(slot.m_AgentVelocity.x) * t;
        sumZ += 2 * slot.m_Params.radius + std::fabs(slot.m_AgentVelocity.z) * t;
    }
    for (int32_t o = 0; o < obstacleCount; ++o)
    {
        const ObstacleSlot& slot = m_Obstacles[size_t(m_ActiveObstacles[size_t(o)])];
        sumX += 2 * slot.m_WorldHalfSize.x + std::fabs(slot.m_ObstacleVelocity.x) * t;
        sumZ += 2 * slot.m_WorldHalfSize.z + std::fabs(slot.m_ObstacleVelocity.z) * t;
    }
    const float count = float(agentCount + obstacleCount);
    return Vector2f(std::max(sumX / count, 1.0f), std::max(sumZ / count, 1.0f));
}

void CrowdSimulation::FillNeighbourGrid(int32_t agentCount, int32_t obstacleCount)
{
    if (m_NeighbourGrid == nullptr)
        return;
    float bounds[4];
    for (int32_t a = 0; a < agentCount; ++a)
    {
        const AgentSlot& slot = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
        const float r = slot.m_Params.radius;
        ComputeSweptBounds(slot.m_AgentPosition, slot.m_AgentVelocity, Vector2f(r, r), m_PredictionTime, bounds);
        m_NeighbourGrid->AddItem(GetAgentHandle(slot), bounds[0], bounds[1], bounds[2], bounds[3]);
    }
    for (int32_t o = 0; o < obstacleCount; ++o)
    {
        const ObstacleSlot& slot = m_Obstacles[size_t(m_ActiveObstacles[size_t(o)])];
        ComputeSweptBounds(slot.m_ObstaclePosition, slot.m_ObstacleVelocity, Vector2f(slot.m_WorldHalfSize.x, slot.m_WorldHalfSize.z), m_PredictionTime, bounds);
        m_NeighbourGrid->AddItem(GetObstacleHandle(slot), bounds[0], bounds[1], bounds[2], bounds[3]);
    }
}

// Needs the lists from CollectActiveAgents and CollectActiveObstacles to be up to date, as the
// counts and indices come from them. The grid is cleared with the new cell size before it is
// filled, since the size follows the velocities.
void CrowdSimulation::UpdateNeighbourGrid()
{
    if (m_NeighbourGrid == nullptr)
        return;
    const Vector2f cell = ComputeGridCellSize(m_ActiveAgentCount, m_ActiveObstacleCount);
    m_NeighbourGrid->Clear(cell.x, cell.y);
    FillNeighbourGrid(m_ActiveAgentCount, m_ActiveObstacleCount);
}

// Gathers up to 64 candidates, estimates the earliest contact with each and keeps the 8 soonest.
// The slot must be in use: in a free one m_NeighbourCount is the free list's link, and zeroing it
// would break the list.
void CrowdSimulation::CollectNeighbourObstacles(int32_t index)
{
    AgentSlot& agent = m_Agents[size_t(index)];
    agent.m_NeighbourCount = 0;
    if ((agent.m_Params.updateFlags & kAgentObstacleAvoidance) == 0 || agent.m_AgentState == kAgentOnLink || m_NeighbourGrid == nullptr)
        return;
    const float t = m_PredictionTime;
    // The farthest the agent can get in the prediction time, plus its radius: a speed of 3.5, a
    // time of 2 and a radius of 0.5 reach 7.5.
    const float reach = agent.m_Params.maxSpeed * t + agent.m_Params.radius;
    const Vector3f& p = agent.m_AgentPosition;
    CrowdHandle items[kMaxNeighbourCandidates];
    int32_t found = 0;
    if (m_BruteForceNeighbours)
    {
        for (int32_t a = 0; a < m_ActiveAgentCount && found < kMaxNeighbourCandidates; ++a)
        {
            const AgentSlot& other = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
            if (std::fabs(other.m_AgentPosition.x - p.x) <= reach + other.m_Params.radius && std::fabs(other.m_AgentPosition.z - p.z) <= reach + other.m_Params.radius)
                items[found++] = GetAgentHandle(other);
        }
    }
    else
        found = m_NeighbourGrid->QueryItems(p.x - reach, p.z - reach, p.x + reach, p.z + reach, items, kMaxNeighbourCandidates);
    Vector3f heading(0, 0, 0);
    // The limit is on the squared speed, so at 0.1 or slower there is no heading and nothing is
    // ruled out as lying behind.
    const bool hasHeading = SqrMagnitude(agent.m_SteeringVelocity) > 0.01f;
    if (hasHeading)
        heading = Normalize(agent.m_SteeringVelocity);
    const CrowdHandle self = GetAgentHandle(agent);
    CrowdNeighbour candidates[kMaxNeighbourCandidates];
    int32_t count = 0;
    for (int32_t i = 0; i < found; ++i)
    {
        Vector3f position, velocity;
        float radius = 0.0f;
        const uint32_t kind = CrowdHandleKindOf(items[i]);
        if (kind == kCrowdAgent)
        {
            const AgentSlot* other = GetAgent(items[i]);
            // Agents with a lower priority number are passed over here, while they still take this
            // agent into account; agents with equal numbers consider each other.
            if (other == nullptr || items[i] == self || other->m_Params.priority < agent.m_Params.priority)
                continue;
            position = other->m_AgentPosition;
            velocity = other->m_AgentVelocity;
            radius = other->m_Params.radius;
        }
        else if (kind == kCrowdObstacle)
        {
            const ObstacleSlot* obstacle = GetObstacle(items[i]);
            if (obstacle == nullptr)
                continue;
            position = obstacle->m_ObstaclePosition;
            velocity = obstacle->m_ObstacleVelocity;
            // The obstacle counts as the circle around its XZ bounds: half sizes of 3 and 4 give a
            // radius of 5.
            radius = std::sqrt(obstacle->m_WorldHalfSize.x * obstacle->m_WorldHalfSize.x + obstacle->m_WorldHalfSize.z * obstacle->m_WorldHalfSize.z);
        }
        else
        {
            LogMessage(FormatString("CollectNeighbourObstacles. Unknown neighbour type %i", int(kind)).c_str(), 0, "", __LINE__, 1);
            continue;
        }
        // Behind the agent as it heads on: no contact to plan for.
        if (hasHeading && Dot(position - p, heading) < -(agent.m_Params.radius + radius))
            continue;
        // The earliest possible contact, as if both closed in head-on with the agent at full
        // speed: a distance of 6, two radii of 0.5, a neighbour speed of 1 and a maximum speed of
        // 4 give 5 / 5 = 1. Overlapping circles give a negative time and so sort first.
        const float time = (DistanceXYZ(position, p) - radius - agent.m_Params.radius) / (Magnitude(velocity) + agent.m_Params.maxSpeed);
        if (time > t)
            continue;
        candidates[count++] = CrowdNeighbour{items[i], time};
    }
    const int32_t kept = std::min(count, 8);
    std::partial_sort(candidates, candidates + kept, candidates + count, [](const CrowdNeighbour& a, const CrowdNeighbour& b) { return a.timeToCollision < b.timeToCollision; });
    std::copy(candidates, candidates + kept, agent.m_Neighbours);
    agent.m_NeighbourCount = kept;
}

void CrowdSimulation::UpdateWallSegments(int32_t index, NavQuery& query)
{
    AgentSlot& agent = m_Agents[size_t(index)];
    if ((agent.m_Params.updateFlags & kAgentObstacleAvoidance) == 0 || agent.m_AgentState == kAgentOnLink)
        return;
    // Half the way the agent can cover in the prediction time, plus its radius: a time of 2, a
    // speed of 3.5 and a radius of 0.5 give 3.5 + 0.5 = 4.
    const float range = m_PredictionTime * agent.m_Params.maxSpeed * 0.5f + agent.m_Params.radius;
    const bool walkOn = agent.m_CornerCount > 0 && (agent.m_CornerFlags[0] & (AgentCorridor::kCornerEnd | AgentCorridor::kCornerOffMeshLink)) == 0;
    if (!walkOn)
    {
        // Near the goal or a link's start no walls are avoided.
        const Vector3f goal = agent.m_CornerCount > 0 ? agent.m_CornerVerts[0] : agent.m_Corridor.GetTarget();
        if (DistanceXYZ(goal, agent.m_AgentPosition) < range)
        {
            agent.m_WallSegments.Reset();
            return;
        }
    }
    const PolygonRef first = agent.m_Corridor.GetFirstPolygon();
    // The segments are reused while the agent stays on the same polygon and near the place they
    // were built for. With a range of 4 they are rebuilt once it is more than 1 away.
    if (agent.m_WallSegments.GetPolygon() != first || DistanceXYZ(agent.m_WallSegments.GetBuildCenter(), agent.m_AgentPosition) > 0.25f * range)
        agent.m_WallSegments.Update(first, agent.m_AgentPosition, query, m_AgentFilters[size_t(index)], range);
}
