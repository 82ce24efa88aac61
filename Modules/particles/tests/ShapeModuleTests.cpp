/*
 * Drives a ShapeModule through its public calls and compares the resulting particle arrays, stored
 * bytes and properties with values worked out by hand or by a second, plainer calculation. Helpers
 * at the top build a shape, emit one batch into empty arrays, and write old stored layouts for the
 * module to read back. Most tests are tables of named cases, so a failure message says which row
 * broke. Emission consumes the module's own random generator, so a test that predicts exact points
 * must restart it with a known seed and then take the same draws, in the same order, from a Rand4
 * of its own. Phases behave likewise: UpdatePhases has to run before Emit for a cycling arc to
 * move.
 */
#include "Modules/particles/modules/ShapeModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Random.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstring>
#include <vector>

namespace
{
// count new particles at the origin, placed by the shape as one emission call.
ParticleArrays& Place(ParticleArrays& particles, ShapeModule& shape, size_t count, float spacing = 0.0f)
{
    // Emit writes into slots that must already exist, so the arrays are sized first and the range
    // 0 to count is filled.
    particles.Resize(count);
    // The final argument asks for spin axes. It is false here, and the rotation axis test calls
    // Emit itself with true after preparing the axis arrays.
    shape.Emit(particles, 0, count, Matrix4x4f::identity, Vector3f(1.0f, 1.0f, 1.0f), spacing, 0.0f, count, false);
    return particles;
}

// The unit vector a shape makes of two draws: height 1 - 2u from the first, the ring
// angle from the second.
Vector3f UnitVectorOf(uint32_t first, uint32_t second)
{
    // Keeps the low 23 bits and scales them by 1/8388607, so both ends are reachable: 0x7FFFFF
    // gives 1 and 0x800000 gives 0. A change to this mapping in the module must be repeated here
    // and in the cone body test.
    const auto unitOf = [](uint32_t bits) { return float(bits & 0x7FFFFF) * 1.1920930376163597e-07f; };
    const float z = 1.0f - 2.0f * unitOf(first);
    // With u = 0 the height is 1 and with u = 1 it is -1, where the ring shrinks to nothing. The
    // clamp keeps rounding beyond those ends from putting a negative number under the root.
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = unitOf(second) * 6.2831855f;
    return Vector3f(ring * std::cos(phi), ring * std::sin(phi), z);
}

// Angle of a particle about the z axis as a value from about 0 up to 360. It depends on x and y
// alone, so it suits shapes whose arc lies in the xy plane.
float DegreesAt(const ParticleArrays& particles, size_t i)
{
    float degrees = std::atan2(particles.position[1][i], particles.position[0][i]) * 57.29578f;
    // The small tolerance leaves an angle such as -0.001, which is 0 with rounding error, near 0
    // instead of lifting it to 359.999. A true -90 becomes 270.
    if (degrees < -0.01f)
        degrees += 360.0f;
    return degrees;
}

// A shape module of an older stored form, written field by field: up to version 4 the
// box size and mesh scale of their own, up to 3 a plain radius and arc, up to 2 an
// on-off random direction.
struct OldShape
{
    // The defaults differ from what an upgrade produces (scale 2, radius 3, arc 90, thickness
    // 0.5), so a case can tell a value that was carried over from one that was replaced.
    int32_t version = 4;
    int32_t type = ShapeModule::kConeBase;
    float radiusThickness = 0.5f;
    Vector3f scale = Vector3f(2.0f, 2.0f, 2.0f);
    // Whether the box size is written at all. Leaving it out tests the fallback for data that
    // lacks those fields, which is different from storing a size of 1.
    bool writeBoxSize = false;
    Vector3f boxSize = Vector3f(1.0f, 1.0f, 1.0f);
    bool writeMeshScale = false;
    float meshScale = 1.0f;
    float plainRadius = 3.0f;
    float plainArc = 90.0f;
    bool randomDirection = false;

    // The names and order given here make up the stored layout. The reader matches fields by these
    // strings, so a renamed field would be taken as absent and the upgrade case would test
    // something else.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version goes in before the fields, since it decides which upgrade steps the reader
        // applies to them.
        transfer.SetVersion(version);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        // A bool takes one byte, so the stream is padded before the four-byte type that follows.
        // The same holds for the random direction flag further down.
        transfer.Align();
        transfer.Transfer(type, "type");
        transfer.Transfer(radiusThickness, "radiusThickness");
        transfer.Transfer(scale, "m_Scale");
        if (writeBoxSize)
        {
            transfer.Transfer(boxSize.x, "boxX");
            transfer.Transfer(boxSize.y, "boxY");
            transfer.Transfer(boxSize.z, "boxZ");
        }
        if (writeMeshScale)
            transfer.Transfer(meshScale, "m_MeshScale");
        if (version <= 2)
        {
            transfer.Transfer(randomDirection, "randomDirection");
            transfer.Align();
        }
        if (version <= 3)
        {
            transfer.Transfer(plainRadius, "radius");
            transfer.Transfer(plainArc, "arc");
        }
        else
        {
            // From version 4 on, radius and arc are whole parameters with a mode of their own,
            // though under the same names as the earlier plain floats.
            MultiModeParameter radius(kMemParticles, plainRadius);
            MultiModeParameter arc(kMemParticles, plainArc);
            // A mode other than kRandomPick shows that the stored mode was read: version 4 cases
            // expect kCycle, while versions 1 to 3 have no mode to store and expect kRandomPick.
            arc.mode = MultiModeParameter::kCycle;
            transfer.Transfer(radius, "radius");
            transfer.Transfer(arc, "arc");
        }
    }
};

// Builds a type tree and bytes from the stored object and lets a fresh ShapeModule read them by
// that tree. The argument is a non-const reference because writing also goes through the non-const
// Transfer.
template<typename T>
ShapeModule ReadTree(T& stored)
{
    ShapeModule shape;
    ReadThroughTree(shape, "ShapeModule", GenerateTree(stored, "ShapeModule"), WriteDirect(stored));
    return shape;
}

