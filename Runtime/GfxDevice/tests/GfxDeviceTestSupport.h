#pragma once

#include "Runtime/GfxDevice/tests/GfxDeviceTest.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Records the messages logged (LogMessage) and the text printed (PrintToLog) while
// it lives; printed text still reaches the output. One thread at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    // The logged messages with their mode flags and the instance id of their context,
    // in order.
    struct Message
    {
        std::string text;
        int32_t mode;
        int32_t instanceID = 0;
    };
    const std::vector<Message>& Messages() const { return m_Messages; }
    const std::vector<std::string>& Printed() const { return m_Printed; }
    bool HasMessage(const std::string& text) const;
    size_t CountMessages(const std::string& text) const;
    void Clear()
    {
        m_Messages.clear();
        m_Printed.clear();
    }

private:
    static void Handler(const EngineString& message, int32_t errorNumber, const char* file, int32_t line, int32_t mode,
        int32_t instanceID, int32_t identifier, void* context);
    static bool OutputHook(LogOutputKind kind, const char* format, va_list args);

    std::vector<Message> m_Messages;
    std::vector<std::string> m_Printed;
    LogOutputHook m_SavedHook;
};

// Sends what the process writes to its standard output (a driver layer's messages)
// into a temporary file while it lives; Finish restores the output and answers the
// text, echoing it to the restored output unless told not to. Captures nest.
class StandardOutputCapture
{
public:
    StandardOutputCapture();
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;
    std::string Finish(bool echo = true);

private:
    FILE* m_File = nullptr;
    int m_SavedOutput = -1;
};

// The job system of a test, its own when none runs, ended after the test's device.
struct TestJobSystem
{
    TestJobSystem()
    {
        if (own)
            CreateJobSystem();
    }
    ~TestJobSystem()
    {
        if (own)
            DestroyJobSystem();
    }
    TestJobSystem(const TestJobSystem&) = delete;
    TestJobSystem& operator=(const TestJobSystem&) = delete;
    const bool own = !JobQueueExists();
};
