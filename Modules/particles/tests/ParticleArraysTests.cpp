/*
 * Checks how the particle arrays add, resize, drop and copy their streams, without a game object
 * or a particle system around them. Populations are built through Add, which runs an emission in
 * its required order: BeginAddParticles grants a number and a start slot, Fill writes the granted
 * slots, and EndAddParticles closes the gap and settles the count. The x position serves as a
 * particle's identity, so a lost or misplaced particle shows up in a later read. Optional streams
 * are switched on, off and on again around such populations, and their sizes, capacities and fill
 * values are compared afterwards.
 */
#include "Modules/particles/ParticleArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Particles numbered by their x position.
void Fill(ParticleArrays& particles, size_t first, size_t count, float base)
{
    for (size_t i = 0; i < count; ++i)
        particles.position[0][first + i] = base + float(i);
}

// Adds count particles numbered from base through the emission protocol; returns the
// number granted.
size_t Add(ParticleArrays& particles, size_t count, int32_t limit, float base, size_t* startOut = nullptr, size_t* oldOut = nullptr)
{
    // BeginAddParticles takes the wanted number in granted and lowers it to what the limit leaves:
    // 5 live particles, 10 wanted and a limit of 9 grant 4.
    size_t granted = count;
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(granted, oldCount, limit);
    // The slots are written between the two calls, from the start that was handed out and not from
    // the old count. EndAddParticles may move them, so start need not index a new particle
    // afterwards.
    Fill(particles, start, granted, base);
    if (startOut != nullptr)
        *startOut = start;
    if (oldOut != nullptr)
        *oldOut = oldCount;
    particles.EndAddParticles(start, oldCount, granted);
    return granted;
}
}

TEST(ParticleArrays, AdditionsFillWholeGroupsAndCloseTheGap)
{
    // start is the kept count rounded up to a multiple of four, and oldCount is the kept count
    // itself. With 5 live and 3 requested, the new particles are written at 8, 9 and 10 and end up
    // in slots 5, 6 and 7, for a final count of 8.
    struct Case
    {
        const char* name;
        size_t live, requested;
        int32_t limit;
        size_t granted, start, oldCount, finalCount;
    };
    // A limit below the live count also drops particles: with 100 live and a limit of 50 nothing
    // is granted, the start is 52 and the first 50 remain.
    const Case cases[] = {
        { "three after five", 5, 3, 1000, 3, 8, 5, 8 },
        { "five after five", 5, 5, 1000, 5, 8, 5, 10 },
        { "aligned count", 8, 3, 1000, 3, 8, 8, 11 },
        { "cut to the room left", 5, 10, 9, 4, 8, 5, 9 },
        { "no room", 9, 10, 9, 0, 12, 9, 9 },
        { "limit lowered below the count", 100, 10, 50, 0, 52, 50, 50 },
        { "empty", 0, 3, 1000, 3, 0, 0, 3 },
        { "negative limit", 0, 3, -1, 0, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        ParticleArrays particles;
        // The first addition runs under a limit far above its count, so that c.limit acts on the
        // second addition alone.
        Add(particles, c.live, 100000, 0.0f);
        ASSERT_EQ(c.live, particles.GetParticleCount()) << c.name;
        size_t start = 0, oldCount = 0;
        // New particles are numbered from 100, above the first population, whose numbers end at 99
        // in the largest case.
        EXPECT_EQ(c.granted, Add(particles, c.requested, c.limit, 100.0f, &start, &oldCount)) << c.name;
        EXPECT_EQ(c.start, start) << c.name;
        EXPECT_EQ(c.oldCount, oldCount) << c.name;
        ASSERT_EQ(c.finalCount, particles.GetParticleCount()) << c.name;
        EXPECT_EQ(0u, particles.GetCapacity() % 32) << c.name;
        // The kept particles are the first ones, the new ones follow in some order.
        std::vector<float> added;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float x = particles.position[0][i];
            if (i < c.oldCount)
                EXPECT_EQ(float(i), x) << c.name << " " << i;
            else
                added.push_back(x);
        }
        // Closing the gap may reorder the new particles, so they are compared sorted. A lost or
        // doubled one still breaks the run 100, 101 and so on.
        std::sort(added.begin(), added.end());
        ASSERT_EQ(c.granted, added.size()) << c.name;
        for (size_t i = 0; i < added.size(); ++i)
            EXPECT_EQ(100.0f + float(i), added[i]) << c.name;
    }
}

