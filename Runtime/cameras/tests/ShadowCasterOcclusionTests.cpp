// Shadow casters under occlusion: the directional lights' casters come from the
// occlusion module's caster query, given the corners of the visible receivers (one
// preparation for the cull), range by range and list by list; local lights keep the
// caster planes. A kit that lets every candidate through gives the lists the planes give.
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace
{
// Records what the culling asks and hands every range's indices back as candidates
// (only the even ones with evenOnly).
class RecordingOcclusionKit final : public UmbraModuleInterface
{
public:
    OcclusionTome* LoadTome(const uint8_t*, int32_t) override { return nullptr; }
    void UnloadTome(OcclusionTome*) override {}
    int32_t GetTomeSize(const OcclusionTome*) override { return 0; }
    int32_t GetObjectCount(const OcclusionTome*) override { return 0; }
    int32_t GetObjectUserIndex(const OcclusionTome*, int32_t object) override { return object; }
    // The handle is a heap int holding a serial number, 1 for the first, cast to the opaque type.
    // ranges and queries store the number and not the pointer, so the records stay usable after
    // the buffer is gone. It has to be deleted as an int*, as DestroyShadowCasterBuffer does.
    OcclusionShadowCasterBuffer* CreateShadowCasterBuffer() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++buffersMade;
        return reinterpret_cast<OcclusionShadowCasterBuffer*>(new int(buffersMade));
    }
    void DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++buffersDestroyed;
        delete reinterpret_cast<int*>(buffer);
    }
    OcclusionBuffer* GetVisibilityOcclusionBuffer(const OcclusionVisibility*) override { return nullptr; }
    OcclusionVisibility* CreateVisibility(const OcclusionTome*, int32_t*, MemoryLabel) override { return nullptr; }
    void DestroyVisibility(OcclusionVisibility*, bool, MemoryLabel) override {}
    void SetGateState(const OcclusionTome*, uint32_t*, uint32_t, bool) override {}
    uint32_t* CreateGateStates(const OcclusionTome*) override { return nullptr; }
    void CullSphereIndices(const OcclusionSphereJob&, OcclusionRange&) override {}
    // Jobs may call this at the same time for different ranges. Each call writes from
    // output[range.start] on and returns how many it wrote, so calls stay out of each other's
    // part. With evenOnly, a range of 4 entries starting at 4 writes 4 and 6 to places 4 and 5 and
    // returns 2.
    int32_t CullShadowCasterRange(const OcclusionShadowCasterJob& job, const OcclusionRange& range, int32_t jobIndex) override
    {
        {
            // Held for the record alone, so that the ranges themselves can be filled in parallel.
            std::lock_guard<std::mutex> lock(mutex);
            ranges.emplace_back(*reinterpret_cast<int*>(job.casterBuffer), job.listSelector, range.start, range.count, jobIndex);
        }
        int32_t written = 0;
        for (int64_t i = 0; i < range.count; ++i)
            if (!evenOnly || (range.start + i) % 2 == 0)
                job.output[range.start + written++] = int32_t(range.start + i);
        return written;
    }
    int32_t MergeVisibilities(OcclusionCullOutput&, const OcclusionTome*, OcclusionVisibility* const*, int32_t) override { return 0; }
    bool QueryPortalVisibility(OcclusionVisibility*, const SceneCullingParameters&, uint32_t, int32_t, int32_t) override { return false; }
    int32_t QueryShadowCasters(OcclusionShadowCasterBuffer* buffer, const OcclusionVisibility* camera, const SceneCullingParameters& parameters,
        const float lightVector[3], const float* receiverPoints, int32_t pairCount) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Query query;
        query.buffer = *reinterpret_cast<int*>(buffer);
        query.camera = camera;
        query.planeCount = parameters.cullingPlaneCount;
        query.light = Vector3f(lightVector[0], lightVector[1], lightVector[2]);
        // Copied, because the test reads the points long after the call. A pair is the two
        // opposite corners of a box with 3 floats each, hence 6 per pair.
        query.points.assign(receiverPoints, receiverPoints + 6 * pairCount);
        queries.push_back(query);
        return 0;
    }
    void CullBoxIndices(const AABB*, const OcclusionBuffer*, IndexList&) override {}
    void SetSphereVisibilityBits(const float*, const OcclusionBuffer*, uint64_t, uint64_t, uint8_t*, uint8_t, bool) override {}

    struct Query
    {
        int buffer;
        const OcclusionVisibility* camera;
        int32_t planeCount;
        Vector3f light;
        std::vector<float> points;
    };
    // Guards the counters and lists below while jobs run. The test reads them without it, but only
    // after SyncCullingJobs or once the results are gone.
    std::mutex mutex;
    // Changed by the test between two culls, when no job is running, so the jobs can read it
    // without the lock.
    bool evenOnly = false;
    int buffersMade = 0;
    int buffersDestroyed = 0;
    std::vector<std::tuple<int, int32_t, int64_t, int64_t, int32_t>> ranges;
    std::vector<Query> queries;
};

