/*
 * Checks how CombineMeshes joins submeshes of several meshes into one target, covering vertex
 * placement, index offsets, index width, transforms, channel defaults, skinning and refused input.
 * Tests build small quads through the fixture, wrap them in CombineInstance entries and read the
 * target back through the mesh getters. The order of the entries matters throughout, since it
 * decides where each one's vertices land and by how much its indices shift. Warnings are checked
 * through a log capture that has to exist before the combine call.
 */
#include "Runtime/meshes/MeshCombine.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Owns every mesh that NewMesh hands out, so tests use plain pointers and must not delete them.
class MeshCombineTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT as well, so a test that returns early does not leak its meshes.
    void TearDown() override
    {
        for (Mesh* mesh : m_Meshes)
            DeleteObject(mesh);
    }

    // The mesh is registered for deletion here and starts without vertices. The name matters
    // because the expected log messages contain it.
    Mesh* NewMesh(const char* name)
    {
        Mesh* mesh = NewMeshTestObject<Mesh>();
        mesh->SetName(name);
        m_Meshes.push_back(mesh);
        return mesh;
    }

    // A unit quad at x offset, one quads submesh over its four vertices.
    Mesh* NewQuad(const char* name, float x = 0.0f, int topology = kPrimitiveQuads)
    {
        // The topology changes only how the same four indices are read, so passing kPrimitiveLines
        // yields a mesh with identical vertices but no faces.
        Mesh* mesh = NewMesh(name);
        const Vector3f positions[] = {Vector3f(x, 0, 0), Vector3f(x + 1, 0, 0), Vector3f(x + 1, 1, 0), Vector3f(x, 1, 0)};
        mesh->SetVertices(positions, 4);
        const uint16_t quad[] = {0, 1, 2, 3};
        // An EXPECT, because an ASSERT returns without a value and cannot be used in a function
        // that returns a pointer.
        EXPECT_TRUE(mesh->SetTriangles(quad, 4, 0, topology, Mesh::kSource16Bit, 0));
        return mesh;
    }

    // The transform and the lightmap scale and offset keep the values the CombineInstance was
    // constructed with. Tests that need others set them on the result.
    static CombineInstance Entry(Mesh* mesh, int submesh = 0)
    {
        CombineInstance entry;
        entry.mesh = mesh;
        entry.subMeshIndex = submesh;
        return entry;
    }

    // Gives a submesh as a triangle list, so a quad 0 1 2 3 comes back as 0 1 2, 0 2 3. The copy
    // into a std::vector lets the tests compare with a literal list and print both on failure.
    static std::vector<uint32_t> Triangles(const Mesh& mesh, int submesh)
    {
        dynamic_array<uint32_t> list(kMemTempAlloc);
        mesh.GetTriangles(list, submesh, true);
        return std::vector<uint32_t>(list.begin(), list.end());
    }

    std::vector<Mesh*> m_Meshes;
};
}

TEST_F(MeshCombineTest, TwoQuadsMergeIntoOneSubmeshWithTheSecondOffsetByItsFirstVertex)
{
    Mesh* target = NewMesh("target");
    const CombineInstance entries[] = {Entry(NewQuad("a")), Entry(NewQuad("b", 5.0f))};
    // The first flag merges all entries into one submesh, the second applies their transforms.
    CombineMeshes(entries, 2, *target, true, true);
    EXPECT_EQ(8u, target->GetVertexCount());
    ASSERT_EQ(1, target->GetSubMeshCount());
    // The first quad brings 4 vertices, so the second one's 0 1 2, 0 2 3 becomes 4 5 6, 4 6 7.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), Triangles(*target, 0));
    EXPECT_EQ(kMeshIndexFormat16, target->GetIndexFormat());
    EXPECT_STREQ("target", target->GetName());
    // Bounds over both quads: x from 0 to 6.
    EXPECT_FLOAT_EQ(3.0f, target->GetLocalAABB().m_Center.x);
    EXPECT_FLOAT_EQ(3.0f, target->GetLocalAABB().m_Extent.x);

    // Combining again into the same target replaces its contents. Unmerged, each entry gets a
    // submesh of its own, with indices that still count from the start of the shared vertices.
    CombineMeshes(entries, 2, *target, false, true);
    ASSERT_EQ(2, target->GetSubMeshCount());
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 4, 6, 7}), Triangles(*target, 1));
    EXPECT_EQ(4u, target->GetSubMesh(1).firstVertex);
    EXPECT_EQ(4u, target->GetSubMesh(1).vertexCount);
}

