/*
 * Groups vertices that agree in the compared channels and renumbers them. WeldVertexData describes
 * a mesh's channels as WeldChannels and hands them to WeldVertices, which sorts the vertices along
 * one direction, compares each unassigned vertex with the run after it, and then orders the groups
 * by their lowest vertex index to fill kept and remap. Equality is tested against the vertex that
 * started the group, not between all its members.
 */
#include "Runtime/meshes/VertexWelding.h"

#include "Runtime/meshes/VertexData.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

namespace
{
struct WeldKey
{
    float key;
    uint32_t vertex;
};

struct WeldGroup
{
    uint32_t representative;
    uint32_t group;
};

const uint8_t* WeldElement(const WeldChannel& channel, uint32_t vertex)
{
    return static_cast<const uint8_t*>(channel.data) + channel.stride * vertex;
}

bool WeldEqual(const WeldChannel* channels, size_t channelCount, uint32_t a, uint32_t b, bool& reportedUnsupported)
{
    for (size_t i = 0; i < channelCount; ++i)
    {
        const WeldChannel& channel = channels[i];
        const uint8_t* pa = WeldElement(channel, a);
        const uint8_t* pb = WeldElement(channel, b);
        if (channel.kind == WeldChannel::kFloats)
        {
            float sum = 0.0f;
            for (uint64_t k = 0; k < channel.count; ++k)
            {
                float fa, fb;
                std::memcpy(&fa, pa + k * sizeof(float), sizeof(float));
                std::memcpy(&fb, pb + k * sizeof(float), sizeof(float));
                sum += (fa - fb) * (fa - fb);
            }
            // The tolerance bounds the distance of the whole vector, not of each component:
            // differences of 3 and 4 with tolerance 5 give 25 <= 25 and count as equal. The
            // negated test makes a NaN sum count as different.
            if (!(sum <= channel.tolerance * channel.tolerance))
                return false;
        }
        else if (channel.kind == WeldChannel::kBytes2 || channel.kind == WeldChannel::kBytes4)
        {
            if (std::memcmp(pa, pb, size_t(channel.count)) != 0)
                return false;
        }
        else if (!reportedUnsupported)
        {
            // Counted as equal; reported once per weld rather than once per comparison.
            LogMessage("Unsupported channel type in WeldVertices", 0, "", __LINE__, 1);
            reportedUnsupported = true;
        }
    }
    return true;
}
}

void WeldVertices(const WeldChannel* channels, size_t channelCount, uint32_t vertexCount, dynamic_array<uint32_t>& kept,
    dynamic_array<uint32_t>& remap)
{
    if (channelCount == 0 || channels[0].kind != WeldChannel::kFloats || channels[0].count != 3)
    {
        LogMessage("WeldVertices expects float3 positions as first channel", 0, "", __LINE__, 1);
        return;
    }
    const WeldChannel& positions = channels[0];
    const float radius = positions.tolerance;

    // Vertices sorted along a fixed unit direction: equal vertices lie within the
    // radius of each other on it, so only a short run after each needs comparing.
    dynamic_array<WeldKey> keys(vertexCount, kMemTempAlloc);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        float p[3];
        std::memcpy(p, WeldElement(positions, v), sizeof(p));
        keys[v] = WeldKey{0.5546361f * p[0] + 0.5866002f * p[1] + 0.5901517f * p[2], v};
    }
    // std::sort is not stable, so the vertex index settles equal keys and the same input gives the
    // same groups.
    std::sort(keys.begin(), keys.end(), [](const WeldKey& a, const WeldKey& b) {
        return a.key < b.key || (a.key == b.key && a.vertex < b.vertex);
    });

    dynamic_array<uint32_t> groupOf(vertexCount, kMemTempAlloc);
    dynamic_array<uint8_t> assigned(vertexCount, kMemTempAlloc);
    std::fill(assigned.begin(), assigned.end(), uint8_t(0));
    dynamic_array<WeldGroup> groups(kMemTempAlloc);
    bool reportedUnsupported = false;
    uint32_t group = 0;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const uint32_t start = keys[i].vertex;
        if (assigned[start] != 0)
            continue;
        uint32_t representative = start;
        assigned[start] = 1;
        groupOf[start] = group;
        // Candidates are compared with start alone, so matches do not chain: with radius 1 and
        // keys 0, 0.8 and 1.6, the second vertex can join the first, while the third is out of
        // reach and starts a group of its own.
        for (uint32_t j = i + 1; j < vertexCount && keys[j].key - keys[i].key <= radius; ++j)
        {
            const uint32_t candidate = keys[j].vertex;
            if (!WeldEqual(channels, channelCount, candidate, start, reportedUnsupported))
                continue;
            assigned[candidate] = 1;
            groupOf[candidate] = group;
            representative = std::min(representative, candidate);
        }
        groups.push_back(WeldGroup{representative, group});
        ++group;
    }

    // Groups were numbered in key order. Sorting by lowest member puts kept in vertex order, and
    // positionOfGroup turns old numbers into new ones: groups 0 and 1 with representatives 5 and 2
    // give kept {2, 5}, so members of group 0 get remap 1.
    std::sort(groups.begin(), groups.end(), [](const WeldGroup& a, const WeldGroup& b) {
        return a.representative < b.representative || (a.representative == b.representative && a.group < b.group);
    });
    dynamic_array<uint32_t> positionOfGroup(groups.size(), kMemTempAlloc);
    kept.resize_uninitialized(groups.size());
    for (size_t k = 0; k < groups.size(); ++k)
    {
        kept[k] = groups[k].representative;
        positionOfGroup[groups[k].group] = uint32_t(k);
    }
    remap.resize_uninitialized(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        remap[v] = positionOfGroup[groupOf[v]];
}

void WeldVertexData(const VertexData& vertexData, const uint32_t* ids, size_t idCount, float tolerance, dynamic_array<uint32_t>& kept,
    dynamic_array<uint32_t>& remap)
{
    WeldChannel channels[kShaderChannelCount + 1];
    size_t count = 0;
    // Channels are added in ascending order, so the lowest present one becomes channels[0], which
    // WeldVertices requires to be three floats and sorts by.
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!vertexData.HasChannel(c))
            continue;
        const ChannelInfo& info = vertexData.GetChannel(c);
        WeldChannel& channel = channels[count++];
        // The format number serves directly as the WeldChannel kind, so the two numberings must
        // agree: a colour, format 2 with 4 components, becomes kBytes2 and has its 4 bytes
        // compared.
        channel.kind = info.format;
        channel.count = info.dimension;
        channel.data = vertexData.GetDataPtr() != nullptr ? vertexData.GetChannelPointer(c) : nullptr;
        channel.stride = vertexData.GetChannelStride(c);
        channel.tolerance = tolerance;
    }
    const uint32_t vertexCount = vertexData.GetVertexCount();
    if (ids != nullptr && idCount == vertexCount)
    {
        WeldChannel& channel = channels[count++];
        channel.kind = WeldChannel::kBytes4;
        channel.count = 4;
        channel.data = ids;
        channel.stride = sizeof(uint32_t);
        channel.tolerance = 0.0f;
    }
    // Without data the outputs stay as they were. With zero vertices no element is read, so null
    // data may go on to WeldVertices.
    if (vertexData.GetDataPtr() == nullptr && vertexCount != 0)
        return;
    WeldVertices(channels, count, vertexCount, kept, remap);
}
