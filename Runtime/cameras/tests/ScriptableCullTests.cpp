/*
 * Runs culls over small scenes and checks what each one collects: lights, reflection probes,
 * renderers, queued draws, terrain trees and culling groups. A test fills culling parameters from
 * a camera, changes the fields it is about, passes them to CullResults::Cull and reads the results
 * or the calls a terrain module recorded. Results are either destroyed by the test or handed to
 * the fixture's context. The terrain module is a global pointer, so tests that replace it remember
 * the former one and put it back. Several tests run the same scene with and without the
 * `restricted` flag to show what it shuts out.
 */
#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/CullingGroup.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/shaders/Material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A camera at (0, 1, -10) looking along +z, and what it sees.
class ScriptableCullTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    // Objects made here are remembered in m_Objects, and TearDown destroys them, so tests need not
    // do so themselves.
    GameObject* Add(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        return gameObject;
    }
    // The transform keeps its default rotation, hence the view along +z. Things placed near the
    // origin are about 10 units ahead, and things at z = -40 are behind the camera.
    Camera* AddCamera() { return static_cast<Camera*>(AddComponent(*Add("camera", Vector3f(0, 1, -10)), &Camera::s_TypeRecord, nullptr, nullptr)); }
    // Every light gets a range of 6, which tests rely on both for the value they read back and for
    // keeping a distant light out of view.
    Light* AddLight(int32_t type, const Vector3f& position)
    {
        auto* light = static_cast<Light*>(AddComponent(*Add("light", position), &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(type);
        light->SetRange(6.0f);
        light->EnsureUpToDate();
        return light;
    }
    // The box is a cube with `size` as its full side, so the extents of its bounds are half of
    // that: 6 gives 3.
    ReflectionProbe* AddProbe(const Vector3f& position, float size, int16_t importance)
    {
        auto* probe = static_cast<ReflectionProbe*>(AddComponent(*Add("probe", position), &ReflectionProbe::s_TypeRecord, nullptr, nullptr));
        probe->m_BoxSize = Vector3f(size, size, size);
        probe->m_Importance = importance;
        return probe;
    }
    // Returns a fresh copy on each call, so one case's changes do not carry over into the next.
    // The check is an EXPECT because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    ScriptableCullingParameters ParametersOf(Camera& camera)
    {
        ScriptableCullingParameters parameters{};
        EXPECT_TRUE(camera.GetCullingParameters(false, parameters));
        return parameters;
    }

    ScriptableRenderContext context;
    std::vector<GameObject*> m_Objects;
};
} // namespace

// Parameters without planes or without a camera are refused with their error, and
// nothing is culled.
TEST_F(ScriptableCullTest, ParametersWithoutPlanesOrCameraAreRefused)
{
    Camera* camera = AddCamera();
    // Its instance ID belongs to a live object of another type, so finding an object under the ID
    // is not enough for the cull to accept it.
    GameObject* notACamera = Add("not a camera", Vector3f(0, 0, 0));
    struct Case
    {
        const char* what;
        int32_t planes;
        int32_t cameraID;
        const char* message;
    };
    // Too many planes are refused with the same message as none at all: the count has an upper
    // limit as well as a lower one.
    const char* const noPlanes = "Culling parameters has no valid culling planes";
    const char* const noCamera = "A valid camera must be specified to provided for per-camera intermediate renderers & LOD fade";
    const Case cases[] = {
        {"no planes", 0, camera->GetInstanceID(), noPlanes},
        {"eleven planes", 11, camera->GetInstanceID(), noPlanes},
        {"no camera", 6, 0, noCamera},
        {"another object", 6, notACamera->GetInstanceID(), noCamera},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScriptableCullingParameters parameters = ParametersOf(*camera);
        parameters.cullingPlaneCount = c.planes;
        parameters.cameraReference.instanceID = c.cameraID;
        // Created anew for each case, so the count of 1 covers this cull's messages alone.
        LogCapture log;
        EXPECT_EQ(nullptr, CullResults::Cull(context, parameters));
        EXPECT_EQ(1, log.Count(c.message));
    }
}

