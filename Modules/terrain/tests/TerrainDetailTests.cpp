// Detail layers: the resolution, counts written and read by rectangle, entries that
// end all zero, and the repairs of stored patches after loading.
#include "Modules/terrain/TerrainData.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct DetailTest : ::testing::Test
{
    TerrainData* data = nullptr;
    DetailDatabase* details = nullptr;

    void SetUp() override
    {
        data = CreateTerrainData();
        details = &data->GetDetailDatabase();
        details->m_DetailPrototypes.resize_initialized(3);
        // 2 x 2 patches of 4 x 4 cells: 8 x 8 detail cells.
        details->SetDetailResolution(2, 4);
    }
    void TearDown() override { DestroyObjectImmediate(data); }

    std::vector<int32_t> Read(int32_t x, int32_t y, int32_t w, int32_t h, int32_t layer, int32_t fill = -1) const
    {
        std::vector<int32_t> out(size_t(w) * size_t(h), fill);
        details->GetDetailLayer(x, y, w, h, layer, out.data());
        return out;
    }
};
} // namespace

// Counts are clamped to 0 ... 255, read back by rectangle, and an entry whose counts
// all end 0 leaves its patch; a rectangle reaching outside changes only inside cells.
TEST_F(DetailTest, WritesClampReadBackAndDropEmptyEntries)
{
    const std::vector<int32_t> values = {300, -5, 7, 0};
    details->SetDetailLayer(3, 3, 2, 2, 1, values.data());
    // The rectangle spans all four patches; the two that received only a 0 dropped
    // the entry again, so their cells are not written.
    EXPECT_EQ((std::vector<int32_t>{255, -1, 7, -1}), Read(3, 3, 2, 2, 1));
    EXPECT_FALSE(details->IsPatchEmpty(0, 0));
    // Patch (1, 0) holds only a 0 and patch (1, 1) only a 0 as well: their entries went.
    EXPECT_TRUE(details->IsPatchEmpty(1, 0));
    EXPECT_TRUE(details->IsPatchEmpty(1, 1));
    EXPECT_FALSE(details->IsPatchEmpty(0, 1));
    // Cells of patches without the layer are not written.
    EXPECT_EQ(-1, Read(4, 4, 1, 1, 1)[0]);

    int32_t layers[3] = {-1, -1, -1};
    EXPECT_EQ(1, details->GetSupportedLayers(0, 0, 8, 8, layers));
    EXPECT_EQ(1, layers[0]);
    const std::vector<int32_t> two = {9};
    details->SetDetailLayer(6, 6, 1, 1, 2, two.data());
    details->SetDetailLayer(0, 0, 1, 1, 0, two.data());
    EXPECT_EQ(3, details->GetSupportedLayers(0, 0, 8, 8, layers));
    EXPECT_EQ(0, layers[0]);
    EXPECT_EQ(1, layers[1]);
    EXPECT_EQ(2, layers[2]);
    EXPECT_EQ(3, details->GetSupportedLayers(0, 0, 8, 8, nullptr));

    // Zeros over the whole layer in patch (0, 0) remove its only entry of layer 1.
    const std::vector<int32_t> zeros(16, 0);
    details->SetDetailLayer(0, 0, 4, 4, 1, zeros.data());
    EXPECT_EQ(-1, Read(3, 3, 1, 1, 1)[0]);
    // From (-2, -2): only the inside 2 x 2 cells of patch (0, 0) change.
    const std::vector<int32_t> fours(16, 4);
    details->SetDetailLayer(-2, -2, 4, 4, 2, fours.data());
    EXPECT_EQ((std::vector<int32_t>{4, 4, 0, 4, 4, 0, 0, 0, 0}), Read(0, 0, 3, 3, 2, 0));
    EXPECT_FALSE(details->IsPatchDirty(0, 0));
}

// An all-zero write of a layer a patch lacks leaves the patch as it was, not dirty.
TEST_F(DetailTest, AZeroWriteOfAMissingLayerChangesNothing)
{
    const std::vector<int32_t> zeros(4, 0);
    details->SetDetailLayer(0, 0, 2, 2, 0, zeros.data());
    EXPECT_TRUE(details->IsPatchEmpty(0, 0));
    EXPECT_FALSE(details->IsPatchDirty(0, 0));
    EXPECT_EQ(0, details->GetSupportedLayers(0, 0, 8, 8, nullptr));
}

