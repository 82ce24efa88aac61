/*
 * Turns lists of one-byte stream kinds into the byte layout of a particle vertex and fills the
 * extra per-particle data that the layout describes. The list functions store, read back and end
 * such lists. BuildParticleVertexLayout resolves a list, adds up strides, packs kinds other than
 * position, normal, tangent and colour into texture coordinates, and hashes the result.
 * WriteParticleExtraStreams then walks a list with the same float limit and writes one packed
 * record per particle, so both must agree on order, component counts and skipped kinds.
 */
#include "Modules/particles/renderer/ParticleVertexStreams.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <xxhash.h>

#include <cstring>

namespace
{
// Changing this seed changes each layout hash, so hashes kept from before would no longer match.
constexpr uint32_t kLayoutHashSeed = 0x8f37154bu;
// Added to a particle's own seed before the stream randoms are drawn, which shifts them away from
// draws made with the bare seed.
constexpr uint32_t kStreamRandomSalt = 1068538453u;

// Components of kinds 0 to 44.
constexpr uint8_t kComponents[kMaxParticleStreams] = {
    3, 3, 4, 4, // Position, Normal, Tangent, Color
    2, 2, 2, 2, // UV to UV4
    1, 1, 3, 1, // SheetBlend, SheetFrame, Center, VertexIndex
    1, 2, 3, // sizes
    1, 3, 1, 3, // rotations and their speeds
    3, 1, 1, 1, // Velocity, Speed, NormalizedAge, InverseStartLifetime
    1, 2, 3, 4, // fixed randoms
    1, 2, 3, 4, // age randoms
    1, 2, 3, 4, // custom data 1
    1, 2, 3, 4, // custom data 2
    1, 2, 3, // accumulated noise
    1, 2, 3, // latest noise
};

void LogUnexpectedStream(int id)
{
    LogMessage(FormatString("Unexpected Particle System vertex stream (%d)", id).c_str(), 0, "", 0, 1);
}

// Walks a list up to End and at most 45 entries.
template<typename Fn>
void ForEachStream(const uint8_t* list, Fn&& fn)
{
    // The count limit is tested before the entry is read, so a list without an end marker still
    // stops. Entries above the end marker do not stop the walk and reach fn, which has to handle
    // them.
    for (int i = 0; i < kMaxParticleStreams && list[i] != kParticleStreamEnd; ++i)
        fn(int(list[i]));
}

inline void WriteFloat(uint8_t* at, float value)
{
    // Copying the bytes works at any address and avoids writing through a float pointer into a
    // byte buffer.
    std::memcpy(at, &value, sizeof(float));
}

float SizeComponent(const ParticleArrays& arrays, size_t i, int axis)
{
    const bool current = arrays.hasCurrentSize != 0;
    // Without per-axis sizes the x size answers for each axis, so a size of 2 is streamed as 2, 2,
    // 2 and the y and z arrays are not read.
    const int a = arrays.has3DSize ? axis : 0;
    return current ? arrays.currentSize[a][i] : arrays.startSize[a][i];
}

// Values of one extra kind for particle i, in out (as many as its components).
void StreamValues(int id, const ParticleArrays& arrays, size_t i, bool rotation3D, float frameCount, const float* sheetFrames, float out[4])
{
    switch (id)
    {
        case kParticleStreamSheetBlend:
        case kParticleStreamSheetFrame:
        {
            // With 16 frames and a sheet position of 0.3, x is 4.8: the frame kind gets 4.8 with
            // its fraction, the blend kind only the 0.8 past the whole frame. Without sheet
            // positions both are 0.
            const float x = sheetFrames != nullptr ? sheetFrames[i] * frameCount : 0.0f;
            out[0] = id == kParticleStreamSheetFrame ? x : x - float(int64_t(x));
            return;
        }
        case kParticleStreamSizeX:
        case kParticleStreamSizeXY:
        case kParticleStreamSizeXYZ:
            // Fills three values even for the one- and two-component kinds; out has room for four
            // and the caller copies just the components of the kind.
            for (int k = 0; k < 3; ++k)
                out[k] = SizeComponent(arrays, i, k);
            return;
        case kParticleStreamRotation:
            // The single-angle kind takes the z axis, the one that is read whether or not
            // rotation3D is set.
            out[0] = arrays.rotation[2][i];
            return;
        case kParticleStreamRotation3D:
            out[0] = rotation3D ? arrays.rotation[0][i] : 0.0f;
            out[1] = rotation3D ? arrays.rotation[1][i] : 0.0f;
            out[2] = arrays.rotation[2][i];
            return;
        case kParticleStreamRotationSpeed:
            out[0] = arrays.hasAngularVelocity ? arrays.angularVelocity[2][i] : 0.0f;
            return;
        case kParticleStreamRotationSpeed3D:
        {
            // The speed arrays are read only when the system keeps them; x and y also need
            // rotation3D, so a flat rotation streams 0, 0, z.
            const bool has = arrays.hasAngularVelocity != 0;
            out[0] = has && rotation3D ? arrays.angularVelocity[0][i] : 0.0f;
            out[1] = has && rotation3D ? arrays.angularVelocity[1][i] : 0.0f;
            out[2] = has ? arrays.angularVelocity[2][i] : 0.0f;
            return;
        }
        case kParticleStreamNormalizedAge:
            // Age is stored as 0 to 100 and streamed as 0 to 1, so 25 becomes 0.25.
            out[0] = arrays.agePercent[i] * 0.01f;
            return;
        case kParticleStreamInverseStartLifetime:
            out[0] = arrays.invStartLifetime[i];
            return;
        default:
            break;
    }
    // This and the two range tests below rely on the kinds of a group having consecutive numbers,
    // in the order of kComponents. Inserting a kind inside a group must keep both in step.
    if (id >= kParticleStreamFixedRandomX && id <= kParticleStreamAgeRandomXYZW)
    {
        uint32_t base = arrays.randomSeed[i] + kStreamRandomSalt;
        // The age is folded into the seed in steps of 1/100000 percent: at 50 percent, 5000000 is
        // added. The value therefore changes as the particle ages, while the fixed randoms stay
        // the same for its whole life. Unsigned addition may wrap, which is harmless here.
        if (id >= kParticleStreamAgeRandomX)
            base += uint32_t(int32_t(arrays.agePercent[i] * 100000.0f));
        // Component k depends on base + k alone, so the one-component kind gives the same value as
        // the x of the four-component kind.
        for (int k = 0; k < 4; ++k)
            out[k] = ParticleStreamRandom(base + uint32_t(k));
        return;
    }
    if (id >= kParticleStreamCustomData1X && id <= kParticleStreamCustomData2XYZW)
    {
        const bool first = id <= kParticleStreamCustomData1XYZW;
        const bool present = first ? arrays.hasCustomData1 != 0 : arrays.hasCustomData2 != 0;
        const ParticleArrays::FloatStream* data = first ? arrays.customData1 : arrays.customData2;
        // Streams the system does not keep are written as zeros, so the record's size and offsets
        // stay the same either way.
        for (int k = 0; k < 4; ++k)
            out[k] = present ? data[k][i] : 0.0f;
        return;
    }
    if (id >= kParticleStreamNoiseAccumulatedX && id <= kParticleStreamNoiseLatestXYZ)
    {
        const bool accumulated = id <= kParticleStreamNoiseAccumulatedXYZ;
        const bool present = accumulated ? arrays.hasNoiseStreamA != 0 : arrays.hasNoiseStreamB != 0;
        const ParticleArrays::FloatStream* data = accumulated ? arrays.noiseStreamA : arrays.noiseStreamB;
        for (int k = 0; k < 3; ++k)
            out[k] = present ? data[k][i] : 0.0f;
    }
}
}

