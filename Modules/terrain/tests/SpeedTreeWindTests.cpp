// SpeedTree wind: the stored parameters, the evaluation into the fifteen shader vectors
// and the driver that hands trees their shared or local wind.
#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Drives the wind with times passed in by hand, so that phases, strengths and transition ends can
// be worked out beforehand. The tests on a bare wind typically set its clock with one Advance,
// change direction, strength or parameters, advance again and read the shader vectors or the
// fields behind them. The driver tests alternate Update, the per-frame stage, with
// GetWindAndPhases, the request of one tree. A request between two updates puts an asset's shared
// wind in use, and the next update then advances it. Wind counts are compared with a count taken
// earlier in the same test, never with a fixed number.
std::vector<float> Vector(const SpeedTreeWind& wind, int32_t vector)
{
    // Four floats make one vector, so vector 2 starts at float 8.
    const float* c = wind.GetShaderConstants() + vector * 4;
    return {c[0], c[1], c[2], c[3]};
}

// The first value of a sheet's property, as floats.
std::vector<float> SheetValue(const ShaderPropertySheet& sheet, int32_t name, ShaderPropertyType type)
{
    // The lookup needs both name and type to match; a miss gives an empty vector, which is unequal
    // to any expected value list.
    const int32_t index = sheet.FindProperty(name, type);
    if (index < 0)
        return {};
    std::vector<float> value(type == kShaderPropFloat ? 1 : 4);
    std::memcpy(value.data(), sheet.GetValue(index), value.size() * sizeof(float));
    return value;
}

// The asset is reset but not awake. The caller owns it and must end it with
// DestroyObjectImmediate; the driver fixture's Asset() does the awake and keeps it for TearDown.
SpeedTreeWindAsset* MakeAsset()
{
    auto* asset = static_cast<SpeedTreeWindAsset*>(Object::Produce(&SpeedTreeWindAsset::s_TypeRecord, &SpeedTreeWindAsset::s_TypeRecord, 0,
        kMemBaseObject, CreationMode::Default));
    asset->Reset();
    return asset;
}

TEST(SpeedTreeWindTest, SwitchedOffTheConstantsAreNeutralAndKeepTheAnchorLength)
{
    SpeedTreeWind wind;
    // The anchor vector's fourth float is its length, the one value here that a switched-off
    // evaluation must carry over.
    wind.m_Constants[kWindBranchAnchor * 4 + 3] = 7.0f;
    // A stale value the evaluation has to clear; without it the zero check on kWindBranch could
    // pass on untouched memory.
    wind.m_Constants[kWindBranch * 4] = 3.0f;
    wind.Advance(false, 2.0);
    EXPECT_EQ(std::vector<float>({1, 0, 0, 0}), Vector(wind, kWindVector));
    EXPECT_EQ(std::vector<float>({0, 0, 1, 1}), Vector(wind, kWindGlobal));
    EXPECT_EQ(std::vector<float>({0, 0, 1, 0}), Vector(wind, kWindLeaf1Ripple));
    EXPECT_EQ(std::vector<float>({0, 0, 1, 0}), Vector(wind, kWindLeaf2Ripple));
    EXPECT_EQ(std::vector<float>({0, 0, 0, 1}), Vector(wind, kWindFrondRipple));
    EXPECT_EQ(std::vector<float>({0, 0, 0, 7}), Vector(wind, kWindBranchAnchor));
    EXPECT_EQ(std::vector<float>({0, 0, 0, 0}), Vector(wind, kWindBranch));
    // The clock moves on even while the wind is off.
    EXPECT_EQ(2.0, wind.m_LastTime);
}

