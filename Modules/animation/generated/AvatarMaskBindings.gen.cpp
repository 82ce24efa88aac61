// The native side of the avatar masks' and motions' script calls. Every check runs
// before any work; SetTransformPath converts its string first and raises only once the
// converted text is freed (raising skips destructors).
#include "Modules/animation/generated/AvatarMaskBindings.h"

#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/clips/Motion.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Transform.h"

#include <new>

using namespace binding;

namespace
{
// A boolean crosses the script boundary as one byte, whatever size the compiler gives bool.
// Incoming values are tested with != 0, so a byte of 2 counts as true just like 1.
typedef uint8_t ManagedBool;

// Runs while the managed mask is being constructed. It returns nothing: the new native mask is
// tied to the wrapper passed as self instead of getting a wrapper of its own.
void Mask_Internal_CreateAvatarMask(ManagedObjectPtr self)
{
    void* memory = MallocWithLabel(sizeof(AvatarMask), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    AvatarMask* mask = new (memory) AvatarMask(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(mask);
    mask->Reset();
    // Binding comes before Awake, so the mask already has its managed side while it awakens.
    scripting::BindManagedWrapper(self, mask);
    mask->Awake(4);
}

// Self turns the wrapper into the native mask and raises when there is none, so the call after it
// can rely on a live object. The other one-line calls below work the same way. The index is handed
// on as received.
ManagedBool Mask_GetHumanoidBodyPartActive(ManagedObjectPtr self, int32_t index)
{
    return Self<AvatarMask>(self).GetHumanoidBodyPartActive(index);
}

void Mask_SetHumanoidBodyPartActive(ManagedObjectPtr self, int32_t index, ManagedBool value)
{
    Self<AvatarMask>(self).SetHumanoidBodyPartActive(index, value != 0);
}

int32_t Mask_get_transformCount(ManagedObjectPtr self)
{
    return Self<AvatarMask>(self).GetTransformCount();
}

void Mask_set_transformCount(ManagedObjectPtr self, int32_t count)
{
    Self<AvatarMask>(self).SetTransformCount(count);
}

// The transform argument is checked before the mask.
void Mask_Internal_AddTransformPath(ManagedObjectPtr self, ManagedObjectPtr transform, ManagedBool recursive)
{
    // Self serves for the argument as well as for 'this', so a null transform raises instead of
    // being ignored. With both null, the transform is the one reported.
    Transform& target = Self<Transform>(transform);
    Self<AvatarMask>(self).AddTransformPath(target, recursive != 0);
}

void Mask_Internal_RemoveTransformPath(ManagedObjectPtr self, ManagedObjectPtr transform, ManagedBool recursive)
{
    // Same order of checks as in adding: transform first, then mask. Keep the two alike, so that
    // scripts see the same error from both.
    Transform& target = Self<Transform>(transform);
    Self<AvatarMask>(self).RemoveTransformPath(target, recursive != 0);
}

// The path is held in a local string until the managed string has been made from it. The length is
// passed explicitly, so the copy does not depend on finding a terminator.
ManagedStringPtr Mask_GetTransformPath(ManagedObjectPtr self, int32_t index)
{
    const EngineString path = Self<AvatarMask>(self).GetTransformPath(index);
    return scripting::CreateStringWithLength(path.c_str(), int32_t(path.size()));
}

void Mask_SetTransformPath(ManagedObjectPtr self, int32_t index, ManagedStringPtr path)
{
    // The string is converted before the mask is checked (a failed conversion is logged
    // either way); the raise comes once the converted text is freed, as raising skips
    // destructors.
    AvatarMask* mask = NativeOrNull<AvatarMask>(self);
    {
        const MarshalledString text(path);
        if (mask != nullptr)
        {
            mask->SetTransformPath(index, text.Get());
            // Leaving from inside the block still runs the destructor of the converted text. Only
            // a missing mask gets past the block to the raise below.
            return;
        }
    }
    scripting::RaiseNullReferenceExceptionForObject(self);
}

// The mask stores a weight, while scripts see a flag. The comparison is strict: 0.75 reads as
// active, exactly 0.5 as inactive.
ManagedBool Mask_GetTransformActive(ManagedObjectPtr self, int32_t index)
{
    return Self<AvatarMask>(self).GetTransformWeight(index) > 0.5f;
}

// Writes a full 1 or 0, so a partial weight does not survive a round trip: 0.75 reads as active,
// and writing that back stores 1.0.
void Mask_SetTransformActive(ManagedObjectPtr self, int32_t index, ManagedBool value)
{
    Self<AvatarMask>(self).SetTransformWeight(index, value != 0 ? 1.0f : 0.0f);
}

ManagedBool Mask_get_hasFeetIK(ManagedObjectPtr self)
{
    return Self<AvatarMask>(self).HasFeetIK();
}

float Motion_get_averageDuration(ManagedObjectPtr self)
{
    return Self<Motion>(self).GetAverageDuration();
}

float Motion_get_averageAngularSpeed(ManagedObjectPtr self)
{
    return Self<Motion>(self).GetAverageAngularSpeed();
}

// The vector goes back through a pointer to three floats owned by the caller, in the order x, y,
// z. If the motion is missing, Self raises first and out is left untouched.
void Motion_INTERNAL_get_averageSpeed(ManagedObjectPtr self, float* out)
{
    const Vector3f speed = Self<Motion>(self).GetAverageSpeed();
    out[0] = speed.x;
    out[1] = speed.y;
    out[2] = speed.z;
}

float Motion_get_apparentSpeed(ManagedObjectPtr self)
{
    return Self<Motion>(self).GetApparentSpeed();
}

ManagedBool Motion_get_isLooping(ManagedObjectPtr self)
{
    return Self<Motion>(self).IsLooping();
}

ManagedBool Motion_get_legacy(ManagedObjectPtr self)
{
    return Self<Motion>(self).IsLegacy();
}

ManagedBool Motion_get_isHumanMotion(ManagedObjectPtr self)
{
    return Self<Motion>(self).IsHumanMotion();
}

// Neither reads its arguments: no motion of this player is retargetable or an
// Animator's own.
ManagedBool Motion_ValidateIfRetargetable(ManagedObjectPtr, ManagedBool)
{
    return 0;
}

ManagedBool Motion_get_isAnimatorMotion(ManagedObjectPtr)
{
    return 0;
}

// Names and functions sit in two parallel arrays matched by index, so a new call must go at the
// same position in both. The closing null ends the registration loop and must stay last.
const char* const kMaskCallNames[] = {
    "QuarnEngine.AvatarMask::Internal_CreateAvatarMask",
    "QuarnEngine.AvatarMask::GetHumanoidBodyPartActive",
    "QuarnEngine.AvatarMask::SetHumanoidBodyPartActive",
    "QuarnEngine.AvatarMask::get_transformCount",
    "QuarnEngine.AvatarMask::set_transformCount",
    "QuarnEngine.AvatarMask::Internal_AddTransformPath",
    "QuarnEngine.AvatarMask::Internal_RemoveTransformPath",
    "QuarnEngine.AvatarMask::GetTransformPath",
    "QuarnEngine.AvatarMask::SetTransformPath",
    "QuarnEngine.AvatarMask::GetTransformActive",
    "QuarnEngine.AvatarMask::SetTransformActive",
    "QuarnEngine.AvatarMask::get_hasFeetIK",
    nullptr,
};

// Holds no terminator: 12 functions stand against 13 name entries, the last of which is the null.
const void* const kMaskCallFunctions[] = {
    Fn(Mask_Internal_CreateAvatarMask),
    Fn(Mask_GetHumanoidBodyPartActive),
    Fn(Mask_SetHumanoidBodyPartActive),
    Fn(Mask_get_transformCount),
    Fn(Mask_set_transformCount),
    Fn(Mask_Internal_AddTransformPath),
    Fn(Mask_Internal_RemoveTransformPath),
    Fn(Mask_GetTransformPath),
    Fn(Mask_SetTransformPath),
    Fn(Mask_GetTransformActive),
    Fn(Mask_SetTransformActive),
    Fn(Mask_get_hasFeetIK),
};

// Paired by index with the function array below, under the same rules as the mask names. The order
// here is also the order of registration.
const char* const kMotionCallNames[] = {
    "QuarnEngine.Motion::get_averageDuration",
    "QuarnEngine.Motion::get_averageAngularSpeed",
    "QuarnEngine.Motion::INTERNAL_get_averageSpeed",
    "QuarnEngine.Motion::get_apparentSpeed",
    "QuarnEngine.Motion::get_isLooping",
    "QuarnEngine.Motion::get_legacy",
    "QuarnEngine.Motion::get_isHumanMotion",
    "QuarnEngine.Motion::ValidateIfRetargetable",
    "QuarnEngine.Motion::get_isAnimatorMotion",
    nullptr,
};

// Nine functions for ten name entries, the null included.
const void* const kMotionCallFunctions[] = {
    Fn(Motion_get_averageDuration),
    Fn(Motion_get_averageAngularSpeed),
    Fn(Motion_INTERNAL_get_averageSpeed),
    Fn(Motion_get_apparentSpeed),
    Fn(Motion_get_isLooping),
    Fn(Motion_get_legacy),
    Fn(Motion_get_isHumanMotion),
    Fn(Motion_ValidateIfRetargetable),
    Fn(Motion_get_isAnimatorMotion),
};

// Compares lengths only: 13 equals 12 plus 1. Two functions swapped within their array still
// compile and would answer to each other's names, so the order has to be checked by eye.
static_assert(sizeof(kMaskCallNames) / sizeof(kMaskCallNames[0]) == sizeof(kMaskCallFunctions) / sizeof(kMaskCallFunctions[0]) + 1,
    "one function for every name but the terminator");
// The same length check for the motion calls, 10 against 9 plus 1.
static_assert(sizeof(kMotionCallNames) / sizeof(kMotionCallNames[0]) == sizeof(kMotionCallFunctions) / sizeof(kMotionCallFunctions[0]) + 1,
    "one function for every name but the terminator");
} // namespace

// The loop stops at the null name. As the assertion above fixes the lengths, the function array is
// not read past its end.
void RegisterAvatarMaskBindings()
{
    for (size_t i = 0; kMaskCallNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kMaskCallNames[i], kMaskCallFunctions[i]);
}

// Walks the motion arrays in the same way, independently of the mask calls.
void RegisterMotionBindings()
{
    for (size_t i = 0; kMotionCallNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kMotionCallNames[i], kMotionCallFunctions[i]);
}
