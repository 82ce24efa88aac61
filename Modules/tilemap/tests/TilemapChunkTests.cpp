// Tilemap chunks from cells to draws: gathering tiles by texture in sort order, the
// built meshes, render data shared with nodes in flight, and the merged draws.
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapChunkBuild.h"
#include "Modules/tilemap/TilemapRenderNodes.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Tile scripts: each asset shows its sprite in its colour.
std::map<int32_t, TileData>* s_TileData = nullptr;

bool RefreshOwnCell(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    tilemap.RefreshTile(cell);
    return true;
}
bool AnswerTileData(const Vector3Int&, int32_t tileAsset, Tilemap&, TileData& data)
{
    auto it = s_TileData->find(tileAsset);
    if (it == s_TileData->end())
        return false;
    data = it->second;
    return true;
}

struct TilemapChunkTest : ::testing::Test
{
    std::map<int32_t, TileData> tileData;
    std::vector<Object*> assets;
    std::vector<GameObject*> objects;
    GameObject* grid = nullptr;
    // Sprite id -> texture id and mesh of the snapshot.
    std::map<int32_t, std::pair<int32_t, SpriteRenderData*>> sprites;
    std::vector<std::unique_ptr<SpriteRenderData>> meshes;
    Tilemap* tilemap = nullptr;
    TilemapRenderer* renderer = nullptr;

    void SetUp() override
    {
        s_TileData = &tileData;
        TileCallbacks callbacks;
        callbacks.refreshTile = RefreshOwnCell;
        callbacks.getTileData = AnswerTileData;
        SetTileCallbacks(callbacks);
        // Cells are laid out by a grid of unit cells above the tilemap.
        grid = CreateGameObjectWithComponents("Grid", "Transform", "Grid", nullptr);
        GameObject& object = MakeTilemap();
        object.GetTransformPtr()->SetParent(grid->GetTransformPtr());
        tilemap = object.QueryComponent<Tilemap>();
        renderer = object.QueryComponent<TilemapRenderer>();
    }
    void TearDown() override
    {
        DestroyGameObjectHierarchy(*grid);
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        SetTileCallbacks(TileCallbacks{});
        s_TileData = nullptr;
    }

    GameObject& MakeTilemap()
    {
        objects.push_back(CreateGameObjectWithComponents("Tilemap", "Transform", "Tilemap", "TilemapRenderer", nullptr));
        return *objects.back();
    }
    int32_t NewAsset()
    {
        Object* asset = NewTestObject<TestAsset>();
        assets.push_back(asset);
        return asset->GetInstanceID();
    }
    // A unit quad from (0, 0) to (1, 1): four vertices, six indices.
    SpriteRenderData* Quad()
    {
        meshes.push_back(std::make_unique<SpriteRenderData>());
        SpriteRenderData& data = *meshes.back();
        SharedMeshData* mesh = data.AcquireWritableSharedMesh();
        mesh->m_SubMeshes.push_back(SubMesh());
        SetSpriteVertexCount(*mesh, 4);
        VertexData& vertices = mesh->m_VertexData;
        const float corners[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
        std::memcpy(vertices.GetDataPtr(), corners, sizeof(corners));
        mesh->Release();
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        data.SetIndices(indices, 6);
        return &data;
    }
    // A tile asset showing a quad sprite of the texture, in the colour.
    int32_t NewTile(int32_t texture, const ColorRGBA& color = ColorRGBA::white)
    {
        const int32_t tile = NewAsset();
        TileData data;
        data.sprite = NewAsset();
        data.color = color;
        tileData[tile] = data;
        sprites[data.sprite] = {texture, Quad()};
        return tile;
    }
    // A tile asset showing a real sprite (untextured, one unit square).
    int32_t NewSpriteTile()
    {
        Sprite* sprite = NewTestObject<Sprite>();
        sprite->Initialize(nullptr, Rectf{0, 0, 1, 1}, Vector2f(0.0f, 0.0f), 1.0f, 0, 0, Vector4f(0, 0, 0, 0), 0, false);
        sprite->Awake(0);
        assets.push_back(sprite);
        const int32_t tile = NewAsset();
        tileData[tile].sprite = sprite->GetInstanceID();
        return tile;
    }
    // What TilemapSpriteSnapshot::Create makes of real sprites, from the test's quads.
    TilemapSpriteSnapshot* Snapshot(const Tilemap& map)
    {
        TilemapSpriteSnapshot* snapshot = TilemapSpriteSnapshot::CreateEmpty();
        for (const TilemapRefCountedData<int32_t>& entry : map.GetSpritePalette().Entries())
        {
            auto it = sprites.find(entry.m_Data);
            TilemapTextureValues texture;
            SharedMeshData* mesh = nullptr;
            if (entry.m_RefCount != 0 && it != sprites.end())
            {
                texture.textureID = it->second.first;
                mesh = it->second.second->AcquireSharedMesh();
            }
            snapshot->AddEntry(texture, mesh);
            if (mesh != nullptr)
                mesh->Release();
        }
        snapshot->regularCount = uint32_t(snapshot->entries.size());
        return snapshot;
    }
};

// The cell of a gathered tile: its translation less the anchor (0.5, 0.5).
std::string CellOf(const TilemapTileInstance& tile)
{
    const Vector3f p = tile.transform.GetPosition();
    return std::to_string(int(p.x - 0.5f)) + "," + std::to_string(int(p.y - 0.5f));
}
} // namespace

