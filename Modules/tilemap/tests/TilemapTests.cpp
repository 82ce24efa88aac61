// The tilemap: geometry through its layout grid, the shared palettes, per-cell
// properties, setting, swapping and refreshing tiles through the tile callbacks,
// bounds, fills and compaction, and the change messages.
#include "Modules/grid/Grid.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapScripting.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

static bool operator==(const TilemapTileChange& a, const TilemapTileChange& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.mask == b.mask;
}

namespace
{
// Records the tilemap messages its GameObject receives.
class TilemapListener : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TilemapListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    std::vector<uint32_t> tilemapMasks;
    // {'<' or '>', cell, mask}: before and after a cell change.
    std::vector<std::pair<char, TilemapTileChange>> cellChanges;
};
TypeRecord TilemapListener::s_TypeRecord;

void RecordTilemapChange(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TilemapListener*>(receiver)->tilemapMasks.push_back(uint32_t(data.GetInt()));
}
void RecordPreChange(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TilemapListener*>(receiver)->cellChanges.emplace_back('<', *reinterpret_cast<TilemapTileChange*>(uintptr_t(data.value)));
}
void RecordChanged(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TilemapListener*>(receiver)->cellChanges.emplace_back('>', *reinterpret_cast<TilemapTileChange*>(uintptr_t(data.value)));
}

void RegisterTilemapListener()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TilemapListener::s_TypeRecord, &Component::s_TypeRecord, "TilemapListener", "",
        1000311, int32_t(sizeof(TilemapListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<TilemapListener>;
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TilemapListener::s_TypeRecord, kOnTilemapChanged, RecordTilemapChange, nullptr);
        GetMessageHandler().RegisterMessageCallback(&TilemapListener::s_TypeRecord, kOnTilemapTilePreChange, RecordPreChange, nullptr);
        GetMessageHandler().RegisterMessageCallback(&TilemapListener::s_TypeRecord, kOnTilemapTileChanged, RecordChanged, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_TilemapListenerRegistrar(RegisterTilemapListener);

bool Same(const Vector3f& a, const Vector3f& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// Native stand-ins for the tile scripts: every asset's RefreshTile refreshes its
// cell (and, for assets listed in refreshNeighbours, the four neighbours too);
// GetTileData answers the asset's entry in tileData or fails.
struct FakeTiles
{
    std::map<int32_t, TileData> tileData;
    std::map<int32_t, TileAnimationData> animation;
    std::vector<int32_t> refreshNeighbours;
    std::vector<std::pair<Vector3Int, int32_t>> refreshCalls;
    std::vector<Vector3Int> getTileDataCalls;
    int startUpCalls = 0;
    // The instantiated object each StartUp was given.
    std::vector<int32_t> startUpObjects;
};
FakeTiles* s_Fake = nullptr;

bool FakeRefreshTile(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap)
{
    s_Fake->refreshCalls.emplace_back(cell, tileAsset);
    tilemap.RefreshTile(cell);
    for (int32_t asset : s_Fake->refreshNeighbours)
        if (asset == tileAsset)
            for (const Vector3Int& d : {Vector3Int(1, 0, 0), Vector3Int(-1, 0, 0), Vector3Int(0, 1, 0), Vector3Int(0, -1, 0)})
                tilemap.RefreshTile(Vector3Int(cell.x + d.x, cell.y + d.y, cell.z + d.z));
    return true;
}
bool FakeGetTileData(const Vector3Int& cell, int32_t tileAsset, Tilemap&, TileData& data)
{
    s_Fake->getTileDataCalls.push_back(cell);
    auto it = s_Fake->tileData.find(tileAsset);
    if (it == s_Fake->tileData.end())
        return false;
    data = it->second;
    return true;
}
bool FakeGetTileAnimationData(const Vector3Int&, int32_t tileAsset, Tilemap&, TileAnimationData& data)
{
    auto it = s_Fake->animation.find(tileAsset);
    if (it == s_Fake->animation.end())
        return false;
    data = it->second;
    return true;
}
bool FakeStartUp(const Vector3Int&, int32_t, Tilemap&, int32_t instantiatedObject)
{
    ++s_Fake->startUpCalls;
    s_Fake->startUpObjects.push_back(instantiatedObject);
    return true;
}

Matrix4x4f Translation(float x)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = x;
    return m;
}

struct TilemapTest : ::testing::Test
{
    FakeTiles fake;
    std::vector<GameObject*> objects;
    std::vector<Object*> assets;
    Tilemap* tilemap = nullptr;
    TilemapListener* listener = nullptr;

    void SetUp() override
    {
        s_Fake = &fake;
        TileCallbacks callbacks;
        callbacks.refreshTile = FakeRefreshTile;
        callbacks.getTileData = FakeGetTileData;
        callbacks.getTileAnimationData = FakeGetTileAnimationData;
        callbacks.startUp = FakeStartUp;
        SetTileCallbacks(callbacks);
        GameObject& object = Make("Tilemap", false);
        tilemap = object.QueryComponent<Tilemap>();
        listener = object.QueryComponent<TilemapListener>();
        listener->tilemapMasks.clear();
    }
    void TearDown() override
    {
        // Roots first gathered: destroying one takes its children with it.
        std::vector<GameObject*> roots;
        for (GameObject* object : objects)
            if (object->GetTransformPtr()->GetParent() == nullptr)
                roots.push_back(object);
        for (GameObject* root : roots)
            DestroyGameObjectHierarchy(*root);
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        SetTileCallbacks(TileCallbacks{});
        s_Fake = nullptr;
    }

    GameObject& Make(const char* name, bool grid, GameObject* parent = nullptr)
    {
        GameObject* object = grid ? CreateGameObjectWithComponents(name, "Transform", "Grid", nullptr)
                                  : CreateGameObjectWithComponents(name, "Transform", "Tilemap", "TilemapListener", nullptr);
        if (parent != nullptr)
            object->GetTransformPtr()->SetParent(parent->GetTransformPtr());
        objects.push_back(object);
        return *object;
    }
    // A live object standing for a tile asset or a sprite.
    int32_t NewAsset()
    {
        Object* asset = NewTestObject<TestAsset>();
        assets.push_back(asset);
        return asset->GetInstanceID();
    }
    // A tile asset whose data shows a sprite of its own.
    int32_t NewTile(uint32_t flags = 0)
    {
        const int32_t tile = NewAsset();
        TileData data;
        data.sprite = NewAsset();
        data.flags = flags;
        fake.tileData[tile] = data;
        return tile;
    }
    int32_t DestroyedAsset()
    {
        Object* asset = NewTestObject<TestAsset>();
        const int32_t id = asset->GetInstanceID();
        DestroyObjectImmediate(asset);
        return id;
    }
};
} // namespace

TEST_F(TilemapTest, WithoutAGridTheGeometryIsTheDefaults)
{
    tilemap->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(3, 4, 0));
    EXPECT_EQ(nullptr, tilemap->GetLayoutGrid());
    EXPECT_TRUE(Same(Vector3f(1, 1, 1), tilemap->GetCellSize()));
    EXPECT_TRUE(Same(Vector3f(0, 0, 0), tilemap->GetCellGap()));
    EXPECT_EQ(0, tilemap->GetCellLayout());
    EXPECT_EQ(0, tilemap->GetCellSwizzle());
    EXPECT_TRUE(Same(Vector3f(3, 4, 0), tilemap->CellToWorld(Vector3Int(5, 6, 0))));
    EXPECT_EQ(0, tilemap->GetLayoutCellVertexCount());

    LogCapture log;
    tilemap->SetCellSize(Vector3f(2, 2, 2));
    tilemap->SetCellGap(Vector3f(1, 1, 1));
    tilemap->SetCellLayout(1);
    tilemap->SetCellSwizzle(3);
    for (const char* name : {"SetCellSize", "SetCellGap", "SetCellLayout", "SetCellSwizzle"})
        EXPECT_EQ(1, log.Count(std::string(name) + " failed on Tilemap as it is not attached to a Grid.")) << name;
    EXPECT_TRUE(Same(Vector3f(1, 1, 1), tilemap->GetCellSize()));
    // A new tilemap's bounds hold no cell.
    EXPECT_EQ(Vector3Int(0, 0, 1), tilemap->GetSize());
}

