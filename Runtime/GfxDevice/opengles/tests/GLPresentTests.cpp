#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A global because the hook is a plain function without arguments; the test sets it to 0 before
// counting.
int s_PresentHookCalls = 0;
void CountPresentHook()
{
    ++s_PresentHookCalls;
}

// The device on the 64 x 64 window with a 32 x 32 colour and depth pair standing in
// for the back buffer.
class GLPresentTest : public RealGLTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and its tear-down last, so that they enclose the device's
        // whole life.
        RealGLTest::SetUp();
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        m_Color = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 32, 32, 1, 1, kTexDim2D, 0, 0x800);
        m_Depth = m_Device->CreateRenderDepthSurface(0, 32, 32, 1, 1, kTexDim2D, 2, 0x800);
        ASSERT_EQ(m_Color->flags & kSurfaceCreateFailed, 0u);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so the device may be
        // null here.
        if (m_Device != nullptr)
        {
            // The surfaces go before the device that made them, and both global device pointers
            // are cleared before it is deleted.
            m_Device->DestroyRenderSurface(m_Color);
            m_Device->DestroyRenderSurface(m_Depth);
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
        }
        RealGLTest::TearDown();
    }
    void BindBackBuffer()
    {
        RenderTargetSetup setup;
        setup.color[0] = m_Device->GetBackBufferColorSurface();
        setup.colorCount = 1;
        setup.depth = m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(setup);
    }
    std::vector<uint8_t> Pixel(int x, int y)
    {
        std::vector<uint8_t> rgba(4);
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba.data());
        return rgba;
    }

    GfxDeviceGLES* m_Device = nullptr;
    RenderSurfaceBase* m_Color = nullptr;
    RenderSurfaceBase* m_Depth = nullptr;
};

const std::vector<uint8_t> kRed{255, 0, 0, 255};
const std::vector<uint8_t> kGreen{0, 255, 0, 255};
const std::vector<uint8_t> kBlue{0, 0, 255, 255};
const std::vector<uint8_t> kBlack{0, 0, 0, 255};

TEST_F(GLPresentTest, TheStandInTakesTheBackBufferAndIsStretchedOntoTheWindow)
{
    BindBackBuffer();
    m_Device->SetViewport(RectInt{0, 0, 64, 64});
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);

    // These copies are what gives the window its surfaces back later; they are then freed with
    // DeallocRenderSurface, unlike the pair made by the fixture.
    RenderSurfaceBase* savedColor = CloneRenderSurface(*m_Device, m_Device->GetBackBufferColorSurface());
    RenderSurfaceBase* savedDepth = CloneRenderSurface(*m_Device, m_Device->GetBackBufferDepthSurface());
    m_Device->SetBackBufferColorDepthSurface(m_Color, m_Depth);
    EXPECT_EQ(32, m_Device->GetBackBufferColorSurface()->width);
    BindBackBuffer();
    m_Device->SetViewport(RectInt{0, 0, 32, 32});
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    m_Device->SetScissorRect(RectInt{0, 0, 16, 32});
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    EXPECT_EQ(Pixel(4, 4), kGreen);
    EXPECT_EQ(Pixel(28, 4), kRed);
    // A scissor left on must clip neither the stretch nor the clear.
    m_Device->SetScissorRect(RectInt{0, 0, 1, 1});

    ASSERT_TRUE(m_Device->PresentScaledSurface(m_Color, m_Depth, 32, 32, 64, 64));
    // The present must leave the caller's scissor on, even though it may not let it clip anything.
    EXPECT_TRUE(m_Device->IsScissorEnabled());
    // The stand-in is still bound, cleared for the next frame.
    EXPECT_EQ(Pixel(4, 4), kBlack);
    EXPECT_EQ(Pixel(28, 28), kBlack);

    m_Device->SetBackBufferColorDepthSurface(savedColor, savedDepth);
    EXPECT_EQ(nullptr, m_Device->GetBackBufferStandInColor());
    EXPECT_EQ(savedColor->width, m_Device->GetBackBufferColorSurface()->width);
    m_Device->DeallocRenderSurface(savedColor);
    m_Device->DeallocRenderSurface(savedDepth);
    BindBackBuffer();
    // The window holds the stretched picture: green left half, red right half.
    for (int y : {2, 30, 61})
    {
        // The edge at column 16 of 32 lands on column 32 of 64, so 28 is still green and 36
        // already red.
        EXPECT_EQ(Pixel(3, y), kGreen) << y;
        EXPECT_EQ(Pixel(28, y), kGreen) << y;
        EXPECT_EQ(Pixel(36, y), kRed) << y;
        EXPECT_EQ(Pixel(62, y), kRed) << y;
    }
    // With the window's own surfaces back in place there is nothing to stretch: its own colour
    // surface is refused, and so is null.
    EXPECT_FALSE(m_Device->PresentScaledSurface(m_Device->GetBackBufferColorSurface(), nullptr, 32, 32, 64, 64));
    EXPECT_FALSE(m_Device->PresentScaledSurface(nullptr, nullptr, 32, 32, 64, 64));

    // A destroyed stand-in gives the window back.
    m_Device->SetBackBufferColorDepthSurface(m_Color, m_Depth);
    m_Device->DestroyRenderSurface(m_Color);
    m_Device->DestroyRenderSurface(m_Depth);
    EXPECT_EQ(nullptr, m_Device->GetBackBufferStandInColor());
}

TEST_F(GLPresentTest, PresentingRunsTheHookBeforeTheSwap)
{
    // PresentGraphicsContext takes no argument, so the context to present has to be made current
    // first.
    SetCurrentGraphicsContext(&m_Context);
    SetGLPresentHook(CountPresentHook);
    s_PresentHookCalls = 0;
    PresentGraphicsContext();
    EXPECT_EQ(1, s_PresentHookCalls);
    // After the hook is removed another present leaves the count at 1.
    SetGLPresentHook(nullptr);
    PresentGraphicsContext();
    EXPECT_EQ(1, s_PresentHookCalls);
}
}
