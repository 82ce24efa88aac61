#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

struct sockaddr;

// Address functions of the socket layer, for the transport's hosts. Text forms are
// literal addresses (dotted IPv4, IPv6 text), never host names, except the host text
// of CreateBoundUdpSocket, which getaddrinfo reads unrestricted. Ports are in host
// order here. Messages go to PrintToLog; nothing throws.
namespace networking
{
// A bound, non-blocking-ready datagram descriptor, or -1. IPv6 results are preferred
// and put in dual-stack mode; 'family' receives the chosen result's family (10 or 2).
int CreateBoundUdpSocket(const char* host, uint16_t port, int32_t& family);

// Resolves literal text for family 2 (IPv4) or 10 (IPv6; dotted IPv4 text becomes the
// IPv4-mapped address). Zero-fills 'capacity' bytes of 'address' (which must hold an
// IPv6 address) and copies the result there: its length, or -1.
int32_t ResolveLiteralAddress(const char* host, uint16_t port, sockaddr* address, size_t capacity, int32_t family);

// "host:port" (IPv6 hosts unbracketed), or "xxxx:xx" when the address is refused.
EngineString AddressToString(const sockaddr* address, uint32_t length);

// The literal host text into 'host' and the port; the port is -1 on failure.
void GetLiteralNameInfo(const sockaddr* address, uint32_t length, char* host, size_t hostSize, int32_t& port);

// The broadcast addresses (network byte order) of the up interfaces that broadcast,
// each once, ascending: their number, or -1 on failure. Reads at most 'capacity'
// interfaces.
int32_t GetBroadcastAddresses(uint32_t* addresses, size_t capacity);

// The de-duplicating, ascending step of GetBroadcastAddresses over interface records
// already read: 'flags' and 'broadcast' per interface. Split out so that machines
// with loopback only can still test it.
int32_t CollectBroadcastAddresses(const uint32_t* flags, const uint32_t* broadcast, size_t interfaceCount,
    uint32_t* addresses, size_t capacity);
} // namespace networking
