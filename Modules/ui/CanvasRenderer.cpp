/*
 * Collects what scripts, transforms and canvas groups change on one UI element and copies it into
 * the canvas's instruction list in one pass. A change of value is stored, sets dirty bits and
 * queues the renderer through Raise; SyncDirtyState later writes only the flagged parts. Changes
 * of structure take another path: they flag the canvas's order as dirty, and on the rebuild
 * AttachToCanvas binds a new instruction and marks its contents for writing. Without a canvas the
 * bits simply wait. Instructions may change only while no batch job reads them.
 */
#include "Modules/ui/CanvasRenderer.h"

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/UIMessages.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

TypeRecord CanvasRenderer::s_TypeRecord;

namespace
{
constexpr int32_t kRendererLogError = 1;
constexpr int32_t kRendererLogWarning = 0x200;

int32_t s_TRSSystem = -1;
int32_t s_ParentHierarchySystem = -1;
int32_t s_SiblingSystem = -1;

// The combinations the operations raise.
constexpr uint16_t kRaiseColor = 0x840;
// Every combination holds 0x800, and several share further bits, so they are merged with OR and
// not added.
constexpr uint16_t kRaiseCull = 0xa00;
constexpr uint16_t kRaiseClip = 0x810;
constexpr uint16_t kRaiseMesh = 0x825;
constexpr uint16_t kRaiseMaterials = 0x808;
constexpr uint16_t kRaiseGroup = 0x880;
constexpr uint16_t kRaiseTransform = 0x813;
constexpr uint16_t kRaiseFirstAwake = 0xc02;
// Holds all the bits of the other combinations except 0x400, because a fresh instruction has only
// creation values and needs everything written.
constexpr uint16_t kRaiseAttach = 0xbff;
// Equals kRaiseColor, kRaiseMesh and kRaiseMaterials together (0x86d) plus 0x400. Clear relies on
// this for its colour reset, which does not raise anything itself.
constexpr uint16_t kRaiseClearEnd = 0xc6d;

CanvasRenderer* RendererOf(const TransformAccess& item)
{
    Transform* transform = item.hierarchy->transforms[item.index];
    GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->QueryComponent<CanvasRenderer>() : nullptr;
}

Canvas* FindOwningCanvas(GameObject* gameObject)
{
    return gameObject != nullptr ? static_cast<Canvas*>(GetComponentInParent(*gameObject, &Canvas::s_TypeRecord)) : nullptr;
}

void AddDirty(Canvas* canvas, CanvasRenderer* renderer)
{
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->AddDirtyRenderer(canvas, renderer);
}

void RemoveDirty(Canvas* canvas, CanvasRenderer* renderer)
{
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->RemoveDirtyRenderer(canvas, renderer);
}

int32_t DrawCountOf(int32_t materialCount, const SharedMeshData* meshData)
{
    const int32_t subMeshes = meshData != nullptr ? int32_t(meshData->m_SubMeshes.size()) : 0;
    // A submesh is drawn only with a material of its own: 3 submeshes and 2 materials give 2, no
    // mesh gives 0, and 10 of each give 8.
    return std::min(std::min(materialCount, subMeshes), kCanvasMaxSubMeshes);
}
} // namespace

CanvasRenderer::CanvasRenderer(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
    , m_Materials(kMemDynamicArray)
    , m_PopMaterials(kMemDynamicArray)
{
}

CanvasRenderer::~CanvasRenderer()
{
    // A pending list must not keep a renderer that is gone.
    if (m_QueuedForFlush != nullptr)
        RemoveDirty(m_QueuedForFlush, this);
    ReleaseMesh();
}

template<class TransferFunction>
void CanvasRenderer::Transfer(TransferFunction& transfer)
{
    // Nothing but the base data is serialized, so colour, mesh, materials and clipping have to be
    // set again after loading.
    Component::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CanvasRenderer)

void CanvasRenderer::Raise(uint16_t bits)
{
    // Bits add up until the next flush, so many changes cost one write. They are set before
    // queuing and stay set if the canvas is null or inactive.
    m_DirtyFlags |= bits;
    AddDirty(m_Canvas, this);
}

void CanvasRenderer::ReleaseMesh()
{
    // Does not raise anything, because the destructor uses it too and must not queue the renderer;
    // SetMesh and Clear raise kRaiseMesh themselves.
    if (m_MeshData != nullptr)
        m_MeshData->Release();
    m_MeshData = nullptr;
    m_LocalBounds = MinMaxAABB();
}

// Script-facing state -----------------------------------------------------------------

void CanvasRenderer::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    Raise(kRaiseColor);
}

