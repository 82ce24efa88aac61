// The crowd's commands and queries by handle, and the service of its path requests.
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/TiledNavMesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

// An agent's index may stand in the queue only once, and the append is unchecked, so callers take
// out an older entry first. The request state is 1 while the agent waits, 2 while its search runs
// and 0 otherwise.
void CrowdSimulation::QueueRequest(int32_t index, AgentSlot& slot, PolygonRef polygon, const Vector3f& point)
{
    m_RequestQueue[size_t(m_RequestCount++)] = index;
    slot.m_RequestState = 1;
    slot.m_AgentFlags = uint8_t(slot.m_AgentFlags | kAgentRequestPending);
    slot.m_RequestedTargetPoly = polygon;
    slot.m_RequestedTargetOnMesh = point;
}

// Returning true means that the destination was accepted, not that a path exists yet. Depending on
// the request state, the call updates the waiting request, keeps or replaces the running search,
// moves the corridor's end, or queues a new search for UpdatePathRequests.
bool CrowdSimulation::RequestMoveTarget(CrowdHandle handle, const Vector3f& position)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr || m_Query == nullptr)
        return false;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    // The raw position is kept because ServeRequest looks up the nearest polygon from it again
    // when the request's turn comes. It and the destination flag stay set even when the lookup
    // below finds nothing and the call returns false.
    slot->m_RequestedTarget = position;
    slot->m_AgentFlags = uint8_t(slot->m_AgentFlags | kAgentHasDestination);
    PolygonRef polygon = 0;
    Vector3f point;
    m_Query->FindNearestPoly(position, SearchExtents(*slot), &m_AgentFilters[size_t(index)], &polygon, &point);
    if (polygon == 0)
    {
        slot->m_RequestedTargetPoly = 0;
        return false;
    }
    if (slot->m_AgentState != kAgentOnLink)
        slot->m_AgentState = kAgentWalking;
    // A ResetAgentPath since the request was queued cleared its pending bit, and the service
    // drops a request without it: the new destination keeps the request alive. (A reset
    // during the search clears the requested polygon, so the search case below re-queues.)
    if (slot->m_RequestState == 1)
    {
        slot->m_RequestedTargetPoly = polygon;
        slot->m_AgentFlags = uint8_t(slot->m_AgentFlags | kAgentRequestPending);
        return true;
    }
    if (slot->m_RequestState == 2)
    {
        if (polygon == slot->m_RequestedTargetPoly)
            return true;
        // Another polygon: this agent's search goes, and it queues again at the back.
        m_PathSearch.Cancel();
        m_CurrentRequestId = 0;
        for (int32_t i = 0; i < m_RequestCount; ++i)
            if (m_RequestQueue[size_t(i)] == index)
            {
                // Closes the gap by shifting the later entries one place forward: with 4, 7, 9
                // queued and agent 7 leaving, 9 moves to place 1 and the count becomes 2.
                // std::copy allows this overlap because the destination starts before the source.
                std::copy(m_RequestQueue.begin() + i + 1, m_RequestQueue.begin() + m_RequestCount, m_RequestQueue.begin() + i);
                --m_RequestCount;
                break;
            }
        QueueRequest(index, *slot, polygon, point);
        return true;
    }
    // With no request under way, a target in the corridor's last polygon needs no search; the
    // corridor takes the new end point and the stored distance is voided.
    if (slot->m_Corridor.MoveTargetInLastPolygon(polygon, point))
    {
        slot->m_RemainingDistance = -1.0f;
        return true;
    }
    QueueRequest(index, *slot, polygon, point);
    return true;
}

// Puts the corridor on the polygon nearest the agent, searched with the agent's own filter, so a
// changed filter must be stored before the call. Without a query or a nearby polygon the corridor
// starts from polygon 0. The agent's position itself is not moved.
void CrowdSimulation::RelocateAgent(int32_t index, AgentSlot& slot)
{
    PolygonRef polygon = 0;
    Vector3f point = slot.m_AgentPosition;
    if (m_Query != nullptr)
        m_Query->FindNearestPoly(slot.m_AgentPosition, SearchExtents(slot), &m_AgentFilters[size_t(index)], &polygon, &point);
    slot.m_Corridor.Reset(polygon, point);
    slot.m_Corridor.SetValid(false);
    slot.m_AgentState = kAgentIdle;
    slot.m_RemainingDistance = -1.0f;
}

