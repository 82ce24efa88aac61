#pragma once

class ScreenManagerLinux;
struct RenderSurfaceBase;

// The GL presentation path stretches the screen's downscaled target onto the window
// just before each swap: the installed screen's PresentDownscaled runs as the GL
// present hook. Installing another screen replaces it; removing a screen that is not
// installed does nothing.
void InstallDownscaledPresent(ScreenManagerLinux* screen);
void RemoveDownscaledPresent(ScreenManagerLinux* screen);

// The back-end record behind a surface handle of the main device: the handle itself
// on a direct device, the record the render thread made for it on a threaded one.
RenderSurfaceBase* RealRenderSurface(RenderSurfaceBase* surface);

