#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct GLContext;
struct SDL_Window;
class GfxDeviceGLES;

// What the outputs know of a display: its rendering size, whether it is there, and
// whether it is the main window's.
struct GLDisplayInfo
{
    int32_t renderingWidth = 0;
    int32_t renderingHeight = 0;
    bool present = false;
    bool primary = false;
};

// The window layer's displays and GL contexts, which it installs at start-up (with
// its display table): the number of displays, a display's record (false for one it
// does not know) and a GL context made for a new window (null when none could be
// made). Without it there are no displays to open.
struct GLDisplayWindowing
{
    int32_t (*displayCount)() = nullptr;
    bool (*describeDisplay)(int32_t displayIndex, GLDisplayInfo& info) = nullptr;
    GLContext* (*createContext)(SDL_Window* window) = nullptr;
};
void SetGLDisplayWindowing(const GLDisplayWindowing& windowing);
// The most displays the outputs keep (as many as the window layer's table holds).
constexpr int32_t kMaxGLDisplayOutputs = 8;

// The output of one secondary display: its own window on that display and a GL
// context on it (sharing with the master context). Closed (no window, no context)
// until opened.
struct GLDisplayOutput
{
    int32_t displayIndex = 0;
    int32_t width = 0;
    int32_t height = 0;
    GLContext* context = nullptr;
    SDL_Window* window = nullptr;

    void Init() { *this = GLDisplayOutput(); }
    // A window on the display (full screen but for display 0) and its context; an
    // output that has a window already succeeds at once.
    bool Create(const GLDisplayInfo& display, int32_t index);
    // Makes the output's context current and swaps its window; false without a window
    // or when its context could not be made current.
    bool Present();
    // Destroys the context; the window stays (the window system closes it at exit).
    void Release();
};

// One output per display of the platform's display table, owned by the GL device.
class GLDisplayOutputs
{
public:
    ~GLDisplayOutputs() { Clear(); }
    // One record per display: new ones closed, those beyond the count released.
    bool Resize();
    // Opens the output of a secondary display the platform knows (never the main
    // window's display).
    bool Open(int32_t displayIndex);
    // Presents every open output; when one was presented the main window's context
    // becomes the current one and the device's. Whether any was presented.
    bool Present(GfxDeviceGLES& device);
    // Renders into the output of a display from now on: an open output's context
    // becomes the device's and the viewport covers the output. False for a closed
    // output and for an index at or beyond the count.
    bool Bind(int32_t displayIndex, GfxDeviceGLES& device);
    void Clear();
    int32_t Count() const { return int32_t(m_Outputs.size()); }
    const GLDisplayOutput& Get(int32_t index) const { return m_Outputs[index]; }

private:
    dynamic_array<GLDisplayOutput> m_Outputs;
};