// A layer outside the prototypes, and any operation without a resolution (a count or
// a cell count per patch below 1: the patch range would divide by zero) report and
// change nothing.
TEST_F(DetailTest, BadLayersAndZeroResolutionsAreReported)
{
    const std::vector<int32_t> values(4, 1);
    {
        LogCapture log;
        details->SetDetailLayer(0, 0, 2, 2, 3, values.data());
        details->SetDetailLayer(0, 0, 2, 2, -1, values.data());
        EXPECT_EQ(2, log.Count("Detail index out of bounds in DetailDatabase.SetLayers"));
    }
    const struct
    {
        int32_t count, samples;
    } cases[] = {{0, 8}, {2, 0}, {-3, 4}, {2, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.samples);
        details->SetDetailResolution(c.count, c.samples);
        LogCapture log;
        details->SetDetailLayer(0, 0, 2, 2, 0, values.data());
        EXPECT_EQ(0, details->GetSupportedLayers(0, 0, 2, 2, nullptr));
        std::vector<int32_t> out(4, -1);
        details->GetDetailLayer(0, 0, 2, 2, 0, out.data());
        EXPECT_EQ(std::vector<int32_t>(4, -1), out);
        EXPECT_EQ(3, log.Count("Terrain has zero detail resolution"));
    }
}

// Loaded patches are repaired: entries naming no prototype go (one message per layer
// number), a patch list of another size than count^2 and sample values below 1 leave
// no patches, and counts that disagree with their layers empty the patch.
TEST_F(DetailTest, LoadedPatchesAreRepaired)
{
    const std::vector<int32_t> values(16, 2);
    details->SetDetailLayer(0, 0, 4, 4, 0, values.data());
    details->SetDetailLayer(4, 4, 4, 4, 1, values.data());
    // As if stored with layers 3 and 5 beside them.
    for (DetailPatch& patch : details->m_Patches)
        for (uint8_t layer : {uint8_t(3), uint8_t(5)})
        {
            patch.layerIndices.push_back(layer);
            patch.numberOfObjects.resize_initialized(patch.numberOfObjects.size() + 16, uint8_t(1));
        }
    {
        LogCapture log;
        data->CheckConsistency();
        EXPECT_EQ(1, log.Count("Detail removed: invalid detail layer 3"));
        EXPECT_EQ(1, log.Count("Detail removed: invalid detail layer 5"));
    }
    EXPECT_EQ((std::vector<int32_t>{2}), Read(0, 0, 1, 1, 0));
    EXPECT_EQ(2, details->GetSupportedLayers(0, 0, 8, 8, nullptr));

    details->m_Patches[1].numberOfObjects.resize_uninitialized(3);
    data->CheckConsistency();
    EXPECT_TRUE(details->IsPatchEmpty(1, 0));

    details->m_Patches.resize_initialized(3);
    data->CheckConsistency();
    EXPECT_TRUE(details->m_Patches.empty());
    details->SetDetailResolution(2, 4);
    details->m_PatchSamples = 0;
    data->CheckConsistency();
    EXPECT_TRUE(details->m_Patches.empty());
    LogCapture log;
    EXPECT_EQ(0, details->GetSupportedLayers(0, 0, 8, 8, nullptr));
    EXPECT_EQ(1, log.Count("Terrain has zero detail resolution"));
}

// The layer flags of a scan of the patches live on the stack: listing the layers of a
// rectangle and checking loaded patches take nothing from the global heap.
TEST_F(DetailTest, LayerScansTakeNoMemoryFromTheGeneralHeap)
{
    const std::vector<int32_t> values(16, 2);
    details->SetDetailLayer(0, 0, 4, 4, 0, values.data());
    details->SetDetailLayer(4, 4, 4, 4, 2, values.data());
    int32_t layers[3] = {};
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const uint64_t general = memory.GetLabelAllocationCount(kMemNewDelete);
    const int32_t count = details->GetSupportedLayers(0, 0, 8, 8, layers);
    details->RemoveInvalidLayers();
    const uint64_t after = memory.GetLabelAllocationCount(kMemNewDelete);
    memory.SetLabelCounting(false);
    EXPECT_EQ(general, after);
    ASSERT_EQ(2, count);
    EXPECT_EQ(0, layers[0]);
    EXPECT_EQ(2, layers[1]);
    EXPECT_FALSE(details->IsPatchEmpty(1, 1));
}

// The consistency check repairs the tree instances before the detail patches, so a
// file with both faults reports its removed trees first.
TEST_F(DetailTest, ConsistencyCheckReportsTreesBeforeDetails)
{
    const std::vector<int32_t> values(16, 2);
    details->SetDetailLayer(0, 0, 4, 4, 0, values.data());
    details->m_Patches[0].layerIndices.push_back(uint8_t(4));
    details->m_Patches[0].numberOfObjects.resize_initialized(details->m_Patches[0].numberOfObjects.size() + 16, uint8_t(1));
    TreeInstanceStore& trees = data->GetTreeInstanceStore();
    trees.m_TreePrototypes.resize_initialized(1);
    TreeInstance tree;
    tree.index = 6;
    trees.m_TreeInstances.push_back(tree);

    LogCapture log;
    data->CheckConsistency();
    std::vector<std::string> removals;
    for (const std::string& message : log.Messages())
        if (message.find(" removed: invalid ") != std::string::npos)
            removals.push_back(message);
    ASSERT_EQ(2u, removals.size());
    EXPECT_NE(std::string::npos, removals[0].find("Tree removed: invalid prototype 6"));
    EXPECT_NE(std::string::npos, removals[1].find("Detail removed: invalid detail layer 4"));
}
