#pragma once

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/carving/NavMeshCarveShape.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class NavMeshObstacle;

// The request to carve one tile of a surface with copies of the shapes that touch it.
struct TileCarveData
{
    int32_t m_SurfaceID = 0;
    int32_t m_TileIndex = 0;
    Vector3f m_Position{0, 0, 0};
    Quaternionf m_Rotation = Quaternionf::identity;
    dynamic_array<NavMeshCarveShape> m_Shapes{kMemAI};
};

// Its outcome: 0 carved (null data: nothing left), 1 unchanged, 2 failed.
struct TileCarveResult
{
    uint8_t* m_Data = nullptr;
    int32_t m_DataSize = 0;
    int32_t m_Status = 0;
};

// The batch in flight; one per process.
struct TileCarveJobData
{
    uint32_t m_Count = 0;
    TileCarveData* m_Jobs = nullptr;
    TileCarveResult* m_Results = nullptr;
};

// Whether shape a goes before b: centre x, then z, then y ascending; the larger first.
bool CompareCarveShapes(const NavMeshCarveShape& a, const NavMeshCarveShape& b);
// Carves request index of the batch: the tile's baked data by its sorted shapes.
void CarveTileJob(void* jobData, uint32_t index);

// One carving obstacle's slot: its shape and the footprint last published.
struct CarveObstacleSlot
{
    NavMeshCarveShape m_Shape;
    MinMaxAABB m_Footprint;
    NavMeshObstacle* m_Obstacle = nullptr;
    int32_t m_Version = -1;
};

// The bookkeeping between carving obstacles and the tile carver: which tiles the
// obstacles' old and new footprints touch, the batch of carve jobs over them and the
// results swapped into the nav mesh through the manager. Main thread only; the jobs
// read private copies.
class NavMeshCarving
{
public:
    // The batch's job list lives in the navigation memory like the rest of the batch.
    typedef std::vector<TileCarveData, NavMeshAIAllocator<TileCarveData>> CarveJobVector;

    NavMeshCarving() = default;
    ~NavMeshCarving();
    NavMeshCarving(const NavMeshCarving&) = delete;
    NavMeshCarving& operator=(const NavMeshCarving&) = delete;

    void AddObstacle(NavMeshObstacle& obstacle, int32_t& handle);
    void RemoveObstacle(int32_t& handle);
    void AddPendingSurface(int32_t surfaceID);
    void PrepareCarveJobs();
    void ScheduleCarveJobs();
    void ApplyCarveResults();

    const CarveJobVector& GetJobs() const { return m_Jobs; }
    const dynamic_array<TileCarveResult>& GetResults() const { return m_Results; }
    const dynamic_array<CarveObstacleSlot>& GetSlots() const { return m_Slots; }
    const dynamic_array<int32_t>& GetPendingSurfaces() const { return m_PendingSurfaces; }
    const dynamic_array<MinMaxAABB>& GetDirtyBounds() const { return m_DirtyBounds; }

private:
    bool CollectShapesForTile(TileCarveData& job, const MinMaxAABB& world, const dynamic_array<MinMaxAABB>& fresh) const;
    void CollectTouchingShapes(TileCarveData& job, const MinMaxAABB& world) const;

    JobWaitHandle m_Fence;
    dynamic_array<int32_t> m_PendingSurfaces{kMemAI};
    CarveJobVector m_Jobs;
    dynamic_array<CarveObstacleSlot> m_Slots{kMemAI};
    dynamic_array<int32_t> m_FreeSlots{kMemAI};
    dynamic_array<MinMaxAABB> m_DirtyBounds{kMemAI};
    dynamic_array<TileCarveResult> m_Results{kMemAI};
};
