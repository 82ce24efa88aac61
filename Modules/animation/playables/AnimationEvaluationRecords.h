#pragma once

// The records an Animator hands the animation playables it evaluates: the constant it
// fills once per binding, the input of one pass, the node state a pass writes, and the
// event range a clip playable appends for the Animator to fire.

#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"

#include <cstdint>

class AnimationClip;
class Object;
struct AvatarConstant;
struct AvatarInput;
struct BoundClip;
struct GenericBinding;
struct HumanPoseMask;
struct TransformValueBinding;
struct ValueArray;
struct ValueArrayConstant;
struct ValueArrayMask;

// Owned and filled by the Animator; the playables read it.
struct AnimationEvaluationConstant
{
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_DefaultValues = nullptr;
    // The Animator's binding set, through which value masks find their layout.
    const void* m_BindingSet = nullptr;
    const AvatarConstant* m_Avatar = nullptr;
    // The bound clip binding set's float bindings: binding i writes float value i.
    uint64_t m_GenericBindingCount = 0;
    const GenericBinding* m_GenericBindings = nullptr;
    // Per avatar skeleton node the values that drive it (a part not bound is -1);
    // null when the avatar has no skeleton.
    const TransformValueBinding* m_NodeToValue = nullptr;
    uint32_t m_NodeCount = 0;
    const BoundClip* m_ClipBindings = nullptr;
    int32_t m_ClipBindingCount = 0;
    int32_t m_GravityWeightIndex = -1;
    int32_t m_BindingOption = 0;
    int32_t m_RootPositionIndex = -1;
    int32_t m_RootRotationIndex = -1;
    int32_t m_RootScaleIndex = -1;
    bool m_HasRootValues = false;
    bool m_ClipsCarryCurveCount = false;
    bool m_HasRootMotion = false;
    bool m_IsHuman = false;
    bool m_SingleHumanPose = false;
    bool m_AllOutputsDeltaMotion = false;
    // The Animator that filled it; null while unfilled.
    Object* m_Owner = nullptr;
};

// One pass's input.
struct AnimationEvaluationInput
{
    // The root-motion pass also produces the float values.
    bool m_WriteValues = false;
    // The values the pass is to produce.
    const ValueArrayMask* m_FrameMask = nullptr;
    const AvatarInput* m_AvatarInput = nullptr;
    bool m_Additive = false;
    const HumanPoseMask* m_HumanPoseMask = nullptr;
    // Null: the constant's defaults.
    const ValueArray* m_DefaultValuesOverride = nullptr;
    // For values a clip does not animate when it is not evaluated additively.
    const ValueArray* m_FallbackValues = nullptr;
};

struct AnimationNodeStateRef
{
    AnimationNodeState* m_State = nullptr;
    // OR-ed from every clip that asks for foot IK.
    bool m_FootIK = false;
};

// A range of a clip's events to fire, in clip-local seconds.
struct AnimationEventRange
{
    AnimationClip* m_Clip = nullptr;
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    // The owning controller state; zero outside a controller.
    AnimatorStateInfo m_StateInfo;
    int32_t m_ClipInstanceID = 0;
    float m_Weight = 0.0f;
    float m_Speed = 1.0f;
    // False when the range must not fire.
    bool m_Fire = true;
};
