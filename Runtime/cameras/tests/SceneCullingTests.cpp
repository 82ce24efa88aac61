/*
 * Culls rows of unit boxes along the x axis and checks which node indices survive, how the work
 * splits into jobs and which callbacks then run. A scene fills the static and dynamic sources, a
 * test changes nodes or parameters, InitVisibleLists sizes the lists, and CullRenderersForCamera
 * fills them. A fake occlusion system with predictable answers takes the place of a real query.
 * Job counts depend on the number of workers, so the fixture restarts the job system with a fixed
 * processor count. Callbacks go into global lists, so each test that registers one also
 * unregisters it.
 */
#include "Runtime/cameras/SceneCulling.h"

#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The type given here selects the visibleByType list and the type callbacks that the tests below
// look at.
class CulledRenderer : public RendererBase
{
public:
    CulledRenderer() : RendererBase(kRendererIntermediate) {}
};

// Restart sets this before it creates the job system; the count function is a plain function
// pointer and can carry no state of its own.
int s_FakeProcessors = 0;
int FakeProcessors()
{
    return s_FakeProcessors;
}

// Nodes along +x, one unit apart, each a unit box; all in layer 0 unless changed.
struct CullScene
{
    // The first staticCount nodes form the static source and the rest the dynamic one. Indices in
    // a visible list are relative to their source: with 10 static nodes, node 12 is dynamic index
    // 2. The spans point into the two vectors, so neither may grow after construction.
    explicit CullScene(size_t count, size_t staticCount = 0)
    {
        for (size_t i = 0; i < count; ++i)
        {
            SceneNode node;
            node.renderer = &renderer;
            nodes.push_back(node);
            bounds.push_back(AABB(Vector3f(float(i), 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
        }
        SceneCullingParameters& p = results.sceneCullingParameters;
        p.sources[kCullSourceOcclusionStatic] = SceneNodeSpan{bounds.data(), nodes.data(), staticCount};
        p.sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data() + staticCount, nodes.data() + staticCount, count - staticCount};
        // Keeps x in [0, limit].
        SetVisibleX(1e9f);
    }
    // The planes keep x >= 0 and limit - x >= 0, and a box that only touches the range stays. Node
    // i spans i - 0.5 to i + 0.5, so a whole limit keeps limit + 1 nodes: with 599, node 599
    // starts at 598.5 and stays, node 600 starts at 599.5 and goes. The culling mask and LOD
    // parameters are passed back in as they were.
    void SetVisibleX(float limit)
    {
        SceneCullingParameters& p = results.sceneCullingParameters;
        const Plane planes[2] = {Plane{1, 0, 0, 0.0f}, Plane{-1, 0, 0, limit}};
        const uint32_t mask = p.cullingMask;
        SetCullingPlanes(p, p.lodParameters, mask, planes, 2);
    }
    std::vector<int32_t> Visible(int list) const
    {
        const IndexList& l = results.visibleLists[list];
        return std::vector<int32_t>(l.indices, l.indices + l.count);
    }
    CulledRenderer renderer;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    // Declared last and so destroyed first, while the nodes, bounds and renderer it refers to
    // still exist.
    CullResults results;
};

// Half-open: Range(0, 5) is 0 to 4, and Range(0, 0) is empty.
std::vector<int32_t> Range(int32_t first, int32_t end)
{
    std::vector<int32_t> out;
    for (int32_t i = first; i < end; ++i)
        out.push_back(i);
    return out;
}

// An occlusion system of the tests: the query shows the static nodes of even index;
// part `failingPart` reports the query unusable.
class FakeOcclusion : public OcclusionSystem
{
public:
    explicit FakeOcclusion(uint32_t staticCount) : m_StaticCount(staticCount) {}
    uint32_t GetStaticNodeCount() const override { return m_StaticCount; }
    // The handle is the position in outputs, which MergeVisibility uses to find the list again.
    // Entries are not removed on release, so earlier handles keep their meaning; the lock keeps
    // handles distinct when threads call at the same time.
    int32_t CreateVisibility(IndexList* output) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        outputs.push_back(output);
        return int32_t(outputs.size() - 1);
    }
    void ReleaseVisibility(int32_t) override { ++released; }
    // True means that the query is unusable. With the default failingPart of -1 no part fails. The
    // counters are atomic because the parts can run in jobs side by side.
    bool ComputeVisibility(int32_t, int32_t part, int32_t partCount, const SceneCullingParameters&, int32_t) override
    {
        parts.fetch_add(1);
        seenPartCount.store(partCount);
        return part == failingPart;
    }
    // Writes the result into the list of the first handle only and ignores what the other handles
    // hold. For 10 static nodes it gives 0, 2, 4, 6, 8.
    void MergeVisibility(const int32_t* handles, int32_t count) override
    {
        merged = count;
        IndexList& list = *outputs[size_t(handles[0])];
        list.count = 0;
        for (uint32_t i = 0; i < m_StaticCount; i += 2)
            list.indices[list.count++] = int32_t(i);
    }
    // Compacts the list in place: kept never runs ahead of i, so no index is overwritten before it
    // is read. The order of the remaining indices does not change.
    void CullNodes(const AABB*, IndexList& list) override
    {
        // Occludes every third node.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.count; ++i)
        {
            if (list.indices[i] % 3 != 0)
                list.indices[kept++] = list.indices[i];
        }
        list.count = kept;
    }

    std::vector<IndexList*> outputs;
    std::atomic<int> parts{0};
    std::atomic<int> seenPartCount{0};
    int failingPart = -1;
    int merged = 0;
    int released = 0;

private:
    uint32_t m_StaticCount;
    std::mutex m_Mutex;
};

// The occlusion settings go in before InitVisibleLists, so that the lists are made for an
// occlusion cull. The occlusion object must outlive the scene, which is why the tests declare it
// first.
void UseOcclusion(CullScene& scene, FakeOcclusion& occlusion)
{
    scene.results.useOcclusionCulling = true;
    scene.results.sceneCullingParameters.occlusionData = &occlusion;
    scene.results.InitVisibleLists();
}

// Each test runs on a job system of four processors (three workers).
class SceneCullingTest : public ::testing::Test
{
protected:
    void SetUp() override { Restart(4); }
    void TearDown() override { Restart(0); }
    // The old job system goes before the processor count changes, and the new one is created after
    // it. A count of 0 removes the fake function again, which is how TearDown leaves things for
    // other tests.
    static void Restart(int processors)
    {
        DestroyJobSystem();
        s_FakeProcessors = processors;
        SetJobQueueProcessorCountFunction(processors > 0 ? &FakeProcessors : nullptr);
        CreateJobSystem();
    }
};

TEST_F(SceneCullingTest, SourcesSplitIntoJobsAndPackTheirParts)
{
    // The job sizes below hold for three workers only.
    ASSERT_EQ(GetJobQueueWorkerCount(), 3u);
    struct Case
    {
        size_t count;
        float visibleX;
        std::vector<uint32_t> jobSizes;
    } cases[] = {
        {1000, 1e9f, {250, 250, 250, 250}},
        {1000, 599.0f, {250, 250, 250, 250}},
        {300, 1e9f, {150, 150}},
        {0, 1e9f, {}},
    };
    for (const Case& c : cases)
    {
        CullScene scene(c.count);
        scene.SetVisibleX(c.visibleX);
        std::mutex mutex;
        std::vector<uint32_t> jobSizes;
        // The custom cull runs once in each job, and its list's capacity is the size of that job's
        // part. Jobs finish in no fixed order, but the parts of one case are equal in size, so the
        // recorded vector can be compared directly.
        scene.results.sceneCullingParameters.customCull = [](const SceneNode*, const AABB*, IndexList& list, void* user) {
            auto* record = static_cast<std::pair<std::mutex*, std::vector<uint32_t>*>*>(user);
            std::lock_guard<std::mutex> lock(*record->first);
            record->second->push_back(list.capacity);
        };
        std::pair<std::mutex*, std::vector<uint32_t>*> record{&mutex, &jobSizes};
        scene.results.sceneCullingParameters.customCullUserData = &record;
        scene.results.InitVisibleLists();
        CullRenderersForCamera(scene.results);
        EXPECT_EQ(jobSizes, c.jobSizes) << c.count;
        // With 1000 nodes and a limit of 599 this is 600: the third part of 250 keeps only its
        // first 100 nodes and the fourth none, yet the packed list has to be 0 to 599 without a
        // gap.
        const int32_t visible = int32_t(std::min<float>(float(c.count), c.visibleX + 1));
        EXPECT_EQ(scene.Visible(kCullSourceDynamic), Range(0, visible)) << c.count;
        EXPECT_TRUE(scene.results.culled);
    }
}

TEST_F(SceneCullingTest, NodeFiltersDropByLayerMaskRemovalShadowsOnlyAndDistance)
{
    CullScene scene(10);
    // Nodes 1 to 5 each fail for a reason of their own: layer, scene mask, pending removal,
    // shadows-only mode and no renderer. Node 0 is left unchanged as the one that must stay.
    scene.nodes[1].layer = 3;
    scene.nodes[2].sceneCullingMask = 1;
    scene.nodes[3].packed |= SceneNode::kRemovalPendingBit;
    scene.nodes[4].SetShadowCastingMode(3);
    scene.nodes[5].renderer = nullptr;
    // Layer 4 is limited to 7 units from the camera, layer 5 has a distance of 0.
    for (size_t i = 6; i < 10; ++i)
        scene.nodes[i].layer = i < 8 ? 4 : 5;
    SceneCullingParameters& p = scene.results.sceneCullingParameters;
    p.cullingMask = ~(1u << 3);
    // In this mode the distance is measured from the camera. Node 7, centred exactly 7 units out,
    // still passes, and nodes 8 and 9 pass because a distance of 0 sets no limit here.
    p.layerCullMode = 2;
    p.layerCullDistances[4] = 7.0f;
    p.layerCullDistances[5] = 0.0f;
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    EXPECT_EQ(scene.Visible(kCullSourceDynamic), (std::vector<int32_t>{0, 6, 7, 8, 9}));

    // Planar mode: the far plane's normal at the layer's distance.
    p.layerCullMode = 1;
    p.cullingPlanes[5] = Plane{-1, 0, 0, 100.0f};
    p.cullingPlaneCount = 2;
    // The layer's plane now keeps x up to 6.2: node 6 starts at 5.5 and stays, node 7 starts at
    // 6.5 and goes. Nodes 8 and 9 go too, since in this mode a distance of 0 puts the plane at 0
    // and does not lift the limit.
    p.layerCullDistances[4] = 6.2f;
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    EXPECT_EQ(scene.Visible(kCullSourceDynamic), (std::vector<int32_t>{0, 6}));
}

TEST_F(SceneCullingTest, OcclusionQueriesRunInSixJobsAndMergeIntoTheStaticList)
{
    FakeOcclusion occlusion(10);
    CullScene scene(20, 10);
    scene.nodes[0].layer = 2;
    scene.results.sceneCullingParameters.cullingMask = ~(1u << 2);
    // This is dynamic index 2, behind the ten static nodes. It skips CullNodes and has to be put
    // back in its sorted place among the occludees.
    scene.nodes[12].dynamicOccludee = 0;
    UseOcclusion(scene, occlusion);
    EXPECT_EQ(scene.results.visibleLists[kCullSourceOcclusionStatic].capacity, 10u);
    CullRenderersForCamera(scene.results);
    EXPECT_EQ(occlusion.parts.load(), 6);
    EXPECT_EQ(occlusion.seenPartCount.load(), 6);
    EXPECT_EQ(occlusion.merged, 6);
    // The six query parts take a handle each. Five are given back during the cull; the results
    // keep the one with the merged list until they are destroyed.
    EXPECT_EQ(occlusion.released, 5);
    EXPECT_TRUE(scene.results.useOcclusionCulling);
    // The merged even nodes, filtered (node 0 is in a culled layer).
    EXPECT_EQ(scene.Visible(kCullSourceOcclusionStatic), (std::vector<int32_t>{2, 4, 6, 8}));
    // Dynamic nodes: occludees through the occlusion test (every third dropped),
    // node 12 (not an occludee) by the frustum only, the list sorted.
    EXPECT_EQ(scene.Visible(kCullSourceDynamic), (std::vector<int32_t>{1, 2, 4, 5, 7, 8}));
}

TEST_F(SceneCullingTest, AnUnusableQueryTurnsEveryListToFrustumCulling)
{
    FakeOcclusion occlusion(10);
    CullScene scene(20, 10);
    // A single unusable part is enough to discard the whole query: nothing is merged, and the flag
    // in the results is cleared.
    occlusion.failingPart = 4;
    UseOcclusion(scene, occlusion);
    scene.SetVisibleX(14.0f);
    CullRenderersForCamera(scene.results);
    EXPECT_FALSE(scene.results.useOcclusionCulling);
    EXPECT_EQ(occlusion.merged, 0);
    // The odd static nodes are back, which the fake merge would have left out. Dynamic indices 0
    // and 3 are there as well, so CullNodes was not applied either; the limit of 14 leaves nodes
    // 10 to 14, which are indices 0 to 4.
    EXPECT_EQ(scene.Visible(kCullSourceOcclusionStatic), Range(0, 10));
    EXPECT_EQ(scene.Visible(kCullSourceDynamic), Range(0, 5));
}

TEST_F(SceneCullingTest, FewWorkersOrAnExtraInputRunOneQuery)
{
    // Two processors leave too few workers to split the query. Four would give six parts, as in
    // the test above, so in that round the extra input alone brings it down to one.
    for (int processors : {2, 4})
    {
        Restart(processors);
        FakeOcclusion occlusion(4);
        CullScene scene(4, 4);
        UseOcclusion(scene, occlusion);
        int extra = 0;
        if (processors == 4)
            scene.results.sceneCullingParameters.extraOcclusionInput = &extra;
        CullRenderersForCamera(scene.results);
        EXPECT_EQ(occlusion.parts.load(), 1) << processors;
        EXPECT_EQ(scene.Visible(kCullSourceOcclusionStatic), (std::vector<int32_t>{0, 2})) << processors;
    }
}

TEST_F(SceneCullingTest, VisibleRenderersOfAWantedTypeReachItsCallbacks)
{
    // Static because a lambda that becomes a plain function pointer cannot capture, and this kind
    // of callback receives no user data.
    static std::vector<RendererBase*> s_Seen;
    s_Seen.clear();
    const RendererTypeVisibleCallback callback = [](RendererBase* const* renderers, size_t count, const SceneCullingParameters&) {
        s_Seen.assign(renderers, renderers + count);
    };
    RegisterRendererTypeVisibleCallback(kRendererIntermediate, callback);
    CullScene scene(6);
    scene.SetVisibleX(2.0f);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    UnregisterRendererTypeVisibleCallback(kRendererIntermediate, callback);
    // Nodes 0, 1 and 2 are visible and share one renderer, so a count of 3 shows that the
    // collection goes by node and does not merge equal renderers.
    EXPECT_EQ(s_Seen.size(), 3u);
    EXPECT_EQ(scene.results.visibleByType[kRendererIntermediate].size(), 3u);
    EXPECT_TRUE(scene.results.visibleByType[kRendererMesh].empty());
}

TEST_F(SceneCullingTest, CollectionJobsKeepListOrderAndTouchNoRendererNobodyWants)
{
    static std::vector<RendererBase*> s_Seen;
    const RendererTypeVisibleCallback callback = [](RendererBase* const* renderers, size_t count, const SceneCullingParameters&) {
        s_Seen.assign(renderers, renderers + count);
    };
    // Lists of one sub-job and of several (500 positions each at least).
    struct Case
    {
        size_t count;
        float visibleX;
    } cases[] = {{6, 2.0f}, {2600, 2099.0f}};
    // The second case leaves 2100 visible nodes, enough for up to four sub-jobs of 500 positions.
    // Each node gets a renderer of its own here, because with the shared one a wrong order could
    // not be seen.
    for (const Case& c : cases)
    {
        CullScene scene(c.count);
        std::unique_ptr<CulledRenderer[]> renderers(new CulledRenderer[c.count]);
        for (size_t i = 0; i < c.count; ++i)
            scene.nodes[i].renderer = &renderers[i];
        scene.SetVisibleX(c.visibleX);
        s_Seen.clear();
        RegisterRendererTypeVisibleCallback(kRendererIntermediate, callback);
        scene.results.InitVisibleLists();
        CullRenderersForCamera(scene.results);
        UnregisterRendererTypeVisibleCallback(kRendererIntermediate, callback);
        const size_t visible = size_t(c.visibleX) + 1;
        ASSERT_EQ(s_Seen.size(), visible) << c.count;
        for (size_t i = 0; i < visible; ++i)
            ASSERT_EQ(s_Seen[i], &renderers[i]) << c.count << " at " << i;
        EXPECT_TRUE(scene.results.willRenderObject.empty());
    }

    // Nobody wants a type and no node asks for the message: the renderers are never
    // read (these do not exist).
    CullScene scene(1200);
    // An address that must not be dereferenced. It is not null, because a node with a null
    // renderer would be filtered out and the count of 1200 below would fail.
    for (SceneNode& node : scene.nodes)
        node.renderer = reinterpret_cast<RendererBase*>(uintptr_t(16));
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    EXPECT_EQ(scene.Visible(kCullSourceDynamic).size(), 1200u);
    for (const dynamic_array<RendererBase*>& list : scene.results.visibleByType)
        EXPECT_TRUE(list.empty());
}

// Without a type callback the message alone starts the collection: a handling node
// kept by any culling job (the last of several, or the merged static list) is
// messaged, a culled one is not.
TEST_F(SceneCullingTest, AVisibleNodeWithTheMessageIsCollectedWithoutATypeCallback)
{
    // Each pair sets a kept node against a dropped one. A limit of 2099 keeps node 2099 and culls
    // 2100; of the static nodes the fake merge keeps 4 and drops 3.
    struct Case
    {
        size_t count;
        size_t staticCount;
        size_t handling;
        float visibleX;
        size_t messaged;
    } cases[] = {{2600, 0, 2099, 2099.0f, 1}, {2600, 0, 2100, 2099.0f, 0}, {20, 10, 4, 1e9f, 1}, {20, 10, 3, 1e9f, 0}};
    for (const Case& c : cases)
    {
        // The occlusion system outlives the results that release their handle to it.
        FakeOcclusion occlusion(uint32_t(c.staticCount));
        CullScene scene(c.count, c.staticCount);
        scene.nodes[c.handling].SetWillRenderObject(true);
        scene.SetVisibleX(c.visibleX);
        if (c.staticCount != 0)
            UseOcclusion(scene, occlusion);
        else
            scene.results.InitVisibleLists();
        CullRenderersForCamera(scene.results);
        ASSERT_EQ(scene.results.willRenderObject.size(), c.messaged) << c.handling;
        if (c.messaged != 0)
        {
            EXPECT_EQ(scene.results.willRenderObject[0], &scene.renderer);
        }
    }
}

TEST_F(SceneCullingTest, AfterCullingCallbacksRunInOrderOnTheFinalListsBeforeTheTypeCallbacks)
{
    static std::vector<std::string> s_Log;
    s_Log.clear();
    const AfterCullingCallback first = [](void* user, const SceneCullingParameters&, CullResults& results) {
        s_Log.push_back(std::string(static_cast<const char*>(user)) + " " + std::to_string(results.visibleLists[kCullSourceDynamic].count));
    };
    const AfterCullingCallback second = [](void*, const SceneCullingParameters&, CullResults& results) {
        s_Log.push_back("second " + std::to_string(results.visibleLists[kCullSourceDynamic].count));
    };
    const RendererTypeVisibleCallback typed = [](RendererBase* const*, size_t count, const SceneCullingParameters&) {
        s_Log.push_back("type " + std::to_string(count));
    };
    // The list stores the address, not the text, so the array has to live until the callback is
    // unregistered with the same function and pointer.
    char name[] = "first";
    CallbackRegistry::CullAdditionalCallbacks& afterCulling = GetGlobalCallbacks().cullAdditionalObjects;
    afterCulling.Register(first, name);
    afterCulling.Register(second, nullptr);
    RegisterRendererTypeVisibleCallback(kRendererIntermediate, typed);
    CullScene scene(1000);
    scene.SetVisibleX(599.0f);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    afterCulling.Unregister(first, name);
    afterCulling.Unregister(second, nullptr);
    UnregisterRendererTypeVisibleCallback(kRendererIntermediate, typed);
    // Both callbacks see 600, the total over the culling jobs, so the parts are already packed
    // when the first one runs. The type callback comes last because the renderers are collected
    // from the finished lists.
    EXPECT_EQ(s_Log, (std::vector<std::string>{"first 600", "second 600", "type 600"}));
    // Unregistered: a second cull calls none of them.
    CullScene again(3);
    again.results.InitVisibleLists();
    CullRenderersForCamera(again.results);
    EXPECT_EQ(s_Log.size(), 3u);
}

// The cull runs the callback registry's own culling lists: what a subsystem registers
// there (culling groups, terrain, the line, trail, particle and tilemap renderers) is
// called, with the cull's parameters and results, and the type list with that type's
// visible renderers only.
TEST_F(SceneCullingTest, TheCullRunsTheRegistrysAfterCullingAndRendererTypeLists)
{
    struct Seen
    {
        const SceneCullingParameters* afterParameters = nullptr;
        const CullResults* afterResults = nullptr;
        const SceneCullingParameters* typeParameters = nullptr;
        size_t typeCount = 0;
        bool typeRenderersAreTheType = true;
    };
    // Static so that the type callback, which gets no user data, can reach it. The after-culling
    // callback also uses the pointer it was registered with, which checks that user data arrives
    // unchanged.
    static Seen s_Seen;
    s_Seen = Seen{};
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    const AfterCullingCallback after = [](void* user, const SceneCullingParameters& parameters, CullResults& results) {
        static_cast<Seen*>(user)->afterParameters = &parameters;
        s_Seen.afterResults = &results;
    };
    const RendererTypeVisibleCallback typed = [](RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters) {
        s_Seen.typeParameters = &parameters;
        s_Seen.typeCount = count;
        for (size_t i = 0; i < count; ++i)
            s_Seen.typeRenderersAreTheType = s_Seen.typeRenderersAreTheType && renderers[i]->GetRendererType() == kRendererIntermediate;
    };
    callbacks.cullAdditionalObjects.Register(after, &s_Seen);
    callbacks.rendererTypeCallbacks[kRendererIntermediate].Register(typed);
    CullScene scene(40);
    scene.SetVisibleX(24.0f);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    callbacks.cullAdditionalObjects.Unregister(after, &s_Seen);
    callbacks.rendererTypeCallbacks[kRendererIntermediate].Unregister(typed);
    // Addresses are compared, not values: the callbacks must get the scene's own parameters and
    // results, so that what they change takes effect on this cull.
    EXPECT_EQ(s_Seen.afterParameters, &scene.results.sceneCullingParameters);
    EXPECT_EQ(s_Seen.afterResults, &scene.results);
    EXPECT_EQ(s_Seen.typeParameters, &scene.results.sceneCullingParameters);
    EXPECT_EQ(s_Seen.typeCount, 25u);
    EXPECT_TRUE(s_Seen.typeRenderersAreTheType);
}

// After the "OnWillRenderObject" pass the cull brings the renderers up to date even when
// no renderer took the message: bounds the visibility handlers moved reach the render.
TEST_F(SceneCullingTest, TheCullUpdatesTheRenderersAfterTheWillRenderPassEvenWithoutOne)
{
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    ASSERT_NE(nullptr, updates);
    ASSERT_NE(nullptr, GetRendererRegistryPtr());
    // Moves on to a frame that has not been flushed yet. Without this, an update made earlier in
    // the same frame could satisfy the last check even if the cull did nothing.
    updates->IncrementFrame();
    CullScene scene(3);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    EXPECT_TRUE(scene.results.willRenderObject.empty());
    EXPECT_EQ(updates->GetLastFlushedFrame(), updates->GetFrame()) << "the frame's first update ran";
}

TEST_F(SceneCullingTest, OneSharedRenderDataPerCull)
{
    CullScene scene(3);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    // The second call must return the same pointer and not build the data again. The three visible
    // nodes share one renderer and still give three render nodes.
    SharedRenderData* first = scene.results.GetSharedRenderData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scene.results.GetSharedRenderData(), first);
    // The default fill built one node per visible renderer.
    EXPECT_EQ(first->nodes.GetNodeCount(), 3u);
}
} // namespace