// Takes a path the caller supplies, if it can be joined to where the agent stands, and lets the
// agent walk at once without the request queue. Otherwise, and also for a count of 0, the agent is
// left idle on its polygon with an invalid corridor.
bool CrowdSimulation::SetAgentPath(CrowdHandle handle, const Vector3f& startPoint, const Vector3f& endPoint, const PolygonRef* polygons, int32_t count, bool partial)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr || m_Query == nullptr)
        return false;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    LinkTraversal& traversal = m_LinkTraversals[size_t(index)];
    // The link is given up, and the agent relocated, before the corridor's first polygon is read
    // below, because the new path is matched against the polygon the agent is on after leaving the
    // link.
    if (traversal.m_LinkPoly != 0)
    {
        m_OccupiedLinks.erase(traversal.m_LinkPoly);
        traversal.m_LinkPoly = 0;
        RelocateAgent(index, *slot);
    }
    slot->m_CornerCount = 0;
    AgentCorridor& corridor = slot->m_Corridor;
    const PolygonRef first = corridor.GetFirstPolygon();
    const PathQueryFilter& filter = m_AgentFilters[size_t(index)];
    bool success = false;
    if (count > 0)
    {
        // Finds the agent's polygon so that the part of the path behind it is cut off. With the
        // agent on B and the path A, B, C, D, at becomes 1 and the corridor gets the 3 polygons B,
        // C, D. A corridor without a polygon takes the path from its start.
        int32_t at = -1;
        if (first == 0)
            at = 0;
        else
            for (int32_t i = 0; i < count && at < 0; ++i)
                if (polygons[i] == first)
                    at = i;
        const TiledNavMesh* mesh = GetNavMesh();
        if (at >= 0)
        {
            success = true;
            for (int32_t i = at; i < count && success; ++i)
                success = mesh != nullptr && filter.Passes(mesh->GetRefFlags(polygons[i]));
            if (success)
                corridor.SetCorridor(endPoint, *m_Query, polygons + at, count - at, partial);
        }
        else
        {
            // The path does not contain the agent's polygon, so the corridor is laid from the
            // path's start and then moved to the agent's position. For a path A, B, C and an agent
            // on X it is accepted only if that move makes X the first polygon.
            corridor.Reset(polygons[0], startPoint);
            corridor.SetCorridor(endPoint, *m_Query, polygons, count, partial);
            corridor.MovePosition(slot->m_AgentPosition, *m_Query, filter);
            success = corridor.GetFirstPolygon() == first;
        }
    }
    if (success)
    {
        int32_t corners = 0;
        corridor.FindCorners(slot->m_CornerVerts, slot->m_CornerFlags, slot->m_CornerPolys, &corners, 4, *m_Query);
        slot->m_CornerCount = corners;
        slot->m_AgentState = kAgentWalking;
        slot->m_RemainingDistance = -1.0f;
        slot->m_RequestedTarget = endPoint;
        slot->m_RequestedTargetOnMesh = endPoint;
        return true;
    }
    // The corridor may already hold the rejected path, so it is set back to the polygon saved in
    // first.
    corridor.Reset(first, slot->m_AgentPosition);
    corridor.SetValid(false);
    slot->m_AgentState = kAgentIdle;
    slot->m_RemainingDistance = -1.0f;
    return false;
}

// Stops the agent where it stands and forgets its destination. A queued request is not taken out
// here: without its pending bit UpdatePathRequests drops it and cancels its search if one runs.
void CrowdSimulation::ResetAgentPath(CrowdHandle handle)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return;
    // Has to go first because it sets the walking state, which the idle state below replaces.
    EndLinkTraversal(*slot, false);
    slot->m_AgentFlags = uint8_t(slot->m_AgentFlags & ~(kAgentRequestPending | kAgentStopped | kAgentHasDestination | kAgentReplan));
    slot->m_CornerCount = 0;
    slot->m_Corridor.Reset(slot->m_Corridor.GetFirstPolygon(), slot->m_AgentPosition);
    slot->m_AgentState = kAgentIdle;
    slot->m_RemainingDistance = -1.0f;
    slot->m_SteeringVelocity = Vector3f(0, 0, 0);
    slot->m_RequestedTarget = slot->m_AgentPosition;
    slot->m_RequestedTargetPoly = 0;
}

