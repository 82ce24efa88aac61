#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

namespace networking
{
// A network view ID as scripts hold it: kind 1 is a scene ID, any other an allocated
// one; all zero is the unassigned ID.
struct NetworkViewIDValue
{
    int32_t levelPrefix = 0;
    uint32_t id = 0;
    int32_t kind = 0;

    bool operator==(const NetworkViewIDValue& other) const
    {
        return levelPrefix == other.levelPrefix && id == other.id && kind == other.kind;
    }
};
static_assert(sizeof(NetworkViewIDValue) == 12, "the managed NetworkViewID layout");

// "SceneID: %u Level Prefix: %u" or "AllocatedID: %u".
EngineString ViewIDText(const NetworkViewIDValue& viewID);

// Whether this machine has a public address: any interface entry of
// GetLocalIPv4Addresses that is public (AnyAddressIsPublic).
bool HavePublicAddress();
// The dotted IPv4 texts of the up interfaces, at most 10 of at most 15 characters,
// "127.0.0.1" left out; the count.
constexpr size_t kMaximumLocalAddresses = 10;
size_t GetLocalIPv4Addresses(char (&entries)[kMaximumLocalAddresses][16]);
// The address the machine would reach the outside from. When no route says (no
// socket, no route, no local name), the first interface address, else "0.0.0.0";
// the reasons go to standard error.
EngineString GetLocalIP();
// GetLocalIP's choice: the routed address when there is one, else the first entry,
// else "0.0.0.0".
EngineString ChooseLocalIP(const char* routed, const char (*entries)[16], size_t count);
} // namespace networking
