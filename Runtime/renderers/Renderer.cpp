/*
 * Keeps a renderer's own state (materials, sorting, shadow, lightmap, LOD and static batch data)
 * and mirrors part of it into a SceneNode in the RendererRegistry while the renderer is in the
 * scene. m_SceneHandle ties the two together and is -1 outside the scene. Enabling, the visibility
 * switch and Awake all go through ApplyMembership, which calls AddToScene or RemoveFromScene when
 * the wanted and actual states differ. Setters write the renderer first and then the node if there
 * is one, so values set outside the scene reach the node on entry. Transform and bounds data are
 * refreshed through the RendererUpdateManager, and the class callbacks near the end connect layer,
 * culling mask and parent changes to these nodes.
 */
#include "Runtime/renderers/Renderer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

MessageDescriptor kOnBecameVisible("OnBecameVisible", MessageOption::ScriptCallable);
MessageDescriptor kOnBecameInvisible("OnBecameInvisible", MessageOption::ScriptCallable);
// The script message whose handler makes culling call a renderer's scripts before it
// draws; its bit in the GameObject's supported-messages mask is copied into the node.
MessageDescriptor kOnWillRenderObject("OnWillRenderObject", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled | MessageOption::TrackedInMask);

TypeRecord Renderer::s_TypeRecord;

namespace
{
// Named arrays, because a string literal can't be a template argument. Each one gives its
// ReferenceByID type the name under which the reference is stored.
inline constexpr char kMaterialReferenceString[] = "PPtr<Material>";
inline constexpr char kTransformReferenceString[] = "PPtr<Transform>";
inline constexpr char kGameObjectReferenceString[] = "PPtr<GameObject>";
using MaterialReference = ReferenceByID<kMaterialReferenceString>;
using TransformReference = ReferenceByID<kTransformReferenceString>;
using GameObjectReference = ReferenceByID<kGameObjectReferenceString>;

// Serialized shape of the two static batch fields in m_Data; Transfer copies them in and out of a
// local of this type.
struct StoredStaticBatchInfo
{
    static const char* GetTypeString() { return "StaticBatchInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSubMesh, "firstSubMesh");
        transfer.Transfer(subMeshCount, "subMeshCount");
    }
    uint16_t firstSubMesh = 0;
    uint16_t subMeshCount = 0;
};

// Number of a GameObject's renderers in the scene, by its instance id.
typedef OpenHashMap<int32_t, int32_t> RendererCountMap;
// Null before CreateRendererCounts and after DestroyRendererCounts, so the code that counts or
// looks up tests it first.
RendererCountMap* s_RendererCounts = nullptr;
// Stays -1 until InitializeClass registers with the dispatch; SetParentHierarchyInterest does
// nothing while it is negative.
int32_t s_ParentHierarchySystem = -1;
Transform* s_IdentityTransform = nullptr;

void CreateRendererCounts(void*)
{
    // A repeated call keeps the existing map and its counts.
    if (s_RendererCounts == nullptr)
        s_RendererCounts = QUARN_NEW(RendererCountMap, kMemRenderer)(kMemHashMap);
}

void DestroyRendererCounts(void*)
{
    QuarnDelete(s_RendererCounts, kMemRenderer);
    s_RendererCounts = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RendererCountsRegistration(CreateRendererCounts, DestroyRendererCounts, 0);

// Gives the message's bit in a 32-bit mask: index 35 gives 35 % 32 = 3, so the bit is 8. A
// negative index gives 0, which makes each test against the supported-messages mask false.
uint32_t WillRenderObjectBit()
{
    const int32_t index = kOnWillRenderObject.messageIndex;
    return index >= 0 ? 1u << (index % 32) : 0u;
}

// Turns parent-change reports on or off for one transform. Interest belongs to the GameObject
// rather than to a renderer, so it is switched only when the object's first renderer enters the
// scene and when its last one leaves.
void SetParentHierarchyInterest(GameObject& gameObject, bool interested)
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    Transform* transform = gameObject.GetTransformPtr();
    if (dispatch == nullptr || transform == nullptr || s_ParentHierarchySystem < 0)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (access.hierarchy != nullptr)
        dispatch->SetSystemInterested(*access.hierarchy, access.index, s_ParentHierarchySystem, interested);
}
} // namespace

