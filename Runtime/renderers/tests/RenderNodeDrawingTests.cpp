/*
 * Checks procedural draws and the drawing of dynamic geometry nodes against a graphics device that
 * records calls instead of drawing. The fixture installs its device for the thread, so the free
 * draw functions under test reach it without being handed one. Procedural draws land in a list of
 * integer triples, while geometry nodes go through the device's dynamic vertex buffer, which logs
 * chunk, channels and subsets. The shader capability bits are global state that the tests
 * overwrite, so the fixture saves them and puts them back. Records pile up across calls, so a test
 * that counts them clears them first.
 */
#include "Runtime/renderers/RenderNodeDrawing.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Records the chunk draws of its dynamic vertex buffer.
class RecordingChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit RecordingChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    void DrawChunk(const ChunkHandle& handle, uint32_t, uint32_t availableChannels, VertexDeclaration*, const ChunkSubset* subsets,
        int subsetCount) override
    {
        drawnChunkIds.push_back(handle.id);
        drawnChannels.push_back(availableChannels);
        // Copied because the caller's array need not outlive the call, and the tests read the
        // subsets after the draw has returned.
        drawnSubsets.push_back(std::vector<ChunkSubset>(subsets, subsets + subsetCount));
    }
    std::vector<int32_t> drawnChunkIds;
    std::vector<uint32_t> drawnChannels;
    std::vector<std::vector<ChunkSubset>> drawnSubsets;
};

class ProceduralRecordingDevice : public NullGfxDevice
{
public:
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override
    {
        draws.push_back({topology, vertexCount, instanceCount});
    }
    // Shares the list with direct draws: the second integer is the buffer instead of the vertex
    // count, the third the byte offset instead of the instance count.
    void DrawNullGeometryIndirect(int topology, ComputeBufferID buffer, uint32_t offset) override
    {
        draws.push_back({topology, buffer, int(offset)});
    }
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t type) override
    {
        // Recorded before forwarding, so the base device still keeps its own matrix state.
        worldMatrices.push_back(matrix);
        NullGfxDevice::SetWorldMatrixAndType(matrix, type);
    }
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(RecordingChunkBuffer, kMemGfxDevice)(*this); }
    // The cast is unchecked and relies on the device's dynamic buffer being the one made by
    // CreateDynamicVertexBuffer above.
    RecordingChunkBuffer& Chunks() { return *static_cast<RecordingChunkBuffer*>(GetDynamicVertexBuffer()); }

    std::vector<std::vector<int>> draws;
    std::vector<Matrix4x4f> worldMatrices;
};

class RenderNodeDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        m_OldCaps = GetGraphicsCaps().shaderCaps;
    }
    void TearDown() override
    {
        // The capabilities go back while the test device is still installed, then the previous
        // device returns, in the reverse order of SetUp.
        GetGraphicsCaps().shaderCaps = m_OldCaps;
        SetGfxDeviceForThread(m_OldDevice);
    }
    ProceduralRecordingDevice device;
    GfxDevice* m_OldDevice = nullptr;
    uint32_t m_OldCaps = 0;
};

constexpr uint32_t kInstancing = 0x800;
constexpr uint32_t kCompute = 0x4000;

TEST_F(RenderNodeDrawingTest, ProceduralDrawsNeedTheirCapabilities)
{
    struct Case
    {
        uint32_t caps;
        bool indirect;
        // Instance count for a direct draw, buffer id for an indirect one; 0 is the invalid
        // buffer.
        int32_t instancesOrBuffer;
        const char* error;
    } cases[] = {
        {0, false, 1, nullptr},
        {0, false, 2, "Can't do instanced Graphics.DrawProcedural"},
        {kInstancing, false, 2, nullptr},
        {kInstancing, true, 5, "Can't do indirect Graphics.DrawProcedural"},
        {kCompute, true, 5, "Can't do indirect Graphics.DrawProcedural"},
        {kInstancing | kCompute, true, 0, "Graphics.DrawProceduralIndirect with invalid buffer"},
        {kInstancing | kCompute, true, 5, nullptr},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().shaderCaps = c.caps;
        device.draws.clear();
        LogCapture log;
        if (c.indirect)
            DrawProceduralIndirect(0, c.instancesOrBuffer, 16);
        else
            DrawProcedural(0, 6, c.instancesOrBuffer);
        // A refused draw must not reach the device at all, and a permitted one must reach it
        // exactly once.
        EXPECT_EQ(device.draws.size(), c.error == nullptr ? 1u : 0u) << c.caps << " " << c.instancesOrBuffer;
        if (c.error != nullptr)
            EXPECT_EQ(log.Count(c.error), 1) << c.error;
        else
            EXPECT_TRUE(log.Messages().empty());
    }
}

