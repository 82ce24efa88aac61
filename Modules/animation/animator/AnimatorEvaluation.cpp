// One Animator's passes over its bound outputs: the root pass (root motion and the
// values it moves) and the pose pass (every other value), each output evaluated into
// the Animator's node state or blended in by its weight, the playables' memory brought
// up to date first and their state committed after; the clip events the root pass
// gathered, fired.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/PPtr.h"

namespace
{
// Memory of the playables below root brought up to date: a playable whose memory is
// dirty or missing is allocated again; its inputs are visited when it was, or when a
// playable below it asked for it, and every one below then.
void PrepareSubtreeMemory(AnimationPlayable& playable, const AnimationEvaluationConstant& constant)
{
    for (int32_t i = 0; i < playable.GetInputCount(); ++i)
    {
        AnimationPlayable* child = playable.GetInput(i);
        if (child == nullptr)
            continue;
        if (child->IsMemoryDirty() || !child->IsMemoryAllocated())
        {
            child->FreeMemory();
            child->AllocateMemoryEntry(constant);
        }
        PrepareSubtreeMemory(*child, constant);
        child->ClearSubtreeDirty();
    }
}

void PrepareGraphMemory(AnimationPlayable& root, const AnimationEvaluationConstant& constant)
{
    if (root.IsMemoryDirty() || !root.IsMemoryAllocated())
    {
        root.FreeMemory();
        root.AllocateMemoryEntry(constant);
    }
    else if (!root.IsSubtreeDirty())
        return;
    PrepareSubtreeMemory(root, constant);
    root.ClearSubtreeDirty();
}

// The frame mask of a pass: the root transform and gravity weight alone for the root
// pass, everything else for the pose pass.
void FillFrameMask(ValueArrayMask& mask, const AnimationEvaluationConstant& constant, bool rootPass)
{
    ValueArrayMaskSet(mask, !rootPass);
    ValueArrayMaskSetTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, mask, rootPass);
    if (constant.m_GravityWeightIndex != -1)
        mask.m_FloatValues[constant.m_GravityWeightIndex] = rootPass;
}

// Values of the frame mask that no playable wrote take their defaults; afterwards the
// mask is true for every value written or outside the frame mask.
void FillUnwrittenWithDefaultsAlways(AnimationNodeState& state, const ValueArrayMask& frame, const ValueArray& defaults)
{
    ValueArrayMaskInvert(*state.m_Mask);
    ValueArrayMaskAnd(frame, *state.m_Mask);
    ValueArrayCopyMasked(defaults, *state.m_Values, *state.m_Mask);
    ValueArrayMaskInvert(*state.m_Mask);
}

// The root pass's values (the root transform, the floats) exist only when the Animator
// has root values or writes values.
bool RootPassWritesValues(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input)
{
    return constant.m_HasRootValues || input.m_WriteValues;
}

// The root pass's fill: only when the pass writes values at all.
void FillUnwrittenWithDefaults(AnimationNodeState& state, const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input)
{
    if (RootPassWritesValues(constant, input))
        FillUnwrittenWithDefaultsAlways(state, *input.m_FrameMask, *constant.m_DefaultValues);
}

// A playable that asked for its state to be captured commits it before the root pass
// evaluates it.
void CommitIfRequested(AnimationPlayable& playable, const AnimationEvaluationConstant& constant)
{
    if (playable.IsCaptureRequested())
        playable.CommitState(&constant, nullptr);
}

// The state an output's root motion is evaluated into.
void PrepareMotionState(AnimationNodeState& state, const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input)
{
    state.ResetMotion();
    if (RootPassWritesValues(constant, input))
        ValueArrayMaskClear(*state.m_Mask);
}

// The state an output's pose is evaluated into.
void PreparePoseState(AnimationNodeState& state, const AnimationEvaluationConstant& constant)
{
    ValueArrayMaskClear(*state.m_Mask);
    if (constant.m_IsHuman)
        state.ResetHumanPoses();
}

const HumanPoseMask& FullBody()
{
    static const HumanPoseMask s_FullBody = FullHumanPoseMask();
    return s_FullBody;
}

// One output's root motion, root values and floats blended into the Animator's state by
// the output's weight, over the input's default override (the Animator's own values).
void MixRootMotionPass(AnimationNodeStateRef& animator, const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input,
    const AnimationNodeStateRef& evaluated, float w)
{
    AnimationNodeState& state = *animator.m_State;
    const AnimationNodeState& mixed = *evaluated.m_State;
    const ValueArray& base = *input.m_DefaultValuesOverride;
    if ((constant.m_HasRootMotion || constant.m_IsHuman) && mixed.m_HasRootMotion && state.m_MotionOutput != nullptr && mixed.m_MotionOutput != nullptr)
        state.m_MotionOutput->Lerp(*mixed.m_MotionOutput, constant.m_HasRootMotion, constant.m_IsHuman, FullBody(), w);
    state.m_HasRootMotion |= mixed.m_HasRootMotion;
    if (constant.m_HasRootValues)
    {
        ValueArrayMaskSetTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask, false);
        ValueArrayLayerBlendTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, base, *mixed.m_Values, *mixed.m_Mask,
            false, *state.m_Values, *state.m_Mask, w);
    }
    if (input.m_WriteValues)
    {
        ValueArrayMaskClearFloats(*state.m_Mask);
        ValueArrayLayerBlendFloats(base, *mixed.m_Values, *mixed.m_Mask, false, *state.m_Values, *state.m_Mask, w);
    }
}

