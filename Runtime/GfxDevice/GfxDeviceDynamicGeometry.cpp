// The device base's dynamic geometry: the dynamic vertex buffer made on first use,
// geometry jobs, dynamic batching, the default vertex buffers and constant-buffer staging.

#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// Size passed to the JobBatchDispatcher that ScheduleGeometryJobs builds.
constexpr int kGeometryJobBatchSize = 64;
// Starting capacity of m_GeometryJobs, so the first few fences don't make the array grow again and
// again.
constexpr size_t kGeometryJobInitialRecords = 128;
// Topology value 2. Quad batches are rewritten as triangle lists (topology 0) while their indices
// are copied, so the chunk is requested and counted as triangles.
constexpr int kDynamicBatchQuads = 2;
constexpr int kDynamicBatchStrip = 1;

// Which frame-statistics group dynamic batches add to: counts are draw calls and
// batched meshes, totals vertices and primitives; the batch time (microseconds) goes
// to the first further total.
constexpr int kDynamicBatchStatsGroup = 1;

// One lock shared by creation and destruction of the dynamic vertex buffer. The function-local
// static is built on first use, which C++ makes thread-safe.
Mutex& DynamicBufferCreationMutex()
{
    static Mutex mutex;
    return mutex;
}

// Uses the steady clock, so the difference between two readings is unaffected by changes to the
// system time.
uint64_t MicrosecondsNow()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Euclid's algorithm. For 12 and 16 the pair goes (16, 12), (12, 4), (4, 0) and the result is 4.
// Both arguments zero gives 0, which LeastCommonMultiple rules out before dividing.
uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b)
{
    while (b != 0)
    {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint32_t LeastCommonMultiple(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing first keeps the intermediate value small: 12 and 16 give 12 / 4 * 16 = 48.
    return a / GreatestCommonDivisor(a, b) * b;
}

// Rounds up to the next multiple, so 60 with 16 becomes 64. A zero multiple leaves the value
// unchanged, which lets records without a stride pass through the layout loops.
uint32_t RoundUpToMultiple(uint32_t value, uint32_t multiple)
{
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

// Counts primitives for the batch statistics, with a quad counted as two triangles. Twelve indices
// give 4 for a triangle list, 10 for a strip, 6 for quads, 6 for lines and 11 for a line strip.
// Incomplete lists round down, and the guards on the strip cases stop the unsigned subtraction
// from wrapping.
uint32_t PrimitivesFromIndices(int topology, uint32_t n)
{
    switch (topology)
    {
        case 0: return n / 3;
        case 1: return n >= 2 ? n - 2 : 0;
        case 2: return n / 4 * 2;
        case 3: return n / 2;
        case 4: return n >= 1 ? n - 1 : 0;
        default: return n;
    }
}

// The default vertex of each type: type 0 four 32-bit colour words, type 1 a normal
// down -z followed by the tangent (1, 0, 0, -1).
const uint32_t kDefaultColorVertex[4] = {0xFF0000u, 0xFFu, 0xFFFFFFFFu, 0u};
const float kDefaultNormalTangentVertex[7] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f};

// Fills a temporary array with copies of one default vertex and creates the buffer from it. The
// stride must match the constant arrays: seven floats are 28 bytes, four 32-bit words are 16.
// GetDefaultVertexStride and GetDefaultVertexBuffer repeat these sizes, so a layout change has to
// be made in all three.
GfxBuffer* CreateDefaultVertexBuffer(GfxDevice& device, int type, uint32_t vertexCount)
{
    const uint32_t stride = type == 1 ? 28u : 16u;
    const void* vertex = type == 1 ? static_cast<const void*>(kDefaultNormalTangentVertex) : kDefaultColorVertex;
    const size_t bytes = size_t(stride) * vertexCount;
    uint8_t* data = static_cast<uint8_t*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
    for (uint32_t i = 0; i < vertexCount; ++i)
        memcpy(data + size_t(i) * stride, vertex, stride);
    GfxBufferDesc desc;
    desc.size = uint32_t(bytes);
    desc.target = 1;
    desc.usage = 0;
    desc.stride = stride;
    GfxBuffer* buffer = device.CreateBuffer(desc, data);
    FreeWithLabel(data, kMemTempAlloc);
    return buffer;
}

// Holds its own copy of the chunk and unit counts, because m_PendingDynamicChunk may already
// describe a later batch when the release job runs. The job frees this record itself.
struct DynamicChunkReleaseJob
{
    GfxDevice* device;
    ChunkHandle chunk;
    uint32_t vertexUnits;
    uint32_t indexUnits;
};
}

// ---- The dynamic vertex buffer ----

DynamicVertexBuffer* GfxDevice::GetDynamicVertexBuffer()
{
    // Double-checked creation. The acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished object, and the usual path takes no lock. The
    // member is tested again under the mutex because another thread may have created the buffer in
    // between.
    DynamicVertexBuffer* buffer = __atomic_load_n(&m_DynamicVBO, __ATOMIC_ACQUIRE);
    if (buffer != nullptr)
        return buffer;
    MutexAutoLock lock(DynamicBufferCreationMutex());
    if (m_DynamicVBO == nullptr)
        __atomic_store_n(&m_DynamicVBO, CreateDynamicVertexBuffer(), __ATOMIC_RELEASE);
    return m_DynamicVBO;
}

// Clears the pointer before deleting, so later lookups don't find the dying buffer. Callers that
// already hold the pointer are not waited for, so they must be done with it. A later
// GetDynamicVertexBuffer call creates a new one.
void GfxDevice::DestroyDynamicVertexBuffer()
{
    MutexAutoLock lock(DynamicBufferCreationMutex());
    DynamicVertexBuffer* buffer = m_DynamicVBO;
    __atomic_store_n(&m_DynamicVBO, static_cast<DynamicVertexBuffer*>(nullptr), __ATOMIC_RELEASE);
    if (buffer != nullptr)
        QuarnDelete(buffer, kMemGfxDevice);
}

void GfxDevice::AdvanceDynamicVertexBufferFrame(uint32_t frame)
{
    if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer())
        buffer->ResetForFrame(int32_t(frame));
}

