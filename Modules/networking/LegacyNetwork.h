#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// An IPv4 address and port; an empty address is unset.
struct NetworkAddress
{
    EngineString ip;
    uint16_t port = 0;
};

// The legacy multiplayer state of the player: the settings scripts give the peer and
// the master server, kept across connections. This player has no peer to start, so
// it stays disconnected (peer type 0) and its player list stays empty.
struct LegacyNetworkState
{
    bool messageQueueRunning = true;
    float sendRate = 15.0f;
    int32_t minimumAllocatableViewIDs = 100;
    NetworkAddress proxy;
    bool useProxy = false;
    EngineString proxyPassword;
    int32_t logLevel = 0;
    int32_t peerType = 0;
    int32_t maxConnections = 0;
    bool useNat = false;
    bool securityEnabled = false;
    EngineString incomingPassword;
    NetworkAddress facilitator;
    NetworkAddress connectionTester;
    // The last connection test result; -1 while none is known.
    int32_t connectionTestResult = -1;
    uint32_t globalSendingMask = 0xFFFFFFFFu;
    int32_t levelPrefix = 0;

    NetworkAddress masterServer;
    int32_t masterServerUpdateRate = 60;
    bool dedicatedServer = false;

    // The local player's index: none while disconnected.
    int32_t LocalPlayerIndex() const { return peerType == 1 ? 0 : -1; }
    // The reset of a disconnection: the settings stay.
    void Disconnect();
};

LegacyNetworkState& GetLegacyNetwork();

// The packer behind a script's BitStream: values packed one after the other while
// writing, unpacked in the same order while reading, least significant bit first.
class BitStreamPacker
{
public:
    explicit BitStreamPacker(bool reading) : m_Reading(reading) {}
    bool IsReading() const { return m_Reading; }
    // Switches to reading what was written, from the start.
    void StartReading();

    // Packs the low 'bits' bits of 'value' when writing; when reading unpacks them
    // into it (zero past the end).
    void Serialize(uint32_t& value, int bits);
    void SerializeText(EngineString& text);

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_BitCount = 0;
    size_t m_ReadPosition = 0;
    bool m_Reading;
};

// The network view component's script-visible record.
struct NetworkViewRecord
{
    EngineString name;
    int32_t group = 0;
    int32_t stateSynchronization = 0;
    int32_t observedInstanceID = 0;
    NetworkViewIDValue viewID;
};

// True when any of the interfaces' IPv4 addresses (at most 10, loopback left out) is
// outside the private and link-local ranges.
bool HaveAnyPublicAddress(const uint32_t* addresses, size_t count);
// Whether this machine has a public address: the verdict of the last interface entry
// of GetLocalIPv4Addresses (LastAddressIsPublic).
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
