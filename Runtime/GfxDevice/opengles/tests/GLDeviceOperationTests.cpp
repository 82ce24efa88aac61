// The device operations whose GL behaviour differs from the base device's: labels,
// native names, finish, barriers, stereo buffers, program lifetime and stage queries,
// cloned surfaces and the default render-texture formats.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLConstantBuffers.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using GLDeviceOperationTest = GLDrawTest;

uint32_t GLNameOf(GfxBuffer* buffer)
{
    return static_cast<GLDeviceBuffer*>(buffer)->m_Storage->GetName();
}

// A buffer's name reaches GL as its object label, and its native pointer is its GL
// buffer name; a null buffer has neither.
TEST_F(GLDeviceOperationTest, ABufferIsLabelledAndNamedByItsGLBuffer)
{
    ASSERT_TRUE(GetGLCaps().hasDebugLabel) << "the software driver offers GL_EXT_debug_label";
    GfxBuffer* vertices = TriangleBuffer();
    const uint32_t name = GLNameOf(vertices);
    ASSERT_NE(name, 0u);
    m_Device->SetBufferName(vertices, "TriangleVertices");
    char label[64] = {};
    GLsizei length = 0;
    GL_CALL(m_Device->GetCallLayer().Table(), glGetObjectLabel)(GL_BUFFER, name, sizeof(label), &length, label);
    EXPECT_STREQ(label, "TriangleVertices");
    EXPECT_EQ(m_Device->GetNativeBufferPointer(vertices), reinterpret_cast<void*>(uintptr_t(name)));

    m_Device->SetBufferName(nullptr, "nothing");
    EXPECT_EQ(m_Device->GetNativeBufferPointer(nullptr), nullptr);
}

// Destroying the bound program leaves no program bound: the next draw is skipped (and
// reported) instead of reaching the freed program.
TEST_F(GLDeviceOperationTest, DestroyingTheBoundProgramUnbindsIt)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {1, 0, 0, 1};
    const float scale[4] = {1, 0, 0, 1};
    const dynamic_array<uint8_t> values = TriangleValues(parameters, color, scale);
    Bind(program, &parameters, values.data());
    ASSERT_TRUE(m_Device->IsShaderActive(1));
    m_Programs.erase(std::remove(m_Programs.begin(), m_Programs.end(), program), m_Programs.end());
    m_Device->DestroyGpuProgram(program);
    ASSERT_FALSE(m_Device->IsShaderActive(1)) << "the destroyed program is still bound";

    LogCapture capture;
    GfxBuffer* vertices = TriangleBuffer();
    ClearTo(0, 0, 0);
    DrawTriangle(vertices);
    EXPECT_TRUE(capture.HasMessage("OpenGL: draw call without a usable GPU program; skipped"));
    EXPECT_EQ(At(Capture(), kSize / 2, kSize / 2), (std::vector<uint8_t>{0, 0, 0, 255}));
}

// The stages of the bound program, by the device's stage numbers (1 vertex, 2 fragment,
// 3 geometry, 4 hull, 5 domain).
TEST_F(GLDeviceOperationTest, IsShaderActiveAnswersTheStagesOfTheBoundProgram)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool stages[6];
    };
    const Case cases[] = {
        {"vertex and fragment", kTriangleProgram, {false, true, true, false, false, false}},
        {"vertex and geometry",
            "#version 330\n"
            "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
            "#ifdef GEOMETRY\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
            "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n",
            {false, true, false, true, false, false}},
    };
    for (int stage = 0; stage < 6; ++stage)
        EXPECT_FALSE(m_Device->IsShaderActive(stage)) << "no program, stage " << stage;
    for (const Case& c : cases)
    {
        GpuProgram* program = MakeProgram(c.text, c.name);
        ASSERT_NE(program, nullptr) << c.name;
        ASSERT_TRUE(program->IsSupported()) << c.name;
        Bind(program, m_Args.back()->createdParameters, nullptr);
        for (int stage = 0; stage < 6; ++stage)
            EXPECT_EQ(m_Device->IsShaderActive(stage), c.stages[stage]) << c.name << ", stage " << stage;
    }
}

