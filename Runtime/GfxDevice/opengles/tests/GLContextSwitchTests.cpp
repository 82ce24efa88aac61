#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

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
    // An 8x8 colour surface made the only render target and bound; its setup.
    RenderTargetSetup BindColorSurface()
    {
        RenderTargetSetup setup;
        setup.color[0] = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->ApplyPendingTargets();
        return setup;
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
    const RenderTargetSetup setup = BindColorSurface();
    RenderSurfaceBase* surface = setup.color[0];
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
// Surfaces standing in for the back buffer belong to the context they were set in:
// another context's back buffer is its own window, and the first context finds its
// stand-in again when it is current again.
TEST_F(GLContextSwitchTest, AStandInIsTheBackBufferOfItsOwnContextOnly)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 2, 0);
    m_Device->SetBackBufferColorDepthSurface(color, depth);
    // What binding the back buffer binds in the current context.
    const auto bindBackBuffer = [&] {
        RenderTargetSetup setup;
        setup.color[0] = m_Device->GetBackBufferColorSurface();
        setup.depth = m_Device->GetBackBufferDepthSurface();
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->ApplyPendingTargets();
        return m_Device->GetCallLayer().GetBoundFramebuffer(0);
    };
    const GLObjectRef standIn = bindBackBuffer();
    EXPECT_NE(standIn.name, 0u);
    EXPECT_EQ(m_Device->GetBackBufferColorSurface()->textureID, color->textureID);

    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    EXPECT_EQ(m_Device->GetBackBufferStandInColor(), nullptr);
    EXPECT_EQ(bindBackBuffer(), (GLObjectRef{0, kFakeGLContext + 1})) << "the second context's window";
    EXPECT_EQ(m_Device->GetBackBufferColorSurface()->textureID, TextureID(0)) << "the records describe the window";
    EXPECT_TRUE(m_Device->GetBackBufferColorSurface()->backBuffer);

    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_First));
    EXPECT_EQ(m_Device->GetBackBufferStandInColor(), color);
    EXPECT_EQ(bindBackBuffer(), standIn);
    EXPECT_EQ(m_Device->GetBackBufferColorSurface()->textureID, color->textureID);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
    EXPECT_EQ(m_Device->GetBackBufferStandInColor(), nullptr);
}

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

// The set selects one record per context; handle 1 names the master's, which is the
// first record made (keyed by the handle itself while the set is empty), and moves
// the call layer to the platform's current context. Erasing drops a record and its
// vertex array; an unknown handle changes nothing.
TEST_F(GLContextSwitchTest, TheContextSetSelectsTheMastersRecordByHandleOne)
{
    GLCallLayer& layer = m_Device->GetCallLayer();
    GLContextSet set(layer);
    const GLContextIdentity other = kFakeGLContext + 7;
    // Each step's context is the one current on the thread (the platform's).
    struct Step
    {
        GLContextIdentity handle;
        GLContextIdentity platformContext;
        size_t records;
        int sameAs; // the step whose record is selected again, or -1
    };
    const Step steps[] = {
        {kGLMasterContextHandle, kFakeGLContext, 1, -1},
        {other, other, 2, -1},
        {kGLMasterContextHandle, kFakeGLContext + 3, 2, 0},
        {other, other, 2, 1},
        {other, other, 2, 1},
    };
    std::vector<GLContextRecord*> selected;
    for (const Step& step : steps)
    {
        s_Identity = step.platformContext;
        fake.ClearCalls();
        GLContextRecord* record = &set.MakeCurrent(step.handle);
        selected.push_back(record);
        const size_t index = selected.size() - 1;
        EXPECT_EQ(layer.GetCurrentContext(), step.platformContext) << index;
        EXPECT_EQ(set.GetRecordCount(), step.records) << index;
        EXPECT_EQ(&set.GetCurrent(), record) << index;
        EXPECT_EQ(&record->binder, &set.GetCurrent().binder) << index;
        if (step.sameAs >= 0)
            EXPECT_EQ(record, selected[size_t(step.sameAs)]) << index;
        else
            EXPECT_NE(std::count(selected.begin(), selected.end(), record), 2) << index;
        // The call layer's state is reset for the selected context.
        EXPECT_GT(fake.Count("glBindFramebuffer"), 0u) << index;
    }
    EXPECT_TRUE(set.Contains(kGLMasterContextHandle));

    s_Identity = other;
    const GLObjectRef vertexArray = set.GetVertexArray(other);
    ASSERT_NE(vertexArray.name, 0u);
    fake.ClearCalls();
    set.EraseContext(kFakeGLContext + 99);
    EXPECT_EQ(set.GetRecordCount(), 2u);
    set.EraseContext(other);
    EXPECT_EQ(set.GetRecordCount(), 1u);
    EXPECT_FALSE(set.Contains(other));
    ASSERT_EQ(fake.Count("glDeleteVertexArrays"), 1u);
    // With the selected record gone, the call layer's context is selected again.
    s_Identity = kFakeGLContext;
    layer.SetCurrentContext(kFakeGLContext);
    EXPECT_EQ(set.GetCurrentHandle(), kNoGLContext);
    set.GetCurrent();
    EXPECT_EQ(set.GetCurrentHandle(), kFakeGLContext);
    // Handle 1 still selects the master's record after another was erased.
    EXPECT_EQ(&set.MakeCurrent(kGLMasterContextHandle), selected[0]);
}