// The cull's occlusion data as the caster culling reads it: only the camera's view.
class CameraViewOcclusion final : public OcclusionSystem
{
public:
    uint32_t GetStaticNodeCount() const override { return 0; }
    int32_t CreateVisibility(IndexList*) override { return -1; }
    void ReleaseVisibility(int32_t) override {}
    bool ComputeVisibility(int32_t, int32_t, int32_t, const SceneCullingParameters&, int32_t) override { return true; }
    void MergeVisibility(const int32_t*, int32_t) override {}
    void CullNodes(const AABB*, IndexList&) override {}
    // The test compares this address with the camera that each query received.
    const OcclusionVisibility* GetCameraVisibility() const override { return &view; }
    OcclusionVisibility view;
};

// A camera at the origin looking along +z (100 deep, shadows to 40), 10,000 dynamic
// casters in view (three jobs) of which every third is visible, one far behind it, and
// one terrain node; two suns and a point light, all casting shadows.
struct OccludedShadowScene
{
    RendererBase renderer{kRendererIntermediate};
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    SceneNode terrain[1];
    AABB terrainBounds[1] = {AABB(Vector3f(3.0f, 0.0f, 20.0f), Vector3f(0.5f, 0.5f, 0.5f))};
    SharedLightData suns[2];
    SharedLightData point;
    ShadowCullingInput input;
    CameraViewOcclusion occlusion;

    static constexpr size_t kNodes = 10000;

    OccludedShadowScene() : nodes(kNodes + 1), bounds(kNodes + 1)
    {
        // x runs from -5 to 5 and z from 10 to 29. Node 0 sits at (-5, 0, 10), which gives the
        // corner values the test expects of the first receiver.
        for (size_t i = 0; i < kNodes; ++i)
            bounds[i] = AABB(Vector3f(float(i % 11) - 5.0f, 0.0f, 10.0f + float(i % 20)), Vector3f(0.5f, 0.5f, 0.5f));
        // The extra node is not in the visible list that Fill makes, but it belongs to the dynamic
        // source, so the candidates number 10,001.
        bounds[kNodes] = AABB(Vector3f(0.0f, 0.0f, -500.0f), Vector3f(0.5f, 0.5f, 0.5f));
        for (SceneNode& node : nodes)
        {
            node.renderer = &renderer;
            node.SetShadowCastingMode(1);
        }
        terrain[0].renderer = &renderer;
        terrain[0].SetShadowCastingMode(1);
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        Matrix4x4f view = Matrix4x4f::identity;
        // The projection looks down -z, so flipping z in the view turns the camera towards +z.
        view.Get(2, 2) = -1.0f;
        MultiplyMatrices4x4(projection, view, input.worldToClip);
        InvertMatrix4x4Full(input.worldToClip.GetPtr(), input.clipToWorld.GetPtr());
        input.shadowDistance = 40.0f;
        // The shadow distance over the far plane, 40 / 100. It has to change together with either
        // of them.
        input.shadowDistanceRatio = 0.4f;
        const Vector3f downs[2] = {Vector3f(0, -1, 0), Vector3f(0.6f, -0.8f, 0)};
        for (int s = 0; s < 2; ++s)
        {
            suns[s].m_Type = kLightDirectional;
            Matrix4x4f toWorld;
            const Vector3f forward = downs[s];
            // Both directions lie in the xy plane, so the cross product with z has a length. A
            // light along z would give a zero vector and no usable basis. For (0, -1, 0), right is
            // (1, 0, 0) and up is (0, 0, 1).
            const Vector3f right = Normalize(Cross(Vector3f(0, 0, 1), forward));
            toWorld.SetPositionAndBasis(Vector3f(0, 10, 0), right, Cross(forward, right), forward);
            suns[s].localToWorld = toWorld;
        }
        point.m_Type = kLightPoint;
        point.m_Range = 100.0f;
        Matrix4x4f pointToWorld = Matrix4x4f::identity;
        pointToWorld.SetPosition(Vector3f(0, 5, 20));
        point.localToWorld = pointToWorld;
    }

