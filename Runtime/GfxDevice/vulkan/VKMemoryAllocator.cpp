/*
 * Hands out Vulkan device memory, either one memory object per request or blocks cut from larger
 * chunks, and collects the mapped ranges that have to be flushed. AllocateBufferMemory and
 * AllocateImageMemory query the object's requirements, pick a memory type, call the allocator they
 * are given and bind the result. The block allocator keeps one heap per memory type, created on
 * first use and published through atomics, and takes both its chunks and its fall-back memory from
 * the direct allocator. A record has to be freed through the allocator that returned it, because
 * blockHandle decides where it goes.
 */
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"

#include "Runtime/GfxDevice/vulkan/BuddyAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <bit>

namespace
{
VKDirectMemoryAllocator s_DefaultAllocator;

// Zero gives 1, an exact power stays as it is, and 300 gives 512.
uint32_t RoundUpToPowerOfTwo(uint64_t value)
{
    return uint32_t(std::bit_ceil(value < 1 ? 1 : value));
}

// Shared by buffers and images, which differ only in the bind call passed in. That call runs only
// for a valid allocation, so a failure leaves the object unbound.
template<typename Bind>
VKMemoryAllocation AllocateAndBind(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VKMemoryAllocator& allocator, const VkMemoryRequirements& requirements, VkMemoryPropertyFlags requiredFlags,
    Bind bind)
{
    for (uint32_t i = 0; i < VK_MAX_MEMORY_TYPES && i < properties.memoryTypeCount; ++i)
    {
        // The masked flags must equal the whole required set; a plain non-zero test would accept a
        // type that has only one of two required flags.
        if ((requirements.memoryTypeBits & (1u << i)) == 0 ||
            (properties.memoryTypes[i].propertyFlags & requiredFlags) != requiredFlags)
            continue;
        // Only the first matching type is tried.
        const VKMemoryAllocation allocation =
            allocator.Allocate(device, properties, requirements.size, i, requirements.alignment);
        if (allocation.IsValid())
            bind(allocation);
        return allocation;
    }
    return VKMemoryAllocation{};
}
}

