/*
 * Checks the vertices that the billboard writers produce, by running them on small populations and
 * reading positions, normals, colours and texture coordinates back from the raw bytes. In the
 * fixture, Fill adds particles, Record turns the renderer, the system and the camera into a job
 * record, and Write sizes a guarded buffer and runs the writer into it. Settings on the renderer
 * or the system have to be made before Record, while a test may still overwrite fields of the
 * record before passing it to Write. Expected corners are worked out by hand for a unit quad,
 * whose corners 0 to 3 run from upper left to upper right, lower right and lower left in the plain
 * view case.
 */
#include "Modules/particles/renderer/ParticleBillboards.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float kHalfPi = 1.5707964f;
// An absolute bound for one component; the corners come out of float rotations and are not
// compared exactly.
constexpr float kTolerance = 1e-4f;

// A world-space system with its renderer, its particles at (i, 0, 0) with size 1, and a
// camera 10 up the z axis looking down -z; the quads are written into a buffer filled
// with 0xCD, with room for one group of four past the system's own.
class ParticleBillboardWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameObject* gameObject = MakeGameObject("particles");
        // The object is listed before the assertion below can end SetUp early, because GoogleTest
        // still runs TearDown then and the object gets destroyed.
        m_Objects.push_back(gameObject);
        m_System = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        m_System->Stop(0);
        GetParticleSystemManagerPtr()->Remove(*m_System);
        // The renderer is not added by hand: the object has to carry one once the system is on it.
        m_Renderer = gameObject->QueryComponent<ParticleSystemRenderer>();
        ASSERT_NE(nullptr, m_Renderer);
        m_System->GetSettings().moveWithTransform = 1;
        m_CameraToWorld = Matrix4x4f::identity;
        m_CameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    // Appends n particles through the emission protocol and does not clear earlier ones, so a test
    // that calls it in a loop has to resize to 0 between rounds. Positions count from 0 on each
    // call. The seeds differ between particles, which lets random choices differ too.
    ParticleArrays& Fill(size_t n)
    {
        ParticleArrays& particles = m_System->GetParticleArrays();
        m_System->GetModules().initial.maxNumParticles = 100000;
        size_t requested = n, old = 0;
        const size_t start = particles.BeginAddParticles(requested, old, 100000);
        for (size_t i = 0; i < requested; ++i)
        {
            particles.position[0][start + i] = float(i);
            particles.startSize[0][start + i] = 1.0f;
            particles.color[start + i] = 0xFFFFFFFFu;
            particles.invStartLifetime[start + i] = 1.0f;
            particles.randomSeed[start + i] = uint32_t(1000 + i);
        }
        particles.EndAddParticles(start, old, requested);
        return particles;
    }
    // Prepares a record from the current settings. It points at the system's own arrays and
    // modules, so it must not outlive them, whereas values such as the pivot are held in the
    // record and need a new one after a change.
    ParticleGeometryJobRecord Record()
    {
        // The layout has to be built first, since the record's vertex stride depends on the active
        // streams.
        m_Renderer->BuildVertexLayout();
        Matrix4x4f worldToCamera;
        m_CameraToWorld.InvertGeneral3D(worldToCamera);
        ParticleGeometryJobRecord record;
        record.particles = &m_System->GetParticleArrays();
        record.modules = &m_System->GetModules();
        PrepareGeometryJobRecord(record, *m_Renderer, *m_System, worldToCamera, m_CameraToWorld, m_CameraToWorld.GetPosition());
        return record;
    }
    void Write(const ParticleGeometryJobRecord& record)
    {
        // Particles are written in groups of four quads, 16 vertices each, and one more group
        // serves as a guard. Five particles give (5 + 3) / 4 + 1 = 3 groups, or 48 vertices.
        const size_t groups = (record.particles->GetParticleCount() + 3) / 4 + 1;
        m_Chunk.assign(groups * 16 * record.vertexStride, 0xCD);
        m_Stride = record.vertexStride;
        WriteParticleBillboards(record, m_Chunk.data());
    }
    void Write() { Write(Record()); }
    // count floats at byte offset within vertex k of quad q.
    std::vector<float> Floats(int quad, int k, size_t offset, int count) const
    {
        std::vector<float> values(static_cast<size_t>(count));
        // memcpy reads the floats without asking for alignment or a float object in the byte
        // buffer.
        std::memcpy(values.data(), m_Chunk.data() + size_t(quad * 4 + k) * m_Stride + offset, sizeof(float) * size_t(count));
        return values;
    }
    // Relies on the position being the first stream of the layout, at offset 0.
    Vector3f Corner(int quad, int k) const
    {
        const std::vector<float> p = Floats(quad, k, 0, 3);
        return Vector3f(p[0], p[1], p[2]);
    }
    static void ExpectNear(const Vector3f& expected, const Vector3f& actual, const std::string& what)
    {
        EXPECT_NEAR(expected.x, actual.x, kTolerance) << what;
        EXPECT_NEAR(expected.y, actual.y, kTolerance) << what;
        EXPECT_NEAR(expected.z, actual.z, kTolerance) << what;
    }

    std::vector<GameObject*> m_Objects;
    ParticleSystem* m_System = nullptr;
    ParticleSystemRenderer* m_Renderer = nullptr;
    Matrix4x4f m_CameraToWorld;
    std::vector<uint8_t> m_Chunk;
    // Write replaces this with the record's stride. The layout of 36 bytes that the tests read
    // without choosing streams has the position at 0, the normal at 12 and the texture coordinates
    // at 28.
    uint32_t m_Stride = 36;
};