TEST_F(TilemapTest, UnderAGridCellsTakeItsSizeAndTheTilemapsOwnTransform)
{
    GameObject& gridObject = Make("Grid", true);
    Grid& grid = *gridObject.QueryComponent<Grid>();
    grid.Reset();
    GameObject& tilemapObject = *tilemap->GetGameObjectPtr();
    tilemapObject.GetTransformPtr()->SetParent(gridObject.GetTransformPtr());
    tilemapObject.GetTransformPtr()->SetLocalPosition(Vector3f(10, 0, 0));
    gridObject.GetTransformPtr()->SetRotation(Quaternionf::identity);
    tilemap->FindLayoutGrid();
    ASSERT_EQ(&grid, tilemap->GetLayoutGrid());

    tilemap->SetCellSize(Vector3f(2, 3, 1));
    EXPECT_TRUE(Same(Vector3f(2, 3, 1), grid.GetCellSize()));
    EXPECT_TRUE(Same(Vector3f(4, 3, 0), tilemap->CellToLocal(Vector3Int(2, 1, 0))));
    EXPECT_TRUE(Same(Vector3f(14, 3, 0), tilemap->CellToWorld(Vector3Int(2, 1, 0))));
    EXPECT_EQ(Vector3Int(2, 1, 0), tilemap->WorldToCell(Vector3f(14.5f, 3.5f, 0)));

    // The grid's announcement reaches the tilemap, which tells its receivers the
    // geometry changed; a refused size announces nothing.
    listener->tilemapMasks.clear();
    tilemap->SetCellSize(Vector3f(std::numeric_limits<float>::infinity(), 1, 1));
    EXPECT_TRUE(listener->tilemapMasks.empty());
    EXPECT_TRUE(Same(Vector3f(2, 3, 1), grid.GetCellSize()));
    grid.SetCellGap(Vector3f(1, 0, 0));
    EXPECT_EQ(std::vector<uint32_t>{TilemapChange::Geometry}, listener->tilemapMasks);
    // A disabled grid stops laying the tilemap out.
    grid.SetEnabled(false);
    EXPECT_EQ(nullptr, tilemap->GetLayoutGrid());
}

