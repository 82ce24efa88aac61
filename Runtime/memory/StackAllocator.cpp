#include "Runtime/memory/StackAllocator.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/internal/AlignUp.h"

#include <cstdlib>
#include <cstring>

namespace
{
inline uint32_t OverflowAlignment(uint32_t alignment)
{
    return alignment < 16 ? 16 : alignment;
}

// At most what the usage sums can count; at least one header, so that a zero
// size never reaches the system heap's reallocation (which would free the block).
inline size_t ClampedBlockSize(size_t size)
{
    if (size < 16)
        return 16;
    return size < StackAllocatorTop::kMaxBlockSize ? size : StackAllocatorTop::kMaxBlockSize;
}
}

StackAllocator::StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name)
    : BaseAllocator(name)
    , m_State(&m_OwnState)
    , m_OwnState{}
    , m_RequestedBlockSize(ClampedBlockSize(blockSize))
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
    DetachFromThread();
    t_TempStack = m_OwnState;
    t_TempStack.owner = this;
    m_State = &t_TempStack;
}

void StackAllocator::DetachFromThread()
{
    if (!IsAttached())
        return;
    m_OwnState = *m_State;
    m_OwnState.owner = nullptr;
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
    // A zero-byte request is served as one byte, as the entry points do, so that
    // every block has an address inside the block (or its own in the overflow).
    if (size == 0)
        size = 1;
    if (void* ptr = TryAllocateInBlock(size, alignment))
        return ptr;
    return AllocateOverflow(size, alignment);
}

void* StackAllocator::TryAllocateInBlock(size_t size, uint32_t alignment)
{
    if (size == 0)
        size = 1;
    if (size >= (size_t(1) << 31))
        return nullptr;
    return m_State->TryPush(size, alignment);
}

void StackAllocator::TagTopForSlowRelease()
{
    StackAllocatorTop& stack = *m_State;
    uintptr_t& reference = stack.top == StackAllocatorTop::kTopInHeader ? reinterpret_cast<StackAllocatorTop::Header*>(stack.topEnd)->previousTop : stack.top;
    reference |= StackAllocatorTop::kSlowPop;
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
    stack.AddReleased(StackAllocatorTop::UsageOf(header->sizeAndReleased >> 1));
    header->sizeAndReleased |= 1;
    if (ptr != stack.Top())
    {
        // Flagged only: it is reclaimed once everything above it is gone. Until
        // then the tops are released here, down to the block right above it.
        ++stack.pendingReleases;
        TagTopForSlowRelease();
        return;
    }
    // The top: move down past every block released before. The reference to the
    // new top keeps its own tag.
    uintptr_t previous = header->previousTop;
    while (StackAllocatorTop::BlockOf(previous) != nullptr && (StackAllocatorTop::HeaderOf(StackAllocatorTop::BlockOf(previous))->sizeAndReleased & 1) != 0)
    {
        previous = StackAllocatorTop::HeaderOf(StackAllocatorTop::BlockOf(previous))->previousTop;
        --stack.pendingReleases;
    }
    char* newTop = StackAllocatorTop::BlockOf(previous);
    if (newTop == nullptr)
    {
        stack.top = StackAllocatorTop::kEmpty;
        stack.topEnd = stack.block;
        stack.pendingReleases = 0;
        stack.pendingShrink = false;
        return;
    }
    stack.top = previous;
    stack.topEnd = StackAllocatorTop::RoundUp16(newTop + SizeOf(newTop));
    if (stack.pendingReleases != 0 || stack.pendingShrink)
        TagTopForSlowRelease();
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
        stack.pendingShrink = true;
        TagTopForSlowRelease();
    }
    // Modulo 2^64: a shrink lowers the byte count.
    stack.RaisePeak(stack.AddPushed((uint64_t(size) - uint64_t(oldSize)) << StackAllocatorTop::kCountBits) - stack.releasedSum);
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
    size = ClampedBlockSize(size);
    char* resized = static_cast<char*>(realloc(m_State->block, size));
    if (resized == nullptr)
        return;
    m_State->block = resized;
    m_State->blockEnd = resized + size;
    m_State->top = StackAllocatorTop::kEmpty;
    m_State->topEnd = resized;
    m_State->pendingReleases = 0;
    m_State->pendingShrink = false;
    m_RequestedBlockSize = size;
    m_ReservedBytes = size;
}

void StackAllocator::SetRequestedSize(size_t size)
{
    m_RequestedBlockSize = ClampedBlockSize(size);
    if (IsEmpty())
        ResizeBlock(m_RequestedBlockSize);
}

void StackAllocator::FrameMaintenance(bool /*cleanup*/)
{
    if (m_RequestedBlockSize != GetBlockSize() && IsEmpty())
        ResizeBlock(m_RequestedBlockSize);
}
