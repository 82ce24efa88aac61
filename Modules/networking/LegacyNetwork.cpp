/*
 * Finds out the addresses of this machine and puts view IDs into text. The interface listing
 * serves both the public-address check and the local IP lookup, which asks the system's routing
 * first and falls back on the listing when that gives no address. Nothing is cached, so a call
 * sees the interfaces as they are at that moment.
 */
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/DefaultEndpoint.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace networking
{
EngineString ViewIDText(const NetworkViewIDValue& viewID)
{
    if (viewID.kind == 1)
        return FormatString("SceneID: %u Level Prefix: %u", viewID.id, uint32_t(viewID.levelPrefix));
    return FormatString("AllocatedID: %u", viewID.id);
}

bool HavePublicAddress()
{
    // The interface entries, as registration lists them; one public entry is enough.
    char entries[kMaximumLocalAddresses][16];
    const size_t count = GetLocalIPv4Addresses(entries);
    uint32_t addresses[kMaximumLocalAddresses];
    size_t parsed = 0;
    for (size_t i = 0; i < count; ++i)
    {
        in_addr raw;
        // AnyAddressIsPublic compares in host byte order, while inet_pton delivers network order.
        // An entry that does not parse is left out rather than counted as an address.
        if (inet_pton(AF_INET, entries[i], &raw) == 1)
            addresses[parsed++] = ntohl(raw.s_addr);
    }
    return AnyAddressIsPublic(addresses, parsed);
}

size_t GetLocalIPv4Addresses(char (&entries)[kMaximumLocalAddresses][16])
{
    memset(entries, 0, sizeof(entries));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        perror("Error getting interface addresses");
        return 0;
    }
    size_t count = 0;
    for (ifaddrs* entry = list; entry != nullptr && count < kMaximumLocalAddresses; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (inet_ntop(AF_INET, &address, entries[count], 16) == nullptr)
        {
            PrintToLog("%s: inet_ntop failed!\n", entry->ifa_name);
            continue;
        }
        if (strcmp(entries[count], "127.0.0.1") != 0)
            ++count;
    }
    // Clears a loopback text left in the slot after the last counted one, so unused slots stay
    // empty. With all 10 slots taken there is no such slot to clear.
    if (count < kMaximumLocalAddresses)
        memset(entries[count], 0, 16);
    freeifaddrs(list);
    return count;
}

// Kept apart from the system calls, so the order of preference can be followed with given values.
// A null or empty 'routed' means no route was found.
EngineString ChooseLocalIP(const char* routed, const char (*entries)[16], size_t count)
{
    if (routed != nullptr && routed[0] != '\0')
        return routed;
    if (count > 0 && entries[0][0] != '\0')
        return entries[0];
    return "0.0.0.0";
}

EngineString GetLocalIP()
{
    char routed[INET_ADDRSTRLEN] = {};
    const int socketHandle = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketHandle <= 0)
    {
        perror("GetLocalIP: Error setting socket");
        if (socketHandle == 0)
            close(socketHandle);
        return "0.0.0.0";
    }
    // A documentation address: connecting a datagram socket sends nothing, it only
    // picks the route and so the local address.
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(80);
    inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
    if (connect(socketHandle, reinterpret_cast<const sockaddr*>(&outside), sizeof(outside)) != 0)
        perror("GetLocalIP: Error during connect");
    else
    {
        // After connect the socket is bound to the local address chosen for that route, and
        // getsockname reads it back.
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (getsockname(socketHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            perror("GetLocalIP: Error using getsockname");
        else
            inet_ntop(AF_INET, &local.sin_addr, routed, sizeof(routed));
    }
    close(socketHandle);
    // Still empty when either call above failed, which leads to the interface listing.
    if (routed[0] != '\0')
        return routed;
    char entries[kMaximumLocalAddresses][16];
    const size_t count = GetLocalIPv4Addresses(entries);
    return ChooseLocalIP(nullptr, entries, count);
}
} // namespace networking
