// Image filters: the order of the lists and the chain through pooled temporaries,
// with the callbacks recording what they were given and the blits drawn on the
// recording device.

#include "Runtime/cameras/ImageFilters.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/textures/RenderBufferManager.h"

#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"

#include <string>
#include <vector>

namespace
{
// Runs lists of image filters whose callbacks draw nothing and only append their arguments to
// s_Calls, so a test can check which filter ran, in what order and with which textures. Any draw
// the device records during such a chain therefore comes from the chain itself. The list is shared
// by the whole file and emptied by the fixture before each test; a test that runs several chains
// clears it itself where the count matters. The last tests use no filters: they compare the
// surface hints and grabs the device recorded, with a pool or a capability swapped in globally and
// put back at the end.
struct FilterCall
{
    int filter;
    RenderTexture* source;
    RenderTexture* destination;
};
// A callback receives just its owner and two textures, so it has nowhere else to leave its record.
// The pointers are compared after the chain has returned.
std::vector<FilterCall> s_Calls;

// N serves as a tag: each instantiation is a separate function, so the callback alone tells the
// filters apart, both here and in Order.
template<int N>
void RecordFilter(Object*, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back({N, source, destination});
}

// The chain tests leave the owner null because they pass their list in directly. The list tests
// need a real component, as it decides the order within a kind.
ImageFilter MakeFilter(ImageFilterCallback callback, int32_t kind, Object* owner = nullptr, bool toLDR = false)
{
    ImageFilter filter;
    filter.owner = owner;
    filter.callback = callback;
    filter.kind = kind;
    filter.transformsToLDR = toLDR;
    return filter;
}

class ImageFiltersTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        s_Calls.clear();
    }
    // Deletes just the objects a test pushed into m_GameObjects. A test that destroys its own
    // object must not push it as well, or it would be deleted twice.
    void TearDown() override
    {
        for (GameObject* gameObject : m_GameObjects)
            DeleteGameObjectSubtree(gameObject);
        BlitTest::TearDown();
    }
    // Calls DoRender directly, so the filters run in the order given, without the sorting and
    // duplicate check of AddImageFilter.
    void Run(RenderTexture* source, RenderTexture* destination, std::initializer_list<ImageFilter> filters)
    {
        dynamic_array<ImageFilter> list(kMemTempAlloc);
        for (const ImageFilter& filter : filters)
            list.push_back(filter);
        ImageFilters::DoRender(GetDefaultPassContextPtr()->keywords, source, destination, list);
    }
    std::vector<GameObject*> m_GameObjects;
};

// An unknown callback becomes 0 instead of being skipped, so a stray entry makes the comparison
// fail.
std::vector<int> Order(const dynamic_array<ImageFilter>& list)
{
    std::vector<int> order;
    for (const ImageFilter& filter : list)
        order.push_back(filter.callback == RecordFilter<1> ? 1 : filter.callback == RecordFilter<2> ? 2 : filter.callback == RecordFilter<3> ? 3 : 0);
    return order;
}
} // namespace

TEST_F(ImageFiltersTest, FiltersKeepOneEntryEachInKindThenComponentOrder)
{
    GameObject* gameObject = MakeGameObject("filtered");
    m_GameObjects.push_back(gameObject);
    RecordingComponent* first = AddRecorder(gameObject, "first");
    RecordingComponent* second = AddRecorder(gameObject, "second");
    ImageFilters filters;
    // Added out of order on purpose. Filter 1 comes first and sits on the first component, yet its
    // later kind puts it last; filter 3 is added after 2 but moves ahead of it because its
    // component is the earlier one.
    filters.AddImageFilter(MakeFilter(RecordFilter<1>, kImageFilterFinalAfterScale, first));
    filters.AddImageFilter(MakeFilter(RecordFilter<2>, kImageFilterFinal, second));
    filters.AddImageFilter(MakeFilter(RecordFilter<3>, kImageFilterFinal, first));
    // Same owner, callback and kind as the entry added two lines above, so the list stays at three
    // entries.
    filters.AddImageFilter(MakeFilter(RecordFilter<2>, kImageFilterFinal, second));
    // The callback of filter 1 again, but with another kind and owner: it goes to the other list
    // and leaves the final one as it was.
    filters.AddImageFilter(MakeFilter(RecordFilter<1>, kImageFilterAfterOpaque, second));
    EXPECT_EQ((std::vector<int>{3, 2, 1}), Order(filters.GetFinalFilters())) << "kind 1 by component, then kind 2; one entry each";
    EXPECT_EQ((std::vector<int>{1}), Order(filters.GetAfterOpaqueFilters()));
    // Removal matches by value: this filter is built anew, with the owner, callback and kind of
    // the stored one. One call is enough because the repeated add stored nothing.
    filters.RemoveImageFilter(MakeFilter(RecordFilter<2>, kImageFilterFinal, second));
    EXPECT_EQ((std::vector<int>{3, 1}), Order(filters.GetFinalFilters()));
}

