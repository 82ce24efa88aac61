#pragma once

#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <string>

// A real GL context on the software driver: a 64 x 64 window with a core context
// (under X when DISPLAY is set, else SDL's offscreen driver through EGL), recorded
// as the master context. A test fails, never skips, when no context can be made.
class RealGLTest : public GfxDeviceTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the window and context for a core profile version; false with the
    // reason in m_Error.
    bool OpenContext(int major, int minor);
    void CloseContext();

    GLContext m_Context;
    std::string m_Error;
};
