/*
 * Keeps each renderer's mesh pointers and local bounds in step with its meshes, and turns
 * renderers into render nodes. Instance IDs are the lasting references; UpdateCachedMesh resolves
 * them to pointers, links the renderer into each mesh's user list and recomputes the bounds.
 * Messages about changed or deleted meshes then refresh the bounds or drop the pointers. Node
 * preparation works from the cached pointers, on a worker where possible, and leaves to the main
 * thread those renderers that need a geometry upload or whose materials cannot be filled on a
 * worker. RegisterClassCallbacks connects these parts to the message table, the node preparation
 * and the transform updates.
 */
#include "Runtime/renderers/MeshRenderer.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshBatchDrawing.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"

#include <algorithm>
#include <limits>
#include <new>

TypeRecord MeshRenderer::s_TypeRecord;

namespace
{
inline constexpr char kRendererMeshReferenceString[] = "PPtr<Mesh>";
using RendererMeshReference = ReferenceByID<kRendererMeshReferenceString>;

// Null until SetMeshRendererBatchCallback runs. FillMeshNodeData copies it into each node, so a
// later change does not reach nodes already filled.
RenderNodeDrawBatchCallback s_MeshBatchCallback = nullptr;

Mesh* ResolveRendererMesh(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
}

// Accepts null because the additional streams are optional.
bool HasPendingGeometry(const Mesh* mesh)
{
    return mesh != nullptr && (mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0;
}

void UploadPendingGeometry(Mesh* mesh)
{
    if (HasPendingGeometry(mesh))
        mesh->CreateGPUMesh();
}

// Consumes a run of neighbouring mesh renderers. itemIndex passes each item handled, while
// writeIndex moves here only after a node is filled, so items without a mesh leave no gap. With
// items 10 to 12, item 11 lacking a mesh and writeIndex 5, nodes 5 and 6 are written and itemIndex
// ends at 13.
template<bool Threaded>
void PrepareMeshNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    const bool probes = (job.context->flags & kRenderNodePrepareProbeData) != 0;
    RenderNodeMaterialLookup materials;
    // The first item is read before the limit is tested, so the job must come with at least one
    // item left.
    do
    {
        const SceneNode& sceneNode = GetRenderNodeJobSceneNode(job);
        RendererBase* base = sceneNode.renderer;
        if (base == nullptr || base->GetRendererType() != kRendererMesh)
        {
            // Only a skipped first item lands here: it is consumed without a node.
            if (base == nullptr)
                ++job.itemIndex;
            // A renderer of another type ends the run with itemIndex still on it, so it remains to
            // be handled.
            break;
        }
        MeshRenderer& renderer = *static_cast<MeshRenderer*>(base);
        Mesh* mesh = renderer.GetCachedMesh();
        if (sceneNode.IsRemovalPending() || mesh == nullptr)
        {
            ++job.itemIndex;
            continue;
        }
        Mesh* streams = renderer.GetCachedAdditionalStreams();
        const bool staticBatched = renderer.GetRendererData().staticBatchSubMeshCount != 0;
        if constexpr (Threaded)
        {
            // Uploads happen only in the main-thread variant, so pending geometry defers the item;
            // pending streams do not count for a statically batched renderer. The material test
            // comes last, and its lookup is passed on to FillRenderNodeMaterialsThreaded below.
            if (HasPendingGeometry(mesh) || (!staticBatched && HasPendingGeometry(streams)) || !CanFillRenderNodeMaterialsThreaded(renderer, materials))
            {
                job.DeferNodeToMainThread();
                ++job.itemIndex;
                continue;
            }
        }
        else
        {
            UploadPendingGeometry(mesh);
            UploadPendingGeometry(streams);
        }
        RenderNode& node = job.nodes[job.writeIndex];
        FillRenderNodeBasicData(renderer, node, GetRenderNodeJobLODFade(job, sceneNode));
        if (probes)
            FillRenderNodeProbeData(renderer, renderer.GetRendererData(), job.context->lightProbeContext, node);
        if constexpr (Threaded)
            FillRenderNodeMaterialsThreaded(queue, renderer, job.pageCursor, node, materials);
        else
            FillRenderNodeMaterials(queue, renderer, job.pageCursor, node);
        renderer.FillMeshNodeData(queue, job.pageCursor, node);
        // A plain assignment, so it replaces whatever the fill calls above left in flags. Bit 0 is
        // set when the tree rendering flag is off; a tree renderer in a static batch ends with 0.
        node.flags = (renderer.GetTreeRenderingFlag() ? 0u : 1u) | (staticBatched ? 0u : RenderNode::kMeshNotStaticBatched);
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}

void UpdateMeshRendererTransforms(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms, uint64_t systemMask,
    uint32_t count)
{
    RendererUpdateManager::UpdateRenderersOfType<kRendererMesh>(data, jobIndex, transforms, systemMask, count);
}

// Only the bounds are refreshed here; changed vertices or indices are uploaded when a node is next
// prepared.
void OnMeshModified(Object* receiver, int32_t, MessageData&)
{
    static_cast<MeshRenderer*>(receiver)->UpdateLocalAABB();
}

void OnMeshDeleteMessage(Object* receiver, int32_t, MessageData& data)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshDeleted(static_cast<const Mesh*>(data.GetObject()));
}
} // namespace

