/*
 * Keeps a mesh's vertices in one buffer split into streams, each interleaving a set of channels,
 * and rebuilds that buffer when the layout or vertex count changes. UpdateStreams is the centre:
 * it computes formats, offsets, strides and total size but leaves the bytes alone. Callers run it
 * first, then allocate from m_DataSize and copy or convert the old bytes. Loading has the same
 * order: ReadFromStoredChannels sets the layout, then AssignStoredData fills it. An absent channel
 * has dimension zero, which the loops over channels rely on.
 */
#include "Runtime/meshes/VertexData.h"

#include "Runtime/meshes/VertexDataConversion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <utility>

// Indexed by channel, in the order of kShaderChannelNames. Used for stored data that brings a
// channel mask but no channel records. With all eight channels a vertex takes 12 + 12 + 4 + 4 x 8
// + 16 = 76 bytes.
const VertexFormatPair DefaultChannelFormats[kShaderChannelCount] = {
    {kChannelFormatFloat, 3},
    {kChannelFormatFloat, 3},
    {kChannelFormatColor, 4},
    {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 4},
};

namespace
{
// Bytes per component, not per element, so a Color channel of dimension 4 takes 4 bytes. The
// entries must stay in step with kVertexFormatNames and the format constants.
const uint8_t kVertexFormatSizes[kChannelFormatCount] = {4, 2, 1, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};
const char* const kVertexFormatNames[kChannelFormatCount] = {
    "Float", "Float16", "Color", "UNorm8", "SNorm8", "UNorm16", "SNorm16", "UInt8", "SInt8", "UInt16", "SInt16", "UInt32", "SInt32"};
// Must stay lower case: GetShaderChannelFromName lowers its input before comparing. The position
// in the table is the channel number returned.
const char* const kShaderChannelNames[kShaderChannelCount] = {
    "vertex", "normal", "color", "texcoord", "texcoord1", "texcoord2", "texcoord3", "tangent"};

// The format is not checked, so it must be below kChannelFormatCount. GetVertexFormatSize is the
// checked lookup.
uint8_t ElementSize(uint8_t format, uint8_t dimension)
{
    return uint8_t(kVertexFormatSizes[format] * dimension);
}

// Packs the masked channels in channel order without padding and returns the stride. With the
// default formats, vertex, normal and texcoord (mask 0x0B) land at 0, 12 and 24, stride 32. Either
// output may be null. Entries of channels outside the mask are not written, so the caller has to
// initialise them.
int BuildSingleStream(int32_t mask, const VertexFormatPair* formats, ChannelLayout* outLayout, uint32_t* outOffsets)
{
    if (mask <= 0)
        return 0;
    uint8_t stride = 0;
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if ((mask & (1 << channel)) == 0)
            continue;
        if (outLayout != nullptr)
            outLayout->channels[channel] = ChannelInfo{0, stride, formats[channel].format, formats[channel].dimension};
        if (outOffsets != nullptr)
            outOffsets[channel] = stride;
        // Eight channels of at most four 4-byte components make 128 bytes, so the 8-bit stride
        // cannot wrap while dimensions stay at 4 or below.
        stride = uint8_t(stride + ElementSize(formats[channel].format, formats[channel].dimension));
    }
    return stride;
}
}

uint8_t GetVertexFormatSize(int format)
{
    return format >= 0 && format < kChannelFormatCount ? kVertexFormatSizes[format] : 0;
}

const char* GetVertexFormatName(int format)
{
    return format >= 0 && format < kChannelFormatCount ? kVertexFormatNames[format] : "";
}

