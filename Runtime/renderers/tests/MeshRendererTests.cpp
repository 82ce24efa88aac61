/*
 * Tests how a MeshFilter hands its mesh to the MeshRenderer beside it, and what the renderer then
 * does with it in bounds, render nodes, draws and culling. The fixture builds one active
 * GameObject and installs a recording device for draws; tests change the filter or renderer and
 * read back the renderer's cached state, a queue node or the recorded ranges. Meshes pass to the
 * fixture through Keep unless a test deletes them itself. Later tests outside the fixture cover
 * the built-in primitives and, in a separate process, what the unused-asset collection keeps.
 */
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/renderers/Primitives.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace
{
// Counts "OnMeshFilterChanged" on its GameObject.
class FilterChangeCounter : public Component
{
public:
    static TypeRecord s_TypeRecord;
    FilterChangeCounter(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Raised by the message callback; the fixture clears it after setup, so tests count from zero.
    int changes = 0;
};
TypeRecord FilterChangeCounter::s_TypeRecord;

void RegisterFilterChangeCounter()
{
    // Static, so the info is still in place after this function has returned.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&FilterChangeCounter::s_TypeRecord, &Component::s_TypeRecord,
        "FilterChangeCounter", "", 1000331, int32_t(sizeof(FilterChangeCounter)), false, false);
    s_Info.factory = ProduceObjectOfClass<FilterChangeCounter>;
    // The callback is registered under this class's own type record, which is what makes the
    // downcast of the receiver valid.
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&FilterChangeCounter::s_TypeRecord, kOnMeshFilterChanged,
            [](Object* receiver, int32_t, MessageData&) { ++static_cast<FilterChangeCounter*>(receiver)->changes; }, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
// Must stay below the definition of s_TypeRecord: within one file, namespace-scope objects are
// initialised in order of definition, and the registration uses that record.
const TestTypeRegistrar s_FilterTestClasses(RegisterFilterChangeCounter);

// Records the first index byte of every range drawn.
class DrawRecordingDevice : public NullGfxDevice
{
public:
    // One entry is stored per range, not per call, so a call that draws three ranges adds three
    // entries in draw order. Nothing is cleared here; a test that draws in a loop has to empty the
    // list between rounds.
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange* ranges, int rangeCount,
        VertexDeclaration*, uint32_t) override
    {
        for (int i = 0; i < rangeCount; ++i)
            drawnFirstBytes.push_back(ranges[i].firstIndexByte);
    }
    std::vector<uint32_t> drawnFirstBytes;
};

// An active GameObject with a Transform.
GameObject* MakeShownGameObject()
{
    // The active flag and the Transform are set before Awake, so the object is complete when it
    // wakes. The caller owns the result.
    GameObject* gameObject = NewTestObject<GameObject>();
    gameObject->Reset();
    gameObject->SetName("Shown");
    gameObject->SetSelfActiveInternal(true);
    gameObject->AddComponentAtFront(NewTransform());
    gameObject->Awake(kAwakeDefault);
    return gameObject;
}

// A mesh of `count` one-triangle submeshes; submesh i lies around x = 10 i.
Mesh* MakeSubMeshMesh(int count)
{
    // Each submesh has three vertices of its own, and the caller must Keep or delete the mesh.
    // Submesh 3, for example, uses vertices 9, 10 and 11 and spans x 29 to 31 and y 0 to 4.
    Mesh* mesh = NewMeshTestObject<Mesh>();
    std::vector<Vector3f> positions;
    for (int i = 0; i < count; ++i)
    {
        const float x = 10.0f * float(i);
        positions.push_back(Vector3f(x - 1, 0, 0));
        positions.push_back(Vector3f(x + 1, 0, 0));
        // The height grows with the index, so the boxes differ in y as well as in x and a wrong
        // submesh shows up in either.
        positions.push_back(Vector3f(x, float(i + 1), 0));
    }
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    // The count comes before the loop below, which fills submeshes by index and needs slot i to
    // exist.
    mesh->SetSubMeshCount(uint32_t(count), false);
    for (int i = 0; i < count; ++i)
    {
        const uint32_t indices[3] = {uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)};
        EXPECT_TRUE(mesh->SetTriangles(indices, 3, i, kPrimitiveTriangles, 0, 0));
    }
    return mesh;
}

class MeshRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recording device is installed before the first object is made, and the earlier one
        // is remembered so that TearDown can put it back.
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        gameObject = MakeShownGameObject();
        // The counter goes on before the filter and the renderer, so it is already there for any
        // change they announce.
        counter = static_cast<FilterChangeCounter*>(AddComponent(*gameObject, &FilterChangeCounter::s_TypeRecord));
        filter = static_cast<MeshFilter*>(AddComponent(*gameObject, &MeshFilter::s_TypeRecord));
        renderer = static_cast<MeshRenderer*>(AddComponent(*gameObject, &MeshRenderer::s_TypeRecord));
        // Adding the components may have announced changes of its own; clearing here lets tests
        // expect exact counts.
        counter->changes = 0;
    }
    void TearDown() override
    {
        // The GameObject goes first, so its renderer is gone before the meshes it may draw. The
        // device is restored last, because it is a member of the fixture and must not stay current
        // once the fixture is destroyed.
        DestroyObjectImmediate(gameObject);
        for (Mesh* mesh : meshes)
            DestroyObjectImmediate(mesh);
        SetGfxDeviceForThread(m_OldDevice);
    }
    // Hands the mesh to the fixture, which destroys it in TearDown, and returns it so that the
    // call can wrap a creation. A test that destroys a kept mesh early must take it out of the
    // list first, or it would be destroyed twice.
    Mesh* Keep(Mesh* mesh)
    {
        meshes.push_back(mesh);
        return mesh;
    }

    DrawRecordingDevice device;
    GfxDevice* m_OldDevice = nullptr;
    GameObject* gameObject = nullptr;
    FilterChangeCounter* counter = nullptr;
    MeshFilter* filter = nullptr;
    MeshRenderer* renderer = nullptr;
    std::vector<Mesh*> meshes;
};

TEST_F(MeshRendererTest, TheFilterPushesEveryAssignmentAndAnnouncesIt)
{
    Mesh* mesh = Keep(MakeSubMeshMesh(1));
    filter->SetSharedMesh(mesh);
    // The same mesh is assigned again on purpose: the count of 2 below shows that an equal
    // assignment is announced too, not skipped.
    filter->SetSharedMesh(mesh);
    EXPECT_EQ(counter->changes, 2);
    EXPECT_EQ(renderer->GetCachedMeshPPtr(), mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_TRUE(renderer->GetMeshUserLink().IsLinked());

    // A renderer added after the filter has its mesh gets it at once.
    DestroyObjectImmediate(renderer);
    // The fixture's pointer is replaced because the old renderer is gone, and later lines and
    // other fixture code must not use it.
    renderer = static_cast<MeshRenderer*>(AddComponent(*gameObject, &MeshRenderer::s_TypeRecord));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    // Two assignments gave 2; replacing the renderer adds the third announcement without any new
    // call to SetSharedMesh.
    EXPECT_EQ(counter->changes, 3);

    // Destroying the filter leaves the renderer without a mesh.
    DestroyObjectImmediate(filter);
    EXPECT_EQ(renderer->GetCachedMeshPPtr(), 0);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    RenderNodeQueue queue(kMemTempJobAlloc);
    // AddAsRenderNode writes into a slot that must already exist, so the array gets one element
    // first. It returns the index of the node, or -1 when there is no mesh to draw.
    queue.GetNodeArray().resize_initialized(1);
    EXPECT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), -1);
}