// ---- Geometry jobs ----

uint32_t GfxDevice::CreateGeometryJobFence()
{
    return m_GeometryJobFences.AllocateHandle();
}

// Closes the buffer writes opened by ScheduleGeometryJobs. The job writes into that memory, so its
// fence has to be waited for before EndBufferWrite. Clearing both pointers makes a second call
// return at once, so a job finished through its fence isn't ended again at the end of the frame.
void GfxDevice::FinishGeometryJob(GeometryJobRecord& record)
{
    if (record.vertexBuffer == nullptr && record.indexBuffer == nullptr)
        return;
    if (!record.fence.IsEmpty())
        WaitForJobs(record.fence);
    if (record.vertexBuffer != nullptr)
        EndBufferWrite(record.vertexBuffer, record.vertexBytes);
    if (record.indexBuffer != nullptr)
        EndBufferWrite(record.indexBuffer, record.indexBytes);
    record.vertexBuffer = nullptr;
    record.indexBuffer = nullptr;
}

// Opens the requested buffer ranges, hands their memory to the jobs and remembers the buffers in
// the record picked by the fence's index. The writes stay open until WaitOnGeometryJobFence or
// EndGeometryJobFrame finishes that record.
void GfxDevice::ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count)
{
    const bool queue = JobQueueExists();
    JobBatchDispatcher* dispatcher = nullptr;
    // Raw storage lets the dispatcher be constructed only when a job queue exists. Its destructor
    // therefore has to be called by hand at the end.
    alignas(JobBatchDispatcher) unsigned char dispatcherStorage[sizeof(JobBatchDispatcher)];
    if (queue)
        dispatcher = new (dispatcherStorage) JobBatchDispatcher(0, kGeometryJobBatchSize);
    if (m_GeometryJobs.capacity() < kGeometryJobInitialRecords)
        m_GeometryJobs.reserve(kGeometryJobInitialRecords);
    for (int i = 0; i < count; ++i)
    {
        const GeometryJobRequest& request = requests[i];
        const size_t index = request.fence & VersionedIndexAllocator::kIndexMask;
        if (index >= m_GeometryJobs.size())
        {
            // Grows at least twofold: with capacity 128, index 200 reserves max(256, 201) = 256
            // records.
            if (index + 1 > m_GeometryJobs.capacity())
                m_GeometryJobs.reserve(std::max(m_GeometryJobs.capacity() * 2, index + 1));
            m_GeometryJobs.resize_initialized(index + 1);
        }
        GeometryJobRecord& record = m_GeometryJobs[index];
        GeometryJobData* data = static_cast<GeometryJobData*>(request.jobData);
        // The job sees null and size zero for a buffer that was not requested or whose write could
        // not begin, so the job function has to cope with either pointer being null.
        data->vertexData = nullptr;
        data->indexData = nullptr;
        data->vertexSize = 0;
        data->indexSize = 0;
        if (request.vertexBuffer != nullptr)
        {
            if (void* memory = BeginBufferWrite(request.vertexBuffer, request.vertexOffset, request.vertexSize))
            {
                record.vertexBuffer = request.vertexBuffer;
                record.vertexBytes = request.vertexSize;
                data->vertexData = memory;
                data->vertexSize = request.vertexSize;
            }
        }
        if (request.indexBuffer != nullptr)
        {
            if (void* memory = BeginBufferWrite(request.indexBuffer, request.indexOffset, request.indexSize))
            {
                record.indexBuffer = request.indexBuffer;
                record.indexBytes = request.indexSize;
                data->indexData = memory;
                data->indexSize = request.indexSize;
            }
        }
        // Without a job queue the function runs here on the calling thread, and its output is
        // complete before the next request is handled.
        if (dispatcher != nullptr)
            dispatcher->ScheduleJob(record.fence, function, request.jobData);
        else
            function(request.jobData);
    }
    if (dispatcher != nullptr)
    {
        dispatcher->KickJobs();
        dispatcher->~JobBatchDispatcher();
    }
}

