#include "Modules/networking/MulticastSocket.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <string>

using namespace networking;

TEST(MulticastSocket, LeavingAGroupNeverJoinedIsAnError)
{
    LogLines lines;
    MulticastSocket socket;
    ASSERT_TRUE(socket.IsOpen());
    ASSERT_TRUE(socket.SetGroup("239.255.42.99", 0, false));
    EXPECT_FALSE(socket.Leave());
    EXPECT_TRUE(lines.Contains("Socket: unable to disband multicast group, error: "));
    EXPECT_FALSE(socket.IsBound());
}

TEST(MulticastSocket, JoiningTwiceBindsOnceAndLoopsItsOwnDatagrams)
{
    LogLines lines;
    MulticastSocket socket;
    ASSERT_TRUE(socket.SetGroup("239.255.42.98", 0, false));
    if (!socket.Join())
    {
        // Binding worked; only the membership needs a multicast route.
        ASSERT_TRUE(socket.IsBound());
        EXPECT_TRUE(lines.Contains("Socket: unable to join multicast group, error: "));
        GTEST_SKIP() << "this machine has no route for multicast";
    }
    EXPECT_TRUE(socket.IsBound());
    EXPECT_TRUE(socket.SetTTL(1));
    EXPECT_TRUE(socket.SetLoop(true));
    EXPECT_TRUE(socket.SetBroadcast(true));
    // Already a member: the option alone is repeated, and refused, without a second bind.
    lines.Clear();
    EXPECT_FALSE(socket.Join());
    EXPECT_TRUE(lines.Contains("Socket: unable to join multicast group, error: "));
    EXPECT_FALSE(lines.Contains("bind failed"));
    EXPECT_TRUE(socket.Leave());
    EXPECT_TRUE(socket.Join());
}
