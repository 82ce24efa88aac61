#include "Runtime/threads/CommandRingBuffer.h"

#include "Runtime/threads/ChainedCommandRingBuffer.h"
#include "Runtime/threads/tests/ThreadLayerTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct RingDeleter
{
    void operator()(CommandRingBuffer* ring) const { QuarnDelete(ring, kMemThread); }
};
typedef std::unique_ptr<CommandRingBuffer, RingDeleter> RingPointer;

// Rings are 64-byte aligned objects; allocate them as their users do.
RingPointer MakeRing(CommandRingBuffer::Mode mode, uint32_t size)
{
    return RingPointer(QUARN_NEW(CommandRingBuffer, kMemThread)(mode, size, kMemThread));
}

uint32_t OffsetInReadBuffer(const CommandRingBuffer& ring, const void* pointer)
{
    return uint32_t(static_cast<const uint8_t*>(pointer) - ring.GetReadBuffer());
}

TEST(CommandRingBufferTest, CreateSetsLimitsAndLargestContiguousBlockPerMode)
{
    struct Case
    {
        CommandRingBuffer::Mode mode;
        uint32_t size;
        uint32_t largest;
    };
    const Case cases[] = {
        {CommandRingBuffer::kModeThreaded, 1024, 512},
        {CommandRingBuffer::kModeFixed, 1024, CommandRingBuffer::kUnlimitedContiguousBlock},
        {CommandRingBuffer::kModeGrowable, 4096, CommandRingBuffer::kUnlimitedContiguousBlock},
    };
    for (const Case& c : cases)
    {
        RingPointer ring = MakeRing(c.mode, c.size);
        EXPECT_EQ(ring->GetMode(), c.mode);
        EXPECT_EQ(ring->GetLargestContiguousBlock(), c.largest);
        EXPECT_EQ(ring->GetBufferSize(), c.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring->GetReadBuffer()) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.get()) % 64, 0u);
    }
}

// A request that ends exactly at the buffer end stays; one that would end a byte
// past it starts the next lap at offset 0, and the reader, asking for the same
// sizes, finds it there.
TEST(CommandRingBufferTest, RequestsPastTheBufferEndMoveToTheNextLap)
{
    struct Case
    {
        uint32_t firstSize;
        uint32_t expectedOffset;
    };
    const Case cases[] = {
        {60, 60}, // ends exactly at 64: not wrapped
        {61, 0},  // would end at 65: next lap
    };
    for (const Case& c : cases)
    {
        RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 64);
        memset(ring->GetWriteDataPointer(c.firstSize, 1), 0xAB, c.firstSize);
        ring->WriteSubmitData();
        ring->GetReadDataPointer(c.firstSize, 1);
        ring->ReadReleaseData();

        void* written = ring->GetWriteDataPointer(4, 1);
        const uint32_t value = 0xC0DE0000u + c.firstSize;
        memcpy(written, &value, 4);
        ring->WriteSubmitData();
        EXPECT_EQ(OffsetInReadBuffer(*ring, written), c.expectedOffset) << c.firstSize;

        const void* read = ring->GetReadDataPointer(4, 1);
        EXPECT_EQ(OffsetInReadBuffer(*ring, read), c.expectedOffset) << c.firstSize;
        uint32_t readValue;
        memcpy(&readValue, read, 4);
        EXPECT_EQ(readValue, value);
        ring->ReadReleaseData();
    }
}

// One command of the stream: a code, then a payload of a size and alignment both
// sides derive from the same seed; every few commands a block larger than the
// ring is streamed.
struct StreamCommand
{
    uint32_t code;
    uint32_t size;
    uint32_t alignment;
    bool streamed;
};

std::vector<StreamCommand> MakeStreamCommands(size_t count, uint32_t largestBlock)
{
    std::mt19937 random(1234);
    const uint32_t alignments[] = {1, 4, 8, 16};
    std::vector<StreamCommand> commands;
    for (size_t i = 0; i < count; ++i)
    {
        StreamCommand command;
        command.code = uint32_t(i);
        command.streamed = i % 37 == 5;
        command.size = command.streamed ? 3000 : 1 + random() % (largestBlock - 16);
        command.alignment = alignments[random() % 4];
        commands.push_back(command);
    }
    return commands;
}

