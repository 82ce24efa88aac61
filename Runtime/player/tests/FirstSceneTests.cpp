#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/player/FirstScene.h"
#include "Runtime/player/TimeManager.h"
#include "Runtime/player/settings/BuildSettings.h"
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
