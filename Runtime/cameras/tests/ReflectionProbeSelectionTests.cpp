// Which reflection probes a renderer blends: overlap volumes, the candidate order, the
// blend factor and the anchor.

#include "Runtime/cameras/ReflectionProbeSelection.h"

#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
AABB Box(float x, float y, float z, float extent)
{
    // The last argument is half an edge: Box(0, 0, 0, 1) spans -1 to 1 on each axis and has a
    // volume of 8.
    return AABB(Vector3f(x, y, z), Vector3f(extent, extent, extent));
}

TEST(ReflectionProbeSelectionTest, OverlapVolumesOfNestedTouchingAndDisjointBoxes)
{
    struct Case
    {
        const char* what;
        AABB a, b;
        float volume;
    };
    // Nested boxes give the smaller volume, 2 * 2 * 2 = 8, and a shift by 1 leaves 1 * 2 * 2 = 4.
    // Touching boxes give a tiny positive value instead of 0, so they still pass a "greater than
    // zero" test. For boxes apart, -1 is a flag and not a measure of the gap.
    const Case cases[] = {
        {"nested", Box(0, 0, 0, 1), Box(0, 0, 0, 5), 8.0f},
        {"half over", Box(0, 0, 0, 1), Box(1, 0, 0, 1), 4.0f},
        {"touching", Box(0, 0, 0, 1), Box(2, 0, 0, 1), 0.00001f},
        {"apart", Box(0, 0, 0, 1), Box(2.5f, 0, 0, 1), -1.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(c.volume, ComputeProbeOverlapVolume(c.a, c.b)) << c.what;
        EXPECT_FLOAT_EQ(c.volume, ComputeProbeOverlapVolume(c.b, c.a)) << c.what << " (swapped)";
    }
}

TEST(ReflectionProbeSelectionTest, BlendFactorsByImportanceNestingAndShares)
{
    const AABB renderer = Box(0, 0, 0, 1); // volume 8
    struct Case
    {
        const char* what;
        // An importance2 of -1 says that there is no second probe; box2 is then left empty.
        int32_t importance1, importance2;
        AABB box1, box2;
        int32_t usage;
        // The weights are handed in as they are and not derived from the boxes, which serve to
        // tell nesting. That is why a box around the whole renderer can be paired with a weight of
        // 4.
        float weight1, weight2, factor;
    };
    // With a renderer volume of 8, a more important or nested first probe gets weight1 / 8, as in
    // 6 / 8 = 0.75. If the second one wins, the first keeps the rest: 1 - 2 / 8 = 0.75. Otherwise
    // they share by weight: 3 / (3 + 1) = 0.75. A single probe gets 1, except under usage 2, where
    // the sky takes what the probe does not cover: 4 / 8 = 0.5.
    const Case cases[] = {
        {"more important first", 2, 1, Box(0, 0, 0, 3), Box(0, 0, 0, 9), 1, 4.0f, 8.0f, 0.5f},
        {"less important first", 1, 2, Box(0, 0, 0, 3), Box(0, 0, 0, 9), 1, 8.0f, 2.0f, 0.75f},
        {"first nested in the second", 1, 1, Box(0, 0, 0, 2), Box(0, 0, 0, 9), 1, 6.0f, 8.0f, 0.75f},
        {"second nested in the first", 1, 1, Box(0, 0, 0, 9), Box(0, 0, 0, 2), 1, 8.0f, 2.0f, 0.75f},
        {"disjoint boxes share", 1, 1, Box(-5, 0, 0, 5), Box(5, 0, 0, 5), 1, 3.0f, 1.0f, 0.75f},
        {"one probe", 1, -1, Box(0, 0, 0, 9), AABB(), 1, 4.0f, 0.0f, 1.0f},
        {"one probe with the sky, half inside", 1, -1, Box(0, 0, 0, 9), AABB(), 2, 4.0f, 0.0f, 0.5f},
        {"one probe with the sky, wholly inside", 1, -1, Box(0, 0, 0, 9), AABB(), 2, 8.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.factor,
            ComputeReflectionProbeBlendFactor(c.importance1, c.box1, c.importance2, c.box2, renderer, c.usage, c.weight1, c.weight2))
            << c.what;
}

TEST(ReflectionProbeSelectionTest, CandidatesOrderByImportanceThenWeightThenDistance)
{
    const Vector3f reference(0, 0, 0);
    const ReflectionProbeCandidate important{1.0f, 2, Vector3f(9, 0, 0)};
    const ReflectionProbeCandidate heavy{5.0f, 1, Vector3f(9, 0, 0)};
    const ReflectionProbeCandidate nearHeavy{5.001f, 1, Vector3f(1, 0, 0)};
    // A weight of 1 beats a weight of 5 here because importance is compared first.
    EXPECT_TRUE(ReflectionProbeCandidateLess(important, heavy, reference));
    // The swapped call has to be false: a sort relies on the two never both coming before each
    // other.
    EXPECT_FALSE(ReflectionProbeCandidateLess(heavy, important, reference));
    EXPECT_TRUE(ReflectionProbeCandidateLess(nearHeavy, heavy, reference)) << "weights within the tolerance: the nearer first";
    const ReflectionProbeCandidate light{1.0f, 1, Vector3f(0, 0, 0)};
    // The light candidate lies exactly on the reference point, yet a clear difference in weight
    // decides before distance is looked at.
    EXPECT_TRUE(ReflectionProbeCandidateLess(heavy, light, reference));
}

// Places real probe components in the scene and asks the shared manager for the closest ones.
// Whatever a test creates goes into objects, so that TearDown can destroy it.
class ClosestReflectionProbesTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        for (GameObject* gameObject : objects)
            DestroyObjectImmediate(gameObject);
        GameObjectTest::TearDown();
    }
    ReflectionProbe* AddProbe(const char* name, Vector3f position, float size, int16_t importance = 1)
    {
        GameObject* gameObject = MakeGameObject(name);
        objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        auto* probe = static_cast<ReflectionProbe*>(AddComponent(*gameObject, &ReflectionProbe::s_TypeRecord, nullptr, nullptr));
        // The size is a full edge, unlike the half edge that Box takes: a size of 2 at the origin
        // spans -1 to 1.
        probe->m_BoxSize = Vector3f(size, size, size);
        probe->m_Importance = importance;
        return probe;
    }
    // Tests add the anchors and holders they make themselves here as well; anything left out would
    // not be destroyed by TearDown.
    std::vector<GameObject*> objects;
};

