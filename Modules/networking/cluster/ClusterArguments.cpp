/*
 * Turns the text values of a cluster node's command line into settings, and an address text into
 * host and port. ParseClusterArguments assigns values by position and copies the addresses
 * unchecked; ParseClusterAddress checks an address when it is needed. A failed address parse is
 * logged and leaves the caller's address untouched.
 */
#include "Modules/networking/cluster/ClusterArguments.h"

#include "Runtime/threads/Log.h"

#include <cstdlib>

namespace networking
{
namespace
{
constexpr size_t kMaximumHostCharacters = 15;
constexpr size_t kMaximumPortCharacters = 5;
constexpr size_t kMaximumAddressCharacters = 127;

void LogClusterError(const char* text)
{
    LogMessage(text, 0, "", 0, 1);
}

// An empty text passes, which is how an empty host or port gets through.
bool OnlyAddressCharacters(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '.'))
            return false;
    return true;
}

// The fallback stands in only for a missing value. Text without a leading number gives 0, and
// "500ms" gives 500.
int32_t ReadNumber(const std::vector<std::string>& values, size_t index, int32_t fallback)
{
    return index < values.size() ? int32_t(strtol(values[index].c_str(), nullptr, 10)) : fallback;
}
} // namespace

bool ParseClusterAddress(const std::string& text, ClusterAddress& address)
{
    if (text.size() > kMaximumAddressCharacters)
    {
        LogClusterError("Invalid IP format");
        return false;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
    {
        LogClusterError("Invalid IP format");
        return false;
    }
    const size_t slash = text.rfind('/', colon);
    const size_t hostStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string host = text.substr(hostStart, colon - hostStart);
    const std::string port = text.substr(colon + 1);
    if (host.size() > kMaximumHostCharacters || port.size() > kMaximumPortCharacters)
    {
        LogClusterError("Invalid IP format");
        return false;
    }
    if (!OnlyAddressCharacters(host) || !OnlyAddressCharacters(port))
    {
        LogClusterError("Invalid IP or Port");
        return false;
    }
    uint16_t portNumber = 0;
    if (!port.empty() && port[0] != '*')
    {
        const long value = strtol(port.c_str(), nullptr, 10);
        // The checks above leave at most five characters and no sign, so the values that can fail
        // here are 65536 to 99999.
        if (value < 0 || value > 65535)
        {
            LogClusterError("Invalid IP or Port");
            return false;
        }
        portNumber = uint16_t(value);
    }
    address.host = host;
    address.port = portNumber;
    return true;
}

void ParseClusterArguments(bool isMaster, const std::vector<std::string>& values, ClusterArguments& arguments)
{
    arguments = ClusterArguments();
    arguments.isMaster = isMaster;
    arguments.count = ReadNumber(values, 0, 0);
    const auto text = [&values](size_t index) { return index < values.size() ? values[index] : std::string(); };
    if (isMaster)
        arguments.ownAddress = text(1);
    else
    {
        arguments.masterAddress = text(1);
        arguments.ownAddress = text(2);
    }
    // Both lists keep their optional values from the fourth on (the master's third is
    // not used).
    const size_t optional = 3;
    // A master given "2", "*:7000", "x", "500" gets count 2 and timeout 500; "x" is skipped and
    // the sizes stay 3500 and 3000.
    arguments.timeoutMs = ReadNumber(values, optional, 1000);
    arguments.packetSize = uint16_t(ReadNumber(values, optional + 1, 3500));
    arguments.fragmentSize = uint16_t(ReadNumber(values, optional + 2, 3000));
}
} // namespace networking
