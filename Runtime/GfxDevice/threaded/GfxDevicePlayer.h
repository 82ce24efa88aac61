#pragma once

// The player's graphics device start-up until the engine's own start-up drives it:
// reads the graphics options ("nographics" forces the null renderer), checks a forced
// renderer, creates the device, steps frames until SIGTERM and destroys the device.

// True when the command line forces a renderer ("nographics" among them).
bool WantsGfxDevicePlayer();
// The process exit code: 0 after SIGTERM, 1 when the forced renderer cannot run or no
// device could be created.
int RunGfxDevicePlayer();
