// The billboard batch tree of a terrain's mesh trees: its kd-split, insertions, view
// cells and back-to-front index lists, and the billboard quads it draws.
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const Vector3f kTerrainPosition(-100, 0, -100);
const Vector3f kTerrainSize(200, 50, 100);

struct TreeBatchTest : ::testing::Test
{
    TreeInstanceStore store;

    void SetUp() override
    {
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_Kind = 1;
        store.m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
        store.m_Prepared.emplace_back();
    }
    void Add(const Vector3f& position, int32_t prototype = 0)
    {
        TreeInstance instance;
        instance.position = position;
        instance.widthScale = instance.heightScale = 1.0f;
        instance.color = instance.lightmapColor = ColorRGBA32(255, 255, 255, 255);
        instance.index = prototype;
        store.m_TreeInstances.push_back(instance);
    }
    static int32_t Leaves(const TreeBillboardBatchNode& node)
    {
        return node.IsLeaf() ? 1 : Leaves(*node.positive) + Leaves(*node.negative);
    }
};

// 500 trees make one leaf, 501 two, split across the longer horizontal extent; trees
// of one spot never split; a store without mesh prototypes has no tree.
TEST_F(TreeBatchTest, LeavesHoldAtMostTheLimitAndSplitAcrossTheLongerExtent)
{
    for (int32_t i = 0; i < 501; ++i)
        Add(Vector3f(float(i) / 500.0f, 0.0f, 0.3f + 0.1f * float(i % 2)), 1);
    EXPECT_EQ(nullptr, BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500)) << "no kind-1 trees";
    for (TreeInstance& instance : store.m_TreeInstances)
        instance.index = 0;

    store.m_TreeInstances.resize_uninitialized(500);
    std::unique_ptr<TreeBillboardBatchNode> one(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    ASSERT_NE(nullptr, one);
    EXPECT_TRUE(one->IsLeaf());
    EXPECT_EQ(500u, one->trees.size());
    Add(Vector3f(1.0f, 0.0f, 0.3f));
    std::unique_ptr<TreeBillboardBatchNode> two(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    EXPECT_EQ(2, Leaves(*two));
    EXPECT_EQ(Vector3f(1, 0, 0), two->splitNormal);
    EXPECT_EQ(501u, two->positive->trees.size() + two->negative->trees.size());
    EXPECT_FLOAT_EQ(-100.0f - 1.0f, two->bounds.min.x) << "the union of the trees' boxes";

    for (TreeInstance& instance : store.m_TreeInstances)
        instance.position = Vector3f(0.5f, 0.0f, 0.5f);
    std::unique_ptr<TreeBillboardBatchNode> spot(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    EXPECT_TRUE(spot->IsLeaf());
    EXPECT_EQ(501u, spot->trees.size());
}

// Insertions fill a leaf up to twice the limit; the next one asks for a rebuild.
TEST_F(TreeBatchTest, InsertionsGrowALeafToTwiceTheLimit)
{
    Add(Vector3f(0.5f, 0, 0.5f));
    std::unique_ptr<TreeBillboardBatchNode> root(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 5));
    for (int32_t i = 1; i < 10; ++i)
    {
        Add(Vector3f(0.5f, 0, 0.5f));
        EXPECT_TRUE(root->Insert(kTerrainPosition, kTerrainSize, 5)) << i;
    }
    EXPECT_EQ(-1, root->sortedCell);
    Add(Vector3f(0.9f, 0, 0.5f));
    EXPECT_FALSE(root->Insert(kTerrainPosition, kTerrainSize, 5));
    EXPECT_FLOAT_EQ(0.9f * 200.0f - 100.0f + 1.0f, root->bounds.max.x) << "the bounds along the path grew anyway";
}

// Building, growing and deleting a batch tree takes nothing from the general heap of the
// global new: each node is one allocation under "Terrain", like its tree list.
TEST_F(TreeBatchTest, BatchNodesAreCountedUnderTerrain)
{
    for (int32_t i = 0; i < 40; ++i)
        Add(Vector3f(float(i) / 40.0f, 0.0f, 0.5f));
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        std::unique_ptr<TreeBillboardBatchNode> root(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 5));
        ASSERT_NE(nullptr, root);
        EXPECT_EQ(8, Leaves(*root));
        Add(Vector3f(0.5f, 0.0f, 0.5f));
        EXPECT_TRUE(root->Insert(kTerrainPosition, kTerrainSize, 5));
    }
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_LE(15u, memory.GetLabelAllocationCount(kMemTerrain)) << "at least the 15 nodes";
}

