#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFramebufferBinder.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
// The device's render-target binding on the recording GL, for a renderer string
// (GPU families choose the tile-based paths).
class GLBinderTest : public FakeGLTest
{
protected:
    void TearDown() override
    {
        for (RenderSurfaceBase*& surface : m_Surfaces)
            if (surface != nullptr)
                m_Device->DestroyRenderSurface(surface);
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
    void Create(const char* renderer, bool sized = true)
    {
        fake.renderer = renderer;
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
        if (sized)
            m_Device->SetBackBufferSize(64, 64);
    }
    RenderSurfaceBase* Color(int size, uint32_t flags = 0)
    {
        m_Surfaces.push_back(m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), size, size, 1, 1, kTexDim2D, 0, flags));
        return m_Surfaces.back();
    }
    RenderSurfaceBase* Depth(int size, uint32_t flags = 0)
    {
        m_Surfaces.push_back(m_Device->CreateRenderDepthSurface(m_Device->CreateTextureID(), size, size, 1, 1, kTexDim2D, 0, flags));
        return m_Surfaces.back();
    }
    void Set(RenderSurfaceBase* color, RenderSurfaceBase* depth = nullptr)
    {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.depth = depth;
        m_Device->SetRenderTargets(setup);
    }
    void ClearColor() { m_Device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0); }
    std::vector<double> Bound() const
    {
        std::vector<double> names;
        for (const FakeGLCall& call : fake.CallsOf("glBindFramebuffer"))
            names.push_back(call.args[1]);
        return names;
    }
    // Each glInvalidateFramebuffer as its attachments.
    std::vector<std::vector<double>> Invalidated() const
    {
        std::vector<std::vector<double>> lists;
        for (const FakeGLCall& call : fake.CallsOf("glInvalidateFramebuffer"))
            lists.emplace_back(call.args.begin() + 2, call.args.begin() + 2 + size_t(call.args[1]));
        return lists;
    }

    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
    std::vector<RenderSurfaceBase*> m_Surfaces;
};

// Target changes without rendering in between cost one bind, of the last setup,
// when something touches the targets.
TEST_F(GLBinderTest, TargetsBindOnceWhenTouched)
{
    Create("Fake Renderer");
    RenderSurfaceBase* a = Color(8);
    RenderSurfaceBase* b = Color(8);
    Set(a);
    ClearColor();
    const double nameA = double(m_Device->GetCallLayer().GetBoundFramebuffer(0).name);
    Set(b);
    ClearColor();
    const double nameB = double(m_Device->GetCallLayer().GetBoundFramebuffer(0).name);
    ASSERT_NE(nameA, nameB);
    fake.ClearCalls();
    Set(a);
    Set(b);
    Set(a);
    EXPECT_TRUE(Bound().empty());
    ClearColor();
    EXPECT_EQ(Bound(), (std::vector<double>{nameA}));
    EXPECT_EQ(fake.Count("glClear"), 1u);
    // Nothing pending: a second clear binds nothing.
    ClearColor();
    EXPECT_EQ(Bound().size(), 1u);
}

