#pragma once

// Twist along a humanoid limb: remove an elbow's or knee's side bend by twisting the
// upper bone, remove a hand's or foot's twist by twisting the lower bone, and share a
// bone's twist muscle with its child. The child keeps its orientation relative to the
// upper bone's parent; only the split of rotation between the two bones changes.
// L is the local pose (rotations read and written), G a skeleton-sized scratch pose.

#include "Modules/animation/runtime/human/Human.h"

void HumanSolveUpperLimbTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t upperBone, int32_t lowerBone, int32_t iterations,
    float toleranceDegrees);
void HumanSolveLowerLimbTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t upperBone, int32_t lowerBone, int32_t iterations,
    float toleranceDegrees);
// a keeps factor.x of its twist muscle; b takes the rest.
void HumanDistributeTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t a, int32_t b, const float4* factor);
void HumanApplyTwist(const Human& human, SkeletonPose& local, SkeletonPose& global);
