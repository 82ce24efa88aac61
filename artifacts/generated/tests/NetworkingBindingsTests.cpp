// The legacy networking calls, driven from the bindings tests' scripts
// (NetworkingProbe.cs): servers started through the player's network manager, the
// kept settings, view IDs, bit streams and network views over native records of the
// test's own.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/tests/FakeMasterServer.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
ManagedClassPtr NetworkingProbeClass()
{
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "NetworkingProbe");
    if (probe != nullptr || !EnsureTestRuntime())
        return probe;
    EnsureTestTypes();
    LoadBindingProbeAssemblies();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "NetworkingProbe");
}

std::string CallNetworkingProbe(const char* method, void* record = nullptr)
{
    ManagedClassPtr klass = NetworkingProbeClass();
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    if (record != nullptr)
        call.AddIntPtr(record);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class NetworkingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureTestRuntime());
        RegisterAllInternalCalls();
        networking::GetLegacyNetwork() = networking::LegacyNetworkState();
        networking::GetNetworkManager().Disconnect(0, true);
    }
    void TearDown() override
    {
        networking::GetNetworkManager().Disconnect(0, true);
        networking::GetLegacyNetwork() = networking::LegacyNetworkState();
    }
};

TEST_F(NetworkingBindingsTest, ServersStartThroughTheNetworkManagerAndBadConnectionsFail)
{
    CapturedLog log;
    EXPECT_EQ(CallNetworkingProbe("Connecting"), "0|1 True 0|-2|-4|-2|-2|0 False False 0 -1|0|True|System.NullReferenceException:|-1 0 0");
    EXPECT_EQ(log.Count("Empty host IP list given in Connect\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Failed to initialize network interface. Is the listen port already in use?"), 1u);
    EXPECT_EQ(log.Count("Failed to initialize network connection before connecting."), 1u);
    // The GUID connect asks the facilitator, whose default host resolves to nothing.
    EXPECT_EQ(log.Count("Failed to connect to NAT facilitator at 0.0.0.0:50005\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Failed to allocate view id because no NetworkView's were available to allocate from."), 1u);
}

// A script's connection is the player's manager's: it joins a server over loopback,
// becomes a client with the player ID the server gave it, and leaves on disconnection.
TEST_F(NetworkingBindingsTest, AScriptJoinsAServerThroughThePlayersNetworkManager)
{
    networking::NetworkManager server;
    ASSERT_EQ(0, server.InitializeServer(4, 0, false));
    const uintptr_t port = server.GetPeer().GetLocalPort();
    EXPECT_EQ(CallNetworkingProbe("Join", reinterpret_cast<void*>(port)), "0 0");
    networking::NetworkManager& client = networking::GetNetworkManager();
    for (int round = 0; round < 4 && client.GetPeerType() != networking::kPeerClient; ++round)
    {
        server.NetworkUpdate();
        client.NetworkUpdate();
    }
    ASSERT_EQ(1u, server.GetPlayers().size());
    EXPECT_EQ(CallNetworkingProbe("Joined"), "2 True False " + std::to_string(server.GetPlayers()[0].playerID));
    client.Disconnect(0, true);
    EXPECT_EQ(networking::kPeerDisconnected, client.GetPeerType());
}

TEST_F(NetworkingBindingsTest, SettingsOutliveADisconnectionButThePasswordDoesNot)
{
    EXPECT_EQ(CallNetworkingProbe("Settings"), "door False|0 True 30|192.0.2.7:1234|[]|True|4464|-2");
}

TEST_F(NetworkingBindingsTest, ViewIDsCompareAllThreeFieldsAndNameTheirKind)
{
    CapturedLog log;
    EXPECT_EQ(CallNetworkingProbe("ViewIDs"), "SceneID: 7 Level Prefix: 3|AllocatedID: 7|False True|True 0 False|True");
    EXPECT_TRUE(log.Contains("View ID AllocatedID: 7 not found during lookup. Strange behaviour may occur")) << log.Text();
}

