#include "Modules/xr/VREyeBlit.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureHooks.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using Corner = std::array<float, 4>; // x, y, u, v

// The quad of a draw: each vertex's position and the source point it samples (its
// first texture coordinate through the "_MainTex_ST" the draw was given, when it was
// given one). An immediate vertex is 22 floats (position, normal, colour, four texture
// coordinates), a screen quad's 5 (position, one texture coordinate).
std::vector<Corner> CornersOf(const RecordingBlitDevice::Draw& draw)
{
    const size_t floats = draw.stride / sizeof(float);
    const size_t uv = floats == 22 ? 10 : 3;
    std::array<float, 4> st = {1.0f, 1.0f, 0.0f, 0.0f};
    if (const auto found = draw.vectors.find("_MainTex_ST"); found != draw.vectors.end())
        st = found->second;
    std::vector<Corner> corners;
    for (size_t i = 0; floats > uv + 1 && i + floats <= draw.vertices.size(); i += floats)
        corners.push_back(
            {draw.vertices[i], draw.vertices[i + 1], draw.vertices[i + uv] * st[0] + st[2], draw.vertices[i + uv + 1] * st[1] + st[3]});
    return corners;
}

// A quad with its texture coordinates, in the order the copy gives its vertices: bottom
// left, top left, top right, bottom right; v at the bottom and at the top.
std::vector<Corner> Quad(float x0, float y0, float x1, float y1, float u0, float u1, float vBottom, float vTop)
{
    return {{x0, y0, u0, vBottom}, {x0, y1, u0, vTop}, {x1, y1, u1, vTop}, {x1, y0, u1, vBottom}};
}

class SmallScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 32; }
};

// A camera rendering in stereo while the copy runs, as it is when the device mirrors
// its eyes: a target bound now gets the camera's 7 x 5 viewport. Undone on leaving.
class StereoCameraRendering
{
public:
    StereoCameraRendering() : m_Saved(GetTextureHooks())
    {
        TextureHooks hooks = m_Saved;
        hooks.currentStereoCameraViewport = [](const RenderTexture*, bool, int32_t, int32_t, RectInt& rect) {
            rect = RectInt{0, 0, 7, 5};
            return true;
        };
        SetTextureHooks(hooks);
    }
    ~StereoCameraRendering() { SetTextureHooks(m_Saved); }
    StereoCameraRendering(const StereoCameraRendering&) = delete;
    StereoCameraRendering& operator=(const StereoCameraRendering&) = delete;

private:
    TextureHooks m_Saved;
};
} // namespace

// Without a source the copy still draws its material's quad into the destination, with
// nothing bound as "_MainTex": it neither skips the draw nor copies the current target
// instead.
TEST_F(BlitTest, AnEyeCopyWithoutASourceDrawsTheMaterialIntoTheTarget)
{
    RenderTexture* target = MakeTarget(32, 8);
    device->draws.clear();
    device->grabs.clear();
    VRBlitTexture(nullptr, Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), target, Vector2f(0.0f, 0.0f), Vector2f(0.5f, 1.0f), 0, 0, false,
        kBlitMaterialCopy);
    EXPECT_TRUE(device->grabs.empty()) << "the current target was copied instead";
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(target->GetColorSurface(), device->draws[0].target);
    EXPECT_EQ(0u, device->draws[0].textures.count("_MainTex"));
}

