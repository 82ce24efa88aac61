// Queued draws of meshes: the mesh, instanced and indirect intermediate renderers, their
// set-up, render nodes, property sheets and lifetime in their lists.

#include "Runtime/legacy-effects/IntermediateRenderer.h"

#include "Runtime/legacy-effects/InstancedIntermediateRenderers.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Gives each test a fresh two-sub-mesh mesh and the registry's shared intermediate list. Renderers
// added by a test belong to that list, so the tests drop them by shrinking it rather than by
// deleting them.
class IntermediateRendererTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // List() dereferences this pointer without a check, so set-up stops here if there is no
        // registry.
        ASSERT_NE(GetRendererRegistryPtr(), nullptr);
        // A mesh of two sub-meshes whose box spans (-1, 0, 0) to (1, 1, 0).
        mesh = NewTestObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        // Both sub-meshes get the same triangle below, so only the index tells them apart. The
        // valid sub-mesh indices are 0 and 1, which the range cases rely on.
        mesh->SetSubMeshCount(2, false);
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        mesh->SetTriangles(indices, 3, 1, kPrimitiveTriangles, 0, 0);
    }
    void TearDown() override
    {
        // The list lives in the registry and outlasts the test. Renderers left in it would be
        // counted by the next test's checks on pool live counts and node counts.
        RendererRegistry::Resize(List(), 0);
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
    }
    static IntermediateNodeList& List() { return GetRendererRegistryPtr()->GetIntermediateList(); }
    // For tests that kill the mesh while draws are queued. Clearing the pointer keeps TearDown
    // from destroying the same mesh a second time.
    void DestroyMesh()
    {
        DestroyObjectImmediate(mesh);
        mesh = nullptr;
    }

    Mesh* mesh = nullptr;
};

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetTranslate(Vector3f(x, y, z));
    return matrix;
}

// The extent is half the box's size: the fixture mesh, from (-1, 0, 0) to (1, 1, 0), has centre
// (0, 0.5, 0) and extent (1, 0.5, 0). A failure message ends with the axis number.
void ExpectBox(const AABB& box, Vector3f center, Vector3f extent)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(box.m_Center[i], center[i]) << i;
        EXPECT_FLOAT_EQ(box.m_Extent[i], extent[i]) << i;
    }
}
} // namespace

// Layers of 32 and above become 0; sub-mesh indices outside the mesh's become 0, and
// the node draws the kept one.
TEST_F(IntermediateRendererTest, AMeshDrawKeepsItsLayerAndSubMeshOnlyInRange)
{
    // The first row is out of range on both counts. In the second, sub-mesh 2 is one past the last
    // and falls back while layer 5 stays. The third holds the highest valid value of each, and the
    // fourth shows that a negative layer also becomes 0.
    struct Case
    {
        int32_t layer, subMesh;
        int32_t keptLayer, keptSubMesh;
    } cases[] = {{40, -1, 0, 0}, {5, 2, 5, 0}, {31, 1, 31, 1}, {-3, 0, 0, 0}};
    for (const Case& c : cases)
    {
        MeshIntermediateRenderer* renderer =
            AddMeshIntermediateRenderer(Translation(0, 0, 5), mesh, 0, c.layer, 0, 1, c.subMesh, kIntermediateDefaultSceneMask, 0);
        ASSERT_NE(renderer, nullptr);
        // The list grows by one each round, so the newest draw is at the back of both nodes and
        // bounds. The reference is taken afresh each time because adding a node may move the
        // array's storage.
        const SceneNode& node = List().nodes.back();
        EXPECT_EQ(node.renderer, renderer);
        EXPECT_EQ(node.layer, c.keptLayer) << c.layer;
        EXPECT_EQ(renderer->GetLayerMask(), 1u << c.keptLayer);
        EXPECT_EQ(renderer->GetSubMeshIndex(), c.keptSubMesh) << c.subMesh;
        // The matrix moves the mesh's box 5 along z, so the centre goes from (0, 0.5, 0) to (0,
        // 0.5, 5). The mesh is flat, so its z extent stays 0.
        ExpectBox(List().bounds.back(), Vector3f(0, 0.5f, 5), Vector3f(1, 0.5f, 0));

        RenderNodeQueue queue(kMemTempJobAlloc);
        // The slot has to exist before AddAsRenderNode is called with its index. The call returns
        // the index used, or -1 when it adds nothing, and the node count is set separately
        // afterwards.
        queue.GetNodeArray().resize_initialized(1);
        ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), 0);
        queue.SetNodeCount(1);
        const RenderNode& drawn = queue.GetNode(0);
        EXPECT_EQ(drawn.rendererData.staticBatchFirstSubMesh, c.keptSubMesh);
        EXPECT_EQ(drawn.typeWord, mesh->GetMeshID());
        EXPECT_EQ(drawn.materialCount, 1);
        EXPECT_EQ(drawn.materials[0].customRenderQueue, -1);
        // Flags and callback differ by kind of draw: 3 with DrawMeshNodeCallback here, 2 with no
        // callback for an instanced draw, 4 with DrawIndirectIntermediateNode for an indirect one.
        EXPECT_EQ(drawn.flags, 3u);
        EXPECT_EQ(drawn.drawCallback, &DrawMeshNodeCallback);
        EXPECT_NE(drawn.customData, nullptr);
    }
    // One renderer per case is still alive, since the list holds them all. Shrinking the list to 0
    // gives them back to their pool.
    EXPECT_EQ(MeshIntermediateRenderer::GetPool().GetLiveCount(), 4u);
    RendererRegistry::Resize(List(), 0);
    EXPECT_EQ(MeshIntermediateRenderer::GetPool().GetLiveCount(), 0u);
}