int GetParticleStreamComponents(int id)
{
    // The end marker and unknown kinds give 0 components, so they never index past the table.
    return id >= 0 && id < kMaxParticleStreams ? kComponents[id] : 0;
}

void SetDefaultParticleVertexStreams(uint8_t list[kParticleStreamListSize])
{
    // Clears the bytes after the end marker too, so lists with equal entries are equal byte for
    // byte.
    std::memset(list, 0, kParticleStreamListSize);
    const uint8_t defaults[5] = { kParticleStreamPosition, kParticleStreamNormal, kParticleStreamColor, kParticleStreamUV, kParticleStreamEnd };
    std::memcpy(list, defaults, sizeof(defaults));
}

void SetParticleVertexStreams(uint8_t list[kParticleStreamListSize], const int32_t* values, int32_t count)
{
    std::memset(list, 0, kParticleStreamListSize);
    // A count of zero stores Position alone, while a negative count falls through and stores an
    // empty list.
    if (count == 0)
    {
        list[0] = kParticleStreamPosition;
        list[1] = kParticleStreamEnd;
        return;
    }
    const int32_t kept = count < 0 ? 0 : (count > kMaxParticleStreams ? kMaxParticleStreams : count);
    // Kinds are narrowed to a byte without a check. A byte above the end marker is kept and gets
    // reported when the layout is built; an end marker among the values cuts the list short for
    // the walks here.
    for (int32_t i = 0; i < kept; ++i)
        list[i] = uint8_t(values[i]);
    list[kept] = kParticleStreamEnd;
}