void CanvasRenderer::SetCull(bool cull)
{
    if (uint8_t(cull) == m_Cull)
        return;
    m_Cull = cull ? 1 : 0;
    Raise(kRaiseCull);
}

void CanvasRenderer::EnableRectClipping(const Rectf& rect)
{
    // The rectangle is compared only while clipping is on, since DisableRectClipping keeps the old
    // one; switching on again with the same rectangle must still raise.
    if (m_HasRectClipping && rect.x == m_ClipRect.x && rect.y == m_ClipRect.y && rect.width == m_ClipRect.width && rect.height == m_ClipRect.height)
        return;
    m_ClipRect = rect;
    m_HasRectClipping = 1;
    Raise(kRaiseClip);
}

void CanvasRenderer::DisableRectClipping()
{
    if (!m_HasRectClipping)
        return;
    m_HasRectClipping = 0;
    Raise(kRaiseClip);
}

void CanvasRenderer::SetMesh(Mesh* mesh)
{
    ReleaseMesh();
    if (mesh != nullptr)
    {
        m_MeshData = mesh->AcquireSharedMeshData();
        m_LocalBounds = MinMaxAABB(mesh->GetLocalAABB());
        if (mesh->GetSubMeshCount() > kCanvasMaxSubMeshes)
            LogMessage(FormatString("Mesh '%s' has more than the %d submeshes. Extra submeshes will be ignored.", mesh->GetName(), kCanvasMaxSubMeshes).c_str(),
                0, "", __LINE__, kRendererLogWarning, mesh->GetInstanceID());
    }
    Raise(kRaiseMesh);
}

void CanvasRenderer::SetMaterialIn(dynamic_array<int32_t>& list, Material* material, int32_t index)
{
    // The list has to be sized with SetCountIn first; a bad index is logged and leaves the list
    // and the bits alone.
    if (index < 0 || size_t(index) >= list.size())
    {
        LogMessage("Failed setting material. Index is out of bounds.", 0, "", __LINE__, kRendererLogError);
        return;
    }
    Material* previous = PPtr<Material>(list[size_t(index)]).Get();
    list[size_t(index)] = material != nullptr ? material->GetInstanceID() : 0;
    if (previous != material)
        Raise(kRaiseMaterials);
}

void CanvasRenderer::SetMaterial(Material* material, int32_t index)
{
    SetMaterialIn(m_Materials, material, index);
}

void CanvasRenderer::SetPopMaterial(Material* material, int32_t index)
{
    SetMaterialIn(m_PopMaterials, material, index);
}

Material* CanvasRenderer::GetMaterial(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Materials.size())
        return nullptr;
    return PPtr<Material>(m_Materials[size_t(index)]).Get();
}

Material* CanvasRenderer::GetPopMaterial(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_PopMaterials.size())
        return nullptr;
    return PPtr<Material>(m_PopMaterials[size_t(index)]).Get();
}

void CanvasRenderer::SetCountIn(dynamic_array<int32_t>& list, int32_t count)
{
    if (count < 0 || size_t(count) == list.size())
        return;
    // New slots hold 0, the value SetMaterialIn stores for null. Material and pop lists raise the
    // same bits, since WriteInstruction picks the list by the instruction it writes.
    list.resize_initialized(size_t(count), 0);
    Raise(kRaiseMaterials);
}

void CanvasRenderer::SetMaterialCount(int32_t count)
{
    SetCountIn(m_Materials, count);
}

void CanvasRenderer::SetPopMaterialCount(int32_t count)
{
    SetCountIn(m_PopMaterials, count);
}

