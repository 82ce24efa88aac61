/*
 * Runs real managers against each other over loopback and checks what a connection does to peer
 * type, player IDs, player table, view ID batches and script messages. Each node pairs a manager
 * with a log that its message sink fills; network progress comes from calling the nodes' updates
 * in turn, so a test decides who acts and when. The usual path is to start a server on port 0,
 * read the port it got, connect clients to it, run a few rounds and then take the logs. The last
 * test needs no connection and looks up the message descriptors that give scripts their parameter
 * types.
 */
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/PeerKitHelpers.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace networking;

namespace
{
// The script messages one manager sent, as "Name" or "Name(argument)".
struct MessageLog
{
    // Messages in the order sent, kept until Take; a test that skips a Take finds older messages
    // in front of the ones it expects.
    std::vector<std::string> messages;
    // Static so that it fits the sink's plain function pointer; self is the log registered along
    // with it.
    static void Record(void* self, LegacyScriptMessage message, bool hasArgument, int32_t argument)
    {
        std::string text = LegacyScriptMessageName(message);
        // Without an argument the parentheses are left off, so "OnConnectedToServer" and
        // "OnPlayerConnected(1)" differ in form as well as in name.
        if (hasArgument)
            text += "(" + std::to_string(argument) + ")";
        static_cast<MessageLog*>(self)->messages.push_back(text);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // The swap empties the log in the same step, so each Take yields just the messages since
        // the one before.
        taken.swap(messages);
        return taken;
    }
};

// One player or server of a test. Its sink holds the address of its own log, so a Node has to stay
// where it was built: a copy would carry a sink that still points to the first node's log.
struct Node
{
    // Qualified because a NetworkManager exists in the global namespace too, and the using
    // directive would make the bare name ambiguous.
    networking::NetworkManager manager;
    MessageLog log;
    Node() { manager.SetScriptMessageSink(&MessageLog::Record, &log); }
};

// Lets a check compare a whole log at once: an empty Messages{} states that nothing was sent, and
// extra or reordered messages fail the comparison.
typedef std::vector<std::string> Messages;

// Runs every manager's update in turn; a handshake takes three rounds (request,
// accept and initialisation request, initialisation).
void Update(std::initializer_list<Node*> nodes, int rounds = 4)
{
    // Within a round the nodes run in the order listed, and a node left out does not advance,
    // which lets a test hold one side back. The default of four rounds leaves one to spare over
    // the handshake's three.
    for (int i = 0; i < rounds; ++i)
        for (Node* node : nodes)
            node->manager.NetworkUpdate();
}

uint16_t ServerPort(Node& server)
{
    // Servers here start on port 0, so the system picks a free port and tests do not collide;
    // clients need the port really bound.
    return server.manager.GetPeer().GetLocalPort();
}
} // namespace

