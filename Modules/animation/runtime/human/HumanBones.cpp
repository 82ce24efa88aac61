/*
 * Holds the fixed tables of the human rig and answers index questions from them: bone to muscle
 * and back, translation or goal to bone, finger bone to hand DoF and back. The body's
 * muscle-to-bone direction is derived from the bone table at compile time, so the two cannot drift
 * apart. Table order is the numbering that other code relies on, for instance for the binding
 * names. Name and parent lookups index directly and need a valid argument, while most of the
 * others answer -1 outside their range.
 */
#include "Modules/animation/runtime/human/HumanBones.h"

namespace
{
struct HumanBoneInfo
{
    const char* name;
    int32_t parent;
    bool required;
    int32_t muscle[3]; // on x, y, z
};

// Parents stand before their children, so one forward pass can visit parents first. A parent may
// be optional even when the child is required, as with Head under Neck, so code that climbs must
// expect unmapped parents. Each muscle from 0 to 54 appears exactly once, which the inverse table
// depends on.
constexpr HumanBoneInfo kHumanBones[kLastBone] = {
    {"Hips", -1, true, {-1, -1, -1}},
    {"LeftUpperLeg", 0, true, {23, 22, 21}},
    {"RightUpperLeg", 0, true, {31, 30, 29}},
    {"LeftLowerLeg", 1, true, {25, -1, 24}},
    {"RightLowerLeg", 2, true, {33, -1, 32}},
    {"LeftFoot", 3, true, {-1, 27, 26}},
    {"RightFoot", 4, true, {-1, 35, 34}},
    {"Spine", 0, true, {2, 1, 0}},
    {"Chest", 7, false, {5, 4, 3}},
    {"UpperChest", 8, false, {8, 7, 6}},
    {"Neck", 9, false, {11, 10, 9}},
    {"Head", 10, true, {14, 13, 12}},
    {"LeftShoulder", 9, false, {-1, 38, 37}},
    {"RightShoulder", 9, false, {-1, 47, 46}},
    {"LeftUpperArm", 12, true, {41, 40, 39}},
    {"RightUpperArm", 13, true, {50, 49, 48}},
    {"LeftLowerArm", 14, true, {43, -1, 42}},
    {"RightLowerArm", 15, true, {52, -1, 51}},
    {"LeftHand", 16, true, {-1, 45, 44}},
    {"RightHand", 17, true, {-1, 54, 53}},
    {"LeftToes", 5, false, {-1, -1, 28}},
    {"RightToes", 6, false, {-1, -1, 36}},
    {"LeftEye", 11, false, {-1, 16, 15}},
    {"RightEye", 11, false, {-1, 18, 17}},
    {"Jaw", 11, false, {-1, 20, 19}},
};

// Indexed by the muscle numbers in the bone table: entry 21 is the z muscle of LeftUpperLeg. These
// texts are also hashed as binding names, so changing one changes its hash.
constexpr const char* kMuscleNames[kLastDoF] = {"Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "UpperChest Front-Back", "UpperChest Left-Right", "UpperChest Twist Left-Right", "Neck Nod Down-Up", "Neck Tilt Left-Right",
    "Neck Turn Left-Right", "Head Nod Down-Up", "Head Tilt Left-Right", "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up",
    "Right Eye In-Out", "Jaw Close", "Jaw Left-Right", "Left Upper Leg Front-Back", "Left Upper Leg In-Out", "Left Upper Leg Twist In-Out",
    "Left Lower Leg Stretch", "Left Lower Leg Twist In-Out", "Left Foot Up-Down", "Left Foot Twist In-Out", "Left Toes Up-Down", "Right Upper Leg Front-Back",
    "Right Upper Leg In-Out", "Right Upper Leg Twist In-Out", "Right Lower Leg Stretch", "Right Lower Leg Twist In-Out", "Right Foot Up-Down",
    "Right Foot Twist In-Out", "Right Toes Up-Down", "Left Shoulder Down-Up", "Left Shoulder Front-Back", "Left Arm Down-Up", "Left Arm Front-Back",
    "Left Arm Twist In-Out", "Left Forearm Stretch", "Left Forearm Twist In-Out", "Left Hand Down-Up", "Left Hand In-Out", "Right Shoulder Down-Up",
    "Right Shoulder Front-Back", "Right Arm Down-Up", "Right Arm Front-Back", "Right Arm Twist In-Out", "Right Forearm Stretch", "Right Forearm Twist In-Out",
    "Right Hand Down-Up", "Right Hand In-Out"};

// Not in bone order: the left leg is listed whole before the right, and likewise the arms. Hips,
// eyes and jaw have no entry.
constexpr int32_t kTDoFBones[kLastTDoF] = {kSpine, kChest, kUpperChest, kNeck, kHead, kLeftUpperLeg, kLeftLowerLeg, kLeftFoot, kLeftToes, kRightUpperLeg,
    kRightLowerLeg, kRightFoot, kRightToes, kLeftShoulder, kLeftUpperArm, kLeftLowerArm, kLeftHand, kRightShoulder, kRightUpperArm, kRightLowerArm, kRightHand};

constexpr int32_t kGoalBones[kLastGoal] = {kLeftFoot, kRightFoot, kLeftHand, kRightHand};

// The inverse of the bone table: bone * 3 + axis of each muscle.
struct MuscleBoneAxes
{
    // Starts at zero, which would read as Hips axis x, so a muscle absent from the bone table
    // would silently map there.
    int32_t boneAxis[kLastDoF] = {};
    constexpr MuscleBoneAxes()
    {
        for (int32_t bone = 0; bone < kLastBone; ++bone)
            for (int32_t axis = 0; axis < 3; ++axis)
                if (kHumanBones[bone].muscle[axis] >= 0)
                    boneAxis[kHumanBones[bone].muscle[axis]] = bone * 3 + axis;
    }
};
// Evaluated at compile time, so it is ready before any start-up code asks for a muscle.
constexpr MuscleBoneAxes kMuscleBoneAxes;

constexpr const char* kFingerNames[kLastFinger] = {"Thumb", "Index", "Middle", "Ring", "Little"};
constexpr const char* kPhalanxNames[kLastPhalanx] = {"Proximal", "Intermediate", "Distal"};
constexpr const char* kFingerDoFNames[kLastFingerDoF] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};
// The DoF within a finger on each phalanx axis (x, y, z), -1 when none.
constexpr int32_t kPhalanxDoF[kLastPhalanx][3] = {{-1, 1, 0}, {-1, -1, 2}, {-1, -1, 3}};
// The phalanx each DoF within a finger drives.
constexpr int32_t kFingerDoFPhalanx[kLastFingerDoF] = {0, 0, 1, 2};
} // namespace

