#include "Modules/xr/VREyeBlit.h"

#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureHooks.h"

#include <gtest/gtest.h>

#include <array>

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
        const RecordingBlitDevice::Draw& draw = device->draws[0];
        ASSERT_EQ(20u, draw.stride);
        ASSERT_EQ(20u, draw.vertices.size());
        const std::array<float, 4> st = draw.vectors.at("_MainTex_ST");
        // The bottom-left and top-right corners' texture coordinates through "_MainTex_ST".
        const float u0 = draw.vertices[3] * st[0] + st[2], v0 = draw.vertices[4] * st[1] + st[3];
        const float u2 = draw.vertices[13] * st[0] + st[2], v2 = draw.vertices[14] * st[1] + st[3];
        EXPECT_FLOAT_EQ(0.5f, u0);
        EXPECT_FLOAT_EQ(c.vLow, v0);
        EXPECT_FLOAT_EQ(1.0f, u2);
        EXPECT_FLOAT_EQ(c.vHigh, v2);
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
        const RecordingBlitDevice::Draw& draw = device->draws[eye];
        ASSERT_EQ(20u, draw.vertices.size());
        const std::array<float, 4> st = draw.vectors.at("_MainTex_ST");
        EXPECT_FLOAT_EQ(expected[eye][0], draw.vertices[4] * st[1] + st[3]) << eye;
        EXPECT_FLOAT_EQ(expected[eye][1], draw.vertices[9] * st[1] + st[3]) << eye;
    }
}
