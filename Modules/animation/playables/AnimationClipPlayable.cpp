/*
 * Plays one animation clip as a node of a playable graph, in two passes. AllocateMemory finds the
 * clip's binding and creates the sampling buffers; without them m_MuscleConstant stays null and
 * both passes take a path that writes fallbacks or nothing. EvaluateRootMotion samples the clip
 * into m_ClipOutput, writes the root values and caches the motion; EvaluatePose then turns that
 * same sample into the remaining values and the human pose, running the root pass itself if it has
 * not run. CollectEventRanges reports the span of clip time played, from m_PreviousTime to the
 * current time.
 */
#include "Modules/animation/playables/AnimationClipPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/ClipTime.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>

namespace
{
// The values a clip does not animate fall back to: the input's fallback when it takes
// precedence, else the override of the defaults, else the constant's defaults.
const ValueArray* FallbackOf(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, bool keepUnanimated)
{
    // An additive clip, or one that keeps unanimated values, skips the input's fallback even when
    // there is one and goes straight to the defaults.
    if (!input.m_Additive && !keepUnanimated && input.m_FallbackValues != nullptr)
        return input.m_FallbackValues;
    return input.m_DefaultValuesOverride != nullptr ? input.m_DefaultValuesOverride : constant.m_DefaultValues;
}
// The additive and loop-blend corrections of the written values (or of the floats
// only): additive takes the clip's reference value away, loop blend adds (start - stop)
// x the cycle fraction so that a looping clip meets its start again.
void CorrectValues(const ClipMuscleConstant& muscle, const ClipValueBinding& binding, const ValueArrayConstant* layout, AnimationNodeState& state,
    bool additive, bool loopBlend, float cycle, bool floatsOnly)
{
    if (!additive && !loopBlend)
        return;
    // The three arrays share the layout of the values being corrected and live only for this call.
    // If one of them cannot be allocated, the values stay uncorrected.
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    ValueArray* start = CreateValueArray(layout, temporary);
    ValueArray* stop = CreateValueArray(layout, temporary);
    ValueArray* reference = CreateValueArray(layout, temporary);
    if (start != nullptr && stop != nullptr && reference != nullptr)
    {
        const ValueArrayMask& written = *state.m_Mask;
        ValueArray& values = *state.m_Values;
        // The root pass asks for the floats alone, because the other values are not written until
        // the pose pass, which then corrects every kind.
        if (floatsOnly)
        {
            ClipDeltaToFloatValues(muscle, binding, written, *start, *stop, *reference);
            if (additive)
                ValueArraySubFloats(*reference, written, values);
            if (loopBlend)
                ValueArrayAddDeltaFloats(*start, *stop, written, values, cycle);
        }
        else
        {
            ClipDeltaToValues(muscle, binding, written, *start, *stop, *reference);
            if (additive)
                ValueArraySub(*reference, written, values);
            // With a start of 2, a stop of 5 and a cycle fraction of 0.5, this adds (2 - 5) x 0.5
            // = -1.5. At fraction 1 it adds -3, which brings the stop value 5 back to the start
            // value 2.
            if (loopBlend)
                ValueArrayAddDelta(*start, *stop, written, values, cycle);
        }
    }
    // This runs after a partial failure too, so the arrays that were created are still released.
    for (ValueArray* values : {start, stop, reference})
        if (values != nullptr)
            CallOptionalAllocatorFree(values, temporary);
}

// The root-motion bone placed where the root stands relative to the motion, once the
// root pass has moved the GameObject by that motion. The clip's root curves carry the
// bone's transform in the avatar's space composed with the root-motion frame; the
// bone's local transform under its parent chain (the values written, the avatar's
// default pose where nothing drives a node) replaces its written position and
// rotation. Only parts bound and written by this clip change, the scale never; nothing
// changes when the avatar lacks a usable root-motion chain.
void PlaceRootMotionBone(const AnimationEvaluationConstant& constant, const xform& rootX, AnimationNodeState& state)
{
    const AvatarConstant* avatar = constant.m_Avatar;
    if (avatar == nullptr || constant.m_NodeToValue == nullptr || avatar->m_RootMotionSkeleton.IsNull() ||
        avatar->m_RootMotionSkeletonIndexArray.IsNull())
        return;
    const SkeletonPose* defaults = !avatar->m_DefaultPose.IsNull() ? avatar->m_DefaultPose.Get() : avatar->m_AvatarSkeletonPose.Get();
    if (defaults == nullptr)
        return;
    const Skeleton& chain = *avatar->m_RootMotionSkeleton;
    const int32_t* rows = avatar->m_RootMotionSkeletonIndexArray.Get();
    // The smaller of the two counts bounds the search, so neither the chain's nodes nor the index
    // rows are read past their end.
    const uint32_t count = std::min(chain.m_Count, avatar->m_RootMotionSkeletonIndexCount);
    int32_t bone = -1;
    for (uint32_t n = 0; n < count && bone == -1; ++n)
        if (rows[n] == avatar->m_RootMotionBoneIndex)
            bone = int32_t(n);
    // Node 0 is the avatar's root, the GameObject the motion moves: a bone there is the
    // root values' business.
    if (bone <= 0)
        return;
    // Checks each node from the bone up to, but not including, node 0 before anything is read
    // through it. A row must index both the value bindings and the default pose, and a parent must
    // come before its child. The second rule makes the index fall at each step, so this walk and
    // the one that gathers the ancestors are sure to end.
    for (int32_t n = bone; n > 0; n = chain.m_Node[n].m_ParentId)
    {
        const int32_t row = rows[n];
        const int32_t parent = chain.m_Node[n].m_ParentId;
        if (row < 0 || uint32_t(row) >= constant.m_NodeCount || uint32_t(row) >= defaults->m_Count || parent >= n)
            return;
    }
    const TransformValueBinding& row = constant.m_NodeToValue[rows[bone]];
    const ValueArrayMask& mask = *state.m_Mask;
    // An index that stays at -1 means that part is left alone. It is filled in only when the clip
    // has a slot for the part and the mask says the slot was written.
    TransformValueBinding rewritten;
    if (row.m_PositionIndex >= 0 && uint32_t(row.m_PositionIndex) < mask.m_PositionCount && mask.m_PositionValues[row.m_PositionIndex])
        rewritten.m_PositionIndex = row.m_PositionIndex;
    if (row.m_QuaternionIndex >= 0 && uint32_t(row.m_QuaternionIndex) < mask.m_QuaternionCount && mask.m_QuaternionValues[row.m_QuaternionIndex])
        rewritten.m_QuaternionIndex = row.m_QuaternionIndex;
    if (rewritten.m_PositionIndex == -1 && rewritten.m_QuaternionIndex == -1)
        return;

    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    SkeletonPose* pose = CreateSkeletonPose(chain.m_Count, temporary);
    if (pose == nullptr)
        return;
    // Only the chain from the bone's parent up to node 0 is needed, since the bone's own transform
    // is what gets computed below.
    ValuesToPoseChain(chain, *defaults, *state.m_Values, constant.m_NodeToValue, rows, *pose, chain.m_Node[bone].m_ParentId, 0);
    // The parent's transform in the avatar's space, composed from the root side down
    // (a non-uniform scale makes the order matter).
    dynamic_array<int32_t> ancestors(kMemTempJobAlloc);
    // Collected from the bone upwards, then composed in reverse. For a bone whose parents are 3,
    // then 1, then 0, the list is 3, 1 and the composition takes 1 before 3. Node 0 is left out,
    // as the result is relative to it; a bone directly under node 0 gives an empty list and an
    // identity parent.
    for (int32_t n = chain.m_Node[bone].m_ParentId; n > 0; n = chain.m_Node[n].m_ParentId)
        ancestors.push_back(n);
    xform parent = xformIdentity();
    for (size_t i = ancestors.size(); i > 0; --i)
        parent = Compose(parent, pose->m_X[ancestors[i - 1]]);
    DestroySkeletonPose(pose, temporary);
    // The curves carry the bone composed with the root-motion frame, so composing with the inverse
    // of that frame takes it off again and leaves the bone itself in the avatar's space.
    xform placed = Compose(rootX, InverseCompose(xformIdentity(), avatar->m_RootMotionBoneX));
    // Unit scale keeps the scale of the root curves out of the conversion; the scale of the local
    // result is not written back.
    placed.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    xform local = InverseCompose(placed, parent);
    // Composing several rotations gathers rounding error, and the values must hold a unit
    // quaternion.
    local.q = quat::Normalize(local.q);
    ValueArray& values = *state.m_Values;
    if (rewritten.m_PositionIndex != -1)
        values.m_PositionValues[rewritten.m_PositionIndex] = float4{local.t.x, local.t.y, local.t.z, 0.0f};
    if (rewritten.m_QuaternionIndex != -1)
        values.m_QuaternionValues[rewritten.m_QuaternionIndex] = local.q;
}

// The curves the playable samples: the binding entry's own count (the curves up to the
// last one that drives a bound value) when the constant's entries carry it, else all of
// the clip's. The sampler writes every streamed and dense curve, so the count never
// falls below those, nor rises above the clip's total.
uint32_t CurveCountToSample(const AnimationEvaluationConstant& constant, const BoundClip& entry, const Clip& clip)
{
    const uint32_t total = clip.GetCurveCount();
    if (!constant.m_ClipsCarryCurveCount)
        return total;
    // With 10 streamed and 5 dense curves in a clip of 40, an entry count of 12 is raised to 15,
    // 25 is kept, and 90 is cut to 40. Clamping in 64 bits compares the stored word before it is
    // narrowed.
    const uint32_t sampled = clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount;
    return uint32_t(std::clamp<uint64_t>(entry.m_Word, sampled, total));
}

// target expressed in the frame of root: rotated back by the root's rotation, position
// and scale divided by the root's scale (0 for a vanishing scale component).
xform RelativeToRoot(const xform& root, const xform& target)
{
    // The conjugate equals the inverse only for a unit quaternion, so root.q has to be normalised.
    const float4 inverse = quat::Conj(root.q);
    const float4 reciprocal = ScaleReciprocal(float4{root.s.x, root.s.y, root.s.z, 1.0f});
    // For an unrotated root at x = 1 with scale 2 and a target at x = 5 with scale 1, the offset
    // is 4, the relative position 4 x 0.5 = 2 and the relative scale 0.5.
    const float4 offset = quat::Rotate(inverse, float4{target.t.x - root.t.x, target.t.y - root.t.y, target.t.z - root.t.z, 0.0f});
    xform relative;
    relative.q = quat::Mul(inverse, target.q);
    relative.t = float3{offset.x * reciprocal.x, offset.y * reciprocal.y, offset.z * reciprocal.z, 0.0f};
    relative.s = float3{target.s.x * reciprocal.x, target.s.y * reciprocal.y, target.s.z * reciprocal.z, 0.0f};
    return relative;
}

// The same corrections of the root transform the root pass writes.
void CorrectRoot(const AnimationEvaluationConstant& constant, const ClipMuscleConstant& muscle, const ClipValueBinding& binding,
    AnimationNodeState& state, bool additive, bool loopBlend, float cycle)
{
    if (!additive && !loopBlend)
        return;
    xform start, stop, reference;
    // One position, rotation and scale fit in local transforms, so unlike CorrectValues this needs
    // no allocation that could fail. The mask must already hold what the clip wrote for the root.
    ClipDeltaToTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, muscle, binding, *state.m_Mask, start,
        stop, reference);
    if (additive)
        ValueArraySubTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, reference, *state.m_Values);
    if (loopBlend)
        ValueArrayAddDeltaTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, start, stop, *state.m_Values,
            cycle);
}
} // namespace

