// The input-system module against the scripting runtime: the managed methods it looks
// up (and what happens without them), the script calls, and the records and devices a
// probe script's handlers receive.
#include "Modules/InputSystem/InputSystemModule.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/utilities/FormatString.h"
#include "Modules/InputSystem/generated/NativeInputSystemBindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::multiset<std::string> s_InputNames;
MonoManager* s_Manager = nullptr;
bool s_WithModule = false;

void RecordInputName(const char* name, const void*)
{
    if (std::string(name).rfind("QuarnEngineInternal.Input.", 0) == 0)
        s_InputNames.insert(name);
}

// The scripting runtime with the engine's assemblies, and with or without the input
// module's assembly and the probe; switching reloads the domain.
bool EnsureInputScriptRuntime(bool withModule)
{
    if (s_Manager == nullptr)
    {
        if (!EnsureTestRuntime())
            return false;
        EnsureTestTypes();
        RegisterAllInternalCalls();
        scripting::SetInternalCallRegistrationObserver(RecordInputName);
        RegisterNativeInputSystemBindings();
        scripting::SetInternalCallRegistrationObserver(nullptr);
        VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
        s_Manager = static_cast<MonoManager*>(
            Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        if (s_Manager == nullptr)
        {
            ADD_FAILURE() << "no scripting manager";
            return false;
        }
        s_WithModule = !withModule;
    }
    if (s_WithModule == withModule)
        return true;
    std::vector<EngineString>& names = s_Manager->AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    names.push_back(withModule ? "QuarnEngine.InputModule.dll" : "QuarnEngine.MissingInputModule.dll");
    for (int i = 3; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    if (withModule)
        names.push_back("InputSystemProbe.dll");
    if (s_Manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the input test assemblies did not load";
        return false;
    }
    s_WithModule = withModule;
    return true;
}

std::string CallProbe(const char* method)
{
    ManagedClassPtr probe = scripting::FindClass("InputSystemProbe.dll", "QuarnTests", "InputSystemProbe");
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class InputSystemModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        InstallNativeInputStages();
    }
    void TearDown() override
    {
        RemoveNativeInputStages();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
    }
};
} // namespace

// Without the module's assembly each method is reported missing once, and records are
// dropped rather than kept for a handler that will never take them.
TEST_F(InputSystemModuleTest, WithoutTheAssemblyTheMethodsAreReportedAndNothingGrows)
{
    ASSERT_TRUE(EnsureInputScriptRuntime(false));
    CapturedLog log;
    NativeInputSystem::SendEvents();
    NativeInputSystem::SendEvents();
    NativeInputSystem::NotifyUpdate(3);
    for (const char* method : {"NotifyDeviceDiscovered", "NotifyEvents", "NotifyUpdate"})
        EXPECT_EQ(1u, log.Count(FormatString("Unable to find method %s in [QuarnEngine.InputModule.dll]QuarnEngineInternal.Input.NativeInputSystem",
                         method)
                                   .c_str()))
            << method << "\n"
            << log.Text();
    const NativeInputManagedMethods methods = GetNativeInputManagedMethods();
    EXPECT_FALSE(methods.deviceDiscovered || methods.events || methods.update);
    for (int i = 0; i < 500; ++i)
        NativeInputSystem::QueueIntegerEvent(kNativeInputKeyDown, 1, i, -1);
    EXPECT_EQ(0, NativeInputSystem::GetPendingEventCount());
}

TEST_F(InputSystemModuleTest, EveryScriptCallIsRegisteredOnce)
{
    ASSERT_TRUE(EnsureInputScriptRuntime(true));
    const std::string declared = CallProbe("InternalCallNames");
    std::set<std::string> seen;
    for (size_t start = 0; start < declared.size();)
    {
        const size_t end = declared.find('\n', start);
        seen.insert(declared.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(11u, seen.size()) << declared;
    for (const std::string& name : seen)
        EXPECT_EQ(1u, s_InputNames.count(name)) << name;
    EXPECT_EQ(11u, s_InputNames.size());
}

TEST_F(InputSystemModuleTest, TheProbesHandlersReceiveDevicesRecordsAndUpdates)
{
    ASSERT_TRUE(EnsureInputScriptRuntime(true));
    // The handles are looked up at the first flush of a domain (this test may be the
    // process's first to flush).
    NativeInputSystem::SendEvents();
    const NativeInputManagedMethods methods = GetNativeInputManagedMethods();
    EXPECT_TRUE(methods.deviceDiscovered && methods.events && methods.update);
    // Devices reported before any handler wait for the first one.
    const int32_t early = NativeInputSystem::ReportNewDevice("early", nullptr);
    NativeInputSystem::SendEvents();
    CallProbe("TakeLog");
    EXPECT_EQ("", CallProbe("Attach"));
    NativeInputSystem::SendEvents();
    EXPECT_EQ(FormatString("device %d early\nevents 0 null\n", early).c_str(), CallProbe("TakeLog"));

    // Script records of 8 to 256 bytes pass, 300 and 7 are dropped.
    EXPECT_EQ("", CallProbe("SendSizes"));
    NativeInputSystem::SendEvents();
    EXPECT_EQ("events 3\n SCRP 8 device -1\n SCRP 24 device 1\n SCRP 256 device 1\n", CallProbe("TakeLog"));

    // A script's device: the disconnect and reconnect records, no configuration or
    // output without a device object, the polling frequency's check, an update.
    const std::string calls = CallProbe("DeviceCalls");
    const int32_t id = early + 1;
    EXPECT_EQ(FormatString("%d null 0 refused time", id).c_str(), calls);
    EXPECT_EQ(60.0f, NativeInputSystem::GetPollingFrequency());
    EXPECT_EQ(FormatString("update 3\ndevice %d {\"interface\":\"Probe\"}\nevents 2\n DDIS 20 device %d\n DCON 20 device %d\n", id, id, id).c_str(),
        CallProbe("TakeLog"));

    // A handler that reports a device while discoveries are handed over.
    NativeInputSystem::ReportNewDevice("report another", nullptr);
    NativeInputSystem::FlushDeviceDiscoveries();
    NativeInputSystem::FlushDeviceDiscoveries();
    EXPECT_EQ(FormatString("device %d report another\nreported %d\ndevice %d from handler\n", id + 1, id + 2, id + 2).c_str(),
        CallProbe("TakeLog"));
}
