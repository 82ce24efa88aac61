#pragma once

#include "Runtime/meshes/VertexData.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The stored form of a vertex data record ("VertexData": the channel mask, the vertex
// count, the eight "ChannelInfo" records and the raw bytes), shared by every owner
// that embeds one (meshes, sprites).

// One stored channel record ("ChannelInfo": four bytes).
struct StoredChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    static const char* GetTypeString() { return "ChannelInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(stream, "stream");
        transfer.Transfer(offset, "offset");
        transfer.Transfer(format, "format");
        transfer.Transfer(dimension, "dimension");
    }
};

template<class TransferFunction>
bool TransferVertexData(VertexData& vertexData, TransferFunction& transfer);

// The embedded vertex data as a field of its own type; valid is false after a read
// that had to drop channels or bytes.
struct VertexDataField
{
    VertexData* vertexData;
    bool valid = true;

    static const char* GetTypeString() { return "VertexData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        valid = TransferVertexData(*vertexData, transfer);
    }
};

// The stored channel records are rebuilt into the layout by the channel order, so
// stored offsets never override the layout rule.
template<class TransferFunction>
bool TransferVertexData(VertexData& vertexData, TransferFunction& transfer)
{
    int32_t currentChannels = int32_t(vertexData.GetChannelMask());
    uint32_t vertexCount = vertexData.GetVertexCount();
    transfer.Transfer(currentChannels, "m_CurrentChannels");
    transfer.Transfer(vertexCount, "m_VertexCount");
    dynamic_array<StoredChannelInfo> records(kMemDynamicArray);
    if constexpr (!TransferFunction::IsReading())
    {
        records.resize_initialized(kShaderChannelCount);
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& info = vertexData.GetChannel(c);
            records[c] = StoredChannelInfo{info.stream, info.offset, info.format, info.dimension};
        }
    }
    transfer.Transfer(records, "m_Channels");
    transfer.Align();
    bool valid = true;
    if constexpr (TransferFunction::IsReading())
    {
        dynamic_array<ChannelInfo> channels(records.size(), kMemDynamicArray);
        for (size_t i = 0; i < records.size(); ++i)
            channels[i] = ChannelInfo{records[i].stream, records[i].offset, records[i].format, records[i].dimension};
        valid = vertexData.ReadFromStoredChannels(uint32_t(currentChannels), vertexCount, channels.data(), channels.size());
        uint32_t size = 0;
        transfer.TransferTypeless(&size, "m_DataSize");
        bool hasData = true;
        if constexpr (TransferFunction::IsSafeReading())
            hasData = transfer.DidReadLastField();
        if (hasData)
        {
            dynamic_array<uint8_t> bytes(size, kMemTempAlloc);
            transfer.TransferTypelessData(size, bytes.data());
            transfer.Align();
            valid &= vertexData.AssignStoredData(bytes.data(), size);
        }
    }
    else
    {
        uint32_t size = vertexData.GetDataPtr() != nullptr ? uint32_t(vertexData.GetDataSize()) : 0;
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, vertexData.GetDataPtr());
        transfer.Align();
    }
    return valid;
}
