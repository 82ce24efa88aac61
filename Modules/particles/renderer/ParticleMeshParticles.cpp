/*
 * Draws particles as copies of meshes, in two steps that must agree. PrepareMeshParticleBlock
 * takes a reference on each usable mesh, picks the index width and counts the vertices and indices
 * that fit. BuildMeshParticlesOf then works through the particles in draw order, composes each
 * one's transform and has a vertex writer append the mesh, while the mesh's indices are copied
 * with an offset. Both steps choose a particle's mesh from its seed through ChooseParticleMesh,
 * and the build stops at the planned totals. The block's references must last until the build is
 * done; Release gives them back.
 */
#include "Modules/particles/renderer/ParticleMeshParticles.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleSorting.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Half.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kMeshChoiceOffset = 0x43ADB1A1u;
// The log's warning mode.
constexpr int32_t kMeshVertexLimitWarning = 0x200;

// A read position over one mesh channel: its first vertex, the stride, the stored
// format and component count. Stride 0 reads the same defaults for every vertex.
struct ChannelCursor
{
    // Null when the mesh lacks the channel. The writer tests this and puts a default in its place
    // before reading.
    const uint8_t* at = nullptr;
    uint32_t stride = 0;
    uint8_t format = kChannelFormatFloat;
    uint8_t dimension = 0;
};

