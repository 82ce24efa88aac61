/*
 * Hands out vertex and index memory for geometry rebuilt every frame and draws it later from a
 * small handle. GetChunk stamps the handle with an id and frame, fills the ChunkInfo record it
 * leads to and opens the buffer writes; ReleaseChunk stores the counts really written, turns quads
 * into triangles where needed and closes the writes; DrawChunk then reads the record. The base
 * class holds this sequence, and GenericDynamicVertexBuffer supplies the records and the device
 * buffers. Record tables and counters are shared by the whole process, and ending a frame restarts
 * the ids and clears the records of that frame.
 */
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace
{
constexpr int kChunkQuadTopology = 2;
constexpr int kChunkTrianglesTopology = 0;
// Draws with up to this many subsets build their ranges on the stack, without an allocation.
constexpr int kChunkStackRangeCount = 62;

// One set of frame and chunk-id counters. Ids are taken by atomic increment; the frame
// is written by the thread that ends the frame (relaxed: only that thread's buffers
// read it in order with their own writes).
struct ChunkCounters
{
    std::atomic<int32_t> frame{0};
    std::atomic<int32_t> chunkId{0};
};

// Kept apart because each set restarts at its own moment: the main-thread set in
// AdvanceDynamicBufferFrame, the render-thread set in ResetForFrame. An id is also the index of a
// record, so restarting at 0 keeps the tables small.
ChunkCounters s_MainThreadCounters;
ChunkCounters s_RenderThreadCounters;

ChunkCounters& ChunkCountersFor(bool renderThread)
{
    return renderThread ? s_RenderThreadCounters : s_MainThreadCounters;
}

// Stamping and checking a handle both go through this, so they compare the same 31 bits. Bit 0
// survives, and it selects the main-thread table.
uint32_t ChunkFrameStamp(int32_t frame)
{
    return uint32_t(frame) & 0x7FFFFFFFu;
}

// The chunk records of the buffer-backed implementation: two main-thread tables chosen
// by the parity of a handle's frame, and one render-thread table. Made on first use
// and never destroyed (they do not depend on the order of static destruction); their
// memory is released by the clean-up registration.
dynamic_array<ChunkInfo>* ChunkTables()
{
    alignas(dynamic_array<ChunkInfo>) static unsigned char storage[3][sizeof(dynamic_array<ChunkInfo>)];
    // The three tables lie side by side in storage, so the pointer to the first can be indexed 0
    // to 2. The initialiser runs once even if two threads ask first together.
    static dynamic_array<ChunkInfo>* tables = [] {
        dynamic_array<ChunkInfo>* first = nullptr;
        for (int i = 0; i < 3; ++i)
        {
            dynamic_array<ChunkInfo>* table = new (storage[i]) dynamic_array<ChunkInfo>(kMemDynamicArray);
            if (i == 0)
                first = table;
        }
        return first;
    }();
    return tables;
}

void ReleaseChunkTables(void*)
{
    dynamic_array<ChunkInfo>* tables = ChunkTables();
    for (int i = 0; i < 3; ++i)
    {
        // The swap leaves each table constructed but empty; its old memory goes with the temporary
        // at the end of the pass. The label is carried over so that later growth is still counted
        // under it.
        dynamic_array<ChunkInfo> empty(tables[i].get_memory_label());
        tables[i].swap(empty);
    }
}

RegisterRuntimeInitializeAndCleanup s_ChunkTableRegistration(nullptr, ReleaseChunkTables, 0);

// GetChunk and ReleaseChunk both ask this for the same chunk, so the answer must not change
// between them: the first decides where the caller writes its indices, the second whether they are
// converted.
bool ChunkEmulatesQuads(int topology)
{
    return topology == kChunkQuadTopology && !GetGraphicsCaps().hasNativeQuads;
}

// In the native graphics-jobs mode the real device's geometry jobs may still be
// filling a chunk: they finish (and the chunk is released) before the buffer is used.
void FinishRealDevicePendingChunk()
{
    if (GetGfxThreadingMode() != kGfxThreadingNativeJobs)
        return;
    if (GfxDevice* real = GetRealGfxDeviceUnchecked())
        real->FinishPendingDynamicChunk();
}

uint32_t RoundUpToChunkStride(uint32_t value, uint32_t multiple)
{
    // A stride of 0 leaves the value alone and avoids a division by zero. Offset 100 with stride
    // 24 becomes 120.
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

uint32_t ChunkBufferPowerOfTwo(uint32_t value)
{
    // Also keeps 0 away from the bit count below, whose result for 0 is undefined.
    if (value <= 1)
        return 1;
    // The next power of two would not fit in 32 bits, so the value is used as it is.
    if (value > 0x80000000u)
        return value;
    // For 1000, 999 has 22 leading zero bits, which gives 1 << 10 = 1024. Subtracting one first
    // keeps an exact power such as 1024 unchanged.
    return 1u << (32 - __builtin_clz(value - 1));
}
}

// Returns the number of the frame just ended, the form in which ResetForFrame takes it. From here
// on, main-thread handles stamped earlier no longer count as current, and GetChunk gives them a
// new id.
int32_t AdvanceDynamicBufferFrame()
{
    const int32_t finished = s_MainThreadCounters.frame.load(std::memory_order_relaxed);
    s_MainThreadCounters.chunkId.store(0, std::memory_order_relaxed);
    s_MainThreadCounters.frame.store(finished + 1, std::memory_order_relaxed);
    return finished;
}

int32_t GetDynamicBufferFrame()
{
    return s_MainThreadCounters.frame.load(std::memory_order_relaxed);
}

// ---- DynamicVertexBuffer ----

DynamicVertexBuffer::DynamicVertexBuffer()
    : m_QuadScratch(kMemTempAlloc)
    , m_RenderThread(CurrentThreadIsMainThread() ? 0 : 1)
{
}

DynamicVertexBuffer::~DynamicVertexBuffer() = default;

void DynamicVertexBuffer::InitChunkHandle(ChunkHandle& handle) const
{
    // m_RenderThread was fixed by the thread that constructed the buffer, not by the one calling
    // now.
    ChunkCounters& counters = ChunkCountersFor(m_RenderThread != 0);
    handle.vertexData = nullptr;
    handle.indexData = nullptr;
    handle.id = counters.chunkId.fetch_add(1, std::memory_order_relaxed);
    handle.frame = ChunkFrameStamp(counters.frame.load(std::memory_order_relaxed));
    handle.renderThread = m_RenderThread;
}

bool DynamicVertexBuffer::IsChunkHandleCurrent(const ChunkHandle& handle) const
{
    const ChunkCounters& counters = ChunkCountersFor(m_RenderThread != 0);
    return handle.id != -1 && handle.frame == ChunkFrameStamp(counters.frame.load(std::memory_order_relaxed));
}

bool DynamicVertexBuffer::GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount,
    int topology, ChunkHandle& handle)
{
    FinishRealDevicePendingChunk();
    // A handle already stamped in this frame keeps its id, so a second request through it
    // overwrites the same record instead of taking another.
    if (!IsChunkHandleCurrent(handle))
        InitChunkHandle(handle);

    ChunkInfo* record = GetChunkInfo(handle, true);
    bool ok = record != nullptr;
    if (ok)
    {
        record->hasIndices = indexCount != 0 ? 1 : 0;
        record->vertexStride = vertexStride;
        record->indexStride = indexStride;
        record->vertexCount = vertexCount;
        record->indexCount = indexCount;
        record->topology = topology;
        // A reused record may still name the buffers of its previous chunk. CommitChunk ends a
        // write on each buffer that is not null, so a leftover would be closed without having been
        // opened.
        record->vertexBuffer = nullptr;
        record->indexBuffer = nullptr;
    }
    const bool quads = ok && ChunkEmulatesQuads(topology);
    if (quads)
    {
        // The caller's quad indices stay on the CPU until the release turns them
        // into triangles; only 16-bit indices are converted.
        ok = indexStride == 2;
        if (ok)
        {
            m_QuadScratch.resize_uninitialized(indexCount);
            handle.indexData = indexCount != 0 ? m_QuadScratch.data() : nullptr;
        }
    }
    // A request for zero bytes allocates nothing and does not count as a failure.
    if (ok && vertexStride * vertexCount != 0)
    {
        handle.vertexData = AllocateVertexSpace(vertexStride * vertexCount, handle);
        ok = handle.vertexData != nullptr;
    }
    if (ok && !quads && indexStride * indexCount != 0)
    {
        handle.indexData = AllocateIndexSpace(indexStride * indexCount, handle);
        ok = handle.indexData != nullptr;
    }
    if (!ok)
    {
        // The vertex write may already be open when the index space is refused. Committing zero
        // counts closes it and leaves the write offsets where they were.
        if (record != nullptr)
            CommitChunk(handle, 0, 0);
        handle.vertexData = nullptr;
        handle.indexData = nullptr;
        return false;
    }
    return true;
}