uint8_t PatternByte(uint32_t code, uint32_t index)
{
    return uint8_t(code * 31 + index * 7);
}

// A writer that waits for room must have published everything before the request:
// the reader can only give back what it was allowed to read. The chained ring's
// writer never waits and may publish rarely.
void WriteStream(CommandRingBuffer& ring, const std::vector<StreamCommand>& commands, uint32_t submitEvery)
{
    std::vector<uint8_t> payload;
    for (const StreamCommand& command : commands)
    {
        payload.resize(command.size);
        for (uint32_t i = 0; i < command.size; ++i)
            payload[i] = PatternByte(command.code, i);
        ring.WriteValueType<uint32_t>(command.code);
        if (command.streamed)
            ring.WriteStreamingData(payload.data(), command.size, command.alignment, 256);
        else
            memcpy(ring.GetWriteDataPointer(command.size, command.alignment), payload.data(), command.size);
        if (command.code % submitEvery == 0 || command.streamed)
            ring.WriteSubmitData();
    }
    ring.WriteSubmitData();
}

// Reads the stream back; returns the number of commands that arrived intact.
size_t ReadStream(CommandRingBuffer& ring, const std::vector<StreamCommand>& commands)
{
    size_t intact = 0;
    std::vector<uint8_t> payload;
    for (const StreamCommand& command : commands)
    {
        const uint32_t code = ring.ReadValueType<uint32_t>();
        payload.resize(command.size);
        if (command.streamed)
        {
            ring.ReadStreamingData(payload.data(), command.size, command.alignment, 256);
        }
        else
        {
            const void* source = ring.GetReadDataPointer(command.size, command.alignment);
            if (reinterpret_cast<uintptr_t>(source) % command.alignment != 0)
                continue;
            memcpy(payload.data(), source, command.size);
        }
        ring.ReadReleaseData();
        bool same = code == command.code;
        for (uint32_t i = 0; same && i < command.size; ++i)
            same = payload[i] == PatternByte(command.code, i);
        intact += same ? 1 : 0;
    }
    return intact;
}

TEST(CommandRingBufferTest, StreamsCommandsBetweenTwoThreadsAcrossManyLaps)
{
    RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 1024);
    const std::vector<StreamCommand> commands = MakeStreamCommands(3000, ring->GetLargestContiguousBlock());
    size_t intact = 0;
    std::thread reader([&] { intact = ReadStream(*ring, commands); });
    WriteStream(*ring, commands, 1);
    reader.join();
    EXPECT_EQ(intact, commands.size());
}

TEST(CommandRingBufferTest, StreamedBlockLargerThanTheRingArrivesWithAConcurrentReader)
{
    RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 1024);
    std::vector<uint8_t> source(3000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 13 + 1);
    std::vector<uint8_t> received(3000);
    std::thread reader([&] { ring->ReadStreamingData(received.data(), 3000, 4, 256); ring->ReadReleaseData(); });
    ring->WriteStreamingData(source.data(), 3000, 4, 256);
    reader.join();
    EXPECT_EQ(received, source);
}

std::atomic<int> g_WriterSleeps{0};
std::atomic<int> g_ReaderSleeps{0};
std::atomic<int> g_ReaderWakes{0};
std::atomic<int> g_ReaderPolls{0};

void CountWriterSleep(int32_t sleeping)
{
    if (sleeping == 1)
        ++g_WriterSleeps;
}

void CountReaderSleep(int32_t sleeping)
{
    ++(sleeping == 1 ? g_ReaderSleeps : g_ReaderWakes);
}

void CountReaderPoll(CommandRingBuffer*)
{
    ++g_ReaderPolls;
}

TEST(CommandRingBufferTest, WriterSleepsOneLapAheadOfTheReaderAndResumesOnRelease)
{
    g_WriterSleeps = 0;
    RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 1024);
    ring->SetWriterSleepHook(CountWriterSleep);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < 257; ++i)
        {
            ring->WriteValueType<uint32_t>(i);
            ring->WriteSubmitData();
        }
        done = true;
    });

    // 1,024 bytes fit; the 257th value needs room the reader has not given back.
    SpinUntil([] { return g_WriterSleeps.load() == 1; });
    EXPECT_FALSE(done.load());

    EXPECT_EQ(ring->ReadValueType<uint32_t>(), 0u);
    ring->ReadReleaseData();
    writer.join();
    EXPECT_TRUE(done.load());
    for (uint32_t i = 1; i < 257; ++i)
        EXPECT_EQ(ring->ReadValueType<uint32_t>(), i);
    ring->ReadReleaseData();
}

