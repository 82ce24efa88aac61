// The legacy mesh emitter: systematic and random vertices, points in triangles and
// strips, normal speeds under a scaled emitter, meshes it cannot emit from, its
// MeshFilter's mesh, the stored form.
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/MeshParticleEmitter.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Each test gets one GameObject carrying one emitter, sets the emitter's public fields and its
// mesh by instance ID, then calls Emit and reads the batch through Particles. SetUp reseeds the
// legacy generators, so random draws start from the same state whichever tests ran before. Meshes
// built by MakeMesh belong to the fixture, which destroys them in TearDown.
class MeshParticleEmitterTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterModule_ParticlesLegacy();
        // The random-vertex test replays the mesh generator from a fixed seed, so the reseed has
        // to come before the first emission.
        ReseedLegacyParticleGenerators();
        m_Object = MakeGameObject("mesh emitter");
        emitter = static_cast<MeshParticleEmitter*>(AddComponent(*m_Object, &MeshParticleEmitter::s_TypeRecord, nullptr, nullptr));
        emitter->Reset();
    }
    void TearDown() override
    {
        // The object goes before the meshes, so no emitter is left holding the ID of a destroyed
        // mesh.
        DestroyObjectImmediate(m_Object);
        for (Mesh* mesh : m_Meshes)
            DestroyObjectImmediate(mesh);
    }
    // Builds a one-submesh mesh from 16-bit indices and records it for TearDown. With the default
    // empty normals SetNormals is not called at all, which gives the mesh without normals that the
    // normal-speed test needs. An empty index list is allowed too: the 32-bit test fills its
    // indices afterwards.
    Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<uint16_t>& indices, int topology = kPrimitiveTriangles,
        const std::vector<Vector3f>& normals = {})
    {
        Mesh* mesh = NewTestObject<Mesh>();
        m_Meshes.push_back(mesh);
        // The 32-bit index warning quotes this name, and its test matches the whole message.
        mesh->SetName("emitting");
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        if (!normals.empty())
            mesh->SetNormals(normals.data(), uint32_t(normals.size()));
        mesh->SetSubMeshIndexData(0, uint32_t(indices.size()), indices.data(), topology, Mesh::kSource16Bit);
        return mesh;
    }
    // Clears first, so Particles holds just this batch and its indices start at 0. The vertex
    // cursor survives the clear, and a systematic emission goes on where the previous one stopped.
    void Emit(int32_t count)
    {
        emitter->ClearParticles();
        emitter->EmitParticles(count, 0.0f);
    }
    const LegacyParticleArray& Particles() const { return emitter->GetParticles(); }

    MeshParticleEmitter* emitter = nullptr;
    GameObject* m_Object = nullptr;
    std::vector<Mesh*> m_Meshes;
};

// The unit square in the plane z = 0. Its corners differ, so a particle's position tells which
// vertex it came from.
const std::vector<Vector3f> kSquare = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
} // namespace

TEST_F(MeshParticleEmitterTest, SystematicEmissionWalksTheVerticesAndWinsOverInterpolation)
{
    emitter->SetMeshID(MakeMesh(kSquare, {0, 1, 2, 0, 2, 3})->GetInstanceID());
    emitter->m_Systematic = true;
    // The cursor runs on between the passes. Six particles over four vertices give 0, 1, 2, 3, 0,
    // 1 and leave the cursor at 2; the second pass then gives 2, 3, 0, 1, 2, 3 and ends at 0.
    // Interpolation is on in that pass, yet the positions are still exact vertices.
    for (bool interpolate : {false, true})
    {
        SCOPED_TRACE(interpolate);
        emitter->m_InterpolateTriangles = interpolate;
        // Read before Emit, because the emission moves the cursor.
        const int32_t before = emitter->GetVertexCursor();
        Emit(6);
        ASSERT_EQ(6u, Particles().size());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(kSquare[(before + i) % 4], Particles()[i].position) << i;
        EXPECT_EQ((before + 6) % 4, emitter->GetVertexCursor());
    }
}