    // Fills a cull's parameters, visible lists and lights.
    void Fill(CullResults& results, bool useOcclusion)
    {
        // The parameters receive pointers to this scene's arrays and occlusion data, so the scene
        // has to outlive the results.
        SceneCullingParameters& parameters = results.sceneCullingParameters;
        ExtractProjectionPlanes(input.worldToClip, parameters.cullingPlanes);
        parameters.cullingPlaneCount = 6;
        parameters.cullShadowCasters = true;
        parameters.sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data(), nodes.data(), uint64_t(nodes.size())};
        parameters.sources[kCullSourceTerrain] = SceneNodeSpan{terrainBounds, terrain, 1};
        parameters.useOcclusionCulling = useOcclusion;
        parameters.occlusionData = useOcclusion ? &occlusion : nullptr;
        AllocateIndexList(results.visibleLists[kCullSourceDynamic], uint32_t(nodes.size()));
        // Lists nodes 0, 3, up to 9999, which makes 3,334.
        for (uint32_t i = 0; i < kNodes; i += 3)
            results.visibleLists[kCullSourceDynamic].indices[results.visibleLists[kCullSourceDynamic].count++] = int32_t(i);
        AllocateIndexList(results.visibleLists[kCullSourceTerrain], 1);
        results.visibleLists[kCullSourceTerrain].indices[results.visibleLists[kCullSourceTerrain].count++] = 0;
        // The point light goes between the suns, so its record has index 1 and theirs have 0 and
        // 2. The test relies on these places.
        for (SharedLightData* light : {&suns[0], &point, &suns[1]})
        {
            ActiveLight active;
            active.light = light;
            // The size before the push is the index the light is about to get, so this line has to
            // come before activeLights.lights grows.
            results.shadowedLights.push_back(ShadowedLight{int32_t(results.activeLights.lights.size())});
            results.activeLights.lights.push_back(active);
        }
    }

    // The lights are the scene's, not counted references: the results must not drop them.
    static void Forget(CullResults& results)
    {
        // Waits first, since running jobs may still read the lights. Call this before the results
        // are destroyed.
        results.SyncCullingJobs();
        for (ActiveLight& active : results.activeLights.lights)
            active.light = nullptr;
    }
};

std::vector<int32_t> Sorted(const IndexList& list)
{
    // Sorting keeps the comparisons independent of the order in which the casters were gathered.
    std::vector<int32_t> indices(list.indices, list.indices + list.count);
    std::sort(indices.begin(), indices.end());
    return indices;
}

struct ScopedOcclusionKit
{
    // saved is set before the body installs the new kit. The test declares this object after the
    // kit, so the previous module is back in place before the kit is destroyed.
    explicit ScopedOcclusionKit(UmbraModuleInterface* kit) : saved(GetUmbraModule()) { SetUmbraModule(kit); }
    ~ScopedOcclusionKit() { SetUmbraModule(saved); }
    UmbraModuleInterface* saved;
};
} // namespace

