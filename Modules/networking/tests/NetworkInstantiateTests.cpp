#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/PeerKitHelpers.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using namespace networking;

namespace
{
// A script's Destroy without delay ends objects at the end of the frame; here the
// end of the frame is now.
void DestroyNow(Object* object, DelayedCallFunction callback, void* userData, float, DelayedCallCleanupFunction cleanup,
                float)
{
    callback(object, userData);
    if (cleanup != nullptr)
        cleanup(userData);
}

const GUID kShipGUID = GUID(0x10u, 0x20u, 0x30u, 0x40u);

// A prefab "Ship" with a view on its root and one on its child "Turret", in the
// table every player of the test looks prefabs up in.
struct Project
{
    ScheduleDelayedCallFunction previousScheduler = GetDelayedCallScheduler();
    GameObject* ship = CreateGameObjectWithComponents("Ship", "Transform", "NetworkView", nullptr);
    GameObject* turret = CreateGameObjectWithComponents("Turret", "Transform", "NetworkView", nullptr);
    StoredNetworkManager* table = static_cast<StoredNetworkManager*>(Object::Produce(
        &StoredNetworkManager::s_TypeRecord, &StoredNetworkManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));

    Project()
    {
        SetDelayedCallScheduler(&DestroyNow);
        turret->GetTransformPtr()->SetParent(ship->GetTransformPtr());
        table->Reset();
        table->AddPrefab(kShipGUID, ship->GetInstanceID());
    }
    ~Project()
    {
        DestroyObjectImmediate(ship);
        DeleteObject(table);
        SetDelayedCallScheduler(previousScheduler);
    }
    Project(const Project&) = delete;
};

struct Player
{
    networking::NetworkManager manager;
    explicit Player(const Project& project)
    {
        manager.SetDebugLevel(0);
        manager.SetPrefabTable(project.table);
    }
    // The GameObject of the view with the ID, or null.
    GameObject* Find(const NetworkViewID& viewID)
    {
        for (NetworkView* view : manager.GetAllViews())
            if (view->GetViewID() == viewID && view->GetEnabled())
                return view->GetGameObjectPtr();
        return nullptr;
    }
    // Every GameObject with a view of this player's manager, each once.
    ~Player()
    {
        std::vector<int32_t> roots;
        for (NetworkView* view : manager.GetAllViews())
            if (GameObject* gameObject = view->GetGameObjectPtr())
                if (gameObject->GetTransformPtr()->GetParent() == nullptr)
                    roots.push_back(gameObject->GetInstanceID());
        for (int32_t id : roots)
            if (Object* object = FindInstanceIDInTable(id))
                DestroyObjectImmediate(object);
    }
};

void Update(std::initializer_list<Player*> players, int rounds = 4)
{
    for (int i = 0; i < rounds; ++i)
        for (Player* player : players)
            player->manager.NetworkUpdate();
}

void Join(Player& server, Player& client)
{
    ASSERT_EQ(0, client.manager.Connect("127.0.0.1", server.manager.GetPeer().GetLocalPort(), 0, ""));
    Update({&server, &client});
    ASSERT_EQ(kPeerClient, client.manager.GetPeerType());
}

std::vector<NetworkViewID> ViewIDsOf(GameObject& root)
{
    std::vector<NetworkViewID> ids;
    ids.push_back(root.QueryComponent<NetworkView>()->GetViewID());
    Transform* transform = root.GetTransformPtr();
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        ids.push_back(transform->GetChild(i).GetGameObjectPtr()->QueryComponent<NetworkView>()->GetViewID());
    return ids;
}

NetworkViewID Allocated(uint32_t number)
{
    return NetworkViewID{0, number, 0};
}

// An instantiation as a peer writes it: group, GUID words, component index, pose, the
// view ID count and the IDs.
BitStream InstantiatePayload(const GUID& guid, int32_t componentIndex, int32_t count,
                             const std::vector<NetworkViewID>& ids)
{
    BitStream stream;
    StatePacker packer(stream, false);
    int32_t group = 0;
    packer.Serialize(group);
    for (uint32_t word : guid.data)
    {
        int32_t value = int32_t(word);
        packer.Serialize(value);
    }
    char index = char(componentIndex);
    packer.Serialize(index);
    Vector3f position(1, 2, 3);
    Quaternionf rotation(0, 0, 0, 1);
    packer.Serialize(position, 0.0f);
    packer.Serialize(rotation, 0.0f);
    packer.Serialize(count);
    for (NetworkViewID id : ids)
        packer.Serialize(id);
    return stream;
}
} // namespace