AnimationClipPlayable::AnimationClipPlayable()
{
    SetCreatorValue(1);
}

AnimationClipPlayable::~AnimationClipPlayable()
{
    AnimationClipPlayable::FreeMemory();
}

void AnimationClipPlayable::SetTime(double time)
{
    // Taken before the base class changes the time, so the next evaluation and event range span
    // the whole jump from the old time to the new one.
    m_PreviousTime = float(GetTime());
    Playable::SetTime(time);
}

void AnimationClipPlayable::AdvanceTime(double delta)
{
    // When the time has been set, the start stored by SetTime must survive. After SetTime(3) from
    // time 1, m_PreviousTime stays 1 here; storing the current time would turn it into 3 and lose
    // the jump.
    if (!IsTimeSet())
        m_PreviousTime = float(GetTime());
    Playable::AdvanceTime(delta);
}

const void* AnimationClipPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationClipPlayable] : nullptr;
}

bool AnimationClipPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // The null test comes first because GetScriptingClass returns null while the classes are not
    // registered, and two nulls would otherwise compare as a match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

void AnimationClipPlayable::SetClip(AnimationClip* clip)
{
    // Setting the same clip again keeps the buffers and the sampling state.
    if (clip == m_Clip)
        return;
    m_Clip = clip;
    // The binding, the constant and the buffers still belong to the previous clip, and
    // AllocateMemory does nothing while m_MemoryAllocated is set, so the change has to be
    // announced.
    InvalidateMemory();
}

