// The light buffer of the pre-pass path and the light drawing shared with deferred
// shading: layer stencil bits, the stencil, cull and depth states of one light, the
// shadow keywords, the light list, the spot cookie and the fake light buffer.

#include "Runtime/cameras/PrePassLighting.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Appends a list entry backed by freshly allocated light data. Type and culling mask are written
// both to the shared data and to the entry, so the two copies agree whichever one a function
// reads. No test releases the data by itself: each list filled here is finished with
// ReleaseActiveLights.
ActiveLight& AddLight(ActiveLights& lights, int32_t type, uint32_t cullingMask)
{
    ActiveLight& light = lights.lights.emplace_back();
    SharedLightData* data = QUARN_NEW(SharedLightData, kMemRenderer)();
    data->m_Type = type;
    data->m_CullingMask = cullingMask;
    // Runs after type and mask are set, so whatever it derives is computed from the final values
    // of those two fields.
    data->Precalc();
    light.light = data;
    light.lightType = type;
    light.cullingMask = cullingMask;
    return light;
}
} // namespace

// Takes a list of lights through both steps the passes rely on: the masks are first merged into
// one set of excluded layers, then that set is turned into at most four stencil bits. The second
// half checks the inverse use, where one light or one object asks the finished map for its own
// bits.
TEST(LayerStencilMapTest, OnlyTheFirstFourExcludedLayersGetStencilBits)
{
    struct Case
    {
        std::vector<uint32_t> masks;
        uint32_t excluded;
        int32_t count;
        // Layer and the bit it gets (-1 none).
        std::vector<std::pair<int32_t, int32_t>> bits;
    } cases[] = {
        // No light, or only lights without a mask: nothing is excluded.
        {{}, 0u, 0, {{0, -1}}},
        {{0u}, 0u, 0, {{0, -1}}},
        {{~0u}, 0u, 0, {{3, -1}}},
        // Two lights: a layer is excluded when either misses it.
        {{~(1u << 5), ~(1u << 2)}, (1u << 2) | (1u << 5), 2, {{2, 3}, {5, 2}, {0, -1}}},
        // Five excluded layers: the lowest four get 3, 2, 1, 0; the fifth is counted only.
        {{~0x1Fu << 0, 0u}, 0x1Fu, 5, {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, -1}}},
    };
    for (const Case& c : cases)
    {
        ActiveLights lights;
        for (uint32_t mask : c.masks)
            AddLight(lights, kLightPoint, mask);
        // A light with mask 0 takes no part here. Were it counted, its inverted mask would exclude
        // all 32 layers, and the fifth case could not give 0x1F.
        const uint32_t excluded = GetLayersExcludedByLights(lights);
        EXPECT_EQ(c.excluded, excluded);
        LayerStencilMap map;
        BuildLayerStencilMap(excluded, map);
        // The count may exceed the number of bits handed out: five excluded layers give 5, while
        // layer 4 has no bit. A caller comparing the two can tell that some layers are not covered
        // by the stencil.
        EXPECT_EQ(c.count, map.excludedCount);
        for (const auto& [layer, bit] : c.bits)
            EXPECT_EQ(bit, map.stencilBit[layer]) << "layer " << layer;
        ReleaseActiveLights(lights);
    }
    // A light's excluded bits are those of the layers outside its mask that have one.
    LayerStencilMap map;
    // Layers 0 to 4 are excluded, so layers 0, 1, 2 and 3 own bits 3, 2, 1 and 0, and layer 4 owns
    // none. The assertions below read their values from this map.
    BuildLayerStencilMap(0x1Fu, map);
    EXPECT_EQ(0u, GetStencilBitsForExcludedLayers(~0u, map));
    // The mask misses layers 0, 2 and 4. Layer 0 contributes 1 << 3 and layer 2 contributes 1 <<
    // 1; layer 4 has no bit and adds nothing, so the result is 0x0A.
    EXPECT_EQ((1u << 3) | (1u << 1), GetStencilBitsForExcludedLayers(~((1u << 0) | (1u << 2) | (1u << 4)), map));
    // An object's bits: 0x80, 0x40 without a static lightmap at probe modes 0 and 1, its layer's bit.
    EXPECT_EQ(0xC8u, ComputeObjectStencilBits(0xFFFF, 1, 0, map));
    // Lightmap index 0xFFFE counts as no static lightmap just as 0xFFFF does, so 0x40 is set.
    // Layer 4 is excluded but came fifth, so no layer bit joins 0x80 | 0x40.
    EXPECT_EQ(0xC0u, ComputeObjectStencilBits(0xFFFE, 0, 4, map));
    // Probe mode 6 drops 0x40 although there is no static lightmap. Layer 1 owns bit 2, which
    // gives 0x80 | 0x04.
    EXPECT_EQ(0x84u, ComputeObjectStencilBits(0xFFFF, 6, 1, map));
    // Index 3 is a real static lightmap, so 0x40 stays off even at probe mode 1. Layer 7 is not
    // excluded and has no bit, which leaves 0x80 alone.
    EXPECT_EQ(0x80u, ComputeObjectStencilBits(3, 1, 7, map));
}

// Checks the two halves of the stencil technique against each other: the marking state writes bit
// 0x10, and the lighting state that follows compares against that bit and clears it. The bits
// tested are the ones ComputeObjectStencilBits puts into the stencil, so the masks here and the
// object bits have to change together.
TEST(LightStencilStateTest, VolumeMarkingAndLightingStatesFollowTheLight)
{
    // The rows follow one pattern. The reference is 0x80, plus 0x40 for lightmap usage 1, plus
    // 0x10 after marking; the read mask is the reference plus the light's excluded layer bits.
    // With excluded bits 0x0A the mask is 0x8A against reference 0x80, so a pixel carrying either
    // excluded bit differs from the reference and stays unlit.
    struct Case
    {
        int32_t lightmapUsage;
        uint32_t excludedBits;
        bool afterVolume;
        int32_t reference;
        uint8_t readMask, writeMask, func, pass, zFail;
    } lighting[] = {
        {0, 0u, false, 0x80, 0x80, 0xFF, 3, 0, 0},
        // Lightmap usage 1 lights only pixels with bit 6 (simple probe sampling).
        {1, 0u, false, 0xC0, 0xC0, 0xFF, 3, 0, 0},
        {0, 0x0Au, false, 0x80, 0x8A, 0xFF, 3, 0, 0},
        // After marking: only marked pixels, and the mark is cleared again.
        {0, 0x01u, true, 0x90, 0x91, 0x10, 3, 1, 1},
    };
    for (const Case& c : lighting)
    {
        int32_t reference = 0;
        // The reference value comes back through the last argument because it is not part of the
        // state object; a caller has to pass both on when it sets the state.
        const GfxStencilState state = MakeLightingStencilState(c.lightmapUsage, c.excludedBits, c.afterVolume, reference);
        EXPECT_EQ(c.reference, reference);
        EXPECT_EQ(1, state.stencilEnable);
        EXPECT_EQ(c.readMask, state.readMask);
        // After marking, the write mask shrinks from 0xFF to 0x10, so clearing the mark cannot
        // touch the object and layer bits that later lights still compare against.
        EXPECT_EQ(c.writeMask, state.writeMask);
        EXPECT_EQ(c.func, state.front.func);
        EXPECT_EQ(c.pass, state.front.pass);
        // Depth failure is read from the back face while the function and pass operation are read
        // from the front, so setup on both faces is covered by one row.
        EXPECT_EQ(c.zFail, state.back.zFail);
    }
    // A light that excludes no layer marks with Always, one that does with Not-equal.
    int32_t reference = 0;
    // Marking writes just bit 0x10, whatever the light excludes. The excluded layers change the
    // comparison and the reference instead: 0xC0 with none, 0xC0 | 0x03 = 0xC3 for the second call
    // below.
    GfxStencilState volume = MakeLightVolumeStencilState(0u, reference);
    EXPECT_EQ(8, volume.front.func);
    EXPECT_EQ(0xC0, reference);
    EXPECT_EQ(0x10, volume.writeMask);
    EXPECT_EQ(5, volume.front.zFail);
    volume = MakeLightVolumeStencilState(0x3u, reference);
    EXPECT_EQ(6, volume.back.func);
    EXPECT_EQ(0xC3, reference);
    const GfxStencilState objects = MakeObjectStencilState();
    // 0xCF is 0x80, 0x40 and the four layer bits 0x0F. The light mark 0x10 lies outside it, so
    // drawing objects neither sets nor clears a mark.
    EXPECT_EQ(0xCF, objects.writeMask);
    EXPECT_EQ(2, objects.front.pass);
}

