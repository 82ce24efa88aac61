#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstdint>
#include <string>

namespace networking
{
class BitStream;

// The bodies the legacy layer exchanges with the relay proxy and the connection
// tester, each written with its identifier first. A reader is handed the message from
// its first byte and answers false, with its outputs untouched past what it read, when
// the identifier is another or a field is missing.
enum ProxyMessageID : uint8_t
{
    kProxyInitializationRequest = 132,
    kProxyRelayToServer = 133,
    kProxyRelayToClient = 134,
    kProxyRelayedFromClient = 135,
    kProxyRelayService = 136,
    kConnectionTesterRequest = 253,
    kConnectionTesterUnreachable = 254,
};

// 132, client to proxy: int 1, the game server's address, whether a password follows
// (then its length as a 64-bit count and its bytes), whether the client uses NAT
// punch-through, int 1.
void WriteProxyInitializationRequest(BitStream& stream, const SystemAddress& server, const std::string& password, bool useNat);
// A password longer than the bytes left is malformed.
bool ReadProxyInitializationRequest(BitStream& stream, SystemAddress& server, std::string& password, bool& useNat);

// 134 and 135: the relay header, the identifier and the client's address, in front of
// the message it carries.
void WriteRelayHeader(BitStream& stream, uint8_t identifier, const SystemAddress& client);
bool ReadRelayHeader(BitStream& stream, uint8_t identifier, SystemAddress& client);

// 136: the server's request (int 1) and the proxy's reply (its version, the relay port;
// 0 when none is free).
void WriteRelayServiceRequest(BitStream& stream);
void WriteRelayServiceReply(BitStream& stream, uint32_t proxyVersion, uint16_t relayPort);
bool ReadRelayServiceReply(BitStream& stream, uint32_t& proxyVersion, uint16_t& relayPort);

// 253, the tester's own peer to the connection tester: the port to test.
void WriteConnectionTesterRequest(BitStream& stream, uint32_t port);
bool ReadConnectionTesterRequest(BitStream& stream, uint32_t& port);
} // namespace networking
