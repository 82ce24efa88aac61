/*
 * Places particles on meshes through ShapeModule and checks the sampling tables, the spread of
 * positions, and the normals, colours, skinning and blend shapes that go with them. Each test
 * builds a small mesh, lets PrepareMeshSnapshot resolve it and build the tables, emits, and then
 * calls ReleaseMeshSnapshot. Objects are registered with the fixture, which destroys them at the
 * end of a test. Fixed seeds make the random placements repeatable, so shares can be checked
 * against narrow bounds. The last two tests compare the four-lane code with a one-at-a-time
 * reference, including the state the random generator is left in.
 */
#include "Modules/particles/modules/ShapeModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/meshes/BlendShapeData.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/shaders/Material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// One sub-mesh to build: a primitive topology and the indices to read in that topology, counted
// from the start of the whole mesh's vertices.
struct SubMeshSpec
{
    int topology;
    std::vector<uint32_t> indices;
};

// Vertices go in before the sub-meshes, whose indices refer to them. The sub-mesh's place in the
// list becomes its index. Empty normals leave the mesh without a normal stream, which is a case of
// its own for the shape. The caller has to see that the mesh is destroyed; the tests pass it to
// Keep.
Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<SubMeshSpec>& subMeshes, const std::vector<Vector3f>& normals = {})
{
    Mesh* mesh = NewTestObject<Mesh>();
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    if (!normals.empty())
        mesh->SetNormals(normals.data(), uint32_t(normals.size()));
    mesh->SetSubMeshCount(uint32_t(subMeshes.size()), false);
    for (size_t s = 0; s < subMeshes.size(); ++s)
        EXPECT_TRUE(mesh->SetTriangles(subMeshes[s].indices.data(), uint32_t(subMeshes[s].indices.size()), int(s), subMeshes[s].topology, 0, 0));
    return mesh;
}

// Two triangles of areas 3 (at z 0) and 1 (at z 1).
Mesh* TwoTriangles()
{
    // The areas are 3 * 2 / 2 = 3 and 1 * 2 / 2 = 1. As each triangle lies in its own z plane, a
    // particle's z tells which of the two it was placed on.
    return MakeMesh({ { 0, 0, 0 }, { 3, 0, 0 }, { 0, 2, 0 }, { 0, 0, 1 }, { 1, 0, 1 }, { 0, 2, 1 } }, { { kPrimitiveTriangles, { 0, 1, 2, 3, 4, 5 } } });
}

// A mesh-asset shape on mesh, prepared for one step with owner as the mesh's user.
ShapeModule MeshShape(Mesh* mesh, Object& owner, int32_t placement)
{
    // The type, mesh and placement have to be set before PrepareMeshSnapshot, which works from
    // them. The shape is returned still prepared, so the caller emits from it first and then calls
    // ReleaseMeshSnapshot. A null mesh becomes instance ID 0.
    ShapeModule shape;
    shape.Restart(1234);
    shape.type = ShapeModule::kMeshAsset;
    shape.m_Mesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
    shape.placementMode = placement;
    shape.PrepareMeshSnapshot(owner, Matrix4x4f::identity);
    return shape;
}

// Expects a shape that is already prepared. Particles start white because the mesh's colour is
// combined with the particle's own, and white lets the mesh's colour through unchanged. The
// identity matrix and unit scale keep emitted positions in the mesh's own space, so tests can
// compare them with the vertices directly.
ParticleArrays& Place(ParticleArrays& particles, ShapeModule& shape, size_t count)
{
    particles.Resize(count);
    for (size_t i = 0; i < particles.color.size(); ++i)
        particles.color[i] = 0xFFFFFFFFu;
    shape.Emit(particles, 0, count, Matrix4x4f::identity, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, count, false);
    return particles;
}

Vector3f PositionOf(const ParticleArrays& particles, size_t i)
{
    return Vector3f(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
}

// Holds the objects a test creates and destroys them afterwards. GoogleTest makes a new fixture
// for each test and runs TearDown even when an ASSERT has ended the test body early, so tests need
// no clean-up of their own for registered objects.
class ShapeMeshSamplingTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    // Returns its argument so that a mesh can be made and registered in one expression. Each
    // object may be registered only once, as TearDown destroys every entry.
    Mesh* Keep(Mesh* mesh)
    {
        m_Objects.push_back(mesh);
        return mesh;
    }
    Object& Owner()
    {
        // An empty mesh serves as the shape's user, since any Object will do. It is made at the
        // first call and reused, so repeated preparations within a test see the same owner.
        if (m_Owner == nullptr)
            m_Owner = Keep(NewTestObject<Mesh>());
        return *m_Owner;
    }
    std::vector<Object*> m_Objects;
    Object* m_Owner = nullptr;
};
}

