#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

namespace
{
GLContextIdentity s_Identity = kFakeGLContext;
GLContextIdentity ReadIdentity()
{
    return s_Identity;
}

GLContext s_First;
GLContext s_Second;
bool Activate(const GLContext* context)
{
    s_Identity = context == &s_Second ? kFakeGLContext + 1 : kFakeGLContext;
    return true;
}

class GLContextSwitchTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        s_Identity = kFakeGLContext;
        SetGLContextIdentityReader(&ReadIdentity);
        SetGLContextActivator(&Activate);
        SetMasterGraphicsContext(&s_First);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
    }
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        SetGLContextIdentityReader(nullptr);
        FakeGLTest::TearDown();
    }
    std::vector<double> DeletedFramebuffers() const
    {
        std::vector<double> names;
        for (const FakeGLCall& call : fake.CallsOf("glDeleteFramebuffers"))
            names.push_back(call.args[1]);
        return names;
    }
    GfxDeviceGLES* m_Device = nullptr;
};

// Framebuffers are not shared between contexts: a surface destroyed while one
// context is current deletes that context's framebuffer at once and the other's
// when the other becomes current again.
TEST_F(GLContextSwitchTest, FramebuffersOfOtherContextsGoWhenTheirContextIsActivated)
{
    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(texture, 8, 8, 1, 1, kTexDim2D, 0, 0);
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->ApplyPendingTargets();
    const GLObjectRef first = m_Device->GetCallLayer().GetBoundFramebuffer(0);
    EXPECT_EQ(first.context, kFakeGLContext);

    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    m_Device->SetRenderTargets(setup);
    m_Device->ApplyPendingTargets();
    const GLObjectRef second = m_Device->GetCallLayer().GetBoundFramebuffer(0);
    EXPECT_EQ(second.context, kFakeGLContext + 1);
    EXPECT_NE(second.name, first.name);

    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_First));
    fake.ClearCalls();
    m_Device->DestroyRenderSurface(surface);
    EXPECT_EQ(DeletedFramebuffers(), (std::vector<double>{double(first.name)}));
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    EXPECT_EQ(DeletedFramebuffers(), (std::vector<double>{double(first.name), double(second.name)}));
    // Once only.
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_First));
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    EXPECT_EQ(DeletedFramebuffers().size(), 2u);
}

// A device that counts the thread-ownership hand-overs asked of it.
class OwnershipCountingDevice : public NullGfxDevice
{
public:
    void AcquireThreadOwnership() override { ++acquired; }
    void ReleaseThreadOwnership() override { ++released; }
    int acquired = 0;
    int released = 0;
};

int s_PresentHooks = 0;
void CountPresent()
{
    ++s_PresentHooks;
}

// A thread that does not own the real device takes its ownership around a present,
// also for a null handle, which presents nothing; the owner takes nothing.
TEST_F(GLContextSwitchTest, PresentingFromAnotherThreadTakesTheDeviceOwnership)
{
    OwnershipCountingDevice counting;
    SetGfxDeviceForThread(&counting);
    SetGLPresentHook(&CountPresent);
    s_PresentHooks = 0;
    struct Case
    {
        bool owner;
        GLContext* context;
        int handOvers;
        int presents;
    };
    for (const Case& c : {Case{false, nullptr, 1, 0}, Case{false, &s_First, 2, 1}, Case{true, &s_First, 2, 2}})
    {
        SetRealGfxDeviceOwner(c.owner ? GetCurrentGfxThreadID() : GetCurrentGfxThreadID() + 1);
        const uint32_t frame = GetGLBufferPool().GetCurrentFrame();
        PresentGraphicsContext(c.context);
        EXPECT_EQ(counting.acquired, c.handOvers) << c.owner;
        EXPECT_EQ(counting.released, c.handOvers) << c.owner;
        EXPECT_EQ(s_PresentHooks, c.presents) << c.owner;
        EXPECT_EQ(GetGLBufferPool().GetCurrentFrame() - frame, c.context != nullptr ? 1u : 0u) << c.owner;
    }
    SetGLPresentHook(nullptr);
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    SetGfxDeviceForThread(nullptr);
}

// Binding a display's output: nothing for a closed output or one beyond the table.
TEST_F(GLContextSwitchTest, BindingAClosedOrUnknownDisplayGivesZero)
{
    for (const int display : {0, 1, 8, -1})
        EXPECT_EQ(m_Device->SetActiveDisplay(display), 0) << display;
}

// A default vertex array that GL no longer knows is made again when the state is
// reset, and bound; a known one is kept.
TEST_F(GLContextSwitchTest, ALostDefaultVertexArrayIsMadeAgain)
{
    fake.ClearCalls();
    m_Device->InvalidateState();
    EXPECT_EQ(fake.Count("glGenVertexArrays"), 0u);
    ASSERT_NE(fake.Last("glBindVertexArray"), nullptr);
    const double first = fake.Last("glBindVertexArray")->args[0];
    fake.lostVertexArrays.insert(uint32_t(first));
    m_Device->InvalidateState();
    EXPECT_EQ(fake.Count("glGenVertexArrays"), 1u);
    EXPECT_NE(fake.Last("glBindVertexArray")->args[0], first);
}
}
