// The human model of avatars and scripts: bone ids with the fingers, trait order,
// muscles on bone axes, default ranges, names and the run-time lists.
#include "Modules/animation/avatars/HumanTrait.h"

#include <gtest/gtest.h>

#include <string>

// Body bones have ids 0 to 24, left fingers 25 to 39 and right fingers 40 to 54. Muscles run 0 to
// 54 for the body, 55 to 74 for the left hand and 75 to 94 for the right. A finger has three bones
// and four muscles in the order 1 stretched, spread, 2 stretched, 3 stretched. The right index is
// finger 1, so its proximal bone is 40 + 3 = 43 and its spread muscle is 75 + 4 + 1 = 80.
TEST(HumanTrait, MusclesOnBoneAxesBothWays)
{
    const struct
    {
        const char* name;
        int32_t bone, axis, muscle;
    } kCases[] = {
        {"hips X", 0, 0, -1},
        {"hips Y", 0, 1, -1},
        {"hips Z", 0, 2, -1},
        {"upper chest Z", 9, 2, 6},
        {"left upper leg Z", 1, 2, 21},
        {"left lower leg has no Y", 3, 1, -1},
        {"left thumb proximal Y: spread", 25, 1, 56},
        {"left thumb proximal Z: 1 stretched", 25, 2, 55},
        {"left thumb proximal has no X", 25, 0, -1},
        {"left thumb intermediate Z", 26, 2, 57},
        {"left thumb intermediate has no Y", 26, 1, -1},
        {"right little distal Z", 54, 2, 94},
        {"right index proximal Y", 43, 1, 80},
        {"axis 3", 7, 3, -1},
        {"axis -1", 7, -1, -1},
        {"bone 55", 55, 2, -1},
        {"bone -1", -1, 2, -1},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.muscle, HumanTrait::MuscleFromBone(c.bone, c.axis));
        // Rows that expect -1 have no muscle to look up, so only the others are checked on the way
        // back.
        if (c.muscle >= 0)
        {
            EXPECT_EQ(c.bone, HumanTrait::BoneFromMuscle(c.muscle));
        }
    }
    // Every muscle lies on exactly one bone axis.
    for (int32_t muscle = 0; muscle < HumanTrait::kMuscleCount; ++muscle)
    {
        const int32_t bone = HumanTrait::BoneFromMuscle(muscle);
        int32_t axes = 0;
        for (int32_t axis = 0; axis < 3; ++axis)
            axes += HumanTrait::MuscleFromBone(bone, axis) == muscle ? 1 : 0;
        // An axis yields a single muscle, so two muscles claiming the same axis would leave one of
        // them with a count of 0.
        EXPECT_EQ(1, axes) << muscle;
    }
    EXPECT_EQ(-1, HumanTrait::BoneFromMuscle(-1));
    // 94 is the last muscle, so 95 is the first index to be refused.
    EXPECT_EQ(-1, HumanTrait::BoneFromMuscle(95));
}

TEST(HumanTrait, ParentsRequiredBonesAndTraitOrder)
{
    const struct
    {
        // The hips have no parent and answer -1, the same as an id out of range, so -1 alone does
        // not tell the two apart. Proximal finger bones hang on the hands, 18 and 19, and the
        // other finger bones on the one before them.
        int32_t bone, parent;
    } kParents[] = {{0, -1}, {10, 9}, {12, 9}, {13, 9}, {20, 5}, {21, 6}, {22, 11}, {24, 11}, {25, 18}, {26, 25}, {27, 26}, {40, 19}, {54, 53},
        {55, -1}, {-1, -1}};
    for (const auto& c : kParents)
        EXPECT_EQ(c.parent, HumanTrait::GetParentBone(c.bone)) << c.bone;

    EXPECT_EQ(15, HumanTrait::GetRequiredBoneCount());
    EXPECT_TRUE(HumanTrait::RequiredBone(11));
    EXPECT_FALSE(HumanTrait::RequiredBone(10)) << "the neck may be left out";
    EXPECT_FALSE(HumanTrait::RequiredBone(25)) << "no finger is required";
    EXPECT_FALSE(HumanTrait::RequiredBone(-1));

    const struct
    {
        // Trait order moves UpperChest, bone 9, to the very end. Traits 0 to 8 equal the bone id,
        // traits 9 to 53 are the bone id minus 1, and trait 54 is bone 9. Mixing up the two
        // numberings goes unnoticed below 9 and is off by one from the neck on.
        int32_t trait, bone;
    } kTraits[] = {{0, 0}, {8, 8}, {9, 10}, {53, 54}, {54, 9}, {-1, -1}, {55, -1}};
    for (const auto& c : kTraits)
    {
        EXPECT_EQ(c.bone, HumanTrait::BoneIdFromTraitIndex(c.trait)) << c.trait;
        if (c.bone >= 0)
        {
            EXPECT_EQ(c.trait, HumanTrait::TraitIndexFromBoneId(c.bone)) << c.bone;
        }
    }
    // The loop skips the way back for rows without a bone, so the refusal in this direction is
    // checked here.
    EXPECT_EQ(-1, HumanTrait::TraitIndexFromBoneId(55));
}