// The server's instantiation reaches the connected client at once and a later one
// from the server's buffer: one clone each, the views of the whole hierarchy with
// the same allocated IDs, at the given position.
TEST(NetworkInstantiate, APrefabHierarchyAppearsOnEveryPlayerWithTheSameViewIDs)
{
    Project project;
    Player server(project), client(project), late(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, client);

    Object* made = server.manager.Instantiate(*project.ship, Vector3f(4, 5, 6), Quaternionf(0, 0, 0, 1), 0);
    ASSERT_NE(nullptr, made);
    GameObject& clone = static_cast<GameObject&>(*made);
    const std::vector<NetworkViewID> ids = ViewIDsOf(clone);
    EXPECT_EQ((std::vector<NetworkViewID>{Allocated(1), Allocated(2)}), ids);
    EXPECT_EQ(Vector3f(4, 5, 6), clone.GetTransformPtr()->GetPosition());
    ASSERT_EQ(1u, server.manager.GetBufferedRPCs().size());
    EXPECT_EQ(Allocated(1), server.manager.GetBufferedRPCs()[0]->viewID);

    Update({&server, &client});
    GameObject* copy = client.Find(Allocated(1));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(ids, ViewIDsOf(*copy));
    EXPECT_EQ(Vector3f(4, 5, 6), copy->GetTransformPtr()->GetPosition());
    EXPECT_EQ(copy, client.Find(Allocated(2))->GetTransformPtr()->GetParent()->GetGameObjectPtr());

    Join(server, late);
    Update({&server, &client, &late});
    ASSERT_NE(nullptr, late.Find(Allocated(2)));
    EXPECT_EQ(2u, client.manager.GetAllViews().size());
}

// A client's instantiation runs through the server to the other clients; the server
// keeps it under the zero view ID with the client as sender, so only removing the
// client's calls takes it out of the buffer.
TEST(NetworkInstantiate, AClientsInstantiationIsRelayedAndBufferedUnderItsPlayer)
{
    Project project;
    Player server(project), first(project), second(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, first);
    Join(server, second);

    Object* made = first.manager.Instantiate(*project.ship->GetTransformPtr(), Vector3f(0, 1, 0), Quaternionf(0, 0, 0, 1), 0);
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->IsDerivedFrom(&Transform::s_TypeRecord));
    const NetworkViewID id = ViewIDsOf(*static_cast<Transform*>(made)->GetGameObjectPtr())[0];
    EXPECT_EQ(first.manager.GetPlayerID(), first.manager.GetViewIDOwner(id));
    Update({&server, &first, &second});
    EXPECT_NE(nullptr, server.Find(id));
    EXPECT_NE(nullptr, second.Find(id));

    ASSERT_EQ(1u, server.manager.GetBufferedRPCs().size());
    EXPECT_EQ(NetworkViewID(), server.manager.GetBufferedRPCs()[0]->viewID);
    server.manager.RemoveRPCs(-1, id, 0xFFFFFFFFu);
    EXPECT_EQ(1u, server.manager.GetBufferedRPCs().size());
    server.manager.RemoveRPCs(first.manager.GetPlayerID(), NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(server.manager.GetBufferedRPCs().empty());
}

// Destroying a view removes its GameObject on every player: from the server, and
// from the client owning it through the server to the others.
TEST(NetworkInstantiate, DestroyRemovesTheViewsGameObjectEverywhere)
{
    Project project;
    Player server(project), first(project), second(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, first);
    Join(server, second);
    server.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    first.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    Update({&server, &first, &second});
    const NetworkViewID serverShip = Allocated(1);
    const NetworkViewID clientShip = ViewIDsOf(*first.Find(Allocated(50)))[0];
    ASSERT_NE(nullptr, second.Find(serverShip));
    ASSERT_NE(nullptr, second.Find(clientShip));

    server.manager.Destroy(serverShip);
    first.manager.Destroy(clientShip);
    EXPECT_EQ(nullptr, server.Find(serverShip));
    EXPECT_EQ(nullptr, first.Find(clientShip));
    Update({&server, &first, &second});
    for (Player* player : {&server, &first, &second})
    {
        EXPECT_EQ(nullptr, player->Find(serverShip));
        EXPECT_EQ(nullptr, player->Find(clientShip));
        EXPECT_TRUE(player->manager.GetSynchronisedViews().empty());
    }

    // Nothing left here: the lookup fails and nothing is sent.
    LogLines lines;
    server.manager.Destroy(serverShip);
    EXPECT_TRUE(lines.Contains("Couldn't destroy object because the associate network view was not found"));
}

