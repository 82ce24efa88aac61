// Reflection probes rendered through the shared probe camera: the camera placed and
// set up from the probe, the quantised background, what is discarded first, the
// shadow distance held for the render and put back, and the render-depth counter.

#include "Runtime/cameras/ReflectionProbeCapture.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// What each render of the probe camera saw.
struct ProbeRenderSeen
{
    // Sampled inside the callback, so it holds the distance in force while a face renders, not the
    // one left after the capture returns.
    float shadowDistance;
    int32_t renderDepth;
    // The surfaces discarded before this render began.
    std::vector<RenderSurfaceBase*> discards;
};
// The camera callback is a plain function that gets just the camera, so it reaches the running
// test's vector and device through these two pointers. SetUp fills them in.
std::vector<ProbeRenderSeen>* s_ProbeRendersSeen = nullptr;
const RecordingBlitDevice* s_ProbeDevice = nullptr;

void RecordProbeRender(Camera&)
{
    // The device's discard list keeps growing, and each record copies it as it stands. The first
    // record therefore shows what was discarded before any face was drawn, and later ones also
    // hold what the faces themselves discarded.
    s_ProbeRendersSeen->push_back({QualitySettings::GetShadowDistance(), GetReflectionProbeRenderDepth(), s_ProbeDevice->discards});
}

// Fixture with a camera, a probe setting whose values differ from what the tests expect to find
// afterwards, and a callback that logs each camera render into renders. Tests run a capture, then
// compare the log with the state left on the camera.
class ReflectionProbeCaptureTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        quality = Keep(static_cast<QualitySettings*>(
            Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        quality->Reset();
        // Differs from the probe's 12, so a test can tell the distance swapped in for the render
        // from the one put back.
        quality->SetShadowDistance(40.0f);
        GetManagerContext().SetManager(kManagerQualitySettings, quality);
        s_ProbeRendersSeen = &renders;
        s_ProbeDevice = device;
        // Registered once both pointers are set, because the callback dereferences them without a
        // check.
        GetGlobalCallbacks().beforeCameraRender.Register(RecordProbeRender);
        m_CameraObject = MakeGameObject("probe camera");
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        m_ProbeObject = MakeGameObject("probe");
        // The settings record refers to the transform of m_ProbeObject, so that object has to live
        // until the last render of the test.
        probe.transform = m_ProbeObject->GetTransformPtr();
        probe.transform->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        probe.m_NearClip = 0.5f;
        probe.m_FarClip = 50.0f;
        probe.m_ShadowDistance = 12.0f;
        probe.m_ClearFlags = 2;
        probe.m_CullingMask = 0x5u;
        // Red and green lie outside 0 to 1 and alpha is not 1, so the camera's background shows
        // the clamping, the rounding and the forced alpha in one go.
        probe.m_BackGroundColor = ColorRGBA(1.2f, -0.3f, 0.5f, 0.25f);
    }
    void TearDown() override
    {
        // Goes first: a camera rendering after the next line would make the callback write through
        // a null pointer.
        GetGlobalCallbacks().beforeCameraRender.Unregister(RecordProbeRender);
        s_ProbeRendersSeen = nullptr;
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        DestroyObjectImmediate(m_CameraObject);
        DestroyObjectImmediate(m_ProbeObject);
        BlitTest::TearDown();
    }
    RenderTexture* MakeCaptureCube(int32_t colorFormat)
    {
        RenderTexture* cube = MakeTarget(16, 16, colorFormat);
        // Dimension and depth format are set before Create(), so that the surfaces are made for a
        // cube with depth.
        cube->SetDimension(4);
        cube->SetDepthFormat(2);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE(cube->Create());
        return cube;
    }
    // Discards of the surface before the first face was rendered.
    size_t DiscardsBeforeRendering(const RenderSurfaceBase* surface) const
    {
        size_t count = 0;
        if (renders.empty())
            return count;
        // Compares surface pointers, so discards of other textures do not count, while repeated
        // discards of the same surface count each time.
        for (const RenderSurfaceBase* discarded : renders[0].discards)
            count += discarded == surface ? 1 : 0;
        return count;
    }
    Vector3f CameraPosition() const { return camera->GetGameObjectPtr()->GetTransformPtr()->GetPosition(); }

    QualitySettings* quality = nullptr;
    Camera* camera = nullptr;
    ReflectionProbeSettings probe;
    ReflectionProbeRenderContext capture;
    // Grows with each camera render and is not emptied by a capture, so tests that capture in a
    // loop clear it themselves.
    std::vector<ProbeRenderSeen> renders;

private:
    GameObject* m_CameraObject = nullptr;
    GameObject* m_ProbeObject = nullptr;
};
}

