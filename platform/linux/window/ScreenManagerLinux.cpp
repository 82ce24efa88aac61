#include "platform/linux/window/ScreenManagerLinux.h"

#include "platform/linux/input/EventPump.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "platform/linux/window/WindowIcon.h"
#include "platform/linux/window/DeviceThreadOwnership.h"
#include "platform/linux/window/DownscaledPresent.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/SwapChain.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/PathNameUtility.h"

#include "platform/linux/WindowSystemCalls.h"

#include <algorithm>
#include <cmath>

namespace
{
const int32_t kModeTable[][2] = {{640, 480}, {720, 480}, {768, 480}, {800, 480}, {854, 480}, {960, 540}, {1024, 576}, {800, 600},
    {1024, 600}, {960, 640}, {1024, 640}, {1136, 640}, {960, 720}, {1152, 720}, {1280, 720}, {1024, 768}, {1152, 768}, {1280, 768},
    {1366, 768}, {1280, 800}, {1152, 864}, {1280, 864}, {1440, 900}, {1600, 900}, {1280, 960}, {1440, 960}, {1280, 1024}, {1600, 1024},
    {1400, 1050}, {1680, 1050}, {1920, 1080}, {2560, 1080}, {2048, 1152}, {1600, 1200}, {1920, 1200}, {1792, 1344}, {1856, 1392},
    {1920, 1440}, {2160, 1440}, {2304, 1440}, {2560, 1440}, {3440, 1440}, {2048, 1536}, {2560, 1600}, {2880, 1800}, {3200, 1800},
    {2560, 1920}, {2560, 2048}, {3200, 2048}, {3840, 2160}, {4096, 2160}, {5120, 2160}, {3200, 2400}, {3840, 2400}, {3200, 2560},
    {4096, 2560}, {5120, 2880}, {4096, 3072}, {5120, 3200}, {5760, 3240}, {5120, 4096}, {6400, 4096}, {7680, 4320}, {10080, 4320},
    {6400, 4800}, {7680, 4800}, {8192, 5120}, {15360, 8640}, {30720, 17280}, {61440, 34560}, {122880, 69120}};

int32_t CurrentRenderer()
{
    return IsGfxDevice() ? int32_t(GetGfxDevice()->GetRenderer()) : int32_t(kGfxRendererNone);
}

// The screen's size went to width x height: the cameras follow its aspect, the device
// records its size (4 bytes each of colour, depth and stencil) and the listeners hear.
void AnnounceScreenSize(int32_t width, int32_t height, bool fullScreen)
{
    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->UpdateScreenAspects();
    if (IsGfxDevice())
    {
        DeviceThreadOwnership ownership;
        GetGfxDevice()->GetFrameStats().SetScreen(width, height, 4, 4, 4);
    }
    GetGlobalCallbacks().screenSizeChanged.Invoke(width, height, fullScreen);
}

// The vertical-sync count of the quality level in force, read when it is used rather
// than kept from the last resolution change: a quality change re-requests the
// resolution anyway, and a window event between the two reads the new level.
int32_t CurrentVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetVSyncCount() : 0;
}

// A quit destroys the device before the screen manager, which then leaves the device
// alone: its downscaled target and the copies of the device's back buffer go back
// while the device still exists, when the engine's clean-up starts.
void ReleaseDeviceSurfacesAtCleanup(void* screen)
{
    static_cast<ScreenManagerLinux*>(screen)->ReleaseDownscaledViewport();
}
} // namespace

namespace
{
// The display rects of displays other than the main one come from the display table.
bool QueryDisplayRenderingSize(int32_t displayIndex, int32_t& width, int32_t& height)
{
    if (!IsDisplayPresent(displayIndex))
        return false;
    GetDisplayRenderingSize(displayIndex, width, height);
    return true;
}
}

ScreenManagerLinux::ScreenManagerLinux() : m_WindowCell(new SDL_Window*(nullptr))
{
    InstallDownscaledPresent(this);
    GetGlobalCallbacks().engineCleanupStarted.Register(ReleaseDeviceSurfacesAtCleanup, this);
    SetDisplayRenderingSizeQuery(QueryDisplayRenderingSize);
}

