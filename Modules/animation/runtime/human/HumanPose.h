#pragma once

// Human poses: the muscle-space description of a humanoid (root, look-at, four IK
// goals, two hands, 55 muscles, 21 translations), and the 83-bit mask over its parts.

#include "Modules/animation/runtime/blob/Blob.h"
#include "Modules/animation/runtime/human/HumanBones.h"

#include <cstddef>
#include <cstdint>

// The stored forms of the pose records (HumanPoseTransfer.h) are those of the clip
// muscle constant's delta pose.
struct HumanGoal
{
    static const char* GetTypeString() { return "HumanGoal"; }
    static constexpr size_t kMinimumSerializedSize = 64;
    xform m_X;
    float m_WeightT;
    float m_WeightR;
    float4 m_HintT;
    float m_HintWeightT;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HandPose
{
    static const char* GetTypeString() { return "HandPose"; }
    xform m_GrabX;
    float m_DoFArray[kLastHandDoF];
    float m_Override;
    float m_CloseOpen;
    float m_InOut;
    float m_Grab;

    // The identity grab transform, every value 0.
    void Reset();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HumanPose
{
    static const char* GetTypeString() { return "HumanPose"; }
    xform m_RootX;
    float4 m_LookAtPosition;
    float4 m_LookAtWeight;
    HumanGoal m_GoalArray[kLastGoal];
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    float m_DoFArray[kLastDoF];
    float4 m_TDoFArray[kLastTDoF];

    // Root and goal transforms identity; muscles, finger values and translations 0.
    // Look-at, goal weights and hints and the hands' grab controls stay uninitialised.
    HumanPose();
    // Identity transforms, every weight, muscle and translation 0.
    void Reset();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Poses stored before version 2 held fewer translations, at other places: the n read
// (n at most 20) are kept, the rest zeroed, then entries 4 to 7 are copied to 5, 9, 13
// and 17.
void UpgradeHumanPoseTranslations(HumanPose& pose, size_t storedCount);

// Bit 0 the root, 1 to 55 the muscles, 56 to 59 the goals, 60 and 61 the hands,
// 62 to 82 the translations.
struct HumanPoseMask
{
    static const char* GetTypeString() { return "HumanPoseMask"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    static constexpr uint32_t kRootBit = 0;
    static constexpr uint32_t kFirstMuscleBit = 1;
    static constexpr uint32_t kFirstGoalBit = 56;
    static constexpr uint32_t kLeftHandBit = 60;
    static constexpr uint32_t kRightHandBit = 61;
    static constexpr uint32_t kFirstTDoFBit = 62;
    static constexpr uint32_t kBitCount = 83;

    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(word0, "word0");
        transfer.Transfer(word1, "word1");
        transfer.Transfer(word2, "word2");
    }

    void SetBit(uint32_t bit, bool value = true)
    {
        uint32_t& word = bit < 32 ? word0 : bit < 64 ? word1 : word2;
        const uint32_t mask = 1u << (bit % 32);
        word = value ? word | mask : word & ~mask;
    }
};

HumanPoseMask FullHumanPoseMask();
inline bool HumanPoseMaskTestBit(const HumanPoseMask& mask, uint32_t bit)
{
    const uint32_t word = bit < 32 ? mask.word0 : bit < 64 ? mask.word1 : bit < 96 ? mask.word2 : 0;
    return ((word >> (bit % 32)) & 1u) != 0;
}
inline bool HumanPoseMaskHasLeftFootGoal(const HumanPoseMask& mask)
{
    return HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstGoalBit);
}
inline bool HumanPoseMaskHasRightFootGoal(const HumanPoseMask& mask)
{
    return HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstGoalBit + 1);
}

// The fixed rotation between a goal's stored rotation and the one exchanged with the
// animator's callers: exposed = stored * this.
float4 HumanGoalAxesRotation(int32_t goal);
