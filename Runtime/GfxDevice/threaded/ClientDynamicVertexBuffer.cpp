/*
 * Lets callers fill and draw temporary geometry without waiting for the worker. While the client
 * serializes, GetChunk hands out staging memory, ReleaseChunk streams the used part into the
 * command queue and frees it, and DrawChunk records a draw that names the chunk by its handle. The
 * calls must come in that order, because strides, topology and used counts are kept in members
 * from one call to the next and describe just the latest chunk. When the client is not
 * serializing, the same calls go to the real device's buffer.
 */
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

uint8_t* ClientDynamicVertexBuffer::Staging::Hold(size_t bytes)
{
    // Reuses the block when it is large enough: after Hold(1000), Hold(600) keeps the capacity of
    // 1000 and sets size to 600. Growing frees the old block first, so earlier contents are lost.
    if (capacity < bytes)
    {
        Free();
        data = static_cast<uint8_t*>(MallocWithLabel(bytes, 32, kMemTempAlloc));
        // A failed allocation leaves the capacity at 0, so the next request tries again.
        capacity = data != nullptr ? bytes : 0;
    }
    size = data != nullptr ? bytes : 0;
    return data;
}

void ClientDynamicVertexBuffer::Staging::Free()
{
    if (data != nullptr)
        FreeWithLabel(data, kMemTempAlloc);
    // Clearing the fields makes a repeated call harmless, as when the destructor runs after
    // ReleaseChunk.
    data = nullptr;
    size = 0;
    capacity = 0;
}

ClientDynamicVertexBuffer::ClientDynamicVertexBuffer(GfxDeviceClient& client)
    : m_Client(client)
    , m_OwnerThread(Thread::GetCurrentThreadID())
{
    // Handles are numbered from the main thread's counters wherever the client was made.
    SetRenderThreadBuffer(false);
}

ClientDynamicVertexBuffer::~ClientDynamicVertexBuffer()
{
    m_VertexStaging.Free();
    m_IndexStaging.Free();
}

DynamicVertexBuffer* ClientDynamicVertexBuffer::GetRealBuffer() const
{
    GfxDevice* real = m_Client.GetRealDevice();
    return real != nullptr ? real->GetDynamicVertexBuffer() : nullptr;
}

bool ClientDynamicVertexBuffer::GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount,
    int topology, ChunkHandle& handle)
{
    if (!m_Client.IsSerializing())
    {
        DynamicVertexBuffer* real = GetRealBuffer();
        return real != nullptr && real->GetChunk(vertexStride, vertexCount, indexStride, indexCount, topology, handle);
    }
    m_VertexStride = vertexStride;
    m_IndexStride = indexStride;
    m_RenderMode = uint32_t(topology);
    // A handle that is still current keeps its identity, and a stale one is set up anew.
    if (!IsChunkHandleCurrent(handle))
        InitChunkHandle(handle);
    // A part that was asked for with a count of 0 keeps a null pointer.
    handle.vertexData = nullptr;
    handle.indexData = nullptr;
    bool valid = true;
    if (vertexCount != 0)
    {
        handle.vertexData = m_VertexStaging.Hold(size_t(vertexStride) * vertexCount);
        valid = handle.vertexData != nullptr;
    }
    if (indexCount != 0)
    {
        handle.indexData = m_IndexStaging.Hold(size_t(indexStride) * indexCount);
        valid = valid && handle.indexData != nullptr;
    }
    m_ChunkValid = valid ? 1 : 0;
    return valid;
}