// After the state was lost every binder forgets its framebuffers without deleting
// them in GL and keeps the window's; nothing stays selected, and the device binds
// the back buffer again.
TEST_F(GLContextSwitchTest, ResettingEveryContextForgetsTheirFramebuffersWithoutGL)
{
    const RenderTargetSetup setup = BindColorSurface();
    RenderSurfaceBase* surface = setup.color[0];
    GLFramebufferBinder& binder = m_Device->GetCurrentBinder();
    EXPECT_EQ(binder.GetFramebufferCount(), 2u);
    ASSERT_NE(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, 0u);

    GLContextSet set(m_Device->GetCallLayer());
    set.MakeCurrent(kFakeGLContext);
    set.MakeCurrent(kFakeGLContext + 1);
    set.GetCurrent().binder.FindOrCreateFramebuffer(setup);
    EXPECT_EQ(set.GetCurrent().binder.GetFramebufferCount(), 2u);
    fake.ClearCalls();
    set.ResetAll();
    EXPECT_EQ(fake.Count("glDeleteFramebuffers"), 0u);
    EXPECT_EQ(set.GetCurrentHandle(), kNoGLContext);
    EXPECT_EQ(set.Get(kFakeGLContext + 1).binder.GetFramebufferCount(), 1u);
    EXPECT_EQ(set.Get(kFakeGLContext).binder.GetFramebufferCount(), 1u);
    // The window's setup still finds the window.
    EXPECT_EQ(set.Get(kFakeGLContext).binder.GetFramebufferForColor(m_Device->GetBackBufferColorSurface()).name, 0u);
    EXPECT_EQ(fake.Count("glGenFramebuffers"), 0u);
    m_Device->DestroyRenderSurface(surface);
}

// The window's own setup is in every binder's cache as the window framebuffer: asking
// for it (as a resolve or a grab of the back buffer does) makes no framebuffer.
TEST_F(GLContextSwitchTest, TheWindowsSetupFindsTheWindowFramebuffer)
{
    GLFramebufferBinder& binder = m_Device->GetCurrentBinder();
    fake.ClearCalls();
    const GLObjectRef window = binder.FindOrCreateFramebuffer(binder.GetBackBufferSetup());
    EXPECT_EQ(window.name, 0u);
    EXPECT_EQ(binder.GetFramebufferForColor(m_Device->GetBackBufferColorSurface()).name, 0u);
    EXPECT_EQ(fake.Count("glGenFramebuffers"), 0u);
}

// The window code reaches the binder of the real device's current context; there is
// none without a GL device.
TEST_F(GLContextSwitchTest, TheWindowCodeReachesTheCurrentContextsBinder)
{
    struct Restore
    {
        ~Restore() { SetRealGfxDevice(nullptr); }
    } restore;
    SetRealGfxDevice(nullptr);
    EXPECT_EQ(GetGLFramebufferBinder(), nullptr);
    NullGfxDevice null;
    SetRealGfxDevice(&null);
    EXPECT_EQ(GetGLFramebufferBinder(), nullptr);
    SetRealGfxDevice(m_Device);
    EXPECT_EQ(GetGLFramebufferBinder(), &m_Device->GetCurrentBinder());
    GLFramebufferBinder* first = GetGLFramebufferBinder();
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    EXPECT_NE(GetGLFramebufferBinder(), first);
    EXPECT_EQ(GetGLFramebufferBinder(), &m_Device->GetCurrentBinder());
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_First));
    EXPECT_EQ(GetGLFramebufferBinder(), first);
}

