#include "Runtime/Mono/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

MonoManager* GetLoadedTestMonoManager();

namespace
{
RuntimeInitializeOnLoadManager* s_RewrittenManager = nullptr;

void SetList(dynamic_array<int32_t>& list, std::initializer_list<int32_t> indices)
{
    list.clear();
    for (int32_t index : indices)
        list.push_back(index);
}

// Every list becomes 0, 0, 0 (the engine set-up), in place.
void RunOnLoadMethods_ReplaceLists()
{
    for (dynamic_array<int32_t>* list : {&s_RewrittenManager->m_BeforeQuarnMethodExecutionOrders, &s_RewrittenManager->m_BeforeMethodExecutionOrders,
             &s_RewrittenManager->m_AfterQuarnMethodExecutionOrders, &s_RewrittenManager->m_AfterMethodExecutionOrders})
        SetList(*list, {0, 0, 0});
}

// The methods of Game.RunOnLoadMethods and two that cannot be found, behind the
// indices the lists use.
enum MethodIndex : int32_t
{
    kEngineSetup,
    kGameSetup,
    kThrows,
    kReplacesLists,
    kMissingMethod,
    kOfMissingClass,
    kOfBrokenClassIndex,
};

class RunOnLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MonoManager* mono = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, mono);
        mono->LoadAssemblies(mono->GetAvailableAssemblies());
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            scripting::RegisterInternalCall("Game.RunOnLoadMethods::ReplaceLists", reinterpret_cast<const void*>(RunOnLoadMethods_ReplaceLists));
        }
        manager = static_cast<RuntimeInitializeOnLoadManager*>(Object::Produce(&RuntimeInitializeOnLoadManager::s_TypeRecord,
            &RuntimeInitializeOnLoadManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        s_RewrittenManager = manager;
        manager->m_AssemblyNames.push_back(EngineString("GameScripts.dll"));
        manager->m_NamespaceNames.push_back(EngineString("Game"));
        RuntimeInitializeOnLoadManager::ClassInfo present;
        present.m_ClassName = "RunOnLoadMethods";
        RuntimeInitializeOnLoadManager::ClassInfo stripped;
        stripped.m_ClassName = "StrippedFromTheBuild";
        manager->m_ClassInfos.push_back(present);
        manager->m_ClassInfos.push_back(stripped);
        const struct
        {
            int32_t classIndex;
            const char* name;
        } methods[] = {{0, "EngineSetup"}, {0, "GameSetup"}, {0, "Throws"}, {0, "ReplacesLists"}, {0, "NoSuchMethod"}, {1, "EngineSetup"},
            {7, "EngineSetup"}};
        for (const auto& each : methods)
        {
            RuntimeInitializeOnLoadManager::ClassMethodInfo method;
            method.m_ClassIndex = each.classIndex;
            method.m_MethodName = each.name;
            manager->m_ClassMethodInfos.push_back(method);
        }
        GetManagerContext().SetManager(kManagerRuntimeInitializeOnLoadManager, manager);
        TakeCalls();
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerRuntimeInitializeOnLoadManager, nullptr);
        DeleteObject(manager);
        s_RewrittenManager = nullptr;
    }

    static std::string TakeCalls()
    {
        ManagedMethodCall call;
        call.ConstructForMethodByNames("GameScripts.dll", "Game", "RunOnLoadMethods", "TakeCalls");
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningString(&exception).c_str();
    }

    RuntimeInitializeOnLoadManager* manager = nullptr;
};
} // namespace

TEST_F(RunOnLoadTest, EachPointRunsTheEngineListThenTheGameListPassingOverWhatIsMissing)
{
    SetList(manager->m_BeforeQuarnMethodExecutionOrders, {kEngineSetup});
    // Listed twice runs twice; a throw, a missing method or class and broken indices
    // do not stop the run.
    SetList(manager->m_BeforeMethodExecutionOrders, {kGameSetup, kThrows, kMissingMethod, kOfMissingClass, kOfBrokenClassIndex, 99, -1, kGameSetup});
    SetList(manager->m_AfterQuarnMethodExecutionOrders, {kGameSetup});
    SetList(manager->m_AfterMethodExecutionOrders, {kEngineSetup});
    manager->ExecuteMethods(true);
    EXPECT_EQ("EngineSetup GameSetup Throws GameSetup ", TakeCalls());
    manager->ExecuteMethods(false);
    EXPECT_EQ("GameSetup EngineSetup ", TakeCalls());
}

TEST_F(RunOnLoadTest, ARunFollowsTheListAsItWasWhenItStarted)
{
    SetList(manager->m_AfterMethodExecutionOrders, {kReplacesLists, kGameSetup, kGameSetup});
    manager->ExecuteMethods(false);
    EXPECT_EQ("ReplacesLists GameSetup GameSetup ", TakeCalls());
    EXPECT_EQ(3u, manager->m_AfterMethodExecutionOrders.size());
}

TEST_F(RunOnLoadTest, TheBeforePointRunsForTheFirstSceneLoadsOnly)
{
    SetList(manager->m_BeforeMethodExecutionOrders, {kGameSetup});
    // The class initialisers ran at start-up; another registration adds nothing.
    RegisterRunOnLoadSceneCallback();
    LoadAwakeQueue queue(kMemTempAlloc);
    const struct
    {
        int32_t loadKind;
        const char* calls;
    } cases[] = {{0, ""}, {1, ""}, {2, "GameSetup "}, {4, "GameSetup "}};
    for (const auto& each : cases)
    {
        GetGlobalCallbacks().sceneObjectsLoaded.Invoke(0, queue, each.loadKind);
        EXPECT_EQ(each.calls, TakeCalls()) << each.loadKind;
    }
}
