#include "Modules/web/cloud/CloudJobScheduler.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"

namespace
{
constexpr size_t kWorkerTempAllocatorSize = 0x8000;
constexpr int kQueueFlags = 2;
// Below normal: halfway between the lowest priority and the initial one.
constexpr int kWorkerPriority = 1;
} // namespace

CloudJobScheduler::~CloudJobScheduler()
{
    Stop();
}

bool CloudJobScheduler::Start()
{
    if (m_Started)
        return false;
    JobQueue* queue = QUARN_NEW(JobQueue, kMemCloudService)(1, kWorkerTempAllocatorSize, -1, kQueueFlags, "CloudJobScheduler", "Worker Thread");
    queue->SetWorkerPriority(kWorkerPriority);
    m_Queue = queue;
    m_Started = true;
    return true;
}

bool CloudJobScheduler::Stop()
{
    if (!m_Started)
        return false;
    JobQueue* queue = nullptr;
    {
        MutexAutoLock lock(m_QueueLock);
        queue = m_Queue;
        m_Queue = nullptr;
    }
    queue->Shutdown(JobQueue::kQuitWhenIdle);
    QuarnDelete(queue, kMemCloudService);
    m_Started = false;
    return true;
}

bool CloudJobScheduler::ScheduleJob(JobFunction function, void* userData)
{
    // A transfer's thread may finish a post while the main thread stops the queue: the
    // lock keeps the queue alive for the kick, and a stopped scheduler takes nothing.
    MutexAutoLock lock(m_QueueLock);
    JobQueue* queue = m_Queue;
    if (queue == nullptr)
        return false;
    queue->KickGroup(queue->CreateSingleJobGroup(function, userData, JobWaitHandle()), 0);
    return true;
}
