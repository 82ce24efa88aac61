#pragma once

// Humanoid IK on a local skeleton pose: look-at for spine, neck, head and eyes, then the
// four goals' positions, hints and rotations, in a fixed order. G is the global pose of
// L (current on entry), S a skeleton-sized scratch pose.

#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/HumanPose.h"

void HumanSolveIK(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch);
// The same solve bringing the whole global pose up to date wherever HumanSolveIK updates
// only a chain; the same result, slower.
void HumanSolveIKWholePose(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch);
// The weighted global rotation that turns the bone at x so that its look point reaches
// the target; the identity when no turn is defined.
void HumanLookAtRotation(float4& rotation, const xform& x, const float4& origin, const float4& lookRotation, const float4& axis, const float4& target,
    const float4& weight);
void HumanSetGoalRotation(const Human& human, const float4& rotation, int32_t goal, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch);
// The elbow for a hand, a quarter of the scale off the knee for a foot.
void HumanGoalHintFromPose(float4& position, const Human& human, const SkeletonPose& global, int32_t goal);