int CountParticleVertexStreams(const uint8_t list[kParticleStreamListSize])
{
    int count = 0;
    // A list with no end marker counts as kMaxParticleStreams entries.
    while (count < kMaxParticleStreams && list[count] != kParticleStreamEnd)
        ++count;
    return count;
}

int GetParticleVertexStreams(const uint8_t list[kParticleStreamListSize], int32_t* out, int capacity)
{
    const int count = CountParticleVertexStreams(list);
    // A short capacity cuts the copy and a negative one copies nothing. The result is the number
    // written, without an end marker, so it can be less than the list's count.
    const int written = capacity < count ? (capacity < 0 ? 0 : capacity) : count;
    for (int i = 0; i < written; ++i)
        out[i] = list[i];
    return written;
}

void BuildParticleVertexStreamsFromMask(uint8_t list[kParticleStreamListSize], int32_t mask)
{
    // One row per mask bit, with the end marker as filler for unused columns. Mask 9 sets bits 0
    // and 3 and gives Position, Color. Kinds come out in bit order, which becomes their order in
    // the record.
    static const uint8_t kBits[14][3] = {
        { kParticleStreamPosition, kParticleStreamEnd, kParticleStreamEnd },
        { kParticleStreamNormal, kParticleStreamEnd, kParticleStreamEnd },
        { kParticleStreamTangent, kParticleStreamEnd, kParticleStreamEnd },
        { kParticleStreamColor, kParticleStreamEnd, kParticleStreamEnd },
        { kParticleStreamUV, kParticleStreamUV2, kParticleStreamEnd },
        { kParticleStreamUV2, kParticleStreamSheetBlend, kParticleStreamSheetFrame },
        { kParticleStreamCenter, kParticleStreamVertexIndex, kParticleStreamEnd },
        { kParticleStreamSizeXYZ, kParticleStreamSizeX, kParticleStreamEnd },
        { kParticleStreamRotation3D, kParticleStreamRotation, kParticleStreamEnd },
        { kParticleStreamVelocity, kParticleStreamCustomData1X, kParticleStreamEnd },
        { kParticleStreamNormalizedAge, kParticleStreamInverseStartLifetime, kParticleStreamEnd },
        { kParticleStreamCustomData1XYZW, kParticleStreamEnd, kParticleStreamEnd },
        { kParticleStreamCustomData2XYZW, kParticleStreamEnd, kParticleStreamEnd },
        { uint8_t(kParticleStreamFixedRandomX + 2), kParticleStreamAgeRandomX, kParticleStreamEnd },
    };
    std::memset(list, 0, kParticleStreamListSize);
    int n = 0;
    for (int bit = 0; bit < 14; ++bit)
    {
        if ((mask & (1 << bit)) == 0)
            continue;
        for (uint8_t id : kBits[bit])
            if (id != kParticleStreamEnd && n < kMaxParticleStreams)
                list[n++] = id;
    }
    list[n] = kParticleStreamEnd;
}

void TerminateParticleVertexStreams(uint8_t list[kParticleStreamListSize])
{
    for (int i = 0; i < kParticleStreamListSize; ++i)
        if (list[i] == kParticleStreamEnd)
            return;
    // Reached only when no slot holds the marker; the last entry the walks would not read is
    // overwritten, so no kind within the limit is lost.
    list[kMaxParticleStreams] = kParticleStreamEnd;
}

namespace
{
// Step 1: the list in use. A custom list gets Position first whether or not it
// lists it, and keeps its other kinds in order.
void ResolveStreams(const ParticleVertexLayoutInput& input, uint8_t out[kParticleStreamListSize])
{
    // A custom list of Color, Position, UV resolves to Position, Color, UV. If the custom flag is
    // set without a list, or mesh mode has no mesh, the later branches supply a built-in list
    // instead.
    std::memset(out, 0, kParticleStreamListSize);
    int n = 0;
    if (input.useCustomVertexStreams && input.customStreams != nullptr)
    {
        out[n++] = kParticleStreamPosition;
        ForEachStream(input.customStreams, [&](int id) {
            if (id != kParticleStreamPosition && n < kMaxParticleStreams)
                out[n++] = uint8_t(id);
        });
    }
    else if (input.renderMode == kParticleRenderModeMesh && input.hasMesh)
    {
        out[n++] = kParticleStreamPosition;
        if (input.meshHasNormals)
            out[n++] = kParticleStreamNormal;
        out[n++] = kParticleStreamColor;
        for (int uv = 0; uv < input.meshUVCount && uv < 4; ++uv)
            out[n++] = uint8_t(kParticleStreamUV + uv);
        if (input.meshHasTangents)
            out[n++] = kParticleStreamTangent;
    }
    else
    {
        const uint8_t defaults[4] = { kParticleStreamPosition, kParticleStreamNormal, kParticleStreamColor, kParticleStreamUV };
        for (uint8_t id : defaults)
            out[n++] = id;
    }
    out[n] = kParticleStreamEnd;
}
}