// A fence that no longer validates is ignored, so waiting on one that has already been freed does
// nothing.
void GfxDevice::WaitOnGeometryJobFence(uint32_t fence)
{
    if (!m_GeometryJobFences.IsValid(fence))
        return;
    m_GeometryJobFences.FreeHandle(fence);
    FinishGeometryJobAt(fence);
}

void GfxDevice::FinishGeometryJobAt(uint32_t fence)
{
    const size_t index = fence & VersionedIndexAllocator::kIndexMask;
    if (index < m_GeometryJobs.size())
        FinishGeometryJob(m_GeometryJobs[index]);
}

// Records are finished before FreeAll gives the handles back, so no slot is handed out again while
// its buffer write is still open.
void GfxDevice::EndGeometryJobFrame()
{
    for (GeometryJobRecord& record : m_GeometryJobs)
        FinishGeometryJob(record);
    FinishPendingDynamicChunk();
    m_GeometryJobFences.FreeAll();
}

void GfxDevice::CleanupGeometryJobs()
{
    // Without the job system the jobs ran when they were scheduled, and a handle left
    // from a queue since destroyed cannot be waited for.
    if (JobQueueExists())
    {
        // The qualified name runs this class's version even if a derived device overrides it.
        GfxDevice::EndGeometryJobFrame();
        return;
    }
    for (GeometryJobRecord& record : m_GeometryJobs)
    {
        // Emptying the fence makes FinishGeometryJob skip the wait and go straight to ending the
        // open writes.
        record.fence.Clear();
        FinishGeometryJob(record);
    }
    m_PendingDynamicChunk.fence.Clear();
    FinishPendingDynamicChunk();
    m_GeometryJobFences.FreeAll();
}

