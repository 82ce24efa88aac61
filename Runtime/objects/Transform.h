#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Matrix3x3f;
class Matrix4x4f;
class MessageDescriptor;
class Scene;
class Transform;
struct MessageData;

// The link of a root transform in its scene's list of roots. next is null while the
// transform is in no list; owner always points to the transform.
struct TransformListNode
{
    TransformListNode* next = nullptr;
    TransformListNode* previous = nullptr;
    Transform* owner = nullptr;
    bool IsInList() const { return next != nullptr; }
};

// What transforms need of the scene manager: adding and removing root transforms and
// the scenes a new root joins. Installed by the scene manager; while nothing is
// installed, roots join no scene.
struct SceneRootListAccess
{
    void (*addRootTransform)(Scene& scene, Transform& transform);
    // Takes the transform out of its scene's list and clears its scene.
    void (*removeRootTransform)(Transform& transform);
    Scene* (*getIntegratingScene)();
    Scene* (*getActiveScene)();
};

// Null uninstalls. The functions must stay valid while installed.
void SetSceneRootListAccess(const SceneRootListAccess* access);
const SceneRootListAccess* GetSceneRootListAccess();

// A GameObject's position, rotation and scale relative to its parent, and its place
// in the parent/child tree. The tree is held twice: as object links (m_Father and
// the ordered m_Children) and as slots of one TransformHierarchy per tree, where the
// pose lives; the serialized pose fields are a copy refreshed only when the
// hierarchy is dissolved or the transform is written out.
//
// Pose setters compare before storing: an unchanged value sets no change bit and
// notifies nobody; a change flags bits for the transform change dispatch on the
// transform and its descendants and lists the hierarchy there. World values are
// never cached but walked up to the root on every query. Every pose operation needs
// a hierarchy (Awake builds it). Re-parenting keeps links and storage in step and
// sends "OnBeforeTransformParentChanged", "OnTransformParentChanged" and
// "OnTransformChildrenChanged". Main thread only, except the transfers, which touch
// only the transform being read or written.
class Transform : public Component
{
public:
    static TypeRecord s_TypeRecord;

    // SetParent flags.
    enum SetParentFlags : uint32_t
    {
        kWorldPositionStays = 1,
        kLocalPositionStays = 2,
        // Update the object links only; the caller restores agreement with the
        // storage (for example by rebuilding the hierarchy).
        kRelinkOnly = 8,
    };

    // Modes of RemoveFromParentForDestroy.
    enum RemoveMode : int32_t
    {
        kDropParentLinkOnly = 0,
        kDestroyingGameObject = 1,
    };

    Transform(MemoryLabel label, CreationMode mode);
    ~Transform() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Serialized pose: position 0, identity rotation, scale 1. A slot takes it at the
    // next Awake with mode 0.
    void Reset() override;
    // Builds the tree's hierarchy when the transform has none; mode 0 pushes the
    // serialized pose into the slot and flags the change; a parentless,
    // non-persistent transform in no root list joins the integrating (else active)
    // scene.
    void Awake(int32_t mode) override;
    // A root leaves its scene's root list; the transform holding slot 0 destroys the
    // hierarchy (poses are not copied back).
    void CleanupOnMainThread() override;
    // Repairs the serialized fields and links after loading: non-finite pose values
    // become 0, the rotation is normalised, the parent lists this child, and null,
    // foreign and repeated children are dropped (logged).
    void CheckConsistency() override;
    // Cuts every father chain that returns to itself among the chains of the given
    // transforms: walking up from each in turn, the transform whose father was already
    // met on the walk becomes a root and its father stops listing it (logged). Loaded
    // links may hold such loops and every walk up the tree trusts a chain to end, so
    // the load runs this before the transforms' repairs. Main thread only.
    static void CutFatherCycles(Transform* const* transforms, size_t count);
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Tree -------------------------------------------------------------------------
    Transform* GetParent() const { return m_Father; }
    size_t GetChildrenCount() const { return m_Children.size(); }
    Transform& GetChild(size_t index) const { return *m_Children[index]; }
    Transform& GetRoot();
    // Number of ancestors; 0 for a root.
    int32_t GetDepth() const;
    // True when other is this transform or one of its ancestors.
    bool IsChildOf(const Transform& other) const;
    // Position of the child in m_Children; GetChildrenCount() when absent.
    size_t FindChild(const Transform* child) const;
    // Position in the parent's children; 0 for a root.
    int32_t GetSiblingIndex() const;
    // The entry before this transform among its parent's children; null for a root and
    // for the first child.
    Transform* GetPreviousSibling() const;

