/*
 * Sends the one-byte detection request through the attached peer and reports only whether that
 * send succeeded.
 */
#include "Modules/networking/kit/NatTypeDetectionClient.h"

namespace networking
{
bool NatTypeDetectionClient::DetectNATType(const SystemAddress& tester)
{
    if (m_Peer == nullptr)
        return false;
    const uint8_t request = kIdNatTypeDetectionRequest;
    return m_Peer->Send(&request, 1, kHighPriority, kReliableOrdered, 0, tester, false);
}
} // namespace networking
