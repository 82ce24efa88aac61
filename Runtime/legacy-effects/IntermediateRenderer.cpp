/*
 * Turns a request to draw a mesh into a short-lived renderer, held in a list until that list
 * deletes it. AddMeshIntermediateRenderer takes memory from a locked pool, constructs the renderer
 * in it, runs Initialize and hands it to AddToRegistry, which picks the global list or one
 * camera's. Initialize has to come before the append, because the list node and its bounds are
 * copies of what Initialize stored. Later AddAsRenderNode fills a queue node from the renderer,
 * and DeleteAsIntermediate ends its life by returning the memory to the pool. Property sheets are
 * shared by counted references, and are cloned before a write when someone else holds them.
 */
#include "Runtime/legacy-effects/IntermediateRenderer.h"

#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshBatchDrawing.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
constexpr float kIntermediateScaleTolerance = 0.00001f;
constexpr int32_t kMeshIntermediatePoolChunkBytes = 65536;
// The batching word of a mesh node: dynamically batchable, not statically batched.
constexpr uint32_t kMeshIntermediateBatchingWord = 3;

IntermediateRendererPool s_MeshIntermediatePool("MeshIntermediateRenderer", sizeof(MeshIntermediateRenderer), kMeshIntermediatePoolChunkBytes);

void CreateMeshIntermediatePool(void*)
{
    s_MeshIntermediatePool.Create();
}

void DestroyMeshIntermediatePool(void*)
{
    s_MeshIntermediatePool.Destroy();
}

RegisterRuntimeInitializeAndCleanup s_MeshIntermediatePoolRegistration(CreateMeshIntermediatePool, DestroyMeshIntermediatePool, -1);
} // namespace

// ---- IntermediateRendererPool ----
void IntermediateRendererPool::Create()
{
    // Does nothing when the pool exists, so the start-up callback and a first Allocate may both
    // call it in either order.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Pool == nullptr)
        m_Pool = QUARN_NEW(MemoryPool, m_Label)(m_Label, true, m_Name, int(m_ElementSize), m_ChunkBytes, 16);
}

void IntermediateRendererPool::Destroy()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // Renderers still alive keep the pool: their lists free them later.
    if (m_Pool == nullptr || m_Live != 0)
        return;
    // Reached only with a live count of 0. Clearing m_Pool afterwards lets a later Allocate build
    // a new pool.
    m_Pool->DeallocateAll();
    QuarnDelete(m_Pool, m_Label);
    m_Pool = nullptr;
}

void* IntermediateRendererPool::Allocate()
{
    // Create takes m_Lock itself and std::mutex is not recursive, so this call has to stay above
    // the guard; below it, the thread would deadlock.
    if (m_Pool == nullptr)
        Create();
    std::lock_guard<std::mutex> guard(m_Lock);
    void* element = m_Pool->Allocate();
    // Only a successful allocation counts, which matches Deallocate ignoring null; the count
    // decides whether Destroy may free the pool.
    if (element != nullptr)
        ++m_Live;
    return element;
}

