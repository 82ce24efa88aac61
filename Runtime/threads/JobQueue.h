#pragma once

#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/threads/Semaphore.h"

#include <cstddef>
#include <cstdint>

class AtomicQueue;
class Thread;
struct JobGroup;

// The job system: short functions (jobs) run on a pool of worker threads, and any
// thread may wait for them. Every scheduling call creates one job group holding one
// or more jobs, an optional completion function (run once, after every job of the
// group) and an optional dependency on another group.
//
// Nothing here takes a lock. Ready jobs sit in a lock-free stack, groups scheduled
// for later kicking in a lock-free queue, and each group's job list and tag share
// one 16-byte word changed by compare-and-swap. Workers sleep only on the queue's
// semaphore, the main thread (only it blocks while waiting) on a semaphore of its
// own, and both spin for a few tens of microseconds before they block. Job, group
// and node records are recycled through process-wide free lists shared by every
// JobQueue, with a few kept by each thread for itself, and are freed only by
// DestroyMainJobQueue.
//
// A parallel-for of more indices than the queue has threads to run them is not one
// job per index: a few runner jobs claim the indices in chunks (see
// CreateParallelForGroup in JobQueue.cpp). Each index still runs exactly once and
// the completion once after all of them; to everything else the group is a group
// of that many jobs.
//
// Group versions: a handle's version is the group's tag + 2 when the group is
// taken for new work. Tag = version - 2: created, not kicked (its own jobs are in
// its list); version - 1: kicked and running (its list is the waiting list of
// dependent jobs and wake-up entries); anything else: complete.

// One job, or a wake-up entry on a group's waiting list (function
// PostSemaphoreJob, user data the semaphore, no group).
struct JobInfo : AtomicLink
{
    void* function;
    void* userData;
    // Bits 0-29: index within a parallel-for; bit 30: call with (user data, index);
    // bit 31: one of several jobs of a parallel-for or of different concurrent jobs.
    uint32_t indexAndFlags;
    JobGroup* group;
};

constexpr uint32_t kJobIndexMask = 0x3FFFFFFF;
constexpr uint32_t kJobCallWithIndex = 1u << 30;
constexpr uint32_t kJobIsMultiple = 1u << 31;

// The hold bit of a group's remaining count: set while the group's node waits in a
// batch queue or a JobBatchDispatcher holds the group, so that the record cannot
// be recycled while something still names it.
constexpr uint32_t kJobGroupHoldBit = 0x80000000u;
constexpr uint32_t kJobGroupCountMask = 0x7FFFFFFFu;

// Groups are allocated on cache-line boundaries, so that the list that waiting
// threads poll shares its line with no other group, and the index counter of a
// claimed parallel-for (below) has a line of its own.
constexpr size_t kJobGroupAlignment = 64;

struct alignas(kJobGroupAlignment) JobGroup
{
    // Low word: the tag; high word: the first JobInfo of the list. Read and changed
    // as one unit; the tag alone may be read with an 8-byte atomic load.
    AtomicPair list;
    // Bits 0-30: jobs not yet finished, plus one while a completion is pending;
    // bit 31: the hold bit.
    uint32_t remaining;
    JobInfo* lastJob;
    JobFunction completion;
    void* completionData;
    // Stands for the group in the free-group list and in batch queues; its payload
    // word 0 points back to the group.
    AtomicNode* node;
    JobGroup* dependency;
    uint32_t dependencyVersion;

    // A claimed parallel-for: a large parallel-for is not one record per index but
    // a few runner records (about one per thread that can run them) that claim
    // chunks of indices from claimNext until all claimCount indices are taken (see
    // JobQueue::CreateParallelForGroup). claimCount is 0 in every other
    // parallel-for; groups of other jobs leave both unset.
    // claimNext is written by every runner, so it sits on a cache line of its own.
    uint32_t claimCount;
    uint32_t claimChunk;
    alignas(kJobGroupAlignment) uint32_t claimNext;
};
static_assert(sizeof(JobGroup) % kJobGroupAlignment == 0, "a group spans whole cache lines");

