#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class MeshTriangleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mesh = NewMeshTestObject<Mesh>();
        const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0),
            Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(positions, 8);
    }
    void TearDown() override { DeleteObject(mesh); }
    std::vector<uint32_t> ToVector(const dynamic_array<uint32_t>& list) { return std::vector<uint32_t>(list.begin(), list.end()); }
    Mesh* mesh = nullptr;
};
}

TEST_F(MeshTriangleTest, SubmeshesReadAsTriangles)
{
    mesh->SetSubMeshCount(3, false);
    const uint16_t quad[] = {0, 1, 2, 3, 3};
    const uint16_t strip[] = {0, 1, 2, 3};
    const uint16_t lines[] = {0, 1};
    ASSERT_TRUE(mesh->SetTriangles(quad, 5, 0, kPrimitiveQuads, Mesh::kSource16Bit, 4));
    ASSERT_TRUE(mesh->SetTriangles(strip, 4, 1, kPrimitiveTriangleStrip, Mesh::kSource16Bit, 0));
    ASSERT_TRUE(mesh->SetTriangles(lines, 2, 2, kPrimitiveLines, Mesh::kSource16Bit, 0));
    dynamic_array<uint32_t> list(kMemTempAlloc);
    mesh->GetTriangles(list, 0, true);
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 4, 6, 7}), ToVector(list)); // the leftover index ignored
    mesh->GetTriangles(list, 1, false);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 1, 3}), ToVector(list));
    mesh->GetIndices(list, 0, false);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 3}), ToVector(list));
    {
        // Every submesh in order; the line submesh adds nothing and is reported.
        MeshLogCapture allLog;
        mesh->GetAllTriangles(list);
        EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 4, 6, 7, 0, 1, 2, 2, 1, 3}), ToVector(list));
        EXPECT_EQ(1, allLog.Count("Failed getting triangles. Submesh topology is lines or points."));
    }

    MeshLogCapture log;
    mesh->GetTriangles(list, 2, false);
    mesh->GetTriangles(list, 3, false);
    mesh->GetIndices(list, 3, false);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(1, log.Count("Failed getting triangles. Submesh topology is lines or points."));
    EXPECT_EQ(1, log.Count("Failed getting triangles. Submesh index is out of bounds."));
    EXPECT_EQ(1, log.Count("Failed getting indices. Submesh index is out of bounds."));
}

// A submesh whose indices are not in the index buffer gives nothing and no error,
// whatever its topology: the topology is looked at only for indices that exist.
TEST_F(MeshTriangleTest, ASubmeshWithoutIndicesGivesNoTrianglesAndNoError)
{
    mesh->SetSubMeshCount(1, false);
    const uint16_t none[] = {0};
    ASSERT_TRUE(mesh->SetTriangles(none, 0, 0, kPrimitiveLines, Mesh::kSource16Bit, 0));
    ASSERT_EQ(0u, mesh->GetSubMesh(0).indexCount);
    MeshLogCapture log;
    dynamic_array<uint32_t> list(kMemTempAlloc);
    mesh->GetTriangles(list, 0, false);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0, log.Count("Failed getting triangles. Submesh topology is lines or points."));
}

TEST_F(MeshTriangleTest, NormalsAndTangentsFromTheTriangles)
{
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    mesh->RecalculateTangents(); // no normals or uvs yet: (1, 0, 0, 1)
    std::vector<Vector4f> tangents(8);
    mesh->GetTangents(tangents.data());
    EXPECT_EQ(1.0f, tangents[0].x);
    EXPECT_EQ(1.0f, tangents[0].w);

    mesh->RecalculateNormals();
    std::vector<Vector3f> normals(8);
    mesh->GetNormals(normals.data());
    EXPECT_FLOAT_EQ(1.0f, normals[2].z);
    EXPECT_EQ(0.0f, normals[5].z); // in no triangle: stays zero

    std::vector<Vector2f> uvs = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(-1, 1), Vector2f(-1, 0), Vector2f(), Vector2f(), Vector2f(), Vector2f()};
    mesh->SetUV2D(0, uvs.data(), 8);
    mesh->RecalculateTangents();
    mesh->GetTangents(tangents.data());
    // u runs along -y, v along +x: tangent (0, -1, 0), binormal (1, 0, 0), a rotation.
    EXPECT_NEAR(-1.0f, tangents[0].y, 1e-6f);
    EXPECT_EQ(1.0f, tangents[0].w);
    // Mirrored u: the handedness flips.
    for (Vector2f& uv : uvs)
        uv.x = -uv.x;
    mesh->SetUV2D(0, uvs.data(), 8);
    mesh->RecalculateTangents();
    mesh->GetTangents(tangents.data());
    EXPECT_NEAR(1.0f, tangents[0].y, 1e-6f);
    EXPECT_EQ(-1.0f, tangents[0].w);
}

