/*
 * Tests the skinned mesh renderer and its manager with googletest, from blend-shape weights and
 * the stored form to bounds, caches, CPU and GPU skinning, cloth and Animator-driven skeletons.
 * The fixtures build on one another: the base one owns and destroys the objects, the next puts in
 * a recording device and a two-bone mesh, and two more derive from that one to add skinning
 * switches or a fake skeleton pose job. Device, modules, settings, capabilities and the pose job
 * function are process-wide or per thread, so what a test or fixture installs it also has to take
 * out again. Jobs write the skinned vertices and matrices, so results are read after the geometry
 * frame has ended or after the record's dependency was waited for.
 */
#include "Runtime/renderers/SkinnedMeshRenderer.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/BlendShapeBinding.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace
{
// Builds an active GameObject by hand, without a scene. The caller owns it: the fixtures put it in
// their list, and a test that does not must destroy it itself.
GameObject* MakeSkinnedTestGameObject(const char* name)
{
    GameObject* gameObject = NewTestObject<GameObject>();
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    // The Transform goes in before Awake, so the object wakes with it already in place.
    gameObject->AddComponentAtFront(NewTransform());
    gameObject->Awake(kAwakeDefault);
    return gameObject;
}

// A mesh with the given number of blend-shape channels over three vertices.
Mesh* MakeShapedMesh(int channels)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 3);
    // Every channel gets the same single frame at weight 100, which moves vertex 1 by 1 along z
    // and leaves the other two vertices alone.
    const Vector3f deltas[3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int c = 0; c < channels; ++c)
    {
        // Channel names are one letter counted up from 'a': three channels are "a", "b" and "c".
        // The curve binding test relies on these names.
        const char name[2] = {char('a' + c), 0};
        // A null result means the frame was accepted; anything else fails the test that asked for
        // the mesh.
        EXPECT_EQ(nullptr, mesh->AddBlendShapeFrame(name, 100, deltas, nullptr, nullptr, 3));
    }
    return mesh;
}

// Owns the GameObjects and meshes of a test. Renderers are not listed separately, because as
// components they go with their GameObject.
class SkinnedMeshRendererTest : public ::testing::Test
{
protected:
    // GameObjects go before meshes, so that no renderer of the list is left pointing at a
    // destroyed mesh. They go in list order, which matters once one is the parent of another. A
    // test that destroys a listed object itself must also erase it from the list, or it would be
    // destroyed twice.
    void TearDown() override
    {
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        for (Mesh* mesh : meshes)
            DestroyObjectImmediate(mesh);
    }
    // Adds a renderer on a new GameObject of its own at the end of the list. The result is a
    // borrowed pointer that is valid until that GameObject is destroyed.
    SkinnedMeshRenderer* AddRenderer(const char* name = "Skinned")
    {
        GameObject* gameObject = MakeSkinnedTestGameObject(name);
        gameObjects.push_back(gameObject);
        return static_cast<SkinnedMeshRenderer*>(AddComponent(*gameObject, &SkinnedMeshRenderer::s_TypeRecord));
    }
    // Hands the mesh over to the fixture and returns it, so that a creation call can be wrapped in
    // place.
    Mesh* Keep(Mesh* mesh)
    {
        meshes.push_back(mesh);
        return mesh;
    }
    SkinnedMeshRendererManager& Manager() { return *SkinnedMeshRendererManager::Get(); }
    // A cache record for the slot's renderer with the given root (what the bounds
    // preparation builds).
    void GiveCache(SkinnedMeshRenderer& renderer, const GameObject& root)
    {
        // The record is built with placement new in labelled memory aligned to 16 bytes. Once
        // registered it is the manager's: no test frees it, and invalidating the renderer's cache
        // makes it go.
        auto* cache = new (MallocWithLabel(sizeof(SkinnedRendererCache), 16, kMemDefault)) SkinnedRendererCache();
        // The root has to be filled in before the registration, which is given nothing but the
        // slot and the record and so can learn the root only from here.
        cache->rootInstanceID = root.GetInstanceID();
        Manager().RegisterCache(renderer.GetManagerIndex(), cache);
    }

    // Kept in creation order, and indexed by position: entry 0 is the object of the first renderer
    // added.
    std::vector<GameObject*> gameObjects;
    std::vector<Mesh*> meshes;
};
}

// The weight array is sized lazily. Setting the mesh fixes the channel count, the first write
// fills the array up to that count with zeros, and an index outside the count is logged and
// dropped.
TEST_F(SkinnedMeshRendererTest, BlendShapeWeightsGrowToTheMeshsChannelsAndRefuseOtherIndices)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    renderer->SetMesh(Keep(MakeShapedMesh(5)));
    ASSERT_EQ(5, renderer->GetCachedBlendShapeCount());
    EXPECT_TRUE(renderer->GetBlendShapeWeights().empty());

    renderer->SetBlendShapeWeight(2, 50);
    // Copied into a standard vector so that the whole content can be compared with a literal at
    // once.
    const std::vector<float> grown(renderer->GetBlendShapeWeights().begin(), renderer->GetBlendShapeWeights().end());
    EXPECT_EQ((std::vector<float>{0, 0, 50, 0, 0}), grown);
    EXPECT_EQ(50.0f, renderer->GetBlendShapeWeight(2));
    // Reading outside the range gives 0 instead of failing, for an index past the end as for a
    // negative one.
    EXPECT_EQ(0.0f, renderer->GetBlendShapeWeight(7));
    EXPECT_EQ(0.0f, renderer->GetBlendShapeWeight(-1));

    // The capture starts after the reads, so the counts below belong to the two refused writes
    // alone.
    MeshLogCapture log;
    renderer->SetBlendShapeWeight(5, 1);
    renderer->SetBlendShapeWeight(-1, 1);
    EXPECT_EQ(1, log.Count("Array index (5) is out of bounds (size=5)"));
    EXPECT_EQ(1, log.Count("Array index (-1) is out of bounds (size=5)"));
    // A refused write neither grows the array nor disturbs the weight set before it.
    EXPECT_EQ(5u, renderer->GetBlendShapeWeights().size());
    EXPECT_EQ(50.0f, renderer->GetBlendShapeWeight(2));
}

// The active count is one past the index of the last weight that counts, not the number of weights
// that do.
TEST_F(SkinnedMeshRendererTest, TheActiveCountEndsAfterTheLastWeightAboveTheThreshold)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    renderer->SetMesh(Keep(MakeShapedMesh(4)));
    // In {0, 0.00005, 30, 0} the last weight that counts has index 2, so the result is 3 although
    // the two before it do not count. The limit is exclusive: 0.0001 does not count, while 0.00011
    // in the last place gives 4.
    struct Case
    {
        float weights[4];
        int32_t active;
    } cases[] = {
        {{0, 0.00005f, 30, 0}, 3},
        {{0.0001f, 0.0001f, 0, 0.00005f}, 0},
        {{0, 0, 0, 0.00011f}, 4},
        {{1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        // All four weights are written in each round, because the same renderer still carries
        // those of the case before.
        for (int i = 0; i < 4; ++i)
            renderer->SetBlendShapeWeight(i, c.weights[i]);
        EXPECT_EQ(c.active, renderer->GetActiveBlendShapeCount()) << c.weights[0] << " " << c.weights[2];
    }
    // Without a mesh no channel counts.
    renderer->SetMesh(nullptr);
    EXPECT_EQ(0, renderer->GetActiveBlendShapeCount());
}

// A new renderer reports a zero box and flags it as dirty. Reading the box does not compute one;
// that is left to the update of the transform info.
TEST_F(SkinnedMeshRendererTest, AFreshRendererHasZeroBoundsUntilTheyAreSet)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    EXPECT_TRUE(renderer->IsAABBDirty());
    EXPECT_EQ(Vector3f(0, 0, 0), renderer->GetLocalAABB().m_Center);
    EXPECT_EQ(Vector3f(0, 0, 0), renderer->GetLocalAABB().m_Extent);
    // Skinned motion vectors are on by default, which is why the tests that need them off switch
    // them off explicitly.
    EXPECT_TRUE(renderer->GetSkinnedMotionVectors());
    const AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    renderer->SetLocalAABB(box);
    // Storing a box by hand counts as knowing the bounds and ends the dirty state.
    EXPECT_FALSE(renderer->IsAABBDirty());
    EXPECT_EQ(box.m_Extent, renderer->GetLocalAABB().m_Extent);
}

// A mesh must have as many bone name hashes as bind poses before its bones can be looked up in an
// Animator's skeleton.
TEST_F(SkinnedMeshRendererTest, AMeshWhoseBoneNamesAndBindPosesDifferIsNotBound)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    Mesh* mesh = Keep(MakeShapedMesh(0));
    const Matrix4x4f poses[2];
    mesh->SetBindposes(poses, 2);
    // One hash against two bind poses. Its value does not matter here, only the number of hashes
    // does.
    mesh->GetBoneNameHashes().push_back(7);
    renderer->SetMesh(mesh);
    MeshLogCapture log;
    renderer->BindAnimator();
    EXPECT_EQ(1, log.Count("Bones do not match bindpose."));
    EXPECT_EQ(nullptr, renderer->GetBoundAnimator());
    // The second hash brings the count to 2, equal to the bind poses. The capture spans both
    // attempts, so a total that stays at 1 shows that the second one logged nothing.
    mesh->GetBoneNameHashes().push_back(8);
    renderer->BindAnimator();
    EXPECT_EQ(1, log.Count("Bones do not match bindpose.")) << "matching counts log nothing";
}

// Writes a renderer and reads it into a fresh one. Fields get values that differ from the defaults
// where the default is known, such as motion vectors off, so that a field left out of the transfer
// shows.
TEST_F(SkinnedMeshRendererTest, TheStoredFormKeepsEveryField)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    Mesh* mesh = Keep(MakeShapedMesh(2));
    renderer->SetMesh(mesh);
    renderer->SetQuality(4);
    renderer->SetUpdateWhenOffscreen(true);
    renderer->SetSkinnedMotionVectors(false);
    renderer->SetBlendShapeWeight(1, 25);
    // Bones are given and stored as instance IDs of Transforms. The renderer's own Transform
    // serves here as its single bone and as its root bone.
    dynamic_array<int32_t> bones(kMemTempAlloc);
    bones.push_back(gameObjects[0]->QueryComponent<Transform>()->GetInstanceID());
    renderer->SetBones(bones);
    renderer->SetRootBone(gameObjects[0]->QueryComponent<Transform>());
    renderer->SetLocalAABB(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));

    SkinnedMeshRenderer* loaded = NewMeshTestObject<SkinnedMeshRenderer>();
    // The bytes are written directly and read back by way of a type tree generated from the same
    // object, so both ways of transfer have to agree on order and layout.
    ReadThroughTree(*loaded, "SkinnedMeshRenderer", GenerateTree(*renderer, "SkinnedMeshRenderer"), WriteDirect(*renderer));
    EXPECT_EQ(mesh->GetInstanceID(), loaded->GetMeshPPtr());
    EXPECT_EQ(4, loaded->GetQuality());
    EXPECT_TRUE(loaded->GetUpdateWhenOffscreen());
    EXPECT_FALSE(loaded->GetSkinnedMotionVectors());
    ASSERT_EQ(1u, loaded->GetBones().size());
    EXPECT_EQ(bones[0], loaded->GetBones()[0]);
    EXPECT_EQ(bones[0], loaded->GetRootBonePPtr());
    // Setting weight 1 grew the array to the two channels of the mesh, so both entries are stored.
    ASSERT_EQ(2u, loaded->GetBlendShapeWeights().size());
    EXPECT_EQ(25.0f, loaded->GetBlendShapeWeights()[1]);
    EXPECT_EQ(Vector3f(4, 5, 6), loaded->GetStoredAABB().m_Extent);
    EXPECT_FALSE(loaded->IsAABBDirty());
    // The loaded renderer sits on no GameObject, so the fixture's list does not cover it.
    DestroyObjectImmediate(loaded);

    // The stored box's two vectors are math nodes of the type tree, down to x, y and z.
    const TypeTree tree = GenerateTree(*renderer, "SkinnedMeshRenderer");
    // Looks through the direct children only and returns an empty iterator, which converts to
    // false, when none has the name.
    auto child = [](TypeTreeIterator node, const char* name) {
        for (TypeTreeIterator c = node.FirstChild(); c; c = c.NextSibling())
            if (std::strcmp(c.GetName(), name) == 0)
                return c;
        return TypeTreeIterator();
    };
    TypeTreeIterator box = child(tree.Root(), "m_AABB");
    ASSERT_TRUE(bool(box));
    EXPECT_STREQ("AABB", box.GetTypeName());
    EXPECT_EQ(0u, box->m_MetaFlag & 0x200000u) << "only the vectors";
    for (const char* name : {"m_Center", "m_Extent"})
    {
        TypeTreeIterator vector = child(box, name);
        ASSERT_TRUE(bool(vector)) << name;
        EXPECT_STREQ("Vector3f", vector.GetTypeName());
        // The flag is masked out of the word, so other flags on the node do not affect the result.
        // It is checked on the vector and on its last component, to show that it reaches the
        // leaves.
        EXPECT_EQ(0x200000u, vector->m_MetaFlag & 0x200000u) << name;
        EXPECT_EQ(0x200000u, child(vector, "z")->m_MetaFlag & 0x200000u) << name;
    }
}

