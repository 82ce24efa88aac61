/*
 * Spreads one polygon path search over several calls. Request only stores the ends and a copy of
 * the filter; the next Update starts the query, and that call and later ones step it within their
 * iteration budgets until it succeeds or fails. A success is copied into m_ResultPath, where
 * TakePath collects it under the request's id. A nonzero m_RequestId marks the slot as taken,
 * while m_SearchStatus is 0 until the search has begun. Init has to succeed before a request can
 * yield a path.
 */
#include "Modules/navigation/crowd/SlicedPathSearch.h"

#include "Modules/navigation/TiledNavMesh.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

void PathSearchDebugRecord::Capture(const NavQuery& query, PolygonRef start, PolygonRef end, const Vector3f& from, const Vector3f& to)
{
    startPoly = start;
    endPoly = end;
    startPos = from;
    endPos = to;
    const SearchNodePool& pool = query.GetNodePool();
    visitedCount = pool.GetNodeCount();
    parents.resize_uninitialized(size_t(visitedCount));
    nodes.resize_uninitialized(size_t(visitedCount));
    for (int32_t i = 0; i < visitedCount; ++i)
    {
        const SearchNode& node = *pool.AtIndex(uint32_t(i));
        // The link holds the parent's index plus one, so a masked value of 5 gives parent 4 and 0
        // gives -1.
        parents[size_t(i)] = int32_t(node.link & kSearchNodeParentMask) - 1;
        nodes[size_t(i)] = Node{node.id, node.link};
    }
}

void PathSearchDebugRecordDelete::operator()(PathSearchDebugRecord* record) const
{
    // The record was built by placement new in labelled memory, so it needs an explicit destructor
    // call and a free under the same label.
    record->~PathSearchDebugRecord();
    FreeWithLabel(record, kMemAI);
}