TEST_F(TilemapChunkTest, TilesGroupByTextureInTheSortOrder)
{
    const int32_t a = NewTile(7), b = NewTile(9), a2 = NewTile(7);
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), a);
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), b);
    tilemap->SetTileAsset(Vector3Int(2, 0, 0), a2);
    tilemap->SetTileAsset(Vector3Int(0, 1, 0), a);
    // Outside the chunk (0, 0) of size 4: never gathered.
    tilemap->SetTileAsset(Vector3Int(4, 0, 0), a);
    TilemapSpriteSnapshot* snapshot = Snapshot(*tilemap);
    struct Case
    {
        int32_t sortOrder;
        std::vector<std::string> first;
    };
    // A tile of another sprite of texture 7 joins the first batch; texture 9 has its own.
    const Case cases[] = {
        {0, {"0,0", "2,0", "0,1"}},
        {1, {"2,0", "0,0", "0,1"}},
        {2, {"0,1", "0,0", "2,0"}},
        {3, {"0,1", "2,0", "0,0"}},
    };
    for (const Case& c : cases)
    {
        TilemapChunkBatches batches(kMemTempJobAlloc);
        GatherTilemapChunk(*tilemap, *snapshot, 0, 0, Vector3Int(4, 4, 1), c.sortOrder, batches);
        ASSERT_EQ(2u, batches.size()) << c.sortOrder;
        EXPECT_EQ(7, batches[0].texture.textureID);
        EXPECT_EQ(9, batches[1].texture.textureID);
        std::vector<std::string> first;
        for (const TilemapTileInstance& tile : batches[0].tiles)
            first.push_back(CellOf(tile));
        EXPECT_EQ(c.first, first) << c.sortOrder;
        EXPECT_EQ(12u, batches[0].vertexCount);
        EXPECT_EQ(18u, batches[0].indexCount);
        ASSERT_EQ(1u, batches[1].tiles.size());
        EXPECT_EQ("1,0", CellOf(batches[1].tiles[0]));
    }
    // Chunk (1, 0) holds only (4, 0); chunk (0, 1) nothing.
    TilemapChunkBatches batches(kMemTempJobAlloc);
    GatherTilemapChunk(*tilemap, *snapshot, 1, 0, Vector3Int(4, 4, 1), 0, batches);
    ASSERT_EQ(1u, batches.size());
    EXPECT_EQ("4,0", CellOf(batches[0].tiles[0]));
    GatherTilemapChunk(*tilemap, *snapshot, 0, 1, Vector3Int(4, 4, 1), 0, batches);
    EXPECT_TRUE(batches.empty());
    snapshot->Release();
}