int GetShaderChannelFromName(const char* name)
{
    char lowered[16];
    size_t length = strlen(name);
    // At most 15 characters pass, which leaves room for the terminator that the loop below copies
    // too. No channel name is that long, so a longer input could not match anyway.
    if (length >= sizeof(lowered))
        return kShaderChannelNone;
    for (size_t i = 0; i <= length; ++i)
    {
        const char c = name[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
        if (strcmp(lowered, kShaderChannelNames[channel]) == 0)
            return channel;
    return kShaderChannelNone;
}

// A strict ordering for sorted containers: equal layouts give false both ways. The 32 bytes are
// compared as four integers, the last one first, so the order has no meaning beyond being
// consistent on one platform.
bool CompareChannelLayouts(const ChannelLayout& a, const ChannelLayout& b)
{
    uint64_t wordsA[4];
    uint64_t wordsB[4];
    memcpy(wordsA, &a, sizeof(wordsA));
    memcpy(wordsB, &b, sizeof(wordsB));
    for (int i = 3; i >= 0; --i)
        if (wordsA[i] != wordsB[i])
            return wordsA[i] < wordsB[i];
    return false;
}

// Bits 0 to 4 keep their place, bit 5 moves to the tangent's bit 7, and higher bits are dropped.
// For example 0x23 becomes 0x83.
uint32_t ConvertLegacyChannelMask(uint32_t mask)
{
    return (mask & 0x1F) | ((mask & 0x20) != 0 ? 0x80u : 0u);
}

int BuildInterleavedChannelLayout(int32_t mask, const VertexFormatPair* formats, ChannelLayout& outLayout)
{
    return BuildSingleStream(mask, formats, &outLayout, nullptr);
}

// Yields byte offsets and the stride for a single stream; no stream index is produced.
int BuildChannelLayoutWithStreams(int32_t mask, const VertexFormatPair* formats, uint32_t* outOffsets)
{
    return BuildSingleStream(mask, formats, nullptr, outOffsets);
}

int BuildInterleavedChannelLayoutWithOverrides(int32_t overrideMask, const VertexFormatPair* overrideFormats, int32_t mask,
    const VertexFormatPair* defaultFormats, ChannelLayout& outLayout)
{
    VertexFormatPair formats[kShaderChannelCount];
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
        formats[channel] = (overrideMask & (1 << channel)) != 0 ? overrideFormats[channel] : defaultFormats[channel];
    // An override also adds its channel: mask 0x01 with override mask 0x02 lays out both vertex
    // and normal.
    return BuildSingleStream(mask | overrideMask, formats, &outLayout, nullptr);
}

// The slack behind the data is zeroed as well but is not counted in m_DataSize, so each
// reallocation has to add it again. A size of zero still gives a buffer of slack. The result may
// be null.
void* AllocateVertexBuffer(size_t dataSize)
{
    void* data = MallocWithLabel(dataSize + VertexBufferSlack, kVertexBufferAlignment, kMemVertexData);
    if (data != nullptr)
        memset(data, 0, dataSize + VertexBufferSlack);
    return data;
}

void FreeVertexBuffer(void* data)
{
    if (data != nullptr)
        FreeWithLabel(data, kMemVertexData);
}

// Existing bytes still follow the old layout afterwards, so a caller that wants to keep them must
// save the old description first. Removal is applied before addition, so a channel in both masks
// ends up present. A channel that no stream mask names is dropped. Put each channel in one stream
// mask only, since its record holds a single stream index.
void VertexData::UpdateStreams(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels, const uint32_t* streamMasks,
    const VertexFormatPair* formats)
{
    m_VertexCount = vertexCount;
    const uint32_t newChannels = ((m_CurrentChannels & ~removeChannels) | addChannels) & kShaderChannelsAll;
    m_CurrentChannels = 0;
    m_VertexSize = 0;
    uint64_t runningEnd = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        StreamInfo& stream = m_Streams[s];
        stream = StreamInfo{};
        const uint32_t mask = streamMasks[s] & newChannels;
        stream.channelMask = mask;
        if (mask == 0)
            continue;
        m_CurrentChannels |= mask;
        uint8_t stride = 0;
        for (int c = 0; c < kShaderChannelCount && (mask >> c) != 0; ++c)
        {
            if ((mask & (1u << c)) == 0)
                continue;
            ChannelInfo& info = m_Channels.channels[c];
            info.stream = uint8_t(s);
            info.offset = stride;
            // Formats are read for added channels only; kept channels retain theirs. That is why
            // AssignStoredData can pass null formats when it adds none.
            if ((addChannels & (1u << c)) != 0)
            {
                info.format = formats[c].format;
                info.dimension = formats[c].dimension;
            }
            stride = uint8_t(stride + ElementSize(info.format, info.dimension));
        }
        stream.stride = stride;
        // Each stream starts on a 16-byte boundary. With 3 vertices, a first stream of stride 12
        // ends at 36 and the next one starts at 48.
        stream.offset = uint32_t((runningEnd + 15) & ~uint64_t(15));
        m_VertexSize += stride;
        runningEnd = uint64_t(stream.offset) + uint64_t(stride) * vertexCount;
    }
    // Clearing absent channels marks them with dimension zero and lets two descriptions be
    // compared bytewise without stale leftovers.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((m_CurrentChannels & (1u << c)) == 0)
            m_Channels.channels[c] = ChannelInfo{};
    m_DataSize = runningEnd;
    ComputeFastPathFlag();
}

void VertexData::Resize(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels, const uint32_t* streamMasks,
    const VertexFormatPair* formats)
{
    // UpdateStreams overwrites all of this in place, and the conversion below needs the old
    // description to read the old bytes.
    const ChannelLayout oldChannels = m_Channels;
    StreamInfo oldStreams[kMaxVertexStreams];
    memcpy(oldStreams, m_Streams, sizeof(oldStreams));
    const uint32_t oldVertexCount = m_VertexCount;
    const uint32_t oldChannelMask = m_CurrentChannels;
    uint8_t* oldData = m_Data;
    const uint64_t oldDataSize = m_DataSize;

    UpdateStreams(vertexCount, addChannels, removeChannels, streamMasks, formats);

    // No vertices, or no channels: nothing to hold.
    if (vertexCount == 0 || m_CurrentChannels == 0)
    {
        FreeVertexBuffer(oldData);
        m_Data = nullptr;
        return;
    }
    // Stream offsets are part of the comparison. With strides 12 and 8, going from 3 to 5 vertices
    // moves the second stream from 48 to 64, so the bytes cannot stay in place and the conversion
    // path is taken. A single stream stays at offset zero and can simply be reallocated.
    const bool sameDescription =
        memcmp(&oldChannels, &m_Channels, sizeof(oldChannels)) == 0 && memcmp(oldStreams, m_Streams, sizeof(oldStreams)) == 0;
    if (oldData != nullptr && sameDescription)
    {
        if (m_DataSize != oldDataSize)
        {
            void* grown = ReallocWithLabel(oldData, m_DataSize + VertexBufferSlack, kVertexBufferAlignment, kMemVertexData);
            if (grown == nullptr)
                return;
            m_Data = static_cast<uint8_t*>(grown);
            // Clearing starts at the old data size, so the former slack is covered too. The test
            // keeps the unsigned length from wrapping when the buffer shrinks by more than the
            // slack.
            if (m_DataSize + VertexBufferSlack > oldDataSize)
                memset(m_Data + oldDataSize, 0, m_DataSize + VertexBufferSlack - oldDataSize);
        }
        return;
    }
    m_Data = static_cast<uint8_t*>(AllocateVertexBuffer(m_DataSize));
    if (oldData != nullptr)
    {
        // Only vertices that exist on both sides, and channels present in both layouts, are
        // converted. Added vertices and channels keep the zeros from the allocation.
        const uint32_t count = oldVertexCount < vertexCount ? oldVertexCount : vertexCount;
        ConvertVertexChannels(count, oldChannelMask & m_CurrentChannels, oldStreams, oldChannels, oldData, m_Streams, m_Channels, m_Data);
        FreeVertexBuffer(oldData);
    }
}

// A view's memory belongs to whoever supplied it, so just the pointer is dropped. Layout and
// m_DataSize stay as they were.
void VertexData::Deallocate()
{
    if (!m_IsView)
        FreeVertexBuffer(m_Data);
    m_Data = nullptr;
}

// Takes its size from m_DataSize, so UpdateStreams must have run. The current m_Data is freed, so
// it has to be null or an owned buffer; ConvertFrom and CloneChannels reset it to null beforehand.
void VertexData::AllocateZeroed()
{
    FreeVertexBuffer(m_Data);
    m_Data = static_cast<uint8_t*>(AllocateVertexBuffer(m_DataSize));
}

// Vertex count and data size are not compared: two single-stream records of different length can
// match. Callers that copy bytes check the size as well.
bool VertexData::HasSameDescription(const VertexData& other) const
{
    return memcmp(&m_Channels, &other.m_Channels, sizeof(m_Channels)) == 0 && memcmp(m_Streams, other.m_Streams, sizeof(m_Streams)) == 0;
}

// The source must be a different object, because this record is emptied before the source is read.
// Requested channels that the source lacks stay zero.
void VertexData::ConvertFrom(const VertexData& source, uint32_t channels, const uint32_t* streamMasks, const VertexFormatPair* formats,
    MemoryLabel ownerLabel)
{
    Deallocate();
    ResetFields();
    m_OwnerLabel = ownerLabel;
    UpdateStreams(source.m_VertexCount, channels, 0, streamMasks, formats);
    AllocateZeroed();
    if (source.m_Data == nullptr || m_Data == nullptr)
        return;
    // Sizes can differ even under equal descriptions, because AssignStoredData keeps surplus
    // stored bytes in m_DataSize. Such a source goes through the conversion.
    if (m_DataSize == source.m_DataSize && m_CurrentChannels == source.m_CurrentChannels && HasSameDescription(source))
        memcpy(m_Data, source.m_Data, m_DataSize);
    else
        ConvertVertexChannels(m_VertexCount, m_CurrentChannels & source.m_CurrentChannels, source.m_Streams, source.m_Channels,
            source.m_Data, m_Streams, m_Channels, m_Data);
}

// Keeps the source's stream arrangement and formats for the chosen channels; channels the source
// lacks are ignored. As in ConvertFrom, the source must be another object.
void VertexData::CloneChannels(const VertexData& source, uint32_t channels, MemoryLabel ownerLabel)
{
    uint32_t masks[kMaxVertexStreams];
    VertexFormatPair formats[kShaderChannelCount];
    source.GetStreamMasks(masks);
    source.GetChannelFormats(formats);
    Deallocate();
    ResetFields();
    m_OwnerLabel = ownerLabel;
    UpdateStreams(source.m_VertexCount, channels & source.m_CurrentChannels, 0, masks, formats);
    if (m_VertexCount == 0 && source.m_Data == nullptr)
        return;
    AllocateZeroed();
    if (source.m_Data == nullptr || m_Data == nullptr)
        return;
    if (m_DataSize == source.m_DataSize)
        memcpy(m_Data, source.m_Data, m_DataSize);
    else
        ConvertVertexChannels(m_VertexCount, m_CurrentChannels, source.m_Streams, source.m_Channels, source.m_Data, m_Streams, m_Channels,
            m_Data);
}

// Frees nothing, so Deallocate has to come first or an owned buffer is lost. The owner label is
// left for the caller to set.
void VertexData::ResetFields()
{
    m_Channels = ChannelLayout{};
    for (StreamInfo& stream : m_Streams)
        stream = StreamInfo{};
    m_VertexSize = 0;
    m_Data = nullptr;
    m_CurrentChannels = 0;
    m_VertexCount = 0;
    m_DataSize = 0;
    m_FastPath = 1;
    m_IsView = false;
}

// The view flag and label travel with the pointer, so ownership stays correct without copying
// vertices.
void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_FastPath, other.m_FastPath);
    std::swap(m_OwnerLabel, other.m_OwnerLabel);
    std::swap(m_IsView, other.m_IsView);
}

