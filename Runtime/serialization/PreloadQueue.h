#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/threads/Semaphore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The time source of the queue: microseconds of a clock that only moves forward,
// and the pause between the polls of FinishAllQueuedOperations and Stop. Tests
// install their own so that budgets and waits follow a clock they move.
struct PreloadClock
{
    int64_t (*nowMicroseconds)(void* userData);
    void (*sleep)(void* userData, double seconds);
    void* userData;
};

// The single queue of load operations: the loading thread "QuarnPreload" performs
// them one at a time (highest priority first, equal priorities in the order added),
// and the main thread integrates them strictly in the order taken, within a per-frame
// budget that follows the loading thread's priority.
//
// Threads: AddToQueue from any thread; everything else on the main thread. The
// queue mutex guards both lists; operation code runs outside it except GetPriority
// and MustCompleteNextFrame. Each list holds one reference on each operation in it.
class PreloadQueue
{
public:
    // Flag bits of IntegrateNext.
    enum : int32_t
    {
        kDontStartThread = 1,
        kIgnoreActivation = 2,
    };

    PreloadQueue();
    ~PreloadQueue();
    PreloadQueue(const PreloadQueue&) = delete;
    PreloadQueue& operator=(const PreloadQueue&) = delete;

    void AddToQueue(PreloadOperation* operation);
    // AddToQueue for a caller that gives up its own reference with it: the queue's
    // reference and the caller's release are one step under the queue mutex, so the
    // caller's release can never be the last one (which would destroy the operation,
    // and release its script object, on the caller's thread: a job worker the
    // scripting runtime does not know).
    void HandOverToQueue(PreloadOperation* operation);
    // Once per frame.
    void IntegrateQueuedOperations();
    // Blocks until both lists are empty.
    void FinishAllQueuedOperations();
    // One step; true when an operation was completed.
    bool IntegrateNext(int32_t flags, int32_t budgetMs);
    // Stops the loading thread; operations never performed are dropped (their
    // waiting coroutines cleaned up, not resumed). A later load starts a new thread.
    void Stop();
    bool IsLoadingAnything();
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    int32_t GetThreadPriority() const { return m_Thread.GetPriority(); }
    void SetThreadPriority(int32_t priority) { m_Thread.SetPriority(priority); }
    int32_t GetIntegrationBudgetMs() const;

    // Null restores the steady clock and Thread::Sleep.
    void SetClock(const PreloadClock* clock);
    int64_t NowMicroseconds() const { return m_Clock.nowMicroseconds(m_Clock.userData); }

    // Holding it pauses loading between operations.
    Mutex& GetPauseMutex() { return m_PauseMutex; }

private:
    static void* LoadingThreadMain(void* userData);
    void StartThreadIfNeeded(int32_t flags);
    PreloadOperation* TakeNext();
    void PerformNext();
    void Sleep(double seconds) { m_Clock.sleep(m_Clock.userData, seconds); }
    // The waiting loops' pause: the clock's sleep, which with the steady clock ends
    // early once the loading thread has reported progress since `seen`.
    uint64_t ProgressSeen();
    void PauseForLoadingThread(uint64_t seen, double seconds);
    void ReportProgress();

    Thread m_Thread;
    Semaphore m_QueueSemaphore;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueMutex;
    Mutex m_PauseMutex;
    dynamic_array<PreloadOperation*> m_Queue;
    dynamic_array<PreloadOperation*> m_IntegrationList;
    PreloadClock m_Clock;
    // The scripting domain current on the main thread when the thread was started;
    // the thread attaches to it and clears it.
    void* m_ScriptingDomain = nullptr;
    // Counts operations performed and the thread's leaving; the waiting loops wake on it.
    std::mutex m_ProgressMutex;
    std::condition_variable m_Progress;
    uint64_t m_ProgressCount = 0;
    // Set by the thread once it has left its loop (it touches no list after that).
    std::atomic<bool> m_ThreadLeft{false};
};

// The scripting layer's attachment of the loading thread, installed while scripting
// runs: the domain current on the calling (main) thread, and the attachment of the
// calling thread to a domain.
struct LoadingThreadScripting
{
    void* (*getCurrentDomain)();
    void (*attachCurrentThread)(void* domain);
    void (*detachCurrentThread)();
};
void SetLoadingThreadScripting(const LoadingThreadScripting* scripting);

// A service whose work on the main thread loading waits for (the procedural materials'
// generation system), told to the queue by the layer that owns it: whether it is busy,
// its main-thread step (a non-zero skipAnimated leaves animated materials alone), and
// its count of loads whose Perform has begun (called on the loading thread; may be
// null). While it is busy, each integration step first runs its step and no operation
// is finished. Null removes it.
struct PreloadBusyService
{
    bool (*isBusy)(void* userData);
    void (*processQueue)(void* userData, int32_t skipAnimated);
    void* userData;
    void (*countLoad)(void* userData);
};
void SetPreloadBusyService(const PreloadBusyService* service);
// False without a service.
bool IsPreloadBusyServiceBusy();
// A load operation's Perform begins: the service counts it.
void CountLoadInPreloadBusyService();

// The single queue, created on first use.
PreloadQueue& GetPreloadQueue();
PreloadQueue* GetPreloadQueuePtr();
void DestroyPreloadQueue();
// Stop on the queue if it exists.
void StopPreloading();
