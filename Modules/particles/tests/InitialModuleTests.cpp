/*
 * Checks how new particles get their starting state and how gravity acts on them. Start values are
 * drawn in groups of four from the module's generators, so the tests replay a copy of those
 * generators and compare exactly. Gravity comes from whichever physics module is installed, which
 * PhysicsScope swaps for the length of a test. The rest covers defaults, limits, older stored
 * versions, animated properties, and batches or spans emitted with their own ages and overrides.
 */
#include "Modules/particles/modules/InitialModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Counts gravity queries, so a test can tell that physics was not asked. Its gravity points along
// -z, which keeps it distinct from the standard value along -y.
class FakePhysics final : public PhysicsModuleInterface
{
public:
    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
    Vector3f GetGravity() override
    {
        ++queries;
        return Vector3f(0.0f, 0.0f, -2.0f);
    }
    int queries = 0;
};

// Installs a physics module for the scope of a test.
struct PhysicsScope
{
    // The previous module is captured before the new one is installed and put back on destruction,
    // even when a test returns early. The pointer is not owned, so the fake has to be declared
    // before the scope and thus outlive it.
    explicit PhysicsScope(PhysicsModuleInterface* module) : previous(GetPhysicsModule()) { SetPhysicsModule(module); }
    ~PhysicsScope() { SetPhysicsModule(previous); }
    PhysicsModuleInterface* previous;
};

// An initial module's stored form before version 3: gravity as a float, and before
// version 2 the inherit-velocity value.
struct OldInitialModule
{
    int32_t version = 1;
    float lifetime = 0.0f;
    int32_t maxParticles = -5;
    float inheritVelocity = 0.5f;
    float gravity = 3.0e6f;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        MinMaxCurve startLifetime;
        startLifetime.Reset(kMinMaxCurveConstant, lifetime);
        transfer.Transfer(startLifetime, "startLifetime");
        transfer.Transfer(maxParticles, "maxNumParticles");
        if (version <= 1)
            transfer.Transfer(inheritVelocity, "inheritVelocity");
        transfer.Transfer(gravity, "gravityModifier");
    }
};

// Goes through the begin and end calls of an emission, then gives the particles different seeds
// (13, 7932, ...), so that per-particle draws can be told apart.
ParticleArrays& Particles(ParticleArrays& particles, size_t count)
{
    size_t granted = count, old = 0;
    particles.EndAddParticles(particles.BeginAddParticles(granted, old, 100000), old, granted);
    for (size_t i = 0; i < count; ++i)
        particles.randomSeed[i] = uint32_t(i * 7919u + 13u);
    return particles;
}
}