// A render texture made from a template surface clones it under its own texture id:
// the clone shares the template's storage and its id names the template's GL texture,
// so either may go first and the other keeps working.
TEST_F(GLDeviceOperationTest, AClonedSurfaceSharesItsTemplatesTexture)
{
    const TextureID sourceID = m_Device->CreateTextureID();
    RenderSurfaceBase* source = m_Device->CreateRenderColorSurface(sourceID, 16, 16, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(source, nullptr);
    const TextureID cloneID = m_Device->CreateTextureID();
    RenderSurfaceBase* clone = CloneRenderSurfaceWithTextureID(*m_Device, cloneID, source);
    ASSERT_NE(FindGLTexture(cloneID), nullptr);
    const uint32_t name = FindGLTexture(sourceID)->name;
    EXPECT_EQ(FindGLTexture(cloneID)->name, name);
    EXPECT_EQ(*static_cast<GLRenderSurface*>(source)->sharedCount, 2);

    // The template goes first; the clone keeps the storage and still renders: a red
    // clear reads back red.
    m_Device->DestroyRenderSurface(source);
    EXPECT_EQ(FindGLTexture(sourceID), nullptr);
    ASSERT_NE(FindGLTexture(cloneID), nullptr);
    EXPECT_EQ(FindGLTexture(cloneID)->name, name);
    RenderTargetSetup setup;
    setup.color[0] = clone;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    ClearTo(1, 0, 0);
    std::vector<uint8_t> rgba(4);
    m_Device->CaptureScreenshot(4, 4, 1, 1, rgba.data());
    EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
    RenderTargetSetup window;
    window.color[0] = m_Device->GetBackBufferColorSurface();
    window.depth = m_Device->GetBackBufferDepthSurface();
    window.colorCount = 1;
    m_Device->SetRenderTargets(window);

    m_Device->DestroyRenderSurface(clone);
    EXPECT_EQ(FindGLTexture(cloneID), nullptr);
}

// A depth surface's storage has the bits of its depth format: 16-bit depth alone, or
// 24-bit depth with stencil; a placeholder asked without depth records no format.
TEST_F(GLDeviceOperationTest, DepthSurfacesTakeTheBitsOfTheirDepthFormat)
{
    struct Case
    {
        int depthFormat;
        int32_t graphicsFormat;
        GLint depthBits;
        GLint stencilBits;
    };
    const Case cases[] = {{1, 87, 16, 0}, {2, 89, 24, 8}};
    const GLFunctionTable& t = m_Device->GetCallLayer().Table();
    for (const Case& c : cases)
    {
        RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, c.depthFormat, 0);
        ASSERT_NE(depth, nullptr);
        const GLRenderSurface& record = *static_cast<GLRenderSurface*>(depth);
        EXPECT_EQ(record.graphicsFormat, c.graphicsFormat) << c.depthFormat;
        ASSERT_NE(record.renderbuffer, 0u) << c.depthFormat;
        GLint depthBits = -1;
        GLint stencilBits = -1;
        GL_CALL(t, glBindRenderbuffer)(GL_RENDERBUFFER, record.renderbuffer);
        GL_CALL(t, glGetRenderbufferParameteriv)(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
        GL_CALL(t, glGetRenderbufferParameteriv)(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &stencilBits);
        GL_CALL(t, glBindRenderbuffer)(GL_RENDERBUFFER, 0);
        EXPECT_EQ(depthBits, c.depthBits) << c.depthFormat;
        EXPECT_EQ(stencilBits, c.stencilBits) << c.depthFormat;
        m_Device->DestroyRenderSurface(depth);
    }
    RenderSurfaceBase* none = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 0, kSurfaceCreateNoStorage);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(static_cast<GLRenderSurface*>(none)->graphicsFormat, 0);
    EXPECT_EQ(static_cast<GLRenderSurface*>(none)->renderbuffer, 0u);
    m_Device->DestroyRenderSurface(none);
}

