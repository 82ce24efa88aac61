#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VKDisplayHost;
class VKSwapChain;
struct VKWindowDescription;
struct RenderSurfaceBase;
struct VKDisplayOutput;

// What the window layer tells of a display: whether it is there, whether it shows
// the player already, whether it refuses to, and its rendering size.
struct VKDisplayInfo
{
    bool available = false;
    bool active = false;
    bool refusesActivation = false;
    int32_t width = 0;
    int32_t height = 0;
};

// The window layer's displays, which it installs at start-up (with its display
// table): their number, a display's record (false for one it does not know), the
// main window's output (its window and the screen's size), a further display's
// output made whole (its window and, through the host, its swap chain; false when
// either could not be made), or else only a window made on a display (null when none
// could be made), and a window's destruction. Without it the device knows only the
// main window.
struct VKDisplayWindowing
{
    int32_t (*displayCount)() = nullptr;
    bool (*describeDisplay)(int32_t displayIndex, VKDisplayInfo& info) = nullptr;
    VKDisplayOutput* (*createMainOutput)(VKDisplayHost& host) = nullptr;
    bool (*createOutput)(VKDisplayOutput& output, int32_t displayIndex, VKDisplayHost& host) = nullptr;
    void* (*createWindow)(int32_t displayIndex, int32_t width, int32_t height) = nullptr;
    void (*destroyWindow)(void* window) = nullptr;
    // The windowing backend and handles of a display's window for its surface (the
    // window system's own description when not given).
    void (*describeWindow)(void* window, VKWindowDescription& description) = nullptr;
};
void SetVKDisplayWindowing(const VKDisplayWindowing& windowing);
const VKDisplayWindowing& GetVKDisplayWindowing();
constexpr int32_t kMaxVKDisplayOutputs = 8;

// What the display outputs ask of the device they present through: its current swap
// chain and back-buffer surfaces, which image it renders into and the present path.
// A further display's swap chain and surfaces are made over its window by the device.
class VKDisplayHost
{
public:
    virtual ~VKDisplayHost() = default;
    virtual VKSwapChain* GetCurrentSwapChain() = 0;
    virtual void SetCurrentSwapChain(VKSwapChain* swapChain) = 0;
    virtual RenderSurfaceBase* GetDisplayBackBufferColor() = 0;
    virtual RenderSurfaceBase* GetDisplayBackBufferDepth() = 0;
    virtual void SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth) = 0;
    virtual void SetDisplayViewport(int32_t width, int32_t height) = 0;
    virtual void SetBackBufferImage(int32_t imageIndex) = 0;
    // The index of the image acquired from the swap chain; -1 when it gave none.
    virtual int32_t AcquireNextImage(VKSwapChain& swapChain) = 0;
    // presentNow: the main display's present ends the device's frame; a further
    // display's is queued without a fence and the frame goes on.
    virtual void PresentBackBuffer(int32_t imageIndex, bool presentNow) = 0;
    // The main window (never null while the device has one).
    virtual void* GetMainWindow() = 0;
    // The output's swap chain and back-buffer surfaces over its window; false when
    // they could not be made (the output is left without them).
    virtual bool CreateDisplaySwapChain(VKDisplayOutput& output) = 0;
    virtual void DestroyDisplaySwapChain(VKDisplayOutput& output) = 0;
};

// One display's swap chain, back-buffer surfaces and current image (-1 none yet, -2
// presented and not acquired again). The main display's borrows the device's own;
// every other display's owns what it made over its own window.
struct VKDisplayOutput
{
    VKSwapChain* swapChain = nullptr;
    int32_t displayIndex = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageIndex = -1;
    void* window = nullptr;
    RenderSurfaceBase* colorSurface = nullptr;
    RenderSurfaceBase* depthSurface = nullptr;
    // What a further display's swap chain is made with: the display's refresh rate (0
    // unknown), full screen, and the quality's vertical-sync count and samples.
    int32_t refreshRate = 0;
    bool fullScreen = false;
    int32_t vSyncCount = 0;
    int32_t samples = 1;
    // The device's own display: presenting it ends the frame.
    bool mainDisplay = false;

    void Clear() { *this = VKDisplayOutput(); }
    // The main window's output: the device's current swap chain and back buffer.
    void InitMain(void* mainWindow, int32_t outputWidth, int32_t outputHeight, int32_t index, VKDisplayHost& host);
    // A window on the display with its swap chain and surfaces, and the first image
    // acquired. False (nothing kept) when the window or the swap chain cannot be made.
    bool Activate(const VKDisplayInfo& display, int32_t index, VKDisplayHost& host);
    // Frees what a further display owns and closes its window; the main display's
    // output leaves the device's swap chain and surfaces alone.
    void Release(VKDisplayHost& host);
    void AcquireNext(VKDisplayHost& host);
    // Renders into this display from now on: false when it has no window or is
    // current already (nothing changes then).
    bool MakeCurrent(VKDisplayHost& host);
    // False without a window; else the output becomes current and its image is
    // presented.
    bool Present(VKDisplayHost& host);

private:
    void SwapIn(VKDisplayHost& host);
};

// The device's display outputs, one per display; output 0 (the main window's) is
// made on first use. Render thread; activation from another thread holds the
// device's thread ownership meanwhile.
class VKDisplayList
{
public:
    explicit VKDisplayList(VKDisplayHost& host) : m_Host(host) {}
    ~VKDisplayList() { ReleaseAll(); }
    VKDisplayList(const VKDisplayList&) = delete;
    VKDisplayList& operator=(const VKDisplayList&) = delete;

    // One entry per display of the window layer (at least one, at most eight).
    void Resize();
    VKDisplayOutput* GetCurrentOutput();
    VKDisplayOutput* GetOutput(int32_t index);
    bool SetCurrentDisplay(int32_t index);
    // Display 0 is always active; another display is activated once ("Activating
    // display %u\n"), when it is there, does not refuse and is not active yet.
    bool ActivateDisplay(int32_t index);
    // Presents every active display from the last to the first (display 0 last);
    // after the first failure the rest are not presented, but every further display
    // still acquires its next image. Whether all presents succeeded.
    bool PresentAll();
    // The main display current again, then every output released.
    void ReleaseAll();
    int32_t GetCount() const { return int32_t(m_Outputs.size()); }
    int32_t GetCurrent() const { return m_Current; }

private:
    VKDisplayOutput* EnsureMainOutput();
    bool IsDisplayActive(int32_t index) const;

    VKDisplayHost& m_Host;
    dynamic_array<VKDisplayOutput*> m_Outputs{kMemGfxDevice};
    int32_t m_Current = 0;
};
