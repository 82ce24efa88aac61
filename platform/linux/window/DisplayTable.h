#pragma once

#include <cstdint>

// The monitors the player can render to: at most eight records filled once from the
// window system at engine start. Display 0 always holds the main window. Filled and
// activated on the main thread; read without a lock (only the active flags change
// after start-up).

struct DisplayRecord
{
    int32_t displayIndex;
    int32_t systemDisplayIndex; // the window system's and the device's number: the same
    int32_t systemWidth;
    int32_t systemHeight;
    int32_t renderingWidth;
    int32_t renderingHeight;
    int32_t originX;
    int32_t originY;
    int32_t renderOriginX;
    int32_t renderOriginY;
    int32_t refreshRate; // 0 when the window system cannot tell
    char name[32];
    uint8_t present;
    uint8_t active;
    uint8_t primary;
};

constexpr int32_t kMaxDisplays = 8;

// What the table is filled from (the window system's displays unless a test gives its
// own). Each reader answers false when it cannot tell; the name may be null.
struct DisplaySource
{
    int32_t (*count)();
    bool (*desktopMode)(int32_t display, int32_t& width, int32_t& height, int32_t& refreshRate);
    bool (*bounds)(int32_t display, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
    const char* (*name)(int32_t display);
};

// False, with the table left empty, when the null renderer is forced.
bool InitDisplayTable();
bool InitDisplayTableFrom(const DisplaySource& source);
// Empties the table (tests).
void ResetDisplayTable();

int32_t GetDisplayCount();
const DisplayRecord* GetDisplayRecord(int32_t displayIndex);
bool IsDisplayPresent(int32_t displayIndex);
bool IsDisplayActive(int32_t displayIndex);
void GetDisplaySystemSize(int32_t displayIndex, int32_t& width, int32_t& height);
// Display 0 follows the main window's current size.
void GetDisplayRenderingSize(int32_t displayIndex, int32_t& width, int32_t& height);
// False for a display that is not present or when the main window's switch to full
// screen failed (display 0 answers that switch alone). Otherwise true: another display
// becomes active only when the graphics device made its output, which
// IsDisplayActive tells.
bool ActivateDisplay(int32_t displayIndex, int32_t width, int32_t height, int32_t refreshRate);

// The script interface's calls that have no effect on this platform.
void GetDisplayRenderingBuffers(int32_t displayIndex, void*& colorBuffer, void*& depthBuffer);
void SetDisplayRenderingResolution(int32_t displayIndex, int32_t width, int32_t height);
void SetDisplayParams(int32_t displayIndex, int32_t width, int32_t height, int32_t x, int32_t y);
int32_t GetRelativeMouseAt(float x, float y, float& relativeX, float& relativeY);
int32_t GetMainWindowDisplay();

// Hands the scripts' display class the list 0 .. count - 1 of the table's displays
// (its static RecreateDisplayList); nothing while no scripting runtime runs. Called by
// the start-up once the graphics device exists.
void NotifyDisplayListChanged();
