/*
 * Checks the tables that tie human bones, muscles, hand degrees of freedom and binding names to
 * integer indices, and the pose reads and mask tests that use those indices. Binding indices run
 * from 0 to 199 in blocks: motion from 0, root from 7, four goals from 14, muscles from 42, left
 * hand from 97, right hand from 117 and translation values from 137. Name lookups go through a CRC
 * table shared by the whole process, so it must be built before a name or hash is looked up.
 */
#include "Modules/animation/runtime/human/HumanBindings.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>

namespace
{
uint32_t ZlibCRC(const char* text)
{
    // The length leaves out the terminating zero, so the hash covers the visible characters only.
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))));
}

class HumanBindingTest : public testing::Test
{
protected:
    // Runs once for the suite rather than per test, which is enough because the tests only read
    // the table.
    static void SetUpTestSuite() { InitMuscleNameHashTable(); }
    static void TearDownTestSuite() { ReleaseMuscleNames(); }
};
} // namespace

TEST(HumanVocabularyTest, BoneMuscleAndHandTables)
{
    struct MuscleCase
    {
        int32_t bone, axis, muscle;
    };
    // Bone 25, axis 3 and bone -1 probe the range checks, while bone 0 is valid but has no muscle,
    // so it also gives -1.
    for (const MuscleCase& c : {MuscleCase{24, 2, 19}, {25, 0, -1}, {0, 3, -1}, {0, 0, -1}, {7, 2, 0}, {3, 1, -1}, {19, 1, 54}, {-1, 0, -1}})
        EXPECT_EQ(MuscleFromBone(c.bone, c.axis), c.muscle) << c.bone << "," << c.axis;
    EXPECT_STREQ(MuscleName(19), "Jaw Close");
    // Every muscle sits on exactly one bone axis, and the inverse finds it again.
    std::set<int32_t> seen;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
        for (int32_t axis = 0; axis < 3; ++axis)
            if (const int32_t muscle = MuscleFromBone(bone, axis); muscle >= 0)
            {
                EXPECT_TRUE(seen.insert(muscle).second) << muscle;
                EXPECT_EQ(BoneFromMuscle(muscle), bone);
                EXPECT_EQ(MuscleAxis(muscle), axis);
            }
    // With the duplicate check above, an equal count proves that no muscle is left out.
    EXPECT_EQ(seen.size(), size_t(kLastDoF));
    EXPECT_EQ(BoneFromMuscle(55), -1);
    EXPECT_EQ(BoneFromTDoF(20), kRightHand);
    EXPECT_EQ(BoneFromTDoF(21), -1);
    EXPECT_FALSE(HumanBoneIsRequired(25));
    EXPECT_FALSE(HumanBoneIsRequired(kChest));
    EXPECT_TRUE(HumanBoneIsRequired(kHead));
    EXPECT_EQ(HumanBoneParent(kHips), -1);
    EXPECT_EQ(HumanBoneParent(kLeftShoulder), kUpperChest);

    // Each finger has three bones and four values: its first bone takes two, the others one each.
    // Bone 3 starts the second finger, so its axis 2 gives 4, and value 7 belongs to bone 5.
    EXPECT_EQ(HandDoFFromBoneAxis(3, 2), 4);
    EXPECT_EQ(HandDoFFromBoneAxis(4, 1), -1);
    EXPECT_EQ(HandDoFFromBoneAxis(0, 0), -1);
    EXPECT_EQ(HandDoFFromBoneAxis(15, 2), -1);
    EXPECT_EQ(HandBoneFromDoF(7), 5);
    // Every hand DoF maps to a bone axis that maps back to it.
    for (int32_t dof = 0; dof < kLastHandDoF; ++dof)
    {
        const int32_t bone = HandBoneFromDoF(dof);
        // Counts matching axes, so both a missing and a doubled mapping fail.
        int32_t found = 0;
        for (int32_t axis = 0; axis < 3; ++axis)
            found += HandDoFFromBoneAxis(bone, axis) == dof;
        EXPECT_EQ(found, 1) << dof;
    }
}

TEST(HumanVocabularyTest, ResetPoseAndMasks)
{
    HumanPose pose;
    // Filling with nonzero bytes first means a field that Reset skips cannot pass as zero by luck.
    memset(static_cast<void*>(&pose), 0x7F, sizeof(pose));
    pose.Reset();
    EXPECT_EQ(pose.m_RootX.q.w, 1.0f);
    EXPECT_EQ(pose.m_GoalArray[3].m_X.s.x, 1.0f);
    EXPECT_EQ(pose.m_RightHandPose.m_GrabX.q.w, 1.0f);
    EXPECT_EQ(pose.m_RightHandPose.m_Grab, 0.0f);
    EXPECT_EQ(pose.m_DoFArray[54], 0.0f);
    EXPECT_EQ(pose.m_TDoFArray[20].z, 0.0f);

    const HumanPoseMask full = FullHumanPoseMask();
    // Runs beyond kBitCount because the bits above it must read as clear.
    for (uint32_t bit = 0; bit < 96; ++bit)
        EXPECT_EQ(HumanPoseMaskTestBit(full, bit), bit < HumanPoseMask::kBitCount) << bit;
    HumanPoseMask mask;
    mask.SetBit(57);
    EXPECT_FALSE(HumanPoseMaskHasLeftFootGoal(mask));
    EXPECT_TRUE(HumanPoseMaskHasRightFootGoal(mask));
}