// Moves the agent along its corridor and stores where the corridor lets it end up, which can
// differ from the position asked for. On a link the position is taken as given and the corridor is
// not consulted.
void CrowdSimulation::MoveAgentPosition(CrowdHandle handle, const Vector3f& position, int32_t workerQuery)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return;
    slot->m_RemainingDistance = -1.0f;
    if (slot->m_AgentState == kAgentOnLink)
    {
        slot->m_AgentPosition = position;
        return;
    }
    NavQuery* query = workerQuery >= 0 && workerQuery < kWorkerQueryCount ? m_WorkerQueries[workerQuery] : nullptr;
    if (query == nullptr)
        return;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    slot->m_Corridor.MovePosition(position, *query, m_AgentFilters[size_t(index)]);
    Vector3f placed = slot->m_Corridor.GetPosition();
    // The height correction goes only into the agent's position; the corridor keeps the one it
    // worked out itself.
    if (m_HeightQuery != nullptr)
        m_HeightQuery->GetHeight(placed);
    slot->m_AgentPosition = placed;
    // An idle agent's corridor is cut back to the polygon it stands on, so that moves while idle
    // leave no trail of polygons that HasPath would report as a path.
    if (slot->m_AgentState == kAgentIdle)
        slot->m_Corridor.Reset(slot->m_Corridor.GetFirstPolygon(), slot->m_Corridor.GetPosition());
}

void CrowdSimulation::SetAgentVelocity(CrowdHandle handle, const Vector3f& velocity)
{
    if (AgentSlot* slot = GetAgent(handle))
        slot->m_AgentVelocity = velocity;
}

// Serves changes of the agent's filter or costs. A complete corridor of one polygon without
// corners has no route to outdate and is left alone. A running search is told to drop its partial
// result, which rests on the old values.
void CrowdSimulation::MakePathStale(int32_t index, AgentSlot& slot)
{
    (void)index;
    if (slot.m_CornerCount > 0 || slot.m_Corridor.GetPath().size() > 1 || slot.m_Corridor.IsPartial())
        slot.m_Corridor.SetStale(true);
    if (slot.m_RequestState == 2)
        m_PathSearch.DropPartialResult(m_CurrentRequestId);
}

void CrowdSimulation::SetAgentFilter(CrowdHandle handle, uint32_t areaMask, int32_t agentTypeID)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    PathQueryFilter& filter = m_AgentFilters[size_t(index)];
    if (filter.agentTypeID != agentTypeID)
    {
        // Another agent type walks another mesh: the agent is placed on it afresh.
        filter.agentTypeID = agentTypeID;
        RelocateAgent(index, *slot);
        return;
    }
    if (filter.includeFlags != areaMask)
    {
        filter.includeFlags = areaMask;
        MakePathStale(index, *slot);
    }
}

void CrowdSimulation::SetAgentAreaCost(CrowdHandle handle, int32_t area, float cost)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr || area < 0 || area >= 32)
        return;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    // Setting the value already in place does nothing, so repeated calls do not keep making the
    // path stale.
    if (m_AgentFilters[size_t(index)].areaCosts[area] != cost)
    {
        m_AgentFilters[size_t(index)].areaCosts[area] = cost;
        MakePathStale(index, *slot);
    }
}

void CrowdSimulation::SetAgentAreaCosts(CrowdHandle handle, const float* costs, int32_t count)
{
    if (GetAgent(handle) == nullptr || count < 1)
        return;
    std::memcpy(m_AgentFilters[CrowdHandleIndex(handle)].areaCosts, costs, size_t(std::min(count, 32)) * sizeof(float));
}

const LinkTraversal* CrowdSimulation::GetLinkTraversal(CrowdHandle handle) const
{
    return GetAgent(handle) != nullptr ? &m_LinkTraversals[CrowdHandleIndex(handle)] : nullptr;
}

void CrowdSimulation::SetLinkTraversalPolygon(CrowdHandle handle, PolygonRef polygon)
{
    if (GetAgent(handle) != nullptr)
        m_LinkTraversals[CrowdHandleIndex(handle)].m_LinkPoly = polygon;
}

