#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/AtomicNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class Semaphore;

// A byte stream from exactly one writing thread to exactly one reading thread
// (the graphics client and its device worker, a submission thread). Each side keeps
// a private cursor and publishes its progress as one absolute position; a side
// spins 10,000 times when it runs out of room or data and only then sleeps on its
// semaphore, after announcing it so that the other side's next publish wakes it.
//
// The ring carries no framing: the reader must request exactly the sizes and
// alignments the writer wrote, in the same order, because both sides make the same
// wrap-around decisions from them. A request that does not fit before the end of
// the buffer moves to the start of the next lap and the bytes in between are
// skipped. A contiguous request may be at most GetLargestContiguousBlock() bytes;
// larger data goes through WriteStreamingData / ReadStreamingData.
//
// The writer waits only for room the reader gives back, and the reader gives back
// only what was published, so in kModeThreaded a writer that runs out of room
// publishes what it wrote before it waits: a long run of unpublished requests
// cannot stop both sides.
//
// Modes:
//   kModeThreaded  two threads, blocking on two semaphores;
//   kModeFixed     one thread over a fixed buffer: there is nobody to wait for, so a
//                  request past the room or the data is refused (null, reported
//                  once as an error, the ring unchanged);
//   kModeGrowable  one thread, the buffer grows by reallocation (recording); a
//                  growth that fails refuses the request the same way;
//   kModeChained   ChainedCommandRingBuffer: the writer never waits.
//
// A side about to sleep announces it, then looks at the other side's position once
// more; a publishing side stores its position, then looks for an announcement. One of
// the two looks must see the other's store. Where the kernel offers a process-wide
// barrier (membarrier), the sleeping side runs it between its announcement and its
// last look, and a publish needs no fence of its own: a publish costs a store and a
// load, and only the rare sleep pays. Elsewhere each publish is bracketed by full
// fences. The choice is made once, when the first ring with two threads is created.
//
// Rings are allocated with 64-byte alignment; the two published positions and the
// two sides' blocks each sit in their own 64-byte block to keep the sides from
// sharing cache lines.
class alignas(64) CommandRingBuffer
{
public:
    enum Mode : int32_t
    {
        kModeThreaded = 0,
        kModeFixed = 1,
        kModeGrowable = 2,
        kModeChained = 3,
    };

    // How often a side re-checks the other's progress before it goes to sleep.
    static constexpr int kSpinCount = 10000;
    static constexpr uint32_t kUnlimitedContiguousBlock = 2147483647u;
    // A reader that finds just the data it asked for waits for kCatchUpLead bytes
    // more, looking at most kCatchUpLooks times, kCatchUpPausesPerLook pause hints
    // apart (see WaitForReadData).
    static constexpr int kCatchUpLooks = 64;
    static constexpr int kCatchUpPausesPerLook = 8;
    static constexpr uint32_t kCatchUpLead = 16384;

    // Called with 1 just before the side sleeps and with 0 after it woke.
    typedef void (*SleepHook)(int32_t sleeping);
    // Lets the waiting reader do other work; true when it did something useful.
    typedef bool (*IdleHook)();
    // Called by the waiting reader at each spin step, before it sleeps and after it woke.
    typedef void (*PollHook)(CommandRingBuffer* ring);

    // Every field cleared, kModeFixed, nothing allocated.
    explicit CommandRingBuffer(MemoryLabel label);
    // Constructs and creates in one step.
    CommandRingBuffer(Mode mode, uint32_t size, MemoryLabel label);
    // Frees the owned buffer, then destroys and frees the semaphores.
    virtual ~CommandRingBuffer();
    CommandRingBuffer(const CommandRingBuffer&) = delete;
    CommandRingBuffer& operator=(const CommandRingBuffer&) = delete;

    // Wakes a reader sleeping for data, whether or not there is any.
    virtual void WakeReader();
    // Forgets every field (buffer, semaphores and hooks included) without freeing
    // anything, and returns to kModeFixed. For owners that handed the resources on.
    virtual void ResetState();

    // Clears both sides and both published positions. A non-zero size (re)allocates
    // the owned buffer under the ring's label; kModeThreaded also creates the two
    // semaphores.
    void Create(Mode mode, uint32_t size);
    // A kModeFixed ring whose reader sees size already written bytes at data. The
    // data is not owned and must outlive the reads.
    void CreateReadOnly(const void* data, uint32_t size);
    // Starts a recording over: the writer cursor and the published write position
    // return to 0.
    void ResetWritePosition();

