// The shared clear, the screen quad and render targets set from surfaces.

#include "Runtime/cameras/RenderTargetOperations.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Counts the device's clears and keeps the last render-target set-up; records the
// quads it draws.
class TargetRecordingDevice : public RecordingBlitDevice
{
public:
    void Clear(uint32_t flags, const ColorRGBAf&, float, uint32_t) override
    {
        ++clears;
        lastClearFlags = flags;
    }
    RectInt GetViewport() const override { return viewport; }
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        lastSetup = setup;
        RecordingBlitDevice::SetRenderTargetsImpl(setup);
    }
    int clears = 0;
    uint32_t lastClearFlags = 0;
    RectInt viewport{0, 0, 1, 1};
    RenderTargetSetup lastSetup;
};

class RenderTargetOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The null device's capabilities, which the device made here does not set.
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        // The registered device is a member of the fixture, not a heap object, so TearDown has to
        // take it out of both registry slots before the fixture is destroyed.
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
    }
    void TearDown() override
    {
        // The capabilities are one global object that the clear test writes to; left set,
        // forceQuadClears would keep sending clears to the quad in later tests.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.clearHonoursViewport = false;
        caps.forceQuadClears = false;
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    TargetRecordingDevice device;
    ShaderPassContext context{kMemTempAlloc};
};
} // namespace

TEST_F(RenderTargetOperationsTest, TheDeviceClearsWhereItsClearMeetsTheViewportElseAQuadDoes)
{
    struct Case
    {
        RectInt viewport;
        bool honoursViewport, forceQuads;
        int deviceClears;
    };
    // The null target is 1 x 1. Without "Internal-Clear.shader" the quad clear draws
    // nothing, so a case that needs it clears nothing.
    const Case cases[] = {
        {{0, 0, 1, 1}, false, false, 1},
        {{1, 0, 1, 1}, false, false, 0},
        {{1, 0, 1, 1}, true, false, 1},
        {{0, 0, 1, 1}, true, true, 0},
    };
    // A viewport at x 1 does not coincide with the 1 x 1 target, so the device may clear only if
    // clearHonoursViewport is set (cases two and three). forceQuadClears outranks both conditions:
    // the last case has a matching viewport and an honouring device and still expects no device
    // clear.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "viewport x " << c.viewport.x << " honours " << c.honoursViewport << " forced " << c.forceQuads);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.clearHonoursViewport = c.honoursViewport;
        caps.forceQuadClears = c.forceQuads;
        device.viewport = c.viewport;
        device.clears = 0;
        ClearCurrentTarget(kClearTargetColor | kClearTargetDepth, ColorRGBAf{0.1f, 0.2f, 0.3f, 1.0f}, 0, context, 1.0f);
        EXPECT_EQ(device.clears, c.deviceClears);
        // The flags are compared only after a device clear, since lastClearFlags would otherwise
        // still hold the value of an earlier case. 3 is the colour and the depth flag together.
        if (c.deviceClears != 0)
        {
            EXPECT_EQ(device.lastClearFlags, 3u);
        }
    }
}

// The rectangle is x, y, width and height: u runs from 0.25 to 0.25 + 0.5 = 0.75 and v from 0.5 to
// 0.5 + 0.25 = 0.75. Flipping swaps the v of the bottom and top corners and leaves the positions
// and u alone.
TEST_F(RenderTargetOperationsTest, AFlippedScreenQuadExchangesItsVCoordinatesOnly)
{
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    for (bool flip : {false, true})
    {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        device.draws.clear();
        DrawScreenQuad(device, 0x9u, flip, rect);
        ASSERT_EQ(device.draws.size(), 1u);
        const RecordingBlitDevice::Draw& draw = device.draws[0];
        EXPECT_EQ(draw.stride, 20u);
        ASSERT_EQ(draw.vertices.size(), 20u);
        const float bottom = flip ? 0.75f : 0.5f;
        const float top = flip ? 0.5f : 0.75f;
        // Four corners in the order (0,0), (0,1), (1,1), (1,0), each of five floats: x, y, z, u,
        // v. Five floats make the stride of 20 bytes, and 4 x 5 gives the 20 floats.
        const float expected[20] = {0, 0, 0.1f, 0.25f, bottom, 0, 1, 0.1f, 0.25f, top, 1, 1, 0.1f, 0.75f, top, 1, 0, 0.1f, 0.75f, bottom};
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(draw.vertices[size_t(i)], expected[i]) << "float " << i;
    }
}

TEST_F(RenderTargetOperationsTest, SurfacesHandTheirPendingActionsOverOnce)
{
    RenderSurfaceBase colors[2] = {};
    RenderSurfaceBase depth = {};
    for (RenderSurfaceBase& surface : colors)
    {
        surface.colorSurface = true;
        surface.loadAction = 2;
        surface.storeAction = 1;
    }
    // A load action unlike the first surface's, so that a mix-up of the indices shows in the
    // set-up.
    colors[1].loadAction = 1;
    depth.loadAction = 2;
    depth.storeAction = 3;
    RenderSurfaceBase* list[2] = {&colors[0], &colors[1]};
    SetRenderTargetsFromSurfaces(device, 2, list, &depth, 1, -1, 0, 0);
    const RenderTargetSetup& setup = device.lastSetup;
    EXPECT_EQ(setup.colorCount, 2u);
    EXPECT_EQ(setup.color[1], &colors[1]);
    EXPECT_EQ(setup.colorLoadAction[0], 2);
    EXPECT_EQ(setup.colorLoadAction[1], 1);
    EXPECT_EQ(setup.colorStoreAction[0], 1);
    EXPECT_EQ(setup.depthLoadAction, 2);
    EXPECT_EQ(setup.depthStoreAction, 3);
    EXPECT_EQ(setup.mipLevel, 1);
    // The set-up above keeps the actions while the surfaces are back at 0, so a later set-up from
    // the same surfaces does not repeat them.
    for (const RenderSurfaceBase* surface : {&colors[0], &colors[1], &depth})
    {
        EXPECT_EQ(surface->loadAction, 0);
        EXPECT_EQ(surface->storeAction, 0);
    }
}
