#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLDisplayOutputs.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"

#include <gtest/gtest.h>

namespace
{
// Three monitors: the main window's and two more.
const DisplaySource kThreeDisplays = {
    [] { return 3; },
    [](int32_t, int32_t& w, int32_t& h, int32_t& hz) {
        w = 64;
        h = 64;
        hz = 60;
        return true;
    },
    [](int32_t i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        x = 64 * i;
        y = 0;
        w = 64;
        h = 48 + 8 * i;
        return true;
    },
    [](int32_t) { return "test"; },
};

class GLDisplayOutputTest : public RealGLTest
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        ResetDisplayTable();
    }
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        ResetDisplayTable();
        RealGLTest::TearDown();
    }
    void Create()
    {
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(nullptr, m_Device);
    }
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(GLDisplayOutputTest, SecondaryDisplaysGetTheirOwnWindowAndContext)
{
    ASSERT_TRUE(InitDisplayTableFrom(kThreeDisplays));
    Create();
    const GLDisplayOutputs& outputs = m_Device->GetDisplayOutputs();
    ASSERT_EQ(3, outputs.Count());
    EXPECT_FALSE(m_Device->ActivateDisplay(0)); // the main window's display
    EXPECT_EQ(nullptr, outputs.Get(0).window);
    EXPECT_FALSE(m_Device->ActivateDisplay(3));
    EXPECT_FALSE(m_Device->PresentDisplayOutputs()) << "nothing open yet";

    ASSERT_TRUE(m_Device->ActivateDisplay(1));
    ASSERT_TRUE(m_Device->ActivateDisplay(2));
    SDL_Window* first = outputs.Get(1).window;
    EXPECT_TRUE(m_Device->ActivateDisplay(1)); // open already: the same window
    EXPECT_EQ(first, outputs.Get(1).window);
    EXPECT_NE(outputs.Get(1).window, outputs.Get(2).window);
    EXPECT_NE(nullptr, outputs.Get(2).context);
    EXPECT_EQ(56, outputs.Get(1).height);
    EXPECT_EQ(64, outputs.Get(2).height);

    EXPECT_TRUE(m_Device->PresentDisplayOutputs());
    // The device's own context is current again afterwards.
    EXPECT_EQ(m_Context.glContext, GetCurrentGLContext());

    // Rendering into an open output: its context, a viewport of its size; a closed
    // one binds nothing.
    EXPECT_EQ(0, m_Device->SetActiveDisplay(0));
    EXPECT_EQ(1, m_Device->SetActiveDisplay(1));
    EXPECT_EQ(outputs.Get(1).context->glContext, GetCurrentGLContext());
    EXPECT_EQ(56, m_Device->GetViewport().height);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(m_Device->CaptureScreenshot(1, 1, 1, 1, pixel));
    EXPECT_EQ(255, pixel[0]);
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&m_Context));
    EXPECT_EQ(m_Context.glContext, GetCurrentGLContext());
}

// The player draws display 0 (which has no output: binding it switches nothing), then
// the others, and presents: the next frame's display 0 must find the main window's
// context current again, for GL and for the device's records.
TEST_F(GLDisplayOutputTest, PresentingAfterDrawingIntoAnOutputGoesBackToTheMainWindow)
{
    ASSERT_TRUE(InitDisplayTableFrom(kThreeDisplays));
    Create();
    const GLContextIdentity mainContext = m_Device->GetCallLayer().GetCurrentContext();
    ASSERT_TRUE(m_Device->ActivateDisplay(1));
    EXPECT_EQ(1, m_Device->SetActiveDisplay(1));
    EXPECT_EQ(0, m_Device->SetActiveDisplay(0));
    EXPECT_NE(mainContext, m_Device->GetCallLayer().GetCurrentContext()) << "still drawing into display 1";

    EXPECT_TRUE(m_Device->PresentDisplayOutputs());
    EXPECT_EQ(&m_Context, GetCurrentGraphicsContext());
    EXPECT_EQ(m_Context.glContext, GetCurrentGLContext());
    EXPECT_EQ(mainContext, m_Device->GetCallLayer().GetCurrentContext());
}

// Closing an output whose context is the current one hands the current context back to
// the master, which GL then has current: nothing is left drawing into a deleted context.
TEST_F(GLDisplayOutputTest, ClosingTheCurrentOutputMakesTheMasterCurrent)
{
    ASSERT_TRUE(InitDisplayTableFrom(kThreeDisplays));
    GLDisplayOutputs outputs;
    ASSERT_TRUE(outputs.Resize());
    ASSERT_TRUE(outputs.Open(1));
    GLContext* output = outputs.Get(1).context;
    ASSERT_NE(nullptr, output);
    ASSERT_TRUE(output->Activate(nullptr));
    SetCurrentGraphicsContext(output);
    outputs.Clear();
    EXPECT_EQ(&m_Context, GetCurrentGraphicsContext());
    EXPECT_EQ(m_Context.glContext, GetCurrentGLContext());
}

// The master is refused with an error and stays usable; a null handle is nothing to
// delete. (Closing an output deletes its context through the same operation.)
TEST_F(GLDisplayOutputTest, DestroyingAGraphicsContextSparesTheMaster)
{
    LogCapture capture;
    GLContext* master = &m_Context;
    DestroyGraphicsContext(&master);
    EXPECT_EQ(&m_Context, master);
    ASSERT_EQ(1u, capture.Messages().size());
    EXPECT_EQ("GetMasterGraphicsContext() == contextHandle", capture.Messages()[0].text);
    EXPECT_TRUE(m_Context.Activate(nullptr));
    EXPECT_EQ(&m_Context, GetMasterGraphicsContext());

    GLContext* none = nullptr;
    DestroyGraphicsContext(&none);
    EXPECT_EQ(1u, capture.Messages().size());
}

TEST_F(GLDisplayOutputTest, WithoutADisplayTableNothingOpens)
{
    Create();
    EXPECT_EQ(0, m_Device->GetDisplayOutputs().Count());
    EXPECT_FALSE(m_Device->ActivateDisplay(1));
}
} // namespace
