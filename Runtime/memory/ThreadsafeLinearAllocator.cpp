/*
 * Serves short-lived memory by bumping an atomic offset through malloc'ed blocks, and falls back
 * to the TempOverflow label when no block can take a request. A 16-byte header before the returned
 * pointer records the size, the origin and the frame, so Release can route a piece back without a
 * search. SwitchBlock picks the next block under the mutex; a current index of -1 means that none
 * has room, and a release that empties a block then reopens it. FrameMaintenance rotates four
 * per-frame counters to spot pieces that live too long.
 */
#include "Runtime/memory/ThreadsafeLinearAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/LogHook.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint32_t kLiveTag = 0x0D06F00D;
constexpr uint32_t kReleasedTag = 0x0DCDCDCD;
constexpr uint32_t kTagMask = 0x0FFFFFFF;
// Location layout: bits 0 to 7 hold the block index, bit 8 the overflow flag, bits 9 and up the
// distance. A distance of 27 in block 2 is stored as 27 * 512 + 2 = 13826.
constexpr uint32_t kOverflowBit = 1u << 8;
constexpr uint32_t kLinearBlockIndexMask = 0xFF;
constexpr int kDistanceShift = 9;

// The 16 bytes before every returned pointer.
struct AllocationHeader
{
    uint64_t size;
    uint32_t location; // block index, overflow bit, distance to the piece start
    uint32_t tag;      // live or released tag, frame index in bits 28 to 31
};
static_assert(sizeof(AllocationHeader) == 16, "header size");

inline AllocationHeader* AllocationHeaderOf(const void* ptr)
{
    return reinterpret_cast<AllocationHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(AllocationHeader));
}
}

// If the block table cannot be allocated, the block limit becomes 0, so SwitchBlock fails and
// requests go to TempOverflow. The mutex is not taken because no other thread can know the object
// yet.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name)
    : BaseAllocator(name)
    , m_Blocks(static_cast<Block*>(calloc(size_t(maxBlocks), sizeof(Block))))
    , m_BlockSize(blockSize)
    , m_MaxBlocks(m_Blocks != nullptr ? maxBlocks : 0)
{
    for (std::atomic<int32_t>& counter : m_FrameAllocations)
        counter.store(0, std::memory_order_relaxed);
    SwitchBlock();
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    {
        MutexAutoLock lock(m_Mutex);
        const int created = m_BlocksCreated.load(std::memory_order_acquire);
        for (int i = 0; i < created; ++i)
            free(m_Blocks[i].memory);
        m_BlocksCreated.store(0, std::memory_order_release);
    }
    free(m_Blocks);
}

bool ThreadsafeLinearAllocator::SwitchBlock()
{
    const int current = m_CurrentBlock.load(std::memory_order_acquire);
    const int created = m_BlocksCreated.load(std::memory_order_acquire);
    for (int i = 0; i < created; ++i)
    {
        if (i != current && m_Blocks[i].liveAllocations.load(std::memory_order_acquire) == 0)
        {
            m_Blocks[i].usedOffset.store(0, std::memory_order_relaxed);
            m_CurrentBlock.store(i, std::memory_order_release);
            return true;
        }
    }
    if (created >= m_MaxBlocks)
        return false;
    char* memory = static_cast<char*>(malloc(size_t(m_BlockSize)));
    if (memory == nullptr)
        return false;
    Block& block = m_Blocks[created];
    block.memory = memory;
    block.usedOffset.store(0, std::memory_order_relaxed);
    block.liveAllocations.store(0, std::memory_order_relaxed);
    // Published after the block's fields are set: Contains and the size queries read the count
    // without the mutex and then use the entries below it.
    m_BlocksCreated.store(created + 1, std::memory_order_release);
    m_CurrentBlock.store(created, std::memory_order_release);
    return true;
}

void* ThreadsafeLinearAllocator::Allocate(size_t size, uint32_t alignment)
{
    // Worst case: 16 header bytes plus alignment - 1 bytes of padding. A request of 100 bytes
    // aligned to 16 takes 131.
    const size_t pieceBytes = size + alignment + 15;
    char* piece = nullptr;
    uint32_t location = 0;

    if (pieceBytes < size_t(m_BlockSize))
    {
        for (;;)
        {
            const int index = m_CurrentBlock.load(std::memory_order_acquire);
            if (index == -1)
                break;
            Block& block = m_Blocks[index];
            // The live count goes up before the range is claimed, because a count of zero marks
            // the block as reusable.
            block.liveAllocations.fetch_add(1, std::memory_order_acq_rel);
            const int32_t end = block.usedOffset.fetch_add(int32_t(pieceBytes), std::memory_order_acq_rel) + int32_t(pieceBytes);
            // With a block size of 1024 and an offset of 900, a piece of 131 ends at 1031 and
            // fails. The offset is not rolled back, so later requests fail here too until the
            // block is reset.
            if (end <= m_BlockSize)
            {
                piece = block.memory + end - int32_t(pieceBytes);
                location = uint32_t(index);
                break;
            }
            block.liveAllocations.fetch_sub(1, std::memory_order_acq_rel);

            MutexAutoLock lock(m_Mutex);
            // Another thread may have switched blocks while this one waited for the mutex; then
            // the loop simply retries on the new block.
            if (m_CurrentBlock.load(std::memory_order_acquire) == index && !SwitchBlock())
            {
                int expected = index;
                m_CurrentBlock.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
                break;
            }
        }
    }

    if (piece == nullptr)
    {
        m_OverflowAllocations.fetch_add(1, std::memory_order_relaxed);
        piece = static_cast<char*>(MallocWithLabel(pieceBytes, 16, kMemTempOverflow));
        if (piece == nullptr)
        {
            m_OverflowAllocations.fetch_sub(1, std::memory_order_relaxed);
            return nullptr;
        }
        location = kOverflowBit;
    }

    // The alignment must be a power of two. A piece at 0x1005 with alignment 16 gives 0x1020: the
    // header sits at 0x1010 and the distance is 27.
    char* ptr = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(piece) + 16 + alignment - 1) & ~uintptr_t(alignment - 1));
    const int frame = __atomic_load_n(&m_FrameIndex, __ATOMIC_RELAXED);
    AllocationHeader* header = AllocationHeaderOf(ptr);
    header->size = size;
    header->location = location | (uint32_t(ptr - piece) << kDistanceShift);
    header->tag = kLiveTag | (uint32_t(frame) << 28);
    m_FrameAllocations[frame].fetch_add(1, std::memory_order_relaxed);
    return ptr;
}