TEST_F(RenderNodeDrawingTest, ProceduralDrawsAreCountedWhileStatisticsRun)
{
    GetGraphicsCaps().shaderCaps = kInstancing | kCompute;
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.Reset();
    DrawProcedural(0, 6, 3);
    // With timing off, the draw leaves the counters at 0.
    EXPECT_EQ(stats.m_Draw.groups[0].counts[0], 0u);

    stats.timing = true;
    DrawProcedural(0, 6, 3);
    EXPECT_EQ(stats.m_Draw.groups[0].counts[0], 1u);
    EXPECT_EQ(stats.m_Draw.groups[0].counts[1], 1u);
    // 6 vertices times 3 instances gives 18.
    EXPECT_EQ(stats.m_Draw.groups[0].totals[0], 18u);
    EXPECT_EQ(stats.m_Draw.groups[0].totals[1], 18u);
    EXPECT_EQ(stats.m_Draw.firstGroupExtraTotal, 18u);
    DrawProceduralIndirect(0, 3, 0);
    EXPECT_EQ(stats.m_Draw.groups[0].counts[0], 2u);
    // The indirect draw adds 1 to the total, so 18 becomes 19, whatever its buffer holds.
    EXPECT_EQ(stats.m_Draw.groups[0].totals[0], 19u);
    stats.timing = false;
}

TEST_F(RenderNodeDrawingTest, LineAndTrailNodesDrawTheirChunkInWorldSpace)
{
    // A count of 1 takes the single-node callback; the larger counts take the batched path, which
    // must still end in one chunk draw.
    for (uint32_t count : {1u, 3u, 83u, 100u})
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(count);
        std::vector<DynamicGeometryNodeData> geometry(count);
        std::vector<DrawBatcherItem> items;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The nodes share chunk 7, which lets the batch merge them into one draw with a subset
            // per node.
            geometry[i].chunk.id = 7;
            geometry[i].firstVertex = 10 * i;
            geometry[i].vertexCount = 4 + i;
            geometry[i].wideVertices = true;
            queue.GetNode(i).customData = &geometry[i];
            items.push_back(DrawBatcherItem{i, 0});
        }
        queue.SetNodeCount(count);
        RecordingChunkBuffer& chunks = device.Chunks();
        chunks.drawnSubsets.clear();
        device.worldMatrices.clear();
        if (count == 1)
            DrawDynamicGeometryNodeCallback(queue, 0, 1, 0);
        else
            DrawDynamicGeometryNodesBatched(queue, items.data(), count, RenderNodeBatchContext(), 1);
        ASSERT_EQ(chunks.drawnSubsets.size(), 1u) << count;
        EXPECT_EQ(chunks.drawnChunkIds.back(), 7);
        ASSERT_EQ(device.worldMatrices.size(), 1u);
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(device.worldMatrices[0].m_Data[e], Matrix4x4f::identity.m_Data[e]);
        const std::vector<ChunkSubset>& subsets = chunks.drawnSubsets[0];
        ASSERT_EQ(subsets.size(), count);
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(subsets[i].vertexStride, 52u);
            // First vertex 10 * i times the 52-byte stride of wide vertices: node 2 starts at
            // vertex 20, byte 1040.
            EXPECT_EQ(subsets[i].firstVertexByte, 520u * i);
            EXPECT_EQ(subsets[i].vertexCount, 4 + i);
            EXPECT_EQ(subsets[i].indexCount, 0u);
        }
        // The queue's nodes do not own this geometry.
        for (uint32_t i = 0; i < count; ++i)
            queue.GetNode(i).customData = nullptr;
    }

    // A node without geometry and an empty batch draw nothing.
    RenderNodeQueue empty(kMemTempJobAlloc);
    empty.GetNodeArray().resize_initialized(1);
    empty.SetNodeCount(1);
    device.Chunks().drawnSubsets.clear();
    DrawDynamicGeometryNodeCallback(empty, 0, 1, 0);
    DrawDynamicGeometryNodesBatched(empty, nullptr, 0, RenderNodeBatchContext(), 1);
    EXPECT_TRUE(device.Chunks().drawnSubsets.empty());
}
} // namespace
