/*
 * Keeps one group address and port that joining, leaving and sending all read, so SetGroup has to
 * come before any of them. The first Join also binds the descriptor to that port; sending needs
 * neither the bind nor the membership.
 */
#include "Modules/networking/MulticastSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace networking
{
MulticastSocket::MulticastSocket() : Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
{
    memset(&m_Group, 0, sizeof(m_Group));
    // Address reuse counts only if set before bind, so it is done here, well ahead of the first
    // Join; it lets several sockets share the group's port.
    m_Open = SetReuseAddress(true);
}

bool MulticastSocket::SetGroup(const char* group, uint16_t port, bool blocking)
{
    if (!SetBlocking(blocking))
        return false;
    memset(&m_Group, 0, sizeof(m_Group));
    m_Group.sin_family = AF_INET;
    m_Group.sin_port = htons(port);
    m_Group.sin_addr.s_addr = inet_addr(group);
    return true;
}

bool MulticastSocket::Join()
{
    // Leave drops the membership but not the binding, so a later Join skips this block: a second
    // bind on a bound socket would fail.
    if (!m_Bound)
    {
        sockaddr_in any;
        memset(&any, 0, sizeof(any));
        any.sin_family = AF_INET;
        // Already in network byte order from SetGroup; another htons would swap it back on
        // little-endian machines.
        any.sin_port = m_Group.sin_port;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (CheckSocketError(bind(m_Descriptor, reinterpret_cast<const sockaddr*>(&any), sizeof(any)), "bind failed"))
            return false;
        m_Bound = true;
    }
    return Membership(IP_ADD_MEMBERSHIP, "unable to join multicast group");
}

bool MulticastSocket::Leave()
{
    return Membership(IP_DROP_MEMBERSHIP, "unable to disband multicast group");
}

bool MulticastSocket::Membership(int option, const char* context)
{
    ip_mreq request;
    request.imr_multiaddr = m_Group.sin_addr;
    // No interface is named, so the system picks one; join and drop pass the same pair, which is
    // how the drop finds its membership.
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return !CheckSocketError(setsockopt(m_Descriptor, IPPROTO_IP, option, &request, sizeof(request)), context);
}

bool MulticastSocket::SetTTL(uint8_t ttl)
{
    return !CheckSocketError(setsockopt(m_Descriptor, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)),
                             "failed to set TTL");
}

bool MulticastSocket::SetLoop(bool enable)
{
    const int value = enable ? 1 : 0;
    return !CheckSocketError(setsockopt(m_Descriptor, IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof(value)),
                             "failed to set loop mode");
}

bool MulticastSocket::SetBroadcast(bool enable)
{
    const int value = enable ? 1 : 0;
    return !CheckSocketError(setsockopt(m_Descriptor, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)),
                             "failed to set broadcast mode");
}

int64_t MulticastSocket::Send(const void* data, size_t length)
{
    SendRecvOptions options;
    options.address = reinterpret_cast<sockaddr*>(&m_Group);
    options.addressLength = sizeof(m_Group);
    return Socket::Send(data, length, &options);
}

int64_t MulticastSocket::Recv(void* buffer, size_t size, SendRecvOptions* options)
{
    return Socket::Recv(buffer, size, options);
}
} // namespace networking
