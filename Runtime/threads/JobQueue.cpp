#include "Runtime/threads/JobQueue.h"

#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/ProcessorCount.h"

#include <pthread.h>

#include <new>

namespace
{
constexpr unsigned kMaxJobQueueWorkers = 128;
constexpr size_t kMainQueueTempAllocatorSize = 0x40000;
// From this many jobs on, a group takes its job records from the free list in one
// detach instead of one pop per record.
constexpr uint32_t kBulkJobTakeThreshold = 32;

// Shared by every JobQueue. Zero-initialised static storage is an empty stack.
AtomicStack s_FreeGroupNodes;
AtomicStack s_FreeJobs;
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

inline unsigned MinCount(int a, unsigned b)
{
    return a <= 0 ? 0u : (unsigned(a) < b ? unsigned(a) : b);
}

JobInfo* AllocateJob()
{
    if (AtomicLink* recycled = s_FreeJobs.Pop())
        return static_cast<JobInfo*>(recycled);
    void* memory = MallocWithLabel(sizeof(JobInfo), 16, kMemThread, 0, "", __LINE__);
    return new (memory) JobInfo();
}

inline void FreeJob(JobInfo* job)
{
    s_FreeJobs.Push(job);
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
    AtomicNode* node = static_cast<AtomicNode*>(s_FreeGroupNodes.Pop());
    JobGroup* group;
    if (node != nullptr)
    {
        group = static_cast<JobGroup*>(node->GetPointer(0));
        node->SetData(1, 0);
        node->SetData(2, 0);
    }
    else
    {
        node = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread, 0, "", __LINE__)) AtomicNode();
        group = new (MallocWithLabel(sizeof(JobGroup), 16, kMemThread, 0, "", __LINE__)) JobGroup();
        node->SetPointer(0, group);
    }
    group->node = node;
    node->SetNext(nullptr);
    return group;
}

