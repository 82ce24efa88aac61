/*
 * Drives RenderMultipleMeshes with small hand-built node queues and checks what reaches the
 * device: merged dynamic geometry, plain draws, merged static ranges and instanced draws. Most
 * tests use a fixture whose device runs the geometry jobs inline and records the result, while one
 * swaps in a device whose jobs fill a chunk held in test memory. FillNodes ties a mesh, rendering
 * data and a transform type to each node, and a DrawBatcherItem then picks a node by index and a
 * submesh. Nodes keep raw pointers into the fixture's rendering data, so that data is filled
 * before the render call and released only after it. Two further tests check the channel helpers
 * without the fixture.
 */
#include "Runtime/renderers/MeshBatchDrawing.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/renderers/RenderNodeDrawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A render loop that allows dynamic batching hands its batches over with this.
const RenderNodeBatchContext kDynamicBatchingOn{true};

// Runs dynamic-batch jobs at once into its own memory and keeps what they wrote; counts
// the device draws of single nodes and merged ranges.
class BatchRecordingDevice : public NullGfxDevice
{
public:
    // What one ScheduleDynamicGeometryJobs call produced, for all its records together.
    struct Batch
    {
        // Three floats per vertex, in record order; other vertex data is dropped.
        std::vector<float> positions;
        // Written directly by the jobs, so the values are exactly what they chose, including the
        // offset of later meshes.
        std::vector<uint16_t> indices;
    };

    // Lays the records out back to back, runs the jobs on the calling thread, then stores the
    // result as one batch. Two squares of 4 vertices at stride 12 and 6 indices each need 96
    // vertex bytes and 12 indices, and the second record starts at byte 48 and index 6. The work
    // is finished on return, so a default handle is enough.
    JobWaitHandle ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
        DynamicGeometryJobRecord* records, int count, int /*topology*/, ChunkHandle& /*outChunk*/) override
    {
        size_t vertexBytes = 0;
        size_t indexCount = 0;
        for (int i = 0; i < count; ++i)
        {
            vertexBytes += size_t(records[i].vertexCount) * records[i].vertexStride;
            indexCount += records[i].indexCount;
        }
        // Both arrays get their final size before any pointer into them is handed out; growing
        // them later would move the storage under the records.
        std::vector<uint8_t> vertices(vertexBytes);
        Batch batch;
        batch.indices.resize(indexCount);
        size_t vertexOffset = 0;
        size_t indexOffset = 0;
        for (int i = 0; i < count; ++i)
        {
            // A job receives only jobData and its index, so every record needs its pointers before
            // the first job runs.
            records[i].vertexData = vertices.data() + vertexOffset;
            records[i].indexData = batch.indices.data() + indexOffset;
            vertexOffset += size_t(records[i].vertexCount) * records[i].vertexStride;
            indexOffset += records[i].indexCount;
        }
        // The first record's stride is used to walk the whole buffer, so all records of a call
        // must share it. With no records it is 0, and the loop that divides by it stops at its
        // first test.
        const uint32_t stride = count > 0 ? records[0].vertexStride : 0;
        for (int i = 0; i < count; ++i)
            function(jobData, unsigned(i));
        for (size_t v = 0; stride != 0 && v < vertexBytes / stride; ++v)
        {
            float position[3];
            // The position has to be the first thing in each vertex. Copying the bytes avoids
            // reading floats through a byte pointer.
            memcpy(position, vertices.data() + v * stride, sizeof(position));
            batch.positions.insert(batch.positions.end(), position, position + 3);
        }
        // Runs after the last job, while the vertex memory is still alive; callers may pass no
        // completion.
        if (completion != nullptr)
            completion(jobData);
        batches.push_back(std::move(batch));
        return JobWaitHandle();
    }
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange* ranges, int rangeCount,
        VertexDeclaration*, uint32_t) override
    {
        // The ranges are copied because the tests read them after the draw call has returned. One
        // call adds one entry, however many ranges it carries.
        draws.emplace_back(ranges, ranges + rangeCount);
    }

    // Both lists grow for as long as the device lives, so tests that loop over cases clear them
    // before each render.
    std::vector<Batch> batches;
    std::vector<std::vector<DrawBuffersRange>> draws;
};

