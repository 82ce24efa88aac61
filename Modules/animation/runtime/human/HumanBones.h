#pragma once

// The humanoid vocabulary: the 25 human bones with their hierarchy and the muscle on
// each bone axis, the 55 muscles, the 21 translation degrees of freedom, the four IK
// goals, and the finger bones and finger DoF of each hand. All tables are constant.

#include <cstdint>

// Body bone ids (the description record of a bone is HumanBone).
enum HumanBoneId : int32_t
{
    kHips = 0,
    kLeftUpperLeg,
    kRightUpperLeg,
    kLeftLowerLeg,
    kRightLowerLeg,
    kLeftFoot,
    kRightFoot,
    kSpine,
    kChest,
    kUpperChest,
    kNeck,
    kHead,
    kLeftShoulder,
    kRightShoulder,
    kLeftUpperArm,
    kRightUpperArm,
    kLeftLowerArm,
    kRightLowerArm,
    kLeftHand,
    kRightHand,
    kLeftToes,
    kRightToes,
    kLeftEye,
    kRightEye,
    kJaw,
    kLastBone
};

constexpr int32_t kLastDoF = 55;  // body muscles
constexpr int32_t kLastTDoF = 21; // bones that may translate
constexpr int32_t kLastGoal = 4;  // left foot, right foot, left hand, right hand

const char* HumanBoneName(int32_t bone);
const char* MuscleName(int32_t muscle);
bool HumanBoneIsRequired(int32_t bone);
// The parent in the human hierarchy (not the skeleton's); -1 for Hips.
int32_t HumanBoneParent(int32_t bone);
// The muscle on a bone axis (0 x twist, 1 y, 2 z), -1 when none or out of range.
int32_t MuscleFromBone(int32_t bone, int32_t axis);
// The bone and the axis a muscle drives; -1 above 54.
int32_t BoneFromMuscle(int32_t muscle);
int32_t MuscleAxis(int32_t muscle);
int32_t BoneFromTDoF(int32_t tdof);
// The bone of IK goal 0 to 3.
int32_t BoneFromGoal(int32_t goal);

// Hands: finger bone i is finger i / 3, phalanx i mod 3; finger DoF d is finger d / 4.
constexpr int32_t kLastFinger = 5;
constexpr int32_t kLastPhalanx = 3;
constexpr int32_t kLastFingerDoF = 4;
constexpr int32_t kLastHandBone = kLastFinger * kLastPhalanx; // 15
constexpr int32_t kLastHandDoF = kLastFinger * kLastFingerDoF; // 20

const char* HandFingerName(int32_t finger);
const char* HandPhalanxName(int32_t phalanx);
const char* HandFingerDoFName(int32_t fingerDoF);
// The hand DoF (0 to 19) on a finger bone axis, -1 when that axis has none.
int32_t HandDoFFromBoneAxis(int32_t handBone, int32_t axis);
int32_t HandBoneFromDoF(int32_t handDoF);
