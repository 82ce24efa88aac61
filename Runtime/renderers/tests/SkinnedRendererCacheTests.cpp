/*
 * Checks the transform cache that the skinned renderer manager keeps for a renderer: which nodes
 * it lists, the matrices and bounds computed from it, and when it is thrown away. The fixture
 * builds a small rig and asks the manager for the cache of its renderer's slot. Tests then compare
 * what the cache gives with the same values taken straight from the transforms. The manager is
 * shared by the whole process, so tests reach a renderer through its slot and tear down the
 * objects they made. The later tests cover two renderers under one root, the batched bounds
 * update, and where the temporary node matrices are allocated.
 */
#include "Runtime/renderers/SkinnedMeshRendererManager.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/renderers/RendererUpdateManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace skinned_cache_tests
{
// Builds an active object with a transform. The transform goes on before Awake, and the parent is
// set after it, through that same transform. Nothing here remembers the object, so a caller has to
// pass it to Keep or destroy it itself.
GameObject* MakeRigObject(const char* name, Transform* parent)
{
    GameObject* gameObject = NewTestObject<GameObject>();
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    gameObject->AddComponentAtFront(NewTransform());
    gameObject->Awake(kAwakeDefault);
    if (parent != nullptr)
        gameObject->QueryComponent<Transform>()->SetParent(parent);
    return gameObject;
}

// Compares the 16 elements in storage order with an absolute tolerance of 1e-5. The checks are
// non-fatal, so one wrong matrix reports each element that differs and the test goes on.
void ExpectMatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m_Data[i], actual.m_Data[i], 1e-5f) << what << " element " << i;
}

