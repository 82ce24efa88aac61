/*
 * Runs load operations in two stages: a loading thread performs them, then the main thread
 * integrates and completes them. An operation waits in m_Queue, moves to m_IntegrationList when
 * the thread takes it, and leaves that list when it is integrated. m_QueueMutex guards both lists,
 * while m_QueueSemaphore wakes the thread once per queued operation. An operation that does not
 * let the next load begin early makes the thread wait on m_IntegrationSemaphore until the main
 * thread has integrated it. A progress counter lets the main thread sleep until the loading thread
 * has something new.
 */
#include "Runtime/serialization/PreloadQueue.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <chrono>
#include <new>
#include <time.h>

namespace
{
PreloadQueue* s_PreloadQueue = nullptr;

// Monotonic time, so changing the system's wall clock cannot distort budgets or measured
// durations.
int64_t PreloadSteadyMicroseconds(void*)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void ThreadSleep(void*, double seconds)
{
    Thread::Sleep(seconds);
}

const PreloadClock kPreloadSteadyClock = {PreloadSteadyMicroseconds, ThreadSleep, nullptr};

// The background-loading priority the thread starts with (below normal).
constexpr int32_t kInitialLoadingPriority = 1;
constexpr int32_t kHighPriority = 4;

float MicrosecondsToMilliseconds(int64_t microseconds)
{
    const double nanoseconds = double(microseconds) * 1000.0;
    return float(nanoseconds * 1e-9 * 1000.0);
}
}

PreloadQueue::PreloadQueue() : m_Queue(kMemDynamicArray), m_IntegrationList(kMemDynamicArray), m_Clock(kPreloadSteadyClock)
{
    m_Thread.SetName("QuarnPreload");
    m_Thread.SetPriority(kInitialLoadingPriority);
}

PreloadQueue::~PreloadQueue()
{
    Stop();
}

void PreloadQueue::SetClock(const PreloadClock* clock)
{
    m_Clock = clock != nullptr ? *clock : kPreloadSteadyClock;
}

// The queue takes its own reference, released after completion in IntegrateNext or, for operations
// never begun, in Stop.
void PreloadQueue::AddToQueue(PreloadOperation* operation)
{
    MutexAutoLock lock(m_QueueMutex);
    operation->AddRef();
    m_Queue.push_back(operation);
    m_QueueSemaphore.Signal();
}

// Takes no reference: the caller's own passes to the queue, so the caller must not release it
// afterwards.
void PreloadQueue::HandOverToQueue(PreloadOperation* operation)
{
    MutexAutoLock lock(m_QueueMutex);
    m_Queue.push_back(operation);
    m_QueueSemaphore.Signal();
}

// An operation changes lists under one lock, so it is not missed between them. It leaves the
// second list before its main-thread integration, so this can answer false while the last one is
// still integrating.
bool PreloadQueue::IsLoadingAnything()
{
    MutexAutoLock lock(m_QueueMutex);
    return !m_Queue.empty() || !m_IntegrationList.empty();
}

// Maps the thread's priority to the milliseconds a frame may spend integrating: priority 2 gives
// 10, and an unlisted value such as 3 gives 4.
int32_t PreloadQueue::GetIntegrationBudgetMs() const
{
    switch (m_Thread.GetPriority())
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 10;
    case 4:
        return 50;
    default:
        return 4;
    }
}

// Loading thread --------------------------------------------------------------------

namespace
{
const LoadingThreadScripting* s_LoadingThreadScripting = nullptr;
PreloadBusyService s_BusyService{};

bool BusyServiceIsBusy()
{
    return s_BusyService.isBusy != nullptr && s_BusyService.isBusy(s_BusyService.userData);
}
}

// The pointer is kept, not copied, so the structure must outlive its use here. It is read when the
// thread is started and again as the thread begins.
void SetLoadingThreadScripting(const LoadingThreadScripting* scripting)
{
    s_LoadingThreadScripting = scripting;
}

// The service is copied, and null resets it to one that is never busy. A service that sets isBusy
// must also set processQueue, which is called without a null check whenever it reports busy.
void SetPreloadBusyService(const PreloadBusyService* service)
{
    s_BusyService = service != nullptr ? *service : PreloadBusyService{};
}

