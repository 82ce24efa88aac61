// A clip sampled into the Animator's hierarchy at one time (AnimationClip.SampleAnimation
// on a GameObject with an Animator). The sampling binds the clip through a binding of
// its own, so the Animator's running binding, its graphs and its memories stay as they
// are; the sample binding is kept until the next sampling and released with the
// Animator.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/SingleClipController.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

namespace
{
// The avatar's default pose is preferred and its skeleton pose is the fallback. The result is null
// when the avatar holds neither, so a caller has to test it before reading the pose.
const SkeletonPose* SampleDefaultPoseOf(const AvatarConstant& avatar)
{
    if (!avatar.m_DefaultPose.IsNull())
        return avatar.m_DefaultPose.Get();
    return avatar.m_AvatarSkeletonPose.IsNull() ? nullptr : avatar.m_AvatarSkeletonPose.Get();
}

// The clip's sampler for every GameObject that has an Animator.
bool SampleThroughAnimator(GameObject& gameObject, AnimationClip& clip, float time)
{
    // False covers both a GameObject without an Animator and an Animator that did not sample the
    // clip; the caller can't tell the two apart.
    Animator* animator = gameObject.QueryComponent<Animator>();
    return animator != nullptr && animator->SampleAnimation(clip, time);
}
} // namespace

// Hands the free function above to AnimationClip as a static hook, so one registration serves
// every Animator and clip code reaches this class through that hook.
void Animator::InstallClipSampler()
{
    AnimationClip::SetAnimatorSampler(SampleThroughAnimator);
}

void Animator::UninstallClipSampler()
{
    AnimationClip::SetAnimatorSampler(nullptr);
}

// Tears down what the last sampling built. Each member is reset after its release, so a repeated
// call does not release the same object twice, and the next sampling finds null wherever it builds
// nothing new.
void Animator::ReleaseSampleBinding()
{
    if (m_SampleSkeletonBinding != nullptr)
        DestroySkeletonTransformBindings(m_SampleSkeletonBinding, m_SampleAllocator);
    m_SampleSkeletonBinding = nullptr;
    // A second release in a row passes null here, and likewise to the clip binding set and
    // controller constant calls below, so these functions have to accept null.
    DestroyAnimatorObjectBindings(m_SampleObjectBindings, m_SampleAllocator);
    m_SampleObjectBindings = nullptr;
    DestroyClipBindingSet(m_SampleClipBindingSet, m_SampleAllocator);
    m_SampleClipBindingSet = nullptr;
    // Either sign is enough: a driver that holds a constant but was not marked initialised is torn
    // down as well.
    if (m_SampleAvatarBinding.m_Initialised || m_SampleAvatarBinding.m_Constant != nullptr)
        AvatarDriverTearDown(m_SampleAvatarBinding);
    m_SampleAvatarBinding = AvatarDriver();
    // The memory goes before the controller constant it was created from.
    if (m_SampleControllerMemory != nullptr)
        DestroyControllerMemory(m_SampleControllerMemory, m_SampleAllocator);
    m_SampleControllerMemory = nullptr;
    DestroySingleClipController(m_SampleControllerConstant, m_SampleAllocator);
    m_SampleControllerConstant = nullptr;
}

// Builds a fresh avatar binding and one-clip controller in the m_Sample members, then lets
// SampleBoundClip evaluate and write. What it builds stays allocated after the return, whether or
// not the sampling succeeded.
bool Animator::SampleAnimation(AnimationClip& clip, float time)
{
    Transform* root = GetAvatarRoot();
    // These refusals come before the release, so a refused clip leaves the previous sample binding
    // in place.
    if (clip.IsLegacy() || GetRuntimeAnimatorController() == nullptr || root == nullptr)
        return false;
    // The members are overwritten from here on, so the old objects must be released first or they
    // would leak. If the avatar binding then fails, whatever it left behind waits for the next
    // release.
    ReleaseSampleBinding();
    // The bound Avatar's constant, or a generic one generated for the hierarchy.
    Avatar* avatar = GetAvatar();
    if (!CreateAvatarBinding(avatar != nullptr ? avatar->GetAsset() : nullptr, m_SampleAvatarBinding, true, m_SampleAllocator))
        return false;
    // The flag has to cover the whole evaluation and be cleared after it. There is no return
    // between the two steps; one added there would leave the Animator marked as sampling.
    m_StateFlags |= kSamplingClip;
    // The one-clip controller over the controller's parameters, and its memory.
    if (const ControllerConstant* source = GetRuntimeAnimatorController()->GetControllerConstant(true))
    {
        m_SampleControllerConstant = BuildSingleClipController(clip, *source, m_SampleAllocator);
        if (m_SampleControllerConstant != nullptr)
            m_SampleControllerMemory = CreateControllerMemory(*m_SampleControllerConstant, m_SampleAllocator);
    }
    const bool sampled = SampleBoundClip(clip, time, *root);
    m_StateFlags &= ~uint32_t(kSamplingClip);
    return sampled;
}