// A slot index outlives the renderer that held it, so whatever the manager keeps for a slot has to
// be reset between two owners.
TEST_F(SkinnedMeshRendererTest, FreedSlotsAreReusedAndStartInvalidAndHidden)
{
    SkinnedMeshRendererManager& manager = Manager();
    SkinnedMeshRenderer* first = AddRenderer("first");
    SkinnedMeshRenderer* second = AddRenderer("second");
    const int32_t slot = first->GetManagerIndex();
    ASSERT_NE(-1, slot);
    EXPECT_NE(slot, second->GetManagerIndex());
    // The slot is made visible and given a cache first, so that the checks on the next owner can
    // tell a reset from a state that was never set.
    manager.SetVisible(*first, true);
    // The root is the second renderer's object, which stays alive when the first renderer is
    // destroyed below.
    GiveCache(*first, *gameObjects[1]);
    // Registering a cache is what clears the slot's invalid bit.
    EXPECT_FALSE(manager.GetCacheInvalid().IsSet(slot));

    DestroyObjectImmediate(gameObjects[0]);
    // Taken off the list because it has just been destroyed; the second renderer's object is now
    // entry 0.
    gameObjects.erase(gameObjects.begin());
    SkinnedMeshRenderer* third = AddRenderer("third");
    // The third renderer gets the index that was just given back rather than a new one at the end.
    EXPECT_EQ(slot, third->GetManagerIndex());
    EXPECT_TRUE(manager.GetCacheInvalid().IsSet(slot));
    EXPECT_FALSE(manager.GetVisible().IsSet(slot));
    EXPECT_EQ(nullptr, manager.GetCache(slot));
    EXPECT_EQ(third, manager.GetRenderer(slot));
}

// Four renderers cover the combinations: a updates off screen, b does nothing, c is both visible
// and updated off screen, and d has only a root bone.
TEST_F(SkinnedMeshRendererTest, SelectionTakesVisibleAndOffscreenRenderersOnceInSlotOrder)
{
    SkinnedMeshRendererManager& manager = Manager();
    SkinnedMeshRenderer* a = AddRenderer("a");
    SkinnedMeshRenderer* b = AddRenderer("b");
    SkinnedMeshRenderer* c = AddRenderer("c");
    SkinnedMeshRenderer* d = AddRenderer("d");
    // c qualifies for selection in two ways, and must still come out once.
    manager.SetVisible(*c, true);
    c->SetUpdateWhenOffscreen(true);
    a->SetUpdateWhenOffscreen(true);
    // A root bone makes bounds due every frame but does not skin the renderer.
    d->SetRootBone(gameObjects[0]->QueryComponent<Transform>());
    EXPECT_TRUE(manager.GetBoundsEveryFrame().IsSet(d->GetManagerIndex()));
    EXPECT_FALSE(manager.GetBoundsEveryFrame().IsSet(b->GetManagerIndex()));
    EXPECT_EQ(1, manager.GetVisibleCount());

    dynamic_array<SkinnedMeshRenderer*> selected(kMemTempAlloc);
    manager.PrepareSkinning(true, &selected);
    // The expected order depends on a holding a lower slot than c, as the two were added in that
    // order.
    ASSERT_EQ(2u, selected.size());
    EXPECT_EQ(a, selected[0]);
    EXPECT_EQ(c, selected[1]);
    // Cloth-driven renderers are selected only by the cloth's own call.
    manager.PrepareSkinning(false, &selected);
    // The list still held a and c from the first call, so an empty result also shows that the
    // output is cleared and not appended to.
    EXPECT_EQ(0u, selected.size());

    SkinnedMeshRendererManager::QueuePerFrameBounds();
    // The three due for bounds are a and c, which update off screen, and d with its root bone. b
    // has no reason to be there.
    EXPECT_EQ(3, manager.GetPendingBounds().GetSetCount());
    manager.GetPendingBounds().Set(a->GetManagerIndex(), false);
    // The first call takes the visible count from 1 to 0. The repeat must not bring it to -1, so
    // the count has to follow changes of the bit and not calls.
    manager.SetVisible(*c, false);
    manager.SetVisible(*c, false);
    EXPECT_EQ(0, manager.GetVisibleCount()) << "clearing a clear bit counts nothing";
}

// Caches are linked by their root, and the manager listens for hierarchy changes of a root for as
// long as at least one cache uses it.
TEST_F(SkinnedMeshRendererTest, AChangeAtARootInvalidatesExactlyTheCachesOfThatRoot)
{
    SkinnedMeshRendererManager& manager = Manager();
    std::vector<SkinnedMeshRenderer*> renderers;
    for (const char* name : {"r0", "r1", "r2", "r3"})
        renderers.push_back(AddRenderer(name));
    GameObject* rootA = MakeSkinnedTestGameObject("rootA");
    GameObject* rootB = MakeSkinnedTestGameObject("rootB");
    gameObjects.push_back(rootA);
    gameObjects.push_back(rootB);
    // The roots alternate over the slots, so the caches of one root are never neighbours and a
    // walk that strays into the next slot would be noticed.
    GiveCache(*renderers[0], *rootA);
    GiveCache(*renderers[1], *rootB);
    GiveCache(*renderers[2], *rootA);
    GiveCache(*renderers[3], *rootB);
    const int32_t system = SkinnedMeshRendererManager::GetRootSystem();
    // Names the Transform by its hierarchy and its index there, which is the form in which the
    // change dispatch asks for interest and reports changes.
    const TransformAccess rootAccess = rootA->QueryComponent<Transform>()->GetTransformAccess();
    TransformHierarchyChangeDispatch& dispatch = *GetTransformHierarchyChangeDispatch();
    EXPECT_TRUE(dispatch.IsSystemInterested(*rootAccess.hierarchy, rootAccess.index, system));
    // Destroying one of two caches of a root keeps the root's interest.
    manager.InvalidateCache(*renderers[0]);
    EXPECT_TRUE(dispatch.IsSystemInterested(*rootAccess.hierarchy, rootAccess.index, system));
    GiveCache(*renderers[0], *rootA);

    // The handler is called directly with a list of one changed Transform, in place of the
    // dispatch.
    SkinnedMeshRendererManager::OnRootHierarchyChanged(&rootAccess, 1);
    const bool expectedInvalid[4] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
    {
        const int32_t slot = renderers[size_t(i)]->GetManagerIndex();
        EXPECT_EQ(expectedInvalid[i], manager.GetCacheInvalid().IsSet(slot)) << i;
        // The invalid bit and the missing record go together: a slot is either valid with a cache
        // or invalid with none.
        EXPECT_EQ(expectedInvalid[i], manager.GetCache(slot) == nullptr) << i;
    }
    // Both caches of rootA are gone now, and with the last of them the interest in that root.
    EXPECT_FALSE(dispatch.IsSystemInterested(*rootAccess.hierarchy, rootAccess.index, system));
    // The other root's chain is intact: its caches still go when it changes.
    const TransformAccess otherAccess = rootB->QueryComponent<Transform>()->GetTransformAccess();
    SkinnedMeshRendererManager::OnRootHierarchyChanged(&otherAccess, 1);
    EXPECT_TRUE(manager.GetCacheInvalid().IsSet(renderers[1]->GetManagerIndex()));
    EXPECT_TRUE(manager.GetCacheInvalid().IsSet(renderers[3]->GetManagerIndex()));
}

namespace
{
// Hands out scratch memory for mapped buffers, so that geometry jobs can be read back.
class MappingDevice : public NullGfxDevice
{
public:
    // Returns zeroed memory owned by this device. The offset is ignored, so what is kept for a
    // buffer is the range of its last write alone. The pointer stays good while other buffers are
    // mapped, since map entries do not move, but a new write to the same buffer may reallocate it.
    void* BeginBufferWrite(GfxBuffer* buffer, size_t, size_t size) override
    {
        std::vector<uint8_t>& memory = mapped[buffer];
        memory.assign(size, 0);
        return memory.data();
    }
    // Notes the address before the base class deletes the buffer.
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        deletedBuffers.push_back(buffer);
        NullGfxDevice::DeleteBuffer(buffer);
    }
    // Addresses for comparison only: the buffers behind them no longer exist.
    std::vector<const GfxBuffer*> deletedBuffers;
    // The draws: the streams of each, and the world matrix set last.
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType) override
    {
        worldMatrix = matrix;
        NullGfxDevice::SetWorldMatrixAndType(matrix, transformType);
    }
    // Records the draw and issues nothing. The streams are copied because the array belongs to the
    // caller.
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange*, int,
        VertexDeclaration*, uint32_t) override
    {
        drawnStreams.emplace_back(streams, streams + streamCount);
    }
    Matrix4x4f worldMatrix;
    // One entry for each draw, in the order of the calls.
    std::vector<std::vector<VertexStreamSource>> drawnStreams;
    // The device's skinning calls, recorded.
    GPUSkinningInfo* CreateGPUSkinningInfo() override
    {
        // A device that skins by compute only (as GL does) has no skinning state.
        if (!offersSkinningInfo)
            return nullptr;
        // A new stand-in address each time.
        ++infosCreated;
        // Counting up gives 0x1010 for the first state and 0x1020 for the second. The address is
        // never read through; being different each time, it lets a test tell a remade state from
        // the old one.
        return reinterpret_cast<GPUSkinningInfo*>(uintptr_t(0x1000 + 0x10 * infosCreated));
    }
    void DeleteGPUSkinningInfo(GPUSkinningInfo* info) override
    {
        ++infosDeleted;
        deletedInfos.push_back(info);
    }
    std::vector<GPUSkinningInfo*> deletedInfos;
    // Has an effect only when a state is created, so a test sets it before it has the renderer's
    // device resources made again.
    bool offersSkinningInfo = true;
    // Remembers which state took the pose, for the check in the skinning call. With several
    // renderers in a batch, that check demands that upload and skinning of each follow one
    // another.
    void UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record) override
    {
        ++sourceUpdates;
        skinInfo = info;
        TakePose(record);
    }
    void SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch) override
    {
        EXPECT_EQ(skinInfo, info) << "the state that took the pose skins";
        RecordSkin(source, skinBuffer, output, vertexCount, bonesPerVertex, channels);
        lastFlags.push_back(lastInBatch);
        ++gpuSkins;
    }
    // The compute form takes the pose from a bone buffer in place of a skinning state, so it is
    // checked against the last pose upload in the same way.
    void SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels) override
    {
        EXPECT_EQ(poseBuffer, boneBuffer) << "the buffer that took the pose skins";
        RecordSkin(source, skinBuffer, output, vertexCount, bonesPerVertex, channels);
        ++computeSkins;
    }
    void UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record) override
    {
        ++poseUploads;
        poseBuffer = boneBuffer;
        TakePose(record);
    }
    // The device's part of the record: it reads the pose once written and keeps the
    // reference it took over (given back by the test, or at once unless told to keep it).
    void TakePose(SkinningData* record)
    {
        // The matrices are the output of a job, and copying them before it has finished could
        // catch half-written ones.
        WaitForJobs(record->dependency);
        // Copied before the reference is given back below, since the record may be freed by that.
        skinBones.assign(record->boneMatrices, record->boneMatrices + record->boneCount);
        if (keepRecords)
            keptRecords.push_back(record);
        else
            ReleaseGfxSkinningRecord(record);
    }
    // Keeps the arguments of the latest call only; a batch with several renderers overwrites those
    // of the earlier ones.
    void RecordSkin(const GfxSkinSource& source, GfxBuffer* skin, GfxBuffer* output, uint32_t vertexCount, uint32_t bonesPerVertex,
        uint32_t channels)
    {
        skinSource = source;
        skinWeights = skin;
        skinOutput = output;
        skinCounts = {vertexCount, bonesPerVertex, channels};
    }
    // The bytes of each buffer's last mapped write. Looking up an unknown buffer with the index
    // operator adds an empty entry, which a check of the size then turns into a failure.
    std::map<GfxBuffer*, std::vector<uint8_t>> mapped;
    // These count up over the whole life of the device, so tests set them back or compare with an
    // earlier value.
    int infosCreated = 0, infosDeleted = 0, sourceUpdates = 0, gpuSkins = 0, computeSkins = 0, poseUploads = 0;
    GPUSkinningInfo* skinInfo = nullptr;
    GfxBuffer* poseBuffer = nullptr;
    GfxSkinSource skinSource = {};
    GfxBuffer* skinWeights = nullptr;
    GfxBuffer* skinOutput = nullptr;
    std::vector<uint32_t> skinCounts;
    // One entry for each GPU skinning call, in call order.
    std::vector<bool> lastFlags;
    std::vector<Matrix4x4f> skinBones;
    bool keepRecords = false;
    std::vector<SkinningData*> keptRecords;
};

