#pragma once

#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/input/EventPump.h"

// The window layer's start and end (InitializeWindowSystem, ShutdownWindowSystem) are
// the call layer's. The event pump of the main loop is PumpPlatformEvents
// (input/EventPump.h); SDL turns SIGINT and SIGTERM into quit events once its event
// part runs.
