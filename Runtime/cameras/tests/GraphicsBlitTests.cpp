// Blits on the recording device: the quad each pass draws, the per-draw values of
// the local sheet, the target and stereo choices, the early exits and the messages.

#include "Runtime/cameras/GraphicsBlit.h"

#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <array>

namespace
{
using Vec4 = std::array<float, 4>;
// Together with the zero offset below, this gives the identity scale-offset, so tests that look at
// something other than texture transforms get plain 0 to 1 coordinates.
const float kUnitScale[2] = {1.0f, 1.0f};
const float kZeroOffset[2] = {0.0f, 0.0f};

// Position and uv of the four quad vertices of a blit draw.
std::vector<std::array<float, 5>> QuadOf(const RecordingBlitDevice::Draw& draw)
{
    // The recorded vertices are a flat run of floats, five to a vertex: x, y, z, u, v. A draw of
    // 20 floats gives four entries. The bound i + 5 <= size drops an incomplete tail, and a draw
    // without vertices gives an empty quad.
    std::vector<std::array<float, 5>> quad;
    for (size_t i = 0; i + 5 <= draw.vertices.size(); i += 5)
        quad.push_back({draw.vertices[i], draw.vertices[i + 1], draw.vertices[i + 2], draw.vertices[i + 3], draw.vertices[i + 4]});
    return quad;
}

// Reads the recorded floats as immediate-mode vertices without copying. The pointer goes into the
// draw's own vector, so it is valid only until device->draws is cleared or changed, and the caller
// has to know the vertex count, as nothing here checks it.
const ImmediateModeRenderer::Vertex* ImmediateVerticesOf(const RecordingBlitDevice::Draw& draw)
{
    return reinterpret_cast<const ImmediateModeRenderer::Vertex*>(draw.vertices.data());
}
} // namespace

TEST_F(BlitTest, APlainBlitDrawsTheCopyPassOverTheDestinationWithTheSourceBound)
{
    struct Case
    {
        bool flipped;
        float bottomV, topV;
    };
    // The flag names the expected result, not the texture state: a flipped case sets UVFlipped to
    // false on the source and expects v to run from 1 at y = 0 down to 0 at y = 1.
    for (const Case c : {Case{false, 0.0f, 1.0f}, Case{true, 1.0f, 0.0f}})
    {
        device->draws.clear();
        Texture2D* source = MakeTexture(8, 8);
        source->SetUVFlipped(!c.flipped);
        RenderTexture* destination = MakeTarget(16, 16);
        // The matrix is copied, not referenced, because the blit sets its own projection on the
        // device and the copy is what the restored one is compared with.
        const Matrix4x4f before = device->GetProjectionMatrix();
        // Wireframe is turned on first so that its return after the blit can be told from a device
        // that simply had it off.
        device->SetWireframe(true);
        const float scale[2] = {2.0f, 3.0f};
        const float offset[2] = {0.5f, 0.25f};
        BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, scale, offset, false);

        ASSERT_EQ(1u, device->draws.size()) << c.flipped;
        const RecordingBlitDevice::Draw& draw = device->draws[0];
        // Five floats of four bytes make 20, the layout that QuadOf relies on.
        EXPECT_EQ(20u, draw.stride);
        // The corners run (0,0), (0,1), (1,1), (1,0) at depth 0.1. Scale and offset do not show up
        // in these coordinates; they travel in _MainTex_ST, checked below as scale in xy and
        // offset in zw.
        const std::vector<std::array<float, 5>> expected = {{0, 0, 0.1f, 0, c.bottomV}, {0, 1, 0.1f, 0, c.topV}, {1, 1, 0.1f, 1, c.topV},
            {1, 0, 0.1f, 1, c.bottomV}};
        EXPECT_EQ(expected, QuadOf(draw)) << c.flipped;
        EXPECT_EQ((Vec4{2.0f, 3.0f, 0.5f, 0.25f}), draw.vectors.at("_MainTex_ST"));
        // The caller's scale (2, 3) and offset belong to the source alone. With no XR device
        // active the four depth textures keep the identity, whatever was passed to the blit.
        for (const char* name : {"_CameraDepthTexture_ST", "_CameraDepthNormalsTexture_ST", "_LastCameraDepthTexture_ST",
                 "_LastCameraDepthNormalsTexture_ST"})
            EXPECT_EQ((Vec4{1.0f, 1.0f, 0.0f, 0.0f}), draw.vectors.at(name)) << name;
        EXPECT_EQ(source->GetTextureID(), draw.textures.at("_MainTex"));
        EXPECT_EQ(destination->GetColorSurface(), draw.target);
        EXPECT_EQ(destination, RenderTexture::GetActive(0)) << "the destination stays active";
        EXPECT_TRUE(device->GetWireframe()) << "wireframe comes back";
        EXPECT_EQ(0, memcmp(&before, &device->GetProjectionMatrix(), sizeof(before))) << "the projection comes back";
        device->SetWireframe(false);
    }
}

