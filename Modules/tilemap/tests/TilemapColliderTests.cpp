// The tilemap's 2D collider: cells as fixtures, edits applied cell by cell in the late
// update, tilemap-wide changes, the composite's merged outline and the stored form.
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace
{
// Drives a tilemap's 2D collider through cell edits, tilemap-wide notices, composite use, storage
// and deactivation, and compares the fixtures, shape ranges and outlines that result. The test
// fixture builds a grid with a static body and a tilemap below it, and its tile callbacks answer
// for every asset from one shared record, so writing that record changes what later edits store.
// An edit reaches the collider's queue at once but its fixtures only in LateUpdate, so the tests
// edit, update, then compare. The callbacks must be installed before a cell is set, and the
// collider builds from the cells present when it is added.
TileData s_GridTile;

bool RefreshCell(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    // Only the edited cell is refreshed, never a neighbour, so the tests can count queue records
    // per edit.
    tilemap.RefreshTile(cell);
    return true;
}
bool GridTileData(const Vector3Int&, int32_t, Tilemap&, TileData& data)
{
    // Cell and asset id are ignored: a cell gets whatever the shared record holds when it is
    // refreshed, and keeps it until the next refresh.
    data = s_GridTile;
    return true;
}

// The managers and the world are made once per process and shared by later tests; nothing here
// takes them down again.
void EnsurePhysicsWorld()
{
    static bool s_Made = false;
    if (s_Made)
        return;
    s_Made = true;
    CreatePhysics2DWorldManager();
    Object* settings = Object::Produce(&Physics2DSettings::s_TypeRecord, &Physics2DSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    settings->Reset();
    settings->Awake(0);
    // The settings are registered before the world is created, so they can already be looked up at
    // that point.
    GetManagerContext().SetManager(kManagerPhysics2DSettings, settings);
    GetPhysics2DWorldManager()->RecreateWorldIfEmpty();
}

// A failure is recorded with the engine's own error text and null is returned: gtest's fatal
// assertions need a function returning void.
Component* AddComponentOfType(GameObject* gameObject, const TypeRecord* type)
{
    EngineString error;
    Component* component = AddComponent(*gameObject, type, nullptr, &error);
    EXPECT_NE(nullptr, component) << error.c_str();
    return component;
}

// Shoelace sum over the closed paths. For the square (0,0) (1,0) (1,1) (0,1) the four terms are 0,
// 0.5, 0.5 and 0, so the area is 1.
float Area(const Polygon2D& paths)
{
    float area = 0.0f;
    for (const Polygon2D::Path& path : paths.m_Paths)
        for (size_t i = 0; i < path.size(); ++i)
            area += 0.5f * (path[i].x * path[(i + 1) % path.size()].y - path[i].y * path[(i + 1) % path.size()].x);
    // The sign is dropped from the total, not from each path, so the winding of the whole does not
    // matter but a path wound against the others subtracts.
    return std::fabs(area);
}

struct TilemapColliderTest : ::testing::Test
{
    GameObject* grid = nullptr;
    GameObject* object = nullptr;
    Tilemap* tilemap = nullptr;
    // Null until a test calls AddCollider.
    TilemapCollider2D* collider = nullptr;
    // Instance id of the asset, as SetTileAsset takes it; 0 erases a cell.
    int32_t tile = 0;
    Object* asset = nullptr;

    void SetUp() override
    {
        EnsurePhysicsWorld();
        s_GridTile = TileData();
        // Type 2 takes the cell's shape from the grid, 1 takes a sprite's outline, and 0 gives no
        // geometry.
        s_GridTile.colliderType = 2;
        TileCallbacks callbacks;
        callbacks.refreshTile = RefreshCell;
        callbacks.getTileData = GridTileData;
        SetTileCallbacks(callbacks);
        asset = NewTestObject<TestAsset>();
        tile = asset->GetInstanceID();
        grid = CreateGameObjectWithComponents("Grid", "Transform", "Grid", "Rigidbody2D", nullptr);
        grid->QueryComponent<Rigidbody2D>()->SetBodyType(kRigidbody2DStatic);
        object = CreateGameObjectWithComponents("Tilemap", "Transform", "Tilemap", nullptr);
        // Cells of type 2 find their shape through this parent; without it they build nothing.
        object->GetTransformPtr()->SetParent(grid->GetTransformPtr());
        tilemap = object->QueryComponent<Tilemap>();
    }
    void TearDown() override
    {
        // Destroying the grid takes the tilemap and its collider along, as long as the tilemap is
        // still parented below it.
        DestroyGameObjectHierarchy(*grid);
        DestroyObjectImmediate(asset);
        // The callbacks are global, so they are cleared to keep them from answering in another
        // test.
        SetTileCallbacks(TileCallbacks{});
    }
    // Not part of SetUp, so that a test can place its cells first and have the fixtures straight
    // after this call, without a LateUpdate.
    TilemapCollider2D& AddCollider()
    {
        collider = static_cast<TilemapCollider2D*>(AddComponentOfType(object, &TilemapCollider2D::s_TypeRecord));
        return *collider;
    }
    // The first and last fixture index of each cell, both inclusive, in the order the collider's
    // map yields its cells. A cell with one fixture at index 2 gives {2, 2}.
    std::vector<std::pair<int32_t, int32_t>> Ranges() const
    {
        std::vector<std::pair<int32_t, int32_t>> ranges;
        for (const auto& [cell, range] : collider->GetShapeRanges())
            ranges.push_back(range);
        return ranges;
    }
};
} // namespace

TEST_F(TilemapColliderTest, CellsBecomeFixturesAndEditsReplaceOnlyTheirOwn)
{
    for (int x = 0; x < 4; ++x)
        tilemap->SetTileAsset(Vector3Int(x, 0, 0), tile);
    AddCollider();
    // One unit square per grid cell.
    ASSERT_EQ(4u, collider->GetFixtures().size());
    using RangeList = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ((RangeList{{0, 0}, {1, 1}, {2, 2}, {3, 3}}), Ranges());

    // Erasing cell 1 drops its fixture; the later ranges move down by one.
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), 0);
    // The fixtures are still untouched here. Kind 1 is the notice sent before a change; the erased
    // cell has no geometry afterwards, so no second record joins or cancels it.
    ASSERT_EQ(1u, collider->GetChangeQueue().size());
    EXPECT_EQ(1, collider->GetChangeQueue()[0].kind);
    collider->LateUpdate();
    EXPECT_TRUE(collider->GetChangeQueue().empty());
    EXPECT_EQ(3u, collider->GetFixtures().size());
    // Cells 2 and 3 held {2, 2} and {3, 3}; with one fixture gone before them they hold {1, 1} and
    // {2, 2}.
    EXPECT_EQ((RangeList{{0, 0}, {1, 1}, {2, 2}}), Ranges());
    // A new cell appends its fixture at the end.
    tilemap->SetTileAsset(Vector3Int(0, 1, 0), tile);
    collider->LateUpdate();
    EXPECT_EQ(4u, collider->GetFixtures().size());
    // Indices 0 to 2 are taken, so the new fixture is number 3, first and last alike.
    EXPECT_EQ(std::make_pair(3, 3), collider->GetShapeRanges().at(Vector3Int(0, 1, 0)));
}

