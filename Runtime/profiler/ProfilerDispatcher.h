#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/profiler/ProfilerBlockPool.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AtomicQueue;
class ProfilerStream;

// Where the committed blocks of all thread buffers meet the output streams. Buffers
// enqueue their blocks without a lock; a lowest-priority worker (or, without one, the
// owner's Pump) takes them out in order, gives each to every stream and releases it.
// DisableStreams stops acceptance (new blocks go straight back to the pool) until
// EnableStreams.
//
// Lock order: queue mutex before stream-list mutex. Every call into a stream happens
// under the stream-list mutex.
class ProfilerDispatcher
{
public:
    ProfilerDispatcher(MemoryLabel label, ProfilerBlockPool* pool, bool useWorkerThread);
    // Stops the worker (what is still queued is not delivered) or pumps once more.
    ~ProfilerDispatcher();
    ProfilerDispatcher(const ProfilerDispatcher&) = delete;
    ProfilerDispatcher& operator=(const ProfilerDispatcher&) = delete;

    void Start();

    // A block from the pool with used 0 and one reference; null when none.
    ProfilerBlock* GetBlock(uint32_t bytes);
    void Enqueue(ProfilerBlock* block);
    // One reference less; at none the block goes back to the pool.
    void ReleaseBlockReference(ProfilerBlock* block);

    void AddStream(ProfilerStream* stream);
    void RemoveStream(ProfilerStream* stream);
    void EnableStreams(int32_t frameIndex);
    void DisableStreams(int32_t frameIndex, bool discard);
    // Delivers everything queued, then flushes the streams; nothing with a worker.
    void Pump();

    bool DeliverOne();
    void DeliverBlock(ProfilerBlock* block);
    bool FlushStreams();

    Mutex& GetStreamListMutex() { return m_StreamListMutex; }
    bool IsRunning() const { return __atomic_load_n(&m_Running, __ATOMIC_ACQUIRE); }
    ProfilerBlockPool* GetPool() const { return m_Pool; }

private:
    static void* WorkerMain(void* userData);
    void WorkerLoop();
    // Delivery under the queue mutex: true when a block was delivered.
    bool DeliverQueuedLocked();
    bool FlushStreamsLocked();

    bool m_Running;
    Mutex m_QueueMutex;
    ProfilerBlockPool* m_Pool;
    AtomicQueue* m_Queue;
    Semaphore m_WakeSemaphore;
    Thread m_Thread;
    bool m_UseWorkerThread;
    dynamic_array<ProfilerStream*> m_Streams;
    Mutex m_StreamListMutex;
    MemoryLabel m_Label;
};
