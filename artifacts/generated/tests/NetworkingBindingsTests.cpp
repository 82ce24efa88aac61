// The legacy networking calls, driven from the bindings tests' scripts
// (NetworkingProbe.cs): servers started through the player's network manager, the
// kept settings, view IDs, bit streams over native packers of the test's own, and
// network views over the component.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/FakeMasterServer.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
ManagedClassPtr NetworkingProbeClass()
{
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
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

std::string CallNetworkingProbeOn(const char* method, ManagedObjectPtr object, void* value = nullptr)
{
    ManagedClassPtr klass = NetworkingProbeClass();
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    call.AddObject(object);
    if (value != nullptr)
        call.AddIntPtr(value);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// A player of the call tests: a manager of the test's own with the receiver's call
// names registered, and a GameObject with a view of that manager and the receiver.
struct CallPlayer
{
    networking::NetworkManager manager;
    GameObject* gameObject = nullptr;
    int32_t gameObjectID = 0;
    networking::NetworkView* view = nullptr;

    CallPlayer()
    {
        // Wrappers made before the scripts load would not be bound.
        NetworkingProbeClass();
        manager.SetDebugLevel(0);
        for (const char* name : {"Hit", "Only", "Precise", "Plain", "Vanish", "Told"})
            manager.RegisterRPC(name, &networking::NetworkView::OnRPCReceived, &manager);
        gameObject = CreateGameObjectWithComponents("Caller", "Transform", nullptr);
        gameObjectID = gameObject->GetInstanceID();
        view = static_cast<networking::NetworkView*>(Object::Produce(
            &networking::NetworkView::s_TypeRecord, &networking::NetworkView::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        view->SetManager(&manager);
        gameObject->AddComponentAtEnd(view);
        view->Reset();
        EXPECT_EQ("added", CallNetworkingProbeOn("AddReceiver", scripting::GetManagedWrapper(view)));
    }
    ~CallPlayer()
    {
        // The clones network instantiation made here go first.
        std::vector<int32_t> clones;
        for (networking::NetworkView* other : manager.GetAllViews())
            if (other != view && other->GetGameObjectPtr() != nullptr)
                clones.push_back(other->GetGameObjectPtr()->GetInstanceID());
        for (int32_t id : clones)
            DestroyObjectImmediate(FindInstanceIDInTable(id));
        DestroyObjectImmediate(FindInstanceIDInTable(gameObjectID));
    }
    CallPlayer(const CallPlayer&) = delete;
    ManagedObjectPtr View() { return scripting::GetManagedWrapper(view); }
};

void UpdateAll(std::initializer_list<CallPlayer*> players)
{
    for (int round = 0; round < 4; ++round)
        for (CallPlayer* player : players)
            player->manager.NetworkUpdate();
}

void JoinAll(CallPlayer& server, std::initializer_list<CallPlayer*> clients)
{
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    for (CallPlayer* client : clients)
    {
        ASSERT_EQ(0, client->manager.Connect("127.0.0.1", server.manager.GetPeer().GetLocalPort(), 0, ""));
        UpdateAll({&server, client});
        ASSERT_EQ(networking::kPeerClient, client->manager.GetPeerType());
    }
    const networking::NetworkViewID id = server.manager.AllocateViewID();
    server.view->SetViewID(id);
    for (CallPlayer* client : clients)
        client->view->SetViewID(id);
}

class NetworkingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureTestRuntime());
        RegisterAllInternalCalls();
        networking::GetNetworkManager().Disconnect(0, true);
    }
    void TearDown() override
    {
        networking::GetNetworkManager().Disconnect(0, true);
    }
};

TEST_F(NetworkingBindingsTest, ServersStartThroughTheNetworkManagerAndBadConnectionsFail)
{
    CapturedLog log;
    // A view ID allocated after the disconnection comes from the free numbers the
    // server's own batch left: the allocator keeps its last state.
    EXPECT_EQ(CallNetworkingProbe("Connecting"), "0|1 True 0|-2|-4|-2|-2|0 False False 0 -1|0|False|System.NullReferenceException:|-1 0 0");
    EXPECT_EQ(log.Count("Empty host IP list given in Connect\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Failed to initialize network interface. Is the listen port already in use?"), 1u);
    EXPECT_EQ(log.Count("Failed to initialize network connection before connecting."), 1u);
    // The GUID connect asks the facilitator, whose default host resolves to nothing.
    EXPECT_EQ(log.Count("Failed to connect to NAT facilitator at 0.0.0.0:50005\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Failed to allocate view id because no NetworkView's were available to allocate from."), 0u);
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
    // The server's accept told the client the address it sees: loopback and its port.
    EXPECT_EQ(CallNetworkingProbe("ExternalAddress"), "127.0.0.1 " + std::to_string(client.GetPeer().GetLocalPort()));
    client.Disconnect(0, true);
    EXPECT_EQ(networking::kPeerDisconnected, client.GetPeerType());
}

// Network.connections is the player table in order, a leaving player's entry too
// while its scripts are told; a number no entry has, or the proxy's -2 without a proxy,
// has the GUID text "0".
TEST_F(NetworkingBindingsTest, ConnectionsAndGUIDsFollowThePlayerTable)
{
    networking::NetworkManager& server = networking::GetNetworkManager();
    ASSERT_EQ(0, server.InitializeServer(4, 0, false));
    networking::NetworkManager client;
    client.SetDebugLevel(-1);
    ASSERT_EQ(0, client.Connect("127.0.0.1", server.GetPeer().GetLocalPort(), 0, ""));
    for (int round = 0; round < 4; ++round)
    {
        server.NetworkUpdate();
        client.NetworkUpdate();
    }
    ASSERT_EQ(1u, server.GetPlayers().size());
    const std::string id = std::to_string(server.GetPlayers()[0].playerID);
    EXPECT_EQ(id, CallNetworkingProbe("Connections"));
    EXPECT_EQ(server.GetPlayers()[0].guidText,
              CallNetworkingProbe("PlayerGUID", reinterpret_cast<void*>(uintptr_t(server.GetPlayers()[0].playerID))));
    EXPECT_EQ("0", CallNetworkingProbe("PlayerGUID", reinterpret_cast<void*>(uintptr_t(7))));
    EXPECT_EQ("0", CallNetworkingProbe("PlayerGUID", reinterpret_cast<void*>(intptr_t(-2))));

    ASSERT_EQ("watching", CallNetworkingProbe("WatchLeaving"));
    client.Disconnect(200, true);
    for (int round = 0; round < 4 && !server.GetPlayers().empty(); ++round)
        server.NetworkUpdate();
    EXPECT_TRUE(server.GetPlayers().empty());
    EXPECT_EQ(id + ":" + id, CallNetworkingProbe("Left"));
}

// The closing NAT test runs against a tester whose built-in name does not resolve: it
// cannot reach the tester (-2).
TEST_F(NetworkingBindingsTest, SettingsOutliveADisconnectionButThePasswordDoesNot)
{
    CapturedLog log;
    EXPECT_EQ(CallNetworkingProbe("Settings"), "door False|0 True 30|192.0.2.7:1234|[]|True|4464|-2");
    EXPECT_EQ(log.Count("Cannot resolve connection tester address"), 1u) << log.Text();
}

// What a project's stored settings gave the player's manager is what scripts read.
TEST_F(NetworkingBindingsTest, ScriptsReadTheSettingsOfThePlayersManager)
{
    networking::NetworkManager& manager = networking::GetNetworkManager();
    manager.SetSendRate(40.0f);
    manager.SetDebugLevel(2);
    manager.SetMinimumAllocatableViewIDs(250);
    EXPECT_EQ(CallNetworkingProbe("ManagerSettings"), "40 2 250");
    manager.SetSendRate(15.0f);
    manager.SetDebugLevel(0);
    manager.SetMinimumAllocatableViewIDs(100);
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
    networking::BitStream bits;
    networking::StatePacker writer(bits, false);
    EXPECT_EQ(CallNetworkingProbe("WriteStream", &writer), "True 1");
    networking::StatePacker reader(bits, true);
    EXPECT_EQ(CallNetworkingProbe("ReadStream", &reader), "True True -123456 True -2 Q 1,2,3 h\u00e9llo SceneID: 7 Level Prefix: 3");
}

TEST_F(NetworkingBindingsTest, ViewGroupsStayWithinThirtyTwoAndNothingIsSentUnconnected)
{
    CapturedLog log;
    EnsureTestTypes();
    auto* view = static_cast<networking::NetworkView*>(Object::Produce(
        &networking::NetworkView::s_TypeRecord, &networking::NetworkView::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    view->SetViewID(networking::NetworkViewID{0, 12, 0});
    EXPECT_EQ(CallNetworkingProbe("Views", view), "31|False|True|System.NullReferenceException:");
    EXPECT_EQ(view->GetGroup(), 31);
    EXPECT_EQ(log.Count("Groups must be between 0 and 31."), 2u) << log.Text();
    EXPECT_EQ(log.Count("Can't send RPC function since no connection was started."), 1u);
    EXPECT_TRUE(log.Contains("Player index 2 not found when setting scope in network view AllocatedID: 12"));
    DeleteObject(view);
}

// A script's call reaches the receiver's method on the players its mode names, its
// arguments read back as written and the sender and view filled in by the receiver.
TEST_F(NetworkingBindingsTest, ScriptCallsRunOnThePlayersTheirModeNames)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    const std::string clientID = std::to_string(client.manager.GetPlayerID());

    EXPECT_EQ("Hit 7 seven [1,2,3] 1,2,3 from 0 view AllocatedID: 1;", CallNetworkingProbeOn("CallAll", server.View()));
    UpdateAll({&server, &client});
    EXPECT_EQ("Hit 7 seven [1,2,3] 1,2,3 from 0 view AllocatedID: 1;", CallNetworkingProbe("Calls"));

    EXPECT_EQ("", CallNetworkingProbeOn("CallOthers", client.View()));
    UpdateAll({&server, &client});
    EXPECT_EQ("Hit 8 eight [] 0,0,0 from " + clientID + " view AllocatedID: 1;", CallNetworkingProbe("Calls"));
    EXPECT_TRUE(server.manager.GetBufferedRPCs().empty());
}

// A message info the caller supplies travels as nothing: every player that runs the
// call fills it in, wherever the method declares it.
TEST_F(NetworkingBindingsTest, ASuppliedMessageInfoIsFilledByEachReceiver)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    EXPECT_EQ("Told 6 from 0 view AllocatedID: 1;", CallNetworkingProbeOn("CallWithInfo", server.View()));
    UpdateAll({&server, &client});
    EXPECT_EQ("Told 6 from 0 view AllocatedID: 1;", CallNetworkingProbe("Calls"));
}

// A call that destroys its GameObject where it runs first is still sent: the client's
// copy runs it too.
TEST_F(NetworkingBindingsTest, ACallMayDestroyItsOwnViewWhereItRunsFirst)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    EXPECT_EQ("Vanish;", CallNetworkingProbeOn("CallVanish", server.View()));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(server.gameObjectID));
    UpdateAll({&server, &client});
    EXPECT_EQ("Vanish;", CallNetworkingProbe("Calls"));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(client.gameObjectID));
}

