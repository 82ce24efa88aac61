// One frame of the crowd: the update pipeline over the active agents.
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/ObstacleShapes.h"
#include "Modules/navigation/crowd/VelocitySampler.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The ranges of one parallel step: range i covers count[i] active agents from first[i]
// and uses worker query i.
struct CrowdStepJob
{
    // Everything a range needs travels through this one struct, which the ranges share and only
    // read. Both arrays are as long as the pool of worker queries, so a range number is also a
    // valid query index.
    CrowdSimulation* crowd;
    int32_t step;
    float dt;
    int32_t first[CrowdSimulation::kWorkerQueryCount];
    int32_t count[CrowdSimulation::kWorkerQueryCount];

    // Ranges may run at the same time, so a range takes the query of its own number and a sampler
    // on its own stack. The sampler is reset once and then serves the agents of the range one
    // after another.
    static void RunRange(void* data, uint32_t range)
    {
        CrowdStepJob& job = *static_cast<CrowdStepJob*>(data);
        CrowdSimulation& crowd = *job.crowd;
        NavQuery* query = crowd.m_WorkerQueries[range];
        VelocitySampler sampler;
        sampler.Reset();
        for (int32_t i = 0; i < job.count[range]; ++i)
            crowd.RunStepForAgent(CrowdSimulation::CrowdStep(job.step), crowd.m_ActiveAgents[size_t(job.first[range] + i)], *query, sampler, job.dt);
    }
};

// The index comes from the slot's address within m_Agents, so slot must be a reference into that
// array; a copy of a slot would give a meaningless index. With m_UseSnapshot off the live value is
// returned.
const Vector3f& CrowdSimulation::SnapshotPosition(const AgentSlot& slot) const
{
    return m_UseSnapshot ? m_SnapshotPositions[size_t(&slot - m_Agents.data())] : slot.m_AgentPosition;
}

const Vector3f& CrowdSimulation::SnapshotVelocity(const AgentSlot& slot) const
{
    return m_UseSnapshot ? m_SnapshotVelocities[size_t(&slot - m_Agents.data())] : slot.m_AgentVelocity;
}

// Gives a parallel step a fixed picture to read, so an agent's result does not depend on whether
// another range has already moved its neighbour. The arrays are indexed by slot but filled for
// active agents only; the other entries hold leftover or uninitialised data and must not be read.
void CrowdSimulation::TakeSnapshot()
{
    m_SnapshotPositions.resize_uninitialized(size_t(m_MaxAgents));
    m_SnapshotVelocities.resize_uninitialized(size_t(m_MaxAgents));
    for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
    {
        const int32_t index = m_ActiveAgents[size_t(a)];
        m_SnapshotPositions[size_t(index)] = m_Agents[size_t(index)].m_AgentPosition;
        m_SnapshotVelocities[size_t(index)] = m_Agents[size_t(index)].m_AgentVelocity;
    }
    m_UseSnapshot = true;
}

// One range per started ten agents, capped by the query pool and by four ranges per thread,
// counting the caller as a thread. With 25 agents, 24 / 10 + 1 asks for 3; with 10 it asks for 1
// and with 11 for 2. The result is at least 1, so RunStep can divide by it.
int32_t CrowdSimulation::ComputeJobCount(int32_t activeCount) const
{
    if (m_ForceSingleThreaded || !JobQueueExists() || GetJobQueueWorkerCount() == 0 || activeCount <= 0)
        return 1;
    return std::min<int32_t>({kWorkerQueryCount, (activeCount - 1) / 10 + 1, int32_t(4 * (GetJobQueueWorkerCount() + 1))});
}

