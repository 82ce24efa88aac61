#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstdint>

namespace networking
{
// The punch-through request this kit sends to a facilitator (the identifier, then the
// target's 64-bit GUID), and the results a facilitator or the target sends back: the
// identifier, then the target's GUID (69, 71), or a bool that is set when this peer
// initiated (73), or a byte that is not 0 when this peer initiated (74).
constexpr uint8_t kIdNatPunchthroughRequest = 66;
constexpr uint8_t kIdNatTargetNotConnected = 69;
constexpr uint8_t kIdNatTargetUnresponsive = 71;
constexpr uint8_t kIdNatPunchthroughFailed = 73;
constexpr uint8_t kIdNatPunchthroughSucceeded = 74;

// Asks a facilitator to open the way to another peer connected to it.
class NatPunchthroughClient
{
public:
    void Attach(RakPeerInterface* peer) { m_Peer = peer; }
    void Detach() { m_Peer = nullptr; }
    RakPeerInterface* GetPeer() const { return m_Peer; }

    // False when detached or the request could not be sent.
    bool OpenNAT(const RakNetGUID& target, const SystemAddress& facilitator);

private:
    RakPeerInterface* m_Peer = nullptr;
};
} // namespace networking