TEST(CommandRingBufferTest, ReaderSleepsWithoutDataAndWakesOnSubmit)
{
    g_ReaderSleeps = 0;
    g_ReaderWakes = 0;
    g_ReaderPolls = 0;
    RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 256);
    ring->SetReaderSleepHook(CountReaderSleep);
    ring->SetReaderPollHook(CountReaderPoll);
    uint64_t value = 0;
    std::thread reader([&] { value = ring->ReadValueType<uint64_t>(); ring->ReadReleaseData(); });

    SpinUntil([] { return g_ReaderSleeps.load() == 1; });
    ring->WriteValueType<uint64_t>(0x0123456789ABCDEFull);
    ring->WriteSubmitData();
    reader.join();
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    EXPECT_EQ(g_ReaderWakes.load(), 1);
    // Every spin step, before the sleep and after waking.
    EXPECT_GE(g_ReaderPolls.load(), CommandRingBuffer::kSpinCount + 2);
}

TEST(CommandRingBufferTest, GrowableRingReallocatesInsteadOfWaiting)
{
    struct Case
    {
        uint32_t initialSize;
        uint32_t requestEnd;
        uint32_t grownSize;
    };
    const Case cases[] = {
        {4096, 5000, 8192},  // doubles
        {0, 100, 4096},      // at least 4,096
        {4096, 20000, 20000}, // at least the request
        {4096, 4096, 4096},  // fits: no growth
    };
    for (const Case& c : cases)
    {
        RingPointer ring = MakeRing(CommandRingBuffer::kModeGrowable, c.initialSize);
        memset(ring->GetWriteDataPointer(c.requestEnd, 4), 0x5A, c.requestEnd);
        EXPECT_EQ(ring->GetBufferSize(), c.grownSize) << c.requestEnd;
        EXPECT_EQ(ring->GetCurrentSize(), c.requestEnd);
    }

    // What was recorded before a growth survives it and reads back on the same thread.
    RingPointer ring = MakeRing(CommandRingBuffer::kModeGrowable, 0);
    for (uint32_t i = 0; i < 5000; ++i)
        ring->WriteValueType<uint32_t>(i);
    ring->WriteSubmitData();
    EXPECT_EQ(ring->GetCurrentSize(), 20000u);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(ring->ReadValueType<uint32_t>(), i);

    // A recording can be reused from the start.
    ring->ResetWritePosition();
    EXPECT_EQ(ring->GetCurrentSize(), 0u);
}

TEST(CommandRingBufferTest, ReadOnlyRingReadsAnExistingRecording)
{
    alignas(8) uint32_t recording[] = {7, 11, 13, 17};
    RingPointer ring = MakeRing(CommandRingBuffer::kModeFixed, 0);
    ring->CreateReadOnly(recording, sizeof(recording));
    EXPECT_EQ(ring->GetReadBuffer(), reinterpret_cast<const uint8_t*>(recording));
    for (uint32_t expected : recording)
        EXPECT_EQ(ring->ReadValueType<uint32_t>(), expected);
}

const char kWriterStall[] = "CommandRingBuffer: the writer ran out of room in a ring without a reader thread";
const char kReaderStall[] = "CommandRingBuffer: the reader ran out of data in a ring without a writer thread";

// A ring without a second thread has nobody to wait for: a request that does not fit
// is refused (null, the stall reported once) and the ring stays as it was, so the
// next request that fits lands where it would have.
TEST(CommandRingBufferTest, SingleThreadRingsRefuseRequestsPastTheirBuffer)
{
    ReportCapture capture;
    RingPointer fixed = MakeRing(CommandRingBuffer::kModeFixed, 64);
    fixed->WriteValueType<uint32_t>(1);
    EXPECT_EQ(nullptr, fixed->GetWriteDataPointer(100, 4));
    EXPECT_EQ(1u, capture.Count(kWriterStall));
    void* next = fixed->GetWriteDataPointer(8, 4);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(4u, OffsetInReadBuffer(*fixed, next));
    // A size whose end wraps past 2^32 is refused as well.
    EXPECT_EQ(nullptr, fixed->GetWriteDataPointer(0xFFFFFFF0u, 4));

    // The reader of a fixed ring cannot read what was never written.
    fixed->WriteSubmitData();
    EXPECT_EQ(1u, fixed->ReadValueType<uint32_t>());
    EXPECT_EQ(nullptr, fixed->GetReadDataPointer(32, 4));
    EXPECT_EQ(1u, capture.Count(kReaderStall));
}

