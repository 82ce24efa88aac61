// The native side of the Animator's script calls. Each converts its arguments, checks
// 'this' (System.NullReferenceException with an empty message for a null or destroyed
// Animator) and calls one operation of the Animator. Parameter calls never raise: a
// failed setter has no effect and a failed getter answers the 0 or false its operation
// left. Main thread.
#include "Modules/animation/animator/generated/AnimatorBindings.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/AnimatorHierarchyOptimization.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/StringChecksums.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace binding;

namespace
{
// Carries script calls on the Animator across to the native object and turns the answers back into
// managed values. A call arrives through the name and function pair in kCalls, gets its Animator
// from This, and leaves as a plain number, a wrapped object, a managed string or array, or floats
// written through an out pointer. Bools cross as one byte, vectors and quaternions as pointers to
// consecutive floats, and parameter names as hashes that are then handled like ids. Nothing is
// remembered here between calls; state lives in the Animator. The registration functions at the
// end have to run before scripts can reach any of this, and the two AnimatorUtility calls are
// registered apart from the table.
typedef uint8_t ManagedBool;

// The gate that calls with a 'this' pass through before they use the Animator. Self raises instead
// of returning for a dead object, so code after it uses the reference without a test. Where a
// function also builds native containers, this call comes first, so that a raise finds nothing to
// release.
Animator& This(ManagedObjectPtr self)
{
    return Self<Animator>(self);
}

// Reads exactly three floats and does not test the pointer. MatchTarget relies on this when it
// passes a four-float mask: the first three go through here and the fourth is read separately.
Vector3f ReadVector(const float* value)
{
    return Vector3f(value[0], value[1], value[2]);
}

// The caller must provide room for three floats. In the getters the Animator is resolved while the
// argument is being evaluated, so when that raises, out has not been touched.
void WriteVector(const Vector3f& value, float* out)
{
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
}

// Takes four consecutive floats in the order WriteQuaternion stores them. The value is passed on
// as it came; no normalisation happens at this level.
Quaternionf ReadQuaternion(const float* value)
{
    return Quaternionf(value[0], value[1], value[2], value[3]);
}

// The scalar part goes last, at index 3. The order and the count of four are a contract with the
// managed struct behind the pointer, so neither can change on this side alone.
void WriteQuaternion(const Quaternionf& value, float* out)
{
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
    out[3] = value.w;
}

// Used by the parameter calls that take a name. They hash first and then forward to the variant
// that takes an id, so both forms share one code path and the name is hashed before 'this' is
// checked.
int32_t HashOf(ManagedStringPtr name)
{
    return Animator::StringToHash(name);
}

// The Animator's parameter calls formats its report and shows nothing: the
// controller playables warn of their own failures.
void ReportParameterStatus(int32_t status)
{
    (void)status;
}

// ---- Component properties

ManagedBool Animator_get_logWarnings(ManagedObjectPtr self) { return This(self).GetLogWarnings(); }
// The managed bool is a raw byte, so it is compared with 0 rather than cast or tested for 1. A
// byte of 1 and a byte of 2 both arrive as true. The other bool setters do the same.
void Animator_set_logWarnings(ManagedObjectPtr self, ManagedBool value) { This(self).SetLogWarnings(value != 0); }
ManagedBool Animator_get_fireEvents(ManagedObjectPtr self) { return This(self).GetFireEvents(); }
void Animator_set_fireEvents(ManagedObjectPtr self, ManagedBool value) { This(self).SetFireEvents(value != 0); }
int32_t Animator_get_updateMode(ManagedObjectPtr self) { return This(self).GetUpdateMode(); }
// The mode crosses as a bare integer and no range test is made here; accepting or refusing a value
// is left to the Animator. The same holds for the culling mode.
void Animator_set_updateMode(ManagedObjectPtr self, int32_t mode) { This(self).SetUpdateMode(mode); }
int32_t Animator_get_cullingMode(ManagedObjectPtr self) { return This(self).GetCullingMode(); }
void Animator_set_cullingMode(ManagedObjectPtr self, int32_t mode) { This(self).SetCullingMode(mode); }
ManagedBool Animator_get_applyRootMotion(ManagedObjectPtr self) { return This(self).GetApplyRootMotion(); }
void Animator_set_applyRootMotion(ManagedObjectPtr self, ManagedBool value) { This(self).SetApplyRootMotion(value != 0); }
ManagedBool Animator_get_linearVelocityBlending(ManagedObjectPtr self) { return This(self).GetLinearVelocityBlending(); }
void Animator_set_linearVelocityBlending(ManagedObjectPtr self, ManagedBool value) { This(self).SetLinearVelocityBlending(value != 0); }
ManagedBool Animator_get_hasTransformHierarchy(ManagedObjectPtr self) { return This(self).GetHasTransformHierarchy(); }
ManagedBool Animator_get_allowConstantClipSamplingOptimization(ManagedObjectPtr self) { return This(self).GetAllowConstantClipSamplingOptimization(); }
void Animator_set_allowConstantClipSamplingOptimization(ManagedObjectPtr self, ManagedBool value)
{
    This(self).SetAllowConstantClipSamplingOptimization(value != 0);
}
float Animator_get_speed(ManagedObjectPtr self) { return This(self).GetSpeed(); }
void Animator_set_speed(ManagedObjectPtr self, float speed) { This(self).SetSpeed(speed); }
// The native pointer cannot be returned to a script as it is. Wrap supplies the managed object
// that stands for it, here and in the other getters that return an object.
ManagedObjectPtr Animator_get_avatar(ManagedObjectPtr self) { return Wrap(This(self).GetAvatar()); }
void Animator_set_avatar(ManagedObjectPtr self, ManagedObjectPtr avatar)
{
    // Converted with NativeOrNull and not with Self, because an absent avatar is an acceptable
    // value: it is handed on as a null pointer. Only 'this' has to be a live object.
    Avatar* native = NativeOrNull<Avatar>(avatar);
    This(self).SetAvatar(native);
}
ManagedObjectPtr Animator_get_runtimeAnimatorController(ManagedObjectPtr self) { return Wrap(This(self).GetRuntimeAnimatorController()); }
void Animator_set_runtimeAnimatorController(ManagedObjectPtr self, ManagedObjectPtr controller)
{
    // As with the avatar, a missing controller reaches the Animator as a null pointer instead of
    // raising, so a script can clear the controller by assigning null.
    RuntimeAnimatorController* native = NativeOrNull<RuntimeAnimatorController>(controller);
    This(self).SetRuntimeAnimatorController(native);
}
ManagedObjectPtr Animator_get_avatarRoot(ManagedObjectPtr self) { return Wrap(This(self).GetAvatarRoot()); }
ManagedBool Animator_get_layersAffectMassCenter(ManagedObjectPtr self) { return This(self).GetLayersAffectMassCenter(); }
void Animator_set_layersAffectMassCenter(ManagedObjectPtr self, ManagedBool value) { This(self).SetLayersAffectMassCenter(value != 0); }
ManagedBool Animator_get_stabilizeFeet(ManagedObjectPtr self) { return This(self).GetStabilizeFeet(); }
void Animator_set_stabilizeFeet(ManagedObjectPtr self, ManagedBool value) { This(self).SetStabilizeFeet(value != 0); }
float Animator_get_feetPivotActive(ManagedObjectPtr self) { return This(self).GetFeetPivotActive(); }
void Animator_set_feetPivotActive(ManagedObjectPtr self, float value) { This(self).SetFeetPivotActive(value); }
float Animator_get_pivotWeight(ManagedObjectPtr self) { return This(self).GetPivotWeight(); }
float Animator_get_gravityWeight(ManagedObjectPtr self) { return This(self).GetGravityWeight(); }
float Animator_get_humanScale(ManagedObjectPtr self) { return This(self).GetHumanScale(); }
float Animator_get_leftFeetBottomHeight(ManagedObjectPtr self) { return This(self).GetLeftFeetBottomHeight(); }
float Animator_get_rightFeetBottomHeight(ManagedObjectPtr self) { return This(self).GetRightFeetBottomHeight(); }
ManagedBool Animator_get_isInitialized(ManagedObjectPtr self) { return This(self).IsInitialized(); }
ManagedBool Animator_get_hasBoundPlayables(ManagedObjectPtr self) { return This(self).HasBoundPlayables(); }
ManagedBool Animator_get_isRootPositionOrRotationControlledByCurves(ManagedObjectPtr self)
{
    return This(self).IsRootPositionOrRotationControlledByCurves();
}
ManagedBool Animator_get_isHuman(ManagedObjectPtr self) { return This(self).IsHuman(); }
// The answer is purely whether the avatar is valid. The name scripts use is broader than the test
// behind it, and the transform hierarchy is not consulted here.
ManagedBool Animator_get_isOptimizable(ManagedObjectPtr self) { return This(self).IsAvatarValid(); }
ManagedBool Animator_get_hasRootMotion(ManagedObjectPtr self) { return This(self).HasRootMotion(); }
ManagedBool Animator_get_isMatchingTarget(ManagedObjectPtr self) { return This(self).IsMatchingTarget(); }
int32_t Animator_get_layerCount(ManagedObjectPtr self) { return This(self).GetLayerCount(); }
// No Animator is controlled from outside here; the arguments are not read.
ManagedBool Animator_IsControlled(ManagedObjectPtr, ManagedObjectPtr) { return 0; }

// ---- Root motion, body and targets

void Animator_INTERNAL_get_deltaPosition(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetDeltaPosition(), out); }
// The result goes through out because the managed side passes the address of its vector. The
// remaining vector and quaternion getters in this group follow the same pattern with three or four
// floats.
void Animator_INTERNAL_get_velocity(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetVelocity(), out); }
void Animator_INTERNAL_get_angularVelocity(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetAngularVelocity(), out); }
void Animator_INTERNAL_get_pivotPosition(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetPivotPosition(), out); }
void Animator_INTERNAL_get_targetPosition(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetTargetPosition(), out); }
void Animator_INTERNAL_get_rootPosition(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetRootPosition(), out); }
void Animator_INTERNAL_get_deltaRotation(ManagedObjectPtr self, float* out) { WriteQuaternion(This(self).GetDeltaRotation(), out); }
// Uses the Animator's script-facing operation, as the playbackTime getter further down does, while
// its neighbours call plainly named getters.
void Animator_INTERNAL_get_targetRotation(ManagedObjectPtr self, float* out) { WriteQuaternion(This(self).GetTargetRotationForScripts(), out); }
void Animator_INTERNAL_get_rootRotation(ManagedObjectPtr self, float* out) { WriteQuaternion(This(self).GetRootRotation(), out); }
void Animator_INTERNAL_set_rootPosition(ManagedObjectPtr self, const float* value) { This(self).SetRootPosition(ReadVector(value)); }
void Animator_INTERNAL_set_rootRotation(ManagedObjectPtr self, const float* value) { This(self).SetRootRotation(ReadQuaternion(value)); }
void Animator_GetBodyPositionInternal(ManagedObjectPtr self, float* out) { WriteVector(This(self).GetBodyPosition(), out); }
void Animator_SetBodyPositionInternal(ManagedObjectPtr self, const float* value) { This(self).SetBodyPosition(ReadVector(value)); }
void Animator_GetBodyRotationInternal(ManagedObjectPtr self, float* out) { WriteQuaternion(This(self).GetBodyRotation(), out); }
void Animator_SetBodyRotationInternal(ManagedObjectPtr self, const float* value) { This(self).SetBodyRotation(ReadQuaternion(value)); }
void Animator_ApplyBuiltinRootMotion(ManagedObjectPtr self) { This(self).ApplyBuiltinRootMotion(); }

