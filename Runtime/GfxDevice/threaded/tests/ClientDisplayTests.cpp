#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class ClientDisplayTest : public ThreadedDeviceTest
{
};

std::string TargetOf(const RenderSurfaceBase* surface, const RecordingGfxDevice& backEnd)
{
    if (surface == &backEnd.secondDisplayColor)
        return "display 1";
    return surface != nullptr && surface->backBuffer ? "window" : "other";
}

// A second display is drawn into its own back buffer: the client answers true, its
// back-buffer records take the back end's surfaces of that display (their size
// included), and a draw into them reaches the back end's records of the display. Display
// 0 gives the window back. The upload settings reach the back end as given.
std::vector<std::string> PlayTwoDisplays(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    std::vector<std::string> seen;
    for (int display : {1, 0})
    {
        seen.push_back("answer " + std::to_string(device.SetActiveDisplay(display) != 0));
        RenderTargetSetup setup;
        setup.color[0] = device.GetBackBufferColorSurface();
        setup.depth = device.GetBackBufferDepthSurface();
        setup.colorCount = 1;
        device.SetRenderTargets(setup);
        device.Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        device.FinishRendering();
        const RenderSurfaceBase* color = device.GetBackBufferColorSurface();
        seen.push_back("size " + std::to_string(color->width) + " x " + std::to_string(color->height));
        // The worker has run everything before FinishRendering answered.
        seen.push_back("drawn into " + TargetOf(backEnd.GetActiveRenderColorSurface(0), backEnd));
    }
    device.SetAsyncUploadSettings(5, 16, true);
    device.FinishRendering();
    for (const std::string& line : backEnd.GetLog())
        seen.push_back(line);
    return seen;
}

TEST_F(ClientDisplayTest, ASecondDisplayIsDrawnIntoItsOwnBackBufferInModesZeroToThree)
{
    ExpectAlikeInModesZeroToThree(&PlayTwoDisplays, [](const std::vector<std::string>& reference) {
        ASSERT_GE(reference.size(), 6u);
        EXPECT_EQ("answer 1", reference[0]);
        EXPECT_EQ("size 32 x 16", reference[1]);
        EXPECT_EQ("drawn into display 1", reference[2]);
        EXPECT_EQ("answer 1", reference[3]);
        EXPECT_EQ("drawn into window", reference[5]);
        EXPECT_NE(reference.end(), std::find(reference.begin(), reference.end(), "SetActiveDisplay 1"));
        EXPECT_NE(reference.end(), std::find(reference.begin(), reference.end(), "SetAsyncUploadSettings 5 16 1"));
    });
}
// Asking again for the display already active leaves the client's records as they are:
// the load and store actions the client keeps for the frame under way stay (the worker
// fills the records while the main thread uses them, so it fills them only for another
// display's surfaces).
TEST_F(ClientDisplayTest, TheActiveDisplayAskedAgainKeepsTheClientsRecords)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded, kGfxThreadingLegacyJobs})
    {
        SCOPED_TRACE(mode);
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RenderSurfaceBase* color = device->GetBackBufferColorSurface();
        device->SetActiveDisplay(1);
        device->FinishRendering();
        EXPECT_EQ(32, color->width);
        color->loadAction = 2;
        device->SetActiveDisplay(1);
        device->FinishRendering();
        EXPECT_EQ(2, color->loadAction);
        device->SetActiveDisplay(0);
        device->FinishRendering();
        EXPECT_EQ(0, color->loadAction) << "the window's record again";
        DestroyGfxDevice();
    }
}
} // namespace