// The frame's statistics count a render-target switch when the targets change, not when
// the same targets are set again (a placeholder depth counting as none); a set that asks
// to be bound again counts and is bound at once.
TEST_F(GLDeviceOperationTest, RenderTargetSwitchesCountChangedTargets)
{
    RenderSurfaceBase* first = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* second = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* noDepth = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 0, kSurfaceCreateNoStorage);
    ASSERT_TRUE(first != nullptr && second != nullptr && noDepth != nullptr);
    const auto targets = [](RenderSurfaceBase* color, RenderSurfaceBase* depth, int32_t mip, uint32_t flags) {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = depth;
        setup.mipLevel = mip;
        setup.flags = flags;
        return setup;
    };
    struct Step
    {
        RenderTargetSetup setup;
        uint32_t counted;
    };
    const Step steps[] = {
        {targets(first, nullptr, 0, 0), 1},
        {targets(first, nullptr, 0, 0), 1},
        {targets(first, noDepth, 0, 0), 1},
        {targets(second, noDepth, 0, 0), 2},
        {targets(second, noDepth, 1, 0), 3},
        {targets(second, noDepth, 1, 0x10), 4},
    };
    GfxDeviceStats& stats = m_Device->GetFrameStats();
    stats.timing = true;
    stats.m_Draw.renderTargetChanges = 0;
    int index = 0;
    for (const Step& step : steps)
    {
        m_Device->SetRenderTargets(step.setup);
        EXPECT_EQ(stats.m_Draw.renderTargetChanges, step.counted) << "step " << index++;
    }
    EXPECT_FALSE(m_Device->GetCurrentBinder().IsBindingPending());
    stats.timing = false;
    m_Device->SetRenderTargets(targets(first, nullptr, 0, 0));
    EXPECT_EQ(stats.m_Draw.renderTargetChanges, 4u);
    EXPECT_TRUE(m_Device->GetCurrentBinder().IsBindingPending());
    RenderTargetSetup window;
    window.color[0] = m_Device->GetBackBufferColorSurface();
    window.depth = m_Device->GetBackBufferDepthSurface();
    window.colorCount = 1;
    m_Device->SetRenderTargets(window);
    for (RenderSurfaceBase* surface : {first, second, noDepth})
        m_Device->DestroyRenderSurface(surface);
}

// The HDR format is the half-float one only where that format can be rendered to;
// otherwise the default format.
TEST_F(GLDeviceOperationTest, TheHDRFormatFallsBackToTheDefaultFormat)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    constexpr int32_t kHalfFloatRGBA = 48;
    const uint32_t saved = caps.formatCaps[kHalfFloatRGBA];
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), 0) << "a desktop context";
    caps.formatCaps[kHalfFloatRGBA] |= 1u << kFormatUsageBit0;
    EXPECT_EQ(m_Device->GetDefaultHDRRenderTextureFormat(), 2);
    caps.formatCaps[kHalfFloatRGBA] &= ~(1u << kFormatUsageBit0);
    EXPECT_EQ(m_Device->GetDefaultHDRRenderTextureFormat(), 0);
    caps.formatCaps[kHalfFloatRGBA] = saved;
}

// The same device on the recording GL, for what the software driver cannot show:
// which call a finish, a barrier or a stereo buffer becomes, and ES back buffers.
void APIENTRY BlendBarrier() { RecordFakeGLCall("glBlendBarrier"); }
void APIENTRY DrawBuffer(GLenum buffer) { RecordFakeGLCall("glDrawBuffer", buffer); }

