// The cloth component: its defaults and clamps, the parameter-change flag, fading in
// and out over game time, the late update's accelerations, the stored form, and the
// set-up with its welding, refusals and a pinned grid that hangs.
#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/ClothKit.h"
#include "Modules/cloth-vehicles/ClothModule.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Objects in these tests are created from class names such as "Transform", "Cloth" and
// "SphereCollider", so the types behind the names have to be registered before the first object is
// made. The skinned mesh renderer is needed too, though no test names it, because adding a cloth
// brings one along.
void RegisterClothTestTypes()
{
    RegisterSkinnedMeshRendererType();
    physics::RegisterColliderTypes();
    RegisterModule_Cloth();
}
// Constructed during static initialisation, so the function above is handed over before gtest runs
// its first test.
TestTypeRegistrar s_ClothRegistrar(RegisterClothTestTypes);

// Fixture for tests that need cloth components on live game objects. It records the game objects
// rather than the cloths, and destroying an object takes its components with it.
class ClothTest : public ::testing::Test
{
protected:
    // Destroys from front to back, so the order of m_Made is the order of destruction. Tests rely
    // on this when they insert an object at the front to have it go before the cloth.
    void TearDown() override
    {
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
    }
    // Makes a game object with a transform and a cloth and returns the cloth by reference. The
    // object belongs to m_Made from here on, so a test may destroy the component but has to leave
    // the object to TearDown. The component list ends with nullptr.
    Cloth& MakeCloth(const char* name = "Banner")
    {
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "Cloth", nullptr);
        m_Made.push_back(object);
        return *object->QueryComponent<Cloth>();
    }
    // Game objects to destroy, front first. An object which a test destroys itself must stay out
    // of this list, or TearDown would destroy it a second time.
    std::vector<Object*> m_Made;
};

// The three weight entries are shares of a triangle's corners and sum to 1 each: 1/3 three times,
// 2/3 + 1/6 + 1/6, and 1/2 + 1/2 + 0. The two collision switches are read as floats, where 1 is on
// and 0 is off.
TEST_F(ClothTest, AddedClothHasTheDefaultsAndTheThreeVirtualParticleWeights)
{
    Cloth& cloth = MakeCloth();
    EXPECT_EQ(std::string("Cloth"), Cloth::s_TypeRecord.className);
    EXPECT_EQ(183, Cloth::s_TypeRecord.persistentTypeID);
    ASSERT_EQ(3u, cloth.GetVirtualParticleWeights().size());
    EXPECT_EQ(Vector3f(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f), cloth.GetVirtualParticleWeights()[0]);
    EXPECT_EQ(Vector3f(2.0f / 3.0f, 1.0f / 6.0f, 1.0f / 6.0f), cloth.GetVirtualParticleWeights()[1]);
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.0f), cloth.GetVirtualParticleWeights()[2]);
    EXPECT_EQ(120.0f, cloth.GetSolverFrequency());
    EXPECT_EQ(10.0f, cloth.GetStiffnessFrequency());
    EXPECT_EQ(0.1f, cloth.GetSleepThreshold());
    EXPECT_EQ(0.5f, cloth.GetFriction());
    EXPECT_EQ(1.0f, cloth.GetStretchingStiffness());
    EXPECT_EQ(0.5f, cloth.GetWorldVelocityScale());
    EXPECT_TRUE(cloth.GetUseTethers());
    EXPECT_TRUE(cloth.GetUseGravity());
    EXPECT_EQ(1.0f, cloth.GetUseContinuousCollision());
    EXPECT_EQ(0.0f, cloth.GetUseVirtualParticles());
    EXPECT_TRUE(cloth.GetCoefficients().empty());
    EXPECT_TRUE(cloth.IsTeleportPending());

    // Reset brings back exactly three weights whatever the table held.
    cloth.Reset();
    // Reset has to replace the table instead of appending to it: the cloth already holds three
    // weights, so appending would give 6.
    EXPECT_EQ(3u, cloth.GetVirtualParticleWeights().size());
}

// Checks each setter against its getter on one shared cloth. A row sets a value and reads it
// straight back, so the rows do not depend on what earlier ones left behind.
TEST_F(ClothTest, ParametersAreClampedWhenSet)
{
    Cloth& cloth = MakeCloth();
    struct Case
    {
        const char* name;
        std::function<void(float)> set;
        std::function<float()> get;
        float value;
        float stored;
    };
    // Shares such as friction, damping and stiffness are held to 0..1, so 2 is stored as 1 and -1
    // as 0. The two frequencies have a floor of 1, not 0. Distances, the sleep threshold and the
    // mass scale stop at 0 from below, while the world acceleration scale takes -4 as it is. The
    // switches turn a value other than 0 into 1, with 0.5 and -2 showing that neither truncation
    // nor sign matters.
    const Case cases[] = {
        {"friction above", [&](float v) { cloth.SetFriction(v); }, [&] { return cloth.GetFriction(); }, 2.0f, 1.0f},
        {"friction below", [&](float v) { cloth.SetFriction(v); }, [&] { return cloth.GetFriction(); }, -1.0f, 0.0f},
        {"damping", [&](float v) { cloth.SetDamping(v); }, [&] { return cloth.GetDamping(); }, 1.5f, 1.0f},
        {"stretching", [&](float v) { cloth.SetStretchingStiffness(v); }, [&] { return cloth.GetStretchingStiffness(); }, -0.5f, 0.0f},
        {"bending", [&](float v) { cloth.SetBendingStiffness(v); }, [&] { return cloth.GetBendingStiffness(); }, 3.0f, 1.0f},
        {"bending inside", [&](float v) { cloth.SetBendingStiffness(v); }, [&] { return cloth.GetBendingStiffness(); }, 0.25f, 0.25f},
        {"solver frequency", [&](float v) { cloth.SetSolverFrequency(v); }, [&] { return cloth.GetSolverFrequency(); }, 0.5f, 1.0f},
        {"stiffness frequency", [&](float v) { cloth.SetStiffnessFrequency(v); }, [&] { return cloth.GetStiffnessFrequency(); }, -2.0f, 1.0f},
        {"sleep threshold", [&](float v) { cloth.SetSleepThreshold(v); }, [&] { return cloth.GetSleepThreshold(); }, -3.0f, 0.0f},
        {"collision mass scale", [&](float v) { cloth.SetCollisionMassScale(v); }, [&] { return cloth.GetCollisionMassScale(); }, -1.0f, 0.0f},
        {"self-collision distance", [&](float v) { cloth.SetSelfCollisionDistance(v); }, [&] { return cloth.GetSelfCollisionDistance(); }, -1.0f,
            0.0f},
        {"self-collision stiffness", [&](float v) { cloth.SetSelfCollisionStiffness(v); }, [&] { return cloth.GetSelfCollisionStiffness(); },
            -0.1f, 0.0f},
        {"world acceleration scale unclamped", [&](float v) { cloth.SetWorldAccelerationScale(v); },
            [&] { return cloth.GetWorldAccelerationScale(); }, -4.0f, -4.0f},
        {"continuous collision from a float", [&](float v) { cloth.SetUseContinuousCollision(v); },
            [&] { return cloth.GetUseContinuousCollision(); }, 0.5f, 1.0f},
        {"continuous collision off", [&](float v) { cloth.SetUseContinuousCollision(v); }, [&] { return cloth.GetUseContinuousCollision(); },
            0.0f, 0.0f},
        {"virtual particles from a float", [&](float v) { cloth.SetUseVirtualParticles(v); }, [&] { return cloth.GetUseVirtualParticles(); },
            -2.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        c.set(c.value);
        EXPECT_EQ(c.stored, c.get()) << c.name;
    }
}

// The first three calls set what a new cloth already holds (no accelerations, a velocity scale of
// 0.5), so the flag must stay down. A setter that raised it without comparing would fail at the
// first check.
TEST_F(ClothTest, OnlyADifferentAccelerationOrVelocityScaleMarksTheParametersChanged)
{
    Cloth& cloth = MakeCloth();
    cloth.SetExternalAcceleration(Vector3f::zero);
    cloth.SetRandomAcceleration(Vector3f::zero);
    cloth.SetWorldVelocityScale(0.5f);
    EXPECT_FALSE(cloth.IsParametersChanged());
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(cloth.IsParametersChanged());
    // The late update takes up the changed parameters and lowers the flag. It runs between the
    // setters so that each of them starts from a lowered flag and is tested on its own.
    cloth.LateUpdateWithDeltaTime(0.02f);
    EXPECT_FALSE(cloth.IsParametersChanged());
    cloth.SetRandomAcceleration(Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(cloth.IsParametersChanged());
    cloth.LateUpdateWithDeltaTime(0.02f);
    cloth.SetWorldVelocityScale(0.25f);
    EXPECT_TRUE(cloth.IsParametersChanged());
}

// Follows the fade weight through an update sequence. The weight moves by delta time divided by
// fade time, so 0.5 s of a 2 s fade takes off 0.25.
TEST_F(ClothTest, FadingOutOverTwoSecondsDisablesTheClothAndFadingInEnablesIt)
{
    Cloth& cloth = MakeCloth();
    ASSERT_TRUE(cloth.GetEnabled());
    cloth.LateUpdateWithDeltaTime(0.1f); // the first fade-in: 0 to 1 over 0.1 s
    ASSERT_EQ(1.0f, cloth.GetEnabledFade());

    cloth.SetEnabledFading(false, 2.0f);
    cloth.LateUpdateWithDeltaTime(0.5f);
    EXPECT_FLOAT_EQ(0.75f, cloth.GetEnabledFade());
    cloth.LateUpdateWithDeltaTime(0.5f);
    cloth.LateUpdateWithDeltaTime(0.5f);
    // Three updates of 0.5 s have taken off 3 x 0.25 = 0.75. The next one of 0.75 s would take off
    // 0.375 from the remaining 0.25, which is why the weight has to be stopped at 0 instead of
    // going to -0.125.
    EXPECT_FLOAT_EQ(0.25f, cloth.GetEnabledFade());
    cloth.LateUpdateWithDeltaTime(0.75f); // stops at the target
    EXPECT_EQ(0.0f, cloth.GetEnabledFade());
    // Reaching weight 0 does not disable the cloth in the same update; the following late update
    // does. Code that waits for the end of a fade-out has to allow for this one extra update.
    EXPECT_TRUE(cloth.GetEnabled());
    cloth.LateUpdateWithDeltaTime(0.02f);
    EXPECT_FALSE(cloth.GetEnabled());

    // Fading in with no time: enabled at once, the weight jumps at the next update.
    cloth.SetEnabledFading(true, 0.0f);
    EXPECT_TRUE(cloth.GetEnabled());
    EXPECT_TRUE(cloth.IsTeleportPending());
    // The weight is still 0 right after the call, although the component is enabled. A fade time
    // of 0 must not be divided by: the next late update takes the weight straight to its target
    // instead.
    EXPECT_EQ(0.0f, cloth.GetEnabledFade());
    cloth.LateUpdateWithDeltaTime(0.02f);
    EXPECT_EQ(1.0f, cloth.GetEnabledFade());

    // Enabling again restarts the fade from 0 toward 1 over 0.1 s.
    cloth.SetEnabled(false);
    cloth.SetEnabled(true);
    EXPECT_EQ(0.0f, cloth.GetEnabledFade());
    EXPECT_EQ(1.0f, cloth.GetTargetEnabledFade());
    EXPECT_FLOAT_EQ(0.1f, cloth.GetEnabledFadeTime());
    cloth.LateUpdateWithDeltaTime(0.05f);
    // Half of the 0.1 s fade has passed: 0.05 / 0.1 = 0.5.
    EXPECT_FLOAT_EQ(0.5f, cloth.GetEnabledFade());
}

// ComputeAcceleration is static and takes what it needs as arguments: external and random
// acceleration, whether particles are pinned, the root's earlier and present position, the delta
// time, the velocity scale and the generator. It can therefore be checked with numbers alone,
// without a cloth.
TEST_F(ClothTest, TheAccelerationAddsTheRandomDrawsPerAxisAndADragOnlyWithPinnedParticles)
{
    // The z axis takes the first draw, y the second, x the third: (1 - 2u) r each.
    ClothRandom reference;
    // Two default-made generators yield the same sequence, so this one predicts the draws that the
    // other gives to ComputeAcceleration. The order z, y, x is part of the expectation: drawing x
    // first would swap the values between the axes.
    const float uz = reference.NextUnit();
    const float uy = reference.NextUnit();
    const float ux = reference.NextUnit();
    ClothRandom generator;
    const Vector3f random(1.0f, 2.0f, 4.0f);
    // The root moves by 5 in 0.02 s here, a speed of 250, yet the expected x holds the random part
    // alone. Without pinned particles the cloth is not attached to the root, so its movement adds
    // no drag.
    const Vector3f a = Cloth::ComputeAcceleration(Vector3f(0.0f, -1.0f, 0.0f), random, false, Vector3f::zero, Vector3f(5.0f, 0.0f, 0.0f),
        0.02f, 0.5f, generator);
    EXPECT_FLOAT_EQ((1.0f - 2.0f * ux) * 1.0f, a.x);
    EXPECT_FLOAT_EQ(-1.0f + (1.0f - 2.0f * uy) * 2.0f, a.y);
    EXPECT_FLOAT_EQ((1.0f - 2.0f * uz) * 4.0f, a.z);
    // With u in 0..1 the factor 1 - 2u covers -1..1, so an axis gets at most plus or minus its
    // random acceleration: u = 0 gives +r, u = 0.5 gives 0 and u = 1 gives -r.
    for (float u : {ux, uy, uz})
    {
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
    }

    // A root moving 0.1 along +x in 0.1 s (speed 1): the drag is -1 * 1 * 0.5 along x.
    const Vector3f dragged =
        Cloth::ComputeAcceleration(Vector3f::zero, Vector3f::zero, true, Vector3f::zero, Vector3f(0.1f, 0.0f, 0.0f), 0.1f, 0.5f, generator);
    // The random acceleration is zero in this call, so whatever the generator draws is multiplied
    // away and the drag alone remains.
    EXPECT_NEAR(-0.5f, dragged.x, 1e-5f);
    EXPECT_EQ(0.0f, dragged.y);

    // A frame with delta time 0 adds no drag, never an infinity.
    const Vector3f still =
        Cloth::ComputeAcceleration(Vector3f(0.0f, -9.81f, 0.0f), Vector3f::zero, true, Vector3f::zero, Vector3f(0.1f, 0.0f, 0.0f), 0.0f, 0.5f,
            generator);
    EXPECT_EQ(Vector3f(0.0f, -9.81f, 0.0f), still);
}

// Writes one cloth and reads the bytes into two new ones, once directly and once through the type
// tree. The tree's top-level names fix the order of the stored fields.
TEST_F(ClothTest, TheStoredFormKeepsItsFieldOrderAndRoundTripsDirectAndByTree)
{
    Cloth& source = MakeCloth();
    source.SetStretchingStiffness(0.75f);
    source.SetBendingStiffness(0.25f);
    source.SetUseGravity(false);
    source.SetExternalAcceleration(Vector3f(1.0f, 2.0f, 3.0f));
    source.SetSolverFrequency(240.0f);
    source.SetSelfCollisionDistance(0.05f);
    source.GetCoefficients().push_back({0.0f, 0.1f});
    source.GetCoefficients().push_back({Cloth::kUnconstrained, Cloth::kUnconstrained});
    const TypeTree tree = GenerateObjectTree(source);
    // Collects the direct children of the root, one per stored field. The list has no entry for
    // the stiffness frequency, so a value given to SetStiffnessFrequency does not travel with the
    // stored form.
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    EXPECT_EQ((std::vector<std::string>{"m_GameObject", "m_Enabled", "m_StretchingStiffness", "m_BendingStiffness", "m_UseTethers", "m_UseGravity",
                  "m_Damping", "m_ExternalAcceleration", "m_RandomAcceleration", "m_WorldVelocityScale", "m_WorldAccelerationScale", "m_Friction",
                  "m_CollisionMassScale", "m_UseContinuousCollision", "m_SolverFrequency", "m_SleepThreshold", "m_Coefficients",
                  "m_CapsuleColliders", "m_SphereColliders", "m_SelfCollisionDistance", "m_SelfCollisionStiffness",
                  "m_SelfAndInterCollisionIndices", "m_VirtualParticleWeights", "m_VirtualParticleIndices"}),
        names);

    const std::vector<uint8_t> bytes = WriteObject(source);
    for (bool byTree : {false, true})
    {
        GameObject& target = *CreateGameObjectWithComponents("Copy", "Transform", nullptr);
        // Inserted at the front so that the copy is destroyed before the source in TearDown.
        m_Made.insert(m_Made.begin(), &target);
        Cloth& copy = *static_cast<Cloth*>(AddComponent(target, &Cloth::s_TypeRecord));
        if (byTree)
            ReadObjectThroughTree(copy, tree, bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(copy, bytes));
        EXPECT_EQ(0.75f, copy.GetStretchingStiffness()) << byTree;
        EXPECT_EQ(0.25f, copy.GetBendingStiffness()) << byTree;
        EXPECT_FALSE(copy.GetUseGravity()) << byTree;
        EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), copy.GetExternalAcceleration()) << byTree;
        EXPECT_EQ(240.0f, copy.GetSolverFrequency()) << byTree;
        EXPECT_EQ(0.05f, copy.GetSelfCollisionDistance()) << byTree;
        // An ASSERT, because the next line reads element 0, which must not happen on an empty
        // table.
        ASSERT_EQ(2u, copy.GetCoefficients().size()) << byTree;
        EXPECT_EQ((ClothConstrainCoefficients{0.0f, 0.1f}), copy.GetCoefficients()[0]) << byTree;
        // The read replaces the weights. Appending the stored three to the three a new cloth
        // starts with would leave 6.
        EXPECT_EQ(3u, copy.GetVirtualParticleWeights().size()) << byTree;
    }
}
} // namespace

