// Camera targets and stacks: target-buffer checks, released targets, warnings,
// depth-texture decisions, stack grouping, where a stack draws and its temporary
// built-in textures.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/ImageFilters.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Fixture that owns what its helpers create. Cameras and textures made through AddCamera and
// MakeTexture are recorded and destroyed in TearDown, so a test cleans up by hand only what it
// builds another way.
class CameraTargetTest : public GameObjectTest
{
protected:
    // Makes a game object, records it for TearDown and adds a Camera to it by type record. The
    // cast is unchecked: it relies on the component added for Camera::s_TypeRecord being a Camera.
    Camera* AddCamera(const char* name)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        return static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    // Describes a texture by size and colour format without creating its surfaces. Formats are
    // passed as the engine's raw numbers, 0 when a test doesn't care.
    RenderTexture* MakeTexture(int32_t width, int32_t height, int32_t colorFormat = 0)
    {
        RenderTexture* texture = NewTestObject<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(colorFormat);
        // From here on TearDown destroys the texture. A test that destroys one itself must first
        // take it out of m_Textures, or it would be destroyed twice.
        m_Textures.push_back(texture);
        return texture;
    }
    void TearDown() override
    {
        // Cameras go before textures. The other way round, a texture still set as a camera's
        // target would reset that camera and log an error while it is being destroyed.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        for (RenderTexture* texture : m_Textures)
            DestroyObjectImmediate(texture);
    }

    std::vector<GameObject*> m_Objects;
    std::vector<RenderTexture*> m_Textures;
};

// Builds a bare surface with no render texture behind it. The tests pass its address to cameras
// and name the owning texture separately, so ownership and size can be mismatched at will.
RenderSurfaceBase MakeSurface(int32_t width, int32_t height)
{
    RenderSurfaceBase surface{};
    surface.width = width;
    surface.height = height;
    surface.colorSurface = true;
    return surface;
}
} // namespace

// Feeds one camera three invalid sets of buffers, then a single colour buffer of the wrong size,
// then a valid set. As the camera is reused, state leaking from a rejected call would show up in a
// later check.
TEST_F(CameraTargetTest, TargetBuffersMustComeFromOneSourceAndShareTheirSize)
{
    Camera* camera = AddCamera("camera");
    RenderTexture* a = MakeTexture(256, 256);
    RenderTexture* b = MakeTexture(256, 256);
    RenderTexture* depthOwner = MakeTexture(512, 512);
    RenderSurfaceBase color0 = MakeSurface(256, 256);
    RenderSurfaceBase color1 = MakeSurface(256, 256);
    RenderSurfaceBase bigDepth = MakeSurface(512, 512);
    RenderSurfaceBase depth = MakeSurface(256, 256);
    RenderSurfaceBase* colors[2] = {&color0, &color1};
    // One rejected call: the owner of either colour buffer, the depth buffer with its owner, and
    // the error expected. A null owner stands for a buffer of the screen.
    struct Case
    {
        RenderTexture* owners[2];
        RenderSurfaceBase* depth;
        RenderTexture* depthOwner;
        const char* error;
    };
    // Each row breaks a single rule. The first has colour owners a and null; the second has two
    // texture colours but a screen depth of the right size; the third takes all its buffers from
    // textures, but pairs 256x256 colours with a 512x512 depth.
    const Case cases[] = {
        {{a, nullptr}, &depth, a, "You're trying to mix color buffers from RenderTexture and from screen."},
        {{a, b}, &depth, nullptr, "You're trying to mix color and depth buffers from RenderTexture and from screen."},
        {{a, b}, &bigDepth, depthOwner, "Camera.SetTargetBuffers can only accept RenderBuffers with same size."},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        camera->SetTargetBuffers(2, colors, c.owners, c.depth, c.depthOwner);
        EXPECT_EQ(1, log.Count(c.error)) << c.error;
        // A rejected call leaves the camera as it was: one colour buffer, the count of a camera
        // drawing to the screen, and not the two that were passed.
        EXPECT_EQ(1u, camera->GetTargetColorBufferCount()) << c.error;
        EXPECT_FALSE(camera->GetTargetBuffersSetExplicitly());
    }
    {
        // One colour buffer is held to its depth buffer's size too.
        LogCapture log;
        RenderTexture* one[1] = {a};
        camera->SetTargetBuffers(1, colors, one, &bigDepth, depthOwner);
        EXPECT_EQ(1, log.Count("Camera.SetTargetBuffers can only accept RenderBuffers with same size."));
        // The depth buffer isn't kept either, so a failed call doesn't leave half of the set
        // behind.
        EXPECT_EQ(nullptr, camera->GetTargetDepthBuffer());
        EXPECT_FALSE(camera->GetTargetBuffersSetExplicitly());
    }
    // The colours belong to different textures, a and b, and are still accepted. One source means
    // all textures or all screen, not one and the same texture.
    RenderTexture* owners[2] = {a, b};
    camera->SetTargetBuffers(2, colors, owners, &depth, a);
    EXPECT_EQ(2u, camera->GetTargetColorBufferCount());
    EXPECT_EQ(&color1, camera->GetTargetColorBuffer(1));
    EXPECT_EQ(&depth, camera->GetTargetDepthBuffer());
    EXPECT_TRUE(camera->GetTargetBuffersSetExplicitly());

    // A released buffer sends the camera back to the screen, with an error.
    LogCapture log;
    // The call is static and names just the surface and its owner, so the camera has to be found
    // by the buffers it holds. Losing color1 drops the whole set: the count goes from 2 to 1
    // although color0 was not released.
    Camera::OnRenderSurfaceReleased(&color1, b);
    EXPECT_EQ(1u, camera->GetTargetColorBufferCount());
    EXPECT_EQ(nullptr, camera->GetTargetColorBuffer(1));
    EXPECT_EQ(1, log.Count("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!"));
}