// One output's human pose and values blended into the Animator's state by the output's
// weight, over the input's default override (the Animator's own values).
void MixPosePass(AnimationNodeStateRef& animator, const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input,
    const AnimationNodeStateRef& evaluated, float w)
{
    AnimationNodeState& state = *animator.m_State;
    const AnimationNodeState& mixed = *evaluated.m_State;
    if (constant.m_IsHuman && mixed.m_HasHumanPose && state.m_HumanPose != nullptr && mixed.m_HumanPose != nullptr)
    {
        animator.m_FootIK |= evaluated.m_FootIK;
        HumanPoseBlendMasked(*state.m_HumanPose, *mixed.m_HumanPose, FullBody(), w);
        if (state.m_SecondHumanPose != nullptr && mixed.m_SecondHumanPose != nullptr)
            HumanPoseBlendMasked(*state.m_SecondHumanPose, *mixed.m_SecondHumanPose, FullBody(), w);
    }
    state.m_HasHumanPose |= mixed.m_HasHumanPose;
    ValueArrayLayerBlend(*input.m_DefaultValuesOverride, *mixed.m_Values, *mixed.m_Mask, false, *state.m_Values, *state.m_Mask, w);
}
} // namespace

void Animator::CommitPlayables()
{
    if (!m_IsInitialized)
        return;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (AnimationPlayable* playable = GetBoundPlayable(record))
            playable->CommitState(&m_EvaluationConstant, m_NodeState);
}

void Animator::EvaluatePass(bool rootPass)
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_EvaluationConstant.m_DefaultValues == nullptr)
        return;
    // Everything the pass builds lives for this call only.
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    ValueArrayMask* frame = CreateValueArrayMask(m_EvaluationConstant.m_Values, temporary);
    if (frame == nullptr)
        return;
    FillFrameMask(*frame, m_EvaluationConstant, rootPass);
    AnimationEvaluationInput input;
    input.m_WriteValues = m_EvaluationConstant.m_GravityWeightIndex != -1;
    input.m_FrameMask = frame;
    input.m_AvatarInput = m_AvatarBinding.m_Input;
    // Whether every output that weighs in turns absolute root motion into deltas: the
    // root placement and the clips' cycle accumulation of the next frames read it.
    if (!rootPass)
    {
        m_EvaluationConstant.m_AllOutputsDeltaMotion = true;
        for (const AnimatorOutputRecord& record : m_BoundOutputs)
        {
            PlayableOutput* output = record.output.Resolve();
            AnimationPlayable* playable = GetBoundPlayable(record);
            if (output != nullptr && playable != nullptr && output->GetWeight() > 0.0f)
                m_EvaluationConstant.m_AllOutputsDeltaMotion &= playable->HasMotionXToDelta();
        }
    }
    AnimationNodeStateRef ref{m_NodeState, false};
    // The pose pass leaves the Animator's mask and poses as they are: what no output
    // reaches keeps the Animator's own values.
    if (rootPass)
    {
        m_NodeState->ResetMotion();
        ValueArrayMaskClear(*m_NodeState->m_Mask);
    }
    // Every output with a playable is evaluated, whatever its weight. One output at
    // full weight is evaluated straight into the Animator's state; any other set is
    // evaluated output by output into a temporary state and blended in by each
    // output's weight over the Animator's own values.
    size_t entries = 0;
    bool fullWeight = false;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
    {
        PlayableOutput* output = record.output.Resolve();
        if (output != nullptr && GetBoundPlayable(record) != nullptr)
        {
            ++entries;
            fullWeight = output->GetWeight() == 1.0f;
        }
    }
    const bool direct = fullWeight && entries == 1;
    AnimationNodeState* mixed = nullptr;
    if (!direct && entries > 0)
    {
        mixed = CreateAnimationNodeState(m_EvaluationConstant.m_Values, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman,
            m_EvaluationConstant.m_SingleHumanPose, temporary);
        if (mixed == nullptr)
        {
            DestroyValueArrayMask(frame, temporary);
            return;
        }
    }
    // The own output (the controller's) goes first; the other outputs, in their order,
    // are laid over it.
    const size_t outputCount = m_BoundOutputs.size();
    size_t own = outputCount;
    for (size_t i = 0; i < outputCount; ++i)
        if (m_AnimatorOutput.IsValid() && m_BoundOutputs[i].output.Resolve() == m_AnimatorOutput.Resolve())
            own = i;
    for (size_t n = 0; n < outputCount; ++n)
    {
        const size_t at = own == outputCount ? n : (n == 0 ? own : (n <= own ? n - 1 : n));
        const AnimatorOutputRecord& record = m_BoundOutputs[at];
        PlayableOutput* output = record.output.Resolve();
        AnimationPlayable* playable = GetBoundPlayable(record);
        if (output == nullptr || playable == nullptr)
            continue;
        PrepareGraphMemory(*playable, m_EvaluationConstant);
        AnimationNodeStateRef mixedRef{mixed, false};
        AnimationNodeStateRef& evaluated = mixed != nullptr ? mixedRef : ref;
        if (rootPass)
        {
            CommitIfRequested(*playable, m_EvaluationConstant);
            PrepareMotionState(*evaluated.m_State, m_EvaluationConstant, input);
            playable->EvaluateRootMotion(m_EvaluationConstant, input, evaluated);
            FillUnwrittenWithDefaults(*evaluated.m_State, m_EvaluationConstant, input);
        }
        else
        {
            PreparePoseState(*evaluated.m_State, m_EvaluationConstant);
            playable->EvaluatePose(m_EvaluationConstant, input, evaluated);
            FillUnwrittenWithDefaultsAlways(*evaluated.m_State, *frame, *m_EvaluationConstant.m_DefaultValues);
        }
        if (mixed == nullptr)
            continue;
        // The Animator's values are the base of every blend, and the defaults of the
        // outputs evaluated after this one.
        input.m_DefaultValuesOverride = m_NodeState->m_Values;
        if (rootPass)
            MixRootMotionPass(ref, m_EvaluationConstant, input, mixedRef, output->GetWeight());
        else
            MixPosePass(ref, m_EvaluationConstant, input, mixedRef, output->GetWeight());
    }
    if (mixed != nullptr)
        DestroyAnimationNodeState(mixed, temporary);
    DestroyValueArrayMask(frame, temporary);
    // Whether the evaluated pose asked for foot IK; the retarget step reads it.
    if (!rootPass && m_EvaluationConstant.m_IsHuman && m_AvatarBinding.m_Input != nullptr)
        m_AvatarBinding.m_Input->m_FootIK = ref.m_FootIK;
}

