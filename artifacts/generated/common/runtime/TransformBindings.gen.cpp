// The native side of QuarnEngine.Transform: poses, space conversions, look-at,
// parenting, children and sibling order, hierarchy capacity.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

using namespace binding;

namespace
{
// Links script calls on a transform to the native Transform. A managed call finds its function
// through the name table at the end, which RegisterTransformBindings hands to the runtime. The
// function turns the managed self pointer into a Transform reference here, forwards the work and
// converts the answer back, wrapping objects and writing structs through a pointer. Nothing is
// kept between calls, so their order matters only through the hierarchy itself. Most bodies just
// forward; look-at, child access, detaching and the capacity setter add logic of their own.
Transform& TransformSelf(ManagedObjectPtr self)
{
    return Self<Transform>(self);
}

// Vectors, quaternions and matrices cross by pointer: a getter writes into storage the caller
// supplies, a setter reads through a const pointer. The managed structs must therefore have the
// same memory layout as the native types.
void Transform_INTERNAL_get_position(ManagedObjectPtr self, Vector3f* value) { *value = TransformSelf(self).GetPosition(); }
void Transform_INTERNAL_set_position(ManagedObjectPtr self, const Vector3f* value) { TransformSelf(self).SetPosition(*value); }
void Transform_INTERNAL_get_localPosition(ManagedObjectPtr self, Vector3f* value) { *value = TransformSelf(self).GetLocalPosition(); }
void Transform_INTERNAL_set_localPosition(ManagedObjectPtr self, const Vector3f* value) { TransformSelf(self).SetLocalPosition(*value); }
void Transform_INTERNAL_get_rotation(ManagedObjectPtr self, Quaternionf* value) { *value = TransformSelf(self).GetRotation(); }
void Transform_INTERNAL_set_rotation(ManagedObjectPtr self, const Quaternionf* value) { TransformSelf(self).SetRotation(*value); }
void Transform_INTERNAL_get_localRotation(ManagedObjectPtr self, Quaternionf* value) { *value = TransformSelf(self).GetLocalRotation(); }
void Transform_INTERNAL_set_localRotation(ManagedObjectPtr self, const Quaternionf* value) { TransformSelf(self).SetLocalRotation(*value); }
void Transform_INTERNAL_get_localScale(ManagedObjectPtr self, Vector3f* value) { *value = TransformSelf(self).GetLocalScale(); }
void Transform_INTERNAL_set_localScale(ManagedObjectPtr self, const Vector3f* value) { TransformSelf(self).SetLocalScale(*value); }
// This is the one pose value here with a getter and no setter; scripts change scale through
// localScale.
void Transform_INTERNAL_get_lossyScale(ManagedObjectPtr self, Vector3f* value) { *value = TransformSelf(self).GetLossyScale(); }

// The rotation order arrives as a plain integer and the cast alone turns it into RotationOrder, so
// the managed enum and the native one must number their orders alike. The setter below relies on
// the same match.
void Transform_INTERNAL_CALL_GetLocalEulerAngles(ManagedObjectPtr self, int32_t order, Vector3f* value)
{
    *value = TransformSelf(self).GetLocalEulerAngles(RotationOrder(order));
}

void Transform_INTERNAL_CALL_SetLocalEulerAngles(ManagedObjectPtr self, const Vector3f* euler, int32_t order)
{
    TransformSelf(self).SetLocalEulerAngles(*euler, RotationOrder(order));
}

// Both values go down in a single native call rather than through SetPosition followed by
// SetRotation.
void Transform_INTERNAL_CALL_SetPositionAndRotation(ManagedObjectPtr self, const Vector3f* position, const Quaternionf* rotation)
{
    TransformSelf(self).SetPositionAndRotation(*position, *rotation);
}

void Transform_INTERNAL_CALL_RotateAround(ManagedObjectPtr self, const Vector3f* axis, float angle)
{
    TransformSelf(self).RotateAround(*axis, angle);
}

void Transform_INTERNAL_CALL_RotateAroundLocal(ManagedObjectPtr self, const Vector3f* axis, float angle)
{
    TransformSelf(self).RotateAroundLocal(*axis, angle);
}

// The rotation that looks from the transform at the point; straight up or down it
// turns the forward axis onto the direction, at the point itself nothing changes.
void Transform_INTERNAL_CALL_LookAt(ManagedObjectPtr self, const Vector3f* worldPosition, const Vector3f* worldUp)
{
    // Target minus own position, both in world space and not yet normalised: from (1,0,0) to
    // (1,5,0) this gives (0,5,0).
    const Vector3f direction = *worldPosition - TransformSelf(self).GetPosition();
    Quaternionf rotation = Quaternionf::identity;
    // False means that direction and up give no usable rotation, for example direction (0,5,0)
    // with up (0,1,0), which are parallel. On success the block is skipped and rotation already
    // holds the answer.
    if (!LookRotationToQuaternion(direction, *worldUp, rotation))
    {
        const float length = Magnitude(direction);
        // Written as a negated greater-than so that a NaN length returns too, since every
        // comparison with NaN is false. It also keeps the division below away from zero.
        if (!(length > 0.00001f))
            return;
        Matrix3x3f turn;
        // The division makes the direction a unit vector: (0,5,0) with length 5 becomes (0,1,0),
        // and the turn takes +Z onto +Y. worldUp plays no part on this path, so it does not
        // control the roll about the new forward axis.
        FromToRotation(Vector3f(0.0f, 0.0f, 1.0f), direction / length, turn);
        MatrixToQuaternion(turn, rotation);
    }
    // The direction was measured in world space, so the result is set as the world rotation and
    // not as the local one.
    TransformSelf(self).SetRotation(rotation);
}

// The six conversions share one shape: the input is read through a const pointer and the answer is
// written to out, also the form of the two matrix getters after them.
void Transform_INTERNAL_CALL_TransformDirection(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).TransformDirection(*in); }
void Transform_INTERNAL_CALL_InverseTransformDirection(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).InverseTransformDirection(*in); }
void Transform_INTERNAL_CALL_TransformVector(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).TransformVector(*in); }
void Transform_INTERNAL_CALL_InverseTransformVector(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).InverseTransformVector(*in); }
void Transform_INTERNAL_CALL_TransformPoint(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).TransformPoint(*in); }
void Transform_INTERNAL_CALL_InverseTransformPoint(ManagedObjectPtr self, const Vector3f* in, Vector3f* out) { *out = TransformSelf(self).InverseTransformPoint(*in); }
void Transform_INTERNAL_get_worldToLocalMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = TransformSelf(self).GetWorldToLocalMatrix(); }
void Transform_INTERNAL_get_localToWorldMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = TransformSelf(self).GetLocalToWorldMatrix(); }

