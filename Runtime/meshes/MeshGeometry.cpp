/*
 * Reads and writes a mesh's vertex data, one channel at a time through typed arrays or as the raw
 * bytes of a whole stream. The typed setters share one path: the count is checked, the channel is
 * created or reformatted where its stored layout differs, the values are copied in at the
 * channel's stride and the channel is marked dirty. The typed getters wrap the caller's array in a
 * one-channel view and let the converter fill it. The data is shared between holders, so it is
 * made unique before it is written, and references into it have to be fetched again afterwards.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/VertexDataConversion.h"
#include "Runtime/threads/Log.h"

#include <cstdio>
#include <cstring>

namespace
{
// Indexed by shader channel number, so the order has to match the channel constants.
const char* const kChannelNames[kShaderChannelCount] = {"vertices", "normals", "colors", "uv", "uv2", "uv3", "uv4", "tangents"};

void LogGeometryError(const char* message, int32_t instanceID = 0)
{
    LogMessage(message, 0, "", __LINE__, 1, instanceID);
}
}

void Mesh::ResizeVerticesWithFormats(uint32_t vertexCount, uint32_t channels, uint32_t forced, const VertexFormatPair* formats)
{
    uint32_t masks[kMaxVertexStreams];
    GetStreamsLayout(masks);
    ResizeVerticesWithLayout(vertexCount, channels, forced, masks, formats);
}

// Leaves the mesh with exactly the requested channels, plus the forced ones, which are passed on
// as additions even when already present. With channels 0b011 stored and 0b101 requested, 0b100 is
// added and 0b010 removed.
void Mesh::ResizeVerticesWithLayout(uint32_t vertexCount, uint32_t channels, uint32_t forced, const uint32_t* streamMasks,
    const VertexFormatPair* formats)
{
    VertexData& vertexData = m_SharedData->m_VertexData;
    const uint32_t current = vertexData.GetChannelMask();
    // A call that changes nothing must neither unshare the data nor raise the change flag.
    // Different formats or stream masks alone do not get past this test; a forced channel does.
    if (vertexCount == vertexData.GetVertexCount() && forced == 0 && channels == current)
        return;
    MakeMeshDataUnique();
    // Goes through m_SharedData again because the reference taken above may belong to the data as
    // it was before it became unique.
    m_SharedData->m_VertexData.Resize(vertexCount, forced | (channels & ~current), current & ~channels, streamMasks, formats);
    // Skin weights run parallel to the vertices, so a mesh that has them keeps one entry per
    // vertex; a mesh without skin stays without.
    if (!m_SharedData->m_BoneWeights.empty())
        m_SharedData->m_BoneWeights.resize_initialized(vertexCount, BoneWeights4());
    m_ChangeFlags |= kVerticesChanged;
}

void Mesh::ResizeVertices(uint32_t vertexCount, uint32_t channels)
{
    ResizeVerticesWithFormats(vertexCount, channels, 0, DefaultChannelFormats);
}

// Adds the channel or, if it exists, changes its format. The format table starts from the current
// formats, so the request differs from the stored layout in this one entry only.
void Mesh::AddChannelWithFormat(int channel, uint8_t format, uint8_t dimension)
{
    MakeMeshDataUnique();
    VertexFormatPair formats[kShaderChannelCount];
    m_SharedData->m_VertexData.GetChannelFormats(formats);
    formats[channel] = VertexFormatPair{format, dimension};
    uint32_t masks[kMaxVertexStreams];
    GetStreamsLayout(masks);
    VertexData& vertexData = m_SharedData->m_VertexData;
    vertexData.Resize(vertexData.GetVertexCount(), 1u << channel, 0, masks, formats);
}

void Mesh::AddChannel(int channel)
{
    AddChannelWithFormat(channel, DefaultChannelFormats[channel].format, DefaultChannelFormats[channel].dimension);
}

void Mesh::RemoveChannel(int channel)
{
    MakeMeshDataUnique();
    VertexFormatPair formats[kShaderChannelCount];
    m_SharedData->m_VertexData.GetChannelFormats(formats);
    uint32_t masks[kMaxVertexStreams];
    GetStreamsLayout(masks);
    VertexData& vertexData = m_SharedData->m_VertexData;
    vertexData.Resize(vertexData.GetVertexCount(), 0, 1u << channel, masks, formats);
}

// Decides whether a typed setter goes on to copy. Null or empty input means that the channel is to
// be dropped, which is completed here, dirty mark included. A count other than the vertex count
// logs an error and leaves the channel as it was. Only true means that there are values to write.
bool Mesh::CheckChannelCount(int channel, const void* values, uint32_t count)
{
    MakeMeshDataUnique();
    if (values == nullptr || count == 0)
    {
        RemoveChannel(channel);
        SetVerticesDirty(1u << channel);
        return false;
    }
    if (count != GetVertexCount())
    {
        char message[256];
        std::snprintf(message, sizeof(message),
            "Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", kChannelNames[channel]);
        LogGeometryError(message);
        return false;
    }
    return true;
}

// Returns the address of the channel's first element, or null when the mesh has no vertex storage.
// The data must already be unique: when the stored format matches, nothing in here unshares it.
uint8_t* Mesh::PrepareChannel(int channel, uint8_t format, uint8_t dimension)
{
    const ChannelInfo& info = GetVertexData().GetChannelLayout().channels[channel];
    if (info.dimension == 0 || info.format != format || info.dimension != dimension)
        AddChannelWithFormat(channel, format, dimension);
    return m_SharedData->m_VertexData.GetDataPtr() != nullptr ? m_SharedData->m_VertexData.GetChannelPointer(channel) : nullptr;
}

namespace
{
// Spreads tightly packed values over interleaved vertices: with 12-byte elements and a stride of
// 24, element 2 is read at byte 24 and written at byte 48.
void WriteChannel(uint8_t* dst, uint32_t stride, const void* values, size_t elementSize, uint32_t count)
{
    if (dst == nullptr)
        return;
    const uint8_t* src = static_cast<const uint8_t*>(values);
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(dst + size_t(v) * stride, src + v * elementSize, elementSize);
}
}

// Being a macro, its return leaves the setter that uses it, and it picks up that setter's values
// and count parameters. The stride is read after PrepareChannel because adding or reformatting a
// channel can change it.
#define QUARN_MESH_SET_CHANNEL(channel, format, dimension, elementSize)                                                   \
    do                                                                                                                  \
    {                                                                                                                   \
        if (!CheckChannelCount(channel, values, count))                                                                 \
            return;                                                                                                     \
        uint8_t* dst = PrepareChannel(channel, format, dimension);                                                      \
        WriteChannel(dst, GetVertexData().GetChannelStride(channel), values, elementSize, count);                       \
        SetVerticesDirty(1u << (channel));                                                                              \
    } while (false)

void Mesh::SetNormals(const Vector3f* values, uint32_t count)
{
    QUARN_MESH_SET_CHANNEL(kShaderChannelNormal, kChannelFormatFloat, 3, sizeof(Vector3f));
}

void Mesh::SetColors32(const ColorRGBA32* values, uint32_t count)
{
    QUARN_MESH_SET_CHANNEL(kShaderChannelColor, kChannelFormatColor, 4, 4);
}

// Switches a channel of byte colours to four floats per vertex; SetColors32 switches it back. The
// last setter called decides the stored format.
void Mesh::SetColors(const ColorRGBA* values, uint32_t count)
{
    QUARN_MESH_SET_CHANNEL(kShaderChannelColor, kChannelFormatFloat, 4, 4 * sizeof(float));
}

void Mesh::SetUVs(int set, const float* values, int dimension, uint32_t count)
{
    // An unknown set or dimension is ignored without a message. The set number is added to the
    // first texture coordinate channel, so the four channels have to be consecutive.
    if (set < 0 || set > 3 || dimension < 1 || dimension > 4)
        return;
    QUARN_MESH_SET_CHANNEL(kShaderChannelTexCoord0 + set, kChannelFormatFloat, uint8_t(dimension), size_t(dimension) * sizeof(float));
}

void Mesh::SetUV2D(int set, const Vector2f* values, uint32_t count)
{
    SetUVs(set, reinterpret_cast<const float*>(values), 2, count);
}

void Mesh::SetTangents(const Vector4f* values, uint32_t count)
{
    QUARN_MESH_SET_CHANNEL(kShaderChannelTangent, kChannelFormatFloat, 4, sizeof(Vector4f));
}

#undef QUARN_MESH_SET_CHANNEL

// The one typed setter that can change the vertex count. Null positions count as zero vertices, so
// on a mesh with vertices they are refused while any submesh still has indices.
void Mesh::SetVertices(const Vector3f* positions, uint32_t count)
{
    if (positions == nullptr)
        count = 0;
    const uint32_t oldCount = GetVertexCount();
    // Shrinking from 8 vertices to 4 is refused if some index plus its submesh's baseVertex is 4
    // or more. Growing cannot invalidate an index, so it skips the scan.
    if (count < oldCount && !ValidateIndicesAgainstVertexCount(count))
    {
        LogGeometryError("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.",
            GetInstanceID());
        return;
    }
    MakeMeshDataUnique();
    const bool countChanged = count != oldCount;
    if (countChanged)
    {
        const uint32_t channels = GetAvailableChannels();
        ResizeVerticesWithFormats(count, channels | kShaderChannelMaskVertex, 0, DefaultChannelFormats);
        const uint32_t others = channels & ~kShaderChannelMaskVertex;
        // The other channels have no supplied values for the new vertices: growing from 4 to 6
        // fills vertices 4 and 5 with defaults. Positions are left out because they are written
        // next.
        if (count > oldCount && oldCount != 0 && others != 0)
            FillChannelDefaults(oldCount, count - oldCount, others, m_SharedData->m_VertexData);
    }
    uint8_t* dst = PrepareChannel(kShaderChannelVertex, kChannelFormatFloat, 3);
    WriteChannel(dst, GetVertexData().GetChannelStride(kShaderChannelVertex), positions, sizeof(Vector3f), std::min(count, GetVertexCount()));
    SetVerticesDirty(kShaderChannelMaskVertex);
    // Moving vertices without changing their number leaves the bounds as they were until something
    // else updates them.
    if (countChanged)
        RecalculateBounds();
}

// Presents the caller's array as vertex data with a single channel, so that one copy routine
// handles both the stride and the format conversion. The array needs room for GetVertexCount()
// elements; it is left untouched when the mesh has no vertices.
void Mesh::GetChannel(int channel, void* out, VertexFormatPair format) const
{
    const uint32_t count = GetVertexCount();
    if (out == nullptr || count == 0)
        return;
    VertexData view;
    view.MakeSingleChannelView(out, count, channel, format);
    CopyVertexChannels(count, 1u << channel, GetVertexData(), view);
}

void Mesh::GetVertices(Vector3f* out) const
{
    GetChannel(kShaderChannelVertex, out, VertexFormatPair{kChannelFormatFloat, 3});
}

void Mesh::GetNormals(Vector3f* out) const
{
    GetChannel(kShaderChannelNormal, out, VertexFormatPair{kChannelFormatFloat, 3});
}

void Mesh::GetColors32(ColorRGBA32* out) const
{
    GetChannel(kShaderChannelColor, out, VertexFormatPair{kChannelFormatColor, 4});
}

void Mesh::GetColors(ColorRGBA* out) const
{
    const ChannelInfo& info = GetVertexData().GetChannelLayout().channels[kShaderChannelColor];
    // Colours stored as bytes are expanded here, 51 becoming 0.2; other stored formats go through
    // the converter.
    if (info.dimension != 0 && info.format == kChannelFormatColor && out != nullptr)
    {
        // Stored bytes, each divided by 255.
        const uint8_t* src = GetVertexData().GetChannelPointer(kShaderChannelColor);
        const uint32_t stride = GetVertexData().GetChannelStride(kShaderChannelColor);
        float* dst = reinterpret_cast<float*>(out);
        for (uint32_t v = 0; v < GetVertexCount() && src != nullptr; ++v)
            for (int c = 0; c < 4; ++c)
                dst[4 * v + c] = float(src[size_t(v) * stride + c]) / 255.0f;
        return;
    }
    GetChannel(kShaderChannelColor, out, VertexFormatPair{kChannelFormatFloat, 4});
}

void Mesh::GetUVs(int set, float* out, int dimension) const
{
    if (set < 0 || set > 3 || dimension < 1 || dimension > 4)
        return;
    GetChannel(kShaderChannelTexCoord0 + set, out, VertexFormatPair{kChannelFormatFloat, uint8_t(dimension)});
}

void Mesh::GetTangents(Vector4f* out) const
{
    GetChannel(kShaderChannelTangent, out, VertexFormatPair{kChannelFormatFloat, 4});
}

// Overwrites count whole vertices of one stream, starting at vertex destOffset, with bytes already
// in that stream's layout. Nothing is converted, and the vertex count and bounds stay as they are.
// A rejected call leaves the data unchanged.
void Mesh::SetVertexData(const void* source, size_t elementSize, size_t count, size_t destOffset, int stream)
{
    if (stream < 0 || stream >= kMaxVertexStreams)
    {
        LogGeometryError("Invalid stream index in SetVertexData", GetInstanceID());
        return;
    }
    const StreamInfo& info = GetVertexData().GetStream(stream);
    if (elementSize != info.stride)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "Array in SetVertexData() has wrong element size. Got %zu but expected %d.", elementSize,
            int(info.stride));
        LogGeometryError(message);
        return;
    }
    const size_t vertexCount = GetVertexCount();
    if (destOffset > vertexCount)
    {
        LogGeometryError("Invalid destOffset in SetVertexDataRange()", GetInstanceID());
        return;
    }
    // The subtraction cannot wrap because destOffset was checked first, whereas destOffset + count
    // could overflow. With 10 vertices and an offset of 8, at most 2 fit.
    if (count > vertexCount - destOffset)
    {
        LogGeometryError("Invalid count in SetVertexDataRange()", GetInstanceID());
        return;
    }
    MakeMeshDataUnique();
    // Fetched anew, since info refers to the data from before it was made unique.
    const StreamInfo& stream0 = m_SharedData->m_VertexData.GetStream(stream);
    if (count != 0 && source != nullptr && m_SharedData->m_VertexData.GetDataPtr() != nullptr)
        std::memcpy(m_SharedData->m_VertexData.GetDataPtr() + stream0.offset + destOffset * stream0.stride, source, count * stream0.stride);
    // Raw bytes do not tell which channels changed, so the stream's whole channel mask is marked.
    SetVerticesDirty(stream0.channelMask);
}

// Copies a complete stream; there is no partial range, so count has to equal the vertex count. The
// destination is untouched when the result is false.
bool Mesh::GetVertexData(void* destination, size_t elementSize, size_t count, int stream) const
{
    if (stream < 0 || stream >= kMaxVertexStreams)
    {
        LogGeometryError("Invalid stream index in GetVertexData");
        return false;
    }
    const StreamInfo& info = GetVertexData().GetStream(stream);
    char message[160];
    if (elementSize != info.stride)
    {
        std::snprintf(message, sizeof(message), "Array in GetVertexData() has wrong element size. Got %zu but expected %d.", elementSize,
            int(info.stride));
        LogGeometryError(message);
        return false;
    }
    if (count != GetVertexCount())
    {
        std::snprintf(message, sizeof(message), "Array in GetVertexData() has wrong size. Got %zu but expected %zu.", count,
            size_t(GetVertexCount()));
        LogGeometryError(message);
        return false;
    }
    if (count != 0 && GetVertexData().GetDataPtr() != nullptr)
        std::memcpy(destination, GetVertexData().GetDataPtr() + info.offset, count * info.stride);
    return true;
}

// Takes no reference on the data, so the pointer handed out is good only until the mesh's vertex
// data is changed or freed.
void Mesh::GetVertexStreamsDescription(VertexStreamsDescription& out) const
{
    const VertexData& vertexData = GetVertexData();
    out.channels = vertexData.GetChannelLayout();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        out.streams[s] = vertexData.GetStream(s);
    out.data = vertexData.GetDataPtr();
    out.dataSize = uint32_t(vertexData.GetDataSize());
    out.vertexCount = vertexData.GetVertexCount();
}

// A channel number outside the name table gives an empty name in the message instead of reading
// past the table.
void Mesh::PrintErrorCantAccessChannel(int channel) const
{
    char message[256];
    std::snprintf(message, sizeof(message),
        "Not allowed to access %s on mesh '%s' (isReadable is false; Read/Write must be enabled in import settings)",
        channel >= 0 && channel < kShaderChannelCount ? kChannelNames[channel] : "", GetName());
    LogGeometryError(message);
}

// An empty result means that the index is valid. Index 4 with count 4 is rejected, as the upper
// end is exclusive.
std::string Mesh::CheckBufferIndex(int index, int count)
{
    if (index >= 0 && index < count)
        return std::string();
    char message[96];
    std::snprintf(message, sizeof(message), "Invalid buffer index - got %i, should be [0,%i)", index, count);
    return message;
}
