/*
 * Keeps a tree of canvases, collects the draw instructions of the renderers below each one and
 * turns them into batches. A canvas with no parent canvas, or one that overrides sorting, belongs
 * in the registry's root list; other canvases belong in their parent's nested list, and several
 * methods move a canvas between the two. Setters, messages and transform change systems mostly
 * just raise dirty flags. UpdateBatches later does the work in a fixed order: matrices, sorting,
 * batches, then the nested canvases. The change system ids at file scope are shared by all
 * canvases and are set in InitializeClass.
 */
#include "Modules/ui/Canvas.h"

#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Modules/ui/UIMessages.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>

TypeRecord Canvas::s_TypeRecord;

namespace
{
// Ids handed out by the change dispatchers, with -1 for not registered. Code that marks or polls
// transforms tests for 0 or more first, because ProcessTRSChanges uses the id as a shift count.
int32_t s_TRSChangeSystem = -1;
int32_t s_SiblingChangeSystem = -1;
int32_t s_ParentHierarchySystem = -1;

// A named array, because a string literal cannot be a template argument.
inline constexpr char kCameraReferenceTypeString[] = "PPtr<Camera>";

// The order flag makes SortNestedCanvases collect the instructions again, and the batches flag
// makes UpdateBatches build from them.
constexpr uint16_t kBothDirtyFlags = CanvasDirtyBatches | CanvasDirtyOrder;

int32_t SortingLayerValue(int32_t id)
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerValueFromID(uint32_t(id)) : 0;
}

// 0 is accepted even without a tag manager, so callers can fall back to it when an id is unknown.
bool SortingLayerValid(int32_t id)
{
    const TagManager* tags = GetTagManager();
    return id == 0 || (tags != nullptr && tags->IsSortingLayerIDValid(uint32_t(id)));
}
} // namespace

Canvas::Canvas(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_NestedCanvases(kMemDynamicArray)
{
}

Canvas::~Canvas() = default;

// One body serves both reading and writing, so the order of the calls is the stored layout.
template<class TransferFunction>
void Canvas::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    // The member holds a bare instance ID. It is wrapped in a typed reference for the transfer and
    // copied back afterwards, which is what takes in a value that was read.
    ReferenceByID<kCameraReferenceTypeString> camera;
    camera.instanceID = m_Camera;
    transfer.Transfer(camera, "m_Camera");
    m_Camera = camera.instanceID;
    transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
    transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
    transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
    transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
    transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
    transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
    transfer.Transfer(m_AdditionalShaderChannelsFlag, "m_AdditionalShaderChannelsFlag");
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 1);
    // This has to follow the field transfers, since it replaces whatever they left in the channel
    // flag.
    if constexpr (TransferFunction::IsReading())
    {
        // Data from before the extra channels were stored drew with normal, uv1 and
        // tangent (1 | 8 | 16).
        if (transfer.IsVersionAtMost(2))
            m_AdditionalShaderChannelsFlag = 25;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Canvas)

// Hierarchy queries ----------------------------------------------------------------

Canvas* Canvas::GetRootCanvas()
{
    Canvas* canvas = this;
    // Overriding sorting does not stop this climb. Render mode, camera and scale factor are
    // therefore read from the topmost canvas even for a canvas that sorts by itself.
    while (canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

// Stops at the nearest canvas that overrides sorting, starting with this one. With A above B above
// C, where only B overrides, both B and C give B, and A gives A.
Canvas* Canvas::GetSortingRoot()
{
    Canvas* canvas = this;
    while (!canvas->m_OverrideSorting && canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

// Climbs like GetSortingRoot, but stops at the first canvas that overrides pixel perfection.
Canvas* Canvas::GetPixelPerfectSource()
{
    Canvas* canvas = this;
    while (!canvas->m_OverridePixelPerfect && canvas->m_ParentCanvas != nullptr)
        canvas = canvas->m_ParentCanvas;
    return canvas;
}

int32_t Canvas::GetRenderMode()
{
    Canvas* root = GetRootCanvas();
    // Camera plane mode without a camera acts as overlay. The stored mode is left alone, so the
    // canvas returns to camera plane mode once the camera resolves.
    if (root->m_RenderMode == kCanvasCameraPlane && root->GetWorldCamera() == nullptr)
        return kCanvasScreenSpaceOverlay;
    return root->m_RenderMode;
}

Camera* Canvas::GetWorldCamera()
{
    return PPtr<Camera>(GetRootCanvas()->m_Camera).Get();
}

EngineString Canvas::GetSortingLayerName() const
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerNameFromID(uint32_t(m_SortingLayerID)) : EngineString();
}

float Canvas::GetNormalizedSortingGridSize()
{
    // A stored 0 stands for the default of 0.1, so a size of exactly 0 cannot be asked for.
    const float size = GetRootCanvas()->m_SortingBucketNormalizedSize;
    return size == 0.0f ? 0.1f : size;
}

// Messages ---------------------------------------------------------------------------

void Canvas::SendHierarchyChanged()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetTransformPtr() == nullptr)
        return;
    // Canvases that receive this run OnCanvasHierarchyChanged, through the callback set up in
    // InitializeClass, and look for their parent canvas again.
    MessageData data;
    gameObject->GetTransformPtr()->SendMessageToHierarchy(kOnCanvasHierarchyChanged, data);
}

void Canvas::SendDimensionsChanged()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetTransformPtr() == nullptr)
        return;
    MessageData data;
    gameObject->GetTransformPtr()->SendMessageToHierarchy(kOnRectTransformDimensionsChange, data);
}