TEST(ParticleArrays, OptionalStreamsFollowTheCountAndTheirDefaults)
{
    ParticleArrays particles;
    Add(particles, 6, 1000, 0.0f);
    // The sizes differ between particles, so that a z size taken from the wrong particle's x size
    // would show below.
    for (size_t i = 0; i < 6; ++i)
        particles.startSize[0][i] = 0.5f + float(i);
    EXPECT_TRUE(particles.axisOfRotation[0].empty());

    particles.EnsureAxisOfRotation();
    particles.EnsureAngularVelocity();
    particles.Ensure3DSize();
    particles.EnsureCurrentSize();
    // Index 1 selects customData2. customData1 belongs to index 0 and has to stay empty, which is
    // checked after the loop.
    particles.EnsureCustomData(1);
    // A count above the two accumulators is cut to 2.
    particles.SetEmitAccumulatorCount(5);
    particles.EnsureLightBits();
    EXPECT_EQ(2, particles.emitAccumulatorCount);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(0.0f, particles.axisOfRotation[0][i]);
        EXPECT_EQ(1.0f, particles.axisOfRotation[1][i]);
        EXPECT_EQ(particles.startSize[0][i], particles.startSize[2][i]);
        EXPECT_EQ(0.0f, particles.currentSize[1][i]);
        EXPECT_EQ(0.0f, particles.customData2[3][i]);
        EXPECT_FALSE(ParticleArrays::GetBit(particles.lightBits, i));
    }
    EXPECT_TRUE(particles.customData1[0].empty());
    // 3D rotation adds the x and y angular velocities the angular streams need.
    particles.Ensure3DRotation();
    EXPECT_EQ(6u, particles.angularVelocity[0].size());
    EXPECT_EQ(6u, particles.rotation[1].size());

    // Growth keeps the values and clears new bits, even of slots that held a set bit.
    ParticleArrays::SetBit(particles.lightBits, 5, true);
    // The shrink cuts off slot 5 with its bit set, and the growth to 40 covers it again. Without
    // clearing, the new particle 5 would inherit the flag of the old one.
    particles.Resize(5);
    particles.Resize(40);
    EXPECT_EQ(40u, particles.axisOfRotation[2].size());
    EXPECT_EQ(40u, particles.emitAccumulator[1].size());
    EXPECT_FALSE(ParticleArrays::GetBit(particles.lightBits, 5));
    EXPECT_EQ(0.0f, particles.customData2[0][39]);
    EXPECT_EQ(4.0f, particles.position[0][4]);

    particles.SetBit(particles.lightBits, 3, true);
    // The destination comes first: slot 30 receives particle 3, its light bit included.
    particles.CopyParticle(30, 3);
    EXPECT_EQ(3.0f, particles.position[0][30]);
    EXPECT_TRUE(ParticleArrays::GetBit(particles.lightBits, 30));

    particles.Disable3DSize();
    EXPECT_TRUE(particles.startSize[1].empty());
    // A resize must leave a stream that is switched off empty, while the x size follows the count.
    particles.Resize(8);
    EXPECT_TRUE(particles.startSize[1].empty());
    EXPECT_EQ(8u, particles.startSize[0].size());

    // The trigger lists are not sized by the particle count, so Clear has to empty them
    // separately.
    particles.triggerLists[2].push_back(1);
    particles.Clear();
    EXPECT_EQ(0u, particles.GetParticleCount());
    EXPECT_EQ(0u, particles.axisOfRotation[1].size());
    EXPECT_TRUE(particles.triggerLists[2].empty());
}

