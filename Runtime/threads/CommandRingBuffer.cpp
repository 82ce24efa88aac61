#include "Runtime/threads/CommandRingBuffer.h"

#include "Runtime/threads/Log.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

#include <immintrin.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Clamps the room a side computed from the other's published position to the
// current buffer; the difference is signed because absolute positions wrap at 2^32.
uint32_t ClampLimit(int64_t room, uint32_t size)
{
    if (room < 0)
        return 0;
    return room > int64_t(size) ? size : uint32_t(room);
}

const char kWriterStall[] = "CommandRingBuffer: the writer ran out of room in a ring without a reader thread";
const char kReaderStall[] = "CommandRingBuffer: the reader ran out of data in a ring without a writer thread";

// Asks the kernel for the process-wide barrier: registration, then one trial, so that
// a kernel or sandbox that refuses it leaves the rings on full fences.
bool RegisterProcessBarrier()
{
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0)
        return false;
    return syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// The registration begun ahead of the first two-thread ring, and whether the answer
// has been taken.
std::mutex& BarrierRegistrationMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

std::future<bool>& PendingBarrierRegistration()
{
    static std::future<bool> s_Pending;
    return s_Pending;
}

bool s_BarrierDecided = false;

// Whether the process runs a single thread now, read from the kernel's status of the
// process; false when it cannot be read.
bool IsSingleThreadedProcess()
{
    FILE* status = fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    long threads = 0;
    while (fgets(line, sizeof(line), status) != nullptr)
    {
        if (strncmp(line, "Threads:", 8) == 0)
        {
            threads = strtol(line + 8, nullptr, 10);
            break;
        }
    }
    fclose(status);
    return threads == 1;
}

bool DecideProcessBarrier()
{
    std::lock_guard<std::mutex> lock(BarrierRegistrationMutex());
    s_BarrierDecided = true;
    std::future<bool>& pending = PendingBarrierRegistration();
    return pending.valid() ? pending.get() : RegisterProcessBarrier();
}

// A single-thread ring has nobody to wait for: the request is refused.
void ReportSingleThreadStall(const char* side)
{
    LogMessage(side, 0, "", __LINE__, 0x1);
}
} // namespace

bool CommandRingBuffer::s_ProcessBarrier = false;

void CommandRingBuffer::BeginProcessBarrierRegistration()
{
    std::lock_guard<std::mutex> lock(BarrierRegistrationMutex());
    if (s_BarrierDecided || PendingBarrierRegistration().valid())
        return;
    // The kernel makes a process with other threads wait for a grace period of all
    // processors before the registration returns (tens of milliseconds on a busy
    // machine), but registers a process with one thread at once. So a process that
    // still runs one thread registers here, before a helper thread would make it two.
    if (IsSingleThreadedProcess())
    {
        std::promise<bool> answer;
        answer.set_value(RegisterProcessBarrier());
        PendingBarrierRegistration() = answer.get_future();
        return;
    }
    PendingBarrierRegistration() = std::async(std::launch::async, RegisterProcessBarrier);
}

void CommandRingBuffer::SleepAnnouncementBarrier()
{
    if (UsesProcessBarrier())
    {
        // Every thread of the process that runs now passes a full barrier before the
        // call returns. A forked child whose kernel did not carry the registration
        // over registers again.
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        {
            syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0);
            syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        }
    }
    else
    {
        AtomicFullFence();
    }
}

CommandRingBuffer::CommandRingBuffer(MemoryLabel label)
    : m_Mode(kModeFixed)
    , m_LargestContiguousBlock(0)
    , m_OwnedBuffer(nullptr)
    , m_Label(label)
    , m_WriterSemaphore(nullptr)
    , m_ReaderSemaphore(nullptr)
    , m_ReadPosition{0}
    , m_WritePosition{0}
    , m_Reader()
    , m_Writer()
    , m_ReaderSleepHook(nullptr)
    , m_WriterSleepHook(nullptr)
    , m_ReaderIdleHook(nullptr)
    , m_ReaderPollHook(nullptr)
{
}

CommandRingBuffer::CommandRingBuffer(Mode mode, uint32_t size, MemoryLabel label)
    : CommandRingBuffer(label)
{
    Create(mode, size);
}