TEST_F(ShapeMeshSamplingTest, TablesFromTrianglesStripsLinesAndSubMeshes)
{
    // A mesh with the tables expected from it. Weights are areas for triangles and lengths for
    // lines, and the rows are sorted by them. An empty bucket list means the buckets aren't
    // compared for that case.
    struct TableCase
    {
        const char* name;
        std::vector<Vector3f> positions;
        std::vector<SubMeshSpec> subMeshes;
        bool useMaterialIndex;
        int32_t materialIndex;
        std::vector<float> weights; // largest first
        int32_t verticesPerPrimitive;
        size_t colours;
        std::vector<MeshSampleBucket> buckets;
    };
    const std::vector<Vector3f> square = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    const std::vector<Vector3f> line = { { 0, 0, 0 }, { 2, 0, 0 }, { 2, 1, 0 } };
    // There are as many buckets as rows, and bucket b starts at b * total / count. It names the
    // row that this point falls in and the weight of the rows before it. For the line list with
    // weights 2, 1, 0 the total is 3 and the buckets start at 0, 1 and 2: the first two fall in
    // row 0, the third in row 1 with a weight of 2 before it.
    const TableCase cases[] = {
        { "areas 1 and 3", { { 0, 0, 1 }, { 1, 0, 1 }, { 0, 2, 1 }, { 0, 0, 0 }, { 3, 0, 0 }, { 0, 2, 0 } },
            { { kPrimitiveTriangles, { 0, 1, 2, 3, 4, 5 } } }, false, 0, { 3, 1 }, 3, 1, { { 0, 0 }, { 0, 0 } } },
        { "strip of two", square, { { kPrimitiveTriangleStrip, { 0, 1, 2, 3 } } }, false, 0, { 0.5f, 0.5f }, 3, 1, { { 0, 0 }, { 0.5f, 1 } } },
        { "a strip's degenerate triangles are skipped", square, { { kPrimitiveTriangleStrip, { 0, 1, 1, 2, 3 } } }, false, 0, { 0.5f }, 3, 1,
            { { 0, 0 } } },
        // A line list keeps a segment of length 0; a line strip skips it.
        { "lines", line, { { kPrimitiveLines, { 0, 1, 1, 1, 1, 2 } } }, false, 0, { 2, 1, 0 }, 2, 1, { { 0, 0 }, { 0, 0 }, { 2, 1 } } },
        { "line strip", line, { { kPrimitiveLineStrip, { 0, 1, 1, 2 } } }, false, 0, { 2, 1 }, 2, 1, { { 0, 0 }, { 0, 0 } } },
        { "one sub-mesh of three", square,
            { { kPrimitiveTriangles, { 0, 1, 2 } }, { kPrimitiveLines, { 0, 3 } }, { kPrimitiveTriangles, { 1, 3, 2 } } }, true, 1,
            { std::sqrt(2.0f) }, 2, 1, { { 0, 0 } } },
        { "every sub-mesh", square,
            { { kPrimitiveTriangles, { 0, 1, 2 } }, { kPrimitiveLines, { 0, 3 } }, { kPrimitiveTriangles, { 1, 3, 2 } } }, false, 0,
            { std::sqrt(2.0f), 0.5f, 0.5f }, 3, 3, {} },
    };
    for (const TableCase& c : cases)
    {
        Mesh* mesh = Keep(MakeMesh(c.positions, c.subMeshes));
        ShapeModule shape;
        shape.type = ShapeModule::kMeshAsset;
        shape.m_Mesh = mesh->GetInstanceID();
        shape.placementMode = ShapeModule::kMeshTriangle;
        shape.m_UseMeshMaterialIndex = c.useMaterialIndex;
        shape.m_MeshMaterialIndex = c.materialIndex;
        shape.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
        // The snapshot is given up before anything is checked: the resolved mesh, the rows and the
        // buckets outlast it, and later steps can go on using them.
        shape.ReleaseMeshSnapshot();
        ASSERT_EQ(mesh, shape.m_ResolvedMesh) << c.name;
        // Has to be an ASSERT, because the loop below indexes the rows by the expected count.
        ASSERT_EQ(c.weights.size(), shape.m_SampleRows.size()) << c.name;
        float total = 0.0f;
        for (size_t r = 0; r < c.weights.size(); ++r)
        {
            EXPECT_NEAR(c.weights[r], shape.m_SampleRows[r].weight, 1e-5f) << c.name << " row " << r;
            total += c.weights[r];
        }
        EXPECT_NEAR(total, shape.m_TotalWeight, 1e-5f) << c.name;
        // With lines and triangles mixed in "every sub-mesh" the count is 3, the larger of the
        // two; a line sub-mesh chosen alone gives 2.
        EXPECT_EQ(c.verticesPerPrimitive, shape.m_VerticesPerPrimitive) << c.name;
        EXPECT_EQ(c.colours, shape.m_SubMeshColors.size()) << c.name;
        for (uint32_t colour : shape.m_SubMeshColors)
            EXPECT_EQ(0xFFFFFFFFu, colour) << c.name << ": a mesh asset's sub-meshes are white";
        if (c.useMaterialIndex)
        {
            // Rows number the sub-meshes in use, not those of the mesh: sub-mesh 1 becomes 0 when
            // it is the only one taken, which matches the single entry in the colour table.
            EXPECT_EQ(0u, shape.m_SampleRows[0].subMesh) << c.name << ": the one used sub-mesh is the first";
        }
        if (!c.buckets.empty())
        {
            ASSERT_EQ(c.buckets.size(), shape.m_SampleBuckets.size()) << c.name;
            for (size_t b = 0; b < c.buckets.size(); ++b)
            {
                EXPECT_NEAR(c.buckets[b].weightBefore, shape.m_SampleBuckets[b].weightBefore, 1e-5f) << c.name << " bucket " << b;
                EXPECT_EQ(c.buckets[b].row, shape.m_SampleBuckets[b].row) << c.name << " bucket " << b;
            }
        }
    }
}