// Four values, because the widest default read from here, the tangent, takes four components.
const float kZeroFloats[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
const uint8_t kWhite[4] = { 255, 255, 255, 255 };

// Only the pointer is kept, so the values must outlive the cursor; the callers pass constants of
// this file.
ChannelCursor DefaultCursor(const void* values, uint8_t format, uint8_t dimension)
{
    return ChannelCursor { static_cast<const uint8_t*>(values), 0, format, dimension };
}

// The cursor points straight into the mesh's vertex data and holds no reference, so it is good
// only while the caller keeps the mesh data alive.
ChannelCursor MeshCursor(const SharedMeshData& mesh, int channel)
{
    const VertexData& data = mesh.m_VertexData;
    if (data.GetDataPtr() == nullptr || !data.HasChannel(channel))
        return ChannelCursor();
    const ChannelInfo& info = data.GetChannel(channel);
    return ChannelCursor { data.GetChannelPointer(channel), data.GetChannelStride(channel), info.format, info.dimension };
}

// Component c of a value stored in format, converted to a float.
float ReadComponent(const uint8_t* at, uint8_t format, int c)
{
    // Values wider than a byte are copied out with memcpy because a channel's place in the vertex
    // need not suit their alignment. Signed normalised formats have one value more below zero than
    // above, so -128 / 127 would give about -1.008 and is held at -1.
    switch (format)
    {
        case kChannelFormatFloat:
        {
            float v;
            std::memcpy(&v, at + 4 * c, sizeof(v));
            return v;
        }
        case kChannelFormatFloat16:
        {
            uint16_t h;
            std::memcpy(&h, at + 2 * c, sizeof(h));
            return HalfToFloat(h);
        }
        case kChannelFormatColor:
        case kChannelFormatUNorm8:
            return float(at[c]) / 255.0f;
        case kChannelFormatSNorm8:
            return std::max(float(int8_t(at[c])) / 127.0f, -1.0f);
        case kChannelFormatUNorm16:
        case kChannelFormatSNorm16:
        case kChannelFormatUInt16:
        case kChannelFormatSInt16:
        {
            uint16_t v;
            std::memcpy(&v, at + 2 * c, sizeof(v));
            if (format == kChannelFormatUNorm16)
                return float(v) / 65535.0f;
            if (format == kChannelFormatSNorm16)
                return std::max(float(int16_t(v)) / 32767.0f, -1.0f);
            return format == kChannelFormatUInt16 ? float(v) : float(int16_t(v));
        }
        case kChannelFormatUInt8:
            return float(at[c]);
        case kChannelFormatSInt8:
            return float(int8_t(at[c]));
        default:
        {
            // The remaining formats are read as 32-bit integers: unsigned for
            // kChannelFormatUInt32, signed for anything else that arrives here.
            uint32_t v;
            std::memcpy(&v, at + 4 * c, sizeof(v));
            return format == kChannelFormatUInt32 ? float(v) : float(int32_t(v));
        }
    }
}

// The first n components of vertex i; components the channel lacks are 0.
void ReadFloats(const ChannelCursor& cursor, uint32_t i, int n, float* out)
{
    // The offset is worked out in size_t, so a large mesh cannot overflow a 32-bit product of
    // stride and index.
    const uint8_t* at = cursor.at + size_t(cursor.stride) * i;
    // The usual case: as many 32-bit floats as asked for, copied as they are.
    if (cursor.format == kChannelFormatFloat && cursor.dimension >= n)
    {
        std::memcpy(out, at, sizeof(float) * size_t(n));
        return;
    }
    for (int c = 0; c < n; ++c)
        out[c] = c < cursor.dimension ? ReadComponent(at, cursor.format, c) : 0.0f;
}

void ReadColor(const ChannelCursor& cursor, uint32_t i, uint8_t out[4])
{
    const uint8_t* at = cursor.at + size_t(cursor.stride) * i;
    // Byte colours are copied without a trip through floats. Components the channel lacks become
    // full rather than 0 as in ReadFloats, so a colour stored without alpha stays opaque.
    if (cursor.format == kChannelFormatColor || cursor.format == kChannelFormatUNorm8)
    {
        for (int c = 0; c < 4; ++c)
            out[c] = c < cursor.dimension ? at[c] : 255;
        return;
    }
    for (int c = 0; c < 4; ++c)
    {
        const float v = c < cursor.dimension ? ReadComponent(at, cursor.format, c) : 1.0f;
        out[c] = UnitFloatToByte(v);
    }
}

// Moves the caller's write position past the values. The order of the Put calls is therefore the
// vertex layout, and memcpy lets that position have any alignment.
void Put(uint8_t*& out, const float* values, int n)
{
    std::memcpy(out, values, sizeof(float) * size_t(n));
    out += sizeof(float) * size_t(n);
}

// A place of particle p's record for a per-vertex kind; null when not listed.
float* RecordPlace(const MeshParticleVertexInput& input, int kind)
{
    const uint8_t* slot = input.slots != nullptr ? input.slots->slots[kind] : nullptr;
    if (slot == nullptr || input.records == nullptr || input.recordStride == 0)
        return nullptr;
    // The slots point into the first record, so a slot's distance from the start of the records is
    // the same in each one. With a stride of 16 and a slot 8 bytes in, particle 3 gets byte 3 x 16
    // + 8 = 56.
    return reinterpret_cast<float*>(input.records + input.particle * input.recordStride + size_t(slot - input.records));
}

// The texture-sheet coordinates of set j: the particle's frame for set 0, the next
// one (for blending) for the others.
void RemapSheet(const MeshParticleVertexInput& input, int set, float& u, float& v)
{
    // The frame share becomes a position on the sheet: 0.4 of 16 frames is 6.4, so set 0 shows
    // frame 6 and the other sets frame 7.
    const float position = input.sheetFrame * input.sheetFrameCount;
    int64_t frame = int64_t(position) + (set > 0 ? 1 : 0);
    if (input.sheetMode == 1)
    {
        if (input.spriteRects == nullptr)
            return;
        // On the last frame the next one would lie past the rectangles, so with 8 frames index 8
        // is held at 7.
        frame = std::max<int64_t>(0, std::min<int64_t>(frame, int64_t(input.sheetFrameCount) - 1));
        const float* rect = input.spriteRects[frame];
        u = rect[0] + (rect[2] - rect[0]) * u;
        v = rect[1] + (rect[3] - rect[1]) * v;
        return;
    }
    // At least one column, so the division and remainder below are defined.
    const int64_t columns = std::max<int64_t>(1, input.sheetColumns);
    u = float(frame % columns) * input.cellWidth + u * input.cellWidth;
    // Rows count down from the top of the texture, where v is 1. On a 4 x 4 sheet frame 6 is
    // column 2, row 1, so u runs from 0.5 to 0.75 and v from 0.5 to 0.75.
    v = (1.0f - input.cellHeight) - float(frame / columns) * input.cellHeight + v * input.cellHeight;
}

// Appends one particle's copy of the mesh and returns the new end. The flags are template
// parameters, so the vertex loop carries no test for streams left out. A vertex is position,
// normal, colour, then either the coordinate sets or the custom record, then tangent; the vertex
// declaration used for drawing has to match that order.
template<bool kSheet, bool kNormal, bool kColor, bool kTangent>
uint8_t* WriteMeshVertices(const MeshParticleVertexInput& input, uint8_t* out)
{
    const SharedMeshData& mesh = *input.mesh->mesh;
    const uint32_t count = input.mesh->vertexCount;
    const ChannelCursor position = MeshCursor(mesh, kShaderChannelVertex);
    // Without positions nothing is written and the end does not move.
    if (position.at == nullptr)
        return out;
    ChannelCursor normal = MeshCursor(mesh, kShaderChannelNormal);
    if (normal.at == nullptr)
        normal = DefaultCursor(kZeroFloats, kChannelFormatFloat, 3);
    ChannelCursor tangent = MeshCursor(mesh, kShaderChannelTangent);
    if (tangent.at == nullptr)
        tangent = DefaultCursor(kZeroFloats, kChannelFormatFloat, 4);
    ChannelCursor color = MeshCursor(mesh, kShaderChannelColor);
    if (color.at == nullptr)
        color = DefaultCursor(kWhite, kChannelFormatColor, 4);
    // A missing set reads the nearest lower set that is present, else (0, 0).
    ChannelCursor uvs[4];
    const int sets = std::clamp(input.uvSetCount, 0, 4);
    for (int j = 0; j < sets; ++j)
    {
        uvs[j] = MeshCursor(mesh, kShaderChannelTexCoord0 + j);
        if (uvs[j].at == nullptr)
            uvs[j] = j > 0 ? uvs[j - 1] : DefaultCursor(kZeroFloats, kChannelFormatFloat, 2);
    }

    // The per-particle values of custom lists, once into the particle's record.
    float* vertexIndex = nullptr;
    float* uvPlaces[4] = {};
    size_t recordFloats = 0;
    const float* record = nullptr;
    if (input.customStreams)
    {
        const ParticleArrays& particles = *input.particles;
        const size_t p = input.particle;
        // The velocity in use is the simulated part plus the animated part, with the velocity
        // scale applied to the sum.
        Vector3f velocity(particles.velocity[0][p] + particles.animatedVelocity[0][p], particles.velocity[1][p] + particles.animatedVelocity[1][p],
            particles.velocity[2][p] + particles.animatedVelocity[2][p]);
        if (particles.hasVelocityScale)
            velocity = velocity * particles.velocityScale[p];
        const Vector3f turned = input.directions.MultiplyVector3(velocity);
        if (float* place = RecordPlace(input, kParticleStreamVelocity))
        {
            place[0] = turned.x;
            place[1] = turned.y;
            place[2] = turned.z;
        }
        if (float* place = RecordPlace(input, kParticleStreamSpeed))
            place[0] = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z);
        if (float* place = RecordPlace(input, kParticleStreamCenter))
        {
            const Vector3f centre = input.transform.GetPosition();
            place[0] = centre.x;
            place[1] = centre.y;
            place[2] = centre.z;
        }
        // The vertex index and the mesh coordinates differ from vertex to vertex, so only their
        // places are looked up here; the loop fills them in before it copies the record.
        vertexIndex = RecordPlace(input, kParticleStreamVertexIndex);
        for (int j = 0; j < 4; ++j)
            uvPlaces[j] = RecordPlace(input, kParticleStreamUV + j);
        if (input.records != nullptr && input.recordStride != 0)
        {
            record = reinterpret_cast<const float*>(input.records + input.particle * input.recordStride);
            // The stride is in bytes and the record is copied as 4-byte floats, so it has to be a
            // multiple of 4.
            recordFloats = input.recordStride / 4;
        }
    }

    const float sheetPosition = input.sheetFrame * input.sheetFrameCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        float v[3];
        ReadFloats(position, i, 3, v);
        // The pivot is added in mesh space, before the transform, so the particle's rotation and
        // scale act on it as well.
        const Vector3f world = input.transform.MultiplyPoint3(Vector3f(v[0], v[1], v[2]) + input.pivotOffset);
        const float p[3] = { world.x, world.y, world.z };
        Put(out, p, 3);
        if constexpr (kNormal)
        {
            float n[3];
            ReadFloats(normal, i, 3, n);
            Vector3f turned = input.normalDirections.MultiplyVector3(Vector3f(n[0], n[1], n[2]));
            // Directions that carry an inverse scale no longer have unit length. A zero normal,
            // such as the default for a mesh without normals, stays zero instead of being divided
            // by its length.
            if (input.renormalizeNormals)
            {
                const float length = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z);
                if (length > 0.0f)
                    turned = turned * (1.0f / length);
            }
            const float t[3] = { turned.x, turned.y, turned.z };
            Put(out, t, 3);
        }
        if constexpr (kColor)
        {
            uint8_t m[4];
            ReadColor(color, i, m);
            const uint8_t particle[4] = { input.color.r, input.color.g, input.color.b, input.color.a };
            // Adding 1 to the mesh byte lets white leave the particle's colour unchanged: (255 +
            // 1) x 200 >> 8 = 200, while 127 gives 128 x 200 >> 8 = 100.
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t(((uint32_t(m[c]) + 1u) * particle[c]) >> 8);
            out += 4;
        }
        for (int j = 0; j < sets; ++j)
        {
            float uv[2];
            ReadFloats(uvs[j], i, 2, uv);
            bool remapped = false;
            if constexpr (kSheet)
            {
                // Bit j of the mask belongs to set j; sets whose bit is clear keep the mesh's own
                // coordinates.
                if ((input.sheetChannelMask >> j) & 1u)
                {
                    RemapSheet(input, j, uv[0], uv[1]);
                    remapped = true;
                }
            }
            // Custom lists carry their coordinates inside the record, so nothing goes to the
            // output here. A set without a place in the list is dropped.
            if (input.customStreams)
            {
                if (uvPlaces[j] != nullptr)
                {
                    uvPlaces[j][0] = uv[0];
                    uvPlaces[j][1] = uv[1];
                }
                continue;
            }
            Put(out, uv, 2);
            // These two floats follow set 1 only, so a default vertex with fewer than two sets
            // does not have them. At sheet position 6.4 the blend is 0.4.
            if (j == 1)
            {
                // The blend between the frames of sets 0 and 1, and the frame itself.
                const float blend[2] = { remapped ? sheetPosition - std::trunc(sheetPosition) : 0.0f, remapped ? sheetPosition : 0.0f };
                Put(out, blend, 2);
            }
        }
        if (input.customStreams && record != nullptr)
        {
            // All vertices of a particle share one record, so the index is overwritten for each
            // vertex just before the copy. Copying first would give every vertex its predecessor's
            // values.
            if (vertexIndex != nullptr)
                *vertexIndex = float(i);
            Put(out, record, int(recordFloats));
        }
        if constexpr (kTangent)
        {
            float t[4];
            ReadFloats(tangent, i, 4, t);
            // Tangents lie along the surface, so they take the plain rotation and not the
            // inverse-scaled matrix of the normals. The fourth component is a sign for the
            // bitangent and passes through unchanged.
            const Vector3f turned = input.directions.MultiplyVector3(Vector3f(t[0], t[1], t[2]));
            const float w[4] = { turned.x, turned.y, turned.z, t[3] };
            Put(out, w, 4);
        }
    }
    return out;
}