class JobQueue
{
public:
    // Quit modes of Shutdown.
    enum
    {
        kQuitNone = 0,
        kQuitImmediately = 1,   // leave after the current job, abandoning queued work
        kQuitWhenIdle = 2,      // leave once no work is found
    };

    // Starts workerCount workers named threadName, each with a temporary allocator
    // of tempAllocatorSize bytes. The processor mask has no effect on this
    // platform. Flag bit 1 (value 2) is kept and has no other effect. The names are
    // owned by the creator.
    JobQueue(unsigned workerCount, size_t tempAllocatorSize, int firstProcessor, int flags, const char* queueName, const char* threadName);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Stops and joins the workers and destroys the queue's containers; a second
    // call does nothing.
    void Shutdown(int mode);
    void SetWorkerPriority(int priority);

    unsigned GetWorkerCount() const { return m_WorkerCount; }
    const char* GetQueueName() const { return m_QueueName; }
    const char* GetThreadName() const { return m_ThreadName; }
    int GetQuitMode() const { return int(__atomic_load_n(&m_QuitMode, __ATOMIC_ACQUIRE)); }

    // Groups not yet kicked. The jobs are taken from the free-job list and linked;
    // the caller fills in functions and data (or uses the helpers below).
    JobGroup* CreateJobGroup(uint32_t jobCount, JobGroup* dependency, uint32_t dependencyVersion);
    JobGroup* CreateSingleJobGroup(JobFunction function, void* userData, const JobWaitHandle& dependsOn);
    // Null for a count of 0. Up to GetWorkerCount() + 1 indices, one job per index;
    // beyond that, GetWorkerCount() + 1 jobs that share out the indices.
    JobGroup* CreateParallelForGroup(JobForEachFunction function, void* userData, uint32_t count, JobFunction completion, const JobWaitHandle& dependsOn);
    JobGroup* CreateDifferentJobsGroup(const JobFunctionAndData* jobs, uint32_t count, const JobWaitHandle& dependsOn);

    // Flags 1 puts the group's jobs on the ready stack at once (or on its
    // dependency's waiting list); any other value sends the group through the batch
    // queue, in order. An empty group gives the empty handle.
    JobWaitHandle KickGroup(JobGroup* group, int flags);
    // Appends a chain of held groups, linked through their nodes from first to
    // last, to the batch queue in one step, with one wake-up of the workers.
    void KickBatch(JobGroup* first, JobGroup* last);

    // Runs one ready job, or else takes one group from the batch queue and kicks it.
    // True when anything was done.
    bool ExecuteOneJob();

    // Returns once the group is complete, running ready jobs meanwhile. Only the
    // main thread blocks (on its own semaphore) when nothing is ready; other
    // threads spin with a pause hint.
    void WaitForJobGroup(JobGroup* group, uint32_t version);
    static bool IsGroupDone(JobGroup* group, uint32_t version);
    // How often the main thread has gone to sleep in WaitForJobGroup (counted just
    // before it blocks), so that a waking side can know it has blocked.
    uint32_t GetMainThreadBlockCount() const { return __atomic_load_n(&m_MainThreadBlocks, __ATOMIC_ACQUIRE); }

    // Workers blocked on the queue's semaphore (idle and not spinning or yielding).
    int32_t GetBlockedWorkerCount() const
    {
        const int32_t count = __atomic_load_n(&m_WakeCount, __ATOMIC_ACQUIRE);
        return count < 0 ? -count : 0;
    }
    // How many idle workers may spin for new work at once; the rest yield or block.
    static int32_t GetMaxIdleSpinners();
    // How long an idle worker spins before it yields or blocks, in time-stamp-counter
    // ticks (GetDefaultIdleSpinTicks() unless set); tests stretch it to watch the
    // spinners.
    void SetIdleSpinTicks(uint64_t ticks);
    static uint64_t GetDefaultIdleSpinTicks();
    // How often an idle worker of this queue has begun to spin for new work.
    uint32_t GetIdleSpinCount() const { return __atomic_load_n(&m_IdleSpinsBegun, __ATOMIC_RELAXED); }