// The tangent generation keeps its per-vertex arrays (positions, normals, UVs, sums
// and results) in temporary memory: none of them comes from the general heap, with
// or without the data to build from.
TEST_F(MeshTriangleTest, TangentGenerationWorksInTemporaryMemory)
{
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    mesh->RecalculateTangents();
    struct Case
    {
        const char* name;
        bool withNormalsAndUVs;
    };
    const Case cases[] = {{"default tangents only", false}, {"built from normals and UVs", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.withNormalsAndUVs)
        {
            mesh->RecalculateNormals();
            std::vector<Vector2f> uvs = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(-1, 1), Vector2f(-1, 0), Vector2f(), Vector2f(), Vector2f(), Vector2f()};
            mesh->SetUV2D(0, uvs.data(), 8);
        }
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        const auto generalBlocks = [&](const auto& work) {
            memory.ResetLabelAllocationCounts();
            memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
            work();
            memory.SetLabelCounting(false);
            return memory.GetLabelAllocationCount(kMemNewDelete);
        };
        // What the mesh's own channel reads take, into caller arrays.
        std::vector<Vector3f> positions(8), normals(8);
        std::vector<Vector2f> uvs(8);
        const uint64_t reads = !c.withNormalsAndUVs ? 0 : generalBlocks([&] {
            mesh->GetVertices(positions.data());
            mesh->GetNormals(normals.data());
            mesh->GetUVs(0, reinterpret_cast<float*>(uvs.data()), 2);
        });
        EXPECT_EQ(generalBlocks([&] { mesh->RecalculateTangents(); }), reads);
        std::vector<Vector4f> tangents(8);
        mesh->GetTangents(tangents.data());
        EXPECT_NEAR(c.withNormalsAndUVs ? -1.0f : 0.0f, tangents[0].y, 1e-6f);
        EXPECT_EQ(1.0f, tangents[0].w);
    }
}

TEST_F(MeshTriangleTest, CopyTransformedMovesPositionsAndTurnsNormals)
{
    const uint16_t indices[] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    std::vector<Vector3f> normals(8, Vector3f(0, 0, 1));
    normals[1] = Vector3f(0, 0, 0);
    mesh->SetNormals(normals.data(), 8);
    Matrix4x4f m = Matrix4x4f::identity;
    m.m_Data[0] = 2.0f;   // scale x by 2
    m.m_Data[12] = 10.0f; // then move x by 10
    Mesh* copy = NewMeshTestObject<Mesh>();
    copy->CopyTransformed(*mesh, m);
    ASSERT_EQ(8u, copy->GetVertexCount());
    std::vector<Vector3f> positions(8), readNormals(8);
    copy->GetVertices(positions.data());
    copy->GetNormals(readNormals.data());
    EXPECT_EQ(12.0f, positions[1].x);
    EXPECT_EQ(1.0f, readNormals[0].z);
    EXPECT_EQ(0.0f, readNormals[1].z); // too short to normalise
    EXPECT_EQ(3u, copy->GetTotalIndexCount());
    EXPECT_EQ(mesh->GetLocalAABB().m_Center.x, copy->GetLocalAABB().m_Center.x);
    DeleteObject(copy);
}

