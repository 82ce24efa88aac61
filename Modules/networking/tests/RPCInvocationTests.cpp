#include "Modules/networking/RPCInvocation.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/NetworkScriptRuntime.h"

#include <gtest/gtest.h>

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