TEST_F(SceneCullingTest, TheAfterCullingListHoldsSixtyFiveCallbacksAndRefusesMoreWithAReport)
{
    static int s_Calls = 0;
    s_Calls = 0;
    const AfterCullingCallback count = [](void*, const SceneCullingParameters&, CullResults&) { ++s_Calls; };
    CallbackRegistry::CullAdditionalCallbacks& afterCulling = GetGlobalCallbacks().cullAdditionalObjects;
    const uint32_t before = afterCulling.GetCount();
    // Distinct user data makes each registration its own entry.
    std::vector<char> keys(66 - before);
    LogCapture log;
    for (char& key : keys)
        afterCulling.Register(count, &key);
    EXPECT_EQ(afterCulling.GetCount(), 65u);
    EXPECT_EQ(log.Count("Callback registration failed. Increase kMaxCallback."), 1);
    CullScene scene(3);
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    // The refused key accounts for the missing call. The loop below also passes that key to
    // Unregister, which must leave the other entries alone for the count to return to its start.
    EXPECT_EQ(s_Calls, int(keys.size()) - 1);
    for (char& key : keys)
        afterCulling.Unregister(count, &key);
    EXPECT_EQ(afterCulling.GetCount(), before);
}

// The light providers are the callback registry's cullExtraObjects list: a provider
// registered there is asked once for spot and once for point lights per light cull.
TEST_F(SceneCullingTest, TheLightCullingAsksTheRegistrysLightProvidersForSpotThenPointLights)
{
    static std::vector<int32_t> s_Kinds;
    s_Kinds.clear();
    const CallbackRegistry::CullExtraCallbacks::FunctionWithUserData provider =
        [](void* user, const SceneCullingParameters&, int32_t lightType, dynamic_array<ActiveLight>&) {
            static_cast<std::vector<int32_t>*>(user)->push_back(lightType);
        };
    CallbackRegistry::CullExtraCallbacks& providers = GetGlobalCallbacks().cullExtraObjects;
    providers.Register(provider, &s_Kinds);
    EXPECT_TRUE(HasAdditionalLightsCallbacks());
    CullScene scene(4);
    scene.results.sceneCullingParameters.cullLights = true;
    scene.results.InitVisibleLists();
    CullRenderersForCamera(scene.results);
    // The light culling can still be running in jobs when the cull returns. Waiting comes before
    // unregistering and before reading s_Kinds, which the provider fills without a lock.
    WaitForJobs(scene.results.lightCullingFence);
    providers.Unregister(provider, &s_Kinds);
    EXPECT_EQ(s_Kinds, (std::vector<int32_t>{kLightSpot, kLightPoint}));
    EXPECT_FALSE(HasAdditionalLightsCallbacks());
}

