// The crash reporter's script switch under the real scripting runtime: false and deaf
// to writes while no reporter runs, the reporter's own switch while one does.
#include "Modules/web/crash/CrashReportHandlerBindings.h"
#include "Modules/web/crash/CrashReporter.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Sets the scripting runtime up once per process. The state is 0 before the first call, 1 when
// ready and 2 after a failure.
bool EnsureCrashScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before the first step, so each early return below leaves 2 behind and later
    // calls return false without trying again.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterCrashReportHandlerBindings();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.QuarnConnectModule.dll"}, "AnalyticsProbe.dll");
    if (manager == nullptr)
        return false;
    if (manager->ReloadAssembly() != 0 || scripting::FindClass("AnalyticsProbe.dll", "QuarnTests", "AnalyticsProbe") == nullptr)
    {
        ADD_FAILURE() << "the connected services' test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

// Runs a probe method by name and returns its string. A managed exception becomes the text
// "exception", which matches neither "True" nor "False" and so fails the comparison.
std::string Call(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("AnalyticsProbe.dll", "QuarnTests", "AnalyticsProbe"), method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

TEST(CrashReportHandlerScript, TheSwitchReachesOnlyARunningReporter)
{
    ASSERT_TRUE(EnsureCrashScriptRuntime());
    ASSERT_EQ(nullptr, GetCrashReportManagerOrNull());
    EXPECT_EQ("False", Call("CaptureOn"));
    // Another test in the same process may have registered the type already. If not, it has to be
    // registered and initialised before Produce can use its record.
    if (FindTypeByClassID(CrashReportManager::kClassID) == nullptr)
    {
        RegisterCrashReportManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    CrashReportManager* manager = static_cast<CrashReportManager*>(
        Object::Produce(&CrashReportManager::s_TypeRecord, &CrashReportManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The bindings look the manager up in this slot, so scripts reach it only from here on.
    GetManagerContext().SetManager(kManagerCrashReportManager, manager);
    // No session, no reporter.
    EXPECT_EQ("False", Call("CaptureOn"));

    // Called directly, which bypasses the session event and its settings checks. Making a reporter
    // posts nothing.
    manager->CreateReporter(EngineString("http://127.0.0.1:9/crash"), EngineString("proj"), 1);
    ASSERT_NE(nullptr, manager->GetReporter());
    EXPECT_EQ("False", Call("CaptureOff"));
    EXPECT_FALSE(manager->GetReporter()->GetCaptureExceptions());
    EXPECT_EQ("True", Call("CaptureOn"));
    EXPECT_TRUE(manager->GetReporter()->GetCaptureExceptions());

    manager->DestroyReporter();
    // The slot is emptied before the object is destroyed, so no lookup can return a freed manager.
    GetManagerContext().SetManager(kManagerCrashReportManager, nullptr);
    DestroyObjectImmediate(manager);
}