int32_t MeshRendererSubMeshForSlot(const RendererData& data, int32_t slot)
{
    const int32_t count = data.staticBatchSubMeshCount;
    if (count == 0)
        return slot;
    // Slots beyond the range share its last submesh. With first 5 and count 3, slot 1 gives 6 and
    // slot 4 gives 5 + 2 = 7.
    return int32_t(data.staticBatchFirstSubMesh) + std::min(slot, count - 1);
}

void PrepareMeshRendererNodes(RenderNodePrepareJob& job)
{
    PrepareMeshNodes<false>(job);
}

void PrepareMeshRendererNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareMeshNodes<true>(job);
}

void SetMeshRendererBatchCallback(RenderNodeDrawBatchCallback callback)
{
    s_MeshBatchCallback = callback;
}

MeshRenderer::MeshRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererMesh, label, mode)
{
    // The owners must be set before UpdateCachedMesh can put the links into a mesh's user list.
    m_MeshUserLink.owner = static_cast<Object*>(this);
    m_AdditionalStreamsUserLink.owner = static_cast<Object*>(this);
    GetTransformInfoInternal().localAABB = AABB();
    BoundsChanged();
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::CleanupOnMainThread()
{
    // The links are members of this object, so they must leave the meshes' user lists before it
    // goes away.
    m_MeshUserLink.Unlink();
    m_AdditionalStreamsUserLink.Unlink();
    Renderer::CleanupOnMainThread();
}

void MeshRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    // Picks up IDs that were stored without being resolved, such as the streams ID read by
    // Transfer.
    UpdateCachedMesh();
}