Matrix4x4f RotationAboutZ(float radians)
{
    Matrix4x4f m;
    m.SetTR(Vector3f(0.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), radians));
    return m;
}
} // namespace

TEST_F(ParticleBillboardWriterTest, AlignedQuadsFollowTheAlignmentTheRenderScaleAndTheRotation)
{
    // Alignment 0 follows the camera, 1 the world axes and 2 the record's localAlignment. Corners
    // 2 and 3 are not listed, because the particle sits at the origin and they are the negatives
    // of corners 0 and 1.
    struct AlignedCase
    {
        const char* name;
        int32_t alignment;
        float cameraRoll;
        float localTurn;
        Vector3f scale;
        Vector3f rotation;
        bool threeAxes;
        Vector3f corner0, corner1;
    };
    // Corner 0 is half of up minus half of right. For the quarter turn, right is (0, -1, 0) and up
    // is (1, 0, 0), which gives (0.5, 0.5, 0). A camera rolled by the same angle turns the quad
    // the other way, to (-0.5, -0.5, 0), and under world or local alignment the roll has no
    // effect.
    const AlignedCase cases[] = {
        { "view", 0, 0.0f, 0.0f, { 1, 1, 1 }, { 0, 0, 0 }, false, { -0.5f, 0.5f, 0 }, { 0.5f, 0.5f, 0 } },
        // The basis's world rows scale by the render scale's x, z and y.
        { "scaled 2, 1, 3", 0, 0.0f, 0.0f, { 2, 1, 3 }, { 0, 0, 0 }, false, { -1.0f, 1.5f, 0 }, { 1.0f, 1.5f, 0 } },
        // A quarter turn: right becomes -up, up becomes right.
        { "turned about z", 0, 0.0f, 0.0f, { 1, 1, 1 }, { 0, 0, kHalfPi }, false, { 0.5f, 0.5f, 0 }, { 0.5f, -0.5f, 0 } },
        { "turned about z, three axes", 0, 0.0f, 0.0f, { 1, 1, 1 }, { 0, 0, kHalfPi }, true, { 0.5f, 0.5f, 0 }, { 0.5f, -0.5f, 0 } },
        // Tipped about x by a quarter turn: the quad's up runs along -z.
        { "tipped about x", 0, 0.0f, 0.0f, { 1, 1, 1 }, { kHalfPi, 0, 0 }, true, { -0.5f, 0, -0.5f }, { 0.5f, 0, -0.5f } },
        { "a rolled camera, view", 0, kHalfPi, 0.0f, { 1, 1, 1 }, { 0, 0, 0 }, false, { -0.5f, -0.5f, 0 }, { -0.5f, 0.5f, 0 } },
        { "a rolled camera, world", 1, kHalfPi, 0.0f, { 1, 1, 1 }, { 0, 0, 0 }, false, { -0.5f, 0.5f, 0 }, { 0.5f, 0.5f, 0 } },
        { "a rolled camera, local", 2, kHalfPi, 2.0f * kHalfPi, { 1, 1, 1 }, { 0, 0, 0 }, false, { 0.5f, -0.5f, 0 }, { -0.5f, -0.5f, 0 } },
    };
    for (const AlignedCase& c : cases)
    {
        ParticleArrays& particles = Fill(1);
        if (c.threeAxes)
            particles.Ensure3DRotation();
        for (int axis = 0; axis < 3; ++axis)
            if (axis == 2 || c.threeAxes)
                particles.rotation[axis][0] = c.rotation[axis];
        m_CameraToWorld = RotationAboutZ(c.cameraRoll);
        // The assignment above replaces the whole matrix, so the position has to be set again
        // after it.
        m_CameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
        m_Renderer->m_RenderAlignment = c.alignment;
        ParticleGeometryJobRecord record = Record();
        // The scale and the local alignment are overwritten on the finished record, which tests
        // the writer apart from the way the system supplies them.
        record.renderScale = c.scale;
        record.localAlignment = RotationAboutZ(c.localTurn);
        Write(record);
        ExpectNear(c.corner0, Corner(0, 0), std::string(c.name) + " corner 0");
        ExpectNear(c.corner1, Corner(0, 1), std::string(c.name) + " corner 1");
        ExpectNear(-c.corner0, Corner(0, 2), std::string(c.name) + " corner 2");
        ExpectNear(-c.corner1, Corner(0, 3), std::string(c.name) + " corner 3");
        // Empties the arrays, so that the next Fill starts again at slot 0, the one the loop
        // writes to.
        particles.Resize(0);
    }
}