// A stream switched on while particles live gives each of them its fill value, whatever
// the particle's other streams hold or the stream held before it was dropped.
TEST(ParticleArrays, StreamsSwitchedOnLateStartFromTheirFillValues)
{
    ParticleArrays particles;
    Add(particles, 6, 1000, 0.0f);
    // A start size of 2 gives a wrong fill away: a current size copied from it would read 2 and
    // not 0.
    for (size_t i = 0; i < 6; ++i)
        particles.startSize[0][i] = 2.0f;

    // Spinning particles stop on every axis when their rotation goes 3D.
    particles.EnsureAngularVelocity();
    for (size_t i = 0; i < 6; ++i)
        particles.angularVelocity[2][i] = 5.0f;
    particles.Ensure3DRotation();

    // The current size is 0 until a size-changing module writes it, with or without
    // per-axis sizes.
    ParticleArrays spatial;
    Add(spatial, 6, 1000, 0.0f);
    for (size_t i = 0; i < 6; ++i)
        spatial.startSize[0][i] = 2.0f;
    spatial.Ensure3DSize();
    particles.EnsureCurrentSize();
    spatial.EnsureCurrentSize();
    for (size_t i = 0; i < 6; ++i)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(0.0f, particles.angularVelocity[axis][i]) << "axis " << axis << " of " << i;
            EXPECT_EQ(0.0f, spatial.currentSize[axis][i]) << "axis " << axis << " of " << i;
        }
        EXPECT_EQ(0.0f, particles.currentSize[0][i]) << i;
    }

    // The accumulator count goes down as well as up; a second accumulator that comes
    // back holds 0 for every particle, also for slots added while it was gone.
    particles.SetEmitAccumulatorCount(2);
    for (size_t i = 0; i < 6; ++i)
        particles.emitAccumulator[1][i] = 0.75f;
    particles.SetEmitAccumulatorCount(1);
    EXPECT_EQ(1, particles.emitAccumulatorCount);
    // The -1 marks the field, so the 0 expected below must have been written by the copy, although
    // the second accumulator is off. One record is read, from particle 5, the last one.
    ParticleSystemParticle record {};
    record.emitAccumulator[1] = -1.0f;
    particles.CopyToParticleRecords(&record, 1, 5);
    EXPECT_EQ(0.0f, record.emitAccumulator[1]);
    // Slots 6 to 8 are added while the second accumulator is off, and the count then passes
    // through 0. The 0.75 written to the first six slots must not reappear when it returns.
    particles.Resize(9);
    particles.SetEmitAccumulatorCount(0);
    EXPECT_EQ(0, particles.emitAccumulatorCount);
    particles.SetEmitAccumulatorCount(2);
    ASSERT_EQ(9u, particles.emitAccumulator[1].size());
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(0.0f, particles.emitAccumulator[1][i]) << i;
}

