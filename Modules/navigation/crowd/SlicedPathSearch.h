#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Modules/navigation/NavQuery.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <memory>

class TiledNavMesh;

// What one finished search visited, kept for diagnostics while the crowd records them:
// the ends asked for and, per visited node, its parent's index (-1 for none), its
// polygon and its node word (the query's parent, open and closed bits).
struct PathSearchDebugRecord
{
    struct Node
    {
        PolygonRef polygon;
        uint32_t value;
    };
    uint64_t owner = 0; // the agent's crowd handle
    PolygonRef startPoly = 0;
    PolygonRef endPoly = 0;
    Vector3f startPos{0, 0, 0};
    Vector3f endPos{0, 0, 0};
    int32_t visitedCount = 0;
    dynamic_array<int32_t> parents{kMemAI};
    dynamic_array<Node> nodes{kMemAI};

    // Copies the nodes of the query's last search.
    void Capture(const NavQuery& query, PolygonRef start, PolygonRef end, const Vector3f& from, const Vector3f& to);
};

struct PathSearchDebugRecordDelete
{
    void operator()(PathSearchDebugRecord* record) const;
};
// Allocated under the AI label; null when memory runs out.
typedef std::unique_ptr<PathSearchDebugRecord, PathSearchDebugRecordDelete> PathSearchDebugHolder;
PathSearchDebugHolder NewPathSearchDebugRecord();

// The crowd's one incremental path search: a request at a time, advanced a budget of
// iterations per update, its finished path held until taken (or dropped after three
// updates nobody took it). Request ids are never 0. Main thread.
class SlicedPathSearch
{
public:
    SlicedPathSearch() = default;
    ~SlicedPathSearch();
    SlicedPathSearch(const SlicedPathSearch&) = delete;
    SlicedPathSearch& operator=(const SlicedPathSearch&) = delete;

    // The search's own query of maxNodes nodes; false when it cannot be made.
    bool Init(int32_t pathGranularity, int32_t maxNodes, const TiledNavMesh* mesh);
    // 0 while a search is in the slot, else the new request's id.
    // recordDebug keeps what the search visited for TakePath's holder; a request drops
    // the previous search's record.
    int32_t Request(PolygonRef startPoly, PolygonRef endPoly, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter& filter,
        bool recordDebug = false);
    // Advances the search by at most maxIterations; the status word (0 without request).
    NavMeshStatus Update(int32_t maxIterations, int32_t* iterationsUsed);
    void Cancel();
    NavMeshStatus GetStatus(int32_t requestId) const { return requestId == m_RequestId && requestId != 0 ? m_SearchStatus : NavMeshStatus(kNavMeshFailure); }
    int32_t GetPathSize(int32_t requestId) const { return requestId == m_RequestId && requestId != 0 ? m_PathCount : 0; }
    // The path it delivers will be stale (the agent's filter changed meanwhile).
    void DropPartialResult(int32_t requestId);
    // Copies the finished path and frees the slot; the version is 0 when the search ran
    // out of nodes. The search's debug record, if any, moves into debug when given.
    NavMeshStatus TakePath(int32_t requestId, PolygonRef* destination, int32_t maxCount, int32_t* count, Vector3f* endPos, int32_t* version,
        PathSearchDebugHolder* debug = nullptr);
    int32_t GetRequestId() const { return m_RequestId; }
    // For tests of the id sequence.
    void SetNextRequestId(int32_t id) { m_NextRequestId = id; }

private:
    void Release();

    int32_t m_RequestId = 0;
    Vector3f m_StartPos{0, 0, 0};
    Vector3f m_EndPos{0, 0, 0};
    PolygonRef m_StartPoly = 0;
    PolygonRef m_EndPoly = 0;
    dynamic_array<PolygonRef> m_ResultPath{kMemDynamicArray};
    int32_t m_PathCount = 0;
    NavMeshStatus m_SearchStatus = 0;
    int32_t m_UpdatesSinceDone = 0;
    int32_t m_NavMeshVersion = 0;
    PathQueryFilter m_Filter;
    int32_t m_PathGranularity = 32;
    int32_t m_NextRequestId = 1;
    bool m_RecordDebug = false;
    PathSearchDebugHolder m_DebugRecord;
    NavQuery* m_SearchQuery = nullptr;
};
