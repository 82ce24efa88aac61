// Path upkeep and steering of the crowd's agents.
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/TiledNavMesh.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Limits of one repair: blockages are looked for in the first 8 path polygons, and a polygon
    // to rejoin in the next 20. The 128 is both the step budget of the search and the size of the
    // stack buffer its result is copied into.
    const int32_t kRepairLookAhead = 8;
    const int32_t kRepairSearchSpan = 20;
    const int32_t kRepairSearchNodes = 128;

    // Reference 0 is rejected before the mesh is asked for its flags, so an empty reference counts
    // as impassable.
    bool Passable(const TiledNavMesh& mesh, const PathQueryFilter& filter, PolygonRef polygon)
    {
        return polygon != 0 && filter.Passes(mesh.GetRefFlags(polygon));
    }

    float SqrDistanceXYZ(const Vector3f& a, const Vector3f& b) { return SqrMagnitude(a - b); }
}

// Distances are straight lines from the agent, not lengths along the path. With a limit of 1 and
// the end corner 0.4 away the result is 0.4; with that corner 3 away it is 1.
float AgentSlot::DistanceToPathEnd(float limit) const
{
    if (m_CornerCount <= 0)
        return std::min(limit, Magnitude(m_Corridor.GetTarget() - m_AgentPosition));
    if ((m_CornerFlags[m_CornerCount - 1] & AgentCorridor::kCornerEnd) == 0)
        return limit;
    return std::min(limit, Magnitude(m_CornerVerts[m_CornerCount - 1] - m_AgentPosition));
}

// Puts the slot back to idle on a one-polygon corridor and asks for a new plan. The destination
// flag survives: flags 20 (destination and pending) become 48 (destination and replan). Corners
// and neighbours are emptied so that later steps do not use data from the lost path.
void CrowdSimulation::ResetAfterFailedRepair(AgentSlot& slot, PolygonRef polygon, const Vector3f& point)
{
    slot.m_Corridor.Reset(polygon, point);
    slot.m_AgentFlags = uint8_t((slot.m_AgentFlags | kAgentReplan) & ~kAgentRequestPending);
    slot.m_WallSegments.Reset();
    slot.m_CornerCount = 0;
    slot.m_NeighbourCount = 0;
    slot.m_RequestedTargetPoly = 0;
    slot.m_RequestState = 0;
    slot.m_AgentState = kAgentIdle;
    slot.m_RemainingDistance = -1.0f;
    slot.m_SteeringVelocity = Vector3f(0, 0, 0);
}