// A mesh deleted without its main-thread clean-up (an unload of unused assets, an
// unloaded asset) still tells the renderers that draw it: none keeps a pointer to the
// freed mesh for the node jobs to read.
TEST_F(MeshRendererTest, AMeshDeletedQuietlyIsForgottenByItsRenderers)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*remove)(Mesh*);
    };
    const Case cases[] = {
        {"DeleteObject", [](Mesh* mesh) { DeleteObject(mesh); }},
        {"DeleteObjectsByInstanceID",
            [](Mesh* mesh) {
                // The ID is copied into a local because the call takes the address of an ID array,
                // here with one element.
                const int32_t id = mesh->GetInstanceID();
                DeleteObjectsByInstanceID(&id, 1);
            }},
    };
    for (const Case& c : cases)
    {
        // Not passed to Keep, since the case deletes this mesh itself and TearDown would otherwise
        // destroy it a second time. The same holds for the additional streams below.
        Mesh* drawn = MakeSubMeshMesh(1);
        filter->SetSharedMesh(drawn);
        // An assertion and not an expectation: without the link in place, the checks after the
        // removal would pass for the wrong reason.
        ASSERT_EQ(renderer->GetCachedMesh(), drawn) << c.name;
        c.remove(drawn);
        EXPECT_EQ(renderer->GetCachedMesh(), nullptr) << c.name;
        EXPECT_FALSE(renderer->GetMeshUserLink().IsLinked()) << c.name;
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(1);
        EXPECT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), -1) << c.name;

        // The additional streams alone: the drawn mesh stays.
        Mesh* kept = Keep(MakeSubMeshMesh(1));
        Mesh* streams = MakeSubMeshMesh(1);
        filter->SetSharedMesh(kept);
        renderer->SetAdditionalVertexStreams(streams);
        ASSERT_EQ(renderer->GetCachedAdditionalStreams(), streams) << c.name;
        c.remove(streams);
        EXPECT_EQ(renderer->GetCachedAdditionalStreams(), nullptr) << c.name;
        // The mesh and the additional streams are tracked separately, so losing one must leave the
        // other cached.
        EXPECT_EQ(renderer->GetCachedMesh(), kept) << c.name;
    }
}

TEST_F(MeshRendererTest, InstantiatedMeshIsKeptAndTheStaticBatchRangeSurvivesIt)
{
    // Five submeshes, so that the batch range set below, first 3 and count 2, covers exactly
    // submeshes 3 and 4.
    Mesh* shared = Keep(MakeSubMeshMesh(5));
    filter->SetSharedMesh(shared);
    renderer->SetStaticBatchInfo(3, 2);
    counter->changes = 0;

    // The first call makes a copy and puts it in the filter in place of the shared mesh, which
    // counts as one change. Unlike an assignment through SetSharedMesh, it keeps the static batch
    // range. The copy is handed to the fixture like any other mesh.
    Mesh* instance = Keep(filter->GetInstantiatedMesh());
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, shared);
    EXPECT_EQ(filter->GetSharedMeshPPtr(), instance->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), instance);
    EXPECT_EQ(renderer->GetRendererData().staticBatchFirstSubMesh, 3);
    EXPECT_EQ(renderer->GetRendererData().staticBatchSubMeshCount, 2);
    EXPECT_EQ(counter->changes, 1);

    // The filter already holds its own copy, so a second call returns that copy and announces
    // nothing.
    EXPECT_EQ(filter->GetInstantiatedMesh(), instance);
    EXPECT_EQ(counter->changes, 1);

    // A shared assignment of another mesh drops the range.
    filter->SetSharedMesh(shared);
    EXPECT_EQ(renderer->GetRendererData().staticBatchSubMeshCount, 0);
}

TEST_F(MeshRendererTest, LocalBoundsFollowTheStaticBatchRange)
{
    Mesh* mesh = Keep(MakeSubMeshMesh(5));
    filter->SetSharedMesh(mesh);
    // Setting the range and recomputing the box are both done for each case, so no case reads a
    // box left by the one before it.
    const auto boxOf = [&](int first, int count) {
        renderer->SetStaticBatchInfo(first, count);
        renderer->UpdateLocalAABB();
        return renderer->GetTransformInfoInternal().localAABB;
    };
    // By construction the whole mesh spans x -1 to 41 and y 0 to 5, submesh 3 spans x 29 to 31 and
    // y 0 to 4, and submesh 4 spans x 39 to 41 and y 0 to 5.
    const AABB whole = mesh->GetLocalAABB();
    const AABB three = mesh->GetSubMesh(3).localAABB;
    const AABB four = mesh->GetSubMesh(4).localAABB;
    // A count of 0 means no range and gives the whole box. Range 3,2 joins two boxes: its minimum
    // comes from submesh 3 and its maximum from submesh 4, as both x and y rise with the index,
    // giving (29, 0, 0) to (41, 5, 0). Range 4,9 is cut to submesh 4, and 7,2 starts past the last
    // submesh, so it falls back to the whole box.
    struct Case
    {
        int first, count;
        Vector3f min, max;
    } cases[] = {
        {0, 0, whole.GetMin(), whole.GetMax()},
        {3, 1, three.GetMin(), three.GetMax()},
        {3, 2, three.GetMin(), Vector3f(four.GetMax().x, four.GetMax().y, four.GetMax().z)},
        // Ranges past the mesh's submeshes read only the submeshes it has.
        {4, 9, four.GetMin(), four.GetMax()},
        {7, 2, whole.GetMin(), whole.GetMax()},
    };
    for (const Case& c : cases)
    {
        const AABB box = boxOf(c.first, c.count);
        EXPECT_EQ(box.GetMin(), c.min) << c.first << "," << c.count;
        EXPECT_EQ(box.GetMax(), c.max) << c.first << "," << c.count;
    }
}

