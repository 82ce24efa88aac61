// The patch quadtree: node placement, the level choice by projected error, base-map
// nearness, lookups across linked terrains and the stitching pass with its edge masks.
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct PatchRendererTest : ::testing::Test
{
    std::vector<Object*> assets;

    // A terrain data of the resolution and size; bumpy maps have a positive error in
    // every patch above level 0.
    TerrainData& MakeData(int32_t resolution, float size, bool bumpy)
    {
        TerrainData* data = CreateTerrainData();
        assets.push_back(data);
        Heightmap& map = data->GetHeightmap();
        map.SetResolution(resolution);
        map.SetSize(Vector3f(size, 10.0f, size));
        if (bumpy)
        {
            const int32_t w = map.GetWidth();
            std::vector<float> values(size_t(w) * size_t(w));
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = (i % 2) != 0 ? 0.1f : 0.0f;
            map.SetHeights(0, 0, w, w, values.data(), false);
        }
        return *data;
    }
    void TearDown() override
    {
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
    }

    static std::vector<int32_t> DrawnLevels(const TerrainPatchRenderer& renderer)
    {
        std::vector<int32_t> levels;
        for (const PatchNode& node : renderer.GetNodes())
            if (node.state == PatchNode::kDrawn)
                levels.push_back(node.level);
        return levels;
    }
    // Every drawn node's area summed in finest patches: the drawn set tiles the map.
    static int64_t DrawnArea(const TerrainPatchRenderer& renderer)
    {
        int64_t area = 0;
        for (const PatchNode& node : renderer.GetNodes())
            if (node.state == PatchNode::kDrawn)
                area += int64_t(1) << (2 * node.level);
        return area;
    }
};

PatchLODCamera CameraAt(const Vector3f& position)
{
    PatchLODCamera camera;
    camera.position = position;
    return camera;
}
} // namespace

TEST_F(PatchRendererTest, NodesSitFinestFirstWithTheRootLast)
{
    TerrainData& data = MakeData(513, 512.0f, false);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(5, renderer.GetLevelCount());
    ASSERT_EQ(1365u, renderer.GetNodes().size());
    EXPECT_EQ(1364, TerrainPatchRenderer::NodeIndex(5, 0, 0, 5));
    const PatchNode& root = renderer.GetNodes().back();
    EXPECT_EQ(5, root.level);
    EXPECT_FLOAT_EQ(10.0f + 256.0f, root.bounds.m_Center.x);
    EXPECT_FLOAT_EQ(20.0f + 256.0f, root.bounds.m_Center.z);
    const PatchNode* finest = renderer.GetNode(31, 31, 0);
    ASSERT_NE(nullptr, finest);
    EXPECT_EQ(31, finest->x);
    EXPECT_EQ(nullptr, renderer.GetNode(32, 0, 0));
    EXPECT_EQ(nullptr, renderer.GetNode(0, 0, -1));
}

TEST_F(PatchRendererTest, TheLevelLimitBoundsTheChoice)
{
    TerrainData& data = MakeData(65, 64.0f, true);
    const struct { int32_t maximumLOD; int32_t drawnLevel; size_t drawn; } cases[] = {
        {-3, 0, 16}, {0, 0, 16}, {1, 1, 4}, {2, 2, 1}, {9, 2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.maximumLOD);
        TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        // The camera over the middle: every bumpy patch wants to split.
        renderer.SelectLOD(CameraAt(Vector3f(32.0f, 1.0f, 32.0f)), c.maximumLOD, 1.0f, 1000.0f);
        const std::vector<int32_t> levels = DrawnLevels(renderer);
        EXPECT_EQ(c.drawn, levels.size());
        for (int32_t level : levels)
            EXPECT_EQ(c.drawnLevel, level);
        EXPECT_EQ(16, DrawnArea(renderer));
    }
}

