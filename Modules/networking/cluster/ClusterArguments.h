#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace networking
{
// A cluster node's address: the host text ("*" or empty for any) and the port (0 for
// "*").
struct ClusterAddress
{
    std::string host;
    uint16_t port = 0;
};

// "[scheme://]host:port": the last ':' splits host and port, the host starts after the
// last '/'. Host and port hold only digits, '*' and '.', the host at most 15
// characters, the port at most 5 and the whole text at most 127; a port starting with
// '*' is 0. Logs "Invalid IP format" (no port, or a part too long) or "Invalid IP or
// Port" (other characters, a port above 65535) and answers false.
bool ParseClusterAddress(const std::string& text, ClusterAddress& address);

// The values after "-server" (client count, own address, then the acknowledgement
// timeout, packet and fragment sizes) or "-client" (node index, master's address, own
// address, then the data timeout, packet and fragment sizes). The addresses stay text
// until they are used: the own one when the node's socket opens, the master's when a
// slave subscribes; one that does not parse fails there and the node still exists.
struct ClusterArguments
{
    bool isMaster = false;
    int32_t count = 0; // the master's expected clients, a slave's node index
    std::string masterAddress;
    std::string ownAddress;
    int32_t timeoutMs = 1000;
    uint16_t packetSize = 3500;
    uint16_t fragmentSize = 3000;
};

// Missing values (fewer than two after "-server", three after "-client") are not
// read: their addresses stay empty, which no address parse accepts ("Invalid IP
// format"), and the numbers take their defaults.
void ParseClusterArguments(bool isMaster, const std::vector<std::string>& values, ClusterArguments& arguments);
} // namespace networking
