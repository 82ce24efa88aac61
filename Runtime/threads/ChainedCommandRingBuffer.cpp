/*
 * Passes commands from a writer to a reader through a growing list of buffers: when one is full
 * the writer allocates another instead of waiting for space. The reader follows through the list
 * in the same order, sleeping on a semaphore until a buffer is queued or WakeReader asks it to
 * poll. Buffers already read stay in the list until Reset or destruction frees them.
 */
#include "Runtime/threads/ChainedCommandRingBuffer.h"

#include <algorithm>

ChainedCommandRingBuffer::ChainedCommandRingBuffer()
    : CommandRingBuffer(kMemUtility)
    , m_LockCount(0)
    , m_Buffers(kMemTempJobAlloc)
    , m_NextReadIndex(0)
    , m_MinimumBufferSize(0)
    , m_Allocate(nullptr)
    , m_Free(nullptr)
    , m_WakeRequests(0)
    , m_QueuedBuffers(0)
{
    m_Mode = kModeChained;
}

ChainedCommandRingBuffer::~ChainedCommandRingBuffer()
{
    FreeBuffers();
}

void ChainedCommandRingBuffer::Lock()
{
    // The count includes the holder: a second thread sees 1 and waits, and the holder's Unlock
    // then sees 2 and signals. A thread that locks twice waits for itself.
    if (__atomic_fetch_add(&m_LockCount, 1, __ATOMIC_SEQ_CST) > 0)
        m_LockSemaphore.Wait();
}

void ChainedCommandRingBuffer::Unlock()
{
    if (__atomic_fetch_sub(&m_LockCount, 1, __ATOMIC_SEQ_CST) > 1)
        m_LockSemaphore.Signal();
}

void ChainedCommandRingBuffer::FreeBuffers()
{
    if (m_Free != nullptr)
    {
        for (const BufferEntry& entry : m_Buffers)
            m_Free(entry.buffer, entry.size);
    }
    m_Buffers.Deallocate();
}

void ChainedCommandRingBuffer::Initialize(uint32_t minimumBufferSize, AllocateFunction allocate, FreeFunction free)
{
    CreateSemaphores();
    m_MinimumBufferSize = minimumBufferSize;
    // Runs before the new functions are stored, so buffers from an earlier Initialize go back
    // through the function that matched them.
    Reset();
    m_Allocate = allocate;
    m_Free = free;
    m_LargestContiguousBlock = minimumBufferSize / 2;
}

void ChainedCommandRingBuffer::Reset()
{
    // No lock is taken, so neither side may be using the buffers during a reset.
    FreeBuffers();
    ClearPositions();
    m_NextReadIndex = 0;
    // The list is gone, so nothing is queued any more. Posts still pending on the
    // buffer-available semaphore only make the reader look at the count again.
    __atomic_store_n(&m_QueuedBuffers, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_WakeRequests, 0, __ATOMIC_SEQ_CST);
    m_LargestContiguousBlock = m_MinimumBufferSize / 2;
}

void ChainedCommandRingBuffer::WakeReader()
{
    // Counted before the signal, so that the woken reader finds the request.
    __atomic_add_fetch(&m_WakeRequests, 1, __ATOMIC_SEQ_CST);
    m_BufferAvailable.Signal();
}

size_t ChainedCommandRingBuffer::GetBufferCount()
{
    Lock();
    const size_t count = m_Buffers.size();
    Unlock();
    return count;
}

uint32_t ChainedCommandRingBuffer::GetBufferSize(size_t index)
{
    Lock();
    const uint32_t size = index < m_Buffers.size() ? m_Buffers[index].size : 0;
    Unlock();
    return size;
}

bool ChainedCommandRingBuffer::WaitForWriteSpace(uint32_t& start, uint32_t& end)
{
    const uint32_t size = std::max(m_MinimumBufferSize, end - start);
    uint8_t* buffer = static_cast<uint8_t*>(m_Allocate(size));

    Lock();
    m_Buffers.push_back(BufferEntry{buffer, size});
    __atomic_add_fetch(&m_QueuedBuffers, 1, __ATOMIC_SEQ_CST);
    Unlock();
    m_BufferAvailable.Signal();

    // The range moves to the start of the new buffer. With a minimum of 1024, a request for 1000
    // to 1100 gets a 1024-byte buffer and becomes 0 to 100; the old buffer's tail stays unused.
    m_Writer.base += m_Writer.size;
    m_Writer.buffer = buffer;
    m_Writer.cursor = 0;
    m_Writer.limit = size;
    m_Writer.size = size;
    end -= start;
    start = 0;
    return true;
}

bool ChainedCommandRingBuffer::WaitForReadData(uint32_t& start, uint32_t& end)
{
    if (end > m_Reader.size)
    {
        for (;;)
        {
            m_BufferAvailable.Wait();
            // Both kinds of post share one semaphore, so the counts tell them apart. A wake-up is
            // served first; a queued buffer keeps its own post for a later pass.
            if (__atomic_load_n(&m_WakeRequests, __ATOMIC_SEQ_CST) > 0)
            {
                __atomic_sub_fetch(&m_WakeRequests, 1, __ATOMIC_SEQ_CST);
                PollReader();
                continue;
            }
            if (__atomic_load_n(&m_QueuedBuffers, __ATOMIC_SEQ_CST) != 0)
                break;
        }
        __atomic_sub_fetch(&m_QueuedBuffers, 1, __ATOMIC_SEQ_CST);

        Lock();
        // Copied under the lock, because the writer's push_back may move the array.
        const BufferEntry entry = m_Buffers[m_NextReadIndex];
        ++m_NextReadIndex;
        Unlock();

        m_Reader.base += m_Reader.size;
        m_Reader.buffer = entry.buffer;
        m_Reader.cursor = 0;
        m_Reader.limit = 0;
        m_Reader.size = entry.size;
        end -= start;
        start = 0;
    }
    return CommandRingBuffer::WaitForReadData(start, end);
}