TEST_F(BlitTest, BlitsWithoutADistinctSourceGrabOrDoNothing)
{
    RenderTexture* destination = MakeTarget(32, 16);
    ASSERT_TRUE(destination->Create());
    Texture2D* source = MakeTexture(8, 8);
    struct Case
    {
        Texture* source;
        RenderTexture* destination;
        size_t grabs;
    };
    // A null source with a target grabs into that target, a null source without a target has
    // nowhere to grab to, and a source equal to its destination is left alone. None of the three
    // draws a quad.
    for (const Case c : {Case{nullptr, destination, 1}, Case{nullptr, nullptr, 0}, Case{destination, destination, 0}})
    {
        device->grabs.clear();
        device->draws.clear();
        BlitTexture(*GetDefaultPassContextPtr(), c.source, c.destination, 0, kUnitScale, kZeroOffset, false);
        EXPECT_TRUE(device->draws.empty());
        ASSERT_EQ(c.grabs, device->grabs.size());
    }
    // The last case left the grab list empty, as its assertion proved, so the single grab counted
    // here comes from this call and grabs[0] can be read.
    BlitTexture(*GetDefaultPassContextPtr(), nullptr, destination, 0, kUnitScale, kZeroOffset, false);
    ASSERT_EQ(1u, device->grabs.size());
    // The target is 32 by 16, not square, so exchanged width and height would fail one of the two
    // checks.
    EXPECT_EQ(32, device->grabs[0].width) << "without a camera the whole destination";
    EXPECT_EQ(16, device->grabs[0].height);
    (void)source;
}

TEST_F(BlitTest, AMissingCopyShaderSkipsEveryBlitUntilItIsRegistered)
{
    Texture2D* source = MakeTexture(8, 8);
    RenderTexture* destination = MakeTarget(8, 8);
    Shader* copy = blitShader;
    // The shader object stays alive; only the name it is registered under changes. The blit's
    // lookup by name then misses, which is the state before the shader has been registered.
    mapper->SetShaderName(EngineString("Hidden/Elsewhere"), copy->GetInstanceID());
    {
        // The capture lives in its own block, so these messages are counted apart from those of
        // the depth blit at the end of the test.
        LogCapture log;
        BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, kUnitScale, kZeroOffset, false);
        BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, kUnitScale, kZeroOffset, false);
        // Two blits give two messages: the failure is reported per call, not once per run, and no
        // draw reaches the device.
        EXPECT_EQ(2, log.Count("Unable to blit. Shader is not yet initialized!"));
        EXPECT_TRUE(device->draws.empty());
    }
    // Registering the same shader again is enough for the next blit to draw. A failed lookup
    // therefore must not be remembered as final.
    mapper->AddShader(*copy);
    BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, kUnitScale, kZeroOffset, false);
    EXPECT_EQ(1u, device->draws.size()) << "the next blit looks the shader up again";

    // A depth source asks for the depth copy, which is not registered here.
    RenderTexture* depth = MakeTarget(8, 8, 1);
    // A fresh capture counts just the depth blit. The colour copy is registered again by now, so
    // the message can come only from the separate depth copy shader.
    LogCapture log;
    BlitTexture(*GetDefaultPassContextPtr(), depth, destination, 0, kUnitScale, kZeroOffset, false);
    EXPECT_EQ(1, log.Count("Unable to blit. Shader is not yet initialized!"));
}

