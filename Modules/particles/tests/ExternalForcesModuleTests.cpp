/*
 * Checks how wind zones push particles, how zones are gathered from the wind module, and how a
 * pulsing strength varies over time. The push tests hand hand-made snapshots straight to the
 * module and compare the resulting velocities. The gathering test installs a fake wind module in
 * the global slot for its own span and follows the snapshot array from its creation to its
 * release.
 */
#include "Modules/particles/modules/ExternalForcesModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/WindModuleInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Serves the zones a test puts in the public list. It copies no more than the caller's capacity
// and returns the number copied, so a short buffer is not overrun.
class FixedWindModule final : public WindModuleInterface
{
public:
    size_t GetWindZoneCount() const override { return zones.size(); }
    size_t GetWindZones(WindZoneDescription* out, size_t capacity) const override
    {
        size_t n = 0;
        for (; n < capacity && n < zones.size(); ++n)
            out[n] = zones[n];
        return n;
    }
    std::vector<WindZoneDescription> zones;
};

// The wind module for one test's span.
class ScopedWindModule
{
public:
    // Remembers the module in place and puts it back on destruction, so the global slot does not
    // leak into other tests. The pointer is not owned: declare the wind module before this object,
    // so that the slot is restored before the module is destroyed.
    explicit ScopedWindModule(WindModuleInterface* module) : m_Previous(GetWindModule()) { SetWindModule(module); }
    ~ScopedWindModule() { SetWindModule(m_Previous); }

private:
    WindModuleInterface* m_Previous;
};

// Mode 0 is directional and mode 1 spherical. The direction is taken as given, without
// normalizing, because its length scales the push.
WindZoneSnapshot Zone(int32_t mode, const Vector3f& position, const Vector3f& direction, float radius, float strength)
{
    return WindZoneSnapshot { { position.x, position.y, position.z }, { direction.x, direction.y, direction.z }, mode, radius, strength };
}

// Particles at rest at the given places.
void At(ParticleArrays& particles, const std::vector<Vector3f>& places)
{
    particles.Resize(places.size());
    for (size_t i = 0; i < places.size(); ++i)
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = places[i][c];
            particles.velocity[c][i] = 0.0f;
        }
}

Vector3f VelocityOf(const ParticleArrays& particles, size_t i)
{
    return Vector3f(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]);
}
} // namespace

