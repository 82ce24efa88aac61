#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/tests/FakeMasterServer.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace networking;

namespace
{
struct ManualSeconds
{
    double now = 100.0;
    static double Read(void* self) { return static_cast<ManualSeconds*>(self)->now; }
};

struct EventLog
{
    std::vector<std::string> events;
    static void Record(void* self, const char* message, int32_t argument)
    {
        static_cast<EventLog*>(self)->events.push_back(std::string(message) + "(" + std::to_string(argument) + ")");
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
};

typedef std::vector<std::string> Events;

// A network manager with its master server interface, pointed at a fake master server.
struct MasterRig
{
    FakeMasterServer fake;
    networking::NetworkManager manager;
    networking::MasterServerInterface master{manager};
    ManualSeconds clock;
    EventLog log;

    MasterRig()
    {
        master.SetClock(&ManualSeconds::Read, &clock);
        master.SetScriptMessageSink(&EventLog::Record, &log);
        master.SetAddress(fake.Address());
    }

    void Pump(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i)
        {
            fake.Pump();
            manager.NetworkUpdate();
            master.NetworkUpdate();
        }
    }
};

Packet MakePacket(std::vector<uint8_t>& bytes, const SystemAddress& from)
{
    Packet packet;
    packet.systemAddress = from;
    packet.data = bytes.data();
    packet.length = uint32_t(bytes.size());
    return packet;
}

std::string SixteenByteCells(std::initializer_list<const char*> texts)
{
    std::string cells;
    for (const char* text : texts)
    {
        std::string cell(text);
        cell.resize(16, '\0');
        cells += cell;
    }
    return cells;
}
} // namespace

TEST(LegacyMasterServer, ARegistrationConnectsFirstThenSendsTheRowAndTakesItsIdentifier)
{
    LogLines lines;
    MasterRig rig;
    rig.manager.SetDebugLevel(2);
    ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
    rig.master.RegisterHost("QuarnRacer", "Friday race", "bring snacks");
    EXPECT_TRUE(rig.master.IsRegistrationPending());
    EXPECT_TRUE(rig.fake.updates.empty());

    rig.Pump();
    ASSERT_EQ(1u, rig.fake.updates.size());
    const FakeMasterServer::RowUpdate& row = rig.fake.updates[0];
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0}), row.protocol);
    EXPECT_EQ("QuarnRacer", row.table);
    EXPECT_EQ(1, row.mode);
    EXPECT_FALSE(row.hasRowID);
    EXPECT_EQ(LoopbackAddress(rig.manager.GetPeer().GetLocalPort()), row.from);
    ASSERT_EQ(size_t(kRegistrationCellCount), row.cells.size());
    for (int32_t i = 0; i < kRegistrationCellCount; ++i)
        EXPECT_EQ(kRegistrationColumns[i], row.cells[size_t(i)].column);
    EXPECT_EQ(TableCell::Number(0), *row.Cell("NAT"));
    EXPECT_EQ(TableCell::Text("Friday race"), *row.Cell("Game name"));
    // Not dedicated: the server counts itself.
    EXPECT_EQ(TableCell::Number(1), *row.Cell("Connected players"));
    EXPECT_EQ(TableCell::Number(5), *row.Cell("Player limit"));
    EXPECT_EQ(TableCell::Number(0), *row.Cell("Password protected"));
    EXPECT_EQ(TableCell::Number(rig.manager.GetPeer().GetLocalPort()), *row.Cell("Port"));
    EXPECT_EQ(TableCell::Text("bring snacks"), *row.Cell("Comment"));
    EXPECT_EQ(0u, row.Cell("IP address")->bytes.size() % 16);
    EXPECT_EQ(kCellBinary, row.Cell("IP address")->type);

    EXPECT_EQ((Events{"OnMasterServerEvent(3)"}), rig.log.Take());
    EXPECT_EQ(1000, rig.master.GetRowID());
    EXPECT_TRUE(rig.master.IsRegistered());
    EXPECT_TRUE(lines.Contains("registering a non-NAT assisted game as\n \"Friday race\", 1, 5, not password "
                               "protected, \"bring snacks\""));
    EXPECT_TRUE(lines.Contains("Received identifier 1000 from master server"));
}