TEST_F(TilemapColliderTest, QueuedChangesCancelInPairsAndCollapseRepeats)
{
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    AddCollider();
    struct Case
    {
        const char* what;
        // Kind, then mask, sent in this order; kind 1 is the notice before a change, 0 the one
        // after. RecordTileChange takes the two the other way round.
        std::vector<std::pair<int32_t, uint32_t>> notices;
        size_t queued;
    };
    // The last mask carries the TileData bit as well as the top bit, so it shows that the sign
    // alone makes the notice void.
    const Case cases[] = {
        {"a pre-change then a change to the same geometry cancel", {{1, TileChange::TileData}, {0, TileChange::TileData}}, 0},
        {"two identical pre-changes queue one record", {{1, TileChange::TileData}, {1, TileChange::TileData}}, 1},
        {"colour and flag changes do not count", {{1, TileChange::Color}, {0, TileChange::Flags}}, 0},
        {"a negative mask does not count", {{1, 0x80000000u | TileChange::TileData}}, 0},
    };
    for (const Case& c : cases)
    {
        // Requesting a rebuild empties the queue, so the record left by the second case does not
        // count in the third. Notices sent while the rebuild is pending are still queued.
        collider->RequestFullRebuild();
        for (const auto& [kind, mask] : c.notices)
            collider->RecordTileChange(Vector3Int(0, 0, 0), mask, kind);
        EXPECT_EQ(c.queued, collider->GetChangeQueue().size()) << c.what;
    }
    // A cell without geometry queues nothing.
    s_GridTile.colliderType = 0;
    // The type is set to 0 before the edit, because the cell takes its data when it is set.
    tilemap->SetTileAsset(Vector3Int(5, 0, 0), tile);
    collider->RequestFullRebuild();
    collider->RecordTileChange(Vector3Int(5, 0, 0), TileChange::TileData, 0);
    EXPECT_TRUE(collider->GetChangeQueue().empty());
}