void ExpectVectorNear(const Vector3f& expected, const Vector3f& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

// A rig under one root: rig -> {body (the renderer), a -> b, c}. The renderer's bones
// are b, c, a (in that order) and its mesh has one vertex wholly on each bone, with
// identity bind poses. The root is moved, turned and scaled by 2.
class SkinnedRendererCacheTest : public ::testing::Test
{
protected:
    // Order matters here: objects come first, then their local transforms, then the renderer with
    // its mesh and bones, because the bones are handed over as instance ids of transforms that
    // must already exist.
    void SetUp() override
    {
        rig = Keep(MakeRigObject("rig", nullptr));
        Transform* rigTransform = rig->QueryComponent<Transform>();
        body = Keep(MakeRigObject("body", rigTransform));
        a = Keep(MakeRigObject("a", rigTransform));
        b = Keep(MakeRigObject("b", a->QueryComponent<Transform>()));
        c = Keep(MakeRigObject("c", rigTransform));
        // The quaternion is a 45-degree turn about y, and the scale doubles local offsets. Bone a
        // at local (0, 1, 0) therefore lies at world (10, 2, 0), and b, one further up, at (10, 4,
        // 0). The turn leaves both unchanged because they sit on its axis.
        rigTransform->SetLocalPositionRotationScale(Vector3f(10, 0, 0), Quaternionf(0, 0.3826834f, 0, 0.9238795f),
            Vector3f(2, 2, 2));
        TransformOf(a).SetLocalPosition(Vector3f(0, 1, 0));
        TransformOf(b).SetLocalPosition(Vector3f(0, 1, 0));
        TransformOf(c).SetLocalPosition(Vector3f(1, 0, 0));
        TransformOf(b).SetLocalRotation(Quaternionf(0.3826834f, 0, 0, 0.9238795f));

        renderer = static_cast<SkinnedMeshRenderer*>(AddComponent(*body, &SkinnedMeshRenderer::s_TypeRecord));
        mesh = NewMeshTestObject<Mesh>();
        const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        // Default-constructed matrices are the identity, so a skin matrix built with these poses
        // is just the root matrix times the bone's world matrix.
        const Matrix4x4f poses[3];
        mesh->SetBindposes(poses, 3);
        BoneWeights4 weights[3];
        // Vertex v hangs wholly on bone v, so a bone's box is the single point of its vertex.
        // Tests that count boxes or look for one bone's reach rely on this one-to-one pairing.
        for (int v = 0; v < 3; ++v)
            weights[v].weight[0] = 1, weights[v].boneIndex[0] = v;
        mesh->SetBoneWeights(weights, 3);
        renderer->SetMesh(mesh);
        dynamic_array<int32_t> bones(kMemTempAlloc);
        // Bone 0 is b, whose parent a comes last as bone 2. A child listed before its parent makes
        // the cache work out the ancestor order itself instead of copying the bone order.
        for (GameObject* bone : {b, c, a})
            bones.push_back(TransformOf(bone).GetInstanceID());
        renderer->SetBones(bones);
        renderer->SetLocalAABB(AABB(Vector3f(0, 1, 0), Vector3f(1, 2, 1)));
    }
    // Walks backwards, so later objects go first. Parentage can still cut across that order: when
    // c has been moved under an object kept after it, destroying that object takes c along, and
    // the later lookup of c's id finds nothing and skips it.
    void TearDown() override
    {
        // Destroying a parent destroys its children: go by instance id.
        for (size_t i = objects.size(); i-- > 0;)
            if (Object* object = InstanceIDToObject(objectIDs[i]))
                DestroyObjectImmediate(object);
        // The mesh goes last, once the objects whose renderers use it are gone.
        DestroyObjectImmediate(mesh);
    }
    // Registers an object for TearDown and returns it, so creation and registration fit in one
    // expression. The pointer and id lists grow together and share indices.
    GameObject* Keep(GameObject* gameObject)
    {
        objects.push_back(gameObject);
        objectIDs.push_back(gameObject->GetInstanceID());
        return gameObject;
    }
    // Dereferences the query result without a check, so it may only be used on objects that have a
    // transform, as those from MakeRigObject do.
    static Transform& TransformOf(GameObject* gameObject) { return *gameObject->QueryComponent<Transform>(); }
    // Reads the index from the transform at each call instead of storing it, so a test that
    // re-parents objects compares against their present place in the hierarchy.
    static uint32_t IndexOf(GameObject* gameObject) { return TransformOf(gameObject).GetTransformAccess().index; }
    SkinnedMeshRendererManager& Manager() { return *SkinnedMeshRendererManager::Get(); }
    // The renderer's place in the manager, which is also its bit in the manager's bit sets. It is
    // -1 when the renderer is not registered.
    int32_t Slot() const { return renderer->GetManagerIndex(); }
    // Builds the cache if one is due and returns what the manager then holds, which is null when
    // the bones do not allow a cache. The manager owns the result, and a structural change or
    // InvalidateCache ends its use, so fetch it again after either.
    const SkinnedRendererCache* Build()
    {
        Manager().BuildCacheIfDue(Slot());
        return Manager().GetCache(Slot());
    }
    // The reference values, read from the transforms without the cache. The order b, c, a must
    // match the bones given in SetUp, since tests compare entry i with bone i; a test that sets
    // other bones cannot use this.
    std::vector<Matrix4x4f> UncachedBoneMatrices()
    {
        std::vector<Matrix4x4f> out;
        for (GameObject* bone : {b, c, a})
            out.push_back(TransformOf(bone).GetLocalToWorldMatrix());
        return out;
    }

    std::vector<GameObject*> objects;
    // Ids are recorded at creation because they can still be looked up after the object is gone,
    // while the pointer at the same index must then not be touched.
    std::vector<int32_t> objectIDs;
    GameObject* rig = nullptr;
    GameObject* body = nullptr;
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    GameObject* c = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Mesh* mesh = nullptr;
};
} // namespace skinned_cache_tests

using skinned_cache_tests::SkinnedRendererCacheTest;