class FakeGLDeviceOperationTest : public FakeGLTest
{
protected:
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
    void Create(GfxRendererId renderer, std::vector<std::string> extensions = {})
    {
        fake.extensions = std::move(extensions);
        fake.overrides["glBlendBarrierKHR"] = reinterpret_cast<GLProc>(&BlendBarrier);
        fake.overrides["glDrawBuffer"] = reinterpret_cast<GLProc>(&DrawBuffer);
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(renderer, 0));
        ASSERT_NE(m_Device, nullptr);
        m_Device->SetBackBufferSize(64, 64);
        fake.ClearCalls();
    }
    void Recreate(GfxRendererId renderer, std::vector<std::string> extensions = {})
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        m_Device = nullptr;
        GetGLCaps().Clear();
        Create(renderer, std::move(extensions));
    }
    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(FakeGLDeviceOperationTest, FinishCommandsWaitsForGL)
{
    Create(kGfxRendererOpenGLCore);
    m_Device->FinishCommands();
    EXPECT_EQ(fake.Count("glFinish"), 1u);
    EXPECT_EQ(fake.Count("glFlush"), 0u);
}

// The barrier between render-target writes and later reads is GL's blend barrier, needed
// only by advanced blend equations that are not coherent.
TEST_F(FakeGLDeviceOperationTest, RenderTargetBarrierIsTheBlendBarrierOfIncoherentAdvancedBlending)
{
    struct Case
    {
        std::vector<std::string> extensions;
        size_t barriers;
    };
    const Case cases[] = {
        {{}, 0},
        {{"GL_KHR_blend_equation_advanced"}, 1},
        {{"GL_KHR_blend_equation_advanced", "GL_KHR_blend_equation_advanced_coherent"}, 0},
    };
    for (const Case& c : cases)
    {
        Recreate(kGfxRendererOpenGLCore, c.extensions);
        m_Device->RenderTargetBarrier();
        EXPECT_EQ(fake.Count("glBlendBarrier"), c.barriers) << c.extensions.size() << " extensions";
    }
}

// A stereo window's eye is its left or right back buffer; after an eye its depth is not
// kept (the framebuffer's depth and stencil are invalidated, the window's depth record
// describing a depth-stencil buffer).
TEST_F(FakeGLDeviceOperationTest, StereoEyesSelectTheirBackBufferAndDropTheirDepth)
{
    Create(kGfxRendererOpenGLCore);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 2, 0);
    static_cast<GLRenderSurface*>(m_Device->GetBackBufferDepthSurface())->graphicsFormat =
        static_cast<GLRenderSurface*>(depth)->graphicsFormat;
    m_Device->DestroyRenderSurface(depth);
    m_Device->BeginFrame();
    fake.ClearCalls();
    m_Device->SetStereoTarget(0);
    m_Device->SetStereoTarget(1);
    const std::vector<FakeGLCall> buffers = fake.CallsOf("glDrawBuffer");
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].args[0], GL_BACK_LEFT);
    EXPECT_EQ(buffers[1].args[0], GL_BACK_RIGHT);

    fake.ClearCalls();
    m_Device->EndStereoEye(1);
    const std::vector<FakeGLCall> invalidated = fake.CallsOf("glInvalidateFramebuffer");
    ASSERT_EQ(invalidated.size(), 1u);
    EXPECT_EQ(invalidated[0].args[1], 2) << "depth and stencil";
}

// The state block's eye operations: an eye's viewport and scissor reach GL without
// becoming the device's rectangles, and an eye switch uploads and binds the constant
// buffers.
TEST_F(FakeGLDeviceOperationTest, EyeRectanglesReachGLWithoutBecomingTheDevicesAndAnEyeSwitchBindsTheConstants)
{
    Create(kGfxRendererOpenGLCore);
    m_Device->BeginFrame();
    m_Device->SetViewport(RectInt{0, 0, 64, 64});
    m_Device->SetScissorRect(RectInt{0, 0, 64, 64});
    m_Device->ApplyPendingTargets();
    fake.ClearCalls();
    StereoStateClient& eyes = *m_Device;
    eyes.SetEyeViewport(RectInt{32, 0, 32, 64});
    eyes.SetEyeScissor(RectInt{32, 8, 16, 48});
    ASSERT_EQ(fake.Count("glViewport"), 1u);
    EXPECT_EQ(fake.Last("glViewport")->args, (std::vector<double>{32, 0, 32, 64}));
    ASSERT_EQ(fake.Count("glScissor"), 1u);
    EXPECT_EQ(fake.Last("glScissor")->args, (std::vector<double>{32, 8, 16, 48}));
    const auto fields = [](const RectInt& r) { return std::vector<int>{r.x, r.y, r.width, r.height}; };
    EXPECT_EQ(fields(m_Device->GetViewport()), (std::vector<int>{0, 0, 64, 64}));
    EXPECT_EQ(fields(m_Device->GetScissorRect()), (std::vector<int>{0, 0, 64, 64}));
    EXPECT_TRUE(m_Device->IsScissorEnabled());

    GLConstantBufferCache& constants = m_Device->GetConstantBufferCache();
    const float values[4] = {1, 2, 3, 4};
    const int index = constants.FindOrCreate((uint64_t(16) << 32) | 7u, values, sizeof(values));
    constants.SetBinding(index, 3);
    fake.ClearCalls();
    eyes.SetActiveEye(1, true);
    const std::vector<FakeGLCall> bindings = fake.CallsOf("glBindBufferBase");
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].args[0], GL_UNIFORM_BUFFER);
    EXPECT_EQ(bindings[0].args[1], 3);
}

