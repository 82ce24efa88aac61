#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The datagrams between device remotes and a device server, all numbers big-endian:
// "QV", a kind byte, the device name (length byte, then its bytes), then the body.
// Kinds: subscribe (remote to server, no body), welcome (server's answer, no body),
// button (int32 number, int32 state), analog (int32 channel count, that many float64),
// tracker (int32 sensor, 3 float64 position, 4 float64 rotation x, y, z, w).
namespace networking
{
enum VrpnReportKind : uint8_t
{
    kVrpnSubscribe = 1,
    kVrpnWelcome = 2,
    kVrpnButton = 3,
    kVrpnAnalog = 4,
    kVrpnTracker = 5,
};

std::vector<uint8_t> WriteVrpnDatagram(VrpnReportKind kind, const std::string& device, const std::vector<uint8_t>& body);
std::vector<uint8_t> WriteVrpnButtonReport(const std::string& device, int32_t button, int32_t state);
std::vector<uint8_t> WriteVrpnAnalogReport(const std::string& device, const std::vector<double>& channels);
std::vector<uint8_t> WriteVrpnTrackerReport(const std::string& device, int32_t sensor, const double position[3],
                                            const double rotation[4]);
// The kind, device and body of a datagram; false for anything not of this format.
bool ReadVrpnDatagram(const uint8_t* data, size_t length, uint8_t& kind, std::string& device, size_t& bodyOffset);
} // namespace networking