    // The bytes recorded so far in kModeGrowable, else the buffer size.
    uint32_t GetCurrentSize() const;
    const uint8_t* GetReadBuffer() const { return m_Reader.buffer; }
    // The size of the buffer the writer is filling.
    uint32_t GetBufferSize() const { return m_Writer.size; }
    Mode GetMode() const { return m_Mode; }
    uint32_t GetLargestContiguousBlock() const { return m_LargestContiguousBlock; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

    void SetReaderSleepHook(SleepHook hook) { m_ReaderSleepHook = hook; }
    void SetWriterSleepHook(SleepHook hook) { m_WriterSleepHook = hook; }
    void SetReaderIdleHook(IdleHook hook) { m_ReaderIdleHook = hook; }
    // May be set from another thread while the reader waits (it is read atomically).
    void SetReaderPollHook(PollHook hook) { __atomic_store_n(&m_ReaderPollHook, hook, __ATOMIC_RELEASE); }

    // --- Writer thread only ---

    // Reserves size bytes at the alignment (a power of two) and returns where to
    // write them. The bytes become visible to the reader at the next WriteSubmitData.
    // Null when a ring without a reader thread has no room for them (see Modes).
    void* GetWriteDataPointer(uint32_t size, uint32_t alignment)
    {
        uint32_t start = AlignUp(m_Writer.cursor, alignment);
        uint32_t end = start + size;
        if (end > m_Writer.limit || end < start)
        {
            if (!WaitForWriteSpace(start, end))
                return nullptr;
        }
        m_Writer.cursor = end;
        return m_Writer.buffer + start;
    }

    // A refused value is not written.
    template<typename T>
    void WriteValueType(const T& value, uint32_t alignment = alignof(T) < 4 ? 4 : alignof(T))
    {
        if (void* destination = GetWriteDataPointer(uint32_t(sizeof(T)), alignment))
            memcpy(destination, &value, sizeof(T));
    }

    // Publishes everything written so far and wakes a reader that announced it
    // was going to sleep.
    void WriteSubmitData()
    {
        const uint32_t position = m_Writer.cursor + m_Writer.base;
        if (PublishPosition(m_WritePosition.value, position, m_Writer.otherSideWaiting))
            SendWriteSignal();
        PrefetchWriteAhead(position);
    }

    // Writes data of any length, also longer than the largest contiguous block:
    // a 32-bit length prefix, then chunks of at most chunkSize bytes (each padded
    // to a multiple of max(alignment, 4)), publishing after every chunk so that the
    // reader can consume the data while it is being written. Stops at a refused
    // request.
    void WriteStreamingData(const void* data, uint32_t length, uint32_t alignment, uint32_t chunkSize);

    // Posts the reader's wake semaphore.
    void SendWriteSignal();

    // --- Reader thread only ---

    // Returns where the next size bytes at the alignment were written, waiting for
    // them as needed. They stay valid until the next ReadReleaseData. Null when a
    // ring without a writer thread holds no such bytes (a truncated recording).
    const void* GetReadDataPointer(uint32_t size, uint32_t alignment)
    {
        uint32_t start = AlignUp(m_Reader.cursor, alignment);
        uint32_t end = start + size;
        if (end > m_Reader.limit || end < start)
        {
            if (!WaitForReadData(start, end))
                return nullptr;
        }
        m_Reader.cursor = end;
        return m_Reader.buffer + start;
    }

    // A refused value reads as a value-initialised T.
    template<typename T>
    T ReadValueType(uint32_t alignment = alignof(T) < 4 ? 4 : alignof(T))
    {
        T value{};
        if (const void* source = GetReadDataPointer(uint32_t(sizeof(T)), alignment))
            memcpy(&value, source, sizeof(T));
        return value;
    }

    // Gives the bytes read so far back to the writer and wakes a writer that
    // announced it was going to sleep.
    void ReadReleaseData()
    {
        if (PublishPosition(m_ReadPosition.value, m_Reader.cursor + m_Reader.base, m_Reader.otherSideWaiting))
            SendReadSignal();
        PrefetchReadAhead();
    }

    // True when sleeping sides use the process-wide barrier and publishes run without
    // fences (see above).
    static bool UsesProcessBarrier() { return __atomic_load_n(&s_ProcessBarrier, __ATOMIC_RELAXED); }
    // Asks the kernel for the process-wide barrier: at once while the process runs a
    // single thread (then the kernel answers at once), else on a helper thread (its
    // registration can take tens of milliseconds); the first ring with two threads
    // then takes that answer instead of asking itself. Optional; any thread; later
    // calls, and calls after the first such ring, do nothing.
    static void BeginProcessBarrierRegistration();

    // The mirror of WriteStreamingData with the same length, alignment and chunk
    // size. A null destination skips the data. Stops at a refused request; false
    // then (the data was not read whole).
    bool ReadStreamingData(void* destination, uint32_t length, uint32_t alignment, uint32_t chunkSize);

    // Posts the writer's wake semaphore.
    void SendReadSignal();

protected:
    // One side's private state. The other side only touches otherSideWaiting.
    struct alignas(64) SideBlock
    {
        uint8_t* buffer;
        uint32_t cursor;
        // How far this side may go in the current buffer.
        uint32_t limit;
        uint32_t size;
        // Absolute position of the buffer's start.
        uint32_t base;
        // Raised by the other side just before it sleeps; taken by this side's
        // next publish, which then wakes it.
        int32_t otherSideWaiting;
        // Writer only: the absolute position up to which the lines ahead of the
        // cursor have been requested for writing.
        uint32_t prefetched;
    };

    struct alignas(64) PublishedPosition
    {
        uint32_t value;
    };

    // Waits until [start, end) may be read, moving the request to the next lap
    // (or, in the chained ring, to the next buffer) first when it does not fit.
    // False, with the side unchanged and the stall reported, when nobody can ever
    // provide the data (no writer thread) or end wrapped past 2^32.
    virtual bool WaitForReadData(uint32_t& start, uint32_t& end);
    // Waits until [start, end) may be written, moving the request like the read.
    // kModeGrowable grows the buffer instead. False like the read when there is no
    // reader thread to give room back, or the growth failed.
    virtual bool WaitForWriteSpace(uint32_t& start, uint32_t& end);

    static uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

    // Stores a side's published position and takes the other side's sleep
    // announcement: true when the other side announced a sleep and must be woken.
    static bool PublishPosition(uint32_t& published, uint32_t position, int32_t& sleepAnnouncement)
    {
        if (UsesProcessBarrier())
        {
            __atomic_store_n(&published, position, __ATOMIC_RELEASE);
            // The processor may still look before its store is visible: the sleeper's
            // barrier covers that; only the compiler must keep the order.
            __atomic_signal_fence(__ATOMIC_SEQ_CST);
            if (__atomic_load_n(&sleepAnnouncement, __ATOMIC_RELAXED) == 0)
                return false;
        }
        else
        {
            AtomicFullFence();
            __atomic_store_n(&published, position, __ATOMIC_RELEASE);
            AtomicFullFence();
        }
        return __atomic_exchange_n(&sleepAnnouncement, 0, __ATOMIC_SEQ_CST) != 0;
    }
    // Run by a side between announcing its sleep and its last look at the other
    // side's position.
    static void SleepAnnouncementBarrier();

    // The writer streams through a buffer larger than the caches: each line it
    // reaches would otherwise stall the writes behind it until the line arrives.
    // Requesting the lines a few KiB ahead (within the room it owns, a bounded number
    // per publish) lets them arrive while the commands before them are written.
    static constexpr uint32_t kPrefetchDistance = 4096;
    static constexpr uint32_t kMaxPrefetchesPerPublish = 16;
    void PrefetchWriteAhead(uint32_t position)
    {
        const uint32_t horizon = m_Writer.base + m_Writer.limit;
        const uint32_t wanted = int32_t(horizon - position) > int32_t(kPrefetchDistance) ? position + kPrefetchDistance : horizon;
        uint32_t next = int32_t(m_Writer.prefetched - position) > 0 ? m_Writer.prefetched : (position + 63) & ~63u;
        for (uint32_t count = 0; int32_t(wanted - next) > 0 && count < kMaxPrefetchesPerPublish; ++count, next += 64)
            __asm__("prefetchw %0" : : "m"(m_Writer.buffer[next - m_Writer.base]));
        m_Writer.prefetched = next;
    }
    // The reader takes the published lines from the writer's cache: requesting the
    // ones ahead of its cursor (within what it may read) lets them arrive while it
    // runs the commands before them.
    static constexpr uint32_t kReadPrefetchDistance = 8192;
    static constexpr uint32_t kMaxReadPrefetches = 64;
    void PrefetchReadAhead()
    {
        const uint32_t wanted = std::min(m_Reader.limit, m_Reader.cursor + kReadPrefetchDistance);
        // After a wrap-around the old mark lies far ahead of the cursor: start again.
        const bool ahead = m_Reader.prefetched > m_Reader.cursor && m_Reader.prefetched - m_Reader.cursor <= kReadPrefetchDistance;
        uint32_t next = ahead ? m_Reader.prefetched : ((m_Reader.cursor + 63) & ~63u);
        for (uint32_t count = 0; next < wanted && count < kMaxReadPrefetches; ++count, next += 64)
            __builtin_prefetch(m_Reader.buffer + next, 0, 3);
        m_Reader.prefetched = next;
    }
    // The request does not fit before the end of the side's buffer: it starts the
    // next lap instead.
    static void WrapAround(SideBlock& side, uint32_t& start, uint32_t& end);
    uint32_t ComputeWriterLimit() const;
    // Runs the reader's poll hook, if any.
    void PollReader()
    {
        if (PollHook hook = __atomic_load_n(&m_ReaderPollHook, __ATOMIC_ACQUIRE))
            hook(this);
    }
    uint32_t ComputeReaderLimit() const;
    void ClearPositions();
    void CreateSemaphores();
    void DestroySemaphores();

    Mode m_Mode;
    uint32_t m_LargestContiguousBlock;
    uint8_t* m_OwnedBuffer;
    MemoryLabel m_Label;
    Semaphore* m_WriterSemaphore;
    Semaphore* m_ReaderSemaphore;
    PublishedPosition m_ReadPosition;
    PublishedPosition m_WritePosition;
    SideBlock m_Reader;
    SideBlock m_Writer;
    SleepHook m_ReaderSleepHook;
    SleepHook m_WriterSleepHook;
    IdleHook m_ReaderIdleHook;
    PollHook m_ReaderPollHook;

    static bool s_ProcessBarrier;
};