// Viewport and scissor wait for the binding and are sent when they changed; after
// the state was declared unknown they are sent again.
TEST_F(GLBinderTest, ViewportAndScissorAreSentOncePerChange)
{
    Create("Fake Renderer");
    RenderSurfaceBase* target = Color(16);
    Set(target);
    m_Device->SetViewport(RectInt{1, 2, 3, 4});
    m_Device->SetScissorRect(RectInt{0, 0, 5, 5});
    EXPECT_EQ(fake.Count("glViewport"), 0u);
    EXPECT_EQ(fake.Count("glScissor"), 0u);
    ClearColor();
    ASSERT_EQ(fake.Count("glViewport"), 1u);
    EXPECT_EQ(fake.Last("glViewport")->args, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(fake.Last("glScissor")->args, (std::vector<double>{0, 0, 5, 5}));
    m_Device->SetViewport(RectInt{1, 2, 3, 4});
    EXPECT_EQ(fake.Count("glViewport"), 1u);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    EXPECT_EQ(fake.Count("glViewport"), 2u);

    m_Device->InvalidateState();
    fake.ClearCalls();
    ClearColor();
    EXPECT_EQ(fake.Count("glViewport"), 1u);
    EXPECT_EQ(fake.Count("glScissor"), 1u);
    // A new target asks for all of itself.
    Set(Color(32));
    ClearColor();
    EXPECT_EQ(fake.Last("glViewport")->args, (std::vector<double>{0, 0, 32, 32}));
    EXPECT_EQ(m_Device->GetViewport().width, 32);
}

// Contents that need not be kept are invalidated when rendering to them ends;
// a discard of a surface that is not bound cancels that and, on a tile-based GPU,
// spares the next load, which Adreno drivers are told by an invalidation.
TEST_F(GLBinderTest, DiscardedContentsAreInvalidatedOnTileBasedGPUs)
{
    Create("Adreno (TM) 740");
    RenderSurfaceBase* color = Color(8);
    RenderSurfaceBase* depth = Depth(8);
    RenderSurfaceBase* other = Color(8);
    Set(color, depth);
    ClearColor();
    m_Device->DiscardContents(color);
    m_Device->DiscardContents(depth);
    EXPECT_EQ(color->storeAction, 3);
    EXPECT_EQ(color->loadAction, 2);
    fake.ClearCalls();
    Set(other);
    EXPECT_EQ(Invalidated(), (std::vector<std::vector<double>>{{GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}}));
    EXPECT_EQ(color->storeAction, 0);

    // Not bound: no store to drop, but no load either.
    color->storeAction = 3;
    m_Device->DiscardContents(color);
    EXPECT_EQ(color->storeAction, 0);
    EXPECT_EQ(color->loadAction, 2);
    ClearColor();
    fake.ClearCalls();
    Set(color);
    ClearColor();
    EXPECT_EQ(Invalidated(), (std::vector<std::vector<double>>{{GL_COLOR_ATTACHMENT0}}));
    EXPECT_EQ(color->loadAction, 0);
}

// A desktop GPU keeps everything: no invalidation, no load action.
TEST_F(GLBinderTest, ADesktopGPUKeepsLoadsAndStores)
{
    Create("Fake Renderer");
    RenderSurfaceBase* color = Color(8);
    Set(color);
    ClearColor();
    m_Device->DiscardContents(color);
    EXPECT_EQ(color->loadAction, 0);
    Set(Color(8));
    ClearColor();
    Set(color);
    ClearColor();
    EXPECT_EQ(fake.Count("glClear"), 3u);
}

// PowerVR and Mali clear what need not be loaded when it is bound; the frame's
// back buffer needs no load, so a clear of all of it right after BeginFrame clears
// once, and a clear of part of it twice.
TEST_F(GLBinderTest, PowerVRClearsWhatNeedNotBeLoaded)
{
    struct Case
    {
        RectInt viewport;
        size_t clears;
    };
    Create("PowerVR Rogue GE8320");
    for (const Case& c : {Case{RectInt{0, 0, 64, 64}, 1}, Case{RectInt{0, 0, 32, 64}, 2}})
    {
        m_Device->BeginFrame();
        m_Device->SetViewport(c.viewport);
        fake.ClearCalls();
        ClearColor();
        EXPECT_EQ(fake.Count("glClear"), c.clears) << c.viewport.width;
        m_Device->EndFrame();
    }
}

// At the end of a frame the window's depth and stencil go, when the back buffer is
// bound and its depth record's format has depth: the window's own record has no
// format, and one with a colour format has no depth to drop.
TEST_F(GLBinderTest, TheBackBuffersDepthIsDroppedAtTheEndOfTheFrame)
{
    Create("Fake Renderer");
    // Depth class 2: 24-bit depth with stencil.
    RenderSurfaceBase* depth = m_Surfaces.emplace_back(m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 2, 0));
    const int32_t depthStencil = static_cast<GLRenderSurface*>(depth)->graphicsFormat;
    ASSERT_TRUE(IsDepthFormat(depthStencil) && IsStencilFormat(depthStencil));
    GLRenderSurface* window = static_cast<GLRenderSurface*>(m_Device->GetBackBufferDepthSurface());
    struct Case
    {
        int32_t format;
        std::vector<std::vector<double>> invalidated;
    };
    // 8: four 8-bit normalised channels.
    for (const Case& c : {Case{0, {}}, Case{8, {}}, Case{depthStencil, {{GL_DEPTH, GL_STENCIL}}}})
    {
        window->graphicsFormat = c.format;
        m_Device->BeginFrame();
        ClearColor();
        fake.ClearCalls();
        m_Device->EndFrame();
        EXPECT_EQ(Invalidated(), c.invalidated) << c.format;
    }
    m_Device->BeginFrame();
    Set(Color(8));
    ClearColor();
    fake.ClearCalls();
    m_Device->EndFrame();
    EXPECT_TRUE(Invalidated().empty());
}

// Destroying the render texture being rendered to warns once and leaves the back
// buffer bound; one only in the framebuffer cache goes quietly.
TEST_F(GLBinderTest, DestroyingTheActiveTargetFallsBackToTheBackBuffer)
{
    Create("Fake Renderer");
    LogCapture capture;
    RenderSurfaceBase* cached = Color(8);
    Set(cached);
    ClearColor();
    RenderSurfaceBase* active = Color(8);
    Set(active);
    ClearColor();
    m_Device->DestroyRenderSurface(m_Surfaces[0]);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_NE(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, 0u);

    m_Device->DestroyRenderSurface(m_Surfaces[1]);
    EXPECT_EQ(capture.CountMessages("RenderTexture warning: Destroying active render texture. Switching to main context."), 1u);
    ClearColor();
    EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, 0u);
    EXPECT_TRUE(m_Device->GetActiveRenderColorSurface(0)->backBuffer);
}