TEST_F(MeshRendererTest, MaterialSlotsDrawTheirSubMeshes)
{
    // Three material slots are drawn in each case, more than there are submeshes, and the surplus
    // slot repeats the last one. With two submeshes and no range, slots 0, 1, 2 draw 0, 1, 1; with
    // range 3,2 they draw 3, 4, 4, so the repeat stops at the end of the range.
    struct Case
    {
        int subMeshes, first, count;
        std::vector<int> expected;
    } cases[] = {{2, 0, 0, {0, 1, 1}}, {5, 3, 2, {3, 4, 4}}};
    for (const Case& c : cases)
    {
        Mesh* mesh = Keep(MakeSubMeshMesh(c.subMeshes));
        filter->SetSharedMesh(mesh);
        // Set after the mesh, because assigning another mesh drops the range.
        renderer->SetStaticBatchInfo(c.first, c.count);
        renderer->SetMaterialCount(3);
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(1);
        ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), 0);
        // Node 0 was written straight into the array, so the test sets the count itself before it
        // reads the node.
        queue.SetNodeCount(1);
        const RenderNode& node = queue.GetNode(0);
        EXPECT_EQ(node.materialCount, 3);
        EXPECT_EQ(node.drawCallback, &DrawMeshNodeCallback);
        // The device lives as long as the fixture, so the ranges of the previous case have to go.
        device.drawnFirstBytes.clear();
        for (int slot = 0; slot < node.materialCount; ++slot)
            node.drawCallback(queue, 0, 1, MeshRendererSubMeshForSlot(node.rendererData, slot));
        // The device only knows byte offsets, so each one is turned back into the submesh that
        // starts there. An offset that matches no submesh adds nothing and leaves the list shorter
        // than expected.
        std::vector<int> drawn;
        for (uint32_t firstByte : device.drawnFirstBytes)
        {
            for (int s = 0; s < mesh->GetSubMeshCount(); ++s)
            {
                if (mesh->GetSubMesh(s).firstByte == firstByte)
                    drawn.push_back(s);
            }
        }
        EXPECT_EQ(drawn, c.expected);
    }
}