TEST_F(TilemapColliderTest, OnlyGeometryChangesOfTheWholeTilemapRebuild)
{
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    AddCollider();
    // Only bit 4 asks for a rebuild: 1 and 2 leave the collider alone, while 4, 6 and 7 contain
    // it.
    for (const uint32_t mask : {1u, 2u, 4u, 6u, 7u})
    {
        // Carries out the rebuild the previous mask asked for, so each mask starts with none
        // pending.
        collider->LateUpdate();
        ASSERT_FALSE(collider->IsFullRebuildPending());
        tilemap->AnnounceTilemapChange(mask);
        EXPECT_EQ((mask & 4u) != 0, collider->IsFullRebuildPending()) << mask;
    }
    collider->LateUpdate();
    EXPECT_FALSE(collider->IsFullRebuildPending());
    // The rebuilds replace the cell's fixture and do not add to it.
    EXPECT_EQ(1u, collider->GetFixtures().size());
}

TEST_F(TilemapColliderTest, WithoutAGridCellsOfGridTypeHaveNoGeometry)
{
    // The parent goes before the cell and the collider come, so the first build already runs
    // without a grid.
    object->GetTransformPtr()->SetParent(nullptr);
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    AddCollider();
    EXPECT_TRUE(collider->GetFixtures().empty());
    Polygon2D paths;
    EXPECT_FALSE(collider->BuildTilePaths(Vector3Int(0, 0, 0), 0, Matrix4x4f::identity, 2, paths));
    EXPECT_EQ(0u, paths.GetPathCount());
    // Unknown types succeed with nothing; None fails.
    EXPECT_TRUE(collider->BuildTilePaths(Vector3Int(0, 0, 0), 0, Matrix4x4f::identity, 7, paths));
    EXPECT_FALSE(collider->BuildTilePaths(Vector3Int(0, 0, 0), 0, Matrix4x4f::identity, 0, paths));
    EXPECT_EQ(0u, paths.GetPathCount());
    // Back under the grid, so that TearDown, which destroys from the grid down, reaches the
    // tilemap too.
    object->GetTransformPtr()->SetParent(grid->GetTransformPtr());
}

TEST_F(TilemapColliderTest, ACompositeGetsTheMergedOutlineAndFollowsEdits)
{
    // The composite sits on the grid object, next to the static body, while the tilemap collider
    // stays on the child.
    CompositeCollider2D* composite = static_cast<CompositeCollider2D*>(AddComponentOfType(grid, &CompositeCollider2D::s_TypeRecord));
    for (int x = 0; x < 3; ++x)
        tilemap->SetTileAsset(Vector3Int(x, 0, 0), tile);
    AddCollider();
    // The switch hands the geometry over at once; the composite has its paths without a
    // LateUpdate.
    collider->SetUsedByComposite(true);
    ASSERT_EQ(1u, composite->GetCompositePaths().GetPathCount());
    // Three unit squares in a row merge into one 3 by 1 rectangle; left unmerged they would give
    // the same area but three paths.
    EXPECT_NEAR(3.0f, Area(composite->GetCompositePaths()), 1e-3f);
    EXPECT_TRUE(collider->GetShapeRanges().empty());
    // Cutting the middle cell splits the outline in two.
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), 0);
    // One LateUpdate both applies the edit and renews the composite's outline.
    collider->LateUpdate();
    EXPECT_EQ(2u, composite->GetCompositePaths().GetPathCount());
    EXPECT_NEAR(2.0f, Area(composite->GetCompositePaths()), 1e-3f);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), tile);
    collider->LateUpdate();
    EXPECT_EQ(1u, composite->GetCompositePaths().GetPathCount());
    EXPECT_NEAR(3.0f, Area(composite->GetCompositePaths()), 1e-3f);
}

