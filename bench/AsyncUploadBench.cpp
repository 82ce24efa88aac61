#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/DualThreadAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Streamed texture uploads:
// - the staging ring's reserve and release of mixed blocks, eight in flight, against
//   malloc and free of the same blocks;
// - 500 mixed textures (RGBA32 and DXT1, 16 to 256 texels a side) streamed from one
//   resource file through the upload manager in 2 ms steps against a synchronous
//   pread of each texture's bytes and its device upload; the worst step is reported,
//   and the engine blocks a round allocates once the first round has made the ring
//   and the requests (the steady state should allocate none).
namespace
{
constexpr int kInFlight = 8;

uint32_t BlockSize(uint32_t i)
{
    return 16384u << (i % 6);
}

void BM_UploadRingReserveRelease(benchmark::State& state)
{
    UploadRingBuffer ring;
    ring.capacity = 4u << 20;
    ring.data = static_cast<uint8_t*>(malloc(ring.capacity));
    uint32_t sizes[kInFlight] = {};
    uint32_t next = 0;
    uint32_t oldest = 0;
    for (auto _ : state)
    {
        const uint32_t n = BlockSize(next);
        uint8_t* block = ring.Reserve(n);
        while (block == nullptr)
        {
            ring.Release(sizes[oldest++ % kInFlight]);
            block = ring.Reserve(n);
        }
        block[0] = 1;
        sizes[next++ % kInFlight] = n;
        if (next - oldest == kInFlight)
            ring.Release(sizes[oldest++ % kInFlight]);
        benchmark::DoNotOptimize(block);
    }
    free(ring.data);
}
BENCHMARK(BM_UploadRingReserveRelease);

void BM_MallocFreeBlocks(benchmark::State& state)
{
    uint8_t* blocks[kInFlight] = {};
    uint32_t next = 0;
    uint32_t oldest = 0;
    for (auto _ : state)
    {
        uint8_t* block = static_cast<uint8_t*>(malloc(BlockSize(next)));
        block[0] = 1;
        blocks[next++ % kInFlight] = block;
        if (next - oldest == kInFlight)
            free(blocks[oldest++ % kInFlight]);
        benchmark::DoNotOptimize(block);
    }
    while (oldest != next)
        free(blocks[oldest++ % kInFlight]);
}
BENCHMARK(BM_MallocFreeBlocks);
QUARN_BENCHMARK_PAIR(BM_UploadRingReserveRelease, BM_MallocFreeBlocks);

struct StreamedSet
{
    ~StreamedSet()
    {
        if (!path.empty())
            unlink(path.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
    std::string folder;
    std::string path;
    struct Entry
    {
        int32_t size, format;
        uint64_t offset, bytes;
    };
    std::vector<Entry> entries;
};

// The 500 textures' bytes in one file inside a folder that serves as the data folder.
const StreamedSet& GetStreamedSet()
{
    static StreamedSet s_Set = [] {
        StreamedSet set;
        char folder[] = "/tmp/quarn-upload-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return set;
        set.folder = folder;
        set.path = set.folder + "/textures.resS";
        FILE* file = fopen(set.path.c_str(), "wb");
        uint64_t offset = 0;
        for (int i = 0; i < 500; ++i)
        {
            const int32_t size = 16 << (i % 5);
            const int32_t format = i % 3 == 0 ? 10 : 4;
            const uint64_t bytes = CalculateImageSize(size, size, format);
            std::vector<uint8_t> data(bytes, uint8_t(i));
            fwrite(data.data(), 1, data.size(), file);
            set.entries.push_back({size, format, offset, bytes});
            offset += bytes;
        }
        fclose(file);
        return set;
    }();
    return s_Set;
}

struct UploadEnvironment
{
    UploadEnvironment()
    {
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        if (GetAsyncReadManager() == nullptr)
            CreateAsyncReadManager();
        device = CreateNullGfxDevice();
    }
    GfxDevice* device = nullptr;
};

UploadEnvironment& GetUploadEnvironment()
{
    static UploadEnvironment s_Environment;
    return s_Environment;
}

// What the engine holds, by the memory manager's counters: the live blocks of every
// allocator that counts them (a dual-thread allocator's are in its two heaps; the
// small-block allocator keeps no count) and the bytes allocated, small blocks included.
struct EngineHeld
{
    uint64_t blocks = 0;
    uint64_t bytes = 0;
};

EngineHeld CountEngineHeld()
{
    MemoryManager& memory = GetMemoryManager();
    EngineHeld held;
    for (int i = 0; i < memory.GetAllocatorCount(); ++i)
    {
        const BaseAllocator* allocator = memory.GetAllocatorAt(i);
        if (const auto* dual = dynamic_cast<const DualThreadAllocator*>(allocator))
        {
            for (const BaseAllocator* heap : {static_cast<const BaseAllocator*>(dual->GetMainThreadHeap()),
                     static_cast<const BaseAllocator*>(dual->GetWorkerThreadHeap())})
                held.blocks += heap != nullptr ? heap->GetNumberOfAllocations() : 0;
        }
        else if (allocator != nullptr)
            held.blocks += allocator->GetNumberOfAllocations();
    }
    held.bytes = memory.GetTotalAllocatedMemory();
    return held;
}

// Queues the 500 textures and steps the manager in 2 ms steps until the last is up;
// afterStep runs after each step, outside the step's time. Answers the worst step.
template<class AfterStep>
uint64_t StreamOneRound(AsyncUploadManager& manager, GfxDevice& device, const StreamedSet& set, std::vector<AsyncUploadHandle>& handles,
    AfterStep afterStep)
{
    for (size_t i = 0; i < set.entries.size(); ++i)
    {
        const StreamedSet::Entry& entry = set.entries[i];
        AsyncUploadRequest* request = manager.GetFreeRequest();
        request->textureID = TextureID(i + 1);
        request->path = EngineString(set.path.c_str());
        request->name = EngineString();
        request->fileOffset = entry.offset;
        request->width = request->height = entry.size;
        request->format = entry.format;
        request->dataSize = entry.bytes;
        request->imageCount = 1;
        request->packedSettings = 0;
        request->flags = 0;
        request->SetMipCount(1);
        request->SetDimension(2);
        request->unpackedData = nullptr;
        request->notifyTexture = nullptr;
        request->jobState = AsyncUploadRequest::kNoJob;
        handles[i] = manager.QueueUploadRequest(request);
    }
    uint64_t worstStep = 0;
    while (!AsyncUploadManager::IsUploadComplete(handles.back()))
    {
        const uint64_t start = GetProfilerTicks();
        manager.AsyncResourceUpload(device, 2, 4, 0);
        worstStep = std::max(worstStep, GetProfilerTicks() - start);
        manager.WaitForCurrentRead();
        afterStep();
    }
    manager.AsyncResourceUpload(device, 2, 4, 0);
    return worstStep;
}

void BM_StreamedUploads500(benchmark::State& state)
{
    const StreamedSet& set = GetStreamedSet();
    UploadEnvironment& environment = GetUploadEnvironment();
    const EngineString saved = VirtualFileSystem::SetCurrentDirectory(set.folder.c_str());
    AsyncUploadManager* manager = new (MallocWithLabel(sizeof(AsyncUploadManager), 16, kMemManager)) AsyncUploadManager;
    std::vector<AsyncUploadHandle> handles(set.entries.size());
    // The counters hold what is live: a step that allocates shows while it holds the
    // block, so a round after the first (which makes the ring and the requests) is
    // sampled after each step, untimed, and what it leaves is counted too.
    StreamOneRound(*manager, *environment.device, set, handles, [] {});
    const EngineHeld before = CountEngineHeld();
    EngineHeld grown;
    const auto note = [&before, &grown] {
        const EngineHeld now = CountEngineHeld();
        grown.blocks = std::max(grown.blocks, now.blocks > before.blocks ? now.blocks - before.blocks : 0);
        grown.bytes = std::max(grown.bytes, now.bytes > before.bytes ? now.bytes - before.bytes : 0);
    };
    StreamOneRound(*manager, *environment.device, set, handles, note);
    note();
    uint64_t worstStep = 0;
    for (auto _ : state)
        worstStep = std::max(worstStep, StreamOneRound(*manager, *environment.device, set, handles, [] {}));
    state.counters["worst_step_us"] = double(worstStep);
    state.counters["allocations"] = double(grown.blocks);
    state.counters["allocated_bytes"] = double(grown.bytes);
    manager->~AsyncUploadManager();
    FreeWithLabel(manager, kMemManager);
    VirtualFileSystem::SetCurrentDirectory(saved.c_str());
}
BENCHMARK(BM_StreamedUploads500)->Unit(benchmark::kMillisecond);

void BM_SyncPreadUploads500(benchmark::State& state)
{
    const StreamedSet& set = GetStreamedSet();
    UploadEnvironment& environment = GetUploadEnvironment();
    std::vector<uint8_t> buffer(256 * 256 * 4);
    for (auto _ : state)
    {
        const int fd = open(set.path.c_str(), O_RDONLY);
        for (size_t i = 0; i < set.entries.size(); ++i)
        {
            const StreamedSet::Entry& entry = set.entries[i];
            if (pread(fd, buffer.data(), entry.bytes, off_t(entry.offset)) != ssize_t(entry.bytes))
                state.SkipWithError("short read");
            environment.device->UploadTexture2D(TextureID(i + 1), 2, buffer.data(), entry.bytes, entry.size, entry.size, entry.format, 1, 1, 0);
        }
        close(fd);
    }
}
BENCHMARK(BM_SyncPreadUploads500)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_StreamedUploads500, BM_SyncPreadUploads500);
} // namespace