// Property writes --------------------------------------------------------------------

void Canvas::SetRenderMode(int32_t mode)
{
    // The mode belongs to the whole tree, so a call on a nested canvas changes its root.
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == mode)
        return;
    root->m_RenderMode = mode;
    // Overlay mode goes back to the default layer here, because SetSortingLayerIDChecked refuses
    // layer changes while the canvas is in overlay mode.
    if (mode == kCanvasScreenSpaceOverlay)
    {
        const TagManager* tags = GetTagManager();
        int32_t id = tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(EngineString("Default"))) : 0;
        if (!SortingLayerValid(id))
            id = 0;
        root->m_SortingLayerID = id;
        // NestedCanvasLess compares the cached value and not the ID, so the two have to change
        // together.
        root->m_CachedSortingLayerValue = int16_t(SortingLayerValue(id));
    }
    root->UpdateCanvasRectTransform(true);
}

void Canvas::SetWorldCamera(Camera* camera)
{
    SetWorldCameraInstanceID(camera != nullptr ? camera->GetInstanceID() : 0);
}

void Canvas::SetWorldCameraInstanceID(int32_t instanceID)
{
    Canvas* root = GetRootCanvas();
    if (root->m_Camera == instanceID)
        return;
    root->m_Camera = instanceID;
    // In the other modes the ID is only stored, and it takes effect if the mode later becomes
    // camera plane.
    if (root->m_RenderMode == kCanvasCameraPlane)
    {
        root->UpdateCanvasRectTransform(true);
        root->SendDimensionsChanged();
    }
}

void Canvas::SetScaleFactor(float factor)
{
    Canvas* root = GetRootCanvas();
    // std::max would hand a NaN first argument straight back, and NaN never equals the stored
    // factor, so it would get past both checks that follow.
    if (std::isnan(factor))
        return;
    // Clamping before the comparison lets repeated low values return early: 0 and then -5 both
    // become 0.0001, and the second call does nothing.
    factor = std::max(factor, 0.0001f);
    if (factor == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = factor;
    root->UpdateCanvasRectTransform(true);
    root->SendDimensionsChanged();
}

void Canvas::SetReferencePixelsPerUnit(float value)
{
    Canvas* root = GetRootCanvas();
    value = std::max(value, 0.0001f);
    if (value == root->m_ReferencePixelsPerUnit)
        return;
    root->m_ReferencePixelsPerUnit = value;
    root->SendDimensionsChanged();
}

void Canvas::SetPlaneDistance(float distance)
{
    if (distance == m_PlaneDistance)
        return;
    m_PlaneDistance = distance;
    // The snapshot moves with the field. Otherwise Awake with bit 16 would take this write for an
    // outside change and handle it a second time.
    m_LastPlaneDistance = distance;
    // The distance takes part in the ordering of root canvases only; a nested canvas just keeps
    // the value.
    if (IsRootCanvas())
    {
        if (CanvasRegistry* registry = GetCanvasRegistry())
            registry->SortRootCanvases();
        SetDirtyFlags(kBothDirtyFlags);
    }
}

void Canvas::SetPixelPerfect(bool value)
{
    if (value == m_PixelPerfect)
        return;
    m_PixelPerfect = value;
    m_LastPixelPerfect = value;
    SendDimensionsChanged();
}

void Canvas::SetOverridePixelPerfect(bool value)
{
    m_OverridePixelPerfect = value;
}

void Canvas::SetOverrideSorting(bool value)
{
    // A root canvas already sorts by itself, so the setting is ignored there.
    if (IsRootCanvas() || value == m_OverrideSorting)
        return;
    m_OverrideSorting = value;
    OnOverrideSortingChanged();
}

void Canvas::SetSortingOrder(int32_t order)
{
    // Without the override, a nested canvas takes its order from GetSortingRoot, and a value of
    // its own would not be used.
    if (!IsRootCanvas() && !m_OverrideSorting)
        return;
    // Orders are kept in 16 bits, so the usable range is -32768 to 32767.
    m_SortingOrder = int16_t(order);
    if (GetRenderMode() == kCanvasScreenSpaceOverlay)
        if (CanvasRegistry* registry = GetCanvasRegistry())
            registry->SortRootCanvases();
}

void Canvas::SetSortingLayerIDChecked(int32_t id)
{
    // The layer is fixed in overlay mode, where NestedCanvasLess also leaves it out of the
    // comparison.
    if (GetRenderMode() == kCanvasScreenSpaceOverlay)
        return;
    if (!IsRootCanvas() && !m_OverrideSorting)
        return;
    // The fallback comes before the equality test, so an unknown id on a canvas already at layer 0
    // changes nothing.
    if (!SortingLayerValid(id))
        id = 0;
    if (id == m_SortingLayerID)
        return;
    m_SortingLayerID = id;
    m_CachedSortingLayerValue = int16_t(SortingLayerValue(id));
}

void Canvas::SetSortingLayerID(int32_t id)
{
    SetSortingLayerIDChecked(id);
}

void Canvas::SetSortingLayerName(const EngineString& name)
{
    const TagManager* tags = GetTagManager();
    SetSortingLayerIDChecked(tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(name)) : 0);
}

