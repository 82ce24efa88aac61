#include "Runtime/threads/JobQueue.h"

#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <pthread.h>

#include <new>

namespace
{
constexpr unsigned kMaxJobQueueWorkers = 128;
constexpr size_t kMainQueueTempAllocatorSize = 0x40000;
// From this many jobs on, a group takes its job records from the free list in one
// detach instead of one pop per record.
constexpr uint32_t kBulkJobTakeThreshold = 32;
// Each thread keeps up to this many free job records and as many free group nodes
// of its own, so that creating and finishing jobs seldom touches the shared free
// lists: a thread that runs out takes kRecordCacheRefill records from the shared
// list at once, one that has too many hands the older half back in one push.
constexpr uint32_t kRecordCacheLimit = 64;
constexpr uint32_t kRecordCacheRefill = 32;
// How long a thread that found no work keeps looking for it, with the pause hint,
// before it yields or blocks, in time-stamp-counter ticks: none unless a queue is
// told otherwise. A queue sized by the machine has a worker for every processor but
// one, beside the main thread, the graphics worker and the driver's threads, so a
// spinning worker takes a processor from a thread with work to do; an idle worker
// yields while jobs are pending and otherwise blocks on the queue's semaphore.
constexpr uint64_t kIdleSpinTicks = 0;
// At most this many idle workers of one queue spin at a time; the others yield or
// block at once. Two keep a stream of short jobs fed without a wake-up per job,
// while a frame's worth of bursts no longer costs every worker its spin after each
// burst (a queue sized by the machine has far more workers than work to spin for).
constexpr int32_t kMaxIdleSpinners = 2;
// Pause hints between two looks at the heads of the ready stack and the batch
// queue while spinning: fewer reads of lines that other threads are changing.
constexpr int kPausesPerPoll = 8;
// A parallel-for of more indices than the queue has threads to run them is run by
// that many runner records, which claim this share of the indices at a time
// (1/kClaimChunksPerRunner of a runner's even share).
constexpr uint32_t kClaimChunksPerRunner = 8;

// Shared by every JobQueue; each list has a cache line of its own. Zero-initialised
// static storage is an empty stack.
struct alignas(64) PaddedAtomicStack
{
    AtomicStack stack;
};
PaddedAtomicStack s_FreeGroupNodeList;
PaddedAtomicStack s_FreeJobList;
AtomicStack& s_FreeGroupNodes = s_FreeGroupNodeList.stack;
AtomicStack& s_FreeJobs = s_FreeJobList.stack;
JobQueue* s_MainQueue = nullptr;
ProcessorCountFunction s_ProcessorCountFunction = nullptr;

typedef uint64_t __attribute__((may_alias)) AliasedWord;

// The low word of a group's pair is its tag: an 8-byte atomic read of it avoids
// the write that a 16-byte read by compare-and-swap makes to a line other threads
// are polling.
inline uint64_t LoadTag(JobGroup* group)
{
    return __atomic_load_n(reinterpret_cast<AliasedWord*>(&group->list), __ATOMIC_ACQUIRE);
}

// Writes the pair of a group that only the calling thread can reach yet (taken from
// the free list, or created and not kicked): other threads may then only read its
// tag, through stale handles, so each half written atomically on its own is
// enough and saves the locked swap of the whole pair. The tag goes last.
inline void StoreUnpublishedGroupPair(JobGroup* group, JobInfo* head, uint64_t tag)
{
    AliasedWord* words = reinterpret_cast<AliasedWord*>(&group->list);
    __atomic_store_n(&words[1], uint64_t(uintptr_t(head)), __ATOMIC_RELAXED);
    __atomic_store_n(&words[0], tag, __ATOMIC_RELEASE);
}

inline JobInfo* PairHead(AtomicPair pair)
{
    return reinterpret_cast<JobInfo*>(uintptr_t(AtomicPairHigh(pair)));
}

inline uint64_t PairTag(AtomicPair pair)
{
    return AtomicPairLow(pair);
}

inline AtomicPair MakeGroupPair(JobInfo* head, uint64_t tag)
{
    return MakeAtomicPair(tag, uintptr_t(head));
}

inline JobInfo* NextJob(const JobInfo* job)
{
    return static_cast<JobInfo*>(job->Next());
}

inline void Pause()
{
    __builtin_ia32_pause();
}

inline uint64_t ReadTimeStamp()
{
    return __builtin_ia32_rdtsc();
}

inline unsigned MinCount(int a, unsigned b)
{
    return a <= 0 ? 0u : (unsigned(a) < b ? unsigned(a) : b);
}

// Free records owned by one thread: a list linked through the records' link words.
struct RecordList
{
    AtomicLink* head = nullptr;
    uint32_t count = 0;

    AtomicLink* Take(AtomicStack& shared)
    {
        if (head == nullptr)
        {
            // The whole shared list in one detach: popping records one by one costs
            // a swap on the shared head and a wait for each record's link, and the
            // records were mostly last written by other threads.
            head = shared.PopAll();
            if (head == nullptr)
                return nullptr;
            // The length is learnt as the records are used; until then it counts
            // as one refill (Give never walks past the end of the list).
            count = kRecordCacheRefill;
        }
        AtomicLink* record = head;
        head = record->Next();
        if (count > 0)
            --count;
        // The next record is the next one to be used: fetch its line now, while
        // this one is being filled in.
        if (head != nullptr)
            __builtin_prefetch(head, 1);
        return record;
    }

