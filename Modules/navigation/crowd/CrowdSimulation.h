#pragma once

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshTypes.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/crowd/AgentCorridor.h"
#include "Modules/navigation/crowd/NeighbourGrid.h"
#include "Modules/navigation/crowd/SlicedPathSearch.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class NavMeshHeightQuery;
class TiledNavMesh;
class VelocitySampler;

// CrowdHandle: bits 0-3 kind (1 agent, 2 obstacle), 4-35 slot index, 36-51 the slot's
// generation when the handle was made. Generations start at 1 and wrap from 65535 to 1,
// so 0 is never a valid handle.
enum CrowdHandleKind : uint32_t
{
    kCrowdAgent = 1,
    kCrowdObstacle = 2,
};

inline CrowdHandle MakeCrowdHandle(uint32_t kind, uint32_t index, uint32_t generation)
{
    return ((CrowdHandle(generation & 0xFFFF) << 36) + kind) | (CrowdHandle(index) << 4);
}
inline uint32_t CrowdHandleKindOf(CrowdHandle handle) { return uint32_t(handle & 0xF); }
inline uint32_t CrowdHandleIndex(CrowdHandle handle) { return uint32_t((handle >> 4) & 0xFFFFFFFFu); }
inline uint32_t CrowdHandleGeneration(CrowdHandle handle) { return uint32_t((handle >> 36) & 0xFFFF); }

enum AgentUpdateFlags : uint8_t
{
    kAgentObstacleAvoidance = 1,
    kAgentAutoTraverseOffMeshLink = 2,
    kAgentAutoBraking = 4,
    kAgentAutoRepath = 8,
};

struct AgentParams
{
    float radius = 0.5f;
    float height = 2.0f;
    float acceleration = 8.0f;
    float maxSpeed = 3.5f;
    float stoppingDistance = 0.0f;
    uint8_t priority = 50;
    uint8_t updateFlags = kAgentObstacleAvoidance | kAgentAutoTraverseOffMeshLink | kAgentAutoBraking | kAgentAutoRepath;
    uint8_t avoidanceQuality = 4;
};

struct AvoidanceSettings
{
    float velocityBias = 0.0f;
    float desiredVelocityWeight = 0.0f;
    float currentVelocityWeight = 0.0f;
    float impactTimeWeight = 0.0f;
    uint8_t divisions = 0;
    uint8_t rings = 0;
    uint8_t depth = 0;
};

struct CrowdNeighbour
{
    CrowdHandle handle;
    float timeToCollision;
};

enum AgentState : uint8_t
{
    kAgentIdle = 0,
    kAgentWalking = 1,
    kAgentOnLink = 2,
    kAgentWaitingAtLink = 3,
};

enum AgentSlotFlags : uint8_t
{
    kAgentSlotInUse = 1,
    kAgentBraked = 2,
    kAgentRequestPending = 4,
    kAgentStopped = 8,
    kAgentHasDestination = 16,
    kAgentReplan = 32,
};

struct AgentSlot
{
    AgentCorridor m_Corridor;
    WallSegmentCache m_WallSegments;
    AgentParams m_Params;
    CrowdNeighbour m_Neighbours[8] = {};
    int32_t m_NeighbourCount = 0; // the next free slot while the slot is free
    PolygonRef m_CornerPolys[4] = {};
    Vector3f m_CornerVerts[4] = {};
    uint8_t m_CornerFlags[4] = {};
    int32_t m_CornerCount = 0;
    Vector3f m_AgentPosition{0, 0, 0};
    Vector3f m_Displacement{0, 0, 0};
    Vector3f m_SteeringVelocity{0, 0, 0};
    Vector3f m_AgentVelocity{0, 0, 0};
    Vector3f m_PlannedVelocity{0, 0, 0};
    Vector3f m_ActualVelocity{0, 0, 0};
    float m_RemainingDistance = -1.0f;
    float m_TopologyTimer = 0.0f;
    float m_DesiredSpeed = 0.0f;
    Vector3f m_RequestedTarget{0, 0, 0};
    Vector3f m_RequestedTargetOnMesh{0, 0, 0};
    PolygonRef m_RequestedTargetPoly = 0;
    uint8_t m_RequestState = 0;
    uint8_t m_AgentState = kAgentIdle;
    uint8_t m_AgentFlags = 0;
    int32_t m_Generation = 1;

    // min(limit, the distance to the path's end corner, or to the target without
    // corners); the limit when the corners stop short of the end.
    float DistanceToPathEnd(float limit) const;
};

struct LinkTraversal
{
    Vector3f m_EntryPosition{0, 0, 0};
    Vector3f m_LinkStart{0, 0, 0};
    Vector3f m_LinkEnd{0, 0, 0};
    PolygonRef m_LinkPoly = 0;
    float m_Travelled = 0.0f;
    float m_LinkLength = 0.0f;
};