// A thickness of 0 puts particles on the outline at radius 2, so angle and distance can be checked
// without a random depth. The fixed seed makes the random cases repeat from run to run. Callers
// overwrite the fields they want to vary.
ShapeModule RimShape(ShapeModule::Type type, float arcDegrees, int32_t mode, float spread)
{
    ShapeModule shape;
    shape.Restart(1234);
    shape.type = type;
    shape.radius.value = 2.0f;
    shape.radiusThickness = 0.0f;
    shape.arc.value = arcDegrees;
    shape.arc.mode = mode;
    shape.arc.spread = spread;
    return shape;
}
}

TEST(ShapeModule, ArcPositionsByModeAndSpread)
{
    struct ArcCase
    {
        const char* name;
        float arc;
        int32_t mode;
        // Share of the arc between allowed positions: 0.25 of 360 degrees leaves 0, 90, 180 and
        // 270, while 0 leaves the angle unsnapped.
        float spread;
        size_t count;
        std::vector<float> degrees; // the set of angles that occur
    };
    // A full circle is divided by the count, because its end meets its start: 360 / 4 gives steps
    // of 90. A part arc is divided by one less, so that both ends are used: 180 / 2 gives 0, 90
    // and 180. The 200 random particles are there so that each of the four snapped angles turns
    // up.
    const ArcCase cases[] = {
        { "even spread, full circle, four", 360.0f, MultiModeParameter::kEvenSpread, 0.0f, 4, { 0, 90, 180, 270 } },
        { "even spread, half circle, three", 180.0f, MultiModeParameter::kEvenSpread, 0.0f, 3, { 0, 90, 180 } },
        { "even spread, one", 360.0f, MultiModeParameter::kEvenSpread, 0.0f, 1, { 0 } },
        { "random with spread 0.25", 360.0f, MultiModeParameter::kRandomPick, 0.25f, 200, { 0, 90, 180, 270 } },
        // An arc of 0 keeps every particle at angle 0 in each mode (and divides by nothing).
        { "random, arc 0", 0.0f, MultiModeParameter::kRandomPick, 0.0f, 8, { 0 } },
        { "cycle, arc 0", 0.0f, MultiModeParameter::kCycle, 0.0f, 8, { 0 } },
        { "back and forth, arc 0", 0.0f, MultiModeParameter::kBackAndForth, 0.0f, 8, { 0 } },
        { "even spread, arc 0", 0.0f, MultiModeParameter::kEvenSpread, 0.0f, 8, { 0 } },
    };
    // The tube of a torus displaces a particle towards or away from the z axis and along it, which
    // leaves the angle about z unchanged, so the same expected angles serve the torus too.
    for (ShapeModule::Type type : { ShapeModule::kDisc, ShapeModule::kConeBase, ShapeModule::kTorus })
        for (const ArcCase& c : cases)
        {
            ShapeModule shape = RimShape(type, c.arc, c.mode, c.spread);
            ParticleArrays particles;
            Place(particles, shape, c.count);
            std::set<long> seen;
            for (size_t i = 0; i < c.count; ++i)
            {
                // Rounding a NaN to a whole number gives no defined result, so a division by an
                // arc of 0 has to be caught before the angle enters the set.
                ASSERT_TRUE(std::isfinite(particles.position[0][i])) << c.name << " type " << type;
                long degrees = std::lround(DegreesAt(particles, i));
                // An angle of 359.98 rounds to 360, which is the same place as 0 and must not
                // count as an extra one.
                seen.insert(degrees == 360 ? 0 : degrees);
            }
            std::set<long> expected;
            for (float d : c.degrees)
                expected.insert(std::lround(d));
            EXPECT_EQ(expected, seen) << c.name << " type " << type;
        }
}

TEST(ShapeModule, LineSegmentRunsFromMinusToPlusRadius)
{
    struct LineCase
    {
        const char* name;
        size_t count;
        float spread;
        std::vector<float> x;
    };
    // Particle i sits at fraction i / (count - 1) of the way from -2 to 2, and a single particle
    // at the start. With spread 0.5 the fractions 0, 0.25, 0.5, 0.75 and 1 drop to 0, 0, 0.5, 0.5
    // and 1, which gives -2, -2, 0, 0 and 2.
    const LineCase cases[] = {
        { "one", 1, 0.0f, { -2 } },
        { "two", 2, 0.0f, { -2, 2 } },
        { "five", 5, 0.0f, { -2, -1, 0, 1, 2 } },
        { "five, snapped by spread 0.5", 5, 0.5f, { -2, -2, 0, 0, 2 } },
    };
    for (const LineCase& c : cases)
    {
        ShapeModule shape;
        shape.type = ShapeModule::kLineSegment;
        shape.radius.value = 2.0f;
        shape.radius.mode = MultiModeParameter::kEvenSpread;
        shape.radius.spread = c.spread;
        ParticleArrays particles;
        Place(particles, shape, c.count);
        for (size_t i = 0; i < c.count; ++i)
        {
            EXPECT_NEAR(c.x[i], particles.position[0][i], 1e-5f) << c.name << " particle " << i;
            EXPECT_EQ(1.0f, particles.velocity[1][i]) << c.name << ": leaves along y";
        }
    }
}