// Set-up and simulation --------------------------------------------------------------

namespace
{
// A grid of n × n vertices one unit apart in the x-y plane, top row at y = 0, rows
// going down; two triangles per cell.
Mesh* MakeGridMesh(int n)
{
    // The caller owns the returned mesh. Grid() records it for TearDown, and a test that calls
    // this function directly has to destroy the mesh itself.
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<Vector3f> positions;
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            positions.emplace_back(float(column), -float(row), 0.0f);
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    std::vector<uint32_t> indices;
    for (int row = 0; row + 1 < n; ++row)
        for (int column = 0; column + 1 < n; ++column)
        {
            // Vertices are numbered row by row, so the one below a is a + n. For n = 3 the first
            // cell has a = 0, b = 1, c = 3, d = 4 and gives the triangles (0, 1, 3) and (1, 4, 3),
            // which share the diagonal 1-3.
            const uint32_t a = uint32_t(row * n + column);
            const uint32_t b = a + 1, c = a + uint32_t(n), d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    EXPECT_TRUE(mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0));
    return mesh;
}

// Adds meshes to the fixture. A mesh has to outlive the renderers and cloths that use it, so
// meshes are kept in a list apart from the game objects.
class ClothSetupTest : public ClothTest
{
protected:
    // The order matters: the base class first destroys the game objects with their cloths and
    // renderers, and the meshes they refer to go afterwards.
    void TearDown() override
    {
        ClothTest::TearDown();
        for (Mesh* mesh : m_Meshes)
            DestroyObjectImmediate(mesh);
    }
    // Makes a grid that lives until TearDown. The list holds pointers, so a returned reference
    // stays valid when later grids are added.
    Mesh& Grid(int n)
    {
        m_Meshes.push_back(MakeGridMesh(n));
        return *m_Meshes.back();
    }
    // A cloth whose top row of an n × n grid is pinned.
    Cloth& PinnedGrid(int n, LogCapture& log)
    {
        // The steps below leave the cloth ready for a set-up but not set up: the tests choose the
        // mesh afterwards, either through the renderer or by passing it to SetupClothFromMesh.
        Cloth& cloth = MakeCloth();
        // The renderer comes with the cloth; without a mesh there is nothing to build.
        EXPECT_FALSE(cloth.SetupCloth());
        EXPECT_FALSE(cloth.IsSetUp());
        // A count of 0 tells the two reasons for a refusal apart: the set-up stopped because the
        // renderer has no mesh, not because there is no renderer.
        EXPECT_EQ(0, log.Count("Cannot initialize Cloth: Missing SkinnedMeshRenderer component"));
        // Coefficients belong to particles, and a grid has no two vertices in one place, so the n
        // x n vertices give n x n particles in the same order. Entries 0 to n - 1 are therefore
        // the top row, and a maxDistance of 0 pins them.
        cloth.ResizeCoefficients(size_t(n * n));
        for (int column = 0; column < n; ++column)
            cloth.GetCoefficients()[size_t(column)].maxDistance = 0.0f;
        return cloth;
    }
    std::vector<Mesh*> m_Meshes;
};

// Welding and the removal of degenerate triangles are separate steps. Welding numbers positions in
// the order they first appear: vertices 0 to 6 become particles 0, 1, 0, 1, 0, 2, 3. The triangle
// (4, 2, 1) turns into (0, 0, 1), which uses a particle twice and is left for the second step to
// drop.
TEST_F(ClothSetupTest, WeldingSharesSeamPositionsAndDegenerateTrianglesGo)
{
    // Two triangles meeting on a seam of duplicated vertices (2 = 0, 3 = 1), and a
    // third that uses one position twice (4 lies where 0 does).
    const Vector3f vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, -1, 0}};
    const uint32_t indices[] = {0, 1, 5, 4, 2, 1, 3, 2, 6};
    dynamic_array<Vector3f> particles(kMemTempAlloc);
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    dynamic_array<uint32_t> vertexToParticle(kMemTempAlloc);
    Cloth::WeldMesh(vertices, 7, indices, 9, particles, triangles, vertexToParticle);
    EXPECT_EQ((std::vector<Vector3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}}), std::vector<Vector3f>(particles.begin(), particles.end()));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0, 1, 0, 2, 3}), std::vector<uint32_t>(vertexToParticle.begin(), vertexToParticle.end()));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 0, 1, 1, 0, 3}), std::vector<uint32_t>(triangles.begin(), triangles.end()));
    // The middle triangle is overwritten by the last one.
    Cloth::RemoveDegenerateTriangles(triangles);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 1, 0, 3}), std::vector<uint32_t>(triangles.begin(), triangles.end()));

    // A seam on an axis: 0.0 and -0.0 are one position.
    const Vector3f signedZeros[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, -0.0f}, {0, -1, 0}};
    const uint32_t seamIndices[] = {0, 1, 2, 3, 4, 1};
    Cloth::WeldMesh(signedZeros, 5, seamIndices, 6, particles, triangles, vertexToParticle);
    // Four particles and not eight: WeldMesh replaces what the output arrays held from the first
    // call. Comparing the bits of the coordinates would find five here, since 0.0 and -0.0 differ
    // in the sign bit.
    EXPECT_EQ(4u, particles.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 3}), std::vector<uint32_t>(vertexToParticle.begin(), vertexToParticle.end()));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 3, 1}), std::vector<uint32_t>(triangles.begin(), triangles.end()));

    // Degenerate triangles at the end and in a row.
    const uint32_t hostile[] = {5, 5, 1, 0, 1, 2, 3, 3, 3, 4, 4, 2};
    dynamic_array<uint32_t> tail(kMemTempAlloc);
    tail.assign(std::begin(hostile), std::end(hostile));
    // When a degenerate triangle is overwritten by the last one, the moved triangle may be
    // degenerate itself, so its place needs testing again. Here (5, 5, 1) gives way to (4, 4, 2),
    // then to (3, 3, 3) and at last to (0, 1, 2), which stays.
    Cloth::RemoveDegenerateTriangles(tail);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), std::vector<uint32_t>(tail.begin(), tail.end()));
}

// Runs one cloth through accepted and refused set-ups in turn. A refusal has to undo the state of
// the earlier success, so IsSetUp is checked after the calls and not just their results.
TEST_F(ClothSetupTest, SetUpRefusesFixedOnlyClothsZeroScalesAndForeignIndices)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    Mesh& mesh = Grid(3);
    SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(&mesh);
    EXPECT_TRUE(cloth.SetupCloth()); // through the renderer: its mesh, its root's scale
    // A successful set-up through the renderer ties the two together: the renderer points at the
    // cloth, and the cloth remembers the mesh by its instance ID.
    EXPECT_EQ(&cloth, renderer.GetCloth());
    EXPECT_EQ(mesh.GetInstanceID(), cloth.GetMesh());
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry.maxDistance = 0.0f;
    ReleaseClothScene();
    // The scene was released just before, so the scene found after this refusal can only have been
    // made by this call.
    EXPECT_FALSE(cloth.SetupClothFromMesh(mesh, Vector3f::one));
    EXPECT_EQ(1, log.Count("All cloth particles are fixed so the Cloth component is not initialized"));
    EXPECT_FALSE(cloth.IsSetUp());
    EXPECT_NE(nullptr, FindClothScene()); // made before the refusal

    // Entry 4 is the centre of the 3 x 3 grid. With the other eight still at 0 the cloth has both
    // a free particle and fixed ones.
    cloth.GetCoefficients()[4].maxDistance = 0.5f; // one free particle is enough
    EXPECT_TRUE(cloth.SetupClothFromMesh(mesh, Vector3f::one));
    EXPECT_TRUE(cloth.IsSetUp());
    EXPECT_TRUE(cloth.HasFixedParticles());
    EXPECT_EQ(9u, cloth.GetNumParticles());

    EXPECT_FALSE(cloth.SetupClothFromMesh(mesh, Vector3f::zero));
    EXPECT_EQ(1, log.Count("Cannot initialise Cloth: scale is zero!"));
    // The cloth was set up before the call with the zero scale, so this shows that a refused
    // set-up does not leave the earlier one standing.
    EXPECT_FALSE(cloth.IsSetUp());

    // Indices from a file or a script that name no particle or no vertex of the mesh.
    struct Case
    {
        const char* name;
        std::vector<uint32_t> self;
        std::vector<uint32_t> virtuals;
        bool setUp;
    };
    // The grid has nine particles and nine vertices, so 8 is the last valid index and 9 the first
    // bad one. The row with 0xFFFFFFFF catches a range check written as index + 1 > count, where
    // the sum would wrap to 0 and pass.
    const Case cases[] = {
        {"in range", {0, 8}, {0, 1, 8}, true},
        {"self-collision index of the particle count", {9}, {}, false},
        {"huge self-collision index", {0xFFFFFFFFu}, {}, false},
        {"virtual index of the vertex count", {}, {0, 1, 9}, false},
    };
    for (const Case& c : cases)
    {
        // Both lists are set again for each row, so a bad list from one row cannot make the next
        // one fail.
        cloth.SetSelfAndInterCollisionIndices(c.self.data(), c.self.size());
        cloth.SetVirtualParticleIndices(c.virtuals.data(), c.virtuals.size());
        EXPECT_EQ(c.setUp, cloth.SetupClothFromMesh(mesh, Vector3f::one)) << c.name;
        EXPECT_EQ(c.setUp, cloth.IsSetUp()) << c.name;
    }
}

