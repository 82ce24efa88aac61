/*
 * Serves memory requests by advancing an offset inside one current block, without a lock while the
 * block has room. Allocate and Deallocate meet in each block's atomic word: one adds a live
 * allocation, the other subtracts it. When a request does not fit, Allocate takes the mutex, has
 * the block replaced and tries again. A retired block is recycled by whichever step leaves it with
 * no live allocations, so the two paths must agree on who that is.
 */
#include "Modules/transport/TransportLinearAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

namespace qnet
{
namespace
{
struct AllocationHeader
{
    uint64_t tag;
    // The block, or the overflow allocation's start with bit 0 set.
    uintptr_t owner;
};
// RoundAlignment never returns less than 16, so a header of exactly this size fits in front of any
// aligned start.
static_assert(sizeof(AllocationHeader) == 16);

constexpr uint64_t kTagSalt = 0x514E45544C494E41ull;
// Example: 0x280000030 is a retired block with two live allocations and its offset at 48.
constexpr uint64_t kOffsetMask = 0x7FFFFFFFull;
constexpr uint64_t kRetired = 1ull << 31;
constexpr uint64_t kOneAllocation = 1ull << 32;

// Gives a power of two, which AlignUp's mask depends on: 0 becomes 16, 24 becomes 32.
size_t RoundAlignment(size_t alignment)
{
    size_t rounded = 16;
    while (rounded < alignment)
        rounded <<= 1;
    return rounded;
}

uintptr_t AlignUp(uintptr_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
}

AllocationHeader* HeaderOf(const void* pointer)
{
    return reinterpret_cast<AllocationHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(pointer))) - 1;
}
} // namespace

// No block is made here; the first Allocate finds no current block and makes one. The size is
// capped so that any offset fits the word's 31 bits.
TransportLinearAllocator::TransportLinearAllocator(MemoryLabel label, size_t blockSize, size_t alignment, const char* name)
    : m_Name(name)
    , m_Label(label)
    , m_BlockSize(blockSize < kOffsetMask ? blockSize : kOffsetMask)
    , m_Alignment(RoundAlignment(alignment))
    , m_Tag(reinterpret_cast<uintptr_t>(this) ^ kTagSalt)
    , m_Blocks(label)
    , m_FreeBlocks(label)
{
}

TransportLinearAllocator::~TransportLinearAllocator()
{
    // m_Blocks lists current, retired and free blocks alike, so the free list needs no pass of its
    // own.
    for (Block* block : m_Blocks)
    {
        FreeWithLabel(block->memory, m_Label);
        delete block;
    }
}

void* TransportLinearAllocator::Allocate(size_t size, size_t alignment)
{
    alignment = RoundAlignment(alignment < m_Alignment ? m_Alignment : alignment);
    // What a fresh block cannot hold goes to the overflow label at once.
    if (size > m_BlockSize || sizeof(AllocationHeader) + size + alignment > m_BlockSize)
        return AllocateOverflow(size, alignment);
    // The size test above guarantees that an empty block can hold the request, so a retry on a
    // fresh block fails only if other threads fill it first.
    for (;;)
    {
        Block* block = m_Current.load(std::memory_order_acquire);
        if (block != nullptr)
        {
            uintptr_t base = reinterpret_cast<uintptr_t>(block->memory);
            uint64_t word = block->word.load(std::memory_order_acquire);
            while ((word & kRetired) == 0)
            {
                // In an empty block, 20 bytes at alignment 16 start at offset 16 and end at 48,
                // where the next header can go.
                uintptr_t start = AlignUp(base + (word & kOffsetMask) + sizeof(AllocationHeader), alignment);
                uintptr_t end = AlignUp(start + size, 16) - base;
                if (end > m_BlockSize)
                    break;
                uint64_t next = (word & ~kOffsetMask) + kOneAllocation + end;
                // A failed exchange reloads word, so the retired bit and the fit are checked again
                // before the next try.
                if (block->word.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire))
                {
                    AllocationHeader* header = reinterpret_cast<AllocationHeader*>(start) - 1;
                    header->tag = m_Tag;
                    header->owner = reinterpret_cast<uintptr_t>(block);
                    return reinterpret_cast<void*>(start);
                }
            }
        }
        MutexAutoLock lock(m_Lock);
        ReplaceCurrentBlock(block);
        if (m_Current.load(std::memory_order_relaxed) == nullptr)
            return AllocateOverflow(size, alignment);
    }
}

