/*
 * Turns a mesh's vertex channels, skin and indices into bit-packed vectors and back. In both
 * directions a vertex channel passes through plain floats, so the packed form does not depend on
 * the mesh's own vertex formats. Normals and tangents are stored without z, which is rebuilt from
 * unit length and a stored sign, and skin weights omit what a fixed sum of 31 implies. Reading
 * back checks the counts first, then writes the indices, settles the channels and their layout,
 * and fills the channels last. Texture coordinate sets and skin entries carry no positions of
 * their own, so packing and unpacking must walk them in the same order.
 */
#include "Runtime/meshes/CompressedMesh.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexDataConversion.h"
#include "Runtime/threads/Log.h"

#include <cmath>
#include <cstring>

namespace
{
// Compress picks columns by number (0 positions, 1 normals and tangents, 2 texture coordinates, 3
// colours), so moving a column changes another attribute's precision. At level 2 a position
// component gets 16 bits and a normal component 8.
const int kCompressionBits[4][4] = {{-1, -1, -1, -1}, {20, 10, 16, 8}, {16, 8, 10, 6}, {10, 6, 8, 4}};

// Copies a present channel out as tightly packed floats of the given count.
dynamic_array<float> ReadChannelAsFloats(const VertexData& vertexData, int channel, uint8_t dimension)
{
    const uint32_t n = vertexData.GetVertexCount();
    dynamic_array<float> out(size_t(n) * dimension, 0.0f, kMemTempAlloc);
    VertexData view;
    // The view lays a one-channel vertex buffer over out's memory, so the copy below writes its
    // converted floats straight into the returned array. out must not be resized between the two
    // calls.
    view.MakeSingleChannelView(out.data(), n, channel, VertexFormatPair{kChannelFormatFloat, dimension});
    CopyVertexChannels(n, 1u << channel, vertexData, view);
    return out;
}

// Writes tightly packed floats into a present channel of the mesh's vertex data.
void WriteChannelFromFloats(VertexData& vertexData, int channel, const float* values, uint8_t dimension)
{
    VertexData view;
    // The const is cast away because the view takes a writable pointer; here the view is only the
    // source of the copy. The target channel keeps its own format, and the floats are converted to
    // it.
    view.MakeSingleChannelView(const_cast<float*>(values), vertexData.GetVertexCount(), channel, VertexFormatPair{kChannelFormatFloat, dimension});
    CopyVertexChannels(vertexData.GetVertexCount(), 1u << channel, view, vertexData);
}

// Caps a size at 24 bits and lets -1 through unchanged. The largest size in the table is 20, so
// the cap takes effect only if the table grows.
int ClampBits(int bits)
{
    return bits > 24 ? 24 : bits;
}
}

void CompressedMesh::GetMeshCompressionBits(int level, int* outBits)
{
    const int row = level >= 1 && level <= 3 ? level : 0;
    for (int i = 0; i < 4; ++i)
        outBits[i] = kCompressionBits[row][i];
}

// Writes one to three weights per vertex in whole 31sts with a bone index for each, plus a fourth
// index when a fourth weight is implied. No influence count is stored: the decoder ends a vertex
// when its weights reach 31 or three have been read. Weights 0.5 and 0.5 give 15 and 15; the
// missing 1 goes to the last, so 15 and 16 are stored.
void EncodeSkinWeights(const BoneWeights4* skin, uint32_t count, dynamic_array<uint32_t>& outWeights, dynamic_array<uint32_t>& outBoneIndices)
{
    for (uint32_t v = 0; v < count; ++v)
    {
        const BoneWeights4& w = skin[v];
        // The highest slot in use, not the number of non-zero weights: a zero in an earlier slot
        // is still written, which keeps the slots in order. With all four weights zero this is 0,
        // and the vertex is stored as a full 31 on its first bone.
        const int last = w.weight[3] != 0 ? 3 : w.weight[2] != 0 ? 2 : w.weight[1] != 0 ? 1 : 0;
        uint32_t sum = 0;
        bool done = false;
        for (int k = 0; k < 3 && !done; ++k)
        {
            const uint32_t q = uint32_t(31.0f * w.weight[k]);
            outWeights.push_back(q);
            outBoneIndices.push_back(uint32_t(w.boneIndex[k]));
            sum += q;
            // With all four slots in use, 0.4, 0.3, 0.2 and 0.1 give 12, 9 and 6, and the decoder
            // finds the fourth as 31 - 27 = 4. If the first three already reach 31, the decoder
            // stops at the third, so writing a fourth bone index would shift the indices of the
            // vertices after it.
            if (k == 2 && last == 3)
            {
                if (sum < 31)
                    outBoneIndices.push_back(uint32_t(w.boneIndex[3]));
                done = true;
                // A full sum also keeps the correction after the loop from adding the fourth
                // weight's share to the third.
                sum = 31; // the fourth weight is implied
                break;
            }
            if (last == k || sum >= 31)
                done = true;
        }
        // Tops up the last weight written so that the vertex reaches 31. Without it the decoder
        // would take the next vertex's weights as part of this one.
        if (sum < 31)
            outWeights.back() += 31 - sum;
    }
}

