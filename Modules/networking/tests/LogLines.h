#pragma once

// Collects every line written to the log while it lives (reports and PrintToLog
// text alike, as formatted) and keeps them off the output. Any thread may write.

#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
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
