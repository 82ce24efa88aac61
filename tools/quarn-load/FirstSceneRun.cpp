// quarn-load --first-scene <data folder> [--frames N] [--frame-time S] [player
// options]: starts the engine as the player does without graphics (the data archive mounted, the
// project-wide managers loaded), makes an empty active scene, queues build scene 0
// ("level0" with "sharedassets0.assets") in first-scene mode and runs frames until it
// is loaded and N frames more (3 by default). A data folder with a "Managed" folder
// gets the scripting runtime first, bound as the player binds it (the boot options
// of its "boot.config" and the player options, e.g. -overrideMonoSearchPath), and
// left running at the end, as the player leaves it; what the scripts record through
// Game.Probe.Record is printed as "script <text>"; the script services the scripts call are bound
// (ScriptServiceBindings.cpp), and each logged exception is followed by the line
// "exception logged for instance <id>". A frame advances the frame count and the
// clocks by S seconds (0 by default), then runs in the player's order: the delayed
// calls before the fixed steps (Start calls), those of the fixed step, the update
// behaviours, the delayed calls after the update (coroutines, later calls), the
// late-update behaviours (no end-of-frame calls: there are no graphics), then the
// loading queue's integration and the deferred deletions. After the load it lists the scene's
// GameObjects with their world positions, the behaviours' references and the script
// components with their ids. Exit 0 when the managers loaded and the scene loaded; 1
// otherwise.

#include "tools/quarn-load/FirstSceneRun.h"

#include "tools/quarn-fixture/FirstSceneFixtures.h"
#include "tools/quarn-load/ScriptServiceBindings.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/scenes/GlobalManagers.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string Describe(int32_t instanceID)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    StoredObjectIdentifier identifier;
    if (!manager.InstanceIDToIdentifier(instanceID, identifier))
        return "instance " + std::to_string(instanceID);
    manager.LockFiles();
    const EngineString path = manager.GetStreamPath(identifier.serializedFileIndex);
    manager.UnlockFiles();
    return std::string(GetLastPathNameComponent(path).c_str()) + ":" + std::to_string(identifier.localID);
}

void ListHierarchy(Transform& transform, int depth)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    const Vector3f position = transform.GetPosition();
    printf("%*sGameObject '%s' at world position (%g, %g, %g)\n", depth * 2, "", gameObject != nullptr ? gameObject->GetName() : "",
        position.x, position.y, position.z);
    if (gameObject != nullptr)
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            if (component != nullptr && component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
                printf("%*s  script component '%s' instance %d\n", depth * 2, "",
                    static_cast<MonoBehaviour*>(component)->GetScriptFullClassName().c_str(), component->GetInstanceID());
            if (component == nullptr || !component->IsDerivedFrom(&FirstSceneBehaviour::s_TypeRecord))
                continue;
            const int32_t asset = static_cast<FirstSceneBehaviour*>(component)->m_Asset;
            Object* target = InstanceIDToObject(asset);
            printf("%*s  FirstSceneBehaviour m_Asset -> %s (%s)\n", depth * 2, "", Describe(asset).c_str(),
                target != nullptr ? target->GetType()->className : "UNRESOLVED");
        }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        ListHierarchy(transform.GetChild(i), depth + 1);
}

// After each logged exception: the object it was attributed to.
void ReportExceptionContext(const EngineString&, int32_t, const char*, int32_t, int32_t mode, int32_t instanceID, int32_t, void*)
{
    if (LogTypeFromMode(mode) == LogType_Exception)
        printf("exception logged for instance %d\n", instanceID);
}

// The scripts' reports.
void Probe_Record(ManagedStringPtr what)
{
    printf("script %s\n", scripting::ConvertStringToUTF8(what).c_str());
}

// The player's binding of the runtime for a data folder: its boot options, then the
// library and the root domain with "Managed" as the assembly folder.
bool StartScriptingRuntime(const EngineString& dataFolder, int argc, char** argv)
{
    const char* const* arguments = argc > 1 ? argv + 1 : nullptr;
    const int count = argc > 1 ? argc - 1 : 0;
    if (!BootConfig::InitFromFileAndArgs(arguments, count, "%s/%s", dataFolder.c_str(), "boot.config"))
        BootConfig::InitFromArgs(arguments, count);
    ReadScriptingRuntimeVersionOption();
    const bool latest = GetScriptingRuntimeKind() == kScriptingRuntimeLatest;
    const EngineString runtimeFolder = AppendPathName(dataFolder, latest ? "MonoBleedingEdge" : "Mono");
    const EngineString libraryPath = AppendPathName(AppendPathName(runtimeFolder, "x86_64"), latest ? "libmonobdwgc-2.0.so" : "libmono.so");
    const EngineString managedFolder = AppendPathName(dataFolder, "Managed");
    dynamic_array<EngineString> assemblyFolders;
    assemblyFolders.push_back(managedFolder);
    InstallCoreBindingRegistrations();
    if (!InitializeScriptingRuntime(assemblyFolders, runtimeFolder + "/etc", managedFolder, libraryPath, argc,
            const_cast<const char**>(argv), nullptr))
        return false;
    scripting::RegisterInternalCall("Game.Probe::Record", reinterpret_cast<const void*>(Probe_Record));
    RegisterScriptServiceBindings();
    SetLogMessageHandler(ReportExceptionContext);
    return true;
}

