#pragma once

// The player's main loop: each iteration pumps the platform's events and plays one
// frame, or, while the first scene loads behind the splash screen, integrates the
// loading and draws the splash. A quit request asks PlayerCleanup, which may refuse
// (a script cancelled the quit): the loop then goes on.

#include "Runtime/services/loop/PlayerLoop.h"

class AsyncOperation;

struct MainLoopHooks
{
    void (*pumpEvents)();
    void (*playFrame)();
    // PlayerCleanup; true when the quit goes ahead.
    bool (*cleanup)(bool forcedQuit);
    // Called when a pausing player becomes paused: the screen saver may run again.
    void (*enableScreenSaver)() = nullptr;
};

struct MainLoopState
{
    bool batchMode = false;
    bool splashActive = false;
    AsyncOperation* pendingFirstScene = nullptr;
};

// Runs until a quit is accepted; returns the number of iterations.
int RunMainLoop(const MainLoopHooks& hooks, MainLoopState& state);