TEST_F(TilemapChunkTest, BuiltMeshesAreTintedByTileAndTilemapColourAndPlacedAtTheirCells)
{
    tilemap->SetTileAsset(Vector3Int(2, 1, 0), NewTile(7, ColorRGBA(1.0f, 0.5f, 0.0f, 1.0f)));
    // A tile whose sprite has no mesh is skipped.
    const int32_t bare = NewAsset();
    tileData[bare] = TileData();
    tileData[bare].sprite = NewAsset();
    tilemap->SetTileAsset(Vector3Int(3, 1, 0), bare);
    tilemap->SetTilemapColor(ColorRGBA(0.5f, 1.0f, 1.0f, 0.5f));
    TilemapSpriteSnapshot* snapshot = Snapshot(*tilemap);
    TilemapChunkBatches batches(kMemTempJobAlloc);
    GatherTilemapChunk(*tilemap, *snapshot, 0, 0, Vector3Int(8, 8, 1), 0, batches);
    TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
    BuildTilemapChunkMesh(*snapshot, batches, *data);
    ASSERT_EQ(1u, data->batches.size());
    EXPECT_EQ(1u, data->tileCount);
    const TilemapMeshBatch& mesh = *data->batches[0].mesh;
    ASSERT_EQ(4u, mesh.vertexCount);
    // Position, colour, texture coordinate.
    ASSERT_EQ(24u, mesh.stride);
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(indices, std::vector<uint16_t>(mesh.indices.begin(), mesh.indices.end()));
    float corner[3];
    std::memcpy(corner, mesh.vertices.data() + 3 * 24, sizeof(corner));
    // The quad's (1, 1) corner at cell (2, 1) plus the anchor (0.5, 0.5).
    EXPECT_FLOAT_EQ(3.5f, corner[0]);
    EXPECT_FLOAT_EQ(2.5f, corner[1]);
    uint8_t color[4];
    std::memcpy(color, mesh.vertices.data() + 12, sizeof(color));
    EXPECT_EQ(ConvertSpriteColor(ColorRGBA(0.5f, 0.5f, 0.0f, 0.5f), false), color[0] | color[1] << 8 | color[2] << 16 | uint32_t(color[3]) << 24);
    data->Release();

    // A chunk whose tiles all lack meshes is built with no batches.
    tilemap->SetTileAsset(Vector3Int(2, 1, 0), 0);
    snapshot->Release();
    snapshot = Snapshot(*tilemap);
    GatherTilemapChunk(*tilemap, *snapshot, 0, 0, Vector3Int(8, 8, 1), 0, batches);
    EXPECT_TRUE(batches.empty());
    snapshot->Release();
}

TEST_F(TilemapChunkTest, ACellWhoseColourIndexIsOutsideThePaletteIsDrawnWhiteTimesTheTilemapColour)
{
    const int32_t tile = NewTile(7, ColorRGBA(1.0f, 0.5f, 0.0f, 1.0f));
    tilemap->SetTileAsset(Vector3Int(1, 1, 0), tile);
    tilemap->SetColliderType(Vector3Int(1, 1, 0), 4242);
    tilemap->SetTilemapColor(ColorRGBA(0.5f, 1.0f, 1.0f, 1.0f));
    // The stored cell (48 bytes, the collider type last) names colour entry 9 of one.
    std::vector<uint8_t> bytes = WriteDirect(*tilemap);
    const uint32_t marker = 4242;
    size_t cell = 0;
    while (cell + 4 <= bytes.size() && std::memcmp(bytes.data() + cell, &marker, 4) != 0)
        ++cell;
    ASSERT_LT(cell + 4, bytes.size());
    const uint32_t outside = 9;
    std::memcpy(bytes.data() + cell - 44 + 24, &outside, 4);
    ReadDirect(*tilemap, bytes);
    TilemapSpriteSnapshot* snapshot = Snapshot(*tilemap);
    TilemapChunkBatches batches(kMemTempJobAlloc);
    GatherTilemapChunk(*tilemap, *snapshot, 0, 0, Vector3Int(4, 4, 1), 0, batches);
    TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
    BuildTilemapChunkMesh(*snapshot, batches, *data);
    ASSERT_EQ(1u, data->batches.size());
    uint32_t color = 0;
    std::memcpy(&color, data->batches[0].mesh->vertices.data() + 12, 4);
    EXPECT_EQ(ConvertSpriteColor(ColorRGBA(0.5f, 1.0f, 1.0f, 1.0f), false), color);
    data->Release();
    snapshot->Release();
}

TEST_F(TilemapChunkTest, TheBuiltVerticesAreTheBatchCopyOfEachTile)
{
    // A turned, scaled and moved tile, tinted: the chunk's own copy against the general
    // batch copy of the same mesh, matrix and colour.
    tilemap->SetTileAsset(Vector3Int(-3, 2, 0), NewTile(7, ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f)));
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.Get(0, 0) = 0.0f;
    matrix.Get(0, 1) = -1.5f;
    matrix.Get(1, 0) = 2.0f;
    matrix.Get(1, 1) = 0.0f;
    matrix.Get(0, 3) = 0.3f;
    matrix.Get(1, 3) = -0.7f;
    tilemap->SetTransformMatrix(Vector3Int(-3, 2, 0), matrix);
    TilemapSpriteSnapshot* snapshot = Snapshot(*tilemap);
    TilemapChunkBatches batches(kMemTempJobAlloc);
    GatherTilemapChunk(*tilemap, *snapshot, -1, 0, Vector3Int(4, 4, 1), 0, batches);
    ASSERT_EQ(1u, batches.size());
    ASSERT_EQ(1u, batches[0].tiles.size());
    TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
    BuildTilemapChunkMesh(*snapshot, batches, *data);
    const SharedMeshData& quad = *snapshot->entries[size_t(batches[0].tiles[0].snapshotIndex)].mesh;
    DynamicBatchSource source;
    source.vertices = quad.m_VertexData.GetChannelPointer(kShaderChannelVertex);
    source.stride = quad.m_VertexData.GetChannelStride(kShaderChannelVertex);
    source.extra = quad.m_VertexData.GetChannelPointer(kShaderChannelTexCoord0);
    source.extraStride = quad.m_VertexData.GetChannelStride(kShaderChannelTexCoord0);
    source.extraBytes = 8;
    std::vector<uint8_t> expected(4 * 24);
    CopyVerticesForDynamicBatch(expected.data(), source, batches[0].tiles[0].transform, 0, 4, 0x22,
        ConvertSpriteColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f), false));
    const dynamic_array<uint8_t>& built = data->batches[0].mesh->vertices;
    ASSERT_EQ(expected.size(), built.size());
    for (size_t v = 0; v < 4; ++v)
    {
        float a[6], b[6];
        std::memcpy(a, expected.data() + v * 24, 24);
        std::memcpy(b, built.data() + v * 24, 24);
        for (int i : {0, 1, 2, 4, 5})
            EXPECT_FLOAT_EQ(a[i], b[i]) << v << " " << i;
        EXPECT_EQ(0, std::memcmp(&a[3], &b[3], 4)) << v;
    }
    data->Release();
    snapshot->Release();
}