TEST(LegacyMasterServer, RegistrationsComeAtMostOnceInTwoWholeSeconds)
{
    MasterRig rig;
    ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
    rig.master.RegisterHost("QuarnRacer", "Friday race", "");
    rig.Pump();
    ASSERT_EQ(1u, rig.fake.updates.size());
    struct Case
    {
        double at;
        size_t updates;
    };
    // The first went out at 100.0 (whole second 100).
    const Case cases[] = {{100.0, 1}, {100.9, 1}, {101.99, 1}, {102.0, 2}, {102.5, 2}, {104.2, 3}};
    for (const Case& c : cases)
    {
        rig.clock.now = c.at;
        rig.master.RegisterHost("QuarnRacer", "Friday race", "");
        rig.Pump();
        EXPECT_EQ(c.updates, rig.fake.updates.size()) << c.at;
    }
}

TEST(LegacyMasterServer, ARefusedRegistrationTellsTheScriptsAndSendsNothing)
{
    struct Case
    {
        const char* type;
        const char* name;
        bool serverRunning;
        const char* message;
        int32_t event;
    };
    const Case cases[] = {
        {"", "Friday race", true, "Empty game type given during host registration, aborting", 0},
        {"QuarnRacer", "", true, "Empty game name given during host registration, aborting", 1},
        {"QuarnRacer", "Friday race", false, "It's not possible to register a host until it is running.", 2},
    };
    for (const Case& c : cases)
    {
        LogLines lines;
        MasterRig rig;
        if (c.serverRunning)
        {
            ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
        }
        rig.master.RegisterHost(c.type, c.name, "");
        rig.Pump();
        EXPECT_TRUE(lines.Contains(c.message)) << c.message;
        EXPECT_EQ((Events{"OnMasterServerEvent(" + std::to_string(c.event) + ")"}), rig.log.Take()) << c.message;
        EXPECT_TRUE(rig.fake.updates.empty()) << c.message;
        EXPECT_FALSE(rig.master.IsRegistrationPending()) << c.message;
    }
}

TEST(LegacyMasterServer, PeriodicHostUpdatesSendOnlyWhatChanged)
{
    LogLines lines;
    MasterRig rig;
    rig.manager.SetDebugLevel(1);
    ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
    rig.master.RegisterHost("QuarnRacer", "Friday race", "");
    rig.Pump();
    ASSERT_EQ(1u, rig.fake.updates.size());

    // Within the update rate, and after it with nothing changed: nothing.
    rig.clock.now += 5.0;
    rig.Pump();
    rig.clock.now += 6.0;
    rig.Pump();
    EXPECT_EQ(1u, rig.fake.updates.size());

    rig.manager.SetMaxConnections(7);
    rig.Pump();
    ASSERT_EQ(2u, rig.fake.updates.size());
    EXPECT_TRUE(rig.fake.updates[1].hasRowID);
    EXPECT_EQ(1000u, rig.fake.updates[1].rowID);
    EXPECT_EQ(TableCell::Number(8), *rig.fake.updates[1].Cell("Player limit"));
    EXPECT_TRUE(lines.Contains("Sent host update to master server with identifier 1000"));

    // An update rate of 0 turns them off.
    rig.master.SetUpdateRate(0);
    rig.manager.SetMaxConnections(2);
    rig.clock.now += 60.0;
    rig.Pump();
    EXPECT_EQ(2u, rig.fake.updates.size());

    // Unregistering removes the row.
    rig.master.UnregisterHost();
    rig.Pump();
    EXPECT_EQ((std::vector<uint32_t>{1000}), rig.fake.removals);
    EXPECT_EQ(-1, rig.master.GetRowID());
    EXPECT_FALSE(rig.master.IsRegistered());
}