TEST(ShapeModule, ThicknessLeavesTheInnermostPartEmpty)
{
    // Cone base and disc on a radius of 2, torus of ring 1 and tube 0.2.
    struct ThicknessCase
    {
        const char* name;
        ShapeModule::Type type;
        float thickness;
        float lowest, highest; // distance from the centre (the tube's centre for the torus)
    };
    // A filled cone base still keeps the innermost hundredth of its area free, so its smallest
    // distance is sqrt(0.01) * 2 = 0.2. Equal bounds in a row mean that the particles lie on a
    // surface.
    const ThicknessCase cases[] = {
        { "cone base on its rim", ShapeModule::kConeBase, 0.0f, 2.0f, 2.0f },
        { "cone base filled", ShapeModule::kConeBase, 1.0f, 0.2f, 2.0f },
        { "disc on its rim", ShapeModule::kDisc, 0.0f, 2.0f, 2.0f },
        { "disc filled", ShapeModule::kDisc, 1.0f, 0.01f, 2.0f },
        { "torus tube surface", ShapeModule::kTorus, 0.0f, 0.2f, 0.2f },
        { "torus tube filled", ShapeModule::kTorus, 1.0f, 0.01f, 0.2f },
    };
    for (const ThicknessCase& c : cases)
    {
        ShapeModule shape = RimShape(c.type, 360.0f, MultiModeParameter::kRandomPick, 0.0f);
        shape.radiusThickness = c.thickness;
        // RimShape's radius of 2 is replaced, so the tube spans distances of 0.8 to 1.2 from the z
        // axis, the limits checked in the loop.
        if (c.type == ShapeModule::kTorus)
        {
            shape.radius.value = 1.0f;
            shape.donutRadius = 0.2f;
        }
        ParticleArrays particles;
        Place(particles, shape, 400);
        float lowest = 1e9f, highest = 0.0f;
        for (size_t i = 0; i < 400; ++i)
        {
            const float x = particles.position[0][i], y = particles.position[1][i], z = particles.position[2][i];
            float distance = std::sqrt(x * x + y * y);
            if (c.type == ShapeModule::kTorus)
            {
                EXPECT_GE(distance, 0.8f - 1e-5f) << c.name;
                EXPECT_LE(distance, 1.2f + 1e-5f) << c.name;
                // Turns the distance from the z axis into the distance from the ring of radius 1
                // at the tube's centre. A particle at 1.2 with z = 0 comes out as 0.2.
                distance = std::sqrt((distance - 1.0f) * (distance - 1.0f) + z * z);
            }
            else
                EXPECT_EQ(0.0f, z) << c.name;
            lowest = std::min(lowest, distance);
            highest = std::max(highest, distance);
            const float speed = std::sqrt(particles.velocity[0][i] * particles.velocity[0][i] + particles.velocity[1][i] * particles.velocity[1][i] +
                particles.velocity[2][i] * particles.velocity[2][i]);
            EXPECT_NEAR(1.0f, speed, 1e-5f) << c.name << ": a unit direction";
        }
        EXPECT_GE(lowest, c.lowest - 1e-4f) << c.name;
        EXPECT_LE(highest, c.highest + 1e-4f) << c.name;
        // The bounds alone would also pass if each particle sat on the outer edge. A filled shape
        // must therefore have one in the inner fifth of its range: below 0.2 + 0.2 * 1.8 = 0.56
        // for the cone base.
        if (c.lowest == c.highest)
            EXPECT_NEAR(c.lowest, lowest, 1e-4f) << c.name;
        else
            EXPECT_LT(lowest, c.lowest + 0.2f * (c.highest - c.lowest)) << c.name << ": reaches near the inside";
    }
}

TEST(ShapeModule, ConeDirectionsOpenByTheAngleAndTheShapeIsPlaced)
{
    ShapeModule shape = RimShape(ShapeModule::kConeBase, 360.0f, MultiModeParameter::kEvenSpread, 0.0f);
    // The sine and cosine of 30 degrees, 0.5 and 0.8660254, are the x and z parts expected of the
    // first particle's direction.
    shape.angle = 30.0f;
    // The shape's own offset should show in the positions and leave the directions alone, so z is
    // 5 for a particle on the base.
    shape.m_Position = Vector3f(0.0f, 0.0f, 5.0f);
    ParticleArrays particles;
    Place(particles, shape, 4);
    // Particle 0 at angle 0 on the rim (2, 0), leaving outwards at 30 degrees from z.
    EXPECT_NEAR(2.0f, particles.position[0][0], 1e-5f);
    EXPECT_NEAR(5.0f, particles.position[2][0], 1e-5f);
    EXPECT_NEAR(0.5f, particles.velocity[0][0], 1e-5f);
    EXPECT_NEAR(0.8660254f, particles.velocity[2][0], 1e-5f);
    // A cone body starts along the same directions, up to its length out.
    shape.type = ShapeModule::kConeBody;
    shape.length = 3.0f;
    shape.arc.mode = MultiModeParameter::kRandomPick;
    ParticleArrays body;
    Place(body, shape, 64);
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_GE(body.position[2][i], 5.0f - 1e-5f);
        // The length is measured along the slanted direction, so the height gained is at most 3 *
        // cos(30) = 2.598. This bound relies on the thickness of 0: a particle inside the rim
        // leans less and could rise higher.
        EXPECT_LE(body.position[2][i], 5.0f + 3.0f * 0.8660254f + 1e-4f);
    }
}