ScreenManagerLinux::~ScreenManagerLinux()
{
    GetGlobalCallbacks().engineCleanupStarted.Unregister(ReleaseDeviceSurfacesAtCleanup, this);
    SetDisplayRenderingSizeQuery(nullptr);
    RemoveDownscaledPresent(this);
    const InputManager* input = GetInputManagerPtr();
    if (CurrentRenderer() != kGfxRendererNull && CurrentRenderer() != kGfxRendererNone && input != nullptr && !input->m_QuitRequested)
        ReleaseDownscaledViewport();
    // The window goes at quit too: the device and its GL context are gone by then, and
    // nothing is left that draws into it.
    if (*m_WindowCell != nullptr)
        DestroyWindow(*m_WindowCell);
    delete m_WindowCell;
}

ScreenManagerLinux* GetScreenManagerLinuxPtr()
{
    return static_cast<ScreenManagerLinux*>(GetScreenManagerPtr());
}

void CreateScreenManager()
{
    SetScreenManager(new ScreenManagerLinux);
}

void ScreenManagerLinux::ReadDesktopMode()
{
    if (!m_DesktopFixedForTests)
        GetDesktopDisplayMode(std::max(0, m_DisplayIndex), m_DesktopWidth, m_DesktopHeight, m_DesktopRefreshRate);
    PrintToLog("Desktop is %d x %d @ %d Hz\n", m_DesktopWidth, m_DesktopHeight, m_DesktopRefreshRate);
}

bool ScreenManagerLinux::Initialize(bool batchMode, int32_t width, int32_t height, bool fullScreen, int32_t, int32_t displayIndex,
    bool popupWindow)
{
    m_BatchMode = batchMode;
    m_PopupWindow = popupWindow;
    m_DisplayIndex = displayIndex;
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    const bool stereo = (xr != nullptr && xr->IsStereoEnabled()) || HasCommandLineArgument("enable-stereoscopic3d");
    if (!IsGfxDevice() || CurrentRenderer() == kGfxRendererOpenGLCore)
        SetGLFramebufferAttributes(stereo);
    m_Stereoscopic = stereo;
    ReadDesktopMode();
    if (width == -1 && height == -1 && fullScreen)
    {
        width = m_DesktopWidth;
        height = m_DesktopHeight;
    }
    else if (width < 100 || height < 100)
    {
        PrintToLog("Invalid initial resolution %d x %d - forcing to %d x %d\n", width, height, 100, 100);
        width = 100;
        height = 100;
    }
    if (m_DisplayIndex >= 0)
    {
        GetDisplayOrigin(m_DisplayIndex, m_DisplayX, m_DisplayY);
    }
    CreateMainWindow(width, height, fullScreen);
    BuildResolutionList(m_DesktopWidth, m_DesktopHeight);
    return true;
}

void ScreenManagerLinux::CreateMainWindow(int32_t width, int32_t height, bool fullScreen)
{
    const EngineString iconPath = AppendPathName(GetDataFolder(), EngineString("Resources/QuarnPlayer.png"));
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const EngineString title = settings != nullptr ? settings->productName : EngineString();
    const bool resizable = !fullScreen && settings != nullptr && settings->resizableWindow;
    // Batch mode shows nothing: the device's context still needs a window, one that is
    // never mapped.
    const auto create = [&] {
        return m_BatchMode
            ? CreateOffscreenWindow(width, height)
            : CreateGameWindow(title.c_str(), iconPath.c_str(), m_DisplayX, m_DisplayY, width, height, fullScreen, resizable);
    };
    SDL_Window* window = create();
    if (window == nullptr && m_Stereoscopic)
    {
        // A display without a stereo visual still shows the game, in one picture.
        const EngineString stereoError(GetWindowSystemError());
        const bool glAttributes = !IsGfxDevice() || CurrentRenderer() == kGfxRendererOpenGLCore;
        if (glAttributes)
            SetGLFramebufferAttributes(false);
        window = create();
        if (window != nullptr)
        {
            PrintToLog("There is no stereo window on this display (%s) - the window is a mono one\n", stereoError.c_str());
            m_Stereoscopic = false;
        }
        else if (glAttributes)
        {
            SetGLFramebufferAttributes(true);
        }
    }
    if (window == nullptr)
    {
        // The window cell stays null (every later SDL call gets null); the start-up ends
        // the player unless nothing is to be shown (batch mode).
        LogMessage((EngineString("Unable to create the game window: ") + GetWindowSystemError()).c_str(), 0, "", __LINE__, 0x1);
    }
    else
    {
        m_IsFullScreen = fullScreen && !m_BatchMode;
    }
    SetWindow(window);
}