    void Give(AtomicStack& shared, AtomicLink* record)
    {
        record->SetNext(head);
        head = record;
        if (++count <= kRecordCacheLimit)
            return;
        // Keep the newest half (the records most likely still in this processor's
        // cache) and hand the rest back in one push.
        AtomicLink* keptLast = head;
        for (uint32_t i = 1; i < kRecordCacheLimit / 2 && keptLast->Next() != nullptr; ++i)
            keptLast = keptLast->Next();
        AtomicLink* rest = keptLast->Next();
        count = kRecordCacheLimit / 2;
        if (rest == nullptr)
            return;
        AtomicLink* restLast = rest;
        while (AtomicLink* next = restLast->Next())
            restLast = next;
        keptLast->SetNext(nullptr);
        shared.PushAll(rest, restLast);
    }

    void GiveAllBack(AtomicStack& shared)
    {
        if (head == nullptr)
            return;
        AtomicLink* last = head;
        while (AtomicLink* next = last->Next())
            last = next;
        shared.PushAll(head, last);
        head = nullptr;
        count = 0;
    }
};

// The calling thread's free job records and group nodes. A thread hands them back
// to the shared lists when it ends (workers end before their queue's shutdown
// returns), and DestroyMainJobQueue takes back those of the thread calling it, so
// that it can free them. Records still held by other live threads then stay
// theirs, valid and reusable by a later job system.
struct RecordCache
{
    RecordList jobs;
    RecordList groupNodes;

    ~RecordCache() { GiveAllBack(); }
    void GiveAllBack()
    {
        jobs.GiveAllBack(s_FreeJobs);
        groupNodes.GiveAllBack(s_FreeGroupNodes);
    }
};
thread_local RecordCache t_RecordCache;

// The queue whose worker loop the calling thread runs, null on other threads.
thread_local JobQueue* t_WorkerQueue = nullptr;

JobInfo* AllocateJob()
{
    if (AtomicLink* recycled = t_RecordCache.jobs.Take(s_FreeJobs))
        return static_cast<JobInfo*>(recycled);
    void* memory = MallocWithLabel(sizeof(JobInfo), 16, kMemThread, 0, "", __LINE__);
    return new (memory) JobInfo();
}

inline void FreeJob(JobInfo* job)
{
    t_RecordCache.jobs.Give(s_FreeJobs, job);
}

inline void FreeGroupNode(AtomicNode* node)
{
    t_RecordCache.groupNodes.Give(s_FreeGroupNodes, node);
}

// count linked job records, the last one's link null.
JobInfo* TakeJobs(uint32_t count, JobInfo** lastOut)
{
    JobInfo* first = nullptr;
    JobInfo* last = nullptr;
    uint32_t taken = 0;
    if (count >= kBulkJobTakeThreshold)
    {
        // Detach the whole free list, keep what is needed and give the rest back.
        JobInfo* chain = static_cast<JobInfo*>(s_FreeJobs.PopAll());
        if (chain != nullptr)
        {
            first = chain;
            last = chain;
            taken = 1;
            while (taken < count && NextJob(last) != nullptr)
            {
                last = NextJob(last);
                ++taken;
            }
            JobInfo* rest = NextJob(last);
            if (rest != nullptr)
            {
                JobInfo* restLast = rest;
                while (JobInfo* next = NextJob(restLast))
                    restLast = next;
                s_FreeJobs.PushAll(rest, restLast);
            }
            last->SetNext(nullptr);
        }
    }
    for (; taken < count; ++taken)
    {
        JobInfo* job = AllocateJob();
        job->SetNext(nullptr);
        if (last != nullptr)
            last->SetNext(job);
        else
            first = job;
        last = job;
    }
    *lastOut = last;
    return first;
}

JobGroup* TakeGroup()
{
    AtomicNode* node = static_cast<AtomicNode*>(t_RecordCache.groupNodes.Take(s_FreeGroupNodes));
    JobGroup* group;
    if (node != nullptr)
    {
        // The next free node's line was fetched by the last take; start on the
        // group it stands for, which the next schedule fills in.
        if (AtomicLink* nextNode = t_RecordCache.groupNodes.head)
            __builtin_prefetch(static_cast<AtomicNode*>(nextNode)->GetPointer(0), 1);
        group = static_cast<JobGroup*>(node->GetPointer(0));
        node->SetData(1, 0);
        node->SetData(2, 0);
    }
    else
    {
        node = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread, 0, "", __LINE__)) AtomicNode();
        group = new (MallocWithLabel(sizeof(JobGroup), kJobGroupAlignment, kMemThread, 0, "", __LINE__)) JobGroup();
        node->SetPointer(0, group);
    }
    group->node = node;
    node->SetNext(nullptr);
    return group;
}

// Attaches first..last to a running group's waiting list; fails once the group is
// no longer running version - 1. The caller has seen the group running (or kicked
// it), so a tag other than version - 1 means it has completed since: tags only grow.
bool AttachToWaitingList(JobGroup* group, uint32_t version, JobInfo* first, JobInfo* last)
{
    AtomicPair current = AtomicPairReadRelaxed(&group->list);
    for (;;)
    {
        if (uint32_t(PairTag(current)) != version - 1)
            return false;
        last->SetNext(PairHead(current));
        const AtomicPair seen = AtomicPairCompareExchange(&group->list, current, MakeGroupPair(first, PairTag(current)));
        if (seen == current)
            return true;
        current = seen;
    }
}

AtomicPair ExchangeGroupPair(JobGroup* group, AtomicPair desired)
{
    AtomicPair current = AtomicPairReadRelaxed(&group->list);
    for (;;)
    {
        const AtomicPair seen = AtomicPairCompareExchange(&group->list, current, desired);
        if (seen == current)
            return current;
        current = seen;
    }
}

