/*
 * Fills in the IPv4 address of an endpoint that has none by looking up a host name, and judges
 * whether a list of local addresses holds one outside the private ranges.
 */
#include "Modules/networking/DefaultEndpoint.h"

#include "Runtime/threads/Log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;

bool IsPrivate(uint32_t a)
{
    auto inside = [a](uint32_t first, uint32_t last) { return a >= first && a <= last; };
    return inside(0x0A000001u, 0x0AFFFFFEu) || inside(0xA9FE0001u, 0xA9FEFFFEu) || inside(0xAC100001u, 0xAC1FFFFEu) ||
           inside(0xC0A80001u, 0xC0A8FFFEu) || a == 0x7F000001u;
}
} // namespace

void ResolveDefaultEndpoint(SystemAddress& address, const char* defaultHost, const char* errorMessage)
{
    if (!IsEndpointUnset(address))
        return;
    // Zeroed because getaddrinfo requires the hint fields that are not set here to be zero or
    // null.
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (defaultHost == nullptr || getaddrinfo(defaultHost, nullptr, &hints, &found) != 0 || found == nullptr)
    {
        LogMessage(errorMessage, 0, "", 0, kLogError);
        return;
    }
    // The kit keeps the address as the socket has it (network order); only a result
    // that is not all zero counts as set.
    const uint32_t resolved = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    // The address is copied out first, since 'found' points into the list released here.
    freeaddrinfo(found);
    if (resolved == 0)
    {
        LogMessage(errorMessage, 0, "", 0, kLogError);
        return;
    }
    address.binaryAddress = resolved;
}

bool AnyAddressIsPublic(const uint32_t* addresses, size_t count)
{
    return std::any_of(addresses, addresses + count, [](uint32_t address) { return !IsPrivate(address); });
}
} // namespace networking
