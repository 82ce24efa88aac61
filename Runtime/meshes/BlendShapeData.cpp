/*
 * Stores blend shape frames as sparse vertex deltas and expands them back to dense arrays. A
 * channel names a run of consecutive shapes, a shape names a run of consecutive vertices, and
 * fullWeights runs parallel to shapes. Frames are therefore appended at the end, and
 * DropFramesOutside rebuilds the shape, weight and channel arrays together to keep these ranges in
 * step.
 */
#include "Runtime/meshes/BlendShapeData.h"

#include "Runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// Deltas no longer than this count as zero. A vertex is left out of a frame when its position,
// normal and tangent deltas are all that short.
constexpr float kBlendShapeDeltaEpsilon = 1e-5f;

bool IsSignificantDelta(const Vector3f* deltas, uint32_t i)
{
    return deltas != nullptr && Magnitude(deltas[i]) > kBlendShapeDeltaEpsilon;
}
}

// Hashes the bytes of the name without the terminating null. AddFrame stores this value in the
// channel, so hashes passed to FindBlendShapeChannelByHash must be made the same way.
uint32_t ComputeBlendShapeNameHash(const char* name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name, strlen(name)));
}

// Names that share a hash are not told apart: the first such channel is returned.
int FindBlendShapeChannelByHash(const BlendShapeData& data, uint32_t hash)
{
    for (size_t i = 0; i < data.channels.size(); ++i)
        if (data.channels[i].nameHash == hash)
            return int(i);
    return -1;
}

BlendShapeData::BlendShapeData(MemoryLabel label)
    : vertices(label)
    , shapes(label)
    , channels(label)
    , fullWeights(label)
{
}

int BlendShapeData::GetChannelIndex(const char* name) const
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (strcmp(channels[i].name.c_str(), name) == 0)
            return int(i);
    return -1;
}

// Both size and name are checked, and the weight compared, before the first resize, which is what
// leaves the data untouched on a refusal.
const char* BlendShapeData::AddFrame(const char* name, float weight, const Vector3f* positions, const Vector3f* normals,
    const Vector3f* tangents, uint32_t count, uint32_t vertexCount)
{
    if (count != vertexCount)
        return "AddBlendShape() input arrays size must match mesh vertex count";
    int channel;
    uint32_t shapeIndex;
    const int existing = GetChannelIndex(name);
    if (channels.empty())
    {
        channel = 0;
        shapeIndex = 0;
    }
    else if (existing < 0)
    {
        const MeshBlendShapeChannel& last = channels.back();
        channel = int(channels.size());
        // A new channel starts right behind the last one's frames: with frameIndex 2 and
        // frameCount 3 there, the new frame is shape 5.
        shapeIndex = uint32_t(last.frameIndex + last.frameCount);
    }
    else if (existing != int(channels.size()) - 1)
        return "Blend shape name already exists";
    else
    {
        // Just the last channel can take more frames, since a frame added to an earlier one would
        // have to be inserted in the middle of its neighbours' shapes.
        channel = existing;
        const MeshBlendShapeChannel& last = channels.back();
        shapeIndex = uint32_t(last.frameIndex + last.frameCount);
        // Weights must rise strictly within a channel: after 50, another 50 is refused and 100
        // accepted. Written as a negation, the test refuses NaN as well.
        if (!(weight > fullWeights[shapeIndex - 1]))
            return "Blend shape frame weight must be greather than previous frame weight";
    }
    if (channel == int(channels.size()))
        channels.resize_initialized(channels.size() + 1);

    shapes.resize_initialized(shapeIndex + 1);
    fullWeights.resize_initialized(shapeIndex + 1);
    MeshBlendShape& shape = shapes[shapeIndex];
    shape = MeshBlendShape();
    shape.firstVertex = uint32_t(vertices.size());
    for (uint32_t i = 0; i < count; ++i)
    {
        const bool normal = IsSignificantDelta(normals, i);
        const bool tangent = IsSignificantDelta(tangents, i);
        // One significant delta is enough to store the vertex with all three, so `positions` must
        // be valid even where just a normal or tangent changes.
        if (!IsSignificantDelta(positions, i) && !normal && !tangent)
            continue;
        BlendShapeVertex entry;
        entry.vertex = positions[i];
        entry.normal = normals != nullptr ? normals[i] : Vector3f::zero;
        entry.tangent = tangents != nullptr ? tangents[i] : Vector3f::zero;
        entry.index = i;
        vertices.push_back(entry);
        shape.hasNormals |= normal;
        shape.hasTangents |= tangent;
        ++shape.vertexCount;
    }
    fullWeights[shapeIndex] = weight;
    MeshBlendShapeChannel& target = channels[channel];
    target.name.Assign(name);
    target.nameHash = ComputeBlendShapeNameHash(name);
    // The first frame fixes where the channel starts; later frames keep that index and raise the
    // count.
    target.frameIndex = int32_t(target.frameCount == 0 ? shapeIndex : uint32_t(target.frameIndex));
    target.frameCount += 1;
    return nullptr;
}

