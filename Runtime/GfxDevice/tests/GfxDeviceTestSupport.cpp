/*
 * Gives test binaries a capture of the engine's log and one of the process's standard output, and
 * runs the engine's registered initializations and cleanups around the whole test run. The log
 * handler and the output hook are static functions, so they reach the recording object through one
 * file-wide pointer that the LogCapture constructor sets and its destructor clears. The output
 * capture works lower down, on the file descriptor, so it also takes text that never passes
 * through the engine's log.
 */
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <unistd.h>

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
LogCapture* s_Capture = nullptr;

std::string Format(const char* format, va_list args)
{
    // vsnprintf uses up the list it is given, so the measuring pass runs on a copy and args stays
    // fresh for the writing pass.
    va_list sizing;
    va_copy(sizing, args);
    const int length = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// The runtime's start-up for the whole binary: the property-name registry, the
// capabilities, the deferred-delete queues.
class RuntimeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RegisterRuntimeInitializeAndCleanup::ExecuteInitializations(); }
    void TearDown() override { RegisterRuntimeInitializeAndCleanup::ExecuteCleanup(); }
};

// The comma expression registers the environment during static initialization, before the tests
// run; googletest owns the object from then on.
const bool s_EnvironmentAdded = (::testing::AddGlobalTestEnvironment(new RuntimeEnvironment), true);
}

LogCapture::LogCapture()
{
    s_Capture = this;
    SetLogMessageHandler(Handler);
    m_SavedHook = GetLogOutputHook();
    SetLogOutputHook(OutputHook);
}

LogCapture::~LogCapture()
{
    SetLogOutputHook(m_SavedHook);
    RemoveLogMessageHandler(Handler);
    s_Capture = nullptr;
}

bool LogCapture::HasMessage(const std::string& text) const
{
    return CountMessages(text) > 0;
}

size_t LogCapture::CountMessages(const std::string& text) const
{
    size_t count = 0;
    for (const Message& message : m_Messages)
        count += message.text == text ? 1 : 0;
    return count;
}

void LogCapture::Handler(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t instanceID, int32_t, void*)
{
    // The handler's text carries a line feed and any stack trace after the message.
    if (s_Capture == nullptr)
        return;
    std::string text(message.c_str());
    const size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    s_Capture->m_Messages.push_back({text, mode, instanceID});
}

bool LogCapture::OutputHook(LogOutputKind kind, const char* format, va_list args)
{
    if (s_Capture != nullptr && kind == kLogOutputKindPrint)
    {
        va_list copy;
        va_copy(copy, args);
        s_Capture->m_Printed.push_back(Format(format, copy));
        va_end(copy);
    }
    return true;
}

StandardOutputCapture::StandardOutputCapture()
{
    // Text still buffered from before the capture goes to the real output, not into the file.
    fflush(nullptr);
    m_File = tmpfile();
    if (m_File == nullptr)
        return;
    m_SavedOutput = dup(STDOUT_FILENO);
    dup2(fileno(m_File), STDOUT_FILENO);
}

StandardOutputCapture::~StandardOutputCapture()
{
    Finish();
}

std::string StandardOutputCapture::Finish(bool echo)
{
    // A second call, such as the destructor's after an explicit Finish, finds no file and returns
    // an empty string.
    if (m_File == nullptr)
        return std::string();
    fflush(nullptr);
    dup2(m_SavedOutput, STDOUT_FILENO);
    close(m_SavedOutput);
    m_SavedOutput = -1;
    std::string text;
    rewind(m_File);
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), m_File)) > 0)
        text.append(buffer, count);
    fclose(m_File);
    m_File = nullptr;
    if (echo)
        fwrite(text.data(), 1, text.size(), stdout);
    return text;
}