void Canvas::SetTargetDisplay(int32_t display)
{
    // The display is taken only by a root canvas that is effectively in overlay mode, which
    // includes camera plane mode without a camera.
    if (!IsRootCanvas() || GetRenderMode() != kCanvasScreenSpaceOverlay)
        return;
    if (int8_t(display) != m_TargetDisplay)
        m_TargetDisplay = int8_t(display);
}

void Canvas::SetNormalizedSortingGridSize(float size)
{
    if (!IsRootCanvas())
        return;
    // Not a number counts as 0 (read as 0.1), as a value below the range would.
    size = std::isnan(size) ? 0.0f : std::clamp(size, 0.0f, 1.0f);
    if (size == m_SortingBucketNormalizedSize)
        return;
    m_SortingBucketNormalizedSize = size;
    m_LastSortingBucketSize = size;
    SetDirtyFlags(kBothDirtyFlags);
}

void Canvas::SetAdditionalShaderChannels(int32_t flags)
{
    if (flags == m_AdditionalShaderChannelsFlag)
        return;
    // The channel flags are handed to the batch builder, so batches already built no longer match.
    SetDirtyFlags(kBothDirtyFlags);
    m_AdditionalShaderChannelsFlag = flags;
}

void Canvas::SetOverlayProjection(const Matrix4x4f& matrix)
{
    m_UseAutoOverlayProjection = false;
    m_OverlayProjection = matrix;
}

// Lifecycle --------------------------------------------------------------------------

void Canvas::InvalidateBatches()
{
    // The old batches go at once, while the new ones appear only when UpdateBatches next sees the
    // flags.
    m_Batches.Clear();
    SetDirtyFlags(kBothDirtyFlags);
}

void Canvas::CleanupOnMainThread()
{
    // The fence is passed along because a batch job may still be using these instructions, so they
    // are dealt with before the batches are cleared.
    m_RenderData.ResetInstructions(m_Batches.m_BatchJobFence);
    m_Batches.Clear();
    // Nodes still queued for a camera draw nothing of a canvas that is gone.
    m_RenderNodes.ReleaseAll();
    Behaviour::CleanupOnMainThread();
}

// The bits of the mode choose which steps run. Bits 1 and 2 take a snapshot of four fields; bit 16
// compares the fields with that snapshot to find values changed without their setters. The
// snapshot comes first, so a call with bits 1 and 16 finds no difference.
void Canvas::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    SetDirtyFlags(kBothDirtyFlags);
    if (IsAddedToManager() && (mode & (1 | 4)) != 0)
    {
        UpdateCanvasRectTransform(true);
        SendDimensionsChanged();
    }
    // The cached layer value is not part of Transfer, so it has to be derived again from the ID.
    if ((mode & (1 | 4 | 8)) != 0)
        m_CachedSortingLayerValue = int16_t(SortingLayerValue(m_SortingLayerID));
    if ((mode & (1 | 2)) != 0)
    {
        m_LastPlaneDistance = m_PlaneDistance;
        m_LastSortingBucketSize = m_SortingBucketNormalizedSize;
        m_LastOverrideSorting = m_OverrideSorting;
        m_LastPixelPerfect = m_PixelPerfect;
    }
    if ((mode & 16) != 0)
    {
        if (m_PlaneDistance != m_LastPlaneDistance)
        {
            m_LastPlaneDistance = m_PlaneDistance;
            // Same steps as SetPlaneDistance, for a value that arrived without it.
            if (IsRootCanvas())
            {
                if (CanvasRegistry* registry = GetCanvasRegistry())
                    registry->SortRootCanvases();
                SetDirtyFlags(kBothDirtyFlags);
            }
        }
        if (m_PixelPerfect != m_LastPixelPerfect)
        {
            m_LastPixelPerfect = m_PixelPerfect;
            SendDimensionsChanged();
        }
        // No snapshot is written here, because OnOverrideSortingChanged does that itself.
        if (m_OverrideSorting != m_LastOverrideSorting)
            OnOverrideSortingChanged();
        if (m_SortingBucketNormalizedSize != m_LastSortingBucketSize)
        {
            m_SortingBucketNormalizedSize = std::clamp(m_SortingBucketNormalizedSize, 0.0f, 1.0f);
            // The second comparison catches edits that clamping undoes. With a snapshot of 1.0 and
            // an edited value of 3.0, the field becomes 1.0 again and nothing is marked dirty.
            if (m_SortingBucketNormalizedSize != m_LastSortingBucketSize)
            {
                SetDirtyFlags(kBothDirtyFlags);
                m_LastSortingBucketSize = m_SortingBucketNormalizedSize;
            }
        }
    }
}

