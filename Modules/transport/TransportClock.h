#pragma once

#include <atomic>
#include <cstdint>

// The transport's clock, random numbers and wrap-around comparisons. Every time
// stamp, deadline and interval of the transport is a 32-bit millisecond count that
// wraps; compare them only with IsTimeAfter.
namespace qnet
{
// Milliseconds since engine start-up, wrapping at 2^32.
uint32_t TransportClockMs();
// The same reading as a double, for subtracting elapsed times.
double TransportClockMsPrecise();

// Replaces the clock's reading in milliseconds (null restores the engine's clock).
// For tests that run time-outs on a scripted clock; set before any transport thread
// starts and restored after they end.
typedef double (*TransportClockReading)();
void SetTransportClockReading(TransportClockReading reading);

// One process-wide xorshift128 generator, seeded from the system's random source on
// the first draw. Hosts draw from it on their own threads (a connection slot taken
// again gets a fresh packet counter), so it takes a lock of its own for each draw.
uint32_t TransportRandom();
// A draw with bit 0 set.
uint32_t TransportRandomOdd();
// Seeds the generator as a first draw would, from 'seed' (tests that need a fixed
// sequence).
void SeedTransportRandom(uint32_t seed);
// Forgets the seed, so that the next draw seeds again from the system (tests).
void ForgetTransportRandomSeed();

// a later than b in wrap-around arithmetic; equal values are not. Exactly half the
// range apart, the lower value counts as later (as in the sequence comparisons).
inline bool IsTimeAfter(uint32_t a, uint32_t b)
{
    if (a > b)
        return a - b < 0x80000000u;
    return a < b && b - a >= 0x80000000u;
}
// On the low 16 bits. Exactly half the range apart, the lower value counts as later.
inline bool IsSequenceAfter16(uint32_t a, uint32_t b)
{
    uint16_t x = static_cast<uint16_t>(a);
    uint16_t y = static_cast<uint16_t>(b);
    if (x > y)
        return static_cast<uint16_t>(x - y) < 0x8000;
    return x < y && static_cast<uint16_t>(y - x) > 0x7fff;
}
// On the low 8 bits.
inline bool IsSequenceAfter8(uint32_t a, uint32_t b)
{
    uint8_t x = static_cast<uint8_t>(a);
    uint8_t y = static_cast<uint8_t>(b);
    if (x > y)
        return static_cast<uint8_t>(x - y) < 128;
    return x < y && static_cast<uint8_t>(y - x) >= 128;
}

// Swaps the pointer in 'slot' for 'value' and returns the old one, atomically.
template<typename T>
T* AtomicExchangePointer(std::atomic<T*>& slot, T* value)
{
    T* old = slot.load(std::memory_order_relaxed);
    while (!slot.compare_exchange_weak(old, value, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
    return old;
}
} // namespace qnet