TEST_F(ParticleBillboardWriterTest, FacingAndVelocityQuadsAndTheirFallbacks)
{
    // Alignment 3 turns the quad towards the eye and 4 along the velocity. Both need a direction
    // with a length, and the named fallbacks are the cases in which one is missing.
    struct FacingCase
    {
        const char* name;
        int32_t alignment;
        Vector3f position;
        Vector3f velocity;
        Vector3f corner0;
    };
    // With the eye at z = 10 and the particle at the origin, facing is (0, 0, -1) and up x facing
    // is (-1, 0, 0). Right thus points to -x, and corner 0 lies at +0.5 in x. The fallbacks give
    // the plain view quad instead, with corner 0 at -0.5.
    const FacingCase cases[] = {
        // Facing from the eye to the centre: right = up x facing.
        { "facing", 3, { 0, 0, 0 }, { 0, 0, 0 }, { 0.5f, 0.5f, 0 } },
        { "facing, the eye at the particle", 3, { 0, 0, 10 }, { 0, 0, 0 }, { -0.5f, 0.5f, 10 } },
        { "along x", 4, { 0, 0, 0 }, { 1, 0, 0 }, { 0, -0.5f, 0.5f } },
        { "along z, the fallback right", 4, { 0, 0, 0 }, { 0, 0, 1 }, { -0.5f, 0.5f, 0 } },
        { "still, the fallback facing", 4, { 0, 0, 0 }, { 0, 0, 0 }, { -0.5f, 0.5f, 0 } },
    };
    for (const FacingCase& c : cases)
    {
        ParticleArrays& particles = Fill(1);
        for (int axis = 0; axis < 3; ++axis)
        {
            particles.position[axis][0] = c.position[axis];
            particles.velocity[axis][0] = c.velocity[axis];
        }
        m_Renderer->m_RenderAlignment = c.alignment;
        Write();
        ExpectNear(c.corner0, Corner(0, 0), c.name);
        // Corner 2 mirrors corner 0 through the centre, hence twice the position minus corner 0.
        // For the particle at z = 10 that is 20 - 10 = 10.
        ExpectNear(c.position * 2.0f - c.corner0, Corner(0, 2), std::string(c.name) + " corner 2");
        particles.Resize(0);
    }
}

