#include "Modules/networking/ConnectionTester.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/PeerKitHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace networking;

namespace
{
struct Seconds
{
    double now = 100.0;
    static double Read(void* self) { return static_cast<Seconds*>(self)->now; }
};

bool NoPublicAddress()
{
    return false;
}

bool PublicAddress()
{
    return true;
}

// A connection tester service of the test: it accepts connections and answers each
// request with what the test asks of it.
struct FakeTester
{
    RakPeer peer;
    std::function<void(RakPeer&, const ReceivedPacket&)> answer;
    FakeTester()
    {
        EXPECT_TRUE(peer.Startup(4, 1, 0, 0));
        peer.SetMaximumIncomingConnections(4);
    }
    SystemAddress Address()
    {
        SystemAddress address;
        AddressFromText("127.0.0.1", peer.GetLocalPort(), address);
        return address;
    }
    void Serve()
    {
        for (const ReceivedPacket& packet : Drain(peer))
            if (answer && packet.Identifier() != kIdNewIncomingConnection)
                answer(peer, packet);
    }
};

struct Tested
{
    Seconds clock;
    networking::NetworkManager manager;
    FakeTester tester;
    explicit Tested(ConnectionTester::PublicAddressQuery query)
    {
        manager.SetDebugLevel(0);
        manager.SetWallClock(&Seconds::Read, &clock);
        manager.SetConnectionTesterAddress(tester.Address());
        manager.GetConnectionTester()->SetPublicAddressQuery(query);
    }
    void Pump(int rounds = 4)
    {
        for (int i = 0; i < rounds; ++i)
        {
            tester.Serve();
            manager.NetworkUpdate();
        }
    }
};

void AnswerNatType(uint8_t type, RakPeer& peer, const ReceivedPacket& packet)
{
    if (packet.Identifier() != kNatTypeDetectionRequest)
        return;
    const uint8_t result[2] = {kNatTypeDetectionResult, type};
    peer.Send(result, 2, kHighPriority, kReliable, 0, packet.from, false);
}
} // namespace

TEST(ConnectionTester, NatTypesMapToTheirResults)
{
    const int32_t expected[] = {2, 7, 8, 5, 6, -2, -2};
    const uint8_t types[] = {0, 1, 2, 3, 4, 5, 255};
    for (size_t i = 0; i < sizeof(types); ++i)
        EXPECT_EQ(expected[i], ConnectionTestResultOfNatType(types[i])) << int(types[i]);
}

// Behind a NAT the tester is asked for the NAT type; the answer is kept until a forced
// test.
TEST(ConnectionTester, TheNatTypeAnswerIsKeptUntilForced)
{
    Tested tested(&NoPublicAddress);
    int requests = 0;
    tested.tester.answer = [&](RakPeer& peer, const ReceivedPacket& packet) {
        requests += packet.Identifier() == kNatTypeDetectionRequest;
        AnswerNatType(3, peer, packet);
    };
    EXPECT_EQ(-1, tested.manager.TestConnection(false, false));
    EXPECT_EQ(1, tested.manager.GetConnectionTester()->GetMode());
    tested.Pump();
    EXPECT_EQ(1, requests);
    EXPECT_EQ(kConnectionTestPortRestricted, tested.manager.TestConnection(false, false));
    EXPECT_EQ(kConnectionTestPortRestricted, tested.manager.TestConnection(true, false));
    tested.Pump();
    EXPECT_EQ(1, requests);
    EXPECT_FALSE(tested.manager.GetConnectionTester()->GetPeer().IsActive());
}

// An invalid answer is an error that stays for 61 s from the failed test's start; a
// silent tester times out after 60 s and the next test starts anew.
TEST(ConnectionTester, ErrorsStayForSixtyOneSecondsAndTimeOutsStartAgain)
{
    Tested tested(&NoPublicAddress);
    LogLines lines;
    tested.tester.answer = [](RakPeer& peer, const ReceivedPacket& packet) { AnswerNatType(9, peer, packet); };
    EXPECT_EQ(-1, tested.manager.TestConnection(true, true));
    tested.Pump();
    EXPECT_TRUE(lines.Contains("Connection Tester returned invalid NAT type."));
    tested.clock.now += 60.0;
    EXPECT_EQ(-2, tested.manager.TestConnection(true, true));
    tested.tester.answer = nullptr;
    tested.clock.now += 1.5;
    EXPECT_EQ(-1, tested.manager.TestConnection(true, true));
    tested.Pump();
    tested.clock.now += 60.5;
    tested.Pump(1);
    EXPECT_TRUE(lines.Contains("Timeout during connection test"));
    EXPECT_EQ(0, tested.manager.GetConnectionTester()->GetMode());
    EXPECT_EQ(-1, tested.manager.TestConnection(true, true));
    EXPECT_EQ(1, tested.manager.GetConnectionTester()->GetMode());
}

// With a public address: no server means 4; a server's port the tester reaches back to
// is 2; a port it cannot reach is 3.
TEST(ConnectionTester, APublicAddressTestAsksTheTesterToReachTheServer)
{
    Tested tested(&PublicAddress);
    EXPECT_EQ(kConnectionTestPublicNoServer, tested.manager.TestConnection(false, false));

    ASSERT_EQ(0, tested.manager.InitializeServer(4, 0, false));
    uint32_t asked = 0;
    tested.tester.answer = [&](RakPeer& peer, const ReceivedPacket& packet) {
        BitStream request(packet.data.data(), packet.data.size());
        if (ReadConnectionTesterRequest(request, asked))
        {
            const uint8_t blocked = kConnectionTesterUnreachable;
            peer.Send(&blocked, 1, kHighPriority, kReliable, 0, packet.from, false);
        }
    };
    EXPECT_EQ(-1, tested.manager.TestConnection(false, true));
    tested.Pump();
    EXPECT_EQ(tested.manager.GetPeer().GetLocalPort(), asked);
    EXPECT_EQ(kConnectionTestPublicPortBlocked, tested.manager.TestConnection(false, false));

    tested.tester.answer = [&](RakPeer& peer, const ReceivedPacket& packet) {
        BitStream request(packet.data.data(), packet.data.size());
        if (ReadConnectionTesterRequest(request, asked))
            peer.Connect("127.0.0.1", uint16_t(asked), nullptr, 0, 0, 12, 500, 0);
    };
    EXPECT_EQ(-1, tested.manager.TestConnection(false, true));
    tested.Pump(6);
    EXPECT_EQ(kConnectionTestPublicReachable, tested.manager.TestConnection(false, false));
    EXPECT_TRUE(tested.manager.GetPlayers().empty());
}

TEST(ConnectionTester, ATesterThatNeverResolvedReachesNobody)
{
    Seconds clock;
    networking::NetworkManager manager;
    manager.SetWallClock(&Seconds::Read, &clock);
    LogLines lines;
    EXPECT_EQ(-2, manager.TestConnection(true, false));
    EXPECT_TRUE(lines.Contains("Failed to connect to connection tester during NAT test."));
}