TEST_F(ClosestReflectionProbesTest, TheListHoldsTheBestTwoWithTheirWeights)
{
    ReflectionProbeManager& manager = *GetReflectionProbeManager();
    ReflectionProbe* wide = AddProbe("wide", Vector3f(0, 0, 0), 20.0f);
    // Spans 0 to 2 in x and covers 1 * 2 * 2 = 4 of the renderer's 8, hence the share of 0.5. The
    // wide probe covers all 8 but ranks second and gets the remaining 0.5.
    ReflectionProbe* important = AddProbe("important", Vector3f(1, 0, 0), 2.0f, 2);
    AddProbe("far", Vector3f(50, 0, 0), 2.0f);
    const AABB renderer = Box(0, 0, 0, 1);
    dynamic_array<ReflectionProbeBlendInfo> out(kMemTempAlloc);
    GetClosestReflectionProbes(manager, renderer, nullptr, kReflectionProbeUsageBlendProbes, out);
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(2u, out.size()) << "the far probe does not overlap";
    EXPECT_EQ(important, out[0].probe) << "importance before overlap";
    EXPECT_FLOAT_EQ(0.5f, out[0].weight) << "its overlap share of the renderer";
    EXPECT_EQ(wide, out[1].probe);
    EXPECT_FLOAT_EQ(0.5f, out[1].weight);

    // Simple usage gives the first probe the full weight; the runner-up stays in the list with 0.
    GetClosestReflectionProbes(manager, renderer, nullptr, kReflectionProbeUsageSimple, out);
    EXPECT_FLOAT_EQ(1.0f, out[0].weight);
    EXPECT_FLOAT_EQ(0.0f, out[1].weight);

    // Off leaves what the caller put there.
    out.clear();
    // An entry no lookup would produce, so it shows if the call clears or rewrites the list.
    out.push_back(ReflectionProbeBlendInfo{nullptr, 7.0f});
    GetClosestReflectionProbes(manager, renderer, nullptr, kReflectionProbeUsageOff, out);
    ASSERT_EQ(1u, out.size());
    EXPECT_FLOAT_EQ(7.0f, out[0].weight);
}