TEST_F(SkinnedRendererCacheTest, NodesListSharedAncestorsOnceBeforeTheirDescendantsInTheOrderBonesReachThem)
{
    ASSERT_NE(-1, Slot());
    const SkinnedRendererCache* cache = Build();
    ASSERT_NE(nullptr, cache);
    // A successful build clears the renderer's invalid bit; the test with a bone in another
    // hierarchy shows the bit staying set when no cache results.
    EXPECT_FALSE(Manager().GetCacheInvalid().IsSet(Slot()));
    // Bone b reaches rig, a, b; bone c adds only itself; bone a is already listed.
    const uint32_t transforms[5] = {0, IndexOf(rig), IndexOf(a), IndexOf(b), IndexOf(c)};
    // Entries are node numbers, not transform indices: a (node 2) has parent 1, the rig, and b
    // (node 3) has parent 2. Parents come before their children, so one forward pass over the
    // nodes can use a parent's finished matrix.
    const uint32_t parents[5] = {0, 0, 1, 2, 1};
    // A fatal check, because the loop below reads five entries and must not run on a shorter list.
    ASSERT_EQ(5u, cache->nodeCount);
    for (uint32_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ(transforms[k], cache->nodeTransforms[k]) << k;
        EXPECT_EQ(parents[k], cache->parents[k]) << k;
    }
    ASSERT_EQ(3u, cache->boneCount);
    // Maps bone order to node order: bone 0 is b at node 3, bone 1 is c at node 4, bone 2 is a at
    // node 2.
    EXPECT_EQ(3u, cache->boneNodes[0]);
    EXPECT_EQ(4u, cache->boneNodes[1]);
    EXPECT_EQ(2u, cache->boneNodes[2]);
    EXPECT_EQ(1, cache->anyBoneResolved);
    EXPECT_EQ(1, cache->skinned);
    // The lowest transform above the body and every bone is the rig.
    EXPECT_EQ(rig->GetInstanceID(), cache->rootInstanceID);
    EXPECT_EQ(int32_t(IndexOf(body)), cache->rendererIndex);
    // No root bone was set, so the renderer's own transform stands in for it and both indices
    // agree.
    EXPECT_EQ(int32_t(IndexOf(body)), cache->rootBoneIndex);
    EXPECT_EQ(0, cache->boundsFromBones);
}

TEST_F(SkinnedRendererCacheTest, CachedBoneAndSkinMatricesEqualThoseOfTheTransforms)
{
    // Taken before the cache is built, so the reference cannot depend on anything the build does.
    const std::vector<Matrix4x4f> expected = UncachedBoneMatrices();
    ASSERT_NE(nullptr, Build());
    Matrix4x4f out[3];
    ASSERT_TRUE(SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*renderer, out, 3));
    for (int i = 0; i < 3; ++i)
        skinned_cache_tests::ExpectMatrixNear(expected[size_t(i)], out[i], "bone world matrix");

    // Moving a bone changes no structure: the cache stays and follows it.
    TransformOf(b).SetLocalPosition(Vector3f(0, 3, 1));
    // Asks GetCache directly instead of Build, since a build would hide the loss of the old cache
    // by making a new one.
    ASSERT_NE(nullptr, Manager().GetCache(Slot()));
    const std::vector<Matrix4x4f> moved = UncachedBoneMatrices();
    Matrix4x4f root;
    // A turned root with uneven scale, together with poses that differ per bone, makes the order
    // of multiplication show: swapping root, bone and pose would change the result.
    root.SetTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0.6f, 0.8f), Vector3f(1, 1, 3));
    Matrix4x4f poses[3];
    poses[1].SetTranslate(Vector3f(0, -1, 0));
    poses[2].SetScale(Vector3f(2, 1, 1));
    ASSERT_TRUE(SkinnedMeshRendererManager::CalculateSkinMatrices(*renderer, root, poses, out, 3));
    for (int i = 0; i < 3; ++i)
        skinned_cache_tests::ExpectMatrixNear(root * moved[size_t(i)] * poses[i], out[i], "skin matrix");

    // More than the cache's bones: false, and out is left as it was.
    Matrix4x4f four[4];
    // A marker in the last slot, while slot 0 stays the identity. Bone b lies well away from the
    // origin, so a partial write before the count check would move slot 0 from (0, 0, 0).
    four[3].SetTranslate(Vector3f(7, 7, 7));
    const Matrix4x4f poses4[4];
    EXPECT_FALSE(SkinnedMeshRendererManager::CalculateSkinMatrices(*renderer, root, poses4, four, 4));
    EXPECT_FALSE(SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*renderer, four, 4));
    EXPECT_EQ(Vector3f(7, 7, 7), four[3].GetPosition());
    EXPECT_EQ(Vector3f(0, 0, 0), four[0].GetPosition());
}

