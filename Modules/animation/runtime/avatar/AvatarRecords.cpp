/*
 * Creates, copies, resets and frees the records of an avatar evaluation, with all memory taken
 * from the caller's allocator. The constant comes first, because its human and skeletons decide
 * which poses the workspace and the output get. Creation works in steps, and a failed step hands
 * the half-built record to its own destroy function, which relies on pointers not yet filled being
 * null. Values and motion of an output have a separate life from its poses and can be replaced
 * while the poses stay. Node outputs carry written flags that the resets clear and the copies
 * leave alone.
 */
#include "Modules/animation/runtime/avatar/AvatarRecords.h"

#include "Modules/animation/runtime/human/HumanPoseOps.h"

#include <new>

namespace
{
xform AvatarIdentity()
{
    xform x = xformIdentity();
    x.s.w = 1.0f;
    return x;
}

// The value initialization runs the member initializers, which is what makes the pointers of a
// fresh record null. A new owned pointer needs a null initializer too, or the cleanup after a
// failed create would free garbage.
template<typename T>
T* AvatarAllocate(RuntimeAllocator& allocator, size_t alignment = alignof(T))
{
    void* memory = allocator.Allocate(sizeof(T), alignment);
    return memory == nullptr ? nullptr : new (memory) T();
}

// Null has two meanings here: with a count of 0 it is a valid empty block, and only a refused
// allocation sets failed. The flag is never cleared, so several calls can share it and be checked
// once at the end.
int32_t* AvatarIndexBlock(uint32_t count, RuntimeAllocator& allocator, bool& failed)
{
    if (count == 0)
        return nullptr;
    int32_t* block = static_cast<int32_t*>(allocator.Allocate(sizeof(int32_t) * count, alignof(int32_t)));
    if (block == nullptr)
    {
        failed = true;
        return nullptr;
    }
    // The entries need a defined value because no map is built over them when the avatar skeleton
    // is missing.
    for (uint32_t i = 0; i < count; ++i)
        block[i] = 0;
    return block;
}

uint32_t AvatarNodeCount(const Skeleton* skeleton)
{
    return skeleton != nullptr ? skeleton->m_Count : 0;
}

HumanPose* AvatarHumanPose(RuntimeAllocator& allocator)
{
    HumanPose* pose = AvatarAllocate<HumanPose>(allocator, 16);
    if (pose != nullptr)
        pose->Reset();
    return pose;
}

// Set up by ConstructMotionOutput instead of a constructor call, so it does not go through
// AvatarAllocate.
MotionOutput* AvatarMotion(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(MotionOutput), 16);
    if (memory == nullptr)
        return nullptr;
    MotionOutput* motion = static_cast<MotionOutput*>(memory);
    ConstructMotionOutput(*motion);
    return motion;
}
} // namespace

// Starts as a first evaluation with no complete output pose; AvatarUpdateFirstEval later drops the
// first flag.
AvatarMemory::AvatarMemory()
    : m_AvatarX(AvatarIdentity()), m_LeftFootX(AvatarIdentity()), m_RightFootX(AvatarIdentity()), m_Pivot{0.0f, 0.0f, 0.0f, 0.0f}, m_PivotWeight(0.5f),
      m_FirstEval(1), m_SkeletonPoseOutputReady(0)
{
}

// All three parts are needed: a human, at least one node in its skeleton, and an avatar skeleton
// to write to. A constant can have a human and still fail this, and then the workspace has no body
// poses, so code that uses them must ask here and not test m_Human.
bool AvatarHasHumanSkeleton(const AvatarConstant& constant)
{
    const Human* human = constant.m_Human.Get();
    return human != nullptr && AvatarNodeCount(human->m_Skeleton.Get()) > 0 && !constant.m_AvatarSkeleton.IsNull();
}