Object* AnimationClipPlayable::GetAsset() const
{
    return m_Clip;
}

void AnimationClipPlayable::GetAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    if (m_Clip != nullptr)
        clips.push_back(m_Clip);
    AnimationPlayable::GetAnimationClips(clips);
}

void AnimationClipPlayable::CollectClipPlayables(dynamic_array<AnimationPlayable*>& playables)
{
    // The playable adds itself even when it has no clip, unlike GetAnimationClips, which skips a
    // null clip.
    playables.push_back(this);
    AnimationPlayable::CollectClipPlayables(playables);
}

void AnimationClipPlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    // Cleared ahead of the early return, so a root pass left over from before cannot make
    // EvaluatePose skip its own.
    m_RootMotionEvaluated = false;
    if (m_MemoryAllocated || m_Clip == nullptr)
        return;
    const BoundClip* entry = nullptr;
    // The first entry for the clip wins. When there is none, nothing below is created and the
    // playable counts as allocated but without data.
    for (int32_t i = 0; i < constant.m_ClipBindingCount && entry == nullptr; ++i)
        if (constant.m_ClipBindings[i].m_Clip == m_Clip)
            entry = &constant.m_ClipBindings[i];
    const ClipMuscleConstant* muscle = m_Clip->GetMuscleClipConstant();
    if (entry != nullptr && muscle != nullptr && !muscle->m_Clip.IsNull())
    {
        // Starting from zero makes the first positive weight count as an entry in
        // CollectEventRanges.
        m_LastEventWeight = 0.0f;
        m_MuscleConstant = muscle;
        m_HasRootCurves |= muscle->HasMotionCurves() || muscle->HasRootCurves();
        m_HasMuscleCurves |= muscle->HasHumanCurves();
        m_Binding = entry;
        const Clip& clip = *muscle->m_Clip;
        // This count sizes the clip memory and every output, including the temporary ones in
        // EvaluateRootMotion. They must agree, because they are all filled by the same sampler
        // with the same memory.
        m_CurveCount = CurveCountToSample(constant, *entry, clip);
        m_ClipMemory = CreateClipMemoryForCurveCount(clip, m_CurveCount, m_Allocator);
        m_ClipOutput = CreateClipOutputForCurveCount(m_CurveCount, m_Allocator);
        // The cache carries the motion from the root pass to the pose pass, so it exists only for
        // root motion or a human.
        if (constant.m_HasRootMotion || constant.m_IsHuman)
        {
            void* cache = m_Allocator.Allocate(sizeof(MotionOutput), alignof(MotionOutput));
            m_RootMotionCache = static_cast<MotionOutput*>(cache);
            if (m_RootMotionCache != nullptr)
            {
                // The allocator returns raw memory, so the object is constructed before Reset may
                // touch it.
                ConstructMotionOutput(*m_RootMotionCache);
                m_RootMotionCache->Reset();
            }
        }
        if (m_ClipMemory == nullptr || m_ClipOutput == nullptr || ((constant.m_HasRootMotion || constant.m_IsHuman) && m_RootMotionCache == nullptr))
        {
            // Refused memory: the playable plays as one without data.
            FreeMemory();
        }
    }
    // Set even when no binding was found or memory was refused, after FreeMemory has cleared it,
    // so the attempt is not repeated on each call. FreeMemory has to run before another one.
    m_MemoryAllocated = true;
    m_MemoryDirty = false;
}