TEST(ShadowCasterOcclusionTest, DirectionalCastersComeFromTheQueryOverTheVisibleReceivers)
{
    if (!JobQueueExists())
        CreateJobSystem();
    OccludedShadowScene scene;
    RecordingOcclusionKit kit;
    ScopedOcclusionKit installed(&kit);

    // Holds the casters found without occlusion, one sorted list per light, as the reference for
    // both later culls.
    std::vector<std::vector<int32_t>> planesOnly;
    {
        CullResults results;
        scene.Fill(results, false);
        ScheduleShadowCasterCulling(results, scene.input);
        results.SyncCullingJobs();
        for (const ShadowCullingRecord& record : results.shadowCullingPerLight)
            planesOnly.push_back(Sorted(record.visibleLists[kCullSourceDynamic]));
        OccludedShadowScene::Forget(results);
    }
    EXPECT_TRUE(kit.ranges.empty() && kit.queries.empty()) << "no occlusion data, no queries";

    {
        CullResults results;
        scene.Fill(results, true);
        ScheduleShadowCasterCulling(results, scene.input);
        results.SyncCullingJobs();
        ASSERT_EQ(3u, results.shadowCullingPerLight.size());
        // The lists equal those of the caster planes; the point light never asked.
        for (size_t s = 0; s < 3; ++s)
        {
            EXPECT_EQ(planesOnly[s], Sorted(results.shadowCullingPerLight[s].visibleLists[kCullSourceDynamic])) << s;
            EXPECT_EQ(1u, results.shadowCullingPerLight[s].visibleLists[kCullSourceTerrain].count) << s;
        }
        EXPECT_EQ(nullptr, results.shadowCullingPerLight[1].occlusionCasterBuffer);
        EXPECT_EQ(2, kit.buffersMade);

        // One query per sun, over the same receivers: every visible one's two corners.
        ASSERT_EQ(2u, kit.queries.size());
        // 3,334 dynamic receivers and the terrain node, 3,335 in all.
        const size_t visible = results.visibleLists[kCullSourceDynamic].count + 1;
        // The array has room for two corners of each node, visible or not: 2 * 10,002 = 20,004. A
        // separate preparation per sun would not show in this size alone, so the queries' points
        // are compared with each other below.
        EXPECT_EQ(2 * (OccludedShadowScene::kNodes + 1 + 1), results.occlusionBoxCorners.size()) << "one preparation for the cull";
        std::set<int> buffers;
        for (const RecordingOcclusionKit::Query& query : kit.queries)
        {
            buffers.insert(query.buffer);
            EXPECT_EQ(&scene.occlusion.view, query.camera);
            EXPECT_GT(query.planeCount, 0);
            ASSERT_EQ(6 * visible, query.points.size());
            // The first receiver is dynamic node 0, the last the terrain node.
            EXPECT_EQ(-5.5f, query.points[0]);
            // A pair is the min corner followed by the max corner, so index 5 is node 0's max z,
            // 10 + 0.5. The last pair starts with the terrain node's min x, 3 - 0.5 = 2.5.
            EXPECT_EQ(10.5f, query.points[5]);
            EXPECT_EQ(2.5f, query.points[6 * (visible - 1)]);
            EXPECT_EQ(20.5f, query.points[6 * visible - 1]);
            EXPECT_EQ(query.points, kit.queries[0].points);
        }
        EXPECT_EQ(2u, buffers.size());
        // The two queries may arrive in either order, so their y parts are added up instead of
        // being matched to a sun: -1 - 0.8 + 0.8 = -1.
        EXPECT_FLOAT_EQ(-1.0f, kit.queries[0].light.y + kit.queries[1].light.y + 0.8f);

        // Each sun's lists: three ranges of the dynamic list and one of the terrain list.
        std::set<std::tuple<int, int32_t, int64_t>> seen;
        for (const auto& [buffer, list, start, count, job] : kit.ranges)
        {
            EXPECT_TRUE(seen.insert({buffer, list, start}).second) << "each range once";
            EXPECT_TRUE(list == kCullSourceDynamic || list == kCullSourceTerrain);
            (void)count;
            (void)job;
        }
        // 10,001 dynamic candidates make three ranges and the terrain node one, so each sun
        // accounts for four. The point light adds none.
        EXPECT_EQ(2u * (3u + 1u), kit.ranges.size());
        OccludedShadowScene::Forget(results);
    }
    EXPECT_EQ(2, kit.buffersDestroyed) << "the queries go with the results";

    // Candidates the query leaves out are not casters.
    kit.evenOnly = true;
    {
        CullResults results;
        scene.Fill(results, true);
        ScheduleShadowCasterCulling(results, scene.input);
        results.SyncCullingJobs();
        std::vector<int32_t> even;
        // planesOnly[0] is sorted already, so the filtered list stays in ascending order and
        // compares directly with what Sorted returns.
        for (int32_t i : planesOnly[0])
            if (i % 2 == 0)
                even.push_back(i);
        EXPECT_EQ(even, Sorted(results.shadowCullingPerLight[0].visibleLists[kCullSourceDynamic]));
        EXPECT_EQ(planesOnly[1], Sorted(results.shadowCullingPerLight[1].visibleLists[kCullSourceDynamic])) << "the point light keeps its planes";
        OccludedShadowScene::Forget(results);
    }
}