TEST_F(NetworkingBindingsTest, BitStreamsPackInOrderAndRefuseWithoutAPacker)
{
    EXPECT_EQ(CallNetworkingProbe("DeadStream"), "System.NullReferenceException:CHECK_PTR|System.NullReferenceException:CHECK_PTR");
    networking::BitStreamPacker packer(false);
    EXPECT_EQ(CallNetworkingProbe("WriteStream", &packer), "True 1");
    packer.StartReading();
    EXPECT_EQ(CallNetworkingProbe("ReadStream", &packer), "True True -123456 True -2 Q 1,2,3 h\u00e9llo SceneID: 7 Level Prefix: 3");
}

TEST_F(NetworkingBindingsTest, ViewGroupsStayWithinThirtyTwoAndNothingIsSentUnconnected)
{
    CapturedLog log;
    networking::NetworkViewRecord record;
    record.name = "Ship";
    EXPECT_EQ(CallNetworkingProbe("Views", &record), "31|False|True|System.NullReferenceException:");
    EXPECT_EQ(log.Count("Groups must be between 0 and 31."), 2u) << log.Text();
    EXPECT_EQ(log.Count("Can't send RPC function since no connection was started."), 1u);
    EXPECT_TRUE(log.Contains("Player index 2 not found when setting scope in network view Ship"));
}

TEST_F(NetworkingBindingsTest, HostRegistrationChecksItsNamesThenTheServer)
{
    CapturedLog log;
    EXPECT_EQ(CallNetworkingProbe("Hosts"), "0");
    for (const char* message : {"Empty game type given during host registration, aborting", "Empty game name given during host registration, aborting",
             "It's not possible to register a host until it is running.", "Empty game type given in QueryHostList(), aborting query."})
        EXPECT_EQ(log.Count(message), 1u) << message << log.Text();
}

TEST_F(NetworkingBindingsTest, AScriptListsTheHostsOfTheMasterServer)
{
    FakeMasterServer fake;
    std::string addresses = "192.168.1.5";
    addresses.resize(16, '\0');
    addresses += "10.0.0.7";
    addresses.resize(32, '\0');
    fake.hostTable = FakeMasterServer::HostTable({FakeMasterServer::HostRow("Friday race", addresses, 25000, "77", "snacks")});
    networking::MasterServerInterface& master = networking::GetMasterServer();
    master.SetAddress(networking::SystemAddress{0, fake.peer.GetLocalPort()});
    EXPECT_EQ(CallNetworkingProbe("RequestHosts"), "127.0.0.1");
    for (int i = 0; i < 6; ++i)
    {
        fake.Pump();
        master.NetworkUpdate();
    }
    ASSERT_EQ(1u, fake.queries.size());
    EXPECT_EQ(CallNetworkingProbe("HostList"), "QuarnRacer|Friday race|192.168.1.5,10.0.0.7|25000|77|True|False|snacks|3/8;");
    master.NetworkShutdown();
    EXPECT_EQ(CallNetworkingProbe("HostList"), "");
}

TEST(LegacyNetworkAddresses, OnlyAnAddressOutsideThePrivateRangesIsPublic)
{
    struct Case
    {
        std::vector<uint32_t> addresses;
        bool isPublic;
    };
    const Case cases[] = {
        {{}, false},
        {{0x0A000005u, 0xC0A80102u, 0xAC1F0001u, 0xA9FE0303u}, false},
        {{0x0A000005u, 0x08080808u}, true},
        {{0xAC200001u}, true},  // 172.32.0.1, just past the private block
        {{0x0A000000u}, true},  // the network address itself is outside the range
        {{0xC0A8FFFFu}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networking::HaveAnyPublicAddress(c.addresses.data(), c.addresses.size()), c.isPublic) << c.addresses.size();
}
} // namespace
