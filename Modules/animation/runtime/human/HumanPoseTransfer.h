/*
 * Reads and writes human poses through whichever transfer type is passed in, one template for all
 * directions. The order of the calls is the stored order, so moving a line changes the format.
 * Vectors kept in four-lane slots take two paths: a memory image carries the slot whole, while
 * other forms carry three components through a temporary that is copied back on reading. HumanPose
 * also tags its version and converts the translations of older data.
 */
#pragma once

// The stored forms of human poses, goals and hand poses in every blob back end, in
// declaration order (the clip muscle constant stores its delta pose this way).

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/human/HumanPose.h"

#include <cstddef>
#include <type_traits>

// Declared here so the type can be compared by name below without including its definition.
class TypeTreeReadTransfer;

namespace humanposetransfer
{
// True for the blob writer and for the size pass. Both must take the same branches, or the
// computed size would not match what is written.
template<class TransferFunction>
inline constexpr bool kIsMemoryImage =
    BlobTransferDetail::kIsBlobWriter<TransferFunction> || BlobTransferDetail::kIsSizePass<TransferFunction>;

// A position kept in a whole float4 slot: the memory image holds the slot, every stored
// form the three components of a "float3"; a read keeps the fourth lane.
template<class TransferFunction>
void TransferPosition(float4& value, const char* name, TransferFunction& transfer)
{
    if constexpr (kIsMemoryImage<TransferFunction>)
        transfer.Transfer(value, name, kBlobVectorMetaFlag);
    else
    {
        // Starts from the current value, which is what a writer stores and what a read that sets
        // nothing hands back.
        float3 stored{value.x, value.y, value.z, value.w};
        transfer.Transfer(stored, name, kBlobVectorMetaFlag);
        if constexpr (TransferFunction::IsReading())
        {
            value.x = stored.x;
            value.y = stored.y;
            value.z = stored.z;
        }
    }
}
} // namespace humanposetransfer


template<class TransferFunction>
void HumanGoal::Transfer(TransferFunction& transfer)
{
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_X, "m_X");
    transfer.Transfer(m_WeightT, "m_WeightT");
    transfer.Transfer(m_WeightR, "m_WeightR");
    humanposetransfer::TransferPosition(m_HintT, "m_HintT", transfer);
    transfer.Transfer(m_HintWeightT, "m_HintWeightT");
}

template<class TransferFunction>
void HandPose::Transfer(TransferFunction& transfer)
{
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_GrabX, "m_GrabX");
    TransferStaticArray(m_DoFArray, "m_DoFArray", transfer);
    transfer.Transfer(m_Override, "m_Override");
    transfer.Transfer(m_CloseOpen, "m_CloseOpen");
    transfer.Transfer(m_InOut, "m_InOut");
    transfer.Transfer(m_Grab, "m_Grab");
}

template<class TransferFunction>
void HumanPose::Transfer(TransferFunction& transfer)
{
    // Version 2 marks the current translation layout; the upgrade at the end applies to data at
    // version 1 or below.
    SetBlobVersion(transfer, 2);
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_RootX, "m_RootX");
    humanposetransfer::TransferPosition(m_LookAtPosition, "m_LookAtPosition", transfer);
    transfer.Transfer(m_LookAtWeight, "m_LookAtWeight", kBlobVectorMetaFlag);
    TransferStaticRecordArray(m_GoalArray, "m_GoalArray", transfer);
    transfer.Transfer(m_LeftHandPose, "m_LeftHandPose");
    transfer.Transfer(m_RightHandPose, "m_RightHandPose");
    TransferStaticArray(m_DoFArray, "m_DoFArray", transfer);
    if constexpr (humanposetransfer::kIsMemoryImage<TransferFunction>)
        TransferStaticRecordArray(m_TDoFArray, "m_TDoFArray", transfer);
    else
    {
        float3 stored[kLastTDoF];
        for (size_t i = 0; i < size_t(kLastTDoF); ++i)
            stored[i] = float3{m_TDoFArray[i].x, m_TDoFArray[i].y, m_TDoFArray[i].z, m_TDoFArray[i].w};
        // Preset to the full count and passed by address, so the transfer can report how many
        // entries the data held.
        size_t storedCount = kLastTDoF;
        TransferStaticRecordArray(stored, "m_TDoFArray", transfer, &storedCount);
        if constexpr (TransferFunction::IsReading())
        {
            for (size_t i = 0; i < size_t(kLastTDoF); ++i)
            {
                // The fourth lane of the slot is left as it was.
                m_TDoFArray[i].x = stored[i].x;
                m_TDoFArray[i].y = stored[i].y;
                m_TDoFArray[i].z = stored[i].z;
            }
            // Only this reader is asked for versions and missing fields; for other transfer types
            // the block is not compiled.
            if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            {
                // An absent array counts as a whole one.
                const size_t taken = transfer.DidReadLastField() ? (storedCount < size_t(kLastTDoF) ? storedCount : size_t(kLastTDoF)) : size_t(kLastTDoF);
                // The count is capped at 21, so a full array is taken as already in the current
                // layout even at an old version. With 20 entries or fewer the upgrade zeroes the
                // tail and rearranges, and it must follow the copy above because it works on
                // m_TDoFArray itself.
                if (transfer.IsVersionAtMost(1) && taken < size_t(kLastTDoF))
                    UpgradeHumanPoseTranslations(*this, taken);
            }
        }
    }
}