// Two bones (children of the renderer's GameObject at the origin) and a mesh of two
// vertices, each bound wholly to one bone, with identity bind poses.
class SkinnedMeshPreparationTest : public SkinnedMeshRendererTest
{
protected:
    // The recording device has to be current before the renderer exists, so that whatever the
    // renderer creates on a device comes from this one.
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        // Added first, so its GameObject is entry 0 and the two bones are entries 1 and 2. The
        // bone accessor counts on this.
        renderer = AddRenderer("body");
        for (const char* name : {"bone0", "bone1"})
        {
            GameObject* bone = MakeSkinnedTestGameObject(name);
            gameObjects.push_back(bone);
            bones.push_back(bone->QueryComponent<Transform>()->GetInstanceID());
        }
        mesh = Keep(NewMeshTestObject<Mesh>());
        const Vector3f positions[2] = {{1, 0, 0}, {0, 1, 0}};
        const Vector3f normals[2] = {{0, 0, 1}, {0, 0, 1}};
        mesh->SetVertices(positions, 2);
        mesh->SetNormals(normals, 2);
        // A degenerate triangle is enough: it gives the mesh a submesh of three indices to draw
        // and bake out of only two vertices.
        const uint32_t indices[3] = {0, 1, 1};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        const Matrix4x4f poses[2];
        mesh->SetBindposes(poses, 2);
        // One hash for each bind pose, as binding to an Animator requires. The fake skeleton
        // further down maps 10 and 11 to its bones 0 and 1.
        mesh->GetBoneNameHashes().push_back(10);
        mesh->GetBoneNameHashes().push_back(11);
        BoneWeights4 weights[2];
        // The other influences of each vertex keep the defaults of their type, which carry no
        // weight.
        weights[0].weight[0] = 1, weights[0].boneIndex[0] = 0;
        weights[1].weight[0] = 1, weights[1].boneIndex[0] = 1;
        mesh->SetBoneWeights(weights, 2);
        // The bones are not handed to the renderer here, so a test can go with these bones, with
        // none, or with an Animator.
        renderer->SetMesh(mesh);
        // Four influences per vertex; the tests on the device look up the influence buffer for
        // this same number.
        renderer->SetQuality(4);
    }
    // The renderers are destroyed while the recording device is still current, so their buffers go
    // back to the device that made them. Only then does the former device return.
    void TearDown() override
    {
        SkinnedMeshRendererTest::TearDown();
        SetGfxDeviceForThread(m_OldDevice);
    }
    // Skips entry 0, the renderer's object: bone 0 is entry 1. It gives the wrong object once
    // entries were erased or inserted in front.
    Transform& Bone(int i) { return *gameObjects[size_t(i) + 1]->QueryComponent<Transform>(); }
    // Positions after deforming the prepared record into a CPU array.
    std::vector<Vector3f> DeformNow()
    {
        // Asks for a record without a vertex buffer behind it, because the caller supplies the
        // memory to deform into.
        SkinningData* record = renderer->PrepareSkinning(SkinnedMeshRenderer::kPrepareNoVertexBuffer);
        // An empty result tells the caller that there was nothing to skin, which differs from an
        // undeformed mesh with its two positions.
        if (record == nullptr)
            return {};
        // The stride covers every channel that is written for a vertex, not the position alone, so
        // the array is sized by it.
        std::vector<uint8_t> out(size_t(record->destinationStride) * size_t(record->vertexCount));
        record->destination = out.data();
        DeformSkinnedMesh(*record);
        std::vector<Vector3f> positions;
        // Reads the position at the start of each vertex and steps by the stride to the next.
        for (int i = 0; i < record->vertexCount; ++i)
            positions.push_back(*reinterpret_cast<const Vector3f*>(out.data() + size_t(i) * size_t(record->destinationStride)));
        // Gives back the creator's reference. The record must not be used after this, so
        // everything needed was read out before.
        SkinningData::Release(record);
        return positions;
    }

    // A member of the fixture, so it outlives the clean-up of the objects that use it.
    MappingDevice device;
    GfxDevice* m_OldDevice = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Mesh* mesh = nullptr;
    // Instance IDs of the two bones, in the order of the bind poses.
    dynamic_array<int32_t> bones{kMemTempAlloc};
};
}

TEST_F(SkinnedMeshPreparationTest, BonesMoveTheirVerticesRelativeToTheRoot)
{
    renderer->SetBones(bones);
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    std::vector<Vector3f> positions = DeformNow();
    ASSERT_EQ(2u, positions.size());
    EXPECT_EQ(Vector3f(1, 0, 0), positions[0]);
    // Vertex 1 at (0, 1, 0) hangs wholly on bone 1 at (0, 5, 0), which adds up to (0, 6, 0).
    // Vertex 0 follows bone 0, which has not moved.
    EXPECT_EQ(Vector3f(0, 6, 0), positions[1]);
    // Relative to a root bone at (0, 0, 2): everything moves by -2 along z.
    renderer->SetRootBone(&Bone(0));
    Bone(0).SetPosition(Vector3f(0, 0, 2));
    positions = DeformNow();
    // Seen from the root, bone 1 lies at (0, 5, -2), so its vertex goes from (0, 1, 0) to (0, 6,
    // -2).
    EXPECT_EQ(Vector3f(0, 6, -2), positions[1]);
}

// Having no bones is a valid state and no error: the vertices come out as they are in the mesh,
// and the log stays empty.
TEST_F(SkinnedMeshPreparationTest, WithoutBonesOrAnimatorTheBindPoseIsDrawnSilently)
{
    MeshLogCapture log;
    // The Transform moves although the renderer was never given it, so the vertex must not follow.
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    const std::vector<Vector3f> positions = DeformNow();
    ASSERT_EQ(2u, positions.size());
    EXPECT_EQ(Vector3f(0, 1, 0), positions[1]);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(SkinnedMeshPreparationTest, ABoneIndexPastTheBindPosesIsReportedAtEveryPreparation)
{
    renderer->SetBones(bones);
    BoneWeights4 weights[2];
    weights[0].weight[0] = 1, weights[0].boneIndex[0] = 0;
    // With two bind poses the valid indices are 0 and 1, so 2 is the first one outside.
    weights[1].weight[0] = 1, weights[1].boneIndex[0] = 2;
    mesh->SetBoneWeights(weights, 2);
    MeshLogCapture log;
    EXPECT_EQ(nullptr, renderer->PrepareSkinning(0));
    // Asked twice on purpose: the failed check is not remembered, so each attempt gives no record
    // and logs once more.
    EXPECT_EQ(nullptr, renderer->PrepareSkinning(0));
    EXPECT_EQ(2, log.Count("Bone weights do not match bones."));
}

TEST_F(SkinnedMeshPreparationTest, TheBatchSkinsIntoTheSkinnedVertexBuffer)
{
    renderer->SetBones(bones);
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    SkinnedMeshRenderer* batch[1] = {renderer};
    // The leading 1 asks for the render batch. The cloth tests pass 0 to the same function for
    // cloth-driven renderers.
    SkinnedMeshRenderer::SkinBatch(1, batch, 1);
    GfxBuffer* buffer = renderer->GetSkinnedVertexBuffer();
    ASSERT_NE(nullptr, buffer);
    // Ends the frame's geometry jobs. Until then the mapped bytes may still be zero or partly
    // written.
    device.EndGeometryJobFrame();
    const std::vector<uint8_t>& bytes = device.mapped[buffer];
    const uint32_t stride = mesh->GetVertexData().GetStream(0).stride;
    // The whole of stream 0 was written, one stride for each of the two vertices.
    ASSERT_EQ(size_t(stride) * 2, bytes.size());
    // Vertex 1 begins one stride into the buffer.
    EXPECT_EQ(Vector3f(0, 6, 0), *reinterpret_cast<const Vector3f*>(bytes.data() + stride));
}

// Baking writes the current pose into another mesh as plain vertices, and works relative to the
// renderer's own Transform even when a root bone is set.
TEST_F(SkinnedMeshPreparationTest, BakingWritesThePoseAndKeepsTheRootBone)
{
    renderer->SetBones(bones);
    renderer->SetRootBone(&Bone(0));
    Bone(0).SetPosition(Vector3f(0, 0, 2));
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    Mesh* baked = Keep(NewMeshTestObject<Mesh>());
    renderer->BakeMesh(*baked);
    // Whatever the baking does to ignore the root bone, the renderer has to have it again
    // afterwards.
    EXPECT_EQ(bones[0], renderer->GetRootBonePPtr());
    ASSERT_EQ(2u, baked->GetVertexCount());
    std::vector<Vector3f> positions(2);
    baked->GetVertices(positions.data());
    // Relative to the renderer's own transform, not the root bone.
    EXPECT_EQ(Vector3f(0, 6, 0), positions[1]);
    // The result carries the pose in its vertices and must not be skinned a second time, so it has
    // no skin, while the submesh and its three indices are copied.
    EXPECT_FALSE(baked->IsSkinned());
    EXPECT_EQ(1, baked->GetSubMeshCount());
    EXPECT_EQ(3u, baked->GetSubMesh(0).indexCount);

    // The renderer's own mesh is never a target.
    renderer->BakeMesh(*mesh);
    mesh->GetVertices(positions.data());
    // The vertex is still where the mesh had it, so baking into the source changed nothing.
    EXPECT_EQ(Vector3f(0, 1, 0), positions[1]);
}

// The root's scale goes into the boxes and not into the matrix, so world matrix and local box
// together still describe the world box.
TEST_F(SkinnedMeshPreparationTest, StoredBoundsFollowAScaledRootWithoutScalingTheMatrix)
{
    renderer->SetBones(bones);
    renderer->SetRootBone(&Bone(0));
    Bone(0).SetPosition(Vector3f(10, 0, 0));
    Bone(0).SetLocalScale(Vector3f(2, 2, 2));
    renderer->SetLocalAABB(AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1)));
    renderer->UpdateTransformInfo();
    const TransformInfo& info = renderer->GetTransformInfoInternal();
    // The stored centre (1, 0, 0) is scaled by 2 and moved by 10, which gives (12, 0, 0). The
    // extents double from 1 to 2.
    EXPECT_EQ(Vector3f(12, 0, 0), info.worldAABB.m_Center);
    EXPECT_EQ(Vector3f(2, 2, 2), info.worldAABB.m_Extent);
    EXPECT_EQ(Vector3f(1, 0, 0), info.worldMatrix.GetAxisX()) << "the world matrix carries no scale";
    EXPECT_EQ(Vector3f(10, 0, 0), info.worldMatrix.GetPosition());
    EXPECT_EQ(0u, info.transformType & ~4u);
    // The local box carries the root's scale instead.
    EXPECT_EQ(Vector3f(2, 0, 0), info.localAABB.m_Center);
    EXPECT_EQ(Vector3f(2, 2, 2), info.localAABB.m_Extent);
}