TEST_F(BlitTest, APassOutsideTheMaterialLogsAndTouchesNothing)
{
    Material* material = MakeMaterial(blitShader);
    material->SetName("Copier");
    Texture2D* source = MakeTexture(8, 8);
    RenderTexture* destination = MakeTarget(8, 8);
    // The copy material has one pass, so index 0 is the only one that exists. 3 lies well past the
    // end, 1 is the first index past it, and -2 is a negative index that is refused too.
    for (int pass : {3, -2, 1})
    {
        LogCapture log;
        BlitWithMaterial(*GetDefaultPassContextPtr(), source, destination, 0, *material, pass, kBlitSetRenderTarget, -1, kUnitScale, kZeroOffset);
        // The count is asserted before Messages()[0] is read, and it also shows that a refused
        // pass causes no second message further down the blit.
        ASSERT_EQ(1u, log.Messages().size()) << pass;
        EXPECT_NE(std::string::npos,
            log.Messages()[0].find("Invalid pass number (" + std::to_string(pass) + ") for Graphics.Blit (Material \"Copier\" with 1 passes)"));
    }
    EXPECT_TRUE(device->draws.empty());
    // The pass number has to be checked before the destination is bound; a check placed after that
    // step would leave the render target changed by a blit that drew nothing.
    EXPECT_EQ(nullptr, RenderTexture::GetActive(0)) << "the destination was not made active";
    // The same arguments with pass 0 do draw, which shows that the refusals above came from the
    // pass number and not from the material, source or target.
    BlitWithMaterial(*GetDefaultPassContextPtr(), source, destination, 0, *material, 0, kBlitSetRenderTarget, -1, kUnitScale, kZeroOffset);
    EXPECT_EQ(1u, device->draws.size());
}

