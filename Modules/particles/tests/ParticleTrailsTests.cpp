#include "Modules/particles/renderer/ParticleTrails.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/modules/TrailModule.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/renderers/StripGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
void Constant(MinMaxCurve& curve, float value)
{
    curve.Reset(kMinMaxCurveConstant, value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// n live particles at (i, 0, 0), size 1, white, life 1 s at age 10 %, seeds 1, 2, ...
void Spawn(ParticleArrays& particles, size_t n)
{
    particles.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        particles.position[0][i] = float(i);
        particles.startSize[0][i] = 1.0f;
        particles.color[i] = 0xFFFFFFFFu;
        particles.randomSeed[i] = uint32_t(i + 1);
        particles.agePercent[i] = 10.0f;
        particles.invStartLifetime[i] = 1.0f;
    }
}

// Particle p's recorded points, oldest first.
std::vector<float> PointsX(const ParticleArrays& particles, size_t p)
{
    const ParticleTrailHistory& history = particles.trailHistory;
    std::vector<float> out;
    for (uint64_t k = 0; k < history.count[p]; ++k)
        out.push_back(history.Point(p, (history.oldest[p] + k) % history.pointCapacity).x);
    return out;
}

// Records the points (oldest first) as particle p's history.
void Record(ParticleArrays& particles, size_t p, std::initializer_list<Vector3f> points)
{
    ParticleTrailHistory& history = particles.trailHistory;
    history.Cover(particles.GetParticleCount());
    while (history.pointCapacity < points.size())
        history.GrowRings(history.pointCapacity * 2);
    for (const Vector3f& point : points)
    {
        history.newest[p] = (history.newest[p] + 1) % history.pointCapacity;
        history.points[p * history.pointCapacity + history.newest[p]] = ParticleTrailPoint { point.x, point.y, point.z, 0.0f };
        ++history.count[p];
    }
    particles.trailVertexCount = history.CountStripVertices(particles.GetParticleCount());
}

struct StripVertex
{
    Vector3f position;
    uint32_t color;
    float u, v;
};

// A system's trail module and the record of a camera at the origin looking down -z.
struct TrailFixture
{
    TrailFixture()
        : modules(kMemParticles)
    {
        modules.trail.SetEnabled(true);
        record.particles = &particles;
        record.modules = &modules;
        record.trailPointMatrix = Matrix4x4f::identity;
        record.cameraToWorld = Matrix4x4f::identity;
        record.localToWorld = Matrix4x4f::identity;
    }

    uint32_t Reserved() const { return CountParticleTrailVertices(modules, particles); }

    // Writes into `reserved` vertices (the reservation by default) followed by guard
    // bytes; returns the vertices and checks the guard.
    std::vector<StripVertex> Write(uint32_t reserved = ~0u)
    {
        if (reserved == ~0u)
            reserved = Reserved();
        const size_t stride = modules.trail.generateLightingData ? kStripLitVertexStride : kStripVertexStride;
        bytes.assign(reserved * stride + 64, 0xAB);
        written = WriteParticleTrails(record, bytes.data(), reserved);
        for (size_t i = reserved * stride; i < bytes.size(); ++i)
            EXPECT_EQ(0xAB, bytes[i]) << "written past the reservation at byte " << i;
        std::vector<StripVertex> out(reserved);
        for (size_t i = 0; i < reserved; ++i)
        {
            const uint8_t* at = bytes.data() + i * stride;
            const size_t colorAt = stride == kStripLitVertexStride ? 24 : 12;
            std::memcpy(&out[i].position, at, 12);
            std::memcpy(&out[i].color, at + colorAt, 4);
            std::memcpy(&out[i].u, at + colorAt + 4, 4);
            std::memcpy(&out[i].v, at + colorAt + 8, 4);
        }
        return out;
    }

    ParticleArrays particles;
    ParticleSystemModules modules;
    ParticleTrailJobRecord record;
    std::vector<uint8_t> bytes;
    uint32_t written = 0;
};
} // namespace

// Point history ----------------------------------------------------------------------