void APIENTRY FramebufferTexture2DMultisample(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level, GLsizei samples)
{
    RecordFakeGLCall("glFramebufferTexture2DMultisampleEXT", target, attachment, textarget, texture, level, samples);
}

// The read framebuffer of the last glReadPixels (of the calls recorded, the read
// binding at the start given), -1 without one.
double ReadFramebufferAtReadPixels(const FakeGL& fake, double read)
{
    double atRead = -1;
    for (const FakeGLCall& call : fake.calls)
    {
        if (call.name == "glBindFramebuffer" && (call.args[0] == GL_READ_FRAMEBUFFER || call.args[0] == GL_FRAMEBUFFER))
            read = call.args[1];
        if (call.name == "glReadPixels")
            atRead = read;
    }
    return atRead;
}

// A read-back goes through a resolved copy only where multisampled renderbuffers are in
// use and the source is multisampled: a 4x target, or a back buffer whose GL sample
// count is above 0. The copy is resolved into by one blit, read and deleted, and the
// bindings are as before. With multisampled rendering into textures the target is read
// itself (GL resolves as it reads).
TEST_F(FakeGLDeviceOperationTest, AReadBackResolvesOnlyMultisampledRenderbuffers)
{
    fake.overrides["glFramebufferTexture2DMultisampleEXT"] = reinterpret_cast<GLProc>(&FramebufferTexture2DMultisample);
    struct Case
    {
        bool renderToTextureMSAA;
        bool backBuffer; // else a 4x render texture
        int windowSamples;
        bool resolved;
    };
    Create(kGfxRendererOpenGLCore);
    GetGLCaps().hasMSAA = true;
    GetGLCaps().maxSamples = 4;
    for (const Case& c : {Case{false, false, 0, true}, Case{true, false, 0, false}, Case{false, true, 4, true}, Case{false, true, 0, false}})
    {
        GetGLCaps().hasRenderToTextureMSAA = c.renderToTextureMSAA;
        fake.integers[GL_SAMPLES] = c.windowSamples;
        RenderSurfaceBase* target = nullptr;
        RenderTargetSetup setup;
        if (c.backBuffer)
        {
            setup.color[0] = m_Device->GetBackBufferColorSurface();
            setup.depth = m_Device->GetBackBufferDepthSurface();
        }
        else
        {
            target = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 4, 1, kTexDim2D, 0, 0);
            setup.color[0] = target;
        }
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->ApplyPendingTargets();
        const GLObjectRef draw = m_Device->GetCallLayer().GetBoundFramebuffer(0);
        const GLObjectRef read = m_Device->GetCallLayer().GetBoundFramebuffer(1);
        std::vector<uint8_t> pixels(16 * 16 * 4);
        constexpr TextureFormat kRGBA32 = 4;
        ImageReference image(16, 16, 16 * 4, kRGBA32, pixels.data());
        fake.ClearCalls();
        EXPECT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
        const std::string label = std::string(c.backBuffer ? "back buffer" : "4x target") + (c.renderToTextureMSAA ? ", into textures" : "") +
            ", window samples " + std::to_string(c.windowSamples);
        EXPECT_EQ(fake.Count("glBlitFramebuffer"), c.resolved ? 1u : 0u) << label;
        const double readFrom = ReadFramebufferAtReadPixels(fake, double(read.name));
        if (c.resolved)
        {
            EXPECT_NE(readFrom, double(draw.name)) << label;
            ASSERT_EQ(fake.Count("glDeleteFramebuffers"), 1u) << label;
            EXPECT_EQ(fake.Last("glDeleteFramebuffers")->args[1], readFrom) << "the copy's framebuffer goes with it; " << label;
        }
        else
        {
            EXPECT_EQ(readFrom, double(draw.name)) << label;
        }
        EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, draw.name) << label;
        EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(1).name, read.name) << label;
        if (target != nullptr)
        {
            m_Device->SetRenderTargets(RenderTargetSetup{{m_Device->GetBackBufferColorSurface()}, m_Device->GetBackBufferDepthSurface(), 1});
            m_Device->DestroyRenderSurface(target);
        }
    }
    fake.integers[GL_SAMPLES] = 0;
}