TEST(ExternalForcesModule, ZonesPushByModeReachAndMultiplier)
{
    struct WindCase
    {
        const char* name;
        WindZoneSnapshot zone;
        float multiplier;
        std::vector<Vector3f> expected; // for particles at (0,0,0), (1,0,0), (4,0,0)
    };
    const Vector3f none(0.0f, 0.0f, 0.0f);
    // A directional zone adds direction * strength * step * multiplier: 1 * 2 * 0.1 = 0.2, or 0.4
    // for an axis of length 2. It ignores the radius, so 0 does no harm there, while a sphere of
    // radius 0 pushes nothing. The sphere at y = 50 with radius 2 cannot touch bounds that end at
    // y = 1.
    const WindCase cases[] = {
        { "directional along x", Zone(0, none, { 1, 0, 0 }, 0.0f, 2.0f), 1.0f, { { 0.2f, 0, 0 }, { 0.2f, 0, 0 }, { 0.2f, 0, 0 } } },
        { "directional, z axis scaled by 2", Zone(0, none, { 0, 0, 2 }, 0.0f, 2.0f), 1.0f, { { 0, 0, 0.4f }, { 0, 0, 0.4f }, { 0, 0, 0.4f } } },
        { "multiplier 0", Zone(0, none, { 1, 0, 0 }, 0.0f, 2.0f), 0.0f, { none, none, none } },
        { "negative multiplier reverses", Zone(0, none, { 1, 0, 0 }, 0.0f, 2.0f), -1.0f, { { -0.2f, 0, 0 }, { -0.2f, 0, 0 }, { -0.2f, 0, 0 } } },
        // Centre (0,0,0), radius 2: the centre gains nothing, (1,0,0) is pulled back by
        // 2 * 0.1 * (1 - 0.25), (4,0,0) lies beyond the radius.
        { "spherical pulls inward and fades", Zone(1, none, { 0, 0, 1 }, 2.0f, 2.0f), 1.0f, { none, { -0.15f, 0, 0 }, none } },
        { "spherical of radius 0", Zone(1, none, { 0, 0, 1 }, 0.0f, 2.0f), 1.0f, { none, none, none } },
        { "spherical out of the bounds' reach", Zone(1, { 0, 50, 0 }, { 0, 0, 1 }, 2.0f, 2.0f), 1.0f, { none, none, none } },
        { "another mode", Zone(2, none, { 1, 0, 0 }, 2.0f, 2.0f), 1.0f, { none, none, none } },
    };
    for (const WindCase& c : cases)
    {
        ExternalForcesModule module;
        module.multiplier = c.multiplier;
        ParticleArrays particles;
        At(particles, { { 0, 0, 0 }, { 1, 0, 0 }, { 4, 0, 0 } });
        module.UpdateParticles(particles, 0, 3, &c.zone, 1, Matrix4x4f::identity, Vector3f(0, -1, -1), Vector3f(4, 1, 1), 0.1f, nullptr);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(0.0f, Magnitude(VelocityOf(particles, i) - c.expected[i]), 1e-5f) << c.name << " particle " << i;
    }

    // A particle exactly at the radius gains nothing either; own steps scale the push.
    ExternalForcesModule module;
    const WindZoneSnapshot sphere = Zone(1, Vector3f(0, 0, 0), Vector3f(0, 0, 1), 2.0f, 2.0f);
    ParticleArrays edge;
    At(edge, { { 2, 0, 0 }, { 1, 0, 0 } });
    const float steps[2] = { 0.1f, 0.2f };
    // With an array of steps the common step is ignored, and 9.0 would make a mistake obvious.
    // Particle 1 gets 2 * 0.2 * (1 - 0.25) = 0.3 towards the centre.
    module.UpdateParticles(edge, 0, 2, &sphere, 1, Matrix4x4f::identity, Vector3f(0, -1, -1), Vector3f(4, 1, 1), 9.0f, steps);
    EXPECT_EQ(0.0f, edge.velocity[0][0]);
    EXPECT_FLOAT_EQ(-0.3f, edge.velocity[0][1]);
}

TEST(ExternalForcesModule, ALocalSystemFeelsTheWindInItsOwnAxes)
{
    // The system turned 90 degrees about z: world x is local -y.
    Matrix4x4f toWorld;
    toWorld.SetTRS(Vector3f(3, 0, 0), Quaternionf(0.0f, 0.0f, 0.70710678f, 0.70710678f), Vector3f(1, 1, 1));
    Matrix4x4f toLocal;
    toWorld.InvertGeneral3D(toLocal);
    ExternalForcesModule module;
    // The zone lies 100 units away, far outside the bounds, and still pushes in full, as distance
    // does not matter for a directional zone.
    const WindZoneSnapshot zone = Zone(0, Vector3f(100, 0, 0), Vector3f(1, 0, 0), 0.0f, 1.0f);
    ParticleArrays particles;
    At(particles, { { 0, 0, 0 } });
    // Takes the world-to-local matrix, since velocities are in the system's own space. Strength 1
    // over a step of 1 turns the world push (1, 0, 0) into (0, -1, 0), and the translation by 3
    // must not enter into it.
    module.UpdateParticles(particles, 0, 1, &zone, 1, toLocal, Vector3f(-1, -1, -1), Vector3f(1, 1, 1), 1.0f, nullptr);
    EXPECT_NEAR(0.0f, Magnitude(VelocityOf(particles, 0) - Vector3f(0, -1, 0)), 1e-5f);
}

