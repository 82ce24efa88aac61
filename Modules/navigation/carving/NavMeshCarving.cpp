/*
 * Turns obstacle changes into re-carved nav mesh tiles. Slots remember the shape and footprint
 * last read from an obstacle; PrepareCarveJobs compares versions, finds the tiles that old and new
 * footprints touch and builds a request for each one to carve. ScheduleCarveJobs points the shared
 * batch at those arrays and runs CarveTileJob over them; ApplyCarveResults waits, then hands the
 * outcomes to the manager. The three run in that order, and neither array may change between
 * scheduling and applying, since the batch holds raw pointers into them.
 */
#include "Modules/navigation/carving/NavMeshCarving.h"

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/CarveTile.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>

namespace
{
    // The one batch of the process: the job system reads it while the batch runs.
    TileCarveJobData s_CarveJobData;

    bool Touches(const MinMaxAABB& a, const MinMaxAABB& b)
    {
        return IntersectMinMaxAABBs(a, b);
    }
}

// Comparing key by key makes the order independent of the slot a shape sits in; shapes equal in
// centre and size may still come out either way round.
bool CompareCarveShapes(const NavMeshCarveShape& a, const NavMeshCarveShape& b)
{
    if (a.m_Center.x != b.m_Center.x)
        return a.m_Center.x < b.m_Center.x;
    if (a.m_Center.z != b.m_Center.z)
        return a.m_Center.z < b.m_Center.z;
    if (a.m_Center.y != b.m_Center.y)
        return a.m_Center.y < b.m_Center.y;
    return SqrMagnitude(a.m_Extents) > SqrMagnitude(b.m_Extents);
}

// May run in parallel for different indices: a call writes just its own request and result, so no
// lock is needed between them.
void CarveTileJob(void* jobData, uint32_t index)
{
    TileCarveJobData& batch = *static_cast<TileCarveJobData*>(jobData);
    TileCarveData& request = batch.m_Jobs[index];
    TileCarveResult& result = batch.m_Results[index];
    // Failure is the starting value, so the early return below reports it with null data, and
    // ApplyCarveResults then removes the tile.
    result.m_Status = kCarveTileFailed;
    result.m_Data = nullptr;
    result.m_DataSize = 0;
    const NavMeshManager* manager = GetNavMeshManagerPtr();
    const NavMeshTileData* tile = manager != nullptr ? manager->GetTileData(request.m_SurfaceID, request.m_TileIndex) : nullptr;
    const NavMeshBuildSettings* settings = manager != nullptr ? manager->GetSurfaceBuildSettings(request.m_SurfaceID) : nullptr;
    if (tile == nullptr || settings == nullptr)
        return;
    if (!request.m_Shapes.empty())
        std::sort(request.m_Shapes.begin(), request.m_Shapes.end(), CompareCarveShapes);
    const dynamic_array<uint8_t>& bytes = tile->m_MeshData;
    // Carving starts from the tile's baked data, so the request must list each shape that touches
    // the tile, not just the changed ones. A cell size of 0.25 goes in as about 0.0039.
    result.m_Status = CarveTile(&result.m_Data, &result.m_DataSize, bytes.data(), int32_t(bytes.size()), request.m_Shapes.data(), int32_t(request.m_Shapes.size()),
        settings->agentHeight, settings->agentRadius, settings->cellSize * 0.015625f, request.m_Position, request.m_Rotation);
}

NavMeshCarving::~NavMeshCarving()
{
    // Jobs still running read m_Jobs and write m_Results, so the wait must come before either is
    // destroyed.
    if (!m_Fence.IsEmpty())
        WaitForJobs(m_Fence);
    for (TileCarveResult& result : m_Results)
        if (result.m_Data != nullptr)
            FreeWithLabel(result.m_Data, kMemAI);
}