void DynamicVertexBuffer::ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    ChunkInfo* record = GetChunkInfo(handle, false);
    if (record == nullptr || handle.id == -1)
        return;
    // The written counts replace the requested ones; they decide how much space is kept and what a
    // draw without subsets covers.
    record->vertexCount = vertexCount;
    record->indexCount = indexCount;
    if (record->topology == kChunkQuadTopology && ChunkEmulatesQuads(kChunkQuadTopology))
    {
        // A trailing incomplete quad is dropped: 10 indices make 2 quads. Without indices, each
        // four vertices in order form a quad.
        const uint32_t quads = (record->hasIndices ? indexCount : vertexCount) / 4;
        // Index space is taken only now, when the number of quads is known: six 16-bit indices, or
        // 12 bytes, for each.
        uint16_t* out = quads != 0 ? static_cast<uint16_t*>(AllocateIndexSpace(quads * 12, handle)) : nullptr;
        handle.indexData = out;
        if (out != nullptr)
        {
            const uint16_t* in = record->hasIndices ? m_QuadScratch.data() : nullptr;
            for (uint32_t q = 0; q < quads; ++q)
            {
                uint16_t a, b, c, d;
                if (in != nullptr)
                {
                    a = in[4 * q];
                    b = in[4 * q + 1];
                    c = in[4 * q + 2];
                    d = in[4 * q + 3];
                }
                else
                {
                    a = uint16_t(4 * q);
                    b = uint16_t(4 * q + 1);
                    c = uint16_t(4 * q + 2);
                    d = uint16_t(4 * q + 3);
                }
                // Splits the quad along its a-c diagonal into a b c and a c d, which keeps the
                // winding. The second unindexed quad, 4 5 6 7, becomes 4 5 6 and 4 6 7.
                out[0] = a;
                out[1] = b;
                out[2] = c;
                out[3] = a;
                out[4] = c;
                out[5] = d;
                out += 6;
            }
        }
        // From here on the record describes an ordinary indexed triangle list, so drawing needs no
        // quad case. If no index space was granted the count is 0, and DrawChunk skips the chunk.
        record->topology = kChunkTrianglesTopology;
        record->hasIndices = 1;
        record->indexStride = 2;
        record->indexCount = out != nullptr ? quads * 6 : 0;
        // Clearing alone could keep the memory, so owned memory is given up through the swap.
        if (m_QuadScratch.owns_data())
        {
            dynamic_array<uint16_t> empty(kMemTempAlloc);
            m_QuadScratch.swap(empty);
        }
        else
        {
            m_QuadScratch.clear();
        }
    }
    // Uses the record's counts, not the arguments, because the quad conversion may have changed
    // them.
    CommitChunk(handle, record->vertexCount, record->indexCount);
}