// The body of one step for one agent. Different agents may be in here at once on different
// threads, so what a step writes should belong to its own index, and other agents should be read
// through the snapshot where one is in use.
void CrowdSimulation::RunStepForAgent(CrowdStep step, int32_t index, NavQuery& query, VelocitySampler& sampler, float dt)
{
    AgentSlot& slot = m_Agents[size_t(index)];
    switch (step)
    {
    case kStepValidity:
        UpdatePathValidity(index, query);
        UpdateReplanDecision(index);
        break;
    case kStepNeighbours:
        CollectNeighbourObstacles(index);
        UpdateWallSegments(index, query);
        break;
    case kStepSteering:
        SteerAgent(index, query, dt);
        break;
    case kStepPlanning:
        PlanAgentVelocity(index, sampler);
        break;
    case kStepIntegration:
        IntegrateAgent(index, dt);
        break;
    case kStepSurfaceMove:
        if (slot.m_AgentState == kAgentOnLink)
        {
            // On a link AdvanceLinkTraversals drives the position, so the corridor is left alone
            // here, and no path length is measured.
            slot.m_RemainingDistance = std::numeric_limits<float>::infinity();
            break;
        }
        // The corridor has the last word on the position: integration and overlap pushes propose
        // one, and the agent takes back whatever the corridor settled on. This is why the step
        // comes after ResolveOverlaps.
        slot.m_Corridor.MovePosition(slot.m_AgentPosition, query, m_AgentFilters[size_t(index)]);
        slot.m_AgentPosition = slot.m_Corridor.GetPosition();
        // An idle agent keeps no path ahead. The reset follows the move, so it starts from the
        // polygon and position just reached.
        if (slot.m_AgentState == kAgentIdle)
            slot.m_Corridor.Reset(slot.m_Corridor.GetFirstPolygon(), slot.m_AgentPosition);
        {
            int32_t corners = 0;
            // At most 4 corners are kept. StartLinkTraversals later in the same frame reads the
            // last of them to see whether the path runs into an off-mesh link.
            slot.m_Corridor.FindCorners(slot.m_CornerVerts, slot.m_CornerFlags, slot.m_CornerPolys, &corners, 4, query);
            slot.m_CornerCount = corners;
            slot.m_RemainingDistance = slot.m_Corridor.ComputePathLength(slot.m_AgentPosition, corners, slot.m_CornerFlags, slot.m_CornerVerts);
        }
        if (m_HeightQuery != nullptr)
            m_HeightQuery->GetHeight(slot.m_AgentPosition);
        break;
    case kStepAchievedVelocity:
        // Up to this point the field serves as storage for an earlier position, and here it
        // becomes a velocity. Moving from x 1.0 to x 1.2 with dt 0.1 gives 2.0. It must run once
        // per frame, since a second run would subtract a velocity from a position. A zero dt gives
        // a zero velocity instead of a division by zero.
        slot.m_ActualVelocity = dt > 0.0f ? (slot.m_AgentPosition - slot.m_ActualVelocity) * (1.0f / dt) : Vector3f(0, 0, 0);
        break;
    }
}

// Returns after the last agent has finished the step, so the next step can rely on its results.
void CrowdSimulation::RunStep(CrowdStep step, float dt)
{
    const int32_t jobs = ComputeJobCount(m_ActiveAgentCount);
    CrowdStepJob job;
    job.crowd = this;
    job.step = step;
    job.dt = dt;
    int32_t first = 0;
    for (int32_t i = 0; i < jobs; ++i)
    {
        // Dividing what is left by the ranges left spreads the remainder and leaves no agent out,
        // as the last range divides by 1. For 25 agents in 3 ranges the counts are 25 / 3 = 8, 17
        // / 2 = 8 and 9 / 1 = 9, starting at 0, 8 and 16.
        const int32_t count = (m_ActiveAgentCount - first) / (jobs - i);
        job.first[i] = first;
        job.count[i] = count;
        first += count;
    }
    // A single range runs on the calling thread with worker query 0 and needs no job queue, which
    // may not exist in this case.
    if (jobs == 1)
    {
        CrowdStepJob::RunRange(&job, 0);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, CrowdStepJob::RunRange, &job, uint32_t(jobs), nullptr);
    // The job struct lives on this stack frame, so the function must not return while a range can
    // still read it.
    WaitForJobs(fence);
}

