#include "Modules/networking/ConnectionTester.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/tests/FakeConnectionTester.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <string>

using namespace networking;

namespace
{
struct ManualSeconds
{
    double now = 5000.0;
    static double Read(void* self) { return static_cast<ManualSeconds*>(self)->now; }
};

struct PublicAddress
{
    bool isPublic = false;
    static bool Read(void* self) { return static_cast<PublicAddress*>(self)->isPublic; }
};

// A manager pointed at a fake tester, on a clock and an address verdict of the test's.
struct TesterRig
{
    FakeConnectionTester fake;
    networking::NetworkManager manager;
    ManualSeconds clock;
    PublicAddress address;

    explicit TesterRig(uint16_t fakeIncoming = 4) : fake(fakeIncoming)
    {
        manager.SetConnectionTesterAddress(fake.Address());
        manager.GetConnectionTester().SetClock(&ManualSeconds::Read, &clock);
        manager.GetConnectionTester().SetPublicAddressQuery(&PublicAddress::Read, &address);
    }

    // Moves the test on: the fake answers, the manager's update runs the tester.
    void Pump(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i)
        {
            fake.Pump();
            manager.NetworkUpdate();
        }
    }
};
} // namespace

TEST(LegacyConnectionTester, TheNatTypeTheTesterReportsBecomesTheCachedResult)
{
    struct Case
    {
        int natType;
        int32_t result;
    };
    const Case cases[] = {
        {kNatTypeNone, kTesterPublicIPIsConnectable},
        {kNatTypeFullCone, kTesterNATPunchthroughFullCone},
        {kNatTypeAddressRestricted, kTesterNATPunchthroughAddressRestrictedCone},
        {kNatTypePortRestricted, kTesterLimitedNATPunchthroughPortRestricted},
        {kNatTypeSymmetric, kTesterLimitedNATPunchthroughSymmetric},
        {kNatTypeCount, kTesterError},
        {255, kTesterError},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        TesterRig rig;
        rig.fake.natType = c.natType;
        EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, false)) << c.natType;
        rig.Pump();
        EXPECT_EQ(1, rig.fake.natRequests) << c.natType;
        EXPECT_EQ(c.result, rig.manager.TestConnection(true, false)) << c.natType;
        EXPECT_EQ(c.result == kTesterError, log.Contains("Connection Tester returned invalid NAT type.")) << c.natType;
        // The finished test leaves the tester's peer shut down.
        EXPECT_FALSE(rig.manager.GetConnectionTester().GetPeer().IsActive()) << c.natType;
    }
}

TEST(LegacyConnectionTester, AResultIsServedFromTheCacheUntilATestIsForced)
{
    TesterRig rig;
    rig.fake.natType = kNatTypeFullCone;
    rig.manager.TestConnection(true, false);
    rig.Pump();
    ASSERT_EQ(kTesterNATPunchthroughFullCone, rig.manager.TestConnection(true, false));

    // The network changed; without force nobody asks.
    rig.fake.natType = kNatTypeSymmetric;
    EXPECT_EQ(kTesterNATPunchthroughFullCone, rig.manager.TestConnection(true, false));
    EXPECT_EQ(kTesterNATPunchthroughFullCone, rig.manager.TestConnection(false, false));
    rig.Pump();
    EXPECT_EQ(1, rig.fake.natRequests);

    EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, true));
    rig.Pump();
    EXPECT_EQ(2, rig.fake.natRequests);
    EXPECT_EQ(kTesterLimitedNATPunchthroughSymmetric, rig.manager.TestConnection(true, false));

    // A new tester address forgets the result.
    rig.manager.SetConnectionTesterAddress(rig.fake.Address());
    EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, false));
}

TEST(LegacyConnectionTester, AnErrorStandsUntil61SecondsAfterTheFailedTestBegan)
{
    LogLines log;
    // A tester that takes nobody in refuses the connection.
    TesterRig rig(0);
    rig.manager.TestConnection(true, false);
    rig.Pump();
    ASSERT_TRUE(log.Contains("The connection tester is not accepting new connections, test finished."));
    ASSERT_EQ(kTesterError, rig.manager.TestConnection(true, false));

    const double failedStart = rig.clock.now;
    for (double later : {0.0, 30.0, 60.9})
    {
        rig.clock.now = failedStart + later;
        EXPECT_EQ(kTesterError, rig.manager.TestConnection(true, true)) << later;
        EXPECT_EQ(0, rig.manager.GetConnectionTester().GetTestMode()) << later;
    }
    rig.clock.now = failedStart + 61.0;
    EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, true));
    EXPECT_EQ(1, rig.manager.GetConnectionTester().GetTestMode());
}

TEST(LegacyConnectionTester, ATestWithoutAnAnswerTimesOutAndTheNextOneStartsAgain)
{
    LogLines log;
    TesterRig rig;
    rig.fake.natType = FakeConnectionTester::kSilent;
    rig.manager.TestConnection(true, false);
    rig.Pump();
    EXPECT_EQ(1, rig.fake.natRequests);
    rig.clock.now += 60.0;
    rig.Pump(1);
    EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, false));
    EXPECT_FALSE(log.Contains("Timeout during connection test"));

    rig.clock.now += 0.5;
    rig.manager.NetworkUpdate();
    EXPECT_TRUE(log.Contains("Timeout during connection test"));
    EXPECT_EQ(0, rig.manager.GetConnectionTester().GetTestMode());
    // The time-out is answered once; the status stays undetermined, so the next
    // request starts a new test, which asks the still connected tester again.
    rig.manager.NetworkUpdate();
    EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(true, false));
    EXPECT_EQ(1, rig.manager.GetConnectionTester().GetTestMode());
    rig.fake.natType = kNatTypeAddressRestricted;
    rig.Pump();
    EXPECT_EQ(2, rig.fake.natRequests);
    EXPECT_EQ(kTesterNATPunchthroughAddressRestrictedCone, rig.manager.TestConnection(true, false));
}