void ClientDynamicVertexBuffer::ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    if (!m_Client.IsSerializing())
    {
        if (DynamicVertexBuffer* real = GetRealBuffer())
            real->ReleaseChunk(handle, vertexCount, indexCount);
        return;
    }
    m_UsedVertexCount = vertexCount;
    m_UsedIndexCount = indexCount;
    m_ChunkValid = 0;
    // A nonzero size means the chunk was requested with indices. This holds because the previous
    // release reset the size and GetChunk leaves it alone when no indices are wanted.
    const bool hasIndexStaging = m_IndexStaging.size != 0;
    // Nothing is sent for a chunk without vertices, or for an indexed chunk whose caller used no
    // indices.
    if (vertexCount != 0 && !(hasIndexStaging && indexCount == 0))
    {
        // Never more than the staging holds, whatever counts the caller names.
        const size_t vertexBytes = std::min(size_t(vertexCount) * m_VertexStride, m_VertexStaging.size);
        const size_t indexBytes = std::min(size_t(indexCount) * m_IndexStride, m_IndexStaging.size);
        GfxChunkFillRecord record = {};
        record.vertexStride = m_VertexStride;
        record.indexStride = m_IndexStride;
        // Counts are derived again from the clamped bytes. With a stride of 32 and 3200 bytes
        // staged, a caller naming 120 vertices gets 100 recorded.
        record.vertexCount = m_VertexStride != 0 ? uint32_t(vertexBytes / m_VertexStride) : vertexCount;
        record.indexCount = m_IndexStride != 0 ? uint32_t(indexBytes / m_IndexStride) : 0;
        record.renderMode = m_RenderMode;
        record.handle = handle;
        // DrawChunk tests this count when it gets no ranges, so it must match what was sent.
        m_UsedVertexCount = record.vertexCount;
        m_Client.RecordDynamicChunkFill(record, m_VertexStaging.data, m_IndexStaging.data);
    }
    // The bytes must already be copied into the queue here. The pointers GetChunk put in the
    // handle are dead from now on.
    m_VertexStaging.Free();
    m_IndexStaging.Free();
}

void ClientDynamicVertexBuffer::DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
    VertexDeclaration* declaration, const ChunkSubset* subsets, int subsetCount)
{
    if (!m_Client.IsSerializing())
    {
        DynamicVertexBuffer* real = GetRealBuffer();
        if (real == nullptr)
            return;
        // Declarations made through the client stand for the real device's declaration
        // of the same layout, made on first use.
        real->DrawChunk(handle, shaderChannels, availableChannels, RealDeclarationOf(*m_Client.GetRealDevice(), declaration), subsets,
            subsetCount);
        return;
    }
    m_Client.BeforeDrawCall();
    if (subsets != nullptr && subsetCount > 0)
    {
        // An empty first range drops the whole draw. Without ranges, the count of the last
        // released chunk decides.
        if (subsets[0].vertexCount == 0)
            return;
    }
    else
    {
        if (m_UsedVertexCount == 0)
            return;
        // Brings a null array or a count of 0 or less to one form, so that a negative count can't
        // turn into a huge unsigned range count.
        subsets = nullptr;
        subsetCount = 0;
    }
    GfxChunkDrawRecord record = {};
    record.shaderChannels = shaderChannels;
    record.availableChannels = availableChannels;
    // The address itself is queued, so the declaration must outlive the command.
    record.declaration = uint64_t(reinterpret_cast<uintptr_t>(declaration));
    record.handle = handle;
    record.rangeCount = uint32_t(subsetCount);
    m_Client.RecordDynamicChunkDraw(record, subsets);
}

// The record goes ahead of the data because its counts and strides tell the reader how many bytes
// follow, vertices first. Without indices no second stream is written, so the reader has to test
// the same count.
void GfxDeviceClient::RecordDynamicChunkFill(const GfxChunkFillRecord& record, const void* vertices, const void* indices)
{
    PutCommand(kGfxCmdDynamicChunkFill);
    Put(record, 8);
    // Streamed whatever their size: a chunk never needs room for all of it in the ring.
    m_CurrentQueue->WriteStreamingData(vertices, record.vertexCount * record.vertexStride, 4, kGfxStreamPieceSize);
    if (record.indexCount != 0)
        m_CurrentQueue->WriteStreamingData(indices, record.indexCount * record.indexStride, 4, kGfxStreamPieceSize);
    SubmitCommands();
}

void GfxDeviceClient::RecordDynamicChunkDraw(const GfxChunkDrawRecord& record, const ChunkSubset* ranges)
{
    PutCommand(kGfxCmdDynamicChunkDraw);
    Put(record, 8);
    // Three ranges make one item of 72 bytes. With none, no item follows the record.
    if (record.rangeCount != 0)
    {
        const uint32_t bytes = record.rangeCount * uint32_t(sizeof(ChunkSubset));
        if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 4))
            memcpy(destination, ranges, bytes);
    }
    SubmitCommands();
}