CommandRingBuffer::~CommandRingBuffer()
{
    if (m_OwnedBuffer != nullptr)
        FreeWithLabel(m_OwnedBuffer, m_Label);
    m_OwnedBuffer = nullptr;
    DestroySemaphores();
}

void CommandRingBuffer::WakeReader()
{
    SendWriteSignal();
}

void CommandRingBuffer::ResetState()
{
    // The label stays: a ring created again after the reset allocates and frees
    // its buffer under its owner's label, not under whatever a cleared one names.
    m_Mode = kModeFixed;
    m_LargestContiguousBlock = 0;
    m_OwnedBuffer = nullptr;
    m_WriterSemaphore = nullptr;
    m_ReaderSemaphore = nullptr;
    ClearPositions();
    m_ReaderSleepHook = nullptr;
    m_WriterSleepHook = nullptr;
    m_ReaderIdleHook = nullptr;
    m_ReaderPollHook = nullptr;
}

void CommandRingBuffer::ClearPositions()
{
    __atomic_store_n(&m_ReadPosition.value, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_WritePosition.value, 0u, __ATOMIC_SEQ_CST);
    m_Reader = SideBlock();
    m_Writer = SideBlock();
}

void CommandRingBuffer::CreateSemaphores()
{
    // Decided once, before the first ring with two threads is used, and never changed:
    // both sides of every ring must follow the same protocol.
    static const bool processBarrier = [] {
        const bool available = DecideProcessBarrier();
        __atomic_store_n(&s_ProcessBarrier, available, __ATOMIC_RELAXED);
        return available;
    }();
    (void)processBarrier;
    if (m_WriterSemaphore == nullptr)
        m_WriterSemaphore = QUARN_NEW(Semaphore, kMemThread)();
    if (m_ReaderSemaphore == nullptr)
        m_ReaderSemaphore = QUARN_NEW(Semaphore, kMemThread)();
}

void CommandRingBuffer::DestroySemaphores()
{
    QuarnDelete(m_WriterSemaphore, kMemThread);
    QuarnDelete(m_ReaderSemaphore, kMemThread);
    m_WriterSemaphore = nullptr;
    m_ReaderSemaphore = nullptr;
}

void CommandRingBuffer::Create(Mode mode, uint32_t size)
{
    m_Mode = mode;
    ClearPositions();
    if (size != 0)
    {
        void* buffer = ReallocWithLabel(m_OwnedBuffer, size, 64, m_Label, 0, "", __LINE__);
        if (buffer != nullptr)
            m_OwnedBuffer = static_cast<uint8_t*>(buffer);
        m_Reader.buffer = m_OwnedBuffer;
        m_Writer.buffer = m_OwnedBuffer;
    }
    m_Reader.size = size;
    m_Writer.size = size;
    m_Writer.limit = size;
    m_Reader.limit = 0;
    if (mode == kModeThreaded)
        CreateSemaphores();
    m_LargestContiguousBlock = (mode == kModeFixed || mode == kModeGrowable) ? kUnlimitedContiguousBlock : size / 2;
}

void CommandRingBuffer::CreateReadOnly(const void* data, uint32_t size)
{
    Create(kModeFixed, 0);
    m_Reader.buffer = static_cast<uint8_t*>(const_cast<void*>(data));
    m_Reader.size = size;
    m_Reader.limit = size;
    __atomic_store_n(&m_WritePosition.value, size, __ATOMIC_SEQ_CST);
}

void CommandRingBuffer::ResetWritePosition()
{
    m_Writer.cursor = 0;
    __atomic_store_n(&m_WritePosition.value, 0u, __ATOMIC_SEQ_CST);
}

uint32_t CommandRingBuffer::GetCurrentSize() const
{
    return m_Mode == kModeGrowable ? m_Writer.cursor : m_Writer.size;
}

void CommandRingBuffer::SendWriteSignal()
{
    if (m_ReaderSemaphore != nullptr)
        m_ReaderSemaphore->Signal();
}

void CommandRingBuffer::SendReadSignal()
{
    if (m_WriterSemaphore != nullptr)
        m_WriterSemaphore->Signal();
}