// A quarter turn ends after 1.875 s, a half turn after 2.5 s through the zero halfway
// direction; the same target again starts nothing.
TEST(SpeedTreeWindTest, DirectionTransitionsTakeTheirResponseTimes)
{
    struct Case
    {
        Vector3f direction;
        double end;
    };
    // Both turns start from (1, 0, 0) at time 10: the quarter turn to +z ends at 10 + 1.875 =
    // 11.875, the half turn to -x at 10 + 2.5 = 12.5.
    for (const Case& c : {Case{Vector3f(0, 0, 1), 11.875}, Case{Vector3f(-1, 0, 0), 12.5}})
    {
        SpeedTreeWind wind;
        // Sets the wind's clock to 10, which the direction change below takes as the start of its
        // transition.
        wind.Advance(true, 10.0);
        wind.SetDirectionAndStrength(c.direction, 0.0f);
        EXPECT_DOUBLE_EQ(10.0, wind.m_DirectionStart);
        EXPECT_DOUBLE_EQ(c.end, wind.m_DirectionEnd);
        // Halfway is 10.9375 for the quarter turn and 11.25 for the half turn, both strictly
        // inside the transition.
        wind.Advance(true, (10.0 + c.end) / 2.0);
        EXPECT_TRUE(wind.IsInTransition());
        // The end time itself already counts as finished, and the direction must have arrived at
        // its target by then.
        wind.Advance(true, c.end);
        EXPECT_FALSE(wind.IsInTransition());
        EXPECT_NEAR(c.direction.x, Vector(wind, kWindVector)[0], 1e-6f);
        EXPECT_NEAR(c.direction.z, Vector(wind, kWindVector)[2], 1e-6f);
        wind.SetDirectionAndStrength(c.direction, 0.0f);
        EXPECT_DOUBLE_EQ(c.end, wind.m_DirectionEnd) << "the same target starts no new transition";
    }
    SpeedTreeWind opposite;
    opposite.Advance(true, 0.0);
    opposite.SetDirectionAndStrength(Vector3f(-1, 0, 0), 0.0f);
    // (1, 0, 0) and (-1, 0, 0) cancel out, so the halfway vector must be exactly zero and not the
    // NaN that normalizing a zero length could give.
    EXPECT_EQ(0.0f, Magnitude(opposite.m_MidDirection));
}

