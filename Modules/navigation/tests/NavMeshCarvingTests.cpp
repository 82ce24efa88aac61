// Carving at work: the carve job's order and statuses, the bookkeeping's slots and
// pending surfaces, and obstacles cutting holes into the manager's loaded tiles.
#include "Modules/navigation/carving/NavMeshCarving.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/CarveTile.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The size goes into all three extents, so the shape reaches that far from its centre along each
// axis.
NavMeshCarveShape ShapeAt(const Vector3f& center, float size)
{
    NavMeshCarveShape shape;
    shape.m_Center = center;
    shape.m_Extents = Vector3f(size, size, size);
    return shape;
}

// One obstacle the bookkeeping only stores (never refreshed).
struct ProducedObstacle
{
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(
        Object::Produce(&NavMeshObstacle::s_TypeRecord, &NavMeshObstacle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Nothing else owns the produced object. A bookkeeping that stores it must be declared after
    // it, so that it is destroyed first.
    ~ProducedObstacle() { DeleteObject(obstacle); }
};

// Scenes of carving obstacles over grid tiles loaded into the process's manager.
class CarvingField : public ::testing::Test
{
protected:
    // The manager belongs to the process and outlives each test, and so do its obstacle slots;
    // only the data object is made afresh.
    void SetUp() override
    {
        m_Manager = GetNavMeshManagerPtr();
        ASSERT_NE(nullptr, m_Manager);
        m_Data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }
    void TearDown() override
    {
        // Objects go in the reverse order of their creation.
        for (size_t i = m_Objects.size(); i-- > 0;)
            DestroyObjectImmediate(m_Objects[i]);
        // Runs while the surface is still loaded, so the removed obstacles' footprints are worked
        // off before the next test.
        Frame();
        // Zero means that LoadTiles never ran or was refused, and then there is nothing to unload.
        if (m_Surface != 0)
            m_Manager->RemoveNavMeshData(m_Surface);
        // Comes after the unloading, because an uncarved tile in the manager points straight into
        // this object's bytes.
        DeleteObject(m_Data);
    }

    // Tiles of 4 × 4 quads, 8 units wide, side by side in x.
    void LoadTiles(int count)
    {
        m_Data->m_NavMeshBuildSettings.cellSize = 1;
        m_Data->m_NavMeshBuildSettings.tileSize = 8;
        m_Data->m_NavMeshBuildSettings.agentRadius = 0.5f;
        m_Data->m_NavMeshBuildSettings.agentHeight = 2.0f;
        for (int i = 0; i < count; ++i)
        {
            // Tile i covers x from 8 * i to 8 * i + 8 and z from 0 to 8, so tile 2 spans x 16 to
            // 24.
            GridTileDesc desc;
            desc.tileX = i;
            desc.nx = desc.nz = 4;
            desc.size = 8.0f;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            m_Data->m_NavMeshTiles.push_back(tile);
        }
        // All tiles are appended before this call. Appending later could move the stored bytes
        // that the manager's tiles point at.
        m_Surface = m_Manager->AddNavMeshData(m_Data);
        ASSERT_NE(0, m_Surface);
        ASSERT_NE(nullptr, m_Manager->GetCarving());
    }

    // The extents are half sizes: extents of 1 around x 4 cover x 3 to 5. The object is remembered
    // for TearDown, so callers need not destroy it.
    NavMeshObstacle* MakeObstacle(const Vector3f& at, const Vector3f& extents)
    {
        GameObject* object = CreateGameObjectWithHideFlags("Gate", false, 0, "Transform", nullptr);
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(at);
        NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord));
        obstacle->SetExtents(extents);
        obstacle->SetCarving(true);
        // Lets the obstacle carve at once, without first having to stand still for a while.
        obstacle->SetCarveOnlyStationary(false);
        // Activation comes last, so that the obstacle is already placed and configured when it
        // becomes active.
        object->Activate();
        return obstacle;
    }

    // The obstacle stage; its batch lands as the next navigation stage would land it.
    void Frame()
    {
        m_Manager->UpdateObstacleStage();
        m_Manager->ApplyCarving();
    }

    // True when some navigable ground lies within the given distance of the point; where it was
    // found is thrown away. The distance must stay smaller than the hole being tested, or ground
    // at the rim would count.
    bool Walkable(const Vector3f& at, float within)
    {
        NavMeshHit hit;
        PathQueryFilter filter;
        return m_Manager->SamplePosition(hit, at, filter, within);
    }