// The selection against its plain form: every probe's GetWorldBounds, its overlap by
// ComputeProbeOverlapVolume, the candidates in ReflectionProbeCandidateLess order. Twenty
// overlapping probes (more than the selection keeps on its stack), some moved by their
// transforms and offsets, some with negative box sizes, some apart from the renderer.
TEST_F(ClosestReflectionProbesTest, TheSelectionMatchesTheOverlapsOfEveryProbeInCandidateOrder)
{
    ReflectionProbeManager& manager = *GetReflectionProbeManager();
    for (int i = 0; i < 26; ++i)
    {
        // The last six use a spread of 40, which carries them far off wherever i % 5 or i % 4 is
        // not 0. For i = 20 both are 0, so that probe stays near the origin.
        const float spread = i < 20 ? 0.3f : 40.0f;
        // Sizes run from 1.5 to 3 and importances repeat 0, 1, 2, so many probes tie on importance
        // and the order is decided by weight and distance.
        ReflectionProbe* probe = AddProbe("probe", Vector3f(spread * float(i % 5), 0.2f * float(i % 3), -spread * float(i % 4)),
            1.5f + 0.25f * float(i % 7), int16_t(i % 3));
        probe->m_BoxOffset = Vector3f(0.1f * float(i % 2), 0.0f, -0.05f * float(i % 3));
        if (i % 4 == 1)
            probe->m_BoxSize = -probe->m_BoxSize;
    }
    for (const AABB renderer : {Box(0.5f, 0.1f, -0.5f, 1.0f), Box(0.0f, 0.0f, 0.0f, 0.25f), Box(2.0f, 1.0f, -2.0f, 3.0f)})
    {
        struct Expected
        {
            ReflectionProbeCandidate keys;
            ReflectionProbe* probe;
        };
        std::vector<Expected> expected;
        // The expected list is built in the manager's own probe order, which is what settles full
        // ties in the sort below.
        for (ReflectionProbe* probe : manager.GetEnabledProbes())
        {
            const AABB bounds = probe->GetWorldBounds();
            const float weight = ComputeProbeOverlapVolume(renderer, bounds);
            // Lets in merely touching boxes, whose overlap is 0.00001, and drops separate ones,
            // which report -1.
            if (weight > 0.0f)
                expected.push_back(Expected{ReflectionProbeCandidate{weight, probe->m_Importance, bounds.m_Center}, probe});
        }
        // An insertion sort that moves an entry forward just while it is strictly less than its
        // neighbour, so ties keep the manager's order. Because the comparison treats close weights
        // as equal, it need not be transitive, and another sorting algorithm could arrive at a
        // different order.
        for (size_t i = 1; i < expected.size(); ++i)
            for (size_t j = i; j > 0 && ReflectionProbeCandidateLess(expected[j].keys, expected[j - 1].keys, renderer.m_Center); --j)
                std::swap(expected[j], expected[j - 1]);
        dynamic_array<ReflectionProbeBlendInfo> out(kMemTempAlloc);
        GetClosestReflectionProbes(manager, renderer, nullptr, kReflectionProbeUsageSimple, out);
        // ASSERT, since the loop below indexes expected by positions of out.
        ASSERT_EQ(expected.size(), out.size());
        ASSERT_GT(out.size(), 16u) << "the list outgrows the stack's candidates";
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(expected[i].probe, out[i].probe) << "candidate " << i;
            EXPECT_EQ(i == 0 ? 1.0f : 0.0f, out[i].weight);
        }
        GetClosestReflectionProbes(manager, renderer, nullptr, kReflectionProbeUsageBlendProbes, out);
        // Just the first two candidates enter the factor, however long the list is. It is computed
        // with the same function from the same inputs, so the checks below can compare floats
        // exactly.
        const float factor = ComputeReflectionProbeBlendFactor(expected[0].keys.importance, expected[0].probe->GetWorldBounds(),
            expected[1].keys.importance, expected[1].probe->GetWorldBounds(), renderer, kReflectionProbeUsageBlendProbes,
            expected[0].keys.weight, expected[1].keys.weight);
        EXPECT_EQ(factor, out[0].weight);
        EXPECT_EQ(1.0f - factor, out[1].weight);
    }
}