void ScreenManagerLinux::SetWindow(SDL_Window* window)
{
    DeviceThreadOwnership ownership;
    *m_WindowCell = window;
    if (CurrentRenderer() == kGfxRendererOpenGLCore && IsMainGLContextSet())
        GetMainGLContext()->window = window;
}

bool ScreenManagerLinux::InitializeWithoutWindow()
{
    m_IsFullScreen = false;
    m_Width = 640;
    m_Height = 480;
    AnnounceScreenSize(640, 480, false);
    return true;
}

bool IsAspectRatioAllowed(const bool allowed[kAspectRatioFlagCount], int32_t width, int32_t height)
{
    if (width == 0 || height == 0)
        return allowed[4];
    static const float kRatios[4] = {4.0f / 3.0f, 5.0f / 4.0f, 16.0f / 10.0f, 16.0f / 9.0f};
    const float ratio = float(width) / float(height);
    bool matched = false;
    for (int i = 0; i < 4; ++i)
    {
        if (std::fabs(ratio - kRatios[i]) < 0.05f)
        {
            if (allowed[i])
                return true;
            matched = true;
        }
    }
    return matched ? false : allowed[4];
}

namespace
{
template<typename Allowed>
void FillResolutionList(dynamic_array<Resolution>& list, int32_t maxWidth, int32_t maxHeight, Allowed allowed)
{
    list.clear();
    for (const auto& mode : kModeTable)
    {
        if (!allowed(mode[0], mode[1]))
            continue;
        if (mode[0] <= maxWidth && mode[1] <= maxHeight)
            list.push_back(Resolution{mode[0], mode[1], 60});
    }
}
} // namespace

void ScreenManagerLinux::BuildResolutionList(int32_t maxWidth, int32_t maxHeight)
{
    // The player settings say which ratios the game offers.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
    {
        BuildResolutionList(maxWidth, maxHeight, nullptr);
        return;
    }
    FillResolutionList(m_Resolutions, maxWidth, maxHeight,
        [settings](int32_t width, int32_t height) { return settings->IsAspectRatioSupported(width, height); });
}

void ScreenManagerLinux::BuildResolutionList(int32_t maxWidth, int32_t maxHeight, const bool* aspectRatios)
{
    FillResolutionList(m_Resolutions, maxWidth, maxHeight,
        [aspectRatios](int32_t width, int32_t height) { return aspectRatios == nullptr || IsAspectRatioAllowed(aspectRatios, width, height); });
}

void ScreenManagerLinux::GetResolutions(dynamic_array<Resolution>& out) const
{
    out = m_Resolutions;
}

Resolution ScreenManagerLinux::GetCurrentResolution() const
{
    return Resolution{m_DesktopWidth, m_DesktopHeight, m_DesktopRefreshRate};
}

bool ScreenManagerLinux::SetResolutionImmediate(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate)
{
    PrintToLog("requesting resize %d x %d\n", width, height);
    if (m_BatchMode)
        return false;
    m_RefreshRate = refreshRate;
    const int32_t renderer = CurrentRenderer();
    SDL_Window* window = GetWindow();
    if (!fullScreen)
    {
        m_NativeFullscreen = false;
        RenderTexture::ReleaseAll();
        ReleaseDownscaledViewport();
        ReleaseBackBufferRedirect();
        // The size is stored for the next start, which must be able to make the window:
        // a side the window system cannot make is cut to its largest, and the window's
        // own size (what SDL made of the request) is the one kept.
        width = std::min(width, kLargestWindowSide);
        height = std::min(height, kLargestWindowSide);
        PrintToLog("resizing window to %d x %d\n", width, height);
        if (window != nullptr && IsWindowFullscreen(window))
            SetWindowFullscreen(window, false);
        if (window != nullptr)
        {
            SetWindowSize(window, width, height);
            GetWindowSize(window, width, height);
        }
        m_Width = m_RealWidth = width;
        m_Height = m_RealHeight = height;
        m_IsFullScreen = false;
    }
    else
    {
        // A request without a size of its own (a side of 0 or less) is native, like
        // one that reaches the desktop's size.
        if (width <= 0 || height <= 0 || width >= m_DesktopWidth || height >= m_DesktopHeight)
        {
            PrintToLog("Using native desktop resolution %d x %d\n", m_DesktopWidth, m_DesktopHeight);
            m_NativeFullscreen = true;
            width = m_DesktopWidth;
            height = m_DesktopHeight;
        }
        else
        {
            m_NativeFullscreen = false;
        }
        RenderTexture::ReleaseAll();
        ReleaseDownscaledViewport();
        ReleaseBackBufferRedirect();
        m_IsFullScreen = true;
        if (window != nullptr)
        {
            SetWindowFullscreen(window, true);
            CoverDisplay(window);
        }
        // The picture fills the window the player got: the desktop where the window
        // covers the display, the window's own size where the window system left it
        // smaller.
        m_RealWidth = m_DesktopWidth;
        m_RealHeight = m_DesktopHeight;
        ReadWindowSystemSize(m_RealWidth, m_RealHeight);
        if (m_RealWidth != m_DesktopWidth || m_RealHeight != m_DesktopHeight)
            PrintToLog("The full screen window is %d x %d, not the desktop's %d x %d: the picture fills the window\n", m_RealWidth,
                m_RealHeight, m_DesktopWidth, m_DesktopHeight);
        m_Width = m_NativeFullscreen ? m_RealWidth : std::min(width, m_RealWidth);
        m_Height = m_NativeFullscreen ? m_RealHeight : std::min(height, m_RealHeight);
        PrintToLog("requesting fullscreen %d x %d at %d Hz\n", m_Width, m_Height, refreshRate);
        if (renderer == kGfxRendererOpenGLCore && (m_Width < m_RealWidth || m_Height < m_RealHeight))
            SetupDownscaledViewport(m_Width, m_Height);
    }
    ReadDesktopMode();
    if (renderer == kGfxRendererVulkan)
        ResetSwapChain(refreshRate);
    CommitScreenChange(renderer == kGfxRendererOpenGLCore ? GetCurrentGraphicsContext() : nullptr, renderer);
    PublishPresentTarget();
    return true;
}