TEST_F(MeshCombineTest, RefusedTargetsStayAsTheyWere)
{
    Mesh* quad = NewQuad("quad");
    Mesh* other = NewQuad("other");
    struct Case
    {
        const char* name;
        bool readable;
        bool targetInInputs;
        const char* message;
    };
    const Case cases[] = {
        {"locked", false, false, "Cannot combine into mesh that does not allow access: locked"},
        {"self", true, true, "Cannot combine into a mesh that is also in the CombineInstances input: self"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Placed at x = 10, away from the inputs at 0, so the first position tells whether the
        // target was overwritten.
        Mesh* target = NewQuad(c.name, 10.0f);
        target->SetIsReadable(c.readable);
        // The target sits in the middle of the list, so looking at the first entry alone would not
        // find it.
        const CombineInstance entries[] = {Entry(quad), Entry(c.targetInInputs ? target : other), Entry(other)};
        MeshLogCapture log;
        CombineMeshes(entries, 3, *target, true, true);
        EXPECT_EQ(1, log.Count(c.message));
        EXPECT_EQ(4u, target->GetVertexCount());
        std::vector<Vector3f> positions(4);
        target->GetVertices(positions.data());
        EXPECT_EQ(10.0f, positions[0].x);
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3}), Triangles(*target, 0));
    }
}

TEST_F(MeshCombineTest, UnusableEntriesAreDroppedWithAWarning)
{
    Mesh* quad = NewQuad("quad");
    Mesh* locked = NewQuad("locked");
    locked->SetIsReadable(false);
    Mesh* empty = NewMesh("empty");
    Mesh* target = NewMesh("target");
    // Only the last entry is usable. The others are null, name submesh 3 of a mesh that has one,
    // are not readable, or have no vertices.
    const CombineInstance entries[] = {Entry(nullptr), Entry(quad, 3), Entry(locked), Entry(empty), Entry(quad)};
    MeshLogCapture log;
    CombineMeshes(entries, 5, *target, false, true);
    EXPECT_EQ(1, log.Count("Combine mesh instance 0 is null."));
    EXPECT_EQ(1, log.Count("Submesh index 3 is invalid for mesh quad."));
    EXPECT_EQ(1, log.Count("Cannot combine mesh that does not allow access: locked"));
    EXPECT_EQ(3u, log.Messages().size()); // the empty mesh goes silently
    EXPECT_EQ(4u, target->GetVertexCount());
    // Merging is off, yet the four dropped entries leave no empty submeshes behind: the submesh
    // count follows the entries kept.
    EXPECT_EQ(1, target->GetSubMeshCount());
}

TEST_F(MeshCombineTest, AMirroringTransformReversesTheEntrysIndicesWithOrWithoutMatrices)
{
    Mesh* quad = NewQuad("quad");
    CombineInstance mirrored = Entry(quad);
    // A negative scale on one axis flips the winding, which would turn the faces inside out.
    // Reversing the whole index list, 0 1 2 0 2 3 to 3 2 0 2 1 0, turns them back.
    mirrored.transform.SetScale(Vector3f(-1, 1, 1));
    Mesh* target = NewMesh("target");
    for (bool useMatrices : {true, false})
    {
        CombineMeshes(&mirrored, 1, *target, true, useMatrices);
        EXPECT_EQ((std::vector<uint32_t>{3, 2, 0, 2, 1, 0}), Triangles(*target, 0));
        std::vector<Vector3f> positions(4);
        target->GetVertices(positions.data());
        // Vertex 1 starts at x = 1 and moves to -1 only when the matrices are applied. The indices
        // above are reversed in both cases, so the flag governs the vertices and not the winding.
        EXPECT_EQ(useMatrices ? -1.0f : 1.0f, positions[1].x);
    }
}