// Renderers batched into the same mesh return the same value; 0 stands for not batched or no mesh.
int32_t MeshRenderer::GetStaticBatchIndex() const
{
    return m_CachedMesh != nullptr && m_Data.staticBatchSubMeshCount != 0 ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::SetSharedMesh(int32_t meshInstanceID)
{
    // An ID that does not resolve stays stored, and the next UpdateCachedMesh tries it again.
    m_CachedMeshPPtr = meshInstanceID;
    UpdateCachedMesh();
}

void MeshRenderer::SetAdditionalVertexStreams(Mesh* mesh)
{
    m_AdditionalVertexStreams = mesh != nullptr ? mesh->GetInstanceID() : 0;
    UpdateCachedMesh();
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const
{
    return ResolveRendererMesh(m_AdditionalVertexStreams);
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = ResolveRendererMesh(m_CachedMeshPPtr);
    if (mesh != m_CachedMesh)
    {
        // The batch range counts submeshes of the old mesh and means nothing in another one. With
        // no old mesh it is kept, so a range set before the first mesh arrives survives.
        if (m_CachedMesh != nullptr)
            ClearStaticBatchInfo();
        // One link serves one mesh at a time, so it leaves the old user list before it joins the
        // new one.
        m_MeshUserLink.Unlink();
        m_CachedMesh = mesh;
        if (mesh != nullptr)
            mesh->AddUser(m_MeshUserLink);
    }
    Mesh* streams = ResolveRendererMesh(m_AdditionalVertexStreams);
    if (streams != m_CachedAdditionalStreams)
    {
        m_CachedAdditionalStreams = streams;
        m_AdditionalStreamsUserLink.Unlink();
        if (streams != nullptr)
            streams->AddUser(m_AdditionalStreamsUserLink);
    }
    // Runs even when both pointers are unchanged, because the mesh's contents or the batch range
    // may have changed.
    UpdateLocalAABB();
}

void MeshRenderer::UpdateLocalAABB()
{
    // Without a mesh the default box is stored, which replaces the bounds of the mesh that was
    // there before.
    AABB box;
    if (m_CachedMesh != nullptr)
        ComputeLocalAABB(box, *this, *m_CachedMesh);
    GetTransformInfoInternal().localAABB = box;
    BoundsChanged();
}

void MeshRenderer::OnMeshDeleted(const Mesh* mesh)
{
    // Only the mesh being destroyed is forgotten: the other one stays alive and keeps
    // drawing (an unnamed deletion forgets both). The links are left to the dying
    // mesh, which empties its user list.
    if (mesh == nullptr || mesh == m_CachedMesh)
        m_CachedMesh = nullptr;
    // Tested separately because one mesh may fill both roles. The instance IDs are kept; only the
    // pointers are dropped.
    if (mesh == nullptr || mesh == m_CachedAdditionalStreams)
        m_CachedAdditionalStreams = nullptr;
    UpdateLocalAABB();
}

// Takes the whole mesh's box without a usable batch range, the submesh's own box for a range of
// one, and otherwise the union of the range's boxes.
void MeshRenderer::ComputeLocalAABB(AABB& out, const Renderer& renderer, const Mesh& mesh)
{
    const RendererData& data = renderer.GetRendererData();
    // The stored range may name submeshes the mesh does not have: read only those it has.
    const uint32_t subMeshCount = uint32_t(mesh.GetSubMeshCount());
    // Clamping first keeps the subtraction below from wrapping. In a mesh of 10 submeshes, first 8
    // with count 5 becomes 8 and 2; first 12 becomes 10, which leaves count 0 and so the whole
    // mesh's box.
    const uint32_t first = std::min<uint32_t>(data.staticBatchFirstSubMesh, subMeshCount);
    const uint32_t count = std::min<uint32_t>(data.staticBatchSubMeshCount, subMeshCount - first);
    if (count == 0)
    {
        out = mesh.GetLocalAABB();
        return;
    }
    if (count == 1)
    {
        out = mesh.GetSubMesh(int(first)).localAABB;
        return;
    }
    const float inf = std::numeric_limits<float>::infinity();
    // The limits start inside out, so the first box replaces both of them.
    Vector3f lo(inf, inf, inf);
    Vector3f hi(-inf, -inf, -inf);
    for (uint32_t i = first; i < first + count; ++i)
    {
        const AABB& box = mesh.GetSubMesh(int(i)).localAABB;
        const Vector3f a = box.m_Center - box.m_Extent;
        const Vector3f b = box.m_Center + box.m_Extent;
        lo = Vector3f(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
        hi = Vector3f(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
    }
    // Back to centre and half size: limits of -1 and 3 on an axis give centre 1 and extent 2.
    out = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// Needs a cached mesh, which both callers check beforehand.
void MeshRenderer::FillMeshNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node)
{
    node.typeWord = m_CachedMesh->GetMeshID();
    void* block = queue.AllocateNodeData(cursor, sizeof(MeshRenderingData));
    // The queue hands out raw memory, so the object is constructed in place. If the allocation
    // fails, customData is null although the node still gets its callbacks.
    MeshRenderingData* data = block != nullptr ? new (block) MeshRenderingData() : nullptr;
    if (data != nullptr)
        data->Init(*m_CachedMesh, m_CachedAdditionalStreams, GetInstanceID(), nullptr, nullptr);
    node.customData = data;
    node.drawBatchCallback = s_MeshBatchCallback;
    node.drawCallback = DrawMeshNodeCallback;
    node.cleanupCallback = ReleaseMeshNodeCallback;
}

int32_t MeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_CachedMesh == nullptr)
        return -1;
    // The upload comes before the node data is initialised from the mesh, as in the main-thread
    // variant of PrepareMeshNodes. A renderer without a mesh has already returned -1 and adds no
    // node.
    UploadPendingGeometry(m_CachedMesh);
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    FillMeshNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)));
    return index;
}