// Its destruction: a release alone tells the cameras of the surfaces that go (above).
TEST_F(CameraTargetTest, DestroyingATargetTextureResetsItsCameras)
{
    Camera* enabled = AddCamera("enabled");
    Camera* disabled = AddCamera("disabled");
    Camera* other = AddCamera("other");
    RenderTexture* target = MakeTexture(64, 64);
    RenderTexture* unrelated = MakeTexture(64, 64);
    enabled->SetTargetTextureInstanceID(target->GetInstanceID());
    disabled->SetTargetTextureInstanceID(target->GetInstanceID());
    // Disabled after its target is set, to show that the reset also reaches cameras that would not
    // render. Otherwise such a camera would keep the ID of a dead texture until it is enabled
    // again.
    disabled->SetEnabled(false);
    other->SetTargetTextureInstanceID(unrelated->GetInstanceID());
    LogCapture log;
    target->Release();
    EXPECT_EQ(target, enabled->GetTargetTexture());
    EXPECT_EQ(0, log.Count("Releasing render texture that is set as Camera.targetTexture!"));
    // The texture is about to be destroyed by hand, so TearDown must not see it. MakeTexture
    // recorded it, which guarantees that the search finds an element to erase.
    m_Textures.erase(std::find(m_Textures.begin(), m_Textures.end(), target));
    DestroyObjectImmediate(target);
    EXPECT_EQ(0, enabled->GetTargetTextureInstanceID());
    EXPECT_EQ(0, disabled->GetTargetTextureInstanceID());
    EXPECT_EQ(unrelated, other->GetTargetTexture());
    // Two cameras lose their target, yet the message is logged once for the texture.
    EXPECT_EQ(1, log.Count("Releasing render texture that is set as Camera.targetTexture!"));
}

// A release (a window resize releases every render texture) takes the surfaces only: a
// camera aimed at the texture keeps it and forgets the surfaces it held.
TEST_F(CameraTargetTest, ReleasingATargetTexturesSurfacesKeepsItAsTheTarget)
{
    Camera* textureCamera = AddCamera("texture");
    Camera* bufferCamera = AddCamera("buffers");
    RenderTexture* target = MakeTexture(64, 64);
    RenderSurfaceBase color = MakeSurface(64, 64);
    RenderSurfaceBase depth = MakeSurface(64, 64);
    RenderSurfaceBase* colors[1] = {&color};
    RenderTexture* owners[1] = {target};
    // The internal call records the texture along with its surfaces, which makes it the camera's
    // current target texture. It doesn't count as buffers set explicitly by a script.
    textureCamera->SetTargetBuffersInternal(target, 1, colors, &depth, owners);
    bufferCamera->SetTargetBuffers(1, colors, owners, &depth, target);
    // Without this precondition the null checks after the release would pass even if the release
    // did nothing.
    ASSERT_EQ(target, textureCamera->GetCurrentTargetTexture());

    LogCapture log;
    // Both surfaces are reported one after the other, as two separate calls with the same owner.
    Camera::OnRenderSurfaceReleased(&color, target);
    Camera::OnRenderSurfaceReleased(&depth, target);
    EXPECT_EQ(target, textureCamera->GetTargetTexture());
    // The configured target survives while the current one is cleared. The two getters answer
    // different questions: what the camera is aimed at, and what it holds surfaces of right now.
    EXPECT_EQ(nullptr, textureCamera->GetCurrentTargetTexture());
    EXPECT_EQ(nullptr, textureCamera->GetTargetColorBuffer(0));
    EXPECT_EQ(nullptr, textureCamera->GetTargetDepthBuffer());
    EXPECT_EQ(nullptr, bufferCamera->GetTargetTexture());
    EXPECT_FALSE(bufferCamera->GetTargetBuffersSetExplicitly());
    // Checked against the released surface and not against null, because a camera sent back to the
    // screen may have a buffer of its own in slot 0.
    EXPECT_NE(&color, bufferCamera->GetTargetColorBuffer(0));
    // Two surfaces were released but one error is expected: the first release already sent
    // bufferCamera back to the screen, so the second finds nothing of it to reset. textureCamera
    // adds no message.
    EXPECT_EQ(1, log.Count("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!"));
}

// Covers two decisions that depend on the rendering path: which buffer warnings a camera gives,
// and which depth texture must be rendered for it. Deferred support is switched in the global
// device capabilities and put back at the end.
TEST_F(CameraTargetTest, BufferWarningsAndDepthTextureDecisions)
{
    Camera* camera = AddCamera("camera");
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool hadDeferred = caps.hasDeferredShading;
    // Path 3 is deferred only where the device supports it, so the capability is forced on to make
    // the results independent of the machine running the test.
    caps.hasDeferredShading = true;
    // No quality level asks for anti-aliasing here.
    camera->SetRenderingPath(3);
    dynamic_array<EngineString> warnings = camera->GetCameraBufferWarnings();
    // Asserted, not expected, because the next checks index the first two warnings.
    ASSERT_GE(warnings.size(), 2u);
    // Only the opening of the text is compared, and the lengths 68 and 54 are exactly those of the
    // two literals. Whoever rewords a literal has to change its length as well. The order matters
    // too: the quality warning comes before the deferred one.
    EXPECT_EQ(0, strncmp(warnings[0].c_str(), "MSAA is requested by the camera but not enabled in quality settings.", 68));
    EXPECT_EQ(0, strncmp(warnings[1].c_str(), "Deferred and MultisampleAntiAliasing is not supported.", 54));
    // A device without deferred shading draws the camera forward, with MSAA buffers.
    caps.hasDeferredShading = false;
    for (const EngineString& warning : camera->GetCameraBufferWarnings())
        EXPECT_EQ(nullptr, strstr(warning.c_str(), "Deferred and MultisampleAntiAliasing")) << warning.c_str();
    caps.hasDeferredShading = true;
    // With MSAA refused by the camera itself there is no request left to warn about, even though
    // deferred shading is available again.
    camera->SetAllowMSAA(false);
    for (const EngineString& warning : camera->GetCameraBufferWarnings())
        EXPECT_EQ(nullptr, strstr(warning.c_str(), "MSAA")) << warning.c_str();

    // Inputs and result of one depth-texture decision. In expected, 0 means no extra texture, 1 a
    // depth texture and 2 a depth-normals texture.
    struct Case
    {
        int32_t path, mode;
        bool deferredDepthUsable, shadowsNeedDepth;
        int32_t expected;
    };
    // The mode is a bit mask: 5 is 1 + 4, and since the motion-vector bit 4 is ignored the result
    // is 1. Mode 3 is 1 + 2, which needs nothing in deferred as long as its depth buffer is
    // usable. The fifth row asks for nothing, with mode 0 and no shadows, and still gets 1 because
    // the deferred depth can't be used.
    const Case cases[] = {
        {1, 2, true, false, 2},  // forward, depth-normals only
        {1, 0, true, true, 1},   // forward, screen-space shadows need depth
        {1, 5, true, false, 1},  // motion vectors play no part
        {3, 2, true, false, 0},  // deferred, its depth buffer serves: nothing
        {3, 0, false, false, 1}, // deferred without a usable depth buffer
        {3, 3, true, false, 0},
    };
    for (const Case& c : cases)
    {
        camera->SetRenderingPath(c.path);
        camera->SetDepthTextureMode(c.mode);
        EXPECT_EQ(c.expected, camera->CalculateDepthTextureWork(c.deferredDepthUsable, c.shadowsNeedDepth, true)) << c.path << " " << c.mode;
    }
    // The loop leaves the camera on path 3 with mode 3. The last argument was true in all the
    // table's calls; with false the answer is 0 even though shadows need depth.
    EXPECT_EQ(0, camera->CalculateDepthTextureWork(true, true, false));
    caps.hasDeferredShading = hadDeferred;
}

