// Render settings: the manager object in its slot, its consistency rules, its stored
// form with the upgrades of older data, and its class start-up.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Looks at direct children only and returns the first exact match. A missing name gives an empty
// iterator that tests false, so callers that dereference the result must know the field exists.
TypeTreeIterator FindSettingsChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The colour space the code under test sees: SetUp installs TestColorSpace as the query, and a
// test changes this variable to switch between gamma and linear.
int s_ColorSpace = kGammaColorSpace;
int TestColorSpace()
{
    return s_ColorSpace;
}

// Does nothing and only takes up places in a callback list. Being a function of its own, it can be
// found and removed again without touching other entries.
void FillerCallback(Scene*, Scene*) {}

// Keeps the render settings slot, the colour space query and the objects a test makes from leaking
// into the next test.
class RenderSettingsTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // Saved before a test puts its own object, or null, into the slot.
        previous = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
        SetActiveColorSpaceQuery(TestColorSpace);
        s_ColorSpace = kGammaColorSpace;
    }
    void TearDown() override
    {
        SetActiveColorSpaceQuery(nullptr);
        // The slot gets its old object back before the test's settings are destroyed; otherwise it
        // would point at a dead object in between.
        GetManagerContext().SetManager(kManagerRenderSettings, previous);
        for (RenderSettings* settings : made)
            DestroyObjectImmediate(settings);
        RendererTest::TearDown();
    }
    // The object is reset to defaults and remembered, so TearDown destroys it and the tests must
    // not.
    RenderSettings* Make()
    {
        RenderSettings* settings = NewTestObject<RenderSettings>();
        settings->Reset();
        made.push_back(settings);
        return settings;
    }
    Object* previous = nullptr;
    std::vector<RenderSettings*> made;
};

TEST_F(RenderSettingsTest, TheSlotHoldsTheScenesObjectAndTheDefaultsStandInWithoutOne)
{
    // Emptied explicitly, because the slot may already hold an object from outside the test.
    GetManagerContext().SetManager(kManagerRenderSettings, nullptr);
    EXPECT_EQ(nullptr, GetRenderSettingsOrNull());
    const RenderSettings& defaults = GetRenderSettings();
    // Instance id 0 shows that the defaults are not an object of the scene.
    EXPECT_EQ(0, defaults.GetInstanceID());
    EXPECT_EQ(3, defaults.m_FogMode);
    EXPECT_FLOAT_EQ(300.0f, defaults.m_LinearFogEnd);

    RenderSettings* scene = Make();
    GetManagerContext().SetManager(kManagerRenderSettings, scene);
    EXPECT_EQ(scene, GetRenderSettingsOrNull());
    EXPECT_EQ(scene, &GetRenderSettings());
    // With an object in the slot, the read-only and the writable accessor must agree, or changes
    // would go to something other than what is read.
    EXPECT_EQ(scene, &GetWritableRenderSettings());
    // The persistent type id is what stored data refers to, so it has to stay the same.
    EXPECT_EQ(104, RenderSettings::s_TypeRecord.persistentTypeID);
    EXPECT_EQ(&RenderSettings::s_TypeRecord, GetManagerContext().GetManagerType(kManagerRenderSettings));
}

TEST_F(RenderSettingsTest, ResetRestoresTheDefaultsButKeepsTheSceneReferences)
{
    RenderSettings* settings = Make();
    // Every field changed here is checked after the reset, split between those that return to a
    // default and those that must survive.
    settings->m_AmbientSkyColor = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    settings->m_FogDensity = 0.5f;
    settings->m_ReflectionBounces = 4;
    settings->m_CustomReflection = 77;
    settings->m_SkyboxMaterial = 12;
    settings->m_Sun = 14;
    settings->m_AmbientProbe[3] = 2.0f;
    settings->Reset();
    EXPECT_EQ(ColorRGBA(0.212f, 0.227f, 0.259f, 1.0f), settings->m_AmbientSkyColor);
    EXPECT_EQ(ColorRGBA(0.42f, 0.478f, 0.627f, 1.0f), settings->m_SubtractiveShadowColor);
    EXPECT_FLOAT_EQ(0.01f, settings->m_FogDensity);
    EXPECT_EQ(1, settings->m_ReflectionBounces);
    EXPECT_EQ(128, settings->m_DefaultReflectionResolution);
    // Unlike the skybox, the sun and the ambient probe below, the custom reflection does not
    // survive a reset.
    EXPECT_EQ(0, settings->m_CustomReflection);
    EXPECT_EQ(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f), settings->m_IndirectSpecularColor);
    // Only the constructor clears these.
    EXPECT_EQ(12, settings->m_SkyboxMaterial);
    EXPECT_EQ(14, settings->m_Sun);
    EXPECT_FLOAT_EQ(2.0f, settings->m_AmbientProbe[3]);
}

