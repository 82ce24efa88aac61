/*
 * Runs entry functions on POSIX threads. Run prepares the flags and the entry data, then
 * PlatformThread::Create starts RunThreadWrapper, which sets up the thread's memory and name,
 * calls the entry function and clears the running flag. Join works on the stored handle, which
 * stays set after the entry function returns, so a finished thread still has to be joined by
 * WaitForExit or the next Run.
 */
#include "Runtime/threads/Thread.h"

#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/FormatString.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace
{
thread_local const char* t_CurrentThreadName = nullptr;

void ReportError(const EngineString& message, int line)
{
    LogMessage(message.c_str(), 0, "", line, 0x1);
}
}

void PlatformThread::Create(Thread* thread, size_t stackSize, int32_t processorMask)
{
    m_BasePriority = 0;
    m_ProcessorMask = processorMask;
    if (stackSize != 0)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        pthread_create(&m_Thread, &attributes, &Thread::RunThreadWrapper, thread);
        pthread_attr_destroy(&attributes);
    }
    else
    {
        pthread_create(&m_Thread, nullptr, &Thread::RunThreadWrapper, thread);
    }
    // A normal priority needs no scheduler call here, since at creation it means the priority the
    // thread already has.
    if (thread->m_Priority != Thread::kNormalPriority)
        ApplyPriority(thread->m_Priority, true);
}

void PlatformThread::Join(const Thread* thread)
{
    if (m_Thread != 0 && pthread_equal(m_Thread, pthread_self()))
        ReportError(FormatString("***Thread '%s' tried to join itself!***", thread->m_Name != nullptr ? thread->m_Name : ""), 128);
    if (m_Thread != 0)
    {
        const int result = pthread_join(m_Thread, nullptr);
        if (result != 0)
            ReportError(FormatString("Error joining threads: %d", result), 135);
    }
    // With the handle at 0 a second Join does nothing; joining the same pthread_t twice would be
    // undefined.
    m_Thread = 0;
}

void PlatformThread::ApplyPriority(int32_t priority, bool atCreation)
{
    int policy = 0;
    sched_param parameter;
    memset(&parameter, 0, sizeof(parameter));
    // The policy read here decides which minimum and maximum the target is computed from.
    pthread_getschedparam(m_Thread, &policy, &parameter);
    const int target = Thread::TargetSchedulerPriority(priority, atCreation, m_BasePriority,
        sched_get_priority_min(policy), sched_get_priority_max(policy), parameter.sched_priority);
    if (target == parameter.sched_priority)
        return;
    parameter.sched_priority = target;
    pthread_setschedparam(m_Thread, policy, &parameter);
}

int Thread::TargetSchedulerPriority(int32_t priority, bool atCreation, int basePriority, int minimum, int maximum, int current)
{
    switch (priority)
    {
        case 2:
            return atCreation ? current : basePriority;
        case 1:
            // Halfway between the minimum and the base: minimum 0 and base 10 give 5. Integer
            // division truncates towards zero, so minimum 1 and base 0 give 1.
            return minimum + (basePriority - minimum) / 2;
        case 4:
        case 5:
            return maximum;
        default:
            return minimum;
    }
}

void Thread::Run(EntryFunction entry, void* userData, size_t stackSize, int32_t processorMask)
{
    // An earlier run that has returned keeps its thread until joined: join it before
    // its handle is replaced, or its stack stays to the end of the process.
    if (!IsRunning())
        m_Platform.Join(this);
    __atomic_store_n(&m_QuitRequested, 0, __ATOMIC_RELAXED);
    m_Entry = entry;
    m_UserData = userData;
    // Set before Create: a short entry function could otherwise return and clear the flag first,
    // and a later store of 1 would leave IsRunning true for a finished thread.
    __atomic_store_n(&m_Running, 1, __ATOMIC_RELEASE);
    m_Platform.Create(this, stackSize, processorMask);
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    m_Platform.Join(this);
    __atomic_store_n(&m_Running, 0, __ATOMIC_RELEASE);
}

void Thread::SignalQuit()
{
    __atomic_store_n(&m_QuitRequested, 1, __ATOMIC_SEQ_CST);
    AtomicFullFence();
}

void Thread::SetPriority(int32_t priority)
{
    if (priority == m_Priority)
        return;
    m_Priority = priority;
    if (IsRunning() && m_Platform.m_Thread != 0)
        m_Platform.ApplyPriority(priority, false);
}

const char* Thread::GetCurrentThreadName()
{
    return t_CurrentThreadName;
}

timespec Thread::SleepInterval(double seconds)
{
    const float value = float(seconds);
    // The cast truncates towards zero, so negative values are shifted down first. 1.5 gives 1 s
    // and 500000000 ns; -0.25 gives -1 s and 750000000 ns, a negative time that nanosleep rejects
    // at once.
    const float whole = value < 0.0f ? float(int64_t(value - 0.99999994f)) : float(int64_t(value));
    timespec interval;
    interval.tv_sec = time_t(whole);
    interval.tv_nsec = long(int64_t((value - whole) * 1000000.0f)) * 1000;
    return interval;
}

void Thread::Sleep(double seconds)
{
    const timespec interval = SleepInterval(seconds);
    nanosleep(&interval, nullptr);
}

void* Thread::RunThreadWrapper(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    GetMemoryManager().ThreadInitialize(thread->m_TempAllocatorSize);

    // The processor mask would be applied here; it has no effect on this platform.
    t_CurrentThreadName = thread->m_Name;
    if (thread->m_Name != nullptr)
    {
        // Linux takes at most 15 characters plus the terminator and refuses longer names. strncpy
        // adds no terminator when it cuts, hence the explicit one below.
        char shortName[16];
        strncpy(shortName, thread->m_Name, sizeof(shortName) - 1);
        shortName[sizeof(shortName) - 1] = '\0';
        pthread_setname_np(pthread_self(), shortName);
    }

    void* result = thread->m_Entry(thread->m_UserData);

    // The Thread object is not touched after this store. IsRunning can therefore read false while
    // the clean-up below is still under way; a join is what waits for the real end.
    __atomic_store_n(&thread->m_Running, 0, __ATOMIC_SEQ_CST);
    AtomicFullFence();
    GetMemoryManager().ThreadCleanup();
    return result;
}
