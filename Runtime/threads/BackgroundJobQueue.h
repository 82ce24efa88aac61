#pragma once

#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/memory/MemoryLabel.h"

class AtomicQueue;
class AtomicStack;
class JobQueue;

// A second JobQueue of 16 low-priority "BackgroundWorker" threads for long-running
// work, and a lock-free queue of callbacks that the main thread runs once a frame.
//
// Jobs are scheduled from any thread and waited for with WaitForJobs, which works on
// the main queue: the waiting thread runs main-queue jobs meanwhile, and kicks and
// runs a background group that no background worker has taken yet.
class BackgroundJobQueue
{
public:
    static constexpr unsigned kWorkerCount = 16;

    BackgroundJobQueue();
    ~BackgroundJobQueue();
    BackgroundJobQueue(const BackgroundJobQueue&) = delete;
    BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

    // One job, depending on the given handle's group (empty: none), kicked through
    // the queue's batch queue.
    JobWaitHandle ScheduleJob(JobFunction function, void* userData, const JobWaitHandle& dependsOn = JobWaitHandle());
    // Lets the workers finish the queued work, then stops them.
    void Shutdown();

    // From any thread: the function runs with the user data on the main thread,
    // during the next ExecuteMainThreadJobs.
    void ScheduleMainThreadJob(JobFunction function, void* userData);
    // Main thread only, once a frame: runs every queued callback, including those
    // queued while it runs.
    void ExecuteMainThreadJobs();

    JobQueue& GetQueue() { return *m_Queue; }

private:
    JobQueue* m_Queue;
    AtomicQueue* m_MainThreadJobs;
    AtomicStack* m_FreeNodes;
    MemoryLabel m_Label;
};

void CreateBackgroundJobQueue();
void DestroyBackgroundJobQueue();
// Null while none exists.
BackgroundJobQueue* GetBackgroundJobQueue();