TEST_F(ShapeMeshSamplingTest, TrianglesAreChosenByAreaVerticesAlikeAndEdgesByThirds)
{
    Mesh* mesh = Keep(TwoTriangles());
    const size_t count = 4000;
    struct ShareCase
    {
        const char* name;
        int32_t placement;
        float largerShare;
    };
    // By area the larger triangle gets 3 / (3 + 1) = 0.75 of the particles. By vertex each
    // triangle owns 3 of the 6 vertices, so the share is 0.5 whatever the areas are.
    for (const ShareCase& c : { ShareCase{ "triangles", ShapeModule::kMeshTriangle, 0.75f }, ShareCase{ "vertices", ShapeModule::kMeshVertex, 0.5f } })
    {
        ShapeModule shape = MeshShape(mesh, Owner(), c.placement);
        ParticleArrays particles;
        Place(particles, shape, count);
        shape.ReleaseMeshSnapshot();
        size_t larger = 0;
        for (size_t i = 0; i < count; ++i)
        {
            const Vector3f p = PositionOf(particles, i);
            // The comparison is exact on purpose: a point that mixed corners of both triangles
            // would lie between the two planes.
            ASSERT_TRUE(p.z == 0.0f || p.z == 1.0f) << c.name;
            // Inside its triangle: x / width + y / height within 0..1.
            const float width = p.z == 0.0f ? 3.0f : 1.0f;
            EXPECT_LE(p.x / width + p.y / 2.0f, 1.0f + 1e-5f) << c.name;
            EXPECT_GE(std::min(p.x, p.y), -1e-6f) << c.name;
            larger += p.z == 0.0f ? 1 : 0;
        }
        // With 4000 particles the standard deviation of a share is below 0.008, so 0.03 leaves
        // room for chance and still tells 0.75 from 0.5.
        EXPECT_NEAR(c.largerShare, float(larger) / float(count), 0.03f) << c.name;
    }

    // Edges: a right triangle of sides 1, 1 and 1.41 gets a third on each.
    Mesh* right = Keep(MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { kPrimitiveTriangles, { 0, 1, 2 } } }));
    ShapeModule edges = MeshShape(right, Owner(), ShapeModule::kMeshEdge);
    ParticleArrays onEdges;
    Place(onEdges, edges, 3000);
    edges.ReleaseMeshSnapshot();
    size_t bottom = 0, left = 0, diagonal = 0;
    for (size_t i = 0; i < 3000; ++i)
    {
        const Vector3f p = PositionOf(onEdges, i);
        // The diagonal is tested first because its ends, (1, 0) and (0, 1), also lie on the other
        // two sides. The order puts each particle in exactly one count.
        if (std::fabs(p.x + p.y - 1.0f) < 1e-5f)
            ++diagonal;
        else if (p.y == 0.0f)
            ++bottom;
        else if (p.x == 0.0f)
            ++left;
        else
            ADD_FAILURE() << "off the edges: " << p.x << ", " << p.y;
    }
    // A choice by length would give the diagonal 1.41 / 3.41 of the 3000 particles, about 1243,
    // which is far outside 1000 plus or minus 90. The standard deviation for an even choice is
    // about 26.
    for (size_t side : { bottom, left, diagonal })
        EXPECT_NEAR(1000.0f, float(side), 90.0f);
}

TEST_F(ShapeMeshSamplingTest, UnreadableEmptyAndAreaLessMeshesPlaceNothingAndSayWhy)
{
    // Has to exist before the first shape is prepared, since the messages counted below are logged
    // during preparation.
    LogCapture log;
    const std::string readWrite = "requires Read/Write Enabled to be set in the importer to work on the particle system shape module";
    const std::string zeroArea = "Particle System is trying to spawn on a mesh with zero surface area";

    // Not readable: a warning naming the mesh, and the reference is cleared for good.
    Mesh* locked = Keep(TwoTriangles());
    locked->SetName("Locked");
    // Readability is switched off only after the vertices and indices are in place, so the refusal
    // can't be put down to an empty mesh.
    locked->SetIsReadable(false);
    ShapeModule shape = MeshShape(locked, Owner(), ShapeModule::kMeshVertex);
    EXPECT_EQ(1, log.Count("Mesh Locked " + readWrite));
    EXPECT_EQ(0, shape.m_Mesh);
    EXPECT_EQ(nullptr, shape.m_ResolvedMesh);
    ParticleArrays none;
    // Emission still runs without a resolved mesh: the particles exist but keep the position at
    // the origin.
    Place(none, shape, 4);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), PositionOf(none, 0)) << "left at the emitter";
    shape.ReleaseMeshSnapshot();
    // The cleared reference leaves nothing to resolve, so a second preparation doesn't repeat the
    // warning and the count stays at 1.
    shape.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
    EXPECT_EQ(1, log.Count(readWrite)) << "said once";

    // Degenerate triangles: the weighted placements warn at every prepared step, vertices never.
    Mesh* flat = Keep(MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }, { { kPrimitiveTriangles, { 0, 1, 2 } } }));
    ShapeModule weighted = MeshShape(flat, Owner(), ShapeModule::kMeshTriangle);
    weighted.ReleaseMeshSnapshot();
    weighted.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
    weighted.ReleaseMeshSnapshot();
    // One warning comes from the preparation inside MeshShape and one from the explicit second
    // one.
    EXPECT_EQ(2, log.Count(zeroArea));
    ShapeModule vertices = MeshShape(flat, Owner(), ShapeModule::kMeshVertex);
    ParticleArrays onLine;
    Place(onLine, vertices, 8);
    vertices.ReleaseMeshSnapshot();
    EXPECT_EQ(2, log.Count(zeroArea));
    EXPECT_EQ(0.0f, onLine.position[1][0]) << "still placed on the vertices";

    // Points only: no tables; nothing placed.
    Mesh* points = Keep(MakeMesh({ { 5, 5, 5 }, { 6, 6, 6 } }, { { kPrimitivePoints, { 0, 1 } } }));
    ShapeModule onPoints = MeshShape(points, Owner(), ShapeModule::kMeshVertex);
    EXPECT_EQ(nullptr, onPoints.m_ResolvedMesh);
    EXPECT_TRUE(onPoints.m_SampleRows.empty());
    ParticleArrays unplaced;
    Place(unplaced, onPoints, 4);
    onPoints.ReleaseMeshSnapshot();
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), PositionOf(unplaced, 0));
    EXPECT_EQ(2, log.Count(zeroArea)) << "vertices: no warning";
}

