#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

struct AnimationEvent;
class AnimationState;

// The managed classes of "QuarnEngine.AnimationModule.dll" the animation module makes
// objects of, and where the managed AnimationEvent keeps its fields. Built on first
// use on the main thread, dropped when the scripting domain unloads and built again
// after a reload; what the assembly lacks stays null.
struct AnimationModuleScriptingClasses
{
    // In lookup order: the first eight and entries 12 to 17 log when the assembly
    // lacks them, 8 to 11 stay null silently.
    enum ClassIndex
    {
        kAnimationEvent = 0,
        kAnimationClipPlayable,
        kAnimationLayerMixerPlayable,
        kAnimationMixerPlayable,
        kAnimationMotionXToDeltaPlayable,
        kAnimationOffsetPlayable,
        kAnimationPlayableOutput,
        kAnimatorControllerPlayable,
        kAnimationState,
        kAnimator,
        kAnimatorClipInfoClass,
        kAnimatorControllerParameter,
        kAnimatorStateInfoClass,
        kAnimatorTransitionInfo,
        kHumanBone,
        kSharedBetweenAnimatorsAttribute,
        kSkeletonBone,
        kStateMachineBehaviour,
        kClassCount,
    };
    ManagedClassPtr classes[kClassCount];

    // The managed event's fields, in the order of the native record, then the
    // source, the sending state and the Animator's state and clip information.
    enum EventField
    {
        kTime,
        kFunctionName,
        kStringParameter,
        kObjectReferenceParameter,
        kFloatParameter,
        kIntParameter,
        kMessageOptions,
        kSource,
        kStateSender,
        kAnimatorStateInfo,
        kAnimatorClipInfo,
        kEventFieldCount,
    };
    ManagedFieldPtr eventFields[kEventFieldCount];

    ManagedClassPtr GetAnimationEventClass() const { return classes[kAnimationEvent]; }
    ManagedClassPtr GetAnimationStateClass() const { return classes[kAnimationState]; }
    ManagedClassPtr GetHumanBoneClass() const { return classes[kHumanBone]; }
    ManagedClassPtr GetSkeletonBoneClass() const { return classes[kSkeletonBone]; }
    ManagedClassPtr GetStateMachineBehaviourClass() const { return classes[kStateMachineBehaviour]; }
    ManagedClassPtr GetSharedBetweenAnimatorsAttributeClass() const { return classes[kSharedBetweenAnimatorsAttribute]; }
    // Whether an event can cross: the class and all its fields are there.
    bool HasEventFields() const;
};

// Null without a scripting domain. Main thread.
const AnimationModuleScriptingClasses* GetAnimationModuleScriptingClasses();

// Fills the table anew from the named assembly (the module's own when null), as the
// first use after a domain load does; what the assembly lacks stays null.
void FillAnimationModuleScriptingClasses(const char* assembly = nullptr);
// Drops the table; the next use fills it again.
void FreeAnimationModuleScriptingClasses();

// The managed wrapper of a state (made on first use); null for null, and without the
// class.
ManagedObjectPtr GetAnimationStateWrapper(AnimationState* state);

// The managed event's source, as AnimationEvent.isFiredByLegacy and isFiredByAnimator
// read it.
enum AnimationEventSource : int32_t
{
    kAnimationEventNoSource = 0,
    kAnimationEventLegacy = 1,
    kAnimationEventAnimator = 2,
};

// The conversions between the native and the managed event are AnimationEvent's
// ToManaged and FromManaged (ClipCurves.h), defined with this table.
