#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// The CPU-side vertex buffer of meshes and other geometry producers: up to eight
// shader channels placed in up to four streams inside one heap block that the record
// owns. A record has one owner at a time and no lock; sharing between threads goes
// through the reference-counted mesh data.

enum ShaderChannel
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTexCoord2 = 5,
    kShaderChannelTexCoord3 = 6,
    kShaderChannelTangent = 7,
};

// Channel sets are 32-bit masks with bit i for channel i.
constexpr uint32_t kShaderChannelMaskVertex = 1u << kShaderChannelVertex;
constexpr uint32_t kShaderChannelMaskNormal = 1u << kShaderChannelNormal;
constexpr uint32_t kShaderChannelMaskColor = 1u << kShaderChannelColor;
constexpr uint32_t kShaderChannelMaskTexCoord0 = 1u << kShaderChannelTexCoord0;
constexpr uint32_t kShaderChannelMaskTexCoord1 = 1u << kShaderChannelTexCoord1;
constexpr uint32_t kShaderChannelMaskTangent = 1u << kShaderChannelTangent;
constexpr uint32_t kShaderChannelsAll = 0xFF;

enum VertexChannelFormat : uint8_t
{
    kChannelFormatFloat = 0,
    kChannelFormatFloat16 = 1,
    kChannelFormatColor = 2,
    kChannelFormatUNorm8 = 3,
    kChannelFormatSNorm8 = 4,
    kChannelFormatUNorm16 = 5,
    kChannelFormatSNorm16 = 6,
    kChannelFormatUInt8 = 7,
    kChannelFormatSInt8 = 8,
    kChannelFormatUInt16 = 9,
    kChannelFormatSInt16 = 10,
    kChannelFormatUInt32 = 11,
    kChannelFormatSInt32 = 12,
    kChannelFormatCount = 13,
};

constexpr int kMaxVertexStreams = 4;
// Zeroed bytes after every vertex buffer, so that wide loads past the last vertex stay inside.
constexpr size_t VertexBufferSlack = 16;
constexpr size_t kVertexBufferAlignment = 32;

// A channel's format and component count, as the layout builders take them.
struct VertexFormatPair
{
    uint8_t format;
    uint8_t dimension;
};

// Channel formats in channel order when no stored formats exist.
extern const VertexFormatPair DefaultChannelFormats[kShaderChannelCount];

struct StreamInfo
{
    uint32_t channelMask;
    uint32_t offset;
    uint16_t reserved16;
    uint8_t stride;
    uint8_t reserved8;

    bool operator==(const StreamInfo& other) const
    {
        return channelMask == other.channelMask && offset == other.offset && stride == other.stride;
    }
};
static_assert(sizeof(StreamInfo) == 12, "a stream record is 12 bytes");

uint8_t GetVertexFormatSize(int format);
const char* GetVertexFormatName(int format);
// Channel index of a lower-case channel name ("vertex", "texcoord1" ...), case-blind; -1 when unknown.
int GetShaderChannelFromName(const char* name);

inline void CopyChannelLayout(ChannelLayout& dst, const ChannelLayout& src)
{
    dst = src;
}
// Orders layouts by their four little-endian 64-bit words, the last word first.
bool CompareChannelLayouts(const ChannelLayout& a, const ChannelLayout& b);
// The channel mask of the oldest stored form to today's bits: texcoord 2 becomes the tangent.
uint32_t ConvertLegacyChannelMask(uint32_t mask);

// Single-stream builders; each returns the stride (0, writing nothing, for a mask <= 0).
int BuildInterleavedChannelLayout(int32_t mask, const VertexFormatPair* formats, ChannelLayout& outLayout);
int BuildChannelLayoutWithStreams(int32_t mask, const VertexFormatPair* formats, uint32_t* outOffsets);
int BuildInterleavedChannelLayoutWithOverrides(int32_t overrideMask, const VertexFormatPair* overrideFormats, int32_t mask,
    const VertexFormatPair* defaultFormats, ChannelLayout& outLayout);

// What an upload reads of a vertex data record: its layout, streams and bytes.
struct VertexStreamsDescription
{
    ChannelLayout channels = {};
    StreamInfo streams[kMaxVertexStreams] = {};
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t vertexCount = 0;
};