TEST_F(ImageFiltersTest, TheChainPassesEachOutputOnAndEndsInTheDestination)
{
    RenderTexture* source = MakeTarget(16, 16, 2);
    RenderTexture* destination = MakeTarget(16, 16);
    ASSERT_TRUE(source->Create());
    // Only the middle filter is marked as transforming to low dynamic range. The mark affects its
    // output, not its input: it still reads the format 2 temporary written by filter 1, and the
    // format changes from its own destination onwards.
    Run(source, destination,
        {MakeFilter(RecordFilter<1>, kImageFilterFinal), MakeFilter(RecordFilter<2>, kImageFilterFinal, nullptr, true),
            MakeFilter(RecordFilter<3>, kImageFilterFinal)});
    ASSERT_EQ(3u, s_Calls.size());
    EXPECT_EQ(source, s_Calls[0].source);
    ASSERT_NE(nullptr, s_Calls[0].destination);
    // Read after DoRender has returned, so this relies on the pool keeping the temporary alive.
    EXPECT_STREQ("ImageEffects Temp", s_Calls[0].destination->GetName());
    EXPECT_EQ(2, s_Calls[0].destination->GetColorFormat()) << "still HDR";
    EXPECT_EQ(0, s_Calls[0].destination->GetDepthFormat());
    EXPECT_EQ(s_Calls[0].destination, s_Calls[1].source);
    ASSERT_NE(nullptr, s_Calls[1].destination);
    EXPECT_NE(2, s_Calls[1].destination->GetColorFormat()) << "low dynamic range after the transforming filter";
    EXPECT_EQ(s_Calls[1].destination, s_Calls[2].source);
    EXPECT_EQ(destination, s_Calls[2].destination);
    EXPECT_TRUE(device->draws.empty()) << "no blits around a chain into a distinct destination";
}

TEST_F(ImageFiltersTest, InPlaceAndEmptyChainsBlitIntoTheDestination)
{
    RenderTexture* target = MakeTarget(16, 16);
    ASSERT_TRUE(target->Create());
    // One filter in place: it writes a temporary that is then blitted back.
    Run(target, target, {MakeFilter(RecordFilter<1>, kImageFilterFinal)});
    ASSERT_EQ(1u, s_Calls.size());
    RenderTexture* temporary = s_Calls[0].destination;
    ASSERT_NE(nullptr, temporary);
    // A filter cannot sample the texture it is drawing into, so an in-place chain needs a separate
    // output even for a single filter.
    EXPECT_NE(target, temporary);
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(target->GetColorSurface(), device->draws[0].target);
    EXPECT_EQ(temporary->GetTextureID(), device->draws[0].textures.at("_MainTex"));

    // No filters: the source is blitted into a distinct destination.
    device->draws.clear();
    RenderTexture* destination = MakeTarget(16, 16);
    // s_Calls still holds the call from the first run here; only the draws were cleared and only
    // they are checked.
    Run(target, destination, {});
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(destination->GetColorSurface(), device->draws[0].target);
    EXPECT_EQ(target->GetTextureID(), device->draws[0].textures.at("_MainTex"));
}