TEST_F(RenderSettingsTest, ConsistencyKeepsEveryValueInItsRange)
{
    // Inputs followed by the values wanted after CheckConsistency. The fog start has no wanted
    // value, as it is the reference the fog end is measured against.
    struct Case
    {
        const char* name;
        int32_t resolution, bounces;
        float fogStart, fogEnd, density, halo;
        int32_t wantResolution, wantBounces;
        float wantFogEnd, wantDensity, wantHalo;
    };
    // Resolutions go to the nearest power of two between 16 and 2048: 96 is 32 away from both 64
    // and 128 and goes up, while 1500 is 476 from 1024 but 548 from 2048 and goes down. Bounces
    // stay in 1 to 5, density and halo in 0 to 1. A fog end of 20 behind a start of 50 becomes
    // 50.01.
    const Case cases[] = {
        {"resolution 0", 0, 1, 0.0f, 300.0f, 0.01f, 0.5f, 16, 1, 300.0f, 0.01f, 0.5f},
        {"resolution 3000", 3000, 1, 0.0f, 300.0f, 0.01f, 0.5f, 2048, 1, 300.0f, 0.01f, 0.5f},
        {"a tie goes up", 96, 1, 0.0f, 300.0f, 0.01f, 0.5f, 128, 1, 300.0f, 0.01f, 0.5f},
        {"below the tie goes down", 95, 1, 0.0f, 300.0f, 0.01f, 0.5f, 64, 1, 300.0f, 0.01f, 0.5f},
        {"resolution 1500", 1500, 1, 0.0f, 300.0f, 0.01f, 0.5f, 1024, 1, 300.0f, 0.01f, 0.5f},
        {"negative resolution", -64, 1, 0.0f, 300.0f, 0.01f, 0.5f, 16, 1, 300.0f, 0.01f, 0.5f},
        {"bounces -3", 128, -3, 0.0f, 300.0f, 0.01f, 0.5f, 128, 1, 300.0f, 0.01f, 0.5f},
        {"bounces 9", 128, 9, 0.0f, 300.0f, 0.01f, 0.5f, 128, 5, 300.0f, 0.01f, 0.5f},
        {"fog end before its start", 128, 1, 50.0f, 20.0f, 0.01f, 0.5f, 128, 1, 50.01f, 0.01f, 0.5f},
        {"fog end just past its start", 128, 1, 50.0f, 50.02f, 0.01f, 0.5f, 128, 1, 50.02f, 0.01f, 0.5f},
        {"density and halo clamped", 128, 1, 0.0f, 300.0f, 1.5f, -0.2f, 128, 1, 300.0f, 1.0f, 0.0f},
    };
    RenderSettings* settings = Make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->m_DefaultReflectionResolution = c.resolution;
        settings->m_ReflectionBounces = c.bounces;
        settings->m_LinearFogStart = c.fogStart;
        settings->m_LinearFogEnd = c.fogEnd;
        settings->m_FogDensity = c.density;
        settings->m_HaloStrength = c.halo;
        // The fields are written directly, so nothing is corrected until this call.
        settings->CheckConsistency();
        EXPECT_EQ(c.wantResolution, settings->m_DefaultReflectionResolution);
        EXPECT_EQ(c.wantBounces, settings->m_ReflectionBounces);
        EXPECT_FLOAT_EQ(c.wantFogEnd, settings->m_LinearFogEnd);
        EXPECT_FLOAT_EQ(c.wantDensity, settings->m_FogDensity);
        EXPECT_FLOAT_EQ(c.wantHalo, settings->m_HaloStrength);
    }
    // The two setters go through the same rules.
    settings->SetDefaultReflectionResolution(3000);
    EXPECT_EQ(2048, settings->m_DefaultReflectionResolution);
    settings->SetReflectionBounces(0);
    // 0 bounces is below the range and becomes 1, as in the table.
    EXPECT_EQ(1, settings->m_ReflectionBounces);
}

TEST_F(RenderSettingsTest, ExponentialSquaredFogRemovesTheExpectedShare)
{
    EXPECT_FLOAT_EQ(0.0f, CalcExponentialSquaredFog(0.05f, 0.0f));
    // Density 0.05 times distance 20 is 1, and its square is 1 as well, so the removed share is 1
    // - e^-1, about 0.632.
    EXPECT_NEAR(1.0f - std::exp(-1.0f), CalcExponentialSquaredFog(0.05f, 20.0f), 1e-6f);
}

