// The tilemap renderer component: chunk settings and their clamps, the tilemap link,
// the bounds that follow the tilemap, and the stored form.
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct TilemapRendererTest : ::testing::Test
{
    GameObject* object = nullptr;
    Tilemap* tilemap = nullptr;
    TilemapRenderer* renderer = nullptr;

    void SetUp() override
    {
        object = CreateGameObjectWithComponents("Tilemap", "Transform", "Tilemap", "TilemapRenderer", nullptr);
        tilemap = object->QueryComponent<Tilemap>();
        renderer = object->QueryComponent<TilemapRenderer>();
    }
    void TearDown() override { DestroyGameObjectHierarchy(*object); }
};
} // namespace

// The fields after the renderer's: the chunk size carries the value flag, which its x,
// y and z inherit, and the vector flag on its own node; the stream aligns after the
// last.
TEST_F(TilemapRendererTest, TheStoredFieldsCarryTheirFlags)
{
    const TypeTree tree = GenerateTree(*renderer, "TilemapRenderer");
    TypeTreeIterator field = tree.Root().FirstChild();
    while (field && std::strcmp(field.GetName(), "m_ChunkSize") != 0)
        field = field.NextSibling();
    ASSERT_TRUE(field);
    EXPECT_STREQ("int3_storage", field.GetTypeName());
    EXPECT_EQ(0xA00000u, field->m_MetaFlag & 0xFFFFFF);
    int components = 0;
    for (TypeTreeIterator child = field.FirstChild(); child; child = child.NextSibling(), ++components)
        EXPECT_EQ(0x800000u, child->m_MetaFlag & 0xFFFFFF) << child.GetName();
    EXPECT_EQ(3, components);
    const struct
    {
        const char* name;
        const char* type;
    } kRest[] = {{"m_MaxChunkCount", "unsigned int"}, {"m_MaxFrameAge", "unsigned int"}, {"m_SortOrder", "int"}, {"m_MaskInteraction", "int"}};
    for (const auto& expected : kRest)
    {
        field = field.NextSibling();
        ASSERT_TRUE(field);
        EXPECT_STREQ(expected.name, field.GetName());
        EXPECT_STREQ(expected.type, field.GetTypeName());
    }
    EXPECT_NE(0u, field->m_MetaFlag & kAlignBytesFlag);
    EXPECT_FALSE(field.NextSibling());
}

TEST_F(TilemapRendererTest, ChunkSizesBelowOneBecomeOneOnConsistency)
{
    EXPECT_EQ(Vector3Int(32, 32, 32), renderer->GetChunkSize());
    EXPECT_EQ(16u, renderer->GetMaxChunkCount());
    EXPECT_EQ(16u, renderer->GetMaxFrameAge());
    // The setter stores what it is given; only the consistency check raises it.
    renderer->SetChunkSize(Vector3Int(1, 32, 32));
    renderer->SetChunkSize(Vector3Int(0, 32, 32));
    EXPECT_EQ(Vector3Int(0, 32, 32), renderer->GetChunkSize());
    renderer->SetChunkSize(Vector3Int(0, -3, 5));
    EXPECT_EQ(Vector3Int(0, -3, 5), renderer->GetChunkSize());
    renderer->CheckConsistency();
    EXPECT_EQ(Vector3Int(1, 1, 5), renderer->GetChunkSize());
    renderer->SetChunkSize(Vector3Int(8, 8, 8));
    const std::vector<uint8_t> stored = WriteDirect(*renderer);
    std::vector<uint8_t> bytes = stored;
    // The last seven words: chunk size x, y, z, max count, max age, sort, mask.
    const int32_t bad[3] = {0, -3, 5};
    std::memcpy(bytes.data() + bytes.size() - 28, bad, sizeof(bad));
    ReadDirect(*renderer, bytes);
    EXPECT_EQ(Vector3Int(0, -3, 5), renderer->GetChunkSize());
    renderer->CheckConsistency();
    EXPECT_EQ(Vector3Int(1, 1, 5), renderer->GetChunkSize());
    // Round trip: the same bytes again.
    renderer->SetChunkSize(Vector3Int(8, 8, 8));
    EXPECT_EQ(stored, WriteDirect(*renderer));

    renderer->SetSortOrder(3);
    renderer->ResetWithContext();
    EXPECT_EQ(3, renderer->GetSortOrder());
    EXPECT_EQ(Vector3Int(32, 32, 32), renderer->GetChunkSize());
}

