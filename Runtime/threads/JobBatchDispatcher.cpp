/*
 * Scheduled groups are linked through their queue nodes into one chain, which goes to the main job
 * queue in a single KickBatch call. Both schedule methods create an unkicked group and pass it to
 * Add, which fills the caller's handle and hands the chain over once the batch size is reached.
 * KickJobs and the destructor hand over what is left.
 */
#include "Runtime/threads/JobBatchDispatcher.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/memory/Allocation.h"

namespace
{
JobBatchDispatcher* s_Dispatcher = nullptr;
}

JobBatchDispatcher::JobBatchDispatcher(int /*flags*/, int32_t batchSize)
    : m_BatchSize(batchSize)
{
    // Without a placeholder group, both forms of "no dependency" are the empty handle.
    if (m_BatchSize == kBatchWorkerCount)
    {
        const unsigned workers = GetJobQueueWorkerCount();
        m_BatchSize = workers > 0 ? int32_t(workers) : 1;
    }
}

JobBatchDispatcher::~JobBatchDispatcher()
{
    // Leftover groups go to the main queue here, so that queue must still exist if the dispatcher
    // holds some.
    KickJobs();
}

void JobBatchDispatcher::ScheduleJob(JobWaitHandle& handle, JobFunction function, void* userData, const JobWaitHandle& dependsOn)
{
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    JobGroup* group = GetJobQueue().CreateSingleJobGroup(function, userData, dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn);
    Add(group, 1, handle);
}

void JobBatchDispatcher::ScheduleJobParallelFor(JobWaitHandle& handle, JobForEachFunction function, void* userData, uint32_t count,
    JobFunction completion, const JobWaitHandle& dependsOn)
{
    if (!handle.IsEmpty())
        WaitForJobs(handle);
    // Creating a group for 0 jobs returns null, which Add would dereference.
    if (count == 0)
        return;
    JobGroup* group = GetJobQueue().CreateParallelForGroup(function, userData, count, completion, dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn);
    Add(group, count, handle);
}

void JobBatchDispatcher::Add(JobGroup* group, uint32_t jobCount, JobWaitHandle& handle)
{
    // The hold keeps the group's record from being recycled while its node is still chained, even
    // if a waiting thread runs the jobs first; it is released after the node is dequeued.
    __atomic_or_fetch(&group->remaining, kJobGroupHoldBit, __ATOMIC_SEQ_CST);
    group->node->SetNext(nullptr);
    if (m_LastGroup != nullptr)
        m_LastGroup->node->SetNext(group->node);
    else
        m_FirstGroup = group;
    m_LastGroup = group;

    // The group has not been kicked: its tag is the version minus 2.
    const AtomicPair pair = AtomicPairRead(&group->list);
    handle.group = group;
    // A tag of 4 becomes 5 while running and 6 when done, so the handle gets version 6.
    handle.version = uint32_t(AtomicPairLow(pair) + 2);
    m_JobCount += int32_t(jobCount);

    // Indices are counted, not groups: with a batch size of 8, parallel-fors of 5 and 6 are handed
    // over together at 11.
    if (m_BatchSize != kBatchUnlimited && m_JobCount >= m_BatchSize && m_JobCount > 0)
        HandOver();
}

void JobBatchDispatcher::KickJobs()
{
    if (m_FirstGroup != nullptr && m_JobCount > 0)
        HandOver();
    m_FirstGroup = m_LastGroup = nullptr;
    m_JobCount = 0;
}

void JobBatchDispatcher::HandOver()
{
    GetJobQueue().KickBatch(m_FirstGroup, m_LastGroup);
    m_FirstGroup = m_LastGroup = nullptr;
    m_JobCount = 0;
}

JobBatchDispatcher* GetJobBatchDispatcher()
{
    return s_Dispatcher;
}

void CreateJobBatchDispatcher()
{
    s_Dispatcher = QUARN_NEW(JobBatchDispatcher, kMemJobScheduler)(0, JobBatchDispatcher::kBatchUnlimited);
}

void DestroyJobBatchDispatcher()
{
    QuarnDelete(s_Dispatcher, kMemJobScheduler);
    s_Dispatcher = nullptr;
}