// A renderer whose bounds were never set gets them from the posed vertices at the first update,
// and keeps that box as the stored one.
TEST_F(SkinnedMeshPreparationTest, DirtyBoundsComeFromTheBonesOnce)
{
    renderer->SetBones(bones);
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    ASSERT_TRUE(renderer->IsAABBDirty());
    renderer->UpdateTransformInfo();
    EXPECT_FALSE(renderer->IsAABBDirty());
    // Vertex 0 at (1, 0, 0) under bone 0, vertex 1 at (0, 6, 0) under bone 1.
    EXPECT_EQ(Vector3f(0.5f, 3, 0), renderer->GetStoredAABB().m_Center);
    EXPECT_EQ(Vector3f(0.5f, 3, 0), renderer->GetStoredAABB().m_Extent);
}

TEST_F(SkinnedMeshPreparationTest, BoneBoundsWithNoInfluencedVertexFallBackToTheStoredBox)
{
    // Neither vertex has any weight, so no bone has vertices from which a box could be made,
    // although vertex 1 names bone 1.
    BoneWeights4 weightless[2];
    weightless[1].boneIndex[0] = 1;
    mesh->SetBoneWeights(weightless, 2);
    renderer->SetBones(bones);
    // Updating off screen asks for bounds from the bones, which is the case that finds nothing to
    // enclose here.
    renderer->SetUpdateWhenOffscreen(true);
    renderer->SetLocalAABB(AABB(Vector3f(0, 0, 1), Vector3f(1, 1, 1)));
    renderer->UpdateTransformInfo();
    const AABB& world = renderer->GetTransformInfoInternal().worldAABB;
    // The root sits at the origin without scale, so the world box equals the stored one.
    EXPECT_EQ(Vector3f(0, 0, 1), world.m_Center);
    EXPECT_EQ(Vector3f(1, 1, 1), world.m_Extent);
}

// The last argument of the update is a frame number. History moves on once for each new number,
// however often a renderer is updated under it.
TEST_F(SkinnedMeshPreparationTest, TheSecondUpdateOfAFrameKeepsThePreviousMatrixAndBuffers)
{
    renderer->SetBones(bones);
    renderer->SetRootBone(&Bone(0));
    // The buffer has to exist before the first update, or there would be nothing to hand on as the
    // previous frame's.
    renderer->EnsureSkinnedVertexBuffer();
    GfxBuffer* current = renderer->GetSkinnedVertexBuffer();
    SkinnedMeshRenderer* list[1] = {renderer};
    Bone(0).SetPosition(Vector3f(1, 0, 0));
    SkinnedMeshRendererManager::UpdateBoundsWithoutCache(list, 1, nullptr, 7);
    // A renderer's first computed matrix is also its previous one.
    EXPECT_EQ(Vector3f(1, 0, 0), renderer->GetTransformInfoInternal().prevWorldMatrix.GetPosition());
    EXPECT_EQ(current, renderer->GetPreviousSkinnedVertexBuffer());
    Bone(0).SetPosition(Vector3f(2, 0, 0));
    SkinnedMeshRendererManager::UpdateBoundsWithoutCache(list, 1, nullptr, 7);
    // Frame 7 again: the current matrix is at x = 2 by now, but the previous one stays at 1.
    // Moving it on here would make the motion within the frame vanish.
    EXPECT_EQ(Vector3f(1, 0, 0), renderer->GetTransformInfoInternal().prevWorldMatrix.GetPosition());
    // The buffers were not swapped a second time either.
    EXPECT_EQ(current, renderer->GetPreviousSkinnedVertexBuffer());
    SkinnedMeshRendererManager::UpdateBoundsWithoutCache(list, 1, nullptr, 8);
    // Frame 8 is new, so the last matrix of frame 7, at x = 2, becomes the previous one.
    EXPECT_EQ(Vector3f(2, 0, 0), renderer->GetTransformInfoInternal().prevWorldMatrix.GetPosition());
    // The new frame swaps the pair once more, which brings the first buffer back as the current
    // one.
    EXPECT_EQ(current, renderer->GetSkinnedVertexBuffer());
}

TEST_F(SkinnedMeshPreparationTest, TheWorldCornersOfASkinnedRendererAreThoseOfItsWorldBox)
{
    renderer->SetBones(bones);
    renderer->SetRootBone(&Bone(0));
    Bone(0).SetPosition(Vector3f(10, 0, 0));
    Bone(0).SetLocalScale(Vector3f(2, 2, 2));
    renderer->SetLocalAABB(AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1)));
    Vector3f corners[8];
    // Asked by way of the GameObject, which has to use the skinned box with its root bone and not
    // the object's own Transform.
    ASSERT_TRUE(gameObjects[0]->GetRendererWorldCorners(corners));
    Vector3f expected[8];
    renderer->GetWorldAABB().GetCorners(expected);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], corners[i]) << i;
    // The world box has its centre at (12, 0, 0) and extents of 2, so it runs from (10, -2, -2) to
    // (14, 2, 2). The first and the last corner are those two ends.
    EXPECT_EQ(Vector3f(10, -2, -2), corners[0]);
    EXPECT_EQ(Vector3f(14, 2, 2), corners[7]);
}

// Adding a renderer to a queue also skins it, and the node then points at the deformed buffer in
// place of the mesh's own vertices.
TEST_F(SkinnedMeshPreparationTest, TheRenderNodeDrawsFromTheSkinnedVertexBuffer)
{
    renderer->SetBones(bones);
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(1);
    const int32_t index = renderer->AddAsRenderNode(queue, 0.0f, 0);
    ASSERT_NE(-1, index);
    RenderNode& node = queue.GetNode(uint32_t(index));
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
    // The node refers to the renderer's buffer and does not copy it.
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), data->deformedVertexBuffer);
    EXPECT_EQ(2u, node.rendererData.flags & 2u) << "skinned motion vectors: the node has last-position data";
    // Skinned at once: the buffer already holds the pose.
    const std::vector<uint8_t>& bytes = device.mapped[renderer->GetSkinnedVertexBuffer()];
    const uint32_t stride = mesh->GetVertexData().GetStream(0).stride;
    ASSERT_EQ(size_t(stride) * 2, bytes.size());
    EXPECT_EQ(Vector3f(0, 6, 0), *reinterpret_cast<const Vector3f*>(bytes.data() + stride));
    // The test takes the place of the render loop here, so it runs the node's cleanup itself.
    node.cleanupCallback(queue, uint32_t(index));

    renderer->SetMesh(nullptr);
    // A renderer without a mesh adds no node, and -1 says so.
    EXPECT_EQ(-1, renderer->AddAsRenderNode(queue, 0.0f, 0));
}

TEST_F(SkinnedMeshPreparationTest, TheNodeDrawsAtItsMatrixWithThePreviousFrameOnlyForMotionVectors)
{
    renderer->SetBones(bones);
    // A frame's bookkeeping makes the skinned buffer the previous frame's one.
    renderer->EnsureSkinnedVertexBuffer();
    SkinnedMeshRenderer* list[1] = {renderer};
    // The update moves the only buffer to the previous place, so skinning for the node needs
    // another one. Current and previous therefore differ, and the stream checks below can tell
    // them apart.
    SkinnedMeshRendererManager::UpdateBoundsWithoutCache(list, 1, nullptr, 7);
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(1);
    const int32_t index = renderer->AddAsRenderNode(queue, 0.0f, 0);
    ASSERT_NE(-1, index);
    RenderNode& node = queue.GetNode(uint32_t(index));
    ASSERT_NE(nullptr, renderer->GetPreviousSkinnedVertexBuffer());
    // Changed in the node after it was made, so a draw that took the matrix from the renderer
    // would not show (3, 4, 5).
    node.rendererData.transformInfo.worldMatrix.SetTranslate(Vector3f(3, 4, 5));
    const uint32_t channels = 1u << kShaderChannelVertex;

    // The draw callback, with a submesh index past the last one.
    node.drawCallback(queue, uint32_t(index), channels, 3);
    ASSERT_EQ(1u, device.drawnStreams.size()) << "the last submesh is drawn";
    EXPECT_EQ(Vector3f(3, 4, 5), device.worldMatrix.GetPosition());
    const std::vector<VertexStreamSource> plain = device.drawnStreams[0];
    ASSERT_FALSE(plain.empty());
    // The position stream comes first and has to be the deformed one.
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), plain[0].buffer);
    for (const VertexStreamSource& stream : plain)
        EXPECT_NE(renderer->GetPreviousSkinnedVertexBuffer(), stream.buffer);

    // The motion-vector pass draws a node with last-position data through its
    // immediate callback.
    ASSERT_NE(0u, node.rendererData.flags & 2u);
    ASSERT_NE(nullptr, node.drawImmediateCallback);
    node.drawImmediateCallback(queue, uint32_t(index), channels, 0);
    ASSERT_EQ(2u, device.drawnStreams.size());
    const std::vector<VertexStreamSource>& motion = device.drawnStreams[1];
    // The motion pass binds the same streams plus one with the positions of the previous frame,
    // added at the end.
    ASSERT_EQ(plain.size() + 1, motion.size());
    EXPECT_EQ(renderer->GetPreviousSkinnedVertexBuffer(), motion.back().buffer);
    node.cleanupCallback(queue, uint32_t(index));

    // Without skinned motion vectors the node has no last positions to offer.
    renderer->SetSkinnedMotionVectors(false);
    const int32_t plainIndex = renderer->AddAsRenderNode(queue, 0.0f, 0);
    ASSERT_NE(-1, plainIndex);
    EXPECT_EQ(0u, queue.GetNode(uint32_t(plainIndex)).rendererData.flags & 2u);
    // This node was taken from the queue as well, so its cleanup is also due.
    queue.GetNode(uint32_t(plainIndex)).cleanupCallback(queue, uint32_t(plainIndex));
}

// A frame that leaves a renderer's update out (it is out of view) still moves its
// history on: the last skinned pose becomes the previous frame's.
TEST_F(SkinnedMeshPreparationTest, AFrameWithoutAnUpdateMakesTheLastSkinnedPoseThePreviousOne)
{
    renderer->SetBones(bones);
    ASSERT_TRUE(renderer->IsInScene());
    renderer->EnsureSkinnedVertexBuffer();
    SkinnedMeshRenderer* list[1] = {renderer};
    SkinnedMeshRendererManager::UpdateBoundsWithoutCache(list, 1, nullptr, 7);
    // The update moved the first buffer to the previous place, so this call makes a second one.
    // Two different buffers are needed to see a swap at all.
    renderer->EnsureSkinnedVertexBuffer();
    GfxBuffer* skinned = renderer->GetSkinnedVertexBuffer();
    GfxBuffer* previous = renderer->GetPreviousSkinnedVertexBuffer();
    ASSERT_NE(nullptr, skinned);
    ASSERT_NE(nullptr, previous);
    ASSERT_NE(skinned, previous);
    // Set by hand and not through an update, so the refresh alone can have carried it over.
    renderer->GetTransformInfoInternal().worldMatrix.SetTranslate(Vector3f(0, 3, 0));

    GetRendererRegistryPtr()->RefreshPreviousMatrices(7);
    EXPECT_EQ(Vector3f(0, 3, 0), renderer->GetTransformInfoInternal().prevWorldMatrix.GetPosition());
    // The two buffers trade places. None is made or dropped, so the next skinning can write over
    // the older pose.
    EXPECT_EQ(previous, renderer->GetSkinnedVertexBuffer());
    EXPECT_EQ(skinned, renderer->GetPreviousSkinnedVertexBuffer());

    // Without motion vectors the buffers stay where they are.
    renderer->SetSkinnedMotionVectors(false);
    GetRendererRegistryPtr()->RefreshPreviousMatrices(7);
    EXPECT_EQ(previous, renderer->GetSkinnedVertexBuffer());
    // There is no previous buffer once motion vectors are off, and the refresh must not swap the
    // missing one into the current place.
    EXPECT_EQ(nullptr, renderer->GetPreviousSkinnedVertexBuffer());
}