// Returns false only without a mesh or after the slot was reset; true also covers a blockage left
// in place for now. A repair searches from the agent's polygon to the first passable polygon
// behind the blockage and joins the untouched tail to the result.
bool CrowdSimulation::RepairAgentPath(int32_t index, NavQuery& query)
{
    AgentSlot& slot = m_Agents[size_t(index)];
    const PathQueryFilter& filter = m_AgentFilters[size_t(index)];
    const TiledNavMesh* mesh = query.GetMesh();
    AgentCorridor& corridor = slot.m_Corridor;
    if (mesh == nullptr)
        return false;
    PolygonRef start = corridor.GetFirstPolygon();
    PolygonRef resetPolygon = start;
    Vector3f resetPoint = slot.m_AgentPosition;
    if (Passable(*mesh, filter, start))
    {
        if (slot.m_AgentState == kAgentIdle)
        {
            corridor.Reset(start, slot.m_AgentPosition);
            return true;
        }
    }
    else
    {
        PolygonRef nearest = 0;
        Vector3f point;
        query.FindNearestPoly(slot.m_AgentPosition, SearchExtents(slot), &filter, &nearest, &point);
        if (nearest == 0)
        {
            ResetAfterFailedRepair(slot, 0, slot.m_AgentPosition);
            return false;
        }
        // The agent is moved onto the nearest passable polygon at once. For a moving agent the
        // path still begins with the old polygon, so the scan below reports the blockage there
        // while the search starts from the new one.
        slot.m_AgentPosition = point;
        resetPolygon = nearest;
        resetPoint = point;
        if (slot.m_AgentState == kAgentIdle)
        {
            corridor.Reset(nearest, point);
            return true;
        }
        start = nearest;
    }
    const dynamic_array<PolygonRef>& path = corridor.GetPath();
    const int32_t length = int32_t(path.size());
    int32_t blocked = -1;
    for (int32_t i = 0; i < std::min(kRepairLookAhead, length) && blocked < 0; ++i)
        if (!Passable(*mesh, filter, path[size_t(i)]))
            blocked = i;
    if (blocked < 0)
        return true;
    // Example: with a blockage at 2 in a path of 30, polygons 3 to 22 are tried. If 3 and 4 are
    // impassable and 5 is passable, the search aims at polygon 5 and 6 to 29 are kept.
    int32_t resume = -1;
    const int32_t last = std::min(blocked + kRepairSearchSpan, length - 1);
    for (int32_t j = blocked + 1; j <= last && resume < 0; ++j)
        if (Passable(*mesh, filter, path[size_t(j)]))
            resume = j;
    PolygonRef goal = resume >= 0 ? path[size_t(resume)] : 0;
    if (resume < 0)
    {
        // Nothing passable remains up to the path's end, so the goal becomes the polygon nearest
        // the target. Setting the resume index to the last polygon keeps any of the old tail from
        // being appended.
        if (last == length - 1)
        {
            Vector3f point;
            query.FindNearestPoly(corridor.GetTarget(), SearchExtents(slot), &filter, &goal, &point);
            resume = length - 1;
        }
        if (goal == 0)
        {
            // A blockage two or more polygons ahead waits for later updates.
            if (blocked > 1)
                return true;
            ResetAfterFailedRepair(slot, resetPolygon, resetPoint);
            return false;
        }
    }
    NavMeshStatus status = query.BeginPathSearch(start, goal, slot.m_AgentPosition, corridor.GetTarget(), &filter);
    // Each search stage runs only if the one before did not fail, so the status tested at the end
    // belongs to the first failure.
    if (!NavMeshStatusFailed(status))
        status = query.StepPathSearch(kRepairSearchNodes, nullptr);
    int nodes = 0;
    if (!NavMeshStatusFailed(status))
        status = query.EndPathSearch(&nodes);
    PolygonRef found[kRepairSearchNodes];
    int count = 0;
    if (!NavMeshStatusFailed(status))
        query.CopySearchPath(found, &count, kRepairSearchNodes);
    // A partial result stops short of the goal and could not be joined to the old tail, so it
    // counts as a failure.
    if (NavMeshStatusFailed(status) || (status & kNavMeshPartialResult) != 0 || count == 0)
    {
        ResetAfterFailedRepair(slot, resetPolygon, resetPoint);
        return false;
    }
    // The new path is built in its own array because the tail is read through a reference to the
    // corridor's path, which must stay unchanged until SetCorridor. Four polygons found up to
    // index 5 of a 9-polygon path give 4 + 3 = 7.
    dynamic_array<PolygonRef> repaired(kMemTempAlloc);
    repaired.assign(found, found + count);
    for (int32_t k = resume + 1; k < length; ++k)
        repaired.push_back(path[size_t(k)]);
    const PolygonRef oldLast = corridor.GetLastPolygon();
    // The last polygon differs when the goal was replaced by one near the target. A short path of
    // this kind is used for now, with a fresh plan requested as well.
    if (repaired.size() <= 7 && (slot.m_Params.updateFlags & kAgentAutoRepath) != 0 && repaired.back() != oldLast)
        slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentReplan);
    corridor.SetCorridor(corridor.GetTarget(), query, repaired.data(), int32_t(repaired.size()), corridor.IsPartial());
    return true;
}

// Agents on a link are left out because a repair can move them or set them idle in the middle of
// the crossing. The result can be ignored: a failed repair leaves its replan request in the slot's
// flags.
void CrowdSimulation::UpdatePathValidity(int32_t index, NavQuery& query)
{
    if (m_Agents[size_t(index)].m_AgentState != kAgentOnLink)
        RepairAgentPath(index, query);
}