// Fills the settings with values inside the consistency ranges, such as resolution 256 and 3
// bounces, so reading them back does not alter them. The pointer is returned to allow wrapping
// Make(). The upgrade test repeats several of these colours and intensities as literals, so a
// change here has to be made there too.
RenderSettings* FilledSettings(RenderSettings* settings)
{
    settings->m_Fog = true;
    settings->m_FogMode = 1;
    settings->m_FogColor = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    settings->m_LinearFogStart = 5.0f;
    settings->m_LinearFogEnd = 30.0f;
    settings->m_FogDensity = 0.25f;
    settings->m_AmbientSkyColor = ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f);
    settings->m_AmbientEquatorColor = ColorRGBA(0.3f, 0.3f, 0.3f, 1.0f);
    settings->m_AmbientGroundColor = ColorRGBA(0.1f, 0.05f, 0.0f, 1.0f);
    settings->m_AmbientIntensity = 0.5f;
    settings->m_AmbientMode = 1;
    settings->m_SubtractiveShadowColor = ColorRGBA(0.7f, 0.6f, 0.5f, 1.0f);
    settings->m_HaloStrength = 0.25f;
    settings->m_FlareStrength = 2.0f;
    settings->m_FlareFadeSpeed = 4.0f;
    settings->m_DefaultReflectionMode = 1;
    settings->m_DefaultReflectionResolution = 256;
    settings->m_ReflectionBounces = 3;
    settings->m_ReflectionIntensity = 0.5f;
    for (int i = 0; i < 27; ++i)
        settings->m_AmbientProbe[i] = 0.01f * float(i);
    settings->m_IndirectSpecularColor = ColorRGBA(0.5f, 0.25f, 0.125f, 1.0f);
    return settings;
}

// Compares exactly, without a tolerance, because the values only pass through storage. Some stored
// fields, such as m_FogDensity and m_FlareStrength, are not compared here; the round-trip test
// covers them by comparing the written bytes.
void ExpectSameStoredValues(const RenderSettings& a, const RenderSettings& b)
{
    EXPECT_EQ(a.m_Fog, b.m_Fog);
    EXPECT_EQ(a.m_FogMode, b.m_FogMode);
    EXPECT_EQ(a.m_FogColor, b.m_FogColor);
    EXPECT_EQ(a.m_LinearFogStart, b.m_LinearFogStart);
    EXPECT_EQ(a.m_LinearFogEnd, b.m_LinearFogEnd);
    EXPECT_EQ(a.m_AmbientSkyColor, b.m_AmbientSkyColor);
    EXPECT_EQ(a.m_AmbientEquatorColor, b.m_AmbientEquatorColor);
    EXPECT_EQ(a.m_AmbientGroundColor, b.m_AmbientGroundColor);
    EXPECT_EQ(a.m_AmbientIntensity, b.m_AmbientIntensity);
    EXPECT_EQ(a.m_AmbientMode, b.m_AmbientMode);
    EXPECT_EQ(a.m_SubtractiveShadowColor, b.m_SubtractiveShadowColor);
    EXPECT_EQ(a.m_ReflectionBounces, b.m_ReflectionBounces);
    EXPECT_EQ(a.m_ReflectionIntensity, b.m_ReflectionIntensity);
    EXPECT_EQ(a.m_IndirectSpecularColor, b.m_IndirectSpecularColor);
    // 27 coefficients: three colour channels of nine each.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(a.m_AmbientProbe[i], b.m_AmbientProbe[i]) << "coefficient " << i;
}

TEST_F(RenderSettingsTest, TheStoredFormWritesReadsAndWritesTheSameBytes)
{
    RenderSettings* source = FilledSettings(Make());
    const std::vector<uint8_t> bytes = WriteObject(*source);
    RenderSettings* streamed = Make();
    // The reader reports how many bytes it used; equality with the full size shows that nothing
    // was left over or read past.
    EXPECT_EQ(bytes.size(), ReadObject(*streamed, bytes));
    ExpectSameStoredValues(*source, *streamed);
    EXPECT_EQ(bytes, WriteObject(*streamed));

    // The second route reads the same bytes as described by a type tree, the way older data is
    // read, and has to arrive at the same object as the direct read.
    const TypeTree tree = GenerateObjectTree(*source);
    RenderSettings* converted = Make();
    ReadObjectThroughTree(*converted, tree, bytes);
    ExpectSameStoredValues(*source, *converted);
    EXPECT_EQ(bytes, WriteObject(*converted));
}

