// The Animator's root motion: the root read before a pass, the step's deltas and
// velocities computed from the blended motion (with a target being matched corrected
// towards it), and the motion applied after the update, by the scripts'
// OnAnimatorMove, the behaviours, or the Animator itself.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/Animator_local.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/StateMachineMessageSender.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RootMotionData.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
Vector3f ToVector(const float4& v)
{
    return Vector3f(v.x, v.y, v.z);
}
Vector3f ToVector(const float3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

float4 AsFloat4Of(const float3& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}
float4 Times(const float4& a, const float3& b, float h)
{
    return float4{a.x * b.x * h, a.y * b.y * h, a.z * b.z * h, 0.0f};
}

uint32_t AnimatorMoveBit()
{
    return AnimatorLocal::TrackedMessageBit(kOnAnimatorMove);
}
} // namespace

// Decides who moves the root. In playback the recorded root is used; otherwise scripts and state
// machine behaviours are asked first, and the built-in motion runs only when neither took over.
// Root curves come last. ApplyBuiltinRootMotion works only while kInsideAnimatorMove is set, so
// each return that leaves the Animator alive has to clear the flag.
void Animator::ApplyRootMotion()
{
    m_StateFlags |= kInsideAnimatorMove;
    if (IsPlayingBack())
    {
        // Played back, the recorded root is where the Transform goes.
        Transform* root = GetAnimatorTransform();
        if (m_ApplyRootMotion && root != nullptr && m_AvatarBinding.m_Memory != nullptr)
        {
            const xform& x = m_AvatarBinding.m_Memory->m_AvatarX;
            root->SetPositionAndRotation(ToVector(x.t), AnimatorLocal::SafeNormalized(x.q));
        }
        ApplyRootCurves();
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    // The ID is taken before any callback: once a script has destroyed the Animator no member may
    // be touched, and only a lookup by ID can tell.
    const int32_t self = GetInstanceID();
    GameObject* gameObject = GetGameObjectPtr();
    bool scripted = false;
    const uint32_t moveBit = AnimatorMoveBit();
    if (gameObject != nullptr && moveBit != 0 && (gameObject->GetSupportedMessages() & moveBit) != 0)
    {
        MessageData data;
        gameObject->SendMessage(kOnAnimatorMove, data);
        // Supporting the message is enough: the built-in motion is skipped even if the script
        // moves nothing.
        scripted = true;
    }
    // Only a script called here may have destroyed the Animator.
    if (scripted && PPtr<Animator>(self).Get() == nullptr)
        return;
    bool moved = false;
    if (m_IsInitialized && m_HasStateMachineBehaviours)
    {
        // The behaviours are called even after a script has handled the move; a true result also
        // holds back the built-in motion.
        moved = FireStateMachineMessages(kOnStateMove);
        // Returns without clearing the flag, because the object that holds it is gone.
        if (PPtr<Animator>(self).Get() == nullptr)
            return;
    }
    // A callback may also leave the Animator alive but unbound; the node state and bindings read
    // below count only while it is initialised.
    if (!m_IsInitialized)
    {
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    Transform* root = GetAnimatorTransform();
    const MotionOutput* motion = m_NodeState != nullptr ? m_NodeState->m_MotionOutput : nullptr;
    const bool rootAnimated = m_ObjectBindings != nullptr && m_ObjectBindings->HasRootTransformValues(false);
    // Outputs that all turn absolute root motion into deltas place the root where the
    // motion's absolute root is.
    if (root != nullptr && m_EvaluationConstant.m_AllOutputsDeltaMotion && ((motion != nullptr && rootAnimated) || m_EvaluationConstant.m_IsHuman) &&
        motion != nullptr)
    {
        // The motion's root is absolute here and goes into the local position and rotation. This
        // branch asks neither for m_ApplyRootMotion nor whether a script has already moved the
        // root.
        root->SetLocalPosition(ToVector(motion->m_RootX.t));
        root->SetLocalRotation(AnimatorLocal::SafeNormalized(motion->m_RootX.q));
        if (m_NodeState != nullptr && m_NodeState->m_Values != nullptr)
            m_ObjectBindings->ApplyRootTransformValues(*m_NodeState->m_Values, *root, true, m_UpdateMode == kUpdateAnimatePhysics);
        m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
        return;
    }
    if (!scripted && !moved && m_ApplyRootMotion)
    {
        // This sends a message of its own, so the Animator's existence and its binding are checked
        // again afterwards.
        ApplyBuiltinRootMotion();
        if (PPtr<Animator>(self).Get() == nullptr)
            return;
        if (!m_IsInitialized)
        {
            m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
            return;
        }
    }
    ApplyRootCurves();
    m_StateFlags &= ~uint32_t(kInsideAnimatorMove);
}

void Animator::ApplyRootCurves()
{
    // What animates the Animator's own Transform and root motion leaves; in the physics
    // step with the animation change bits, as the rest of the write-back.
    Transform* root = GetAvatarRoot();
    // With root motion off, any animated root value is enough to write. With it on, only values
    // reported by HasRootTransformValues(true) are, so that the curves do not overwrite the motion
    // just applied.
    if (root != nullptr && m_ObjectBindings != nullptr && m_NodeState != nullptr && m_NodeState->m_Values != nullptr &&
        ((!m_ApplyRootMotion && m_ObjectBindings->HasRootTransformValues(false)) || m_ObjectBindings->HasRootTransformValues(true)))
        m_ObjectBindings->ApplyRootTransformValues(*m_NodeState->m_Values, *root, m_ApplyRootMotion, m_UpdateMode == kUpdateAnimatePhysics);
}

// Offers the step to the object's other components first and moves the Transform itself only if
// none of them marks the motion as applied.
void Animator::ApplyBuiltinRootMotion()
{
    // In playback or backward recording the root comes from recorded memory, so this step's motion
    // must not be put on top.
    if (m_RecorderMode == kRecorderPlayback || (m_RecorderMode == kRecorderRecord && m_Speed < 0.0f))
        return;
    // Outside ApplyRootMotion the flag is clear and the call does nothing.
    if ((m_StateFlags & kInsideAnimatorMove) == 0 || !m_IsInitialized || m_AvatarBinding.m_Memory == nullptr)
        return;
    const AvatarMemory& memory = *m_AvatarBinding.m_Memory;
    const MotionOutput* motion = m_NodeState != nullptr ? m_NodeState->m_MotionOutput : nullptr;
    RootMotionData data;
    data.deltaPosition = m_DeltaPosition;
    data.targetRotation = AnimatorLocal::SafeNormalized(memory.m_AvatarX.q);
    // Without a motion output the weight is 0.
    data.gravityWeight = m_AvatarBinding.m_Initialised && motion != nullptr ? motion->m_GravityWeight : 0.0f;
    data.applied = false;
    const int32_t self = GetInstanceID();
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        MessageData message;
        message.parameterType = &MessageParameterTypes::RootMotionData;
        // The receiver gets the address of this local: it may set applied through it, but must not
        // keep the pointer after the message.
        message.value = uint64_t(reinterpret_cast<uintptr_t>(&data));
        gameObject->SendMessage(kOnAnimatorMoveBuiltin, message);
    }
    // Either a receiver has moved the root, or the message destroyed or unbound the Animator; in
    // each case the Transform is left alone.
    if (data.applied || PPtr<Animator>(self).Get() == nullptr || !m_IsInitialized)
        return;
    // A step without motion writes nothing, so a position set elsewhere since the root was read is
    // not overwritten.
    if (m_Velocity == Vector3f::zero && m_AngularVelocity == Vector3f::zero)
        return;
    Transform* root = GetAnimatorTransform();
    if (root == nullptr)
        return;
    // ComputeRootMotionResults has already added this step to m_AvatarX, so it is set as an
    // absolute world position; adding m_DeltaPosition would move the root twice. It is read again
    // through the binding, since a receiver could have rebound the Animator.
    const Vector3f position = ToVector(m_AvatarBinding.m_Memory->m_AvatarX.t);
    const Quaternionf rotation = AnimatorLocal::SafeNormalized(m_AvatarBinding.m_Memory->m_AvatarX.q);
    // Only what changed is set, so an unmoved part raises no change.
    const bool positionChanged = !(root->GetPosition() == position);
    const bool rotationChanged = !(root->GetRotation() == rotation);
    if (positionChanged && rotationChanged)
        root->SetPositionAndRotation(position, rotation);
    else if (positionChanged)
        root->SetPosition(position);
    else if (rotationChanged)
        root->SetRotation(rotation);
}

void Animator::ReadRootTransform()
{
    if (m_IsInitialized)
        ReadRootTransform(m_AvatarBinding);
}

// Copies the Transform's world position, rotation and lossy scale into the avatar memory. The step
// is integrated from there, so moves made by others between two passes are kept, and the scale
// stretches the motion in ComputeRootMotionResults.
void Animator::ReadRootTransform(AvatarDriver& binding)
{
    Transform* root = GetAnimatorTransform();
    if (root == nullptr || binding.m_Memory == nullptr)
        return;
    const Vector3f position = root->GetPosition();
    const Quaternionf rotation = root->GetRotation();
    const Vector3f scale = root->GetLossyScale();
    xform& x = binding.m_Memory->m_AvatarX;
    x.t = float3{position.x, position.y, position.z, 0.0f};
    x.q = AnimatorLocal::ToFloat4(rotation);
    x.s = float3{scale.x, scale.y, scale.z, 0.0f};
}

// Turns the blended motion into the deltas, velocities, target and pivot that are read afterwards.
// The order matters: velocities first, then the target matching that corrects them, then the
// deltas, then the integration into m_AvatarX, and last the points that depend on the moved root.
void Animator::ComputeRootMotionResults()
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_NodeState->m_MotionOutput == nullptr || m_AvatarBinding.m_Output == nullptr)
        return;
    // A generic avatar without root motion leaves here, with the result fields as they were.
    if (!m_EvaluationConstant.m_IsHuman && !m_EvaluationConstant.m_HasRootMotion)
        return;
    const AvatarConstant& constant = *m_AvatarBinding.m_Constant;
    AvatarInput& input = *m_AvatarBinding.m_Input;
    AvatarMemory& memory = *m_AvatarBinding.m_Memory;
    AvatarWorkspace& workspace = *m_AvatarBinding.m_Workspace;
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    MotionOutput& motion = *m_NodeState->m_MotionOutput;
    // The blended deltas become velocities over the step (zero for a zero step).
    AvatarPrepareMotion(input, motion);
    // The runtime's steps read the motion through the avatar output.
    MotionOutput* const previous = output.m_Motion;
    // The output only borrows the motion. The old pointer is put back after the integration, so a
    // return added in between would leave the output pointing at the wrong record.
    output.m_Motion = &motion;
    AvatarComputeBodyX(constant, input, memory, workspace, output);
    const bool human = AvatarHasHumanSkeleton(constant);
    // Human motion is scaled to the avatar's size by h; a generic avatar's motion is taken as it
    // is.
    const float h = human ? constant.m_Human->m_Scale : 1.0f;
    // Scaled in place and once only: UpdateTargetMatching and m_TargetPosition both read it with h
    // already in it.
    motion.m_AuxiliaryX.t = float3{motion.m_AuxiliaryX.t.x * h, motion.m_AuxiliaryX.t.y * h, motion.m_AuxiliaryX.t.z * h, motion.m_AuxiliaryX.t.w};
    // Has to come before the deltas are read, as it may rewrite the motion; the results and the
    // integration then agree on the corrected step.
    UpdateTargetMatching(motion);
    {
        const float4 r = memory.m_AvatarX.q;
        const float3& scale = memory.m_AvatarX.s;
        // Uses the root as it was before the step. A motion of (0, 0, 1) with scale 2 and h 0.9
        // becomes 1.8 along the root's own z axis, turned into world space.
        m_DeltaPosition = ToVector(quat::Rotate(r, Times(motion.GetDeltaPosition(), scale, h)));
        m_DeltaRotation = AnimatorLocal::SafeNormalized(motion.GetDeltaRotation());
        m_Velocity = ToVector(quat::Rotate(r, Times(motion.m_Velocity, scale, h)));
        // Turned into world space like the velocity but not scaled, since an angle does not grow
        // with size.
        m_AngularVelocity = ToVector(quat::Rotate(r, float4{motion.m_AngularVelocity.x, motion.m_AngularVelocity.y, motion.m_AngularVelocity.z, 0.0f}));
    }
    // The root moves by this step's motion.
    AvatarIntegrateRootMotion(constant, input, output, memory, workspace);
    output.m_Motion = previous;
    // Read anew, because the integration has moved the root: target and pivot are given from where
    // it stands after the step.
    const float4 r = memory.m_AvatarX.q;
    const float3& scale = memory.m_AvatarX.s;
    const Vector3f origin = ToVector(memory.m_AvatarX.t);
    // The factor is 1 here because the auxiliary translation already contains h; the pivot below
    // does not, and gets it.
    m_TargetPosition = origin + ToVector(quat::Rotate(r, Times(AnimatorLocal::ToFloat4(ToVector(motion.m_AuxiliaryX.t)), scale, 1.0f)));
    m_TargetRotation = AnimatorLocal::SafeNormalized(quat::Mul(r, motion.m_AuxiliaryX.q));
    m_PivotPosition = origin + ToVector(quat::Rotate(r, Times(float4{memory.m_Pivot.x, memory.m_Pivot.y, memory.m_Pivot.z, 0.0f}, scale, h)));
}