TEST_F(ShapeMeshSamplingTest, NormalsColoursAndOffsets)
{
    const std::vector<Vector3f> positions = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    // The corners are the three unit axis vectors, each of length 1, so the same list can serve as
    // the normals when the mesh is made below.
    const std::vector<SubMeshSpec> triangle = { { kPrimitiveTriangles, { 0, 1, 2 } } };
    // Vertices with their normals and an offset of 0.1 outwards along them.
    Mesh* withNormals = Keep(MakeMesh(positions, triangle, positions));
    const ColorRGBA32 colours[3] = { ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255) };
    withNormals->SetColors32(colours, 3);
    ShapeModule shape = MeshShape(withNormals, Owner(), ShapeModule::kMeshVertex);
    // Set after the shape was prepared: the offset is applied at emission and isn't part of the
    // tables. Pushed 0.1 along its unit normal, each vertex ends up 1.1 from the origin.
    shape.m_MeshNormalOffset = 0.1f;
    ParticleArrays particles;
    Place(particles, shape, 64);
    shape.ReleaseMeshSnapshot();
    for (size_t i = 0; i < 64; ++i)
    {
        const Vector3f p = PositionOf(particles, i);
        EXPECT_NEAR(1.1f, Magnitude(p), 1e-5f);
        // Dividing the position by 1.1 gives the unit normal back, so this is the dot product of
        // velocity and normal. It is 1 when a unit velocity points straight along the normal.
        EXPECT_NEAR(1.0f, particles.velocity[0][i] * p.x / 1.1f + particles.velocity[1][i] * p.y / 1.1f + particles.velocity[2][i] * p.z / 1.1f, 1e-5f)
            << "leaves along the normal";
        // A white particle takes the vertex's colour.
        uint8_t rgba[4];
        memcpy(rgba, &particles.color[i], 4);
        // Vertices 0, 1 and 2 lie on x, y and z and are coloured red, green and blue. The axis
        // that the particle lies on is therefore also the one colour channel that has to be 255.
        const int axis = p.x > 0.5f ? 0 : p.y > 0.5f ? 1 : 2;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(c == axis ? 255 : 0, rgba[c]) << "particle " << i;
    }

    // Without normals every particle leaves along +z; the shape's colours (white) keep
    // the particle's own.
    Mesh* bare = Keep(MakeMesh(positions, triangle));
    ShapeModule plain = MeshShape(bare, Owner(), ShapeModule::kMeshTriangle);
    ParticleArrays inside;
    Place(inside, plain, 16);
    plain.ReleaseMeshSnapshot();
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(1.0f, inside.velocity[2][i]);
        // The triangle through the three axis points lies in the plane x + y + z = 1.
        EXPECT_NEAR(1.0f, inside.position[0][i] + inside.position[1][i] + inside.position[2][i], 1e-5f) << "on the triangle";
        EXPECT_EQ(0xFFFFFFFFu, inside.color[i]);
    }
}

