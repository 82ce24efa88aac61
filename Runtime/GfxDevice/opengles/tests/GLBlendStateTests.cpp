/*
 * Checks which GL calls blend state and sRGB write changes produce, by running the real code
 * against the recording fake and reading its call log. The blend tests hand a call layer straight
 * to ApplyGLBlendState, while the sRGB tests create a whole device. In both, the fake's version,
 * extensions and overrides must be set before the layer or device is initialised. Counts add up
 * over a test until ClearCalls, so each expectation depends on what ran before it.
 */
#include "Runtime/GfxDevice/opengles/GLBlendState.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/memory/Allocation.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

namespace
{
// Needs an installed fake, as it does not check for null. The functions below use it to log under
// the GL name that the tests count.
void Push(const char* name, std::vector<double> args)
{
    FakeGL::Current()->calls.push_back(FakeGLCall{name, std::move(args)});
}
void APIENTRY ColorMaski(GLuint i, GLboolean r, GLboolean g, GLboolean b, GLboolean a) { Push("glColorMaski", {double(i), double(r), double(g), double(b), double(a)}); }
void APIENTRY BlendFuncSeparatei(GLuint i, GLenum a, GLenum b, GLenum c, GLenum d) { Push("glBlendFuncSeparatei", {double(i), double(a), double(b), double(c), double(d)}); }
void APIENTRY BlendEquationSeparatei(GLuint i, GLenum a, GLenum b) { Push("glBlendEquationSeparatei", {double(i), double(a), double(b)}); }
void APIENTRY BlendEquationi(GLuint i, GLenum a) { Push("glBlendEquationi", {double(i), double(a)}); }
void APIENTRY BlendEquation(GLenum a) { Push("glBlendEquation", {double(a)}); }

class GLBlendStateTest : public FakeGLTest
{
protected:
    // The fake is filled in before InitAndReset, so whatever the layer looks up or queries there
    // already sees these functions and extensions. A second call replaces the extension list.
    void Start(std::vector<std::string> extensions)
    {
        fake.extensions = std::move(extensions);
        fake.overrides["glColorMaski"] = reinterpret_cast<GLProc>(&ColorMaski);
        fake.overrides["glBlendFuncSeparatei"] = reinterpret_cast<GLProc>(&BlendFuncSeparatei);
        fake.overrides["glBlendEquationSeparatei"] = reinterpret_cast<GLProc>(&BlendEquationSeparatei);
        fake.overrides["glBlendEquationi"] = reinterpret_cast<GLProc>(&BlendEquationi);
        fake.overrides["glBlendEquation"] = reinterpret_cast<GLProc>(&BlendEquation);
        InitAndReset(layer, kGLLevelCore45);
    }
    static GfxBlendState Alpha()
    {
        GfxBlendState state = {};
        for (GfxBlendTargetDesc& target : state.renderTarget)
            target = GfxBlendTargetDesc{15, 5, 10, 1, 0, 0, 0, 0}; // src alpha, one minus src alpha
        return state;
    }
    GLCallLayer layer;
};

TEST_F(GLBlendStateTest, PerTargetBlendingSetsEachActiveTargetAndThenOnlyWhatChanged)
{
    Start({});
    GfxBlendState state = Alpha();
    state.separateMRTBlend = 1;
    state.renderTarget[1].blendOp = 1; // subtract on the second target
    // With no previous state everything is sent, once for each of the two active targets.
    ApplyGLBlendState(layer, nullptr, false, state, true, 2);
    EXPECT_EQ(fake.Count("glColorMaski"), 2u);
    EXPECT_EQ(fake.Count("glBlendFuncSeparatei"), 2u);
    const auto equations = fake.CallsOf("glBlendEquationSeparatei");
    ASSERT_EQ(equations.size(), 2u);
    // Only blendOp was changed on target 1, so its colour equation is subtract while its alpha
    // equation stays add.
    EXPECT_EQ(equations[1].args, (std::vector<double>{1, GL_FUNC_SUBTRACT, GL_FUNC_ADD}));
    EXPECT_EQ(fake.Count("glBlendFuncSeparate"), 0u);

    fake.ClearCalls();
    GfxBlendState next = state;
    // Mask 8 is red alone, hence the expected {1, 1, 0, 0, 0}: target 1, red on, the rest off.
    // Target 0 is unchanged and gets no call.
    next.renderTarget[1].writeMask = 8;
    ApplyGLBlendState(layer, &state, true, next, true, 2);
    EXPECT_EQ(fake.Count("glColorMaski"), 1u);
    EXPECT_EQ(fake.Last("glColorMaski")->args, (std::vector<double>{1, 1, 0, 0, 0}));
    EXPECT_EQ(fake.Count("glBlendFuncSeparatei"), 0u);
    EXPECT_EQ(fake.Count("glBlendEquationSeparatei"), 0u);
}

TEST_F(GLBlendStateTest, AdvancedEquationsNeedTheirExtension)
{
    GfxBlendState state = Alpha();
    state.renderTarget[0].blendOp = 21; // multiply
    // Colour and alpha ask for the same operation because GL takes an advanced equation only
    // through glBlendEquation, which sets both at once.
    state.renderTarget[0].blendOpAlpha = 21;
    Start({});
    ApplyGLBlendState(layer, nullptr, false, state, true, 1);
    // Without the extension neither form is called, so the unsupported equation never reaches GL.
    EXPECT_EQ(fake.Count("glBlendEquation") + fake.Count("glBlendEquationSeparate"), 0u);
    Start({"GL_KHR_blend_equation_advanced"});
    ApplyGLBlendState(layer, nullptr, false, state, true, 1);
    EXPECT_EQ(fake.Count("glBlendEquationSeparate"), 0u);
    ASSERT_EQ(fake.Count("glBlendEquation"), 1u);
    EXPECT_EQ(fake.Last("glBlendEquation")->args[0], GL_MULTIPLY_KHR);
}

class GLSRGBWriteTest : public FakeGLTest
{
protected:
    void TearDown() override
    {
        // The device goes first, while the context and activator it was created with are still in
        // place. The base class comes last.
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
    void Create(GfxRendererId renderer)
    {
        // Accepts every activation without touching a real context. It is installed before the
        // master context and the device, so it covers their setup.
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(renderer, 0));
        ASSERT_NE(m_Device, nullptr);
        // Drops the calls made during creation, so tests count only their own.
        fake.ClearCalls();
    }
    size_t SRGBCalls() const
    {
        size_t count = 0;
        // The name is tested first, so args[0] is read only from calls that carry a capability.
        for (const FakeGLCall& call : fake.calls)
            if ((call.name == "glEnable" || call.name == "glDisable") && call.args[0] == GL_FRAMEBUFFER_SRGB)
                ++count;
        return count;
    }
    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(GLSRGBWriteTest, OneCallPerChangeAndNoneWhereItCannotBeSwitched)
{
    Create(kGfxRendererOpenGLCore);
    m_Device->SetSRGBWrite(true);
    m_Device->SetSRGBWrite(true);
    // The repeated request makes no call of its own.
    EXPECT_EQ(SRGBCalls(), 1u);
    EXPECT_TRUE(m_Device->GetSRGBWrite());
    m_Device->SetSRGBWrite(false);
    // Cumulative: one enable from before plus this disable.
    EXPECT_EQ(SRGBCalls(), 2u);
    EXPECT_FALSE(m_Device->GetSRGBWrite());
}

TEST_F(GLSRGBWriteTest, AnES3ContextWithoutWriteControlMakesNoCall)
{
    // Set before Create, because the device takes its capabilities from the context it starts on.
    fake.major = 3;
    fake.minor = 0;
    fake.version = "OpenGL ES 3.0 X";
    Create(kGfxRendererOpenGLES3x);
    ASSERT_FALSE(GetGLCaps().hasSRGBWriteControl);
    m_Device->SetSRGBWrite(true);
    EXPECT_EQ(SRGBCalls(), 0u);
    // The request is not remembered either: the getter reports the state in effect, not the one
    // asked for.
    EXPECT_FALSE(m_Device->GetSRGBWrite());
}
}
