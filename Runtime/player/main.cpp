// The player's entry point: the command line and the boot configuration, the data
// folder, the single-instance lock, the managed runtime, the engine without and then
// with graphics, the first scene, the main loop, and the shutdown in order. Every
// failure of the start-up ends the process with its status (see each step).

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/files/CleanedLogFile.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/player/FirstScene.h"
#include "Runtime/application/SplashScreen.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/player/LogFileChoice.h"
#include "Runtime/player/MainLoop.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/services/StartupOptions.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/NativePluginPreloading.h"
#include "platform/linux/PlayerFolders.h"
#include "Runtime/services/PlayerPrefsFolder.h"
#include "platform/linux/window/WindowSystem.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/PlayerScreenSetup.h"
#include "platform/linux/window/ScreenSelector.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/services/PlayerPrefs.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
bool s_BatchMode = false;
bool s_NoGraphics = false;
bool s_SingleInstance = false;
bool s_NoLog = false;
bool s_LogFileGiven = false;
bool s_PopupWindow = false;
ScreenOptions s_ScreenOptions;
// Created once and kept until the process ends; the system releases the lock then.
SingleInstanceLock* s_InstanceLock = nullptr;

// Whether the file layer takes the whole path; else the log says the game's folder path
// is too long, naming the path.
bool PathFits(const EngineString& path)
{
    if (path.size() <= kMaxFilePathLength)
        return true;
    PrintToLog("The game's folder path is too long: %s has %d characters, where a path may have at most %d\n", path.c_str(),
        static_cast<int>(path.size()), static_cast<int>(kMaxFilePathLength));
    return false;
}

// The executable's path: a symbolic link's target, made absolute against the
// working folder; its folder (or the working folder) becomes the current directory.
// False, with nothing recorded, for a link that cannot be resolved.
bool RecordExecutablePath(const char* argument)
{
    EngineString path(argument != nullptr ? argument : "");
    // Asked of the disk itself: a link whose target is gone is still a link.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    {
        // An unresolvable link comes back unchanged.
        const EngineString resolved = ResolveSymbolicLink(path);
        if (resolved.empty() || resolved == path)
            return false;
        path = resolved;
    }
    if (IsAbsoluteFilePath(path))
    {
        SetCurrentDirectory(GetParentFolder(path));
    }
    else
    {
        char workingFolder[1024];
        if (getcwd(workingFolder, sizeof(workingFolder)) == nullptr)
            workingFolder[0] = '\0';
        SetCurrentDirectory(EngineString(workingFolder));
        PrintToLog("Set current directory to %s\n", workingFolder);
        if (path.size() > 2 && path[0] == '.' && path[1] == '/')
            path = path.substr(2);
        path = GetAbsolutePath(path);
    }
    PrintToLog("Found path: %s\n", path.c_str());
    // The data folder's first file must fit in a path (the file layer cuts longer ones,
    // and the game would then be "not there").
    const EngineString firstFile = DeletePathNameExtension(path) + "_Data/globalgamemanagers";
    if (!PathFits(firstFile))
        return false;
    SetExecutablePath(path);
    return true;
}

// The process options of steps 3 and 4, in their order.
void ReadProcessOptions()
{
    if (HasCommandLineArgument("nographics"))
    {
        s_NoGraphics = true;
        s_BatchMode = true;
    }
    ParseGfxDeviceOptions();
    s_SingleInstance = HasCommandLineArgument("single-instance");
    s_NoLog = HasCommandLineArgument("nolog");
    if (HasCommandLineArgument("logfile"))
    {
        s_LogFileGiven = true;
        SendLogToFile(GetFirstValueForCommandLineArgument("logfile").c_str(), stderr);
    }
    if (HasCommandLineArgument("cleanedLogFile") && !OpenCleanedLogFile())
        exit(127);
    s_PopupWindow = HasCommandLineArgument("popupwindow");
}

