#pragma once

#include "Modules/networking/Socket.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace networking
{
// An IPv4 UDP socket in one multicast group: it binds to the group's port on the
// first join, sends to the group and receives from it. Failures return false (or -1)
// after "Socket: %s, error: %s(%d)" names what failed.
class MulticastSocket : public Socket
{
public:
    MulticastSocket();

    // Whether the constructor could make the address reusable.
    bool IsOpen() const { return m_Open; }
    bool IsBound() const { return m_Bound; }
    // Sets the blocking mode, then the group; a failing mode keeps the old group.
    bool SetGroup(const char* group, uint16_t port, bool blocking);
    bool Join();
    bool Leave();
    bool SetTTL(uint8_t ttl);
    bool SetLoop(bool enable);
    bool SetBroadcast(bool enable);
    int64_t Send(const void* data, size_t length);
    int64_t Recv(void* buffer, size_t size, SendRecvOptions* options);

private:
    bool Membership(int option, const char* context);

    bool m_Open = false;
    bool m_Bound = false;
    sockaddr_in m_Group;
};
} // namespace networking