// An XR device whose first eye renders into part of its texture.
class PartialEyeXRDevice final : public VRDeviceModuleInterface
{
public:
    // Constructing the object installs it as the XR module and destroying it sets the module to
    // null, not to an earlier one. It has to outlive the blits that should see it, and two such
    // devices must not overlap.
    PartialEyeXRDevice() { SetVRDeviceModule(this); }
    ~PartialEyeXRDevice() override { SetVRDeviceModule(nullptr); }
    // Copying is forbidden because the destructor of a copy would uninstall the module while the
    // first object is still in use.
    PartialEyeXRDevice(const PartialEyeXRDevice&) = delete;
    PartialEyeXRDevice& operator=(const PartialEyeXRDevice&) = delete;
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    // The test switches this answer through the active field, while IsStereoEnabled stays true, so
    // a change in the result between cases comes from the active state.
    bool IsDeviceActive() override { return active; }
    bool IsStereoEnabled() override { return true; }
    // Eye 0 gets four different values and other eyes get zeros, so a blit that asked for the
    // wrong eye or mixed up the components would show. The values are powers of two and compare
    // exactly.
    void GetEyeTextureScaleOffset(int32_t eye, float scaleOffset[4]) override
    {
        const float first[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
        for (int i = 0; i < 4; ++i)
            scaleOffset[i] = eye == 0 ? first[i] : 0.0f;
    }
    bool active = true;
};

// The texture companions of stereo textures and the depth textures' scale-offsets take
// the first eye's part of the texture while an XR device is active.
TEST_F(BlitTest, AnActiveXRDeviceGivesTheEyePartOfStereoTextures)
{
    PartialEyeXRDevice xr;
    RenderTexture* source = MakeTarget(8, 8);
    // This marks the source as a stereo texture. The plain texture below has no such mark, and
    // that decides whether the eye's part is applied to _MainTex_ST.
    source->SetVRUsage(1);
    Texture2D* plain = MakeTexture(8, 8);
    RenderTexture* destination = MakeTarget(8, 8);
    const float scale[2] = {2.0f, 4.0f};
    const float offset[2] = {0.5f, 1.0f};
    const Vec4 eye = {0.5f, 0.25f, 0.125f, 0.0625f};
    const Vec4 whole = {1.0f, 1.0f, 0.0f, 0.0f};
    struct Case
    {
        bool active;
        Texture* source;
        Vec4 mainTex, depth;
    };
    // The eye's part is applied after the caller's transform. Scale: 2 * 0.5 = 1 and 4 * 0.25 = 1.
    // Offset: 0.5 * 0.5 + 0.125 = 0.375 and 1 * 0.25 + 0.0625 = 0.3125. A plain source keeps the
    // caller's values, yet the depth textures still take the eye's part as long as the device is
    // active.
    const Case cases[] = {
        {true, source, {1.0f, 1.0f, 0.375f, 0.3125f}, eye},
        {true, plain, {2.0f, 4.0f, 0.5f, 1.0f}, eye},
        {false, source, {2.0f, 4.0f, 0.5f, 1.0f}, whole},
    };
    for (const Case& c : cases)
    {
        device->draws.clear();
        xr.active = c.active;
        BlitTexture(*GetDefaultPassContextPtr(), c.source, destination, 0, scale, offset, false);
        ASSERT_EQ(1u, device->draws.size()) << c.active;
        EXPECT_EQ(c.mainTex, device->draws[0].vectors.at("_MainTex_ST")) << c.active;
        for (const char* name : {"_CameraDepthTexture_ST", "_CameraDepthNormalsTexture_ST", "_LastCameraDepthTexture_ST",
                 "_LastCameraDepthNormalsTexture_ST"})
            EXPECT_EQ(c.depth, device->draws[0].vectors.at(name)) << name << " " << c.active;
    }
}

TEST_F(BlitTest, ABothEyesDestinationSwitchesSinglePassStereo)
{
    const int doubleWide = GetShaderKeywordIndex("QUARN_SINGLE_PASS_STEREO");
    const int instancing = GetShaderKeywordIndex("STEREO_INSTANCING_ON");
    Texture2D* source = MakeTexture(8, 8);
    struct Case
    {
        int vrUsage, volumeDepth, dimension;
        int mode;
        bool doubleWideOn, instancingOn;
        size_t draws;
    };
    // The order of the cases matters. The double-wide case turns its keyword on and the instancing
    // one off, and the plain case after it expects that same pair, since a plain destination sets
    // the mode to 0 without touching keywords.
    const Case cases[] = {
        {2, 2, 5, 2, false, true, 1},
        {2, 1, 2, 1, true, false, 2},
        // A plain destination turns stereo off and leaves the keywords as they were.
        {0, 1, 2, 0, true, false, 1},
    };
    // One context serves the three blits, so keyword state carries over from case to case, which
    // the last case depends on.
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    for (const Case& c : cases)
    {
        device->draws.clear();
        RenderTexture* destination = MakeTarget(8, 8);
        destination->SetDimension(c.dimension);
        destination->SetVolumeDepth(c.volumeDepth);
        destination->SetVRUsage(c.vrUsage);
        BlitTexture(context, source, destination, 0, kUnitScale, kZeroOffset, false);
        EXPECT_EQ(c.mode, device->GetSinglePassStereo()) << c.vrUsage << " " << c.volumeDepth;
        EXPECT_EQ(c.doubleWideOn, context.keywords.IsEnabled(doubleWide)) << c.volumeDepth;
        EXPECT_EQ(c.instancingOn, context.keywords.IsEnabled(instancing)) << c.volumeDepth;
        ASSERT_EQ(c.draws, device->draws.size()) << "double-wide draws every pass per eye";
        // The mode stored with the draw is the one in force while drawing; the check on the device
        // above sees the one left behind afterwards. The mode has to be set before the first draw
        // to satisfy both.
        EXPECT_EQ(c.mode, device->draws[0].stereoMode);
    }
    // Blits leave their stereo keyword enabled in the context, as the plain case shows, so the
    // test turns both off itself.
    context.keywords.Disable(doubleWide);
    context.keywords.Disable(instancing);
}

// An XR device whose double-wide eyes take two unequal parts of the viewport, so that a
// rect handed to the graphics device shows where it came from.
class DoubleWideXRDevice final : public VRDeviceModuleInterface
{
public:
    DoubleWideXRDevice() { SetVRDeviceModule(this); }
    ~DoubleWideXRDevice() override { SetVRDeviceModule(nullptr); }
    DoubleWideXRDevice(const DoubleWideXRDevice&) = delete;
    DoubleWideXRDevice& operator=(const DoubleWideXRDevice&) = delete;
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return true; }
    // Answers for mode 1 alone and reports false for other modes without writing to the output
    // rect. The query is recorded before that check, so refused queries are listed as well.
    bool GetSinglePassEyeViewport(int32_t eye, int32_t mode, const Rectf& in, Rectf& out) override
    {
        asked.push_back({float(eye), float(mode), in.x, in.y, in.width, in.height});
        if (mode != 1)
            return false;
        // The rects are fractions of the viewport and differ in position and size, so neither a
        // plain half split nor the other eye's rect could pass for the right one.
        out = eye == 0 ? Rectf{0.0f, 0.25f, 0.25f, 0.75f} : Rectf{0.5f, 0.0f, 0.5f, 1.0f};
        return true;
    }
    std::vector<std::array<float, 6>> asked;
};

