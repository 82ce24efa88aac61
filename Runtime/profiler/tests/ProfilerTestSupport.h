/*
 * Gives the profiler tests two scoped helpers, one that collects log reports and one that replaces
 * the profiler's tick source. Both install themselves on construction and remove themselves on
 * destruction, and neither can be copied, since the hook is tied to the one object.
 */
#pragma once

// Helpers shared by the profiler tests.

#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class ProfilerLogCapture
{
public:
    struct Entry
    {
        std::string message;
        int32_t line;
        int32_t mode;
        LogType type;
    };

    ProfilerLogCapture() { GetGlobalCallbacks().logMessage.Register(&ProfilerLogCapture::Receive, this); }
    ~ProfilerLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&ProfilerLogCapture::Receive, this); }
    ProfilerLogCapture(const ProfilerLogCapture&) = delete;
    ProfilerLogCapture& operator=(const ProfilerLogCapture&) = delete;

    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // reporting.
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    size_t Count(const std::string& message)
    {
        size_t count = 0;
        // Takes the lock only inside Entries(); holding it here as well would deadlock, as the
        // mutex isn't recursive.
        for (const Entry& entry : Entries())
            count += entry.message == message ? 1 : 0;
        return count;
    }

private:
    // Runs on the reporting thread, hence the lock. `self` is the pointer given to Register.
    static void Receive(void* self, const LogMessageData& record, LogType type, bool)
    {
        ProfilerLogCapture* capture = static_cast<ProfilerLogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        capture->m_Entries.push_back({record.m_Message, record.m_Line, record.m_Mode, type});
    }

    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

// A clock the test sets; installed while the object lives.
class ManualProfilerClock
{
public:
    ManualProfilerClock() { SetProfilerTickSource(&ManualProfilerClock::Now); }
    ~ManualProfilerClock() { SetProfilerTickSource(nullptr); }
    ManualProfilerClock(const ManualProfilerClock&) = delete;
    ManualProfilerClock& operator=(const ManualProfilerClock&) = delete;

    static void Set(uint64_t ticks) { __atomic_store_n(&s_Now, ticks, __ATOMIC_RELEASE); }

private:
    static uint64_t Now() { return __atomic_load_n(&s_Now, __ATOMIC_ACQUIRE); }
    // Static, so the value outlives the object: a new clock starts at the last tick set until Set
    // is called.
    static inline uint64_t s_Now = 0;
};