// Sets up six cameras so that target, viewport, enabled state and list order each influence the
// grouping, then starts two of the resulting stacks to see where they draw.
TEST_F(CameraTargetTest, NeighbouringCamerasWithOneTargetFormAStack)
{
    RenderTexture* texture = MakeTexture(128, 128);
    Camera* a = AddCamera("a");
    Camera* b = AddCamera("b");
    Camera* a2 = AddCamera("a2");
    Camera* c = AddCamera("c");
    Camera* d = AddCamera("d");
    Camera* off = AddCamera("off");
    b->SetTargetTextureInstanceID(texture->GetInstanceID());
    c->SetNormalizedViewportRect(Rectf{0, 0, 0.5f, 1});
    d->SetNormalizedViewportRect(Rectf{0, 0, 0.5f, 1});
    // Set on d but not on c, so the stack they share shows whether one camera's request reaches
    // the whole stack.
    d->SetForceIntoRT(true);
    off->SetEnabled(false);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // The order of this list is the order of rendering, whatever the order of creation. The
    // disabled camera sits between a2 and c and adds no stack of its own: six IDs give four
    // stacks.
    for (Camera* camera : {a, b, a2, off, c, d})
        ids.push_back(camera->GetInstanceID());
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(ids, stacks);
    // A, B, A' make three stacks (only neighbours are compared); the viewport splits
    // A' from C; C and D share one, with D's flags.
    ASSERT_EQ(4u, stacks.size());
    EXPECT_EQ(1u, stacks[0].cameraIds.size());
    EXPECT_EQ(texture, stacks[1].target.targetTexture);
    // a and a2 have the same target and viewport but b stands between them. Merging them would
    // draw a2 before b and change the order of rendering.
    EXPECT_EQ(a2->GetInstanceID(), stacks[2].cameraIds[0]);
    ASSERT_EQ(2u, stacks[3].cameraIds.size());
    EXPECT_EQ(d->GetInstanceID(), stacks[3].cameraIds[1]);
    EXPECT_TRUE(stacks[3].flags.forceIntoRenderTexture);
    EXPECT_FALSE(stacks[0].flags.forceIntoRenderTexture);
    // Without a tier that allows HDR and a quality level with anti-aliasing, neither stays.
    EXPECT_FALSE(stacks[0].flags.hdr);
    EXPECT_FALSE(stacks[0].flags.msaa);

    CameraStackState state;
    // The second argument says whether this is the first stack. The forced flag is what leads to
    // an intermediate texture here.
    state.BeginStack(stacks[3], false);
    EXPECT_EQ(c, state.GetFirstCamera());
    EXPECT_EQ(d, state.GetLastCamera());
    EXPECT_EQ(kStereoTargetIntermediate, state.GetStereoTargetType());
    // The same state object is started again with a plain stack. It must forget the previous one:
    // the type changes to the back buffer and no intermediate target remains.
    state.BeginStack(stacks[0], true);
    EXPECT_EQ(kStereoTargetBackBuffer, state.GetStereoTargetType());
    EXPECT_EQ(nullptr, state.GetIntermediateTarget());
}

namespace
{
// Does nothing with its textures. The stack decision depends on a filter being registered, not on
// what it draws, and no filter is run in this test.
void NoImageFilter(Object*, RenderTexture*, RenderTexture*) {}
} // namespace

// A camera with an image filter draws into an intermediate texture (the filter's source),
// as one forced into a render texture does, in a stack and alone; dynamic resolution
// counts only on a device that scales.
TEST_F(CameraTargetTest, ImageFiltersForceTheStackIntoAnIntermediateTexture)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool hadDynamic = caps.supportsDynamicResolution;
    Camera* camera = AddCamera("filtered");
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.push_back(camera->GetInstanceID());
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    // One filter value serves for adding and removing, so it has to stay unchanged across the
    // cases.
    ImageFilter filter;
    filter.owner = camera;
    filter.callback = NoImageFilter;
    // The first three fields are the setup; force and dynamic are the flags expected on the stack,
    // and type is where it draws.
    struct Case
    {
        bool filtered, allowDynamic, deviceScales;
        bool force, dynamic;
        int32_t type;
    };
    // Rows three and four differ only in the device. Allowing dynamic resolution without device
    // support leaves the flag off and the back buffer in use; with support the flag is set and
    // leads to an intermediate texture although force stays false.
    const Case cases[] = {
        {false, false, false, false, false, kStereoTargetBackBuffer},
        {true, false, false, true, false, kStereoTargetIntermediate},
        {false, true, false, false, false, kStereoTargetBackBuffer},
        {false, true, true, false, true, kStereoTargetIntermediate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "filtered " << c.filtered << " dynamic " << c.allowDynamic << " device scales " << c.deviceScales);
        if (c.filtered)
            camera->AddImageFilter(filter);
        camera->SetAllowDynamicResolution(c.allowDynamic);
        caps.supportsDynamicResolution = c.deviceScales;
        // The output array is reused across the cases, so the size of 1 asserted next also shows
        // that earlier stacks are replaced and not appended to.
        BuildCameraStacks(ids, stacks);
        ASSERT_EQ(1u, stacks.size());
        EXPECT_EQ(c.force, stacks[0].flags.forceIntoRenderTexture);
        EXPECT_EQ(c.dynamic, stacks[0].flags.dynamicResolution);
        CameraStackState state;
        state.BeginStack(stacks[0], true);
        EXPECT_EQ(c.type, state.GetStereoTargetType());
        CameraStackState alone;
        alone.InitForCamera(*camera);
        EXPECT_EQ(c.type, alone.GetStereoTargetType());
        alone.ReleaseTextures();
        // The camera is shared by all cases, so its current target and its filter are taken off
        // before the next one. In rows without a filter the removal finds nothing and must be
        // harmless.
        camera->SetCurrentTargetTexture(nullptr);
        camera->RemoveImageFilter(filter);
    }
    camera->SetAllowDynamicResolution(false);
    caps.supportsDynamicResolution = hadDynamic;
}