// Brings the single pending dynamic batch to an end. In native-jobs mode it only waits and updates
// the bookkeeping under the mutex; in the other modes it also releases the chunk itself.
void GfxDevice::FinishPendingDynamicChunk()
{
    PendingDynamicChunk& pending = m_PendingDynamicChunk;
    if (GetGfxThreadingMode() == kGfxThreadingNativeJobs)
    {
        // The chunk itself is released by the job scheduled after the batch; here the
        // batch is only waited for.
        m_GeometryJobMutex.Lock();
        if (pending.scheduled != pending.finished)
        {
            // The fence and sequence are copied so the wait can happen without the mutex, which
            // would otherwise block a thread scheduling another batch.
            JobWaitHandle fence = pending.fence;
            const uint32_t sequence = pending.sequence;
            m_GeometryJobMutex.Unlock();
            WaitForJobs(fence);
            m_GeometryJobMutex.Lock();
            // Another batch may have been scheduled during the wait. If batch 5 was waited for and
            // scheduled is now 6, the slot belongs to batch 6 and must stay pending.
            if (pending.scheduled == sequence)
            {
                pending.finished = sequence;
                pending.pending = false;
                pending.fence.Clear();
            }
        }
        m_GeometryJobMutex.Unlock();
        return;
    }
    if (!pending.pending)
        return;
    if (!pending.fence.IsEmpty())
        WaitForJobs(pending.fence);
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    // The handle is checked against the buffer first, so one that is no longer current is dropped
    // instead of being released.
    if (pending.chunk.id != -1 && buffer != nullptr && buffer->IsChunkHandleCurrent(pending.chunk))
        buffer->ReleaseChunk(pending.chunk, pending.vertexUnits, pending.indexUnits);
    pending.chunk.Reset();
    pending.pending = false;
    pending.fence.Clear();
    pending.finished = pending.sequence;
}

namespace
{
// Runs after the batch it depends on, so the chunk's memory has been written by then. The job
// record is freed whether or not a chunk was released.
void ReleaseDynamicChunkJob(void* userData)
{
    DynamicChunkReleaseJob* job = static_cast<DynamicChunkReleaseJob*>(userData);
    if (GfxDevice* real = GetRealGfxDeviceUnchecked())
    {
        DynamicVertexBuffer* buffer = real->GetDynamicVertexBuffer();
        if (buffer != nullptr && buffer->IsChunkHandleCurrent(job->chunk))
            buffer->ReleaseChunk(job->chunk, job->vertexUnits, job->indexUnits);
    }
    FreeWithLabel(job, kMemTempJobAlloc);
}
}

