#include "Modules/xr/VREyeBlit.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using Corner = std::array<float, 4>; // x, y, u, v

// The quad of a draw: each vertex's position and the source point it samples (its
// first texture coordinate through "_MainTex_ST" when the draw sets one). Immediate-mode
// vertices carry position, normal, colour and four texture coordinates; the engine
// blit's quad position and one texture coordinate.
std::vector<Corner> CornersOf(const RecordingBlitDevice::Draw& draw)
{
    const size_t floats = draw.stride / sizeof(float);
    const size_t uv = floats == 22 ? 10 : 3;
    std::array<float, 4> st = {1.0f, 1.0f, 0.0f, 0.0f};
    if (const auto found = draw.vectors.find("_MainTex_ST"); found != draw.vectors.end())
        st = found->second;
    std::vector<Corner> corners;
    for (size_t i = 0; floats > uv + 1 && i + floats <= draw.vertices.size(); i += floats)
        corners.push_back({draw.vertices[i], draw.vertices[i + 1], draw.vertices[i + uv] * st[0] + st[2],
            draw.vertices[i + uv + 1] * st[1] + st[3]});
    return corners;
}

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

// The copy samples exactly the source corners it is given and places them at the
// destination corners: eye textures are not rescaled by the headset's eye viewport, a
// both-eyes destination is drawn once, not per eye, a source stored upside down turns
// over only when asked to, and no source still draws the quad.
TEST_F(BlitTest, AnEyeCopyDrawsTheGivenCornersOnceWithTheFlipItIsAsked)
{
    QuarterEyeXRDevice xr;
    RenderTexture* eye = MakeTarget(16, 8);
    eye->SetVRUsage(1);
    RenderTexture* storedFlipped = MakeTarget(16, 8);
    storedFlipped->SetVRUsage(1);
    storedFlipped->SetUVFlipped(false);
    ASSERT_LT(storedFlipped->GetTexelSizeY(), 0.0f);
    RenderTexture* bothEyes = MakeTarget(32, 8);
    bothEyes->SetVRUsage(2);
    RenderTexture* plain = MakeTarget(32, 8);
    struct Case
    {
        const char* what;
        RenderTexture* source;
        RenderTexture* destination;
        bool flip;
        float vLow, vHigh; // at the destination's bottom and top
    };
    const Case cases[] = {
        {"an eye into a plain target", eye, plain, false, 0.25f, 0.75f},
        {"an eye into a both-eyes target", eye, bothEyes, false, 0.25f, 0.75f},
        {"flipped on request", eye, bothEyes, true, 0.75f, 0.25f},
        {"stored flipped, not asked", storedFlipped, plain, false, 0.25f, 0.75f},
        {"stored flipped, asked", storedFlipped, plain, true, 0.75f, 0.25f},
        {"no source", nullptr, plain, false, 0.25f, 0.75f},
    };
    static const FastPropertyName mainTex("_MainTex");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device->draws.clear();
        // The right half of the source into the left half of the target.
        VRBlitTexture(c.source, Vector2f(0.5f, 0.25f), Vector2f(1.0f, 0.75f), c.destination, Vector2f(0.0f, 0.0f), Vector2f(0.5f, 1.0f),
            0, 0, c.flip, kBlitMaterialCopy);
        ASSERT_EQ(1u, device->draws.size());
        const RecordingBlitDevice::Draw& draw = device->draws[0];
        const std::vector<Corner> expected = {
            {0.0f, 0.0f, 0.5f, c.vLow}, {0.0f, 1.0f, 0.5f, c.vHigh}, {0.5f, 1.0f, 1.0f, c.vHigh}, {0.5f, 0.0f, 1.0f, c.vLow}};
        EXPECT_EQ(expected, CornersOf(draw));
        EXPECT_EQ(0, draw.stereoMode);
        EXPECT_EQ(c.destination->GetColorSurface(), draw.target);
        EXPECT_EQ(c.destination, RenderTexture::GetActive(0));
        EXPECT_EQ(32, device->GetViewport().width) << "the viewport is the whole target";
        EXPECT_EQ(nullptr, GetBlitMaterial(kBlitMaterialCopy)->GetTexture(mainTex.index)) << "the source is unbound again";
    }
}

// Both eyes whole into their halves; an eye stored upside down is drawn upright and a
// missing eye draws nothing.
TEST_F(BlitTest, EyesSideBySideFillTheirHalvesUpright)
{
    RenderTexture* left = MakeTarget(16, 8);
    RenderTexture* right = MakeTarget(16, 8);
    RenderTexture* storedFlipped = MakeTarget(16, 8);
    storedFlipped->SetUVFlipped(false);
    RenderTexture* target = MakeTarget(33, 8);
    const std::vector<Corner> leftHalf = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 1.0f, 0.0f}};
    const std::vector<Corner> rightHalf = {{0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 0.0f}};
    const std::vector<Corner> rightHalfTurned = {{0.5f, 0.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f}};
    struct Case
    {
        const char* what;
        RenderTexture* left;
        RenderTexture* right;
        std::vector<std::vector<Corner>> quads;
    };
    const Case cases[] = {
        {"both eyes", left, right, {leftHalf, rightHalf}},
        {"a right eye stored flipped", left, storedFlipped, {leftHalf, rightHalfTurned}},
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