Renderer::Renderer(RendererType type, MemoryLabel label, CreationMode mode)
    : Component(label, mode)
    , RendererBase(type)
    , m_Materials(label)
{
    SetLightProbeUsage(1);
    SetReceiveShadows(true);
    SetMotionVectorModeBits(1);
    SetReflectionProbeUsage(1);
    // Starting as not visible means that a renderer removed before it was ever seen sends no
    // OnBecameInvisible.
    SetBecameVisibleFlag(false);
    SetDynamicOccludeeBit(true);
}

Renderer::~Renderer() = default;

void Renderer::CleanupOnMainThread()
{
    // The LOD group refers to its renderers, so this one has to be taken out before it goes away.
    if (m_LODGroup != nullptr)
        m_LODGroup->RemoveRenderer(*this);
}

void Renderer::CheckConsistency()
{
    Component::CheckConsistency();
    // The batch may not cover more submeshes than there are materials: a count of 5 with 3
    // materials becomes 3.
    m_Data.staticBatchSubMeshCount = std::min<uint16_t>(m_Data.staticBatchSubMeshCount, uint16_t(GetMaterialCount()));
}

// Keeps the rule that the batch submesh count never exceeds the material count, and marks the
// renderer for update only when the size really changes.
void Renderer::ResizeMaterials(size_t count)
{
    if (count == m_Materials.size())
        return;
    // An exact capacity, new slots empty.
    m_Materials.resize_initialized(count, true);
    // The minimum is taken as size_t before narrowing: with 70000 materials and a batch count of 4
    // the result is 4, whereas narrowing 70000 first would give 4464.
    m_Data.staticBatchSubMeshCount = uint16_t(std::min<size_t>(m_Data.staticBatchSubMeshCount, count));
    DirtyIfInScene();
}

void Renderer::ResetWithContext()
{
    // A single existing slot keeps its material; an empty list gains one empty slot, and a longer
    // list is cut to its first entry.
    if (m_Materials.size() == 1)
        return;
    ResizeMaterials(1);
}

void Renderer::SetMaterialCount(int32_t count)
{
    // Negative counts become 0; cast directly to size_t, -1 would ask for an enormous list.
    ResizeMaterials(size_t(std::max(count, 0)));
}

// Maps a material slot to a submesh of the mesh. In a batch, slots past the end reuse the last
// submesh: with first submesh 10 and count 3, slot 1 gives 11 and slot 5 gives 2 + 10 = 12. With
// count 0 the slot isn't clamped and only the offset is added.
int32_t Renderer::GetSubsetIndex(int32_t materialIndex) const
{
    const int32_t count = m_Data.staticBatchSubMeshCount;
    const int32_t index = count != 0 && materialIndex >= count ? count - 1 : materialIndex;
    return index + m_Data.staticBatchFirstSubMesh;
}

// Gets this renderer's material instance for a slot and stores its id in the list if it differs
// from the material found there. The slot may lie past the end of the list.
Material* Renderer::GetInstantiatedMaterial(int32_t index, bool quiet)
{
    Material* material = nullptr;
    // A slot past the end, an id of 0 or an id that isn't a Material leaves the pointer null, and
    // that null is passed on to Material::GetInstantiatedMaterial.
    if (index < GetMaterialCount() && GetMaterial(index) != 0)
    {
        Object* object = InstanceIDToObject(GetMaterial(index));
        if (object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord))
            material = static_cast<Material*>(object);
    }
    Material* instance = Material::GetInstantiatedMaterial(material, this, quiet);
    if (instance != material)
    {
        // Grows the list just enough to hold the slot and never shrinks it: with 1 material and
        // index 3 the count becomes 4, with 2 materials and index 0 it stays 2.
        const size_t count = size_t(std::max(GetMaterialCount(), index + 1));
        if (count != m_Materials.size())
            ResizeMaterials(count);
        m_Materials[size_t(index)] = instance != nullptr ? instance->GetInstanceID() : 0;
    }
    return instance;
}

void Renderer::SetPropertyBlock(const ShaderPropertySheet& source)
{
    ShaderPropertySheet*& sheet = m_Data.customProperties;
    // Equal hashes count as equal contents, which avoids the copy and, for a shared sheet, the
    // split made by GetWritableCustomProperties.
    if (sheet != nullptr && sheet->GetHash() == source.GetHash())
        return;
    GetWritableCustomProperties().CopyFrom(source);
}