// Chunks in test memory; the base device's geometry jobs run on the job system's
// workers and write into them.
class MemoryChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit MemoryChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    // Sizes both arrays to exactly what was asked for, which lets a test check the request by
    // their size. A second call replaces the contents, so only the latest chunk can be read back
    // and earlier handles go stale.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        vertices.assign(size_t(vertexStride) * vertexCount, 0);
        indices.assign(size_t(indexStride) * indexCount, 0);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        return true;
    }
    // Keeps the memory, so the test can still inspect the chunk once rendering has let go of it.
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override { ++drawn; }
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    int drawn = 0;
};

// Leaves the job scheduling of the base class in place, unlike BatchRecordingDevice, and replaces
// only the buffer that the jobs write to.
class WorkerBatchDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(MemoryChunkBuffer, kMemGfxDevice)(*this); }
    // The cast relies on GetDynamicVertexBuffer returning the object made by
    // CreateDynamicVertexBuffer above.
    MemoryChunkBuffer& Chunks() { return *static_cast<MemoryChunkBuffer*>(GetDynamicVertexBuffer()); }
};

// A unit square at the origin (4 vertices): two triangles, one quad or one strip.
Mesh* MakeQuadMesh(int topology = kPrimitiveTriangles)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 4);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    // The same four indices serve as one quad or as a strip, so only the topology argument tells
    // those cases apart.
    const uint32_t square[4] = {0, 1, 2, 3};
    if (topology == kPrimitiveTriangles)
        EXPECT_TRUE(mesh->SetTriangles(triangles, 6, 0, topology, 0, 0));
    else
        EXPECT_TRUE(mesh->SetTriangles(square, 4, 0, topology, 0, 0));
    mesh->CreateGPUMesh();
    return mesh;
}

// A mesh whose submeshes hold the given index counts (one triangle repeated), back to back.
Mesh* MakeLongSubMeshMesh(const std::vector<uint32_t>& counts)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    // The submeshes must exist before the loop fills them by number.
    mesh->SetSubMeshCount(uint32_t(counts.size()), false);
    for (size_t s = 0; s < counts.size(); ++s)
    {
        // Repeating 0, 1, 2 lets a submesh have any length with only three vertices: a count of 6
        // gives 0 1 2 0 1 2. Counts should be multiples of 3 to form whole triangles.
        std::vector<uint32_t> indices(counts[s]);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint32_t(i % 3);
        EXPECT_TRUE(mesh->SetTriangles(indices.data(), counts[s], int(s), kPrimitiveTriangles, 0, 0));
    }
    mesh->CreateGPUMesh();
    return mesh;
}

// Installs the recording device for the current thread during each test, and owns the meshes and
// rendering data the test creates.
class MeshBatchDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
    }
    // The order matters: rendering data goes before the meshes it was initialised with, and the
    // meshes go while the device they were created under is still current. Tests that have already
    // released their data leave m_Data empty, so nothing is released twice.
    void TearDown() override
    {
        for (MeshRenderingData& data : m_Data)
            data.Release();
        for (Mesh* mesh : m_Meshes)
            DestroyObjectImmediate(mesh);
        SetGfxDeviceForThread(m_OldDevice);
    }
    // Hands the mesh to the fixture, which destroys it in TearDown even if a failed ASSERT leaves
    // the test early.
    Mesh* Keep(Mesh* mesh)
    {
        m_Meshes.push_back(mesh);
        return mesh;
    }

    // One mesh-renderer node per transform type, each at x = 10 i, all drawing `mesh`.
    void FillNodes(RenderNodeQueue& queue, Mesh& mesh, const std::vector<uint32_t>& transformTypes, uint16_t staticBatchSubMeshes)
    {
        const uint32_t count = uint32_t(transformTypes.size());
        // Sized once before the loop, because each node stores the address of its entry and a
        // later reallocation would leave those addresses dangling.
        m_Data.resize(count);
        queue.GetNodeArray().resize_initialized(count);
        queue.SetNodeCount(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            m_Data[i].Init(mesh, nullptr, int32_t(i + 1), nullptr, nullptr);
            RenderNode& node = queue.GetNode(i);
            node.rendererData.typeAndShadowCasting = 1;
            // Zero marks nodes outside a static batch; the static batch tests pass the mesh's
            // submesh count.
            node.rendererData.staticBatchSubMeshCount = staticBatchSubMeshes;
            // The different offsets show up in the merged positions, so a test can tell whose
            // matrix was applied: node 1's square spans x from 10 to 11.
            node.rendererData.transformInfo.worldMatrix.SetTranslate(Vector3f(10.0f * float(i), 0, 0));
            node.rendererData.transformInfo.transformType = transformTypes[i];
            node.typeWord = mesh.GetMeshID();
            node.customData = &m_Data[i];
            node.drawCallback = DrawMeshNodeCallback;
        }
    }

    BatchRecordingDevice device;
    GfxDevice* m_OldDevice = nullptr;
    std::vector<Mesh*> m_Meshes;
    std::vector<MeshRenderingData> m_Data;
};

