/*
 * Tests how particle settings take their defaults, keep dependent fields consistent, advance
 * playback time, clamp values on transfer and upgrade older data. Two local records drive the
 * serialization tests: one wraps the real settings at version 5, the other writes the field layout
 * of earlier versions. The clamp test reads the same bytes directly and through a type tree, while
 * the upgrade test reads only through a tree built from the older record. Expected values sit in
 * case tables, so a change to a limit or an upgrade rule needs its rows changed too.
 */
#include "Modules/particles/ParticleSystemSettings.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The settings inline in a component's data of the given version.
struct StoredSettings
{
    int32_t version = 5;
    ParticleSystemSettings settings;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Set before the settings transfer, so that the version is known by the time their fields
        // are handled.
        transfer.SetVersion(version);
        settings.Transfer(transfer);
    }
};

// A hand-made older form: the fields an old file holds, with their old types.
struct OldSettings
{
    int32_t version = 1;
    float lengthInSec = 5.0f;
    float simulationSpeed = 1.0f;
    // Differs from the current default delay of 0, so a delay lost in the upgrade shows up.
    float startDelay = 2.5f;
    bool moveWithTransform = true;
    int32_t randomSeed = 0;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(lengthInSec, "lengthInSec");
        transfer.Transfer(simulationSpeed, "simulationSpeed");
        // The plain float delay is written for version 1 only; the version 3 and 4 cases leave the
        // field out altogether.
        if (version <= 1)
            transfer.Transfer(startDelay, "startDelay");
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        // The bool takes one byte, so padding is needed before the four-byte seed.
        transfer.Align();
        transfer.Transfer(randomSeed, "randomSeed");
    }
};

ParticleSystemSettings ReadOld(OldSettings& old)
{
    StoredSettings read;
    // The default is 1 and the version 1 upgrade gives 2. Starting from 0 therefore tells a kept
    // value apart from both a default and an upgraded one.
    read.settings.scalingMode = 0;
    // Tree and bytes both come from the old record, so they agree on its layout, including the
    // bool that the current settings hold as an integer.
    ReadThroughTree(read, "ParticleSystem", GenerateTree(old, "ParticleSystem"), WriteDirect(old));
    return read.settings;
}
}

TEST(ParticleSystemSettings, DefaultsConsistencyAndCycleTime)
{
    ParticleSystemSettings settings;
    EXPECT_EQ(5.0f, settings.lengthInSec);
    EXPECT_EQ(1.0f, settings.simulationSpeed);
    EXPECT_TRUE(settings.looping);
    EXPECT_TRUE(settings.playOnAwake);
    EXPECT_EQ(0, settings.moveWithTransform);
    EXPECT_EQ(1, settings.scalingMode);
    EXPECT_EQ(0, settings.stopAction);
    EXPECT_EQ(kMinMaxCurveConstant, settings.startDelay.GetMode());
    EXPECT_EQ(0.0f, settings.startDelay.GetScalar());

    // A non-zero delay lets the two checks differ: without looping, prewarm is cleared and the
    // delay stays 1; with looping, prewarm stays and the delay becomes 0.
    settings.startDelay.Reset(kMinMaxCurveConstant, 1.0f);
    settings.looping = 0;
    settings.prewarm = 1;
    settings.CheckConsistency();
    EXPECT_FALSE(settings.prewarm);
    EXPECT_EQ(1.0f, settings.startDelay.GetScalar());
    settings.looping = 1;
    settings.prewarm = 1;
    settings.CheckConsistency();
    EXPECT_TRUE(settings.prewarm);
    EXPECT_EQ(0.0f, settings.startDelay.GetScalar());

    struct Case
    {
        bool looping;
        float time, dt, expected;
        int32_t loops;
    };
    // With a length of 2, 1.5 + 3.0 gives 4.5. Looping takes off one length per call, leaving 2.5
    // and one loop, not 0.5 and two. Without looping the time stops at 2.0.
    const Case cases[] = {
        { true, 1.5f, 3.0f, 2.5f, 1 },
        { false, 1.5f, 3.0f, 2.0f, 0 },
        { true, 0.5f, 1.0f, 1.5f, 0 },
    };
    for (const Case& c : cases)
    {
        settings.lengthInSec = 2.0f;
        settings.looping = c.looping;
        ParticleCycleState state;
        state.playbackTime = c.time;
        settings.AdvanceCycleTime(state, c.dt);
        EXPECT_FLOAT_EQ(c.expected, state.playbackTime) << c.looping << " " << c.dt;
        EXPECT_EQ(c.loops, state.loopCount);
    }
}