// SDL's video on Wayland when "-force-wayland" asks for it and a Wayland display is
// there, else on X11 (which is said).
void StartWindowSystem()
{
    const bool wayland = HasCommandLineArgument("force-wayland");
    if (wayland)
        setenv("SDL_VIDEODRIVER", "wayland", 1);
    if (!InitializeWindowSystem() && wayland)
    {
        PrintToLog("There is no Wayland display (%s) - using X11\n", GetWindowSystemError());
        setenv("SDL_VIDEODRIVER", "x11", 1);
        InitializeWindowSystem();
    }
}

bool StartScriptingRuntime(const EngineString& dataFolder, int argc, char** argv)
{
    ReadScriptingRuntimeVersionOption();
    EngineString libraryPath;
    EngineString runtimeFolder;
    const bool latest = GetScriptingRuntimeKind() == kScriptingRuntimeLatest;
    GetScriptingRuntimePaths(latest, libraryPath, runtimeFolder);
    if (!PathFits(libraryPath))
        return false;
    // A runtime the game does not ship (chosen by -scripting-runtime-version or by its
    // boot.config) is refused with the one it ships, instead of a failed library load.
    if (!IsFileCreated(libraryPath))
    {
        EngineString otherLibrary;
        EngineString otherFolder;
        GetScriptingRuntimePaths(!latest, otherLibrary, otherFolder);
        const char* shipped = !IsFileCreated(otherLibrary) ? "no scripting runtime" : latest ? "only the legacy one" : "only the latest one";
        PrintToLog("The scripting runtime version '%s' is not shipped with this game (there is no %s): it ships %s\n",
            latest ? "latest" : "legacy", libraryPath.c_str(), shipped);
        return false;
    }
    const EngineString managedFolder = AppendPathName(dataFolder, "Managed");
    dynamic_array<EngineString> assemblyFolders;
    assemblyFolders.push_back(managedFolder);
    // The runtime ends the process itself when its core library does not load: what it
    // needs is looked at first (in the folders it searches, -overrideMonoSearchPath's first).
    dynamic_array<EngineString> searched(kMemTempAlloc);
    const EngineString overrideFolder = GetFirstValueForCommandLineArgument("overrideMonoSearchPath");
    if (!overrideFolder.empty() && IsDirectoryCreated(overrideFolder))
        searched.push_back(overrideFolder);
    searched.push_back(managedFolder);
    const EngineString problem = ScriptingCoreLibraryProblem(searched, latest);
    if (!problem.empty())
    {
        PrintToLog("The scripting runtime cannot start: %s\n", problem.c_str());
        return false;
    }
    InstallCoreBindingRegistrations();
    return InitializeScriptingRuntime(assemblyFolders, runtimeFolder + "/etc", managedFolder, libraryPath, argc,
        const_cast<const char**>(argv), nullptr);
}

int Fail(const char* message)
{
    PrintToLog("%s", message);
    RuntimeCleanup();
    return 1;
}

// Why a window would be seen by no one: SDL went on to a driver that shows nothing
// (its offscreen or dummy driver, when no X11 or Wayland display answered) without the
// user asking for it by SDL_VIDEODRIVER. Empty when the window system shows windows.
EngineString ReasonNoWindowIsSeen()
{
    const char* driver = GetCurrentVideoDriverName();
    if (driver == nullptr || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0))
        return EngineString();
    const char* chosen = getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && strcmp(chosen, driver) == 0)
        return EngineString();
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return EngineString("There is no display to show the game on: DISPLAY is not set (-batchmode or -nographics play without one)");
    return FormatString("There is no display to show the game on: the display '%s' (DISPLAY) does not answer (-batchmode or -nographics play without one)", display);
}
} // namespace