TEST(ReflectionProbeCaptureRecord, StartsFreeWithoutTextures)
{
    const ReflectionProbeRenderContext capture;
    EXPECT_FALSE(capture.settingsHash.IsValid());
    EXPECT_EQ(capture.isFree, 1);
    EXPECT_EQ(capture.captureTexture, nullptr);
    EXPECT_EQ(capture.convolutionTexture, nullptr);
    EXPECT_EQ(capture.texturesCreated, 0);

    struct Case
    {
        ColorRGBA in;
        ColorRGBA out;
    };
    // Channels are clamped to 0..1 and rounded to steps of 1/255: 0.5 * 255 = 127.5 gives 128,
    // 0.25 * 255 = 63.75 gives 64, 0.001 falls to 0 and 0.999 rises to 255. Alpha comes out as 1
    // whatever went in.
    const Case cases[] = {
        {ColorRGBA(1.2f, -0.3f, 0.5f, 0.0f), ColorRGBA(1.0f, 0.0f, 128.0f / 255.0f, 1.0f)},
        {ColorRGBA(0.25f, 0.001f, 0.999f, 0.5f), ColorRGBA(64.0f / 255.0f, 0.0f, 1.0f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        const ColorRGBA q = QuantizeReflectionProbeBackground(c.in);
        EXPECT_EQ(q.r, c.out.r);
        EXPECT_EQ(q.g, c.out.g);
        EXPECT_EQ(q.b, c.out.b);
        EXPECT_EQ(q.a, 1.0f);
    }
}

TEST_F(ReflectionProbeCaptureTest, ACubeProbeSetsUpTheCameraAndPutsTheShadowDistanceBack)
{
    capture.captureTexture = MakeCaptureCube(0);
    // 63 has its six low bits set, one for each cube face, hence six renders.
    capture.Render(*camera, &probe, 63, false);

    ASSERT_EQ(renders.size(), 6u);
    for (const ProbeRenderSeen& seen : renders)
    {
        EXPECT_EQ(seen.shadowDistance, 12.0f);
        // The counter is raised once around the whole capture, not once per face, so the sixth
        // face still sees 1.
        EXPECT_EQ(seen.renderDepth, 1);
    }
    EXPECT_EQ(QualitySettings::GetShadowDistance(), 40.0f);
    EXPECT_EQ(GetReflectionProbeRenderDepth(), 0);
    EXPECT_EQ(CameraPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera->GetNear(), 0.5f);
    EXPECT_EQ(camera->GetFar(), 50.0f);
    EXPECT_EQ(camera->GetClearFlags(), 2u);
    EXPECT_EQ(camera->GetCullingMask(), 0x5u);
    EXPECT_EQ(camera->GetAspect(), 1.0f);
    EXPECT_FALSE(camera->GetOrthographic());
    EXPECT_FALSE(camera->GetUseOcclusionCulling());
    EXPECT_FALSE(camera->GetAllowHDR());
    const ColorRGBA& background = camera->GetBackgroundColor();
    EXPECT_EQ(background.r, 1.0f);
    EXPECT_EQ(background.g, 0.0f);
    EXPECT_EQ(background.b, 128.0f / 255.0f);
    EXPECT_EQ(background.a, 1.0f);
}

TEST_F(ReflectionProbeCaptureTest, OnlyAllFacesDiscardTheColourAndTheDepthIsAlwaysDiscarded)
{
    struct Case
    {
        bool sky;
        int32_t faceMask;
        size_t colorDiscards;
    };
    // 63 covers all six faces, 5 just faces 0 and 2, and 1 just face 0. Discarding the colour
    // under a partial mask would lose the faces that are not redrawn.
    const Case cases[] = {{false, 63, 1}, {false, 5, 0}, {true, 63, 1}, {true, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.sky ? "sky" : "probe") << " mask " << c.faceMask);
        // What the cube render itself discards before its first face, as the baseline.
        RenderTexture* plain = MakeCaptureCube(0);
        renders.clear();
        // RenderToCubemap may discard surfaces on its own account. Running it with the same mask
        // on a separate cube gives the counts to subtract, so the checks below see what Render
        // adds.
        camera->RenderToCubemap(plain, c.faceMask);
        ASSERT_FALSE(renders.empty());
        const size_t ownColor = DiscardsBeforeRendering(plain->GetColorSurface());
        const size_t ownDepth = DiscardsBeforeRendering(plain->GetDepthSurface());

        ReflectionProbeRenderContext fresh;
        fresh.captureTexture = MakeCaptureCube(0);
        // Emptied along with renders, so the records of this capture start from a list without the
        // baseline's entries.
        device->discards.clear();
        renders.clear();
        fresh.Render(*camera, c.sky ? nullptr : &probe, c.faceMask, true);
        ASSERT_FALSE(renders.empty());
        EXPECT_EQ(DiscardsBeforeRendering(fresh.captureTexture->GetColorSurface()), ownColor + c.colorDiscards);
        EXPECT_EQ(DiscardsBeforeRendering(fresh.captureTexture->GetDepthSurface()), ownDepth + 1);
    }
}

TEST_F(ReflectionProbeCaptureTest, TheSkyCaptureRendersFromTheOriginInTheTexturesRange)
{
    struct Case
    {
        int32_t colorFormat;
        bool hdr;
    };
    // Format 2 (half float) is an HDR format, 0 is not.
    const Case cases[] = {{0, false}, {2, true}};
    for (const Case& c : cases)
    {
        renders.clear();
        ReflectionProbeRenderContext sky;
        sky.captureTexture = MakeCaptureCube(c.colorFormat);
        // The camera starts away from the origin and with an aspect of 2, so the values checked
        // below can come from nothing but the capture.
        camera->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(9.0f, 9.0f, 9.0f));
        camera->SetAspect(2.0f);
        // A null probe selects the sky capture, which takes its HDR setting from the texture's
        // colour format.
        sky.Render(*camera, nullptr, 63, true);
        EXPECT_EQ(camera->GetAllowHDR(), c.hdr) << c.colorFormat;
        EXPECT_EQ(CameraPosition(), Vector3f(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(camera->GetClearFlags(), 1u);
        EXPECT_EQ(camera->GetAspect(), 1.0f);
        ASSERT_EQ(renders.size(), 6u);
        // The shadow distance is not the sky capture's business.
        EXPECT_EQ(renders[0].shadowDistance, 40.0f);
        EXPECT_EQ(renders[0].renderDepth, 1);
    }
}

TEST_F(ReflectionProbeCaptureTest, ACardProbeRendersOneOrthographicViewOfItsScale)
{
    probe.m_Type = 1;
    // The y scale of 0.001 comes out as a size of 0.01, which keeps the view from collapsing, and
    // the aspect follows from that raised height: 4 / 0.01 = 400.
    probe.transform->SetLocalScale(Vector3f(4.0f, 0.001f, 1.0f));
    capture.captureTexture = MakeTarget(16, 16);
    // Mask 5 names two faces, yet one view is rendered: a card has no faces to choose from.
    capture.Render(*camera, &probe, 5, true);

    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].shadowDistance, 12.0f);
    // Unlike a cube capture, a card leaves the depth counter at 0, although the shadow distance is
    // still swapped and put back.
    EXPECT_EQ(renders[0].renderDepth, 0);
    EXPECT_EQ(QualitySettings::GetShadowDistance(), 40.0f);
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_FLOAT_EQ(camera->GetOrthographicSize(), 0.01f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 400.0f);
    EXPECT_EQ(camera->GetTargetTexture(), capture.captureTexture);
    EXPECT_TRUE(renders[0].discards.empty());
    // Placed near-clip along the probe's forward axis, looking back along it.
    const Vector3f position = CameraPosition();
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.y, 2.0f);
    // The probe sits at z = 3 and the near clip is 0.5, so the camera lands at 3.5 and faces back
    // towards the probe.
    EXPECT_FLOAT_EQ(position.z, 3.5f);
    const Vector3f forward = camera->GetGameObjectPtr()->GetTransformPtr()->GetLocalToWorldMatrixNoScale().GetAxisZ();
    EXPECT_NEAR(forward.z, -1.0f, 1e-5f);
}

