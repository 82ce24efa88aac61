// QuarnEngine.Cloth from scripts: thin calls over the component. Vectors go by
// reference (the INTERNAL_ calls), arrays come back as new managed arrays, and the list
// calls read and write a managed List in place. Clamps are the component's own.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/ClothModule.h"
#include "Modules/physics/Collider.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

using namespace binding;

namespace
{
// The index of Vector3 in the core scripting class table; it has to be changed along with that
// table's order.
constexpr int32_t kClothCoreClassVector3 = 160;

// The two structures the calls make arrays of, found once per domain.
struct ClothScriptingClasses
{
    // The element class of the array that get_coefficients returns; when it is null, CopyToArray
    // answers null.
    ManagedClassPtr clothSkinningCoefficient;
    ManagedClassPtr clothSphereColliderPair;
};
// Coefficients are copied as raw bytes between native and managed arrays, so one entry must be two
// 4-byte floats on both sides. The assert catches a change of size, but not two fields swapped.
static_assert(sizeof(ClothConstrainCoefficients) == 8);

// Null until the first use and after a release. The record is owned here and is freed under the
// same memory label it was allocated with.
ClothScriptingClasses* s_ClothScriptingClasses = nullptr;

void ReleaseClothScriptingClasses();

// After a domain load: the classes of the new domain (a record of an earlier one is
// freed first).
void LoadClothScriptingClasses()
{
    ReleaseClothScriptingClasses();
    // This is raw memory and no constructor runs, so both fields have to be assigned before the
    // record is published; a field added to the struct needs its own assignment here. If the
    // allocation fails, the pointer stays null from the release above and GetClothScriptingClasses
    // falls back to its empty record.
    void* memory = MallocWithLabel(sizeof(ClothScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    ClothScriptingClasses* classes = static_cast<ClothScriptingClasses*>(memory);
    classes->clothSkinningCoefficient = scripting::FindClass("QuarnEngine.ClothModule.dll", "QuarnEngine", "ClothSkinningCoefficient");
    classes->clothSphereColliderPair = scripting::FindClass("QuarnEngine.ClothModule.dll", "QuarnEngine", "ClothSphereColliderPair");
    s_ClothScriptingClasses = classes;
}

// Clearing the pointer lets this run again with nothing loaded, as happens when
// LoadClothScriptingClasses calls it the first time.
void ReleaseClothScriptingClasses()
{
    if (s_ClothScriptingClasses != nullptr)
        FreeWithLabel(s_ClothScriptingClasses, kMemScriptManager);
    s_ClothScriptingClasses = nullptr;
}

// The first call loads the classes directly, since the current domain is already running, and then
// registers the callbacks that renew them for later domains. The reference it returns points into
// a record that is freed on a domain change, so use it within the call and do not keep it.
const ClothScriptingClasses& GetClothScriptingClasses()
{
    if (s_ClothScriptingClasses == nullptr)
    {
        LoadClothScriptingClasses();
        scripting::RegisterDomainCallbacks(LoadClothScriptingClasses, ReleaseClothScriptingClasses);
    }
    // Stands in when no record could be allocated: its null classes lead the callers into their
    // own null checks, so they need no separate test for a missing record.
    static const ClothScriptingClasses kNone{};
    return s_ClothScriptingClasses != nullptr ? *s_ClothScriptingClasses : kNone;
}

// A managed ClothSphereColliderPair: two SphereCollider references.
struct ManagedSphereColliderPair
{
    // Laid directly over the elements of a managed array, so the order and size of the fields must
    // equal those of the managed struct. The assert below fixes them at two 8-byte references
    // without padding.
    ManagedObjectPtr first;
    ManagedObjectPtr second;
};
static_assert(sizeof(ManagedSphereColliderPair) == 16);

ManagedClassPtr Vector3Class()
{
    return GetCoreScriptingClasses().Class(kClothCoreClassVector3);
}

ManagedClassPtr UInt32Class()
{
    return GetCommonScriptingClasses().Class(CommonManagedClassTable::kUInt32);
}

// Every call waits for a cloth job in flight first: the job owns the cloth's particles
// and read-back until then.
Cloth& ClothOf(ManagedObjectPtr self)
{
    // The wait comes before the component is handed out, so a caller can read or replace its
    // arrays without the job working on them at the same time.
    CompleteClothSimulation();
    return Self<Cloth>(self);
}

// A list argument: null raises NullReferenceException.
ManagedListView ListOf(ManagedObjectPtr list)
{
    if (list == nullptr)
        scripting::RaiseNullReferenceException("list");
    return ManagedListView(list);
}

// Every class comes with the cloth module's assembly and its references; should one be
// missing, the getters answer null rather than make an array of no class.
template<class T>
ManagedArrayPtr CopyToArray(ManagedClassPtr elementClass, const dynamic_array<T>& values)
{
    // T must have the byte layout of the managed element, because the values are copied as one
    // block: three coefficients of 8 bytes make a single copy of 24. The array is a snapshot, and
    // a script that changes it does not change the cloth.
    if (elementClass == nullptr)
        return nullptr;
    ManagedArrayPtr array = scripting::CreateArray(elementClass, sizeof(T), int32_t(values.size()));
    // Empty input gives an array of length 0, not null. The test avoids asking for the address of
    // an element 0 that does not exist.
    if (!values.empty())
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(T)), values.data(), values.size() * sizeof(T));
    return array;
}

// Copies the native entries into the list's element array (a new one when it is too
// short, which counts as a change of the list); the count is left to the caller.
template<class T>
void CopyToList(const ManagedListView& view, ManagedClassPtr elementClass, const dynamic_array<T>& values)
{
    const int32_t count = int32_t(values.size());
    // The comparison is with the length of the backing array, not with the list's count. Six
    // values for a backing array of four get a new array of six; for one of eight, the first six
    // elements are overwritten and the last two stay.
    if (scripting::GetArrayLength(view.Items()) < count)
    {
        // Items() refers to the list's own field, so the assignment swaps the array inside the
        // managed list. The old elements need no copying, as all count elements of the new array
        // are filled below.
        view.Items() = scripting::CreateArray(elementClass, sizeof(T), count);
        // A managed List compares its version while it is being enumerated, so this ends an
        // enumeration that began on the old array.
        ++view.Version();
    }
    if (count > 0)
        std::memcpy(scripting::GetArrayElementAddress(view.Items(), 0, sizeof(T)), values.data(), size_t(count) * sizeof(T));
}

// The native entries with the list's first count values written over them: grown to the
// list's count when shorter, trailing entries kept.
template<class T>
dynamic_array<T> MergeFromList(const ManagedListView& view, const dynamic_array<T>& current)
{
    // The count comes from managed memory, so it is held between 0 and the length of the backing
    // array, and the copy below cannot read past that array. A count of 5 over an array of 4 gives
    // 4.
    const int32_t count = std::min(std::max(view.Size(), 0), scripting::GetArrayLength(view.Items()));
    // Works on a copy, so the component's table stays as it is until its setter is called. Native
    // {1, 2, 3, 4} with a list {9, 8} gives {9, 8, 3, 4}; an empty list gives the native entries
    // unchanged. The result is therefore at least as long as the current table.
    dynamic_array<T> merged(current);
    if (merged.size() < size_t(count))
        merged.resize_initialized(size_t(count));
    if (count > 0)
        std::memcpy(merged.data(), scripting::GetArrayElementAddress(view.Items(), 0, sizeof(T)), size_t(count) * sizeof(T));
    return merged;
}

// One line makes the getter and setter pair of a property. The first argument is the script's name
// for it and becomes part of the function names that the call table below refers to; the other two
// are the component's methods, whose names may differ, as with clothSolverFrequency and
// GetSolverFrequency.
#define QUARN_CLOTH_FLOAT_PROPERTY(name, getter, setter)                                           \
    float Cloth_get_##name(ManagedObjectPtr self) { return ClothOf(self).getter(); }              \
    void Cloth_set_##name(ManagedObjectPtr self, float value) { ClothOf(self).setter(value); }
// The same for bool. The value type is part of the call's signature, so it has to agree with the
// script side's declaration.
#define QUARN_CLOTH_BOOL_PROPERTY(name, getter, setter)                                            \
    bool Cloth_get_##name(ManagedObjectPtr self) { return ClothOf(self).getter(); }               \
    void Cloth_set_##name(ManagedObjectPtr self, bool value) { ClothOf(self).setter(value); }

// Go by the macro and not by the name for the type: useContinuousCollision and useVirtualParticles
// are floats, while enableContinuousCollision is a bool.
QUARN_CLOTH_FLOAT_PROPERTY(sleepThreshold, GetSleepThreshold, SetSleepThreshold)
QUARN_CLOTH_FLOAT_PROPERTY(bendingStiffness, GetBendingStiffness, SetBendingStiffness)
QUARN_CLOTH_FLOAT_PROPERTY(stretchingStiffness, GetStretchingStiffness, SetStretchingStiffness)
QUARN_CLOTH_FLOAT_PROPERTY(damping, GetDamping, SetDamping)
QUARN_CLOTH_BOOL_PROPERTY(useGravity, GetUseGravity, SetUseGravity)
QUARN_CLOTH_BOOL_PROPERTY(enabled, GetEnabled, SetEnabled)
QUARN_CLOTH_FLOAT_PROPERTY(friction, GetFriction, SetFriction)
QUARN_CLOTH_FLOAT_PROPERTY(collisionMassScale, GetCollisionMassScale, SetCollisionMassScale)
QUARN_CLOTH_FLOAT_PROPERTY(useContinuousCollision, GetUseContinuousCollision, SetUseContinuousCollision)
QUARN_CLOTH_BOOL_PROPERTY(enableContinuousCollision, GetEnableContinuousCollision, SetEnableContinuousCollision)
QUARN_CLOTH_FLOAT_PROPERTY(useVirtualParticles, GetUseVirtualParticles, SetUseVirtualParticles)
QUARN_CLOTH_FLOAT_PROPERTY(worldVelocityScale, GetWorldVelocityScale, SetWorldVelocityScale)
QUARN_CLOTH_FLOAT_PROPERTY(worldAccelerationScale, GetWorldAccelerationScale, SetWorldAccelerationScale)
QUARN_CLOTH_FLOAT_PROPERTY(clothSolverFrequency, GetSolverFrequency, SetSolverFrequency)
QUARN_CLOTH_BOOL_PROPERTY(useTethers, GetUseTethers, SetUseTethers)
QUARN_CLOTH_FLOAT_PROPERTY(stiffnessFrequency, GetStiffnessFrequency, SetStiffnessFrequency)
QUARN_CLOTH_FLOAT_PROPERTY(selfCollisionDistance, GetSelfCollisionDistance, SetSelfCollisionDistance)
QUARN_CLOTH_FLOAT_PROPERTY(selfCollisionStiffness, GetSelfCollisionStiffness, SetSelfCollisionStiffness)

#undef QUARN_CLOTH_FLOAT_PROPERTY
#undef QUARN_CLOTH_BOOL_PROPERTY

void Cloth_INTERNAL_get_externalAcceleration(ManagedObjectPtr self, Vector3f* value) { *value = ClothOf(self).GetExternalAcceleration(); }
void Cloth_INTERNAL_set_externalAcceleration(ManagedObjectPtr self, const Vector3f* value) { ClothOf(self).SetExternalAcceleration(*value); }
void Cloth_INTERNAL_get_randomAcceleration(ManagedObjectPtr self, Vector3f* value) { *value = ClothOf(self).GetRandomAcceleration(); }
void Cloth_INTERNAL_set_randomAcceleration(ManagedObjectPtr self, const Vector3f* value) { ClothOf(self).SetRandomAcceleration(*value); }

// Self collision is not simulated: it always reads false and ignores writes.
bool Cloth_get_selfCollision(ManagedObjectPtr self)
{
    // The result is dropped, but the call still waits for the job and resolves self as the other
    // properties do.
    ClothOf(self);
    return false;
}
void Cloth_set_selfCollision(ManagedObjectPtr self, bool) { ClothOf(self); }

// Positions and normals are copied out after the wait in ClothOf, so both come from a finished
// simulation step.
ManagedArrayPtr Cloth_get_vertices(ManagedObjectPtr self) { return CopyToArray(Vector3Class(), ClothOf(self).GetParticlePositions()); }
ManagedArrayPtr Cloth_get_normals(ManagedObjectPtr self) { return CopyToArray(Vector3Class(), ClothOf(self).GetParticleNormals()); }

ManagedArrayPtr Cloth_get_coefficients(ManagedObjectPtr self)
{
    Cloth& cloth = ClothOf(self);
    return CopyToArray(GetClothScriptingClasses().clothSkinningCoefficient, cloth.GetCoefficients());
}

void Cloth_set_coefficients(ManagedObjectPtr self, ManagedArrayPtr coefficients)
{
    Cloth& cloth = ClothOf(self);
    const int32_t count = scripting::GetArrayLength(coefficients);
    // The array replaces the values in place and cannot resize the table. Three entries for a
    // cloth with four are logged, and the cloth keeps its old coefficients.
    if (size_t(count) != cloth.GetCoefficients().size())
    {
        LogMessage("Number of coefficients must match number of vertices!", 0, "", __LINE__, 0x1, 0);
        return;
    }
    // Two empty arrays pass the length check and get here with nothing to copy. Otherwise the
    // block goes straight into the component's storage through the non-const GetCoefficients.
    if (count > 0)
        std::memcpy(cloth.GetCoefficients().data(), scripting::GetArrayElementAddress(coefficients, 0, sizeof(ClothConstrainCoefficients)),
            size_t(count) * sizeof(ClothConstrainCoefficients));
}

ManagedArrayPtr Cloth_get_capsuleColliders(ManagedObjectPtr self)
{
    const Cloth& cloth = ClothOf(self);
    const dynamic_array<CapsuleColliderReference>& colliders = cloth.GetCapsuleColliders();
    // The managed class is looked up from the native type on each call, so it needs no field in
    // ClothScriptingClasses and no renewal after a domain load.
    ManagedClassPtr capsuleClass = scripting::FindManagedClassForNativeType(&physics::CapsuleCollider::s_TypeRecord);
    if (capsuleClass == nullptr)
        return nullptr;
    // The elements are object references, so the stride is the size of a pointer. They are stored
    // one by one, as each has to be made from an instance ID first.
    ManagedArrayPtr array = scripting::CreateArray(capsuleClass, sizeof(ManagedObjectPtr), int32_t(colliders.size()));
    for (size_t i = 0; i < colliders.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), WrapInstanceID<physics::CapsuleCollider>(colliders[i].instanceID));
    return array;
}