TEST(ParticleTrailHistory, TheRatioAndTheMinimumDistanceDecideWhoRecords)
{
    struct Case
    {
        float ratio;
        float minVertexDistance;
        float move;           // along x between the two updates
        uint64_t expected[2]; // points after the first and the second update, per particle
    };
    const Case cases[] = {
        { 0.0f, 0.2f, 1.0f, { 0, 0 } },  // ratio 0 records nothing at all
        { 1.0f, 0.2f, 1.0f, { 1, 2 } },  // ratio 1: everyone, again once moved far enough
        { 1.0f, 0.2f, 0.0f, { 1, 1 } },  // standing still: one point and then no more
        { 1.0f, 0.25f, 0.25f, { 1, 1 } }, // exactly the distance is not farther
        { 1.0f, 0.0f, 0.01f, { 1, 2 } }, // distance 0: every update that moved at all
        { 1.0f, 0.0f, 0.0f, { 1, 1 } },  // ... but not one that did not
    };
    for (const Case& c : cases)
    {
        ParticleArrays particles;
        Spawn(particles, 8);
        TrailModule trail;
        trail.SetEnabled(true);
        trail.ratio = c.ratio;
        trail.minVertexDistance = c.minVertexDistance;
        trail.UpdateHistory(particles, 0, 0.1f, nullptr);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(c.expected[0], particles.trailHistory.count[i]) << "ratio " << c.ratio << " particle " << i;
        for (size_t i = 0; i < 8; ++i)
            particles.position[0][i] += c.move;
        trail.UpdateHistory(particles, 0, 0.1f, nullptr);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(c.expected[1], particles.trailHistory.count[i]) << "ratio " << c.ratio << " move " << c.move << " particle " << i;
    }

    // A ratio of one half picks the same particles in every update.
    ParticleArrays particles;
    Spawn(particles, 64);
    TrailModule trail;
    trail.ratio = 0.5f;
    trail.minVertexDistance = 0.0f;
    trail.UpdateHistory(particles, 0, 0.1f, nullptr);
    std::vector<uint64_t> first(particles.trailHistory.count.begin(), particles.trailHistory.count.begin() + 64);
    size_t chosen = 0;
    for (size_t i = 0; i < 64; ++i)
    {
        chosen += first[i];
        particles.position[1][i] += 1.0f;
    }
    EXPECT_GT(chosen, 16u);
    EXPECT_LT(chosen, 48u);
    trail.UpdateHistory(particles, 0, 0.1f, nullptr);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(first[i] * 2, particles.trailHistory.count[i]) << i;
}

TEST(ParticleTrailHistory, PointsExpireOnlyOnceTheyAreOlderThanTheirLife)
{
    struct Case
    {
        bool sizeAffectsLifetime;
        bool threeAxes;
        float clockAfter;   // seconds after the point was recorded
        uint64_t remaining; // points of the particle then
    };
    // lifetime 0.5 of a 4 s life: a point lives 2 s; with sizes (1, 3, 2) and the size
    // counting, 6 s.
    const Case cases[] = {
        { false, false, 2.0f, 1 },
        { false, false, 2.25f, 0 },
        { true, true, 5.75f, 1 },
        { true, true, 6.25f, 0 },
    };
    for (const Case& c : cases)
    {
        ParticleArrays particles;
        Spawn(particles, 1);
        particles.invStartLifetime[0] = 0.25f;
        if (c.threeAxes)
        {
            particles.Ensure3DSize();
            particles.startSize[1][0] = 3.0f;
            particles.startSize[2][0] = 2.0f;
        }
        TrailModule trail;
        Constant(trail.lifetime, 0.5f);
        trail.sizeAffectsLifetime = c.sizeAffectsLifetime;
        // Clocks in quarter seconds stay exact.
        trail.UpdateHistory(particles, 0, 0.25f, nullptr);
        ASSERT_EQ(1u, particles.trailHistory.count[0]);
        // At the end of its life: it records no new point in place of an expired one.
        particles.agePercent[0] = 100.0f;
        trail.UpdateHistory(particles, 0, c.clockAfter, nullptr);
        EXPECT_EQ(c.remaining, particles.trailHistory.count[0]) << "after " << c.clockAfter << " s";
    }

    // A particle at the end of its life records no more, but its points still expire.
    ParticleArrays particles;
    Spawn(particles, 1);
    TrailModule trail;
    trail.UpdateHistory(particles, 0, 0.25f, nullptr);
    particles.agePercent[0] = 100.0f;
    particles.position[0][0] = 5.0f;
    trail.UpdateHistory(particles, 0, 0.5f, nullptr);
    EXPECT_EQ(1u, particles.trailHistory.count[0]) << "no new point at 100 %";
    trail.UpdateHistory(particles, 0, 0.75f, nullptr);
    EXPECT_EQ(0u, particles.trailHistory.count[0]);
}

