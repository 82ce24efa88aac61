/*
 * Answers questions about the fixed human model by splitting a bone or muscle number into the body
 * or one hand plus a number within that hand, and then asking the body or hand tables. Both hands
 * share one layout, so left and right differ only by an offset and a name prefix. Most answers are
 * computed on each call and need no set-up. Only the three name list getters depend on s_Lists,
 * which Initialize builds once and Cleanup frees.
 */
#include "Modules/animation/avatars/HumanTrait.h"

#include "Modules/animation/runtime/human/HumanBones.h"

namespace
{
// Default ranges of the body bones in degrees, per axis X, Y, Z (only axes that carry a
// muscle are read).
struct BoneRange
{
    float min[3];
    float max[3];
};

// Rows are indexed by bone id, so their order must stay that of the bone ids; row 9, for example,
// is UpperChest.
constexpr BoneRange kBodyRanges[kLastBone] = {
    {{-40, -40, -40}, {40, 40, 40}},  // Hips
    {{-60, -60, -90}, {60, 60, 50}},  // LeftUpperLeg
    {{-60, -60, -90}, {60, 60, 50}},  // RightUpperLeg
    {{-90, 0, -80}, {90, 0, 80}},     // LeftLowerLeg
    {{-90, 0, -80}, {90, 0, 80}},     // RightLowerLeg
    {{0, -30, -50}, {0, 30, 50}},     // LeftFoot
    {{0, -30, -50}, {0, 30, 50}},     // RightFoot
    {{-40, -40, -40}, {40, 40, 40}},  // Spine
    {{-40, -40, -40}, {40, 40, 40}},  // Chest
    {{-20, -20, -20}, {20, 20, 20}},  // UpperChest
    {{-40, -40, -40}, {40, 40, 40}},  // Neck
    {{-40, -40, -40}, {40, 40, 40}},  // Head
    {{0, -15, -15}, {0, 15, 30}},     // LeftShoulder
    {{0, -15, -15}, {0, 15, 30}},     // RightShoulder
    {{-90, -100, -60}, {90, 100, 100}}, // LeftUpperArm
    {{-90, -100, -60}, {90, 100, 100}}, // RightUpperArm
    {{-90, 0, -80}, {90, 0, 80}},     // LeftLowerArm
    {{-90, 0, -80}, {90, 0, 80}},     // RightLowerArm
    {{0, -40, -80}, {0, 40, 80}},     // LeftHand
    {{0, -40, -80}, {0, 40, 80}},     // RightHand
    {{0, 0, -50}, {0, 0, 50}},        // LeftToes
    {{0, 0, -50}, {0, 0, 50}},        // RightToes
    {{0, -20, -10}, {0, 20, 15}},     // LeftEye
    {{0, -20, -10}, {0, 20, 15}},     // RightEye
    {{0, -10, -10}, {0, 10, 10}},     // Jaw
};

// Finger default ranges, the same on both hands: proximal Y and Z, intermediate Z,
// distal Z, as (min, max).
constexpr float kFingerRanges[kLastFinger][4][2] = {
    {{-25, 25}, {-20, 20}, {-40, 35}, {-40, 35}},   // Thumb
    {{-20, 20}, {-50, 50}, {-45, 45}, {-45, 45}},   // Index
    {{-7.5f, 7.5f}, {-50, 50}, {-45, 45}, {-45, 45}}, // Middle
    {{-7.5f, 7.5f}, {-50, 50}, {-45, 45}, {-45, 45}}, // Ring
    {{-20, 20}, {-50, 50}, {-45, 45}, {-45, 45}},   // Little
};

// The two bone name lists hold the same names in different orders, and the two index lists are
// inverses of each other. Initialize fills all of them together.
struct TraitLists
{
    std::vector<EngineString> muscleNames;
    std::vector<EngineString> boneNamesByBoneId;
    std::vector<int32_t> traitToBoneId;
    std::vector<int32_t> boneIdToTrait;
    std::vector<EngineString> boneNamesInTraitOrder;
};
// Null means not built: the list getters then answer empty lists, and Initialize uses the same
// test to do its work only once.
TraitLists* s_Lists = nullptr;

// The hand a bone id or muscle index lies in: its number within the hand and whether
// it is the left one; false for body ids and anything out of range.
bool SplitHandBone(int32_t bone, int32_t& handBone, bool& left)
{
    // Bone 43 is not below 40, so it belongs to the right hand as number 3. For a body bone or an
    // out-of-range number handBone stays as the caller set it and left is false.
    left = bone >= HumanTrait::kFirstLeftHandBone && bone < HumanTrait::kFirstRightHandBone;
    if (!left && !(bone >= HumanTrait::kFirstRightHandBone && bone < HumanTrait::kBoneCount))
        return false;
    handBone = bone - (left ? HumanTrait::kFirstLeftHandBone : HumanTrait::kFirstRightHandBone);
    return true;
}

// Works as SplitHandBone does, with twenty muscles per hand: muscle 60 is number 5 of the left
// hand, muscle 75 number 0 of the right.
bool SplitHandMuscle(int32_t muscle, int32_t& handMuscle, bool& left)
{
    left = muscle >= HumanTrait::kFirstLeftHandMuscle && muscle < HumanTrait::kFirstRightHandMuscle;
    if (!left && !(muscle >= HumanTrait::kFirstRightHandMuscle && muscle < HumanTrait::kMuscleCount))
        return false;
    handMuscle = muscle - (left ? HumanTrait::kFirstLeftHandMuscle : HumanTrait::kFirstRightHandMuscle);
    return true;
}

// A number that is in neither hand goes to the body lookup, which answers an empty string outside
// the body.
EngineString BoneName(int32_t bone)
{
    int32_t handBone = 0;
    bool left = false;
    if (SplitHandBone(bone, handBone, left))
        return HumanTrait::GetHandBoneName(handBone, left);
    return HumanTrait::GetBodyBoneName(bone);
}

// Finds the muscle's bone, then tries the three axes until one maps back to this muscle, because
// the range tables are laid out by bone and axis. No match, or a muscle outside the model, gives
// 0.
float DefaultRangeEnd(int32_t muscle, bool wantMax)
{
    const int32_t bone = HumanTrait::BoneFromMuscle(muscle);
    if (bone < 0)
        return 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (HumanTrait::MuscleFromBone(bone, axis) != muscle)
            continue;
        if (bone < kLastBone)
            return wantMax ? kBodyRanges[bone].max[axis] : kBodyRanges[bone].min[axis];
        int32_t handBone = 0;
        bool left = false;
        SplitHandBone(bone, handBone, left);
        // Hand bones are numbered finger by finger, three phalanges each. Bone 29 is left hand
        // number 4, so finger 1 and phalanx 1, which selects column 2 and the range -45 to 45.
        const int32_t finger = handBone / kLastPhalanx;
        const int32_t phalanx = handBone % kLastPhalanx;
        // Proximal Y is column 0, proximal Z 1, intermediate Z 2, distal Z 3.
        const int32_t column = phalanx == 0 ? (axis == 1 ? 0 : 1) : phalanx + 1;
        return kFingerRanges[finger][column][wantMax ? 1 : 0];
    }
    return 0.0f;
}
} // namespace

