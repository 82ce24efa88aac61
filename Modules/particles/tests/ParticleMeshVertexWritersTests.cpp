/*
 * Runs the writers that turn one mesh and one particle into packed vertex bytes, and compares the
 * result with floats worked out by hand. A small fixture builds the mesh in memory, each test
 * fills an input that points at it, and a helper copies a span of the output back as floats. The
 * input refers to the mesh entry, the particle arrays and the record buffer by address, so these
 * locals have to outlive each write.
 */
#include "Modules/particles/renderer/ParticleMeshParticles.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Half.h"
#include "Runtime/meshes/SharedMeshData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Three vertices: positions (1, 2, 3), (4, 5, 6), (7, 8, 9) stored as halves (four
// per vertex) and one set of texture coordinates (0, 0), (1, 0), (0, 1) as floats.
struct HalfMesh
{
    SharedMeshData* data = SharedMeshData::Create(kMemTempAlloc);
    MeshParticleEntry entry;
    HalfMesh()
    {
        VertexFormatPair formats[kShaderChannelCount] = {};
        formats[kShaderChannelVertex] = VertexFormatPair { kChannelFormatFloat16, 4 };
        formats[kShaderChannelTexCoord0] = VertexFormatPair { kChannelFormatFloat, 2 };
        // Stream 0 takes all channels, so positions and coordinates share one stream and the
        // copies below step by the channel's stride, not by the size of one value.
        const uint32_t masks[kMaxVertexStreams] = { kShaderChannelsAll, 0, 0, 0 };
        VertexData& vertices = data->m_VertexData;
        vertices.Resize(3, kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, 0, masks, formats);
        const float uvs[3][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Whole numbers up to 9 are exact in a half, so the tests can compare positions with
            // plain equality. Vertex 1 gets 4, 5, 6; the fourth half only fills the channel's
            // format.
            uint16_t halves[4] = { FloatToHalf(float(3 * i + 1)), FloatToHalf(float(3 * i + 2)), FloatToHalf(float(3 * i + 3)), 0 };
            std::memcpy(vertices.GetChannelPointer(kShaderChannelVertex) + i * vertices.GetChannelStride(kShaderChannelVertex), halves, sizeof(halves));
            std::memcpy(vertices.GetChannelPointer(kShaderChannelTexCoord0) + i * vertices.GetChannelStride(kShaderChannelTexCoord0), uvs[i],
                sizeof(uvs[i]));
        }
        entry.mesh = data;
        entry.vertexCount = 3;
    }
    ~HalfMesh() { data->Release(); }
};

// Both first and count are in floats, not bytes, and the caller keeps first + count within the
// buffer.
std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t first, size_t count)
{
    std::vector<float> out(count);
    std::memcpy(out.data(), bytes.data() + first * sizeof(float), count * sizeof(float));
    return out;
}
} // namespace