// Double-wide stereo: the graphics device draws each draw once per active eye in the
// eye's viewport, so each of the blit's two eye iterations draws its own eye alone,
// into the XR device's part of the viewport for that eye; the device's eyes are as
// they were afterwards. Every pass of a multi-tap blit likewise, once per eye.
TEST_F(BlitTest, ADoubleWideBlitDrawsEveryPassOnceForEachEyeInItsViewport)
{
    DoubleWideXRDevice xr;
    Texture2D* source = MakeTexture(8, 8);
    RenderTexture* destination = MakeTarget(16, 8);
    destination->SetVRUsage(2);
    // The device's fractions on the 16 by 8 target. Eye 0: x 0, y 0.25 * 8 = 2, width 0.25 * 16 =
    // 4, height 0.75 * 8 = 6. Eye 1: x 0.5 * 16 = 8, y 0, width 8, height 8.
    const std::vector<RectInt> eyeRects = {{0, 2, 4, 6}, {8, 0, 8, 8}};
    struct Case
    {
        // One bit per eye: 3 draws eyes 0 and 1, 1 draws eye 0 alone and 2 draws eye 1 alone.
        int32_t eyeMask;
        std::vector<int32_t> eyes;
    };
    // The second blit starts from the eye the first ended on.
    const Case cases[] = {{3, {0, 1}}, {3, {0, 1}}, {1, {0}}, {2, {1}}};
    for (const Case& c : cases)
    {
        device->draws.clear();
        xr.asked.clear();
        device->SetStereoEyeMask(c.eyeMask);
        BlitTexture(*GetDefaultPassContextPtr(), source, destination, 0, kUnitScale, kZeroOffset, false);
        EXPECT_EQ(1, device->GetSinglePassStereo());
        // The blit narrows the mask to a single eye for each of its iterations, so it has to put
        // the caller's mask back; otherwise later draws would reach one eye only.
        EXPECT_EQ(c.eyeMask, device->GetStereoEyeMask()) << "the eyes the device draws are left as they were";
        std::vector<int32_t> eyes;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
        {
            // The eye is stored before the range check. An unexpected number then fails the
            // comparison of the eye lists below, while the check keeps it from indexing past the
            // two rects.
            eyes.push_back(draw.eye);
            if (draw.eye != 0 && draw.eye != 1)
                continue;
            const RectInt& expected = eyeRects[size_t(draw.eye)];
            EXPECT_EQ((std::vector<int32_t>{expected.x, expected.y, expected.width, expected.height}),
                (std::vector<int32_t>{draw.eyeViewport.x, draw.eyeViewport.y, draw.eyeViewport.width, draw.eyeViewport.height}))
                << "eye " << draw.eye << " mask " << c.eyeMask;
        }
        EXPECT_EQ(c.eyes, eyes) << "mask " << c.eyeMask;
        // Both eyes' parts of the whole target's viewport, in double-wide mode.
        EXPECT_EQ((std::vector<std::array<float, 6>>{{0, 1, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}}), xr.asked) << c.eyeMask;
    }
    // The last case left the mask at 2; the multi-tap blit below needs both eyes again.
    device->SetStereoEyeMask(3);

    Shader* twoPasses = Keep(MakeFixtureShader(FixtureShaderKind::ForwardLit));
    Material* material = MakeMaterial(twoPasses);
    const float offsets[1][2] = {{1.0f, 1.0f}};
    device->draws.clear();
    BlitMultiTap(*GetDefaultPassContextPtr(), source, destination, 0, *material, 1, offsets, -1);
    std::vector<int32_t> eyes;
    for (const RecordingBlitDevice::Draw& draw : device->draws)
        eyes.push_back(draw.eye);
    // The order shows the nesting: eyes outside, passes inside. Passes outside would give 0, 1, 0,
    // 1.
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), eyes) << "each eye iteration draws both passes into its eye";
    EXPECT_EQ(3, device->GetStereoEyeMask());
    GetDefaultPassContextPtr()->keywords.Disable(GetShaderKeywordIndex("QUARN_SINGLE_PASS_STEREO"));
    // The mode stays at 1 after a double-wide blit, as checked in the loop above, so it is put
    // back to 0 by hand along with the keyword.
    device->SetSinglePassStereo(0);
}