int32_t HumanTrait::GetBodyBoneCount()
{
    return kLastBone;
}

int32_t HumanTrait::GetBodyMuscleCount()
{
    return kLastDoF;
}

int32_t HumanTrait::GetLeftHandBoneCount()
{
    return kLastHandBone;
}

int32_t HumanTrait::GetRightHandBoneCount()
{
    return kLastHandBone;
}

int32_t HumanTrait::GetLeftHandMuscleCount()
{
    return kLastHandDoF;
}

int32_t HumanTrait::GetRightHandMuscleCount()
{
    return kLastHandDoF;
}

// The range is checked before the name table is asked; a number outside the body gives an empty
// string.
EngineString HumanTrait::GetBodyBoneName(int32_t bone)
{
    return bone >= 0 && bone < kLastBone ? EngineString(HumanBoneName(bone)) : EngineString();
}

EngineString HumanTrait::GetBodyMuscleName(int32_t muscle)
{
    return muscle >= 0 && muscle < kLastDoF ? EngineString(MuscleName(muscle)) : EngineString();
}

EngineString HumanTrait::GetHandBoneName(int32_t handBone, bool left)
{
    EngineString name(left ? "Left " : "Right ");
    if (handBone < 0 || handBone >= kLastHandBone)
        return name;
    // Hand bone 4 splits into finger 1 and phalanx 1, and these pick the two name parts after the
    // side prefix.
    name += HandFingerName(handBone / kLastPhalanx);
    name += " ";
    name += HandPhalanxName(handBone % kLastPhalanx);
    return name;
}