TEST_F(SkinnedRendererCacheTest, AMissingBoneTakesTheRootMatrix)
{
    dynamic_array<int32_t> bones(kMemTempAlloc);
    bones.push_back(TransformOf(b).GetInstanceID());
    // Id 0 names no object. The bone keeps its place in the list, so the bones after it keep their
    // numbers.
    bones.push_back(0);
    bones.push_back(TransformOf(a).GetInstanceID());
    renderer->SetBones(bones);
    const SkinnedRendererCache* cache = Build();
    ASSERT_NE(nullptr, cache);
    // A bone that does not resolve points at node 0, which contributes the identity. Its skin
    // matrix is then root * identity * identity pose, which is exactly the root matrix expected
    // below.
    EXPECT_EQ(0u, cache->boneNodes[1]);
    Matrix4x4f root;
    root.SetTranslate(Vector3f(0, 0, 5));
    const Matrix4x4f poses[3];
    Matrix4x4f out[3];
    ASSERT_TRUE(SkinnedMeshRendererManager::CalculateSkinMatrices(*renderer, root, poses, out, 3));
    skinned_cache_tests::ExpectMatrixNear(root, out[1], "missing bone");
}

TEST_F(SkinnedRendererCacheTest, ABoneInAnotherHierarchyLeavesNoCacheAndTheBoundsStillUpdate)
{
    GameObject* elsewhere = Keep(skinned_cache_tests::MakeRigObject("elsewhere", nullptr));
    // The bones now lie under two different roots, the rig and this new object, so no single
    // ancestor covers them.
    TransformOf(c).SetParent(&TransformOf(elsewhere));
    TransformOf(elsewhere).SetPosition(Vector3f(0, 50, 0));
    EXPECT_EQ(nullptr, Build());
    EXPECT_TRUE(Manager().GetCacheInvalid().IsSet(Slot()));

    // The manager and the renderer are told separately, and the tests that want bounds from the
    // bones set both to the same value.
    Manager().SetUpdateWhenOffscreen(*renderer, true);
    renderer->SetUpdateWhenOffscreen(true);
    // One word of bits with just this renderer's bit set, which requires its slot to be below 32.
    // In slot 0, for example, the word is 1 and the count passed next is also 1.
    uint32_t bits = 1u << Slot();
    Manager().UpdateRemainingBounds(&bits, Slot() + 1, nullptr, 1);
    // Bone c's vertex at (1, 0, 0) of its bind space, now 50 up.
    const AABB& world = renderer->GetTransformInfoInternal().worldAABB;
    // Separates bone bounds from the local box: that box reaches only (1 + 2) * 2 = 6 in y under
    // the rig's scale, and bones a and b stay near the rig. A top above 49 needs bone c's vertex.
    EXPECT_GT(world.m_Center.y + world.m_Extent.y, 49.f);
}

TEST_F(SkinnedRendererCacheTest, BoneBoxesSkipEmptyOnesAndAllEmptyLeavesNone)
{
    struct Case
    {
        const char* name;
        int weightedVertices;
        int32_t boundsCount;
    };
    // The last number is how many bone boxes the cache should keep. A bone with one vertex has a
    // box of zero size, which still counts; a bone without weighted vertices has none.
    const Case cases[] = {{"every bone holds a vertex", 3, 3}, {"only bone 0 does", 1, 1}, {"none does", 0, 0}};
    for (const Case& test : cases)
    {
        BoneWeights4 weights[3];
        for (int v = 0; v < 3; ++v)
        {
            weights[v].boneIndex[0] = v;
            weights[v].weight[0] = v < test.weightedVertices ? 1.f : 0.f;
        }
        mesh->SetBoneWeights(weights, 3);
        // Build makes a cache only when one is due, so the former case's cache is dropped first
        // and the count comes from the weights just set.
        Manager().InvalidateCache(*renderer);
        Manager().SetUpdateWhenOffscreen(*renderer, true);
        renderer->SetUpdateWhenOffscreen(true);
        const SkinnedRendererCache* cache = Build();
        ASSERT_NE(nullptr, cache) << test.name;
        // Stays 1 even when no bone has a box: the flag records the way bounds are computed, while
        // boundsCount tells how many boxes there are to use.
        EXPECT_EQ(1, cache->boundsFromBones) << test.name;
        EXPECT_EQ(test.boundsCount, cache->boundsCount) << test.name;
    }
}