// The copy is one quad per pass of the kind's material in the whole active target: the
// destination corners carry the source corners as texture coordinates (flip swaps the
// v of the bottom and top edges), the source is bound with scale (1, 1) and offset
// (0, 0) and unbound again, and an array slice kind reads the slice asked for. The
// viewport is the target's whole one, during and after, also while a stereo camera
// renders (which gives a target bound then that camera's own viewport).
TEST_F(BlitTest, AnEyeCopyDrawsOneQuadOfTheGivenCornersOverTheWholeTarget)
{
    ASSERT_EQ(nullptr, GetScreenManagerPtr());
    SetScreenManager(new SmallScreen());
    Shader* sliceShader = Keep(MakeFixtureShader(FixtureShaderKind::VRBlitTexArraySlice));
    Shader* depthShader = Keep(MakeFixtureShader(FixtureShaderKind::BlitToDepth));
    mapper->AddShader(*sliceShader);
    mapper->AddShader(*depthShader);
    RenderTexture* eye = MakeTarget(16, 8);
    eye->SetDepthFormat(2);
    RenderTexture* eyes = MakeTarget(16, 8);
    eyes->SetDimension(5);
    eyes->SetVolumeDepth(2);
    RenderTexture* target = MakeTarget(32, 8);
    static const FastPropertyName mainTex("_MainTex");
    static const FastPropertyName sliceIndex("_ArraySliceIndex");
    struct Case
    {
        const char* what;
        int32_t kind;
        RenderTexture* source;
        RenderTexture* destination;
        bool flip;
        RectInt whole;
    };
    const Case cases[] = {
        {"a copy into a texture", kBlitMaterialCopy, eye, target, false, {0, 0, 32, 8}},
        {"a copy into the window", kBlitMaterialCopy, eye, nullptr, false, {0, 0, 64, 32}},
        {"a flipped copy", kBlitMaterialCopy, eye, target, true, {0, 0, 32, 8}},
        {"an array slice", kBlitMaterialTexArraySlice, eyes, target, false, {0, 0, 32, 8}},
        {"the depth into the window, flipped", kBlitMaterialToDepth, eye, nullptr, true, {0, 0, 64, 32}},
    };
    {
        const StereoCameraRendering camera;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Material* material = GetBlitMaterial(c.kind);
            ASSERT_NE(nullptr, material);
            const float staleScale[2] = {2.0f, 2.0f};
            const float staleOffset[2] = {0.5f, 0.5f};
            material->SetTextureScaleAndOffset(mainTex.index, staleScale, staleOffset);
            device->draws.clear();
            VRBlitTexture(c.source, Vector2f(0.25f, 0.125f), Vector2f(0.75f, 0.875f), c.destination, Vector2f(0.5f, 0.25f),
                Vector2f(1.0f, 0.75f), 1, 0, c.flip, c.kind);
            ASSERT_EQ(1u, device->draws.size());
            if (c.kind == kBlitMaterialTexArraySlice)
                EXPECT_EQ(1.0f, material->GetFloat(sliceIndex.index)) << "the slice read";
            const RecordingBlitDevice::Draw& draw = device->draws[0];
            const float vBottom = c.flip ? 0.875f : 0.125f;
            const float vTop = c.flip ? 0.125f : 0.875f;
            EXPECT_EQ(Quad(0.5f, 0.25f, 1.0f, 0.75f, 0.25f, 0.75f, vBottom, vTop), CornersOf(draw));
            EXPECT_EQ(c.destination != nullptr ? c.destination->GetColorSurface() : device->GetBackBufferColorSurface(), draw.target);
            for (const RectInt& viewport : {draw.viewport, device->GetViewport()})
            {
                EXPECT_EQ(c.whole.x, viewport.x);
                EXPECT_EQ(c.whole.y, viewport.y);
                EXPECT_EQ(c.whole.width, viewport.width);
                EXPECT_EQ(c.whole.height, viewport.height);
            }
            float st[4];
            material->GetTextureScaleAndOffset(mainTex.index, st);
            EXPECT_EQ((std::array<float, 4>{1.0f, 1.0f, 0.0f, 0.0f}), (std::array<float, 4>{st[0], st[1], st[2], st[3]}));
            EXPECT_EQ(nullptr, material->GetTexture(mainTex.index)) << "the source is unbound again";
        }
    }
    for (int32_t kind : {kBlitMaterialTexArraySlice, kBlitMaterialToDepth})
        DeleteObject(GetBlitMaterial(kind));
    SetScreenManager(nullptr);
}

// A copy into a both-eyes texture (one eye's half of a double-wide device texture) is
// one draw into its rectangle: the device is not switched to single-pass stereo, which
// would draw it again per eye into halves of that rectangle.
TEST_F(BlitTest, AnEyeCopyIntoABothEyesTargetIsOnePlainDraw)
{
    RenderTexture* eye = MakeTarget(16, 8);
    eye->SetVRUsage(1);
    RenderTexture* bothEyes = MakeTarget(32, 8);
    bothEyes->SetVRUsage(2);
    device->draws.clear();
    VRBlitTexture(eye, Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), bothEyes, Vector2f(0.5f, 0.0f), Vector2f(1.0f, 1.0f), 0, 0, false,
        kBlitMaterialCopy);
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(0, device->draws[0].stereoMode);
    EXPECT_EQ(0, device->GetSinglePassStereo()) << "the mode does not stay for what renders next";
}

// The single-pass stereo mode an engine blit into a both-eyes texture left the device
// in does not draw the copy once per eye, and it is the device's mode again afterwards.
TEST_F(BlitTest, AnEyeCopyInTheStereoModeABlitLeftIsOnePlainDraw)
{
    RenderTexture* eye = MakeTarget(16, 8);
    RenderTexture* target = MakeTarget(32, 8);
    device->SetSinglePassStereo(1);
    device->draws.clear();
    VRBlitTexture(eye, Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), target, Vector2f(0.0f, 0.0f), Vector2f(0.5f, 1.0f), 0, 0, false,
        kBlitMaterialCopy);
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(0, device->draws[0].stereoMode);
    EXPECT_EQ(1, device->GetSinglePassStereo());
    device->SetSinglePassStereo(0);
}