TEST_F(TilemapChunkTest, RebuildingLeavesTheDataANodeHoldsIntact)
{
    TilemapChunk chunk;
    TilemapChunkRenderData* first = chunk.MakeRenderDataWritable();
    first->batches.push_back(TilemapChunkBatchEntry{TilemapMeshBatch::Create(), TilemapTextureValues{5}});
    first->Release();
    // A node holds the data: the chunk's next build writes into new data.
    TilemapChunkRenderData* held = chunk.AddRenderDataReference();
    TilemapChunkRenderData* second = chunk.MakeRenderDataWritable();
    EXPECT_NE(held, second);
    ASSERT_EQ(1u, held->batches.size());
    EXPECT_EQ(5, held->batches[0].texture.textureID);
    EXPECT_TRUE(second->batches.empty());
    held->Release();
    // Alone again, the data is cleared in place.
    second->batches.push_back(TilemapChunkBatchEntry{TilemapMeshBatch::Create(), {}});
    second->Release();
    EXPECT_EQ(second, chunk.MakeRenderDataWritable());
    EXPECT_TRUE(second->batches.empty());
    second->Release();
}

TEST_F(TilemapChunkTest, VisibleChunksAreBuiltOnceAndRebuiltOnlyWhereCellsChanged)
{
    const int32_t tile = NewSpriteTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    tilemap->SetTileAsset(Vector3Int(5, 0, 0), tile);
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    // Every chunk of the bounds is in view: planes facing in from far away.
    Plane planes[6] = {{1, 0, 0, 1000}, {-1, 0, 0, 1000}, {0, 1, 0, 1000}, {0, -1, 0, 1000}, {0, 0, 1, 1000}, {0, 0, -1, 1000}};
    renderer->UpdateVisibleChunks(planes);
    // Bounds x 0..5, y 0 take chunks x 0 and 1 (the range ends at origin + size).
    EXPECT_FLOAT_EQ(0.0f, renderer->GetVisibleRect().minX);
    EXPECT_FLOAT_EQ(7.0f, renderer->GetVisibleRect().maxX);
    ASSERT_EQ(2u, renderer->GetChunks().size());
    TilemapChunk* left = renderer->FindChunk(TilemapChunkKey{0, 0});
    TilemapChunk* right = renderer->FindChunk(TilemapChunkKey{1, 0});
    ASSERT_TRUE(left != nullptr && right != nullptr);
    left->renderData->WaitForBuild();
    right->renderData->WaitForBuild();
    EXPECT_EQ(1u, left->renderData->tileCount);
    TilemapChunkRenderData* before = right->renderData;
    before->AddRef();
    // Nothing changed: nothing is built again, the data stays as it is.
    renderer->UpdateVisibleChunks(planes);
    EXPECT_EQ(before, right->renderData);
    // An edit in the left chunk rebuilds it alone.
    tilemap->SetTileAsset(Vector3Int(1, 0, 0), tile);
    EXPECT_EQ(-1, left->builtFrame);
    EXPECT_NE(-1, right->builtFrame);
    renderer->UpdateVisibleChunks(planes);
    left->renderData->WaitForBuild();
    EXPECT_EQ(2u, left->renderData->tileCount);
    EXPECT_EQ(before, right->renderData);
    before->Release();

    // A camera that sees none of the tilemap leaves no chunk to draw.
    planes[0] = Plane{1, 0, 0, -5000};
    renderer->UpdateVisibleChunks(planes);
    EXPECT_EQ(0u, renderer->CountVisibleChunks());
    RenderNodeQueue queue(kMemTempAlloc);
    EXPECT_EQ(-1, renderer->AddAsRenderNode(queue, 0.0f, 0));
}

