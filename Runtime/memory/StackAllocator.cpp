#include "Runtime/memory/StackAllocator.h"

#include "Runtime/memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kHeaderOverhead = 16;

inline uintptr_t AlignUp(uintptr_t value, size_t alignment)
{
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}

inline uint32_t OverflowAlignment(uint32_t alignment)
{
    return alignment < 16 ? 16 : alignment;
}
}

StackAllocator::StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name)
    : BaseAllocator(name)
    , m_Block(static_cast<char*>(malloc(blockSize)))
    , m_BlockSize(m_Block != nullptr ? blockSize : 0)
    , m_RequestedBlockSize(blockSize)
    , m_OverflowLabel(overflowLabel)
    , m_TopEnd(m_Block)
{
    m_ReservedBytes = m_BlockSize;
}

StackAllocator::~StackAllocator()
{
    free(m_Block);
}

BaseAllocator* StackAllocator::OverflowAllocator() const
{
    return GetMemoryManager().GetAllocator(m_OverflowLabel);
}

void* StackAllocator::AllocateOverflow(size_t size, uint32_t alignment)
{
    return OverflowAllocator()->Allocate(size, OverflowAlignment(alignment));
}

void StackAllocator::ReleaseBelowTop(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (!InBlock(ptr))
    {
        OverflowAllocator()->Deallocate(ptr);
        return;
    }
    Header* header = HeaderOf(ptr);
    --m_NumAllocations;
    m_AllocatedBytes -= header->sizeAndReleased >> 1;
    m_OverheadBytes -= kHeaderOverhead;
    header->sizeAndReleased |= 1;
}

void* StackAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(ptr))
        return OverflowAllocator()->Reallocate(ptr, size, OverflowAlignment(alignment));

    const size_t oldSize = SizeOf(ptr);
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(m_Block);
    const size_t used = size_t(AlignUp(reinterpret_cast<uintptr_t>(TopEnd()), alignment) - blockStart);
    const size_t freeTail = used > m_BlockSize ? 0 : m_BlockSize - used;
    const bool isTop = ptr == m_Top;
    const bool misaligned = (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) != 0;

    if ((!isTop && size > oldSize) || misaligned || size >= oldSize + freeTail)
    {
        void* moved = Allocate(size, alignment);
        if (moved == nullptr)
            return nullptr;
        memcpy(moved, ptr, size < oldSize ? size : oldSize);
        ReleaseInline(ptr);
        return moved;
    }

    Header* header = HeaderOf(ptr);
    header->sizeAndReleased = uint32_t(size * 2) | (header->sizeAndReleased & 1);
    if (isTop)
        m_TopEnd = static_cast<char*>(ptr) + size;
    m_AllocatedBytes = m_AllocatedBytes - oldSize + size;
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
    return ptr;
}

bool StackAllocator::Contains(const void* ptr) const
{
    if (ptr == m_Top && ptr != nullptr)
        return true;
    if (m_Top != nullptr && InBlock(ptr))
        return true;
    return OverflowAllocator()->Contains(ptr);
}

size_t StackAllocator::GetPtrSize(const void* ptr) const
{
    if (InBlock(ptr))
        return SizeOf(ptr);
    return OverflowAllocator()->GetPtrSize(ptr);
}

void StackAllocator::ResizeBlock(size_t size)
{
    char* resized = static_cast<char*>(realloc(m_Block, size));
    if (resized == nullptr)
        return;
    m_Block = resized;
    m_TopEnd = resized;
    m_BlockSize = size;
    m_RequestedBlockSize = size;
    m_ReservedBytes = size;
}

void StackAllocator::SetRequestedSize(size_t size)
{
    m_RequestedBlockSize = size;
    if (m_Top == nullptr)
        ResizeBlock(size);
}

void StackAllocator::FrameMaintenance(bool /*cleanup*/)
{
    if (m_RequestedBlockSize != m_BlockSize && m_Top == nullptr)
        ResizeBlock(m_RequestedBlockSize);
}
