/*
 * Checks how the device layer validates and applies render targets and render passes, using a null
 * device that records what reaches it. A test builds surfaces and setups on the stack, calls the
 * public device functions, then reads the recorded targets, clears and resolves together with the
 * captured log. A refused call shows up as a message and as nothing recorded. Further tests cover
 * creating and destroying surfaces, the full-target test for viewports, flipping rectangles and
 * turning a target setup into a render pass. Surfaces are held by pointer in the setups, so they
 * have to outlive the calls that use them.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/RenderPassFromTargets.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"

#include <vector>

namespace
{
// The null device, recording the targets it was given and the clears it made.
class RecordingDevice : public NullGfxDevice
{
public:
    // The arguments of one clear, apart from the fourth, which no test here looks at.
    struct ClearCall
    {
        uint32_t flags;
        ColorRGBAf color;
        float depth;
    };

    // Reached only after SetRenderTargets has accepted the setup, so an empty list means a
    // refusal. The setup is copied, so a test may change its own and set it again, but the surface
    // pointers inside still refer to the test's surfaces.
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        targets.push_back(setup);
        NullGfxDevice::SetRenderTargetsImpl(setup);
    }
    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t) override { clears.push_back({flags, color, depth}); }
    void SetViewport(const RectInt& rect) override { viewport = rect; }
    RectInt GetViewport() const override { return viewport; }
    // Notes the pair and resolves nothing, so tests can check which surfaces were matched up, and
    // how often.
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int) override
    {
        resolved.push_back({source, destination});
    }

    std::vector<RenderTargetSetup> targets;
    std::vector<ClearCall> clears;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> resolved;
    RectInt viewport{0, 0, 1, 1};
};

// The empty braces clear every field first, so a surface has no resolve target and is no back
// buffer unless the test says so. All surfaces share texture id 77; a test that has to tell
// textures apart sets its own.
RenderSurfaceBase MakeSurface(bool color, int width = 256, int height = 256, int samples = 1, uint32_t flags = 0)
{
    RenderSurfaceBase surface = {};
    surface.colorSurface = color;
    surface.width = width;
    surface.height = height;
    surface.samples = samples;
    surface.flags = flags;
    surface.textureID = 77;
    return surface;
}

// Keeps the pointer only. The clear values and the packed target stay at their defaults for the
// caller to fill in.
RenderPassAttachment Attachment(RenderSurfaceBase* surface, uint32_t load, uint32_t store)
{
    RenderPassAttachment attachment;
    attachment.surface = surface;
    attachment.loadAction = load;
    attachment.storeAction = store;
    return attachment;
}

// The numbers are indices into the attachments of the pass, not surfaces. Flags are left for the
// caller to set.
RenderPassSubPass SubPass(std::initializer_list<int32_t> colors, std::initializer_list<int32_t> inputs = {})
{
    RenderPassSubPass subPass;
    for (int32_t color : colors)
        subPass.colorAttachments.push_back(color);
    for (int32_t input : inputs)
        subPass.inputAttachments.push_back(input);
    return subPass;
}

// The framework builds a new fixture for each test, so recorded calls and messages do not carry
// over from one test to the next.
class RenderTargetTest : public GfxDeviceTest
{
protected:
    RecordingDevice m_Device;
    LogCapture m_Log;
};
}

// Goes from two refused setups to an accepted one by changing the same setup step by step.
TEST_F(RenderTargetTest, SetRenderTargetsRefusesSurfacesOfTheWrongKind)
{
    RenderSurfaceBase color = MakeSurface(true);
    RenderSurfaceBase depth = MakeSurface(false);
    RenderTargetSetup setup;
    setup.color[0] = &color;
    // One wrong slot is enough to refuse the whole setup, although slot 0 holds a proper color
    // surface.
    setup.color[1] = &depth;
    setup.colorCount = 2;
    m_Device.SetRenderTargets(setup);
    EXPECT_TRUE(m_Log.HasMessage("SetRenderTargets: Cannot set a depth surface as a color render target"));
    EXPECT_TRUE(m_Device.targets.empty());
    // The refused setup asked for two targets; the count still being 1 shows that the active state
    // was not half updated.
    EXPECT_EQ(m_Device.GetActiveRenderTargetCount(), 1);

    // Slot 1 still holds the depth surface, but with a count of 1 it is no longer looked at, so
    // the next message can only come from the depth slot.
    setup.colorCount = 1;
    setup.depth = &color;
    m_Device.SetRenderTargets(setup);
    EXPECT_TRUE(m_Log.HasMessage("SetRenderTargets: Cannot set a color surface as a depth render target"));
    EXPECT_TRUE(m_Device.targets.empty());

    setup.depth = &depth;
    setup.mipLevel = 2;
    setup.cubeFace = 3;
    // Cleared just before the call, so the flag checked below must have been raised by this
    // accepted setup and not by something earlier.
    m_Device.ClearStateChanged();
    m_Device.SetRenderTargets(setup);
    ASSERT_EQ(m_Device.targets.size(), 1u);
    EXPECT_EQ(m_Device.GetActiveMipLevel(), 2);
    EXPECT_EQ(m_Device.GetActiveCubeFace(), 3);
    EXPECT_TRUE(m_Device.IsStateChanged());
}

// Tries one faulty pass per rule, then a pass that looks odd but is allowed.
TEST_F(RenderTargetTest, BeginRenderPassValidation)
{
    RenderSurfaceBase small = MakeSurface(true, 256, 256);
    RenderSurfaceBase large = MakeSurface(true, 512, 512);
    RenderSurfaceBase empty = MakeSurface(true, 0, 0);
    RenderSurfaceBase multi = MakeSurface(true, 512, 512, 4);
    RenderSurfaceBase depth = MakeSurface(false, 512, 512);
    // One faulty pass as plain data. Each inner list in subPasses holds the color indices of one
    // sub-pass, and a depthIndex of -1 means no depth attachment.
    struct Case
    {
        std::vector<RenderPassAttachment> attachments;
        std::vector<std::vector<int32_t>> subPasses;
        int32_t depthIndex;
        const char* message;
    };
    // Each row breaks one rule and keeps the others, so that the expected message is the one
    // reached. The sample count row, for instance, pairs two 512 x 512 surfaces, as a difference
    // in size would be reported instead.
    const std::vector<Case> cases = {
        {{}, {{0}}, -1, "BeginRenderPass: No attachments specified"},
        {{Attachment(&small, 0, 0)}, {}, -1, "BeginRenderPass: No subpasses specified"},
        {{Attachment(nullptr, 0, 0)}, {{0}}, -1, "BeginRenderPass: Attachment surface == NULL"},
        {{Attachment(&small, 0, 0), Attachment(&large, 0, 0)}, {{0, 1}}, -1,
            "BeginRenderPass: Attachment resolutions must match: (256x256) vs (512x512) in attachment 1"},
        {{Attachment(&large, 0, 0), Attachment(&multi, 0, 0)}, {{0, 1}}, -1, "BeginRenderPass: Attachment AA sample counts must match"},
        {{Attachment(&large, 0, 0), Attachment(&large, 0, 0)}, {{0}}, 1, "BeginRenderPass: Cannot use color surface as depth attachment"},
        {{Attachment(&large, 0, 0), Attachment(&depth, 0, 0)}, {{0, 1}}, -1, "BeginRenderPass: Cannot use depth surface as color attachment"},
    };
    for (const Case& c : cases)
    {
        // Without this, a message left by an earlier row could satisfy the check of a later one.
        m_Log.Clear();
        RenderPassSetup setup;
        for (const RenderPassAttachment& attachment : c.attachments)
            setup.attachments.push_back(attachment);
        for (const std::vector<int32_t>& colors : c.subPasses)
        {
            RenderPassSubPass subPass;
            for (int32_t color : colors)
                subPass.colorAttachments.push_back(color);
            setup.subPasses.push_back(subPass);
        }
        setup.depthAttachmentIndex = c.depthIndex;
        m_Device.BeginRenderPass(setup);
        EXPECT_TRUE(m_Log.HasMessage(c.message)) << c.message;
        // A refused pass must not count as begun, otherwise the next row would start inside a
        // pass.
        EXPECT_FALSE(m_Device.IsInsideRenderPass()) << c.message;
    }
    EXPECT_TRUE(m_Device.targets.empty());

    // A 0 x 0 first attachment takes its reference size from the second.
    m_Log.Clear();
    // The third attachment is what puts the reference size to use: 512 x 512 from the second has
    // to match it, while the 0 x 0 of the first is not held against either.
    RenderPassSetup setup;
    setup.attachments.push_back(Attachment(&empty, 0, 0));
    setup.attachments.push_back(Attachment(&large, 0, 0));
    setup.attachments.push_back(Attachment(&large, 0, 0));
    setup.subPasses.push_back(SubPass({0, 1, 2}));
    m_Device.BeginRenderPass(setup);
    EXPECT_TRUE(m_Log.Messages().empty());
    EXPECT_TRUE(m_Device.IsInsideRenderPass());
    m_Device.EndRenderPass();
}

// Follows one pass of two sub-passes on a device that emulates them by setting render targets once
// per sub-pass. The load and store actions of each step are worked out from which attachments are
// used later.
TEST_F(RenderTargetTest, EmulatedPassClearsInTheFirstSubPassAndLoadsLater)
{
    RenderSurfaceBase color = MakeSurface(true);
    RenderSurfaceBase input = MakeSurface(true);
    // Differs from the 77 the other surfaces have, so the lookup of the input texture below can
    // tell which one was bound.
    input.textureID = 991;
    RenderSurfaceBase depth = MakeSurface(false);
    RenderPassSetup setup;
    setup.attachments.push_back(Attachment(&color, kLoadActionClear, kStoreActionDontCare));
    setup.attachments.push_back(Attachment(&input, kLoadActionDontCare, kStoreActionDontCare));
    setup.attachments.push_back(Attachment(&depth, kLoadActionClear, kStoreActionDontCare));
    setup.attachments[0].clear.color[0] = 0.25f;
    setup.attachments[2].clear.depthStencil.depth = 0.5f;
    // The arguments are depth slice, mip level and cube face, in that order; the three different
    // numbers reveal a swap in the checks below.
    setup.attachments[0].packedTarget = PackRenderPassTarget(3, 1, 2);
    setup.depthAttachmentIndex = 2;
    // Attachment 1 is written as a color in the first sub-pass and read as an input in the second.
    // Attachment 0 is a color in both.
    setup.subPasses.push_back(SubPass({0, 1}));
    setup.subPasses.push_back(SubPass({0}, {1}));
    // Sub-pass flag 1 makes depth read-only, and turns up in the second setup as
    // kRenderTargetFlagReadOnlyDepth.
    setup.subPasses.back().flags = 1;

    m_Device.BeginRenderPass(setup);
    ASSERT_EQ(m_Device.targets.size(), 1u);
    // Refers into a vector that grows at the next sub-pass, so it must not be used after
    // NextSubPass.
    const RenderTargetSetup& first = m_Device.targets[0];
    EXPECT_EQ(first.colorCount, 2u);
    EXPECT_EQ(first.colorLoadAction[0], kLoadActionClear);
    EXPECT_EQ(first.depthLoadAction, kLoadActionClear);
    // Both are read later (loaded, or read as an input), so the first sub-pass stores.
    EXPECT_EQ(first.colorStoreAction[0], kStoreActionStore);
    EXPECT_EQ(first.colorStoreAction[1], kStoreActionStore);
    EXPECT_EQ(first.flags, kRenderTargetFlagSubPass);
    EXPECT_EQ(first.depthSlice, 3);
    EXPECT_EQ(first.mipLevel, 1);
    EXPECT_EQ(first.cubeFace, 2);
    // Color and depth are cleared by one call carrying both flags, not by two.
    ASSERT_EQ(m_Device.clears.size(), 1u);
    EXPECT_EQ(m_Device.clears[0].flags, kGfxClearColor | kGfxClearDepthStencil);
    EXPECT_FLOAT_EQ(m_Device.clears[0].color.r, 0.25f);
    EXPECT_FLOAT_EQ(m_Device.clears[0].depth, 0.5f);

    m_Device.NextSubPass();
    ASSERT_EQ(m_Device.targets.size(), 2u);
    const RenderTargetSetup& second = m_Device.targets[1];
    EXPECT_EQ(second.colorCount, 1u);
    // The attachment asked for a clear, but that was done in the first sub-pass; clearing again
    // would wipe what was drawn there.
    EXPECT_EQ(second.colorLoadAction[0], kLoadActionLoad);
    EXPECT_EQ(second.depthLoadAction, kLoadActionLoad);
    // Nothing reads the attachment after this sub-pass, so its own store action applies again.
    EXPECT_EQ(second.colorStoreAction[0], kStoreActionDontCare);
    EXPECT_EQ(second.flags, kRenderTargetFlagSubPass | kRenderTargetFlagReadOnlyDepth);
    EXPECT_EQ(m_Device.clears.size(), 1u);
    int32_t texture = 0;
    int32_t dimension = 0;
    // The name's number is the position in the sub-pass's input list, not the attachment index:
    // attachment 1 is the only input and so is bound as input 0.
    ASSERT_TRUE(GetGlobalTextureProperty(m_Device.GetFramebufferInputName(0), texture, dimension));
    EXPECT_EQ(texture, 991);
    EXPECT_EQ(dimension, kTexDim2D);
    EXPECT_STREQ(m_Device.GetFramebufferInputName(0).GetName(), "_QuarnFBInput0");
    EXPECT_STREQ(m_Device.GetFramebufferInputName(7).GetName(), "_QuarnFBInput7");

    // A step past the end is reported and sets no targets, and the pass stays open until it is
    // ended.
    m_Device.NextSubPass();
    EXPECT_TRUE(m_Log.HasMessage("NextSubPass: Already at the last subpass"));
    EXPECT_EQ(m_Device.targets.size(), 2u);
    m_Device.EndRenderPass();
    EXPECT_FALSE(m_Device.IsInsideRenderPass());
    // Ending twice, or stepping after the end, is reported and not taken as a new pass.
    m_Device.EndRenderPass();
    EXPECT_TRUE(m_Log.HasMessage("EndRenderPass: Not inside a renderpass"));
    m_Device.NextSubPass();
    EXPECT_TRUE(m_Log.HasMessage("NextSubPass: Not inside a renderpass"));
}

// Runs two passes on the same device and counts resolves over both, so a resolve wrongly made in
// the first would show in the last checks.
TEST_F(RenderTargetTest, EndRenderPassResolves)
{
    RenderSurfaceBase single = MakeSurface(true);
    RenderSurfaceBase multi = MakeSurface(true, 256, 256, 4);
    RenderSurfaceBase target = MakeSurface(true);
    RenderSurfaceBase noTarget = MakeSurface(true, 256, 256, 4);
    // This surface does have a target, so its single sample is the only reason for the refusal.
    single.resolveSurface = &target;
    multi.resolveSurface = &target;
    RenderPassSetup setup;
    setup.attachments.push_back(Attachment(&single, 0, kStoreActionResolve));
    setup.subPasses.push_back(SubPass({0}));
    m_Device.BeginRenderPass(setup);
    m_Device.EndRenderPass();
    EXPECT_TRUE(m_Log.HasMessage("Error: Attempting to resolve a render surface that isn't antialiased."));

    RenderPassSetup multiSetup;
    multiSetup.attachments.push_back(Attachment(&multi, 0, kStoreActionStoreAndResolve));
    // Four samples but no resolve target: it is reported and skipped, while the other attachment
    // of the same pass is still resolved.
    multiSetup.attachments.push_back(Attachment(&noTarget, 0, kStoreActionResolve));
    multiSetup.subPasses.push_back(SubPass({0, 1}));
    m_Device.BeginRenderPass(multiSetup);
    m_Device.EndRenderPass();
    EXPECT_TRUE(m_Log.HasMessage("Error: Attempting to resolve render surface with no resolve target specified."));
    ASSERT_EQ(m_Device.resolved.size(), 1u);
    EXPECT_EQ(m_Device.resolved[0].first, &multi);
    EXPECT_EQ(m_Device.resolved[0].second, &target);
}

// Takes surfaces through creation, cloning and destruction, then checks the size limit.
TEST_F(RenderTargetTest, SurfacesAreCreatedAndDestroyedThroughTheDevice)
{
    GetGraphicsCaps().backendFlags[9] = true;
    RenderSurfaceBase* color = m_Device.CreateRenderColorSurface(5, 64, 32, 2, 1, kTexDim2D, 0, kSurfaceCreateMemoryless);
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->colorSurface);
    EXPECT_EQ(color->width, 64);
    EXPECT_EQ(color->samples, 2);
    // A memoryless surface starts with both actions set to don't care, so nothing is loaded into
    // it or kept from it.
    EXPECT_EQ(color->loadAction, kLoadActionDontCare);
    EXPECT_EQ(color->storeAction, kStoreActionDontCare);
    EXPECT_EQ(color->flags & kSurfaceCreateFailed, 0u);
    // The clone takes over the size but has its own texture id, and remains a surface of its own
    // that is destroyed separately.
    RenderSurfaceBase* clone = CloneRenderSurfaceWithTextureID(m_Device, 9, color);
    EXPECT_EQ(clone->textureID, 9);
    EXPECT_EQ(clone->width, 64);
    // Takes the pointer by reference and sets it to null, which is why the test checks its own
    // variable afterwards.
    m_Device.DestroyRenderSurface(color);
    EXPECT_EQ(color, nullptr);
    m_Device.DestroyRenderSurface(clone);
    RenderSurfaceBase* back = m_Device.GetBackBufferColorSurface();
    // The back buffer is exempt: the call leaves the pointer as it was.
    m_Device.DestroyRenderSurface(back);
    EXPECT_NE(back, nullptr);

    EXPECT_TRUE(m_Device.IsRenderTargetSizeSupported(128, 128));
    // Either side being one over the limit of 128 is enough for a refusal.
    EXPECT_FALSE(m_Device.IsRenderTargetSizeSupported(129, 128));
    EXPECT_FALSE(m_Device.IsRenderTargetSizeSupported(128, 129));
}

namespace
{
// What the XR device answers the viewport test, and the devices that asked it.
bool s_XRSaysFullTarget = false;
std::vector<const GfxDevice*> s_XRAskedBy;
// Notes the asking device before answering, so the test can check both that the query was made and
// for which device.
bool AnswerXRViewportFullTarget(const GfxDevice& device)
{
    s_XRAskedBy.push_back(&device);
    return s_XRSaysFullTarget;
}
}

// The result is true if either the rectangle matches the target at its mip level or the XR query
// says yes; a no from the query does not overrule a match.
TEST_F(RenderTargetTest, TheViewportCoversTheTargetAtItsMipLevelOrWhenTheXRDeviceSaysSo)
{
    struct Case
    {
        const char* what;
        RectInt viewport;
        int mip;
        int xr; // -1 no XR device, 0 it says no, 1 it says yes
        bool full;
    };
    // At mip 1 a 256 pixel side becomes 128. At mip 9 it would shift down to 0 and is taken as 1,
    // so a 1 x 1 viewport covers it.
    const Case cases[] = {
        {"the whole target", {0, 0, 256, 256}, 0, -1, true},
        {"moved by a pixel", {1, 0, 255, 256}, 0, -1, false},
        {"half of it", {0, 0, 128, 256}, 0, -1, false},
        {"the whole of mip 1", {0, 0, 128, 128}, 1, -1, true},
        {"mip 0's size at mip 1", {0, 0, 256, 256}, 1, -1, false},
        {"a mip smaller than a pixel counts as one", {0, 0, 1, 1}, 9, -1, true},
        {"half of it, the XR device says it is all", {0, 0, 128, 256}, 0, 1, true},
        {"half of it, the XR device says no", {0, 0, 128, 256}, 0, 0, false},
        {"the whole target, the XR device says no", {0, 0, 256, 256}, 0, 0, true},
    };
    RenderSurfaceBase color = MakeSurface(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderTargetSetup setup;
        setup.color[0] = &color;
        setup.colorCount = 1;
        setup.mipLevel = c.mip;
        m_Device.SetRenderTargets(setup);
        m_Device.SetViewport(c.viewport);
        s_XRAskedBy.clear();
        s_XRSaysFullTarget = c.xr == 1;
        // Passing null removes the query, which stands for having no XR device.
        SetVRViewportFullTargetQuery(c.xr == -1 ? nullptr : AnswerXRViewportFullTarget);
        EXPECT_EQ(c.full, m_Device.IsViewportFullTarget());
        // The query is shared by the whole process, so it is removed straight after the one call
        // under test.
        SetVRViewportFullTargetQuery(nullptr);
        // The query is asked exactly once whenever it is set, even where the rectangle alone
        // already covers the target.
        EXPECT_EQ(c.xr == -1 ? std::vector<const GfxDevice*>{} : std::vector<const GfxDevice*>{&m_Device}, s_XRAskedBy);
    }
}

// Flipping keeps x, width and height and moves y to height - (y + rectangle height): 100 - (10 +
// 20) = 70. An ordinary surface returns y unchanged at 10.
TEST(FlipRectTest, FlipsOnlyBackBuffersAndTopDownSurfaces)
{
    RenderSurfaceBase back = MakeSurface(true, 50, 100);
    back.backBuffer = true;
    const RectInt flipped = FlipRectVertically(&back, RectInt{3, 10, 40, 20});
    EXPECT_EQ(flipped.x, 3);
    EXPECT_EQ(flipped.y, 70);
    EXPECT_EQ(flipped.height, 20);
    EXPECT_EQ(flipped.width, 40);
    RenderSurfaceBase plain = MakeSurface(true, 50, 100);
    EXPECT_EQ(FlipRectVertically(&plain, RectInt{3, 10, 40, 20}).y, 10);
    plain.flags = kSurfaceCreateTopDown;
    EXPECT_EQ(FlipRectVertically(&plain, RectInt{3, 10, 40, 20}).y, 70);
    // Rectangles reaching outside are clamped at 0.
    const RectInt clamped = FlipRectVerticallyInHeight(100, RectInt{0, 90, 10, 30});
    // 100 - (90 + 30) gives -20. The 20 rows below 0 are cut off, so y becomes 0 and the height
    // drops from 30 to 10.
    EXPECT_EQ(clamped.y, 0);
    EXPECT_EQ(clamped.height, 10);
}

// Converts several setups into the same pass object without resetting it, so each conversion has
// to replace what the previous one left.
TEST(RenderPassFromTargetsTest, Cases)
{
    RenderSurfaceBase color0 = MakeSurface(true);
    RenderSurfaceBase color1 = MakeSurface(true);
    RenderSurfaceBase failed = MakeSurface(true, 256, 256, 1, kSurfaceCreateFailed);
    RenderSurfaceBase depth = MakeSurface(false);
    RenderPassSetup pass;

    RenderTargetSetup two;
    two.color[0] = &color0;
    two.color[1] = &color1;
    two.colorCount = 2;
    two.depth = &depth;
    two.mipLevel = 2;
    two.cubeFace = 1;
    two.depthSlice = 5;
    two.flags = kRenderTargetFlagReadOnlyDepth;
    MakeRenderPassSetupFromTargets(pass, two);
    ASSERT_EQ(pass.attachments.size(), 3u);
    // Colors come first in slot order and depth is appended last, so with two colors its index is
    // 2.
    EXPECT_EQ(pass.attachments[2].surface, &depth);
    EXPECT_EQ(pass.depthAttachmentIndex, 2);
    ASSERT_EQ(pass.subPasses.size(), 1u);
    ASSERT_EQ(pass.subPasses[0].colorAttachments.size(), 2u);
    EXPECT_EQ(pass.subPasses[0].colorAttachments[1], 1);
    EXPECT_EQ(pass.subPasses[0].flags, 1);
    // Slice 5, mip 2 and face 1 end up packed in the attachment, in the same argument order as in
    // the emulated pass.
    EXPECT_EQ(pass.attachments[0].packedTarget, PackRenderPassTarget(5, 2, 1));

    RenderTargetSetup failedColor;
    failedColor.color[0] = &failed;
    failedColor.colorCount = 1;
    failedColor.depth = &depth;
    MakeRenderPassSetupFromTargets(pass, failedColor);
    // A color surface whose creation failed is left out altogether, so the depth attachment moves
    // up to index 0 and the sub-pass has no colors.
    ASSERT_EQ(pass.attachments.size(), 1u);
    EXPECT_EQ(pass.attachments[0].surface, &depth);
    EXPECT_EQ(pass.depthAttachmentIndex, 0);
    EXPECT_EQ(pass.subPasses[0].colorAttachments.size(), 0u);

    RenderTargetSetup noDepth;
    noDepth.color[0] = &color0;
    noDepth.colorCount = 1;
    noDepth.flags = kRenderTargetFlagReadOnlyDepth;
    MakeRenderPassSetupFromTargets(pass, noDepth);
    EXPECT_EQ(pass.depthAttachmentIndex, -1);
    // Read-only depth has no meaning without a depth surface, so the flag is dropped instead of
    // being passed on.
    EXPECT_EQ(pass.subPasses[0].flags, 0);

    struct StoreCase
    {
        int samples;
        uint32_t flags;
        uint8_t store;
        uint32_t expected;
    };
    // Storing a surface with 4 samples becomes a resolve, unless the surface asks to keep its
    // store action. Don't care stays as it is, and so does a store with a single sample.
    const StoreCase storeCases[] = {
        {4, 0, kStoreActionStore, kStoreActionResolve}, {4, 0, kStoreActionDontCare, kStoreActionDontCare},
        {4, kSurfaceCreateKeepStoreAction, kStoreActionStore, kStoreActionStore}, {1, 0, kStoreActionStore, kStoreActionStore},
    };
    for (const StoreCase& c : storeCases)
    {
        RenderSurfaceBase surface = MakeSurface(true, 256, 256, c.samples, c.flags);
        RenderTargetSetup setup;
        setup.color[0] = &surface;
        setup.colorCount = 1;
        setup.colorStoreAction[0] = c.store;
        MakeRenderPassSetupFromTargets(pass, setup);
        // The store action is an 8-bit value that a stream would print as a character, hence the
        // cast to int.
        EXPECT_EQ(pass.attachments[0].storeAction, c.expected) << c.samples << " " << c.flags << " " << int(c.store);
    }
}