// The choice depends on which camera planes the light crosses. A directional light, or one
// crossing both planes, becomes a quad; one crossing the near plane alone is drawn by its far
// side; the rest are drawn as an ordinary volume. Marking is reserved for a volume that crosses
// neither plane and has lightmap usage 0.
TEST(LightShapeStatesTest, QuadsVolumesAndInsideLightsAsTabled)
{
    struct Case
    {
        int32_t type;
        bool nearPlane, farPlane;
        int32_t usage;
        bool quad, mark;
        int32_t cull, depth;
    } cases[] = {
        {kLightDirectional, false, false, 0, true, false, 2, 4},
        {kLightPoint, true, true, 0, true, false, 2, 4},
        // Containing the near plane only: front faces, depth Greater, no marking.
        {kLightPoint, true, false, 0, false, false, 1, 5},
        {kLightSpot, true, false, 0, false, false, 1, 5},
        {kLightPoint, false, false, 0, false, true, 2, 4},
        {kLightSpot, false, false, 1, false, false, 2, 4},
        {kLightPoint, false, true, 0, false, false, 2, 4},
    };
    for (const Case& c : cases)
    {
        // Type and plane flags are streamed into the failure messages because the table is walked
        // in one loop, and the values alone would not tell which row failed.
        const LightShapeStates s = ChooseLightShapeStates(c.type, c.nearPlane, c.farPlane, c.usage);
        EXPECT_EQ(c.quad, s.asQuad) << c.type << c.nearPlane << c.farPlane;
        EXPECT_EQ(c.mark, s.markVolume) << c.type << c.nearPlane << c.farPlane;
        EXPECT_EQ(c.cull, s.cullMode) << c.type << c.nearPlane << c.farPlane;
        EXPECT_EQ(c.depth, s.depthFunc) << c.type << c.nearPlane << c.farPlane;
    }
}

// The light type picks the map keyword, the light's own softness is capped by the quality value,
// and the projection value matters for directional lights. The second row is a soft light at
// quality 1 and loses its soft keyword; the first row is the same light at quality 2 and keeps it.
TEST(LightShadowKeywordsTest, HardOnlyQualityMakesSoftLightsHard)
{
    struct Case
    {
        int32_t type, shadows, quality, projection;
        std::vector<int32_t> on;
    } cases[] = {
        {kLightSpot, kLightShadowsSoft, 2, 1, {kKeywordShadowsDepth, kKeywordShadowsSoft}},
        {kLightSpot, kLightShadowsSoft, 1, 1, {kKeywordShadowsDepth}},
        {kLightPoint, kLightShadowsHard, 2, 1, {kKeywordShadowsCube}},
        {kLightDirectional, kLightShadowsHard, 2, 1, {kKeywordShadowsScreen, kKeywordShadowsSplitSpheres}},
        {kLightDirectional, kLightShadowsSoft, 2, 0, {kKeywordShadowsScreen, kKeywordShadowsSoft}},
    };
    for (const Case& c : cases)
    {
        ShaderPassContext context(kMemTempAlloc);
        // Starts each case with a keyword left over from another light. For the spot and
        // directional rows it must be off afterwards, so the function has to clear the previous
        // light's keywords and not merely add its own.
        context.keywords.Enable(kKeywordShadowsCube);
        SetLightShadowKeywords(c.type, c.shadows, c.quality, c.projection, context);
        // Walks the whole range of keyword bits up to 10 rather than just the expected ones, so a
        // keyword that is wrongly left on fails as well as one that is missing.
        for (int32_t bit = kKeywordShadowsDepth; bit <= 10; ++bit)
        {
            const bool expected = std::find(c.on.begin(), c.on.end(), bit) != c.on.end();
            EXPECT_EQ(expected, context.keywords.IsEnabled(bit)) << "type " << c.type << " keyword " << bit;
        }
    }
}

// Checks how the list is filtered and split. The first light of the source list is treated as the
// main light only while hasMainLight is set; it then moves to its own slot and is not repeated
// among the entries.
TEST(PrePassLightListTest, TheMainLightGoesLastAndInvisibleLightsAreLeftOut)
{
    ActiveLights lights;
    AddLight(lights, kLightDirectional, ~0u).visible = 0;
    AddLight(lights, kLightPoint, ~0u);
    AddLight(lights, kLightSpot, ~0u).visible = 0;
    AddLight(lights, kLightPoint, ~0u);
    lights.hasMainLight = true;
    PrePassLightList list;
    // With neither cull results nor a shadow cache given, the entries carry no shadow work, so the
    // test can look at order and filtering alone.
    BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
    ASSERT_EQ(2u, list.entries.size());
    EXPECT_EQ(&lights.lights[1], list.entries[0].light);
    EXPECT_EQ(&lights.lights[3], list.entries[1].light);
    // The main light is kept even when it is not visible.
    EXPECT_EQ(&lights.lights[0], list.mainLight.light);
    // Releasing empties the list and resets the main light's slot, which is what allows the same
    // list object to be built again below.
    ReleasePrePassLightList(list);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(nullptr, list.mainLight.light);
    // Without the flag, light 0 is an ordinary light. It is invisible, so it is dropped instead of
    // joining the entries, and the count stays at 2.
    lights.hasMainLight = false;
    BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
    EXPECT_EQ(2u, list.entries.size());
    EXPECT_EQ(nullptr, list.mainLight.light);
    ReleasePrePassLightList(list);
    ReleaseActiveLights(lights);
}