// A whole-surface grab from a 4x target into a texture of its format is one resolve
// blit where multisampled renderbuffers are in use. With multisampled rendering into
// textures there is nothing to resolve: the target's own texture is drawn into the
// grab's.
TEST_F(FakeGLDeviceOperationTest, AWholeGrabFromAMultisampledTargetResolvesOnlyRenderbuffers)
{
    fake.overrides["glFramebufferTexture2DMultisampleEXT"] = reinterpret_cast<GLProc>(&FramebufferTexture2DMultisample);
    Create(kGfxRendererOpenGLCore);
    GetGLCaps().hasMSAA = true;
    GetGLCaps().maxSamples = 4;
    for (const bool intoTextures : {false, true})
    {
        GetGLCaps().hasRenderToTextureMSAA = intoTextures;
        RenderSurfaceBase* target = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 4, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 1, 1, kTexDim2D, 0, 0);
        ASSERT_EQ(static_cast<GLRenderSurface*>(target)->graphicsFormat, static_cast<GLRenderSurface*>(grabbed)->graphicsFormat);
        m_Device->SetRenderTargets(RenderTargetSetup{{target}, nullptr, 1});
        m_Device->ApplyPendingTargets();
        fake.ClearCalls();
        m_Device->GrabIntoRenderTexture(grabbed, 0, 0, 16, 16);
        EXPECT_EQ(fake.Count("glBlitFramebuffer"), intoTextures ? 0u : 1u) << intoTextures;
        EXPECT_EQ(fake.Count("glDrawElements"), intoTextures ? 1u : 0u) << intoTextures;
        EXPECT_EQ(fake.Count("glCopyTexSubImage2D") + fake.Count("glReadPixels"), 0u) << intoTextures;
        m_Device->SetRenderTargets(RenderTargetSetup{{m_Device->GetBackBufferColorSurface()}, m_Device->GetBackBufferDepthSurface(), 1});
        m_Device->DestroyRenderSurface(target);
        m_Device->DestroyRenderSurface(grabbed);
    }
}

// An ES context with a 5-6-5 back buffer renders to 16-bit textures by default.
void APIENTRY CopyTexSubImage2D(GLenum target, GLint level, GLint dx, GLint dy, GLint x, GLint y, GLsizei w, GLsizei h)
{
    RecordFakeGLCall("glCopyTexSubImage2D", target, level, dx, dy, x, y, w, h);
}

