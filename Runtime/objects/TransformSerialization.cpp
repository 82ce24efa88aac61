// A transform's storage (its pose and its references to father and children), the
// checks that mend what a stored hierarchy holds, and the breaking of father cycles.

#include "Runtime/objects/Transform.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace
{
// One stored reference to a transform: "PPtr<Transform>" {m_FileID, m_PathID}.
struct TransformReference
{
    static const char* GetTypeString() { return "PPtr<Transform>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    // Lower bound on the stored bytes of one element, so an array count can be checked before
    // memory is sized from it: 120 bytes left can hold at most 10 references.
    static constexpr size_t kMinimumSerializedSize = 12;

    int32_t instanceID = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
};

// A missing link is stored as id 0.
int32_t InstanceIDOf(const Transform* transform)
{
    return transform != nullptr ? transform->GetInstanceID() : 0;
}

// The referenced object when it is a Transform or derived from it; null otherwise.
Transform* ResolveTransformReference(int32_t instanceID, uint32_t transferFlags)
{
    Object* object = InstanceIDToObject(instanceID, (transferFlags & kSerializedFileReadMode) != 0);
    // The type test must come before the cast, because a stored id may name an object of another
    // class. Such a reference becomes null, and CheckConsistency later drops it from the child
    // list.
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

bool IsNonFinite(float value)
{
    // An exponent field of all ones marks infinity or NaN. For 1.0f the bits are 0x3F800000, so
    // the masked value differs from 0x7F800000 and the number counts as finite.
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

void ZeroNonFinite(float& value)
{
    if (IsNonFinite(value))
        value = 0.0f;
}
}

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    // While the transform is in a hierarchy, the serialized fields may lag behind the pose held
    // there, so they are refreshed before being written.
    if constexpr (TransferFunction::IsWriting())
        if (hierarchy != nullptr)
            CopyHierarchyPoseToSerialized();
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", 0x200000);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", 0x200000);
    transfer.Transfer(m_LocalScale, "m_LocalScale", 0x200000);
    // Copies between live objects leave the hierarchy links alone, as Component
    // and GameObject do: the copy's place in the tree is its own.
    if ((transfer.GetFlags() & kCopyBetweenLiveObjects) != 0)
        return;

    // References go through a temporary array of ids so that the count read is
    // bounded by the bytes left before anything is sized from it; fields not stored
    // keep the current links.
    dynamic_array<TransformReference> children(kMemTempAlloc);
    // Filled with the current links first: a write then stores them, and a read that finds no such
    // field gives the same links back.
    children.resize_initialized(m_Children.size(), true);
    for (size_t i = 0; i < m_Children.size(); ++i)
        children[i].instanceID = InstanceIDOf(m_Children[i]);
    transfer.Transfer(children, "m_Children", kHideInEditorMask | kStrongPPtrMask);
    transfer.Align();
    TransformReference father;
    father.instanceID = InstanceIDOf(m_Father);
    transfer.Transfer(father, "m_Father", kHideInEditorMask);

    if constexpr (TransferFunction::IsReading())
    {
        NoteHierarchyChange();
        const uint32_t flags = transfer.GetFlags();
        // Takes the count that was read. References that do not resolve stay as null entries, so
        // positions match the stored array until CheckConsistency removes them.
        m_Children.resize_initialized(children.size(), nullptr, true);
        for (size_t i = 0; i < children.size(); ++i)
            m_Children[i] = ResolveTransformReference(children[i].instanceID, flags);
        m_Father = ResolveTransformReference(father.instanceID, flags);
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        if (transfer.WritesBack())
        {
            NoteHierarchyChange();
            // m_Children is not resized here, so this relies on the remap leaving the element
            // count as it was.
            for (size_t i = 0; i < children.size(); ++i)
                m_Children[i] = ResolveRemappedPointer<Transform>(children[i].instanceID);
            m_Father = ResolveRemappedPointer<Transform>(father.instanceID);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Transform)

QUARN_INSTANTIATE_TRANSFERS(Transform);

// Sets only the serialized fields; a hierarchy the transform already belongs to is not updated.
void Transform::SetSerializedPose(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalPosition = position;
    m_LocalRotation = rotation;
    m_LocalScale = scale;
}

// Mends the pose first, then the links from both sides. A child's own father reference decides: it
// adds a missing entry to the father's list and removes entries whose child names another father.
void Transform::CheckConsistency()
{
    NoteHierarchyChange();
    Component::CheckConsistency();
    // Runs before the length is taken, since one NaN component would make the length NaN as well.
    // A rotation of (NaN, 0, 0, 0) becomes all zero and then falls to the identity below.
    for (int i = 0; i < 4; ++i)
        ZeroNonFinite(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        ZeroNonFinite(m_LocalPosition[i]);
        ZeroNonFinite(m_LocalScale[i]);
    }
    const Quaternionf& q = m_LocalRotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A length near zero gives no usable direction to divide by, so the identity stands in.
    // Otherwise (0, 0, 0, 2) has length 2 and becomes (0, 0, 0, 1), while a length already within
    // 1e-5 of 1 is left untouched.
    if (length < 1e-5f)
        m_LocalRotation = Quaternionf::identity;
    else if (!(std::fabs(length - 1.0f) < 1e-5f))
        m_LocalRotation = m_LocalRotation / length;

    // FindChild returns the list's size when the child is absent, so equality means the father
    // does not list this transform yet.
    if (m_Father != nullptr && m_Father->FindChild(this) == m_Father->m_Children.size())
        m_Father->m_Children.push_back(this);

    // The index advances only past an entry that is kept; after an erase the next entry has moved
    // into position i.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            m_Children.erase(m_Children.begin() + i);
            LogMessage("CheckConsistency: Transform child can't be loaded", 0, "", __LINE__, 0x1, GetInstanceID());
            continue;
        }
        if (child->m_Father != this)
        {
            m_Children.erase(m_Children.begin() + i);
            LogMessage("CheckConsistency: Transform child has another parent", 0, "", __LINE__, 0x1, child->GetInstanceID());
            continue;
        }
        bool removed = false;
        // Goes from the back so that an erase shifts only entries already looked at. The first
        // link survives: [A, B, A, A] with i = 0 loses index 3, then index 2, and ends as [A, B].
        for (size_t j = m_Children.size(); j-- > i + 1;)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
        }
        if (removed)
            LogMessage("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent", 0,
                "", __LINE__, 0x1, child->GetInstanceID());
        ++i;
    }
}