void Canvas::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_ScaleFactor = std::max(m_ScaleFactor, 0.001f);
    // std::clamp passes NaN through, and NaN differs from itself, so without this the comparison
    // in Awake would report a change every time.
    if (std::isnan(m_SortingBucketNormalizedSize))
        m_SortingBucketNormalizedSize = 0.0f;
    CanvasRegistry* registry = GetCanvasRegistry();
    if (m_ParentCanvas != nullptr)
    {
        // Brings list membership in line with the override flag, which may have been changed
        // without its setter. A listed canvas that overrides moves to the registry, and an
        // unlisted one that does not override moves to its parent. The other two combinations
        // already agree.
        dynamic_array<Canvas*>& siblings = m_ParentCanvas->m_NestedCanvases;
        const bool listed = std::find(siblings.begin(), siblings.end(), this) != siblings.end();
        if (listed && m_OverrideSorting)
        {
            m_ParentCanvas->RemoveNestedCanvas(this);
            if (registry != nullptr)
                registry->AddRootCanvas(this);
        }
        else if (!listed && !m_OverrideSorting)
        {
            m_ParentCanvas->AddNestedCanvas(this);
            if (registry != nullptr)
                registry->RemoveRootCanvas(this);
        }
    }
    if (registry != nullptr && GetRenderMode() == kCanvasScreenSpaceOverlay)
        registry->SortRootCanvases();
    GameObject* gameObject = GetGameObjectPtr();
    // The grid cell size and the bounds of a nested canvas's placeholder are taken from a
    // RectTransform, so the object is given one if it has none.
    if (gameObject != nullptr && gameObject->QueryComponent<RectTransform>() == nullptr)
        AddComponentByName(*gameObject, "RectTransform");
    SetDirtyFlags(kBothDirtyFlags);
}

void Canvas::OnWillDestroy()
{
    // The flag has to be up before the message goes out. Receivers run UpdateParentCanvas, which
    // passes over a canvas that is being destroyed and looks further up.
    m_IsBeingDestroyed = true;
    SendHierarchyChanged();
}

// Turned on in AddToManager and off in RemoveFromManager. It marks this canvas's transform for the
// three change systems, skipping those without an id.
void Canvas::UpdateTransformInterest(bool interested)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (access.hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        if (s_TRSChangeSystem >= 0)
            dispatch->SetSystemInterested(*access.hierarchy, access.index, s_TRSChangeSystem, interested);
        if (s_SiblingChangeSystem >= 0)
            dispatch->SetSystemInterested(*access.hierarchy, access.index, s_SiblingChangeSystem, interested);
    }
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        if (s_ParentHierarchySystem >= 0)
            dispatch->SetSystemInterested(*access.hierarchy, access.index, s_ParentHierarchySystem, interested);
}

void Canvas::AddToManager()
{
    UpdateTransformInterest(true);
    // The canvas starts out as a root. UpdateParentCanvas moves it if a parent turns up, but
    // returns early if none does, so it would never make this entry itself.
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->AddRootCanvas(this);
    // Cleared before the message, or canvases below would pass over this one as a parent.
    m_IsBeingDestroyed = false;
    SendHierarchyChanged();
    UpdateCanvasRectTransform(true);
    // Follows the message, because the root can only be found once the parent link is settled.
    CacheRootWorldToLocal();
    SetDirtyFlags(kBothDirtyFlags);
    // The parent has to collect again so that this canvas gets a place among its instructions.
    if (m_ParentCanvas != nullptr)
        m_ParentCanvas->SetDirtyFlags(kBothDirtyFlags);
}

void Canvas::RemoveFromManager()
{
    // The same test decides where UpdateParentCanvas adds a canvas, so the two must stay alike or
    // an entry is left behind in the wrong list.
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (CanvasRegistry* registry = GetCanvasRegistry())
            registry->RemoveRootCanvas(this);
    }
    else
        m_ParentCanvas->RemoveNestedCanvas(this);
    SendHierarchyChanged();
    // Kept until the list removal is done, then cleared so that a later AddToManager starts with
    // no parent, matching the root entry it makes.
    m_ParentCanvas = nullptr;
    m_RenderData.DestroyInstructions(m_Batches.m_BatchJobFence);
    UpdateTransformInterest(false);
}