// Checks the blend of bone matrices for one, two and four influences. All vertices start at the
// origin, so the random choice among them doesn't matter and the result is the weighted sum of the
// bones' moves. With four bones that is 0.1 in x, 0.2 in y and 0.3 + 0.4 = 0.7 in z.
TEST_F(ShapeMeshSamplingTest, SkinnedVerticesFollowTheirBones)
{
    // One vertex at the origin; bone 0 moves it by +1 x, bone 1 by +1 y, bones 2 and 3 by +1 z.
    Mesh* mesh = Keep(MakeMesh({ { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, { { kPrimitiveTriangles, { 0, 1, 2 } } }));
    struct SkinCase
    {
        const char* name;
        int32_t bonesPerVertex;
        Vector3f expected;
    };
    const SkinCase cases[] = {
        { "one bone", 1, { 0, 1, 0 } },
        { "two bones", 2, { 0.25f, 0.75f, 0 } },
        { "four bones", 4, { 0.1f, 0.2f, 0.7f } },
    };
    for (const SkinCase& c : cases)
    {
        // Prepared from the plain mesh. The skinning record is put into the hold by hand
        // afterwards, so no skinned renderer is needed. Each case makes a record of its own, as
        // releasing the snapshot takes it out of the hold.
        ShapeModule shape = MeshShape(mesh, Owner(), ShapeModule::kMeshVertex);
        SkinningData* skin = SkinningData::Create(4, 0);
        skin->boneCount = 4;
        skin->vertexCount = 3;
        skin->bonesPerVertex = c.bonesPerVertex;
        const Vector3f moves[4] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 1 } };
        for (int b = 0; b < 4; ++b)
        {
            skin->boneMatrices[b] = Matrix4x4f::identity;
            skin->boneMatrices[b].SetTranslate(moves[b]);
        }
        const int32_t one[3] = { 1, 1, 1 };
        BoneWeights2 two[3];
        BoneWeights4 four[3];
        for (int k = 0; k < 3; ++k)
        {
            two[k].weight[0] = 0.25f;
            two[k].weight[1] = 0.75f;
            two[k].boneIndex[0] = 0;
            two[k].boneIndex[1] = 1;
            const float weights[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
            for (int b = 0; b < 4; ++b)
            {
                four[k].weight[b] = weights[b];
                four[k].boneIndex[b] = b;
            }
        }
        // The pointer carries no type, so bonesPerVertex has to agree with the layout behind it:
        // plain bone indices for 1, BoneWeights2 for 2 and BoneWeights4 for 4. The arrays are
        // locals of this loop and have to outlive the emission that reads them.
        skin->influences = c.bonesPerVertex == 1 ? static_cast<const void*>(one) : c.bonesPerVertex == 2 ? static_cast<const void*>(two) : four;
        shape.m_Hold.m_SkinningData = skin;
        ParticleArrays particles;
        Place(particles, shape, 8);
        shape.ReleaseMeshSnapshot();
        // Releasing clears the pointer, and the test doesn't free the record itself.
        EXPECT_EQ(nullptr, shape.m_Hold.m_SkinningData);
        for (size_t i = 0; i < 8; ++i)
        {
            const Vector3f p = PositionOf(particles, i);
            EXPECT_NEAR(c.expected.x, p.x, 1e-5f) << c.name;
            EXPECT_NEAR(c.expected.y, p.y, 1e-5f) << c.name;
            EXPECT_NEAR(c.expected.z, p.z, 1e-5f) << c.name;
        }
    }
}

TEST_F(ShapeMeshSamplingTest, ChangedSettingsRebuildTheTablesAtTheNextStep)
{
    Mesh* mesh = Keep(MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } },
        { { kPrimitiveTriangles, { 0, 1, 2 } }, { kPrimitiveLines, { 0, 3 } } }));
    ShapeModule shape = MeshShape(mesh, Owner(), ShapeModule::kMeshTriangle);
    shape.ReleaseMeshSnapshot();
    // Without a chosen material index both sub-meshes count: one row for the triangle of area 0.5
    // and one for the line of length 1.41.
    EXPECT_EQ(2u, shape.m_SampleRows.size());
    shape.m_UseMeshMaterialIndex = 1;
    // Index 7 is past the two sub-meshes. Preparation writes the corrected value 1 back to the
    // field, and sub-mesh 1 is the line. The mesh itself hasn't changed, so the settings alone
    // have to bring about the rebuild.
    shape.m_MeshMaterialIndex = 7;
    shape.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
    shape.ReleaseMeshSnapshot();
    EXPECT_EQ(1, shape.m_MeshMaterialIndex) << "kept below the sub-mesh count";
    ASSERT_EQ(1u, shape.m_SampleRows.size());
    EXPECT_NEAR(std::sqrt(2.0f), shape.m_SampleRows[0].weight, 1e-5f);
    EXPECT_EQ(2, shape.m_VerticesPerPrimitive);
}

// Takes the mesh from a renderer instead of a mesh asset, so that each sub-mesh gets the colour of
// the material in the slot of the same index. The z of a particle again tells its sub-mesh.
TEST_F(ShapeMeshSamplingTest, ARenderersMaterialsColourItsSubMeshes)
{
    // Two sub-meshes at z 0 and z 1: the first drawn with "_Color" grey, the second
    // with a material of neither colour property (white).
    Mesh* mesh = Keep(MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } },
        { { kPrimitiveTriangles, { 0, 1, 2 } }, { kPrimitiveTriangles, { 3, 4, 5 } } }));
    Material* grey = NewTestObject<Material>();
    Material* plain = NewTestObject<Material>();
    m_Objects.push_back(grey);
    m_Objects.push_back(plain);
    const float half[4] = { 0.5f, 0.5f, 0.5f, 1.0f };
    // 0.5 becomes 128 as a byte, since 0.5 * 255 = 127.5 is rounded up.
    grey->SetColor(FastPropertyName("_Color").index, half);
    MeshRenderer* renderer = NewTestObject<MeshRenderer>();
    m_Objects.push_back(renderer);
    renderer->SetSharedMesh(mesh->GetInstanceID());
    // The renderer is given its mesh by instance ID and has to look it up before the shape
    // resolves the mesh through it.
    renderer->UpdateCachedMesh();
    renderer->SetMaterialCount(2);
    renderer->SetMaterialPPtrAt(grey->GetInstanceID(), 0);
    renderer->SetMaterialPPtrAt(plain->GetInstanceID(), 1);

    // The second pass switches the mesh's colours off. Every particle then has to stay white, even
    // those on the grey sub-mesh.
    for (bool useColours : { true, false })
    {
        ShapeModule shape;
        shape.Restart(99);
        shape.type = ShapeModule::kRendererMesh;
        shape.m_MeshRenderer = renderer->GetInstanceID();
        shape.placementMode = ShapeModule::kMeshTriangle;
        shape.m_UseMeshColors = useColours;
        shape.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
        ASSERT_EQ(mesh, shape.m_ResolvedMesh);
        ParticleArrays particles;
        Place(particles, shape, 200);
        shape.ReleaseMeshSnapshot();
        size_t greyed = 0;
        for (size_t i = 0; i < 200; ++i)
        {
            const ColorRGBA32 expected = useColours && particles.position[2][i] == 0.0f ? ColorRGBA32(128, 128, 128, 255) : ColorRGBA32(255, 255, 255, 255);
            uint8_t rgba[4];
            memcpy(rgba, &particles.color[i], 4);
            EXPECT_EQ(expected, ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3])) << (useColours ? "mesh colours" : "no mesh colours") << " particle " << i;
            greyed += rgba[0] == 128 ? 1 : 0;
        }
        if (useColours)
        {
            // The two triangles have equal areas, so about 100 of the 200 particles are expected
            // on the grey one. A bound of 50 leaves wide room for chance but fails if the choice
            // sticks to the other sub-mesh.
            EXPECT_GT(greyed, 50u) << "both sub-meshes are used";
        }
    }
}

