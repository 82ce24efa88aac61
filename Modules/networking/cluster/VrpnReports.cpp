/*
 * Builds and parses device report datagrams. The three report writers each fill a BitStream with
 * their numbers, and WriteVrpnDatagram puts the four-byte header and the device name in front.
 * ReadVrpnDatagram checks and splits that framing but leaves the body's numbers to its caller.
 */
#include "Modules/networking/cluster/VrpnReports.h"

#include "Modules/networking/kit/BitStream.h"

#include <cstring>

namespace networking
{
// A name longer than 255 bytes is cut to fit its one length byte. "Wand0" with an 8-byte button
// body gives 4 + 5 + 8 = 17 bytes, the body starting at 9.
std::vector<uint8_t> WriteVrpnDatagram(VrpnReportKind kind, const std::string& device, const std::vector<uint8_t>& body)
{
    const size_t nameLength = device.size() < 255 ? device.size() : 255;
    std::vector<uint8_t> datagram(4 + nameLength + body.size());
    datagram[0] = 'Q';
    datagram[1] = 'V';
    datagram[2] = uint8_t(kind);
    datagram[3] = uint8_t(nameLength);
    // With no name and no body, index 4 would already be past the end, so empty copies are
    // skipped.
    if (nameLength != 0)
        memcpy(&datagram[4], device.data(), nameLength);
    if (!body.empty())
        memcpy(&datagram[4 + nameLength], body.data(), body.size());
    return datagram;
}

namespace
{
void WriteDouble(BitStream& stream, double value)
{
    // Copying the bits avoids reading a double through an integer pointer, which the aliasing
    // rules forbid.
    uint64_t raw;
    memcpy(&raw, &value, sizeof(raw));
    stream.WriteUInt64(raw);
}

std::vector<uint8_t> Body(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}
} // namespace

std::vector<uint8_t> WriteVrpnButtonReport(const std::string& device, int32_t button, int32_t state)
{
    BitStream body;
    body.WriteInt32(button);
    body.WriteInt32(state);
    return WriteVrpnDatagram(kVrpnButton, device, Body(body));
}

std::vector<uint8_t> WriteVrpnAnalogReport(const std::string& device, const std::vector<double>& channels)
{
    BitStream body;
    body.WriteInt32(int32_t(channels.size()));
    for (double channel : channels)
        WriteDouble(body, channel);
    return WriteVrpnDatagram(kVrpnAnalog, device, Body(body));
}

std::vector<uint8_t> WriteVrpnTrackerReport(const std::string& device, int32_t sensor, const double position[3],
                                            const double rotation[4])
{
    BitStream body;
    body.WriteInt32(sensor);
    for (int i = 0; i < 3; ++i)
        WriteDouble(body, position[i]);
    for (int i = 0; i < 4; ++i)
        WriteDouble(body, rotation[i]);
    return WriteVrpnDatagram(kVrpnTracker, device, Body(body));
}

// On false the outputs stay untouched. An unknown kind still answers true.
bool ReadVrpnDatagram(const uint8_t* data, size_t length, uint8_t& kind, std::string& device, size_t& bodyOffset)
{
    // The length test runs first, so the header bytes are read only if present. A name length of 5
    // needs at least 9 bytes; at exactly 9 the body is empty and bodyOffset equals length.
    if (length < 4 || data[0] != 'Q' || data[1] != 'V' || size_t(4) + data[3] > length)
        return false;
    kind = data[2];
    device.assign(reinterpret_cast<const char*>(data + 4), data[3]);
    bodyOffset = size_t(4) + data[3];
    return true;
}
} // namespace networking