// Notes a target and a window of normalised time in the current state of layer 0. Nothing moves
// yet: UpdateTargetMatching does the work in the following passes.
void Animator::MatchTarget(const Vector3f& position, const Quaternionf& rotation, int32_t target, const Vector3f& positionWeight, float rotationWeight,
    float startTime, float targetTime)
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    // A request made while another match runs is dropped, not queued; InterruptMatchTarget has to
    // end the first one.
    if (target > 5 || IsMatchingTarget() || !m_IsInitialized || m_Controller.instanceID == 0 || playable == nullptr ||
        !playable->IsInitialized() || m_NodeState == nullptr || m_NodeState->m_MotionOutput == nullptr)
        return;
    if (playable->GetConstant()->m_LayerCount == 0)
        return;
    const StateMachineMemory* machine = playable->GetStateMachineMemory(0);
    // A match cannot begin in a transition, and UpdateTargetMatching completes a running one as
    // soon as a transition starts.
    if (machine == nullptr || machine->m_InTransition)
        return;
    // The window in the state's present cycle: ahead, begun (it starts now) or over (the
    // next cycle's).
    float cycles = 0.0f;
    // At 2.3 the state is 0.3 into cycle 2. A window of 0.5 to 0.8 becomes 2.5 to 2.8; one of 0.2
    // to 0.6 has begun and becomes 2.3 to 2.6; one of 0.1 to 0.2 is over and becomes 3.1 to 3.2.
    const float fraction = std::modf(machine->m_CurrentStatePreviousTime, &cycles);
    float start = startTime + cycles;
    float end = targetTime + cycles;
    if (startTime < fraction)
    {
        if (fraction < targetTime)
            start = cycles + fraction;
        else
            start += 1.0f, end += 1.0f;
    }
    AnimatorStateInfo info;
    if (!m_BoundOutputs.empty() && !m_ControllerPlayables.empty())
        if (auto* first = m_ControllerPlayables[0]->AsControllerPlayable())
            first->GetAnimatorStateInfo(0, 0, info);
    // A state that does not loop has no next cycle. At 0.9 a window of 0.1 to 0.2 was moved to
    // start at 1.1, which is past 0.2, so the request is dropped.
    if (info.loop == 0 && start > targetTime)
        return;
    m_MatchTarget.positionWeight = positionWeight;
    m_MatchTarget.rotationWeight = rotationWeight;
    m_MatchTarget.startTime = start;
    // Ties the match to this state; IsMatchStateCurrent compares against it in each pass.
    m_MatchTarget.stateID = info.nameID;
    m_MatchTarget.position = position;
    // A zero quaternion is no rotation and could not be normalised later, so identity takes its
    // place.
    m_MatchTarget.rotation = Dot(rotation, rotation) > 0.0f ? rotation : Quaternionf::identity;
    m_AvatarBinding.m_Input->m_TargetIndex = target;
    // A window may run over the end of a cycle: 0.9 to 0.1, asked for at 0.5, starts at 0.9 and
    // ends at 1.1.
    m_AvatarBinding.m_Input->m_TargetTime = start > end ? end + 1.0f : end;
}

