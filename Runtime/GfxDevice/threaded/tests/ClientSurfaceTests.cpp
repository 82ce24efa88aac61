#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
class ClientSurfaceTest : public RealGLTest
{
protected:
    std::vector<uint8_t> Pixel(GfxDevice& device, int x, int y)
    {
        std::vector<uint8_t> rgba(4);
        device.CaptureScreenshot(x, y, 1, 1, rgba.data());
        return rgba;
    }
};

const std::vector<uint8_t> kRed = {255, 0, 0, 255};
const std::vector<uint8_t> kGreen = {0, 255, 0, 255};
const std::vector<uint8_t> kBlue = {0, 0, 255, 255};

// Surfaces made through the client, without (1) and with (2) the worker thread, are
// backed by GL surface records that the GL device made itself: the client binds,
// resolves, discards and destroys them as the device called directly does.
TEST_F(ClientSurfaceTest, TargetsAreSetResolvedAndDiscardedThroughTheClient)
{
    for (const GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(testing::Message() << "threading mode " << mode);
        SetGfxThreadingMode(mode);
        GfxDevice* client = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(dynamic_cast<GfxDeviceClient*>(client), nullptr);
        SetGfxDevice(client);
        GfxDeviceGLES* real = dynamic_cast<GfxDeviceGLES*>(GetRealGfxDevice());
        ASSERT_NE(real, nullptr);

        const TextureID texture = client->CreateTextureID();
        const TextureID resolvedTexture = client->CreateTextureID();
        RenderSurfaceBase* color = client->CreateRenderColorSurface(texture, 32, 32, 1, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* depth = client->CreateRenderDepthSurface(0, 32, 32, 1, 1, kTexDim2D, 2, 0);
        RenderSurfaceBase* msaa = client->CreateRenderColorSurface(0, 32, 32, 4, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* resolved = client->CreateRenderColorSurface(resolvedTexture, 32, 32, 1, 1, kTexDim2D, 0, 0);
        // The worker fills the records when it runs their commands.
        client->FinishRendering();
        for (RenderSurfaceBase* surface : {color, depth, msaa, resolved})
        {
            EXPECT_EQ(surface->flags & kSurfaceCreateFailed, 0u);
            EXPECT_NE(RealSurfaceOf(surface), nullptr);
        }

        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.depth = depth;
        setup.colorCount = 1;
        client->SetRenderTargets(setup);
        EXPECT_EQ(client->GetActiveRenderColorSurface(0), color);
        EXPECT_EQ(client->GetActiveRenderDepthSurface(), depth);
        // The GL device is bound to its own records (which it then can read safely).
        client->AcquireThreadOwnership();
        const bool ownRecordsBound =
            real->GetActiveRenderColorSurface(0) == RealSurfaceOf(color) && real->GetActiveRenderDepthSurface() == RealSurfaceOf(depth);
        client->ReleaseThreadOwnership();
        ASSERT_TRUE(ownRecordsBound);
        EXPECT_NE(static_cast<GLRenderSurface*>(RealSurfaceOf(msaa))->renderbuffer, 0u);
        EXPECT_EQ(RealSurfaceOf(msaa)->samples, 4);
        client->SetViewport(RectInt{0, 0, 32, 32});
        client->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        EXPECT_EQ(Pixel(*client, 31, 31), kRed);

        // Four samples, resolved into a texture surface.
        setup.color[0] = msaa;
        setup.depth = nullptr;
        client->SetRenderTargets(setup);
        client->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        client->ResolveColorSurface(msaa, resolved, 0);
        setup.color[0] = resolved;
        client->SetRenderTargets(setup);
        EXPECT_EQ(Pixel(*client, 7, 9), kBlue);

        // Discarding the bound target: nothing to load on the client's record, nothing
        // to store on the GL device's.
        client->DiscardContents(resolved);
        EXPECT_EQ(resolved->loadAction, kLoadActionDontCare);
        client->FinishRendering();
        EXPECT_EQ(RealSurfaceOf(resolved)->storeAction, kStoreActionDontCare);

        // A bound target that is destroyed leaves the back buffer bound.
        {
            LogCapture capture;
            client->DestroyRenderSurface(resolved);
            client->FinishRendering();
            EXPECT_TRUE(capture.HasMessage("RenderTexture warning: Destroying active render texture. Switching to main context."));
        }
        EXPECT_EQ(client->GetActiveRenderColorSurface(0), client->GetBackBufferColorSurface());
        EXPECT_EQ(client->GetActiveRenderDepthSurface(), client->GetBackBufferDepthSurface());

        // Back to the window.
        setup.color[0] = client->GetBackBufferColorSurface();
        setup.depth = client->GetBackBufferDepthSurface();
        client->SetRenderTargets(setup);
        client->SetViewport(RectInt{0, 0, 64, 64});
        client->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        EXPECT_EQ(Pixel(*client, 40, 40), kGreen);
        for (RenderSurfaceBase* surface : {color, depth, msaa})
            client->DestroyRenderSurface(surface);
        client->AcquireThreadOwnership();
        EXPECT_EQ(FindGLTexture(texture), nullptr);
        EXPECT_EQ(FindGLTexture(resolvedTexture), nullptr);
        client->ReleaseThreadOwnership();

        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        // The worker let the context go: it is the main thread's again.
        SetCurrentGraphicsContext(&m_Context);
        ASSERT_TRUE(m_Context.Activate(nullptr));
    }
    SetGfxThreadingMode(kGfxThreadingDirect);
}

// What an XR device does with the eye surfaces it is handed, and on which thread it is
// asked: it may answer a GL texture of its own, and may keep that texture when the
// surface goes.
struct XREyeTextures
{
    static XREyeTextures* current;
    bool ownTexture = false;
    bool keepsTexture = false;
    GLuint texture = 0;
    std::vector<uint32_t> offeredNames;
    std::vector<RenderSurfaceBase*> offered;
    std::vector<RenderSurfaceBase*> released;
    std::vector<std::thread::id> threads;

    static uint32_t Created(uint32_t currentTexture, RenderSurfaceBase* surface, bool*, void*)
    {
        current->offeredNames.push_back(currentTexture);
        current->offered.push_back(surface);
        current->threads.push_back(std::this_thread::get_id());
        return current->ownTexture ? current->texture : 0;
    }
    static bool Released(RenderSurfaceBase* surface)
    {
        current->released.push_back(surface);
        current->threads.push_back(std::this_thread::get_id());
        return current->keepsTexture;
    }
};
XREyeTextures* XREyeTextures::current = nullptr;

// An eye surface made with the XR device through the client, with and without the
// worker thread, ends as on the GL device called directly: the XR device is asked once,
// on the main thread, with the GL device's record, before storage is made; a texture of
// its own replaces the surface's (whose GL name goes); when the surface goes, a texture
// the device kept survives and any other is deleted.
TEST_F(ClientSurfaceTest, EyeSurfacesTakeTheXRDevicesTextureAndLeaveWhatItKeeps)
{
    const auto isTexture = reinterpret_cast<GLboolean (*)(GLuint)>(SDL_GL_GetProcAddress("glIsTexture"));
    const auto genTextures = reinterpret_cast<void (*)(GLsizei, GLuint*)>(SDL_GL_GetProcAddress("glGenTextures"));
    const auto deleteTextures = reinterpret_cast<void (*)(GLsizei, const GLuint*)>(SDL_GL_GetProcAddress("glDeleteTextures"));
    const auto bindTexture = reinterpret_cast<void (*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"));
    const auto texImage2D = reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        SDL_GL_GetProcAddress("glTexImage2D"));
    ASSERT_TRUE(isTexture != nullptr && genTextures != nullptr && deleteTextures != nullptr && bindTexture != nullptr &&
        texImage2D != nullptr);
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SetGfxThreadingMode(mode);
        GfxDevice* client = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(dynamic_cast<GfxDeviceClient*>(client), nullptr);
        SetGfxDevice(client);
        const struct
        {
            bool ownTexture;
            bool keepsTexture;
        } cases[] = {{true, true}, {true, false}, {false, false}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "threading mode " << mode << ", own texture " << c.ownTexture << ", keeps it "
                                            << c.keepsTexture);
            XREyeTextures xr;
            xr.ownTexture = c.ownTexture;
            xr.keepsTexture = c.keepsTexture;
            client->AcquireThreadOwnership();
            genTextures(1, &xr.texture);
            bindTexture(GL_TEXTURE_2D, xr.texture);
            texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            bindTexture(GL_TEXTURE_2D, 0);
            client->ReleaseThreadOwnership();
            XREyeTextures::current = &xr;
            VREyeSurfaceHandlers handlers;
            handlers.created = XREyeTextures::Created;
            handlers.released = XREyeTextures::Released;
            SetVREyeSurfaceHandlers(handlers);

            const TextureID texture = client->CreateTextureID();
            RenderSurfaceBase* eye = client->CreateRenderColorSurface(texture, 8, 8, 1, 1, kTexDim2D, 0,
                kSurfaceCreateAllocatedByVRDevice | kSurfaceCreateVRUsage);
            RenderSurfaceBase* const made = RealSurfaceOf(eye);
            ASSERT_EQ(xr.offered.size(), 1u);
            EXPECT_EQ(xr.offered[0], made);
            EXPECT_EQ(eye->flags & kSurfaceCreateFailed, 0u);

            RenderTargetSetup setup;
            setup.color[0] = eye;
            setup.colorCount = 1;
            client->SetRenderTargets(setup);
            client->SetViewport(RectInt{0, 0, 8, 8});
            client->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
            EXPECT_EQ(Pixel(*client, 3, 3), kGreen);

            client->AcquireThreadOwnership();
            const GLTextureObject* object = FindGLTexture(texture);
            const GLuint offered = xr.offeredNames[0];
            const GLuint renderedInto = object != nullptr ? object->name : 0;
            const bool offeredLives = isTexture(offered) == GL_TRUE;
            client->ReleaseThreadOwnership();
            EXPECT_NE(offered, 0u);
            EXPECT_EQ(renderedInto, c.ownTexture ? xr.texture : offered);
            EXPECT_EQ(offeredLives, !c.ownTexture) << "the surface's own GL name goes when the device's replaces it";

            setup.color[0] = client->GetBackBufferColorSurface();
            setup.depth = client->GetBackBufferDepthSurface();
            client->SetRenderTargets(setup);
            client->DestroyRenderSurface(eye);
            client->FinishRendering();
            EXPECT_EQ(xr.released, (std::vector<RenderSurfaceBase*>{made}));
            EXPECT_EQ(xr.threads, (std::vector<std::thread::id>{mainThread, mainThread}));
            client->AcquireThreadOwnership();
            EXPECT_EQ(FindGLTexture(texture), nullptr);
            EXPECT_EQ(isTexture(xr.texture) == GL_TRUE, !c.ownTexture || c.keepsTexture);
            EXPECT_EQ(isTexture(offered), GL_FALSE);
            if (isTexture(xr.texture) == GL_TRUE)
                deleteTextures(1, &xr.texture);
            client->ReleaseThreadOwnership();
            SetVREyeSurfaceHandlers(VREyeSurfaceHandlers());
            XREyeTextures::current = nullptr;
        }

        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        ASSERT_TRUE(m_Context.Activate(nullptr));
    }
    SetGfxThreadingMode(kGfxThreadingDirect);
}
}
