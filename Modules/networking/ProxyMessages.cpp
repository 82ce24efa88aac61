/*
 * Writes and reads the messages exchanged with the proxy and the connection tester as fixed
 * sequences of fields on a BitStream. Each writer puts its identifier byte first, and each reader
 * goes through ReadIdentifier before touching the body. The fields carry no tags, so a writer and
 * its reader must name the same fields, in the same order and widths. Readers chain their reads
 * with short-circuit tests, so the first failure ends the parse.
 */
#include "Modules/networking/ProxyMessages.h"

#include "Modules/networking/kit/BitStream.h"

namespace networking
{
namespace
{
// Consumes the byte even when it differs from the expected one, so a caller that wants to try
// another identifier has to rewind the stream itself.
bool ReadIdentifier(BitStream& stream, uint8_t expected)
{
    uint8_t identifier = 0;
    return stream.ReadUInt8(identifier) && identifier == expected;
}
} // namespace

void WriteProxyInitializationRequest(BitStream& stream, const SystemAddress& server, const std::string& password, bool useNat)
{
    stream.WriteUInt8(kProxyInitializationRequest);
    stream.WriteInt32(1);
    stream.WriteAddress(server);
    // An empty password costs just this false flag: no length and no bytes follow.
    stream.WriteBool(!password.empty());
    if (!password.empty())
    {
        stream.WriteUInt64(password.size());
        stream.WriteBytes(password.data(), password.size());
    }
    stream.WriteBool(useNat);
    stream.WriteInt32(1);
}

bool ReadProxyInitializationRequest(BitStream& stream, SystemAddress& server, std::string& password, bool& useNat)
{
    int32_t version = 0;
    bool hasPassword = false;
    if (!ReadIdentifier(stream, kProxyInitializationRequest) || !stream.ReadInt32(version) || !stream.ReadAddress(server) ||
        !stream.ReadBool(hasPassword))
        return false;
    std::string text;
    if (hasPassword)
    {
        uint64_t length = 0;
        // Checked before the resize, so a corrupt length cannot ask for a huge allocation. With 80
        // unread bits, a length of 10 passes and 11 is refused.
        if (!stream.ReadUInt64(length) || length > stream.GetNumberOfUnreadBits() / 8)
            return false;
        text.resize(size_t(length));
        if (length != 0 && !stream.ReadBytes(text.data(), text.size()))
            return false;
    }
    int32_t trailer = 0;
    if (!stream.ReadBool(useNat) || !stream.ReadInt32(trailer))
        return false;
    // The password is handed over once the whole message has parsed; without one, the swap leaves
    // the caller's string empty.
    password.swap(text);
    return true;
}

void WriteRelayHeader(BitStream& stream, uint8_t identifier, const SystemAddress& client)
{
    stream.WriteUInt8(identifier);
    stream.WriteAddress(client);
}

bool ReadRelayHeader(BitStream& stream, uint8_t identifier, SystemAddress& client)
{
    return ReadIdentifier(stream, identifier) && stream.ReadAddress(client);
}

void WriteRelayServiceRequest(BitStream& stream)
{
    stream.WriteUInt8(kProxyRelayService);
    stream.WriteInt32(1);
}

void WriteRelayServiceReply(BitStream& stream, uint32_t proxyVersion, uint16_t relayPort)
{
    stream.WriteUInt8(kProxyRelayService);
    stream.WriteUInt32(proxyVersion);
    stream.WriteUInt16(relayPort);
}

bool ReadRelayServiceReply(BitStream& stream, uint32_t& proxyVersion, uint16_t& relayPort)
{
    return ReadIdentifier(stream, kProxyRelayService) && stream.ReadUInt32(proxyVersion) && stream.ReadUInt16(relayPort);
}

void WriteConnectionTesterRequest(BitStream& stream, uint32_t port)
{
    stream.WriteUInt8(kConnectionTesterRequest);
    stream.WriteUInt32(port);
}

bool ReadConnectionTesterRequest(BitStream& stream, uint32_t& port)
{
    return ReadIdentifier(stream, kConnectionTesterRequest) && stream.ReadUInt32(port);
}
} // namespace networking
