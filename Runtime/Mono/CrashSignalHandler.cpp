#include "Runtime/Mono/CrashSignalHandler.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <libunwind.h>
#include <ucontext.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kNameBufferSize = 8192;

// The handler may run on the runtime's small alternate signal stack, which the
// procedure-name buffers would overflow; they are process-wide instead (a crash
// ends the process, so one set serves).
char s_NameBuffer[kNameBufferSize];
char s_DemangledBuffer[kNameBufferSize];
char s_LineBuffer[kNameBufferSize + 64];

// The walk itself runs on a stack of its own: the unwinder's appetite for stack would
// overflow a small signal stack, and a fault without stack kills the process before
// anything is printed. The machine context is captured on the crashing side first.
unw_context_t s_CrashContext;
alignas(16) char s_WalkStack[512 * 1024];
ucontext_t s_HandlerSide;
ucontext_t s_WalkSide;

void WalkFrames();

// Where a fault inside the backtrace itself (an unwind through a frame without unwind
// information) returns to: the backtrace stops there and the process still aborts.
sigjmp_buf s_BacktraceFault;
volatile sig_atomic_t s_InBacktrace = 0;

void BacktraceFaultHandler(int)
{
    if (s_InBacktrace)
        siglongjmp(s_BacktraceFault, 1);
    abort();
}

void SetAction(int signalNumber, void (*handler)(int), int flags)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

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
    char* line = s_LineBuffer;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    int length = snprintf(line, sizeof(s_LineBuffer), "#%-3d%016p in %s\n", index, address, name);
#pragma GCC diagnostic pop
    if (length < 0)
        return;
    if (static_cast<size_t>(length) >= sizeof(s_LineBuffer))
        length = static_cast<int>(sizeof(s_LineBuffer) - 1);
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
        SetAction(signalNumber, SIG_DFL, 0);
    WriteText("Receiving unhandled NULL exception\n");
    SetAction(SIGSEGV, BacktraceFaultHandler, SA_NODEFER);
    SetAction(SIGBUS, BacktraceFaultHandler, SA_NODEFER);
    // The handler may run with the fault signals blocked (the runtime's own handler
    // chains to this one): a blocked synchronous fault would kill the process at once.
    sigset_t faults;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    sigprocmask(SIG_UNBLOCK, &faults, nullptr);
    if (sigsetjmp(s_BacktraceFault, 1) == 0)
    {
        s_InBacktrace = 1;
        PrintNativeBacktrace();
    }
    s_InBacktrace = 0;
    SetAction(SIGSEGV, SIG_DFL, 0);
    SetAction(SIGBUS, SIG_DFL, 0);
    // The runtime's own abort report would run in a process that is already broken.
    SetAction(SIGABRT, SIG_DFL, 0);
    abort();
}

void PrintNativeBacktrace()
{
    if (unw_getcontext(&s_CrashContext) != 0 || getcontext(&s_WalkSide) != 0)
        return;
    s_WalkSide.uc_stack.ss_sp = s_WalkStack;
    s_WalkSide.uc_stack.ss_size = sizeof(s_WalkStack);
    s_WalkSide.uc_link = &s_HandlerSide;
    makecontext(&s_WalkSide, WalkFrames, 0);
    swapcontext(&s_HandlerSide, &s_WalkSide);
}

namespace
{
void WalkFrames()
{
    unw_cursor_t cursor;
    if (unw_init_local(&cursor, &s_CrashContext) != 0)
        return;
    for (int i = 0; i < 3; ++i)
    {
        if (unw_step(&cursor) <= 0)
            return;
    }
    char* name = s_NameBuffer;
    char* demangled = s_DemangledBuffer;
    for (int index = 0; unw_step(&cursor) > 0; ++index)
    {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        name[0] = '\0';
        unw_word_t offset = 0;
        const char* text = nullptr;
        char* managed = nullptr;
        if (unw_get_proc_name(&cursor, name, kNameBufferSize, &offset) == 0 && name[0] != '\0')
        {
            text = name;
            int status = 0;
            char* result = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            if (status == 0 && result != nullptr)
            {
                strncpy(demangled, result, kNameBufferSize - 1);
                demangled[kNameBufferSize - 1] = '\0';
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
} // namespace