    // Entry of every worker thread; the user data is the queue.
    static void* WorkerThreadEntry(void* queue);

private:
    // With handOver, a completed group's single ready dependent is not pushed on
    // the ready stack but returned there, for the calling thread to run next.
    int ExecuteJob(JobInfo* job, uint32_t completionTag, uint32_t decrement, JobInfo** handOver = nullptr);
    // Runs a job and then, on this thread, each single dependent it hands over.
    void ExecuteJobChain(JobInfo* job);
    // The body of a runner of a claimed parallel-for: claims and runs chunks of
    // indices until none is left (true), or until this queue's worker is told to
    // quit at once while indices remain unclaimed (false).
    bool RunClaimedIndices(JobGroup* group, JobForEachFunction function, void* userData);
    void SignalWorkers(int count);
    // True when the jobs (or those of a dependency kicked on the way) went on the
    // ready stack, false when they wait on a dependency's waiting list.
    bool ChainAfterDependency(JobGroup* group, JobInfo* first, JobInfo* last);
    void CompleteDependency(JobGroup* group);
    bool DequeueBatchGroup();
    void ReleaseHold(JobGroup* group);
    bool AddSignalOnCompletion(JobGroup* group, uint32_t version, Semaphore* semaphore);
    // Kicks a group that was never kicked from a thread about to wait for it.
    // True when that ran the group's only job.
    bool KickForWait(JobGroup* group, uint32_t version, bool* kicked);
    void PushReady(JobInfo* first, JobInfo* last);
    void WorkerLoop();
    // True when the caller may spin for work (fewer than GetMaxIdleSpinners() do);
    // it then gives the slot back by decrementing m_IdleSpinners.
    bool TakeIdleSpinSlot();
    void AddPendingJobs(int count) { __atomic_add_fetch(&m_QueuedJobs, uint32_t(count), __ATOMIC_RELAXED); }
    void StartPendingJob() { __atomic_add_fetch(&m_StartedJobs, 1u, __ATOMIC_RELAXED); }
    int32_t GetPendingJobs() const
    {
        return int32_t(__atomic_load_n(&m_QueuedJobs, __ATOMIC_RELAXED) - __atomic_load_n(&m_StartedJobs, __ATOMIC_RELAXED));
    }

    // Lines written by different threads at different moments are kept apart by
    // padding (the queue itself may be only 16-byte aligned), so that, for
    // example, the ready stack that every thread pops does not share a line with
    // the counters every job updates.
    static constexpr size_t kLine = 64;