// A set-up can fail at two stages, reading the mesh and making the fabric, and each has its own
// message. The rows check that the expected message appears once and the other one does not
// appear.
TEST_F(ClothSetupTest, AMeshWithoutReadAccessOrVerticesIsNotExtractedAndOneWithoutTrianglesHasNoFabric)
{
    const char* const unextracted = "Cannot initialize Cloth: Unable to extract collision mesh";
    const char* const noFabric = "Cannot initialize Cloth: Could not create PhysX PxClothFabric";
    struct Case
    {
        const char* name;
        // Builds the mesh when the row is run. The mesh is recorded in m_Meshes, so the returned
        // reference lasts until TearDown.
        std::function<Mesh&()> make;
        const char* message;
    };
    const Case cases[] = {
        {"not readable, vertices kept",
            [&]() -> Mesh& {
                Mesh& mesh = Grid(3);
                mesh.SetIsReadable(false);
                return mesh;
            },
            unextracted},
        {"no vertices",
            [&]() -> Mesh& {
                m_Meshes.push_back(
                    static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
                return *m_Meshes.back();
            },
            unextracted},
        {"vertices without triangles",
            [&]() -> Mesh& {
                Mesh& mesh = Grid(3);
                EXPECT_TRUE(mesh.SetTriangles(nullptr, 0, 0, kPrimitiveTriangles, 0, 0));
                return mesh;
            },
            noFabric},
    };
    for (const Case& c : cases)
    {
        // A new capture for each row keeps the messages of earlier rows out of the counts below.
        LogCapture log;
        Cloth& cloth = PinnedGrid(3, log);
        Mesh& mesh = c.make();
        // Makes sure the row built what its name says. The unreadable mesh in particular still
        // reports its vertices, so its refusal comes from the missing read access and not from an
        // empty mesh.
        ASSERT_EQ(c.name != std::string("no vertices"), mesh.GetVertexCount() != 0) << c.name;
        EXPECT_FALSE(cloth.SetupClothFromMesh(mesh, Vector3f::one)) << c.name;
        EXPECT_FALSE(cloth.IsSetUp()) << c.name;
        EXPECT_EQ(1, log.Count(c.message)) << c.name;
        // Compares the pointers, not the text. That works because the rows copy their message from
        // one of the two constants above.
        EXPECT_EQ(0, log.Count(c.message == unextracted ? noFabric : unextracted)) << c.name;
    }
}

// The particles must be the mesh's vertices multiplied by the whole 3 x 3 scale matrix. Taking
// three scale factors from its diagonal would lose the shear and fail here.
TEST_F(ClothSetupTest, TheRestShapeKeepsTheShearOfARotatedRootUnderANonUniformScale)
{
    // The root turned 45 degrees about z under a parent stretched along x: its world
    // scale in its own frame has off-diagonal terms.
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    GameObject* parent = CreateGameObjectWithComponents("Stretched", "Transform", nullptr);
    m_Made.push_back(parent);
    Transform& root = *cloth.GetGameObjectPtr()->QueryComponent<Transform>();
    ASSERT_TRUE(root.SetParent(parent->QueryComponent<Transform>()));
    parent->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 1.0f, 1.0f));
    root.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.78539816f));
    const Matrix3x3f scale = root.GetWorldScale();
    // Guards the test itself. With a stretch of 2 and a turn of 45 degrees the matrix has 1.5 on
    // the x and y diagonal and terms of size 0.5 beside it. Without such terms the test would pass
    // for a plain per-axis scale as well.
    ASSERT_GT(std::fabs(scale.Get(0, 1)), 0.1f);

    Mesh& mesh = Grid(3);
    cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>()->SetMesh(&mesh);
    ASSERT_TRUE(cloth.SetupCloth());
    std::vector<Vector3f> vertices(mesh.GetVertexCount());
    mesh.GetVertices(vertices.data());
    // The sizes must match before particles and vertices are compared by the same index. They do
    // because nothing in a grid is welded.
    ASSERT_EQ(vertices.size(), cloth.GetParticlePositions().size());
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const Vector3f expected = scale.MultiplyVector3(vertices[i]);
        const Vector3f& particle = cloth.GetParticlePositions()[i];
        EXPECT_NEAR(expected.x, particle.x, 1e-5f) << i;
        EXPECT_NEAR(expected.y, particle.y, 1e-5f) << i;
        EXPECT_NEAR(expected.z, particle.z, 1e-5f) << i;
    }
    // Taken off the parent before TearDown, which destroys the two objects one after the other.
    ASSERT_TRUE(root.SetParent(nullptr));
}

// Simulates the kit cloth directly for ten seconds of steps, without the renderer or the late
// update, and then looks at the lowest particle.
TEST_F(ClothSetupTest, AnEdgePinnedGridFallsAndHangsBelowItsPins)
{
    LogCapture log;
    constexpr int n = 10;
    Cloth& cloth = PinnedGrid(n, log);
    // Turned to hang flat (in the x-z plane at y = 0) so that it must fall.
    Mesh& mesh = Grid(n);
    std::vector<Vector3f> flat;
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            flat.emplace_back(float(column) * 0.1f, 0.0f, float(row) * 0.1f);
    // Replaces the positions but not the triangles: the vertex count stays at 100, so the old
    // indices still fit. Row 0, which PinnedGrid pinned, now lies along z = 0.
    mesh.SetVertices(flat.data(), uint32_t(flat.size()));
    ASSERT_TRUE(cloth.SetupClothFromMesh(mesh, Vector3f::one));
    ASSERT_EQ(100u, cloth.GetNumParticles());
    EXPECT_TRUE(cloth.HasFixedParticles());

    PxCloth& kit = *cloth.GetKitCloth();
    for (int step = 0; step < 600; ++step)
        kit.simulate(1.0f / 60.0f, Vector3f(0.0f, -9.81f, 0.0f));
    const PxClothParticle* particles = kit.lockParticleData();
    float lowest = 0.0f;
    for (uint32_t i = 0; i < kit.getNbParticles(); ++i)
    {
        ASSERT_TRUE(std::isfinite(particles[i].y)) << i;
        lowest = std::min(lowest, particles[i].y);
    }
    // Compared exactly, with no tolerance: a pinned particle is not moved by gravity or by the
    // constraints, so its height has to be the very 0 it started with.
    for (int column = 0; column < n; ++column)
        EXPECT_EQ(0.0f, particles[column].y) << "pin " << column;
    // Below the pins by nearly the cloth's length (0.9), never beyond it by much.
    EXPECT_LT(lowest, -0.8f);
    // The rows are 0.1 apart, so ten of them span 0.9. The two limits allow for a cloth that has
    // not quite come to rest above and about 5 percent of stretch below.
    EXPECT_GT(lowest, -0.95f);
}

// The fabric's edges are vertical when within 45 degrees of the gravity it was cooked
// with, in the root's frame (the scene's gravity turned back by the root's rotation);
// the far corners of two triangles sharing an edge are joined by a bending constraint.
// A 3 × 3 grid three times taller than wide (x 1 apart, y 3 apart): 6 edges along x, 6
// along y and 4 diagonals close to y; 8 shared edges.
TEST_F(ClothSetupTest, TheFabricsPhasesFollowGravityInTheRootsFrameAndBendingSpansSharedEdges)
{
    // The counts per phase depend on the direction of gravity in the root's frame, so the same
    // mesh is set up under three root rotations and its edges are expected to change sides.
    LogCapture log;
    Mesh& mesh = Grid(3);
    std::vector<Vector3f> tall;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            tall.emplace_back(float(column), -3.0f * float(row), 0.0f);
    mesh.SetVertices(tall.data(), uint32_t(tall.size()));
    const Vector3f sceneGravity = GetClothScene()->getGravity();
    // The counts in the table hold for a gravity that points along y. These checks stop the test
    // early if the scene is configured in another way.
    ASSERT_GT(Magnitude(sceneGravity), 0.0f);
    ASSERT_EQ(0.0f, sceneGravity.x);
    ASSERT_EQ(0.0f, sceneGravity.z);
    struct Case
    {
        const char* name;
        Quaternionf rootRotation;
        uint32_t vertical;
        uint32_t horizontal;
    };
    // The grid has 6 + 6 + 4 = 16 edges. A diagonal runs 1 across and 3 down, about 18 degrees
    // from y, so it counts with the upright ones: 10 and 6. With the root on its side gravity runs
    // along x, leaving the 6 edges along x as vertical. Lying face up, gravity is at a right angle
    // to the whole grid, so nothing is vertical.
    const Case cases[] = {
        {"upright root", Quaternionf::identity, 10, 6},
        {"root on its side", AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f), 6, 10},
        {"root lying face up", AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 1.5707964f), 0, 16},
    };
    for (const Case& c : cases)
    {
        Cloth& cloth = PinnedGrid(3, log);
        ASSERT_TRUE(cloth.SetupClothFromMesh(mesh, Vector3f::one, c.rootRotation)) << c.name;
        const PxClothFabric& fabric = *cloth.GetKitCloth()->getFabric();
        EXPECT_EQ(c.vertical, fabric.getNbPhaseConstraints(PxClothFabricPhaseType::eVERTICAL)) << c.name;
        EXPECT_EQ(c.horizontal, fabric.getNbPhaseConstraints(PxClothFabricPhaseType::eHORIZONTAL)) << c.name;
        // Of the 16 edges 8 lie on the border and belong to one triangle. The other 8, the 4
        // diagonals and 4 inner grid edges, are shared by two triangles and give a bending
        // constraint each.
        ASSERT_EQ(8u, fabric.getNbPhaseConstraints(PxClothFabricPhaseType::eBENDING)) << c.name;
        // Each vertical edge runs closer to the gravity in the root's frame than across it.
        const Vector3f down = RotateVectorByQuat(Conjugate(c.rootRotation), sceneGravity);
        for (uint32_t n = 0; n < fabric.getNbPhaseConstraints(PxClothFabricPhaseType::eVERTICAL); ++n)
        {
            const auto [a, b] = fabric.getPhaseConstraint(PxClothFabricPhaseType::eVERTICAL, n);
            const Vector3f edge = tall[a] - tall[b];
            // 0.7071 is the cosine of 45 degrees. The absolute value makes it irrelevant from
            // which end an edge is stored.
            EXPECT_GT(std::fabs(Dot(edge, down)), Magnitude(edge) * Magnitude(down) * 0.7071f) << c.name << " " << a << "-" << b;
        }
        // A bending constraint never doubles an edge.
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        // Gathers the edges of both stretching phases so that the bending pairs below can be
        // looked up among them.
        for (PxClothFabricPhaseType type : {PxClothFabricPhaseType::eVERTICAL, PxClothFabricPhaseType::eHORIZONTAL})
            for (uint32_t n = 0; n < fabric.getNbPhaseConstraints(type); ++n)
                edges.push_back(fabric.getPhaseConstraint(type, n));
        for (uint32_t n = 0; n < 8; ++n)
        {
            const auto [a, b] = fabric.getPhaseConstraint(PxClothFabricPhaseType::eBENDING, n);
            // std::minmax puts the smaller index first, so a bending pair stored the other way
            // round is still compared in that order with the listed edges.
            EXPECT_EQ(edges.end(), std::find(edges.begin(), edges.end(), std::pair<uint32_t, uint32_t>(std::minmax(a, b)))) << c.name << " " << a << "-" << b;
        }
    }

    // Without a gravity direction every edge is horizontal.
    std::vector<PxClothParticle> particles;
    for (const Vector3f& at : tall)
        particles.push_back({at.x, at.y, at.z, 1.0f});
    // One cell of the grid: five edges, with 1-3 shared by both triangles, so the single bending
    // constraint joins particles 0 and 4. The particles that no triangle uses add no edges.
    const uint32_t triangles[] = {0, 1, 3, 1, 4, 3};
    PxClothFabric* flat = PxClothFabric::Cook(particles.data(), uint32_t(particles.size()), triangles, 2);
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(0u, flat->getNbPhaseConstraints(PxClothFabricPhaseType::eVERTICAL));
    EXPECT_EQ(5u, flat->getNbPhaseConstraints(PxClothFabricPhaseType::eHORIZONTAL));
    EXPECT_EQ(1u, flat->getNbPhaseConstraints(PxClothFabricPhaseType::eBENDING));
    // This fabric was cooked by the test and not by a cloth component, so the test has to release
    // it.
    flat->release();
}