TEST(ExternalForcesModule, SnapshotsComeFromTheWindModuleInListOrder)
{
    // Without the module or without zones nothing is allocated.
    {
        ScopedWindModule absent(nullptr);
        // Invalid starting values show that the outputs are overwritten even when there is no wind
        // module. The pointer is compared and not dereferenced.
        WindZoneSnapshot* zones = reinterpret_cast<WindZoneSnapshot*>(1);
        int32_t count = 5;
        float time = -1.0f;
        ExternalForcesModule::CollectWindZones(zones, count, time);
        EXPECT_EQ(nullptr, zones);
        EXPECT_EQ(0, count);
    }
    FixedWindModule wind;
    ScopedWindModule scoped(&wind);
    WindZoneSnapshot* zones = nullptr;
    int32_t count = 0;
    float time = 0.0f;
    ExternalForcesModule::CollectWindZones(zones, count, time);
    EXPECT_EQ(nullptr, zones);

    WindZoneDescription directional;
    directional.localToWorld.SetTRS(Vector3f(1, 2, 3), Quaternionf::identity, Vector3f(1, 1, 2));
    directional.windMain = 3.0f;
    directional.pulseMagnitude = 0.0f;
    directional.pulseFrequency = 7.0f;
    WindZoneDescription spherical;
    spherical.mode = 1;
    spherical.radius = 4.0f;
    spherical.windMain = 1.0f;
    spherical.pulseMagnitude = 0.5f;
    spherical.pulseFrequency = 0.01f;
    wind.zones = { directional, spherical };
    ExternalForcesModule::CollectWindZones(zones, count, time);
    // Stops the test here if the count is wrong, because the lines below index the array.
    ASSERT_EQ(2, count);
    ASSERT_NE(nullptr, zones);
    EXPECT_EQ(1.0f, zones[0].position[0]);
    EXPECT_EQ(3.0f, zones[0].position[2]);
    EXPECT_EQ(2.0f, zones[0].direction[2]) << "the z axis keeps the transform's scale";
    EXPECT_EQ(3.0f, zones[0].strength) << "pulse magnitude 0: the main strength at any time";
    EXPECT_EQ(1, zones[1].mode);
    EXPECT_EQ(4.0f, zones[1].radius);
    // Uses the time the call handed back, so the expected strength does not depend on when the
    // test runs.
    EXPECT_FLOAT_EQ(PulsedWindStrength(1.0f, 0.5f, 0.01f, time), zones[1].strength);
    // The array belongs to the caller after collecting. Releasing it also clears the pointer and
    // the count, so neither is left stale.
    ExternalForcesModule::ReleaseWindZones(zones, count);
    EXPECT_EQ(nullptr, zones);
    EXPECT_EQ(0, count);
}

TEST(ExternalForcesModule, ThePulseFollowsItsThreeCosines)
{
    struct PulseCase
    {
        float magnitude;
        float frequency;
        float time;
        float expected;
    };
    const float pi = 3.1415927f;
    // The strength is main * (1 + magnitude * 0.333 * sum), where the sum is three cosines of pi *
    // time * frequency scaled by 1, 0.375 and 0.05. At time 0 the sum is 3, so magnitude 0.5 gives
    // 2 * 1.4995 = 2.999. At time 1 it is about -1 + 0.383 + 0.988 = 0.370, giving about 2.247.
    // Frequency 0 holds the sum at 3 at any time.
    const PulseCase cases[] = {
        { 0.0f, 1.0f, 12.3f, 2.0f },
        { 0.5f, 1.0f, 0.0f, 2.0f * (1.0f + 0.5f * 0.333f * 3.0f) },
        { 1.0f, 1.0f, 1.0f, 2.0f * (1.0f + 0.333f * (std::cos(pi) + std::cos(0.375f * pi) + std::cos(0.05f * pi))) },
        { 1.0f, 0.0f, 50.0f, 2.0f * (1.0f + 0.333f * 3.0f) },
    };
    for (const PulseCase& c : cases)
        EXPECT_NEAR(c.expected, PulsedWindStrength(2.0f, c.magnitude, c.frequency, c.time), 1e-5f) << c.magnitude << " " << c.time;

    ExternalForcesModule module;
    module.SetAnimatedProperty(1, -7.5f);
    EXPECT_EQ(-7.5f, module.multiplier) << "stored unclamped";
    module.SetAnimatedProperty(0, 0.002f);
    EXPECT_EQ(1.0f, module.GetAnimatedProperty(0));
    EXPECT_STREQ("ExternalForcesModule.multiplier", ExternalForcesModule::GetAnimatedPropertyName(1));
}
