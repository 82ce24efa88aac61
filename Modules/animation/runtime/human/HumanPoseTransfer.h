#pragma once

// The stored forms of human poses, goals and hand poses in every blob back end, in
// declaration order (the clip muscle constant stores its delta pose this way).

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/human/HumanPose.h"

template<class TransferFunction>
void HumanGoal::Transfer(TransferFunction& transfer)
{
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_X, "m_X");
    transfer.Transfer(m_WeightT, "m_WeightT");
    transfer.Transfer(m_WeightR, "m_WeightR");
    transfer.Transfer(m_HintT, "m_HintT", kBlobVectorMetaFlag);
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
    AlignBlobRecord(*this, transfer);
    transfer.Transfer(m_RootX, "m_RootX");
    transfer.Transfer(m_LookAtPosition, "m_LookAtPosition", kBlobVectorMetaFlag);
    transfer.Transfer(m_LookAtWeight, "m_LookAtWeight", kBlobVectorMetaFlag);
    TransferStaticRecordArray(m_GoalArray, "m_GoalArray", transfer);
    transfer.Transfer(m_LeftHandPose, "m_LeftHandPose");
    transfer.Transfer(m_RightHandPose, "m_RightHandPose");
    TransferStaticArray(m_DoFArray, "m_DoFArray", transfer);
    TransferStaticRecordArray(m_TDoFArray, "m_TDoFArray", transfer);
}