// Copy on write: returns a sheet that only this renderer refers to. A missing sheet is created,
// one with a reference count of 1 is used as it is, and a shared one is cloned so that the other
// holders don't see the change.
ShaderPropertySheet& Renderer::GetWritableCustomProperties()
{
    ShaderPropertySheet*& sheet = m_Data.customProperties;
    if (sheet == nullptr)
    {
        sheet = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    }
    else if (sheet->GetReferenceCount() != 1)
    {
        // Cloned before the release, so this renderer's reference keeps the source alive during
        // the copy.
        ShaderPropertySheet* copy = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader, *sheet);
        sheet->Release();
        sheet = copy;
    }
    return *sheet;
}

void Renderer::SetLightmapIndex(int32_t value, int32_t which)
{
    // -1 is accepted and narrows to 65535 in the 16-bit field. A value outside the range, such as
    // 70000 or -2, is replaced by kNoLightmapIndex and logged, rather than wrapped to some other
    // lightmap's index.
    if (value == -1 || (value >= 0 && value <= 65535))
    {
        SetLightmapIndexRaw(which, uint16_t(value));
        return;
    }
    SetLightmapIndexRaw(which, kNoLightmapIndex);
    LogMessage(FormatString("Lightmap index must be less than %d", 65535).c_str(), 0, "", __LINE__, 1, GetInstanceID());
}

void Renderer::SetLightmapST(const Vector4f& scaleOffset, int32_t which)
{
    const Vector4f& stored = GetLightmapScaleOffset(which);
    // Exact comparison, component by component. A NaN never equals itself, so a scale-offset
    // containing one is stored again each time.
    if (stored.x == scaleOffset.x && stored.y == scaleOffset.y && stored.z == scaleOffset.z && stored.w == scaleOffset.w)
        return;
    SetLightmapScaleOffset(scaleOffset, which);
}

// The mode is held twice: the renderer's bits last while it is outside the scene, and the node's
// copy is updated here only if a node exists. AddToScene fills the node from the bits later.
void Renderer::SetShadowCastingMode(int32_t mode)
{
    SetShadowCastingModeBits(mode);
    if (RendererRegistry* registry = GetRendererRegistryPtr(); registry != nullptr && IsInScene())
        registry->GetNode(m_SceneHandle).SetShadowCastingMode(mode);
}

void Renderer::SetDynamicOccludee(bool value)
{
    SetDynamicOccludeeBit(value);
    if (RendererRegistry* registry = GetRendererRegistryPtr(); registry != nullptr && IsInScene())
        registry->GetNode(m_SceneHandle).dynamicOccludee = uint16_t(value ? 1 : 0);
}

namespace
{
// A single slot, so setting another callback replaces the previous one, and null turns the
// notification off.
RendererSortingChangedCallback s_SortingChangedCallback = nullptr;
}

void Renderer::ApplySortingLayerAndOrder()
{
    // Adding 0x8000 shifts the signed 16-bit range to unsigned, so that comparing keys as plain
    // integers gives the signed order. Layer -1 becomes 0x7FFF and layer 0 becomes 0x8000; layer
    // -1 with order 5 gives 0x7FFF8005, which sorts below every key of layer 0.
    const uint32_t layer = uint16_t(m_SortingLayer + 0x8000);
    const uint32_t order = uint16_t(m_SortingOrder + 0x8000);
    SetSortingKey((layer << 16) | order);
    // A sorting group above orders its members again. Also for a renderer no group has
    // listed yet: the sorting group's own rules find the first active group above it and
    // mark that dirty (or give the items no group), which a refresh kept to listed
    // renderers would leave stale until the group next changed.
    if (s_SortingChangedCallback != nullptr && GetGameObjectPtr() != nullptr)
        s_SortingChangedCallback(*this);
}

void SetRendererSortingChangedCallback(RendererSortingChangedCallback callback)
{
    s_SortingChangedCallback = callback;
}

void Renderer::SetSortingLayerID(int32_t id)
{
    TagManager* tags = GetTagManager();
    // Id 0 is accepted even without a TagManager; any other id must be known to it. A rejected id
    // is logged and leaves the current layer as it was.
    const bool valid = id == 0 || (tags != nullptr && tags->IsSortingLayerIDValid(uint32_t(id)));
    if (!valid)
    {
        LogMessage("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).", 0, "",
            __LINE__, 1, GetInstanceID());
        return;
    }
    // What is kept is the layer's sorting value, not the id passed in. GetSortingLayerID and
    // GetSortingLayerName look the id and name up from that value.
    m_SortingLayer = int16_t(tags != nullptr ? tags->GetSortingLayerValueFromID(uint32_t(id)) : 0);
    ApplySortingLayerAndOrder();
}