// The handle is the slot's index. Freed slots are reused last in, first out, and live ones keep
// their index: after slot 1 of three is removed, the next obstacle gets handle 1.
void NavMeshCarving::AddObstacle(NavMeshObstacle& obstacle, int32_t& handle)
{
    int32_t slot;
    if (!m_FreeSlots.empty())
    {
        slot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
    }
    else
    {
        if (m_Slots.size() == m_Slots.capacity())
            m_Slots.reserve(std::max<size_t>(1, m_Slots.capacity() * 2));
        slot = int32_t(m_Slots.size());
        m_Slots.push_back(CarveObstacleSlot());
    }
    handle = slot;
    CarveObstacleSlot& record = m_Slots[size_t(slot)];
    record.m_Obstacle = &obstacle;
    record.m_Version = -1;
    record.m_Shape = NavMeshCarveShape();
    record.m_Shape.m_Shape = 0;
    record.m_Shape.m_XAxis = record.m_Shape.m_YAxis = record.m_Shape.m_ZAxis = Vector3f(0, 0, 0);
    record.m_Shape.m_Bounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void NavMeshCarving::RemoveObstacle(int32_t& handle)
{
    // A handle of -1, one out of range or one whose slot is vacant is just reset to -1, so a
    // second removal changes nothing else.
    if (handle < 0 || size_t(handle) >= m_Slots.size() || m_Slots[size_t(handle)].m_Obstacle == nullptr)
    {
        handle = -1;
        return;
    }
    CarveObstacleSlot& slot = m_Slots[size_t(handle)];
    slot.m_Obstacle = nullptr;
    // The footprint outlives the obstacle as a dirty box, which makes the next PrepareCarveJobs
    // rebuild the tiles it covered.
    m_DirtyBounds.push_back(slot.m_Footprint);
    m_FreeSlots.push_back(handle);
    handle = -1;
}

void NavMeshCarving::AddPendingSurface(int32_t surfaceID)
{
    // The list stays sorted and free of duplicates, because PrepareCarveJobs searches it by
    // halving: adding 7 to 2, 5, 9 gives 2, 5, 7, 9, and adding 5 again changes nothing.
    auto it = std::lower_bound(m_PendingSurfaces.begin(), m_PendingSurfaces.end(), surfaceID);
    if (it != m_PendingSurfaces.end() && *it == surfaceID)
        return;
    m_PendingSurfaces.insert(it, surfaceID);
}

void NavMeshCarving::CollectTouchingShapes(TileCarveData& job, const MinMaxAABB& world) const
{
    for (const CarveObstacleSlot& slot : m_Slots)
        if (slot.m_Obstacle != nullptr && Touches(slot.m_Footprint, world))
            job.m_Shapes.push_back(slot.m_Shape);
}

// A dirty box forces the carve even when no shape is left, so that a tile an obstacle has left can
// get its uncarved form back. A fresh box merely makes the tile a candidate.
bool NavMeshCarving::CollectShapesForTile(TileCarveData& job, const MinMaxAABB& world, const dynamic_array<MinMaxAABB>& fresh) const
{
    bool forced = false;
    for (const MinMaxAABB& box : m_DirtyBounds)
        if (Touches(box, world))
        {
            forced = true;
            break;
        }
    if (!forced)
    {
        bool candidate = false;
        for (const MinMaxAABB& box : fresh)
            if (Touches(box, world))
            {
                candidate = true;
                break;
            }
        if (!candidate)
            return false;
    }
    CollectTouchingShapes(job, world);
    return forced || !job.m_Shapes.empty();
}

// The previous batch must have been applied first, because this appends to m_Jobs and may move
// both arrays.
void NavMeshCarving::PrepareCarveJobs()
{
    if (m_Slots.empty() && m_DirtyBounds.empty())
        return;
    dynamic_array<MinMaxAABB> fresh(kMemTempAlloc);
    for (CarveObstacleSlot& slot : m_Slots)
    {
        if (slot.m_Obstacle == nullptr || slot.m_Version == slot.m_Obstacle->GetCarveVersion())
            continue;
        slot.m_Version = slot.m_Obstacle->GetCarveVersion();
        // The old footprint has to be saved before the new shape overwrites it. An obstacle moving
        // from x 0..1 to x 10..11 then dirties the tiles it left and makes those it reached
        // candidates.
        m_DirtyBounds.push_back(slot.m_Footprint);
        slot.m_Obstacle->GetCarveShape(slot.m_Shape);
        slot.m_Footprint = slot.m_Shape.m_Bounds;
        fresh.push_back(slot.m_Footprint);
    }
    if (fresh.empty() && m_DirtyBounds.empty() && m_PendingSurfaces.empty())
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    dynamic_array<NavMeshManager::TileBoundsRecord> tiles(kMemTempAlloc);
    if (manager != nullptr)
        manager->CollectTileBounds(tiles);
    int32_t currentSurface = 0;
    Matrix4x4f transform;
    transform.SetIdentity();
    Vector3f position(0, 0, 0);
    Quaternionf rotation = Quaternionf::identity;
    bool pending = false;
    for (const NavMeshManager::TileBoundsRecord& tile : tiles)
    {
        const NavMeshBuildSettings* settings = manager->GetSurfaceBuildSettings(tile.m_SurfaceID);
        // The tile box grows sideways by 1.415 agent radii and upwards by the agent height, so
        // obstacles beside or above the tile count too. Radius 0.5 and height 2 turn x 0..10, y
        // 0..1 into x -0.7075..10.7075, y 0..3.
        const float radius = settings != nullptr ? settings->agentRadius * 1.415f : 0.0f;
        const float height = settings != nullptr ? settings->agentHeight : 0.0f;
        const MinMaxAABB widened(Vector3f(tile.m_Min.x - radius, tile.m_Min.y, tile.m_Min.z - radius),
            Vector3f(tile.m_Max.x + radius, tile.m_Max.y + height, tile.m_Max.z + radius));
        if (tile.m_SurfaceID != currentSurface)
        {
            position = Vector3f(0, 0, 0);
            rotation = Quaternionf::identity;
            if (manager->GetNavMesh() != nullptr)
                manager->GetNavMesh()->GetInstanceTransform(tile.m_SurfaceID, &position, &rotation);
            transform.SetTR(position, rotation);
            pending = std::binary_search(m_PendingSurfaces.begin(), m_PendingSurfaces.end(), tile.m_SurfaceID);
            currentSurface = tile.m_SurfaceID;
        }
        const MinMaxAABB world = TransformMinMaxAABB(widened, transform);
        TileCarveData job;
        job.m_SurfaceID = tile.m_SurfaceID;
        job.m_TileIndex = tile.m_TileIndex;
        job.m_Position = position;
        job.m_Rotation = rotation;
        bool carve;
        if (pending)
        {
            // On a pending surface any touching obstacle is enough, changed or not; tiles without
            // one are left as they are.
            CollectTouchingShapes(job, world);
            carve = !job.m_Shapes.empty();
        }
        else
            carve = CollectShapesForTile(job, world, fresh);
        if (carve)
            m_Jobs.push_back(std::move(job));
    }
    if (m_Results.capacity() < m_Jobs.size())
        m_Results.reserve(m_Jobs.size());
    m_Results.resize_initialized(m_Jobs.size(), TileCarveResult());
    m_DirtyBounds.clear();
    m_PendingSurfaces.clear();
}

void NavMeshCarving::ScheduleCarveJobs()
{
    if (m_Jobs.empty())
        return;
    s_CarveJobData.m_Count = uint32_t(m_Jobs.size());
    s_CarveJobData.m_Jobs = m_Jobs.data();
    s_CarveJobData.m_Results = m_Results.data();
    // Without a job system (tools, fuzzing) the batch is carved here and now.
    if (!JobQueueExists())
    {
        // This path schedules nothing on the fence, so ApplyCarveResults has no wait for it.
        for (uint32_t i = 0; i < s_CarveJobData.m_Count; ++i)
            CarveTileJob(&s_CarveJobData, i);
        return;
    }
    ScheduleJobParallelFor(m_Fence, CarveTileJob, &s_CarveJobData, s_CarveJobData.m_Count, nullptr, 1);
}

void NavMeshCarving::ApplyCarveResults()
{
    if (!m_Fence.IsEmpty())
    {
        WaitForJobs(m_Fence);
        m_Fence.Clear();
    }
    NavMeshManager* manager = GetNavMeshManagerPtr();
    for (size_t i = 0; i < m_Jobs.size(); ++i)
    {
        const TileCarveData& job = m_Jobs[i];
        TileCarveResult& result = m_Results[i];
        if (manager == nullptr)
        {
            if (result.m_Data != nullptr)
                FreeWithLabel(result.m_Data, kMemAI);
        }
        else if (result.m_Status == kCarveTileUnchanged)
            manager->RestoreSurfaceTile(job.m_SurfaceID, job.m_TileIndex);
        else if (result.m_Status == kCarveTileCarved)
        {
            // The tile now in place goes first, even when carving left nothing to add. A buffer
            // given to AddCarvedTile is not freed here: it passes to the manager.
            manager->RemoveSurfaceTile(job.m_SurfaceID, job.m_TileIndex);
            if (result.m_Data != nullptr && result.m_DataSize > 0)
                manager->AddCarvedTile(job.m_SurfaceID, job.m_TileIndex, result.m_Data, result.m_DataSize);
            else if (result.m_Data != nullptr)
                FreeWithLabel(result.m_Data, kMemAI);
        }
        else
        {
            manager->RemoveSurfaceTile(job.m_SurfaceID, job.m_TileIndex);
            if (result.m_Data != nullptr)
                FreeWithLabel(result.m_Data, kMemAI);
        }
        result.m_Data = nullptr;
    }
    m_Jobs.clear();
    // Swapping with an empty array gives the result memory back on return, whereas the cleared
    // m_Jobs keeps its capacity.
    dynamic_array<TileCarveResult> released(kMemAI);
    m_Results.swap(released);
}