    // Whether the manager holds the data's own bytes for the tile.
    bool Baked(int32_t tileIndex)
    {
        // Compares addresses and not contents: a carved tile lives in a buffer of its own, so it
        // never counts as baked. The surface must be loaded, as the lookup result is used
        // unchecked.
        const NavMeshManager::SurfaceInstance* surface = m_Manager->FindSurface(m_Surface);
        const NavMeshTile* tile = m_Manager->GetNavMesh()->TileFromRef(surface->m_TileRefs[size_t(tileIndex)]);
        return tile != nullptr && tile->data == m_Data->m_NavMeshTiles[size_t(tileIndex)].m_MeshData.data();
    }

    // Tile indices of the prepared jobs, sorted so that a test does not depend on the order in
    // which they were collected. The surface is not told apart.
    std::vector<int32_t> JobTiles()
    {
        std::vector<int32_t> tiles;
        for (const TileCarveData& job : m_Manager->GetCarving()->GetJobs())
            tiles.push_back(job.m_TileIndex);
        std::sort(tiles.begin(), tiles.end());
        return tiles;
    }

    NavMeshManager* m_Manager = nullptr;
    NavMeshData* m_Data = nullptr;
    // Zero while no surface is loaded.
    int32_t m_Surface = 0;
    std::vector<GameObject*> m_Objects;
};
}

TEST(CarveJob, ShapesAreOrderedByXThenZThenYAndTheLargerFirst)
{
    struct Case
    {
        const char* what;
        std::vector<NavMeshCarveShape> shapes;
        std::vector<Vector3f> order;
    };
    // In the first case x 0 leads despite its large y and z. The two shapes at x 1 are then
    // ordered by z, 1 before 2, although their y values, 5 and 0, would say the opposite.
    const Case cases[] = {
        {"x first, then z before y", {ShapeAt({1, 0, 2}, 1), ShapeAt({1, 5, 1}, 1), ShapeAt({0, 9, 9}, 1)}, {{0, 9, 9}, {1, 5, 1}, {1, 0, 2}}},
        {"equal x and z by y", {ShapeAt({1, 3, 1}, 1), ShapeAt({1, 2, 1}, 1)}, {{1, 2, 1}, {1, 3, 1}}},
    };
    for (const Case& c : cases)
    {
        std::vector<NavMeshCarveShape> shapes = c.shapes;
        std::sort(shapes.begin(), shapes.end(), CompareCarveShapes);
        for (size_t i = 0; i < shapes.size(); ++i)
            EXPECT_EQ(c.order[i], shapes[i].m_Center) << c.what << " " << i;
    }
    // With equal centres only the size decides. Both directions are checked, since a sort needs an
    // ordering that never holds both ways.
    EXPECT_TRUE(CompareCarveShapes(ShapeAt({1, 1, 1}, 2), ShapeAt({1, 1, 1}, 1)));
    EXPECT_FALSE(CompareCarveShapes(ShapeAt({1, 1, 1}, 1), ShapeAt({1, 1, 1}, 2)));
}

TEST(CarveJob, AnUnknownSurfaceFailsWithoutCarving)
{
    TileCarveData request;
    request.m_SurfaceID = 0x7FFF0001;
    request.m_Shapes.push_back(ShapeAt({1, 1, 1}, 1));
    TileCarveResult result;
    // Starts at a value other than the expected one, so the 2 below can only have been written by
    // the job.
    result.m_Status = 0;
    TileCarveJobData batch{1, &request, &result};
    // Called directly on this thread as item 0 of a batch of one, without the job queue.
    CarveTileJob(&batch, 0);
    EXPECT_EQ(2, result.m_Status);
    EXPECT_EQ(nullptr, result.m_Data);
    EXPECT_EQ(0, result.m_DataSize);
}