TEST_F(ParticleBillboardWriterTest, HorizontalAndVerticalQuadsLieOnTheirDiagonalsHalfASizeOut)
{
    // A corner at (d, d) is d x sqrt(2) = 0.5 from the centre. The edges are therefore about 0.707
    // long, not 1 as for the aligned quads.
    const float d = 0.35355339f; // 0.5 / sqrt(2)
    struct PlaneCase
    {
        uint16_t mode;
        Vector3f corners[4];
        Vector3f normal; // fully bent (normal direction 1): along the plane's normal
    };
    // The x-z plane with A = -x and B = +z, its normal B x A; upright facing the camera
    // with A = +x and B = +y, its normal A x B.
    const PlaneCase cases[] = {
        { kParticleRenderHorizontalBillboard, { { -d, 0, d }, { d, 0, d }, { d, 0, -d }, { -d, 0, -d } }, { 0, -1, 0 } },
        { kParticleRenderVerticalBillboard, { { d, d, 0 }, { -d, d, 0 }, { -d, -d, 0 }, { d, -d, 0 } }, { 0, 0, 1 } },
    };
    // One particle serves both cases, as only the mode changes and Write prepares a new record
    // each time.
    Fill(1);
    for (const PlaneCase& c : cases)
    {
        m_Renderer->m_RenderMode = c.mode;
        Write();
        for (int k = 0; k < 4; ++k)
        {
            const std::string what = "mode " + std::to_string(c.mode) + " corner " + std::to_string(k);
            ExpectNear(c.corners[k], Corner(0, k), what);
            const std::vector<float> normal = Floats(0, k, 12, 3);
            ExpectNear(c.normal, Vector3f(normal[0], normal[1], normal[2]), what + " normal");
        }
    }
}

TEST_F(ParticleBillboardWriterTest, PivotsMoveTheQuadUnlessTooSmallAndADeadParticleKeepsOnlyItsPivot)
{
    ParticleArrays& particles = Fill(2);
    Write();
    // The whole buffer is kept and not just the corners, so the comparison also covers normals,
    // colours and texture coordinates.
    const std::vector<uint8_t> centred = m_Chunk;
    // |pivot|^2 = 5e-6: the simple model, no pivot at all.
    m_Renderer->m_Pivot = Vector3f(0.001f, 0.002f, 0.0f);
    Write();
    EXPECT_EQ(centred, m_Chunk);

    // Half a size to the right and a quarter up; the dead particle collapses there.
    m_Renderer->m_Pivot = Vector3f(0.5f, 0.25f, 0.0f);
    // An age of 100 percent makes the particle dead. It keeps its quad, with four equal corners:
    // its x of 1 plus the pivot's 0.5 gives 1.5.
    particles.agePercent[1] = 100.0f;
    Write();
    ExpectNear(Vector3f(0.0f, 0.75f, 0.0f), Corner(0, 0), "pivoted corner 0");
    ExpectNear(Vector3f(1.0f, -0.25f, 0.0f), Corner(0, 2), "pivoted corner 2");
    for (int k = 0; k < 4; ++k)
        ExpectNear(Vector3f(1.5f, 0.25f, 0.0f), Corner(1, k), "dead corner " + std::to_string(k));
}

TEST_F(ParticleBillboardWriterTest, FiveParticlesWriteTwoGroupsWithTheSpareQuadsCollapsedOnTheLast)
{
    // Five particles need two groups, so quads 5 to 7 have no particle of their own. All their
    // corners must fall on the last particle, at x = 4, which leaves them without area.
    Fill(5);
    Write();
    for (int quad = 5; quad < 8; ++quad)
        for (int k = 0; k < 4; ++k)
            ExpectNear(Vector3f(4.0f, 0.0f, 0.0f), Corner(quad, k), "spare quad " + std::to_string(quad));
    // The guard group starts at vertex 32 and must still hold its 0xCD bytes.
    EXPECT_EQ(std::vector<uint8_t>(16 * 36, 0xCD), std::vector<uint8_t>(m_Chunk.begin() + 32 * 36, m_Chunk.end())) << "nothing past 32 vertices";
}