void AnimationClipPlayable::FreeMemory()
{
    // Each pointer is tested or handed over as it is, and cleared afterwards, so this also serves
    // a half-finished allocation and repeated calls, such as the one from the destructor.
    if (m_ClipMemory != nullptr)
        DestroyClipMemory(m_ClipMemory, m_Allocator);
    if (m_ClipOutput != nullptr)
        DestroyClipOutput(m_ClipOutput, m_Allocator);
    m_Allocator.Deallocate(m_RootMotionCache);
    m_ClipMemory = nullptr;
    m_ClipOutput = nullptr;
    m_RootMotionCache = nullptr;
    // A null constant is what sends both evaluation passes down their path without data, where the
    // binding and the buffers are not touched.
    m_MuscleConstant = nullptr;
    m_Binding = nullptr;
    m_MemoryAllocated = false;
}

bool AnimationClipPlayable::IsLoopBlended() const
{
    // Loop blend counts only for a looping clip. Callers must have checked that m_MuscleConstant
    // is set.
    return m_MuscleConstant->m_LoopTime && m_MuscleConstant->m_LoopBlend;
}

float AnimationClipPlayable::GetLength() const
{
    return m_Clip != nullptr ? m_Clip->GetLength() : 0.0f;
}

float AnimationClipPlayable::WrapTime(float t, bool negative, float& fraction, float& cycles) const
{
    // The time passed in is in clip lengths, not seconds, and m_MuscleConstant must be set. The
    // offsets of the clip and the playable add up: 0.25 and 0.5 shift the cycle by 0.75.
    const ClipMuscleConstant& muscle = *m_MuscleConstant;
    return ComputeClipTime(muscle.m_LoopTime, fraction, cycles, negative, t, muscle.m_StartTime, muscle.m_StopTime,
        muscle.m_CycleOffset + m_ExtraCycleOffset, m_PlaybackSpeed);
}