TEST_F(BlitTest, AMultiTapBlitSamplesEveryOffsetPerCornerInEveryPass)
{
    const int32_t blurOffsets = FastPropertyName("_BlurOffsets").index;
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    RenderTexture* destination = MakeTarget(16, 16);
    // Offsets are in source texels. The source is 8 by 4, so (1, 2) becomes (0.125, 0.5) and (-3,
    // 0.5) becomes (-0.375, 0.125). Unequal sides reveal a division by the wrong dimension.
    const float offsets[2][2] = {{1.0f, 2.0f}, {-3.0f, 0.5f}};
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    struct Case
    {
        Shader* shader;
        bool flipped;
        size_t passes;
    };
    Shader* twoPasses = Keep(MakeFixtureShader(FixtureShaderKind::ForwardLit));
    // The two-pass shader shows that the taps are repeated for each pass, the copy shader covers
    // the flipped source. As in the plain blit, flipped means UVFlipped is false on the texture.
    for (const Case c : {Case{twoPasses, false, 2}, Case{blitShader, true, 1}})
    {
        device->draws.clear();
        Material* material = MakeMaterial(c.shader);
        Texture2D* source = MakeTexture(8, 4);
        source->SetUVFlipped(!c.flipped);
        BlitMultiTap(*GetDefaultPassContextPtr(), source, destination, 0, *material, 2, offsets, -1);

        ASSERT_EQ(c.passes, device->draws.size());
        for (const RecordingBlitDevice::Draw& draw : device->draws)
        {
            // Float count times four bytes over the stride gives the number of vertices. It must
            // be four before the data is read as an array of Vertex.
            ASSERT_EQ(4u, draw.vertices.size() * 4 / draw.stride);
            const ImmediateModeRenderer::Vertex* vertices = ImmediateVerticesOf(draw);
            for (int v = 0; v < 4; ++v)
            {
                EXPECT_EQ(corners[v][0], vertices[v].position[0]);
                EXPECT_EQ(corners[v][1], vertices[v].position[1]);
                EXPECT_EQ(0.1f, vertices[v].position[2]);
                for (int j = 0; j < 2; ++j)
                {
                    EXPECT_FLOAT_EQ(corners[v][0] + offsets[j][0] / 8.0f, vertices[v].texCoords[j][0]) << v << " " << j;
                    // On a flipped source the corner is mirrored and the offset is subtracted. At
                    // corner (0, 0) the first offset gives 0 + 0.5 = 0.5 unflipped and 1 - 0.5 =
                    // 0.5 flipped; the second gives 0.125 and 0.875, which tells the two apart.
                    const float t = c.flipped ? (1.0f - corners[v][1]) - offsets[j][1] / 4.0f : corners[v][1] + offsets[j][1] / 4.0f;
                    EXPECT_FLOAT_EQ(t, vertices[v].texCoords[j][1]) << v << " " << j;
                }
            }
        }
        float blur[4];
        material->GetColor(blurOffsets, blur);
        // The material receives only the first offset, in texels and not divided by the size. The
        // fourth component is 1 for a flipped source and 0 otherwise.
        EXPECT_EQ((Vec4{1.0f, 2.0f, 0.0f, c.flipped ? 1.0f : 0.0f}), (Vec4{blur[0], blur[1], blur[2], blur[3]}));
        // The blit binds the source on the material itself and has to unbind it again, or the
        // material would go on referring to a texture that is no longer part of its work.
        EXPECT_EQ(nullptr, material->GetTexture(mainTex)) << "the material's own source binding is cleared";
        EXPECT_EQ(destination, RenderTexture::GetActive(0));
    }
}