bool IsPreloadBusyServiceBusy()
{
    return BusyServiceIsBusy();
}

void CountLoadInPreloadBusyService()
{
    if (s_BusyService.countLoad != nullptr)
        s_BusyService.countLoad(s_BusyService.userData);
}

void* PreloadQueue::LoadingThreadMain(void* userData)
{
    PreloadQueue& queue = *static_cast<PreloadQueue*>(userData);
    // Script assets are bound and script components made on this thread.
    const LoadingThreadScripting* scripting = queue.m_ScriptingDomain != nullptr ? s_LoadingThreadScripting : nullptr;
    if (scripting != nullptr)
        scripting->attachCurrentThread(queue.m_ScriptingDomain);
    queue.m_ScriptingDomain = nullptr;
    for (;;)
    {
        // Each wake handles at most one operation. The pause is checked after the wait, so work
        // signalled during a pause does not begin until it ends.
        queue.m_QueueSemaphore.Wait();
        queue.m_PauseMutex.BlockUntilUnlocked();
        GetGlobalCallbacks().loadingThreadWake.Invoke();
        if (queue.m_Thread.IsQuitSignaled())
        {
            if (scripting != nullptr)
                scripting->detachCurrentThread();
            // Set before the progress report, so that a Stop woken by it already sees that the
            // thread has left.
            queue.m_ThreadLeft.store(true);
            queue.ReportProgress();
            return nullptr;
        }
        queue.PerformNext();
        GetMemoryManager().ThreadFrameMaintenance();
    }
}

PreloadOperation* PreloadQueue::TakeNext()
{
    MutexAutoLock lock(m_QueueMutex);
    if (m_Queue.empty())
        return nullptr;
    size_t candidate = 0;
    // The strict comparison keeps the earliest among equals: priorities 1, 3, 3 pick index 1.
    for (size_t i = 1; i < m_Queue.size(); ++i)
        if (m_Queue[i]->GetPriority() > m_Queue[candidate]->GetPriority())
            candidate = i;
    PreloadOperation* operation = m_Queue[candidate];
    m_Queue.erase(m_Queue.begin() + candidate);
    // Listed before it is performed, so the main thread can already give it time slices. The list
    // thus follows the order of taking.
    m_IntegrationList.push_back(operation);
    return operation;
}

void PreloadQueue::PerformNext()
{
    PreloadOperation* operation = TakeNext();
    if (operation == nullptr)
        return;
    operation->m_PerformStart = NowMicroseconds();
    operation->Perform();
    operation->m_PerformDuration = NowMicroseconds() - operation->m_PerformStart;
    // Asked before the state changes: once it is kPerformed, the main thread may integrate and
    // release the operation, so it must not be touched afterwards.
    const bool canLoadNext = operation->CanLoadNextBeforeIntegration();
    operation->SetState(PreloadOperation::kPerformed);
    ReportProgress();
    // Matched by the signal in IntegrateNext, which is given under the same condition.
    if (!canLoadNext)
        m_IntegrationSemaphore.Wait();
}

uint64_t PreloadQueue::ProgressSeen()
{
    std::lock_guard<std::mutex> lock(m_ProgressMutex);
    return m_ProgressCount;
}

void PreloadQueue::ReportProgress()
{
    {
        std::lock_guard<std::mutex> lock(m_ProgressMutex);
        ++m_ProgressCount;
    }
    m_Progress.notify_all();
}

// Callers read the count before they look at the queue. Progress made in between has already
// changed it, so the wait returns at once instead of losing the wake-up.
void PreloadQueue::PauseForLoadingThread(uint64_t seen, double seconds)
{
    // An injected clock decides how long a pause lasts.
    if (m_Clock.sleep != ThreadSleep)
    {
        Sleep(seconds);
        return;
    }
    std::unique_lock<std::mutex> lock(m_ProgressMutex);
    m_Progress.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_ProgressCount != seen; });
}

// Main thread ----------------------------------------------------------------------