// Tabulates where a stack that isn't stereo draws, based on its target and flags alone. The stacks
// are filled in by hand and hold no camera IDs.
TEST_F(CameraTargetTest, WhereAStackDraws)
{
    RenderTexture* eightBit = MakeTexture(64, 64, 0);
    RenderTexture* halfFloat = MakeTexture(64, 64, 2);
    RenderTexture* multisampled = MakeTexture(64, 64, 0);
    // Same size and format as eightBit, so the sample count is all that sets this texture apart.
    multisampled->SetAntiAliasing(4);
    struct Case
    {
        RenderTexture* target;
        bool hdr, deferred, msaa;
        int32_t offscreenColors;
        int32_t expected;
    };
    // HDR goes straight into the target of format 2 but needs an intermediate texture for the one
    // of format 0, which is drawn into directly without HDR. Deferred can't go directly into a
    // multisampled target or into offscreen buffers. For the screen, MSAA alone is enough to leave
    // the back buffer.
    const Case cases[] = {
        {eightBit, true, false, false, 0, kStereoTargetIntermediate},
        {halfFloat, true, false, false, 0, kStereoTargetCameraTarget},
        {eightBit, false, false, false, 0, kStereoTargetCameraTarget},
        {multisampled, false, true, false, 0, kStereoTargetIntermediate},
        {nullptr, false, false, false, 1, kStereoTargetCameraTarget},
        {nullptr, false, true, false, 1, kStereoTargetIntermediate},
        {nullptr, false, false, true, 0, kStereoTargetIntermediate},
        {nullptr, false, false, false, 0, kStereoTargetBackBuffer},
    };
    for (const Case& c : cases)
    {
        CameraStack stack;
        stack.target.targetTexture = c.target;
        // A count of 1 with no texture describes loose target buffers, which still count as a
        // camera target and not as the screen.
        stack.target.offscreenColorCount = c.offscreenColors;
        stack.flags.hdr = c.hdr;
        stack.flags.deferred = c.deferred;
        stack.flags.msaa = c.msaa;
        CameraStackState state;
        state.BeginStack(stack, true);
        EXPECT_EQ(c.expected, state.GetStereoTargetType()) << (c.target != nullptr) << c.hdr << c.deferred << c.msaa;
    }
}

// Two cameras share one set of explicit buffers. The stack names the owning texture as render
// target for the first camera and none for the last, so the answer depends on which camera is
// current.
TEST_F(CameraTargetTest, AStackIntoTargetBuffersRendersIntoTheirTextureBeforeItsLastCamera)
{
    RenderTexture* owner = MakeTexture(64, 64);
    RenderSurfaceBase color = MakeSurface(64, 64);
    RenderSurfaceBase depth = MakeSurface(64, 64);
    RenderSurfaceBase* colors[1] = {&color};
    RenderTexture* owners[1] = {owner};
    Camera* first = AddCamera("first");
    Camera* last = AddCamera("last");
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (Camera* camera : {first, last})
    {
        // Both cameras get identical buffers, which is what lets them form the single stack
        // asserted below.
        camera->SetTargetBuffers(1, colors, owners, &depth, owner);
        ids.push_back(camera->GetInstanceID());
    }
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(ids, stacks);
    ASSERT_EQ(1u, stacks.size());
    CameraStackState state;
    state.BeginStack(stacks[0], true);
    ASSERT_EQ(kStereoTargetCameraTarget, state.GetStereoTargetType());
    // The current camera must be set before the render target is asked for, because the position
    // in the stack decides the answer.
    state.SetCurrentCamera(first);
    EXPECT_EQ(owner, state.GetRenderTarget(false));
    state.SetCurrentCamera(last);
    EXPECT_EQ(nullptr, state.GetRenderTarget(false));
}

// Follows built-in textures through a stack state: a second request for a type returns the first
// texture, releasing hands it back to the pool, and a failed request leaves nothing stored.
TEST_F(CameraTargetTest, BuiltinTexturesAreSharedUntilTheStackReleasesThem)
{
    // A local pool gives exact counts that textures of other tests can't disturb. It is installed
    // globally, so it has to be uninstalled before it goes out of scope.
    RenderBufferManager pool;
    SetRenderBufferManager(&pool);
    CameraStackState state;
    RenderTexture* depth = CreateTemporaryBuiltinRenderTexture(state, 5, 64, 64, 2, 1, kTempLazy, 1, 1);
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(depth, CreateTemporaryBuiltinRenderTexture(state, 5, 64, 64, 2, 1, kTempLazy, 1, 1));
    EXPECT_EQ(depth, GetBuiltinRenderTexture(state, 5));
    // Type 1 is the active target and is never stored.
    EXPECT_EQ(RenderTexture::GetActive(0), CreateTemporaryBuiltinRenderTexture(state, 1, 64, 64, 0, 0, kTempLazy, 1, 1));
    EXPECT_EQ(nullptr, state.GetBuiltinTexture(1));
    state.ReleaseTextures();
    EXPECT_EQ(nullptr, GetBuiltinRenderTexture(state, 5));
    // The released texture went back to the pool as free rather than being destroyed, so a later
    // request can take it again.
    EXPECT_EQ(1u, pool.GetFreeCount());

    // A camera-sized request with no camera rendering fails, is reported and retried.
    LogCapture log;
    // The size -1x-1 asks for the camera's size, and this state has no stack or camera to take it
    // from. Nothing is stored on failure, so the second call tries again and logs a second error.
    EXPECT_EQ(nullptr, CreateTemporaryBuiltinRenderTexture(state, 4, -1, -1, 0, 0, kTempLazy, 1, 1));
    EXPECT_EQ(nullptr, CreateTemporaryBuiltinRenderTexture(state, 4, -1, -1, 0, 0, kTempLazy, 1, 1));
    EXPECT_EQ(2, log.Count("Failed to create temporary builtin render texture (type 4 size -1x-1 color format 0 depth format 0)"));
    pool.ReleaseAll();
    SetRenderBufferManager(nullptr);
}

