#include "Modules/transport/AckMask.h"
#include "Modules/transport/BandwidthLimiter.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qnet;

TEST(TransportClock, WrapAroundComparisons)
{
    struct Case
    {
        uint32_t a;
        uint32_t b;
        bool time;
        bool sequence16;
        bool sequence8;
    };
    const Case cases[] = {
        {5, 0xFFFFFFF0u, true, true, true},
        {7, 7, false, false, false},
        {0x0001, 0xFFFF, false, true, true},
        // Exactly half the range apart the lower value counts as later.
        {0x0000, 0x8000, false, true, false},
        {0x8000, 0x0000, true, false, false},
        {0, 128, false, false, true},
        {128, 0, true, true, false},
        {0, 0x80000000u, true, false, false},
        {0x80000000u, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " after " << c.b);
        EXPECT_EQ(c.time, IsTimeAfter(c.a, c.b));
        EXPECT_EQ(c.sequence16, IsSequenceAfter16(c.a, c.b));
        EXPECT_EQ(c.sequence8, IsSequenceAfter8(c.a, c.b));
    }
}

namespace
{
double g_FakeMs = 0.0;
double FakeClock()
{
    return g_FakeMs;
}

uint32_t FirstDrawOfSeed(uint32_t seed)
{
    SeedTransportRandom(seed);
    return TransportRandom();
}
} // namespace

TEST(TransportClock, InjectedReadingWrapsAtThirtyTwoBits)
{
    SetTransportClockReading(FakeClock);
    g_FakeMs = 4294967296.0 + 25.0;
    EXPECT_EQ(25u, TransportClockMs());
    EXPECT_DOUBLE_EQ(4294967321.0, TransportClockMsPrecise());
    SetTransportClockReading(nullptr);
}

TEST(TransportClock, RandomSeedIsNotTheTimeInSeconds)
{
    // The xorshift128 sequence of a known seed.
    SeedTransportRandom(1);
    uint32_t first = TransportRandom();
    uint32_t x = 1, y = x * 1812433253u + 1u, z = y * 1812433253u + 1u, w = z * 1812433253u + 1u;
    uint32_t t = x ^ (x << 11);
    EXPECT_EQ(w ^ (w >> 19) ^ t ^ (t >> 8), first);
    EXPECT_EQ(1u, TransportRandomOdd() & 1u);

    // Session words are drawn from this generator: a first draw must not be one an
    // observer can recompute from the clock.
    uint32_t now = static_cast<uint32_t>(time(nullptr));
    ForgetTransportRandomSeed();
    uint32_t draw = TransportRandom();
    for (uint32_t second = now - 2; second != now + 3; ++second)
        EXPECT_NE(FirstDrawOfSeed(second), draw) << "seeded with the time " << second;
    ForgetTransportRandomSeed();
}

TEST(TransportAckMask, ShiftAndUnacknowledged)
{
    AckMask* mask = CreateAckMask(2);
    ASSERT_NE(nullptr, mask);
    EXPECT_EQ(64u, mask->BitCount());
    // A fresh mask has every bit set: the first shift reports nothing missing.
    EXPECT_FALSE(mask->HasUnacknowledged(64));

    uint32_t* words = const_cast<uint32_t*>(mask->Words());
    words[0] = 0x00000000u;
    words[1] = 0x12345678u;
    mask->Shift(40);
    EXPECT_EQ(0x34567800u, mask->Words()[0]);
    EXPECT_EQ(1u, mask->Words()[1]);
    EXPECT_TRUE(mask->IsSet(0));
    EXPECT_FALSE(mask->IsSet(1));

    mask->Shift(64);
    EXPECT_EQ(0u, mask->Words()[0]);
    EXPECT_EQ(1u, mask->Words()[1]);
    mask->Set(63);
    EXPECT_EQ(0x80000000u, mask->Words()[0]);

    uint8_t out[8];
    mask->Write(out);
    EXPECT_EQ(0x80, out[0]);
    EXPECT_EQ(0x01, out[7]);
    DestroyAckMask(mask);

    AckMask* one = CreateAckMask(1);
    const_cast<uint32_t*>(one->Words())[0] = 0xC0000000u;
    EXPECT_FALSE(one->HasUnacknowledged(2));
    EXPECT_TRUE(one->HasUnacknowledged(3));
    DestroyAckMask(one);

    EXPECT_EQ(nullptr, CreateAckMask(0));
    EXPECT_EQ(nullptr, CreateAckMask(5));
}