// Moves a group that was never kicked (own jobs in its list) to running (tag + 1,
// empty waiting list) while its tag is still the given one (version - 2). A failed
// swap is retried with the pair it returned, so that a torn first read cannot pass
// for another thread's kick. On success returns true with the group's own jobs in
// *head.
bool TryKick(JobGroup* group, uint32_t notKickedTag, JobInfo** head)
{
    AtomicPair current = AtomicPairReadRelaxed(&group->list);
    for (;;)
    {
        if (uint32_t(PairTag(current)) != notKickedTag || PairHead(current) == nullptr)
            return false;
        const AtomicPair seen = AtomicPairCompareExchange(&group->list, current, MakeGroupPair(nullptr, PairTag(current) + 1));
        if (seen == current)
        {
            *head = PairHead(current);
            return true;
        }
        current = seen;
    }
}

// True when the ready stack or the batch queue may hold work: a read of their
// heads that writes nothing, good only as a hint to stop spinning.
inline bool MayHaveWork(AtomicStack& ready, AtomicQueue* batch)
{
    return !ready.IsEmptyHint() || (batch != nullptr && !batch->IsEmptyHint());
}

// The waiting thread's private semaphore lives in a thread-specific slot. The key
// is made by a static initialiser and made anew at clean-up, after every other
// clean-up, so that no stale semaphore survives a restart of the runtime.
pthread_key_t s_WaitSemaphoreKey;
bool s_WaitSemaphoreKeyValid = false;

void DestroyWaitSemaphore(void* semaphore)
{
    QuarnDelete(static_cast<Semaphore*>(semaphore), kMemThread);
}

void ReleaseCurrentThreadWaitSemaphore()
{
    void* semaphore = pthread_getspecific(s_WaitSemaphoreKey);
    if (semaphore == nullptr)
        return;
    pthread_setspecific(s_WaitSemaphoreKey, nullptr);
    DestroyWaitSemaphore(semaphore);
}

void RecreateWaitSemaphoreKey(void*)
{
    if (s_WaitSemaphoreKeyValid)
    {
        ReleaseCurrentThreadWaitSemaphore();
        pthread_key_delete(s_WaitSemaphoreKey);
    }
    s_WaitSemaphoreKeyValid = pthread_key_create(&s_WaitSemaphoreKey, &DestroyWaitSemaphore) == 0;
}

struct WaitSemaphoreKeySetup
{
    WaitSemaphoreKeySetup()
    {
        s_WaitSemaphoreKeyValid = pthread_key_create(&s_WaitSemaphoreKey, &DestroyWaitSemaphore) == 0;
        m_Registration = RegisterRuntimeInitializeAndCleanup::Register(nullptr, &RecreateWaitSemaphoreKey, -1000000, nullptr);
    }
    ~WaitSemaphoreKeySetup()
    {
        RegisterRuntimeInitializeAndCleanup::Unregister(m_Registration);
        if (s_WaitSemaphoreKeyValid)
        {
            ReleaseCurrentThreadWaitSemaphore();
            pthread_key_delete(s_WaitSemaphoreKey);
            s_WaitSemaphoreKeyValid = false;
        }
    }
    uint64_t m_Registration;
};
WaitSemaphoreKeySetup s_WaitSemaphoreKeySetup;

Semaphore* GetCurrentThreadWaitSemaphore()
{
    Semaphore* semaphore = static_cast<Semaphore*>(pthread_getspecific(s_WaitSemaphoreKey));
    if (semaphore == nullptr)
    {
        semaphore = QUARN_NEW(Semaphore, kMemThread)();
        pthread_setspecific(s_WaitSemaphoreKey, semaphore);
    }
    return semaphore;
}
}

void PostSemaphoreJob(void* semaphore)
{
    static_cast<Semaphore*>(semaphore)->Signal();
}

JobQueue::JobQueue(unsigned workerCount, size_t tempAllocatorSize, int firstProcessor, int flags, const char* queueName, const char* threadName)
    : m_WorkerCount(workerCount)
    , m_WakeMaximum(workerCount)
    , m_Flags(flags & 2)
    , m_QueueName(queueName)
    , m_ThreadName(threadName)
{
    m_BatchQueue = CreateAtomicQueue(kMemThread);
    m_Workers = new Thread[workerCount];
    for (unsigned i = 0; i < workerCount; ++i)
    {
        m_Workers[i].SetName(threadName);
        m_Workers[i].SetTempAllocatorSize(tempAllocatorSize);
        const int32_t mask = firstProcessor < 0 ? -1 : int32_t(1u << ((unsigned(firstProcessor) + i) & 31));
        m_Workers[i].Run(&JobQueue::WorkerThreadEntry, this, 0, mask);
    }
}

JobQueue::~JobQueue()
{
    Shutdown(kQuitImmediately);
}

