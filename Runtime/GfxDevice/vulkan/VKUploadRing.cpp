/*
 * Hands out ranges of large mapped buffers and moves what was written there to where the GPU reads
 * it. Allocate tries the current chunk without a lock; when that fails it takes the mutex, tries
 * again, flushes and retires the chunk, and publishes another one from TakeChunk.
 * FlushAndCopyChunk queues memory ranges on the flush list and records copies to the device-local
 * twin, each tracked by its own offset in the chunk. Retired chunks wait in m_Retired, oldest
 * first, and are either reused or have their buffers released.
 */
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/memory/Allocation.h"

namespace
{
uint64_t RoundUpTo(uint64_t value, uint64_t multiple)
{
    // Also keeps a multiple of 0 away from the mask and the division below. With a multiple of
    // 256, 300 becomes 555 & ~255 = 512.
    if (multiple <= 1)
        return value;
    // Every allocation rounds: a power of two (the ring's alignments, the devices'
    // atom sizes) by its mask rather than a division.
    if ((multiple & (multiple - 1)) == 0)
        return (value + multiple - 1) & ~(multiple - 1);
    return (value + multiple - 1) / multiple * multiple;
}

// The device's atom of non-coherent flushes; 1 before the capabilities are read.
uint64_t NonCoherentAtomSize()
{
    const VkPhysicalDeviceLimits* limits = GetGraphicsCapsVK().vulkanLimits;
    return limits != nullptr && limits->nonCoherentAtomSize > 0 ? limits->nonCoherentAtomSize : 1;
}
}