TEST(LegacyMasterServer, TheHostListKeepsWellFormedRowsAndTheirAddresses)
{
    LogLines lines;
    MasterRig rig;
    std::string unterminated(16, '7');
    rig.fake.hostTable = FakeMasterServer::HostTable({
        FakeMasterServer::HostRow("Friday race", SixteenByteCells({"192.168.1.5", "10.0.0.7"}), 25000, "77", "snacks"),
        FakeMasterServer::HostRow("Twenty bytes", std::string(20, '1'), 25001, "78"),
        FakeMasterServer::HostRow("No GUID", SixteenByteCells({"10.0.0.8"}), 25002, nullptr),
        FakeMasterServer::HostRow("No port", SixteenByteCells({"10.0.0.9"}), 0, "79"),
        FakeMasterServer::HostRow("Unterminated", unterminated + SixteenByteCells({"", "10.0.0.1"}), 25003, "80"),
    });
    rig.master.RequestHostList("QuarnRacer");
    EXPECT_TRUE(rig.master.IsHostListPending());
    rig.Pump();
    ASSERT_EQ(1u, rig.fake.queries.size());
    EXPECT_EQ("QuarnRacer", rig.fake.queries[0].table);
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0}), rig.fake.queries[0].protocol);
    EXPECT_EQ((Events{"OnMasterServerEvent(4)"}), rig.log.Take());

    const std::vector<HostData> hosts = rig.master.PollHostList();
    ASSERT_EQ(3u, hosts.size());
    EXPECT_EQ("Friday race", hosts[0].gameName);
    EXPECT_EQ("QuarnRacer", hosts[0].gameType);
    EXPECT_EQ((std::vector<std::string>{"192.168.1.5", "10.0.0.7"}), hosts[0].ip);
    EXPECT_EQ(25000, hosts[0].port);
    EXPECT_EQ(1, hosts[0].useNat);
    EXPECT_EQ(3, hosts[0].connectedPlayers);
    EXPECT_EQ(8, hosts[0].playerLimit);
    EXPECT_FALSE(hosts[0].passwordProtected);
    EXPECT_EQ("snacks", hosts[0].comment);
    EXPECT_EQ("77", hosts[0].guid);
    // A 20-byte address cell: listed, without addresses.
    EXPECT_EQ("Twenty bytes", hosts[1].gameName);
    EXPECT_TRUE(hosts[1].ip.empty());
    EXPECT_EQ("", hosts[1].comment);
    EXPECT_TRUE(lines.Contains("Malformed data inside IP information packet. Size was 20.000000"));
    // A text filling its 16 bytes ends there; an empty one ends the list.
    EXPECT_EQ((std::vector<std::string>{unterminated}), hosts[2].ip);
    EXPECT_EQ(2u, [&] {
        size_t count = 0;
        for (const std::string& line : lines.Lines())
            count += line.find("Received malformed data in the host list from the master server") != std::string::npos;
        return count;
    }());

    rig.master.ClearHostList();
    EXPECT_TRUE(rig.master.PollHostList().empty());
}

// Numbers beyond what an int holds, or no number at all, read as the nearest int (NaN
// as 0) instead of converting out of range.
TEST(LegacyMasterServer, HostListNumbersOutsideAnIntAreClamped)
{
    struct Case
    {
        double number;
        int32_t players;
    };
    const Case cases[] = {
        {3.9, 3},
        {-2.5, -2},
        {1e300, 2147483647},
        {-1e300, -2147483647 - 1},
        {2147483648.0, 2147483647},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        MasterRig rig;
        TableRow row = FakeMasterServer::HostRow("Friday race", SixteenByteCells({"10.0.0.7"}), 25000, "77");
        row.cells[6] = TableCell::Number(c.number);
        BitStream reply;
        reply.WriteUInt8(kIdDatabaseQueryReply);
        FakeMasterServer::HostTable({row}).Serialize(reply);
        std::vector<uint8_t> bytes(reply.GetBytes());
        rig.master.HandleMessage(MakePacket(bytes, rig.fake.Address()));
        ASSERT_EQ(1u, rig.master.PollHostList().size()) << c.number;
        EXPECT_EQ(c.players, rig.master.PollHostList()[0].connectedPlayers) << c.number;
    }
}

