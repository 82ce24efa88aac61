/*
 * Sets index data on a mesh and checks how submesh ranges share its one index buffer: where a
 * range starts, how it shifts when a neighbour changes size, and what a refused call leaves
 * behind. Vertices come first, because indices are checked against the vertex count. Values are
 * then read back through the mesh, so comparisons hold for 16-bit and 32-bit storage alike, while
 * byte offsets and buffer sizes are checked separately. Some tests write straight into the shared
 * data to reach states the setters refuse.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A mesh with count vertices at (i, 2i, 0).
class MeshIndicesTest : public ::testing::Test
{
protected:
    void SetUp() override { mesh = NewMeshTestObject<Mesh>(); }
    void TearDown() override { DeleteObject(mesh); }

    void MakeVertices(uint32_t count)
    {
        std::vector<Vector3f> positions;
        for (uint32_t i = 0; i < count; ++i)
            positions.push_back(Vector3f(float(i), float(2 * i), 0));
        mesh->SetVertices(positions.data(), count);
    }

    // Tags the data with kSource16Bit, because SetTriangles takes 16-bit and 32-bit indices
    // through the same parameter. Without the flag the array would be read as 32-bit values. The
    // size passed is a count of indices, not bytes.
    bool Set16(const std::vector<uint16_t>& indices, int submesh, int topology = kPrimitiveTriangles, uint32_t flags = 0, uint32_t baseVertex = 0)
    {
        return mesh->SetTriangles(indices.data(), uint32_t(indices.size()), submesh, topology, flags | Mesh::kSource16Bit, baseVertex);
    }

    std::vector<uint32_t> Indices(int submesh)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < mesh->GetSubMesh(submesh).indexCount; ++i)
            out.push_back(mesh->GetSubMeshIndex(submesh, i));
        return out;
    }

    Mesh* mesh = nullptr;
};
}

TEST_F(MeshIndicesTest, SplicingSubmeshRanges)
{
    MakeVertices(20);
    // Submesh 1 must exist before it can take indices; a submesh index past the count is refused.
    mesh->SetSubMeshCount(2, false);
    ASSERT_TRUE(Set16({0, 1, 2}, 0));
    ASSERT_TRUE(Set16({3, 4, 5, 6, 7, 8, 9, 10, 11}, 1));
    // 3 + 9 indices of 2 bytes each make 24 bytes.
    EXPECT_EQ(24u, mesh->GetSharedMeshData().m_IndexBuffer.size());

    // Shrinking submesh 1 from 9 to 6 indices.
    ASSERT_TRUE(Set16({12, 13, 14, 15, 16, 17}, 1));
    EXPECT_EQ(18u, mesh->GetSharedMeshData().m_IndexBuffer.size());
    // Submesh 1 starts right behind the three indices of submesh 0: 3 * 2 = 6. Replacing its own
    // range does not move it.
    EXPECT_EQ(6u, mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Indices(0));

    // Growing submesh 0 moves submesh 1 up.
    ASSERT_TRUE(Set16({5, 6, 7, 8, 9, 10}, 0));
    EXPECT_EQ(12u, mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ((std::vector<uint32_t>{12, 13, 14, 15, 16, 17}), Indices(1));
    // The range covers vertices 5 to 10, so it starts at 5 and spans 10 - 5 + 1 = 6 vertices.
    // Their x runs from 5 to 10 and y from 10 to 20, which puts the box centre at (7.5, 15, 0).
    EXPECT_EQ(5u, mesh->GetSubMesh(0).firstVertex);
    EXPECT_EQ(6u, mesh->GetSubMesh(0).vertexCount);
    EXPECT_EQ(Vector3f(7.5f, 15, 0), mesh->GetSubMesh(0).localAABB.m_Center);

    // Five line indices are fine; five triangle indices are not.
    EXPECT_TRUE(Set16({0, 1, 2, 3, 4}, 1, kPrimitiveLines));
    EXPECT_FALSE(Set16({0, 1, 2, 3, 4}, 1));
    // Six indices in submesh 0 plus the five line indices; the refused triangles did not replace
    // the lines.
    EXPECT_EQ(11u, mesh->GetTotalIndexCount());
}

TEST_F(MeshIndicesTest, RefusedInputChangesNothing)
{
    MakeVertices(10);
    MeshLogCapture log;
    // 9 is the last valid index for ten vertices, so 10 in the next call is the first one out of
    // range.
    ASSERT_TRUE(Set16({0, 1, 9}, 0));
    EXPECT_FALSE(Set16({0, 1, 10}, 0));
    EXPECT_EQ(1, log.Count("Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: 3, VertexCount: 10"));
    EXPECT_FALSE(Set16({0, 1, 2}, 1));
    EXPECT_EQ(1, log.Count("Failed setting triangles. Submesh index is out of bounds."));
    EXPECT_FALSE(mesh->SetTriangles(nullptr, 3, 0, kPrimitiveTriangles, 0, 0));
    EXPECT_EQ(1, log.Count("failed setting triangles. triangles is NULL"));
    EXPECT_FALSE(Set16({0, 1}, 0));
    EXPECT_EQ(1, log.Count("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."));
    // Submesh 0 still holds the first, accepted indices after all the refusals above.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 9}), Indices(0));
    // Base vertex counts in the range check.
    EXPECT_FALSE(Set16({0, 1, 5}, 0, kPrimitiveTriangles, 0, 5));
}

TEST_F(MeshIndicesTest, WideIndicesWidenASixteenBitMesh)
{
    MakeVertices(70000);
    mesh->SetSubMeshCount(2, false);
    ASSERT_TRUE(Set16({0, 1, 2}, 0));
    // The largest 16-bit value, the first value that needs more than 16 bits, and the last vertex.
    const std::vector<uint32_t> wide = {65535, 65536, 69999};
    ASSERT_TRUE(mesh->SetTriangles(wide.data(), 3, 1, kPrimitiveTriangles, 0, 0));
    EXPECT_EQ(kMeshIndexFormat32, mesh->GetIndexFormat());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Indices(0));
    EXPECT_EQ(wide, Indices(1));
    // Three indices now take 3 * 4 = 12 bytes, so the offset proves that submesh 0 was widened in
    // storage too and not just reread.
    EXPECT_EQ(12u, mesh->GetSubMesh(1).firstByte);
}

TEST_F(MeshIndicesTest, SubmeshCountAndIndexFormat)
{
    MakeVertices(12);
    std::vector<uint16_t> twelve;
    for (uint16_t i = 0; i < 12; ++i)
        twelve.push_back(i);
    ASSERT_TRUE(Set16(twelve, 0));
    mesh->SetSubMeshCount(3, true);
    EXPECT_EQ(3, mesh->GetSubMeshCount());
    // New submeshes are empty and start at the end of the used buffer, 12 * 2 = 24 bytes in.
    EXPECT_EQ(24u, mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ(24u, mesh->GetSubMesh(2).firstByte);
    EXPECT_EQ(Vector3f(5.5f, 11, 0), mesh->GetLocalAABB().m_Center);
    ASSERT_TRUE(Set16({0, 1, 2}, 1));
    mesh->SetSubMeshCount(1, false);
    // Dropping submesh 1 also removes its three indices: 30 bytes shrink back to 24.
    EXPECT_EQ(24u, mesh->GetSharedMeshData().m_IndexBuffer.size());

    // A change of format discards the indices and leaves one empty submesh. Setting the format the
    // mesh already has, as done further down, keeps them.
    mesh->SetIndexFormat(kMeshIndexFormat32);
    EXPECT_EQ(1, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetTotalIndexCount());
    ASSERT_TRUE(Set16({0, 1, 2}, 0));
    mesh->SetIndexFormat(kMeshIndexFormat32);
    EXPECT_EQ(3u, mesh->GetTotalIndexCount());
}

TEST_F(MeshIndicesTest, TrianglesOfQuadsStripsAndCounts)
{
    MakeVertices(12);
    mesh->SetSubMeshCount(3, false);
    ASSERT_TRUE(Set16({0, 1, 2, 3}, 0, kPrimitiveQuads, 0, 4));
    ASSERT_TRUE(Set16({0, 1, 2, 3}, 1, kPrimitiveTriangleStrip));
    ASSERT_TRUE(Set16({0, 1, 2}, 2, kPrimitivePoints));
    uint32_t t[3];
    // Triangles are numbered across submeshes. The quad over vertices 4 to 7 gives triangles 0 and
    // 1, (4, 5, 6) and (4, 6, 7), with the base vertex added. Triangle 2 is then the first of the
    // strip.
    ASSERT_TRUE(mesh->GetTriangle(1, t));
    EXPECT_EQ((std::vector<uint32_t>{4, 6, 7}), std::vector<uint32_t>(t, t + 3));
    ASSERT_TRUE(mesh->GetTriangle(0, t));
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6}), std::vector<uint32_t>(t, t + 3));
    ASSERT_TRUE(mesh->GetTriangle(2, t));
    EXPECT_EQ(0u, t[0]);
    // A marker value: a failed GetTriangle must leave the output array alone. The points submesh
    // adds no triangles, so number 4 does not exist.
    t[0] = 77;
    EXPECT_FALSE(mesh->GetTriangle(4, t));
    EXPECT_EQ(77u, t[0]);
    // In submesh order: the quad counts as two, the strip of four indices as 4 - 2 = 2, and the
    // points as three.
    EXPECT_EQ(2u + 2u + 3u, mesh->GetPrimitiveCount());
    EXPECT_EQ(2u, mesh->GetTriangleCount());
    EXPECT_TRUE(mesh->HasTopology(kPrimitiveQuads));
    EXPECT_FALSE(mesh->HasTopology(kPrimitiveLines));
    EXPECT_FALSE(mesh->IsSmallSixteenBitMesh()); // base vertex 4
    EXPECT_EQ(-1, mesh->FindTexCoordChannel(kShaderChannelTexCoord3));
}

TEST_F(MeshIndicesTest, BoundsFlagsDecideTheBoundsMessage)
{
    MakeVertices(4);
    TestMeshUser* user = NewMeshTestObject<TestMeshUser>();
    mesh->AddUser(user->node);
    ASSERT_TRUE(Set16({0, 1, 2}, 0, kPrimitiveTriangles, Mesh::kDontRecalculateBounds));
    EXPECT_EQ((std::vector<std::string>{"modify"}), user->received);
    EXPECT_EQ(Vector3f::zero, mesh->GetSubMesh(0).localAABB.m_Extent);
    // Cleared so that the next comparison sees the messages of the second call alone, in their
    // order.
    user->received.clear();
    ASSERT_TRUE(Set16({0, 1, 3}, 0));
    EXPECT_EQ((std::vector<std::string>{"bounds", "modify"}), user->received);
    EXPECT_EQ(Mesh::kVerticesChanged | Mesh::kIndicesChanged, mesh->GetChangeFlags());
    // The mesh lives until TearDown, so the user leaves its list before being deleted.
    user->node.Unlink();
    DeleteObject(user);
}

TEST_F(MeshIndicesTest, IndicesPastTheVerticesEmptyTheSubmeshes)
{
    MakeVertices(4);
    mesh->SetSubMeshCount(2, false);
    ASSERT_TRUE(Set16({0, 1, 2}, 0));
    ASSERT_TRUE(Set16({1, 2, 3}, 1));
    EXPECT_TRUE(mesh->ValidateIndicesOrClearSubMeshes());
    // As a bad file could leave it: an index past the vertices, and a range past the buffer.
    SharedMeshData& data = mesh->GetWritableSharedMeshData();
    // The buffer is addressed in bytes. Byte 2 is the low byte of the second 16-bit index, so
    // submesh 0 becomes 0, 9, 2.
    data.m_IndexBuffer[2] = 9;
    data.m_SubMeshes[1].indexCount = 40;
    // Submesh 1 starts at byte 6 of 12, which leaves room for (12 - 6) / 2 = 3 indices whatever
    // its count claims.
    EXPECT_EQ(3u, mesh->GetClampedIndexCount(1));
    EXPECT_FALSE(mesh->ValidateIndicesAgainstVertexCount(4));
    MeshLogCapture log;
    EXPECT_FALSE(mesh->ValidateIndicesOrClearSubMeshes());
    EXPECT_EQ(1u, log.Messages().size());
    // The submeshes stay in place with no indices, and the vertices are kept, so the mesh passes
    // validation afterwards.
    EXPECT_EQ(2, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetSubMesh(1).indexCount);
    EXPECT_EQ(4u, mesh->GetVertexCount());
    EXPECT_TRUE(mesh->ValidateIndicesAgainstVertexCount(4));
}

TEST_F(MeshIndicesTest, NoIndicesIntoAnEmptyIndexBuffer)
{
    // Nothing to splice and no storage yet: the submesh stays empty (once a null move).
    MakeVertices(3);
    mesh->SetSubMeshCount(2, false);
    // A null pointer is accepted here because the count is 0; with a count of 3 it is refused.
    EXPECT_TRUE(mesh->SetTriangles(nullptr, 0, 0, kPrimitiveTriangles, 0, 0));
    ASSERT_TRUE(Set16({0, 1, 2}, 1));
    EXPECT_EQ(0u, mesh->GetSubMesh(0).indexCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Indices(1));
}