// Hierarchy and order ----------------------------------------------------------------

void Canvas::MarkBoundsDirtyUpward()
{
    // The bounds of a canvas include those of its nested canvases, so every ancestor has to
    // compute its own again.
    for (Canvas* canvas = this; canvas != nullptr; canvas = canvas->m_ParentCanvas)
        canvas->m_BoundsDirty = true;
}

void Canvas::UpdateParentCanvas()
{
    Canvas* candidate = nullptr;
    GameObject* from = GetGameObjectPtr();
    // Climbs until it meets a usable canvas: one that is active or added to the manager, and not
    // being destroyed. The search starts at the parent object so that the canvas cannot find
    // itself.
    while (from != nullptr)
    {
        Transform* transform = from->GetTransformPtr();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        if (parent == nullptr || parent->GetGameObjectPtr() == nullptr)
            break;
        candidate = static_cast<Canvas*>(GetComponentInParent(*parent->GetGameObjectPtr(), &Canvas::s_TypeRecord));
        if (candidate == nullptr)
            break;
        GameObject* candidateObject = candidate->GetGameObjectPtr();
        const bool usable = (candidateObject->IsActive() || candidate->IsAddedToManager()) && !candidate->m_IsBeingDestroyed;
        if (usable)
            break;
        from = candidateObject;
        // Reset because the next round may stop at the top of the tree, and the rejected canvas
        // must not be taken as the parent.
        candidate = nullptr;
    }
    if (candidate == m_ParentCanvas)
        return;
    // The old chain loses this canvas's bounds and the new chain gains them.
    if (m_ParentCanvas != nullptr)
        MarkBoundsDirtyUpward();
    if (candidate != nullptr)
        candidate->MarkBoundsDirtyUpward();
    CanvasRegistry* registry = GetCanvasRegistry();
    // This has to run while m_ParentCanvas is still the old parent, since that decides which list
    // holds the canvas.
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (registry != nullptr)
            registry->RemoveRootCanvas(this);
    }
    else
        m_ParentCanvas->RemoveNestedCanvas(this);
    // From here on the new parent decides the list. A canvas that overrides sorting goes back to
    // the registry but still records its parent.
    m_ParentCanvas = candidate;
    if (candidate == nullptr || m_OverrideSorting)
    {
        if (registry != nullptr)
            registry->AddRootCanvas(this);
    }
    else
        candidate->AddNestedCanvas(this);
}

void Canvas::AddNestedCanvas(Canvas* child)
{
    // Adding the same child twice leaves one entry, though the order is marked dirty either way.
    if (std::find(m_NestedCanvases.begin(), m_NestedCanvases.end(), child) == m_NestedCanvases.end())
        m_NestedCanvases.push_back(child);
    SetDirtyFlags(CanvasDirtyOrder);
}

void Canvas::RemoveNestedCanvas(Canvas* child)
{
    auto found = std::find(m_NestedCanvases.begin(), m_NestedCanvases.end(), child);
    // For a child that is not listed, neither the order flag nor the registry is touched.
    if (found == m_NestedCanvases.end())
        return;
    m_NestedCanvases.erase(found);
    SetDirtyFlags(CanvasDirtyOrder);
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->ForgetCanvasRenderers(child);
}

void Canvas::OnOverrideSortingChanged()
{
    // Written before the early return, or a root canvas would look changed at each later Awake
    // with bit 16.
    m_LastOverrideSorting = m_OverrideSorting;
    if (IsRootCanvas())
        return;
    CanvasRegistry* registry = GetCanvasRegistry();
    // Only list membership changes. The parent link stays, so render mode, camera and group alpha
    // still come from the chain above.
    if (m_OverrideSorting)
    {
        m_ParentCanvas->RemoveNestedCanvas(this);
        if (registry != nullptr)
            registry->AddRootCanvas(this);
    }
    else
    {
        m_ParentCanvas->AddNestedCanvas(this);
        if (registry != nullptr)
            registry->RemoveRootCanvas(this);
    }
    SendHierarchyChanged();
    CacheRootWorldToLocal();
}

void Canvas::OnCanvasHierarchyChanged()
{
    // Runs even for a canvas that is not added to the manager, whereas the parent search below
    // needs one that is.
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->FlagAllCanvasesOrderDirty();
    if (IsAddedToManager())
    {
        UpdateParentCanvas();
        CacheRootWorldToLocal();
    }
}

// Called by the dispatcher with the transforms whose parent chain changed. It updates the canvases
// on those objects directly and does not walk down to children.
void Canvas::OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            if (component != nullptr && component->IsDerivedFrom(&Canvas::s_TypeRecord))
                static_cast<Canvas*>(component)->UpdateParentCanvas();
        }
    }
}

