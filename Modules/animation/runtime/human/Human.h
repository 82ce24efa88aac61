#pragma once

// The humanoid description of an avatar: which skeleton node plays each of the 25
// human bones, the two hands' finger bones, attachment handles, per-bone colliders,
// bone masses and the muscle settings, as blobs with their stored forms.

#include "Modules/animation/runtime/human/HumanBones.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"

#include <cstdint>

struct Hand
{
    static const char* GetTypeString() { return "Hand"; }
    // Per finger bone: its node in the human skeleton, -1 when not mapped.
    int32_t m_HandBoneIndex[kLastHandBone];

    Hand();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferStaticArray(m_HandBoneIndex, "m_HandBoneIndex", transfer);
    }
};

struct Handle
{
    static const char* GetTypeString() { return "Handle"; }
    static constexpr size_t kMinimumSerializedSize = 48;
    xform m_X = xformIdentity();
    uint32_t m_ParentHumanIndex = UINT32_MAX;
    uint32_t m_ID = UINT32_MAX;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_ParentHumanIndex, "m_ParentHumanIndex");
        transfer.Transfer(m_ID, "m_ID");
    }
};

struct Collider
{
    static const char* GetTypeString() { return "Collider"; }
    static constexpr size_t kMinimumSerializedSize = 72;
    xform m_X = xformIdentity();
    uint32_t m_Type = 1;
    uint32_t m_XMotionType = 0;
    uint32_t m_YMotionType = 0;
    uint32_t m_ZMotionType = 0;
    float m_MinLimitX = 0.0f;
    float m_MaxLimitX = 0.0f;
    float m_MaxLimitY = 0.0f;
    float m_MaxLimitZ = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_XMotionType, "m_XMotionType");
        transfer.Transfer(m_YMotionType, "m_YMotionType");
        transfer.Transfer(m_ZMotionType, "m_ZMotionType");
        transfer.Transfer(m_MinLimitX, "m_MinLimitX");
        transfer.Transfer(m_MaxLimitX, "m_MaxLimitX");
        transfer.Transfer(m_MaxLimitY, "m_MaxLimitY");
        transfer.Transfer(m_MaxLimitZ, "m_MaxLimitZ");
    }
};

struct alignas(16) Human
{
    static const char* GetTypeString() { return "Human"; }
    static constexpr int16_t kVersion = 2;

    xform m_RootX = xformIdentity();
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_SkeletonPose;
    OffsetPtr<Hand> m_LeftHand;
    OffsetPtr<Hand> m_RightHand;
    uint32_t m_HandlesCount = 0;
    OffsetPtr<Handle> m_Handles;
    uint32_t m_ColliderCount = 0;
    OffsetPtr<Collider> m_ColliderArray;
    int32_t m_HumanBoneIndex[kLastBone];
    float m_HumanBoneMass[kLastBone];
    int32_t m_ColliderIndex[kLastBone];
    float m_Scale = 1.0f;
    float m_ArmTwist = 0.5f;
    float m_ForeArmTwist = 0.5f;
    float m_UpperLegTwist = 0.5f;
    float m_LegTwist = 0.5f;
    float m_ArmStretch = 0.05f;
    float m_LegStretch = 0.05f;
    float m_FeetSpacing = 0.0f;
    bool m_HasLeftHand = false;
    bool m_HasRightHand = false;
    bool m_HasTDoF = false;

    // Unmapped bones and colliders, the default mass shares.
    Human();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

static_assert(sizeof(Human) == 448 && sizeof(Hand) == 60 && sizeof(Handle) == 64 && sizeof(Collider) == 80, "blob layouts");

// The built-in mass of each human bone (82.5 in all), and its default share.
float HumanRawBoneMass(int32_t bone);
float HumanDefaultBoneMass(int32_t bone);

// Whether every index of the human stays inside it: bones and hand bones inside its
// skeleton, collider indices inside its collider array.
bool IsHumanValid(const Human& human);
// Back to the defaults, pieces dropped (not freed: they belong to the reader's allocator).
void ResetHuman(Human& human);
// Old humans lack UpperChest (bone 9): their bones 9 to 23 move up to 10 to 24.
void UpgradeHumanBoneIndexWithoutUpperChest(Human& human);

// All 15 finger bones unmapped.
void InitHand(Hand& hand);
Hand* CreateHand(RuntimeAllocator& allocator);
void DestroyHand(Hand* hand, RuntimeAllocator& allocator);

template<class TransferFunction>
void Human::Transfer(TransferFunction& transfer)
{
    SetBlobVersion(transfer, kVersion);
    transfer.Transfer(m_RootX, "m_RootX");
    transfer.Transfer(m_Skeleton, "m_Skeleton");
    transfer.Transfer(m_SkeletonPose, "m_SkeletonPose");
    transfer.Transfer(m_LeftHand, "m_LeftHand");
    transfer.Transfer(m_RightHand, "m_RightHand");
    TransferBlobArray(m_HandlesCount, m_Handles, "m_Handles", transfer);
    TransferBlobArray(m_ColliderCount, m_ColliderArray, "m_ColliderArray", transfer);
    size_t storedBoneCount = 0;
    TransferStaticArray(m_HumanBoneIndex, "m_HumanBoneIndex", transfer, &storedBoneCount);
    TransferStaticArray(m_HumanBoneMass, "m_HumanBoneMass", transfer);
    TransferStaticArray(m_ColliderIndex, "m_ColliderIndex", transfer);
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_ArmTwist, "m_ArmTwist");
    transfer.Transfer(m_ForeArmTwist, "m_ForeArmTwist");
    transfer.Transfer(m_UpperLegTwist, "m_UpperLegTwist");
    transfer.Transfer(m_LegTwist, "m_LegTwist");
    transfer.Transfer(m_ArmStretch, "m_ArmStretch");
    transfer.Transfer(m_LegStretch, "m_LegStretch");
    transfer.Transfer(m_FeetSpacing, "m_FeetSpacing");
    transfer.Transfer(m_HasLeftHand, "m_HasLeftHand");
    transfer.Transfer(m_HasRightHand, "m_HasRightHand");
    transfer.Transfer(m_HasTDoF, "m_HasTDoF");
    AlignBlobStream(transfer);
    if constexpr (TransferFunction::IsReading())
    {
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            if (transfer.IsVersionAtMost(1) && storedBoneCount <= size_t(kLastBone - 1))
                UpgradeHumanBoneIndexWithoutUpperChest(*this);
        // A bone, finger or collider index outside the human rejects it (it is left
        // at the defaults and the read is reported corrupt).
        if (!IsHumanValid(*this))
        {
            ResetHuman(*this);
            BlobTransferDetail::FailRead(transfer);
        }
    }
}