// A node's record lives in the queue's pages; its array of chunk render data is job
// memory of its own, freed with the references by the node's clean-up.
TEST_F(TilemapChunkTest, ANodesChunkArrayIsJobMemoryFreedByItsCleanUp)
{
    const int32_t tile = NewSpriteTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    tilemap->SetTileAsset(Vector3Int(5, 0, 0), tile);
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    const Plane planes[6] = {{1, 0, 0, 1000}, {-1, 0, 0, 1000}, {0, 1, 0, 1000}, {0, -1, 0, 1000}, {0, 0, 1, 1000}, {0, 0, -1, 1000}};
    renderer->UpdateVisibleChunks(planes);
    ASSERT_EQ(2u, renderer->CountVisibleChunks());
    TilemapChunkRenderData* left = renderer->FindChunk(TilemapChunkKey{0, 0})->renderData;
    left->WaitForBuild();
    const int32_t before = left->GetRefCount();

    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_initialized(1);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    AttachTilemapRenderNodeData(queue, queue.GetMainThreadCursor(), *renderer, queue.GetNode(0));
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemTempJobAlloc));
    const auto* data = static_cast<const TilemapRenderNodeData*>(queue.GetNode(0).customData);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(2, data->chunkCount);
    EXPECT_EQ(left, data->chunks[0]);
    EXPECT_EQ(before + 1, left->GetRefCount());
    // The leak check of the run sees an array the clean-up did not free.
    CleanupTilemapRenderNode(queue, 0);
    EXPECT_EQ(nullptr, queue.GetNode(0).customData);
    EXPECT_EQ(before, left->GetRefCount());
}

TEST_F(TilemapChunkTest, ARendererWithTwoMaterialsWarnsWhenANodeIsRequested)
{
    renderer->SetMaterialCount(2);
    RenderNodeQueue queue(kMemTempAlloc);
    LogCapture log;
    EXPECT_EQ(-1, renderer->AddAsRenderNode(queue, 0.0f, 0));
    EXPECT_EQ(1, log.Count("Tilemap has more than 1 material attached to its TilemapRenderer. Use Debug Inspector to reset the TilemapRenderer's material list."));
    // The GameObject is named in the text; the warning is attributed to no object.
    EXPECT_EQ(std::vector<int32_t>{0}, log.ContextIDs());
}

namespace
{
// Nodes over hand-made render data: one chunk per entry of batches (vertex and index
// counts), each of one texture.
struct DrawSpec
{
    int32_t mask;
    std::vector<std::pair<int32_t, std::pair<uint32_t, uint32_t>>> chunks;
};

struct TilemapDrawTest : ::testing::Test
{
    MemoryBufferDevice device;
    GfxDevice* oldDevice = nullptr;
    std::unique_ptr<RenderNodeQueue> queue;
    std::vector<TilemapRenderNodeData> nodeData;
    std::vector<std::vector<TilemapChunkRenderData*>> chunkArrays;