// A placeholder surface has no GL objects: a lone placeholder colour beside a depth
// surface shares the depth-only framebuffer, and draws write no colour into it.
TEST_F(GLBinderTest, PlaceholderSurfacesAreLeftOutOfFramebuffers)
{
    Create("Fake Renderer");
    RenderSurfaceBase* depth = Depth(8);
    fake.ClearCalls();
    RenderSurfaceBase* placeholder = Color(8, kGLSurfaceNoStorage);
    EXPECT_EQ(FindGLTexture(placeholder->textureID), nullptr);
    EXPECT_EQ(fake.Count("glGenRenderbuffers"), 0u);
    Set(nullptr, depth);
    m_Device->Clear(kGfxClearDepth, ColorRGBAf{}, 1.0f, 0);
    const uint32_t depthOnly = m_Device->GetCallLayer().GetBoundFramebuffer(0).name;
    Set(placeholder, depth);
    m_Device->Clear(kGfxClearAll, ColorRGBAf{}, 1.0f, 0);
    EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, depthOnly);
    // Colour is not cleared into nothing.
    EXPECT_EQ(fake.Last("glClear")->args[0], double(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));

    // After InvalidateState GL writes every channel, so the first blend state sets the
    // colour mask either way: all on for a real colour, all off for a placeholder.
    struct Case
    {
        bool placeholder;
        size_t colorMasks;
        size_t depthCalls;
    };
    for (const Case& c : {Case{false, 1, 2}, Case{true, 1, 0}})
    {
        m_Device->InvalidateState();
        Set(c.placeholder ? placeholder : Color(8), c.placeholder ? Depth(8, kGLSurfaceNoStorage) : depth);
        fake.ClearCalls();
        GfxBlendState blend = {};
        for (GfxBlendTargetDesc& target : blend.renderTarget)
        {
            target.writeMask = 15;
            target.srcBlend = 1;
            target.srcBlendAlpha = 1;
        }
        m_Device->SetBlendState(m_Device->CreateBlendState(blend));
        GfxDepthState writeLess = {1, 2};
        m_Device->SetDepthState(m_Device->CreateDepthState(writeLess));
        EXPECT_EQ(fake.Count("glColorMask"), c.colorMasks) << c.placeholder;
        if (fake.Count("glColorMask") != 0)
        {
            for (size_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(fake.Last("glColorMask")->args[channel], c.placeholder ? 0.0 : 1.0) << c.placeholder << " channel " << channel;
        }
        EXPECT_EQ(fake.Count("glDepthFunc") + fake.Count("glDepthMask"), c.depthCalls) << c.placeholder;
    }
}

// Framebuffers are keyed by the GL objects attached: records with the same objects
// share one, a level, face or slice of its own gets one of its own, and destroying
// the surface deletes every framebuffer that attached it.
TEST_F(GLBinderTest, FramebuffersAreKeyedByTheAttachedObjects)
{
    Create("Fake Renderer");
    RenderSurfaceBase* target = Color(8);
    GLFramebufferBinder& binder = m_Device->GetCurrentBinder();
    const size_t before = binder.GetFramebufferCount();
    Set(target);
    ClearColor();
    const uint32_t whole = m_Device->GetCallLayer().GetBoundFramebuffer(0).name;
    GLRenderSurface sameObjects = *static_cast<GLRenderSurface*>(target);
    Set(&sameObjects);
    ClearColor();
    EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, whole);
    EXPECT_EQ(binder.GetFramebufferCount(), before + 1);

    struct Case
    {
        int mipLevel;
        int cubeFace;
        int depthSlice;
    };
    std::vector<uint32_t> names{whole};
    for (const Case& c : {Case{1, -1, 0}, Case{0, 2, 0}, Case{0, -1, 3}})
    {
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        setup.mipLevel = c.mipLevel;
        setup.cubeFace = c.cubeFace;
        setup.depthSlice = c.depthSlice;
        for (int twice = 0; twice < 2; ++twice)
        {
            m_Device->SetRenderTargets(setup);
            ClearColor();
        }
        const uint32_t name = m_Device->GetCallLayer().GetBoundFramebuffer(0).name;
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << c.mipLevel << " " << c.cubeFace << " " << c.depthSlice;
        names.push_back(name);
    }
    EXPECT_EQ(binder.GetFramebufferCount(), before + 4);

    Set(nullptr);
    fake.ClearCalls();
    m_Surfaces[0] = nullptr;
    m_Device->DestroyRenderSurface(target);
    std::vector<uint32_t> deleted;
    for (const FakeGLCall& call : fake.CallsOf("glDeleteFramebuffers"))
        deleted.push_back(uint32_t(call.args[1]));
    std::sort(deleted.begin(), deleted.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(deleted, names);
    EXPECT_EQ(binder.GetFramebufferCount(), before);
}