void Animator::EvaluateRootMotionJob()
{
    m_DeltaPosition = Vector3f::zero;
    m_Velocity = Vector3f::zero;
    m_AngularVelocity = Vector3f::zero;
    m_DeltaRotation = Quaternionf::identity;
    m_EventRanges.clear();
    ReadRootTransform();
    EvaluatePass(true);
    ComputeRootMotionResults();
    // A request to complete made while nothing matched is forgotten, as is one the
    // update served, whether or not this Animator had root motion to match with.
    m_MatchTarget.completed = false;
    if (!m_IsInitialized || (m_StateFlags & kFiringEvents) != 0)
        return;
    // Every output's events at weight 1, whatever the output's weight; the own
    // controller's output first, the others in their order.
    const PlayableOutput* ownOutput = m_AnimatorOutput.IsValid() ? m_AnimatorOutput.Resolve() : nullptr;
    for (const bool ownPass : {true, false})
        for (const AnimatorOutputRecord& record : m_BoundOutputs)
        {
            PlayableOutput* output = record.output.Resolve();
            AnimationPlayable* playable = GetBoundPlayable(record);
            if (output != nullptr && playable != nullptr && (ownOutput != nullptr && output == ownOutput) == ownPass)
                playable->CollectEventRanges(m_EventRanges, 1.0f);
        }
}

void Animator::FireAnimationEvents()
{
    // With events off the ranges are left as they are: the next root-motion job empties
    // them before it collects, so none fires later.
    if (!m_FireEvents || (m_StateFlags & kFiringEvents) != 0 || m_EventRanges.empty())
        return;
    m_StateFlags |= kFiringEvents;
    // A receiver may change the Animator; the ranges of this frame are taken first.
    dynamic_array<AnimationEventRange> ranges(kMemTempJobAlloc);
    ranges.swap(m_EventRanges);
    const int32_t self = GetInstanceID();
    for (const AnimationEventRange& range : ranges)
    {
        // A receiver that unbound the Animator (a new controller, a rebind) ends the
        // frame's events: the rest belong to a binding that is gone.
        if (!m_IsInitialized)
            break;
        AnimationClip* clip = PPtr<AnimationClip>(range.m_ClipInstanceID).Get();
        if (!range.m_Fire || clip == nullptr)
            continue;
        AnimatorClipInfo clipInfo{range.m_ClipInstanceID, range.m_Weight};
        AnimationClip::EventInfo info;
        info.time = range.m_Time;
        info.previousTime = range.m_PreviousTime;
        info.stateInfo = &range.m_StateInfo;
        info.clipInfo = &clipInfo;
        info.speed = range.m_Speed;
        clip->FireAnimationEvents(info, this);
        if (PPtr<Animator>(self).Get() == nullptr)
            return;
    }
    ranges.clear();
    m_EventRanges.swap(ranges);
    m_StateFlags &= ~uint32_t(kFiringEvents);
}

void Animator::EvaluatePoseJob()
{
    ReadRootTransform();
    EvaluatePass(false);
    RetargetHumanPose();
}