// A draw without a mesh, or whose mesh is destroyed while it is queued, stays in its
// list and adds no render node.
TEST_F(IntermediateRendererTest, ADrawWithoutItsMeshStaysQueuedAndAddsNoNode)
{
    // With no mesh there is no valid sub-mesh, so 7 becomes 0, and the bounds shrink to a point at
    // the matrix's translation.
    MeshIntermediateRenderer* bare = AddMeshIntermediateRenderer(Translation(2, 3, 4), nullptr, 0, 0, 1, 1, 7, kIntermediateDefaultSceneMask, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSubMeshIndex(), 0);
    ExpectBox(List().bounds.back(), Vector3f(2, 3, 4), Vector3f(0, 0, 0));
    MeshIntermediateRenderer* drawn = AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0);
    Matrix4x4f matrices[2] = {Matrix4x4f::identity, Translation(4, 0, 0)};
    InstancedMeshIntermediateRenderer* instanced =
        AddInstancedMeshIntermediateRenderer(*mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0, matrices, 2, nullptr);
    // The 9 stands in the argument buffer's place and must not be 0, or no renderer would be made.
    // The 16 is the offset.
    IndirectMeshIntermediateRenderer* indirect =
        AddIndirectMeshIntermediateRenderer(*mesh, 0, 0, AABB(), nullptr, 1, 1, 0, kIntermediateDefaultSceneMask, 0, 9, 16);
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(instanced, nullptr);
    ASSERT_NE(indirect, nullptr);
    DestroyMesh();
    ASSERT_EQ(List().nodes.size(), 4u);
    RenderNodeQueue queue(kMemTempJobAlloc);
    // One slot is enough for four renderers, because each call is expected to return -1 and take
    // none.
    queue.GetNodeArray().resize_initialized(1);
    for (RendererBase* renderer : {static_cast<RendererBase*>(bare), static_cast<RendererBase*>(drawn), static_cast<RendererBase*>(instanced),
             static_cast<RendererBase*>(indirect)})
        EXPECT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), -1);
}

// A queued draw links itself at the head of its mesh's callbacks, so a dying mesh tells
// the newest draws first: a listener linked before them finds them already without the mesh.
TEST_F(IntermediateRendererTest, ADyingMeshTellsItsNewestDrawsFirst)
{
    // Records what each draw reports as its mesh at the moment this listener is told. A draw that
    // had not yet been told would still return the dying mesh.
    struct EarlierListener : MeshCallbacks
    {
        std::vector<const Mesh*> meshesSeen;
        MeshIntermediateRenderer* drawn = nullptr;
        InstancedMeshIntermediateRenderer* instanced = nullptr;
        IndirectMeshIntermediateRenderer* indirect = nullptr;
        void OnMeshDeleted() override { meshesSeen = {drawn->GetMesh(), instanced->GetMesh(), indirect->GetMesh()}; }
        void OnMeshBoundsChanged() override {}
    } listener;
    MeshUserNode link;
    link.owner = static_cast<MeshCallbacks*>(&listener);
    // Must come before the three draws are added. Each later link goes in at the head, so the
    // order of calls becomes indirect, instanced, drawn and then this listener.
    mesh->AddCallbacks(link);
    Matrix4x4f matrices[1] = {Matrix4x4f::identity};
    listener.drawn = AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0);
    listener.instanced = AddInstancedMeshIntermediateRenderer(*mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0, matrices, 1, nullptr);
    listener.indirect = AddIndirectMeshIntermediateRenderer(*mesh, 0, 0, AABB(), nullptr, 1, 1, 0, kIntermediateDefaultSceneMask, 0, 9, 16);
    ASSERT_NE(listener.drawn, nullptr);
    ASSERT_NE(listener.instanced, nullptr);
    ASSERT_NE(listener.indirect, nullptr);
    DestroyMesh();
    // The vector starts empty, so this also fails if the listener was never called.
    EXPECT_EQ((std::vector<const Mesh*>{nullptr, nullptr, nullptr}), listener.meshesSeen);
}