// Uses separate cursors for weights and bone indices, since a vertex with an implied fourth weight
// takes three of one and four of the other. IsValid compares neither length with the vertex count,
// so both cursors are bounded here: a missing bone index becomes 0, and vertices left when the
// weights run out keep the default set by the first loop.
void DecodeSkinWeights(const uint32_t* weights, uint32_t weightCount, const uint32_t* boneIndices, uint32_t boneIndexCount,
    BoneWeights4* outSkin, uint32_t count)
{
    uint32_t w = 0;
    uint32_t b = 0;
    for (uint32_t v = 0; v < count; ++v)
        outSkin[v] = BoneWeights4();
    for (uint32_t v = 0; v < count && w < weightCount; ++v)
    {
        BoneWeights4& out = outSkin[v];
        uint32_t sum = 0;
        int k = 0;
        for (; k < 3 && w < weightCount; ++k)
        {
            const uint32_t q = weights[w++];
            out.weight[k] = float(double(q) / 31.0);
            out.boneIndex[k] = b < boneIndexCount ? int32_t(boneIndices[b++]) : 0;
            sum += q;
            // Leaving by break keeps k below 3 even after the third weight, so the test below sees
            // k == 3 only when three weights were read and a fourth is still implied.
            if (sum > 30)
                break;
        }
        if (k == 3 && sum <= 30)
        {
            // After 12, 9 and 6 this gives 4 / 31, about 0.129, so the fourth weight also absorbs
            // the fractions cut off the other three.
            out.weight[3] = float(double(31 - sum) / 31.0);
            out.boneIndex[3] = b < boneIndexCount ? int32_t(boneIndices[b++]) : 0;
        }
    }
}