// Bits 2 to 6 can form the run, and other bits pass through unchanged. For 0x49 the set bits are
// 0, 3 and 6; bits 4 and 5 lie between the run's ends and are added, giving 0x79, while bit 0 does
// not stretch the run downwards.
TEST(MeshBatchChannels, FillChannelRunFillsBetweenTheLowestAndHighestColourOrTexCoord)
{
    const struct
    {
        uint32_t in, out;
    } cases[] = {
        {0x01, 0x01},             // vertex only: nothing to fill
        {0x83, 0x83},             // normal and tangent are not part of the run
        {0x04 | 0x20, 0x3C},      // colour .. texcoord 2
        {0x08 | 0x40 | 0x1, 0x79}, // texcoord 0 .. texcoord 3
        {0x10, 0x10},             // one bit is its own run
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillChannelRun(c.in), c.out) << std::hex << c.in;
}

TEST(MeshBatchChannels, ChannelFormatsMatchComparesOnlyColourAndTexCoordsOfTheMask)
{
    SharedMeshData* mesh = SharedMeshData::Create(kMemTempAlloc);
    MakeVertexData(mesh->m_VertexData, 3, 0x01 | 0x04 | 0x08, TestFormats());
    VertexFormatPair formats[kShaderChannelCount];
    mesh->m_VertexData.GetChannelFormats(formats);
    // 0x0C selects colour and texcoord 0, both of which are present in the mesh.
    EXPECT_TRUE(mesh->ChannelFormatsMatch(0x0C, formats));
    // Starts as an exact copy, so each result below comes only from the fields changed here.
    VertexFormatPair other[kShaderChannelCount];
    memcpy(other, formats, sizeof(other));
    other[kShaderChannelTexCoord0].dimension = 3;
    EXPECT_FALSE(mesh->ChannelFormatsMatch(0x0C, other));
    // Texcoord 0 outside the mask, and the vertex channel never compared.
    EXPECT_TRUE(mesh->ChannelFormatsMatch(0x04, other));
    other[kShaderChannelVertex].dimension = 2;
    EXPECT_TRUE(mesh->ChannelFormatsMatch(0x04, other));
    // Gives back the reference obtained from Create.
    mesh->Release();
}