// The same block twice is copied once; a block set while a node still holds the private
// sheet goes into a clone, and the node keeps drawing with what it took.
TEST_F(IntermediateRendererTest, APropertyBlockIsCopiedOnceAndClonedAwayFromNodes)
{
    MeshIntermediateRenderer* renderer = AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0);
    ASSERT_NE(renderer, nullptr);
    const int32_t tint = FastPropertyName("_IntermediateTint").index;
    ShaderPropertySheet first(kMemTempAlloc);
    first.SetFloat(tint, 1.0f);
    // The test updates the hash itself before handing the block over; the indirect draw's test
    // leaves that step to the function that adds the draw.
    first.ComputeHash();
    renderer->SetPropertyBlock(first);
    ShaderPropertySheet* own = renderer->GetOwnPropertySheet();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(renderer->GetCustomProperties(), own);
    renderer->SetPropertyBlock(first);
    EXPECT_EQ(renderer->GetOwnPropertySheet(), own);

    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(1);
    // From here the node refers to the private sheet too, so writing the next block into that
    // sheet would change what the node draws.
    ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), 0);
    queue.SetNodeCount(1);
    ShaderPropertySheet second(kMemTempAlloc);
    second.SetFloat(tint, 2.0f);
    second.ComputeHash();
    renderer->SetPropertyBlock(second);
    EXPECT_NE(renderer->GetOwnPropertySheet(), own);
    EXPECT_EQ(renderer->GetCustomProperties(), renderer->GetOwnPropertySheet());
    EXPECT_EQ(queue.GetNode(0).rendererData.customProperties, own);
    // The renderer has let go of this sheet, and the node's hold keeps it readable, so the queue
    // must outlive this check. The old sheet still says 1 while the clone says 2.
    EXPECT_EQ(own->GetFloatAtIndex(own->FindProperty(tint, kShaderPropFloat)), 1.0f);
    const ShaderPropertySheet* now = renderer->GetOwnPropertySheet();
    EXPECT_EQ(now->GetFloatAtIndex(now->FindProperty(tint, kShaderPropFloat)), 2.0f);
}

