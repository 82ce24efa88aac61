/*
 * Carries finished blocks from the threads that fill them to the registered streams. Enqueue puts
 * a block on the queue, and either the worker or a caller of Pump or DeliverOne takes it off,
 * shows it to the streams and drops the queue's reference. m_QueueMutex serialises deliveries and
 * the switching on and off, while m_StreamListMutex guards the list; code that holds both takes
 * the queue mutex first.
 */
#include "Runtime/profiler/ProfilerDispatcher.h"

#include "Runtime/profiler/ProfilerStream.h"
#include "Runtime/threads/AtomicQueue.h"

ProfilerDispatcher::ProfilerDispatcher(MemoryLabel label, ProfilerBlockPool* pool, bool useWorkerThread)
    : m_Running(true)
    , m_Pool(pool)
    , m_Queue(nullptr)
    , m_UseWorkerThread(useWorkerThread)
    , m_Streams(label)
    , m_Label(label)
{
    m_Queue = CreateAtomicQueue(label);
}

ProfilerDispatcher::~ProfilerDispatcher()
{
    if (m_Thread.IsRunning())
    {
        m_Thread.SignalQuit();
        // The worker may be asleep on the semaphore and would not notice the quit signal without
        // this.
        m_WakeSemaphore.Signal();
        m_Thread.WaitForExit(false);
    }
    else
        Pump();
    // Whatever is still queued goes back to the pool undelivered.
    while (AtomicNode* node = m_Queue->Dequeue())
        m_Pool->ReleaseBlock(ProfilerBlock::FromNode(node));
    DestroyAtomicQueue(m_Queue, m_Label);
    m_Queue = nullptr;
}

void ProfilerDispatcher::Start()
{
    if (!m_UseWorkerThread)
        return;
    m_Thread.SetName("Profiler.Dispatcher");
    m_Thread.SetPriority(0);
    m_Thread.Run(&ProfilerDispatcher::WorkerMain, this, 0, -1);
}

ProfilerBlock* ProfilerDispatcher::GetBlock(uint32_t bytes)
{
    ProfilerBlock* block = m_Pool->GetBlock(bytes);
    if (block != nullptr)
    {
        // A pooled block still has its old fill and reference count. For a capacity of 1024 and no
        // references, the word 0x40000 becomes 0x40001.
        block->SetUsed(0);
        block->SetCapacityAndReferences(block->GetCapacity(), 1);
    }
    return block;
}

void ProfilerDispatcher::Enqueue(ProfilerBlock* block)
{
    if (!IsRunning())
    {
        m_Pool->ReleaseBlock(block);
        return;
    }
    // The caller's reference passes to the queue. Signalling afterwards lets the woken worker find
    // the block.
    m_Queue->Enqueue(block);
    m_WakeSemaphore.Signal();
}

void ProfilerDispatcher::ReleaseBlockReference(ProfilerBlock* block)
{
    if (block->RemoveReference())
        m_Pool->ReleaseBlock(block);
}

void ProfilerDispatcher::DeliverBlock(ProfilerBlock* block)
{
    if (block->GetUsed() != 0)
    {
        MutexAutoLock lock(m_StreamListMutex);
        for (ProfilerStream* stream : m_Streams)
            stream->ReceiveBlock(block);
    }
    // An empty block skips the streams but is released all the same. A stream that keeps a block
    // past ReceiveBlock needs its own reference, as this may be the last one.
    ReleaseBlockReference(block);
}

bool ProfilerDispatcher::DeliverQueuedLocked()
{
    if (!IsRunning())
        return false;
    AtomicNode* node = m_Queue->Dequeue();
    if (node == nullptr)
        return false;
    DeliverBlock(ProfilerBlock::FromNode(node));
    return true;
}

bool ProfilerDispatcher::FlushStreamsLocked()
{
    for (ProfilerStream* stream : m_Streams)
        if (!stream->FlushPending())
            return false;
    return true;
}

void* ProfilerDispatcher::WorkerMain(void* userData)
{
    static_cast<ProfilerDispatcher*>(userData)->WorkerLoop();
    return nullptr;
}

void ProfilerDispatcher::WorkerLoop()
{
    while (!m_Thread.IsQuitSignaled())
    {
        // Locked for one block at a time, so that DisableStreams can get in between two
        // deliveries.
        m_QueueMutex.Lock();
        const bool delivered = DeliverQueuedLocked();
        m_QueueMutex.Unlock();
        if (delivered)
            continue;
        bool flushed;
        {
            MutexAutoLock lock(m_StreamListMutex);
            flushed = FlushStreamsLocked();
        }
        // A stream that cannot write keeps the worker retrying instead of sleeping.
        if (!flushed)
            continue;
        // A signal sent since the queue was found empty is remembered by the semaphore, so its
        // block is not missed.
        m_WakeSemaphore.Wait();
    }
}

void ProfilerDispatcher::Pump()
{
    if (m_Thread.IsRunning())
        return;
    MutexAutoLock queueLock(m_QueueMutex);
    while (DeliverQueuedLocked())
    {
    }
    MutexAutoLock lock(m_StreamListMutex);
    FlushStreamsLocked();
}

bool ProfilerDispatcher::DeliverOne()
{
    MutexAutoLock lock(m_QueueMutex);
    return DeliverQueuedLocked();
}

bool ProfilerDispatcher::FlushStreams()
{
    MutexAutoLock lock(m_StreamListMutex);
    return FlushStreamsLocked();
}

void ProfilerDispatcher::AddStream(ProfilerStream* stream)
{
    MutexAutoLock lock(m_StreamListMutex);
    m_Streams.push_back(stream);
}

void ProfilerDispatcher::RemoveStream(ProfilerStream* stream)
{
    MutexAutoLock lock(m_StreamListMutex);
    for (size_t i = 0; i < m_Streams.size(); ++i)
    {
        if (m_Streams[i] != stream)
            continue;
        // The last stream fills the gap, so the order of streams is not kept.
        m_Streams[i] = m_Streams.back();
        m_Streams.pop_back();
        return;
    }
}

void ProfilerDispatcher::EnableStreams(int32_t frameIndex)
{
    MutexAutoLock queueLock(m_QueueMutex);
    {
        MutexAutoLock lock(m_StreamListMutex);
        for (ProfilerStream* stream : m_Streams)
            stream->SetEnabled(true, frameIndex);
    }
    // Set last, so that the streams are enabled before deliveries resume.
    __atomic_store_n(&m_Running, true, __ATOMIC_RELEASE);
}

void ProfilerDispatcher::DisableStreams(int32_t frameIndex, bool discard)
{
    MutexAutoLock queueLock(m_QueueMutex);
    // Stopping comes first, so that Enqueue returns new blocks to the pool. The queue is then
    // emptied directly, because DeliverQueuedLocked does nothing once stopped. Streams are
    // disabled last and, unless discarding, still receive what was queued.
    __atomic_store_n(&m_Running, false, __ATOMIC_RELEASE);
    while (AtomicNode* node = m_Queue->Dequeue())
    {
        ProfilerBlock* block = ProfilerBlock::FromNode(node);
        if (discard)
            ReleaseBlockReference(block);
        else
            DeliverBlock(block);
    }
    MutexAutoLock lock(m_StreamListMutex);
    for (ProfilerStream* stream : m_Streams)
    {
        if (discard)
            stream->DropPending();
        stream->SetEnabled(false, frameIndex);
    }
}