// order[v] is the destination of vertex v, not its source: {2, 0, 1} moves vertex 0 to slot 2. It
// needs m_VertexCount entries. Out-of-range targets are skipped, slots nobody targets become zero,
// and of two vertices with one target the later wins. If the allocation fails, the data stays
// unchanged.
void VertexData::ReorderVertices(const uint64_t* order)
{
    if (m_Data == nullptr)
        return;
    uint8_t* reordered = static_cast<uint8_t*>(AllocateVertexBuffer(m_DataSize));
    if (reordered == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = m_Channels.channels[c];
        if (info.dimension == 0)
            continue;
        const StreamInfo& stream = m_Streams[info.stream];
        const size_t size = ElementSize(info.format, info.dimension);
        const uint8_t* src = m_Data + stream.offset + info.offset;
        uint8_t* dst = reordered + stream.offset + info.offset;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            if (order[v] >= m_VertexCount)
                continue;
            memcpy(dst + order[v] * stream.stride, src + size_t(v) * stream.stride, size);
        }
    }
    FreeVertexBuffer(m_Data);
    m_Data = reordered;
}

// Reverses the bytes of each Float and Float16 component in place; other formats are left as they
// are. A second call restores the data.
void VertexData::SwapEndianData()
{
    if (m_Data == nullptr)
        return;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = m_Streams[s];
        if (stream.stride == 0)
            continue;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            uint8_t* vertex = m_Data + stream.offset + size_t(v) * stream.stride;
            for (int c = 0; c < kShaderChannelCount; ++c)
            {
                if ((stream.channelMask & (1u << c)) == 0)
                    continue;
                const ChannelInfo& info = m_Channels.channels[c];
                const int size = info.format == kChannelFormatFloat ? 4 : info.format == kChannelFormatFloat16 ? 2 : 0;
                if (size == 0)
                    continue;
                uint8_t* component = vertex + info.offset;
                for (int k = 0; k < info.dimension; ++k, component += size)
                    for (int i = 0; i < size / 2; ++i)
                        std::swap(component[i], component[size - 1 - i]);
            }
        }
    }
}

