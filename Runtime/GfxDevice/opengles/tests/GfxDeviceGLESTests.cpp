/*
 * Runs the OpenGL device against a real context and judges it by pixels read back, log lines and
 * GL state. The fixture keeps one device, which a test creates with a chosen context level and
 * which is destroyed before the context. Most tests follow one path: create surfaces, bind them as
 * render targets, clear to a known colour, resolve or switch targets, then read a pixel from
 * whatever is bound. Others move the context between threads or go through the threaded client,
 * where a thread has to own the context before it touches the device. Threading mode and plug-in
 * renderer id are global, so tests that change them set them back.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CallbackRegistry.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"

#include <algorithm>
#include <thread>
#include <string>
#include <vector>

namespace
{
// Holds the device under test. TearDown destroys it before the base class takes the context away.
class GfxDeviceGLESTest : public RealGLTest
{
protected:
    void TearDown() override
    {
        Destroy();
        RealGLTest::TearDown();
    }
    // Hands the pointer back even when it is null, so that the test body itself can assert on it
    // and stop. A forced level of 0 leaves the choice of context level to the device.
    GfxDeviceGLES* Create(int forcedLevel)
    {
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, forcedLevel));
        return m_Device;
    }
    void Destroy()
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        // Allows Destroy to run again from TearDown after a test has called it, without deleting
        // the device twice.
        m_Device = nullptr;
    }
    // Reads one texel from the render target bound at the time, not always from the window. To
    // inspect a surface, a test must bind it first.
    std::vector<uint8_t> Pixel(int x, int y)
    {
        std::vector<uint8_t> rgba(4);
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba.data());
        return rgba;
    }

    GfxDeviceGLES* m_Device = nullptr;
};

bool HasLine(const LogCapture& capture, const std::string& prefix)
{
    const auto& printed = capture.Printed();
    // rfind with position 0 can match at the start of the line alone, which makes it a prefix test
    // without a search through the rest.
    return std::any_of(printed.begin(), printed.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The listener is a plain function with no state of its own, so the events are collected at
// namespace level and cleared by the test that uses them.
std::vector<int32_t> s_DeviceEvents;
void RecordDeviceEvent(int32_t event) { s_DeviceEvents.push_back(event); }

// The device tells the plug-ins' device-event listeners once it is initialised and as
// it shuts down; a listener asking the graphics interface already sees OpenGL core.
TEST_F(GfxDeviceGLESTest, InitAndShutdownSendTheDeviceEvents)
{
    // Starts from a different id, so that finding OpenGL core afterwards shows that creating the
    // device changed it.
    SetPluginRendererId(kGfxRendererNull);
    s_DeviceEvents.clear();
    // Registered before Create and removed after Destroy; otherwise one of the two events would be
    // missed.
    GetGlobalCallbacks().graphicsDeviceEvent.Register(RecordDeviceEvent);
    ASSERT_NE(Create(0), nullptr);
    EXPECT_EQ(std::vector<int32_t>{kGfxDeviceEventInitialize}, s_DeviceEvents);
    EXPECT_EQ(kGfxRendererOpenGLCore, GetPluginRendererId());
    Destroy();
    GetGlobalCallbacks().graphicsDeviceEvent.Unregister(RecordDeviceEvent);
    EXPECT_EQ((std::vector<int32_t>{kGfxDeviceEventInitialize, kGfxDeviceEventShutdown}), s_DeviceEvents);
    SetPluginRendererId(kGfxRendererNull);
}

TEST_F(GfxDeviceGLESTest, InitLogsTheDeviceLineAtTheGrantedLevel)
{
    struct Case
    {
        int forcedLevel;
        const char* suffix;
    };
    // Level 0 ends up at 4.5 and level 6 at 3.3. The suffix starts with a space and so follows two
    // spaces in the log line.
    for (const Case& c : {Case{0, " <OpenGL 4.5>"}, Case{6, " <OpenGL 3.3>"}})
    {
        LogCapture capture;
        ASSERT_NE(Create(c.forcedLevel), nullptr);
        EXPECT_EQ(m_Device->GetRenderer(), kGfxRendererOpenGLCore);
        // Both cases expect "OpenGL 4.5" in the first half of the line; just the context level at
        // its end follows the forced level.
        EXPECT_TRUE(HasLine(capture, std::string("OPENGL LOG: Creating OpenGL 4.5 graphics device ; Context level ") + c.suffix))
            << c.forcedLevel;
        EXPECT_TRUE(HasLine(capture, "GLES:     0\n"));
        // Ties the test to Mesa's software renderer, which the expected version numbers go with.
        EXPECT_TRUE(HasLine(capture, "Renderer: llvmpipe"));
        // The level within the API family: desktop core has none (the context level is
        // the device's own).
        EXPECT_EQ(m_Device->GetRendererLevel(), 0);
        // When nothing is forced the device reports 12 for the level it was granted; a forced
        // level is reported as it is.
        EXPECT_EQ(m_Device->GetContextLevel(), c.forcedLevel == 0 ? 12 : c.forcedLevel);
        Destroy();
    }
}

TEST_F(GfxDeviceGLESTest, WithoutAMasterContextCreationFails)
{
    SetMasterGraphicsContext(nullptr);
    // Create stores the null result in m_Device, so TearDown has no device to destroy.
    EXPECT_EQ(Create(0), nullptr);
}

TEST_F(GfxDeviceGLESTest, RedClearReadsBackFromTheBackBuffer)
{
    ASSERT_NE(Create(0), nullptr);
    m_Device->SetViewport(RectInt{0, 0, 64, 64});
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    // Opposite corners of the 64 x 64 viewport, to show that the clear covered the whole area.
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(63, 63), (std::vector<uint8_t>{255, 0, 0, 255}));
    // A clear inside a scissor rectangle leaves the rest.
    m_Device->SetScissorRect(RectInt{0, 0, 8, 8});
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    m_Device->DisableScissor();
    // (1, 1) lies inside the 8 x 8 rectangle and turns blue; (32, 32) lies outside and keeps the
    // earlier red.
    EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(32, 32), (std::vector<uint8_t>{255, 0, 0, 255}));
    m_Device->PresentFrame();
}

TEST_F(GfxDeviceGLESTest, PluginErrorsAreReportedAndTheStateIsReset)
{
    ASSERT_NE(Create(0), nullptr);
    // Started after Create, so the device's own start-up lines do not add to the single message
    // expected below.
    LogCapture capture;
    // An invalid enum left by "plug-in" code in the device's context.
    m_Device->GetCallLayer().Enable(kGLCapBlend);
    typedef void (*EnableProc)(unsigned int);
    // Calls the GL function straight from the table, past the layer. The layer does not see the
    // call, and the error stays pending in GL until AfterPluginRender asks for it.
    reinterpret_cast<EnableProc>(m_Device->GetCallLayer().Table().Get(kGLF_glEnable))(0x1234);
    m_Device->AfterPluginRender();
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].text.find("OPENGL NATIVE PLUG-IN ERROR: GL_INVALID_ENUM"), std::string::npos);
    // Blending was enabled through the layer, so its cache had it on. After foreign code has run
    // the cache can no longer be relied on, and the state must be back at its default.
    EXPECT_FALSE(m_Device->GetCallLayer().IsEnabledCached(kGLCapBlend));
}

TEST_F(GfxDeviceGLESTest, OwnershipMovesTheContextBetweenThreads)
{
    ASSERT_NE(Create(0), nullptr);
    // Marks the back buffer green, so the worker can show that it sees the same contents.
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    // Called directly, the device flushes and keeps its context on this thread.
    const PlatformGLContext current = GetCurrentGLContext();
    ASSERT_NE(current, nullptr);
    m_Device->ReleaseThreadOwnership();
    EXPECT_EQ(GetCurrentGLContext(), current);
    // Under a threaded client the context goes to whichever thread takes it.
    SetGfxThreadingMode(kGfxThreadingThreaded);
    struct RestoreMode
    {
        // Runs on every way out of the test body, a failed assertion included, so later tests do
        // not inherit the threaded mode. It also runs before TearDown destroys the device.
        ~RestoreMode() { SetGfxThreadingMode(kGfxThreadingDirect); }
    } restoreMode;
    // The same call as above, but in threaded mode it must detach the context. A GL context can be
    // current on one thread at a time, so the worker could not take it otherwise.
    m_Device->ReleaseThreadOwnership();
    EXPECT_EQ(GetCurrentGLContext(), nullptr);
    std::vector<uint8_t> seen;
    std::thread worker([&] {
        m_Device->AcquireThreadOwnership();
        seen = Pixel(5, 5);
        m_Device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The worker has to let go before it ends, or the main thread could not take the context
        // back.
        m_Device->ReleaseThreadOwnership();
    });
    // After the join, seen can be read without a lock, since the worker has finished writing it.
    worker.join();
    m_Device->AcquireThreadOwnership();
    EXPECT_EQ(seen, (std::vector<uint8_t>{0, 255, 0, 255}));
    // The worker's red clear is visible from the main thread, so both used the same context and
    // buffer.
    EXPECT_EQ(Pixel(5, 5), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(GfxDeviceGLESTest, RedClearReadsBackFromARenderTextureWithDepthAndFromAResolvedTarget)
{
    ASSERT_NE(Create(0), nullptr);
    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(texture, 32, 32, 1, 1, kTexDim2D, 0, 0);
    // Id 0 means that no texture is attached to the surface; the colour surface above gets a
    // texture id because its record is checked at the end.
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, 32, 32, 1, 1, kTexDim2D, 2, 0);
    ASSERT_EQ(color->flags & kSurfaceCreateFailed, 0u);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    // Covers everything up to the check for empty messages below, so a warning from binding,
    // clearing or resolving fails the test.
    LogCapture capture;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 32, 32});
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    EXPECT_EQ(Pixel(31, 31), (std::vector<uint8_t>{255, 0, 0, 255}));

    // Four samples, resolved into a texture surface.
    RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(0, 32, 32, 4, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* msaaDepth = m_Device->CreateRenderDepthSurface(0, 32, 32, 4, 1, kTexDim2D, 2, 0);
    const TextureID resolvedTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* resolved = m_Device->CreateRenderColorSurface(resolvedTexture, 32, 32, 1, 1, kTexDim2D, 0, 0);
    setup.color[0] = msaa;
    setup.depth = msaaDepth;
    m_Device->SetRenderTargets(setup);
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    m_Device->ResolveColorSurface(msaa, resolved, 0);
    setup.color[0] = resolved;
    // The depth surface has four samples and the resolved one has a single sample. Attachments of
    // one framebuffer must agree in sample count, so the depth surface cannot stay bound.
    setup.depth = nullptr;
    m_Device->SetRenderTargets(setup);
    EXPECT_EQ(Pixel(7, 9), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_TRUE(capture.Messages().empty());

    // Back to the window.
    setup.color[0] = m_Device->GetBackBufferColorSurface();
    setup.depth = m_Device->GetBackBufferDepthSurface();
    // Moves rendering back to the window before the surfaces are destroyed, so none of them is
    // still a target at that point.
    m_Device->SetRenderTargets(setup);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    // (40, 40) is outside the 32 x 32 surfaces, so this pixel can only come from the window. The
    // viewport is still 32 x 32, but glClear is not limited by it.
    EXPECT_EQ(Pixel(40, 40), (std::vector<uint8_t>{0, 255, 0, 255}));
    for (RenderSurfaceBase* surface : {color, depth, msaa, msaaDepth, resolved})
        m_Device->DestroyRenderSurface(surface);
    // Destroying the surface also removes the record of the texture behind it.
    EXPECT_EQ(FindGLTexture(texture), nullptr);
}

// Resolving the second of two bound multisampled targets reads that target, not the
// first: the bound framebuffer is read through the source's slot, and the first is
// read again afterwards.
TEST_F(GfxDeviceGLESTest, ResolvingABoundSecondTargetReadsItsOwnSlot)
{
    ASSERT_NE(Create(0), nullptr);
    RenderSurfaceBase* first = m_Device->CreateRenderColorSurface(0, 16, 16, 4, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* second = m_Device->CreateRenderColorSurface(0, 16, 16, 4, 1, kTexDim2D, 0, 0);
    const TextureID resolvedTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* resolved = m_Device->CreateRenderColorSurface(resolvedTexture, 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderTargetSetup both;
    both.color[0] = first;
    both.color[1] = second;
    both.colorCount = 2;
    m_Device->SetRenderTargets(both);
    // Clears both targets to red. The clear below, with the first bound alone, turns that one
    // green, so the two can be told apart after a resolve.
    m_Device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    RenderTargetSetup alone;
    alone.color[0] = first;
    alone.colorCount = 1;
    m_Device->SetRenderTargets(alone);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    // Both are bound again, so each source is part of the current framebuffer when it is resolved.
    // That is the case under test.
    m_Device->SetRenderTargets(both);
    // The second target goes first on purpose: if its read slot were left selected, the resolve of
    // the first would return red instead of green.
    for (RenderSurfaceBase* source : {second, first})
    {
        m_Device->ResolveColorSurface(source, resolved, 0);
        RenderTargetSetup check;
        check.color[0] = resolved;
        check.colorCount = 1;
        // Reading a pixel needs the resolved surface bound, which unbinds the pair; the end of the
        // loop binds it again for the next source.
        m_Device->SetRenderTargets(check);
        EXPECT_EQ(Pixel(3, 12), source == second ? (std::vector<uint8_t>{255, 0, 0, 255}) : (std::vector<uint8_t>{0, 255, 0, 255}));
        m_Device->SetRenderTargets(both);
    }
    for (RenderSurfaceBase* surface : {first, second, resolved})
        m_Device->DestroyRenderSurface(surface);
}

// A four-sample colour surface asking for a multisampled texture gets one (it can be
// sampled as such); without a texture id it gets a four-sample renderbuffer. Both
// resolve into a plain texture.
TEST_F(GfxDeviceGLESTest, AMultisampledTextureSurfaceRendersAndResolves)
{
    ASSERT_NE(Create(0), nullptr);
    typedef void (*GetTexLevelParameteriv)(unsigned, int, unsigned, int*);
    const auto getLevelParameter = reinterpret_cast<GetTexLevelParameteriv>(SDL_GL_GetProcAddress("glGetTexLevelParameteriv"));
    ASSERT_NE(getLevelParameter, nullptr);
    const TextureID resolvedTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* resolved = m_Device->CreateRenderColorSurface(resolvedTexture, 16, 16, 1, 1, kTexDim2D, 0, 0);
    for (const bool textured : {true, false})
    {
        // The flag is the same in both passes, and the id alone decides between a texture and a
        // renderbuffer.
        const TextureID texture = textured ? m_Device->CreateTextureID() : 0;
        RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(texture, 16, 16, 4, 1, kTexDim2D, 0, kGLSurfaceMultisampledTexture);
        ASSERT_EQ(msaa->flags & kSurfaceCreateFailed, 0u);
        if (textured)
        {
            const GLTextureObject* object = FindGLTexture(texture);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->target, uint32_t(GL_TEXTURE_2D_MULTISAMPLE));
            // A surface backed by a texture has no renderbuffer; the other branch expects the
            // reverse.
            EXPECT_EQ(static_cast<GLRenderSurface*>(msaa)->renderbuffer, 0u);
            m_Device->GetCallLayer().SetActiveTextureUnit(0);
            m_Device->GetCallLayer().BindTexture(object->name, GL_TEXTURE_2D_MULTISAMPLE);
            int samples = 0;
            // Asks GL itself for the sample count, which shows that the storage has four samples
            // and not just the record. The query reads the texture bound to the active unit, hence
            // the two calls before it.
            getLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
            EXPECT_EQ(samples, 4);
        }
        else
        {
            EXPECT_NE(static_cast<GLRenderSurface*>(msaa)->renderbuffer, 0u);
        }
        RenderTargetSetup setup;
        setup.color[0] = msaa;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        // The passes use different colours because they share the resolved surface. With a single
        // colour, the second could succeed on what the first left behind.
        const ColorRGBAf color = textured ? ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f} : ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f};
        m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
        m_Device->ResolveColorSurface(msaa, resolved, 0);
        setup.color[0] = resolved;
        // Also unbinds the multisampled surface before it is destroyed.
        m_Device->SetRenderTargets(setup);
        EXPECT_EQ(Pixel(5, 11), textured ? (std::vector<uint8_t>{255, 0, 0, 255}) : (std::vector<uint8_t>{0, 0, 255, 255})) << textured;
        m_Device->DestroyRenderSurface(msaa);
        if (textured)
        {
            EXPECT_EQ(FindGLTexture(texture), nullptr);
        }
    }
    m_Device->DestroyRenderSurface(resolved);
}

// Through the client, without (1) and with (2) the worker thread: a clear, a
// screenshot and a present give the same pixels as the device called directly, also
// when the main thread takes the context back from the worker in between.
TEST_F(GfxDeviceGLESTest, TheClientGivesTheDirectPixelsInBothClientModes)
{
    for (const GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        // Chosen before the client is created, so that the client starts in this mode.
        SetGfxThreadingMode(mode);
        GfxDevice* client = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(client, nullptr) << mode;
        SetGfxDevice(client);
        EXPECT_NE(dynamic_cast<GfxDeviceClient*>(client), nullptr);
        // The device behind the client, used below to compare pixels without going through the
        // client.
        GfxDevice* real = GetRealGfxDevice();
        ASSERT_NE(dynamic_cast<GfxDeviceGLES*>(real), nullptr);

        std::vector<uint8_t> pixel(4);
        client->SetViewport(RectInt{0, 0, 64, 64});
        client->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The pixel is compared on the next line, so the call has to finish the queued clear and
        // the copy before it returns, in threaded mode too.
        ASSERT_TRUE(client->CaptureScreenshot(10, 50, 1, 1, pixel.data()));
        EXPECT_EQ(pixel, (std::vector<uint8_t>{255, 0, 0, 255})) << mode;
        client->PresentFrame();

        client->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The main thread takes the context, reads the real device and gives it back.
        client->AcquireThreadOwnership();
        // Wipes the previous result, so a capture that writes nothing cannot succeed on old data.
        pixel.assign(4, 0);
        // Calling the real device from this thread is allowed only between acquire and release.
        // The green clear was issued through the client before that, so acquiring must also let
        // the queued work finish.
        ASSERT_TRUE(real->CaptureScreenshot(63, 0, 1, 1, pixel.data()));
        EXPECT_EQ(pixel, (std::vector<uint8_t>{0, 255, 0, 255})) << mode;
        // Gives the context back, so that the client's following calls can run wherever they
        // normally do.
        client->ReleaseThreadOwnership();
        client->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        pixel.assign(4, 0);
        ASSERT_TRUE(client->CaptureScreenshot(32, 32, 1, 1, pixel.data()));
        EXPECT_EQ(pixel, (std::vector<uint8_t>{0, 0, 255, 255})) << mode;
        client->PresentFrame();

        DestroyGfxDevice();
        // Clears the pointer to the destroyed device and makes this thread the owner, which the
        // next mode's client starts from.
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        // The worker let the context go: it is the main thread's again.
        SetCurrentGraphicsContext(&m_Context);
        // The next pass and the fixture's TearDown both need the context current on this thread.
        ASSERT_TRUE(m_Context.Activate(nullptr)) << mode;
    }
    SetGfxThreadingMode(kGfxThreadingDirect);
}
}

namespace
{
// A clear makes every buffer writable and leaves the write masks so; the blend state
// applied next puts each bound target's own mask back, the second target's too.
TEST_F(GfxDeviceGLESTest, AClearKeepsThePerTargetColourMasksOfTheNextBlendState)
{
    ASSERT_NE(Create(0), nullptr);
    typedef void (*GetBooleaniv)(unsigned, unsigned, unsigned char*);
    // The indexed query returns the mask of one draw buffer. The plain one further down is for the
    // depth mask, which is not per target.
    const auto getIndexed = reinterpret_cast<GetBooleaniv>(SDL_GL_GetProcAddress("glGetBooleani_v"));
    typedef void (*GetBooleanv)(unsigned, unsigned char*);
    const auto getBoolean = reinterpret_cast<GetBooleanv>(SDL_GL_GetProcAddress("glGetBooleanv"));
    ASSERT_NE(getIndexed, nullptr);
    ASSERT_NE(getBoolean, nullptr);
    auto mask = [&](unsigned target) {
        // GL writes 0 or 1, so a 9 in the result means the query did not fill that entry in. The
        // values are returned as int so that a failure prints numbers, not characters.
        unsigned char rgba[4] = {9, 9, 9, 9};
        getIndexed(GL_COLOR_WRITEMASK, target, rgba);
        return std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]};
    };
    RenderSurfaceBase* first = m_Device->CreateRenderColorSurface(0, 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* second = m_Device->CreateRenderColorSurface(0, 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderTargetSetup both;
    both.color[0] = first;
    both.color[1] = second;
    both.colorCount = 2;
    m_Device->SetRenderTargets(both);
    m_Device->ApplyPendingTargets();

    GfxBlendState blend = {};
    // Gives all targets the same settings with all four channels writable; the second target is
    // changed afterwards.
    for (GfxBlendTargetDesc& target : blend.renderTarget)
        target = GfxBlendTargetDesc{15, 1, 0, 1, 0, 0, 0, 0};
    blend.renderTarget[1].writeMask = 0;
    blend.renderTarget[1].srcBlend = 5;
    // Needed for the second target's mask to count separately; the two masks differ so that a
    // mix-up is visible.
    blend.separateMRTBlend = 1;
    const DeviceBlendState* state = m_Device->CreateBlendState(blend);
    const DeviceDepthState* depth = m_Device->CreateDepthState(GfxDepthState{0, 4});
    m_Device->SetDepthState(depth);
    m_Device->SetBlendState(state);
    // Checks the starting point, so that the same values after a clear mean they were put back.
    ASSERT_EQ(mask(0), (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(mask(1), (std::vector<int>{0, 0, 0, 0}));

    // The second pass clears depth as well, which requires the depth mask to be opened even though
    // the bound depth state has writing off.
    for (uint32_t flags : {uint32_t(kGfxClearColor), uint32_t(kGfxClearColor | kGfxClearDepth)})
    {
        m_Device->Clear(flags, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The same state object was already applied before the clear. If it were skipped as
        // unchanged, the masks opened by the clear would stay open, and the second target would
        // read 1, 1, 1, 1.
        m_Device->SetBlendState(state);
        m_Device->SetDepthState(depth);
        EXPECT_EQ(mask(0), (std::vector<int>{1, 1, 1, 1})) << flags;
        EXPECT_EQ(mask(1), (std::vector<int>{0, 0, 0, 0})) << flags;
        unsigned char depthWrite = 9;
        getBoolean(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, 0) << flags;
    }
    RenderTargetSetup window;
    window.color[0] = m_Device->GetBackBufferColorSurface();
    window.depth = m_Device->GetBackBufferDepthSurface();
    // Binds the window first, so the surfaces destroyed below are no longer render targets.
    m_Device->SetRenderTargets(window);
    for (RenderSurfaceBase* surface : {first, second})
        m_Device->DestroyRenderSurface(surface);
}
}
