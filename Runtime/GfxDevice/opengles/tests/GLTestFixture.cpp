#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdlib>

void RealGLTest::SetUp()
{
    GfxDeviceTest::SetUp();
    GetGLCaps().Clear();
    ASSERT_TRUE(OpenContext(4, 5)) << m_Error;
}

void RealGLTest::TearDown()
{
    CloseContext();
    GetGLCaps().Clear();
    SetCurrentGLCallLayer(nullptr);
    GfxDeviceTest::TearDown();
}

bool RealGLTest::OpenContext(int major, int minor)
{
    // Without an X display SDL falls back to its offscreen driver (EGL).
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!InitializeVideoSystem())
    {
        m_Error = std::string("SDL video: ") + GetWindowSystemError();
        return false;
    }
    // One extra reference on the GL library for the whole binary: SDL unloads it
    // with the last GL window otherwise, and the driver's allocations lose their
    // module names.
    static const bool s_LibraryHeld = HoldGLLibrary();
    (void)s_LibraryHeld;
    ResetGLAttributes();
    SetGLContextAttributes(GLLevelOfVersion(major, minor));
    SetGLFramebufferAttributes(false);
    SDL_Window* window = CreateOffscreenWindow(64, 64);
    if (window == nullptr)
    {
        m_Error = std::string("SDL window: ") + GetWindowSystemError();
        return false;
    }
    // Exactly the version asked for: the tests need no fall-back.
    PlatformGLContext context = CreateSDLGLContext(window);
    if (context == nullptr)
    {
        m_Error = std::string("GL context: ") + GetWindowSystemError();
        DestroyWindow(window);
        return false;
    }
    m_Context.window = window;
    m_Context.glContext = context;
    SetMasterGraphicsContext(&m_Context);
    return true;
}

void RealGLTest::CloseContext()
{
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    if (m_Context.glContext != nullptr)
    {
        MakeGLContextCurrent(nullptr, nullptr);
        DeleteGLContext(m_Context.glContext);
    }
    if (m_Context.window != nullptr)
        DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
    m_Context = GLContext{};
    // The video subsystem stays up for the whole test binary: quitting it unloads
    // the driver, whose allocations then have no module left to name them.
}