void MeshRenderer::RegisterClassCallbacks()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&MeshRenderer::s_TypeRecord, kOnDidModifyMesh, OnMeshModified, nullptr);
    table.RegisterMessageCallback(&MeshRenderer::s_TypeRecord, kOnDidModifyMeshBounds, OnMeshModified, nullptr);
    // Registered with the Mesh type for its payload, which the cast in OnMeshDeleteMessage relies
    // on.
    table.RegisterMessageCallback(&MeshRenderer::s_TypeRecord, kOnDidModifyMeshDelete, OnMeshDeleteMessage, &Mesh::s_TypeRecord);
    RegisterRenderNodeCallbacks(kRendererMesh, PrepareMeshRendererNodes, PrepareMeshRendererNodesThreaded, nullptr, nullptr);
    SetMeshRendererBatchCallback(RenderMultipleMeshes);
    // The manager may not exist; the transform update is then not registered by this call.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererMesh, UpdateMeshRendererTransforms, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
}

// The mesh ID is not part of the stored data: it comes from the MeshFilter, which pushes it in
// after loading. Only the streams ID is transferred besides the base data.
template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    RendererMeshReference streams;
    streams.instanceID = m_AdditionalVertexStreams;
    transfer.Transfer(streams, "m_AdditionalVertexStreams", 1);
    m_AdditionalVertexStreams = streams.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)

QUARN_INSTANTIATE_TRANSFERS(MeshRenderer);

namespace
{
// The references the unused-asset collection follows: the materials, the probe anchor
// and the additional vertex streams; not the static batch root nor the light probe
// volume override, which point into other assets' objects without owning them.
void VisitMeshRendererReferences(Object& object, bool persistent, UnusedAssetCollectionState& state)
{
    // The mesh is not marked here; the MeshFilter's own visitor does that.
    MarkPersistentComponentsGameObject(object, persistent, state);
    MeshRenderer& renderer = static_cast<MeshRenderer&>(object);
    for (int32_t material : renderer.GetMaterialArray())
        MarkInstanceIDReachable(material, state);
    MarkInstanceIDReachable(renderer.GetRendererData().probeAnchor, state);
    MarkInstanceIDReachable(renderer.GetAdditionalVertexStreamsID(), state);
}
} // namespace

void RegisterMeshRendererType()
{
    RegisterUnusedAssetReferenceVisitor(&MeshRenderer::s_TypeRecord, VisitMeshRendererReferences);
    // The visitor above is registered on every call, the type itself only while its ID is still
    // -1.
    if (MeshRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&MeshRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "MeshRenderer", "",
        MeshRenderer::kClassID, int32_t(sizeof(MeshRenderer)), false, true);
    s_Info.factory = ProduceObjectOfClass<MeshRenderer>;
    s_Info.initializeClass = [] { MeshRenderer::RegisterClassCallbacks(); };
    TypeRegistry::RegisterType(s_Info);
}