void DynamicVertexBuffer::DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
    VertexDeclaration* declaration, const ChunkSubset* subsets, int subsetCount)
{
    FinishRealDevicePendingChunk();
    if (handle.id == -1)
        return;
    const ChunkInfo* record = GetChunkInfo(handle, false);
    if (record == nullptr || (record->hasIndices && record->indexCount == 0) || record->vertexCount == 0)
        return;
    ChunkSubset whole;
    // Without subsets the whole chunk is drawn as one, starting at byte 0 of both its vertices and
    // its indices.
    if (subsets == nullptr || subsetCount <= 0)
    {
        whole = ChunkSubset{record->vertexStride, 0, record->vertexCount, record->indexStride, 0, record->indexCount};
        subsets = &whole;
        subsetCount = 1;
    }
    DrawBuffersRange stackRanges[kChunkStackRangeCount];
    DrawBuffersRange* ranges = stackRanges;
    if (subsetCount > kChunkStackRangeCount)
        ranges = static_cast<DrawBuffersRange*>(
            MallocWithLabel(sizeof(DrawBuffersRange) * size_t(subsetCount), alignof(DrawBuffersRange), kMemTempAlloc));
    for (int i = 0; i < subsetCount; ++i)
    {
        DrawBuffersRange& range = ranges[i];
        range = DrawBuffersRange();
        range.topology = uint32_t(record->topology);
        range.vertexCount = subsets[i].vertexCount;
        if (record->hasIndices)
        {
            range.firstIndexByte = subsets[i].firstIndexByte;
            range.indexCount = subsets[i].indexCount;
            // Still a byte offset within the chunk, despite the field's name; DrawChunkRanges adds
            // the chunk's place in the buffer and converts it to a vertex number. The same holds
            // for firstVertex below.
            range.baseVertex = subsets[i].firstVertexByte;
        }
        else
        {
            range.firstVertex = subsets[i].firstVertexByte;
        }
    }
    // The strides of the first subset serve all ranges, so the subsets of one draw must share
    // them.
    DrawChunkRanges(handle, shaderChannels, availableChannels, declaration, ranges, subsetCount, subsets[0].vertexStride,
        subsets[0].indexStride);
    if (ranges != stackRanges)
        FreeWithLabel(ranges, kMemTempAlloc);
}