// ---- Inverse kinematics and bones

void Animator_GetIKPositionInternal(ManagedObjectPtr self, int32_t goal, float* out) { WriteVector(This(self).GetIKPosition(goal), out); }
// The goal index is forwarded without a range test here, and the same is true of the other goal
// and hint calls. The value is a pointer to three floats, copied before the Animator sees it.
void Animator_SetIKPositionInternal(ManagedObjectPtr self, int32_t goal, const float* value) { This(self).SetIKPosition(goal, ReadVector(value)); }
void Animator_GetIKRotationInternal(ManagedObjectPtr self, int32_t goal, float* out) { WriteQuaternion(This(self).GetIKRotation(goal), out); }
void Animator_SetIKRotationInternal(ManagedObjectPtr self, int32_t goal, const float* value) { This(self).SetIKRotation(goal, ReadQuaternion(value)); }
float Animator_GetIKPositionWeightInternal(ManagedObjectPtr self, int32_t goal) { return This(self).GetIKPositionWeight(goal); }
void Animator_SetIKPositionWeightInternal(ManagedObjectPtr self, int32_t goal, float weight) { This(self).SetIKPositionWeight(goal, weight); }
float Animator_GetIKRotationWeightInternal(ManagedObjectPtr self, int32_t goal) { return This(self).GetIKRotationWeight(goal); }
void Animator_SetIKRotationWeightInternal(ManagedObjectPtr self, int32_t goal, float weight) { This(self).SetIKRotationWeight(goal, weight); }
void Animator_GetIKHintPositionInternal(ManagedObjectPtr self, int32_t hint, float* out) { WriteVector(This(self).GetIKHintPosition(hint), out); }
void Animator_SetIKHintPositionInternal(ManagedObjectPtr self, int32_t hint, const float* value) { This(self).SetIKHintPosition(hint, ReadVector(value)); }
// The words of this name are in a different order from its setter's, yet both work on the same
// hint weight. The table entry uses the same spelling, and it has to stay equal to the managed
// declaration or the call will not be found.
float Animator_GetHintWeightPositionInternal(ManagedObjectPtr self, int32_t hint) { return This(self).GetIKHintPositionWeight(hint); }
void Animator_SetIKHintPositionWeightInternal(ManagedObjectPtr self, int32_t hint, float weight) { This(self).SetIKHintPositionWeight(hint, weight); }
void Animator_SetLookAtPositionInternal(ManagedObjectPtr self, const float* value) { This(self).SetLookAtPosition(ReadVector(value)); }
// Component 1 body, 2 head, 3 eyes scaled by the weight; 0 the clamp as given.
void Animator_SetLookAtWeightInternal(ManagedObjectPtr self, float weight, float body, float head, float eyes, float clamp)
{
    // Resolved once, so a dead Animator raises before any of the four weights is written. With
    // weight 0.5, body 0.4, head 0.8, eyes 1.0 and clamp 0.3, the stored values are 0.2, 0.4, 0.5
    // and 0.3: the clamp is not multiplied.
    Animator& animator = This(self);
    animator.SetLookAtWeight(1, weight * body);
    animator.SetLookAtWeight(2, weight * head);
    animator.SetLookAtWeight(3, weight * eyes);
    animator.SetLookAtWeight(0, clamp);
}
ManagedBool Animator_CheckIfInIKPassInternal(ManagedObjectPtr self) { return This(self).CheckIfInIKPass(); }
// Ids outside the human bone table give no bone (the avatar's table is range-tested)
// and change nothing.
void Animator_SetBoneLocalRotationInternal(ManagedObjectPtr self, int32_t humanBoneID, const float* value)
{
    // The pointer must lead to four floats. The bone id goes through as given, since the range
    // test belongs to the avatar's table.
    This(self).SetBoneLocalRotation(humanBoneID, ReadQuaternion(value));
}
ManagedObjectPtr Animator_GetBoneTransformInternal(ManagedObjectPtr self, int32_t humanBoneID) { return Wrap(This(self).GetBoneTransform(humanBoneID)); }
ManagedBool Animator_IsBoneTransform(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    // A missing transform does not raise here. It becomes a null pointer, and the Animator's own
    // test gives the answer for it.
    Transform* native = NativeOrNull<Transform>(transform);
    return This(self).IsBoneTransform(native);
}

