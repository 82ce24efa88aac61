// The native side of QuarnEngine.CullingGroup: a handle class whose native pointer field
// holds the group. Instance calls check the handle ("GetRef"). Main thread, except
// FinalizerFailure, which the managed finaliser calls: the group's dispose then leaves
// the freeing to the main thread.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/cameras/CullingGroup.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"

#include <cstdint>

using namespace binding;

namespace
{
// The checked lookup behind the instance calls; a group that was disposed of raises here instead
// of giving a null reference.
CullingGroup& Group(ManagedObjectPtr self)
{
    return HandleSelf<CullingGroup>(self);
}

// The managed object is handed to the native group at creation, and the group is then stored in
// the managed object, so each side can reach the other.
void CullingGroup_Init(ManagedObjectPtr self)
{
    CullingGroup* group = CullingGroup::Init(self);
    // Tested before the field is written, so a failed creation leaves the managed object without a
    // native pointer.
    if (group == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    scripting::SetWrapperNativePointer(self, group);
}

// The field is cleared before the group goes, so a second call finds nothing.
void CullingGroup_Dispose(ManagedObjectPtr self)
{
    // The lenient lookup lets a second Dispose, or one after a failed Init, end without an
    // exception.
    CullingGroup* group = NativeOrNull<CullingGroup>(self);
    if (group == nullptr)
        return;
    scripting::SetWrapperNativePointer(self, nullptr);
    // The group is given to its own Dispose rather than deleted here, because the freeing may have
    // to wait for the main thread.
    CullingGroup::Dispose(group);
}

// Logs first and then takes the same path as an explicit Dispose. The message appears whether or
// not a native group is still attached.
void CullingGroup_FinalizerFailure(ManagedObjectPtr self)
{
    LogMessage("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will likely result in a "
               "crash.",
        0, "", __LINE__, 1);
    CullingGroup_Dispose(self);
}

bool CullingGroup_get_enabled(ManagedObjectPtr self) { return Group(self).GetEnabled(); }
void CullingGroup_set_enabled(ManagedObjectPtr self, bool enabled) { Group(self).SetEnabled(enabled); }

ManagedObjectPtr CullingGroup_get_targetCamera(ManagedObjectPtr self)
{
    // The group keeps an instance ID, not a pointer, so the camera is looked up afresh on each
    // call. An ID of 0 stands for no camera and skips the lookup.
    const int32_t id = Group(self).GetTargetCamera();
    return id != 0 ? Wrap(InstanceIDToObject(id)) : nullptr;
}

void CullingGroup_set_targetCamera(ManagedObjectPtr self, ManagedObjectPtr camera)
{
    CullingGroup& group = Group(self);
    const Object* native = NativeOrNull<Object>(camera);
    // A null or destroyed camera is stored as 0, which get_targetCamera reads back as null.
    group.SetTargetCamera(native != nullptr ? native->GetInstanceID() : 0);
}

// The managed array itself is passed to the group, whereas SetBoundingDistances below unpacks its
// array into a pointer and a count.
void CullingGroup_SetBoundingSpheres(ManagedObjectPtr self, ManagedArrayPtr spheres) { Group(self).SetBoundingSpheres(spheres); }
void CullingGroup_SetBoundingSphereCount(ManagedObjectPtr self, int32_t count) { Group(self).SetBoundingSphereCount(count); }
void CullingGroup_EraseSwapBack(ManagedObjectPtr self, int32_t index) { Group(self).EraseSwapBack(index); }

// The spheres from firstIndex, as many as the result holds (all without one).
int32_t CullingGroup_QueryIndices(ManagedObjectPtr self, bool visible, int32_t band, int32_t options, ManagedArrayPtr result, int32_t firstIndex)
{
    // Checked before the handle, so a negative index on a disposed group raises the range
    // exception and not the null reference one.
    if (firstIndex < 0)
        scripting::RaiseIndexOutOfRangeException("firstIndex must not be negative.");
    const CullingGroup& group = Group(self);
    // Without a result array the length is 0 and the pointer null, which asks the group for the
    // matches without storing them.
    const int32_t length = result != nullptr ? scripting::GetArrayLength(result) : 0;
    int32_t* indices = length > 0 ? static_cast<int32_t*>(scripting::GetArrayElementAddress(result, 0, sizeof(int32_t))) : nullptr;
    // An empty array also ends up with a null pointer, and the group could not tell it from a
    // missing one. It has room for nothing, so the answer is 0 with no query made.
    if (result != nullptr && indices == nullptr)
        return 0;
    return group.QueryIndices(visible, band, options, indices, firstIndex, length);
}

// Joins the handle check and the index check for the per-sphere calls. With three spheres, indices
// 0 to 2 pass and 3 raises.
const CullingGroup& GroupSphere(ManagedObjectPtr self, int32_t index)
{
    const CullingGroup& group = Group(self);
    if (index < 0 || index >= group.GetSphereCount())
        scripting::RaiseIndexOutOfRangeException("Sphere index is out of range.");
    return group;
}

// GroupSphere returns only for a valid index, so the group can be asked straight away.
bool CullingGroup_IsVisible(ManagedObjectPtr self, int32_t index) { return GroupSphere(self, index).IsVisible(index); }
int32_t CullingGroup_GetDistance(ManagedObjectPtr self, int32_t index) { return GroupSphere(self, index).GetDistance(index); }

void CullingGroup_SetBoundingDistances(ManagedObjectPtr self, ManagedArrayPtr distances)
{
    CullingGroup& group = Group(self);
    // A null array counts as zero distances, which clears the list in the group.
    const int32_t count = distances != nullptr ? scripting::GetArrayLength(distances) : 0;
    const float* values =
        count > 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(distances, 0, sizeof(float))) : nullptr;
    // An empty array stores no distances, as a null one does.
    group.SetBoundingDistances(values, count);
}

// The transform is kept by instance ID, as the target camera is, and null gives 0.
void CullingGroup_SetDistanceReferenceTransform(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    CullingGroup& group = Group(self);
    const Object* native = NativeOrNull<Object>(transform);
    group.SetDistanceReferenceTransform(native != nullptr ? native->GetInstanceID() : 0);
}

void CullingGroup_SetDistanceReferencePoint(ManagedObjectPtr self, const Vector3f* point) { Group(self).SetDistanceReferencePoint(*point); }

// Two entries differ only by their INTERNAL_CALL prefix: the plain SetDistanceReferencePoint takes
// a transform, the prefixed one a point passed by address. Swapping them would make a function
// read the wrong kind of argument.
const InternalCallEntry kCullingGroupCalls[] = {
    {"QuarnEngine.CullingGroup::Dispose", Fn(CullingGroup_Dispose)},
    {"QuarnEngine.CullingGroup::FinalizerFailure", Fn(CullingGroup_FinalizerFailure)},
    {"QuarnEngine.CullingGroup::Init", Fn(CullingGroup_Init)},
    {"QuarnEngine.CullingGroup::get_enabled", Fn(CullingGroup_get_enabled)},
    {"QuarnEngine.CullingGroup::set_enabled", Fn(CullingGroup_set_enabled)},
    {"QuarnEngine.CullingGroup::get_targetCamera", Fn(CullingGroup_get_targetCamera)},
    {"QuarnEngine.CullingGroup::set_targetCamera", Fn(CullingGroup_set_targetCamera)},
    {"QuarnEngine.CullingGroup::SetBoundingSpheres", Fn(CullingGroup_SetBoundingSpheres)},
    {"QuarnEngine.CullingGroup::SetBoundingSphereCount", Fn(CullingGroup_SetBoundingSphereCount)},
    {"QuarnEngine.CullingGroup::EraseSwapBack", Fn(CullingGroup_EraseSwapBack)},
    {"QuarnEngine.CullingGroup::QueryIndices", Fn(CullingGroup_QueryIndices)},
    {"QuarnEngine.CullingGroup::IsVisible", Fn(CullingGroup_IsVisible)},
    {"QuarnEngine.CullingGroup::GetDistance", Fn(CullingGroup_GetDistance)},
    {"QuarnEngine.CullingGroup::SetBoundingDistances", Fn(CullingGroup_SetBoundingDistances)},
    {"QuarnEngine.CullingGroup::SetDistanceReferencePoint", Fn(CullingGroup_SetDistanceReferenceTransform)},
    {"QuarnEngine.CullingGroup::INTERNAL_CALL_SetDistanceReferencePoint", Fn(CullingGroup_SetDistanceReferencePoint)},
};
} // namespace

void RegisterCullingGroupBindings()
{
    RegisterTable(kCullingGroupCalls);
}