void CanvasRenderer::SetTexture(Texture* texture)
{
    // These defaults are what a null texture leaves behind, so passing null clears ID, sizes and
    // flag together.
    int32_t id = 0;
    float texel[4] = {};
    bool alpha8 = false;
    if (texture != nullptr)
    {
        id = texture->GetTextureID();
        const Vector2f size = texture->GetTexelSize();
        texel[0] = size.x;
        texel[1] = size.y;
        texel[2] = float(texture->GetDataWidth());
        texel[3] = float(texture->GetDataHeight());
        // The exact type is compared before the cast, so only a Texture2D itself can set the flag.
        alpha8 = texture->GetType() == &Texture2D::s_TypeRecord && static_cast<Texture2D*>(texture)->GetTextureFormat() == 1;
    }
    const bool changed = id != m_MainTextureID || uint8_t(alpha8) != m_MainTextureIsAlpha8;
    m_MainTextureID = id;
    std::copy(texel, texel + 4, m_MainTexelSize);
    m_MainTextureIsAlpha8 = alpha8 ? 1 : 0;
    if (changed)
        Raise(kRaiseMaterials);
}

void CanvasRenderer::SetAlphaTexture(Texture* texture)
{
    const int32_t id = texture != nullptr ? texture->GetTextureID() : 0;
    if (id == m_AlphaTextureID)
        return;
    m_AlphaTextureID = id;
    Raise(kRaiseMaterials);
}

void CanvasRenderer::SetHasPopInstruction(bool value)
{
    if (uint8_t(value) == m_HasPopInstruction)
        return;
    m_HasPopInstruction = value ? 1 : 0;
    // The pop instruction is a list entry of its own, so switching it needs a rebuild of the list
    // and not a rewrite of values. Without a canvas only the flag is stored.
    if (m_Canvas != nullptr)
        m_Canvas->SetDirtyFlags(CanvasDirtyOrder);
}

// Cull state, clipping, the pop materials and the pop flag are left as they are. The first Raise
// queues the renderer if its canvas is active; the later ones then only add bits.
void CanvasRenderer::Clear()
{
    ReleaseMesh();
    Raise(kRaiseMesh);
    if (m_Color.r != 1.0f || m_Color.g != 1.0f || m_Color.b != 1.0f || m_Color.a != 1.0f)
        m_Color = ColorRGBA(1, 1, 1, 1);
    SetMaterialCount(0);
    const bool hadTexture = m_MainTextureID != 0 || m_MainTextureIsAlpha8 != 0;
    m_MainTextureID = 0;
    std::fill(m_MainTexelSize, m_MainTexelSize + 4, 0.0f);
    m_MainTextureIsAlpha8 = 0;
    if (hadTexture)
        Raise(kRaiseMaterials);
    if (m_AlphaTextureID != 0)
    {
        m_AlphaTextureID = 0;
        Raise(kRaiseMaterials);
    }
    Raise(kRaiseClearEnd);
}

bool CanvasRenderer::HasMoved()
{
    // Handles the changes still held by the dispatcher, for all renderers and not just this one;
    // otherwise a move made a moment ago would be missed.
    ProcessTransformChanges();
    // SyncDirtyState clears the bits, so the answer is true from a change until the next flush
    // that writes it.
    return (m_DirtyFlags & (kDirtyCanvasRect | kDirtyTransform | kDirtyBounds | kDirtyEvenIfInactive)) != 0;
}

// Canvas side ---------------------------------------------------------------------------

void CanvasRenderer::ForgetCanvas()
{
    // Uses m_Canvas, so callers have to run this before they assign a new canvas. The old canvas's
    // totals are not reduced here; they restart from zero when its list is reset.
    RemoveDirty(m_Canvas, this);
    m_RegisteredVertexCount = 0;
    m_RegisteredIndexCount = 0;
}

// The fence is not waited on here: the caller has to be done with the batch jobs before, because
// AddInstruction can move the list they read.
void CanvasRenderer::AttachToCanvas(JobWaitHandle& fence, Canvas* canvas, bool isPop)
{
    (void)fence;
    if (canvas == nullptr)
        return;
    if (canvas != m_Canvas)
        ForgetCanvas();
    m_Canvas = canvas;
    canvas->GetRenderData().AddInstruction(isPop ? m_PopInstruction : m_MainInstruction);
    m_DirtyFlags |= kRaiseAttach;
    // The totals start from zero on a rebuild, so a count kept from before would be subtracted
    // from a sum that no longer holds it.
    m_RegisteredVertexCount = 0;
    m_RegisteredIndexCount = 0;
    AddDirty(m_Canvas, this);
}

