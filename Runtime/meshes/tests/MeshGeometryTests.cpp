/*
 * Checks the vertex side of a mesh: setting, reading, growing and removing channels, bounds
 * updates, and raw copies into and out of a vertex stream. Each test starts by giving the mesh its
 * positions, because the vertex count they set is what the other setters and raw copies are
 * measured against. Refused calls are judged by the message logged and by the mesh being unchanged
 * afterwards.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Gives every test a fresh mesh without vertices, so channels and bounds never carry over from one
// test to another.
class MeshGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override { mesh = NewMeshTestObject<Mesh>(); }
    void TearDown() override { DeleteObject(mesh); }

    // Vertex i sits at (i, 1, 0), so the x of a position read back tells which vertex it was.
    void MakeVertices(uint32_t count)
    {
        std::vector<Vector3f> positions;
        for (uint32_t i = 0; i < count; ++i)
            positions.push_back(Vector3f(float(i), 1, 0));
        mesh->SetVertices(positions.data(), count);
    }
    Mesh* mesh = nullptr;
};
}

TEST_F(MeshGeometryTest, SettersOfTheWrongSizeLogTheChannelNameAndChangeNothing)
{
    MakeVertices(4);
    std::vector<Vector4f> tangents(3);
    std::vector<Vector3f> normals(5);
    std::vector<float> uvs(3 * 2);
    struct Case
    {
        const char* name;
        void (*set)(Mesh&, void*);
        void* values;
    };
    // The sizes miss the 4 vertices from both sides, with 3 or 5 elements. Each lambda casts the
    // untyped pointer back to the element type of the vector beside it, so the two must be changed
    // together. The message counts texture sets from one, so set 1 is named uv2.
    const Case cases[] = {
        {"tangents", [](Mesh& m, void* v) { m.SetTangents(static_cast<Vector4f*>(v), 3); }, tangents.data()},
        {"normals", [](Mesh& m, void* v) { m.SetNormals(static_cast<Vector3f*>(v), 5); }, normals.data()},
        {"uv2", [](Mesh& m, void* v) { m.SetUVs(1, static_cast<float*>(v), 2, 3); }, uvs.data()},
    };
    for (const Case& c : cases)
    {
        MeshLogCapture log;
        const uint32_t channels = mesh->GetAvailableChannels();
        c.set(*mesh, c.values);
        EXPECT_EQ(1, log.Count(std::string("Mesh.") + c.name
                               + " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."))
            << c.name;
        EXPECT_EQ(channels, mesh->GetAvailableChannels());
    }
}

TEST_F(MeshGeometryTest, ChannelsRoundTripAndNullRemoves)
{
    MakeVertices(2);
    const Vector3f normals[] = {Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
    mesh->SetNormals(normals, 2);
    const float uvs[] = {1, 2, 3, 4, 5, 6};
    // Three floats for each of the two vertices. Reading with two components must still step by
    // three, which gives 1 2 and 4 5.
    mesh->SetUVs(0, uvs, 3, 2);
    const ColorRGBA32 colors[] = {ColorRGBA32(255, 0, 51, 255), ColorRGBA32(0, 0, 0, 0)};
    mesh->SetColors32(colors, 2);
    EXPECT_EQ(3, mesh->GetVertexData().GetChannelLayout().channels[kShaderChannelTexCoord0].dimension);

    Vector3f readNormals[2];
    mesh->GetNormals(readNormals);
    EXPECT_EQ(1.0f, readNormals[0].y);
    EXPECT_EQ(1.0f, readNormals[1].x);
    float read2[4];
    mesh->GetUVs(0, read2, 2); // the third component dropped
    EXPECT_EQ((std::vector<float>{1, 2, 4, 5}), std::vector<float>(read2, read2 + 4));
    ColorRGBA readColors[2];
    mesh->GetColors(readColors);
    EXPECT_FLOAT_EQ(1.0f, readColors[0].r);
    // Byte colours convert to floats by dividing by 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(0.2f, readColors[0].b);

    mesh->SetNormals(nullptr, 0);
    EXPECT_FALSE(mesh->HasChannel(kShaderChannelNormal));
    // An index outside the channel range answers false, so callers need not check it first.
    EXPECT_FALSE(mesh->HasChannel(-1));
    // Ignored without a message.
    mesh->SetUVs(4, uvs, 2, 2);
    // Neither set 4 nor five components per vertex is accepted, and the three-component layout of
    // set 0 survives both calls.
    mesh->SetUVs(0, uvs, 5, 2);
    EXPECT_EQ(3, mesh->GetVertexData().GetChannelLayout().channels[kShaderChannelTexCoord0].dimension);
}

TEST_F(MeshGeometryTest, GrowingPositionsFillsDefaultsAndRecalculatesBoundsOnlyOnACountChange)
{
    MakeVertices(4);
    std::vector<ColorRGBA32> colors(4, ColorRGBA32(1, 2, 3, 4));
    mesh->SetColors32(colors.data(), 4);
    std::vector<Vector2f> uvs(4, Vector2f(7, 7));
    mesh->SetUV2D(0, uvs.data(), 4);
    std::vector<Vector3f> positions(8, Vector3f(2, 0, 0));
    mesh->SetVertices(positions.data(), 8);
    ASSERT_EQ(8u, mesh->GetVertexCount());
    std::vector<ColorRGBA32> readColors(8);
    mesh->GetColors32(readColors.data());
    // Vertices 4 to 7 are new: their colour is filled with white and their texture coordinates
    // with zero, while vertex 0 keeps what it had.
    EXPECT_EQ(255, readColors[5].r);
    EXPECT_EQ(255, readColors[7].a);
    EXPECT_EQ(1, readColors[0].r);
    std::vector<float> readUVs(16);
    mesh->GetUVs(0, readUVs.data(), 2);
    EXPECT_EQ(0.0f, readUVs[10]);
    EXPECT_EQ(2.0f, mesh->GetLocalAABB().m_Center.x);

    // Bounds that cannot come from the positions, all at x = 2. Setting the same number of
    // vertices again leaves them alone, so code that moves vertices without changing their count
    // must update the bounds itself.
    mesh->SetBounds(AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));
    mesh->SetVertices(positions.data(), 8);
    EXPECT_EQ(9.0f, mesh->GetLocalAABB().m_Center.x);
}

TEST_F(MeshGeometryTest, TooFewPositionsForTheTrianglesAreRefused)
{
    MakeVertices(4);
    // The highest index is 3, so the triangle needs at least four vertices and an array of three
    // is refused.
    const uint16_t indices[] = {0, 1, 3};
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    MeshLogCapture log;
    const Vector3f three[3] = {};
    mesh->SetVertices(three, 3);
    EXPECT_EQ(1, log.Count("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array."));
    EXPECT_EQ(4u, mesh->GetVertexCount());
}

TEST_F(MeshGeometryTest, RawStreamCopiesCheckTheirArguments)
{
    MakeVertices(4);
    std::vector<Vector3f> data(4, Vector3f(5, 6, 7));
    struct Case
    {
        size_t elementSize;
        size_t count;
        size_t offset;
        int stream;
        const char* message;
    };
    // Columns are element size, count, first vertex and stream. A position is three floats, 12
    // bytes. Starting at 4 is allowed when nothing is copied, but 5 lies past the end, and two
    // elements from 3 would end at 5 of 4 vertices. Only the second case writes, putting the first
    // element of data into vertex 3.
    const Case cases[] = {
        {12, 0, 4, 0, nullptr},
        {12, 1, 3, 0, nullptr},
        {12, 0, 5, 0, "Invalid destOffset in SetVertexDataRange()"},
        {12, 2, 3, 0, "Invalid count in SetVertexDataRange()"},
        {16, 1, 0, 0, "Array in SetVertexData() has wrong element size. Got 16 but expected 12."},
        {12, 1, 0, 4, "Invalid stream index in SetVertexData"},
    };
    for (const Case& c : cases)
    {
        MeshLogCapture log;
        mesh->SetVertexData(data.data(), c.elementSize, c.count, c.offset, c.stream);
        EXPECT_EQ(c.message != nullptr ? 1u : 0u, log.Messages().size()) << c.offset;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.message));
        }
    }
    std::vector<Vector3f> read(4);
    EXPECT_TRUE(mesh->GetVertexData(read.data(), 12, 4, 0));
    EXPECT_EQ(5.0f, read[3].x);
    EXPECT_EQ(2.0f, read[2].x); // untouched vertex 2 keeps (2, 1, 0)
    MeshLogCapture log;
    // Reading back takes the full vertex count or nothing: a smaller one is refused, not treated
    // as a partial read.
    EXPECT_FALSE(mesh->GetVertexData(read.data(), 12, 3, 0));
    EXPECT_EQ(1, log.Count("Array in GetVertexData() has wrong size. Got 3 but expected 4."));
}

TEST_F(MeshGeometryTest, BufferIndexMessage)
{
    // The range is half open, so with one buffer only index 0 is valid.
    EXPECT_EQ("Invalid buffer index - got -1, should be [0,1)", Mesh::CheckBufferIndex(-1, 1));
    EXPECT_EQ("", Mesh::CheckBufferIndex(0, 1));
}