VKMemoryAllocation VKDirectMemoryAllocator::Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VkDeviceSize size, uint32_t memoryTypeIndex, VkDeviceSize)
{
    VKMemoryAllocation allocation;
    allocation.size = size;
    // An index outside the table gets no flags, so the array is not read past its end and the
    // memory is not mapped below.
    allocation.propertyFlags = memoryTypeIndex < VK_MAX_MEMORY_TYPES ? properties.memoryTypes[memoryTypeIndex].propertyFlags : 0;
    allocation.memoryTypeIndex = memoryTypeIndex;
    VkMemoryAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = size;
    info.memoryTypeIndex = memoryTypeIndex;
    // Returns a fresh record because this one already carries a size and flags, and a failure must
    // be all zero.
    if (g_Vulkan.vkAllocateMemory(device, &info, nullptr, &allocation.memory) != VK_SUCCESS ||
        allocation.memory == VK_NULL_HANDLE)
        return VKMemoryAllocation{};
    // Vulkan does not allow a memory object to be mapped twice at once, so it is mapped here in
    // full and blocks cut from it share this address.
    if ((allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0)
        g_Vulkan.vkMapMemory(device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &allocation.mapped);
    return allocation;
}

// An all-zero record passes both tests and does nothing, so the block allocator's destructor can
// hand over chunk slots that never got memory.
void VKDirectMemoryAllocator::Free(VkDevice device, const VKMemoryAllocation& allocation)
{
    if (allocation.mapped != nullptr)
        g_Vulkan.vkUnmapMemory(device, allocation.memory);
    if (allocation.memory != VK_NULL_HANDLE)
        g_Vulkan.vkFreeMemory(device, allocation.memory, nullptr);
}

VKMemoryAllocator& GetDefaultVKMemoryAllocator()
{
    return s_DefaultAllocator;
}

// The state of one memory type. The buddy allocator sees all chunks as a single run of offsets;
// dividing an offset by the chunk size gives the chunk. The table points at elements of chunks, so
// neither array may be resized once the heap is published.
struct VKBlockMemoryAllocator::Heap
{
    Mutex mutex;
    // Kept for the destructor, which is passed no device.
    VkDevice device = VK_NULL_HANDLE;
    BuddyAllocator buddy;
    dynamic_array<VKMemoryAllocation> chunks{kMemDynamicArray};
    // Null while the chunk has no memory; read without the lock first.
    dynamic_array<std::atomic<const VKMemoryAllocation*>> table{kMemDynamicArray};
};

VKBlockMemoryAllocator::VKBlockMemoryAllocator(uint32_t minimumBlockSize, uint32_t chunkSize, uint32_t chunkCount)
    : m_MinimumBlockSize(minimumBlockSize), m_ChunkSize(chunkSize), m_ChunkCount(chunkCount)
{
}

// Takes no lock, so no other thread may still be using the allocator, and the device must still
// exist. Blocks not yet freed lose their memory along with their chunk.
VKBlockMemoryAllocator::~VKBlockMemoryAllocator()
{
    for (std::atomic<Heap*>& slot : m_Heaps)
    {
        Heap* heap = slot.load(std::memory_order_acquire);
        if (heap == nullptr)
            continue;
        for (const VKMemoryAllocation& chunk : heap->chunks)
            GetDefaultVKMemoryAllocator().Free(heap->device, chunk);
        QuarnDelete(heap, kMemGfxDevice);
        slot.store(nullptr, std::memory_order_relaxed);
    }
}

// Looks for the heap without the lock, then again under it, so two threads making the first
// request for a type create one heap between them.
VKBlockMemoryAllocator::Heap* VKBlockMemoryAllocator::FindOrCreateHeap(VkDevice device,
    const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeIndex, VkDeviceSize alignment)
{
    std::atomic<Heap*>& slot = m_Heaps[memoryTypeIndex];
    if (Heap* heap = slot.load(std::memory_order_acquire))
        return heap;
    MutexAutoLock lock(m_Mutex);
    if (Heap* heap = slot.load(std::memory_order_acquire))
        return heap;
    Heap* heap = QUARN_NEW(Heap, kMemGfxDevice);
    heap->device = device;
    // The first request of a memory type fixes its smallest block for good. With a minimum of 256,
    // a first alignment of 1024 gives 1024; a first alignment of 64 gives 256, and a later request
    // aligned to 4096 then gets its own memory object.
    const uint64_t smallest = alignment > m_MinimumBlockSize ? alignment : m_MinimumBlockSize;
    heap->buddy.Initialize(kMemGfxDevice, RoundUpToPowerOfTwo(smallest), m_ChunkSize, m_ChunkCount);
    heap->chunks.resize_initialized(m_ChunkCount, true);
    heap->table.resize_initialized(m_ChunkCount, true);
    {
        MutexAutoLock heapLock(heap->mutex);
        heap->chunks[0] = GetDefaultVKMemoryAllocator().Allocate(device, properties, m_ChunkSize, memoryTypeIndex, 0);
        // If the first chunk fails, the heap is still published with an empty table entry, and
        // FindOrCreateChunk tries again on a later request.
        if (heap->chunks[0].IsValid())
            heap->table[0].store(&heap->chunks[0], std::memory_order_release);
    }
    // Published last, with release order, so a thread that finds the pointer also sees the
    // finished heap.
    slot.store(heap, std::memory_order_release);
    return heap;
}

// Uses the same double check as the heap, under the heap's own mutex, so making a chunk for one
// memory type does not hold up another. After a failure the entry stays null and the next request
// for the chunk retries.
const VKMemoryAllocation* VKBlockMemoryAllocator::FindOrCreateChunk(Heap& heap,
    const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeIndex, uint32_t chunkIndex)
{
    if (const VKMemoryAllocation* chunk = heap.table[chunkIndex].load(std::memory_order_acquire))
        return chunk;
    MutexAutoLock lock(heap.mutex);
    if (const VKMemoryAllocation* chunk = heap.table[chunkIndex].load(std::memory_order_acquire))
        return chunk;
    heap.chunks[chunkIndex] =
        GetDefaultVKMemoryAllocator().Allocate(heap.device, properties, m_ChunkSize, memoryTypeIndex, 0);
    if (!heap.chunks[chunkIndex].IsValid())
        return nullptr;
    heap.table[chunkIndex].store(&heap.chunks[chunkIndex], std::memory_order_release);
    return &heap.chunks[chunkIndex];
}

VKMemoryAllocation VKBlockMemoryAllocator::Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VkDeviceSize size, uint32_t memoryTypeIndex, VkDeviceSize alignment)
{
    if (memoryTypeIndex >= kMaxMemoryTypes)
        return GetDefaultVKMemoryAllocator().Allocate(device, properties, size, memoryTypeIndex, alignment);
    Heap* heap = FindOrCreateHeap(device, properties, memoryTypeIndex, alignment);
    // Buddy blocks start at multiples of the smallest block, so an alignment up to that size holds
    // without further work. The size test also keeps the cast to 32 bits below from losing bits.
    const bool fits = alignment <= heap->buddy.GetMinBlockSize() && size <= m_ChunkSize;
    const uint32_t handle = fits ? heap->buddy.Allocate(uint32_t(size)) : 0;
    if (handle != 0)
    {
        // With chunks of 0x40000, offset 0x50100 lies in chunk 1 at 0x10100 within that chunk's
        // memory.
        const uint32_t offset = handle & BuddyAllocator::kOffsetMask;
        const uint32_t chunkIndex = offset / m_ChunkSize;
        const VKMemoryAllocation* chunk = FindOrCreateChunk(*heap, properties, memoryTypeIndex, chunkIndex);
        if (chunk != nullptr)
        {
            VKMemoryAllocation allocation;
            allocation.memory = chunk->memory;
            allocation.offset = offset % m_ChunkSize;
            allocation.size = heap->buddy.GetBlockSize(handle);
            // Already moved to the block's start, so callers write from mapped directly and must
            // not add offset again.
            allocation.mapped = chunk->mapped != nullptr ? static_cast<char*>(chunk->mapped) + allocation.offset : nullptr;
            allocation.propertyFlags = chunk->propertyFlags;
            allocation.memoryTypeIndex = chunk->memoryTypeIndex;
            allocation.blockHandle = handle;
            return allocation;
        }
        // The block is no use without its chunk's memory: hand it back before the
        // dedicated fall-back.
        heap->buddy.Free(handle);
    }
    return GetDefaultVKMemoryAllocator().Allocate(device, properties, size, memoryTypeIndex, alignment);
}

