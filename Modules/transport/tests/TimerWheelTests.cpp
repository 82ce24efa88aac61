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
    TimerNode ping, resend, again;
    TimerWheel wheel(1, 100, 0);
    ping.owner = 1;
    resend.owner = 2;
    wheel.AddPing(ping, 5);
    wheel.AddResendTimer(resend, 5);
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
    ASSERT_EQ(2u, ran.size());
    EXPECT_EQ(kTimerResend, ran[0].first);
    EXPECT_EQ(kTimerPing, ran[1].first);
    EXPECT_TRUE(ping.IsLinked());
    EXPECT_FALSE(resend.IsLinked());
}