// Frees the link and sets the agent walking, and does nothing when no link is under way. The slot
// must be the element of m_Agents itself, not a copy, because its index comes from its address.
void CrowdSimulation::EndLinkTraversal(AgentSlot& slot, bool placeAtEnd)
{
    LinkTraversal& traversal = m_LinkTraversals[size_t(&slot - m_Agents.data())];
    if (traversal.m_LinkPoly == 0)
        return;
    m_OccupiedLinks.erase(traversal.m_LinkPoly);
    traversal.m_LinkPoly = 0;
    slot.m_AgentState = kAgentWalking;
    slot.m_RemainingDistance = -1.0f;
    if (placeAtEnd)
        slot.m_AgentPosition = traversal.m_LinkEnd;
}

void CrowdSimulation::CompleteOffMeshLink(CrowdHandle handle)
{
    if (AgentSlot* slot = GetAgent(handle))
        EndLinkTraversal(*slot, true);
}

void CrowdSimulation::SetAgentStopped(CrowdHandle handle, bool stopped)
{
    if (AgentSlot* slot = GetAgent(handle))
        slot->m_AgentFlags = stopped ? uint8_t(slot->m_AgentFlags | kAgentStopped) : uint8_t(slot->m_AgentFlags & ~kAgentStopped);
}

bool CrowdSimulation::IsAgentStopped(CrowdHandle handle) const
{
    const AgentSlot* slot = GetAgent(handle);
    return slot != nullptr && (slot->m_AgentFlags & kAgentStopped) != 0;
}

// While a request is pending the corridor does not yet lead to the new destination, so the
// requested point is given instead.
Vector3f CrowdSimulation::GetAgentDestination(CrowdHandle handle) const
{
    const AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return Vector3f(0, 0, 0);
    return (slot->m_AgentFlags & kAgentRequestPending) != 0 ? slot->m_RequestedTargetOnMesh : slot->m_Corridor.GetTarget();
}

Vector3f CrowdSimulation::GetSteeringTarget(CrowdHandle handle) const
{
    const AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return Vector3f(0, 0, 0);
    if (slot->m_AgentState == kAgentOnLink)
        return m_LinkTraversals[CrowdHandleIndex(handle)].m_LinkEnd;
    return slot->m_CornerCount > 0 ? slot->m_CornerVerts[0] : slot->m_Corridor.GetTarget();
}

bool CrowdSimulation::HasPath(CrowdHandle handle) const
{
    const AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return false;
    if (slot->m_CornerCount > 0 || slot->m_Corridor.GetPath().size() > 1)
        return true;
    return slot->m_AgentState == kAgentOnLink;
}

// A stored distance of 0 or more is returned as it is, while -1 means unknown. Infinity says that
// the distance cannot be told: the agent is on a link, there is no query, or the corners came back
// failed or partial.
float CrowdSimulation::GetRemainingDistance(CrowdHandle handle)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return 0.0f;
    if (slot->m_RemainingDistance >= 0.0f)
        return slot->m_RemainingDistance;
    if (slot->m_AgentState == kAgentOnLink || m_Query == nullptr)
        return std::numeric_limits<float>::infinity();
    Vector3f points[4];
    uint8_t flags[4];
    PolygonRef polygons[4];
    int32_t count = 0;
    const NavMeshStatus status = slot->m_Corridor.FindCorners(points, flags, polygons, &count, 4, *m_Query);
    if (NavMeshStatusFailed(status) || (status & kNavMeshPartialResult) != 0)
        return std::numeric_limits<float>::infinity();
    return slot->m_Corridor.ComputePathLength(slot->m_AgentPosition, count, flags, points);
}

Vector3f CrowdSimulation::GetAgentSurfaceNormal(CrowdHandle handle) const
{
    const AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr || m_Query == nullptr)
        return Vector3f(0, 1, 0);
    const PolygonRef link = m_LinkTraversals[CrowdHandleIndex(handle)].m_LinkPoly;
    const PolygonRef polygon = link != 0 ? link : slot->m_Corridor.GetFirstPolygon();
    Vector3f up(0, 1, 0);
    if (polygon == 0 || NavMeshStatusFailed(m_Query->GetPolyUp(polygon, &up)))
        return Vector3f(0, 1, 0);
    return up;
}