// Stores the given skeletons, poses and human as pointers without taking ownership; they must
// outlive the constant. Only the record and its index arrays belong to it.
AvatarConstant* CreateAvatarConstant(Skeleton* avatarSkeleton, SkeletonPose* avatarSkeletonPose, SkeletonPose* defaultPose, Human* human,
    Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex, const xform& rootMotionBoneX, RuntimeAllocator& allocator)
{
    AvatarConstant* constant = AvatarAllocate<AvatarConstant>(allocator, 16);
    if (constant == nullptr)
        return nullptr;
    constant->m_RootMotionBoneIndex = rootMotionBoneIndex;
    constant->m_AvatarSkeleton = avatarSkeleton;
    constant->m_AvatarSkeletonPose = avatarSkeletonPose;
    constant->m_DefaultPose = defaultPose;
    constant->m_Human = human;
    constant->m_RootMotionSkeleton = rootMotionSkeleton;
    constant->m_RootMotionBoneX = rootMotionBoneX;

    bool failed = false;
    const uint32_t avatarCount = AvatarNodeCount(avatarSkeleton);
    // A human takes precedence: the root motion map is built only for a constant without one, and
    // then only if a root bone is set.
    if (human != nullptr)
    {
        const Skeleton* humanSkeleton = human->m_Skeleton.Get();
        const uint32_t humanCount = AvatarNodeCount(humanSkeleton);
        int32_t* map = AvatarIndexBlock(humanCount, allocator, failed);
        int32_t* reverse = AvatarIndexBlock(avatarCount, allocator, failed);
        // A count above 0 implies an array, so readers can test the count alone before indexing.
        // Both arrays are stored before failed is looked at, so that cleanup finds the one that
        // was obtained.
        constant->m_HumanSkeletonIndexCount = map != nullptr ? humanCount : 0;
        constant->m_HumanSkeletonIndexArray = map;
        constant->m_HumanSkeletonReverseIndexCount = reverse != nullptr ? avatarCount : 0;
        constant->m_HumanSkeletonReverseIndexArray = reverse;
        if (!failed && avatarSkeleton != nullptr)
        {
            // A non-null map implies a human skeleton with nodes, which makes both dereferences
            // valid.
            if (map != nullptr)
                SkeletonBuildIndexMap(map, *humanSkeleton, *avatarSkeleton);
            // The reverse map has one entry per avatar node and is wanted even if the human has no
            // skeleton; the empty one fills the reference parameter then. If map[0] is 3, human
            // node 0 is avatar node 3, and the reverse array leads from 3 back to 0.
            static const Skeleton kEmpty;
            SkeletonBuildReverseIndexMap(reverse, map, humanSkeleton != nullptr ? *humanSkeleton : kEmpty, *avatarSkeleton);
        }
    }
    else if (rootMotionBoneIndex != -1 && rootMotionSkeleton != nullptr)
    {
        const uint32_t count = AvatarNodeCount(rootMotionSkeleton);
        int32_t* map = AvatarIndexBlock(count, allocator, failed);
        constant->m_RootMotionSkeletonIndexCount = map != nullptr ? count : 0;
        constant->m_RootMotionSkeletonIndexArray = map;
        if (!failed && map != nullptr && avatarSkeleton != nullptr)
            SkeletonBuildIndexMap(map, *rootMotionSkeleton, *avatarSkeleton);
    }
    if (failed)
    {
        DestroyAvatarConstant(constant, allocator);
        return nullptr;
    }
    return constant;
}

void DestroyAvatarConstant(AvatarConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // The skeletons, poses and human are left alone here, as they belong to the caller.
    CallOptionalAllocatorFree(constant->m_HumanSkeletonIndexArray.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_HumanSkeletonReverseIndexArray.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_RootMotionSkeletonIndexArray.Get(), allocator);
    allocator.Deallocate(constant);
}

AvatarInput* CreateAvatarInput(const AvatarConstant*, RuntimeAllocator& allocator)
{
    return AvatarAllocate<AvatarInput>(allocator);
}