void DynamicVertexBuffer::ResetForFrame(int32_t finishedFrame)
{
    // Brings the render-thread set level with the main-thread frame: after frame 7 ends, both
    // stand at 8.
    s_RenderThreadCounters.frame.store(finishedFrame + 1, std::memory_order_relaxed);
    s_RenderThreadCounters.chunkId.store(0, std::memory_order_relaxed);
}

// ---- GenericDynamicVertexBuffer ----

GenericDynamicVertexBuffer::GenericDynamicVertexBuffer(GfxDevice& device, int mode, uint32_t minVertexBufferSize,
    uint32_t minIndexBufferSize)
    : m_Device(device)
    , m_Mode(mode)
    , m_VertexBuffers(kMemDefault)
    , m_IndexBuffers(kMemDefault)
    , m_MinVertexBufferSize(minVertexBufferSize)
    , m_MinIndexBufferSize(minIndexBufferSize)
{
    m_VertexBuffers.reserve(8);
    m_IndexBuffers.reserve(8);
    // Every buffer of this class works on the same three tables, so its records are told apart
    // only by the handles' ids and frames.
    m_Tables = ChunkTables();
    for (int i = 0; i < 3; ++i)
    {
        m_Tables[i].set_memory_label(kMemRenderer);
        if (m_Tables[i].capacity() < 64)
            m_Tables[i].reserve(64);
    }
}

GenericDynamicVertexBuffer::~GenericDynamicVertexBuffer()
{
    for (GfxBuffer* buffer : m_VertexBuffers)
        m_Device.DeleteBuffer(buffer);
    for (GfxBuffer* buffer : m_IndexBuffers)
        m_Device.DeleteBuffer(buffer);
    // The records name the buffers just deleted: a handle of this frame must not find
    // them through the next buffer.
    for (int i = 0; i < 3; ++i)
    {
        dynamic_array<ChunkInfo> empty(m_Tables[i].get_memory_label());
        m_Tables[i].swap(empty);
    }
}

