// The player's entry point. The start-up, the frame loop and the shut-down are built
// up here step by step; for now it keeps the command line, brings the runtime up,
// runs the start-up callbacks and takes everything down again.

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
void RuntimeInitialize()
{
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void RuntimeCleanup()
{
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    GetMemoryManager().FrameMaintenance(true);
}
}

int main(int argc, char** argv)
{
    SetupCommandLine(argc, const_cast<const char**>(argv));
    RuntimeInitialize();
    RuntimeCleanup();
    return 0;
}