namespace
{
// A player of the server's table made of a bare kit peer, which sees the server's
// calls as packets: each call's name and whether it carries a time.
struct BarePlayer
{
    RakPeer peer;
    explicit BarePlayer(Player& server)
    {
        EXPECT_TRUE(peer.Startup(4, 1, 0, 0));
        const uint16_t port = server.manager.GetPeer().GetLocalPort();
        EXPECT_TRUE(peer.Connect("127.0.0.1", port, nullptr, 0, 0, 12, 500, 0));
        server.manager.NetworkUpdate();
        EXPECT_EQ(kIdConnectionRequestAccepted, Drain(peer).at(0).Identifier());
        BitStream request;
        request.WriteUInt8(131);
        request.WriteInt32(1);
        EXPECT_TRUE(peer.Send(&request, kHighPriority, kReliableOrdered, 0, LoopbackAddress(port), false));
        server.manager.NetworkUpdate();
        Drain(peer);
    }
    // "name" for a call without a time, "name@" for one with.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        for (const ReceivedPacket& packet : Drain(peer))
        {
            if (packet.Identifier() != kIdRemoteProcedureCall || packet.data.size() < 2)
                continue;
            const size_t length = packet.data[1];
            const size_t flag = 2 + length + 4;
            EXPECT_LT(flag, packet.data.size());
            if (flag >= packet.data.size())
                continue;
            const std::string name(packet.data.begin() + 2, packet.data.begin() + 2 + std::ptrdiff_t(length));
            calls.push_back(packet.data[flag] != 0 ? name + "@" : name);
        }
        return calls;
    }
};
} // namespace

// The destroy calls a server sends, its own and those it passes on for a client,
// carry no time; its other calls do.
TEST(NetworkInstantiate, TheServersDestroyCallsCarryNoTime)
{
    Project project;
    Player server(project), client(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, client);
    BarePlayer bare(server);
    ASSERT_EQ(2u, server.manager.GetPlayers().size());

    server.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    server.manager.Destroy(Allocated(1));
    EXPECT_EQ((std::vector<std::string>{"__RPCNetworkInstantiate@", "__RPCNetworkDestroy"}), bare.TakeCalls());

    client.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    Update({&server, &client});
    client.manager.Destroy(Allocated(50));
    Update({&server, &client});
    EXPECT_EQ((std::vector<std::string>{"__RPCNetworkInstantiate@", "__RPCNetworkDestroy"}), bare.TakeCalls());
}

// A server destroys and creates on a client's word only under the IDs that client
// owns; another player's view and IDs stay untouched, and nothing is passed on.
TEST(NetworkInstantiate, TheServerRefusesAClientsDestroyOrInstantiationUnderIDsItDoesNotOwn)
{
    Project project;
    Player server(project), first(project), second(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, first);
    Join(server, second);
    server.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    Update({&server, &first, &second});
    ASSERT_NE(nullptr, second.Find(Allocated(1)));

    LogLines lines;
    BitStream destroy;
    WriteCompactViewID(destroy, Allocated(1));
    ASSERT_TRUE(first.manager.GetPeer().RPC("__RPCNetworkDestroy", &destroy, kHighPriority, kReliableOrdered, 0,
                                            first.manager.GetServerAddress(), false, nullptr));
    // The second client's first batch: IDs the first client does not own.
    const NetworkViewID foreign = Allocated(uint32_t(second.manager.GetAllocator().GetBatchSize() * 3));
    ASSERT_EQ(second.manager.GetPlayerID(), server.manager.GetViewIDOwner(foreign));
    const std::vector<NetworkViewID> ids{foreign, Allocated(foreign.id + 1)};
    BitStream instantiate = InstantiatePayload(kShipGUID, 255, 2, ids);
    ASSERT_TRUE(first.manager.GetPeer().RPC("__RPCNetworkInstantiate", &instantiate, kHighPriority, kReliableOrdered,
                                            0, first.manager.GetServerAddress(), false, nullptr));
    Update({&server, &first, &second});

    EXPECT_TRUE(lines.Contains("Refused Network.Destroy of view ID AllocatedID: 1"));
    EXPECT_TRUE(lines.Contains("Refused Network.Instantiate with view ID AllocatedID: " + std::to_string(foreign.id)));
    EXPECT_NE(nullptr, server.Find(Allocated(1)));
    EXPECT_NE(nullptr, second.Find(Allocated(1)));
    EXPECT_EQ(nullptr, server.Find(foreign));
    EXPECT_EQ(nullptr, second.Find(foreign));
    EXPECT_EQ(1u, server.manager.GetBufferedRPCs().size());
}