TEST(ParticleMeshVertexWriters, HalfPositionsAndSheetFramesOfBothSets)
{
    HalfMesh mesh;
    ParticleArrays particles;
    particles.Resize(1);
    MeshParticleVertexInput input;
    input.mesh = &mesh.entry;
    input.particles = &particles;
    input.uvSetCount = 2;
    input.transform = Matrix4x4f::identity;
    input.directions = Matrix4x4f::identity;

    // Plain: position, set 0, set 1 (repeating set 0), then (0, 0): nine floats.
    std::vector<uint8_t> plain(3 * 9 * sizeof(float) + 16, 0);
    // The writer returns the end of what it wrote, 3 * 9 * 4 = 108 bytes on, and not the end of
    // the buffer, which has 16 bytes to spare.
    EXPECT_EQ(plain.data() + 3 * 9 * sizeof(float), WriteMeshParticleVertices(input, plain.data()));
    EXPECT_EQ((std::vector<float> { 4, 5, 6, 1, 0, 1, 0, 0, 0 }), Floats(plain, 9, 9)) << "the halves read as halves";

    struct Case
    {
        const char* name;
        int32_t mode;
        float frame, frameCount;
        std::vector<float> second; // vertex 1 (u, v = 1, 0): set 0, set 1, the blend pair
    };
    // A rectangle is the lowest u and v, then the highest. Vertex 1 with (1, 0) takes the highest
    // u and the lowest v, which for sprite 2 is (0.5, 0.5).
    const float rects[3][4] = { { 0.0f, 0.0f, 0.5f, 0.5f }, { 0.5f, 0.0f, 1.0f, 0.5f }, { 0.0f, 0.5f, 0.5f, 1.0f } };
    // In the grid 0.3 * 16 = 4.8. Rows count down from v = 1, so row 1 starts at 1 - 2 * 0.25 =
    // 0.5, and u = 1 lands on the right edge of its column: 0.25 for column 0, 0.5 for column 1.
    // The blend pair is the fraction of F, then F itself.
    const Case cases[] = {
        // F = 4.8: set 0 shows frame 4 (column 0, row 1), set 1 frame 5 (column 1).
        { "grid", 0, 0.3f, 16.0f, { 0.25f, 0.5f, 0.5f, 0.5f, 0.8f, 4.8f } },
        // F = 2.5: set 0 shows sprite 2; set 1's next sprite is held at the last.
        { "sprites", 1, 2.5f / 3.0f, 3.0f, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.5f } },
    };
    for (const Case& c : cases)
    {
        input.sheetMode = c.mode;
        input.sheetFrame = c.frame;
        input.sheetFrameCount = c.frameCount;
        input.sheetColumns = 4;
        input.cellWidth = 0.25f;
        input.cellHeight = 0.25f;
        input.sheetChannelMask = 3;
        input.spriteRects = rects;
        std::vector<uint8_t> out(3 * 9 * sizeof(float) + 16, 0);
        WriteMeshParticleVerticesSheet(input, out.data());
        // Skips the nine floats of vertex 0 and the position of vertex 1.
        const std::vector<float> second = Floats(out, 9 + 3, 6);
        ASSERT_EQ(c.second.size(), second.size());
        for (size_t k = 0; k < second.size(); ++k)
            EXPECT_NEAR(c.second[k], second[k], 1e-5f) << c.name << " float " << k;
        EXPECT_EQ((std::vector<float> { 1, 2, 3 }), Floats(out, 0, 3)) << c.name;
    }
}

TEST(ParticleMeshVertexWriters, CustomRecordsCarryEachVertexItsIndex)
{
    HalfMesh mesh;
    ParticleArrays particles;
    particles.Resize(2);
    // Records of two floats per particle: the vertex index, then a value of the
    // particle's own; the writer works on particle 1's.
    std::vector<float> records = { 0.0f, 7.0f, 0.0f, 9.0f };
    uint8_t* base = reinterpret_cast<uint8_t*>(records.data());
    ParticleStreamSlots slots = {};
    // The slot holds the address of the index field in particle 0's record; particle 1's lies one
    // record stride, 8 bytes, further on.
    slots.slots[kParticleStreamVertexIndex] = base;
    MeshParticleVertexInput input;
    input.mesh = &mesh.entry;
    input.particle = 1;
    input.particles = &particles;
    input.customStreams = true;
    input.transform = Matrix4x4f::identity;
    input.directions = Matrix4x4f::identity;
    input.records = base;
    input.recordStride = 8;
    input.slots = &slots;
    std::vector<uint8_t> out(3 * 5 * sizeof(float), 0);
    EXPECT_EQ(out.data() + out.size(), WriteMeshParticleVertices(input, out.data()));
    // The record's index changes before each vertex copies the record: vertex 2 comes out as 7, 8,
    // 9, 2, 9.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ((std::vector<float> { float(3 * i + 1), float(3 * i + 2), float(3 * i + 3), float(i), 9.0f }), Floats(out, 5 * i, 5)) << i;
    EXPECT_EQ(0.0f, records[0]) << "particle 0's record untouched";

    // A record stride of 0: only the fixed parts.
    input.records = nullptr;
    input.recordStride = 0;
    std::vector<uint8_t> fixed(3 * 3 * sizeof(float), 0);
    EXPECT_EQ(fixed.data() + fixed.size(), WriteMeshParticleVertices(input, fixed.data()));
}
