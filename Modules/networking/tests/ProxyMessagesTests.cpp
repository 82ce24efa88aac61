#include "Modules/networking/ProxyMessages.h"

#include "Modules/networking/kit/BitStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace networking;

namespace
{
SystemAddress Address(const char* host, uint16_t port)
{
    SystemAddress address;
    EXPECT_TRUE(AddressFromText(host, port, address));
    return address;
}

std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

BitStream Cut(const BitStream& stream, size_t bits)
{
    return BitStream::FromBits(stream.GetData(), stream.GetNumberOfBitsUsed() - bits);
}
} // namespace

// The proxy's initialisation request: int 1, the server's address as inverted bytes and
// a port, the password behind its flag and 64-bit length, the NAT flag and int 1.
TEST(ProxyMessages, TheInitializationRequestCarriesTheServerAndThePassword)
{
    BitStream plain;
    WriteProxyInitializationRequest(plain, Address("10.0.0.1", 7777), "", false);
    EXPECT_EQ((std::vector<uint8_t>{132, 0, 0, 0, 1, 0xF5, 0xFF, 0xFF, 0xFE, 0x1E, 0x61, 0x00, 0x00, 0x00, 0x00, 0x40}),
              Bytes(plain));
    EXPECT_EQ(8u + 32 + 48 + 1 + 1 + 32, plain.GetNumberOfBitsUsed());

    BitStream secret;
    WriteProxyInitializationRequest(secret, Address("192.168.1.2", 25000), "door", true);
    EXPECT_EQ(8u + 32 + 48 + 1 + 64 + 32 + 1 + 32, secret.GetNumberOfBitsUsed());
    SystemAddress server;
    std::string password;
    bool useNat = false;
    ASSERT_TRUE(ReadProxyInitializationRequest(secret, server, password, useNat));
    EXPECT_EQ(Address("192.168.1.2", 25000), server);
    EXPECT_EQ("door", password);
    EXPECT_TRUE(useNat);
}

// Each reader refuses another identifier and a message one bit short; a password
// length beyond the bytes left is refused before anything is allocated.
TEST(ProxyMessages, ReadersRefuseShortOrForeignMessages)
{
    BitStream request, header, reply, tester;
    WriteProxyInitializationRequest(request, Address("10.0.0.1", 7777), "door", false);
    WriteRelayHeader(header, kProxyRelayToClient, Address("10.0.0.9", 40000));
    WriteRelayServiceReply(reply, 3, 50123);
    WriteConnectionTesterRequest(tester, 25000);
    SystemAddress address;
    std::string password;
    bool flag = false;
    uint32_t number = 0;
    uint16_t port = 0;
    const std::vector<std::pair<BitStream*, std::function<bool(BitStream&)>>> cases = {
        {&request, [&](BitStream& s) { return ReadProxyInitializationRequest(s, address, password, flag); }},
        {&header, [&](BitStream& s) { return ReadRelayHeader(s, kProxyRelayToClient, address); }},
        {&reply, [&](BitStream& s) { return ReadRelayServiceReply(s, number, port); }},
        {&tester, [&](BitStream& s) { return ReadConnectionTesterRequest(s, number); }},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        BitStream whole = Cut(*cases[i].first, 0);
        EXPECT_TRUE(cases[i].second(whole));
        BitStream shorter = Cut(*cases[i].first, 1);
        EXPECT_FALSE(cases[i].second(shorter));
        std::vector<uint8_t> other = Bytes(*cases[i].first);
        other[0] = 131;
        BitStream foreign(other.data(), other.size());
        EXPECT_FALSE(cases[i].second(foreign));
    }
    EXPECT_EQ(Address("10.0.0.9", 40000), address);
    EXPECT_EQ(25000u, number);

    BitStream huge;
    huge.WriteUInt8(kProxyInitializationRequest);
    huge.WriteInt32(1);
    huge.WriteAddress(Address("10.0.0.1", 7777));
    huge.WriteBool(true);
    huge.WriteUInt64(uint64_t(1) << 40);
    password = "kept";
    EXPECT_FALSE(ReadProxyInitializationRequest(huge, address, password, flag));
    EXPECT_EQ("kept", password);
}

TEST(ProxyMessages, TheRelayServiceAndTesterMessagesAreTheirFields)
{
    BitStream request, reply, tester;
    WriteRelayServiceRequest(request);
    WriteRelayServiceReply(reply, 2, 0);
    WriteConnectionTesterRequest(tester, 0x1234);
    EXPECT_EQ((std::vector<uint8_t>{136, 0, 0, 0, 1}), Bytes(request));
    EXPECT_EQ((std::vector<uint8_t>{136, 0, 0, 0, 2, 0, 0}), Bytes(reply));
    EXPECT_EQ((std::vector<uint8_t>{253, 0, 0, 0x12, 0x34}), Bytes(tester));
}
