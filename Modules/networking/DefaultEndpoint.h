#pragma once

#include "Modules/networking/kit/BitStream.h"

namespace networking
{
// Gives an endpoint whose address is not set (address word 0) the IPv4 address of its
// default host name. A set address is left as it is. When the name does not resolve,
// 'errorMessage' goes to the log as an error and the address stays unset. The port is
// never touched.
void ResolveDefaultEndpoint(SystemAddress& address, const char* defaultHost, const char* errorMessage);

// Whether an endpoint's address is unset, so that ResolveDefaultEndpoint would resolve it.
inline bool IsEndpointUnset(const SystemAddress& address)
{
    return address.binaryAddress == 0;
}

// The public-address verdict over the local interface addresses (host byte order):
// true when any one of them is public, whatever order the interface listing gives.
// Private are 10.0.0.1-10.255.255.254, 169.254.0.1-169.254.255.254,
// 172.16.0.1-172.31.255.254, 192.168.0.1-192.168.255.254 and 127.0.0.1; anything else is
// public. None: false.
bool AnyAddressIsPublic(const uint32_t* addresses, size_t count);
} // namespace networking
