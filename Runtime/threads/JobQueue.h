#pragma once

#include "Runtime/threads/AtomicNode.h"
#include "Runtime/threads/AtomicStack.h"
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
// own. Job, group and node records are recycled through process-wide free lists
// shared by every JobQueue and are freed only by DestroyMainJobQueue.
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

struct alignas(16) JobGroup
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
};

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
    // Null for a count of 0.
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

    // Entry of every worker thread; the user data is the queue.
    static void* WorkerThreadEntry(void* queue);

private:
    int ExecuteJob(JobInfo* job, uint32_t completionTag, uint32_t decrement);
    void SignalWorkers(int count);
    void ChainAfterDependency(JobGroup* group, JobInfo* first, JobInfo* last);
    void CompleteDependency(JobGroup* group);
    bool DequeueBatchGroup();
    void ReleaseHold(JobGroup* group);
    bool AddSignalOnCompletion(JobGroup* group, uint32_t version, Semaphore* semaphore);
    // Kicks a group that was never kicked from a thread about to wait for it.
    // True when that ran the group's only job.
    bool KickForWait(JobGroup* group, uint32_t version, bool* kicked);
    void PushReady(JobInfo* first, JobInfo* last);
    void WorkerLoop();

    AtomicStack m_ReadyJobs;
    AtomicQueue* m_BatchQueue = nullptr;
    unsigned m_WorkerCount = 0;
    Thread* m_Workers = nullptr;
    // The queue's light-weight semaphore count: -n means n workers are blocked on
    // m_Semaphore. Never above m_WakeMaximum.
    int32_t m_WakeCount = 0;
    int64_t m_WakeMaximum = 0;
    Semaphore m_Semaphore;
    // Jobs kicked or queued and not yet started, and workers looking for work:
    // together they decide whether an idle worker yields before it blocks.
    int32_t m_PendingJobs = 0;
    int32_t m_ActiveWorkers = 0;
    uint32_t m_QuitMode = kQuitNone;
    int m_Flags = 0;
    const char* m_QueueName = nullptr;
    const char* m_ThreadName = nullptr;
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