// Lays several jobs' vertices and indices out in one dynamic chunk, points the records at their
// parts and runs the jobs. The returned fence covers the geometry jobs; releasing the chunk is
// left to the follow-up job or to FinishPendingDynamicChunk.
JobWaitHandle GfxDevice::ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
    DynamicGeometryJobRecord* records, int count, int topology, ChunkHandle& outChunk)
{
    // There is one pending slot, so the previous batch has to be finished before it is
    // overwritten.
    FinishPendingDynamicChunk();

    // The chunk's unit is the least common multiple of the strides, so a chunk measured in whole
    // units suits every record. With no records both units stay 0 and no chunk is requested.
    uint32_t vertexUnit = count > 0 ? 1u : 0u;
    uint32_t indexUnit = vertexUnit;
    for (int i = 0; i < count; ++i)
    {
        vertexUnit = LeastCommonMultiple(vertexUnit, records[i].vertexStride);
        indexUnit = LeastCommonMultiple(indexUnit, records[i].indexStride);
    }
    // Each job starts on a multiple of its own stride.
    uint32_t vertexBytes = 0;
    uint32_t indexBytes = 0;
    for (int i = 0; i < count; ++i)
    {
        // Example: 5 vertices of 12 bytes end at 60, the next record with stride 16 starts at 64,
        // and its 3 vertices end at 112. The unit is 48, so 112 bytes round up to 3 units.
        vertexBytes = RoundUpToMultiple(vertexBytes, records[i].vertexStride) + records[i].vertexCount * records[i].vertexStride;
        indexBytes = RoundUpToMultiple(indexBytes, records[i].indexStride) + records[i].indexCount * records[i].indexStride;
    }
    const uint32_t vertexUnits = vertexUnit != 0 ? (vertexBytes + vertexUnit - 1) / vertexUnit : 0;
    const uint32_t indexUnits = indexUnit != 0 ? (indexBytes + indexUnit - 1) / indexUnit : 0;

    bool granted = false;
    if (vertexUnits != 0 || indexUnits != 0)
    {
        if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer())
            granted = buffer->GetChunk(vertexUnit, vertexUnits, indexUnit, indexUnits, topology, outChunk);
    }
    uint8_t* vertexBase = granted ? static_cast<uint8_t*>(outChunk.vertexData) : nullptr;
    uint8_t* indexBase = granted ? static_cast<uint8_t*>(outChunk.indexData) : nullptr;
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    // Repeats the rounding of the sizing loop step for step; if the two differed, records could
    // point past the chunk. A record with no vertices or indices, or a batch without a chunk, gets
    // null pointers, but its job still runs.
    for (int i = 0; i < count; ++i)
    {
        DynamicGeometryJobRecord& record = records[i];
        vertexOffset = RoundUpToMultiple(vertexOffset, record.vertexStride);
        indexOffset = RoundUpToMultiple(indexOffset, record.indexStride);
        record.vertexData = vertexBase != nullptr && record.vertexCount != 0 ? vertexBase + vertexOffset : nullptr;
        record.indexData = indexBase != nullptr && record.indexCount != 0 ? indexBase + indexOffset : nullptr;
        vertexOffset += record.vertexCount * record.vertexStride;
        indexOffset += record.indexCount * record.indexStride;
    }

    JobWaitHandle fence;
    if (JobQueueExists())
    {
        ScheduleJobParallelFor(fence, function, jobData, uint32_t(count), completion);
    }
    else
    {
        // With no job queue the jobs run in order on this thread, followed by the completion, and
        // the returned fence stays empty.
        for (int i = 0; i < count; ++i)
            function(jobData, unsigned(i));
        if (completion != nullptr)
            completion(jobData);
    }

    PendingDynamicChunk& pending = m_PendingDynamicChunk;
    if (GetGfxThreadingMode() == kGfxThreadingNativeJobs)
    {
        MutexAutoLock lock(m_GeometryJobMutex);
        pending.chunk = outChunk;
        pending.vertexUnits = vertexUnits;
        pending.indexUnits = indexUnits;
        // The number is what FinishPendingDynamicChunk compares to tell this batch from one
        // scheduled while it was waiting.
        pending.sequence = ++pending.scheduled;
        pending.pending = true;
        DynamicChunkReleaseJob* job =
            static_cast<DynamicChunkReleaseJob*>(MallocWithLabel(sizeof(DynamicChunkReleaseJob), alignof(DynamicChunkReleaseJob), kMemTempJobAlloc));
        *job = DynamicChunkReleaseJob{this, outChunk, vertexUnits, indexUnits};
        JobWaitHandle release;
        // The release job depends on the batch's fence. Storing its own fence as the pending one
        // means a later finish waits for both the batch and the release.
        ScheduleJobAfter(release, &ReleaseDynamicChunkJob, job, fence);
        pending.fence = release;
    }
    else
    {
        // Pending even without a chunk: the jobs are waited for at the next finish.
        pending.chunk = granted ? outChunk : ChunkHandle();
        pending.vertexUnits = vertexUnits;
        pending.indexUnits = indexUnits;
        pending.fence = fence;
        pending.sequence = ++pending.scheduled;
        pending.pending = true;
    }
    return fence;
}

// ---- Dynamic batching ----

void* GfxDevice::BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
    VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology)
{
    // Starts from a fresh state, so counts and write positions of an earlier batch don't carry
    // over.
    DynamicBatchState& batch = m_DynamicBatch;
    batch = DynamicBatchState();
    batch.startTime = MicrosecondsNow();
    batch.channelMask = channelMask;
    batch.secondChannelMask = secondChannelMask;
    batch.vertexStride = vertexStride;
    batch.declaration = declaration;
    batch.vertexCapacity = vertexCapacity;
    // Four quad indices become six triangle indices, so a capacity of 8 turns into 12.
    // DynamicBatchMesh checks against this converted capacity.
    batch.indexCapacity = topology == kDynamicBatchQuads ? indexCapacity / 4 * 6 : indexCapacity;
    batch.topology = topology;
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    const int chunkTopology = topology == kDynamicBatchQuads ? 0 : topology;
    batch.active = buffer != nullptr && buffer->GetChunk(vertexStride, vertexCapacity, 2, batch.indexCapacity, chunkTopology, batch.chunk);
    // On failure the batch stays inactive, and the later DynamicBatchMesh and EndDynamicBatching
    // calls return without doing anything.
    if (!batch.active)
        return nullptr;
    batch.vertexWrite = static_cast<uint8_t*>(batch.chunk.vertexData);
    batch.indexWrite = static_cast<uint16_t*>(batch.chunk.indexData);
    return batch.vertexWrite;
}

