#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class Object;

// Raises the completion event of an operation's script object (its managed
// "InvokeCompletionEvent"); installed by the scripting layer.
typedef void (*AsyncOperationCompletionEventInvoker)(ManagedObjectPtr scriptObject);
void SetAsyncOperationCompletionEventInvoker(AsyncOperationCompletionEventInvoker invoker);

// Work the engine starts now and finishes later while the game keeps running.
// Reference counted: the creator, each queue list that holds the operation, a
// waiting coroutine and the script object each hold one reference; the last Release
// destroys it and frees its memory with the label it was made with. Create
// operations with QUARN_NEW under the label passed to the constructor.
class AsyncOperation
{
public:
    typedef void (*ResumeCallback)(Object* behaviour, void* userData);
    typedef void (*ResumeCleanup)(void* userData);

    explicit AsyncOperation(MemoryLabel label);
    virtual ~AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual bool IsDone() const = 0;
    virtual float GetProgress() const = 0;
    virtual int32_t GetPriority() const { return 0; }
    virtual void SetPriority(int32_t priority) { (void)priority; }
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool allow) { (void)allow; }
    // Main thread, once the operation has finished: resumes a waiting coroutine (or
    // only cleans it up when its behaviour is gone) and notifies the script object.
    virtual void InvokeCompletion();

    void AddRef() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL); }
    void Release();
    int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_ACQUIRE); }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

    // The behaviour is kept as its instance id, so that a destroyed one is not found.
    void SetResumeCallback(ResumeCallback callback, Object* behaviour, void* userData, ResumeCleanup cleanup);
    bool HasResumeCallback() const { return m_ResumeCallback != nullptr; }
    // Runs the clean-up (without resuming) and clears the callback.
    void ClearResumeCallback();

    void SetScriptingObject(ManagedObjectPtr object);
    void ReleaseScriptingObject();
    ManagedReference& GetScriptingObject() { return m_ScriptingObject; }

private:
    MemoryLabel m_Label;
    int32_t m_RefCount;
    ResumeCallback m_ResumeCallback = nullptr;
    ResumeCleanup m_ResumeCleanup = nullptr;
    void* m_ResumeUserData = nullptr;
    int32_t m_Behaviour = 0;
    ManagedReference m_ScriptingObject;
};

// Load work in two halves: Perform on the loading thread, then integration on the
// main thread through the PreloadQueue.
class PreloadOperation : public AsyncOperation
{
public:
    enum State : int32_t
    {
        kQueued = 0,
        kPerformed = 1,
        kDone = 2,
    };

    explicit PreloadOperation(MemoryLabel label) : AsyncOperation(label) {}

    bool IsDone() const override { return GetState() == kDone; }
    float GetProgress() const override
    {
        float progress;
        __atomic_load(&m_Progress, &progress, __ATOMIC_RELAXED);
        return progress;
    }
    int32_t GetPriority() const override { return m_Priority; }
    void SetPriority(int32_t priority) override { m_Priority = priority; }

    virtual void ReportTimings(float performMs, float integrateMs, float timeSlicedMs, float totalMs)
    {
        (void)performMs, (void)integrateMs, (void)timeSlicedMs, (void)totalMs;
    }
    // The loading-thread half.
    virtual void Perform() = 0;
    // Main-thread work in slices, before and while Perform runs; true when nothing is
    // left to do.
    virtual bool IntegrateTimeSliced(int32_t budgetMs)
    {
        (void)budgetMs;
        return true;
    }
    // The final main-thread half, run once.
    virtual void IntegrateMainThread() {}
    // True asks the queue to finish all loading in the next update.
    virtual bool MustCompleteNextFrame() { return false; }
    // False makes the loading thread wait after Perform until this is integrated.
    virtual bool CanLoadNextBeforeIntegration() { return true; }
    virtual EngineString GetDebugName() { return EngineString(); }

    int32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }
    // A full fence precedes every store: the state hands the operation over between
    // the threads.
    void SetState(int32_t state)
    {
        AtomicFullFence();
        __atomic_store_n(&m_State, state, __ATOMIC_RELEASE);
    }
    void SetProgress(float progress) { __atomic_store(&m_Progress, &progress, __ATOMIC_RELAXED); }
    float* GetProgressTarget() { return &m_Progress; }

    int64_t m_PerformStart = 0;
    int64_t m_TimeSlicedIntegrationTime = 0;
    int64_t m_PerformDuration = 0;

private:
    int32_t m_State = kQueued;
    int32_t m_Priority = 0;
    // Written by the loading thread before every object it reads, so it has a cache
    // line of its own: on the line of the state and the timings, which the main
    // thread reads and writes every frame, each write would miss.
    alignas(64) float m_Progress = 0.0f;
};