int main(int argc, char** argv)
{
    // The command line comes first: it chooses the allocators the runtime sets up.
    SetupCommandLine(argc, const_cast<const char**>(argv));
    RuntimeInitialize();
    // The first reading sets the origin of the player's clock: it counts from here.
    GetTimeSinceStartup();
    // The device's command ring decides its barrier while the rest starts up.
    CommandRingBuffer::BeginProcessBarrierRegistration();
    if (IsBatchMode())
        s_BatchMode = true;

    s_ScreenOptions = ReadScreenOptions();
    ReadProcessOptions();
    // What the process started with, before SDL or the managed runtime installs anything.
    const IgnoredSignals inheritedIgnored = ReadIgnoredSignals();
    StartWindowSystem();
    QuitOnHangUpAndQuitSignals(inheritedIgnored);

    if (!RecordExecutablePath(argc > 0 ? argv[0] : nullptr))
        return Fail("No path found\n");
    const EngineString dataFolder = GetDataFolder();

    const char* const* arguments = argc > 1 ? argv + 1 : nullptr;
    const int count = argc > 1 ? argc - 1 : 0;
    if (!BootConfig::InitFromFileAndArgs(arguments, count, "%s/%s", dataFolder.c_str(), "boot.config"))
    {
        LogMessage("no boot config - using default values", 0, "", __LINE__, 0x4);
        BootConfig::InitFromArgs(arguments, count);
    }

    if (s_SingleInstance || BootConfig::HasKey("single-instance"))
    {
        if (s_InstanceLock == nullptr)
            s_InstanceLock = new SingleInstanceLock(GetPlayerPrefsFolder());
        if (s_InstanceLock->IsLockedByOther())
        {
            LogMessage("Player is already running", 0, "", __LINE__, 0x1);
            RuntimeCleanup();
            return 0;
        }
    }
    if (s_NoGraphics)
        ForcedGfxRenderer = kGfxRendererNull;
    if (dataFolder.empty())
        return Fail("There is no data folder\n");

    if (!StartScriptingRuntime(dataFolder, argc, argv))
        return Fail("Failed to load mono\n");
    QuitOnHangUpAndQuitSignals(inheritedIgnored);
    PreloadNativePlugins();
    if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
        return Fail("Failed to initialize player\n");
    PlayerPrefs::Sync();
    // InitializeEngine made the screen manager; its window opens below.
    ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();

    if (!s_NoLog && !s_LogFileGiven)
    {
        const EngineString logPath = AppendPathName(GetPlayerPrefsFolder(), "Player.log");
        SendLogToFile(logPath.c_str(), stderr, stdout);
    }

    // A game nobody could see is not played (the dialog below neither shown).
    const EngineString unseen = s_BatchMode || s_NoGraphics ? EngineString() : ReasonNoWindowIsSeen();
    if (!unseen.empty())
    {
        LogMessage(unseen.c_str(), 0, "", __LINE__, 0x1);
        LogMessage("No game window could be made, exiting", 0, "", __LINE__, 0x1);
        exit(1);
    }
    // The configuration dialog, before the screen settings are read: its choices come
    // back through the screen preferences.
    if (!s_BatchMode && !s_NoGraphics)
        ShowScreenSelector();
    const ScreenSettings screenSettings = ChooseAndStoreScreenSettings(s_ScreenOptions);
    // The renderer the device will start with: the forced one, or the first of the
    // build's the window runs (the window's renderer check below).
    GfxRendererId startRenderer = ForcedGfxRenderer;
    if (!s_NoGraphics)
    {
        SetGLContextAttributes(ForcedGLLevel);
        // The context attributes are set: the probe makes the main context for the window.
        SetGLCoreSupportProbe([](int, void* window) { return ProbeGLCoreSupportForWindow(static_cast<SDL_Window*>(window)); });
        // The window layer makes the main context, when the probe did not, and the GL back
        // end has it deleted there.
        SetGLWindowContextHooks(GLWindowContextHooks{DestroyMainGLContext, [] { CreateMainGLContext(); }});
        screen->Initialize(s_BatchMode, screenSettings.width, screenSettings.height, screenSettings.fullscreen, s_ScreenOptions.quality,
            screenSettings.monitor, s_PopupWindow);
        // A game nobody can see is not played: the log's line before says why.
        if (screen->GetWindow() == nullptr && !s_BatchMode)
        {
            LogMessage("No game window could be made, exiting", 0, "", __LINE__, 0x1);
            exit(1);
        }
        startRenderer = ChoosePlayerRenderer(screen->GetWindow());
    }

    // A device that draws does so with the built-in resources (shaders, meshes,
    // textures); without them the game would play with nothing drawn. Asked through the
    // file layer, so that the data archive may hold the file. A game on the null device
    // (or without graphics) loads none of them.
    const EngineString builtinResources = AppendPathName(dataFolder, "Resources/quarn default resources");
    if (!s_NoGraphics && startRenderer != kGfxRendererNone && startRenderer != kGfxRendererNull &&
        !FileEntry(builtinResources.c_str()).Exists())
    {
        PrintToLog("The built-in resources file %s is missing: the game cannot start without it\n", builtinResources.c_str());
        return Fail("Failed to initialize player\n");
    }
    InitDisplayTable();
    if (!PlayerInitEngineGraphics(s_BatchMode))
        return Fail("Failed to initialize player\n");
    if (s_BatchMode || s_NoGraphics)
    {
        screen->InitializeWithoutWindow();
    }
    else
    {
        if (IsGfxDevice())
            ReportRendererForWindow(GetGfxDevice()->GetRenderer());
        if (IsGfxDevice() && GetGfxDevice()->GetRenderer() == kGfxRendererOpenGLCore)
        {
            const bool take = GetRealGfxDeviceUnchecked() != nullptr && !IsRealGfxDeviceThreadOwner();
            if (take)
                GetGfxDevice()->AcquireThreadOwnership();
            GLContext* context = GetMainGLContext();
            if (context != nullptr)
            {
                context->Activate(nullptr);
                SetCurrentGraphicsContext(context);
            }
            const QualitySettings* quality = GetQualitySettingsPtr();
            const int32_t vSyncCount = quality != nullptr ? quality->GetVSyncCount() : 0;
            PrintToLog("Default vsync count %d\n", std::min(vSyncCount, GetGraphicsCaps().maxSwapInterval));
            SetSwapInterval(context, vSyncCount);
            if (take)
                GetGfxDevice()->ReleaseThreadOwnership();
        }
        NotifyDisplayListChanged();
        if (!ApplyInitialScreenResolution(*screen))
            screen->SetResolutionImmediate(1024, 768, false, 0);
        ApplyCommandLineQuality(s_ScreenOptions);
    }
    InitializeInputSystem();
    // The pump reports focus changes to the pause logic, which resets the axes on loss.
    ApplicationFocusHooks focusHooks;
    focusHooks.setApplicationFocus = SetApplicationFocus;
    focusHooks.canRunInBackground = CanRunInBackground;
    SetApplicationFocusHooks(focusHooks);
    SetResetInputAxesFunction(ResetInputAxes);

    MainLoopState loop;
    loop.batchMode = s_BatchMode;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (!s_BatchMode && settings != nullptr && settings->GetSplashScreenSettings().m_ShowQuarnSplashScreen)
    {
        loop.pendingFirstScene = PlayerLoadFirstLevel(true);
        if (loop.pendingFirstScene != nullptr)
        {
            loop.pendingFirstScene->SetAllowSceneActivation(false);
            loop.splashActive = true;
            SplashScreen::Begin();
        }
        else
        {
            SendApplicationPauseAndFocus();
        }
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetAllowCursorLock(true);
    }
    else
    {
        PlayerLoadFirstLevel(false);
        SendApplicationPauseAndFocus();
    }
    EngineString automationWeb;
    if (GetAutomationWebOption(automationWeb))
        PlayerPrefs::SetString("automation.fake-web-address", automationWeb);
    SDL_Window* window = screen->GetWindow();
    if (window != nullptr && !s_BatchMode)
        RaiseWindow(window);
    const MainLoopHooks hooks = {PumpPlatformEvents, PlayerLoop, PlayerCleanup, [] { SetScreenSaverEnabled(true); }};
    RunMainLoop(hooks, loop);

    SetScreenManager(nullptr);
    ShutdownWindowSystem();
    PlayerPrefs::Sync();
    RuntimeCleanup();
    return 0;
}
