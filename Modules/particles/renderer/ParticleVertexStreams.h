#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class VertexFormat;
struct ParticleArrays;

// What a particle vertex can carry, one byte per kind as scripts and stored lists
// hold it. Kinds 0 to 3 are the fixed streams with fixed places in the vertex; kinds
// 4 to 44 are extra streams, laid out in list order in each particle's extra record,
// which the geometry writers copy into every vertex of the particle.
enum ParticleSystemVertexStream : uint8_t
{
    kParticleStreamPosition = 0,
    kParticleStreamNormal = 1,
    kParticleStreamTangent = 2,
    kParticleStreamColor = 3,
    kParticleStreamUV = 4,
    kParticleStreamUV2 = 5,
    kParticleStreamUV3 = 6,
    kParticleStreamUV4 = 7,
    kParticleStreamSheetBlend = 8,
    kParticleStreamSheetFrame = 9,
    kParticleStreamCenter = 10,
    kParticleStreamVertexIndex = 11,
    kParticleStreamSizeX = 12,
    kParticleStreamSizeXY = 13,
    kParticleStreamSizeXYZ = 14,
    kParticleStreamRotation = 15,
    kParticleStreamRotation3D = 16,
    kParticleStreamRotationSpeed = 17,
    kParticleStreamRotationSpeed3D = 18,
    kParticleStreamVelocity = 19,
    kParticleStreamSpeed = 20,
    kParticleStreamNormalizedAge = 21,
    kParticleStreamInverseStartLifetime = 22,
    kParticleStreamFixedRandomX = 23,
    kParticleStreamFixedRandomXYZW = 26,
    kParticleStreamAgeRandomX = 27,
    kParticleStreamAgeRandomXYZW = 30,
    kParticleStreamCustomData1X = 31,
    kParticleStreamCustomData1XYZW = 34,
    kParticleStreamCustomData2X = 35,
    kParticleStreamCustomData2XYZW = 38,
    kParticleStreamNoiseAccumulatedX = 39,
    kParticleStreamNoiseAccumulatedXYZ = 41,
    kParticleStreamNoiseLatestX = 42,
    kParticleStreamNoiseLatestXYZ = 44,
    kParticleStreamEnd = 45,
};

// A stream list: up to 45 kinds, then End, zeros after it.
constexpr int kParticleStreamListSize = 46;
constexpr int kMaxParticleStreams = 45;
// The extra record is described as at most four four-float texture coordinates.
constexpr int kMaxParticleExtraFloats = 16;

// Components (floats, or four bytes for Color) of a kind; 0 for End and unknown ids.
int GetParticleStreamComponents(int id);
inline bool IsFixedParticleStream(int id)
{
    return id >= 0 && id <= kParticleStreamColor;
}
// Position, Normal, Color, UV, End and zeros: a new renderer's custom list and the
// built-in billboard list.
void SetDefaultParticleVertexStreams(uint8_t list[kParticleStreamListSize]);
// Stores min(count, 45) kinds (none for a negative count) and then End; count 0
// stores the single kind Position.
void SetParticleVertexStreams(uint8_t list[kParticleStreamListSize], const int32_t* values, int32_t count);
// The entries before End; a list without End (only damaged stored data) counts its
// first 45 entries, and it is given its End when stored.
int CountParticleVertexStreams(const uint8_t list[kParticleStreamListSize]);
// Makes byte 45 the End of a stored list that has none.
void TerminateParticleVertexStreams(uint8_t list[kParticleStreamListSize]);
// Writes min(capacity, count) entries widened to int; returns how many. A list
// without Position reports exactly its entries (never End).
int GetParticleVertexStreams(const uint8_t list[kParticleStreamListSize], int32_t* out, int capacity);
// The list of the oldest stored renderers from their stream mask, bit by bit:
// 0 Position; 1 Normal; 2 Tangent; 3 Color; 4 UV, UV2; 5 UV2, SheetBlend, SheetFrame;
// 6 Center, VertexIndex; 7 SizeXYZ, SizeX; 8 Rotation3D, Rotation; 9 Velocity,
// CustomData1X; 10 NormalizedAge, InverseStartLifetime; 11 CustomData1XYZW;
// 12 CustomData2XYZW; 13 FixedRandomXYZ, AgeRandomX.
void BuildParticleVertexStreamsFromMask(uint8_t list[kParticleStreamListSize], int32_t mask);