EngineString HumanTrait::GetHandMuscleName(int32_t handMuscle, bool left)
{
    EngineString name(left ? "Left " : "Right ");
    if (handMuscle < 0 || handMuscle >= kLastHandDoF)
        return name;
    name += HandFingerName(handMuscle / kLastFingerDoF);
    name += " ";
    name += HandFingerDoFName(handMuscle % kLastFingerDoF);
    return name;
}

EngineString HumanTrait::GetLeftHandBoneName(int32_t handBone)
{
    return GetHandBoneName(handBone, true);
}

EngineString HumanTrait::GetRightHandBoneName(int32_t handBone)
{
    return GetHandBoneName(handBone, false);
}

EngineString HumanTrait::GetLeftHandMuscleName(int32_t handMuscle)
{
    return GetHandMuscleName(handMuscle, true);
}

EngineString HumanTrait::GetRightHandMuscleName(int32_t handMuscle)
{
    return GetHandMuscleName(handMuscle, false);
}

// Body muscles keep their numbers, while hand muscles are found within the hand and then shifted
// by 55 or 75. The global :: version must be named explicitly for the body, or the call would come
// back to this function. A finger axis without a muscle gives -1, which is kept from being
// shifted.
int32_t HumanTrait::MuscleFromBone(int32_t bone, int32_t axis)
{
    if (axis < 0 || axis > 2 || bone < 0 || bone >= kBoneCount)
        return -1;
    if (bone < kLastBone)
        return ::MuscleFromBone(bone, axis);
    int32_t handBone = 0;
    bool left = false;
    SplitHandBone(bone, handBone, left);
    const int32_t handMuscle = HandDoFFromBoneAxis(handBone, axis);
    return handMuscle < 0 ? -1 : handMuscle + (left ? kFirstLeftHandMuscle : kFirstRightHandMuscle);
}

// The reverse direction: a hand muscle is reduced to its number within the hand, mapped to a hand
// bone, and shifted by 25 or 40 to a bone id.
int32_t HumanTrait::BoneFromMuscle(int32_t muscle)
{
    if (muscle >= 0 && muscle < kLastDoF)
        return ::BoneFromMuscle(muscle);
    int32_t handMuscle = 0;
    bool left = false;
    if (!SplitHandMuscle(muscle, handMuscle, left))
        return -1;
    return HandBoneFromDoF(handMuscle) + (left ? kFirstLeftHandBone : kFirstRightHandBone);
}

bool HumanTrait::RequiredBone(int32_t bone)
{
    return HumanBoneIsRequired(bone);
}

// Looks at the body bones only, so finger bones never add to the count.
int32_t HumanTrait::GetRequiredBoneCount()
{
    int32_t count = 0;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
        count += HumanBoneIsRequired(bone) ? 1 : 0;
    return count;
}

int32_t HumanTrait::GetParentBone(int32_t bone)
{
    if (bone < 0 || bone >= kBoneCount)
        return -1;
    if (bone < kLastBone)
        return HumanBoneParent(bone);
    int32_t handBone = 0;
    bool left = false;
    SplitHandBone(bone, handBone, left);
    // The first phalanx of a finger hangs from the hand, and the others from the bone numbered
    // just before them. Bone 28 (left hand number 3) has the left hand as parent; bone 29 has bone
    // 28.
    if (handBone % kLastPhalanx == 0)
        return left ? int32_t(kLeftHand) : int32_t(kRightHand);
    return bone - 1;
}

