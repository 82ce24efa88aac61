#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Memory for transport messages that may wait long (a reassembled message until the
// script reads it, an event until it is taken), allocated on one thread and freed on
// any other. Allocations are cut from the current block of a fixed size with a
// compare-exchange on one word per block that holds both the block's offset and its
// count of live allocations; a block that is full is retired and goes back to the
// free blocks as soon as its last allocation is freed, whenever that is, so no
// allocation has a lifetime bound. A request larger than a block is a plain
// allocation under the temporary-overflow label, flagged in its header so that
// Deallocate frees it that way.
//
// Every allocation has a 16-byte header in front of it carrying the allocator's tag;
// Deallocate of a pointer without it logs "Invalid memory pointer was detected in
// ThreadsafeLinearAllocator::Deallocate!" and leaves it alone (a second Deallocate of
// one pointer meets a cleared tag). The mutex is taken only to change blocks.
namespace qnet
{
class TransportLinearAllocator
{
public:
    // 'label' is that of the blocks; 'alignment' is the blocks' own alignment and the
    // least any allocation gets.
    TransportLinearAllocator(MemoryLabel label, size_t blockSize, size_t alignment, const char* name);
    ~TransportLinearAllocator();
    TransportLinearAllocator(const TransportLinearAllocator&) = delete;
    TransportLinearAllocator& operator=(const TransportLinearAllocator&) = delete;

    // Null only when an overflow allocation fails.
    void* Allocate(size_t size, size_t alignment);
    void Deallocate(void* pointer);

    const char* GetName() const { return m_Name; }
    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetAlignment() const { return m_Alignment; }
    // Blocks made so far, and those of them waiting on the free list.
    uint32_t GetBlockCount();
    uint32_t GetFreeBlockCount();
    // Overflow allocations not yet freed.
    uint32_t GetLiveOverflowCount() const { return m_LiveOverflow.load(std::memory_order_relaxed); }
    // Whether the allocation came from a block of this allocator (false for an
    // overflow allocation).
    static bool IsBlockAllocation(const void* pointer);

private:
    struct Block
    {
        uint8_t* memory = nullptr;
        // Bits 0-30 the offset of the next free byte, bit 31 set once the block is
        // retired (no more allocations from it), bits 32-63 its live allocations.
        std::atomic<uint64_t> word{0};
    };

    void* AllocateOverflow(size_t size, size_t alignment);
    // With m_Lock held: retires 'full' when it is still current and makes another
    // block current.
    void ReplaceCurrentBlock(Block* full);
    // With m_Lock held.
    void RecycleBlock(Block* block);

    const char* m_Name;
    MemoryLabel m_Label;
    size_t m_BlockSize;
    size_t m_Alignment;
    uint64_t m_Tag;
    std::atomic<Block*> m_Current{nullptr};
    std::atomic<uint32_t> m_LiveOverflow{0};
    Mutex m_Lock;
    // Under the allocator's own label.
    dynamic_array<Block*> m_Blocks;
    dynamic_array<Block*> m_FreeBlocks;
};
} // namespace qnet
