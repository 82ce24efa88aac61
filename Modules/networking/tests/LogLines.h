#pragma once

// Collects every line written to the log while it lives (reports and PrintToLog
// text alike, as formatted) and keeps them off the output. Any thread may write.

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogLines
{
public:
    LogLines()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Current() = this;
        m_Previous = GetLogOutputHook();
        SetLogOutputHook(&LogLines::Hook);
    }
    ~LogLines()
    {
        SetLogOutputHook(m_Previous);
        std::lock_guard<std::mutex> lock(Mutex());
        Current() = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return m_Lines;
    }
    // Whether any written text holds 'text'.
    bool Contains(const std::string& text)
    {
        for (const std::string& line : Lines())
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        m_Lines.clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static LogLines*& Current()
    {
        static LogLines* current = nullptr;
        return current;
    }
    static bool Hook(LogOutputKind, const char* format, va_list args)
    {
        char text[4096];
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard<std::mutex> lock(Mutex());
        if (Current() != nullptr)
            Current()->m_Lines.push_back(text);
        return false;
    }

    LogOutputHook m_Previous = nullptr;
    std::vector<std::string> m_Lines;
};

// Collects, while it lives, the instance ID every report came with, by its text
// (reports from the test's thread; one collector at a time).
class ReportContexts
{
public:
    ReportContexts()
    {
        Current() = this;
        SetLogMessageHandler(&ReportContexts::Handle);
    }
    ~ReportContexts()
    {
        RemoveLogMessageHandler(&ReportContexts::Handle);
        Current() = nullptr;
    }
    ReportContexts(const ReportContexts&) = delete;
    ReportContexts& operator=(const ReportContexts&) = delete;

    // The instance ID of the first report holding 'text'; -1 when none did.
    int32_t ContextOf(const std::string& text) const
    {
        for (const auto& report : m_Reports)
        {
            if (report.first.find(text) != std::string::npos)
                return report.second;
        }
        return -1;
    }

private:
    static ReportContexts*& Current()
    {
        static ReportContexts* current = nullptr;
        return current;
    }
    static void Handle(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t instanceID, int32_t,
                       void*)
    {
        if (Current() != nullptr)
            Current()->m_Reports.emplace_back(message.c_str(), instanceID);
    }

    std::vector<std::pair<std::string, int32_t>> m_Reports;
};
