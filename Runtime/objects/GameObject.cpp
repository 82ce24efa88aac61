/*
 * Keeps the ordered component array of a scene object and routes attachment, messages, hide flags
 * and the stored form through it. Adding a component inserts a type-index/pointer pair, then
 * attaches it: back reference, flags, message mask, and Awake last. Dispatch walks the array and
 * uses the cached type index to find each component's handler row, so an entry's index and pointer
 * have to change together. Two class-level intrusive lists hold the active objects;
 * InitializeClass builds them, Awake and SetTag relink an object's node, and CleanupClass empties
 * them before freeing. Layer, tag and culling setters store the value first and then send a
 * message, so handlers read the new state.
 */
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

TypeRecord GameObject::s_TypeRecord;

namespace
{
ActiveGameObjectLists* s_ActiveLists = nullptr;
GameObject::GameObjectCallback s_ChangedCallback = nullptr;
GameObject::GameObjectCallback s_WillDestroyCallback = nullptr;
GameObject::SceneCullingMaskQuery s_SceneCullingMaskQuery = nullptr;

int32_t AccessComponentCount(const GameObject& gameObject)
{
    return gameObject.GetComponentCount();
}

Component* AccessComponentAt(const GameObject& gameObject, int32_t index)
{
    return gameObject.GetComponentAtIndex(index);
}

void AccessSendMessage(GameObject& gameObject, const MessageDescriptor& message, MessageData& data)
{
    gameObject.SendMessage(message, data);
}

// Filled by position, so the order of the three functions has to match the order of the struct's
// fields. InitializeClass installs the table and CleanupClass withdraws it.
const GameObjectComponentAccess s_ComponentAccess = {AccessComponentCount, AccessComponentAt, AccessSendMessage};

// The stored form of one component reference.
struct ComponentReferenceField
{
    static const char* GetTypeString() { return "PPtr<Component>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The members of this reference carry meta flag 1 alone, not the
        // 0x800001 of other references.
        TransferPPtrData(instanceID, transfer, kHideInEditorMask);
    }

    // 0 stands for "no component": ComponentPair::Transfer writes it for a null pointer.
    int32_t instanceID = 0;
};

// An entry of the component array as data of version 4 and older stores it.
struct StoredClassIDComponentPair
{
    static const char* GetTypeString() { return CommonString::Pair(); }
    static constexpr bool kTransferIgnoreTypeMismatch = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(classID, CommonString::First());
        transfer.Transfer(reference, CommonString::Second());
    }

    // Read only to get past it to the reference. The type index of the resulting entry comes from
    // the class of the resolved component, through ComponentPair::FromComponent.
    int32_t classID = 0;
    ComponentReferenceField reference;
};

// The component of a stored id; null when the id denotes no component. Reads of a
// serialized file (transfer flag kSerializedFileReadMode) look it up the thread-safe
// way, which preallocates an object not yet read instead of loading it inside the read.
Component* ResolveComponent(int32_t instanceID, uint32_t transferFlags)
{
    Object* object = InstanceIDToObject(instanceID, (transferFlags & kSerializedFileReadMode) != 0);
    // The class test has to precede the cast, because a stored id may denote an object that is not
    // a Component. Such an id gives null, the same as an id that finds nothing.
    return object != nullptr && object->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(object) : nullptr;
}

// Null while Behaviour has no run-time index; SwapComponents then leaves out its re-registration
// step.
const TypeRecord* FindBehaviourType()
{
    return Behaviour::s_TypeRecord.HasRuntimeIndex() ? &Behaviour::s_TypeRecord : nullptr;
}
}

// ComponentPair and the active lists ------------------------------------------------------

ComponentPair ComponentPair::FromComponent(Component* component)
{
    if (component == nullptr)
        return ComponentPair{kNullTypeIndex, nullptr};
    return ComponentPair{int32_t(component->GetType()->runtimeTypeIndex), component};
}