// GetParent yields a pointer, which is null for a transform without a parent, and Wrap receives it
// as it is.
ManagedObjectPtr Transform_get_parentInternal(ManagedObjectPtr self)
{
    return Wrap(TransformSelf(self).GetParent());
}

// The parent goes through NativeOrNull, not TransformSelf, because null is a valid argument here:
// it detaches the transform. This setter always keeps the world pose; SetParent below lets the
// script choose.
void Transform_set_parentInternal(ManagedObjectPtr self, ManagedObjectPtr parent)
{
    TransformSelf(self).SetParent(NativeOrNull<Transform>(parent), Transform::kWorldPositionStays);
}

// With worldPositionStays the local pose is recomputed, otherwise it is kept. Take a child at
// local (1,0,0) under an unrotated, unscaled parent at (10,0,0): detached with true it stays at
// world (11,0,0), with false it lands at (1,0,0).
void Transform_SetParent(ManagedObjectPtr self, ManagedObjectPtr parent, bool worldPositionStays)
{
    TransformSelf(self).SetParent(
        NativeOrNull<Transform>(parent), worldPositionStays ? Transform::kWorldPositionStays : Transform::kLocalPositionStays);
}

// GetRoot returns a reference, so unlike the parent getter this one always has an object to wrap.
ManagedObjectPtr Transform_get_root(ManagedObjectPtr self)
{
    return Wrap(&TransformSelf(self).GetRoot());
}

