/*
 * Receives button, analog and tracker reports from a device server over UDP and hands them to
 * registered handlers. The base constructor parses the name, opens a socket and sends the first
 * subscription; a failure there leaves the remote inert. Each mainloop call repeats the
 * subscription until a welcome arrives, then drains the socket and passes matching datagrams to
 * the derived class's HandleReport, which decodes the body and calls its handlers. Handlers
 * therefore run inside mainloop, on its caller's thread.
 */
#include "Modules/networking/cluster/VrpnRemote.h"

#include "Modules/networking/Socket.h"
#include "Modules/networking/cluster/VrpnReports.h"
#include "Modules/networking/kit/BitStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace networking
{
namespace
{
// Reads the 64 bits as an integer and copies them into the double unchanged. The value is
// untouched when the stream runs short.
bool ReadDouble(BitStream& stream, double& value)
{
    uint64_t raw = 0;
    if (!stream.ReadUInt64(raw))
        return false;
    memcpy(&value, &raw, sizeof(value));
    return true;
}
} // namespace

vrpn_BaseRemote::vrpn_BaseRemote(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    // The first '@' splits the name, so a device name cannot contain one.
    const size_t at = text.find('@');
    if (at == std::string::npos)
        return;
    m_Device = text.substr(0, at);
    std::string host = text.substr(at + 1);
    m_ServerPort = kVrpnDefaultPort;
    const size_t colon = host.find(':');
    if (colon != std::string::npos)
    {
        const std::string port = host.substr(colon + 1);
        char* end = nullptr;
        const unsigned long value = strtoul(port.c_str(), &end, 10);
        // The whole text after the colon must be a number from 1 to 65535: "3884" passes, while
        // "", "38x", "0" and "70000" leave the remote invalid.
        if (port.empty() || *end != '\0' || value == 0 || value > 65535)
            return;
        m_ServerPort = uint16_t(value);
        host.resize(colon);
    }
    in_addr parsed;
    // inet_pton takes only a numeric IPv4 address, so no host name is looked up.
    if (m_Device.empty() || inet_pton(AF_INET, host.c_str(), &parsed) != 1)
        return;
    m_ServerAddress = parsed.s_addr;
    m_Socket.reset(new UdpSocket());
    // Port 0 lets the system pick the local port, so several remotes can run side by side.
    if (!m_Socket->Bind(nullptr, 0))
    {
        m_Socket.reset();
        return;
    }
    m_Valid = true;
    Subscribe();
}

// Defined here because unique_ptr needs the complete UdpSocket to delete it, and the header only
// declares that type.
vrpn_BaseRemote::~vrpn_BaseRemote() = default;

// Sends one request with an empty body. The address is already in network byte order from
// inet_pton; only the port needs htons. A lost request is made good by the next mainloop.
void vrpn_BaseRemote::Subscribe()
{
    const std::vector<uint8_t> request = WriteVrpnDatagram(kVrpnSubscribe, m_Device, {});
    sockaddr_in server;
    memset(&server, 0, sizeof(server));
    server.sin_family = AF_INET;
    server.sin_port = htons(m_ServerPort);
    server.sin_addr.s_addr = m_ServerAddress;
    m_Socket->SendTo(request.data(), request.size(), reinterpret_cast<const sockaddr*>(&server), sizeof(server));
}

void vrpn_BaseRemote::mainloop()
{
    if (!m_Valid)
        return;
    if (!m_Connected)
        Subscribe();
    uint8_t buffer[2048];
    for (;;)
    {
        sockaddr_in from;
        uint32_t fromLength = sizeof(from);
        const int64_t received = m_Socket->RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength);
        // A negative result is the only way out of the loop; datagrams that are skipped do not end
        // it.
        if (received < 0)
            return;
        // Only the server this remote subscribed to reports to it.
        if (from.sin_addr.s_addr != m_ServerAddress || ntohs(from.sin_port) != m_ServerPort)
            continue;
        uint8_t kind = 0;
        std::string device;
        size_t body = 0;
        // The device name must match too, as one server can serve several devices.
        if (!ReadVrpnDatagram(buffer, size_t(received), kind, device, body) || device != m_Device)
            continue;
        // Reports are delivered even if they arrive before the welcome, which only stops the
        // repeated subscriptions.
        if (kind == kVrpnWelcome)
            m_Connected = true;
        else
            HandleReport(kind, buffer + body, size_t(received) - body);
    }
}

void vrpn_Button_Remote::register_change_handler(void* userData, vrpn_BUTTONCHANGEHANDLER handler)
{
    m_Handlers.emplace_back(handler, userData);
}

void vrpn_Button_Remote::HandleReport(uint8_t kind, const uint8_t* body, size_t length)
{
    BitStream stream(body, length);
    vrpn_BUTTONCB report{0.0, 0, 0};
    if (kind != kVrpnButton || !stream.ReadInt32(report.button) || !stream.ReadInt32(report.state))
        return;
    // Handlers run in the order they were registered. One must not register another on the same
    // remote during the call, since growing the vector would invalidate this loop.
    for (const auto& handler : m_Handlers)
        handler.first(handler.second, report);
}

void vrpn_Analog_Remote::register_change_handler(void* userData, vrpn_ANALOGCHANGEHANDLER handler)
{
    m_Handlers.emplace_back(handler, userData);
}

void vrpn_Analog_Remote::HandleReport(uint8_t kind, const uint8_t* body, size_t length)
{
    BitStream stream(body, length);
    int32_t count = 0;
    // A count the body cannot hold is a damaged report.
    if (kind != kVrpnAnalog || !stream.ReadInt32(count) || count < 0 ||
        uint64_t(count) * 64 > stream.GetNumberOfUnreadBits())
        return;
    vrpn_ANALOGCB report;
    report.msgTime = 0.0;
    // Channels beyond the array are dropped: a count of 200 needs 12800 bits in the body, but only
    // the first 128 values are read and reported. The size check above means these reads cannot
    // run short.
    report.num_channel = count < vrpn_ANALOGCB::kMaximumChannels ? count : vrpn_ANALOGCB::kMaximumChannels;
    for (int32_t i = 0; i < report.num_channel; ++i)
        ReadDouble(stream, report.channel[i]);
    for (const auto& handler : m_Handlers)
        handler.first(handler.second, report);
}

void vrpn_Tracker_Remote::register_change_handler(void* userData, vrpn_TRACKERCHANGEHANDLER handler, int32_t sensor)
{
    m_Handlers.push_back({handler, userData, sensor});
}

void vrpn_Tracker_Remote::HandleReport(uint8_t kind, const uint8_t* body, size_t length)
{
    BitStream stream(body, length);
    vrpn_TRACKERCB report;
    report.msgTime = 0.0;
    if (kind != kVrpnTracker || !stream.ReadInt32(report.sensor))
        return;
    // A body that ends before all seven doubles are read drops the whole report, so handlers never
    // see a partial pose.
    for (double& value : report.pos)
        if (!ReadDouble(stream, value))
            return;
    for (double& value : report.quat)
        if (!ReadDouble(stream, value))
            return;
    for (const Handler& handler : m_Handlers)
        if (handler.sensor == -1 || handler.sensor == report.sensor)
            handler.function(handler.userData, report);
}
} // namespace networking