int32_t Renderer::GetSortingLayerID() const
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? int32_t(tags->GetSortingLayerIDFromValue(m_SortingLayer)) : 0;
}

void Renderer::SetSortingLayerName(const EngineString& name)
{
    const TagManager* tags = GetTagManager();
    // Goes through the id so that the same validation applies; without a TagManager it selects id
    // 0.
    SetSortingLayerID(tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(name)) : 0);
}

EngineString Renderer::GetSortingLayerName() const
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerNameFromValue(m_SortingLayer) : EngineString("<unknown layer>");
}

void Renderer::SetSortingOrder(int16_t order)
{
    // An unchanged order returns early, which also spares the sorting callback.
    if (order == m_SortingOrder)
        return;
    m_SortingOrder = order;
    ApplySortingLayerAndOrder();
}

// Both numbers are kept in 16 bits and must lie between 0 and 65535. A nonzero count also makes
// GetTransformForRendering use the batch root instead of the renderer's own transform.
void Renderer::SetStaticBatchInfo(int32_t firstSubMesh, int32_t subMeshCount)
{
    m_Data.staticBatchFirstSubMesh = uint16_t(firstSubMesh);
    m_Data.staticBatchSubMeshCount = uint16_t(subMeshCount);
}

void Renderer::ClearStaticBatchInfo()
{
    m_Data.staticBatchFirstSubMesh = 0;
    m_Data.staticBatchSubMeshCount = 0;
    // With a count of 0 the renderer goes back to its own transform, so transform data worked out
    // for the batch root has to be updated.
    DirtyIfInScene();
}

void Renderer::DirtyIfInScene()
{
    // Outside the scene no mark is needed, since AddToScene resets lastUpdateFrame and registers
    // the renderer with the manager.
    if (!IsInScene())
        return;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->DirtyDispatchUpdate(*this);
}

// Scene membership ---------------------------------------------------------------------

bool Renderer::BelongsInScene()
{
    return m_Enabled && m_VisibilitySwitch && m_GameObject != nullptr && m_GameObject->IsActive();
}

// Compares whether the renderer should be in the scene with whether it is, and acts only on a
// difference. Repeated calls therefore neither add it twice nor remove it twice.
void Renderer::ApplyMembership()
{
    if (BelongsInScene())
    {
        if (m_SceneHandle == -1)
            AddToScene();
    }
    else if (m_SceneHandle != -1)
    {
        RemoveFromScene();
    }
}

// Brings an existing node back in line with the renderer. AddToScene writes these values only on
// entry, so a renderer already in the scene whose bits were changed by reading stored data would
// otherwise keep the old ones in its node.
void Renderer::RefreshSceneRegistration()
{
    ApplyMembership();
    ApplySortingLayerAndOrder();
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr && IsInScene())
    {
        SceneNode& node = registry->GetNode(m_SceneHandle);
        node.SetShadowCastingMode(GetShadowCastingMode());
        node.dynamicOccludee = uint16_t(GetDynamicOccludee() ? 1 : 0);
    }
}

void Renderer::Awake(int32_t mode)
{
    Component::Awake(mode);
    RefreshSceneRegistration();
}

void Renderer::SetEnabled(bool value)
{
    // Set before ApplyMembership, which reads the flag to decide.
    m_Enabled = value;
    ApplyMembership();
}

void Renderer::SetVisibilitySwitch(bool value)
{
    m_VisibilitySwitch = value;
    ApplyMembership();
}

void Renderer::Deactivate(int32_t mode)
{
    (void)mode;
    // Leaves the scene without asking BelongsInScene. A renderer without a handle may still be
    // waiting in the registry's deferred adds, and that entry is cancelled so it can't enter the
    // scene afterwards.
    if (IsInScene())
        RemoveFromScene();
    else if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->CancelPendingAdd(*this);
}