struct ObstacleSlot
{
    Vector3f m_ObstaclePosition{0, 0, 0};
    Vector3f m_ObstacleVelocity{0, 0, 0};
    Vector3f m_ShapeExtents{0, 0, 0};
    Vector3f m_WorldHalfSize{0, 0, 0};
    Vector3f m_AxisX{1, 0, 0};
    Vector3f m_AxisY{0, 1, 0};
    Vector3f m_AxisZ{0, 0, 1};
    int32_t m_ShapeKind = 0; // 0 free, 1 capsule, 2 box
    int32_t m_NextFree = 0;
    int32_t m_Generation = 1;
};

// The polygon references of the off-mesh links being crossed, ordered; its nodes are
// AI memory as all the crowd's.
using OccupiedLinkSet = std::set<PolygonRef, std::less<PolygonRef>, NavMeshAIAllocator<PolygonRef>>;

// The crowd: every agent and avoidance obstacle in flat slot arrays reached by
// generation-checked handles, the agents' corridors and filters, the one incremental
// path search, the five avoidance settings and the neighbour grid. Memory label AI.
// Main thread, except the update's parallel ranges.
class CrowdSimulation
{
public:
    static constexpr int32_t kWorkerQueryCount = 16;
    static constexpr int32_t kWorkerQueryNodes = 500;
    static constexpr int32_t kAvoidanceQualityCount = 5;

    CrowdSimulation();
    ~CrowdSimulation();
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    bool Init(int32_t maxAgents);
    bool InitQueries(const TiledNavMesh* mesh, const NavMeshHeightQuery* heightQuery, int32_t maxNodes);
    void Cleanup();
    bool SetMaxAgents(int32_t count);
    bool ReserveAgents(int32_t count) { return count <= m_MaxAgents || SetMaxAgents(count); }
    bool SetMaxObstacles(int32_t count);
    void RecreateNeighbourGrid();

    // 0 without a mesh, without a polygon within (20, 15, 20) × radius, or when the
    // crowd cannot grow.
    CrowdHandle AddAgent(const Vector3f& position, uint32_t areaMask, int32_t agentTypeID, const AgentParams& params);
    void RemoveAgent(CrowdHandle handle);
    AgentSlot* GetAgent(CrowdHandle handle);
    const AgentSlot* GetAgent(CrowdHandle handle) const;
    CrowdHandle GetAgentHandle(const AgentSlot& slot) const;
    void SetAgentParams(CrowdHandle handle, const AgentParams& params);
    const PathQueryFilter* GetAgentFilter(CrowdHandle handle) const;

    // Commands and queries by handle; an invalid handle does nothing or gives a neutral
    // answer. Destinations only queue a path request, served by UpdatePathRequests.
    bool RequestMoveTarget(CrowdHandle handle, const Vector3f& position);
    bool SetAgentPath(CrowdHandle handle, const Vector3f& startPoint, const Vector3f& endPoint, const PolygonRef* polygons, int32_t count, bool partial);
    void ResetAgentPath(CrowdHandle handle);
    void MoveAgentPosition(CrowdHandle handle, const Vector3f& position, int32_t workerQuery = 0);
    void SetAgentVelocity(CrowdHandle handle, const Vector3f& velocity);
    void SetAgentFilter(CrowdHandle handle, uint32_t areaMask, int32_t agentTypeID);
    void SetAgentAreaCost(CrowdHandle handle, int32_t area, float cost);
    void SetAgentAreaCosts(CrowdHandle handle, const float* costs, int32_t count);
    const LinkTraversal* GetLinkTraversal(CrowdHandle handle) const;
    void SetLinkTraversalPolygon(CrowdHandle handle, PolygonRef polygon);
    void EndLinkTraversal(AgentSlot& slot, bool placeAtEnd);
    void CompleteOffMeshLink(CrowdHandle handle);
    bool IsLinkOccupied(PolygonRef link) const { return m_OccupiedLinks.count(link) != 0; }
    void OccupyLink(PolygonRef link) { m_OccupiedLinks.insert(link); }
    void SetAgentStopped(CrowdHandle handle, bool stopped);
    bool IsAgentStopped(CrowdHandle handle) const;
    Vector3f GetAgentDestination(CrowdHandle handle) const;
    Vector3f GetSteeringTarget(CrowdHandle handle) const;
    bool HasPath(CrowdHandle handle) const;
    float GetRemainingDistance(CrowdHandle handle);
    Vector3f GetAgentSurfaceNormal(CrowdHandle handle) const;