TEST_F(RenderSettingsTest, TheTypeTreeNamesTheFieldsInTheirOrder)
{
    RenderSettings* settings = Make();
    const TypeTree tree = GenerateObjectTree(*settings);
    EXPECT_STREQ("RenderSettings", tree.Root().GetTypeName());
    // The current version. The upgrade test lowers this number in a copy of the tree to imitate
    // older data.
    EXPECT_EQ(8, tree.Root()->m_Version);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    // The order matters as much as the names: it is the order of the values in the stored bytes,
    // so moving a field changes the format.
    const std::vector<std::string> expected = {"m_Fog:bool", "m_FogColor:ColorRGBA", "m_FogMode:int", "m_FogDensity:float",
        "m_LinearFogStart:float", "m_LinearFogEnd:float", "m_AmbientSkyColor:ColorRGBA", "m_AmbientEquatorColor:ColorRGBA",
        "m_AmbientGroundColor:ColorRGBA", "m_AmbientIntensity:float", "m_AmbientMode:int", "m_SubtractiveShadowColor:ColorRGBA",
        "m_SkyboxMaterial:PPtr<Material>", "m_HaloStrength:float", "m_FlareStrength:float", "m_FlareFadeSpeed:float",
        "m_HaloTexture:PPtr<Texture2D>", "m_SpotCookie:PPtr<Texture2D>", "m_DefaultReflectionMode:int",
        "m_DefaultReflectionResolution:int", "m_ReflectionBounces:int", "m_ReflectionIntensity:float",
        "m_CustomReflection:PPtr<Cubemap>", "m_AmbientProbe:SphericalHarmonicsL2", "m_GeneratedSkyboxReflection:PPtr<Cubemap>",
        "m_Sun:PPtr<Light>", "m_IndirectSpecularColor:ColorRGBA"};
    EXPECT_EQ(expected, names);
    // The alignment flag sits on the one-byte m_Fog and on m_AmbientMode, but not on m_FogMode;
    // these flags are part of the stored layout.
    EXPECT_NE(0u, FindSettingsChild(tree.Root(), "m_Fog")->m_MetaFlag & kAlignBytesFlag);
    EXPECT_NE(0u, FindSettingsChild(tree.Root(), "m_AmbientMode")->m_MetaFlag & kAlignBytesFlag);
    EXPECT_EQ(0u, FindSettingsChild(tree.Root(), "m_FogMode")->m_MetaFlag & kAlignBytesFlag);
    EXPECT_NE(0u, FindSettingsChild(tree.Root(), "m_FogColor")->m_MetaFlag & 0x200000u);
    EXPECT_NE(0u, FindSettingsChild(tree.Root(), "m_IndirectSpecularColor")->m_MetaFlag & 0x200000u);
    TypeTreeIterator probe = FindSettingsChild(tree.Root(), "m_AmbientProbe");
    // A hard stop, because the searches below start from this iterator.
    ASSERT_TRUE(bool(probe));
    // Indices are padded to two characters, so the first name contains a space: "sh[ 0]" up to
    // "sh[26]".
    EXPECT_TRUE(bool(FindSettingsChild(probe, "sh[ 0]")));
    EXPECT_TRUE(bool(FindSettingsChild(probe, "sh[26]")));
    TypeTreeIterator sun = FindSettingsChild(tree.Root(), "m_Sun");
    // An object reference is stored as a pair of file id and path id.
    EXPECT_TRUE(bool(FindSettingsChild(sun, "m_FileID")));
    EXPECT_TRUE(bool(FindSettingsChild(sun, "m_PathID")));
}