class VertexData
{
public:
    VertexData() = default;
    // The buffer is released by Deallocate only: the owner decides when the record dies.
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // Recomputes the layout; the buffer is not touched.
    void UpdateStreams(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels, const uint32_t* streamMasks,
        const VertexFormatPair* formats);
    // New layout with the old data kept where channels survive; new bytes are zero.
    void Resize(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels, const uint32_t* streamMasks,
        const VertexFormatPair* formats);
    void Deallocate();

    void ConvertFrom(const VertexData& source, uint32_t channels, const uint32_t* streamMasks, const VertexFormatPair* formats,
        MemoryLabel ownerLabel);
    void CloneChannels(const VertexData& source, uint32_t channels, MemoryLabel ownerLabel);
    void Swap(VertexData& other);
    // Element i of every channel moves to element order[i].
    void ReorderVertices(const uint64_t* order);
    void SwapEndianData();
    // Describes caller memory holding one tightly packed channel; never deallocate such a view.
    void MakeSingleChannelView(void* data, uint32_t vertexCount, int channel, VertexFormatPair format);

    int GetStreamCount() const;
    int FindStreamOfChannel(int channel) const;
    void GetStreamMasks(uint32_t* outMasks) const;
    void GetChannelFormats(VertexFormatPair* outFormats) const;

    const ChannelLayout& GetChannelLayout() const { return m_Channels; }
    const ChannelInfo& GetChannel(int channel) const { return m_Channels.channels[channel]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    uint8_t* GetDataPtr() { return m_Data; }
    const uint8_t* GetDataPtr() const { return m_Data; }
    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    bool HasChannel(int channel) const { return m_Channels.channels[channel].dimension != 0; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint64_t GetDataSize() const { return m_DataSize; }
    bool GetFastPathFlag() const { return m_FastPath != 0; }
    MemoryLabel GetOwnerLabel() const { return m_OwnerLabel; }
    void SetOwnerLabel(MemoryLabel label) { m_OwnerLabel = label; }
    uint32_t GetChannelStride(int channel) const { return m_Streams[m_Channels.channels[channel].stream].stride; }
    // Address of vertex 0 of a present channel.
    uint8_t* GetChannelPointer(int channel)
    {
        const ChannelInfo& info = m_Channels.channels[channel];
        return m_Data + m_Streams[info.stream].offset + info.offset;
    }
    const uint8_t* GetChannelPointer(int channel) const
    {
        const ChannelInfo& info = m_Channels.channels[channel];
        return m_Data + m_Streams[info.stream].offset + info.offset;
    }
    // Whole channel-and-stream description equality (the 80 bytes a conversion compares).
    bool HasSameDescription(const VertexData& other) const;

    // Rebuilds the layout from stored channel records (count records) and the stored
    // mask. Returns false when a record had to be dropped or the count is unknown.
    bool ReadFromStoredChannels(uint32_t storedMask, uint32_t vertexCount, const ChannelInfo* records, size_t count);
    // Takes over stored vertex bytes; a count short of the layout grows zero-filled.
    // False, leaving no vertices, when the layout needs more than kMaxStoredDataShortfall
    // bytes beyond what is stored.
    bool AssignStoredData(const uint8_t* bytes, uint64_t count);
    static constexpr uint64_t kMaxStoredDataShortfall = uint64_t(64) << 20;
    // Allocates a zeroed buffer for the current data size (plus the slack), replacing any old one.
    void AllocateZeroed();

private:
    void ComputeFastPathFlag();
    // Back to the constructed state, the owner label kept; the buffer must already be released.
    void ResetFields();

    ChannelLayout m_Channels = {};
    StreamInfo m_Streams[kMaxVertexStreams] = {};
    uint32_t m_VertexSize = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint64_t m_DataSize = 0;
    uint8_t m_FastPath = 1;
    MemoryLabel m_OwnerLabel = MemoryLabel(0);
    bool m_IsView = false;
};

void FillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channels, VertexData& vertexData);

void* AllocateVertexBuffer(size_t dataSize);
void FreeVertexBuffer(void* data);