TEST(ParticleTrailHistory, AFullRingDoublesEveryRingAndKeepsTheOrder)
{
    ParticleArrays particles;
    Spawn(particles, 3);
    TrailModule trail;
    trail.minVertexDistance = 0.0f;
    // The second particle stays still after its first point; the others move.
    for (int update = 0; update < 6; ++update)
    {
        trail.UpdateHistory(particles, 0, 0.01f, nullptr);
        particles.position[0][0] += 1.0f;
        particles.position[0][2] += 1.0f;
        if (update == 3)
        {
            // Four points fill the first rings. The first particle's oldest point goes,
            // so that its next point wraps round to the start of its ring.
            EXPECT_EQ(4u, particles.trailHistory.pointCapacity);
            ParticleTrailHistory& history = particles.trailHistory;
            history.oldest[0] = (history.oldest[0] + 1) % history.pointCapacity;
            --history.count[0];
        }
    }
    EXPECT_EQ(8u, particles.trailHistory.pointCapacity);
    EXPECT_EQ((std::vector<float> { 1, 2, 3, 4, 5 }), PointsX(particles, 0));
    EXPECT_EQ((std::vector<float> { 1 }), PointsX(particles, 1));
    EXPECT_EQ((std::vector<float> { 2, 3, 4, 5, 6, 7 }), PointsX(particles, 2));
    EXPECT_EQ(2 * 5 + 4 + 2 * 1 + 4 + 2 * 6 + 4, int(particles.trailVertexCount));

    // A kill moves the last particle's history into the slot; a new particle starts
    // without points; a reset pending empties every ring.
    particles.CopyParticle(0, 2);
    particles.Resize(1);
    particles.Resize(3);
    EXPECT_EQ((std::vector<float> { 2, 3, 4, 5, 6, 7 }), PointsX(particles, 0));
    EXPECT_EQ(0u, particles.trailHistory.count[1]);
    EXPECT_EQ(0u, particles.trailHistory.count[2]);
    trail.m_ResetPending = 1;
    particles.agePercent[0] = 100.0f;
    trail.UpdateHistory(particles, 0, 0.01f, nullptr);
    EXPECT_EQ(0u, particles.trailHistory.count[0]);
    EXPECT_EQ(0, trail.m_ResetPending);
}

TEST(ParticleTrailHistory, WorldSpacePointsGoThroughTheSystemsMatrix)
{
    ParticleArrays particles;
    Spawn(particles, 2);
    TrailModule trail;
    Matrix4x4f toWorld = Matrix4x4f::identity;
    toWorld.SetTranslate(Vector3f(10.0f, 0.0f, 0.0f));
    trail.UpdateHistory(particles, 0, 0.1f, &toWorld);
    EXPECT_EQ((std::vector<float> { 10 }), PointsX(particles, 0));
    EXPECT_EQ((std::vector<float> { 11 }), PointsX(particles, 1));
}

// Strips -------------------------------------------------------------------------------

TEST(ParticleTrailStrips, APerParticleTrailRunsFromTheHeadToTheOldestPointWithRepeatedEnds)
{
    TrailFixture f;
    Spawn(f.particles, 2);
    f.particles.position[0][0] = 0.0f;
    // The first particle has three points, the second none.
    Record(f.particles, 0, { Vector3f(3, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 0, 0) });
    ASSERT_EQ(10u, f.Reserved());
    const std::vector<StripVertex> v = f.Write();
    EXPECT_EQ(10u, f.written);
    EXPECT_EQ(0, std::memcmp(&v[0], &v[1], sizeof(StripVertex))) << "the first vertex twice";
    EXPECT_EQ(0, std::memcmp(&v[8], &v[9], sizeof(StripVertex))) << "the last vertex twice";
    const float heads[4] = { 0, 1, 2, 3 };
    for (int j = 0; j < 4; ++j)
    {
        const StripVertex& a = v[size_t(1 + 2 * j)];
        const StripVertex& b = v[size_t(2 + 2 * j)];
        EXPECT_NEAR(heads[j], 0.5f * (a.position.x + b.position.x), 1e-5f) << "point " << j;
        EXPECT_NEAR(1.0f, std::fabs(a.position.y - b.position.y), 1e-5f) << "width of size 1";
        EXPECT_NEAR(float(j) / 3.0f, a.u, 1e-6f) << "texture mode 0: share of the length";
        EXPECT_EQ(1.0f, a.v);
        EXPECT_EQ(0.0f, b.v);
        EXPECT_EQ(0xFFFFFFFFu, a.color);
    }
}