// A client's call for another client goes through the server, which passes it on
// without running it; a server's call for a player nobody is connected as is refused.
TEST_F(NetworkingBindingsTest, ACallForOnePlayerRunsOnlyThere)
{
    EnsureTestTypes();
    CallPlayer server, first, second;
    JoinAll(server, {&first, &second});
    CapturedLog log;
    EXPECT_EQ("", CallNetworkingProbeOn("CallPlayer", first.View(), reinterpret_cast<void*>(uintptr_t(second.manager.GetPlayerID()))));
    UpdateAll({&server, &first, &second});
    UpdateAll({&server, &first, &second});
    EXPECT_EQ("Hit 9 nine [4] 0,1,0 from 0 view AllocatedID: 1;", CallNetworkingProbe("Calls"));

    EXPECT_EQ("", CallNetworkingProbeOn("CallPlayer", server.View(), reinterpret_cast<void*>(uintptr_t(40))));
    EXPECT_EQ(1u, log.Count("Can't send RPC function because the target is not connected to the server.")) << log.Text();
}

// Arguments that do not fit the declaration, and methods that cannot be called, send
// nothing and run nothing.
TEST_F(NetworkingBindingsTest, CallsWhoseArgumentsDoNotFitAreRefused)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    CapturedLog log;
    EXPECT_EQ("", CallNetworkingProbeOn("BadCalls", server.View()));
    UpdateAll({&server, &client});
    EXPECT_EQ("", CallNetworkingProbe("Calls"));
    for (const char* message : {
             "Sending RPC 'Hit' failed because the number of supplied parameters doesn't match the rpc declaration. Expected 5 but got 0 parameters.",
             "Sending RPC failed because 'Hit' parameter 2 was null",
             "Sending RPC failed because 'Only' parameter 0 didn't match the RPC declaration. Expected 'Single' but got 'Int32'",
             "Sending RPC failed because 'Precise' parameter 0 (Double) is not supported.",
             "RPC call failed because the function 'Plain' in 'NetworkingCallReceiver' does not have the RPC attribute.",
             "RPC call failed because the function 'Missing' does not exist in the any script attached to'Caller'",
         })
        EXPECT_EQ(1u, log.Count(message)) << message << "\n" << log.Text();
}