TEST_F(ClosestReflectionProbesTest, AnAnchorWithAListedProbeIsUsedAloneAndAnyOtherMovesTheBox)
{
    ReflectionProbeManager& manager = *GetReflectionProbeManager();
    ReflectionProbe* onAnchor = AddProbe("anchor probe", Vector3f(30, 0, 0), 2.0f, 4);
    ReflectionProbe* atOrigin = AddProbe("origin", Vector3f(0, 0, 0), 4.0f);
    // Brings the manager's list up to date before m_ManagerIndex is read and the anchor is
    // resolved to an index into it.
    manager.RebuildProbeData();
    const AABB renderer = Box(0, 0, 0, 1);
    dynamic_array<ReflectionProbeBlendInfo> out(kMemTempAlloc);
    const Transform* anchor = onAnchor->GetGameObjectPtr()->GetTransformPtr();
    const ReflectionProbeAnchor resolved = ResolveReflectionProbeAnchor(anchor, renderer);
    EXPECT_EQ(int16_t(onAnchor->m_ManagerIndex), resolved.probeIndex);
    EXPECT_EQ(4, resolved.probeImportance);
    // The anchor's probe lies 30 units from the renderer and overlaps nothing, while the probe at
    // the origin encloses the renderer. The anchor still wins and is returned alone with full
    // weight.
    GetClosestReflectionProbes(manager, renderer, anchor, kReflectionProbeUsageBlendProbes, out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(onAnchor, out[0].probe);
    EXPECT_FLOAT_EQ(1.0f, out[0].weight);

    // An anchor without a probe: the renderer's box at the anchor's position.
    GameObject* empty = MakeGameObject("empty anchor");
    objects.push_back(empty);
    // The renderer's box is moved to x = 99 to 101, where neither probe reaches.
    empty->GetTransformPtr()->SetPosition(Vector3f(100, 0, 0));
    GetClosestReflectionProbes(manager, renderer, empty->GetTransformPtr(), kReflectionProbeUsageBlendProbes, out);
    // out still held the anchor's probe from the call before, so this also shows that a lookup
    // replaces the list instead of adding to it.
    EXPECT_TRUE(out.empty());
    empty->GetTransformPtr()->SetPosition(Vector3f(0, 0, 0));
    GetClosestReflectionProbes(manager, renderer, empty->GetTransformPtr(), kReflectionProbeUsageBlendProbes, out);
    // Back at the origin the moved box lies inside the probe spanning -2 to 2, so the ordinary
    // overlap search finds it.
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(atOrigin, out[0].probe);
    // Without an anchor the index is -1, which callers have to tell apart from the valid index 0.
    EXPECT_EQ(-1, ResolveReflectionProbeAnchor(nullptr, renderer).probeIndex);
}

// The terrain module as the anchor's GameObject sees it: one component stands for a
// terrain whose world box the module reports.
class AnchorTerrains : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    // Compares identity alone, so any component can play the terrain; the null check keeps a null
    // object from matching while terrain is unset.
    bool IsTerrain(const Object* object) const override { return object != nullptr && object == terrain; }
    AABB GetTerrainBounds(Object* object) const override
    {
        return object == terrain ? bounds : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    }
    // Not owned. The test sets it to a component of its anchor object and fills bounds to match.
    const Object* terrain = nullptr;
    AABB bounds;
};

TEST_F(ClosestReflectionProbesTest, ATerrainAnchorLooksUpWithTheTerrainsBox)
{
    ReflectionProbeManager& manager = *GetReflectionProbeManager();
    ReflectionProbe* farAway = AddProbe("over the terrain", Vector3f(200, 0, 0), 4.0f);
    manager.RebuildProbeData();
    const AABB renderer = Box(0, 0, 0, 1);
    GameObject* holder = MakeGameObject("terrain anchor");
    objects.push_back(holder);
    // The holder stands at 50, the probe spans 198 to 202 and the terrain box spans 190 to 210.
    // The probe is therefore found if the terrain's box is used and missed if the renderer's box
    // is merely moved to the holder.
    holder->GetTransformPtr()->SetPosition(Vector3f(50, 0, 0));
    AnchorTerrains terrains;
    terrains.terrain = AddComponent(*holder, &MeshRenderer::s_TypeRecord, nullptr, nullptr);
    terrains.bounds = Box(200, 0, 0, 10);
    const Transform* anchor = holder->GetTransformPtr();

    // Without the terrain module the anchor only moves the renderer's box.
    dynamic_array<ReflectionProbeBlendInfo> out(kMemTempAlloc);
    ReflectionProbeAnchor resolved = ResolveReflectionProbeAnchor(anchor, renderer);
    EXPECT_EQ(Vector3f(50, 0, 0), resolved.bounds.m_Center);
    GetClosestReflectionProbes(manager, renderer, anchor, kReflectionProbeUsageBlendProbes, out);
    EXPECT_TRUE(out.empty());

    // Hands a stack object to a global hook. It is unhooked right after the two calls and ahead of
    // the checks, because a failing ASSERT returns early and would leave the hook pointing at a
    // dead object.
    SetTerrainManagerModule(&terrains);
    resolved = ResolveReflectionProbeAnchor(anchor, renderer);
    GetClosestReflectionProbes(manager, renderer, anchor, kReflectionProbeUsageBlendProbes, out);
    SetTerrainManagerModule(nullptr);
    EXPECT_EQ(Vector3f(200, 0, 0), resolved.bounds.m_Center);
    // The extent is the terrain's 10 and not the renderer's 1: the box is replaced as a whole, not
    // just moved.
    EXPECT_EQ(Vector3f(10, 10, 10), resolved.bounds.m_Extent);
    EXPECT_EQ(-1, resolved.probeIndex);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(farAway, out[0].probe);
}
} // namespace

