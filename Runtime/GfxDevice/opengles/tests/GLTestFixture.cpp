#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"

#include <SDL.h>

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        m_Error = std::string("SDL video: ") + SDL_GetError();
        return false;
    }
    // One extra reference on the GL library for the whole binary: SDL unloads it
    // with the last GL window otherwise, and the driver's allocations lose their
    // module names.
    static const bool s_LibraryHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)s_LibraryHeld;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr)
    {
        m_Error = std::string("SDL window: ") + SDL_GetError();
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
    {
        m_Error = std::string("GL context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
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
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context.glContext));
    }
    if (m_Context.window != nullptr)
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
    m_Context = GLContext{};
    // The video subsystem stays up for the whole test binary: quitting it unloads
    // the driver, whose allocations then have no module left to name them.
}