// Guards the exact float results of a cone body, so reordering a multiplication or replacing a
// division by an approximate reciprocal in the module fails here. The expressions below must keep
// their order and grouping for the same reason.
TEST(ShapeModule, ConeBodyPlacementIsEachParticlesOwnFormBitForBit)
{
    // The cone body the long way, one particle after the other: the draws of each group
    // of four (the arc's, the thickness', the length's), the polynomial sine and cosine,
    // exact square roots and divisions.
    struct BodyCase
    {
        const char* name;
        int32_t arcMode;
        float arc, angle, thickness;
        size_t count;
    };
    // The counts 10, 7, 5 and 9 are not multiples of four, so each case ends in a partly used
    // group.
    const BodyCase cases[] = {
        { "a full random arc", MultiModeParameter::kRandomPick, 360.0f, 25.0f, 0.5f, 10 },
        { "a part arc, a wide opening, all of the volume", MultiModeParameter::kRandomPick, 137.0f, 80.0f, 1.0f, 7 },
        { "an angle of 0: every direction along z", MultiModeParameter::kRandomPick, 360.0f, 0.0f, 0.0f, 5 },
        { "an even spread, no arc draw", MultiModeParameter::kEvenSpread, 360.0f, 40.0f, 0.3f, 9 },
    };
    for (const BodyCase& c : cases)
    {
        ShapeModule shape;
        shape.Restart(2024);
        shape.type = ShapeModule::kConeBody;
        shape.radius.value = 1.5f;
        shape.length = 4.0f;
        shape.angle = c.angle;
        shape.radiusThickness = c.thickness;
        shape.arc.mode = c.arcMode;
        shape.arc.value = c.arc;
        shape.arc.spread = 0.0f;
        ParticleArrays particles;
        Place(particles, shape, c.count);

        // The same seed as Restart gives the same sequence, provided that the draws are taken in
        // the module's order.
        Rand4 random(2024);
        const bool pick = c.arcMode == MultiModeParameter::kRandomPick;
        const float opening = c.angle / 360.0f * 6.2831855f;
        const float sinA = std::sin(opening), cosA = std::cos(opening);
        // The squared radius fraction of the innermost particle. Thickness 0.5 gives 0.5, and
        // thickness 1 gives 0.01 instead of 0, which keeps the centre empty.
        const float inner = std::max(1.0f - c.thickness, 0.01f);
        const float span = c.arc / 360.0f * 2.0f * 3.1415927f;
        const auto unitOf = [](float u) { return float(u) * 1.1920930376163597e-07f; };
        for (size_t group = 0; group < c.count; group += 4)
        {
            uint32_t lane[3][4];
            // An even spread takes no arc draw, so the thickness draw moves up to index 0 and the
            // length draw to 1. Taking three draws regardless would shift each later group.
            for (int n = 0; n < (pick ? 3 : 2); ++n)
                random.Get(lane[n]);
            // Four values are drawn for a group even if fewer are needed: with 10 particles the
            // third group uses lanes 0 and 1 and drops the rest.
            for (size_t k = 0; k < 4 && group + k < c.count; ++k)
            {
                const size_t i = group + k;
                // The even spread multiplies by 1 / count instead of dividing by count, as the two
                // can differ in the last bit. This case is a full circle, hence count and not
                // count - 1.
                const float theta = pick ? unitOf(float(lane[0][k] & 0x7FFFFF)) * span : float(i) * (1.0f / float(c.count)) * span;
                float sine, cosine;
                ShapeSinCos(theta, sine, cosine);
                const float uf = unitOf(float(lane[pick ? 1 : 0][k] & 0x7FFFFF));
                // Blending squared radii before taking the root spreads particles evenly over the
                // area. A draw of 0 gives the rim, f = 1; a draw of 1 with thickness 0.5 gives
                // sqrt(0.5) = 0.707.
                const float f = std::sqrt(inner * uf + (1.0f - uf));
                // The sideways part shrinks with f, so a particle near the axis leaves almost
                // straight along z and one on the rim at the full opening angle.
                Vector3f d(sinA * f * cosine, sinA * f * sine, cosA);
                const float squared = Dot(d, d);
                // A vector too short to normalise adds nothing to the position here, but becomes
                // +z as a direction two lines on, so the two fallbacks have to stay separate.
                const Vector3f unit = squared > 1e-30f ? d / std::sqrt(squared) : Vector3f(0.0f, 0.0f, 0.0f);
                const Vector3f p = Vector3f(cosine * f * 1.5f, sine * f * 1.5f, 0.0f) + unit * (unitOf(float(lane[pick ? 2 : 1][k] & 0x7FFFFF)) * 4.0f);
                d = squared > 1e-30f ? unit : Vector3f(0.0f, 0.0f, 1.0f);
                // The direction is normalised a second time although it already has unit length,
                // because the repeat can change the last bit and the comparison below is exact.
                const float again = Dot(d, d);
                const Vector3f direction = again > 1e-30f ? d / std::sqrt(again) : Vector3f(0.0f, 0.0f, 1.0f);
                const Vector3f placed(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
                const Vector3f leaving(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]);
                // Comparing bytes is stricter than comparing floats, which would accept -0 for 0.
                EXPECT_EQ(0, std::memcmp(&p, &placed, sizeof(p))) << c.name << " particle " << i;
                EXPECT_EQ(0, std::memcmp(&direction, &leaving, sizeof(direction))) << c.name << " particle " << i;
            }
        }
    }
}

