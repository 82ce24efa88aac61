#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/JobWaitHandle.h"

class JobQueue;

// Runs a cloud service's file and dispatch work off the main thread, one job at a
// time, in the order scheduled.
class CloudJobSchedulerBase
{
public:
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool ScheduleJob(JobFunction function, void* userData) = 0;
    virtual ~CloudJobSchedulerBase() = default;
};

// A private job queue "CloudJobScheduler" with one "Worker Thread" below normal
// priority, apart from the engine's job system. Start, Stop and destruction on the
// main thread; ScheduleJob from any thread (a job scheduled once stopped is dropped).
class CloudJobScheduler : public CloudJobSchedulerBase
{
public:
    CloudJobScheduler() = default;
    ~CloudJobScheduler() override;
    CloudJobScheduler(const CloudJobScheduler&) = delete;
    CloudJobScheduler& operator=(const CloudJobScheduler&) = delete;

    // False when already started.
    bool Start() override;
    // Lets queued jobs finish, then joins the worker; false when not started.
    bool Stop() override;
    // Nobody waits for cloud jobs; false (and nothing queued) once stopped.
    bool ScheduleJob(JobFunction function, void* userData) override;

    bool IsStarted() const { return m_Started; }
    JobQueue* GetQueue() const { return m_Queue; }

private:
    bool m_Started = false;
    Mutex m_QueueLock;
    JobQueue* m_Queue = nullptr;
};