void CanvasRenderer::FlagParentChainForRebuild(Canvas* canvas)
{
    // Starts above the given canvas, which callers flag themselves where needed. With A over B
    // over C and a renderer in C, B is flagged; if B has no instructions A is too, and the walk
    // ends at the first canvas that has some.
    for (Canvas* c = canvas != nullptr ? canvas->GetParentCanvas() : nullptr; c != nullptr; c = c->GetParentCanvas())
    {
        c->SetDirtyFlags(CanvasDirtyOrder);
        if (!c->GetRenderData().m_Instructions.empty())
            break;
    }
}

// True means that neither a canvas nor an old instruction list will be rebuilt, so no attach will
// renew the bits and the caller has to raise them itself.
bool CanvasRenderer::RefreshCanvas()
{
    Canvas* canvas = FindOwningCanvas(GetGameObjectPtr());
    if (canvas != m_Canvas)
    {
        ForgetCanvas();
        m_Canvas = canvas;
    }
    if (canvas != nullptr)
    {
        canvas->SetDirtyFlags(CanvasDirtyOrder);
        // The list that still holds the instruction must be rebuilt as well, or the element would
        // stay in its former canvas.
        if (m_MainInstruction.owner != nullptr && m_MainInstruction.owner != &canvas->GetRenderData())
            m_MainInstruction.owner->m_DirtyFlags |= CanvasDirtyOrder;
        FlagParentChainForRebuild(canvas);
        return false;
    }
    if (m_MainInstruction.owner != nullptr)
    {
        m_MainInstruction.owner->m_DirtyFlags |= CanvasDirtyOrder;
        return false;
    }
    return true;
}

void CanvasRenderer::OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (CanvasRenderer* renderer = RendererOf(transforms[i]))
            if (renderer->RefreshCanvas())
                renderer->Raise(kRaiseTransform);
}

void CanvasRenderer::ProcessSiblingChanges()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_SiblingSystem < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    // Reading also clears the record, so the whole batch must be handled here; it will not be
    // reported a second time.
    dispatch->GetAndClearChangedTransforms(s_SiblingSystem, changed);
    // A new sibling position changes the drawing order and no value in the instruction, so only
    // the order is flagged; an unbound renderer gets its place on attaching.
    for (const TransformAccess& item : changed)
        if (CanvasRenderer* renderer = RendererOf(item))
            if (renderer->m_MainInstruction.owner != nullptr)
                renderer->m_MainInstruction.owner->m_DirtyFlags |= CanvasDirtyOrder;
}

void CanvasRenderer::ProcessTRSChanges()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_TRSSystem < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetAndClearChangedTransforms(s_TRSSystem, changed);
    for (const TransformAccess& item : changed)
        if (CanvasRenderer* renderer = RendererOf(item))
            renderer->OnTransformChanged(true);
}

void CanvasRenderer::ProcessTransformChanges()
{
    ProcessSiblingChanges();
    ProcessTRSChanges();
}

void CanvasRenderer::OnTransformChanged(bool sendDimensionsMessage)
{
    if (m_Canvas != nullptr && sendDimensionsMessage && m_Canvas->GetRenderMode() != kCanvasInWorld && m_Canvas->GetPixelPerfect())
    {
        MessageData data;
        Component::SendMessage(*this, kOnRectTransformDimensionsChange, data);
    }
    // Also without a canvas: the bits stay pending for the next one, and hasMoved
    // reports the move meanwhile.
    Raise(kRaiseTransform);
}

void CanvasRenderer::OnCanvasGroupChanged()
{
    // The product of the groups is worked out at the flush, so several group changes before it
    // cost one walk up the parents.
    Raise(kRaiseGroup);
}

void CanvasRenderer::OnCanvasHierarchyChanged()
{
    if (m_Canvas != nullptr)
    {
        // Both calls need the old canvas, so the pointer is cleared last. It is found again by
        // RefreshCanvas or Awake, or given by AttachToCanvas.
        FlagParentChainForRebuild(m_Canvas);
        ForgetCanvas();
    }
    m_Canvas = nullptr;
}

// Flush ---------------------------------------------------------------------------------

