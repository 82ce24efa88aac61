#pragma once

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>

struct SDL_Window;
struct RenderSurfaceBase;
struct GLContext;

// The Linux screen: the one SDL game window with its GL surface, the desktop mode of
// the chosen display, the logical size scripts and cameras see apart from the real
// window size, desktop full screen (a smaller full-screen size renders into an
// off-screen target stretched onto the window), the offered resolutions, the screen
// preferences and the cursor. Main thread only.
class ScreenManagerLinux : public ScreenManager
{
public:
    ScreenManagerLinux();
    ~ScreenManagerLinux() override;

    // Opens the window (display index 0-based, negative: display 0). Always true.
    bool Initialize(bool batchMode, int32_t width, int32_t height, bool fullScreen, int32_t qualityLevel, int32_t displayIndex,
        bool popupWindow);
    // The windowless 640 x 480 state (batch mode, no graphics).
    bool InitializeWithoutWindow();

    bool SetResolutionImmediate(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override;
    void GetResolutions(dynamic_array<Resolution>& out) const override;
    Resolution GetCurrentResolution() const override;
    bool GetCursorVisible() const override { return m_CursorVisible; }
    void SetCursorVisible(bool visible) override;
    int32_t GetCursorLockState() const override { return m_CursorLockMode; }
    void SetCursorLockState(int32_t mode) override;
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }
    bool IsStereoscopic() const override { return m_Stereoscopic; }
    bool AreDisplaysActivated() const override { return m_DisplaysActivated; }
    virtual void ReleaseDownscaledViewport();

    void OnWindowSizeChanged(int32_t width, int32_t height);
    void OnDisplayChanged(int32_t displayIndex);
    // Window pixels to logical screen pixels (unchanged while the window has no size).
    Vector2f WindowToScreenPoint(const Vector2f& point) const;
    SDL_Window* GetWindow() const { return *m_WindowCell; }
    bool EnsureFullscreenForDisplays();
    // Stretches the downscaled target onto the window. Runs on the thread that
    // presents the real device (the render thread of a threaded device), so it reads
    // only what the main thread published.
    void PresentDownscaled();

    int32_t GetRealWidth() const { return m_RealWidth; }
    int32_t GetRealHeight() const { return m_RealHeight; }
    int32_t GetDisplayIndex() const { return m_DisplayIndex; }
    bool IsNativeFullscreen() const { return m_NativeFullscreen; }
    bool HasDownscaledViewport() const { return m_DownscaleColor != nullptr; }
    bool IsCursorShown() const { return m_CursorShown; }
    bool GetPopupWindow() const { return m_PopupWindow; }
    // The batch flag refuses resolution changes.
    void SetBatchMode(bool batch) { m_BatchMode = batch; }
    // Builds the offered list for a desktop of that size: the built-in modes that fit,
    // filtered by the allowed aspect ratios (kAspectRatioFlagCount flags; null: none
    // filtered out, as without player settings), each at 60 Hz.
    void BuildResolutionList(int32_t maxWidth, int32_t maxHeight);
    void BuildResolutionList(int32_t maxWidth, int32_t maxHeight, const bool* aspectRatios);
    // Tests: the sizes and the desktop mode (kept from then on) without a window.
    void SetSizesForTests(int32_t width, int32_t height, int32_t realWidth, int32_t realHeight, bool fullScreen);
    void SetDesktopForTests(int32_t width, int32_t height, int32_t refreshRate);
    // The size the window system answers for the window (tests without a window).
    void SetWindowSystemSizeForTests(int32_t width, int32_t height);

private:
    void ReadDesktopMode();
    // The window's size as the window system has it, where there is a window (else as given).
    void ReadWindowSystemSize(int32_t& width, int32_t& height) const;
    void CreateMainWindow(int32_t width, int32_t height, bool fullScreen);
    // A full-screen window covers its display and no more. A display without a window
    // manager keeps the window as it was made: the player places it over the display
    // itself when it hangs past the display in a side, or when the picture is the
    // desktop's and the window is not. A window inside the display under a smaller
    // picture keeps its size (the picture fills it).
    void CoverDisplay(SDL_Window* window);
    void SetWindow(SDL_Window* window);
    void SetupDownscaledViewport(int32_t width, int32_t height);
    void ReleaseBackBufferRedirect();
    void ResetSwapChain(int32_t refreshRate);
    void CommitScreenChange(GLContext* context, int32_t renderer);
    void ApplyScreenSize(int32_t width, int32_t height, bool fullScreen, GLContext* context);
    // Hands the target and the sizes to the presenting thread; the target is withdrawn
    // before its surfaces are destroyed.
    void PublishPresentTarget();
    void WithdrawPresentTarget();

    // What PresentDownscaled reads, under m_PresentMutex. The presenting thread holds
    // the lock for the whole present, so a withdrawn target is never in use when the
    // main thread destroys it; the main thread holds it only to copy these fields.
    struct PresentTarget
    {
        RenderSurfaceBase* color = nullptr;
        RenderSurfaceBase* depth = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t realWidth = 0;
        int32_t realHeight = 0;
    };
    Mutex m_PresentMutex;
    PresentTarget m_PresentTarget;

    SDL_Window** m_WindowCell;
    int32_t m_CursorLockMode = 0;
    bool m_CursorVisibleEffective = true;
    bool m_CursorShown = true;
    int32_t m_DesktopWidth = 0;
    int32_t m_DesktopHeight = 0;
    int32_t m_DesktopRefreshRate = 0;
    dynamic_array<Resolution> m_Resolutions;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RealWidth = 0;
    int32_t m_RealHeight = 0;
    int32_t m_DisplayX = 0;
    int32_t m_DisplayY = 0;
    int32_t m_RefreshRate = 60;
    int32_t m_DisplayIndex = -1;
    bool m_PopupWindow = false;
    bool m_NativeFullscreen = false;
    RenderSurfaceBase* m_DownscaleColor = nullptr;
    RenderSurfaceBase* m_DownscaleDepth = nullptr;
    RenderSurfaceBase* m_SavedBackBufferColor = nullptr;
    RenderSurfaceBase* m_SavedBackBufferDepth = nullptr;
    bool m_Stereoscopic = false;
    bool m_DisplaysActivated = false;
    bool m_DisplaysSwitchTried = false;
    bool m_BatchMode = false;
    bool m_DesktopFixedForTests = false;
    int32_t m_WindowSystemWidthForTests = 0;
    int32_t m_WindowSystemHeightForTests = 0;
};

// Allowed aspect ratios: "4:3", "5:4", "16:10", "16:9" and "Others". A size matches a
// ratio within 0.05; the first allowed match answers true, matches that are all
// refused answer false, no match answers the "Others" flag (so does a side of 0).
constexpr int kAspectRatioFlagCount = 5;
bool IsAspectRatioAllowed(const bool allowed[kAspectRatioFlagCount], int32_t width, int32_t height);

// The installed screen manager as the Linux one, or null.
ScreenManagerLinux* GetScreenManagerLinuxPtr();
// Engine initialisation: allocates the platform's screen manager and installs it (a
// screen manager installed before is destroyed). ReleaseScreenManager undoes it.
void CreateScreenManager();