ChunkInfo* GenericDynamicVertexBuffer::GetChunkInfo(const ChunkHandle& handle, bool create)
{
    if (handle.id < 0)
        return nullptr;
    // The handle alone selects the table: 2 for the render thread, otherwise 0 for even and 1 for
    // odd frames.
    dynamic_array<ChunkInfo>& table = handle.renderThread ? m_Tables[2] : m_Tables[handle.frame & 1u];
    const size_t id = size_t(handle.id);
    if (id >= table.size())
    {
        if (!create)
            return nullptr;
        // Grows at least twofold, so id 64 in a table with room for 64 reserves 128. Growth can
        // move the records, so a ChunkInfo pointer must not be kept across a call that may create
        // one.
        if (id + 1 > table.capacity())
            table.reserve(std::max(table.capacity() * 2, id + 1));
        table.resize_initialized(id + 1);
    }
    return &table[id];
}

// Finds or makes the buffer for one allocation and opens a write on it. In mode 2 allocations
// follow one another in the current buffer until it is full; in other modes each one takes the
// next buffer from its start. The offset is advanced by CommitChunk, not here, so a chunk must be
// released before the next is requested from the same buffer.
void* GenericDynamicVertexBuffer::AllocateSpace(dynamic_array<GfxBuffer*>& buffers, uint32_t& writeOffset, int64_t& current,
    uint32_t minSize, int32_t target, uint32_t byteCount, ChunkHandle& handle)
{
    ChunkInfo* record = GetChunkInfo(handle, false);
    if (record == nullptr)
        return nullptr;
    int64_t index;
    if (m_Mode == 2)
    {
        if (current == -1)
        {
            index = 0;
        }
        else
        {
            index = current;
            // Index space is aligned to the chunk's vertex stride too (as the vertices are).
            writeOffset = RoundUpToChunkStride(writeOffset, record->vertexStride);
            // An allocation that would end exactly at the end of the buffer moves on too: 24 bytes
            // at offset 1000 of 1024 go to the next buffer.
            if (size_t(current) < buffers.size() && uint64_t(writeOffset) + byteCount >= buffers[size_t(current)]->GetDesc().size)
            {
                index = current + 1;
                writeOffset = 0;
            }
        }
    }
    else
    {
        index = current + 1;
        writeOffset = 0;
    }
    current = index;

    const uint32_t needed = std::max(byteCount, minSize);
    GfxBuffer* buffer = size_t(index) < buffers.size() ? buffers[size_t(index)] : nullptr;
    // Mode 2 accepts any buffer that is large enough; the other modes require the exact size and
    // otherwise replace the buffer.
    const bool fits = buffer != nullptr && (m_Mode == 2 ? buffer->GetDesc().size >= needed : buffer->GetDesc().size == needed);
    if (!fits)
    {
        if (buffer != nullptr)
            m_Device.DeleteBuffer(buffer);
        GfxBufferDesc desc;
        desc.size = m_Mode == 2 ? ChunkBufferPowerOfTwo(needed) : needed;
        desc.target = target;
        desc.usage = m_Mode;
        desc.stride = 1;
        buffer = m_Device.CreateBuffer(desc, nullptr);
        // The index is at most one past the last slot, so appending puts the new buffer exactly at
        // it. In an existing slot it replaces the pointer to the buffer deleted above.
        if (size_t(index) < buffers.size())
            buffers[size_t(index)] = buffer;
        else
            buffers.push_back(buffer);
    }
    if (buffer == nullptr || buffer->GetDesc().size < needed)
        return nullptr;
    // Target 1 is the vertex buffer and 2 the index buffer, as the two callers below pass them.
    // The record keeps the buffer for the commit and the draw.
    if (target == 1)
        record->vertexBuffer = buffer;
    else
        record->indexBuffer = buffer;
    return m_Device.BeginBufferWrite(buffer, writeOffset, byteCount);
}

void* GenericDynamicVertexBuffer::AllocateVertexSpace(uint32_t byteCount, ChunkHandle& handle)
{
    return AllocateSpace(m_VertexBuffers, m_VertexWriteOffset, m_CurrentVertexBuffer, m_MinVertexBufferSize, 1, byteCount, handle);
}

