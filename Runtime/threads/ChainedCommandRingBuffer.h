#pragma once

#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A command ring whose writer never waits: when the current buffer has no room
// for a request, the writer takes a new buffer of at least the minimum size from
// the owner's allocate function and queues it, and the reader moves to it once it
// has read everything before it, buffer by buffer in the writer's order. The
// reader still waits for data inside a buffer like the base ring does.
//
// Buffers are kept (and the list grows) until Initialize, Reset or destruction,
// which hand every buffer to the owner's free function. Neither of those may run
// while the writer or the reader is using the ring.
class ChainedCommandRingBuffer : public CommandRingBuffer
{
public:
    typedef void* (*AllocateFunction)(uint32_t size);
    typedef void (*FreeFunction)(void* buffer, uint32_t size);

    ChainedCommandRingBuffer();
    ~ChainedCommandRingBuffer() override;

    // Frees what an earlier use left and starts empty: the first write takes the
    // first buffer. Requests may be up to half the minimum size contiguously.
    void Initialize(uint32_t minimumBufferSize, AllocateFunction allocate, FreeFunction free);
    // Like Initialize with the minimum size and functions already given.
    void Reset();

    // Interrupts a reader waiting for the next buffer: it calls its poll hook and
    // goes on waiting.
    void WakeReader() override;

    // Buffers handed out so far and still listed (diagnostics and tests).
    size_t GetBufferCount();
    uint32_t GetBufferSize(size_t index);

protected:
    bool WaitForReadData(uint32_t& start, uint32_t& end) override;
    bool WaitForWriteSpace(uint32_t& start, uint32_t& end) override;

private:
    struct BufferEntry
    {
        uint8_t* buffer;
        uint32_t size;
    };

    // Taking it increments the count and waits when somebody already held it.
    void Lock();
    void Unlock();
    void FreeBuffers();

    Semaphore m_BufferAvailable;
    int32_t m_LockCount;
    Semaphore m_LockSemaphore;
    dynamic_array<BufferEntry> m_Buffers;
    int32_t m_NextReadIndex;
    uint32_t m_MinimumBufferSize;
    AllocateFunction m_Allocate;
    FreeFunction m_Free;
    int32_t m_WakeRequests;
    int32_t m_QueuedBuffers;
};