// A grab on OpenGL ES into an RGBA8 texture copies with glCopyTexSubImage2D only where
// GL can copy between the two formats: from an RGBA8 back buffer. A 5-6-5 back buffer
// has no alpha channel and is blitted; a half-float target is of another class than the
// bytes and, where multisampled renderbuffers are not in use, is read back (as floats,
// all GL reads of it) and uploaded as bytes; where they are, a blit converts it into a
// temporary RGBA8 copy, which is then drawn into the texture.
TEST_F(FakeGLDeviceOperationTest, AGrabOnESCopiesOnlyWhereGLCan)
{
    constexpr uint32_t kRedBits = 0x0D52, kGreenBits = 0x0D53, kBlueBits = 0x0D54;
    fake.overrides["glCopyTexSubImage2D"] = reinterpret_cast<GLProc>(&CopyTexSubImage2D);
    struct Case
    {
        int redBits, greenBits, blueBits;
        int sourceFormat; // render-texture format of a target to grab from; -1: the back buffer
        bool renderbufferMSAA;
        const char* expected;
    };
    const Case cases[] = {
        {8, 8, 8, -1, true, "glCopyTexSubImage2D"},
        {5, 6, 5, -1, true, "glBlitFramebuffer"},
        {8, 8, 8, 2, false, "glReadPixels"},
        {8, 8, 8, 2, true, "glBlitFramebuffer"},
    };
    const char* const ways[] = {"glCopyTexSubImage2D", "glBlitFramebuffer", "glReadPixels"};
    bool first = true;
    for (const Case& c : cases)
    {
        fake.major = 3;
        fake.minor = 0;
        fake.version = "OpenGL ES 3.0 X";
        fake.integers[kRedBits] = c.redBits;
        fake.integers[kGreenBits] = c.greenBits;
        fake.integers[kBlueBits] = c.blueBits;
        if (first)
            Create(kGfxRendererOpenGLES3x);
        else
            Recreate(kGfxRendererOpenGLES3x);
        first = false;
        ASSERT_TRUE(GetGLCaps().hasBlitFramebuffer);
        ASSERT_FALSE(GetGLCaps().hasRenderToTextureMSAA);
        GetGLCaps().hasMSAA = c.renderbufferMSAA;
        RenderSurfaceBase* source = nullptr;
        if (c.sourceFormat >= 0)
        {
            source = m_Device->CreateRenderColorSurface(0, 32, 32, 1, 1, kTexDim2D, c.sourceFormat, 0);
            RenderTargetSetup setup;
            setup.color[0] = source;
            setup.colorCount = 1;
            m_Device->SetRenderTargets(setup);
        }
        const TextureID texture = m_Device->CreateTextureID();
        RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(texture, 16, 16, 1, 1, kTexDim2D, 0, 0);
        ASSERT_EQ(static_cast<GLRenderSurface*>(grabbed)->graphicsFormat, 8);
        fake.ClearCalls();
        m_Device->GrabIntoRenderTexture(grabbed, 4, 4, 16, 16);
        for (const char* way : ways)
        {
            EXPECT_EQ(fake.Count(way), strcmp(way, c.expected) == 0 ? 1u : 0u) << c.redBits << " " << c.sourceFormat << " " << way;
        }
        if (strcmp(c.expected, "glBlitFramebuffer") == 0 && c.sourceFormat >= 0)
        {
            ASSERT_NE(fake.Last("glBlitFramebuffer"), nullptr);
            EXPECT_EQ(fake.Last("glBlitFramebuffer")->args, (std::vector<double>{0, 0, 32, 32, 0, 0, 32, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST}))
                << "the whole target into the copy";
            EXPECT_EQ(fake.Count("glDrawElements"), 1u) << "the copy drawn into the texture";
        }
        else if (strcmp(c.expected, "glBlitFramebuffer") == 0 && fake.Last("glBlitFramebuffer") != nullptr)
        {
            EXPECT_EQ(fake.Last("glBlitFramebuffer")->args, (std::vector<double>{4, 4, 20, 20, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST}));
        }
        if (strcmp(c.expected, "glReadPixels") == 0)
        {
            ASSERT_NE(fake.Last("glReadPixels"), nullptr);
            EXPECT_EQ(std::vector<double>(fake.Last("glReadPixels")->args.begin(), fake.Last("glReadPixels")->args.begin() + 6),
                (std::vector<double>{4, 4, 16, 16, GL_RGBA, GL_FLOAT}))
                << "OpenGL ES reads a floating-point target as floats";
            ASSERT_NE(fake.Last("glTexSubImage2D"), nullptr) << "the bytes are uploaded into the texture";
            EXPECT_EQ(fake.Last("glTexSubImage2D")->args[4], 16);
        }
        if (source != nullptr)
        {
            RenderTargetSetup back;
            back.color[0] = m_Device->GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = m_Device->GetBackBufferDepthSurface();
            m_Device->SetRenderTargets(back);
            m_Device->DestroyRenderSurface(source);
        }
        m_Device->DestroyRenderSurface(grabbed);
    }
}