// Older data: the current tree with its version lowered and the renamed fields under
// their old names, read back in both colour spaces.
TEST_F(RenderSettingsTest, OlderDataIsUpgradedStepByStep)
{
    RenderSettings* source = FilledSettings(Make());
    const std::vector<uint8_t> bytes = WriteObject(*source);
    const TypeTree tree = GenerateObjectTree(*source);
    // 0.5 converted from linear to gamma is about 0.7354. The check on the next line pins the
    // conversion itself, so a wrong result there is not mistaken for a wrong upgrade.
    const float gammaHalf = LinearToGammaSpace(0.5f);
    ASSERT_NEAR(0.7354f, gammaHalf, 1e-4f);
    // These repeat the colours set by FilledSettings, which are what the stored bytes contain.
    const ColorRGBA sky(0.2f, 0.4f, 0.6f, 1.0f);
    const ColorRGBA equator(0.3f, 0.3f, 0.3f, 1.0f);
    const ColorRGBA ground(0.1f, 0.05f, 0.0f, 1.0f);
    const ColorRGBA shadow(0.7f, 0.6f, 0.5f, 1.0f);
    // The default shadow colour, expected when the stored data has no field by a name the reader
    // knows.
    const ColorRGBA defaultShadow(0.42f, 0.478f, 0.627f, 1.0f);

    struct Case
    {
        const char* name;
        int16_t version;
        int colorSpace;
        // Stored names of the ambient sky colour and the shadow colour.
        const char* skyName;
        const char* shadowName;
        int32_t wantMode;
        ColorRGBA wantSky, wantEquator, wantGround, wantShadow;
        float wantIntensity, wantReflection;
    };
    // Data up to version 6 has its ambient colours multiplied by the intensity: sky red 0.2 * 0.5
    // = 0.1. Up to version 5 the reflection intensity 0.5 also becomes 0.7354, in both colour
    // spaces. Version 1 ends in flat mode 3 with the sky colour copied to equator and ground; in a
    // linear project its ambient intensity is converted before the multiplication, so sky red
    // becomes 0.2 * 0.7354, about 0.147.
    const Case cases[] = {
        {"version 8 unchanged", 8, kLinearColorSpace, "m_AmbientSkyColor", "m_SubtractiveShadowColor", 1, sky, equator, ground, shadow,
            0.5f, 0.5f},
        {"version 7 reads the mixed shadow colour", 7, kLinearColorSpace, "m_AmbientSkyColor", "m_MixedShadowColor", 1, sky, equator,
            ground, shadow, 0.5f, 0.5f},
        {"version 6 multiplies the intensity in", 6, kGammaColorSpace, "m_AmbientSkyColor", "m_MixedShadowColor", 1, sky * 0.5f,
            equator * 0.5f, ground * 0.5f, shadow, 0.5f, 0.5f},
        // Tri-light keeps its intensity in a linear project; the reflection converts.
        {"version 5 tri-light in linear", 5, kLinearColorSpace, "m_AmbientSkyColor", "m_MixedShadowColor", 1, sky * 0.5f, equator * 0.5f,
            ground * 0.5f, shadow, 0.5f, gammaHalf},
        {"version 1 flat in gamma", 1, kGammaColorSpace, "m_AmbientLight", "m_MixedShadowColor", 3, sky * 0.5f, sky * 0.5f, sky * 0.5f,
            shadow, 0.5f, gammaHalf},
        {"version 1 flat in linear", 1, kLinearColorSpace, "m_AmbientLight", "m_MixedShadowColor", 3, sky * gammaHalf, sky * gammaHalf,
            sky * gammaHalf, shadow, gammaHalf, gammaHalf},
        // The oldest name of the ambient colour reaches the same field.
        {"version 1 under its first name", 1, kGammaColorSpace, "m_Ambient", "m_MixedShadowColor", 3, sky * 0.5f, sky * 0.5f, sky * 0.5f,
            shadow, 0.5f, gammaHalf},
        {"version 7 without the old shadow colour", 7, kGammaColorSpace, "m_AmbientSkyColor", "m_OtherColor", 1, sky, equator, ground,
            defaultShadow, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the read, because the upgrade asks for the colour space while it runs.
        s_ColorSpace = c.colorSpace;
        // Only this copy of the description changes; the bytes stay as written. That works because
        // a version number or a field name does not affect where the values lie.
        TypeTree old = tree;
        old.Root()->m_Version = c.version;
        // For cases that use the current name this renames the field to itself.
        old.SetName(FindSettingsChild(old.Root(), "m_AmbientSkyColor"), c.skyName);
        // "m_OtherColor" matches no field the reader looks for, so the stored shadow colour is
        // ignored and the default remains.
        old.SetName(FindSettingsChild(old.Root(), "m_SubtractiveShadowColor"), c.shadowName);
        RenderSettings* read = Make();
        ReadObjectThroughTree(*read, old, bytes);
        EXPECT_EQ(c.wantMode, read->m_AmbientMode);
        for (int i = 0; i < 4; ++i)
        {
            // The upgrades multiply and convert in floating point, so the colours are compared
            // with a tolerance.
            EXPECT_NEAR(c.wantSky[i], read->m_AmbientSkyColor[i], 1e-5f) << "sky " << i;
            EXPECT_NEAR(c.wantEquator[i], read->m_AmbientEquatorColor[i], 1e-5f) << "equator " << i;
            EXPECT_NEAR(c.wantGround[i], read->m_AmbientGroundColor[i], 1e-5f) << "ground " << i;
            EXPECT_NEAR(c.wantShadow[i], read->m_SubtractiveShadowColor[i], 1e-5f) << "shadow " << i;
        }
        EXPECT_NEAR(c.wantIntensity, read->m_AmbientIntensity, 1e-5f);
        EXPECT_NEAR(c.wantReflection, read->m_ReflectionIntensity, 1e-5f);
    }
}

TEST_F(RenderSettingsTest, TheClassStartUpRegistersItsSceneCallbackAndReportsAFullList)
{
    CallbackRegistry::ScenePairCallbacks& list = GetGlobalCallbacks().activeSceneChanged;
    // The class has been started before the test runs, so its callback is expected in the list
    // from the outset.
    EXPECT_TRUE(list.IsRegistered(RenderSettings::OnActiveSceneChanged));
    RenderSettings::CleanupClass();
    EXPECT_FALSE(list.IsRegistered(RenderSettings::OnActiveSceneChanged));

    // Counted after CleanupClass, so it leaves out the callback of the settings and matches the
    // list once the fillers are gone.
    const uint32_t before = list.GetCount();
    // The same function is registered over and over until the list is full; the list accepts
    // duplicates.
    for (uint32_t i = before; i < CallbackRegistry::ScenePairCallbacks::kMaxCallback; ++i)
        list.Register(FillerCallback);
    {
        LogCapture log;
        // Start-up meets a full list: it has to log the failure and carry on.
        RenderSettings::InitializeClass();
        // The reflection probes' manager, made by the same start-up where it is linked,
        // is refused a place in the full list as well.
        EXPECT_GE(log.Count("Callback registration failed. Increase kMaxCallback."), 1);
    }
    EXPECT_FALSE(list.IsRegistered(RenderSettings::OnActiveSceneChanged));
    // Unregistering takes out one entry at a time, so it is repeated until no filler is left.
    while (list.IsRegistered(FillerCallback))
        list.Unregister(FillerCallback);
    EXPECT_EQ(before, list.GetCount());
    // The failed start-up is undone before a proper one, which leaves the callback registered for
    // the tests that follow.
    RenderSettings::CleanupClass();
    RenderSettings::InitializeClass();
    EXPECT_TRUE(list.IsRegistered(RenderSettings::OnActiveSceneChanged));
}
} // namespace

