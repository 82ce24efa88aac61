// The managed side of the canvas update: QuarnEngine.UIModule.dll's
// Canvas.SendWillRenderCanvases, called by the registry once per canvas update.

#include "Modules/ui/tests/UITestSupport.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Modules/ui/UIModule.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
// Null until EnsureUIScriptRuntime has succeeded. Probe uses it unchecked, so each test in
// UIScriptTest asserts that setup first.
ManagedClassPtr s_Probe = nullptr;
// A vector rather than a set, so that both the order of registration and any duplicate stay
// visible to the test that checks the names.
std::vector<std::string> s_UINames;

// Starts the managed runtime on the first call and hands back the remembered outcome on later
// calls, so the tests of one process share a single domain and probe class.
bool EnsureUIScriptRuntime()
{
    // 0 is not tried yet, 1 is ready, 2 is failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before any work: every early return below then leaves 2 behind, and later
    // tests fail at their first assertion instead of repeating a half-finished start.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    // The observer is set only around RegisterUIInternalCalls, so names reported by
    // RegisterAllInternalCalls just before do not enter s_UINames.
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_UINames.push_back(name); });
    RegisterUIInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.UIModule.dll"}, "UIProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the UI test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("UIProbe.dll", "QuarnTests", "UIProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// Runs a probe method by name and returns its string. A managed exception comes back as the text
// "exception", so a comparison fails with a readable difference.
std::string Probe(const char* method, Object* argument = nullptr)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    // Without an argument nothing is pushed, so the method is invoked with no parameters.
    if (argument != nullptr)
        call.AddObject(scripting::GetManagedWrapper(argument));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class UIScriptTest : public UITest
{
};

TEST_F(UIScriptTest, ScriptsHearEachCanvasUpdateOnce)
{
    ASSERT_TRUE(EnsureUIScriptRuntime());
    ASSERT_EQ("subscribed", Probe("Subscribe"));
    Registry().WillRenderCanvases();
    EXPECT_EQ("1", Probe("Updates"));
    // The second update comes through the player loop's table instead of a direct call. The count
    // going from 1 to 2 shows that the hook raises the event exactly once.
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
    EXPECT_EQ("2", Probe("Updates"));
    ASSERT_EQ("unsubscribed", Probe("Unsubscribe"));
    // The count must stay at 2 after unsubscribing, although the registry still runs its update.
    Registry().WillRenderCanvases();
    EXPECT_EQ("2", Probe("Updates"));
}

// The player loads one domain per process: the first canvas update of a domain needs
// a process of its own.
using UIScriptDeathTest = UITest;

TEST_F(UIScriptDeathTest, TheCanvasUpdateMethodIsKeptInAScriptManagerCell)
{
    // The threadsafe style runs the test binary again for the child, which therefore starts
    // without the domain that other tests may have loaded in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means that the runtime did not start, 3 that the assemblies did not load. Codes
    // from 10 up carry the two counts.
    EXPECT_EXIT(
        {
            if (!EnsureTestRuntime())
                std::exit(2);
            RegisterAllInternalCalls();
            RegisterUIInternalCalls();
            VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
            MonoManager* manager = MakeTestMonoManager({"QuarnEngine.UIModule.dll"}, nullptr, false);
            if (manager == nullptr || manager->ReloadAssembly() != 0)
                std::exit(3);
            MemoryManager& memory = GetMemoryManager();
            memory.InitializeMainThread();
            uint64_t cells[2] = {};
            for (uint64_t& count : cells)
            {
                // Reset on every pass, so the second count holds only what the second update
                // allocated and is not a running total.
                memory.ResetLabelAllocationCounts();
                memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
                Registry().WillRenderCanvases();
                memory.SetLabelCounting(false);
                // A mismatch can be read from the exit code: counts of 1 and 1 give 10 + 1 * 4 + 1
                // = 15, and counts of 0 and 0 give 10.
                count = memory.GetLabelAllocationCount(kMemScriptManager);
            }
            // One cell at the first update, none at the next.
            std::exit(cells[0] == 1 && cells[1] == 0 ? 0 : int(10 + cells[0] * 4 + cells[1]));
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(UIScriptTest, TheCallsAreRegisteredOnceEachInTheirOrder)
{
    ASSERT_TRUE(EnsureUIScriptRuntime());
    EXPECT_EQ(83u, s_UINames.size());
    // A set drops duplicates, so equal sizes prove that no name was registered twice.
    EXPECT_EQ(std::set<std::string>(s_UINames.begin(), s_UINames.end()).size(), s_UINames.size());
    EXPECT_EQ("QuarnEngine.Canvas::GetDefaultCanvasMaterial", s_UINames.front());
    // The index is zero-based: this is the 42nd registered call. Adding or moving a call before it
    // shifts this check.
    EXPECT_EQ("QuarnEngine.CanvasGroup::get_alpha", s_UINames[41]);
    EXPECT_EQ("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", s_UINames.back());
}

TEST_F(UIScriptTest, ScriptsDriveCanvasesRenderersAndGroups)
{
    ASSERT_TRUE(EnsureUIScriptRuntime());
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    EXPECT_EQ("0/0.1 0.0001 ScreenSpaceOverlay 4 True same 0", Probe("CanvasCase", canvas));
    // Read back through the native object, to show that the script's value reached the canvas and
    // not just its managed wrapper.
    EXPECT_EQ(4, canvas->GetSortingOrder());

    CanvasRenderer* renderer = Add<CanvasRenderer>(MakeUIObject("element", rootObject));
    EXPECT_EQ("System.ArgumentException 2 System.ArgumentException 0 0.75 0.50 True -1 False", Probe("RendererCase", renderer));
    EXPECT_EQ(2, renderer->GetMaterialCount()) << "a negative count changes nothing";
    // 0.5 has an exact float representation, so an exact comparison works here.
    EXPECT_EQ(0.5f, renderer->GetColor().a);

    CanvasGroup* group = Add<CanvasGroup>(rootObject);
    EXPECT_EQ("1.0 True True", Probe("GroupCase", group));
    EXPECT_TRUE(group->GetIgnoreParentGroups());
}

TEST_F(UIScriptTest, VertexStreamsConvertBothWaysAndRefuseShortStreams)
{
    ASSERT_TRUE(EnsureUIScriptRuntime());
    EXPECT_EQ("3 1,1,6 8 System.ArgumentOutOfRangeException 3 3:5 0,1,2 0", Probe("StreamCase"));
}
TEST_F(UIScriptTest, TheVertexStreamIsBuiltInTemporaryMemory)
{
    ASSERT_TRUE(EnsureUIScriptRuntime());
    ASSERT_EQ("4096 2", Probe("LongStream")) << "the classes are looked up before counting";
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // Only this call is counted. Its result is compared after counting stops, which keeps the
    // assertion's own work out of the measurement.
    const std::string result = Probe("LongStream");
    memory.SetLabelCounting(false);
    EXPECT_EQ("4096 2", result);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}
} // namespace