// A block goes back to its heap's buddy allocator while the chunk stays allocated and mapped for
// reuse. Handle 0 marks memory from the direct path, which is released at once.
void VKBlockMemoryAllocator::Free(VkDevice device, const VKMemoryAllocation& allocation)
{
    if (allocation.blockHandle == 0)
    {
        GetDefaultVKMemoryAllocator().Free(device, allocation);
        return;
    }
    if (allocation.memoryTypeIndex >= kMaxMemoryTypes)
        return;
    if (Heap* heap = m_Heaps[allocation.memoryTypeIndex].load(std::memory_order_acquire))
        heap->buddy.Free(uint32_t(allocation.blockHandle));
}

uint32_t VKBlockMemoryAllocator::GetAllocatedChunkCount(uint32_t memoryTypeIndex) const
{
    const Heap* heap = memoryTypeIndex < kMaxMemoryTypes ? m_Heaps[memoryTypeIndex].load(std::memory_order_acquire) : nullptr;
    uint32_t count = 0;
    if (heap != nullptr)
    {
        for (const auto& entry : heap->table)
            count += entry.load(std::memory_order_acquire) != nullptr ? 1 : 0;
    }
    return count;
}

// Null for a type or chunk index out of range, a type not yet used or a chunk without memory. The
// pointer stays good until the allocator is destroyed.
const VKMemoryAllocation* VKBlockMemoryAllocator::GetChunk(uint32_t memoryTypeIndex, uint32_t chunkIndex) const
{
    const Heap* heap = memoryTypeIndex < kMaxMemoryTypes ? m_Heaps[memoryTypeIndex].load(std::memory_order_acquire) : nullptr;
    if (heap == nullptr || chunkIndex >= heap->table.size())
        return nullptr;
    return heap->table[chunkIndex].load(std::memory_order_acquire);
}

VKMemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VKMemoryAllocator& allocator, VkBuffer buffer, VkMemoryPropertyFlags requiredFlags)
{
    if (buffer == VK_NULL_HANDLE)
        return VKMemoryAllocation{};
    VkMemoryRequirements requirements = {};
    g_Vulkan.vkGetBufferMemoryRequirements(device, buffer, &requirements);
    return AllocateAndBind(device, properties, allocator, requirements, requiredFlags,
        [device, buffer](const VKMemoryAllocation& allocation) {
            // The offset matters for a block, whose memory handle is shared with the other blocks
            // of its chunk.
            g_Vulkan.vkBindBufferMemory(device, buffer, allocation.memory, allocation.offset);
        });
}

VKMemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VKMemoryAllocator& allocator, VkImage image, VkMemoryPropertyFlags requiredFlags)
{
    if (image == VK_NULL_HANDLE)
        return VKMemoryAllocation{};
    VkMemoryRequirements requirements = {};
    g_Vulkan.vkGetImageMemoryRequirements(device, image, &requirements);
    return AllocateAndBind(device, properties, allocator, requirements, requiredFlags,
        [device, image](const VKMemoryAllocation& allocation) {
            g_Vulkan.vkBindImageMemory(device, image, allocation.memory, allocation.offset);
        });
}

// The given offset counts from the allocation's start, while Vulkan counts from the start of the
// memory object.
VkMappedMemoryRange MakeMappedRange(const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size)
{
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = allocation.memory;
    range.offset = allocation.offset + offset;
    // VK_WHOLE_SIZE is worked out here because Vulkan would take it to the end of the memory
    // object, across other blocks. For a 0x200 block, offset 0x180 leaves 0x80; an offset at or
    // past the end gives 0.
    range.size = size == VK_WHOLE_SIZE ? (offset < allocation.size ? allocation.size - offset : 0) : size;
    return range;
}

void FlushMappedRange(VkDevice device, const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size)
{
    const VkMappedMemoryRange range = MakeMappedRange(allocation, offset, size);
    g_Vulkan.vkFlushMappedMemoryRanges(device, 1, &range);
}

// For reading on the host what the device wrote, the opposite direction to FlushMappedRange.
void InvalidateMappedRange(VkDevice device, const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size)
{
    const VkMappedMemoryRange range = MakeMappedRange(allocation, offset, size);
    g_Vulkan.vkInvalidateMappedMemoryRanges(device, 1, &range);
}

// The first taker sees 0 and goes on; a second sees 1 and waits. The first one's Unlock then sees
// 2 and signals, and the second one's sees 1 and does not. A thread that already holds the lock
// would wait for itself.
void SemaphoreLock::Lock()
{
    if (m_Count.fetch_add(1, std::memory_order_acquire) > 0)
        m_Semaphore.Wait();
}

void SemaphoreLock::Unlock()
{
    if (m_Count.fetch_sub(1, std::memory_order_release) > 1)
        m_Semaphore.Signal();
}

VKMemoryFlushList::VKMemoryFlushList(bool threaded, VkDevice device) : m_Threaded(threaded), m_Device(device)
{
}

// The list keeps the bare pointer and has no way to remove it, so the ring must outlive the list's
// use. m_Rings is read without the lock, so register before other threads add ranges.
void VKMemoryFlushList::RegisterUploadRing(VKMappedRangeSource* ring)
{
    if (ring != nullptr)
        m_Rings.push_back(ring);
}

void VKMemoryFlushList::AddRange(const VkMappedMemoryRange& range)
{
    if (m_Rings.empty())
        return;
    if (!m_Threaded)
    {
        m_Pending.push_back(range);
        return;
    }
    m_Lock.Lock();
    m_Pending.push_back(range);
    m_Lock.Unlock();
}

// Unthreaded, it flushes what AddRange has gathered and empties the list, without asking the
// rings. Threaded, the ranges stay pending, so a second Flush before Reset flushes them again.
void VKMemoryFlushList::Flush()
{
    if (m_Rings.empty())
        return;
    if (!m_Threaded)
    {
        if (!m_Pending.empty())
            g_Vulkan.vkFlushMappedMemoryRanges(m_Device, uint32_t(m_Pending.size()), m_Pending.data());
        m_Pending.clear();
        return;
    }
    // Asked before the lock is taken, since a ring reports through AddRange, which takes the same
    // lock.
    for (VKMappedRangeSource* ring : m_Rings)
        ring->AddWrittenRanges(*this);
    m_Lock.Lock();
    // The copy lets other threads go on adding during the driver call. It is a shared member, so
    // only one thread may flush at a time.
    m_FlushCopy = m_Pending;
    m_Lock.Unlock();
    if (!m_FlushCopy.empty())
        g_Vulkan.vkFlushMappedMemoryRanges(m_Device, uint32_t(m_FlushCopy.size()), m_FlushCopy.data());
}

// Also drops ranges added since the last Flush, so call it once the frame's ranges have been
// flushed.
void VKMemoryFlushList::Reset()
{
    if (m_Rings.empty())
        return;
    m_Lock.Lock();
    m_Pending.clear();
    m_Lock.Unlock();
}