// An observed script packs its own state: the server's reaches the client's script,
// then only a change does. The writing script is told no sender and no time.
TEST_F(NetworkingBindingsTest, AnObservedScriptSynchronisesItsOwnState)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    EXPECT_EQ("set", CallNetworkingProbeOn("SetState", server.View(), reinterpret_cast<void*>(uintptr_t(5))));
    EXPECT_EQ("set", CallNetworkingProbeOn("SetState", client.View(), reinterpret_cast<void*>(uintptr_t(1))));
    server.manager.SendStateUpdates();
    EXPECT_EQ("sender -1 time -1", CallNetworkingProbe("Written"));
    UpdateAll({&server, &client});
    EXPECT_EQ("state 5 n5 from 0;", CallNetworkingProbe("Calls"));
    server.manager.SendStateUpdates();
    UpdateAll({&server, &client});
    EXPECT_EQ("", CallNetworkingProbe("Calls"));
    EXPECT_EQ("set", CallNetworkingProbeOn("SetState", server.View(), reinterpret_cast<void*>(uintptr_t(6))));
    server.manager.SendStateUpdates();
    UpdateAll({&server, &client});
    EXPECT_EQ("state 6 n6 from 0;", CallNetworkingProbe("Calls"));
}

// The scripts of a network-instantiated object hear of it on every player, the sender
// being the player that instantiated it.
TEST_F(NetworkingBindingsTest, InstantiatedScriptsHearWhoInstantiatedThem)
{
    EnsureTestTypes();
    CallPlayer server, client;
    JoinAll(server, {&client});
    auto* table = static_cast<networking::StoredNetworkManager*>(Object::Produce(&networking::StoredNetworkManager::s_TypeRecord,
        &networking::StoredNetworkManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    table->Reset();
    table->AddPrefab(GUID(1, 2, 3, 4), server.gameObject->GetInstanceID());
    server.manager.SetPrefabTable(table);
    client.manager.SetPrefabTable(table);

    ASSERT_NE(nullptr, server.manager.Instantiate(*server.gameObject, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    EXPECT_EQ("Instantiated Caller(Clone) from 0;", CallNetworkingProbe("Calls"));
    UpdateAll({&server, &client});
    EXPECT_EQ("Instantiated Caller(Clone) from 0;", CallNetworkingProbe("Calls"));

    const std::string clientID = std::to_string(client.manager.GetPlayerID());
    ASSERT_NE(nullptr, client.manager.Instantiate(*server.gameObject, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    UpdateAll({&server, &client});
    EXPECT_EQ("Instantiated Caller(Clone) from " + clientID + ";Instantiated Caller(Clone) from " + clientID + ";",
        CallNetworkingProbe("Calls"));
    server.manager.SetPrefabTable(nullptr);
    client.manager.SetPrefabTable(nullptr);
    DeleteObject(table);
}

// The player's manager tells the scripts of every active GameObject of its
// connection's events: a server of its start and of each player joining and leaving,
// a client of its joining.
TEST_F(NetworkingBindingsTest, ThePlayersManagerTellsScriptsOfConnections)
{
    EnsureTestTypes();
    CallPlayer listener;
    CallNetworkingProbe("Calls");
    networking::NetworkManager& server = networking::GetNetworkManager();
    ASSERT_EQ(0, server.InitializeServer(4, 0, false));
    networking::NetworkManager client;
    ASSERT_EQ(0, client.Connect("127.0.0.1", server.GetPeer().GetLocalPort(), 0, ""));
    for (int round = 0; round < 4; ++round)
    {
        server.NetworkUpdate();
        client.NetworkUpdate();
    }
    ASSERT_EQ(networking::kPeerClient, client.GetPeerType());
    const std::string id = std::to_string(client.GetPlayerID());
    client.Disconnect(200, true);
    for (int round = 0; round < 4; ++round)
        server.NetworkUpdate();
    EXPECT_EQ("server initialized 0;player connected " + id + ";player disconnected " + id + ";", CallNetworkingProbe("Calls"));
    server.Disconnect(0, true);

    // The player's manager as a client.
    networking::NetworkManager other;
    ASSERT_EQ(0, other.InitializeServer(4, 0, false));
    ASSERT_EQ(0, server.Connect("127.0.0.1", other.GetPeer().GetLocalPort(), 0, ""));
    for (int round = 0; round < 4; ++round)
    {
        other.NetworkUpdate();
        server.NetworkUpdate();
    }
    EXPECT_EQ("connected to server;", CallNetworkingProbe("Calls"));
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

// The player's master server tells the scripts of every active GameObject of its events,
// as its network manager tells them of connections: registrations without a game type
// or a game name are refused with events 0 and 1.
TEST_F(NetworkingBindingsTest, ThePlayersMasterServerTellsScriptsOfItsEvents)
{
    EnsureTestTypes();
    CallPlayer listener;
    CallNetworkingProbe("Calls");
    networking::MasterServerInterface& master = networking::GetMasterServer();
    // Far from any earlier registration of this process, which would hold these back.
    master.SetClock([](void*) { return 1.0e9; }, nullptr);
    master.RegisterHost("", "Friday race", "");
    master.RegisterHost("QuarnRacer", "", "");
    master.SetClock(nullptr, nullptr);
    EXPECT_EQ("master server event 0;master server event 1;", CallNetworkingProbe("Calls"));
}
} // namespace