TEST(NavMeshCarving, FreedSlotsAreReusedLastFreedFirst)
{
    ProducedObstacle obstacle;
    NavMeshCarving carving;
    // The bookkeeping takes each handle by reference: adding writes the slot index into it and
    // removing resets it to -1.
    int32_t handles[6];
    for (int32_t& handle : handles)
        carving.AddObstacle(*obstacle.obstacle, handle);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i, handles[i]);
    // Slot 3 is freed before slot 5, so the next two additions must receive 5 and then 3.
    carving.RemoveObstacle(handles[3]);
    carving.RemoveObstacle(handles[5]);
    EXPECT_EQ(-1, handles[3]);
    // Each removal leaves one dirty box behind, where the ground has to be carved anew.
    EXPECT_EQ(2u, carving.GetDirtyBounds().size());
    int32_t first = -1, second = -1;
    carving.AddObstacle(*obstacle.obstacle, first);
    carving.AddObstacle(*obstacle.obstacle, second);
    EXPECT_EQ(5, first);
    EXPECT_EQ(3, second);
    // Both additions went into freed slots, so the list has not grown beyond its first six.
    EXPECT_EQ(6u, carving.GetSlots().size());
    // A stale handle frees nothing.
    int32_t stale = 9;
    // Index 9 lies past the six slots. The handle is still reset, but no further dirty box is
    // added.
    carving.RemoveObstacle(stale);
    EXPECT_EQ(-1, stale);
    EXPECT_EQ(2u, carving.GetDirtyBounds().size());
}

TEST(NavMeshCarving, PendingSurfacesAreKeptOnceAndWaitForWork)
{
    NavMeshCarving carving;
    carving.AddPendingSurface(7);
    carving.AddPendingSurface(3);
    carving.AddPendingSurface(7);
    ASSERT_EQ(2u, carving.GetPendingSurfaces().size());
    // The 7 was added first and again last, yet there are two entries and the 3 stands in front.
    EXPECT_EQ(3, carving.GetPendingSurfaces()[0]);
    // Without obstacles or dirty boxes preparing does nothing, and the surfaces stay.
    carving.PrepareCarveJobs();
    EXPECT_EQ(2u, carving.GetPendingSurfaces().size());
    EXPECT_TRUE(carving.GetJobs().empty());
}

TEST_F(CarvingField, AnObstacleAtRestCutsAHoleAndItsRemovalBringsTheBakedTileBack)
{
    LoadTiles(1);
    // Makes sure the ground is there beforehand; otherwise the missing ground further down would
    // prove nothing.
    ASSERT_TRUE(Walkable(Vector3f(4, 0, 4), 0.2f));
    NavMeshObstacle* gate = MakeObstacle(Vector3f(4, 0.5f, 4), Vector3f(1, 1, 1));
    Frame();
    EXPECT_FALSE(Baked(0));
    // The box covers x and z from 3 to 5, so the nearest ground left is at least 1 away, well
    // beyond the 0.2 searched.
    EXPECT_FALSE(Walkable(Vector3f(4, 0, 4), 0.2f));
    EXPECT_TRUE(Walkable(Vector3f(1, 0, 1), 0.2f));
    // A path across the hole goes round it.
    NavMeshPathRecord path;
    PathQueryFilter filter;
    EXPECT_GT(m_Manager->CalculatePolygonPath(path, Vector3f(1, 0, 4), Vector3f(7, 0, 4), filter), 0);
    Vector3f corners[16];
    const int32_t count = m_Manager->CalculatePathCorners(corners, 16, path);
    // A straight path would have two corners, its start and its end; a detour needs at least one
    // more.
    ASSERT_GE(count, 3);
    // Skips the end points, which lie on z 4 themselves. The box's sides are at z 3 and 5, so each
    // turn must be about 1 or more away from the middle line.
    for (int32_t i = 1; i + 1 < count; ++i)
        EXPECT_GT(std::fabs(corners[i].z - 4.0f), 0.9f) << i;

    // Deactivating is enough to withdraw the footprint. The tile is then handled again with no
    // shape left on it.
    gate->GetGameObjectPtr()->Deactivate(0);
    Frame();
    EXPECT_TRUE(Baked(0));
    EXPECT_TRUE(Walkable(Vector3f(4, 0, 4), 0.2f));
}

