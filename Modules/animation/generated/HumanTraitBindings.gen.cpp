// The native side of the human model's, the avatars' and the pose handlers' script
// calls. Bones are trait indices in scripts and bone ids here; every bone argument is
// converted first (an index outside the 55 bones becomes -1, which every query answers
// neutrally), then the avatar is checked.
#include "Modules/animation/generated/HumanTraitBindings.h"

#include "Modules/animation/HumanPoseHandler.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Transform.h"

#include <new>
#include <vector>

using namespace binding;

namespace
{
// A bool returned through this type becomes 0 or 1 in a single byte, which fixes the width of
// every yes/no answer handed to scripts.
typedef uint8_t ManagedBool;

// The way in for bone numbers; answers that name a bone go back through TraitIndexFromBoneId. The
// two numberings must not be mixed, since both are plain int32_t and the compiler cannot tell them
// apart.
int32_t BoneOf(int32_t traitIndex)
{
    return HumanTrait::BoneIdFromTraitIndex(traitIndex);
}

// The component order is x, y, z, w, the same as in ReadQuaternion, and out needs room for four
// floats.
void WriteQuaternion(const Quaternionf& q, float* out)
{
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// The counterpart of WriteQuaternion: w comes last, so an identity rotation arrives as 0, 0, 0, 1.
Quaternionf ReadQuaternion(const float* in)
{
    return Quaternionf(in[0], in[1], in[2], in[3]);
}

ManagedBool Avatar_get_isValid(ManagedObjectPtr self)
{
    return Self<Avatar>(self).IsValid();
}

ManagedBool Avatar_get_isHuman(ManagedObjectPtr self)
{
    return Self<Avatar>(self).IsHuman();
}

// The muscle number goes on exactly as the script gave it, because the bone conversion does not
// apply to muscles.
void Avatar_SetMuscleMinMax(ManagedObjectPtr self, int32_t muscle, float min, float max)
{
    Self<Avatar>(self).SetMuscleMinMax(muscle, min, max);
}

void Avatar_SetParameter(ManagedObjectPtr self, int32_t id, float value)
{
    Self<Avatar>(self).SetParameter(id, value);
}

float Avatar_GetAxisLength(ManagedObjectPtr self, int32_t index)
{
    // Index 55 is one past the last bone, so the avatar is asked about bone -1 here and not about
    // whatever follows the table.
    const int32_t bone = BoneOf(index);
    return Self<Avatar>(self).GetAxisLength(bone);
}

// The result is written through a pointer instead of being returned. The entries named
// INTERNAL_CALL_ in both tables below have this form: their vectors and quaternions cross as float
// pointers.
void Avatar_GetPreRotation(ManagedObjectPtr self, int32_t index, float* out)
{
    const int32_t bone = BoneOf(index);
    WriteQuaternion(Self<Avatar>(self).GetPreRotation(bone), out);
}

void Avatar_GetPostRotation(ManagedObjectPtr self, int32_t index, float* out)
{
    const int32_t bone = BoneOf(index);
    WriteQuaternion(Self<Avatar>(self).GetPostRotation(bone), out);
}

void Avatar_GetZYPostQ(ManagedObjectPtr self, int32_t index, const float* parent, const float* rotation, float* out)
{
    const int32_t bone = BoneOf(index);
    // Both inputs are read into values before out is written, so the result may land in the
    // storage of either input.
    WriteQuaternion(Self<Avatar>(self).GetZYPostQ(bone, ReadQuaternion(parent), ReadQuaternion(rotation)), out);
}

// Takes three floats but writes four, because the answer is a quaternion.
void Avatar_GetZYRoll(ManagedObjectPtr self, int32_t index, const float* value, float* out)
{
    const int32_t bone = BoneOf(index);
    WriteQuaternion(Self<Avatar>(self).GetZYRoll(bone, Vector3f(value[0], value[1], value[2])), out);
}

void Avatar_GetLimitSign(ManagedObjectPtr self, int32_t index, float* out)
{
    const int32_t bone = BoneOf(index);
    const Vector3f sign = Self<Avatar>(self).GetLimitSign(bone);
    out[0] = sign.x;
    out[1] = sign.y;
    out[2] = sign.z;
}

// Makes a new managed array on each call, so a script that edits the result leaves the native name
// list as it was. The element size is that of an object pointer because the array holds references
// to strings, not their characters.
ManagedArrayPtr NameArray(const std::vector<EngineString>& names)
{
    ManagedClassPtr stringClass = GetManagedRuntimeManager().GetCommonClasses().Class(CommonManagedClassTable::kString);
    ManagedArrayPtr array = scripting::CreateArray(stringClass, sizeof(ManagedObjectPtr), int32_t(names.size()));
    // Each string is put into the array as soon as it is made, so none is held only by native code
    // while the next one is created. The length is passed along with the characters.
    for (size_t i = 0; i < names.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), scripting::CreateStringWithLength(names[i].c_str(), int32_t(names[i].size())));
    return array;
}

int32_t Trait_get_MuscleCount()
{
    return HumanTrait::kMuscleCount;
}

ManagedArrayPtr Trait_get_MuscleName()
{
    return NameArray(HumanTrait::GetMuscleNames());
}

int32_t Trait_get_BoneCount()
{
    return HumanTrait::kBoneCount;
}

ManagedArrayPtr Trait_get_BoneName()
{
    return NameArray(HumanTrait::GetBoneNames());
}

int32_t Trait_MuscleFromBone(int32_t index, int32_t axis)
{
    return HumanTrait::MuscleFromBone(BoneOf(index), axis);
}

// The answer must be a trait index, so the bone id is converted back. A muscle with no bone gives
// a negative id, which is answered as -1 before it can reach the conversion.
int32_t Trait_BoneFromMuscle(int32_t muscle)
{
    const int32_t bone = HumanTrait::BoneFromMuscle(muscle);
    return bone < 0 ? -1 : HumanTrait::TraitIndexFromBoneId(bone);
}

ManagedBool Trait_RequiredBone(int32_t index)
{
    return HumanTrait::RequiredBone(BoneOf(index));
}

int32_t Trait_get_RequiredBoneCount()
{
    return HumanTrait::GetRequiredBoneCount();
}

// Scripts see this as a call of HumanTrait, but the answer depends on an avatar, which comes as
// the first argument and is resolved the way self is in the avatar calls.
ManagedBool Trait_HasCollider(ManagedObjectPtr avatar, int32_t index)
{
    const int32_t bone = BoneOf(index);
    return Self<Avatar>(avatar).HasCollider(bone);
}

float Trait_GetMuscleDefaultMin(int32_t muscle)
{
    return HumanTrait::GetMuscleDefaultMin(muscle);
}

float Trait_GetMuscleDefaultMax(int32_t muscle)
{
    return HumanTrait::GetMuscleDefaultMax(muscle);
}

// Converts twice, index to id on the way in and id to index on the way out. A bone without a
// parent yields a negative id and answers -1.
int32_t Trait_GetParentBone(int32_t index)
{
    const int32_t parent = HumanTrait::GetParentBone(BoneOf(index));
    return parent < 0 ? -1 : HumanTrait::TraitIndexFromBoneId(parent);
}

// The name at position i belongs to the function at position i of kTraitCallFunctions, so a call
// has to be added, removed or moved in both arrays together. The closing nullptr is what ends the
// registration loop.
const char* const kTraitCallNames[] = {
    "QuarnEngine.Avatar::get_isValid",
    "QuarnEngine.Avatar::get_isHuman",
    "QuarnEngine.Avatar::SetMuscleMinMax",
    "QuarnEngine.Avatar::SetParameter",
    "QuarnEngine.Avatar::GetAxisLength",
    "QuarnEngine.Avatar::INTERNAL_CALL_GetPreRotation",
    "QuarnEngine.Avatar::INTERNAL_CALL_GetPostRotation",
    "QuarnEngine.Avatar::INTERNAL_CALL_GetZYPostQ",
    "QuarnEngine.Avatar::INTERNAL_CALL_GetZYRoll",
    "QuarnEngine.Avatar::INTERNAL_CALL_GetLimitSign",
    "QuarnEngine.HumanTrait::get_MuscleCount",
    "QuarnEngine.HumanTrait::get_MuscleName",
    "QuarnEngine.HumanTrait::get_BoneCount",
    "QuarnEngine.HumanTrait::get_BoneName",
    "QuarnEngine.HumanTrait::MuscleFromBone",
    "QuarnEngine.HumanTrait::BoneFromMuscle",
    "QuarnEngine.HumanTrait::RequiredBone",
    "QuarnEngine.HumanTrait::get_RequiredBoneCount",
    "QuarnEngine.HumanTrait::HasCollider",
    "QuarnEngine.HumanTrait::GetMuscleDefaultMin",
    "QuarnEngine.HumanTrait::GetMuscleDefaultMax",
    "QuarnEngine.HumanTrait::GetParentBone",
    nullptr,
};

const void* const kTraitCallFunctions[] = {
    Fn(Avatar_get_isValid),
    Fn(Avatar_get_isHuman),
    Fn(Avatar_SetMuscleMinMax),
    Fn(Avatar_SetParameter),
    Fn(Avatar_GetAxisLength),
    Fn(Avatar_GetPreRotation),
    Fn(Avatar_GetPostRotation),
    Fn(Avatar_GetZYPostQ),
    Fn(Avatar_GetZYRoll),
    Fn(Avatar_GetLimitSign),
    Fn(Trait_get_MuscleCount),
    Fn(Trait_get_MuscleName),
    Fn(Trait_get_BoneCount),
    Fn(Trait_get_BoneName),
    Fn(Trait_MuscleFromBone),
    Fn(Trait_BoneFromMuscle),
    Fn(Trait_RequiredBone),
    Fn(Trait_get_RequiredBoneCount),
    Fn(Trait_HasCollider),
    Fn(Trait_GetMuscleDefaultMin),
    Fn(Trait_GetMuscleDefaultMax),
    Fn(Trait_GetParentBone),
};

// Compares lengths only: 22 names and the terminator against 22 functions. Two swapped entries
// still pass and would tie a script call to a function with other parameters.
static_assert(sizeof(kTraitCallNames) / sizeof(kTraitCallNames[0]) == sizeof(kTraitCallFunctions) / sizeof(kTraitCallFunctions[0]) + 1,
    "one function for every name but the terminator");

// The native handler lives in the managed object's native-pointer field.
HumanPoseHandler* HandlerOf(ManagedObjectPtr self)
{
    // Null is an ordinary answer here, for an object that was disposed or never got a handler, and
    // the callers test for it.
    return NativeOrNull<HumanPoseHandler>(self);
}

// May be called repeatedly: the first call clears the native pointer, so the next one finds no
// handler to free. A null self is ignored.
void PoseHandler_Dispose(ManagedObjectPtr self)
{
    if (self == nullptr)
        return;
    if (HumanPoseHandler* handler = HandlerOf(self))
    {
        // The handler was built by placement new in labelled memory, so the destructor is called
        // by hand and the memory then returned under the same label. A plain delete would not
        // match that allocation.
        handler->~HumanPoseHandler();
        FreeWithLabel(handler, kMemAnimation);
    }
    scripting::SetWrapperNativePointer(self, nullptr);
}

void PoseHandler_Internal_HumanPoseHandler(ManagedObjectPtr self, ManagedObjectPtr avatar, ManagedObjectPtr root)
{
    // Tested before PoseHandler_Dispose, which would let a null self pass in silence.
    if (self == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    // A handler made again replaces the one before.
    PoseHandler_Dispose(self);
    void* memory = NewWithLabel(sizeof(HumanPoseHandler), kMemAnimation, 16);
    HumanPoseHandler* handler = new (memory) HumanPoseHandler(NativeOrNull<Avatar>(avatar), NativeOrNull<Transform>(root));
    // Stored last, so the managed object never refers to a handler that is not fully built.
    scripting::SetWrapperNativePointer(self, handler);
}

// The muscles of a pose: 95 floats from element 0. A shorter array (or none) would be
// read or written past its end: the call then answers false and touches nothing.
float* MusclesOf(ManagedArrayPtr muscles)
{
    if (muscles == nullptr || scripting::GetArrayLength(muscles) < HumanPoseHandler::kMuscleCount)
        return nullptr;
    return static_cast<float*>(scripting::GetArrayElementAddress(muscles, 0, sizeof(float)));
}

ManagedBool PoseHandler_GetHumanPose(ManagedObjectPtr self, float* bodyPosition, float* bodyRotation, ManagedArrayPtr muscles)
{
    HumanPoseHandler* handler = HandlerOf(self);
    float* values = MusclesOf(muscles);
    if (handler == nullptr || values == nullptr)
        return false;
    Vector3f position;
    Quaternionf rotation;
    // The pose is read into locals and copied out only after success, so on false the script's
    // position, rotation and muscles keep their earlier values.
    float read[HumanPoseHandler::kMuscleCount];
    // A handler whose avatar or root is gone, or no longer fits, poses nothing: the answer is
    // false then too, as answering true would report a pose never read as read.
    if (!handler->GetHumanPose(position, rotation, read))
        return false;
    bodyPosition[0] = position.x;
    bodyPosition[1] = position.y;
    bodyPosition[2] = position.z;
    WriteQuaternion(rotation, bodyRotation);
    // In an array of 100 elements, 0 to 94 are written and the last five stay as they were.
    for (int32_t i = 0; i < HumanPoseHandler::kMuscleCount; ++i)
        values[i] = read[i];
    return true;
}

ManagedBool PoseHandler_SetHumanPose(ManagedObjectPtr self, const float* bodyPosition, const float* bodyRotation, ManagedArrayPtr muscles)
{
    HumanPoseHandler* handler = HandlerOf(self);
    // Points straight into the managed array; the muscles are not copied before the handler reads
    // them.
    const float* values = MusclesOf(muscles);
    if (handler == nullptr || values == nullptr)
        return false;
    // False as well when the handler can no longer pose (see the get above).
    return handler->SetHumanPose(Vector3f(bodyPosition[0], bodyPosition[1], bodyPosition[2]), ReadQuaternion(bodyRotation), values);
}

// Name and function share one entry here, so unlike the two parallel arrays above they cannot
// drift apart.
const InternalCallEntry kPoseHandlerCalls[] = {
    {"QuarnEngine.HumanPoseHandler::Dispose", Fn(PoseHandler_Dispose)},
    {"QuarnEngine.HumanPoseHandler::Internal_HumanPoseHandler", Fn(PoseHandler_Internal_HumanPoseHandler)},
    {"QuarnEngine.HumanPoseHandler::INTERNAL_CALL_Internal_GetHumanPose", Fn(PoseHandler_GetHumanPose)},
    {"QuarnEngine.HumanPoseHandler::INTERNAL_CALL_Internal_SetHumanPose", Fn(PoseHandler_SetHumanPose)},
};
} // namespace

void RegisterHumanTraitAndAvatarBindings()
{
    for (size_t i = 0; kTraitCallNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kTraitCallNames[i], kTraitCallFunctions[i]);
}

void RegisterHumanPoseHandlerBindings()
{
    RegisterTable(kPoseHandlerCalls);
}
