/*
 * Checks how a sprite is cut into slices on a 3 x 3 grid, how many tiles fill a slice, and what
 * mesh results. The first tests call the slice and tiling functions directly with plain numbers;
 * the fixture then runs GenerateTiledSpriteMesh on a one-unit sprite. That generator either
 * schedules a job that fills the mesh or returns false with a plain quad already in place, so
 * Generate waits for the job before a test reads vertices.
 */
#include "Runtime/sprites/SpriteTiling.h"

#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int32_t kRGBA32 = 4;

// Slice indices run row by row from the bottom left, so 4 is the centre; comparing the lists shows
// at once which cells were dropped.
std::vector<int32_t> SliceIndices(const SpriteSlice* slices, int32_t count)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(slices[i].index);
    return out;
}

TEST(SpriteSlices, BordersScaleDownDropEmptySegmentsAndMirrorTheSpan)
{
    SpriteSlice slices[kMaxSpriteSlices];
    int32_t count = 0;
    // No borders: the centre alone covers the draw rectangle.
    ComputeSpriteSlices(Vector4f(0, 0, 0, 0), Vector2f(-1, -2), Vector2f(2, 4), Vector2f(8, 8), slices, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(4, slices[0].index);
    EXPECT_EQ(Vector2f(-1, -2), slices[0].targetPosition);
    EXPECT_EQ(Vector2f(2, 4), slices[0].targetSize);
    EXPECT_EQ(Vector2f(8, 8), slices[0].sourceSize);

    // 8 x 8 with borders of 2 drawn 2 x 10: the columns shrink to 1, no centre column.
    ComputeSpriteSlices(Vector4f(2, 2, 2, 2), Vector2f(-1, -5), Vector2f(2, 10), Vector2f(8, 8), slices, count);
    // The side borders ask for 4 of a width of 2, so both are halved to 1 and cells 1, 4 and 7
    // vanish. The height has room: 2 + 6 + 2 = 10, which puts the rows at -5, -3 and 3. Each axis
    // scales by itself.
    EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 5, 6, 8}), SliceIndices(slices, count));
    const float widths[6] = {1, 1, 1, 1, 1, 1};
    const float heights[6] = {2, 2, 6, 6, 2, 2};
    const float xs[6] = {-1, 0, -1, 0, -1, 0};
    const float ys[6] = {-5, -5, -3, -3, 3, 3};
    for (int32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(Vector2f(widths[i], heights[i]), slices[i].targetSize) << i;
        EXPECT_EQ(Vector2f(xs[i], ys[i]), slices[i].targetPosition) << i;
        // Only the drawn size shrinks; the source keeps the full border of 2, so the border is
        // squeezed rather than cropped.
        EXPECT_EQ(2.0f, slices[i].sourceSize.x) << i;
    }
    EXPECT_EQ(Vector2f(6, 0), slices[1].sourceStart);
    EXPECT_EQ(Vector2f(6, 6), slices[5].sourceStart);
    EXPECT_EQ(Vector2f(2, 4), slices[2].sourceSize);

    // A negative width spans from origin + width to origin, left to right.
    ComputeSpriteSlices(Vector4f(0, 0, 0, 0), Vector2f(1, 0), Vector2f(-2, 1), Vector2f(1, 1), slices, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(Vector2f(-1, 0), slices[0].targetPosition);
    EXPECT_EQ(Vector2f(2, 1), slices[0].targetSize);
}

TEST(SpriteSlices, TileCountsForEachModeAndThreshold)
{
    struct Case
    {
        int32_t drawMode;
        bool adaptive;
        float target;
        float tileSize;
        float tileCount;
        uint32_t vertices;
    };
    // The threshold is 0.5. Adaptive 2.3 has a remainder of 0.3, below it, so 2 tiles stretch to
    // 1.15 each; 2.6 is above it, so 3 tiles shrink to about 0.867. A target of 0.4 still gets one
    // tile. Without adaptive, 2.5 keeps the tile size and counts a cropped third: 3 * 4 = 12
    // vertices.
    const Case cases[] = {
        {kSpriteDrawModeSliced, false, 2.5f, 2.5f, 1.0f, 4},
        {kSpriteDrawModeTiled, false, 2.5f, 1.0f, 2.5f, 12},
        {kSpriteDrawModeTiled, true, 2.3f, 1.15f, 2.0f, 8},
        {kSpriteDrawModeTiled, true, 2.6f, 2.6f / 3.0f, 3.0f, 12},
        {kSpriteDrawModeTiled, true, 0.4f, 0.4f, 1.0f, 4},
    };
    for (const Case& c : cases)
    {
        SpriteSlice slice;
        slice.sourceSize = Vector2f(1, 1);
        slice.targetSize = Vector2f(c.target, 1);
        Vector2f tileSize, tileCount;
        ComputeSliceTiling(slice, c.drawMode, c.adaptive, tileSize, tileCount, 0.5f);
        EXPECT_NEAR(c.tileSize, tileSize.x, 1e-5f) << c.target;
        EXPECT_NEAR(c.tileCount, tileCount.x, 1e-5f) << c.target;
        uint32_t vertices = 0, indices = 0;
        // Indices come before vertices in the argument list. Both are uint32_t, so a swap would
        // compile.
        CountTiledSpriteGeometry(0.5f, c.drawMode, c.adaptive, &slice, 1, indices, vertices);
        EXPECT_EQ(c.vertices, vertices) << c.target;
        EXPECT_EQ(c.vertices / 4 * 6, indices) << c.target;
    }
}

class SpriteTiledMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        texture = NewTestObject<Texture2D>();
        ASSERT_TRUE(texture->InitTexture(16, 16, kRGBA32));
        sprite = NewTestObject<Sprite>();
        // 16 x 16 pixels at 16 per unit: one unit square, pivot in the middle.
        sprite->Initialize(texture, Rectf{0, 0, 16, 16}, Vector2f(0.5f, 0.5f), 16.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    }
    void TearDown() override
    {
        DeleteObject(sprite);
        DestroyObjectImmediate(texture);
    }

    // Runs the generator and waits for its job.
    bool Generate(const Vector2f& size, int32_t drawMode, bool adaptive = false)
    {
        JobWaitHandle fence;
        const bool scheduled =
            GenerateTiledSpriteMesh(fence, data.AcquireWritableSharedMesh(), size, drawMode, adaptive, *sprite, 0.5f);
        // The job writes into data, so the fence must be waited on before the vertices are read.
        if (scheduled)
            WaitForJobs(fence);
        return scheduled;
    }
    Vector3f Position(uint32_t vertex) const
    {
        Vector3f p;
        const VertexData& v = data.GetSharedMesh().m_VertexData;
        // The stride is asked from the mesh, so this holds whichever other channels lie between
        // two positions.
        std::memcpy(&p, v.GetChannelPointer(kShaderChannelVertex) + vertex * v.GetChannelStride(kShaderChannelVertex), sizeof(p));
        return p;
    }
    Vector2f UV(uint32_t vertex) const
    {
        Vector2f uv;
        const VertexData& v = data.GetSharedMesh().m_VertexData;
        std::memcpy(&uv, v.GetChannelPointer(kShaderChannelTexCoord0) + vertex * v.GetChannelStride(kShaderChannelTexCoord0), sizeof(uv));
        return uv;
    }

    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
    SpriteRenderData data;
};

TEST_F(SpriteTiledMeshTest, ContinuousTilesCropTheLastColumnByItsFraction)
{
    ASSERT_TRUE(Generate(Vector2f(2.5f, 1), kSpriteDrawModeTiled));
    const SharedMeshData& mesh = data.GetSharedMesh();
    ASSERT_EQ(12u, mesh.m_VertexData.GetVertexCount());
    ASSERT_EQ(1u, mesh.m_SubMeshes.size());
    EXPECT_EQ(18u, mesh.m_SubMeshes[0].indexCount);
    EXPECT_EQ(Vector3f(-1.25f, -0.5f, 0), Position(0));
    // The third column is half a tile, its right u halfway across the texture.
    EXPECT_EQ(Vector3f(1.25f, -0.5f, 0), Position(9));
    EXPECT_NEAR(0.5f, UV(9).x, 1e-6f);
    // A tile's vertices run bottom left, bottom right, top right, top left, so vertex 6 is the top
    // right of the second, uncropped tile.
    EXPECT_EQ(Vector2f(1, 1), UV(6));
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
    // Indices 12 to 17 belong to the third tile, whose vertices start at 8: two triangles, both
    // clockwise when y points up.
    EXPECT_EQ((std::vector<uint16_t>{8, 10, 9, 8, 11, 10}), std::vector<uint16_t>(indices + 12, indices + 18));
}

TEST_F(SpriteTiledMeshTest, TooManyVerticesLogAndDrawTheSignedQuad)
{
    struct Case
    {
        Vector2f size;
        bool logs;
    };
    // 128 x 128 tiles need 65536 vertices; no slice at all needs none.
    const Case cases[] = {{Vector2f(128, 128), true}, {Vector2f(-2, 1), false}, {Vector2f(0, 1), false}};
    for (const Case& c : cases)
    {
        LogCapture log;
        const bool scheduled = Generate(c.size, kSpriteDrawModeTiled);
        // A negative width is a mirrored span and still tiles, so it is the one case that
        // schedules; its mesh is checked after the loop.
        EXPECT_EQ(c.size.x < 0, scheduled) << c.size.x;
        if (scheduled)
            continue;
        // 128 * 128 tiles give 16384 * 4 = 65536 vertices and 16384 * 6 = 98304 indices. The
        // zero-width case must fall back to the quad silently.
        EXPECT_EQ(c.logs ? 1 : 0, log.Count("Cannot generate 9 slice most likely because the size is too big. Requires 65536 vertices and 98304 indices"));
        ASSERT_EQ(4u, data.GetSharedMesh().m_VertexData.GetVertexCount());
        EXPECT_EQ(Vector3f(-c.size.x / 2, -c.size.y / 2, 0), Position(0));
        EXPECT_EQ(Vector3f(c.size.x / 2, c.size.y / 2, 0), Position(2));
        EXPECT_EQ(Vector2f(0, 0), UV(0));
        EXPECT_EQ(Vector2f(1, 1), UV(2));
        EXPECT_EQ(6u, data.GetSharedMesh().m_SubMeshes[0].indexCount);
    }
    // The mirrored tiles: the slice lies over (-1 .. 1) and is not flipped.
    Generate(Vector2f(-2, 1), kSpriteDrawModeTiled);
    EXPECT_EQ(Vector3f(-1, -0.5f, 0), Position(0));
    EXPECT_EQ(Vector2f(0, 0), UV(0));
}

TEST_F(SpriteTiledMeshTest, UndefinedPackingRotationsMapAsRotationZero)
{
    for (uint32_t rotation : {0u, 5u, 15u})
    {
        // The whole settings word is replaced, so each pass carries the rotation bits and nothing
        // else.
        sprite->GetWritableRenderData().settingsRaw = rotation << SpriteRenderData::kSettingRotationShift;
        Generate(Vector2f(1, 1), kSpriteDrawModeSliced);
        EXPECT_EQ(Vector2f(0, 0), UV(0)) << rotation;
        EXPECT_EQ(Vector2f(1, 1), UV(2)) << rotation;
    }
}
} // namespace
