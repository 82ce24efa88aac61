#pragma once

// Helpers for tests that run kit peers against each other over loopback in one
// process. A datagram sent to a loopback socket is in the receiver's queue when the
// send returns, so pumping the peers in turn moves everything without waiting.

#include "Modules/networking/kit/RakPeer.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct ReceivedPacket
{
    networking::SystemAddress from;
    networking::RakNetGUID guid;
    std::vector<uint8_t> data;
    uint8_t Identifier() const { return data.empty() ? 0 : data[0]; }
};

// A clock the test moves by hand.
struct ManualClock
{
    uint64_t now = 1000000;
    static uint64_t Read(void* self) { return static_cast<ManualClock*>(self)->now; }
};

// Takes every packet the peer has now.
inline std::vector<ReceivedPacket> Drain(networking::RakPeerInterface& peer)
{
    std::vector<ReceivedPacket> result;
    while (networking::Packet* packet = peer.Receive())
    {
        result.push_back({packet->systemAddress, packet->guid, std::vector<uint8_t>(packet->data, packet->data + packet->length)});
        peer.DeallocatePacket(packet);
    }
    return result;
}

inline networking::SystemAddress LoopbackAddress(uint16_t port)
{
    networking::SystemAddress address;
    networking::AddressFromText("127.0.0.1", port, address);
    return address;
}