TEST(TilemapPaletteTest, AcquireSharesMatchingEntriesAndReusesTheHighestFreeOne)
{
    TilemapPalette<Matrix4x4f> matrices;
    Matrix4x4f second = Translation(1);
    second.Get(1, 1) += 1e-6f;
    EXPECT_EQ(0u, matrices.Acquire(Translation(1)));
    EXPECT_EQ(0u, matrices.Acquire(second));
    EXPECT_EQ(1u, matrices.size());
    EXPECT_EQ(2u, matrices[0].m_RefCount);
    EXPECT_EQ(second.Get(1, 1), matrices[0].m_Data.Get(1, 1));

    // [A 1, free, B 1, free]: C goes to the highest free entry.
    TilemapPalette<int32_t> ids;
    for (int32_t v : {10, 11, 12, 13})
        ids.Acquire(v);
    ids.Release(1);
    ids.Release(3);
    EXPECT_EQ(0, ids[1].m_Data);
    EXPECT_EQ(3u, ids.Acquire(14));
    // A count of 0 is never lowered; none and out of range do nothing.
    ids.Release(1);
    ids.Release(kNoTileIndex);
    ids.Release(99);
    EXPECT_EQ(0u, ids[1].m_RefCount);

    // A released colour is reset to (0, 0, 0, 0), which a later (0, 0, 0, 0) matches
    // before any free entry of higher index; NaN never matches.
    TilemapPalette<ColorRGBA> colors;
    colors.Acquire(ColorRGBA{1, 0, 0, 1});
    colors.Acquire(ColorRGBA{0, 1, 0, 1});
    colors.Release(0);
    colors.Release(1);
    EXPECT_EQ(0u, colors.Acquire(ColorRGBA{0, 0, 0, 0}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(1u, colors.Acquire(ColorRGBA{nan, 0, 0, 1}));
    EXPECT_EQ(2u, colors.Acquire(ColorRGBA{nan, 0, 0, 1}));
}

TEST_F(TilemapTest, CellPropertiesHonourLocksAndAnnounceChanges)
{
    const Vector3Int cell(1, 2, 0);
    const int32_t tile = NewTile();
    tilemap->SetTileAsset(cell, tile);
    EXPECT_EQ(fake.tileData[tile].sprite, tilemap->GetSprite(cell));
    EXPECT_EQ(1.0f, tilemap->GetColor(cell).r);

    listener->cellChanges.clear();
    tilemap->SetColor(cell, ColorRGBA{1, 0, 0, 1});
    EXPECT_EQ(0.0f, tilemap->GetColor(cell).g);
    ASSERT_EQ(2u, listener->cellChanges.size());
    EXPECT_EQ('<', listener->cellChanges[0].first);
    EXPECT_EQ((TilemapTileChange{1, 2, 0, TileChange::Color}), listener->cellChanges[1].second);

    // Locked colour: nothing changes, nothing is sent.
    tilemap->SetTileFlags(cell, TileFlags::LockColor);
    listener->cellChanges.clear();
    tilemap->SetColor(cell, ColorRGBA{0, 0, 1, 1});
    EXPECT_EQ(1.0f, tilemap->GetColor(cell).r);
    EXPECT_TRUE(listener->cellChanges.empty());

    // Flag 8 is never taken from callers.
    struct FlagCase
    {
        const char* operation;
        uint32_t before;
        uint32_t argument;
        uint32_t after;
        bool announced;
    };
    const FlagCase cases[] = {
        {"set", 0, TileFlags::Animated, 0, true},
        {"set", 4, 4, 4, false},
        {"add", 0, TileFlags::Animated, 0, true},
        {"add", 3, 1, 3, false},
        {"remove", 3, 4, 3, false},
        {"remove", 3, 2 | TileFlags::Animated, 1, true},
    };
    for (const FlagCase& c : cases)
    {
        tilemap->SetTileFlags(cell, c.before);
        listener->cellChanges.clear();
        const std::string op = c.operation;
        if (op == "set")
            tilemap->SetTileFlags(cell, c.argument);
        else if (op == "add")
            tilemap->AddTileFlags(cell, c.argument);
        else
            tilemap->RemoveTileFlags(cell, c.argument);
        EXPECT_EQ(c.after, tilemap->GetTileFlags(cell)) << op << " " << c.argument;
        EXPECT_EQ(c.announced ? 2u : 0u, listener->cellChanges.size()) << op << " " << c.argument;
    }

    tilemap->SetColliderType(cell, 2);
    EXPECT_EQ(2, tilemap->GetColliderType(cell));

    // A cell without a tile: defaults, and nothing is set or sent.
    const Vector3Int empty(9, 9, 0);
    listener->cellChanges.clear();
    tilemap->SetColor(empty, ColorRGBA{0, 0, 0, 1});
    tilemap->SetTransformMatrix(empty, Translation(2));
    tilemap->SetTileFlags(empty, 1);
    tilemap->SetColliderType(empty, 1);
    EXPECT_TRUE(listener->cellChanges.empty());
    EXPECT_EQ(nullptr, tilemap->GetTile(empty));
    EXPECT_EQ(1.0f, tilemap->GetColor(empty).b);
    EXPECT_TRUE(CompareApproximately(Matrix4x4f::identity, tilemap->GetTransformMatrix(empty), 1e-6f));
    EXPECT_EQ(0, tilemap->GetTileAsset(empty));
}

TEST_F(TilemapTest, SettingAnAssetRunsTheRefreshCycle)
{
    const Vector3Int cell(0, 0, 0);
    // An asset that does not resolve on an empty cell: nothing at all.
    tilemap->SetTileAsset(cell, DestroyedAsset());
    EXPECT_TRUE(tilemap->GetTiles().empty());
    EXPECT_TRUE(fake.refreshCalls.empty());
    EXPECT_TRUE(listener->tilemapMasks.empty());

    const int32_t tile = NewTile();
    tilemap->SetTileAsset(cell, tile);
    EXPECT_EQ(tile, tilemap->GetTileAsset(cell));
    EXPECT_EQ(1u, fake.refreshCalls.size());
    EXPECT_EQ(1u, fake.getTileDataCalls.size());
    // A new cell receives only the changed notice.
    ASSERT_EQ(1u, listener->cellChanges.size());
    EXPECT_EQ('>', listener->cellChanges[0].first);
    EXPECT_EQ(TileChange::TileData, listener->cellChanges[0].second.mask);
    // Woken with its data, the tilemap leaves the cells' start-up to its next update;
    // after that, applying tile data starts a cell at once.
    EXPECT_EQ(0, fake.startUpCalls);
    tilemap->Update();
    EXPECT_EQ(1, fake.startUpCalls);
    tilemap->RefreshTile(cell);
    EXPECT_EQ(2, fake.startUpCalls);

    // The same asset again: not even the callbacks.
    tilemap->SetTileAsset(cell, tile);
    EXPECT_EQ(1u, fake.refreshCalls.size());

    // A refresh keeps a script's colour unless the tile data locks it.
    tilemap->SetColor(cell, ColorRGBA{0, 0, 1, 1});
    tilemap->RefreshTile(cell);
    EXPECT_EQ(0.0f, tilemap->GetColor(cell).r);

    // Animation data given by the tile is kept for the cell.
    fake.animation[tile].m_AnimatedSprites = {NewAsset(), NewAsset()};
    tilemap->RefreshTile(cell);
    EXPECT_EQ(1u, tilemap->GetAnimatedTiles().count(cell));

    // None on an occupied cell removes it, asks the old asset to refresh and drops its
    // animation.
    tilemap->SetTileAsset(cell, 0);
    EXPECT_EQ(nullptr, tilemap->GetTile(cell));
    EXPECT_EQ(tile, fake.refreshCalls.back().second);
    EXPECT_TRUE(tilemap->GetAnimatedTiles().empty());
    EXPECT_FALSE(tilemap->ContainsTileAsset(tile));
    EXPECT_EQ(0, tilemap->GetUsedTilesCount());
}

TEST_F(TilemapTest, AFailingTileDataCallClearsTheCellOnRefresh)
{
    const Vector3Int cell(0, 0, 0);
    const int32_t tile = NewTile();
    tilemap->SetTileAsset(cell, tile);
    ASSERT_NE(0, tilemap->GetSprite(cell));
    fake.tileData.erase(tile);
    // RefreshAllTiles leaves a failed cell as it was; RefreshTile clears it.
    tilemap->RefreshAllTiles();
    EXPECT_NE(0, tilemap->GetSprite(cell));
    tilemap->RefreshTile(cell);
    EXPECT_EQ(0, tilemap->GetSprite(cell));
    EXPECT_EQ(tile, tilemap->GetTileAsset(cell));
    EXPECT_EQ(kNoTileIndex, tilemap->GetTile(cell)->m_TileColorIndex);
}

// A tile's game object is cloned under the tilemap at its cell and handed to the
// tile's StartUp; once it is gone (destroyed by a script) the cell names none.
TEST_F(TilemapTest, TileGameObjectsAreClonedAtTheirCellsAndForgottenOnceGone)
{
    GameObject& gridObject = Make("Grid", true);
    Grid& grid = *gridObject.QueryComponent<Grid>();
    grid.Reset();
    grid.SetCellSize(Vector3f(2, 3, 1));
    tilemap->GetGameObjectPtr()->GetTransformPtr()->SetParent(gridObject.GetTransformPtr());
    tilemap->FindLayoutGrid();
    GameObject* prefab = CreateGameObjectWithComponents("Prefab", "Transform", nullptr);
    objects.push_back(prefab);
    const Vector3Int cell(2, 1, 0);
    const int32_t tile = NewTile();
    fake.tileData[tile].gameObject = prefab->GetInstanceID();

    // Woken at its creation, the tilemap clones the objects in its next update.
    tilemap->SetTileAsset(cell, tile);
    EXPECT_EQ(0, tilemap->GetInstantiatedObject(cell));
    tilemap->Update();
    const int32_t cloneID = tilemap->GetInstantiatedObject(cell);
    GameObject* clone = dynamic_cast<GameObject*>(InstanceIDToObject(cloneID));
    ASSERT_NE(nullptr, clone);
    EXPECT_NE(prefab, clone);
    EXPECT_EQ(tilemap->GetGameObjectPtr()->GetTransformPtr(), clone->GetTransformPtr()->GetParent());
    EXPECT_TRUE(Same(Vector3f(4, 3, 0), clone->GetTransformPtr()->GetLocalPosition()));
    ASSERT_FALSE(fake.startUpObjects.empty());
    EXPECT_EQ(cloneID, fake.startUpObjects.back());

    // The clone destroyed from outside, then the tile's data names no game object.
    DestroyGameObjectHierarchy(*clone);
    fake.tileData[tile].gameObject = 0;
    tilemap->RefreshTile(cell);
    EXPECT_EQ(0, tilemap->GetInstantiatedObject(cell));
    EXPECT_EQ(0, fake.startUpObjects.back());
}

// The utility destroys a live instantiated object and clears the id; an id whose
// object is already gone stays on the record.
TEST_F(TilemapTest, DestroyingAnInstantiatedObjectKeepsAnIdThatNoLongerResolves)
{
    GameObject* live = CreateGameObjectWithComponents("Live", "Transform", nullptr);
    const int32_t liveID = live->GetInstanceID();
    GameObject* gone = CreateGameObjectWithComponents("Gone", "Transform", nullptr);
    const int32_t goneID = gone->GetInstanceID();
    DestroyGameObjectHierarchy(*gone);
    const struct
    {
        const char* what;
        int32_t id;
        int32_t left;
    } cases[] = {
        {"a live object", liveID, 0},
        {"an object already destroyed", goneID, goneID},
        {"no object", 0, 0},
    };
    for (const auto& c : cases)
    {
        TilemapTile tile;
        tile.instantiatedObject = c.id;
        DestroyInstantiatedObject(tile);
        EXPECT_EQ(c.left, tile.instantiatedObject) << c.what;
    }
    EXPECT_EQ(nullptr, InstanceIDToObject(liveID));
}

TEST_F(TilemapTest, BlocksAreLaidOutZFastestThenXThenY)
{
    std::vector<int32_t> tiles;
    for (int i = 0; i < 5; ++i)
        tiles.push_back(NewTile());
    LogCapture log;
    // Too few assets: an error, nothing set.
    tilemap->SetTileAssetsBlock(Vector3Int(0, 0, 0), Vector3Int(2, 1, -2), tiles.data(), 3);
    EXPECT_EQ(1, log.Count("Number of tiles passed in does not match block dimensions."));
    // An error of the tilemap's own, attributed to no object.
    EXPECT_EQ(std::vector<int32_t>{0}, log.ContextIDs());
    EXPECT_TRUE(tilemap->GetTiles().empty());

    // Five assets: the last ignored.
    tilemap->SetTileAssetsBlock(Vector3Int(0, 0, 0), Vector3Int(2, 1, -2), tiles.data(), 5);
    const std::pair<Vector3Int, int> expected[] = {
        {Vector3Int(0, 0, 0), 0}, {Vector3Int(0, 0, -1), 1}, {Vector3Int(1, 0, 0), 2}, {Vector3Int(1, 0, -1), 3}};
    for (const auto& [cell, index] : expected)
        EXPECT_EQ(tiles[size_t(index)], tilemap->GetTileAsset(cell)) << cell.x << " " << cell.z;
    EXPECT_EQ(4u, tilemap->GetTiles().size());
    EXPECT_EQ(Vector3Int(0, 0, -1), tilemap->GetOrigin());
    EXPECT_EQ(Vector3Int(2, 1, 2), tilemap->GetSize());

    // Reading back: only the block's z range.
    const auto block = tilemap->GetTileAssetsBlock(Vector3Int(0, 0, -1), Vector3Int(2, 1, 1));
    EXPECT_EQ((std::vector<int32_t>{tiles[1], tiles[3]}), std::vector<int32_t>(block.begin(), block.end()));
    const auto wide = tilemap->GetTileAssetsBlock(Vector3Int(0, 0, -1), Vector3Int(3, 1, 2));
    EXPECT_EQ((std::vector<int32_t>{tiles[1], tiles[0], tiles[3], tiles[2], 0, 0}), std::vector<int32_t>(wide.begin(), wide.end()));
    EXPECT_TRUE(tilemap->GetTileAssetsBlock(Vector3Int(0, 0, 0), Vector3Int(-2, 1, 1)).empty());
    // A block no int32 can count reads as empty instead of exhausting memory.
    EXPECT_TRUE(tilemap->GetTileAssetsBlock(Vector3Int(0, 0, 0), Vector3Int(100000, 100000, 100000)).empty());
}

TEST_F(TilemapTest, ABlockWhoseCellCountOverflows32BitsIsRefused)
{
    // 65536 x 65536 x 1 is 2^32 cells: counted in 32 bits it would be 0 and the
    // block would read far past the four assets passed.
    std::vector<int32_t> tiles = {NewTile(), NewTile(), NewTile(), NewTile()};
    LogCapture log;
    for (const Vector3Int& size : {Vector3Int(65536, 65536, 1), Vector3Int(-65536, 65536, 1), Vector3Int(1 << 16, 1 << 8, 1 << 8)})
    {
        tilemap->SetTileAssetsBlock(Vector3Int(0, 0, 0), size, tiles.data(), tiles.size());
        EXPECT_TRUE(tilemap->GetTiles().empty()) << size.x;
    }
    EXPECT_EQ(3, log.Count("Number of tiles passed in does not match block dimensions."));
}

TEST_F(TilemapTest, ABatchRefreshesEachRequestedCellOnceAfterAllAreSet)
{
    const int32_t tile = NewTile();
    fake.refreshNeighbours.push_back(tile);
    const Vector3Int cells[] = {Vector3Int(0, 0, 0), Vector3Int(1, 0, 0), Vector3Int(2, 0, 0)};
    const int32_t assets[] = {tile, tile, tile, tile};
    tilemap->SetTileAssets(cells, 3, assets, 4);
    EXPECT_EQ(3u, fake.refreshCalls.size());
    // Each occupied cell is asked for by itself and its neighbours, refreshed once.
    EXPECT_EQ((std::vector<Vector3Int>{cells[0], cells[1], cells[2]}), fake.getTileDataCalls);
}

TEST_F(TilemapTest, SwappingAssets)
{
    LogCapture log;
    const int32_t a = NewTile(), b = NewTile();
    tilemap->SwapTileAsset(DestroyedAsset(), b);
    EXPECT_EQ(1, log.Count("Target for SwapTileAsset is null."));
    tilemap->SwapTileAsset(a, a);
    EXPECT_EQ(1, log.Count("Target for SwapTileAsset is the same as swapped asset."));
    // Both errors attributed to no object.
    EXPECT_EQ((std::vector<int32_t>{0, 0}), log.ContextIDs());

    // A onto B, both used: one entry for B with the sum of the counts.
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(2, 0, 0), b);
    tilemap->SwapTileAsset(a, b);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(b, tilemap->GetTileAsset(Vector3Int(x, 0, 0)));
    EXPECT_EQ(fake.tileData[b].sprite, tilemap->GetSprite(Vector3Int(0, 0, 0)));
    EXPECT_FALSE(tilemap->ContainsTileAsset(a));
    EXPECT_EQ(1, tilemap->GetUsedTilesCount());
    uint32_t held = 0;
    for (const auto& entry : tilemap->GetTileAssetPalette().Entries())
        held += entry.m_Data == b ? entry.m_RefCount : 0;
    EXPECT_EQ(3u, held);

    // B onto an unused C: the entry itself takes C.
    const int32_t c = NewTile();
    tilemap->SwapTileAsset(b, c);
    EXPECT_EQ(c, tilemap->GetTileAsset(Vector3Int(1, 0, 0)));
}

TEST_F(TilemapTest, SwappingOntoNoneKeepsTheCellsOffFreedEntries)
{
    // Entry 0 holds A for one cell; entry 1 was freed (count 0, id 0).
    const int32_t a = NewTile(), b = NewTile(), c = NewTile();
    const Vector3Int cell(0, 0, 0);
    tilemap->SetTileAsset(cell, a);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), b);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), 0);
    tilemap->SwapTileAsset(a, 0);
    // The cell stays, holding nothing; its refresh cleared its data.
    ASSERT_NE(nullptr, tilemap->GetTile(cell));
    EXPECT_EQ(0, tilemap->GetTileAsset(cell));
    EXPECT_EQ(0, tilemap->GetSprite(cell));
    // A later asset must not silently land on that cell.
    tilemap->SetTileAsset(Vector3Int(5, 0, 0), c);
    EXPECT_EQ(0, tilemap->GetTileAsset(cell));
    EXPECT_EQ(c, tilemap->GetTileAsset(Vector3Int(5, 0, 0)));
}