namespace
{
// Counts what the settings ask of the lights and hands to the reflection probes, the
// hooks in place before restored afterwards.
struct SettingsEffects
{
    // The lambdas capture nothing and reach the counters through s_Current, so only one instance
    // may exist at a time. The previous hooks and sink are read in the initialiser list, before
    // they are replaced.
    SettingsEffects()
        : hooks(GetRenderSettingsLightHooks())
        , sink(GetRenderSettingsDefaultReflectionSink())
    {
        s_Current = this;
        RenderSettingsLightHooks counting;
        counting.refreshHalos = [] { ++s_Current->halos; };
        counting.refreshFlares = [] { ++s_Current->flares; };
        SetRenderSettingsLightHooks(counting);
        SetRenderSettingsDefaultReflectionSink([](int32_t texture, float intensity) {
            // Counts the call and keeps the latest texture and intensity, so a test sees both how
            // often and with what the sink was called.
            ++s_Current->reflections;
            s_Current->reflectionTexture = texture;
            s_Current->reflectionIntensity = intensity;
        });
    }
    // The old hooks go back before s_Current is cleared, so the counting lambdas can no longer be
    // reached once it is null.
    ~SettingsEffects()
    {
        SetRenderSettingsLightHooks(hooks);
        SetRenderSettingsDefaultReflectionSink(sink);
        s_Current = nullptr;
    }
    RenderSettingsLightHooks hooks;
    RenderSettingsDefaultReflectionSink sink;
    int halos = 0;
    int flares = 0;
    int reflections = 0;
    // -1 is a value the tests never hand on, so it shows that the sink has not been called.
    int32_t reflectionTexture = -1;
    float reflectionIntensity = -1.0f;
    static SettingsEffects* s_Current;
};
SettingsEffects* SettingsEffects::s_Current = nullptr;
} // namespace

TEST_F(RenderSettingsTest, TheAmbientModeChoosesHowTheFinalProbeIsDerived)
{
    Material* skybox = NewTestObject<Material>();
    // The expected constant term for a colour of 0.5. It is the same in both colour spaces, as the
    // flat cases show.
    const float half = GammaToLinearSpace(0.5f);
    struct Case
    {
        const char* name;
        int32_t mode;
        // In the cases that should use only the sky colour, the equator is red and the ground
        // green, so a mix-up would shift single channels away from the expected grey.
        ColorRGBA sky, equator, ground;
        bool skybox;
        int colorSpace;
        // Expected: the constant terms (r, g, b) and whether the other terms are all 0.
        float constant[3];
        bool onlyConstant;
    } cases[] = {
        {"flat, gamma", 3, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), false, kGammaColorSpace,
            {half, half, half}, true},
        {"flat, linear", 3, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), false, kLinearColorSpace,
            {half, half, half}, true},
        {"tri-light of one colour", 1, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 1),
            false, kGammaColorSpace, {half, half, half}, true},
        {"skybox mode without a skybox", 0, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), false,
            kGammaColorSpace, {half, half, half}, true},
        // The stored probe (constant 0.4) times GammaToLinearSpace(intensity 2).
        {"skybox mode with a skybox", 0, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), true,
            kGammaColorSpace, {0.4f * GammaToLinearSpace(2.0f), 0.4f * GammaToLinearSpace(2.0f), 0.4f * GammaToLinearSpace(2.0f)}, false},
        {"custom: the stored probe as it is", 4, ColorRGBA(0.5f, 0.5f, 0.5f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), false,
            kGammaColorSpace, {0.4f, 0.4f, 0.4f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_ColorSpace = c.colorSpace;
        RenderSettings* settings = Make();
        // Indices 0, 9 and 18 are the constant terms of the three channels and get 0.4. The others
        // get 0.1, so a final probe taken from the stored one can be told from one derived from a
        // plain colour.
        for (int i = 0; i < 27; ++i)
            settings->m_AmbientProbe[i] = i % 9 == 0 ? 0.4f : 0.1f;
        settings->m_AmbientIntensity = 2.0f;
        // Written straight to the field, ahead of the setters, so the skybox is already known when
        // they derive the probe.
        settings->m_SkyboxMaterial = c.skybox ? skybox->GetInstanceID() : 0;
        settings->SetAmbientSkyColor(c.sky);
        settings->SetAmbientEquatorColor(c.equator);
        settings->SetAmbientGroundColor(c.ground);
        // Set last, so that the mode is applied with the three colours already in place.
        settings->SetAmbientMode(c.mode);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(c.constant[channel], settings->m_FinalAmbientProbe[channel * 9], 1e-5f) << channel;
        // For cases that expect more than constant terms the condition is false from the start and
        // the loop does nothing.
        for (int i = 0; i < 27 && c.onlyConstant; ++i)
        {
            if (i % 9 != 0)
            {
                EXPECT_NEAR(0.0f, settings->m_FinalAmbientProbe[i], 1e-6f) << i;
            }
        }
    }
    DestroyObjectImmediate(skybox);
}

