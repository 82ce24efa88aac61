// Camera light culling (the active lights, the main light, shadowed lights), the
// per-object light lists and the forward light blocks built from them.

#include "Runtime/cameras/LightCulling.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/TextureInfo.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

namespace
{
// Owns the game objects its lights sit on. Tests that loop over cases call TearDown between them
// to empty the scene, and must clear m_Objects right after, because TearDown leaves the pointers
// in the vector and would otherwise destroy the same objects twice.
class LightCullingTest : public GameObjectTest
{
protected:
    // Places the object before the component is added and refreshes the light last, so that the
    // data derived from type, colour, intensity and position is current on return. Several tests
    // change the light further and call EnsureUpToDate again before they read its record.
    Light* AddLight(int32_t type, const ColorRGBA& color, float intensity, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject* gameObject = MakeGameObject("light");
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        auto* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(type);
        light->SetColor(color);
        light->SetIntensity(intensity);
        light->EnsureUpToDate();
        return light;
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    // No planes: every light sphere is visible.
    static SceneCullingParameters Parameters()
    {
        SceneCullingParameters parameters;
        parameters.cullingPlaneCount = 0;
        return parameters;
    }

    std::vector<GameObject*> m_Objects;
};

// The culling call only schedules work and fills the results from jobs. The active lights may be
// read once lightCullingFence is done, which is why the tests go through this helper unless the
// waiting itself is under test.
void CullLightsAndWait(const SceneCullingParameters& parameters, CullResults& results)
{
    CullLightsForCamera(parameters, results);
    WaitForJobs(results.lightCullingFence);
}

// A queue of nodes with unit boxes at the given centres, layer 0, no lightmap.
std::unique_ptr<RenderNodeQueue> MakeNodes(const std::vector<Vector3f>& centres, uint16_t lightmap = 0xFFFF)
{
    auto queue = std::make_unique<RenderNodeQueue>(kMemTempAlloc);
    dynamic_array<RenderNode>& nodes = queue->GetNodeArray();
    nodes.resize_uninitialized(centres.size());
    for (size_t i = 0; i < centres.size(); ++i)
    {
        RenderNode& node = nodes[i];
        // The array was grown without initialising it, so the node is raw memory here. Zeroing
        // comes first and the construction of RendererData second; the other way round the zeroes
        // would wipe out the defaults that the constructor sets.
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
        TransformInfo& transform = node.rendererData.transformInfo;
        transform.worldMatrix.SetTranslate(centres[i]);
        // The second argument is the half size, so 0.5 gives a box one unit wide around the
        // centre. The distances worked out in the tests below depend on this.
        transform.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        transform.worldAABB = AABB(centres[i], Vector3f(0.5f, 0.5f, 0.5f));
        node.rendererData.lightmapIndex[0] = lightmap;
    }
    // The queue keeps its node count apart from the array, so resizing the array alone does not
    // tell it how many nodes there are.
    queue->SetNodeCount(uint32_t(centres.size()));
    return queue;
}
} // namespace

// A directional record describes the cookie texture as it is when the record is made,
// not as the light's cache last saw it: a texture resized since, or one that did not
// resolve when the light was last refreshed, shows its current size; a light whose
// cookie is gone gets texture id 0 whatever its cache still says.
TEST_F(LightCullingTest, ADirectionalRecordReadsItsCookieTextureWhenMade)
{
    Texture2D* cookie = NewTestObject<Texture2D>();
    ASSERT_TRUE(cookie->InitTexture(32, 16, 4));
    SharedLightData light;
    light.m_Type = kLightDirectional;
    light.SetCookie(cookie->GetInstanceID());
    light.hasCookie = true;
    // Shows that the cache was filled at 32 wide, so the 64 read further down cannot have come
    // from it.
    ASSERT_EQ(light.cookieInfo.gpuWidth, 32);
    // Resized behind the light's back.
    ASSERT_TRUE(cookie->InitTexture(64, 8, 4));
    {
        ActiveLight entry;
        SetupDirectionalActiveLight(light, entry);
        LightCookieInfo made;
        // The record carries the cookie description as plain bytes, so it is copied out into a
        // typed value before its fields are read.
        memcpy(&made, entry.cookieData, sizeof(made));
        EXPECT_EQ(made.textureID, cookie->GetTextureID());
        EXPECT_EQ(made.gpuWidth, 64);
        EXPECT_EQ(made.gpuHeight, 8);
        EXPECT_FLOAT_EQ(made.texelSize[0], 1.0f / 64.0f);
        EXPECT_FLOAT_EQ(made.texelSize[1], 1.0f / 8.0f);
        // Gives back the reference on the light that the setup took for the entry. The light is a
        // local variable and must have no such holder left when it goes.
        entry.light->Release();
    }
    // Not resolved when the cache was filled: the cache says no cookie.
    light.cookieInfo = LightCookieInfo{};
    light.hasCookie = false;
    {
        ActiveLight entry;
        SetupDirectionalActiveLight(light, entry);
        LightCookieInfo made;
        memcpy(&made, entry.cookieData, sizeof(made));
        EXPECT_EQ(made.textureID, cookie->GetTextureID());
        entry.light->Release();
    }
    // Gone since: the cache still names it.
    light.SetCookie(cookie->GetInstanceID());
    light.hasCookie = true;
    // Written past SetCookie on purpose: the cached description and hasCookie stay as they were,
    // and the cookie id alone says that the texture is gone.
    light.m_Cookie = 0;
    {
        ActiveLight entry;
        SetupDirectionalActiveLight(light, entry);
        LightCookieInfo made;
        memcpy(&made, entry.cookieData, sizeof(made));
        EXPECT_EQ(made.textureID, 0);
        entry.light->Release();
    }
    DestroyObjectImmediate(cookie);
}

TEST_F(LightCullingTest, TheBrightestEligibleDirectionalLightLeads)
{
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.5f);
    Light* shadowed = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.2f);
    shadowed->SetShadows(kLightShadowsHard);
    Light* brightest = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 5.0f);
    brightest->SetRenderMode(kLightRenderNotImportant);
    AddLight(kLightPoint, ColorRGBA(1, 0, 0, 1), 1.0f, Vector3f(3, 0, 0));
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.0001f); // too dim to take part

    CullResults results;
    SceneCullingParameters parameters = Parameters();
    // Asks for shadow records. Without this request the index of 0 expected for the leading light
    // would not be a fair test.
    parameters.cullShadowCasters = true;
    CullLightsAndWait(parameters, results);
    const ActiveLights& active = results.activeLights;
    // Five lights were added, but the one of intensity 0.0001 falls below the brightness
    // threshold, which leaves three directional lights and the point light. The directional ones
    // come first, so the point light is at index 3.
    ASSERT_EQ(4u, active.lights.size());
    EXPECT_TRUE(active.hasMainLight);
    // 0.2 x 16 for its shadows beats 0.5; the not-important one never leads.
    EXPECT_EQ(&shadowed->GetLightData(), active.lights[0].light);
    EXPECT_EQ(kLightDirectional, active.lights[2].lightType);
    EXPECT_EQ(kLightPoint, active.lights[3].lightType);
    EXPECT_EQ(3u, active.groupCounts[ActiveLights::kDirectional]);
    // Shadows off: active, no shadowed record.
    EXPECT_EQ(0, active.lights[0].shadowRecordIndex);
    EXPECT_EQ(-1, active.lights[1].shadowRecordIndex);
    // The two lists point at each other: active light 0 names shadow record 0, and that record
    // names active light 0. Code that reorders one of them has to keep the other in step.
    ASSERT_EQ(1u, results.shadowedLights.size());
    EXPECT_EQ(0, results.shadowedLights[0].activeLightIndex);
}

TEST_F(LightCullingTest, WithoutQualityShadowsLocalLightsGetNoShadowRecords)
{
    Light* point = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f);
    point->SetShadows(kLightShadowsSoft);
    CullResults results;
    SceneCullingParameters parameters = Parameters();
    // The request for shadow casters is on, so the missing record below is not caused by this
    // switch.
    parameters.cullShadowCasters = true;
    CullLightsAndWait(parameters, results);
    ASSERT_EQ(1u, results.activeLights.lights.size());
    EXPECT_FALSE(results.activeLights.hasMainLight);
    EXPECT_EQ(-1, results.activeLights.lights[0].shadowRecordIndex);
    EXPECT_TRUE(results.shadowedLights.empty());
}

TEST_F(LightCullingTest, LocalLightsOutsideThePlanesAreNotActive)
{
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, 5));
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, -20));
    // The point light at -20 is exactly two of its radii behind the plane, where the fade of
    // lights just outside the view has come down to 0, so it is dropped. The spot light is far
    // outside only because of its range of 1: with a radius near 10 it would be about one radius
    // out and would still be kept as a fading light.
    Light* spot = AddLight(kLightSpot, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, -10.5f));
    spot->SetRange(1.0f);
    CullResults results;
    SceneCullingParameters parameters = Parameters();
    // z >= 0, loosened by each sphere's radius (10 for the points, 1 x secant for the spot).
    parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
    parameters.cullingPlaneCount = 1;
    CullLightsAndWait(parameters, results);
    ASSERT_EQ(1u, results.activeLights.lights.size());
    EXPECT_FLOAT_EQ(5.0f, results.activeLights.lights[0].position.z);
}

TEST_F(LightCullingTest, LightsOfScenesTheCameraDoesNotCullAreSkipped)
{
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 1.0f);
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f);
    // The mask of one light's own object stands for a camera that culls its scene. A mask of 0
    // shares no bit with any scene, so neither the directional nor the local light may come
    // through.
    const uint64_t mask = m_Objects[0]->GetCullSceneMask();
    for (uint64_t sceneMask : {mask, uint64_t(0)})
    {
        CullResults results;
        SceneCullingParameters parameters = Parameters();
        parameters.sceneMask = sceneMask;
        CullLightsAndWait(parameters, results);
        EXPECT_EQ(sceneMask != 0 ? 2u : 0u, results.activeLights.lights.size()) << sceneMask;
    }
}

TEST_F(LightCullingTest, OnlyLightsBrightEnoughAndWithAnExtentTakePart)
{
    // Both limits are inclusive at 0.001: intensity 0.001 and a spot angle of 0.001 are kept,
    // 0.0005 and 0.0009 are not. The light is white, so its intensity can be read directly as its
    // brightness.
    struct Case
    {
        const char* name;
        int32_t type;
        float intensity;
        float range;
        float spotAngle;
        bool active;
    } cases[] = {
        {"too dim", kLightPoint, 0.0005f, 5.0f, 30.0f, false},
        {"just bright enough", kLightPoint, 0.001f, 5.0f, 30.0f, true},
        {"dim directional", kLightDirectional, 0.0005f, 5.0f, 30.0f, false},
        {"closed spot", kLightSpot, 1.0f, 5.0f, 0.0009f, false},
        {"narrowest spot", kLightSpot, 1.0f, 5.0f, 0.001f, true},
        {"point of range 0", kLightPoint, 1.0f, 0.0f, 30.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = AddLight(c.type, ColorRGBA(1, 1, 1, 1), c.intensity);
        light->SetRange(c.range);
        light->SetSpotAngle(c.spotAngle);
        light->EnsureUpToDate();
        CullResults results;
        CullLightsAndWait(Parameters(), results);
        EXPECT_EQ(c.active ? 1u : 0u, results.activeLights.lights.size());
        // The same rule is applied in two places, by the camera's culling and by this single-light
        // query with layer 0 in its mask. They must agree in each case.
        EXPECT_EQ(c.active, IsLightActiveForCullingMask(*light, 1u));
        TearDown();
        m_Objects.clear();
    }
}

TEST_F(LightCullingTest, TheMainLightIsTheBrightestImportantOneAndTheFirstOfEquals)
{
    // Luminance, shadows, render mode of each directional light; the index expected to
    // lead (-1 none).
    struct Case
    {
        const char* name;
        std::vector<std::tuple<float, bool, int32_t>> lights;
        int expectedMain;
    } cases[] = {
        {"equal luminance", {{1.0f, false, kLightRenderAuto}, {1.0f, false, kLightRenderAuto}}, 0},
        {"the brighter not important", {{1.0f, false, kLightRenderAuto}, {4.0f, false, kLightRenderNotImportant}}, 0},
        {"only a not important one", {{1.0f, false, kLightRenderNotImportant}}, -1},
        {"shadows count 16 times", {{1.0f, false, kLightRenderAuto}, {0.5f, true, kLightRenderAuto}}, 1},
        {"shadows count only 16 times", {{17.0f, false, kLightRenderAuto}, {1.0f, true, kLightRenderAuto}}, 0},
    };
    // The shadow cases bracket the factor of 16: 0.5 with shadows counts as 8 and beats 1, while 1
    // with shadows counts as 16 and loses to 17. Of two equal lights the first leads, so a later
    // one has to be strictly brighter to take over.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Light*> lights;
        for (const auto& [intensity, shadows, mode] : c.lights)
        {
            Light* light = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), intensity);
            if (shadows)
                light->SetShadows(kLightShadowsHard);
            light->SetRenderMode(mode);
            light->EnsureUpToDate();
            lights.push_back(light);
        }
        CullResults results;
        CullLightsAndWait(Parameters(), results);
        const ActiveLights& active = results.activeLights;
        // Every directional light is listed, the main one (if any) first.
        ASSERT_EQ(lights.size(), active.lights.size());
        EXPECT_EQ(lights.size(), active.groupCounts[ActiveLights::kDirectional]);
        EXPECT_EQ(c.expectedMain >= 0, active.hasMainLight);
        // Null stands for no leader. The order of the list is then not checked, but the search
        // functions below must return null as well.
        const SharedLightData* expected = c.expectedMain >= 0 ? &lights[size_t(c.expectedMain)]->GetLightData() : nullptr;
        if (expected != nullptr)
        {
            EXPECT_EQ(expected, active.lights[0].light);
        }
        // The two calls differ in whether baked lights and lights with an empty culling mask are
        // passed over. None of these lights is either, so the answers must match each other and
        // the light that the culling put first.
        EXPECT_EQ(expected, FindBrightestDirectionalLight(true));
        EXPECT_EQ(expected, FindBrightestDirectionalLight(false));
        // A directional record covers the whole screen and is unbounded.
        EXPECT_EQ(1.0f, active.lights[0].screenRect[2]);
        EXPECT_TRUE(std::isinf(active.lights[0].boundsExtent.x));
        TearDown();
        m_Objects.clear();
    }
}