// Renames a field in the description of the layout only. The bytes are the same as before, so the
// reader has to find the mesh by the name it accepts as an alias.
TEST_F(SkinnedMeshRendererTest, AFileNamingTheMeshFieldByItsFormerNameLoads)
{
    SkinnedMeshRenderer* renderer = AddRenderer();
    Mesh* mesh = Keep(MakeShapedMesh(0));
    renderer->SetMesh(mesh);
    TypeTree stored = GenerateTree(*renderer, "SkinnedMeshRenderer");
    bool renamed = false;
    for (TypeTreeIterator field = stored.Root().FirstChild(); !field.IsNull(); field = field.NextSibling())
        if (strcmp(field.GetName(), "m_Mesh") == 0)
        {
            stored.SetName(field, "m_LodMesh");
            renamed = true;
        }
    // Without this check the test would still pass if the field were never found, as it would then
    // load under its present name.
    ASSERT_TRUE(renamed);
    SkinnedMeshRenderer* loaded = NewMeshTestObject<SkinnedMeshRenderer>();
    ReadThroughTree(*loaded, "SkinnedMeshRenderer", stored, WriteDirect(*renderer));
    EXPECT_EQ(mesh->GetInstanceID(), loaded->GetMeshPPtr());
    DestroyObjectImmediate(loaded);
}

namespace
{
// Takes the place of the animation module to catch the registration. It keeps the pointer to the
// binding but does not own it.
class BlendShapeRecordingAnimationModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* registeredType, int32_t registeredCustomType, CustomBindingInterface* registered) override
    {
        type = registeredType;
        customType = registeredCustomType;
        binding = registered;
    }
    const TypeRecord* type = nullptr;
    int32_t customType = 0;
    CustomBindingInterface* binding = nullptr;
};

// Curves "blendShape." + a channel name bind to the channel of that name hash in the
// renderer's current mesh; property paths and attribute names convert both ways.
TEST_F(SkinnedMeshRendererTest, BlendShapeCurvesBindToChannelsByNameHash)
{
    BlendShapeRecordingAnimationModule animation;
    AnimationModuleInterface* previous = GetAnimationModule();
    // The binding is taken from the old module before the fake one goes in, and is then registered
    // anew, so the registration lands in the recorder.
    UnregisterBlendShapeBinding();
    SetAnimationModule(&animation);
    RegisterBlendShapeBinding();
    ASSERT_NE(animation.binding, nullptr);
    EXPECT_EQ(animation.type, &SkinnedMeshRenderer::s_TypeRecord);
    EXPECT_EQ(animation.customType, 20);
    const CustomBindingInterface& binding = *animation.binding;

    SkinnedMeshRenderer* renderer = AddRenderer();
    renderer->SetMesh(Keep(MakeShapedMesh(3)));
    // Making a binding and binding it are separate steps. The first looks only at the attribute
    // text and the kind of curve, the second at the renderer's mesh.
    struct Case
    {
        const char* attribute;
        bool pptr;
        bool generates;
        int channel; // -1: no channel of the mesh has the name
    };
    // The prefix is compared with its case, and a curve of object references is refused even with
    // a valid name. An unknown channel such as "z" still makes a binding, since no mesh is
    // involved yet.
    const Case cases[] = {
        {"blendShape.b", false, true, 1},
        {"blendShape.c", false, true, 2},
        {"blendShape.", false, true, -1}, // the empty name, CRC-32 0
        {"blendShape.z", false, true, -1},
        {"BlendShape.b", false, false, -1},
        {"blendShape.b", true, false, -1},
        {"blendshape.b", false, false, -1},
    };
    for (const Case& c : cases)
    {
        GenericBinding generic;
        EXPECT_EQ(binding.GenerateBinding(c.attribute, c.pptr, generic), c.generates) << c.attribute;
        if (!c.generates)
            continue;
        if (std::strcmp(c.attribute, "blendShape.") == 0)
        {
            // Only the part after the prefix is hashed, and hashing nothing gives 0.
            EXPECT_EQ(generic.attribute, 0u);
        }
        BoundCurve bound;
        const TypeRecord* type = binding.BindValue(*renderer, generic, bound);
        EXPECT_EQ(type != nullptr, c.channel >= 0) << c.attribute;
        if (type == nullptr)
            continue;
        EXPECT_EQ(type, &MessageParameterTypes::Float);
        // The hash has been turned into a channel index, which is what reading and writing the
        // value then use. For "b" in a mesh of "a", "b" and "c" it is 1.
        EXPECT_EQ(int(bound.boundAttribute), c.channel) << c.attribute;
        // Each channel gets a value of its own, 41 for channel 1 and 42 for channel 2, so that a
        // write to the wrong one shows.
        binding.SetFloatValue(bound, 40.0f + float(c.channel));
        EXPECT_EQ(renderer->GetBlendShapeWeight(c.channel), 40.0f + float(c.channel));
        EXPECT_EQ(binding.GetFloatValue(bound), 40.0f + float(c.channel));
    }

    // After the mesh changes the channel is looked up again, by hash.
    GenericBinding c;
    // Made once and then used against several meshes, since it holds the hash and not an index.
    ASSERT_TRUE(binding.GenerateBinding("blendShape.c", false, c));
    BoundCurve bound;
    // Two channels are only "a" and "b", so the hash of "c" matches nothing.
    renderer->SetMesh(Keep(MakeShapedMesh(2)));
    EXPECT_EQ(binding.BindValue(*renderer, c, bound), nullptr);
    renderer->SetMesh(nullptr);
    EXPECT_EQ(binding.BindValue(*renderer, c, bound), nullptr);

    // Property paths name channels of the current mesh only.
    renderer->SetMesh(Keep(MakeShapedMesh(2)));
    // The index is 2 while the mesh has channels 0 and 1. The same path gets a name below, once
    // the mesh has three channels.
    EXPECT_STREQ(binding.PropertyPathToAttributeName(renderer, "m_BlendShapeWeights.Array.data[2]").c_str(), "");
    EXPECT_STREQ(binding.PropertyPathToAttributeName(renderer, "m_BlendShapeWeights.Array.data[1]").c_str(), "blendShape.b");
    renderer->SetMesh(Keep(MakeShapedMesh(3)));
    EXPECT_STREQ(binding.PropertyPathToAttributeName(renderer, "m_BlendShapeWeights.Array.data[2]").c_str(), "blendShape.c");
    // The path belongs to the renderer, so asking with its GameObject gives no name, and neither
    // does the path of another property.
    EXPECT_STREQ(binding.PropertyPathToAttributeName(renderer->GetGameObjectPtr(), "m_BlendShapeWeights.Array.data[0]").c_str(), "");
    EXPECT_STREQ(binding.PropertyPathToAttributeName(renderer, "m_Materials.Array.data[0]").c_str(), "");
    BoundCurve five;
    // The way back is plain formatting of the index. It is not checked against the mesh, which has
    // only three channels at this point.
    five.boundAttribute = 5;
    EXPECT_STREQ(binding.AttributeToPropertyPath(five).c_str(), "m_BlendShapeWeights.Array.data[5]");

    // Done while the recorder is still installed, in the reverse order of the set-up, so that the
    // former module is not asked to drop a binding it does not hold.
    UnregisterBlendShapeBinding();
    SetAnimationModule(previous);
}
} // namespace

namespace
{
// Records what the skinned renderers hand the cloth module.
class RecordingClothModule final : public ClothModuleInterface
{
public:
    PxScene* GetClothScene() override { return nullptr; }
    void SetGravity(const Vector3f&) override {}
    void SetUpSkinnedBuffers(Cloth&, uint8_t* positions, uint8_t* normals, uint8_t* tangents, int32_t stride, bool readBack) override
    {
        received.push_back({reinterpret_cast<const Vector3f*>(positions)[0], normals != nullptr, tangents != nullptr, readBack});
        if (positions != nullptr)
            secondPosition = *reinterpret_cast<const Vector3f*>(positions + stride);
    }
    bool CheckMeshChanged(Cloth&, SkinnedMeshRenderer&) override
    {
        ++setUps;
        return false;
    }
    void FinishSimulation() override { ++finishes; }
    void UpdateCollisionSpheres(Cloth&) override { ++posesReady; }
    void Initialize() override {}
    void ForgetClothScene() override {}
    void ReleaseClothScene() override {}
    float GetClothInterCollisionDistance() override { return 0.0f; }
    void SetClothInterCollisionDistance(float) override {}
    float GetClothInterCollisionStiffness() override { return 0.0f; }
    void SetClothInterCollisionStiffness(float) override {}

    // Keeps a copy of the position and whether each channel was passed, and not the pointers,
    // which belong to the caller.
    struct Received
    {
        Vector3f firstPosition;
        bool normals, tangents, readBack;
    };
    std::vector<Received> received;
    // Position of vertex 1 in the latest call.
    Vector3f secondPosition;
    // Counted by the mesh check, by finishing the simulation and by updating the collision
    // spheres, in this order.
    int setUps = 0, finishes = 0, posesReady = 0;
};
}

namespace
{
// The GPU skinning switches for one test: the player setting and the device's answers,
// put back afterwards.
class SkinnedDeviceSkinningTest : public SkinnedMeshPreparationTest
{
protected:
    // The capabilities are saved and the settings installed before the base set-up, because that
    // one creates the renderer, which may already consult both.
    void SetUp() override
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        m_Caps[0] = caps.hasGPUSkinning;
        m_Caps[1] = caps.hasComputeSkinning;
        m_Caps[2] = caps.featureFlags[14];
        m_OldSettings = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
        settings = NewTestObject<PlayerSettings>();
        settings->Reset();
        GetManagerContext().SetManager(kManagerPlayerSettings, settings);
        SkinnedMeshPreparationTest::SetUp();
        renderer->SetBones(bones);
        // Puts vertex 1 at (0, 6, 0) once skinned, the position by which the CPU check recognises
        // the pose.
        Bone(1).SetPosition(Vector3f(0, 5, 0));
    }
    // The renderers go first, while the cloth module and the settings are still in place, because
    // destroying one that drives a cloth calls the module. The settings object is destroyed only
    // after it has been replaced in the manager table.
    void TearDown() override
    {
        SkinnedMeshPreparationTest::TearDown();
        SetClothModule(nullptr);
        GetManagerContext().SetManager(kManagerPlayerSettings, m_OldSettings);
        DestroyObjectImmediate(settings);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasGPUSkinning = m_Caps[0];
        caps.hasComputeSkinning = m_Caps[1];
        caps.featureFlags[14] = m_Caps[2];
    }
    // Sets one combination and makes the renderer adopt it. The values are read when device
    // objects are made, so changing them alone would leave objects of the former combination
    // behind.
    void SetSkinning(bool playerSetting, bool gpu, bool compute)
    {
        settings->gpuSkinning = playerSetting;
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasGPUSkinning = gpu;
        caps.hasComputeSkinning = compute;
        caps.featureFlags[14] = compute;
        // The device's skinning state is made for what the device now reports.
        renderer->ReleaseDeviceResources();
        renderer->RecreateDeviceResources();
        // So are the mesh's influence buffers.
        mesh->ClearSkinCaches();
    }
    // Skins the fixture's renderer as a render batch of one and ends the geometry frame, so that
    // the buffer can be read on return.
    void SkinOnce()
    {
        SkinnedMeshRenderer* batch[1] = {renderer};
        SkinnedMeshRenderer::SkinBatch(1, batch, 1);
        device.EndGeometryJobFrame();
    }
    // Whether vertex 1 reached the buffer through a CPU geometry job.
    bool SkinnedOnTheCPU()
    {
        GfxBuffer* buffer = renderer->GetSkinnedVertexBuffer();
        // Searched without adding an entry. The GPU forms never map the skinned buffer, so a
        // missing entry means that no CPU job wrote to it. Tests that run several rounds clear the
        // map in between, or old bytes would still count.
        const auto found = device.mapped.find(buffer);
        if (buffer == nullptr || found == device.mapped.end())
            return false;
        const uint32_t stride = mesh->GetVertexData().GetStream(0).stride;
        return found->second.size() == size_t(stride) * 2 &&
            *reinterpret_cast<const Vector3f*>(found->second.data() + stride) == Vector3f(0, 6, 0);
    }