TEST(InitialModule, DefaultsClampsAndStoredForm)
{
    InitialModule module;
    EXPECT_TRUE(module.GetEnabled());
    EXPECT_EQ(5.0f, module.startLifetime.GetScalar());
    EXPECT_EQ(5.0f, module.startSpeed.GetScalar());
    EXPECT_EQ(1.0f, module.startSizeZ.GetScalar());
    EXPECT_EQ(0.0f, module.gravityModifier.GetScalar());
    EXPECT_EQ(1000, module.maxNumParticles);
    EXPECT_EQ(kMinMaxGradientColor, module.startColor.GetMode());
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), module.m_EmitColor);
    // Every generator starts as seed 0 does, until the system reseeds them apart.
    for (int k = 0; k < 4; ++k)
    {
        uint32_t state[4];
        module.m_Random.GetGenerator(k).GetState(state);
        // These words follow from the seed 0 by previous * 1812433253 + 1 modulo 2^32: 0 gives 1,
        // and 1 gives 1812433254. All four generators must show the same state.
        EXPECT_EQ(0u, state[0]) << "slot " << k;
        EXPECT_EQ(1u, state[1]) << "slot " << k;
        EXPECT_EQ(1812433254u, state[2]) << "slot " << k;
        EXPECT_EQ(1900727103u, state[3]) << "slot " << k;
    }

    // Streamed and tree round trips; the module is always written enabled.
    module.SetEnabled(false);
    module.startSize.Reset(kMinMaxCurveTwoConstants, 2.0f);
    module.startSize.SetMinScalar(0.5f);
    module.size3D = 1;
    const std::vector<uint8_t> bytes = WriteDirect(module);
    // Writing has switched the flag back on in the module itself, not just in the bytes.
    EXPECT_TRUE(module.GetEnabled());
    InitialModule direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(bytes, WriteDirect(direct));
    EXPECT_EQ(1, direct.size3D);
    InitialModule tree;
    ReadThroughTree(tree, "InitialModule", GenerateTree(module, "InitialModule"), bytes);
    EXPECT_EQ(bytes, WriteDirect(tree));

    struct Case
    {
        int32_t version;
        float lifetime, expectedLifetime;
        int32_t maxParticles, expectedMax;
        float expectedGravity, expectedInherit;
    };
    // A lifetime of 0 or below is raised to 0.0001 and a negative particle limit to 0. Version 2
    // stores no inherit velocity, so the field reads -1, which is how an upgrade can tell it from
    // a stored 0.5. The gravity float becomes a constant curve.
    const Case cases[] = {
        // Version 1 keeps its inherit velocity for the component's upgrade; the old
        // float gravity is taken as it is.
        { 1, 0.0f, 0.0001f, -5, 0, 3.0e6f, 0.5f },
        { 2, -3.0f, 0.0001f, 70, 70, 3.0e6f, -1.0f },
    };
    for (const Case& c : cases)
    {
        OldInitialModule old;
        old.version = c.version;
        old.lifetime = c.lifetime;
        old.maxParticles = c.maxParticles;
        InitialModule read;
        ReadThroughTree(read, "InitialModule", GenerateTree(old, "InitialModule"), WriteDirect(old));
        EXPECT_EQ(c.expectedLifetime, read.startLifetime.GetScalar()) << c.version;
        EXPECT_EQ(c.expectedMax, read.maxNumParticles) << c.version;
        EXPECT_EQ(kMinMaxCurveConstant, read.gravityModifier.GetMode()) << c.version;
        EXPECT_EQ(c.expectedGravity, read.gravityModifier.GetScalar()) << c.version;
        EXPECT_EQ(c.expectedInherit, read.m_LegacyInheritVelocity) << c.version;
    }
}

TEST(InitialModule, GravityFromPhysicsOrTheStandardValueWithOneWarning)
{
    InitialModule none;
    FakePhysics physics;
    {
        PhysicsScope scope(&physics);
        // With the default modifier of 0 the answer is zero without a query, which the next line
        // confirms.
        EXPECT_EQ(Vector3f(0, 0, 0), none.GetGravity());
        EXPECT_EQ(0, physics.queries);
        InitialModule some;
        some.gravityModifier.Reset(kMinMaxCurveConstant, 0.5f);
        // The result is the full gravity even though the modifier is 0.5; ApplyGravity brings in
        // the modifier when it changes velocities.
        EXPECT_EQ(Vector3f(0, 0, -2), some.GetGravity());
        EXPECT_EQ(1, physics.queries);
    }
    PhysicsScope stripped(nullptr);
    LogCapture log;
    InitialModule first, second;
    first.gravityModifier.Reset(kMinMaxCurveConstant, 1.0f);
    second.gravityModifier.Reset(kMinMaxCurveConstant, 2.0f);
    EXPECT_EQ(Vector3f(0, -9.81f, 0), first.GetGravity());
    EXPECT_EQ(Vector3f(0, -9.81f, 0), second.GetGravity());
    // Two modules ask and a single message appears, so the warning is limited across modules and
    // not per module.
    EXPECT_EQ(1, log.Count("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a default value  of 9.81m/sec/sec "
                           "for gravity. Disable stripping in Player Settings to fix this."));
}