TEST_F(TilemapTest, BoundsGrowToContainSetCells)
{
    const int32_t tile = NewTile();
    tilemap->SetSize(Vector3Int(1, 1, 1));
    listener->tilemapMasks.clear();
    tilemap->SetTileAsset(Vector3Int(-3, 2, 0), tile);
    EXPECT_EQ(Vector3Int(-3, 0, 0), tilemap->GetOrigin());
    EXPECT_EQ(Vector3Int(4, 3, 1), tilemap->GetSize());
    EXPECT_EQ(std::vector<uint32_t>{TilemapChange::Bounds}, listener->tilemapMasks);
    tilemap->SetTileAsset(Vector3Int(-3, 2, 0), NewTile());
    EXPECT_EQ(1u, listener->tilemapMasks.size());

    // Clearing everything: the defaults and one notice with value 7.
    listener->tilemapMasks.clear();
    tilemap->ClearAllTiles();
    EXPECT_TRUE(tilemap->GetTiles().empty());
    EXPECT_EQ(0u, tilemap->GetTileAssetPalette().size());
    EXPECT_EQ(Vector3Int(0, 0, 1), tilemap->GetSize());
    EXPECT_EQ(std::vector<uint32_t>{7}, listener->tilemapMasks);
}

TEST_F(TilemapTest, FillsReplaceTheConnectedMatchingRegion)
{
    const int32_t wall = NewTile(), floor = NewTile(), paint = NewTile();
    // A 5 x 3 box: a wall column at x = 2 splits it.
    tilemap->SetSize(Vector3Int(5, 3, 1));
    for (int y = 0; y < 3; ++y)
        tilemap->SetTileAsset(Vector3Int(2, y, 0), wall);
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), floor);
    // The start cell is empty: every empty cell connected to it is filled, including
    // those holding a destroyed asset.
    const int32_t gone = NewTile();
    tilemap->SetTileAsset(Vector3Int(1, 2, 0), gone);
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i]->GetInstanceID() == gone)
        {
            DestroyObjectImmediate(assets[i]);
            assets.erase(assets.begin() + std::ptrdiff_t(i));
            break;
        }
    tilemap->FloodFillTileAsset(Vector3Int(1, 1, 0), paint);
    const char* expected[] = {"FPWEE", "PPWEE", "PPWEE"};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            const int32_t asset = tilemap->GetTileAsset(Vector3Int(x, y, 0));
            const char shown = asset == wall ? 'W' : asset == floor ? 'F' : asset == paint ? 'P' : 'E';
            EXPECT_EQ(expected[y][x], shown) << x << "," << y;
        }

    // A box that does not contain the start changes nothing but the bounds.
    tilemap->BoxFillTileAsset(Vector3Int(4, 4, 0), floor, 0, 0, 1, 1);
    EXPECT_EQ(Vector3Int(5, 5, 1), tilemap->GetSize());
    EXPECT_EQ(paint, tilemap->GetTileAsset(Vector3Int(1, 1, 0)));
    // The same asset as the start's terminates, changing nothing.
    tilemap->FloodFillTileAsset(Vector3Int(1, 1, 0), paint);
    EXPECT_EQ(paint, tilemap->GetTileAsset(Vector3Int(0, 1, 0)));
    // A fill whose rectangle holds more cells than a 32-bit cell number counts changes
    // nothing.
    {
        GameObject& wide = Make("Wide", false);
        Tilemap& huge = *wide.QueryComponent<Tilemap>();
        huge.SetSize(Vector3Int(70000, 70000, 1));
        huge.FloodFillTileAsset(Vector3Int(0, 0, 0), paint);
        EXPECT_TRUE(huge.GetTiles().empty());
        EXPECT_EQ(Vector3Int(70000, 70000, 1), huge.GetSize());
    }
    // A box fill stays in its rectangle.
    tilemap->BoxFillTileAsset(Vector3Int(3, 0, 0), floor, 3, 0, 3, 4);
    EXPECT_EQ(floor, tilemap->GetTileAsset(Vector3Int(3, 4, 0)));
    EXPECT_EQ(0, tilemap->GetTileAsset(Vector3Int(4, 0, 0)));
}