// `channel` and `frame` are used as indices unchecked, so the caller must pass ones that exist.
void BlendShapeData::GetFrameVertices(int channel, int frame, Vector3f* positions, Vector3f* normals, Vector3f* tangents,
    uint32_t vertexCount) const
{
    // Vertices absent from the sparse frame have no delta, so the outputs are zeroed before the
    // stored entries are written over them.
    for (Vector3f* out : {positions, normals, tangents})
        if (out != nullptr)
            for (uint32_t i = 0; i < vertexCount; ++i)
                out[i] = Vector3f::zero;
    const MeshBlendShape& shape = shapes[size_t(channels[channel].frameIndex + frame)];
    for (uint32_t k = 0; k < shape.vertexCount; ++k)
    {
        const BlendShapeVertex& entry = vertices[shape.firstVertex + k];
        // The caller's arrays may be shorter than the vertex indices stored in the frame; such
        // entries are skipped rather than written past the end.
        if (entry.index >= vertexCount)
            continue;
        if (positions != nullptr)
            positions[entry.index] = entry.vertex;
        if (normals != nullptr && shape.hasNormals)
            normals[entry.index] = entry.normal;
        if (tangents != nullptr && shape.hasTangents)
            tangents[entry.index] = entry.tangent;
    }
}

void BlendShapeData::Clear()
{
    vertices.Deallocate();
    shapes.Deallocate();
    channels.Deallocate();
    fullWeights.Deallocate();
}

bool BlendShapeData::DropFramesOutside(uint32_t vertexCount)
{
    // Weights are read by shape index below, so their count is first made equal to that of the
    // shapes; a mismatch already counts as a change.
    bool kept = fullWeights.size() == shapes.size();
    if (!kept)
        fullWeights.resize_initialized(shapes.size());
    dynamic_array<bool> bad(shapes.size(), false, kMemTempAlloc);
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const MeshBlendShape& shape = shapes[s];
        // The sum is taken in 64 bits, because a large firstVertex plus vertexCount could wrap
        // around in 32 bits and appear to fit.
        if (uint64_t(shape.firstVertex) + shape.vertexCount > vertices.size())
        {
            bad[s] = true;
            continue;
        }
        for (uint32_t k = 0; k < shape.vertexCount && !bad[s]; ++k)
            bad[s] = vertices[shape.firstVertex + k].index >= vertexCount;
    }
    // Channel frame ranges outside the shapes are dropped whole.
    dynamic_array<MeshBlendShapeChannel> keptChannels(channels.get_memory_label());
    dynamic_array<MeshBlendShape> keptShapes(shapes.get_memory_label());
    dynamic_array<float> keptWeights(fullWeights.get_memory_label());
    for (const MeshBlendShapeChannel& channel : channels)
    {
        if (channel.frameIndex < 0 || channel.frameCount < 0 || uint64_t(channel.frameIndex) + uint64_t(channel.frameCount) > shapes.size())
        {
            kept = false;
            continue;
        }
        MeshBlendShapeChannel copy = channel;
        // Frames are renumbered as they are copied. With channel A on shapes 0 and 1, B on shape 2
        // and shape 0 bad, A becomes index 0 with one frame and B index 1.
        copy.frameIndex = int32_t(keptShapes.size());
        copy.frameCount = 0;
        for (int32_t f = 0; f < channel.frameCount; ++f)
        {
            const size_t s = size_t(channel.frameIndex + f);
            if (bad[s])
            {
                kept = false;
                continue;
            }
            keptShapes.push_back(shapes[s]);
            keptWeights.push_back(fullWeights[s]);
            ++copy.frameCount;
        }
        if (copy.frameCount != 0)
            keptChannels.push_back(copy);
    }
    // Also notices shapes that no channel refers to, which the loop above does not visit.
    if (keptShapes.size() != shapes.size())
        kept = false;
    if (!kept)
    {
        // The vertices stay as they are, entries of dropped frames included, so firstVertex in the
        // kept shapes remains valid.
        channels.swap(keptChannels);
        shapes.swap(keptShapes);
        fullWeights.swap(keptWeights);
    }
    return kept;
}