namespace
{
// A data set of cube probes (box, importance, box projection), the default sample
// marked by its cubemap 99.
ReflectionProbeDataSet MakeDataSet(const std::vector<std::tuple<AABB, int32_t, bool>>& probes)
{
    ReflectionProbeDataSet set;
    // Cleared first, so that the fields not set below have a defined value.
    ClearReflectionProbeSampleData(set.m_DefaultSampleData);
    for (ReflectionProbeSample& sample : set.m_DefaultSampleData.probes)
    {
        sample.cubemap = 99;
        // The default sample gets a box without limits on each axis.
        for (int axis = 0; axis < 3; ++axis)
            sample.boxExtent[axis] = INFINITY;
    }
    for (size_t i = 0; i < probes.size(); ++i)
    {
        const auto& [box, importance, projected] = probes[i];
        // m_Bounds and m_ProbeData are parallel arrays: a probe has the same index in both, so the
        // two pushes have to stay paired.
        set.m_Bounds.push_back(box);
        ReflectionProbeData data;
        // Ids start at 1, so that 0 still means a cleared sample and a probe's index is its
        // cubemap id minus 1.
        data.textureID = uint32_t(i + 1);
        data.importance = importance;
        data.boxProjection = projected ? 1 : 0;
        data.localToWorld.SetTranslate(box.m_Center);
        set.m_ProbeData.push_back(data);
    }
    return set;
}
} // namespace

TEST(ReflectionProbeSampleDataTest, TheTwoBestProbesOrTheDefaultReachTheRecord)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<AABB, int32_t, bool>> probes;
        AABB renderer;
        // An index into the data set, with -1 for no anchor. Index 1 picks the second probe, whose
        // cubemap id is 2, although it lies 40 units away and has the lower importance.
        int32_t anchor;
        int32_t usage;
        // The expected cubemap ids in blend order; 99 stands for a slot filled from the default
        // sample.
        int32_t cubemaps[2];
        // The share of the first sample. In the skybox case the probe spans 0 to 4 and the
        // renderer -1 to 1, so 4 of 8 units overlap and the blend is 0.5. With two probes, the
        // more important one holds the whole renderer: 8 / 8 = 1. Without any probe it is 0.
        float blend;
    } cases[] = {
        {"no probes", {}, Box(0, 0, 0, 1), -1, kReflectionProbeUsageBlendProbes, {99, 99}, 0.0f},
        {"none overlaps", {{Box(10, 0, 0, 1), 1, false}}, Box(0, 0, 0, 1), -1, kReflectionProbeUsageBlendProbes, {99, 99}, 0.0f},
        {"one probe, blending probes", {{Box(0, 0, 0, 4), 1, false}}, Box(0, 0, 0, 1), -1, kReflectionProbeUsageBlendProbes,
            {1, 99}, 1.0f},
        // Half of the renderer's box lies inside the probe.
        {"one probe, blending the skybox too", {{Box(2, 0, 0, 2), 1, false}}, Box(0, 0, 0, 1), -1,
            kReflectionProbeUsageBlendProbesAndSkybox, {1, 99}, 0.5f},
        {"two probes, the more important first", {{Box(0, 0, 0, 4), 1, false}, {Box(0, 0, 0, 2), 2, false}}, Box(0, 0, 0, 1), -1,
            kReflectionProbeUsageBlendProbes, {2, 1}, 1.0f},
        {"the anchor's probe whatever overlaps", {{Box(0, 0, 0, 4), 1, false}, {Box(40, 0, 0, 1), 0, false}}, Box(0, 0, 0, 1), 1,
            kReflectionProbeUsageBlendProbesAndSkybox, {2, 99}, 1.0f},
        {"an anchor past the arrays counts as none", {{Box(0, 0, 0, 4), 1, false}}, Box(0, 0, 0, 1), 7,
            kReflectionProbeUsageBlendProbes, {1, 99}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ReflectionProbeDataSet set = MakeDataSet(c.probes);
        ReflectionProbeSampleData out;
        ClearReflectionProbeSampleData(out);
        set.GetSampleData(c.renderer, c.anchor, 0, c.usage, out);
        EXPECT_EQ(c.cubemaps[0], out.probes[0].cubemap);
        EXPECT_EQ(c.cubemaps[1], out.probes[1].cubemap);
        EXPECT_NEAR(c.blend, out.blend, 1e-5f);
        // The default sample has no entry in m_Bounds, so the position is checked just for real
        // probes.
        if (c.cubemaps[0] != 99)
        {
            // The probe's position is its transform's translation.
            const AABB& box = set.m_Bounds[size_t(c.cubemaps[0] - 1)];
            EXPECT_EQ(box.m_Center.x, out.probes[0].position[0]);
        }
    }
}