void CompressedMesh::Compress(Mesh& mesh, int level)
{
    *this = CompressedMesh();
    int bits[4];
    GetMeshCompressionBits(level, bits);
    const SharedMeshData& data = mesh.GetSharedMeshData();
    const VertexData& vertexData = data.m_VertexData;
    const uint32_t n = vertexData.GetVertexCount();

    if (vertexData.HasChannel(kShaderChannelVertex))
    {
        const dynamic_array<float> positions = ReadChannelAsFloats(vertexData, kShaderChannelVertex, 3);
        // All 3n components go in as one run, so x, y and z share one start and range, and the
        // widest spread sets the precision for all three.
        m_Vertices.PackFloats(positions.data(), int(3 * n), 0, 1, ClampBits(bits[0]), false);
    }

    // Indices: 16-bit buffers item by item; 32-bit buffers keep their width.
    const uint32_t indexCount = uint32_t(data.m_IndexBuffer.size() / data.GetIndexSize());
    if (data.m_IndexFormat == kMeshIndexFormat32)
    {
        dynamic_array<uint32_t> indices(indexCount, kMemTempAlloc);
        if (indexCount != 0)
            memcpy(indices.data(), data.m_IndexBuffer.data(), size_t(indexCount) * 4);
        m_Triangles.PackInts(indices.data(), indexCount);
    }
    else
    {
        dynamic_array<uint16_t> indices(indexCount, kMemTempAlloc);
        if (indexCount != 0)
            memcpy(indices.data(), data.m_IndexBuffer.data(), size_t(indexCount) * 2);
        m_Triangles.PackUInt16(indices.data(), indexCount);
    }

    dynamic_array<float> uvs(kMemTempAlloc);
    for (int set = 0; set < 4; ++set)
    {
        const int channel = kShaderChannelTexCoord0 + set;
        if (!vertexData.HasChannel(channel))
            continue;
        const uint8_t d = vertexData.GetChannel(channel).dimension;
        // Four bits per set: bit 2 marks it present and the low two bits hold its dimension less
        // one. Two components in set 0 and three in set 1 give 5 | 6 << 4 = 0x65.
        m_UVInfo |= uint32_t((d - 1) | 4) << (4 * set);
        const dynamic_array<float> values = ReadChannelAsFloats(vertexData, channel, d);
        // Each set is appended whole, all vertices of one set before the next, and Decompress
        // steps through the vector in that order.
        for (float value : values)
            uvs.push_back(value);
    }
    if (!uvs.empty())
        m_UV.PackFloats(uvs.data(), int(uvs.size()), 0, 1, bits[2], true);

    if (vertexData.HasChannel(kShaderChannelNormal))
    {
        const dynamic_array<float> normals = ReadChannelAsFloats(vertexData, kShaderChannelNormal, 3);
        dynamic_array<uint32_t> signs(n, kMemTempAlloc);
        for (uint32_t v = 0; v < n; ++v)
            signs[v] = normals[3 * v + 2] > 0.0f ? 1 : 0;
        // Packs x and y of each normal and steps over z. Decompress assumes unit length to get z
        // back, so a normal's own length is lost: (0, 0, 2) returns as (0, 0, 1).
        m_Normals.PackFloats(normals.data(), 2, 3 * sizeof(float), int(n), ClampBits(bits[1]), false);
        m_NormalSigns.PackInts(signs.data(), n);
    }
    if (vertexData.HasChannel(kShaderChannelTangent))
    {
        const dynamic_array<float> tangents = ReadChannelAsFloats(vertexData, kShaderChannelTangent, 4);
        dynamic_array<uint32_t> signs(size_t(n) * 2, kMemTempAlloc);
        for (uint32_t v = 0; v < n; ++v)
        {
            // Two signs per vertex, z then w. Only the sign of w survives: it is read back as 1 or
            // -1, and a w of 0 becomes -1.
            signs[2 * v] = tangents[4 * v + 2] > 0.0f ? 1 : 0;
            signs[2 * v + 1] = tangents[4 * v + 3] > 0.0f ? 1 : 0;
        }
        m_Tangents.PackFloats(tangents.data(), 2, 4 * sizeof(float), int(n), ClampBits(bits[1]), false);
        m_TangentSigns.PackInts(signs.data(), 2 * n);
    }
    if (vertexData.HasChannel(kShaderChannelColor))
    {
        const dynamic_array<float> colors = ReadChannelAsFloats(vertexData, kShaderChannelColor, 4);
        m_FloatColors.PackFloats(colors.data(), int(4 * n), 0, 1, ClampBits(bits[3]), false);
    }
    if (!data.m_BoneWeights.empty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc);
        dynamic_array<uint32_t> boneIndices(kMemTempAlloc);
        EncodeSkinWeights(data.m_BoneWeights.data(), uint32_t(data.m_BoneWeights.size()), weights, boneIndices);
        m_Weights.PackInts(weights.data(), uint32_t(weights.size()));
        m_BoneIndices.PackInts(boneIndices.data(), uint32_t(boneIndices.size()));
    }
}

