// A log message through the whole log path with the crash reporter listening (and a
// live reporter) against the same message with no crash listener installed. The
// output hook keeps the lines off the terminal in both.
#include "bench/BenchPairs.h"
#include "Modules/web/crash/CrashReporter.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdarg>

namespace
{
// A warning: the reporter ignores everything but exceptions.
constexpr int32_t kWarningMode = 0x80;

bool DropOutput(LogOutputKind, const char*, va_list)
{
    return false;
}

// Sets whether the crash log listener is installed for one benchmark and puts back what
// was there before: an engine start (the crash reporting module) installs it for the
// process, so the plain case finds it installed whenever a benchmark before it started
// the engine.
class CrashListenerScope
{
public:
    explicit CrashListenerScope(bool installed)
        : m_WasInstalled(GetGlobalCallbacks().logMessage.IsRegistered(&CrashReporter::OnLogMessage))
    {
        Set(installed);
    }
    ~CrashListenerScope() { Set(m_WasInstalled); }
    CrashListenerScope(const CrashListenerScope&) = delete;
    CrashListenerScope& operator=(const CrashListenerScope&) = delete;

private:
    static void Set(bool installed)
    {
        CallbackRegistry::LogMessageCallbacks& list = GetGlobalCallbacks().logMessage;
        if (installed)
            EnsureCrashLogListener();
        else if (list.IsRegistered(&CrashReporter::OnLogMessage))
            list.Unregister(&CrashReporter::OnLogMessage);
    }

    bool m_WasInstalled;
};

void BM_LogMessagePlain(benchmark::State& state)
{
    CrashListenerScope listener(false);
    const LogOutputHook previous = GetLogOutputHook();
    SetLogOutputHook(DropOutput);
    for (auto _ : state)
        LogMessage("texture import took longer than expected", 0, "", 0, kWarningMode);
    SetLogOutputHook(previous);
}

void BM_LogMessageWithCrashListener(benchmark::State& state)
{
    CrashListenerScope listener(true);
    CrashReporter reporter(EngineString("http://127.0.0.1:9/crash"), EngineString("bench"), 1);
    const LogOutputHook previous = GetLogOutputHook();
    SetLogOutputHook(DropOutput);
    for (auto _ : state)
        LogMessage("texture import took longer than expected", 0, "", 0, kWarningMode);
    SetLogOutputHook(previous);
}
} // namespace

BENCHMARK(BM_LogMessagePlain);
BENCHMARK(BM_LogMessageWithCrashListener);
QUARN_BENCHMARK_PAIR(BM_LogMessageWithCrashListener, BM_LogMessagePlain, 1.05);