TEST(ShapeModule, CyclingFollowsThePhasesOverTheStep)
{
    // One turn a second: after a quarter second the phase is at 90 degrees; a step's
    // particles spread back from there towards the previous phase.
    ShapeModule shape = RimShape(ShapeModule::kDisc, 360.0f, MultiModeParameter::kCycle, 0.0f);
    // The first call brings the phase to 0.25 and the second to 0.5, with 0.25 kept as the
    // previous one. That gives the interval from 90 to 180 degrees over which the step's particles
    // can be spread.
    shape.UpdatePhases(0.0f, 0.25f);
    shape.UpdatePhases(0.1f, 0.25f);
    ParticleArrays now;
    Place(now, shape, 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(180.0f, DegreesAt(now, i), 0.01f) << "spacing 0: all at the current phase";
    ParticleArrays spread;
    Place(spread, shape, 5, 0.25f);
    // With a spacing of 0.25 each particle lies a quarter of the interval further back: 90 * 0.25
    // = 22.5 degrees, so the fifth reaches the previous phase at 90.
    const float expected[] = { 180, 157.5f, 135, 112.5f, 90 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(expected[i], DegreesAt(spread, i), 0.01f) << "particle " << i;
    // Back and forth turns at the end of the arc: a phase of 1.25 turns of a half arc.
    ShapeModule pendulum = RimShape(ShapeModule::kDisc, 180.0f, MultiModeParameter::kBackAndForth, 0.0f);
    // 0.625 of a full turn is 225 degrees, or 1.25 lengths of a 180 degree arc. The quarter beyond
    // the end is folded back, which leaves 0.75 of the arc, or 135 degrees.
    pendulum.UpdatePhases(0.0f, 0.625f);
    ParticleArrays swing;
    Place(swing, pendulum, 1);
    EXPECT_NEAR(135.0f, DegreesAt(swing, 0), 0.01f);
}

TEST(ShapeModule, OlderStoredFormsAreUpgraded)
{
    struct UpgradeCase
    {
        const char* name;
        OldShape stored;
        int32_t type;
        float thickness;
        Vector3f scale;
        float radius, arc;
        int32_t arcMode;
        float randomDirection;
    };
    // Returns OldShape's defaults with the version and type set, after change has altered whatever
    // else the case needs.
    const auto stored = [](int32_t version, int32_t type, auto&& change) {
        OldShape old;
        old.version = version;
        old.type = type;
        change(old);
        return old;
    };
    const auto same = [](OldShape&) {};
    // The legacy surface and rim types become the matching filled type with thickness 0, which
    // replaces the stored 0.5. Types that exist in both forms keep their 0.5.
    const UpgradeCase cases[] = {
        { "v4 sphere surface", stored(4, ShapeModule::kLegacySphereSurface, same), ShapeModule::kSphereVolume, 0.0f, { 2, 2, 2 }, 3, 90,
            MultiModeParameter::kCycle, 0 },
        { "v4 disc rim", stored(4, ShapeModule::kLegacyDiscRim, same), ShapeModule::kDisc, 0.0f, { 2, 2, 2 }, 3, 90, MultiModeParameter::kCycle, 0 },
        { "v4 cone base rim", stored(4, ShapeModule::kLegacyConeBaseRim, same), ShapeModule::kConeBase, 0.0f, { 2, 2, 2 }, 3, 90,
            MultiModeParameter::kCycle, 0 },
        { "v4 hemisphere surface", stored(4, ShapeModule::kLegacyHemisphereSurface, same), ShapeModule::kHemisphereVolume, 0.0f, { 2, 2, 2 }, 3,
            90, MultiModeParameter::kCycle, 0 },
        { "v4 cone keeps its thickness", stored(4, ShapeModule::kConeBase, same), ShapeModule::kConeBase, 0.5f, { 2, 2, 2 }, 3, 90,
            MultiModeParameter::kCycle, 0 },
        // A box's size was its own: a stored scale is replaced, by 1 where no size is stored.
        { "v4 box shell without a size", stored(4, ShapeModule::kBoxFaces, same), ShapeModule::kBoxFaces, 0.5f, { 1, 1, 1 }, 3, 90,
            MultiModeParameter::kCycle, 0 },
        { "v4 box with a size", stored(4, ShapeModule::kBoxVolume, [](OldShape& o) {
             // The size takes the place of the stored scale of 2, and its negative part is then
             // limited to 0, giving 2, 0, 4.
             o.writeBoxSize = true;
             o.boxSize = Vector3f(2.0f, -3.0f, 4.0f);
         }),
            ShapeModule::kBoxVolume, 0.5f, { 2, 0, 4 }, 3, 90, MultiModeParameter::kCycle, 0 },
        { "v4 mesh scale", stored(4, ShapeModule::kRendererMesh, [](OldShape& o) {
             // The single mesh factor replaces the stored scale in all three components instead of
             // multiplying it, so 3 is expected and not 6.
             o.writeMeshScale = true;
             o.meshScale = 3.0f;
         }),
            ShapeModule::kRendererMesh, 0.5f, { 3, 3, 3 }, 3, 90, MultiModeParameter::kCycle, 0 },
        { "v3 radius 0", stored(3, ShapeModule::kHemisphereVolume, [](OldShape& o) { o.plainRadius = 0.0f; }), ShapeModule::kHemisphereVolume,
            0.5f, { 2, 2, 2 }, 0.01f, 90, MultiModeParameter::kRandomPick, 0 },
        { "v1 cone body surface", stored(1, ShapeModule::kLegacyConeBodySurface, [](OldShape& o) {
             // Version 1 passes through the type, random direction and plain value upgrades
             // together. The range limits apply to the upgraded values as well: radius 0.001 is
             // raised to 0.01 and arc 400 cut to 360.
             o.plainRadius = 0.001f;
             o.plainArc = 400.0f;
             o.randomDirection = true;
         }),
            ShapeModule::kConeBody, 0.0f, { 2, 2, 2 }, 0.01f, 360, MultiModeParameter::kRandomPick, 1 },
        { "v2 without random direction", stored(2, ShapeModule::kSphereVolume, same), ShapeModule::kSphereVolume, 0.5f, { 2, 2, 2 }, 3, 90,
            MultiModeParameter::kRandomPick, 0 },
    };
    for (const UpgradeCase& c : cases)
    {
        OldShape old = c.stored;
        const ShapeModule shape = ReadTree(old);
        EXPECT_EQ(c.type, shape.type) << c.name;
        EXPECT_EQ(c.thickness, shape.radiusThickness) << c.name;
        EXPECT_EQ(c.scale, shape.m_Scale) << c.name;
        EXPECT_EQ(c.radius, shape.radius.value) << c.name;
        EXPECT_EQ(c.arc, shape.arc.value) << c.name;
        EXPECT_EQ(c.arcMode, shape.arc.mode) << c.name;
        // No case sets an arc speed, so the upgrade must leave a constant curve of 1.
        EXPECT_EQ(kMinMaxCurveConstant, shape.arc.speed.GetMode()) << c.name;
        EXPECT_EQ(1.0f, shape.arc.speed.GetScalar()) << c.name;
        EXPECT_EQ(c.randomDirection, shape.randomDirectionAmount) << c.name;
    }
}

TEST(ShapeModule, CurrentStoredFormIsKeptWithinItsRanges)
{
    ShapeModule written;
    // Each value lies outside its range: the type ends at kTorus, the negative mode at
    // kRandomPick, and the box thickness is limited component by component.
    written.type = 23;
    written.arc.mode = -2;
    written.arc.value = 400.0f;
    written.boxThickness = Vector3f(1.5f, -1.0f, 0.5f);
    const std::vector<uint8_t> bytes = WriteDirect(written);
    ShapeModule read;
    ReadThroughTree(read, "ShapeModule", GenerateTree(read, "ShapeModule"), bytes);
    EXPECT_EQ(ShapeModule::kTorus, read.type);
    EXPECT_EQ(MultiModeParameter::kRandomPick, read.arc.mode);
    EXPECT_EQ(360.0f, read.arc.value);
    EXPECT_EQ(Vector3f(1.0f, 0.0f, 0.5f), read.boxThickness);
    // The defaults come back from their stored form.
    ShapeModule defaults;
    ShapeModule back;
    // Both fields are set to the opposite of their defaults first; otherwise a field that was not
    // read at all would pass unnoticed.
    back.m_UseMeshColors = 0;
    back.SetEnabled(false);
    ReadDirect(back, WriteDirect(defaults));
    EXPECT_TRUE(back.GetEnabled());
    EXPECT_EQ(1, back.m_UseMeshColors);
    EXPECT_EQ(ShapeModule::kConeBase, back.type);
}

TEST(ShapeModule, SpheresFillTheirOuterShell)
{
    struct SphereCase
    {
        const char* name;
        ShapeModule::Type type;
        float thickness;
        float lowest, highest; // distance from the centre, radius 2
    };
    // The radius fractions are cube roots, because thickness is a share of the volume: 0.5 leaves
    // the inner half empty, up to cbrt(0.5) = 0.7937, and 1 leaves cbrt(0.01) = 0.2154.
    const SphereCase cases[] = {
        { "sphere surface", ShapeModule::kSphereVolume, 0.0f, 2.0f, 2.0f },
        { "sphere outer half", ShapeModule::kSphereVolume, 0.5f, 2.0f * 0.7937005f, 2.0f },
        // The innermost 1 % of the volume stays empty: a radius fraction below 0.215.
        { "sphere filled", ShapeModule::kSphereVolume, 1.0f, 2.0f * 0.2154435f, 2.0f },
        { "hemisphere surface", ShapeModule::kHemisphereVolume, 0.0f, 2.0f, 2.0f },
        { "hemisphere filled", ShapeModule::kHemisphereVolume, 1.0f, 2.0f * 0.2154435f, 2.0f },
    };
    for (const SphereCase& c : cases)
    {
        ShapeModule shape = RimShape(c.type, 360.0f, MultiModeParameter::kRandomPick, 0.0f);
        shape.radiusThickness = c.thickness;
        // The hemisphere's plane turns with the shape: tipped by 90 degrees about x,
        // its particles stay on the side the turned +z points to (-y).
        if (c.type == ShapeModule::kHemisphereVolume)
            shape.m_Rotation = Vector3f(90.0f, 0.0f, 0.0f);
        ParticleArrays particles;
        Place(particles, shape, 800);
        float lowest = 1e9f, highest = 0.0f;
        // About 400 of the 800 particles of a whole sphere should have a negative z. The limit of
        // 300 allows for chance yet catches a sphere filled on one side.
        int below = 0, above = 0;
        for (size_t i = 0; i < 800; ++i)
        {
            const Vector3f p(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
            const Vector3f v(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]);
            const float distance = Magnitude(p);
            lowest = std::min(lowest, distance);
            highest = std::max(highest, distance);
            // For a unit direction that points straight away from the centre, the dot product with
            // the position equals the distance, so the quotient is 1. This needs the shape to stay
            // centred on the origin.
            EXPECT_NEAR(1.0f, Dot(v, p) / distance, 1e-4f) << c.name << ": leaves outwards";
            if (c.type == ShapeModule::kHemisphereVolume)
            {
                EXPECT_LE(p.y, 1e-5f) << c.name;
            }
            (p.z < 0.0f ? below : above) += 1;
        }
        EXPECT_GE(lowest, c.lowest - 1e-4f) << c.name;
        EXPECT_LE(highest, c.highest + 1e-4f) << c.name;
        // Reaching within a twentieth of the range from the inner bound shows that the thickness
        // was used and that the particles do not crowd the outside.
        EXPECT_LT(lowest, c.lowest + 0.05f * (c.highest - c.lowest) + 1e-4f) << c.name << ": reaches its inner bound";
        if (c.type == ShapeModule::kSphereVolume)
        {
            EXPECT_GT(below, 300) << c.name << ": both halves";
        }
    }
}

// The spin axis runs across the start direction; a direction along z takes it across the
// particle's offset, and an offset within 0.1 of the centre as well takes the y axis.
TEST(ShapeModule, RotationAxesCrossTheDirectionOrTheOffsetOrTakeY)
{
    struct AxisCase
    {
        const char* name;
        Vector3f scale; // of the unit box, whose particles all start along +z
        bool yAxis;     // every axis (0, 1, 0)
    };
    const AxisCase cases[] = {
        { "offsets beyond 0.1: across the offset", { 4.0f, 4.0f, 1.0f }, false },
        { "offsets within 0.1: the y axis", { 0.1f, 0.1f, 0.1f }, true },
    };
    for (const AxisCase& c : cases)
    {
        ShapeModule shape = RimShape(ShapeModule::kBoxVolume, 360.0f, MultiModeParameter::kRandomPick, 0.0f);
        shape.m_Scale = c.scale;
        ParticleArrays particles;
        particles.Resize(64);
        // The axis arrays have to be prepared before Emit is called with true, as it writes into
        // them.
        particles.EnsureAxisOfRotation();
        shape.Emit(particles, 0, 64, Matrix4x4f::identity, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, 64, true);
        for (size_t i = 0; i < 64; ++i)
        {
            const Vector3f axis(particles.axisOfRotation[0][i], particles.axisOfRotation[1][i], particles.axisOfRotation[2][i]);
            const float x = particles.position[0][i];
            const float y = particles.position[1][i];
            // Decided for each particle, because the wide box can also place one near the centre.
            // The small box reaches at most 0.05 along x and y, a squared distance of 0.005, so it
            // stays below the limit of 0.01.
            if (c.yAxis || x * x + y * y <= 0.01f)
            {
                EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), axis) << c.name << " " << i;
                continue;
            }
            const float length = std::sqrt(x * x + y * y);
            // The cross product of +z with the offset, normalised: an offset of (0, 2) gives the
            // axis (-1, 0, 0). Exchanging the operands would flip the spin.
            EXPECT_NEAR(-y / length, axis.x, 1e-5f) << c.name << " " << i;
            EXPECT_NEAR(x / length, axis.y, 1e-5f) << c.name << " " << i;
            EXPECT_EQ(0.0f, axis.z) << c.name << " " << i;
        }
    }
}

