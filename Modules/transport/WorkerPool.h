#pragma once

#include "Modules/transport/TimerWheel.h"
#include "Modules/transport/TransportHost.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AtomicQueue;
struct AtomicNode;

// The transport's worker threads "qnetworker %d": every connection is served by one
// of them from its connect (or its acceptance) until it is freed, and that worker
// does its protocol work. Work reaches a worker in two lock-free queues, tasks
// (posted by the script thread, the reactor and the protocol code) and received
// datagrams (posted by the reactor only); each worker also owns the timer wheel on
// which its connections' pings, connect attempts, resends, delayed acknowledgements
// and paced sends wait.
//
// A worker sleeps on its semaphore between passes. It is woken by every posted task,
// by WakeAllWorkers (the reactor calls it after each of its steps, which is what
// drives the timers), and at start and stop. A pass runs the wheel's due buckets,
// then the received datagrams, then the tasks, through the pool's WorkerClient.
namespace qnet
{
struct GlobalConfig;

// One datagram the reactor read for a connection a worker serves: the host it came
// in on (its slot and the slot's generation then), when and from where. The bytes
// keep their storage when the record is used again.
struct ReceivedPacket
{
    int32_t hostId = -1;
    uint8_t hostGeneration = 0;
    uint32_t receiveTime = 0;
    uint8_t address[kAddressStorageSize] = {};
    uint32_t addressLength = 0;
    dynamic_array<uint8_t> bytes{kMemQnet};
};

// What a worker's pass acts on: the host manager in the player. Each call runs on
// the worker's own thread, with no lock of the pool held.
class WorkerClient
{
public:
    virtual ~WorkerClient() = default;
    // One due entry of the worker's wheel, already taken off it (its handler may put
    // it back).
    virtual void RunWorkerTimer(uint8_t worker, TimerList list, TimerNode& node, uint32_t now) = 0;
    virtual void ProcessReceivedPacket(uint8_t worker, const ReceivedPacket& packet, uint32_t now) = 0;
    virtual void RunWorkerTask(uint8_t worker, const TransportTask& task, uint32_t now) = 0;
    // The end of a pass.
    virtual void FinishWorkerPass(uint8_t worker) = 0;
};

class WorkerPool;

// One worker's queues and wheel. Producers are any threads; the consumer is the
// owning worker.
class WorkerQueue
{
public:
    WorkerQueue(WorkerPool& pool, uint8_t index, const GlobalConfig& config, uint32_t now);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    uint8_t GetIndex() const { return m_Index; }
    WorkerPool& GetPool() { return m_Pool; }
    // How many connections AssignWorker gave this worker; never lowered, a balancing
    // hint only.
    uint64_t GetAssignedCount() const { return m_Assigned.load(); }
    TimerWheel& GetWheel() { return m_Wheel; }

    void EnqueueTask(const TransportTask& task);
    void EnqueuePacket(int32_t hostId, uint8_t generation, uint32_t receiveTime, const uint8_t* data, size_t length,
        const void* address, uint32_t addressLength);
    uint32_t GetQueuedTaskCount() const { return m_QueuedTasks.load(); }
    uint32_t GetQueuedPacketCount() const { return m_QueuedPackets.load(); }

    // One pass: the due timers, the received datagrams, the tasks, in that order.
    void Process(WorkerClient& client, uint32_t now);

private:
    friend class WorkerPool;

    // Every bucket of the wheel whose time has come, one tick at a time: a bucket's
    // entries are taken off under the wheel's lock and run without it, so a handler
    // may take its host's lock and schedule again.
    void RunTimers(WorkerClient& client, uint32_t now);
    AtomicNode* TakeNode(AtomicQueue* freeNodes, std::atomic<uint32_t>& made);

    WorkerPool& m_Pool;
    uint8_t m_Index;
    std::atomic<uint64_t> m_Assigned{0};
    AtomicQueue* m_Tasks;
    AtomicQueue* m_FreeTaskNodes;
    std::atomic<uint32_t> m_QueuedTasks{0};
    std::atomic<uint32_t> m_TaskNodesMade{0};
    TimerWheel m_Wheel;
    // Received datagrams: each node carries a ReceivedPacket, which goes back to the
    // free nodes with it.
    AtomicQueue* m_Packets;
    AtomicQueue* m_FreePacketNodes;
    std::atomic<uint32_t> m_QueuedPackets{0};
    std::atomic<uint32_t> m_PacketNodesMade{0};
    // The entries of one due bucket, scratch of the worker's thread.
    struct DueTimer
    {
        TimerList list;
        TimerNode* node;
    };
    dynamic_array<DueTimer> m_Due{kMemQnet};
};

// The workers of one host manager: ThreadPoolSize of them, made (not started) with
// the pool. 'clock' gives the transport's time to the passes (tests may script it).
class WorkerPool
{
public:
    typedef uint32_t (*Clock)();
    WorkerPool(WorkerClient& client, const GlobalConfig& config, Clock clock = nullptr);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts every thread, then lets each run its first pass; returns once every
    // thread runs under its name.
    void StartWorkers();
    // Stops them in index order, each joined before the next is asked.
    void StopWorkers();
    bool AreRunning() const { return m_Started; }

    // The worker with the fewest connections assigned so far (the lowest index wins
    // a tie), its count raised. The caller stores the index in the connection's slot.
    uint8_t AssignWorker(int32_t hostId, uint16_t connectionId);
    void PostTaskToWorker(uint8_t worker, const TransportTask& task);
    // A task naming the host (connection 0) to every worker: how a removed host's
    // workers learn that they must let go of it.
    void PostTaskToAllWorkers(int32_t hostId, uint8_t generation);
    // Queues a datagram for the worker without waking it: the reactor wakes every
    // worker after its step.
    void PostReceivedPacket(uint8_t worker, int32_t hostId, uint8_t generation, uint32_t receiveTime,
        const uint8_t* data, size_t length, const void* address, uint32_t addressLength);
    void WakeAllWorkers();

    uint8_t GetWorkerCount() const { return static_cast<uint8_t>(m_Queues.size()); }
    WorkerQueue& GetQueue(uint8_t worker) { return *m_Queues[worker]; }
    TimerWheel& GetWheel(uint8_t worker) { return m_Queues[worker]->GetWheel(); }
    // The worker whose thread calls, or kNoWorker on any other thread.
    static uint8_t GetCurrentWorker();

private:
    struct WorkerThread
    {
        WorkerPool* pool = nullptr;
        WorkerQueue* queue = nullptr;
        std::atomic<uint8_t> running{0};
        Thread thread;
        Semaphore wake;
        char name[16] = {};
    };
    static void* WorkerMain(void* argument);
    uint32_t Now() const;

    WorkerClient& m_Client;
    Clock m_Clock;
    dynamic_array<WorkerQueue*> m_Queues{kMemQnet};
    dynamic_array<WorkerThread*> m_Threads{kMemQnet};
    bool m_Started = false;
    Semaphore m_ThreadsRunning;
};
} // namespace qnet
