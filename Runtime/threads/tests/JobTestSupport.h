#pragma once

// Helpers shared by the thread and job tests.

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        int32_t line;
        LogType type;
    };

    LogCapture() { GetGlobalCallbacks().logMessage.Register(&LogCapture::Receive, this); }
    ~LogCapture() { GetGlobalCallbacks().logMessage.Unregister(&LogCapture::Receive, this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool)
    {
        LogCapture* capture = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        capture->m_Entries.push_back({record.m_Message, record.m_Line, type});
    }

    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

// Ends a death-test child at once: no exit handlers, and none of the sanitizers'
// exit-time reports (leaks of records or threads the child abandons on purpose).
[[noreturn]] inline void ExitWithoutExitHandlers(int code)
{
    fflush(nullptr);
    syscall(SYS_exit_group, code);
    _exit(code);
}

// A flag one thread raises and others spin on, yielding.
class Gate
{
public:
    void Open() { __atomic_store_n(&m_Open, true, __ATOMIC_RELEASE); }
    bool IsOpen() const { return __atomic_load_n(&m_Open, __ATOMIC_ACQUIRE); }
    void WaitOpen() const
    {
        while (!IsOpen())
            sched_yield();
    }

private:
    bool m_Open = false;
};

inline int s_FakeProcessorCount = 0;
inline int FakeProcessorCount()
{
    return s_FakeProcessorCount;
}

// Runs every test on a fresh job system; processorCount 0 keeps the real one.
class JobSystemTest : public ::testing::Test
{
protected:
    void StartJobSystem(int processorCount)
    {
        s_FakeProcessorCount = processorCount;
        SetJobQueueProcessorCountFunction(processorCount > 0 ? &FakeProcessorCount : nullptr);
        CreateJobSystem();
    }
    void SetUp() override { StartJobSystem(0); }
    void TearDown() override
    {
        if (JobQueueExists())
            DestroyJobSystem();
        SetJobQueueProcessorCountFunction(nullptr);
    }
    void RestartJobSystem(int processorCount)
    {
        DestroyJobSystem();
        StartJobSystem(processorCount);
    }
};

// Occupies every worker of the main queue until released.
class BusyWorkers
{
public:
    explicit BusyWorkers(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            ScheduleJob(m_Handles.emplace_back(), &Hold, this, 1);
        while (__atomic_load_n(&m_Started, __ATOMIC_ACQUIRE) < int(count))
            sched_yield();
    }
    ~BusyWorkers() { Release(); }
    void Release()
    {
        m_Release.Open();
        for (JobWaitHandle& handle : m_Handles)
            WaitForJobs(handle);
    }

private:
    static void Hold(void* self)
    {
        BusyWorkers* busy = static_cast<BusyWorkers*>(self);
        __atomic_add_fetch(&busy->m_Started, 1, __ATOMIC_ACQ_REL);
        busy->m_Release.WaitOpen();
    }
    int m_Started = 0;
    Gate m_Release;
    std::vector<JobWaitHandle> m_Handles;
};

// An ordered record of what ran, and where.
struct Trace
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<pthread_t> threads;
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.push_back(pthread_self());
    }
};

struct TracedJob
{
    Trace* trace;
    const char* name;
};

inline void RunTraced(void* data)
{
    TracedJob* job = static_cast<TracedJob*>(data);
    job->trace->Add(job->name);
}

