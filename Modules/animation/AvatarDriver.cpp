/*
 * Builds, steps and releases the per-instance records of one avatar, which share the AvatarDriver
 * that each function receives. An update runs the caller's graph twice: first for the root motion
 * that moves m_Transform, then for the values and human poses that retargeting and IK turn into a
 * skeleton pose. The avatar transform in memory is reloaded from m_Transform before both passes,
 * so the pose is worked out at the place the root motion led to. Set-up has to succeed first;
 * until then an update returns at once.
 */
#include "Modules/animation/AvatarDriver.h"

#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"

#include <cmath>

namespace
{
void AvatarDriverIKPass(AvatarDriver& d)
{
    // The skeleton pose write below is skipped as well when the IK pass is inactive.
    if (!d.m_Workspace->m_IKPassActive)
        return;
    AvatarIKPass(*d.m_Constant, *d.m_Input, *d.m_Output, *d.m_Memory, *d.m_Workspace, d.m_Workspace->m_HintsFromPose);
    AvatarWriteSkeletonPose(*d.m_Constant, *d.m_Input, *d.m_Output, *d.m_Memory, *d.m_Workspace);
}
} // namespace

bool AvatarDriverSetUp(AvatarDriver& d, AvatarConstant* constant, bool hasTransformHierarchy, const ValueArrayConstant* values,
    RuntimeAllocator& allocator)
{
    d.m_Allocator = &allocator;
    d.m_Constant = constant;
    if (constant == nullptr)
    {
        if (!hasTransformHierarchy)
            return false;
        // The default constant has no skeleton or human and a root motion bone index of -1.
        // Because it is made here, m_OwnsConstant is set so that tear-down destroys it; a constant
        // passed in stays the caller's.
        xform identity = xformIdentity();
        identity.s.w = 1.0f;
        d.m_Constant = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, identity, allocator);
        if (d.m_Constant == nullptr)
            return false;
        d.m_OwnsConstant = true;
    }
    // Each record is made only if the one before it was, so a single test of m_Output covers the
    // whole chain. After a failure the later pointers are null, and tear-down hands them on as
    // null.
    d.m_Memory = CreateAvatarMemory(d.m_Constant, allocator);
    d.m_Input = d.m_Memory != nullptr ? CreateAvatarInput(d.m_Constant, allocator) : nullptr;
    d.m_Workspace = d.m_Input != nullptr ? CreateAvatarWorkspace(*d.m_Constant, allocator) : nullptr;
    d.m_Output = d.m_Workspace != nullptr ? CreateAvatarOutput(*d.m_Constant, hasTransformHierarchy, allocator) : nullptr;
    if (d.m_Output == nullptr)
    {
        AvatarDriverTearDown(d);
        return false;
    }
    d.m_Initialised = true;
    d.m_Memory->m_AvatarX = d.m_Transform;
    if (values != nullptr)
    {
        // m_ApplyRootMotion is read here once, at set-up. Switching it on later does not create a
        // motion output, and the update skips its root motion block while m_Motion is null.
        const bool createMotion = d.m_ApplyRootMotion || !d.m_Constant->m_Human.IsNull() || d.m_Constant->m_RootMotionBoneIndex != -1;
        if (!CreateAvatarOutputValues(*d.m_Output, createMotion, values, allocator))
        {
            AvatarDriverTearDown(d);
            return false;
        }
    }
    return true;
}

void AvatarDriverTearDown(AvatarDriver& d)
{
    if (d.m_Allocator == nullptr)
        return;
    RuntimeAllocator& allocator = *d.m_Allocator;
    if (d.m_OwnsConstant)
        DestroyAvatarConstant(d.m_Constant, allocator);
    DestroyAvatarInput(d.m_Input, allocator);
    DestroyAvatarOutput(d.m_Output, allocator);
    DestroyAvatarMemory(d.m_Memory, allocator);
    DestroyAvatarWorkspace(d.m_Workspace, allocator);
    // Clearing the pointers and the ownership flag lets tear-down run again, or set-up follow,
    // without destroying a record twice.
    d.m_Constant = nullptr;
    d.m_Input = nullptr;
    d.m_Output = nullptr;
    d.m_Memory = nullptr;
    d.m_Workspace = nullptr;
    d.m_OwnsConstant = false;
    d.m_Initialised = false;
}

void AvatarDriverUpdate(AvatarDriver& d, float dt)
{
    if (!d.m_Initialised)
        return;
    const AvatarConstant& constant = *d.m_Constant;
    AvatarInput& input = *d.m_Input;
    AvatarMemory& memory = *d.m_Memory;
    AvatarWorkspace& workspace = *d.m_Workspace;
    AvatarOutput& output = *d.m_Output;
    const bool humanoid = AvatarHasHumanSkeleton(constant);
    // A delta time that is not a number or is subnormal steps nothing: dividing a
    // finite move by it would give an infinite velocity and NaN in the avatar.
    if (!std::isnormal(dt))
        dt = 0.0f;
    // Zero and infinity also fail the test above and give 0; a negative normal value passes
    // unchanged.
    input.m_DeltaTime = dt;

    // Root-motion pass.
    memory.m_AvatarX = d.m_Transform;
    if (d.m_Graph != nullptr)
        d.m_Graph(d.m_Context, d, true);
    if (output.m_Motion != nullptr && (humanoid || constant.m_RootMotionBoneIndex != -1 || d.m_ApplyRootMotion))
    {
        MotionOutput& motion = *output.m_Motion;
        AvatarPrepareMotion(input, motion);
        AvatarComputeBodyX(constant, input, memory, workspace, output);
        if (humanoid)
        {
            // Only the translation is scaled, and before the integration below: at a human scale
            // of 1.2, a step of 0.5 becomes 0.6.
            const float scale = constant.m_Human->m_Scale;
            motion.m_AuxiliaryX.t.x *= scale;
            motion.m_AuxiliaryX.t.y *= scale;
            motion.m_AuxiliaryX.t.z *= scale;
        }
        AvatarIntegrateRootMotion(constant, input, output, memory, workspace);
    }
    // Without root motion the integrated transform is dropped, since the pose pass sets m_AvatarX
    // back to the unchanged m_Transform.
    if (d.m_ApplyRootMotion)
        d.m_Transform = memory.m_AvatarX;
    AvatarUpdateFirstEval(memory, dt);
    workspace.m_OutputPending = true;

    // Pose pass.
    memory.m_AvatarX = d.m_Transform;
    if (d.m_Graph != nullptr)
        d.m_Graph(d.m_Context, d, false);
    AvatarRetarget(constant, input, output, memory, workspace, input.m_LayersAffectMassCenter);
    AvatarDriverIKPass(d);
    if (d.m_IK != nullptr)
    {
        // The callback runs after a first IK pass, and the second pass then takes in the goals it
        // set. With the IK pass inactive the callback still runs, but neither pass does anything.
        d.m_IK(d.m_Context, d);
        AvatarDriverIKPass(d);
    }

    // Write-back.
    if (workspace.m_OutputPending)
    {
        workspace.m_OutputPending = false;
        memory.m_SkeletonPoseOutputReady = output.m_SkeletonPoseOutput != nullptr ? 1 : 0;
    }
}