    // Changes the parent (null makes the transform a root) and moves its subtree in
    // storage: inside one hierarchy by relinking, across hierarchies by copying.
    // False for the transform itself or a descendant of it as new parent, when either
    // GameObject is being destroyed, and (logged) when the old or new parent's
    // GameObject is being activated or deactivated; true with nothing done when the
    // parent is already the new one. kWorldPositionStays keeps the world position and
    // rotation and as much of the world scale as the new parent allows.
    bool SetParent(Transform* newParent, uint32_t flags = kWorldPositionStays);
    // Moves the transform to the index among its siblings; an index past the end or
    // negative means last. Nothing for a root or for the current index. With notify,
    // the hierarchy change dispatch, the change bits and the parent's
    // "OnTransformChildrenChanged" follow.
    void SetSiblingIndex(int32_t index, bool notify = true);
    // Puts the transform directly after sibling (null: first). Nothing when sibling has
    // another parent, is the transform itself, or is among its own ancestors.
    void PlaceAfterSibling(Transform* sibling, bool notify = true);

    // Lookup by a path of GameObject names separated by "/" ("..": the parent; a
    // leading "/": the search starts at the roots). activeOnly restricts the first
    // level to children whose GameObject is active in the hierarchy. Null when nothing
    // matches or the path nests more than 2000 deep.
    Transform* FindByPath(const char* path, bool activeOnly = false);
    // The first transform of the subtree (pre-order, this one first) whose name equals
    // name; no path syntax.
    Transform* FindDescendantByName(const char* name);

    // Scene root lists.
    // this transform's scene when it is linked in a root list, else its root's.
    Scene* GetScene();
    Scene* GetSceneField() const { return scene; }
    void SetSceneField(Scene* value) { scene = value; }
    TransformListNode& GetSceneRootNode() { return sceneRootNode; }
    bool IsRootAndNotPersistent() const { return m_Father == nullptr && !IsPersistent(); }

    // Messages to the hierarchy.
    // "OnTransformChildrenChanged" to the parent's GameObject, when there is a parent.
    void SendChildrenChangedToParent();
    // The GameObject re-evaluates its active-in-hierarchy state, then
    // "OnTransformParentChanged" goes to the subtree.
    void SendParentChanged();

    // 1 plus the sizes of the children's subtrees.
    uint32_t CountSubtree() const;
    // Builds one hierarchy for the whole tree this transform belongs to, with exactly
    // as many slots as transforms, taking over poses and bits from the slots the
    // transforms had.
    void BuildTransformHierarchy();
    void EnsureHierarchy();
    // Moves the hierarchy to twice the needed capacity when it is short of room for
    // additional transforms.
    void EnsureHierarchyCapacity(uint32_t additional);
    // Moves the tree into a hierarchy of the given capacity (not below the transform
    // count), slots rewritten as 0..n-1 in depth-first order.
    void SetHierarchyCapacity(uint32_t capacity);
    uint32_t GetHierarchyCapacity() const { return hierarchy != nullptr ? hierarchy->capacity : 0; }
    uint32_t GetHierarchyCount() const { return hierarchy != nullptr ? hierarchy->deepChildCounts[0] : 0; }
    // The slot of the last transform of the subtree in depth-first order.
    uint32_t GetLastDescendantIndex() const;
    // Copies every slot's pose back to its transform and frees the hierarchy.
    void DissolveHierarchy();
    // The transform holding slot 0 destroys the hierarchy without copying poses back;
    // hierarchy becomes null in every case.
    void ReleaseHierarchy();
    // Called by destruction: kDestroyingGameObject reports the subtree as about to
    // be destroyed, releases its slots and ids and tells the parent; every mode drops
    // the transform from its parent's children.
    void RemoveFromParentForDestroy(int32_t mode);
    void ApplySerializedPoseToHierarchy();
    void CopyHierarchyPoseToSerialized();