namespace
{
// Counts the terrain passes a cull runs and the layer mask each is given.
class CountingTerrainModule final : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    // Keeps the mask of the latest pass and a running count; both start again when a case resets
    // the module.
    void CullAllTerrains(const ScriptableCullingParameters&, uint32_t sceneCullingMask, uint64_t) override
    {
        ++passes;
        mask = sceneCullingMask;
    }
    int passes = 0;
    uint32_t mask = 0;
};
} // namespace

// Terrains are culled by the mask the script culls with (which it may have changed from
// the camera's), and not at all for a cull restricted to the camera's own renderers.
TEST_F(ScriptableCullTest, TerrainsFollowTheCullsOwnMask)
{
    Camera* camera = AddCamera();
    CountingTerrainModule module;
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    SetTerrainManagerModule(&module);
    // The two masks differ in some rows to show which one decides. A script mask of 0x10 runs the
    // pass with 0x10 whether the camera's mask is 0xff or 0, while a script mask of 0 runs no pass
    // even though the camera has 0xff.
    const struct
    {
        const char* what;
        uint32_t cullMask;
        uint32_t cameraMask;
        int32_t restricted;
        int passes;
    } cases[] = {
        {"the camera's mask", 0xffu, 0xffu, 0, 1},
        {"a narrower mask of the script", 0x10u, 0xffu, 0, 1},
        {"a mask the camera did not have", 0x10u, 0u, 0, 1},
        {"the script culls no layer", 0u, 0xffu, 0, 0},
        {"restricted to the camera", 0xffu, 0xffu, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Assigning a new value clears the counters but keeps the object at its address, so the
        // pointer installed above stays valid.
        module = CountingTerrainModule();
        ScriptableCullingParameters parameters = ParametersOf(*camera);
        parameters.cullingMask = c.cullMask;
        parameters.cameraReference.cullingMask = c.cameraMask;
        parameters.cameraReference.restricted = c.restricted;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(nullptr, results);
        CullResults::Destroy(results);
        EXPECT_EQ(c.passes, module.passes);
        // Without a pass the module never received a mask, so there is nothing to compare.
        if (c.passes != 0)
        {
            EXPECT_EQ(c.cullMask, module.mask);
        }
    }
    SetTerrainManagerModule(previous);
}

namespace
{
// Leaves `trees` tree nodes to each camera's culling, far outside every view, with the
// x of the first box at `marker`; records the camera each collection is for.
class TreeLeavingTerrainModule final : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    // `nodes` and `bounds` run in parallel, so each tree adds one entry to both. With a marker of
    // 2.0e6 and five trees, the box centres lie at x = 2000000 to 2000004, which lets a test tell
    // by the first centre whose trees it is looking at.
    void CollectTreeSceneNodes(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds) override
    {
        ++collections;
        mask = cullingMask;
        cameraID = cameraInstanceID;
        for (int32_t i = 0; i < trees; ++i)
        {
            nodes.push_back(SceneNode{});
            bounds.push_back(AABB(Vector3f(marker + float(i), 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)));
        }
    }
    // The tree LOD manager of the camera `lodCameraID`, at its own index.
    void RegisterTreeLODManagers(uint32_t, int32_t cameraInstanceID, dynamic_array<LODGroupManager*>& table) override
    {
        // For any other camera, or with no manager set, the table is left exactly as it came in.
        if (lod == nullptr || cameraInstanceID != lodCameraID)
            return;
        // The table is indexed by manager ID and may be too short for this one. ID 3, for example,
        // needs four slots; the added ones start as null, and entries already there are kept.
        if (table.size() <= size_t(lod->GetManagerID()))
            table.resize_initialized(size_t(lod->GetManagerID()) + 1, static_cast<LODGroupManager*>(nullptr));
        table[size_t(lod->GetManagerID())] = lod;
    }
    int32_t trees = 0;
    float marker = 0.0f;
    int collections = 0;
    uint32_t mask = 0;
    int32_t cameraID = 0;
    // Borrowed from the test, which owns the manager; the module neither creates nor frees it.
    LODGroupManager* lod = nullptr;
    int32_t lodCameraID = 0;
};
} // namespace

