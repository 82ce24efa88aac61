#pragma once

// Behaviour every screen manager keeps from the base, run against the base (with a
// small platform of the test's own) and against the platform's screen manager. The
// screen must be windowed, unlocked and without a pending request; setMouse moves the
// input manager's mouse.

#include "Runtime/cameras/ScreenManager.h"

#include <gtest/gtest.h>

template<typename SetMouse>
void CheckScreenManagerBaseBehaviour(ScreenManager& screen, SetMouse setMouse)
{
    SCOPED_TRACE("screen manager base behaviour");
    // Nothing requested: nothing done, false.
    EXPECT_FALSE(screen.ApplyRequestedResolution());

    // Only the full-screen flag: the size and refresh rate stay.
    const int32_t width = screen.GetWidth();
    const int32_t height = screen.GetHeight();
    const int32_t refreshRate = screen.GetCurrentResolution().refreshRate;
    screen.RequestResolution(-1, -1, 1, -1);
    EXPECT_TRUE(screen.ApplyRequestedResolution());
    EXPECT_TRUE(screen.IsFullScreen());
    EXPECT_EQ(screen.GetWidth(), width);
    EXPECT_EQ(screen.GetHeight(), height);
    EXPECT_EQ(screen.GetCurrentResolution().refreshRate, refreshRate);
    const ScreenManager::PendingRequest& pending = screen.GetPendingRequest();
    EXPECT_EQ(pending.width, -1);
    EXPECT_EQ(pending.height, -1);
    EXPECT_EQ(pending.fullScreen, -1);
    EXPECT_EQ(pending.refreshRate, -1);
    EXPECT_FALSE(screen.ApplyRequestedResolution());
    screen.RequestResolution(-1, -1, 0, -1);
    EXPECT_TRUE(screen.ApplyRequestedResolution());
    EXPECT_FALSE(screen.IsFullScreen());

    // The mouse on the right or bottom edge is outside.
    struct Mouse
    {
        float x, y;
        bool inside;
    };
    const Mouse mice[] = {
        {0.0f, 0.0f, true},
        {float(width) - 0.5f, float(height) - 0.5f, true},
        {float(width), 10.0f, false},
        {10.0f, float(height), false},
        {-0.5f, 10.0f, false},
    };
    for (const Mouse& m : mice)
    {
        setMouse(m.x, m.y);
        screen.UpdateCursorInsideWindow();
        EXPECT_EQ(screen.GetCursorInsideWindow(), m.inside) << m.x << ", " << m.y;
    }

    // Forbidding locking unlocks a locked cursor; allowing it again keeps it unlocked.
    screen.SetCursorLockState(1);
    EXPECT_EQ(screen.GetCursorLockState(), 1);
    screen.SetAllowCursorLock(false);
    EXPECT_EQ(screen.GetCursorLockState(), 0);
    screen.SetAllowCursorLock(true);
    EXPECT_EQ(screen.GetCursorLockState(), 0);
}
