/*
 * Writes byte blocks and stream descriptors in the field order DirectReadTransfer reads.
 */
#include "Runtime/serialization/core/DirectWriteTransfer.h"

void DirectWriteTransfer::TransferTypeless(uint32_t* count, const char*, uint32_t)
{
    TransferBasicData(*count);
}

void DirectWriteTransfer::TransferTypelessData(uint32_t count, const void* data, uint32_t)
{
    // The count isn't stored here, so TransferTypeless has to write it first.
    if (count != 0)
        m_Writer.Write(data, count);
    m_Writer.Align4();
}

void DirectWriteTransfer::TransferStreamingInfo(StreamingInfo& info, const char*, uint32_t)
{
    TransferBasicData(info.offset);
    TransferBasicData(info.size);
    Transfer(info.path, "path");
}