TEST_F(TilemapTest, CompressingPacksPalettesAndShrinksTheBounds)
{
    const int32_t a = NewTile(), b = NewTile(), c = NewTile(), d = NewTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), b);
    tilemap->SetTileAsset(Vector3Int(2, 0, 0), b);
    tilemap->SetTileAsset(Vector3Int(3, 0, 0), c);
    tilemap->SetTileAsset(Vector3Int(9, 4, 0), d);
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), 0);
    tilemap->SetTileAsset(Vector3Int(3, 0, 0), 0);
    tilemap->SetOrigin(Vector3Int(-5, -5, 0));
    tilemap->CompressBounds();
    const auto& palette = tilemap->GetTileAssetPalette();
    ASSERT_EQ(2u, palette.size());
    EXPECT_EQ(b, palette[0].m_Data);
    EXPECT_EQ(2u, palette[0].m_RefCount);
    EXPECT_EQ(d, palette[1].m_Data);
    EXPECT_EQ(0u, tilemap->GetTile(Vector3Int(1, 0, 0))->m_TileIndex);
    EXPECT_EQ(1u, tilemap->GetTile(Vector3Int(9, 4, 0))->m_TileIndex);
    EXPECT_EQ(d, tilemap->GetTileAsset(Vector3Int(9, 4, 0)));
    EXPECT_EQ(fake.tileData[d].sprite, tilemap->GetSprite(Vector3Int(9, 4, 0)));
    EXPECT_EQ(Vector3Int(1, 0, 0), tilemap->GetOrigin());
    EXPECT_EQ(Vector3Int(9, 5, 1), tilemap->GetSize());

    // ResizeBounds drops the cells outside a smaller box, announcing it once.
    tilemap->SetOrigin(Vector3Int(0, 0, 0));
    tilemap->SetSize(Vector3Int(2, 2, 1));
    listener->tilemapMasks.clear();
    tilemap->ResizeBounds();
    EXPECT_EQ(1u, tilemap->GetTiles().size());
    EXPECT_EQ(std::vector<uint32_t>{6}, listener->tilemapMasks);
    tilemap->ResizeBounds();
    EXPECT_EQ(1u, listener->tilemapMasks.size());
    EXPECT_FALSE(tilemap->ContainsTileAsset(d));

    // No cells left: the default bounds and empty palettes.
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), 0);
    tilemap->CompressBounds();
    EXPECT_EQ(Vector3Int(0, 0, 0), tilemap->GetOrigin());
    EXPECT_EQ(Vector3Int(0, 0, 1), tilemap->GetSize());
    EXPECT_EQ(0u, tilemap->GetTileAssetPalette().size());
    EXPECT_EQ(0u, tilemap->GetSpritePalette().size());
}

TEST_F(TilemapTest, PropertySettersAnnounceOnlyChanges)
{
    tilemap->SetAnimationFrameRate(5);
    tilemap->SetTilemapColor(ColorRGBA::white);
    EXPECT_TRUE(listener->tilemapMasks.empty());
    tilemap->SetTilemapColor(ColorRGBA{1, 0, 0, 1});
    tilemap->SetTileOrientation(6);
    tilemap->SetTileOrientationMatrix(Translation(3));
    EXPECT_EQ((std::vector<uint32_t>{2, 6, 6}), listener->tilemapMasks);
    EXPECT_TRUE(CompareApproximately(Translation(3), tilemap->GetOrientationMatrix(), 1e-6f));
    // With a preset chosen the custom matrix is stored silently.
    tilemap->SetTileOrientation(3);
    listener->tilemapMasks.clear();
    tilemap->SetTileOrientationMatrix(Translation(4));
    EXPECT_TRUE(listener->tilemapMasks.empty());
    // Preset 3: tile x -> y, y -> z, z -> x.
    const Matrix4x4f& preset = tilemap->GetOrientationMatrix();
    EXPECT_EQ(1.0f, preset.Get(1, 0));
    EXPECT_EQ(1.0f, preset.Get(2, 1));
    EXPECT_EQ(1.0f, preset.Get(0, 2));
}

namespace
{
// The offset of the first occurrence of the 32-bit value in the bytes.
size_t FindWord(const std::vector<uint8_t>& bytes, uint32_t value)
{
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &value, 4) == 0)
            return i;
    ADD_FAILURE() << "value not stored: " << value;
    return 0;
}
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}
// The target's own Behaviour fields (its GameObject reference, the enabled flag) with
// the tilemap data of the stored bytes, so that reading them changes only the tilemap.
std::vector<uint8_t> WithBehaviourOf(Tilemap& target, const std::vector<uint8_t>& stored)
{
    const std::vector<uint8_t> own = WriteDirect(static_cast<Behaviour&>(target));
    std::vector<uint8_t> bytes = stored;
    std::copy(own.begin(), own.end(), bytes.begin());
    return bytes;
}
// Within a stored cell of 48 bytes the collider type is the last word.
constexpr size_t kColliderOffsetInCell = 44;
} // namespace

TEST_F(TilemapTest, StorageIsAllocatedUnderTheTilemapLabels)
{
    const int32_t tile = NewTile();
    fake.animation[tile].m_AnimatedSprites = {NewAsset(), NewAsset()};
    MemoryManager& memory = GetMemoryManager();
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        uint64_t minimumTilemap;
        uint64_t minimumDynamicArray;
    };
    // The cell maps and the pending-refresh set under "Tilemap"; the palettes, frame
    // lists and a block's answer under "DynamicArray".
    const Case cases[] = {
        {"a cell with its palettes and animation", [&] { tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile); }, 2, 3},
        {"a batch of cells", [&] {
             const Vector3Int cells[] = {Vector3Int(1, 0, 0), Vector3Int(2, 0, 0)};
             const int32_t tiles[] = {tile, tile};
             tilemap->SetTileAssets(cells, 2, tiles, 2);
         }, 3, 2},
        {"a colour", [&] { tilemap->SetColor(Vector3Int(0, 0, 0), ColorRGBA{0.5f, 0.5f, 0.5f, 1}); }, 0, 1},
        {"a block's assets read", [&] { EXPECT_EQ(3u, tilemap->GetTileAssetsBlock(Vector3Int(0, 0, 0), Vector3Int(3, 1, 1)).size()); }, 0, 1},
    };
    for (const Case& c : cases)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true);
        c.edit();
        memory.SetLabelCounting(false);
        EXPECT_GE(memory.GetLabelAllocationCount(kMemTilemap), c.minimumTilemap) << c.what;
        EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), c.minimumDynamicArray) << c.what;
    }
}

TEST_F(TilemapTest, TheStoredFormRoundTrips)
{
    const int32_t a = NewTile(), b = NewTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(-2, 3, 1), b);
    tilemap->SetColor(Vector3Int(0, 0, 0), ColorRGBA{0.5f, 0.25f, 0, 1});
    tilemap->SetTransformMatrix(Vector3Int(-2, 3, 1), Translation(2));
    fake.animation[a].m_AnimatedSprites = {NewAsset(), NewAsset()};
    fake.animation[a].m_AnimationSpeed = 2;
    tilemap->RefreshTile(Vector3Int(0, 0, 0));
    tilemap->SetTilemapColor(ColorRGBA{1, 0, 1, 1});
    tilemap->SetTileOrientation(6);
    tilemap->SetTileOrientationMatrix(Translation(5));
    const std::vector<uint8_t> first = WriteDirect(*tilemap);

    GameObject& other = Make("Copy", false);
    Tilemap& copy = *other.QueryComponent<Tilemap>();
    ReadDirect(copy, WithBehaviourOf(copy, first));
    EXPECT_EQ(WithBehaviourOf(copy, first), WriteDirect(copy));
    EXPECT_EQ(b, copy.GetTileAsset(Vector3Int(-2, 3, 1)));
    EXPECT_EQ(0.25f, copy.GetColor(Vector3Int(0, 0, 0)).g);
    EXPECT_EQ(2.0f, copy.GetAnimatedTiles().at(Vector3Int(0, 0, 0)).m_AnimationSpeed);
    EXPECT_EQ(tilemap->GetOrigin(), copy.GetOrigin());
    EXPECT_EQ(tilemap->GetSize(), copy.GetSize());

    // Through the generated type tree: the same object.
    GameObject& third = Make("Third", false);
    Tilemap& byName = *third.QueryComponent<Tilemap>();
    const TypeTree tree = GenerateTree(*tilemap, "Tilemap");
    ReadThroughTree(byName, "Tilemap", tree, WithBehaviourOf(byName, first));
    EXPECT_EQ(WithBehaviourOf(byName, first), WriteDirect(byName));

    // One more cell sharing every palette entry adds 48 bytes.
    const size_t before = first.size();
    tilemap->SetTileAsset(Vector3Int(7, 0, 0), b);
    tilemap->SetTransformMatrix(Vector3Int(7, 0, 0), Translation(2));
    EXPECT_EQ(before + 48, WriteDirect(*tilemap).size());
}