// Points at the caller's memory without copying, so that memory must outlive the view. Only the
// given channel and stream 0 are filled in, so the record should start out empty. Ten vertices of
// three Floats give stride 12 and data size 120.
void VertexData::MakeSingleChannelView(void* data, uint32_t vertexCount, int channel, VertexFormatPair format)
{
    const uint8_t size = ElementSize(format.format, format.dimension);
    m_Data = static_cast<uint8_t*>(data);
    m_IsView = true;
    m_VertexCount = vertexCount;
    m_CurrentChannels = 1u << channel;
    m_Channels.channels[channel] = ChannelInfo{0, 0, format.format, format.dimension};
    m_Streams[0].channelMask = 1u << channel;
    m_Streams[0].stride = size;
    m_VertexSize = size;
    m_DataSize = uint64_t(vertexCount) * size;
    ComputeFastPathFlag();
}

// Counts streams in use, which is no upper bound for their indices: streams 0 and 2 in use give 2.
int VertexData::GetStreamCount() const
{
    int count = 0;
    for (const StreamInfo& stream : m_Streams)
        if (stream.channelMask != 0)
            ++count;
    return count;
}

int VertexData::FindStreamOfChannel(int channel) const
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if ((m_Streams[s].channelMask & (1u << channel)) != 0)
            return s;
    return -1;
}