// Four rounds of pushing overlapping agents apart. A round first computes the displacements from
// unchanged positions and then applies them in a second loop, so the order of the agents does not
// favour anyone. It uses the neighbours collected earlier in the frame and reads live positions,
// so m_UseSnapshot plays no part.
void CrowdSimulation::ResolveOverlaps()
{
    for (int32_t iteration = 0; iteration < 4; ++iteration)
    {
        for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
        {
            const int32_t index = m_ActiveAgents[size_t(a)];
            AgentSlot& slot = m_Agents[size_t(index)];
            slot.m_Displacement = Vector3f(0, 0, 0);
            // An agent on a link is not pushed, but it can still push the neighbours that list it.
            if (slot.m_AgentState == kAgentOnLink)
                continue;
            // Obstacles are tested in the agent's own frame, where it stands at the origin and
            // reaches from 0 to its height along y. The inverse takes vectors into that frame and
            // the rotation brings the push back to the world.
            const Quaternionf rotation = GetAgentSurfaceRotation(slot);
            const Quaternionf inverse = Inverse(rotation);
            Vector3f push(0, 0, 0);
            float count = 0.0f;
            for (int32_t n = 0; n < slot.m_NeighbourCount; ++n)
            {
                const CrowdHandle handle = slot.m_Neighbours[n].handle;
                if (CrowdHandleKindOf(handle) == kCrowdAgent)
                {
                    const AgentSlot* other = GetAgent(handle);
                    if (other == nullptr)
                        continue;
                    const Vector3f d = slot.m_AgentPosition - other->m_AgentPosition;
                    const float r = slot.m_Params.radius + other->m_Params.radius;
                    const float sqr = SqrMagnitude(d);
                    if (sqr > r * r)
                        continue;
                    const float distance = std::sqrt(sqr);
                    // Dividing by a distance near zero would blow up, so a small sideways push is
                    // used. If both agents steer with (2, 0, 0), the one with the higher index
                    // gets (0, 0, 0.02) and the other (0, 0, -0.02), and they part.
                    if (distance < 0.0001f)
                    {
                        // Together on one spot: aside from the steering direction, each its own way.
                        const Vector3f& s = slot.m_SteeringVelocity;
                        const bool lower = CrowdHandleIndex(handle) < uint32_t(index);
                        push = push + (lower ? Vector3f(-s.z, 0, s.x) : Vector3f(s.z, 0, -s.x)) * 0.01f;
                    }
                    else
                    {
                        // Equal priorities share the correction, otherwise the agent with the
                        // smaller priority value takes it whole and the other stands firm. With
                        // radii 0.5 and distance 0.8 the overlap is 0.2: equals move 0.2 * 0.5 *
                        // 0.7 = 0.07 apiece, while a yielding agent moves 0.14. The factor 0.7
                        // leaves some overlap to the next round.
                        const float w = slot.m_Params.priority == other->m_Params.priority ? 0.5f : (slot.m_Params.priority < other->m_Params.priority ? 1.0f : 0.0f);
                        push = push + d * ((r - distance) * w * 0.7f / distance);
                    }
                    count += 1.0f;
                }
                else if (CrowdHandleKindOf(handle) == kCrowdObstacle)
                {
                    const ObstacleSlot* obstacle = GetObstacle(handle);
                    if (obstacle == nullptr)
                        continue;
                    const Vector3f centre = RotateVectorByQuat(inverse, obstacle->m_ObstaclePosition - slot.m_AgentPosition);
                    const Vector3f axisX = RotateVectorByQuat(inverse, obstacle->m_AxisX), axisY = RotateVectorByQuat(inverse, obstacle->m_AxisY),
                                   axisZ = RotateVectorByQuat(inverse, obstacle->m_AxisZ);
                    // Stays 0 for a shape kind other than the two below, and such an obstacle then
                    // pushes nothing.
                    float depth = 0.0f;
                    if (obstacle->m_ShapeKind == 1)
                        CapsuleSlicePenetration(centre, obstacle->m_ShapeExtents, axisY, Vector3f(0, 0, 0), slot.m_Params.radius, 0.0f, slot.m_Params.height, depth);
                    else if (obstacle->m_ShapeKind == 2)
                    {
                        Vector3f corners[8];
                        CalculateBoxCorners(corners, centre, obstacle->m_ShapeExtents, axisX, axisY, axisZ);
                        BoxSlicePenetration(corners, Vector3f(0, 0, 0), slot.m_Params.radius, 0.0f, slot.m_Params.height, depth);
                    }
                    if (depth > 0.0f)
                    {
                        Vector3f away = Vector3f(0, 0, 0) - centre;
                        const float length = Magnitude(away);
                        // An obstacle centred on the agent gives no direction, so the local x axis
                        // stands in for it.
                        away = length > 0.0001f ? away * (1.0f / length) : Vector3f(1, 0, 0);
                        push = push + RotateVectorByQuat(rotation, away) * (0.7f * depth);
                        count += 1.0f;
                    }
                }
            }
            // The average of the pushes, so an agent squeezed by many neighbours is not thrown by
            // their sum. A neighbour whose weight was 0 still counts in the divisor.
            if (count > 0.0001f)
                slot.m_Displacement = push * (1.0f / count);
        }
        for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
        {
            AgentSlot& slot = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
            if (slot.m_AgentState != kAgentOnLink)
                slot.m_AgentPosition = slot.m_AgentPosition + slot.m_Displacement;
        }
    }
}