TEST_F(SkinnedRendererCacheTest, CachedTransformAndBoundsEqualThoseFromTheTransforms)
{
    struct Case
    {
        const char* name;
        bool boneWeights;
        bool offscreen;
        bool rootBoneB;
    };
    const Case cases[] = {
        {"skinned under a scaled root: rigid matrix, scaled local box", true, false, false},
        {"no bone weights under a scaled root: full matrix", false, false, false},
        {"bounds from every bone", true, true, false},
        {"root bone below the rig", true, false, true},
        {"bounds from every bone with a root bone", true, true, true},
    };
    for (const Case& test : cases)
    {
        if (!test.boneWeights)
            mesh->SetBoneWeights(nullptr, 0);
        Manager().SetUpdateWhenOffscreen(*renderer, test.offscreen);
        renderer->SetUpdateWhenOffscreen(test.offscreen);
        renderer->SetRootBone(test.rootBoneB ? &TransformOf(b) : nullptr);
        renderer->SetLocalAABB(AABB(Vector3f(0, 1, 0), Vector3f(1, 2, 1)));
        renderer->UpdateTransformInfo();
        // A copy by value, so it survives the reset on the next line.
        const TransformInfo expected = renderer->GetTransformInfoInternal();
        // Wipes the renderer's stored result. Without this, a cached computation that forgot to
        // write a field would pass on the value left there by the reference run.
        renderer->GetTransformInfoInternal() = TransformInfo();

        const SkinnedRendererCache* cache = Build();
        ASSERT_NE(nullptr, cache) << test.name;
        AABB entry;
        // The last argument receives the bounds entry as well; its centre must agree with the
        // world box stored in the renderer.
        SkinnedMeshRendererManager::CalculateTransformAndBounds(*renderer, *cache, &entry);
        const TransformInfo& actual = renderer->GetTransformInfoInternal();
        SCOPED_TRACE(test.name);
        skinned_cache_tests::ExpectMatrixNear(expected.worldMatrix, actual.worldMatrix, "world matrix");
        EXPECT_EQ(expected.transformType, actual.transformType);
        skinned_cache_tests::ExpectVectorNear(expected.worldAABB.m_Center, actual.worldAABB.m_Center, "world centre");
        skinned_cache_tests::ExpectVectorNear(expected.worldAABB.m_Extent, actual.worldAABB.m_Extent, "world extent");
        skinned_cache_tests::ExpectVectorNear(expected.localAABB.m_Center, actual.localAABB.m_Center, "local centre");
        skinned_cache_tests::ExpectVectorNear(expected.localAABB.m_Extent, actual.localAABB.m_Extent, "local extent");
        skinned_cache_tests::ExpectVectorNear(actual.worldAABB.m_Center, entry.m_Center, "bounds entry");
    }
}

TEST_F(SkinnedRendererCacheTest, TwoRenderersOfOneRootShareItsInterestAndARebuildAfterItChangesFindsTheNewStructure)
{
    // The second renderer uses the same bones and hangs under the same rig, so both caches have
    // the rig as their root.
    GameObject* second = Keep(skinned_cache_tests::MakeRigObject("second body", &TransformOf(rig)));
    auto* other = static_cast<SkinnedMeshRenderer*>(AddComponent(*second, &SkinnedMeshRenderer::s_TypeRecord));
    other->SetMesh(mesh);
    other->SetBones(renderer->GetBones());
    other->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    ASSERT_NE(nullptr, Build());
    Manager().BuildCacheIfDue(other->GetManagerIndex());
    ASSERT_NE(nullptr, Manager().GetCache(other->GetManagerIndex()));

    TransformHierarchyChangeDispatch& dispatch = *GetTransformHierarchyChangeDispatch();
    const int32_t system = SkinnedMeshRendererManager::GetRootSystem();
    // Asks the dispatcher whether the manager's root system still listens to the rig. The access
    // is fetched on each call, so the answer refers to the rig's current hierarchy and index.
    auto rootWatched = [&] {
        const TransformAccess access = TransformOf(rig).GetTransformAccess();
        return dispatch.IsSystemInterested(*access.hierarchy, access.index, system);
    };
    EXPECT_TRUE(rootWatched());
    Manager().InvalidateCache(*other);
    // The first renderer's cache still needs the root, so dropping one of the two must leave the
    // interest in place. It ends with the second drop below; clearing it early would leave the
    // remaining cache blind to structural changes.
    EXPECT_TRUE(rootWatched());
    Manager().InvalidateCache(*renderer);
    EXPECT_FALSE(rootWatched());

    // Re-parenting bone b under c: the next build lists c before b.
    ASSERT_NE(nullptr, Build());
    TransformOf(b).SetParent(&TransformOf(c));
    EXPECT_EQ(nullptr, Manager().GetCache(Slot())) << "a change below the root throws the cache away";
    const SkinnedRendererCache* cache = Build();
    ASSERT_NE(nullptr, cache);
    // Follows bone 0 from its node to that node's parent and on to the parent's transform, which
    // must now be c instead of a.
    EXPECT_EQ(IndexOf(c), cache->nodeTransforms[cache->parents[cache->boneNodes[0]]]);
    Matrix4x4f out[3];
    ASSERT_TRUE(SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*renderer, out, 3));
    skinned_cache_tests::ExpectMatrixNear(UncachedBoneMatrices()[0], out[0], "bone b under c");
}