// Keys by hand-made records: what counts as no colour or no depth, and which fields
// tell keys apart.
TEST(GLFramebufferKeyTest, KeysFollowTheAttachedObjects)
{
    GLRenderSurface color{};
    color.textureID = 5;
    color.colorSurface = true;
    GLRenderSurface renderbufferColor{};
    renderbufferColor.renderbuffer = 5;
    renderbufferColor.colorSurface = true;
    GLRenderSurface placeholder{};
    placeholder.textureID = 6;
    placeholder.flags = kGLSurfaceNoStorage;
    GLRenderSurface depth{};
    depth.renderbuffer = 7;
    GLRenderSurface depthWithStencil = depth;
    depthWithStencil.stencilRenderbuffer = 8;
    GLRenderSurface backBuffer{};
    backBuffer.textureID = 9;
    backBuffer.backBuffer = true;
    auto setup = [](RenderSurfaceBase* c, RenderSurfaceBase* d) {
        RenderTargetSetup s;
        s.color[0] = c;
        s.colorCount = c != nullptr ? 1 : 0;
        s.depth = d;
        return s;
    };
    struct Case
    {
        RenderTargetSetup a;
        RenderTargetSetup b;
        bool same;
    };
    const Case cases[] = {
        {setup(&placeholder, &depth), setup(nullptr, &depth), true},
        {setup(&color, &placeholder), setup(&color, nullptr), true},
        {setup(&backBuffer, nullptr), setup(&placeholder, nullptr), false},
        {setup(&color, nullptr), setup(&renderbufferColor, nullptr), false},
        {setup(&color, &depth), setup(&color, &depthWithStencil), false},
        {setup(&color, nullptr), setup(&color, &depth), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const GLFramebufferKey a = MakeGLFramebufferKey(cases[i].a);
        const GLFramebufferKey b = MakeGLFramebufferKey(cases[i].b);
        EXPECT_EQ(a == b, cases[i].same) << i;
        EXPECT_FALSE(a < a) << i;
        EXPECT_NE(a < b || b < a, cases[i].same) << i;
    }
    // A back-buffer record attaches nothing: its key is the one of a colour slot
    // without objects.
    const GLFramebufferKey window = MakeGLFramebufferKey(setup(&backBuffer, nullptr));
    EXPECT_EQ(window.colorCount, 1u);
    EXPECT_EQ(window.colorTexture[0], 0u);
    EXPECT_FALSE(window.hasDepth);
}

// A multisampled source among the bound colours is resolved from the bound
// framebuffer through its slot (the source's read buffer given back afterwards); one
// that is not bound from its own framebuffer, through its first attachment. What the bound targets need not keep is
// dropped after the resolve, not before.
TEST_F(GLBinderTest, AResolveReadsTheBoundSlotOfItsSource)
{
    Create("Fake Renderer");
    RenderSurfaceBase* first = m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 0, 0));
    RenderSurfaceBase* second = m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 0, 0));
    RenderSurfaceBase* unbound = m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 0, 0));
    RenderSurfaceBase* resolved = Color(8);
    RenderTargetSetup setup;
    setup.color[0] = first;
    setup.color[1] = second;
    setup.colorCount = 2;
    m_Device->SetRenderTargets(setup);
    ClearColor();
    const uint32_t bound = m_Device->GetCallLayer().GetBoundFramebuffer(0).name;
    const size_t framebuffers = m_Device->GetCurrentBinder().GetFramebufferCount();
    struct Case
    {
        RenderSurfaceBase* source;
        bool fromBound;
        std::vector<double> readBuffers;
    };
    // What a framebuffer reads unless told otherwise.
    fake.integers[GL_READ_BUFFER] = GL_COLOR_ATTACHMENT0;
    const double attachment0 = GL_COLOR_ATTACHMENT0;
    for (const Case& c : {Case{second, true, {double(GL_COLOR_ATTACHMENT1), attachment0}}, Case{first, true, {attachment0, attachment0}},
             Case{unbound, false, {attachment0, attachment0}}})
    {
        fake.ClearCalls();
        c.source->storeAction = 0;
        m_Device->DiscardContents(c.source);
        m_Device->ResolveColorSurface(c.source, resolved, 0);
        const FakeGLCall* blit = fake.Last("glBlitFramebuffer");
        ASSERT_NE(blit, nullptr);
        EXPECT_EQ(fake.Count("glBlitFramebuffer"), 1u);
        std::vector<double> readBuffers;
        for (const FakeGLCall& call : fake.CallsOf("glReadBuffer"))
            readBuffers.push_back(call.args[0]);
        EXPECT_EQ(readBuffers, c.readBuffers);
        // The read framebuffer at the blit.
        double read = -1;
        bool invalidatedBeforeBlit = false;
        size_t invalidations = 0;
        for (const FakeGLCall& call : fake.calls)
        {
            if (call.name == "glBindFramebuffer" && (call.args[0] == GL_READ_FRAMEBUFFER || call.args[0] == GL_FRAMEBUFFER))
                read = call.args[1];
            if (call.name == "glBlitFramebuffer")
                break;
            invalidatedBeforeBlit = invalidatedBeforeBlit || call.name == "glInvalidateFramebuffer";
        }
        for (const FakeGLCall& call : fake.calls)
            invalidations += call.name == "glInvalidateFramebuffer";
        EXPECT_EQ(read == double(bound), c.fromBound);
        EXPECT_FALSE(invalidatedBeforeBlit);
        // A bound source marked not to be kept is dropped once its contents were read.
        EXPECT_EQ(invalidations, c.fromBound ? 1u : 0u);
        EXPECT_EQ(m_Device->GetCallLayer().GetBoundFramebuffer(0).name, bound);
    }
    EXPECT_EQ(m_Device->GetCurrentBinder().GetFramebufferCount(), framebuffers + 2);
}