TEST(InitialModule, GravityAddsToVelocitiesBySpaceAndMode)
{
    FakePhysics physics;
    PhysicsScope scope(&physics);
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    // A local space turned a quarter about x: world -z is local +y.
    worldToLocal[5] = 0.0f;
    worldToLocal[6] = -1.0f;
    worldToLocal[9] = 1.0f;
    worldToLocal[10] = 0.0f;

    InitialModule module;
    module.gravityModifier.Reset(kMinMaxCurveConstant, 0.5f);
    ParticleArrays world;
    Particles(world, 6);
    // The change is modifier * gravity * step = 0.5 * -2 * 0.1 = -0.1. In world space it stays on
    // z despite the rotated matrix, and particle 4, just past the range, must remain at 0.
    module.ApplyGravity(world, 0, 4, 0.1f, 0.0f, worldToLocal, true);
    EXPECT_FLOAT_EQ(-0.1f, world.velocity[2][3]);
    EXPECT_EQ(0.0f, world.velocity[2][4]);
    ParticleArrays local;
    Particles(local, 4);
    module.ApplyGravity(local, 0, 4, 0.1f, 0.0f, worldToLocal, false);
    EXPECT_NEAR(0.0f, local.velocity[2][0], 1e-6f);
    // The quarter turn moves the whole 0.1 from z to y; the check is on its size and leaves the
    // sign open.
    EXPECT_NEAR(0.1f, std::fabs(local.velocity[1][0]), 1e-6f);

    // Two constants: each particle's own modifier within the range, from its seed.
    module.gravityModifier.Reset(kMinMaxCurveTwoConstants, 1.0f);
    module.gravityModifier.SetMinScalar(0.0f);
    ParticleArrays blended;
    Particles(blended, 8);
    module.ApplyGravity(blended, 0, 8, 1.0f, 0.0f, worldToLocal, true);
    for (size_t i = 0; i < 8; ++i)
    {
        // With a range of 0 to 1 the modifier equals the draw r, so over a step of 1 s gravity
        // adds -2 * r.
        const float r = ParticleRandomFromSeed(blended.randomSeed[i], kParticleRandomGravityModifier);
        EXPECT_FLOAT_EQ(-2.0f * r, blended.velocity[2][i]) << i;
    }
    // A zero modifier never asks physics.
    const int queries = physics.queries;
    // The counter is no longer 0 by now, hence the comparison with the value saved just before.
    module.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
    module.ApplyGravity(blended, 0, 8, 1.0f, 0.0f, worldToLocal, true);
    EXPECT_EQ(queries, physics.queries);
}

TEST(InitialModule, AnimatedPropertiesClampLikeStoredValues)
{
    dynamic_array<ParticleModuleProperty> properties;
    InitialModule::RegisterAnimatedProperties(properties);
    ASSERT_EQ(30u, properties.size());
    EXPECT_TRUE(properties[0].isBoolean);
    EXPECT_STREQ("InitialModule.startColor.minColor.g", InitialModule::GetAnimatedPropertyName(20));
    EXPECT_STREQ("InitialModule.gravityModifier.minScalar", InitialModule::GetAnimatedPropertyName(29));

    struct Case
    {
        int index;
        float written, readBack;
    };
    // Rows write values on both sides of the limits: index 1 stops at 100, index 3 is lifted to
    // 0.0001 and index 6 stops at -100000, while the colour at index 20 keeps a 3. Index 30 is one
    // past the last property and reads 0.
    const Case cases[] = {
        { 0, 0.0f, 0.0f },
        { 1, 150.0f, 100.0f },
        { 2, -1.0f, 0.0f },
        { 3, 0.0f, 0.0001f },
        { 4, -2.0f, 0.0001f },
        { 6, -2e5f, -100000.0f },
        { 8, -1.0f, 0.0f },
        { 17, -7.0f, -7.0f },
        { 20, 3.0f, 3.0f },
        { 27, 2.0f, 1.0f },
        { 28, 0.25f, 0.25f },
        { 30, 5.0f, 0.0f },
    };
    InitialModule module;
    ParticleSystemSettings settings;
    for (const Case& c : cases)
    {
        module.SetAnimatedProperty(settings, c.index, c.written);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(settings, c.index)) << c.index;
    }
    // Property 0 is kept in the settings and not in the module, which is why both accessors take
    // the settings as well.
    EXPECT_EQ(0, settings.looping);
    EXPECT_EQ(3.0f, module.startColor.GetMinColor().g);
}

