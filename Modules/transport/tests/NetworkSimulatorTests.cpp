#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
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
    NetworkSimulator simulator(1500, 16, 1, 12000, 0);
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
    NetworkSimulator simulator(1500, 16, 10, 1000, 0);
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
    EXPECT_EQ(8u, due->length);
    EXPECT_EQ(4u, due->next->length);
    simulator.ReleaseParkedPackets(due);

    // Below the resolution: sent at once.
    SimulatedConnection quick(ConnectionSimulatorConfig(5, 5, 0, 0, 0.0f));
    EXPECT_FALSE(simulator.SimulatePacket(&quick, 1, kAddress, 16, kPacket, 8, 0, 400));
}

// Parked packets live in the simulator's pool: elements of the longest packet + a
// 160-byte head (rounded up to 16 bytes, so that each is aligned), in chunks of whole
// pages that hold the pool count, given back when released and taken again.
TEST(TransportSimulator, PacketsAreParkedInThePool)
{
    struct Case
    {
        size_t maxLength;
        uint32_t poolCount;
        int element;
        int chunk;
    };
    const Case cases[] = {
        {1500, 10, 1664, 20480}, // 10 x 1664 / 4096 = 4, + 1 pages
        {2000, 1, 2160, 4096},
        {5000, 0, 5168, 8192}, // at least one element
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxLength);
        NetworkSimulator simulator(c.maxLength, c.poolCount, 10, 1000, 0);
        const MemoryPool& pool = simulator.GetPool();
        EXPECT_EQ(c.element, pool.GetBlockSize());
        EXPECT_EQ(c.chunk, pool.GetChunkSize());
        EXPECT_EQ(kMemQnet, pool.GetLabel());
        // Each round parks a chunk's worth of the longest packets and releases them:
        // the one chunk serves every round.
        std::vector<uint8_t> longest(c.maxLength);
        for (size_t i = 0; i < longest.size(); ++i)
            longest[i] = static_cast<uint8_t>(i * 7);
        for (uint32_t round = 0; round < 3; ++round)
        {
            uint32_t now = round * 100;
            SimulatedConnection connection(ConnectionSimulatorConfig(20, 20, 0, 0, 0.0f));
            for (int i = 0; i < pool.GetBlocksPerChunk(); ++i)
                ASSERT_TRUE(simulator.SimulatePacket(&connection, 9, kAddress, 16, longest.data(), longest.size(), 0, now));
            ParkedPacket* due = simulator.TakeDuePackets(0, now + 40);
            ASSERT_EQ(static_cast<size_t>(pool.GetBlocksPerChunk()), Count(due));
            EXPECT_EQ(9u, due->connectionId);
            EXPECT_EQ(16u, due->addressLength);
            EXPECT_EQ(0, memcmp(kAddress, due->address, 16));
            ASSERT_EQ(c.maxLength, due->length);
            EXPECT_EQ(0, memcmp(longest.data(), due->Bytes(), longest.size()));
            simulator.ReleaseParkedPackets(due);
            EXPECT_EQ(1u, pool.GetChunkCount());
        }
    }
}
