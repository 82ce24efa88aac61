// The player's entry point. The start-up, the frame loop and the shut-down are built
// up here step by step; for now it keeps the command line, brings the runtime up
// (memory, the file system, the start-up callbacks), honours the log options,
// records the executable's path and takes everything down again.

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/player/TimeSinceStartup.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <unistd.h>

#include <cstdlib>

namespace
{
void RuntimeInitialize()
{
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    GetMemoryManager().InitializeMainThread();
    CreateVirtualFileSystem();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void RuntimeCleanup()
{
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    DestroyVirtualFileSystem();
    VirtualFileSystem::SetCurrentDirectory("");
    GetMemoryManager().FrameMaintenance(true);
    CleanupLog();
}

// "-logfile" moves the log at once; a cleaned log that cannot be opened ends the run.
void ApplyLogOptions()
{
    if (HasCommandLineArgument("logfile"))
        SetLogFile(GetFirstValueForCommandLineArgument("logfile").c_str());
    if (HasCommandLineArgument("cleanedLogFile") && !OpenCleanedLogFile())
        exit(127);
}

// Records the executable's path and makes its folder (or the working folder, for a
// relative path) the file system's current directory.
bool RecordExecutablePath(const char* argument)
{
    EngineString path(argument != nullptr ? argument : "");
    if (IsSymbolicLink(path))
    {
        path = ResolveSymbolicLink(path);
        if (path.empty())
        {
            PrintToLog("No path found\n");
            return false;
        }
    }
    if (IsAbsoluteFilePath(path))
    {
        VirtualFileSystem::SetCurrentDirectory(GetParentFolder(path).c_str());
    }
    else
    {
        char workingFolder[1024];
        if (getcwd(workingFolder, sizeof(workingFolder)) == nullptr)
            workingFolder[0] = '\0';
        VirtualFileSystem::SetCurrentDirectory(workingFolder);
        PrintToLog("Set current directory to %s\n", workingFolder);
        if (path.size() > 2 && path[0] == '.' && path[1] == '/')
            path = path.substr(2);
        path = GetAbsolutePath(path);
    }
    PrintToLog("Found path: %s\n", path.c_str());
    VirtualFileSystem::SetApplicationPath(path.c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The first reading sets the origin of the player's clock: it counts from here.
    GetTimeSinceStartup();
    SetupCommandLine(argc, const_cast<const char**>(argv));
    RuntimeInitialize();
    ApplyLogOptions();
    if (!RecordExecutablePath(argc > 0 ? argv[0] : nullptr))
        return 1;
    RuntimeCleanup();
    return 0;
}