TEST_F(ImageFiltersTest, AFilterWithoutATemporaryGetsANullOutputAndTheChainGoesOn)
{
    // Without a source the first output is of the default size, which the pool cannot
    // size while no camera renders: that filter draws into the back buffer (null), and
    // the next one reads the back buffer (null) into the destination.
    RenderTexture* destination = MakeTarget(16, 16);
    Run(nullptr, destination, {MakeFilter(RecordFilter<1>, kImageFilterFinal), MakeFilter(RecordFilter<2>, kImageFilterFinal)});
    ASSERT_EQ(2u, s_Calls.size());
    EXPECT_EQ(1, s_Calls[0].filter);
    EXPECT_EQ(nullptr, s_Calls[0].source);
    EXPECT_EQ(nullptr, s_Calls[0].destination);
    EXPECT_EQ(2, s_Calls[1].filter);
    EXPECT_EQ(nullptr, s_Calls[1].source);
    EXPECT_EQ(destination, s_Calls[1].destination);
}

// The camera's lists run only where the device reports image effects, the capability
// scripts read as SystemInfo.supportsImageEffects.
TEST_F(ImageFiltersTest, TheListsRunOnlyWhereTheDeviceSupportsImageEffects)
{
    // Does no camera work of its own: it is installed to supply the current stack state while the
    // lists run.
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
    RenderTexture* target = MakeTarget(16, 16);
    ASSERT_TRUE(target->Create());
    state.SetTargetTexture(target);
    manager.SetCurrentStackState(&state);
    ImageFilters filters;
    filters.AddImageFilter(MakeFilter(RecordFilter<1>, kImageFilterFinal));
    filters.AddImageFilter(MakeFilter(RecordFilter<2>, kImageFilterAfterOpaque));
    struct Case
    {
        int32_t level;
        size_t calls;
    };
    // Each list holds one filter, so a supported level gives 1 + 1 = 2 calls and level 0 gives
    // none.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}})
    {
        s_Calls.clear();
        GetGraphicsCaps().renderTextureSupportLevel = c.level;
        filters.RenderAfterOpaque();
        filters.RenderFinal();
        EXPECT_EQ(c.calls, s_Calls.size()) << "support level " << c.level;
    }
    // The state and the manager are locals, so both global paths to them are cut before they go
    // out of scope.
    manager.SetCurrentStackState(nullptr);
    SetCameraManager(previousManager);
}

namespace
{
// Multisampled filter targets tell the device whether their samples are kept; every
// prepared target hands the device its depth surface.
TEST_F(ImageFiltersTest, FilterTargetsGiveTheDeviceTheirSurfaceHints)
{
    // Hides the fixture's pointer of the same name. The cast is unchecked and relies on the
    // fixture having installed the recording device.
    RecordingBlitDevice& device = *static_cast<RecordingBlitDevice*>(GetGfxDevice());
    RenderTexture* multisampled = MakeTarget(64, 32);
    // Set before Create, so that the surfaces are made with this sample count.
    multisampled->SetAntiAliasing(4);
    ASSERT_TRUE(multisampled->Create());
    RenderTexture* single = MakeTarget(64, 32);
    ASSERT_TRUE(single->Create());

    SetMSAASurfaceHint(multisampled, true);
    SetMSAASurfaceHint(multisampled, false);
    SetMSAASurfaceHint(single, true);
    SetMSAASurfaceHint(nullptr, true);
    // Four calls, four entries: each call on the multisampled target records its colour and then
    // its depth surface, with 4 for true and 0 for false. The single-sampled target and null
    // record nothing.
    const std::vector<std::pair<RenderSurfaceBase*, uint32_t>> expected = {{multisampled->GetColorSurface(), 4},
        {multisampled->GetDepthSurface(), 4}, {multisampled->GetColorSurface(), 0}, {multisampled->GetDepthSurface(), 0}};
    EXPECT_EQ(device.usageHints, expected);

    device.depthHints.clear();
    PrepareImageFilterTarget(single);
    PrepareImageFilterTarget(nullptr);
    // A null target stands for the back buffer, so the device is given the back buffer's depth
    // surface.
    EXPECT_EQ(device.depthHints, (std::vector<RenderSurfaceBase*>{single->GetDepthSurface(), device.GetBackBufferDepthSurface()}));
}
} // namespace

