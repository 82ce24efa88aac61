#pragma once

// Humanoid retargeting: a local skeleton pose of the human's skeleton read as a human
// pose (muscles, root, goals, translations), and a human pose turned back into a local
// skeleton pose over the human's reference pose. Root and goal positions of a human pose
// are relative to the root and in units of the human's m_Scale.

#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/HumanPose.h"

// The goal's bone and its limb chain (top, middle, end).
struct HumanGoalChain
{
    int32_t goalBone, top, middle, end;
};
const HumanGoalChain& HumanGoalChainOf(int32_t goal);

// a, b, c and d are skeleton-sized working poses (source global, working global, working
// local, twist scratch); reference (21 offsets, or null) switches the translation
// measurement on.
void HumanRetargetFrom(const Human& human, const SkeletonPose& pose, HumanPose& humanPose, SkeletonPose& a, SkeletonPose& b, SkeletonPose& c,
    SkeletonPose& d, const float4* reference);
// second (or null) supplies the limbs and goals; x is the body transform. work ends up
// holding the pose applied, root and goals in x's space.
void HumanRetargetTo(const Human& human, const HumanPose& humanPose, const HumanPose* second, const xform& x, HumanPose& work, SkeletonPose& local,
    SkeletonPose& global);
void HumanRetargetBone(const Human& human, const SkeletonPose& a, HumanPose& humanPose, SkeletonPose& b, SkeletonPose& c, int32_t bone, int32_t stopBone);
void HumanAimLimb(const Human& human, const SkeletonPose& a, SkeletonPose& b, SkeletonPose& c, int32_t endBone, int32_t topBone);
void HumanRetargetTDoF(int32_t tdof, const Human& human, const SkeletonPose& a, const float4* reference, HumanPose& humanPose, SkeletonPose& c,
    SkeletonPose& b);
void HumanApplyTDoF(const Human& human, const HumanPose& humanPose, const SkeletonPose& referenceLocal, SkeletonPose& local, SkeletonPose& global);
void HumanReferenceTDoF(const Human& human, SkeletonPose& global, float4 reference[kLastTDoF]);
void HumanCopyBoneRotation(const Human& human, const SkeletonPose& source, SkeletonPose& target, SkeletonPose& local, int32_t bone);