TEST_F(LightCullingTest, FindingTheBrightestRealtimeDirectionalLightSkipsUnusableOnes)
{
    Light* dim = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.5f);
    Light* masked = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 3.0f);
    masked->SetCullingMask(0);
    Light* baked = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 2.0f);
    LightBakingOutput output;
    output.isBaked = true;
    output.lightmapBakeMode.lightmapBakeType = kLightBakeBaked;
    baked->SetBakingOutput(output);
    // With the argument false the brightest light wins whatever its state, so the one of intensity
    // 3 is found although its culling mask is empty. With true that light and the baked one of 2
    // are passed over, which leaves the dim one.
    EXPECT_EQ(&masked->GetLightData(), FindBrightestDirectionalLight(false));
    EXPECT_EQ(&dim->GetLightData(), FindBrightestDirectionalLight(true));
}

TEST_F(LightCullingTest, TheSunIsTheNamedLightOrElseTheBrightestDirectionalOne)
{
    RenderSettings* settings = NewTestObject<RenderSettings>();
    settings->Reset();
    EXPECT_EQ(nullptr, settings->GetSun());
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.5f);
    Light* brightest = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 2.0f);
    // Deliberately the dimmest directional light: if it is returned, that can only be because it
    // was named. The brighter point light below checks that the fallback looks at directional
    // lights alone.
    Light* named = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 0.25f);
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 9.0f);
    struct Case
    {
        const char* name;
        int32_t sun;
        Light* expected;
    } cases[] = {
        {"none named", 0, brightest},
        {"a named light", named->GetInstanceID(), named},
        {"a name of no light", m_Objects[0]->GetInstanceID(), brightest},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->SetSun(c.sun);
        EXPECT_EQ(c.expected, settings->GetSun());
    }
    // The named light destroyed: the brightest again.
    settings->SetSun(named->GetInstanceID());
    // Destroys the component and leaves its game object, which m_Objects still holds for TearDown.
    // The settings keep the id of a light that no longer exists and have to fall back.
    DestroyObjectImmediate(named);
    EXPECT_EQ(brightest, settings->GetSun());
    DestroyObjectImmediate(settings);
}

TEST_F(LightCullingTest, LightsJustOutsideTheViewFadeAndEmptyOnesJoinThem)
{
    // The view: z >= 0 (one plane) and, where the case takes it, a 90 degree
    // projection looking down +z; a light of range 2 at each centre.
    struct Case
    {
        const char* name;
        Vector3f centre;
        bool withMatrix;
        // The group the light is expected in. kGroupCount is not a group of its own and stands
        // here for a light that is not listed at all.
        uint64_t group;
        float fade;
    } cases[] = {
        {"inside", Vector3f(0, 0, 1), false, ActiveLights::kVisiblePoint, 1.0f},
        {"1.5 radii out", Vector3f(0, 0, -3), false, ActiveLights::kOffscreenPoint, 0.5f},
        {"1.25 radii out", Vector3f(0, 0, -2.5f), false, ActiveLights::kOffscreenPoint, 0.75f},
        {"2.5 radii out", Vector3f(0, 0, -5), false, ActiveLights::kGroupCount, 0.0f},
        // In front of the plane but far beside the projection: nothing on screen.
        {"empty rectangle", Vector3f(500, 0, 10), true, ActiveLights::kOffscreenPoint, 1.0f},
    };
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 1000.0f);
    // The fade is 2 minus the distance in radii, held to 1 inside the view. With a radius of 2, a
    // light 3 units behind the plane is 1.5 radii out and fades to 0.5, one at 2.5 units gives
    // 0.75, and one at 5 units is past two radii and is dropped.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, c.centre);
        light->SetRange(2.0f);
        light->EnsureUpToDate();
        SceneCullingParameters parameters = Parameters();
        parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
        parameters.cullingPlaneCount = 1;
        // Looking down +z from the origin (the projection's -z mirrored).
        Matrix4x4f mirror;
        mirror.SetScale(Vector3f(1, 1, -1));
        // The mirror is on the right, so it acts on a world position first: a point at z = 10
        // becomes z = -10, which is ahead for the projection. At that depth the view reaches about
        // 10 units to each side, so the light at x = 500 has an empty rectangle although it passes
        // the plane.
        parameters.worldToClip = projection * mirror;
        parameters.hasWorldToClip = c.withMatrix;
        CullResults results;
        CullLightsAndWait(parameters, results);
        const ActiveLights& active = results.activeLights;
        // A dropped light leaves no entry to look at, so this case ends here. It has to repeat the
        // cleanup from the end of the loop, or its light would join the next case.
        if (c.group == ActiveLights::kGroupCount)
        {
            EXPECT_TRUE(active.lights.empty());
            TearDown();
            m_Objects.clear();
            continue;
        }
        ASSERT_EQ(1u, active.lights.size());
        EXPECT_EQ(1u, active.groupCounts[c.group]);
        const ActiveLight& entry = active.lights[0];
        EXPECT_NEAR(c.fade, entry.fade, 1e-5f);
        const bool onScreen = c.group == ActiveLights::kVisiblePoint;
        EXPECT_EQ(onScreen ? 1 : 0, entry.visible);
        EXPECT_EQ(onScreen ? 0 : 1, entry.notVisible);
        if (!onScreen)
        {
            // An offscreen light covers no part of the view, so its rectangle has no width,
            // whichever of the two tests put it there.
            EXPECT_EQ(0.0f, entry.screenRect[2]);
        }
        TearDown();
        m_Objects.clear();
    }
}

TEST_F(LightCullingTest, LocalLightsKnowThePlanesTheyCrossAndWhetherTheyCastShadows)
{
    // Camera at the origin looking down +z, near 0.3, far 100, shadows to 50; lights of
    // the given range at z.
    struct Case
    {
        const char* name;
        int32_t type;
        float z;
        float range;
        bool nearPlane;
        bool farPlane;
        bool onScreen;
        bool shadows;
    } cases[] = {
        {"range 10 at 5 crosses the near plane", kLightPoint, 5.0f, 10.0f, true, false, true, true},
        {"range 1 at 52 crosses neither", kLightPoint, 52.0f, 1.0f, false, false, true, false},
        {"range 1 at 49 casts shadows", kLightPoint, 49.0f, 1.0f, false, false, true, true},
        {"range 1 at 99.5 crosses the far plane", kLightPoint, 99.5f, 1.0f, false, true, true, false},
        {"beyond the far distance", kLightPoint, 102.0f, 1.0f, false, true, false, false},
        {"a spot at 10 pointing away", kLightSpot, 10.0f, 5.0f, false, false, true, true},
    };
    // Each light spans z minus range to z plus range. At 49 with range 1 the near end is 48,
    // inside the shadow distance of 50, so it casts shadows; at 52 the near end is 51 and it does
    // not. At 102 the near end is 101, past the far distance of 100: the light is still listed,
    // but it is neither visible nor a shadow caster.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = AddLight(c.type, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, c.z));
        light->SetRange(c.range);
        light->SetShadows(kLightShadowsHard);
        light->EnsureUpToDate();
        SceneCullingParameters parameters = Parameters();
        // No planes are given, so the near, far and shadow results below come from the distance
        // along this direction compared with the three distances set here.
        parameters.viewDirection = Vector3f(0, 0, 1);
        parameters.nearDistance = 0.3f;
        parameters.farDistance = 100.0f;
        parameters.shadowDistance = 50.0f;
        CullResults results;
        CullLightsAndWait(parameters, results);
        ASSERT_EQ(1u, results.activeLights.lights.size());
        const ActiveLight& entry = results.activeLights.lights[0];
        EXPECT_EQ(c.nearPlane ? 1 : 0, entry.crossesNearPlane);
        EXPECT_EQ(c.farPlane ? 1 : 0, entry.crossesFarPlane);
        EXPECT_EQ(c.onScreen ? 1 : 0, entry.visible);
        EXPECT_EQ(c.shadows ? 1 : 0, entry.castsShadows);
        // The spot light's bounds are checked separately because they follow the cone and not the
        // sphere of its range, which would be centred on 10 and not on 12.5.
        if (c.type == kLightSpot)
        {
            // The box of the cone: from its apex at 10 to its base at 15.
            EXPECT_NEAR(12.5f, entry.boundsCenter.z, 1e-4f);
            EXPECT_NEAR(2.5f, entry.boundsExtent.z, 1e-4f);
        }
        TearDown();
        m_Objects.clear();
    }
}

// The two shadow-mask flags of the active lights follow the lights mixed in shadow-mask
// mode: a directional one raises the directional flag, a visible local one the other.
// A light mixed in subtractive mode, or a baked one, raises neither.
TEST_F(LightCullingTest, MixedShadowMaskLightsRaiseTheirGroupsFlag)
{
    struct Case
    {
        const char* name;
        int32_t bakeType;
        int32_t mixedMode;
        bool raises;
    } cases[] = {
        {"mixed shadow mask", kLightBakeMixed, kMixedLightingShadowmask, true},
        {"mixed subtractive", kLightBakeMixed, kMixedLightingSubtractive, false},
        {"baked shadow mask", kLightBakeBaked, kMixedLightingShadowmask, false},
    };
    for (const Case& c : cases)
    {
        // Each baking setup is tried with both light types, because the two flags are separate: a
        // local light that raised the directional flag, or the reverse, would fail one of the two
        // expectations at the end.
        for (int32_t type : {int32_t(kLightDirectional), int32_t(kLightPoint)})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", light type " << type);
            LightBakingOutput output;
            output.isBaked = true;
            output.lightmapBakeMode.lightmapBakeType = c.bakeType;
            output.lightmapBakeMode.mixedLightingMode = c.mixedMode;
            Light* light = AddLight(type, ColorRGBA(1, 1, 1, 1), 1.0f);
            light->SetBakingOutput(output);
            light->EnsureUpToDate();
            CullResults results;
            CullLightsAndWait(Parameters(), results);
            // A fully baked light is not lit in real time: it is not an active light.
            ASSERT_EQ(c.bakeType == kLightBakeBaked ? 0u : 1u, results.activeLights.lights.size());
            EXPECT_EQ(c.raises && type == kLightDirectional, results.activeLights.directionalShadowMask);
            EXPECT_EQ(c.raises && type == kLightPoint, results.activeLights.selectedShadowMask);
            TearDown();
            m_Objects.clear();
        }
    }
}

TEST_F(LightCullingTest, ASceneWithoutLightsHasNoActiveLights)
{
    CullResults results;
    // Set beforehand to a stale value. The culling has to write the flag even when the scene gives
    // it no light to work on, or results used again would keep a main light they do not have.
    results.activeLights.hasMainLight = true;
    CullLightsAndWait(Parameters(), results);
    EXPECT_TRUE(results.activeLights.lights.empty());
    EXPECT_FALSE(results.activeLights.hasMainLight);
}