void ThreadsafeLinearAllocator::Release(void* ptr)
{
    AllocationHeader* header = AllocationHeaderOf(ptr);
    // A second release finds the released tag and stops here, so the counters are not lowered
    // twice, as long as the memory has not been handed out again.
    if ((header->tag & kTagMask) != kLiveTag)
    {
        LogThroughHook("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", 0, "", 145, 0x1);
        return;
    }
    const uint32_t frame = header->tag >> 28;
    header->tag = kReleasedTag | (frame << 28);
    m_FrameAllocations[frame].fetch_sub(1, std::memory_order_relaxed);

    const uint32_t location = header->location;
    if ((location & kOverflowBit) != 0)
    {
        FreeWithLabel(static_cast<char*>(ptr) - (location >> kDistanceShift), kMemTempOverflow);
        m_OverflowAllocations.fetch_sub(1, std::memory_order_relaxed);
        return;
    }

    const int index = int(location & kLinearBlockIndexMask);
    Block& block = m_Blocks[index];
    // A result of 1 means this was the block's last live piece. While another block is current,
    // the emptied one is left for SwitchBlock to find.
    if (block.liveAllocations.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_CurrentBlock.load(std::memory_order_acquire) == -1)
    {
        // Every block was full: the emptied one takes requests again.
        MutexAutoLock lock(m_Mutex);
        if (m_CurrentBlock.load(std::memory_order_acquire) == -1)
        {
            block.usedOffset.store(0, std::memory_order_relaxed);
            m_CurrentBlock.store(index, std::memory_order_release);
        }
    }
}

void ThreadsafeLinearAllocator::Deallocate(void* ptr)
{
    if (ptr != nullptr)
        Release(ptr);
}

bool ThreadsafeLinearAllocator::TryDeallocate(void* ptr)
{
    Deallocate(ptr);
    return true;
}

void* ThreadsafeLinearAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    const size_t recorded = AllocationHeaderOf(ptr)->size;
    // Shrinking in place leaves the recorded size as it was, so GetPtrSize keeps reporting the
    // larger one. Growth or a stricter alignment forces a move, and if that fails the old piece
    // stays valid.
    if (recorded >= size && (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) == 0)
        return ptr;
    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, ptr, size < recorded ? size : recorded);
    Deallocate(ptr);
    return moved;
}

bool ThreadsafeLinearAllocator::IsOverflowAllocation(const void* ptr)
{
    return (AllocationHeaderOf(ptr)->location & kOverflowBit) != 0;
}

bool ThreadsafeLinearAllocator::Contains(const void* ptr) const
{
    const char* address = static_cast<const char*>(ptr);
    const int created = m_BlocksCreated.load(std::memory_order_acquire);
    for (int i = 0; i < created; ++i)
        if (address >= m_Blocks[i].memory && address < m_Blocks[i].memory + m_BlockSize)
            return true;
    if (m_OverflowAllocations.load(std::memory_order_relaxed) > 0)
    {
        BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
        // The test against this prevents endless recursion if the label is routed here.
        return overflow != nullptr && overflow != this && overflow->Contains(ptr);
    }
    return false;
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* ptr) const
{
    return size_t(AllocationHeaderOf(ptr)->size);
}

size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    const int created = m_BlocksCreated.load(std::memory_order_acquire);
    for (int i = 0; i < created; ++i)
    {
        if (m_Blocks[i].liveAllocations.load(std::memory_order_relaxed) <= 0)
            continue;
        const int32_t used = m_Blocks[i].usedOffset.load(std::memory_order_relaxed);
        // Failed claims push the offset past the end, so it is capped. The sum includes headers,
        // padding and pieces already released, but not overflow pieces.
        total += size_t(used < m_BlockSize ? used : m_BlockSize);
    }
    return total;
}

size_t ThreadsafeLinearAllocator::GetReservedMemorySize() const
{
    return size_t(m_BlocksCreated.load(std::memory_order_relaxed)) * size_t(m_BlockSize);
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    const int next = (m_FrameIndex + 1) % 4;
    // The slot about to become current still counts pieces from its previous turn. A piece
    // allocated at index 0 survives the steps to 1, 2 and 3; the step back to 0 reports it.
    if (m_FrameAllocations[next].exchange(0, std::memory_order_acq_rel) > 0)
        LogThroughHook("Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak", 0, "", 249, 0x200);
    __atomic_store_n(&m_FrameIndex, next, __ATOMIC_RELAXED);

    if (cleanup)
    {
        const int created = m_BlocksCreated.load(std::memory_order_acquire);
        for (int i = 0; i < created; ++i)
        {
            if (m_Blocks[i].liveAllocations.load(std::memory_order_acquire) > 0)
            {
                LogThroughHook("Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance", 0, "", 259, 0x200);
                break;
            }
        }
    }
}