// A light's shadow map job is dropped only after the jobs that still read its caster
// nodes (instance data fills of its draws) are done: the list's release waits for the
// node queue's jobs of every entry and of the main light.
TEST(PrePassLightListTest, ReleasingTheListWaitsForTheJobsThatReadItsCasterNodes)
{
    // Both jobs are constructed on this one piece of light data, which belongs to no light list.
    // It is therefore released by hand, and last, after both jobs are gone.
    SharedLightData* light = QUARN_NEW(SharedLightData, kMemRenderer)();
    ShadowMapJob* jobs[2];
    for (ShadowMapJob*& job : jobs)
    {
        // The block is allocated separately and the job constructed in place, in the allocation
        // label for temporary job memory. ReleaseShadowMapJob is the matching way to let go of it;
        // the block must not be freed directly.
        void* block = MallocWithLabel(sizeof(ShadowMapJob), 16, kMemTempJobAlloc);
        job = new (block) ShadowMapJob(*light);
        // The test's own reference keeps the job to look at after the release.
        job->refCount.fetch_add(1, std::memory_order_relaxed);
        // An empty job is enough: what matters is that its fence is registered with the job's node
        // queue and has to be waited for before the queue may go away.
        JobWaitHandle fence;
        ScheduleJob(fence, [](void*) {}, nullptr);
        job->nodes.AddJobFence(fence);
    }
    ActiveLights lights;
    AddLight(lights, kLightDirectional, ~0u);
    AddLight(lights, kLightPoint, ~0u);
    lights.hasMainLight = true;
    PrePassLightList list;
    BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
    ASSERT_EQ(1u, list.entries.size());
    // Attached by hand, because a list built without cull results has no shadow jobs. One goes on
    // an entry and one on the main light, since the release has to treat both places.
    list.entries[0].shadowJob = jobs[0];
    list.mainLight.shadowJob = jobs[1];
    ReleasePrePassLightList(list);
    for (ShadowMapJob* job : jobs)
    {
        // No fence left means the queue was synchronised. The count can be read here just because
        // the extra reference kept the job alive through the release.
        EXPECT_EQ(0u, job->nodes.GetJobFenceCount());
        // The job started with one reference and the test added a second. Exactly one remaining
        // shows that the list gave up its own and nothing more.
        EXPECT_EQ(1, job->refCount.load());
        ReleaseShadowMapJob(job);
    }
    ReleaseActiveLights(lights);
    light->Release();
}

// Adds nothing to LightingPathTest; it gives the tests that draw into the light buffer, or check a
// single light's shape, a group name of their own.
class PrePassLightBufferTest : public LightingPathTest
{
};

// The scene cookie is remembered by instance ID. The test sets the cookie twice through the same
// material, destroying the texture in between, so a cached pointer that is not checked again would
// show up as the destroyed texture.
TEST_F(PrePassLightBufferTest, TheSpotCookieIsLookedUpAgainOnceItsTextureIsGone)
{
    Material* material = MakeMaterial("Test/Light", {nullptr});
    Texture2D* cookie = NewTestObject<Texture2D>();
    SetSceneSpotCookie(cookie->GetInstanceID());
    // A light of default values, with no cookie assigned to it here, so the lookup falls through
    // to the scene's cookie.
    SharedLightData light;
    SetLightCookieTexture(light, *material);
    EXPECT_EQ(cookie, material->GetTexture(LightCookieNames::LightTexture0.index));
    DestroyObjectImmediate(cookie);
    // The remembered cookie went away: the material gets the attenuation texture, not
    // the freed one.
    Texture2D* attenuation = NewTestObject<Texture2D>();
    // The built-in texture is global. It is swapped for a recognisable one and put back before
    // that one is destroyed, so the global never refers to a destroyed texture.
    Texture* oldAttenuation = GetBuiltinTexture(kBuiltinTextureAttenuation);
    SetBuiltinTexture(kBuiltinTextureAttenuation, attenuation);
    SetLightCookieTexture(light, *material);
    EXPECT_EQ(attenuation, material->GetTexture(LightCookieNames::LightTexture0.index));
    SetBuiltinTexture(kBuiltinTextureAttenuation, oldAttenuation);
    DestroyObjectImmediate(attenuation);
    // The remembered ID is global as well and would otherwise carry over into later tests.
    SetSceneSpotCookie(0);
}

// Drives the cookie choice through a complete light pass instead of calling the lookup directly.
// The order it pins down is the light's own cookie, then the render settings' cookie, then the
// built-in attenuation texture.
TEST_F(PrePassLightBufferTest, ASpotLightWithoutACookieGetsTheRenderSettingsSpotCookie)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    Texture2D* sceneCookie = NewTestObject<Texture2D>();
    Texture2D* otherSceneCookie = NewTestObject<Texture2D>();
    Texture2D* ownCookie = NewTestObject<Texture2D>();
    Texture2D* attenuation = NewTestObject<Texture2D>();
    Texture* oldAttenuation = GetBuiltinTexture(kBuiltinTextureAttenuation);
    SetBuiltinTexture(kBuiltinTextureAttenuation, attenuation);
    RenderSettings& settings = GetWritableRenderSettings();
    // Kept because the loop overwrites the shared render settings; the old value goes back after
    // the last case.
    const int32_t oldCookie = settings.m_SpotCookie;
    const struct
    {
        int32_t settingsCookie;
        Texture2D* lightCookie;
        Texture2D* bound;
    } cases[] = {
        {sceneCookie->GetInstanceID(), nullptr, sceneCookie},
        // The render settings changed since (another scene): the new cookie.
        {otherSceneCookie->GetInstanceID(), nullptr, otherSceneCookie},
        {sceneCookie->GetInstanceID(), ownCookie, ownCookie},
        // A cookie the built-in resources lack, or none: the attenuation texture.
        {attenuation->GetInstanceID() + 1000, nullptr, attenuation},
        {0, nullptr, attenuation},
    };
    for (const auto& c : cases)
    {
        settings.m_SpotCookie = c.settingsCookie;
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        // Drops the test's reference while the loop is still to be used, so from here on the
        // loop's own hold on the nodes is what counts.
        shared->Release();
        ActiveLights lights;
        ActiveLight& spot = AddLight(lights, kLightSpot, ~0u);
        // An ID of 0 stands for no cookie. It is written through the shared data behind the list
        // entry, and before the draw that looks it up.
        spot.light->m_Cookie = c.lightCookie != nullptr ? c.lightCookie->GetInstanceID() : 0;
        PrePassLightList list;
        BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false);
        // The light material is shared by the lights and keeps the last texture set on it, so it
        // can be inspected after the pass has returned.
        EXPECT_EQ(c.bound, GetPrePassLightMaterial()->GetTexture(LightCookieNames::LightTexture0.index));
        ReleasePrePassLightList(list);
        ReleaseActiveLights(lights);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        // Hands back the textures the pass took, such as the light buffer, so that each case
        // begins without those of the previous one.
        m_Stack.GetState().ReleaseTextures();
    }
    settings.m_SpotCookie = oldCookie;
    SetSceneSpotCookie(0);
    SetBuiltinTexture(kBuiltinTextureAttenuation, oldAttenuation);
    for (Texture2D* texture : {sceneCookie, otherSceneCookie, ownCookie, attenuation})
        DestroyObjectImmediate(texture);
}

