// Tilemaps: one batch of 100,000 cells set against inserting as many records into an
// ordered map; a 32 x 32 chunk of quads gathered and built against copying its
// vertices as they are; 1,000 single-cell collider edits applied cell by cell against
// rebuilding the collider of 1,000 cells.
#include "BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapChunkBuild.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/sprites/SpriteRenderData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{
// The engine is started at most once per process. The outcome is remembered, so after a failure
// each later benchmark gets false at once and skips.
bool StartTilemapEngine()
{
    static bool s_Tried = false;
    static bool s_Ready = false;
    if (s_Tried)
        return s_Ready;
    s_Tried = true;
    StartBenchEngine();
    // A runtime index on the Tilemap type is taken as the sign that the engine has registered it.
    s_Ready = Tilemap::s_TypeRecord.HasRuntimeIndex();
    return s_Ready;
}

// Tiles whose scripts give a grid cell of one sprite: the data the collider and the
// chunks read, without managed calls.
TileData s_BenchTile;
// Refreshes just the cell asked about and no neighbours, so one edit touches one cell.
bool BenchRefresh(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    tilemap.RefreshTile(cell);
    return true;
}
// Ignores the cell and the asset and hands out s_BenchTile as it stands at the call, so a
// benchmark fills that variable before it sets any tiles.
bool BenchTileData(const Vector3Int&, int32_t, Tilemap&, TileData& data)
{
    data = s_BenchTile;
    return true;
}

// Owns a grid with a tilemap below it and a separate object used as the tile asset. The callbacks
// it installs are global, so two scenes must not be alive at once.
struct TilemapScene
{
    GameObject* grid = nullptr;
    GameObject* object = nullptr;
    Tilemap* tilemap = nullptr;
    Object* asset = nullptr;

    explicit TilemapScene(bool withCallbacks)
    {
        TileCallbacks callbacks;
        if (withCallbacks)
        {
            callbacks.refreshTile = BenchRefresh;
            callbacks.getTileData = BenchTileData;
        }
        // Installed before the objects are made. Without callbacks the empty set goes in, which
        // also replaces whatever was there.
        SetTileCallbacks(callbacks);
        grid = CreateGameObjectWithComponents("Grid", "Transform", "Grid", nullptr);
        object = CreateGameObjectWithComponents("Tilemap", "Transform", "Tilemap", nullptr);
        // As a child of the grid, the tilemap object is destroyed along with the grid's hierarchy.
        object->GetTransformPtr()->SetParent(grid->GetTransformPtr());
        tilemap = object->QueryComponent<Tilemap>();
        // Any live object stands for a tile asset.
        asset = CreateGameObjectWithComponents("Tile", "Transform", nullptr);
    }
    // The objects go first, while the callbacks are still installed, and then the callbacks are
    // emptied. The asset is not below the grid and needs its own call; the cast holds because the
    // constructor made it as a GameObject.
    ~TilemapScene()
    {
        DestroyGameObjectHierarchy(*grid);
        DestroyGameObjectHierarchy(*static_cast<GameObject*>(asset));
        SetTileCallbacks(TileCallbacks{});
    }
};

// Lays the cells out row by row in the smallest square that holds them, leaving the last row short
// if need be. For 1,000 cells the side is 32, as 31 x 31 is only 961, and the last cell is (7,
// 31). A count of 0 gives an empty list.
std::vector<Vector3Int> SquareCells(int64_t count)
{
    std::vector<Vector3Int> cells;
    int32_t side = 1;
    // Multiplied in 64 bits, so the square can't overflow the 32-bit side.
    while (int64_t(side) * side < count)
        ++side;
    for (int64_t i = 0; i < count; ++i)
        cells.emplace_back(int32_t(i % side), int32_t(i / side), 0);
    return cells;
}

