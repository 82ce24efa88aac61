#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The project's own small device remotes for cluster input: each names one device as
// "device@host[:port]" (a numeric IPv4 host, port 3883 by default), subscribes to it
// at a device server over UDP and, inside mainloop, reads the server's reports and
// calls its change handlers. The report format is the project's own (VrpnReports.h).
// Main thread only; a remote that cannot reach its server stays unconnected.
namespace networking
{
class UdpSocket;

constexpr uint16_t kVrpnDefaultPort = 3883;

struct vrpn_BUTTONCB
{
    double msgTime;
    int32_t button;
    int32_t state;
};

struct vrpn_ANALOGCB
{
    static constexpr int32_t kMaximumChannels = 128;
    double msgTime;
    int32_t num_channel;
    double channel[kMaximumChannels];
};

struct vrpn_TRACKERCB
{
    double msgTime;
    int32_t sensor;
    double pos[3];
    double quat[4];
};

typedef void (*vrpn_BUTTONCHANGEHANDLER)(void* userData, const vrpn_BUTTONCB report);
typedef void (*vrpn_ANALOGCHANGEHANDLER)(void* userData, const vrpn_ANALOGCB report);
typedef void (*vrpn_TRACKERCHANGEHANDLER)(void* userData, const vrpn_TRACKERCB report);

// What the remotes share: the name, the socket and the subscription.
class vrpn_BaseRemote
{
public:
    explicit vrpn_BaseRemote(const char* name);
    virtual ~vrpn_BaseRemote();
    vrpn_BaseRemote(const vrpn_BaseRemote&) = delete;
    vrpn_BaseRemote& operator=(const vrpn_BaseRemote&) = delete;

    // Reads every report that arrived and calls the handlers; until the server has
    // answered, asks it again.
    void mainloop();
    // Whether the server has answered the subscription.
    bool connected() const { return m_Connected; }
    const std::string& GetDeviceName() const { return m_Device; }

protected:
    virtual void HandleReport(uint8_t kind, const uint8_t* body, size_t length) = 0;

private:
    void Subscribe();

    std::string m_Device;
    std::unique_ptr<UdpSocket> m_Socket;
    uint32_t m_ServerAddress = 0;
    uint16_t m_ServerPort = 0;
    bool m_Valid = false;
    bool m_Connected = false;
};

class vrpn_Button_Remote : public vrpn_BaseRemote
{
public:
    explicit vrpn_Button_Remote(const char* name) : vrpn_BaseRemote(name) {}
    void register_change_handler(void* userData, vrpn_BUTTONCHANGEHANDLER handler);

private:
    void HandleReport(uint8_t kind, const uint8_t* body, size_t length) override;
    std::vector<std::pair<vrpn_BUTTONCHANGEHANDLER, void*>> m_Handlers;
};

class vrpn_Analog_Remote : public vrpn_BaseRemote
{
public:
    explicit vrpn_Analog_Remote(const char* name) : vrpn_BaseRemote(name) {}
    void register_change_handler(void* userData, vrpn_ANALOGCHANGEHANDLER handler);

private:
    void HandleReport(uint8_t kind, const uint8_t* body, size_t length) override;
    std::vector<std::pair<vrpn_ANALOGCHANGEHANDLER, void*>> m_Handlers;
};

class vrpn_Tracker_Remote : public vrpn_BaseRemote
{
public:
    explicit vrpn_Tracker_Remote(const char* name) : vrpn_BaseRemote(name) {}
    // Sensor -1 stands for every sensor.
    void register_change_handler(void* userData, vrpn_TRACKERCHANGEHANDLER handler, int32_t sensor = -1);

private:
    void HandleReport(uint8_t kind, const uint8_t* body, size_t length) override;
    struct Handler
    {
        vrpn_TRACKERCHANGEHANDLER function;
        void* userData;
        int32_t sensor;
    };
    std::vector<Handler> m_Handlers;
};
} // namespace networking
