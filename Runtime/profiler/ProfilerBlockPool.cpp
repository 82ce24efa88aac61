/*
 * Hands out profiler blocks and takes them back, reusing them through a lock-free stack before
 * turning to the allocator. GetBlock pops or allocates; ReleaseBlock pushes or frees, depending on
 * the free bytes counted. NewBlock adds to the allocated total that drives the overflow callback.
 * Initialize must run before GetBlock or ReleaseBlock, since it creates the stack.
 */
#include "Runtime/profiler/ProfilerBlockPool.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicStack.h"

#include <new>

void ProfilerBlockPool::Initialize(MemoryLabel label, uint64_t blockSize, uint32_t blockCount)
{
    m_Label = label;
    m_BlockSize = blockSize;
    m_InitialBytes = blockSize * blockCount;
    m_MaxFreeBytes = m_InitialBytes;
    m_OverflowThreshold = m_InitialBytes * 10;
    m_FreeBytes = 0;
    m_AllocatedBytes = 0;
    // With no callback set, the blocks allocated below cannot report an overflow.
    m_OverflowCallback = nullptr;
    m_OverflowUserData = nullptr;
    m_FreeBlocks = CreateAtomicStack();
    for (uint32_t i = 0; i < blockCount; ++i)
        if (ProfilerBlock* block = NewBlock(blockSize))
            m_FreeBlocks->Push(block);
    __atomic_store_n(&m_FreeBytes, int32_t(m_InitialBytes), __ATOMIC_RELEASE);
}

ProfilerBlock* ProfilerBlockPool::NewBlock(uint64_t capacity)
{
    uint8_t* bytes = static_cast<uint8_t*>(MallocWithLabel(capacity, 16, m_Label, 0, "", __LINE__));
    if (bytes == nullptr)
        return nullptr;
    void* record = NewWithLabel(sizeof(ProfilerBlock), m_Label, 16, "", __LINE__);
    if (record == nullptr)
    {
        FreeWithLabel(bytes, m_Label);
        return nullptr;
    }
    ProfilerBlock* block = new (record) ProfilerBlock();
    block->next = nullptr;
    block->SetData(bytes);
    block->SetUsed(0);
    block->SetCapacityAndReferences(uint32_t(capacity), 1);

    // The addition returns the old total, so two threads allocating at once cannot both see
    // themselves cross. Reaching the threshold exactly does not count: with 40960 and blocks of
    // 1024, a call that finds 39936 stays quiet and one that finds 40960 reports.
    const int64_t before = __atomic_fetch_add(&m_AllocatedBytes, int32_t(capacity), __ATOMIC_ACQ_REL);
    // The block that carries the pool across the threshold reports it.
    if (m_OverflowCallback != nullptr && uint64_t(before) <= m_OverflowThreshold && m_OverflowThreshold < uint64_t(before) + capacity)
        m_OverflowCallback(true, m_OverflowUserData, m_OverflowThreshold);
    return block;
}

void ProfilerBlockPool::FreeBlock(ProfilerBlock* block)
{
    // The buffer goes first because its pointer is read from the record. The byte counts are not
    // touched here.
    FreeWithLabel(block->GetData(), m_Label);
    FreeWithLabel(block, m_Label);
}

ProfilerBlock* ProfilerBlockPool::GetBlock(uint64_t bytes)
{
    if (bytes <= m_BlockSize)
    {
        if (AtomicLink* link = m_FreeBlocks->Pop())
        {
            ProfilerBlock* block = static_cast<ProfilerBlock*>(link);
            __atomic_fetch_sub(&m_FreeBytes, int32_t(block->GetCapacity()), __ATOMIC_ACQ_REL);
            return block;
        }
    }
    else if (bytes > kMaxBlockBytes)
        return nullptr;
    return NewBlock(bytes > m_BlockSize ? bytes : m_BlockSize);
}

void ProfilerBlockPool::ReleaseBlock(ProfilerBlock* block)
{
    if (block == nullptr)
        return;
    // Read now, because once pushed or freed the block no longer belongs to this thread.
    const uint32_t capacity = block->GetCapacity();
    // A pop can subtract before the matching push has added, which takes the count below zero;
    // converted to unsigned it is then huge, and the block is freed. The incoming capacity is not
    // part of the test, so the free bytes may end above the limit.
    if (uint64_t(int64_t(GetFreeBytes())) < m_MaxFreeBytes)
    {
        m_FreeBlocks->Push(block);
        __atomic_fetch_add(&m_FreeBytes, int32_t(capacity), __ATOMIC_ACQ_REL);
        return;
    }
    FreeBlock(block);
    const int64_t before = __atomic_fetch_sub(&m_AllocatedBytes, int32_t(capacity), __ATOMIC_ACQ_REL);
    const int64_t after = before - int64_t(capacity);
    // With a threshold of 40960 and a free limit of 4096 the midpoint is 22528, so freeing 1024
    // bytes from 23552 reports.
    const int64_t midpoint = int64_t((m_OverflowThreshold + m_MaxFreeBytes) / 2);
    if (m_OverflowCallback != nullptr && after <= midpoint && midpoint < before)
        m_OverflowCallback(false, m_OverflowUserData, uint64_t(after));
}

void ProfilerBlockPool::SetOverflowCallback(OverflowCallback callback, void* userData)
{
    m_OverflowUserData = userData;
    m_OverflowCallback = callback;
}

void ProfilerBlockPool::SetMaxFreeBytes(uint64_t bytes) { m_MaxFreeBytes = bytes > m_InitialBytes ? bytes : m_InitialBytes; }

// The floor is the free limit as it stands now, so set that limit first when changing both.
void ProfilerBlockPool::SetOverflowThreshold(uint64_t bytes) { m_OverflowThreshold = bytes > m_MaxFreeBytes ? bytes : m_MaxFreeBytes; }

void ProfilerBlockPool::Destroy()
{
    if (m_FreeBlocks == nullptr)
        return;
    AtomicLink* link = m_FreeBlocks->PopAll();
    while (link != nullptr)
    {
        // Read before the free, since the link lies inside the record.
        AtomicLink* next = link->Next();
        FreeBlock(static_cast<ProfilerBlock*>(link));
        link = next;
    }
    DestroyAtomicStack(m_FreeBlocks);
    m_FreeBlocks = nullptr;
}

ProfilerBlock* ProfilerBlockPool::CreateBlock(uint64_t bytes) { return NewBlock(bytes); }

void ProfilerBlockPool::AddBlocks(uint32_t count, uint64_t bytes)
{
    for (uint32_t i = 0; i < count; ++i)
        if (ProfilerBlock* block = NewBlock(bytes))
            m_FreeBlocks->Push(block);
    __atomic_store_n(&m_FreeBytes, int32_t(uint64_t(count) * bytes), __ATOMIC_RELEASE);
}