TEST_F(BlitTest, AMultiTapBlitWithoutOffsetsDrawsPlainCornersAndZeroBlurOffsets)
{
    const int32_t blurOffsets = FastPropertyName("_BlurOffsets").index;
    Material* material = MakeMaterial(blitShader);
    Texture2D* source = MakeTexture(8, 8);
    source->SetUVFlipped(false);
    RenderTexture* destination = MakeTarget(8, 8);
    // What lies past an empty offsets array must not be read.
    const float beyond[1][2] = {{7.0f, 9.0f}};
    // The count is 0 although the array has an entry, so the values 7 and 9 turn up in a vertex or
    // in the material if the blit reads an offset without looking at the count.
    BlitMultiTap(*GetDefaultPassContextPtr(), source, destination, 0, *material, 0, beyond, -1);
    ASSERT_EQ(1u, device->draws.size());
    const ImmediateModeRenderer::Vertex* vertices = ImmediateVerticesOf(device->draws[0]);
    for (int v = 0; v < 4; ++v)
        for (const auto& unit : vertices[v].texCoords)
            EXPECT_EQ(0.0f, unit[0] + unit[1] + unit[2]) << "no texture coordinates";
    float blur[4];
    material->GetColor(blurOffsets, blur);
    // With no offsets the first two components fall back to zero, but the flip flag in the fourth
    // is still written, as the source has UVFlipped off.
    EXPECT_EQ((Vec4{0.0f, 0.0f, 0.0f, 1.0f}), (Vec4{blur[0], blur[1], blur[2], blur[3]}));
}

TEST_F(BlitTest, TheDefaultMaterialIsMadeFromTheProjectsStandardShader)
{
    Shader* standard = Keep(MakeFixtureShader(FixtureShaderKind::Standard));
    // The shader has to be registered before the default material is requested, because the
    // material is built from whatever the lookup finds at that moment.
    mapper->AddShader(*standard);
    // A default made earlier in the run (from the error shader) goes first.
    if (Material* earlier = Material::GetDefaultStandardMaterial(); earlier != nullptr && earlier->GetShader() != standard)
        DestroyObjectImmediate(earlier);
    Material* material = Material::GetDefaultMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), standard);
    EXPECT_STREQ(standard->GetName(), "Standard");
    EXPECT_EQ(material->GetPassCount(), 2) << "its forward base and forward add passes";
    // The default material is kept between calls, which is why an earlier one had to be removed
    // above. It is destroyed here so that it does not outlive the test's shader.
    DestroyObjectImmediate(material);
}