void Renderer::AddToScene()
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry == nullptr)
        return;
    m_SceneHandle = registry->AddRendererDeferred(*this);
    // Without a handle there is no node to fill, so neither the update manager nor the renderer
    // count may learn of this renderer yet.
    if (m_SceneHandle == -1)
        return;
    {
        SceneNode& node = registry->GetNode(m_SceneHandle);
        node.SetWillRenderObject(m_GameObject != nullptr && (m_GameObject->GetSupportedMessages() & WillRenderObjectBit()) != 0);
        node.SetShadowCastingMode(GetShadowCastingMode());
        node.dynamicOccludee = uint16_t(GetDynamicOccludee() ? 1 : 0);
        // Without a LOD group the node gets index 0 and mask 0.
        uint32_t groupIndex = 0;
        uint8_t mask = 0;
        if (m_LODGroup != nullptr)
            m_LODGroup->GetLODGroupIndexAndMask(*this, groupIndex, mask);
        node.lodDataIndex = 0;
        node.SetLODGroupIndex(groupIndex);
        node.lodMask = mask;
    }
    // Discards the frame stamp of an earlier stay in the scene before the update manager takes the
    // renderer on.
    m_Data.transformInfo.lastUpdateFrame = -1;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterRenderer(*this);
    if (s_RendererCounts != nullptr)
    {
        bool inserted = false;
        // The key is the GameObject's id, or 0 without one. RemoveFromScene works the key out
        // again, so the renderer must have the same GameObject on entry and exit or the counts go
        // wrong.
        int32_t& count = s_RendererCounts->FindOrInsert(m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0, 0, &inserted);
        ++count;
        if (inserted && m_GameObject != nullptr)
            SetParentHierarchyInterest(*m_GameObject, true);
    }
    // The callback may take the renderer out of the scene again, which is why the handle is tested
    // once more before the node is written.
    OnAddedToScene();
    // The registry may have been locked by a script run from the callbacks above.
    if (m_SceneHandle != -1 && m_SceneHandle < registry->GetNodeCount() && m_GameObject != nullptr)
        registry->GetNode(m_SceneHandle).sceneCullingMask = m_GameObject->GetCullSceneMask();
}

void Renderer::RemoveFromScene()
{
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->UnregisterRenderer(*this);
    // Read before BecameInvisible clears the flag.
    const bool wasVisible = GetBecameVisibleFlag();
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->RemoveRenderer(m_SceneHandle);
    // Cleared before BecameInvisible runs scripts, so a handler that disables the renderer finds
    // it already outside the scene and doesn't start a second removal.
    m_SceneHandle = -1;
    if (wasVisible)
        BecameInvisible();
    if (s_RendererCounts != nullptr)
    {
        const int32_t key = m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0;
        if (int32_t* count = s_RendererCounts->Find(key))
        {
            // With two renderers on one object, the first removal takes the count from 2 to 1 and
            // keeps the interest; the second reaches 0, erases the entry and ends it.
            if (--*count == 0)
            {
                s_RendererCounts->Erase(key);
                if (m_GameObject != nullptr)
                    SetParentHierarchyInterest(*m_GameObject, false);
            }
        }
    }
    OnRemovedFromScene();
}

int32_t Renderer::GetSceneRendererCount(int32_t gameObjectInstanceID)
{
    if (s_RendererCounts == nullptr)
        return 0;
    const int32_t* count = s_RendererCounts->Find(gameObjectInstanceID);
    // Entries are erased when they reach 0, so a missing one means that no renderer of that object
    // is counted.
    return count != nullptr ? *count : 0;
}

void Renderer::OnSupportedMessagesChanged(uint32_t mask)
{
    (void)mask;
    RendererRegistry* registry = GetRendererRegistryPtr();
    // Reads the GameObject's whole mask again instead of relying on the argument.
    if (registry != nullptr && IsInScene() && m_GameObject != nullptr)
        registry->GetNode(m_SceneHandle).SetWillRenderObject((m_GameObject->GetSupportedMessages() & WillRenderObjectBit()) != 0);
}

int32_t Renderer::GetLayer() const
{
    return m_GameObject != nullptr ? int32_t(m_GameObject->GetLayer()) : 0;
}

void Renderer::OnLayersChanged(Object* receiver, int32_t, MessageData&)
{
    // The unchecked cast relies on InitializeClass registering this handler for the Renderer type
    // record.
    Renderer& renderer = *static_cast<Renderer*>(receiver);
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr && renderer.IsInScene())
        registry->GetNode(renderer.m_SceneHandle).layer = renderer.GetLayer();
}

