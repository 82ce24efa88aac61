#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/NetworkTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace networking;

namespace
{
// One player of a test: its manager and the calls that reached it, as
// "value from player". The test's call carries its mode and a value; on the server
// the handler does what a view's does there: run it, then pass it on by mode.
struct Player
{
    std::string name;
    networking::NetworkManager manager;
    std::vector<std::string> calls;

    explicit Player(const char* playerName) : name(playerName)
    {
        manager.RegisterRPC("Say", &Player::Say, this);
    }
    static void Say(RPCParameters* parameters)
    {
        Player& self = *static_cast<Player*>(parameters->userData);
        RecordAndRelaySay(self.manager, self.calls, parameters);
    }
    void Call(int32_t mode, int32_t value)
    {
        BitStream parameters;
        parameters.WriteInt32(mode);
        parameters.WriteInt32(value);
        manager.SendRPC("Say", mode, parameters, NetworkViewID{0, 60, 0}, 0);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
};

typedef std::vector<std::string> Calls;

void Update(std::initializer_list<Player*> players, int rounds = 4)
{
    for (int i = 0; i < rounds; ++i)
        for (Player* player : players)
            player->manager.NetworkUpdate();
}

void Join(Player& server, Player& client)
{
    ASSERT_EQ(0, client.manager.Connect("127.0.0.1", server.manager.GetPeer().GetLocalPort(), 0, ""));
    Update({&server, &client});
    ASSERT_EQ(kPeerClient, client.manager.GetPeerType());
}
} // namespace

TEST(LegacyRPCRouting, AClientsCallGoesThroughTheServerByMode)
{
    Player server("server");
    Player first("first");
    Player second("second");
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, first);
    Join(server, second);

    struct Case
    {
        int32_t mode;
        Calls atServer;
        Calls atSecond;
        size_t buffered;
    };
    const Case cases[] = {
        {kRPCServer, {"10 from 1"}, {}, 0},
        {kRPCOthers, {"11 from 1"}, {"11 from 0"}, 0},
        {kRPCAll, {"12 from 1"}, {"12 from 0"}, 0},
        {kRPCOthers | kRPCBuffered, {"13 from 1"}, {"13 from 0"}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        first.Call(c.mode, 10 + c.mode % 4 + (c.mode & kRPCBuffered ? 2 : 0));
        Update({&server, &first, &second});
        EXPECT_EQ(c.atServer, server.Take());
        EXPECT_EQ(c.atSecond, second.Take());
        EXPECT_EQ(Calls{}, first.Take());
        EXPECT_EQ(c.buffered, server.manager.GetBufferedRPCs().size());
    }
    ASSERT_EQ(1u, server.manager.GetBufferedRPCs().size());
    EXPECT_EQ(1, server.manager.GetBufferedRPCs()[0]->sender);
    // A client keeps no buffer of its own.
    EXPECT_TRUE(first.manager.GetBufferedRPCs().empty());

    // The server's own buffered call reaches both clients; a later player gets both
    // buffered calls in order.
    server.Call(kRPCAll | kRPCBuffered, 20);
    Update({&server, &first, &second});
    EXPECT_EQ(Calls{"20 from 0"}, first.Take());
    EXPECT_EQ(Calls{"20 from 0"}, second.Take());
    Player late("late");
    Join(server, late);
    Update({&server, &late});
    EXPECT_EQ((Calls{"13 from 0", "20 from 0"}), late.Take());
}

TEST(LegacyRPCRouting, RemovingBufferedCalls)
{
    LogLines lines;
    Player server("server");
    server.manager.SetDebugLevel(1);
    Player first("first");
    Player second("second");
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Join(server, first);
    Join(server, second);
    first.Call(kRPCOthers | kRPCBuffered, 1);
    second.Call(kRPCOthers | kRPCBuffered, 2);
    server.Call(kRPCOthers | kRPCBuffered, 3);
    Update({&server, &first, &second});
    ASSERT_EQ(3u, server.manager.GetBufferedRPCs().size());

    // A client asking to remove "any player's" calls removes only its own; asking for
    // another player's removes nothing.
    second.manager.RemoveRPCs(1, NetworkViewID(), 0xFFFFFFFFu);
    Update({&server, &second});
    EXPECT_EQ(3u, server.manager.GetBufferedRPCs().size());
    second.manager.RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    Update({&server, &second});
    ASSERT_EQ(2u, server.manager.GetBufferedRPCs().size());
    // The server's own call went into the buffer at once, before the clients' arrived.
    EXPECT_EQ(0, server.manager.GetBufferedRPCs()[0]->sender);
    EXPECT_EQ(1, server.manager.GetBufferedRPCs()[1]->sender);

    // The server itself: another view or group keeps them; -1, the zero ID and all
    // groups empty the buffer.
    server.manager.RemoveRPCs(-1, NetworkViewID{0, 61, 0}, 0xFFFFFFFFu);
    server.manager.RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFEu);
    EXPECT_EQ(2u, server.manager.GetBufferedRPCs().size());
    lines.Clear();
    server.manager.RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(server.manager.GetBufferedRPCs().empty());
    EXPECT_TRUE(lines.Contains("2 RPC function were removed with RemoveRPC"));
    EXPECT_TRUE(lines.Contains("RPC Say with AllocatedID: 60, player ID 1 and group 0, removed from RPC buffer."));
}