TEST_F(RenderSettingsTest, TheSettersRefreshOnlyWhatDependsOnTheirValue)
{
    SettingsEffects effects;
    RenderSettings* settings = Make();
    // Two different ids, so the texture handed on tells which reflection was chosen: 32 in the
    // skybox mode, 31 in the custom mode.
    settings->m_CustomReflection = 31;
    settings->m_GeneratedSkyboxReflection = 32;

    // The same intensity twice: stored and handed on once.
    settings->SetReflectionIntensity(0.5f);
    settings->SetReflectionIntensity(0.5f);
    // The second call carries the value already stored and must not reach the sink again.
    EXPECT_EQ(1, effects.reflections);
    EXPECT_EQ(32, effects.reflectionTexture);
    EXPECT_EQ(0.5f, effects.reflectionIntensity);
    // Mode 1 selects the custom reflection, so the texture changes from 32 to 31.
    settings->SetDefaultReflectionMode(1);
    EXPECT_EQ(2, effects.reflections);
    EXPECT_EQ(31, effects.reflectionTexture);
    // The custom reflection is in use by now, so replacing it hands the new one on at once.
    settings->SetCustomReflection(33);
    EXPECT_EQ(33, effects.reflectionTexture);

    settings->SetHaloStrength(0.25f);
    EXPECT_EQ(1, effects.halos);
    EXPECT_EQ(0, effects.flares);
    settings->SetFlareStrength(0.5f);
    settings->SetFlareFadeSpeed(2.0f);
    // Strength and fade speed each cause one refresh of the flares and leave the halos alone.
    EXPECT_EQ(2, effects.flares);
    EXPECT_EQ(1, effects.halos);
    EXPECT_EQ(0.25f, settings->m_HaloStrength);
    EXPECT_EQ(2.0f, settings->m_FlareFadeSpeed);

    // The shadow colour and the sun are only stored.
    settings->SetSubtractiveShadowColor(ColorRGBA(1, 0, 0, 1));
    settings->SetSun(44);
    EXPECT_EQ(44, settings->m_Sun);
    // Still the three calls from the intensity, the mode and the custom reflection.
    EXPECT_EQ(3, effects.reflections);
    EXPECT_EQ(1, effects.halos);

    // The whole application refreshes every light's halo and flare once.
    settings->ApplySettings();
    // One more of each than before: halos 1 to 2, flares 2 to 3, reflections 3 to 4.
    EXPECT_EQ(2, effects.halos);
    EXPECT_EQ(3, effects.flares);
    EXPECT_EQ(4, effects.reflections);
}