// Bending stiffness acts: a strip two particles wide, held flat by its first two rows,
// droops from the second under gravity: without bending stiffness its free part (0.2
// long) folds straight down, with it the constraint across the held row's edge keeps
// it clearly higher.
TEST_F(ClothSetupTest, BendingStiffnessKeepsAStripHeldAtOneEndFromFolding)
{
    // Builds the strip straight from the kit's types, so that bending stiffness is the one value
    // that differs between the two runs.
    constexpr int kRows = 4;
    std::vector<PxClothParticle> particles;
    // The fourth value is the inverse mass: 0 holds a particle in place, 1 leaves it free. Rows 0
    // and 1 are held, rows 2 and 3 are free and reach 0.2 beyond the held edge.
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < 2; ++column)
            particles.push_back({0.1f * float(column), 0.0f, 0.1f * float(row), row < 2 ? 0.0f : 1.0f});
    std::vector<uint32_t> triangles;
    for (uint32_t row = 0; row + 1 < uint32_t(kRows); ++row)
    {
        // The edge between particles 2 and 3 of the held row 1 is shared by the triangles (1, 3,
        // 2) and (2, 3, 4). Their far corners 1 and 4 are joined by a bending constraint, which
        // ties the free row 2 to the held row 0.
        const uint32_t a = row * 2, b = a + 1, c = a + 2, d = a + 3;
        triangles.insert(triangles.end(), {a, b, c, b, d, c});
    }
    // Builds, simulates and releases a cloth of its own per call, so the second run starts from
    // the same flat strip as the first.
    const auto lowestAtRest = [&](float bending) {
        PxClothFabric* fabric = PxClothFabric::Cook(particles.data(), uint32_t(particles.size()), triangles.data(), uint32_t(triangles.size() / 3),
            Vector3f(0.0f, -9.81f, 0.0f));
        PxCloth* kit = PxCloth::Create(fabric, particles.data(), uint32_t(particles.size()));
        kit->setBendStiffness(bending);
        kit->setDampingCoefficient(Vector3f(0.1f, 0.1f, 0.1f));
        // At 1200 iterations a second a step of 1/60 s gets 20 of them.
        kit->setSolverFrequency(1200.0f);
        for (int step = 0; step < 300; ++step)
            kit->simulate(1.0f / 60.0f, Vector3f(0.0f, -9.81f, 0.0f));
        float lowest = 0.0f;
        for (uint32_t i = 0; i < kit->getNbParticles(); ++i)
            lowest = std::min(lowest, kit->lockParticleData()[i].y);
        // The cloth was created from the fabric and uses it, so the cloth is released first.
        kit->release();
        fabric->release();
        return lowest;
    };
    const float limp = lowestAtRest(0.0f);
    const float stiff = lowestAtRest(1.0f);
    // Hanging straight down the free part would reach -0.2, so -0.19 means fully folded. The stiff
    // strip is measured against the limp one instead of a fixed height.
    EXPECT_LT(limp, -0.19f);
    EXPECT_GT(stiff, limp + 0.03f);
}

// The skinned buffer of a 3 × 3 grid: position and normal (0, 0, 1) per vertex.
struct SkinnedVertex
{
    // Position and normal lie side by side in one buffer, so sizeof(SkinnedVertex) is the stride
    // for both streams.
    Vector3f position;
    Vector3f normal;
};

// The positions match those of MakeGridMesh(3), moved by shiftY along y, so that a test can ask
// for the pose it expects after a shift.
std::vector<SkinnedVertex> SkinnedGrid(float shiftY = 0.0f)
{
    std::vector<SkinnedVertex> vertices;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            vertices.push_back({Vector3f(float(column), -float(row) + shiftY, 0.0f), Vector3f(0.0f, 0.0f, 1.0f)});
    return vertices;
}

// The cloth writes through this pointer later, in ReadBackParticles. The vector must therefore
// stay alive and must not grow between the hand-off and the read-back.
uint8_t* Positions(std::vector<SkinnedVertex>& vertices)
{
    return reinterpret_cast<uint8_t*>(&vertices[0].position);
}

uint8_t* Normals(std::vector<SkinnedVertex>& vertices)
{
    return reinterpret_cast<uint8_t*>(&vertices[0].normal);
}

// Repeats the hand-off with other coefficients on one cloth, so it also shows that constraints
// which no longer apply are taken away again.
TEST_F(ClothSetupTest, TheHandOffSetsMotionAndSeparationSpheresAroundTheSkinnedPose)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry = {0.2f, Cloth::kUnconstrained};
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    PxCloth& kit = *cloth.GetKitCloth();
    std::vector<SkinnedVertex> skinned = SkinnedGrid();

    // maxDistance 0.2 on a root scaled by 2: radius 0.4; no separation without a limit.
    cloth.SetUpSkinnedBuffers(Positions(skinned), Normals(skinned), sizeof(SkinnedVertex), 9, Vector3f(2.0f, 2.0f, 2.0f), 10.0f);
    ASSERT_TRUE(kit.hasMotionConstraints());
    // Entry 4 is the centre vertex at (1, -1, 0). The radius is in world units: 0.2 times the
    // scale of 2.
    EXPECT_FLOAT_EQ(0.4f, kit.getMotionConstraints()[4].radius);
    EXPECT_EQ(-1.0f, kit.getMotionConstraints()[4].y);
    EXPECT_FALSE(kit.hasSeparationConstraints());

    // maxDistance 0.1 and collisionSphereDistance 0.05: a sphere of 0.2 whose centre is
    // 0.25 below the vertex, so the particle may sink 0.05.
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry = {0.1f, 0.05f};
    cloth.SetUpSkinnedBuffers(Positions(skinned), Normals(skinned), sizeof(SkinnedVertex), 9, Vector3f::one, 10.0f);
    ASSERT_TRUE(kit.hasSeparationConstraints());
    EXPECT_FLOAT_EQ(0.2f, kit.getSeparationConstraints()[4].radius);
    // The normal points along +z, so the centre lies at -0.25 and the surface of the sphere at
    // -0.25 + 0.2 = -0.05. Kept outside the sphere, the particle can sink to there and no further.
    EXPECT_FLOAT_EQ(-0.25f, kit.getSeparationConstraints()[4].z);
    // Without normals: none.
    cloth.SetUpSkinnedBuffers(Positions(skinned), nullptr, sizeof(SkinnedVertex), 9, Vector3f::one, 10.0f);
    // The constraints of the previous hand-off must be removed, not left in place, when a hand-off
    // comes without normals.
    EXPECT_FALSE(kit.hasSeparationConstraints());

    // Free particles at full fade: the motion constraints go.
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry = {Cloth::kUnconstrained, Cloth::kUnconstrained};
    // One second is more than the 0.1 s of the first fade-in, so the weight reaches 1. Both
    // conditions are needed for the motion constraints to go: during a fade they stay, even for
    // unlimited particles.
    cloth.LateUpdateWithDeltaTime(1.0f);
    ASSERT_EQ(1.0f, cloth.GetEnabledFade());
    cloth.SetUpSkinnedBuffers(Positions(skinned), Normals(skinned), sizeof(SkinnedVertex), 9, Vector3f::one, 10.0f);
    EXPECT_FALSE(kit.hasMotionConstraints());
}

// ReadBackParticles writes into the buffer given at the last hand-off: the skinned pose weighted
// by 1 - fade plus the simulated one weighted by fade.
TEST_F(ClothSetupTest, TheReadBackBlendsByTheFadeAndStaysWithinTheBuffer)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry = {Cloth::kUnconstrained, Cloth::kUnconstrained};
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    PxCloth& kit = *cloth.GetKitCloth();
    cloth.SetEnabledFading(true, 0.1f);
    // Half of the 0.1 s fade, so the weight is 0.5 and the skinned and simulated positions count
    // equally.
    cloth.LateUpdateWithDeltaTime(0.05f);
    ASSERT_FLOAT_EQ(0.5f, cloth.GetEnabledFade());

    // The simulation one unit below the skinned pose: at fade 0.5 the buffer shows the mean.
    std::vector<SkinnedVertex> skinned = SkinnedGrid();
    cloth.SetUpSkinnedBuffers(Positions(skinned), Normals(skinned), sizeof(SkinnedVertex), 9, Vector3f::one, 10.0f);
    ASSERT_TRUE(kit.hasMotionConstraints());
    EXPECT_EQ(Cloth::kUnconstrained, kit.getMotionConstraints()[0].radius);
    // A copy of the particles, so that the lowered positions can be handed in twice in this test.
    std::vector<PxClothParticle> lowered(kit.lockParticleData(), kit.lockParticleData() + kit.getNbParticles());
    for (PxClothParticle& particle : lowered)
        particle.y -= 1.0f;
    // The same array is given as the current and the previous positions, so the shift does not
    // leave the particles with a velocity.
    kit.setParticles(lowered.data(), lowered.data());
    cloth.ReadBackParticles();
    // The simulation is at -1 and the skinned pose at 0 along y, so half of each gives a grid
    // shifted by -0.5.
    const std::vector<SkinnedVertex> expected = SkinnedGrid(-0.5f);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(expected[i].position, skinned[i].position) << i;
    // The component's own particle positions hold the blended result as well, not the raw position
    // of -1 from the simulation.
    EXPECT_EQ(Vector3f(0.0f, -0.5f, 0.0f), cloth.GetParticlePositions()[0]);
    EXPECT_NEAR(1.0f, Magnitude(skinned[4].normal), 1e-5f);

    // A renderer drawing a mesh of 4 vertices: the vertices beyond stay untouched.
    std::vector<SkinnedVertex> smaller = SkinnedGrid();
    const Vector3f sentinel(7.0f, 7.0f, 7.0f);
    for (size_t i = 4; i < 9; ++i)
        smaller[i] = {sentinel, sentinel};
    // The vertex count is 4 although the cloth has nine particles. The read-back must be limited
    // by this count, or it would write past the end of a smaller renderer buffer.
    cloth.SetUpSkinnedBuffers(Positions(smaller), Normals(smaller), sizeof(SkinnedVertex), 4, Vector3f::one, 10.0f);
    kit.setParticles(lowered.data(), lowered.data());
    cloth.ReadBackParticles();
    // Entries 4 to 8 stand for memory beyond the renderer's buffer. Position and normal are
    // checked apart because they are written as separate streams.
    for (size_t i = 4; i < 9; ++i)
    {
        EXPECT_EQ(sentinel, smaller[i].position) << i;
        EXPECT_EQ(sentinel, smaller[i].normal) << i;
    }
}

// CheckMeshChanged compares the mesh the renderer draws with the one the cloth was built from, and
// returns true when it had to set the cloth up again.
TEST_F(ClothSetupTest, ARendererDrawingAnotherMeshSetsTheClothUpAgain)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    EXPECT_FALSE(cloth.CheckMeshChanged(renderer));
    EXPECT_EQ(9u, cloth.GetNumVertices());

    Mesh& bigger = Grid(4);
    renderer.SetMesh(&bigger);
    EXPECT_TRUE(cloth.CheckMeshChanged(renderer));
    EXPECT_EQ(bigger.GetInstanceID(), cloth.GetMesh());
    EXPECT_EQ(16u, cloth.GetNumVertices());
    EXPECT_EQ(16u, cloth.GetCoefficients().size()); // emptied for the new mesh, one free entry per particle
    EXPECT_TRUE(cloth.IsSetUp());
    // The second call finds nothing to do because the first one recorded the new mesh. Otherwise
    // the cloth would be rebuilt at each check.
    EXPECT_FALSE(cloth.CheckMeshChanged(renderer));
}