TEST_F(MeshRendererTest, PendingMeshesAreUploadedOnTheMainThreadAndDeferredByJobs)
{
    Mesh* mesh = Keep(MakeSubMeshMesh(1));
    filter->SetSharedMesh(mesh);
    // The test depends on a new mesh still having vertex and index changes to upload; otherwise
    // the cleared flags below would prove nothing.
    ASSERT_NE(mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged), 0);
    RendererRegistry& registry = *GetRendererRegistryPtr();
    ASSERT_TRUE(renderer->IsInScene());

    // The second pass needs pending changes as well, and gets them from the SetVerticesDirty call
    // near the end of the first.
    for (bool tree : {false, true})
    {
        renderer->SetTreeRenderingFlag(tree);
        RenderNodeQueue queue(kMemTempJobAlloc);
        SceneNodeSpan sources[kCullSourceCount];
        sources[kCullSourceDynamic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
        // The visible list holds scene handles, which pick the renderer's entry in the registry's
        // bounds and nodes. Here it is a list of one, used by both the main-thread path and the
        // job.
        int32_t visible = renderer->GetSceneHandle();
        IndexList lists[kCullSourceCount];
        lists[kCullSourceDynamic] = IndexList{&visible, 1, 1};
        RenderNodePrepareContext* context = BeginRenderNodeQueuePrepare(queue, sources, lists, nullptr, 0, 0, nullptr);
        ASSERT_NE(context, nullptr);
        // The Begin and End pair runs on the main thread, where the upload is allowed: afterwards
        // the changed flags are clear and one node is in the queue.
        EXPECT_TRUE(EndRenderNodeQueuePrepare(context));
        ASSERT_EQ(queue.GetNodeCount(), 1u);
        EXPECT_EQ(mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged), 0);
        const RenderNode& node = queue.GetNode(0);
        EXPECT_EQ(node.renderer, static_cast<RendererBase*>(renderer));
        EXPECT_EQ(node.typeWord, mesh->GetMeshID());
        // The lowest flag is set for an ordinary renderer and left out for one marked as a tree;
        // the other flag is expected both times, as no static batch range is set.
        EXPECT_EQ(node.flags, (tree ? 0u : 1u) | RenderNode::kMeshNotStaticBatched);
        EXPECT_NE(node.customData, nullptr);

        // A job hands a mesh with pending changes to the main thread.
        mesh->SetVerticesDirty(kShaderChannelMaskVertex);
        // Value-initialised, so fields that are not set here are zero or null. The job is called
        // directly on this thread, without a scheduler.
        RenderNodePrepareContext jobContext{};
        jobContext.queue = &queue;
        RenderNodePrepareJob job;
        RenderNode scratch[1];
        job.nodes = scratch;
        job.context = &jobContext;
        job.source = &sources[kCullSourceDynamic];
        job.items = &visible;
        job.listIndex = kCullSourceDynamic;
        job.itemLimit = 1;
        PrepareMeshRendererNodesThreaded(job);
        // The item counts as consumed although no node was written. It lands in the deferred list
        // with its list and its position there, which is what the main thread needs to find it
        // again.
        EXPECT_EQ(job.itemIndex, 1u);
        EXPECT_EQ(job.writeIndex, 0u);
        ASSERT_EQ(job.deferred.size(), 1u);
        EXPECT_EQ(job.deferred[0].listIndex, kCullSourceDynamic);
        EXPECT_EQ(job.deferred[0].itemIndex, 0);
    }
}

TEST_F(MeshRendererTest, CullingTellsRegistryRenderersWhenTheirVisibilityChanges)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    ASSERT_TRUE(renderer->IsInScene());
    // No plane keeps everything; a plane with nothing in front of it drops everything.
    const Plane nothing{0, 0, 0, -1};
    // Each frame culls once or twice (a second camera that sees nothing); a renderer
    // becomes visible at its first cull that sees it and invisible at the end of the
    // first frame no cull saw it.
    struct Frame
    {
        std::vector<int> planes;
        std::vector<size_t> becameVisible;
        bool visibleAfterFrame;
    } frames[] = {
        {{0, 1}, {1, 0}, true},
        {{1, 0}, {0, 0}, true},
        {{1}, {0}, false},
        {{1}, {0}, false},
        {{0}, {1}, true},
    };
    for (const Frame& frame : frames)
    {
        for (size_t c = 0; c < frame.planes.size(); ++c)
        {
            CullResults results;
            SceneCullingParameters& p = results.sceneCullingParameters;
            p.sources[kCullSourceDynamic] =
                SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
            p.cullingPlanes[0] = nothing;
            p.cullingPlaneCount = frame.planes[c];
            results.InitVisibleLists();
            CullRenderersForCamera(results);
            EXPECT_EQ(results.visibilityChanged.size(), frame.becameVisible[c]);
        }
        // Called once per frame, after all its culls. If it ran after each cull, the second frame
        // would hide the renderer after its first cull and report it as newly visible in the next.
        registry.EndFrameVisibility();
        EXPECT_EQ(renderer->IsVisibleInScene(), frame.visibleAfterFrame);
    }
}