void VertexData::GetStreamMasks(uint32_t* outMasks) const
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        outMasks[s] = m_Streams[s].channelMask;
}

// Absent channels come out with dimension zero. The array needs kShaderChannelCount entries.
void VertexData::GetChannelFormats(VertexFormatPair* outFormats) const
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        outFormats[c] = VertexFormatPair{m_Channels.channels[c].format, m_Channels.channels[c].dimension};
}

// The flag is 1 when position, normal and tangent, where present, are Float and the texture
// coordinates together fill a multiple of 4 bytes. A lone one-component Float16 texcoord gives 2
// bytes and clears it; a second one makes 4 and sets it.
void VertexData::ComputeFastPathFlag()
{
    const int kFloatChannels[] = {kShaderChannelVertex, kShaderChannelNormal, kShaderChannelTangent};
    for (int c : kFloatChannels)
    {
        const ChannelInfo& info = m_Channels.channels[c];
        if (info.dimension != 0 && info.format != kChannelFormatFloat)
        {
            m_FastPath = 0;
            return;
        }
    }
    uint32_t texcoordBytes = 0;
    for (int c = kShaderChannelTexCoord0; c <= kShaderChannelTexCoord3; ++c)
    {
        const ChannelInfo& info = m_Channels.channels[c];
        if (info.dimension != 0)
            texcoordBytes += ElementSize(info.format, info.dimension);
    }
    m_FastPath = (texcoordBytes % 4) == 0 ? 1 : 0;
}