// Payloads that name no usable prefab, or a view ID count the payload cannot hold,
// make nothing.
TEST(NetworkInstantiate, APayloadWithoutAPrefabOrWithABadCountMakesNothing)
{
    Project project;
    Player server(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    const std::vector<NetworkViewID> two{Allocated(7), Allocated(8)};
    struct Case
    {
        const char* what;
        GUID guid;
        int32_t componentIndex;
        int32_t count;
        const char* message;
    } cases[] = {
        {"unknown asset", GUID(1, 2, 3, 4), 255, 2, "the asset couldn't be found in the project"},
        {"component past the last", kShipGUID, 2, 2, "Network.Instantiate component index is out of bounds."},
        {"negative count", kShipGUID, 255, -1, "Network.Instantiate received a malformed payload"},
        {"count of 2^31", kShipGUID, 255, int32_t(0x80000000u), "Network.Instantiate received a malformed payload"},
        {"count of 2^31 - 1", kShipGUID, 255, 0x7FFFFFFF, "Network.Instantiate received a malformed payload"},
        {"more IDs than bits", kShipGUID, 255, 3, "Network.Instantiate received a malformed payload"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        LogLines lines;
        BitStream payload = InstantiatePayload(test.guid, test.componentIndex, test.count, two);
        EXPECT_EQ(nullptr, server.manager.InstantiateFromPayload(payload, SystemAddress(), 0));
        EXPECT_TRUE(lines.Contains(test.message));
    }
    EXPECT_TRUE(server.manager.GetAllViews().empty());

    // Fewer IDs than views: the clone is made, its second view goes without an ID.
    LogLines lines;
    BitStream shortPayload = InstantiatePayload(kShipGUID, 255, 1, {Allocated(9)});
    Object* clone = server.manager.InstantiateFromPayload(shortPayload, SystemAddress(), 0);
    ASSERT_NE(nullptr, clone);
    EXPECT_TRUE(lines.Contains("non-matching number of view id's"));
    EXPECT_EQ((std::vector<NetworkViewID>{Allocated(9), NetworkViewID()}), ViewIDsOf(static_cast<GameObject&>(*clone)));
}

// A clone's script without its managed instance is reported, pointing at the clone,
// through the network log: a debug level of -1 keeps it quiet.
TEST(NetworkInstantiate, AMissingScriptIsReportedThroughTheNetworkLog)
{
    Project project;
    GameObject* crate = CreateGameObjectWithComponents("Crate", "Transform", "MonoBehaviour", nullptr);
    const GUID crateGUID(0x50u, 0x60u, 0x70u, 0x80u);
    project.table->AddPrefab(crateGUID, crate->GetInstanceID());
    Player server(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    for (int32_t level : {-1, 0})
    {
        SCOPED_TRACE(level);
        server.manager.SetDebugLevel(level);
        LogLines lines;
        ReportContexts contexts;
        Object* clone = server.manager.Instantiate(*crate, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
        ASSERT_NE(nullptr, clone);
        const int32_t context = contexts.ContextOf("Network instantiated object, Crate(Clone), has a missing script");
        EXPECT_EQ(level >= 0 ? clone->GetInstanceID() : -1, context);
        DestroyObjectImmediate(clone);
    }
    DestroyObjectImmediate(crate);
}

TEST(NetworkInstantiate, InstantiateRefusesWhatIsNoPrefabOfTheTable)
{
    Project project;
    Player server(project);
    LogLines lines;
    EXPECT_EQ(nullptr, server.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    EXPECT_TRUE(lines.Contains("Failed Network.Instantiate because we are not connected."));

    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    EXPECT_EQ(nullptr, server.manager.Instantiate(*project.turret, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    EXPECT_TRUE(lines.Contains("The object Turret must be a prefab in the project view."));
    EXPECT_EQ(nullptr, server.manager.Instantiate(*project.table, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    EXPECT_TRUE(lines.Contains("reference must be a component or game object."));
    EXPECT_TRUE(server.manager.GetBufferedRPCs().empty());
}

// A client destroys only its own player's objects: every view in its batches.
TEST(NetworkInstantiate, DestroyPlayerObjectsTakesThePlayersOwnViews)
{
    Project project;
    Player server(project), client(project);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, client);
    server.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    client.manager.Instantiate(*project.ship, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0);
    Update({&server, &client});
    ASSERT_EQ(4u, server.manager.GetSynchronisedViews().size());

    LogLines lines;
    client.manager.DestroyPlayerObjects(server.manager.GetPlayerID());
    EXPECT_TRUE(lines.Contains("A client can only destroy his own player objects, 0 is a remote player"));
    client.manager.DestroyPlayerObjects(client.manager.GetPlayerID());
    Update({&server, &client});
    EXPECT_EQ(2u, client.manager.GetSynchronisedViews().size());
    EXPECT_EQ(2u, server.manager.GetSynchronisedViews().size());
    EXPECT_NE(nullptr, client.Find(Allocated(1)));

    client.manager.DestroyPlayerObjects(client.manager.GetPlayerID());
    EXPECT_TRUE(lines.Contains("No objects for the given player ID were deleted 1"));
}
