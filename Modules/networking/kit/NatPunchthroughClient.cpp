/*
 * Builds the request, the identifier and then the target's GUID, and sends it reliably to the
 * facilitator over the attached peer.
 */
#include "Modules/networking/kit/NatPunchthroughClient.h"

namespace networking
{
bool NatPunchthroughClient::OpenNAT(const RakNetGUID& target, const SystemAddress& facilitator)
{
    if (m_Peer == nullptr)
        return false;
    BitStream request;
    request.WriteUInt8(kIdNatPunchthroughRequest);
    request.WriteUInt64(target.g);
    return m_Peer->Send(&request, kHighPriority, kReliableOrdered, 0, facilitator, false);
}
} // namespace networking