    void SetUp() override
    {
        oldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
    }
    void TearDown() override
    {
        Clear();
        SetGfxDeviceForThread(oldDevice);
    }
    void Clear()
    {
        if (queue != nullptr)
            for (uint32_t i = 0; i < uint32_t(nodeData.size()); ++i)
                CleanupTilemapRenderNode(*queue, i);
        queue.reset();
        nodeData.clear();
        chunkArrays.clear();
    }
    std::vector<DrawBatcherItem> MakeNodes(const std::vector<DrawSpec>& specs, const Matrix4x4f& matrix = Matrix4x4f::identity)
    {
        Clear();
        queue = std::make_unique<RenderNodeQueue>(kMemTempAlloc);
        queue->GetNodeArray().resize_initialized(specs.size());
        nodeData.resize(specs.size());
        chunkArrays.resize(specs.size());
        std::vector<DrawBatcherItem> items;
        for (size_t n = 0; n < specs.size(); ++n)
        {
            for (const auto& [texture, counts] : specs[n].chunks)
            {
                TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
                TilemapMeshBatch* mesh = TilemapMeshBatch::Create();
                mesh->channels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;
                mesh->stride = 24;
                mesh->vertexCount = counts.first;
                mesh->vertices.resize_initialized(size_t(counts.first) * 24, uint8_t(0));
                mesh->indices.resize_initialized(counts.second, uint16_t(0));
                data->batches.push_back(TilemapChunkBatchEntry{mesh, TilemapTextureValues{texture, 0.5f, 0.5f, 2.0f, 2.0f}});
                chunkArrays[n].push_back(data);
            }
            // The node's array is job memory, as a prepared node's is: its clean-up frees it.
            auto** array = static_cast<TilemapChunkRenderData**>(
                MallocWithLabel(sizeof(TilemapChunkRenderData*) * (chunkArrays[n].size() + 1), alignof(TilemapChunkRenderData*), kMemTempJobAlloc));
            std::copy(chunkArrays[n].begin(), chunkArrays[n].end(), array);
            nodeData[n] = TilemapRenderNodeData{int32_t(chunkArrays[n].size()), specs[n].mask, array};
            RenderNode& node = queue->GetNode(uint32_t(n));
            node.customData = &nodeData[n];
            node.rendererData.transformInfo.worldMatrix = matrix;
            items.push_back(DrawBatcherItem{uint32_t(n), 0});
        }
        return items;
    }
    // The vertex and index counts of each draw.
    std::vector<std::pair<uint32_t, uint32_t>> Draw(const std::vector<DrawSpec>& specs)
    {
        const std::vector<DrawBatcherItem> items = MakeNodes(specs);
        device.draws.clear();
        TilemapRenderer::DrawNodes(*queue, items.data(), uint32_t(items.size()), RenderNodeBatchContext(), kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0);
        std::vector<std::pair<uint32_t, uint32_t>> counts;
        for (const RecordedDraw& draw : device.draws)
            for (const DrawBuffersRange& range : draw.ranges)
                counts.emplace_back(range.vertexCount, range.indexCount);
        return counts;
    }
};
} // namespace

TEST_F(TilemapDrawTest, BatchesMergeByTextureAcrossChunksAndNodes)
{
    using Counts = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case
    {
        const char* what;
        std::vector<DrawSpec> nodes;
        Counts draws;
    };
    const Case cases[] = {
        {"two tilemaps of one texture share one draw", {{0, {{3, {4, 6}}}}, {0, {{3, {8, 12}}}}}, {{12, 18}}},
        // The batch of the node's last item is drawn last: it could go on in a next node.
        {"a texture per draw", {{0, {{3, {4, 6}}, {5, {4, 6}}, {3, {4, 6}}}}}, {{4, 6}, {8, 12}}},
        {"a change of mask interaction flushes first", {{0, {{3, {4, 6}}}}, {1, {{3, {4, 6}}}}}, {{4, 6}, {4, 6}}},
        // Splits when both limits would be passed, not when one alone is.
        {"both past", {{0, {{3, {40000, 3000}}, {3, {30000, 3000}}}}}, {{40000, 3000}, {30000, 3000}}},
        {"indices past 3999", {{0, {{3, {4, 3000}}, {3, {4, 3000}}}}}, {{8, 6000}}},
        {"65535 vertices, indices within", {{0, {{3, {30000, 6}}, {3, {35535, 6}}}}}, {{65535, 12}}},
        {"both within", {{0, {{3, {30000, 1998}}, {3, {35534, 2001}}}}}, {{65534, 3999}}},
        // Past what 16-bit indices reach: split whatever the index total.
        {"vertices past 65535", {{0, {{3, {40000, 6}}, {3, {30000, 6}}}}}, {{40000, 6}, {30000, 6}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.draws, Draw(c.nodes)) << c.what;
}

namespace
{
// Counts the dynamic-geometry job requests and the copies each asks for.
class GeometryJobRecordingDevice : public MemoryBufferDevice
{
public:
    JobWaitHandle ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
        DynamicGeometryJobRecord* records, int count, int topology, ChunkHandle& outChunk) override
    {
        std::vector<std::pair<uint32_t, uint32_t>> request;
        for (int i = 0; i < count; ++i)
            request.emplace_back(records[i].vertexCount, records[i].indexCount);
        requests.push_back(request);
        const JobWaitHandle fence = MemoryBufferDevice::ScheduleDynamicGeometryJobs(function, completion, jobData, records, count, topology, outChunk);
        // As a threaded device's client answers: a handle naming the chunk, no pointers.
        if (handsBackNoPointers)
        {
            outChunk.vertexData = nullptr;
            outChunk.indexData = nullptr;
        }
        return fence;
    }
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> requests;
    bool handsBackNoPointers = false;
};
} // namespace

// A merged draw's vertices are copied by the device's dynamic-geometry jobs, one a
// drawn batch entry, from job memory; each copy drops the reference its item held.
TEST_F(TilemapDrawTest, MergedDrawsAreCopiedByTheDevicesGeometryJobs)
{
    GeometryJobRecordingDevice recording;
    SetGfxDeviceForThread(&recording);
    const std::vector<DrawBatcherItem> items = MakeNodes({{0, {{3, {4, 6}}, {5, {4, 6}}, {3, {8, 12}}}}, {0, {{3, {4, 6}}}}});
    std::vector<int32_t> before;
    for (const auto& node : chunkArrays)
        for (TilemapChunkRenderData* data : node)
            before.push_back(data->GetRefCount());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    TilemapRenderer::DrawNodes(*queue, items.data(), uint32_t(items.size()), RenderNodeBatchContext(), kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0);
    memory.SetLabelCounting(false);
    // Texture 5 first (the first node's last item is of texture 3), then texture 3's
    // three entries across both nodes.
    using Request = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ((std::vector<Request>{{{4, 6}}, {{4, 6}, {8, 12}, {4, 6}}}), recording.requests);
    ASSERT_EQ(2u, recording.draws.size());
    // A block of copies a draw, and the items of the batches.
    EXPECT_LE(2u, memory.GetLabelAllocationCount(kMemTempJobAlloc));
    std::vector<int32_t> after;
    for (const auto& node : chunkArrays)
        for (TilemapChunkRenderData* data : node)
            after.push_back(data->GetRefCount());
    EXPECT_EQ(before, after);

    // A handle without pointers still names a filled chunk: both draws are made.
    recording.handsBackNoPointers = true;
    recording.draws.clear();
    const std::vector<DrawBatcherItem> again = MakeNodes({{0, {{3, {4, 6}}, {5, {4, 6}}}}});
    TilemapRenderer::DrawNodes(*queue, again.data(), uint32_t(again.size()), RenderNodeBatchContext(), kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0);
    EXPECT_EQ(2u, recording.draws.size());
    SetGfxDeviceForThread(&device);
}

TEST_F(TilemapDrawTest, VerticesAreCopiedInWorldSpace)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetPosition(Vector3f(10.0f, 20.0f, 0.0f));
    const std::vector<DrawBatcherItem> items = MakeNodes({{0, {{3, {1, 3}}}}}, matrix);
    float position[3] = {1.0f, 2.0f, 0.0f};
    std::memcpy(chunkArrays[0][0]->batches[0].mesh->vertices.data(), position, sizeof(position));
    device.draws.clear();
    TilemapRenderer::DrawNodes(*queue, items.data(), 1, RenderNodeBatchContext(), kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0);
    ASSERT_EQ(1u, device.draws.size());
    const RecordedDraw& draw = device.draws[0];
    ASSERT_FALSE(draw.streams.empty());
    const MemoryGfxBuffer& buffer = *static_cast<const MemoryGfxBuffer*>(draw.streams[0].buffer);
    const size_t offset = size_t(draw.ranges[0].baseVertex + draw.ranges[0].firstVertex) * 24;
    std::memcpy(position, buffer.bytes.data() + offset, sizeof(position));
    EXPECT_FLOAT_EQ(11.0f, position[0]);
    EXPECT_FLOAT_EQ(22.0f, position[1]);
}