TEST_F(TilemapTest, ReadingRepairsWhatTheCellsCannotHold)
{
    const int32_t a = NewTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(2, 0, 0), a);
    tilemap->SetTileFlags(Vector3Int(0, 0, 0), 4);
    tilemap->SetColliderType(Vector3Int(0, 0, 0), 111);
    tilemap->SetColliderType(Vector3Int(1, 0, 0), 222);
    tilemap->SetColliderType(Vector3Int(2, 0, 0), 333);
    std::vector<uint8_t> bytes = WriteDirect(*tilemap);
    const size_t cell0 = FindWord(bytes, 111) - kColliderOffsetInCell;
    const size_t cell1 = FindWord(bytes, 222) - kColliderOffsetInCell;
    const size_t cell2 = FindWord(bytes, 333) - kColliderOffsetInCell;
    // Flag 8 stored on the first cell; its sprite index past the palette.
    PutWord(bytes, cell0 + 40, 4 | TileFlags::Animated);
    PutWord(bytes, cell0 + 16, 9);
    // The second cell at the first's place: the first read wins.
    PutWord(bytes, cell1, 0);
    // The third names an asset entry the palette lacks.
    PutWord(bytes, cell2 + 12, 5);

    GameObject& other = Make("Copy", false);
    Tilemap& copy = *other.QueryComponent<Tilemap>();
    bool outOfBounds = false;
    ReadDirect(copy, WithBehaviourOf(copy, bytes), 0, false, &outOfBounds);
    EXPECT_FALSE(outOfBounds);
    ASSERT_EQ(1u, copy.GetTiles().size());
    const TilemapTile& tile = *copy.GetTile(Vector3Int(0, 0, 0));
    EXPECT_EQ(111, tile.m_ColliderType);
    EXPECT_EQ(4u, tile.m_TileFlags);
    EXPECT_EQ(kNoTileIndex, tile.m_TileSpriteIndex);
    EXPECT_EQ(a, copy.GetTileAsset(Vector3Int(0, 0, 0)));
    // Counts are the cells': one cell names the asset, none the sprite.
    EXPECT_EQ(1u, copy.GetTileAssetPalette()[0].m_RefCount);
    EXPECT_EQ(0u, copy.GetSpritePalette()[0].m_RefCount);
    // Removing that cell frees the asset entry rather than leaving a stale count.
    copy.SetTileAsset(Vector3Int(0, 0, 0), 0);
    EXPECT_FALSE(copy.ContainsTileAsset(a));
}

// The described form: each node's type, its meta flags and whether the stream aligns
// after it. The math nodes (cells, colours, the anchor) carry 0x200000 on their own
// node only; what they hold inherits the value given with the field.
TEST_F(TilemapTest, TheStoredNodesCarryTheirTypesFlagsAndAlignment)
{
    const TypeTree tree = GenerateTree(*tilemap, "Tilemap");
    const auto find = [&tree](const std::string& path) {
        TypeTreeIterator node = tree.Root();
        size_t start = 0;
        while (node && start <= path.size())
        {
            const size_t end = std::min(path.find('/', start), path.size());
            const std::string name = path.substr(start, end - start);
            TypeTreeIterator child = node.FirstChild();
            while (child && name != child.GetName())
                child = child.NextSibling();
            node = child;
            start = end + 1;
        }
        return node;
    };
    constexpr uint32_t kAlignFlags = kAlignBytesFlag | kAnyChildUsesAlignBytesFlag;
    const struct
    {
        const char* path;
        const char* type;
        uint32_t meta;
        bool aligned;
    } kNodes[] = {
        {"m_Tiles", "map", 0x800001, false},
        {"m_Tiles/Array/size", "int", 0x800001, false},
        {"m_Tiles/Array/data", "pair", 0x800001, false},
        {"m_Tiles/Array/data/first", "int3_storage", 0xA00001, false},
        {"m_Tiles/Array/data/first/x", "int", 0x800001, false},
        {"m_Tiles/Array/data/second", "Tile", 0x800001, false},
        {"m_Tiles/Array/data/second/m_TileColorIndex", "unsigned int", 0x800001, false},
        {"m_Tiles/Array/data/second/m_ObjectToInstantiate", "PPtr<GameObject>", 0x800001, false},
        {"m_Tiles/Array/data/second/m_ObjectToInstantiate/m_PathID", "SInt64", 0x800001, false},
        {"m_Tiles/Array/data/second/m_ColliderType", "int", 0x800001, false},
        {"m_AnimatedTiles/Array/data/first", "int3_storage", 0xA00001, false},
        {"m_AnimatedTiles/Array/data/first/z", "int", 0x800001, false},
        {"m_AnimatedTiles/Array/data/second", "TileAnimationData", 0x800001, false},
        {"m_AnimatedTiles/Array/data/second/m_AnimatedSprites", "vector", 0x800001, false},
        {"m_AnimatedTiles/Array/data/second/m_AnimatedSprites/Array", "Array", 0x800001, true},
        {"m_AnimatedTiles/Array/data/second/m_AnimatedSprites/Array/data", "PPtr<Sprite>", 0x800001, false},
        {"m_AnimatedTiles/Array/data/second/m_IsLooping", "bool", 0x800001, true},
        {"m_TileAssetArray", "vector", 0x800001, false},
        {"m_TileAssetArray/Array", "Array", 0x800001, true},
        {"m_TileAssetArray/Array/data", "TilemapRefCountedData", 0x800001, false},
        {"m_TileAssetArray/Array/data/m_RefCount", "unsigned int", 0x800011, false},
        {"m_TileAssetArray/Array/data/m_Data", "PPtr<Object>", 0x800001, false},
        {"m_TileSpriteArray/Array", "Array", 0x800001, true},
        {"m_TileSpriteArray/Array/data/m_Data", "PPtr<Sprite>", 0x800001, false},
        {"m_TileMatrixArray/Array", "Array", 0x800001, true},
        {"m_TileMatrixArray/Array/data/m_Data", "Matrix4x4f", 0x800001, false},
        {"m_TileMatrixArray/Array/data/m_Data/e12", "float", 0x800001, false},
        {"m_TileColorArray/Array", "Array", 0x800001, true},
        {"m_TileColorArray/Array/data/m_Data", "ColorRGBA", 0xA00001, false},
        {"m_TileColorArray/Array/data/m_Data/g", "float", 0x800001, false},
        {"m_AnimationFrameRate", "float", 0x800000, false},
        {"m_Color", "ColorRGBA", 0x200000, false},
        {"m_Color/r", "float", 0x1, false},
        {"m_Color/a", "float", 0x1, false},
        {"m_Origin", "int3_storage", 0xA00000, false},
        {"m_Origin/x", "int", 0x800000, false},
        {"m_Size", "int3_storage", 0xA00000, false},
        {"m_Size/z", "int", 0x800000, false},
        {"m_TileAnchor", "Vector3f", 0xA00000, false},
        {"m_TileAnchor/y", "float", 0x800000, false},
        {"m_TileOrientation", "int", 0x800000, true},
        {"m_TileOrientationMatrix", "Matrix4x4f", 0x800000, false},
        {"m_TileOrientationMatrix/e30", "float", 0x800000, false},
    };
    for (const auto& expected : kNodes)
    {
        SCOPED_TRACE(expected.path);
        const TypeTreeIterator node = find(expected.path);
        ASSERT_TRUE(node);
        EXPECT_STREQ(expected.type, node.GetTypeName());
        EXPECT_EQ(expected.meta, node->m_MetaFlag & 0xFFFFFF & ~kAlignFlags);
        EXPECT_EQ(expected.aligned, (node->m_MetaFlag & kAlignBytesFlag) != 0);
    }
    // The fields in their order after the behaviour's.
    std::vector<std::string> fields;
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
        fields.emplace_back(field.GetName());
    const std::vector<std::string> kOrder = {"m_GameObject", "m_Enabled", "m_Tiles", "m_AnimatedTiles", "m_TileAssetArray", "m_TileSpriteArray",
        "m_TileMatrixArray", "m_TileColorArray", "m_AnimationFrameRate", "m_Color", "m_Origin", "m_Size", "m_TileAnchor", "m_TileOrientation",
        "m_TileOrientationMatrix"};
    EXPECT_EQ(kOrder, fields);
}

namespace
{
// The type tree less one of its top fields.
TypeTree WithoutField(const TypeTree& tree, const char* name)
{
    TypeTree older;
    older.CopyNode(older.Root(), tree.Root());
    bool dropped = false;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
    {
        if (std::strcmp(child.GetName(), name) == 0)
            dropped = true;
        else
            older.CopySubtree(older.AddChild(older.Root()), child);
    }
    EXPECT_TRUE(dropped) << name;
    int counter = 0;
    older.RecomputeIndicesAndByteSizes(older.Root(), counter);
    return older;
}
} // namespace

