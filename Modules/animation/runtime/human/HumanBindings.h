#pragma once

// The 200 humanoid bindings a humanoid clip animates (motion and root transforms, the
// four goal transforms, 55 body and 40 finger muscles, 63 translation components),
// their names, and the table from a name's CRC-32 to the binding index.

#include "Modules/animation/runtime/human/HumanPose.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

constexpr int32_t kHumanBindingCount = 200;
constexpr int32_t kFirstRootBinding = 7;
constexpr int32_t kFirstGoalBinding = 14;
constexpr int32_t kFirstMuscleBinding = 42;
constexpr int32_t kFirstLeftHandBinding = 97;
constexpr int32_t kFirstRightHandBinding = 117;
constexpr int32_t kFirstTDoFBinding = 137;

// Built once at module start-up, read-only afterwards.
void InitMuscleNameHashTable();
void BuildMuscleNames();
// Frees the names; the hash table stays filled.
void ReleaseMuscleNames();

// The binding whose name has this CRC-32, -1 when none.
int32_t FindMuscleIndexByNameHash(uint32_t crc);
// The caller keeps index within 0 to 199.
const EngineString& GetMuscleNameByIndex(int32_t index);

// The value binding index reads from the pose (or, for 0 to 6, the motion transform);
// 0 outside 0 to 199.
float GetHumanBindingValue(const HumanPose& pose, const xform& motionX, int32_t index);
bool HumanPoseMaskHasBinding(const HumanPoseMask& mask, int32_t index);
// The component (0 t.x to 6 q.w) of a motion, root or goal binding; -1 above 41.
int32_t GetBindingGroupComponent(int32_t index);
float GetFloat3Component(const float4& value, int32_t component);
float GetXformComponent(const xform& x, int32_t component);