void Renderer::OnCullSceneChanged(Object* receiver, int32_t, MessageData&)
{
    Renderer& renderer = *static_cast<Renderer*>(receiver);
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr && renderer.IsInScene() && renderer.m_GameObject != nullptr)
        registry->GetNode(renderer.m_SceneHandle).sceneCullingMask = renderer.m_GameObject->GetCullSceneMask();
}

// Walks the hierarchy below the GameObject depth first and copies each object's culling mask into
// its renderer's node. Objects without a renderer in the scene are skipped, but their children are
// still visited.
void Renderer::PropagateSceneCullMask(GameObject& gameObject)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    RendererRegistry* registry = GetRendererRegistryPtr();
    Transform* transform = gameObject.GetTransformPtr();
    if (renderer != nullptr && registry != nullptr && renderer->IsInScene() && transform != nullptr && transform->GetScene() != nullptr)
        registry->GetNode(renderer->m_SceneHandle).sceneCullingMask = gameObject.GetCullSceneMask();
    if (transform == nullptr)
        return;
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            PropagateSceneCullMask(*child);
}

// Called by the dispatch for transforms whose parent chain changed. The sorting group found
// earlier may no longer be above them, so the group index of each sub-renderer is reset to
// kNoSortingGroup.
void Renderer::OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        // Goes through all components because a GameObject can carry more than one renderer.
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            if (component == nullptr || !component->IsDerivedFrom(&Renderer::s_TypeRecord))
                continue;
            Renderer& renderer = *static_cast<Renderer*>(component);
            for (int32_t sub = 0; sub < renderer.GetSubRendererCount(); ++sub)
                renderer.SetSortingGroupIndex(sub, kNoSortingGroup);
        }
    }
}

// Visibility --------------------------------------------------------------------------

void Renderer::BecameVisible()
{
    // Set before the event and message run, so that if a handler removes the renderer,
    // RemoveFromScene sees it as visible and sends the matching OnBecameInvisible.
    SetBecameVisibleFlag(true);
    InvokeEvent(0);
    MessageData data;
    Component::SendMessage(*this, kOnBecameVisible, data);
}

void Renderer::BecameInvisible()
{
    SetBecameVisibleFlag(false);
    MessageData data;
    // The script message goes out before the event here, the reverse of BecameVisible.
    Component::SendMessage(*this, kOnBecameInvisible, data);
    InvokeEvent(1);
}

// Transform and bounds -----------------------------------------------------------------

Transform* Renderer::GetTransformForRendering() const
{
    // A batch count of 0 means the renderer isn't batched and draws with its own transform. A
    // batched one uses the batch root, or the identity transform if the root is unset, can't be
    // found or isn't a Transform.
    if (m_Data.staticBatchSubMeshCount == 0)
        return m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (m_StaticBatchRoot == 0)
        return s_IdentityTransform;
    Object* root = FindInstanceIDInTable(m_StaticBatchRoot);
    if (root != nullptr && root->IsDerivedFrom(&Transform::s_TypeRecord))
        return static_cast<Transform*>(root);
    return s_IdentityTransform;
}

Matrix4x4f Renderer::GetLocalToWorldMatrix() const
{
    const Transform* transform = GetTransformForRendering();
    // The transform can be null for a renderer without a GameObject, or before the identity
    // transform exists; the identity matrix is used then.
    return transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
}

Matrix4x4f Renderer::GetWorldToLocalMatrix() const
{
    const Transform* transform = GetTransformForRendering();
    return transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
}

void Renderer::UpdateTransformInfo()
{
    RendererUpdateManager* manager = GetRendererUpdateManagerPtr();
    // Without a manager the stored info stays as it was last computed.
    if (manager != nullptr)
        manager->UpdateRendererNow(*this, GetRendererRegistryPtr());
}

// Updates first and then returns a reference to the stored member, so a later update changes what
// the caller sees; copy it to keep the values.
const TransformInfo& Renderer::GetTransformInfo()
{
    UpdateTransformInfo();
    return m_Data.transformInfo;
}

AABB Renderer::GetWorldAABB()
{
    return GetTransformInfo().worldAABB;
}

AABB Renderer::GetLocalAABB()
{
    return GetTransformInfo().localAABB;
}