// Returns memory only: the object's destructor must have run already, and the element must come
// from this same pool.
void IntermediateRendererPool::Deallocate(void* element)
{
    if (element == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Pool->Deallocate(element);
    --m_Live;
}

// ---- IntermediateRenderer ----
IntermediateRenderer::IntermediateRenderer() : RendererBase(kRendererIntermediate) {}

IntermediateRenderer::~IntermediateRenderer()
{
    SetBecameVisibleFlag(false);
    if (m_OwnPropertySheet != nullptr)
    {
        // Drops the reference held through m_OwnPropertySheet. The custom slot holds one of its
        // own, taken in SetPropertySheet, even when both point to the same sheet.
        m_OwnPropertySheet->Release();
        m_OwnPropertySheet = nullptr;
    }
    ReleaseCustomPropertiesInternal();
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material, int32_t layer, uint64_t sceneMask,
    uint8_t castShadows, uint8_t receiveShadows)
{
    m_Material = material;
    // GetLayerMask shifts 1u by this value, so it must stay within 0 to 31; -1 and 32 both become
    // 0.
    m_Layer = layer >= 0 && layer < 32 ? layer : 0;
    m_SceneMask = sceneMask;
    SetShadowCastingModeBits(castShadows);
    // Receive shadows is bit 0; the three bits above it start clear.
    m_Data.flags = uint8_t((m_Data.flags & ~0x0Fu) | (receiveShadows & 1u));
    TransformInfo& transform = GetTransformInfoInternal();
    transform.worldMatrix = matrix;
    transform.transformType = uint32_t(ClassifyMatrixScale(matrix, kIntermediateScaleTolerance));
    transform.localAABB = localBounds;
    transform.worldAABB = TransformAABB(localBounds, matrix);
    RendererBecameVisible();
}

bool IntermediateRenderer::AddToRegistry(IntermediateRenderer* renderer, int32_t cameraId)
{
    if (renderer == nullptr)
        return false;
    IntermediateNodeList* list = nullptr;
    if (cameraId != 0)
    {
        // Without a manager the list stays null: a draw meant for one camera does not fall back to
        // the global list.
        if (IntermediateRendererManager* manager = GetIntermediateRendererManager())
            list = &manager->GetOrCreateList(cameraId);
    }
    else if (RendererRegistry* registry = GetRendererRegistryPtr())
    {
        list = &registry->GetIntermediateList();
    }
    if (list == nullptr)
    {
        // The renderer is gone after this, so on false the caller must drop its pointer and not
        // delete it again.
        renderer->DeleteAsIntermediate();
        return false;
    }
    AppendIntermediateRenderer(*list, *renderer);
    return true;
}

void IntermediateRenderer::SetPropertyBlock(const ShaderPropertySheet& block)
{
    ShaderPropertySheet* own = m_OwnPropertySheet;
    if (own == nullptr)
    {
        own = QUARN_NEW(ShaderPropertySheet, kMemTempJobAlloc)(kMemTempJobAlloc);
        own->CopyFrom(block);
        m_OwnPropertySheet = own;
    }
    else if (own->GetHash() != block.GetHash())
    {
        // After an earlier call the sheet has two holders, this renderer's private pointer and its
        // custom slot. The write therefore goes to a clone, and the old sheet keeps its contents
        // for whoever still holds it.
        GetWritablePropertySheet().CopyFrom(block);
        // Cloning replaces m_OwnPropertySheet, so the local pointer must be read again, or the
        // custom slot would stay on the old sheet.
        own = m_OwnPropertySheet;
    }
    SetPropertySheet(own);
}

void IntermediateRenderer::SetPropertySheet(ShaderPropertySheet* sheet)
{
    ShaderPropertySheet*& custom = m_Data.customProperties;
    if (custom == sheet)
        return;
    // A null sheet just empties the slot: nothing is added, and the old reference is released.
    if (sheet != nullptr)
        sheet->AddRef();
    if (custom != nullptr)
        custom->Release();
    custom = sheet;
}

ShaderPropertySheet& IntermediateRenderer::GetWritablePropertySheet()
{
    if (m_OwnPropertySheet == nullptr)
        m_OwnPropertySheet = QUARN_NEW(ShaderPropertySheet, kMemTempJobAlloc)(kMemTempJobAlloc);
    else
        UnshareOwnPropertySheet();
    return *m_OwnPropertySheet;
}

void IntermediateRenderer::UnshareOwnPropertySheet()
{
    if (m_OwnPropertySheet == nullptr || m_OwnPropertySheet->GetReferenceCount() == 1)
        return;
    // With two references, the release below leaves one to the other holder, while this renderer
    // goes on with the copy.
    ShaderPropertySheet* copy = QUARN_NEW(ShaderPropertySheet, kMemTempJobAlloc)(kMemTempJobAlloc, *m_OwnPropertySheet);
    m_OwnPropertySheet->Release();
    m_OwnPropertySheet = copy;
}

void AppendIntermediateRenderer(IntermediateNodeList& list, IntermediateRenderer& renderer)
{
    SceneNode node;
    node.renderer = &renderer;
    node.layer = renderer.GetRendererLayer();
    node.sceneCullingMask = renderer.GetSceneMask();
    node.SetShadowCastingMode(renderer.GetShadowCastingMode());
    list.nodes.push_back(node);
    // Nodes and bounds are parallel arrays, so both pushes belong together. The box is a copy:
    // moving the renderer later does not change it.
    list.bounds.push_back(renderer.GetRendererData().transformInfo.worldAABB);
}

// ---- MeshIntermediateRenderer ----
MeshIntermediateRenderer::MeshIntermediateRenderer()
{
    // MeshCallbacks is the second base, so its address can differ from this; the cast selects the
    // right subobject.
    m_MeshLink.owner = static_cast<MeshCallbacks*>(this);
}

MeshIntermediateRenderer::~MeshIntermediateRenderer()
{
    // Otherwise the mesh could call back into memory already returned to the pool.
    m_MeshLink.Unlink();
}

IntermediateRendererPool& MeshIntermediateRenderer::GetPool()
{
    return s_MeshIntermediatePool;
}

void MeshIntermediateRenderer::DeleteAsIntermediate()
{
    // The object was built with placement new in pool memory, so it is destroyed by hand and its
    // memory returned separately, in that order.
    this->~MeshIntermediateRenderer();
    s_MeshIntermediatePool.Deallocate(this);
}

void MeshIntermediateRenderer::LinkMesh(Mesh* mesh)
{
    // Leaves the previous mesh first, so a renderer set up again hears from one mesh at a time.
    m_MeshLink.Unlink();
    m_Mesh = mesh;
    if (mesh != nullptr)
        mesh->AddCallbacks(m_MeshLink);
}

void MeshIntermediateRenderer::Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, int32_t material, int32_t layer,
    uint64_t sceneMask, uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex)
{
    LinkMesh(mesh);
    // With three sub-meshes, 2 is kept while 3 and -1 become 0. Without a mesh the earlier index
    // stays.
    if (mesh != nullptr)
        m_SubMeshIndex = subMeshIndex >= 0 && subMeshIndex < mesh->GetSubMeshCount() ? subMeshIndex : 0;
    IntermediateRenderer::Initialize(matrix, localBounds, material, layer, sceneMask, castShadows, receiveShadows);
}