// The device keeps clip planes apart from its matrices and refreshes them only on request. The
// test makes the two disagree before the light pass and reads the planes at the moment of the
// draw, which shows whether the pass refreshed them itself.
TEST_F(PrePassLightBufferTest, ALightIsDrawnWithTheClipPlanesOfTheCameraMatrices)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    SharedRenderData* shared = MakeLightingTestNodes({});
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    // The camera's matrices are current, the clip planes still those of other matrices
    // (as a shadow map's render leaves them).
    Matrix4x4f cameraProjection;
    cameraProjection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Matrix4x4f otherProjection;
    otherProjection.SetOrtho(-5.0f, 5.0f, -5.0f, 5.0f, 0.1f, 20.0f);
    device.SetProjectionMatrix(cameraProjection);
    device.SetViewMatrix(camera->GetWorldToCameraMatrix());
    device.RecalculateClipPlanes();
    Plane expected[6];
    // Copied out because the device's own array is overwritten by the next recalculation.
    std::copy(device.GetClipPlanes(), device.GetClipPlanes() + 6, expected);
    device.SetProjectionMatrix(otherProjection);
    device.SetViewMatrix(Matrix4x4f::identity);
    // The planes now belong to the orthographic projection. The two matrix calls below restore the
    // camera's matrices without another recalculation, which produces the stale state under test.
    device.RecalculateClipPlanes();
    device.SetProjectionMatrix(cameraProjection);
    device.SetViewMatrix(camera->GetWorldToCameraMatrix());

    ActiveLights lights;
    AddLight(lights, kLightDirectional, ~0u);
    PrePassLightList list;
    BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
    std::vector<Plane> atDraw;
    // Captures the planes during the quad's draw. Reading them after the pass would not show which
    // planes the light was drawn with.
    device.onQuad = [&] { atDraw.assign(device.GetClipPlanes(), device.GetClipPlanes() + 6); };
    LayerStencilMap map;
    const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    RenderTexture* lightBuffer = nullptr;
    RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false);
    // The callback holds a reference to a local vector, so it has to be removed before the test
    // returns.
    device.onQuad = nullptr;
    // Fails if no quad was drawn and the vector is still empty, which also protects the indexing
    // below.
    ASSERT_EQ(6u, atDraw.size());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i].a, atDraw[i].a) << "plane " << i;
        EXPECT_FLOAT_EQ(expected[i].c, atDraw[i].c) << "plane " << i;
        EXPECT_FLOAT_EQ(expected[i].d, atDraw[i].d) << "plane " << i;
    }
    ReleasePrePassLightList(list);
    ReleaseActiveLights(lights);
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    m_Stack.GetState().ReleaseTextures();
}

// The list stays empty, so the pass never reaches a light that would create the real buffer. It
// must still hand back a texture, because later shaders read one: a small one cleared to the value
// that means no light, 1 in LDR and 0 in HDR.
TEST_F(PrePassLightBufferTest, WithoutALightThatDrawsTheFakeBufferHoldsTheNoLightValue)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    const struct
    {
        bool hdr;
        float value;
    } cases[] = {{false, 1.0f}, {true, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hdr ? "HDR" : "LDR");
        camera->SetAllowHDR(c.hdr);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        // Both records belong to the fixture and already hold entries from building the loop and
        // from the previous case; the counts below need them empty.
        events.clear();
        device.log.clear();
        PrePassLightList list;
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        // Passed as null and filled in by the pass; the caller gets a buffer even when nothing was
        // lit.
        RenderTexture* lightBuffer = nullptr;
        RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false);
        ASSERT_NE(nullptr, lightBuffer);
        EXPECT_EQ(16, lightBuffer->GetWidth());
        EXPECT_EQ(16, lightBuffer->GetHeight());
        EXPECT_STREQ("Fake Light Buffer", lightBuffer->GetName());
        const std::vector<std::string> clears = device.Matching("clear");
        ASSERT_EQ(1u, clears.size());
        char expected[64];
        // Formatted with %g so that it matches the device's log text, for example \"clear 1 1 1 1
        // 1\" for LDR. The first number holds the clear flags: 1 lacks the depth bit 2, so depth
        // is left alone.
        std::snprintf(expected, sizeof(expected), "clear 1 %g %g %g %g", c.value, c.value, c.value, c.value);
        EXPECT_EQ(expected, clears[0]);
        // After the clear, the device is told the camera target's depth stays in use.
        const auto clearAt = std::find(device.log.begin(), device.log.end(), clears[0]);
        const auto hintAt = std::find(device.log.begin(), device.log.end(), std::string("depth surface hint"));
        // Checked before comparing positions: if the hint were missing, the search would return
        // the end, and any clear would seem to come before it.
        ASSERT_NE(device.log.end(), hintAt);
        EXPECT_LT(clearAt, hintAt);
        EXPECT_EQ(target->GetDepthSurface(), device.depthHint);
        EXPECT_EQ(1u, device.Matching("depth surface hint").size());
        // The pass still raises its two events in this order although no light was drawn.
        EXPECT_EQ((std::vector<int32_t>{6, 7}), events);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
    }
}

// Runs real point lights through the pass and compares the state changes the device logged. The
// three rows reach the same decisions as the shape and stencil tables above, but through the
// culling flag, the light's range and the layer map.
TEST_F(PrePassLightBufferTest, APointLightInsideTheNearPlaneCullsFrontFacesWithoutMarking)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    SharedRenderData* shared = MakeLightingTestNodes({});
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    struct Case
    {
        // The cull's flag, and the light's range 10 in front of the camera.
        bool nearPlane;
        // With the light 10 away, range 2 spans depths 8 to 12 and stays clear of the near plane.
        // Range 9.9 begins 0.1 in front of the camera, which is already behind that plane.
        float range;
        uint32_t cullingMask;
        // For the second row the stencil numbers come from layer 0 owning bit 3. Marking uses 0xC0
        // | 0x08 = 0xC8 as reference and writes 0x10; lighting compares 0x80 | 0x10 = 0x90 under
        // read mask 0x90 | 0x08 = 0x98 and writes 0x10 to clear the mark.
        std::vector<std::string> states;
    } cases[] = {
        {true, 2.0f, ~0u, {"stencil 1 80 FF 3 0 0 0 ref 80", "raster 1", "depth 0 5"}},
        // Inside both planes: marked first (excluding layer 0: Not-equal), then lit
        // where marked.
        {false, 2.0f, ~1u,
            {"raster 0", "depth 0 4", "stencil 1 FF 10 6 0 0 5 ref C8", "stencil 1 98 10 3 1 1 1 ref 90", "raster 2", "depth 0 4"}},
        // Without the cull's flag: a volume that reaches behind the near plane (the
        // camera inside it) still culls front faces.
        {false, 9.9f, ~0u, {"stencil 1 80 FF 3 0 0 0 ref 80", "raster 1", "depth 0 5"}},
    };
    LayerStencilMap map;
    // Excludes layer 0 alone, which therefore takes the highest layer bit, 0x08. The rows with a
    // full mask do not exclude it, so their read mask stays 0x80.
    BuildLayerStencilMap(1u, map);
    for (const Case& c : cases)
    {
        ActiveLights lights;
        ActiveLight& point = AddLight(lights, kLightPoint, c.cullingMask);
        point.crossesNearPlane = c.nearPlane;
        point.light->m_Range = c.range;
        PrePassLightList list;
        BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
        device.log.clear();
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false);
        // The light's own states follow the material pass's, in this order.
        size_t found = 0;
        // Matches the expected lines as a subsequence: each log line can satisfy at most the next
        // outstanding state, and unrelated lines in between are skipped. The order is thus
        // enforced without fixing everything else the pass logs.
        for (const std::string& line : device.log)
            if (found < c.states.size() && line == c.states[found])
                ++found;
        // On failure the message names the first state that was not found in order.
        EXPECT_EQ(c.states.size(), found) << (found < c.states.size() ? c.states[found] : "");
        // The row that marks is the one with more than three states, so the marking stencil line
        // has to appear there and be absent from the other two.
        EXPECT_EQ(c.states.size() > 3, !device.Matching("stencil 1 FF 10").empty());
        // The first light drew: the real buffer, cleared to the LDR start value.
        ASSERT_NE(nullptr, lightBuffer);
        EXPECT_STREQ("Light Buffer", lightBuffer->GetName());
        ReleasePrePassLightList(list);
        ReleaseActiveLights(lights);
        m_Stack.GetState().ReleaseTextures();
    }
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
}