void PreloadQueue::StartThreadIfNeeded(int32_t flags)
{
    if ((flags & kDontStartThread) != 0 || m_Thread.IsRunning())
        return;
    {
        MutexAutoLock lock(m_QueueMutex);
        if (m_Queue.empty())
            return;
    }
    // Cleared before the thread runs, or a flag left by an earlier run would make Stop take the
    // new thread for finished.
    m_ThreadLeft.store(false);
    m_ScriptingDomain = s_LoadingThreadScripting != nullptr ? s_LoadingThreadScripting->getCurrentDomain() : nullptr;
    m_Thread.SetTempAllocatorSize(0x40000);
    m_Thread.Run(LoadingThreadMain, this, 0x20000);
}

// Returns true only when an operation was completed and released. False covers an empty list,
// unfinished slices, activation held back, a busy service and an operation not yet performed.
bool PreloadQueue::IntegrateNext(int32_t flags, int32_t budgetMs)
{
    StartThreadIfNeeded(flags);
    if (AsyncUploadAccess* uploads = GetAsyncUploadAccess())
        uploads->ApplyQualitySettings();
    // A busy service gets its step first, and holds back finishing until it is idle.
    // Only the stop's steps (which never start the thread) skip its animated work;
    // the frame's steps and the finish-all wait run it.
    bool serviceBusy = false;
    if (BusyServiceIsBusy())
    {
        s_BusyService.processQueue(s_BusyService.userData, (flags & kDontStartThread) != 0 ? 1 : 0);
        serviceBusy = BusyServiceIsBusy();
    }
    PreloadOperation* operation;
    {
        MutexAutoLock lock(m_QueueMutex);
        if (m_IntegrationList.empty())
            return false;
        // Only the front is considered, so an unfinished front holds back later ones. The pointer
        // stays valid without the lock because the list's reference is released only further down.
        operation = m_IntegrationList[0];
    }
    // Read before the slice on purpose: if loading finishes while the slice runs, the operation
    // gets another slice on a later call before it is finished.
    const int32_t state = operation->GetState();

    const int64_t sliceStart = NowMicroseconds();
    const bool sliced = operation->IntegrateTimeSliced(budgetMs);
    operation->m_TimeSlicedIntegrationTime += NowMicroseconds() - sliceStart;
    if (!sliced)
        return false;
    if (!operation->GetAllowSceneActivation() && (flags & (kDontStartThread | kIgnoreActivation)) == 0)
        return false;
    if (state != PreloadOperation::kPerformed || serviceBusy)
        return false;

    {
        MutexAutoLock lock(m_QueueMutex);
        // Removed before integrating, so a queue step made from inside the integration cannot pick
        // the same operation again.
        m_IntegrationList.erase(m_IntegrationList.begin());
    }
    const int64_t integrateStart = NowMicroseconds();
    operation->IntegrateMainThread();
    const int64_t integrateTime = NowMicroseconds() - integrateStart;
    // Signalled only after integration, because the loading thread must not begin the next
    // operation earlier.
    if (!operation->CanLoadNextBeforeIntegration())
        m_IntegrationSemaphore.Signal();
    operation->ReportTimings(MicrosecondsToMilliseconds(operation->m_PerformDuration), MicrosecondsToMilliseconds(integrateTime),
        MicrosecondsToMilliseconds(operation->m_TimeSlicedIntegrationTime),
        MicrosecondsToMilliseconds(NowMicroseconds() - operation->m_PerformStart));
    operation->SetState(PreloadOperation::kDone);
    operation->InvokeCompletion();
    // Drops the queue's reference last; the operation may be destroyed here.
    operation->Release();
    return true;
}

void PreloadQueue::IntegrateQueuedOperations()
{
    bool mustComplete = false;
    {
        MutexAutoLock lock(m_QueueMutex);
        for (PreloadOperation* operation : m_Queue)
            mustComplete |= operation->MustCompleteNextFrame();
        for (PreloadOperation* operation : m_IntegrationList)
            mustComplete |= operation->MustCompleteNextFrame();
    }
    // One operation that must complete next frame makes this call finish everything, whatever the
    // budget.
    if (mustComplete)
    {
        FinishAllQueuedOperations();
        return;
    }

    const int32_t budget = GetIntegrationBudgetMs();
    const int64_t start = NowMicroseconds();
    if (IntegrateNext(0, budget))
    {
        for (;;)
        {
            // Whole milliseconds are counted: with a budget of 4 and 1.5 ms spent, elapsed is 1
            // and the next operation gets 3. The budget is checked between operations, so a long
            // integration can exceed it.
            const int64_t elapsedMs = (NowMicroseconds() - start) / 1000;
            const int64_t remaining = int64_t(budget) - elapsedMs;
            if (remaining <= 0 || !IntegrateNext(0, int32_t(remaining)))
                break;
        }
    }
    GetGlobalCallbacks().loadingProgress.Invoke(false);
}

