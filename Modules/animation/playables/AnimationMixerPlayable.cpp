/*
 * Blends inputs in two passes over the same caller state: the root pass handles motion, the root
 * transform and, when values are written, the floats, and the pose pass handles the value array
 * and the human poses. Each pass collects its counted inputs, evaluates them one after another
 * into a single temporary state, adds each by weight and then settles what lacks weight. The root
 * pass has to run first, because the pose pass saves the float flags found in the caller's mask,
 * clears the whole mask and puts those flags back at the end. The mask used for that saving is the
 * mixer's only memory kept between passes.
 */
#include "Modules/animation/playables/AnimationMixerPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"

namespace
{
// Every part of the body, for passes given no mask.
HumanPoseMask FullHumanPoseMask()
{
    HumanPoseMask mask;
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        mask.SetBit(bit);
    return mask;
}

const HumanPoseMask& MaskOf(const AnimationEvaluationInput& input)
{
    // Built once, on the first call, and shared afterwards, so the returned reference stays valid
    // after the pass.
    static const HumanPoseMask s_Full = FullHumanPoseMask();
    return input.m_HumanPoseMask != nullptr ? *input.m_HumanPoseMask : s_Full;
}

// Null for an additive pass, whose values are deltas and get no topping up. Otherwise the input's
// override wins over the constant's defaults.
const ValueArray* DefaultsOf(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input)
{
    if (input.m_Additive)
        return nullptr;
    return input.m_DefaultValuesOverride != nullptr ? input.m_DefaultValuesOverride : constant.m_DefaultValues;
}

// The temporaries of one blending pass, on the job-temporary label.
struct BlendTemporaries
{
    // Creation and destruction both go through this allocator, so the weights and the state must
    // not outlive the struct.
    HeapRuntimeAllocator allocator{kMemTempJobAlloc};
    ValueArrayWeight* weights = nullptr;
    AnimationNodeState* state = nullptr;
    BlendTemporaries(const AnimationEvaluationConstant& constant)
    {
        weights = CreateValueArrayWeight(constant.m_Values, allocator);
        state = CreateAnimationNodeState(constant.m_Values, constant.m_HasRootMotion, constant.m_IsHuman, constant.m_SingleHumanPose, allocator);
    }
    ~BlendTemporaries()
    {
        if (weights != nullptr)
            DestroyValueArrayWeight(weights, allocator);
        DestroyAnimationNodeState(state, allocator);
    }
    // Either creation can leave a null pointer; the passes test this before they dereference the
    // two and return without blending.
    bool IsComplete() const { return weights != nullptr && state != nullptr; }
};
} // namespace

AnimationMixerPlayable::~AnimationMixerPlayable()
{
    // Covers a mixer destroyed while still holding its mask. FreeMemory nulls the pointer, so the
    // mask is not released twice.
    if (m_SavedFloatMask != nullptr)
        DestroyValueArrayMask(m_SavedFloatMask, m_Allocator);
}

const void* AnimationMixerPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationMixerPlayable] : nullptr;
}

bool AnimationMixerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // Null is rejected first: GetScriptingClass returns null when the module's classes are not
    // there, and two nulls would otherwise compare as a match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

void AnimationMixerPlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    // This must come before the base call, which sets m_MemoryAllocated. A repeated call without
    // FreeMemory then keeps the existing mask instead of leaking it.
    if (!m_MemoryAllocated && constant.m_Values != nullptr)
        m_SavedFloatMask = CreateValueArrayMask(constant.m_Values, m_Allocator);
    AnimationPlayable::AllocateMemory(constant);
}

void AnimationMixerPlayable::FreeMemory()
{
    if (m_MemoryAllocated && m_SavedFloatMask != nullptr)
    {
        DestroyValueArrayMask(m_SavedFloatMask, m_Allocator);
        m_SavedFloatMask = nullptr;
    }
    AnimationPlayable::FreeMemory();
}

void AnimationMixerPlayable::CollectInputs(dynamic_array<KeptInput>& kept) const
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
    {
        const float weight = GetInputWeight(i);
        // Written as a negation so that a NaN weight is skipped as well as zero and negative ones.
        if (!(weight > 0.0f))
            continue;
        // GetInput looks through playables of other kinds, but the weight is that of this mixer's
        // own port; weights on ports in between are not multiplied in.
        AnimationPlayable* playable = GetInput(i);
        if (playable == nullptr || playable->GetDelay() > 0.0)
            continue;
        kept.push_back({playable, weight});
    }
}

void AnimationMixerPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationNodeState& state = *ref.m_State;
    const bool motion = constant.m_HasRootMotion || constant.m_IsHuman;
    KeptInput inlineInputs[kInlineInputCount];
    dynamic_array<KeptInput> kept(kMemTempJobAlloc);
    // The array starts empty on the stack storage, which is declared before it so that it outlives
    // it. The reserve below goes by port count, not by counted inputs: nine ports with two
    // weighted ones already exceed the eight inline places.
    kept.assign_external(inlineInputs, 0, kInlineInputCount);
    kept.reserve(size_t(GetInputCount()));
    CollectInputs(kept);
    if (kept.empty())
    {
        // With nothing to blend, the flags are cleared rather than the values, so the caller sees
        // the root transform and floats as not written.
        if (constant.m_HasRootValues && state.m_Mask != nullptr)
            ValueArrayMaskClearTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask);
        if (input.m_WriteValues && state.m_Mask != nullptr)
            ValueArrayMaskClearFloats(*state.m_Mask);
        state.ResetMotion();
        return;
    }
    // Only an exact 1 may skip the blend. A lone input at 0.5 takes the long way, since the other
    // half of its weight still has to be settled against the defaults.
    if (kept.size() == 1 && kept[0].weight == 1.0f)
    {
        kept[0].playable->EvaluateRootMotion(constant, input, ref);
        return;
    }
    const HumanPoseMask& humanMask = MaskOf(input);
    // The caller's state serves as the accumulator, so its motion and the flags this pass covers
    // are cleared before the first input is added.
    if (motion && state.m_MotionOutput != nullptr)
        state.m_MotionOutput->ClearForBlend();
    if (constant.m_HasRootValues && state.m_Mask != nullptr)
        ValueArrayMaskClearTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask);
    if (input.m_WriteValues && state.m_Mask != nullptr)
        ValueArrayMaskClearFloats(*state.m_Mask);
    BlendTemporaries temporaries(constant);
    if (!temporaries.IsComplete())
        return;
    AnimationNodeState& blended = *temporaries.state;
    float total = 0.0f;
    for (const KeptInput& entry : kept)
    {
        // All inputs share the one temporary state, so each result must be added to the caller's
        // state before the next input is evaluated over it.
        AnimationNodeStateRef inputRef{&blended, false};
        entry.playable->EvaluateRootMotion(constant, input, inputRef);
        // OR-ed, so one input with root motion is enough to flag the blend.
        state.m_HasRootMotion |= blended.m_HasRootMotion;
        if (motion && state.m_MotionOutput != nullptr && blended.m_MotionOutput != nullptr)
            state.m_MotionOutput->AddWeighted(*blended.m_MotionOutput, constant.m_HasRootMotion, constant.m_IsHuman, humanMask, entry.weight);
        // Values collect their weight one by one in the temporaries, because inputs need not write
        // the same values; the motion output relies on the single total instead.
        if (constant.m_HasRootValues && state.m_Values != nullptr)
            ValueArrayAccumulateTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *blended.m_Values,
                *blended.m_Mask, *state.m_Values, *state.m_Mask, *temporaries.weights, entry.weight);
        if (input.m_WriteValues && state.m_Values != nullptr)
            ValueArrayAccumulateFloats(*blended.m_Values, *blended.m_Mask, *state.m_Values, *state.m_Mask, *temporaries.weights, entry.weight);
        // Counts the input whether or not it had root motion: weights 0.25 and 0.5 give 0.75 in
        // either case.
        total += entry.weight;
    }
    // The defaults come after the loop, once the weight gathered by each value is final.
    const ValueArray* defaults = DefaultsOf(constant, input);
    if (constant.m_HasRootValues && state.m_Values != nullptr)
        ValueArrayBlendDefaultsTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, defaults, *state.m_Mask,
            *temporaries.weights, *state.m_Values);
    if (input.m_WriteValues && state.m_Values != nullptr)
        ValueArrayBlendDefaultsFloats(defaults, *state.m_Mask, *temporaries.weights, *state.m_Values);
    if (motion && state.m_MotionOutput != nullptr)
        state.m_MotionOutput->NormalizeBlend(constant.m_HasRootMotion, constant.m_IsHuman, humanMask, total);
}

