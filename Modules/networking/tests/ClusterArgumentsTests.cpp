/*
 * Checks how address texts and argument lists of cluster nodes are parsed, and what a node does
 * when its addresses are unusable. The first test runs the address parser alone over a table; the
 * second builds whole nodes and then looks at the parsed arguments directly. Refusals are told
 * apart by the line they log, captured anew for each row.
 */
#include "Modules/networking/cluster/ClusterArguments.h"
#include "Modules/networking/cluster/ClusterNode.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace networking;

TEST(ClusterArguments, AddressesAreHostAndPortAfterTheLastColon)
{
    struct Case
    {
        const char* text;
        bool parsed;
        const char* host;
        uint16_t port;
        const char* message;
    };
    // The two messages mark two stages. A text that does not split into parts of allowed length
    // gives "Invalid IP format"; one that splits but holds a bad host or number gives "Invalid IP
    // or Port". So 99999, five digits but above 65535, gets the second and 700000, six digits, the
    // first. An asterisk becomes 0 as a port but stays as it is as a host.
    const Case cases[] = {
        {"udp://10.0.0.5:7000", true, "10.0.0.5", 7000, nullptr},
        {"10.0.0.5:*", true, "10.0.0.5", 0, nullptr},
        {"*:7777", true, "*", 7777, nullptr},
        {"host.example:7000", false, "", 0, "Invalid IP or Port"},
        {"10.0.0.5:70a0", false, "", 0, "Invalid IP or Port"},
        {"10.0.0.5:99999", false, "", 0, "Invalid IP or Port"},
        {"10.0.0.5", false, "", 0, "Invalid IP format"},
        // Parts longer than an address's are refused, not read.
        {"1000.1000.1000.1000:7000", false, "", 0, "Invalid IP format"},
        {"10.0.0.5:700000", false, "", 0, "Invalid IP format"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LogLines lines;
        ClusterAddress address;
        // An assertion that ends the test, since the fields compared below mean nothing after a
        // wrong result.
        ASSERT_EQ(c.parsed, ParseClusterAddress(c.text, address));
        if (c.parsed)
        {
            EXPECT_EQ(c.host, address.host);
            EXPECT_EQ(c.port, address.port);
        }
        else
        {
            EXPECT_TRUE(lines.Contains(c.message));
        }
    }
}

// Values that are missing or too long are not read: the address they leave does not
// parse where the node uses it (its own when its socket opens, the master's when a
// slave subscribes), and the node still exists in its role.
TEST(ClusterArguments, TooFewValuesOrOverLongAddressesAreRefused)
{
    struct Case
    {
        const char* name;
        bool isMaster;
        std::vector<std::string> values;
        bool parsed;
    };
    // A master's values are the count and its own address; a slave's are the count, the master's
    // address, its own address, the timeout, the packet size and the fragment size. Port 0 lets
    // the system pick a free port, so these rows do not collide with other sockets.
    const Case cases[] = {
        {"a master", true, {"2", "127.0.0.1:0"}, true},
        {"a master without its address", true, {"2"}, false},
        {"a slave", false, {"0", "127.0.0.1:7777", "127.0.0.1:0", "250", "1200", "1000"}, true},
        {"a slave without its own address", false, {"0", "127.0.0.1:7777"}, false},
        {"a slave with nothing", false, {}, false},
        {"a master address of 128 characters", false, {"0", std::string(120, '/') + "1.2.3.4:5", "127.0.0.1:0"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines lines;
        std::unique_ptr<ClusterNode> node = CreateClusterNode(c.isMaster, c.values);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(c.isMaster, node->IsMaster());
        if (c.parsed)
        {
            // The socket is already open here, before any Update.
            EXPECT_TRUE(node->GetSocket().IsOpen());
            EXPECT_TRUE(lines.Lines().empty());
            continue;
        }
        // The first frame gives up at once: nothing of the node can be reached.
        node->Update();
        EXPECT_TRUE(node->IsDisconnected());
        EXPECT_TRUE(lines.Contains("Invalid IP format"));
    }

    ClusterArguments master;
    // Only two values are given, so the timeout and both sizes below are the defaults.
    ParseClusterArguments(true, {"2", "*:7777"}, master);
    EXPECT_EQ(2, master.count);
    EXPECT_EQ("*:7777", master.ownAddress);
    EXPECT_EQ(1000, master.timeoutMs);
    EXPECT_EQ(3500, master.packetSize);
    EXPECT_EQ(3000, master.fragmentSize);
    ClusterArguments slave;
    // The last three values differ from the defaults 1000, 3500 and 3000, so a field left unread
    // would show. The addresses stay as raw text, prefix and asterisk included.
    ParseClusterArguments(false, {"1", "udp://10.0.0.5:7000", "10.0.0.6:*", "250", "1200", "1000"}, slave);
    EXPECT_EQ(1, slave.count);
    EXPECT_EQ("udp://10.0.0.5:7000", slave.masterAddress);
    EXPECT_EQ("10.0.0.6:*", slave.ownAddress);
    EXPECT_EQ(250, slave.timeoutMs);
    EXPECT_EQ(1200, slave.packetSize);
    EXPECT_EQ(1000, slave.fragmentSize);
}