TEST(ShapeModule, BoxesPlaceInsideOnFacesAndOnEdges)
{
    struct BoxCase
    {
        const char* name;
        ShapeModule::Type type;
        Vector3f thickness;
        int outerAxes; // coordinates at +-half the scaled size, at least
    };
    const BoxCase cases[] = {
        { "volume", ShapeModule::kBoxVolume, { 0, 0, 0 }, 0 },
        { "faces", ShapeModule::kBoxFaces, { 0, 0, 0 }, 1 },
        { "edges", ShapeModule::kBoxEdges, { 0, 0, 0 }, 2 },
        // A thickness lets the particles in from their face by up to its share.
        { "thick faces", ShapeModule::kBoxFaces, { 0.5f, 0.5f, 0.5f }, 0 },
    };
    const Vector3f scale(2.0f, 4.0f, 6.0f);
    for (const BoxCase& c : cases)
    {
        ShapeModule shape = RimShape(c.type, 360.0f, MultiModeParameter::kRandomPick, 0.0f);
        shape.m_Scale = scale;
        shape.boxThickness = c.thickness;
        ParticleArrays particles;
        Place(particles, shape, 600);
        int faceCounts[3] = {};
        float deepest = 1.0f;
        for (size_t i = 0; i < 600; ++i)
        {
            int outer = 0;
            float outermost = 0.0f;
            for (int axis = 0; axis < 3; ++axis)
            {
                // The distance from the centre as a share of the half size, so that axes of
                // different lengths compare: with sizes 2, 4 and 6, x = 1 and z = 3 both give 1.
                const float share = std::fabs(particles.position[axis][i]) / (0.5f * scale[axis]);
                ASSERT_LE(share, 1.0f + 1e-5f) << c.name;
                outermost = std::max(outermost, share);
                if (share > 1.0f - 1e-5f)
                {
                    ++outer;
                    ++faceCounts[axis];
                }
            }
            // A particle's largest share tells how near it is to some face. The smallest of these
            // over the batch is therefore the deepest particle, which thickness 0.5 holds between
            // 0.5 and 0.6.
            deepest = std::min(deepest, outermost);
            EXPECT_GE(outer, c.outerAxes) << c.name << " particle " << i;
            EXPECT_EQ(1.0f, particles.velocity[2][i]) << c.name << ": leaves along z";
        }
        if (c.outerAxes == 1)
        {
            // The bound fits an equal choice among the three pairs, about 200 each. A choice by
            // area would expect just 8/44 of 600, about 109, on the small z faces.
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_GT(faceCounts[axis], 120) << c.name << ": each pair of faces, axis " << axis;
        }
        if (c.thickness.x > 0.0f)
        {
            EXPECT_GE(deepest, 0.5f - 1e-5f) << c.name;
            EXPECT_LT(deepest, 0.6f) << c.name;
        }
    }
}