// The light lies 10 in front of the camera with range 2, so it reaches from 8 to 12 and crosses a
// far plane at 11 but not the near plane. By the shape table, such a light is drawn as a volume
// without marking.
TEST_F(PrePassLightBufferTest, ALightVolumeBeyondTheFarPlaneIsNotMarked)
{
    camera->SetFar(11.0f);
    ActiveLights lights;
    ActiveLight& point = AddLight(lights, kLightPoint, ~0u);
    point.light->m_Range = 2.0f;
    // Both flags start as the opposite of what is expected, so a function that left either of them
    // unwritten would fail.
    bool nearPlane = true;
    bool farPlane = false;
    GetLightClipFlags(*camera, point, nearPlane, farPlane);
    EXPECT_FALSE(nearPlane);
    EXPECT_TRUE(farPlane);
    // A directional light reaches neither as far as its flags go.
    ActiveLight& sun = AddLight(lights, kLightDirectional, ~0u);
    // farPlane is still true from the point light, so the function has to reset it for the
    // directional light and not just skip the test.
    GetLightClipFlags(*camera, sun, nearPlane, farPlane);
    EXPECT_FALSE(nearPlane);
    EXPECT_FALSE(farPlane);
    ReleaseActiveLights(lights);
}

namespace
{
// Logs each quad corner's viewport position.
class QuadCornerDevice : public LightingStateDevice
{
public:
    // Forwards to the base device after logging, so whatever that device does with a vertex still
    // happens.
    void ImmediateVertex(float x, float y, float z) override
    {
        Add("corner %g %g", x, y);
        LightingStateDevice::ImmediateVertex(x, y, z);
    }
};
} // namespace

// In single-pass stereo a light drawn as a quad covers each eye's own rectangle; a
// directional light covers the view in both.
TEST_F(PrePassLightBufferTest, InSinglePassStereoEachEyesQuadTakesThatEyesRectangle)
{
    ActiveLights lights;
    ActiveLight& point = AddLight(lights, kLightPoint, ~0u);
    // The rectangles are x, y, width and height. The first runs from (0.25, 0.5) to (0.5, 0.625)
    // and the second from (0.5, 0.25) to (0.625, 0.5), which gives the corners expected below. The
    // values are exact in binary, so the logged text has no rounding digits.
    const float first[4] = {0.25f, 0.5f, 0.25f, 0.125f};
    const float second[4] = {0.5f, 0.25f, 0.125f, 0.25f};
    std::copy(first, first + 4, point.screenRect);
    std::copy(second, second + 4, point.stereoScreenRect);
    ActiveLight& sun = AddLight(lights, kLightDirectional, ~0u);
    // The directional light gets the same small rectangles on purpose: its corners must still run
    // from 0 to 1, showing that its rectangles are ignored.
    std::copy(first, first + 4, sun.screenRect);
    std::copy(second, second + 4, sun.stereoScreenRect);
    QuadCornerDevice corners;
    corners.SetSinglePassStereo(1);
    DrawLightShape(corners, *camera, point, true, 1);
    EXPECT_EQ((std::vector<std::string>{"corner 0.25 0.5", "corner 0.25 0.625", "corner 0.5 0.625", "corner 0.5 0.5", "corner 0.5 0.25",
                  "corner 0.5 0.5", "corner 0.625 0.5", "corner 0.625 0.25"}),
        corners.Matching("corner"));
    corners.log.clear();
    DrawLightShape(corners, *camera, sun, true, 1);
    EXPECT_EQ((std::vector<std::string>{"corner 0 0", "corner 0 1", "corner 1 1", "corner 1 0", "corner 0 0", "corner 0 1", "corner 1 1",
                  "corner 1 0"}),
        corners.Matching("corner"));
    corners.SetSinglePassStereo(0);
    ReleaseActiveLights(lights);
}

// Follows the per-eye quads through the whole light pass, where the previous test called the shape
// drawing directly. The same scene is drawn with stereo off and on, and only the number of quads
// may change.
TEST_F(PrePassLightBufferTest, ADirectionalLightDrawsOneQuadPerEyeInSinglePassStereo)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    for (int32_t stereo : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "single-pass stereo " << stereo);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        ActiveLights lights;
        AddLight(lights, kLightDirectional, ~0u);
        PrePassLightList list;
        BuildPrePassLightList(list, lights, nullptr, nullptr, Vector3f::zero, Vector3f::zero);
        device.SetSinglePassStereo(stereo);
        device.log.clear();
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false);
        // Switched off before the check because the device belongs to the fixture and serves the
        // next round as well.
        device.SetSinglePassStereo(0);
        EXPECT_EQ(stereo != 0 ? 2u : 1u, device.Matching("quad").size());
        ReleasePrePassLightList(list);
        ReleaseActiveLights(lights);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
    }
}