// Runs on the calling thread because agents compete for m_OccupiedLinks: of two agents reaching a
// free link in the same frame, the one earlier in the active list gets it.
void CrowdSimulation::StartLinkTraversals(float dt)
{
    for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
    {
        const int32_t index = m_ActiveAgents[size_t(a)];
        AgentSlot& slot = m_Agents[size_t(index)];
        if (slot.m_AgentState == kAgentOnLink)
            continue;
        const int32_t n = slot.m_CornerCount;
        bool atLink = false;
        if (n > 0 && (slot.m_CornerFlags[n - 1] & AgentCorridor::kCornerOffMeshLink) != 0)
        {
            const float distance = Magnitude(slot.m_CornerVerts[n - 1] - slot.m_AgentPosition);
            const float step = dt * Magnitude(slot.m_AgentVelocity);
            // Near enough is 2.25 radii, or less than this frame's travel, so a fast agent does
            // not step over the link start. With radius 0.4 the limit is 0.9, but at speed 20 and
            // dt 0.1 a link 1.5 away also counts, being within the step of 2.
            atLink = distance < 2.25f * slot.m_Params.radius || distance * distance < step * step;
        }
        if (!atLink)
        {
            // The agent was pushed away or its path changed while it waited, so it goes back to
            // walking.
            if (slot.m_AgentState == kAgentWaitingAtLink)
                slot.m_AgentState = kAgentWalking;
            continue;
        }
        slot.m_AgentState = kAgentWaitingAtLink;
        const PolygonRef link = slot.m_CornerPolys[n - 1];
        // An agent that finds the link taken stays in the waiting state and tries again next
        // frame.
        if (m_OccupiedLinks.count(link) != 0 || m_Query == nullptr)
            continue;
        Vector3f start, end;
        if (!slot.m_Corridor.MoveOverOffMeshLink(link, slot.m_AgentPosition, start, end, *m_Query))
        {
            slot.m_Corridor.SetValid(false);
            continue;
        }
        LinkTraversal& traversal = m_LinkTraversals[size_t(index)];
        // The length is measured between the stored start and end, as AdvanceLinkTraversals
        // interpolates between these two points. The entry position is kept apart, since the agent
        // is usually a little off the link start.
        traversal.m_LinkStart = slot.m_CornerVerts[n - 1];
        traversal.m_LinkEnd = end;
        traversal.m_EntryPosition = slot.m_AgentPosition;
        traversal.m_LinkPoly = link;
        traversal.m_Travelled = 0.0f;
        traversal.m_LinkLength = Magnitude(end - traversal.m_LinkStart);
        m_OccupiedLinks.insert(link);
        slot.m_AgentState = kAgentOnLink;
        // The surface step skips agents on a link and would not refresh the corners, so the old
        // ones are dropped here.
        slot.m_CornerCount = 0;
        slot.m_NeighbourCount = 0;
    }
}