// A copy takes the source's bone weights: the two-bone and one-bone forms and the
// largest bone index worked out from the weights it had before must not outlive them.
TEST_F(MeshTriangleTest, CopyTransformedForgetsWhatItsOldBoneWeightsGave)
{
    BoneWeights4 own;
    own.weight[0] = 1.0f;
    std::vector<BoneWeights4> ownWeights(8, own);
    ASSERT_TRUE(mesh->SetBoneWeights(ownWeights.data(), 8));
    ASSERT_TRUE(mesh->ValidateBoneIndices(1));
    ASSERT_NE(nullptr, mesh->GetBoneWeights(2));
    ASSERT_NE(nullptr, mesh->GetBoneWeights(1));

    Mesh* source = NewMeshTestObject<Mesh>();
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    source->SetVertices(positions, 3);
    BoneWeights4 other;
    other.weight[0] = 0.5f;
    other.weight[1] = 0.5f;
    other.boneIndex[0] = 5;
    other.boneIndex[1] = 6;
    const BoneWeights4 sourceWeights[3] = {other, other, other};
    ASSERT_TRUE(source->SetBoneWeights(sourceWeights, 3));

    mesh->CopyTransformed(*source, Matrix4x4f::identity);
    EXPECT_FALSE(mesh->ValidateBoneIndices(1)); // bone 6 is past one bone
    EXPECT_TRUE(mesh->ValidateBoneIndices(7));
    const BoneWeights2* two = static_cast<const BoneWeights2*>(mesh->GetBoneWeights(2));
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(5, two[0].boneIndex[0]);
    EXPECT_EQ(6, two[0].boneIndex[1]);
    EXPECT_FLOAT_EQ(0.5f, two[2].weight[1]);
    const int32_t* one = static_cast<const int32_t*>(mesh->GetBoneWeights(1));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(5, one[2]);
    DeleteObject(source);
}

// Normals come from positions: a mesh whose vertices have none gets the channel.
TEST_F(MeshTriangleTest, RecalculatingNormalsGivesAMeshWithoutPositionsItsPositions)
{
    Mesh* colours = NewMeshTestObject<Mesh>();
    colours->ResizeVertices(3, kShaderChannelMaskColor);
    ASSERT_FALSE(colours->HasChannel(kShaderChannelVertex));
    colours->RecalculateNormals();
    EXPECT_TRUE(colours->HasChannel(kShaderChannelVertex));
    EXPECT_TRUE(colours->HasChannel(kShaderChannelNormal));
    EXPECT_TRUE(colours->HasChannel(kShaderChannelColor));
    EXPECT_EQ(3u, colours->GetVertexCount());
    DeleteObject(colours);
}

// The surface area counts every triangle of the submeshes (a quad as its two
// triangles, a strip as its triangles, lines nothing), after the transform.
TEST_F(MeshTriangleTest, SurfaceAreaSumsEveryTriangleAfterTheTransform)
{
    mesh->SetSubMeshCount(3, false);
    const uint16_t quad[] = {0, 1, 2, 3};
    const uint16_t strip[] = {0, 1, 3};
    const uint16_t lines[] = {0, 2};
    ASSERT_TRUE(mesh->SetTriangles(quad, 4, 0, kPrimitiveQuads, Mesh::kSource16Bit, 0));
    ASSERT_TRUE(mesh->SetTriangles(strip, 3, 1, kPrimitiveTriangleStrip, Mesh::kSource16Bit, 4));
    ASSERT_TRUE(mesh->SetTriangles(lines, 2, 2, kPrimitiveLines, Mesh::kSource16Bit, 0));
    MeshLogCapture log;
    // The unit quad (1) and the strip's one triangle (0.5).
    EXPECT_FLOAT_EQ(1.5f, mesh->CalculateSurfaceArea(Matrix4x4f::identity));
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2.0f, 3.0f, 5.0f));
    EXPECT_FLOAT_EQ(9.0f, mesh->CalculateSurfaceArea(scale));
    EXPECT_EQ(0, log.Count("Failed getting triangles. Submesh topology is lines or points."));

    Mesh* empty = NewMeshTestObject<Mesh>();
    EXPECT_EQ(0.0f, empty->CalculateSurfaceArea(Matrix4x4f::identity));
    DeleteObject(empty);
}