TEST(LegacyMasterServer, AHostListReplyThatCannotBeReadLeavesTheListEmpty)
{
    // Counts larger than the bytes behind them; a table cut short.
    auto withHeader = [](std::initializer_list<uint8_t> body) {
        std::vector<uint8_t> bytes{kIdDatabaseQueryReply};
        bytes.insert(bytes.end(), body);
        return bytes;
    };
    BitStream valid;
    FakeMasterServer::HostTable({FakeMasterServer::HostRow("Friday race", SixteenByteCells({"10.0.0.7"}), 25000, "77")})
        .Serialize(valid);
    std::vector<uint8_t> cut{kIdDatabaseQueryReply};
    cut.insert(cut.end(), valid.GetBytes().begin(), valid.GetBytes().end() - 9);
    const std::vector<std::vector<uint8_t>> replies = {
        withHeader({}),
        withHeader({0xFF, 0xFF}),                      // 65535 columns in no bytes
        withHeader({0x00, 0x00, 0x80, 0x00, 0x00, 0x00}), // 2^31 rows of no columns
        withHeader({0x00, 0x01, 0x00, 0x01, 'A', 0x02, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0xC0, 0x80, 0x00, 0x00,
                    0x00}), // one binary cell claiming 2^31 bytes
        cut,
    };
    for (size_t i = 0; i < replies.size(); ++i)
    {
        MasterRig rig;
        std::vector<uint8_t> bytes = replies[i];
        rig.master.HandleMessage(MakePacket(bytes, rig.fake.Address()));
        EXPECT_TRUE(rig.master.PollHostList().empty()) << i;
        EXPECT_EQ((Events{"OnMasterServerEvent(4)"}), rig.log.Take()) << i;
    }
}

TEST(LegacyMasterServer, EachAnswerOfTheMasterServerHasItsEventAndMessage)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool server;
        const char* message;
        Events events;
    };
    const Case cases[] = {
        {{kIdConnectionAttemptFailed}, false, "Failed to connect to master server at 127.0.0.1:",
         {"OnFailedToConnectToMasterServer(15)"}},
        {{kIdAlreadyConnected}, false, "Already connected to the master server", {"OnFailedToConnectToMasterServer(16)"}},
        {{kIdConnectionLost}, false, "Connection with master server lost", {"OnDisconnectedFromMasterServer(20)"}},
        {{22}, false, "Temporarily banned from the master server", {"OnFailedToConnectToMasterServer(22)"}},
        {{kIdDatabaseUnknownTable}, false, "Unkown game type", {}},
        {{kIdDatabaseIncorrectPassword}, false, "Incorrect master server password", {}},
        {{kIdMasterServerText, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}, false, "Message from master server: hello", {}},
        // A text length beyond the packet is refused, not read past its end.
        {{kIdMasterServerText, 0x80, 0, 0, 0, 'h', 'i'}, false, "Malformed message 202 from master server", {}},
        {{kIdMasterServerRowID, 0, 0}, false, "Malformed message 200 from master server", {}},
        {{99}, false, "Unknown message from master server (127.0.0.1:", {}},
    };
    for (const Case& c : cases)
    {
        LogLines lines;
        MasterRig rig;
        if (c.server)
        {
            ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
        }
        std::vector<uint8_t> bytes = c.bytes;
        rig.master.HandleMessage(MakePacket(bytes, rig.fake.Address()));
        EXPECT_TRUE(lines.Contains(c.message)) << c.message;
        EXPECT_EQ(c.events, rig.log.Take()) << c.message;
        EXPECT_FALSE(lines.Contains("Message from master server: hi")) << c.message;
    }
}