// Joins two clients one after the other, so that player IDs, slots and batches fall in a known
// order, then compares how the server and each client see the result.
TEST(LegacyConnections, AClientJoinsWithItsPlayerIDBatchesAndMessages)
{
    LogLines lines;
    Node server;
    Node first;
    Node second;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    EXPECT_EQ(Messages{"OnServerInitialized(0)"}, server.log.Take());
    EXPECT_EQ(kPeerServer, server.manager.GetPeerType());
    EXPECT_EQ(0, server.manager.GetPlayerID());

    ASSERT_EQ(0, first.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    // A result of 0 from Connect means just that the attempt has begun; the peer type changes once
    // the handshake is through.
    EXPECT_EQ(kPeerDisconnected, first.manager.GetPeerType());
    Update({&server, &first});
    EXPECT_EQ(Messages{"OnPlayerConnected(1)"}, server.log.Take());
    EXPECT_EQ(Messages{"OnConnectedToServer"}, first.log.Take());
    EXPECT_EQ(kPeerClient, first.manager.GetPeerType());
    EXPECT_EQ(1, first.manager.GetPlayerID());
    EXPECT_EQ(0xFFFFFFFFu, first.manager.GetGlobalSendingMask());

    ASSERT_EQ(0, second.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    Update({&server, &second});
    EXPECT_EQ(Messages{"OnPlayerConnected(2)"}, server.log.Take());
    EXPECT_EQ(2, second.manager.GetPlayerID());

    // The server's table: each client with its own GUID text and slot.
    const std::vector<ConnectedPlayer>& players = server.manager.GetPlayers();
    ASSERT_EQ(2u, players.size());
    EXPECT_EQ(first.manager.GetPeer().GetMyGUID().ToString(), players[0].guidText);
    EXPECT_EQ(second.manager.GetPeer().GetMyGUID().ToString(), players[1].guidText);
    // Slots count from 0 while client player IDs count from 1, since 0 is the server's own ID.
    // Player 1 therefore sits in slot 0.
    EXPECT_EQ(0, players[0].playerSlot);
    EXPECT_EQ(1, players[1].playerSlot);
    // These lookups take a player ID, not a slot or an index. ID 7 belongs to nobody, and the
    // answers below are then the text "0" and port 0.
    EXPECT_EQ(first.manager.GetPeer().GetLocalPort(), server.manager.GetPort(1));
    EXPECT_EQ("127.0.0.1", server.manager.GetPlayerIPAddress(1));
    EXPECT_EQ("0", server.manager.GetPlayerGUID(7));
    EXPECT_EQ(0, server.manager.GetPort(7));
    // The client's one entry is the server's, without a GUID text.
    ASSERT_EQ(1u, first.manager.GetPlayers().size());
    EXPECT_EQ(0, first.manager.GetPlayers()[0].playerID);
    EXPECT_EQ("", first.manager.GetPlayerGUID(0));
    EXPECT_EQ(first.manager.GetLastPing(0), first.manager.GetLastPing(0));
    EXPECT_GE(first.manager.GetLastPing(0), 0);

    // Batches 1 and 2 went to the first client, 3 and 4 to the second; each client
    // sees only its own and the server everything else.
    const NetworkViewID number170{0, 170, 0};
    const NetworkViewID number20{0, 20, 0};
    // With 50 numbers to a batch, 170 / 50 = 3, so the number lies in batch 3, which covers 150 to
    // 199. The first client was never told of that batch and reports the server, 0, as the owner.
    EXPECT_EQ(2, server.manager.GetViewIDOwner(number170));
    EXPECT_EQ(2, second.manager.GetViewIDOwner(number170));
    EXPECT_EQ(0, first.manager.GetViewIDOwner(number170));
    EXPECT_EQ(0, first.manager.GetViewIDOwner(number20));
    EXPECT_TRUE(second.manager.IsViewIDMine(number170));
    EXPECT_FALSE(first.manager.IsViewIDMine(number170));
}

// Follows the free count against the default minimum of 100, first on a client that must ask the
// server for more, then on the server that adds batches itself.
TEST(LegacyConnections, ViewIDsComeFromBatchesAskedForAhead)
{
    Node server;
    Node client;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    ASSERT_EQ(0, client.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    Update({&server, &client});
    ASSERT_EQ(kPeerClient, client.manager.GetPeerType());

    // The client starts with batches 1 and 2: 100 free, nothing to ask for at first.
    EXPECT_EQ(50u, client.manager.AllocateViewID().id);
    EXPECT_EQ(0, client.manager.GetAllocator().GetRequestedBatches());
    // The first call found 100 free numbers, which meets the minimum. This one finds 99, so one
    // batch is asked for.
    EXPECT_EQ(51u, client.manager.AllocateViewID().id);
    EXPECT_EQ(1, client.manager.GetAllocator().GetRequestedBatches());
    EXPECT_EQ(52u, client.manager.AllocateViewID().id);
    // 98 are free, but the 50 already on their way count as well, so no second request is made.
    EXPECT_EQ(1, client.manager.GetAllocator().GetRequestedBatches());
    Update({&server, &client}, 2);
    EXPECT_EQ(0, client.manager.GetAllocator().GetRequestedBatches());
    // 100 at the start, less 3 handed out, plus the 50 of the new batch.
    EXPECT_EQ(147, client.manager.GetAllocator().GetFreeCount());
    // Batch 3 went to the client: the server says so, the client owns it.
    EXPECT_EQ(1, server.manager.GetViewIDOwner(NetworkViewID{0, 160, 0}));
    EXPECT_TRUE(client.manager.IsViewIDMine(NetworkViewID{0, 160, 0}));

    // The server's own numbers: batch 0 from 1, then two batches added on the first
    // allocation and one more on the 51st.
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 51; ++i)
        numbers.push_back(server.manager.AllocateViewID().id);
    // Batch 0 yields 49 numbers, not 50, because counting starts at 1; index 48 therefore holds
    // its last one, 49.
    EXPECT_EQ(1u, numbers[0]);
    EXPECT_EQ(49u, numbers[48]);
    // Batches 1 to 3 belong to the client: the server's next are 4 and 5.
    EXPECT_EQ(200u, numbers[49]);
    EXPECT_EQ(201u, numbers[50]);
    // Batches 4 and 5 cover 200 to 299. Before the 51st call 149 - 50 = 99 numbers were free,
    // below 100, so batch 6 with 300 to 349 was added; 350 belongs to no batch yet, hence -1.
    EXPECT_EQ(0, server.manager.GetViewIDOwner(NetworkViewID{0, 299, 0}));
    EXPECT_EQ(0, server.manager.GetViewIDOwner(NetworkViewID{0, 349, 0}));
    EXPECT_EQ(-1, server.manager.GetViewIDOwner(NetworkViewID{0, 350, 0}));
}

// The same thresholds with no client taking batches in between, so the server's numbers run on
// without a gap from batch 0 into batch 1.
TEST(LegacyConnections, AServerAloneAddsBatchesOneAndTwoThenThreeOnThe51stAllocation)
{
    Node server;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    EXPECT_EQ(1u, server.manager.AllocateViewID().id);
    // 49 free numbers are short of 100, and one more batch would make 99, still too few. Two are
    // added, ending at 149.
    EXPECT_EQ(0, server.manager.GetViewIDOwner(NetworkViewID{0, 149, 0}));
    EXPECT_EQ(-1, server.manager.GetViewIDOwner(NetworkViewID{0, 150, 0}));
    for (uint32_t number = 2; number <= 50; ++number)
        ASSERT_EQ(number, server.manager.AllocateViewID().id);
    // The 50th call still found exactly 100 free, so nothing was added; the next one finds 99 and
    // brings in 150 to 199.
    EXPECT_EQ(-1, server.manager.GetViewIDOwner(NetworkViewID{0, 150, 0}));
    EXPECT_EQ(51u, server.manager.AllocateViewID().id);
    EXPECT_EQ(0, server.manager.GetViewIDOwner(NetworkViewID{0, 199, 0}));
}

// A minimum of 0 keeps no spare numbers: the server makes no batch beyond its own
// batch 0, and once that is used up the allocation fails with its advice.
TEST(LegacyConnections, AMinimumOfZeroMakesNoBatchAndFailsOnceBatchZeroIsUsedUp)
{
    LogLines lines;
    Node server;
    // Has to come before the first allocation, which would otherwise add batches 1 and 2 at once.
    server.manager.SetMinimumAllocatableViewIDs(0);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    for (uint32_t number = 1; number <= 49; ++number)
        ASSERT_EQ(number, server.manager.AllocateViewID().id);
    EXPECT_FALSE(lines.Contains("Failed to allocate view id"));
    // Failure is reported as the default view ID, so a caller has to compare against that value.
    EXPECT_EQ(NetworkViewID(), server.manager.AllocateViewID());
    EXPECT_TRUE(lines.Contains("You should increase the minimum client NetworkViewID count."));
    // Number 50 would open batch 1; that it has no owner shows the failed call added nothing.
    EXPECT_EQ(-1, server.manager.GetViewIDOwner(NetworkViewID{0, 50, 0}));
}

// Failures found at the call itself come back as a return code, and the empty logs show that
// scripts get no message for them.
TEST(LegacyConnections, StartAndConnectResultCodes)
{
    LogLines lines;
    Node server;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Node busy;
    // The server's port is taken.
    EXPECT_EQ(-2, busy.manager.InitializeServer(4, ServerPort(server), false));
    EXPECT_TRUE(lines.Contains("Failed to initialize network interface. Is the listen port already in use?"));
    EXPECT_EQ(kPeerDisconnected, busy.manager.GetPeerType());
    EXPECT_EQ(Messages{}, busy.log.Take());
    // The use-NAT choice is taken before the start-up, so a failed start keeps it.
    EXPECT_EQ(-2, busy.manager.InitializeServer(4, ServerPort(server), true));
    EXPECT_TRUE(busy.manager.GetUseNat());
    EXPECT_EQ(-2, busy.manager.InitializeServer(4, ServerPort(server), false));
    EXPECT_FALSE(busy.manager.GetUseNat());
    // The third argument is the local port. It is the taken one here, so the start-up fails before
    // the remote address matters.
    EXPECT_EQ(-2, busy.manager.Connect("127.0.0.1", 9, ServerPort(server), ""));
    EXPECT_TRUE(lines.Contains("Failed to initialize network connection before connecting."));
    EXPECT_EQ(-3, busy.manager.Connect("not an address", 9, 0, ""));
    EXPECT_TRUE(lines.Contains("Failed to connect. This is caused by an incorrect parameters"));
    EXPECT_EQ(-4, busy.manager.Connect(std::vector<std::string>{}, 9, 0, ""));
    EXPECT_TRUE(lines.Contains("Empty host IP list given in Connect\n"));
    EXPECT_EQ(Messages{}, busy.log.Take());

    // A list of one address connects like the single form.
    Node client;
    EXPECT_EQ(0, client.manager.Connect(std::vector<std::string>{"127.0.0.1"}, ServerPort(server), 0, ""));
    Update({&server, &client});
    EXPECT_EQ(Messages{"OnConnectedToServer"}, client.log.Take());
}

// With several addresses the manager first looks for one that answers and connects afterwards,
// which is why this test runs one round more than the default.
TEST(LegacyConnections, AnAddressListConnectsToTheFirstThatAnswers)
{
    LogLines lines;
    Node server;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Node client;
    EXPECT_EQ(0, client.manager.Connect(std::vector<std::string>{"", "127.0.0.1", "127.0.0.1"}, ServerPort(server), 0,
                                        ""));
    Update({&server, &client}, 5);
    EXPECT_TRUE(lines.Contains("Received pong from 127.0.0.1:"));
    EXPECT_EQ(Messages{"OnConnectedToServer"}, client.log.Take());
    // The same address is listed twice, yet a single connection results.
    EXPECT_EQ(1u, server.manager.GetPlayers().size());

    // Nobody answers: after five whole seconds the attempt fails with -5.
    struct Clock
    {
        double now = 100.0;
        static double Read(void* self) { return static_cast<Clock*>(self)->now; }
    } clock;
    Node lonely;
    // The manager reads time through this pointer, so the clock is declared before the node and
    // outlives it.
    lonely.manager.SetWallClock(&Clock::Read, &clock);
    EXPECT_EQ(0, lonely.manager.Connect(std::vector<std::string>{"127.0.0.1", "127.0.0.1"}, 9, 0, ""));
    // 5.9 seconds have passed, which is five whole seconds and not yet over the limit; at 106.0
    // the sixth is complete and the attempt fails.
    clock.now = 105.9;
    lonely.manager.NetworkUpdate();
    EXPECT_EQ(Messages{}, lonely.log.Take());
    clock.now = 106.0;
    lonely.manager.NetworkUpdate();
    EXPECT_EQ(Messages{"OnFailedToConnect(-5)"}, lonely.log.Take());
    EXPECT_TRUE(lines.Contains("Unable to connect internally to NAT target(s), no response."));
}

// Covers both directions of a parting, and the difference between player IDs, which move on, and
// slots, which are used again.
TEST(LegacyConnections, DisconnectionsReachScriptsAndFreeTheSlot)
{
    LogLines lines;
    Node server;
    Node first;
    Node second;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    ASSERT_EQ(0, first.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    ASSERT_EQ(0, second.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    Update({&server, &first, &second});
    server.log.Take();

    // A client leaving: its entry and slot go; the next client takes slot 0 again.
    first.manager.Disconnect(200, true);
    // The join message is still in the log because it was not taken earlier. The outer parentheses
    // are needed: the preprocessor would split the macro's arguments at the comma inside the
    // braces.
    EXPECT_EQ((Messages{"OnConnectedToServer", "OnDisconnectedFromServer(19)"}), first.log.Take());
    Update({&server});
    EXPECT_EQ(Messages{"OnPlayerDisconnected(1)"}, server.log.Take());
    ASSERT_EQ(1u, server.manager.GetPlayers().size());
    EXPECT_EQ(2, server.manager.GetPlayers()[0].playerID);
    Node third;
    ASSERT_EQ(0, third.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    Update({&server, &third});
    ASSERT_EQ(2u, server.manager.GetPlayers().size());
    // The leaver's entry was removed, so player 2 moved to index 0 and the newcomer follows at
    // index 1. It gets the fresh ID 3 but the freed slot 0; index, ID and slot must not be mixed
    // up.
    EXPECT_EQ(3, server.manager.GetPlayers()[1].playerID);
    EXPECT_EQ(0, server.manager.GetPlayers()[1].playerSlot);

    // The server going: it tells its scripts, and each client learns with 19.
    server.manager.Disconnect(200, true);
    EXPECT_EQ((Messages{"OnPlayerConnected(3)", "OnDisconnectedFromServer(19)"}), server.log.Take());
    // One round is enough, since the server sent its notice while disconnecting and the clients
    // just have to read it.
    Update({&second, &third}, 1);
    EXPECT_EQ((Messages{"OnConnectedToServer", "OnDisconnectedFromServer(19)"}), second.log.Take());
    EXPECT_EQ(kPeerDisconnected, second.manager.GetPeerType());
    EXPECT_TRUE(second.manager.GetPlayers().empty());
    EXPECT_TRUE(lines.Contains("The server has disconnected from the client. Most likely the server has shut down."));
}

// Each case gets a fresh server and client, while the log lines are shared; the expected texts
// differ, so one case cannot pass on another's line.
TEST(LegacyConnections, AWrongPasswordAndAFullServerFailTheConnection)
{
    LogLines lines;
    struct Case
    {
        const char* password;
        int32_t connections;
        const char* expected;
        // Null where the connection succeeds and no log text is expected.
        const char* message;
    };
    const Case cases[] = {
        {"guess", 4, "OnFailedToConnect(23)", "The remote system is using a password and has refused our connection"},
        {"secret", 0, "OnFailedToConnect(18)", "The system we attempted to connect to is not accepting new connections."},
        {"secret", 4, "OnConnectedToServer", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        Node server;
        Node client;
        ASSERT_EQ(0, server.manager.InitializeServer(c.connections, 0, false));
        server.manager.SetIncomingPassword("secret");
        EXPECT_TRUE(server.manager.HasIncomingPassword());
        ASSERT_EQ(0, client.manager.Connect("127.0.0.1", ServerPort(server), 0, c.password));
        Update({&server, &client});
        EXPECT_EQ(Messages{c.expected}, client.log.Take());
        if (c.message != nullptr)
        {
            EXPECT_TRUE(lines.Contains(c.message));
        }
    }
}

// The client must check the whole initialisation before it takes over any of it: a bad one leaves
// no player, no script message and no open peer.
TEST(LegacyConnections, ADamagedInitializationIsRefusedNotApplied)
{
    struct Case
    {
        const char* name;
        int32_t batchSize;
        uint32_t claimedCount;
        uint32_t batchesWritten;
    };
    // Each case breaks one thing. The first has a matching count but batches without numbers; the
    // second claims 5 entries, 20 bytes, and sends 8. In the third, 2^31 entries of 4 bytes make
    // 2^33, which wraps to 0 in 32 bits, so a length check done in that width would let it
    // through.
    const Case cases[] = {
        {"batch size 0", 0, 1, 1},
        {"more batches claimed than sent", 50, 5, 2},
        {"a count of 2^31", 50, 0x80000000u, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines lines;
        // A fake server: a bare peer that answers the request with its own message.
        RakPeer fake;
        ASSERT_TRUE(fake.Startup(4, 1, 0, 0));
        fake.SetMaximumIncomingConnections(2);
        Node client;
        ASSERT_EQ(0, client.manager.Connect("127.0.0.1", fake.GetLocalPort(), 0, ""));
        // This first drain lets the fake peer handle the connection request, and its packets are
        // not looked at. The client's update then sees the acceptance and sends its own request,
        // which the second drain picks up.
        std::vector<ReceivedPacket> packets = Drain(fake);
        client.manager.NetworkUpdate();
        packets = Drain(fake);
        ASSERT_EQ(1u, packets.size());
        ASSERT_EQ(131, packets[0].Identifier());

        BitStream message;
        message.WriteUInt8(129);
        message.WriteInt32(1);
        message.WriteInt32(0);
        message.WriteInt32(1);
        // From here on come the batch size, the number of batches claimed and then the batch
        // numbers themselves, which may be fewer than claimed.
        message.WriteInt32(c.batchSize);
        message.WriteUInt32(c.claimedCount);
        for (uint32_t i = 0; i < c.batchesWritten; ++i)
            message.WriteUInt32(i + 1);
        ASSERT_TRUE(fake.Send(&message, kHighPriority, kReliableOrdered, 0, packets[0].from, false));
        client.manager.NetworkUpdate();
        // Not even a failure message reaches scripts; the refusal shows in the network log and in
        // the closed peer.
        EXPECT_EQ(Messages{}, client.log.Take());
        EXPECT_EQ(kPeerDisconnected, client.manager.GetPeerType());
        EXPECT_TRUE(lines.Contains("A packet has been tampered with in transit."));
        EXPECT_FALSE(client.manager.GetPeer().IsActive());
    }
}

TEST(LegacyConnections, AQuitThroughThePlayerLoopsInterfaceClosesTheConnection)
{
    Node server;
    Node client;
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    // Set away from the default so that the 100 checked after the shutdown proves a reset.
    server.manager.SetMinimumAllocatableViewIDs(300);
    ASSERT_EQ(0, client.manager.Connect("127.0.0.1", ServerPort(server), 0, ""));
    Update({&server, &client});
    server.log.Take();
    client.log.Take();

    ::NetworkManager& loopManager = server.manager;
    loopManager.NetworkShutdown();
    EXPECT_EQ(Messages{"OnDisconnectedFromServer(19)"}, server.log.Take());
    EXPECT_EQ(kPeerDisconnected, server.manager.GetPeerType());
    EXPECT_FALSE(server.manager.GetPeer().IsActive());
    EXPECT_EQ(100, server.manager.GetMinimumAllocatableViewIDs());
    EXPECT_EQ(0, server.manager.GetMaxConnections());
    // The client learns it from the notice the server sent on its way out.
    loopManager.NetworkUpdate();
    Update({&client}, 1);
    EXPECT_EQ(Messages{"OnDisconnectedFromServer(19)"}, client.log.Take());
}

// A script method receives each message's number in the managed type that names it.
TEST(NetworkScriptMessages, NumbersArriveInTheirManagedTypes)
{
    // Lists messages that carry a number; OnConnectedToServer has none and is absent.
    struct Case
    {
        const char* message;
        const char* parameterClass;
    };
    const Case cases[] = {
        {"OnServerInitialized", "NetworkPlayer"},
        {"OnPlayerConnected", "NetworkPlayer"},
        {"OnPlayerDisconnected", "NetworkPlayer"},
        {"OnDisconnectedFromServer", "NetworkDisconnection"},
        {"OnDisconnectedFromMasterServer", "NetworkDisconnection"},
        {"OnFailedToConnect", "NetworkConnectionError"},
        {"OnFailedToConnectToMasterServer", "NetworkConnectionError"},
        {"OnMasterServerEvent", "MasterServerEvent"},
    };
    for (const Case& c : cases)
    {
        const MessageDescriptor* found = nullptr;
        // The search runs to the end, so with two descriptors of one name the later would be the
        // one checked.
        for (const MessageDescriptor* descriptor : GetMessageDescriptors())
            if (std::string(descriptor->name) == c.message)
                found = descriptor;
        ASSERT_NE(found, nullptr) << c.message;
        ASSERT_NE(found->scriptParameterClassName, nullptr) << c.message;
        EXPECT_STREQ(found->scriptParameterClassName, c.parameterClass) << c.message;
        // Compared by address: natively the parameter is the shared Int type, and the class name
        // alone tells the script side what to wrap it in.
        EXPECT_EQ(found->parameterType, &MessageParameterTypes::Int) << c.message;
    }
}