// Resolves that cannot be made warn and draw nothing; with multisampled rendering
// into textures there are no multisampled renderbuffers to resolve.
TEST_F(GLBinderTest, ResolvesThatCannotBeMadeDoNothing)
{
    struct Case
    {
        bool renderToTextureMSAA;
        int what; // 0 a depth source, 1 a destination without texture, 2 fine
        const char* warning;
    };
    Create("Fake Renderer");
    for (const Case& c : {Case{false, 0, "RenderTexture: Resolving non-color surfaces."},
             Case{false, 1, "RenderTexture: Resolving NULL buffers."}, Case{true, 2, nullptr}})
    {
        GetGLCaps().hasRenderToTextureMSAA = c.renderToTextureMSAA;
        LogCapture capture;
        RenderSurfaceBase* source = c.what == 0 ? Depth(8) : m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 0, 0));
        RenderSurfaceBase* destination = c.what == 1 ? m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, kTexDim2D, 0, 0)) : Color(8);
        fake.ClearCalls();
        m_Device->ResolveColorSurface(source, destination, 0);
        EXPECT_EQ(fake.Count("glBlitFramebuffer"), 0u) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_EQ(capture.CountMessages(c.warning), 1u) << c.what;
        }
        else
        {
            EXPECT_TRUE(capture.Messages().empty());
        }
    }
}

class FixedScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return false; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t width = 0;
    int32_t height = 0;
};

// The window's back buffer takes the screen manager's size when the device starts
// and again when its state was invalid; a frame then covers it. Without a screen
// manager the size stays as it was.
TEST_F(GLBinderTest, TheBackBufferTakesTheScreensSize)
{
    struct Uninstall
    {
        ~Uninstall() { SetScreenManager(nullptr); }
    } uninstall;
    FixedScreen* screen = new FixedScreen;
    screen->width = 320;
    screen->height = 200;
    SetScreenManager(screen);
    Create("Fake Renderer", false);
    struct Case
    {
        int width;
        int height;
        bool withScreen;
        int expectedWidth;
        int expectedHeight;
    };
    bool first = true;
    for (const Case& c : {Case{320, 200, true, 320, 200}, Case{100, 50, true, 100, 50}, Case{0, 0, false, 100, 50}})
    {
        if (!c.withScreen)
        {
            SetScreenManager(nullptr);
            screen = nullptr;
        }
        else
        {
            screen->width = c.width;
            screen->height = c.height;
        }
        if (!first)
        {
            EXPECT_TRUE(m_Device->HandleInvalidState());
        }
        first = false;
        EXPECT_EQ(m_Device->GetBackBufferColorSurface()->width, c.expectedWidth);
        EXPECT_EQ(m_Device->GetBackBufferDepthSurface()->height, c.expectedHeight);
        fake.ClearCalls();
        m_Device->BeginFrame();
        ClearColor();
        m_Device->EndFrame();
        const FakeGLCall* viewport = fake.Last("glViewport");
        ASSERT_NE(viewport, nullptr) << c.width;
        EXPECT_EQ(viewport->args, (std::vector<double>{0, 0, double(c.expectedWidth), double(c.expectedHeight)})) << c.width;
    }
}
}