void* GenericDynamicVertexBuffer::AllocateIndexSpace(uint32_t byteCount, ChunkHandle& handle)
{
    return AllocateSpace(m_IndexBuffers, m_IndexWriteOffset, m_CurrentIndexBuffer, m_MinIndexBufferSize, 2, byteCount, handle);
}

void GenericDynamicVertexBuffer::CommitChunk(const ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    ChunkInfo* record = GetChunkInfo(handle, false);
    if (record == nullptr)
        return;
    const uint32_t vertexBytes = vertexCount * record->vertexStride;
    const uint32_t indexBytes = indexCount * record->indexStride;
    // The start is recorded before the offset moves on. Only written bytes are counted, so space
    // requested but not used goes to the next chunk.
    record->vertexByteOffset = m_VertexWriteOffset;
    m_VertexWriteOffset += vertexBytes;
    record->indexByteOffset = m_IndexWriteOffset;
    m_IndexWriteOffset += indexBytes;
    if (record->vertexBuffer != nullptr)
        m_Device.EndBufferWrite(record->vertexBuffer, vertexBytes);
    if (record->indexBuffer != nullptr)
        m_Device.EndBufferWrite(record->indexBuffer, indexBytes);
}

void GenericDynamicVertexBuffer::DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
    VertexDeclaration* declaration, DrawBuffersRange* ranges, int rangeCount, uint32_t vertexStride, uint32_t indexStride)
{
    const ChunkInfo* record = GetChunkInfo(handle, false);
    // The stride is the divisor below.
    if (record == nullptr || vertexStride == 0)
        return;
    uint32_t largest = 0;
    for (int i = 0; i < rangeCount; ++i)
    {
        DrawBuffersRange& range = ranges[i];
        if (record->indexBuffer != nullptr)
        {
            range.firstIndexByte += record->indexByteOffset;
            // With the chunk at byte 120, a subset at byte 48 and stride 24, (120 + 48 + 23) / 24
            // gives vertex 7. Index positions stay in bytes.
            range.baseVertex = (record->vertexByteOffset + range.baseVertex + vertexStride - 1) / vertexStride;
        }
        else
        {
            range.firstVertex = (record->vertexByteOffset + range.firstVertex + vertexStride - 1) / vertexStride;
        }
        // One past the highest vertex number of the ranges, which tells AddDefaultVertexStreams
        // how many vertices its streams must cover.
        largest = std::max(largest, range.firstVertex + range.baseVertex + range.vertexCount);
    }
    MeshBuffers buffers;
    buffers.AppendStream(record->vertexBuffer, vertexStride);
    AddDefaultVertexStreams(m_Device, buffers, largest, shaderChannels, availableChannels);
    m_Device.DrawBuffersImpl(record->indexBuffer, indexStride, buffers.streams, buffers.streamCount, ranges,
        rangeCount, declaration, shaderChannels);
}

void GenericDynamicVertexBuffer::ResetForFrame(int32_t finishedFrame)
{
    DynamicVertexBuffer::ResetForFrame(finishedFrame);
    m_Tables[2].clear();
    // Only the finished frame's parity is cleared: ending frame 7 empties table 1, while records
    // already made for frame 8 stay in table 0.
    m_Tables[uint32_t(finishedFrame) & 1u].clear();
    if (m_Mode == 2)
    {
        // Starts again at the first buffer and keeps the others for reuse; -1 stays, as it means
        // that none has been used yet.
        if (m_CurrentVertexBuffer != -1)
            m_CurrentVertexBuffer = 0;
        if (m_CurrentIndexBuffer != -1)
            m_CurrentIndexBuffer = 0;
    }
    else
    {
        // The next allocation adds one and so begins at buffer 0 again.
        m_CurrentVertexBuffer = -1;
        m_CurrentIndexBuffer = -1;
    }
    m_VertexWriteOffset = 0;
    m_IndexWriteOffset = 0;
}