// The first square takes vertices 0 to 3, so the second's 0 1 2 0 2 3 must come out as 4 5 6 4 6
// 7. For strips, the last index of the first (3) and the first of the second (4) are repeated,
// which adds only zero-area triangles and makes 4 + 2 + 4 = 10 indices.
TEST_F(MeshBatchDrawingTest, TwoBatchableNodesDrawOnceInWorldSpaceWithTheSecondsIndicesOffset)
{
    const struct
    {
        int topology;
        std::vector<uint16_t> indices;
    } cases[] = {
        {kPrimitiveTriangles, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        // Quads become two triangles each.
        {kPrimitiveQuads, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        // The second strip joins the first through two repeated indices.
        {kPrimitiveTriangleStrip, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
    {
        Mesh* quad = Keep(MakeQuadMesh(c.topology));
        RenderNodeQueue queue(kMemTempJobAlloc);
        FillNodes(queue, *quad, {0, 0}, 0);
        const DrawBatcherItem items[2] = {{0, 0}, {1, 0}};
        device.batches.clear();
        device.draws.clear();
        RenderMultipleMeshes(queue, items, 2, kDynamicBatchingOn, kShaderChannelMaskVertex);

        // Stops the test on a wrong count, since the lines below read batches[0].
        ASSERT_EQ(device.batches.size(), 1u) << c.topology;
        EXPECT_TRUE(device.draws.empty()) << "no node drew alone";
        EXPECT_EQ(device.batches[0].indices, c.indices) << c.topology;
        // The first four corners are unmoved and the next four have 10 added to x, which shows
        // that each node's matrix was applied before merging.
        const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 10, 0, 0, 11, 0, 0, 11, 1, 0, 10, 1, 0};
        EXPECT_EQ(device.batches[0].positions, positions) << c.topology;
        for (MeshRenderingData& data : m_Data)
            data.Release();
        // Emptied so that TearDown does not release these entries again and the next FillNodes
        // starts with fresh ones.
        m_Data.clear();
    }
}

TEST_F(MeshBatchDrawingTest, BatchJobsOnTheWorkersWriteEveryMeshInWorldSpace)
{
    // 200 squares: four jobs of up to 64 meshes, one chunk, one draw.
    Mesh* quad = Keep(MakeQuadMesh());
    WorkerBatchDevice workers;
    SetGfxDeviceForThread(&workers);
    RenderNodeQueue queue(kMemTempJobAlloc);
    const uint32_t count = 200;
    FillNodes(queue, *quad, std::vector<uint32_t>(count, 0), 0);
    std::vector<DrawBatcherItem> items;
    for (uint32_t i = 0; i < count; ++i)
        items.push_back({i, 0});
    // Nothing waits between this call and the reads below, so the jobs must have finished by the
    // time it returns.
    RenderMultipleMeshes(queue, items.data(), count, kDynamicBatchingOn, kShaderChannelMaskVertex);
    MemoryChunkBuffer& chunk = workers.Chunks();
    EXPECT_EQ(chunk.drawn, 1);
    // Only the vertex channel is requested, so a vertex is three floats, 12 bytes: 200 * 4 * 12 =
    // 9,600 bytes. The size is asserted because the loops below index straight into the chunk.
    ASSERT_EQ(chunk.vertices.size(), size_t(count) * 4 * 12);
    ASSERT_EQ(chunk.indices.size(), size_t(count) * 6 * 2);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint16_t square[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < count; ++i)
    {
        for (uint32_t v = 0; v < 4; ++v)
        {
            float position[3];
            memcpy(position, chunk.vertices.data() + (4 * i + v) * 12, sizeof(position));
            // Exact comparison works because all values are small whole numbers, at most 10 * 199
            // + 1 = 1,991, which a float holds exactly. Mesh 3's corner 1 is vertex 13, at byte
            // 156, with x = 31.
            ASSERT_EQ(position[0], 10.0f * float(i) + corners[v][0]) << i << " " << v;
            ASSERT_EQ(position[1], corners[v][1]) << i << " " << v;
        }
        for (uint32_t k = 0; k < 6; ++k)
        {
            uint16_t index;
            memcpy(&index, chunk.indices.data() + (6 * i + k) * 2, sizeof(index));
            // Indices count from the start of the whole chunk, not of a job's share, so mesh 64
            // begins at 256. The largest is 4 * 199 + 3 = 799, well within 16 bits.
            ASSERT_EQ(index, 4 * i + square[k]) << i << " " << k;
        }
    }
    // Puts the fixture's device back before the local one is destroyed, so the thread is not left
    // pointing at it and TearDown destroys the mesh under the device it was made with.
    SetGfxDeviceForThread(&device);
}

// In the first case nodes 0 and 1 form a batch, node 2 draws alone and nodes 3 and 4 form another
// batch: two batches, one single. With the odd node in the middle of three, no run reaches two
// nodes, so all three draw alone.
TEST_F(MeshBatchDrawingTest, OddNegativeScaleEndsTheRunAndDrawsAlone)
{
    const uint32_t kOdd = 4;
    const struct
    {
        std::vector<uint32_t> types;
        size_t batches, singles;
    } cases[] = {
        {{0, 0, kOdd, 0, 0}, 2, 1},
        {{0, kOdd, 0}, 0, 3},    // runs of one draw through the node's own callback
        {{kOdd, 0, 0, 0}, 1, 1},
        {{0, 2, 0}, 1, 0},       // non-uniform scale alone does not split
    };
    for (const auto& c : cases)
    {
        Mesh* quad = Keep(MakeQuadMesh());
        RenderNodeQueue queue(kMemTempJobAlloc);
        FillNodes(queue, *quad, c.types, 0);
        std::vector<DrawBatcherItem> items;
        for (uint32_t i = 0; i < c.types.size(); ++i)
            items.push_back({i, 0});
        device.batches.clear();
        device.draws.clear();
        RenderMultipleMeshes(queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kShaderChannelMaskVertex);
        EXPECT_EQ(device.batches.size(), c.batches) << c.types.size();
        // Dynamic batches are recorded in batches and not in draws, so with no static batch here
        // this counts the nodes drawn alone.
        EXPECT_EQ(device.draws.size(), c.singles) << c.types.size();
        for (MeshRenderingData& data : m_Data)
            data.Release();
        m_Data.clear();
    }
}

// All nodes share one mesh and transform type, so only the topology of the chosen submesh can
// split a run. For submeshes 0, 1, 1, 0 node 0 draws alone, the two quads merge, and node 3 draws
// alone: one batch, two singles.
TEST_F(MeshBatchDrawingTest, ARunOfOneMeshEndsAtASubmeshThatCannotJoinIt)
{
    // Submesh 0 two triangles, submesh 1 one quad, of the same square.
    Mesh* mesh = Keep(NewMeshTestObject<Mesh>());
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 4);
    mesh->SetSubMeshCount(2, false);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t square[4] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(triangles, 6, 0, kPrimitiveTriangles, 0, 0));
    ASSERT_TRUE(mesh->SetTriangles(square, 4, 1, kPrimitiveQuads, 0, 0));
    mesh->CreateGPUMesh();
    const struct
    {
        // Entry i is the submesh that node i draws.
        std::vector<uint32_t> subsets;
        size_t batches, singles;
    } cases[] = {
        {{0, 0, 0}, 1, 0},
        {{0, 0, 1}, 1, 1}, // the quad starts a run of its own
        {{0, 1, 1, 0}, 1, 2},
    };
    for (const auto& c : cases)
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        FillNodes(queue, *mesh, std::vector<uint32_t>(c.subsets.size(), 0), 0);
        std::vector<DrawBatcherItem> items;
        for (uint32_t i = 0; i < c.subsets.size(); ++i)
            items.push_back({i, c.subsets[i]});
        device.batches.clear();
        device.draws.clear();
        RenderMultipleMeshes(queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kShaderChannelMaskVertex);
        EXPECT_EQ(device.batches.size(), c.batches) << c.subsets.size();
        EXPECT_EQ(device.draws.size(), c.singles) << c.subsets.size();
        for (MeshRenderingData& data : m_Data)
            data.Release();
        m_Data.clear();
    }
}