TEST_F(SceneCullingTest, LightProvidersRunWithTheLightCullingAfterTheFinalVisibleLists)
{
    static std::vector<uint64_t> s_SeenCounts;
    s_SeenCounts.clear();
    // The provider gets no results object and reads the visible lists through the parameters, so
    // this also checks that the parameters refer to the final lists.
    const AdditionalLightsCallback provider = [](void*, const SceneCullingParameters& parameters, int32_t, dynamic_array<ActiveLight>&) {
        s_SeenCounts.push_back(parameters.visibleLists[kCullSourceDynamic].count);
    };
    RegisterAdditionalLightsCallback(provider, nullptr);
    // Without light culling the provider must not be called at all, although it stays registered.
    // With it, 1499 + 1 = 1500 nodes are expected both times; a smaller number would mean that a
    // single job's part was seen.
    for (bool cullLights : {false, true})
    {
        SCOPED_TRACE(cullLights ? "with light culling" : "without");
        s_SeenCounts.clear();
        CullScene scene(2000);
        scene.SetVisibleX(1499.0f);
        scene.results.sceneCullingParameters.cullLights = cullLights;
        scene.results.InitVisibleLists();
        CullRenderersForCamera(scene.results);
        WaitForJobs(scene.results.lightCullingFence);
        // Called once for spot and once for point lights, each time on the final list.
        EXPECT_EQ(s_SeenCounts, cullLights ? (std::vector<uint64_t>{1500, 1500}) : std::vector<uint64_t>{});
    }
    UnregisterAdditionalLightsCallback(provider, nullptr);
    EXPECT_FALSE(HasAdditionalLightsCallbacks());
}
