/*
 * Runs the geometry paths of a GfxDevice against a MemoryBufferDevice, whose buffers can be read
 * back as bytes and which records ended writes, draws, deleted buffers and constant uploads. The
 * job tests schedule work that writes into mapped memory, then wait on a fence, on the frame's end
 * or on the device's destruction before they look at the result. The other tests cover default
 * vertex streams, dynamic batching and constant buffer staging on the calling thread. Data handed
 * to jobs lives in the test's locals, so each test has to finish its jobs before it returns.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <cstring>
#include <vector>

namespace
{
class DynamicGeometryTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        CreateJobSystem();
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
    void TearDown() override
    {
        // The device is a member and outlives TearDown, so jobs still open have to be waited for
        // here, while the job system exists.
        device.EndGeometryJobFrame();
        DestroyJobSystem();
        GfxDeviceTest::TearDown();
    }

    const ChunkInfo* Info(const ChunkHandle& handle) { return device.GetDynamicVertexBuffer()->GetChunkInfo(handle, false); }

    MemoryBufferDevice device;
};

// Each dynamic-geometry job writes its record's vertices as floats counting from its
// index times 100.
struct FillJobs
{
    // The same array that is passed to ScheduleDynamicGeometryJobs. The device puts the mapped
    // pointers into it and the jobs find their own record by index, so it must stay in place until
    // the jobs are done.
    DynamicGeometryJobRecord* records;
    // Counts finished batches, not records. It is atomic because the completion callback may run
    // on another thread than the test.
    std::atomic<int> completed{0};
};

// Fills the whole vertex range as 4-byte floats: record 1 with 2 vertices of 16 bytes gets 8
// floats, 100 to 107. A null pointer means the device had no chunk to give, and the job then
// writes nothing.
void FillRecord(void* userData, unsigned index)
{
    FillJobs* jobs = static_cast<FillJobs*>(userData);
    DynamicGeometryJobRecord& record = jobs->records[index];
    if (record.vertexData == nullptr)
        return;
    float* out = static_cast<float*>(record.vertexData);
    for (uint32_t i = 0; i < record.vertexCount * record.vertexStride / 4; ++i)
        out[i] = float(index * 100 + i);
}

// Runs once for a whole batch, after its records: two records still raise the count by one.
void CountCompletion(void* userData)
{
    static_cast<FillJobs*>(userData)->completed.fetch_add(1);
}

TEST_F(DynamicGeometryTest, DynamicGeometryJobsShareOneChunkAlignedToTheirStrides)
{
    DynamicGeometryJobRecord records[2];
    records[0].vertexCount = 3;
    records[0].vertexStride = 12;
    records[1].vertexCount = 2;
    records[1].vertexStride = 16;
    FillJobs jobs;
    jobs.records = records;
    ChunkHandle chunk;
    JobWaitHandle fence = device.ScheduleDynamicGeometryJobs(&FillRecord, &CountCompletion, &jobs, records, 2, 0, chunk);
    // The chunk's unit is 48 bytes: 36 + 12 padding + 32 bytes make two units.
    ASSERT_NE(nullptr, chunk.vertexData);
    // 48 is the smallest size that both 12 and 16 divide. An offset of one unit is therefore a
    // whole number of vertices for either stride: 4 of the first, 3 of the second.
    EXPECT_EQ(48u, Info(chunk)->vertexStride);
    EXPECT_EQ(2u, Info(chunk)->vertexCount);
    EXPECT_EQ(chunk.vertexData, records[0].vertexData);
    EXPECT_EQ(static_cast<uint8_t*>(chunk.vertexData) + 48, records[1].vertexData);
    // The records ask for no indices, so they get no index pointer.
    EXPECT_EQ(nullptr, records[0].indexData);

    // The chunk is released (unmapped once, both units) when the frame's jobs finish.
    EXPECT_TRUE(device.endedWrites.empty());
    // The jobs are certain to have run only after this call, so the written floats are read below
    // it and not before.
    device.EndGeometryJobFrame();
    EXPECT_EQ(1, jobs.completed.load());
    ASSERT_EQ(1u, device.endedWrites.size());
    EXPECT_EQ(96u, device.endedWrites[0].bytes);
    float second[8];
    memcpy(second, static_cast<uint8_t*>(chunk.vertexData) + 48, sizeof(second));
    EXPECT_EQ(100.0f, second[0]);
    EXPECT_EQ(107.0f, second[7]);
    (void)fence;
}

TEST_F(DynamicGeometryTest, WithoutAChunkEveryJobGetsNullPointers)
{
    device.refuseWrites = true;
    DynamicGeometryJobRecord records[2];
    records[0] = DynamicGeometryJobRecord{nullptr, nullptr, 4, 6, 12, 2};
    records[1] = DynamicGeometryJobRecord{nullptr, nullptr, 0, 3, 12, 2};
    FillJobs jobs;
    jobs.records = records;
    ChunkHandle chunk;
    // The completion callback is optional. The jobs are still scheduled without a chunk, which is
    // why FillRecord has to check its pointer.
    device.ScheduleDynamicGeometryJobs(&FillRecord, nullptr, &jobs, records, 2, 0, chunk);
    device.EndGeometryJobFrame();
    // A refused write may still be ended, but then with no bytes.
    for (const MemoryBufferDevice::EndedWrite& write : device.endedWrites)
        EXPECT_EQ(0u, write.bytes);
    for (const DynamicGeometryJobRecord& record : records)
    {
        EXPECT_EQ(nullptr, record.vertexData);
        EXPECT_EQ(nullptr, record.indexData);
    }
}

struct MappedJobData
{
    // Must stay the first member: the request carries only the address of the whole struct, and
    // the device stores the mapped pointers and sizes at that address.
    GeometryJobData mapped;
    std::atomic<int> runs{0};
};

// Counts the run even when there is nothing to write, so a test can tell a job that got null from
// one that never ran.
void WriteMapped(void* userData)
{
    MappedJobData* data = static_cast<MappedJobData*>(userData);
    if (data->mapped.vertexData != nullptr)
        memset(data->mapped.vertexData, 0xAB, data->mapped.vertexSize);
    data->runs.fetch_add(1);
}

TEST_F(DynamicGeometryTest, AGeometryJobFenceWaitedTwiceUnmapsOnce)
{
    GfxBufferDesc desc;
    desc.size = 64;
    desc.target = 1;
    GfxBuffer* vertices = device.CreateBuffer(desc, nullptr);
    GfxBuffer* indices = device.CreateBuffer(desc, nullptr);
    MappedJobData data;
    GeometryJobRequest request;
    request.fence = device.CreateGeometryJobFence();
    request.jobData = &data;
    request.vertexBuffer = vertices;
    // With 32 bytes from offset 16 the job may touch bytes 16 to 47 only. The checks on bytes 15
    // and 48 catch a mapping that starts too early or runs too far.
    request.vertexOffset = 16;
    request.vertexSize = 32;
    request.indexBuffer = indices;
    request.indexOffset = 0;
    request.indexSize = 12;
    device.ScheduleGeometryJobs(&WriteMapped, &request, 1);

    // This wait both finishes the job and ends its writes, the vertex buffer's first and then the
    // index buffer's.
    device.WaitOnGeometryJobFence(request.fence);
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ(32u, data.mapped.vertexSize);
    EXPECT_EQ(12u, data.mapped.indexSize);
    ASSERT_EQ(2u, device.endedWrites.size());
    EXPECT_EQ(vertices, device.endedWrites[0].buffer);
    EXPECT_EQ(32u, device.endedWrites[0].bytes);
    EXPECT_EQ(12u, device.endedWrites[1].bytes);
    const std::vector<uint8_t>& bytes = static_cast<MemoryGfxBuffer*>(vertices)->bytes;
    EXPECT_EQ(0u, bytes[15]);
    EXPECT_EQ(0xABu, bytes[16]);
    EXPECT_EQ(0xABu, bytes[47]);
    EXPECT_EQ(0u, bytes[48]);

    // The fence is already done, so neither a second wait nor the end of the frame may end the
    // writes again: the count stays at 2.
    device.WaitOnGeometryJobFence(request.fence);
    device.EndGeometryJobFrame();
    EXPECT_EQ(2u, device.endedWrites.size());
    device.DeleteBuffer(vertices);
    device.DeleteBuffer(indices);
}

// Every worker of the job queue waits here until the test lets it go, so that a job
// scheduled meanwhile runs only on a thread that waits for it.
struct BusyWorkers
{
    // Schedules one blocking job per worker. The jobs keep a pointer to this object, so it has to
    // stay where it is until Release has returned.
    explicit BusyWorkers(unsigned count) : release(1), handles(count)
    {
        for (JobWaitHandle& handle : handles)
            ScheduleJob(handle, &Hold, this, 1);
        // A held worker cannot take a second job, so once the count is reached each worker is
        // occupied. Without this wait a worker could still be free to pick up the job under test.
        while (started.load() != int(count))
            std::this_thread::yield();
    }
    void Release()
    {
        // The latch opens before the waits, since the jobs cannot finish while it is closed and
        // the waits would never end.
        release.count_down();
        for (JobWaitHandle& handle : handles)
            WaitForJobs(handle);
    }
    static void Hold(void* userData)
    {
        BusyWorkers* workers = static_cast<BusyWorkers*>(userData);
        // Counted before blocking, because the constructor waits for this number while the latch
        // is still closed.
        workers->started.fetch_add(1);
        workers->release.wait();
    }
    std::atomic<int> started{0};
    std::latch release;
    std::vector<JobWaitHandle> handles;
};

// A dynamic buffer that notes how many job batches had completed when it was destroyed.
class WatchedDynamicBuffer : public GenericDynamicVertexBuffer
{
public:
    WatchedDynamicBuffer(GfxDevice& device, const FillJobs& jobs, int& completedAtDestruction)
        : GenericDynamicVertexBuffer(device, 1, 0, 0), m_Jobs(jobs), m_CompletedAtDestruction(completedAtDestruction)
    {
    }
    // A derived destructor's body runs before the base destructor, so the count is taken before
    // the base class gives up its own state. Both references must outlive the buffer.
    ~WatchedDynamicBuffer() override { m_CompletedAtDestruction = m_Jobs.completed.load(); }

private:
    const FillJobs& m_Jobs;
    int& m_CompletedAtDestruction;
};

class WatchedBufferDevice : public MemoryBufferDevice
{
public:
    WatchedBufferDevice(const FillJobs& jobs, int& completedAtDestruction) : m_Jobs(jobs), m_CompletedAtDestruction(completedAtDestruction) {}
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override
    {
        // The device owns the buffer and destroys it in its own destruction, which is the moment
        // the test observes.
        return QUARN_NEW(WatchedDynamicBuffer, kMemGfxDevice)(*this, m_Jobs, m_CompletedAtDestruction);
    }

private:
    const FillJobs& m_Jobs;
    int& m_CompletedAtDestruction;
};

TEST_F(DynamicGeometryTest, ADestroyedDeviceFinishesItsGeometryJobsBeforeItsDynamicBuffer)
{
    DynamicGeometryJobRecord records[1];
    records[0].vertexCount = 4;
    records[0].vertexStride = 16;
    FillJobs jobs;
    jobs.records = records;
    // Stays -1 if the buffer is never destroyed. A 0 would mean the buffer went before the job had
    // finished, and 1 is the required order.
    int completedAtDestruction = -1;
    WatchedBufferDevice* dying = QUARN_NEW(WatchedBufferDevice, kMemGfxDevice)(jobs, completedAtDestruction);
    dying->AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    // Has to come before the scheduling below, or a free worker could finish the job early and the
    // order of destruction would no longer be tested.
    BusyWorkers workers(GetJobQueueWorkerCount());

    // The job has not run yet: the device's destruction is the first wait for it, and
    // it writes into the dynamic buffer's chunk.
    ChunkHandle chunk;
    dying->ScheduleDynamicGeometryJobs(&FillRecord, &CountCompletion, &jobs, records, 1, 0, chunk);
    ASSERT_NE(nullptr, records[0].vertexData);
    EXPECT_EQ(0, jobs.completed.load());

    // With the workers held, the job gets done only because the destruction waits for it and this
    // thread runs it meanwhile.
    QuarnDelete(dying, kMemGfxDevice);
    EXPECT_EQ(1, completedAtDestruction);
    EXPECT_EQ(1, jobs.completed.load());
    workers.Release();
}

TEST_F(DynamicGeometryTest, AnUnmappableBufferGivesTheJobNullAndIsNotUnmapped)
{
    GfxBufferDesc desc;
    desc.size = 16;
    desc.target = 1;
    GfxBuffer* vertices = device.CreateBuffer(desc, nullptr);
    GfxBuffer* indices = device.CreateBuffer(desc, nullptr);
    MappedJobData data;
    GeometryJobRequest request;
    request.fence = device.CreateGeometryJobFence();
    request.jobData = &data;
    request.vertexBuffer = vertices;
    request.vertexSize = 32; // past the buffer's end
    request.indexBuffer = indices;
    request.indexSize = 8;
    device.ScheduleGeometryJobs(&WriteMapped, &request, 1);
    device.EndGeometryJobFrame();
    // A failed mapping does not cancel the job. It runs with a null pointer and size 0 for that
    // buffer, while the index buffer is mapped as usual.
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ(nullptr, data.mapped.vertexData);
    EXPECT_EQ(0u, data.mapped.vertexSize);
    EXPECT_NE(nullptr, data.mapped.indexData);
    // Only the mapping that succeeded is ended.
    ASSERT_EQ(1u, device.endedWrites.size());
    EXPECT_EQ(indices, device.endedWrites[0].buffer);
    device.DeleteBuffer(vertices);
    device.DeleteBuffer(indices);
}

TEST_F(DynamicGeometryTest, DefaultVertexBuffersGrowToPowersOfTwoOfTheDefaultVertex)
{
    GfxBuffer* normals = device.GetDefaultVertexBuffer(1, 5);
    ASSERT_NE(nullptr, normals);
    // 5 vertices round up to 8, and 8 * 28 bytes are 224. The request for 6 below still fits and
    // gets the same buffer.
    EXPECT_EQ(224u, normals->GetDesc().size);
    EXPECT_EQ(normals, device.GetDefaultVertexBuffer(1, 6));
    EXPECT_EQ(28u, GfxDevice::GetDefaultVertexStride(1));
    const std::vector<uint8_t>& bytes = static_cast<MemoryGfxBuffer*>(normals)->bytes;
    const float expected[7] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f};
    // The first and the last of the 8 vertices, to show that the fill reaches past the 5 asked
    // for.
    for (int vertex : {0, 7})
    {
        float values[7];
        memcpy(values, bytes.data() + vertex * 28, sizeof(values));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(expected[i], values[i]) << vertex << " " << i;
    }
    const int deletedBefore = device.deletedBuffers;
    // 9 vertices no longer fit in 8, so a buffer for 16 replaces the old one, which is deleted.
    // The normals pointer must not be used from here on.
    EXPECT_EQ(16u * 28u, device.GetDefaultVertexBuffer(1, 9)->GetDesc().size);
    EXPECT_EQ(deletedBefore + 1, device.deletedBuffers);

    // A request for no vertices still gives a buffer with one 16-byte vertex.
    GfxBuffer* colors = device.GetDefaultVertexBuffer(0, 0);
    ASSERT_NE(nullptr, colors);
    EXPECT_EQ(16u, colors->GetDesc().size);
    uint32_t words[4];
    memcpy(words, static_cast<MemoryGfxBuffer*>(colors)->bytes.data(), sizeof(words));
    EXPECT_EQ(0xFF0000u, words[0]);
    EXPECT_EQ(0xFFu, words[1]);
    EXPECT_EQ(0xFFFFFFFFu, words[2]);
    EXPECT_EQ(0u, words[3]);
}

TEST_F(DynamicGeometryTest, ZeroStrideDefaultStreamsKeepTheOneVertexBuffer)
{
    GetGraphicsCaps().zeroStrideDefaultVertexStreams = true;
    // In this mode a request creates nothing, so the result is null until
    // CreateDefaultVertexBuffers has run.
    EXPECT_EQ(nullptr, device.GetDefaultVertexBuffer(0, 100));
    device.CreateDefaultVertexBuffers();
    GfxBuffer* one = device.GetDefaultVertexBuffer(0, 100);
    ASSERT_NE(nullptr, one);
    // One vertex is enough for 100, because a stride of 0 makes each vertex read the same 16
    // bytes.
    EXPECT_EQ(16u, one->GetDesc().size);
    EXPECT_EQ(0u, GfxDevice::GetDefaultVertexStride(0));
    EXPECT_EQ(28u, device.GetDefaultVertexBuffer(1, 100)->GetDesc().size);
}

// A source mesh of positions only (12-byte vertices).
DynamicBatchSource PositionsOnly(const std::vector<float>& positions)
{
    DynamicBatchSource source;
    // Only a pointer into the vector is stored, so the vector must outlive the use of the source.
    source.vertices = reinterpret_cast<const uint8_t*>(positions.data());
    source.stride = 12;
    return source;
}

TEST_F(DynamicGeometryTest, DynamicBatchesOffsetIndicesAndTransformVertices)
{
    struct Case
    {
        int topology;
        std::vector<uint16_t> indices; // per mesh (both meshes the same)
        std::vector<uint16_t> expected;
        uint32_t primitives;
    };
    // The second mesh's indices are raised by the 4 vertices before it. Topology 2 splits each
    // group of four into two triangles. Topology 1 doubles the last index of an odd mesh and joins
    // the two with 2, 4, so the second mesh starts at the even position 6 and keeps its winding;
    // its 10 indices count as 8 primitives. Topology 4 simply appends, and 10 indices count as 9.
    const Case cases[] = {
        {0, {0, 1, 2}, {0, 1, 2, 4, 5, 6}, 2},
        {2, {0, 1, 2, 3}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, 4},
        {1, {0, 1, 2}, {0, 1, 2, 2, 2, 4, 4, 5, 6, 6}, 8},
        {4, {0, 1, 2, 3, 0}, {0, 1, 2, 3, 0, 4, 5, 6, 7, 4}, 9},
    };
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (const Case& test : cases)
    {
        // A new device per case keeps draws and statistics apart. It needs its own frame advance,
        // since SetUp did this only for the fixture's device.
        MemoryBufferDevice local;
        local.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
        local.BeginFrameStats();
        // For topology 2 the capacity counts source indices: 8 go in, although 12 are written.
        const uint32_t capacity = test.topology == 2 ? 8 : 16;
        ASSERT_NE(nullptr, local.BeginDynamicBatching(1, 1, 12, nullptr, 8, capacity, test.topology));
        Matrix4x4f moved = Matrix4x4f::identity;
        moved.Get(0, 3) = 10.0f;
        for (const Matrix4x4f& transform : {Matrix4x4f::identity, moved})
            local.DynamicBatchMesh(PositionsOnly(positions), transform, 0, 4, test.indices.data(), uint32_t(test.indices.size()), 0, 0);
        local.EndDynamicBatching(0);
        local.EndFrameStats();
        EXPECT_FALSE(local.IsDynamicBatchActive());
        ASSERT_EQ(1u, local.draws.size()) << "topology " << test.topology;
        const DrawBuffersRange& range = local.draws[0].ranges[0];
        // Topology 2 is drawn as topology 0, matching its converted indices.
        EXPECT_EQ(test.topology == 2 ? 0u : uint32_t(test.topology), range.topology);
        EXPECT_EQ(uint32_t(test.expected.size()), range.indexCount);
        const MemoryGfxBuffer* indices = static_cast<const MemoryGfxBuffer*>(local.draws[0].indexBuffer);
        std::vector<uint16_t> written(test.expected.size());
        memcpy(written.data(), indices->bytes.data() + range.firstIndexByte, written.size() * 2);
        EXPECT_EQ(test.expected, written) << "topology " << test.topology;
        const MemoryGfxBuffer* vertices = static_cast<const MemoryGfxBuffer*>(local.draws[0].streams[0].buffer);
        float fifth[3];
        // baseVertex counts vertices and is scaled by the stride, unlike firstIndexByte above,
        // which is already in bytes. Vertex 5 is the second mesh's vertex 1, so its x is 1 moved
        // by 10.
        memcpy(fifth, vertices->bytes.data() + range.baseVertex * 12 + 5 * 12, sizeof(fifth));
        EXPECT_EQ(11.0f, fifth[0]);
        const GfxDeviceStats::DrawGroup& group = local.GetFrameStats().m_Draw.groups[1];
        // One draw holds two meshes with 4 + 4 vertices.
        EXPECT_EQ(1u, group.counts[0]);
        EXPECT_EQ(2u, group.counts[1]);
        EXPECT_EQ(8u, group.totals[0]);
        EXPECT_EQ(test.primitives, group.totals[1]) << "topology " << test.topology;
        // The positions are already transformed when they are written, so a world matrix left in
        // place would move them a second time.
        EXPECT_TRUE(local.GetWorldMatrix().IsIdentity());
    }
}

TEST_F(DynamicGeometryTest, ARefusedChunkLeavesTheBatchInactive)
{
    device.refuseWrites = true;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_EQ(nullptr, device.BeginDynamicBatching(1, 1, 12, nullptr, 3, 3, 0));
    EXPECT_FALSE(device.IsDynamicBatchActive());
    // Adding to an inactive batch and ending it are both ignored, so no draw comes out of the
    // sequence.
    device.DynamicBatchMesh(PositionsOnly(positions), Matrix4x4f::identity, 0, 3, indices, 3, 0, 0);
    device.EndDynamicBatching(0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DynamicGeometryTest, AMeshBeyondTheBatchCapacityIsLeftOut)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    // Room for 4 vertices and 6 indices. The second mesh would fit by its indices (3 + 3) but not
    // by its vertices (3 + 3 is more than 4), so it is dropped whole and the draw keeps the first
    // mesh alone.
    ASSERT_NE(nullptr, device.BeginDynamicBatching(1, 1, 12, nullptr, 4, 6, 0));
    for (int i = 0; i < 3; ++i)
        device.DynamicBatchMesh(PositionsOnly(positions), Matrix4x4f::identity, 0, 3, indices, 3, 0, 0);
    device.EndDynamicBatching(0);
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(3u, device.draws[0].ranges[0].indexCount);
    EXPECT_EQ(3u, device.draws[0].ranges[0].vertexCount);
}

TEST_F(DynamicGeometryTest, ConstantBufferStagingUploadsInOrderAndFrees)
{
    const uint64_t keys[2] = {7, 9};
    const uint32_t sizes[2] = {16, 48};
    void* data[2] = {};
    device.AllocateConstantBufferData(data, keys, sizes, 2);
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(nullptr, data[i]);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data[i]) % 16);
        // A different fill value per block shows whether keys, sizes and contents stay matched
        // after the upload.
        memset(data[i], 0x10 + i, sizes[i]);
    }
    JobWaitHandle fence;
    device.CommitConstantBufferData(fence, data, keys, sizes, 2);
    // Nothing waits on the fence first, so the uploads must have been recorded when the commit
    // returns.
    ASSERT_EQ(2u, device.constantUpdates.size());
    EXPECT_EQ(7u, device.constantUpdates[0].key);
    EXPECT_EQ(std::vector<uint8_t>(16, 0x10), device.constantUpdates[0].bytes);
    EXPECT_EQ(9u, device.constantUpdates[1].key);
    EXPECT_EQ(std::vector<uint8_t>(48, 0x11), device.constantUpdates[1].bytes);
    // The commit takes the staging blocks back and clears the caller's pointer, so a block must
    // not be written after it.
    EXPECT_EQ(nullptr, data[0]);
}
}