// Relies on SampleAnimation having released the old binding and created the avatar binding, since
// m_Constant is dereferenced without a test. The binding objects come from m_SampleAllocator and
// outlive the call; the evaluation buffers do not.
bool Animator::SampleBoundClip(AnimationClip& clip, float time, Transform& root)
{
    const AvatarConstant& avatar = *m_SampleAvatarBinding.m_Constant;
    const uint64_t changeMask = GetTransformChangeMask();
    const bool human = AvatarHasHumanSkeleton(avatar);
    // For an avatar without a human skeleton this member stays null, which later turns off both
    // the default pose and the retargeting.
    if (human)
        m_SampleSkeletonBinding = CreateHumanTransformBindings(root, avatar, m_SampleAllocator);

    dynamic_array<AnimationClip*> clips(kMemTempAlloc);
    clips.push_back(&clip);
    m_SampleClipBindingSet = BuildClipBindingSet(clips, m_SampleAllocator);
    // The object bindings are made only for a set of exactly one clip. Past the bound test below,
    // this is what makes reading m_Clips[0] valid.
    if (m_SampleClipBindingSet != nullptr && m_SampleClipBindingSet->clipSet != nullptr && m_SampleClipBindingSet->clipSet->m_ClipCount == 1)
        m_SampleObjectBindings = CreateAnimatorObjectBindings(*m_SampleClipBindingSet, root, avatar, m_AllowConstantClipSamplingOptimization,
            m_SampleAllocator);

    const ClipMuscleConstant* muscle = clip.GetMuscleClipConstant();
    const AnimatorBindingValues* bound = m_SampleObjectBindings != nullptr ? m_SampleObjectBindings->values : nullptr;
    if (muscle == nullptr || muscle->m_Clip.IsNull() || bound == nullptr || bound->valueConstant == nullptr || bound->defaultValues == nullptr)
    {
        // Nothing to sample: a human stands in the avatar's default pose, the root left
        // as it is.
        const SkeletonPose* pose = SampleDefaultPoseOf(avatar);
        // The pose is written only if its node count equals that of the binding: a pose of 50
        // nodes against a binding of 52 is skipped, and the Transforms stay as they are.
        if (m_SampleSkeletonBinding != nullptr && m_SampleSkeletonBinding->defaultPose != nullptr && pose != nullptr &&
            pose->m_Count == m_SampleSkeletonBinding->defaultPose->m_Count)
        {
            WritePoseToTransforms(*m_SampleSkeletonBinding, *pose, 1, changeMask);
            root.NotifyChangeDispatch();
        }
        return false;
    }

    // The four buffers below live only for this call and must go back through this same allocator.
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    const Clip& data = *muscle->m_Clip;
    const uint32_t curveCount = data.GetCurveCount();
    ClipMemory* memory = CreateClipMemoryForCurveCount(data, curveCount, temporary);
    ClipOutput* output = CreateClipOutputForCurveCount(curveCount, temporary);
    ValueArray* values = CreateValueArray(bound->valueConstant, temporary);
    ValueArrayMask* mask = CreateValueArrayMask(bound->valueConstant, temporary);
    const bool made = memory != nullptr && output != nullptr && values != nullptr && mask != nullptr;
    if (made)
    {
        // Evaluation fills the output with raw curve values; the next step spreads them over the
        // value array through the clip's binding, with the bound default values as a further
        // input.
        EvaluateClip(data, time, *memory, *output);
        const ClipValueBinding binding = ClipValueBindingOf(m_SampleClipBindingSet->clipSet->m_Clips[0]);
        ClipOutputToValues(*bound->defaultValues, *output, binding, kClipReferenceStride, *values, *mask, true, nullptr);
        AvatarOutput* avatarOutput = m_SampleAvatarBinding.m_Output;
        // A human avatar alone is not enough: the skeleton binding and all three poses used below
        // must exist. If one is lacking, the other curves are still applied.
        const bool humanPose = human && m_SampleSkeletonBinding != nullptr && avatarOutput != nullptr && avatarOutput->m_BaseHumanPose != nullptr &&
            avatarOutput->m_HumanPose != nullptr && avatarOutput->m_SkeletonPoseOutput != nullptr;
        if (humanPose)
        {
            // The clip's muscles as a human pose at the time, retargeted onto the skeleton.
            ClipMuscleInput timing;
            MotionOutput motion;
            ConstructMotionOutput(motion);
            motion.Reset();
            // Root motion comes first because EvaluatePose takes the motion as an input.
            muscle->EvaluateRootMotion(timing, output->m_Values, output->m_Values, motion, true);
            HumanPose pose;
            pose.Reset();
            muscle->EvaluatePose(timing, output->m_Values, motion, pose);
            // Both human poses receive the clip's pose before the retargeting runs on this output.
            HumanPoseCopy(*avatarOutput->m_BaseHumanPose, pose);
            HumanPoseCopy(*avatarOutput->m_HumanPose, pose);
            AvatarDriver& driver = m_SampleAvatarBinding;
            AvatarRetarget(avatar, *driver.m_Input, *avatarOutput, *driver.m_Memory, *driver.m_Workspace, true);
            // This follows the retargeting and uses the same workspace; m_SkeletonPoseOutput is
            // read further down, when the pose is written to the Transforms.
            AvatarWriteSkeletonPose(avatar, *driver.m_Input, *avatarOutput, *driver.m_Memory, *driver.m_Workspace);
        }
        m_SampleObjectBindings->ApplyFloatValues(*values);
        m_SampleObjectBindings->ApplyObjectReferenceValues(*values);
        m_SampleObjectBindings->ApplyIntegerValues(*values);
        if (humanPose)
            WritePoseToTransforms(*m_SampleSkeletonBinding, *avatarOutput->m_SkeletonPoseOutput, 1, changeMask);
        // The clip's curves on the Animator's parameters set them in the sample memory.
        if (m_SampleControllerConstant != nullptr && m_SampleControllerMemory != nullptr && !m_SampleControllerMemory->m_Values.IsNull() &&
            !m_SampleControllerConstant->m_Values.IsNull())
        {
            // BindParameterCurves works out which float curves drive parameters, and the copy then
            // uses that table. The values land in the sample memory, so the running controller's
            // parameters do not change.
            dynamic_array<int32_t> parameterCurves(kMemTempAlloc);
            AnimatorControllerPlayable::BindParameterCurves(*m_SampleControllerConstant, m_SampleClipBindingSet->floatBindingCount,
                m_SampleClipBindingSet->floatBindings, parameterCurves);
            AnimatorControllerPlayable::CopyCurveValuesToParameters(parameterCurves, *m_SampleControllerConstant->m_Values, *values,
                *m_SampleControllerMemory->m_Values);
        }
        // The hierarchy below the Animator; its own Transform is the root motion's.
        m_SampleObjectBindings->ApplyTransformValues(*values, &root, changeMask);
        // One dispatch after all the Transform writes, instead of one for each group.
        root.NotifyChangeDispatch();
    }
    // Cleanup runs even if only some buffers could be created, hence the separate tests. The order
    // is the reverse of creation.
    if (mask != nullptr)
        DestroyValueArrayMask(mask, temporary);
    CallOptionalAllocatorFree(values, temporary);
    if (output != nullptr)
        DestroyClipOutput(output, temporary);
    if (memory != nullptr)
        DestroyClipMemory(memory, temporary);
    // True means the buffers were made and the values applied; it does not tell whether a human
    // pose was written.
    return made;
}