// Chunks whose x or y size is below 1 hold no cells: the renderer sees, builds and
// draws none of them (and divides by no such size).
TEST_F(TilemapRendererTest, AChunkSizeBelowOneInXOrYShowsNoChunks)
{
    TileCallbacks callbacks;
    callbacks.refreshTile = [](const Vector3Int& cell, int32_t, Tilemap& map) {
        map.RefreshTile(cell);
        return true;
    };
    callbacks.getTileData = [](const Vector3Int&, int32_t, Tilemap&, TileData&) { return true; };
    SetTileCallbacks(callbacks);
    Object* asset = NewTestObject<TestAsset>();
    tilemap->SetTileAsset(Vector3Int(0, 0, 0), asset->GetInstanceID());
    tilemap->SetTileAsset(Vector3Int(9, 9, 0), asset->GetInstanceID());
    SetTileCallbacks(TileCallbacks{});
    const Plane everywhere[6] = {{1, 0, 0, 1000}, {-1, 0, 0, 1000}, {0, 1, 0, 1000}, {0, -1, 0, 1000}, {0, 0, 1, 1000}, {0, 0, -1, 1000}};
    for (const Vector3Int& size : {Vector3Int(0, 4, 1), Vector3Int(4, 0, 1), Vector3Int(-2, 4, 1), Vector3Int(4, -2, 1)})
    {
        renderer->SetVisibleRect(TilemapVisibleRect{0, 0, 9, 9});
        renderer->SetChunkSize(size);
        EXPECT_EQ(0u, renderer->CountVisibleChunks()) << size.x << "," << size.y;
        renderer->UpdateVisibleChunks(everywhere);
        EXPECT_EQ(0u, renderer->CountVisibleChunks()) << size.x << "," << size.y;
        EXPECT_EQ(0u, renderer->GetChunks().size()) << size.x << "," << size.y;
    }
    // A positive size again: the same tilemap shows its chunks.
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    renderer->UpdateVisibleChunks(everywhere);
    EXPECT_NE(0u, renderer->CountVisibleChunks());
    DestroyObjectImmediate(asset);
}

TEST_F(TilemapRendererTest, TheBoundsFollowTheTilemap)
{
    ASSERT_EQ(tilemap, renderer->GetTilemap());
    GameObject* gridObject = CreateGameObjectWithComponents("Grid", "Transform", "Grid", nullptr);
    object->GetTransformPtr()->SetParent(gridObject->GetTransformPtr());
    // Geometry changes (the new grid) and bounds changes reach the renderer.
    tilemap->SetOrigin(Vector3Int(0, 0, 0));
    tilemap->SetSize(Vector3Int(4, 2, 1));
    const AABB bounds = renderer->GetTransformInfoInternal().localAABB;
    EXPECT_FLOAT_EQ(2.0f, bounds.m_Extent.x);
    EXPECT_FLOAT_EQ(1.0f, bounds.m_Extent.y);
    object->GetTransformPtr()->SetParent(nullptr);
    DestroyGameObjectHierarchy(*gridObject);
}

// Each chunk and its render data under "Tilemap"; the map's table under the label the renderer itself was
// made with, one allocation a table: 64 buckets hold 42 chunks, the 43rd doubles it.
// Eviction sorts its copy of the chunks in temporary memory.
TEST_F(TilemapRendererTest, ChunksAndTheirMapAreAllocatedUnderTheirLabels)
{
    MemoryManager& memory = GetMemoryManager();
    const MemoryLabel own = renderer->GetMemoryLabel();
    ASSERT_NE(kMemTilemap, own);
    ASSERT_NE(kMemTempAlloc, own);
    const struct
    {
        int chunks;
        size_t tables;
    } kCases[] = {{3, 1u}, {42, 1u}, {43, 2u}};
    for (const auto& c : kCases)
    {
        renderer->ClearChunks();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        for (int i = 0; i < c.chunks; ++i)
            renderer->GetOrCreateChunk(TilemapChunkKey{i, 0});
        memory.SetLabelCounting(false);
        // Each chunk and its empty render data.
        EXPECT_EQ(2 * size_t(c.chunks), memory.GetLabelAllocationCount(kMemTilemap)) << c.chunks;
        EXPECT_EQ(c.tables, memory.GetLabelAllocationCount(own)) << c.chunks;
    }
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    renderer->EvictChunks(1000);
    memory.SetLabelCounting(false);
    EXPECT_EQ(16u, renderer->GetChunks().size());
    // The copy goes on the thread's temporary stack (which the counts leave out), not
    // to the general heap.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(own));
    renderer->ClearChunks();
}