// The instanced draw's box holds the mesh under every matrix, its transform is a
// translation to the box's centre, and its nodes keep the instance sheet alive after
// the renderer is gone. No matrices: an empty box at the origin.
TEST_F(IntermediateRendererTest, AnInstancedDrawEnclosesEveryInstanceAndItsNodesKeepTheMatrices)
{
    // Under the first matrix the mesh spans x -5 to -3 and y 0 to 1, under the second x 3 to 5 and
    // y 2 to 3. The third, with its x scale set to 3 below, spans x -3 to 3 and y 0 to 1.
    Matrix4x4f matrices[3] = {Translation(-4, 0, 0), Translation(4, 2, 0), Matrix4x4f::identity};
    matrices[2].Get(0, 0) = 3.0f;
    InstancedMeshIntermediateRenderer* renderer =
        AddInstancedMeshIntermediateRenderer(*mesh, 1, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0, matrices, 3, nullptr);
    ASSERT_NE(renderer, nullptr);
    // x from -5 to 5, y from 0 to 3.
    ExpectBox(List().bounds.back(), Vector3f(0, 1.5f, 0), Vector3f(5, 1.5f, 0));
    // Only the box's centre goes in here. The scale stays 1 although one instance is stretched by
    // 3, as the instances' own matrices are in the sheet's array.
    const Matrix4x4f& transform = renderer->GetRendererData().transformInfo.worldMatrix;
    EXPECT_FLOAT_EQ(transform.Get(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(transform.Get(1, 3), 1.5f);
    EXPECT_FLOAT_EQ(transform.Get(0, 0), 1.0f);
    ShaderPropertySheet* sheet = renderer->GetInstanceSheet();
    ASSERT_NE(sheet, nullptr);
    const int32_t array = sheet->FindProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix);
    ASSERT_GE(array, 0);
    EXPECT_EQ(ShaderPropArraySize(sheet->GetDescriptor(array)), 3);

    {
        // The scope limits the queue's life. Once the renderer is gone, its two nodes hold the
        // remaining references, so the sheet must not be read after this block.
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(2);
        ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), 0);
        ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 1), 1);
        queue.SetNodeCount(2);
        EXPECT_EQ(queue.GetNode(0).flags, 2u);
        EXPECT_EQ(queue.GetNode(0).drawCallback, nullptr);
        EXPECT_EQ(queue.GetNode(0).rendererData.staticBatchFirstSubMesh, 1);
        // One reference is the renderer's and one belongs to each of the two nodes. Emptying the
        // list removes the renderer's, leaving 2; after that, renderer and transform must not be
        // used.
        EXPECT_EQ(sheet->GetReferenceCount(), 3);
        RendererRegistry::Resize(List(), 0);
        EXPECT_EQ(sheet->GetReferenceCount(), 2);
        EXPECT_EQ(ShaderPropArraySize(sheet->GetDescriptor(array)), 3);
    }
    EXPECT_EQ(InstancedMeshIntermediateRenderer::GetPool().GetLiveCount(), 0u);

    // Unlike an indirect draw without its buffer, an instanced draw without matrices is still
    // created and queued.
    InstancedMeshIntermediateRenderer* none =
        AddInstancedMeshIntermediateRenderer(*mesh, 0, 0, 1, 1, 0, kIntermediateDefaultSceneMask, 0, nullptr, 0, nullptr);
    ASSERT_NE(none, nullptr);
    ExpectBox(List().bounds.back(), Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

// An indirect draw needs an argument buffer; it is culled by the bounds given and its
// nodes carry the buffer and offset.
TEST_F(IntermediateRendererTest, AnIndirectDrawNeedsItsArgumentBuffer)
{
    // Chosen to differ from the mesh's own box, centre (0, 0.5, 0), so the later check shows which
    // of the two was used.
    const AABB bounds(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    // The last two arguments are the buffer and the offset. Buffer 0 is refused, and the checks
    // that follow make sure that nothing stays behind in the list or the pool.
    EXPECT_EQ(AddIndirectMeshIntermediateRenderer(*mesh, 0, 0, bounds, nullptr, 1, 1, 0, kIntermediateDefaultSceneMask, 0, 0, 0), nullptr);
    EXPECT_EQ(List().nodes.size(), 0u);
    EXPECT_EQ(IndirectMeshIntermediateRenderer::GetPool().GetLiveCount(), 0u);

    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(FastPropertyName("_IndirectScale").index, 2.0f);
    IndirectMeshIntermediateRenderer* renderer =
        AddIndirectMeshIntermediateRenderer(*mesh, 0, 0, bounds, &block, 1, 1, 0, kIntermediateDefaultSceneMask, 0, 12, 20);
    ASSERT_NE(renderer, nullptr);
    ExpectBox(List().bounds.back(), Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    // The block's hash was brought up to date before the copy.
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    // The caller's own block is changed: the test never computes its hash, yet it is non-zero
    // after the call.
    EXPECT_NE(block.GetHash(), 0u);
    EXPECT_EQ(renderer->GetCustomProperties()->GetHash(), block.GetHash());

    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(1);
    ASSERT_EQ(renderer->AddAsRenderNode(queue, 0.0f, 0), 0);
    queue.SetNodeCount(1);
    const RenderNode& node = queue.GetNode(0);
    EXPECT_EQ(node.flags, 4u);
    EXPECT_EQ(node.drawCallback, &DrawIndirectIntermediateNode);
    // The custom data is a MeshRenderingData followed directly by two 32-bit integers, the buffer
    // and then the offset. Changing that layout means changing this pointer arithmetic too.
    const int32_t* words = reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(node.customData) + sizeof(MeshRenderingData));
    EXPECT_EQ(words[0], 12);
    EXPECT_EQ(words[1], 20);
}
