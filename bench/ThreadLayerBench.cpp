#include "bench/BenchPairs.h"

#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// --- Reader-writer lock: one writer and three readers hammering one structure ---

namespace
{
// What the lock guards: a few words the writer changes together.
struct SharedRecord
{
    uint64_t words[4];
};

ReadWriteLock s_EngineLock;
pthread_rwlock_t s_PosixLock = PTHREAD_RWLOCK_INITIALIZER;
SharedRecord s_EngineRecord;
SharedRecord s_PosixRecord;

// The POSIX lock in its writer-preferring kind, the policy the engine's lock has.
pthread_rwlock_t* WriterPreferringPosixLock()
{
    static pthread_rwlock_t lock;
    static bool initialized = [] {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
        return true;
    }();
    (void)initialized;
    return &lock;
}

void WriteRecord(SharedRecord& record)
{
    for (uint64_t& word : record.words)
        ++word;
}

uint64_t ReadRecord(const SharedRecord& record)
{
    return record.words[0] + record.words[1] + record.words[2] + record.words[3];
}
}

// Thread 0 writes, the other three read.
static void BM_ReadWriteLock(benchmark::State& state)
{
    const bool isWriter = state.thread_index() == 0;
    for (auto _ : state)
    {
        if (isWriter)
        {
            s_EngineLock.WriteLock();
            WriteRecord(s_EngineRecord);
            s_EngineLock.WriteUnlock();
        }
        else
        {
            s_EngineLock.ReadLock();
            benchmark::DoNotOptimize(ReadRecord(s_EngineRecord));
            s_EngineLock.ReadUnlock();
        }
    }
}

static void RunPosixLock(benchmark::State& state, pthread_rwlock_t* lock)
{
    const bool isWriter = state.thread_index() == 0;
    for (auto _ : state)
    {
        if (isWriter)
        {
            pthread_rwlock_wrlock(lock);
            WriteRecord(s_PosixRecord);
            pthread_rwlock_unlock(lock);
        }
        else
        {
            pthread_rwlock_rdlock(lock);
            benchmark::DoNotOptimize(ReadRecord(s_PosixRecord));
            pthread_rwlock_unlock(lock);
        }
    }
}

// The default kind, which lets readers overtake a waiting writer.
static void BM_PthreadRwlock(benchmark::State& state)
{
    RunPosixLock(state, &s_PosixLock);
}

static void BM_PthreadRwlockPreferWriter(benchmark::State& state)
{
    RunPosixLock(state, WriterPreferringPosixLock());
}

BENCHMARK(BM_ReadWriteLock)->Threads(4)->UseRealTime();
BENCHMARK(BM_PthreadRwlock)->Threads(4)->UseRealTime();
BENCHMARK(BM_PthreadRwlockPreferWriter)->Threads(4)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ReadWriteLock, BM_PthreadRwlock);
QUARN_BENCHMARK_PAIR(BM_ReadWriteLock, BM_PthreadRwlockPreferWriter);

// --- Command ring: bytes carried from one thread to another, against memcpy ---

namespace
{
constexpr uint32_t kRingSize = 64 * 1024;
constexpr uint32_t kBytesPerIteration = 1024 * 1024;
constexpr uint32_t kStopCode = 0;
constexpr uint32_t kDataCode = 1;

// How often either side went to sleep, to tell spinning from blocking.
std::atomic<int64_t> s_WriterSleeps{0};
std::atomic<int64_t> s_ReaderSleeps{0};

void CountWriterSleep(int32_t sleeping)
{
    s_WriterSleeps += sleeping;
}

void CountReaderSleep(int32_t sleeping)
{
    s_ReaderSleeps += sleeping;
}
}

// Each iteration the writer sends 1 MiB as commands of a code and a payload of the
// argument's size, publishing after every command as a device client does; the
// reader thread copies every payload out.
static void BM_CommandRingBufferTransfer(benchmark::State& state)
{
    const uint32_t payloadSize = uint32_t(state.range(0));
    CommandRingBuffer* ring = QUARN_NEW(CommandRingBuffer, kMemThread)(CommandRingBuffer::kModeThreaded, kRingSize, kMemThread);
    std::vector<uint8_t> source(payloadSize, 0x5A);
    ring->SetWriterSleepHook(CountWriterSleep);
    ring->SetReaderSleepHook(CountReaderSleep);
    s_WriterSleeps = 0;
    s_ReaderSleeps = 0;

    std::thread reader([ring, payloadSize] {
        std::vector<uint8_t> destination(kRingSize);
        uint32_t offset = 0;
        while (ring->ReadValueType<uint32_t>() == kDataCode)
        {
            memcpy(destination.data() + offset, ring->GetReadDataPointer(payloadSize, 16), payloadSize);
            offset = (offset + payloadSize) % (kRingSize - payloadSize);
            ring->ReadReleaseData();
        }
        ring->ReadReleaseData();
        benchmark::DoNotOptimize(destination.data());
    });

    for (auto _ : state)
    {
        for (uint32_t sent = 0; sent < kBytesPerIteration; sent += payloadSize)
        {
            ring->WriteValueType<uint32_t>(kDataCode);
            memcpy(ring->GetWriteDataPointer(payloadSize, 16), source.data(), payloadSize);
            ring->WriteSubmitData();
        }
    }
    ring->WriteValueType<uint32_t>(kStopCode);
    ring->WriteSubmitData();
    reader.join();
    QuarnDelete(ring, kMemThread);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytesPerIteration);
    state.counters["writer_sleeps"] = benchmark::Counter(double(s_WriterSleeps.load()), benchmark::Counter::kAvgIterations);
    state.counters["reader_sleeps"] = benchmark::Counter(double(s_ReaderSleeps.load()), benchmark::Counter::kAvgIterations);
}

// The same bytes in the same pieces, copied on one thread.
static void BM_MemcpyTransfer(benchmark::State& state)
{
    const uint32_t payloadSize = uint32_t(state.range(0));
    std::vector<uint8_t> source(payloadSize, 0x5A);
    std::vector<uint8_t> destination(kRingSize);
    for (auto _ : state)
    {
        uint32_t offset = 0;
        for (uint32_t sent = 0; sent < kBytesPerIteration; sent += payloadSize)
        {
            memcpy(destination.data() + offset, source.data(), payloadSize);
            offset = (offset + payloadSize) % (kRingSize - payloadSize);
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytesPerIteration);
}

BENCHMARK(BM_CommandRingBufferTransfer)->Arg(64)->Arg(256)->Arg(4096)->UseRealTime();
BENCHMARK(BM_MemcpyTransfer)->Arg(64)->Arg(256)->Arg(4096)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_CommandRingBufferTransfer, BM_MemcpyTransfer);
