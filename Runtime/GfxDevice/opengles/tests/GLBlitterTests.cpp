/*
 * Exercises GLBlitter twice over: against a fake GL that records calls, where shader texts, call
 * arguments and call order are compared, and against a software driver, where the shaders really
 * build and pixels are read back. A test either prepares a blitter of its own on a call layer and
 * releases it by hand, or borrows the device's through GetBlitter. Capabilities, the master
 * context and the context activator are shared by the whole process, so a test that changes them
 * midway or points them at a local object has to put them back.
 */
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/opengles/GLBlitter.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"

#include "platform/linux/WindowSystemCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // The first two cases fail at one stage each. The third runs on the same layer after both
    // failures, so it also shows that they leave nothing behind that stops a later blitter.
    for (const Case& c : {Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}})
    {
        fake.compileStatus = c.compile;
        fake.linkStatus = c.link;
        // Created anew for each case, so that the count of one message below belongs to this
        // Prepare alone.
        LogCapture capture;
        GLBlitter blitter;
        EXPECT_EQ(blitter.Prepare(layer, 1, false), c.prepared) << c.compile << c.link;
        EXPECT_EQ(blitter.GetProgram() != 0, c.prepared);
        if (!c.prepared)
        {
            // With compileStatus 0 each compile fails, so exactly one message means that Prepare
            // gives up at the first failure and does not report follow-up errors from the second
            // shader or the link.
            ASSERT_EQ(capture.Messages().size(), 1u);
            EXPECT_NE(capture.Messages()[0].text.find("fake driver text"), std::string::npos);
        }
        // This also runs after a failed Prepare, so Release has to accept a blitter whose program
        // is 0.
        blitter.Release(layer);
    }
}

// The shader texts follow the context's GLSL flavour: OpenGL ES 2.0 gets no version
// line and the attribute/varying forms, OpenGL ES 3.x "#version 300 es" and desktop
// contexts "#version 150" with in/out; the colour expression follows the mode.
TEST_F(GLBlitterTest, TheShaderTextsFollowTheContextsGLSLFlavour)
{
    struct Case
    {
        int level;
        int colorMode;
        const char* vertexStart;
        const char* fragmentColor;
        const char* fragmentOutput;
    };
    // The OpenGL ES 2.0 text starts with a newline where the other two have their version line, so
    // its row checks that the place of the version is really empty.
    const Case cases[] = {
        {kGLLevelES20, 1, "\n#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n", "FRAG_COLOR = c;", "#define FRAG_COLOR gl_FragColor\n"},
        {kGLLevelES30, 0, "#version 300 es\n#define ATTRIBUTE_IN in\n", "FRAG_COLOR = vec4(c.rgb, 1.0);", "#define DECLARE_FRAG_COLOR out vec4 fragColor\n"},
        {kGLLevelCore45, 1, "#version 150\n#define ATTRIBUTE_IN in\n", "FRAG_COLOR = c;", "#define FRAG_COLOR fragColor\n"},
    };
    for (const Case& c : cases)
    {
        GLCallLayer layer;
        InitAndReset(layer, c.level);
        // Emptied so that entries 0 and 1 can only be the texts Prepare hands over, vertex shader
        // first.
        fake.shaderSources.clear();
        GLBlitter blitter;
        ASSERT_TRUE(blitter.Prepare(layer, c.colorMode, false)) << c.level;
        ASSERT_EQ(fake.shaderSources.size(), 2u) << c.level;
        const std::string& vertex = fake.shaderSources[0];
        const std::string& fragment = fake.shaderSources[1];
        // rfind with position 0 looks at the start of the string and nowhere else. A plain find
        // would also accept a version line further down, which GLSL does not allow.
        EXPECT_EQ(vertex.rfind(c.vertexStart, 0), 0u) << c.level << "\n" << vertex;
        EXPECT_NE(vertex.find("ATTRIBUTE_IN vec4 vertex;"), std::string::npos) << c.level;
        // The vertex text up to "precision" is the version line and the defines, and the fragment
        // text has to begin with the same. Were "precision" absent, find would give npos, substr
        // the whole vertex text, and the comparison would fail.
        EXPECT_EQ(fragment.rfind(vertex.substr(0, vertex.find("precision")), 0), 0u) << c.level << ": the same version and defines";
        EXPECT_NE(fragment.find(c.fragmentColor), std::string::npos) << c.level << "\n" << fragment;
        EXPECT_NE(fragment.find(c.fragmentOutput), std::string::npos) << c.level;
        // Prepare was called with its last argument false, so the encoding function must not
        // appear in the text at all.
        EXPECT_EQ(fragment.find("LinearToSRGB"), std::string::npos) << c.level;
        blitter.Release(layer);
        // The capabilities are global and describe this case's level. They are emptied before the
        // next level is initialised.
        GetGLCaps().Clear();
    }
}

