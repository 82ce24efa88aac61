/*
 * Binds render textures, clears them, sizes pooled ones from the camera and runs grab passes, then
 * reads the outcome from a recording device. The fixture installs a pool and a camera manager that
 * does no work. A current camera exists after UseCamera, and its pixel rect follows a fake screen.
 * Surfaces appear when a texture is first bound or explicitly created, so fields are changed
 * between Make and that moment. The active target and the managers are global state, which
 * TearDown undoes in a fixed order.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/tests/RenderTextureTestSupport.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"

namespace
{
// The overrides do nothing, so no camera is updated or rendered. The tests use just the current
// camera kept by the base class.
class NoCameraWork : public CameraManager
{
public:
    bool NeedsCameraUpdate() override { return false; }
    void UpdateCameras() override {}
    void ClearIntermediateRenderers() override {}
    void UpdateScreenAspects() override {}
};

// A screen of a fixed size, which sizes the test camera's pixel rect.
class FixedSizeScreen : public ScreenManager
{
public:
    // Accepts the request without changing the size, which UseCamera alone sets.
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    // Tests flip the field directly, and the next activation sees the new value.
    bool IsStereoscopic() const override { return stereo; }
    int32_t width = 0;
    int32_t height = 0;
    bool stereo = false;
};

// The pool installed and a current camera of 1920 x 1080 on demand.
class RenderTargetActivationTest : public RenderTargetTest
{
protected:
    void SetUp() override
    {
        RenderTargetTest::SetUp();
        // The slots get pointers to fixture members, so they must be emptied before the fixture is
        // destroyed.
        SetRenderBufferManager(&m_Pool);
        SetCameraManager(&m_Cameras);
        m_Camera = NewTextureTestObject<Camera>();
    }
    void TearDown() override
    {
        // Binding the back buffer first means no texture deleted below is still the active target.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        // Grab textures belong to the pool, so they go back before the pool is emptied.
        ReleaseGrabPassTextures();
        m_Pool.ReleaseAll();
        for (RenderTexture* texture : m_Textures)
            DeleteObject(texture);
        SetCameraManager(nullptr);
        // The slot was filled only if a test called UseCamera. Clearing it also disposes of the
        // screen, which the slot owns.
        if (m_Screen != nullptr)
            SetScreenManager(nullptr);
        DeleteObject(m_Camera);
        SetRenderBufferManager(nullptr);
        RenderTargetTest::TearDown();
    }

    // Makes a texture that TearDown will delete. The fields are set before Awake and no surface is
    // created yet, so a test can still change size, format or mips before the first bind.
    RenderTexture* Make(int width, int height, int samples = 1)
    {
        RenderTexture* texture = NewTextureTestObject<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetAntiAliasing(samples);
        texture->Awake();
        m_Textures.push_back(texture);
        return texture;
    }

    // The camera covers a screen of this size.
    void UseCamera(float width, float height)
    {
        // One screen serves the whole test. A second call changes its size and does not install
        // another.
        if (m_Screen == nullptr)
        {
            m_Screen = new FixedSizeScreen;
            SetScreenManager(m_Screen);
        }
        m_Screen->width = int32_t(width);
        m_Screen->height = int32_t(height);
        m_Cameras.SetCurrentCamera(m_Camera);
    }

    RenderBufferManager m_Pool;
    NoCameraWork m_Cameras;
    FixedSizeScreen* m_Screen = nullptr; // owned by the screen-manager slot
    Camera* m_Camera = nullptr;
    // Textures from Make, deleted in TearDown. Pooled ones never go in here, because the pool
    // destroys its own.
    std::vector<RenderTexture*> m_Textures;
};
} // namespace

TEST_F(RenderTargetActivationTest, SetActiveCreatesOnDemandAndClampsTheMipLevel)
{
    RenderTexture* plain = Make(64, 64);
    // The texture has a single level, so the requested level 3 is clamped to 0 and the viewport
    // stays 64 wide.
    RenderTexture::SetActive(plain, 3, -1, 0, 0);
    EXPECT_TRUE(plain->IsCreated());
    EXPECT_EQ(plain->GetColorSurface(), device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(0, device->GetActiveMipLevel());
    EXPECT_EQ(64, device->viewport.width);
    EXPECT_TRUE(device->inverted);

    RenderTexture* mipped = Make(256, 256);
    mipped->SetMipMap(true);
    // A 256 texture has levels 0 to 8, so 12 becomes 8, where the width is 256 >> 8 = 1.
    RenderTexture::SetActive(mipped, 12, -1, 0, 0);
    EXPECT_EQ(8, device->GetActiveMipLevel());
    EXPECT_EQ(1, device->viewport.width);

    // A rectangle that no texture here would produce, so a viewport overwritten by the bind shows
    // up.
    device->viewport = RectInt{1, 2, 3, 4};
    RenderTexture::SetActive(plain, 0, -1, 0, kRTKeepViewport);
    EXPECT_EQ(3, device->viewport.width);
    EXPECT_TRUE(device->inverted);
    // Kept also on a device whose new targets reset the viewport, into the back buffer too.
    device->targetsResetViewport = true;
    for (RenderTexture* texture : {plain, static_cast<RenderTexture*>(nullptr)})
    {
        device->viewport = RectInt{1, 2, 3, 4};
        RenderTexture::SetActive(texture, 0, -1, 0, kRTKeepViewport);
        const RectInt& v = device->viewport;
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), (std::vector<int32_t>{v.x, v.y, v.width, v.height}))
            << (texture != nullptr ? "texture" : "back buffer");
    }
    device->targetsResetViewport = false;

    // The back buffer has no level 5 either, so the level is 0. The inversion used for textures is
    // switched off again.
    RenderTexture::SetActive(nullptr, 5, -1, 0, 0);
    EXPECT_EQ(device->GetBackBufferColorSurface(), device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(0, device->GetActiveMipLevel());
    EXPECT_FALSE(device->inverted);

    // A texture that cannot be created binds the back buffer.
    RenderTexture* broken = Make(64, 64);
    // Zeroing the width after Awake makes creation fail when the bind asks for it.
    broken->SetWidth(0);
    RenderTexture::SetActive(broken, 0, -1, 0, 0);
    EXPECT_EQ(device->GetBackBufferColorSurface(), device->GetActiveRenderColorSurface(0));
}

TEST_F(RenderTargetActivationTest, AMultisampledTargetResolvesWhenItIsReplaced)
{
    RenderTexture* msaa = Make(64, 64, 4);
    RenderTexture* other = Make(64, 64);
    RenderTexture::SetActive(msaa, 0, -1, 0, 0);
    // Binding alone resolves nothing. The resolve comes when another target takes its place, from
    // the multisampled surface into the resolved one.
    EXPECT_TRUE(device->resolves.empty());
    RenderTexture::SetActive(other, 0, -1, 0, 0);
    ASSERT_EQ(1u, device->resolves.size());
    EXPECT_EQ(msaa->GetColorSurface(), device->resolves[0].first);
    EXPECT_EQ(msaa->GetResolvedColorSurface(), device->resolves[0].second);

    RenderTexture::SetActive(msaa, 0, -1, 0, 0);
    // The flag belongs to the call that replaces the target, not to the one that bound it. The
    // count stays at 1.
    RenderTexture::SetActive(other, 0, -1, 0, kRTNoAutoResolve);
    EXPECT_EQ(1u, device->resolves.size());
    // Staying bound resolves only when asked to.
    RenderTexture::SetActive(msaa, 0, -1, 0, 0);
    RenderTexture::SetActive(msaa, 0, -1, 0, 0);
    EXPECT_EQ(1u, device->resolves.size());
    // Rebinding the same target with this flag resolves it in place and brings the count to 2.
    RenderTexture::SetActive(msaa, 0, -1, 0, kRTResolveBoundTargets);
    EXPECT_EQ(2u, device->resolves.size());
}

TEST_F(RenderTargetActivationTest, BindingResetsPendingActionsExceptOnMemorylessSurfaces)
{
    RenderTexture* texture = Make(32, 32);
    // Created by hand, because the surfaces must exist before actions can be put on them ahead of
    // the bind.
    ASSERT_TRUE(texture->Create());
    texture->GetColorSurface()->loadAction = kLoadActionDontCare;
    texture->GetColorSurface()->storeAction = kStoreActionDontCare;
    // Depth is marked memoryless and colour is not. The same bind therefore resets the colour
    // actions to 0 and leaves the depth load action as set.
    texture->GetDepthSurface()->flags |= kSurfaceCreateMemoryless;
    texture->GetDepthSurface()->loadAction = kLoadActionDontCare;
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
    EXPECT_EQ(0, texture->GetColorSurface()->loadAction);
    EXPECT_EQ(0, texture->GetColorSurface()->storeAction);
    EXPECT_EQ(kLoadActionDontCare, texture->GetDepthSurface()->loadAction);
}

TEST_F(RenderTargetActivationTest, ADynamicallyScaledTargetGetsTheScaledViewport)
{
    GetGraphicsCaps().supportsDynamicResolution = true;
    // At half scale the 1920 x 1080 target gets a viewport of 960 x 540, while the texture keeps
    // its full nominal size.
    GetScalableBufferManager().SetScaleFactorsForTests(0.5f, 0.5f);
    RenderTexture* texture = Make(1920, 1080);
    texture->SetUseDynamicScale(true);
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
    EXPECT_NE(0u, texture->GetColorSurface()->flags & kSurfaceCreateDynamicScale);
    EXPECT_EQ(0, device->viewport.x);
    EXPECT_EQ(960, device->viewport.width);
    EXPECT_EQ(540, device->viewport.height);
    EXPECT_EQ(960, texture->GetScaledWidth());

    // Without device support the flag leaves surfaces at full size.
    GetGraphicsCaps().supportsDynamicResolution = false;
    // A new texture is needed because the first already has scalable surfaces. The scale is still
    // 0.5, so a width of 1920 shows that the missing support turned scaling off.
    RenderTexture* unscaled = Make(1920, 1080);
    unscaled->SetUseDynamicScale(true);
    RenderTexture::SetActive(unscaled, 0, -1, 0, 0);
    EXPECT_EQ(1920, device->viewport.width);
}

// While the current camera renders in stereo, a target other than a plain texture gets
// the camera's viewport: the back buffer its pixel rect, an eye target (a texture while
// a VR usage is active) its normalised viewport on the texture's size. Without stereo,
// the screen and the texture's size.
TEST_F(RenderTargetActivationTest, AStereoCameraGivesTheViewportOfTheBackBufferAndEyeTargets)
{
    UseCamera(1920.0f, 1080.0f);
    // The right half of the target. On the 1920 x 1080 back buffer this gives x = 960 and width
    // 960, and on the 512 x 256 eye texture x = 256 and width 256.
    m_Camera->SetNormalizedViewportRect(Rectf{0.5f, 0.0f, 0.5f, 1.0f});
    RenderTexture* eye = Make(512, 256);
    struct Case
    {
        bool stereo;
        int32_t vrUsage;
        bool toTexture;
        RectInt expected;
    } const cases[] = {
        {true, 0, false, RectInt{960, 0, 960, 1080}},
        {true, 1, true, RectInt{256, 0, 256, 256}},
        {true, 2, false, RectInt{960, 0, 960, 1080}},
        {true, 0, true, RectInt{0, 0, 512, 256}},
        {false, 0, false, RectInt{0, 0, 1920, 1080}},
        {false, 1, true, RectInt{0, 0, 512, 256}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "stereo " << c.stereo << ", VR usage " << c.vrUsage << ", to texture " << c.toTexture);
        m_Screen->stereo = c.stereo;
        m_Pool.SetActiveVRUsage(c.vrUsage);
        // No case expects this rectangle, so a case cannot pass on what the previous one left
        // behind.
        device->viewport = RectInt{1, 2, 3, 4};
        RenderTexture::SetActive(c.toTexture ? eye : nullptr, 0, -1, 0, 0);
        EXPECT_EQ(c.expected.x, device->viewport.x);
        EXPECT_EQ(c.expected.y, device->viewport.y);
        EXPECT_EQ(c.expected.width, device->viewport.width);
        EXPECT_EQ(c.expected.height, device->viewport.height);
    }
    // Both switches are turned off before TearDown binds the back buffer.
    m_Pool.SetActiveVRUsage(0);
    m_Screen->stereo = false;
}

TEST_F(RenderTargetActivationTest, ClearContentsLeavesTheBoundTargetsAndViewport)
{
    RenderTexture* bound = Make(64, 64);
    RenderTexture* cleared = Make(32, 32);
    // Face 2 is chosen so the test also notices if the cube face is not put back.
    RenderTexture::SetActive(bound, 0, 2, 0, 0);
    // Differs from the full 64 x 64, so restoring the target without its viewport would be seen.
    device->viewport = RectInt{4, 4, 16, 16};
    // The texture is not the active one, so the clear has to reach it and then return colour,
    // depth, face and viewport to what was bound.
    RenderTexture::ClearContents(cleared);
    ASSERT_EQ(1u, device->clears.size());
    EXPECT_EQ(cleared->GetColorSurface(), device->clears[0].target);
    // Everything is cleared, with depth going to 1 and alpha to 0.
    EXPECT_EQ(uint32_t(kGfxClearAll), device->clears[0].flags);
    EXPECT_EQ(1.0f, device->clears[0].depth);
    EXPECT_EQ(0.0f, device->clears[0].color.a);
    EXPECT_EQ(bound->GetColorSurface(), device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(bound->GetDepthSurface(), device->GetActiveRenderDepthSurface());
    EXPECT_EQ(2, device->GetActiveCubeFace());
    EXPECT_EQ(4, device->viewport.x);
    EXPECT_EQ(16, device->viewport.width);

    // The bound texture is cleared in place.
    RenderTexture::ClearContents(bound);
    ASSERT_EQ(2u, device->clears.size());
    EXPECT_EQ(bound->GetColorSurface(), device->clears[1].target);
    EXPECT_EQ(16, device->viewport.width);

    // One that cannot be created leaves the back buffer's contents alone.
    RenderTexture* broken = Make(64, 64);
    // Binding a texture that cannot be created falls back to the back buffer, so a clear issued
    // after such a bind would wipe the screen. The clear count must stay at 2.
    broken->SetWidth(0);
    RenderTexture::ClearContents(broken);
    EXPECT_EQ(2u, device->clears.size());
}

TEST_F(RenderTargetActivationTest, PoolSizesRelativeToTheCurrentCamera)
{
    RenderTextureDesc desc;
    // A negative size divides the camera's size by its magnitude, and zero means the full size.
    // Both need a camera, so the first request is refused.
    desc.width = -2;
    desc.height = 0;
    EXPECT_EQ(nullptr, m_Pool.GetTempBuffer(desc));
    UseCamera(1920.0f, 1080.0f);
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // 1920 / 2 = 960 and 1080 / 3 = 360. Dividing 1920 by 4000 gives 0, which is raised to 1. In
    // the third case the zero height makes the whole request camera-relative, so the width of 512
    // is ignored and becomes 1920.
    const Case cases[] = {{-2, 0, 960, 1080}, {0, 0, 1920, 1080}, {512, 0, 1920, 1080}, {0, -3, 1920, 360}, {-4000, 0, 1, 1080}};
    for (const Case& c : cases)
    {
        desc.width = c.width;
        desc.height = c.height;
        RenderTexture* texture = m_Pool.GetTempBuffer(desc);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.expectedWidth, texture->GetWidth()) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedHeight, texture->GetHeight()) << c.width << " x " << c.height;
        // Given back inside the loop, so no case leaves a texture taken.
        m_Pool.ReleaseTempBuffer(texture);
    }
    // The relative size of the last case still stands in the descriptor, and a cube with such a
    // size is refused even with a camera.
    desc.dimension = kTexDimCube;
    EXPECT_EQ(nullptr, m_Pool.GetTempBuffer(desc));
}

TEST(CameraPixelRectTest, EdgesRoundToTheNearestPixel)
{
    Rectf rect;
    rect.x = 0.4f;
    rect.y = 0.6f;
    rect.width = 10.2f;
    rect.height = 9.5f;
    // The edges are rounded, not the size. Left 0.4 goes to 0 and right 10.6 to 11, giving width
    // 11. The other pair, 0.6 and 10.1, goes to 1 and 10, giving height 9.
    const RectInt rounded = RoundRectToPixels(rect);
    EXPECT_EQ(0, rounded.x);
    EXPECT_EQ(1, rounded.y);
    EXPECT_EQ(11, rounded.width);
    EXPECT_EQ(9, rounded.height);
    // This test has no fixture and installs no camera manager, and the lookup must then answer
    // null.
    EXPECT_EQ(nullptr, GetCurrentCameraPtr());
}

TEST_F(RenderTargetActivationTest, ThePoolCreatesWhatItHandsOutUnlessLazy)
{
    RenderTexture* made = m_Pool.GetTempBufferFromFlags(64, 64, 2, 0, 0, 0, 1, 0);
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->IsCreated());
    // The first texture is still taken, so this request cannot reuse it and gets a new one, left
    // without surfaces.
    RenderTexture* lazy = m_Pool.GetTempBufferFromFlags(64, 64, 2, 0, kTempLazy, 0, 1, 0);
    ASSERT_NE(nullptr, lazy);
    EXPECT_FALSE(lazy->IsCreated());
    // Created by hand so that it returns to the pool with surfaces. Without them the next lazy
    // request would have nothing to discard.
    ASSERT_TRUE(lazy->Create());
    m_Pool.ReleaseTempBuffer(lazy);
    // A lazy request reusing it discards what it held.
    RenderTexture* again = m_Pool.GetTempBufferFromFlags(64, 64, 2, 0, kTempLazy, 0, 1, 0);
    EXPECT_EQ(lazy, again);
    EXPECT_EQ(2u, device->discards.size());
}

TEST_F(RenderTargetActivationTest, GrabPassesTakeTheirTexturesFromThePool)
{
    // Needed for the last part of the test, where a shader pass reaches the grab code through the
    // installed handler.
    InstallGrabPassHandler();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    ASSERT_NE(nullptr, context);
    // No current camera: nothing is grabbed.
    ApplyGrabPass(-1, *context);
    EXPECT_TRUE(device->grabs.empty());

    // The screen is 128 x 64 and the target 64 x 32, so the size of a grab tells which of them it
    // was taken from.
    UseCamera(128.0f, 64.0f);
    RenderTexture* target = Make(64, 32, 4);
    target->SetColorFormat(2);
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    ApplyGrabPass(-1, *context);
    ASSERT_EQ(1u, device->grabs.size());
    ASSERT_EQ(1u, m_Pool.GetTakenCount());
    // The grab takes the target's size and format, one sample, no depth.
    RenderTexture* first = RenderTextureSurfaceMap::Find(device->grabs[0].surface);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("GrabPass Temp", first->GetName());
    EXPECT_EQ(64, first->GetWidth());
    EXPECT_EQ(2, first->GetColorFormat());
    EXPECT_EQ(1, first->GetAntiAliasing());
    EXPECT_EQ(0, first->GetDepthFormat());
    EXPECT_EQ(1, first->GetSettings().m_FilterMode);
    EXPECT_EQ(64, device->grabs[0].width);
    EXPECT_EQ(32, device->grabs[0].height);

    // A second default grab gives the first texture back before taking one.
    ApplyGrabPass(-1, *context);
    EXPECT_EQ(2u, device->grabs.size());
    EXPECT_EQ(1u, m_Pool.GetTakenCount());

    // Named grabs are taken once per name.
    const int32_t name = FastPropertyName("_Behind").index;
    ApplyGrabPass(name, *context);
    // The name already has its texture, so nothing is copied: three grabs in all, with one default
    // and one named texture taken.
    ApplyGrabPass(name, *context);
    EXPECT_EQ(3u, device->grabs.size());
    EXPECT_EQ(2u, m_Pool.GetTakenCount());

    ReleaseGrabPassTextures();
    EXPECT_EQ(0u, m_Pool.GetTakenCount());

    // Through the shader runtime's hook, on the back buffer: the camera's rect.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    // No name is set, so this pass makes a default grab.
    RuntimePass pass(RuntimePass::kGrab);
    pass.ApplyPass(0, context->properties, *context, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(4u, device->grabs.size());
    EXPECT_EQ(128, device->grabs[3].width);
    EXPECT_EQ(64, device->grabs[3].height);
}

TEST_F(RenderTargetActivationTest, PreparedGrabsCopyAtTheirFirstBind)
{
    UseCamera(64.0f, 64.0f);
    ShaderPassContext* context = GetDefaultPassContextPtr();
    CameraGrabTextureMap map(kMemTempAlloc);
    RuntimePass named(RuntimePass::kGrab);
    named.grabTextureName = FastPropertyName("_Prepared").index;
    RuntimePass plain(RuntimePass::kGrab);
    // Preparing the same name twice keeps one record, so with the unnamed pass there are two.
    // Preparing copies nothing.
    ASSERT_TRUE(PrepareCameraGrabTexture(map, named, *m_Camera));
    ASSERT_TRUE(PrepareCameraGrabTexture(map, named, *m_Camera));
    ASSERT_TRUE(PrepareCameraGrabTexture(map, plain, *m_Camera));
    EXPECT_EQ(2u, map.records.size());
    EXPECT_TRUE(device->grabs.empty());
    BindCameraGrabTexture(named.grabTextureName, *context, map);
    // The first bind made the copy and this one finds it done, so the count stays at 1.
    BindCameraGrabTexture(named.grabTextureName, *context, map);
    EXPECT_EQ(1u, device->grabs.size());
    // The unnamed grab is copied at both binds, which takes the count from 1 to 3.
    BindCameraGrabTexture(-1, *context, map);
    BindCameraGrabTexture(-1, *context, map);
    EXPECT_EQ(3u, device->grabs.size());
    // A name that was never prepared has no record in the map, so the bind copies nothing.
    BindCameraGrabTexture(FastPropertyName("_Unprepared").index, *context, map);
    EXPECT_EQ(3u, device->grabs.size());
    // Cleared while the pool is still installed, before TearDown empties it.
    ClearCameraGrabTextureMap(map);
}
