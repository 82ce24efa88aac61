#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"

#include <gtest/gtest.h>

#include <string>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// The scene events the engine assembly's SceneManager has received since the last
// call.
std::string TakeManagedSceneEvents()
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine.SceneManagement", "SceneManager", "TakeEvents"));
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}
}

TEST(SceneEventsTest, ScriptsHearOfActivationLoadsAndUnloadsWithTheScenesHandles)
{
    ASSERT_NE(nullptr, GetLoadedTestMonoManager());
    ASSERT_NE(nullptr, GetCoreScriptingClasses().Method(136));
    DestroySceneManager();
    CreateSceneManager();
    SceneManager& manager = GetSceneManager();
    TakeManagedSceneEvents();

    Scene* first = manager.CreateAndActivateScene();
    Scene* second = manager.CreateScene();
    const std::string firstHandle = std::to_string(first->GetHandle());
    const std::string secondHandle = std::to_string(second->GetHandle());
    EXPECT_TRUE(manager.SetActiveScene(second));
    manager.PushIntegratingScene(*first);
    manager.OnSceneLoadFinished(*first, 1);
    EXPECT_TRUE(manager.UnloadScene(*first));
    EXPECT_EQ("active 0 " + firstHandle + ";active " + firstHandle + " " + secondHandle + ";loaded " + firstHandle + " 1;unloaded " + firstHandle +
            ";",
        TakeManagedSceneEvents());

    second->DestroyLevelManagers();
    DestroySceneManager();
    CreateSceneManager();
}
