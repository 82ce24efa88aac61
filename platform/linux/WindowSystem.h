#pragma once

#include "platform/linux/input/EventPump.h"

// The window layer's start and end. The event pump of the main loop is
// PumpPlatformEvents (input/EventPump.h); SDL turns SIGINT and SIGTERM into quit
// events once its event part runs.

// SDL's event, timer, video and game-controller parts; false when video could not
// start (the player goes on without a display).
bool InitializeWindowSystem();
void ShutdownWindowSystem();