// Starts a scope for one camera while another camera and stack state are current, as happens when
// a script renders a camera in the middle of a frame. Begin must install the scope's own state,
// and the end of the block must restore the outer one.
TEST_F(CameraTargetTest, AStandaloneRenderHasAStackOfItsOwn)
{
    // The overrides are empty because the test needs just the base class's record of the current
    // camera and stack state.
    class Manager : public CameraManager
    {
    public:
        bool NeedsCameraUpdate() override { return false; }
        void UpdateCameras() override {}
        void ClearIntermediateRenderers() override {}
        void UpdateScreenAspects() override {}
    } manager;
    // The engine's managers are put back afterwards: later tests use them.
    CameraManager* previousManager = GetCameraManagerPtr();
    SetCameraManager(&manager);
    RenderBufferManager pool;
    SetRenderBufferManager(&pool);
    Camera* outer = AddCamera("outer");
    Camera* standalone = AddCamera("standalone");
    CameraStackState outerState;
    manager.SetCurrentCamera(outer);
    manager.SetCurrentStackState(&outerState);
    {
        // The inner block matters: leaving it destroys the scope, and the checks after it look at
        // what that destruction restores and releases.
        CameraStackScope scope;
        scope.Begin(*standalone);
        EXPECT_EQ(standalone, manager.GetCurrentCamera());
        EXPECT_EQ(&scope.GetState(), manager.GetCurrentStackState());
        // The stack consists of a single camera, which is therefore first and last at once.
        EXPECT_TRUE(scope.GetState().IsFirstCamera());
        EXPECT_TRUE(scope.GetState().IsLastCamera());
        // Built-in textures asked for through the camera come from the scope's stack.
        ASSERT_NE(nullptr, CreateTemporaryBuiltinRenderTexture(scope.GetState(), 6, 32, 32, 2, 1, kTempLazy, 1, 1));
        EXPECT_EQ(scope.GetState().GetBuiltinTexture(6), standalone->GetBuiltinRenderTexture(6));
        EXPECT_EQ(1u, pool.GetTakenCount());
    }
    EXPECT_EQ(outer, manager.GetCurrentCamera());
    EXPECT_EQ(&outerState, manager.GetCurrentStackState());
    // The count was 1 inside the block and is 0 now, so ending the scope also returned its
    // built-in texture to the pool.
    EXPECT_EQ(0u, pool.GetTakenCount());
    pool.ReleaseAll();
    SetRenderBufferManager(nullptr);
    SetCameraManager(previousManager);
}

// A target texture destroyed while its stack renders (a script's immediate destroy)
// leaves the stack without a target rather than pointing at freed memory.
TEST_F(CameraTargetTest, ADestroyedTargetTextureLeavesTheStackBeingRendered)
{
    class Manager : public CameraManager
    {
    public:
        bool NeedsCameraUpdate() override { return false; }
        void UpdateCameras() override {}
        void ClearIntermediateRenderers() override {}
        void UpdateScreenAspects() override {}
    } manager;
    CameraManager* previousManager = GetCameraManagerPtr();
    SetCameraManager(&manager);
    CameraStackState state;
    RenderTexture* kept = MakeTexture(32, 32);
    // Made without MakeTexture so that TearDown doesn't know it; this test destroys it itself.
    RenderTexture* target = NewTestObject<RenderTexture>();
    target->SetWidth(32);
    target->SetHeight(32);
    state.SetTargetTexture(target);
    // The destruction reaches the state through the manager's current stack state. Without this
    // line nothing would connect the texture to the state.
    manager.SetCurrentStackState(&state);
    DestroyObjectImmediate(kept);
    // The list held nothing but kept, which has just been destroyed, so clearing it avoids a
    // second destruction in TearDown.
    m_Textures.clear();
    EXPECT_EQ(target, state.GetTargetTexture()) << "another texture's destruction changes nothing";
    DestroyObjectImmediate(target);
    EXPECT_EQ(nullptr, state.GetTargetTexture());
    // The state is a local of this test, so the manager must let go of it before either goes out
    // of scope.
    manager.SetCurrentStackState(nullptr);
    SetCameraManager(previousManager);
}

// Asks for the target format without an XR device, with a device that has no eye texture, and with
// one that does. Eye format 9 replaces the 7 given otherwise, but only when the last argument is
// true; with false the answer is 8 in spite of the eye texture.
TEST_F(CameraTargetTest, AnLDRTargetFormatFallsBackToTheXREyeTexturesFormat)
{
    Camera* camera = AddCamera("camera");
    RenderTexture* eye = MakeTexture(64, 64, 9);
    // A reference into the global capabilities: format 8 is forced to be supported so that the
    // last answer doesn't depend on the machine, and the old value is written back through the
    // same reference.
    bool& format8 = GetGraphicsCaps().supportsRenderTextureFormat[8];
    const bool hadFormat8 = format8;
    format8 = true;
    EXPECT_EQ(7, camera->GetTargetFormat(false, false, true));
    {
        // The device is present for as long as this object lives, so the block limits it to the
        // checks inside.
        CameraTestXRDevice xr;
        EXPECT_EQ(7, camera->GetTargetFormat(false, false, true)) << "a device without eye textures";
        xr.eyeTexture = eye;
        EXPECT_EQ(9, camera->GetTargetFormat(false, false, true));
        EXPECT_EQ(8, camera->GetTargetFormat(false, false, false));
    }
    format8 = hadFormat8;
}

