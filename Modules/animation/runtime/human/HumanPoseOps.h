#pragma once

// Arithmetic on whole human poses: copies, masks, composition and difference,
// weighting, mirroring, weighted accumulation and masked blends. Root and goal
// transforms, muscles, finger values and translations take part; look-at, goal
// weights and hints and the hands' grab controls never do.

#include "Modules/animation/runtime/human/HumanPose.h"

void HumanPoseCopy(HumanPose& destination, const HumanPose& source, bool musclesOnly = false);
void HumanPoseCopyMasked(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask);
void HumanPoseApplyMask(HumanPose& pose, const HumanPoseMask& mask);
// a then b.
void HumanPoseAdd(HumanPose& out, const HumanPose& a, const HumanPose& b);
// The difference that takes b to a.
void HumanPoseSub(HumanPose& out, const HumanPose& a, const HumanPose& b);
void HumanPoseWeight(HumanPose& out, const HumanPose& in, float weight);
void HumanPoseMirror(HumanPose& pose);
// An accumulation: Clear, Accumulate per input, AccumulateEnd with the summed weight.
void HumanPoseClear(HumanPose& pose);
void HumanPoseAccumulate(HumanPose& accumulator, const HumanPose& pose, float weight);
void HumanPoseAccumulateEnd(HumanPose& accumulator, const float* weightSum);
void HumanPoseBlendMasked(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask, float weight);
void HumanPoseAddMasked(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask, float weight);
// The raw default masses of the bone and every bone below it, one entry per bone.
void HumanBoneSubtreeMass(int32_t bone, float masses[kLastBone]);
// The mass-weighted share of muscles within tolerance of 0 (tolerance above 0).
float HumanMuscleRestScore(const HumanPose& pose, float tolerance);
