#pragma once

#include "Modules/transport/TransportConfig.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// Delays and drops a connection's packets like a poor network, for tests: a packet
// handed over is dropped, left to the caller to send at once, or copied and parked
// in a slot of one of three timer wheels until its delay has passed. The player
// itself never creates one (ConnectWithSimulator is refused there). One thread at a
// time; the draws come from the transport's random generator, which tests seed.
namespace qnet
{
// A connection's simulator settings with the last due time of each direction
// (0: none), so that packets of one direction never overtake each other.
struct SimulatedConnection
{
    explicit SimulatedConnection(const ConnectionSimulatorConfig& settings) : config(settings) {}

    ConnectionSimulatorConfig config;
    uint32_t lastDue[2] = {0, 0};
};

// The head of one element of the simulator's pool; the packet's bytes follow it at
// kParkedHeadLength.
struct ParkedPacket
{
    static constexpr size_t kParkedHeadLength = 160;

    ParkedPacket* next;
    uint8_t address[128];
    uint32_t addressLength;
    uint32_t connectionId;
    uint32_t length;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this) + kParkedHeadLength; }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this) + kParkedHeadLength; }
};
static_assert(sizeof(ParkedPacket) <= ParkedPacket::kParkedHeadLength, "the parked head fits its 160 bytes");

class NetworkSimulator
{
public:
    static constexpr uint32_t kWheelCount = 3;

    // The packets are parked in a pool ("SimPacketPool") of elements of the maximum
    // packet length + the 160-byte head, grown in chunks that hold 'poolCount' of
    // them (at least one).
    NetworkSimulator(size_t maxPacketLength, uint32_t poolCount, uint32_t resolution, uint32_t maxDelay, uint32_t now);
    ~NetworkSimulator();
    NetworkSimulator(const NetworkSimulator&) = delete;
    NetworkSimulator& operator=(const NetworkSimulator&) = delete;

    // True when the packet was dropped or parked, false when the caller sends it
    // itself. Wheel 0 uses the first delay pair, wheels 1 and 2 the second.
    bool SimulatePacket(SimulatedConnection* connection, uint32_t connectionId, const uint8_t* address,
        uint32_t addressLength, const uint8_t* packet, size_t length, uint32_t wheel, uint32_t now);
    // The packets of the wheel's current slot once its time has come (else null);
    // the caller sends them and hands the list to ReleaseParkedPackets.
    ParkedPacket* TakeDueSlot(uint32_t wheel, uint32_t now);
    void ReleaseParkedPackets(ParkedPacket* list);
    // Every slot whose time has come, as one list in slot order.
    ParkedPacket* TakeDuePackets(uint32_t wheel, uint32_t now);

    uint32_t GetSlotCount() const { return m_SlotCount; }
    // Where the last parked packet went: its slot offset from the current slot.
    uint32_t GetLastSlotOffset() const { return m_LastSlotOffset; }
    uint32_t GetLastDelay() const { return m_LastDelay; }
    const MemoryPool& GetPool() const { return m_Pool; }

private:
    struct Wheel
    {
        dynamic_array<ParkedPacket*> heads{kMemQnet};
        dynamic_array<ParkedPacket*> tails{kMemQnet};
        uint32_t current = 0;
        uint32_t nextSlotTime = 0;
    };

    size_t m_MaxPacketLength;
    MemoryPool m_Pool;
    Wheel m_Wheels[kWheelCount];
    uint32_t m_SlotCount;
    uint32_t m_Resolution;
    uint32_t m_MaxDelay;
    uint32_t m_LastSlotOffset = 0;
    uint32_t m_LastDelay = 0;
};
} // namespace qnet