const char* HumanBoneName(int32_t bone)
{
    return kHumanBones[bone].name;
}

const char* MuscleName(int32_t muscle)
{
    return kMuscleNames[muscle];
}

bool HumanBoneIsRequired(int32_t bone)
{
    return bone >= 0 && bone < kLastBone && kHumanBones[bone].required;
}

int32_t HumanBoneParent(int32_t bone)
{
    return kHumanBones[bone].parent;
}

// The answer -1 has two meanings: an argument out of range, or a bone that has no muscle on that
// axis, such as the y axis of a lower leg.
int32_t MuscleFromBone(int32_t bone, int32_t axis)
{
    if (bone < 0 || bone >= kLastBone || axis < 0 || axis > 2)
        return -1;
    return kHumanBones[bone].muscle[axis];
}

// Dividing the packed value by 3 gives the bone, and the remainder gives the axis in MuscleAxis.
// Muscle 21 is stored as 1 * 3 + 2 = 5, so bone 1 and axis 2.
int32_t BoneFromMuscle(int32_t muscle)
{
    return muscle >= 0 && muscle < kLastDoF ? kMuscleBoneAxes.boneAxis[muscle] / 3 : -1;
}

int32_t MuscleAxis(int32_t muscle)
{
    return muscle >= 0 && muscle < kLastDoF ? kMuscleBoneAxes.boneAxis[muscle] % 3 : -1;
}

int32_t BoneFromTDoF(int32_t tdof)
{
    return tdof >= 0 && tdof < kLastTDoF ? kTDoFBones[tdof] : -1;
}

int32_t BoneFromGoal(int32_t goal)
{
    return goal >= 0 && goal < kLastGoal ? kGoalBones[goal] : -1;
}

const char* HandFingerName(int32_t finger)
{
    return kFingerNames[finger];
}

const char* HandPhalanxName(int32_t phalanx)
{
    return kPhalanxNames[phalanx];
}

const char* HandFingerDoFName(int32_t fingerDoF)
{
    return kFingerDoFNames[fingerDoF];
}

// Finger bones count three per finger, but DoFs count four, since the proximal phalanx has both a
// stretch and a spread. Bone 4 is finger 1, phalanx 1; its z axis has DoF 2 within the finger, so
// the result is 1 * 4 + 2 = 6.
int32_t HandDoFFromBoneAxis(int32_t handBone, int32_t axis)
{
    if (handBone < 0 || handBone >= kLastHandBone || axis < 0 || axis > 2)
        return -1;
    const int32_t dof = kPhalanxDoF[handBone % kLastPhalanx][axis];
    return dof < 0 ? -1 : (handBone / kLastPhalanx) * kLastFingerDoF + dof;
}

// The way back, without a range check, so the DoF must lie within 0 to 19. DoF 6 gives 1 * 3 + 1 =
// 4. The first two DoFs of a finger share a bone, so the axis cannot be recovered from the result.
int32_t HandBoneFromDoF(int32_t handDoF)
{
    return (handDoF / kLastFingerDoF) * kLastPhalanx + kFingerDoFPhalanx[handDoF % kLastFingerDoF];
}