TEST_F(LightCullingTest, PerObjectListsRankByImportanceAndSkipBakedLightsOfLightmappedNodes)
{
    // This light and the baked one below have the same intensity and stand at the same distance of
    // 1 from the node, so they tie. The important light is much dimmer, at 0.01, and can lead only
    // through its render mode.
    Light* near = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 8.0f, Vector3f(1, 0, 0));
    Light* important = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 0.01f, Vector3f(2, 0, 0));
    important->SetRenderMode(kLightRenderImportant);
    Light* minor = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 8.0f, Vector3f(0, 1, 0));
    minor->SetRenderMode(kLightRenderNotImportant);
    Light* baked = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 8.0f, Vector3f(0, 0, 1));
    LightBakingOutput output;
    output.isBaked = true;
    output.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingSubtractive};
    baked->SetBakingOutput(output);
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 8.0f, Vector3f(100, 0, 0)); // out of reach

    CullResults results;
    CullLightsAndWait(Parameters(), results);
    // The light at x = 100 is active as well, since no plane was given to cull it. It has to be
    // left out later, when the lists are built for a node that it does not reach.
    ASSERT_EQ(5u, results.activeLights.lights.size());
    // A pair stores an index into the active lights, not a pointer. This turns it into the shared
    // record, which can be compared with the light that the test created.
    const auto typeOf = [&](const LightIndexAndScore& pair) { return results.activeLights.lights[size_t(pair.index)].light; };

    for (uint16_t lightmap : {uint16_t(0xFFFF), uint16_t(3)})
    {
        SCOPED_TRACE(testing::Message() << "lightmap " << lightmap);
        std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0, 0, 0)}, lightmap);
        PerObjectLightLists lists(kMemTempJobAlloc);
        BuildPerObjectLightListsNow(1, *queue, results.activeLights, lists);
        ASSERT_EQ(2u, lists.nodeOffsets.size());
        // The pairs of node i lie between offset i and offset i + 1, which is why one node needs
        // two offsets. The pairs of the nodes follow each other in one array without gaps.
        const int32_t count = lists.nodeOffsets[1] - lists.nodeOffsets[0];
        // Without a lightmap (0xFFFF) the node gets four lights. With lightmap 3 the baked one
        // drops out, because the lightmap already holds its light, and three remain. The far light
        // is in neither list.
        ASSERT_EQ(lightmap == 0xFFFF ? 4 : 3, count);
        const LightIndexAndScore* pairs = lists.lightIndices.data();
        EXPECT_EQ(&important->GetLightData(), typeOf(pairs[0]));
        EXPECT_EQ(&minor->GetLightData(), typeOf(pairs[count - 1]));
        for (int32_t i = 0; lightmap != 0xFFFF && i < count; ++i)
            EXPECT_NE(&baked->GetLightData(), typeOf(pairs[i]));
        // Either of the two tied lights may come second, so the order between them is left open.
        // For the lightmapped node the loop above has already ruled out the baked one.
        EXPECT_TRUE(&near->GetLightData() == typeOf(pairs[1]) || &baked->GetLightData() == typeOf(pairs[1]));
    }
}

// A directional light that casts shadows (its shadow type, not whether it casts them in
// this view) scores sixteen times its brightness: a dim shadowed sun ranks before a
// brighter one without shadows.
TEST_F(LightCullingTest, ADirectionalLightsShadowTypeMultipliesItsScore)
{
    Light* bright = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 4.0f);
    Light* shadowed = AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 1.0f);
    shadowed->SetShadows(kLightShadowsSoft);
    shadowed->EnsureUpToDate();
    CullResults results;
    CullLightsAndWait(Parameters(), results);
    ASSERT_EQ(2u, results.activeLights.lights.size());
    std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0, 0, 0)}, 0xFFFF);
    PerObjectLightLists lists(kMemTempJobAlloc);
    BuildPerObjectLightListsNow(1, *queue, results.activeLights, lists);
    ASSERT_EQ(2, lists.nodeOffsets[1] - lists.nodeOffsets[0]);
    const LightIndexAndScore* pairs = lists.lightIndices.data();
    EXPECT_EQ(&shadowed->GetLightData(), results.activeLights.lights[size_t(pairs[0].index)].light);
    EXPECT_EQ(&bright->GetLightData(), results.activeLights.lights[size_t(pairs[1].index)].light);
    // Both lights use the automatic render mode, which adds nothing to the importance, so the
    // scores are plain luminance: four times as bright without shadows still loses to 1 times 16.
    EXPECT_FLOAT_EQ(pairs[0].score, 16.0f * results.activeLights.lights[size_t(pairs[0].index)].luminance);
    EXPECT_FLOAT_EQ(pairs[1].score, results.activeLights.lights[size_t(pairs[1].index)].luminance);
}

// The deferred paths (modes 2 and 3) light what their pass can draw themselves: such a
// node keeps its offset and gets no lights; the rest get their lists as in forward.
TEST_F(LightCullingTest, DeferredModesListOnlyTheNodesTheirPathCannotLight)
{
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(1, 0, 0));
    CullResults results;
    CullLightsAndWait(Parameters(), results);
    ASSERT_EQ(1u, results.activeLights.lights.size());
    // A device with deferred shading, else the deferred pass is not built.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The graphics caps are shared by the whole process. The old values are remembered here and
    // written back after the loop, since the cases below change the target count as they go.
    const int32_t targets = caps.maxMRTs;
    const bool hadDeferred = caps.hasDeferredShading;
    caps.hasDeferredShading = true;
    Shader* deferred = BuildLightingTestShader("Test/Deferred", {"Deferred"});
    Shader* prePass = BuildLightingTestShader("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Shader* forward = BuildLightingTestShader("Test/Forward", {"ForwardBase"});
    Shader* transparent = BuildLightingTestShader("Test/Transparent", {"Deferred"}, 3000);
    std::vector<Material*> materials;
    // Creates a material for a shader and notes it for the cleanup at the end, where the materials
    // are destroyed before the shaders they use.
    auto material = [&](Shader* shader) {
        Material* m = NewTestObject<Material>();
        m->SetShader(shader);
        materials.push_back(m);
        return m;
    };
    Material* deferredMaterial = material(deferred);
    Material* prePassMaterial = material(prePass);
    Material* forwardMaterial = material(forward);
    Material* transparentMaterial = material(transparent);
    for (Shader* shader : {deferred, prePass, forward, transparent})
        ASSERT_NE(nullptr, shader->GetRuntimeShader());

    struct Case
    {
        const char* name;
        // Rendering path handed to the list builder: 1 stands for forward here, 2 and 3 for the
        // deferred kinds, each of which looks for a different pass in the shader.
        int32_t mode;
        Material* material;
        // Render queue set on the node's material entry, with -1 for none. A value given here wins
        // over the shader's own queue, in both directions.
        int32_t queueOverride;
        uint16_t lightmap;
        uint8_t flags;
        int32_t targets;
        // True when the node is left to the forward loop and so must receive the light; false when
        // its deferred path draws it.
        bool listed;
        // Light probe usage bits of the node; whether the main light is mixed with
        // lightmap usage 1.
        uint8_t probeUsage;
        bool mainLightMixed;
    };
    // Most cases start from an opaque node whose shader has the Deferred pass in mode 3, which
    // gets no list, and change one thing. Flag bits 0 and 1 each send it to forward and bit 2 does
    // not. A lightmapped node, marker 0xFFFE included, is sent there when the device has four
    // render targets but not when it has eight.
    const Case cases[] = {
        {"forward lists every node", 1, deferredMaterial, -1, 0xFFFF, 0, 8, true, 0, false},
        {"a deferred node", 3, deferredMaterial, -1, 0xFFFF, 0, 8, false, 0, false},
        {"a deferred node with a transparent queue", 3, deferredMaterial, 3001, 0xFFFF, 0, 8, true, 0, false},
        {"an opaque override of a transparent shader", 3, transparentMaterial, 2000, 0xFFFF, 0, 8, false, 0, false},
        {"a transparent shader", 3, transparentMaterial, -1, 0xFFFF, 0, 8, true, 0, false},
        {"a shader without the deferred pass", 3, forwardMaterial, -1, 0xFFFF, 0, 8, true, 0, false},
        {"the pre-pass kind in mode 2", 2, prePassMaterial, -1, 0xFFFF, 0, 8, false, 0, false},
        {"a deferred shader in mode 2", 2, deferredMaterial, -1, 0xFFFF, 0, 8, true, 0, false},
        {"flag bit 0", 3, deferredMaterial, -1, 0xFFFF, 1, 8, true, 0, false},
        {"flag bit 1", 3, deferredMaterial, -1, 0xFFFF, 2, 8, true, 0, false},
        {"flag bit 2 does not ask", 3, deferredMaterial, -1, 0xFFFF, 4, 8, false, 0, false},
        {"lightmapped with four targets", 3, deferredMaterial, -1, 3, 0, 4, true, 0, false},
        {"the lightmap marker with four targets", 3, deferredMaterial, -1, 0xFFFE, 0, 4, true, 0, false},
        {"lightmapped with eight targets", 3, deferredMaterial, -1, 3, 0, 8, false, 0, false},
        // Under a mixed main light the deferred shading path sends the probe-lit nodes
        // to the forward loop: they keep their lights there.
        {"a probe-lit node under a mixed main light", 3, deferredMaterial, -1, 0xFFFF, 0, 8, true, 1, true},
        {"a probe-lit pre-pass node under a mixed main light", 2, prePassMaterial, -1, 0xFFFF, 0, 8, false, 1, true},
        {"a probe-lit node under a realtime main light", 3, deferredMaterial, -1, 0xFFFF, 0, 8, false, 1, false},
        {"a node without probes under a mixed main light", 3, deferredMaterial, -1, 0xFFFF, 0, 8, false, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        caps.maxMRTs = c.targets;
        // The node of the case between two forward nodes that always get the light.
        std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)});
        // Nodes 0 and 2 use the forward shader and serve as a check on the bookkeeping: an error
        // in the offsets around the skipped middle node would change what they get.
        for (uint32_t i = 0; i < 3; ++i)
        {
            RenderNode& node = queue->GetNode(i);
            node.materialCount = 1;
            // The material entries are taken from the queue's own node memory, so they live as
            // long as the queue of this case and are not freed one by one.
            node.materials = static_cast<RenderNodeMaterial*>(queue->AllocateNodeData(queue->GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
            node.materials[0] = RenderNodeMaterial{(i == 1 ? c.material : forwardMaterial)->AcquireSharedMaterialData(), i == 1 ? c.queueOverride : -1};
        }
        RenderNode& node = queue->GetNode(1);
        node.rendererData.lightmapIndex[0] = c.lightmap;
        node.rendererData.flags = c.flags;
        node.rendererData.probeFlags = c.probeUsage;
        // The culled results are edited in place of setting up a mixed light. The single light is
        // a point light, but with the flag and its lightmapping class set the builder treats it as
        // the main light of that kind. Both values are written in each round, so no case inherits
        // them.
        results.activeLights.hasMainLight = c.mainLightMixed;
        results.activeLights.lights[0].lightmappingClass = c.mainLightMixed ? 1 : 0;
        PerObjectLightLists lists(kMemTempJobAlloc);
        BuildPerObjectLightListsNow(c.mode, *queue, results.activeLights, lists);
        ASSERT_EQ(4u, lists.nodeOffsets.size());
        EXPECT_EQ(0, lists.nodeOffsets[0]);
        EXPECT_EQ(1, lists.nodeOffsets[1]);
        // The offsets read 0, 1, 2, 3 when the middle node is listed and 0, 1, 1, 2 when it is
        // not. A skipped node still has its entry, with the same start and end, so node indices
        // keep matching the offsets.
        EXPECT_EQ(c.listed ? 2 : 1, lists.nodeOffsets[2]);
        EXPECT_EQ(c.listed ? 3 : 2, lists.nodeOffsets[3]);
        EXPECT_EQ(size_t(lists.nodeOffsets[3]), lists.lightIndices.size());
    }
    caps.maxMRTs = targets;
    caps.hasDeferredShading = hadDeferred;
    for (Material* m : materials)
        DestroyObjectImmediate(m);
    for (Shader* shader : {deferred, prePass, forward, transparent})
        DestroyObjectImmediate(shader);
}