// Attaches first..last to a running group's waiting list; fails once the group is
// no longer running version - 1.
bool AttachToWaitingList(JobGroup* group, uint32_t version, JobInfo* first, JobInfo* last)
{
    AtomicPair current = AtomicPairRead(&group->list);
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
    AtomicPair current = AtomicPairRead(&group->list);
    for (;;)
    {
        const AtomicPair seen = AtomicPairCompareExchange(&group->list, current, desired);
        if (seen == current)
            return current;
        current = seen;
    }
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
    // Stale handles may be reading the tag meanwhile: the pair changes as one unit.
    const AtomicPair current = AtomicPairRead(&group->list);
    AtomicPairCompareExchange(&group->list, current, MakeGroupPair(first, PairTag(current)));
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

JobGroup* JobQueue::CreateParallelForGroup(JobForEachFunction function, void* userData, uint32_t count, JobFunction completion, const JobWaitHandle& dependsOn)
{
    if (count == 0)
        return nullptr;
    JobGroup* group = CreateJobGroup(count, dependsOn.group, dependsOn.version);
    uint32_t index = 0;
    for (JobInfo* job = PairHead(AtomicPairRead(&group->list)); job != nullptr; job = NextJob(job), ++index)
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
    for (JobInfo* job = PairHead(AtomicPairRead(&group->list)); job != nullptr; job = NextJob(job), ++index)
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
    const AtomicPair pair = AtomicPairRead(&group->list);
    JobInfo* head = PairHead(pair);
    if (head == nullptr)
        return handle;
    const uint64_t tag = PairTag(pair);
    handle.group = group;
    handle.version = uint32_t(tag + 2);
    const int jobs = int(__atomic_load_n(&group->remaining, __ATOMIC_RELAXED) & kJobGroupCountMask) - (group->completion != nullptr ? 1 : 0);
    __atomic_add_fetch(&m_PendingJobs, jobs, __ATOMIC_SEQ_CST);
    if (flags == 1)
    {
        JobInfo* last = group->lastJob;
        AtomicPairCompareExchange(&group->list, pair, MakeGroupPair(nullptr, tag + 1));
        if (group->dependency != nullptr)
            ChainAfterDependency(group, head, last);
        else
            PushReady(head, last);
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
    __atomic_add_fetch(&m_PendingJobs, total, __ATOMIC_SEQ_CST);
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

int JobQueue::ExecuteJob(JobInfo* job, uint32_t completionTag, uint32_t decrement)
{
    __atomic_sub_fetch(&m_PendingJobs, 1, __ATOMIC_RELAXED);
    JobGroup* group = job->group;
    // Read while this job still keeps the group alive.
    const JobFunction completion = group->completion;
    if (group->dependency != nullptr)
        CompleteDependency(group);

    if (job->indexAndFlags & kJobCallWithIndex)
        reinterpret_cast<JobForEachFunction>(job->function)(job->userData, job->indexAndFlags & kJobIndexMask);
    else
        reinterpret_cast<JobFunction>(job->function)(job->userData);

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
        PushReady(dependentsFirst, dependentsLast);
        SignalWorkers(int(MinCount(dependentCount, m_WorkerCount)));
    }
    if (signalsFirst != nullptr)
        s_FreeJobs.PushAll(signalsFirst, signalsLast);
    if (remaining == 0)
        s_FreeGroupNodes.Push(group->node);
    FreeJob(job);
    return 1;
}

void JobQueue::ChainAfterDependency(JobGroup* group, JobInfo* first, JobInfo* last)
{
    JobGroup* dependency = group->dependency;
    uint32_t version = group->dependencyVersion;
    for (;;)
    {
        if (dependency == nullptr)
        {
            PushReady(first, last);
            return;
        }
        const AtomicPair pair = AtomicPairRead(&dependency->list);
        const uint32_t tag = uint32_t(PairTag(pair));
        if (tag == version - 2)
        {
            JobInfo* head = PairHead(pair);
            const AtomicPair kicked = MakeGroupPair(nullptr, PairTag(pair) + 1);
            if (AtomicPairCompareExchange(&dependency->list, pair, kicked) == pair)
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
            if (AttachToWaitingList(dependency, version, first, last))
                return;
        }
        else if (tag == version - 1)
        {
            if (AttachToWaitingList(dependency, version, first, last))
                return;
        }
        PushReady(first, last);
        return;
    }
}

bool JobQueue::KickForWait(JobGroup* group, uint32_t version, bool* kicked)
{
    *kicked = false;
    const AtomicPair pair = AtomicPairRead(&group->list);
    JobInfo* head = PairHead(pair);
    if (uint32_t(PairTag(pair)) != version - 2 || head == nullptr)
        return false;
    if (AtomicPairCompareExchange(&group->list, pair, MakeGroupPair(nullptr, PairTag(pair) + 1)) != pair)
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
    s_FreeGroupNodes.Push(node);
}

bool JobQueue::DequeueBatchGroup()
{
    AtomicNode* node = m_BatchQueue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = static_cast<JobGroup*>(node->GetPointer(0));
    group->node = node;
    const AtomicPair pair = AtomicPairRead(&group->list);
    JobInfo* head = PairHead(pair);
    const uint64_t tag = PairTag(pair);
    if (head != nullptr && (tag & 1) == 0
        && AtomicPairCompareExchange(&group->list, pair, MakeGroupPair(nullptr, tag + 1)) == pair)
    {
        JobInfo* last = group->lastJob;
        if (group->dependency == nullptr)
        {
            if (JobInfo* rest = NextJob(head))
                PushReady(rest, last);
            ExecuteJob(head, uint32_t(tag + 2), kJobGroupHoldBit | 1u);
            return true;
        }
        ChainAfterDependency(group, head, last);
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
            JobGroup* jobGroup = job->group;
            if (ExecuteJob(job, uint32_t(LoadTag(jobGroup)) + 1, 1) && jobGroup == group)
                return;
        }
        else if (CurrentThreadIsMainThread())
        {
            Semaphore* semaphore = GetCurrentThreadWaitSemaphore();
            if (AddSignalOnCompletion(group, version, semaphore))
                semaphore->Wait();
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
    __atomic_add_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
    int spinCount = 0;
    for (;;)
    {
        if (GetQuitMode() == kQuitImmediately)
            break;
        bool quit = false;
        while (JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs.Pop()))
        {
            ExecuteJob(job, uint32_t(LoadTag(job->group)) + 1, 1);
            spinCount = 0;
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
            continue;
        }
        if (GetQuitMode() == kQuitWhenIdle)
            break;
        if (__atomic_load_n(&m_PendingJobs, __ATOMIC_RELAXED) >= __atomic_load_n(&m_ActiveWorkers, __ATOMIC_RELAXED) && spinCount < 10)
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
    }
    __atomic_sub_fetch(&m_ActiveWorkers, 1, __ATOMIC_SEQ_CST);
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