namespace
{
// Records the stencil states the draws bind (pointers only: they are not read).
class StencilRecordingDevice : public MemoryBufferDevice
{
public:
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        bound.emplace_back(state, reference);
    }
    std::vector<std::pair<const DeviceStencilState*, int32_t>> bound;
};
} // namespace

// The renderer's own table of mask stencil states: made when the graphics start and when
// the device makes its objects again, forgotten when it releases them; its class clean-up
// takes both registrations away.
TEST_F(TilemapDrawTest, MaskedDrawsBindTheRenderersOwnStencilStatesWhichFollowTheDevice)
{
    StencilRecordingDevice recording;
    SetGfxDeviceForThread(&recording);
    EXPECT_TRUE(GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateTilemapMaskStencilStates));
    ClearTilemapMaskStencilStates();
    ReloadGraphicsResources(0);
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        EXPECT_NE(nullptr, TilemapMaskStencilStates[interaction]) << interaction;

    const std::vector<DrawBatcherItem> items = MakeNodes({{2, {{3, {4, 6}}}}});
    TilemapRenderer::DrawNodes(*queue, items.data(), 1, RenderNodeBatchContext(), kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0);
    ASSERT_FALSE(recording.bound.empty());
    EXPECT_EQ(TilemapMaskStencilStates[2], recording.bound.front().first);
    EXPECT_EQ(1, recording.bound.front().second);

    TilemapRenderer::CleanupRendering();
    EXPECT_FALSE(GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateTilemapMaskStencilStates));
    ClearTilemapMaskStencilStates();
    ReloadGraphicsResources(0);
    EXPECT_EQ(nullptr, TilemapMaskStencilStates[1]);
    const uint32_t initialised = GetGlobalCallbacks().engineGraphicsInitialized.GetCount();
    TilemapRenderer::InitializeRendering();
    EXPECT_EQ(initialised + 1, GetGlobalCallbacks().engineGraphicsInitialized.GetCount());
    ReloadGraphicsResources(0);
    EXPECT_NE(nullptr, TilemapMaskStencilStates[1]);
    SetGfxDeviceForThread(&device);
}

