#pragma once

// A connection tester for tests, on 127.0.0.1: a kit peer that accepts connections,
// answers a NAT type request with the type it is told, and answers a public address
// request by connecting back to the port it names or by reporting the port blocked.

#include "Modules/networking/ConnectionTester.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/PeerKitHelpers.h"

#include <cstdint>
#include <string>

struct FakeConnectionTester
{
    enum class PublicAnswer
    {
        kConnectBack,
        kPortBlocked,
    };

    networking::RakPeer peer;
    // Answered to a NAT type request; kSilent answers nothing.
    static constexpr int kSilent = -1;
    int natType = networking::kNatTypeNone;
    PublicAnswer publicAnswer = PublicAnswer::kConnectBack;
    uint32_t requestedPort = 0;
    int natRequests = 0;

    explicit FakeConnectionTester(uint16_t maximumIncoming = 4)
    {
        peer.Startup(8, 1, 0, 0);
        peer.SetMaximumIncomingConnections(maximumIncoming);
    }

    networking::SystemAddress Address() const { return LoopbackAddress(peer.GetLocalPort()); }

    void Pump()
    {
        for (const ReceivedPacket& packet : Drain(peer))
        {
            if (packet.Identifier() == networking::kIdNatTypeDetectionRequest)
            {
                ++natRequests;
                if (natType == kSilent)
                    continue;
                const uint8_t answer[2] = {networking::kIdNatTypeDetectionResult, uint8_t(natType)};
                peer.Send(answer, 2, networking::kHighPriority, networking::kReliableOrdered, 0, packet.from, false);
            }
            else if (packet.Identifier() == networking::kConnectionTesterRequest)
            {
                networking::BitStream request(packet.data.data(), packet.data.size());
                request.IgnoreBits(8);
                request.ReadUInt32(requestedPort);
                if (publicAnswer == PublicAnswer::kConnectBack)
                    peer.Connect("127.0.0.1", uint16_t(requestedPort), nullptr, 0, 0, 12, 500, 0);
                else
                {
                    const uint8_t blocked = networking::kConnectionTesterUnreachable;
                    peer.Send(&blocked, 1, networking::kHighPriority, networking::kReliable, 0, packet.from, false);
                }
            }
        }
    }
};