TEST(LegacyConnectionTester, APublicAddressTestNeedsARunningServerThatTheTesterReaches)
{
    {
        TesterRig rig;
        rig.address.isPublic = true;
        EXPECT_EQ(kTesterPublicIPNoServerStarted, rig.manager.TestConnection(false, false));
        rig.Pump();
        EXPECT_EQ(0u, rig.fake.requestedPort);
        EXPECT_FALSE(rig.manager.GetConnectionTester().GetPeer().IsActive());
    }
    struct Case
    {
        FakeConnectionTester::PublicAnswer answer;
        int32_t result;
    };
    const Case cases[] = {
        {FakeConnectionTester::PublicAnswer::kConnectBack, kTesterPublicIPIsConnectable},
        {FakeConnectionTester::PublicAnswer::kPortBlocked, kTesterPublicIPPortBlocked},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        TesterRig rig;
        rig.address.isPublic = true;
        rig.fake.publicAnswer = c.answer;
        ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
        EXPECT_EQ(kTesterUndetermined, rig.manager.TestConnection(false, false));
        rig.Pump();
        EXPECT_EQ(rig.manager.GetPeer().GetLocalPort(), rig.fake.requestedPort);
        EXPECT_EQ(c.result, rig.manager.TestConnection(false, false)) << int(c.answer);
        // The tester is no player, and its leaving is no player leaving.
        rig.fake.peer.CloseConnection(LoopbackAddress(rig.manager.GetPeer().GetLocalPort()), true, 0, kLowPriority);
        rig.Pump();
        EXPECT_TRUE(rig.manager.GetPlayers().empty());
        EXPECT_FALSE(log.Contains("???"));
        EXPECT_FALSE(log.Contains("New connection established"));
        EXPECT_EQ(c.result, rig.manager.TestConnection(false, false));
    }
}

TEST(LegacyConnectionTester, QuittingForgetsTheTesterAndItsResult)
{
    TesterRig rig;
    rig.manager.TestConnection(true, false);
    rig.Pump();
    ASSERT_EQ(kTesterPublicIPIsConnectable, rig.manager.TestConnection(true, false));
    rig.manager.NetworkShutdown();
    EXPECT_FALSE(rig.manager.HasConnectionTester());
    EXPECT_EQ(0u, rig.manager.GetConnectionTesterAddress().binaryAddress);
    EXPECT_EQ(networking::NetworkManager::kDefaultConnectionTesterPort, rig.manager.GetConnectionTesterAddress().port);
}

// A tester address that never resolved is nobody to connect to.
TEST(LegacyConnectionTester, ATesterThatNeverResolvedReachesNobody)
{
    networking::NetworkManager manager;
    LogLines log;
    EXPECT_EQ(kTesterError, manager.TestConnection(true, false));
    EXPECT_TRUE(log.Contains("Failed to connect to connection tester during NAT test."));
}

// Without a clock of its own the tester times a test on the manager's wall clock.
TEST(LegacyConnectionTester, WithoutAClockOfItsOwnTheTesterKeepsTheManagersTime)
{
    FakeConnectionTester fake;
    fake.natType = FakeConnectionTester::kSilent;
    ManualSeconds clock;
    networking::NetworkManager manager;
    manager.SetWallClock(&ManualSeconds::Read, &clock);
    manager.SetConnectionTesterAddress(fake.Address());
    PublicAddress address;
    manager.GetConnectionTester().SetPublicAddressQuery(&PublicAddress::Read, &address);
    LogLines log;
    EXPECT_EQ(kTesterUndetermined, manager.TestConnection(true, false));
    for (int i = 0; i < 6; ++i)
    {
        fake.Pump();
        manager.NetworkUpdate();
    }
    EXPECT_EQ(1, fake.natRequests);
    clock.now += 60.0;
    manager.NetworkUpdate();
    EXPECT_FALSE(log.Contains("Timeout during connection test"));
    clock.now += 0.5;
    manager.NetworkUpdate();
    EXPECT_TRUE(log.Contains("Timeout during connection test"));
}

// The tester connecting to the server while no public address test waits is still no
// player, and leaves the result it gave before.
TEST(LegacyConnectionTester, ATesterConnectingOutsideAPublicTestChangesNothing)
{
    LogLines log;
    TesterRig rig;
    rig.fake.natType = kNatTypeSymmetric;
    ASSERT_EQ(0, rig.manager.InitializeServer(4, 0, false));
    rig.manager.TestConnection(true, false);
    rig.Pump();
    ASSERT_EQ(kTesterLimitedNATPunchthroughSymmetric, rig.manager.TestConnection(true, false));

    rig.fake.peer.Connect("127.0.0.1", rig.manager.GetPeer().GetLocalPort(), nullptr, 0, 0, 12, 500, 0);
    rig.Pump();
    EXPECT_EQ(kTesterLimitedNATPunchthroughSymmetric, rig.manager.TestConnection(true, false));
    EXPECT_TRUE(rig.manager.GetPlayers().empty());
    EXPECT_FALSE(log.Contains("New connection established"));
}