    // Serves the request queue in order within the frame's iteration budget.
    void UpdatePathRequests();
    // Re-optimises the path of the walking agent whose timer is largest above 0.5 s.
    void UpdateTopologyOptimization(float dt);
    int32_t GetRequestCount() const { return m_RequestCount; }
    int32_t GetCurrentRequestId() const { return m_CurrentRequestId; }
    // Diagnostics: with recording on, each agent keeps what its last finished search (or
    // topology optimisation) visited. Off by default; nothing in the engine turns it on.
    void SetRecordPathSearchDebug(bool record) { m_RecordPathSearchDebug = record; }
    bool GetRecordPathSearchDebug() const { return m_RecordPathSearchDebug; }
    const PathSearchDebugRecord* GetPathSearchDebugRecord(CrowdHandle handle) const;
    size_t GetPathSearchDebugRecordCount() const { return m_DebugRecords.size(); }

    // The neighbour grid's cell size from the items' average swept size (at least 1),
    // then every active agent and obstacle added; needs the active lists collected.
    Vector2f ComputeGridCellSize(int32_t agentCount, int32_t obstacleCount) const;
    void FillNeighbourGrid(int32_t agentCount, int32_t obstacleCount);
    void UpdateNeighbourGrid();
    // One agent's eight most urgent neighbours and its wall cache (with the query of the
    // range it is updated in). Agents without avoidance or on a link get none.
    void CollectNeighbourObstacles(int32_t index);
    void UpdateWallSegments(int32_t index, NavQuery& query);

    // Path upkeep and steering of one agent, with the query of its update range: the
    // corridor repaired around impassable polygons (or reset with a replan request), the
    // replan decision, and the steering velocity from corners, braking and separation.
    bool RepairAgentPath(int32_t index, NavQuery& query);
    void UpdatePathValidity(int32_t index, NavQuery& query);
    void UpdateReplanDecision(int32_t index);
    void SteerAgent(int32_t index, NavQuery& query, float dt);

    // Local avoidance of one agent into its planned velocity (the sampler is the job's),
    // then its integration under the acceleration limit.
    void PlanAgentVelocity(int32_t index, VelocitySampler& sampler);
    void IntegrateAgent(int32_t index, float dt);
    // The rotation of the surface under the agent's first corridor polygon.
    Quaternionf GetAgentSurfaceRotation(const AgentSlot& slot) const;

    // One frame of the crowd: path upkeep, requests, neighbours, steering, avoidance and
    // integration, overlap resolution, the surface move and off-mesh links. Parallel
    // steps read a snapshot of positions and velocities and write afterwards, so the
    // result does not depend on the number of workers.
    void Update(float dt);
    // 0 runs every step on the calling thread (the default: the job system decides).
    void SetForceSingleThreaded(bool single) { m_ForceSingleThreaded = single; }
    int32_t ComputeJobCount(int32_t activeCount) const;
    // Neighbours by a scan of every active agent instead of the grid: the benchmarks'
    // baseline.
    void SetBruteForceNeighbours(bool brute) { m_BruteForceNeighbours = brute; }
    // The overlap resolution step alone (4 iterations over the active agents).
    void ResolveOverlaps();

    CrowdHandle AddObstacle();
    void RemoveObstacle(CrowdHandle handle);
    ObstacleSlot* GetObstacle(CrowdHandle handle);
    CrowdHandle GetObstacleHandle(const ObstacleSlot& slot) const;
    void SetObstacleTransform(CrowdHandle handle, const Vector3f& position, const Vector3f& velocity);
    void SetObstacleCapsule(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ);
    void SetObstacleBox(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ);

    // Qualities outside 0-4 are clamped: a stored or scripted value never reads past the
    // five settings.
    void SetAvoidanceSettings(int32_t quality, const AvoidanceSettings& settings);
    const AvoidanceSettings& GetAvoidanceSettings(int32_t quality) const;
    static int32_t ClampAvoidanceQuality(int32_t quality);

    void SetPredictionTime(float seconds) { m_PredictionTime = seconds; }
    float GetPredictionTime() const { return m_PredictionTime; }
    void SetPathIterationsPerFrame(int32_t iterations) { m_PathIterationsPerFrame = iterations; }
    int32_t GetPathIterationsPerFrame() const { return m_PathIterationsPerFrame; }
    // The global area cost: the template of new agents' filters, and the cost of every
    // agent's filter from now on (a path planned under another cost goes stale).
    void SetAreaCost(int32_t area, float cost);