// Each cull takes the terrains' trees for its own camera into its own results: a second
// cull before the first one's results are used leaves them as they were, and a cull
// restricted to the camera's own renderers takes none.
TEST_F(ScriptableCullTest, EachCullKeepsItsOwnTerrainTrees)
{
    Camera* first = AddCamera();
    Camera* second = AddCamera();
    TreeLeavingTerrainModule module;
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    SetTerrainManagerModule(&module);

    module.trees = 1;
    module.marker = 1.0e6f;
    ScriptableCullingParameters parameters = ParametersOf(*first);
    // Only the camera reference's mask is changed, so the 0x30 the collection receives can only
    // come from there.
    parameters.cameraReference.cullingMask = 0x30u;
    CullResults* a = CullResults::Cull(context, parameters);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, module.collections);
    EXPECT_EQ(0x30u, module.mask);
    EXPECT_EQ(first->GetInstanceID(), module.cameraID);

    // A different count and marker for the second cull make its trees distinguishable from the
    // first one's.
    module.trees = 5;
    module.marker = 2.0e6f;
    CullResults* b = CullResults::Cull(context, ParametersOf(*second));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(second->GetInstanceID(), module.cameraID);
    // Read only after the second cull has run. If both shared one buffer, the first result would
    // now show five trees or a centre at 2.0e6 instead of its single tree at 1.0e6.
    const SceneNodeSpan& own = a->sceneCullingParameters.sources[kCullSourceTerrain];
    ASSERT_EQ(1u, own.count);
    EXPECT_EQ(1.0e6f, own.bounds[0].m_Center.x);
    EXPECT_EQ(5u, b->sceneCullingParameters.sources[kCullSourceTerrain].count);
    EXPECT_EQ(2.0e6f, b->sceneCullingParameters.sources[kCullSourceTerrain].bounds[0].m_Center.x);
    CullResults::Destroy(b);
    CullResults::Destroy(a);

    parameters = ParametersOf(*first);
    parameters.cameraReference.restricted = 1;
    // The module still offers five trees, so an empty terrain source below is due to the
    // restriction. The count is noted here because the two earlier culls have already raised it.
    const int collections = module.collections;
    CullResults* restricted = CullResults::Cull(context, parameters);
    ASSERT_NE(nullptr, restricted);
    EXPECT_EQ(0u, restricted->sceneCullingParameters.sources[kCullSourceTerrain].count);
    CullResults::Destroy(restricted);
    EXPECT_EQ(collections, module.collections);
    SetTerrainManagerModule(previous);
}