// Strength 1 reads the last table entry, 0.5 halfway between entries 4 and 5; an empty
// strength interval (response 0) takes the new strength at once.
TEST(SpeedTreeWindTest, StrengthSamplesTheTablesAndAnEmptyIntervalTakesTheNewStrength)
{
    struct Case
    {
        float strength;
        float expected;
    };
    // With ten entries, strength s reads position 9 * s: 0.5 gives 4.5, between 40 and 50, so 45.
    // Strength 2 is held to 1 and reads entry 9, 90.
    for (const Case& c : {Case{1.0f, 90.0f}, Case{0.5f, 45.0f}, Case{2.0f, 90.0f}, Case{0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.strength);
        SpeedTreeWind wind;
        SParams& p = wind.GetParams();
        // Without this the strength would still be on its way to the target at the next
        // evaluation, and the table samples would not be those of c.strength.
        p.m_fStrengthResponse = 0.0f;
        for (int32_t j = 0; j < 10; ++j)
        {
            p.m_afGlobalDistance[j] = float(10 * j);
            // Oscillator 0 gets the same table as its rate, so one expected number serves both the
            // distance and the phase check.
            p.m_afOscillation[0][j] = float(10 * j);
        }
        // Sets the clock to 0, so that the evaluation at 0.5 has a step of exactly half a second.
        wind.Advance(true, 0.0);
        wind.SetDirectionAndStrength(Vector3f(1, 0, 0), c.strength);
        wind.Advance(true, 0.5);
        EXPECT_FLOAT_EQ(c.expected, Vector(wind, kWindGlobal)[1]);
        // The wind vector's fourth float is the strength after clamping, so the case 2.0 shows up
        // as 1.
        EXPECT_FLOAT_EQ(std::fmin(std::fmax(c.strength, 0.0f), 1.0f), Vector(wind, kWindVector)[3]);
        // Oscillator 0 ran at the sampled rate for the half second.
        EXPECT_FLOAT_EQ(c.expected * 0.5f, Vector(wind, kWindGlobal)[0]);
    }
}

TEST(SpeedTreeWindTest, TheFirstEvaluationHasNoStepAndAZeroRateNoSharpness)
{
    SpeedTreeWind wind;
    // The whole row is 4, so the sampled rate is 4 whatever the strength.
    for (float& rate : wind.GetParams().m_afOscillation[3])
        rate = 4.0f;
    wind.SetGustingEnabled(true);
    // So high a frequency that the single half-second step further down is enough to start a gust.
    wind.SetGustFrequency(1000.0f);
    wind.Advance(true, 5.0);
    // Taking the time 5.0 itself as the step would give a phase of 4 * 5 = 20 here.
    EXPECT_EQ(0.0f, wind.m_Phases[3]);
    EXPECT_EQ(0.0f, wind.m_Gust) << "no gust while the step is 0";
    EXPECT_EQ(0.0, wind.m_GustEnd);
    EXPECT_EQ(0.0f, Vector(wind, kWindLeaf1Twitch)[1]) << "oscillator 5's rate is 0";
    wind.Advance(true, 5.5);
    // Rate 4 over the step from 5.0 to 5.5 gives 2.
    EXPECT_FLOAT_EQ(2.0f, wind.m_Phases[3]);
    EXPECT_GT(wind.m_GustEnd, 5.5) << "a gust starts once the step is not 0";
}

// With gusts at every evaluation, strength plus gust never passes 1, the gust stays
// within [0, 1], and the same seed gives the same gusts.
TEST(SpeedTreeWindTest, GustsStayInBoundsAndRepeatFromTheSeed)
{
    auto run = [](std::vector<float>& gusts) {
        // The random state is static and shared by all winds, so it has to be reset before a run;
        // otherwise the second run would go on where the first one stopped.
        SpeedTreeWind::ResetGustRandom();
        SpeedTreeWind wind;
        wind.SetGustingEnabled(true);
        wind.SetGustFrequency(100.0f);
        wind.Advance(true, 0.0);
        // The immediate setter skips the transition, so the strength is 0.6 from the first frame
        // and the bound on the gust target holds throughout.
        wind.SetDirectionAndStrengthImmediate(Vector3f(1, 0, 0), 0.6f);
        // 400 frames of 0.05 s cover 20 seconds of wind.
        for (int32_t frame = 1; frame <= 400; ++frame)
        {
            wind.Advance(true, frame * 0.05);
            EXPECT_GE(wind.m_Gust, 0.0f);
            EXPECT_LE(wind.m_Gust, 1.0f);
            // Strength 0.6 leaves at most 0.4 for a gust; the 1e-6 allows for 0.6 being stored as
            // a float.
            EXPECT_LE(wind.m_GustTarget, 1.0 - 0.6 + 1e-6);
            gusts.push_back(wind.m_Gust);
        }
    };
    std::vector<float> first, second;
    run(first);
    run(second);
    // Exact equality is meant: the same seed and the same steps must repeat bit for bit.
    EXPECT_EQ(first, second);
    float largest = 0.0f;
    for (float gust : first)
        largest = std::fmax(largest, gust);
    // Keeps the checks above from passing on a run of zeros, which would stay in bounds and repeat
    // as well.
    EXPECT_GT(largest, 0.05f) << "gusts were drawn";

    SpeedTreeWind calm;
    // Only the frequency is set here; gusting itself is left off, and that alone must prevent
    // gusts.
    calm.SetGustFrequency(100.0f);
    calm.Advance(true, 0.0);
    calm.Advance(true, 1.0);
    EXPECT_EQ(0.0f, calm.m_Gust);
    EXPECT_EQ(0.0, calm.m_GustEnd) << "gusting off leaves the gust fields alone";
}

TEST(SpeedTreeWindTest, TheAnchorAndTheDirectionalAdherences)
{
    SpeedTreeWind wind;
    SParams& p = wind.GetParams();
    // An offset of 1 makes the two summed vectors equally long, hence the equal x and y of
    // sqrt(0.5).
    p.m_fAnchorOffset = 1.0f;
    p.m_sBranchLevel1.m_afDirectionAdherence[0] = 2.0f;
    p.m_sBranchLevel2.m_afDirectionAdherence[0] = 3.0f;
    wind.SetBranchAnchor(Vector3f(0, 0, 0), 4.0f);
    wind.SetOption(kBranchDirectional2, true);
    wind.Advance(true, 0.0);
    // (1, 0, 0) + (0, 1, 0), normalized, times 4.
    const std::vector<float> anchor = Vector(wind, kWindBranchAnchor);
    EXPECT_NEAR(std::sqrt(0.5f), anchor[0], 1e-6f);
    EXPECT_NEAR(std::sqrt(0.5f), anchor[1], 1e-6f);
    EXPECT_NEAR(4.0f, anchor[3], 1e-5f);
    EXPECT_EQ(2.0f, Vector(wind, kWindBranchAdherences)[1]);
    // Level 2, whose directional option is on, comes out multiplied by the anchor length: 3 * 4 =
    // 12. Level 1 keeps its 2.
    EXPECT_EQ(12.0f, Vector(wind, kWindBranchAdherences)[2]);
}

// The stored wind is 333 + 4 floats and 28 switches with no padding; write, read, write
// of an asset gives the same bytes in both byte orders.
TEST(SpeedTreeWindTest, TheStoredWindIs1376BytesAndRoundTrips)
{
    SpeedTreeWind wind;
    // 337 floats take 1348 bytes and the 28 one-byte switches bring that to 1376. A field added to
    // or dropped from the stored wind changes this number.
    EXPECT_EQ(1376u, WriteDirect(wind).size());
    wind.SetOption(kRolling, true);
    const std::vector<uint8_t> bytes = WriteDirect(wind);
    EXPECT_EQ(1u, bytes.back()) << "the last byte is ROLLING";

    SpeedTreeWindAsset* source = MakeAsset();
    // Values from distant parts of the stored data, so that a skipped or misplaced field shifts
    // something that is checked.
    source->m_Wind.GetParams().m_sLeafGroup2.m_fLeewardScalar = 0.25f;
    source->m_Wind.GetParams().m_afOscillation[9][9] = 3.5f;
    source->m_Wind.SetOption(kBranchWhip2, true);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const std::vector<uint8_t> stored = WriteObject(*source, 0);
        SpeedTreeWindAsset* read = MakeAsset();
        ReadObject(*read, stored);
        EXPECT_EQ(stored, WriteObject(*read));
        EXPECT_EQ(3.5f, read->m_Wind.GetParams().m_afOscillation[9][9]);
        EXPECT_TRUE(read->m_Wind.GetOption(kBranchWhip2));
        SpeedTreeWindAsset* throughTree = MakeAsset();
        // The same bytes are read again by way of the type tree generated from the source, which
        // must lead to the same fields as the direct read.
        ReadObjectThroughTree(*throughTree, GenerateObjectTree(*source), stored);
        EXPECT_EQ(stored, WriteObject(*throughTree));
        DestroyObjectImmediate(read);
        DestroyObjectImmediate(throughTree);
    }
    DestroyObjectImmediate(source);
}