// Two cases with opposite outcomes: entries are dropped when the known mesh has changed its vertex
// count, and kept when the mesh they were made for can no longer be asked. The number of pinned
// entries tells which of the two happened.
TEST_F(ClothSetupTest, CoefficientsGoWithAMeshsNewVertexCountAndStayWhenTheirMeshIsGone)
{
    // The top row is pinned by the coefficients of a 3 × 3 grid.
    auto pinned = [](const Cloth& cloth) {
        return std::count_if(cloth.GetCoefficients().begin(), cloth.GetCoefficients().end(),
            [](const ClothConstrainCoefficients& entry) { return entry.maxDistance == 0.0f; });
    };
    {
        // The drawn mesh rewritten by a script with a 4 × 4 grid: the old entries
        // belong to particles that are gone.
        LogCapture log;
        Cloth& cloth = PinnedGrid(3, log);
        SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
        Mesh& mesh = Grid(3);
        renderer.SetMesh(&mesh);
        ASSERT_TRUE(cloth.SetupCloth());
        ASSERT_EQ(3, pinned(cloth));
        // Serves as a source of positions and indices; the renderer keeps drawing the first mesh.
        // Its instance ID therefore does not change, and the vertex count is what gives the change
        // away.
        const Mesh& larger = Grid(4);
        std::vector<Vector3f> positions(larger.GetVertexCount());
        larger.GetVertices(positions.data());
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        larger.GetTriangles(indices, 0, true);
        // The vertices go in before the triangles, because the new indices run up to 15 and would
        // name missing vertices in a mesh of nine.
        mesh.SetVertices(positions.data(), uint32_t(positions.size()));
        ASSERT_TRUE(mesh.SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0));
        EXPECT_TRUE(cloth.CheckMeshChanged(renderer));
        EXPECT_TRUE(cloth.IsSetUp());
        EXPECT_EQ(16u, cloth.GetNumVertices());
        EXPECT_EQ(16u, cloth.GetCoefficients().size());
        EXPECT_EQ(0, pinned(cloth));
    }
    {
        // The mesh built from destroyed, the renderer drawing another: nothing says
        // the entries were for another mesh, so they are kept and fitted.
        LogCapture log;
        Cloth& cloth = PinnedGrid(3, log);
        SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
        // Made without Grid(), since the test destroys this mesh itself and TearDown must not
        // destroy it again.
        Mesh* first = MakeGridMesh(3);
        renderer.SetMesh(first);
        ASSERT_TRUE(cloth.SetupCloth());
        // The renderer lets go of the mesh before it is destroyed.
        renderer.SetMesh(nullptr);
        DestroyObjectImmediate(first);
        renderer.SetMesh(&Grid(4));
        EXPECT_TRUE(cloth.CheckMeshChanged(renderer));
        EXPECT_TRUE(cloth.IsSetUp());
        EXPECT_EQ(16u, cloth.GetCoefficients().size());
        // The entries keep their index and not their place in the grid: 0 to 2 stay pinned, which
        // are three of the four vertices in the new top row.
        EXPECT_EQ(3, pinned(cloth));
    }
}

// Colliders reach the cloth as instance IDs. A pair of two different spheres gives a capsule
// between them, a pair naming one sphere twice gives a sphere alone, and a sphere shared by
// several pairs is added once.
TEST_F(ClothSetupTest, SpheresAndCapsulesComeFromSharedPairsAndReplaceTheEarlierSet)
{
    // The colliders need a physics module. The previous one is put back at the end so that later
    // tests find the module they expect.
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
    // Makes a sphere collider with its default radius and returns its instance ID. The object goes
    // to the front of m_Made, so the colliders are destroyed before the cloth.
    auto sphereAt = [&](const Vector3f& position) {
        GameObject* object = CreateGameObjectWithComponents("Sphere", "Transform", "SphereCollider", nullptr);
        m_Made.insert(m_Made.begin(), object);
        object->QueryComponent<Transform>()->SetPosition(position);
        return object->QueryComponent<physics::SphereCollider>()->GetInstanceID();
    };
    const int32_t a = sphereAt(Vector3f(0.0f, 1.0f, 0.0f));
    const int32_t b = sphereAt(Vector3f(1.0f, 1.0f, 0.0f));
    const int32_t c = sphereAt(Vector3f(2.0f, 1.0f, 0.0f));
    GameObject* gone = CreateGameObjectWithComponents("Gone", "Transform", "SphereCollider", nullptr);
    // The ID is read while the collider still lives and kept after its destruction, which gives an
    // ID that no longer leads to an object.
    const int32_t dead = gone->QueryComponent<physics::SphereCollider>()->GetInstanceID();
    DestroyObjectImmediate(gone);
    GameObject* capsuleObject = CreateGameObjectWithComponents("Capsule", "Transform", "CapsuleCollider", nullptr);
    m_Made.insert(m_Made.begin(), capsuleObject);
    capsuleObject->QueryComponent<Transform>()->SetPosition(Vector3f(3.0f, 0.0f, 0.0f));
    const int32_t capsule = capsuleObject->QueryComponent<physics::CapsuleCollider>()->GetInstanceID();

    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    PxCloth& kit = *cloth.GetKitCloth();
    // (a, b) and (b, c) share b; (a, a) is one sphere; (c, destroyed) no capsule.
    const std::pair<int32_t, int32_t> pairs[] = {{a, b}, {b, c}, {a, a}, {c, dead}};
    cloth.SetSphereColliders(pairs, 4);
    // Three spheres from four pairs: a, b and c, each once. The two capsules are a-b and b-c. The
    // pair with the destroyed collider still names c, but that sphere is already present.
    EXPECT_EQ(3u, kit.getNbCollisionSpheres());
    EXPECT_EQ(2u, kit.getNbCollisionCapsules());
    ASSERT_EQ(3u, cloth.GetCollisionSpheres().size());
    // The spheres are in the order in which the pairs first name them, so entry 1 is b: its
    // position, then the radius 0.5 as the fourth component.
    EXPECT_EQ(Vector4f(1.0f, 1.0f, 0.0f, 0.5f), cloth.GetCollisionSpheres()[1]);

    // A capsule collider (height 2, radius 0.5, along y): two spheres at ±0.5 after the
    // sphere colliders' ones, and a capsule between them.
    cloth.SetCapsuleColliders(&capsule, 1);
    ASSERT_EQ(5u, kit.getNbCollisionSpheres());
    EXPECT_EQ(3u, kit.getNbCollisionCapsules());
    // The end spheres sit half the height minus the radius from the centre: 2 / 2 - 0.5 = 0.5,
    // above and below the collider at x = 3.
    EXPECT_EQ(Vector4f(3.0f, 0.5f, 0.0f, 0.5f), cloth.GetCollisionSpheres()[3]);
    EXPECT_EQ(Vector4f(3.0f, -0.5f, 0.0f, 0.5f), cloth.GetCollisionSpheres()[4]);

    // Building the set again replaces it: no capsule is added twice.
    cloth.SetupCollisionSpheresAndCapsules();
    cloth.SetupCollisionSpheresAndCapsules();
    EXPECT_EQ(5u, kit.getNbCollisionSpheres());
    EXPECT_EQ(3u, kit.getNbCollisionCapsules());
    SetPhysicsModule(previous);
}

// Sizes of zero must not reach the kit as they are. A radius is raised to a least value, and the
// two ends of a capsule are kept at least that far apart, so that the capsule still has an axis.
TEST_F(ClothSetupTest, ThinCollidersGiveSpheresOfTheSmallestSizeAndApartEnds)
{
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    // Both the least radius and the least distance between the centres of a capsule's ends.
    const float least = 1e-5f;
    struct Case
    {
        const char* name;
        float radius;
        float height; // below 0: a sphere collider
        Vector3f scale;
        float expectedRadius;
        float expectedHalfSpan;
    };
    // The distance between the ends is the height less twice the radius. Radius 0.5 with height 1
    // gives 0 and with height 0 gives -1; both are raised to the least value, half of it on either
    // side of the centre. In the third row the raised radius is subtracted too: (2 - 2 x 0.00001)
    // / 2 = 0.99999.
    const Case cases[] = {
        {"sphere of radius 0", 0.0f, -1.0f, Vector3f::one, least, 0.0f},
        {"sphere flattened to nothing", 0.5f, -1.0f, Vector3f::zero, least, 0.0f},
        {"capsule of radius 0", 0.0f, 2.0f, Vector3f::one, least, (2.0f - 2.0f * least) / 2.0f},
        {"capsule no longer than its ends", 0.5f, 1.0f, Vector3f::one, 0.5f, least / 2.0f},
        {"capsule of height 0", 0.5f, 0.0f, Vector3f::one, 0.5f, least / 2.0f},
    };
    for (const Case& c : cases)
    {
        const bool sphere = c.height < 0.0f;
        GameObject* object = CreateGameObjectWithComponents("Thin", "Transform", sphere ? "SphereCollider" : "CapsuleCollider", nullptr);
        m_Made.insert(m_Made.begin(), object);
        object->QueryComponent<Transform>()->SetLocalScale(c.scale);
        int32_t id = 0;
        if (sphere)
        {
            physics::SphereCollider& collider = *object->QueryComponent<physics::SphereCollider>();
            collider.SetRadius(c.radius);
            id = collider.GetInstanceID();
            // Naming the collider twice asks for one sphere without a capsule.
            const std::pair<int32_t, int32_t> pair{id, id};
            // Clears the other kind first, since the cloth's set holds both and a capsule left
            // from an earlier row would add to the count.
            cloth.SetCapsuleColliders(nullptr, 0);
            cloth.SetSphereColliders(&pair, 1);
        }
        else
        {
            physics::CapsuleCollider& collider = *object->QueryComponent<physics::CapsuleCollider>();
            collider.SetRadius(c.radius);
            collider.SetHeight(c.height);
            id = collider.GetInstanceID();
            cloth.SetSphereColliders(nullptr, 0);
            cloth.SetCapsuleColliders(&id, 1);
        }
        const auto& spheres = cloth.GetCollisionSpheres();
        ASSERT_EQ(sphere ? 1u : 2u, spheres.size()) << c.name;
        EXPECT_FLOAT_EQ(c.expectedRadius, spheres[0].w) << c.name;
        if (!sphere)
        {
            EXPECT_FLOAT_EQ(c.expectedRadius, spheres[1].w) << c.name;
            EXPECT_FLOAT_EQ(c.expectedHalfSpan, spheres[0].y) << c.name;
            EXPECT_FLOAT_EQ(-c.expectedHalfSpan, spheres[1].y) << c.name;
        }
    }
    SetPhysicsModule(previous);
}

// The renderer holds a plain pointer to the cloth, so it has to be cleared when the cloth is
// switched off or destroyed, or the renderer would go on using a cloth that is gone.
TEST_F(ClothSetupTest, TheRendererLetsGoOfADisabledOrDestroyedCloth)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    ASSERT_EQ(&cloth, renderer.GetCloth());
    cloth.SetEnabled(false);
    EXPECT_EQ(nullptr, renderer.GetCloth());
    EXPECT_FALSE(cloth.IsSetUp());
    // Enabling sets the cloth up again from the renderer's mesh without a call to SetupCloth by
    // the test.
    cloth.SetEnabled(true);
    ASSERT_EQ(&cloth, renderer.GetCloth());
    EXPECT_TRUE(cloth.IsSetUp());
    // Destroys the component alone. Its game object is still in m_Made and goes in TearDown.
    DestroyObjectImmediate(&cloth);
    EXPECT_EQ(nullptr, renderer.GetCloth());
}

// The lock is a count, not a switch. The test also separates sleep caused by the lock, which a
// parameter change must not end, from sleep the kit cloth entered by itself, which it must.
TEST_F(ClothSetupTest, TheSleepLockHoldsTheKitClothStillUntilItIsReleased)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    PxCloth& kit = *cloth.GetKitCloth();
    const Vector3f gravity(0.0f, -9.81f, 0.0f);
    // Particle 8 is the last vertex of the bottom row, far from the pins, so it shows movement if
    // there is any.
    const float lowestFree = kit.lockParticleData()[8].y;

    // Two locks: the cloth sleeps and a step moves nothing; one release keeps it asleep.
    cloth.UpdateSleepLock(true);
    cloth.UpdateSleepLock(true);
    EXPECT_TRUE(kit.isSleeping());
    // A step with full gravity: without the sleep the free corner would move, as the same call
    // shows after the last release.
    kit.simulate(1.0f / 60.0f, gravity);
    EXPECT_EQ(lowestFree, kit.lockParticleData()[8].y);
    cloth.UpdateSleepLock(false);
    EXPECT_TRUE(kit.isSleeping());
    // Parameters changed while locked do not wake it either.
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(cloth.IsParametersChanged());
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    EXPECT_TRUE(kit.isSleeping());
    // The last release wakes it and it falls again.
    cloth.UpdateSleepLock(false);
    EXPECT_EQ(0, cloth.GetSleepLockCount());
    EXPECT_FALSE(kit.isSleeping());
    kit.simulate(1.0f / 60.0f, gravity);
    EXPECT_NE(lowestFree, kit.lockParticleData()[8].y);

    // Asleep without a lock (put there by the kit), a parameter change wakes it at the
    // next late update.
    kit.putToSleep();
    // This update comes with no changed parameter, so the cloth sleeps on. It shows that the
    // change made next is what wakes it and not the late update as such.
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    EXPECT_TRUE(kit.isSleeping());
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, 2.0f));
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    EXPECT_FALSE(kit.isSleeping());

    // Released while its scene is gone: the lock ends, but a cloth in no scene is not
    // woken.
    cloth.UpdateSleepLock(true);
    ASSERT_TRUE(kit.isSleeping());
    ReleaseClothScene();
    // The kit cloth outlives its scene and merely belongs to none. The release of the lock has to
    // cope with that.
    ASSERT_EQ(nullptr, kit.getScene());
    cloth.UpdateSleepLock(false);
    // The count falls to 0 even though nothing is woken. If it stayed at 1, the parameter change
    // below would be held off as if the cloth were still locked.
    EXPECT_EQ(0, cloth.GetSleepLockCount());
    EXPECT_TRUE(kit.isSleeping());
    // Asleep by itself now, not by the lock: a parameter change wakes it.
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, 3.0f));
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    EXPECT_FALSE(kit.isSleeping());
}