void PreloadQueue::FinishAllQueuedOperations()
{
    const int32_t previousPriority = m_Thread.GetPriority();
    m_Thread.SetPriority(kHighPriority);
    for (;;)
    {
        {
            MutexAutoLock lock(m_QueueMutex);
            if (m_Queue.empty() && m_IntegrationList.empty())
                break;
        }
        // Taken before the step, so that progress made during it cuts the pause short.
        const uint64_t seen = ProgressSeen();
        IntegrateNext(kIgnoreActivation, 16);
        // Nothing left, or the next operation already performed and no busy service
        // holding it back: no reason to wait.
        bool ready;
        {
            MutexAutoLock lock(m_QueueMutex);
            ready = (m_Queue.empty() && m_IntegrationList.empty()) ||
                (!m_IntegrationList.empty() && m_IntegrationList[0]->GetState() == PreloadOperation::kPerformed);
        }
        ready = ready && !BusyServiceIsBusy();
        // The wait is bounded to 10 ms, so a busy service, which does not report progress here,
        // still gets its steps.
        if (!ready)
            PauseForLoadingThread(seen, 0.01);
        bool busy;
        {
            MutexAutoLock lock(m_QueueMutex);
            busy = !m_Queue.empty() || !m_IntegrationList.empty();
        }
        GetGlobalCallbacks().loadingProgress.Invoke(busy);
    }
    m_Thread.SetPriority(previousPriority);
}

void PreloadQueue::Stop()
{
    // The quit flag must be set before the signal, since the thread tests it only after waking.
    m_Thread.SignalQuit();
    m_QueueSemaphore.Signal();
    for (;;)
    {
        bool integrating;
        {
            MutexAutoLock lock(m_QueueMutex);
            // The list has to be drained even while quitting: the thread may be blocked until its
            // operation is integrated, and only IntegrateNext releases it.
            integrating = !m_IntegrationList.empty();
        }
        // A thread that has left its loop counts as stopped; it is joined below.
        if ((!m_Thread.IsRunning() || m_ThreadLeft.load()) && !integrating)
            break;
        const uint64_t seen = ProgressSeen();
        // The largest 32-bit budget lets slices run without a practical limit, and this flag also
        // overrides held-back scene activation.
        IntegrateNext(kDontStartThread, 2147483647);
        PauseForLoadingThread(seen, 0.01);
    }
    m_Thread.WaitForExit(true);

    // Rebuilt to drop signals left for operations that were never taken. This must follow the
    // join, as no thread may be waiting on a semaphore being destroyed.
    m_QueueSemaphore.~Semaphore();
    new (&m_QueueSemaphore) Semaphore();

    MutexAutoLock lock(m_QueueMutex);
    for (PreloadOperation* operation : m_Queue)
    {
        // These were never begun, so they are released without being performed or having their
        // completion invoked.
        operation->ClearResumeCallback();
        operation->Release();
    }
    m_Queue = dynamic_array<PreloadOperation*>(kMemDynamicArray);
}

// The single queue ------------------------------------------------------------------

PreloadQueue& GetPreloadQueue()
{
    if (s_PreloadQueue == nullptr)
        s_PreloadQueue = new PreloadQueue();
    return *s_PreloadQueue;
}

PreloadQueue* GetPreloadQueuePtr()
{
    return s_PreloadQueue;
}

void DestroyPreloadQueue()
{
    // The destructor stops the queue while the global pointer is still set, so operations
    // integrated during the stop can still reach it.
    delete s_PreloadQueue;
    s_PreloadQueue = nullptr;
}

void StopPreloading()
{
    if (s_PreloadQueue != nullptr)
        s_PreloadQueue->Stop();
}