ClipMuscleInput AnimationClipPlayable::MakeTiming(const AnimationEvaluationConstant& constant) const
{
    const float length = GetLength();
    ClipMuscleInput timing;
    // Seconds become clip lengths: 3 s into a clip of 2 s gives 1.5, one full cycle and a half. A
    // clip of zero length gives 0 instead of a division by zero.
    timing.m_Time = length != 0.0f ? float(GetTime()) / length : 0.0f;
    timing.m_PreviousTime = length != 0.0f ? m_PreviousTime / length : 0.0f;
    timing.m_Speed = m_PlaybackSpeed;
    timing.m_Mirror = m_MirrorPose;
    timing.m_CycleOffset = m_ExtraCycleOffset;
    timing.m_AccumulateCycles = constant.m_AllOutputsDeltaMotion;
    timing.m_RelativeToStart = m_RemoveStartOffset;
    return timing;
}

void AnimationClipPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationNodeState& state = *ref.m_State;
    state.m_HasRootMotion |= m_HasRootCurves ? 1 : 0;
    const bool writeRoot = constant.m_HasRootValues || input.m_WriteValues;
    if (m_MuscleConstant == nullptr)
    {
        state.ResetMotion();
        if (writeRoot)
        {
            // Without data, only the root's entries may be marked, and only if unanimated values
            // are to be written. Everything else stays unmarked until the pose pass.
            ValueArrayMaskClear(*state.m_Mask);
            ValueArrayMaskSetTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask,
                !m_KeepUnanimatedValues);
            if (!m_KeepUnanimatedValues && input.m_FallbackValues != nullptr)
            {
                ValueArrayCopyTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *input.m_FallbackValues,
                    *state.m_Values);
                // The floats are needed in this pass as well, but only those that the frame mask
                // lets through.
                if (input.m_WriteValues && input.m_FrameMask != nullptr)
                {
                    ValueArrayMaskCopyFloats(*input.m_FrameMask, *state.m_Mask);
                    ValueArrayCopyFloatsMasked(*input.m_FallbackValues, *state.m_Values, *input.m_FrameMask);
                }
            }
        }
        m_RootMotionEvaluated = true;
        return;
    }

    const double time = GetTime();
    const bool negative = time < 0.0;
    const ClipMuscleInput timing = MakeTiming(constant);
    const Clip& clip = *m_MuscleConstant->m_Clip;
    const bool motionWanted = (constant.m_HasRootMotion || constant.m_IsHuman) && state.m_MotionOutput != nullptr;

    // The previous sample only feeds the motion between the two times.
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    // Null means either that no motion is wanted or that memory was refused. In the second case
    // the motion is reset below and the values are still written.
    ClipOutput* previous = motionWanted ? CreateClipOutputForCurveCount(m_CurveCount, temporary) : nullptr;
    float fraction = 0.0f;
    float cycles = 0.0f;
    if (previous != nullptr)
        EvaluateClip(clip, WrapTime(timing.m_PreviousTime, negative, fraction, cycles), *m_ClipMemory, *previous);
    // The current time is sampled after the previous one. Both calls write the same fraction
    // variable, so this order leaves the current fraction in it for m_CycleTime, which scales the
    // loop blend in both passes.
    EvaluateClip(clip, WrapTime(timing.m_Time, negative, fraction, cycles), *m_ClipMemory, *m_ClipOutput);
    m_CycleTime = fraction;

    // The gravity weight as the clip writes it, before the float corrections.
    bool gravityWritten = false;
    float gravityValue = 0.0f;
    if (writeRoot && constant.m_Values != nullptr)
    {
        const ValueArray* fallback = FallbackOf(constant, input, m_KeepUnanimatedValues);
        const ClipValueBinding binding = ClipValueBindingOf(*m_Binding);
        // The mask starts empty, so the corrections below touch only what this clip marks as
        // written.
        ValueArrayMaskClear(*state.m_Mask);
        if (fallback != nullptr)
        {
            ClipOutputToTransformValues(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *fallback,
                *m_ClipOutput, binding, *state.m_Values, *state.m_Mask, !m_KeepUnanimatedValues);
            // The root is corrected on its own here, and CorrectValues handles the floats; the
            // full correction waits for EvaluatePose.
            CorrectRoot(constant, *m_MuscleConstant, binding, state, input.m_Additive, IsLoopBlended(), m_CycleTime);
            if (input.m_WriteValues)
            {
                ClipOutputToFloatValues(*fallback, *m_ClipOutput, binding, *state.m_Values, *state.m_Mask, !m_KeepUnanimatedValues, input.m_FrameMask);
                const int32_t gravity = constant.m_GravityWeightIndex;
                if (gravity != -1 && state.m_Mask->m_FloatValues[gravity])
                    gravityWritten = true, gravityValue = state.m_Values->m_FloatValues[gravity];
                CorrectValues(*m_MuscleConstant, binding, constant.m_Values, state, input.m_Additive, IsLoopBlended(), m_CycleTime, true);
            }
        }
    }

    if (motionWanted)
    {
        MotionOutput& motion = *state.m_MotionOutput;
        if (previous != nullptr)
        {
            m_MuscleConstant->EvaluateRootMotion(timing, previous->m_Values, m_ClipOutput->m_Values, motion, constant.m_IsHuman);
            // The blends mix the step's moves: the velocities over the clip's span become
            // that span's move, unless the Animator blends velocities linearly.
            const AvatarInput* avatarInput = input.m_AvatarInput;
            if (avatarInput == nullptr || !avatarInput->m_LinearVelocityBlending)
            {
                // A velocity of 2 over a span of 0.02 becomes a move of 0.04. The w component is
                // carried over unscaled.
                const float span = motion.m_DeltaTime;
                for (float4* v : {&motion.m_Velocity, &motion.m_AngularVelocity})
                    *v = float4{v->x * span, v->y * span, v->z * span, v->w};
            }
        }
        else
            motion.Reset();
        if (gravityWritten)
            motion.m_GravityWeight = gravityValue;
        else
        {
            const bool noRootMotionNode = constant.m_Avatar == nullptr || constant.m_Avatar->m_RootMotionBoneIndex == -1;
            // The conditional applies to the whole "or" expression. Without a gravity curve, a
            // non-human without a root-motion bone gets 1, as does any clip with
            // m_LoopBlendPositionY; otherwise the weight is 0.
            motion.m_GravityWeight = (!constant.m_IsHuman && noRootMotionNode) || m_MuscleConstant->m_LoopBlendPositionY ? 1.0f : 0.0f;
        }
        // An additive clip contributes no root motion. The reset comes after the gravity weight is
        // set and before the copy, so the cache holds the reset motion too.
        if (input.m_Additive)
            motion.Reset();
        if (m_RootMotionCache != nullptr)
            *m_RootMotionCache = motion;
    }
    // Released only now, because the motion between the two samples was computed from its values.
    if (previous != nullptr)
        DestroyClipOutput(previous, temporary);

    // Match target: where the clip puts the target at the target time, relative to the
    // root now.
    const AvatarInput* avatarInput = input.m_AvatarInput;
    // An index of -1 means that no target is being matched.
    if (avatarInput != nullptr && avatarInput->m_TargetIndex != -1 && (constant.m_IsHuman || constant.m_HasRootMotion) &&
        state.m_MotionOutput != nullptr)
    {
        if (ClipOutput* target = CreateClipOutputForCurveCount(m_CurveCount, temporary))
        {
            float targetFraction = 0.0f;
            float targetCycles = 0.0f;
            // The target time gets its own fraction and cycle variables, as this sample is only a
            // look ahead and must not pass for the playing position.
            EvaluateClip(clip, WrapTime(avatarInput->m_TargetTime, false, targetFraction, targetCycles), *m_ClipMemory, *target);
            // A human's body (target 1) is what its root curves carry, as its pose
            // places it; a goal's curves (targets 2 to 5) are relative to that body.
            const int32_t index = avatarInput->m_TargetIndex;
            const xform body = m_MuscleConstant->GetRootX(target->m_Values);
            xform goal = body;
            // Targets 2 to 5 map to goals 0 to 3, so target 4 reads goal 2 and places it through
            // the body. Any other index keeps the body transform.
            if (constant.m_IsHuman && index >= 2 && index <= 5)
                goal = Compose(body, m_MuscleConstant->GetGoalX(target->m_Values, index - 2));
            // The frame is the root of the current sample in m_ClipOutput, not that of the target
            // sample.
            state.m_MotionOutput->m_AuxiliaryX = RelativeToRoot(m_MuscleConstant->GetRootX(m_ClipOutput->m_Values), goal);
            DestroyClipOutput(target, temporary);
        }
    }
    m_RootMotionEvaluated = true;
}

void AnimationClipPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    // The root pass fills m_ClipOutput, m_CycleTime and the motion cache, and all three are read
    // below.
    if (!m_RootMotionEvaluated)
        EvaluateRootMotion(constant, input, ref);
    AnimationNodeState& state = *ref.m_State;
    if (m_MuscleConstant == nullptr)
    {
        if (m_KeepUnanimatedValues)
        {
            ValueArrayMaskClear(*state.m_Mask);
        }
        else
        {
            // Everything counts as written except the root's entries, which belong to the root
            // pass; the frame mask then decides the floats. The order matters, since the first
            // call would undo the other two.
            ValueArrayMaskSet(*state.m_Mask, true);
            ValueArrayMaskClearTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask);
            if (input.m_FrameMask != nullptr)
                ValueArrayMaskCopyFloats(*input.m_FrameMask, *state.m_Mask);
            if (input.m_FallbackValues != nullptr)
                ValueArrayCopyMasked(*input.m_FallbackValues, *state.m_Values, *state.m_Mask);
        }
    }
    else if (constant.m_Values != nullptr)
    {
        // The root pass's motion is taken back from the cache with an empty human mask; the human
        // branch below copies with the full mask.
        if (constant.m_HasRootMotion && m_RootMotionCache != nullptr && state.m_MotionOutput != nullptr)
            state.m_MotionOutput->CopyMasked(*m_RootMotionCache, true, false, HumanPoseMask());
        const ValueArray* fallback = input.m_Additive ? constant.m_DefaultValues
            : (input.m_FallbackValues != nullptr ? input.m_FallbackValues : constant.m_DefaultValues);
        const ClipValueBinding binding = ClipValueBindingOf(*m_Binding);
        if (fallback != nullptr)
        {
            // Reads the sample left by the root pass rather than sampling the clip again, so both
            // passes agree on the time.
            ClipOutputToValues(*fallback, *m_ClipOutput, binding, kClipReferenceStride, *state.m_Values, *state.m_Mask, !m_KeepUnanimatedValues,
                input.m_FrameMask);
            CorrectValues(*m_MuscleConstant, binding, constant.m_Values, state, input.m_Additive, IsLoopBlended(), m_CycleTime, false);
            // After the corrections: the root relative to the motion already carries the
            // loop blend, so the bone takes no start-to-stop correction of its own, and
            // its parents stand as they are finally written. A clip without root curves
            // says nothing of where the bone stands relative to the root.
            if (!input.m_Additive && constant.m_HasRootMotion && m_RootMotionCache != nullptr && m_MuscleConstant->HasRootCurves())
                PlaceRootMotionBone(constant, m_RootMotionCache->m_RootX, state);
        }
    }
    if (constant.m_IsHuman)
    {
        ref.m_FootIK |= m_ApplyFootIK;
        state.m_HasHumanPose |= m_HasMuscleCurves;
        if (m_MuscleConstant == nullptr)
        {
            state.ResetMotion();
            state.ResetHumanPoses();
        }
        else if (state.m_MotionOutput != nullptr && state.m_HumanPose != nullptr)
        {
            if (m_RootMotionCache != nullptr)
                state.m_MotionOutput->CopyMasked(*m_RootMotionCache, false, true, FullHumanPoseMask());
            m_MuscleConstant->EvaluatePose(MakeTiming(constant), m_ClipOutput->m_Values, *state.m_MotionOutput, *state.m_HumanPose);
            if (input.m_Additive)
            {
                // Additive: the difference from the clip's reference pose (its delta pose
                // without one), the goals at the identity. The reference holds a value for
                // each curve the deltas do.
                HumanPose reference = m_MuscleConstant->m_DeltaPose;
                const ClipMuscleConstant& muscle = *m_MuscleConstant;
                // A reference array shorter than the deltas cannot supply every curve, so with 40
                // deltas and 30 reference values the delta pose stays in use.
                if (!muscle.m_ValueArrayReferencePose.IsNull() && muscle.m_ValueArrayReferencePoseCount != 0 &&
                    muscle.m_ValueArrayReferencePoseCount >= muscle.m_ValueArrayDeltaCount)
                    muscle.GetHumanPose(muscle.m_ValueArrayReferencePose.Get(), reference);
                if (m_MuscleConstant->m_Mirror)
                    HumanPoseMirror(reference);
                // The pose is both the first operand and the destination, so the full pose is gone
                // after this line.
                HumanPoseSub(*state.m_HumanPose, *state.m_HumanPose, reference);
                for (HumanGoal& goal : state.m_HumanPose->m_GoalArray)
                    goal.m_X = xformIdentity();
            }
            // Copied last, so the second pose also has the additive difference.
            if (state.m_SecondHumanPose != nullptr)
                *state.m_SecondHumanPose = *state.m_HumanPose;
        }
    }
    // The next evaluation has to sample again, whether or not its root pass is called separately.
    m_RootMotionEvaluated = false;
}