// The change queue under "DynamicArray"; the shape ranges and the sprite outline cache
// under "Physics2D". A full build's shapes are Physics2D's too: the ranges show as the
// allocations a build makes beyond those of the same build for a composite, which
// records none.
TEST_F(TilemapColliderTest, TheQueueAndCachesAreAllocatedUnderTheirLabels)
{
    for (int x = 0; x < 3; ++x)
        tilemap->SetTileAsset(Vector3Int(x, 0, 0), tile);
    AddCollider();
    MemoryManager& memory = GetMemoryManager();
    // Counts are reset first and taken only while the work runs, so setup and checks stay out of
    // them.
    const auto countDuring = [&memory](MemoryLabel label, const std::function<void()>& work) {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true);
        work();
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(label);
    };

    collider->RequestFullRebuild();
    // No edit was queued since the collider was added, so this record has to allocate the queue's
    // storage.
    EXPECT_GE(countDuring(kMemDynamicArray, [&] { collider->RecordTileChange(Vector3Int(0, 0, 0), TileChange::TileData, 1); }), 1u);

    const auto buildCount = [&] {
        return countDuring(kMemPhysics2D, [&] {
            // The array itself lives in temporary memory, so it adds nothing to the Physics2D
            // count.
            dynamic_array<b2Shape*> shapes(kMemTempAlloc);
            collider->GenerateShapes(shapes, Matrix4x4f::identity);
            // No fixture takes these shapes over, so the caller has to delete them.
            for (b2Shape* shape : shapes)
                DeleteWorldShape(shape);
        });
    };
    const uint64_t withRanges = buildCount();
    EXPECT_EQ(3u, collider->GetShapeRanges().size());
    collider->SetUsedByComposite(true);
    const uint64_t withoutRanges = buildCount();
    EXPECT_TRUE(collider->GetShapeRanges().empty());
    // The shape allocations are the same in both builds and cancel out; what remains is one map
    // entry for each of the three cells.
    EXPECT_EQ(3u, withRanges - withoutRanges);
    collider->SetUsedByComposite(false);

    // A sprite without a physics shape or an outline: its cache entry stays, empty.
    Sprite* sprite = NewTestObject<Sprite>();
    Polygon2D paths;
    // Starts true, so the false checked below must come from the call.
    bool built = true;
    EXPECT_GE(countDuring(kMemPhysics2D, [&] { built = collider->BuildTilePaths(Vector3Int(0, 0, 0), sprite->GetInstanceID(), Matrix4x4f::identity, 1, paths); }), 1u);
    EXPECT_FALSE(built);
    EXPECT_EQ(1u, collider->GetOutlineCacheSize());
    EXPECT_EQ(0u, paths.GetPathCount());
    DestroyObjectImmediate(sprite);
}

TEST_F(TilemapColliderTest, TheStoredFormIsTheColliderBase)
{
    AddCollider();
    const std::vector<uint8_t> stored = WriteDirect(*collider);
    ReadDirect(*collider, stored);
    // Writing, reading back into the same collider and writing again must give identical bytes.
    EXPECT_EQ(stored, WriteDirect(*collider));
}

TEST_F(TilemapColliderTest, ADeactivatedColliderLeavesTheLateUpdateList)
{
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    AddCollider();
    ASSERT_NE(nullptr, GetLateUpdateBehaviourManager());
    // Deactivation takes the collider out of its managers without the virtual call;
    // destroyed afterwards, it must not stay listed for the next late update.
    object->SetActive(false);
    DestroyObjectImmediate(collider);
    // The component is destroyed, so the fixture's pointer would dangle.
    collider = nullptr;
    object->SetActive(true);
    // A collider still listed here would be called after its destruction.
    GetLateUpdateBehaviourManager()->Update();
    AddCollider();
    GetLateUpdateBehaviourManager()->Update();
    // The new collider builds from the cell set at the start, which outlived the first collider.
    EXPECT_EQ(1u, collider->GetFixtures().size());
}