TEST_F(ShapeMeshSamplingTest, SkinnedVerticesTakeTheirBlendShapesBeforeTheirBones)
{
    // Three vertices facing +z; the channel "lift" at half its full weight raises vertex 1
    // by 1 and tips its normal towards +x; the one bone doubles and then moves +1 x, so the
    // blend shape lands doubled only when it is applied before the bone.
    const std::vector<Vector3f> normals(3, Vector3f(0, 0, 1));
    Mesh* mesh = Keep(MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { kPrimitiveTriangles, { 0, 1, 2 } } }, normals));
    BlendShapeData shapes(kMemTempAlloc);
    // At a weight of 50 out of 100, half of each delta applies: vertex 1 rises by 1 and its normal
    // becomes (1, 0, 1) before it is normalised.
    const Vector3f positionDeltas[3] = { { 0, 0, 0 }, { 0, 2, 0 }, { 0, 0, 0 } };
    const Vector3f normalDeltas[3] = { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 0, 0 } };
    // AddFrame returns null when it accepts the frame.
    ASSERT_EQ(nullptr, shapes.AddFrame("lift", 100.0f, positionDeltas, normalDeltas, nullptr, 3, 3));

    ShapeModule shape = MeshShape(mesh, Owner(), ShapeModule::kMeshVertex);
    SkinningData* skin = SkinningData::Create(1, 1);
    skin->boneCount = 1;
    skin->vertexCount = 3;
    skin->bonesPerVertex = 1;
    skin->hasNormals = 1;
    skin->boneMatrices[0].SetScale(Vector3f(2, 2, 2));
    skin->boneMatrices[0].SetPosition(Vector3f(1, 0, 0));
    const int32_t bones[3] = { 0, 0, 0 };
    skin->influences = bones;
    skin->blendShapeCount = 1;
    skin->blendShapeWeights[0] = 50.0f;
    // The record only points at the shapes and at the bone list, so both locals have to stay alive
    // until the snapshot is released.
    skin->blendShapeData = &shapes;
    shape.m_Hold.m_SkinningData = skin;
    ParticleArrays particles;
    Place(particles, shape, 32);
    shape.ReleaseMeshSnapshot();

    // Vertex 1 goes from (1, 0, 0) to (1, 1, 0) by the shape, to (2, 2, 0) by the scale and to (3,
    // 2, 0) by the move. With the bone first it would end at (3, 1, 0), which matches none of the
    // three entries.
    const Vector3f blendedThenSkinned[3] = { { 1, 0, 0 }, { 3, 2, 0 }, { 1, 2, 0 } };
    bool lifted = false;
    for (size_t i = 0; i < 32; ++i)
    {
        const Vector3f p = PositionOf(particles, i);
        // Which vertex a particle was given isn't recorded, so it is found from the position. The
        // three expected points are at least 2 apart, so no more than one can match.
        const Vector3f* vertex = std::find_if(std::begin(blendedThenSkinned), std::end(blendedThenSkinned),
            [&p](const Vector3f& v) { return Magnitude(v - p) < 1e-5f; });
        ASSERT_NE(std::end(blendedThenSkinned), vertex) << "particle " << i << " at " << p.x << ", " << p.y << ", " << p.z;
        const Vector3f velocity(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]);
        // The bone scales evenly and doesn't rotate, so it leaves the direction of the normals
        // alone. Only the raised vertex has a tilted normal, (1, 0, 1) at unit length.
        const Vector3f expected = vertex == &blendedThenSkinned[1] ? Vector3f(0.70710678f, 0, 0.70710678f) : Vector3f(0, 0, 1);
        EXPECT_NEAR(0.0f, Magnitude(velocity - expected), 1e-5f) << "particle " << i << ": the normal takes the shape's delta too";
        lifted = lifted || vertex == &blendedThenSkinned[1];
    }
    // Without this the test could pass with no particle on vertex 1, the one vertex that shows the
    // blend shape at all.
    EXPECT_TRUE(lifted) << "some particle starts on the blended vertex";
}

