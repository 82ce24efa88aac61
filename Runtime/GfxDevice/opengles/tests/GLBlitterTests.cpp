#include "Runtime/GfxDevice/opengles/GLBlitter.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

namespace
{
using GLBlitterTest = FakeGLTest;

// A rejected shader or link must not leave a broken program in use: Prepare says
// so and the driver's text reaches the log.
TEST_F(GLBlitterTest, CompileAndLinkFailuresAreReportedAndKeepNoProgram)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    struct Case
    {
        int compile;
        int link;
        bool prepared;
    };
    for (const Case& c : {Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}})
    {
        fake.compileStatus = c.compile;
        fake.linkStatus = c.link;
        LogCapture capture;
        GLBlitter blitter;
        EXPECT_EQ(blitter.Prepare(layer, 1, false), c.prepared) << c.compile << c.link;
        EXPECT_EQ(blitter.GetProgram() != 0, c.prepared);
        if (!c.prepared)
        {
            ASSERT_EQ(capture.Messages().size(), 1u);
            EXPECT_NE(capture.Messages()[0].text.find("fake driver text"), std::string::npos);
        }
        blitter.Release(layer);
    }
}

using RealBlitterTest = RealGLTest;

TEST_F(RealBlitterTest, BuildsOnTheSoftwareDriver)
{
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(device, nullptr);
    LogCapture capture;
    GLBlitter blitter;
    EXPECT_TRUE(blitter.Prepare(device->GetCallLayer(), 0, false));
    EXPECT_TRUE(capture.Messages().empty());
    blitter.Release(device->GetCallLayer());
    QuarnDelete(device, kMemGfxDevice);
}
}