// Follows father links up from each given transform and cuts the link that closes a loop. Each
// transform is walked once, because later walks stop at any already known to end at a root.
void Transform::CutFatherCycles(Transform* const* transforms, size_t count)
{
    // Chains already walked end at a root; a walk stops on meeting one of them.
    std::unordered_set<const Transform*> ending;
    // Same members as walk, for quick lookup; walk itself keeps the order, so its last entry is
    // the one whose father link was just followed.
    std::unordered_set<const Transform*> onWalk;
    dynamic_array<Transform*> walk(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
    {
        walk.clear();
        onWalk.clear();
        for (Transform* at = transforms[i]; at != nullptr && ending.count(at) == 0; at = at->m_Father)
        {
            if (!onWalk.insert(at).second)
            {
                // With fathers A to B, B to C and C to B, the walk is [A, B, C] when B comes up
                // again. C is the closing one: it leaves B's children and becomes a root. A
                // transform that is its own father closes its own loop.
                Transform* closing = walk.back();
                dynamic_array<Transform*>& siblings = at->m_Children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), closing), siblings.end());
                NoteHierarchyChange();
                closing->m_Father = nullptr;
                LogMessage("CheckConsistency: Transform parent chain loops back to itself; removed the parent link that closes the loop",
                    0, "", __LINE__, 0x1, closing->GetInstanceID());
                break;
            }
            walk.push_back(at);
        }
        // Holds after a cut too: every transform on the walk now leads up to the one that lost its
        // father.
        ending.insert(walk.begin(), walk.end());
    }
}