void BM_TilemapSetTileAssets(benchmark::State& state)
{
    if (!StartTilemapEngine())
    {
        state.SkipWithError("no engine");
        return;
    }
    // No callbacks here, so the time holds the storing of the cells without any tile scripts.
    TilemapScene scene(false);
    const std::vector<Vector3Int> cells = SquareCells(state.range(0));
    const std::vector<int32_t> assets(cells.size(), scene.asset->GetInstanceID());
    for (auto _ : state)
    {
        scene.tilemap->SetTileAssets(cells.data(), cells.size(), assets.data(), assets.size());
        benchmark::ClobberMemory();
        // Clearing runs off the clock, yet it is needed: each iteration must insert into an empty
        // tilemap, not overwrite the cells of the one before.
        state.PauseTiming();
        scene.tilemap->ClearAllTiles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TilemapSetTileAssets)->Arg(100000)->Unit(benchmark::kMillisecond);

// The cell records inserted into an ordered map in the same order.
void BM_StdMapInsertCells(benchmark::State& state)
{
    const std::vector<Vector3Int> cells = SquareCells(state.range(0));
    for (auto _ : state)
    {
        std::map<Vector3Int, TilemapTile, TilemapCellOrder> map;
        // SquareCells gives no cell twice, so every emplace adds a node.
        for (const Vector3Int& cell : cells)
            map.emplace(cell, TilemapTile{});
        benchmark::DoNotOptimize(map.size());
        // Freeing 100,000 nodes stays off the clock, like the clearing on the tilemap side; the
        // map's destructor then finds nothing left to free.
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdMapInsertCells)->Arg(100000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TilemapSetTileAssets, BM_StdMapInsertCells, 3.0);

// A unit quad: four vertices of position and texture coordinate, six indices.
SpriteRenderData& BenchQuad()
{
    // Built once and never freed, so the mesh outlives every snapshot that uses it.
    static SpriteRenderData* s_Quad = [] {
        SpriteRenderData* data = new SpriteRenderData();
        SharedMeshData* mesh = data->AcquireWritableSharedMesh();
        mesh->m_SubMeshes.push_back(SubMesh());
        // Has to come before the copy, since it makes the room for the four vertices.
        SetSpriteVertexCount(*mesh, 4);
        // Each row is x, y, z, u, v: 20 bytes a vertex and 80 in all. The copy below relies on the
        // vertex data having this same packed layout.
        const float corners[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
        std::memcpy(mesh->m_VertexData.GetDataPtr(), corners, sizeof(corners));
        mesh->Release();
        // Two triangles that share the diagonal from corner 1 to corner 2, both wound the same
        // way.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        data->SetIndices(indices, 6);
        return data;
    }();
    return *s_Quad;
}

constexpr int32_t kChunkSide = 32;

void BM_TilemapChunkBuild(benchmark::State& state)
{
    if (!StartTilemapEngine())
    {
        state.SkipWithError("no engine");
        return;
    }
    TilemapScene scene(true);
    // Cleared first, so no setting from an earlier benchmark carries over. The sprite is just an
    // instance ID; the mesh drawn for it comes from the snapshot entries below.
    s_BenchTile = TileData();
    s_BenchTile.sprite = scene.asset->GetInstanceID();
    // 1,024 cells make a square of side 32, so they fill the gathered chunk exactly.
    const std::vector<Vector3Int> cells = SquareCells(kChunkSide * kChunkSide);
    const std::vector<int32_t> assets(cells.size(), scene.asset->GetInstanceID());
    scene.tilemap->SetTileAssets(cells.data(), cells.size(), assets.data(), assets.size());
    TilemapSpriteSnapshot* snapshot = TilemapSpriteSnapshot::CreateEmpty();
    SharedMeshData* quad = BenchQuad().AcquireSharedMesh();
    // One entry for each slot of the tilemap's sprite palette, in the same order, so that a
    // palette index also finds its entry in the snapshot. All of them use the same quad.
    for (size_t i = 0; i < scene.tilemap->GetSpritePalette().size(); ++i)
        snapshot->AddEntry(TilemapTextureValues{1}, quad);
    // Gives back the reference taken by AcquireSharedMesh; the quad's own render data still keeps
    // the mesh.
    quad->Release();
    snapshot->regularCount = uint32_t(snapshot->entries.size());
    // The batches and the render data are made once and reused, so the loop measures repeated
    // builds into existing objects.
    TilemapChunkBatches batches(kMemDefault);
    TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
    for (auto _ : state)
    {
        // The order matters: gathering fills the batches that the mesh build then reads.
        GatherTilemapChunk(*scene.tilemap, *snapshot, 0, 0, Vector3Int(kChunkSide, kChunkSide, 1), 0, batches);
        BuildTilemapChunkMesh(*snapshot, batches, *data);
        benchmark::DoNotOptimize(data->batches.data());
        benchmark::ClobberMemory();
    }
    state.counters["tiles"] = double(data->tileCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * kChunkSide * kChunkSide);
    data->Release();
    snapshot->Release();
}
BENCHMARK(BM_TilemapChunkBuild)->Unit(benchmark::kMicrosecond);

// The built chunk's bytes (1,024 quads of 24-byte vertices and their indices) copied
// as they are.
void BM_MemcpyChunkVertices(benchmark::State& state)
{
    const size_t quads = size_t(kChunkSide) * kChunkSide;
    // 1,024 x 4 x 24 is 98,304 bytes of vertices; the 6,144 indices of 2 bytes add 12,288.
    std::vector<uint8_t> source(quads * 4 * 24, 1), vertices(source.size());
    std::vector<uint16_t> sourceIndices(quads * 6, 2), indices(sourceIndices.size());
    for (auto _ : state)
    {
        std::memcpy(vertices.data(), source.data(), source.size());
        std::memcpy(indices.data(), sourceIndices.data(), sourceIndices.size() * 2);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads));
}
BENCHMARK(BM_MemcpyChunkVertices)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TilemapChunkBuild, BM_MemcpyChunkVertices, 4.0);

// The manager and settings are made on the first call only, but every call asks for the world to
// be recreated if empty, so each benchmark can call this before it builds its scene.
bool StartPhysicsWorld()
{
    static bool s_Made = false;
    if (!s_Made)
    {
        s_Made = true;
        CreatePhysics2DWorldManager();
        // Settings that already exist are kept. New ones are reset and awakened before they are
        // registered, so nobody gets them from the manager table half set up.
        if (GetPhysics2DSettingsOrNull() == nullptr)
        {
            Object* settings = Object::Produce(&Physics2DSettings::s_TypeRecord, &Physics2DSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
            settings->Reset();
            settings->Awake(0);
            GetManagerContext().SetManager(kManagerPhysics2DSettings, settings);
        }
    }
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->RecreateWorldIfEmpty();
    return GetPhysics2DWorldManager() != nullptr;
}

// A collider over n grid cells in a square.
struct ColliderScene
{
    // Declared first, so the scene exists before the constructor body uses it. The collider is a
    // component of the scene's object, and the pointer to it owns nothing.
    TilemapScene scene{true};
    TilemapCollider2D* collider = nullptr;
    std::vector<Vector3Int> cells;

    explicit ColliderScene(int64_t count) : cells(SquareCells(count))
    {
        s_BenchTile = TileData();
        s_BenchTile.colliderType = 2;
        const std::vector<int32_t> assets(cells.size(), scene.asset->GetInstanceID());
        // The tiles go in before the collider is added, so the collider starts on a filled
        // tilemap.
        scene.tilemap->SetTileAssets(cells.data(), cells.size(), assets.data(), assets.size());
        EngineString error;
        // Null when the component can't be added; both benchmarks check for this before their
        // loops.
        collider = static_cast<TilemapCollider2D*>(AddComponent(*scene.object, &TilemapCollider2D::s_TypeRecord, nullptr, &error));
    }
};

// Each iteration: one cell erased and set again, each edit applied by the late update.
void BM_TilemapColliderEdits(benchmark::State& state)
{
    // The physics world is only started once the engine is up.
    if (!StartTilemapEngine() || !StartPhysicsWorld())
    {
        state.SkipWithError("no engine");
        return;
    }
    ColliderScene scene(state.range(0));
    if (scene.collider == nullptr)
    {
        state.SkipWithError("no collider");
        return;
    }
    const int32_t asset = scene.scene.asset->GetInstanceID();
    size_t next = 0;
    for (auto _ : state)
    {
        // Walks through the cells and starts over after the last: with 1,000 cells, iteration
        // 1,001 edits the first one again.
        const Vector3Int& cell = scene.cells[next++ % scene.cells.size()];
        // Asset 0 erases the cell. The late update between the two edits makes the collider handle
        // each separately; without it the cell would end the step as it began.
        scene.scene.tilemap->SetTileAsset(cell, 0);
        scene.collider->LateUpdate();
        scene.scene.tilemap->SetTileAsset(cell, asset);
        scene.collider->LateUpdate();
    }
    // Every iteration puts its cell back, so this count can be compared with the one from the
    // rebuild benchmark.
    state.counters["fixtures"] = double(scene.collider->GetFixtures().size());
}
BENCHMARK(BM_TilemapColliderEdits)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Each iteration: the same two edits, each followed by a rebuild of every cell's shapes.
void BM_TilemapColliderRebuild(benchmark::State& state)
{
    if (!StartTilemapEngine() || !StartPhysicsWorld())
    {
        state.SkipWithError("no engine");
        return;
    }
    ColliderScene scene(state.range(0));
    if (scene.collider == nullptr)
    {
        state.SkipWithError("no collider");
        return;
    }
    const int32_t asset = scene.scene.asset->GetInstanceID();
    size_t next = 0;
    for (auto _ : state)
    {
        // The same walk over the cells as in the edit benchmark, so both sides make identical
        // changes.
        const Vector3Int& cell = scene.cells[next++ % scene.cells.size()];
        scene.scene.tilemap->SetTileAsset(cell, 0);
        // Called directly in place of the late update, so the cost follows the number of cells in
        // the collider and not the single cell that changed.
        scene.collider->RecreateShapes(nullptr);
        scene.scene.tilemap->SetTileAsset(cell, asset);
        scene.collider->RecreateShapes(nullptr);
    }
    state.counters["fixtures"] = double(scene.collider->GetFixtures().size());
}
BENCHMARK(BM_TilemapColliderRebuild)->Arg(1000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TilemapColliderEdits, BM_TilemapColliderRebuild, 0.5);
} // namespace