void Renderer::BoundsChanged()
{
    DirtyIfInScene();
}

void Renderer::GetLODGroupIndexAndMask(int32_t& index, uint8_t& mask) const
{
    if (m_LODGroup == nullptr)
    {
        // No group is reported as -1 here, while AddToScene writes 0 into the node for the same
        // case.
        index = -1;
        mask = 0;
        return;
    }
    uint32_t groupIndex = 0;
    m_LODGroup->GetLODGroupIndexAndMask(*this, groupIndex, mask);
    index = int32_t(groupIndex);
}

void Renderer::SetNodeLODData(uint32_t groupIndex, uint8_t mask)
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    // Nothing is remembered outside the scene; AddToScene asks the LOD group for these values on
    // entry.
    if (registry == nullptr || !IsInScene())
        return;
    SceneNode& node = registry->GetNode(m_SceneHandle);
    node.lodDataIndex = 0;
    node.SetLODGroupIndex(groupIndex);
    node.lodMask = mask;
}

// Adds levels to the node's mask without removing those already there: 0x01 followed by 0x04 gives
// 0x05. SetNodeLODData replaces the mask instead.
void Renderer::OrNodeLODMask(uint8_t mask)
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr && IsInScene())
        registry->GetNode(m_SceneHandle).lodMask |= mask;
}

// Class callbacks -------------------------------------------------------------------------

void Renderer::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&Renderer::s_TypeRecord, kOnLayersChanged, OnLayersChanged, nullptr);
    GetMessageHandler().RegisterMessageCallback(&Renderer::s_TypeRecord, kOnCullSceneChanged, OnCullSceneChanged, nullptr);
    GetGlobalCallbacks().rootObjectAddedToScene.Register(PropagateSceneCullMask);
    // Without a dispatch the system index stays -1, and parent changes are then not tracked.
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        s_ParentHierarchySystem = dispatch->RegisterSystem("Renderer::kSystemParentHierarchy",
            TransformHierarchyChangeDispatch::kParentChanged, OnParentHierarchyChanged);
    RegisterRendererAnimationBindings();
}