TEST_F(CarvingField, MovingAnObstacleRecarvesTheOldAndTheNewFootprintInOneBatch)
{
    // The batches run on the job system's workers (ThreadSanitizer runs this suite).
    ASSERT_TRUE(JobQueueExists());
    LoadTiles(3);
    NavMeshObstacle* gate = MakeObstacle(Vector3f(4, 0.5f, 4), Vector3f(1, 1, 1));
    Frame();
    EXPECT_FALSE(Baked(0));
    EXPECT_TRUE(Baked(1));
    EXPECT_TRUE(Baked(2));
    gate->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(20, 0.5f, 4));
    // The steps of a frame are taken one by one here, so that the jobs can be looked at between
    // preparing and scheduling.
    m_Manager->UpdateObstacles(0.1f);
    NavMeshCarving& carving = *m_Manager->GetCarving();
    carving.PrepareCarveJobs();
    // The old box spans x 3 to 5 in tile 0 and the new one x 19 to 21 in tile 2. Tile 1, x 8 to
    // 16, is touched by neither.
    EXPECT_EQ((std::vector<int32_t>{0, 2}), JobTiles());
    carving.ScheduleCarveJobs();
    // Follows the scheduling directly, and the tiles must be exchanged when it returns, so it has
    // to see the batch finished.
    carving.ApplyCarveResults();
    EXPECT_TRUE(Baked(0));
    EXPECT_TRUE(Baked(1));
    EXPECT_FALSE(Baked(2));
    EXPECT_FALSE(Walkable(Vector3f(20, 0, 4), 0.2f));
}

TEST_F(CarvingField, TilesAreWidenedSideways1415TimesTheRadiusAndUpwardByTheAgentHeight)
{
    LoadTiles(1);
    // The tile spans x 0 .. 8 at height 0; the agent radius 0.5 widens it to 8.7075
    // sideways, the agent height 2 raises its top to 2; nothing widens it downward.
    struct Case
    {
        const char* what;
        Vector3f footprintMin; // of a 2 × 2 × 2 box
        bool job;
        bool cut;
    };
    // (A slot freed by a case keeps its footprint and publishes it again for the next
    // obstacle: the cases without a job go first, and the slots earlier tests freed are
    // first given footprints far from the tile.)
    size_t freeSlots = 0;
    // Counts the slots without an obstacle. As many far obstacles are then alive at once, which
    // gives each of those slots a new footprint.
    for (const CarveObstacleSlot& slot : m_Manager->GetCarving()->GetSlots())
        freeSlots += slot.m_Obstacle == nullptr ? 1 : 0;
    std::vector<NavMeshObstacle*> faraway;
    for (size_t i = 0; i < freeSlots; ++i)
        faraway.push_back(MakeObstacle(Vector3f(100.0f + 4.0f * float(i), 0.5f, 100), Vector3f(1, 1, 1)));
    Frame();
    // Frees the slots again, now holding footprints at x and z near 100 and beyond, which cannot
    // cause a job for the tile.
    for (NavMeshObstacle* obstacle : faraway)
        obstacle->GetGameObjectPtr()->Deactivate(0);
    Frame();
    ASSERT_TRUE(Baked(0));
    const Case cases[] = {
        {"just past the widened side", {8.72f, 0, 3}, false, false},
        {"above the raised top", {3, 2.02f, 3}, false, false},
        {"below the tile", {3, -2.02f, 3}, false, false},
        // The side is reached but not the floor: the widened outline stops short of x 8.
        {"touching the widened side", {8.7f, 0, 3}, true, false},
        // An agent of height 2 does not fit under the box: its volume reaches the floor.
        {"within the agent height above", {3, 1.98f, 3}, true, true},
    };
    for (const Case& c : cases)
    {
        // Extents of 1 put the centre 1 above the minimum on each axis. A minimum x of 8.72 thus
        // lies just past 8.7075, and 8.7 just inside it.
        NavMeshObstacle* gate = MakeObstacle(c.footprintMin + Vector3f(1, 1, 1), Vector3f(1, 1, 1));
        m_Manager->UpdateObstacles(0.1f);
        NavMeshCarving& carving = *m_Manager->GetCarving();
        carving.PrepareCarveJobs();
        EXPECT_EQ(c.job, !carving.GetJobs().empty()) << c.what;
        carving.ScheduleCarveJobs();
        carving.ApplyCarveResults();
        // A job alone does not replace the tile: in the 8.7 case one runs, finds nothing to cut,
        // and the baked bytes stay.
        EXPECT_EQ(!c.cut, Baked(0)) << c.what;
        // Brings the baked tile back, so that each case starts from an uncut one.
        gate->GetGameObjectPtr()->Deactivate(0);
        Frame();
    }
}