// Tabulates when a stereo stack may draw straight into the device's eye textures and when it needs
// textures of its own, multisampled or not.
TEST_F(CameraTargetTest, WhereAStereoStackDraws)
{
    RenderTexture* eye = MakeTexture(800, 600, 0);
    bool& resolve2D = GetGraphicsCaps().hasImplicitResolve2D;
    bool& resolveArray = GetGraphicsCaps().hasImplicitResolve2DArray;
    const bool hadResolve2D = resolve2D, hadResolveArray = resolveArray;
    const Rectf full{0.0f, 0.0f, 1.0f, 1.0f};
    // Differs from the full viewport by 5e-7 in x and in height. Floats just below 1 lie about
    // 6e-8 apart, so the height really isn't 1 and an exact comparison would reject it.
    const Rectf nearlyFull{5e-7f, 0.0f, 1.0f, 1.0f - 5e-7f};
    const Rectf inset{0.0f, 0.0f, 0.5f, 1.0f};
    struct Case
    {
        const char* name;
        bool device, eyeTexture;
        Rectf viewport;
        bool firstStack, hdr, deferred, commandBuffers, msaa;
        int32_t dimension; // of the device's eye textures
        bool resolve2D, resolveArray;
        int32_t expected;
    };
    // The plain row passes, and the rows from inset to command buffers each add one reason against
    // drawing directly. With MSAA the eye dimension picks the capability: 2 looks at resolve2D, 5
    // at resolveArray, and 1 at neither. The unresolved rows set the other capability to true, so
    // testing the wrong one would give the wrong type.
    const Case cases[] = {
        {"no device", false, false, full, true, false, false, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"no eye texture", true, false, full, true, false, false, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"plain", true, true, full, true, false, false, false, false, 0, false, false, kStereoTargetDeviceEyeTextures},
        {"within the tolerance", true, true, nearlyFull, true, false, false, false, false, 0, false, false, kStereoTargetDeviceEyeTextures},
        {"inset", true, true, inset, true, false, false, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"later stack", true, true, full, false, false, false, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"hdr", true, true, full, true, true, false, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"deferred", true, true, full, true, false, true, false, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"command buffers", true, true, full, true, false, false, true, false, 0, false, false, kStereoTargetOwnEyeTextures},
        {"msaa, other dimension", true, true, full, true, false, false, false, true, 1, false, false, kStereoTargetDeviceEyeTextures},
        {"msaa, 2D eyes resolved", true, true, full, true, false, false, false, true, 2, true, false, kStereoTargetDeviceEyeTextures},
        {"msaa, 2D eyes unresolved", true, true, full, true, false, false, false, true, 2, false, true, kStereoTargetOwnMultisampledEyeTextures},
        {"msaa, array eyes resolved", true, true, full, true, false, false, false, true, 5, false, true, kStereoTargetDeviceEyeTextures},
        {"msaa, array eyes unresolved", true, true, full, true, false, false, false, true, 5, true, false, kStereoTargetOwnMultisampledEyeTextures},
    };
    for (const Case& c : cases)
    {
        // An optional lets the table include the case of no device at all. The object is built in
        // place by emplace and destroyed at the end of the iteration, so no device carries over
        // into the next case.
        std::optional<CameraTestXRDevice> xr;
        if (c.device)
        {
            xr.emplace();
            xr->eyeTexture = c.eyeTexture ? eye : nullptr;
            xr->eyeTextureDimension = c.dimension;
        }
        resolve2D = c.resolve2D;
        resolveArray = c.resolveArray;
        CameraStack stack;
        stack.target.stereo = true;
        stack.target.viewport = c.viewport;
        stack.flags.hdr = c.hdr;
        stack.flags.deferred = c.deferred;
        stack.flags.hasCommandBuffers = c.commandBuffers;
        stack.flags.msaa = c.msaa;
        CameraStackState state;
        state.BeginStack(stack, c.firstStack);
        EXPECT_EQ(c.expected, state.GetStereoTargetType()) << c.name;
        // The list is compared as a whole: starting a stereo stack tells the device exactly once,
        // and names the rendering path.
        if (xr)
        {
            EXPECT_EQ(std::vector<std::string>{c.deferred ? "stack deferred" : "stack forward"}, xr->stackLog) << c.name;
        }
    }
    resolve2D = hadResolve2D;
    resolveArray = hadResolveArray;
}