PathSearchDebugHolder NewPathSearchDebugRecord()
{
    void* memory = MallocWithLabel(sizeof(PathSearchDebugRecord), alignof(PathSearchDebugRecord), kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
    return PathSearchDebugHolder(memory != nullptr ? new (memory) PathSearchDebugRecord() : nullptr);
}

SlicedPathSearch::~SlicedPathSearch()
{
    Release();
}

void SlicedPathSearch::Release()
{
    if (m_SearchQuery == nullptr)
        return;
    m_SearchQuery->~NavQuery();
    FreeWithLabel(m_SearchQuery, kMemAI);
    m_SearchQuery = nullptr;
}

// May be called again: the old query goes first, and m_NextRequestId is kept so that ids run on.
// After a failure the query is null, which Update turns into a failed search.
bool SlicedPathSearch::Init(int32_t pathGranularity, int32_t maxNodes, const TiledNavMesh* mesh)
{
    Release();
    void* memory = MallocWithLabel(sizeof(NavQuery), 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
    if (memory == nullptr)
        return false;
    m_SearchQuery = new (memory) NavQuery();
    if (NavMeshStatusFailed(m_SearchQuery->InitQuery(mesh, maxNodes)))
    {
        Release();
        return false;
    }
    m_PathCount = 0;
    m_RequestId = 0;
    // At least 1, since Update divides by it.
    m_PathGranularity = std::max(pathGranularity, 1);
    m_ResultPath.resize_initialized(size_t(m_PathGranularity));
    return true;
}

int32_t SlicedPathSearch::Request(PolygonRef startPoly, PolygonRef endPoly, const Vector3f& startPos, const Vector3f& endPos, const PathQueryFilter& filter,
    bool recordDebug)
{
    if (m_RequestId != 0)
        return 0;
    m_RequestId = m_NextRequestId;
    // Every 32-bit value but 0 in turn: past the largest comes the smallest, past -1 comes 1.
    const int32_t next = int32_t(uint32_t(m_NextRequestId) + 1u);
    m_NextRequestId = next == 0 ? 1 : next;
    m_StartPoly = startPoly;
    m_EndPoly = endPoly;
    m_StartPos = startPos;
    m_EndPos = endPos;
    m_Filter = filter;
    m_SearchStatus = 0;
    m_PathCount = 0;
    m_UpdatesSinceDone = 0;
    m_RecordDebug = recordDebug;
    m_DebugRecord.reset();
    return m_RequestId;
}

NavMeshStatus SlicedPathSearch::Update(int32_t maxIterations, int32_t* iterationsUsed)
{
    if (iterationsUsed != nullptr)
        *iterationsUsed = 0;
    if (m_RequestId == 0)
        return 0;
    // The update that finishes a search is not counted: the next two still return its status, the
    // third clears the slot and returns 0.
    if (m_SearchStatus != 0 && !NavMeshStatusInProgress(m_SearchStatus))
    {
        // Finished and not taken: dropped after the third look.
        if (++m_UpdatesSinceDone >= 3)
        {
            m_RequestId = 0;
            m_SearchStatus = 0;
        }
        return m_SearchStatus;
    }
    if (m_SearchQuery == nullptr)
    {
        m_SearchStatus = kNavMeshFailure;
        return m_SearchStatus;
    }
    if (m_SearchStatus == 0)
    {
        m_SearchStatus = m_SearchQuery->BeginPathSearch(m_StartPoly, m_EndPoly, m_StartPos, m_EndPos, &m_Filter);
        const TiledNavMesh* mesh = m_SearchQuery->GetMesh();
        // Read once at the start, so off-mesh changes made while the search runs leave the path
        // with the older counter value.
        m_NavMeshVersion = mesh != nullptr ? int32_t(mesh->GetOffMeshChangeCounter()) : 0;
    }
    if (NavMeshStatusInProgress(m_SearchStatus))
    {
        int done = 0;
        m_SearchStatus = m_SearchQuery->StepPathSearch(maxIterations, &done);
        if (iterationsUsed != nullptr)
            *iterationsUsed = done;
    }
    if (NavMeshStatusSucceeded(m_SearchStatus))
    {
        // EndPathSearch and CopySearchPath return status words of their own, so these two flags
        // are saved here and put back afterwards.
        const NavMeshStatus details = m_SearchStatus & (kNavMeshPartialResult | kNavMeshOutOfNodes);
        int nodes = 0;
        NavMeshStatus status = m_SearchQuery->EndPathSearch(&nodes);
        if (NavMeshStatusSucceeded(status))
        {
            const size_t granularity = size_t(m_PathGranularity);
            // Rounds up to whole granules, at least one: with a granularity of 32, 33 nodes need
            // 64 entries and 0 nodes need 32.
            const size_t needed = ((size_t(std::max(nodes, 1)) + granularity - 1) / granularity) * granularity;
            if (m_ResultPath.size() < needed)
                m_ResultPath.resize_initialized(needed, true);
            int count = 0;
            status = m_SearchQuery->CopySearchPath(m_ResultPath.data(), &count, int(m_ResultPath.size())) | (status & kNavMeshPartialResult);
            m_PathCount = count;
        }
        m_SearchStatus = status | details;
        if (m_RecordDebug && (m_DebugRecord = NewPathSearchDebugRecord()) != nullptr)
            m_DebugRecord->Capture(*m_SearchQuery, m_StartPoly, m_EndPoly, m_StartPos, m_EndPos);
    }
    return m_SearchStatus;
}

void SlicedPathSearch::Cancel()
{
    m_RequestId = 0;
    m_SearchStatus = 0;
}

void SlicedPathSearch::DropPartialResult(int32_t requestId)
{
    if (requestId != 0 && requestId == m_RequestId && NavMeshStatusInProgress(m_SearchStatus))
        m_NavMeshVersion = 0;
}

// Success means only that the id matched and the slot is now free. How the search ended must be
// read from GetStatus before this call, because afterwards the id is no longer known. On a wrong
// id the outputs stay as they were.
NavMeshStatus SlicedPathSearch::TakePath(int32_t requestId, PolygonRef* destination, int32_t maxCount, int32_t* count, Vector3f* endPos, int32_t* version,
    PathSearchDebugHolder* debug)
{
    if (requestId == 0 || requestId != m_RequestId)
        return kNavMeshFailure;
    // A path longer than maxCount is cut to its first polygons.
    const int32_t n = std::min(std::max(maxCount, 0), m_PathCount);
    if (n > 0)
        std::memcpy(destination, m_ResultPath.data(), size_t(n) * sizeof(PolygonRef));
    *count = n;
    *endPos = m_EndPos;
    *version = (m_SearchStatus & kNavMeshOutOfNodes) != 0 ? 0 : m_NavMeshVersion;
    if (debug != nullptr)
        *debug = std::move(m_DebugRecord);
    m_RequestId = 0;
    m_SearchStatus = 0;
    return kNavMeshSuccess;
}
