/*
 * Times four parts of asset loading and unloading against plainer counterparts: a two-thread
 * record queue, the collection of unused assets, a time-sliced object-list load and a reference
 * count table. BenchLinkedAsset serves the middle two, once as a tree linked by instance IDs in
 * memory and once as a chain linked by path IDs in a temporary file. Tree and file are built on
 * first use and then kept, outside the timed work. The two list benchmarks create a stored object
 * manager in every iteration and destroy it again, after deleting the objects it loaded.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "bench/FreshProcess.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/AssetReferenceStorage.h"
#include "Runtime/serialization/ChunkedRecordQueue.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/threads/Log.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// Record queues across two threads: one producer, one consumer. -----------------------

constexpr int32_t kRecordCount = 1000000;

// One thread pushes while the benchmark's own thread peeks and pops. Queue and thread are made
// inside the timed loop, as in the mutex version, so both sides pay for them equally. The sum is
// 64-bit because 0 + 1 + ... + 999,999 is 499,999,500,000, far beyond 32 bits.
void BM_ChunkedRecordQueueTwoThreads_1M(benchmark::State& state)
{
    for (auto _ : state)
    {
        RecordQueue<int32_t> queue(4096, kMemSerialization);
        std::thread producer([&queue]() {
            for (int32_t i = 0; i < kRecordCount; ++i)
                queue.Push(i);
        });
        int64_t sum = 0;
        for (int32_t received = 0; received < kRecordCount;)
        {
            int32_t value;
            // Spins while nothing has arrived. 'value' is uninitialized until Peek succeeds, and
            // Pop follows only then, so every record is counted exactly once.
            if (queue.Peek(value))
            {
                sum += value;
                queue.Pop();
                ++received;
            }
        }
        // The producer holds a reference to the queue, so it must have finished before the queue
        // goes out of scope.
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordCount);
}
BENCHMARK(BM_ChunkedRecordQueueTwoThreads_1M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutexDequeTwoThreads_1M(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::mutex mutex;
        std::deque<int32_t> queue;
        std::thread producer([&]() {
            for (int32_t i = 0; i < kRecordCount; ++i)
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(i);
            }
        });
        int64_t sum = 0;
        for (int32_t received = 0; received < kRecordCount;)
        {
            // Taken for every poll, also when the deque turns out to be empty, so a waiting
            // consumer competes with the producer for the lock. It spans test, read and pop, since
            // front() refers into the deque that the producer changes.
            std::lock_guard<std::mutex> lock(mutex);
            if (!queue.empty())
            {
                sum += queue.front();
                queue.pop_front();
                ++received;
            }
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordCount);
}
BENCHMARK(BM_MutexDequeTwoThreads_1M)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ChunkedRecordQueueTwoThreads_1M, BM_MutexDequeTwoThreads_1M);

// An asset with references, at run time and in stored files. ---------------------------

struct BenchLink
{
    // Gives itself the type string of an object pointer, so that in serialized data it passes for
    // one. The instance ID is its form in memory; file ID and path ID are what it writes to a
    // file.
    static const char* GetTypeString() { return "PPtr<Object>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    // Four bytes of file ID and eight of path ID.
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Decided at compile time for each kind of transfer. Reading and remapping work on the
        // instance ID. Other transfers, such as writing, put out the two stored fields as they
        // are, which lets ListFile choose a link's target by path ID without a loaded object
        // behind it.
        if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
            TransferPPtrData(instanceID, transfer);
        else
        {
            transfer.Transfer(fileID, "m_FileID", kPPtrMemberMetaFlags);
            transfer.Transfer(pathID, "m_PathID", kPPtrMemberMetaFlags);
        }
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
    int32_t instanceID = 0;
};

class BenchLinkedAsset : public Object
{
public:
    // The address of this record stands for the class: GetType returns it, and registration and
    // Produce are given it.
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40270;
    BenchLinkedAsset(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    int32_t m_Value = 0;
    dynamic_array<BenchLink> m_Links;
};
TypeRecord BenchLinkedAsset::s_TypeRecord;

template<class TransferFunction>
void BenchLinkedAsset::Transfer(TransferFunction& transfer)
{
    // This one function describes both reading and writing, so the order and names of the fields
    // are the stored layout.
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Links, "m_Links");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BenchLinkedAsset)

void RegisterBenchLinkedAsset()
{
    // Static, so the record outlives this call.
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&BenchLinkedAsset::s_TypeRecord, &Object::s_TypeRecord, "BenchLinkedAsset", "", BenchLinkedAsset::kClassID,
        int32_t(sizeof(BenchLinkedAsset)), false, false);
    info.factory = ProduceObjectOfClass<BenchLinkedAsset>;
    TypeRegistry::RegisterType(info);
}
// Constructed during static initialization, and so handed over before any benchmark starts the
// engine.
BenchClasses s_BenchLinkedAssetClass(RegisterBenchLinkedAsset);

BenchLinkedAsset* MakeLinkedAsset()
{
    return static_cast<BenchLinkedAsset*>(
        Object::Produce(&BenchLinkedAsset::s_TypeRecord, &BenchLinkedAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

bool DropPrintedLines(LogOutputKind kind, const char*, va_list)
{
    return kind != kLogOutputKindPrint;
}

// Unused assets over 100,000 objects: a binary tree below one kept root, so that
// every object is reached and nothing is deleted between runs. -------------------------

constexpr int kAssetCount = 100000;

// Builds the tree on the first call and returns the same vector afterwards. Asset i links to 2i +
// 1 and 2i + 2 as in a binary heap: 0 to 1 and 2, and 49,999 to 99,999 alone because 100,000 is
// past the end. From 50,000 on the assets are leaves.
std::vector<BenchLinkedAsset*>& AssetTree()
{
    static std::vector<BenchLinkedAsset*> s_Assets;
    if (!s_Assets.empty())
        return s_Assets;
    StartBenchEngine();
    for (int i = 0; i < kAssetCount; ++i)
        s_Assets.push_back(MakeLinkedAsset());
    // A second pass, because a link needs the instance ID of a child with a higher index, which
    // must have been created already.
    for (int i = 0; i < kAssetCount; ++i)
        for (int child = 2 * i + 1; child <= 2 * i + 2 && child < kAssetCount; ++child)
        {
            BenchLink link;
            link.instanceID = s_Assets[size_t(child)]->GetInstanceID();
            s_Assets[size_t(i)]->m_Links.push_back(link);
        }
    // The same bit by which RecursiveMarkInFreshProcess picks its roots. Without it that walk
    // would have no root in the tree and would reach none of its assets.
    s_Assets[0]->SetHideFlags(32);
    return s_Assets;
}

// The median wall time of five runs of 'operation' (after one to warm up), in
// nanoseconds; negative when a run reports failure.
template<typename Operation>
double MedianRunNanoseconds(Operation operation)
{
    // Not timed. A failure here or in a later run gives up at once, so a median is always made of
    // five successful runs.
    if (!operation())
        return -1;
    double times[5];
    for (double& time : times)
    {
        const auto start = std::chrono::steady_clock::now();
        // The success test each operation makes at its end falls inside the measured time.
        if (!operation())
            return -1;
        time = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(times, times + 5);
    return times[2];
}

// The collection frees every unreferenced asset of its process: in the benchmarks'
// process that would be what earlier benchmarks left (meshes whose buffers belong to a
// device another benchmark made current, objects their kept scenes still point to). So
// it and its baseline each run in a process of their own, over the tree alone.
double UnloadUnusedAssetsInFreshProcess(const std::vector<int64_t>&)
{
    // Called before the timed runs, so that building the tree isn't part of any of them.
    const std::vector<BenchLinkedAsset*>& assets = AssetTree();
    SetLogOutputHook(DropPrintedLines);
    const double nanoseconds = MedianRunNanoseconds([&] {
        UnloadUnusedAssets(false);
        return FindInstanceIDInTable(assets.back()->GetInstanceID()) != nullptr;
    });
    SetLogOutputHook(nullptr);
    return nanoseconds;
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_UnloadUnusedAssets_100k, UnloadUnusedAssetsInFreshProcess)->Args({kAssetCount, 0})->Unit(benchmark::kMillisecond);

// The obvious form: the loaded objects as candidates in a set, then a recursive walk
// through each object's references from the kept objects.
class RecursiveMarker : public RemapFunctor
{
public:
    // Called for each reference of a visited object, and visits the target in turn, so Remap and
    // Visit recurse through VirtualTransfer. Returning the ID unchanged leaves the references as
    // they were. The depth follows the longest chain of links: 16 in this tree, but one level per
    // object in a linear list.
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        // The tests go from cheap to costly: 0 is no reference, and an ID that isn't a candidate
        // is a root or not loaded. The insert succeeds just the first time, which ends cycles and
        // keeps shared objects from being visited twice.
        if (instanceID != 0 && candidates.count(instanceID) != 0 && reached.insert(instanceID).second)
            if (Object* object = FindInstanceIDInTable(instanceID))
                Visit(*object);
        return instanceID;
    }
    void Visit(Object& object)
    {
        PPtrRemapTransfer transfer(0x2002000, false);
        transfer.SetFunctor(this);
        object.VirtualTransfer(transfer);
    }
    // Must be complete before the first Visit, since an ID missing here is never followed.
    std::unordered_set<int32_t> candidates;
    std::unordered_set<int32_t> reached;
};

// Sorts the whole instance table into roots and candidates before it visits any root. The tree's
// root is no candidate and so never enters 'reached': a full walk finds the other 99,999 assets,
// and the 1 added in the final test stands for the root.
double RecursiveMarkInFreshProcess(const std::vector<int64_t>&)
{
    const std::vector<BenchLinkedAsset*>& assets = AssetTree();
    return MedianRunNanoseconds([&] {
        RecursiveMarker marker;
        std::vector<Object*> roots;
        GetInstanceIDTable()->ForEach([&](int32_t id, Object* object) {
            if ((object->GetHideFlags() & 32) != 0)
                roots.push_back(object);
            else
                marker.candidates.insert(id);
        });
        for (Object* root : roots)
            marker.Visit(*root);
        // The unreached IDs are listed but not deleted, so each run finds the same table.
        std::vector<int32_t> unused;
        for (int32_t id : marker.candidates)
            if (marker.reached.count(id) == 0)
                unused.push_back(id);
        benchmark::DoNotOptimize(unused.data());
        // Every object reached: nothing would be freed.
        return marker.reached.size() + 1 >= assets.size();
    });
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_RecursiveMarkUnorderedSet_100k, RecursiveMarkInFreshProcess)->Args({kAssetCount, 0})->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_UnloadUnusedAssets_100k, BM_RecursiveMarkUnorderedSet_100k);

// 10,000 stored objects loaded through an object-list load and integrated in 4 ms
// slices, against the bulk load on one thread. ----------------------------------------

constexpr int kListCount = 10000;

// Writes the file once per process and returns its path from then on.
const std::string& ListFile()
{
    static std::string s_Path;
    if (!s_Path.empty())
        return s_Path;
    StartBenchEngine();
    // An array and not a pointer to the literal, because mkstemp writes the chosen name over the
    // X's. It also creates and opens the file; the descriptor is closed at once as the writer goes
    // by path.
    char pattern[] = "/tmp/quarn-object-list-bench-XXXXXX";
    close(mkstemp(pattern));
    s_Path = pattern;
    // Registered after s_Path was constructed. Exit handlers and static destructors run in reverse
    // order, so the path still exists when the file is removed.
    atexit([] { unlink(s_Path.c_str()); });
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    // One object is refilled for every record and deleted before the file is written. This relies
    // on AddObject having taken over the contents by the time it returns.
    BenchLinkedAsset* object = MakeLinkedAsset();
    object->m_Links.resize_initialized(1, true);
    for (int i = 0; i < kListCount; ++i)
    {
        object->m_Value = i;
        // Local IDs start at 1, so object i is stored under i + 1 and its successor under i + 2.
        // The file holds a single chain: 1 links to 2, 9,999 to 10,000, and 10,000 to 0, no
        // object.
        object->m_Links[0].pathID = i + 1 < kListCount ? i + 2 : 0;
        writer.AddObject(i + 1, *object);
    }
    DeleteObject(object);
    writer.WriteToFile(s_Path.c_str());
    return s_Path;
}

// Asks the given manager for the instance IDs of local IDs 1 to 10,000, the numbering ListFile
// used. Each iteration has a new manager and asks again.
std::vector<int32_t> ListIDs(StoredObjectManager& manager)
{
    const EngineString path(ListFile().c_str());
    std::vector<int32_t> ids;
    for (int i = 0; i < kListCount; ++i)
        ids.push_back(manager.GetInstanceIDFromPathAndLocalID(path, i + 1));
    return ids;
}

// Removes what a load left in the instance table, so that the next iteration has objects to load
// again. Both benchmarks call it while the manager still exists.
void DeleteLoaded(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids)
        DeleteObjectQuiet(FindInstanceIDInTable(id));
}

int64_t NowNanoseconds()
{
    // The monotonic clock isn't set back or forward with the time of day, so differences between
    // two readings hold.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What the calling thread has run and how often it was switched out, to tell a
// slice that worked past its budget from one that lost the processor.
struct ThreadClock
{
    int64_t cpuNanoseconds;
    int64_t involuntarySwitches;
    int64_t voluntarySwitches;
};

// All three values count from the start of the thread, so only the difference of two readings on
// the same thread says anything about a slice. The initializer follows the field order,
// involuntary switches before voluntary ones.
ThreadClock ReadThreadClock()
{
    timespec cpu;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return ThreadClock{int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec, usage.ru_nivcsw, usage.ru_nvcsw};
}

// Keeps the operation's own timings for the counters.
class TimedObjectListLoad : public ObjectListLoadOperation
{
public:
    TimedObjectListLoad() : ObjectListLoadOperation(kMemDefault) {}
    void ReportTimings(float performMs, float integrateMs, float timeSlicedMs, float totalMs) override
    {
        perform += performMs;
        // Both kinds of integration go into one sum, which becomes the integrate_ms counter.
        integrate += integrateMs + timeSlicedMs;
        total += totalMs;
    }
    // Static because every iteration has its own operation, released at its end, while the sums
    // run over all of them.
    static double perform, integrate, total;
};
double TimedObjectListLoad::perform = 0, TimedObjectListLoad::integrate = 0, TimedObjectListLoad::total = 0;

constexpr double kSliceBudgetMs = 4.0;

void BM_ObjectListLoadIn4msSlices_10k(benchmark::State& state)
{
    ListFile();
    // The library may call this function several times while it looks for an iteration count, so
    // the sums of an earlier call must not carry over.
    TimedObjectListLoad::perform = TimedObjectListLoad::integrate = TimedObjectListLoad::total = 0.0;
    double longestSliceMs = 0.0;
    double longestSliceCpuMs = 0.0;
    // Slices past the budget (plus a tenth of a millisecond for the last object), and
    // of those the ones whose own processor time stayed within it, split by how the
    // thread lost the processor: preempted, or waiting of its own accord (a lock).
    int64_t overBudget = 0, overBudgetPreempted = 0, overBudgetWaited = 0;
    // Over-budget slices that integrated objects (the operation was performed when the
    // slice began) rather than waited for the loading thread, and the longest first
    // slice of a load (the run's first one starts the loading thread).
    int64_t overBudgetIntegrating = 0;
    double longestFirstSliceMs = 0.0, longestFirstSliceCpuMs = 0.0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CreateStoredObjectManager();
        StoredObjectManager& manager = GetStoredObjectManager();
        const std::vector<int32_t> ids = ListIDs(manager);
        PreloadQueue& queue = GetPreloadQueue();
        queue.SetThreadPriority(1); // the 4 ms budget
        ObjectListLoadOperation* operation = QUARN_NEW(TimedObjectListLoad, kMemDefault)();
        // Filled in before the operation is queued, as the loading thread may take it up from then
        // on.
        operation->GetInstanceIDs().assign(ids.data(), ids.data() + ids.size());
        state.ResumeTiming();
        queue.AddToQueue(operation);
        for (bool first = true; !operation->IsDone(); first = false)
        {
            // Read before the slice, which may itself change the state.
            const bool performed = operation->GetState() == PreloadOperation::kPerformed;
            // The thread clock is read outside the wall clock's two readings, so the processor
            // time includes a little of the measuring and can come out slightly above the slice's
            // wall time.
            const ThreadClock before = ReadThreadClock();
            const int64_t start = NowNanoseconds();
            queue.IntegrateQueuedOperations();
            const double sliceMs = double(NowNanoseconds() - start) / 1e6;
            const ThreadClock after = ReadThreadClock();
            const double cpuMs = double(after.cpuNanoseconds - before.cpuNanoseconds) / 1e6;
            longestSliceMs = std::max(longestSliceMs, sliceMs);
            longestSliceCpuMs = std::max(longestSliceCpuMs, cpuMs);
            if (first)
            {
                longestFirstSliceMs = std::max(longestFirstSliceMs, sliceMs);
                longestFirstSliceCpuMs = std::max(longestFirstSliceCpuMs, cpuMs);
            }
            // The limit is 4.1 ms of wall time. A slice of 6 ms with 3 ms of processor time counts
            // as over budget and goes on to the switch counters; one of 6 ms with 5 ms worked too
            // long itself and stops at the first count.
            if (sliceMs > kSliceBudgetMs + 0.1)
            {
                ++overBudget;
                overBudgetIntegrating += performed ? 1 : 0;
                if (cpuMs <= kSliceBudgetMs + 0.1)
                {
                    // The two tests are independent: a slice that saw both kinds of switch is
                    // counted in both, so these counters can add up to more than the slices they
                    // describe.
                    overBudgetPreempted += after.involuntarySwitches > before.involuntarySwitches ? 1 : 0;
                    overBudgetWaited += after.voluntarySwitches > before.voluntarySwitches ? 1 : 0;
                }
            }
            ++frames;
            // The rest of the frame: the processor goes to other work.
            sched_yield();
        }
        state.PauseTiming();
        // Taken down in the reverse order of the setup: the operation, then the objects it loaded,
        // then the manager they came from.
        operation->Release();
        DeleteLoaded(ids);
        DestroyStoredObjectManager();
        state.ResumeTiming();
    }
    // The loading thread lives for the run, as in the player: started by the first
    // load, stopped once here.
    StopPreloading();
    // The longest_ counters are maxima and the over_budget ones totals, both over the whole run.
    // The counters marked kAvgIterations are divided by the iterations and so describe one load.
    state.counters["longest_slice_ms"] = longestSliceMs;
    state.counters["longest_slice_cpu_ms"] = longestSliceCpuMs;
    state.counters["over_budget"] = double(overBudget);
    state.counters["over_budget_preempted"] = double(overBudgetPreempted);
    state.counters["over_budget_waited"] = double(overBudgetWaited);
    state.counters["over_budget_integrating"] = double(overBudgetIntegrating);
    state.counters["longest_first_slice_ms"] = longestFirstSliceMs;
    state.counters["longest_first_slice_cpu_ms"] = longestFirstSliceCpuMs;
    state.counters["perform_ms"] = benchmark::Counter(TimedObjectListLoad::perform, benchmark::Counter::kAvgIterations);
    state.counters["integrate_ms"] = benchmark::Counter(TimedObjectListLoad::integrate, benchmark::Counter::kAvgIterations);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * kListCount);
}
BENCHMARK(BM_ObjectListLoadIn4msSlices_10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadObjectListIntegrateAll_10k(benchmark::State& state)
{
    // Called ahead of the loop, so that writing the file isn't timed even if this benchmark runs
    // alone.
    ListFile();
    for (auto _ : state)
    {
        state.PauseTiming();
        CreateStoredObjectManager();
        StoredObjectManager& manager = GetStoredObjectManager();
        const std::vector<int32_t> ids = ListIDs(manager);
        state.ResumeTiming();
        LoadProgress progress;
        // Load and integration both run to their end here, with no budget and no frames between.
        // Together they are all that is timed; manager, IDs and cleanup fall into the pauses.
        manager.LoadObjectList(ids.data(), int32_t(ids.size()), progress, false);
        manager.IntegrateAllPending();
        state.PauseTiming();
        DeleteLoaded(ids);
        DestroyStoredObjectManager();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kListCount);
}
BENCHMARK(BM_LoadObjectListIntegrateAll_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ObjectListLoadIn4msSlices_10k, BM_LoadObjectListIntegrateAll_10k);

// Asset reference counts: two references per id taken and released. ------------------

std::vector<int32_t> ReferencedIDs()
{
    // The even numbers from 2 to 200,000, each once. The fixed seed gives both benchmarks the same
    // shuffled order, so neither table profits from ascending keys in its lookups.
    std::vector<int32_t> ids;
    for (int i = 0; i < kAssetCount; ++i)
        ids.push_back(2 * (i + 1));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
    return ids;
}

// Each count goes from 0 to 2 and back to 0 in full passes over the IDs, so all 100,000 entries
// are live at once in between. The table is new in every iteration, which puts its growth into the
// measured time. Four passes make 400,000 operations per iteration, the number reported as items.
void BM_AssetReferenceTable_100k(benchmark::State& state)
{
    const std::vector<int32_t> ids = ReferencedIDs();
    for (auto _ : state)
    {
        AssetReferenceTable table(kMemAssetReference);
        for (int round = 0; round < 2; ++round)
            for (int32_t id : ids)
                table.AddReference(id);
        for (int round = 0; round < 2; ++round)
            for (int32_t id : ids)
                table.ReleaseReference(id);
        benchmark::DoNotOptimize(table.GetLiveCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssetCount * 4);
}
BENCHMARK(BM_AssetReferenceTable_100k)->Unit(benchmark::kMillisecond);

void BM_AssetReferenceUnorderedMap_100k(benchmark::State& state)
{
    const std::vector<int32_t> ids = ReferencedIDs();
    for (auto _ : state)
    {
        std::unordered_map<int32_t, uint32_t> table;
        // The first round inserts each ID with a count of 0 and raises it to 1, the second finds
        // it and raises it to 2.
        for (int round = 0; round < 2; ++round)
            for (int32_t id : ids)
                ++table[id];
        for (int round = 0; round < 2; ++round)
            for (int32_t id : ids)
            {
                auto found = table.find(id);
                // The first release round takes the counts from 2 to 1, and the second reaches 0
                // and erases the entry. The test against end() must come first, as the decrement
                // goes through the iterator.
                if (found != table.end() && --found->second == 0)
                    table.erase(found);
            }
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssetCount * 4);
}
BENCHMARK(BM_AssetReferenceUnorderedMap_100k)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_AssetReferenceTable_100k, BM_AssetReferenceUnorderedMap_100k);
}