TEST(TreeBatchViewCellTest, CellsFollowTheCamerasSideOfTheBox)
{
    const MinMaxAABB box(Vector3f(0, 0, 0), Vector3f(10, 5, 10));
    struct Case
    {
        Vector3f camera;
        int32_t cell;
    };
    for (const Case& c : {Case{Vector3f(-1, 0, 11), 0}, Case{Vector3f(5, 0, 11), 1}, Case{Vector3f(11, 0, 11), 2}, Case{Vector3f(0, 0, 5), 3},
             Case{Vector3f(5, 9, 5), 4}, Case{Vector3f(20, 0, 5), 5}, Case{Vector3f(-5, 0, 0), 6}, Case{Vector3f(10, 0, -3), 7},
             Case{Vector3f(10.5f, 0, 0), 8}})
        EXPECT_EQ(c.cell, ComputeViewCell(c.camera, box)) << c.camera.x << " " << c.camera.z;
}

// Back to front: seen from +x the trees of lowest x come first, from -x the reverse;
// from inside (cell 4) the list order stays.
TEST_F(TreeBatchTest, IndexListsRunBackToFrontForTheViewCell)
{
    for (float x : {0.5f, 0.1f, 0.9f})
        Add(Vector3f(x, 0, 0.5f));
    std::unique_ptr<TreeBillboardBatchNode> leaf(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    leaf->mesh = CreateTreeBillboardMesh();
    const Rectf rects[1];
    BuildTreeBillboardMesh(*leaf->mesh, store, leaf->trees.data(), leaf->trees.size(), true, rects, 1, kTerrainPosition, kTerrainSize);
    auto firstVertices = [&leaf] {
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(leaf->mesh->GetSubMeshIndexData(0));
        return std::vector<uint16_t>{indices[0], indices[6], indices[12]};
    };
    EXPECT_EQ(std::vector<uint16_t>({0, 4, 8}), firstVertices());
    leaf->SortForViewCell(5);
    EXPECT_EQ(std::vector<uint16_t>({4, 0, 8}), firstVertices());
    leaf->SortForViewCell(3);
    EXPECT_EQ(std::vector<uint16_t>({8, 0, 4}), firstVertices());
    leaf->SortForViewCell(4);
    EXPECT_EQ(std::vector<uint16_t>({0, 4, 8}), firstVertices());
}

int s_ColorSpace = kGammaColorSpace;
int TestColorSpace()
{
    return s_ColorSpace;
}

// A billboard wider than tall is drawn as tall as it is wide, the extra split equally;
// a colour byte of 128 under white light is about 55 in linear space, alpha kept.
TEST_F(TreeBatchTest, QuadsAreSquareForWideBillboardsAndColoursFollowTheColourSpace)
{
    PreparedTreePrototype& p = store.m_Prepared[0];
    p.m_BillboardHeight = 2.0f;
    p.m_BillboardTop = 1.5f;
    p.m_BillboardWidth = 4.0f;
    Add(Vector3f(0.5f, 0, 0.5f));
    store.m_TreeInstances[0].color = ColorRGBA32(128, 128, 128, 128);
    std::unique_ptr<TreeBillboardBatchNode> leaf(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    leaf->mesh = CreateTreeBillboardMesh();
    const Rectf rects[1] = {Rectf{0.25f, 0.0f, 0.5f, 1.0f}};
    SetActiveColorSpaceQuery(TestColorSpace);
    for (int space : {kGammaColorSpace, kLinearColorSpace})
    {
        SCOPED_TRACE(space);
        s_ColorSpace = space;
        BuildTreeBillboardMesh(*leaf->mesh, store, leaf->trees.data(), 1, false, rects, 1, kTerrainPosition, kTerrainSize);
        ASSERT_EQ(4u, leaf->mesh->GetVertexCount());
        std::vector<float> offsets(8), atlas(8);
        leaf->mesh->GetUVs(1, offsets.data(), 2);
        leaf->mesh->GetUVs(0, atlas.data(), 2);
        // above + below = W; pad = 1 on each side of the 2-unit billboard.
        EXPECT_FLOAT_EQ(-2.0f, offsets[0]);
        EXPECT_FLOAT_EQ(-(2.0f - 1.5f + 1.0f), offsets[1]);
        EXPECT_FLOAT_EQ(1.5f + 1.0f, offsets[7]);
        EXPECT_FLOAT_EQ(0.75f, atlas[2]);
        EXPECT_FLOAT_EQ(2.0f, atlas[7]);
        std::vector<ColorRGBA32> colors(4);
        leaf->mesh->GetColors32(colors.data());
        EXPECT_NEAR(space == kLinearColorSpace ? 55 : 128, int(colors[0].r), 1);
        EXPECT_EQ(128, int(colors[0].a));
    }
    SetActiveColorSpaceQuery(nullptr);
}

// The scratch of a leaf's billboards (the view order and its keys, the index list, the
// vertex arrays) is temporary memory: for a leaf of 300 trees the arrays too large for
// the stack are TempAlloc blocks (here from a fresh thread's own stack, whose peak
// shows them), and nothing goes through the plain new/delete label.
TEST_F(TreeBatchTest, TheBillboardScratchIsTemporaryMemory)
{
    constexpr size_t kTrees = 300;
    for (size_t i = 0; i < kTrees; ++i)
        Add(Vector3f(float(i % 20) / 20.0f, 0, float(i / 20) / 20.0f));
    std::unique_ptr<TreeBillboardBatchNode> leaf(BuildTreeBillboardBatchTree(store, kTerrainPosition, kTerrainSize, 500));
    ASSERT_TRUE(leaf != nullptr && leaf->IsLeaf());
    leaf->mesh = CreateTreeBillboardMesh();
    const Rectf rects[1];
    auto build = [&](bool withIndices) {
        BuildTreeBillboardMesh(*leaf->mesh, store, leaf->trees.data(), leaf->trees.size(), withIndices, rects, 1, kTerrainPosition, kTerrainSize);
    };
    struct Case
    {
        const char* name;
        std::function<void()> operation;
        size_t temporaryBytes; // at least: the largest scratch array
    };
    const Case cases[] = {
        {"the mesh without indices", [&] { build(false); }, 4 * kTrees * sizeof(Vector3f)},
        {"the mesh with indices", [&] { build(true); }, 4 * kTrees * sizeof(Vector3f)},
        {"sorted for a side", [&] { leaf->SortForViewCell(5); }, 6 * kTrees * sizeof(uint16_t)},
        {"sorted from inside", [&] { leaf->SortForViewCell(4); }, 6 * kTrees * sizeof(uint16_t)},
    };
    MemoryManager& memory = GetMemoryManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint64_t newDeleteBlocks = 0;
        size_t temporaryPeak = 0;
        std::thread worker([&] {
            memory.ThreadInitialize(256 * 1024);
            memory.ResetLabelAllocationCounts();
            memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
            c.operation();
            memory.SetLabelCounting(false);
            newDeleteBlocks = memory.GetLabelAllocationCount(kMemNewDelete);
            temporaryPeak = TLSAllocator::GetCurrentAllocator()->GetPeakAllocatedMemorySize();
            memory.ThreadCleanup();
        });
        worker.join();
        EXPECT_EQ(0u, newDeleteBlocks);
        EXPECT_LE(c.temporaryBytes, temporaryPeak);
    }
    memory.ResetLabelAllocationCounts();
    DeleteObject(leaf->mesh);
    leaf->mesh = nullptr;
}
} // namespace