bool CompressedMesh::IsValid() const
{
    // Items of bit size 0 need no data, so a small file could claim any count: counts
    // past kMaxCompressedItems are refused rather than allocated.
    const PackedBitVector* ranged[] = {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_FloatColors};
    for (const PackedBitVector* vector : ranged)
        if (!vector->IsConsistent(true) || vector->m_NumItems > kMaxCompressedItems)
            return false;
    const PackedBitVector* integers[] = {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles};
    for (const PackedBitVector* vector : integers)
        if (!vector->IsConsistent(false) || vector->m_NumItems > kMaxCompressedItems)
            return false;
    if (m_Vertices.m_NumItems % 3 != 0)
        return false;
    // The item limit above keeps n at 5,592,405 or less, so the 32-bit products 2 * n and 4 * n
    // below cannot overflow.
    const uint32_t n = m_Vertices.m_NumItems / 3;
    // No items means the channel is absent. Otherwise the counts must match exactly, because
    // Decompress reads values and signs by vertex number.
    if (m_Normals.m_NumItems != 0 && (m_Normals.m_NumItems != 2 * n || m_NormalSigns.m_NumItems != n))
        return false;
    if (m_Tangents.m_NumItems != 0 && (m_Tangents.m_NumItems != 2 * n || m_TangentSigns.m_NumItems != 2 * n))
        return false;
    if (m_FloatColors.m_NumItems != 0 && m_FloatColors.m_NumItems != 4 * n)
        return false;
    // Texture coordinates must cover every vertex of every described set.
    uint64_t uvItems = 0;
    // With m_UVInfo 0x65 and 100 vertices this asks for 200 + 300 = 500 items. A vector holding
    // more is accepted, and the surplus is not read.
    for (int set = 0; set < 4; ++set)
        if ((m_UVInfo >> (4 * set)) & 4)
            uvItems += uint64_t(((m_UVInfo >> (4 * set)) & 3) + 1) * n;
    if (m_UVInfo != 0 && m_UV.m_NumItems < uvItems)
        return false;
    // Older data without a description holds one or two sets of two components.
    if (m_UVInfo == 0 && m_UV.m_NumItems != 0 && m_UV.m_NumItems < 2 * n)
        return false;
    return true;
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    // The steps below rely on these counts without testing them again, so the check comes before
    // the writable data is fetched.
    if (!IsValid())
    {
        LogMessage("Corrupt compressed mesh", 0, "", __LINE__, 1, mesh.GetInstanceID());
        return false;
    }
    SharedMeshData& data = mesh.GetWritableSharedMeshData();

    // The width comes from the mesh, not from the packed data, so the mesh's index format must be
    // set before this call. With 16-bit indices, values are cut to their low 16 bits below.
    const uint32_t indexSize = data.GetIndexSize();
    data.m_IndexBuffer.resize_initialized(size_t(m_Triangles.m_NumItems) * indexSize, uint8_t(0));
    {
        dynamic_array<uint32_t> indices(m_Triangles.m_NumItems, kMemTempAlloc);
        m_Triangles.UnpackInts(indices.data());
        for (uint32_t i = 0; i < m_Triangles.m_NumItems; ++i)
        {
            if (indexSize == 4)
                memcpy(data.m_IndexBuffer.data() + size_t(i) * 4, &indices[i], 4);
            else
            {
                const uint16_t narrow = uint16_t(indices[i]);
                memcpy(data.m_IndexBuffer.data() + size_t(i) * 2, &narrow, 2);
            }
        }
    }

    const uint32_t n = m_Vertices.m_NumItems / 3;
    uint32_t channels = 0;
    VertexFormatPair formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = DefaultChannelFormats[c];
    if (m_Vertices.m_NumItems != 0)
        channels |= kShaderChannelMaskVertex;
    if (m_Normals.m_NumItems != 0)
        channels |= kShaderChannelMaskNormal;
    if (m_Tangents.m_NumItems != 0)
        channels |= kShaderChannelMaskTangent;
    if (m_FloatColors.m_NumItems != 0)
    {
        channels |= kShaderChannelMaskColor;
        // Colours whose range leaves 0 to 1, such as start 0 with range 2.5, get a float format so
        // that the values are kept; others use the default colour format.
        if (m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f)
            formats[kShaderChannelColor] = VertexFormatPair{kChannelFormatFloat, 4};
    }
    uint8_t uvDimensions[4] = {};
    if (m_UVInfo != 0)
    {
        for (int set = 0; set < 4; ++set)
            if ((m_UVInfo >> (4 * set)) & 4)
                uvDimensions[set] = uint8_t(((m_UVInfo >> (4 * set)) & 3) + 1);
    }
    else if (m_UV.m_NumItems != 0)
    {
        uvDimensions[0] = 2;
        // Without a description, a second set is assumed only when the count is exactly two pairs
        // per vertex; with any other count only the first pair set is read.
        if (m_UV.m_NumItems == 4 * n)
            uvDimensions[1] = 2;
    }
    for (int set = 0; set < 4; ++set)
    {
        if (uvDimensions[set] == 0)
            continue;
        channels |= 1u << (kShaderChannelTexCoord0 + set);
        formats[kShaderChannelTexCoord0 + set] = VertexFormatPair{kChannelFormatFloat, uvDimensions[set]};
    }

    // The bone weights must be sized before GetStreamsLayout is called: it chooses the skinned
    // stream layout by whether this array is empty.
    if (m_Weights.m_NumItems != 0)
        data.m_BoneWeights.resize_initialized(n);
    else
        data.m_BoneWeights.clear();
    uint32_t masks[kMaxVertexStreams];
    mesh.GetStreamsLayout(masks);
    // A fresh layout: the formats of this data, not those the mesh had.
    data.m_VertexData.Resize(0, 0, kShaderChannelsAll, masks, formats);
    data.m_VertexData.Resize(n, channels, 0, masks, formats);
    VertexData& vertexData = data.m_VertexData;
    // With no vertices the indices and the emptied vertex layout are already in place, and there
    // is no channel to fill.
    if (n == 0)
        return true;

    dynamic_array<float> values(kMemTempAlloc);
    if ((channels & kShaderChannelMaskVertex) != 0)
    {
        values.resize_uninitialized(size_t(n) * 3);
        m_Vertices.UnpackFloats(values.data(), 3, 0, 0, int(n));
        WriteChannelFromFloats(vertexData, kShaderChannelVertex, values.data(), 3);
    }
    int uvItem = 0;
    for (int set = 0; set < 4; ++set)
    {
        const uint8_t d = uvDimensions[set];
        if (d == 0)
            continue;
        values.resize_uninitialized(size_t(n) * d);
        // uvItem is the item where this set starts. For two components and then three over 100
        // vertices, the sets start at 0 and 200.
        m_UV.UnpackFloats(values.data(), d, 0, uvItem, int(n));
        WriteChannelFromFloats(vertexData, kShaderChannelTexCoord0 + set, values.data(), d);
        uvItem += d * int(n);
    }
    dynamic_array<uint32_t> signs(kMemTempAlloc);
    if ((channels & kShaderChannelMaskNormal) != 0)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        m_Normals.UnpackFloats(xy.data(), 2, 0, 0, int(n));
        signs.resize_uninitialized(m_NormalSigns.m_NumItems);
        m_NormalSigns.UnpackInts(signs.data());
        values.resize_uninitialized(size_t(n) * 3);
        for (uint32_t v = 0; v < n; ++v)
        {
            float x = xy[2 * v], y = xy[2 * v + 1];
            const float s = 1.0f - x * x - y * y;
            float z = 0.0f;
            // Quantised x and y can land just outside the unit circle, where the square root has
            // no real result. Then z stays 0 and x and y are scaled back to length 1: 0.8 and 0.7
            // give s = -0.13 and become about 0.753 and 0.659. Inside the circle, 0.6 and 0 give z
            // = 0.8.
            if (s >= 0.0f)
                z = std::sqrt(s);
            else
            {
                const float length = std::sqrt(x * x + y * y);
                x /= length;
                y /= length;
            }
            if (signs[v] == 0)
                z = -z;
            values[3 * v] = x, values[3 * v + 1] = y, values[3 * v + 2] = z;
        }
        WriteChannelFromFloats(vertexData, kShaderChannelNormal, values.data(), 3);
    }
    if ((channels & kShaderChannelMaskTangent) != 0)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        m_Tangents.UnpackFloats(xy.data(), 2, 0, 0, int(n));
        signs.resize_uninitialized(m_TangentSigns.m_NumItems);
        m_TangentSigns.UnpackInts(signs.data());
        values.resize_uninitialized(size_t(n) * 4);
        for (uint32_t v = 0; v < n; ++v)
        {
            float x = xy[2 * v], y = xy[2 * v + 1];
            // Rebuilt as for normals, but the signs come in pairs: vertex 3 uses entry 6 for z and
            // entry 7 for w.
            const float s = 1.0f - x * x - y * y;
            float z = 0.0f;
            if (s >= 0.0f)
                z = std::sqrt(s);
            else
            {
                const float length = std::sqrt(x * x + y * y);
                x /= length;
                y /= length;
            }
            if (signs[2 * v] == 0)
                z = -z;
            values[4 * v] = x, values[4 * v + 1] = y, values[4 * v + 2] = z;
            values[4 * v + 3] = signs[2 * v + 1] != 0 ? 1.0f : -1.0f;
        }
        WriteChannelFromFloats(vertexData, kShaderChannelTangent, values.data(), 4);
    }
    if ((channels & kShaderChannelMaskColor) != 0)
    {
        values.resize_uninitialized(size_t(n) * 4);
        m_FloatColors.UnpackFloats(values.data(), 4, 0, 0, int(n));
        WriteChannelFromFloats(vertexData, kShaderChannelColor, values.data(), 4);
    }
    if (m_Weights.m_NumItems != 0)
    {
        dynamic_array<uint32_t> weights(m_Weights.m_NumItems, kMemTempAlloc);
        // Sized by its own count, since the skin coding stores more bone indices than weights
        // wherever a fourth influence is implied.
        dynamic_array<uint32_t> boneIndices(m_BoneIndices.m_NumItems, kMemTempAlloc);
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(boneIndices.data());
        DecodeSkinWeights(weights.data(), m_Weights.m_NumItems, boneIndices.data(), m_BoneIndices.m_NumItems,
            data.m_BoneWeights.data(), n);
    }
    return true;
}