// The stored form of a stream list: a "vector" of "UInt8" holding the entries before
// End. Reading keeps at most 45 entries (none for a negative count) and consumes the
// rest of the stored bytes, so that the fields after it read correctly.
struct ParticleVertexStreamList
{
    uint8_t* list; // 46 bytes

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer, const char* name);
};

template<typename TransferFunction>
void ParticleVertexStreamList::Transfer(TransferFunction& transfer, const char* name)
{
    dynamic_array<uint8_t> entries(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        const int count = CountParticleVertexStreams(list);
        entries.assign(list, list + count);
    }
    transfer.Transfer(entries, name);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        if (!transfer.DidReadLastField())
            return;
        const size_t kept = entries.size() < size_t(kMaxParticleStreams) ? entries.size() : size_t(kMaxParticleStreams);
        std::memset(list, 0, kParticleStreamListSize);
        for (size_t i = 0; i < kept; ++i)
            list[i] = entries[i];
        list[kept] = kParticleStreamEnd;
    }
}

// What the layout step reads of a renderer.
struct ParticleVertexLayoutInput
{
    bool useCustomVertexStreams = false;
    uint16_t renderMode = 0;
    const uint8_t* customStreams = nullptr; // 46 bytes
    // The first mesh, for the mesh mode's built-in list.
    bool hasMesh = false;
    bool meshHasNormals = false;
    bool meshHasTangents = false;
    int meshUVCount = 0;
};

// What the layout step writes.
struct ParticleVertexLayout
{
    uint8_t resolvedStreams[kParticleStreamListSize] = {};
    uint16_t vertexStride = 0;
    uint16_t extraStreamsStride = 0;
    uint16_t uvStreamCount = 0;
    bool usesNoiseAccumulatedStream = false;
    bool usesNoiseLatestStream = false;
    // xxHash32 of the resolved list with seed 0x8f37154b; 0 means not built.
    uint32_t vertexLayoutHash = 0;
    uint32_t channelMask = 0;
    VertexFormatPair channels[kShaderChannelCount] = {};
    ChannelLayout channelLayout = {};
    // Shared through the vertex format cache (null without one); never freed here.
    VertexFormat* vertexFormat = nullptr;
};

constexpr uint16_t kParticleRenderModeMesh = 4;

// Resolves the renderer's list and sizes the vertex. The resolved list always starts
// with Position (the writers write it first in every vertex); kinds that do not fit
// the sixteen extra floats are left out of it, so the writers that walk it agree with
// the layout. Unknown ids are logged and kept, taking no bytes; the writers log them
// again. Main thread.
void BuildParticleVertexLayout(const ParticleVertexLayoutInput& input, ParticleVertexLayout& layout);

// One pointer per kind: for the fixed kinds the buffer start when listed, for the
// per-vertex kinds (UV to UV4, Center, VertexIndex, Velocity, Speed) their place in
// particle 0's record; null when not listed.
struct ParticleStreamSlots
{
    uint8_t* slots[kMaxParticleStreams];
};

// The extra records of one geometry job (recordSize bytes for each of count particles),
// zero-filled and 16-byte aligned: inside the object, on the writer's stack, while the
// bytes plus 15 are at most 1999; otherwise one TempAlloc block of alignment 16, given
// back when the object goes. data() is null for a size of 0 and when the block cannot
// be had (the out-of-memory report is made).
class ParticleExtraRecords
{
public:
    ParticleExtraRecords(size_t recordSize, size_t count) : m_Bytes(recordSize * count) {}
    ParticleExtraRecords(const ParticleExtraRecords&) = delete;
    ParticleExtraRecords& operator=(const ParticleExtraRecords&) = delete;

    uint8_t* data() { return m_Bytes.size() != 0 ? m_Bytes.data() : nullptr; }
    bool IsOnStack() const { return m_Bytes.IsOnStack(); }

private:
    StackOrTempArray<uint8_t, 1999 - 15 + 1, 16> m_Bytes;
};

// Fills every particle's extra record (particle i at buffer + i x recordSize) for the
// kinds of list, and the slots. sheetFrames (0..1 per particle) may be null; then the
// sheet kinds are 0. Runs in a geometry job on that system's data only.
void WriteParticleExtraStreams(const uint8_t list[kParticleStreamListSize], uint8_t* buffer, size_t recordSize, bool rotation3D, const float* frameCount,
    const ParticleArrays& arrays, const float* sheetFrames, ParticleStreamSlots& slots);

// The random value of seed s in [0, 1]: the first draw of a generator seeded with s.
float ParticleStreamRandom(uint32_t s);