TEST_F(MeshCombineTest, IndexWidthFollowsTheInputsAndTheCombinedVertexCount)
{
    Mesh* quad = NewQuad("quad");
    Mesh* wide = NewQuad("wide");
    // Only four vertices, so nothing but the format of this input can make the target use 32 bits.
    wide->SetIndexFormat(kMeshIndexFormat32);
    const uint32_t quad32[] = {0, 1, 2, 3};
    // Without kSource16Bit in the flags the source is read as 32-bit indices, which has to match
    // the type of the array.
    ASSERT_TRUE(wide->SetTriangles(quad32, 4, 0, kPrimitiveQuads, 0, 0));
    Mesh* target = NewMesh("target");
    const CombineInstance mixed[] = {Entry(quad), Entry(wide)};
    CombineMeshes(mixed, 2, *target, true, false);
    EXPECT_EQ(kMeshIndexFormat32, target->GetIndexFormat());

    // 16-bit inputs past 65535 vertices in all: indices past 65535 keep their value.
    Mesh* big = NewMesh("big");
    std::vector<Vector3f> positions(40000, Vector3f(0, 0, 0));
    big->SetVertices(positions.data(), 40000);
    const uint16_t triangle[] = {0, 1, 39999};
    ASSERT_TRUE(big->SetTriangles(triangle, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    Mesh* target16 = NewMesh("target16");
    const CombineInstance twoBig[] = {Entry(big), Entry(big)};
    // Each input fits 16 bits alone, but the second one's last index becomes 39999 + 40000 =
    // 79999. Cut to 16 bits it would be 14463 and point at a wrong vertex.
    CombineMeshes(twoBig, 2, *target16, true, false);
    EXPECT_EQ(80000u, target16->GetVertexCount());
    EXPECT_EQ(kMeshIndexFormat32, target16->GetIndexFormat());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 39999, 40000, 40001, 79999}), Triangles(*target16, 0));
}

TEST_F(MeshCombineTest, ASubmeshWithABaseVertexBringsTheVerticesItsIndicesReach)
{
    Mesh* source = NewMesh("source");
    std::vector<Vector3f> positions;
    for (int i = 0; i < 8; ++i)
        positions.push_back(Vector3f(float(i), 0, 0));
    source->SetVertices(positions.data(), 8);
    // The second submesh must exist before its triangles can be set.
    source->SetSubMeshCount(2, false);
    const uint16_t quad[] = {0, 1, 2, 3};
    ASSERT_TRUE(source->SetTriangles(quad, 4, 0, kPrimitiveQuads, Mesh::kSource16Bit, 0));
    // The same indices 0 to 3 with a base vertex of 4, so this submesh reaches vertices 4 to 7.
    ASSERT_TRUE(source->SetTriangles(quad, 4, 1, kPrimitiveQuads, Mesh::kSource16Bit, 4));
    Mesh* target = NewMesh("target");
    const CombineInstance entries[] = {Entry(source, 1), Entry(source, 0)};
    CombineMeshes(entries, 2, *target, true, false);
    // Each entry brings only the 4 vertices it uses, not all 8 of the source, or the target would
    // have 16.
    ASSERT_EQ(8u, target->GetVertexCount());
    std::vector<Vector3f> combined(8);
    target->GetVertices(combined.data());
    EXPECT_EQ(4.0f, combined[0].x); // the second submesh's vertices 4..7 first
    EXPECT_EQ(7.0f, combined[3].x);
    EXPECT_EQ(0.0f, combined[4].x);
    // The base vertex is taken out when the vertices move: submesh 1 now starts at vertex 0, and
    // submesh 0 is shifted by 4 although its own indices began at 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), Triangles(*target, 0));
}