void CommandRingBuffer::WrapAround(SideBlock& side, uint32_t& start, uint32_t& end)
{
    if (end <= side.size)
        return;
    end -= start;
    start = 0;
    side.cursor = 0;
    side.base += side.size;
}

uint32_t CommandRingBuffer::ComputeWriterLimit() const
{
    const uint32_t readPosition = __atomic_load_n(&m_ReadPosition.value, __ATOMIC_SEQ_CST);
    return ClampLimit(int64_t(int32_t(readPosition - m_Writer.base)) + m_Writer.size, m_Writer.size);
}

uint32_t CommandRingBuffer::ComputeReaderLimit() const
{
    const uint32_t writePosition = __atomic_load_n(&m_WritePosition.value, __ATOMIC_SEQ_CST);
    return ClampLimit(int32_t(writePosition - m_Reader.base), m_Reader.size);
}

bool CommandRingBuffer::WaitForWriteSpace(uint32_t& start, uint32_t& end)
{
    if (end < start)
    {
        ReportSingleThreadStall(kWriterStall);
        return false;
    }
    if (m_Mode == kModeGrowable)
    {
        const uint32_t newSize = std::max({end, 4096u, 2 * m_Writer.size});
        void* buffer = ReallocWithLabel(m_OwnedBuffer, newSize, 64, m_Label, 0, "", __LINE__);
        if (buffer == nullptr)
        {
            ReportSingleThreadStall(kWriterStall);
            return false;
        }
        m_OwnedBuffer = static_cast<uint8_t*>(buffer);
        m_Writer.buffer = m_OwnedBuffer;
        m_Reader.buffer = m_OwnedBuffer;
        m_Writer.size = newSize;
        m_Reader.size = newSize;
        m_Writer.limit = newSize;
        return true;
    }

    // The reader can only give back room for what it has seen: a writer that waits
    // with unpublished bytes behind it would wait for ever.
    if (m_WriterSemaphore != nullptr)
        WriteSubmitData();
    // Kept for the refusal of a ring without the other thread only: with two threads
    // the other side writes otherSideWaiting concurrently, so the block is not copied.
    SideBlock before = {};
    if (m_WriterSemaphore == nullptr)
        before = m_Writer;
    WrapAround(m_Writer, start, end);
    int spins = 0;
    for (;;)
    {
        const uint32_t seenReadPosition = __atomic_load_n(&m_ReadPosition.value, __ATOMIC_SEQ_CST);
        m_Writer.limit = ComputeWriterLimit();
        if (end <= m_Writer.limit)
            return true;
        if (m_WriterSemaphore == nullptr)
        {
            ReportSingleThreadStall(kWriterStall);
            m_Writer = before;
            return false;
        }
        if (spins < kSpinCount)
        {
            ++spins;
            continue;
        }

        // Announce the sleep, then look once more: a reader that published before
        // seeing the announcement will not post, so the writer posts itself.
        __atomic_add_fetch(&m_Reader.otherSideWaiting, 1, __ATOMIC_SEQ_CST);
        SleepAnnouncementBarrier();
        if (__atomic_load_n(&m_ReadPosition.value, __ATOMIC_SEQ_CST) != seenReadPosition)
        {
            if (__atomic_exchange_n(&m_Reader.otherSideWaiting, 0, __ATOMIC_SEQ_CST) != 0)
                m_WriterSemaphore->Signal();
        }
        // Never let both sides sleep at once.
        if (__atomic_exchange_n(&m_Writer.otherSideWaiting, 0, __ATOMIC_SEQ_CST) != 0)
            m_ReaderSemaphore->Signal();
        if (m_WriterSleepHook != nullptr)
            m_WriterSleepHook(1);
        m_WriterSemaphore->Wait();
        if (m_WriterSleepHook != nullptr)
            m_WriterSleepHook(0);
    }
}

