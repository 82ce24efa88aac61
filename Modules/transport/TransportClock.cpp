#include "Modules/transport/TransportClock.h"

#include "Runtime/utilities/TimeSinceStartup.h"

#include <sys/random.h>

#include <cstdint>
#include <ctime>
#include <mutex>

namespace qnet
{
namespace
{
std::atomic<TransportClockReading> g_ClockReading{nullptr};

struct XorShift128
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t w = 0;
    bool seeded = false;
};

XorShift128 g_Random;
// Hosts take connection slots on their own threads, each under its own lock: the one
// generator they share takes a lock of its own.
std::mutex g_RandomLock;

void Seed(uint32_t seed)
{
    g_Random.x = seed;
    g_Random.y = g_Random.x * 1812433253u + 1u;
    g_Random.z = g_Random.y * 1812433253u + 1u;
    g_Random.w = g_Random.z * 1812433253u + 1u;
    g_Random.seeded = true;
}

// Session words come from this generator, so its seed must not be guessable the
// way the time in seconds is: the system's random source, the time only if that
// source fails.
uint32_t SystemSeed()
{
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof(seed), 0) == static_cast<ssize_t>(sizeof(seed)))
        return seed;
    return static_cast<uint32_t>(time(nullptr));
}
} // namespace

double TransportClockMsPrecise()
{
    TransportClockReading reading = g_ClockReading.load(std::memory_order_acquire);
    if (reading != nullptr)
        return reading();
    return GetTimeSinceStartup() * 1000.0;
}

uint32_t TransportClockMs()
{
    return static_cast<uint32_t>(static_cast<int64_t>(TransportClockMsPrecise()));
}

void SetTransportClockReading(TransportClockReading reading)
{
    g_ClockReading.store(reading, std::memory_order_release);
}

void SeedTransportRandom(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(g_RandomLock);
    Seed(seed);
}

void ForgetTransportRandomSeed()
{
    std::lock_guard<std::mutex> lock(g_RandomLock);
    g_Random.seeded = false;
}

uint32_t TransportRandom()
{
    std::lock_guard<std::mutex> lock(g_RandomLock);
    if (!g_Random.seeded)
        Seed(SystemSeed());
    uint32_t t = g_Random.x ^ (g_Random.x << 11);
    g_Random.x = g_Random.y;
    g_Random.y = g_Random.z;
    g_Random.z = g_Random.w;
    g_Random.w = g_Random.w ^ (g_Random.w >> 19) ^ t ^ (t >> 8);
    return g_Random.w;
}

uint32_t TransportRandomOdd()
{
    return TransportRandom() | 1u;
}
} // namespace qnet
