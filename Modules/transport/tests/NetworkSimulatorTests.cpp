#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qnet;

namespace
{
size_t Count(const ParkedPacket* list)
{
    size_t count = 0;
    for (; list != nullptr; list = list->next)
        ++count;
    return count;
}

const uint8_t kAddress[16] = {2, 0};
const uint8_t kPacket[8] = {1, 2, 3, 4, 5, 6, 7, 8};
} // namespace

TEST(TransportSimulator, LossAndDelayCases)
{
    SeedTransportRandom(42);
    NetworkSimulator simulator(1500, 1, 12000, 0);
    EXPECT_EQ(12001u, simulator.GetSlotCount());
    struct Case
    {
        const char* name;
        ConnectionSimulatorConfig config;
        bool taken;
        uint32_t delay; // when parked
    };
    const Case cases[] = {
        {"no loss, no delay: sent at once", ConnectionSimulatorConfig(0, 0, 0, 0, 0.0f), false, 0},
        {"every packet lost", ConnectionSimulatorConfig(0, 0, 0, 0, 100.0f), true, 0},
        {"minimum 50, average 50", ConnectionSimulatorConfig(50, 50, 0, 0, 0.0f), true, 50},
        {"a delay capped at the maximum", ConnectionSimulatorConfig(20000, 20000, 0, 0, 0.0f), true, 12000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 20; ++i)
        {
            SimulatedConnection connection(c.config);
            EXPECT_EQ(c.taken, simulator.SimulatePacket(&connection, 1, kAddress, 16, kPacket, 8, 0, 0));
            if (c.delay != 0)
            {
                EXPECT_EQ(c.delay, simulator.GetLastDelay());
                EXPECT_EQ(c.delay == 12000 ? 12000u : 50u, simulator.GetLastSlotOffset());
            }
        }
    }

    LogLines log;
    SimulatedConnection any(ConnectionSimulatorConfig(10, 10, 0, 0, 0.0f));
    std::vector<uint8_t> big(1501);
    EXPECT_FALSE(simulator.SimulatePacket(&any, 1, kAddress, 16, big.data(), big.size(), 0, 0));
    EXPECT_TRUE(log.Contains("packet length too big; packet length {1501}, max length {1500}"));
    EXPECT_FALSE(simulator.SimulatePacket(nullptr, 1, kAddress, 16, kPacket, 8, 0, 0));
}

TEST(TransportSimulator, ParkedPacketsLeaveInTheirOrder)
{
    SeedTransportRandom(7);
    NetworkSimulator simulator(1500, 10, 1000, 0);
    SimulatedConnection slowThenFast(ConnectionSimulatorConfig(300, 300, 0, 0, 0.0f));
    ASSERT_TRUE(simulator.SimulatePacket(&slowThenFast, 1, kAddress, 16, kPacket, 8, 0, 0));
    // A later packet with a shorter delay waits for the earlier one's due time.
    slowThenFast.config.outMinDelay = 50;
    slowThenFast.config.outAverageDelay = 50;
    ASSERT_TRUE(simulator.SimulatePacket(&slowThenFast, 1, kAddress, 16, kPacket, 4, 0, 10));
    EXPECT_EQ(300u, slowThenFast.lastDue[0]);

    EXPECT_EQ(0u, Count(simulator.TakeDuePackets(0, 200)));
    ParkedPacket* due = simulator.TakeDuePackets(0, 320);
    ASSERT_EQ(2u, Count(due));
    EXPECT_EQ(8u, due->bytes.size());
    EXPECT_EQ(4u, due->next->bytes.size());
    simulator.ReleaseParkedPackets(due);

    // Below the resolution: sent at once.
    SimulatedConnection quick(ConnectionSimulatorConfig(5, 5, 0, 0, 0.0f));
    EXPECT_FALSE(simulator.SimulatePacket(&quick, 1, kAddress, 16, kPacket, 8, 0, 400));
}
