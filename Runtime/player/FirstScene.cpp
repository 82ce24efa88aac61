#include "Runtime/player/FirstScene.h"

#include "Runtime/player/DataFolder.h"
#include "Runtime/player/TimeSinceStartup.h"
#include "Runtime/player/settings/BuildSettings.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/PathNameUtility.h"

AsyncOperation* PlayerLoadFirstLevel(bool asynchronous)
{
    GetGlobalCallbacks().beforeFirstSceneLoad.Invoke();
    return LoadFirstSceneFromBuildSettings(asynchronous);
}

AsyncOperation* LoadFirstSceneFromBuildSettings(bool)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || settings->scenes.empty())
    {
        LogMessage("The build holds no scene: no first scene was loaded.", 0, "", __LINE__, 0x1);
        return nullptr;
    }
    // Stand-in for the scene manager's single-scene load: every object of the scene
    // file and of its shared assets, loaded and woken now.
    StoredObjectManager& manager = GetStoredObjectManager();
    const EngineString folder = GetDataFolder();
    const EngineString shared = AppendPathName(folder, "sharedassets0.assets");
    if (manager.GetStreamFile(shared) != nullptr)
        manager.LoadAllObjectsOfStream(shared);
    const EngineString scene = AppendPathName(folder, "level0");
    if (manager.GetStreamFile(scene) != nullptr)
        manager.LoadAllObjectsOfStream(scene);
    return nullptr;
}

namespace
{
double s_LoadingFinishedAt = -1.0;
bool s_Active = false;
}

void SplashScreen::Begin()
{
    s_Active = true;
    s_LoadingFinishedAt = -1.0;
}

void SplashScreen::Draw(bool)
{
}

bool SplashScreen::IsFadingOut()
{
    return s_Active;
}

bool SplashScreen::IsFinished()
{
    return !s_Active || (s_LoadingFinishedAt >= 0.0 && GetTimeSinceStartup() - s_LoadingFinishedAt >= 0.5);
}

void SplashScreen::LoadingFinished()
{
    s_LoadingFinishedAt = GetTimeSinceStartup();
}
