/*
 * Runs background jobs on a JobQueue of its own and carries callbacks to the main thread. A
 * callback travels through an atomic queue as a node whose payload word 0 points to a record of
 * function and user data. ExecuteMainThreadJobs runs it and puts the node, record still attached,
 * on a free stack, from which ScheduleMainThreadJob draws before it allocates.
 */
#include "Runtime/threads/BackgroundJobQueue.h"

#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
constexpr size_t kBackgroundTempAllocatorSize = 0x8000;
constexpr int kBackgroundWorkerPriority = 0;
const char* const kBackgroundWorkerName = "BackgroundWorker";

BackgroundJobQueue* s_BackgroundQueue = nullptr;

// What a queued main-thread callback node's payload word 0 points to.
struct MainThreadJob
{
    JobFunction function;
    void* userData;
};
}

BackgroundJobQueue::BackgroundJobQueue()
    : m_Label(kMemThread)
{
    m_Queue = new (NewWithLabel(sizeof(JobQueue), kMemJobScheduler, 16, "", __LINE__))
        JobQueue(kWorkerCount, kBackgroundTempAllocatorSize, -1, 2, kBackgroundWorkerName, kBackgroundWorkerName);
    m_Queue->SetWorkerPriority(kBackgroundWorkerPriority);
    m_MainThreadJobs = CreateAtomicQueue(m_Label);
    m_FreeNodes = CreateAtomicStack();
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    // The workers stop first: a job still running may call ScheduleMainThreadJob, which uses the
    // callback queue and the free stack.
    m_Queue->Shutdown(JobQueue::kQuitWhenIdle);
    QuarnDelete(m_Queue, kMemJobScheduler);
    m_Queue = nullptr;

    // Callbacks never run are dropped with their records.
    while (AtomicNode* node = m_MainThreadJobs->Dequeue())
        m_FreeNodes->Push(node);
    while (AtomicNode* node = static_cast<AtomicNode*>(m_FreeNodes->Pop()))
    {
        // Each node on the stack has one record in word 0, so both are freed. The dummy left in
        // the queue has passed its record on with the payload, and DestroyAtomicQueue frees that
        // node alone.
        FreeWithLabel(node->GetPointer(0), m_Label);
        FreeWithLabel(node, m_Label);
    }
    DestroyAtomicQueue(m_MainThreadJobs, m_Label);
    DestroyAtomicStack(m_FreeNodes);
}

JobWaitHandle BackgroundJobQueue::ScheduleJob(JobFunction function, void* userData, const JobWaitHandle& dependsOn)
{
    JobGroup* group = m_Queue->CreateSingleJobGroup(function, userData, dependsOn);
    return m_Queue->KickGroup(group, 0);
}

void BackgroundJobQueue::Shutdown()
{
    m_Queue->Shutdown(JobQueue::kQuitWhenIdle);
}

void BackgroundJobQueue::ScheduleMainThreadJob(JobFunction function, void* userData)
{
    AtomicNode* node = static_cast<AtomicNode*>(m_FreeNodes->Pop());
    MainThreadJob* job;
    if (node != nullptr)
    {
        job = static_cast<MainThreadJob*>(node->GetPointer(0));
    }
    else
    {
        node = new (MallocWithLabel(sizeof(AtomicNode), 16, m_Label, 0, "", __LINE__)) AtomicNode();
        job = new (MallocWithLabel(sizeof(MainThreadJob), 16, m_Label, 0, "", __LINE__)) MainThreadJob();
        node->SetPointer(0, job);
    }
    job->function = function;
    job->userData = userData;
    // The record is filled before this call, since the main thread may run it as soon as the node
    // is linked.
    m_MainThreadJobs->Enqueue(node);
}

void BackgroundJobQueue::ExecuteMainThreadJobs()
{
    while (AtomicNode* node = m_MainThreadJobs->Dequeue())
    {
        MainThreadJob* job = static_cast<MainThreadJob*>(node->GetPointer(0));
        // The record is read before the node goes back on the stack, where a scheduling thread may
        // take and overwrite it.
        job->function(job->userData);
        m_FreeNodes->Push(node);
    }
}

void CreateBackgroundJobQueue()
{
    s_BackgroundQueue = new (MallocWithLabel(sizeof(BackgroundJobQueue), 16, kMemThread, 0, "", __LINE__)) BackgroundJobQueue();
}

void DestroyBackgroundJobQueue()
{
    QuarnDelete(s_BackgroundQueue, kMemThread);
    s_BackgroundQueue = nullptr;
}

BackgroundJobQueue* GetBackgroundJobQueue()
{
    return s_BackgroundQueue;
}