void JobQueue::Shutdown(int mode)
{
    uint32_t expected = kQuitNone;
    if (!__atomic_compare_exchange_n(&m_QuitMode, &expected, uint32_t(mode), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    SignalWorkers(int(m_WorkerCount));
    for (unsigned i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].WaitForExit(true);
    delete[] m_Workers;
    m_Workers = nullptr;
    // Nodes can still wait in the batch queue: always when told to quit at once with
    // batched work left, and also for a group that a waiting thread kicked and ran
    // itself before any worker dequeued its node. Each node holds its group; the
    // queue's destruction frees only its current dummy, so every node is taken out
    // first and its hold released: a group whose jobs are done goes back to the free
    // lists, one never kicked stays as abandoned, unheld work.
    while (AtomicNode* node = m_BatchQueue->Dequeue())
    {
        JobGroup* group = static_cast<JobGroup*>(node->GetPointer(0));
        group->node = node;
        ReleaseHold(group);
    }
    DestroyAtomicQueue(m_BatchQueue, kMemThread);
    m_BatchQueue = nullptr;
    m_ReadyJobs.Reset();
}

void JobQueue::SetWorkerPriority(int priority)
{
    for (unsigned i = 0; m_Workers != nullptr && i < m_WorkerCount; ++i)
        m_Workers[i].SetPriority(priority);
}

JobGroup* JobQueue::CreateJobGroup(uint32_t jobCount, JobGroup* dependency, uint32_t dependencyVersion)
{
    JobGroup* group = TakeGroup();
    group->completion = nullptr;
    group->completionData = nullptr;
    group->dependency = dependency;
    group->dependencyVersion = dependencyVersion;
    if (jobCount == 0)
    {
        group->lastJob = nullptr;
        __atomic_store_n(&group->remaining, 0u, __ATOMIC_RELAXED);
        return group;
    }
    JobInfo* last = nullptr;
    JobInfo* first = TakeJobs(jobCount, &last);
    for (JobInfo* job = first; job != nullptr; job = NextJob(job))
        job->group = group;
    group->lastJob = last;
    __atomic_store_n(&group->remaining, jobCount, __ATOMIC_RELAXED);
    // Nothing else writes a free group's pair, so the plain read is exact.
    StoreUnpublishedGroupPair(group, first, PairTag(AtomicPairReadRelaxed(&group->list)));
    return group;
}

JobGroup* JobQueue::CreateSingleJobGroup(JobFunction function, void* userData, const JobWaitHandle& dependsOn)
{
    JobGroup* group = CreateJobGroup(1, dependsOn.group, dependsOn.version);
    JobInfo* job = group->lastJob;
    job->function = reinterpret_cast<void*>(function);
    job->userData = userData;
    job->indexAndFlags = 0;
    return group;
}

// Up to one record per thread that can run the group's jobs (every worker and the
// thread that waits), a parallel-for has one record per index, each running its
// own index. A larger one gets that many runner records instead, which claim
// chunks of indices with a fetch-add on the group's counter and run them until
// every index is taken. One record per index would cost each index a pop from the
// shared ready stack, two counter updates and a push to the free list, all on
// lines every thread shares: thousands of short jobs then spend far more time on
// those lines than in their functions. With runners each index still runs exactly
// once, the group completes (and its completion runs, once) when the last runner
// has run its last index, and kicking, dependencies, waiting and fences see an
// ordinary group of fewer jobs.
JobGroup* JobQueue::CreateParallelForGroup(JobForEachFunction function, void* userData, uint32_t count, JobFunction completion, const JobWaitHandle& dependsOn)
{
    if (count == 0)
        return nullptr;
    const uint32_t runnerLimit = m_WorkerCount + 1;
    const bool claimed = count > runnerLimit;
    const uint32_t records = claimed ? runnerLimit : count;
    JobGroup* group = CreateJobGroup(records, dependsOn.group, dependsOn.version);
    // Only jobs called with an index read the claim fields, so only parallel-fors
    // set them.
    group->claimCount = 0;
    if (claimed)
    {
        const uint32_t chunk = count / (records * kClaimChunksPerRunner);
        group->claimCount = count;
        group->claimChunk = chunk > 0 ? chunk : 1;
        __atomic_store_n(&group->claimNext, 0u, __ATOMIC_RELAXED);
    }
    uint32_t index = 0;
    for (JobInfo* job = PairHead(AtomicPairReadRelaxed(&group->list)); job != nullptr; job = NextJob(job), ++index)
    {
        job->function = reinterpret_cast<void*>(function);
        job->userData = userData;
        job->indexAndFlags = kJobCallWithIndex | kJobIsMultiple | (index & kJobIndexMask);
    }
    if (completion != nullptr)
    {
        group->completion = completion;
        group->completionData = userData;
        __atomic_add_fetch(&group->remaining, 1u, __ATOMIC_RELAXED);
    }
    return group;
}

JobGroup* JobQueue::CreateDifferentJobsGroup(const JobFunctionAndData* jobs, uint32_t count, const JobWaitHandle& dependsOn)
{
    JobGroup* group = CreateJobGroup(count, dependsOn.group, dependsOn.version);
    uint32_t index = 0;
    for (JobInfo* job = PairHead(AtomicPairReadRelaxed(&group->list)); job != nullptr; job = NextJob(job), ++index)
    {
        job->function = reinterpret_cast<void*>(jobs[index].function);
        job->userData = jobs[index].userData;
        job->indexAndFlags = kJobIsMultiple;
    }
    return group;
}

JobWaitHandle JobQueue::KickGroup(JobGroup* group, int flags)
{
    JobWaitHandle handle;
    // Only the creating thread knows a group that was never kicked, so the plain
    // read is exact.
    const AtomicPair pair = AtomicPairReadRelaxed(&group->list);
    JobInfo* head = PairHead(pair);
    if (head == nullptr)
        return handle;
    const uint64_t tag = PairTag(pair);
    handle.group = group;
    handle.version = uint32_t(tag + 2);
    const int jobs = int(__atomic_load_n(&group->remaining, __ATOMIC_RELAXED) & kJobGroupCountMask) - (group->completion != nullptr ? 1 : 0);
    AddPendingJobs(jobs);
    if (flags == 1)
    {
        JobInfo* last = group->lastJob;
        StoreUnpublishedGroupPair(group, nullptr, tag + 1);
        bool ready = true;
        if (group->dependency != nullptr)
            ready = ChainAfterDependency(group, head, last);
        else
            PushReady(head, last);
        // Jobs that wait on a running dependency's list wake nobody now: the thread
        // that completes the dependency makes them ready and wakes workers then.
        if (!ready)
            return handle;
    }
    else
    {
        __atomic_or_fetch(&group->remaining, kJobGroupHoldBit, __ATOMIC_SEQ_CST);
        m_BatchQueue->Enqueue(group->node);
    }
    SignalWorkers(int(MinCount(jobs, m_WorkerCount)));
    return handle;
}

void JobQueue::KickBatch(JobGroup* first, JobGroup* last)
{
    int total = 0;
    for (JobGroup* group = first;;)
    {
        total += int(__atomic_load_n(&group->remaining, __ATOMIC_RELAXED) & kJobGroupCountMask) - (group->completion != nullptr ? 1 : 0);
        if (group == last)
            break;
        group = static_cast<JobGroup*>(static_cast<AtomicNode*>(group->node->Next())->GetPointer(0));
    }
    AddPendingJobs(total);
    m_BatchQueue->EnqueueAll(first->node, last->node);
    SignalWorkers(int(MinCount(total, m_WorkerCount)));
}

void JobQueue::PushReady(JobInfo* first, JobInfo* last)
{
    m_ReadyJobs.PushAll(first, last);
}

void JobQueue::SignalWorkers(int count)
{
    AtomicFullFence();
    int32_t current = __atomic_load_n(&m_WakeCount, __ATOMIC_RELAXED);
    for (;;)
    {
        int64_t wanted = int64_t(current) + count;
        if (wanted > m_WakeMaximum)
            wanted = m_WakeMaximum;
        if (wanted <= current)
            return;
        if (__atomic_compare_exchange_n(&m_WakeCount, &current, int32_t(wanted), false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        {
            const int released = (wanted < 0 ? int(wanted) : 0) - (current < 0 ? current : 0);
            m_Semaphore.Signal(released);
            return;
        }
    }
}

bool JobQueue::RunClaimedIndices(JobGroup* group, JobForEachFunction function, void* userData)
{
    const uint32_t count = group->claimCount;
    const uint32_t chunk = group->claimChunk;
    const bool mayQuit = t_WorkerQueue == this;
    for (;;)
    {
        // Relaxed: what the indices did is published by the runner's decrement of
        // the remaining count, which the completing thread reads.
        const uint32_t begin = __atomic_fetch_add(&group->claimNext, chunk, __ATOMIC_RELAXED);
        if (begin >= count)
            return true;
        const uint32_t end = count - begin > chunk ? begin + chunk : count;
        for (uint32_t index = begin; index < end; ++index)
            function(userData, index & kJobIndexMask);
        // A worker told to quit at once stops after its current chunk, as it
        // would after its current job.
        if (mayQuit && GetQuitMode() == kQuitImmediately)
            return __atomic_load_n(&group->claimNext, __ATOMIC_RELAXED) >= count;
    }
}

int JobQueue::ExecuteJob(JobInfo* job, uint32_t completionTag, uint32_t decrement, JobInfo** handOver)
{
    StartPendingJob();
    JobGroup* group = job->group;
    // Read while this job still keeps the group alive.
    const JobFunction completion = group->completion;
    if (group->dependency != nullptr)
        CompleteDependency(group);

    const uint32_t indexAndFlags = job->indexAndFlags;
    if (indexAndFlags & kJobCallWithIndex)
    {
        const JobForEachFunction function = reinterpret_cast<JobForEachFunction>(job->function);
        if (group->claimCount == 0)
        {
            function(job->userData, indexAndFlags & kJobIndexMask);
        }
        else if (!RunClaimedIndices(group, function, job->userData))
        {
            // Abandoned with indices left: the runner goes back to the ready stack,
            // where the parallel-for's unclaimed indices stay, as unstarted jobs do.
            // The hold, when this call was to release it, is released.
            if (decrement != 1)
                __atomic_sub_fetch(&group->remaining, decrement - 1, __ATOMIC_SEQ_CST);
            AddPendingJobs(1);
            PushReady(job, job);
            return 0;
        }
    }
    else
    {
        reinterpret_cast<JobFunction>(job->function)(job->userData);
    }

    uint32_t remaining = __atomic_sub_fetch(&group->remaining, decrement, __ATOMIC_SEQ_CST);
    if ((remaining & kJobGroupCountMask) == 1 && completion != nullptr)
    {
        completion(group->completionData);
        remaining = __atomic_sub_fetch(&group->remaining, 1u, __ATOMIC_SEQ_CST);
    }
    if ((remaining & kJobGroupCountMask) != 0)
    {
        FreeJob(job);
        return 0;
    }

    // The group is complete. From the exchange on, a holder may recycle the group
    // record; unless nothing holds it, only the taken waiting list is used below.
    const AtomicPair old = ExchangeGroupPair(group, MakeGroupPair(nullptr, completionTag));
    JobInfo* dependentsFirst = nullptr;
    JobInfo* dependentsLast = nullptr;
    int dependentCount = 0;
    JobInfo* signalsFirst = nullptr;
    JobInfo* signalsLast = nullptr;
    for (JobInfo* entry = PairHead(old); entry != nullptr;)
    {
        JobInfo* next = NextJob(entry);
        if (entry->function == reinterpret_cast<void*>(&PostSemaphoreJob))
        {
            Semaphore* semaphore = static_cast<Semaphore*>(entry->userData);
            entry->SetNext(signalsFirst);
            signalsFirst = entry;
            if (signalsLast == nullptr)
                signalsLast = entry;
            semaphore->Signal();
        }
        else
        {
            if (dependentsLast != nullptr)
                dependentsLast->SetNext(entry);
            else
                dependentsFirst = entry;
            dependentsLast = entry;
            ++dependentCount;
        }
        entry = next;
    }
    if (dependentsFirst != nullptr)
    {
        dependentsLast->SetNext(nullptr);
        // A single dependent (the next link of a chain) is run by this thread right
        // after: no trip through the ready stack that every idle thread polls and
        // no wake-up of another worker for one job that this one can run now.
        if (handOver != nullptr && dependentCount == 1 && GetQuitMode() != kQuitImmediately)
        {
            *handOver = dependentsFirst;
        }
        else
        {
            PushReady(dependentsFirst, dependentsLast);
            SignalWorkers(int(MinCount(dependentCount, m_WorkerCount)));
        }
    }
    if (signalsFirst != nullptr)
        s_FreeJobs.PushAll(signalsFirst, signalsLast);
    if (remaining == 0)
        FreeGroupNode(group->node);
    FreeJob(job);
    return 1;
}

void JobQueue::ExecuteJobChain(JobInfo* job)
{
    while (job != nullptr)
    {
        JobInfo* next = nullptr;
        ExecuteJob(job, uint32_t(LoadTag(job->group)) + 1, 1, &next);
        job = next;
        if (job != nullptr && GetQuitMode() == kQuitImmediately)
        {
            // Told to quit at once: the dependent stays unstarted on the ready
            // stack, as it would have without the hand-over.
            PushReady(job, job);
            return;
        }
    }
}

bool JobQueue::ChainAfterDependency(JobGroup* group, JobInfo* first, JobInfo* last)
{
    JobGroup* dependency = group->dependency;
    uint32_t version = group->dependencyVersion;
    for (;;)
    {
        if (dependency == nullptr)
        {
            PushReady(first, last);
            return true;
        }
        const uint32_t tag = uint32_t(LoadTag(dependency));
        if (tag == version - 2)
        {
            JobInfo* head;
            if (TryKick(dependency, version - 2, &head))
            {
                // The dependency was never kicked: kick it here, its jobs next in
                // line, and wait on its completion.
                JobInfo* dependencyLast = dependency->lastJob;
                AttachToWaitingList(dependency, version, first, last);
                first = head;
                last = dependencyLast;
                version = dependency->dependencyVersion;
                dependency = dependency->dependency;
                continue;
            }
            // Another thread kicked it meanwhile.
            if (AttachToWaitingList(dependency, version, first, last))
                return false;
        }
        else if (tag == version - 1)
        {
            if (AttachToWaitingList(dependency, version, first, last))
                return false;
        }
        PushReady(first, last);
        return true;
    }
}

bool JobQueue::KickForWait(JobGroup* group, uint32_t version, bool* kicked)
{
    *kicked = false;
    JobInfo* head;
    if (!TryKick(group, version - 2, &head))
        return false;
    *kicked = true;
    JobInfo* last = group->lastJob;
    if (group->dependency != nullptr)
    {
        ChainAfterDependency(group, head, last);
        return false;
    }
    JobInfo* rest = NextJob(head);
    if (rest != nullptr)
        PushReady(rest, last);
    ExecuteJob(head, version, 1);
    return rest == nullptr;
}

void JobQueue::CompleteDependency(JobGroup* group)
{
    JobGroup* dependency = group->dependency;
    const uint32_t version = group->dependencyVersion;
    bool kicked;
    if (uint32_t(LoadTag(dependency)) == version - 2 && KickForWait(dependency, version, &kicked))
        return;
    while (uint32_t(LoadTag(dependency)) == version - 1)
    {
        if (JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs.Pop()))
        {
            JobGroup* jobGroup = job->group;
            if (ExecuteJob(job, uint32_t(LoadTag(jobGroup)) + 1, 1) && jobGroup == dependency)
                return;
        }
        else
        {
            Pause();
        }
    }
}

void JobQueue::ReleaseHold(JobGroup* group)
{
    AtomicNode* node = group->node;
    const uint32_t previous = __atomic_fetch_sub(&group->remaining, kJobGroupHoldBit, __ATOMIC_SEQ_CST);
    if (previous != kJobGroupHoldBit)
        return;
    // Every job is done; wait until the completing thread has taken the waiting
    // list (the tag turns even), then recycle the record.
    while (LoadTag(group) & 1)
        Pause();
    FreeGroupNode(node);
}

bool JobQueue::DequeueBatchGroup()
{
    AtomicNode* node = m_BatchQueue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = static_cast<JobGroup*>(node->GetPointer(0));
    group->node = node;
    // A failed swap is retried with the pair it returned, so that only a real kick
    // by another thread (tag odd, or the list emptied) makes this one give up.
    AtomicPair pair = AtomicPairReadRelaxed(&group->list);
    for (;;)
    {
        JobInfo* head = PairHead(pair);
        const uint64_t tag = PairTag(pair);
        if (head == nullptr || (tag & 1) != 0)
            break;
        const AtomicPair seen = AtomicPairCompareExchange(&group->list, pair, MakeGroupPair(nullptr, tag + 1));
        if (seen != pair)
        {
            pair = seen;
            continue;
        }
        JobInfo* last = group->lastJob;
        if (group->dependency == nullptr)
        {
            if (JobInfo* rest = NextJob(head))
                PushReady(rest, last);
            ExecuteJob(head, uint32_t(tag + 2), kJobGroupHoldBit | 1u);
            return true;
        }
        ChainAfterDependency(group, head, last);
        break;
    }
    ReleaseHold(group);
    return true;
}

bool JobQueue::ExecuteOneJob()
{
    if (JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs.Pop()))
    {
        ExecuteJob(job, uint32_t(LoadTag(job->group)) + 1, 1);
        return true;
    }
    return DequeueBatchGroup();
}

bool JobQueue::AddSignalOnCompletion(JobGroup* group, uint32_t version, Semaphore* semaphore)
{
    if (uint32_t(LoadTag(group)) != version - 1)
        return false;
    JobInfo* entry = AllocateJob();
    entry->function = reinterpret_cast<void*>(&PostSemaphoreJob);
    entry->userData = semaphore;
    entry->indexAndFlags = 0;
    entry->group = nullptr;
    if (AttachToWaitingList(group, version, entry, entry))
        return true;
    FreeJob(entry);
    return false;
}

void JobQueue::WaitForJobGroup(JobGroup* group, uint32_t version)
{
    if (group == nullptr)
        return;
    // When the main thread started looking for work in vain; 0 while it finds some.
    uint64_t idleSince = 0;
    for (;;)
    {
        const uint32_t tag = uint32_t(LoadTag(group));
        if (tag == version - 2)
        {
            bool kicked;
            if (KickForWait(group, version, &kicked))
                return;
            continue;
        }
        if (tag != version - 1)
            return;
        if (JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs.Pop()))
        {
            idleSince = 0;
            JobGroup* jobGroup = job->group;
            if (ExecuteJob(job, uint32_t(LoadTag(jobGroup)) + 1, 1) && jobGroup == group)
                return;
        }
        else if (CurrentThreadIsMainThread())
        {
            // The last jobs of a group usually end within microseconds on other
            // threads: the main thread first spins for a little while, and blocks
            // only when the group takes longer than a block and wake-up would.
            const uint64_t now = ReadTimeStamp();
            if (idleSince == 0)
                idleSince = now;
            if (now - idleSince < kIdleSpinTicks)
            {
                Pause();
                continue;
            }
            Semaphore* semaphore = GetCurrentThreadWaitSemaphore();
            if (AddSignalOnCompletion(group, version, semaphore))
            {
                __atomic_add_fetch(&m_MainThreadBlocks, 1u, __ATOMIC_RELEASE);
                semaphore->Wait();
            }
            idleSince = 0;
        }
        else
        {
            Pause();
        }
    }
}

bool JobQueue::IsGroupDone(JobGroup* group, uint32_t version)
{
    const uint32_t tag = uint32_t(LoadTag(group));
    return tag != version - 2 && tag != version - 1;
}

void* JobQueue::WorkerThreadEntry(void* queue)
{
    static_cast<JobQueue*>(queue)->WorkerLoop();
    return nullptr;
}

void JobQueue::WorkerLoop()
{
    t_WorkerQueue = this;
    __atomic_add_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
    int spinCount = 0;
    // When the worker began looking for work in vain; 0 while it finds some.
    uint64_t idleSince = 0;
    // A worker that has neither run anything nor been woken yet blocks at once: at
    // start-up no work follows, and a queue's worth of threads each spinning first
    // would keep the processors from the thread that is starting the process.
    bool spinWhenIdle = false;
    for (;;)
    {
        if (GetQuitMode() == kQuitImmediately)
            break;
        bool quit = false;
        while (JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs.Pop()))
        {
            ExecuteJobChain(job);
            spinCount = 0;
            idleSince = 0;
            spinWhenIdle = true;
            if (GetQuitMode() == kQuitImmediately)
            {
                quit = true;
                break;
            }
        }
        if (quit)
            break;
        if (DequeueBatchGroup())
        {
            spinCount = 0;
            idleSince = 0;
            spinWhenIdle = true;
            continue;
        }
        if (GetQuitMode() == kQuitWhenIdle)
            break;
        // On a queue given a spin length, for that while after its last job the
        // worker looks for more with the pause hint, reading only, before it yields
        // or blocks, so that a stream of short jobs does not pay a wake-up for each
        // of them. Work seen but taken first by another thread does not end that
        // while: otherwise every worker but the winner would block at each new job
        // of such a stream and be woken again for the next.
        const uint64_t now = ReadTimeStamp();
        if (idleSince == 0)
            idleSince = now;
        const uint64_t spinTicks = __atomic_load_n(&m_IdleSpinTicks, __ATOMIC_RELAXED);
        if (spinWhenIdle && now - idleSince < spinTicks && TakeIdleSpinSlot())
        {
            __atomic_add_fetch(&m_IdleSpinsBegun, 1u, __ATOMIC_RELAXED);
            while (!MayHaveWork(m_ReadyJobs, m_BatchQueue) && GetQuitMode() == kQuitNone && ReadTimeStamp() - idleSince < spinTicks)
            {
                for (int i = 0; i < kPausesPerPoll; ++i)
                    Pause();
            }
            __atomic_sub_fetch(&m_IdleSpinners, 1, __ATOMIC_RELEASE);
            continue;
        }
        if (GetPendingJobs() >= __atomic_load_n(&m_ActiveWorkers, __ATOMIC_RELAXED) && spinCount < 10)
        {
            Thread::Sleep(0);
            ++spinCount;
            continue;
        }
        __atomic_sub_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
        if (__atomic_sub_fetch(&m_WakeCount, 1, __ATOMIC_SEQ_CST) < 0)
            m_Semaphore.Wait();
        AtomicFullFence();
        __atomic_add_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
        spinCount = 0;
        idleSince = 0;
        spinWhenIdle = true;
    }
    __atomic_sub_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
    t_WorkerQueue = nullptr;
}

