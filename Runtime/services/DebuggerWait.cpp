/*
 * Runs a blocking message box on a helper thread while the calling thread waits for that thread to
 * end. The two waits share the box routine, but each has its own switch and its own flag, so one
 * does not use up the other.
 */
#include "Runtime/services/DebuggerWait.h"

#include "Runtime/services/BootConfig.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/ProcessLauncher.h"

#include <cstdlib>

namespace
{
bool s_WaitedForNativeDebugger = false;
bool s_WaitedForManagedDebugger = false;

// Thread entry point; the argument is the text to show. Both callers pass a string literal, which
// outlives the thread.
void* ShowDebuggerMessageBox(void* message)
{
    dynamic_array<EngineString> arguments(kMemTempAlloc);
    arguments.push_back(EngineString("--info"));
    arguments.push_back(EngineString("--title=Debug"));
    arguments.push_back(FormatString("--text=%s", static_cast<const char*>(message)));
    LaunchApplication(EngineString("zenity"), arguments, false, true);
    return nullptr;
}
} // namespace

void WaitForNativeDebugger()
{
    if (s_WaitedForNativeDebugger)
        return;
    // The variable counts by its presence alone: set to "0" or to nothing, it still brings up the
    // box.
    if (getenv("QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER") == nullptr && !kWaitForNativeDebugger.Get())
        return;
    Thread thread;
    thread.SetName("Debugger wait");
    thread.Run(ShowDebuggerMessageBox, const_cast<char*>("You can attach a native debugger now if you want"));
    thread.WaitForExit(false);
    s_WaitedForNativeDebugger = true;
}

void WaitForManagedDebugger()
{
    if (s_WaitedForManagedDebugger)
        return;
    if (!kWaitForManagedDebugger.Get())
        return;
    Thread thread;
    thread.SetName("Debugger wait");
    thread.Run(ShowDebuggerMessageBox, const_cast<char*>("You can attach a managed debugger now if you want"));
    // The managed wait keeps the calling thread responsive in tenths of a second
    // while the box is up.
    while (thread.IsRunning())
        Thread::Sleep(0.1);
    thread.WaitForExit(false);
    // Reached only after a box was run: a call that finds the switch off leaves the flag false, so
    // the next call reads the switch again.
    s_WaitedForManagedDebugger = true;
}

void ResetDebuggerWaitsForTests()
{
    s_WaitedForNativeDebugger = false;
    s_WaitedForManagedDebugger = false;
}
