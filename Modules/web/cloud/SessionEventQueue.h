#pragma once

#include "Modules/web/cloud/SessionEventBlock.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>

class CloudJobSchedulerBase;

// Told of the queue's blocks (the dispatcher): on the worker thread.
class SessionEventQueueListener
{
public:
    // The block was saved for the first time while it held one event.
    virtual void OnBlockStarted(SessionEventBlock& block) = 0;
    // A closed block; setting its keep flag takes it over.
    virtual void OnBlockReady(SessionEventBlock& block) = 0;
    virtual ~SessionEventQueueListener() = default;
};

// Collects a service's event records into four blocks used in turn, each of one
// group, saved to the archive and handed to the listener once closed: full, asked by
// an event, a change of group, the flush interval after arming, pause or stop. The
// block work runs as jobs on the scheduler; the main thread schedules them and runs
// the flush timer.
class SessionEventQueue
{
public:
    enum State
    {
        kUninitialized = 0,
        kRunning = 1,
        kPaused = 2,
        kInitialized = 3,
    };
    static constexpr int32_t kBlockCount = 4;
    static constexpr int32_t kNoBlock = 4;

    SessionEventQueue() = default;
    SessionEventQueue(const SessionEventQueue&) = delete;
    SessionEventQueue& operator=(const SessionEventQueue&) = delete;

    bool Init(const EngineString& archiveFolder, CloudJobSchedulerBase* scheduler);
    bool Shutdown();
    bool Start(const EngineString& header, int32_t eventsPerBlock, int32_t flushIntervalSeconds);
    bool Pause(bool flushNow);
    // The last pending add (or this call, when none is pending) closes and saves the
    // current block without handing it on; the result is its keep flag, else true.
    bool Stop();
    // Any thread.
    void SetHeader(const EngineString& header);
    bool AddEvent(EventRecord* record);
    // The flush timer, once per frame.
    void Update();

    void SetListener(SessionEventQueueListener* listener) { m_Listener = listener; }
    int32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }
    int32_t GetCurrentBlock() const { return __atomic_load_n(&m_CurrentBlock, __ATOMIC_ACQUIRE); }
    int32_t GetPendingAdds() const { return __atomic_load_n(&m_PendingAdds, __ATOMIC_ACQUIRE); }
    SessionEventBlock& GetBlock(int32_t index) { return m_Blocks[index]; }

    // The worker's jobs.
    static void AddEventJob(void* record);
    static void CloseCurrentBlockJob(void* queue);
    static void CloseArmedBlockJob(void* block);

private:
    void AddNow(EventRecord* record);
    bool TakeBlockIntoUse();
    void CloseBlock(SessionEventBlock& block);
    bool IsOpen() const;

    int32_t m_State = kUninitialized;
    int32_t m_EventsPerBlock = 0;
    int32_t m_FlushInterval = 0;
    EngineString m_Header;
    Mutex m_Mutex;
    CloudJobSchedulerBase* m_Scheduler = nullptr;
    SessionEventQueueListener* m_Listener = nullptr;
    SessionEventBlock m_Blocks[kBlockCount];
    int32_t m_CurrentBlock = kNoBlock;
    int32_t m_PendingAdds = 0;
    int32_t m_TimerArmed = 0;
    uint64_t m_ArmedToken = 0;
    uint64_t m_SeenToken = 0;
    int32_t m_SeenTime = 0;
};
