/*
 * Lays the humanoid bindings out as one flat index and serves names, pose values and mask bits
 * from it by comparing the index with the range starts. InitMuscleNameHashTable builds the names
 * in index order, hashes each one and sorts the index and hash pairs. It has to run before a name
 * or hash lookup can give a real answer. The hash lookup reads its own table, so it still works
 * after the names are released, while the name lookup does not.
 */
#include "Modules/animation/runtime/human/HumanBindings.h"

#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
struct MuscleNameHash
{
    int32_t index;
    uint32_t crc;
};

// Never destroyed: the module's clean-up releases the names, not the process exit
// (which may run after the memory manager is gone).
dynamic_array<EngineString>& MuscleNames()
{
    // Raw static storage has no destructor to register, so the array built in it with placement
    // new outlives static destruction. The first call constructs it.
    alignas(dynamic_array<EngineString>) static unsigned char storage[sizeof(dynamic_array<EngineString>)];
    static dynamic_array<EngineString>* names = new (storage) dynamic_array<EngineString>(kMemAnimation);
    return *names;
}
MuscleNameHash g_MuscleNameHashes[kHumanBindingCount];

constexpr const char* kTransformBindingNames[kFirstGoalBinding] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y", "MotionQ.z",
    "MotionQ.w", "RootT.x", "RootT.y", "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w"};
constexpr const char* kGoalComponentNames[7] = {"T.x", "T.y", "T.z", "Q.x", "Q.y", "Q.z", "Q.w"};
constexpr const char* kAxisNames[3] = {".x", ".y", ".z"};

uint32_t NameCRC(const EngineString& name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name.c_str(), name.size()));
}
} // namespace

void BuildMuscleNames()
{
    dynamic_array<EngineString>& names = MuscleNames();
    if (names.capacity() < size_t(kHumanBindingCount))
        names.reserve(kHumanBindingCount);
    // New strings take the array's own memory label. The blocks below then assign all 200 slots:
    // 14 + 28 + 55 + 40 + 63.
    names.resize_initialized(kHumanBindingCount, EngineString(names.get_memory_label()));

    int32_t index = 0;
    for (; index < kFirstGoalBinding; ++index)
        names[index] = kTransformBindingNames[index];
    // Seven names per goal, in the component order of GetXformComponent. Index 40 is goal 3,
    // component 5, hence "RightHandQ.z".
    for (int32_t goal = 0; goal < kLastGoal; ++goal)
        for (const char* component : kGoalComponentNames)
        {
            EngineString& name = names[index++];
            name = HumanBoneName(BoneFromGoal(goal));
            name += component;
        }
    for (int32_t muscle = 0; muscle < kLastDoF; ++muscle)
        names[index++] = MuscleName(muscle);
    // Left hand first, then finger by finger, matching the ranges that start at 97 and 117. Index
    // 102 is 5 past the left start: finger 1, DoF 1, "LeftHand.Index.Spread".
    for (const char* side : {"LeftHand.", "RightHand."})
        for (int32_t finger = 0; finger < kLastFinger; ++finger)
            for (int32_t dof = 0; dof < kLastFingerDoF; ++dof)
            {
                EngineString& name = names[index++];
                name = side;
                name += HandFingerName(finger);
                name += ".";
                name += HandFingerDoFName(dof);
            }
    for (int32_t tdof = 0; tdof < kLastTDoF; ++tdof)
        for (const char* axis : kAxisNames)
        {
            EngineString& name = names[index++];
            name = HumanBoneName(BoneFromTDoF(tdof));
            name += "TDOF";
            name += axis;
        }
}

void InitMuscleNameHashTable()
{
    BuildMuscleNames();
    const dynamic_array<EngineString>& names = MuscleNames();
    for (int32_t i = 0; i < kHumanBindingCount; ++i)
        g_MuscleNameHashes[i] = {i, NameCRC(names[i])};
    // Each entry carries its binding index, so the way back from hash to binding survives the
    // reordering.
    std::sort(g_MuscleNameHashes, g_MuscleNameHashes + kHumanBindingCount, [](const MuscleNameHash& a, const MuscleNameHash& b) { return a.crc < b.crc; });
}

void ReleaseMuscleNames()
{
    // Not-owned storage is only forgotten; owned storage and the strings' text are freed.
    MuscleNames().Deallocate();
}