TEST(InitialModule, ABatchCaughtUpOnStartsAtTheAgesItHasLived)
{
    InitialModule module;
    module.startLifetime.Reset(kMinMaxCurveConstant, 2.0f);
    struct BatchCase
    {
        const char* name;
        InitialModule::OffsetBatch batch;
        size_t written;
        float ages[3]; // seconds
    };
    // Reading the batch in order: seconds back, first index, spacing, particle count, and how many
    // are spread. A spread particle k has the age back + (first + k) * spacing, the rest just
    // back. So the second row starts at 2 * 0.25 = 0.5 s, and the third particle of the first row
    // falls back to 0.5.
    const BatchCase cases[] = {
        // Three particles, 0.5 s back, the first two spread 0.1 apart.
        { "spread", { 0.5f, 0.0f, 0.1f, 3, 2 }, 3, { 0.5f, 0.6f, 0.5f } },
        { "from a first index", { 0.0f, 2.0f, 0.25f, 3, 3 }, 3, { 0.5f, 0.75f, 1.0f } },
        // Past its lifetime: the whole group is dropped and nothing written.
        { "outlived", { 2.5f, 0.0f, 0.0f, 3, 0 }, 0, {} },
    };
    for (const BatchCase& c : cases)
    {
        ParticleArrays particles;
        particles.Resize(8);
        particles.EnsureInheritedVelocity();
        // Starting at 1 shows that the batch is written at the given index, which then advances by
        // the number written; the dropped group leaves it at 1.
        size_t writeIndex = 1;
        module.InitializeParticlesWithOffsets(particles, writeIndex, c.batch, 0.0f, Vector3f(1.0f, 2.0f, 3.0f), Vector3f(0.0f, 0.0f, 4.0f),
            Vector3f(5.0f, 0.0f, 0.0f));
        ASSERT_EQ(1 + c.written, writeIndex) << c.name;
        for (size_t k = 0; k < c.written; ++k)
        {
            const size_t p = 1 + k;
            EXPECT_FLOAT_EQ(0.5f, particles.invStartLifetime[p]) << c.name;
            // Seconds become a percentage of the 2 s lifetime: 0.5 s is 25 and 0.6 s is 30.
            EXPECT_NEAR(100.0f * c.ages[k] / 2.0f, particles.agePercent[p], 1e-4f) << c.name << " particle " << k;
            EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(particles.position[0][p], particles.position[1][p], particles.position[2][p])) << c.name;
            // The direction (0, 0, 4) becomes unit length, and the default start speed of 5 is not
            // multiplied in at this stage.
            EXPECT_EQ(1.0f, particles.velocity[2][p]) << "the direction normalised";
            EXPECT_EQ(5.0f, particles.inheritedVelocity[0][p]) << c.name;
        }
        EXPECT_EQ(0.0f, particles.agePercent[1 + c.written]) << c.name << ": nothing past the batch";
    }
}