TEST(CommandRingBufferTest, ATruncatedRecordingEndsTheReplay)
{
    ReportCapture capture;
    alignas(8) uint32_t recording[] = {7, 11};
    RingPointer ring = MakeRing(CommandRingBuffer::kModeFixed, 0);
    ring->CreateReadOnly(recording, sizeof(recording));
    EXPECT_EQ(nullptr, ring->GetReadDataPointer(64, 4));
    EXPECT_EQ(1u, capture.Count(kReaderStall));
    EXPECT_EQ(7u, ring->ReadValueType<uint32_t>());
    EXPECT_EQ(11u, ring->ReadValueType<uint32_t>());
    // Past the end: a value reads as zero, streamed data stops without copying.
    EXPECT_EQ(0u, ring->ReadValueType<uint32_t>());
    char destination[16] = {'x'};
    ring->ReadStreamingData(destination, sizeof(destination), 4, 8);
    EXPECT_EQ('x', destination[0]);
    EXPECT_EQ(3u, capture.Count(kReaderStall));
}

namespace
{
// Serves the first block of at most its budget and refuses everything larger, for
// a growable ring whose growth fails.
class BudgetAllocator : public BaseAllocator
{
public:
    explicit BudgetAllocator(size_t budget) : BaseAllocator("BUDGET"), m_Budget(budget) {}
    void* Allocate(size_t size, uint32_t alignment) override { return Reallocate(nullptr, size, alignment); }
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override
    {
        if (size > m_Budget)
            return nullptr;
        void* block = aligned_alloc(alignment < 64 ? 64 : alignment, (size + 63) & ~size_t(63));
        if (ptr != nullptr)
        {
            memcpy(block, ptr, m_Size < size ? m_Size : size);
            free(ptr);
        }
        m_Block = block;
        m_Size = size;
        return block;
    }
    void Deallocate(void* ptr) override
    {
        free(ptr);
        m_Block = nullptr;
    }
    bool Contains(const void* ptr) const override { return ptr != nullptr && ptr == m_Block; }
    size_t GetPtrSize(const void* ptr) const override { return ptr == m_Block ? m_Size : 0; }

private:
    size_t m_Budget;
    void* m_Block = nullptr;
    size_t m_Size = 0;
};
} // namespace

// Runs in a fresh process whose memory manager routes the ring's custom label to
// the budget allocator; exits with 0 when every check held.
[[noreturn]] void GrowthFailureChild()
{
    MemoryManager& manager = GetMemoryManager();
    if (!manager.IsInitialized())
        manager.InitializeMainThread();
    static BudgetAllocator budget(4096);
    const MemoryLabel label = manager.AddCustomAllocator(&budget);
    int failures = 0;
    {
        ReportCapture capture;
        RingPointer ring(QUARN_NEW(CommandRingBuffer, kMemThread)(CommandRingBuffer::kModeGrowable, 4096, label));
        ring->WriteValueType<uint32_t>(42);
        failures |= ring->GetWriteDataPointer(8000, 4) == nullptr ? 0 : 1;
        failures |= ring->GetBufferSize() == 4096 ? 0 : 2;
        failures |= ring->GetCurrentSize() == 4 ? 0 : 4;
        failures |= capture.Count(kWriterStall) == 1 ? 0 : 8;
        ring->WriteSubmitData();
        failures |= ring->ReadValueType<uint32_t>() == 42 ? 0 : 16;
    }
    fflush(nullptr);
    _exit(failures);
}

TEST(CommandRingBufferTest, AGrowableRingWhoseGrowthFailsRefusesTheRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GrowthFailureChild(), ::testing::ExitedWithCode(0), "");
}

