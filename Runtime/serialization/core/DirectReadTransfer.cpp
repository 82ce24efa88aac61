/*
 * Reads byte blocks in two steps, TransferTypeless for the bounded count and then
 * TransferTypelessData for the bytes, and reads stream descriptors field by field.
 */
#include "Runtime/serialization/core/DirectReadTransfer.h"

void DirectReadTransfer::TransferTypeless(uint32_t* count, const char*, uint32_t)
{
    uint32_t stored = 0;
    TransferBasicData(stored);
    *count = m_Reader.CheckArraySize(int64_t(stored), 1) ? stored : 0;
}

void DirectReadTransfer::TransferTypelessData(uint32_t count, void* data, uint32_t)
{
    if (count != 0)
    {
        // Skipping still consumes the bytes, so the next field starts in place.
        if (data != nullptr)
            m_Reader.Read(data, count);
        else
            m_Reader.Skip(count);
    }
    m_Reader.Align4();
}

void DirectReadTransfer::TransferStreamingInfo(StreamingInfo& info, const char*, uint32_t)
{
    TransferBasicData(info.offset);
    TransferBasicData(info.size);
    Transfer(info.path, "path");
}