// Appends one mesh to the open batch: its indices are shifted by the vertices already written, and
// its vertices are copied with the transform. Call it between BeginDynamicBatching and
// EndDynamicBatching.
void GfxDevice::DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant)
{
    DynamicBatchState& batch = m_DynamicBatch;
    if (!batch.active)
        return;
    const bool quads = batch.topology == kDynamicBatchQuads;
    const bool strip = batch.topology == kDynamicBatchStrip;
    // For strips this leaves room for two joining indices after an earlier mesh and one more for
    // an odd count. A second mesh with 5 indices needs up to 5 + 2 + 1 = 8.
    const uint32_t outIndices = quads ? indexCount / 4 * 6 : indexCount + (strip ? (batch.verticesWritten != 0 ? 2 : 0) + (indexCount & 1u) : 0);
    // A mesh that does not fit what the chunk was asked for is left out rather than
    // written past the chunk.
    if (batch.verticesWritten + vertexCount > batch.vertexCapacity || batch.indicesWritten + outIndices > batch.indexCapacity)
        return;
    const uint16_t* source = indices;
    uint16_t* converted = nullptr;
    uint32_t count = indexCount;
    if (quads)
    {
        count = indexCount / 4 * 6;
        converted = static_cast<uint16_t*>(MallocWithLabel(sizeof(uint16_t) * std::max(count, 1u), alignof(uint16_t), kMemTempAlloc));
        // Splits each quad along its first diagonal: 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3,
        // keeping the winding. Leftover indices that don't fill a quad are dropped.
        for (uint32_t q = 0; q < indexCount / 4; ++q)
        {
            const uint16_t* in = indices + 4 * q;
            uint16_t* out = converted + 6 * q;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = in[0];
            out[4] = in[2];
            out[5] = in[3];
        }
        source = converted;
    }
    // Taken before verticesWritten advances, since this mesh's indices must refer to where its own
    // vertices will land.
    const uint32_t baseVertex = batch.verticesWritten;
    uint32_t written;
    if (strip)
        written = CopyBatchIndices(batch.indexWrite, source, 0, count, 0, baseVertex, true);
    else
        written = CopyIndicesWithBaseVertex(batch.indexWrite, source, count, baseVertex);
    if (converted != nullptr)
        FreeWithLabel(converted, kMemTempAlloc);
    const uint32_t vertices = CopyVerticesForDynamicBatch(batch.vertexWrite, mesh, transform, firstVertex, vertexCount, flags, constant);
    // Positions advance by what the copy functions report, not by the counts requested.
    batch.indexWrite += written;
    batch.vertexWrite += size_t(vertices) * batch.vertexStride;
    batch.indicesWritten += written;
    batch.verticesWritten += vertices;
    ++batch.meshCount;
}

// Releases the chunk with the counts actually written, then draws it in one call. The chunk handle
// is still needed by DrawChunk, so it is reset only afterwards.
void GfxDevice::EndDynamicBatching(uint32_t transformType)
{
    DynamicBatchState& batch = m_DynamicBatch;
    if (!batch.active)
        return;
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    buffer->ReleaseChunk(batch.chunk, batch.verticesWritten, batch.indicesWritten);
    // The meshes' transforms were already given to the vertex copy, so the batch is drawn with an
    // identity world matrix.
    SetWorldMatrixAndType(Matrix4x4f::identity, transformType);
    buffer->DrawChunk(batch.chunk, batch.channelMask, batch.secondChannelMask, batch.declaration, nullptr, 0);
    batch.chunk.Reset();
    if (m_Stats.timing)
    {
        GfxDeviceStats::DrawGroup& group = m_Stats.m_Draw.groups[kDynamicBatchStatsGroup];
        group.counts[0] += 1;
        group.counts[1] += batch.meshCount;
        group.totals[0] += batch.verticesWritten;
        // Quads were written as triangles by now.
        const int drawnTopology = batch.topology == kDynamicBatchQuads ? 0 : batch.topology;
        group.totals[1] += PrimitivesFromIndices(drawnTopology, batch.indicesWritten);
        // Covers the whole span since BeginDynamicBatching, including the caller's work between
        // meshes.
        m_Stats.m_Draw.furtherTotals[0] += MicrosecondsNow() - batch.startTime;
    }
    batch.active = false;
}