// ---- Parameters

void Animator_SetFloatID(ManagedObjectPtr self, int32_t id, float value)
{
    // The script call returns nothing, so the status ends here. Setters and getters alike compare
    // it with kParameterSucceeded and send anything else to ReportParameterStatus, which keeps the
    // handling of failures in one place.
    const int32_t status = This(self).SetFloat(id, value);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_SetFloatString(ManagedObjectPtr self, ManagedStringPtr name, float value)
{
    // The hash is the whole link between the name and the parameter; after this line the call is
    // identical to one made with an id, including what happens on failure.
    const int32_t id = HashOf(name);
    Animator_SetFloatID(self, id, value);
}
void Animator_SetFloatIDDamp(ManagedObjectPtr self, int32_t id, float value, float dampTime, float deltaTime)
{
    // The two extra arguments select the damped overload of SetFloat. The damping time and the
    // time step are both supplied by the script, and no frame time is read here.
    const int32_t status = This(self).SetFloat(id, value, dampTime, deltaTime);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_SetFloatStringDamp(ManagedObjectPtr self, ManagedStringPtr name, float value, float dampTime, float deltaTime)
{
    const int32_t id = HashOf(name);
    // Damp time and delta time are adjacent floats, so swapping them would still compile. Their
    // order has to stay the same from the managed declaration through to SetFloat.
    Animator_SetFloatIDDamp(self, id, value, dampTime, deltaTime);
}
float Animator_GetFloatID(ManagedObjectPtr self, int32_t id)
{
    // Set beforehand because the operation reports failure by status and the function returns
    // value either way. Without the initial 0 an unknown id could answer with an indeterminate
    // number.
    float value = 0.0f;
    const int32_t status = This(self).GetFloat(id, value);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
    return value;
}
float Animator_GetFloatString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    return Animator_GetFloatID(self, id);
}
void Animator_SetIntegerID(ManagedObjectPtr self, int32_t id, int32_t value)
{
    const int32_t status = This(self).SetInteger(id, value);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_SetIntegerString(ManagedObjectPtr self, ManagedStringPtr name, int32_t value)
{
    const int32_t id = HashOf(name);
    Animator_SetIntegerID(self, id, value);
}
int32_t Animator_GetIntegerID(ManagedObjectPtr self, int32_t id)
{
    // Initialised for the same reason as in the float getter: the failure path returns this
    // variable too.
    int32_t value = 0;
    const int32_t status = This(self).GetInteger(id, value);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
    return value;
}
int32_t Animator_GetIntegerString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    return Animator_GetIntegerID(self, id);
}
void Animator_SetBoolID(ManagedObjectPtr self, int32_t id, ManagedBool value)
{
    // Normalised to a real bool before the call, so the parameter never receives a raw byte such
    // as 2.
    const int32_t status = This(self).SetBool(id, value != 0);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_SetBoolString(ManagedObjectPtr self, ManagedStringPtr name, ManagedBool value)
{
    const int32_t id = HashOf(name);
    Animator_SetBoolID(self, id, value);
}
ManagedBool Animator_GetBoolID(ManagedObjectPtr self, int32_t id)
{
    // A genuine bool is needed because GetBool fills in a bool by reference and the one-byte
    // managed type cannot bind to it. The return converts it back, giving exactly 0 or 1.
    bool value = false;
    const int32_t status = This(self).GetBool(id, value);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
    return value;
}
ManagedBool Animator_GetBoolString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    return Animator_GetBoolID(self, id);
}
void Animator_SetTriggerID(ManagedObjectPtr self, int32_t id)
{
    // A trigger call carries no value, so the id is the only input. Setting and resetting are
    // separate operations with separate statuses, both handled like the other setters.
    const int32_t status = This(self).SetTrigger(id);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_SetTriggerString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    Animator_SetTriggerID(self, id);
}
void Animator_ResetTriggerID(ManagedObjectPtr self, int32_t id)
{
    const int32_t status = This(self).ResetTrigger(id);
    if (status != kParameterSucceeded)
        ReportParameterStatus(status);
}
void Animator_ResetTriggerString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    Animator_ResetTriggerID(self, id);
}
ManagedBool Animator_IsParameterControlledByCurveID(ManagedObjectPtr self, int32_t id)
{
    // The operation answers with a status code, not a truth value. Only the one code for curve
    // control gives true; every other code, success and failure included, gives false. Returning
    // the status directly would turn any nonzero code into true.
    return This(self).IsParameterControlledByCurve(id) == kParameterControlledByCurve;
}
ManagedBool Animator_IsParameterControlledByCurveString(ManagedObjectPtr self, ManagedStringPtr name)
{
    const int32_t id = HashOf(name);
    return Animator_IsParameterControlledByCurveID(self, id);
}
// Needs no Animator, so there is no 'this' to check. It is the same function HashOf uses, which is
// why an id computed once by a script reaches the same parameter as the call that takes the name.
int32_t Animator_StringToHash(ManagedStringPtr name) { return Animator::StringToHash(name); }
// The count is the size of the same list that get_parameters copies out, so the two agree for an
// unchanged Animator. The size is narrowed to the 32-bit integer the script expects.
int32_t Animator_get_parameterCount(ManagedObjectPtr self) { return int32_t(This(self).GetParameters().size()); }
// A parameter record into a new managed AnimatorControllerParameter: name, type and
// the three defaults, no controller.
ManagedObjectPtr ParameterToManaged(const AnimatorControllerParameter& parameter, ManagedClassPtr klass)
{
    // The managed object is created first and filled afterwards, since ToManaged writes into an
    // existing object. The class must not be null; get_parameters makes sure of that before
    // calling.
    ManagedObjectPtr managed = scripting::CreateObject(klass);
    AnimatorControllerParameter::ToManaged(parameter, managed);
    return managed;
}

ManagedArrayPtr Animator_get_parameters(ManagedObjectPtr self)
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    // The class table itself may be absent, so it is tested before it is indexed. Both cases, no
    // table and no class in it, end as the same null and are handled by a single raise.
    ManagedClassPtr parameterClass = classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter] : nullptr;
    // Resolved before the class is judged, so a dead Animator is reported as such even when the
    // class is missing too. Both raises also come before the vector below exists.
    Animator& animator = This(self);
    if (parameterClass == nullptr)
        scripting::RaiseQuarnException("Cannot unmarshal. No scripting class type for element!");
    ManagedArrayPtr array = nullptr;
    {
        // A local vector that the loop can index while managed objects are being created. The
        // inner block ends its life before the function returns the array, which is declared
        // outside for that reason.
        const std::vector<AnimatorControllerParameter> parameters = animator.GetParameters();
        // The element size is that of a reference, because each parameter is a separate managed
        // object. With no parameters the result is an array of length 0, not null.
        array = scripting::CreateArray(parameterClass, sizeof(ManagedObjectPtr), int32_t(parameters.size()));
        // Each pass creates one object and stores it through the runtime's element setter. The
        // index in the array equals the index in the list, so scripts see the parameters in the
        // Animator's order.
        for (size_t i = 0; i < parameters.size(); ++i)
            scripting::SetArrayObjectElement(array, int32_t(i), ParameterToManaged(parameters[i], parameterClass));
    }
    return array;
}