    // Pose ---------------------------------------------------------------------------
    // Every pose operation needs a hierarchy (Awake builds it). World values are
    // computed by walking to the root on every call.
    TransformAccess GetTransformAccess() const { return TransformAccess{hierarchy, hierarchyIndex}; }
    TransformHierarchy* GetHierarchy() const { return hierarchy; }
    uint32_t GetHierarchyIndex() const { return hierarchyIndex; }
    // The change bit of the transforms' own "has changed" flag (0 before the class
    // is initialised).
    static uint64_t GetHasChangedBit();

    Vector3f GetLocalPosition() const { return hierarchy->localTransforms[hierarchyIndex].position; }
    Quaternionf GetLocalRotation() const { return hierarchy->localTransforms[hierarchyIndex].rotation; }
    Vector3f GetLocalScale() const { return hierarchy->localTransforms[hierarchyIndex].scale; }
    Vector3f GetPosition() const { return hierarchy->GetWorldPosition(hierarchyIndex); }
    Quaternionf GetRotation() const { return hierarchy->GetWorldRotation(hierarchyIndex); }
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    // The world scale as a 3x3 in the transform's own rotated frame: diagonal unless an
    // ancestor combines rotation with non-uniform scale.
    Matrix3x3f GetWorldScale() const;
    // The diagonal of GetWorldScale (shear dropped).
    Vector3f GetLossyScale() const;
    // Degrees.
    Vector3f GetLocalEulerAngles(RotationOrder order = kRotationOrderDefault) const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    void GetLocalToWorldMatrix(Matrix4x4f& out) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    Vector3f TransformVector(const Vector3f& vector) const;
    Vector3f InverseTransformVector(const Vector3f& vector) const;
    uint32_t GetTransformType() const { return hierarchy->ComputeTransformType(hierarchyIndex); }