// A cull computes levels of detail for the global manager and the tree LOD managers the
// terrains register for its camera; another camera's tree manager gets no data for it,
// and a restricted cull, which takes no terrain trees, asks for none.
TEST_F(ScriptableCullTest, ACullComputesLevelsOnlyForItsCamerasTreeManagers)
{
    Camera* first = AddCamera();
    Camera* second = AddCamera();
    LODGroupManager own(kMemTempAlloc);
    // Never registered with the module, so no cull may give it camera data.
    LODGroupManager stray(kMemTempAlloc);
    // The module writes a manager into the table at its own ID; an ID above 0 keeps `own` out of
    // slot 0.
    ASSERT_GT(own.GetManagerID(), 0);
    ASSERT_GT(stray.GetManagerID(), 0);
    TreeLeavingTerrainModule module;
    module.lod = &own;
    module.lodCameraID = first->GetInstanceID();
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    SetTerrainManagerModule(&module);
    // The managers outlive the loop, so camera data could carry over from row to row. The row that
    // expects a camera therefore comes last, after the two that must leave the count at 0.
    const struct
    {
        const char* what;
        Camera* camera;
        int32_t restricted;
        uint32_t ownCameras;
    } cases[] = {
        {"a restricted cull of the first camera", first, 1, 0},
        {"the other camera", second, 0, 0},
        {"the first camera", first, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScriptableCullingParameters parameters = ParametersOf(*c.camera);
        parameters.cameraReference.restricted = c.restricted;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(nullptr, results);
        CullResults::Destroy(results);
        EXPECT_EQ(c.ownCameras, own.GetCameraCount());
        EXPECT_EQ(0u, stray.GetCameraCount());
    }
    SetTerrainManagerModule(previous);
}

// A cull restricted to the camera's own renderers updates none of the camera's culling
// groups; an unrestricted one does.
TEST_F(ScriptableCullTest, ARestrictedCullLeavesTheCamerasCullingGroupsAlone)
{
    Camera* camera = AddCamera();
    // One sphere as x, y, z and radius: centre (0, 1, 0), radius 1, straight ahead of the camera.
    // The array is declared outside the loop and so outlives each group made from it.
    std::vector<float> spheres = {0, 1, 0, 1};
    for (const int32_t restricted : {1, 0})
    {
        SCOPED_TRACE(restricted);
        // A new group for each round, so visibility found by one cull cannot be mistaken for the
        // result of the other.
        CullingGroup* group = CullingGroup::Init(nullptr);
        group->SetBoundingSpheres(spheres.data(), 1);
        group->SetTargetCamera(camera->GetInstanceID());
        ScriptableCullingParameters parameters = ParametersOf(*camera);
        parameters.cameraReference.restricted = restricted;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(nullptr, results);
        CullResults::Destroy(results);
        // The sphere is in view in both rounds, so an invisible result in the restricted one means
        // the group was not updated.
        EXPECT_EQ(restricted == 0, group->IsVisible(0));
        CullingGroup::Dispose(group);
        // The queue is emptied within the same round, before the next cull starts.
        GetCullingGroupManagerPtr()->FreeQueuedGroups();
    }
}

// A cull restricted to the camera's own renderers culls only the draws queued for that
// camera: neither the scene's renderers nor the draws queued for every camera.
TEST_F(ScriptableCullTest, ARestrictedCullTakesOnlyTheCamerasOwnQueuedDraws)
{
    // Noted before the create call, so that the test later destroys the manager only if there was
    // none when it began.
    const bool ownsIntermediates = GetIntermediateRendererManager() == nullptr;
    CreateIntermediateRendererManager();
    Camera* camera = AddCamera();
    Mesh* mesh = NewTestObject<Mesh>();
    // A triangle in the z = 0 plane. The scene's renderer draws it at (0, 1, 0) and the queued
    // draws at the origin, all ahead of the camera, so whatever is missing from a list was left
    // out by the restriction and not by the planes.
    const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    Material* material = NewTestObject<Material>();
    GameObject* object = Add("renderer", Vector3f(0, 1, 0));
    static_cast<MeshFilter*>(AddComponent(*object, &MeshFilter::s_TypeRecord, nullptr, nullptr))->SetSharedMesh(mesh);
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*object, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    renderer->SetMaterialCount(1);
    renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
    const int32_t id = material->GetInstanceID();
    // The last argument names the camera: 0 queues the draw for every camera, while the second
    // call below ties it to this one.
    ASSERT_NE(AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, id, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0), nullptr);
    ASSERT_NE(AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, id, 0, 1, 1, 0, kIntermediateDefaultSceneMask, camera->GetInstanceID()),
        nullptr);
    // Both rounds use the same queued draws, so the camera's own draw must still be there for the
    // second cull.
    for (const int32_t restricted : {0, 1})
    {
        SCOPED_TRACE(restricted);
        ScriptableCullingParameters parameters = ParametersOf(*camera);
        parameters.cameraReference.restricted = restricted;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(nullptr, results);
        const uint32_t scene = restricted != 0 ? 0u : 1u;
        // The two lists are added up because it does not matter here whether the renderer counts
        // as static or dynamic, only that it is seen once or not at all.
        EXPECT_EQ(scene, results->visibleLists[kCullSourceOcclusionStatic].count + results->visibleLists[kCullSourceDynamic].count);
        EXPECT_EQ(scene, results->visibleLists[kCullSourceGlobalIntermediate].count);
        EXPECT_EQ(1u, results->visibleLists[kCullSourceCameraIntermediate].count);
        CullResults::Destroy(results);
    }
    GetRendererRegistryPtr()->Clear();
    if (ownsIntermediates)
        DestroyIntermediateRendererManager();
    // The material and the mesh were not made through Add, so TearDown does not know them and they
    // are destroyed here.
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(mesh);
}