void ScreenManagerLinux::CoverDisplay(SDL_Window* window)
{
    int32_t width = m_DesktopWidth;
    int32_t height = m_DesktopHeight;
    ReadWindowSystemSize(width, height);
    const bool pastTheDisplay = width > m_DesktopWidth || height > m_DesktopHeight;
    const bool nativeElsewhere = m_NativeFullscreen && (width != m_DesktopWidth || height != m_DesktopHeight);
    if (!pastTheDisplay && !nativeElsewhere)
        return;
    int32_t x = 0;
    int32_t y = 0;
    GetDisplayOrigin(std::max(0, m_DisplayIndex), x, y);
    PlaceWindowSystemWindow(window, x, y, m_DesktopWidth, m_DesktopHeight);
}

void ScreenManagerLinux::OnWindowSizeChanged(int32_t width, int32_t height)
{
    // The window system's own size: SDL's event in full screen carries the size it asked for.
    ReadWindowSystemSize(width, height);
    if (AreDisplaysActivated() || (width == m_RealWidth && height == m_RealHeight))
        return;
    bool downscale = false;
    if (!m_IsFullScreen)
    {
        m_Width = m_RealWidth = width;
        m_Height = m_RealHeight = height;
    }
    else
    {
        PrintToLog("Changing real window size to %d x %d\n", width, height);
        m_RealWidth = width;
        m_RealHeight = height;
        if (m_NativeFullscreen)
        {
            m_Width = width;
            m_Height = height;
        }
        else if (width <= m_Width && height <= m_Height)
        {
            PrintToLog("Ignoring window size change to %dx%d : waiting for fullscreen at %dx%d\n", width, height, m_Width, m_Height);
            PublishPresentTarget();
            return;
        }
        else
        {
            downscale = true;
        }
    }
    const int32_t renderer = CurrentRenderer();
    if (renderer == kGfxRendererVulkan)
    {
        // The swap chain takes both sizes; there is no downscaled target.
        ResetSwapChain(m_RefreshRate);
        CommitScreenChange(GetCurrentGraphicsContext(), renderer);
        return;
    }
    if (m_IsFullScreen && renderer == kGfxRendererOpenGLCore)
        ReleaseDownscaledViewport();
    CommitScreenChange(GetCurrentGraphicsContext(), renderer);
    if (downscale && renderer == kGfxRendererOpenGLCore)
        SetupDownscaledViewport(m_Width, m_Height);
    PublishPresentTarget();
}

void ScreenManagerLinux::OnDisplayChanged(int32_t displayIndex)
{
    if (m_DisplaysActivated || displayIndex == m_DisplayIndex)
        return;
    m_DisplayIndex = displayIndex;
    ReadDesktopMode();
    BuildResolutionList(m_DesktopWidth, m_DesktopHeight);
    PlayerPrefs::SetInt(EngineString("QuarnSelectMonitor"), displayIndex);
}

