#pragma once

// The fixed human model as avatars, masks and scripts see it: 55 bones (ids 0 to 24 the
// body bones, 25 to 39 the left and 40 to 54 the right hand's finger bones), 95 muscles
// (0 to 54 body, 55 to 74 left and 75 to 94 right fingers), their names, the bone
// hierarchy, the bones a humanoid rig needs, the muscle on each bone axis (0 X, 1 Y,
// 2 Z) and each muscle's default range in degrees. Scripts number bones in trait order:
// bone ids with UpperChest (9) moved to the end. Out-of-range arguments answer -1,
// false, 0 or a bare side prefix, never an error. The name lists are built by
// Initialize and freed by Cleanup on the main thread, read-only in between.

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <vector>

namespace HumanTrait
{
constexpr int32_t kBoneCount = 55;
constexpr int32_t kMuscleCount = 95;
constexpr int32_t kFirstLeftHandBone = 25;
constexpr int32_t kFirstRightHandBone = 40;
constexpr int32_t kFirstLeftHandMuscle = 55;
constexpr int32_t kFirstRightHandMuscle = 75;

int32_t GetBodyBoneCount();
int32_t GetBodyMuscleCount();
int32_t GetLeftHandBoneCount();
int32_t GetRightHandBoneCount();
int32_t GetLeftHandMuscleCount();
int32_t GetRightHandMuscleCount();

EngineString GetBodyBoneName(int32_t bone);
EngineString GetBodyMuscleName(int32_t muscle);
// "Left " or "Right ", the finger and the phalanx (bones) or finger muscle; the prefix
// alone for a number outside the hand.
EngineString GetLeftHandBoneName(int32_t handBone);
EngineString GetRightHandBoneName(int32_t handBone);
EngineString GetLeftHandMuscleName(int32_t handMuscle);
EngineString GetRightHandMuscleName(int32_t handMuscle);
EngineString GetHandBoneName(int32_t handBone, bool left);
EngineString GetHandMuscleName(int32_t handMuscle, bool left);

int32_t MuscleFromBone(int32_t bone, int32_t axis);
int32_t BoneFromMuscle(int32_t muscle);
bool RequiredBone(int32_t bone);
int32_t GetRequiredBoneCount();
int32_t GetParentBone(int32_t bone);
float GetMuscleDefaultMin(int32_t muscle);
float GetMuscleDefaultMax(int32_t muscle);

// Between the scripts' order and bone ids; -1 outside 0 to 54.
int32_t BoneIdFromTraitIndex(int32_t traitIndex);
int32_t TraitIndexFromBoneId(int32_t bone);

// Copies of the run-time lists (empty before Initialize).
std::vector<EngineString> GetBoneNames();
std::vector<EngineString> GetBoneNamesByBoneId();
std::vector<EngineString> GetMuscleNames();

void Initialize();
void Cleanup();
} // namespace HumanTrait