// Owns the objects a test makes and gives access to the driver. Objects go into made as soon as
// they exist, so TearDown destroys them even after a failed assertion.
struct SpeedTreeWindDriverTest : ::testing::Test
{
    std::vector<Object*> made;
    SpeedTreeWindDriver& driver = *GetSpeedTreeWindDriver();

    void TearDown() override
    {
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    SpeedTreeWindAsset& Asset()
    {
        SpeedTreeWindAsset* asset = MakeAsset();
        made.push_back(asset);
        // The awake registers the asset's wind with the driver.
        asset->Awake(kAwakeDefault);
        return *asset;
    }
    WindZone& Zone(const Vector3f& position, int32_t mode)
    {
        // The null pointer ends the list of component names.
        GameObject* object = CreateGameObjectWithComponents("Wind", "Transform", "WindZone", nullptr);
        // Zones go to the front of the list and so are destroyed before the assets made by
        // Asset().
        made.insert(made.begin(), object);
        object->QueryComponent<Transform>()->SetLocalPosition(position);
        WindZone& zone = *object->QueryComponent<WindZone>();
        // Mode 0 is a directional zone and mode 1 a spherical one.
        zone.m_Mode = mode;
        return zone;
    }
};

TEST_F(SpeedTreeWindDriverTest, TheStageIsInThePlayerLoopAndAssetsRegisterOnce)
{
    EXPECT_EQ(UpdateSpeedTreeWind, PlayerLoopTable[kPlayerLoopSpeedTreeWind]);
    const size_t before = driver.GetSharedWindCount();
    SpeedTreeWindAsset& asset = Asset();
    // Asset() has already done one awake, so this second one must find the wind registered and add
    // nothing.
    asset.Awake(kAwakeDefault);
    EXPECT_EQ(before + 1, driver.GetSharedWindCount());
    EXPECT_EQ(std::vector<float>({0, 0, 1, 1}), Vector(asset.m_Wind, kWindGlobal)) << "evaluated switched off at once";
    SpeedTreeWind stranger;
    // Unregistering an unknown wind and releasing a null local wind must both leave the registered
    // winds alone.
    driver.UnregisterWind(&stranger);
    driver.ReleaseLocalWind(nullptr);
    EXPECT_EQ(before + 1, driver.GetSharedWindCount());
    asset.CleanupOnMainThread();
    EXPECT_EQ(before, driver.GetSharedWindCount());
}

// No zones: a calm asset wind gives null, the sheet says no wind, and the shared wind
// is not asked for; a directional zone puts it in use and the next stage advances it.
TEST_F(SpeedTreeWindDriverTest, CalmTreesGetNoWindAndZonesPutTheSharedWindInUse)
{
    SpeedTreeWindAsset& asset = Asset();
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWindPhases phases;
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    driver.Update(1.0f);
    EXPECT_EQ(nullptr, driver.GetWindAndPhases(phases, slot, bounds, &asset));
    // A request answered with null does not count as use, so calm assets cost no evaluation.
    EXPECT_FALSE(driver.SharedWindNeedsUpdate(&asset.m_Wind));
    ShaderPropertySheet sheet(kMemTerrain);
    SetupWindPropertyLayout(sheet, false);
    FillWindProperties(sheet, false, nullptr, phases);
    EXPECT_EQ(std::vector<float>({0}), SheetValue(sheet, GetWindEnabledPropertyName(), kShaderPropFloat));
    // Filling leaves the sheet's hash up to date, and it must equal the one the driver hands out
    // for trees without wind.
    EXPECT_EQ(driver.GetNoWindHash(false), sheet.GetHash());

    Zone(Vector3f(0, 0, 0), 0);
    driver.Update(2.0f);
    SpeedTreeWind* wind = driver.GetWindAndPhases(phases, slot, bounds, &asset);
    EXPECT_EQ(&asset.m_Wind, wind);
    // The request just made marks the wind as in use; the mark lasts until the next Update, which
    // advances the wind and clears it.
    EXPECT_TRUE(driver.SharedWindNeedsUpdate(&asset.m_Wind));
    EXPECT_EQ(nullptr, slot);
    driver.Update(3.0f);
    EXPECT_FALSE(driver.SharedWindNeedsUpdate(&asset.m_Wind));
    EXPECT_EQ(1.0f, asset.m_Wind.m_TargetStrength);
    // An unrotated directional zone blows along +z.
    EXPECT_FLOAT_EQ(1.0f, asset.m_Wind.m_TargetDirection.z);
    EXPECT_DOUBLE_EQ(3.0, asset.m_Wind.m_LastTime);

    FillWindProperties(sheet, false, wind, phases);
    EXPECT_EQ(std::vector<float>({1}), SheetValue(sheet, GetWindEnabledPropertyName(), kShaderPropFloat));
    EXPECT_NE(driver.GetNoWindHash(false), sheet.GetHash());
}

// Two trees of one asset share its wind and accumulate its increments once per stage,
// each into its own record; the reduced layout carries 0 in "_ST_WindGlobal".x.
TEST_F(SpeedTreeWindDriverTest, PhasesAdvanceOncePerStageAndTheReducedLayoutDropsTheGlobalPhase)
{
    SpeedTreeWindAsset& asset = Asset();
    for (float& rate : asset.m_Wind.GetParams().m_afOscillation[0])
        rate = 2.0f;
    Zone(Vector3f(0, 0, 0), 0);
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    SpeedTreeLocalWind* slotA = nullptr;
    SpeedTreeLocalWind* slotB = nullptr;
    SpeedTreeWindPhases a, b;
    // A head start of 100 shows that the driver adds increments to a tree's own record instead of
    // overwriting it.
    b.m_Phases[0] = 100.0f;
    driver.Update(10.0f);
    // These requests put the wind in use; without them the update at 10.5 would have no reason to
    // advance it.
    driver.GetWindAndPhases(a, slotA, bounds, &asset);
    driver.GetWindAndPhases(b, slotB, bounds, &asset);
    driver.Update(10.5f);
    SpeedTreeWind* wind = driver.GetWindAndPhases(a, slotA, bounds, &asset);
    driver.GetWindAndPhases(a, slotA, bounds, &asset);
    EXPECT_EQ(wind, driver.GetWindAndPhases(b, slotB, bounds, &asset));
    const float delta = wind->m_PhaseDeltas[0];
    // Rate 2 over the half second between the two updates gives an increment of 1.
    EXPECT_FLOAT_EQ(1.0f, delta);
    EXPECT_FLOAT_EQ(a.m_Phases[0] + 100.0f, b.m_Phases[0]);
    const float once = a.m_Phases[0];
    driver.GetWindAndPhases(a, slotA, bounds, &asset);
    EXPECT_EQ(once, a.m_Phases[0]) << "a second request in the frame adds nothing";

    ShaderPropertySheet full(kMemTerrain), reduced(kMemTerrain), copied(kMemTerrain);
    SetupWindPropertyLayout(full, false);
    SetupWindPropertyLayout(reduced, true);
    FillWindProperties(full, false, wind, a);
    FillWindProperties(reduced, true, wind, a);
    // Fifteen wind vectors and the enabled flag make 16 properties.
    EXPECT_EQ(16, full.GetPropertyCount());
    EXPECT_EQ(4, reduced.GetPropertyCount());
    EXPECT_EQ(once, SheetValue(full, GetWindVectorPropertyName(kWindGlobal), kShaderPropVector)[0]);
    EXPECT_EQ(0.0f, SheetValue(reduced, GetWindVectorPropertyName(kWindGlobal), kShaderPropVector)[0]);
    // The source sheet holds the tree's non-zero global phase, so equal hashes also prove that the
    // copy drops it.
    CopyReducedWindProperties(copied, full);
    // The copy does not refresh the hash by itself, unlike FillWindProperties.
    copied.ComputeHash();
    EXPECT_EQ(reduced.GetHash(), copied.GetHash());
}

// A tree entering a spherical zone while its shared wind is in use gets a local copy
// with the shared constants; out of the zone it keeps it until the wind has turned
// back to the global wind, then uses the shared wind again.
TEST_F(SpeedTreeWindDriverTest, LocalWindsEnterAndLeaveASphericalZone)
{
    SpeedTreeWindAsset& asset = Asset();
    // The directional zone supplies the global wind that keeps the shared wind in use outside the
    // sphere.
    Zone(Vector3f(0, 0, -100), 0);
    WindZone& sphere = Zone(Vector3f(-5, 0.5f, 0), 1);
    const AABB outside(Vector3f(200, 0, 0), Vector3f(1, 1, 1));
    const AABB inside(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWindPhases phases;
    const size_t localsBefore = driver.GetLocalWindCount();
    driver.Update(1.0f);
    EXPECT_EQ(&asset.m_Wind, driver.GetWindAndPhases(phases, slot, outside, &asset));
    driver.Update(2.0f);
    // Taken before the tree enters the sphere, to compare with the local copy's constants.
    const std::vector<float> shared(asset.m_Wind.GetShaderConstants(), asset.m_Wind.GetShaderConstants() + SpeedTreeWind::kConstantFloats);

    SpeedTreeWind* local = driver.GetWindAndPhases(phases, slot, inside, &asset);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(&slot->m_WindState, local);
    EXPECT_EQ(localsBefore + 1, driver.GetLocalWindCount());
    // Equal constants mean the tree does not jump in the frame it changes over; only the target
    // has moved so far.
    EXPECT_EQ(shared, std::vector<float>(local->GetShaderConstants(), local->GetShaderConstants() + SpeedTreeWind::kConstantFloats));
    EXPECT_GT(local->m_TargetDirection.x, 0.5f) << "turning toward the spherical zone's push along +x";

    // Out of the zone: the local wind turns back over its transition, then is given up.
    sphere.m_Radius = 0.001f;
    float t = 2.0f;
    int32_t frames = 0;
    // The limit of 1000 frames, 100 seconds of wind, turns a local wind that is never given up
    // into a failure instead of an endless loop.
    while (slot != nullptr && frames < 1000)
    {
        t += 0.1f;
        driver.Update(t);
        // The driver takes slot by reference and sets it to null once the local wind is released,
        // which ends the loop.
        driver.GetWindAndPhases(phases, slot, inside, &asset);
        ++frames;
    }
    EXPECT_EQ(nullptr, slot);
    EXPECT_GT(frames, 5) << "kept while it turned back";
    EXPECT_EQ(localsBefore, driver.GetLocalWindCount());
    EXPECT_EQ(&asset.m_Wind, driver.GetWindAndPhases(phases, slot, inside, &asset));
}
} // namespace