// A target with automatic mipmaps that was rendered in one context gets its chain when
// another context becomes current, not only at the next binding of targets.
TEST_F(GLContextSwitchTest, ASwitchBuildsTheMipmapsOfTargetsRenderedBeforeIt)
{
    RenderTargetSetup setup;
    setup.color[0] = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, kGLSurfaceMipmaps | kGLSurfaceAutoMipmaps);
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->ApplyPendingTargets();
    fake.ClearCalls();
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_Second));
    EXPECT_EQ(fake.CallsOf("glGenerateMipmap").size(), 1u);
    // Built once: the next switch has nothing left to build.
    m_Device->SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(&s_First));
    EXPECT_EQ(fake.CallsOf("glGenerateMipmap").size(), 1u);
    m_Device->DestroyRenderSurface(setup.color[0]);
}

int s_MasterDestroys = 0;
bool s_MasterSetAtDestroy = false;
void CountMasterDestroy()
{
    ++s_MasterDestroys;
    s_MasterSetAtDestroy = GetMasterGraphicsContext() == &s_First;
    SetMasterGraphicsContext(nullptr);
}

// The device's shutdown hands the master context to the window layer, which made it,
// once and last; a device whose Init found no master hands nothing over, and without
// the window layer's hook the master stays with whoever set it.
TEST_F(FakeGLTest, TheDevicesShutdownHasTheWindowLayerDestroyTheMaster)
{
    struct Case
    {
        bool master;
        bool hook;
        int destroys;
    };
    for (const Case& c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 0}})
    {
        s_MasterDestroys = 0;
        s_MasterSetAtDestroy = false;
        SetGLContextIdentityReader(&ReadIdentity);
        SetGLContextActivator(&Activate);
        SetGLWindowContextHooks(GLWindowContextHooks{c.hook ? &CountMasterDestroy : nullptr});
        SetMasterGraphicsContext(c.master ? &s_First : nullptr);
        GfxDevice* device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        EXPECT_EQ(device != nullptr, c.master);
        if (device != nullptr)
        {
            EXPECT_EQ(s_MasterDestroys, 0);
            QuarnDelete(device, kMemGfxDevice);
        }
        EXPECT_EQ(s_MasterDestroys, c.destroys) << c.master << c.hook;
        EXPECT_EQ(s_MasterSetAtDestroy, c.destroys != 0);
        EXPECT_EQ(GetMasterGraphicsContext(), c.master && !c.hook ? &s_First : nullptr);
        SetGLWindowContextHooks(GLWindowContextHooks{});
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        SetGLContextIdentityReader(nullptr);
    }
}

int s_MasterCreations = 0;
int s_LevelAtCreation = 0;
void CreateFirstAsMaster()
{
    ++s_MasterCreations;
    s_LevelAtCreation = GetMasterGraphicsContextLevel();
    SetMasterGraphicsContext(&s_First);
}

// Asked for the master when there is none, the window layer creates it (at the level
// the device's Init asked for); asking whether one exists creates nothing.
TEST_F(FakeGLTest, TheMasterIsCreatedWhenFirstAskedFor)
{
    SetGLContextIdentityReader(&ReadIdentity);
    SetGLContextActivator(&Activate);
    SetMasterGraphicsContext(nullptr);
    s_MasterCreations = 0;
    GLWindowContextHooks hooks;
    hooks.createMaster = &CreateFirstAsMaster;
    SetGLWindowContextHooks(hooks);
    EXPECT_FALSE(HasMasterGraphicsContext());
    EXPECT_EQ(s_MasterCreations, 0);
    GfxDevice* device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, kGLLevelCore45);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(s_MasterCreations, 1);
    EXPECT_EQ(s_LevelAtCreation, kGLLevelCore45);
    EXPECT_EQ(GetMasterGraphicsContext(), &s_First);
    EXPECT_EQ(s_MasterCreations, 1);
    QuarnDelete(device, kMemGfxDevice);
    SetGLWindowContextHooks(GLWindowContextHooks{});
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
    SetGLContextIdentityReader(nullptr);
}

// A context that cannot be made current is said, with its GL context, and the
// caller hears false.
TEST(GLContextActivation, AFailedMakeCurrentIsSaid)
{
    SetGLContextActivator([](const GLContext*) { return false; });
    GLContext context;
    context.glContext = reinterpret_cast<void*>(uintptr_t(0x1230));
    LogCapture capture;
    EXPECT_FALSE(context.Activate(nullptr));
    char expected[64];
    snprintf(expected, sizeof(expected), "GLContext: failed to activate %p\n", context.glContext);
    EXPECT_EQ(std::count(capture.Printed().begin(), capture.Printed().end(), std::string(expected)), 1);
    SetGLContextActivator([](const GLContext*) { return true; });
    capture.Clear();
    EXPECT_TRUE(context.Activate(nullptr));
    EXPECT_TRUE(capture.Printed().empty());
    SetGLContextActivator(nullptr);
}
}
