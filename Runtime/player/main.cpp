// The player's entry point. The start-up, the frame loop and the shut-down are built
// up here step by step; for now it keeps the command line, brings the runtime up
// (memory, the file system, the start-up callbacks), honours the log options,
// records the executable's path, reads the boot configuration, starts the managed
// scripting runtime and takes everything down again.

#include "Runtime/player/BootConfig.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/GfxDevice/threaded/GfxDevicePlayer.h"
#include "Runtime/Mono/ScriptingRuntime.h"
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
#include "platform/linux/PlayerFolders.h"
#include "platform/linux/UserFolders.h"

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

// The data folder's "boot.config", then the command line (without the program name).
void ReadBootConfig(int argc, char** argv)
{
    const char* const* arguments = argc > 1 ? argv + 1 : nullptr;
    const int count = argc > 1 ? argc - 1 : 0;
    const EngineString path = AppendPathName(GetPlayerDataFolder(), "boot.config");
    if (!BootConfig::ReadFile(arguments, count, path.c_str()))
    {
        PrintToLog("no boot config - using default values\n");
        BootConfig::ParseArgs(arguments, count);
    }
}

// Binds the runtime library the boot configuration chooses and starts its root domain
// with the data folder's "Managed" folder as the assembly folder.
bool StartScriptingRuntime(int argc, char** argv)
{
    ReadScriptingRuntimeVersionOption();
    EngineString libraryPath;
    EngineString runtimeFolder;
    GetScriptingRuntimePaths(libraryPath, runtimeFolder);
    const EngineString managedFolder = AppendPathName(GetPlayerDataFolder(), "Managed");
    dynamic_array<EngineString> assemblyFolders;
    assemblyFolders.push_back(managedFolder);
    return InitializeScriptingRuntime(assemblyFolders, runtimeFolder + "/etc", managedFolder, libraryPath, argc,
        const_cast<const char**>(argv), nullptr);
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
    ReadBootConfig(argc, argv);
    // ---- Graphics device start-up (provisional, until the engine start-up drives it) ----
    if (WantsGfxDevicePlayer())
    {
        const int exitCode = RunGfxDevicePlayer();
        RuntimeCleanup();
        return exitCode;
    }
    // ---- end of the graphics device start-up ----
    if (!StartScriptingRuntime(argc, argv))
    {
        PrintToLog("Failed to load mono\n");
        RuntimeCleanup();
        return 1;
    }
    ShutdownScriptingRuntime();
    RuntimeCleanup();
    return 0;
}