// Culling splits the chunk boxes over jobs: a 41 x 41 range of one-cell chunks (the
// range runs to origin + size) seen between x 10.2 and 20.8 gives the cells of chunks
// 10 to 20 in x and every row, whichever job tested which box.
TEST_F(TilemapChunkTest, TheVisibleRectangleCombinesEveryCullingJobsChunks)
{
    const int32_t tile = NewSpriteTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    tilemap->SetTileAsset(Vector3Int(39, 39, 0), tile);
    renderer->SetChunkSize(Vector3Int(1, 1, 1));
    const Plane planes[6] = {{1, 0, 0, -10.2f}, {-1, 0, 0, 20.8f}, {0, 1, 0, 1000}, {0, -1, 0, 1000}, {0, 0, 1, 1000}, {0, 0, -1, 1000}};
    renderer->ComputeVisibleRectangle(planes);
    const TilemapVisibleRect& rect = renderer->GetVisibleRect();
    EXPECT_FLOAT_EQ(10.0f, rect.minX);
    EXPECT_FLOAT_EQ(20.0f, rect.maxX);
    EXPECT_FLOAT_EQ(0.0f, rect.minY);
    EXPECT_FLOAT_EQ(40.0f, rect.maxY);
    EXPECT_EQ(11u * 41u, renderer->CountVisibleChunks());
}

// The build's records under their labels: the pass's snapshot and its entries in job
// memory, and so the gathered batches with their tile lists; a chunk's render data
// with the tilemap's, its list of batches as a growable array, each built batch
// (record, vertices, indices) as vertex data. Nothing falls to the default label.
TEST_F(TilemapChunkTest, TheBuildsRecordsAreAllocatedUnderTheirLabels)
{
    tilemap->SetTileAsset(Vector3Int(1, 1, 0), NewTile(7));
    tilemap->SetTileAsset(Vector3Int(2, 1, 0), NewTile(8));
    TilemapChunkBatches batches(kMemTempJobAlloc);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    TilemapSpriteSnapshot* snapshot = Snapshot(*tilemap);
    const uint64_t snapshots = memory.GetLabelAllocationCount(kMemTempJobAlloc);
    GatherTilemapChunk(*tilemap, *snapshot, 0, 0, Vector3Int(4, 4, 1), 0, batches);
    const uint64_t gathered = memory.GetLabelAllocationCount(kMemTempJobAlloc) - snapshots;
    TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
    BuildTilemapChunkMesh(*snapshot, batches, *data);
    memory.SetLabelCounting(false);
    ASSERT_EQ(2u, data->batches.size());
    // The record and its entries.
    EXPECT_LE(2u, snapshots);
    // The batch list and the two batches' tile lists.
    EXPECT_LE(3u, gathered);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemTilemap));
    EXPECT_LE(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
    EXPECT_EQ(6u, memory.GetLabelAllocationCount(kMemVertexData));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    data->Release();
    snapshot->Release();
}

// A build pass scheduled by the renderer keeps its records (one a chunk, and their
// list) in job memory: none falls to the default label.
TEST_F(TilemapChunkTest, AScheduledBuildPassKeepsItsRecordsInJobMemory)
{
    const int32_t tile = NewSpriteTile();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), tile);
    tilemap->SetTileAsset(Vector3Int(5, 0, 0), tile);
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    const Plane planes[6] = {{1, 0, 0, 1000}, {-1, 0, 0, 1000}, {0, 1, 0, 1000}, {0, -1, 0, 1000}, {0, 0, 1, 1000}, {0, 0, -1, 1000}};
    renderer->ComputeVisibleRectangle(planes);
    const TilemapChunkRange range = renderer->GetChunkRange(renderer->GetVisibleRect());
    ASSERT_EQ(2u, renderer->CountVisibleChunks());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    renderer->ScheduleChunkBuilds(range);
    memory.SetLabelCounting(false);
    for (const auto& [key, chunk] : renderer->GetChunks())
        chunk->renderData->WaitForBuild();
    // The snapshot with its entries, two chunk records and their list.
    EXPECT_LE(5u, memory.GetLabelAllocationCount(kMemTempJobAlloc));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_EQ(1u, renderer->FindChunk(TilemapChunkKey{0, 0})->renderData->tileCount);
}