// Provides what a light needs to really render a shadow map: device capabilities, a quality
// setting with shadows on, a shadow cache and a small scene. Capabilities and the quality manager
// are global, so SetUp replaces them and TearDown restores or clears them.
class PrePassLightShadowTest : public LightingPathTest
{
protected:
    void SetUp() override
    {
        LightingPathTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        // A full copy, taken before the first change, since caps refers to the global object
        // itself.
        m_OldCaps = caps;
        caps.supportsRenderTextureFormat[kShadowMapFormatNativeShadowMap] = true;
        caps.supportsRenderTextureFormat[kShadowMapFormatDepth] = true;
        caps.hasShadowMapTargets = true;
        caps.hasShadowMapSampling = true;
        caps.shadowSupportLevel = 2;
        caps.maxRenderTextureSize = 4096;
        quality = NewTestObject<QualitySettings>();
        quality->Reset();
        // Changes every quality level, so the result does not depend on which one is active.
        for (QualitySetting& level : quality->GetLevelsForWriting())
        {
            level.shadows = 1;
            level.shadowDistance = 40.0f;
            level.shadowResolution = 0;
        }
        GetManagerContext().SetManager(kManagerQualitySettings, quality);
        cache = ShadowCache::Create();
    }
    void TearDown() override
    {
        // Emptying the cache gives its maps back to the pool. It comes first, while the pool and
        // the device of the base fixture still exist.
        cache->Clear();
        ShadowCache::Destroy(cache);
        // The manager slot is cleared before the object is destroyed, so the slot never refers to
        // a destroyed quality setting.
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        DestroyObjectImmediate(quality);
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
        GetGraphicsCaps() = m_OldCaps;
        LightingPathTest::TearDown();
    }
    GameObject* Add(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        return gameObject;
    }
    // A caster in front of the camera and a hard-shadowed spot light above it, looking
    // down at it, far from the camera's planes.
    void BuildScene()
    {
        Material* caster = MakeMaterial("Test/Caster", {"ShadowCaster"});
        // Kept in a member because TearDown destroys it; a test that never builds the scene leaves
        // the pointer null.
        mesh = NewTestObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0.5f)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        GameObject* object = Add("caster", Vector3f(0, 0, 5));
        static_cast<MeshFilter*>(AddComponent(*object, &MeshFilter::s_TypeRecord, nullptr, nullptr))->SetSharedMesh(mesh);
        auto* renderer = static_cast<MeshRenderer*>(AddComponent(*object, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(caster->GetInstanceID(), 0);
        GameObject* lightObject = Add("light", Vector3f(0, 6, 5));
        // A quarter turn about the x axis, since 2 * asin(0.7071) is 90 degrees. It turns forward
        // (0, 0, 1) into (0, -1, 0). From y = 6, a range of 10 reaches the caster near y = 0.
        lightObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        light = static_cast<Light*>(AddComponent(*lightObject, &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(kLightSpot);
        light->SetRange(10.0f);
        light->SetShadows(kLightShadowsHard);
        // The setters above change the component; the light is brought up to date here so that the
        // culling that follows sees the spot type, the range and the shadows.
        light->EnsureUpToDate();
    }
    // Instance IDs are signed. Going through uint32_t first keeps a negative ID from filling the
    // upper half of the key: -2 becomes 0x00000000FFFFFFFE instead of 0xFFFFFFFFFFFFFFFE.
    static uint64_t CacheKey(const Light& light) { return uint64_t(uint32_t(light.GetLightData().ownerInstanceID)); }
    // Draws the list's lights through the pre-pass light buffer, or each light as the
    // deferred light pass draws it into the buffer it gives (here the camera target).
    void DrawLights(CameraRenderLoop& loop, const PrePassLightList& list, bool deferred)
    {
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        if (!deferred)
        {
            RenderTexture* lightBuffer = nullptr;
            EXPECT_TRUE(RenderPrePassLighting(loop, list, target, 0, nullptr, lightBuffer, fade, map, false));
            return;
        }
        // The pass state stores pointers to these two copies, so they have to outlive the loop
        // over the entries below.
        const Matrix4x4f savedView = device.GetViewMatrix();
        const Matrix4x4f savedProjection = device.GetProjectionMatrix();
        LightPassState state;
        // One call fills two fields: the quality value is returned, and the projection value is
        // written through the argument.
        state.qualityShadows = GetLightPassQualityShadows(state.shadowProjection);
        state.loop = &loop;
        state.material = GetPrePassLightMaterial();
        ASSERT_NE(nullptr, state.material);
        state.device = &device;
        state.context = &Context();
        state.cameraTarget = target;
        state.neutral = device.CreateStencilState(MakeNeutralStencilState());
        state.savedView = &savedView;
        state.savedProjection = &savedProjection;
        state.fade = fade;
        state.map = &map;
        state.deferred = true;
        // Walks the entries alone. A main light sits in its own slot and is not drawn on this
        // path, which suits the spot light that BuildScene makes.
        for (const PrePassLightEntry& entry : list.entries)
            RenderLightIntoBuffer(state, entry);
        // Lights drawn one by one leave their shadow keywords on for whatever is drawn next, so
        // the caller turns them off once after the last light.
        ClearLightShadowKeywords(Context());
    }

    QualitySettings* quality = nullptr;
    ShadowCache* cache = nullptr;
    Mesh* mesh = nullptr;
    Light* light = nullptr;
    GraphicsCaps m_OldCaps;
};

// Follows one spot light from culling to its drawn shadow map, then counts textures in the pool to
// see where the map went. It is kept in the cache when forward receivers will need it again, and
// returned to the pool otherwise.
TEST_F(PrePassLightShadowTest, AShadowedLightRendersItsMapAndCachesItOnlyForForwardReceivers)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    BuildScene();
    // The baseline for both rounds. It stays valid for the second one because each round ends with
    // the cache cleared and the count back at this number.
    const size_t before = pool.GetTakenCount();
    for (bool forwardReceivers : {false, true})
    {
        SCOPED_TRACE(forwardReceivers ? "forward receivers" : "no forward receivers");
        CullResults results;
        camera->CustomCull(results);
        // Culling runs in jobs; the light list and its shadow records may be read only once they
        // have finished.
        results.SyncCullingJobs();
        ASSERT_EQ(1u, results.activeLights.lights.size());
        const ActiveLight& active = results.activeLights.lights[0];
        // A negative index would mean that culling gave the light no shadow, and the list built
        // from it would then have no shadow job.
        ASSERT_GE(active.shadowRecordIndex, 0);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        // The pass stores and finds maps through the loop, so it must be given the same cache that
        // the list is built with.
        loop->SetShadowCache(cache);
        PrePassLightList list;
        BuildPrePassLightList(list, results.activeLights, &results, cache, Vector3f(-5, -1, 0), Vector3f(5, 1, 10));
        ASSERT_EQ(1u, list.entries.size());
        ASSERT_NE(nullptr, list.entries[0].shadowJob);
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        ASSERT_TRUE(RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, forwardReceivers));
        RenderTexture* cached = cache->Find(CacheKey(*light));
        EXPECT_EQ(forwardReceivers, cached != nullptr);
        if (cached != nullptr)
        {
            EXPECT_STREQ("Shadowmap", cached->GetName());
        }
        // The keywords are off again after the lights.
        EXPECT_FALSE(Context().keywords.IsEnabled(kKeywordShadowsDepth));
        ReleasePrePassLightList(list);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        // Besides the light buffer, what was not cached went back to the pool after
        // the light; the cache gives back the rest.
        EXPECT_EQ(before + (forwardReceivers ? 1u : 0u), pool.GetTakenCount());
        cache->Clear();
        EXPECT_EQ(before, pool.GetTakenCount());
    }
}

// In single-pass stereo a light's map is rendered under the view that encloses both
// eyes (the XR device's culling view), in the pre-pass and the deferred light pass
// alike, and the camera has its own matrices back afterwards; a mono camera renders
// it under its own view.
TEST_F(PrePassLightShadowTest, InSinglePassStereoTheMapRendersUnderTheCentreEyeView)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    BuildScene();
    for (const bool deferred : {false, true})
        for (const int32_t stereo : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << (deferred ? "deferred" : "pre-pass") << ", single-pass stereo " << stereo);
            // Installed anew for each combination and gone at the end of the round, so the culling
            // below already runs under the requested stereo mode.
            CameraTestXRDevice xr;
            xr.onePass = stereo != 0;
            CullResults results;
            camera->CustomCull(results);
            results.SyncCullingJobs();
            ASSERT_EQ(1u, results.activeLights.lights.size());
            SharedRenderData* shared = MakeLightingTestNodes({});
            CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
            shared->Release();
            loop->SetShadowCache(cache);
            PrePassLightList list;
            BuildPrePassLightList(list, results.activeLights, &results, cache, Vector3f(-5, -1, 0), Vector3f(5, 1, 10));
            ASSERT_NE(nullptr, list.entries[0].shadowJob);
            // Taken before the pass; they serve both as the expected matrices in mono and as the
            // check that the camera gets its own back.
            const Matrix4x4f ownView = camera->GetWorldToCameraMatrix();
            const Matrix4x4f ownProjection = camera->GetProjectionMatrix();
            const Matrix4x4f centreView = CameraTestXRDevice::EyeView(2);
            const Matrix4x4f centreProjection = CameraTestXRDevice::EyeProjection(120.0f);
            // If the two views were equal, the comparisons below would pass whichever one the map
            // used.
            ASSERT_NE(0, std::memcmp(ownView.GetPtr(), centreView.GetPtr(), sizeof(Matrix4x4f))) << "the views must differ";
            // The map's depth clear happens while the map renders: the camera's matrices
            // then are the ones the casters are drawn with.
            // The device's render-surface state is reset once before the map is
            // drawn, already under the map's view.
            std::vector<Matrix4x4f> views;
            std::vector<Matrix4x4f> projections;
            std::vector<Matrix4x4f> resetViews;
            // Stays at -1 until a depth clear is seen, so a missing clear cannot be taken for one
            // that came before any reset.
            int resetsBeforeMapClear = -1;
            device.onResetSurfaceState = [&]() { resetViews.push_back(camera->GetWorldToCameraMatrix()); };
            device.onClear = [&](uint32_t flags) {
                // Bit 2 is the depth clear. The light buffer's clear has only the colour bit 1 and
                // must not be recorded as a shadow map.
                if ((flags & 2u) != 0)
                {
                    views.push_back(camera->GetWorldToCameraMatrix());
                    projections.push_back(camera->GetProjectionMatrix());
                    resetsBeforeMapClear = int(resetViews.size());
                }
            };
            device.SetSinglePassStereo(stereo);
            LayerStencilMap map;
            const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
            RenderTexture* lightBuffer = nullptr;
            if (deferred)
            {
                // The deferred light pass draws each light the same way into the
                // buffer it gives (here the camera target).
                const Matrix4x4f savedView = device.GetViewMatrix();
                const Matrix4x4f savedProjection = device.GetProjectionMatrix();
                LightPassState state;
                state.qualityShadows = GetLightPassQualityShadows(state.shadowProjection);
                state.loop = loop;
                state.material = GetPrePassLightMaterial();
                ASSERT_NE(nullptr, state.material);
                state.device = &device;
                state.context = &Context();
                state.cameraTarget = target;
                state.neutral = device.CreateStencilState(MakeNeutralStencilState());
                state.savedView = &savedView;
                state.savedProjection = &savedProjection;
                state.fade = fade;
                state.map = &map;
                state.deferred = true;
                // Draws the one spot light directly. The state is filled as in DrawLights, but the
                // callbacks above have to stay in place around this single draw.
                RenderLightIntoBuffer(state, list.entries[0]);
                ClearLightShadowKeywords(Context());
            }
            else
            {
                ASSERT_TRUE(RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false));
            }
            device.SetSinglePassStereo(0);
            // Both callbacks refer to vectors of this round and must be gone before those are
            // destroyed.
            device.onClear = nullptr;
            device.onResetSurfaceState = nullptr;
            // Exactly one entry shows that a single map was rendered in this round, and makes
            // index 0 valid for the comparisons that follow.
            ASSERT_EQ(1u, views.size()) << "one shadow map cleared";
            ASSERT_EQ(1u, resetViews.size()) << "one surface-state reset for the map";
            EXPECT_EQ(1, resetsBeforeMapClear) << "the reset comes before the map is drawn";
            const Matrix4x4f& expectedView = stereo != 0 ? centreView : ownView;
            const Matrix4x4f& expectedProjection = stereo != 0 ? centreProjection : ownProjection;
            for (int k = 0; k < 16; ++k)
            {
                EXPECT_FLOAT_EQ(expectedView[k], views[0][k]) << "view " << k;
                EXPECT_FLOAT_EQ(expectedView[k], resetViews[0][k]) << "view at the reset " << k;
                EXPECT_FLOAT_EQ(expectedProjection[k], projections[0][k]) << "projection " << k;
                EXPECT_FLOAT_EQ(ownView[k], camera->GetWorldToCameraMatrix()[k]) << "view back " << k;
                EXPECT_FLOAT_EQ(ownProjection[k], camera->GetProjectionMatrix()[k]) << "projection back " << k;
            }
            ReleasePrePassLightList(list);
            ReleaseCameraRenderLoop(camera->GetRenderLoop());
            m_Stack.GetState().ReleaseTextures();
            // A map left in the cache would be found by the next combination, which would then get
            // no shadow job and render nothing.
            cache->Clear();
        }
}