// Four particles at a time sample as the one-particle form does, bit for bit: the same
// rows, corners, points, normals and colours from the same draws, and the generator
// left where the one-particle form leaves it, for each placement over vertices with and
// without normals and colours (bytes, floats, switched off: the sub-mesh colours), a
// line mesh, and skinned vertices (one, two or four bones, a blend shape, vertices past
// the skinning record's).
TEST_F(ShapeMeshSamplingTest, FourLanesSampleAsTheOneParticleFormBitForBit)
{
    // Which vertex colour stream the mesh gets. Without one, or with useColours off, the sub-mesh
    // colours are used.
    enum Colours
    {
        kNoColours,
        kByteColours,
        kFloatColours,
    };
    struct LaneCase
    {
        const char* name;
        int32_t placement;
        bool normals;
        Colours colours;
        bool useColours;
        bool lines;
        int32_t bonesPerVertex; // 0: not skinned
        bool blendShape;
    };
    const LaneCase cases[] = {
        {"vertices, bytes", ShapeModule::kMeshVertex, true, kByteColours, true, false, 0, false},
        {"vertices, no normals, sub-mesh colours", ShapeModule::kMeshVertex, false, kNoColours, true, false, 0, false},
        {"edges, floats", ShapeModule::kMeshEdge, true, kFloatColours, true, false, 0, false},
        {"edges, colours switched off", ShapeModule::kMeshEdge, true, kByteColours, false, false, 0, false},
        {"triangles, bytes", ShapeModule::kMeshTriangle, true, kByteColours, true, false, 0, false},
        {"triangles, floats, no normals", ShapeModule::kMeshTriangle, false, kFloatColours, true, false, 0, false},
        {"triangles on a line mesh", ShapeModule::kMeshTriangle, true, kByteColours, true, true, 0, false},
        {"vertices on a line mesh", ShapeModule::kMeshVertex, true, kNoColours, true, true, 0, false},
        {"vertices, one bone", ShapeModule::kMeshVertex, true, kByteColours, true, false, 1, false},
        {"triangles, two bones and a blend shape", ShapeModule::kMeshTriangle, true, kFloatColours, true, false, 2, true},
        {"edges, four bones", ShapeModule::kMeshEdge, true, kByteColours, true, false, 4, false},
    };
    // Thirty vertices on a bumpy ring, triangles of many sizes over two sub-meshes.
    std::vector<Vector3f> positions, normals;
    std::vector<ColorRGBA32> bytes;
    std::vector<ColorRGBA> floats;
    for (int i = 0; i < 30; ++i)
    {
        const float a = float(i) * 0.37f;
        positions.push_back(Vector3f(std::cos(a) * float(1 + i % 3), std::sin(a), 0.1f * float(i)));
        normals.push_back(Vector3f(std::sin(a), 0.3f, std::cos(a)));
        bytes.push_back(ColorRGBA32(uint8_t(i * 8), uint8_t(255 - i * 7), uint8_t(i * 3 + 7), uint8_t(200 + i)));
        // Green and blue leave the range 0 to 1 on purpose: vertex 0 has green 1.2 and blue -0.1,
        // and vertex 29 has blue 1.35. Both forms then have to bring such values into a byte in
        // the same way.
        floats.push_back(ColorRGBA(float(i) / 30.0f, 1.2f - float(i) / 25.0f, -0.1f + float(i) / 20.0f, 0.5f));
    }
    std::vector<uint32_t> triangles, segments;
    // The steps of 7 and 3, wrapped at 30, give 28 triangles of uneven size. For i = 14 the
    // corners are 14, 9 and 14, a triangle without area.
    for (uint32_t i = 0; i + 2 < 30; ++i)
        triangles.insert(triangles.end(), {i, (i * 7 + 1) % 30, (i * 3 + 2) % 30});
    for (uint32_t i = 0; i + 1 < 30; ++i)
        segments.insert(segments.end(), {i, i + 1});
    const std::vector<Vector3f> positionDeltas(30, Vector3f(0.1f, 0.2f, 0.3f));
    const std::vector<Vector3f> normalDeltas(30, Vector3f(0.01f, 0.02f, 0.03f));

    for (const LaneCase& c : cases)
    {
        const std::vector<uint32_t>& indices = c.lines ? segments : triangles;
        const int topology = c.lines ? kPrimitiveLines : kPrimitiveTriangles;
        // The second sub-mesh repeats the first 12 indices. Twelve divides by both 3 and 2, so it
        // is whole in either topology: 4 triangles or 6 segments.
        Mesh* mesh = Keep(MakeMesh(positions, {{topology, indices}, {topology, std::vector<uint32_t>(indices.begin(), indices.begin() + 12)}},
            c.normals ? normals : std::vector<Vector3f>()));
        if (c.colours == kByteColours)
            mesh->SetColors32(bytes.data(), 30);
        else if (c.colours == kFloatColours)
            mesh->SetColors(floats.data(), 30);
        ShapeModule shape;
        shape.Restart(4242);
        shape.type = ShapeModule::kMeshAsset;
        shape.m_Mesh = mesh->GetInstanceID();
        shape.placementMode = c.placement;
        shape.m_UseMeshColors = c.useColours;
        shape.PrepareMeshSnapshot(Owner(), Matrix4x4f::identity);
        ASSERT_FALSE(shape.m_SampleRows.empty()) << c.name;
        // Two sub-meshes of colours of their own, for the vertices without colours.
        shape.m_SubMeshColors.clear();
        shape.m_SubMeshColors.push_back(0x80402010u);
        shape.m_SubMeshColors.push_back(0xFF00FF00u);

        BlendShapeData shapes(kMemTempAlloc);
        // Vertex 4 has bone -1 and vertex 5 has bone 5, both outside the four bones, and the two
        // forms have to treat them alike. The entries past the tenth are zero, so those vertices
        // follow bone 0.
        const int32_t oneBone[30] = {0, 1, 2, 3, -1, 5, 0, 1, 2, 3};
        BoneWeights2 twoBones[30];
        BoneWeights4 fourBones[30];
        for (int k = 0; k < 30; ++k)
        {
            twoBones[k].weight[0] = 0.3f;
            twoBones[k].weight[1] = 0.7f;
            twoBones[k].boneIndex[0] = k % 4;
            twoBones[k].boneIndex[1] = (k + 1) % 4;
            for (int b = 0; b < 4; ++b)
            {
                fourBones[k].weight[b] = 0.1f * float(b + 1);
                fourBones[k].boneIndex[b] = (k + b) % 4;
            }
        }
        if (c.bonesPerVertex != 0)
        {
            SkinningData* skin = SkinningData::Create(4, 1);
            skin->boneCount = 4;
            skin->vertexCount = 24; // the last six vertices keep their places
            skin->bonesPerVertex = c.bonesPerVertex;
            skin->hasNormals = 1;
            // Each bone has its own rotation and move, and all but bone 0 are stretched along x. A
            // wrong bone or weight in one lane therefore changes the position, and the normals go
            // through more than a plain rotation.
            for (int b = 0; b < 4; ++b)
                skin->boneMatrices[b].SetTRS(Vector3f(0.5f * float(b), 1.0f, -float(b)), NormalizeSafe(Quaternionf(0.1f * float(b), 0.2f, 0.3f, 0.9f)),
                    Vector3f(1.0f + 0.1f * float(b), 1.0f, 1.0f));
            skin->influences = c.bonesPerVertex == 1 ? static_cast<const void*>(oneBone)
                : c.bonesPerVertex == 2 ? static_cast<const void*>(twoBones) : static_cast<const void*>(fourBones);
            if (c.blendShape)
            {
                ASSERT_EQ(nullptr, shapes.AddFrame("lift", 100.0f, positionDeltas.data(), normalDeltas.data(), nullptr, 30, 30));
                skin->blendShapeCount = 1;
                skin->blendShapeWeights[0] = 37.0f;
                skin->blendShapeData = &shapes;
            }
            shape.m_Hold.m_SkinningData = skin;
        }

        // Both forms start from equal copies of the shape's generator, so equal results also mean
        // that the draws were used in the same order. The shape's own generator isn't advanced by
        // either.
        Rand4 lanes = shape.m_Random;
        Rand4 single = shape.m_Random;
        for (int group = 0; group < 6; ++group)
        {
            MeshSampleLanes sampled;
            shape.SampleMeshGroup(lanes, sampled);
            // One set of draws serves a whole group: it is made once for each group and SampleMesh
            // picks lane k from it. Made anew inside the inner loop, it would move the single
            // generator on for each particle and the two would part.
            ShapeGroupDraws draws(single);
            for (size_t k = 0; k < 4; ++k)
            {
                Vector3f position, normal;
                uint8_t colour[4];
                shape.SampleMesh(draws, k, position, normal, colour);
                const Vector3f lanePosition(sampled.position[0][k], sampled.position[1][k], sampled.position[2][k]);
                const Vector3f laneNormal(sampled.normal[0][k], sampled.normal[1][k], sampled.normal[2][k]);
                // Compares bytes rather than values, so that 0 and -0 count as different, as would
                // a last-bit difference from another order of arithmetic.
                EXPECT_EQ(0, std::memcmp(&position, &lanePosition, sizeof(position)))
                    << c.name << ", group " << group << " lane " << k << ": " << position.x << " " << position.y << " " << position.z << " against "
                    << lanePosition.x << " " << lanePosition.y << " " << lanePosition.z;
                EXPECT_EQ(0, std::memcmp(&normal, &laneNormal, sizeof(normal))) << c.name << ", group " << group << " lane " << k;
                EXPECT_EQ(0, std::memcmp(colour, sampled.colour[k], 4)) << c.name << ", group " << group << " lane " << k;
            }
            uint32_t laneWords[16], singleWords[16];
            lanes.GetWords(laneWords);
            single.GetWords(singleWords);
            // Equal samples alone wouldn't reveal an extra draw whose result went unused.
            // Comparing the generators after each group does, and it names the first group where
            // they part.
            EXPECT_EQ(0, std::memcmp(laneWords, singleWords, sizeof(laneWords))) << c.name << ": the same draws, group " << group;
        }
        shape.ReleaseMeshSnapshot();
    }
}