TEST_F(CarvingField, ABatchIsPreparedInTheNavigationMemory)
{
    // A batch larger than any before it, so that its job list grows.
    LoadTiles(6);
    // Covers x 1 to 47 and so reaches all six tiles, which together span x 0 to 48.
    MakeObstacle(Vector3f(24, 0.5f, 4), Vector3f(23, 1, 1));
    m_Manager->UpdateObstacles(0.1f);
    NavMeshCarving& carving = *m_Manager->GetCarving();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Only this thread is counted, and only around the preparing, so that neither other threads
    // nor the test's own checks add to the numbers.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    carving.PrepareCarveJobs();
    memory.SetLabelCounting(false);
    EXPECT_EQ(6u, carving.GetJobs().size());
    // The job list, its shape lists and the results: none from the general heap.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    carving.ScheduleCarveJobs();
    carving.ApplyCarveResults();
    EXPECT_FALSE(Baked(0));
    EXPECT_FALSE(Baked(5));
}

TEST_F(CarvingField, ASurfaceLoadedUnderAStandingObstacleIsCarvedBeforeTheCallReturns)
{
    // At x 11 to 13 the box lies in tile 1 and stays clear of tile 0, even with that tile's
    // widening.
    NavMeshObstacle* gate = MakeObstacle(Vector3f(12, 0.5f, 4), Vector3f(1, 1, 1));
    Frame();
    (void)gate;
    // No frame is run after this, so the hole must already have been cut while the surface was
    // being added.
    LoadTiles(2);
    EXPECT_TRUE(Baked(0));
    EXPECT_FALSE(Baked(1));
    EXPECT_FALSE(Walkable(Vector3f(12, 0, 4), 0.2f));
    EXPECT_TRUE(m_Manager->GetCarving()->GetJobs().empty());
}

TEST_F(CarvingField, TheCarveOfALoadedSurfaceCountsTheFrameTowardsAnObstaclesRest)
{
    // Frames of 0.1 s.
    struct Restore
    {
        TimeManager* previous = GetTimeManagerPtr();
        TimeManager* time = nullptr;
        ~Restore()
        {
            GetManagerContext().SetManager(kManagerTimeManager, previous);
            DeleteObject(time);
        }
    } restore;
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    restore.time = time;
    time->Reset();
    // Ten captured frames a second fix each step at 0.1 s, independent of the real clock.
    time->SetCaptureFramerate(10);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    for (int frame = 0; frame < 3; ++frame)
        time->Update();
    ASSERT_NEAR(0.1f, time->GetActiveClock().m_DeltaTime, 1e-6f);

    NavMeshObstacle* gate = MakeObstacle(Vector3f(4, 0.5f, 4), Vector3f(1, 1, 1));
    gate->SetCarveOnlyStationary(true);
    // Lies between three and four frames: 0.3 s of rest is too short, 0.4 s is enough.
    gate->SetTimeToStationary(0.35f);
    Frame();
    // The move starts the wait anew. The next frame notices it, and the three after that add up to
    // 0.3 s.
    gate->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(4.5f, 0.5f, 4));
    Frame();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    // Still 0.3 s at rest: the surface's own carve adds the frame's 0.1 s and carves the gate in.
    ASSERT_TRUE(gate->IsMoving());
    LoadTiles(1);
    EXPECT_FALSE(gate->IsMoving());
    EXPECT_FALSE(Walkable(Vector3f(4.5f, 0, 4), 0.2f));
    EXPECT_FALSE(Baked(0));
}

TEST_F(CarvingField, RemovingAHandleThatIsNotLoadedStillLandsTheBatchInFlight)
{
    LoadTiles(1);
    MakeObstacle(Vector3f(4, 0.5f, 4), Vector3f(1, 1, 1));
    m_Manager->UpdateObstacles(0.1f);
    NavMeshCarving& carving = *m_Manager->GetCarving();
    carving.PrepareCarveJobs();
    carving.ScheduleCarveJobs();
    // The batch is under way, but the manager keeps the baked tile until the results are applied.
    ASSERT_TRUE(Baked(0));
    // No surface has this handle, so nothing is unloaded, yet the call must still apply the
    // scheduled batch.
    m_Manager->RemoveNavMeshData(m_Surface + 1000);
    EXPECT_FALSE(Baked(0));
    EXPECT_FALSE(Walkable(Vector3f(4, 0, 4), 0.2f));
}