// ---- Layers, states, transitions and clips

float Animator_GetLayerWeight(ManagedObjectPtr self, int32_t layer) { return This(self).GetLayerWeight(layer); }
void Animator_SetLayerWeight(ManagedObjectPtr self, int32_t layer, float weight) { This(self).SetLayerWeight(layer, weight); }
ManagedStringPtr Animator_GetLayerName(ManagedObjectPtr self, int32_t layer)
{
    // Kept as a reference so that the liveness check is finished before the name is fetched and
    // turned into a managed string.
    Animator& animator = This(self);
    return ReturnString(animator.GetLayerName(layer));
}
int32_t Animator_GetLayerIndex(ManagedObjectPtr self, ManagedStringPtr name)
{
    Animator& animator = This(self);
    // The marshalled string is a temporary that lives to the end of this statement, so the pointer
    // from c_str is valid for the whole call and must not be kept. The Animator is resolved above,
    // before the temporary exists.
    return animator.GetLayerIndex(MarshalledString(name).c_str());
}
AnimatorStateInfo Animator_GetCurrentAnimatorStateInfo(ManagedObjectPtr self, int32_t layer)
{
    AnimatorStateInfo info;
    // The second argument selects which state is described: 0 for the current one here and 1 for
    // the next one in the function below. This differs from the clip-info calls, which take a bool
    // that is true for current.
    This(self).GetAnimatorStateInfo(layer, 0, info);
    return info;
}
AnimatorStateInfo Animator_GetNextAnimatorStateInfo(ManagedObjectPtr self, int32_t layer)
{
    AnimatorStateInfo info;
    // Index 1 asks for the state being moved to. The filled struct is returned by value, so its
    // layout has to match the managed struct of the same name.
    This(self).GetAnimatorStateInfo(layer, 1, info);
    return info;
}
void Animator_GetAnimatorTransitionInfo(ManagedObjectPtr self, int32_t layer, AnimatorTransitionInfo* out)
{
    // Filled locally and copied to out as the last step. If the Animator check raises, the
    // caller's struct keeps its previous contents.
    AnimatorTransitionInfo info;
    This(self).GetAnimatorTransitionInfo(layer, info);
    *out = info;
}
ManagedBool Animator_IsInTransition(ManagedObjectPtr self, int32_t layer) { return This(self).IsInTransition(layer); }
ManagedBool Animator_HasState(ManagedObjectPtr self, int32_t layer, int32_t stateID) { return This(self).HasState(layer, stateID); }
ManagedStringPtr Animator_ResolveHash(ManagedObjectPtr self, int32_t hash)
{
    // Resolved first, as in GetLayerName, so the text is only produced for a live Animator.
    Animator& animator = This(self);
    return ReturnString(animator.ResolveHash(hash));
}
// Here true means the current state and false the next one. Take care when copying from the
// state-info calls, where the current state is number 0.
int32_t Animator_GetCurrentAnimatorClipInfoCount(ManagedObjectPtr self, int32_t layer) { return This(self).GetAnimatorClipInfoCount(layer, true); }
int32_t Animator_GetNextAnimatorClipInfoCount(ManagedObjectPtr self, int32_t layer) { return This(self).GetAnimatorClipInfoCount(layer, false); }

// Returns a usable class or does not return, so its callers do not test the result. They call it
// before building their native list, which means a raise has nothing to leave behind.
ManagedClassPtr ClipInfoClass()
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ManagedClassPtr klass = classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimatorClipInfoClass] : nullptr;
    if (klass == nullptr)
        scripting::RaiseQuarnException("Cannot unmarshal. No scripting class type for element!");
    return klass;
}

ManagedArrayPtr ClipInfoArray(ManagedObjectPtr self, int32_t layer, bool current)
{
    // The order is deliberate: first the Animator, then the class, and only then the temporary
    // list. Both steps that may raise are over before any temporary memory is taken.
    Animator& animator = This(self);
    ManagedClassPtr klass = ClipInfoClass();
    ManagedArrayPtr array = nullptr;
    {
        // Scratch memory for the native records. The block closes before the return, so the list
        // is released while the managed array goes on to the script.
        dynamic_array<AnimatorClipInfo> infos(kMemTempAlloc);
        animator.GetAnimatorClipInfo(layer, current, infos);
        // The elements are structs stored inline, so the element size is that of the whole record
        // and not of a reference as in the parameter array. A layer with no clips gives an array
        // of length 0.
        array = scripting::CreateArray(klass, sizeof(AnimatorClipInfo), int32_t(infos.size()));
        for (size_t i = 0; i < infos.size(); ++i)
        {
            // The engine's record is converted to the script's form before copying; copying
            // infos[i] directly would skip that step.
            const AnimatorClipInfo info = ToScriptAnimatorClipInfo(infos[i]);
            // Copied as raw bytes into the element's slot, which is correct only while the native
            // struct and the managed one have the same size and field layout. The same size is
            // used for creating the array and for finding the slot.
            memcpy(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(AnimatorClipInfo)), &info, sizeof(info));
        }
    }
    return array;
}

ManagedArrayPtr Animator_GetCurrentAnimatorClipInfo(ManagedObjectPtr self, int32_t layer) { return ClipInfoArray(self, layer, true); }
ManagedArrayPtr Animator_GetNextAnimatorClipInfo(ManagedObjectPtr self, int32_t layer) { return ClipInfoArray(self, layer, false); }