TEST_F(MeshRendererTest, DeletingOneMeshForgetsOnlyThatMesh)
{
    Mesh* main = Keep(MakeSubMeshMesh(2));
    // Left out of Keep because the test destroys it below.
    Mesh* streams = MakeSubMeshMesh(1);
    filter->SetSharedMesh(main);
    renderer->SetAdditionalVertexStreams(streams);
    ASSERT_EQ(renderer->GetCachedAdditionalStreams(), streams);
    ASSERT_TRUE(renderer->GetAdditionalStreamsUserLink().IsLinked());

    DestroyObjectImmediate(streams);
    EXPECT_EQ(renderer->GetCachedAdditionalStreams(), nullptr);
    EXPECT_FALSE(renderer->GetAdditionalStreamsUserLink().IsLinked());
    EXPECT_EQ(renderer->GetCachedMesh(), main);
    EXPECT_TRUE(renderer->GetMeshUserLink().IsLinked());
    // The box still comes from the remaining mesh, whose maximum is (11, 2, 0) with two submeshes.
    EXPECT_EQ(renderer->GetTransformInfoInternal().localAABB.GetMax(), main->GetLocalAABB().GetMax());

    // Null unlinks the renderer from the earlier additional mesh.
    Mesh* other = Keep(MakeSubMeshMesh(1));
    renderer->SetAdditionalVertexStreams(other);
    renderer->SetAdditionalVertexStreams(nullptr);
    EXPECT_FALSE(renderer->GetAdditionalStreamsUserLink().IsLinked());

    // The main mesh was the first one kept, so it is the first entry. It leaves the list before it
    // is destroyed here, so that TearDown does not destroy it again.
    meshes.erase(meshes.begin());
    DestroyObjectImmediate(main);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetTransformInfoInternal().localAABB.m_Extent, Vector3f::zero);
}

// Named arrays, because a string literal cannot be a template argument itself.
inline constexpr char kLegacyGameObjectReference[] = "PPtr<GameObject>";
inline constexpr char kLegacyMeshReference[] = "PPtr<Mesh>";

// The stored form of an older MeshFilter, whose mesh field had another name.
struct LegacyMeshFilterForm
{
    ReferenceByID<kLegacyGameObjectReference> gameObject;
    ReferenceByID<kLegacyMeshReference> lodMesh;
    // The same function describes the fields for the type tree and writes their bytes, so the two
    // agree in order and names.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(lodMesh, "m_LodMesh");
    }
};

TEST_F(MeshRendererTest, AMeshStoredUnderItsFormerNameLoads)
{
    Mesh* mesh = Keep(MakeSubMeshMesh(1));
    LegacyMeshFilterForm stored;
    stored.lodMesh.instanceID = mesh->GetInstanceID();
    // This filter belongs to no GameObject and is not known to the fixture, so the test destroys
    // it at the end.
    MeshFilter* loaded = NewMeshTestObject<MeshFilter>();
    // The tree carries the type name of the current class but the old field name, so the mesh
    // reference can only arrive if the loader maps m_LodMesh to its present field.
    ReadThroughTree(*loaded, "MeshFilter", GenerateTree(stored, "MeshFilter"), WriteDirect(stored));
    EXPECT_EQ(loaded->GetSharedMeshPPtr(), mesh->GetInstanceID());
    DestroyObjectImmediate(loaded);
}
} // namespace

namespace
{
TEST(Primitives, ShapesOutsideTheTableMakeNothing)
{
    // Values on both sides of the valid range, for both ways of creating a primitive.
    for (int32_t type : {6, -1, 1000})
    {
        EXPECT_EQ(CreatePrimitive(type), nullptr) << type;
        EXPECT_EQ(CreatePrimitiveNamed("Odd", type), nullptr) << type;
    }
}

TEST(Primitives, ACubeShowsTheBuiltinCubeWithTheDefaultMaterial)
{
    // The resource name cannot be built from the object's name: the sphere's mesh is
    // New-Sphere.fbx.
    struct Case
    {
        int32_t type;
        const char* name;
        const char* mesh;
    } cases[] = {{kPrimitiveCube, "Cube", "Cube.fbx"}, {kPrimitiveSphere, "Sphere", "New-Sphere.fbx"}, {kPrimitiveQuad, "Quad", "Quad.fbx"}};
    Material* material = Material::GetDefaultMaterial();
    for (const Case& c : cases)
    {
        GameObject* gameObject = CreatePrimitive(c.type);
        ASSERT_NE(gameObject, nullptr);
        EXPECT_STREQ(gameObject->GetName(), c.name);
        MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
        MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>();
        ASSERT_NE(filter, nullptr);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(filter->GetSharedMeshPPtr(), GetBuiltinResourceManager().FindResourceInstanceID(&Mesh::s_TypeRecord, EngineString(c.mesh)));
        EXPECT_EQ(renderer->GetCachedMeshPPtr(), filter->GetSharedMeshPPtr());
        ASSERT_GE(renderer->GetMaterialCount(), 1);
        // The default material may be missing, in which case the slot is expected to hold ID 0.
        EXPECT_EQ(renderer->GetMaterial(0), material != nullptr ? material->GetInstanceID() : 0);
        // The components after the Transform: the filter first, the renderer last.
        EXPECT_EQ(gameObject->GetComponentAtIndex(1), static_cast<Component*>(filter));
        // Index 0 is the Transform. Components between the filter and the renderer are allowed and
        // not checked.
        EXPECT_EQ(gameObject->GetComponentAtIndex(gameObject->GetComponentCount() - 1), static_cast<Component*>(renderer));
        DestroyObjectImmediate(gameObject);
    }
}
} // namespace