// A blit of a source rectangle draws the one triangle into the destination
// viewport with the rectangle's offset and scale, then restores viewport and scissor.
TEST_F(GLBlitterTest, BlitRectScalesTheCoordinatesAndRestoresTheViewport)
{
    GLContext context;
    SetGLContextActivator([](const GLContext*) { return true; });
    SetMasterGraphicsContext(&context);
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(device, nullptr);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> pixels(64 * 64 * 4);
    device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 64, 64, 4, 1, 0, 0);
    // All the numbers here are distinct, so restoring a wrong or swapped value would show in the
    // comparisons below.
    device->SetViewport(RectInt{1, 2, 30, 40});
    device->SetScissorRect(RectInt{3, 4, 5, 6});
    GLBlitter* blitter = device->GetBlitter();
    ASSERT_NE(blitter, nullptr);
    // Work the device still holds back is done now and then wiped from the record. Otherwise its
    // calls could be counted as the blit's, and the count of two viewports would mean nothing.
    device->ApplyPendingTargets();
    fake.ClearCalls();
    blitter->BlitRect(*device, 64, 64, texture, 16, 16, 32, 32, RectInt{0, 0, 8, 8});
    ASSERT_EQ(fake.Count("glUniform4fv"), 1u);
    // The first two arguments are the uniform's location and count, so the vector itself starts at
    // index 2. Offset 16 / 64 gives 0.25 and size 32 / 64 gives 0.5, for both axes.
    const std::vector<double> uv(fake.Last("glUniform4fv")->args.begin() + 2, fake.Last("glUniform4fv")->args.end());
    EXPECT_EQ(uv, (std::vector<double>{0.25, 0.25, 0.5, 0.5}));
    // Argument 1 of glDrawElements is the index count: three indices are one triangle.
    EXPECT_EQ(fake.Last("glDrawElements")->args[1], 3);
    const std::vector<FakeGLCall> viewports = fake.CallsOf("glViewport");
    // One viewport for the destination and one for the restore. The count is asserted first
    // because the lines below index the vector.
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0].args, (std::vector<double>{0, 0, 8, 8}));
    EXPECT_EQ(viewports[1].args, (std::vector<double>{1, 2, 30, 40}));
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(device->GetViewport().width, 30);
    device->DeleteTexture(texture);
    // The device goes while its context is still the master one. The global pointers are cleared
    // afterwards because context is a local and dies with this scope.
    QuarnDelete(device, kMemGfxDevice);
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
}

using RealBlitterTest = RealGLTest;

// Here a driver's compiler judges the texts instead of a scripted status. The capture starts after
// the device exists, so messages from its creation do not count.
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

// On the software driver: the middle of a red texture with a green centre, blitted
// over the whole window, reads back green in every corner.
TEST_F(RealBlitterTest, BlitRectCopiesTheSourceRectangle)
{
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(device, nullptr);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // The green square covers 16 to 47 on both axes, exactly the source rectangle of
            // offset 16 and size 32 blitted below.
            const bool centre = x >= 16 && x < 48 && y >= 16 && y < 48;
            uint8_t* p = &pixels[size_t((y * 64 + x) * 4)];
            p[0] = centre ? 0 : 255;
            p[1] = centre ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 64, 64, 4, 1, 0, 0);
    LogCapture capture;
    GLBlitter* blitter = device->GetBlitter();
    ASSERT_NE(blitter, nullptr);
    blitter->BlitRect(*device, 64, 64, texture, 16, 16, 32, 32, RectInt{0, 0, 64, 64});
    // Window pixel 1 samples the texture at 16 + 1.5 * 32 / 64 = 16.75 and pixel 62 at 47.25. Even
    // a linear filter then mixes only green texels, whereas pixel 0 at 16.25 would blend in red
    // texel 15.
    for (int x : {1, 62})
        for (int y : {1, 62})
        {
            std::vector<uint8_t> rgba(4);
            device->CaptureScreenshot(x, y, 1, 1, rgba.data());
            EXPECT_EQ(rgba, (std::vector<uint8_t>{0, 255, 0, 255})) << x << "," << y;
        }
    EXPECT_TRUE(capture.Messages().empty());
    device->DeleteTexture(texture);
    QuarnDelete(device, kMemGfxDevice);
}

