#pragma once

#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

struct JobGroup;

// Collects job groups for the main JobQueue and hands them to its batch queue in
// one step, with one wake-up of the workers per hand-over. Handles it fills are
// valid at once and may be waited for before the hand-over: the waiting thread
// kicks the group itself. Collected groups are always handed over, at the latest
// when the dispatcher is destroyed.
//
// No locks: one thread at a time uses a dispatcher.
class JobBatchDispatcher
{
public:
    // Batch sizes: hand over only when asked, or after as many jobs as the main
    // queue has workers; any positive value hands over once that many are collected.
    static constexpr int32_t kBatchUnlimited = -1;
    static constexpr int32_t kBatchWorkerCount = -2;

    // Flag bit 1 (value 2) only changes how "no dependency" is recorded.
    JobBatchDispatcher(int flags = 0, int32_t batchSize = kBatchUnlimited);
    ~JobBatchDispatcher();
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    // Waits for and clears a non-empty handle first. An empty depends-on handle
    // takes the dispatcher's default (no dependency).
    void ScheduleJob(JobWaitHandle& handle, JobFunction function, void* userData, const JobWaitHandle& dependsOn = JobWaitHandle());
    // A parallel-for of count jobs; a count of 0 leaves the handle empty.
    void ScheduleJobParallelFor(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count,
        JobFunction completion, const JobWaitHandle& dependsOn = JobWaitHandle());
    // Hands the collected groups over.
    void KickJobs();

    int32_t GetBatchSize() const { return m_BatchSize; }
    int32_t GetCollectedJobCount() const { return m_JobCount; }

private:
    void Add(JobGroup* group, uint32_t jobCount, JobWaitHandle& handle);
    void HandOver();

    JobGroup* m_FirstGroup = nullptr;
    JobGroup* m_LastGroup = nullptr;
    JobWaitHandle m_DefaultDependency;
    int32_t m_BatchSize;
    int32_t m_JobCount = 0;
};

// The dispatcher created by CreateJobSystem (unlimited batch size).
JobBatchDispatcher* GetJobBatchDispatcher();
void CreateJobBatchDispatcher();
void DestroyJobBatchDispatcher();
