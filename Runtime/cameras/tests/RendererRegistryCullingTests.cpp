// The cameras' side of the renderer registry reaches every registry through the hooks
// the culling installs: the cull visibility from its making to its end, and the
// occlusion rebuild before a render.

#include "Runtime/cameras/RendererRegistry.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
// A cull of the registry's dynamic nodes whose dynamic list holds the given indices.
void CullWithVisible(RendererRegistry& registry, std::initializer_list<int32_t> visible)
{
    CullResults results;
    results.sceneCullingParameters.sources[kCullSourceDynamic] =
        SceneNodeSpan{registry.GetDynamicBounds(), registry.GetDynamicNodes(), uint64_t(registry.GetDynamicNodeCount())};
    results.InitVisibleLists();
    IndexList& list = results.visibleLists[kCullSourceDynamic];
    for (int32_t index : visible)
        list.indices[list.count++] = index;
    CallAfterCullingCallbacks(results);
}

TEST(RendererRegistryCullingTest, EveryRegistryFollowsTheCullsOfItsOwnNodesFromItsMakingToItsEnd)
{
    const uint32_t before = GetGlobalCallbacks().cullAdditionalObjects.GetCount();
    {
        RendererRegistry culled;
        RendererRegistry other;
        EXPECT_EQ(GetGlobalCallbacks().cullAdditionalObjects.GetCount(), before + 2);
        for (RendererRegistry* registry : {&culled, &other})
            for (int32_t n = 0; n < 3; ++n)
                registry->AddRenderer(nullptr, 0);

        CullWithVisible(culled, {0, 2});
        const uint8_t told = RendererRegistry::kVisibleNow | RendererRegistry::kBecameVisibleSent;
        EXPECT_EQ(culled.GetVisibility()[0], told);
        EXPECT_EQ(culled.GetVisibility()[1], 0);
        EXPECT_EQ(culled.GetVisibility()[2], told);
        // A cull of other nodes says nothing of these.
        for (int32_t n = 0; n < 3; ++n)
            EXPECT_EQ(other.GetVisibility()[n], 0) << n;

        culled.EndFrameVisibility();
        EXPECT_EQ(culled.GetVisibility()[0], RendererRegistry::kVisibleLastFrame);
        EXPECT_EQ(culled.GetVisibility()[1], 0);
    }
    EXPECT_EQ(GetGlobalCallbacks().cullAdditionalObjects.GetCount(), before);
}

TEST(RendererRegistryCullingTest, AReleaseOfTheOcclusionDataRebuildsAtTheNextRender)
{
    RendererRegistry registry;
    ReleaseOcclusionData(registry);
    ASSERT_TRUE(registry.IsOcclusionRebuildPending());
    // A node without a renderer is no static placeholder: the rebuild drops it.
    registry.AddRenderer(nullptr, 0);
    registry.UpdateBeforeRender();
    EXPECT_FALSE(registry.IsOcclusionRebuildPending());
    EXPECT_EQ(registry.GetNodeCount(), 0);
    EXPECT_EQ(registry.GetOcclusionTome(), nullptr);
}
} // namespace