// Follows the course of the root pass for the whole value array and the human poses, but leaves
// the motion output alone.
void AnimationMixerPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationNodeState& state = *ref.m_State;
    KeptInput inlineInputs[kInlineInputCount];
    dynamic_array<KeptInput> kept(kMemTempJobAlloc);
    kept.assign_external(inlineInputs, 0, kInlineInputCount);
    kept.reserve(size_t(GetInputCount()));
    CollectInputs(kept);
    if (kept.empty())
    {
        if (state.m_Mask != nullptr)
            ValueArrayMaskClear(*state.m_Mask);
        state.ResetHumanPoses();
        return;
    }
    if (kept.size() == 1 && kept[0].weight == 1.0f)
    {
        // The caller's reference goes straight down, so the input sets the foot IK flag and the
        // value mask itself; no float flags need saving because nothing was cleared here.
        kept[0].playable->EvaluatePose(constant, input, ref);
        return;
    }
    // The floats came from the root pass: they stay flagged.
    const bool keepFloats = input.m_WriteValues && m_SavedFloatMask != nullptr && state.m_Mask != nullptr;
    // The copy has to precede the clear below, which wipes the float flags along with the others.
    if (keepFloats)
        ValueArrayMaskCopyFloats(*state.m_Mask, *m_SavedFloatMask);
    if (state.m_Mask != nullptr)
        ValueArrayMaskClear(*state.m_Mask);
    if (constant.m_IsHuman)
    {
        if (state.m_HumanPose != nullptr)
            HumanPoseClear(*state.m_HumanPose);
        if (state.m_SecondHumanPose != nullptr)
            HumanPoseClear(*state.m_SecondHumanPose);
    }
    BlendTemporaries temporaries(constant);
    if (!temporaries.IsComplete())
        return;
    AnimationNodeState& blended = *temporaries.state;
    float total = 0.0f;
    for (const KeptInput& entry : kept)
    {
        AnimationNodeStateRef inputRef{&blended, false};
        entry.playable->EvaluatePose(constant, input, inputRef);
        if (state.m_Values != nullptr)
            ValueArrayAccumulate(*blended.m_Values, *blended.m_Mask, *state.m_Values, *state.m_Mask, *temporaries.weights, entry.weight);
        if (constant.m_IsHuman)
        {
            // One input asking for foot IK or supplying a human pose is enough to flag the result,
            // whatever its weight.
            ref.m_FootIK |= inputRef.m_FootIK;
            state.m_HasHumanPose |= blended.m_HasHumanPose;
            if (state.m_HumanPose != nullptr && blended.m_HumanPose != nullptr)
                HumanPoseAccumulate(*state.m_HumanPose, *blended.m_HumanPose, entry.weight);
            if (state.m_SecondHumanPose != nullptr && blended.m_SecondHumanPose != nullptr)
                HumanPoseAccumulate(*state.m_SecondHumanPose, *blended.m_SecondHumanPose, entry.weight);
        }
        total += entry.weight;
    }
    // At this point the mask holds only what this pass accumulated, so the saved float flags are
    // not yet part of the default blend.
    if (state.m_Values != nullptr)
        ValueArrayBlendDefaults(DefaultsOf(constant, input), *state.m_Mask, *temporaries.weights, *state.m_Values);
    // Without this the floats written by the root pass would reach the caller unflagged.
    if (keepFloats)
        ValueArrayMaskOrFloats(*m_SavedFloatMask, *state.m_Mask);
    if (constant.m_IsHuman)
    {
        // Both human poses are finished with the same total, which includes the weights of inputs
        // that had no human pose.
        if (state.m_HumanPose != nullptr)
            HumanPoseAccumulateEnd(*state.m_HumanPose, &total);
        if (state.m_SecondHumanPose != nullptr)
            HumanPoseAccumulateEnd(*state.m_SecondHumanPose, &total);
    }
}
