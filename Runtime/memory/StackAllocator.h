#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// One thread's temporary memory: allocations are pushed on top of a single block
// and normally released newest first. A block released out of order is only
// flagged; its space comes back once everything above it is gone. A request the
// block cannot hold, and its later release and reallocation, go to the allocator
// of the overflow label.
//
// Used only by its own thread; no lock. The block is resized only while the stack
// is empty, so live pointers never move.
class StackAllocator final : public BaseAllocator
{
public:
    StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override { return AllocateInline(size, alignment); }
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override { ReleaseInline(ptr); }
    // Always true: foreign pointers go to the overflow label's allocator.
    bool TryDeallocate(void* ptr) override
    {
        ReleaseInline(ptr);
        return true;
    }
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    // Applies a waiting block size once the stack is empty.
    void FrameMaintenance(bool cleanup) override;

    // Takes effect at once when the stack is empty, else at the first frame
    // maintenance after it became empty.
    void SetRequestedSize(size_t size);

    // The push and the pop of the top, inline for the manager's TempAlloc path.
    inline void* AllocateInline(size_t size, uint32_t alignment);
    inline void ReleaseInline(void* ptr);
    // Only inside the block: null (nothing changed) when the request does not fit.
    inline void* TryAllocateInBlock(size_t size, uint32_t alignment);
    // Only the top: false (nothing changed) for any other pointer.
    inline bool TryReleaseTop(void* ptr);

    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetRequestedBlockSize() const { return m_RequestedBlockSize; }
    MemoryLabel GetOverflowLabel() const { return m_OverflowLabel; }
    const void* GetBlock() const { return m_Block; }
    bool IsEmpty() const { return m_Top == nullptr; }

private:
    // The last 16 bytes before every allocation.
    struct Header
    {
        char* previousTop;
        uint32_t sizeAndReleased; // size * 2, bit 0: released
        uint32_t unused;
    };

    static Header* HeaderOf(const void* ptr) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(Header)); }
    static size_t SizeOf(const void* ptr) { return HeaderOf(ptr)->sizeAndReleased >> 1; }
    bool InBlock(const void* ptr) const
    {
        const char* address = static_cast<const char*>(ptr);
        return address >= m_Block && address < m_Block + m_BlockSize;
    }
    char* TopEnd() const { return m_TopEnd; }
    BaseAllocator* OverflowAllocator() const;
    void* AllocateOverflow(size_t size, uint32_t alignment);
    // A pointer other than the top: flagged inside the block, else the overflow
    // label's allocator releases it.
    void ReleaseBelowTop(void* ptr);
    void ResizeBlock(size_t size);

    char* m_Block;
    size_t m_BlockSize;
    size_t m_RequestedBlockSize;
    MemoryLabel m_OverflowLabel;
    char* m_Top = nullptr;
    // The end of the top allocation (the block start when empty), kept so that a
    // push does not have to read the top's header.
    char* m_TopEnd;
};

inline void* StackAllocator::TryAllocateInBlock(size_t size, uint32_t alignment)
{
    const uintptr_t mask = uintptr_t(alignment) - 1;
    const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize;
    const uintptr_t candidate = (reinterpret_cast<uintptr_t>(TopEnd()) + mask) & ~mask;
    const size_t headerArea = (sizeof(Header) + mask) & ~mask;
    const size_t needed = (size + headerArea + mask) & ~mask;
    if (candidate >= blockEnd || blockEnd - candidate < needed || size >= (size_t(1) << 31))
        return nullptr;
    char* ptr = reinterpret_cast<char*>(candidate + headerArea);
    Header* header = HeaderOf(ptr);
    header->previousTop = m_Top;
    header->sizeAndReleased = uint32_t(size * 2);
    m_Top = ptr;
    m_TopEnd = ptr + size;
    ++m_NumAllocations;
    m_AllocatedBytes += size;
    m_OverheadBytes += sizeof(Header);
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
    return ptr;
}

inline void* StackAllocator::AllocateInline(size_t size, uint32_t alignment)
{
    if (void* ptr = TryAllocateInBlock(size, alignment))
        return ptr;
    return AllocateOverflow(size, alignment);
}

inline bool StackAllocator::TryReleaseTop(void* ptr)
{
    if (ptr != m_Top || ptr == nullptr)
        return false;
    Header* header = HeaderOf(ptr);
    --m_NumAllocations;
    m_AllocatedBytes -= header->sizeAndReleased >> 1;
    m_OverheadBytes -= sizeof(Header);
    // Reclaim the released blocks below as well.
    char* top = header->previousTop;
    while (top != nullptr && (HeaderOf(top)->sizeAndReleased & 1) != 0)
        top = HeaderOf(top)->previousTop;
    header->sizeAndReleased |= 1;
    m_Top = top;
    m_TopEnd = top != nullptr ? top + SizeOf(top) : m_Block;
    return true;
}

inline void StackAllocator::ReleaseInline(void* ptr)
{
    if (!TryReleaseTop(ptr))
        ReleaseBelowTop(ptr);
}