template<class TransferFunction>
void ComponentPair::Transfer(TransferFunction& transfer)
{
    // The pointer travels as an instance id in a local, so a write leaves the pair untouched. Only
    // a read, or a remap that writes back, replaces the component, and each of them recomputes
    // typeIndex in the same step.
    ComponentReferenceField reference;
    reference.instanceID = component != nullptr ? component->GetInstanceID() : 0;
    transfer.Transfer(reference, "component");
    if constexpr (TransferFunction::IsReading())
    {
        NoteHierarchyChange();
        component = ResolveComponent(reference.instanceID, transfer.GetFlags());
        typeIndex = component != nullptr ? int32_t(component->GetType()->runtimeTypeIndex) : 0;
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // A remap that only visits ids leaves the pair as it is. One that writes back may have
        // changed the id, so both the pointer and the type index are taken again from the new id.
        if (transfer.WritesBack())
        {
            component = ResolveRemappedPointer<Component>(reference.instanceID);
            typeIndex = component != nullptr ? int32_t(component->GetType()->runtimeTypeIndex) : 0;
        }
    }
}

void ActiveListNode::Unlink()
{
    // A null previous is the mark of an unlinked node. Clearing both links below makes a second
    // Unlink do nothing, which the destructor and RelinkActiveListNode rely on.
    if (previous == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = nullptr;
    next = nullptr;
}

// The node must be unlinked on entry, otherwise its old neighbours would go on pointing to it. In
// an empty list the sentinel is its own previous, so last is the sentinel and both of its links
// end up on this node; no special case is needed.
void ActiveListNode::AppendTo(ActiveListNode& sentinel)
{
    ActiveListNode* last = sentinel.previous;
    previous = last;
    next = &sentinel;
    last->next = this;
    sentinel.previous = this;
}

// Construction and class level --------------------------------------------------------------

GameObject::GameObject(MemoryLabel label, CreationMode mode)
    : EditorExtension(label, mode)
    , m_Component(label)
{
    activeListNode.owner = this;
}

GameObject::~GameObject()
{
    // A GameObject deleted while still listed must not leave a dangling node behind.
    activeListNode.Unlink();
}

Object* GameObject::Create(MemoryLabel label, CreationMode mode)
{
    return ProduceObjectOfClass<GameObject>(label, mode);
}

void GameObject::InitializeClass()
{
    void* memory = MallocWithLabel(sizeof(ActiveGameObjectLists), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    s_ActiveLists = new (memory) ActiveGameObjectLists();
    // AppendTo and Unlink follow neighbour links without a null test, so the sentinels must be
    // closed into circles before the first GameObject is linked. Their owner stays null.
    for (ActiveListNode* sentinel : {&s_ActiveLists->taggedList, &s_ActiveLists->untaggedList})
    {
        sentinel->previous = sentinel;
        sentinel->next = sentinel;
    }
    SetDefaultGameObjectComponentAccess(&s_ComponentAccess);
}

void GameObject::CleanupClass()
{
    SetDefaultGameObjectComponentAccess(nullptr);
    if (s_ActiveLists == nullptr)
        return;
    // GameObjects that outlive the lists must not unlink themselves from freed sentinels.
    for (ActiveListNode* sentinel : {&s_ActiveLists->taggedList, &s_ActiveLists->untaggedList})
        while (sentinel->next != sentinel)
            sentinel->next->Unlink();
    s_ActiveLists->taggedList = ActiveListNode();
    s_ActiveLists->untaggedList = ActiveListNode();
    FreeWithLabel(s_ActiveLists, kMemBaseObject);
    // Null makes a repeated cleanup return early, and lets RelinkActiveListNode go on working for
    // GameObjects that are still alive: it then unlinks and appends nowhere.
    s_ActiveLists = nullptr;
}

ActiveGameObjectLists* GameObject::GetActiveGameObjectLists()
{
    return s_ActiveLists;
}

const GameObjectComponentAccess& GameObject::GetComponentAccess()
{
    return s_ComponentAccess;
}

void GameObject::Reset()
{
    m_Layer = 0;
    m_Tag = 0;
    cullSceneMask = kDefaultCullSceneMask;
}

// The node is taken out unconditionally, so an inactive GameObject simply leaves its list. An
// active one rejoins at the end even if its list is the same: with A, B, C listed, relinking A
// gives B, C, A.
void GameObject::RelinkActiveListNode()
{
    activeListNode.Unlink();
    if (s_ActiveLists != nullptr && IsActive())
        activeListNode.AppendTo(m_Tag != 0 ? s_ActiveLists->taggedList : s_ActiveLists->untaggedList);
}

void GameObject::Awake(int32_t mode)
{
    // Loading may have replaced the own active flag, so a cached state cannot be kept. This has to
    // come before RelinkActiveListNode, whose IsActive call would otherwise answer from the old
    // cache.
    if (mode == kAwakeFromLoad)
        activeCache = kActiveCacheUnknown;
    UpdateSupportedMessages();
    RelinkActiveListNode();
    if (s_ChangedCallback != nullptr)
        s_ChangedCallback(*this);
}

void GameObject::SetName(const char* name)
{
    m_Name.Assign(name, GetMemoryLabel());
    if (s_ChangedCallback != nullptr)
        s_ChangedCallback(*this);
}

void GameObject::SetHideFlags(uint32_t flags)
{
    Object::SetHideFlags(flags);
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* component = m_Component[i].component)
            component->SetHideFlags(flags);
}

// Component array -----------------------------------------------------------------------------

Component* GameObject::GetComponentOfType(const TypeRecord* type) const
{
    // One unsigned comparison tests a whole class subtree, whose run-time indices are contiguous.
    // With runtimeTypeIndex 40 and descendantCount 5, indices 40 to 44 give 0 to 4 and match; 39
    // wraps round to 0xFFFFFFFF and fails, so no separate lower bound is needed.
    for (const ComponentPair& pair : m_Component)
        if (uint32_t(pair.typeIndex) - type->runtimeTypeIndex < type->descendantCount)
            return pair.component;
    return nullptr;
}

Component* GameObject::FindComponentOfExactType(const TypeRecord* type) const
{
    // Derived classes do not match here: a RectTransform entry is not found when Transform is
    // asked for, while GetComponentOfType finds it.
    for (const ComponentPair& pair : m_Component)
        if (uint32_t(pair.typeIndex) == type->runtimeTypeIndex)
            return pair.component;
    return nullptr;
}

// Compares pointers only, so a null argument yields the first empty entry, if there is one.
int32_t GameObject::GetComponentIndex(const Component* component) const
{
    for (int32_t i = 0; i < int32_t(m_Component.size()); ++i)
        if (m_Component[size_t(i)].component == component)
            return i;
    return -1;
}

Transform* GameObject::GetTransformPtr() const
{
    // The cast holds because the lookup accepts only Transform and classes derived from it, such
    // as RectTransform.
    return static_cast<Transform*>(GetComponentOfType(&Transform::s_TypeRecord));
}

void GameObject::InsertComponentEntry(size_t index, const ComponentPair& pair)
{
    NoteHierarchyChange();
    // Storage the array does not own is copied into a fresh allocation first.
    if (!m_Component.owns_data())
    {
        dynamic_array<ComponentPair> owned(m_Component, m_Component.get_memory_label());
        m_Component.swap(owned);
    }
    // Capacity doubles when full, with size + 1 as the floor for tiny arrays: 0 grows to 1, 1 to
    // 2, 2 to 4, 4 to 8. The reserve may move the storage, which is why begin() is taken only
    // afterwards.
    if (m_Component.size() == m_Component.capacity())
        m_Component.reserve(m_Component.capacity() * 2 > m_Component.size() + 1 ? m_Component.capacity() * 2 : m_Component.size() + 1);
    m_Component.insert(m_Component.begin() + index, pair);
}

void GameObject::AddComponentAtFront(Component* component)
{
    InsertComponentEntry(0, ComponentPair::FromComponent(component));
    AttachComponent(component);
}

void GameObject::AddComponentAtEnd(Component* component)
{
    InsertComponentEntry(m_Component.size(), ComponentPair::FromComponent(component));
    AttachComponent(component);
}

void GameObject::AppendComponentEntry(Component* component)
{
    InsertComponentEntry(m_Component.size(), ComponentPair::FromComponent(component));
    // The component must not be null here, although FromComponent alone would accept it. No mask
    // update and no Awake follow; the caller has to arrange those later.
    component->SetGameObjectInternal(this);
}

void GameObject::AttachComponent(Component* component)
{
    // The entry has to be in the array already, since UpdateSupportedMessages gathers the mask
    // from there. Awake comes last so that the component wakes with its GameObject, hide flags and
    // the message mask in place.
    component->SetGameObjectInternal(this);
    component->SetHideFlags(GetHideFlags());
    UpdateSupportedMessages();
    component->Awake(IsActive() ? kAwakeActivation : kAwakeDefault);
}

void GameObject::RemoveComponentAtIndex(int32_t index)
{
    NoteHierarchyChange();
    Component* component = m_Component[size_t(index)].component;
    // Erased before the message goes out, so the removed component does not receive the notice of
    // its own removal. It is only detached, not deleted, and the message still carries its
    // pointer. The index is not checked.
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->SetGameObjectInternal(nullptr);
    MessageData data;
    data.SetObject(&Component::s_TypeRecord, component);
    SendMessage(kOnDidRemoveComponent, data);
    UpdateSupportedMessages();
}

void GameObject::SwapComponents(int32_t a, int32_t b)
{
    // Both indices must be valid. Entries are exchanged whole, so each type index stays with its
    // component.
    NoteHierarchyChange();
    ComponentPair held = m_Component[size_t(a)];
    m_Component[size_t(a)] = m_Component[size_t(b)];
    m_Component[size_t(b)] = held;
    // Enabled behaviours leave and rejoin their update lists in the new order.
    const TypeRecord* behaviour = FindBehaviourType();
    if (behaviour == nullptr)
        return;
    for (int32_t index : {a, b})
    {
        Component* component = m_Component[size_t(index)].component;
        if (component != nullptr && component->IsDerivedFrom(behaviour) && component->GetEnabled())
        {
            component->SetEnabled(false);
            component->SetEnabled(true);
        }
    }
}

void GameObject::SetComponentAtIndex(int32_t index, int32_t instanceID)
{
    NoteHierarchyChange();
    Component* component = ResolveComponent(instanceID, 0);
    // Only the entry changes: the back references of the old and new component and the
    // supported-message mask stay as they were. An id that resolves to no component stores the
    // null entry.
    m_Component[size_t(index)] = ComponentPair::FromComponent(component);
}

void GameObject::ReplaceTransform(Transform* newTransform)
{
    NoteHierarchyChange();
    // Entry 0 must hold a Transform; it is cast without a test. The old transform gets its
    // hierarchy first because the new one takes over that slot further down.
    Transform* old = static_cast<Transform*>(m_Component[0].component);
    Transform* added = newTransform;
    old->EnsureHierarchy();
    // A transform made for the replacement has no tree; one that has a slot of its
    // own gives it up so that it can take over the old transform's.
    if (added->GetHierarchy() != nullptr)
        added->DissolveHierarchy();

    if (Transform* parent = old->GetParent())
    {
        // The pointer is overwritten in place, so the sibling order is kept: A, old, B becomes A,
        // added, B.
        dynamic_array<Transform*>& siblings = parent->GetChildrenInternal();
        for (Transform*& sibling : siblings)
            if (sibling == old)
                sibling = added;
        added->SetParentInternal(parent);
        old->SetParentInternal(nullptr);
    }
    else if (Scene* scene = old->GetScene())
    {
        // A root has no sibling array; the scene's root list refers to it instead. When no root
        // list access is installed, this step is skipped.
        if (const SceneRootListAccess* scenes = GetSceneRootListAccess())
        {
            scenes->removeRootTransform(*old);
            scenes->addRootTransform(*scene, *added);
        }
    }

    // The swap moves the array only. Each child still names the old transform as its parent until
    // the loop below corrects it.
    old->GetChildrenInternal().swap(added->GetChildrenInternal());
    for (Transform* child : added->GetChildrenInternal())
        child->SetParentInternal(added);

    added->TakeOverHierarchySlot(*old);
    // From here on the array no longer names the old transform, and the next line cuts its link
    // back. Both have to be done before DeleteObject, or the deleted object would still be
    // reachable from this GameObject.
    m_Component[0] = ComponentPair::FromComponent(added);
    old->SetGameObjectInternal(nullptr);
    added->CopyHierarchyPoseToSerialized();
    if (added->GetType() == &RectTransform::s_TypeRecord)
    {
        // The anchored position starts from the x and y of the local position: (3, 4, 5) gives (3,
        // 4).
        const Vector3f local = added->GetLocalPosition();
        static_cast<RectTransform*>(added)->SetAnchoredPositionRaw(Vector2f(local.x, local.y));
    }
    AttachComponent(added);
    DeleteObject(old);

    // Done after the slot has been taken over, because the notification needs the hierarchy and
    // index that the new transform holds now.
    added->RecomputeChangeInterest();
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->NotifyTransform(*added->GetHierarchy(), added->GetHierarchyIndex(), TransformHierarchyChangeDispatch::kTransformReplaced);
}

// Messages ---------------------------------------------------------------------------------

void GameObject::RecalculateSupportedMessages()
{
    // Cleared first because the loop can only add bits; without this, the messages of a removed
    // component would stay in the mask.
    supportedMessages = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* component = m_Component[i].component)
            supportedMessages |= component->GetSupportedMessages();
}