// The quad has position and uv; a pass that reads more (the sprite shader's vertex
// colour) gets its channels asked of the quad, so that the default stream supplies the
// ones it lacks, while what the quad has stays position and uv.
TEST_F(BlitTest, APassReadingChannelsTheQuadLacksIsDrawnWithItsOwnChannels)
{
    Shader* sprite = Keep(MakeFixtureShader(FixtureShaderKind::SpriteDefault));
    Material* material = MakeMaterial(sprite);
    Texture2D* source = MakeTexture(8, 8);
    RenderTexture* destination = MakeTarget(8, 8);
    device->draws.clear();
    BlitWithMaterial(*GetDefaultPassContextPtr(), source, destination, 0, *material, 0, kBlitSetRenderTarget, -1, kUnitScale, kZeroOffset);
    ASSERT_EQ(device->draws.size(), 1u);
    const uint32_t channels = device->draws[0].shaderChannels;
    EXPECT_NE(channels & (1u << 2), 0u) << "the vertex colour the pass reads";
    // Comparing the masked value with both bits demands position and uv together; a test for
    // non-zero would already pass with one of them.
    EXPECT_EQ(channels & ((1u << 0) | (1u << 3)), (1u << 0) | (1u << 3));
    // The missing colour must not be added to the quad's own vertices: the stride stays at 20
    // bytes although the pass reads more channels.
    EXPECT_EQ(device->draws[0].stride, 20u) << "the quad itself is position and uv";
}

// A device with either cube-face quirk has every face cleared to (1, 0, 0, 0) right before
// the filter draws it; a device with neither gets no clear.
TEST_F(BlitTest, TheCubeFiltersClearEachFaceFirstOnDevicesThatAskForIt)
{
    Shader* blend = Keep(MakeFixtureShader(FixtureShaderKind::CubeBlend));
    mapper->AddShader(*blend);
    Texture2D* a = MakeTexture(4, 4);
    Texture2D* b = MakeTexture(4, 4);
    RenderTexture* destination = MakeTarget(4, 4);
    destination->SetDimension(kTexDimCube);
    GraphicsCaps& caps = GetGraphicsCaps();
    // Round -1 sets neither quirk, round 0 the first and round 1 the second. Both flags are
    // written in each round, so a quirk from the round before does not carry over.
    for (int quirk = -1; quirk < 2; ++quirk)
    {
        SCOPED_TRACE(quirk);
        caps.cubeFaceQuadNeedsClear[0] = quirk == 0;
        caps.cubeFaceQuadNeedsClear[1] = quirk == 1;
        device->clears.clear();
        ASSERT_TRUE(BlendCubemap(a, b, destination, 0.5f));
        if (quirk < 0)
        {
            EXPECT_TRUE(device->clears.empty());
            continue;
        }
        // The 4 by 4 target has one mip, so one clear per face makes six. The assertion also
        // guards the indexing in the loop below.
        ASSERT_EQ(device->clears.size(), 6u) << "one mip of six faces";
        for (int face = 0; face < 6; ++face)
        {
            const RecordingBlitDevice::Clearing& clear = device->clears[size_t(face)];
            EXPECT_EQ(clear.flags, uint32_t(kGfxClearColor));
            // Clears have to come in face order, 0 to 5, each aimed at the face that is about to
            // be drawn and touching colour only.
            EXPECT_EQ(clear.cubeFace, face);
            EXPECT_EQ(clear.color.r, 1.0f);
            EXPECT_EQ(clear.color.g + clear.color.b + clear.color.a, 0.0f);
        }
    }
    // The filter's materials are not released by BlendCubemap, so they are dropped explicitly
    // while the blend shader they were made from still exists.
    DestroyCubemapFilterMaterials();
}