// The lifetimes of the script record against the stored age and inverse lifetime.
TEST(ParticleArrays, RecordLifetimesFollowTheAgeAndTheStartLifetime)
{
    // Read: remaining = (1 - 0.01 x age) / inverse, to the last bit; age / 100 differs
    // in it for these ages.
    struct Read
    {
        float age, inverse, remaining, start;
    };
    // For age 30 and inverse 0.5 the remaining time is (1 - 0.3) / 0.5, about 1.4, and the start
    // lifetime is 1 / 0.5 = 2. Hexadecimal literals name the exact float, since EXPECT_EQ allows
    // no tolerance.
    const Read reads[] = {
        { 30.0f, 0.5f, 0x1.666668p+0f, 2.0f },
        { 9.0f, 0.5f, 0x1.d1eb86p+0f, 2.0f },
        { 0.0f, 0.25f, 4.0f, 4.0f },
    };
    for (const Read& c : reads)
    {
        ParticleArrays particles;
        Add(particles, 1, 1000, 0.0f);
        particles.agePercent[0] = c.age;
        particles.invStartLifetime[0] = c.inverse;
        ParticleSystemParticle record {};
        particles.CopyToParticleRecords(&record, 1, 0);
        EXPECT_EQ(c.remaining, record.remainingLifetime) << "age " << c.age;
        EXPECT_EQ(c.start, record.startLifetime) << "age " << c.age;
    }

    // Written: age = (start - remaining) / start x 100, except that a start lifetime of
    // 0 or +infinity has age 0. Other non-finite lifetimes are not such an exception.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // nanAge marks results that need isnan, because NaN compares unequal even to itself; age is
    // not read for them.
    struct Write
    {
        const char* name;
        float start, remaining;
        bool nanAge;
        float age;
    };
    // A start of 4 with 3 remaining gives (4 - 3) / 4 x 100 = 25. For -infinity the quotient is
    // infinity over infinity, which is NaN, and a NaN start carries through.
    const Write writes[] = {
        { "quarter gone", 4.0f, 3.0f, false, 25.0f },
        { "zero", 0.0f, 1.0f, false, 0.0f },
        { "+infinity", inf, 1.0f, false, 0.0f },
        { "-infinity", -inf, 1.0f, true, 0.0f },
        { "NaN", nan, 1.0f, true, 0.0f },
    };
    for (const Write& c : writes)
    {
        ParticleArrays particles;
        Add(particles, 1, 1000, 0.0f);
        ParticleSystemParticle record {};
        record.startLifetime = c.start;
        record.remainingLifetime = c.remaining;
        particles.SetFromParticleRecords(&record, 1, 0);
        if (c.nanAge)
            EXPECT_TRUE(std::isnan(particles.agePercent[0])) << c.name << ": " << particles.agePercent[0];
        else
            EXPECT_EQ(c.age, particles.agePercent[0]) << c.name;
    }
}

TEST(ParticleArrays, PerAxisStreamsSwitchedOffKeepTheirMemoryAndComeBackFresh)
{
    ParticleArrays particles;
    Add(particles, 6, 1000, 0.0f);
    particles.EnsureAngularVelocity();
    particles.Ensure3DRotation();
    particles.Ensure3DSize();
    // The values differ from what the streams must hold after coming back: 1 and 2 against 0, and
    // a z size of 4 against the x size of 3.
    for (size_t i = 0; i < 6; ++i)
    {
        particles.rotation[0][i] = 1.0f;
        particles.angularVelocity[1][i] = 2.0f;
        particles.startSize[0][i] = 3.0f;
        particles.startSize[2][i] = 4.0f;
    }
    particles.Disable3DRotation();
    particles.Disable3DSize();
    // Size 0 at unchanged capacity shows that switching off drops the values and keeps the
    // allocation.
    for (const ParticleArrays::FloatStream* stream : { &particles.rotation[0], &particles.angularVelocity[1], &particles.startSize[2] })
    {
        EXPECT_EQ(0u, stream->size());
        EXPECT_EQ(particles.GetCapacity(), stream->capacity());
    }
    particles.Ensure3DRotation();
    particles.Ensure3DSize();
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(0.0f, particles.rotation[0][i]) << i;
        EXPECT_EQ(0.0f, particles.angularVelocity[1][i]) << i;
        EXPECT_EQ(3.0f, particles.startSize[2][i]) << i;
    }
}

