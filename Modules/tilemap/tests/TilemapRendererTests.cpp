// The tilemap renderer component: chunk settings and their clamps, the tilemap link,
// the bounds that follow the tilemap, and the stored form.
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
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

TEST_F(TilemapRendererTest, ChunkSizesBelowOneBecomeOne)
{
    EXPECT_EQ(Vector3Int(32, 32, 32), renderer->GetChunkSize());
    EXPECT_EQ(16u, renderer->GetMaxChunkCount());
    EXPECT_EQ(16u, renderer->GetMaxFrameAge());
    // Both through the setter (a size of 0 would be divided by) and on consistency.
    renderer->SetChunkSize(Vector3Int(0, -3, 5));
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