namespace
{
std::string Hex(double value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%X", unsigned(value));
    return text;
}

// The attachment calls of the framebuffers made since the calls were cleared, in a
// short form: the kind, the attachment point, then what matters of the rest. Texture
// names read "tex" (0 reads "none"), renderbuffers by the label given.
std::vector<std::string> Attachments(const FakeGL& fake, const std::map<uint32_t, std::string>& renderbuffers)
{
    std::vector<std::string> lines;
    auto texture = [](double name) { return name == 0 ? std::string("none") : std::string("tex"); };
    for (const FakeGLCall& call : fake.calls)
    {
        const std::vector<double>& a = call.args;
        if (call.name == "glFramebufferTexture2D")
            lines.push_back("2D " + Hex(a[1]) + " " + Hex(a[2]) + " " + texture(a[3]) + " " + std::to_string(int(a[4])));
        else if (call.name == "glFramebufferTextureLayer")
            lines.push_back("Layer " + Hex(a[1]) + " " + std::to_string(int(a[3])) + " " + std::to_string(int(a[4])));
        else if (call.name == "glFramebufferTexture")
            lines.push_back("Layered " + Hex(a[1]) + " " + std::to_string(int(a[3])));
        else if (call.name == "glFramebufferRenderbuffer")
        {
            const auto found = renderbuffers.find(uint32_t(a[3]));
            lines.push_back("RB " + Hex(a[1]) + " " + (a[3] == 0 ? std::string("0") : found != renderbuffers.end() ? found->second : "?"));
        }
        else if (call.name == "glFramebufferTextureMultiviewOVR")
            lines.push_back("Multiview " + Hex(a[0]) + " " + Hex(a[1]) + " " + std::to_string(int(a[3])) + " views " +
                std::to_string(int(a[4])) + "+" + std::to_string(int(a[5])));
    }
    return lines;
}

// How each kind of surface is attached when its framebuffer is made: cube faces and
// layered cubes, array slices, layered and multiview arrays, volume slices, the level
// clamped to the texture's chain (or refused, warned of once per framebuffer), and
// the stencil of depth textures and depth renderbuffers (packed, separate, or none
// for a format without stencil).
TEST_F(GLBinderTest, FramebufferAttachmentsFollowTheSurfaceAndTheDriver)
{
    Create("Fake Renderer");
    GLCaps& caps = GetGLCaps();
    const GLCaps detected = caps;
    auto color = [&](int dimension, int depth, uint32_t flags) {
        m_Surfaces.push_back(m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 4, 4, 1, depth, dimension, 0, flags));
        return m_Surfaces.back();
    };
    auto depthSurface = [&](bool texture) {
        m_Surfaces.push_back(m_Device->CreateRenderDepthSurface(texture ? m_Device->CreateTextureID() : 0, 4, 4, 1, 1, kTexDim2D, 0, 0));
        return m_Surfaces.back();
    };
    int32_t depthOnlyFormat = 0;
    for (int32_t format = 1; format < 200 && depthOnlyFormat == 0; ++format)
        if (IsDepthFormat(GraphicsFormat(format)) && !IsStencilFormat(GraphicsFormat(format)))
            depthOnlyFormat = format;
    ASSERT_NE(depthOnlyFormat, 0);
    GLFunctionTable& table = m_Device->GetCallLayer().Table();
    table.slots[kGLF_glFramebufferTextureMultiviewOVR] = LookupGLFunction("glFramebufferTextureMultiviewOVR");

    struct Case
    {
        const char* name;
        std::function<RenderTargetSetup()> setup;
        std::function<void()> driver;
        std::vector<std::string> expected;
    };
    auto colorSetup = [](RenderSurfaceBase* surface, int mip, int face, int slice) {
        RenderTargetSetup setup;
        setup.color[0] = surface;
        setup.colorCount = 1;
        setup.mipLevel = mip;
        setup.cubeFace = face;
        setup.depthSlice = slice;
        return setup;
    };
    auto depthSetup = [](RenderSurfaceBase* surface, int mip = 0) {
        RenderTargetSetup setup;
        setup.depth = surface;
        setup.mipLevel = mip;
        return setup;
    };
    std::map<uint32_t, std::string> renderbuffers;
    auto label = [&](RenderSurfaceBase* surface) {
        const GLRenderSurface* gl = static_cast<const GLRenderSurface*>(surface);
        renderbuffers[gl->renderbuffer] = "depth";
        if (gl->stencilRenderbuffer != 0)
            renderbuffers[gl->stencilRenderbuffer] = "stencil";
        return surface;
    };
    RenderSurfaceBase* cube = color(kTexDimCube, 1, 0);
    RenderSurfaceBase* array = color(kTexDim2DArray, 3, 0);
    RenderSurfaceBase* views = color(kTexDim2DArray, 2, kGLSurfaceMultiview);
    // The XR device's eye array as render textures make it: not a multiview target.
    RenderSurfaceBase* eyes = color(kTexDim2DArray, 2, kSurfaceCreateVRUsage | kSurfaceCreateAllocatedByVRDevice);
    RenderSurfaceBase* volume = color(kTexDim3D, 4, 0);
    RenderSurfaceBase* chain = color(kTexDim2D, 1, kGLSurfaceMipmaps); // 3 levels
    RenderSurfaceBase* depthTexture = depthSurface(true);
    RenderSurfaceBase* packed = label(depthSurface(false));
    caps.hasPackedDepthStencil = false;
    RenderSurfaceBase* separate = label(depthSurface(false));
    caps = detected;
    RenderSurfaceBase* depthOnly = label(depthSurface(false));
    static_cast<GLRenderSurface*>(depthOnly)->graphicsFormat = depthOnlyFormat;
    ASSERT_NE(static_cast<GLRenderSurface*>(separate)->stencilRenderbuffer, 0u);