TEST_F(MeshCombineTest, ALightmapScaleOffsetMakesTextureCoordinatesOneFromSetZero)
{
    Mesh* quad = NewQuad("quad");
    const Vector2f uvs[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    quad->SetUV2D(0, uvs, 4);
    CombineInstance entry = Entry(quad);
    // The first two values scale and the last two offset, so (1, 1) becomes (1 x 0.5 + 0.25, 1 x
    // 0.5 + 0) = (0.75, 0.5). The quad has no second set, which shows that set zero is the source.
    entry.lightmapScaleOffset = Vector4f(0.5f, 0.5f, 0.25f, 0.0f);
    Mesh* target = NewMesh("target");
    CombineMeshes(&entry, 1, *target, true, false);
    ASSERT_TRUE(target->HasChannel(kShaderChannelTexCoord1));
    std::vector<Vector2f> uv0(4), uv1(4);
    target->GetUVs(0, &uv0[0].x, 2);
    target->GetUVs(1, &uv1[0].x, 2);
    EXPECT_EQ(1.0f, uv0[2].x);
    EXPECT_EQ(0.75f, uv1[2].x);
    EXPECT_EQ(0.5f, uv1[2].y);
    EXPECT_EQ(0.25f, uv1[0].x);
    EXPECT_FALSE(target->HasChannel(kShaderChannelNormal)); // no input has normals
}

TEST_F(MeshCombineTest, DefaultsFillChannelsAnEntryLacks)
{
    Mesh* plain = NewQuad("plain");
    Mesh* coloured = NewQuad("coloured");
    const ColorRGBA32 red[] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255),
        ColorRGBA32(255, 0, 0, 255)};
    coloured->SetColors32(red, 4);
    // Length 2 on purpose: scaling x leaves z alone, so only renormalising can bring the result to
    // 1.
    const Vector3f normals[] = {Vector3f(0, 0, 2), Vector3f(0, 0, 2), Vector3f(0, 0, 2), Vector3f(0, 0, 2)};
    coloured->SetNormals(normals, 4);
    CombineInstance scaled = Entry(coloured);
    scaled.transform.SetScale(Vector3f(2, 1, 1)); // non-uniform: inverse transpose, renormalised
    Mesh* target = NewMesh("target");
    const CombineInstance entries[] = {Entry(plain), scaled};
    CombineMeshes(entries, 2, *target, true, true);
    std::vector<ColorRGBA32> colours(8);
    target->GetColors32(colours.data());
    // The plain quad has neither colours nor normals. Because the other entry does, its vertices
    // are filled with white and with a normal along +y.
    EXPECT_EQ(255, colours[0].g);
    EXPECT_EQ(0, colours[4].g);
    std::vector<Vector3f> combinedNormals(8);
    target->GetNormals(combinedNormals.data());
    EXPECT_EQ(1.0f, combinedNormals[0].y);
    EXPECT_FLOAT_EQ(1.0f, combinedNormals[4].z);
}

TEST_F(MeshCombineTest, ALineSubmeshAddsVerticesButNoIndices)
{
    Mesh* lines = NewQuad("lines", 0.0f, kPrimitiveLines);
    Mesh* quad = NewQuad("quad");
    Mesh* target = NewMesh("target");
    const CombineInstance entries[] = {Entry(lines), Entry(quad)};
    MeshLogCapture log;
    CombineMeshes(entries, 2, *target, false, false);
    EXPECT_EQ(1, log.Count("Failed getting triangles. Submesh topology is lines or points."));
    EXPECT_EQ(8u, target->GetVertexCount());
    // Unlike the dropped entries, a line submesh keeps its place: submesh 0 exists without
    // indices, and its four vertices still shift the quad's indices by 4.
    EXPECT_EQ(0u, target->GetSubMesh(0).indexCount);
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 4, 6, 7}), Triangles(*target, 1));
}

TEST_F(MeshCombineTest, SkinnedInputsShiftBoneIndicesByTheBindPosesBefore)
{
    Mesh* first = NewQuad("first");
    Mesh* second = NewQuad("second");
    const Matrix4x4f poses[3] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
    first->SetBindposes(poses, 2);
    second->SetBindposes(poses, 3);
    BoneWeights4 weights[4];
    for (BoneWeights4& w : weights)
    {
        w.weight[0] = 1.0f;
        w.boneIndex[0] = 1;
    }
    ASSERT_TRUE(first->SetBoneWeights(weights, 4));
    ASSERT_TRUE(second->SetBoneWeights(weights, 4));
    // Only the first mesh gets a hash for each of its bind poses. The second has three poses and
    // no hashes, so its share is filled with zeros.
    first->GetBoneNameHashes().push_back(11u);
    first->GetBoneNameHashes().push_back(12u);
    first->SetRootBoneNameHash(7);
    Mesh* target = NewMesh("target");
    const CombineInstance entries[] = {Entry(first), Entry(second)};
    CombineMeshes(entries, 2, *target, true, false);
    EXPECT_EQ(5u, target->GetBindposeCount());
    const SharedMeshData& data = target->GetSharedMeshData();
    ASSERT_EQ(8u, data.m_BoneWeights.size());
    EXPECT_EQ(1, data.m_BoneWeights[0].boneIndex[0]);
    // Both meshes weight bone 1. The first contributes two bind poses, so the second one's bone 1
    // becomes 1 + 2 = 3 in the joined list.
    EXPECT_EQ(3, data.m_BoneWeights[4].boneIndex[0]);
    // Hashes where the counts agree, zeros where they do not.
    const dynamic_array<uint32_t>& hashes = target->GetBoneNameHashes();
    EXPECT_EQ((std::vector<uint32_t>{11, 12, 0, 0, 0}), std::vector<uint32_t>(hashes.begin(), hashes.end()));
    EXPECT_EQ(7u, target->GetRootBoneNameHash());
}