TEST_F(TilemapRendererTest, EvictionFreesOnlyChunksPastTheirAge)
{
    struct Case
    {
        int oldChunks;
        size_t left;
    };
    for (const Case& c : {Case{3, 17u}, Case{0, 20u}, Case{6, 16u}})
    {
        renderer->ClearChunks();
        // 20 chunks at frame 100; the old ones last used at frame 10.
        for (int i = 0; i < 20; ++i)
            renderer->GetOrCreateChunk(TilemapChunkKey{i, 0}).lastUsedFrame = i < c.oldChunks ? 10 : 100;
        renderer->EvictChunks(101);
        EXPECT_EQ(c.left, renderer->GetChunks().size()) << c.oldChunks;
        for (int i = c.oldChunks; i < 20; ++i)
            EXPECT_NE(nullptr, renderer->FindChunk(TilemapChunkKey{i, 0})) << i;
    }
}

TEST_F(TilemapRendererTest, ChunksAreCollectedInSortOrder)
{
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 2; ++cx)
            renderer->GetOrCreateChunk(TilemapChunkKey{cx, cy});
    renderer->SetVisibleRect(TilemapVisibleRect{0, 0, 7, 7});
    EXPECT_EQ(4u, renderer->CountVisibleChunks());
    const auto order = [&](int32_t sortOrder) {
        renderer->SetSortOrder(sortOrder);
        std::vector<std::pair<int, int>> keys;
        for (TilemapChunk* chunk : renderer->CollectVisibleChunks(5))
            for (const auto& [key, stored] : renderer->GetChunks())
                if (stored == chunk)
                    keys.emplace_back(key.cx, key.cy);
        return keys;
    };
    using Keys = std::vector<std::pair<int, int>>;
    EXPECT_EQ((Keys{{0, 0}, {1, 0}, {0, 1}, {1, 1}}), order(0));
    EXPECT_EQ((Keys{{1, 0}, {0, 0}, {1, 1}, {0, 1}}), order(1));
    EXPECT_EQ((Keys{{0, 1}, {1, 1}, {0, 0}, {1, 0}}), order(2));
    EXPECT_EQ((Keys{{1, 1}, {0, 1}, {1, 0}, {0, 0}}), order(3));
    EXPECT_EQ(5, renderer->FindChunk(TilemapChunkKey{1, 1})->lastUsedFrame);
    // An inverted rectangle sees nothing.
    renderer->SetVisibleRect(TilemapVisibleRect{0, 0, -1, 7});
    EXPECT_EQ(0u, renderer->CountVisibleChunks());
}

TEST_F(TilemapRendererTest, ACellEditInvalidatesOnlyItsChunk)
{
    renderer->SetChunkSize(Vector3Int(4, 4, 1));
    for (int cy = -1; cy < 2; ++cy)
        for (int cx = -1; cx < 2; ++cx)
            renderer->GetOrCreateChunk(TilemapChunkKey{cx, cy}).builtFrame = 7;
    // Tiles that refresh their own cell with default data.
    TileCallbacks callbacks;
    callbacks.refreshTile = [](const Vector3Int& cell, int32_t, Tilemap& map) {
        map.RefreshTile(cell);
        return true;
    };
    callbacks.getTileData = [](const Vector3Int&, int32_t, Tilemap&, TileData&) { return true; };
    SetTileCallbacks(callbacks);
    Object* asset = NewTestObject<TestAsset>();
    tilemap->SetTileAsset(Vector3Int(-1, 5, 0), asset->GetInstanceID());
    SetTileCallbacks(TileCallbacks{});
    int invalidated = 0;
    for (const auto& [key, chunk] : renderer->GetChunks())
        if (chunk->builtFrame == -1)
        {
            ++invalidated;
            EXPECT_EQ((TilemapChunkKey{-1, 1}), key);
        }
    EXPECT_EQ(1, invalidated);
    DestroyObjectImmediate(asset);
}