// A range may reach the limit but not pass it. Two submeshes of 196,608 give exactly 393,216 and
// merge; a third would bring the total to 589,824, so it starts a new draw.
TEST_F(MeshBatchDrawingTest, StaticBatchRangesMergeUpTo393216Indices)
{
    const uint32_t kLong = 0x30000; // 196,608 indices: two of them reach the limit exactly
    const struct
    {
        std::vector<uint32_t> subMeshIndexCounts;
        std::vector<uint32_t> drawnIndexCounts; // one entry per device draw (one merged range each)
    } cases[] = {
        {{3, 6, 9}, {18}},
        {{kLong, kLong}, {2 * kLong}},
        {{kLong, kLong, kLong}, {2 * kLong, kLong}},
    };
    for (const auto& c : cases)
    {
        Mesh* mesh = Keep(MakeLongSubMeshMesh(c.subMeshIndexCounts));
        RenderNodeQueue queue(kMemTempJobAlloc);
        const uint32_t count = uint32_t(c.subMeshIndexCounts.size());
        FillNodes(queue, *mesh, std::vector<uint32_t>(count, 0), uint16_t(count));
        std::vector<DrawBatcherItem> items;
        // Node i draws submesh i, so the items follow the order of the index buffer and
        // neighbouring submeshes can be covered by one range.
        for (uint32_t i = 0; i < count; ++i)
            items.push_back({i, i});
        device.batches.clear();
        device.draws.clear();
        RenderMultipleMeshes(queue, items.data(), count, kDynamicBatchingOn, kShaderChannelMaskVertex);
        // Static batch nodes skip the geometry jobs even though the context allows dynamic
        // batching.
        EXPECT_TRUE(device.batches.empty());
        std::vector<uint32_t> drawn;
        for (const std::vector<DrawBuffersRange>& ranges : device.draws)
        {
            EXPECT_EQ(ranges.size(), 1u);
            // An empty call is noted as 0, so it shows up as a mismatch in the comparison below
            // instead of reading past an empty vector.
            drawn.push_back(ranges.empty() ? 0 : ranges[0].indexCount);
        }
        EXPECT_EQ(drawn, c.drawnIndexCounts) << count;
        for (MeshRenderingData& data : m_Data)
            data.Release();
        m_Data.clear();
    }
}