void GameObject::UpdateSupportedMessages()
{
    const uint32_t old = supportedMessages;
    supportedMessages = 0;
    // Returns with the mask already 0, so an update started from a component's OnWillDestroy
    // cannot bring messages back.
    if (activationState == kBeingDestroyed)
        return;
    RecalculateSupportedMessages();
    // Every component is told the mask computed here, even when one of them starts
    // another update while being told.
    const uint32_t mask = supportedMessages;
    // Components hear of a change in the union, not of each addition. With masks 01 and 10 present
    // the union is 11, and adding another 10 leaves it at 11, so nobody is told.
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* component = m_Component[i].component)
            component->OnSupportedMessagesChanged(mask);
}

void GameObject::SendMessage(const MessageDescriptor& message, MessageData& data)
{
    // Only reported: the call goes on and the message is still delivered.
    if ((GetRestrictedOperations() & RestrictSendMessage) != 0)
        LogMessage("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate", 0, "", __LINE__, 512, GetInstanceID());

    // Delivery stops when a handler destroys this GameObject, which a managed wrapper
    // outlives: the wrapper then no longer refers to a native object. Its instance id
    // no longer leading back here stops it too: without a scripting manager the
    // destruction leaves the wrapper bound.
    const ManagedReference& reference = GetManagedReference();
    ManagedObjectPtr wrapper = nullptr;
    if (reference.kind == ManagedReference::kKindStrong)
        wrapper = reference.cachedObject;
    else if (reference.HasHandle())
        wrapper = reference.GetTarget();
    const ScriptingHandleFunctions* functions = GetScriptingHandleFunctions();
    // Copied to a local because the test after each handler must not read members of a GameObject
    // that the handler may have destroyed.
    const int32_t instanceID = GetInstanceID();

    const MessageDispatchTable& table = GetMessageHandler();
    const int32_t messageIndex = message.messageIndex;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // Taken by value, since a handler may add components and so move the array's storage. The
        // IsSupported test also ensures that the row dereferenced below exists.
        const ComponentPair pair = m_Component[i];
        if (pair.component == nullptr || !table.IsSupported(uint32_t(pair.typeIndex), messageIndex))
            continue;
        MessageDispatchTable::HandleMessage(*table.GetRow(uint32_t(pair.typeIndex)), pair.component, messageIndex, data);
        if (wrapper == nullptr)
            continue;
        // Compares addresses without dereferencing this. It has to run before the loop condition
        // reads m_Component again.
        if (FindInstanceIDInTable(instanceID) != this)
            return;
        if (functions != nullptr && functions->getNativeObjectPointer != nullptr && functions->getNativeObjectPointer(wrapper) == nullptr)
            return;
    }
}

