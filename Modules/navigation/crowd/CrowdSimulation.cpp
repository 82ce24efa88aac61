/*
 * Keeps agents and obstacles in arrays of reusable slots and hands out handles made of a kind, an
 * index and a generation. Adding takes the head of a free list threaded through the slots, or
 * doubles the array when none is free; removing puts the slot back and changes its generation, so
 * the old handle stops resolving. Init clears the crowd, queries included, so InitQueries has to
 * follow it before agents can be added. CollectActiveAgents and CollectActiveObstacles list the
 * slots in use for the updates that run over the crowd.
 */
#include "Modules/navigation/crowd/CrowdSimulation.h"

#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/ObstacleShapes.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <new>
#include <utility>

namespace
{
    // Returns null when memory is refused, which callers have to test for. The object must go back
    // through DeleteCrowdObject, since placement new on labelled memory rules out a plain delete.
    template<typename T>
    T* NewCrowdObject()
    {
        void* memory = MallocWithLabel(sizeof(T), 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
        return memory != nullptr ? new (memory) T() : nullptr;
    }

    // Takes the pointer by reference and sets it to null, so a second call does nothing.
    template<typename T>
    void DeleteCrowdObject(T*& object)
    {
        if (object == nullptr)
            return;
        object->~T();
        FreeWithLabel(object, kMemAI);
        object = nullptr;
    }

    // A query that cannot be set up is deleted again, so callers need a single test: the result is
    // null or ready to use.
    NavQuery* NewQuery(const TiledNavMesh* mesh, int32_t nodes)
    {
        NavQuery* query = NewCrowdObject<NavQuery>();
        if (query != nullptr && NavMeshStatusFailed(query->InitQuery(mesh, nodes)))
            DeleteCrowdObject(query);
        return query;
    }

    // Counts from 1 to 65535 and then starts again at 1, so 0xFFFF gives 1 and not 0. The result
    // stays within the 16 bits that GetAgent and GetObstacle compare with the handle.
    int32_t NextGeneration(int32_t generation) { return (generation & 0xFFFF) >= 0xFFFF ? 1 : (generation & 0xFFFF) + 1; }

    const AvoidanceSettings kDefaultAvoidance{0.7f, 0.2f, 0.1f, 2.0f, 7, 3, 3};
}

CrowdSimulation::CrowdSimulation() = default;

CrowdSimulation::~CrowdSimulation()
{
    Cleanup();
    m_OccupiedLinks.clear();
}

void CrowdSimulation::DestroyQueries()
{
    DeleteCrowdObject(m_Query);
    for (NavQuery*& query : m_WorkerQueries)
        DeleteCrowdObject(query);
}

// Deletes what the crowd allocated itself. The height query given to InitQueries is not deleted;
// it has to be kept alive and released by its owner.
void CrowdSimulation::Cleanup()
{
    DeleteCrowdObject(m_DefaultFilter);
    for (AgentSlot& slot : m_Agents)
    {
        slot.m_Corridor.Clear();
        slot.m_WallSegments.Reset();
    }
    m_Agents.clear();
    m_AgentFilters.clear();
    m_LinkTraversals.clear();
    m_RequestQueue.clear();
    m_ActiveAgents.clear();
    m_Obstacles.clear();
    m_ActiveObstacles.clear();
    m_MaxAgents = m_MaxObstacles = 0;
    m_FreeAgent = m_FreeObstacle = 0;
    m_ActiveAgentCount = m_ActiveObstacleCount = 0;
    m_RequestCount = 0;
    DeleteCrowdObject(m_NeighbourGrid);
    m_DebugRecords.clear();
    DestroyQueries();
}

const PathSearchDebugRecord* CrowdSimulation::GetPathSearchDebugRecord(CrowdHandle handle) const
{
    for (const PathSearchDebugHolder& record : m_DebugRecords)
        if (record->owner == handle)
            return record.get();
    return nullptr;
}

// Holds at most one record per handle, as a newer one replaces the older in place.
void CrowdSimulation::KeepDebugRecord(CrowdHandle owner, PathSearchDebugHolder record)
{
    record->owner = owner;
    for (PathSearchDebugHolder& kept : m_DebugRecords)
        if (kept->owner == owner)
        {
            kept = std::move(record);
            return;
        }
    m_DebugRecords.push_back(std::move(record));
}

void CrowdSimulation::DropDebugRecord(CrowdHandle owner)
{
    for (size_t i = 0; i < m_DebugRecords.size(); ++i)
        if (m_DebugRecords[i]->owner == owner)
        {
            m_DebugRecords.erase(m_DebugRecords.begin() + std::ptrdiff_t(i));
            return;
        }
}

// For a count of 0 or less it returns false, but the avoidance settings and the default filter are
// in place by then.
bool CrowdSimulation::Init(int32_t maxAgents)
{
    Cleanup();
    for (AvoidanceSettings& settings : m_AvoidanceSettings)
        settings = kDefaultAvoidance;
    m_DefaultFilter = NewCrowdObject<PathQueryFilter>();
    if (m_DefaultFilter == nullptr || maxAgents <= 0)
        return false;
    bool result = true;
    if (maxAgents > m_MaxAgents)
    {
        result = SetMaxAgents(maxAgents);
        if (result && maxAgents > m_MaxObstacles)
            SetMaxObstacles(maxAgents);
    }
    m_PathBuffer.reserve(32);
    return result;
}

bool CrowdSimulation::InitQueries(const TiledNavMesh* mesh, const NavMeshHeightQuery* heightQuery, int32_t maxNodes)
{
    // The path search is set up before the old queries are destroyed, so they are still there if
    // this step fails.
    if (!m_PathSearch.Init(32, maxNodes, mesh))
        return false;
    DestroyQueries();
    // This query serves the direct lookups and is capped at 512 nodes: 2048 gives 512, while 256
    // stays 256. The path search above gets the full count.
    m_Query = NewQuery(mesh, std::min(maxNodes, 512));
    if (m_Query == nullptr)
        return false;
    for (NavQuery*& query : m_WorkerQueries)
        if ((query = NewQuery(mesh, kWorkerQueryNodes)) == nullptr)
            return false;
    m_HeightQuery = heightQuery;
    return true;
}

bool CrowdSimulation::SetMaxAgents(int32_t count)
{
    if (count < 0)
        return false;
    const int32_t old = m_MaxAgents;
    if (count < old)
        m_Agents.resize_initialized(size_t(count));
    m_Agents.reserve(size_t(count));
    for (int32_t i = old; i < count; ++i)
    {
        m_Agents.push_back(AgentSlot());
        AgentSlot& slot = m_Agents.back();
        // In a free slot m_NeighbourCount holds the index of the next free slot; it becomes a
        // count of neighbours only once AddAgent has taken the slot.
        slot.m_NeighbourCount = i + 1;
        slot.m_Generation = 1;
    }
    m_AgentFilters.resize_initialized(size_t(count), true);
    m_LinkTraversals.resize_initialized(size_t(count), true);
    m_RequestQueue.resize_initialized(size_t(count), true);
    m_ActiveAgents.resize_initialized(size_t(count), true);
    m_MaxAgents = count;
    // A full crowd growing from 4 to 8 gets the chain 4, 5, 6, 7 and then 8, which equals
    // m_MaxAgents and so tells AddAgent that no slot is free.
    if (count > old)
    {
        // The new slots go in front of the free list: their chain ends at the old head.
        m_Agents[size_t(count - 1)].m_NeighbourCount = m_FreeAgent < old ? m_FreeAgent : count;
        m_FreeAgent = old;
    }
    RecreateNeighbourGrid();
    return true;
}

// Never shrinks: a count at or below the present one is accepted and changes nothing.
bool CrowdSimulation::SetMaxObstacles(int32_t count)
{
    if (count <= m_MaxObstacles)
        return true;
    const int32_t old = m_MaxObstacles;
    m_Obstacles.resize_initialized(size_t(count), true);
    m_ActiveObstacles.resize_initialized(size_t(count), true);
    for (int32_t i = old; i < count; ++i)
    {
        m_Obstacles[size_t(i)] = ObstacleSlot();
        m_Obstacles[size_t(i)].m_NextFree = i + 1;
    }
    m_Obstacles[size_t(count - 1)].m_NextFree = m_FreeObstacle < old ? m_FreeObstacle : count;
    m_FreeObstacle = old;
    m_MaxObstacles = count;
    RecreateNeighbourGrid();
    return true;
}

// The new grid is made ready before the old one goes, so on failure the crowd keeps the grid it
// has. After a change the grid holds no items until UpdateNeighbourGrid fills it.
void CrowdSimulation::RecreateNeighbourGrid()
{
    NeighbourGrid* grid = NewCrowdObject<NeighbourGrid>();
    if (grid == nullptr)
        return;
    if (!grid->Init((m_MaxAgents + m_MaxObstacles) * 8))
    {
        DeleteCrowdObject(grid);
        return;
    }
    DeleteCrowdObject(m_NeighbourGrid);
    m_NeighbourGrid = grid;
}

CrowdHandle CrowdSimulation::AddAgent(const Vector3f& position, uint32_t areaMask, int32_t agentTypeID, const AgentParams& params)
{
    const TiledNavMesh* mesh = GetNavMesh();
    if (mesh == nullptr || m_DefaultFilter == nullptr)
        return 0;
    PathQueryFilter filter = *m_DefaultFilter;
    filter.includeFlags = areaMask;
    filter.agentTypeID = agentTypeID;
    const float r = params.radius;
    PolygonRef polygon = 0;
    Vector3f point;
    // The search box grows with the agent: a radius of 0.5 gives extents of 10, 7.5 and 10. The
    // lookup comes before a slot is taken, so a failed placement leaves the free list alone.
    m_Query->FindNearestPoly(position, Vector3f(20 * r, 15 * r, 20 * r), &filter, &polygon, &point);
    if (polygon == 0)
        return 0;
    if (m_HeightQuery != nullptr)
        m_HeightQuery->GetHeight(point);
    // Doubles the capacity, starting with 1 for an empty crowd: 0, 1, 2, 4. The slot is referenced
    // only after this, because growing can move the array and void references and pointers into
    // it.
    if (m_FreeAgent >= m_MaxAgents)
    {
        const int32_t grown = std::max(1, 2 * m_MaxAgents);
        if (grown <= m_MaxAgents || !SetMaxAgents(grown))
            return 0;
    }
    const int32_t index = m_FreeAgent;
    AgentSlot& slot = m_Agents[size_t(index)];
    m_FreeAgent = slot.m_NeighbourCount;
    m_AgentFilters[size_t(index)] = filter;
    slot.m_Corridor.SetNavMesh(mesh);
    slot.m_Corridor.Reset(polygon, point);
    slot.m_WallSegments.Reset();
    // May only be reset after m_FreeAgent has been read from it above, or the rest of the free
    // list would be lost.
    slot.m_NeighbourCount = 0;
    slot.m_CornerCount = 0;
    slot.m_Displacement = slot.m_SteeringVelocity = slot.m_AgentVelocity = slot.m_PlannedVelocity = slot.m_ActualVelocity = Vector3f(0, 0, 0);
    slot.m_TopologyTimer = 0.0f;
    slot.m_DesiredSpeed = 0.0f;
    slot.m_AgentPosition = point;
    slot.m_RemainingDistance = -1.0f;
    slot.m_AgentState = kAgentIdle;
    slot.m_RequestState = 0;
    slot.m_RequestedTargetPoly = 0;
    slot.m_RequestedTarget = point;
    slot.m_AgentFlags = kAgentSlotInUse;
    slot.m_Params = params;
    m_LinkTraversals[size_t(index)] = LinkTraversal();
    return MakeCrowdHandle(kCrowdAgent, uint32_t(index), uint32_t(slot.m_Generation));
}

// Gives null when the kind is wrong, the index is out of range, the generation has changed or the
// slot is free. Agent generations start at 1 and skip 0 when they wrap, so a handle with
// generation 0 matches no agent.
AgentSlot* CrowdSimulation::GetAgent(CrowdHandle handle)
{
    const uint32_t index = CrowdHandleIndex(handle);
    if (CrowdHandleKindOf(handle) != kCrowdAgent || index >= uint32_t(m_MaxAgents))
        return nullptr;
    AgentSlot& slot = m_Agents[index];
    return uint32_t(slot.m_Generation & 0xFFFF) == CrowdHandleGeneration(handle) && (slot.m_AgentFlags & kAgentSlotInUse) != 0 ? &slot : nullptr;
}

const AgentSlot* CrowdSimulation::GetAgent(CrowdHandle handle) const
{
    return const_cast<CrowdSimulation*>(this)->GetAgent(handle);
}

CrowdHandle CrowdSimulation::GetAgentHandle(const AgentSlot& slot) const
{
    return MakeCrowdHandle(kCrowdAgent, uint32_t(&slot - m_Agents.data()), uint32_t(slot.m_Generation));
}

const PathQueryFilter* CrowdSimulation::GetAgentFilter(CrowdHandle handle) const
{
    return GetAgent(handle) != nullptr ? &m_AgentFilters[CrowdHandleIndex(handle)] : nullptr;
}

void CrowdSimulation::SetAgentParams(CrowdHandle handle, const AgentParams& params)
{
    if (AgentSlot* slot = GetAgent(handle))
        slot->m_Params = params;
}

// Releases what is tied to the slot's index, namely the occupied link, the queue entry with its
// running search and the debug record, because the next agent added can get the same index.
void CrowdSimulation::RemoveAgent(CrowdHandle handle)
{
    AgentSlot* slot = GetAgent(handle);
    if (slot == nullptr)
        return;
    const int32_t index = int32_t(CrowdHandleIndex(handle));
    LinkTraversal& traversal = m_LinkTraversals[size_t(index)];
    if (traversal.m_LinkPoly != 0)
    {
        m_OccupiedLinks.erase(traversal.m_LinkPoly);
        traversal.m_LinkPoly = 0;
        slot->m_AgentState = kAgentWalking;
        slot->m_RemainingDistance = -1.0f;
    }
    slot->m_AgentFlags = uint8_t(slot->m_AgentFlags & ~kAgentSlotInUse);
    slot->m_Corridor.Clear();
    // With the free list's head at 5, removing agent 2 stores 5 in slot 2 and makes 2 the head, so
    // the next AddAgent takes slot 2 again.
    slot->m_NeighbourCount = m_FreeAgent;
    m_FreeAgent = index;
    if (slot->m_RequestState != 0)
    {
        for (int32_t i = 0; i < m_RequestCount; ++i)
            if (m_RequestQueue[size_t(i)] == index)
            {
                if (slot->m_RequestState == 2)
                {
                    m_PathSearch.Cancel();
                    m_CurrentRequestId = 0;
                }
                std::copy(m_RequestQueue.begin() + i + 1, m_RequestQueue.begin() + m_RequestCount, m_RequestQueue.begin() + i);
                --m_RequestCount;
                break;
            }
        slot->m_RequestState = 0;
    }
    DropDebugRecord(handle);
    slot->m_Generation = NextGeneration(slot->m_Generation);
}

CrowdHandle CrowdSimulation::AddObstacle()
{
    if (m_FreeObstacle >= m_MaxObstacles)
    {
        const int32_t grown = std::max(1, 2 * m_MaxObstacles);
        if (grown <= m_MaxObstacles || !SetMaxObstacles(grown))
            return 0;
    }
    const int32_t index = m_FreeObstacle;
    ObstacleSlot& slot = m_Obstacles[size_t(index)];
    m_FreeObstacle = slot.m_NextFree;
    // The generation has to survive the reset of the slot; otherwise a handle from an earlier use
    // could match the new obstacle.
    const int32_t generation = slot.m_Generation;
    slot = ObstacleSlot();
    slot.m_Generation = generation;
    slot.m_AxisX = slot.m_AxisY = slot.m_AxisZ = Vector3f(0, 0, 0);
    // A shape kind other than 0 marks the slot as in use, so GetObstacle finds the obstacle before
    // any shape has been set.
    slot.m_ShapeKind = 1;
    return MakeCrowdHandle(kCrowdObstacle, uint32_t(index), uint32_t(generation));
}

ObstacleSlot* CrowdSimulation::GetObstacle(CrowdHandle handle)
{
    const uint32_t index = CrowdHandleIndex(handle);
    if (CrowdHandleKindOf(handle) != kCrowdObstacle || index >= uint32_t(m_MaxObstacles))
        return nullptr;
    ObstacleSlot& slot = m_Obstacles[index];
    return uint32_t(slot.m_Generation & 0xFFFF) == CrowdHandleGeneration(handle) && slot.m_ShapeKind != 0 ? &slot : nullptr;
}

CrowdHandle CrowdSimulation::GetObstacleHandle(const ObstacleSlot& slot) const
{
    return MakeCrowdHandle(kCrowdObstacle, uint32_t(&slot - m_Obstacles.data()), uint32_t(slot.m_Generation));
}

void CrowdSimulation::RemoveObstacle(CrowdHandle handle)
{
    ObstacleSlot* slot = GetObstacle(handle);
    if (slot == nullptr)
        return;
    slot->m_ShapeKind = 0;
    slot->m_Generation = NextGeneration(slot->m_Generation);
    slot->m_NextFree = m_FreeObstacle;
    m_FreeObstacle = int32_t(CrowdHandleIndex(handle));
}

void CrowdSimulation::SetObstacleTransform(CrowdHandle handle, const Vector3f& position, const Vector3f& velocity)
{
    if (ObstacleSlot* slot = GetObstacle(handle))
    {
        slot->m_ObstaclePosition = position;
        slot->m_ObstacleVelocity = velocity;
    }
}

void CrowdSimulation::SetObstacleCapsule(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ)
{
    if (ObstacleSlot* slot = GetObstacle(handle))
    {
        slot->m_ShapeKind = 1;
        slot->m_ShapeExtents = extents;
        slot->m_AxisX = axisX;
        slot->m_AxisY = axisY;
        slot->m_AxisZ = axisZ;
        // The neighbour grid and the collision estimate read this world-axis half size, so it is
        // worked out again with each change of extents or axes.
        slot->m_WorldHalfSize = CalculateCapsuleBoundsExtents(extents, axisY);
    }
}

void CrowdSimulation::SetObstacleBox(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ)
{
    if (ObstacleSlot* slot = GetObstacle(handle))
    {
        slot->m_ShapeKind = 2;
        slot->m_ShapeExtents = extents;
        slot->m_AxisX = axisX;
        slot->m_AxisY = axisY;
        slot->m_AxisZ = axisZ;
        slot->m_WorldHalfSize = CalculateBoxBoundsExtents(extents, axisX, axisY, axisZ);
    }
}

int32_t CrowdSimulation::ClampAvoidanceQuality(int32_t quality)
{
    return std::clamp(quality, 0, kAvoidanceQualityCount - 1);
}

void CrowdSimulation::SetAvoidanceSettings(int32_t quality, const AvoidanceSettings& settings)
{
    m_AvoidanceSettings[ClampAvoidanceQuality(quality)] = settings;
}

const AvoidanceSettings& CrowdSimulation::GetAvoidanceSettings(int32_t quality) const
{
    return m_AvoidanceSettings[ClampAvoidanceQuality(quality)];
}

// Reaches agents added later through the default filter they copy, and agents in use directly,
// including those given a cost of their own by SetAgentAreaCost. Agents that already have the
// value keep their paths.
void CrowdSimulation::SetAreaCost(int32_t area, float cost)
{
    if (m_DefaultFilter == nullptr || area < 0 || area >= 32)
        return;
    m_DefaultFilter->areaCosts[area] = cost;
    // The agents walking on follow the new cost: a path planned under the old one is stale.
    for (int32_t i = 0; i < m_MaxAgents; ++i)
    {
        AgentSlot& slot = m_Agents[size_t(i)];
        PathQueryFilter& filter = m_AgentFilters[size_t(i)];
        if ((slot.m_AgentFlags & kAgentSlotInUse) == 0 || filter.areaCosts[area] == cost)
            continue;
        filter.areaCosts[area] = cost;
        MakePathStale(i, slot);
    }
}

// Lists the slots in use by rising index. The occupied links are rebuilt from the traversals in
// the same pass, which also picks up polygons set through SetLinkTraversalPolygon.
void CrowdSimulation::CollectActiveAgents()
{
    m_ActiveAgentCount = 0;
    m_OccupiedLinks.clear();
    for (int32_t i = 0; i < m_MaxAgents; ++i)
        if ((m_Agents[size_t(i)].m_AgentFlags & kAgentSlotInUse) != 0)
        {
            m_ActiveAgents[size_t(m_ActiveAgentCount++)] = i;
            if (m_LinkTraversals[size_t(i)].m_LinkPoly != 0)
                m_OccupiedLinks.insert(m_LinkTraversals[size_t(i)].m_LinkPoly);
        }
}

// The list has a place for each slot, so it cannot overflow. An obstacle added afterwards is left
// out of the updates until the next call.
void CrowdSimulation::CollectActiveObstacles()
{
    m_ActiveObstacleCount = 0;
    for (int32_t i = 0; i < m_MaxObstacles; ++i)
        if (m_Obstacles[size_t(i)].m_ShapeKind != 0)
            m_ActiveObstacles[size_t(m_ActiveObstacleCount++)] = i;
}