TEST(HumanTrait, DefaultRangesInDegrees)
{
    const struct
    {
        const char* name;
        int32_t muscle;
        // Ranges need not be symmetric about 0, and an index out of range reads as 0 to 0 instead
        // of failing. The values are compared exactly, which works for -7.5 because a float holds
        // it without rounding.
        float min, max;
    } kCases[] = {
        {"left upper leg front-back (Z)", 21, -90, 50},
        {"upper chest front-back", 6, -20, 20},
        {"left shoulder down-up (Z)", 37, -15, 30},
        {"left thumb 1 stretched", 55, -20, 20},
        {"left thumb spread", 56, -25, 25},
        {"left thumb 2 stretched", 57, -40, 35},
        {"left middle spread", 64, -7.5f, 7.5f},
        {"right index spread", 80, -20, 20},
        {"right little 3 stretched", 94, -45, 45},
        {"below the range", -1, 0, 0},
        {"above the range", 95, 0, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.min, HumanTrait::GetMuscleDefaultMin(c.muscle));
        EXPECT_EQ(c.max, HumanTrait::GetMuscleDefaultMax(c.muscle));
    }
}

TEST(HumanTrait, NamesAndRunTimeLists)
{
    // Hand indices start at 0 within one hand. Bone 14 is 4 * 3 + 2, the distal bone of the fifth
    // finger, and muscle 13 is 3 * 4 + 1, the spread of the fourth.
    EXPECT_STREQ("Left Thumb Proximal", HumanTrait::GetLeftHandBoneName(0).c_str());
    EXPECT_STREQ("Right Little Distal", HumanTrait::GetRightHandBoneName(14).c_str());
    EXPECT_STREQ("Right Thumb 1 Stretched", HumanTrait::GetRightHandMuscleName(0).c_str());
    EXPECT_STREQ("Left Ring Spread", HumanTrait::GetHandMuscleName(13, true).c_str());
    EXPECT_STREQ("Left ", HumanTrait::GetLeftHandBoneName(15).c_str()) << "the prefix alone";
    EXPECT_STREQ("Right ", HumanTrait::GetRightHandMuscleName(-1).c_str());
    EXPECT_STREQ("UpperChest", HumanTrait::GetBodyBoneName(9).c_str());
    EXPECT_STREQ("Jaw Close", HumanTrait::GetBodyMuscleName(19).c_str());
    // The counts add up to the full lists: 25 + 2 * 15 = 55 bones and 55 + 2 * 20 = 95 muscles.
    EXPECT_EQ(25, HumanTrait::GetBodyBoneCount());
    EXPECT_EQ(55, HumanTrait::GetBodyMuscleCount());
    EXPECT_EQ(15, HumanTrait::GetLeftHandBoneCount());
    EXPECT_EQ(20, HumanTrait::GetRightHandMuscleCount());

    // The lists outlive a single test, so emptying them first shows that Initialize really fills
    // them, whatever ran before. Initialize has to follow, or later users in the same process
    // would find them empty.
    HumanTrait::Cleanup();
    EXPECT_TRUE(HumanTrait::GetMuscleNames().empty());
    HumanTrait::Initialize();
    const std::vector<EngineString> muscles = HumanTrait::GetMuscleNames();
    // A fatal assertion, because indexing a shorter vector below would be undefined behaviour.
    ASSERT_EQ(95u, muscles.size());
    EXPECT_STREQ("Spine Front-Back", muscles[0].c_str());
    EXPECT_STREQ("Left Thumb Spread", muscles[56].c_str());
    EXPECT_STREQ("Right Thumb 1 Stretched", muscles[75].c_str());
    EXPECT_STREQ("Right Little 3 Stretched", muscles[94].c_str());
    const std::vector<EngineString> byId = HumanTrait::GetBoneNamesByBoneId();
    const std::vector<EngineString> traits = HumanTrait::GetBoneNames();
    ASSERT_EQ(55u, byId.size());
    ASSERT_EQ(55u, traits.size());
    // The same bones in both orders: UpperChest sits at 9 by id and at 54 by trait, where the neck
    // takes place 9.
    EXPECT_STREQ("UpperChest", byId[9].c_str());
    EXPECT_STREQ("Left Thumb Proximal", byId[25].c_str());
    EXPECT_STREQ("Neck", traits[9].c_str());
    EXPECT_STREQ("UpperChest", traits[54].c_str());
    EXPECT_STREQ("Right Little Distal", traits[53].c_str());
}