using MeshVertexWriter = uint8_t* (*)(const MeshParticleVertexInput&, uint8_t*);

// The table is ordered by the bits of its index: normal 4, colour 2, tangent 1. Normal with
// tangent gives 5, the entry <true, false, true>; a reordered table would write vertices in the
// wrong layout.
template<bool kSheet>
MeshVertexWriter ChooseWriter(bool normal, bool color, bool tangent)
{
    static const MeshVertexWriter kWriters[8] = { WriteMeshVertices<kSheet, false, false, false>, WriteMeshVertices<kSheet, false, false, true>,
        WriteMeshVertices<kSheet, false, true, false>, WriteMeshVertices<kSheet, false, true, true>, WriteMeshVertices<kSheet, true, false, false>,
        WriteMeshVertices<kSheet, true, false, true>, WriteMeshVertices<kSheet, true, true, false>, WriteMeshVertices<kSheet, true, true, true> };
    return kWriters[(normal ? 4 : 0) | (color ? 2 : 0) | (tangent ? 1 : 0)];
}

// Accepts null as a mesh without data. Positions are demanded because the builder counts an
// entry's vertices as written, while the writer emits none for a mesh that lacks them.
bool MeshHasVertexData(const SharedMeshData* data)
{
    return data != nullptr && data->m_VertexData.GetDataPtr() != nullptr && data->m_VertexData.GetVertexCount() != 0 &&
        data->m_VertexData.HasChannel(kShaderChannelVertex);
}

