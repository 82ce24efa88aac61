/*
 * Carries bytes from a writer to a reader in fixed-size blocks that travel from the pool to the
 * current block, into the queue and back to the pool. The writer fills the current block without a
 * lock and queues it when full; the reader copies from queued blocks and hands them back through
 * ReleaseConsumed. Two capped semaphores announce new data and free blocks. They are mere wake-up
 * hints, so both waiting loops look at the queue or pool again after waking. The queue and pool
 * mutexes are never held together.
 */
#include "Runtime/files/StreamingMemoryFileData.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

void StreamingMemoryFileData::CappedSemaphore::Signal()
{
    // A failed exchange reloads count, so the cap is tested again with the fresh value. With the
    // cap at 1, a signal that finds nobody waiting is remembered once, and further ones are
    // dropped.
    int32_t count = __atomic_load_n(&m_Count, __ATOMIC_ACQUIRE);
    for (;;)
    {
        if (count >= m_Cap)
            return;
        if (__atomic_compare_exchange_n(&m_Count, &count, count + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE))
            break;
    }
    // A negative count is the number of waiters: one of them is released.
    if (count < 0)
        m_Semaphore.Signal();
}

void StreamingMemoryFileData::CappedSemaphore::Wait()
{
    int32_t count = __atomic_load_n(&m_Count, __ATOMIC_ACQUIRE);
    for (;;)
    {
        // The floor keeps count - 1 within int32_t.
        if (count <= -2147483647)
            break;
        if (__atomic_compare_exchange_n(&m_Count, &count, count - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE))
            break;
    }
    // A count of 1 drops to 0 and returns at once; a count of 0 drops to -1 and sleeps until
    // Signal raises it back to 0.
    if (count - 1 < 0)
        m_Semaphore.Wait();
}

StreamingMemoryFileData::StreamingMemoryFileData(MemoryLabel label)
    : MemoryFileData(label), m_StorageLabel(label), m_BlocksAllocated(0), m_BlockSize(kDefaultBlockSize), m_BlockLimit(kDefaultBlockLimit),
      m_Fill(0), m_CurrentBlock(nullptr), m_ConsumedBase(0), m_QueuedBytes(0), m_Queue(label), m_Pool(label), m_Unbounded(true),
      m_Finished(false), m_Blocking(0)
{
    m_Queue.reserve(4);
    m_Pool.reserve(4);
}

// A block is in exactly one place at a time: current, queued or pooled. Freeing these three
// therefore frees each block once.
StreamingMemoryFileData::~StreamingMemoryFileData()
{
    SetBlocking(false);
    if (m_CurrentBlock != nullptr)
        FreeWithLabel(m_CurrentBlock, m_StorageLabel);
    for (uint8_t* block : m_Queue)
        FreeWithLabel(block, m_StorageLabel);
    for (uint8_t* block : m_Pool)
        FreeWithLabel(block, m_StorageLabel);
}

// The bytes lie in separate blocks, so there is no single pointer to hand out; callers have to go
// through ReadAt.
bool StreamingMemoryFileData::AcquireData(void** pointer)
{
    *pointer = nullptr;
    return false;
}

void StreamingMemoryFileData::ReleaseData(void*)
{
}

void StreamingMemoryFileData::SetLength(uint64_t)
{
}

MemoryFileData* StreamingMemoryFileData::Clone()
{
    return nullptr;
}

uint64_t StreamingMemoryFileData::Length()
{
    MutexAutoLock lock(m_QueueMutex);
    return m_ConsumedBase + m_QueuedBytes;
}

// The flag is stored before the signals, because a woken thread tests it and would otherwise go
// back to waiting.
void StreamingMemoryFileData::SetBlocking(bool blocking)
{
    __atomic_store_n(&m_Blocking, blocking ? 1 : 0, __ATOMIC_SEQ_CST);
    if (!blocking)
    {
        m_SpaceSignal.Signal();
        m_DataSignal.Signal();
    }
}

void StreamingMemoryFileData::SetUnbounded(bool unbounded)
{
    MutexAutoLock lock(m_PoolMutex);
    m_Unbounded = unbounded;
}

void StreamingMemoryFileData::RaiseBlockLimit(uint64_t count)
{
    MutexAutoLock lock(m_PoolMutex);
    if (count > m_BlockLimit)
        m_BlockLimit = count;
}

// The size is fixed once a block exists: pooled blocks were allocated with it, and ReadAt and
// WriteAt use it without the pool mutex.
void StreamingMemoryFileData::SetBlockSize(uint64_t size)
{
    MutexAutoLock lock(m_PoolMutex);
    if (m_BlocksAllocated == 0 && size > 0)
        m_BlockSize = size;
}

uint64_t StreamingMemoryFileData::GetBlocksAllocated()
{
    MutexAutoLock lock(m_PoolMutex);
    return m_BlocksAllocated;
}

uint64_t StreamingMemoryFileData::GetBlockLimit()
{
    MutexAutoLock lock(m_PoolMutex);
    return m_BlockLimit;
}