bool GameObject::WillHandleMessage(const MessageDescriptor& message)
{
    const MessageDispatchTable& table = GetMessageHandler();
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const ComponentPair pair = m_Component[i];
        const ClassMessageHandlers* row = table.GetRow(uint32_t(pair.typeIndex));
        // The test has two stages: the row tells whether the class handles the message,
        // HasMessageCallback whether this particular component has something to call. A
        // class-level match alone therefore does not give true.
        if (pair.component == nullptr || row == nullptr || !MessageDispatchTable::RowHandlesMessage(*row, message))
            continue;
        if (table.HasMessageCallback(pair.component, uint32_t(pair.typeIndex), message))
            return true;
    }
    return false;
}

void SendMessageToObject(Object& object, const MessageDescriptor& message, MessageData& data)
{
    const MessageDispatchTable& table = GetMessageHandler();
    const uint32_t classIndex = object.GetCachedTypeIndex();
    if (table.IsSupported(classIndex, message.messageIndex))
        MessageDispatchTable::HandleMessage(*table.GetRow(classIndex), &object, message.messageIndex, data);
}

// Layer, tag, culling ----------------------------------------------------------------------------

void GameObject::SetLayer(uint32_t layer)
{
    // The bound keeps GetLayerMask defined: it shifts a 32-bit 1 by the layer, so 31 gives
    // 0x80000000 and a shift by 32 would be undefined. A refused layer changes nothing and sends
    // no message.
    if (layer > 31)
    {
        LogMessage("A game object can only be in one layer. The layer needs to be in the range [0...31]", 0, "", __LINE__, 0x1);
        return;
    }
    m_Layer = layer;
    MessageData data;
    SendMessage(kOnLayersChanged, data);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // Whether the tag is zero decides the list, so the relink has to follow the assignment. It
    // precedes the message so that handlers find the GameObject in its new list.
    RelinkActiveListNode();
    MessageData data;
    SendMessage(kOnLayersChanged, data);
}

