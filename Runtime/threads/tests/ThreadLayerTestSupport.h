#pragma once

// Helpers for the tests of the command rings, the event ring, the reader-writer
// lock, the safety handles and the print-once messages.

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <sched.h>

#include <mutex>
#include <string>
#include <vector>

// Collects every report the log receives while it lives, from any thread.
class ReportCapture
{
public:
    struct Report
    {
        std::string message;
        int32_t line;
        int32_t mode;
        int32_t instanceID;
        LogType type;
    };

    ReportCapture() { GetGlobalCallbacks().logMessage.Register(&ReportCapture::Receive, this); }
    ~ReportCapture() { GetGlobalCallbacks().logMessage.Unregister(&ReportCapture::Receive, this); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Reports;
    }

    size_t Count(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const Report& report : m_Reports)
            count += report.message == message ? 1 : 0;
        return count;
    }

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool)
    {
        ReportCapture* capture = static_cast<ReportCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        capture->m_Reports.push_back({record.m_Message, record.m_Line, record.m_Mode, record.m_InstanceID, type});
    }

    std::mutex m_Mutex;
    std::vector<Report> m_Reports;
};

// Yields until the condition holds. Used for handshakes between test threads; a
// condition that never comes true is caught by the test timeout.
template<typename Condition>
void SpinUntil(Condition condition)
{
    while (!condition())
        sched_yield();
}