// With complete set, the match stays and UpdateTargetMatching closes the whole remaining gap at
// once. Without it the match is forgotten and the root stays where the steps so far have brought
// it.
void Animator::InterruptMatchTarget(bool complete)
{
    if (complete)
    {
        m_MatchTarget.completed = true;
        return;
    }
    m_MatchTarget.startTime = -1.0f;
    m_MatchTarget.stateID = -1;
}

bool Animator::IsMatchStateCurrent() const
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (!m_IsInitialized || m_Controller.instanceID == 0 || playable == nullptr || !playable->IsInitialized())
        return false;
    if (!playable->ValidateLayerIndex(0))
        return false;
    const ControllerConstant& constant = *playable->GetConstant();
    const uint32_t machineIndex = constant.GetLayer(0).m_StateMachineIndex;
    // The index is checked against the constant and the memory, as both arrays are read with it
    // below.
    if (machineIndex >= constant.m_StateMachineCount || machineIndex >= playable->GetMemory()->m_StateMachineCount)
        return false;
    const StateMachineConstant& machine = constant.GetStateMachine(machineIndex);
    const uint32_t current = playable->GetMemory()->m_StateMachineMemory[machineIndex]->m_CurrentStateIndex;
    if (machine.m_StateConstantCount == 0 || current >= machine.m_StateConstantCount)
        return false;
    const StateConstant& state = machine.GetState(current);
    const uint32_t id = uint32_t(m_MatchTarget.stateID);
    // The stored ID may be the hash of the name, the path or the full path; any of the three
    // counts as the same state.
    return id == state.m_NameID || id == state.m_PathID || id == state.m_FullPathID;
}

