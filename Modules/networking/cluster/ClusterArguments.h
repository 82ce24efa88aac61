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
// characters and the port at most 5; a port starting with '*' is 0. Logs "Invalid IP
// format" (no port, or a part too long) or "Invalid IP or Port" (other characters,
// a port above 65535) and answers false.
bool ParseClusterAddress(const std::string& text, ClusterAddress& address);

// The values after "-server" (client count, own address, then the acknowledgement
// timeout, packet and fragment sizes) or "-client" (node index, master's address, own
// address, then the data timeout, packet and fragment sizes).
struct ClusterArguments
{
    bool isMaster = false;
    int32_t count = 0; // the master's expected clients, a slave's node index
    ClusterAddress masterAddress;
    ClusterAddress ownAddress;
    int32_t timeoutMs = 1000;
    uint16_t packetSize = 3500;
    uint16_t fragmentSize = 3000;
};

// False, after "Invalid IP format", when values are missing (fewer than two after
// "-server", three after "-client") or an address is longer than 127 characters or
// does not parse; nothing is opened for such a node.
bool ParseClusterArguments(bool isMaster, const std::vector<std::string>& values, ClusterArguments& arguments);
} // namespace networking