TEST_F(LightCullingTest, ForwardBlocksTakeTheMainLightAndPixelLightsUpToTheLimit)
{
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 1.0f);
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 4.0f, Vector3f(1, 0, 0));
    // Dim but important: it should rank before the two brighter point lights and be lit per pixel
    // even when the limit is 0.
    Light* important = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 0.1f, Vector3f(2, 0, 0));
    important->SetRenderMode(kLightRenderImportant);
    AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 2.0f, Vector3f(0, 1, 0));
    CullResults results;
    CullLightsAndWait(Parameters(), results);
    std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0, 0, 0)});
    PerObjectLightLists lists(kMemTempJobAlloc);
    BuildPerObjectLightListsNow(1, *queue, results.activeLights, lists);
    const int32_t count = lists.nodeOffsets[1] - lists.nodeOffsets[0];
    // The directional light is in the list too. The blocks below take it out as the main light, so
    // at most three lights are left to share between pixel and vertex lighting.
    ASSERT_EQ(4, count);

    struct Case
    {
        int32_t limit;
        uint32_t flags;
        int32_t pixel, vertex;
    };
    const Case cases[] = {
        // An important light is per pixel even with no pixel lights allowed.
        {0, 0, 1, 2},
        {1, 0, 1, 2},
        // The second pixel light is the cut: its importance is within 1000 of its
        // neighbours', so it fades out per pixel and in as a vertex light too.
        {2, 0, 2, 2},
        {8, 0, 3, 0},
        // Lightmapped: the non-pixel lights are dropped.
        {1, kForwardLightingDropNonPixel, 1, 0},
        // A pass without pixel lighting: every light goes per vertex.
        {8, kForwardLightingNoPixelLights, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " flags " << c.flags);
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        // The list, the layer and the active lights stay the same in each case; the flags and the
        // pixel light limit are what changes. The block keeps counts, while the chosen lights go
        // into the pointer array, pixel lights first and vertex lights after them.
        BuildForwardLightBlock(lists.lightIndices.data(), count, results.activeLights, 0, c.flags, c.limit, pointers, block);
        EXPECT_EQ(&results.activeLights.lights[0], block.mainLight);
        EXPECT_EQ(c.pixel, block.pixelLightCount);
        EXPECT_EQ(c.vertex, block.vertexLightCount);
        ASSERT_EQ(size_t(c.pixel + c.vertex), pointers.size());
        if (c.pixel > 0)
        {
            EXPECT_EQ(&important->GetLightData(), pointers[0]->light);
        }
        // With a limit of 2 the three point lights fill four places, because the light at the cut
        // is stored twice: as the last pixel light, faded down, and as the first vertex light.
        if (c.limit == 2)
        {
            EXPECT_LT(block.pixelFade, 1.0f);
            EXPECT_EQ(pointers[1], pointers[2]) << "the cut light leads the vertex lights";
        }
        else
            EXPECT_EQ(block.pixelFade, 1.0f);
    }
    // A layer outside the main light's mask: neither listed nor the main light.
    results.activeLights.lights[0].cullingMask = 0x2u;
    // The lists have to be built again after the mask change, since the old ones still name the
    // main light. The same object is used again, so the builder must replace its contents and not
    // append to them.
    BuildPerObjectLightListsNow(1, *queue, results.activeLights, lists);
    ASSERT_EQ(3, lists.nodeOffsets[1] - lists.nodeOffsets[0]);
    dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
    ForwardLightBlock block;
    BuildForwardLightBlock(lists.lightIndices.data(), 3, results.activeLights, 0, 0, 8, pointers, block);
    // Layer 0 is not in mask 0x2, so the node has no main light, although the results still say
    // that the camera has one. The limit of 8 then lets the three point lights through per pixel.
    EXPECT_EQ(nullptr, block.mainLight);
    EXPECT_EQ(3, block.pixelLightCount);
}

TEST_F(LightCullingTest, SpotLightsReachOnlyTheNodesInTheirCone)
{
    // At the origin looking along +z, 30 degrees, range 10.
    Light* spot = AddLight(kLightSpot, ColorRGBA(1, 1, 1, 1), 1.0f);
    spot->SetSpotAngle(30.0f);
    spot->SetRange(10.0f);
    spot->EnsureUpToDate();
    CullResults results;
    CullLightsAndWait(Parameters(), results);
    ASSERT_EQ(1u, results.activeLights.lights.size());
    // In the cone; beside it within the light's sphere; behind the light; beyond its
    // range.
    std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0.5f, 0, 5), Vector3f(3, 0, 1), Vector3f(0, 0, -3), Vector3f(0, 0, 11)});
    PerObjectLightLists lists(kMemTempJobAlloc);
    BuildPerObjectLightListsNow(1, *queue, results.activeLights, lists);
    ASSERT_EQ(5u, lists.nodeOffsets.size());
    // The cone is 15 degrees to each side, so at z = 5 its radius is about 1.34 and the first box
    // is inside. At z = 1 it is about 0.27, far from a box that starts at x = 2.5, although that
    // node is well within 10 units of the light. The last box starts at z = 10.5, past the range.
    const int32_t expected[] = {1, 0, 0, 0};
    for (size_t node = 0; node < 4; ++node)
        EXPECT_EQ(expected[node], lists.nodeOffsets[node + 1] - lists.nodeOffsets[node]) << node;
}

TEST(LightImportanceTest, BiasesAndValidity)
{
    EXPECT_EQ(0.0f, GetLightImportanceBias(kLightRenderAuto));
    EXPECT_EQ(1000.0f, GetLightImportanceBias(kLightRenderImportant));
    EXPECT_EQ(-1000.0f, GetLightImportanceBias(kLightRenderNotImportant));
    SharedLightData light;
    light.Reset();
    light.m_Type = kLightSpot;
    light.m_SpotAngle = 0.0005f;
    EXPECT_FALSE(IsLightValidForLighting(light));
    // The spot angle that was too small is left in the record: a point light does not look at it.
    // Its range counts as an extent as soon as it is above 0, however small.
    light.m_Type = kLightPoint;
    light.m_Range = 1e-8f;
    EXPECT_TRUE(IsLightValidForLighting(light));
}

namespace
{
// A plain static because the job queue takes a function without any argument to ask for the
// processor count. Restart writes the number here and the function below reads it back.
int s_LightListProcessors = 0;
int LightListProcessors()
{
    return s_LightListProcessors;
}

// On a job system of four processors (three workers).
class PerObjectLightListsTest : public ::testing::Test
{
protected:
    void SetUp() override { Restart(4); }
    void TearDown() override { Restart(0); }
    static void Restart(int processors)
    {
        // The running system is taken down first and the count function put in place before the
        // new one is created, so that the new system starts with the requested number of workers.
        // Passing 0 removes the function again and leaves the next test with the machine's
        // default.
        DestroyJobSystem();
        s_LightListProcessors = processors;
        SetJobQueueProcessorCountFunction(processors > 0 ? &LightListProcessors : nullptr);
        CreateJobSystem();
    }
};
} // namespace

TEST_F(PerObjectLightListsTest, TheJobsMergeToTheListsOfEveryNodeInOrder)
{
    ASSERT_EQ(3u, GetJobQueueWorkerCount());
    // A grid of 60 columns and 50 rows, one unit apart. Node 125, for example, is at x = 5, z = 2.
    // The number of nodes is large enough to give several jobs something to merge.
    std::vector<Vector3f> centres;
    for (int i = 0; i < 3000; ++i)
        centres.push_back(Vector3f(float(i % 60), 0.0f, float(i / 60)));
    std::unique_ptr<RenderNodeQueue> queue = MakeNodes(centres);
    ActiveLights lights;
    // Sized once and not grown afterwards, because the entries below keep pointers to its elements
    // and a reallocation would leave them dangling.
    std::vector<SharedLightData> records(24);
    for (size_t i = 0; i < records.size(); ++i)
    {
        SharedLightData& record = records[i];
        ActiveLight& entry = lights.lights.emplace_back();
        entry.light = &record;
        entry.lightType = kLightPoint;
        entry.position = Vector3f(float(i * 5 % 60), 0.5f, float(i * 7 % 50));
        entry.range = 6.0f + float(i % 3);
        entry.luminance = 1.0f + float(i % 5);
        // Cycles through the three render modes, so the ranking has to cope with importances that
        // are about 1000 apart as well as with close ones.
        entry.renderMode = int32_t(i % 3);
        // The sphere is set by hand, as no culling has filled these entries. It has to agree with
        // position and range, because the expected lists below are worked out from those two.
        for (int k = 0; k < 3; ++k)
            entry.boundingSphere[k] = (&entry.position.x)[k];
        entry.boundingSphere[3] = entry.range;
    }
    PerObjectLightLists lists(kMemTempJobAlloc);
    JobWaitHandle fence;
    BuildPerObjectLightLists(1, *queue, lights, lists, fence);
    // The builder returns with its jobs still scheduled; neither the offsets nor the pairs are
    // final before the fence is done.
    WaitForJobs(fence);
    ASSERT_EQ(centres.size() + 1, lists.nodeOffsets.size());
    // The last offset closes the last node's slice and so equals the number of pairs. A merge that
    // loses or repeats a job's output breaks this before any single node is compared.
    EXPECT_EQ(int32_t(lists.lightIndices.size()), lists.nodeOffsets.back());
    size_t hits = 0;
    for (size_t node = 0; node < centres.size(); ++node)
    {
        // The lights whose sphere reaches the node's box, as the plain test has it.
        std::vector<int32_t> expected;
        for (size_t i = 0; i < lights.lights.size(); ++i)
        {
            const ActiveLight& light = lights.lights[i];
            const Vector3f d = light.position - centres[node];
            // For each axis this is the gap between the light's centre and the box, 0 when the
            // centre is within the half size of 0.5. A light 3 units away along x and level in the
            // others gives 2.5, which is then compared with its range through the squares.
            Vector3f outside(std::max(0.0f, std::fabs(d.x) - 0.5f), std::max(0.0f, std::fabs(d.y) - 0.5f), std::max(0.0f, std::fabs(d.z) - 0.5f));
            if (SqrMagnitude(outside) <= light.range * light.range)
                expected.push_back(int32_t(i));
        }
        const LightIndexAndScore* first = lists.lightIndices.data() + lists.nodeOffsets[node];
        const LightIndexAndScore* end = lists.lightIndices.data() + lists.nodeOffsets[node + 1];
        std::vector<int32_t> found;
        for (const LightIndexAndScore* pair = first; pair != end; ++pair)
        {
            found.push_back(pair->index);
            // Scores within one node must not rise from one pair to the next. The order between
            // equal scores is not fixed.
            EXPECT_TRUE(pair == first || (pair - 1)->score >= pair->score) << "node " << node;
        }
        // The pairs arrive by score and the expected list by index, so the indices are sorted
        // before the comparison; the score order was checked just above.
        std::sort(found.begin(), found.end());
        ASSERT_EQ(expected, found) << "node " << node;
        hits += found.size();
    }
    // Keeps the test from passing on nearly empty lists: on average a node must have been reached
    // by more than one light.
    EXPECT_GT(hits, centres.size());
    // The records belong to the vector above and no reference was taken for these entries, so the
    // pointers are cleared before the list goes and there is nothing left for it to release.
    for (ActiveLight& entry : lights.lights)
        entry.light = nullptr;
}

namespace
{
// Light culling on a job system of four processors (three workers).
class LightCullingJobsTest : public LightCullingTest
{
protected:
    void SetUp() override
    {
        LightCullingTest::SetUp();
        // Comes after the base fixture is ready. TearDown undoes it in the opposite order: the
        // lights are destroyed while this job system still runs, and it is replaced afterwards.
        Restart(4);
    }
    void TearDown() override
    {
        LightCullingTest::TearDown();
        Restart(0);
    }
    static void Restart(int processors)
    {
        DestroyJobSystem();
        s_LightListProcessors = processors;
        SetJobQueueProcessorCountFunction(processors > 0 ? &LightListProcessors : nullptr);
        CreateJobSystem();
    }
};
} // namespace

TEST_F(LightCullingJobsTest, VisibleSpotThenPointLightsInListOrderAfterTheDirectionalOnes)
{
    ASSERT_EQ(3u, GetJobQueueWorkerCount());
    AddLight(kLightDirectional, ColorRGBA(1, 1, 1, 1), 1.0f);
    // Light i sits at x = i; the even ones in front of the plane z = 0, the odd ones
    // beyond their range behind it; every third light a spot.
    const int kLights = 300;
    // Every second light is visible, 150 in all. Of those, the multiples of 3 are the 50 spot
    // lights and the other 100 are point lights. The hidden ones sit 50 units behind the plane
    // with a range of 10, too far out to be kept as fading lights.
    for (int i = 0; i < kLights; ++i)
        AddLight(i % 3 == 0 ? kLightSpot : kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(float(i), 0, i % 2 == 0 ? 5.0f : -50.0f));
    std::vector<float> expected;
    // Builds the order the results must have: spot lights before point lights, and within each
    // kind the order in which the lights were added. The jobs may finish in any order, so the
    // merge has to restore this one.
    for (int type : {int(kLightSpot), int(kLightPoint)})
        for (int i = 0; i < kLights; i += 2)
            if ((i % 3 == 0) == (type == kLightSpot))
                expected.push_back(float(i));

    CullResults results;
    {
        // The parameters are gone before the jobs are waited for.
        SceneCullingParameters parameters = Parameters();
        parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
        parameters.cullingPlaneCount = 1;
        CullLightsForCamera(parameters, results);
    }
    WaitForJobs(results.lightCullingFence);
    const ActiveLights& active = results.activeLights;
    // One more than the local lights, for the directional light that takes index 0. The comparison
    // further down is shifted by one for the same reason.
    ASSERT_EQ(expected.size() + 1, active.lights.size());
    EXPECT_EQ(kLightDirectional, active.lights[0].lightType);
    EXPECT_EQ(50u, active.groupCounts[ActiveLights::kVisibleSpot]);
    EXPECT_EQ(100u, active.groupCounts[ActiveLights::kVisiblePoint]);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(expected[i], active.lights[i + 1].position.x) << i;
    // The index array still has a place for each of the 301 lights, the culled ones included, so
    // its size is not the number of visible lights; the group counts tell that.
    EXPECT_EQ(size_t(kLights + 1), results.lightIndices.size());
}