    const Case cases[] = {
        {"every cube face", [&] { return colorSetup(cube, 0, -1, -1); }, [] {}, {"Layered 0x8CE0 0"}},
        {"one cube face, clamped", [&] { return colorSetup(cube, 0, 7, 0); }, [] {}, {"2D 0x8CE0 0x851A tex 0"}},
        {"cube without layered attachments", [&] { return colorSetup(cube, 0, -1, -1); },
            [&] { caps.isDesktopLevel = false; }, {"2D 0x8CE0 0x8515 tex 0"}},
        {"array slice", [&] { return colorSetup(array, 0, -1, 2); }, [] {}, {"Layer 0x8CE0 0 2"}},
        {"every array slice", [&] { return colorSetup(array, 0, -1, -1); }, [] {}, {"Layered 0x8CE0 0"}},
        {"array slices without layered attachments", [&] { return colorSetup(array, 0, -1, -1); },
            [&] { caps.isDesktopLevel = false; }, {"Layer 0x8CE0 0 0"}},
        {"multiview views", [&] { return colorSetup(views, 0, -1, -1); }, [&] { caps.hasMultiview = true; },
            {"Multiview 0x8CA9 0x8CE0 0 views 0+2"}},
        {"multiview without the extension", [&] { return colorSetup(views, 0, -1, -1); }, [] {}, {"Layered 0x8CE0 0"}},
        {"XR eye array with multiview at hand", [&] { return colorSetup(eyes, 0, -1, -1); }, [&] { caps.hasMultiview = true; },
            {"Layered 0x8CE0 0"}},
        {"volume slice", [&] { return colorSetup(volume, 0, -1, 3); }, [] {}, {"Layer 0x8CE0 0 3"}},
        {"level past the chain", [&] { return colorSetup(chain, 5, -1, 0); }, [] {}, {"2D 0x8CE0 0xDE1 tex 2"}},
        {"level without render-to-mipmap", [&] { return colorSetup(chain, 1, -1, 0); },
            [&] { caps.hasFramebufferRenderMipmap = false; }, {"2D 0x8CE0 0xDE1 tex 0"}},
        {"depth-stencil texture", [&] { return depthSetup(depthTexture); }, [] {},
            {"2D 0x8D00 0xDE1 tex 0", "2D 0x8D20 0xDE1 tex 0"}},
        {"depth-stencil texture level without render-to-mipmap (one warning)", [&] { return depthSetup(depthTexture, 1); },
            [&] { caps.hasFramebufferRenderMipmap = false; }, {"2D 0x8D00 0xDE1 tex 0", "2D 0x8D20 0xDE1 tex 0"}},
        {"depth-stencil texture without stencil attachments", [&] { return depthSetup(depthTexture); },
            [&] { caps.noDepthCubemap = true; }, {"2D 0x8D00 0xDE1 tex 0", "2D 0x8D20 0xDE1 none 0"}},
        {"packed depth-stencil renderbuffer", [&] { return depthSetup(packed); }, [] {}, {"RB 0x8D00 depth", "RB 0x8D20 depth"}},
        {"separate stencil renderbuffer", [&] { return depthSetup(separate); }, [] {}, {"RB 0x8D00 depth", "RB 0x8D20 stencil"}},
        {"depth renderbuffer without stencil", [&] { return depthSetup(depthOnly); }, [] {}, {"RB 0x8D00 depth", "RB 0x8D20 0"}},
    };
    for (const Case& c : cases)
    {
        // A binder of its own: every case makes its framebuffer anew.
        GLFramebufferBinder binder(m_Device->GetCallLayer());
        caps = detected;
        c.driver();
        LogCapture capture;
        fake.ClearCalls();
        binder.FindOrCreateFramebuffer(c.setup());
        EXPECT_EQ(Attachments(fake, renderbuffers), c.expected) << c.name;
        const size_t warnings = capture.CountMessages("Warning: Rendering to mipmap levels other than zero is not supported on this device");
        EXPECT_EQ(warnings, caps.hasFramebufferRenderMipmap ? 0u : 1u) << c.name;
        if (warnings == 1)
        {
            EXPECT_EQ(capture.Messages().back().mode, 0x200) << c.name;
        }
    }
    caps = detected;
}
}