void CrowdSimulation::DropStaleRequest(int32_t index)
{
    if (m_Agents[size_t(index)].m_RequestState != 0)
        return;
    for (int32_t i = 0; i < m_RequestCount; ++i)
        if (m_RequestQueue[size_t(i)] == index)
        {
            // Only the queue's head can hold the search; the service would cancel it when it
            // finished the entry.
            if (i == 0 && m_CurrentRequestId != 0)
            {
                m_PathSearch.Cancel();
                m_CurrentRequestId = 0;
            }
            std::copy(m_RequestQueue.begin() + i + 1, m_RequestQueue.begin() + m_RequestCount, m_RequestQueue.begin() + i);
            --m_RequestCount;
            return;
        }
}

// Clearing the state lets RequestMoveTarget queue the agent again, and cancelling frees the search
// for the next entry. The slot is looked up before the shift, which overwrites its place in the
// queue.
void CrowdSimulation::FinishRequest(int32_t queueIndex)
{
    AgentSlot& slot = m_Agents[size_t(m_RequestQueue[size_t(queueIndex)])];
    slot.m_RequestState = 0;
    slot.m_AgentFlags = uint8_t(slot.m_AgentFlags & ~kAgentRequestPending);
    m_PathSearch.Cancel();
    m_CurrentRequestId = 0;
    std::copy(m_RequestQueue.begin() + queueIndex + 1, m_RequestQueue.begin() + m_RequestCount, m_RequestQueue.begin() + queueIndex);
    --m_RequestCount;
}

// Returns true when the entry is done with, whether or not a path came of it, and false while the
// search needs more iterations. State 1 starts the search and goes straight on to spend budget on
// it in the same call.
bool CrowdSimulation::ServeRequest(int32_t index, AgentSlot& slot, int32_t& budget)
{
    const PathQueryFilter& filter = m_AgentFilters[size_t(index)];
    AgentCorridor& corridor = slot.m_Corridor;
    if (slot.m_RequestState == 1)
    {
        PolygonRef polygon = 0;
        Vector3f point;
        m_Query->FindNearestPoly(slot.m_RequestedTarget, SearchExtents(slot), &filter, &polygon, &point);
        slot.m_RequestedTargetPoly = polygon;
        slot.m_RequestedTargetOnMesh = polygon != 0 ? point : slot.m_RequestedTarget;
        int32_t id = 0;
        if (polygon != 0 && corridor.GetFirstPolygon() != 0)
            id = m_PathSearch.Request(corridor.GetFirstPolygon(), polygon, corridor.GetPosition(), point, filter, m_RecordPathSearchDebug);
        if (id == 0)
        {
            slot.m_RequestState = 0;
            return true;
        }
        m_CurrentRequestId = id;
        slot.m_RequestState = 2;
        // The agent stands still while it waits.
        corridor.Reset(corridor.GetFirstPolygon(), corridor.GetPosition());
    }
    if (slot.m_RequestState == 0)
        return true;
    int32_t used = 0;
    m_PathSearch.Update(budget, &used);
    budget -= used;
    const NavMeshStatus status = m_PathSearch.GetStatus(m_CurrentRequestId);
    if (NavMeshStatusFailed(status))
    {
        corridor.SetValid(false);
        slot.m_RequestState = 0;
        return true;
    }
    if (!NavMeshStatusSucceeded(status))
        return false;
    const int32_t size = m_PathSearch.GetPathSize(m_CurrentRequestId);
    // Rounds up to a multiple of 32 so that the buffer grows in steps: a size of 0 or 1 gives 32,
    // and 33 gives (33 + 31) / 32 * 32 = 64.
    const size_t needed = ((size_t(std::max(size, 1)) + 31) / 32) * 32;
    if (m_PathBuffer.size() < needed)
        m_PathBuffer.resize_initialized(needed, true);
    int32_t count = 0, version = 0;
    Vector3f end;
    PathSearchDebugHolder debug;
    m_PathSearch.TakePath(m_CurrentRequestId, m_PathBuffer.data(), int32_t(m_PathBuffer.size()), &count, &end, &version,
        m_RecordPathSearchDebug ? &debug : nullptr);
    if (debug != nullptr)
        KeepDebugRecord(GetAgentHandle(slot), std::move(debug));
    corridor.SetVersion(version);
    // The path is used when it starts where the corridor now ends.
    if (count <= 0 || m_PathBuffer[0] != corridor.GetLastPolygon())
        return true;
    const dynamic_array<PolygonRef>& current = corridor.GetPath();
    dynamic_array<PolygonRef> joined(kMemTempAlloc);
    if (current.size() >= 2)
    {
        // The agent moved off its start polygon meanwhile: keep those polygons in front.
        joined.assign(current.begin(), current.end() - 1);
        // The polygon shared by both parts is kept once: corridor A, B, C and path C, D, E join to
        // A, B, C, D, E. The total is held to the buffer's size; with 2 polygons in front and a
        // buffer of 32, at most 30 of the path follow.
        const size_t room = m_PathBuffer.size() > joined.size() ? m_PathBuffer.size() - joined.size() : 0;
        joined.insert(joined.end(), m_PathBuffer.begin(), m_PathBuffer.begin() + std::min<size_t>(size_t(count), room));
    }
    else
        joined.assign(m_PathBuffer.begin(), m_PathBuffer.begin() + count);
    Vector3f target = slot.m_RequestedTargetOnMesh;
    // The joined path may stop short of the requested polygon. The target then moves to the
    // outline of the last polygon, so that the two agree; if that fails, the corridor is left as
    // it is.
    if (joined.back() != slot.m_RequestedTargetPoly)
    {
        Vector3f boundary;
        if (NavMeshStatusFailed(m_Query->ClampToPolyOutline(joined.back(), slot.m_RequestedTargetOnMesh, &boundary)))
            return true;
        target = boundary;
    }
    corridor.SetCorridor(target, *m_Query, joined.data(), int32_t(joined.size()), (status & kNavMeshPartialResult) != 0);
    return true;
}