void BuildParticleVertexLayout(const ParticleVertexLayoutInput& input, ParticleVertexLayout& layout)
{
    // Strides, masks and counters below are added to, so a layout that is used again must start
    // from its defaults.
    layout = ParticleVertexLayout();
    uint8_t resolved[kParticleStreamListSize];
    ResolveStreams(input, resolved);
    // Has to stay the same condition as in ResolveStreams, since it decides how the resolved kinds
    // are packed.
    const bool custom = input.useCustomVertexStreams && input.customStreams != nullptr;
    // The second mesh UV gets a four-float channel although its kind counts two floats. These 8
    // bytes make up the difference: two UVs take 2 + 4 floats, 24 bytes, from 16 counted plus 8.
    if (!custom && input.renderMode == kParticleRenderModeMesh && input.hasMesh && input.meshUVCount >= 2)
        layout.vertexStride = 8;

    // Step 2: sizes and channels; the kept kinds go into the resolved list.
    int n = 0;
    // c holds the floats waiting for a channel and t the channels closed so far; the kinds' bytes
    // lie one after another, so a channel may span several kinds.
    int c = 0;
    int t = 0;
    int extraFloats = 0;
    const auto closeChannel = [&](int dimension) {
        // The index is held at the fourth texture coordinate, so no channel beyond it can be
        // touched.
        const int channel = kShaderChannelTexCoord0 + (t < 3 ? t : 3);
        layout.channels[channel] = VertexFormatPair { kChannelFormatFloat, uint8_t(dimension) };
        layout.channelMask |= 1u << channel;
        ++t;
    };
    ForEachStream(resolved, [&](int id) {
        // An unknown kind stays in the resolved list (and so in its hash) with no bytes
        // and no channel: every writer pass over the list reports it again.
        if (id > kParticleStreamEnd)
        {
            LogUnexpectedStream(id);
            layout.resolvedStreams[n++] = uint8_t(id);
            return;
        }
        switch (id)
        {
            case kParticleStreamPosition:
                layout.vertexStride += 12;
                layout.channels[kShaderChannelVertex] = VertexFormatPair { kChannelFormatFloat, 3 };
                layout.channelMask |= kShaderChannelMaskVertex;
                break;
            case kParticleStreamNormal:
                layout.vertexStride += 12;
                layout.channels[kShaderChannelNormal] = VertexFormatPair { kChannelFormatFloat, 3 };
                layout.channelMask |= kShaderChannelMaskNormal;
                break;
            case kParticleStreamTangent:
                layout.vertexStride += 16;
                layout.channels[kShaderChannelTangent] = VertexFormatPair { kChannelFormatFloat, 4 };
                layout.channelMask |= kShaderChannelMaskTangent;
                break;
            case kParticleStreamColor:
                layout.vertexStride += 4;
                layout.channels[kShaderChannelColor] = VertexFormatPair { kChannelFormatColor, 4 };
                layout.channelMask |= kShaderChannelMaskColor;
                break;
            default:
            {
                const int components = GetParticleStreamComponents(id);
                // Past four four-float texture coordinates there is no channel left:
                // the kind is left out of the layout and so of the writers' list.
                const int taken = custom ? components : 4;
                // Returning skips this kind only. With 14 floats taken, a three-float kind is left
                // out but a two-float kind after it still fits.
                if (extraFloats + taken > kMaxParticleExtraFloats)
                    return;
                extraFloats += taken;
                layout.extraStreamsStride = uint16_t(layout.extraStreamsStride + 4 * components);
                if (id >= kParticleStreamUV && id <= kParticleStreamUV4)
                    ++layout.uvStreamCount;
                if (id >= kParticleStreamNoiseAccumulatedX && id <= kParticleStreamNoiseAccumulatedXYZ)
                    layout.usesNoiseAccumulatedStream = true;
                if (id >= kParticleStreamNoiseLatestX && id <= kParticleStreamNoiseLatestXYZ)
                    layout.usesNoiseLatestStream = true;
                if (components == 4)
                {
                    // A four-float kind closes a channel without touching c. A two-float kind
                    // followed by this one is 6 floats: one channel of 4 now, and the 2 waiting
                    // ones closed after the walk.
                    closeChannel(4);
                }
                else
                {
                    c += custom ? components : 4;
                    if (c >= 4)
                    {
                        // Custom kinds share channels: 3 floats then 2 make 5, closing one channel
                        // of 4 and leaving 1. Built-in lists count each UV as 4, so each closes
                        // its own channel, two floats wide except the second.
                        closeChannel(custom ? 4 : (t == 1 ? 4 : 2));
                        c -= 4;
                    }
                }
                break;
            }
        }
        layout.resolvedStreams[n++] = uint8_t(id);
    });
    layout.resolvedStreams[n] = kParticleStreamEnd;
    // The leftover floats, 1 to 3 of them, get a narrower last channel.
    if (c > 0)
        closeChannel(c);
    // For the default list this is 12 + 12 + 4 bytes plus 8 for the UV, 36 in all.
    layout.vertexStride = uint16_t(layout.vertexStride + layout.extraStreamsStride);
    BuildInterleavedChannelLayout(int32_t(layout.channelMask), layout.channels, layout.channelLayout);
    // Without a cache the layout is still filled, but vertexFormat keeps its default.
    if (VertexFormatCache* cache = GetVertexFormatCache())
        layout.vertexFormat = cache->GetVertexFormat(layout.channelLayout);
    // The whole array is hashed, bytes after the end marker included, so equal lists hash alike
    // only because the reset above leaves the same bytes there.
    layout.vertexLayoutHash = XXH32(layout.resolvedStreams, kParticleStreamListSize, kLayoutHashSeed);
}

