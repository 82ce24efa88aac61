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

inline size_t CappedBlockSize(size_t size)
{
    return size < StackAllocatorTop::kMaxBlockSize ? size : StackAllocatorTop::kMaxBlockSize;
}
}

StackAllocator::StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name)
    : BaseAllocator(name)
    , m_State(&m_OwnState)
    , m_OwnState{}
    , m_RequestedBlockSize(CappedBlockSize(blockSize))
    , m_OverflowLabel(overflowLabel)
{
    m_OwnState.block = static_cast<char*>(malloc(m_RequestedBlockSize));
    m_OwnState.blockEnd = m_OwnState.block != nullptr ? m_OwnState.block + m_RequestedBlockSize : nullptr;
    m_OwnState.topEnd = m_OwnState.block;
    m_ReservedBytes = GetBlockSize();
}

StackAllocator::~StackAllocator()
{
    if (IsAttached())
        DetachFromThread();
    free(m_OwnState.block);
}

void StackAllocator::AttachToCurrentThread()
{
    if (m_State == &t_TempStack)
        return;
    t_TempStack = *m_State;
    if (IsAttached())
        *m_State = StackAllocatorTop{};
    m_State = &t_TempStack;
}

void StackAllocator::DetachFromThread()
{
    if (!IsAttached())
        return;
    m_OwnState = *m_State;
    *m_State = StackAllocatorTop{};
    m_State = &m_OwnState;
}

BaseAllocator* StackAllocator::OverflowAllocator() const
{
    return GetMemoryManager().GetAllocator(m_OverflowLabel);
}

void* StackAllocator::AllocateOverflow(size_t size, uint32_t alignment)
{
    return OverflowAllocator()->Allocate(size, OverflowAlignment(alignment));
}

void* StackAllocator::Allocate(size_t size, uint32_t alignment)
{
    if (void* ptr = TryAllocateInBlock(size, alignment))
        return ptr;
    return AllocateOverflow(size, alignment);
}

void* StackAllocator::TryAllocateInBlock(size_t size, uint32_t alignment)
{
    // A block of zero bytes still gets its own address and header.
    if (size >= (size_t(1) << 31))
        return nullptr;
    return m_State->TryPush(size, alignment);
}

void StackAllocator::RequireSlowPopAbove(const char* below)
{
    // Walk down from the top to the reference that names the block right above.
    StackAllocatorTop& stack = *m_State;
    uintptr_t* reference = stack.top == StackAllocatorTop::kTopInHeader ? &reinterpret_cast<StackAllocatorTop::Header*>(stack.topEnd)->previousTop : &stack.top;
    for (;;)
    {
        char* block = StackAllocatorTop::BlockOf(*reference);
        if (block == nullptr)
            return;
        StackAllocatorTop::Header* header = StackAllocatorTop::HeaderOf(block);
        if (StackAllocatorTop::BlockOf(header->previousTop) == below)
        {
            *reference |= StackAllocatorTop::kSlowPop;
            return;
        }
        reference = &header->previousTop;
    }
}

void StackAllocator::ReleaseSlow(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (!InBlock(ptr))
    {
        OverflowAllocator()->Deallocate(ptr);
        return;
    }
    StackAllocatorTop& stack = *m_State;
    StackAllocatorTop::Header* header = StackAllocatorTop::HeaderOf(ptr);
    stack.releasedSum += StackAllocatorTop::UsageOf(header->sizeAndReleased >> 1);
    header->sizeAndReleased |= 1;
    if (ptr != stack.Top())
    {
        // Flagged only: the block above it reclaims it when released.
        RequireSlowPopAbove(static_cast<char*>(ptr));
        return;
    }
    // The top: move down past every block released before. The reference to the
    // new top keeps its tag.
    uintptr_t previous = header->previousTop;
    while (StackAllocatorTop::BlockOf(previous) != nullptr && (StackAllocatorTop::HeaderOf(StackAllocatorTop::BlockOf(previous))->sizeAndReleased & 1) != 0)
        previous = StackAllocatorTop::HeaderOf(StackAllocatorTop::BlockOf(previous))->previousTop;
    char* newTop = StackAllocatorTop::BlockOf(previous);
    stack.top = newTop != nullptr ? previous : StackAllocatorTop::kEmpty;
    stack.topEnd = newTop != nullptr ? StackAllocatorTop::RoundUp16(newTop + SizeOf(newTop)) : stack.block;
}

void* StackAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(ptr))
        return OverflowAllocator()->Reallocate(ptr, size, OverflowAlignment(alignment));

    StackAllocatorTop& stack = *m_State;
    const size_t oldSize = SizeOf(ptr);
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(stack.block);
    const size_t used = size_t(AlignUp(reinterpret_cast<uintptr_t>(stack.topEnd), alignment) - blockStart);
    const size_t blockSize = GetBlockSize();
    const size_t freeTail = used > blockSize ? 0 : blockSize - used;
    const bool isTop = ptr == stack.Top();
    const bool misaligned = (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) != 0;

    if ((!isTop && size > oldSize) || misaligned || size >= oldSize + freeTail || size >= (size_t(1) << 31))
    {
        void* moved = Allocate(size, alignment);
        if (moved == nullptr)
            return nullptr;
        memcpy(moved, ptr, size < oldSize ? size : oldSize);
        Release(ptr);
        return moved;
    }

    StackAllocatorTop::Header* header = StackAllocatorTop::HeaderOf(ptr);
    header->sizeAndReleased = uint32_t(size * 2) | (header->sizeAndReleased & 1);
    if (isTop)
    {
        // The reference keeps its tag; the end moves.
        stack.top = stack.TopReference();
        stack.topEnd = StackAllocatorTop::RoundUp16(static_cast<char*>(ptr) + size);
    }
    else
    {
        // Shrunk below the top: the block pushed right after it must restore the
        // new end when it is released.
        RequireSlowPopAbove(static_cast<char*>(ptr));
    }
    // Modulo 2^64: a shrink lowers the byte count.
    stack.pushedSum += (uint64_t(size) - uint64_t(oldSize)) << StackAllocatorTop::kCountBits;
    if (stack.Usage() > stack.peakUsage)
        stack.peakUsage = stack.Usage();
    return ptr;
}

bool StackAllocator::Contains(const void* ptr) const
{
    const char* top = m_State->Top();
    if (ptr == top && ptr != nullptr)
        return true;
    if (top != nullptr && InBlock(ptr))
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
    size = CappedBlockSize(size);
    char* resized = static_cast<char*>(realloc(m_State->block, size));
    if (resized == nullptr)
        return;
    m_State->block = resized;
    m_State->blockEnd = resized + size;
    m_State->top = StackAllocatorTop::kEmpty;
    m_State->topEnd = resized;
    m_RequestedBlockSize = size;
    m_ReservedBytes = size;
}

void StackAllocator::SetRequestedSize(size_t size)
{
    m_RequestedBlockSize = CappedBlockSize(size);
    if (IsEmpty())
        ResizeBlock(m_RequestedBlockSize);
}

void StackAllocator::FrameMaintenance(bool /*cleanup*/)
{
    if (m_RequestedBlockSize != GetBlockSize() && IsEmpty())
        ResizeBlock(m_RequestedBlockSize);
}