void Canvas::CacheRootWorldToLocal()
{
    Canvas* root = GetRootCanvas();
    GameObject* gameObject = root->GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
        m_RenderData.m_RootWorldToLocal = gameObject->GetTransformPtr()->GetWorldToLocalMatrix();
    // Both flags are needed, because collected instructions hold matrices derived from the root's,
    // as CollectInstructions shows for nested canvases.
    SetDirtyFlags(kBothDirtyFlags);
}

void Canvas::ProcessTRSChanges()
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (transform == nullptr || dispatch == nullptr || s_TRSChangeSystem < 0)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    // Tests this canvas's own bit first: system 3, for example, is mask 8. If the bit is clear,
    // changes of other canvases stay queued.
    if (access.hierarchy == nullptr || (access.hierarchy->changeMasks[access.index] & (uint64_t(1) << s_TRSChangeSystem)) == 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    // This empties the queue for the whole system, so each canvas in it has to be handled here;
    // the others would not hear of their change again.
    dispatch->GetAndClearChangedTransforms(s_TRSChangeSystem, changed);
    for (const TransformAccess& item : changed)
    {
        Transform* t = item.hierarchy->transforms[item.index];
        GameObject* owner = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        if (Canvas* canvas = owner != nullptr ? owner->QueryComponent<Canvas>() : nullptr)
            canvas->CacheRootWorldToLocal();
    }
}

// Works down from the root, which starts at 1. Each canvas passes its parent's alpha on as the
// starting value for the groups between the two.
float Canvas::GetGroupAlpha()
{
    Transform* own = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    if (m_ParentCanvas != nullptr)
    {
        Transform* parent = m_ParentCanvas->GetGameObjectPtr() != nullptr ? m_ParentCanvas->GetGameObjectPtr()->GetTransformPtr() : nullptr;
        return GetCanvasGroupAlpha(own, parent, m_ParentCanvas->GetGroupAlpha());
    }
    return GetCanvasGroupAlpha(own, nullptr, 1.0f);
}

const MinMaxAABB& Canvas::GetBounds()
{
    if (m_BoundsDirty)
    {
        // Starts from this canvas's own batches and recurses into the nested list. Canvases that
        // override sorting are not in that list and so do not count.
        m_Bounds = m_Batches.m_Bounds;
        for (Canvas* nested : m_NestedCanvases)
            m_Bounds.Encapsulate(nested->GetBounds());
        m_BoundsDirty = false;
    }
    return m_Bounds;
}

// Walks the transforms depth first, so instructions end up in hierarchy order. Renderers owned by
// this canvas are attached, while a nested canvas gets a single placeholder and its subtree is
// left to its own pass.
void Canvas::CollectInstructions(JobWaitHandle& fence, Transform& node, Canvas& canvas, int32_t& nestedCounter)
{
    GameObject* gameObject = node.GetGameObjectPtr();
    CanvasRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<CanvasRenderer>() : nullptr;
    bool attached = false;
    // An inactive renderer is skipped here, but the walk still goes on to its children.
    if (renderer != nullptr && gameObject->IsActive())
    {
        Canvas* owner = static_cast<Canvas*>(GetComponentInParent(*gameObject, &Canvas::s_TypeRecord));
        if (owner == &canvas)
        {
            renderer->AttachToCanvas(fence, &canvas, false);
            attached = true;
        }
        else
        {
            Canvas* nested = owner;
            // Climbs from the owner to the canvas directly below this one. If A collects and the
            // renderer belongs to C inside B, the placeholder is for B.
            while (nested != nullptr && nested->m_ParentCanvas != nullptr && nested->m_ParentCanvas != &canvas)
                nested = nested->m_ParentCanvas;
            // -1 means no placeholder yet, so only the first renderer met under a nested canvas
            // adds one.
            if (nested != nullptr && nested->m_NestedOrder == -1.0f)
            {
                CanvasRenderData& data = canvas.m_RenderData;
                const int32_t index = data.AddPlaceholderInstruction();
                CanvasRenderInstruction& placeholder = data.m_Instructions[size_t(index)];
                placeholder.m_RelativeDepth = index;
                // Brings the nested canvas's cached root matrix up to date before it is used for
                // the placeholder.
                nested->ProcessTRSChanges();
                Transform* nestedTransform = nested->GetGameObjectPtr()->GetTransformPtr();
                // Takes the nested canvas's local space through world space into the root canvas's
                // space.
                MultiplyMatrices3x4(nested->m_RenderData.m_RootWorldToLocal, nestedTransform->GetLocalToWorldMatrix(), placeholder.m_LocalToCanvas);
                if (nestedTransform->IsDerivedFrom(&RectTransform::s_TypeRecord))
                {
                    const Rectf rect = static_cast<RectTransform*>(nestedTransform)->GetRect();
                    placeholder.m_LocalBounds = MinMaxAABB(Vector3f(rect.x, rect.y, 0.0f), Vector3f(rect.x + rect.width, rect.y + rect.height, 0.0f));
                }
                placeholder.UpdateCanvasBounds();
                nested->m_NestedOrder = float(nestedCounter++);
            }
            // Everything below this node has its nearest canvas inside the nested one, so there is
            // nothing more to collect here.
            return;
        }
    }
    for (size_t i = 0; i < node.GetChildrenCount(); ++i)
        CollectInstructions(fence, node.GetChild(i), canvas, nestedCounter);
    // The second instruction comes after all the children, so what the first one set up covers
    // them.
    if (attached && renderer->GetHasPopInstruction() && gameObject->IsActive())
        renderer->AttachToCanvas(fence, &canvas, true);
}

