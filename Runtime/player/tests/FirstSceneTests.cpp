#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/player/FirstScene.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

namespace
{
bool s_ActiveSceneBeforeFirstScene = false;

void NoteActiveScene()
{
    s_ActiveSceneBeforeFirstScene = GetSceneManagerPtr() != nullptr && GetSceneManager().GetActiveScene() != nullptr;
}
} // namespace

// A build without scenes still goes through the preparation: an empty active scene
// before the before-first-scene callbacks, and the clocks back at 0.
TEST(FirstSceneTest, TheFirstLevelStartsInAnEmptyActiveSceneWithTheClocksAtZero)
{
    DestroySceneManager();
    CreateSceneManager();
    TimeManager* time = NewPlayerTestObject<TimeManager>();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->ResetTime(true);
    for (int frame = 0; frame < 3; ++frame)
        time->Update();
    ASSERT_GT(time->GetFrameCount(), 0);
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    s_ActiveSceneBeforeFirstScene = false;
    GetGlobalCallbacks().beforeFirstSceneLoad.Register(NoteActiveScene);

    {
        PlayerLogCapture log;
        EXPECT_EQ(nullptr, PlayerLoadFirstLevel(false));
        EXPECT_TRUE(log.Contains("The build holds no scene"));
    }
    EXPECT_TRUE(s_ActiveSceneBeforeFirstScene);
    EXPECT_EQ(1, GetSceneManager().GetSceneCount());
    EXPECT_EQ(0, time->GetFrameCount());
    EXPECT_DOUBLE_EQ(0.0, time->GetActiveClock().m_Time);

    GetGlobalCallbacks().beforeFirstSceneLoad.Unregister(NoteActiveScene);
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DeleteObject(build);
    DeleteObject(time);
    DestroySceneManager();
    CreateSceneManager();
}

namespace
{
// An XR device that may load the first scene itself; counts its starts.
class FirstSceneXR : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return false; }
    bool IsStereoEnabled() override { return false; }
    bool LoadsFirstScene() override { return loadsFirstScene; }
    void StartInsteadOfFirstScene() override
    {
        ++starts;
        loaderAtStart = GetFirstSceneLoader();
    }
    bool loadsFirstScene = false;
    int starts = 0;
    FirstSceneLoader loaderAtStart = nullptr;
};
} // namespace

// An XR device that loads the first scene itself is started in place of the player's
// load, after the preparation; one that does not is left alone.
TEST(FirstSceneTest, AnXRDeviceThatLoadsTheFirstSceneItselfIsStartedInstead)
{
    DestroySceneManager();
    CreateSceneManager();
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    s_ActiveSceneBeforeFirstScene = false;
    GetGlobalCallbacks().beforeFirstSceneLoad.Register(NoteActiveScene);
    FirstSceneXR xr;
    SetVRDeviceModule(&xr);

    for (const bool loadsItself : {true, false})
    {
        xr.loadsFirstScene = loadsItself;
        xr.starts = 0;
        PlayerLogCapture log;
        EXPECT_EQ(nullptr, PlayerLoadFirstLevel(true));
        EXPECT_TRUE(s_ActiveSceneBeforeFirstScene);
        EXPECT_EQ(loadsItself ? 1 : 0, xr.starts);
        // Started, it finds the player's load of the first scene to call.
        if (loadsItself)
        {
            EXPECT_EQ(&LoadFirstSceneFromBuildSettings, xr.loaderAtStart);
        }
        // The player's own load (here of a build without scenes) runs only without the hand-over.
        EXPECT_EQ(!loadsItself, log.Contains("The build holds no scene"));
    }

    SetVRDeviceModule(nullptr);
    GetGlobalCallbacks().beforeFirstSceneLoad.Unregister(NoteActiveScene);
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
    DestroySceneManager();
    CreateSceneManager();
}

// The first scene's load starts by detaching the roots of the DontDestroyOnLoad
// scene: the objects stay alive, in no scene.
TEST(FirstSceneTest, TheFirstSceneLoadDetachesTheDontDestroyOnLoadRoots)
{
    DestroySceneManager();
    CreateSceneManager();
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    GameObject* kept = NewPlayerTestObject<GameObject>();
    Transform* transform = NewPlayerTestObject<Transform>();
    kept->AddComponentAtEnd(transform);
    ASSERT_TRUE(manager.DontDestroyOnLoad(kept));
    ASSERT_EQ(1, manager.GetDontDestroyOnLoadScene().GetRootCount());
    {
        PlayerLogCapture log;
        EXPECT_EQ(nullptr, LoadFirstSceneFromBuildSettings(false));
    }
    EXPECT_TRUE(manager.GetDontDestroyOnLoadScene().IsRootListEmpty());
    EXPECT_EQ(nullptr, transform->GetSceneField());
    EXPECT_EQ(kept, transform->GetGameObjectPtr());

    DestroyObjectImmediate(kept);
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
    DestroySceneManager();
    CreateSceneManager();
}
