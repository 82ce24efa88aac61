#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

using namespace networking;

TEST(LegacyLocalAddress, TheRoutedAddressElseTheFirstInterfaceElseZero)
{
    const char entries[2][16] = {"192.168.1.5", "10.0.0.7"};
    struct Case
    {
        const char* routed;
        size_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"172.16.0.3", 2, "172.16.0.3"},
        {nullptr, 2, "192.168.1.5"},
        {"", 1, "192.168.1.5"},
        {nullptr, 0, "0.0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.expected), ChooseLocalIP(c.routed, entries, c.count).c_str()) << c.expected;
}

TEST(LegacyLocalAddress, InterfaceAddressesLeaveLoopbackOut)
{
    char entries[kMaximumLocalAddresses][16];
    memset(entries, 'x', sizeof(entries));
    const size_t count = GetLocalIPv4Addresses(entries);
    ASSERT_LE(count, kMaximumLocalAddresses);
    for (size_t i = 0; i < count; ++i)
    {
        in_addr parsed;
        EXPECT_EQ(1, inet_pton(AF_INET, entries[i], &parsed)) << entries[i];
        EXPECT_STRNE("127.0.0.1", entries[i]);
    }
    // What follows the last entry is cleared, not left over.
    if (count < kMaximumLocalAddresses)
    {
        EXPECT_EQ('\0', entries[count][0]);
    }
    in_addr parsed;
    EXPECT_EQ(1, inet_pton(AF_INET, GetLocalIP().c_str(), &parsed));
}

TEST(LegacyLocalAddress, OnePublicAddressAmongThemIsEnough)
{
    struct Case
    {
        std::vector<uint32_t> addresses;
        bool isPublic;
    };
    const Case cases[] = {
        {{}, false},
        {{0xC0A80105u, 0x7F000001u}, false}, // 192.168.1.5 and loopback
        {{0x08080808u, 0x0A000005u}, true}, // a public one before a private one
        {{0x0A000005u, 0x08080808u}, true},
        {{0x0A000005u, 0xAC100001u, 0xC0A80001u}, false},
        {{0x0A000000u}, true}, // the ranges leave their network and broadcast ends out
        {{0xAC1FFFFFu}, true},
        {{0xA9FE0001u}, false},
        {{0x7F000002u}, true}, // only 127.0.0.1 itself counts as private
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isPublic, AnyAddressIsPublic(c.addresses.data(), c.addresses.size())) << c.addresses.size();
}

TEST(LegacyLocalAddress, ADefaultEndpointResolvesOnlyWhenUnset)
{
    const char* const message = "Cannot resolve the test endpoint";
    struct Case
    {
        uint32_t address;
        const char* host;
        uint32_t expected;
        bool logged;
    };
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const uint32_t preset = htonl(0x0A000001u);
    const Case cases[] = {
        {0, "localhost", loopback, false},
        {0, "127.0.0.1", loopback, false},
        {0, "endpoint.quarnengine.invalid", 0, true},
        {0, "", 0, true},
        {preset, "endpoint.quarnengine.invalid", preset, false},
        {preset, "localhost", preset, false},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        SystemAddress endpoint{c.address, 4321};
        ResolveDefaultEndpoint(endpoint, c.host, message);
        EXPECT_EQ(c.expected, endpoint.binaryAddress) << c.host;
        EXPECT_EQ(4321, endpoint.port) << c.host;
        EXPECT_EQ(c.logged, log.Contains(message)) << c.host;
    }
}
