#include "Modules/networking/RPCInvocation.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/NetworkScriptRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace networking;

// A call arriving on a thread the scripting runtime does not know runs nothing, is
// reported, and counts as done; on the main thread it runs.
TEST(LegacyRPCInvocation, ACallOnAThreadOutsideTheRuntimeIsSkippedAsDone)
{
    ASSERT_TRUE(EnsureNetworkScriptRuntime());
    networking::NetworkManager manager;
    ProbeScript probe("CallProbe");
    const ManagedMethodPtr method = probe.behaviour->FindScriptMethod("Ping");
    ASSERT_NE(nullptr, method);
    LogLines lines;
    bool done = false;
    std::thread worker([&] {
        BitStream empty;
        done = InvokeRPCMethod(manager, *probe.behaviour, method, empty, SystemAddress(), NetworkViewID(), 0, 0);
    });
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(lines.Contains("Thread is not attached to scripting runtime"));
    EXPECT_EQ(0, CallProbeInt("CallProbe", "TakeCalls"));

    BitStream empty;
    EXPECT_TRUE(InvokeRPCMethod(manager, *probe.behaviour, method, empty, SystemAddress(), NetworkViewID(), 0, 0));
    EXPECT_EQ(1, CallProbeInt("CallProbe", "TakeCalls"));
}

// A method with more parameters than a plain managed call carries is packed on the
// sending side and run on arrival with every value in its place; only a stream that
// ends inside the arguments is a mismatch.
TEST(LegacyRPCInvocation, AWideCallArrivesWithEveryArgument)
{
    ASSERT_TRUE(EnsureNetworkScriptRuntime());
    networking::NetworkManager manager;
    ProbeScript probe("WideCallProbe");
    ManagedMethodCall make;
    make.ConstructForMethod(
        scripting::FindMethodByNames(kNetworkProbeAssembly, "QuarnTests", "WideCallProbe", "MakeWideArguments"));
    ManagedObjectPtr exception = nullptr;
    const ManagedArrayPtr arguments = make.InvokeReturningArray(&exception);
    ASSERT_NE(nullptr, arguments);
    ASSERT_GT(scripting::GetMethodParameterCount(probe.behaviour->FindScriptMethod("Wide")),
              ManagedCallArguments::kMaxArguments);
    LogLines lines;
    BitStream sent;
    ASSERT_TRUE(PrepareRPC(*probe.holder, "Wide", sent, arguments, 0));

    struct Case
    {
        const char* name;
        size_t bytesCut;
        const char* received;
    };
    const Case cases[] = {
        {"the whole stream", 0, "-7|2.5|True|four|1,2,3|0,0,0.5,1|9,8,7|3|9|ten|11|False|13|1234"},
        {"the last byte cut", 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lines.Clear();
        BitStream arriving(sent.GetData(), sent.GetNumberOfBytesUsed() - c.bytesCut);
        InvokeRPC(manager, *probe.holder, "Wide", arriving, SystemAddress(), NetworkViewID(), 1234, 0);
        ManagedMethodCall take;
        take.ConstructForMethod(
            scripting::FindMethodByNames(kNetworkProbeAssembly, "QuarnTests", "WideCallProbe", "TakeLast"));
        EXPECT_EQ(c.received, std::string(take.InvokeReturningString(&exception).c_str()));
        EXPECT_EQ(c.bytesCut != 0, lines.Contains("Failed to invoke arriving RPC method because the parameters didn't "
                                                  "match the function declaration. 'Wide' of 'WideCallProbe'."));
    }
}

// Of two scripts with the same RPC method the first takes the call; an exception it
// throws is reported against that script, and the second then runs with the same
// arguments.
TEST(LegacyRPCInvocation, TheNextScriptRunsOnlyWhenTheFirstThrew)
{
    ASSERT_TRUE(EnsureNetworkScriptRuntime());
    networking::NetworkManager manager;
    ProbeScript probe("RelayFirstProbe");
    probe.AddScript("RelaySecondProbe");

    struct Case
    {
        int32_t count;
        int32_t firstRuns;
        int32_t secondRuns;
    };
    const Case cases[] = {
        {4, 1, 0},
        {-1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        BitStream arriving;
        arriving.WriteInt32(c.count);
        ReportContexts reports;
        LogLines lines;
        InvokeRPC(manager, *probe.holder, "Relay", arriving, SystemAddress(), NetworkViewID(), 0, 0);
        EXPECT_EQ(c.firstRuns, CallProbeInt("RelayFirstProbe", "TakeCalls"));
        EXPECT_EQ(c.secondRuns, CallProbeInt("RelaySecondProbe", "TakeCalls"));
        EXPECT_EQ(c.count < 0 ? probe.behaviour->GetInstanceID() : -1, reports.ContextOf("relay refused -1"));
    }
}