// Writes a property by its index and reads it back after the module has limited it. The indexes
// are fixed numbers here, so inserting a property in the middle of the list shifts the rows behind
// it.
TEST(ShapeModule, AnimatedPropertiesKeepTheirRanges)
{
    struct PropertyCase
    {
        int index;
        float written;
        float readBack;
    };
    // Values outside a range go to its nearest end, as 120 becomes 90 at index 6. The mode at
    // index 15 is cut to a whole number, so 2.9 becomes 2 and not 3. Unlimited ones, such as index
    // 24, keep their sign.
    const PropertyCase cases[] = {
        { 0, 0.0005f, 0.0f }, // a flag needs a magnitude above 0.001
        { 0, -0.5f, 1.0f },
        { 1, 0.0f, 0.01f },
        { 2, 1.5f, 1.0f },
        { 3, 4.0f, 4.0f },
        { 4, -2.0f, -2.0f },
        { 5, -1.0f, 0.0f },
        { 6, 120.0f, 90.0f },
        { 7, -3.0f, 0.0f },
        { 9, 1.5f, 1.0f },
        { 11, 400.0f, 360.0f },
        { 12, -0.5f, 0.0f },
        { 15, 2.9f, 2.0f },
        { 15, -4.0f, 0.0f },
        { 16, -0.25f, -0.25f },
        { 17, 1.0f, 1.0f },
        { 18, 2.0f, 1.0f },
        { 20, -1.0f, 0.0f },
        { 22, 0.0f, 0.0f },
        { 24, -7.0f, -7.0f },
        { 28, 45.0f, 45.0f },
        { 29, -3.0f, 0.0f },
        { 32, 5.0f, 0.0f }, // no such property
        { -1, 5.0f, 0.0f },
    };
    for (const PropertyCase& c : cases)
    {
        ShapeModule shape;
        shape.SetAnimatedProperty(c.index, c.written);
        EXPECT_EQ(c.readBack, shape.GetAnimatedProperty(c.index)) << ShapeModule::GetAnimatedPropertyName(c.index) << " index " << c.index;
    }
    // A component of a vector is stored and then the whole vector kept in range.
    ShapeModule shape;
    shape.boxThickness = Vector3f(0.5f, 0.5f, 0.5f);
    // Index 8 is the x part of the box thickness: 3 is limited to 1 while y and z stay at 0.5.
    shape.SetAnimatedProperty(8, 3.0f);
    EXPECT_EQ(Vector3f(1.0f, 0.5f, 0.5f), shape.boxThickness);
    shape.SetAnimatedProperty(31, -1.0f);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 0.0f), shape.m_Scale);
    // The speed constants rebuild the curve's optimized form.
    shape.SetAnimatedProperty(13, 2.0f);
    EXPECT_EQ(2.0f, shape.arc.speed.GetScalar());
    EXPECT_EQ(shape.arc.speed.RebuildOptimizedCurves(), shape.arc.speed.IsOptimized());

    dynamic_array<ParticleModuleProperty> properties;
    ShapeModule::RegisterAnimatedProperties(properties);
    // Matches the table above, in which index 31 is the last valid one and 32 reads back as 0.
    ASSERT_EQ(32u, properties.size());
    EXPECT_STREQ("ShapeModule.m_Scale.z", ShapeModule::GetAnimatedPropertyName(31));
    int flags = 0;
    for (const ParticleModuleProperty& p : properties)
        flags += p.isBoolean ? 1 : 0;
    EXPECT_EQ(4, flags) << "enabled, alignToDirection and the two mesh flags";
}