namespace
{
// An active headset whose first eye renders into a quarter of its texture.
class QuarterEyeXRDevice final : public VRDeviceModuleInterface
{
public:
    QuarterEyeXRDevice() { SetVRDeviceModule(this); }
    ~QuarterEyeXRDevice() override { SetVRDeviceModule(nullptr); }
    QuarterEyeXRDevice(const QuarterEyeXRDevice&) = delete;
    QuarterEyeXRDevice& operator=(const QuarterEyeXRDevice&) = delete;
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return true; }
    void GetEyeTextureScaleOffset(int32_t, float scaleOffset[4]) override
    {
        const float quarter[4] = {0.5f, 0.5f, 0.25f, 0.0f};
        for (int i = 0; i < 4; ++i)
            scaleOffset[i] = quarter[i];
    }
};
} // namespace

// The copy samples exactly the source corners it is given: an eye texture is not
// rescaled again by the headset's eye viewport (the callers' corners already come from
// it), and a source stored upside down turns over only when asked to.
TEST_F(BlitTest, AnEyeCopySamplesTheGivenCornersWithTheFlipItIsAsked)
{
    QuarterEyeXRDevice xr;
    RenderTexture* eye = MakeTarget(16, 8);
    eye->SetVRUsage(1);
    RenderTexture* storedFlipped = MakeTarget(16, 8);
    storedFlipped->SetVRUsage(1);
    storedFlipped->SetUVFlipped(false);
    ASSERT_LT(storedFlipped->GetTexelSizeY(), 0.0f);
    RenderTexture* target = MakeTarget(32, 8);
    struct Case
    {
        const char* what;
        RenderTexture* source;
        bool flip;
        float vLow, vHigh; // sampled at the destination's bottom and top
    };
    const Case cases[] = {
        {"an eye", eye, false, 0.25f, 0.75f},
        {"an eye flipped on request", eye, true, 0.75f, 0.25f},
        {"stored flipped, not asked", storedFlipped, false, 0.25f, 0.75f},
        {"stored flipped, asked", storedFlipped, true, 0.75f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device->draws.clear();
        VRBlitTexture(c.source, Vector2f(0.5f, 0.25f), Vector2f(1.0f, 0.75f), target, Vector2f(0.0f, 0.0f), Vector2f(0.5f, 1.0f), 0, 0,
            c.flip, kBlitMaterialCopy);
        ASSERT_EQ(1u, device->draws.size());
        const std::vector<Corner> corners = CornersOf(device->draws[0]);
        ASSERT_EQ(4u, corners.size());
        // The bottom-left and top-right corners' texture coordinates.
        EXPECT_FLOAT_EQ(0.5f, corners[0][2]);
        EXPECT_FLOAT_EQ(c.vLow, corners[0][3]);
        EXPECT_FLOAT_EQ(1.0f, corners[2][2]);
        EXPECT_FLOAT_EQ(c.vHigh, corners[2][3]);
    }
}

// Both eyes whole, each into its half of the target; a missing eye draws nothing, so
// its half stays as it was.
TEST_F(BlitTest, EyesSideBySideFillTheirHalvesOfTheTarget)
{
    RenderTexture* left = MakeTarget(16, 8);
    RenderTexture* right = MakeTarget(16, 8);
    RenderTexture* target = MakeTarget(33, 8);
    const std::vector<Corner> leftHalf = Quad(0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const std::vector<Corner> rightHalf = Quad(0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    struct Case
    {
        const char* what;
        RenderTexture* left;
        RenderTexture* right;
        std::vector<std::vector<Corner>> quads;
    };
    const Case cases[] = {
        {"both eyes", left, right, {leftHalf, rightHalf}},
        {"the left eye only", left, nullptr, {leftHalf}},
        {"the right eye only", nullptr, right, {rightHalf}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device->draws.clear();
        VRBlitEyesSideBySide(c.left, c.right, target);
        ASSERT_EQ(c.quads.size(), device->draws.size());
        for (size_t i = 0; i < c.quads.size(); ++i)
        {
            EXPECT_EQ(c.quads[i], CornersOf(device->draws[i])) << i;
            EXPECT_EQ(target->GetColorSurface(), device->draws[i].target) << i;
        }
    }
}

// Side by side, an eye stored upside down is drawn upright: its v runs from 1 at the
// bottom to 0 at the top, the other eye's from 0 to 1.
TEST_F(BlitTest, EyesSideBySideDrawAnEyeStoredFlippedUpright)
{
    RenderTexture* left = MakeTarget(16, 8);
    RenderTexture* right = MakeTarget(16, 8);
    right->SetUVFlipped(false);
    RenderTexture* target = MakeTarget(32, 8);
    device->draws.clear();
    VRBlitEyesSideBySide(left, right, target);
    ASSERT_EQ(2u, device->draws.size());
    const float expected[2][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}}; // v at the bottom, at the top
    for (size_t eye = 0; eye < 2; ++eye)
    {
        const std::vector<Corner> corners = CornersOf(device->draws[eye]);
        ASSERT_EQ(4u, corners.size());
        EXPECT_FLOAT_EQ(expected[eye][0], corners[0][3]) << eye;
        EXPECT_FLOAT_EQ(expected[eye][1], corners[1][3]) << eye;
    }
}