// In single-pass stereo both eyes draw the lights of one cull, and the second eye finds
// the spot light's map the first kept in the camera's cache: the cache keeps the map's
// world-to-shadow matrix with it, and the light samples the kept map through that
// matrix whatever another light wrote since, in the pre-pass and the deferred light
// pass alike.
TEST_F(PrePassLightShadowTest, AMapTakenFromTheCacheIsSampledThroughTheMatrixItWasRenderedWith)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    BuildScene();
    int worldToShadow = -1;
    // Looks up the matrix's slot by name, so the test reads the same built-in value that shaders
    // would get under that name.
    ASSERT_TRUE(FindBuiltinMatrix("quarn_WorldToShadow0", &worldToShadow));
    // What another light of the list leaves in the matrix.
    Matrix4x4f another;
    // A uniform scale by 3 is easily told from the light's real matrix. The check after the first
    // eye confirms that they differ.
    another.SetScale(Vector3f(3.0f, 3.0f, 3.0f));
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "pre-pass");
        CameraTestXRDevice xr;
        xr.onePass = true;
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_EQ(1u, results.activeLights.lights.size());
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->SetShadowCache(cache);
        // Switched on before the lists are built and kept on for both eyes. DrawLights passes no
        // forward receivers, so it is stereo alone that makes the first eye keep its map.
        device.SetSinglePassStereo(1);
        Matrix4x4f rendered;
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            SCOPED_TRACE(testing::Message() << "eye " << eye);
            PrePassLightList list;
            BuildPrePassLightList(list, results.activeLights, &results, cache, Vector3f(-5, -1, 0), Vector3f(5, 1, 10));
            ASSERT_EQ(1u, list.entries.size());
            // The first eye renders the map, the second takes it from the cache.
            ASSERT_EQ(eye == 0, list.entries[0].shadowJob != nullptr);
            ASSERT_EQ(eye == 1, list.entries[0].cachedShadowMap != nullptr);
            // Overwritten before each eye's draw. For the second eye nothing is rendered, so the
            // right matrix can only return from the cache's record.
            device.GetBuiltinParamValues().SetMatrix(worldToShadow, another);
            DrawLights(*loop, list, deferred);
            const Matrix4x4f sampled = device.GetBuiltinParamValues().matrices[worldToShadow];
            if (eye == 0)
            {
                rendered = sampled;
                ASSERT_NE(0, std::memcmp(another.GetPtr(), rendered.GetPtr(), sizeof(Matrix4x4f))) << "the rendered map sets its matrix";
                // Looked up right after the first eye, to check the record itself before the
                // second eye relies on it.
                const ShadowCache::Record* kept = cache->FindRecord(CacheKey(*light));
                ASSERT_NE(nullptr, kept);
                EXPECT_TRUE(kept->hasShadowData);
                for (int k = 0; k < 16; ++k)
                    EXPECT_FLOAT_EQ(rendered[k], kept->worldToShadow[k]) << "kept " << k;
            }
            else
            {
                for (int k = 0; k < 16; ++k)
                    EXPECT_FLOAT_EQ(rendered[k], sampled[k]) << "sampled " << k;
            }
            ReleasePrePassLightList(list);
        }
        device.SetSinglePassStereo(0);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        // Cleared after both eyes, not between them: the second eye needs the map, while the
        // deferred round has to start by rendering its own.
        cache->Clear();
    }
}