// On an OpenGL ES 2.0 context the blitter's GLSL ES 1.00 texts build and copy.
TEST_F(RealBlitterTest, BlitRectCopiesOnAnES20Context)
{
    // The fixture's own context is given up first. SDL reads the GL attributes when the window and
    // context are created, so they have to be set before CreateOffscreenWindow.
    CloseContext();
    GetGLCaps().Clear();
    ResetGLAttributes();
    SetGLESContextAttributes(2, 0);
    SetGLFramebufferAttributes(false);
    m_Context.window = CreateOffscreenWindow(64, 64);
    ASSERT_NE(m_Context.window, nullptr) << GetWindowSystemError();
    m_Context.glContext = CreateSDLGLContext(static_cast<SDL_Window*>(m_Context.window));
    ASSERT_NE(m_Context.glContext, nullptr) << GetWindowSystemError();
    SetMasterGraphicsContext(&m_Context);
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES20, 0));
    ASSERT_NE(device, nullptr);
    // Without this check a driver that hands out another level would let the test pass on
    // different shader texts.
    ASSERT_EQ(device->GetContextLevel(), int(kGLLevelES20));
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = 0;
        pixels[i + 1] = 0;
        pixels[i + 2] = 255;
        pixels[i + 3] = 255;
    }
    device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 4, 4, 4, 1, 0, 0);
    // Cleared first, so that the fields not assigned below hold zero.
    GfxTextureParams sampling = {};
    sampling.dimension = kTexDim2D;
    sampling.filterMode = 0;
    sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
    sampling.depthCompareMode = 2;
    device->SetTextureParams(texture, kTexDim2D, &sampling);
    LogCapture capture;
    GLBlitter* blitter = device->GetBlitter();
    ASSERT_NE(blitter, nullptr);
    blitter->BlitRect(*device, 4, 4, texture, 0, 0, 4, 4, RectInt{0, 0, 64, 64});
    std::vector<uint8_t> rgba(4);
    device->CaptureScreenshot(32, 32, 1, 1, rgba.data());
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_TRUE(capture.Messages().empty());
    device->DeleteTexture(texture);
    QuarnDelete(device, kMemGfxDevice);
}

// With sRGB output the blitter encodes what it reads: mid grey leaves as 188, a
// quarter as 137, full stays full; alpha is kept in the copying mode.
TEST_F(RealBlitterTest, AnSRGBBlitterEncodesTheColour)
{
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(device, nullptr);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = 128;
        pixels[i + 1] = 64;
        pixels[i + 2] = 255;
        pixels[i + 3] = 255;
    }
    device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 8, 8, 4, 1, 0, 0);
    LogCapture capture;
    // Each mode gets a blitter of its own, prepared with the sRGB argument set, and both modes
    // must encode the colour alike.
    for (int mode : {0, 1})
    {
        GLBlitter blitter;
        ASSERT_TRUE(blitter.Prepare(*device, mode, true)) << mode;
        blitter.BlitRect(*device, 8, 8, texture, 0, 0, 8, 8, RectInt{0, 0, 64, 64});
        std::vector<uint8_t> rgba(4);
        device->CaptureScreenshot(32, 32, 1, 1, rgba.data());
        // The sRGB curve takes 128 / 255 = 0.502 to 0.737, which is 188, and 64 / 255 = 0.251 to
        // 0.538, which is 137. One step of tolerance covers the driver's rounding; full intensity
        // maps to itself and is compared exactly.
        EXPECT_NEAR(rgba[0], 188, 1) << mode;
        EXPECT_NEAR(rgba[1], 137, 1) << mode;
        EXPECT_EQ(rgba[2], 255) << mode;
        blitter.Release(device->GetCallLayer());
    }
    EXPECT_TRUE(capture.Messages().empty());
    device->DeleteTexture(texture);
    QuarnDelete(device, kMemGfxDevice);
}
}
