#pragma once

// The render stage of a frame (entry 95 of the player loop while graphics are enabled
// and the player is not in batch mode): the off-screen cameras, then every active
// display's cameras and overlays, drawn on the main device; the frame then waits to
// be presented at the next frame start. With presentNow the frame is ended and
// presented at once. A device in an invalid state that cannot recover skips the frame
// with a message, drawing and presenting nothing. Main thread only.
void PlayerRender(bool presentNow);
