#pragma once

#include <cstdint>

// Draws the current software cursor (a texture a script set in software mode, see
// platform/linux/window/Cursors.h) over the display: the image at the mouse position
// with its hot spot on it, through the immediate mode in the display's pixel space,
// with the device's matrices kept. Nothing is drawn without a software cursor (none
// set, a hardware one, or a texture that is gone), while the screen manager hides the
// cursor, or without a device or input manager. Main thread only; the render stage
// calls it after each display's overlays.
void DrawSoftwareCursor(int32_t display);