TEST_F(LightCullingTest, ProvidedLightsFollowTheScenesAndMarkTheNodesTheyReach)
{
    struct Provider
    {
        SharedLightData* lamp;
        int calls = 0;
    };
    // The test holds the first reference to this light and gives it back at the very end. The
    // provider has to keep it alive for as long as the callback is registered.
    Provider provider{QUARN_NEW(SharedLightData, kMemRenderer)()};
    provider.lamp->m_Type = kLightPoint;
    provider.lamp->m_Range = 2.0f;
    provider.lamp->localToWorld.SetTranslate(Vector3f(10, 0, 0));
    // Works out the derived data from type, range and matrix, so it must come after all three are
    // set.
    provider.lamp->Precalc();
    // The lambda captures nothing and can therefore be passed as a plain function; its state comes
    // in through the user pointer. It is called once for each local light type and adds its light
    // for point lights alone.
    const AdditionalLightsCallback provide = [](void* user, const SceneCullingParameters&, int32_t type, dynamic_array<ActiveLight>& extra) {
        Provider& self = *static_cast<Provider*>(user);
        ++self.calls;
        if (type != kLightPoint)
            return;
        ActiveLight& record = extra.emplace_back();
        // Stored without taking a reference here. The active light list takes its own, which makes
        // the count 2 while the results exist. In the second round it is 2 again and not 3, so the
        // first results gave theirs back when they went.
        record.light = self.lamp;
        record.lightType = kLightPoint;
        record.position = Vector3f(10, 0, 0);
        record.range = 2.0f;
        const float sphere[4] = {10, 0, 0, 2};
        std::copy(sphere, sphere + 4, record.boundingSphere);
    };
    RegisterAdditionalLightsCallback(provide, &provider);
    for (bool sceneLight : {true, false})
    {
        SCOPED_TRACE(sceneLight ? "with a scene light" : "the provided light alone");
        if (sceneLight)
            AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, 0));
        else
        {
            // The second round empties the scene, to show that provided lights are asked for and
            // listed even when there is no scene light to start from.
            TearDown();
            m_Objects.clear();
        }
        provider.calls = 0;
        CullResults results;
        CullLightsAndWait(Parameters(), results);
        const ActiveLights& active = results.activeLights;
        // Once for spot lights, once for point lights.
        EXPECT_EQ(provider.calls, 2);
        ASSERT_EQ(active.lights.size(), sceneLight ? 2u : 1u);
        EXPECT_EQ(active.lights.back().light, provider.lamp);
        // The provided light closes the visible point lights.
        EXPECT_EQ(active.groupCounts[ActiveLights::kVisiblePoint], sceneLight ? 2u : 1u);
        EXPECT_EQ(active.lights.back().extra, 1);
        // The list holds a reference of its own to the provider's light.
        EXPECT_EQ(provider.lamp->referenceCount.load(), 2);

        // The provided light sits at x = 10 with range 2, so it reaches the second node and not
        // the first; the scene light, in the round that has one, reaches the first.
        std::unique_ptr<RenderNodeQueue> queue = MakeNodes({Vector3f(0, 0, 0), Vector3f(10, 0, 0)});
        PerObjectLightLists lists(kMemTempJobAlloc);
        BuildPerObjectLightListsNow(1, *queue, active, lists);
        ASSERT_EQ(lists.nodeOffsets.size(), 3u);
        // Bit 31: the node got a provided light.
        EXPECT_EQ(uint32_t(lists.nodeOffsets[0]) >> 31, 0u);
        EXPECT_EQ(uint32_t(lists.nodeOffsets[1]) >> 31, 1u);
        // The mark shares the integer with the offset, so the top bit has to be masked off before
        // the value is used as an index. Subtracting two raw offsets would go wrong here.
        EXPECT_EQ(lists.nodeOffsets[1] & 0x7FFFFFFF, sceneLight ? 1 : 0);
    }
    // Takes the function and the user pointer together, the same pair that was registered. It has
    // to happen before the light is released, or a later culling would call back with a light that
    // is gone.
    UnregisterAdditionalLightsCallback(provide, &provider);
    provider.lamp->Release();
}