// Sets up the layout only; AssignStoredData supplies the bytes. Offsets in the records are not
// used, since UpdateStreams recomputes them in channel order. False means the records were
// malformed, yet a layout is still built from what remains.
bool VertexData::ReadFromStoredChannels(uint32_t storedMask, uint32_t vertexCount, const ChannelInfo* records, size_t count)
{
    bool valid = true;
    ChannelLayout stored = m_Channels;
    uint32_t currentChannels = storedMask;
    if (count == 8)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            stored.channels[c] = records[c];
    }
    else if (count == 6)
    {
        // In the six-record form the first five match today's channel numbers and the sixth is the
        // tangent, which belongs at index 7. Texcoord2 and texcoord3 have no record and stay
        // empty.
        for (int c = 0; c < 5; ++c)
            stored.channels[c] = records[c];
        stored.channels[5] = ChannelInfo{};
        stored.channels[6] = ChannelInfo{};
        stored.channels[7] = records[5];
        if (stored.channels[kShaderChannelColor].format == kChannelFormatColor)
            stored.channels[kShaderChannelColor].dimension = 4;
    }
    else if (count == 0)
    {
        // With no records there are only mask bits in the older numbering; the formats come from
        // DefaultChannelFormats below.
        currentChannels = ConvertLegacyChannelMask(storedMask);
        stored = ChannelLayout{};
    }
    else
    {
        LogMessage("Unknown shader channel count", 0, "", __LINE__, 1);
        valid = false;
        currentChannels = 0;
    }

    // A record naming a stream, dimension or format past the tables would index out of
    // them: the channel is dropped and the data reported corrupted.
    for (ChannelInfo& info : stored.channels)
    {
        if (info.dimension == 0)
            continue;
        if (info.stream >= kMaxVertexStreams || info.dimension > 4 || info.format >= kChannelFormatCount)
        {
            info = ChannelInfo{};
            valid = false;
        }
    }

    uint32_t streamMasks[kMaxVertexStreams] = {};
    VertexFormatPair formats[kShaderChannelCount] = {};
    uint32_t present = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = stored.channels[c];
        if (info.dimension == 0)
            continue;
        // When records exist, their dimensions decide which channels are present, not the stored
        // mask.
        present |= 1u << c;
        streamMasks[info.stream] |= 1u << c;
        formats[c] = VertexFormatPair{info.format, info.dimension};
    }
    m_Channels = stored;
    if (present == 0)
    {
        m_CurrentChannels = 0;
        const uint32_t allInStreamZero[kMaxVertexStreams] = {kShaderChannelsAll, 0, 0, 0};
        UpdateStreams(vertexCount, currentChannels, ~currentChannels, allInStreamZero, DefaultChannelFormats);
    }
    else
    {
        m_CurrentChannels = 0;
        // Removing the complement leaves exactly the recorded channels, each added with its own
        // format.
        UpdateStreams(vertexCount, present, ~present, streamMasks, formats);
    }
    return valid;
}

// Needs the layout in place, because m_DataSize serves as the required size. True does not promise
// a buffer: m_Data is also null for size zero or after a failed allocation.
bool VertexData::AssignStoredData(const uint8_t* bytes, uint64_t count)
{
    FreeVertexBuffer(m_Data);
    m_Data = nullptr;
    // A stored size short of the layout would leave the record describing bytes it does
    // not hold: the buffer is grown to the layout's size, the missing bytes zero. A
    // shortfall past kMaxStoredDataShortfall (a vertex count no stored data backs) is
    // refused instead: the record keeps its layout with no vertices.
    const uint64_t needed = m_DataSize;
    if (needed > count && needed - count > kMaxStoredDataShortfall)
    {
        // The masks are copied out because UpdateStreams clears m_Streams while reading them.
        // Channels and formats survive; vertex count and data size become zero.
        uint32_t masks[kMaxVertexStreams];
        GetStreamMasks(masks);
        UpdateStreams(0, 0, 0, masks, nullptr);
        return false;
    }
    // With a layout of 480 bytes, 400 stored bytes give 480 with the last 80 zero, while 500
    // stored bytes are all kept and m_DataSize becomes 500.
    const uint64_t size = count > needed ? count : needed;
    m_DataSize = size;
    if (size == 0)
        return true;
    m_Data = static_cast<uint8_t*>(AllocateVertexBuffer(size));
    if (m_Data != nullptr && count != 0)
        memcpy(m_Data, bytes, count);
    return true;
}

// Writes element by element with the stream's stride, so interleaved neighbours are untouched.
// Channels the mesh lacks are skipped. The vertex range is not checked and must lie within the
// buffer.
void FillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channels, VertexData& vertexData)
{
    if (vertexData.GetDataPtr() == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channels & (1u << c)) == 0 || !vertexData.HasChannel(c))
            continue;
        const ChannelInfo& info = vertexData.GetChannel(c);
        const uint32_t stride = vertexData.GetChannelStride(c);
        const size_t size = ElementSize(info.format, info.dimension);
        uint8_t* element = vertexData.GetChannelPointer(c) + size_t(firstVertex) * stride;
        // All bits set is full white with full alpha in the default byte colour format; the other
        // channels become zero.
        const int value = c == kShaderChannelColor ? 0xFF : 0;
        for (uint32_t v = 0; v < count; ++v, element += stride)
            memset(element, value, size);
    }
}