TEST_F(ParticleBillboardWriterTest, ACustomListWritesItsStreamsInTheLayoutsOrder)
{
    // Two particles are added and the second one is read, so that a wrong stride or centre would
    // show: its centre is x = 1 and its vertices start at 4.
    Fill(2);
    const int32_t streams[] = { kParticleStreamPosition, kParticleStreamColor, kParticleStreamUV, kParticleStreamCenter, kParticleStreamVertexIndex,
        kParticleStreamTangent };
    m_Renderer->SetActiveVertexStreams(streams, 6);
    Write();
    // Position 12, colour 4, uv 8, centre 12, vertex index 4, tangent 16.
    ASSERT_EQ(56u, m_Stride);
    const float uvs[4][2] = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
    for (int k = 0; k < 4; ++k)
    {
        const std::string what = "corner " + std::to_string(k);
        ExpectNear(Vector3f(1.0f + (k == 1 || k == 2 ? 0.5f : -0.5f), k < 2 ? 0.5f : -0.5f, 0.0f), Corner(1, k), what);
        uint32_t color = 0;
        std::memcpy(&color, m_Chunk.data() + size_t(4 + k) * 56 + 12, 4);
        EXPECT_EQ(0xFFFFFFFFu, color) << what;
        // Six floats from offset 16: the texture coordinates, the centre (1, 0, 0) and the vertex
        // index. The index is the corner's number within its quad, 0 to 3, and does not run on
        // from the first quad.
        EXPECT_EQ((std::vector<float> { uvs[k][0], uvs[k][1], 1.0f, 0.0f, 0.0f, float(k) }), Floats(1, k, 16, 6)) << what;
        // The tangent starts at 12 + 4 + 8 + 12 + 4 = 40. It runs along the quad's right, and its
        // fourth component is exactly -1.
        const std::vector<float> tangent = Floats(1, k, 40, 4);
        EXPECT_NEAR(1.0f, tangent[0], kTolerance) << what;
        EXPECT_NEAR(0.0f, tangent[1], kTolerance) << what;
        EXPECT_EQ(-1.0f, tangent[3]) << what;
    }
}

TEST_F(ParticleBillboardWriterTest, RandomFlipsReorderEveryCornersTextureCoordinates)
{
    // order[k] is the corner whose texture coordinates corner k receives.
    struct FlipCase
    {
        float flipU, flipV;
        int order[4];
    };
    // Flip values of 0 and 1 make the outcome the same for any seed. Flipping u swaps corners 0
    // with 1 and 2 with 3, so corner 0 gets (1, 1) in place of (0, 1).
    const FlipCase cases[] = {
        { 0.0f, 0.0f, { 0, 1, 2, 3 } },
        { 1.0f, 0.0f, { 1, 0, 3, 2 } },
        { 0.0f, 1.0f, { 3, 2, 1, 0 } },
        { 1.0f, 1.0f, { 2, 3, 0, 1 } },
    };
    const float uvs[4][2] = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
    Fill(3);
    UVModule& sheet = m_System->GetModules().uv;
    sheet.SetEnabled(true);
    for (const FlipCase& c : cases)
    {
        sheet.flipU = c.flipU;
        sheet.flipV = c.flipV;
        Write();
        for (int quad = 0; quad < 3; ++quad)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ((std::vector<float> { uvs[c.order[k]][0], uvs[c.order[k]][1] }), Floats(quad, k, 28, 2))
                    << c.flipU << " " << c.flipV << " quad " << quad << " corner " << k;
    }
    // A sheet that feeds no texture set flips nothing.
    sheet.uvChannelMask = 0;
    Write();
    // Both flips are still 1 from the last case, so corner 0 would read (1, 0) if the sheet were
    // applied.
    EXPECT_EQ((std::vector<float> { 0.0f, 1.0f }), Floats(0, 0, 28, 2));
}

