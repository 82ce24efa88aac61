// The managed side of the canvas update: QuarnEngine.UIModule.dll's
// Canvas.SendWillRenderCanvases, called by the registry once per canvas update.

#include "Modules/ui/tests/UITestSupport.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <string>

namespace
{
ManagedClassPtr s_Probe = nullptr;

bool EnsureUIScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    names.push_back("QuarnEngine.UIModule.dll");
    names.push_back("mscorlib.dll");
    names.push_back("UIProbe.dll");
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the UI test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("UIProbe.dll", "QuarnTests", "UIProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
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
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
    EXPECT_EQ("2", Probe("Updates"));
    ASSERT_EQ("unsubscribed", Probe("Unsubscribe"));
    Registry().WillRenderCanvases();
    EXPECT_EQ("2", Probe("Updates"));
}
} // namespace