// Only raises the replan flag and never clears it. A stale partial path is followed until the
// agent is within its radius of the end, so it does not replan while still making progress.
void CrowdSimulation::UpdateReplanDecision(int32_t index)
{
    AgentSlot& slot = m_Agents[size_t(index)];
    if (slot.m_AgentState == kAgentOnLink || (slot.m_AgentFlags & kAgentHasDestination) == 0 || (slot.m_Params.updateFlags & kAgentAutoRepath) == 0)
        return;
    const AgentCorridor& corridor = slot.m_Corridor;
    if (!corridor.IsValid())
        slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentReplan);
    else if (corridor.IsPartial() && corridor.IsStale() && slot.m_CornerCount > 0 && (slot.m_CornerFlags[0] & AgentCorridor::kCornerEnd) != 0 &&
        SqrDistanceXYZ(slot.m_AgentPosition, slot.m_CornerVerts[0]) <= slot.m_Params.radius * slot.m_Params.radius)
        slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentReplan);
}

void CrowdSimulation::SteerAgent(int32_t index, NavQuery& query, float dt)
{
    AgentSlot& slot = m_Agents[size_t(index)];
    const PathQueryFilter& filter = m_AgentFilters[size_t(index)];
    AgentCorridor& corridor = slot.m_Corridor;
    const AgentParams& params = slot.m_Params;
    // The braked flag describes this step alone, so it is cleared before any early return.
    slot.m_AgentFlags = uint8_t(slot.m_AgentFlags & ~kAgentBraked);
    if (slot.m_AgentState != kAgentWalking)
    {
        slot.m_DesiredSpeed = 0.0f;
        slot.m_SteeringVelocity = Vector3f(0, 0, 0);
        return;
    }
    int32_t corners = 0;
    const NavMeshStatus found = corridor.FindCorners(slot.m_CornerVerts, slot.m_CornerFlags, slot.m_CornerPolys, &corners, 4, query);
    slot.m_CornerCount = corners;
    // The corners and this length are taken before the shortcuts below and are not refreshed, so a
    // shortened corridor shows in the corners only at the next call.
    slot.m_RemainingDistance = corridor.ComputePathLength(slot.m_AgentPosition, corners, slot.m_CornerFlags, slot.m_CornerVerts);

    // Shortcuts where the mesh allows them.
    if (corners == 1)
    {
        // An invalid corridor is what UpdateReplanDecision turns into a replan request.
        if ((found & kNavMeshPartialResult) != 0)
            corridor.SetValid(false);
        else if (SqrDistanceXYZ(corridor.GetPosition(), slot.m_CornerVerts[0]) >= 0.0001f)
            corridor.OptimizePathVisibility(slot.m_CornerVerts[0], query, filter);
    }
    else if (corners >= 2 && SqrDistanceXYZ(corridor.GetPosition(), slot.m_CornerVerts[1]) >= 0.0001f)
    {
        RaycastHit direct, first, second;
        query.CastRay(corridor.GetFirstPolygon(), corridor.GetPosition(), slot.m_CornerVerts[1], &filter, &direct, nullptr, nullptr, 0);
        query.CastRay(corridor.GetFirstPolygon(), corridor.GetPosition(), slot.m_CornerVerts[0], &filter, &first, nullptr, nullptr, 0);
        query.CastRay(slot.m_CornerPolys[0], slot.m_CornerVerts[0], slot.m_CornerVerts[1], &filter, &second, nullptr, nullptr, 0);
        // The corner is skipped only when the direct ray costs less than both legs together: 5
        // against 3 + 4 shortens the path, 8 does not.
        if (direct.pathCost >= 1.0f && direct.pathCost < first.pathCost + second.pathCost)
            corridor.OptimizePathVisibility(slot.m_CornerVerts[1], query, filter);
    }

    Vector3f direction(0, 0, 0);
    if (corners > 0)
        direction = slot.m_CornerVerts[0] - slot.m_AgentPosition;
    else if (corridor.GetFirstPolygon() != 0)
        direction = corridor.GetTarget() - slot.m_AgentPosition;
    const float length = Magnitude(direction);
    if (length > 0.0f)
        direction = direction * (1.0f / length);

    slot.m_DesiredSpeed = (slot.m_AgentFlags & kAgentStopped) != 0 ? 0.0f : params.maxSpeed;
    if (params.stoppingDistance > slot.m_RemainingDistance && (corners > 0 || corridor.GetPath().size() > 1))
        slot.m_DesiredSpeed = 0.0f;

    if ((params.updateFlags & kAgentAutoBraking) != 0)
    {
        const float b = 2.0f * params.radius;
        const float d = slot.DistanceToPathEnd(b);
        const float s = Magnitude(slot.m_AgentVelocity);
        const float step = dt * s;
        // The agent is placed on the target when this step would reach the end. The second test
        // covers steps longer than the braking zone, where d is capped at b. With radius 0.5,
        // speed 3.5 and dt 0.02 the step is 0.07, so an end 0.05 away is snapped to.
        if ((step + 0.0001f > d && b > d) || (step > b && step > slot.DistanceToPathEnd(step)))
        {
            slot.m_DesiredSpeed = 0.0f;
            corridor.CollapseToTarget();
            slot.m_AgentPosition = corridor.GetPosition();
            slot.m_AgentVelocity = Vector3f(0, 0, 0);
            slot.m_WallSegments.Reset();
            slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentBraked);
        }
        else if (b > d && b * s > params.maxSpeed * d)
        {
            // Constant deceleration that stops in distance d: speed 3, d 0.5 and dt 0.02 give 3 -
            // 9 * 0.02 / 1 = 2.82. The branch above has taken every step that reaches d, so d is
            // above zero here and the result stays above half the speed.
            slot.m_DesiredSpeed = s - s * s * dt / (2.0f * d);
            slot.m_WallSegments.Reset();
            slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentBraked);
        }
    }

    Vector3f velocity = direction * slot.m_DesiredSpeed;

    // Separation from the agents around, weighted by priority.
    const float reach = 2.5f * params.radius;
    Vector3f sum(0, 0, 0);
    float count = 0.0f;
    for (int32_t n = 0; n < slot.m_NeighbourCount; ++n)
    {
        // The neighbours were checked when they were collected this frame; their flags,
        // which other ranges write while steering, are not read again.
        const CrowdHandle handle = slot.m_Neighbours[n].handle;
        if (CrowdHandleKindOf(handle) != kCrowdAgent || CrowdHandleIndex(handle) >= uint32_t(m_MaxAgents))
            continue;
        const AgentSlot* other = &m_Agents[CrowdHandleIndex(handle)];
        const Vector3f offset = SnapshotPosition(slot) - SnapshotPosition(*other);
        const float sqr = SqrMagnitude(offset);
        // Nearly coincident agents are skipped because the push divides by their distance.
        if (sqr < 0.00001f || sqr > reach * reach)
            continue;
        const float distance = std::sqrt(sqr);
        const float weight = other->m_Params.priority == params.priority ? 0.5f : (other->m_Params.priority > params.priority ? 1.0f : 0.0f);
        const float ratio = distance / reach;
        // The push fades to zero at the reach. With radius 0.5 the reach is 1.25; an
        // equal-priority neighbour at 0.625 gives 2 * 0.5 * 0.7 * 0.75 = 0.525. Neighbours of
        // weight 0 add no push but still count in the average.
        sum = sum + offset * (2.0f * weight * 0.7f * (1.0f - ratio * ratio) / distance);
        count += 1.0f;
    }
    if (count > 0.0001f)
    {
        velocity = velocity + sum * (1.0f / count);
        const float sqrSpeed = SqrMagnitude(velocity);
        // A speed of 4 with 3.5 desired is scaled by 12.25 / 16 to about 3.06. A desired speed of
        // 0 scales the whole velocity to zero, so separation does not push such an agent.
        const float desired = slot.m_DesiredSpeed * slot.m_DesiredSpeed;
        // The ratio of the squares: the result stays shorter than the desired speed.
        if (sqrSpeed > desired)
            velocity = velocity * (desired / sqrSpeed);
    }
    slot.m_SteeringVelocity = velocity;
}