TEST(ParticleSystemSettings, TransfersClampAfterEveryFieldAndRoundTrip)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float length, speed;
        int32_t stopAction, space, scaling;
        float delay;
        float expectedLength, expectedSpeed;
        int32_t expectedStop, expectedSpace, expectedScaling;
    };
    // Rows one and two push values past the limits: length 0.0001 to 100000, speed 0 to 100, stop
    // action 0 to 3, space and scaling 0 to 2.
    const Case cases[] = {
        { 0.0f, -1.0f, 7, 3, -2, -1.0f, 0.0001f, 0.0f, 3, 2, 0 },
        { 1e9f, 200.0f, -4, -1, 5, 2.0f, 100000.0f, 100.0f, 0, 0, 2 },
        // Values that are not numbers are out of every range: they take the lower end.
        { kNaN, kNaN, 1, 1, 1, kNaN, 0.0001f, 0.0f, 1, 1, 1 },
    };
    for (const Case& c : cases)
    {
        StoredSettings stored;
        stored.settings.lengthInSec = c.length;
        stored.settings.simulationSpeed = c.speed;
        stored.settings.stopAction = c.stopAction;
        stored.settings.moveWithTransform = c.space;
        stored.settings.scalingMode = c.scaling;
        stored.settings.startDelay.Reset(kMinMaxCurveConstant, c.delay);
        const std::vector<uint8_t> bytes = WriteDirect(stored);
        // The write wrote the stored values and clamped the record afterwards.
        EXPECT_EQ(c.expectedStop, stored.settings.stopAction);
        EXPECT_EQ(c.expectedLength, stored.settings.lengthInSec);
        int32_t writtenStop = 0;
        // Eight bytes precede stopAction in the written data. The raw 7 or -4 must still be there,
        // which proves clamping came after the write.
        std::memcpy(&writtenStop, bytes.data() + 8, 4);
        EXPECT_EQ(c.stopAction, writtenStop);

        StoredSettings direct;
        ReadDirect(direct, bytes);
        StoredSettings tree;
        // The bytes still hold the unclamped values, so both readers have to clamp for themselves.
        ReadThroughTree(tree, "ParticleSystem", GenerateTree(stored, "ParticleSystem"), bytes);
        for (const StoredSettings* read : { &direct, &tree })
        {
            EXPECT_EQ(c.expectedLength, read->settings.lengthInSec);
            EXPECT_EQ(c.expectedSpeed, read->settings.simulationSpeed);
            EXPECT_EQ(c.expectedStop, read->settings.stopAction);
            EXPECT_EQ(c.expectedSpace, read->settings.moveWithTransform);
            EXPECT_EQ(c.expectedScaling, read->settings.scalingMode);
            // A NaN delay fails this comparison too, so the third row also proves that it was
            // replaced.
            EXPECT_LE(0.0f, read->settings.startDelay.GetScalar());
        }
        // Once clamped, the record writes what it reads.
        EXPECT_EQ(WriteDirect(stored), WriteDirect(direct));
    }
}

TEST(ParticleSystemSettings, OlderVersionsAreUpgraded)
{
    OldSettings v1;
    const ParticleSystemSettings fromV1 = ReadOld(v1);
    EXPECT_EQ(kMinMaxCurveConstant, fromV1.startDelay.GetMode());
    EXPECT_EQ(2.5f, fromV1.startDelay.GetScalar());
    EXPECT_EQ(2, fromV1.scalingMode);

    struct Case
    {
        int32_t version;
        bool local;
        int32_t seed;
        int32_t expectedSpace, expectedSeed;
        bool expectedAuto;
    };
    // The old flag maps inverted: true becomes space 0, false becomes 1. In version 3 the seed
    // decides autoRandomSeed: 1234 turns it off, 0 leaves it on. In version 4 a seed of 7 has no
    // such effect.
    const Case cases[] = {
        { 4, true, 7, 0, 7, true },
        { 4, false, 7, 1, 7, true },
        { 3, true, 1234, 0, 1234, false },
        { 3, true, 0, 0, 0, true },
    };
    for (const Case& c : cases)
    {
        OldSettings old;
        old.version = c.version;
        old.moveWithTransform = c.local;
        old.randomSeed = c.seed;
        ParticleSystemSettings read = ReadOld(old);
        EXPECT_EQ(c.expectedSpace, read.moveWithTransform) << c.version;
        EXPECT_EQ(c.expectedSeed, read.randomSeed) << c.version;
        EXPECT_EQ(c.expectedAuto, read.autoRandomSeed != 0) << c.version;
        // Later versions keep the scaling mode they do not store.
        EXPECT_EQ(0, read.scalingMode) << c.version;
    }
}