bool CommandRingBuffer::WaitForReadData(uint32_t& start, uint32_t& end)
{
    if (end < start)
    {
        ReportSingleThreadStall(kReaderStall);
        return false;
    }
    // Kept for the refusal of a ring without the other thread only: with two threads
    // the other side writes otherSideWaiting concurrently, so the block is not copied.
    SideBlock before = {};
    if (m_ReaderSemaphore == nullptr)
        before = m_Reader;
    WrapAround(m_Reader, start, end);
    const uint32_t leadEnd = std::min(end + kCatchUpLead, m_Reader.size);
    int spins = 0;
    int catchUpLooks = 0;
    for (;;)
    {
        const uint32_t seenWritePosition = __atomic_load_n(&m_WritePosition.value, __ATOMIC_SEQ_CST);
        m_Reader.limit = ComputeReaderLimit();
        if (end <= m_Reader.limit)
        {
            // A reader that caught up with the writer would read each line while the
            // writer is still filling it, and take the line away from it at every
            // publish; each look at the write position takes that line away too. It
            // gives the writer a lead first, looking again only every few pauses
            // (bounded, so a lone command waits only some microseconds more).
            if (leadEnd <= m_Reader.limit || m_ReaderSemaphore == nullptr || ++catchUpLooks > kCatchUpLooks)
                return true;
            for (int pause = 0; pause < kCatchUpPausesPerLook; ++pause)
                _mm_pause();
            continue;
        }
        if (m_ReaderSemaphore == nullptr)
        {
            ReportSingleThreadStall(kReaderStall);
            m_Reader = before;
            return false;
        }
        PollReader();
        if (m_ReaderIdleHook != nullptr)
        {
            if (m_ReaderIdleHook())
                spins = 0;
            else
                _mm_pause();
        }
        if (spins < kSpinCount)
        {
            ++spins;
            continue;
        }

        __atomic_add_fetch(&m_Writer.otherSideWaiting, 1, __ATOMIC_SEQ_CST);
        SleepAnnouncementBarrier();
        if (__atomic_load_n(&m_WritePosition.value, __ATOMIC_SEQ_CST) != seenWritePosition)
        {
            if (__atomic_exchange_n(&m_Writer.otherSideWaiting, 0, __ATOMIC_SEQ_CST) != 0)
                m_ReaderSemaphore->Signal();
        }
        if (__atomic_exchange_n(&m_Reader.otherSideWaiting, 0, __ATOMIC_SEQ_CST) != 0)
            m_WriterSemaphore->Signal();
        if (m_ReaderSleepHook != nullptr)
            m_ReaderSleepHook(1);
        PollReader();
        m_ReaderSemaphore->Wait();
        PollReader();
        if (m_ReaderSleepHook != nullptr)
            m_ReaderSleepHook(0);
    }
}

void CommandRingBuffer::WriteStreamingData(const void* data, uint32_t length, uint32_t alignment, uint32_t chunkSize)
{
    void* prefix = GetWriteDataPointer(4, 4);
    if (prefix == nullptr)
        return;
    memcpy(prefix, &length, 4);
    const uint8_t* source = static_cast<const uint8_t*>(data);
    const uint32_t padding = std::max(alignment, 4u);
    const uint32_t pieceAlignment = alignment > 4 ? alignment : 1;
    uint32_t remaining = length;
    while (remaining != 0)
    {
        const uint32_t piece = std::min(remaining, chunkSize);
        void* destination = GetWriteDataPointer(AlignUp(piece, padding), pieceAlignment);
        if (destination == nullptr)
            break;
        memcpy(destination, source, piece);
        source += piece;
        remaining -= piece;
        WriteSubmitData();
    }
    WriteSubmitData();
}

bool CommandRingBuffer::ReadStreamingData(void* destination, uint32_t length, uint32_t alignment, uint32_t chunkSize)
{
    if (GetReadDataPointer(4, 4) == nullptr)
        return false;
    uint8_t* target = static_cast<uint8_t*>(destination);
    const uint32_t padding = std::max(alignment, 4u);
    const uint32_t pieceAlignment = alignment > 4 ? alignment : 1;
    uint32_t remaining = length;
    while (remaining != 0)
    {
        const uint32_t piece = std::min(remaining, chunkSize);
        const void* source = GetReadDataPointer(AlignUp(piece, padding), pieceAlignment);
        if (source == nullptr)
            return false;
        if (target != nullptr)
        {
            memcpy(target, source, piece);
            target += piece;
        }
        remaining -= piece;
        ReadReleaseData();
    }
    return true;
}