namespace
{
// Copying the final target into the camera's intermediate texture keeps the samples of
// a multisampled target that was active before, which is active again afterwards.
TEST_F(ImageFiltersTest, ACopyIntoTheIntermediateKeepsTheSamplesOfTheActiveTarget)
{
    RecordingBlitDevice& device = *static_cast<RecordingBlitDevice*>(GetGfxDevice());
    RenderBufferManager pool;
    RenderBufferManager* previousPool = GetRenderBufferManagerPtr();
    SetRenderBufferManager(&pool);
    GameObject* gameObject = MakeGameObject("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    RenderTexture* finalTarget = MakeTarget(64, 32);
    RenderTexture* intermediate = MakeTarget(64, 32);
    camera->SetTargetTexture(finalTarget);
    camera->SetCurrentTargetTexture(intermediate);
    for (int samples : {1, 4})
    {
        RenderTexture* active = MakeTarget(64, 32);
        active->SetAntiAliasing(samples);
        ASSERT_TRUE(active->Create());
        RenderTexture::SetActive(active, 0, -1, 0, 0);
        // Cleared once the target is created and active, so only hints given by the copy are
        // compared.
        device.usageHints.clear();
        camera->CopyTargetToIntermediate();
        EXPECT_EQ(RenderTexture::GetActive(0), active) << samples;
        const std::vector<std::pair<RenderSurfaceBase*, uint32_t>> expected = samples > 1
            ? std::vector<std::pair<RenderSurfaceBase*, uint32_t>>{{active->GetColorSurface(), 4}, {active->GetDepthSurface(), 4}}
            : std::vector<std::pair<RenderSurfaceBase*, uint32_t>>{};
        EXPECT_EQ(device.usageHints, expected) << samples;
    }
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    // The camera is destroyed while the local pool is still the installed one; the previous pool
    // returns afterwards.
    DestroyObjectImmediate(gameObject);
    SetRenderBufferManager(previousPool);
}
} // namespace

namespace
{
// A stereo camera draws over the XR device's eye texture of the eye being drawn: that is
// what its stack's own eye texture starts from, not the screen.
TEST_F(ImageFiltersTest, AStereoCameraCopiesTheDevicesEyeTextureIntoItsOwn)
{
    RecordingBlitDevice& device = *static_cast<RecordingBlitDevice*>(GetGfxDevice());
    // A reference into the global capabilities: assigning to it changes what the copy sees, and
    // the flip checked below depends on the value false.
    bool& glCoords = GetGraphicsCaps().usesOpenGLTextureCoords;
    const bool hadGLCoords = glCoords;
    glCoords = false;
    RenderBufferManager pool;
    RenderBufferManager* previousPool = GetRenderBufferManagerPtr();
    SetRenderBufferManager(&pool);
    CameraTestXRDevice xr;
    RenderTexture* eye = MakeTarget(800, 700);
    ASSERT_TRUE(eye->Create());
    xr.eyeTexture = eye;
    GameObject* gameObject = MakeGameObject("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    camera->SetForceIntoRT(true);
    ASSERT_TRUE(camera->GetStereoEnabled());
    {
        // The inner scope ends the stack before its camera and the pool go away.
        CameraStackScope stack;
        stack.Begin(*camera);
        ASSERT_EQ(kStereoTargetOwnEyeTextures, stack.GetState().GetStereoTargetType());
        RenderTexture* own = camera->GetCurrentTargetTexture();
        ASSERT_NE(nullptr, own);
        ASSERT_NE(eye, own);
        // Drops whatever Begin may have grabbed, so the count covers the copy alone.
        device.grabs.clear();
        camera->CopyTargetToIntermediate();
        // Grabbed straight into the own eye texture (same samples), the rectangle flipped
        // on the eye texture's height; no temporary texture.
        ASSERT_EQ(1u, device.grabs.size());
        // A rectangle starting at 0 with height h flips to 700 - (0 + h): a height of 700 gives y
        // = 0, one of 600 gives y = 100. Width and height of the eye texture differ, so flipping
        // on the wrong one would show.
        EXPECT_EQ(700 - device.grabs[0].height, device.grabs[0].y);
        // A temporary released after the copy would be counted here as free. Checked before End,
        // while the stack still holds its own textures.
        EXPECT_EQ(0u, pool.GetFreeCount());
        stack.End();
    }
    DestroyObjectImmediate(gameObject);
    SetRenderBufferManager(previousPool);
    glCoords = hadGLCoords;
}
} // namespace