void CrowdSimulation::AdvanceLinkTraversals(float dt)
{
    for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
    {
        const int32_t index = m_ActiveAgents[size_t(a)];
        AgentSlot& slot = m_Agents[size_t(index)];
        LinkTraversal& traversal = m_LinkTraversals[size_t(index)];
        // A zero m_LinkPoly means no traversal is under way. Without the automatic traversal flag
        // the agent stays on the link, and this function does not move it.
        if ((slot.m_AgentFlags & kAgentStopped) != 0 || traversal.m_LinkPoly == 0 || (slot.m_Params.updateFlags & kAgentAutoTraverseOffMeshLink) == 0)
            continue;
        traversal.m_Travelled += 2.0f * slot.m_Params.maxSpeed * dt;
        // The first part of the travel leads from the entry position to the link start, the rest
        // along the link. With radius 0.4 and length 4 the blend is min(0.9, 0.6) = 0.6, so a
        // travelled distance of 2.3 gives t = 1.7 / 3.4 = 0.5. A link of length 0 skips the blend
        // and gets t = 1.
        const float blend = std::min(2.25f * slot.m_Params.radius, 0.15f * traversal.m_LinkLength);
        Vector3f heading;
        if (traversal.m_Travelled < blend)
        {
            slot.m_AgentPosition = Lerp(traversal.m_EntryPosition, traversal.m_LinkStart, blend > 0.0f ? traversal.m_Travelled / blend : 1.0f);
            heading = traversal.m_LinkStart - traversal.m_EntryPosition;
        }
        else
        {
            const float span = traversal.m_LinkLength - blend;
            const float t = span > 0.0f ? (traversal.m_Travelled - blend) / span : 1.0f;
            const Vector3f position = Lerp(traversal.m_LinkStart, traversal.m_LinkEnd, t);
            if (traversal.m_Travelled < traversal.m_LinkLength)
            {
                slot.m_AgentPosition = position;
                heading = traversal.m_LinkEnd - traversal.m_LinkStart;
            }
            else
            {
                // Copied before the traversal is ended, so the heading below does not depend on
                // what that call leaves in it.
                const Vector3f end = traversal.m_LinkEnd;
                EndLinkTraversal(slot, false);
                if (m_Query != nullptr)
                    slot.m_Corridor.MovePosition(position, *m_Query, m_AgentFilters[size_t(index)]);
                slot.m_AgentPosition = slot.m_Corridor.GetPosition();
                heading = slot.m_AgentPosition - end;
            }
        }
        const float length = Magnitude(heading);
        // A zero heading is left as it is and gives a zero velocity.
        if (length > 0.0f)
            heading = heading * (1.0f / length);
        slot.m_AgentVelocity = slot.m_PlannedVelocity = heading * slot.m_Params.maxSpeed;
    }
}

// The steps depend on their order, as each builds on what earlier ones left in the slots. Parallel
// steps alternate with serial work on the calling thread, which handles state that agents share,
// such as path requests, the grid and link occupancy.
void CrowdSimulation::Update(float dt)
{
    CollectActiveAgents();
    if (m_ActiveAgentCount == 0)
        return;
    CollectActiveObstacles();
    m_UseSnapshot = false;
    RunStep(kStepValidity, dt);
    for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
    {
        AgentSlot& slot = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
        // Replans are gathered as flags and turned into requests here, between the parallel steps
        // and before UpdatePathRequests, so that call already sees them.
        if ((slot.m_AgentFlags & kAgentReplan) != 0)
        {
            DropStaleRequest(m_ActiveAgents[size_t(a)]);
            RequestMoveTarget(GetAgentHandle(slot), slot.m_RequestedTarget);
            slot.m_AgentFlags = uint8_t(slot.m_AgentFlags & ~kAgentReplan);
        }
    }
    UpdatePathRequests();
    UpdateTopologyOptimization(dt);
    // The grid has to be refilled before the neighbour step, whose jobs search it.
    UpdateNeighbourGrid();
    RunStep(kStepNeighbours, dt);
    TakeSnapshot();
    RunStep(kStepSteering, dt);
    // Taken again so that planning sees the agents as steering left them, not as they were before
    // it.
    TakeSnapshot();
    RunStep(kStepPlanning, dt);
    // From here on positions change, and readers must get the live ones.
    m_UseSnapshot = false;
    RunStep(kStepIntegration, dt);
    ResolveOverlaps();
    RunStep(kStepSurfaceMove, dt);
    StartLinkTraversals(dt);
    AdvanceLinkTraversals(dt);
    // Last, so that the achieved velocity covers pushes, the corridor's correction and movement on
    // links.
    RunStep(kStepAchievedVelocity, dt);
}
