/*
 * Moves work from posting threads to the workers by passing recycled nodes between two lock-free
 * queues per kind of work: a poster takes a node from the free queue, fills it and queues it, and
 * the worker hands it back in its pass. The pool keeps a queue object and a thread record per
 * worker at the same index, so a worker's index finds both. Producers queue first and signal the
 * worker's semaphore afterwards; the worker sleeps on that semaphore, then runs one whole pass.
 * Threads must be joined before the queues they read are deleted, which the pool's destructor
 * ensures.
 */
#include "Modules/transport/WorkerPool.h"

#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportConfig.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/AtomicQueue.h"

#include <cstdio>
#include <cstring>

namespace qnet
{
namespace
{
thread_local uint8_t t_CurrentWorker = kNoWorker;

// The payload starts as zeros because EnqueuePacket reads a null first word as a node that has no
// packet record yet.
AtomicNode* NewNode()
{
    AtomicNode* node = static_cast<AtomicNode*>(MallocWithLabel(sizeof(AtomicNode), 16, kMemQnet));
    node->SetNext(nullptr);
    for (int i = 0; i < 3; ++i)
        node->SetData(i, 0);
    return node;
}

void FreeNode(AtomicNode* node)
{
    FreeWithLabel(node, kMemQnet);
}

// A task travels in the node's payload words: host id and generation, then the
// connection and its session.
void PackTask(AtomicNode* node, const TransportTask& task)
{
    // The id goes through uint32_t so that a negative one cannot sign-extend over the generation.
    // Host 3 of generation 2 packs as 0x0000000200000003.
    node->SetData(0, static_cast<uint32_t>(task.hostId) | (static_cast<uint64_t>(task.hostGeneration) << 32));
    // Connection 5 with session 0x1101 packs as 0x11010005; UnpackTask gets each half back by
    // shifting and narrowing.
    node->SetData(1, static_cast<uint64_t>(task.connectionId) | (static_cast<uint64_t>(task.session) << 16));
}

TransportTask UnpackTask(const AtomicNode* node)
{
    TransportTask task;
    uint64_t host = node->GetData(0);
    uint64_t connection = node->GetData(1);
    task.hostId = static_cast<int32_t>(static_cast<uint32_t>(host));
    task.hostGeneration = static_cast<uint8_t>(host >> 32);
    task.connectionId = static_cast<uint16_t>(connection);
    task.session = static_cast<uint16_t>(connection >> 16);
    return task;
}

// With 'packets' set, the record a node carries is deleted along with it. The free packet nodes
// need this as well, since a used node keeps its record; one that was never used holds null and is
// skipped.
void DrainAndFree(AtomicQueue* queue, bool packets)
{
    if (queue == nullptr)
        return;
    while (AtomicNode* node = queue->Dequeue())
    {
        if (packets)
        {
            if (ReceivedPacket* packet = static_cast<ReceivedPacket*>(node->GetPointer(0)))
                QuarnDelete(packet, kMemQnet);
        }
        FreeNode(node);
    }
    DestroyAtomicQueue(queue, kMemQnet);
}
} // namespace

WorkerQueue::WorkerQueue(WorkerPool& pool, uint8_t index, const GlobalConfig& config, uint32_t now)
    : m_Pool(pool)
    , m_Index(index)
    , m_Tasks(CreateAtomicQueue(kMemQnet))
    , m_FreeTaskNodes(CreateAtomicQueue(kMemQnet))
    , m_Wheel(config.minTimerTimeout, config.maxTimerTimeout, now)
    , m_Packets(CreateAtomicQueue(kMemQnet))
    , m_FreePacketNodes(CreateAtomicQueue(kMemQnet))
{
    // Filled up front, so that posting allocates a node only when more are in flight than
    // configured. Packet records are still made on a node's first use.
    for (uint32_t i = 0; i < config.reactorMaximumSentMessages; ++i)
        m_FreeTaskNodes->Enqueue(NewNode());
    m_TaskNodesMade.store(config.reactorMaximumSentMessages);
    for (uint32_t i = 0; i < config.reactorMaximumReceivedMessages; ++i)
        m_FreePacketNodes->Enqueue(NewNode());
    m_PacketNodesMade.store(config.reactorMaximumReceivedMessages);
}

WorkerQueue::~WorkerQueue()
{
    DrainAndFree(m_Tasks, false);
    DrainAndFree(m_FreeTaskNodes, false);
    DrainAndFree(m_Packets, true);
    DrainAndFree(m_FreePacketNodes, true);
}

// An empty free queue makes the pool of nodes grow instead of blocking or dropping work. Extra
// nodes join the free queue after use and are freed only by the destructor, so 'made' is also the
// most nodes there have been.
AtomicNode* WorkerQueue::TakeNode(AtomicQueue* freeNodes, std::atomic<uint32_t>& made)
{
    if (AtomicNode* node = freeNodes->Dequeue())
        return node;
    made.fetch_add(1);
    return NewNode();
}

void WorkerQueue::EnqueueTask(const TransportTask& task)
{
    AtomicNode* node = TakeNode(m_FreeTaskNodes, m_TaskNodesMade);
    PackTask(node, task);
    // Counted before the node becomes visible: the worker could otherwise dequeue it and subtract
    // first, wrapping the unsigned count below zero.
    m_QueuedTasks.fetch_add(1);
    m_Tasks->Enqueue(node);
}

void WorkerQueue::EnqueuePacket(int32_t hostId, uint8_t generation, uint32_t receiveTime, const uint8_t* data,
    size_t length, const void* address, uint32_t addressLength)
{
    AtomicNode* node = TakeNode(m_FreePacketNodes, m_PacketNodesMade);
    ReceivedPacket* packet = static_cast<ReceivedPacket*>(node->GetPointer(0));
    if (packet == nullptr)
        packet = QUARN_NEW(ReceivedPacket, kMemQnet)();
    packet->hostId = hostId;
    packet->hostGeneration = generation;
    packet->receiveTime = receiveTime;
    if (addressLength > kAddressStorageSize)
        addressLength = kAddressStorageSize;
    // The record may be a used one, so the bytes behind a shorter address are cleared of the
    // previous sender's.
    memset(packet->address, 0, sizeof(packet->address));
    memcpy(packet->address, address, addressLength);
    packet->addressLength = addressLength;
    // The datagram is copied, so the caller may reuse its buffer as soon as this returns.
    packet->bytes.assign(data, data + length);
    node->SetPointer(0, packet);
    m_QueuedPackets.fetch_add(1);
    m_Packets->Enqueue(node);
}

// 'now' stays fixed while the loop catches up, so a worker that slept through several ticks runs
// them one by one, in order, until the wheel reports none left.
void WorkerQueue::RunTimers(WorkerClient& client, uint32_t now)
{
    for (;;)
    {
        m_Due.clear();
        {
            // The inner block ends the lock before the handlers run; they may need the same lock
            // to schedule again.
            MutexAutoLock lock(m_Wheel.GetLock());
            bool ticked = m_Wheel.AdvanceOneTick(now, [&](TimerList list, TimerNode& node) {
                m_Due.push_back(DueTimer{list, &node});
            });
            if (!ticked)
                return;
        }
        for (const DueTimer& due : m_Due)
            client.RunWorkerTimer(m_Index, due.list, *due.node, now);
    }
}

void WorkerQueue::Process(WorkerClient& client, uint32_t now)
{
    RunTimers(client, now);
    while (AtomicNode* node = m_Packets->Dequeue())
    {
        m_QueuedPackets.fetch_sub(1);
        // The client gets a reference into the node's record, so the node may go back only after
        // the call; earlier, a producer could overwrite the packet being read.
        client.ProcessReceivedPacket(m_Index, *static_cast<ReceivedPacket*>(node->GetPointer(0)), now);
        // The record stays with the node for the next datagram.
        m_FreePacketNodes->Enqueue(node);
    }
    while (AtomicNode* node = m_Tasks->Dequeue())
    {
        m_QueuedTasks.fetch_sub(1);
        // The task is copied out, so its node can be freed before the handler runs and serve a
        // task the handler posts. A task posted to this same worker is picked up by this loop, in
        // the same pass.
        TransportTask task = UnpackTask(node);
        m_FreeTaskNodes->Enqueue(node);
        client.RunWorkerTask(m_Index, task, now);
    }
    client.FinishWorkerPass(m_Index);
}

WorkerPool::WorkerPool(WorkerClient& client, const GlobalConfig& config, Clock clock)
    : m_Client(client), m_Clock(clock)
{
    // Read once, so that all wheels start from the same time.
    uint32_t now = Now();
    for (uint32_t i = 0; i < config.threadPoolSize; ++i)
    {
        m_Queues.push_back(QUARN_NEW(WorkerQueue, kMemQnet)(*this, static_cast<uint8_t>(i), config, now));
        WorkerThread* thread = QUARN_NEW(WorkerThread, kMemQnet)();
        thread->pool = this;
        thread->queue = m_Queues.back();
        // Indices up to 255 give at most 14 characters and the terminator, which fits the 16-byte
        // name.
        snprintf(thread->name, sizeof(thread->name), "qnetworker %d", static_cast<int32_t>(i));
        thread->thread.SetName(thread->name);
        m_Threads.push_back(thread);
    }
}

WorkerPool::~WorkerPool()
{
    // Joins the threads first, as they use the records and queues deleted below.
    StopWorkers();
    for (WorkerThread* thread : m_Threads)
        QuarnDelete(thread, kMemQnet);
    for (WorkerQueue* queue : m_Queues)
        QuarnDelete(queue, kMemQnet);
}

uint32_t WorkerPool::Now() const
{
    return m_Clock != nullptr ? m_Clock() : TransportClockMs();
}

void WorkerPool::StartWorkers()
{
    if (m_Started)
        return;
    m_Started = true;
    for (WorkerThread* thread : m_Threads)
    {
        thread->thread.Run(&WorkerPool::WorkerMain, thread);
        thread->running.store(1);
        // The semaphore keeps this signal if the thread is not waiting yet, so the first pass is
        // not lost.
        thread->wake.Signal();
    }
    // Takes one signal from each WorkerMain.
    m_ThreadsRunning.Wait(static_cast<int>(m_Threads.size()));
}

void WorkerPool::StopWorkers()
{
    if (!m_Started)
        return;
    for (WorkerThread* thread : m_Threads)
    {
        thread->running.store(1);
        // Quit must be set before the wake-up. A worker woken first could finish its pass, see no
        // quit and sleep again, and the join would never return.
        thread->thread.SignalQuit();
        AtomicFullFence();
        thread->wake.Signal();
        thread->thread.WaitForExit(true);
    }
    m_Started = false;
}

void* WorkerPool::WorkerMain(void* argument)
{
    WorkerThread* self = static_cast<WorkerThread*>(argument);
    t_CurrentWorker = self->queue->GetIndex();
    self->pool->m_ThreadsRunning.Signal();
    // StartWorkers lets the thread run right after making it.
    while (self->running.load() == 0 && !self->thread.IsQuitSignaled())
        Thread::Sleep(0);
    while (!self->thread.IsQuitSignaled())
    {
        self->wake.Wait();
        // The time is read after the wait, so a pass sees when it woke and not when it went to
        // sleep.
        self->queue->Process(self->pool->m_Client, self->pool->Now());
    }
    t_CurrentWorker = kNoWorker;
    return nullptr;
}

uint8_t WorkerPool::GetCurrentWorker()
{
    return t_CurrentWorker;
}

// Neither argument affects the choice. The strict comparison keeps the earlier worker on a tie:
// counts 2, 1, 1 choose worker 1, and the then 2, 2, 1 choose worker 2.
uint8_t WorkerPool::AssignWorker(int32_t, uint16_t)
{
    if (m_Queues.empty())
        return kNoWorker;
    WorkerQueue* chosen = m_Queues[0];
    for (WorkerQueue* queue : m_Queues)
    {
        if (queue->GetAssignedCount() < chosen->GetAssignedCount())
            chosen = queue;
    }
    chosen->m_Assigned.fetch_add(1);
    AtomicFullFence();
    return chosen->GetIndex();
}

void WorkerPool::PostTaskToWorker(uint8_t worker, const TransportTask& task)
{
    // A task for an index outside the pool is dropped silently, which in an empty pool includes
    // the kNoWorker that AssignWorker returns.
    if (worker >= m_Queues.size())
        return;
    m_Queues[worker]->EnqueueTask(task);
    m_Threads[worker]->wake.Signal();
}

void WorkerPool::PostTaskToAllWorkers(int32_t hostId, uint8_t generation)
{
    TransportTask task;
    task.hostId = hostId;
    task.hostGeneration = generation;
    task.connectionId = 0;
    task.session = 0;
    for (uint8_t i = 0; i < m_Queues.size(); ++i)
        PostTaskToWorker(i, task);
}

void WorkerPool::PostReceivedPacket(uint8_t worker, int32_t hostId, uint8_t generation, uint32_t receiveTime,
    const uint8_t* data, size_t length, const void* address, uint32_t addressLength)
{
    if (worker < m_Queues.size())
        m_Queues[worker]->EnqueuePacket(hostId, generation, receiveTime, data, length, address, addressLength);
}

void WorkerPool::WakeAllWorkers()
{
    for (WorkerThread* thread : m_Threads)
        thread->wake.Signal();
}
} // namespace qnet
