// A human Animator's pose: the blended human pose retargeted to its skeleton, the IK
// passes its controller layers ask for (the scripts' and behaviours' callbacks, then
// the solve, in jobs across Animators) and the skeleton pose written to its bones.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/Animator_local.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/StateMachineMessageSender.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/JobQueue.h"

void Animator::RetargetHumanPose()
{
    if (!m_IsInitialized || m_NodeState == nullptr || m_AvatarBinding.m_Output == nullptr || !AvatarHasHumanSkeleton(*m_AvatarBinding.m_Constant))
        return;
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    if (output.m_BaseHumanPose == nullptr || output.m_HumanPose == nullptr || m_NodeState->m_HumanPose == nullptr)
        return;
    const AvatarInput& input = *m_AvatarBinding.m_Input;
    bool singlePose = input.m_LayersAffectMassCenter;
    if (!singlePose && !m_ControllerPlayables.empty() && m_ControllerPlayables.size() == m_BoundOutputs.size())
    {
        singlePose = true;
        for (AnimationPlayable* playable : m_ControllerPlayables)
            if (auto* controller = playable->AsControllerPlayable())
                if (controller->GetConstant() != nullptr && controller->GetConstant()->m_LayerCount > 1)
                    singlePose = false;
    }
    // The final pose is the blend of all layers; the base one, which the mass centre
    // follows, the blend of the layers that move the mass centre (the same pose with one).
    // The retarget places the body from the base pose and takes muscles and goals from
    // the final one.
    HumanPoseCopy(*output.m_HumanPose, *m_NodeState->m_HumanPose);
    const HumanPose* centre = !singlePose && m_NodeState->m_SecondHumanPose != nullptr ? m_NodeState->m_SecondHumanPose : m_NodeState->m_HumanPose;
    HumanPoseCopy(*output.m_BaseHumanPose, *centre);
    // The foot IK reads the blended motion's foot speeds through the avatar output (as the
    // root-motion steps do): without it stabilized feet would never be limited.
    MotionOutput* const previous = output.m_Motion;
    output.m_Motion = m_NodeState->m_MotionOutput;
    AvatarRetarget(*m_AvatarBinding.m_Constant, input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace, singlePose);
    output.m_Motion = previous;
    SolveHumanIK(true);
}

void Animator::SolveHumanIKJob(void* userData, unsigned index)
{
    static_cast<Animator* const*>(userData)[index]->SolveHumanIK(false);
}

void Animator::SolveHumanIKInJobs(dynamic_array<Animator*>& animators)
{
    if (animators.empty())
        return;
    if (!JobQueueExists() || animators.size() == 1)
    {
        for (Animator* animator : animators)
            animator->SolveHumanIK(false);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &SolveHumanIKJob, animators.data(), uint32_t(animators.size()), nullptr);
    WaitForJobs(fence);
}

void Animator::SolveHumanIK(bool hintsFromPose)
{
    AvatarOutput& output = *m_AvatarBinding.m_Output;
    AvatarIKPass(*m_AvatarBinding.m_Constant, *m_AvatarBinding.m_Input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace, hintsFromPose);
    AvatarWriteSkeletonPose(*m_AvatarBinding.m_Constant, *m_AvatarBinding.m_Input, output, *m_AvatarBinding.m_Memory, *m_AvatarBinding.m_Workspace);
}

void Animator::SetPoseDirty(bool dirty)
{
    if (m_AvatarBinding.m_Workspace != nullptr)
        m_AvatarBinding.m_Workspace->m_PoseDirty = dirty;
}

void Animator::WriteBackHumans(dynamic_array<Animator*>& humans)
{
    for (Animator* animator : humans)
        animator->m_TransformChangeMask = animator->GetTransformChangeMask();
    WriteTransformsByHierarchy(humans);
    for (Animator* animator : humans)
        if (Transform* root = animator->GetAvatarRoot(); root != nullptr && animator->m_HasTransformHierarchy)
            root->NotifyChangeDispatch();
}

bool Animator::LayerNeedsIKPass(int32_t layer) const
{
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = playable->AsControllerPlayable())
            if (const ControllerConstant* constant = controller->GetConstant();
                controller->IsInitialized() && constant != nullptr && layer >= 0 && uint32_t(layer) < constant->m_LayerCount && constant->GetLayer(uint32_t(layer)).m_IKPass)
                return true;
    return false;
}

void Animator::RunIKPass(int32_t layer)
{
    m_StateFlags |= kInsideIKPass;
    const int32_t self = GetInstanceID();
    GameObject* gameObject = GetGameObjectPtr();
    const uint32_t bit = AnimatorLocal::TrackedMessageBit(kOnAnimatorIK);
    if (gameObject != nullptr && bit != 0 && (gameObject->GetSupportedMessages() & bit) != 0)
    {
        MessageData data;
        data.SetInt(&MessageParameterTypes::Int, layer);
        gameObject->SendMessage(kOnAnimatorIK, data);
    }
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    if (m_IsInitialized && m_HasStateMachineBehaviours)
    {
        const uint32_t restricted = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
        FireStateMachineMessages(kOnStateIK);
        SetRestrictedOperations(restricted);
    }
    if (PPtr<Animator>(self).Get() == nullptr)
        return;
    m_StateFlags &= ~uint32_t(kInsideIKPass);
}
