/*
 * Checks the flags and limits computed for a table of renderers, and what happens when the
 * callback list has no room for the setup. The tests change process-wide state (graphics
 * capabilities, the thread's device, the callback list), so each has to leave a live device and
 * the start-up registration behind for the next.
 */
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/instancing/tests/InstancingTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

namespace
{
class InstancingCapabilitiesTest : public GfxDeviceTest
{
protected:
    void TearDown() override
    {
        ResetInstancingCapabilities();
        GfxDeviceTest::TearDown();
    }
    InstancingRecordingDevice device;
};

TEST_F(InstancingCapabilitiesTest, CapabilityBitsFollowTheRenderer)
{
    struct Case
    {
        GfxRendererId renderer;
        uint32_t flags;
        uint32_t maxInstances;
    };
    // Flags add up from the capability bits: 3 is supported and resizable, 7 adds the count
    // buckets (4), 11 adds the exact size (8) instead. Renderers 4 and 8 take the default case and
    // keep 1.
    const Case cases[] = {
        {2, 3, 0xFFFFFFFFu}, {18, 3, 0xFFFFFFFFu}, {11, 7, 1000}, {17, 7, 1000}, {13, 3, 0xFFFFFFFFu}, {14, 3, 0xFFFFFFFFu},
        {23, 3, 0xFFFFFFFFu}, {16, 11, 0xFFFFFFFFu}, {21, 11, 0xFFFFFFFFu}, {4, 1, 0xFFFFFFFFu}, {8, 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        InstancingRecordingDevice rendererDevice(c.renderer);
        // 100000 lies above the engine's cap, so each case also proves the clamp to 65536.
        SetupTestInstancing(rendererDevice, 100000, 1000);
        EXPECT_EQ(GetInstancingCapabilityFlags(), c.flags) << c.renderer;
        EXPECT_EQ(GetInstancingMaxInstanceCount(), c.maxInstances) << c.renderer;
        EXPECT_EQ(GetInstancingMaxConstantBufferSize(), 65536u) << c.renderer;
        EXPECT_EQ(UsesInstanceCountBuckets(), (c.flags & 4) != 0) << c.renderer;
    }
    // The loop's devices are destroyed by now, so the thread must point at the fixture's device
    // again.
    SetGfxDeviceForThread(&device);

    // No instancing bit: nothing; no constant-buffer room: supported, never resized.
    GetGraphicsCaps().shaderCaps &= ~0x800u;
    SetupInstancingCapabilities();
    EXPECT_EQ(GetInstancingCapabilityFlags(), 0u);
    EXPECT_FALSE(IsInstancingSupported());
    InstancingRecordingDevice resizing(17);
    SetupTestInstancing(resizing, 0, 1000);
    EXPECT_EQ(GetInstancingCapabilityFlags(), 1u);
    // The local device dies with this scope; the fixture's one outlives it.
    SetGfxDeviceForThread(&device);
}

void CountingCallback() {}

TEST_F(InstancingCapabilitiesTest, AFullCallbackListRefusesTheSetupAndLeavesInstancingUnsupported)
{
    CallbackRegistry::EventCallbacks& list = GetGlobalCallbacks().graphicsCapsInitialized;
    // Takes out the start-up registration first, so that the next one is seen to add exactly one
    // entry.
    UnregisterInstancingSetup();
    const uint32_t before = list.GetCount();
    RegisterInstancingSetup();
    EXPECT_EQ(list.GetCount(), before + 1);
    EXPECT_TRUE(list.IsRegistered(SetupInstancingCapabilities));
    UnregisterInstancingSetup();
    EXPECT_EQ(list.GetCount(), before);

    // Counts the fillers so that the loop at the end removes as many as were added; the same
    // function fills every free slot.
    uint32_t added = 0;
    while (list.GetCount() < CallbackRegistry::EventCallbacks::kMaxCallback)
    {
        list.Register(CountingCallback);
        ++added;
    }
    {
        LogCapture log;
        RegisterInstancingSetup();
        EXPECT_EQ(log.CountMessages("Callback registration failed. Increase kMaxCallback."), 1u);
    }
    EXPECT_EQ(list.GetCount(), CallbackRegistry::EventCallbacks::kMaxCallback);
    GetGraphicsCaps().shaderCaps |= 0x800;
    GetGraphicsCaps().maxConstantBufferSize = 65536;
    SetGfxDeviceForThread(&device);
    // Starts from cleared flags, so a supported result could only come from the list's invocation
    // below.
    ResetInstancingCapabilities();
    list.Invoke();
    EXPECT_FALSE(IsInstancingSupported());
    while (added-- > 0)
        list.Unregister(CountingCallback);
    // Restores the start-up registration once there is room again.
    RegisterInstancingSetup();
}
} // namespace