namespace
{
// A resolve writes its destination through a framebuffer: image writes into the
// destination's texture made since the last framebuffer barrier are made visible
// first, once; a destination nothing wrote to needs no barrier. Colour and depth
// resolves alike.
TEST_F(GLBinderTest, AResolveIssuesTheFramebufferBarrierForImageWritesOfItsDestination)
{
    Create("Fake Renderer");
    RenderSurfaceBase* msaa = m_Surfaces.emplace_back(m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 0, 0));
    RenderSurfaceBase* resolved = Color(8);
    RenderSurfaceBase* depth = Depth(8);
    RenderSurfaceBase* depthCopy = Depth(8);
    Set(msaa, depth);
    ClearColor();
    GLTextureObject* colorTexture = FindGLTexture(resolved->textureID);
    GLTextureObject* depthTexture = FindGLTexture(depthCopy->textureID);
    ASSERT_NE(colorTexture, nullptr);
    ASSERT_NE(depthTexture, nullptr);
    auto barriers = [&] {
        std::vector<double> bits;
        for (const FakeGLCall& call : fake.CallsOf("glMemoryBarrier"))
            bits.push_back(call.args[0]);
        return bits;
    };
    // Written-at stamps are barrier clock values, which start at 1 and advance with
    // every barrier issued.
    struct Case
    {
        bool depth;
        uint64_t writtenAt; // 0: never written
        std::vector<double> expected;
    };
    const Case cases[] = {{false, 0, {}}, {false, 1, {double(GL_FRAMEBUFFER_BARRIER_BIT)}}, {false, 1, {}},
        {true, 2, {double(GL_FRAMEBUFFER_BARRIER_BIT)}}, {true, 2, {}}, {false, 2, {}},
        {false, 3, {double(GL_FRAMEBUFFER_BARRIER_BIT)}}};
    for (const Case& c : cases)
    {
        (c.depth ? depthTexture : colorTexture)->lastWrittenAt = c.writtenAt;
        fake.ClearCalls();
        if (c.depth)
            m_Device->ResolveDepthIntoTexture(depth, depthCopy, 0);
        else
            m_Device->ResolveColorSurface(msaa, resolved, 0);
        EXPECT_EQ(barriers(), c.expected) << c.depth << " " << c.writtenAt;
        // Before the resolve's blit.
        if (!c.expected.empty())
        {
            const auto barrier = std::find_if(fake.calls.begin(), fake.calls.end(), [](const FakeGLCall& call) { return call.name == "glMemoryBarrier"; });
            const auto blit = std::find_if(fake.calls.begin(), fake.calls.end(), [](const FakeGLCall& call) { return call.name == "glBlitFramebuffer"; });
            EXPECT_LT(barrier, blit) << c.depth << " " << c.writtenAt;
        }
    }
}
}

namespace
{
// Labels of the fake's objects by (kind identifier, name).
std::map<std::pair<unsigned, unsigned>, std::string> s_Labels;
void APIENTRY StoreLabel(GLenum type, GLuint object, GLsizei, const GLchar* label)
{
    s_Labels[{type, object}] = label;
}
void APIENTRY ReadLabel(GLenum type, GLuint object, GLsizei size, GLsizei* length, GLchar* label)
{
    const std::string& text = s_Labels[{type, object}];
    const size_t count = std::min(text.size(), size_t(size - 1));
    text.copy(label, count);
    label[count] = '\0';
    *length = GLsizei(count);
}

// A new framebuffer takes the label its surfaces share (textures and renderbuffers,
// colour and depth alike); surfaces labelled apart, or not at all, leave it
// unlabelled.
TEST_F(GLBinderTest, AFramebufferTakesTheLabelItsSurfacesShare)
{
    s_Labels.clear();
    fake.extensions = {"GL_EXT_debug_label"};
    fake.overrides["glLabelObjectEXT"] = reinterpret_cast<GLProc>(&StoreLabel);
    fake.overrides["glGetObjectLabelEXT"] = reinterpret_cast<GLProc>(&ReadLabel);
    Create("Fake Renderer");
    ASSERT_TRUE(GetGLCaps().hasDebugLabel);
    RenderSurfaceBase* shadowColor = Color(8);
    RenderSurfaceBase* shadowDepth = m_Surfaces.emplace_back(m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 1, kTexDim2D, 0, 0));
    RenderSurfaceBase* other = Color(8);
    RenderSurfaceBase* unnamed = Color(8);
    m_Device->SetRenderSurfaceName(shadowColor, "Shadows");
    m_Device->SetRenderSurfaceName(shadowDepth, "Shadows");
    m_Device->SetRenderSurfaceName(other, "Reflections");
    struct Case
    {
        RenderSurfaceBase* color;
        RenderSurfaceBase* depth;
        const char* expected; // null: no label
    };
    for (const Case& c : {Case{shadowColor, shadowDepth, "Shadows"}, Case{other, nullptr, "Reflections"}, Case{other, shadowDepth, nullptr},
             Case{unnamed, nullptr, nullptr}, Case{nullptr, shadowDepth, "Shadows"}})
    {
        RenderTargetSetup setup;
        setup.color[0] = c.color;
        setup.colorCount = c.color != nullptr ? 1 : 0;
        setup.depth = c.depth;
        fake.ClearCalls();
        const GLObjectRef framebuffer = m_Device->GetCurrentBinder().FindOrCreateFramebuffer(setup);
        const auto label = s_Labels.find({GL_FRAMEBUFFER, framebuffer.name});
        if (c.expected == nullptr)
        {
            EXPECT_EQ(label, s_Labels.end()) << framebuffer.name;
        }
        else
        {
            ASSERT_NE(label, s_Labels.end()) << c.expected;
            EXPECT_EQ(label->second, c.expected);
        }
    }
}
}