int32_t MeshIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_Mesh == nullptr)
        return -1;
    // Pending vertex or index changes are handled before Init reads the mesh for this node.
    if ((m_Mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
        m_Mesh->CreateGPUMesh();
    // One material entry: the material, or the default one with render queue -1 when
    // it is missing (the fill's own fallback).
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.typeWord = m_Mesh->GetMeshID();
    // No static batch is involved, so this field carries the sub-mesh to draw and the count below
    // stays 0.
    node.rendererData.staticBatchFirstSubMesh = uint16_t(m_SubMeshIndex);
    node.rendererData.staticBatchSubMeshCount = 0;
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(MeshRenderingData));
    MeshRenderingData* data = block != nullptr ? new (block) MeshRenderingData() : nullptr;
    if (data != nullptr)
        data->Init(*m_Mesh, nullptr, 0, nullptr, nullptr);
    node.customData = data;
    node.flags = kMeshIntermediateBatchingWord;
    node.drawCallback = DrawMeshNodeCallback;
    node.drawBatchCallback = RenderMultipleMeshes;
    node.cleanupCallback = ReleaseMeshNodeCallback;
    return index;
}

MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, int32_t material,
    int32_t layer, uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex, uint64_t sceneMask, int32_t cameraId)
{
    void* element = s_MeshIntermediatePool.Allocate();
    if (element == nullptr)
        return nullptr;
    MeshIntermediateRenderer* renderer = new (element) MeshIntermediateRenderer();
    renderer->Initialize(matrix, mesh, localBounds, material, layer, sceneMask, castShadows, receiveShadows, subMeshIndex);
    return IntermediateRenderer::AddToRegistry(renderer, cameraId) ? renderer : nullptr;
}

MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, int32_t material, int32_t layer,
    uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex, uint64_t sceneMask, int32_t cameraId)
{
    // Without a mesh the renderer is still queued, with a zero-sized box, but AddAsRenderNode
    // returns -1 for it.
    const AABB bounds = mesh != nullptr ? mesh->GetLocalAABB() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    return AddMeshIntermediateRenderer(matrix, mesh, bounds, material, layer, castShadows, receiveShadows, subMeshIndex, sceneMask, cameraId);
}
