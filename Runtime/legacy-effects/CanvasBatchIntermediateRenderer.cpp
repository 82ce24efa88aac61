/*
 * Draws canvas batches as intermediate renderers of a camera. AddCanvasBatchIntermediateRenderer
 * builds a renderer in pool memory, takes a counted reference on the canvas geometry and registers
 * it for the camera; sub-batches are added afterwards. AddAsRenderNode then fills a queue node
 * that points back at the renderer, and DrawCanvasBatchNode draws the live ranges through that
 * pointer. The canvas's list is threaded through the renderers themselves, so either side can end
 * first: a dying renderer unlinks itself, and a dying list detaches its renderers.
 */
#include "Runtime/legacy-effects/CanvasBatchIntermediateRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
constexpr int32_t kCanvasBatchPoolChunkBytes = 65536;
constexpr char kClipKeyword[] = "QUARN_UI_CLIP_RECT";

IntermediateRendererPool s_CanvasBatchPool("CanvasBatchIntermediateRenderer", sizeof(CanvasBatchIntermediateRenderer), kCanvasBatchPoolChunkBytes);

void CreateCanvasBatchPool(void*)
{
    s_CanvasBatchPool.Create();
}

void DestroyCanvasBatchPool(void*)
{
    s_CanvasBatchPool.Destroy();
}

// Create runs at runtime initialisation and Destroy at cleanup, so renderers may be allocated only
// between the two.
RegisterRuntimeInitializeAndCleanup s_CanvasBatchPoolRegistration(CreateCanvasBatchPool, DestroyCanvasBatchPool, -1);

// Every range of the batch from the canvas's buffers, each after its sheet.
void DrawCanvasBatchNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    // The cast must name the exact type whose pointer AddAsRenderNode stored in customData;
    // storing a base pointer there would break it.
    const CanvasBatchIntermediateRenderer* renderer = static_cast<const CanvasBatchIntermediateRenderer*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    if (renderer == nullptr || device == nullptr)
        return;
    const CanvasBatchGeometry& geometry = renderer->GetGeometry();
    // ReleaseBatchData resets the geometry, so a node whose batch was released after the queue was
    // filled stops here and draws nothing.
    if (geometry.vertexBuffer == nullptr)
        return;
    VertexStreamSource stream;
    stream.buffer = geometry.vertexBuffer;
    stream.stride = geometry.stride;
    for (const CanvasBatchIntermediateRenderer::SubBatch& sub : renderer->GetSubBatches())
    {
        if (sub.properties != nullptr)
            device->SetShaderProperties(sub.properties->GetDeviceValues());
        device->DrawBuffers(geometry.indexBuffer, &stream, 1, &sub.range, 1, geometry.declaration, channels);
    }
}

// The material of the id when it is loaded (nothing is loaded for a draw).
Material* FindLoadedMaterial(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    // The id may belong to an object of another type, so the type is checked before the cast.
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
}

void SetClipKeyword(Material& material, bool on)
{
    if (on)
        material.EnableKeyword(kClipKeyword);
    else
        material.DisableKeyword(kClipKeyword);
}
} // namespace

CanvasBatchIntermediateRenderer::CanvasBatchIntermediateRenderer() = default;

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer()
{
    // A renderer can die while it is still listed; without this its neighbours and the list head
    // would keep pointers into freed pool memory.
    LinkInto(nullptr);
    ReleaseBatchData();
}

// Unhooks the renderer from its present list, then pushes it at the head of the new one, without
// walking either. Linking A, B and C gives the order C, B, A; taking out B then joins C and A
// directly.
void CanvasBatchIntermediateRenderer::LinkInto(CanvasBatchNodeList* owner)
{
    if (m_Owner != nullptr)
    {
        // No predecessor means this renderer is the head, so the list's own pointer has to move on
        // instead of a neighbour's.
        if (m_PreviousInOwner != nullptr)
            m_PreviousInOwner->m_NextInOwner = m_NextInOwner;
        else
            m_Owner->m_Head = m_NextInOwner;
        if (m_NextInOwner != nullptr)
            m_NextInOwner->m_PreviousInOwner = m_PreviousInOwner;
    }
    m_Owner = owner;
    m_PreviousInOwner = nullptr;
    m_NextInOwner = nullptr;
    if (owner != nullptr)
    {
        m_NextInOwner = owner->m_Head;
        if (m_NextInOwner != nullptr)
            m_NextInOwner->m_PreviousInOwner = this;
        owner->m_Head = this;
    }
}

void CanvasBatchNodeList::ReleaseAll()
{
    // Releasing a batch leaves the links alone, so the walk can still read the next pointer;
    // unlinking has to wait until the walk is over.
    for (CanvasBatchIntermediateRenderer* node = m_Head; node != nullptr; node = node->m_NextInOwner)
        node->ReleaseBatchData();
    UnlinkAll();
}