TEST(ForwardLightBlockTest, CutsFadeBetweenPixelVertexAndSHWhereImportancesAreClose)
{
    // Point lights at x = 1 … 6 with the importances given, and one not-important
    // directional light (index 6) that can only go into the SH.
    SharedLightData records[7];
    ActiveLights lights;
    for (int i = 0; i < 7; ++i)
    {
        SharedLightData& record = records[i];
        record.m_Type = i < 6 ? kLightPoint : kLightDirectional;
        record.m_Range = 5.0f;
        record.localToWorld.SetTranslate(Vector3f(float(i + 1), 0, 0));
        record.Precalc();
        ActiveLight& entry = lights.lights.emplace_back();
        entry.light = &record;
        entry.lightType = record.m_Type;
        entry.renderMode = i < 6 ? kLightRenderAuto : kLightRenderNotImportant;
    }
    // Pairs of light index and importance in falling order, as the list builder would deliver
    // them. They are written by hand so that the fades can be worked out exactly.
    const LightIndexAndScore points[] = {{0, 5.0f}, {1, 4.0f}, {2, 3.0f}, {3, 2.0f}, {4, 1.0f}, {5, 0.5f}};
    // The directional light carries the -1000 of its render mode, which leaves a score of -999 and
    // puts it at the end of the list.
    const LightIndexAndScore withSun[] = {{0, 5.0f}, {6, -999.0f}};
    struct Case
    {
        const char* what;
        const LightIndexAndScore* list;
        int32_t count, limit;
        uint32_t flags;
        int32_t pixel, vertex;
        float pixelFade, vertexFade;
        bool folded;
    };
    // A fade is how far the cut light stands above the next one, relative to the distance between
    // its two neighbours. At limit 2 the cut light has 4 between 5 and 3, so about 0.4998; the
    // last vertex light has 1 between 2 and 0.5, so about 0.333. The added 0.001 keeps the
    // division defined for equal neighbours.
    const Case cases[] = {
        // The cut light (importance 4) fades out per pixel and leads the vertex lights,
        // pushing the last one out; the last vertex light fades by its neighbours.
        {"limit two", points, 6, 2, 0, 2, 4, (4.0f - 3.0f) / (5.0f - 3.0f + 0.001f), (1.0f - 0.5f) / (2.0f - 0.5f + 0.001f), false},
        {"lightmapped: no vertex side", points, 6, 2, kForwardLightingDropNonPixel, 2, 0, (4.0f - 3.0f) / (5.0f - 3.0f + 0.001f), 1.0f,
            false},
        {"no cut below the limit", points, 6, 8, 0, 6, 0, 1.0f, 1.0f, false},
        // The cut at the first light has no neighbour before it: no pixel fade.
        {"limit one", points, 6, 1, 0, 1, 4, 1.0f, (1.0f - 0.5f) / (2.0f - 0.5f + 0.001f), true},
        {"a not-important directional light", withSun, 2, 8, 0, 1, 0, 1.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        ForwardObjectLighting object;
        object.bounds = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        BuildForwardLightBlock(c.list, c.count, lights, 0, c.flags, c.limit, pointers, block, object);
        EXPECT_EQ(block.mainLight, nullptr);
        EXPECT_EQ(block.pixelLightCount, c.pixel);
        EXPECT_EQ(block.vertexLightCount, c.vertex);
        EXPECT_NEAR(block.pixelFade, c.pixelFade, 1e-5f);
        EXPECT_NEAR(block.vertexFade, c.vertexFade, 1e-5f);
        // Sums the absolute values of the nine coefficients for each of three colours. The object
        // has no probes, so anything above 0 must come from a light that was folded in.
        float energy = 0.0f;
        for (int k = 0; k < 27; ++k)
            energy += std::fabs(block.sh[k]);
        EXPECT_EQ(energy > 0.0f, c.folded);
    }
    for (ActiveLight& entry : lights.lights)
        entry.light = nullptr;
}

// A renderer with a fixed light probe (its sample's cell is the probe its owner chose)
// takes that probe's SH and occlusion as they are; an interpolating one weighs the cell.
TEST(ForwardLightBlockTest, AFixedProbeLightsTheObjectWithThatProbeAlone)
{
    SphericalHarmonicsL2 baked[5];
    for (int i = 0; i < 5; ++i)
    {
        baked[i].SetZero();
        // Each probe's first coefficient is its index plus one, so the value read from the block
        // names the probe: 2 for probe 1, 3 for probe 2, and 2.5 for an even mix of both.
        baked[i][0] = float(i + 1);
    }
    LightProbeTetrahedron cells[2];
    cells[0].indices[0] = 0, cells[0].indices[1] = 1, cells[0].indices[2] = 2, cells[0].indices[3] = 3;
    // A cell with three probes and -1 for the missing fourth. The interpolated case uses it, with
    // weight on its first two probes, 1 and 2.
    cells[1].indices[0] = 1, cells[1].indices[1] = 2, cells[1].indices[2] = 4, cells[1].indices[3] = -1;
    LightProbeOcclusion occlusion[5];
    // The two probes keep the sun's occlusion in different slots, 2 and 0, so a correct result has
    // to look for light index 7 in each probe and cannot take one slot for both.
    occlusion[1].m_ProbeOcclusionLightIndex[2] = 7;
    occlusion[1].m_Occlusion[2] = 0.5f;
    occlusion[2].m_ProbeOcclusionLightIndex[0] = 7;
    occlusion[2].m_Occlusion[0] = 0.25f;
    LightProbeContext probes;
    probes.probes.tetrahedra = cells;
    probes.probes.tetrahedronCount = 2;
    probes.probes.bakedCoefficients = baked;
    probes.probes.bakedCount = 5;
    probes.probes.occlusion = occlusion;
    probes.probes.occlusionCount = 5;
    probes.probes.valid = true;
    probes.flags = 3;

    SharedLightData sun;
    sun.m_Type = kLightDirectional;
    sun.m_BakingOutput.probeOcclusionLightIndex = 7;
    sun.Precalc();
    ActiveLights lights;
    lights.hasMainLight = true;
    ActiveLight& entry = lights.lights.emplace_back();
    entry.light = &sun;
    entry.lightType = kLightDirectional;
    entry.renderMode = kLightRenderImportant;

    struct Case
    {
        const char* what;
        bool fixed;
        // The last number of the sample is read in two ways: as a probe index when the probe is
        // fixed, and as a cell index when the object interpolates.
        LightProbeSample sample;
        float sh0, mainFactor;
    };
    const Case cases[] = {
        {"fixed probe 1", true, {{0, 0, 0, 0}, 0, 1}, 2.0f, 0.5f},
        {"fixed probe 2", true, {{0, 0, 0, 0}, 0, 2}, 3.0f, 0.25f},
        // Cell 1 (probes 1, 2, 4) weighed half and half between probes 1 and 2.
        {"interpolated", false, {{0.5f, 0.5f, 0, 0}, 0, 1}, 2.5f, 0.375f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        ForwardObjectLighting object;
        object.probes = &probes;
        object.probeSample = &c.sample;
        object.fixedProbe = c.fixed;
        object.probeUsage = 1;
        // No light list is passed at all. The main light is taken from the active lights, so it
        // gets its factor from the probes even for an object that no other light reaches.
        BuildForwardLightBlock(nullptr, 0, lights, 0, 6u << kForwardLightingProbeModeShift, 8, pointers, block, object);
        ASSERT_EQ(block.mainLight, &lights.lights[0]);
        EXPECT_FLOAT_EQ(block.sh[0], c.sh0);
        EXPECT_FLOAT_EQ(block.mainLightFactor, c.mainFactor);
    }

    // In a proxy volume the factor is the volume's for the light's shadow-mask channel
    // (the volume keeps one per channel), with no bias; a light without probe occlusion
    // or without a channel keeps 1.
    const float volume[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const struct
    {
        int32_t index, channel;
        float factor;
    } volumeCases[] = {{7, 2, 0.6f}, {7, 0, 0.2f}, {-1, 2, 1.0f}, {7, -1, 1.0f}};
    // The channel picks the entry of the volume's array: 2 gives 0.6 and 0 gives 0.2. With either
    // the occlusion index or the channel at -1 there is nothing to look up and the light stays at
    // full strength. The block reads both from the record, so no Precalc is needed after changing
    // them.
    for (const auto& c : volumeCases)
    {
        sun.m_BakingOutput.probeOcclusionLightIndex = c.index;
        sun.m_BakingOutput.occlusionMaskChannel = c.channel;
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        ForwardObjectLighting object;
        object.probes = &probes;
        object.probeSample = &cases[0].sample;
        object.probeUsage = 2;
        object.occlusionBias = 1.0f;
        object.volumeOcclusion = volume;
        BuildForwardLightBlock(nullptr, 0, lights, 0, 6u << kForwardLightingProbeModeShift, 8, pointers, block, object);
        EXPECT_FLOAT_EQ(block.mainLightFactor, c.factor) << "occlusion index " << c.index << " channel " << c.channel;
    }

    // A renderer lit by its proxy volume takes the volume's SH at the object, not the
    // probes interpolated there; one blending probes ignores a volume's.
    SphericalHarmonicsL2 volumeSH;
    volumeSH.SetZero();
    volumeSH[0] = 9.0f;
    volumeSH[1] = 0.5f;
    for (const int32_t usage : {2, 1})
    {
        SCOPED_TRACE(usage);
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        ForwardObjectLighting object;
        object.probes = &probes;
        object.probeSample = &cases[0].sample;
        object.fixedProbe = true;
        object.probeUsage = usage;
        object.volumeSH = &volumeSH;
        BuildForwardLightBlock(nullptr, 0, lights, 0, 6u << kForwardLightingProbeModeShift, 8, pointers, block, object);
        // Both sources are present in each round, so the usage alone decides: 2 takes the volume's
        // 9 and 0.5, while 1 takes fixed probe 1, whose first coefficient is 2 and whose second is
        // 0.
        EXPECT_FLOAT_EQ(block.sh[0], usage == 2 ? 9.0f : 2.0f);
        EXPECT_FLOAT_EQ(block.sh[1], usage == 2 ? 0.5f : 0.0f);
    }
    // The sun is a local variable for which the entry holds no reference, so the pointer is taken
    // out before the list is destroyed.
    entry.light = nullptr;
}

TEST(ForwardLightBlockTest, VertexLitPassesTakeTheBlocksVertexLightsScaledByIntensityAndFactor)
{
    // A pixel light (skipped: vertex lights follow the pixel ones), a point light and a
    // 60° spot light as the block's vertex lights.
    SharedLightData records[3];
    ActiveLights lights;
    const int32_t types[] = {kLightPoint, kLightPoint, kLightSpot};
    for (int i = 0; i < 3; ++i)
    {
        SharedLightData& record = records[i];
        record.m_Type = types[i];
        record.m_Range = 2.0f;
        record.m_SpotAngle = 60.0f;
        record.m_Color = ColorRGBA(0.5f, 1.0f, 0.25f, 0.75f);
        record.localToWorld.SetTranslate(Vector3f(float(i + 1), 2.0f, 3.0f));
        record.Precalc();
        ActiveLight& entry = lights.lights.emplace_back();
        entry.light = &record;
        entry.lightType = record.m_Type;
        // The point light is halved by its own intensity and again by its factor of 0.5, while the
        // spot light has full intensity and a factor of 0.25. Both end at 0.25 by different ways,
        // so leaving out either multiplication shows.
        entry.vertexIntensity = i == 1 ? 0.5f : 1.0f;
    }
    const ActiveLight* pointers[] = {&lights.lights[0], &lights.lights[1], &lights.lights[2]};
    // Runs parallel to the pointer array and not to the vertex lights: entry 0 belongs to the
    // pixel light, so the first vertex light uses entry 1.
    const float factors[] = {1.0f, 0.5f, 0.25f};
    ForwardLightBlock block;
    block.pixelLightCount = 1;
    block.vertexLightCount = 2;
    Matrix4x4f view;
    // Moves the world by 10 along z, so the lights at z = 3 must show up at 13. An x of 3 for the
    // second slot then tells that it holds the spot light.
    view.SetTranslate(Vector3f(0.0f, 0.0f, 10.0f));
    BuiltinShaderParamValues builtins{};
    ShaderPassContext context(kMemTempAlloc);
    // Turned on beforehand, as if a directional light had been drawn last, to see that the setup
    // clears keywords that do not fit and does not merely add its own.
    context.keywords.Enable(1);
    int color0 = 0, position0 = 0, atten0 = 0, params = 0;
    // Looks up the first slot of each array once; the other slots follow at the next indices. The
    // test stops here if a name is unknown, since the indices would then be meaningless.
    ASSERT_TRUE(FindBuiltinVector("quarn_LightColor0", &color0) && FindBuiltinVector("quarn_LightPosition0", &position0) &&
                FindBuiltinVector("quarn_LightAtten0", &atten0) && FindBuiltinVector("quarn_VertexLightParams", &params));

    SetupVertexLitLights(block, pointers, factors, view, builtins, context);
    const float* point = builtins.vectors[color0];
    const ColorRGBA& pointColor = records[1].shaderData.color;
    // Intensity 0.5 times factor 0.5 on r, g, b; alpha 1.
    EXPECT_FLOAT_EQ(point[0], pointColor.r * 0.25f);
    EXPECT_FLOAT_EQ(point[1], pointColor.g * 0.25f);
    EXPECT_FLOAT_EQ(point[2], pointColor.b * 0.25f);
    EXPECT_FLOAT_EQ(point[3], 1.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[color0 + 1][0], records[2].shaderData.color.r * 0.25f);
    // View-space positions; the spot light's cone in its attenuation slot.
    EXPECT_FLOAT_EQ(builtins.vectors[position0][2], 13.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[position0 + 1][0], 3.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[atten0][0], -1.0f);
    // The cone value is the cosine of half the spot angle, so 60 degrees gives the cosine of 30,
    // about 0.866. A point light has -1 in this place, a cosine that no direction falls below.
    EXPECT_NEAR(builtins.vectors[atten0 + 1][0], std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
    // Two of the eight slots are in use. The rest must be reset too, because the shader values
    // outlive one object and would otherwise keep the lights of an earlier one.
    for (int slot = 2; slot < 8; ++slot)
        EXPECT_FLOAT_EQ(builtins.vectors[position0 + slot][2], 1.0f) << slot;
    EXPECT_FLOAT_EQ(builtins.vectors[params][0], 2.0f);
    EXPECT_TRUE(context.keywords.IsEnabled(0)) << "SPOT";
    EXPECT_FALSE(context.keywords.IsEnabled(1)) << "DIRECTIONAL cleared";

    // No vertex lights: every slot reset and no light keyword.
    block.vertexLightCount = 0;
    // The same values are used again, so slot 0 still holds the point light from before; the
    // checks below see it overwritten. No factors are given, which is fine with no light to scale.
    SetupVertexLitLights(block, pointers, nullptr, view, builtins, context);
    EXPECT_FLOAT_EQ(builtins.vectors[params][0], 0.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[position0][2], 1.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[color0][0], 0.0f);
    EXPECT_FALSE(context.keywords.IsEnabled(0));
    EXPECT_FALSE(context.keywords.IsEnabled(3));
    for (ActiveLight& entry : lights.lights)
        entry.light = nullptr;
}

namespace
{
// The four floats of a vector property of the sheet, or none.
bool ReadSheetVector(const ShaderPropertySheet& sheet, const char* name, float out[4])
{
    // A property of another type under the same name does not match, since the type is part of the
    // lookup. A negative index means that there is none, and the output is then left as it was.
    const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropVector);
    if (index < 0)
        return false;
    memcpy(out, sheet.GetValue(index), 16);
    return true;
}
} // namespace

TEST(ForwardLightSetupTest, ALightTextureComesWithItsOwnSizeAndDecodeValues)
{
    ShaderPassContext context(kMemTempAlloc);
    BuiltinShaderParamValues builtins{};
    TextureInfo spotDefault;
    TextureInfo pointDefault;
    // The default gets values that differ from the cookie's in each field compared later, among
    // them an id of 7 and decode values of 9, so anything left over from it would be noticed.
    pointDefault.textureID = 7;
    pointDefault.dimension = 2;
    pointDefault.texelSize[0] = pointDefault.texelSize[1] = 0.5f;
    pointDefault.width = pointDefault.height = 2.0f;
    for (float& value : pointDefault.decodeValues)
        value = 9.0f;
    int worldToLight = 0;
    ASSERT_TRUE(FindBuiltinMatrix("quarn_WorldToLight", &worldToLight));

    // A point light without a cookie takes the default attenuation texture.
    SharedLightData plain;
    plain.m_Type = kLightPoint;
    plain.Precalc();
    SetupForwardAddLight(plain, builtins, context, spotDefault, pointDefault, 1.0f);
    // Looked up once and used for the rest of the test: later setups must replace the entry in its
    // place and not add a second one under the same name.
    const int32_t texture = context.properties.FindProperty(FastPropertyName("_LightTexture0").index, kShaderPropTexture);
    ASSERT_GE(texture, 0);
    EXPECT_EQ(context.properties.GetTextureEntry(texture).textureID, 7);

    // Its cookie next: the cookie's description replaces the default's.
    SharedLightData cookied;
    cookied.m_Type = kLightPoint;
    cookied.hasCookie = true;
    cookied.cookieInfo.textureID = 11;
    cookied.cookieInfo.dimension = 4;
    cookied.cookieInfo.texelSize[0] = cookied.cookieInfo.texelSize[1] = 1.0f / 64.0f;
    cookied.cookieInfo.gpuWidth = cookied.cookieInfo.gpuHeight = 64;
    const float decode[4] = {2.0f, 1.0f, 0.0f, 0.0f};
    memcpy(cookied.cookieInfo.decodeValues, decode, sizeof(decode));
    cookied.Precalc();
    SetupForwardAddLight(cookied, builtins, context, spotDefault, pointDefault, 1.0f);
    // The texture id, its dimension and the two vectors have to change together. A shader that
    // sampled the cookie with the size or decode values of the default would get wrong results.
    EXPECT_EQ(context.properties.GetTextureEntry(texture).textureID, 11);
    EXPECT_EQ(context.properties.GetTextureEntry(texture).textureDimension, 4);
    float hdr[4] = {};
    float texel[4] = {};
    ASSERT_TRUE(ReadSheetVector(context.properties, "_LightTexture0_HDR", hdr));
    ASSERT_TRUE(ReadSheetVector(context.properties, "_LightTexture0_TexelSize", texel));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(hdr[i], decode[i]) << i;
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 64.0f);
    // The vector holds the texel size first and the size in texels after it, so a texture 64 wide
    // reads 1/64 at index 0 and 64 at index 2.
    EXPECT_FLOAT_EQ(texel[2], 64.0f);

    // A directional light without a cookie binds nothing and leaves the world-to-light
    // matrix as it was.
    builtins.matrices[worldToLight].SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    // The matrix was just set to a known translation. Comparing it byte by byte afterwards shows
    // that the directional light did not write to it, not even an equal-looking matrix.
    const Matrix4x4f before = builtins.matrices[worldToLight];
    SharedLightData sun;
    sun.m_Type = kLightDirectional;
    sun.Precalc();
    SetupForwardAddLight(sun, builtins, context, spotDefault, pointDefault, 1.0f);
    // The cookie of the previous light is still bound: the setup neither removes nor replaces a
    // texture for a light that has none.
    EXPECT_EQ(context.properties.GetTextureEntry(texture).textureID, 11);
    EXPECT_EQ(memcmp(&builtins.matrices[worldToLight], &before, sizeof(before)), 0);
}

TEST(LightScreenRectTest, ASphereCoversItsProjectedBoxClampedToTheView)
{
    // A 90° square projection looking along -z from the origin.
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 100.0f);
    struct Case
    {
        const char* what;
        float sphere[4];
        // Left, bottom, width and height, with the whole view going from 0 to 1.
        float rect[4];
    };
    // The second case has a box from x = 9 to 11 and depth 9 to 11. Its leftmost point on screen
    // is 9/11, on the far face, and its right side is clamped to the edge, so the width is 0.5 -
    // 0.5 * 9/11, about 0.091. A box that reaches behind the camera cannot be projected and is
    // given the whole view.
    const Case cases[] = {
        // The near face of the box (z = -9) spans ±1 at distance 9.
        {"centred", {0.0f, 0.0f, -10.0f, 1.0f}, {0.5f - 0.5f / 9.0f, 0.5f - 0.5f / 9.0f, 1.0f / 9.0f, 1.0f / 9.0f}},
        {"cut by the right edge", {10.0f, 0.0f, -10.0f, 1.0f}, {0.5f + 0.5f * 9.0f / 11.0f, 0.5f - 0.5f / 9.0f, 0.5f - 0.5f * 9.0f / 11.0f,
            1.0f / 9.0f}},
        {"around the camera", {0.0f, 0.0f, -1.0f, 2.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"behind", {0.0f, 0.0f, 10.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float rect[4];
        ComputeLightScreenRect(projection, c.sphere, rect);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rect[k], c.rect[k], 1e-5f) << k;
    }
}

// The plain form of a light's screen rectangles: every corner of the range cube (or of
// the cone: the apex and the base's four corners) in world space, through the whole
// matrix, divided, clamped to the view and taken into the rectangle; a corner behind the
// eye gives the whole view.
namespace
{
// Serves as the slow reference for CalculateLightScreenRects. It writes four floats for each eye
// and one mask bit for each eye that sees something of the light.
void PlainLightScreenRects(const SharedLightData& light, const SceneCullingParameters& parameters, float out[8], uint8_t& mask)
{
    std::vector<Vector3f> corners;
    const Vector3f position = light.GetPosition();
    if (light.m_Type == kLightSpot)
    {
        // The half width of the cone's base is the range times the tangent of the half angle. A
        // spot of 90 degrees has a cotangent of 1 and so a base as wide to each side as it is
        // long. A cotangent of 0 would mean a division by zero, so the range stands in for it.
        const float half = light.spotCotangent > 0.0f ? light.m_Range / light.spotCotangent : light.m_Range;
        const Vector3f far = position + light.localToWorld.GetAxisZ() * light.m_Range;
        const Vector3f right = light.localToWorld.GetAxisX() * half;
        const Vector3f up = light.localToWorld.GetAxisY() * half;
        corners = {position, far + right + up, far + right - up, far - right + up, far - right - up};
    }
    else
    {
        // The three low bits of the counter choose the sign on each axis. Corner 5, binary 101, is
        // plus x, minus y, plus z.
        for (int c = 0; c < 8; ++c)
            corners.push_back(position + Vector3f((c & 1) ? light.m_Range : -light.m_Range, (c & 2) ? light.m_Range : -light.m_Range,
                                             (c & 4) ? light.m_Range : -light.m_Range));
    }
    mask = 0;
    for (int eye = 0; eye < 2; ++eye)
    {
        float* rect = out + 4 * eye;
        // Cleared before the test for a second eye, so that a camera with one eye gets a defined
        // empty rectangle in the second half and no bit for it.
        rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
        if (eye == 1 && parameters.eyeCount < 2)
            continue;
        const Matrix4x4f& m = eye == 0 ? parameters.worldToClip : parameters.stereoWorldToClip;
        float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
        bool behind = false;
        for (size_t c = 0; c < corners.size(); ++c)
        {
            float clip[4];
            for (int row = 0; row < 4; ++row)
                clip[row] = m.Get(row, 0) * corners[c].x + m.Get(row, 1) * corners[c].y + m.Get(row, 2) * corners[c].z + m.Get(row, 3);
            // A corner with w at or near 0 lies in or behind the eye's plane, where the division
            // says nothing useful. One such corner is enough to discard the measured bounds
            // further down.
            behind = behind || clip[3] <= 1e-6f;
            // Clamping each corner, and not the finished bounds, makes a box wholly beside the
            // view collapse: its corners land on the same edge, the minimum equals the maximum,
            // and the rectangle counts as empty.
            const float x = std::clamp(clip[0] / clip[3], -1.0f, 1.0f);
            const float y = std::clamp(clip[1] / clip[3], -1.0f, 1.0f);
            // The first corner sets the bounds outright. Starting from the values above and only
            // narrowing would give the same here, but this way the result does not depend on them.
            minX = c == 0 ? x : std::min(minX, x);
            maxX = c == 0 ? x : std::max(maxX, x);
            minY = c == 0 ? y : std::min(minY, y);
            maxY = c == 0 ? y : std::max(maxY, y);
        }
        if (behind)
        {
            minX = minY = -1.0f;
            maxX = maxY = 1.0f;
        }
        // Strictly smaller on both axes: a rectangle without area keeps its zeroes and its eye
        // gets no bit. Otherwise the range from -1 to 1 is brought to 0 to 1, so -1/9 to 1/9
        // becomes a start of about 0.444 and a width of about 0.111.
        if (minX < maxX && minY < maxY)
        {
            rect[0] = (1.0f + minX) * 0.5f;
            rect[1] = (1.0f + minY) * 0.5f;
            rect[2] = (maxX - minX) * 0.5f;
            rect[3] = (maxY - minY) * 0.5f;
            mask = uint8_t(mask | (1u << eye));
        }
    }
}
} // namespace

TEST(LightScreenRectTest, TheRectanglesAreThoseOfEachCornerProjectedOnItsOwn)
{
    // A 60 degree view down -z, and a second eye 0.5 to the right.
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    Matrix4x4f shift;
    // Moving the world half a unit to the left is the same as moving the eye half a unit to the
    // right.
    shift.SetTranslate(Vector3f(-0.5f, 0, 0));
    struct Case
    {
        const char* what;
        int32_t type;
        Vector3f position;
        Vector3f forward; // a spot light's direction
        float range;
        float spotAngle;
    };
    const Case cases[] = {
        {"point ahead", kLightPoint, Vector3f(0, 0, -10), Vector3f(0, 0, 1), 1.0f, 30.0f},
        {"point cut by the left edge", kLightPoint, Vector3f(-6, 1, -10), Vector3f(0, 0, 1), 2.0f, 30.0f},
        {"point beyond the top", kLightPoint, Vector3f(0, 30, -10), Vector3f(0, 0, 1), 2.0f, 30.0f},
        {"point around the eye", kLightPoint, Vector3f(0.2f, 0, 0.5f), Vector3f(0, 0, 1), 3.0f, 30.0f},
        {"point behind", kLightPoint, Vector3f(0, 0, 10), Vector3f(0, 0, 1), 1.0f, 30.0f},
        {"spot across the view", kLightSpot, Vector3f(3, 2, -8), Vector3f(-1, -0.5f, -0.3f), 6.0f, 50.0f},
        {"spot away from the eye", kLightSpot, Vector3f(0, 0, -5), Vector3f(0, 0, -1), 10.0f, 90.0f},
        {"spot towards the eye", kLightSpot, Vector3f(1, -1, -12), Vector3f(0.1f, 0.2f, 1), 8.0f, 20.0f},
        {"narrow spot aside", kLightSpot, Vector3f(-4, 0, -20), Vector3f(1, 0, 0), 3.0f, 5.0f},
    };
    for (const Case& c : cases)
    {
        for (int32_t eyes : {1, 2})
        {
            SCOPED_TRACE(::testing::Message() << c.what << ", eyes " << eyes);
            // Created on the heap and given back with Release, since the light is reference
            // counted.
            SharedLightData* light = QUARN_NEW(SharedLightData, kMemRenderer)();
            light->m_Type = c.type;
            light->m_Range = c.range;
            light->m_SpotAngle = c.spotAngle;
            Matrix4x4f pose;
            // The rotation is written first and the position after it, so that the position
            // survives. The direction is normalised because some cases give it with a length other
            // than 1.
            pose.SetFromToRotation(Vector3f(0, 0, 1), Normalize(c.forward));
            pose.SetPosition(c.position);
            light->localToWorld = pose;
            light->Precalc();
            SceneCullingParameters parameters;
            parameters.worldToClip = projection;
            parameters.stereoWorldToClip = projection * shift;
            parameters.hasWorldToClip = true;
            parameters.eyeCount = eyes;
            float rects[8], expected[8];
            // Both masks start with bits set, so a function that left its mask unwritten, or only
            // added bits, would not match for a light that is out of view.
            uint8_t mask = 0xFF, expectedMask = 0xFF;
            // The corners in the reference are projected one at a time through the whole matrix.
            // The tested function may take any shorter way as long as the rectangles agree to 1e-5
            // and the masks exactly.
            CalculateLightScreenRects(*light, parameters, rects, mask);
            PlainLightScreenRects(*light, parameters, expected, expectedMask);
            EXPECT_EQ(expectedMask, mask);
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(expected[k], rects[k], 1e-5f) << k;
            light->Release();
        }
    }
}

TEST_F(LightCullingTest, VisibleLocalLightsGetTheirScreenRectFromTheCullingMatrix)
{
    Light* point = AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, -10));
    point->SetRange(1.0f);
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 100.0f);
    // Without the flag the matrix is filled in but must be ignored. The light stays active in both
    // rounds, as no plane is there to cull it, and its rectangle is then left at zero.
    for (bool withMatrix : {true, false})
    {
        SCOPED_TRACE(withMatrix ? "with the matrix" : "without");
        CullResults results;
        SceneCullingParameters parameters = Parameters();
        parameters.worldToClip = projection;
        parameters.hasWorldToClip = withMatrix;
        CullLightsAndWait(parameters, results);
        ASSERT_EQ(1u, results.activeLights.lights.size());
        const float* rect = results.activeLights.lights[0].screenRect;
        // The unit sphere's box seen from 9 units away: a ninth of the view, centred.
        const float expected[4] = {0.5f - 0.5f / 9.0f, 0.5f - 0.5f / 9.0f, 1.0f / 9.0f, 1.0f / 9.0f};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rect[k], withMatrix ? expected[k] : 0.0f, 1e-5f) << k;
    }
}