void TransportLinearAllocator::ReplaceCurrentBlock(Block* full)
{
    if (m_Current.load(std::memory_order_relaxed) != full)
        return; // another thread has changed blocks meanwhile
    if (full != nullptr)
    {
        // Once retired no allocation is cut from it; whoever brings its count to
        // zero, this retirement or the last Deallocate, puts it on the free list.
        uint64_t before = full->word.fetch_or(kRetired, std::memory_order_acq_rel);
        // With no live allocation left, no later Deallocate could recycle the block. It may be
        // taken straight back below.
        if ((before >> 32) == 0)
            RecycleBlock(full);
    }
    Block* next = nullptr;
    if (!m_FreeBlocks.empty())
    {
        next = m_FreeBlocks.back();
        m_FreeBlocks.pop_back();
    }
    else
    {
        void* memory = MallocWithLabel(m_BlockSize, m_Alignment, m_Label, kMemoryOptionNullAllowed);
        if (memory != nullptr)
        {
            next = new Block;
            next->memory = static_cast<uint8_t*>(memory);
            next->word.store(kRetired, std::memory_order_relaxed);
            m_Blocks.push_back(next);
        }
    }
    // One store clears offset, count and retired bit, and it comes before the block is published
    // as current.
    if (next != nullptr)
        next->word.store(0, std::memory_order_release);
    // Null is stored when no memory was available; Allocate then overflows, and the next call
    // tries for a block again.
    m_Current.store(next, std::memory_order_release);
}

void TransportLinearAllocator::RecycleBlock(Block* block)
{
    // The word stays retired while the block waits, so a thread that read it as
    // current long ago cannot cut from it.
    block->word.store(kRetired, std::memory_order_release);
    m_FreeBlocks.push_back(block);
}

void* TransportLinearAllocator::AllocateOverflow(size_t size, size_t alignment)
{
    // The header sits in the 'alignment' bytes in front of the allocation.
    uint8_t* memory = static_cast<uint8_t*>(
        MallocWithLabel(alignment + size, alignment, kMemTempOverflow, kMemoryOptionNullAllowed));
    if (memory == nullptr)
        return nullptr;
    AllocationHeader* header = reinterpret_cast<AllocationHeader*>(memory + alignment) - 1;
    header->tag = m_Tag;
    // The memory is aligned to at least 16, so bit 0 is free to serve as the flag. With alignment
    // 64 the header lies at byte 48 and the caller gets byte 64.
    header->owner = reinterpret_cast<uintptr_t>(memory) | 1;
    m_LiveOverflow.fetch_add(1, std::memory_order_relaxed);
    return memory + alignment;
}

void TransportLinearAllocator::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    AllocationHeader* header = HeaderOf(pointer);
    if (header->tag != m_Tag)
    {
        LogMessage("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", 0, "", 0, 1);
        return;
    }
    // This must precede the release below: once the count drops, the block may be reused and the
    // header belongs to someone else.
    header->tag = 0;
    if ((header->owner & 1) != 0)
    {
        m_LiveOverflow.fetch_sub(1, std::memory_order_relaxed);
        FreeWithLabel(reinterpret_cast<void*>(header->owner & ~static_cast<uintptr_t>(1)), kMemTempOverflow);
        return;
    }
    Block* block = reinterpret_cast<Block*>(header->owner);
    uint64_t before = block->word.fetch_sub(kOneAllocation, std::memory_order_acq_rel);
    // A current block whose count reaches zero is not rewound; it goes on from its offset until it
    // is retired.
    if ((before >> 32) == 1 && (before & kRetired) != 0)
    {
        MutexAutoLock lock(m_Lock);
        RecycleBlock(block);
    }
}

bool TransportLinearAllocator::IsBlockAllocation(const void* pointer)
{
    // The tag is not checked here, so the pointer must be a live allocation.
    return (HeaderOf(pointer)->owner & 1) == 0;
}

uint32_t TransportLinearAllocator::GetBlockCount()
{
    MutexAutoLock lock(m_Lock);
    return static_cast<uint32_t>(m_Blocks.size());
}

uint32_t TransportLinearAllocator::GetFreeBlockCount()
{
    MutexAutoLock lock(m_Lock);
    return static_cast<uint32_t>(m_FreeBlocks.size());
}
} // namespace qnet
