#include "Runtime/player/FirstScene.h"

#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

namespace
{
SceneManager& GetOrCreateSceneManager()
{
    if (GetSceneManagerPtr() == nullptr)
        CreateSceneManager();
    return GetSceneManager();
}

// Before the first scene the player stands in an empty active scene, which the
// first scene's load replaces.
void PrepareFirstScene(SceneManager& manager)
{
    if (manager.GetActiveScene() == nullptr)
        manager.CreateAndActivateScene();
}

// Roots left in the DontDestroyOnLoad scene before the first scene leave it: the
// objects stay alive, in no scene. Scenes still loading are left to their loads.
void ResetPendingScenes(SceneManager& manager)
{
    manager.GetDontDestroyOnLoadScene().DetachRoots();
}
} // namespace

AsyncOperation* PlayerLoadFirstLevel(bool asynchronous)
{
    PrepareFirstScene(GetOrCreateSceneManager());
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    // An XR device that loads the first scene itself takes over here: the caller goes
    // on as after a synchronous load.
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->LoadsFirstScene())
    {
        SetFirstSceneLoader(LoadFirstSceneFromBuildSettings);
        xr->StartInsteadOfFirstScene();
        return nullptr;
    }
    return LoadFirstSceneFromBuildSettings(asynchronous);
}

AsyncOperation* LoadFirstSceneFromBuildSettings(bool asynchronous)
{
    ResetPendingScenes(GetOrCreateSceneManager());
    // The game starts at time 0 with its frame counters at 0.
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime(true);
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || settings->scenes.empty())
    {
        LogMessage("The build holds no scene: no first scene was loaded.", 0, "", __LINE__, 0x1);
        return nullptr;
    }
    // Scene 0 of the build from "level0" and "sharedassets0.assets", queued with the
    // background loading; the synchronous form waits until it is integrated.
    PreloadOperation* operation = GetSceneManager().LoadSceneAsync(EngineString(), 0, kSceneLoadFirstScene, !asynchronous);
    if (operation == nullptr)
        return nullptr;
    if (asynchronous)
        return operation;
    GetPreloadQueue().FinishAllQueuedOperations();
    operation->Release();
    return nullptr;
}
