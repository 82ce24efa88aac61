#pragma once

// Least forms of the graphics device start, until the threaded device lands with its
// own: the device options of the command line, the renderer check, and the device
// creation through the device factory. Each keeps the name and the contract of the
// full form, so that the full one replaces this file.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct SDL_Window;

// "-force-vulkan", "-force-glcore", "-force-gles", "-force-gfx-direct" and
// "-force-glcoreXY" write the start-up graphics values of the device factory.
void ParseGfxDeviceOptions();
// Whether the renderer can run here: the null device always; a renderer whose back
// end is not built never.
bool CheckRendererSupported(GfxRendererId renderer, int glLevel, SDL_Window* window);
// Creates the device for the renderer to use (the forced one, else the null device
// until a real back end exists) and installs it; false without a device.
bool InitializeGfxDevice();