// The stack's own eye textures are shaped like the device's: its dimension and volume
// depth, one texture or a pair, sRGB or readable as depth, flipped unless the device's
// coordinates start at the bottom and its eyes are not flipped (multisampled eyes).
TEST_F(CameraTargetTest, OwnEyeTexturesTakeTheDevicesEyeDescription)
{
    RenderTexture* eye = MakeTexture(800, 600, 0);
    Camera* first = AddCamera("first");
    Camera* last = AddCamera("last");
    // One device serves all the cases. The loop therefore sets every varying field again each
    // time, so that no case inherits a value.
    CameraTestXRDevice xr;
    xr.eyeTexture = eye;
    CameraStack stack;
    stack.cameraIds.push_back(first->GetInstanceID());
    stack.cameraIds.push_back(last->GetInstanceID());
    stack.target.stereo = true;
    stack.target.viewport = Rectf{0.0f, 0.0f, 1.0f, 1.0f};
    bool& glCoords = GetGraphicsCaps().usesOpenGLTextureCoords;
    const bool hadGLCoords = glCoords;
    bool& resolve2D = GetGraphicsCaps().hasImplicitResolve2D;
    const bool hadResolve2D = resolve2D;
    // With 2D eyes left unresolved by the device, an MSAA stack gets multisampled eye textures of
    // its own, which the last three cases need.
    resolve2D = false;

    struct Case
    {
        const char* name;
        bool msaa;
        int32_t dimension;
        int32_t perStack;
        bool depthReadable;
        bool glCoords;
        uint32_t deviceFlags;
        uint32_t flags; // of the stack's eye texture, without sRGB (gamma space here) and dynamic scale
    };
    // The flags build on 0x82: readable depth adds 0x800 to give 0x882, and multisampled eyes add
    // 0x100 to give 0x182. With bottom-up coordinates and device flags of 0x00 the 0x80 bit is
    // missing, leaving 0x102; if the device has that bit, it comes back.
    const Case cases[] = {
        {"own eyes", false, 2, 1, false, false, 0x80, 0x82},
        {"own eyes, depth readable", false, 2, 1, true, false, 0x80, 0x882},
        {"own eyes, a pair", false, 2, 2, false, false, 0x80, 0x82},
        {"array eyes", false, 5, 1, false, false, 0x80, 0x82},
        {"multisampled eyes", true, 2, 1, false, false, 0x80, 0x182},
        {"multisampled eyes, bottom-up coordinates", true, 2, 1, false, true, 0x00, 0x102},
        {"multisampled eyes, bottom-up but flipped eyes", true, 2, 1, false, true, 0x80, 0x182},
    };
    for (const Case& c : cases)
    {
        xr.eyeDimension = c.dimension;
        // Dimension 5 is an array with one slice per eye, hence a depth of 2; the 2D eyes have 1.
        xr.eyeVolumeDepth = c.dimension == 5 ? 2 : 1;
        xr.eyeTexturesPerStack = c.perStack;
        xr.wantsEyeDepth = c.depthReadable;
        xr.eyeFlags = c.deviceFlags;
        // Not the same field as eyeDimension above: this one feeds the choice of target type at
        // BeginStack, while eyeDimension shapes the textures the stack makes for itself.
        xr.eyeTextureDimension = c.msaa ? 2 : 0;
        glCoords = c.glCoords;
        // A pool of its own: a free texture of an earlier case would be handed out again.
        RenderBufferManager pool;
        SetRenderBufferManager(&pool);
        CameraStack described = stack;
        described.flags.msaa = c.msaa;
        CameraStackState state;
        // Cases without MSAA begin as a later stack, since a plain first stack would draw directly
        // into the device's textures. The MSAA cases can begin as the first one because the
        // unresolved samples already rule that out.
        state.BeginStack(described, c.msaa);
        ASSERT_EQ(c.msaa ? kStereoTargetOwnMultisampledEyeTextures : kStereoTargetOwnEyeTextures, state.GetStereoTargetType()) << c.name;
        state.SetCurrentCamera(first);
        // The intermediate target is looked up for the current camera and eye, so both are set
        // before it is read.
        state.SetCurrentEye(0);
        RenderTexture* left = state.GetIntermediateTarget();
        ASSERT_NE(nullptr, left) << c.name;
        EXPECT_EQ(c.dimension, left->GetDimension()) << c.name;
        EXPECT_EQ(c.dimension == 5 ? 2 : 1, left->GetVolumeDepth()) << c.name;
        // Dynamic scale and sRGB are masked out because they follow settings the table doesn't
        // describe.
        EXPECT_EQ(c.flags, left->GetFlags() & ~uint32_t(kRTFlagDynamicScale | kRTFlagSRGB)) << c.name;
        state.SetCurrentEye(1);
        RenderTexture* right = state.GetIntermediateTarget();
        // With a single texture both eyes must get the same pointer, and with a pair two different
        // ones.
        EXPECT_EQ(c.perStack == 2, right != left) << c.name;
        // A pair is one texture per eye, which the textures' XR usage says (1).
        EXPECT_EQ(c.perStack == 2 ? 1 : 0, left->GetVRUsage()) << c.name;
        EXPECT_EQ(c.perStack == 2 ? 1 : 0, right->GetVRUsage()) << c.name;
        // Counted before any built-in texture is requested, so the pool has handed out nothing but
        // the eye textures: 1 or 2.
        EXPECT_EQ(size_t(c.perStack), pool.GetTakenCount()) << c.name;
        if (!c.msaa)
        {
            // A full-size built-in texture follows the eyes: one slice per eye of an array.
            RenderTexture* depth = CreateTemporaryBuiltinRenderTexture(state, 4, -1, -1, 0, 0, kTempLazy, 1, 1);
            ASSERT_NE(nullptr, depth) << c.name;
            EXPECT_EQ(c.dimension == 5 ? 2 : 1, depth->GetVolumeDepth()) << c.name;
            // ... and so does one of a size given by the loop (the G-buffers').
            RenderTexture* gbuffer = CreateTemporaryBuiltinRenderTexture(state, 10, 400, 300, 0, 0, kTempLazy, 1, 1);
            ASSERT_NE(nullptr, gbuffer) << c.name;
            EXPECT_EQ(c.dimension == 5 ? 2 : 1, gbuffer->GetVolumeDepth()) << c.name;
            // Following the eyes changes the slice count but not the requested size: the width
            // stays 400 and isn't raised to the eye's 800.
            EXPECT_EQ(400, gbuffer->GetWidth()) << c.name;
        }
        state.ReleaseTextures();
        EXPECT_EQ(0u, pool.GetTakenCount()) << c.name;
        // The pool ends with this iteration, so the global pointer to it is cleared first.
        SetRenderBufferManager(nullptr);
    }
    glCoords = hadGLCoords;
    resolve2D = hadResolve2D;
}