// Compares two jumps of 10 along x, one seen by the late update as movement and one cleared. The
// random and external accelerations are set to zero so that drag is the one thing left to move a
// particle.
TEST_F(ClothSetupTest, ClearingTheTransformMotionAddsNoDragForATeleport)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    cloth.SetRandomAcceleration(Vector3f::zero);
    cloth.SetExternalAcceleration(Vector3f::zero);
    Transform& root = *cloth.GetGameObjectPtr()->QueryComponent<Transform>();
    // The first late update settles the teleport still pending from the set-up, so the next one
    // measures the jump from the root's starting position.
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);

    // A jump of 10 without clearing drags the free corner hard against it...
    PxCloth& kit = *cloth.GetKitCloth();
    const float startX = kit.lockParticleData()[8].x;
    root.SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    // Simulated without gravity, so the change in x comes from the acceleration given by the late
    // update. The root went towards +x, so the drag pushes the free corner towards -x.
    kit.simulate(1.0f / 60.0f, Vector3f::zero);
    EXPECT_LT(kit.lockParticleData()[8].x, startX - 0.01f);

    // ...a cleared jump adds none (on a kit cloth built anew, at rest).
    cloth.SetEnabled(false);
    cloth.SetEnabled(true);
    ASSERT_TRUE(cloth.IsSetUp());
    // Fetched again because disabling dropped the kit cloth that kit refers to. From here on only
    // fresh may be used.
    PxCloth& fresh = *cloth.GetKitCloth();
    const float restX = fresh.lockParticleData()[8].x;
    root.SetPosition(Vector3f(20.0f, 0.0f, 0.0f));
    // The call comes after the root has moved and before the late update, which then finds no
    // distance to turn into drag.
    cloth.ClearTransformMotion();
    cloth.LateUpdateWithDeltaTime(1.0f / 60.0f);
    fresh.simulate(1.0f / 60.0f, Vector3f::zero);
    EXPECT_FLOAT_EQ(restX, fresh.lockParticleData()[8].x);
}

// The jump must not reach the particles through the cloth's frame either: the frame is
// placed on the root at once, so the step that moves the frame to the root (the next
// hand-off's target) carries no inertia of a teleport.
TEST_F(ClothSetupTest, ClearingTheTransformMotionPutsTheClothsFrameOnTheRootAtOnce)
{
    // Here the particles could be moved by the cloth's frame instead of the drag, so the test
    // leaves out the late update and looks at the frame's pose and one step.
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>()->SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    cloth.SetRandomAcceleration(Vector3f::zero);
    PxCloth& kit = *cloth.GetKitCloth();
    const float restX = kit.lockParticleData()[8].x;
    Transform& root = *cloth.GetGameObjectPtr()->QueryComponent<Transform>();
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f);
    root.SetPosition(Vector3f(20.0f, 0.0f, 0.0f));
    root.SetRotation(turned);
    cloth.ClearTransformMotion();
    EXPECT_EQ(Vector3f(20.0f, 0.0f, 0.0f), kit.getGlobalPose().p);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(1.0f, std::fabs(Dot(turned, kit.getGlobalPose().q)), 1e-6f);
    // Builds the pose that a hand-off would give as the target. As the frame is already there, the
    // step moves it by nothing and the particles keep their place in the cloth's own coordinates.
    PxTransform target;
    target.q = root.GetRotation();
    target.p = root.GetPosition();
    kit.setTargetPose(target);
    kit.simulate(1.0f / 60.0f, Vector3f::zero);
    EXPECT_NEAR(restX, kit.lockParticleData()[8].x, 1e-4f);
}

// Values read into a cloth that is already simulated reach its kit cloth when it wakes.
TEST_F(ClothSetupTest, AwakeHandsTheStoredParametersToAnExistingKitCloth)
{
    // Values are carried over by writing a second cloth and reading its bytes into the first,
    // which stands for loading over a component that is already running.
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>()->SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    const PxCloth* kit = cloth.GetKitCloth();
    Cloth& stored = MakeCloth();
    // The stored table replaces that of the running cloth, so it gets nine entries to match its
    // nine particles.
    stored.ResizeCoefficients(9);
    stored.SetFriction(0.9f);
    stored.SetCollisionMassScale(2.5f);
    stored.SetSleepThreshold(0.3f);
    const std::vector<uint8_t> bytes = WriteObject(stored);
    EXPECT_EQ(bytes.size(), ReadObject(cloth, bytes));
    cloth.Awake(0);
    // The same kit cloth must still be in use: Awake passes the values on instead of building a
    // new one, which would lose the simulated state.
    ASSERT_EQ(kit, cloth.GetKitCloth());
    EXPECT_EQ(0.9f, kit->getFrictionCoefficient());
    EXPECT_EQ(2.5f, kit->getCollisionMassScale());
    EXPECT_EQ(0.3f, kit->getSleepLinearVelocity());
    EXPECT_TRUE(cloth.IsParametersChanged());
}

// The setters clamp, but reading stored bytes goes around them. The test plants a value outside
// the range in the bytes and expects Awake to bring it into range, both in the component and in an
// existing kit cloth.
TEST_F(ClothSetupTest, LoadedValuesOutsideTheSettersRangesAreClampedAtAwake)
{
    // A stored form carrying a value no setter lets through.
    struct Case
    {
        const char* name;
        std::function<void(Cloth&, float)> set;
        std::function<float(const Cloth&)> get;
        // Null for the solver frequency, in which case the comparison with the kit is left out.
        std::function<float(const PxCloth&)> kitValue;
        float marker; // in the setter's range, found once in the written bytes
        float raw;
        float clamped;
    };
    // The markers 0.6171875 and 61.71875 are sums of powers of two, so a float holds them exactly,
    // and they differ from the defaults, which helps their bytes to be found in one place.
    const Case cases[] = {
        {"friction", [](Cloth& c, float v) { c.SetFriction(v); }, [](const Cloth& c) { return c.GetFriction(); },
            [](const PxCloth& k) { return k.getFrictionCoefficient(); },
            0.6171875f, 2.0f, 1.0f},
        {"bending", [](Cloth& c, float v) { c.SetBendingStiffness(v); }, [](const Cloth& c) { return c.GetBendingStiffness(); },
            [](const PxCloth& k) { return k.getBendStiffness(); },
            0.6171875f, -0.5f, 0.0f},
        {"stretching", [](Cloth& c, float v) { c.SetStretchingStiffness(v); }, [](const Cloth& c) { return c.GetStretchingStiffness(); },
            [](const PxCloth& k) { return k.getStretchStiffness(); },
            0.6171875f, 4.0f, 1.0f},
        {"collision mass scale", [](Cloth& c, float v) { c.SetCollisionMassScale(v); }, [](const Cloth& c) { return c.GetCollisionMassScale(); },
            [](const PxCloth& k) { return k.getCollisionMassScale(); },
            0.6171875f, -2.0f, 0.0f},
        {"solver frequency", [](Cloth& c, float v) { c.SetSolverFrequency(v); }, [](const Cloth& c) { return c.GetSolverFrequency(); },
            nullptr, 61.71875f, 0.0f, 1.0f},
        {"sleep threshold", [](Cloth& c, float v) { c.SetSleepThreshold(v); }, [](const Cloth& c) { return c.GetSleepThreshold(); },
            [](const PxCloth& k) { return k.getSleepLinearVelocity(); },
            0.6171875f, -3.0f, 0.0f},
        {"self-collision distance", [](Cloth& c, float v) { c.SetSelfCollisionDistance(v); },
            [](const Cloth& c) { return c.GetSelfCollisionDistance(); }, [](const PxCloth& k) { return k.getSelfCollisionDistance(); },
            0.6171875f, -1.0f,
            0.0f},
        {"self-collision stiffness", [](Cloth& c, float v) { c.SetSelfCollisionStiffness(v); },
            [](const Cloth& c) { return c.GetSelfCollisionStiffness(); }, [](const PxCloth& k) { return k.getSelfCollisionStiffness(); },
            0.6171875f, -0.25f, 0.0f},
    };
    // The cloth's own stored form with the marker's bytes replaced by the raw value.
    auto reload = [](Cloth& cloth, const Case& c) {
        c.set(cloth, c.marker);
        // Works on the raw bytes because no setter would let the value through: the marker goes in
        // by the setter, its four bytes are searched for, and the raw value is written over them.
        std::vector<uint8_t> bytes = WriteObject(cloth);
        uint8_t pattern[sizeof(float)];
        std::memcpy(pattern, &c.marker, sizeof(float));
        auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
        ASSERT_NE(bytes.end(), at) << c.name;
        // A second match would mean that the wrong field might be overwritten, so the search goes
        // on from one byte after the first.
        ASSERT_EQ(bytes.end(), std::search(at + 1, bytes.end(), std::begin(pattern), std::end(pattern))) << c.name;
        std::memcpy(&*at, &c.raw, sizeof(float));
        EXPECT_EQ(bytes.size(), ReadObject(cloth, bytes)) << c.name;
        // Right after the read the component still holds the raw value. That makes sure the
        // correction seen below comes from Awake.
        EXPECT_EQ(c.raw, c.get(cloth)) << c.name;
        cloth.Awake(0);
        EXPECT_EQ(c.clamped, c.get(cloth)) << c.name;
    };
    for (const Case& c : cases)
    {
        // Without a kit cloth (its renderer draws no mesh) and with one.
        LogCapture log;
        Cloth& bare = MakeCloth("Bare");
        reload(bare, c);
        // Awake must clamp even when there is no kit cloth to hand the values to.
        EXPECT_EQ(nullptr, bare.GetKitCloth()) << c.name;

        Cloth& simulated = PinnedGrid(3, log);
        simulated.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>()->SetMesh(&Grid(3));
        ASSERT_TRUE(simulated.SetupCloth()) << c.name;
        reload(simulated, c);
        ASSERT_NE(nullptr, simulated.GetKitCloth()) << c.name;
        if (c.kitValue)
            EXPECT_EQ(c.clamped, c.kitValue(*simulated.GetKitCloth())) << c.name;
    }
}

// The list can be set before or after the set-up. The component stores what it is given, while the
// kit cloth takes a list as a whole or not at all.
TEST_F(ClothSetupTest, SelfCollisionIndicesReachTheKitClothAndForeignOnesDoNot)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    const uint32_t early[] = {4};
    cloth.SetSelfAndInterCollisionIndices(early, std::size(early));
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    PxCloth& kit = *cloth.GetKitCloth();
    // The list was set before a kit cloth existed, so the set-up has to pass it on.
    EXPECT_EQ(1u, kit.getNbSelfCollisionIndices());

    const uint32_t later[] = {0, 8, 3};
    cloth.SetSelfAndInterCollisionIndices(later, std::size(later));
    // Three and not four: a new list replaces the earlier one in the kit.
    EXPECT_EQ(3u, kit.getNbSelfCollisionIndices());
    // An index beyond the nine particles leaves the kit's set as it was.
    const uint32_t foreign[] = {1, 9};
    cloth.SetSelfAndInterCollisionIndices(foreign, std::size(foreign));
    // The component keeps the refused list of two entries, so here the component and the kit hold
    // different lists.
    EXPECT_EQ(2u, cloth.GetSelfAndInterCollisionIndices().size());
    EXPECT_EQ(3u, kit.getNbSelfCollisionIndices());
}