// One xorshift step over a state made from s, with no state kept between calls, so a seed gives
// the same value on each call. The low 23 bits are divided by 8388607, so the result runs from 0
// to 1 with both ends included.
float ParticleStreamRandom(uint32_t s)
{
    const uint32_t x = s;
    const uint32_t w = 0x6ab51b9du * s + 0x714acb3fu;
    const uint32_t t = x ^ (x << 11);
    const uint32_t r = w ^ (w >> 19) ^ t ^ (t >> 8);
    return float(r & 0x7fffffu) * 1.1920930376163597e-07f;
}

void WriteParticleExtraStreams(const uint8_t list[kParticleStreamListSize], uint8_t* buffer, size_t recordSize, bool rotation3D, const float* frameCount,
    const ParticleArrays& arrays, const float* sheetFrames, ParticleStreamSlots& slots)
{
    // Slots left over from an earlier call must not survive, since a null slot means the kind has
    // no place for a geometry writer to fill.
    for (uint8_t*& slot : slots.slots)
        slot = nullptr;
    const size_t count = arrays.GetParticleCount();
    const float frames = frameCount != nullptr ? *frameCount : 0.0f;
    size_t offset = 0;
    int extraFloats = 0;
    ForEachStream(list, [&](int id) {
        if (id > kParticleStreamEnd)
        {
            LogUnexpectedStream(id);
            return;
        }
        if (IsFixedParticleStream(id))
        {
            // A fixed kind takes no room in the extra record; its slot is set to the buffer's
            // start and the offset does not move.
            slots.slots[id] = buffer;
            return;
        }
        const int components = GetParticleStreamComponents(id);
        // The layout's rule: no kind past the sixteen extra floats.
        if (extraFloats + components > kMaxParticleExtraFloats || offset + size_t(4 * components) > recordSize)
            return;
        extraFloats += components;
        switch (id)
        {
            case kParticleStreamUV:
            case kParticleStreamUV2:
            case kParticleStreamUV3:
            case kParticleStreamUV4:
            case kParticleStreamCenter:
            case kParticleStreamVertexIndex:
            case kParticleStreamVelocity:
            case kParticleStreamSpeed:
                // Written per vertex by the geometry writers.
                slots.slots[id] = buffer + offset;
                break;
            default:
                // Kinds computed here are finished in this loop and their slots stay null. Each
                // pass fills one column of the records for all particles.
                for (size_t i = 0; i < count; ++i)
                {
                    // Zeroed first, so a kind StreamValues does not handle is written as zeros.
                    float values[4] = {};
                    StreamValues(id, arrays, i, rotation3D, frames, sheetFrames, values);
                    uint8_t* record = buffer + i * recordSize + offset;
                    for (int k = 0; k < components; ++k)
                        WriteFloat(record + 4 * k, values[k]);
                }
                break;
        }
        // Moves on for kinds written elsewhere too, which keeps their bytes reserved. After a UV
        // of 2 floats the next kind starts at byte 8.
        offset += size_t(4 * components);
    });
}
