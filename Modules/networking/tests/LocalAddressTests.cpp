#include "Modules/networking/LegacyNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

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