// The lights in view are listed in the active-light order with what scripts read of
// them; a light outside the planes is not; the light index map starts as the identity,
// and a map shorter than the visible lights changes nothing.
TEST_F(ScriptableCullTest, VisibleLightsAndTheirIndexMap)
{
    Camera* camera = AddCamera();
    Light* sun = AddLight(kLightDirectional, Vector3f(0, 5, 0));
    Light* spot = AddLight(kLightSpot, Vector3f(0, 1, 0));
    spot->SetSpotAngle(40.0f);
    // With a range of 6 this light reaches from z = -46 to -34, well behind the camera at z = -10.
    AddLight(kLightPoint, Vector3f(0, 1, -40));
    CullResults* results = CullResults::Cull(context, ParametersOf(*camera));
    ASSERT_NE(nullptr, results);
    // Given to the context instead of being destroyed here, since the results are still read
    // below.
    context.AddCullResults(results);
    dynamic_array<ScriptVisibleLight> visible(kMemTempAlloc);
    results->FillVisibleLightLists(0, visible);
    ASSERT_EQ(2u, visible.size()) << "the point light behind the camera is outside";
    EXPECT_EQ(2, results->GetVisibleLightCount());
    EXPECT_EQ(sun->GetInstanceID(), visible[0].instanceID) << "directional lights lead";
    EXPECT_EQ(kLightDirectional, visible[0].lightType);
    EXPECT_EQ(spot->GetInstanceID(), visible[1].instanceID);
    EXPECT_EQ(kLightSpot, visible[1].lightType);
    EXPECT_EQ(6.0f, visible[1].range);
    EXPECT_EQ(40.0f, visible[1].spotAngle);
    EXPECT_EQ(Vector3f(0, 1, 0), visible[1].localToWorld.GetPosition());
    EXPECT_EQ(spot->GetLightData().finalColor, visible[1].finalColor);

    dynamic_array<int32_t> map(kMemTempAlloc);
    results->GetLightIndexMap(map);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), std::vector<int32_t>(map.begin(), map.end()));
    // One entry for two visible lights is too short: the call returns false and the identity map
    // stays whole, without the 7 in its first place.
    const int32_t shorter[] = {7};
    EXPECT_FALSE(results->SetLightIndexMap(shorter, 1));
    results->GetLightIndexMap(map);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), std::vector<int32_t>(map.begin(), map.end()));
    // Longer than needed is accepted: the first two entries are used and the 5 is ignored. The -1
    // is stored as it is, not turned into an index.
    const int32_t renumbered[] = {1, -1, 5};
    EXPECT_TRUE(results->SetLightIndexMap(renumbered, 3));
    results->GetLightIndexMap(map);
    EXPECT_EQ((std::vector<int32_t>{1, -1}), std::vector<int32_t>(map.begin(), map.end())) << "one entry per visible light is read";
}

// The scene pass is told the camera's velocity the parameters carry (stretched particles
// are drawn against it).
TEST_F(ScriptableCullTest, TheCameraVelocityReachesTheScenePass)
{
    Camera* camera = AddCamera();
    ScriptableCullingParameters parameters = ParametersOf(*camera);
    EXPECT_EQ(camera->GetVelocity(), parameters.velocity);
    // Replaced by a value the camera does not supply, so finding it in the results shows that the
    // cull took it from the parameters and did not ask the camera again.
    parameters.velocity = Vector3f(1.5f, -2.0f, 4.0f);
    CullResults* results = CullResults::Cull(context, parameters);
    ASSERT_NE(nullptr, results);
    context.AddCullResults(results);
    EXPECT_EQ(Vector3f(1.5f, -2.0f, 4.0f), results->sceneCullingParameters.cameraVelocity);
}

