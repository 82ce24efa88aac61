#pragma once

// The per-instance records of an avatar's evaluation: what the caller sets (input), the
// state kept between evaluations (memory), one evaluation's scratch (workspace) and its
// results (output), the result of one animation graph node, and the run-time creation
// of an avatar constant. Every create function returns null, having freed what it took,
// when the allocator runs dry.

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <cstdint>

struct AvatarInput
{
    float m_DeltaTime = 0.0f;
    // 0 to 5 (2 to 5 address the human goals 0 to 3), -1 none.
    int32_t m_TargetIndex = -1;
    float m_TargetTime = 1.0f;
    float m_FeetPivotActive = 1.0f;
    bool m_StabilizeFeet = false;
    bool m_LayersAffectMassCenter = false;
    bool m_LinearVelocityBlending = false;
    // Written by the animator after every graph evaluation, before it is read.
    bool m_FootIK = false;
};

struct alignas(16) AvatarMemory
{
    static const char* GetTypeString() { return "AvatarMemory"; }
    xform m_AvatarX;
    xform m_LeftFootX;
    xform m_RightFootX;
    float3 m_Pivot;
    float m_PivotWeight;
    // Bytes: no evaluation with a non-zero delta time yet; the output skeleton pose complete.
    uint8_t m_FirstEval;
    uint8_t m_SkeletonPoseOutputReady;

    AvatarMemory();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        transfer.Transfer(m_AvatarX, "m_AvatarX");
        transfer.Transfer(m_LeftFootX, "m_LeftFootX");
        transfer.Transfer(m_RightFootX, "m_RightFootX");
        transfer.Transfer(m_Pivot, "m_Pivot", kBlobVectorMetaFlag);
        transfer.Transfer(m_PivotWeight, "m_PivotWeight");
        transfer.Transfer(m_FirstEval, "m_FirstEval");
        transfer.Transfer(m_SkeletonPoseOutputReady, "m_SkeletonPoseOutputReady");
        AlignBlobStream(transfer);
    }
};
static_assert(sizeof(AvatarMemory) == 176 && offsetof(AvatarMemory, m_Pivot) == 144 && offsetof(AvatarMemory, m_FirstEval) == 164,
    "the blob image of an avatar memory");

struct alignas(16) AvatarWorkspace
{
    SkeletonPose* m_BodySkeletonPoseLocal = nullptr;
    SkeletonPose* m_BodySkeletonPoseGlobal = nullptr;
    SkeletonPose* m_BodySkeletonPoseWork = nullptr;
    xform m_BodyX;
    bool m_HintsFromPose = false;
    bool m_IKPassActive = false;
    bool m_OutputPending = false;
    // The evaluated pose waits for its write-back: set for each evaluation and by an IK
    // pass, cleared by the write-back.
    bool m_PoseDirty = false;
};

struct AvatarOutput
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_ValuesMask = nullptr;
    SkeletonPose* m_SkeletonPoseOutput = nullptr;
    AffinePose* m_SkeletonPoseAffine = nullptr;
    MotionOutput* m_Motion = nullptr;
    HumanPose* m_BaseHumanPose = nullptr;
    HumanPose* m_HumanPose = nullptr;
    bool m_Flag = false;
};

struct AnimationNodeOutput
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_ValuesMask = nullptr;
    MotionOutput* m_Motion = nullptr;
    bool m_MotionWritten = false;
    HumanPose* m_HumanPose = nullptr;
    HumanPose* m_SecondHumanPose = nullptr;
    bool m_HumanWritten = false;
};

// Whether the constant describes a humanoid the workspace poses exist for.
bool AvatarHasHumanSkeleton(const AvatarConstant& constant);

AvatarConstant* CreateAvatarConstant(Skeleton* avatarSkeleton, SkeletonPose* avatarSkeletonPose, SkeletonPose* defaultPose, Human* human,
    Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex, const xform& rootMotionBoneX, RuntimeAllocator& allocator);
void DestroyAvatarConstant(AvatarConstant* constant, RuntimeAllocator& allocator);
AvatarInput* CreateAvatarInput(const AvatarConstant* constant, RuntimeAllocator& allocator);
void DestroyAvatarInput(AvatarInput* input, RuntimeAllocator& allocator);
AvatarMemory* CreateAvatarMemory(const AvatarConstant* constant, RuntimeAllocator& allocator);
void DestroyAvatarMemory(AvatarMemory* memory, RuntimeAllocator& allocator);
AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant& constant, RuntimeAllocator& allocator);
void DestroyAvatarWorkspace(AvatarWorkspace* workspace, RuntimeAllocator& allocator);
AvatarOutput* CreateAvatarOutput(const AvatarConstant& constant, bool hasTransformHierarchy, RuntimeAllocator& allocator);
// False, the values left as they were, when the allocator runs dry.
bool CreateAvatarOutputValues(AvatarOutput& output, bool createMotion, const ValueArrayConstant* values, RuntimeAllocator& allocator);
void DestroyAvatarOutputValues(AvatarOutput* output, RuntimeAllocator& allocator);
void DestroyAvatarOutput(AvatarOutput* output, RuntimeAllocator& allocator);
AnimationNodeOutput* CreateAnimationNodeOutput(const ValueArrayConstant* values, bool hasRootMotion, bool isHuman, bool singleHumanPose,
    RuntimeAllocator& allocator);
void DestroyAnimationNodeOutput(AnimationNodeOutput* output, RuntimeAllocator& allocator);
void CopyAnimationNodeOutputValues(const AnimationNodeOutput& source, AnimationNodeOutput& destination);
void CopyAnimationNodeOutputMotion(const AnimationNodeOutput& source, AnimationNodeOutput& destination, bool hasRootMotion, bool isHuman,
    const HumanPoseMask& mask);
void CopyAnimationNodeOutputHuman(const AnimationNodeOutput& source, AnimationNodeOutput& destination, const HumanPoseMask& mask);
void CopyAnimationNodeOutput(const AnimationNodeOutput& source, AnimationNodeOutput& destination, bool hasRootMotion, bool isHuman,
    const HumanPoseMask& mask);
void ResetAnimationNodeOutputMotion(AnimationNodeOutput& output);
void ResetAnimationNodeOutputHuman(AnimationNodeOutput& output);
// First evaluation stays only while the delta time is exactly 0 (NaN clears it).
void AvatarUpdateFirstEval(AvatarMemory& memory, float deltaTime);