uint64_t GameObject::GetCullSceneMask() const
{
    uint64_t mask = 0;
    // The mask counts only when the query returns true. The GameObject's own cullSceneMask is not
    // consulted here.
    if (s_SceneCullingMaskQuery != nullptr && s_SceneCullingMaskQuery(*this, mask))
        return mask;
    return ~uint64_t(0);
}

void GameObject::SetSceneCullingMaskQuery(SceneCullingMaskQuery query)
{
    s_SceneCullingMaskQuery = query;
}

void GameObject::SetCullSceneMask(uint64_t mask)
{
    // Stored before the descent, so a child's handler that looks at its parent already finds the
    // new mask. Each level of the tree adds one level of recursion.
    cullSceneMask = mask;
    if (Transform* transform = GetTransformPtr())
    {
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                child->SetCullSceneMask(mask);
    }
    MessageData data;
    SendMessage(kOnCullSceneChanged, data);
}

void GameObject::CopySettingsTo(GameObject& clone) const
{
    // Fields are written directly: no message goes out, the changed callback is not called and the
    // clone's list node is not relinked. The components and the own culling mask are not copied.
    clone.m_Layer = m_Layer;
    clone.m_Tag = m_Tag;
    clone.m_IsActive = m_IsActive;
    clone.m_Name = m_Name;
    clone.activeCache = kActiveCacheUnknown;
}