int32_t Transform_get_childCount(ManagedObjectPtr self)
{
    return int32_t(TransformSelf(self).GetChildrenCount());
}

ManagedObjectPtr Transform_GetChild(ManagedObjectPtr self, int32_t index)
{
    Transform& transform = TransformSelf(self);
    // The sign is tested before the cast, so the unsigned comparison sees only real indices. With
    // three children, 0 to 2 pass while -1 and 3 raise; an empty transform raises for every index.
    // The native GetChild below is reached only with an index in range.
    if (index < 0 || size_t(index) >= transform.GetChildrenCount())
        scripting::RaiseQuarnException("Transform child out of bounds");
    return Wrap(&transform.GetChild(size_t(index)));
}

// Each child is tried once: one the hierarchy refuses to re-parent stays in place
// (its refusal is logged) and the walk goes on past it.
void Transform_DetachChildren(ManagedObjectPtr self)
{
    Transform& transform = TransformSelf(self);
    // The count is taken once, because the list shrinks as children leave. It caps the loop at one
    // try per original child.
    const size_t attempts = transform.GetChildrenCount();
    size_t kept = 0;
    // kept is both the number of children that refused and the index of the next one to try. With
    // children A, B, C where B refuses: A leaves and B moves to index 0; B stays, so kept becomes
    // 1; C, now at index 1, leaves. The second condition stops the walk if the list becomes
    // shorter than expected.
    for (size_t i = 0; i < attempts && kept < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(kept);
        child.SetParent(nullptr, Transform::kWorldPositionStays);
        // Asking the child for its parent shows whether the move happened. Advancing after a
        // successful move would skip the sibling that slid into the freed place.
        if (child.GetParent() == &transform)
            ++kept;
    }
}

int32_t Transform_GetSiblingIndex(ManagedObjectPtr self)
{
    return TransformSelf(self).GetSiblingIndex();
}

// The index is passed on without the range check that GetChild makes, so handling values outside
// the sibling range is left to the native SetSiblingIndex.
void Transform_SetSiblingIndex(ManagedObjectPtr self, int32_t index)
{
    TransformSelf(self).SetSiblingIndex(index, true);
}

void Transform_SetAsFirstSibling(ManagedObjectPtr self)
{
    TransformSelf(self).SetSiblingIndex(0, true);
}

void Transform_SetAsLastSibling(ManagedObjectPtr self)
{
    // The largest int32_t serves as an index past any sibling, so the parent's child count need
    // not be looked up. It relies on SetSiblingIndex taking an oversized index as the last place.
    TransformSelf(self).SetSiblingIndex(2147483647, true);
}

bool Transform_IsChildOf(ManagedObjectPtr self, ManagedObjectPtr parent)
{
    // IsChildOf needs a reference, so the parent is resolved by the same lookup as self and not by
    // NativeOrNull. It is resolved first, ahead of self.
    Transform& other = Self<Transform>(parent);
    return TransformSelf(self).IsChildOf(other);
}

ManagedObjectPtr Transform_Find(ManagedObjectPtr self, ManagedStringPtr name)
{
    Transform& transform = TransformSelf(self);
    Transform* found = nullptr;
    {
        // The inner scope ends the marshalled string's life before Wrap runs. The found pointer
        // refers to a Transform and not into the string, so it outlives the scope.
        const MarshalledString path(name);
        found = transform.FindByPath(path.c_str());
    }
    return Wrap(found);
}

bool Transform_get_hasChanged(ManagedObjectPtr self)
{
    return TransformSelf(self).GetHasChanged();
}

