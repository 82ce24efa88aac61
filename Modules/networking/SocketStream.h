#pragma once

#include "Modules/networking/Socket.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Thread.h"

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace networking
{
// A byte stream over a connected TCP descriptor, sending and receiving on it directly.
// It adopts the descriptor (closed with the stream). A failure other than "would
// block" ends the connection; the peer closing it shows as a receive of 0. One thread
// at a time. The buffered and threaded streams below share this interface.
class SocketStream : public Socket
{
public:
    SocketStream(int descriptor, bool blocking);

    // 0 for no bytes (no system call); else the bytes sent or -1.
    virtual int64_t Send(const void* data, size_t length);
    // 0 for no room or when the peer closed (the stream ends then); else the bytes or -1.
    virtual int64_t Recv(void* buffer, size_t size);
    virtual bool IsBlocking() const { return m_Blocking; }
    virtual bool IsConnected() const { return m_Connected; }
    virtual bool IsDraining() const { return false; }
    // errno says the call would block (EAGAIN, EINPROGRESS or EINTR).
    virtual bool WouldBlock() const;
    virtual bool WasInterrupted() const;
    // Ends the connection (both directions); false only when that failed.
    virtual bool Shutdown();
    virtual bool CanSendNonBlocking(size_t length) const;
    // Moves nothing: the connected flag.
    virtual bool Poll(int32_t timeoutMs);
    virtual void OnSocketError();
    // Waits up to timeoutMs for the descriptor to become readable (or writable); true
    // when it did not.
    virtual bool TimedOut(bool forReading, uint64_t startMicroseconds, int32_t timeoutMs);

protected:
    bool m_Blocking = false;
    // Atomic: the threaded stream's reader and writer read it beside the caller.
    std::atomic<bool> m_Connected{true};
};

// A semaphore whose signals collapse into one while nobody waits (at most 1 pending).
class CappedSemaphore
{
public:
    CappedSemaphore();
    ~CappedSemaphore();
    CappedSemaphore(const CappedSemaphore&) = delete;
    CappedSemaphore& operator=(const CappedSemaphore&) = delete;
    void Signal();
    void Wait();

private:
    std::atomic<int32_t> m_Count{0};
    sem_t m_Semaphore;
};

// One direction of a buffered stream: a chain of power-of-two blocks, the writer
// appending to the tail and the reader taking from the head, at most 'limit' bytes in
// all. One writer and one reader thread.
class StreamByteQueue
{
public:
    explicit StreamByteQueue(uint32_t limit);
    ~StreamByteQueue();
    StreamByteQueue(const StreamByteQueue&) = delete;
    StreamByteQueue& operator=(const StreamByteQueue&) = delete;

    // Appends what fits in the tail block contiguously; the bytes taken.
    uint32_t Append(const void* data, uint32_t length);
    // Takes what the head block holds contiguously; the bytes taken.
    uint32_t Take(void* buffer, uint32_t size);
    // The room (for a receive straight into the tail) and the bytes (for a send
    // straight from the head) contiguously, and their accounting.
    uint8_t* TailRoom(uint32_t& room);
    void Appended(uint32_t count);
    const uint8_t* HeadBytes(uint32_t& count);
    void Taken(uint32_t count);

    uint32_t GetLimit() const { return m_Limit; }
    // Bytes appended and not yet taken, counting an append that is being published:
    // never fewer than the bytes the reader can see, so a reader that saw nothing may
    // find a count of at most the bytes of the append in flight.
    uint32_t GetQueued() const { return m_Queued.load(); }
    uint32_t GetCapacity() const { return m_Capacity.load(); }
    bool IsClosed() const { return m_Closed.load(); }
    void Close() { m_Closed.store(true); }

    CappedSemaphore dataEvent;
    CappedSemaphore spaceEvent;

private:
    struct Block
    {
        uint8_t* data;
        uint32_t size;
        std::atomic<uint32_t> read{0};
        std::atomic<uint32_t> write{0};
        std::atomic<Block*> next{nullptr};
    };
    static Block* MakeBlock(uint32_t size);
    static void FreeBlock(Block* block);
    // Frees the head blocks the consumer drained that the producer has moved on from.
    void DropDrainedHead();

    uint32_t m_Limit;
    std::atomic<uint32_t> m_Capacity{0};
    std::atomic<uint32_t> m_Queued{0};
    Block* m_Head = nullptr;
    Block* m_Tail = nullptr;
    std::atomic<bool> m_Closed{false};
};

// A stream whose bytes wait in a send queue and a receive queue between the caller
// and the descriptor; Poll moves them (the descriptor is non-blocking unless asked).
// A peer that went away leaves the stream draining: connected until what arrived is
// read.
class BufferedSocketStream : public SocketStream
{
public:
    BufferedSocketStream(int descriptor, uint32_t sendLimit, uint32_t receiveLimit, bool blocking = false);

    int64_t Send(const void* data, size_t length) override;
    int64_t Recv(void* buffer, size_t size) override;
    bool IsBlocking() const override { return false; }
    bool IsConnected() const override;
    bool IsDraining() const override { return m_Draining.load(); }
    bool WouldBlock() const override { return IsConnected(); }
    bool Shutdown() override;
    bool CanSendNonBlocking(size_t length) const override;
    bool Poll(int32_t timeoutMs) override;
    void OnSocketError() override;
    bool TimedOut(bool forReading, uint64_t startMicroseconds, int32_t timeoutMs) override;

    const StreamByteQueue& GetSendQueue() const { return m_SendQueue; }
    const StreamByteQueue& GetReceiveQueue() const { return m_ReceiveQueue; }

protected:
    bool FlushSendQueue();
    bool FillReceiveQueue();

    std::atomic<bool> m_Draining{false};
    StreamByteQueue m_SendQueue;
    StreamByteQueue m_ReceiveQueue;
    Mutex m_PollLock;
};

// A buffered stream pumped by two threads of its own, "QuarnSocketReader" and
// "QuarnSocketWriter"; the caller's Send and Recv never block. Destruction shuts the
// stream down and waits for both threads.
class ThreadedSocketStream : public BufferedSocketStream
{
public:
    ThreadedSocketStream(int descriptor, uint32_t sendLimit, uint32_t receiveLimit);
    ~ThreadedSocketStream() override;

    bool Poll(int32_t) override { return IsConnected(); }

private:
    static void* ReaderLoop(void* stream);
    static void* WriterLoop(void* stream);

    Thread m_Reader;
    Thread m_Writer;
};

// Every byte handed over (true), or the stream ended, drained or ran out of time
// (false); a timeout of 0 or below waits as long as the stream lives.
bool SendAll(SocketStream& stream, const void* data, size_t length, int32_t timeoutMs);
// The whole buffer filled (true), or the stream ended, closed or ran out of time.
bool RecvAll(SocketStream& stream, void* buffer, size_t length, int32_t timeoutMs);
} // namespace networking