TEST_F(ParticleBillboardWriterTest, SheetFramesPickTheirTileAndTheNextOneForTheBlend)
{
    Fill(2);
    UVModule& sheet = m_System->GetModules().uv;
    // The sheet has to be set up before Record, which derives the frame count of 4 x 2 = 8 from
    // it.
    sheet.SetEnabled(true);
    sheet.tilesX = 4;
    sheet.tilesY = 2;
    const int32_t streams[] = { kParticleStreamPosition, kParticleStreamUV, kParticleStreamUV2 };
    m_Renderer->SetActiveVertexStreams(streams, 3);
    // Frame 5.25 of 8, and the last one, 7.9, whose next tile lies below the sheet.
    const float frames[4] = { 5.25f / 8.0f, 7.9f / 8.0f, 0.0f, 0.0f };
    ParticleGeometryJobRecord record = Record();
    EXPECT_EQ(8.0f, record.sheetFrameCount);
    record.sheetFrames = frames;
    Write(record);
    ASSERT_EQ(28u, m_Stride);
    struct TileCase
    {
        int quad;
        float uv[4], uv2[4]; // corner 0's u, v and corner 2's u, v
    };
    // Frame 5.25 lies in tile 5, column 1 of the second row: u runs from 0.25 to 0.5 and v from
    // 0.5 down to 0. After frame 7.9 comes tile 8, column 0 of a third row, with v from 0 to -0.5;
    // it does not wrap round to the first tile.
    const TileCase cases[] = {
        { 0, { 0.25f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.5f, 0.75f, 0.0f } },
        { 1, { 0.75f, 0.5f, 1.0f, 0.0f }, { 0.0f, 0.0f, 0.25f, -0.5f } },
    };
    for (const TileCase& c : cases)
    {
        const std::vector<float> first = Floats(c.quad, 0, 12, 4);
        const std::vector<float> third = Floats(c.quad, 2, 12, 4);
        // Each vertex holds u and v of the tile and then of the next one. They are regrouped here
        // into one row for each texture set, corner 0 before corner 2.
        const float actual[2][4] = { { first[0], first[1], third[0], third[1] }, { first[2], first[3], third[2], third[3] } };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(c.uv[i], actual[0][i], kTolerance) << "quad " << c.quad << " uv " << i;
            EXPECT_NEAR(c.uv2[i], actual[1][i], kTolerance) << "quad " << c.quad << " uv2 " << i;
        }
    }
}

TEST_F(ParticleBillboardWriterTest, TheSystemsScaleAndShapeAlignmentReachTheRecord)
{
    Fill(1);
    m_System->GetState().emitterScale = Vector3f(2.0f, 1.0f, 3.0f);
    ParticleGeometryJobRecord record = Record();
    EXPECT_EQ(Vector3f(2.0f, 1.0f, 3.0f), record.renderScale);
    Write(record);
    // The x scale of 2 takes -0.5 to -1, and the z scale of 3 takes the quad's upright 0.5 to 1.5.
    ExpectNear(Vector3f(-1.0f, 1.5f, 0.0f), Corner(0, 0), "scaled corner 0");

    m_System->GetState().emitterRotation = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), kHalfPi);
    ShapeModule& shape = m_System->GetModules().shape;
    shape.SetEnabled(true);
    shape.alignToDirection = 1;
    record = Record();
    // Aligning the shape to its direction puts local alignment into the record alone. The
    // renderer's own setting stays 0, so the override ends when the shape setting does.
    EXPECT_EQ(2, record.renderAlignment) << "aligned to the system";
    ExpectNear(Vector3f(0.0f, 1.0f, 0.0f), record.localAlignment.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)), "the system's rotation");
    EXPECT_EQ(0, m_Renderer->m_RenderAlignment) << "the renderer keeps its own";
}

TEST_F(ParticleBillboardWriterTest, TheWriterFollowsTheModeAlignmentRotationAndSizeModel)
{
    // The record is put together by hand here, without the fixture's renderer, and no writer is
    // run. The choice can thus be tested with flags whose streams were never created.
    struct ChoiceCase
    {
        uint16_t mode;
        int32_t alignment;
        bool threeAxes, sizes3D, sprites;
        Vector3f pivot;
        ParticleBillboardWriter writer;
    };
    // 3D sizes, sprites or a pivot that is large enough lead to the full model. A pivot of 0.01
    // has a squared length of 1e-4 and counts, one of 0.002 has 4e-6 and does not. Alignment 7
    // falls back to the aligned writer, stretched billboards ignore alignment and three-axis
    // rotation, and modes 4 and 5 have no billboard writer.
    const ChoiceCase cases[] = {
        { 0, 0, false, false, false, {}, WriteBillboardsSimpleAligned },
        { 0, 1, true, false, false, {}, WriteBillboardsSimpleAligned3D },
        { 0, 3, false, true, false, {}, WriteBillboardsFullFacing },
        { 0, 4, true, false, true, {}, WriteBillboardsFullVelocity3D },
        { 0, 7, false, false, false, { 0.01f, 0, 0 }, WriteBillboardsFullAligned },
        { 1, 3, true, false, false, {}, WriteStretchedBillboardsSimple },
        { 2, 0, false, false, true, {}, WriteHorizontalBillboardsFull },
        { 3, 0, false, false, false, { 0.002f, 0, 0 }, WriteVerticalBillboardsSimple },
        { 4, 0, false, false, false, {}, nullptr },
        { 5, 0, false, false, false, {}, nullptr },
    };
    ParticleArrays arrays;
    ParticleSystemModules modules(kMemParticles);
    for (const ChoiceCase& c : cases)
    {
        arrays.has3DRotation = c.threeAxes;
        arrays.has3DSize = c.sizes3D;
        modules.uv.SetEnabled(c.sprites);
        modules.uv.mode = c.sprites ? 1 : 0;
        ParticleGeometryJobRecord record;
        record.particles = &arrays;
        record.modules = &modules;
        record.renderMode = c.mode;
        record.renderAlignment = c.alignment;
        record.pivot = c.pivot;
        EXPECT_EQ(c.writer, ChooseParticleBillboardWriter(record)) << "mode " << c.mode << " alignment " << c.alignment;
    }
}