VKUploadRing::VKUploadRing(BufferAllocator* allocator, VkBufferUsageFlags usage, uint32_t firstChunkSize,
    bool deviceLocalCopy, uint32_t alignment, uint32_t memoryKind, VKMemoryFlushList* flushList)
    : m_MemoryKind(memoryKind)
    , m_DeviceLocalCopy(deviceLocalCopy)
    , m_Allocator(allocator)
    , m_Usage(usage)
    , m_Alignment(alignment == 0 ? 1 : alignment)
    , m_FlushList(flushList)
    , m_NonCoherentAtomSize(NonCoherentAtomSize())
{
    VKUploadChunk* first = TakeChunk(firstChunkSize);
    m_Current.store(first, std::memory_order_release);
    // Coherence is read once from the first chunk and applied to every later one, which
    // CreateChunk requests with the same usage and memory kind.
    m_NonCoherent = first->hostBuffer != nullptr &&
                    (first->hostBuffer->GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0;
    if (m_NonCoherent && m_FlushList != nullptr)
        m_FlushList->RegisterUploadRing(this);
}

VKUploadRing::~VKUploadRing()
{
    // ReleaseChunk appends to m_ReleasedRecords, so both releases must run before the loop that
    // deletes the records.
    ReleaseChunk(m_Current.exchange(nullptr));
    ReleaseRetiredChunks();
    for (VKUploadChunk* chunk : m_ReleasedRecords)
        QuarnDelete(chunk, kMemGfxDevice);
}

VKUploadChunk* VKUploadRing::CreateChunk(uint32_t size)
{
    VKUploadChunk* chunk = QUARN_NEW(VKUploadChunk, kMemGfxDevice);
    chunk->capacity = size;
    const bool cached = m_MemoryKind == 1 && GetGraphicsCapsVK().hasHostCachedMemory;
    const VkMemoryPropertyFlags hostFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | (cached ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : 0);
    chunk->hostBuffer = m_Allocator->CreateBuffer(size, m_Usage, hostFlags);
    if (m_DeviceLocalCopy)
        chunk->deviceBuffer = m_Allocator->CreateBuffer(size,
            VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // A chunk without a host buffer keeps a null mapping, which makes TryAllocate refuse it.
    chunk->mapped = chunk->hostBuffer != nullptr ? static_cast<uint8_t*>(chunk->hostBuffer->GetAllocation()->mapped) : nullptr;
    const VKBufferResource* gpuBuffer = chunk->deviceBuffer != nullptr ? chunk->deviceBuffer : chunk->hostBuffer;
    chunk->gpuBuffer = gpuBuffer != nullptr ? gpuBuffer->GetBuffer() : VK_NULL_HANDLE;
    return chunk;
}

void VKUploadRing::ReleaseChunk(VKUploadChunk* chunk)
{
    if (chunk == nullptr)
        return;
    DeferredReleaseNode::Release(chunk->hostBuffer);
    DeferredReleaseNode::Release(chunk->deviceBuffer);
    chunk->hostBuffer = nullptr;
    chunk->deviceBuffer = nullptr;
    m_ReleasedRecords.push_back(chunk);
}

void VKUploadRing::ReleaseRetiredChunks()
{
    for (VKUploadChunk* chunk : m_Retired)
        ReleaseChunk(chunk);
    m_Retired.clear();
}

// Called with the lock held, except from the constructor. Looks only at the oldest retired chunk,
// the first one the GPU can be done with. If that one is too small the chunk size has just grown,
// so all retired chunks are dropped together.
VKUploadChunk* VKUploadRing::TakeChunk(uint32_t size)
{
    if (m_Retired.empty())
        return CreateChunk(size);
    VKUploadChunk* oldest = m_Retired.front();
    if (oldest->capacity < size)
    {
        ReleaseRetiredChunks();
        return CreateChunk(size);
    }
    if (oldest->hostBuffer != nullptr && oldest->hostBuffer->IsInUse())
        return CreateChunk(size);
    m_Retired.pop_front();
    // Plain resets are enough here: the chunk becomes visible to other threads through the release
    // store of m_Current in Allocate.
    oldest->writeOffset.store(0, std::memory_order_relaxed);
    oldest->copiedOffset = 0;
    oldest->flushedOffset = 0;
    return oldest;
}

bool VKUploadRing::TryAllocate(VKUploadChunk* chunk, uint64_t aligned, uint64_t size, VKUploadAllocation& result) const
{
    // The add gives each thread its own range. It is not undone on failure: with capacity 1024 and
    // offset 900, a request of 256 leaves 1156, so smaller requests fail from then on too and the
    // chunk gets switched.
    const uint64_t old = chunk->writeOffset.fetch_add(aligned, std::memory_order_relaxed);
    if (old + aligned > chunk->capacity || chunk->mapped == nullptr)
        return false;
    result.mapped = chunk->mapped + old;
    result.buffer = chunk->gpuBuffer;
    result.offset = old;
    result.size = size;
    return true;
}

VKUploadAllocation VKUploadRing::Allocate(uint64_t size, VKCommandBuffer* commands, uint64_t fenceValue)
{
    const uint64_t aligned = RoundUpTo(size, m_Alignment);
    VKUploadAllocation result;
    if (TryAllocate(m_Current.load(std::memory_order_acquire), aligned, size, result))
        return result;
    MutexAutoLock lock(m_Mutex);
    VKUploadChunk* current = m_Current.load(std::memory_order_acquire);
    // Another thread may have switched chunks while this one waited for the lock; without the
    // second try a nearly empty chunk would be retired.
    if (TryAllocate(current, aligned, size, result))
        return result;
    // Must precede TakeChunk, which may find this very chunk at the front of m_Retired and would
    // otherwise reuse it while the GPU still reads it.
    if (current->hostBuffer != nullptr)
        current->hostBuffer->SetLastUse(fenceValue);
    FlushAndCopyChunk(*current, commands);
    m_Retired.push_back(current);
    // With capacity 1024, an aligned size of 500 keeps 1024, while 600 asks for 2400. The result
    // is capped to fit the 32-bit capacity.
    const uint64_t grown = current->capacity < 2 * aligned ? 4 * aligned : current->capacity;
    VKUploadChunk* next = TakeChunk(uint32_t(grown < UINT32_MAX ? grown : UINT32_MAX));
    m_Current.store(next, std::memory_order_release);
    if (!TryAllocate(next, aligned, size, result))
        return VKUploadAllocation{};
    return result;
}

// Without a command buffer, a chunk switch performs only the flushing half and records no copy.
VKUploadAllocation VKUploadRing::AllocateNoCopy(uint64_t size, uint64_t fenceValue)
{
    return Allocate(size, nullptr, fenceValue);
}

void VKUploadRing::FlushAndCopyChunk(VKUploadChunk& chunk, VKCommandBuffer* commands)
{
    const uint64_t written = chunk.writeOffset.load(std::memory_order_acquire);
    // Failed allocations push the offset past the end, so it is clamped to the capacity.
    const uint32_t end = uint32_t(written < chunk.capacity ? written : chunk.capacity);
    if (m_NonCoherent && chunk.flushedOffset < end && chunk.hostBuffer != nullptr && m_FlushList != nullptr)
    {
        // Vulkan wants flush ranges in whole atoms. With atom 64, flushed 100 and end 200, start
        // is 64 and length is 136 rounded up to 192.
        const uint64_t start = chunk.flushedOffset / m_NonCoherentAtomSize * m_NonCoherentAtomSize;
        const uint64_t length = RoundUpTo(end - start, m_NonCoherentAtomSize);
        VkMappedMemoryRange range = {};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = chunk.hostBuffer->GetAllocation()->memory;
        range.offset = chunk.hostBuffer->GetAllocation()->offset + start;
        range.size = length;
        m_FlushList->AddRange(range);
        chunk.flushedOffset = end;
    }
    // Tracked apart from the flush, because a flush without commands advances flushedOffset and
    // the bytes must still be copied later. Source and destination offsets are equal, so an
    // allocation's offset holds in either buffer.
    if (chunk.deviceBuffer != nullptr && commands != nullptr && chunk.copiedOffset < end && chunk.hostBuffer != nullptr)
    {
        const VkBufferCopy region = {chunk.copiedOffset, chunk.copiedOffset, end - chunk.copiedOffset};
        commands->CopyBuffer(chunk.hostBuffer->GetBuffer(), chunk.deviceBuffer->GetBuffer(), 1, &region);
        chunk.copiedOffset = end;
        chunk.hostBuffer->SetLastUse(commands->GetFenceValue());
        chunk.deviceBuffer->SetLastUse(commands->GetFenceValue());
    }
}

void VKUploadRing::FlushAndCopy(VKCommandBuffer* commands)
{
    MutexAutoLock lock(m_Mutex);
    if (VKUploadChunk* current = m_Current.load(std::memory_order_acquire))
        FlushAndCopyChunk(*current, commands);
}

void VKUploadRing::Flush()
{
    if (!m_NonCoherent)
        return;
    FlushAndCopy(nullptr);
}

// The ranges reach m_FlushList through Flush; the argument is not used.
void VKUploadRing::AddWrittenRanges(VKMemoryFlushList&)
{
    Flush();
}