void CanvasRenderer::UpdateRegisteredCounts()
{
    if (m_Canvas == nullptr)
        return;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    // A culled element counts as empty but keeps its mesh, so its counts return when it is shown
    // again.
    if (!m_Cull && m_MeshData != nullptr)
    {
        const size_t count = std::min(m_MeshData->m_SubMeshes.size(), size_t(kCanvasMaxSubMeshes));
        for (size_t i = 0; i < count; ++i)
        {
            vertices += m_MeshData->m_SubMeshes[i].vertexCount;
            indices += m_MeshData->m_SubMeshes[i].indexCount;
        }
    }
    // The pop instruction draws the same mesh again: 24 vertices are registered as 48.
    if (m_HasPopInstruction)
    {
        vertices *= 2;
        indices *= 2;
    }
    CanvasRenderData& data = m_Canvas->GetRenderData();
    if (vertices != m_RegisteredVertexCount)
    {
        // Takes out the old share and adds the new: 500 in total with 100 registered and 40 now
        // gives 440. The test keeps the unsigned subtraction from wrapping below zero.
        data.m_TotalVertexCount = data.m_TotalVertexCount < m_RegisteredVertexCount ? 0 : data.m_TotalVertexCount - m_RegisteredVertexCount;
        data.m_TotalVertexCount += vertices;
        m_RegisteredVertexCount = vertices;
    }
    if (indices != m_RegisteredIndexCount)
    {
        data.m_TotalIndexCount = data.m_TotalIndexCount < m_RegisteredIndexCount ? 0 : data.m_TotalIndexCount - m_RegisteredIndexCount;
        data.m_TotalIndexCount += indices;
        m_RegisteredIndexCount = indices;
    }
}

// Copies the flagged parts of the state into one instruction. The handle must be bound, and
// localToCanvas is read only with kDirtyTransform. Transform, canvas rectangle and clip rectangle
// ask for new batches only along with kDirtyNotifyCanvas; the other parts always do. Order
// matters: the matrix and the local bounds come before UpdateCanvasBounds, which computes from
// both.
void CanvasRenderer::WriteInstruction(CanvasRenderInstruction& instruction, bool isPop, uint16_t flags, const Matrix4x4f* localToCanvas)
{
    const CanvasInstructionHandle& handle = isPop ? m_PopInstruction : m_MainInstruction;
    CanvasRenderData& owner = *handle.owner;
    const bool notify = (flags & kDirtyNotifyCanvas) != 0;
    const dynamic_array<int32_t>& materials = isPop ? m_PopMaterials : m_Materials;
    if (flags & kDirtyDepth)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_RelativeDepth = handle.instructionIndex;
    }
    if (flags & kDirtyTransform)
    {
        instruction.m_LocalToCanvas = *localToCanvas;
        if (notify)
            owner.m_DirtyFlags |= CanvasDirtyBatches;
    }
    if (flags & kDirtyCull)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_Culled = m_Cull;
    }
    if (flags & kDirtyMesh)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        // If old and new are the same data, releasing first does not free it, because the renderer
        // holds a reference of its own.
        if (instruction.m_MeshData != nullptr)
            instruction.m_MeshData->Release();
        instruction.m_MeshData = nullptr;
        if (m_MeshData != nullptr)
        {
            m_MeshData->AddRef();
            instruction.m_MeshData = m_MeshData;
            const size_t count = std::min(m_MeshData->m_SubMeshes.size(), size_t(kCanvasMaxSubMeshes));
            for (size_t i = 0; i < count; ++i)
                instruction.m_SubMeshes[i] = m_MeshData->m_SubMeshes[i];
        }
        // Computed here and again with the materials, as either side can change the smaller of the
        // two counts.
        instruction.m_DrawCount = DrawCountOf(int32_t(materials.size()), m_MeshData);
    }
    if (flags & kDirtyBounds)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_LocalBounds = m_LocalBounds;
    }
    if (flags & kDirtyCanvasRect)
    {
        if (notify)
            owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.UpdateCanvasBounds();
    }
    if (flags & kDirtyClipRect)
    {
        if (notify)
            owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_HasClipRect = m_HasRectClipping;
        instruction.m_ClipRect = m_ClipRect;
    }
    if (flags & kDirtyColor)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_Color = m_Color;
    }
    if (flags & kDirtyInheritedAlpha)
    {
        Transform* own = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
        // With a canvas, the walk stops below the canvas's own object, so groups on it or above it
        // are not in this value. A group of 0.5 on the element under another of 0.5 gives 0.25.
        Transform* stop = m_Canvas != nullptr && m_Canvas->GetGameObjectPtr() != nullptr ? m_Canvas->GetGameObjectPtr()->GetTransformPtr() : nullptr;
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        instruction.m_InheritedAlpha = GetCanvasGroupAlpha(own, stop, 1.0f);
    }
    if (flags & kDirtyMaterials)
    {
        owner.m_DirtyFlags |= CanvasDirtyBatches;
        const size_t count = std::min(materials.size(), size_t(kCanvasMaxSubMeshes));
        for (size_t i = 0; i < count; ++i)
            instruction.m_MaterialIDs[i] = materials[i];
        instruction.m_TextureID = m_MainTextureID;
        instruction.m_AlphaTextureID = m_AlphaTextureID;
        std::copy(m_MainTexelSize, m_MainTexelSize + 4, instruction.m_TexelSize);
        instruction.m_IsAlpha8 = m_MainTextureIsAlpha8;
        instruction.m_DrawCount = DrawCountOf(int32_t(materials.size()), m_MeshData);
    }
}