    void CollectActiveAgents();
    void CollectActiveObstacles();
    int32_t GetActiveAgentCount() const { return m_ActiveAgentCount; }
    int32_t GetActiveObstacleCount() const { return m_ActiveObstacleCount; }
    int32_t GetMaxAgents() const { return m_MaxAgents; }
    int32_t GetMaxObstacles() const { return m_MaxObstacles; }
    const NeighbourGrid* GetNeighbourGrid() const { return m_NeighbourGrid; }
    const TiledNavMesh* GetNavMesh() const { return m_Query != nullptr ? m_Query->GetMesh() : nullptr; }
    const OccupiedLinkSet& GetOccupiedLinks() const { return m_OccupiedLinks; }
    NavQuery* GetWorkerQuery(int32_t index) const { return m_WorkerQueries[index]; }

private:
    friend struct CrowdStepJob;
    enum CrowdStep : int32_t
    {
        kStepValidity,
        kStepNeighbours,
        kStepSteering,
        kStepPlanning,
        kStepIntegration,
        kStepSurfaceMove,
        kStepAchievedVelocity,
    };
    void RunStep(CrowdStep step, float dt);
    void RunStepForAgent(CrowdStep step, int32_t index, NavQuery& query, VelocitySampler& sampler, float dt);
    void TakeSnapshot();
    const Vector3f& SnapshotPosition(const AgentSlot& slot) const;
    const Vector3f& SnapshotVelocity(const AgentSlot& slot) const;
    void StartLinkTraversals(float dt);
    void AdvanceLinkTraversals(float dt);
    void DestroyQueries();
    void QueueRequest(int32_t index, AgentSlot& slot, PolygonRef polygon, const Vector3f& point);
    // A failed repair sets the request state to 0 but leaves the agent's queue entry, and the
    // same update queues the agent again: the queue has one entry per slot, so the stale entry
    // goes first. Main thread (the repair runs in the parallel step).
    void DropStaleRequest(int32_t index);
    void MakePathStale(int32_t index, AgentSlot& slot);
    void RelocateAgent(int32_t index, AgentSlot& slot);
    void ResetAfterFailedRepair(AgentSlot& slot, PolygonRef polygon, const Vector3f& point);
    void FinishRequest(int32_t queueIndex);
    // Serves one queued agent; false when the entry stays queued.
    bool ServeRequest(int32_t index, AgentSlot& slot, int32_t& budget);
    void KeepDebugRecord(CrowdHandle owner, PathSearchDebugHolder record);
    void DropDebugRecord(CrowdHandle owner);
    Vector3f SearchExtents(const AgentSlot& slot) const
    {
        const float r = slot.m_Params.radius;
        return Vector3f(20 * r, 15 * r, 20 * r);
    }

    NavQuery* m_WorkerQueries[kWorkerQueryCount] = {};
    int32_t m_MaxAgents = 0;
    int32_t m_FreeAgent = 0;
    int32_t m_ActiveAgentCount = 0;
    int32_t m_MaxObstacles = 0;
    int32_t m_FreeObstacle = 0;
    int32_t m_ActiveObstacleCount = 0;
    PathQueryFilter* m_DefaultFilter = nullptr;
    dynamic_array<AgentSlot> m_Agents{kMemAI};
    dynamic_array<LinkTraversal> m_LinkTraversals{kMemAI};
    dynamic_array<PathQueryFilter> m_AgentFilters{kMemAI};
    dynamic_array<PolygonRef> m_PathBuffer{kMemAI};
    dynamic_array<ObstacleSlot> m_Obstacles{kMemAI};
    dynamic_array<int32_t> m_RequestQueue{kMemAI};
    dynamic_array<int32_t> m_ActiveAgents{kMemAI};
    dynamic_array<int32_t> m_ActiveObstacles{kMemAI};
    SlicedPathSearch m_PathSearch;
    AvoidanceSettings m_AvoidanceSettings[kAvoidanceQualityCount] = {};
    NeighbourGrid* m_NeighbourGrid = nullptr;
    // The off-mesh links some agent is crossing.
    OccupiedLinkSet m_OccupiedLinks;
    std::vector<PathSearchDebugHolder, NavMeshAIAllocator<PathSearchDebugHolder>> m_DebugRecords;
    bool m_RecordPathSearchDebug = false;
    float m_PredictionTime = 2.0f;
    int32_t m_PathIterationsPerFrame = 100;
    int32_t m_CurrentRequestId = 0;
    int32_t m_RequestCount = 0;
    NavQuery* m_Query = nullptr;
    const NavMeshHeightQuery* m_HeightQuery = nullptr;
    dynamic_array<Vector3f> m_SnapshotPositions{kMemAI};
    dynamic_array<Vector3f> m_SnapshotVelocities{kMemAI};
    bool m_UseSnapshot = false;
    bool m_ForceSingleThreaded = false;
    bool m_BruteForceNeighbours = false;
};