// Each parameter takes two ways to the kit cloth: gathered at set-up, and passed on at once by its
// setter. The values lie within the setters' ranges, so they are expected back unchanged.
TEST_F(ClothSetupTest, EveryParameterReachesTheKitClothAtSetUpAndWhenSet)
{
    struct Case
    {
        const char* name;
        // Plain function pointers suffice here because the lambdas in the table capture nothing.
        void (*set)(Cloth&, float);
        float (*read)(const PxCloth&);
        // The value set before the set-up and the one set on the running cloth. They differ, so a
        // setter that did not reach the kit would leave the first in place and be noticed.
        float before, after;
    };
    const Case cases[] = {
        {"bending", [](Cloth& c, float v) { c.SetBendingStiffness(v); }, [](const PxCloth& k) { return k.getBendStiffness(); }, 0.3f, 0.6f},
        {"stretching", [](Cloth& c, float v) { c.SetStretchingStiffness(v); }, [](const PxCloth& k) { return k.getStretchStiffness(); }, 0.4f, 0.9f},
        {"inertia", [](Cloth& c, float v) { c.SetWorldAccelerationScale(v); }, [](const PxCloth& k) { return k.getInertiaScale(); }, 0.25f, 2.0f},
        {"friction", [](Cloth& c, float v) { c.SetFriction(v); }, [](const PxCloth& k) { return k.getFrictionCoefficient(); }, 0.2f, 0.7f},
        {"collision mass", [](Cloth& c, float v) { c.SetCollisionMassScale(v); }, [](const PxCloth& k) { return k.getCollisionMassScale(); }, 1.5f, 3.0f},
        {"swept contact", [](Cloth& c, float v) { c.SetEnableContinuousCollision(v != 0.0f); },
            [](const PxCloth& k) { return k.getSweptContact() ? 1.0f : 0.0f; }, 0.0f, 1.0f},
        {"stiffness frequency", [](Cloth& c, float v) { c.SetStiffnessFrequency(v); }, [](const PxCloth& k) { return k.getStiffnessFrequency(); }, 20.0f, 5.0f},
        {"sleep threshold", [](Cloth& c, float v) { c.SetSleepThreshold(v); }, [](const PxCloth& k) { return k.getSleepLinearVelocity(); }, 0.3f, 0.05f},
        {"self-collision distance", [](Cloth& c, float v) { c.SetSelfCollisionDistance(v); },
            [](const PxCloth& k) { return k.getSelfCollisionDistance(); }, 0.1f, 0.2f},
        {"self-collision stiffness", [](Cloth& c, float v) { c.SetSelfCollisionStiffness(v); },
            [](const PxCloth& k) { return k.getSelfCollisionStiffness(); }, 0.5f, 0.75f},
    };
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    for (const Case& c : cases)
        c.set(cloth, c.before);
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    const PxCloth& kit = *cloth.GetKitCloth();
    // Read in a loop of its own after the whole table has been set, so a parameter written to
    // another one's place would show up here.
    for (const Case& c : cases)
        EXPECT_EQ(c.before, c.read(kit)) << c.name << " at set-up";
    for (const Case& c : cases)
    {
        c.set(cloth, c.after);
        EXPECT_EQ(c.after, c.read(kit)) << c.name << " when set";
    }
}

// Runs the same hanging grid twice with different stretching stiffness and compares the lowest
// points.
TEST_F(ClothSetupTest, ALooserClothStretchesFurtherBelowItsPins)
{
    // Without tethers only the edges hold the hanging grid: a stretching stiffness of
    // 0.05 lets it sag further than the full one.
    auto lowestAfterHanging = [&](float stiffness) {
        LogCapture log;
        Cloth& cloth = PinnedGrid(5, log);
        // Tethers would limit how far a particle can get from the pins whatever the stiffness, so
        // they are switched off before the set-up.
        cloth.SetUseTethers(false);
        cloth.SetStretchingStiffness(stiffness);
        // The scale of 0.25 turns the four unit cells into a length of 1.
        EXPECT_TRUE(cloth.SetupClothFromMesh(Grid(5), Vector3f(0.25f, 0.25f, 0.25f)));
        PxCloth& kit = *cloth.GetKitCloth();
        for (int step = 0; step < 240; ++step)
            kit.simulate(1.0f / 60.0f, Vector3f(0.0f, -9.81f, 0.0f));
        float lowest = 0.0f;
        for (uint32_t i = 0; i < kit.getNbParticles(); ++i)
            lowest = std::min(lowest, kit.lockParticleData()[i].y);
        return lowest;
    };
    const float stiff = lowestAfterHanging(1.0f);
    const float loose = lowestAfterHanging(0.05f);
    // The cloth hangs from y = 0 and is 1 long, so -1.1 allows the stiff one 10 percent of
    // stretch.
    EXPECT_GT(stiff, -1.1f);
    EXPECT_LT(loose, stiff - 0.05f);
}

// Covers both sources of virtual particles: the switch, which derives one per triangle, and the
// index list, which names vertices in groups of three. The list takes effect although the switch
// is off at that point.
TEST_F(ClothSetupTest, VirtualParticlesComeFromTrianglesOrWholeGroupsOfThreeVertices)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    ASSERT_TRUE(cloth.SetupClothFromMesh(Grid(3), Vector3f::one));
    const PxCloth& kit = *cloth.GetKitCloth();
    EXPECT_EQ(0u, kit.getNbVirtualParticles());
    // One at every triangle's centroid: the 3 × 3 grid has eight triangles.
    cloth.SetUseVirtualParticles(1.0f);
    EXPECT_EQ(1.0f, cloth.GetUseVirtualParticles());
    EXPECT_EQ(8u, kit.getNbVirtualParticles());
    // The switch uses a single weight entry, the centroid, while the list brings the component's
    // table of three, as the last check shows.
    EXPECT_EQ(1u, kit.getNbVirtualParticleWeights());
    cloth.SetUseVirtualParticles(0.0f);
    EXPECT_EQ(0u, kit.getNbVirtualParticles());

    struct Case
    {
        std::vector<uint32_t> indices;
        uint32_t expected;
    };
    // The order of the rows matters. The last two are refused and expect the single particle that
    // the third row left in the kit, so moving them after the second row would make them find 2.
    const Case cases[] = {
        {{0, 1, 3}, 1},            // one group
        {{0, 1, 3, 4, 5, 7}, 2},   // two
        {{0, 1, 3, 4}, 1},         // the trailing index is ignored
        {{4, 5}, 1},               // too few: the kit keeps the earlier one
        {{0, 1, 9}, 1},            // a vertex beyond the nine: kept as well
    };
    for (const Case& c : cases)
    {
        cloth.SetVirtualParticleIndices(c.indices.data(), c.indices.size());
        EXPECT_EQ(c.expected, kit.getNbVirtualParticles()) << c.indices.size() << " indices";
    }
    // The records name the particles of the vertices, and weight entry 0.
    const uint32_t group[] = {8, 4, 0};
    cloth.SetVirtualParticleIndices(group, 3);
    ASSERT_EQ(1u, kit.getNbVirtualParticles());
    // A record has four numbers: three particles and the weight entry. The order 8, 4, 0 is kept,
    // so the weights stay with the corners they were meant for.
    EXPECT_EQ((std::vector<uint32_t>{8, 4, 0, 0}), std::vector<uint32_t>(kit.getVirtualParticles(), kit.getVirtualParticles() + 4));
    EXPECT_EQ(3u, kit.getNbVirtualParticleWeights());
}

namespace
{
// One large free triangle lying flat at y = 0 over a small sphere under its centroid.
struct TriangleOverSphere
{
    TriangleOverSphere()
    {
        // The corners lie about 1.3 or more from the sphere's axis in x and z, so they fall past a
        // sphere of radius 0.5. The centroid is at x = 0 and z = (-2 - 2 + 2) / 3, about -0.67,
        // right above its centre.
        const PxClothParticle corners[] = {{-2.0f, 0.0f, -2.0f, 1.0f}, {2.0f, 0.0f, -2.0f, 1.0f}, {0.0f, 0.0f, 2.0f, 1.0f}};
        const uint32_t triangle[] = {0, 1, 2};
        fabric = PxClothFabric::Cook(corners, 3, triangle, 1);
        cloth = PxCloth::Create(fabric, corners, 3);
        // Collision spheres use the same layout of a centre and a radius. The centre at -0.7 and
        // the radius of 0.5 put the top at -0.2.
        const PxClothParticleMotionConstraint sphere{0.0f, -0.7f, -0.67f, 0.5f};
        cloth->setCollisionSpheres(&sphere, 1);
    }
    ~TriangleOverSphere()
    {
        // The cloth goes before the fabric it was made from.
        cloth->release();
        fabric->release();
    }
    // Simulates one second on from the present state, so a second call would carry on with the
    // fall instead of repeating it.
    float CentroidHeightAfterFalling()
    {
        for (int step = 0; step < 60; ++step)
            cloth->simulate(1.0f / 60.0f, Vector3f(0.0f, -9.81f, 0.0f));
        const PxClothParticle* p = cloth->lockParticleData();
        // The mean of the corner heights is the height of the centroid, the point where the
        // virtual particle sits.
        return (p[0].y + p[1].y + p[2].y) / 3.0f;
    }
    PxClothFabric* fabric = nullptr;
    PxCloth* cloth = nullptr;
};
} // namespace

