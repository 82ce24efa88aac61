#include "Modules/transport/QNetTransportModule.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

using namespace qnet;

TEST(QNetTransportModule, InitFillsTheTransportStageAndShutdownEmptiesIt)
{
    ASSERT_EQ(nullptr, GetQNetTransportModule());
    ASSERT_TRUE(QNetTransportInit(nullptr));
    EXPECT_EQ(GetQNetTransport(), GetQNetTransportModule());
    EXPECT_EQ(&QNetTransportFrameUpdate, PlayerLoopTable[kPlayerLoopTransport]);
    EXPECT_TRUE(GetGlobalCallbacks().pauseChanged.IsRegistered(QNetTransportOnApplicationSuspend));

    // Not playing: the managed update is neither looked up nor called.
    SetWorldPlayingThisFrame(false);
    QNetTransportFrameUpdate();

    QNetTransportShutdown();
    EXPECT_EQ(nullptr, GetQNetTransportModule());
    EXPECT_EQ(nullptr, PlayerLoopTable[kPlayerLoopTransport]);
    EXPECT_FALSE(GetGlobalCallbacks().pauseChanged.IsRegistered(QNetTransportOnApplicationSuspend));
}

TEST(QNetTransportModule, PausingLogsOnlyWhileTheTransportRuns)
{
    LogLines log;
    QNetTransportOnApplicationSuspend(true);
    EXPECT_FALSE(log.Contains("Network layer will still work after application suspends"));

    ASSERT_TRUE(QNetTransportInit(nullptr));
    QNetTransportOnApplicationSuspend(false);
    EXPECT_FALSE(log.Contains("Network layer will still work after application suspends"));
    QNetTransportOnApplicationSuspend(true);
    EXPECT_TRUE(log.Contains("Network layer will still work after application suspends"));
    QNetTransportShutdown();
}