void CanvasRenderer::SyncDirtyState()
{
    // An unbound renderer keeps its bits, which are written once it is attached.
    if (m_MainInstruction.owner == nullptr || m_DirtyFlags == 0)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    // Here too the bits stay, though the flush has taken the renderer off the queue; the next
    // Raise, such as the one in Awake, queues it again.
    if ((gameObject == nullptr || !gameObject->IsActive()) && (m_DirtyFlags & kDirtyEvenIfInactive) == 0)
        return;
    const uint16_t flags = m_DirtyFlags;
    Matrix4x4f localToCanvas;
    if ((flags & kDirtyTransform) && gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
        MultiplyMatrices3x4(m_MainInstruction.owner->m_RootWorldToLocal, gameObject->GetTransformPtr()->GetLocalToWorldMatrix(), localToCanvas);
    // Counts once for both instructions (the pop instruction is in the doubled sums).
    if (flags & (kDirtyCull | kDirtyMesh))
        UpdateRegisteredCounts();
    WriteInstruction(m_MainInstruction.Get(), false, flags, &localToCanvas);
    if (m_PopInstruction.IsBound())
        WriteInstruction(m_PopInstruction.Get(), true, flags, &localToCanvas);
    // Cleared after both writes, as the two instructions are given the same bits.
    m_DirtyFlags = 0;
}

// Lifecycle -----------------------------------------------------------------------------

void CanvasRenderer::SetChangeSystemInterest(bool interested)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (transform == nullptr || dispatch == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (access.hierarchy == nullptr)
        return;
    if (s_TRSSystem >= 0)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_TRSSystem, interested);
    if (s_SiblingSystem >= 0)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_SiblingSystem, interested);
}

void CanvasRenderer::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    // Awake may run again on an active object; the flag keeps the registration and the first raise
    // to once per activation.
    if (!m_InChangeSystems)
    {
        m_InChangeSystems = 1;
        SetChangeSystemInterest(true);
        Raise(kRaiseFirstAwake);
    }
    if (m_MainInstruction.owner != nullptr || (mode & 1) != 0)
        return;
    Canvas* canvas = FindOwningCanvas(gameObject);
    if (canvas != m_Canvas)
    {
        ForgetCanvas();
        m_Canvas = canvas;
    }
    if (canvas != nullptr)
    {
        canvas->SetDirtyFlags(CanvasDirtyOrder);
        FlagParentChainForRebuild(canvas);
    }
}