TEST(ParticleArrays, SwitchingCollisionEventsOffEmptiesTheirList)
{
    ParticleArrays particles;
    Add(particles, 2, 1000, 0.0f);
    particles.SetEmitBitsAndCollisionEvents(true);
    particles.collisionEvents.push_back(CollisionEventRecord {});
    particles.SetEmitBitsAndCollisionEvents(true);
    EXPECT_EQ(1u, particles.collisionEvents.size()) << "switched on again: kept";
    // Only the change to false empties the list. Its capacity has to survive, as the check for at
    // least 1 shows.
    particles.SetEmitBitsAndCollisionEvents(false);
    EXPECT_EQ(0u, particles.collisionEvents.size());
    EXPECT_LE(1u, particles.collisionEvents.capacity());
    EXPECT_EQ(0, particles.collisionEventsOn);
}

TEST(ParticleArrays, ResizeGrowsTheStreamsToExactlyTheCount)
{
    ParticleArrays particles;
    Add(particles, 6, 1000, 0.0f);
    particles.EnsureCustomData(0);
    // Emission rounds the capacity up to 32 slots even for six particles. Resize does not round:
    // 40 gives 40, not 64.
    ASSERT_EQ(32u, particles.GetCapacity());
    particles.Resize(40);
    EXPECT_EQ(40u, particles.GetCapacity());
    EXPECT_EQ(40u, particles.customData1[3].capacity());
    EXPECT_EQ(40u, particles.agePercent.capacity());
}

TEST(ParticleArrays, CustomDataCopiesAtMostTheParticleCount)
{
    ParticleArrays particles;
    Add(particles, 3, 1000, 0.0f);
    const float values[5 * 4] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
    // The return value is the number of particles copied, the smaller of 5 and the 3 that live.
    // Index 2 names no stream and copies nothing.
    EXPECT_EQ(3u, particles.SetCustomData(values, 0, 5));
    EXPECT_EQ(0u, particles.SetCustomData(values, 2, 5));
    float out[5 * 4] = {};
    EXPECT_EQ(2u, particles.GetCustomData(out, 0, 2));
    // Two particles are eight floats, so out[7] is the last one written and out[8] keeps its 0.
    EXPECT_EQ(8.0f, out[7]);
    EXPECT_EQ(0.0f, out[8]);
    // A stream nobody wrote reads as zeros.
    EXPECT_EQ(3u, particles.GetCustomData(out, 1, 5));
    // out[0] held 1 from the first stream, so this 0 must have been written by the second read.
    EXPECT_EQ(0.0f, out[0]);
}

TEST(ParticleArrays, EstimateReservesAreBoundedAndWhole)
{
    // below is atLeast + 1, so the two checks together leave one value for the reserve when both
    // capacities agree.
    struct Case
    {
        size_t estimate;
        int32_t limit;
        size_t atLeast, below;
    };
    // 100 is cut to the limit of 70 and rounded up to 96, three groups of 32. The estimate of
    // 200000 stops at 50016, which is 1563 x 32, although its limit is a million: there is a bound
    // besides the limit.
    const Case cases[] = {
        { 10, 1000, 32, 33 },
        { 100, 70, 96, 97 },
        { 200000, 1000000, 50016, 50017 },
        // A negative limit taken as unsigned does not bound it.
        { 33, -1, 64, 65 },
    };
    for (const Case& c : cases)
    {
        ParticleArrays particles;
        particles.ReserveForEstimate(c.estimate, c.limit);
        EXPECT_GE(particles.GetCapacity(), c.atLeast) << c.estimate;
        EXPECT_LT(particles.agePercent.capacity(), c.below) << c.estimate;
        EXPECT_EQ(0u, particles.GetParticleCount());
    }
}

TEST(ParticleArrays, TheLastReferenceIsReportedOnce)
{
    // A new object counts as referenced once, so one AddReference takes two removals to undo. The
    // object lives on the stack, and RemoveReference merely reports that the last reference is
    // gone.
    ParticleArrays particles;
    particles.AddReference();
    EXPECT_FALSE(particles.RemoveReference());
    EXPECT_TRUE(particles.RemoveReference());
}