void CanvasBatchNodeList::UnlinkAll()
{
    // LinkInto(nullptr) on the head advances m_Head to the next renderer, which is what ends this
    // loop.
    while (m_Head != nullptr)
        m_Head->LinkInto(nullptr);
}

size_t CanvasBatchNodeList::Count() const
{
    size_t count = 0;
    for (const CanvasBatchIntermediateRenderer* node = m_Head; node != nullptr; node = node->m_NextInOwner)
        ++count;
    return count;
}

IntermediateRendererPool& CanvasBatchIntermediateRenderer::GetPool()
{
    return s_CanvasBatchPool;
}

// Takes the one geometry reference that ReleaseBatchData gives back. It is meant to run once per
// renderer: a second call would overwrite m_Geometry and lose the reference on the first owner.
void CanvasBatchIntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material, int32_t layer,
    const CanvasBatchGeometry& geometry, uint64_t sortingData, uint16_t drawIndex, bool clip)
{
    IntermediateRenderer::Initialize(matrix, localBounds, material, layer, kIntermediateDefaultSceneMask, 0, 0);
    m_Geometry = geometry;
    if (m_Geometry.owner != nullptr && m_Geometry.addReference != nullptr)
        m_Geometry.addReference(m_Geometry.owner);
    SetSortingData(0, sortingData);
    m_DrawIndex = drawIndex;
    m_Clip = clip;
}

void CanvasBatchIntermediateRenderer::AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* properties)
{
    // SubBatch holds a plain pointer, so the count is raised here and lowered by hand in
    // ReleaseBatchData. A null sheet is accepted.
    if (properties != nullptr)
        properties->AddRef();
    m_SubBatches.push_back(SubBatch{range, properties});
}

// This can run twice, from the list's ReleaseAll and again from the destructor. The emptied array
// and the default geometry with its null owner leave the second call nothing to release.
void CanvasBatchIntermediateRenderer::ReleaseBatchData()
{
    for (SubBatch& sub : m_SubBatches)
        if (sub.properties != nullptr)
            sub.properties->Release();
    m_SubBatches.Deallocate();
    if (m_Geometry.owner != nullptr && m_Geometry.releaseReference != nullptr)
        m_Geometry.releaseReference(m_Geometry.owner);
    m_Geometry = CanvasBatchGeometry();
}

int32_t CanvasBatchIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_Geometry.vertexBuffer == nullptr || m_SubBatches.empty())
        return -1;
    // The node takes the material's shared state with the keyword this batch's clipping
    // needs; the material is written copy-on-write, so putting its own state back
    // afterwards leaves the node's alone.
    Material* material = FindLoadedMaterial(m_Material);
    const bool materialClips = material != nullptr && material->IsKeywordEnabled(kClipKeyword);
    // With the keyword off in the material and a batch that clips, the keyword goes on for the
    // fill and off again after it. When the two agree, the material is not written at all.
    const bool forced = material != nullptr && materialClips != m_Clip;
    if (forced)
        SetClipKeyword(*material, m_Clip);
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    // The material is looked up again by its id instead of reusing the earlier pointer, so nothing
    // is written if the fill left it unloaded.
    if (forced)
        if (Material* still = FindLoadedMaterial(m_Material))
            SetClipKeyword(*still, materialClips);
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.drawOrder = m_DrawIndex;
    // The renderer stays in its list until the camera has rendered, longer than the node.
    // The node draws from the renderer's live batch rather than a copy: a batch released
    // mid-render has had its canvas buffers deleted, and a copy would draw from them.
    node.customData = this;
    // These fields are set after the fill so that they replace what it wrote. The node takes no
    // reference of its own, so it has nothing to clean up.
    node.flags = 0;
    node.drawCallback = DrawCanvasBatchNode;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    return index;
}

void CanvasBatchIntermediateRenderer::DeleteAsIntermediate()
{
    // The object was built with placement new in a pool element, so it is destroyed by hand and
    // its memory goes back to the pool; a plain delete would use the wrong allocator.
    this->~CanvasBatchIntermediateRenderer();
    s_CanvasBatchPool.Deallocate(this);
}

CanvasBatchIntermediateRenderer* AddCanvasBatchIntermediateRenderer(CanvasBatchNodeList* owner, const Matrix4x4f& matrix, const AABB& localBounds,
    int32_t material, int32_t layer, const CanvasBatchGeometry& geometry, uint64_t sortingData, uint16_t drawIndex, bool clip, int32_t cameraId)
{
    void* element = s_CanvasBatchPool.Allocate();
    if (element == nullptr)
        return nullptr;
    CanvasBatchIntermediateRenderer* renderer = new (element) CanvasBatchIntermediateRenderer();
    renderer->Initialize(matrix, localBounds, material, layer, geometry, sortingData, drawIndex, clip);
    // A renderer no list takes is deleted at once, which unlinks it again.
    renderer->LinkInto(owner);
    return IntermediateRenderer::AddToRegistry(renderer, cameraId) ? renderer : nullptr;
}