void Renderer::PostInitializeClass()
{
    GameObject* gameObject = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(gameObject);
    gameObject->Reset();
    gameObject->Awake(kAwakeComponentCreation);
    gameObject->SetName("InternalIdentityTransform");
    Transform* transform = QUARN_NEW(Transform, kMemBaseObject)(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(transform);
    transform->Reset();
    transform->Awake(kAwakeComponentCreation);
    gameObject->AddComponentAtEnd(transform);
    gameObject->SetHideFlags(0x7D);
    // Published last, once the object is awake and its transform attached, so
    // GetTransformForRendering can't return a half-built one.
    s_IdentityTransform = transform;
}

void Renderer::CleanupClass()
{
    s_IdentityTransform = nullptr;
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(s_ParentHierarchySystem);
    // Renderers that leave the scene after this skip the dispatch, because
    // SetParentHierarchyInterest rejects a negative index.
    s_ParentHierarchySystem = -1;
    GetGlobalCallbacks().rootObjectAddedToScene.Unregister(PropagateSceneCullMask);
    CleanupRendererAnimationBindings();
}

Transform* Renderer::GetIdentityTransform()
{
    return s_IdentityTransform;
}

// Stored form ----------------------------------------------------------------------------

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    // One function serves reading, writing, remapping and describing the type, so the order, names
    // and types of the calls below define the stored form, and changing them changes it.
    Component::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    // These settings are reached through accessors, so they pass through byte-sized locals that
    // the transfer can read or overwrite.
    uint8_t castShadows = uint8_t(GetShadowCastingMode());
    uint8_t receiveShadows = GetReceiveShadows() ? 1 : 0;
    uint8_t dynamicOccludee = GetDynamicOccludee() ? 1 : 0;
    uint8_t motionVectors = uint8_t(GetMotionVectorMode());
    uint8_t lightProbeUsage = uint8_t(GetLightProbeUsage());
    uint8_t reflectionProbeUsage = uint8_t(GetReflectionProbeUsage());
    transfer.Transfer(castShadows, "m_CastShadows");
    transfer.Transfer(receiveShadows, "m_ReceiveShadows", 0x100);
    transfer.Transfer(dynamicOccludee, "m_DynamicOccludee", 0x100);
    transfer.Transfer(motionVectors, "m_MotionVectors");
    transfer.Transfer(lightProbeUsage, "m_LightProbeUsage");
    transfer.Transfer(reflectionProbeUsage, "m_ReflectionProbeUsage");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // The masks keep stored values within their bit width: 7 & 3 gives 3. Only the renderer's
        // own bits are set here; the node catches up when Awake calls RefreshSceneRegistration.
        SetShadowCastingModeBits(castShadows & 3);
        SetReceiveShadows((receiveShadows & 1) != 0);
        SetDynamicOccludeeBit((dynamicOccludee & 1) != 0);
        SetMotionVectorModeBits(motionVectors & 3);
        SetLightProbeUsage(lightProbeUsage & 3);
        SetReflectionProbeUsage(reflectionProbeUsage & 3);
    }
    transfer.Transfer(m_Data.lightmapIndex[0], "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_Data.lightmapIndex[1], "m_LightmapIndexDynamic", 0x800001);
    // The scale-offsets' x, y, z and w inherit the field's flags; the math-node flag is
    // set on the field's own node once it is described.
    transfer.Transfer(m_Data.lightmapST[0], "m_LightmapTilingOffset", 0x800001);
    if constexpr (TransferFunction::IsGeneratingTypeTree())
        transfer.GetCurrentNode().FirstChild().LastSibling()->m_MetaFlag |= 0x200000;
    transfer.Transfer(m_Data.lightmapST[1], "m_LightmapTilingOffsetDynamic", 0x800001);
    if constexpr (TransferFunction::IsGeneratingTypeTree())
        transfer.GetCurrentNode().FirstChild().LastSibling()->m_MetaFlag |= 0x200000;

    // Seeded with the current list for reads too: a stored tree without "m_Materials"
    // keeps the list, as it keeps every other field.
    dynamic_array<MaterialReference> materials(kMemTempAlloc);
    materials.resize_uninitialized(m_Materials.size());
    for (size_t i = 0; i < m_Materials.size(); ++i)
        materials[i].instanceID = m_Materials[i];
    transfer.Transfer(materials, "m_Materials");
    transfer.Align();
    // Remapping can change the ids just as reading does, so both must copy the temporary list
    // back; other transfers leave m_Materials alone.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        m_Materials.clear();
        m_Materials.reserve(materials.size());
        for (const MaterialReference& material : materials)
            m_Materials.push_back(material.instanceID);
    }

    // The members are copied into typed locals, transferred and copied back. The reference
    // wrappers below do the same, so that plain ids are stored as typed references and remapped
    // ids reach the members.
    StoredStaticBatchInfo batchInfo{m_Data.staticBatchFirstSubMesh, m_Data.staticBatchSubMeshCount};
    transfer.Transfer(batchInfo, "m_StaticBatchInfo", 1);
    m_Data.staticBatchFirstSubMesh = batchInfo.firstSubMesh;
    m_Data.staticBatchSubMeshCount = batchInfo.subMeshCount;
    TransformReference batchRoot;
    batchRoot.instanceID = m_StaticBatchRoot;
    transfer.Transfer(batchRoot, "m_StaticBatchRoot", 1);
    m_StaticBatchRoot = batchRoot.instanceID;
    TransformReference probeAnchor;
    probeAnchor.instanceID = m_Data.probeAnchor;
    transfer.Transfer(probeAnchor, "m_ProbeAnchor");
    m_Data.probeAnchor = probeAnchor.instanceID;
    GameObjectReference volumeOverride;
    volumeOverride.instanceID = m_Data.lightProbeVolumeOverride;
    transfer.Transfer(volumeOverride, "m_LightProbeVolumeOverride");
    m_Data.lightProbeVolumeOverride = volumeOverride.instanceID;
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Renderer)

QUARN_INSTANTIATE_TRANSFERS(Renderer);

void RegisterRendererType()
{
    // A persistent id other than -1 means the type is already registered, so further calls do
    // nothing.
    if (Renderer::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so the info outlives this call.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Renderer::s_TypeRecord, &Component::s_TypeRecord, "Renderer", "", Renderer::kClassID, int32_t(sizeof(Renderer)), true, false);
    s_Info.initializeClass = [] { Renderer::InitializeClass(); };
    s_Info.postInitializeClass = [] { Renderer::PostInitializeClass(); };
    s_Info.cleanupClass = [] { Renderer::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