// The list's item array, count and version, written in place: a longer array than
// needed is kept (its tail untouched), a shorter one replaced by one of the count. A
// null list is refused as a null argument.
void Animator_GetAnimatorClipInfoInternal(ManagedObjectPtr self, int32_t layer, ManagedBool isCurrent, ManagedObjectPtr list)
{
    // Tested before 'this', so a call with both a null list and a dead Animator reports the list.
    // The class lookup below also needs an object to start from.
    if (list == nullptr)
        scripting::RaiseArgumentNullException("clips");
    Animator& animator = This(self);
    ManagedClassPtr klass = ClipInfoClass();
    ManagedClassPtr listClass = scripting::GetObjectClass(list);
    // These are the private field names of the standard generic List. They are looked up by name
    // on the class of the object received, so nothing here fixes their offsets, but the names
    // themselves are a dependency on the class library.
    ManagedFieldPtr itemsField = scripting::GetClassField(listClass, "_items");
    ManagedFieldPtr sizeField = scripting::GetClassField(listClass, "_size");
    ManagedFieldPtr versionField = scripting::GetClassField(listClass, "_version");
    // All three must be found before anything is written. A list with only some of its fields
    // updated would have a count that disagrees with its items.
    if (itemsField == nullptr || sizeField == nullptr || versionField == nullptr)
        scripting::RaiseArgumentException("clips is no list of AnimatorClipInfo");
    // The field offsets are counted from the start of the object, so the list's own address is the
    // base. The three pointers below lead into the live object, and writing through them changes
    // the script's list directly.
    char* base = reinterpret_cast<char*>(list);
    ManagedArrayPtr* items = reinterpret_cast<ManagedArrayPtr*>(base + scripting::GetFieldOffset(itemsField));
    int32_t* size = reinterpret_cast<int32_t*>(base + scripting::GetFieldOffset(sizeField));
    int32_t* version = reinterpret_cast<int32_t*>(base + scripting::GetFieldOffset(versionField));
    dynamic_array<AnimatorClipInfo> infos(kMemTempAlloc);
    // Unlike the two calls that return arrays, one function serves both states and the script
    // chooses by the flag. The records are gathered completely before the list is altered.
    animator.GetAnimatorClipInfo(layer, isCurrent != 0, infos);
    const int32_t count = int32_t(infos.size());
    // With room for 4 and 2 clips, the array stays and two slots are written; with room for 4 and
    // 6 clips, a new array of exactly 6 takes its place. Reusing the array lets a script poll with
    // the same list without a new allocation each time.
    if (*items == nullptr || scripting::GetArrayLength(*items) < count)
    {
        ManagedArrayPtr replacement = scripting::CreateArray(klass, sizeof(AnimatorClipInfo), count);
        // Stored through the runtime's field setter, since this is a reference inside a managed
        // object. The items pointer addresses the field and not the old array, so the loop below
        // finds the replacement through it.
        scripting::SetFieldValue(list, itemsField, replacement);
    }
    // Only the first count slots are written, and *items is read again on each pass. The size and
    // version follow once the elements are in place; raising the version makes an enumerator
    // already running over the list notice the change, as it does after a normal edit.
    for (int32_t i = 0; i < count; ++i)
    {
        const AnimatorClipInfo info = ToScriptAnimatorClipInfo(infos[size_t(i)]);
        memcpy(scripting::GetArrayElementAddress(*items, i, sizeof(AnimatorClipInfo)), &info, sizeof(info));
    }
    *size = count;
    *version += 1;
}

// Works from an instance id alone, so there is no Animator to check. The template argument names
// the object type expected behind the id.
ManagedObjectPtr ClipInfo_ClipInstanceToScriptingObject(int32_t instanceID) { return WrapInstanceID<AnimationClip>(instanceID); }

// ---- Playing

void Animator_CrossFade(ManagedObjectPtr self, int32_t stateHash, float duration, int32_t layer, float time, float transitionTime)
{
    // The arguments are reordered: the script gives hash, duration, layer, time, while GotoState
    // takes layer, hash, time, duration. Both orders mix integers and floats of the same types, so
    // a slip would compile and play the wrong thing.
    This(self).GotoState(layer, stateHash, time, duration, transitionTime);
}
void Animator_CrossFadeInFixedTime(ManagedObjectPtr self, int32_t stateHash, float duration, int32_t layer, float time, float transitionTime)
{
    // The same reordering as in CrossFade, directed to the operation for fixed time. The two
    // functions differ only in which operation receives the values.
    This(self).GotoStateInFixedTime(layer, stateHash, time, duration, transitionTime);
}
// Playing a state is a cross-fade with duration 0 and transition time 0, so both calls share the
// Animator's single entry point for changing state.
void Animator_Play(ManagedObjectPtr self, int32_t stateHash, int32_t layer, float time) { This(self).GotoState(layer, stateHash, time, 0.0f, 0.0f); }
void Animator_PlayInFixedTime(ManagedObjectPtr self, int32_t stateHash, int32_t layer, float time)
{
    // The fixed-time counterpart of Play, again with both transition values at zero.
    This(self).GotoStateInFixedTime(layer, stateHash, time, 0.0f, 0.0f);
}
void Animator_Update(ManagedObjectPtr self, float deltaTime) { This(self).Update(deltaTime); }
// The flag is fixed to true for scripts; the managed call has no argument through which to choose
// otherwise.
void Animator_Rebind(ManagedObjectPtr self) { This(self).Rebind(true); }
void Animator_ClearInternalControllerPlayable(ManagedObjectPtr self) { This(self).ClearInternalControllerPlayable(); }
// The graph record {handle, version}: zeroed before the check, the own graph's when it
// is valid.
struct ManagedGraphRecord
{
    // The pointer comes first and the version second, matching the managed record that out refers
    // to. Changing the order or the types would make scripts read the wrong bytes.
    void* handle;
    int32_t version;
};
void Animator_InternalGetCurrentGraph(ManagedObjectPtr self, ManagedGraphRecord* out)
{
    // A null handle with version 0 stands for no graph. Because it is written first, the caller's
    // record holds that and not leftovers, even if the next check raises.
    out->handle = nullptr;
    out->version = 0;
    const PlayableGraphHandle& graph = This(self).GetGraph();
    // Handle and version are copied together and only for a valid graph. The version travels with
    // the pointer so that a handle can be told apart from a later use of the same node.
    if (graph.IsValid())
    {
        out->handle = graph.node;
        out->version = graph.version;
    }
}
void Animator_SetTarget(ManagedObjectPtr self, int32_t target, float normalizedTime) { This(self).SetTarget(target, normalizedTime); }
void Animator_MatchTarget(ManagedObjectPtr self, const float* position, const float* rotation, int32_t target, const float* weightMask, float startTime,
    float targetTime)
{
    // The mask is four floats: the first three go on as a vector and the fourth as a number of its
    // own. The pointer must therefore lead to four readable floats, although ReadVector takes only
    // three.
    This(self).MatchTarget(ReadVector(position), ReadQuaternion(rotation), target, ReadVector(weightMask), weightMask[3], startTime, targetTime);
}
void Animator_InterruptMatchTarget(ManagedObjectPtr self, ManagedBool complete) { This(self).InterruptMatchTarget(complete != 0); }

// ---- Recording and playback

void Animator_StartRecording(ManagedObjectPtr self, int32_t frameCount) { This(self).StartRecording(frameCount); }
void Animator_StopRecording(ManagedObjectPtr self) { This(self).StopRecording(); }
void Animator_StartPlayback(ManagedObjectPtr self) { This(self).StartPlayback(); }
void Animator_StopPlayback(ManagedObjectPtr self) { This(self).StopPlayback(); }
// The getter uses the operation meant for scripts, while the setter next to it uses the plain one,
// so the two are not simply a read and a write of one field at this level.
float Animator_get_playbackTime(ManagedObjectPtr self) { return This(self).GetPlaybackTimeForScripts(); }
void Animator_set_playbackTime(ManagedObjectPtr self, float time) { This(self).SetPlaybackTime(time); }
float Animator_get_recorderStartTime(ManagedObjectPtr self) { return This(self).GetRecorderStartTime(); }
float Animator_get_recorderStopTime(ManagedObjectPtr self) { return This(self).GetRecorderStopTime(); }
// The recorder's times are its own; setting them has no effect.
void Animator_set_recorderStartTime(ManagedObjectPtr self, float) { This(self); }
// Called for its check alone: the time is ignored, but a null or destroyed Animator still raises
// as it would for any other property.
void Animator_set_recorderStopTime(ManagedObjectPtr self, float) { This(self); }
int32_t Animator_get_recorderMode(ManagedObjectPtr self) { return This(self).GetRecorderMode(); }

// ---- State machine behaviours and statistics

