#include "Modules/transport/TransportPools.h"

#include <gtest/gtest.h>

using namespace qnet;

TEST(TransportBufferPool, BuffersAreMadeInAdvanceAndReused)
{
    BufferPool pool;
    pool.Init(3, 100);
    EXPECT_EQ(3u, pool.GetFreeCount());
    EXPECT_EQ(3, pool.GetLimit());
    dynamic_array<uint8_t> first = pool.Take();
    EXPECT_TRUE(first.empty());
    EXPECT_GE(first.capacity(), 100u);
    EXPECT_EQ(2u, pool.GetFreeCount());
    // A buffer given back is the next one handed out, its storage kept.
    first.resize_initialized(60, uint8_t(7));
    const uint8_t* storage = first.data();
    pool.Give(std::move(first));
    dynamic_array<uint8_t> again = pool.Take();
    EXPECT_EQ(storage, again.data());
    EXPECT_TRUE(again.empty());

    // All out: one more is still made, but the pool keeps no more than its count.
    std::vector<dynamic_array<uint8_t>> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(pool.Take());
    EXPECT_EQ(0u, pool.GetFreeCount());
    EXPECT_GE(taken.back().capacity(), 100u);
    taken.push_back(std::move(again));
    for (dynamic_array<uint8_t>& buffer : taken)
        pool.Give(std::move(buffer));
    EXPECT_EQ(3u, pool.GetFreeCount());
}

TEST(TransportBufferPool, APoolOfNoBuffersHasNoLimitAndKeepsWhatComesBack)
{
    BufferPool pool;
    pool.Init(0, 64);
    EXPECT_EQ(0u, pool.GetFreeCount());
    EXPECT_EQ(-1, pool.GetLimit());
    dynamic_array<uint8_t> a = pool.Take(), b = pool.Take();
    EXPECT_GE(a.capacity(), 64u);
    pool.Give(std::move(a));
    pool.Give(std::move(b));
    EXPECT_EQ(2u, pool.GetFreeCount());
    // A buffer that grew far beyond the size (a reassembled message) and an empty
    // one are not kept.
    dynamic_array<uint8_t> grown(1000, kMemQnet);
    pool.Give(std::move(grown));
    pool.Give(dynamic_array<uint8_t>(kMemQnet));
    EXPECT_EQ(2u, pool.GetFreeCount());
}