    PlayerSettings* settings = nullptr;
    Object* m_OldSettings = nullptr;
    RecordingClothModule module;
    // Only its address is used, in place of a cloth. The recording module never looks behind it.
    int m_ClothObject = 0;
    // The former answers for GPU skinning, compute skinning and feature flag 14, in this order.
    bool m_Caps[3] = {};
};
}

namespace
{
// Stands for the built-in skinning shader, present or not; the recording device skins
// in its stead.
bool s_SkinningShaderPresent = true;
// Only the address matters, as a non-null shader.
int s_SkinningShaderToken = 0;
// The functions capture nothing, so that they convert to plain function pointers; that is why the
// presence flag lives outside them. The last three do nothing because the device records the
// skinning itself.
const GfxSkinningShaderAccess s_StandInSkinningShader = {
    []() -> void* { return s_SkinningShaderPresent ? &s_SkinningShaderToken : nullptr; },
    [](void*, FastPropertyName, int32_t) {},
    [](void*, uint32_t, FastPropertyName, ComputeBufferID) {},
    [](void*, uint32_t, uint32_t, uint32_t, uint32_t) {},
};
}

// On a device whose only GPU form is compute, the built-in shader decides: without it
// meshes skin on the CPU instead of drawing a buffer nothing wrote.
TEST_F(SkinnedDeviceSkinningTest, ComputeOnlySkinningNeedsTheBuiltinShader)
{
    // With no skinning state on offer, compute is the only GPU form left.
    device.offersSkinningInfo = false;
    for (const bool present : {true, false})
    {
        SCOPED_TRACE(present ? "shader present" : "shader missing");
        s_SkinningShaderPresent = present;
        SetGfxSkinningShaderAccess(&s_StandInSkinningShader);
        // Comes after the shader access was set, because the renderer's device state is made again
        // here and depends on whether the shader is there.
        SetSkinning(true, true, true);
        device.mapped.clear();
        device.computeSkins = device.poseUploads = 0;
        EXPECT_EQ(present, renderer->UsesGPUSkinning());
        SkinOnce();
        // Exactly one of the two ways must have written the pose: the CPU job when the shader is
        // missing, compute when it is present.
        EXPECT_EQ(!present, SkinnedOnTheCPU());
        EXPECT_EQ(present ? 1 : 0, device.computeSkins);
        // The device reports compute skinning in both rounds, so the answer here turns on the
        // shader.
        EXPECT_EQ(present, GetGraphicsCaps().CanSkinWithCompute());
    }
    // The access is process-wide, so it is taken out again for the tests that follow.
    SetGfxSkinningShaderAccess(nullptr);
}

TEST_F(SkinnedDeviceSkinningTest, TheConsumerAndTheBufferFollowThePlayerSettingAndTheDevice)
{
    struct Case
    {
        const char* name;
        bool playerSetting, gpu, compute;
        bool onCPU;
        int gpuSkins, computeSkins;
        int32_t target, usage;
    };
    // GPU skinning needs both the setting and the device, and compute then replaces the device's
    // own call: the counts go from 1 and 0 to 0 and 1. The buffer follows the choice as well. A
    // CPU renderer gets usage 3, but 1 once the device has compute, and only the last row has
    // target 5.
    const Case cases[] = {
        {"all off", false, false, false, true, 0, 0, 1, 3},
        {"setting off, device able", false, true, false, true, 0, 0, 1, 3},
        {"device unable", true, false, false, true, 0, 0, 1, 3},
        {"CPU on a compute device", false, true, true, true, 0, 0, 1, 1},
        {"GPU", true, true, false, false, 1, 0, 1, 1},
        {"GPU with compute", true, true, true, false, 0, 1, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetSkinning(c.playerSetting, c.gpu, c.compute);
        // Bytes left from an earlier round would make a GPU round look like a CPU one.
        device.mapped.clear();
        device.gpuSkins = device.computeSkins = device.poseUploads = device.sourceUpdates = 0;
        EXPECT_EQ(c.playerSetting && c.gpu, renderer->UsesGPUSkinning());
        // The compute state follows the device alone and exists even while the player setting
        // keeps the renderer on the CPU.
        EXPECT_EQ(c.compute, renderer->HasComputeSkinningState());
        SkinOnce();
        EXPECT_EQ(c.onCPU, SkinnedOnTheCPU());
        EXPECT_EQ(c.gpuSkins, device.gpuSkins);
        // One pose goes up for each skinning call, on either path.
        EXPECT_EQ(c.gpuSkins, device.sourceUpdates);
        EXPECT_EQ(c.computeSkins, device.computeSkins);
        EXPECT_EQ(c.computeSkins, device.poseUploads);
        ASSERT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
        EXPECT_EQ(c.target, renderer->GetSkinnedVertexBuffer()->GetDesc().target);
        EXPECT_EQ(c.usage, renderer->GetSkinnedVertexBuffer()->GetDesc().usage);
        if (!c.onCPU)
        {
            // The device skins the mesh's first stream with the influences of the
            // renderer's quality into the renderer's buffer, with its own skinning
            // state or bone-matrix buffer.
            EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), device.skinOutput);
            const MeshGPUBuffers::Stream& stream = mesh->GetGPUBuffers().GetVertexStream(0);
            EXPECT_EQ(stream.buffer, device.skinSource.vertexBuffer);
            EXPECT_EQ(mesh->GetVertexData().GetStream(0).stride, device.skinSource.stride);
            EXPECT_EQ(mesh->GetSkinBuffer(4), device.skinWeights);
            // The influences are a vertex buffer for the vertex-program path and a
            // raw buffer only for the compute kernels.
            EXPECT_EQ(c.compute ? 4 : 1, mesh->GetSkinBuffer(4)->GetDesc().target);
            // Two vertices, four influences each, and the channels of the first stream.
            EXPECT_EQ((std::vector<uint32_t>{2, 4, mesh->GetVertexData().GetStream(0).channelMask}), device.skinCounts);
            if (c.compute)
            {
                ASSERT_NE(nullptr, device.poseBuffer);
                // Two bones with one 4x4 float matrix of 64 bytes each make 128 bytes.
                EXPECT_EQ(2u * 64u, device.poseBuffer->GetDesc().size);
            }
            else
            {
                EXPECT_EQ(renderer->GetGPUSkinningInfo(), device.skinInfo);
                EXPECT_EQ(std::vector<bool>{true}, device.lastFlags) << "a renderer alone is the last of its batch";
            }
            ASSERT_EQ(2u, device.skinBones.size());
            // The matrix the device received holds the moved bone, so the pose was complete when
            // it was taken.
            EXPECT_EQ(Vector3f(0, 5, 0), device.skinBones[1].GetPosition());
        }
        device.lastFlags.clear();
    }
}

TEST_F(SkinnedDeviceSkinningTest, TheDeviceKeepsTheCreatorsReferenceTheLastGpuRecordIsFlaggedAndStatisticsCount)
{
    SetSkinning(true, true, false);
    // A second GPU renderer and, between them in the batch, one left on the CPU by its
    // blend shape.
    SkinnedMeshRenderer* second = AddRenderer("second");
    second->SetMesh(mesh);
    second->SetBones(bones);
    second->SetQuality(4);
    // This mesh has no skin at all. Its blend shape alone makes it something to deform, and blend
    // shapes in use are left to the CPU.
    Mesh* blended = Keep(NewMeshTestObject<Mesh>());
    const Vector3f positions[2] = {{1, 0, 0}, {0, 1, 0}};
    blended->SetVertices(positions, 2);
    const uint32_t indices[3] = {0, 1, 1};
    blended->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    const Vector3f deltas[2] = {{0, 0, 1}, {0, 0, 1}};
    ASSERT_EQ(nullptr, blended->AddBlendShapeFrame("lift", 100, deltas, nullptr, nullptr, 2));
    SkinnedMeshRenderer* onCPU = AddRenderer("blended");
    onCPU->SetMesh(blended);
    onCPU->SetBlendShapeWeight(0, 50.0f);
    // The device now holds on to each record, so the test has to release every one of them itself.
    device.keepRecords = true;
    SkinnedMeshRenderer* batch[3] = {renderer, onCPU, second};
    struct Case
    {
        const char* name;
        bool timing;
        uint32_t meshes;
        uint64_t vertices;
    };
    // Two GPU renderers of two vertices each make 2 meshes and 4 vertices. The CPU renderer
    // between them is not counted.
    const Case cases[] = {{"counted while the frame is timed", true, 2, 4}, {"not counted otherwise", false, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.lastFlags.clear();
        GfxDeviceStats& stats = device.GetFrameStats();
        stats.Reset();
        // Has to be on before the batch runs, since the counting happens during the skinning.
        stats.timing = c.timing;
        SkinnedMeshRenderer::SkinBatch(1, batch, 3);
        device.EndGeometryJobFrame();
        stats.timing = false;
        // Two flags for three renderers: the one on the CPU never reaches the device, and the flag
        // marks the last of those that do.
        EXPECT_EQ((std::vector<bool>{false, true}), device.lastFlags);
        EXPECT_EQ(c.meshes, stats.m_Draw.skinnedMeshes);
        EXPECT_EQ(c.vertices, stats.m_Draw.skinnedVertices);
        // Each GPU record reached the device with the creator's reference alone left,
        // which the device gives back when done.
        ASSERT_EQ(2u, device.keptRecords.size());
        for (SkinningData* record : device.keptRecords)
        {
            // More than 1 would mean that the batch still held a reference and the record would
            // never be freed; the device's release below has to be the last.
            EXPECT_EQ(1, record->referenceCount.load());
            ReleaseGfxSkinningRecord(record);
        }
        // The pointers are dead after the release and must not be seen by the next round.
        device.keptRecords.clear();
    }
}

TEST_F(SkinnedDeviceSkinningTest, ALostContextTakesEveryRenderersDeviceObjectsAndTheyComeBack)
{
    SetSkinning(true, true, true);
    SkinnedMeshRenderer* second = AddRenderer("second");
    second->SetMesh(mesh);
    second->SetBones(bones);
    SkinnedMeshRenderer* batch[2] = {renderer, second};
    // Skinned once first, so that both renderers have a buffer to lose.
    SkinnedMeshRenderer::SkinBatch(1, batch, 2);
    ASSERT_NE(nullptr, second->GetSkinnedVertexBuffer());
    // The old addresses are kept only to look them up among the deletions.
    const GfxBuffer* skinned[2] = {renderer->GetSkinnedVertexBuffer(), second->GetSkinnedVertexBuffer()};
    GPUSkinningInfo* states[2] = {renderer->GetGPUSkinningInfo(), second->GetGPUSkinningInfo()};
    // Drops the deletions of the set-up, so that what is counted below belongs to the reload.
    device.deletedBuffers.clear();
    device.deletedInfos.clear();
    // Runs the release and the recreation for all renderers, not just for one.
    ReloadGraphicsResources(0);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        SkinnedMeshRenderer* each = batch[i];
        // Exactly one deletion each: none would be a leak, two a double release.
        EXPECT_EQ(1, std::count(device.deletedBuffers.begin(), device.deletedBuffers.end(), skinned[i])) << "the skinned vertex buffer went";
        // The vertex buffer is not made again by the reload. That waits for the next skinning,
        // while the skinning state is back at once.
        EXPECT_EQ(nullptr, each->GetSkinnedVertexBuffer());
        EXPECT_EQ(1, std::count(device.deletedInfos.begin(), device.deletedInfos.end(), states[i])) << "the skinning state went";
        EXPECT_NE(nullptr, each->GetGPUSkinningInfo());
        EXPECT_NE(states[i], each->GetGPUSkinningInfo()) << "and a new one came";
        EXPECT_TRUE(each->HasComputeSkinningState());
    }
    device.computeSkins = 0;
    SkinnedMeshRenderer::SkinBatch(1, batch, 2);
    EXPECT_EQ(2, device.computeSkins);
    EXPECT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
    EXPECT_NE(nullptr, second->GetSkinnedVertexBuffer());
}