TEST_F(RenderSettingsTest, ASkyboxChangeRefreshesTheSpecularColourOrTheDefaultReflection)
{
    SettingsEffects effects;
    Material* skybox = NewTestObject<Material>();
    Material* generated = NewTestObject<Material>(); // any live object stands for the generated cubemap
    struct Case
    {
        const char* name;
        bool liveSkybox;
        int32_t reflectionMode;
        bool generatedLive;
        int reflections;
        // -1 means that the reflection set before the call must still be there; other values are
        // compared as they are.
        int32_t generatedAfter;
    } cases[] = {
        {"a live skybox", true, 0, true, 0, -1},
        {"the custom reflection mode", false, 1, true, 0, -1},
        {"no skybox: the generated reflection goes", false, 0, true, 1, 0},
        {"no skybox, the generated reflection already gone", false, 0, false, 1, 77},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSettings* settings = Make();
        settings->m_DefaultReflectionMode = c.reflectionMode;
        // 77 plays the id of a cubemap that no longer exists. The last case expects it to stay,
        // whereas the id of a live one is cleared to 0.
        settings->m_GeneratedSkyboxReflection = c.generatedLive ? generated->GetInstanceID() : 77;
        // Only the constant term of red is set, so with a live skybox the specular colour is
        // expected to be red alone.
        settings->m_AmbientProbe[0] = 0.5f;
        // The counter is shared by the cases and starts again for each.
        effects.reflections = 0;
        settings->SetSkyboxMaterial(c.liveSkybox ? skybox->GetInstanceID() : 0);
        EXPECT_EQ(c.reflections, effects.reflections);
        // Turns the -1 marker into the id that was set before the call.
        const int32_t expectedGenerated = c.generatedAfter == -1 ? (c.generatedLive ? generated->GetInstanceID() : 77) : c.generatedAfter;
        EXPECT_EQ(expectedGenerated, settings->m_GeneratedSkyboxReflection);
        // With no skybox the specular colour is black and opaque.
        const ColorRGBA expected = c.liveSkybox ? ColorRGBA(LinearToGammaSpace(0.5f), 0, 0, 1) : ColorRGBA(0, 0, 0, 1);
        EXPECT_NEAR(expected.r, settings->m_IndirectSpecularColor.r, 1e-5f);
        EXPECT_EQ(expected.a, settings->m_IndirectSpecularColor.a);
    }
    DestroyObjectImmediate(generated);
    DestroyObjectImmediate(skybox);
}

TEST_F(RenderSettingsTest, TheAmbientProbeIsReplacedOnlyWhenACoefficientMovesPastTheTolerance)
{
    Material* skybox = NewTestObject<Material>();
    // Static, so that the lambda below can use them without a capture; each case sets them before
    // it triggers the computation.
    static SphericalHarmonicsL2 s_Computed;
    static bool s_Computes = true;
    // Fills in the prepared probe and reports whether it counts as computed; on false the settings
    // must keep the stored one.
    SetSkyboxAmbientProbeComputer([](int32_t, SphericalHarmonicsL2& probe) {
        probe = s_Computed;
        return s_Computes;
    });
    struct Case
    {
        const char* name;
        bool throughTheSkybox; // UpdateSkyboxAmbientProbe, else SetAmbientProbe
        bool computes;
        float offset; // added to coefficient 5 of the stored probe
        bool replaced;
    } cases[] = {
        {"set, every coefficient within 1e-5", false, true, 0.000009f, false},
        {"set, one coefficient off by 2e-5", false, true, 0.00002f, true},
        {"skybox, within 1e-5", true, true, 0.000009f, false},
        {"skybox, off by 2e-5", true, true, 0.00002f, true},
        {"skybox that computes nothing", true, false, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSettings* settings = Make();
        settings->m_SkyboxMaterial = skybox->GetInstanceID();
        for (int i = 0; i < 27; ++i)
            settings->m_AmbientProbe[i] = 0.1f * float(i % 9);
        SphericalHarmonicsL2 next = settings->m_AmbientProbe;
        // Coefficient 5 moves by the full offset and the others by a tenth of it. With 2e-5, only
        // coefficient 5 passes the 1e-5 tolerance, as the rest move by 2e-6.
        next[5] += c.offset;
        for (int i = 0; i < 27; ++i)
            if (i != 5)
                next[i] += c.offset * 0.1f;
        s_Computed = next;
        s_Computes = c.computes;
        // Cleared so that a later value other than 0 proves that the final probe was derived
        // again.
        settings->m_FinalAmbientProbe.SetZero();
        if (c.throughTheSkybox)
            settings->UpdateSkyboxAmbientProbe();
        else
            settings->SetAmbientProbe(next);
        EXPECT_EQ(c.replaced ? next[5] : 0.1f * 5.0f, settings->m_AmbientProbe[5]);
        // Coefficient 1 stays within the tolerance in the 2e-5 cases, yet must take its new value:
        // one coefficient past the tolerance replaces the whole probe.
        EXPECT_EQ(c.replaced ? next[1] : 0.1f, settings->m_AmbientProbe[1]);
        // A replaced probe reaches the probe rendering uses (skybox mode: weighted by
        // the intensity 1); a skybox that computes nothing still derives it again.
        const float expectedFinal = c.replaced || !c.computes ? settings->m_AmbientProbe[5] : 0.0f;
        // When the change is within the tolerance, the cleared 0 is still there, so no derivation
        // took place.
        EXPECT_NEAR(expectedFinal, settings->m_FinalAmbientProbe[5], 1e-6f);
    }
    // Takes the test's computer out again, which also sets up the last check: without one the call
    // returns false and zeroes the probe it was given, here from 3 to 0.
    SetSkyboxAmbientProbeComputer(nullptr);
    SphericalHarmonicsL2 probe;
    probe[0] = 3.0f;
    EXPECT_FALSE(ComputeSkyboxAmbientProbe(skybox->GetInstanceID(), probe));
    EXPECT_EQ(0.0f, probe[0]);
    DestroyObjectImmediate(skybox);
}
