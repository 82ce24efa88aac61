#pragma once

// What one evaluation pass writes for one target: the values and which of them were
// written, the root motion (with root motion or a human) and the human poses (for a
// human: a second one unless a single pose is kept), with the flags that say whether
// root motion and a human pose were produced. Made and freed with the caller's allocator.

#include <cstdint>

class RuntimeAllocator;
struct HumanPose;
struct HumanPoseMask;
struct MotionOutput;
struct ValueArray;
struct ValueArrayConstant;
struct ValueArrayMask;

struct AnimationNodeState
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_Mask = nullptr;
    MotionOutput* m_MotionOutput = nullptr;
    uint8_t m_HasRootMotion = 0;
    HumanPose* m_HumanPose = nullptr;
    HumanPose* m_SecondHumanPose = nullptr;
    bool m_HasHumanPose = false;

    // Values and mask, then (with the flags) the motion and the human poses, each part
    // only where both states have it; the flags follow the source.
    void CopyFrom(const AnimationNodeState& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask);
    void CopyMotionFrom(const AnimationNodeState& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask);
    void CopyHumanPosesFrom(const AnimationNodeState& source);
    // The motion to its identity (time step 0) and the root-motion flag cleared.
    void ResetMotion();
    // Both poses reset and the human-pose flag cleared.
    void ResetHumanPoses();
};

// Null, having freed what it took, when the allocator runs dry.
AnimationNodeState* CreateAnimationNodeState(const ValueArrayConstant* layout, bool hasRootMotion, bool isHuman, bool singleHumanPose, RuntimeAllocator& allocator);
void DestroyAnimationNodeState(AnimationNodeState* state, RuntimeAllocator& allocator);