// A buffer's pool kind follows its kind and update mode; only the mode that keeps its
// storage (3) and compute buffers have GL storage before the first write; append and
// counter buffers get a 4-byte counter. On an ES 3.0 context, without compute, a compute
// buffer gets nothing.
TEST_F(FakeGLDeviceOperationTest, BuffersTakeTheirStorageByKindAndMode)
{
    struct Case
    {
        const char* name;
        int32_t target, usage;
        int32_t usageKind;
        bool storageAtOnce, counter;
    };
    const Case cases[] = {
        {"vertex, mode 0", 1, 0, 0, false, false},
        {"vertex, mode 2", 1, 2, 2, false, false},
        {"vertex, mode 3", 1, 3, 3, true, false},
        {"vertex, mode past 3", 1, 7, 1, false, false},
        {"index, mode 1", 2, 1, 5, false, false},
        {"index, mode past 2", 2, 5, 5, false, false},
        {"structured", 0x4, 0, 9, true, false},
        {"append", 0x10, 0, 9, true, true},
        {"counter", 0x20, 0, 9, true, true},
    };
    Create(kGfxRendererOpenGLCore);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GfxBufferDesc desc;
        desc.size = 256;
        desc.target = c.target;
        desc.usage = c.usage;
        desc.stride = 4;
        GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
        const GLDeviceBuffer& gl = *static_cast<GLDeviceBuffer*>(buffer);
        ASSERT_NE(gl.m_Storage, nullptr);
        EXPECT_EQ(gl.m_UsageKind, c.usageKind);
        EXPECT_EQ(gl.m_Storage->HasStorage(), c.storageAtOnce);
        EXPECT_EQ(gl.m_Counter != nullptr, c.counter);
        if (gl.m_Counter != nullptr)
        {
            EXPECT_EQ(gl.m_Counter->GetSize(), 4u);
            EXPECT_TRUE(gl.m_Counter->HasStorage()) << "zero-filled at creation";
        }
        m_Device->DeleteBuffer(buffer);
    }

    fake.major = 3;
    fake.minor = 0;
    fake.version = "OpenGL ES 3.0 X";
    Recreate(kGfxRendererOpenGLES3x);
    GfxBufferDesc desc;
    desc.size = 256;
    desc.target = 0x10;
    desc.stride = 4;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    const GLDeviceBuffer& gl = *static_cast<GLDeviceBuffer*>(buffer);
    EXPECT_EQ(gl.m_Storage, nullptr);
    EXPECT_EQ(gl.m_Counter, nullptr);
    EXPECT_EQ(m_Device->GetNativeBufferPointer(buffer), nullptr);
    m_Device->DeleteBuffer(buffer);
}

TEST_F(FakeGLDeviceOperationTest, AnES565BackBufferMakesRGB565TheDefaultFormat)
{
    constexpr uint32_t kRedBits = 0x0D52, kGreenBits = 0x0D53, kBlueBits = 0x0D54;
    fake.major = 3;
    fake.minor = 0;
    fake.version = "OpenGL ES 3.0 X";
    fake.integers[kRedBits] = 5;
    fake.integers[kGreenBits] = 6;
    fake.integers[kBlueBits] = 5;
    Create(kGfxRendererOpenGLES3x);
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), 4);
    fake.integers[kRedBits] = 8;
    fake.integers[kGreenBits] = 8;
    fake.integers[kBlueBits] = 8;
    Recreate(kGfxRendererOpenGLES3x);
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), 0);
}
} // namespace