TEST(TransportAckMask, WrapReadsReceivedWordsBigEndian)
{
    uint8_t received[8] = {0x80, 0, 0, 0, 0, 0, 0, 0x03};
    uint32_t words[2];
    memcpy(words, received, 8);
    AckMask* mask = WrapAckMask(2, words);
    ASSERT_NE(nullptr, mask);
    EXPECT_TRUE(mask->IsSet(63));
    EXPECT_TRUE(mask->IsSet(0));
    EXPECT_TRUE(mask->IsSet(1));
    EXPECT_FALSE(mask->IsSet(2));
    DestroyAckMask(mask);
    // The words stay the caller's, in host order now.
    EXPECT_EQ(0x80000000u, words[0]);
    EXPECT_EQ(nullptr, WrapAckMask(7, words));
}

TEST(TransportBandwidthLimiter, RefillTakeAndWait)
{
    BandwidthLimiter limiter;
    limiter.Init(0, 1000, true, 2.0f);
    EXPECT_EQ(2000u, limiter.capacity);
    EXPECT_EQ(0u, limiter.Take(0, 1500));
    EXPECT_EQ(500u, limiter.Take(0, 1000));
    EXPECT_EQ(500u, limiter.available);
    // Half a second later 500 more bytes are there.
    EXPECT_EQ(0u, limiter.Take(500, 1000));
    EXPECT_EQ(0u, limiter.available);
    // The refill stops at the capacity.
    EXPECT_EQ(0u, limiter.Take(100000, 0));
    EXPECT_EQ(2000u, limiter.available);

    limiter.ChargePacketOverhead();
    EXPECT_EQ(1952u, limiter.available);
    limiter.available = 10;
    limiter.ChargePacketOverhead();
    EXPECT_EQ(0u, limiter.available);
    limiter.GiveBack(100);
    EXPECT_EQ(100u, limiter.available);
    EXPECT_EQ(900u, limiter.Wait(1000));

    limiter.SetRate(5000);
    EXPECT_EQ(1000u, limiter.currentRate);
    limiter.SetRate(250);
    EXPECT_EQ(250u, limiter.currentRate);
    limiter.Reset();
    EXPECT_EQ(1000u, limiter.maximumRate);
    EXPECT_EQ(0u, limiter.currentRate);

    // No refill overflow across a long idle time at a high rate.
    limiter.Init(0, 100000000, true, 1.0f);
    limiter.available = 0;
    EXPECT_EQ(0u, limiter.Take(60000, 1000));
    EXPECT_EQ(100000000u - 1000u, limiter.available);
}

// A take that falls short asks for a wait of at least 1 ms, also when the shortfall
// is less than one millisecond's refill: 0 means the bytes were taken, and a send
// that read 0 as taken left without paying for them.
TEST(TransportBandwidthLimiter, AShortTakeNeverAnswersZero)
{
    struct Case
    {
        const char* name;
        uint32_t rate;
        uint32_t available;
        uint32_t length;
        uint32_t wait;
    };
    const Case cases[] = {
        {"one byte short at 100000 a second", 100000, 99, 100, 1},
        {"99 bytes short at 100000 a second", 100000, 1, 100, 1},
        {"exactly one millisecond's refill short", 100000, 0, 100, 1},
        {"a little over one millisecond short", 100000, 0, 150, 1},
        {"two milliseconds short", 100000, 0, 200, 2},
        {"one byte short at 1000 a second", 1000, 9, 10, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BandwidthLimiter limiter;
        limiter.Init(0, c.rate, true, 1.0f);
        limiter.available = c.available;
        EXPECT_EQ(c.wait, limiter.Wait(c.length));
        EXPECT_EQ(c.wait, limiter.Take(0, c.length));
        EXPECT_EQ(c.available, limiter.available);
    }
}

TEST(TransportBandwidthLimiter, TooHighARateRunsAtTheCeiling)
{
    LogLines log;
    BandwidthLimiter limiter;
    limiter.Init(0, 1u << 28, true, 1.0f);
    EXPECT_EQ(0xFFFFFFFu, limiter.maximumRate);
    EXPECT_EQ(0xFFFFFFFu, limiter.currentRate);
    EXPECT_EQ(1u << 28, limiter.capacity);
    EXPECT_TRUE(log.Contains("initial bandwidth is to high {268435456} and will be set to 0xFFFFFFF bytes per sec"));

    // Without the reset flag the rate changes but the warning is not repeated.
    log.Clear();
    limiter.Init(0, 1u << 29, false, 1.0f);
    EXPECT_FALSE(log.Contains("initial bandwidth"));
    EXPECT_EQ(0xFFFFFFFu, limiter.available);
}