TEST(ReflectionProbeSampleDataTest, ABoxProjectedSampleGrowsToHoldTheRenderer)
{
    // The projected box spans -2 to 2 in x and the plain one -1 to 3. With equal importance the
    // plain one overlaps more of the renderer, so the projected probe need not come first in the
    // record.
    const ReflectionProbeDataSet set = MakeDataSet({{Box(0, 0, 0, 2), 1, true}, {Box(1, 0, 0, 2), 1, false}});
    ReflectionProbeSampleData out;
    ClearReflectionProbeSampleData(out);
    // The renderer sticks out of both probes along +x, up to 4.
    set.GetSampleData(Box(2.5f, 0, 0, 1.5f), -1, 0, kReflectionProbeUsageBlendProbes, out);
    // A positive fourth position component marks a box-projected sample, which identifies the two
    // whatever their order.
    const ReflectionProbeSample& projected = out.probes[0].position[3] > 0.0f ? out.probes[0] : out.probes[1];
    const ReflectionProbeSample& plain = out.probes[0].position[3] > 0.0f ? out.probes[1] : out.probes[0];
    EXPECT_EQ(1, projected.cubemap);
    // The renderer spans 1 to 4, so the box is stretched from -2..2 to -2..4, giving a centre of 1
    // and an extent of 3. The far side stays put, and in y the renderer's 1.5 fits within 2, so
    // nothing changes there.
    EXPECT_FLOAT_EQ(4.0f, projected.boxCenter[0] + projected.boxExtent[0]);
    EXPECT_FLOAT_EQ(-2.0f, projected.boxCenter[0] - projected.boxExtent[0]);
    EXPECT_FLOAT_EQ(2.0f, projected.boxExtent[1]);
    // The plain one keeps its box.
    EXPECT_FLOAT_EQ(3.0f, plain.boxCenter[0] + plain.boxExtent[0]);
}

TEST(ReflectionProbeSampleDataTest, ANodeWithReflectionProbesOffTakesTheDefaultHandedIn)
{
    const ReflectionProbeDataSet set = MakeDataSet({{Box(0, 0, 0, 4), 1, false}});
    RenderNode node;
    // Zeroes the whole node, so the fields the test does not set have a known value. The cast to
    // void* tells the compiler that overwriting a class object this way is intended.
    memset(static_cast<void*>(&node), 0, sizeof(node));
    node.probeBounds = Box(0, 0, 0, 1);
    // Needed after the zeroing: an index of 0 would name the first probe of the set as the
    // anchor's.
    node.probeAnchorIndices[0] = RenderNode::kNoProbeIndex;
    ReflectionProbeSampleData given;
    ClearReflectionProbeSampleData(given);
    // Differs from the blend of 1 that the enclosing probe yields, so the result tells which
    // source was used.
    given.blend = 0.25f;
    for (uint8_t usage : {uint8_t(kReflectionProbeUsageOff), uint8_t(kReflectionProbeUsageBlendProbes)})
    {
        SCOPED_TRACE(usage);
        // The reflection probe usage sits in the top two bits of the flags byte.
        node.rendererData.flags = uint8_t(usage << 6);
        ReflectionProbeSampleData out;
        ClearReflectionProbeSampleData(out);
        GetRenderNodeReflectionProbeData(set, node, given, out);
        // With the usage off the cubemap is the 0 of the sample handed in, not the 99 of the data
        // set's own default.
        EXPECT_EQ(usage == kReflectionProbeUsageOff ? 0 : 1, out.probes[0].cubemap);
        EXPECT_EQ(usage == kReflectionProbeUsageOff ? 0.25f : 1.0f, out.blend);
    }
}