void DestroyAvatarInput(AvatarInput* input, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(input, allocator);
}

AvatarMemory* CreateAvatarMemory(const AvatarConstant*, RuntimeAllocator& allocator)
{
    return AvatarAllocate<AvatarMemory>(allocator, 16);
}

void DestroyAvatarMemory(AvatarMemory* memory, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(memory, allocator);
}

AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant& constant, RuntimeAllocator& allocator)
{
    AvatarWorkspace* workspace = AvatarAllocate<AvatarWorkspace>(allocator, 16);
    if (workspace == nullptr)
        return nullptr;
    // The struct gives m_BodyX no initializer, so the identity has to be set here, before the
    // early return.
    workspace->m_BodyX = AvatarIdentity();
    // Null body poses are a valid result for such an avatar, not a failure.
    if (!AvatarHasHumanSkeleton(constant))
        return workspace;
    // Sized by the human skeleton, not the avatar's: the body poses are indexed by human node, and
    // the index map translates at the final copy.
    const uint32_t count = constant.m_Human->m_Skeleton->m_Count;
    workspace->m_BodySkeletonPoseLocal = CreateSkeletonPose(count, allocator);
    workspace->m_BodySkeletonPoseGlobal = CreateSkeletonPose(count, allocator);
    workspace->m_BodySkeletonPoseWork = CreateSkeletonPose(count, allocator);
    // All three are tried before the test, so the destroy call may meet any mix of null and
    // created poses.
    if (workspace->m_BodySkeletonPoseLocal == nullptr || workspace->m_BodySkeletonPoseGlobal == nullptr || workspace->m_BodySkeletonPoseWork == nullptr)
    {
        DestroyAvatarWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyAvatarWorkspace(AvatarWorkspace* workspace, RuntimeAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    DestroySkeletonPose(workspace->m_BodySkeletonPoseWork, allocator);
    DestroySkeletonPose(workspace->m_BodySkeletonPoseGlobal, allocator);
    DestroySkeletonPose(workspace->m_BodySkeletonPoseLocal, allocator);
    allocator.Deallocate(workspace);
}

// The poses depend on two questions. Without a transform hierarchy, a skeleton with nodes gets the
// output pose and the affine pose; with a hierarchy, a human avatar gets only the output pose and
// a non-human one gets neither. Human poses are added whenever there is a human. Values and motion
// stay null until CreateAvatarOutputValues.
AvatarOutput* CreateAvatarOutput(const AvatarConstant& constant, bool hasTransformHierarchy, RuntimeAllocator& allocator)
{
    AvatarOutput* output = AvatarAllocate<AvatarOutput>(allocator, 8);
    if (output == nullptr)
        return nullptr;
    const Skeleton* skeleton = constant.m_AvatarSkeleton.Get();
    const bool hasSkeleton = AvatarNodeCount(skeleton) > 0;
    // Looks at the human alone, so the human poses exist even where AvatarHasHumanSkeleton is
    // false.
    const bool human = !constant.m_Human.IsNull();
    bool failed = false;
    if (hasTransformHierarchy && !human)
        return output;
    if (hasSkeleton)
    {
        output->m_SkeletonPoseOutput = CreateSkeletonPose(skeleton->m_Count, allocator);
        failed = output->m_SkeletonPoseOutput == nullptr;
        if (!hasTransformHierarchy && !failed)
        {
            output->m_SkeletonPoseAffine = CreateSkeletonPoseAffine(skeleton->m_Count, allocator);
            failed = output->m_SkeletonPoseAffine == nullptr;
        }
    }
    if (human && !failed)
    {
        output->m_BaseHumanPose = AvatarHumanPose(allocator);
        // The second pose is tried only after the first succeeded, so testing m_HumanPose covers
        // both.
        output->m_HumanPose = output->m_BaseHumanPose != nullptr ? AvatarHumanPose(allocator) : nullptr;
        failed = output->m_HumanPose == nullptr;
    }
    if (failed)
    {
        DestroyAvatarOutput(output, allocator);
        return nullptr;
    }
    return output;
}

bool CreateAvatarOutputValues(AvatarOutput& output, bool createMotion, const ValueArrayConstant* values, RuntimeAllocator& allocator)
{
    // Everything is built in locals and stored only when complete, which is how a failure leaves
    // the output untouched. Each allocation is skipped once an earlier one has failed.
    MotionOutput* motion = createMotion ? AvatarMotion(allocator) : nullptr;
    ValueArray* array = (!createMotion || motion != nullptr) ? CreateValueArray(values, allocator) : nullptr;
    ValueArrayMask* mask = array != nullptr ? CreateValueArrayMask(values, allocator) : nullptr;
    // A null motion counts as failure only if one was asked for.
    if ((createMotion && motion == nullptr) || array == nullptr || mask == nullptr)
    {
        CallOptionalAllocatorFree(motion, allocator);
        CallOptionalAllocatorFree(array, allocator);
        DestroyValueArrayMask(mask, allocator);
        return false;
    }
    // The old pointers are overwritten, not freed, so call DestroyAvatarOutputValues first when
    // replacing values. Without createMotion, m_Motion becomes null.
    output.m_Motion = motion;
    output.m_Values = array;
    output.m_ValuesMask = mask;
    return true;
}

void DestroyAvatarOutputValues(AvatarOutput* output, RuntimeAllocator& allocator)
{
    if (output == nullptr)
        return;
    CallOptionalAllocatorFree(output->m_Motion, allocator);
    CallOptionalAllocatorFree(output->m_Values, allocator);
    DestroyValueArrayMask(output->m_ValuesMask, allocator);
    // Nulled because the output lives on: DestroyAvatarOutput frees the same three members later
    // and would otherwise free them twice.
    output->m_Motion = nullptr;
    output->m_Values = nullptr;
    output->m_ValuesMask = nullptr;
}

void DestroyAvatarOutput(AvatarOutput* output, RuntimeAllocator& allocator)
{
    if (output == nullptr)
        return;
    CallOptionalAllocatorFree(output->m_Values, allocator);
    DestroyValueArrayMask(output->m_ValuesMask, allocator);
    DestroySkeletonPose(output->m_SkeletonPoseOutput, allocator);
    DestroySkeletonPoseAffine(output->m_SkeletonPoseAffine, allocator);
    CallOptionalAllocatorFree(output->m_Motion, allocator);
    CallOptionalAllocatorFree(output->m_HumanPose, allocator);
    CallOptionalAllocatorFree(output->m_BaseHumanPose, allocator);
    allocator.Deallocate(output);
}

// Each step runs only if the one before succeeded. A human node without root motion and with
// singleHumanPose gets values, mask, motion and one human pose; the second pose stays null.
AnimationNodeOutput* CreateAnimationNodeOutput(const ValueArrayConstant* values, bool hasRootMotion, bool isHuman, bool singleHumanPose,
    RuntimeAllocator& allocator)
{
    AnimationNodeOutput* output = AvatarAllocate<AnimationNodeOutput>(allocator, 8);
    if (output == nullptr)
        return nullptr;
    output->m_Values = CreateValueArray(values, allocator);
    output->m_ValuesMask = output->m_Values != nullptr ? CreateValueArrayMask(values, allocator) : nullptr;
    // The mask is null also when the values failed, so one test covers both.
    bool failed = output->m_ValuesMask == nullptr;
    // A human node needs a motion record even without root motion.
    if (!failed && (hasRootMotion || isHuman))
        failed = (output->m_Motion = AvatarMotion(allocator)) == nullptr;
    if (!failed && isHuman)
        failed = (output->m_HumanPose = AvatarHumanPose(allocator)) == nullptr;
    if (!failed && isHuman && !singleHumanPose)
        failed = (output->m_SecondHumanPose = AvatarHumanPose(allocator)) == nullptr;
    if (failed)
    {
        DestroyAnimationNodeOutput(output, allocator);
        return nullptr;
    }
    return output;
}

void DestroyAnimationNodeOutput(AnimationNodeOutput* output, RuntimeAllocator& allocator)
{
    if (output == nullptr)
        return;
    CallOptionalAllocatorFree(output->m_Values, allocator);
    DestroyValueArrayMask(output->m_ValuesMask, allocator);
    CallOptionalAllocatorFree(output->m_Motion, allocator);
    CallOptionalAllocatorFree(output->m_HumanPose, allocator);
    CallOptionalAllocatorFree(output->m_SecondHumanPose, allocator);
    allocator.Deallocate(output);
}

// Values and masks are dereferenced untested; nodes from CreateAnimationNodeOutput always have
// both.
void CopyAnimationNodeOutputValues(const AnimationNodeOutput& source, AnimationNodeOutput& destination)
{
    ValueArrayCopy(*source.m_Values, *destination.m_Values);
    ValueArrayMaskCopy(*source.m_ValuesMask, *destination.m_ValuesMask);
}

// Does nothing if either side has no motion, as with nodes made for neither root motion nor a
// human.
void CopyAnimationNodeOutputMotion(const AnimationNodeOutput& source, AnimationNodeOutput& destination, bool hasRootMotion, bool isHuman,
    const HumanPoseMask& mask)
{
    if (source.m_Motion != nullptr && destination.m_Motion != nullptr)
        destination.m_Motion->CopyMasked(*source.m_Motion, hasRootMotion, isHuman, mask);
}

// Call it only for human nodes, since the first pose is not tested. The second is copied only if
// both sides have one; a destination whose source lacks it keeps its old second pose.
void CopyAnimationNodeOutputHuman(const AnimationNodeOutput& source, AnimationNodeOutput& destination, const HumanPoseMask& mask)
{
    HumanPoseCopyMasked(*destination.m_HumanPose, *source.m_HumanPose, mask);
    if (destination.m_SecondHumanPose != nullptr && source.m_SecondHumanPose != nullptr)
        HumanPoseCopyMasked(*destination.m_SecondHumanPose, *source.m_SecondHumanPose, mask);
}

void CopyAnimationNodeOutput(const AnimationNodeOutput& source, AnimationNodeOutput& destination, bool hasRootMotion, bool isHuman,
    const HumanPoseMask& mask)
{
    // The written flags of the destination are not touched by any of these copies, so the caller
    // has to keep them in step.
    CopyAnimationNodeOutputValues(source, destination);
    CopyAnimationNodeOutputMotion(source, destination, hasRootMotion, isHuman, mask);
    if (isHuman)
        CopyAnimationNodeOutputHuman(source, destination, mask);
}

void ResetAnimationNodeOutputMotion(AnimationNodeOutput& output)
{
    if (output.m_Motion != nullptr)
        output.m_Motion->Reset();
    // Cleared even without a motion record, so the flag never outlives a reset.
    output.m_MotionWritten = false;
}

void ResetAnimationNodeOutputHuman(AnimationNodeOutput& output)
{
    for (HumanPose* pose : {output.m_HumanPose, output.m_SecondHumanPose})
        if (pose != nullptr)
        {
            // The pose is rebuilt in its own storage: the allocation and the pointers to it stay
            // valid, and nothing can fail.
            pose->~HumanPose();
            new (pose) HumanPose();
        }
    output.m_HumanWritten = false;
}

void AvatarUpdateFirstEval(AvatarMemory& memory, float deltaTime)
{
    // The flag can only go from 1 to 0. Delta times of 0, 0, 0.02 and 0 leave it at 1, 1, 0 and 0,
    // so a later pause does not count as a first evaluation again.
    memory.m_FirstEval = memory.m_FirstEval != 0 && deltaTime == 0.0f ? 1 : 0;
}