// The unused-asset collection follows a scene renderer's materials, probe anchor and
// additional vertex streams and its filter's mesh, but not the static batch root nor
// the light probe volume override: what only those name is unloaded. Run in a fresh
// copy of the program, as the collection sweeps every object the process holds.
namespace
{
// Returns how many objects ended up in the wrong state, 0 when the collection did as expected. It
// leaves its objects behind, so it is meant for a process that ends right after.
int CountWronglyCollected()
{
    // The list of component names ends with a null pointer.
    GameObject* gameObject = CreateGameObjectWithComponents("unload", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    auto* renderer = static_cast<MeshRenderer*>(gameObject->GetComponentOfType(&MeshRenderer::s_TypeRecord));
    auto* filter = static_cast<MeshFilter*>(gameObject->GetComponentOfType(&MeshFilter::s_TypeRecord));
    // Any value other than 0 makes the test fail, so a broken setup cannot pass as a clean result.
    if (renderer == nullptr || filter == nullptr)
        return 100;
    // Materials serve for the anchor, the batch root and the volume too, as those setters take
    // just an instance ID.
    auto make = [] { return Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default); };
    Object* material = make();
    Object* anchor = make();
    Mesh* streams = NewMeshTestObject<Mesh>();
    Object* batchRoot = make();
    Object* volume = make();
    Mesh* mesh = NewMeshTestObject<Mesh>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
    renderer->SetProbeAnchor(anchor->GetInstanceID());
    renderer->SetStaticBatchRoot(batchRoot->GetInstanceID());
    renderer->SetLightProbeVolumeOverride(volume->GetInstanceID());
    renderer->SetAdditionalVertexStreams(streams);
    filter->SetSharedMesh(mesh->GetInstanceID());
    // The IDs are read before the collection runs. Afterwards the pointers to collected objects
    // must not be used, so the check goes through the ID table.
    const struct
    {
        const char* name;
        int32_t id;
        bool kept;
    } cases[] = {
        {"material", material->GetInstanceID(), true},
        {"probe anchor", anchor->GetInstanceID(), true},
        {"vertex streams", streams->GetInstanceID(), true},
        {"mesh", mesh->GetInstanceID(), true},
        {"static batch root", batchRoot->GetInstanceID(), false},
        {"light probe volume override", volume->GetInstanceID(), false},
    };
    UnloadUnusedAssets(false);
    int wrong = 0;
    for (const auto& entry : cases)
        if (entry.kept != (FindInstanceIDInTable(entry.id) != nullptr))
        {
            // Prints what happened, not what was expected: an entry that should have been kept is
            // reported as unloaded.
            std::fprintf(stderr, "%s: %s\n", entry.name, entry.kept ? "unloaded" : "kept");
            ++wrong;
        }
    // _exit, which the caller uses next, does not flush stdio buffers.
    std::fflush(stderr);
    return wrong;
}
} // namespace

TEST(MeshRendererUnusedAssetsDeathTest, TheCollectionFollowsTheRenderersOwnReferencesOnly)
{
    // In this style the child process starts the program afresh and runs only this test, so
    // objects of earlier tests are not in the sweep.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit ends the child without running static destructors or exit handlers. The count is
    // reduced to 0 or 1, because an exit status keeps just its low bits.
    EXPECT_EXIT(_exit(CountWronglyCollected() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