// Compares by layer value (except in overlay mode), then by sorting order, then by place in the
// hierarchy, with canvases that got no place last.
bool Canvas::NestedCanvasLess(Canvas* a, Canvas* b)
{
    if (a->GetRenderMode() != kCanvasScreenSpaceOverlay && a->m_CachedSortingLayerValue != b->m_CachedSortingLayerValue)
        return a->m_CachedSortingLayerValue < b->m_CachedSortingLayerValue;
    const int16_t orderA = a->GetSortingRoot()->m_SortingOrder;
    const int16_t orderB = b->GetSortingRoot()->m_SortingOrder;
    if (orderA != orderB)
        return orderA < orderB;
    // Two canvases without a place give false both ways round and so count as equal, as the strict
    // ordering of std::sort requires.
    if (a->m_NestedOrder == -1.0f)
        return false;
    if (b->m_NestedOrder == -1.0f)
        return true;
    return a->m_NestedOrder < b->m_NestedOrder;
}

void Canvas::SortNestedCanvases()
{
    // Sibling moves are fetched for all canvases at once and raise the order flag on the parents.
    // This comes before the flag test so that a move below this canvas is seen in the same pass.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && s_SiblingChangeSystem >= 0)
    {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch->GetAndClearChangedTransforms(s_SiblingChangeSystem, changed);
        for (const TransformAccess& item : changed)
        {
            Transform* t = item.hierarchy->transforms[item.index];
            GameObject* owner = t != nullptr ? t->GetGameObjectPtr() : nullptr;
            Canvas* canvas = owner != nullptr ? owner->QueryComponent<Canvas>() : nullptr;
            if (canvas != nullptr && canvas->m_ParentCanvas != nullptr)
                canvas->m_ParentCanvas->SetDirtyFlags(CanvasDirtyOrder);
        }
    }
    if ((m_RenderData.m_DirtyFlags & CanvasDirtyOrder) == 0)
        return;
    m_RenderData.ResetInstructions(m_Batches.m_BatchJobFence);
    // CollectInstructions adds a placeholder only where it finds -1, so old places must be wiped
    // before it runs.
    for (Canvas* nested : m_NestedCanvases)
        nested->m_NestedOrder = -1.0f;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
    {
        int32_t counter = 0;
        CollectInstructions(m_Batches.m_BatchJobFence, *gameObject->GetTransformPtr(), *this, counter);
    }
    // Sorting has to wait for the walk, which fills in the m_NestedOrder values that are compared.
    std::sort(m_NestedCanvases.begin(), m_NestedCanvases.end(), NestedCanvasLess);
    // Numbering restarts at the sorting root, because one counter runs through the whole tree
    // below it.
    AssignRenderOrderFromSortingRoot();
    // The instructions are new, so the order flag is traded for the batches flag that
    // UpdateBatches tests next.
    m_RenderData.m_DirtyFlags = uint16_t((m_RenderData.m_DirtyFlags & ~CanvasDirtyOrder) | CanvasDirtyBatches);
}

// Gives renderers consecutive numbers, filling each gap in the instruction indices with the next
// nested canvas. With renderers at 0 and 2 and a nested canvas of two renderers between them, the
// first gets 0, the nested ones 1 and 2, and the last one 3.
void Canvas::AssignRenderOrder(int32_t& counter)
{
    int32_t position = 0;
    size_t next = 0;
    for (CanvasInstructionHandle* handle : m_RenderData.m_Renderers)
    {
        // An empty entry gets no number but still takes up a position, so later indices keep
        // lining up.
        if (handle == nullptr)
        {
            ++position;
            continue;
        }
        while (position < handle->instructionIndex && next < m_NestedCanvases.size())
        {
            m_NestedCanvases[next++]->AssignRenderOrder(counter);
            ++position;
        }
        handle->renderOrder = counter++;
        ++position;
    }
    // Nested canvases placed after the last renderer, or without a place, are numbered at the end.
    for (; next < m_NestedCanvases.size(); ++next)
        m_NestedCanvases[next]->AssignRenderOrder(counter);
}