// The ids' wrappers in a new array of the class; an id without a wrapper raises.
ManagedArrayPtr BehaviourArray(ManagedClassPtr klass, const dynamic_array<int32_t>& ids)
{
    // Up to 249 references are held on the stack, which is 249 * 8 = 1992 bytes with 8-byte
    // pointers. Raising the number enlarges the stack frame of each call, even for lists with a
    // single entry.
    constexpr size_t kStackElements = 249;
    ManagedObjectPtr stackBuffer[kStackElements];
    ManagedObjectPtr* wrappers = stackBuffer;
    // Stays null unless the list is too long for the stack buffer. It is kept apart from wrappers
    // so that the frees below never receive the address of the stack buffer.
    ManagedObjectPtr* heap = nullptr;
    // The comparison is strict: 249 ids still fit on the stack and 250 go to the heap. In the
    // second case both pointers refer to the allocation.
    if (ids.size() > kStackElements)
        wrappers = heap = static_cast<ManagedObjectPtr*>(MallocWithLabel(sizeof(ManagedObjectPtr) * ids.size(), 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    // All wrappers are resolved before the managed array is created, so a failing id ends the call
    // without a partly filled array.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // Id 0 means no object and is turned into null without a lookup. It then takes the same
        // failure path as an id whose lookup finds nothing.
        wrappers[i] = ids[i] != 0 ? WrapInstanceID(ids[i]) : nullptr;
        if (wrappers[i] == nullptr)
        {
            // Released before the raise because control does not come back from it; the free at
            // the end of the function would not be reached.
            FreeWithLabel(heap, kMemTempAlloc);
            scripting::RaiseNullReferenceException("(null)");
        }
    }
    // The array has the class the script asked for, not a common base, so it can be used as an
    // array of that type. An empty id list skips both loops and gives an array of length 0.
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(ManagedObjectPtr), int32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), wrappers[i]);
    // Reached on the normal path only. By now the references have been copied into the managed
    // array and the buffer is no longer needed.
    FreeWithLabel(heap, kMemTempAlloc);
    return array;
}

ManagedObjectPtr Animator_GetBehaviour(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    // A missing type is reported before the Animator is looked at, and the class lookup on the
    // next line depends on it. The other two behaviour calls begin the same way.
    scripting::RaiseIfNullTypeArgument(type);
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    return Wrap(This(self).GetBehaviour(klass));
}
ManagedArrayPtr Animator_InternalGetBehaviours(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    scripting::RaiseIfNullTypeArgument(type);
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    Animator& animator = This(self);
    // Gathered from the whole Animator, with no restriction to a state or layer; the variant with
    // a key narrows the search.
    dynamic_array<int32_t> ids = animator.GetBehaviours(klass);
    ManagedArrayPtr array = nullptr;
    {
        dynamic_array<int32_t> list(kMemTempAlloc);
        // The ids change places with an empty list that belongs to the inner block, so the block's
        // end disposes of the list they were moved to before the array is returned.
        list.swap(ids);
        array = BehaviourArray(klass, list);
    }
    return array;
}
ManagedArrayPtr Animator_InternalGetBehavioursByKey(ManagedObjectPtr self, int32_t fullPathHash, int32_t layer, ManagedTypeObjectPtr type)
{
    scripting::RaiseIfNullTypeArgument(type);
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    Animator& animator = This(self);
    ManagedArrayPtr array = nullptr;
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        // The script's hash is signed and the lookup's is unsigned. The cast keeps the bits, so -1
        // becomes 4294967295, and a hash with its top bit set still finds its state.
        animator.GetBehavioursByKey(uint32_t(fullPathHash), layer, ids);
        array = BehaviourArray(klass, ids);
    }
    return array;
}
ManagedStringPtr Animator_GetStats(ManagedObjectPtr self)
{
    Animator& animator = This(self);
    return ReturnString(animator.GetStats());
}

