/*
 * Tests the transport host and the manager that hands hosts out by id, over real sockets on
 * loopback. The host tests pass port 0 so that the system picks a free one, and they store
 * connection states into the slots directly, since no peer answers and no handshake runs. The
 * manager tests add hosts, then look them up, remove them or make them fail; those about received
 * traffic run the reactor step by step with PollReactor. LogLines captures the messages, so a
 * refusal can be checked by its return value, its error code and its text. The last test drives
 * the process-wide manager, which must be stopped when it begins and when it ends.
 */
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qnet;

namespace
{
// Takes the place of the workers: each connection is assigned to worker 0 and posted tasks are
// only stored, so a test can read what the host handed over while nothing acts on it.
struct RecordingTasks : ConnectionTaskSink
{
    // Kept in posting order. A test clears it before the step whose tasks it wants to count.
    std::vector<TransportTask> tasks;
    uint8_t AssignWorker(int32_t, uint16_t) override { return 0; }
    void PostTask(uint8_t, const TransportTask& task) override { tasks.push_back(task); }
};

// Two special configurations and three default connections: slots 0 to 5.
HostTopology SmallTopology()
{
    ConnectionConfig config;
    config.AddChannel(kQosReliable);
    HostTopology topology(config, 3);
    // Special configurations take the ids from 1 in the order they are added, here 1 and 2, and
    // the default connections follow as 3 to 5. Slot 0 is not given out, because 0 is the value
    // that reports a failed allocation.
    topology.AddSpecialConnectionConfig(config);
    topology.AddSpecialConnectionConfig(config);
    return topology;
}
} // namespace