// The same fall with and without a virtual particle: the first run shows that the corners alone
// miss the sphere, which gives the second one its meaning.
TEST(ClothKitTest, AVirtualParticleAtTheCentroidCatchesATriangleOnASphereItsCornersMiss)
{
    TriangleOverSphere plain;
    EXPECT_LT(plain.CentroidHeightAfterFalling(), -1.5f) << "the corners pass the sphere";

    TriangleOverSphere caught;
    // Particles 0, 1 and 2, then weight entry 0.
    const uint32_t record[] = {0, 1, 2, 0};
    const Vector3f centroid(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    ASSERT_TRUE(caught.cloth->setVirtualParticles(1, record, 1, &centroid));
    EXPECT_GT(caught.CentroidHeightAfterFalling(), -0.25f) << "rests on the sphere's top at -0.2";
    // A record naming a particle or a weight the cloth lacks is refused.
    const uint32_t foreign[] = {0, 1, 3, 0};
    EXPECT_FALSE(caught.cloth->setVirtualParticles(1, foreign, 1, &centroid));
    const uint32_t noWeight[] = {0, 1, 2, 1};
    EXPECT_FALSE(caught.cloth->setVirtualParticles(1, noWeight, 1, &centroid));
    // Both refused calls leave the virtual particle from before in place.
    EXPECT_EQ(1u, caught.cloth->getNbVirtualParticles());
}

// Particles 2 and 3 belong to different triangles that share no particle, so no edge joins them
// and a change in their gap comes from self-collision.
TEST(ClothKitTest, SelfCollisionKeepsTheListedParticlesApartAndOnlyThose)
{
    // Two triangles of their own, 0.05 apart at their nearest corners (2 and 3).
    const PxClothParticle particles[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
        {0.05f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {0.05f, 2.0f, 0.0f, 1.0f}};
    const uint32_t triangles[] = {0, 1, 2, 3, 4, 5};
    struct Case
    {
        const char* name;
        std::vector<uint32_t> indices;
        float distance;
        bool apart;
    };
    // In the second row particles 2 and 4 are listed; they are 1 apart, more than the distance of
    // 0.2, so nothing moves and particle 3 is left where it was. In the third row a distance of 0
    // turns the effect off.
    const Case cases[] = {
        {"listed", {2, 3}, 0.2f, true},
        {"one of them unlisted", {2, 4}, 0.2f, false},
        {"no distance", {2, 3}, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        PxClothFabric* fabric = PxClothFabric::Cook(particles, 6, triangles, 2);
        PxCloth* cloth = PxCloth::Create(fabric, particles, 6);
        ASSERT_TRUE(cloth->setSelfCollisionIndices(c.indices.data(), uint32_t(c.indices.size())));
        cloth->setSelfCollisionDistance(c.distance);
        // Without gravity and with the edges at rest length, self-collision is the one thing that
        // can move a particle in this step.
        cloth->setGravityEnabled(false);
        cloth->simulate(1.0f / 60.0f, Vector3f::zero);
        const PxClothParticle* p = cloth->lockParticleData();
        // The gap starts at 0.05. A pushed pair ends exactly at the set distance of 0.2, neither
        // short of it nor beyond.
        const float gap = Magnitude(Vector3f(p[3].x - p[2].x, p[3].y - p[2].y, p[3].z - p[2].z));
        if (c.apart)
            EXPECT_NEAR(0.2f, gap, 1e-4f) << c.name;
        else
            EXPECT_NEAR(0.05f, gap, 1e-4f) << c.name;
        cloth->release();
        fabric->release();
    }
}

namespace
{
// One free triangle at rest, without gravity, in a frame at the origin.
struct FreeTriangle
{
    FreeTriangle()
    {
        // All three corners are free with an inverse mass of 1, and corner 0 lies at the origin,
        // so its local position is directly the distance it has been moved.
        const PxClothParticle corners[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}};
        const uint32_t triangle[] = {0, 1, 2};
        fabric = PxClothFabric::Cook(corners, 3, triangle, 1);
        cloth = PxCloth::Create(fabric, corners, 3);
    }
    ~FreeTriangle()
    {
        cloth->release();
        fabric->release();
    }
    // The position in the cloth's frame, not in the world. A particle that stays put in the world
    // while the frame moves on therefore gets a changing local position.
    Vector3f Local(uint32_t i) const
    {
        const PxClothParticle& p = cloth->lockParticleData()[i];
        return Vector3f(p.x, p.y, p.z);
    }
    PxClothFabric* fabric = nullptr;
    PxCloth* cloth = nullptr;
};

PxTransform At(float x)
{
    PxTransform pose;
    pose.p = Vector3f(x, 0.0f, 0.0f);
    return pose;
}
} // namespace

// The inertia scale decides how much of the frame's movement the particles feel. After three steps
// the frame is at 0.3, so the local x is about -0.3 times the scale.
TEST(ClothKitTest, AMovingFrameLeavesTheParticlesBehindByTheInertiaScale)
{
    // The frame moves 0.1 along x each step: particles keeping their world motion
    // (inertia 1) stay where they were in the world, carried ones (0) move with it.
    struct Case
    {
        float inertia;
        float localX; // of particle 0 after three steps
    };
    const Case cases[] = {{1.0f, -0.3f}, {0.0f, 0.0f}, {0.5f, -0.15f}};
    for (const Case& c : cases)
    {
        FreeTriangle triangle;
        triangle.cloth->setInertiaScale(c.inertia);
        // Starts at 1 so that the first step already moves the frame, from 0 to 0.1.
        for (int step = 1; step <= 3; ++step)
        {
            triangle.cloth->setTargetPose(At(0.1f * float(step)));
            triangle.cloth->simulate(1.0f / 60.0f, Vector3f::zero);
        }
        EXPECT_NEAR(c.localX, triangle.Local(0).x, 0.02f) << "inertia " << c.inertia;
        // Rounded to tenths before the exact comparison, since 0.1 multiplied and carried through
        // the steps need not give the float nearest to 0.3.
        EXPECT_EQ(0.3f, std::round(triangle.cloth->getGlobalPose().p.x * 10.0f) / 10.0f);
        Vector3f minimum, maximum;
        triangle.cloth->getWorldBounds(minimum, maximum);
        // World x is the frame's 0.3 plus the local x: with inertia 1 that is 0.3 - 0.3 = 0, the
        // place where the particle started.
        EXPECT_NEAR(0.3f + c.localX, minimum.x, 0.02f) << "the bounds are the world's";
    }
}

TEST(ClothKitTest, GravityActsInTheWorldWhateverTheFramesRotation)
{
    // A frame turned a quarter about z: the world's down is the frame's -x.
    FreeTriangle triangle;
    PxTransform turned;
    turned.q = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f);
    triangle.cloth->setGlobalPose(turned);
    // Without this the turn of the frame would itself count as movement and push the particles,
    // hiding the effect of gravity.
    triangle.cloth->clearInterpolation();
    triangle.cloth->simulate(0.1f, Vector3f(0.0f, -10.0f, 0.0f));
    // One step moves a resting particle by acceleration times the squared time step: 10 x 0.1 x
    // 0.1 = 0.1.
    EXPECT_NEAR(-0.1f, triangle.Local(0).x, 1e-4f);
    EXPECT_NEAR(0.0f, triangle.Local(0).y, 1e-4f);
}

// The step's completion: neither the step nor the starter alone ends it; a waiter on
// another thread goes on once both have let go.
TEST(ClothKitTest, TheCompletionTaskEndsOnceTheStepAndItsStarterHaveLetGo)
{
    // The task holds a reference for the step and one for its starter. The checks look at it
    // before the step, after the step, and after the starter has let go.
    PxScene* scene = PxScene::Create(Vector3f(0.0f, -9.81f, 0.0f));
    ClothSimulationCompletionTask task;
    task.Prepare(*scene);
    EXPECT_FALSE(task.IsComplete());
    scene->simulate(1.0f / 60.0f, &task);
    EXPECT_EQ(1u, scene->getSimulationCount());
    EXPECT_FALSE(task.IsComplete()) << "the starter's reference holds it";
    std::thread waiter([&] { task.Wait(); });
    task.RemoveReference();
    // Joining proves that Wait returned. It does not matter whether the waiter got to Wait before
    // or after the reference was removed.
    waiter.join();
    EXPECT_TRUE(task.IsComplete());
    EXPECT_EQ(1u, task.GetCompletionCount());
    EXPECT_EQ(scene, task.GetScene());
    scene->release();
}

// Runs the same jump twice, and the run without clearing shows that the call is what keeps the
// particles still. In the component, ClearTransformMotion has to reach the same result.
TEST(ClothKitTest, ATeleportOfTheFrameMovesNoParticleOnceItsInterpolationIsCleared)
{
    for (bool cleared : {true, false})
    {
        FreeTriangle triangle;
        triangle.cloth->setGlobalPose(At(5.0f));
        if (cleared)
            triangle.cloth->clearInterpolation();
        triangle.cloth->simulate(1.0f / 60.0f, Vector3f::zero);
        if (cleared)
            EXPECT_EQ(Vector3f::zero, triangle.Local(0));
        else
            EXPECT_GT(triangle.Local(0).x, 4.0f) << "the jump became a velocity of the particles";
    }
}

// Computes the normals a second time in the plainest way and compares bits, so that a faster
// method in the component may not change a single result.
TEST_F(ClothSetupTest, ParticleNormalsAreTheCornerSumsOfEveryTrianglesNormalBitForBit)
{
    // A 6 x 6 grid bent into a ridge and a few triangles of all sizes across it, so that
    // particles have from one to many triangles: the normals must equal, to the bit,
    // every triangle's normal added to its three corners in triangle order, then
    // scaled to length 1.
    Mesh& mesh = Grid(6);
    std::vector<Vector3f> positions;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column)
            positions.emplace_back(float(column), -float(row), 0.3f * float(std::abs(column - 2)) + 0.01f * float(row * row));
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    std::vector<uint32_t> indices;
    for (int row = 0; row + 1 < 6; ++row)
        for (int column = 0; column + 1 < 6; ++column)
        {
            const uint32_t a = uint32_t(row * 6 + column), b = a + 1, c = a + 6, d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    // Three large triangles across the grid, with corners taken from distant rows. Some particles
    // thus get more triangles than the grid alone would give them, and of very different sizes.
    indices.insert(indices.end(), {0, 35, 5, 7, 29, 20, 14, 3, 33});
    ASSERT_TRUE(mesh.SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0));
    LogCapture log;
    Cloth& cloth = PinnedGrid(6, log);
    ASSERT_TRUE(cloth.SetupClothFromMesh(mesh, Vector3f::one));

    // Taken from the cloth and not from the mesh, so the sums run over the triangles in the order
    // the component itself keeps.
    const dynamic_array<Vector3f>& particles = cloth.GetParticlePositions();
    const dynamic_array<uint32_t>& triangles = cloth.GetTriangles();
    std::vector<Vector3f> expected(particles.size(), Vector3f::zero);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3f pa = particles[triangles[t]];
        const Vector3f ab = particles[triangles[t + 1]] - pa;
        const Vector3f ac = particles[triangles[t + 2]] - pa;
        // The cross product is not scaled to length 1 here. Its length is twice the triangle's
        // area, so large triangles weigh more in the sum.
        const Vector3f n(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
        // Float addition depends on its order, so adding triangle by triangle is part of what the
        // comparison demands.
        for (size_t k = 0; k < 3; ++k)
            expected[triangles[t + k]] += n;
    }
    // A particle without triangles keeps a zero normal instead of being divided by 0. Multiplying
    // by the reciprocal may round differently from dividing by the length, so the form of this
    // expression counts for the bits.
    for (Vector3f& n : expected)
        if (const float lengthSquared = SqrMagnitude(n); lengthSquared > 0.0f)
            n = n * (1.0f / std::sqrt(lengthSquared));
    ASSERT_EQ(expected.size(), cloth.GetParticleNormals().size());
    for (size_t p = 0; p < expected.size(); ++p)
    {
        // memcmp also tells 0.0 from -0.0, which the == operator would take as equal.
        EXPECT_EQ(0, std::memcmp(&expected[p], &cloth.GetParticleNormals()[p], sizeof(Vector3f))) << p;
    }
}

// The expected box is found one particle at a time and compared exactly. The frame is left at the
// origin, so local and world positions are the same.
TEST(ClothKitTest, TheWorldBoundsHoldEveryParticleWhateverTheirCount)
{
    // Counts around the two-at-a-time steps: odd, even and one.
    for (uint32_t count : {1u, 2u, 3u, 4u, 7u})
    {
        std::vector<PxClothParticle> particles;
        // The coordinates vary differently per axis: x grows, z falls and y jumps about. For seven
        // particles the highest y is at index 2 while the highest x is at the end, so a missed
        // particle shows on some axis.
        for (uint32_t i = 0; i < count; ++i)
            particles.push_back({float(i) * 0.5f - 1.0f, float((i * 7) % 5) - 2.0f, -float(i * i), 1.0f});
        // Triangles over the first three (repeated corners for fewer particles).
        const uint32_t triangle[] = {0, std::min(1u, count - 1), std::min(2u, count - 1)};
        // With two particles the triangle is (0, 1, 1), which still has the edge 0-1. With one it
        // is (0, 0, 0), and cooking returns null.
        PxClothFabric* fabric = PxClothFabric::Cook(particles.data(), count, triangle, 1);
        if (fabric == nullptr)
            continue; // a single particle makes no edge
        PxCloth* cloth = PxCloth::Create(fabric, particles.data(), count);
        // Starts from the first particle, not from zero, since a start at zero would pull the
        // origin into a box that does not contain it.
        Vector3f expectedMin(particles[0].x, particles[0].y, particles[0].z), expectedMax = expectedMin;
        for (const PxClothParticle& p : particles)
        {
            expectedMin = Vector3f(std::min(expectedMin.x, p.x), std::min(expectedMin.y, p.y), std::min(expectedMin.z, p.z));
            expectedMax = Vector3f(std::max(expectedMax.x, p.x), std::max(expectedMax.y, p.y), std::max(expectedMax.z, p.z));
        }
        Vector3f minimum, maximum;
        cloth->getWorldBounds(minimum, maximum);
        EXPECT_EQ(expectedMin, minimum) << count;
        EXPECT_EQ(expectedMax, maximum) << count;
        cloth->release();
        fabric->release();
    }
}

// A repeated set-up with an unchanged mesh takes a short way: it keeps the kit cloth, but still
// has to mend what was lost since, namely the membership in a scene and being awake.
TEST_F(ClothSetupTest, ASetUpOfTheSameMeshKeepsTheKitClothAndJoinsItToTheSceneAgain)
{
    LogCapture log;
    Cloth& cloth = PinnedGrid(3, log);
    SkinnedMeshRenderer& renderer = *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(&Grid(3));
    ASSERT_TRUE(cloth.SetupCloth());
    PxCloth* kit = cloth.GetKitCloth();
    ASSERT_NE(nullptr, kit->getScene());
    // The scene goes under the cloth (physics clean-up) and the cloth sleeps.
    ReleaseClothScene();
    // Releasing the scene takes the kit cloth out of it without destroying it, so the pointer
    // stays usable.
    EXPECT_EQ(nullptr, kit->getScene());
    kit->putToSleep();

    ASSERT_TRUE(cloth.SetupCloth());
    EXPECT_EQ(kit, cloth.GetKitCloth()) << "not built anew";
    ASSERT_NE(nullptr, FindClothScene());
    EXPECT_EQ(FindClothScene(), kit->getScene());
    // Exactly one actor: the cloth joined the new scene once and was not added twice.
    EXPECT_EQ(1u, FindClothScene()->getNbActors());
    EXPECT_FALSE(kit->isSleeping());
    EXPECT_EQ(&cloth, renderer.GetCloth());
}

// A result is 0.7 of the new step plus 0.3 of the previous result. The first call has no previous
// result, so it returns its input; mixing with 0 would give 0.007.
TEST(ClothStepSmootherTest, TheFirstStepIsRawAndLaterOnesLeanOnThePrevious)
{
    ClothStepSmoother smoother;
    EXPECT_EQ(0.01f, smoother.Next(0.01f));
    // 0.7 x 0.02 + 0.3 x 0.01 = 0.014 + 0.003 = 0.017.
    EXPECT_FLOAT_EQ(0.017f, smoother.Next(0.02f));
    // The part carried over is the smoothed 0.017 and not the raw 0.02: 0.3 x 0.017 = 0.0051,
    // where the raw step would give 0.006. A step of 0 therefore still yields a positive time.
    EXPECT_FLOAT_EQ(0.7f * 0.0f + 0.3f * 0.017f, smoother.Next(0.0f));
}
} // namespace