// Compares whole groups of four and then picks the lowest matching entry. The group step never
// reads past the table because the count is a multiple of four.
int32_t FindMuscleIndexByNameHash(uint32_t crc)
{
    static_assert(kHumanBindingCount % 4 == 0, "the scan takes four entries per step");
    for (int32_t i = 0; i < kHumanBindingCount; i += 4)
    {
        const MuscleNameHash* entries = g_MuscleNameHashes + i;
        const bool hit0 = entries[0].crc == crc, hit1 = entries[1].crc == crc, hit2 = entries[2].crc == crc, hit3 = entries[3].crc == crc;
        if (hit0 | hit1 | hit2 | hit3)
            return hit0 ? entries[0].index : hit1 ? entries[1].index : hit2 ? entries[2].index : entries[3].index;
    }
    return -1;
}

// The reference points into the shared array, so it holds only until the names are rebuilt or
// released.
const EngineString& GetMuscleNameByIndex(int32_t index)
{
    return MuscleNames()[index];
}

float GetFloat3Component(const float4& value, int32_t component)
{
    switch (component)
    {
    case 0:
        return value.x;
    case 1:
        return value.y;
    case 2:
        return value.z;
    default:
        return 0.0f;
    }
}

float GetXformComponent(const xform& x, int32_t component)
{
    switch (component)
    {
    case 0:
        return x.t.x;
    case 1:
        return x.t.y;
    case 2:
        return x.t.z;
    case 3:
        return x.q.x;
    case 4:
        return x.q.y;
    case 5:
        return x.q.z;
    case 6:
        return x.q.w;
    default:
        return 0.0f;
    }
}

// One modulo serves motion, root and goals because each of those groups starts at a multiple of 7.
// Index 20, the last of goal 0, gives 6, which is q.w.
int32_t GetBindingGroupComponent(int32_t index)
{
    return index >= 0 && index < kFirstMuscleBinding ? index % 7 : -1;
}

// The tests run in ascending order, so each one needs only its upper bound. Index 145 falls
// through to the translations: 8 past 137 is entry 2, component 2, the z of UpperChest.
float GetHumanBindingValue(const HumanPose& pose, const xform& motionX, int32_t index)
{
    if (index < 0 || index >= kHumanBindingCount)
        return 0.0f;
    if (index < kFirstRootBinding)
        return GetXformComponent(motionX, index);
    if (index < kFirstGoalBinding)
        return GetXformComponent(pose.m_RootX, index - kFirstRootBinding);
    if (index < kFirstMuscleBinding)
        return GetXformComponent(pose.m_GoalArray[(index - kFirstGoalBinding) / 7].m_X, (index - kFirstGoalBinding) % 7);
    if (index < kFirstLeftHandBinding)
        return pose.m_DoFArray[index - kFirstMuscleBinding];
    if (index < kFirstRightHandBinding)
        return pose.m_LeftHandPose.m_DoFArray[index - kFirstLeftHandBinding];
    if (index < kFirstTDoFBinding)
        return pose.m_RightHandPose.m_DoFArray[index - kFirstRightHandBinding];
    const float4& translation = pose.m_TDoFArray[(index - kFirstTDoFBinding) / 3];
    return GetFloat3Component(translation, (index - kFirstTDoFBinding) % 3);
}

// Coarser than the bindings: the seven components of a goal share one bit, as do the three axes of
// a translation and the 20 muscles of a hand. Body muscles have a bit each. The motion transform
// has no bit and always counts as present.
bool HumanPoseMaskHasBinding(const HumanPoseMask& mask, int32_t index)
{
    if (index < 0 || index >= kHumanBindingCount)
        return false;
    if (index < kFirstRootBinding)
        return true;
    uint32_t bit;
    if (index < kFirstGoalBinding)
        bit = HumanPoseMask::kRootBit;
    else if (index < kFirstMuscleBinding)
        bit = HumanPoseMask::kFirstGoalBit + uint32_t(index - kFirstGoalBinding) / 7;
    else if (index < kFirstLeftHandBinding)
        bit = HumanPoseMask::kFirstMuscleBit + uint32_t(index - kFirstMuscleBinding);
    else if (index < kFirstRightHandBinding)
        bit = HumanPoseMask::kLeftHandBit;
    else if (index < kFirstTDoFBinding)
        bit = HumanPoseMask::kRightHandBit;
    else
        bit = HumanPoseMask::kFirstTDoFBit + uint32_t(index - kFirstTDoFBinding) / 3;
    return HumanPoseMaskTestBit(mask, bit);
}
