#include "Runtime/Mono/CrashSignalHandler.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <libunwind.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kNameBufferSize = 8192;

void WriteToLogDescriptor(const char* text, size_t length)
{
    FILE* stream = GetLogFile();
    const int descriptor = stream != nullptr ? fileno(stream) : STDOUT_FILENO;
    while (length > 0)
    {
        const ssize_t written = write(descriptor >= 0 ? descriptor : STDOUT_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteText(const char* text)
{
    WriteToLogDescriptor(text, strlen(text));
}

void WriteFrameLine(int index, void* address, const char* name)
{
    char line[kNameBufferSize + 64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    int length = snprintf(line, sizeof(line), "#%-3d%016p in %s\n", index, address, name);
#pragma GCC diagnostic pop
    if (length < 0)
        return;
    if (static_cast<size_t>(length) >= sizeof(line))
        length = static_cast<int>(sizeof(line) - 1);
    WriteToLogDescriptor(line, static_cast<size_t>(length));
}
} // namespace

void InstallCrashSignalHandler(int signalNumber)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(signalNumber, &action, nullptr) != 0)
        PrintToLog("Error setting signal handler for signal %d\n", signalNumber);
}

void InstallCrashSignalHandlers()
{
    for (int signalNumber : kCrashSignals)
        InstallCrashSignalHandler(signalNumber);
    mono_set_signal_chaining(1);
}

void CrashSignalHandler(int, siginfo_t*, void*)
{
    for (int signalNumber : kCrashSignals)
        signal(signalNumber, SIG_DFL);
    WriteText("Receiving unhandled NULL exception\n");
    PrintNativeBacktrace();
    abort();
}

void PrintNativeBacktrace()
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
        return;
    for (int i = 0; i < 3; ++i)
    {
        if (unw_step(&cursor) <= 0)
            return;
    }
    char name[kNameBufferSize];
    char demangled[kNameBufferSize];
    for (int index = 0; unw_step(&cursor) > 0; ++index)
    {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        name[0] = '\0';
        unw_word_t offset = 0;
        const char* text = nullptr;
        char* managed = nullptr;
        if (unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0 && name[0] != '\0')
        {
            text = name;
            int status = 0;
            char* result = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            if (status == 0 && result != nullptr)
            {
                strncpy(demangled, result, sizeof(demangled) - 1);
                demangled[sizeof(demangled) - 1] = '\0';
                text = demangled;
            }
            free(result);
        }
        else
        {
            if (IsScriptingRuntimeInitialized() && mono_pmip != nullptr)
                managed = mono_pmip(reinterpret_cast<void*>(ip));
            text = managed != nullptr ? managed : (name[0] != '\0' ? name : "(Unknown)");
        }
        WriteFrameLine(index, reinterpret_cast<void*>(ip), text);
    }
}