// Sprite frames size each quad against the first sprite and move it by the sprite's
// pivot offset (a sprite pivot of (0, 1) gives (0.5, -0.5)) times that size.
TEST_F(ParticleBillboardWriterTest, SpriteFramesScaleAndMoveTheirQuads)
{
    Fill(2);
    UVModule& sheet = m_System->GetModules().uv;
    sheet.SetEnabled(true);
    sheet.mode = 1;
    // A record holds the texture rectangle, the pivot offset and the size relative to the first
    // sprite. The second sprite is half as wide as the first and equally high.
    const SpriteFrameRecord sprites[2] = {
        { 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.5f, 0.0f, 1.0f, 0.25f, 0.5f, -0.5f, 0.5f, 1.0f },
    };
    const float rects[2][4] = { { 0.0f, 0.0f, 0.5f, 0.5f }, { 0.5f, 0.0f, 1.0f, 0.25f } };
    // Times the frame count of 2, these are frames 0.5 and 1.5, so the first quad takes sprite 0
    // and the second sprite 1.
    const float frames[4] = { 0.25f, 0.75f, 0.0f, 0.0f };
    ParticleGeometryJobRecord record = Record();
    record.spriteRects = rects;
    record.spriteFrameRecords = sprites;
    record.sheetFrameCount = 2.0f;
    record.sheetFrames = frames;
    record.sheetWord |= (1u | 0x40u) << 24;
    Write(record);
    ExpectNear(Vector3f(-0.5f, 0.5f, 0.0f), Corner(0, 0), "first sprite corner 0");
    ExpectNear(Vector3f(0.5f, -0.5f, 0.0f), Corner(0, 2), "first sprite corner 2");
    // Half as wide, a quarter of a size right and half a size down.
    ExpectNear(Vector3f(1.0f, 0.0f, 0.0f), Corner(1, 0), "second sprite corner 0");
    ExpectNear(Vector3f(1.5f, -1.0f, 0.0f), Corner(1, 2), "second sprite corner 2");
    const std::vector<float> uv = Floats(1, 0, 28, 2);
    EXPECT_NEAR(0.5f, uv[0], kTolerance);
    EXPECT_NEAR(0.25f, uv[1], kTolerance);

    // The renderer's pivot is in the particle's own size, not the sprite's: half as
    // wide, the second quad still moves a whole size right and half a size towards
    // the camera, its sprite's quarter besides.
    m_Renderer->m_Pivot = Vector3f(1.0f, 0.0f, 0.5f);
    // The pivot is held in the record, so the change needs a new one, and the sprite fields have
    // to be filled in again.
    ParticleGeometryJobRecord pivoted = Record();
    pivoted.spriteRects = rects;
    pivoted.spriteFrameRecords = sprites;
    pivoted.sheetFrameCount = 2.0f;
    pivoted.sheetFrames = frames;
    pivoted.sheetWord |= (1u | 0x40u) << 24;
    Write(pivoted);
    ExpectNear(Vector3f(0.5f, 0.5f, 0.5f), Corner(0, 0), "pivoted first sprite corner 0");
    // The unpivoted corner was at x = 1, and the whole pivot of 1 takes it to 2. Scaled by the
    // sprite's width of 0.5, it would stop at 1.5.
    ExpectNear(Vector3f(2.0f, 0.0f, 0.5f), Corner(1, 0), "pivoted second sprite corner 0");
    ExpectNear(Vector3f(2.5f, -1.0f, 0.5f), Corner(1, 2), "pivoted second sprite corner 2");
}