// Each row ties the full managed name to the function that serves it, and the text must match the
// managed declaration exactly. Calls that pass vectors, quaternions or the graph record by address
// have an INTERNAL_ prefix in their managed name, which the native function may lack. The compiler
// cannot check a signature against the managed side, so the argument lists have to be kept equal
// by hand.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.Animator::get_logWarnings", Fn(Animator_get_logWarnings)},
    {"QuarnEngine.Animator::set_logWarnings", Fn(Animator_set_logWarnings)},
    {"QuarnEngine.Animator::get_fireEvents", Fn(Animator_get_fireEvents)},
    {"QuarnEngine.Animator::set_fireEvents", Fn(Animator_set_fireEvents)},
    {"QuarnEngine.Animator::get_updateMode", Fn(Animator_get_updateMode)},
    {"QuarnEngine.Animator::set_updateMode", Fn(Animator_set_updateMode)},
    {"QuarnEngine.Animator::get_cullingMode", Fn(Animator_get_cullingMode)},
    {"QuarnEngine.Animator::set_cullingMode", Fn(Animator_set_cullingMode)},
    {"QuarnEngine.Animator::get_applyRootMotion", Fn(Animator_get_applyRootMotion)},
    {"QuarnEngine.Animator::set_applyRootMotion", Fn(Animator_set_applyRootMotion)},
    {"QuarnEngine.Animator::get_linearVelocityBlending", Fn(Animator_get_linearVelocityBlending)},
    {"QuarnEngine.Animator::set_linearVelocityBlending", Fn(Animator_set_linearVelocityBlending)},
    {"QuarnEngine.Animator::get_hasTransformHierarchy", Fn(Animator_get_hasTransformHierarchy)},
    {"QuarnEngine.Animator::get_allowConstantClipSamplingOptimization", Fn(Animator_get_allowConstantClipSamplingOptimization)},
    {"QuarnEngine.Animator::set_allowConstantClipSamplingOptimization", Fn(Animator_set_allowConstantClipSamplingOptimization)},
    {"QuarnEngine.Animator::get_speed", Fn(Animator_get_speed)},
    {"QuarnEngine.Animator::set_speed", Fn(Animator_set_speed)},
    {"QuarnEngine.Animator::get_avatar", Fn(Animator_get_avatar)},
    {"QuarnEngine.Animator::set_avatar", Fn(Animator_set_avatar)},
    {"QuarnEngine.Animator::get_runtimeAnimatorController", Fn(Animator_get_runtimeAnimatorController)},
    {"QuarnEngine.Animator::set_runtimeAnimatorController", Fn(Animator_set_runtimeAnimatorController)},
    {"QuarnEngine.Animator::get_avatarRoot", Fn(Animator_get_avatarRoot)},
    {"QuarnEngine.Animator::get_layersAffectMassCenter", Fn(Animator_get_layersAffectMassCenter)},
    {"QuarnEngine.Animator::set_layersAffectMassCenter", Fn(Animator_set_layersAffectMassCenter)},
    {"QuarnEngine.Animator::get_stabilizeFeet", Fn(Animator_get_stabilizeFeet)},
    {"QuarnEngine.Animator::set_stabilizeFeet", Fn(Animator_set_stabilizeFeet)},
    {"QuarnEngine.Animator::get_feetPivotActive", Fn(Animator_get_feetPivotActive)},
    {"QuarnEngine.Animator::set_feetPivotActive", Fn(Animator_set_feetPivotActive)},
    {"QuarnEngine.Animator::get_pivotWeight", Fn(Animator_get_pivotWeight)},
    {"QuarnEngine.Animator::get_gravityWeight", Fn(Animator_get_gravityWeight)},
    {"QuarnEngine.Animator::get_humanScale", Fn(Animator_get_humanScale)},
    {"QuarnEngine.Animator::get_leftFeetBottomHeight", Fn(Animator_get_leftFeetBottomHeight)},
    {"QuarnEngine.Animator::get_rightFeetBottomHeight", Fn(Animator_get_rightFeetBottomHeight)},
    {"QuarnEngine.Animator::get_isInitialized", Fn(Animator_get_isInitialized)},
    {"QuarnEngine.Animator::get_hasBoundPlayables", Fn(Animator_get_hasBoundPlayables)},
    {"QuarnEngine.Animator::get_isRootPositionOrRotationControlledByCurves", Fn(Animator_get_isRootPositionOrRotationControlledByCurves)},
    {"QuarnEngine.Animator::get_isHuman", Fn(Animator_get_isHuman)},
    {"QuarnEngine.Animator::get_isOptimizable", Fn(Animator_get_isOptimizable)},
    {"QuarnEngine.Animator::get_hasRootMotion", Fn(Animator_get_hasRootMotion)},
    {"QuarnEngine.Animator::get_isMatchingTarget", Fn(Animator_get_isMatchingTarget)},
    {"QuarnEngine.Animator::get_layerCount", Fn(Animator_get_layerCount)},
    {"QuarnEngine.Animator::IsControlled", Fn(Animator_IsControlled)},
    {"QuarnEngine.Animator::INTERNAL_get_deltaPosition", Fn(Animator_INTERNAL_get_deltaPosition)},
    {"QuarnEngine.Animator::INTERNAL_get_velocity", Fn(Animator_INTERNAL_get_velocity)},
    {"QuarnEngine.Animator::INTERNAL_get_angularVelocity", Fn(Animator_INTERNAL_get_angularVelocity)},
    {"QuarnEngine.Animator::INTERNAL_get_pivotPosition", Fn(Animator_INTERNAL_get_pivotPosition)},
    {"QuarnEngine.Animator::INTERNAL_get_targetPosition", Fn(Animator_INTERNAL_get_targetPosition)},
    {"QuarnEngine.Animator::INTERNAL_get_rootPosition", Fn(Animator_INTERNAL_get_rootPosition)},
    {"QuarnEngine.Animator::INTERNAL_get_deltaRotation", Fn(Animator_INTERNAL_get_deltaRotation)},
    {"QuarnEngine.Animator::INTERNAL_get_targetRotation", Fn(Animator_INTERNAL_get_targetRotation)},
    {"QuarnEngine.Animator::INTERNAL_get_rootRotation", Fn(Animator_INTERNAL_get_rootRotation)},
    {"QuarnEngine.Animator::INTERNAL_set_rootPosition", Fn(Animator_INTERNAL_set_rootPosition)},
    {"QuarnEngine.Animator::INTERNAL_set_rootRotation", Fn(Animator_INTERNAL_set_rootRotation)},
    {"QuarnEngine.Animator::INTERNAL_CALL_GetBodyPositionInternal", Fn(Animator_GetBodyPositionInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetBodyPositionInternal", Fn(Animator_SetBodyPositionInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_GetBodyRotationInternal", Fn(Animator_GetBodyRotationInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetBodyRotationInternal", Fn(Animator_SetBodyRotationInternal)},
    {"QuarnEngine.Animator::ApplyBuiltinRootMotion", Fn(Animator_ApplyBuiltinRootMotion)},
    {"QuarnEngine.Animator::INTERNAL_CALL_GetIKPositionInternal", Fn(Animator_GetIKPositionInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetIKPositionInternal", Fn(Animator_SetIKPositionInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_GetIKRotationInternal", Fn(Animator_GetIKRotationInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetIKRotationInternal", Fn(Animator_SetIKRotationInternal)},
    {"QuarnEngine.Animator::GetIKPositionWeightInternal", Fn(Animator_GetIKPositionWeightInternal)},
    {"QuarnEngine.Animator::SetIKPositionWeightInternal", Fn(Animator_SetIKPositionWeightInternal)},
    {"QuarnEngine.Animator::GetIKRotationWeightInternal", Fn(Animator_GetIKRotationWeightInternal)},
    {"QuarnEngine.Animator::SetIKRotationWeightInternal", Fn(Animator_SetIKRotationWeightInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_GetIKHintPositionInternal", Fn(Animator_GetIKHintPositionInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetIKHintPositionInternal", Fn(Animator_SetIKHintPositionInternal)},
    {"QuarnEngine.Animator::GetHintWeightPositionInternal", Fn(Animator_GetHintWeightPositionInternal)},
    {"QuarnEngine.Animator::SetIKHintPositionWeightInternal", Fn(Animator_SetIKHintPositionWeightInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetLookAtPositionInternal", Fn(Animator_SetLookAtPositionInternal)},
    {"QuarnEngine.Animator::SetLookAtWeightInternal", Fn(Animator_SetLookAtWeightInternal)},
    {"QuarnEngine.Animator::CheckIfInIKPassInternal", Fn(Animator_CheckIfInIKPassInternal)},
    {"QuarnEngine.Animator::INTERNAL_CALL_SetBoneLocalRotationInternal", Fn(Animator_SetBoneLocalRotationInternal)},
    {"QuarnEngine.Animator::GetBoneTransformInternal", Fn(Animator_GetBoneTransformInternal)},
    {"QuarnEngine.Animator::IsBoneTransform", Fn(Animator_IsBoneTransform)},
    {"QuarnEngine.Animator::SetFloatID", Fn(Animator_SetFloatID)},
    {"QuarnEngine.Animator::SetFloatString", Fn(Animator_SetFloatString)},
    {"QuarnEngine.Animator::SetFloatIDDamp", Fn(Animator_SetFloatIDDamp)},
    {"QuarnEngine.Animator::SetFloatStringDamp", Fn(Animator_SetFloatStringDamp)},
    {"QuarnEngine.Animator::GetFloatID", Fn(Animator_GetFloatID)},
    {"QuarnEngine.Animator::GetFloatString", Fn(Animator_GetFloatString)},
    {"QuarnEngine.Animator::SetIntegerID", Fn(Animator_SetIntegerID)},
    {"QuarnEngine.Animator::SetIntegerString", Fn(Animator_SetIntegerString)},
    {"QuarnEngine.Animator::GetIntegerID", Fn(Animator_GetIntegerID)},
    {"QuarnEngine.Animator::GetIntegerString", Fn(Animator_GetIntegerString)},
    {"QuarnEngine.Animator::SetBoolID", Fn(Animator_SetBoolID)},
    {"QuarnEngine.Animator::SetBoolString", Fn(Animator_SetBoolString)},
    {"QuarnEngine.Animator::GetBoolID", Fn(Animator_GetBoolID)},
    {"QuarnEngine.Animator::GetBoolString", Fn(Animator_GetBoolString)},
    {"QuarnEngine.Animator::SetTriggerID", Fn(Animator_SetTriggerID)},
    {"QuarnEngine.Animator::SetTriggerString", Fn(Animator_SetTriggerString)},
    {"QuarnEngine.Animator::ResetTriggerID", Fn(Animator_ResetTriggerID)},
    {"QuarnEngine.Animator::ResetTriggerString", Fn(Animator_ResetTriggerString)},
    {"QuarnEngine.Animator::IsParameterControlledByCurveID", Fn(Animator_IsParameterControlledByCurveID)},
    {"QuarnEngine.Animator::IsParameterControlledByCurveString", Fn(Animator_IsParameterControlledByCurveString)},
    {"QuarnEngine.Animator::StringToHash", Fn(Animator_StringToHash)},
    {"QuarnEngine.Animator::get_parameterCount", Fn(Animator_get_parameterCount)},
    {"QuarnEngine.Animator::get_parameters", Fn(Animator_get_parameters)},
    {"QuarnEngine.Animator::GetLayerWeight", Fn(Animator_GetLayerWeight)},
    {"QuarnEngine.Animator::SetLayerWeight", Fn(Animator_SetLayerWeight)},
    {"QuarnEngine.Animator::GetLayerName", Fn(Animator_GetLayerName)},
    {"QuarnEngine.Animator::GetLayerIndex", Fn(Animator_GetLayerIndex)},
    {"QuarnEngine.Animator::GetCurrentAnimatorStateInfo", Fn(Animator_GetCurrentAnimatorStateInfo)},
    {"QuarnEngine.Animator::GetNextAnimatorStateInfo", Fn(Animator_GetNextAnimatorStateInfo)},
    {"QuarnEngine.Animator::GetAnimatorTransitionInfo", Fn(Animator_GetAnimatorTransitionInfo)},
    {"QuarnEngine.Animator::IsInTransition", Fn(Animator_IsInTransition)},
    {"QuarnEngine.Animator::HasState", Fn(Animator_HasState)},
    {"QuarnEngine.Animator::ResolveHash", Fn(Animator_ResolveHash)},
    {"QuarnEngine.Animator::GetCurrentAnimatorClipInfoCount", Fn(Animator_GetCurrentAnimatorClipInfoCount)},
    {"QuarnEngine.Animator::GetNextAnimatorClipInfoCount", Fn(Animator_GetNextAnimatorClipInfoCount)},
    {"QuarnEngine.Animator::GetCurrentAnimatorClipInfo", Fn(Animator_GetCurrentAnimatorClipInfo)},
    {"QuarnEngine.Animator::GetNextAnimatorClipInfo", Fn(Animator_GetNextAnimatorClipInfo)},
    {"QuarnEngine.Animator::GetAnimatorClipInfoInternal", Fn(Animator_GetAnimatorClipInfoInternal)},
    {"QuarnEngine.AnimatorClipInfo::ClipInstanceToScriptingObject", Fn(ClipInfo_ClipInstanceToScriptingObject)},
    {"QuarnEngine.Animator::CrossFade", Fn(Animator_CrossFade)},
    {"QuarnEngine.Animator::CrossFadeInFixedTime", Fn(Animator_CrossFadeInFixedTime)},
    {"QuarnEngine.Animator::Play", Fn(Animator_Play)},
    {"QuarnEngine.Animator::PlayInFixedTime", Fn(Animator_PlayInFixedTime)},
    {"QuarnEngine.Animator::Update", Fn(Animator_Update)},
    {"QuarnEngine.Animator::Rebind", Fn(Animator_Rebind)},
    {"QuarnEngine.Animator::ClearInternalControllerPlayable", Fn(Animator_ClearInternalControllerPlayable)},
    {"QuarnEngine.Animator::INTERNAL_CALL_InternalGetCurrentGraph", Fn(Animator_InternalGetCurrentGraph)},
    {"QuarnEngine.Animator::SetTarget", Fn(Animator_SetTarget)},
    {"QuarnEngine.Animator::INTERNAL_CALL_MatchTarget", Fn(Animator_MatchTarget)},
    {"QuarnEngine.Animator::InterruptMatchTarget", Fn(Animator_InterruptMatchTarget)},
    {"QuarnEngine.Animator::StartRecording", Fn(Animator_StartRecording)},
    {"QuarnEngine.Animator::StopRecording", Fn(Animator_StopRecording)},
    {"QuarnEngine.Animator::StartPlayback", Fn(Animator_StartPlayback)},
    {"QuarnEngine.Animator::StopPlayback", Fn(Animator_StopPlayback)},
    {"QuarnEngine.Animator::get_playbackTime", Fn(Animator_get_playbackTime)},
    {"QuarnEngine.Animator::set_playbackTime", Fn(Animator_set_playbackTime)},
    {"QuarnEngine.Animator::get_recorderStartTime", Fn(Animator_get_recorderStartTime)},
    {"QuarnEngine.Animator::get_recorderStopTime", Fn(Animator_get_recorderStopTime)},
    {"QuarnEngine.Animator::set_recorderStartTime", Fn(Animator_set_recorderStartTime)},
    {"QuarnEngine.Animator::set_recorderStopTime", Fn(Animator_set_recorderStopTime)},
    {"QuarnEngine.Animator::get_recorderMode", Fn(Animator_get_recorderMode)},
    {"QuarnEngine.Animator::GetBehaviour", Fn(Animator_GetBehaviour)},
    {"QuarnEngine.Animator::InternalGetBehaviours", Fn(Animator_InternalGetBehaviours)},
    {"QuarnEngine.Animator::InternalGetBehavioursByKey", Fn(Animator_InternalGetBehavioursByKey)},
    {"QuarnEngine.Animator::GetStats", Fn(Animator_GetStats)},
};
// Fails the build when a row is added or removed without adjusting the number, so a call lost in
// an edit is noticed at compile time. It counts rows only; a misspelt name would pass.
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == 141, "the Animator's calls");
} // namespace

namespace
{
// ---- QuarnEngine.AnimatorUtility

// The names are converted first (none for a null array); a missing GameObject raises.
void Utility_OptimizeTransformHierarchy(ManagedObjectPtr gameObject, ManagedArrayPtr exposed)
{
    std::vector<EngineString> names;
    // A null array counts as length 0, so the loop is skipped and the call goes on with no exposed
    // names.
    const int32_t count = exposed != nullptr ? scripting::GetArrayLength(exposed) : 0;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(scripting::GetArrayObjectElement(exposed, i))));
    // NativeOrNull is used and not Self, because the names already own memory here and a raise
    // from inside the check would leave no chance to release them.
    GameObject* native = NativeOrNull<GameObject>(gameObject);
    if (native == nullptr)
    {
        // The memory is given back by hand, since a Mono exception leaves native frames without
        // running C++ destructors. clear alone would keep the capacity, so shrink_to_fit follows
        // it.
        names.clear();
        names.shrink_to_fit();
        scripting::RaiseNullReferenceExceptionForObject(gameObject);
    }
    // No names are expressed as a null pointer with a count of 0, so the callee never gets a
    // pointer to an empty vector's storage.
    OptimizeTransformHierarchy(*native, names.empty() ? nullptr : names.data(), names.size());
}

void Utility_DeoptimizeTransformHierarchy(ManagedObjectPtr gameObject)
{
    // There is nothing to release here, so Self can do the check and raise on its own, without the
    // two-step handling above.
    DeoptimizeTransformHierarchy(Self<GameObject>(gameObject));
}
} // namespace

// Registers the two utility calls one by one, outside kCalls. They are covered neither by the row
// check nor by RegisterAnimatorBindings, so startup has to call this function as well.
void RegisterAnimatorUtilityBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.AnimatorUtility::OptimizeTransformHierarchy", Fn(Utility_OptimizeTransformHierarchy));
    scripting::RegisterInternalCall("QuarnEngine.AnimatorUtility::DeoptimizeTransformHierarchy", Fn(Utility_DeoptimizeTransformHierarchy));
}

// Hands over the whole table at once. RegisterTable takes the array itself, so a new row needs no
// change here, only in the row check.
void RegisterAnimatorBindings()
{
    RegisterTable(kCalls);
}

// Derived from the table's size, so it follows the rows and currently gives 141. The two
// AnimatorUtility calls are not part of the number.
int GetAnimatorBindingCount()
{
    return int(sizeof(kCalls) / sizeof(kCalls[0]));
}