void Cloth_set_capsuleColliders(ManagedObjectPtr self, ManagedArrayPtr colliders)
{
    if (colliders == nullptr)
        scripting::RaiseNullReferenceException("capsuleColliders array is null");
    Cloth& cloth = ClothOf(self);
    const int32_t count = scripting::GetArrayLength(colliders);
    // The component is given instance IDs, not managed references. The buffer is temporary and
    // ends with this call, while entry i of the array stays entry i of the IDs.
    dynamic_array<int32_t> ids(size_t(count), kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
        ids[size_t(i)] = WrapperInstanceID(scripting::GetArrayObjectElement(colliders, i));
    cloth.SetCapsuleColliders(ids.data(), ids.size());
}

ManagedArrayPtr Cloth_get_sphereColliders(ManagedObjectPtr self)
{
    const Cloth& cloth = ClothOf(self);
    const dynamic_array<ClothSphereColliderPair>& pairs = cloth.GetSphereColliders();
    ManagedClassPtr pairClass = GetClothScriptingClasses().clothSphereColliderPair;
    if (pairClass == nullptr)
        return nullptr;
    ManagedArrayPtr array = scripting::CreateArray(pairClass, sizeof(ManagedSphereColliderPair), int32_t(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        // The pairs are structs stored inline in the array, so each is written through its
        // address: with 16 bytes per pair, pair 2 starts 32 bytes after the first. A pair holds
        // references, which is why the native IDs are wrapped singly and not copied as a block.
        auto* element = static_cast<ManagedSphereColliderPair*>(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(ManagedSphereColliderPair)));
        element->first = WrapInstanceID<physics::SphereCollider>(pairs[i].first.instanceID);
        element->second = WrapInstanceID<physics::SphereCollider>(pairs[i].second.instanceID);
    }
    return array;
}

void Cloth_set_sphereColliders(ManagedObjectPtr self, ManagedArrayPtr pairs)
{
    if (pairs == nullptr)
        scripting::RaiseNullReferenceException("sphereColliders array is null");
    Cloth& cloth = ClothOf(self);
    const int32_t count = scripting::GetArrayLength(pairs);
    dynamic_array<std::pair<int32_t, int32_t>> ids(size_t(count), kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
    {
        // Reads the struct in place, the mirror of the getter. The order within a pair is kept, so
        // reading the property back gives first and second in the same places.
        const auto* element =
            static_cast<const ManagedSphereColliderPair*>(scripting::GetArrayElementAddress(pairs, i, sizeof(ManagedSphereColliderPair)));
        ids[size_t(i)] = {WrapperInstanceID(element->first), WrapperInstanceID(element->second)};
    }
    cloth.SetSphereColliders(ids.data(), ids.size());
}

void Cloth_INTERNAL_CALL_ClearTransformMotion(ManagedObjectPtr self) { ClothOf(self).ClearTransformMotion(); }
void Cloth_SetEnabledFading(ManagedObjectPtr self, bool enabled, float interpolationTime)
{
    ClothOf(self).SetEnabledFading(enabled, interpolationTime);
}

void Cloth_GetVirtualParticleIndicesMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    // The list is checked before ClothOf is called, so a null list raises without waiting for the
    // cloth job first. The other list calls keep this order.
    const ManagedListView view = ListOf(list);
    CopyToList(view, UInt32Class(), ClothOf(self).GetVirtualParticleIndices());
}

void Cloth_SetVirtualParticleIndicesMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    const ManagedListView view = ListOf(list);
    Cloth& cloth = ClothOf(self);
    // The setter takes a whole table, so the list is first merged over the current entries.
    // Passing the merged copy also keeps the source apart from the storage being replaced.
    const dynamic_array<uint32_t> indices = MergeFromList(view, cloth.GetVirtualParticleIndices());
    cloth.SetVirtualParticleIndices(indices.data(), indices.size());
}

void Cloth_GetVirtualParticleWeightsMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    const ManagedListView view = ListOf(list);
    CopyToList(view, Vector3Class(), ClothOf(self).GetVirtualParticleWeights());
}

void Cloth_SetVirtualParticleWeightsMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    const ManagedListView view = ListOf(list);
    Cloth& cloth = ClothOf(self);
    // Weights are merged against their own table alone; nothing here compares their number with
    // that of the virtual particle indices.
    const dynamic_array<Vector3f> weights = MergeFromList(view, cloth.GetVirtualParticleWeights());
    cloth.SetVirtualParticleWeights(weights.data(), weights.size());
}

void Cloth_GetSelfAndInterCollisionIndicesMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    const ManagedListView view = ListOf(list);
    // Held as a reference because both the copy and the count below need it, and ClothOf then runs
    // once.
    const dynamic_array<uint32_t>& indices = ClothOf(self).GetSelfAndInterCollisionIndices();
    CopyToList(view, UInt32Class(), indices);
    // CopyToList leaves the count alone, so it is set here, after the copy, when the backing array
    // is sure to be long enough. A list that held more entries than the cloth shrinks to the
    // cloth's number.
    view.Size() = int32_t(indices.size());
}

void Cloth_SetSelfAndInterCollisionIndicesMono(ManagedObjectPtr self, ManagedObjectPtr list)
{
    const ManagedListView view = ListOf(list);
    Cloth& cloth = ClothOf(self);
    // As with the virtual particles, entries past the end of the list stay: two values over a
    // table of six still hand six to the setter.
    const dynamic_array<uint32_t> indices = MergeFromList(view, cloth.GetSelfAndInterCollisionIndices());
    cloth.SetSelfAndInterCollisionIndices(indices.data(), indices.size());
}

