#pragma once

#include "Runtime/objects/EditorExtension.h"
#include "Runtime/objects/HierarchyChangeCount.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/SharedCString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct AABB;
struct Vector3f;
class Component;
class GameObject;
struct GameObjectComponentAccess;
class LoadAwakeQueue;
class MessageDescriptor;
class Transform;
struct MessageData;

// One entry of a GameObject's component array: the run-time type index of the
// component's class (so that lookups by class compare one integer) and the component.
struct ComponentPair
{
    // The type index of an entry made from a null pointer.
    static constexpr int32_t kNullTypeIndex = int32_t(0x80000000u);

    int32_t typeIndex = kNullTypeIndex;
    Component* component = nullptr;

    // {its class's run-time type index, component}, or {kNullTypeIndex, null}.
    static ComponentPair FromComponent(Component* component);

    // Stored as one reference "component"; a read keeps the component only when the
    // reference resolves to a Component, and sets typeIndex to 0 otherwise.
    static const char* GetTypeString() { return "ComponentPair"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A link into one of the two lists of active GameObjects. previous and next are null
// while unlinked; owner always points to the GameObject holding the node.
struct ActiveListNode
{
    ActiveListNode* previous = nullptr;
    ActiveListNode* next = nullptr;
    GameObject* owner = nullptr;

    bool IsLinked() const { return previous != nullptr; }
    // Nothing when unlinked.
    void Unlink();
    // Appends the node at the end of the circular list whose sentinel is given.
    void AppendTo(ActiveListNode& sentinel);
};

// The class-level lists of GameObjects active in the hierarchy: those with a tag and
// those without, each in order of (re)activation. Sentinels point to themselves when
// a list is empty; readers walk from the sentinel's next back to the sentinel.
struct ActiveGameObjectLists
{
    ActiveListNode taggedList;
    ActiveListNode untaggedList;
};

// The scene entity: a named object with a layer, a tag and its own active flag that
// holds an ordered list of components. The Transform (or RectTransform) of a
// GameObject in a scene is always entry 0; the tree of GameObjects is the tree of
// their Transforms. The GameObject does not own its components' lifetime: its
// destructor frees only the array storage, releases the name and leaves the list of
// active GameObjects it may still be in.
//
// Loops over the components run in array order and re-read the count each round,
// so components added meanwhile are included. Main thread only, except the
// transfers, which run on the loading thread and touch only this object.
class GameObject : public EditorExtension
{
public:
    static TypeRecord s_TypeRecord;

    // The activationState values.
    enum ActivationState : int32_t
    {
        kActivationIdle = 0,
        kActivatingChildren = 1,
        kActivatingComponents = 2,
        kDeactivatingChildren = 4,
        kDeactivatingComponents = 8,
        kBeingDestroyed = 16,
    };

    static constexpr uint64_t kDefaultCullSceneMask = 0x8000000000000000ull;
    static constexpr uint8_t kActiveCacheUnknown = 255;

    typedef void (*GameObjectCallback)(GameObject& gameObject);
    // Installed by the scene manager: the culling mask of the scene that holds the
    // GameObject, else of the active scene; false when there is neither.
    typedef bool (*SceneCullingMaskQuery)(const GameObject& gameObject, uint64_t& mask);

    GameObject(MemoryLabel label, CreationMode mode);
    ~GameObject() override;

    // The factory: a GameObject allocated 16-byte aligned under the label; null when
    // the allocation fails.
    static Object* Create(MemoryLabel label, CreationMode mode);
    // Create and free the class-level lists of active GameObjects.
    static void InitializeClass();
    static void CleanupClass();
    // Null outside InitializeClass..CleanupClass.
    static ActiveGameObjectLists* GetActiveGameObjectLists();
    // What InitializeClass installs as the default component access.
    static const GameObjectComponentAccess& GetComponentAccess();

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Layer 0, tag 0, the default culling mask; the active flag and the name stay.
    void Reset() override;
    void Awake(int32_t mode) override;
    const char* GetName() const override { return m_Name.c_str(); }
    // Assigns without comparing, then calls the GameObject-changed hook.
    void SetName(const char* name) override;
    // Also passes the flags to every component.
    void SetHideFlags(uint32_t flags) override;
    // The repair after loading: duplicate, unloadable and foreign entries leave the
    // array, broken back references are mended and exactly one Transform remains,
    // at index 0. Every repair is logged as an error.
    void CheckConsistency() override;
    // Exactly one Transform at index 0; false when there were several (merged, or
    // left alone for an object of a stored file).
    bool FixTransformComponents();

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Component array -------------------------------------------------------------
    int32_t GetComponentCount() const { return int32_t(m_Component.size()); }
    // The index is not checked.
    Component* GetComponentAtIndex(int32_t index) const { return m_Component[size_t(index)].component; }
    int32_t GetComponentTypeIndexAt(int32_t index) const { return m_Component[size_t(index)].typeIndex; }
    const ComponentPair& GetComponentPairAt(int32_t index) const { return m_Component[size_t(index)]; }
    // The first entry whose class is the type or derived from it (its pointer, even
    // null); null when none.
    Component* GetComponentOfType(const TypeRecord* type) const;
    // Typed form of GetComponentOfType.
    template<typename T>
    T* QueryComponent() const
    {
        return static_cast<T*>(GetComponentOfType(&T::s_TypeRecord));
    }
    // The local box of the first renderer component, in its rendering transform's
    // space; false (and a zero box) without one. Defined with the renderers.
    bool GetRendererLocalBounds(AABB& out) const;
    // The eight world corners of the first renderer component (skinned renderers: of
    // their world box; others: their local box under the rendering transform); false,
    // the points untouched, without one, and false when the box's extent is zero (the
    // corners written anyway). Defined with the renderers.
    bool GetRendererWorldCorners(Vector3f outCorners[8]) const;
    // The first entry whose class is exactly the type.
    Component* FindComponentOfExactType(const TypeRecord* type) const;
    // The index of the first entry holding the component; -1 when none.
    int32_t GetComponentIndex(const Component* component) const;
    // The first entry whose class is Transform or derived (entry 0 in a consistent
    // GameObject); null when none.
    Transform* GetTransformPtr() const;

    // Insert at index 0 / append, then attach (see AttachComponent).
    void AddComponentAtFront(Component* component);
    void AddComponentAtEnd(Component* component);
    // Appends and sets the component's GameObject; nothing else. For GameObjects
    // assembled by engine code before they are awake.
    void AppendComponentEntry(Component* component);
    // The attach tail shared by the add operations: the component's GameObject, its
    // hide flags, the supported messages, then Awake with kAwakeActivation when this
    // GameObject is active in the hierarchy, else kAwakeDefault.
    void AttachComponent(Component* component);
    // Erases the entry, detaches the component, sends "OnDidRemoveComponent" to the
    // remaining components and updates the supported messages.
    void RemoveComponentAtIndex(int32_t index);
    // Exchanges two entries and toggles enabled behaviours so they re-register.
    void SwapComponents(int32_t a, int32_t b);
    // Puts another Transform in place of entry 0's (RectTransform <-> Transform): the
    // new one takes the old one's parent slot (or scene root place), children and
    // local pose, is attached, and the old one is deleted. The tree's storage is
    // rebuilt, so TransformAccess handles into it are invalidated.
    void ReplaceTransform(Transform* newTransform);
    // Stores the object of the id (resolved as references are) at the index.
    void SetComponentAtIndex(int32_t index, int32_t instanceID);
    // The array itself, for the consistency repair and the hierarchy code.
    dynamic_array<ComponentPair>& GetComponentArrayInternal()
    {
        NoteHierarchyChange();
        return m_Component;
    }
    // Compatibility name used by the hierarchy code: AddComponentAtEnd.
    void AddComponentInternal(Component* component) { AddComponentAtEnd(component); }

    // Messages -------------------------------------------------------------------------
    // Recomputes supportedMessages from the components and tells them when it changed;
    // while being destroyed the mask stays 0 and nobody is told.
    void UpdateSupportedMessages();
    // The same mask, telling nobody and without the destruction test.
    void RecalculateSupportedMessages();
    void ClearSupportedMessages() { supportedMessages = 0; }
    uint32_t GetSupportedMessages() const { return supportedMessages; }
    // Delivers the message to every component whose class handles it, in order.
    void SendMessage(const MessageDescriptor& message, MessageData& data);
    // Whether some component would really react to the message.
    bool WillHandleMessage(const MessageDescriptor& message);

    // Layer, tag, culling, flags ---------------------------------------------------------
    uint32_t GetLayer() const { return m_Layer; }
    // Refuses (logged) a layer above 31; sends "OnLayersChanged" even when unchanged.
    void SetLayer(uint32_t layer);
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    uint16_t GetTag() const { return m_Tag; }
    // Moves the GameObject between the active lists and sends "OnLayersChanged".
    void SetTag(uint16_t tag);
    // The mask of the GameObject's scene, else of the active scene; all bits when
    // there is neither (or no scene manager has installed its query).
    uint64_t GetCullSceneMask() const;
    static void SetSceneCullingMaskQuery(SceneCullingMaskQuery query);
    // The GameObject's own mask, as set by SetCullSceneMask.
    uint64_t GetOwnCullSceneMask() const { return cullSceneMask; }
    // Sets the mask on the whole subtree, children notified before their parent.
    void SetCullSceneMask(uint64_t mask);
    bool IsStatic() const { return false; }
    bool IsStaticBatchable() const { return false; }
    void SetStatic(bool) {}
    // Layer, tag, active flag and name into a clone; the clone's active state is
    // recomputed when next asked.
    void CopySettingsTo(GameObject& clone) const;

    // Life cycle --------------------------------------------------------------------------
    // Marks the GameObject as being destroyed and tells every component (OnWillDestroy).
    void WillDestroyGameObject();
    bool IsDestroying() const { return activationState == kBeingDestroyed; }
    int32_t GetActivationState() const { return activationState; }
    // Being destroyed, or back to idle, without telling anyone: for a destruction that
    // marks GameObjects whose components have nothing to hear ahead of its preparation
    // pass, and may have to undo that.
    void MarkBeingDestroyedInternal() { activationState = kBeingDestroyed; }
    void ResetActivationStateInternal() { activationState = kActivationIdle; }
    // Process-wide hooks, null until set; nothing in the player sets them.
    static void SetChangedCallback(GameObjectCallback callback);
    static void SetWillDestroyCallback(GameObjectCallback callback);
    static void InvokeWillDestroyCallback(GameObject& gameObject);
    static bool HasWillDestroyCallback();
    // Every component's instance id, for the unused-asset collection.
    void ReportComponentsReachable(dynamic_array<int32_t>& reachableInstanceIDs) const;

    // Activation ---------------------------------------------------------------------------
    // The GameObject's own active flag (the script property activeSelf).
    bool IsSelfActive() const { return m_IsActive; }
    // Active in the hierarchy: the cached state, computed when unknown.
    bool IsActive();
    bool IsActiveInHierarchy() { return IsActive(); }
    // Recomputes and stores the cached state whatever it was.
    bool ComputeActiveInHierarchy();
    // The own flags of the GameObject and its ancestors, without cache and without the
    // stored-file test.
    bool IsSelfAndParentsActive() const;
    void Activate();
    // mode is passed to the components' Deactivate.
    void Deactivate(int32_t mode);
    // Deactivate, with the pass watched: observer.Reached(gameObject) as the pass comes
    // to each GameObject, before anything happens to it, and observer.Settled(gameObject)
    // once that GameObject and its subtree are done (children first). Defined in
    // GameObjectActivationPass.h.
    template<class Observer>
    void DeactivateObserved(int32_t mode, Observer& observer);
    void SetActive(bool value);
    // The own flag of the whole subtree, then one activation pass.
    void SetActiveRecursively(bool value);
    // The activation pass over the subtree: children settled first, then the
    // components of GameObjects that became active are woken (mode 8) in one sweep.
    void ActivateHierarchy(int32_t mode);
    // Called by re-parenting after the tree changed: a GameObject whose state is known
    // takes the state of its new parent; an unknown state waits for the next query.
    void TransformParentHasChanged();
    // Sets the own flag only, without a pass (loading and tests).
    void SetSelfActiveInternal(bool value) { m_IsActive = value; }
    uint8_t GetActiveCacheInternal() const { return activeCache; }
    // Makes the next IsActive query recompute the state (objects woken after loading).
    void ResetActiveCacheInternal() { activeCache = kActiveCacheUnknown; }
    // Whether the GameObject is in one of the lists of active GameObjects.
    bool IsInActiveList() const { return activeListNode.IsLinked(); }

private:
    template<class Observer>
    void ActivateHierarchyObserved(int32_t mode, Observer& observer);
    template<class Observer>
    void ActivateAwakeRecursively(LoadAwakeQueue& queue, int32_t mode, Observer& observer);
    void RelinkActiveListNode();
    void InsertComponentEntry(size_t index, const ComponentPair& pair);

    dynamic_array<ComponentPair> m_Component;
    uint64_t cullSceneMask = kDefaultCullSceneMask;
    uint32_t m_Layer = 0;
    uint16_t m_Tag = 0;
    bool m_IsActive = false;
    uint8_t activeCache = kActiveCacheUnknown;
    int32_t activationState = kActivationIdle;
    uint32_t supportedMessages = 0;
    SharedCString m_Name;
    ActiveListNode activeListNode;
};

// Delivers a native message to one object when its own class handles it; nothing
// otherwise.
void SendMessageToObject(Object& object, const MessageDescriptor& message, MessageData& data);