// The fallback covers vectors too short to have a direction, such as the cross product of parallel
// vectors or the velocity of a particle at rest.
Vector3f Normalized(const Vector3f& v, const Vector3f& fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.00001f ? v * (1.0f / length) : fallback;
}

Matrix4x4f FromColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    const Vector3f columns[3] = { x, y, z };
    for (int c = 0; c < 3; ++c)
    {
        m.Get(0, c) = columns[c].x;
        m.Get(1, c) = columns[c].y;
        m.Get(2, c) = columns[c].z;
    }
    return m;
}

// Narrow output keeps the low 16 bits only, so the plan must have chosen wide indices for any
// vertex number above 65535.
void WriteIndex(void* out, uint32_t at, uint32_t value, bool wide)
{
    if (wide)
        static_cast<uint32_t*>(out)[at] = value;
    else
        static_cast<uint16_t*>(out)[at] = uint16_t(value);
}

// Reads in the mesh's own index width, which can differ from the block's: a 16-bit mesh may sit in
// a block that writes 32-bit indices.
uint32_t ReadIndex(const MeshParticleEntry& entry, uint32_t at)
{
    return entry.indexFormat == 1 ? static_cast<const uint32_t*>(entry.indices)[at] : static_cast<const uint16_t*>(entry.indices)[at];
}
} // namespace

void MeshParticleBlock::Release()
{
    for (MeshParticleEntry& entry : meshes)
    {
        if (entry.mesh != nullptr)
            entry.mesh->Release();
        // Clearing the entry also clears its pointer to the mesh, so a second Release gives
        // nothing back twice.
        entry = MeshParticleEntry();
    }
    meshCount = 0;
    vertexCount = 0;
    indexCount = 0;
    indexFormat = 0;
}