// A fresh process: the barrier is decided once per process.
void EarlyRegistrationChild()
{
    CommandRingBuffer::BeginProcessBarrierRegistration();
    CommandRingBuffer::BeginProcessBarrierRegistration();
    const long supported = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    const bool expected = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
    int failures = 0;
    {
        RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 1024);
        failures += CommandRingBuffer::UsesProcessBarrier() == expected ? 0 : 1;
        const std::vector<StreamCommand> commands = MakeStreamCommands(500, ring->GetLargestContiguousBlock());
        size_t intact = 0;
        std::thread reader([&] { intact = ReadStream(*ring, commands); });
        WriteStream(*ring, commands, 1);
        reader.join();
        failures += intact == commands.size() ? 0 : 1;
    }
    // Too late now: the answer stands.
    CommandRingBuffer::BeginProcessBarrierRegistration();
    failures += CommandRingBuffer::UsesProcessBarrier() == expected ? 0 : 1;
    fflush(nullptr);
    _exit(failures);
}

TEST(CommandRingBufferTest, ABarrierRegisteredAheadIsTheOneTheRingsUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EarlyRegistrationChild(), ::testing::ExitedWithCode(0), "");
}

// The number of threads the kernel counts for this process; -1 when unreadable.
long CountProcessThreads()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long threads = -1;
    while (fgets(line, sizeof(line), status) != nullptr)
    {
        if (strncmp(line, "Threads:", 8) == 0)
            threads = strtol(line + 8, nullptr, 10);
    }
    fclose(status);
    return threads;
}

// Forked from a fresh process, so it has decided nothing yet and runs one thread
// (unless a sanitizer runs one of its own): then the registration is done when the
// call returns, without a helper thread.
int SingleThreadRegistrationGrandchild()
{
    const long supported = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    const bool available = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
    const bool singleThread = CountProcessThreads() == 1;
    CommandRingBuffer::BeginProcessBarrierRegistration();
    int failures = 0;
    if (singleThread)
    {
        failures |= CountProcessThreads() == 1 ? 0 : 2;
        // Refused with EPERM until the registration has taken effect.
        const bool registered = syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
        failures |= registered == available ? 0 : 4;
    }
    RingPointer ring = MakeRing(CommandRingBuffer::kModeThreaded, 1024);
    failures |= CommandRingBuffer::UsesProcessBarrier() == available ? 0 : 8;
    return failures;
}

void SingleThreadRegistrationChild()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(SingleThreadRegistrationGrandchild());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        _exit(100);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 101);
}

TEST(CommandRingBufferTest, AProcessWithOneThreadRegistersTheBarrierAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SingleThreadRegistrationChild(), ::testing::ExitedWithCode(0), "");
}

// --- ChainedCommandRingBuffer ---

std::atomic<int> g_LiveBuffers{0};

void* AllocateChainBuffer(uint32_t size)
{
    ++g_LiveBuffers;
    return MallocWithLabel(size, 64, kMemTempJobAlloc);
}

void FreeChainBuffer(void* buffer, uint32_t)
{
    --g_LiveBuffers;
    FreeWithLabel(buffer, kMemTempJobAlloc);
}

struct ChainedDeleter
{
    void operator()(ChainedCommandRingBuffer* ring) const { QuarnDelete(ring, kMemThread); }
};
typedef std::unique_ptr<ChainedCommandRingBuffer, ChainedDeleter> ChainedPointer;

ChainedPointer MakeChained(uint32_t minimumSize)
{
    ChainedPointer ring(QUARN_NEW(ChainedCommandRingBuffer, kMemThread)());
    ring->Initialize(minimumSize, AllocateChainBuffer, FreeChainBuffer);
    return ring;
}