// An argument of 0 asks for the next free default slot; another value asks for the special slot
// with exactly that id.
TEST(TransportHost, SlotAllocationByDefaultAndByRequestedId)
{
    LogLines log;
    RecordingTasks tasks;
    TransportHost host(SmallTopology(), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    // 1 reserved slot + 2 special + 3 default = 6.
    EXPECT_EQ(6, host.GetSlotCount());
    // The host was opened on port 0, so this must be the port the system chose, not the number
    // passed in.
    EXPECT_GT(host.GetPort(), 0);

    EXPECT_EQ(3, host.AllocateConnection(0));
    EXPECT_EQ(4, host.AllocateConnection(0));
    EXPECT_EQ(5, host.AllocateConnection(0));
    // The three default slots are used up. Running out is reported only by the 0, without a
    // message; the special slots 1 and 2 are still free but are not used as a substitute.
    EXPECT_EQ(0, host.AllocateConnection(0));
    EXPECT_TRUE(log.Lines().empty());

    // 3 is a valid slot, but it is one past the last special id (2), so it cannot be requested by
    // number.
    EXPECT_EQ(0, host.AllocateConnection(3));
    EXPECT_TRUE(log.Contains("connection Id {3} greater then registered amount of connection exceptions"));
    EXPECT_EQ(2, host.AllocateConnection(2));
    // The line before took slot 2, and a special slot has no alternative to fall back on.
    EXPECT_EQ(0, host.AllocateConnection(2));
    EXPECT_TRUE(log.Contains(" Connection {2} has been already in use"));

    // Each slot drew an odd random word, kept byte-swapped.
    for (uint16_t id = 0; id < host.GetSlotCount(); ++id)
        EXPECT_EQ(1, __builtin_bswap16(host.GetSlot(id).session) & 1) << id;
}

TEST(TransportHost, ConnectResolvesAndHandsTheConnectionToAWorker)
{
    LogLines log;
    RecordingTasks tasks;
    TransportHost host(SmallTopology(), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    host.SetHostId(7);

    // Preset to a value no check here expects, so that an error code left unwritten is not taken
    // for success.
    uint8_t error = 99;
    uint16_t id = host.Connect("127.0.0.1", 9000, 0, error);
    EXPECT_EQ(3, id);
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(kConnectionConnecting, host.GetSlot(id).state.load());
    // An IPv4 header of 20 bytes and a UDP header of 8.
    EXPECT_EQ(28u, host.GetConnection(id).ipUdpOverhead);
    ASSERT_EQ(1u, tasks.tasks.size());
    EXPECT_EQ(7, tasks.tasks[0].hostId);
    EXPECT_EQ(3, tasks.tasks[0].connectionId);
    // The task carries the slot's session word as well as its id, since an id by itself is used
    // again by later connections.
    EXPECT_EQ(host.GetSlot(id).session, tasks.tasks[0].session);

    struct Case
    {
        const char* name;
        const char* address;
        uint8_t error;
        const char* message;
    };
    const Case refused[] = {
        {"no address", "", kTransportWrongOperation, "Wrong ip address {} or port {9000}"},
        {"a name, not an address", "localhost", kTransportWrongOperation, "Wrong ip address {localhost} or port {9000}"},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_EQ(0, host.Connect(c.address, 9000, 0, error));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(log.Contains(c.message));
    }
    // The refused name gave its slot back at once.
    EXPECT_EQ(4, host.AllocateConnection(0));
    // Slot 3 belongs to the first connection and 4 was taken just above, so this uses up the last
    // default slot and the next Connect must find none.
    EXPECT_EQ(5, host.AllocateConnection(0));
    log.Clear();
    EXPECT_EQ(0, host.Connect("127.0.0.1", 9000, 0, error));
    EXPECT_EQ(kTransportNoResources, error);
    EXPECT_TRUE(log.Contains("No free connection"));

    sockaddr_in raw;
    memset(&raw, 0, sizeof(raw));
    // An address family the host does not accept. The call must also leave special slot 1 free,
    // because the corrected address below asks for the same slot and expects to get it.
    raw.sin_family = 77;
    log.Clear();
    EXPECT_EQ(0, host.ConnectEndPoint(reinterpret_cast<uint8_t*>(&raw), sizeof(raw), 1, error));
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("Invalid sockaddr object"));
    raw.sin_family = AF_INET;
    // A raw socket address holds port and address in network byte order, unlike the port passed to
    // Connect, which is in host order.
    raw.sin_port = htons(9001);
    raw.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(1, host.ConnectEndPoint(reinterpret_cast<uint8_t*>(&raw), sizeof(raw), 1, error));
    EXPECT_EQ(kTransportOk, error);
}

TEST(TransportHost, ConnectionOperationsNeedAConnectedConnection)
{
    LogLines log;
    RecordingTasks tasks;
    TransportHost host(SmallTopology(), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    uint8_t error = 0;
    uint16_t id = host.Connect("127.0.0.1", 9000, 0, error);
    ASSERT_EQ(3, id);

    // Still connecting: wrong connection, silently.
    EXPECT_FALSE(host.Disconnect(id, error));
    EXPECT_EQ(kTransportWrongConnection, error);
    EXPECT_TRUE(log.Lines().empty());
    // Both ends of the id range: 0 is the reserved slot, and 6 is one past the last slot, 5.
    EXPECT_FALSE(host.Disconnect(0, error));
    EXPECT_FALSE(host.Disconnect(6, error));

    // Sets by hand the state a handshake would reach, so that the calls below get past the check
    // that just refused Disconnect.
    host.GetSlot(id).state.store(kConnectionConnected);
    EngineString address;
    int32_t port = 0;
    uint64_t network = 0;
    uint16_t node = 0;
    ASSERT_TRUE(host.GetConnectionInfo(id, address, port, network, node, error));
    EXPECT_STREQ("127.0.0.1", address.c_str());
    EXPECT_EQ(9000, port);
    uint8_t buffer[128];
    // The caller must offer 128 bytes whatever the address family. An IPv4 address needs only 16
    // of them, yet 127 is refused with its own error code instead of being filled.
    EXPECT_EQ(0u, host.GetRawAddress(id, buffer, 127, error));
    EXPECT_EQ(kTransportAddressBufferTooSmall, error);
    EXPECT_EQ(sizeof(sockaddr_in), host.GetRawAddress(id, buffer, 128, error));
    // No clock offset has been measured for this peer, so there is nothing to compute from. The
    // returned 0 could also be a real delay; only the error code tells the two apart.
    EXPECT_EQ(0u, host.GetRemoteDelay(id, 0, error));
    EXPECT_EQ(kTransportWrongOperation, error);

    // Drops the task Connect posted, so the one counted below can only come from Disconnect.
    tasks.tasks.clear();
    EXPECT_TRUE(host.Disconnect(id, error));
    EXPECT_EQ(kConnectionDisconnectRequested, host.GetSlot(id).state.load());
    EXPECT_EQ(1u, tasks.tasks.size());

    // Releasing the slot draws a new session word.
    uint16_t session = host.GetSlot(id).session;
    // A random word can repeat the old one by chance: with its low bit fixed, at most 32768 values
    // remain. A single release could therefore fail this check for no reason, so four are made and
    // one different word is enough.
    int redrawn = 0;
    for (int i = 0; i < 4; ++i)
    {
        host.ReleaseSlot(id);
        redrawn += host.GetSlot(id).session != session ? 1 : 0;
    }
    EXPECT_GT(redrawn, 0);
    EXPECT_EQ(kConnectionFree, host.GetSlot(id).state.load());
}

// The connection information reports the relay record's network id and node id: the
// script's for a connection through the relay, -1 and 0 for one that is not, also in a
// slot a relayed connection used before.
TEST(TransportHost, ConnectionInformationCarriesTheRelayRecordsIds)
{
    RecordingTasks tasks;
    TransportHost host(SmallTopology(), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    struct Case
    {
        const char* name;
        bool relayed;
        uint64_t network;
        uint16_t node;
    };
    const Case cases[] = {
        {"through the relay", true, 0x1234567890ull, 9},
        {"direct, in the slot the relayed one left", false, ~0ull, 0},
    };
    // The order of the cases matters: the direct connection has to follow the relayed one and land
    // in the same slot 3, or it would not show that old ids are cleared. The ~0ull it expects is
    // -1 as an unsigned 64-bit number.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t error = 0;
        uint16_t id = c.relayed ? host.ConnectToNetworkPeer("127.0.0.1", 9000, 0, 7, c.network, 5, c.node, 0, 0.0f, error)
                                : host.Connect("127.0.0.1", 9000, 0, error);
        ASSERT_EQ(3, id);
        host.GetSlot(id).state.store(kConnectionConnected);
        EngineString address;
        int32_t port = 0;
        // Both outputs start at 1, which neither case expects, so an output that is not written
        // fails the checks.
        uint64_t network = 1;
        uint16_t node = 1;
        ASSERT_TRUE(host.GetConnectionInfo(id, address, port, network, node, error));
        EXPECT_EQ(9000, port);
        EXPECT_EQ(c.network, network);
        EXPECT_EQ(c.node, node);
        // Changes the state and nothing else. What the relayed connection left in its record is
        // still there when the next Connect takes the slot, so it is Connect that has to reset it.
        host.GetSlot(id).state.store(kConnectionFree);
    }
}

TEST(TransportHost, ASlotTakenAgainForgetsThePreviousPeersClockAndCounters)
{
    RecordingTasks tasks;
    TransportHost host(SmallTopology(), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    uint8_t error = 0;
    uint16_t id = host.Connect("127.0.0.1", 9000, 0, error);
    ASSERT_EQ(3, id);
    // What a finished connection with another peer leaves in the record.
    TransportConnection& used = host.GetConnection(id);
    // The values from here on differ from those expected of a fresh connection further down, so a
    // field that is not reset shows up there.
    used.variant = kLegacyVariant;
    used.peerConnectionId = 4;
    used.peerSession = 0x5555;
    used.roundTripTime = 3000;
    used.minimumRoundTripTime = 1;
    used.bestTimeOffset = 5000;
    used.peerClock = 1234;
    used.peerPingReceiveTime = 99;
    used.peerOverflowRate = 40;
    used.peerLossRate = 30;
    used.receivedPackets = 10;
    used.lostPackets = 3;
    used.receivedSnapshot = 8;
    used.lostSnapshot = 2;
    used.attemptsLeft = 0;
    // Frees the lowest default slot, which the next Connect then takes again; the whole test
    // depends on getting the same id back.
    host.ReleaseSlot(id);

    ASSERT_EQ(id, host.Connect("127.0.0.1", 9001, 0, error));
    TransportConnection& fresh = host.GetConnection(id);
    host.GetSlot(id).state.store(kConnectionConnected);
    // No clock offset is known yet for the new peer, and no round trip.
    host.GetRemoteDelay(id, 100, error);
    // The offset of 5000 stored above belonged to the other peer's clock. If it were kept, a delay
    // would be computed from it instead of this refusal.
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_EQ(0u, fresh.roundTripTime);
    // The minimum starts at the largest 32-bit value, so that the first measured round trip
    // replaces it. The 1 left by the previous peer would hardly ever be beaten.
    EXPECT_EQ(0xffffffffu, fresh.minimumRoundTripTime);
    // The first ping echoes no clock of the previous peer.
    EXPECT_EQ(0u, fresh.peerClock);
    EXPECT_EQ(0u, fresh.peerPingReceiveTime);
    EXPECT_EQ(0, fresh.peerOverflowRate);
    EXPECT_EQ(0, fresh.peerLossRate);
    EXPECT_EQ(0u, fresh.receivedPackets);
    EXPECT_EQ(0u, fresh.lostPackets);
    EXPECT_EQ(0u, fresh.receivedSnapshot);
    EXPECT_EQ(0u, fresh.lostSnapshot);
    EXPECT_EQ(3, fresh.variant);
    EXPECT_EQ(0, fresh.peerConnectionId);
    EXPECT_EQ(0, fresh.peerSession);
    // The previous connection had used up its attempts (0), so without a reset the new one would
    // start with none.
    EXPECT_EQ(10u, fresh.attemptsLeft);
}

TEST(TransportHost, RelayRecordStates)
{
    LogLines log;
    TransportHost host(SmallTopology(), nullptr);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    uint8_t error = 0;
    // Disconnecting a relay that was not connected reports an error but still moves the record to
    // kConnectionDisconnectRequested, as the check on the state below shows.
    host.DisconnectNetworkHost(error);
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("Host in the wrong state {1}"));
    EXPECT_EQ(kConnectionDisconnectRequested, host.GetRelayRecord().state.load());

    // A second host, because the refused call has already changed the first one's relay record and
    // connecting needs an untouched one.
    TransportHost other(SmallTopology(), nullptr);
    ASSERT_TRUE(other.Initialise("127.0.0.1", 0));
    other.ConnectAsNetworkHost("127.0.0.1", 9100, 5, 6, 7, error);
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(kConnectionConnecting, other.GetRelayRecord().state.load());
    EXPECT_EQ(10, other.GetRelayRecord().attemptsLeft);
    // A host has a single relay record, so a second connect is refused while the first is still
    // under way, even with identical arguments.
    other.ConnectAsNetworkHost("127.0.0.1", 9100, 5, 6, 7, error);
    EXPECT_EQ(kTransportNoResources, error);
    EXPECT_TRUE(log.Contains("Network host has been already existed state={4}"));
    EXPECT_EQ(3, other.ReceiveRelayEvent());
}

TEST(TransportHost, StatisticsCountPacketsAndMessages)
{
    TransportHost host(SmallTopology(), nullptr);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    // Counts 10 system bytes and 90 further bytes for connection 3. With the next packet, which
    // has 10 and 0, systemBytes is 10 + 10 = 20 and fullBytes is 100 + 10 = 110.
    host.CountPacketSent(3, 10, 90);
    host.CountPacketSent(3, 10, 0);
    // The flag decides whether the message count goes up; the bytes are added either way. The two
    // calls therefore give 1 message but 90 + 40 = 130 user bytes.
    host.CountMessageSent(3, 90, true);
    host.CountMessageSent(3, 40, false);
    EXPECT_EQ(2u, host.GetStatistics().packets.load());
    EXPECT_EQ(20u, host.GetStatistics().systemBytes.load());
    EXPECT_EQ(110u, host.GetStatistics().fullBytes.load());
    EXPECT_EQ(1u, host.GetStatistics().messages.load());
    EXPECT_EQ(130u, host.GetStatistics().userBytes.load());
    // Packets are counted for the connection as well as for the whole host.
    EXPECT_EQ(2u, host.GetConnection(3).packets.load());
}

TEST(TransportHostManager, AddHostOnLoopbackAndRefusals)
{
    LogLines log;
    GlobalConfig config;
    HostManager manager(config);
    ASSERT_TRUE(manager.IsInitialised());
    EXPECT_FALSE(manager.HasWork());
    int32_t first = manager.AddHost(SmallTopology(), "127.0.0.1", 0);
    int32_t second = manager.AddHost(SmallTopology(), "127.0.0.1", 0);
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, second);
    EXPECT_TRUE(manager.HasWork());

    // A busy port.
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(first, error);
    ASSERT_NE(nullptr, host);
    int32_t busyPort = host->GetPort();
    log.Clear();
    EXPECT_EQ(-1, manager.AddHost(SmallTopology(), "127.0.0.1", static_cast<uint16_t>(busyPort)));
    EXPECT_TRUE(log.Contains("Cannot open socket on ip {127.0.0.1} and port {" + std::to_string(busyPort)
        + "}; check please your network, most probably port has been already occupied"));
    // The failed add used up no slot: the count still covers just ids 0 and 1.
    EXPECT_EQ(2, manager.GetHighWaterCount());

    // Ids are checked against the slots ever handed out.
    log.Clear();
    // The bound is the number of slots handed out so far, 2, as the message shows, and not the
    // number the manager could hold.
    EXPECT_EQ(nullptr, manager.FindHost(5, error));
    EXPECT_EQ(kTransportWrongHost, error);
    EXPECT_TRUE(log.Contains("host id out of bound id {5} max id should be greater 0 and less than {2}"));
    EXPECT_FALSE(manager.CheckHost(-1));

    ConnectionConfig none;
    // No default connection and no special configuration leaves the host without a usable slot.
    HostTopology empty(none, 0);
    log.Clear();
    EXPECT_EQ(-1, manager.AddHost(empty, "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("maximum hosts connections cannot be 0"));

    ConnectionConfig big;
    // Larger than the global maximum of 2000. The default and the special configuration each get
    // their own message, the special one counted from 0 although its connection id would be 1, and
    // the host is not added.
    big.packetSize = 2500;
    HostTopology tooBig(big, 2);
    tooBig.AddSpecialConnectionConfig(big);
    log.Clear();
    EXPECT_EQ(-1, manager.AddHost(tooBig, "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("Topology default config PacketSize {2500} is greater than global config MaxPacketSize {2000} and will be decreased to {2000}"));
    EXPECT_TRUE(log.Contains("Topology exception config {0} PacketSize {2500} is greater than global config MaxPacketSize {2000} and will be decreased to {2000}"));

    // A configuration that would divide by zero is refused before a socket opens.
    ConnectionConfig zero;
    zero.minUpdateTimeout = 0;
    log.Clear();
    EXPECT_EQ(-1, manager.AddHost(HostTopology(zero, 2), "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("MinUpdateTimeout should be greater than 0"));
    // None of the refusals since the first two hosts left a live host behind.
    EXPECT_EQ(2u, manager.GetLiveHostCount());
}

TEST(TransportHostManager, RemovedSlotIsReusedWithANewGeneration)
{
    LogLines log;
    // The braces are needed: with parentheses this line would declare a function instead of
    // creating a manager.
    HostManager manager{GlobalConfig()};
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    ASSERT_EQ(1, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    uint8_t generation = manager.GetGeneration(0);
    EXPECT_TRUE(manager.RemoveHost(0));
    EXPECT_EQ(1u, manager.GetLiveHostCount());
    log.Clear();
    EXPECT_FALSE(manager.RemoveHost(0));
    EXPECT_TRUE(log.Contains("host id {0} out of bound or host has been already removed"));
    uint8_t error = 0;
    log.Clear();
    EXPECT_EQ(nullptr, manager.FindHost(0, error));
    EXPECT_TRUE(log.Contains("host id {0} has been already deleted"));
    // Removing the web socket id succeeds although no host was added under it, unlike the second
    // removal of host 0.
    EXPECT_TRUE(manager.RemoveHost(kWebSocketHostId));

    // The freed slot 0 is filled before a new one is opened, so the high-water count stays at 2.
    // The id is the same as the removed host's, and only the generation tells the two apart.
    EXPECT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    EXPECT_NE(generation, manager.GetGeneration(0));
    EXPECT_EQ(2, manager.GetHighWaterCount());

    // A host whose socket failed is removed by the next operation naming it.
    manager.SetHostFailed(1);
    log.Clear();
    EXPECT_EQ(nullptr, manager.FindHost(1, error));
    EXPECT_TRUE(log.Contains("host id {1} invoked wrong io operation and will be deleted"));
    log.Clear();
    // The message is now the one for a deleted host, which shows that the lookup before it did the
    // removal.
    EXPECT_EQ(nullptr, manager.FindHost(1, error));
    EXPECT_TRUE(log.Contains("host id {1} has been already deleted"));
}

namespace
{
// A manager whose reactor steps only when the test polls it.
GlobalConfig PollModel()
{
    GlobalConfig config;
    config.reactorModel = 2;
    return config;
}

// Puts another open file in place of the host's socket.
void ReplaceSocket(HostManager& manager, int32_t hostId, int replacement)
{
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(hostId, error);
    ASSERT_NE(nullptr, host);
    ASSERT_GE(replacement, 0);
    // dup2 closes the host's own socket and puts the replacement under the same descriptor number.
    // The host goes on using that number and does not notice the exchange.
    ASSERT_EQ(host->GetSocket()->GetDescriptor(), dup2(replacement, host->GetSocket()->GetDescriptor()));
    // Must come after dup2. It closes only the spare descriptor; the open file lives on under the
    // host's number.
    close(replacement);
}
} // namespace

TEST(TransportHostManager, AHostWhoseSocketFailsIsClosed)
{
    LogLines log;
    HostManager manager(PollModel(), true);
    // Two hosts, so that the test also shows the failure of one leaving the other alone.
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    ASSERT_EQ(1, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    // An unconnected stream socket: ready at once, and its read fails with ENOTCONN.
    ReplaceSocket(manager, 1, socket(AF_INET, SOCK_STREAM, 0));
    manager.PollReactor();
    EXPECT_TRUE(log.Contains("io: socket error, host {1} will be closed\n"));
    EXPECT_FALSE(log.Contains("host {0}"));
    EXPECT_TRUE(manager.CheckHost(0));
    log.Clear();
    // The reactor step only marked the host as failed. As after SetHostFailed, it is the next call
    // naming the host that reports and removes it.
    EXPECT_FALSE(manager.CheckHost(1));
    EXPECT_TRUE(log.Contains("host id {1} invoked wrong io operation and will be deleted"));
}

TEST(TransportHostManager, AddingAHostOrStartingDiscoveryStartsTheReceiveCountsAgain)
{
    LogLines log;
    HostManager manager(PollModel(), true);
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    uint8_t error = 0;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(manager.FindHost(0, error)->GetPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    // Three datagrams the host reads and counts (and refuses as malformed).
    auto sendThree = [&] {
        // Six bytes is the shortest length that is counted as received; five would be warned of
        // and left out.
        const uint8_t bytes[6] = {};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(6, sendto(sender, bytes, sizeof(bytes), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
        manager.PollReactor();
        // Exactly 3 on the second use too: the count would be 6 there if adding a host had not set
        // it back to 0.
        ASSERT_EQ(3u, manager.GetReceivedPacketCount());
    };
    sendThree();
    ASSERT_EQ(1, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    EXPECT_EQ(0u, manager.GetReceivedPacketCount());
    sendThree();
    // Discovery would send to loopback only, and no step runs while it is on.
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    manager.SetBroadcastAddresses(&loopback, 1);
    const uint8_t payload[2] = {1, 2};
    ASSERT_TRUE(manager.StartBroadcastDiscovery(1, 47777, 1, 1, 1, payload, 2, 1000, error));
    // The second round of three was still counted just before discovery started, so this 0 comes
    // from the start itself.
    EXPECT_EQ(0u, manager.GetReceivedPacketCount());
    EXPECT_EQ(0u, manager.GetDroppedPacketCount());
    manager.StopBroadcastDiscovery();
    close(sender);
}

// Datagrams read by a reactor whose workers run: one shorter than a packet's head is
// warned of once, though it reaches no worker, and is not counted as received.
TEST(TransportHostManager, AShortDatagramIsWarnedOfOnceAndNotCounted)
{
    const std::string warning = "Warning: Received packet has size less than Packet header, possible hack attack\n";
    struct Case
    {
        size_t length;
        size_t warnings;
        uint32_t counted;
    };
    // The limit lies between 5 and 6 bytes. A length of 0 is a legal UDP datagram, which arrives
    // as a read of 0 bytes and must be treated as too short, not as the end of a stream.
    const Case cases[] = {{0, 1, 0}, {5, 1, 0}, {6, 0, 1}};
    LogLines log;
    HostManager manager(PollModel(), true);
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    uint8_t error = 0;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(manager.FindHost(0, error)->GetPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        log.Clear();
        // The count is not reset between the cases, so each one compares with its own starting
        // value.
        const uint32_t before = manager.GetReceivedPacketCount();
        const uint8_t bytes[6] = {};
        ASSERT_EQ(static_cast<ssize_t>(c.length),
            sendto(sender, bytes, c.length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
        manager.PollReactor();
        size_t warnings = 0;
        // Whole lines are compared and counted, because Contains could not tell one warning from
        // two.
        for (const std::string& line : log.Lines())
            warnings += line == warning ? 1 : 0;
        EXPECT_EQ(c.warnings, warnings);
        EXPECT_EQ(c.counted, manager.GetReceivedPacketCount() - before);
    }
    close(sender);
}

TEST(TransportHostManager, ASocketTheWaitSetRefusesIsReportedOnce)
{
    LogLines log;
    HostManager manager(PollModel(), true);
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    // epoll takes no regular file (EPERM).
    ReplaceSocket(manager, 0, open("/dev/null", O_RDONLY | O_CLOEXEC));
    manager.PollReactor();
    EXPECT_TRUE(log.Contains("Cannot add socket to poll err {" + std::to_string(EPERM) + "}"));
    // The host is recorded as being in the wait set even though epoll refused its socket. That
    // keeps the next step from trying again and logging the same error each time.
    EXPECT_TRUE(manager.IsInReactorWaitSet(0));
    log.Clear();
    manager.PollReactor();
    EXPECT_TRUE(log.Lines().empty());
    // A socket that cannot be waited on does not count as failed, unlike one whose read fails, so
    // the host stays.
    EXPECT_TRUE(manager.CheckHost(0));
}

TEST(TransportHostManager, SlotCountLimits)
{
    LogLines log;
    GlobalConfig none;
    // The manager can still be created with no slots; it is the first AddHost that is refused.
    none.maxHosts = 0;
    HostManager empty(none);
    EXPECT_EQ(-1, empty.AddHost(SmallTopology(), "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("maximum hosts cannot exceed {0}"));

    GlobalConfig two;
    two.maxHosts = 2;
    HostManager manager(two);
    ASSERT_EQ(0, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    ASSERT_EQ(1, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    log.Clear();
    EXPECT_EQ(-1, manager.AddHost(SmallTopology(), "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("maximum hosts cannot exceed {2}"));
}

TEST(TransportHostManager, InitAndShutdown)
{
    LogLines log;
    // The module is one per process, so this test relies on no other having left it started, and
    // it shuts the module down after each successful start.
    EXPECT_FALSE(QNetTransportIsStarted());
    GlobalConfig bad;
    bad.threadPoolSize = 0;
    EXPECT_FALSE(QNetTransportInit(&bad));
    EXPECT_FALSE(QNetTransportIsStarted());

    GlobalConfig first;
    first.maxHosts = 3;
    ASSERT_TRUE(QNetTransportInit(&first));
    EXPECT_TRUE(QNetTransportIsStarted());
    GlobalConfig second;
    second.maxHosts = 9;
    // Starting again while running succeeds but ignores the new configuration: the slot count
    // below is still 3, not 9.
    EXPECT_TRUE(QNetTransportInit(&second));
    EXPECT_EQ(3, GetQNetTransportHostManager()->GetSlotCount());
    EXPECT_EQ(0, GetQNetTransportHostManager()->AddHost(SmallTopology(), "127.0.0.1", 0));
    // One shutdown ends it although Init succeeded twice; the starts are not counted.
    QNetTransportShutdown();
    EXPECT_FALSE(QNetTransportIsStarted());
    EXPECT_EQ(nullptr, GetQNetTransportHostManager());
    // Shutting down when nothing runs is allowed, and the module can be started again afterwards.
    QNetTransportShutdown();

    // A null configuration means the defaults, which give 16 slots.
    ASSERT_TRUE(QNetTransportInit(nullptr));
    EXPECT_EQ(16, GetQNetTransportHostManager()->GetSlotCount());
    EXPECT_EQ(0, GetQNetTransportHostManager()->AddHost(SmallTopology(), "127.0.0.1", 0));
    QNetTransportShutdown();

    // The simulator's timeouts, which nothing in this player reads, do not stop the
    // module from starting.
    GlobalConfig noSimulator;
    noSimulator.minNetSimulatorTimeout = 0;
    ASSERT_TRUE(QNetTransportInit(&noSimulator));
    EXPECT_EQ(0, GetQNetTransportHostManager()->AddHost(SmallTopology(), "127.0.0.1", 0));
    QNetTransportShutdown();
}