TEST_F(LightCullingTest, ASpotLightsRectangleIsThatOfItsConeAndAStereoCameraGetsOnePerEye)
{
    // A 90 degree spot at z = 5 pointing down +z with range 10: its base at z = 15 is
    // 20 wide, so from the origin (a 90 degree view down +z) the cone spans x and y in
    // [-10/15, 10/15].
    Light* spot = AddLight(kLightSpot, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(0, 0, 5));
    spot->SetRange(10.0f);
    spot->SetSpotAngle(90.0f);
    spot->EnsureUpToDate();
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 100.0f);
    Matrix4x4f mirror;
    mirror.SetScale(Vector3f(1, 1, -1));
    // The second eye looks from 5 units to the right: the cone sits left of its centre.
    Matrix4x4f shift;
    // The shift stands on the right of the product below, so it moves the world before the mirror
    // and the projection are applied.
    shift.SetTranslate(Vector3f(-5, 0, 0));
    for (int32_t eyes : {1, 2})
    {
        SCOPED_TRACE(eyes);
        SceneCullingParameters parameters = Parameters();
        parameters.worldToClip = projection * mirror;
        parameters.stereoWorldToClip = projection * mirror * shift;
        parameters.hasWorldToClip = true;
        parameters.eyeCount = eyes;
        CullResults results;
        CullLightsAndWait(parameters, results);
        ASSERT_EQ(1u, results.activeLights.lights.size());
        const ActiveLight& entry = results.activeLights.lights[0];
        // The cone is widest on screen at its base, 10 units to each side at a distance of 15.
        // That gives a left edge of 0.5 - 0.333 = 0.167 and a width of 0.667. The sphere of the
        // range would give a much larger rectangle.
        const float half = 10.0f / 15.0f;
        EXPECT_NEAR(0.5f - 0.5f * half, entry.screenRect[0], 1e-4f);
        EXPECT_NEAR(half, entry.screenRect[2], 1e-4f);
        EXPECT_NEAR(half, entry.screenRect[3], 1e-4f);
        EXPECT_EQ(eyes == 2 ? 1 : 0, entry.stereo);
        // Seen from x = 5: x in [-15/15, 5/15] clamps to [-1, 1/3].
        EXPECT_NEAR(0.0f, entry.stereoScreenRect[0], 1e-4f);
        // From -1 to 1/3 is 4/3 of the clip range and so 0.667 of the view, the same width as for
        // the first eye but starting at its left edge. With one eye the second rectangle must stay
        // empty.
        EXPECT_NEAR(eyes == 2 ? (1.0f / 3.0f + 1.0f) * 0.5f : 0.0f, entry.stereoScreenRect[2], 1e-4f);
    }
}