// A cull with no lights lists none.
TEST_F(ScriptableCullTest, NoLightsListNone)
{
    Camera* camera = AddCamera();
    CullResults* results = CullResults::Cull(context, ParametersOf(*camera));
    ASSERT_NE(nullptr, results);
    context.AddCullResults(results);
    dynamic_array<ScriptVisibleLight> lights(kMemTempAlloc);
    // Both light lists that can be chosen must come out empty, and so must the count.
    for (int32_t which : {0, 1})
    {
        results->FillVisibleLightLists(which, lights);
        EXPECT_TRUE(lights.empty()) << which;
    }
    EXPECT_EQ(0, results->GetVisibleLightCount());
}

// The probes in view by sort mode: none keeps the probe manager's order, importance
// ascends, size puts larger boxes first, and equal keys keep the visible order.
TEST_F(ScriptableCullTest, ReflectionProbesBySortMode)
{
    Camera* camera = AddCamera();
    // Sizes and importances are chosen to tie in pairs: `small` and `sameSize` share the size 2,
    // `large` and `sameSize` the importance 1. The ties show whether the sort keeps the visible
    // order.
    const int32_t small = AddProbe(Vector3f(-2, 1, 0), 2.0f, 2)->GetInstanceID();
    const int32_t large = AddProbe(Vector3f(2, 1, 0), 6.0f, 1)->GetInstanceID();
    const int32_t sameSize = AddProbe(Vector3f(0, 1, 4), 2.0f, 1)->GetInstanceID();
    // Behind the camera, so it must not appear in any of the orders; its ID is not kept.
    AddProbe(Vector3f(0, 1, -40), 2.0f, 1);
    struct Case
    {
        int32_t mode;
        std::vector<int32_t> order;
    };
    // Mode 1 sorts by importance: `large` and `sameSize` (both 1) keep their order ahead of
    // `small` (2). Mode 2 sorts by size: 6 leads, then the two of size 2 in visible order. Mode 3
    // gives the same order as mode 1 here, because the larger of the two equally important probes
    // already comes first.
    const Case cases[] = {
        {0, {small, large, sameSize}},
        {1, {large, sameSize, small}},
        {2, {large, small, sameSize}},
        {3, {large, sameSize, small}},
    };
    for (const Case& c : cases)
    {
        ScriptableCullingParameters parameters = ParametersOf(*camera);
        parameters.reflectionProbeSortMode = c.mode;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(nullptr, results);
        context.AddCullResults(results);
        dynamic_array<ScriptVisibleReflectionProbe> probes(kMemTempAlloc);
        results->FillVisibleReflectionProbes(parameters, probes);
        std::vector<int32_t> order;
        for (const ScriptVisibleReflectionProbe& probe : probes)
            order.push_back(probe.instanceID);
        EXPECT_EQ(c.order, order) << "mode " << c.mode;
    }
    // The sort mode is left as the camera's parameters give it. `large` is expected at index 1,
    // which is its place in the unsorted order; each of the other modes would put it first.
    ScriptableCullingParameters parameters = ParametersOf(*camera);
    CullResults* results = CullResults::Cull(context, parameters);
    ASSERT_NE(nullptr, results);
    context.AddCullResults(results);
    dynamic_array<ScriptVisibleReflectionProbe> probes(kMemTempAlloc);
    results->FillVisibleReflectionProbes(parameters, probes);
    ASSERT_EQ(3u, probes.size());
    // The box of side 6 has extents of 3, and the position is the probe's own, so entry 1 is
    // described by its own data.
    EXPECT_EQ(Vector3f(3, 3, 3), probes[1].bounds.m_Extent);
    EXPECT_EQ(Vector3f(2, 1, 0), probes[1].localToWorld.GetPosition());
    EXPECT_EQ(1, probes[1].importance);
}