// Scripts may write either value, so they can set the flag as well as clear it.
void Transform_set_hasChanged(ManagedObjectPtr self, bool value)
{
    TransformSelf(self).SetHasChanged(value);
}

int32_t Transform_get_hierarchyCapacity(ManagedObjectPtr self)
{
    return int32_t(TransformSelf(self).GetHierarchyCapacity());
}

void Transform_set_hierarchyCapacity(ManagedObjectPtr self, int32_t capacity)
{
    Transform& transform = TransformSelf(self);
    const int32_t count = int32_t(transform.GetHierarchyCount());
    // The capacity may not drop below the transforms already present: asking for 4 with 10 present
    // logs the message and uses 10. A negative request is raised the same way.
    if (capacity < count)
    {
        // Logged before the assignment below, so the message still shows the requested number. The
        // instance ID ties the entry to this transform.
        LogMessage(FormatString("Changing desired transform hierarchy capacity (%i) to the current transform count (%i)", capacity, count).c_str(),
            0, "", __LINE__, 0x200, transform.GetInstanceID());
        capacity = count;
    }
    // The cast to unsigned comes after the raise to count; a raw -1 would turn into 4294967295
    // here.
    TransformSelf(self).SetHierarchyCapacity(uint32_t(capacity));
}

int32_t Transform_get_hierarchyCount(ManagedObjectPtr self)
{
    return int32_t(TransformSelf(self).GetHierarchyCount());
}