bool JobQueue::TakeIdleSpinSlot()
{
    int32_t spinners = __atomic_load_n(&m_IdleSpinners, __ATOMIC_RELAXED);
    while (spinners < kMaxIdleSpinners)
    {
        if (__atomic_compare_exchange_n(&m_IdleSpinners, &spinners, spinners + 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

int32_t JobQueue::GetMaxIdleSpinners()
{
    return kMaxIdleSpinners;
}

void JobQueue::SetIdleSpinTicks(uint64_t ticks)
{
    __atomic_store_n(&m_IdleSpinTicks, ticks, __ATOMIC_RELAXED);
}

uint64_t JobQueue::GetDefaultIdleSpinTicks()
{
    return kIdleSpinTicks;
}

unsigned CalculateJobQueueWorkerCount(int requestedCount, int processorCount)
{
    const int count = requestedCount == -1 ? processorCount - 1 : requestedCount;
    if (count <= 0)
        return 1;
    return unsigned(count) > kMaxJobQueueWorkers ? kMaxJobQueueWorkers : unsigned(count);
}

void SetJobQueueProcessorCountFunction(ProcessorCountFunction function)
{
    s_ProcessorCountFunction = function;
}

void CreateMainJobQueue(const char* queueName, const char* threadName, int workerCount)
{
    const int processors = s_ProcessorCountFunction != nullptr ? s_ProcessorCountFunction() : GetProcessorCount();
    const unsigned workers = CalculateJobQueueWorkerCount(workerCount, processors);
    s_MainQueue = new JobQueue(workers, kMainQueueTempAllocatorSize, -1, 3, queueName, threadName);
}

void DestroyMainJobQueue()
{
    if (s_MainQueue != nullptr)
    {
        s_MainQueue->Shutdown(JobQueue::kQuitImmediately);
        delete s_MainQueue;
        s_MainQueue = nullptr;
    }
    // The workers handed their cached records back when they ended; so does the
    // calling thread now.
    t_RecordCache.GiveAllBack();
    for (AtomicLink* job = s_FreeJobs.PopAll(); job != nullptr;)
    {
        AtomicLink* next = job->Next();
        FreeWithLabel(job, kMemThread);
        job = next;
    }
    for (AtomicLink* link = s_FreeGroupNodes.PopAll(); link != nullptr;)
    {
        AtomicLink* next = link->Next();
        AtomicNode* node = static_cast<AtomicNode*>(link);
        FreeWithLabel(node->GetPointer(0), kMemThread);
        FreeWithLabel(node, kMemThread);
        link = next;
    }
    s_FreeJobs.Reset();
    s_FreeGroupNodes.Reset();
}

bool JobQueueExists()
{
    return s_MainQueue != nullptr;
}

JobQueue& GetJobQueue()
{
    return *s_MainQueue;
}

unsigned GetJobQueueWorkerCount()
{
    return s_MainQueue != nullptr ? s_MainQueue->GetWorkerCount() : 0;
}

void ScheduleJob(JobWaitHandle& handle, JobFunction function, void* userData, int flags)
{
    ScheduleJobAfter(handle, function, userData, JobWaitHandle(), flags);
}

void ScheduleJobAfter(JobWaitHandle& handle, JobFunction function, void* userData, const JobWaitHandle& dependsOn, int flags)
{
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    JobGroup* group = s_MainQueue->CreateSingleJobGroup(function, userData, dependsOn);
    handle = s_MainQueue->KickGroup(group, flags & ~2);
}

void ScheduleJobParallelFor(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count, JobFunction completion, int flags)
{
    ScheduleJobParallelForDepends(handle, function, userData, count, JobWaitHandle(), completion, flags);
}

void ScheduleJobParallelForDepends(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count, const JobWaitHandle& dependsOn, JobFunction completion, int flags)
{
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    if (count == 0)
        return;
    JobGroup* group = s_MainQueue->CreateParallelForGroup(function, userData, count, completion, dependsOn);
    handle = s_MainQueue->KickGroup(group, flags & ~2);
}

void ScheduleDifferentJobsConcurrent(JobWaitHandle& handle, const JobFunctionAndData* jobs, uint32_t count, int flags)
{
    ScheduleDifferentJobsConcurrentDepends(handle, jobs, count, JobWaitHandle(), flags);
}

void ScheduleDifferentJobsConcurrentDepends(JobWaitHandle& handle, const JobFunctionAndData* jobs, uint32_t count, const JobWaitHandle& dependsOn, int flags)
{
    if (count == 0)
        return;
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    JobGroup* group = s_MainQueue->CreateDifferentJobsGroup(jobs, count, dependsOn);
    handle = s_MainQueue->KickGroup(group, flags & ~2);
}

void WaitForJobs(JobWaitHandle& handle)
{
    if (handle.group != nullptr)
        s_MainQueue->WaitForJobGroup(handle.group, handle.version);
    handle.Clear();
}

void WaitForFence(const JobWaitHandle& handle)
{
    if (handle.group != nullptr)
        s_MainQueue->WaitForJobGroup(handle.group, handle.version);
}

bool IsFenceDone(const JobWaitHandle& handle)
{
    return handle.group == nullptr || JobQueue::IsGroupDone(handle.group, handle.version);
}

bool ExecuteOneJobIfQueueExists()
{
    return s_MainQueue != nullptr && s_MainQueue->ExecuteOneJob();
}