// A batch whose context does not allow dynamic batching (the loop's switch off, a
// multi-pass object) draws its small meshes one by one, but a static batch's nodes
// still go out as one merged range.
TEST_F(MeshBatchDrawingTest, WithoutDynamicBatchingSmallMeshesDrawAloneAndStaticBatchesStillMerge)
{
    // Left at its default, which must mean that dynamic batching is off for this test to hold.
    const RenderNodeBatchContext noDynamicBatching;
    const struct
    {
        uint16_t staticBatchSubMeshes;
        std::vector<uint32_t> drawnIndexCounts;
    } cases[] = {
        {0, {3, 6, 9}},
        {3, {18}},
    };
    for (const auto& c : cases)
    {
        Mesh* mesh = Keep(MakeLongSubMeshMesh({3, 6, 9}));
        RenderNodeQueue queue(kMemTempJobAlloc);
        // The mesh and items are the same in both cases; only this submesh count decides between
        // three draws and one of 3 + 6 + 9 = 18 indices.
        FillNodes(queue, *mesh, {0, 0, 0}, c.staticBatchSubMeshes);
        const DrawBatcherItem items[3] = {{0, 0}, {1, 1}, {2, 2}};
        device.batches.clear();
        device.draws.clear();
        RenderMultipleMeshes(queue, items, 3, noDynamicBatching, kShaderChannelMaskVertex);
        EXPECT_TRUE(device.batches.empty()) << c.staticBatchSubMeshes;
        std::vector<uint32_t> drawn;
        for (const std::vector<DrawBuffersRange>& ranges : device.draws)
            drawn.push_back(ranges.empty() ? 0 : ranges[0].indexCount);
        // Comparing the whole list also checks the order: nodes drawn alone must keep the order of
        // the items.
        EXPECT_EQ(drawn, c.drawnIndexCounts) << c.staticBatchSubMeshes;
        for (MeshRenderingData& data : m_Data)
            data.Release();
        m_Data.clear();
    }
}
} // namespace

// Inside an instanced batch the nodes of one mesh go out as one instanced draw of the
// mesh's indices, their matrices uploaded per instance.
TEST_F(MeshBatchDrawingTest, AnInstancedBatchDrawsItsNodesAsInstancesOfTheMesh)
{
    Mesh* quad = Keep(MakeQuadMesh());
    RenderNodeQueue queue(kMemTempJobAlloc);
    FillNodes(queue, *quad, {0, 0, 0}, 0);
    GpuProgramParameters program;
    // The reference stays valid only while no further buffer is added to the program.
    GpuConstantBuffer& buffer = program.constantBuffers.emplace_back();
    buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
    // Room for ten 4x4 float matrices of 64 bytes each, matching the array size below. Three nodes
    // fit well inside it, so one draw can hold them all.
    buffer.size = 64 * 10;
    buffer.kind = 1;
    GpuValueParameter matrices{};
    matrices.nameId = kInstancingObjectToWorldArrayName.index;
    matrices.arraySize = 10;
    matrices.rowCount = 4;
    matrices.columnCount = 4;
    // Stores a copy, so the fields have to be filled in before this line.
    buffer.values.push_back(matrices);
    InstancingProps layout;
    const GpuProgramParameters* programs[] = {&program};
    // Reads the program's buffers, so the description above must be complete by now.
    layout.FillFromPrograms(programs, 1);
    ShaderPropertySheet material(kMemTempAlloc);
    layout.SetMaterialSheet(&material);

    const std::vector<DrawBatcherItem> items = {{0, 0}, {1, 0}, {2, 0}};
    // The active layout is a plain pointer to a local, set just for the render call.
    SetActiveInstancingLayout(&layout);
    SetGfxThreadingMode(kGfxThreadingLegacyJobs);
    RenderMultipleMeshes(queue, items.data(), 3, kDynamicBatchingOn, kShaderChannelMaskVertex);
    SetGfxThreadingMode(kGfxThreadingDirect);
    // Cleared before the first assertion: a failed ASSERT leaves the test at once and would
    // otherwise leave the pointer aimed at a destroyed layout.
    SetActiveInstancingLayout(nullptr);
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].size(), 1u);
    EXPECT_EQ(device.draws[0][0].instanceCount, 3u);
    // The count is per instance: the six indices of one square, not 18 for all three.
    EXPECT_EQ(device.draws[0][0].indexCount, 6u);
    // The context allows dynamic batching and these squares would qualify, so this shows that
    // instancing takes precedence.
    EXPECT_TRUE(device.batches.empty());
}