TEST_F(MeshParticleEmitterTest, RandomVerticesAndTrianglePointsFollowTheGenerator)
{
    emitter->SetMeshID(MakeMesh(kSquare, {0, 1, 2, 0, 2, 3})->GetInstanceID());
    // Random vertices: one value w picks vertex w mod 4 before the particle's draws
    // (energy, two placements, normal speed, three random velocity, spin, size).
    XorShift128 expected(4);
    Emit(5);
    for (int i = 0; i < 5; ++i)
    {
        const uint32_t vertex = expected.Next() % 4;
        // The nine draws are 1 energy, 2 placements, 1 normal speed, 3 random velocity, 1 spin and
        // 1 size. With the vertex pick a particle uses ten values, so a draw added to or dropped
        // from the emitter shifts the vertices of the particles after it.
        for (int draw = 0; draw < 9; ++draw)
            expected.Next();
        EXPECT_EQ(kSquare[vertex], Particles()[i].position) << i;
    }
    // After 5 × 10 values both generators must stand at the same place, which also catches a wrong
    // number of draws in the last particle. The comparison advances a temporary copy, not the
    // emitter's own generator.
    EXPECT_EQ(expected.Next(), XorShift128(GetMeshEmitterGenerator()).Next());

    // Points in triangles stay inside the square and on its plane.
    emitter->m_InterpolateTriangles = true;
    Emit(200);
    ASSERT_EQ(200u, Particles().size());
    for (const LegacyParticle& p : Particles())
    {
        EXPECT_TRUE(p.position.x >= 0.0f && p.position.x <= 1.0f && p.position.y >= 0.0f && p.position.y <= 1.0f) << p.position.x << " " << p.position.y;
        // An exact comparison holds because the corners have z = 0, so any weighting of them gives
        // 0.
        EXPECT_EQ(0.0f, p.position.z);
        EXPECT_GT(p.energy, 0.0f);
    }
}

TEST_F(MeshParticleEmitterTest, NormalSpeedsUnderANonUniformScale)
{
    // Equal limits fix the normal speed at 5 whatever the generator returns, so velocities can be
    // computed by hand.
    emitter->m_MinNormalVelocity = emitter->m_MaxNormalVelocity = 5.0f;
    emitter->m_Systematic = true;
    m_Object->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, 1));
    const std::vector<Vector3f> positions = {Vector3f(1, 1, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 1)};
    const float r = 0.70710677f;
    // Without normals no normal speed at all.
    emitter->SetMeshID(MakeMesh(positions, {0, 1, 2})->GetInstanceID());
    Emit(1);
    ASSERT_EQ(1u, Particles().size());
    // The x of 1 is doubled by the emitter's scale: particles come out in world space.
    EXPECT_EQ(Vector3f(2, 1, 0), Particles()[0].position);
    EXPECT_EQ(Vector3f(0, 0, 0), Particles()[0].velocity);
    // The normal (1, 1, 0)/√2 goes through the inverse transpose: (0.5, 1, 0) renormalised.
    // The cursor stands at 1: vertex 0 is the third of three.
    emitter->SetMeshID(MakeMesh(positions, {0, 1, 2}, kPrimitiveTriangles, {Vector3f(r, r, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)})->GetInstanceID());
    Emit(3);
    ASSERT_EQ(3u, Particles().size());
    // The inverse transpose of scale (2, 1, 1) halves x, and (0.5, 1, 0) has length √1.25, so the
    // velocity is about (2.236, 4.472). Transforming the normal by the plain matrix would swap the
    // two numbers.
    const float n = 1.0f / std::sqrt(1.25f);
    EXPECT_EQ(Vector3f(2, 1, 0), Particles()[2].position);
    EXPECT_NEAR(5.0f * 0.5f * n, Particles()[2].velocity.x, 1e-5f);
    EXPECT_NEAR(5.0f * n, Particles()[2].velocity.y, 1e-5f);
    // Particle 0 came from vertex 1, whose normal (0, 1, 0) the x scale leaves alone, so it has
    // the full speed along y.
    EXPECT_NEAR(5.0f, Particles()[0].velocity.y, 1e-5f);
}

TEST_F(MeshParticleEmitterTest, StripsSkipTheirDegenerateTriangles)
{
    // Vertex 0 lies far off; every proper triangle of the strip is (1, 2, 3).
    const std::vector<Vector3f> positions = {Vector3f(100, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    // The eight strip indices form six triangles: (0,0,1), (0,1,1), (1,1,2), (1,2,3), (2,3,3) and
    // (3,3,3). Only the fourth has three different corners. A point taken from one of the first
    // two would lie on the line towards x = 100 and almost surely fail the bounds below.
    emitter->m_InterpolateTriangles = true;
    emitter->SetMeshID(MakeMesh(positions, {0, 0, 1, 1, 2, 3, 3, 3}, kPrimitiveTriangleStrip)->GetInstanceID());
    Emit(300);
    ASSERT_EQ(300u, Particles().size());
    for (const LegacyParticle& p : Particles())
        EXPECT_TRUE(p.position.x <= 1.0f && p.position.y <= 1.0f && p.position.x + p.position.y <= 1.00001f) << p.position.x;
}

TEST_F(MeshParticleEmitterTest, MeshesWithoutAProperTriangleEmitNothing)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> indices;
        int topology;
    };
    // The strip and the four-index list with an index past the vertices both start with the proper
    // triangle (0, 1, 2), and still nothing may be emitted from them. The square's last valid
    // index is 3.
    const Case cases[] = {
        {"strip of degenerate triangles", {0, 0, 1, 1, 2, 2}, kPrimitiveTriangleStrip},
        {"strip of two indices", {0, 1}, kPrimitiveTriangleStrip},
        {"list of two indices", {0, 1}, kPrimitiveTriangles},
        {"list of four indices, one past the vertices", {0, 1, 2, 4}, kPrimitiveTriangles},
        {"list index past the vertices", {0, 1, 4}, kPrimitiveTriangles},
        {"strip index past the vertices", {0, 1, 2, 9}, kPrimitiveTriangleStrip},
    };
    emitter->m_InterpolateTriangles = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Captured before the mesh is built and anew for each case, so building the mesh must be
        // as silent as the emission.
        LogCapture log;
        emitter->SetMeshID(MakeMesh(kSquare, c.indices, c.topology)->GetInstanceID());
        Emit(10);
        EXPECT_TRUE(Particles().empty());
        EXPECT_TRUE(log.Messages().empty());
    }
}