TEST(LegacyMasterServer, ARedirectOnAClientAsksTheNewMasterServerForTheList)
{
    LogLines lines;
    MasterRig rig;
    rig.manager.SetDebugLevel(1);
    FakeMasterServer second;
    FakeMasterServer facilitator;
    second.hostTable = FakeMasterServer::HostTable(
        {FakeMasterServer::HostRow("Moved race", SixteenByteCells({"10.0.0.7"}), 25000, "77")});
    rig.master.RequestHostList("QuarnRacer");
    rig.Pump();
    ASSERT_EQ(1u, rig.fake.queries.size());
    rig.log.Take();

    BitStream redirect;
    redirect.WriteUInt8(kIdMasterServerRedirect);
    redirect.WriteAddress(second.Address());
    redirect.WriteAddress(facilitator.Address());
    rig.fake.SendTo(rig.fake.queries[0].from, redirect);
    for (int i = 0; i < 6; ++i)
    {
        second.Pump();
        rig.Pump(1);
    }
    EXPECT_EQ(second.Address(), rig.master.GetAddress());
    EXPECT_EQ(facilitator.Address(), rig.manager.GetFacilitatorAddress());
    ASSERT_EQ(1u, second.queries.size());
    EXPECT_EQ("QuarnRacer", second.queries[0].table);
    ASSERT_EQ(1u, rig.master.PollHostList().size());
    EXPECT_EQ("Moved race", rig.master.PollHostList()[0].gameName);
    EXPECT_TRUE(lines.Contains("Redirecting master server host list queries to " +
                               AddressText(second.Address(), true)));
}

TEST(LegacyMasterServer, ARedirectOnAServerRegistersAtTheNewMasterServer)
{
    MasterRig rig;
    FakeMasterServer second;
    FakeMasterServer facilitator;
    second.nextRowID = 2000;
    ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
    rig.master.RegisterHost("QuarnRacer", "Friday race", "");
    rig.Pump();
    ASSERT_EQ(1u, rig.fake.updates.size());
    rig.log.Take();

    BitStream redirect;
    redirect.WriteUInt8(kIdMasterServerRedirect);
    redirect.WriteAddress(second.Address());
    redirect.WriteAddress(facilitator.Address());
    rig.fake.SendTo(rig.fake.updates[0].from, redirect);
    rig.clock.now += 3.0;
    for (int i = 0; i < 8; ++i)
    {
        second.Pump();
        rig.Pump(1);
    }
    ASSERT_EQ(1u, second.updates.size());
    EXPECT_EQ(TableCell::Text("Friday race"), *second.updates[0].Cell("Game name"));
    EXPECT_EQ(2000, rig.master.GetRowID());
    EXPECT_EQ((Events{"OnMasterServerEvent(3)"}), rig.log.Take());
    // The old master server's goodbye is no lost connection of the server's.
    EXPECT_EQ(kPeerServer, rig.manager.GetPeerType());
}

TEST(LegacyMasterServer, TheQueryPeerLeavesTwentySecondsAfterTheLastRequest)
{
    MasterRig rig;
    rig.master.RequestHostList("QuarnRacer");
    rig.Pump();
    ASSERT_TRUE(rig.master.GetQueryPeer().IsActive());
    rig.clock.now += 20.0;
    rig.Pump(1);
    EXPECT_TRUE(rig.master.GetQueryPeer().IsActive());
    rig.clock.now += 0.5;
    rig.Pump(1);
    EXPECT_FALSE(rig.master.GetQueryPeer().IsActive());

    // A quit returns everything to its defaults.
    rig.master.SetUpdateRate(3);
    rig.master.SetDedicatedServer(true);
    rig.master.NetworkShutdown();
    EXPECT_EQ(networking::MasterServerInterface::kDefaultUpdateRate, rig.master.GetUpdateRate());
    EXPECT_FALSE(rig.master.IsDedicatedServer());
    EXPECT_EQ(0u, rig.master.GetAddress().binaryAddress);
    EXPECT_EQ(networking::MasterServerInterface::kDefaultPort, rig.master.GetAddress().port);
}