float HumanTrait::GetMuscleDefaultMin(int32_t muscle)
{
    return DefaultRangeEnd(muscle, false);
}

float HumanTrait::GetMuscleDefaultMax(int32_t muscle)
{
    return DefaultRangeEnd(muscle, true);
}

// Trait indices below 9 equal the bone id, 9 to 53 are one lower than it, and 54 is UpperChest: 8
// gives 8, 9 gives 10, 53 gives 54 and 54 gives 9.
int32_t HumanTrait::BoneIdFromTraitIndex(int32_t traitIndex)
{
    if (traitIndex < 0 || traitIndex >= kBoneCount)
        return -1;
    if (traitIndex == kBoneCount - 1)
        return kUpperChest;
    return traitIndex < kUpperChest ? traitIndex : traitIndex + 1;
}

// Undoes BoneIdFromTraitIndex: 9 gives 54, 10 gives 9 and 54 gives 53. The two must change
// together, since Initialize relies on them covering the same 55 numbers.
int32_t HumanTrait::TraitIndexFromBoneId(int32_t bone)
{
    if (bone < 0 || bone >= kBoneCount)
        return -1;
    if (bone == kUpperChest)
        return kBoneCount - 1;
    return bone < kUpperChest ? bone : bone - 1;
}

std::vector<EngineString> HumanTrait::GetBoneNames()
{
    return s_Lists != nullptr ? s_Lists->boneNamesInTraitOrder : std::vector<EngineString>();
}

std::vector<EngineString> HumanTrait::GetBoneNamesByBoneId()
{
    return s_Lists != nullptr ? s_Lists->boneNamesByBoneId : std::vector<EngineString>();
}

std::vector<EngineString> HumanTrait::GetMuscleNames()
{
    return s_Lists != nullptr ? s_Lists->muscleNames : std::vector<EngineString>();
}

void HumanTrait::Initialize()
{
    if (s_Lists != nullptr)
        return;
    s_Lists = new TraitLists();
    s_Lists->muscleNames.reserve(kMuscleCount);
    for (int32_t muscle = 0; muscle < kMuscleCount; ++muscle)
    {
        int32_t handMuscle = 0;
        bool left = false;
        s_Lists->muscleNames.push_back(SplitHandMuscle(muscle, handMuscle, left) ? GetHandMuscleName(handMuscle, left) : GetBodyMuscleName(muscle));
    }
    // Has to be complete before the trait loop below, which copies its names from this list.
    s_Lists->boneNamesByBoneId.reserve(kBoneCount);
    for (int32_t bone = 0; bone < kBoneCount; ++bone)
        s_Lists->boneNamesByBoneId.push_back(BoneName(bone));
    s_Lists->traitToBoneId.resize(kBoneCount);
    s_Lists->boneIdToTrait.resize(kBoneCount);
    s_Lists->boneNamesInTraitOrder.reserve(kBoneCount);
    for (int32_t trait = 0; trait < kBoneCount; ++trait)
    {
        const int32_t bone = BoneIdFromTraitIndex(trait);
        s_Lists->traitToBoneId[size_t(trait)] = bone;
        // Written by bone id rather than appended, because trait order does not visit the ids in
        // sequence; hence the resize beforehand. Each id comes up exactly once, so no slot is left
        // unset.
        s_Lists->boneIdToTrait[size_t(bone)] = trait;
        s_Lists->boneNamesInTraitOrder.push_back(s_Lists->boneNamesByBoneId[size_t(bone)]);
    }
}

void HumanTrait::Cleanup()
{
    delete s_Lists;
    // Resetting the pointer makes a second Cleanup harmless and lets Initialize build the lists
    // again.
    s_Lists = nullptr;
}
