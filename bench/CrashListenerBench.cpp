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

void BM_LogMessagePlain(benchmark::State& state)
{
    if (GetGlobalCallbacks().logMessage.IsRegistered(&CrashReporter::OnLogMessage))
    {
        state.SkipWithError("the crash listener is installed already: run the plain case first");
        return;
    }
    SetLogOutputHook(DropOutput);
    for (auto _ : state)
        LogMessage("texture import took longer than expected", 0, "", 0, kWarningMode);
    SetLogOutputHook(nullptr);
}

void BM_LogMessageWithCrashListener(benchmark::State& state)
{
    EnsureCrashLogListener();
    CrashReporter reporter(EngineString("http://127.0.0.1:9/crash"), EngineString("bench"), 1);
    SetLogOutputHook(DropOutput);
    for (auto _ : state)
        LogMessage("texture import took longer than expected", 0, "", 0, kWarningMode);
    SetLogOutputHook(nullptr);
}
} // namespace

BENCHMARK(BM_LogMessagePlain);
BENCHMARK(BM_LogMessageWithCrashListener);
QUARN_BENCHMARK_PAIR(BM_LogMessageWithCrashListener, BM_LogMessagePlain, 1.05);