// Life cycle ------------------------------------------------------------------------------------

void GameObject::WillDestroyGameObject()
{
    // Set before the components are told, so that IsDestroying is already true in their
    // OnWillDestroy.
    activationState = kBeingDestroyed;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* component = m_Component[i].component)
            component->OnWillDestroy();
}

void GameObject::SetChangedCallback(GameObjectCallback callback)
{
    s_ChangedCallback = callback;
}

void GameObject::SetWillDestroyCallback(GameObjectCallback callback)
{
    s_WillDestroyCallback = callback;
}

bool GameObject::HasWillDestroyCallback()
{
    return s_WillDestroyCallback != nullptr;
}

void GameObject::InvokeWillDestroyCallback(GameObject& gameObject)
{
    if (s_WillDestroyCallback != nullptr)
        s_WillDestroyCallback(gameObject);
}

void GameObject::ReportComponentsReachable(dynamic_array<int32_t>& reachableInstanceIDs) const
{
    // Empty entries report 0, so exactly one id is added per array entry.
    for (const ComponentPair& pair : m_Component)
        reachableInstanceIDs.push_back(pair.component != nullptr ? pair.component->GetInstanceID() : 0);
}

// Serialized form ------------------------------------------------------------------------------

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    // The calls run in stored order: base class, component array, layer, name, tag, active flag.
    // Moving one changes the layout that is written.
    EditorExtension::Transfer(transfer);
    transfer.SetVersion(5);

    if constexpr (TransferFunction::IsSafeReading())
    {
        // The forms differ in what a lost reference leaves behind. Here an entry that does not
        // resolve is dropped, while the current form keeps it as an entry with a null component.
        if (transfer.IsVersionAtMost(4))
        {
            // The older form: pairs of a class id (ignored) and a reference.
            dynamic_array<StoredClassIDComponentPair> stored(kMemTempAlloc);
            transfer.Transfer(stored, "m_Component", kHideInEditorMask | kStrongPPtrMask);
            for (const StoredClassIDComponentPair& entry : stored)
                if (Component* component = ResolveComponent(entry.reference.instanceID, transfer.GetFlags()))
                    m_Component.push_back(ComponentPair::FromComponent(component));
        }
        else if ((transfer.GetFlags() & kCopyBetweenLiveObjects) == 0)
        {
            transfer.Transfer(m_Component, "m_Component", kHideInEditorMask | kStrongPPtrMask);
            transfer.Align();
        }
    }
    else if ((transfer.GetFlags() & kCopyBetweenLiveObjects) == 0)
    {
        // A copy between live objects leaves out the array, so the target keeps its own
        // components; the remaining fields are still transferred.
        transfer.Transfer(m_Component, "m_Component", kHideInEditorMask | kStrongPPtrMask);
        transfer.Align();
    }

    transfer.Transfer(m_Layer, "m_Layer");

    // A reader that finds no stored name keeps the current one.
    EngineString name(m_Name.c_str(), strlen(m_Name.c_str()), kMemTempAlloc);
    // The name passes through a temporary string, and a read assigns the result back. This
    // bypasses SetName, so the changed callback does not run.
    transfer.Transfer(name, "m_Name");
    if constexpr (TransferFunction::IsReading())
        m_Name.Assign(name.c_str(), kMemString);

    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");

    // Must follow the transfer of m_IsActive, which would otherwise overwrite the forced value.
    // Version 4 data takes the old pair form above but keeps its stored flag.
    if constexpr (TransferFunction::IsSafeReading())
    {
        // GameObjects of stored files written before version 4 count as active.
        if (transfer.IsVersionAtMost(3) && IsPersistent())
            m_IsActive = true;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(GameObject)

void RegisterGameObjectType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &GameObject::s_TypeRecord, &EditorExtension::s_TypeRecord, "GameObject", "", 1, int32_t(sizeof(GameObject)), false, false);
    // The hooks are filled in before RegisterType, so the registry receives a complete record.
    s_Info.factory = GameObject::Create;
    s_Info.initializeClass = GameObject::InitializeClass;
    s_Info.cleanupClass = GameObject::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}