void CanvasRenderer::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    if (!m_InChangeSystems)
        return;
    m_InChangeSystems = 0;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // Changes the dispatcher has recorded but not delivered are dealt with here, before interest
    // is dropped: the bit is taken out of the mask and the renderer is updated at once.
    if (mode == 0 && transform != nullptr)
    {
        const TransformAccess access = transform->GetTransformAccess();
        if (access.hierarchy != nullptr)
        {
            uint64_t& mask = access.hierarchy->changeMasks[access.index];
            // System 3 has the bit 1 << 3 = 8. The shift is made in 64 bits, as an int shift could
            // not reach the upper half of the mask.
            if (s_SiblingSystem >= 0 && (mask & (uint64_t(1) << s_SiblingSystem)) != 0)
            {
                mask &= ~(uint64_t(1) << s_SiblingSystem);
                if (RefreshCanvas())
                    Raise(kRaiseTransform);
            }
            if (s_TRSSystem >= 0 && (mask & (uint64_t(1) << s_TRSSystem)) != 0)
            {
                mask &= ~(uint64_t(1) << s_TRSSystem);
                Raise(kRaiseTransform);
            }
        }
    }
    SetChangeSystemInterest(false);
}

void CanvasRenderer::CheckConsistency()
{
    Component::CheckConsistency();
    if (m_MainInstruction.owner != nullptr)
        m_MainInstruction.owner->m_DirtyFlags |= CanvasDirtyOrder;
}

void CanvasRenderer::OnWillDestroy()
{
    if (m_Canvas != nullptr)
        ForgetCanvas();
    m_Canvas = nullptr;
}

void CanvasRenderer::CleanupOnMainThread()
{
    if (m_MainInstruction.IsBound() || m_PopInstruction.IsBound())
    {
        // The batch jobs read the instructions, so those still running on the canvas are waited
        // for before a mesh reference is released.
        if (m_Canvas != nullptr && !m_Canvas->GetBatchJobFence().IsEmpty())
            WaitForJobs(m_Canvas->GetBatchJobFence());
        if (m_MainInstruction.owner != nullptr)
            m_MainInstruction.owner->RemoveInstruction(m_MainInstruction);
        if (m_PopInstruction.owner != nullptr)
            m_PopInstruction.owner->RemoveInstruction(m_PopInstruction);
    }
    // Comes after the unbinding, so nothing is written to an instruction any more. Its raises can
    // queue the renderer again, which is why RemoveDirty follows it and does not precede it.
    Clear();
    RemoveDirty(m_Canvas, this);
    Component::CleanupOnMainThread();
}

// Class registration --------------------------------------------------------------------

void CanvasRenderer::InitializeClass()
{
    // The IDs are kept because the polling functions and CleanupClass need them. Parent changes
    // are delivered to a callback, while the other two kinds are fetched by
    // ProcessTransformChanges.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        s_TRSSystem = dispatch->RegisterSystem("gCanvasRendererTransformGlobalTRSChangeSystem", 7);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        s_ParentHierarchySystem = dispatch->RegisterSystem("gCanvasRendererParentHierarchyChangeSystem", &CanvasRenderer::s_TypeRecord, 4,
            CanvasRenderer::OnParentHierarchyChanged);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        s_SiblingSystem = dispatch->RegisterSystem("gCanvasRendererSiblingHierarchyChangeSystem", 32);
    GetMessageHandler().RegisterMessageCallback(&CanvasRenderer::s_TypeRecord, kOnCanvasGroupChanged,
        [](Object* receiver, int32_t, MessageData&) { static_cast<CanvasRenderer*>(receiver)->OnCanvasGroupChanged(); },
        kOnCanvasGroupChanged.parameterType);
    GetMessageHandler().RegisterMessageCallback(&CanvasRenderer::s_TypeRecord, kOnCanvasHierarchyChanged,
        [](Object* receiver, int32_t, MessageData&) { static_cast<CanvasRenderer*>(receiver)->OnCanvasHierarchyChanged(); },
        kOnCanvasHierarchyChanged.parameterType);
}

void CanvasRenderer::CleanupClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(s_TRSSystem);
        dispatch->UnregisterSystem(s_SiblingSystem);
    }
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(s_ParentHierarchySystem);
}

void RegisterCanvasRendererType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CanvasRenderer::s_TypeRecord, &Component::s_TypeRecord, "CanvasRenderer", "UI", 222,
        int32_t(sizeof(CanvasRenderer)), false, false);
    s_Info.factory = ProduceObjectOfClass<CanvasRenderer>;
    s_Info.initializeClass = CanvasRenderer::InitializeClass;
    s_Info.cleanupClass = CanvasRenderer::CleanupClass;
    s_Info.module = "UI";
    TypeRegistry::RegisterType(s_Info);
}