// Prefers a pooled block, then a new one within the limit, then waits if blocking is on. The
// allocation is counted under the lock but made outside it.
uint8_t* StreamingMemoryFileData::TakeFreeBlock()
{
    {
        MutexAutoLock lock(m_PoolMutex);
        if (!m_Pool.empty())
        {
            uint8_t* block = m_Pool.back();
            m_Pool.pop_back();
            return block;
        }
        if (!(m_Unbounded || m_BlocksAllocated < m_BlockLimit))
        {
            if (!IsBlocking())
                return nullptr;
        }
        else
        {
            ++m_BlocksAllocated;
            goto allocate;
        }
    }
    for (;;)
    {
        m_SpaceSignal.Wait();
        {
            MutexAutoLock lock(m_PoolMutex);
            // The pool is checked before the blocking flag, so a block returned just as blocking
            // ends is still used. A remembered signal may find the pool empty, hence the loop.
            if (!m_Pool.empty())
            {
                uint8_t* block = m_Pool.back();
                m_Pool.pop_back();
                return block;
            }
        }
        if (!IsBlocking())
            return nullptr;
    }
allocate:
    return static_cast<uint8_t*>(MallocWithLabel(m_BlockSize, 16, m_StorageLabel));
}

void StreamingMemoryFileData::QueueBlock(uint8_t* block, uint64_t bytes)
{
    {
        MutexAutoLock lock(m_QueueMutex);
        m_Queue.push_back(block);
        m_QueuedBytes += bytes;
    }
    m_DataSignal.Signal();
}

uint64_t StreamingMemoryFileData::WriteAt(uint64_t, uint64_t size, const void* source)
{
    if (m_Finished || size == 0)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    uint64_t accepted = 0;
    while (accepted < size)
    {
        if (m_CurrentBlock == nullptr)
        {
            m_CurrentBlock = TakeFreeBlock();
            m_Fill = 0;
            if (m_CurrentBlock == nullptr)
                return accepted;
        }
        // With blocks of 32768 bytes, a first write of 40000 queues one full block and leaves 7232
        // bytes in the current one, unreadable until it fills or FinishWriting is called.
        const uint64_t chunk = std::min(size - accepted, m_BlockSize - m_Fill);
        memcpy(m_CurrentBlock + m_Fill, bytes + accepted, chunk);
        m_Fill += chunk;
        accepted += chunk;
        if (m_Fill == m_BlockSize)
        {
            uint8_t* full = m_CurrentBlock;
            m_CurrentBlock = nullptr;
            const uint64_t fill = m_Fill;
            m_Fill = 0;
            QueueBlock(full, fill);
        }
    }
    return accepted;
}

uint64_t StreamingMemoryFileData::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t copied = 0;
    while (copied < size)
    {
        const uint8_t* block = nullptr;
        uint64_t count = 0;
        uint64_t relative = 0;
        {
            MutexAutoLock lock(m_QueueMutex);
            if (position + copied < m_ConsumedBase)
                return copied;
            relative = position + copied - m_ConsumedBase;
            // Finding a block by division works because every queued block except the last is
            // full. With m_ConsumedBase at 32768, position 70000 gives relative 37232, index 1 and
            // offset 4464 in that block.
            const uint64_t index = relative / m_BlockSize;
            if (index < m_Queue.size() && relative < m_QueuedBytes)
            {
                block = m_Queue[index];
                count = std::min(size - copied, m_QueuedBytes - relative);
            }
        }
        if (block != nullptr && count > 0)
        {
            const uint64_t inBlock = relative % m_BlockSize;
            const uint64_t piece = std::min(count, m_BlockSize - inBlock);
            // Copied without the lock, which relies on the reading thread being the one that calls
            // ReleaseConsumed.
            memcpy(out + copied, block + inBlock, piece);
            copied += piece;
            continue;
        }
        if (!IsBlocking())
            return copied;
        // FinishWriting alone does not end this wait for bytes past the end; SetBlocking(false)
        // does.
        m_DataSignal.Wait();
    }
    return copied;
}

void StreamingMemoryFileData::FinishWriting()
{
    if (m_Fill != 0)
    {
        MutexAutoLock lock(m_QueueMutex);
        m_Queue.push_back(m_CurrentBlock);
        m_QueuedBytes += m_Fill;
        m_CurrentBlock = nullptr;
    }
    else if (m_CurrentBlock != nullptr)
    {
        MutexAutoLock lock(m_PoolMutex);
        m_Pool.push_back(m_CurrentBlock);
        m_CurrentBlock = nullptr;
    }
    m_Fill = 0;
    m_Finished = true;
    m_DataSignal.Signal();
}

void StreamingMemoryFileData::ReleaseConsumed(uint64_t offset)
{
    dynamic_array<uint8_t*> released(kMemTempAlloc);
    {
        MutexAutoLock lock(m_QueueMutex);
        if (offset < m_ConsumedBase + m_BlockSize)
            return;
        size_t count = 0;
        // Offset 70000 from base 0 frees two blocks and moves the base to 65536. The test of
        // m_QueuedBytes keeps a partly filled last block in the queue.
        while (count < m_Queue.size() && offset >= m_ConsumedBase + m_BlockSize && m_QueuedBytes >= m_BlockSize)
        {
            released.push_back(m_Queue[count]);
            ++count;
            m_ConsumedBase += m_BlockSize;
            m_QueuedBytes -= m_BlockSize;
        }
        m_Queue.erase(m_Queue.begin(), m_Queue.begin() + count);
    }
    if (released.empty())
        return;
    {
        MutexAutoLock lock(m_PoolMutex);
        for (uint8_t* block : released)
            m_Pool.push_back(block);
    }
    // One signal is enough for several blocks, since the writer looks in the pool before it waits.
    m_SpaceSignal.Signal();
}