TEST(ParticleTrailStrips, TextureModesAndAStripWithoutLength)
{
    struct Case
    {
        int32_t textureMode;
        float spacing; // between the five points
        float u[5];
    };
    const Case cases[] = {
        { 0, 1.0f, { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { 1, 2.0f, { 0, 2, 4, 6, 8 } },       // the distance from the head
        { 2, 2.0f, { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { 3, 2.0f, { 0, 1, 2, 3, 4 } },       // the point index
        { 0, 0.0f, { 0, 0, 0, 0, 0 } },       // no length to share: 0, never NaN
        { 1, 0.0f, { 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
    {
        TrailFixture f;
        f.modules.trail.textureMode = c.textureMode;
        Spawn(f.particles, 1);
        const float s = c.spacing;
        Record(f.particles, 0, { Vector3f(4 * s, 0, 0), Vector3f(3 * s, 0, 0), Vector3f(2 * s, 0, 0), Vector3f(s, 0, 0) });
        const std::vector<StripVertex> v = f.Write();
        ASSERT_EQ(12u, v.size());
        for (int j = 0; j < 5; ++j)
        {
            EXPECT_NEAR(c.u[j], v[size_t(1 + 2 * j)].u, 1e-5f) << "mode " << c.textureMode << " spacing " << s << " point " << j;
            EXPECT_FALSE(std::isnan(v[size_t(1 + 2 * j)].position.y));
        }
    }
}

TEST(ParticleTrailStrips, WidthsFollowTheSizesAndColoursTheGradients)
{
    struct Case
    {
        bool sizeAffectsWidth;
        bool threeAxes;
        bool meshMode;
        float size[3];
        Vector3f renderScale;
        float width;
    };
    const Case cases[] = {
        { true, false, false, { 2, 2, 2 }, Vector3f(1, 1, 1), 2.0f },
        { false, false, false, { 2, 2, 2 }, Vector3f(1, 1, 1), 1.0f },
        { true, true, true, { 2, 2, 2 }, Vector3f(1, 1, 1), 2.0f },   // cube root of 8
        { true, true, false, { 2, 2, 2 }, Vector3f(1, 1, 1), 2.0f },  // root of 2 x 2
        { true, true, false, { 1, 4, 9 }, Vector3f(1, 1, 1), 2.0f },  // the z size is not a billboard's
        { true, true, true, { 1, 4, 2 }, Vector3f(1, 1, 1), 2.0f },
        { false, false, false, { 1, 1, 1 }, Vector3f(1, -8, 1), 2.0f }, // cube root of |scale product|
    };
    for (const Case& c : cases)
    {
        TrailFixture f;
        f.modules.trail.sizeAffectsWidth = c.sizeAffectsWidth;
        f.record.meshMode = c.meshMode;
        f.record.renderScale = c.renderScale;
        Spawn(f.particles, 1);
        if (c.threeAxes)
            f.particles.Ensure3DSize();
        for (int a = 0; a < (c.threeAxes ? 3 : 1); ++a)
            f.particles.startSize[a][0] = c.size[a];
        Record(f.particles, 0, { Vector3f(5, 0, 0) });
        const std::vector<StripVertex> v = f.Write();
        EXPECT_NEAR(c.width, std::fabs(v[1].position.y - v[2].position.y), 1e-4f) << "size " << c.size[0] << " " << c.size[1] << " " << c.size[2];
    }

    // A width curve (the ramp 0 to 1, times 2) along a trail of three points, and a
    // gradient over the trail from black to white.
    {
        TrailFixture curve;
        curve.modules.trail.widthOverTrail.Reset(kMinMaxCurveCurve, 2.0f);
        curve.modules.trail.widthOverTrail.SetOptimized(curve.modules.trail.widthOverTrail.RebuildOptimizedCurves());
        curve.modules.trail.colorOverTrail.SetMode(kMinMaxGradientSingleGradient);
        Gradient& gradient = *curve.modules.trail.colorOverTrail.GetMaxGradient();
        const GradientColorKey keys[2] = { { ColorRGBA(0, 0, 0, 1), 0.0f }, { ColorRGBA(1, 1, 1, 1), 1.0f } };
        const GradientAlphaKey alphas[2] = { { 1.0f, 0.0f }, { 1.0f, 1.0f } };
        gradient.SetKeys(keys, 2, alphas, 2);
        Spawn(curve.particles, 1);
        Record(curve.particles, 0, { Vector3f(8, 0, 0), Vector3f(4, 0, 0) });
        const std::vector<StripVertex> v = curve.Write();
        EXPECT_NEAR(0.0f, std::fabs(v[1].position.y - v[2].position.y), 1e-4f) << "width 0 at the head";
        EXPECT_NEAR(1.0f, std::fabs(v[3].position.y - v[4].position.y), 1e-4f) << "2 x 0.5 half way";
        EXPECT_NEAR(2.0f, std::fabs(v[5].position.y - v[6].position.y), 1e-4f) << "2 at the end";
        EXPECT_EQ(0xFF000000u, v[1].color);
        EXPECT_EQ(0xFFFFFFFFu, v[5].color);
    }

    // Without the particle's colour the trail takes its colour over lifetime alone; the
    // colour over the trail multiplies in per point ((a + 1) x b >> 8).
    TrailFixture f;
    Spawn(f.particles, 1);
    f.particles.color[0] = 0xFF0000FFu; // red
    f.modules.trail.inheritParticleColor = 0;
    f.modules.trail.colorOverLifetime.SetMaxColor(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    f.modules.trail.colorOverTrail.SetMaxColor(ColorRGBA(1.0f, 0.5f, 1.0f, 1.0f));
    Record(f.particles, 0, { Vector3f(5, 0, 0) });
    std::vector<StripVertex> v = f.Write();
    EXPECT_EQ(0xFF008000u, v[1].color) << "green over lifetime, half green over the trail, no red";
    f.modules.trail.inheritParticleColor = 1;
    v = f.Write();
    EXPECT_EQ(0xFF000000u, v[1].color) << "red particle times green: black";
}

TEST(ParticleTrailStrips, RibbonsDealTheParticlesOutByAgeAndFillShortOnesAtTheCamera)
{
    struct Case
    {
        size_t particles;
        int32_t ribbonCount;
        uint32_t reserved;
        uint32_t written;
    };
    const Case cases[] = {
        { 7, 3, 20, 20 }, // ribbons of sorted positions {0, 3, 6}, {1, 4}, {2, 5}: 8 + 6 + 6
        { 2, 3, 8, 8 },   // two ribbons of one point, four fillers each; the third none
        { 5, 0, 12, 12 }, // a stored count of 0 makes one ribbon
    };
    for (const Case& c : cases)
    {
        TrailFixture f;
        f.modules.trail.mode = TrailModule::kModeRibbon;
        f.modules.trail.ribbonCount = c.ribbonCount;
        Spawn(f.particles, c.particles);
        // Ages in reverse of storage: the last particle is the youngest, sorted first.
        for (size_t i = 0; i < c.particles; ++i)
            f.particles.agePercent[i] = float(10 * (c.particles - i));
        f.record.cameraToWorld.SetTranslate(Vector3f(0, 0, 7));
        ASSERT_EQ(c.reserved, f.Reserved()) << c.particles << " particles";
        const std::vector<StripVertex> v = f.Write();
        EXPECT_EQ(c.written, f.written);
        if (c.particles == 7)
        {
            // The first ribbon: sorted positions 0, 3 and 6, the particles 6, 3 and 0.
            EXPECT_NEAR(6.0f, 0.5f * (v[1].position.x + v[2].position.x), 1e-5f);
            EXPECT_NEAR(3.0f, 0.5f * (v[3].position.x + v[4].position.x), 1e-5f);
            EXPECT_NEAR(0.0f, 0.5f * (v[5].position.x + v[6].position.x), 1e-5f);
            // The second: particles 5 and 2.
            EXPECT_NEAR(5.0f, 0.5f * (v[9].position.x + v[10].position.x), 1e-5f);
        }
        if (c.particles == 2)
        {
            for (const StripVertex& filler : v)
            {
                EXPECT_EQ(Vector3f(0, 0, 7), filler.position) << "at the camera";
                EXPECT_EQ(0xFFFFFFFFu, filler.color);
                EXPECT_EQ(0.0f, filler.u);
            }
        }
    }
}

TEST(ParticleTrailStrips, SplitRibbonsBreakAtEachGroupAndZeroTheRest)
{
    TrailFixture f;
    f.modules.trail.mode = TrailModule::kModeRibbon;
    f.modules.trail.ribbonCount = 3;
    f.modules.trail.splitSubEmitterRibbons = 1;
    Spawn(f.particles, 10);
    f.particles.EnsureTrailStream();
    // Groups 0, 1, 2 of four, three and three particles.
    const uint32_t groups[10] = { 0, 0, 0, 0, 1, 1, 1, 2, 2, 2 };
    for (size_t i = 0; i < 10; ++i)
        f.particles.trailStream[i] = groups[i];
    ASSERT_EQ(52u, f.Reserved());
    f.Write();
    // Ribbon 0 takes sorted positions 0, 3 | 6 | 9; ribbon 1: 1 | 4 | 7; ribbon 2: 2 | 5 | 8:
    // runs of 2, 1, 1, 1, 1, 1, 1, 1, 1 points, 2k + 2 vertices each.
    EXPECT_EQ(6u + 8 * 4, f.written);
    for (size_t i = f.written * kStripVertexStride; i < 52 * kStripVertexStride; ++i)
        ASSERT_EQ(0, f.bytes[i]) << "byte " << i;
}

TEST(ParticleTrailStrips, ADeadHeadInWorldSpaceStaysOnItsNewestPoint)
{
    TrailFixture f;
    Spawn(f.particles, 1);
    f.record.worldSpace = 1;
    f.record.localToWorld.SetTranslate(Vector3f(100, 0, 0));
    Record(f.particles, 0, { Vector3f(105, 0, 0), Vector3f(104, 0, 0) });
    std::vector<StripVertex> v = f.Write();
    EXPECT_NEAR(100.0f, 0.5f * (v[1].position.x + v[2].position.x), 1e-4f) << "a live head: the particle through the matrix";
    f.particles.agePercent[0] = 100.00001f;
    v = f.Write();
    EXPECT_NEAR(104.0f, 0.5f * (v[1].position.x + v[2].position.x), 1e-4f) << "a dead head: the newest point";
}

TEST(ParticleTrailStrips, WritesStayWithinAStaleReservationAndRepeatTheLastVertex)
{
    TrailFixture f;
    Spawn(f.particles, 2);
    Record(f.particles, 0, { Vector3f(5, 0, 0), Vector3f(4, 0, 0) });
    Record(f.particles, 1, { Vector3f(6, 0, 0) });
    ASSERT_EQ(8u + 6u, f.Reserved());

    // Fewer vertices reserved than the history now takes (a script changed the
    // particles after the count was made): the strip that does not fit is left out.
    std::vector<StripVertex> v = f.Write(11);
    EXPECT_EQ(8u, f.written);
    for (size_t i = 8; i < 11; ++i)
        EXPECT_EQ(0, std::memcmp(&v[7], &v[i], sizeof(StripVertex))) << "vertex " << i << " repeats the last";

    // More reserved than needed (particles cleared): the rest repeats the last vertex.
    v = f.Write(20);
    EXPECT_EQ(14u, f.written);
    for (size_t i = 14; i < 20; ++i)
        EXPECT_EQ(0, std::memcmp(&v[13], &v[i], sizeof(StripVertex))) << "vertex " << i;

    // A request without memory writes nothing.
    EXPECT_EQ(0u, WriteParticleTrails(f.record, nullptr, 14));
}

TEST(ParticleTrailStrips, TrailsWrittenTogetherAreEachParticlesOwnStripInOrder)
{
    // Eleven particles, some without points, rings of 1 to 6 points bending in depth
    // and sideways, seen through a turned camera: together they write, strip for strip,
    // what each particle writes alone, and a reservation that ends inside the strips
    // keeps the whole ones before it.
    const size_t kParticles = 11;
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetTR(Vector3f(1.0f, 2.0f, 9.0f), Quaternionf(0.1f, -0.2f, 0.05f, 0.97341669f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    const auto setUp = [&](TrailFixture& f, size_t only) {
        Spawn(f.particles, kParticles);
        f.record.trailPointMatrix = worldToCamera;
        f.record.cameraToWorld = cameraToWorld;
        for (size_t p = 0; p < kParticles; ++p)
        {
            f.particles.startSize[0][p] = 0.1f + 0.15f * float(p % 4);
            f.particles.position[1][p] = 0.3f * float(p % 3);
            if (p % 5 == 2 || (only != kParticles && p != only))
                continue;
            std::vector<Vector3f> points;
            for (size_t k = 0; k <= p % 6; ++k)
                points.push_back(Vector3f(float(p) + 0.4f * float(k), 0.2f * float(k * k), -0.3f * float(k)));
            ParticleTrailHistory& history = f.particles.trailHistory;
            history.Cover(kParticles);
            while (history.pointCapacity < points.size())
                history.GrowRings(std::max<uint64_t>(history.pointCapacity * 2, 1));
            for (const Vector3f& point : points)
            {
                history.newest[p] = (history.newest[p] + 1) % history.pointCapacity;
                history.points[p * history.pointCapacity + history.newest[p]] = ParticleTrailPoint { point.x, point.y, point.z, 0.0f };
                ++history.count[p];
            }
        }
        f.particles.trailVertexCount = f.particles.trailHistory.CountStripVertices(kParticles);
    };
    std::vector<StripVertex> alone;
    std::vector<size_t> ends; // after each particle's strip
    for (size_t p = 0; p < kParticles; ++p)
    {
        TrailFixture f;
        setUp(f, p);
        const std::vector<StripVertex> own = f.Write();
        alone.insert(alone.end(), own.begin(), own.begin() + f.written);
        ends.push_back(alone.size());
    }
    TrailFixture together;
    setUp(together, kParticles);
    std::vector<StripVertex> all = together.Write();
    ASSERT_EQ(alone.size(), together.written);
    ASSERT_GE(all.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i)
        ASSERT_EQ(0, std::memcmp(&alone[i], &all[i], sizeof(StripVertex))) << "vertex " << i;

    // Room for the first five particles' strips and all but one vertex of the sixth's.
    all = together.Write(uint32_t(ends[5] - 1));
    EXPECT_EQ(ends[4], together.written);
    for (size_t i = 0; i < ends[4]; ++i)
        ASSERT_EQ(0, std::memcmp(&alone[i], &all[i], sizeof(StripVertex))) << "vertex " << i;
}

TEST(ParticleTrailStrips, LitTrailsWrite52ByteVerticesWithTheCamerasNormal)
{
    TrailFixture f;
    f.modules.trail.generateLightingData = 1;
    Spawn(f.particles, 1);
    Record(f.particles, 0, { Vector3f(2, 0, 0), Vector3f(1, 0, 0) });
    const std::vector<StripVertex> v = f.Write();
    ASSERT_EQ(8u, v.size());
    EXPECT_EQ(8u * 52u + 64u, f.bytes.size());
    float normal[3];
    std::memcpy(normal, f.bytes.data() + 52 + 12, sizeof(normal));
    EXPECT_EQ(0.0f, normal[0]);
    EXPECT_EQ(0.0f, normal[1]);
    EXPECT_EQ(1.0f, normal[2]) << "the camera's third axis";
    EXPECT_NEAR(1.0f, 0.5f * (v[3].position.x + v[4].position.x), 1e-5f);
    float tangentW = 0.0f;
    std::memcpy(&tangentW, f.bytes.data() + 52 + 48, 4);
    EXPECT_EQ(1.0f, tangentW);
}

TEST(ParticleTrailStrips, LitTrailsWriteTheUnlitStripWithEachPointsFollowingSegmentAsTangent)
{
    // A bent trail of four points, segments longer than the width so that no two
    // directions are pulled together: (0, 0) head, then (2, 0), (2, 2), (4, 2).
    const auto write = [](bool lit, std::vector<uint8_t>& bytes) {
        TrailFixture f;
        f.modules.trail.generateLightingData = lit ? 1 : 0;
        Spawn(f.particles, 1);
        f.particles.position[0][0] = 0.0f;
        Record(f.particles, 0, { Vector3f(4, 2, -1), Vector3f(2, 2, -1), Vector3f(2, 0, -1) });
        f.particles.position[2][0] = -1.0f;
        const std::vector<StripVertex> v = f.Write();
        bytes = f.bytes;
        return v;
    };
    std::vector<uint8_t> plainBytes, litBytes;
    const std::vector<StripVertex> plain = write(false, plainBytes);
    const std::vector<StripVertex> lit = write(true, litBytes);
    ASSERT_EQ(10u, lit.size()) << "3 + 2 + 2 + 3";
    ASSERT_EQ(plain.size(), lit.size());
    for (size_t i = 0; i < lit.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&plain[i], &lit[i], sizeof(StripVertex))) << "vertex " << i << " as the unlit strip has it";
    const auto tangent = [&](size_t vertex) {
        std::array<float, 4> t;
        std::memcpy(t.data(), litBytes.data() + vertex * kStripLitVertexStride + 36, sizeof(t));
        return t;
    };
    // The vertices of points 0 to 3 and the segment (ending at point k) whose direction
    // they carry: S[min(j + 1, 3)].
    const std::vector<std::vector<size_t>> points = { { 0, 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8, 9 } };
    for (size_t j = 0; j < points.size(); ++j)
        for (size_t vertex : points[j])
            EXPECT_EQ(tangent(points[j][0]), tangent(vertex)) << "point " << j << " vertex " << vertex;
    EXPECT_NE(tangent(0), tangent(3)) << "the head takes segment 1, point 1 segment 2";
    EXPECT_NE(tangent(3), tangent(5)) << "point 1 takes segment 2, point 2 segment 3";
    EXPECT_EQ(tangent(5), tangent(7)) << "the last two points both take the last segment";
    EXPECT_EQ(1.0f, tangent(0)[3]);
}

TEST(ParticleTrailProperties, AnimatedWritesKeepTheirRangesAndColoursGoStraightIn)
{
    struct Case
    {
        int index;
        float value;
        float read;
    };
    const Case cases[] = {
        { 0, 0.0005f, 0.0f }, // near 0 is off
        { 0, -1.0f, 1.0f },
        { 1, 1.5f, 1.0f },
        { 1, -0.2f, 0.0f },
        { 2, 2.0f, 1.0f },   // a point's life is at most its particle's
        { 3, -1.0f, 0.0f },
        { 4, -1.0f, 0.0f },
        { 7, 1.0f, 1.0f },
        { 13, 0.25f, 0.25f }, // colour over lifetime, max red
        { 17, -2.0f, 0.0f },
        { 17, 1e9f, 1e9f },   // no upper bound on the width
        { 26, 3.0f, 3.0f },   // colour over the trail, max alpha, unchecked
    };
    TrailModule trail;
    for (const Case& c : cases)
    {
        trail.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.read, trail.GetAnimatedProperty(c.index)) << TrailModule::GetAnimatedPropertyName(c.index) << " " << c.value;
    }
    EXPECT_EQ(0.25f, trail.colorOverLifetime.GetMaxColor().r);
    EXPECT_EQ(1.0f, trail.colorOverLifetime.GetMinColor().r) << "the other colour untouched";
    EXPECT_STREQ("TrailModule.colorOverTrail.maxColor.a", TrailModule::GetAnimatedPropertyName(26));
    EXPECT_EQ(nullptr, TrailModule::GetAnimatedPropertyName(27));
    dynamic_array<ParticleModuleProperty> properties(kMemTempAlloc);
    TrailModule::RegisterAnimatedProperties(properties);
    ASSERT_EQ(27u, properties.size());
    EXPECT_TRUE(properties[5].isBoolean);
    EXPECT_FALSE(properties[9].isBoolean);
}
