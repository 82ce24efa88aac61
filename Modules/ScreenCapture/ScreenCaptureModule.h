#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class Image;
class Texture2D;

// Screenshots of the game's view for scripts: a file request is noted and served at
// the end of the frame (the PNG is written by a background thread), a texture request
// at once. A super-size n of 2 or more renders the view n × n times, each shifted by a
// fraction of a pixel, and interleaves the renderings into an image n times as large.

// What the rest of the engine reaches through GetScreenCaptureModule.
class ScreenCaptureModuleInterface
{
public:
    virtual ~ScreenCaptureModuleInterface() = default;
    virtual bool IsCaptureScreenshotRequested() = 0;
    virtual void UpdateCaptureScreenshot() = 0;
};

// The module's three callbacks: its script calls, the module object and the
// end-of-frame stage (entry 98), and the clean-up that finishes a file being written.
void RegisterModule_ScreenCapture();
// "QuarnEngine.ScreenCapture::CaptureScreenshot" and "::CaptureScreenshotAsTexture".
void RegisterScreenCaptureBindings();

// Notes a file request: the path made absolute, the super-size kept within 0..16; a
// later request before the end of the frame replaces it.
void CaptureScreenshot(const EngineString& path, int32_t superSize);
bool IsCaptureScreenshotRequested();
// Serves the pending file request (end of frame, main thread).
void UpdateCaptureScreenshot();
// The back buffer in 32-bit RGBA (a super-size of 2 or more renders the view n × n
// times); null when the device refuses the read-back. The caller owns the image.
Image* CaptureScreenshotImage(int32_t superSize);
// A readable, unmipmapped Texture2D of the capture; null after "Failed to capture screen
// shot" without an image, or when the texture refuses the image's size.
Texture2D* CaptureScreenshotAsTexture(int32_t superSize);
// Reads a rectangle of the back buffer and writes it as a PNG file at once.
void CaptureScreenshotRectToFile(const EngineString& path, int32_t x, int32_t y, int32_t width, int32_t height);
// Waits for the file being written, if any.
void WaitForScreenshotStore();

// For tests: the pending request.
const char* GetPendingScreenshotPath();
int32_t GetPendingScreenshotSuperSize();
