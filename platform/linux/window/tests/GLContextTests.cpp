#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/WindowGLContexts.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Real GL contexts through SDL's offscreen driver (EGL, Mesa). Each case runs in a
// fresh process: the rest of the binary uses the dummy driver, Mesa reads its version
// override once per process, and the GL driver's own allocations stay its own. The
// child's exit status names the first check that failed (0: all held).
SDL_Window* OpenGLWindow()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    SDL_GL_ResetAttributes();
    SetGLContextAttributes(0);
    SetGLFramebufferAttributes(false);
    return SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

int RealWindowChecks()
{
    SDL_Window* window = OpenGLWindow();
    if (window == nullptr)
        return 1;
    if (IsMainGLContextSet())
        return 2;
    InputLogCapture log;
    if (!ProbeGLCoreSupportForWindow(window) || !IsMainGLContextSet())
        return 3;
    if (GetGLContextLevel() != 12 || !log.Contains("New context "))
        return 4;
    GLContext* context = GetMainGLContext();
    if (context->window != window || !context->Activate(nullptr))
        return 5;
    if (SetSwapIntervalLimited(context, 4, 2) != 2 || SDL_GL_GetSwapInterval() != 2)
        return 6;
    SetSwapIntervalLimited(context, 1, 2);
    if (SetSwapIntervalLimited(nullptr, 0, 2) != -1) // no context: nothing
        return 9;
    if (SDL_GL_GetSwapInterval() != 1)
        return 7;
    DestroyMainGLContext();
    if (IsMainGLContextSet())
        return 8;
    return 0;
}

int NoCoreProfileChecks()
{
    setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
    SDL_Window* window = OpenGLWindow();
    if (window == nullptr)
        return 1;
    InputLogCapture log;
    if (CreateGLContextForWindow(window) != nullptr)
        return 2;
    if (ProbeGLCoreSupportForWindow(window) || IsMainGLContextSet())
        return 3;
    if (!log.Contains("Unable to find a supported OpenGL core profile"))
        return 4;
    return 0;
}

// A driver offering only 4.1: the device asked for 4.5, the context made is 4.1, and
// the master context's level is the one read back from the context made.
int LowerLevelChecks()
{
    setenv("MESA_GL_VERSION_OVERRIDE", "4.1", 1);
    SDL_Window* window = OpenGLWindow();
    if (window == nullptr)
        return 1;
    SetMasterGraphicsContextLevel(12);
    if (!ProbeGLCoreSupportForWindow(window))
        return 2;
    if (GetGLContextLevel() != 8)
        return 3;
    if (GetMasterGraphicsContextLevel() != 8)
        return 4;
    DestroyMainGLContext();
    return 0;
}

TEST(GLContextTest, TheMasterLevelIsTheLevelOfTheContextMade)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(LowerLevelChecks()), ::testing::ExitedWithCode(0), "");
}

TEST(GLContextTest, AWindowGetsACoreContextThatBecomesTheMainOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(RealWindowChecks()), ::testing::ExitedWithCode(0), "");
}

TEST(GLContextTest, NoCoreProfileGivesNullAndNoMainContext)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(NoCoreProfileChecks()), ::testing::ExitedWithCode(0), "");
}
} // namespace