// Bends this step's motion so that the chosen body part reaches the target at the end of the
// window. Each pass measures the gap afresh and closes the share of it that falls to this step, so
// the correction follows changes in the animation.
void Animator::UpdateTargetMatching(MotionOutput& motion)
{
    const AnimatorControllerPlayable* playable = GetControllerPlayable();
    const bool layerZero = playable != nullptr && playable->IsInitialized() && playable->GetConstant()->m_LayerCount > 0;
    if (IsMatchingTarget())
    {
        const ControllerMemory* memory = layerZero ? playable->GetMemory() : nullptr;
        const uint32_t machineIndex = layerZero ? playable->GetConstant()->GetLayer(0).m_StateMachineIndex : 0;
        const bool inTransition = memory != nullptr && machineIndex < memory->m_StateMachineCount && memory->m_StateMachineMemory[machineIndex]->m_InTransition;
        // Leaving the state or entering a transition does not drop the match but completes it,
        // which sets the ratio to 1 below.
        if (inTransition || !IsMatchStateCurrent())
            m_MatchTarget.completed = true;
    }
    if (!m_IsInitialized || !IsMatchingTarget() || m_AvatarBinding.m_Output == nullptr)
        return;
    const AvatarConstant& avatar = *m_AvatarBinding.m_Constant;
    const AvatarInput& input = *m_AvatarBinding.m_Input;
    const xform& root = m_AvatarBinding.m_Memory->m_AvatarX;
    const bool human = AvatarHasHumanSkeleton(avatar);
    const float hs = human ? avatar.m_Human->m_Scale : 1.0f;
    const xform delta = motion.GetDeltaX();
    // Where the root stands after this step.
    const float4 step = quat::Rotate(root.q, float4{root.s.x * hs * delta.t.x, root.s.y * hs * delta.t.y, root.s.z * hs * delta.t.z, 0.0f});
    const float4 p{root.t.x + step.x, root.t.y + step.y, root.t.z + step.z, 0.0f};
    // p and q are where the root would stand without a correction; the gap is measured from there.
    const float4 q = quat::Mul(root.q, delta.q);
    // The state's time; a controller without layers stands at 0 of a 1 s state.
    float time = 0.0f;
    float length = 1.0f;
    AnimatorStateInfo info;
    if (layerZero && playable->GetAnimatorStateInfo(0, 0, info))
        time = info.normalizedTime, length = info.length;
    if (time < m_MatchTarget.startTime)
        return;
    // The step as a part of the state's length; a state of length 0 has no such part and gives 0.
    const float d = length != 0.0f ? input.m_DeltaTime / length : 0.0f;
    // The state's time already includes this step, so d is taken off again. In a 2 s state a 0.1 s
    // step gives d 0.05; at time 0.65 with the target at 0.8, 0.2 remains and the ratio is 0.25.
    // The next steps take 1/3, 1/2 and 1 of what is left, which are equal parts of the whole gap.
    const float remaining = input.m_TargetTime - (time - d);
    float ratio = remaining <= 0.0f ? 1.0f : std::clamp(d / remaining, 0.0f, 1.0f);
    float4 targetT = AsFloat4Of(motion.m_AuxiliaryX.t);
    float4 targetQ = motion.m_AuxiliaryX.q;
    // A completed match uses the pose as it is now instead of the auxiliary transform. Index 1
    // reads the pose's root, 2 to 5 the goals 0 to 3, and other indices match the root itself, at
    // the origin without rotation.
    if (m_MatchTarget.completed)
    {
        ratio = 1.0f;
        const HumanPose* pose = m_AvatarBinding.m_Output->m_HumanPose;
        const int32_t target = input.m_TargetIndex;
        targetT = float4{0.0f, 0.0f, 0.0f, 0.0f};
        targetQ = float4{0.0f, 0.0f, 0.0f, 1.0f};
        if (pose != nullptr && target == 1)
            targetT = AsFloat4Of(pose->m_RootX.t), targetQ = pose->m_RootX.q;
        else if (pose != nullptr && target >= 2 && target <= 5)
            targetT = AsFloat4Of(pose->m_GoalArray[target - 2].m_X.t), targetQ = pose->m_GoalArray[target - 2].m_X.q;
    }
    // A limb goal is matched as scripts see its rotation: through the goal's axes.
    if (input.m_TargetIndex >= 2 && input.m_TargetIndex <= 5)
        targetQ = quat::Normalize(quat::Mul(targetQ, HumanGoalAxesRotation(input.m_TargetIndex - 2)));
    // The position correction, in the motion's own space.
    const float4 scaleInverse = ScaleReciprocal(float4{root.s.x * delta.s.x, root.s.y * delta.s.y, root.s.z * delta.s.z, 0.0f});
    // The way from the uncorrected root to the match position, seen in that root's own axes.
    const float4 toMatch = quat::Rotate(quat::Conj(q), float4{m_MatchTarget.position.x - p.x, m_MatchTarget.position.y - p.y, m_MatchTarget.position.z - p.z, 0.0f});
    const Vector3f& weight = m_MatchTarget.positionWeight;
    // An exact division: the refined estimate it stands for differs only in the last bits.
    const float k = ratio / hs;
    // The part's own offset from the root is taken off, since the root has to stop short by that
    // much. A weight of 0 leaves its axis to the animation.
    const float4 c{weight.x * k * (toMatch.x * scaleInverse.x - targetT.x) * delta.s.x, weight.y * k * (toMatch.y * scaleInverse.y - targetT.y) * delta.s.y,
        weight.z * k * (toMatch.z * scaleInverse.z - targetT.z) * delta.s.z, 0.0f};
    // The rotation correction, the shortest way.
    float4 e = quat::Mul(quat::Mul(quat::Conj(q), AnimatorLocal::ToFloat4(m_MatchTarget.rotation)), quat::Conj(targetQ));
    // A quaternion and its negative are the same rotation; the one with w of at least 0 turns by
    // no more than half a circle.
    if (e.w < 0.0f)
        e = float4{-e.x, -e.y, -e.z, -e.w};
    const float w = m_MatchTarget.rotationWeight * ratio;
    // Blends from identity to e and normalises: w 0 turns nothing, w 1 turns all of e. For 90
    // degrees about y, w 0.5 gives about (0, 0.354, 0, 0.854), which is 45 degrees once
    // normalised.
    const float4 correction = quat::Normalize(float4{w * e.x, w * e.y, w * e.z, 1.0f + w * (e.w - 1.0f)});
    xform corrected = delta;
    // The correction was found in the axes after the delta's rotation, so it is turned back into
    // the delta's own before it is added.
    const float4 moved = quat::Rotate(delta.q, c);
    corrected.t = float3{delta.t.x + moved.x, delta.t.y + moved.y, delta.t.z + moved.z, 0.0f};
    corrected.q = quat::Mul(delta.q, correction);
    // Written back as velocities, the form in which ComputeRootMotionResults and the integration
    // pick the step up.
    motion.SetVelocitiesFromDeltaX(corrected);
    // At ratio 1 the gap is closed, and the match is cleared the same way as in
    // InterruptMatchTarget(false).
    if (ratio >= 1.0f)
        m_MatchTarget.startTime = -1.0f, m_MatchTarget.stateID = -1;
}