TEST_F(SkinnedRendererCacheTest, TheBoundsUpdateComputesCachedRenderersOnWorkersAndChangedOnesOnce)
{
    // Several cached renderers pending, one of which also had its transform changed.
    std::vector<SkinnedMeshRenderer*> renderers{renderer};
    for (const char* name : {"body 1", "body 2", "body 3"})
    {
        GameObject* extra = Keep(skinned_cache_tests::MakeRigObject(name, &TransformOf(rig)));
        auto* more = static_cast<SkinnedMeshRenderer*>(AddComponent(*extra, &SkinnedMeshRenderer::s_TypeRecord));
        more->SetMesh(mesh);
        more->SetBones(renderer->GetBones());
        more->SetRootBone(&TransformOf(c));
        more->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        renderers.push_back(more);
    }
    // The first renderer gets bone a as its root bone while the extra three use c, so moving a
    // later can affect just the one the job has handled.
    renderer->SetRootBone(&TransformOf(a));
    for (SkinnedMeshRenderer* each : renderers)
        Manager().GetPendingBounds().Set(each->GetManagerIndex(), true);

    // Preparation returns data allocated under the given label; FinishBoundsUpdate gets the same
    // label and must follow it.
    RendererUpdateJobData* data = SkinnedMeshRendererManager::PrepareBoundsUpdate(nullptr, kMemTempAlloc);
    for (SkinnedMeshRenderer* each : renderers)
        ASSERT_NE(nullptr, Manager().GetCache(each->GetManagerIndex())) << "the preparation builds the caches";
    // The frame number travels with the data and must come back as lastUpdateFrame in the
    // renderers that the remaining pass computes.
    data->frame = 3;
    const TransformAccess changed = TransformOf(body).GetTransformAccess();
    // Called directly with a list of one change, so the job's part runs on this thread and is
    // finished before the next line reads its result.
    SkinnedMeshRendererManager::UpdateBoundsJob(data, 0, &changed, 0, 1);
    // The job computed the changed renderer: moving its root now must not show up,
    // since the remaining pass leaves it alone.
    const Matrix4x4f fromJob = renderer->GetTransformInfoInternal().worldMatrix;
    // A second computation would be easy to see: bone a goes from local y 1 to 9, which is world y
    // 2 to 18 under the rig's scale of 2.
    TransformOf(a).SetLocalPosition(Vector3f(0, 9, 0));
    SkinnedMeshRendererManager::FinishBoundsUpdate(data, kMemTempAlloc);
    skinned_cache_tests::ExpectMatrixNear(fromJob, renderer->GetTransformInfoInternal().worldMatrix, "computed once");
    EXPECT_EQ(0, Manager().GetPendingBounds().GetSetCount());

    // Starts at 1 because entry 0 is the renderer the job computed.
    for (size_t i = 1; i < renderers.size(); ++i)
    {
        const TransformInfo& info = renderers[i]->GetTransformInfoInternal();
        // With no earlier frame to refer to, the previous matrix equals the current one, so the
        // first update implies no motion.
        skinned_cache_tests::ExpectMatrixNear(info.worldMatrix, info.prevWorldMatrix, "first matrix is also the previous");
        EXPECT_EQ(3, info.lastUpdateFrame);
        Vector3f p;
        Quaternionf q;
        TransformOf(c).GetTransformAccess().hierarchy->GetWorldPositionAndRotation(IndexOf(c), p, q);
        skinned_cache_tests::ExpectVectorNear(p, info.worldMatrix.GetPosition(), "the root bone's position");
    }
}

