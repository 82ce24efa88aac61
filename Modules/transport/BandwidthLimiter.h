#pragma once

#include <cstdint>

// The token bucket that paces one connection's sends: bytes flow in at the current
// rate up to the capacity, and a send takes its length or says how long to wait.
// Used only by the worker that serves the connection. Times are transport clock
// milliseconds.
namespace qnet
{
struct BandwidthLimiter
{
    // What every packet sent costs beyond its datagram (the IP and UDP headers).
    static constexpr uint32_t kPacketOverhead = 48;

    uint32_t maximumRate = 0; // bytes per second
    uint32_t currentRate = 0; // bytes per second
    uint32_t capacity = 0; // bytes
    uint32_t available = 0; // bytes
    uint32_t lastRefill = 0;

    void Clear();
    // A new connection: everything but the maximum rate 0.
    void Reset();
    // A rate whose bytes per peak factor reach 2^28 runs at 0xFFFFFFF (with a warning
    // when resetting). The peak factor is at least 1.
    void Init(uint32_t now, uint32_t bytesPerSecond, bool reset, float peakFactor);
    // The current rate, at most the maximum.
    void SetRate(uint32_t rate);
    // Refills, then takes 'length' bytes: 0 when they were taken, else the
    // milliseconds until they are there, at least 1 (nothing taken).
    uint32_t Take(uint32_t now, uint32_t length);
    // What Take would answer, without refilling or taking.
    uint32_t Wait(uint32_t length) const;
    // kPacketOverhead bytes, down to 0, for a packet that left without being paced.
    void ChargePacketOverhead();
    // A packet that was not sent after all.
    void GiveBack(uint32_t length);
};
} // namespace qnet