TEST(ShapeModule, PolynomialSineAndCosineFollowTheLibrarys)
{
    float worst = 0.0f;
    for (int i = -20000; i <= 20000; ++i)
    {
        // Steps of 0.000628318 times 20000 come to 4 pi, so two whole turns are covered on either
        // side of 0 and the reduction to one turn is tested too.
        const float angle = float(i) * 0.000628318f; // -4 pi .. 4 pi
        float s, c;
        ShapeSinCos(angle, s, c);
        worst = std::max(worst, std::max(std::fabs(s - std::sin(angle)), std::fabs(c - std::cos(angle))));
    }
    EXPECT_LT(worst, 3e-6f);
    // The quarter turns land on the axes.
    const float quarters[][3] = { { 0.0f, 0.0f, 1.0f }, { 1.5707964f, 1.0f, 0.0f }, { 3.1415927f, 0.0f, -1.0f }, { -1.5707964f, -1.0f, 0.0f } };
    for (const auto& q : quarters)
    {
        float s, c;
        ShapeSinCos(q[0], s, c);
        EXPECT_NEAR(q[1], s, 1e-6f) << q[0];
        EXPECT_NEAR(q[2], c, 1e-6f) << q[0];
    }
    // Bit for bit the polynomial on the turn's distance to the nearest whole turn as the
    // library rounds it, ties to even, large and negative angles and NaN included.
    const auto described = [](float angle, float& sine, float& cosine) {
        // Approximates sin(2 pi x) for x between -0.25 and 0.25 of a turn. It is nested from the
        // highest power inwards, and that order of operations is part of the exact result.
        const auto quarter = [](float x) {
            const float x2 = x * x;
            return x * (6.283185f + x2 * (-41.34166f + x2 * (81.60182f + x2 * (-76.56862f + x2 * 39.657032f))));
        };
        const float t = angle * 0.15915494f;
        // The distance to the nearest whole turn lies between 0 and 0.5, so the argument stays
        // within the polynomial's quarter turns: t = 0 gives 0.25 and a cosine of 1, t = 0.5 gives
        // -0.25 and -1.
        cosine = quarter(0.25f - std::fabs(t - std::nearbyint(t)));
        // A sine is the cosine a quarter turn earlier, so the same folding serves both.
        const float u = t - 0.25f;
        sine = quarter(0.25f - std::fabs(u - std::nearbyint(u)));
    };
    // Odd multiples of pi fall at or near half turns, where the rounding of ties matters. At 1e30
    // a float has no fraction left and subtracting 0.25 changes nothing, so sine and cosine both
    // come out as the polynomial at 0.25.
    std::vector<float> angles = { 0.0f, -0.0f, 3.14159274f, -3.14159274f, 9.42477798f, 1.0e7f, -1.0e7f, 5.3e7f, 1.0e30f, std::nanf("") };
    // A step is an eightieth of a turn, so the sweep covers 50 turns each way and comes to a half
    // turn at each odd multiple of 40.
    for (int i = -4000; i <= 4000; ++i)
        angles.push_back(float(i) * 0.0785398f);
    for (float angle : angles)
    {
        float s, c, ds, dc;
        ShapeSinCos(angle, s, c);
        described(angle, ds, dc);
        // NaN is unequal to itself, so that entry can pass only by comparing bytes.
        EXPECT_EQ(0, std::memcmp(&s, &ds, sizeof(s))) << angle;
        EXPECT_EQ(0, std::memcmp(&c, &dc, sizeof(c))) << angle;
    }
}

TEST(ShapeModule, NewModuleDrawsSeedZerosSequenceInEveryLaneUntilRestarted)
{
    ShapeModule shape;
    for (int k = 0; k < 4; ++k)
    {
        uint32_t state[4];
        shape.m_Random.GetGenerator(k).GetState(state);
        EXPECT_EQ(0u, state[0]) << "lane " << k;
        EXPECT_EQ(1u, state[1]) << "lane " << k;
        // Each word is the previous one times 1812433253 plus 1, modulo 2^32: seed 0 gives 1, then
        // 1812433254, then 1900727103. A new module has this same state in its four lanes.
        EXPECT_EQ(1812433254u, state[2]) << "lane " << k;
        EXPECT_EQ(1900727103u, state[3]) << "lane " << k;
    }
    // A restart seeds the lanes apart; a reset leaves the generator as it was.
    shape.Restart(0);
    // Reset comes after Restart on purpose: had it rebuilt the generator, the first word of lane 1
    // would be back at 0 instead of 367.
    shape.Reset();
    uint32_t second[4];
    shape.m_Random.GetGenerator(1).GetState(second);
    EXPECT_EQ(367u, second[0]);
}

// A sphere's surface point takes its height from the group's first draw u as 1 - 2u,
// and its ring angle from the second: a given seed always gives the same points.
TEST(ShapeModule, SpherePointsFollowTheSeedsDraws)
{
    ShapeModule shape;
    shape.Restart(2024);
    shape.type = ShapeModule::kSphereVolume;
    shape.radius.value = 2.0f;
    shape.radiusThickness = 0.0f;
    ParticleArrays particles;
    Place(particles, shape, 8);

    Rand4 random(2024);
    for (size_t group = 0; group < 8; group += 4)
    {
        uint32_t lane[3][4];
        // The third draw belongs to the thickness. It has no effect at thickness 0 but must still
        // be taken, or the second group would start one draw too early.
        for (int n = 0; n < 3; ++n)
            random.Get(lane[n]);
        for (size_t k = 0; k < 4; ++k)
        {
            const size_t i = group + k;
            const Vector3f unit = UnitVectorOf(lane[0][k], lane[1][k]);
            // Compared with a tolerance because UnitVectorOf uses the library's sine and cosine,
            // which differ slightly from ShapeSinCos.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(2.0f * unit[c], particles.position[c][i], 1e-4f) << "particle " << i << " axis " << c;
        }
    }
}

// The random direction and the random offset of the shapes finished after placement
// are unit vectors of the same form, each of two draws: a line of length 0 sends each
// particle along the vector of the draws after its placement draw, offset by the next.
TEST(ShapeModule, RandomDirectionAndOffsetFollowTheSeedsDraws)
{
    ShapeModule shape;
    shape.Restart(77);
    shape.type = ShapeModule::kLineSegment;
    // A line of length 0 puts each particle at the origin, so the final position is the random
    // offset alone. With both amounts at 1 the line's own y direction is fully replaced.
    shape.radius.value = 0.0f;
    shape.randomDirectionAmount = 1.0f;
    shape.randomPositionAmount = 1.0f;
    ParticleArrays particles;
    Place(particles, shape, 4);

    Rand4 random(77);
    uint32_t lane[5][4];
    // Lane 0 is the draw for the place on the line, which is taken although the length is 0. Lanes
    // 1 and 2 then make the direction and lanes 3 and 4 the offset, so swapping those two steps in
    // the module would exchange the results.
    for (auto& draw : lane)
        random.Get(draw);
    for (size_t k = 0; k < 4; ++k)
    {
        const Vector3f direction = UnitVectorOf(lane[1][k], lane[2][k]);
        const Vector3f offset = UnitVectorOf(lane[3][k], lane[4][k]);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(direction[c], particles.velocity[c][k], 1e-4f) << "particle " << k << " axis " << c;
            EXPECT_NEAR(offset[c], particles.position[c][k], 1e-4f) << "particle " << k << " axis " << c;
        }
    }
}
