#include "Modules/transport/TimerWheel.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qnet;

TEST(TransportTimerWheel, BucketChoiceAtResolutionOne)
{
    LogLines log;
    TimerWheel wheel(1, 12000, 0);
    EXPECT_EQ(12001u, wheel.GetBucketCount());
    struct Case
    {
        uint32_t timeout;
        bool fits;
        int32_t offset;
    };
    const Case cases[] = {{0, true, 1}, {1, true, 1}, {12000, true, 12000}, {12001, false, 12000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeout);
        TimerNode node;
        node.owner = 3;
        log.Clear();
        EXPECT_EQ(c.fits, wheel.AddPing(node, c.timeout));
        EXPECT_EQ(c.offset, wheel.FindBucketOffset(node));
        EXPECT_EQ(!c.fits, log.Contains("Requested timeout for ping is to big: {12001}"));
        node.Unlink();
    }

    // The nodes before the wheel: its destructor unlinks the nodes still linked.
    TimerNode node;
    TimerNode send;
    TimerWheel coarse(10, 12000, 0);
    EXPECT_TRUE(coarse.AddConnection(node, 25));
    EXPECT_EQ(2, coarse.FindBucketOffset(node));
    // The connect and ping lists share the connection's node.
    node.owner = 7;
    EXPECT_FALSE(coarse.AddPing(node, 100));
    EXPECT_TRUE(log.Contains("AddPing: Connection {7} has already in the list"));
    EXPECT_EQ(2, coarse.FindBucketOffset(node));

    uint32_t deadline = 0;
    EXPECT_TRUE(coarse.AddSendTimer(send, 30, 1000, deadline));
    EXPECT_EQ(1030u, deadline);
    log.Clear();
    EXPECT_FALSE(coarse.AddSendTimer(send, 500, 1100, deadline));
    EXPECT_EQ(1030u, deadline);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(TransportTimerWheel, AdvanceRunsDueBucketsInTheirLists)
{
    TimerNode ping, resend, again, connect, send, ack;
    TimerWheel wheel(1, 100, 0);
    ping.owner = 1;
    resend.owner = 2;
    connect.owner = 3;
    send.owner = 4;
    ack.owner = 5;
    uint32_t deadline = 0;
    // Added in list order; a bucket runs connect attempts, pings, resends, paced
    // sends, then delayed acknowledgements.
    wheel.AddResendTimer(resend, 5);
    wheel.AddPing(ping, 5);
    wheel.AddConnection(connect, 5);
    wheel.AddAckTimer(ack, 5);
    wheel.AddSendTimer(send, 5, 0, deadline);
    wheel.AddAckTimer(again, 20);
    std::vector<std::pair<TimerList, uint32_t>> ran;
    wheel.Advance(5, [&](TimerList list, TimerNode& node) { ran.emplace_back(list, node.owner); });
    EXPECT_TRUE(ran.empty());
    wheel.Advance(6, [&](TimerList list, TimerNode& node) {
        ran.emplace_back(list, node.owner);
        // A ping re-arms itself from its own run.
        if (list == kTimerPing)
            wheel.AddPing(node, 10);
    });
    const std::vector<std::pair<TimerList, uint32_t>> expected = {
        {kTimerConnect, 3}, {kTimerPing, 1}, {kTimerResend, 2}, {kTimerSend, 4}, {kTimerAck, 5}};
    EXPECT_EQ(expected, ran);
    EXPECT_TRUE(ping.IsLinked());
    EXPECT_FALSE(resend.IsLinked());
    EXPECT_FALSE(send.IsLinked());
}

TEST(TransportTimerWheel, ANodeScheduledAgainIntoItsOwnBucketWaitsForItsNextTurn)
{
    // One bucket: every timeout is too long and lands in the bucket being run.
    LogLines log;
    TimerNode node;
    TimerWheel wheel(1, 0, 0);
    ASSERT_EQ(1u, wheel.GetBucketCount());
    wheel.AddAckTimer(node, 1);
    int runs = 0;
    wheel.Advance(3, [&](TimerList, TimerNode& due) {
        ++runs;
        wheel.AddAckTimer(due, 1);
    });
    // One run a tick: ticks 0, 1 and 2 have passed.
    EXPECT_EQ(3, runs);
    EXPECT_TRUE(node.IsLinked());
}