void Canvas::AssignRenderOrderFromSortingRoot()
{
    int32_t counter = 0;
    GetSortingRoot()->AssignRenderOrder(counter);
}

int32_t Canvas::GetSortingGridCellSize()
{
    GameObject* gameObject = GetGameObjectPtr();
    RectTransform* rect = gameObject != nullptr ? gameObject->QueryComponent<RectTransform>() : nullptr;
    if (rect == nullptr)
        return 120;
    const Rectf r = rect->GetRect();
    // The longer side times the normalized size: a 1920 by 1080 rectangle at 0.1 gives cells of
    // 192.
    const float size = std::fabs(std::max(r.width, r.height)) * GetNormalizedSortingGridSize();
    // A size that is not a number (from stored data or a rectangle) gives the smallest cell.
    if (!(size >= 1.0f))
        return 1;
    // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
    // undefined.
    return int32_t(std::min(size, 2147483520.0f));
}

void Canvas::UpdateBatches(bool updateRect)
{
    // A job from the previous round may still be working on the data that is about to change.
    if (!m_Batches.m_BatchJobFence.IsEmpty())
        WaitForJobs(m_Batches.m_BatchJobFence);
    if (updateRect)
        UpdateCanvasRectTransform(true);
    ProcessTRSChanges();
    const float alpha = GetGroupAlpha();
    CanvasRenderer::ProcessTransformChanges();
    // Has to come before the flag test below, since sorting raises the batches flag.
    SortNestedCanvases();
    if (CanvasRegistry* registry = GetCanvasRegistry())
        registry->FlushPendingRenderers(m_Batches.m_BatchJobFence, this);
    if ((m_RenderData.m_DirtyFlags & CanvasDirtyBatches) != 0)
    {
        CanvasBatchSettings settings;
        settings.skipEmptyRects = GetRenderMode() != kCanvasInWorld ? 1 : 0;
        settings.normalizedGridSize = GetNormalizedSortingGridSize();
        settings.rectCellSize = GetSortingGridCellSize();
        settings.channelFlags = m_AdditionalShaderChannelsFlag;
        // A fully faded canvas is built with no instructions, so its batches come out empty while
        // the instructions are kept.
        const size_t count = alpha > 0.0f ? m_RenderData.m_Instructions.size() : 0;
        BuildCanvasBatches(m_Batches, count, m_RenderData.m_Instructions.data(), m_RenderData.m_TotalVertexCount, m_RenderData.m_TotalIndexCount,
            settings, alpha);
        m_RenderData.m_DirtyFlags = uint16_t(m_RenderData.m_DirtyFlags & ~CanvasDirtyBatches);
        // The canvas's own bounds may have changed with the new batches, so this canvas and those
        // above it must combine theirs again.
        MarkBoundsDirtyUpward();
    }
    // The parent goes first, because its sorting settles the order of this list. Canvases that
    // override sorting are not in it and are reached through the registry's root list.
    for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
        m_NestedCanvases[i]->UpdateBatches(updateRect);
}

// Class registration ---------------------------------------------------------------

void Canvas::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&Canvas::s_TypeRecord, kOnCanvasHierarchyChanged,
        [](Object* receiver, int32_t, MessageData&) { static_cast<Canvas*>(receiver)->OnCanvasHierarchyChanged(); },
        kOnCanvasHierarchyChanged.parameterType);
    CanvasRegistry::Create();
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        s_TRSChangeSystem = dispatch->RegisterSystem("gTransformGlobalTRSChangeSystem", 7);
        s_SiblingChangeSystem = dispatch->RegisterSystem("gSiblingHierarchyChangeSystem", 32);
    }
    // This system is given a callback, while the other two are polled from ProcessTRSChanges and
    // SortNestedCanvases.
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        s_ParentHierarchySystem = dispatch->RegisterSystem("gParentHierarchyChangeSystem", 4, Canvas::OnParentHierarchyChanged);
}

void Canvas::CleanupClass()
{
    // The systems go before the registry, the reverse of the order in InitializeClass.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(s_TRSChangeSystem);
        dispatch->UnregisterSystem(s_SiblingChangeSystem);
    }
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(s_ParentHierarchySystem);
    CanvasRegistry::Destroy();
}

// Places Canvas under Behaviour in the type tree and hooks up the class setup and cleanup. The
// record registered here is the one the component searches above look for.
void RegisterCanvasType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Canvas::s_TypeRecord, &Behaviour::s_TypeRecord, "Canvas", "UI", Canvas::kClassID, int32_t(sizeof(Canvas)), false, false);
    s_Info.factory = ProduceObjectOfClass<Canvas>;
    s_Info.initializeClass = Canvas::InitializeClass;
    s_Info.cleanupClass = Canvas::CleanupClass;
    s_Info.module = "UI";
    TypeRegistry::RegisterType(s_Info);
}