// Every group of four new particles draws, lane by lane from the module's four
// generators: the seeds, then lifetime, size (and y, z for 3D sizes), rotation and
// colour; the spans form draws a span's groups from the span's own first particle, as
// one call per span with the module's overrides set for it.
TEST(InitialModule, StartValuesDrawGroupByGroupFromTheFourGenerators)
{
    InitialModule module;
    module.ResetRandomSeed(777);
    module.startLifetime.Reset(kMinMaxCurveTwoConstants, 6.0f);
    module.startLifetime.SetMinScalar(2.0f);
    module.startSize.Reset(kMinMaxCurveTwoConstants, 3.0f);
    module.startSize.SetMinScalar(1.0f);
    module.startRotation.Reset(kMinMaxCurveTwoConstants, 1.0f);
    module.startRotation.SetMinScalar(-1.0f);
    module.randomizeRotationDirection = 0.0f;
    // This copy is the common starting point: the reference generator and both later emissions
    // replay from it, so their draws can be compared.
    const Rand4 start = module.m_Random;

    ParticleArrays particles;
    particles.Resize(8);
    // Six particles need two groups of four, so eight slots are written and the arrays must hold
    // that many. The direction (0, 3, 4) has length 5, which gives the 0.6 checked for y.
    module.InitializeParticles(particles, 0, 6, Vector3f(1.0f, 2.0f, 3.0f), Vector3f(0.0f, 3.0f, 4.0f), 0.5f);
    Rand4 reference = start;
    for (size_t group = 0; group < 8; group += 4)
    {
        uint32_t seeds[4];
        float lifetime[4], size[4], rotation[4], color[4];
        reference.Get(seeds);
        reference.GetFloat(lifetime);
        reference.GetFloat(size);
        reference.GetFloat(rotation);
        // The colour draw is not compared, but it has to be taken: without it the second group's
        // reference values would lag one step behind the module.
        reference.GetFloat(color);
        // The second group's spare slots are written too.
        for (size_t k = 0; k < 4; ++k)
        {
            const size_t p = group + k;
            EXPECT_EQ(seeds[k], particles.randomSeed[p]) << p;
            // The comparison is exact, so the blend is spelled out as min + (max - min) * draw; a
            // rearranged formula could round differently and fail.
            EXPECT_EQ(1.0f / (2.0f + (6.0f - 2.0f) * lifetime[k]), particles.invStartLifetime[p]) << p;
            EXPECT_EQ(1.0f + (3.0f - 1.0f) * size[k], particles.startSize[0][p]) << p;
            EXPECT_EQ(-1.0f + (1.0f - -1.0f) * rotation[k], particles.rotation[2][p]) << p;
            EXPECT_EQ(0.6f, particles.velocity[1][p]) << "the direction made unit";
        }
    }

    // Spans of 1, 3 and 2 particles against one call per span with its overrides.
    struct Span
    {
        size_t first, end;
        ColorRGBA32 color;
        float sizeScale, lifetimeScale;
    };
    const Span spans[] = {
        { 1, 2, ColorRGBA32(255, 0, 0, 255), 2.0f, 1.0f },
        { 2, 5, ColorRGBA32(0, 255, 0, 128), 1.0f, 0.5f },
        { 5, 7, ColorRGBA32(255, 255, 255, 255), 0.5f, 3.0f },
    };
    ParticleArrays oneByOne, together;
    oneByOne.Resize(8);
    together.Resize(8);
    module.m_Random = start;
    InitialModule::EmitSpan given[3];
    // Spans run in ascending order. A group of four begun at slot 1 also fills slots 2 to 4, and
    // the next span then overwrites them with its own values.
    for (size_t s = 0; s < 3; ++s)
    {
        const Span& span = spans[s];
        const Vector3f place(float(s), 0.0f, 0.0f), direction(0.0f, 0.0f, float(s + 1));
        module.SetEmitOverrides(span.color, Vector3f(span.sizeScale, span.sizeScale, span.sizeScale), Vector3f(0.0f, 0.0f, 0.0f),
            Vector3f(0.0f, 0.0f, 0.0f), 0, span.lifetimeScale);
        module.InitializeParticles(oneByOne, span.first, span.end, place, direction, 0.25f);
        given[s].first = span.first;
        given[s].end = span.end;
        given[s].position = place;
        given[s].direction = direction;
        given[s].color = span.color;
        given[s].sizeScale = Vector3f(span.sizeScale, span.sizeScale, span.sizeScale);
        given[s].rotation = Vector3f(0.0f, 0.0f, 0.0f);
        given[s].rotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
        given[s].lifetimeScale = span.lifetimeScale;
    }
    const Rand4 afterOneByOne = module.m_Random;
    module.m_Random = start;
    // The generator has been rewound, but the last span's overrides are still set on the module.
    // Matching results for the first two spans therefore show that the values carried by each span
    // take precedence.
    module.InitializeParticleSpans(together, given, 3, 0.25f);
    for (size_t p = 1; p < 8; ++p)
    {
        EXPECT_EQ(oneByOne.randomSeed[p], together.randomSeed[p]) << p;
        EXPECT_EQ(oneByOne.invStartLifetime[p], together.invStartLifetime[p]) << p;
        EXPECT_EQ(oneByOne.startSize[0][p], together.startSize[0][p]) << p;
        EXPECT_EQ(oneByOne.rotation[2][p], together.rotation[2][p]) << p;
        EXPECT_EQ(oneByOne.color[p], together.color[p]) << p;
        EXPECT_EQ(oneByOne.position[0][p], together.position[0][p]) << p;
        EXPECT_EQ(oneByOne.velocity[2][p], together.velocity[2][p]) << p;
    }
    // Equal next draws mean that both ways used up the same number of steps. The spans hold 1, 3
    // and 2 particles, so each takes one group although six particles in a row would need just
    // two.
    uint32_t a[4], b[4];
    Rand4 left = afterOneByOne, right = module.m_Random;
    left.Get(a);
    right.Get(b);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 4), std::vector<uint32_t>(b, b + 4)) << "one group drawn per group of each span";
}