// The delayed calls' run points of the player's frame (its run masks).
constexpr int32_t kRunMaskFixedStep = 1;
constexpr int32_t kRunMaskUpdate = 2;
constexpr int32_t kRunMaskBeforeFixedSteps = 4;

void RunDelayedCalls(int32_t mask)
{
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(mask);
}

void RunFrameUpdates(double frameTime)
{
    FrameClocks& clocks = GetFrameClocks();
    ++clocks.frameCount;
    clocks.frameTime += frameTime;
    clocks.fixedTime = clocks.frameTime;
    clocks.currentTime = clocks.frameTime;
    RunDelayedCalls(kRunMaskBeforeFixedSteps);
    RunDelayedCalls(kRunMaskFixedStep);
    if (BehaviourUpdateList* update = GetUpdateBehaviourManager())
        update->Update();
    RunDelayedCalls(kRunMaskUpdate);
    if (BehaviourUpdateList* late = GetLateUpdateBehaviourManager())
        late->Update();
    // No end-of-frame calls: like the player without graphics.
}

void Stop()
{
    fflush(stdout);
    StopPreloading();
    DestroyPreloadQueue();
    if (SceneManager* manager = GetSceneManagerPtr())
        for (int32_t i = 0; i < manager->GetSceneCount(); ++i)
            manager->GetSceneAt(i)->DestroyRoots();
    ProcessDeferredDeletes();
}

int RunFirstSceneFrames(int frames, double frameTime);
} // namespace

bool StartDataFolder(const EngineString& dataFolder, int argc, char** argv)
{
    const bool scripts = IsDirectoryCreated(AppendPathName(dataFolder, "Managed"));
    if (scripts && !StartScriptingRuntime(dataFolder, argc, argv))
    {
        LogMessage("Failed to load mono", 0, __FILE__, __LINE__, 1);
        return false;
    }
    VirtualFileSystem::SetCurrentDirectory(dataFolder.c_str());
    GetFileSystem()->MountDataArchive(dataFolder.c_str(), AppendPathName(dataFolder, "data.quarn3d").c_str());

    const EngineString managers = AppendPathName(dataFolder, "globalgamemanagers");
    EngineString error = LoadSettingsManagers(managers);
    if (error.empty())
        // Named as the player names it: the scenes' references to its scripts and
        // assets name it so, relative to the data folder.
        error = LoadGameManagersAndAssets(managers, EngineString("globalgamemanagers.assets"), 0xFFFFFFFFu);
    if (!error.empty())
    {
        LogMessage(error.c_str(), 0, __FILE__, __LINE__, 1);
        return false;
    }
    // With a script runtime the missing project-wide managers are made, as the script
    // manager's player does (the delayed calls' manager runs the Start calls).
    if (GetMonoManagerPtr() != nullptr)
        CreateMissingGlobalManagers();
    return true;
}

int RunFirstScene(const std::string& folder, int frames, double frameTime, int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    SetupCommandLine(argc, const_cast<const char**>(argv));
    StartFirstSceneEngine();
    SetFirstSceneReporting(true);

    const EngineString dataFolder = GetAbsolutePath(EngineString(folder.c_str()));
    if (!StartDataFolder(dataFolder, argc, argv))
    {
        Stop();
        return 1;
    }
    // The runtime is left running at the end, as the player leaves it (PlayerCleanup
    // says why): its clean-up waits two seconds for its own ended threads every time.
    return RunFirstSceneFrames(frames, frameTime);
}

namespace
{
int RunFirstSceneFrames(int frames, double frameTime)
{
    printf("managers loaded\n");

    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || build->scenes.empty())
    {
        LogMessage("The build holds no scene.", 0, __FILE__, __LINE__, 1);
        Stop();
        return 1;
    }
    SceneManager& sceneManager = GetSceneManager();
    sceneManager.CreateAndActivateScene();
    Scene* scene = nullptr;
    PreloadOperation* operation = sceneManager.CreateSceneAndQueueLoad(build->scenes[0], EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadFirstScene, false, &scene);
    if (operation == nullptr)
    {
        Stop();
        return 1;
    }

    PreloadQueue& queue = GetPreloadQueue();
    int loadedInFrame = 0;
    for (int frame = 1; loadedInFrame == 0 || frame <= loadedInFrame + frames; ++frame)
    {
        printf("frame %d\n", frame);
        RunFrameUpdates(frameTime);
        if (loadedInFrame == 0)
        {
            // The loading thread starts with the first integration; from the second
            // frame on a frame waits for its part, so that the frames counted are
            // those of the main thread's steps.
            if (frame > 1)
                while (operation->GetState() == PreloadOperation::kQueued)
                    Thread::Sleep(0.001);
            queue.IntegrateQueuedOperations();
            if (operation->IsDone())
            {
                loadedInFrame = frame;
                printf("first scene '%s' loaded in frame %d\n", scene->GetName().c_str(), frame);
            }
        }
        ProcessDeferredDeletes();
    }
    operation->Release();

    Scene* active = sceneManager.GetActiveScene();
    printf("active scene '%s', %d scene(s) loaded\n", active != nullptr ? active->GetName().c_str() : "", sceneManager.GetSceneCount());
    if (active != nullptr)
        active->ForEachRoot([](Transform& root) { ListHierarchy(root, 0); });
    Stop();
    return 0;
}
} // namespace