TEST_F(PatchRendererTest, DistanceErrorAndPixelErrorDecideTheSplit)
{
    // A flat map: errors 0, so every patch is drawn at the root unless the camera is
    // inside its box (distance 0 never exceeds the threshold).
    TerrainData& flat = MakeData(65, 64.0f, false);
    {
        TerrainPatchRenderer renderer(flat.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.SelectLOD(CameraAt(Vector3f(500.0f, 0.0f, 500.0f)), 0, 5.0f, 1000.0f);
        EXPECT_EQ(std::vector<int32_t>{2}, DrawnLevels(renderer));
        renderer.SelectLOD(CameraAt(Vector3f(8.0f, 0.0f, 8.0f)), 0, 5.0f, 1000.0f);
        // Inside the root's box and inside patch (0, 0, 1)'s: both split; the others draw.
        const std::vector<int32_t> levels = DrawnLevels(renderer);
        EXPECT_EQ(16, DrawnArea(renderer));
        EXPECT_EQ(PatchNode::kSplit, renderer.GetNodes().back().state);
        EXPECT_EQ(PatchNode::kDrawn, renderer.GetNode(0, 0, 0)->state);
        EXPECT_EQ(PatchNode::kDrawn, renderer.GetNode(1, 1, 1)->state);
    }
    // Pixel error 0: an infinite factor, every patch (errors 0 give NaN) splits.
    TerrainData& bumpy = MakeData(65, 64.0f, true);
    for (TerrainData* data : {&flat, &bumpy})
    {
        TerrainPatchRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.SelectLOD(CameraAt(Vector3f(5000.0f, 0.0f, 5000.0f)), 0, 0.0f, 1000.0f);
        EXPECT_TRUE(std::isinf(renderer.GetLODFactor()));
        EXPECT_EQ(16u, DrawnLevels(renderer).size());
    }
    // The factor: screenHeight / (2 pixelError |tan(fov / 2)|).
    TerrainPatchRenderer renderer(bumpy.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    renderer.SelectLOD(CameraAt(Vector3f(0.0f, 0.0f, 0.0f)), 0, 5.0f, 0.0f);
    EXPECT_NEAR(240.0f / (10.0f * std::tan(3.1415927f / 6.0f)), renderer.GetLODFactor(), 1e-3f);
}

TEST_F(PatchRendererTest, TheBaseMapDistanceMarksNearPatches)
{
    TerrainData& data = MakeData(65, 64.0f, true);
    const struct { float distance; bool near; } cases[] = {{0.0f, false}, {std::numeric_limits<float>::max(), true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.distance);
        TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.SelectLOD(CameraAt(Vector3f(32.0f, 1.0f, 32.0f)), 0, 1.0f, c.distance);
        for (const PatchNode& node : renderer.GetNodes())
        {
            if (node.state == PatchNode::kDrawn)
            {
                EXPECT_EQ(c.near, (node.flags & PatchNode::kNear) != 0);
            }
        }
    }
}

TEST_F(PatchRendererTest, LookupsCrossIntoLinkedTerrains)
{
    TerrainData& data = MakeData(65, 64.0f, false);
    TerrainPatchRenderer centre(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    TerrainPatchRenderer left(data.GetInstanceID(), Vector3f(-64.0f, 0.0f, 0.0f));
    TerrainPatchRenderer diagonal(data.GetInstanceID(), Vector3f(-64.0f, 0.0f, -64.0f));
    centre.SetNeighbors(&left, nullptr, nullptr, nullptr);
    left.SetNeighbors(nullptr, nullptr, nullptr, &diagonal);
    EXPECT_EQ(left.GetNode(3, 2, 0), centre.GetNode(-1, 2, 0));
    EXPECT_EQ(diagonal.GetNode(3, 3, 0), centre.GetNode(-1, -1, 0));
    EXPECT_EQ(nullptr, centre.GetNode(-2, 0, 0));
    EXPECT_EQ(nullptr, centre.GetNode(4, 0, 0));
}

TEST_F(PatchRendererTest, StitchingKeepsNeighboursWithinOneLevelAcrossTerrains)
{
    // A 513 map (L = 5) beside another: near the border the camera forces level 0 on
    // the left terrain; the right one, far from any error, wants its root.
    TerrainData& near = MakeData(513, 512.0f, true);
    TerrainData& far = MakeData(513, 512.0f, false);
    TerrainPatchRenderer left(near.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    TerrainPatchRenderer right(far.GetInstanceID(), Vector3f(512.0f, 0.0f, 0.0f));
    left.SetNeighbors(nullptr, nullptr, &right, nullptr);
    right.SetNeighbors(&left, nullptr, nullptr, nullptr);
    const PatchLODCamera camera = CameraAt(Vector3f(511.0f, 0.5f, 8.0f));
    left.SelectLOD(camera, 0, 1.0f, 1000.0f);
    right.SelectLOD(camera, 3, 1.0f, 1000.0f);
    ASSERT_EQ(PatchNode::kDrawn, left.GetNode(31, 0, 0)->state);
    left.EnforceNeighbours();
    right.EnforceNeighbours();

    // Along the border the right terrain is split down to level 1.
    EXPECT_EQ(PatchNode::kDrawn, right.GetNode(0, 0, 1)->state);
    for (TerrainPatchRenderer* renderer : {&left, &right})
    {
        EXPECT_EQ(1024, DrawnArea(*renderer));
        for (const PatchNode& node : renderer->GetNodes())
        {
            if (node.state != PatchNode::kDrawn)
                continue;
            const int32_t mask = renderer->ComputeEdgeMask(node);
            for (int32_t direction = 0; direction < 4; ++direction)
            {
                if ((mask & (1 << direction)) != 0)
                    continue;
                // A stitched side meets a patch exactly one level coarser.
                static const int32_t kStep[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
                TerrainPatchRenderer* owner = nullptr;
                const PatchNode* same = renderer->GetNodeAndOwner(node.x + kStep[direction][0], node.y + kStep[direction][1], node.level, owner);
                ASSERT_NE(nullptr, same);
                const PatchNode* coarser = owner->GetNode(same->x / 2, same->y / 2, same->level + 1);
                ASSERT_NE(nullptr, coarser);
                EXPECT_EQ(PatchNode::kDrawn, coarser->state) << node.x << "," << node.y << "," << node.level << " side " << direction;
            }
        }
    }
    // The left terrain's border patch meets level-1 patches: its +X side is stitched.
    EXPECT_EQ(15 & ~2, left.ComputeEdgeMask(*left.GetNode(31, 0, 0)) | 1 | 4 | 8);
}

TEST_F(PatchRendererTest, PatchVerticesReadAcrossLinkedTerrains)
{
    // The left neighbour is 513 wide and its column x = 511 holds 0.5: index -1 reads
    // there, not the shared edge 512.
    TerrainData& leftData = MakeData(513, 512.0f, false);
    {
        std::vector<float> column(513, 0.5f);
        leftData.GetHeightmap().SetHeights(511, 0, 1, 513, column.data(), false);
    }
    TerrainData& data = MakeData(33, 32.0f, false);
    TerrainPatchRenderer left(leftData.GetInstanceID(), Vector3f(-512.0f, 0.0f, 0.0f));
    TerrainPatchRenderer centre(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    centre.SetNeighbors(&left, nullptr, nullptr, nullptr);
    const Heightmap& map = data.GetHeightmap();
    EXPECT_FLOAT_EQ(leftData.GetHeightmap().GetHeight(511, 4), map.GetHeightAcrossNeighbors(-1, 4, &centre));
    EXPECT_FLOAT_EQ(5.0f, map.GetHeightAcrossNeighbors(-1, 4, &centre));
    // Without a link the index clamps into this map.
    EXPECT_FLOAT_EQ(0.0f, map.GetHeightAcrossNeighbors(-1, 4, nullptr));

    struct Vertex
    {
        Vector3f position;
        Vector3f normal;
        float uv[2];
    };
    std::vector<Vertex> vertices(289);
    map.FillPatchVertices(&vertices[0].position, sizeof(Vertex), &vertices[0].normal, sizeof(Vertex), vertices[0].uv, sizeof(Vertex), 1, 0, 0, &centre);
    // Vertex i * 17 + j sits at sample (16 + i, j).
    EXPECT_FLOAT_EQ(16.0f, vertices[0].position.x);
    EXPECT_FLOAT_EQ(3.0f, vertices[3].position.z);
    EXPECT_FLOAT_EQ(0.5f, vertices[0].uv[0]);
    EXPECT_FLOAT_EQ(1.0f, vertices[16 * 17 + 16].uv[0]);
    EXPECT_FLOAT_EQ(0.5f, vertices[16 * 17 + 16].uv[1]);
    EXPECT_FLOAT_EQ(1.0f, vertices[100].normal.y);
    // The left edge of patch 0 leans away from the higher neighbour.
    map.FillPatchVertices(&vertices[0].position, sizeof(Vertex), &vertices[0].normal, sizeof(Vertex), nullptr, 0, 0, 0, 0, &centre);
    EXPECT_GT(vertices[5].normal.x, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, vertices[5 + 17].normal.x);
}