// Serves the queue from the front until the iteration budget is spent. With a budget of 100, a
// first search that finishes after 60 leaves 40 for the next entry. An unfinished search keeps its
// place and goes on at the next call.
void CrowdSimulation::UpdatePathRequests()
{
    if (m_Query == nullptr)
        return;
    int32_t budget = m_PathIterationsPerFrame;
    for (int32_t i = 0; i < m_RequestCount;)
    {
        const int32_t index = m_RequestQueue[size_t(i)];
        AgentSlot& slot = m_Agents[size_t(index)];
        const bool pending = (slot.m_AgentFlags & (kAgentSlotInUse | kAgentRequestPending)) == (kAgentSlotInUse | kAgentRequestPending);
        bool finished = true;
        if (pending)
            finished = ServeRequest(index, slot, budget);
        else if (slot.m_RequestState == 2)
        {
            m_PathSearch.Cancel();
            m_CurrentRequestId = 0;
        }
        // FinishRequest shifts the next entry into place i, so i moves on only when this entry
        // stays.
        if (finished)
            FinishRequest(i);
        else
            ++i;
        if (budget < 1)
            break;
    }
}

// Improves at most one corridor per call, that of the walking agent waiting longest beyond 0.5.
// With timers at 0.6, 0.9 and 0.4 the second is served and its timer drops to 0, so the first can
// have its turn next. Corridors of up to two polygons are passed over and their timers stand
// still.
void CrowdSimulation::UpdateTopologyOptimization(float dt)
{
    if (m_Query == nullptr)
        return;
    AgentSlot* best = nullptr;
    for (int32_t a = 0; a < m_ActiveAgentCount; ++a)
    {
        AgentSlot& slot = m_Agents[size_t(m_ActiveAgents[size_t(a)])];
        if (slot.m_AgentState != kAgentWalking || slot.m_Corridor.GetPath().size() <= 2)
            continue;
        slot.m_TopologyTimer += dt;
        if (slot.m_TopologyTimer > 0.5f && (best == nullptr || slot.m_TopologyTimer > best->m_TopologyTimer))
            best = &slot;
    }
    if (best == nullptr)
        return;
    AgentCorridor& corridor = best->m_Corridor;
    // Read before the optimisation, which can change the corridor, so that the debug record
    // describes the route as it was given.
    const PolygonRef start = corridor.GetFirstPolygon(), end = corridor.GetLastPolygon();
    const Vector3f from = corridor.GetPosition(), to = corridor.GetTarget();
    corridor.OptimizePathTopology(*m_Query, m_AgentFilters[size_t(best - m_Agents.data())]);
    best->m_TopologyTimer = 0.0f;
    if (m_RecordPathSearchDebug)
        if (PathSearchDebugHolder record = NewPathSearchDebugRecord())
        {
            record->Capture(*m_Query, start, end, from, to);
            KeepDebugRecord(GetAgentHandle(*best), std::move(record));
        }
}