TEST(ChainedCommandRingBufferTest, OversizedRequestStartsItsOwnBufferTakenAfterThePreviousOne)
{
    g_LiveBuffers = 0;
    {
        ChainedPointer ring = MakeChained(65536);
        EXPECT_EQ(ring->GetMode(), CommandRingBuffer::kModeChained);
        EXPECT_EQ(ring->GetMemoryLabel(), kMemUtility);
        EXPECT_EQ(ring->GetLargestContiguousBlock(), 32768u);
        EXPECT_EQ(ring->GetBufferCount(), 0u);

        ring->WriteValueType<uint32_t>(42);
        memset(ring->GetWriteDataPointer(100000, 4), 0x77, 100000);
        ring->WriteSubmitData();
        ASSERT_EQ(ring->GetBufferCount(), 2u);
        EXPECT_EQ(ring->GetBufferSize(0), 65536u);
        EXPECT_EQ(ring->GetBufferSize(1), 100000u);
        // The large block filled its buffer: the next value starts a third one.
        ring->WriteValueType<uint32_t>(43);
        ring->WriteSubmitData();
        ASSERT_EQ(ring->GetBufferCount(), 3u);
        EXPECT_EQ(ring->GetBufferSize(2), 65536u);

        EXPECT_EQ(ring->ReadValueType<uint32_t>(), 42u);
        const uint8_t* first = ring->GetReadBuffer();
        const uint8_t* block = static_cast<const uint8_t*>(ring->GetReadDataPointer(100000, 4));
        EXPECT_NE(ring->GetReadBuffer(), first);
        EXPECT_EQ(block, ring->GetReadBuffer());
        EXPECT_EQ(block[0], 0x77);
        EXPECT_EQ(block[99999], 0x77);
        ring->ReadReleaseData();
        EXPECT_EQ(ring->ReadValueType<uint32_t>(), 43u);
        ring->ReadReleaseData();
        EXPECT_EQ(g_LiveBuffers.load(), 3);

        ring->Reset();
        EXPECT_EQ(g_LiveBuffers.load(), 0);
        EXPECT_EQ(ring->GetBufferCount(), 0u);
        // After a reset the ring starts over with the same minimum and functions.
        ring->WriteValueType<uint32_t>(45);
        ring->WriteSubmitData();
        EXPECT_EQ(ring->ReadValueType<uint32_t>(), 45u);
        EXPECT_EQ(g_LiveBuffers.load(), 1);
    }
    EXPECT_EQ(g_LiveBuffers.load(), 0);
}

// The writer never waits: it may run arbitrarily far ahead, the ring growing by
// one buffer at a time, and the reader catches up buffer by buffer.
TEST(ChainedCommandRingBufferTest, WriterNeverWaitsAndTheChainGrows)
{
    g_LiveBuffers = 0;
    ChainedPointer ring = MakeChained(4096);
    const std::vector<StreamCommand> commands = MakeStreamCommands(2000, ring->GetLargestContiguousBlock());
    WriteStream(*ring, commands, 3);
    const size_t buffers = ring->GetBufferCount();
    EXPECT_GT(buffers, 100u);
    EXPECT_EQ(g_LiveBuffers.load(), int(buffers));

    size_t intact = 0;
    std::thread reader([&] { intact = ReadStream(*ring, commands); });
    reader.join();
    EXPECT_EQ(intact, commands.size());
    EXPECT_EQ(ring->GetBufferCount(), buffers);

    // Initialize frees what the earlier use left.
    ring->Initialize(8192, AllocateChainBuffer, FreeChainBuffer);
    EXPECT_EQ(g_LiveBuffers.load(), 0);
    EXPECT_EQ(ring->GetLargestContiguousBlock(), 4096u);
}

TEST(ChainedCommandRingBufferTest, StreamsWhileTheReaderRunsConcurrently)
{
    ChainedPointer ring = MakeChained(1024);
    const std::vector<StreamCommand> commands = MakeStreamCommands(3000, ring->GetLargestContiguousBlock());
    size_t intact = 0;
    std::thread reader([&] { intact = ReadStream(*ring, commands); });
    WriteStream(*ring, commands, 3);
    reader.join();
    EXPECT_EQ(intact, commands.size());
}

TEST(ChainedCommandRingBufferTest, WakeReaderInterruptsTheWaitForTheNextBufferWithAPoll)
{
    g_ReaderPolls = 0;
    ChainedPointer ring = MakeChained(1024);
    ring->SetReaderPollHook(CountReaderPoll);
    uint32_t value = 0;
    std::thread reader([&] { value = ring->ReadValueType<uint32_t>(); ring->ReadReleaseData(); });

    ring->WakeReader();
    SpinUntil([] { return g_ReaderPolls.load() >= 1; });
    EXPECT_EQ(value, 0u);
    ring->WriteValueType<uint32_t>(99);
    ring->WriteSubmitData();
    reader.join();
    EXPECT_EQ(value, 99u);
}
}
