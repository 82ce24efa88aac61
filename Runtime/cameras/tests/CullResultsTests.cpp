// The cull's lights and their references, the reflection probes' visibility and the
// shared render data's copies.

#include "Runtime/cameras/CullResults.h"

#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TagManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
SharedLightData* MakeLight()
{
    SharedLightData* light = QUARN_NEW(SharedLightData, kMemRenderer)();
    light->label = kMemRenderer;
    return light;
}

TEST(ActiveLightsTest, CopiesReferenceTheirLightsAndTheLastReleaseFreesThem)
{
    SharedLightData* lights[2] = {MakeLight(), MakeLight()};
    ActiveLights from;
    for (SharedLightData* light : lights)
    {
        ActiveLight entry;
        entry.light = light;
        from.lights.push_back(entry);
    }
    from.hasMainLight = true;
    from.groupCounts[ActiveLights::kDirectional] = 1;
    from.groupCounts[ActiveLights::kVisiblePoint] = 1;
    from.selectedShadowMask = true;

    ActiveLights to;
    CopyActiveLights(from, to);
    ASSERT_EQ(to.lights.size(), 2u);
    EXPECT_EQ(to.lights[1].light, lights[1]);
    EXPECT_TRUE(to.hasMainLight);
    EXPECT_EQ(to.groupCounts[ActiveLights::kVisiblePoint], 1u);
    EXPECT_TRUE(to.selectedShadowMask);
    EXPECT_EQ(lights[0]->referenceCount.load(), 2);
    // Onto itself: the entries stay, each light referenced once more.
    CopyActiveLights(to, to);
    EXPECT_EQ(to.lights.size(), 2u);
    EXPECT_EQ(lights[1]->referenceCount.load(), 3);

    ReleaseActiveLights(to);
    EXPECT_TRUE(to.lights.empty());
    EXPECT_EQ(lights[0]->referenceCount.load(), 2);
    lights[0]->Release();
    lights[1]->Release();
    // The cull's own references are the last: the leak check sees the records freed.
    ReleaseActiveLights(from);
}

TEST(ReflectionProbeVisibilityTest, PlanesAreTestedInTheProbesFrame)
{
    // A quarter turn about y: the probe's z axis is the world's x axis.
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), float(M_PI) / 2);
    struct Case
    {
        const char* what;
        Plane plane;
        Vector3f position;
        Vector3f extent;
        uint64_t mask;
        bool visible;
    } cases[] = {
        {"inside x <= 5", {-1, 0, 0, 5}, Vector3f(3, 0, 0), Vector3f(1, 1, 1), 0x8000000000000000ull, true},
        {"beyond x <= 5", {-1, 0, 0, 5}, Vector3f(10, 0, 0), Vector3f(1, 1, 1), 0x8000000000000000ull, false},
        {"across x <= 5", {-1, 0, 0, 5}, Vector3f(5.5f, 0, 0), Vector3f(1, 1, 1), 0x8000000000000000ull, true},
        // Along world x the box reaches 0.5 (its z extent), not 4 (its x extent).
        {"the turned box short of x >= 6.5", {1, 0, 0, -6.5f}, Vector3f(3, 0, 0), Vector3f(4, 1, 0.5f), 0x8000000000000000ull, false},
        {"the turned box reaching x >= 3.4", {1, 0, 0, -3.4f}, Vector3f(3, 0, 0), Vector3f(4, 1, 0.5f), 0x8000000000000000ull, true},
        {"another scene", {-1, 0, 0, 5}, Vector3f(3, 0, 0), Vector3f(1, 1, 1), 1, false},
        // A plane normal of length 2: normalised first.
        {"a long normal", {-2, 0, 0, 10}, Vector3f(5.5f, 0, 0), Vector3f(1, 1, 1), 0x8000000000000000ull, true},
    };
    for (const Case& c : cases)
    {
        ReflectionProbeEntry entry;
        entry.localToWorld.SetTR(c.position, turn);
        entry.sceneMask = c.mask;
        entry.visible = 7;
        const AABB box(c.position, c.extent);
        ComputeReflectionProbeVisibility(&c.plane, 1, 0x8000000000000000ull, &box, &entry, 1);
        EXPECT_EQ(entry.visible, c.visible ? 1 : 0) << c.what;
    }
}

TEST(SharedRenderDataTest, CopiesTheCullsLightsAndSortingLayers)
{
    SharedLightData* light = MakeLight();
    std::unique_ptr<CullResults> results(new CullResults());
    ActiveLight entry;
    entry.light = light;
    results->activeLights.lights.push_back(entry);
    results->activeLights.groupCounts[ActiveLights::kDirectional] = 1;
    results->InitVisibleLists();
    CullRenderersForCamera(*results);
    SharedRenderData* data = results->GetSharedRenderData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->activeLights.lights.size(), 1u);
    EXPECT_EQ(data->activeLights.groupCounts[ActiveLights::kDirectional], 1u);
    EXPECT_EQ(light->referenceCount.load(), 2);
    EXPECT_EQ(data->reflectionProbeSample.blend, 0.0f);
    const TagManager* tags = GetTagManager();
    EXPECT_EQ(data->sortingLayers.size(), tags != nullptr ? size_t(tags->GetSortingLayerCount()) : 0u);

    // A render loop holds the data beyond the cull results: the cull's reference to
    // the light goes with the results, the copy's with the last holder.
    data->AddRef();
    results.reset();
    EXPECT_EQ(light->referenceCount.load(), 1);
    ASSERT_EQ(data->activeLights.lights.size(), 1u);
    light->AddRef();
    data->Release();
    EXPECT_EQ(light->referenceCount.load(), 1);
    light->Release();
}
} // namespace
