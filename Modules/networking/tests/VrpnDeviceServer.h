#pragma once

#include "Modules/networking/Socket.h"
#include "Modules/networking/cluster/VrpnReports.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace networking
{
// A device server on 127.0.0.1: it welcomes every subscriber and sends reports to the
// subscribers of a device. A datagram sent over loopback is queued when the send
// returns, so nothing needs waiting.
class DeviceServer
{
public:
    DeviceServer()
    {
        m_Socket.Bind("127.0.0.1", 0);
        m_Port = uint16_t(GetSocketPort(m_Socket.GetDescriptor()));
    }
    std::string Url() const { return "127.0.0.1:" + std::to_string(m_Port); }

    // Answers the subscriptions that arrived; the number of them.
    int Welcome()
    {
        int count = 0;
        uint8_t buffer[512];
        for (;;)
        {
            sockaddr_in from;
            uint32_t length = sizeof(from);
            const int64_t received = m_Socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), length);
            if (received < 0)
                return count;
            uint8_t kind = 0;
            std::string device;
            size_t body = 0;
            if (!ReadVrpnDatagram(buffer, size_t(received), kind, device, body) || kind != kVrpnSubscribe)
                continue;
            ++count;
            bool known = false;
            for (const Subscriber& subscriber : m_Subscribers)
                known = known || (subscriber.device == device && subscriber.address.sin_port == from.sin_port);
            if (!known)
                m_Subscribers.push_back({device, from});
            Send(device, WriteVrpnDatagram(kVrpnWelcome, device, {}));
        }
    }
    void Send(const std::string& device, const std::vector<uint8_t>& datagram)
    {
        for (const Subscriber& subscriber : m_Subscribers)
            if (subscriber.device == device)
                m_Socket.SendTo(datagram.data(), datagram.size(), reinterpret_cast<const sockaddr*>(&subscriber.address),
                                sizeof(subscriber.address));
    }
    size_t SubscriberCount() const { return m_Subscribers.size(); }

private:
    struct Subscriber
    {
        std::string device;
        sockaddr_in address;
    };
    UdpSocket m_Socket;
    uint16_t m_Port = 0;
    std::vector<Subscriber> m_Subscribers;
};
} // namespace networking
