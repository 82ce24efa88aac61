/*
 * Creates the transport's bound UDP sockets, converts between literal addresses and socket address
 * structures, and finds the IPv4 broadcast addresses of the machine's interfaces. IPv6 sockets are
 * opened in dual-stack mode, and the literal lookup matches this by turning IPv4 text into a
 * mapped IPv6 address when an IPv6 result is wanted. Failures are reported by -1 or a placeholder
 * text, and the results of address lookups are freed here before returning.
 */
#include "Modules/networking/SocketAddress.h"

#include "Modules/networking/Socket.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace networking
{
namespace
{
// Null on failure, with the lookup's status.
addrinfo* LookUpLiteral(const char* host, const char* service, int family, int& status)
{
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    // Naming one socket type keeps the lookup from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    // Only numeric text is accepted, so no name server is asked and the call does not wait on the
    // network.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    status = getaddrinfo(host, service, &hints, &results);
    if (status != 0)
        return nullptr;
    // The caller must release the list with freeaddrinfo.
    return results;
}

// An IPv6 socket of the result, in dual-stack mode, or -1.
int OpenDualStack(const addrinfo& result)
{
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    int descriptor = socket(result.ai_family, result.ai_socktype | SOCK_CLOEXEC, result.ai_protocol);
    if (descriptor < 0)
        return -1;
    // Turning V6ONLY off lets IPv4 peers reach this socket too, appearing as ::ffff:a.b.c.d.
    int off = 0;
    if (setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0)
    {
        PrintToLog("Cannot switch socket in dual mode");
        close(descriptor);
        return -1;
    }
    return descriptor;
}
} // namespace

// Prefers IPv6, then accepts the first address of whichever family gives a socket. Only opening is
// retried: if bind fails, the remaining addresses are not tried. The caller owns the returned
// descriptor.
int CreateBoundUdpSocket(const char* host, uint16_t port, int32_t& family)
{
    // Room for the longest port, "65535", and its terminator.
    char service[8];
    snprintf(service, sizeof(service), "%hu", port);
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // With a null host this yields the wildcard address, so the socket receives on all interfaces.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* results = nullptr;
    int status = getaddrinfo(host, service, &hints, &results);
    if (status != 0)
    {
        PrintToLog("getaddrinfo: %s\n", gai_strerror(status));
        return -1;
    }

    int descriptor = -1;
    const addrinfo* chosen = nullptr;
    // The loop ends as soon as a socket opens, so 'chosen' is then the entry it was opened from.
    for (const addrinfo* result = results; result != nullptr && descriptor < 0; result = result->ai_next)
    {
        if (result->ai_family != AF_INET6)
            continue;
        descriptor = OpenDualStack(*result);
        chosen = result;
    }
    // Runs only if no IPv6 socket could be opened, for instance on a system without IPv6.
    for (const addrinfo* result = results; result != nullptr && descriptor < 0; result = result->ai_next)
    {
        descriptor = result->ai_family == AF_INET6
            ? OpenDualStack(*result)
            : socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
        chosen = result;
    }
    if (descriptor < 0)
    {
        PrintToLog("Error: cannot bind socket\n");
        freeaddrinfo(results);
        return -1;
    }
    // Set before bind, so it is also changed when bind fails.
    family = chosen->ai_family;
    if (bind(descriptor, chosen->ai_addr, chosen->ai_addrlen) != 0)
    {
        PrintToLog("Socket: bind failed, error: Only one usage of each socket address (protocol/network address/port) "
                   "is normally permitted.\n");
        close(descriptor);
        descriptor = -1;
    }
    // Freed only now, because 'chosen' points into the list and bind reads its address.
    freeaddrinfo(results);
    return descriptor;
}

int32_t ResolveLiteralAddress(const char* host, uint16_t port, sockaddr* address, size_t capacity, int32_t family)
{
    if (host == nullptr)
        return -1;
    char service[8];
    snprintf(service, sizeof(service), "%hu", port);
    addrinfo* results = nullptr;
    int status = 0;
    if (family == AF_INET)
    {
        results = LookUpLiteral(host, service, AF_INET, status);
    }
    else if (family == AF_INET6)
    {
        results = LookUpLiteral(host, service, AF_INET6, status);
        if (results == nullptr)
        {
            // A mapped IPv4 address needs at most 22 characters and the terminator; longer text is
            // cut off by snprintf.
            char mapped[46];
            snprintf(mapped, sizeof(mapped), "::FFFF:%s", host);
            results = LookUpLiteral(mapped, service, AF_INET6, status);
        }
    }
    else
    {
        PrintToLog("invalid address {%s} or port {%d}\n", host, port);
        return -1;
    }
    if (results == nullptr)
    {
        PrintToLog("getaddrinfo: %s\n", gai_strerror(status));
        return -1;
    }
    // Clears the whole buffer, so bytes past the address hold no leftovers. An address longer than
    // the capacity is truncated and the shorter length returned.
    memset(address, 0, capacity);
    size_t length = results->ai_addrlen < capacity ? results->ai_addrlen : capacity;
    memcpy(address, results->ai_addr, length);
    freeaddrinfo(results);
    return static_cast<int32_t>(length);
}

EngineString AddressToString(const sockaddr* address, uint32_t length)
{
    char host[1024];
    char service[20];
    int status = getnameinfo(address, length, host, sizeof(host), service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV);
    if (status != 0)
    {
        PrintToLog("getnameinfo: %s\n", gai_strerror(status));
        return EngineString("xxxx:xx");
    }
    EngineString text(host);
    text += ":";
    if (service[0] != '\0')
        text += service;
    return text;
}

// On failure port is -1 and the host text must not be used.
void GetLiteralNameInfo(const sockaddr* address, uint32_t length, char* host, size_t hostSize, int32_t& port)
{
    char service[20];
    int status = getnameinfo(address, length, host, static_cast<socklen_t>(hostSize), service, sizeof(service),
        NI_NUMERICHOST | NI_NUMERICSERV);
    if (status != 0)
    {
        PrintToLog("getnameinfo: %s\n", gai_strerror(status));
        port = -1;
        return;
    }
    port = static_cast<int32_t>(strtol(service, nullptr, 10));
}

// The set drops duplicates and sorts by the raw integer value, so when there are too many the
// lowest values are kept: 9, 5, 5 and 7 with a capacity of 2 give 5 and 7.
int32_t CollectBroadcastAddresses(const uint32_t* flags, const uint32_t* broadcast, size_t interfaceCount,
    uint32_t* addresses, size_t capacity)
{
    std::set<uint32_t> unique;
    for (size_t i = 0; i < interfaceCount; ++i)
    {
        if ((flags[i] & IFF_UP) != 0 && (flags[i] & IFF_BROADCAST) != 0)
            unique.insert(broadcast[i]);
    }
    size_t count = 0;
    for (uint32_t address : unique)
    {
        if (count == capacity)
            break;
        addresses[count++] = address;
    }
    return static_cast<int32_t>(count);
}

int32_t GetBroadcastAddresses(uint32_t* addresses, size_t capacity)
{
    // Never bound or used for traffic; the interface ioctls just need a socket to act on.
    int descriptor = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (CheckSocketError(descriptor, "unable to create socket"))
        return -1;
    size_t bufferSize = capacity * sizeof(ifreq);
    // At least one element is allocated, so a capacity of 0 does not ask for an empty block.
    ifreq* requests = static_cast<ifreq*>(CallocWithLabel(capacity > 0 ? capacity : 1, sizeof(ifreq), 16, kMemQnet));
    uint32_t* flags = static_cast<uint32_t*>(CallocWithLabel(capacity > 0 ? capacity : 1, sizeof(uint32_t), 16, kMemQnet));
    uint32_t* broadcast = static_cast<uint32_t*>(CallocWithLabel(capacity > 0 ? capacity : 1, sizeof(uint32_t), 16, kMemQnet));
    int32_t result = -1;
    ifconf configuration;
    // In bytes: the room offered before the call, the part filled after it. The capacity therefore
    // limits the interfaces examined, including ones skipped later such as loopback.
    configuration.ifc_len = static_cast<int>(bufferSize);
    configuration.ifc_req = requests;
    if (ioctl(descriptor, SIOCGIFCONF, &configuration) == 0)
    {
        size_t interfaceCount = static_cast<size_t>(configuration.ifc_len) / sizeof(ifreq);
        size_t kept = 0;
        bool failed = false;
        for (size_t i = 0; i < interfaceCount && !failed; ++i)
        {
            // Works on a copy, as each ioctl overwrites the union behind the name. Flags and
            // broadcast address share that storage, so the flags are taken out before the second
            // request.
            ifreq request = requests[i];
            if (request.ifr_addr.sa_family != AF_INET)
                continue;
            if (ioctl(descriptor, SIOCGIFFLAGS, &request) != 0)
            {
                failed = true;
                break;
            }
            // ifr_flags is a signed short; the cast keeps a set top bit from spreading into the
            // upper half.
            uint32_t interfaceFlags = static_cast<uint16_t>(request.ifr_flags);
            if ((interfaceFlags & IFF_UP) == 0 || (interfaceFlags & IFF_BROADCAST) == 0)
                continue;
            if (ioctl(descriptor, SIOCGIFBRDADDR, &request) != 0)
            {
                failed = true;
                break;
            }
            // 'kept' never passes the interface count, which the offered buffer limits to the
            // capacity, so both arrays are large enough.
            flags[kept] = interfaceFlags;
            broadcast[kept] = reinterpret_cast<sockaddr_in*>(&request.ifr_broadaddr)->sin_addr.s_addr;
            ++kept;
        }
        // One failed query discards the whole list and leaves the result at -1; no matching
        // interface gives 0.
        if (!failed)
            result = CollectBroadcastAddresses(flags, broadcast, kept, addresses, capacity);
    }
    FreeWithLabel(broadcast, kMemQnet);
    FreeWithLabel(flags, kMemQnet);
    FreeWithLabel(requests, kMemQnet);
    close(descriptor);
    return result;
}
} // namespace networking
