#pragma once

// The window layer's start and end, and the event pump of the main loop. Until the
// window and input layers land, the pump only turns the quit and window-close events
// into a quit request (which also covers SIGINT and SIGTERM: SDL turns them into
// quit events once its event part runs).

// SDL's event, timer, video and game-controller parts; false when video could not
// start (the player goes on without a display).
bool InitializeWindowSystem();
void ShutdownWindowSystem();
void PumpPlatformEvents();