// Walks stereo stacks from beginning to end and checks what the device is told and which texture
// it receives. It covers drawing directly, drawing into own textures and own multisampled
// textures, and ends with a stack that isn't stereo.
TEST_F(CameraTargetTest, AStereoStackHandsItsEyeTargetsToTheDeviceAtItsEnd)
{
    RenderBufferManager pool;
    SetRenderBufferManager(&pool);
    RenderTexture* eye = MakeTexture(800, 600, 0);
    Camera* first = AddCamera("first");
    Camera* last = AddCamera("last");
    CameraTestXRDevice xr;
    xr.eyeTexture = eye;
    CameraStack stack;
    stack.cameraIds.push_back(first->GetInstanceID());
    stack.cameraIds.push_back(last->GetInstanceID());
    stack.target.stereo = true;
    stack.target.viewport = Rectf{0.0f, 0.0f, 1.0f, 1.0f};

    // Straight into the device's eye textures: every camera draws there.
    CameraStackState state;
    state.BeginStack(stack, true);
    ASSERT_EQ(kStereoTargetDeviceEyeTextures, state.GetStereoTargetType());
    state.SetCurrentCamera(first);
    EXPECT_EQ(eye, state.GetRenderTarget(false));
    EXPECT_EQ(eye, state.GetIntermediateTarget());
    EXPECT_EQ(eye, state.GetFinalTarget());
    state.SetCurrentCamera(last);
    // Drops what BeginStack logged, so the comparison below covers just the calls made by
    // EndStack.
    xr.stackLog.clear();
    state.EndStack();
    // The order is part of the check: eye targets first, then the last camera, then the end of the
    // stack. The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"stack eyes", "last camera", "end stack"}), xr.stackLog);
    // The scene is already in the device's own textures, so there is no separate stack texture to
    // hand over.
    EXPECT_EQ(nullptr, xr.endedStackTexture);
    EXPECT_EQ(last, xr.endedStackCamera);

    // Own eye textures (a later stack): earlier cameras draw into the stack's texture,
    // the last into the device's unless the stack's own is asked for.
    CameraStackState later;
    later.BeginStack(stack, false);
    ASSERT_EQ(kStereoTargetOwnEyeTextures, later.GetStereoTargetType());
    later.SetCurrentCamera(first);
    RenderTexture* own = later.GetRenderTarget(false);
    ASSERT_NE(nullptr, own);
    EXPECT_NE(eye, own);
    // The stack's own texture takes its size from the device's eye texture, 800x600.
    EXPECT_EQ(800, own->GetWidth());
    EXPECT_EQ(600, own->GetHeight());
    // Full-size built-in textures of the stack are eye-sized too.
    RenderTexture* depth = CreateTemporaryBuiltinRenderTexture(later, 4, -1, -1, 0, 0, kTempLazy, 1, 1);
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(800, depth->GetWidth());
    EXPECT_EQ(600, depth->GetHeight());
    later.SetCurrentCamera(last);
    // For the last camera the argument decides: false gives the device's texture, true the stack's
    // own, which holds what the earlier cameras drew.
    EXPECT_EQ(eye, later.GetRenderTarget(false));
    EXPECT_EQ(own, later.GetRenderTarget(true));
    xr.stackLog.clear();
    later.EndStack();
    EXPECT_EQ((std::vector<std::string>{"stack eyes", "last camera", "end stack"}), xr.stackLog);
    // This time the stack has a texture of its own and the device receives it. ReleaseTextures
    // comes after EndStack, so the texture isn't back in the pool before it has been handed over.
    EXPECT_EQ(own, xr.endedStackTexture);
    later.ReleaseTextures();

    // Multisampled eyes the device does not resolve are handed over as such.
    bool& resolve2D = GetGraphicsCaps().hasImplicitResolve2D;
    const bool hadResolve2D = resolve2D;
    resolve2D = false;
    xr.eyeTextureDimension = 2;
    CameraStack multisampled = stack;
    // Set on a copy, so the plain description in stack keeps its flags.
    multisampled.flags.msaa = true;
    CameraStackState msaaState;
    msaaState.BeginStack(multisampled, true);
    ASSERT_EQ(kStereoTargetOwnMultisampledEyeTextures, msaaState.GetStereoTargetType());
    xr.stackLog.clear();
    msaaState.EndStack();
    EXPECT_EQ((std::vector<std::string>{"stack eyes multisampled", "last camera", "end stack"}), xr.stackLog);
    resolve2D = hadResolve2D;

    // A stack that is not stereo tells the device nothing at its end, and asking it for
    // a stereo target is an error.
    CameraStack flat;
    flat.cameraIds.push_back(first->GetInstanceID());
    CameraStackState flatState;
    flatState.BeginStack(flat, true);
    // The XR device is still present, but the stack isn't marked as stereo and goes to the back
    // buffer all the same.
    ASSERT_EQ(kStereoTargetBackBuffer, flatState.GetStereoTargetType());
    xr.stackLog.clear();
    flatState.EndStack();
    EXPECT_TRUE(xr.stackLog.empty());
    LogCapture log;
    EXPECT_EQ(nullptr, flatState.GetStereoTarget(false));
    // The 2 in the message is the numeric value of kStereoTargetBackBuffer, the type asserted
    // above, so renumbering those constants changes this text.
    EXPECT_EQ(1, log.Count("Unknown camera stack stereo target type: 2."));
    pool.ReleaseAll();
    SetRenderBufferManager(nullptr);
}

// A new anti-aliasing or sync from a level switch rebuilds the back buffer and tells the
// XR device, whose eye textures carry the sample count too; a cheap switch tells nobody.
// So does a new sync count set on its own.
TEST_F(CameraTargetTest, AQualitySwitchThatRebuildsTheBackBufferTellsTheXRDevice)
{
    // The preferences are reset at both ends, so values stored by earlier tests don't affect this
    // one and its own don't reach later ones.
    PlayerPrefs::ResetStore();
    QualitySettings* quality = NewTestObject<QualitySettings>();
    quality->Reset();
    quality->GetLevelsForWriting()[0].antiAliasing = 0;
    quality->GetLevelsForWriting()[1].antiAliasing = 4;
    quality->GetLevelsForWriting()[2].antiAliasing = 4;
    // Gives the three levels a sync count of 1; the line after the loop then sets level 2 back to
    // 0. This leaves 0/1, 4/1 and 4/0 as anti-aliasing/sync of levels 0 to 2.
    for (int32_t level = 0; level < 3; ++level)
        quality->GetLevelsForWriting()[level].vSyncCount = 1;
    quality->GetLevelsForWriting()[2].vSyncCount = 0;
    quality->SetCurrentIndex(0, false);
    {
        CameraTestXRDevice device;
        // The second argument allows expensive changes. With false the device isn't told, although
        // anti-aliasing differs between levels 0 and 1.
        quality->SetCurrentIndex(1, false);
        EXPECT_EQ(device.settingsChanges, 0);
        // Going from level 1 back to 0 changes anti-aliasing from 4 to 0 with expensive changes
        // allowed, which gives the first notification.
        quality->SetCurrentIndex(0, true);
        EXPECT_EQ(device.settingsChanges, 1);
        // 0 to 2: anti-aliasing and sync both differ; 2 to 1: only the sync.
        quality->SetCurrentIndex(2, true);
        EXPECT_EQ(device.settingsChanges, 2);
        quality->SetCurrentIndex(1, true);
        EXPECT_EQ(device.settingsChanges, 3);
        // Equal in both: nothing to rebuild.
        quality->GetLevelsForWriting()[3].antiAliasing = 4;
        quality->GetLevelsForWriting()[3].vSyncCount = 1;
        // Level 3 now matches level 1 with 4 and 1, so even a switch that allows expensive changes
        // leaves the count at 3.
        quality->SetCurrentIndex(3, true);
        EXPECT_EQ(device.settingsChanges, 3);
        // A script's new sync count is told too; the same count again is not.
        quality->SetVSyncCount(2);
        EXPECT_EQ(device.settingsChanges, 4);
        quality->SetVSyncCount(2);
        EXPECT_EQ(device.settingsChanges, 4);
    }
    // Without a device the refresh still runs, with nobody to tell.
    quality->SetCurrentIndex(0, true);
    // The settings object was made outside the fixture's lists, so TearDown wouldn't destroy it.
    DestroyObjectImmediate(quality);
    PlayerPrefs::ResetStore();
}