TEST_F(TilemapTest, DataStoredBeforeAnimatedTilesReadsWithNoAnimatedCells)
{
    // The stored form of a tilemap without animated cells, less the animated map: its
    // tree without the field and its bytes without the empty map's count.
    const int32_t a = NewTile();
    tilemap->SetTileAsset(Vector3Int(3, -1, 0), a);
    tilemap->SetColliderType(Vector3Int(3, -1, 0), 777);
    tilemap->SetColor(Vector3Int(3, -1, 0), ColorRGBA{0.5f, 0.25f, 0, 1});
    tilemap->SetTileAnchor(Vector3f(0.25f, 0, 0));
    const std::vector<uint8_t> current = WriteDirect(*tilemap);
    const TypeTree older = WithoutField(GenerateTree(*tilemap, "Tilemap"), "m_AnimatedTiles");
    std::vector<uint8_t> bytes = current;
    const size_t animatedCount = FindWord(bytes, 777) + 4;
    ASSERT_EQ(0u, bytes[animatedCount] | bytes[animatedCount + 1] | bytes[animatedCount + 2] | bytes[animatedCount + 3]);
    bytes.erase(bytes.begin() + std::ptrdiff_t(animatedCount), bytes.begin() + std::ptrdiff_t(animatedCount + 4));

    // A new tilemap reads with no animated cells.
    GameObject& fresh = Make("Fresh", false);
    Tilemap& loaded = *fresh.QueryComponent<Tilemap>();
    bool outOfBounds = false;
    const std::vector<uint8_t> freshStored = WithBehaviourOf(loaded, bytes);
    EXPECT_EQ(freshStored.size(), ReadThroughTree(loaded, "Tilemap", older, freshStored, 0, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    EXPECT_TRUE(loaded.GetAnimatedTiles().empty());
    // Every other field as stored: written again it is the current form.
    EXPECT_EQ(a, loaded.GetTileAsset(Vector3Int(3, -1, 0)));
    EXPECT_EQ(0.25f, loaded.GetColor(Vector3Int(3, -1, 0)).g);
    EXPECT_EQ(0.25f, loaded.GetTileAnchor().x);
    EXPECT_EQ(WithBehaviourOf(loaded, current), WriteDirect(loaded));

    // Read into a tilemap that has an animated cell of its own: the data lacks the
    // field, so that entry stays as it was.
    GameObject& other = Make("Copy", false);
    Tilemap& copy = *other.QueryComponent<Tilemap>();
    const int32_t animated = NewTile();
    fake.animation[animated].m_AnimatedSprites = {NewAsset(), NewAsset()};
    fake.animation[animated].m_AnimationSpeed = 3;
    copy.SetTileAsset(Vector3Int(0, 0, 0), animated);
    ASSERT_EQ(1u, copy.GetAnimatedTiles().size());
    const std::vector<uint8_t> stored = WithBehaviourOf(copy, bytes);
    EXPECT_EQ(stored.size(), ReadThroughTree(copy, "Tilemap", older, stored, 0, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    ASSERT_EQ(1u, copy.GetAnimatedTiles().size());
    EXPECT_EQ(fake.animation[animated].m_AnimatedSprites, copy.GetAnimatedTiles().at(Vector3Int(0, 0, 0)).m_AnimatedSprites);
    EXPECT_EQ(3.0f, copy.GetAnimatedTiles().at(Vector3Int(0, 0, 0)).m_AnimationSpeed);
    EXPECT_EQ(a, copy.GetTileAsset(Vector3Int(3, -1, 0)));
}

// Stored data without the cells keeps the live cells as they are, down to the game
// object each one instantiated; every other field is read.
TEST_F(TilemapTest, DataWithoutCellsKeepsTheLiveCellsAndTheirObjects)
{
    GameObject* prefab = CreateGameObjectWithComponents("Prefab", "Transform", nullptr);
    objects.push_back(prefab);
    const int32_t tile = NewTile();
    fake.tileData[tile].gameObject = prefab->GetInstanceID();
    const Vector3Int cell(2, 1, 0);
    tilemap->SetTileAsset(cell, tile);
    tilemap->SetColliderType(cell, 777);
    tilemap->Update();
    const int32_t clone = tilemap->GetInstantiatedObject(cell);
    ASSERT_NE(nullptr, InstanceIDToObject(clone));

    // The stored form less the cells: the count and one 48-byte cell after the
    // behaviour's fields; the anchor changed in the data only.
    tilemap->SetTileAnchor(Vector3f(0.25f, 0, 0));
    std::vector<uint8_t> bytes = WriteDirect(*tilemap);
    tilemap->SetTileAnchor(Vector3f(0.5f, 0.5f, 0));
    const TypeTree older = WithoutField(GenerateTree(*tilemap, "Tilemap"), "m_Tiles");
    const size_t cells = WriteDirect(static_cast<Behaviour&>(*tilemap)).size();
    ASSERT_EQ(1u, bytes[cells]);
    bytes.erase(bytes.begin() + std::ptrdiff_t(cells), bytes.begin() + std::ptrdiff_t(cells + 4 + 48));

    bool outOfBounds = false;
    EXPECT_EQ(bytes.size(), ReadThroughTree(*tilemap, "Tilemap", older, bytes, 0, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    ASSERT_EQ(1u, tilemap->GetTiles().size());
    EXPECT_EQ(clone, tilemap->GetInstantiatedObject(cell));
    EXPECT_EQ(tile, tilemap->GetTileAsset(cell));
    EXPECT_EQ(777, tilemap->GetColliderType(cell));
    EXPECT_EQ(0.25f, tilemap->GetTileAnchor().x);
}

namespace
{
// Stands for the stored-object manager of a file being written and read: one object
// lives in the file's first external as path id 9, and that reference loads as the
// loaded object; any other object is its own file's, its instance id as path id.
class ExternalFileAccess final : public StoredObjectAccess
{
public:
    ExternalFileAccess(int32_t written, int32_t loaded) : m_Written(written), m_Loaded(loaded), m_Previous(GetStoredObjectAccess())
    {
        SetStoredObjectAccess(this);
    }
    ~ExternalFileAccess() override { SetStoredObjectAccess(m_Previous); }
    ExternalFileAccess(const ExternalFileAccess&) = delete;
    ExternalFileAccess& operator=(const ExternalFileAccess&) = delete;

    Object* FindOrLoadObject(int32_t id) override { return m_Previous->FindOrLoadObject(id); }
    Object* FindPendingObject(int32_t id) override { return m_Previous->FindPendingObject(id); }
    Object* GetOrPreallocateObject(int32_t id) override { return m_Previous->GetOrPreallocateObject(id); }
    bool IsObjectInStream(int32_t id) override { return m_Previous->IsObjectInStream(id); }
    void DetachObjectFromStream(int32_t id, int32_t mode) override { m_Previous->DetachObjectFromStream(id, mode); }
    void InstanceIDToFileReference(int32_t id, LocalFileReference& reference) override
    {
        reference.localFileIndex = id == m_Written ? 1 : 0;
        reference.localIdentifierInFile = id == m_Written ? 9 : id;
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& id) override
    {
        if (reference.localFileIndex == 1)
            id = reference.localIdentifierInFile == 9 ? m_Loaded : 0;
        else
            id = int32_t(reference.localIdentifierInFile);
    }

private:
    int32_t m_Written;
    int32_t m_Loaded;
    StoredObjectAccess* m_Previous;
};
} // namespace

TEST_F(TilemapTest, AReferenceIntoAnotherFileIsRestoredToTheLoadedObject)
{
    const int32_t tile = NewTile();
    const int32_t prefab = NewAsset();
    const int32_t loaded = NewAsset();
    fake.tileData[tile].gameObject = prefab;
    tilemap->SetTileAsset(Vector3Int(2, 1, 0), tile);
    tilemap->SetColliderType(Vector3Int(2, 1, 0), 777);
    ASSERT_EQ(prefab, tilemap->GetTile(Vector3Int(2, 1, 0))->m_ObjectToInstantiate);

    GameObject& other = Make("Copy", false);
    Tilemap& copy = *other.QueryComponent<Tilemap>();
    std::vector<uint8_t> bytes;
    {
        ExternalFileAccess access(prefab, loaded);
        bytes = WriteDirect(*tilemap, kReadWriteFromSerializedFile);
        // The cell stores the external's file index and the object's path id (the
        // reference's 12 bytes lie 28 bytes into the cell, before its flags).
        const size_t reference = FindWord(bytes, 777) - kColliderOffsetInCell + 28;
        uint32_t fileIndex = 0;
        int64_t pathID = 0;
        std::memcpy(&fileIndex, bytes.data() + reference, 4);
        std::memcpy(&pathID, bytes.data() + reference + 4, 8);
        EXPECT_EQ(1u, fileIndex);
        EXPECT_EQ(9, pathID);
        ReadDirect(copy, WithBehaviourOf(copy, bytes), kReadWriteFromSerializedFile);
    }
    ASSERT_NE(nullptr, copy.GetTile(Vector3Int(2, 1, 0)));
    EXPECT_EQ(loaded, copy.GetTile(Vector3Int(2, 1, 0))->m_ObjectToInstantiate);
    EXPECT_EQ(tile, copy.GetTileAsset(Vector3Int(2, 1, 0)));
}

TEST_F(TilemapTest, PropertyComparisonsAndOrientations)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    tilemap->SetTilemapColor(ColorRGBA{nan, 1, 1, 1});
    tilemap->SetTilemapColor(ColorRGBA{nan, 1, 1, 1});
    EXPECT_EQ((std::vector<uint32_t>{2, 2}), listener->tilemapMasks);

    listener->tilemapMasks.clear();
    tilemap->SetTileAnchor(Vector3f(0.5f + 9e-7f, 0.5f, 0));
    EXPECT_EQ(0.5f, tilemap->GetTileAnchor().x);
    tilemap->SetTileAnchor(Vector3f(0, 0, 0));
    EXPECT_EQ(std::vector<uint32_t>{6}, listener->tilemapMasks);

    // Orientation 2 keeps answering its preset; 6, -1 and 7 read the stored matrix.
    tilemap->SetTileOrientation(2);
    listener->tilemapMasks.clear();
    tilemap->SetTileOrientationMatrix(Translation(3));
    EXPECT_TRUE(listener->tilemapMasks.empty());
    EXPECT_TRUE(CompareApproximately(GetTileOrientationPreset(2), tilemap->GetOrientationMatrix(), 1e-6f));
    for (int32_t orientation : {6, -1, 7})
    {
        tilemap->SetTileOrientation(orientation);
        EXPECT_TRUE(CompareApproximately(Translation(3), tilemap->GetOrientationMatrix(), 1e-6f)) << orientation;
    }
    EXPECT_EQ((std::vector<uint32_t>{6, 6, 6}), listener->tilemapMasks);

    // ResetWithContext: no cells, default bounds, value 7.
    tilemap->SetTileAsset(Vector3Int(4, 4, 0), NewTile());
    listener->tilemapMasks.clear();
    tilemap->ResetWithContext();
    EXPECT_TRUE(tilemap->GetTiles().empty());
    EXPECT_EQ(Vector3Int(0, 0, 0), tilemap->GetOrigin());
    EXPECT_EQ(Vector3Int(0, 0, 1), tilemap->GetSize());
    EXPECT_EQ(0, tilemap->GetTileOrientation());
    EXPECT_EQ(std::vector<uint32_t>{7}, listener->tilemapMasks);
}

TEST_F(TilemapTest, TheLayoutGridSkipsDisabledGrids)
{
    GameObject& outer = Make("Outer", true);
    GameObject& inner = Make("Inner", true, &outer);
    outer.QueryComponent<Grid>()->Reset();
    inner.QueryComponent<Grid>()->SetEnabled(false);
    GameObject& tilemapObject = *tilemap->GetGameObjectPtr();
    tilemapObject.GetTransformPtr()->SetParent(inner.GetTransformPtr());
    listener->tilemapMasks.clear();
    tilemap->UpdateLayoutGrid();
    EXPECT_EQ(outer.QueryComponent<Grid>(), tilemap->GetLayoutGrid());
    EXPECT_EQ(std::vector<uint32_t>{TilemapChange::Geometry}, listener->tilemapMasks);

    // The anchor in cells shrinks by size / (size + gap).
    outer.QueryComponent<Grid>()->SetCellSize(Vector3f(2, 1, 1));
    outer.QueryComponent<Grid>()->SetCellGap(Vector3f(2, 0, 0));
    EXPECT_TRUE(Same(Vector3f(0.25f, 0.5f, 0), tilemap->GetTileAnchorInCells()));
    EXPECT_TRUE(Same(Vector3f(8, 3, 0), tilemap->GetCellBlockLocalSize(Vector3f(2, 3, 0))));
}

TEST_F(TilemapTest, AnimatedCellsAdvanceWithGameTimeInQueuedRegions)
{
    const bool wasPlaying = IsWorldPlayingThisFrame();
    SetWorldPlayingThisFrame(true);
    const int32_t tile = NewTile();
    std::vector<int32_t> frames = {NewAsset(), NewAsset(), NewAsset(), NewAsset()};
    fake.animation[tile].m_AnimatedSprites.assign(frames.begin(), frames.end());
    const Vector3Int cell(2, 1, 0);
    const Vector3Int hidden(9, 9, 0);
    tilemap->SetTileAsset(cell, tile);
    tilemap->SetTileAsset(hidden, tile);
    const TilemapAnimationRegion visible{Vector3Int(0, 0, 0), Vector3Int(4, 4, 0)};

    // Frame rate 1, speed 1: sprites 0, 1, 2, 3, 0 over game times 0.5 to 4.5.
    const int expected[] = {0, 1, 2, 3, 0};
    for (int step = 0; step < 5; ++step)
    {
        tilemap->QueueAnimationRegion(visible);
        tilemap->AnimateQueuedRegions(TilemapAnimationClock{0.5 + step, 1.0f, 1.0f, 1.0f});
        EXPECT_EQ(frames[size_t(expected[step])], tilemap->GetShownSprite(cell)) << step;
        EXPECT_TRUE(tilemap->GetAnimationRegions().empty());
    }
    // The cell outside every region keeps its static sprite.
    EXPECT_EQ(fake.tileData[tile].sprite, tilemap->GetShownSprite(hidden));

    // Paused by a time scale of 0: the game time stands, nothing changes.
    tilemap->QueueAnimationRegion(visible);
    tilemap->AnimateQueuedRegions(TilemapAnimationClock{4.5, 0.0f, 0.016f, 0.0f});
    EXPECT_EQ(frames[0], tilemap->GetShownSprite(cell));
    // Not playing: nothing is queued.
    SetWorldPlayingThisFrame(false);
    tilemap->QueueAnimationRegion(visible);
    EXPECT_TRUE(tilemap->GetAnimationRegions().empty());
    // The shown frame is flag 8 on the cell; a write drops it from the live cell too.
    EXPECT_EQ(uint32_t(TileFlags::Animated), tilemap->GetTileFlags(cell) & TileFlags::Animated);
    WriteDirect(*tilemap);
    EXPECT_EQ(0u, tilemap->GetTileFlags(cell) & TileFlags::Animated);
    SetWorldPlayingThisFrame(wasPlaying);
}

// A tilemap loaded before the player's first frame (the first scene) restarts its
// animations at their offsets all the same: the world plays from the start.
TEST_F(TilemapTest, WakingFromLoadRestartsAnimationsAtTheirOffsetsBeforeTheFirstFrame)
{
    const bool wasPlaying = IsWorldPlayingThisFrame();
    SetWorldPlayingThisFrame(false);
    const int32_t tile = NewTile();
    fake.animation[tile].m_AnimatedSprites = {NewAsset(), NewAsset()};
    fake.animation[tile].m_AnimationTimeOffset = 0.5f;
    const Vector3Int cell(1, 1, 0);
    tilemap->SetTileAsset(cell, tile);

    GameObject& other = Make("Loaded", false);
    Tilemap& loaded = *other.QueryComponent<Tilemap>();
    ReadDirect(loaded, WithBehaviourOf(loaded, WriteDirect(*tilemap)));
    ASSERT_EQ(1u, loaded.GetAnimatedTiles().count(cell));
    EXPECT_EQ(0.0f, loaded.GetAnimatedTiles().at(cell).animationTime);
    loaded.Awake(kAwakeFromLoad);
    EXPECT_EQ(0.5f, loaded.GetAnimatedTiles().at(cell).animationTime);
    EXPECT_EQ(kNoTileIndex, loaded.GetAnimatedTiles().at(cell).currentFrame);
    SetWorldPlayingThisFrame(wasPlaying);
}

TEST_F(TilemapTest, ReparentingUnderAnotherGridReEvaluatesTheLayoutGrid)
{
    GameObject& first = Make("First", true);
    GameObject& second = Make("Second", true);
    first.QueryComponent<Grid>()->Reset();
    second.QueryComponent<Grid>()->Reset();
    Transform& transform = *tilemap->GetGameObjectPtr()->GetTransformPtr();
    transform.SetParent(first.GetTransformPtr());
    EXPECT_EQ(first.QueryComponent<Grid>(), tilemap->GetLayoutGrid());
    listener->tilemapMasks.clear();
    transform.SetParent(second.GetTransformPtr());
    EXPECT_EQ(second.QueryComponent<Grid>(), tilemap->GetLayoutGrid());
    EXPECT_EQ(std::vector<uint32_t>{TilemapChange::Geometry}, listener->tilemapMasks);
    transform.SetParent(nullptr);
    EXPECT_EQ(nullptr, tilemap->GetLayoutGrid());
}