Vector2f ScreenManagerLinux::WindowToScreenPoint(const Vector2f& point) const
{
    if (m_RealWidth <= 0 || m_RealHeight <= 0)
        return point;
    return Vector2f(float(m_Width) * point.x / float(m_RealWidth), float(m_Height) * point.y / float(m_RealHeight));
}

// The main window goes full screen once, at the rendering size of the display that
// holds it; a failed switch is answered again, not retried.
bool ScreenManagerLinux::EnsureFullscreenForDisplays()
{
    if (!m_DisplaysSwitchTried)
    {
        m_DisplaysSwitchTried = true;
        const DisplayRecord* first = GetDisplayRecord(0);
        const int32_t width = first != nullptr ? first->renderingWidth : m_DesktopWidth;
        const int32_t height = first != nullptr ? first->renderingHeight : m_DesktopHeight;
        m_DisplaysActivated = SetResolutionImmediate(width, height, true, 0);
    }
    return m_DisplaysActivated;
}

void ScreenManagerLinux::SetupDownscaledViewport(int32_t width, int32_t height)
{
    PrintToLog("Setting up downscaled viewport at %d x %d\n", width, height);
    if (!IsGfxDevice())
        return;
    DeviceThreadOwnership ownership;
    GfxDevice* device = GetGfxDevice();
    // A linear project renders into an sRGB target, as into the window's own buffer.
    const uint32_t colorFlags = GetActiveColorSpace() == kLinearColorSpace ? 0x800 | kGLSurfaceSRGB : 0x800;
    m_DownscaleColor = device->CreateRenderColorSurface(device->CreateTextureID(), width, height, 1, 0, 2, 0, colorFlags);
    m_DownscaleDepth = device->CreateRenderDepthSurface(TextureID(), width, height, 1, 0, 2, 2, 0x800);
    // Copies: the device's own records take the target's description while it stands in.
    if (m_SavedBackBufferColor == nullptr && device->GetBackBufferColorSurface() != nullptr)
        m_SavedBackBufferColor = CloneRenderSurface(*device, device->GetBackBufferColorSurface());
    if (m_SavedBackBufferDepth == nullptr && device->GetBackBufferDepthSurface() != nullptr)
        m_SavedBackBufferDepth = CloneRenderSurface(*device, device->GetBackBufferDepthSurface());
    if (m_DownscaleColor != nullptr && m_DownscaleDepth != nullptr)
        device->SetBackBufferColorDepthSurface(m_DownscaleColor, m_DownscaleDepth);
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    PublishPresentTarget();
}

void ScreenManagerLinux::ReleaseDownscaledViewport()
{
    WithdrawPresentTarget();
    if (!IsGfxDevice())
        return;
    DeviceThreadOwnership ownership;
    GfxDevice* device = GetGfxDevice();
    ReleaseBackBufferRedirect();
    if (m_DownscaleColor != nullptr)
        device->DestroyRenderSurface(m_DownscaleColor);
    if (m_DownscaleDepth != nullptr)
        device->DestroyRenderSurface(m_DownscaleDepth);
    m_DownscaleColor = nullptr;
    m_DownscaleDepth = nullptr;
    if (const TextureID backBufferTexture = GetBackBufferTextureID(); backBufferTexture != 0)
        device->DeleteTexture(backBufferTexture);
}

