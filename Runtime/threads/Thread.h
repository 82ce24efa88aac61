#pragma once

#include "Runtime/memory/locks/MainThread.h"

#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

class Thread;

// The POSIX half of a Thread.
struct PlatformThread
{
    // The thread's handle; 0 when no thread is attached.
    pthread_t m_Thread = 0;
    // The scheduler priority that the normal priority value 2 stands for; set to 0
    // whenever a thread is created.
    int32_t m_BasePriority = 0;
    // Kept for the start hook; it does not change scheduling on this platform.
    int32_t m_ProcessorMask = 0;

    // Starts the POSIX thread on Thread::RunThreadWrapper. A stack size of 0 takes
    // the platform default.
    void Create(Thread* thread, size_t stackSize, int32_t processorMask);
    // Joins the attached thread and clears the handle whether or not the join
    // succeeded. Joining oneself and a failed join are reported as errors.
    void Join(const Thread* thread);
    // Moves the running thread to the scheduler priority that the engine priority
    // stands for (see Thread::TargetSchedulerPriority).
    void ApplyPriority(int32_t priority, bool atCreation);
};

// A named engine thread. Every thread the engine starts is one of these: at entry
// it gets its own temporary (stack) allocator of the requested size from the memory
// manager, which takes it down again when the entry function returns.
//
// Creators set the name, the temporary-allocator size and the priority on the
// object before Run. The running flag and the quit flag are single bytes read
// without locks: the running flag is cleared by the thread itself when its entry
// function returns, the quit flag is only a request that the entry function reads.
// Destruction neither stops nor joins a running thread.
//
// Priorities: 2 normal (the default), 1 below normal, 4 and 5 the scheduler's
// maximum, any other value its minimum. 0 is what the background workers use.
class Thread
{
public:
    typedef pthread_t ThreadID;
    typedef void* (*EntryFunction)(void* userData);

    static constexpr int32_t kNormalPriority = 2;
    static constexpr size_t kDefaultTempAllocatorSize = 0x10000;

    Thread() = default;
    ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread. An earlier run that has returned is joined first. The quit
    // flag is cleared and the running flag set before the platform thread exists. A
    // stack size of 0 takes the platform default; the processor mask has no effect on
    // this platform.
    void Run(EntryFunction entry, void* userData, size_t stackSize = 0, int32_t processorMask = -1);
    // With signalQuit, a running thread is first asked to quit. Then joins it and
    // clears the running flag; on a thread never started it only clears the flag.
    void WaitForExit(bool signalQuit);
    void SignalQuit();

    bool IsRunning() const { return __atomic_load_n(&m_Running, __ATOMIC_ACQUIRE) != 0; }
    bool IsQuitSignaled() const { return __atomic_load_n(&m_QuitRequested, __ATOMIC_ACQUIRE) != 0; }

    // Stores the priority; a running thread is moved at once, and the stored value
    // is applied again by the next Run.
    void SetPriority(int32_t priority);
    int32_t GetPriority() const { return m_Priority; }

    // The name is owned by the creator and must outlive the thread. It is used in
    // messages, given (cut to 15 characters) to the operating system, and read
    // back by GetCurrentThreadName on the thread itself.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    void SetTempAllocatorSize(size_t size) { m_TempAllocatorSize = size; }
    size_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }

    ThreadID GetThreadID() const { return m_Platform.m_Thread; }

    static ThreadID GetCurrentThreadID() { return pthread_self(); }
    // The name of the Thread the caller runs on; null on threads not started
    // through Thread (the main thread among them).
    static const char* GetCurrentThreadName();
    static ThreadID GetMainThreadID() { return MainThreadIdentity::Get(); }
    static void SetMainThreadID(ThreadID id) { MainThreadIdentity::Set(id); }
    static bool EqualsCurrentThreadID(ThreadID id) { return pthread_equal(id, pthread_self()) != 0; }

    // Sleeps with microsecond resolution; 0 seconds yields the processor. An
    // interrupted sleep ends early.
    static void Sleep(double seconds);
    // The interval Sleep asks the system for: whole seconds (rounded down) and the
    // truncated microseconds of the rest, in nanoseconds.
    static timespec SleepInterval(double seconds);

    // The scheduler priority an engine priority maps to, given the policy's range.
    // At creation a normal priority changes nothing and the current priority is
    // returned; later it means the base priority. Any result is applied only when
    // it differs from the current priority.
    static int TargetSchedulerPriority(int32_t priority, bool atCreation, int basePriority, int minimum, int maximum, int current);

private:
    friend struct PlatformThread;
    static void* RunThreadWrapper(void* thread);

    PlatformThread m_Platform;
    void* m_UserData = nullptr;
    EntryFunction m_Entry = nullptr;
    uint8_t m_Running = 0;
    uint8_t m_QuitRequested = 0;
    int32_t m_Priority = kNormalPriority;
    size_t m_TempAllocatorSize = kDefaultTempAllocatorSize;
    const char* m_Name = nullptr;
};