TEST_F(HumanBindingTest, NamesHashToTheirIndices)
{
    struct Case
    {
        const char* name;
        int32_t index;
    };
    // Muscle 19 is binding 42 + 19 = 61. Lookup is exact: a changed letter case or a trailing
    // space gives -1.
    for (const Case& c : {Case{"RootQ.w", 13}, {"MotionT.x", 0}, {"LeftFootT.x", 14}, {"RightHandQ.w", 41}, {"Jaw Close", 61}, {"Spine Front-Back", 42},
             {"Right Hand In-Out", 96}, {"LeftHand.Thumb.1 Stretched", 97}, {"RightHand.Little.3 Stretched", 136}, {"SpineTDOF.x", 137},
             {"RightHandTDOF.z", 199}, {"Jaw close", -1}, {"", -1}, {"RootQ.w ", -1}})
    {
        EXPECT_EQ(FindMuscleIndexByNameHash(ZlibCRC(c.name)), c.index) << c.name;
        if (c.index >= 0)
        {
            EXPECT_STREQ(GetMuscleNameByIndex(c.index).c_str(), c.name);
        }
    }
    // All 200 names are distinct by hash and each finds its own index.
    std::set<uint32_t> hashes;
    for (int32_t i = 0; i < kHumanBindingCount; ++i)
    {
        const char* name = GetMuscleNameByIndex(i).c_str();
        EXPECT_TRUE(hashes.insert(ZlibCRC(name)).second) << name;
        EXPECT_EQ(FindMuscleIndexByNameHash(ZlibCRC(name)), i) << name;
        EXPECT_EQ(GetMuscleNameByIndex(i).get_memory_label(), kMemAnimation);
    }
}

TEST_F(HumanBindingTest, BindingValuesMasksAndComponents)
{
    HumanPose pose;
    pose.Reset();
    xform motion = xformIdentity();
    motion.t.y = 2.0f;
    pose.m_RootX.q.z = 0.25f;
    pose.m_GoalArray[0].m_X.q.w = 0.75f;
    pose.m_GoalArray[3].m_X.t.z = 3.0f;
    pose.m_DoFArray[19] = 0.5f;
    // Left hand value 3 reads back as 97 + 3 = 100, and right hand value 19 as 117 + 19 = 136.
    pose.m_LeftHandPose.m_DoFArray[3] = 0.125f;
    pose.m_RightHandPose.m_DoFArray[19] = -0.5f;
    pose.m_TDoFArray[0].x = 1.5f;
    // The last translation entry, z of 20, lands on 137 + 20 * 3 + 2 = 199; index 200 and -1 read
    // as 0.
    pose.m_TDoFArray[20].z = -1.5f;
    struct Case
    {
        int32_t index;
        float value;
    };
    for (const Case& c : {Case{1, 2.0f}, {12, 0.25f}, {20, 0.75f}, {37, 3.0f}, {61, 0.5f}, {100, 0.125f}, {136, -0.5f}, {137, 1.5f}, {199, -1.5f}, {200, 0.0f},
             {-1, 0.0f}})
        EXPECT_EQ(GetHumanBindingValue(pose, motion, c.index), c.value) << c.index;

    HumanPoseMask empty;
    // Motion bindings pass even with an empty mask, whereas root bindings, from 7 on, need their
    // bit.
    EXPECT_TRUE(HumanPoseMaskHasBinding(empty, 3));
    EXPECT_FALSE(HumanPoseMaskHasBinding(empty, 7));
    HumanPoseMask leftHand;
    leftHand.SetBit(HumanPoseMask::kLeftHandBit);
    EXPECT_TRUE(HumanPoseMaskHasBinding(leftHand, 100));
    EXPECT_FALSE(HumanPoseMaskHasBinding(leftHand, 117));
    HumanPoseMask bodyOnly;
    bodyOnly.word0 = 0xFFFFFFFFu;
    bodyOnly.word1 = 0x00FFFFFFu; // bits 0 to 55: root and muscles
    // Reuses Case, with value standing for the expected truth; the pairs sit on the block edges.
    for (const Case& c : {Case{13, 1}, {42, 1}, {96, 1}, {14, 0}, {41, 0}, {97, 0}, {136, 0}, {137, 0}, {199, 0}, {200, 0}})
        EXPECT_EQ(HumanPoseMaskHasBinding(bodyOnly, c.index), c.value != 0) << c.index;
    EXPECT_TRUE(HumanPoseMaskHasBinding(FullHumanPoseMask(), 199));

    // Transform bindings come in sevens, three for translation and four for rotation, so 20 is 14
    // + 6, the rotation's w. From 42 on there is no such group.
    EXPECT_EQ(GetBindingGroupComponent(20), 6);
    EXPECT_EQ(GetBindingGroupComponent(41), 6);
    EXPECT_EQ(GetBindingGroupComponent(42), -1);
    // The fourth lane holds 4, yet component 3 reads as 0 because only x, y and z count.
    EXPECT_EQ(GetFloat3Component(float4{1, 2, 3, 4}, 3), 0.0f);
    EXPECT_EQ(GetXformComponent(motion, 7), 0.0f);
}

TEST(HumanBindingLifecycleTest, ReleaseLeavesTheTableButDropsTheNames)
{
    // Uses no fixture, since the test drives build and release itself and must leave them paired.
    InitMuscleNameHashTable();
    ReleaseMuscleNames();
    EXPECT_EQ(FindMuscleIndexByNameHash(ZlibCRC("Jaw Close")), 61);
    // Built again, the names come back.
    InitMuscleNameHashTable();
    EXPECT_STREQ(GetMuscleNameByIndex(61).c_str(), "Jaw Close");
    ReleaseMuscleNames();
}