// Without a redirect nothing is bound here: every caller has made the back buffer the
// active target through the device already (RenderTexture::ReleaseAll), and a bare bind
// of the default framebuffer would go behind the GL device's binding cache.
void ScreenManagerLinux::ReleaseBackBufferRedirect()
{
    if (!IsGfxDevice() || (m_SavedBackBufferColor == nullptr && m_SavedBackBufferDepth == nullptr))
        return;
    DeviceThreadOwnership ownership;
    GfxDevice* device = GetGfxDevice();
    device->SetBackBufferColorDepthSurface(m_SavedBackBufferColor, m_SavedBackBufferDepth);
    if (m_SavedBackBufferColor != nullptr)
        device->DeallocRenderSurface(m_SavedBackBufferColor);
    if (m_SavedBackBufferDepth != nullptr)
        device->DeallocRenderSurface(m_SavedBackBufferDepth);
    m_SavedBackBufferColor = nullptr;
    m_SavedBackBufferDepth = nullptr;
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

void ScreenManagerLinux::ResetSwapChain(int32_t refreshRate)
{
    DeviceThreadOwnership ownership;
    // A side of the window still unknown (0) falls back to the logical one. The back
    // buffer is asked for single-sampled (one sample); its multisampling comes from the
    // device's own settings.
    InitializeOrResetSwapChain(GetWindow(), m_RealWidth != 0 ? m_RealWidth : m_Width, m_RealHeight != 0 ? m_RealHeight : m_Height,
        m_Width, m_Height, refreshRate, m_IsFullScreen, 1, CurrentVSyncCount());
}

void ScreenManagerLinux::CommitScreenChange(GLContext* context, int32_t renderer)
{
    PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Width"), m_Width);
    PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Height"), m_Height);
    PlayerPrefs::SetInt(EngineString("Screenmanager Is Fullscreen mode"), m_IsFullScreen ? 1 : 0);
    PlayerPrefs::SetInt(EngineString("QuarnSelectMonitor"), m_DisplayIndex);
    if (renderer == kGfxRendererOpenGLCore)
        SetSwapInterval(context, CurrentVSyncCount());
    ApplyScreenSize(m_Width, m_Height, m_IsFullScreen, context);
    ResetInputAxes();
    SetCursorVisible(m_CursorVisible);
    SetCursorLockState(m_CursorLockMode);
}

void ScreenManagerLinux::ApplyScreenSize(int32_t width, int32_t height, bool fullScreen, GLContext* context)
{
    const bool activate = CurrentRenderer() == kGfxRendererOpenGLCore && context != nullptr;
    if (activate)
    {
        DeviceThreadOwnership ownership;
        context->Activate(nullptr);
        SetCurrentGraphicsContext(context);
    }
    m_Width = width;
    m_Height = height;
    // The device is told of the context, on the thread that owns it once ownership
    // went back: it takes the back buffer's size from here then, so a resized
    // window's viewport and back-buffer records follow at once.
    if (activate)
        GetGfxDevice()->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(context));
    AnnounceScreenSize(width, height, fullScreen);
}

void ScreenManagerLinux::SetCursorVisible(bool visible)
{
    m_CursorVisible = visible;
    bool effective = visible;
    if (!visible && (!m_AllowCursorHide || (!m_IsFullScreen && !m_CursorInsideWindow)))
        effective = true;
    if (effective == m_CursorVisibleEffective)
        return;
    if (effective != m_CursorShown)
    {
        ::SetCursorVisible(effective);
        m_CursorShown = effective;
    }
    m_CursorVisibleEffective = effective;
}

void ScreenManagerLinux::SetCursorLockState(int32_t mode)
{
    if (!m_AllowCursorLock)
    {
        m_CursorLockMode = 0;
        SetRelativeMouseMode(false);
        CaptureMouse(false);
        return;
    }
    m_CursorLockMode = mode;
    switch (mode)
    {
        case 0:
            SetRelativeMouseMode(false);
            CaptureMouse(false);
            break;
        case 1: SetRelativeMouseMode(true); break;
        case 2:
            SetRelativeMouseMode(false);
            CaptureMouse(true);
            break;
        default: break;
    }
}

void ScreenManagerLinux::SetSizesForTests(int32_t width, int32_t height, int32_t realWidth, int32_t realHeight, bool fullScreen)
{
    m_Width = width;
    m_Height = height;
    m_RealWidth = realWidth;
    m_RealHeight = realHeight;
    m_IsFullScreen = fullScreen;
    PublishPresentTarget();
}

void ScreenManagerLinux::ReadWindowSystemSize(int32_t& width, int32_t& height) const
{
    if (m_WindowSystemWidthForTests > 0 && m_WindowSystemHeightForTests > 0)
    {
        width = m_WindowSystemWidthForTests;
        height = m_WindowSystemHeightForTests;
        return;
    }
    SDL_Window* window = GetWindow();
    if (window != nullptr)
        GetWindowSystemSize(window, width, height);
}

void ScreenManagerLinux::SetWindowSystemSizeForTests(int32_t width, int32_t height)
{
    m_WindowSystemWidthForTests = width;
    m_WindowSystemHeightForTests = height;
}

void ScreenManagerLinux::SetDesktopForTests(int32_t width, int32_t height, int32_t refreshRate)
{
    m_DesktopWidth = width;
    m_DesktopHeight = height;
    m_DesktopRefreshRate = refreshRate;
    m_DesktopFixedForTests = true;
}