TEST_F(MeshParticleEmitterTest, ThirtyTwoBitIndicesWarnAtEveryEmissionAndEmitFromTheEmitter)
{
    Mesh* mesh = MakeMesh(kSquare, {});
    // The format is switched while the mesh has no indices; SetTriangles then supplies them from a
    // 32-bit array.
    mesh->SetIndexFormat(kMeshIndexFormat32);
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0);
    emitter->SetMeshID(mesh->GetInstanceID());
    m_Object->GetTransformPtr()->SetPosition(Vector3f(0, 0, 0));
    LogCapture log;
    Emit(3);
    Emit(2);
    // Two emissions of 3 and 2 particles give two messages: one per emission, not one per particle
    // and not just the first time.
    EXPECT_EQ(2, log.Count("Mesh Particle Emitter does not support emitting from 32 bit index meshes (mesh 'emitting')"));
    ASSERT_EQ(2u, Particles().size());
    EXPECT_EQ(Vector3f(0, 0, 0), Particles()[0].position);
    EXPECT_GT(Particles()[0].energy, 0.0f);

    // No mesh at all: the same silently.
    LogCapture quiet;
    // ID 0 stands for no mesh. The particles are still made, so a missing mesh differs from a mesh
    // without a proper triangle, which emits nothing.
    emitter->SetMeshID(0);
    Emit(2);
    EXPECT_EQ(2u, Particles().size());
    EXPECT_TRUE(quiet.Messages().empty());
}

TEST_F(MeshParticleEmitterTest, TheMeshFilterChangesTheMesh)
{
    auto* filter = static_cast<MeshFilter*>(AddComponent(*m_Object, &MeshFilter::s_TypeRecord, nullptr, nullptr));
    Mesh* first = MakeMesh(kSquare, {0, 1, 2});
    // With a single vertex the random pick is vertex 0 whatever is drawn. Its degenerate triangle
    // does not matter, since interpolation is off.
    Mesh* second = MakeMesh({Vector3f(7, 7, 7)}, {0, 0, 0});
    filter->SetSharedMesh(first);
    // The test never calls SetMeshID: the filter hands its mesh to the emitter on the same
    // GameObject, at the first assignment and at each change.
    EXPECT_EQ(first->GetInstanceID(), emitter->GetMeshID());
    filter->SetSharedMesh(second);
    EXPECT_EQ(second->GetInstanceID(), emitter->GetMeshID());
    Emit(1);
    ASSERT_EQ(1u, Particles().size());
    EXPECT_EQ(Vector3f(7, 7, 7), Particles()[0].position);
}

TEST_F(MeshParticleEmitterTest, StoredForm)
{
    const TypeTree tree = GenerateObjectTree(*emitter);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    // The 24 children are 19 fields, ending with m_OneShot at index 18, followed by the emitter's
    // own five at 19 to 23. The order is part of the stored form, so moving a field fails here.
    ASSERT_EQ(24u, names.size());
    const std::vector<std::string> tail(names.end() - 5, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_InterpolateTriangles", "m_Systematic", "m_MinNormalVelocity", "m_MaxNormalVelocity", "m_Mesh"}), tail);
    EXPECT_EQ("m_OneShot", names[18]);

    emitter->m_InterpolateTriangles = true;
    // The two limits differ, so a read that swapped them would show.
    emitter->m_MinNormalVelocity = 1.5f;
    emitter->m_MaxNormalVelocity = 2.5f;
    const std::vector<uint8_t> stream = WriteObject(*emitter);
    GameObject* other = MakeGameObject("other");
    auto* copy = static_cast<MeshParticleEmitter*>(AddComponent(*other, &MeshParticleEmitter::s_TypeRecord, nullptr, nullptr));
    // The read must consume exactly the bytes written; a field missing on either side changes the
    // count.
    EXPECT_EQ(stream.size(), ReadObject(*copy, stream));
    EXPECT_TRUE(copy->m_InterpolateTriangles);
    EXPECT_FALSE(copy->m_Systematic);
    EXPECT_EQ(1.5f, copy->m_MinNormalVelocity);
    EXPECT_EQ(2.5f, copy->m_MaxNormalVelocity);
    // TearDown knows only m_Object and the meshes, so the second object is destroyed here.
    DestroyObjectImmediate(other);
}
