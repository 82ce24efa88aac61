#pragma once

// Muscle space: a node's local rotation seen through its Axes as three normalised
// DoF values and back, the whole-body and hand conversions between a HumanPose and a
// local skeleton pose, and the folding of muscles of optional bones left unmapped.

#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/HumanPose.h"

#include <cstdint>

// The polynomial forms the conversions use: sine and cosine on turns, arc tangent.
namespace muscle
{
float Sin(float radians);
float Cos(float radians);
float Atan(float x);
float Atan2(float y, float x);
float Asin(float s);
}

// x, y, z used; w carries no meaning.
float4 NodeRotationToDoF(const Skeleton& skeleton, const SkeletonPose& pose, int32_t node);
// Sets the node's local rotation; translation and scale are untouched.
void DoFToNodeRotation(const Skeleton& skeleton, SkeletonPose& pose, const float4& dof, int32_t node);

void HumanDoFToSkeletonBone(const Human& human, const HumanPose& humanPose, SkeletonPose& pose, int32_t bone);
void HumanDoFToSkeletonPose(const Human& human, const HumanPose& humanPose, SkeletonPose& pose);
void HumanSkeletonBoneToDoF(const Human& human, const SkeletonPose& pose, HumanPose& humanPose, int32_t bone);
void HumanSkeletonPoseToDoF(const Human& human, const SkeletonPose& pose, HumanPose& humanPose);
void HumanPoseMergeMissingBoneDoF(const Human& human, HumanPose& humanPose);
// The limit of the muscle's axis; 1 and -1 (no normalisation) when it has none.
void HumanGetMuscleRange(const Human& human, int32_t muscle, float& min, float& max);
// The bone node's Axes, the default Axes when the bone has none.
void HumanGetBoneAxes(Axes& axes, const Human& human, int32_t bone);
// The node must have Axes.
float4 NodeApplyPostRotation(const Human& human, int32_t node, const float4& rotation);
float4 NodeRemovePostRotation(const Human& human, int32_t node, const float4& rotation);

// Hands (nodes of the human skeleton).
void HandPoseCopyDoF(const HandPose& source, HandPose& destination);
void HandPoseApplyOverride(const HandPose& handPose, HandPose& destination);
void HandDoFToSkeletonPose(const Hand& hand, const Skeleton& skeleton, const HandPose& handPose, SkeletonPose& pose);
void HandSkeletonPoseToDoF(const Hand& hand, const Skeleton& skeleton, const SkeletonPose& pose, HandPose& handPose, float offset);
void HandCopyAxes(const Hand& sourceHand, const Skeleton& sourceSkeleton, const Hand& destinationHand, Skeleton& destinationSkeleton);
void HandFingerLengths(const Hand& hand, const Skeleton& skeleton, float lengths[kLastFinger]);