TEST_F(SkinnedDeviceSkinningTest, BlendShapesInUseKeepTheRendererOnTheCPU)
{
    SetSkinning(true, true, false);
    const Vector3f deltas[2] = {{0, 0, 0}, {0, 0, 1}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("lift", 100, deltas, nullptr, nullptr, 2));
    // Set again because the renderer caches the channel count of its mesh, and the channel was
    // added after the mesh had been assigned.
    renderer->SetMesh(mesh);
    renderer->SetBlendShapeWeight(0, 0.0001f);
    SkinOnce();
    EXPECT_EQ(1, device.gpuSkins) << "a weight at the threshold is not in use";
    renderer->SetBlendShapeWeight(0, 50.0f);
    device.gpuSkins = 0;
    SkinOnce();
    EXPECT_EQ(0, device.gpuSkins);
    // Asked by count first, because the index operator below would add an empty entry for a buffer
    // that was never mapped.
    ASSERT_TRUE(device.mapped.count(renderer->GetSkinnedVertexBuffer()) != 0);
    const uint32_t stride = mesh->GetVertexData().GetStream(0).stride;
    // The delta of 1 along z at weight 50 of 100 gives 0.5, and the bone adds 5 to the y of 1.
    EXPECT_EQ(Vector3f(0, 6, 0.5f), *reinterpret_cast<const Vector3f*>(device.mapped[renderer->GetSkinnedVertexBuffer()].data() + stride));
}

// The state is created with the renderer's device resources and has to be deleted exactly once
// when the renderer goes.
TEST_F(SkinnedDeviceSkinningTest, TheDeviceSkinningStateLivesWithTheRenderer)
{
    SetSkinning(true, true, true);
    EXPECT_NE(nullptr, renderer->GetGPUSkinningInfo());
    const int deletedBefore = device.infosDeleted;
    DestroyObjectImmediate(gameObjects[0]);
    gameObjects.erase(gameObjects.begin());
    EXPECT_EQ(deletedBefore + 1, device.infosDeleted);
}


TEST_F(SkinnedDeviceSkinningTest, ClothGetsTheSkinnedVerticesAndItsBoundsBecomeTheStoredBox)
{
    SetClothModule(&module);
    // Everything needed for GPU skinning is switched on, so only the cloth can be what prevents
    // it.
    SetSkinning(true, true, false);
    // From here on the renderer counts as driven by a cloth, and the two kinds of batch treat it
    // differently.
    renderer->SetCloth(reinterpret_cast<Cloth*>(&m_ClothObject));
    EXPECT_FALSE(renderer->UsesGPUSkinning()) << "cloth never skins on the GPU";

    // The first half of the cloth's work: the module is told of the mesh and the pose is fixed.
    // The batch below does the deforming.
    ASSERT_TRUE(renderer->PrepareClothPose());
    EXPECT_EQ(1, module.setUps);
    EXPECT_EQ(1, module.posesReady);
    // The pose was taken when it was prepared: a later bone move does not reach the batch.
    Bone(1).SetPosition(Vector3f(0, 9, 0));
    SkinnedMeshRenderer* batch[1] = {renderer};
    // The leading 0 marks the cloth's own batch, the only kind that takes this renderer.
    SkinnedMeshRenderer::SkinBatch(0, batch, 1);
    ASSERT_EQ(1u, module.received.size());
    EXPECT_EQ(Vector3f(1, 0, 0), module.received[0].firstPosition);
    EXPECT_EQ(Vector3f(0, 6, 0), module.secondPosition);
    EXPECT_TRUE(module.received[0].normals);
    // The fixture's mesh has normals but no tangents, and a missing channel is passed as null.
    EXPECT_FALSE(module.received[0].tangents);
    EXPECT_FALSE(module.received[0].readBack) << "the cloth job reads back after its step";
    // The render batch leaves cloth-driven renderers to the cloth.
    SkinOnce();
    EXPECT_EQ(0, device.gpuSkins);
    // The render batch passed over the renderer entirely, so it did not even get a buffer.
    EXPECT_EQ(nullptr, renderer->GetSkinnedVertexBuffer());

    // The cloth's vertices reach the skinned buffer, its world bounds the stored box
    // relative to the root.
    renderer->SetRootBone(&Bone(0));
    Bone(0).SetPosition(Vector3f(10, 0, 0));
    renderer->SetClothWorldBounds(AABB(Vector3f(10, 1, 0), Vector3f(1, 2, 3)));
    SkinnedMeshRenderer::UploadClothOutputs(batch, 1);
    ASSERT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
    EXPECT_EQ(renderer->GetClothOutput().size(), device.mapped[renderer->GetSkinnedVertexBuffer()].size());
    // The upload copies the cloth's output byte for byte, with no deforming on the way.
    EXPECT_EQ(0, memcmp(renderer->GetClothOutput().data(), device.mapped[renderer->GetSkinnedVertexBuffer()].data(),
                     renderer->GetClothOutput().size()));
    // The world centre (10, 1, 0) less the root's position (10, 0, 0) is (0, 1, 0). The root is
    // neither turned nor scaled, so the extents stay as they are.
    EXPECT_EQ(Vector3f(0, 1, 0), renderer->GetStoredAABB().m_Center);
    EXPECT_EQ(Vector3f(1, 2, 3), renderer->GetStoredAABB().m_Extent);
    EXPECT_FALSE(renderer->IsAABBDirty());

    // A new mesh skins at once and hands the cloth its initial vertices.
    Mesh* other = Keep(NewMeshTestObject<Mesh>());
    const Vector3f positions[3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    other->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    other->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    renderer->SetMesh(other);
    // Assigning the mesh was enough for a second delivery; no batch was run for it.
    ASSERT_EQ(2u, module.received.size());
    EXPECT_TRUE(module.received[1].readBack) << "a renderer skinned alone reads back at once";
    EXPECT_EQ(Vector3f(2, 0, 0) + Vector3f(0, 0, 0), module.received[1].firstPosition);

    const int finishes = module.finishes;
    // The renderer is destroyed with the cloth still attached, which is when the module must be
    // told to finish.
    DestroyObjectImmediate(gameObjects[0]);
    gameObjects.erase(gameObjects.begin());
    EXPECT_LT(finishes, module.finishes) << "the cloth's pending work ends before the renderer goes";
}

TEST_F(SkinnedDeviceSkinningTest, AClothRendererWithoutBonesCopiesItsVerticesTurnedAndScaledByTheRoot)
{
    SetClothModule(&module);
    // An empty list takes away the bones of the set-up, so there is no pose to apply and the
    // vertices are copied.
    renderer->SetBones(dynamic_array<int32_t>(kMemTempAlloc));
    renderer->SetCloth(reinterpret_cast<Cloth*>(&m_ClothObject));
    // Without a root bone the renderer's own Transform is the root.
    Transform& own = *gameObjects[0]->QueryComponent<Transform>();
    own.SetLocalScale(Vector3f(2, 2, 2));
    own.SetPosition(Vector3f(0, 0, 7));
    ASSERT_TRUE(renderer->PrepareClothPose());
    SkinnedMeshRenderer* batch[1] = {renderer};
    SkinnedMeshRenderer::SkinBatch(0, batch, 1);
    ASSERT_EQ(1u, module.received.size());
    // Scaled by the root, not moved.
    EXPECT_EQ(Vector3f(2, 0, 0), module.received[0].firstPosition);
    // (0, 1, 0) doubled is (0, 2, 0). The 7 along z does not appear in either vertex.
    EXPECT_EQ(Vector3f(0, 2, 0), module.secondPosition);
}

TEST_F(SkinnedDeviceSkinningTest, AParticleShapeRecordHoldsTheSkinRelativeToTheGivenMatrix)
{
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(0, 0, 3));
    SkinningData* record = renderer->PrepareForParticleShape(matrix);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(2, record->boneCount);
    EXPECT_EQ(2, record->vertexCount);
    EXPECT_EQ(4, record->bonesPerVertex);
    EXPECT_NE(nullptr, record->influences);
    // The record is meant for the CPU, so it also carries the influences.
    EXPECT_EQ(0, record->gpuSkinning);
    // The given matrix is applied after the bone's own: (0, 5, 0) moved by 3 along z is (0, 5, 3).
    EXPECT_EQ(Vector3f(0, 5, 3), record->boneMatrices[1].GetPosition());
    // The caller owns the record and has to give it back. Without a mesh there is no record, and
    // nothing to release.
    SkinningData::Release(record);
    renderer->SetMesh(nullptr);
    EXPECT_EQ(nullptr, renderer->PrepareForParticleShape(matrix));
}

TEST_F(SkinnedDeviceSkinningTest, AParticleShapeRecordCarriesTheBlendShapesInUseAndWhetherTheMeshHasNormals)
{
    const Vector3f deltas[2] = {{0, 0, 0}, {0, 0, 1}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("lift", 100, deltas, nullptr, nullptr, 2));
    renderer->SetMesh(mesh);
    renderer->SetBlendShapeWeight(0, 50.0f);
    SkinningData* record = renderer->PrepareForParticleShape(Matrix4x4f::identity);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, record->hasNormals) << "the shape module blends the normals too";
    ASSERT_EQ(1, record->blendShapeCount);
    EXPECT_EQ(50.0f, record->blendShapeWeights[0]);
    // The record points at the mesh's own blend-shape data and does not copy it, so the mesh has
    // to outlive the record.
    EXPECT_EQ(&mesh->GetBlendShapeData(), record->blendShapeData);
    SkinningData::Release(record);
}

namespace
{
// The animation module of the skeleton tests: the "Animator" is the rig's Transform, its
// skeleton maps name hash h to index h - 10 (the mesh's bones are 10 and 11) and any
// other hash to 7; the pose fence is the module's own.
class SkeletonAnimationModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord*, int32_t, CustomBindingInterface*) override {}
    // Returns whatever the test has set, without looking at the hierarchy. Null means that there
    // is no Animator above.
    Object* FindAnimatorInParents(GameObject&) override { return animator; }
    // Notes every hash it is asked for and fills the output even when it then reports failure, so
    // the caller has to go by the result and not by the indices.
    bool MapSkeletonHashes(Object&, const uint32_t* hashes, size_t count, uint16_t* out) override
    {
        asked.insert(asked.end(), hashes, hashes + count);
        for (size_t i = 0; i < count; ++i)
            out[i] = uint16_t(hashes[i] == 10 || hashes[i] == 11 ? hashes[i] - 10 : 7);
        return mapping;
    }
    // The same fence for any Animator. The renderer changes it in place, which is how the tests
    // see its job arrive there.
    JobWaitHandle* GetAnimatorPoseFence(Object&) override { return &poseFence; }

    Object* animator = nullptr;
    bool mapping = true;
    // Grows over all calls and is never cleared, so it shows the order of the questions as well.
    std::vector<uint32_t> asked;
    JobWaitHandle poseFence;
};

// What the fake pose job saw; it moves bone i by (0, 0, 10 + i) and frees the job.
struct SeenPoseJob
{
    int calls = 0;
    uint32_t root = 0;
    int32_t boneCount = 0;
    std::vector<uint16_t> indices;
    // Starts at 9, which is neither of the two values a job can have, so a job that never ran is
    // not taken for one with a 0.
    uint8_t modeFlag = 9, releaseAfterUse = 9;
    bool hasMeshData = false;
};
// Global because the job is a plain function that gets nothing but its own data. The fixture
// resets it for each test.
SeenPoseJob g_SeenPoseJob;