void AnimationClipPlayable::CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight)
{
    if (m_Clip != nullptr && m_MuscleConstant != nullptr && !m_Clip->GetEvents().empty())
    {
        // For the weights 0, 0.4 and 0 in turn, the second call is an entry and the third an exit.
        // The exit still yields a range, with weight 0, so that events up to the end of playing
        // are covered.
        const bool enter = weight > 0.0f && m_LastEventWeight == 0.0f;
        const bool exit = weight == 0.0f && m_LastEventWeight > 0.0f;
        m_LastEventWeight = weight;
        if (weight > 0.0f || enter || exit)
        {
            AnimationEventRange range;
            range.m_Clip = m_Clip;
            range.m_StateInfo = m_StateInfo;
            range.m_ClipInstanceID = m_Clip->GetInstanceID();
            range.m_Weight = weight;
            range.m_Speed = (m_StateMachineMemory != nullptr ? m_StateInfo.speedMultiplier : 1.0f) * m_PlaybackSpeed;
            range.m_Fire = true;

            const float length = GetLength();
            float previous = 0.0f;
            float current = 0.0f;
            // A start of zero or more is an explicit range and replaces the playable's own times.
            // A negative start means that none was given.
            if (m_EventRangeStart >= 0.0f)
            {
                previous = m_EventRangeStart;
                current = m_EventRangeEnd;
            }
            else
            {
                previous = length != 0.0f ? m_PreviousTime / length : m_PreviousTime;
                current = length != 0.0f ? float(GetTime()) / length : float(GetTime());
            }
            float fraction = 0.0f;
            float previousCycles = 0.0f;
            float currentCycles = 0.0f;
            const bool negative = GetTime() < 0.0;
            previous = WrapTime(previous, negative, fraction, previousCycles);
            current = WrapTime(current, negative, fraction, currentCycles);
            // Wrapping loses the cycles, so they are added back in the direction of play. In a
            // clip running from 0 to 2 s, a step from 1.9 to 2.1 s wraps to 1.9 and 0.1 with one
            // cycle between, and 0.1 + 1 x 2 restores 2.1.
            if (currentCycles > previousCycles && range.m_Speed > 0.0f)
                current += (currentCycles - previousCycles) * length;
            else if (currentCycles < previousCycles && range.m_Speed < 0.0f)
                current -= (previousCycles - currentCycles) * length;
            // Moves the start slightly against the direction of play, so an event exactly at the
            // entry time lies inside the range: at speed 1 a start of 0 becomes -0.000001.
            if (enter)
                previous -= std::copysign(1e-6f, range.m_Speed);
            // On leaving a looping state, the range must not run past the end of the transition,
            // which is worked out here as x.
            if (exit && m_MuscleConstant->m_LoopTime && m_StateMachineMemory != nullptr)
            {
                const ClipMuscleConstant& muscle = *m_MuscleConstant;
                float startFraction = 0.0f;
                float startCycles = 0.0f;
                const float start = ComputeClipTime(true, startFraction, startCycles, false, m_StateMachineMemory->m_TransitionStartTime,
                    muscle.m_StartTime, muscle.m_StopTime, muscle.m_CycleOffset + m_ExtraCycleOffset, range.m_Speed);
                // A transition start that wraps to 0 with a cycle counted lies at the end of a
                // cycle, so one length is added. With a length of 2 and a fixed duration of 0.25,
                // x is 2 + 0 + 0.25 = 2.25; if the duration is not fixed, it is a share of the
                // length and x is 2.5.
                const float repeat = startCycles != 0.0f && start == 0.0f ? 1.0f : 0.0f;
                const float duration = m_StateMachineMemory->m_TransitionDuration * (m_StateMachineMemory->m_FixedTransition ? 1.0f : length);
                float x = repeat * length + start + duration;
                // Rounding could leave x just beside the stop time, which would upset the
                // comparison and the whole-cycle test below.
                if (std::fabs(x - muscle.m_StopTime) <= 1e-6f)
                    x = muscle.m_StopTime;
                if (current >= x)
                {
                    current = x;
                    // An end on a whole number of lengths switches firing off: x = 2 with length 2
                    // gives exactly 1, while 2.25 gives 1.125 and still fires.
                    if (length != 0.0f && std::floor(x / length) == x / length)
                        range.m_Fire = false;
                    // Cutting the end may put it before the start, so the start follows and the
                    // range becomes empty instead of running backwards.
                    if (previous > current)
                        previous = current;
                }
            }
            range.m_PreviousTime = previous;
            range.m_Time = current;
            ranges.push_back(range);
        }
    }
    // Outside the condition, so the base class gets its turn even when this clip is missing or has
    // no events.
    AnimationPlayable::CollectEventRanges(ranges, weight);
}