// Splits 0 to 1 into equal shares, one per mesh, and returns the share that holds the seed's
// random number. With 3 meshes 0.5 lies between 1/3 and 2/3 and gives mesh 1; a number on a border
// goes to the lower mesh. The result depends on the seed and the mesh count alone, which lets
// planning and building agree.
int ChooseParticleMesh(uint32_t randomSeed, int meshCount)
{
    if (meshCount <= 1)
        return 0;
    const float r = ParticleStreamRandom(randomSeed - kMeshChoiceOffset);
    const float f = 1.0f / float(meshCount);
    for (int j = 0; j < meshCount; ++j)
        if (float(j) * f <= r && r <= float(j + 1) * f)
            return j;
    // Reached when rounding leaves the last share's upper end just below the number drawn.
    return meshCount - 1;
}

bool PrepareMeshParticleBlock(MeshParticleBlock& block, const ParticleSystemRenderer& renderer, const ParticleArrays& particles)
{
    // A block can be prepared again: the references of the earlier plan are given back before new
    // ones are taken.
    block.Release();
    // Without 32-bit index buffers a system stays below 65535 vertices.
    const bool wideDevice = GetGraphicsCaps().has32BitIndices;
    const uint64_t limit = wideDevice ? 4294967295u : 65535u;
    const size_t particleCount = particles.GetParticleCount();
    for (int i = 0; i < MeshParticleBlock::kMaxMeshes; ++i)
    {
        Mesh* mesh = renderer.GetCachedMesh(i);
        // The first empty slot, or the first mesh without usable data, ends the list. Entries 0 to
        // meshCount - 1 are therefore filled without gaps, as the choice by seed requires.
        if (mesh == nullptr)
            break;
        SharedMeshData* data = mesh->AcquireSharedMeshData();
        if (!MeshHasVertexData(data))
        {
            // The acquired reference is given back at once for a mesh that is not used; otherwise
            // the entry keeps it until Release.
            if (data != nullptr)
                data->Release();
            break;
        }
        MeshParticleEntry& entry = block.meshes[i];
        entry.mesh = data;
        entry.vertexCount = data->m_VertexData.GetVertexCount();
        const dynamic_array<uint32_t>& strip = renderer.GetMeshStripIndices(i);
        // A strip list, when there is one, replaces the mesh's own index buffer and is 32 bits
        // wide.
        if (!strip.empty())
        {
            entry.indices = strip.data();
            entry.indexCount = uint32_t(strip.size());
            entry.indexFormat = 1;
        }
        else
        {
            entry.indices = data->m_IndexBuffer.data();
            entry.indexFormat = data->m_IndexFormat == kMeshIndexFormat32 ? 1 : 0;
            // The mesh's index buffer is sized in bytes, so the count depends on the index width:
            // 600 bytes are 300 narrow or 150 wide indices.
            entry.indexCount = uint32_t(data->m_IndexBuffer.size() / (entry.indexFormat == 1 ? 4 : 2));
        }
        // Whole triangles only: a trailing partial one would shift every later
        // particle's triangles.
        entry.indexCount -= entry.indexCount % 3;
        // Once wide, the block stays wide, so a single mesh can decide for all. Each mesh is
        // tested as if every particle used it: 100 vertices x 700 particles = 70000 needs wide
        // indices. If no mesh passes 65535 that way, no mixture of them can.
        if (block.indexFormat == 0)
        {
            block.indexFormat = entry.indexFormat;
            if (wideDevice && uint64_t(entry.vertexCount) * particleCount > 65535u)
                block.indexFormat = 1;
            if (!strip.empty())
                block.indexFormat = 1;
        }
        block.meshCount = i + 1;
    }
    // No usable mesh is not a failure: the block stays empty and the builder writes nothing.
    if (block.meshCount == 0)
        return true;

    // Sums are kept in 64 bits so that they can be compared with the 32-bit limit without
    // wrapping.
    uint64_t vertices = 0;
    uint64_t indices = 0;
    size_t accepted = 0;
    for (; accepted < particleCount; ++accepted)
    {
        const MeshParticleEntry& entry = block.meshes[block.meshCount == 1 ? 0 : ChooseParticleMesh(particles.randomSeed[accepted], block.meshCount)];
        // Counting stops at the first particle that would reach the limit, even if a smaller mesh
        // later on would still fit. Under a limit of 65535, a mesh of 1000 vertices gets 65
        // particles, since a 66th would make 66000.
        if (vertices + entry.vertexCount >= limit)
            break;
        vertices += entry.vertexCount;
        indices += entry.indexCount;
    }
    block.vertexCount = uint32_t(vertices);
    block.indexCount = uint32_t(std::min<uint64_t>(indices, 0xFFFFFFFFu));
    if (accepted < particleCount && vertices != 0)
    {
        uint64_t meshVertices = 0;
        for (int i = 0; i < block.meshCount; ++i)
            meshVertices += block.meshes[i].vertexCount;
        // An estimate for the message only: the mean vertex count of the meshes times all
        // particles. Meshes of 100 and 300 vertices with 1000 particles give 200000.
        const uint64_t estimate = meshVertices * particleCount / uint64_t(block.meshCount);
        const size_t reported = size_t(std::max<uint64_t>(uint32_t(limit + 1), estimate));
        const EngineString message =
            FormatString("Mesh particle system has too many vertices - some particles will be ignored (%zu exceeds limit of %d)", reported, int(limit));
        LogMessage(message.c_str(), 0, "", __LINE__, kMeshVertexLimitWarning);
    }
    // False when the indices have to be wide and the device cannot take them. The references are
    // still held then, so the block needs its Release in that case too.
    return !(block.indexFormat == 1 && !wideDevice);
}