// Takes the place of the real pose job: it copies out what it was given, writes one matrix per
// bone and then releases the job if that was asked for.
void FakeSkeletonPoseJob(void* data)
{
    SkeletonPoseJob* job = static_cast<SkeletonPoseJob*>(data);
    SeenPoseJob& seen = g_SeenPoseJob;
    ++seen.calls;
    seen.root = job->rootSkeletonIndex;
    seen.boneCount = job->boneCount;
    // Copied, because the job's arrays may be gone once it is released.
    seen.indices.assign(job->skeletonIndices, job->skeletonIndices + job->boneCount);
    seen.modeFlag = job->modeFlag;
    seen.releaseAfterUse = job->releaseAfterUse;
    seen.hasMeshData = job->sharedMeshData != nullptr;
    for (int32_t i = 0; i < job->boneCount; ++i)
        job->output[i].SetTranslate(Vector3f(0.0f, 0.0f, 10.0f + float(i)));
    // Has to stay last, as nothing of the job may be touched afterwards. When the flag is 0 the
    // job still belongs to the record that started it.
    if (job->releaseAfterUse != 0)
        ReleaseSkeletonPoseJob(job);
}

class SkinnedSkeletonTest : public SkinnedMeshPreparationTest
{
protected:
    void SetUp() override
    {
        SkinnedMeshPreparationTest::SetUp();
        rig = MakeSkinnedTestGameObject("rig");
        // Listed last, so the renderer's object below it is destroyed before its parent.
        gameObjects.push_back(rig);
        gameObjects[0]->QueryComponent<Transform>()->SetParent(rig->QueryComponent<Transform>());
        // Any object can play the Animator here, because the renderer hands it back to the module
        // without looking inside.
        module.animator = rig->QueryComponent<Transform>();
        SetAnimationModule(&module);
        g_SeenPoseJob = SeenPoseJob();
        // The hook has to be set before the first preparation, as a renderer bound to a skeleton
        // gets no record without it.
        SkeletonPoseJobFunction = FakeSkeletonPoseJob;
    }
    // The animation module stays installed until the objects are gone, since a renderer may still
    // be bound to it. It is a member of this fixture and must not stay registered afterwards.
    void TearDown() override
    {
        SkeletonPoseJobFunction = nullptr;
        SkinnedMeshPreparationTest::TearDown();
        SetAnimationModule(nullptr);
    }
    GameObject* rig = nullptr;
    SkeletonAnimationModule module;
};
}

TEST_F(SkinnedSkeletonTest, AnAnimatorAboveDrivesTheBonesThroughThePoseJob)
{
    const std::vector<Vector3f> positions = DeformNow();
    ASSERT_EQ(2u, positions.size());
    // The fake job moves bone 0 by 10 and bone 1 by 11 along z, and each vertex follows its one
    // bone.
    EXPECT_EQ(Vector3f(1, 0, 10), positions[0]);
    EXPECT_EQ(Vector3f(0, 1, 11), positions[1]);
    EXPECT_EQ(module.animator, renderer->GetBoundAnimator());
    // The renderer's path below the Animator ("body") names its root node.
    ASSERT_EQ(3u, module.asked.size());
    EXPECT_EQ(ComputeCRC32OfString("body"), module.asked[0]);
    // The hash of "body" is neither 10 nor 11, so the fake skeleton answers 7.
    EXPECT_EQ(7u, g_SeenPoseJob.root);
    EXPECT_EQ(2, g_SeenPoseJob.boneCount);
    // The name hashes 10 and 11 of the mesh become the skeleton indices 0 and 1.
    EXPECT_EQ((std::vector<uint16_t>{0, 1}), g_SeenPoseJob.indices);
    EXPECT_EQ(0, g_SeenPoseJob.modeFlag);
    EXPECT_EQ(1, g_SeenPoseJob.releaseAfterUse);
    EXPECT_TRUE(g_SeenPoseJob.hasMeshData);
    // The Animator's next pose work waits for the renderer's job.
    EXPECT_EQ(renderer->GetSkinMatrixFence().group, module.poseFence.group);
    // Group and version together identify a job, so equal pairs mean that both fences stand for
    // the same one.
    EXPECT_EQ(renderer->GetSkinMatrixFence().version, module.poseFence.version);
}

TEST_F(SkinnedSkeletonTest, WithoutThePoseJobOrTheSkeletonNothingIsSkinned)
{
    MeshLogCapture log;
    // A skeleton without the mesh's bones: the bind pose, copied.
    module.mapping = false;
    SkinningData* record = renderer->PrepareSkinning(SkinnedMeshRenderer::kPrepareNoVertexBuffer);
    ASSERT_NE(nullptr, record);
    // A record without bones is the form that copies the vertices unchanged.
    EXPECT_EQ(0, record->boneCount);
    SkinningData::Release(record);
    EXPECT_TRUE(renderer->GetSkeletonIndices().empty());
    // Skeleton indices but no pose job: no record at all.
    module.mapping = true;
    SkeletonPoseJobFunction = nullptr;
    EXPECT_EQ(nullptr, renderer->PrepareSkinning(SkinnedMeshRenderer::kPrepareNoVertexBuffer));
    // The mapping itself succeeded, so the indices stay and only the job was missing.
    EXPECT_EQ(2u, renderer->GetSkeletonIndices().size());
    EXPECT_EQ(0, g_SeenPoseJob.calls);
    // Both cases are treated as normal states, and neither is logged.
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(SkinnedSkeletonTest, TheAnimatorsRebindEventUnbindsTheRenderer)
{
    // The first skinning is what binds the renderer, so this has to come before the events.
    ASSERT_EQ(2u, DeformNow().size());
    ASSERT_EQ(2u, renderer->GetSkeletonIndices().size());
    // Events of other kinds leave the binding alone.
    module.animator->InvokeEvent(0);
    module.animator->InvokeEvent(1);
    EXPECT_EQ(module.animator, renderer->GetBoundAnimator());
    module.animator->InvokeEvent(3);
    EXPECT_EQ(nullptr, renderer->GetBoundAnimator());
    // The object and the indices go together, since indices of a former skeleton would mean
    // nothing in the next.
    EXPECT_TRUE(renderer->GetSkeletonIndices().empty());
    // Bones set again: the Animator is left alone.
    renderer->SetBones(bones);
    Bone(1).SetPosition(Vector3f(0, 5, 0));
    const std::vector<Vector3f> positions = DeformNow();
    ASSERT_EQ(2u, positions.size());
    EXPECT_EQ(Vector3f(0, 6, 0), positions[1]);
    // Explicit bones win: the Animator is still above the renderer and was still not bound again.
    EXPECT_EQ(nullptr, renderer->GetBoundAnimator());
}

// Also for a renderer never skinned yet (made by a script under the Animator, out of
// view, not updated off screen): its bounds bind it to the Animator instead of leaving it
// a zero box at its root, culled for good.
TEST_F(SkinnedSkeletonTest, BoundsOfASkeletonRendererComeFromThePoseJobsWorldMatrices)
{
    for (const bool skinnedBefore : {true, false})
    {
        SCOPED_TRACE(skinnedBefore ? "bound by its skinning" : "never skinned");
        SkinnedMeshRenderer* subject = renderer;
        if (skinnedBefore)
            ASSERT_EQ(2u, DeformNow().size());
        else
        {
            // The same name as the first renderer, so the path below the Animator is the same as
            // well.
            subject = AddRenderer("body");
            // Destroyed before the rig it sits under.
            std::rotate(gameObjects.begin(), gameObjects.end() - 1, gameObjects.end());
            gameObjects[0]->QueryComponent<Transform>()->SetParent(rig->QueryComponent<Transform>());
            subject->SetMesh(mesh);
            ASSERT_EQ(nullptr, subject->GetBoundAnimator());
        }
        ASSERT_TRUE(subject->IsAABBDirty());
        // Cleared here so that the job of the earlier skinning is not counted.
        g_SeenPoseJob = SeenPoseJob();
        subject->UpdateTransformInfo();
        EXPECT_EQ(1, g_SeenPoseJob.calls);
        EXPECT_EQ(1, g_SeenPoseJob.modeFlag) << "world matrices";
        EXPECT_FALSE(g_SeenPoseJob.hasMeshData);
        EXPECT_EQ(module.animator, subject->GetBoundAnimator());
        EXPECT_FALSE(subject->IsAABBDirty());
        // The job puts the vertices at (1, 0, 10) and (0, 1, 11). The box around them has its
        // centre at (0.5, 0.5, 10.5) and extents of 0.5.
        EXPECT_EQ(Vector3f(0.5f, 0.5f, 10.5f), subject->GetStoredAABB().m_Center);
        EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), subject->GetStoredAABB().m_Extent);
    }
}

TEST_F(SkinnedSkeletonTest, ASkeletonCacheTakesItsBoneBoundsFromThePoseJob)
{
    // Binds the renderer to the skeleton first, so that the cache is built as one of the skeleton
    // kind.
    ASSERT_EQ(2u, DeformNow().size());
    renderer->SetUpdateWhenOffscreen(true);
    // Clears the dirty state and leaves a box that differs clearly from the posed one, so the
    // result below can only come from the bones.
    renderer->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    const int32_t slot = renderer->GetManagerIndex();
    ASSERT_NE(-1, slot);
    Manager().BuildCacheIfDue(slot);
    const SkinnedRendererCache* cache = Manager().GetCache(slot);
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(SkinnedRendererCache::kSkeletonCache, cache->kind);
    EXPECT_EQ(3u, cache->nodeCount);
    // The cache hangs on the object that carries the Animator and not on the renderer's own.
    EXPECT_EQ(rig->GetInstanceID(), cache->rootInstanceID);
    g_SeenPoseJob = SeenPoseJob();
    SkinnedMeshRendererManager::CalculateTransformAndBounds(*renderer, *cache, nullptr);
    EXPECT_EQ(1, g_SeenPoseJob.calls);
    EXPECT_EQ(0, g_SeenPoseJob.releaseAfterUse) << "the record keeps its job";
    const AABB& world = renderer->GetTransformInfoInternal().worldAABB;
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 10.5f), world.m_Center);
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), world.m_Extent);
    // The Animator's rebind drops the cache.
    module.animator->InvokeEvent(3);
    // The cache describes the skeleton the renderer was bound to, so it cannot outlast that
    // binding.
    EXPECT_EQ(nullptr, Manager().GetCache(slot));
}

// The object that drives the skeleton goes away while the renderer is bound to it: the
// renderer lets go of it instead of keeping the pointer, also when the skeleton did not
// map and the renderer holds the object without indices.
TEST_F(SkinnedSkeletonTest, TheRendererForgetsADestroyedAnimator)
{
    for (const bool mapping : {true, false})
    {
        SCOPED_TRACE(mapping ? "mapped" : "not mapped");
        // Not put in the fixture's list, because the test destroys it itself.
        GameObject* driver = MakeSkinnedTestGameObject("driver");
        module.animator = driver->QueryComponent<Transform>();
        module.mapping = mapping;
        // Run only for the binding it causes; the positions do not matter.
        DeformNow();
        ASSERT_EQ(module.animator, renderer->GetBoundAnimator());
        // Both rounds bind the object, but only the mapped one has indices. Code that judged by
        // the indices alone would miss the second case.
        EXPECT_EQ(mapping, !renderer->GetSkeletonIndices().empty());

        DestroyObjectImmediate(driver);
        // The module would otherwise go on offering the destroyed object at the next search.
        module.animator = nullptr;

        EXPECT_EQ(nullptr, renderer->GetBoundAnimator());
        EXPECT_TRUE(renderer->GetSkeletonIndices().empty());
        // With nothing above to drive it the mesh is drawn as it is, without a pose job.
        const int poseJobs = g_SeenPoseJob.calls;
        EXPECT_FALSE(DeformNow().empty());
        // The vertices were still produced, and the unchanged count shows that they came without
        // the pose job.
        EXPECT_EQ(poseJobs, g_SeenPoseJob.calls);
    }
}