// A range of integers from one draw of each lane, either way round; an empty range takes
// no draw.
TEST(ShapeRandomHelpers, IntegerRangesOfFourLanes)
{
    struct RangeCase
    {
        int32_t lo, hi;
    };
    // The far end is never reached: 0 to 3 gives 0, 1 or 2, and 5 to 2 counts down through 5, 4
    // and 3. The last two cases span the whole of int32_t, which a 32-bit signed difference can't
    // hold.
    const RangeCase cases[] = {{0, 3}, {-5, 7}, {5, 2}, {4, 4}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}};
    for (const RangeCase& c : cases)
    {
        // Two generators with the same seed: one goes through the function under test, the other
        // supplies the raw words from which the expected values are worked out.
        Rand4 random(99);
        Rand4 reference(99);
        int32_t out[4];
        RandomIntRangeX4(random, c.lo, c.hi, out);
        uint32_t words[4] = {};
        // The reference draws only when the range isn't empty, so that the comparison of states at
        // the end also covers the rule that an empty range takes no draw.
        if (c.lo != c.hi)
            reference.Get(words);
        // Widened to 64 bits before subtracting: from INT32_MIN to INT32_MAX the span is
        // 4294967295.
        const int64_t span = c.hi > c.lo ? int64_t(c.hi) - int64_t(c.lo) : int64_t(c.lo) - int64_t(c.hi);
        for (int k = 0; k < 4; ++k)
        {
            // The empty range is handled first, which also keeps the remainder from being taken by
            // a span of 0. A word of 10 over the range -5 to 7 (span 12) gives -5 + 10 = 5; over 5
            // to 2 (span 3) it gives 5 - 1 = 4.
            const int64_t expected = c.lo == c.hi ? c.lo : c.hi > c.lo ? int64_t(c.lo) + int64_t(words[k] % uint64_t(span)) : int64_t(c.lo) - int64_t(words[k] % uint64_t(span));
            EXPECT_EQ(expected, out[k]) << c.lo << ".." << c.hi << " lane " << k;
        }
        uint32_t after[16], expectedAfter[16];
        random.GetWords(after);
        reference.GetWords(expectedAfter);
        EXPECT_EQ(0, std::memcmp(after, expectedAfter, sizeof(after))) << c.lo << ".." << c.hi << ": one draw, or none for an empty range";
    }
}