// Functions of differing signatures share one entry type, so the compiler cannot compare them with
// the managed declarations: a changed parameter list must be changed on both sides. RotateAround
// and get_childCount each serve two names, so 43 functions fill the 45 rows.
const InternalCallEntry kTransformCalls[] = {
    {"QuarnEngine.Transform::INTERNAL_get_position", Fn(Transform_INTERNAL_get_position)},
    {"QuarnEngine.Transform::INTERNAL_set_position", Fn(Transform_INTERNAL_set_position)},
    {"QuarnEngine.Transform::INTERNAL_get_localPosition", Fn(Transform_INTERNAL_get_localPosition)},
    {"QuarnEngine.Transform::INTERNAL_set_localPosition", Fn(Transform_INTERNAL_set_localPosition)},
    {"QuarnEngine.Transform::INTERNAL_get_rotation", Fn(Transform_INTERNAL_get_rotation)},
    {"QuarnEngine.Transform::INTERNAL_set_rotation", Fn(Transform_INTERNAL_set_rotation)},
    {"QuarnEngine.Transform::INTERNAL_get_localRotation", Fn(Transform_INTERNAL_get_localRotation)},
    {"QuarnEngine.Transform::INTERNAL_set_localRotation", Fn(Transform_INTERNAL_set_localRotation)},
    {"QuarnEngine.Transform::INTERNAL_get_localScale", Fn(Transform_INTERNAL_get_localScale)},
    {"QuarnEngine.Transform::INTERNAL_set_localScale", Fn(Transform_INTERNAL_set_localScale)},
    {"QuarnEngine.Transform::INTERNAL_get_lossyScale", Fn(Transform_INTERNAL_get_lossyScale)},
    {"QuarnEngine.Transform::INTERNAL_CALL_GetLocalEulerAngles", Fn(Transform_INTERNAL_CALL_GetLocalEulerAngles)},
    {"QuarnEngine.Transform::INTERNAL_CALL_SetLocalEulerAngles", Fn(Transform_INTERNAL_CALL_SetLocalEulerAngles)},
    {"QuarnEngine.Transform::INTERNAL_CALL_SetPositionAndRotation", Fn(Transform_INTERNAL_CALL_SetPositionAndRotation)},
    {"QuarnEngine.Transform::INTERNAL_CALL_RotateAround", Fn(Transform_INTERNAL_CALL_RotateAround)},
    {"QuarnEngine.Transform::INTERNAL_CALL_RotateAroundInternal", Fn(Transform_INTERNAL_CALL_RotateAround)},
    {"QuarnEngine.Transform::INTERNAL_CALL_RotateAroundLocal", Fn(Transform_INTERNAL_CALL_RotateAroundLocal)},
    {"QuarnEngine.Transform::INTERNAL_CALL_LookAt", Fn(Transform_INTERNAL_CALL_LookAt)},
    {"QuarnEngine.Transform::INTERNAL_CALL_TransformDirection", Fn(Transform_INTERNAL_CALL_TransformDirection)},
    {"QuarnEngine.Transform::INTERNAL_CALL_InverseTransformDirection", Fn(Transform_INTERNAL_CALL_InverseTransformDirection)},
    {"QuarnEngine.Transform::INTERNAL_CALL_TransformVector", Fn(Transform_INTERNAL_CALL_TransformVector)},
    {"QuarnEngine.Transform::INTERNAL_CALL_InverseTransformVector", Fn(Transform_INTERNAL_CALL_InverseTransformVector)},
    {"QuarnEngine.Transform::INTERNAL_CALL_TransformPoint", Fn(Transform_INTERNAL_CALL_TransformPoint)},
    {"QuarnEngine.Transform::INTERNAL_CALL_InverseTransformPoint", Fn(Transform_INTERNAL_CALL_InverseTransformPoint)},
    {"QuarnEngine.Transform::INTERNAL_get_worldToLocalMatrix", Fn(Transform_INTERNAL_get_worldToLocalMatrix)},
    {"QuarnEngine.Transform::INTERNAL_get_localToWorldMatrix", Fn(Transform_INTERNAL_get_localToWorldMatrix)},
    {"QuarnEngine.Transform::get_parentInternal", Fn(Transform_get_parentInternal)},
    {"QuarnEngine.Transform::set_parentInternal", Fn(Transform_set_parentInternal)},
    {"QuarnEngine.Transform::SetParent", Fn(Transform_SetParent)},
    {"QuarnEngine.Transform::get_root", Fn(Transform_get_root)},
    {"QuarnEngine.Transform::get_childCount", Fn(Transform_get_childCount)},
    {"QuarnEngine.Transform::GetChildCount", Fn(Transform_get_childCount)},
    {"QuarnEngine.Transform::GetChild", Fn(Transform_GetChild)},
    {"QuarnEngine.Transform::DetachChildren", Fn(Transform_DetachChildren)},
    {"QuarnEngine.Transform::GetSiblingIndex", Fn(Transform_GetSiblingIndex)},
    {"QuarnEngine.Transform::SetSiblingIndex", Fn(Transform_SetSiblingIndex)},
    {"QuarnEngine.Transform::SetAsFirstSibling", Fn(Transform_SetAsFirstSibling)},
    {"QuarnEngine.Transform::SetAsLastSibling", Fn(Transform_SetAsLastSibling)},
    {"QuarnEngine.Transform::IsChildOf", Fn(Transform_IsChildOf)},
    {"QuarnEngine.Transform::Find", Fn(Transform_Find)},
    {"QuarnEngine.Transform::get_hasChanged", Fn(Transform_get_hasChanged)},
    {"QuarnEngine.Transform::set_hasChanged", Fn(Transform_set_hasChanged)},
    {"QuarnEngine.Transform::get_hierarchyCapacity", Fn(Transform_get_hierarchyCapacity)},
    {"QuarnEngine.Transform::set_hierarchyCapacity", Fn(Transform_set_hierarchyCapacity)},
    {"QuarnEngine.Transform::get_hierarchyCount", Fn(Transform_get_hierarchyCount)},
};
// Adding or removing a row stops the build until this number is changed with it.
static_assert(sizeof(kTransformCalls) / sizeof(kTransformCalls[0]) == 45, "the Transform binding file holds 45 calls");
} // namespace

void RegisterTransformBindings()
{
    // No count or end marker is passed, so the table must stay a true array whose length is part
    // of its type.
    RegisterTable(kTransformCalls);
}
