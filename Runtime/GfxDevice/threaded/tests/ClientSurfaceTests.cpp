#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <gtest/gtest.h>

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
}
