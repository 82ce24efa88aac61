#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstdint>

namespace networking
{
// The kinds of address translation a connection tester can report.
enum NatType : uint8_t
{
    kNatTypeNone = 0,
    kNatTypeFullCone = 1,
    kNatTypeAddressRestricted = 2,
    kNatTypePortRestricted = 3,
    kNatTypeSymmetric = 4,
    kNatTypeCount = 5,
};

// The detection request this kit sends, and the answer the tester sends back: the
// identifier, then the NatType in the next byte.
constexpr uint8_t kIdNatTypeDetectionRequest = 107;
constexpr uint8_t kIdNatTypeDetectionResult = 108;

// Asks a connection tester which kind of address translation stands between the peer
// it is attached to and the tester. The tester's answer arrives as an ordinary packet
// of that peer (kIdNatTypeDetectionResult).
class NatTypeDetectionClient
{
public:
    void Attach(RakPeerInterface* peer) { m_Peer = peer; }
    void Detach() { m_Peer = nullptr; }
    RakPeerInterface* GetPeer() const { return m_Peer; }

    // Sends the request to a tester the peer is connected to; false when detached or
    // the request could not be sent.
    bool DetectNATType(const SystemAddress& tester);

private:
    RakPeerInterface* m_Peer = nullptr;
};
} // namespace networking