    AtomicStack m_ReadyJobs;
    [[maybe_unused]] char m_ReadyJobsPadding[kLine];
    AtomicQueue* m_BatchQueue = nullptr;
    unsigned m_WorkerCount = 0;
    Thread* m_Workers = nullptr;
    [[maybe_unused]] char m_WorkersPadding[kLine];
    // The queue's light-weight semaphore count: -n means n workers are blocked on
    // m_Semaphore. Never above m_WakeMaximum.
    int32_t m_WakeCount = 0;
    int64_t m_WakeMaximum = 0;
    [[maybe_unused]] char m_WakeCountPadding[kLine];
    Semaphore m_Semaphore;
    [[maybe_unused]] char m_SemaphorePadding[kLine];
    // The pending jobs (kicked or queued and not yet started) are the jobs queued
    // less the jobs started; with the workers looking for work they decide whether
    // an idle worker yields before it blocks. Two counts on lines of their own,
    // because the threads that schedule and the threads that run jobs are mostly
    // different ones: each updates a line it keeps, and only idle workers read both.
    uint32_t m_QueuedJobs = 0;
    [[maybe_unused]] char m_QueuedJobsPadding[kLine];
    uint32_t m_StartedJobs = 0;
    [[maybe_unused]] char m_StartedJobsPadding[kLine];
    int32_t m_ActiveWorkers = 0;
    // Idle workers spinning for work now, at most GetMaxIdleSpinners(); read and
    // changed only by idle workers, on a line of its own.
    [[maybe_unused]] char m_ActiveWorkersPadding[kLine];
    int32_t m_IdleSpinners = 0;
    uint64_t m_IdleSpinTicks = GetDefaultIdleSpinTicks();
    uint32_t m_IdleSpinsBegun = 0;
    [[maybe_unused]] char m_IdleSpinnersPadding[kLine];
    uint32_t m_QuitMode = kQuitNone;
    // Bit 1 of the creation flags, kept as given; nothing reads it.
    [[maybe_unused]] int m_Flags = 0;
    const char* m_QueueName = nullptr;
    const char* m_ThreadName = nullptr;
    uint32_t m_MainThreadBlocks = 0;
};

// The main queue and the process-wide free lists. A worker count of -1 means the
// online processors minus one; the count is then clamped to 1..128.
void CreateMainJobQueue(const char* queueName, const char* threadName, int workerCount);
// Shuts the main queue down and frees every record of the free lists; every other
// JobQueue must have been shut down before.
void DestroyMainJobQueue();
bool JobQueueExists();
JobQueue& GetJobQueue();
unsigned GetJobQueueWorkerCount();
// The number of workers CreateMainJobQueue starts for a requested count and a
// processor count.
unsigned CalculateJobQueueWorkerCount(int requestedCount, int processorCount);
// Where CreateMainJobQueue learns the processor count; null restores
// GetProcessorCount. For tests of the worker count.
typedef int (*ProcessorCountFunction)();
void SetJobQueueProcessorCountFunction(ProcessorCountFunction function);

// Scheduling on the main queue. Each first waits for and clears the handle it is
// given when that is not empty, then fills it with the new group. Flags: bit 1 is
// ignored; then 1 kicks the group at once, anything else (usually 0) sends it
// through the batch queue. An empty depends-on handle means no dependency.
void ScheduleJob(JobWaitHandle& handle, JobFunction function, void* userData, int flags = 0);
void ScheduleJobAfter(JobWaitHandle& handle, JobFunction function, void* userData, const JobWaitHandle& dependsOn, int flags = 0);
// count jobs with indices 0..count-1; the completion function (may be null) runs
// once with the user data after all of them. A count of 0 leaves the handle empty.
void ScheduleJobParallelFor(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count, JobFunction completion, int flags = 0);
void ScheduleJobParallelForDepends(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count, const JobWaitHandle& dependsOn, JobFunction completion, int flags = 0);
// One group whose jobs each run their own function with their own data. A count of
// 0 returns at once and leaves the handle untouched.
void ScheduleDifferentJobsConcurrent(JobWaitHandle& handle, const JobFunctionAndData* jobs, uint32_t count, int flags = 0);
void ScheduleDifferentJobsConcurrentDepends(JobWaitHandle& handle, const JobFunctionAndData* jobs, uint32_t count, const JobWaitHandle& dependsOn, int flags = 0);

// Waits and clears the handle.
void WaitForJobs(JobWaitHandle& handle);
// Waits and keeps the handle.
void WaitForFence(const JobWaitHandle& handle);
bool IsFenceDone(const JobWaitHandle& handle);
// JobQueue::ExecuteOneJob on the main queue when it exists.
bool ExecuteOneJobIfQueueExists();

// The function of wake-up entries: posts the semaphore that is its user data.
void PostSemaphoreJob(void* semaphore);
