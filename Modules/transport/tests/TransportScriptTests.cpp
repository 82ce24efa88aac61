// The transport's script calls on its own assembly: a probe script configures,
// opens hosts on 127.0.0.1, connects, exchanges messages and meets the refusals.
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportBindings.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Text and Number look up their methods on this class. It stays null until
// EnsureTransportScriptRuntime succeeds, so each test asserts that function before it calls either
// helper.
ManagedClassPtr s_Probe = nullptr;

// Sets the script runtime up at most once per process and gives later tests the remembered
// outcome: s_State is 0 before the first attempt, 1 when the probe class was found and 2 after a
// failure.
bool EnsureTransportScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before the work starts, so each early return below leaves a failure behind
    // and the next test stops at its assertion instead of loading everything again.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterTransportInternalCalls();
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.Networking.dll"}, "TransportProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the transport test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("TransportProbe.dll", "QuarnTests", "TransportProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// Calls a probe method and returns its text. A negative argument, the default, means the method
// takes none, so a negative number cannot be passed on. A managed exception comes back as the word
// "exception", which then shows up in the failed comparison.
std::string Text(const char* method, int32_t argument = -1)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    if (argument >= 0)
        call.AddInt(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // The characters are copied into the returned std::string before result is destroyed.
    return exception != nullptr ? "exception" : result.c_str();
}

// The same for methods that return an integer; -99 stands for a managed exception, so a caller
// must not expect -99 as a real result.
int32_t Number(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    ManagedObjectPtr exception = nullptr;
    int32_t result = call.InvokeReturningInt(&exception);
    return exception != nullptr ? -99 : result;
}
} // namespace

TEST(TransportScript, ConfigurationCallsAndTheirExceptions)
{
    ASSERT_TRUE(EnsureTransportScriptRuntime());
    LogCapture log;
    EXPECT_EQ("channel 0;size 1;qos Reliable;requested channel greater than channel size;PacketSize is too small;GetRef;"
              "Before using the library you should call Init() and do not forget to call Shutdown() afterwards;"
              "topology is not defined;max 2000;",
        Text("ConfigurationCalls"));
}

TEST(TransportScript, TwoHostsConnectAndExchangeFromScript)
{
    ASSERT_TRUE(EnsureTransportScriptRuntime());
    LogCapture log;
    int32_t server = Number("OpenServer");
    ASSERT_EQ(0, server);
    uint8_t error = 0;
    // The port is read from the native host and handed to the script, so the second script call
    // depends on the host that OpenServer left open.
    int32_t port = qnet::GetQNetTransportHostManager()->FindHost(server, error)->GetPort();
    EXPECT_EQ("connect True Ok;send True;DataEvent 100 99;peer 127.0.0.1 True;messages 1;rtt of no connection WrongConnection;"
              "beyond False WrongOperation;null False WrongOperation;"
              "receive beyond WrongOperation;receive after it Ok;simulated 0 Timeout;disconnect True;removed True;started False;",
        Text("ConnectAndExchange", port));
    // Exact counts: a message logged twice fails as well as a missing one.
    EXPECT_EQ(1, log.Count("Before call Receive function, error should be set to OK"));
    EXPECT_EQ(1, log.Count("Data buffer is not initialized"));
    EXPECT_EQ(1, log.Count("network simulation allowed only for editor or developer build or in debug mode only"));
}

TEST(TransportScript, EveryRegisteredCallHasItsManagedMethod)
{
    ASSERT_TRUE(EnsureTransportScriptRuntime());
    std::vector<const char*> names = GetTransportInternalCallNames();
    // Adding or removing a registered call means changing this number too.
    EXPECT_EQ(127u, names.size());
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        std::string full(name);
        size_t separator = full.find("::");
        ASSERT_NE(std::string::npos, separator);
        std::string type = full.substr(0, separator);
        // The last dot parts namespace from class, as a namespace may hold dots itself: "A.B.C::D"
        // gives namespace "A.B", class "C" and method "D".
        size_t dot = type.rfind('.');
        ManagedClassPtr klass = scripting::FindClass("QuarnEngine.Networking.dll", type.substr(0, dot).c_str(),
            type.substr(dot + 1).c_str());
        ASSERT_NE(nullptr, klass);
        EXPECT_NE(nullptr, scripting::FindMethodInClass(klass, full.substr(separator + 2).c_str()));
    }
}

TEST(TransportScript, FixedAnswersSceneIdsAndRefusals)
{
    ASSERT_TRUE(EnsureTransportScriptRuntime());
    // The scene-id counter lives as long as the process.
    ResetTransportSceneIdsForTests();
    LogCapture log;
    // The scene numbers in this text hold only when the counter starts from its reset value,
    // whatever ran earlier in the process.
    EXPECT_EQ("rate 00;scene 6 7;scene 9;asset '';"
              "Before using the library you should call Init() and do not forget to call Shutdown() afterwards;"
              "topology is not defined;multicast beyond False WrongOperation;multicast True True False;"
              "discovery False WrongOperation False;sender '' WrongOperation;queued False WrongConnection;sent 0 0;"
              "ws False WrongHost;ws info '' WrongOperation;",
        Text("FixedAndRefusedCalls"));
    EXPECT_EQ(1, log.Count("No Multicast operation was invoked"));
    EXPECT_EQ(1, log.Count("No diecovery message received"));
    EXPECT_EQ(1, log.Count("web socket host doesn't exist")) << "the connection information of the web-socket host says nothing";
}