// Returns the position after the last vertex, so calls can be chained; without a mesh that is the
// position passed in.
uint8_t* WriteMeshParticleVertices(const MeshParticleVertexInput& input, uint8_t* out)
{
    if (input.mesh == nullptr || input.mesh->mesh == nullptr)
        return out;
    return ChooseWriter<false>(input.normal, input.colorStream, input.tangent)(input, out);
}

// Same layout and size as the writer above; only the coordinates of the sets in the mask differ.
uint8_t* WriteMeshParticleVerticesSheet(const MeshParticleVertexInput& input, uint8_t* out)
{
    if (input.mesh == nullptr || input.mesh->mesh == nullptr)
        return out;
    return ChooseWriter<true>(input.normal, input.colorStream, input.tangent)(input, out);
}

namespace
{
// The geometry step of both mesh builders; kMultiMesh draws each particle with the mesh
// its seed chooses, else every particle with the block's first mesh.
template<bool kMultiMesh>
uint32_t BuildMeshParticlesOf(const ParticleGeometryJobRecord& record, uint8_t* vertices, void* indices)
{
    // Everything the particles share is prepared first: colours, sheet frames, draw order, custom
    // records and alignment. The loop then changes only the particle's own fields of one input
    // structure before each write.
    const MeshParticleBlock& block = record.meshBlock;
    const ParticleArrays& particles = *record.particles;
    const ParticleSystemModules& modules = *record.modules;
    const size_t count = particles.GetParticleCount();
    if (block.meshCount == 0 || count == 0 || vertices == nullptr)
        return 0;
    // Rounds up to whole groups of four, so 5 particles get room for 8.
    const size_t padded = (count + 3) & ~size_t(3);

    // The render colours, the draw order and the sheet positions, as billboards take them
    // (separate stack or temporary arrays; only the accounting by label sees it).
    StackOrTempArray<ColorRGBA32> colors(padded);
    // The flags sit above the two 12-bit tile counts; the lowest six say which texture sets take
    // sheet coordinates.
    const uint32_t sheetMask = (record.sheetWord >> 24) & 0x3Fu;
    const float* frames = record.sheetFrames;
    // Made whenever the sheet animates: the sheet-frame streams read them even when no
    // texture set takes sheet coordinates.
    const bool wantsFrames = frames == nullptr && modules.uv.WantsFrames();
    StackOrTempArray<float> ownFrames(wantsFrames ? padded : 0);
    ParticleSystem::ComputeRenderColors(particles, modules, colors.data(), wantsFrames ? ownFrames.data() : nullptr);
    if (wantsFrames)
        frames = ownFrames.data();
    StackOrTempArray<ParticleSortEntry> order(record.sortMode != 0 ? padded : 0);
    bool sorted = false;
    if (record.sortMode != 0)
    {
        // Goes from simulation space straight to the camera, so the sort can work on the stored
        // positions.
        Matrix4x4f spaceToCamera;
        MultiplyMatrices3x4(record.worldToCamera, record.particleToWorld, spaceToCamera);
        Matrix4x4f cameraToSpace;
        // A matrix that cannot be inverted, for example one with a zero scale, leaves the identity
        // so that the sort still gets defined values.
        if (!spaceToCamera.InvertGeneral3D(cameraToSpace))
            cameraToSpace = Matrix4x4f::identity;
        sorted = SortParticles(spaceToCamera, cameraToSpace, particles, record.sortMode, order.data());
    }

    // Custom lists: every particle's record first.
    const bool custom = !record.defaultLayout && record.useCustomVertexStreams;
    const size_t recordBytes = custom ? size_t(record.extraStreamsStride) : 0;
    ParticleExtraRecords extra(recordBytes, padded);
    uint8_t* base = extra.data();
    ParticleStreamSlots slots = {};
    // Has to come after the frames are ready, since it reads them, and before any vertex is
    // written, since the writer finds its places through the slots filled here.
    WriteParticleExtraStreams(record.resolvedStreams, base, base != nullptr ? recordBytes : 0, particles.has3DRotation != 0, &record.sheetFrameCount,
        particles, frames, slots);

    MeshParticleVertexInput input;
    input.customStreams = custom;
    for (int n = 0; n < kMaxParticleStreams && record.resolvedStreams[n] != kParticleStreamEnd; ++n)
    {
        const uint8_t id = record.resolvedStreams[n];
        input.normal |= id == kParticleStreamNormal;
        input.colorStream |= id == kParticleStreamColor;
        input.tangent |= id == kParticleStreamTangent;
    }
    // The count of texture streams, not the highest one listed: with a list that skips
    // one (UV and UV3), set 1 has no place and UV3 is left as it is.
    input.uvSetCount = int(record.uvStreamCount);
    input.particles = &particles;
    input.records = base;
    input.recordStride = recordBytes;
    // With no set in the mask or no frames, the plain writer is used and the mesh's coordinates
    // stay as they are.
    input.slots = &slots;
    // The texture-sheet animation is active: its sets take the sheet's coordinates.
    const bool sheet = sheetMask != 0 && frames != nullptr;
    input.sheetFrameCount = record.sheetFrameCount;
    input.sheetColumns = record.sheetWord & 0xFFFu;
    input.cellWidth = record.tileWidth;
    input.cellHeight = record.tileHeight;
    input.sheetChannelMask = sheetMask;
    input.sheetMode = modules.uv.mode;
    input.spriteRects = record.spriteRects;

    // The shared alignment.
    Matrix4x4f shared = Matrix4x4f::identity;
    // Value 2 uses the system's rotation and 1 keeps the world axes. Values 3 and 4 start from the
    // identity too, but get a matrix of their own for each particle in the loop.
    if (record.renderAlignment == 2)
        shared = record.localAlignment;
    else if (record.renderAlignment != 1 && record.renderAlignment != 3 && record.renderAlignment != 4)
    {
        // View: the camera's x and y axes kept, its z axis negated.
        shared = FromColumns(record.cameraToWorld.GetAxisX(), record.cameraToWorld.GetAxisY(), record.cameraToWorld.GetAxisZ() * -1.0f);
    }
    shared.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    const Vector3f eye = record.cameraToWorld.GetPosition();
    const Vector3f eyeUp = record.cameraToWorld.GetAxisY();
    const bool negateRotation = modules.shape.GetEnabled() && modules.shape.alignToDirection;
    // Sizes changed over the particle's life take precedence; without them the start sizes hold.
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    const bool wide = block.indexFormat == 1;

    uint8_t* cursor = vertices;
    uint32_t written = 0;
    uint32_t indexAt = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const size_t p = sorted ? order[k].index : k;
        const MeshParticleEntry& entry = block.meshes[kMultiMesh ? ChooseParticleMesh(particles.randomSeed[p], block.meshCount) : 0];
        // Never past the plan: the planning step counted in storage order.
        if (uint64_t(written) + entry.vertexCount > block.vertexCount || uint64_t(indexAt) + entry.indexCount > block.indexCount)
            break;
        const Vector3f position = record.particleToWorld.MultiplyPoint3(Vector3f(particles.position[0][p], particles.position[1][p], particles.position[2][p]));
        Vector3f size(sizes[0][p], sizes[0][p], sizes[0][p]);
        if (particles.has3DSize)
            size = Vector3f(sizes[0][p], sizes[1][p], sizes[2][p]);
        // A dead particle still writes all its vertices, shrunk to one point, so the counts keep
        // to the plan.
        if (particles.agePercent[p] >= 100.0f)
            size = Vector3f(0.0f, 0.0f, 0.0f);
        // The pivot's y and z change places and its z changes sign: pivot (0, 1, 0) at size 2
        // becomes the mesh offset (0, 0, 2).
        input.pivotOffset = Vector3f(record.pivot.x * size.x, -record.pivot.z * size.y, record.pivot.y * size.z);

        Matrix4x4f alignment = shared;
        if (record.renderAlignment == 3)
        {
            // Turns the mesh's z axis along the line from the camera to the particle, with x at
            // right angles to the camera's up axis. A particle at the camera has no such line and
            // takes +z.
            const Vector3f d = Normalized(position - eye, Vector3f(0.0f, 0.0f, 1.0f));
            const Vector3f r = Normalized(Cross(eyeUp, d), Vector3f(1.0f, 0.0f, 0.0f));
            alignment = FromColumns(r, Cross(d, r), d);
        }
        else if (record.renderAlignment == 4)
        {
            const Vector3f velocity(particles.velocity[0][p] + particles.animatedVelocity[0][p], particles.velocity[1][p] + particles.animatedVelocity[1][p],
                particles.velocity[2][p] + particles.animatedVelocity[2][p]);
            // The z axis follows the velocity in world space. A particle at rest takes +z, which
            // gives the identity; one moving straight up has no cross product with world up, so x
            // falls back to +x.
            const Vector3f d = Normalized(record.particleToWorld.MultiplyVector3(velocity), Vector3f(0.0f, 0.0f, 1.0f));
            const Vector3f r = Normalized(Cross(Vector3f(0.0f, 1.0f, 0.0f), d), Vector3f(1.0f, 0.0f, 0.0f));
            alignment = FromColumns(r, Cross(d, r), d);
        }

        // With 3D rotation the three angles are used; otherwise the z angle alone turns the mesh
        // about the particle's axis, or about y when it has none. The quaternion takes half the
        // angle, so half a turn about y gives (0, 1, 0, 0).
        Quaternionf rotation;
        if (particles.has3DRotation)
        {
            Vector3f angles(particles.rotation[0][p], particles.rotation[1][p], particles.rotation[2][p]);
            if (negateRotation)
                angles = angles * -1.0f;
            rotation = EulerToQuaternion(angles);
        }
        else
        {
            Vector3f axis(0.0f, 1.0f, 0.0f);
            if (particles.hasAxisOfRotation)
                axis = Normalized(Vector3f(particles.axisOfRotation[0][p], particles.axisOfRotation[1][p], particles.axisOfRotation[2][p]), axis);
            const float half = particles.rotation[2][p] * 0.5f;
            const float s = std::sin(half);
            rotation = Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
        }
        Matrix4x4f turn;
        QuaternionToMatrix(rotation, turn);
        Matrix4x4f transform = alignment;
        transform *= turn;
        transform.SetPosition(position);
        // Copied before the scale goes in, so velocities and tangents are turned but not
        // stretched.
        input.directions = transform;
        const Vector3f scale(size.x * record.renderScale.x, size.y * record.renderScale.y, size.z * record.renderScale.z);
        input.normalDirections = transform;
        input.renormalizeNormals = false;
        // A zero component has no inverse (a dead particle collapses to a point), and a
        // uniform scale leaves normal directions as they are.
        const bool nonUniform = scale.x != scale.y || scale.y != scale.z;
        // Normals need the inverse scale to stay at right angles to a stretched surface. A scale
        // of (2, 1, 1) halves the first column, and the writer then restores unit length.
        if (MeshNonUniformScaleFixEnabled && nonUniform && scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f)
        {
            const float inverse[3] = { 1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z };
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    input.normalDirections.Get(row, column) *= inverse[column];
            input.renormalizeNormals = true;
        }
        // Scaling the columns applies the size along the mesh's own axes, before rotation. It must
        // follow the copies above, which are taken from the unscaled matrix.
        for (int row = 0; row < 3; ++row)
        {
            transform.Get(row, 0) *= scale.x;
            transform.Get(row, 1) *= scale.y;
            transform.Get(row, 2) *= scale.z;
        }
        input.transform = transform;
        input.mesh = &entry;
        input.particle = p;
        input.color = colors[p];
        input.sheetFrame = frames != nullptr ? frames[p] : 0.0f;
        cursor = sheet ? WriteMeshParticleVerticesSheet(input, cursor) : WriteMeshParticleVertices(input, cursor);

        // Mesh indices start at 0, so each is moved up by the vertices already written: index 5
        // after 300 vertices becomes 305. Without an index buffer the counters still advance,
        // which keeps the check against the plan valid.
        if (indices != nullptr)
            for (uint32_t i = 0; i < entry.indexCount; ++i)
                WriteIndex(indices, indexAt + i, ReadIndex(entry, i) + written, wide);
        indexAt += entry.indexCount;
        written += entry.vertexCount;
    }
    // What the plan held room for and nobody wrote: degenerate triangles.
    if (indices != nullptr)
        for (; indexAt < block.indexCount; ++indexAt)
            WriteIndex(indices, indexAt, 0, wide);
    // May be less than the block's vertex count when the draw order ended the loop early.
    return written;
}
} // namespace

// For blocks with a single mesh: the plan counts by seed as soon as there are more, and its totals
// would not fit a build that draws only the first.
uint32_t BuildMeshParticles(const ParticleGeometryJobRecord& record, uint8_t* vertices, void* indices)
{
    return BuildMeshParticlesOf<false>(record, vertices, indices);
}

// With one mesh in the block the choice is always 0, so the result equals that of the builder
// above.
uint32_t BuildMeshParticlesMultiMesh(const ParticleGeometryJobRecord& record, uint8_t* vertices, void* indices)
{
    return BuildMeshParticlesOf<true>(record, vertices, indices);
}