// ---- Default vertex buffers ----

uint32_t GfxDevice::GetDefaultVertexStride(int defaultType)
{
    // With stride 0 the same vertex is read for every index, so one stored vertex is enough.
    if (GetGraphicsCaps().zeroStrideDefaultVertexStreams)
        return 0;
    return defaultType == 1 ? 28u : 16u;
}

// Returns a buffer with at least vertexCount copies of the default vertex. Growing deletes the old
// buffer, so callers should fetch the pointer again instead of keeping it.
GfxBuffer* GfxDevice::GetDefaultVertexBuffer(int defaultType, int vertexCount)
{
    const int type = defaultType == 1 ? 1 : 0;
    GfxBuffer*& stored = m_DefaultVertexBuffers[type];
    // Hands back whatever is stored and creates nothing; CreateDefaultVertexBuffers has to have
    // filled the slot before.
    if (GetGraphicsCaps().zeroStrideDefaultVertexStreams)
        return stored;
    const uint32_t stride = type == 1 ? 28u : 16u;
    const uint32_t count = uint32_t(std::max(vertexCount, 1));
    if (stored != nullptr && stored->GetDesc().size >= uint64_t(stride) * count)
        return stored;
    if (stored != nullptr)
        DeleteBuffer(stored);
    // Rounding up to a power of two keeps slowly growing requests from recreating the buffer each
    // time. A request for 100 vertices allocates 128, which is 2048 bytes for type 0.
    uint32_t rounded = 1;
    while (rounded < count)
        rounded <<= 1;
    stored = CreateDefaultVertexBuffer(*this, type, rounded);
    return stored;
}

void GfxDevice::CreateDefaultVertexBuffers()
{
    // Fills empty slots with a single vertex, and leaves existing buffers alone.
    for (int type = 0; type < 2; ++type)
        if (m_DefaultVertexBuffers[type] == nullptr)
            m_DefaultVertexBuffers[type] = CreateDefaultVertexBuffer(*this, type, 1);
}

void GfxDevice::CleanupSharedResources()
{
    for (GfxBuffer*& buffer : m_DefaultVertexBuffers)
    {
        if (buffer != nullptr)
            DeleteBuffer(buffer);
        // Emptied slots let CreateDefaultVertexBuffers or GetDefaultVertexBuffer build the buffers
        // again later.
        buffer = nullptr;
    }
    // The immediate-mode renderer goes with its vertex declaration (the device's); a
    // later primitive makes both anew.
    QuarnDelete(m_ImmediateMode, kMemGfxDevice);
    m_ImmediateMode = nullptr;
}

// ---- Constant-buffer staging ----

void GfxDevice::AllocateConstantBufferData(void** outData, const uint64_t*, const uint32_t* sizes, int count)
{
    // A size of zero still allocates one byte. The blocks belong to the caller until
    // CommitConstantBufferData frees them.
    for (int i = 0; i < count; ++i)
        outData[i] = MallocWithLabel(std::max<size_t>(sizes[i], 1), 16, kMemTempAlloc);
}

// Waits for the jobs behind the fence, as they may still be writing the staging memory, then
// uploads each block and frees it. The blocks must come from AllocateConstantBufferData, because
// they are freed under the same memory label.
void GfxDevice::CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count)
{
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    for (int i = 0; i < count; ++i)
    {
        UpdateConstantBuffer(keys[i], data[i], sizes[i]);
        FreeWithLabel(data[i], kMemTempAlloc);
        data[i] = nullptr;
    }
}