// The node matrices of a cache live on the stack for fewer than 32 nodes and come from
// the calling thread's temporary allocator from 32 on: run on a thread of its own, each
// computation leaves that allocator's peak at 0 or at least the matrices' bytes.
TEST_F(SkinnedRendererCacheTest, NodeMatricesOfThirtyTwoNodesOrMoreComeFromTheTemporaryAllocator)
{
    // With bounds taken from the bones, the bounds computation needs node matrices too, so the
    // three operations below face the same choice of storage.
    Manager().SetUpdateWhenOffscreen(*renderer, true);
    renderer->SetUpdateWhenOffscreen(true);
    MemoryManager& memory = GetMemoryManager();
    // The rig and node 0 come before the bones: a chain of nodes - 2 bones.
    for (const uint32_t nodes : {31u, 32u, 33u})
    {
        // For 31 nodes this gives 29 bones; 32 and 33 nodes give 30 and 31. The sizes sit just
        // below, at and just above the limit.
        const uint32_t boneCount = nodes - 2;
        dynamic_array<int32_t> bones(kMemTempAlloc);
        Transform* parent = &TransformOf(rig);
        // Each bone hangs under the one before it. Bones of earlier rounds stay under the rig, but
        // the new chain does not pass through them, so they add no nodes.
        for (uint32_t k = 0; k < boneCount; ++k)
        {
            GameObject* bone = Keep(skinned_cache_tests::MakeRigObject("chain", parent));
            TransformOf(bone).SetLocalPosition(Vector3f(0, 1, 0));
            bones.push_back(TransformOf(bone).GetInstanceID());
            parent = &TransformOf(bone);
        }
        Mesh* chainMesh = NewMeshTestObject<Mesh>();
        std::vector<Vector3f> positions(boneCount, Vector3f(0, 0, 0));
        chainMesh->SetVertices(positions.data(), boneCount);
        const uint32_t indices[3] = {0, 1, 2};
        chainMesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        const std::vector<Matrix4x4f> poses(boneCount);
        chainMesh->SetBindposes(poses.data(), boneCount);
        std::vector<BoneWeights4> weights(boneCount);
        for (uint32_t v = 0; v < boneCount; ++v)
            weights[v].weight[0] = 1, weights[v].boneIndex[0] = int32_t(v);
        chainMesh->SetBoneWeights(weights.data(), boneCount);
        renderer->SetMesh(chainMesh);
        renderer->SetBones(bones);
        Manager().InvalidateCache(*renderer);
        const SkinnedRendererCache* cache = Build();
        ASSERT_NE(nullptr, cache) << nodes;
        // Confirms the round really runs at the intended size; otherwise the peak would be judged
        // against the wrong side of the limit.
        ASSERT_EQ(nodes, cache->nodeCount);
        ASSERT_EQ(1, cache->boundsFromBones) << nodes;

        std::vector<Matrix4x4f> out(boneCount);
        const struct
        {
            const char* name;
            std::function<void()> run;
        } operations[] = {
            {"bounds", [&] { SkinnedMeshRendererManager::CalculateTransformAndBounds(*renderer, *cache, nullptr); }},
            {"bone matrices", [&] { SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*renderer, out.data(), int32_t(boneCount)); }},
            {"skin matrices",
                [&] {
                    SkinnedMeshRendererManager::CalculateSkinMatrices(*renderer, Matrix4x4f::identity, poses.data(), out.data(), int32_t(boneCount));
                }},
        };
        for (const auto& operation : operations)
        {
            size_t peak = 0;
            // A fresh thread starts with an allocator of its own, so the peak covers this one
            // operation and nothing the test did before. The join makes it safe to read the result
            // afterwards.
            std::thread worker([&] {
                memory.ThreadInitialize(256 * 1024);
                operation.run();
                // Read before ThreadCleanup, while this thread's allocator still exists. At 32
                // nodes of 16 floats the peak must be at least 2048 bytes.
                peak = TLSAllocator::GetCurrentAllocator()->GetPeakAllocatedMemorySize();
                memory.ThreadCleanup();
            });
            worker.join();
            if (nodes < 32)
                EXPECT_EQ(0u, peak) << operation.name << ", " << nodes << " nodes";
            else
                EXPECT_LE(nodes * sizeof(Matrix4x4f), peak) << operation.name << ", " << nodes << " nodes";
        }
        // The fixture's mesh goes back first, so the renderer does not refer to the chain mesh
        // when that is destroyed.
        renderer->SetMesh(mesh);
        DestroyObjectImmediate(chainMesh);
    }
}
