#include "Runtime/memory/StackAllocator.h"

#include "Runtime/memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace
{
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
    , m_RequestedBlockSize(blockSize)
    , m_OverflowLabel(overflowLabel)
{
    m_Stack.block = static_cast<char*>(malloc(blockSize));
    m_Stack.blockEnd = m_Stack.block != nullptr ? m_Stack.block + blockSize : nullptr;
    m_Stack.top = nullptr;
    m_Stack.topEnd = m_Stack.block;
    m_Stack.allocatedBytes = 0;
    m_Stack.peakAllocatedBytes = 0;
    m_Stack.numAllocations = 0;
    m_ReservedBytes = GetBlockSize();
}

StackAllocator::~StackAllocator()
{
    free(m_Stack.block);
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
    StackAllocatorTop::Header* header = StackAllocatorTop::HeaderOf(ptr);
    --m_Stack.numAllocations;
    m_Stack.allocatedBytes -= header->sizeAndReleased >> 1;
    header->sizeAndReleased |= 1;
}

void* StackAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(ptr))
        return OverflowAllocator()->Reallocate(ptr, size, OverflowAlignment(alignment));

    const size_t oldSize = SizeOf(ptr);
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(m_Stack.block);
    const size_t used = size_t(AlignUp(reinterpret_cast<uintptr_t>(m_Stack.topEnd), alignment) - blockStart);
    const size_t blockSize = GetBlockSize();
    const size_t freeTail = used > blockSize ? 0 : blockSize - used;
    const bool isTop = ptr == m_Stack.top;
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

    StackAllocatorTop::Header* header = StackAllocatorTop::HeaderOf(ptr);
    header->sizeAndReleased = uint32_t(size * 2) | (header->sizeAndReleased & 1);
    char* end = static_cast<char*>(ptr) + size;
    if (isTop)
        m_Stack.topEnd = end;
    else
    {
        // Shrunk below the top: the allocation pushed right after it must restore
        // the new end when it is released.
        for (char* above = m_Stack.top; above != nullptr; above = StackAllocatorTop::HeaderOf(above)->previousTop)
        {
            StackAllocatorTop::Header* aboveHeader = StackAllocatorTop::HeaderOf(above);
            if (aboveHeader->previousTop == ptr)
            {
                aboveHeader->previousEndDistance = uint32_t(above - end);
                break;
            }
        }
    }
    m_Stack.allocatedBytes = m_Stack.allocatedBytes - oldSize + size;
    if (m_Stack.allocatedBytes > m_Stack.peakAllocatedBytes)
        m_Stack.peakAllocatedBytes = m_Stack.allocatedBytes;
    return ptr;
}

bool StackAllocator::Contains(const void* ptr) const
{
    if (ptr == m_Stack.top && ptr != nullptr)
        return true;
    if (m_Stack.top != nullptr && InBlock(ptr))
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
    char* resized = static_cast<char*>(realloc(m_Stack.block, size));
    if (resized == nullptr)
        return;
    m_Stack.block = resized;
    m_Stack.topEnd = resized;
    m_Stack.blockEnd = resized + size;
    m_RequestedBlockSize = size;
    m_ReservedBytes = size;
}

void StackAllocator::SetRequestedSize(size_t size)
{
    m_RequestedBlockSize = size;
    if (m_Stack.top == nullptr)
        ResizeBlock(size);
}

void StackAllocator::FrameMaintenance(bool /*cleanup*/)
{
    if (m_RequestedBlockSize != GetBlockSize() && m_Stack.top == nullptr)
        ResizeBlock(m_RequestedBlockSize);
}