    // Notifying setters: each compares first (an unchanged value flags nothing and
    // notifies no one), stores, flags the change bits and lists the hierarchy with the
    // transform change dispatch.
    void SetLocalPosition(const Vector3f& position);
    // Stores the normalised rotation (the identity when too short to normalise).
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    void SetLocalPositionRotationScale(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // World values, converted through the parent.
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    // World position and rotation, and the local scale that reproduces worldScale (a
    // GetWorldScale matrix) as far as the parent's rotation and scale allow.
    void SetWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale);
    // Moves the transform so that localPoint lands on worldPoint.
    void SetPositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint);
    Vector3f CalculatePositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint) const;
    // Degrees.
    void SetLocalEulerAngles(const Vector3f& degrees, RotationOrder order = kRotationOrderDefault);
    // Turns about an axis of the parent's space; nothing for an axis of squared
    // length up to 1e-5. Radians.
    void RotateAroundLocal(const Vector3f& axis, float radians);
    // Turns about a world axis. Radians.
    void RotateAround(const Vector3f& axis, float radians);

    // Non-notifying setters: store and flag only (extra is ORed into the bits of the
    // transform and of its descendants); the caller notifies later, once for many.
    void SetLocalPositionNoNotify(const Vector3f& position, uint64_t extra = 0);
    void SetLocalRotationNoNotify(const Quaternionf& rotation, uint64_t extra = 0);
    void SetLocalScaleNoNotify(const Vector3f& scale, uint64_t extra = 0);
    // Flags position and self on the transform and position on the descendants,
    // without the excluded systems: a system that writes a pose is not told of it.
    void SetLocalPositionExcluding(const Vector3f& position, uint64_t excludedSystems);
    void SetPositionWithoutNotification(const Vector3f& position);
    void SetRotationWithoutNotification(const Quaternionf& rotation);
    void SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation);
    // Rounds near-integer components of the local position and scale to the integer.
    void SnapLocalPositionAndScale();
    // Flags a scale change without changing a value, then notifies.
    void FlagScaleChanged();

    // The bit of the hasChanged system on the slot.
    bool GetHasChanged() const;
    void SetHasChanged(bool changed);
    // Lists the hierarchy with the transform change dispatch.
    void NotifyChangeDispatch();
    // Both dispatches recompute the slot's interest from the classes.
    void RecomputeChangeInterest();
    // Interest of both dispatches for a component's class; nothing without hierarchy.
    void AddInterestForComponent(const Component& component);
    void RemoveInterestForComponent(const Component& component);
    // The transform must have a hierarchy.
    void SetChangeSystemInterested(int32_t system, bool interested);
    void SetHierarchySystemInterested(int32_t system, bool interested);
    // Delivers a native message to the GameObject of every transform of the subtree,
    // depth-first.
    void SendMessageToHierarchy(const MessageDescriptor& message, MessageData& data);

    // Serialized pose fields (the slot is the truth while a hierarchy exists).
    const Quaternionf& GetSerializedLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetSerializedLocalPosition() const { return m_LocalPosition; }
    const Vector3f& GetSerializedLocalScale() const { return m_LocalScale; }
    void SetSerializedPose(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // The object links alone, for loading code and tests; no storage, no messages.
    dynamic_array<Transform*>& GetChildrenInternal()
    {
        NoteHierarchyChange();
        return m_Children;
    }
    void SetParentInternal(Transform* father) { m_Father = father; }
    // Puts this transform in the hierarchy slot of another one, which is left without
    // a slot (GameObject::ReplaceTransform). This transform must have none.
    void TakeOverHierarchySlot(Transform& from);

    // Called by GameObject code after it put this transform in place of another one
    // (Transform <-> RectTransform): restores the class's own defaults. Empty here.
    virtual void OnTransformDefaultsHook() {}

private:
    friend struct TransformHierarchy;

    // The storage side of SetParent; returns the kinds to report for the subtree.
    uint32_t MoveSubtreeInStorage(Transform* oldParent, Transform* newParent, uint32_t afterSlot);
    void RemoveChild(Transform* child);
    void FlagPoseChange(uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits);
    // Stores without notification; true when something changed.
    bool StoreLocalPosition(const Vector3f& position, uint64_t extra);
    bool StoreLocalRotation(const Quaternionf& rotation, uint64_t extra);
    bool StoreLocalScale(const Vector3f& scale, uint64_t extra);
    bool StorePositionAndRotation(const Vector3f& worldPosition, const Quaternionf& worldRotation);
    bool StoreWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale);
    Quaternionf WorldToLocalRotation(const Quaternionf& rotation) const;
    Vector3f WorldToLocalPosition(const Vector3f& position) const;
    Transform* FindByPathNested(const char* path, bool activeOnly);
    // Step 11 of SetParent: root-list membership after the links changed.
    void UpdateSceneRootListAfterParentChange(Transform* oldParent, Transform* newParent);

    TransformHierarchy* hierarchy = nullptr;
    uint32_t hierarchyIndex = ~0u;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    dynamic_array<Transform*> m_Children;
    Transform* m_Father = nullptr;
    TransformListNode sceneRootNode;
    Scene* scene = nullptr;
};

// Lookup among the active GameObjects: a leading "/" restricts the first name to
// roots. Names match whole path segments; when the rest of the path is not found
// below a match, the next GameObject is tried. Null when nothing matches.
Transform* FindGameObjectByPath(const char* path);
// The names from below root down to the transform, separated by "/"; empty when
// transform is root.
EngineString CalculateTransformPath(const Transform& transform, const Transform* root);
// Appends "/" and name, or assigns name when the string is empty.
void AppendPathComponent(EngineString& path, const char* name);
bool IsTransformChildOf(const Transform& transform, const Transform& other);