TEST_F(ReflectionProbeCaptureTest, OtherProbeTypesRenderNothingAndOneMipIsNotConvolved)
{
    probe.m_Type = 2;
    capture.captureTexture = MakeCaptureCube(0);
    // Cleared after the cube is made, so an empty list below speaks for Render alone.
    device->discards.clear();
    capture.Render(*camera, &probe, 63, true);
    EXPECT_TRUE(renders.empty());
    EXPECT_TRUE(device->discards.empty());
    EXPECT_EQ(capture.Convolve(), 0);
    // A record without a capture texture is accepted too and reports 0, as the single-mip cube
    // does.
    ReflectionProbeRenderContext empty;
    EXPECT_EQ(empty.Convolve(false, 63, 0, -1, true), 0);
}

namespace
{
// Lets a test pick the renderer id, which the mipmap decision depends on.
class RendererOfChoiceDevice : public RecordingBlitDevice
{
public:
    void SetRendererId(GfxRendererId id) { m_Renderer = id; }
};
} // namespace

// Probe textures get mip levels where the device renders into them; on OpenGL ES 2.0
// that needs mip-level sampling in programs as well, or the chain would be of no use.
TEST_F(ReflectionProbeCaptureTest, ProbeMipmapsOnOpenGLES2NeedMipRenderingAndMipSampling)
{
    struct Case
    {
        GfxRendererId renderer;
        bool rendersMips;
        bool samplesMips;
        bool mipmaps;
    };
    const Case cases[] = {
        {kGfxRendererOpenGLES20, true, true, true},
        {kGfxRendererOpenGLES20, true, false, false},
        {kGfxRendererOpenGLES20, false, true, false},
        {kGfxRendererOpenGLES3x, true, false, true},
        {kGfxRendererOpenGLCore, false, true, false},
    };
    GraphicsCaps& caps = GetGraphicsCaps();
    // A full copy, not a reference: the caps are global and the loop overwrites them, so they are
    // put back for the tests that follow.
    const GraphicsCaps saved = caps;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.renderer << " " << c.rendersMips << c.samplesMips);
        RendererOfChoiceDevice es;
        es.SetRendererId(c.renderer);
        SetGfxDevice(&es);
        caps.hasMipMappedRenderTextures = c.rendersMips;
        caps.hasShaderTextureLod = c.samplesMips;
        // EXPECT lets the function go on after a mismatch. An ASSERT would return before the
        // device and the caps are restored.
        EXPECT_EQ(c.mipmaps, ReflectionProbesUseMipmaps());
        // es dies at the end of this iteration, so the fixture's device has to be installed again
        // before that.
        SetGfxDevice(device);
    }
    caps = saved;
}
