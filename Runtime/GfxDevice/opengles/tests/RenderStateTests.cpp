/*
 * Runs the GL render device against a recording GL and checks which calls its state setters send,
 * and which they leave out because the value already holds. The fixture builds a desktop GL device
 * in its set-up and drops the calls made by creation, so a test counts from an empty list. Tests
 * that depend on the driver write a version and extensions into the recorder first and then create
 * one device per case, because the level and the capabilities are settled at creation. The
 * activator, the master context and the current context are global, so they are set before a
 * device is created and reset after it is deleted.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/memory/Allocation.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
// The GL device on the recording GL: a master context that is "made current"
// without a platform.
class FakeDeviceTest : public FakeGLTest
{
protected:
    // The activator and the master context must be in place before the device is created, since
    // creation already talks to GL through them. Clearing the calls last keeps the start-up
    // traffic out of the counts in the tests.
    void SetUp() override
    {
        FakeGLTest::SetUp();
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
        fake.ClearCalls();
    }
    // Takes things down in reverse: the device goes first, while its context and the activator are
    // still registered, and m_Context is unregistered before the fixture that owns it ends.
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }

    // Fields not named here stay zero, so equal arguments give equal descriptions, and with them
    // the same shared record.
    const DeviceRasterState* Raster(int cull, int bias, float slope)
    {
        GfxRasterState state = {};
        state.cullMode = cull;
        state.depthBias = bias;
        state.slopeScaledDepthBias = slope;
        state.depthClip = 1;
        return m_Device->CreateRasterState(state);
    }

    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(FakeDeviceTest, StateObjectsAreSharedByDescription)
{
    // The first value is the depth write flag and the second the compare function: 1 reaches
    // glDepthMask as 1, and 4 reaches glDepthFunc as GL_LEQUAL.
    GfxDepthState depth = {1, 4};
    EXPECT_EQ(m_Device->CreateDepthState(depth), m_Device->CreateDepthState(depth));
    GfxDepthState other = {0, 4};
    // A difference in the write flag alone is enough for a separate record.
    EXPECT_NE(m_Device->CreateDepthState(depth), m_Device->CreateDepthState(other));
    EXPECT_EQ(Raster(2, 0, 0.0f), Raster(2, 0, 0.0f));
}

TEST_F(FakeDeviceTest, DepthStateChangesOnlyWhatDiffers)
{
    m_Device->SetDepthState(m_Device->CreateDepthState(GfxDepthState{1, 4}));
    EXPECT_EQ(fake.Count("glDepthFunc"), 1u);
    EXPECT_EQ(fake.Last("glDepthFunc")->args[0], GL_LEQUAL);
    EXPECT_EQ(fake.Last("glDepthMask")->args[0], 1);
    fake.ClearCalls();
    // An equal description yields the record that is already set, so nothing at all may reach GL.
    m_Device->SetDepthState(m_Device->CreateDepthState(GfxDepthState{1, 4}));
    EXPECT_TRUE(fake.calls.empty());
    // Only the write flag goes from 1 to 0. The compare function stays 4, so one glDepthMask is
    // expected and no glDepthFunc.
    m_Device->SetDepthState(m_Device->CreateDepthState(GfxDepthState{0, 4}));
    EXPECT_EQ(fake.Count("glDepthFunc"), 0u);
    EXPECT_EQ(fake.Count("glDepthMask"), 1u);
}

TEST_F(FakeDeviceTest, GlobalBiasIsAddedOnceAlsoAfterAForcedCullChange)
{
    // The global bias of 1 is added to the 2 in the description, so glPolygonOffset gets 3 as its
    // second argument, the units.
    m_Device->SetGlobalDepthBias(1.0f, 0.0f);
    const DeviceRasterState* described = Raster(2, 2, 0.0f);
    m_Device->SetRasterState(described);
    ASSERT_NE(fake.Last("glPolygonOffset"), nullptr);
    EXPECT_EQ(fake.Last("glPolygonOffset")->args[1], 3.0);
    // The sum lives in a derived record. The described one is shared by its description and has to
    // keep its own bias of 2.
    EXPECT_NE(m_Device->GetCurrentRasterState(), described);
    EXPECT_EQ(m_Device->GetCurrentRasterState()->sourceState.depthBias, 3);

    fake.ClearCalls();
    // The forced cull mode is applied to a state whose bias already holds the global part. Adding
    // that part again would give 4 instead of 3. As the bias stays the same, no glPolygonOffset is
    // sent; only culling is switched off.
    m_Device->SetForceCullMode(0);
    EXPECT_EQ(m_Device->GetCurrentRasterState()->sourceState.depthBias, 3);
    EXPECT_EQ(m_Device->GetCurrentRasterState()->sourceState.cullMode, 0);
    EXPECT_EQ(fake.Count("glPolygonOffset"), 0u);
    EXPECT_EQ(fake.Last("glDisable")->args[0], GL_CULL_FACE);
    // A value of -1 lifts the override, and the described cull mode 2 comes back with the bias
    // still at 3.
    m_Device->SetForceCullMode(-1);
    EXPECT_EQ(m_Device->GetCurrentRasterState()->sourceState.depthBias, 3);
    EXPECT_EQ(m_Device->GetCurrentRasterState()->sourceState.cullMode, 2);

    // Without a global bias the description's own record is current.
    m_Device->SetGlobalDepthBias(0.0f, 0.0f);
    // The state is set again after the global bias went back to zero, and then the units are the
    // described 2.
    m_Device->SetRasterState(described);
    EXPECT_EQ(m_Device->GetCurrentRasterState(), described);
    EXPECT_EQ(fake.Last("glPolygonOffset")->args[1], 2.0);
}

TEST_F(FakeDeviceTest, BlendStateDiffsAndFrontFace)
{
    // Each target gets the same factors: source 5 and destination 10 for colour, 1 and 0 for
    // alpha.
    GfxBlendState blend = {};
    for (GfxBlendTargetDesc& target : blend.renderTarget)
        target = GfxBlendTargetDesc{15, 5, 10, 1, 0, 0, 0, 0};
    m_Device->SetBlendState(m_Device->CreateBlendState(blend));
    EXPECT_EQ(fake.Last("glEnable")->args[0], GL_BLEND);
    const FakeGLCall* func = fake.Last("glBlendFuncSeparate");
    ASSERT_NE(func, nullptr);
    // The arguments run source colour, destination colour, source alpha, destination alpha. So 5
    // arrives as GL_SRC_ALPHA, 10 as GL_ONE_MINUS_SRC_ALPHA, 1 as GL_ONE and 0 as GL_ZERO.
    EXPECT_EQ(func->args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO}));
    fake.ClearCalls();
    // Only the alpha factors change: one glBlendFuncSeparate, no equation.
    for (GfxBlendTargetDesc& target : blend.renderTarget)
        target.dstBlendAlpha = 10;
    // The destination alpha factor went from 0 to 10. Factors, equations and write mask are
    // compared separately, so the last two stay unsent.
    m_Device->SetBlendState(m_Device->CreateBlendState(blend));
    EXPECT_EQ(fake.Count("glBlendFuncSeparate"), 1u);
    EXPECT_EQ(fake.Count("glBlendEquationSeparate"), 0u);
    EXPECT_EQ(fake.Count("glColorMask"), 0u);

    fake.ClearCalls();
    m_Device->SetInvertCulling(true);
    EXPECT_EQ(fake.Last("glFrontFace")->args[0], GL_CCW);
    // Inverted culling and a mirrored world matrix each flip the winding, so both together cancel
    // out: GL_CCW after the first, GL_CW after the second.
    m_Device->SetWorldMatrixMirrored(true);
    EXPECT_EQ(fake.Last("glFrontFace")->args[0], GL_CW);
    fake.ClearCalls();
    // Inversion is already on, so repeating it must not send glFrontFace again.
    m_Device->SetInvertCulling(true);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(FakeDeviceTest, ScissorAndWireframe)
{
    // Bound targets: the rectangle is sent at once.
    m_Device->ApplyPendingTargets();
    fake.ClearCalls();
    // The scissor test is off already, so turning it off sends nothing.
    m_Device->DisableScissor();
    EXPECT_TRUE(fake.calls.empty());
    // The rectangle reaches glScissor with its four numbers unchanged, without a vertical flip.
    m_Device->SetScissorRect(RectInt{1, 2, 3, 4});
    EXPECT_EQ(fake.Last("glEnable")->args[0], GL_SCISSOR_TEST);
    EXPECT_EQ(fake.Last("glScissor")->args, (std::vector<double>{1, 2, 3, 4}));
    // On this device the wireframe request does not take: the getter still says false and no
    // glPolygonMode is sent.
    m_Device->SetWireframe(true);
    EXPECT_FALSE(m_Device->GetWireframe());
    EXPECT_EQ(fake.Count("glPolygonMode"), 0u);
}

TEST_F(FakeDeviceTest, PluginRenderingResetsTheCache)
{
    // Puts a program other than 0 into the cache, so that the reset further down can be seen.
    m_Device->GetCallLayer().UseProgram(5, false);
    fake.ClearCalls();
    LogCapture capture;
    // One GL error is waiting when the plugin phase begins; BeforePluginRender is expected to pick
    // it up and report it as exactly one message.
    fake.errors = {0x502};
    m_Device->BeforePluginRender();
    EXPECT_EQ(capture.Messages().size(), 1u);
    // Foreign code may change GL state without the cache noticing. The cached program therefore
    // returns to 0 instead of staying 5, and a framebuffer is bound anew.
    m_Device->AfterPluginRender();
    EXPECT_EQ(m_Device->GetCallLayer().GetProgram(), 0u);
    EXPECT_GE(fake.Count("glBindFramebuffer"), 1u);
}
}

namespace
{
using FakeDeviceCreationTest = FakeGLTest;

// Renderer 11 asks for ES 3.1 AEP; a driver offering ES 3.0 ends at level 2, and the
// device line names the lowered level. Renderer 8 asks for ES 2.0.
TEST_F(FakeDeviceCreationTest, ESRenderersGetTheLevelTheDriverGrants)
{
    SetGLContextActivator([](const GLContext*) { return true; });
    GLContext context;
    SetMasterGraphicsContext(&context);
    // The version numbers and string are what the driver reports; level and line are what the
    // device must make of them.
    struct Case
    {
        GfxRendererId renderer;
        int major, minor;
        const char* version;
        int level;
        const char* line;
    };
    // The log line carries two versions: the driver's own, and the level the device settled on. A
    // 3.2 driver is thus named as ES 3.2 with the context level ES 3.1 AEP.
    const Case cases[] = {
        {kGfxRendererOpenGLES3x, 3, 0, "OpenGL ES 3.0 Fake", 2,
            "OPENGL LOG: Creating OpenGL ES 3.0 graphics device ; Context level  <OpenGL ES 3.0>"},
        {kGfxRendererOpenGLES3x, 3, 2, "OpenGL ES 3.2 Fake", 4,
            "OPENGL LOG: Creating OpenGL ES 3.2 graphics device ; Context level  <OpenGL ES 3.1 AEP>"},
        {kGfxRendererOpenGLES20, 2, 0, "OpenGL ES 2.0 Fake", 1,
            "OPENGL LOG: Creating OpenGL ES 2.0 graphics device ; Context level  <OpenGL ES 2.0>"},
    };
    for (const Case& c : cases)
    {
        // The driver's answers have to be set before the device is created, as the level is
        // derived from them there.
        fake.major = c.major;
        fake.minor = c.minor;
        fake.version = c.version;
        // A new capture for each case, so that a line printed for an earlier driver cannot satisfy
        // the check.
        LogCapture capture;
        GfxDevice* device = CreateGfxDeviceGLES(c.renderer, 0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetRendererLevel(), c.level) << c.version;
        // The renderer id remains the requested one even where the level was lowered.
        EXPECT_EQ(device->GetRenderer(), c.renderer);
        const auto& printed = capture.Printed();
        // Matches the start of a printed line only (rfind at position 0), so text after the
        // context level does not matter.
        EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [&](const std::string& line) { return line.rfind(c.line, 0) == 0; }))
            << c.version;
        QuarnDelete(device, kMemGfxDevice);
    }
    // The context is a local variable, so the global pointers to it are dropped before it goes out
    // of scope.
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
}
}

namespace
{
// A colour clear takes the coverage buffer along where GL_NV_coverage_sample is offered,
// and only there.
TEST_F(FakeDeviceCreationTest, AColourClearTakesTheCoverageBufferWhereThereIsOne)
{
    SetGLContextActivator([](const GLContext*) { return true; });
    GLContext context;
    SetMasterGraphicsContext(&context);
    for (bool coverage : {false, true})
    {
        fake.major = 3;
        fake.minor = 0;
        fake.version = "OpenGL ES 3.0 Fake";
        fake.extensions.clear();
        if (coverage)
            fake.extensions.push_back("GL_NV_coverage_sample");
        // The capabilities are global and outlive a device; clearing them keeps the findings of
        // one round out of the next.
        GetGLCaps().Clear();
        GfxDevice* device = CreateGfxDeviceGLES(kGfxRendererOpenGLES3x, 0);
        ASSERT_NE(device, nullptr);
        // Makes sure detection followed the extension list, as the expected clear mask below
        // depends on it.
        ASSERT_EQ(GetGLCaps().hasCoverageSample, coverage);
        fake.ClearCalls();
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        const FakeGLCall* clear = fake.Last("glClear");
        ASSERT_NE(clear, nullptr) << coverage;
        // Recorded arguments are doubles, so the mask is cast back before it is compared. With the
        // extension it is 0x4000 | 0x8000 = 0xC000, without it 0x4000.
        EXPECT_EQ(uint32_t(clear->args[0]), GL_COLOR_BUFFER_BIT | (coverage ? 0x8000u : 0u)) << coverage;
        fake.ClearCalls();
        // A clear of depth alone must leave the coverage bit out in both rounds.
        device->Clear(kGfxClearDepth, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        ASSERT_NE(fake.Last("glClear"), nullptr) << coverage;
        EXPECT_EQ(uint32_t(fake.Last("glClear")->args[0]), uint32_t(GL_DEPTH_BUFFER_BIT)) << coverage;
        QuarnDelete(device, kMemGfxDevice);
    }
    fake.extensions.clear();
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
}
}

namespace
{
// A multisampled colour surface with a texture id (no multisampled-texture bit) is its
// texture where the driver resolves into textures as it draws; elsewhere it draws into
// a multisampled renderbuffer.
TEST_F(FakeDeviceCreationTest, AMultisampledTextureSurfaceIsItsTextureWhereTheDriverResolvesAsItDraws)
{
    SetGLContextActivator([](const GLContext*) { return true; });
    GLContext context;
    SetMasterGraphicsContext(&context);
    for (bool implicitResolve : {false, true})
    {
        fake.major = 3;
        fake.minor = 0;
        fake.version = "OpenGL ES 3.0 Fake";
        fake.extensions.clear();
        if (implicitResolve)
            fake.extensions.push_back("GL_EXT_multisampled_render_to_texture");
        GetGLCaps().Clear();
        GfxDevice* device = CreateGfxDeviceGLES(kGfxRendererOpenGLES3x, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(GetGLCaps().hasRenderToTextureMSAA, implicitResolve);
        fake.ClearCalls();
        const TextureID texture = device->CreateTextureID();
        // The surface is 16 by 16 with 4 samples, and the same call is made in both rounds; only
        // the extension decides what storage it gets.
        RenderSurfaceBase* color = device->CreateRenderColorSurface(texture, 16, 16, 4, 1, kTexDim2D, 0, 0);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(fake.Count("glRenderbufferStorageMultisample"), implicitResolve ? 0u : 1u) << implicitResolve;
        // Either way of allocating a texture counts, so the test does not depend on which one the
        // device picks.
        EXPECT_EQ(fake.Count("glTexStorage2D") + fake.Count("glTexImage2D") > 0, implicitResolve) << implicitResolve;
        // The id leads to a GL texture only where the surface really is one; with a renderbuffer
        // the lookup finds nothing.
        EXPECT_EQ(FindGLTexture(texture) != nullptr, implicitResolve) << implicitResolve;
        device->DestroyRenderSurface(color);
        QuarnDelete(device, kMemGfxDevice);
    }
    fake.extensions.clear();
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
}
}

namespace
{
// The device projection is made with the conventions the device detected at start-up,
// whatever the capabilities say later; stereo values stay in the state block, whose
// client is the device itself.
TEST_F(FakeDeviceTest, TheProjectionKeepsTheConventionsOfTheStartUp)
{
    EXPECT_TRUE(m_Device->IsInitFinished());
    EXPECT_EQ(m_Device->GetDeviceStateBlock().GetClient(), static_cast<StereoStateClient*>(m_Device));
    // Both conventions are changed after start-up. A device that read them again here would
    // convert the matrix differently.
    GetGraphicsCaps().usesOpenGLTextureCoords = false;
    GetGraphicsCaps().usesReverseZ = true;
    Matrix4x4f projection;
    projection.SetIdentity();
    // Gives the depth row values of its own, so that a remapped or reversed depth range would show
    // up in the comparison.
    projection.Get(2, 2) = -2.0f;
    projection.Get(2, 3) = -3.0f;
    m_Device->SetProjectionMatrix(projection);
    const Matrix4x4f& device = m_Device->GetDeviceProjectionMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(device[i], projection[i]) << i;
    fake.ClearCalls();
    Matrix4x4f eye;
    eye.SetIdentity();
    // Storing an eye's view matrix only updates the state block; no GL call may follow from it.
    m_Device->GetDeviceStateBlock().SetStereoMatrix(0, kStereoMatrixView, eye);
    EXPECT_TRUE(fake.calls.empty());
}
}