// Builds the script name and the function from one word: get_damping gives
// "QuarnEngine.Cloth::get_damping" and Cloth_get_damping. A misspelt word fails to compile unless
// such a function exists, but the compiler cannot check the name against the script side.
#define QUARN_CLOTH_CALL(name) {"QuarnEngine.Cloth::" #name, Fn(Cloth_##name)}
const InternalCallEntry kClothCalls[] = {
    QUARN_CLOTH_CALL(get_sleepThreshold),
    QUARN_CLOTH_CALL(set_sleepThreshold),
    QUARN_CLOTH_CALL(get_bendingStiffness),
    QUARN_CLOTH_CALL(set_bendingStiffness),
    QUARN_CLOTH_CALL(get_stretchingStiffness),
    QUARN_CLOTH_CALL(set_stretchingStiffness),
    QUARN_CLOTH_CALL(get_damping),
    QUARN_CLOTH_CALL(set_damping),
    QUARN_CLOTH_CALL(INTERNAL_get_externalAcceleration),
    QUARN_CLOTH_CALL(INTERNAL_set_externalAcceleration),
    QUARN_CLOTH_CALL(INTERNAL_get_randomAcceleration),
    QUARN_CLOTH_CALL(INTERNAL_set_randomAcceleration),
    QUARN_CLOTH_CALL(get_useGravity),
    QUARN_CLOTH_CALL(set_useGravity),
    QUARN_CLOTH_CALL(get_selfCollision),
    QUARN_CLOTH_CALL(set_selfCollision),
    QUARN_CLOTH_CALL(get_enabled),
    QUARN_CLOTH_CALL(set_enabled),
    QUARN_CLOTH_CALL(get_vertices),
    QUARN_CLOTH_CALL(get_normals),
    QUARN_CLOTH_CALL(get_friction),
    QUARN_CLOTH_CALL(set_friction),
    QUARN_CLOTH_CALL(get_collisionMassScale),
    QUARN_CLOTH_CALL(set_collisionMassScale),
    QUARN_CLOTH_CALL(get_useContinuousCollision),
    QUARN_CLOTH_CALL(set_useContinuousCollision),
    QUARN_CLOTH_CALL(get_enableContinuousCollision),
    QUARN_CLOTH_CALL(set_enableContinuousCollision),
    QUARN_CLOTH_CALL(get_useVirtualParticles),
    QUARN_CLOTH_CALL(set_useVirtualParticles),
    QUARN_CLOTH_CALL(get_coefficients),
    QUARN_CLOTH_CALL(set_coefficients),
    QUARN_CLOTH_CALL(get_worldVelocityScale),
    QUARN_CLOTH_CALL(set_worldVelocityScale),
    QUARN_CLOTH_CALL(get_worldAccelerationScale),
    QUARN_CLOTH_CALL(set_worldAccelerationScale),
    QUARN_CLOTH_CALL(get_clothSolverFrequency),
    QUARN_CLOTH_CALL(set_clothSolverFrequency),
    QUARN_CLOTH_CALL(get_capsuleColliders),
    QUARN_CLOTH_CALL(set_capsuleColliders),
    QUARN_CLOTH_CALL(get_sphereColliders),
    QUARN_CLOTH_CALL(set_sphereColliders),
    QUARN_CLOTH_CALL(get_useTethers),
    QUARN_CLOTH_CALL(set_useTethers),
    QUARN_CLOTH_CALL(get_stiffnessFrequency),
    QUARN_CLOTH_CALL(set_stiffnessFrequency),
    QUARN_CLOTH_CALL(get_selfCollisionDistance),
    QUARN_CLOTH_CALL(set_selfCollisionDistance),
    QUARN_CLOTH_CALL(get_selfCollisionStiffness),
    QUARN_CLOTH_CALL(set_selfCollisionStiffness),
    QUARN_CLOTH_CALL(INTERNAL_CALL_ClearTransformMotion),
    QUARN_CLOTH_CALL(SetEnabledFading),
    QUARN_CLOTH_CALL(GetVirtualParticleIndicesMono),
    QUARN_CLOTH_CALL(SetVirtualParticleIndicesMono),
    QUARN_CLOTH_CALL(GetVirtualParticleWeightsMono),
    QUARN_CLOTH_CALL(SetVirtualParticleWeightsMono),
    QUARN_CLOTH_CALL(GetSelfAndInterCollisionIndicesMono),
    QUARN_CLOTH_CALL(SetSelfAndInterCollisionIndicesMono),
};
#undef QUARN_CLOTH_CALL
// A new call needs its row in the table and a new number here; a row dropped by accident stops the
// build.
static_assert(std::size(kClothCalls) == 58);
} // namespace

// The one function here visible to other files. It has to run before a script makes its first
// Cloth call, as the runtime finds these functions by their registered names. The scripting
// classes are not loaded here but by the first getter or setter that asks for them.
void RegisterClothInternalCalls()
{
    RegisterTable(kClothCalls);
}
