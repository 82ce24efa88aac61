#pragma once

#include "Modules/transport/TransportConfig.h"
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

struct ParkedPacket
{
    ParkedPacket* next = nullptr;
    uint8_t address[128] = {};
    uint32_t addressLength = 0;
    uint32_t connectionId = 0;
    dynamic_array<uint8_t> bytes{kMemQnet};
};

class NetworkSimulator
{
public:
    static constexpr uint32_t kWheelCount = 3;

    NetworkSimulator(size_t maxPacketLength, uint32_t resolution, uint32_t maxDelay, uint32_t now);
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

private:
    struct Wheel
    {
        dynamic_array<ParkedPacket*> heads{kMemQnet};
        dynamic_array<ParkedPacket*> tails{kMemQnet};
        uint32_t current = 0;
        uint32_t nextSlotTime = 0;
    };

    ParkedPacket* TakeElement();

    Wheel m_Wheels[kWheelCount];
    ParkedPacket* m_Free = nullptr;
    size_t m_MaxPacketLength;
    uint32_t m_SlotCount;
    uint32_t m_Resolution;
    uint32_t m_MaxDelay;
    uint32_t m_LastSlotOffset = 0;
    uint32_t m_LastDelay = 0;
};
} // namespace qnet
