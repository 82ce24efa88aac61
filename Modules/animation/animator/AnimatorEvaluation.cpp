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
void FillUnwrittenWithDefaults(AnimationNodeState& state, const ValueArrayMask& frame, const ValueArray& defaults)
{
    ValueArrayMaskInvert(*state.m_Mask);
    ValueArrayMaskAnd(frame, *state.m_Mask);
    ValueArrayCopyMasked(defaults, *state.m_Values, *state.m_Mask);
    ValueArrayMaskInvert(*state.m_Mask);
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
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    // The pass's frame mask is made once per binding (the jobs of many Animators
    // would otherwise contend for the job allocator every frame).
    ValueArrayMask*& kept = rootPass ? m_RootFrameMask : m_PoseFrameMask;
    if (kept == nullptr)
    {
        kept = CreateValueArrayMask(m_EvaluationConstant.m_Values, m_BindingAllocator);
        if (kept == nullptr)
            return;
    }
    ValueArrayMask* frame = kept;
    FillFrameMask(*frame, m_EvaluationConstant, rootPass);
    AnimationEvaluationInput input;
    input.m_WriteValues = m_EvaluationConstant.m_GravityWeightIndex != -1;
    input.m_FrameMask = frame;
    input.m_AvatarInput = m_AvatarBinding.m_Input;
    // Whether every weighted output turns absolute root motion into deltas; only the
    // root motion of a motion output reads it, so the walk is left out without one.
    if (!rootPass && !m_EvaluationConstant.m_HasRootMotion && !m_EvaluationConstant.m_IsHuman)
        m_EvaluationConstant.m_AllOutputsDeltaMotion = false;
    else if (!rootPass)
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
    AnimationNodeState& state = *m_NodeState;
    const bool fill = !rootPass || m_EvaluationConstant.m_HasRootValues || input.m_WriteValues;
    if (rootPass)
        state.ResetMotion();
    else if (m_EvaluationConstant.m_IsHuman)
        state.ResetHumanPoses();
    if (fill)
        ValueArrayMaskClear(*state.m_Mask);
    // One output at full weight is evaluated straight into the Animator's state; any
    // other set is evaluated output by output into a temporary state and blended in by
    // each output's weight.
    size_t weighted = 0;
    bool direct = false;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
    {
        PlayableOutput* output = record.output.Resolve();
        if (output != nullptr && GetBoundPlayable(record) != nullptr && output->GetWeight() > 0.0f)
        {
            ++weighted;
            direct = output->GetWeight() == 1.0f;
        }
    }
    direct = direct && weighted == 1;
    AnimationNodeState* mixed = nullptr;
    if (!direct && weighted > 0)
    {
        mixed = CreateAnimationNodeState(m_EvaluationConstant.m_Values, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman,
            m_EvaluationConstant.m_SingleHumanPose, temporary);
        if (mixed == nullptr)
            return;
        if (!fill)
            ValueArrayMaskClear(*state.m_Mask);
    }
    const ValueArray& defaults = *m_EvaluationConstant.m_DefaultValues;
    const bool motion = m_EvaluationConstant.m_HasRootMotion || m_EvaluationConstant.m_IsHuman;
    static const HumanPoseMask s_FullBody = FullHumanPoseMask();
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
        if (output == nullptr || playable == nullptr || output->GetWeight() <= 0.0f)
            continue;
        PrepareGraphMemory(*playable, m_EvaluationConstant);
        if (rootPass && playable->IsCaptureRequested())
            playable->CommitState(&m_EvaluationConstant, nullptr);
        if (mixed == nullptr)
        {
            if (rootPass)
                playable->EvaluateRootMotion(m_EvaluationConstant, input, ref);
            else
                playable->EvaluatePose(m_EvaluationConstant, input, ref);
            continue;
        }
        AnimationNodeStateRef mixedRef{mixed, false};
        if (rootPass)
            mixed->ResetMotion();
        else if (m_EvaluationConstant.m_IsHuman)
            mixed->ResetHumanPoses();
        ValueArrayMaskClear(*mixed->m_Mask);
        AnimationEvaluationInput own = input;
        if (rootPass)
            playable->EvaluateRootMotion(m_EvaluationConstant, own, mixedRef);
        else
            playable->EvaluatePose(m_EvaluationConstant, own, mixedRef);
        FillUnwrittenWithDefaults(*mixed, *frame, defaults);
        const float w = output->GetWeight();
        if (rootPass)
        {
            if (m_EvaluationConstant.m_HasRootValues)
                ValueArrayLayerBlendTransform(m_EvaluationConstant.m_RootPositionIndex, m_EvaluationConstant.m_RootRotationIndex, m_EvaluationConstant.m_RootScaleIndex,
                    defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (input.m_WriteValues)
                ValueArrayLayerBlendFloats(defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (motion && mixed->m_HasRootMotion && state.m_MotionOutput != nullptr && mixed->m_MotionOutput != nullptr)
                state.m_MotionOutput->Lerp(*mixed->m_MotionOutput, m_EvaluationConstant.m_HasRootMotion, m_EvaluationConstant.m_IsHuman, s_FullBody, w);
            state.m_HasRootMotion |= mixed->m_HasRootMotion;
        }
        else
        {
            ValueArrayLayerBlend(defaults, *mixed->m_Values, *mixed->m_Mask, false, *state.m_Values, *state.m_Mask, w);
            if (m_EvaluationConstant.m_IsHuman && mixed->m_HasHumanPose && state.m_HumanPose != nullptr && mixed->m_HumanPose != nullptr)
            {
                ref.m_FootIK |= mixedRef.m_FootIK;
                HumanPoseBlendMasked(*state.m_HumanPose, *mixed->m_HumanPose, s_FullBody, w);
                if (state.m_SecondHumanPose != nullptr && mixed->m_SecondHumanPose != nullptr)
                    HumanPoseBlendMasked(*state.m_SecondHumanPose, *mixed->m_SecondHumanPose, s_FullBody, w);
            }
            state.m_HasHumanPose |= mixed->m_HasHumanPose;
        }
    }
    if (mixed != nullptr)
        DestroyAnimationNodeState(mixed, temporary);
    if (fill)
        FillUnwrittenWithDefaults(state, *frame, *m_EvaluationConstant.m_DefaultValues);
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