TEST(ForwardLightBlockTest, AFilteredListLeavesOutLightsAccountedForAndABakedLightIsNeverTheMainLight)
{
    // A directional light (the frame's main light, index 0) and two important point
    // lights, the first of them already accounted for.
    SharedLightData records[3];
    ActiveLights lights;
    lights.hasMainLight = true;
    for (int i = 0; i < 3; ++i)
    {
        SharedLightData& record = records[i];
        record.m_Type = i == 0 ? kLightDirectional : kLightPoint;
        record.m_Range = 5.0f;
        record.localToWorld.SetTranslate(Vector3f(float(i), 0, 0));
        record.Precalc();
        ActiveLight& entry = lights.lights.emplace_back();
        entry.light = &record;
        entry.lightType = record.m_Type;
        entry.renderMode = kLightRenderImportant;
    }
    // The mark alone changes nothing: the light is left out when the object also asks for a
    // filtered list, and the first case keeps it.
    lights.lights[1].accountedFor = 1;
    // The directional light is part of the list, as it would be for a real node. When it becomes
    // the main light it must not be stored a second time as a pixel light.
    const LightIndexAndScore list[] = {{0, 9.0f}, {1, 5.0f}, {2, 4.0f}};
    struct Case
    {
        const char* what;
        bool filter;
        uint32_t flags;
        bool bakedMain;
        const ActiveLight* mainLight;
        std::vector<const ActiveLight*> stored;
    };
    const ActiveLight* sun = &lights.lights[0];
    const ActiveLight* first = &lights.lights[1];
    const ActiveLight* second = &lights.lights[2];
    const Case cases[] = {
        {"unfiltered", false, 0, false, sun, {first, second}},
        {"filtered", true, 0, false, sun, {second}},
        // Vertex-lit objects keep every light of the list.
        {"filtered, vertex-lit", true, kForwardLightingVertexLit, false, nullptr, {sun, first, second}},
        // Baked for the object: a pixel light of its own, not the main light.
        {"baked main light", false, 0, true, nullptr, {sun, first, second}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written in each round, so that the baked state of one case does not carry over to the
        // next.
        lights.lights[0].bakedForObject = c.bakedMain ? 1 : 0;
        dynamic_array<const ActiveLight*> pointers(kMemTempAlloc);
        ForwardLightBlock block;
        ForwardObjectLighting object;
        object.filter = c.filter;
        BuildForwardLightBlock(list, 3, lights, 0, c.flags, 8, pointers, block, object);
        EXPECT_EQ(block.mainLight, c.mainLight);
        // Compares the stored pointers in order. In the last two cases the directional light
        // stands first, so losing its role as main light moves it into the stored lights and does
        // not drop it.
        EXPECT_EQ(std::vector<const ActiveLight*>(pointers.begin(), pointers.end()), c.stored);
    }
    for (ActiveLight& entry : lights.lights)
        entry.light = nullptr;
}

// What a local light's record reads of the camera: the distance along the view from the
// view direction and plane offset, the far distance, and shadows only when the shadow
// distance lies beyond the near distance.
TEST(LightCameraInfo, TakesTheViewPlaneTheFarDistanceAndWhetherShadowsArePossible)
{
    const struct
    {
        float nearDistance, shadowDistance;
        // Shadows need a distance strictly beyond the near distance: 40 against 0.3 passes, while
        // the equal pair and 2 against 5 do not.
        uint8_t shadowsPossible;
    } cases[] = {{0.3f, 40.0f, 1}, {0.3f, 0.3f, 0}, {5.0f, 2.0f, 0}};
    for (const auto& c : cases)
    {
        SceneCullingParameters parameters;
        parameters.viewDirection = Vector3f(0.0f, 0.0f, -1.0f);
        parameters.viewPlaneOffset = 10.0f;
        parameters.nearDistance = c.nearDistance;
        parameters.farDistance = 100.0f;
        parameters.shadowDistance = c.shadowDistance;
        parameters.cullingMask = 0x5u;
        const LightCameraInfo info = LightCameraInfo::FromCullingParameters(parameters);
        EXPECT_EQ(c.shadowsPossible, info.shadowsPossible) << c.nearDistance << " " << c.shadowDistance;
        EXPECT_EQ(100.0f, info.farDistance);
        EXPECT_EQ(0x5u, info.cullingMask);
        // The distance is the dot product with the view direction plus the offset. For z = 3 and a
        // view down -z that is -3 + 10 = 7, and x and y have no part in it.
        EXPECT_EQ(7.0f, info.DistanceAlongView(Vector3f(1.0f, 2.0f, 3.0f)));
    }
}

namespace
{
// An occlusion kit that hides the spheres left of x = 0 when occlusion is active, and
// notes what the light culling handed it.
class LeftHidingOcclusionKit final : public UmbraModuleInterface
{
public:
    OcclusionTome* LoadTome(const uint8_t*, int32_t) override { return nullptr; }
    void UnloadTome(OcclusionTome*) override {}
    int32_t GetTomeSize(const OcclusionTome*) override { return 0; }
    int32_t GetObjectCount(const OcclusionTome*) override { return 0; }
    int32_t GetObjectUserIndex(const OcclusionTome*, int32_t object) override { return object; }
    OcclusionShadowCasterBuffer* CreateShadowCasterBuffer() override { return nullptr; }
    void DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer*) override {}
    OcclusionBuffer* GetVisibilityOcclusionBuffer(const OcclusionVisibility*) override { return nullptr; }
    OcclusionVisibility* CreateVisibility(const OcclusionTome*, int32_t*, MemoryLabel) override { return nullptr; }
    void DestroyVisibility(OcclusionVisibility*, bool, MemoryLabel) override {}
    void SetGateState(const OcclusionTome*, uint32_t*, uint32_t, bool) override {}
    uint32_t* CreateGateStates(const OcclusionTome*) override { return nullptr; }
    // Removes the hidden lights from one range of the index array by moving the kept indices to
    // its front. The write position cannot pass the read position, so nothing unread is lost. For
    // lights at x = -3, 2, -1, 4 the indices 0 to 3 become 1, 3 and the count 2; the start of the
    // range stays.
    void CullSphereIndices(const OcclusionSphereJob& job, OcclusionRange& range) override
    {
        // Counted and noted before the early return, so the tests can tell a kit that was asked
        // and hid nothing from one that was not asked.
        calls.fetch_add(1);
        camera.store(job.mainVisibility);
        if (!job.occlusionActive)
            return;
        int64_t kept = range.start;
        for (int64_t k = range.start; k < range.start + range.count; ++k)
            if (job.spheres[size_t(job.indices[k]) * 4] >= 0.0f)
                job.indices[kept++] = job.indices[k];
        range.count = kept - range.start;
    }
    int32_t CullShadowCasterRange(const OcclusionShadowCasterJob&, const OcclusionRange&, int32_t) override { return 0; }
    int32_t MergeVisibilities(OcclusionCullOutput&, const OcclusionTome*, OcclusionVisibility* const*, int32_t) override { return 0; }
    bool QueryPortalVisibility(OcclusionVisibility*, const SceneCullingParameters&, uint32_t, int32_t, int32_t) override { return false; }
    int32_t QueryShadowCasters(OcclusionShadowCasterBuffer*, const OcclusionVisibility*, const SceneCullingParameters&, const float*,
        const float*, int32_t) override
    {
        return 0;
    }
    void CullBoxIndices(const AABB*, const OcclusionBuffer*, IndexList&) override {}
    void SetSphereVisibilityBits(const float*, const OcclusionBuffer*, uint64_t, uint64_t, uint8_t*, uint8_t, bool) override {}

    // Atomic because the culling jobs call the kit from worker threads, possibly several at once,
    // while the test reads the values on its own thread.
    std::atomic<int> calls{0};
    std::atomic<const OcclusionVisibility*> camera{nullptr};
};

class CameraViewOnly final : public OcclusionSystem
{
public:
    uint32_t GetStaticNodeCount() const override { return 0; }
    int32_t CreateVisibility(IndexList*) override { return -1; }
    void ReleaseVisibility(int32_t) override {}
    bool ComputeVisibility(int32_t, int32_t, int32_t, const SceneCullingParameters&, int32_t) override { return true; }
    void MergeVisibility(const int32_t*, int32_t) override {}
    void CullNodes(const AABB*, IndexList&) override {}
    // The address of the member serves as the mark: the test compares it with what the kit was
    // handed, and the contents do not matter.
    const OcclusionVisibility* GetCameraVisibility() const override { return &view; }
    OcclusionVisibility view;
};

struct ScopedKit
{
    // Remembers the present module before it replaces it; the destructor puts it back. Declare it
    // after the kit it installs, so that it goes first and the kit is not left installed once
    // destroyed.
    explicit ScopedKit(UmbraModuleInterface* kit) : saved(GetUmbraModule()) { SetUmbraModule(kit); }
    ~ScopedKit() { SetUmbraModule(saved); }
    UmbraModuleInterface* saved;
};

// Reduces the active lights to their sorted x positions, which makes the occlusion results
// comparable without regard to the order of the list.
std::vector<float> ActiveXs(const ActiveLights& active)
{
    std::vector<float> xs;
    for (const ActiveLight& entry : active.lights)
        xs.push_back(entry.position.x);
    std::sort(xs.begin(), xs.end());
    return xs;
}
} // namespace

TEST_F(LightCullingTest, TheOcclusionModuleDropsLocalLightsItsViewHides)
{
    LeftHidingOcclusionKit kit;
    ScopedKit scoped(&kit);
    CameraViewOnly occlusion;
    for (float x : {-3.0f, 2.0f, -1.0f, 4.0f})
        AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(x, 0, 5));
    // In sorted order, as ActiveXs returns them, and not in the order in which the lights were
    // added.
    const std::vector<float> all{-3.0f, -1.0f, 2.0f, 4.0f};
    const std::vector<float> shown{2.0f, 4.0f};
    struct Case
    {
        const char* name;
        bool withOcclusionData;
        bool occlusionActive;
        std::vector<float> expected;
    } cases[] = {
        {"occlusion in use", true, true, shown},
        {"no occlusion data", false, true, all},
        {"occlusion not used by the cull", true, false, all},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kit.calls = 0;
        kit.camera = nullptr;
        CullResults results;
        // The switch exists twice, in the results and in the parameters, and both are set alike
        // here. The test that holds back the occlusion query shows which of them the light jobs go
        // by.
        results.useOcclusionCulling = c.occlusionActive;
        SceneCullingParameters parameters = Parameters();
        parameters.occlusionData = c.withOcclusionData ? &occlusion : nullptr;
        parameters.useOcclusionCulling = c.occlusionActive;
        CullLightsForCamera(parameters, results);
        WaitForJobs(results.lightCullingFence);
        EXPECT_EQ(c.expected, ActiveXs(results.activeLights));
        EXPECT_EQ(c.expected.size(), results.activeLights.groupCounts[ActiveLights::kVisiblePoint]);
        // With occlusion data present the kit is called even if the cull does not use occlusion;
        // it is then told so and keeps all four lights. Without the data it must not be called at
        // all.
        if (c.withOcclusionData)
        {
            EXPECT_GE(kit.calls.load(), 1);
            EXPECT_EQ(&occlusion.view, kit.camera.load()) << "the camera's own occlusion view";
        }
        else
            EXPECT_EQ(0, kit.calls.load());
        // Finishes whatever else the culling has scheduled before the results, the kit and the
        // parameters go out of scope.
        results.SyncCullingJobs();
    }
}

namespace
{
// An unusable portal query held until the test lets it end: its completion turns
// occlusion off for the cull.
struct HeldOcclusionQuery
{
    CullResults* results;
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};

    // Runs as a job. It first reports that it has started, then blocks its worker until the test
    // releases it, and switches occlusion off as its very last step, so that whoever waits for the
    // job sees the new value.
    static void Run(void* self)
    {
        auto& query = *static_cast<HeldOcclusionQuery*>(self);
        query.started = true;
        query.started.notify_all();
        // Blocks for as long as the value is still false and returns at once if the release came
        // first, so the order of the two threads does not matter.
        query.released.wait(false);
        query.results->useOcclusionCulling = false;
    }
    void Release()
    {
        released = true;
        released.notify_all();
    }
};
} // namespace

TEST_F(LightCullingJobsTest, LocalLightsWaitForTheOcclusionQueriesAndReadTheFlagTheyLeave)
{
    LeftHidingOcclusionKit kit;
    ScopedKit scoped(&kit);
    CameraViewOnly occlusion;
    for (float x : {-3.0f, 2.0f})
        AddLight(kLightPoint, ColorRGBA(1, 1, 1, 1), 1.0f, Vector3f(x, 0, 5));
    CullResults results;
    // Starts as on, so light jobs that read the flag too early would hide the light at x = -3 and
    // be caught by the final comparison.
    results.useOcclusionCulling = true;
    HeldOcclusionQuery query{&results};
    // Goes into the fence that the culling treats as its occlusion queries, which has to happen
    // before the lights are culled so that their jobs can depend on it.
    ScheduleJob(results.occlusionFence, HeldOcclusionQuery::Run, &query, 1);
    // On a worker: the main thread below must not take it.
    query.started.wait(false);
    SceneCullingParameters parameters = Parameters();
    parameters.occlusionData = &occlusion;
    parameters.useOcclusionCulling = true;
    CullLightsForCamera(parameters, results);
    // Whatever job is ready now runs before the query may end: light jobs that did
    // not wait for it would take occlusion as still on.
    while (ExecuteOneJobIfQueueExists())
    {
    }
    EXPECT_EQ(0, kit.calls.load()) << "a light job ran before the occlusion queries ended";
    // Has to come before the wait below: the light jobs wait for the query and the query waits for
    // this call, so waiting first would never end.
    query.Release();
    WaitForJobs(results.lightCullingFence);
    // The light on the hidden side is kept although the parameters still ask for occlusion. The
    // jobs therefore went by the flag in the results, read after the query had cleared it.
    EXPECT_EQ((std::vector<float>{-3.0f, 2.0f}), ActiveXs(results.activeLights));
    results.SyncCullingJobs();
}

// Two blocks with the same lights break the batch when a light's occlusion factor
// differs (the lights are set again for the second object), not within 1e-6; a factor
// the loop keeps none for is 1.
TEST(ForwardLightBlockTest, BlocksDifferingOnlyInALightsFactorDoNotShareABatch)
{
    // Left with their defaults, because the comparison concerns which lights the blocks name and
    // their factors.
    ActiveLight sun, lamp;
    const ActiveLight* pointers[] = {&sun, &lamp, &sun, &lamp};
    ForwardLightBlock a;
    a.mainLight = &sun;
    a.pixelLightCount = 1;
    a.vertexLightCount = 1;
    a.firstLight = 0;
    ForwardLightBlock b = a;
    // The first block covers places 0 and 1 of the pointer array and the second places 2 and 3,
    // where the same two lights are named again. Apart from this start the blocks are equal.
    b.firstLight = 2;
    struct Case
    {
        const char* what;
        // One factor for each place in the pointer array, so the pairs to compare are 0 with 2 for
        // the pixel light and 1 with 3 for the vertex light. A shorter list leaves the places
        // after its end at 1.
        std::vector<float> factors;
        bool same;
    };
    const Case cases[] = {
        {"equal factors", {1.0f, 0.5f, 1.0f, 0.5f}, true},
        {"pixel light's factor", {0.25f, 0.5f, 1.0f, 0.5f}, false},
        {"vertex light's factor", {1.0f, 0.5f, 1.0f, 0.75f}, false},
        {"within the tolerance", {1.0f, 0.5f, 1.0f, 0.5000004f}, true},
        {"missing factors are 1", {1.0f, 1.0f}, true},
        {"a missing factor against 0.5", {1.0f, 0.5f}, false},
    };
    // In the last case the lamp has 0.5 in the first block and no entry in the second, where it
    // counts as 1, so the blocks differ. The value 0.5000004 is 4e-7 away from 0.5 and is taken as
    // equal.
    for (const Case& c : cases)
        EXPECT_EQ(c.same, SameForwardLightBlock(a, b, pointers, c.factors.data(), c.factors.size())) << c.what;
    // Without any factors each light counts as 1 in both blocks, which leaves nothing to tell them
    // apart.
    EXPECT_TRUE(SameForwardLightBlock(a, b, pointers, nullptr, 0));
}