// A shadowed directional main light's map stays in the camera's cache only for forward
// receivers (with cascades in the tier), as a record with its matrices and cascades:
// never its screen-space collection, which holds one view and goes back to the pool
// after the light.
TEST_F(PrePassLightShadowTest, ADirectionalLightsMapIsKeptWithItsCascadesForForwardReceivers)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    SetBuiltinShader(kBuiltinShaderScreenSpaceShadows, 1);
    GraphicsSettings& graphics = *GetGraphicsSettingsPtr();
    // Turned on for the three tiers, so the test does not depend on which one is active. They are
    // turned off again at the end, because the settings are global.
    for (int32_t tier = 0; tier < 3; ++tier)
        graphics.GetTierSettingsForWriting(tier).useCascadedShadowMaps = true;
    camera->SetAllowHDR(false);
    BuildScene();
    // Reuses the spot light's scene. The light already looks straight down, so as a directional
    // light it still falls on the caster.
    light->SetType(kLightDirectional);
    light->EnsureUpToDate();
    for (bool forwardReceivers : {false, true})
    {
        SCOPED_TRACE(forwardReceivers ? "forward receivers" : "no forward receivers");
        const size_t before = pool.GetTakenCount();
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_TRUE(results.activeLights.hasMainLight);
        ASSERT_GE(results.activeLights.lights[0].shadowRecordIndex, 0);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->SetShadowCache(cache);
        PrePassLightList list;
        BuildPrePassLightList(list, results.activeLights, &results, cache, Vector3f(-5, -1, 0), Vector3f(5, 1, 10));
        // The shadowed directional light is the main light here, so its job is in the main slot
        // and not among the entries.
        ASSERT_NE(nullptr, list.mainLight.shadowJob);
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        ASSERT_TRUE(RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, forwardReceivers));
        const ShadowCache::Record* kept = cache->FindRecord(CacheKey(*light));
        ASSERT_EQ(forwardReceivers, kept != nullptr);
        if (kept != nullptr)
        {
            ASSERT_NE(nullptr, kept->texture);
            EXPECT_STREQ("Shadowmap", kept->texture->GetName());
            EXPECT_TRUE(kept->hasShadowData);
            EXPECT_GE(kept->cascadeCount, 1);
            // The record's single matrix must equal that of cascade 0, so code that knows nothing
            // of cascades still samples the map consistently.
            for (int k = 0; k < 16; ++k)
                EXPECT_EQ(kept->worldToShadow[k], kept->cascadeWorldToShadow[0][k]) << k;
        }
        ClearLightShadowKeywords(Context());
        ReleasePrePassLightList(list);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        // The collection went back after the light; only the kept map is still taken.
        EXPECT_EQ(before + (forwardReceivers ? 1u : 0u), pool.GetTakenCount());
        cache->Clear();
    }
    for (int32_t tier = 0; tier < 3; ++tier)
        graphics.GetTierSettingsForWriting(tier).useCascadedShadowMaps = false;
}

// A screen-space collection holds one eye's view. While a camera renders its eyes one
// after the other, the first eye keeps the directional light's map with its cascades,
// and the second eye collects that map for its own view instead of rendering it again
// or sampling the first eye's collection.
TEST_F(PrePassLightShadowTest, EachEyeOfAStereoRenderCollectsTheKeptDirectionalMapForItsOwnView)
{
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    SetBuiltinShader(kBuiltinShaderScreenSpaceShadows, 1);
    GraphicsSettings& graphics = *GetGraphicsSettingsPtr();
    for (int32_t tier = 0; tier < 3; ++tier)
        graphics.GetTierSettingsForWriting(tier).useCascadedShadowMaps = true;
    camera->SetAllowHDR(false);
    BuildScene();
    light->SetType(kLightDirectional);
    light->EnsureUpToDate();
    camera->SetIsRenderingStereo(true);
    // Taken once, before both eyes. The map has to survive from one eye to the next, so after each
    // eye the count is one above this value.
    const size_t before = pool.GetTakenCount();
    RenderTexture* maps[2] = {};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        SCOPED_TRACE(testing::Message() << "eye " << eye);
        // Each eye culls for itself here, unlike the single-pass case, where one cull serves both.
        // The map is therefore found through the light's key in the cache, not through shared cull
        // results.
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_TRUE(results.activeLights.hasMainLight);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->SetShadowCache(cache);
        PrePassLightList list;
        BuildPrePassLightList(list, results.activeLights, &results, cache, Vector3f(-5, -1, 0), Vector3f(5, 1, 10));
        ASSERT_EQ(eye == 0, list.mainLight.shadowJob != nullptr);
        ASSERT_EQ(eye == 1, list.mainLight.cachedShadowMap != nullptr);
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        RenderTexture* lightBuffer = nullptr;
        ASSERT_TRUE(RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, true));
        const ShadowCache::Record* kept = cache->FindRecord(CacheKey(*light));
        ASSERT_NE(nullptr, kept);
        // The name tells the shadow map from a screen-space collection. After the second eye it
        // also shows that the collection did not replace the kept map.
        EXPECT_STREQ("Shadowmap", kept->texture->GetName());
        maps[eye] = kept->texture;
        ClearLightShadowKeywords(Context());
        ReleasePrePassLightList(list);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        // Each eye's collection went back after the light; the kept map is still taken.
        EXPECT_EQ(before + 1u, pool.GetTakenCount());
    }
    // The same texture in both rounds, together with the second eye having no shadow job, shows
    // that the map was reused and merely collected anew.
    EXPECT_EQ(maps[0], maps[1]) << "the second eye does not render the map again";
    camera->SetIsRenderingStereo(false);
    // The kept map is still taken from the pool at this point; clearing the cache returns it
    // before the fixture is torn down.
    cache->Clear();
    for (int32_t tier = 0; tier < 3; ++tier)
        graphics.GetTierSettingsForWriting(tier).useCascadedShadowMaps = false;
}