TEST(LightProbeSampleModeTest, TheLightmapsTheProbesAndTheLODCaseChooseTheMode)
{
    struct Case
    {
        const char* name;
        // 0xFFFF and 0xFFFE both count as no lightmap, as the cases show; small values such as 2
        // and 3 are real indices. A real index in either slot leads to a mode without probes,
        // apart from the LOD case.
        uint16_t lightmap, dynamicLightmap;
        uint8_t probeUsage;
        bool fixedProbe;
        // The LOD case is met with 3 but not with 0 or 1, and it changes the mode just for a baked
        // lightmap with the pass flag set: 4 instead of 0.
        uint8_t lodMask;
        // With 3 a probe user samples probes and gets mode 6. With 1 it falls back to mode 1,
        // while a fixed probe still gets 6.
        uint32_t contextFlags;
        bool passFlag;
        int32_t mode;
    } cases[] = {
        {"a realtime lightmap", 0xFFFF, 3, 1, false, 0, 3, true, 0},
        {"probes, no lightmaps", 0xFFFF, 0xFFFF, 1, false, 0, 3, false, 6},
        {"the same without probe data", 0xFFFF, 0xFFFE, 1, false, 0, 1, false, 1},
        {"usage off", 0xFFFF, 0xFFFF, 0, false, 0, 3, false, 1},
        {"a fixed probe needs only probes", 0xFFFE, 0xFFFF, 0, true, 0, 1, false, 6},
        {"a baked lightmap", 2, 0xFFFF, 1, false, 0, 3, false, 0},
        {"a baked lightmap in a LOD group with the pass flag", 2, 0xFFFF, 1, false, 3, 3, true, 4},
        {"the same without the pass flag", 2, 0xFFFF, 1, false, 3, 3, false, 0},
        {"no lightmap in a LOD group with the pass flag", 0xFFFF, 0xFFFF, 1, false, 3, 3, true, 6},
        {"a LOD mask of 1 is no LOD case", 2, 0xFFFF, 1, false, 1, 3, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderNode node;
        memset(static_cast<void*>(&node), 0, sizeof(node));
        node.rendererData.lightmapIndex[0] = c.lightmap;
        node.rendererData.lightmapIndex[1] = c.dynamicLightmap;
        node.rendererData.probeFlags = c.probeUsage;
        // Bit 0x20 marks a fixed probe, which samples even when the probe usage is 0.
        node.rendererData.flags = c.fixedProbe ? 0x20 : 0;
        node.lodMask = c.lodMask;
        EXPECT_EQ(c.mode, ComputeLightProbeSampleMode(c.contextFlags, node, c.passFlag));
    }
}

// The deferred and pre-pass loops choose a node's mode by the same rules, with the
// pass flag off: a fixed probe samples with probes in the scene, a probe user only with
// their data block, and a baked lightmap draws without probes, in a LOD group too.
TEST(LightProbeSampleModeTest, TheLightingPathsTakeTheModeWithThePassFlagOff)
{
    struct Case
    {
        const char* name;
        uint16_t lightmap;
        uint8_t probeUsage;
        bool fixedProbe;
        uint8_t lodMask;
        uint8_t contextFlags;
        // When false, a null context is passed, which has to give the same mode as having no
        // probes.
        bool context;
        int32_t mode;
    } cases[] = {
        {"probes", 0xFFFF, 1, false, 0, 3, true, 6},
        {"a fixed probe", 0xFFFF, 0, true, 0, 1, true, 6},
        {"probes without their data block", 0xFFFF, 1, false, 0, 1, true, 1},
        {"a baked lightmap with probes", 2, 1, false, 0, 3, true, 0},
        {"the same in a LOD group", 2, 1, false, 3, 3, true, 0},
        {"no context", 0xFFFF, 1, false, 0, 0, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderNode node;
        memset(static_cast<void*>(&node), 0, sizeof(node));
        node.rendererData.lightmapIndex[0] = c.lightmap;
        // Kept at no lightmap in each case, so a mode of 0 can come from the baked lightmap alone.
        node.rendererData.lightmapIndex[1] = 0xFFFF;
        node.rendererData.probeFlags = c.probeUsage;
        node.rendererData.flags = c.fixedProbe ? 0x20 : 0;
        node.lodMask = c.lodMask;
        LightProbeContext context;
        context.flags = c.contextFlags;
        // The baked lightmap in a LOD group yields 0 here, where the same node with the pass flag
        // on would yield 4.
        EXPECT_EQ(c.mode, GetLightingPathProbeSampleMode(node, c.context ? &context : nullptr));
    }
}

TEST_F(ClosestReflectionProbesTest, TheProbeFillTakesTheAnchorsProbeAndFallsBackFromAMissingVolume)
{
    ReflectionProbeManager& manager = *GetReflectionProbeManager();
    ReflectionProbe* onAnchor = AddProbe("anchor probe", Vector3f(30, 0, 0), 2.0f, 4);
    // Has to come before the case table, which copies the probe's m_ManagerIndex when it is built.
    manager.RebuildProbeData();
    GameObject* holder = MakeGameObject("renderer");
    objects.push_back(holder);
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*holder, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    // A copy taken before any anchor is set. It is the expected box for each case, as the fill
    // stores the renderer's own bounds even if the anchor lies elsewhere.
    const AABB bounds = renderer->GetRendererData().transformInfo.worldAABB;
    struct Case
    {
        const char* name;
        // An instance id and not a pointer, with 0 for none. An id that resolves to nothing is
        // treated the same way.
        int32_t anchor;
        int32_t lightProbeUsage;
        uint16_t index, importance;
        // The light probe usage left in the node. Usage 2 asks for a proxy volume, and as the
        // renderer has none it drops to 1; the other usages pass through unchanged.
        uint8_t usageAfter;
    } cases[] = {
        {"no anchor", 0, 1, RenderNode::kNoProbeIndex, RenderNode::kNoProbeIndex, 1},
        {"an anchor with a listed probe", onAnchor->GetGameObjectPtr()->GetTransformPtr()->GetInstanceID(), 1,
            uint16_t(onAnchor->m_ManagerIndex), 4, 1},
        // An id the instance table does not hold is no anchor (nothing is loaded).
        {"an anchor that is not loaded", 0x7FFFFF0, 1, RenderNode::kNoProbeIndex, RenderNode::kNoProbeIndex, 1},
        {"proxy volume usage without a volume", 0, 2, RenderNode::kNoProbeIndex, RenderNode::kNoProbeIndex, 1},
        {"usage 3: reflection fields but no probe lookup", onAnchor->GetGameObjectPtr()->GetTransformPtr()->GetInstanceID(), 3,
            uint16_t(onAnchor->m_ManagerIndex), 4, 3},
    };
    LightProbeContext context{};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderer->SetProbeAnchor(c.anchor);
        renderer->SetLightProbeUsage(c.lightProbeUsage);
        RenderNode node;
        memset(static_cast<void*>(&node), 0, sizeof(node));
        FillRenderNodeBasicData(*renderer, node, 1.0f);
        // Runs on a node that already has its basic data, the order in which the usage checked
        // below ends up in the node.
        FillRenderNodeProbeData(*renderer, renderer->GetRendererData(), context, node);
        EXPECT_EQ(c.index, node.probeAnchorIndices[0]);
        EXPECT_EQ(c.importance, node.probeAnchorIndices[1]);
        EXPECT_EQ(RenderNode::kNoProbeIndex, node.lightProbeProxyVolumeIndex);
        // The light probe usage takes the low two bits of probeFlags; the mask keeps other bits
        // out of the comparison.
        EXPECT_EQ(c.usageAfter, node.rendererData.probeFlags & 3);
        EXPECT_EQ(bounds.m_Center, node.probeBounds.m_Center);
    }
}
