#pragma once

struct GLContext;

// A core 4.5 GL context on a hidden window of width x height (SDL's offscreen driver
// when there is no display), made the master graphics context for the device the
// benchmark creates next. False when the video system, the window or the context
// cannot be made.
bool MakeOffscreenGLContext(int width, int height, GLContext& context);
