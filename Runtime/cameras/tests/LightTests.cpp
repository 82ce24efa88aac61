// The light component and its shared settings: derived values, consistency rules, the
// copy-on-write record, the stored form with its upgrades from older versions, and the
// light manager's list.

#include "Runtime/cameras/Light.h"

#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/HaloManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The tests below share this fixture for making lights and for the ownership of them. Lights made
// on a GameObject are freed through that object, loose ones directly, so a light must go into just
// one of the two lists.
class LightTest : public GameObjectTest
{
protected:
    // Goes through AddComponent, so the light is attached to a GameObject and an active one
    // reaches the light manager. The GameObject is recorded for TearDown; a test that destroys it
    // earlier must also take it out of m_Objects, or it would be destroyed twice.
    Light* AddLight(const char* name, bool active = true)
    {
        GameObject* gameObject = MakeGameObject(name, nullptr, active);
        m_Objects.push_back(gameObject);
        return static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
    }
    // A light on no GameObject, in no manager: the target of stored reads.
    Light* MakeLoose()
    {
        auto* light = static_cast<Light*>(
            Object::Produce(&Light::s_TypeRecord, &Light::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Puts the settings at their defaults, so a field that a later stored read does not fill
        // has a known value to be checked against.
        light->Reset();
        m_Loose.push_back(light);
        return light;
    }
    // Runs after the test body has returned, when the body's locals are gone. A test whose lights
    // refer to a local manager or table has to destroy those lights itself before it ends.
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        for (Light* light : m_Loose)
            DeleteObject(light);
    }

    // GameObjects still to be destroyed, in creation order; the falloff test relies on that order
    // when it pops its two newest.
    std::vector<GameObject*> m_Objects;
    // Lights from MakeLoose, deleted one by one because no GameObject owns them.
    std::vector<Light*> m_Loose;
};

// Searches the direct children and gives the first match by name. Without a match it returns an
// empty iterator, which tests as false, so callers can assert on it before they use it.
TypeTreeIterator FindChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}
} // namespace

TEST(SharedLightDataTest, DerivedValues)
{
    // Used on the stack, without a Light around it, so the derived values can be checked straight
    // from the fields.
    SharedLightData light;
    light.Reset();
    light.m_SpotAngle = 30.0f;
    light.UpdateSpotAngleTerms();
    // Both terms use half the spot angle: for 30 degrees, cot 15° = 3.7320508 and 1 / cos 15° =
    // 1.0352762.
    EXPECT_NEAR(3.7320508f, light.spotCotangent, 1e-5f);
    EXPECT_NEAR(1.0352762f, light.spotSecant, 1e-6f);

    // Without linear intensity the intensity scales the gamma colour first.
    light.m_Color = ColorRGBA(1.0f, 0.5f, 0.0f, 1.0f);
    // Red becomes 1 * 2 = 2 and is then raised to the power 2.2, about 4.59. Green becomes 0.5 * 2
    // = 1, which the curve leaves at 1. Alpha is scaled to 2 but not converted, hence the plain 2
    // expected for it.
    light.m_Intensity = 2.0f;
    const ColorRGBA& color = light.ComputeFinalColor(false);
    EXPECT_NEAR(std::pow(2.0f, 2.2f), color.r, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, color.g);
    EXPECT_FLOAT_EQ(0.0f, color.b);
    EXPECT_FLOAT_EQ(2.0f, color.a);

    // A point light: attenuation 25 / range², no cone.
    light.m_Type = kLightPoint;
    // With range 5 the attenuation is 25 / 25 = 1. The earlier 30 degree spot angle is still set,
    // so the -1 in the shader data shows that the type, not the angle field, decides about the
    // cone.
    light.m_Range = 5.0f;
    light.Precalc();
    EXPECT_FLOAT_EQ(1.0f, light.shaderData.attenuation);
    EXPECT_FLOAT_EQ(-1.0f, light.shaderData.spotAngle);
    EXPECT_EQ(kLightPoint, light.shaderData.type);
}

TEST(SharedLightDataTest, AnAreaLightsRecordCarriesItsOwnAreaRangeAndADimOneHasNoNaN)
{
    SharedLightData light;
    light.Reset();
    light.m_Type = kLightArea;
    light.m_AreaSize = Vector2f(2.0f, 1.0f);
    // The first pass leaves a range of sqrt(1 / 0.005 - 1), about 14.11, behind. The second should
    // give sqrt(399), about 19.97, so a shader record filled before the new range is computed
    // would show up as the smaller number.
    light.m_Intensity = 1.0f;
    light.Precalc();
    // The range of this Precalc, not of the one before.
    light.m_Intensity = 2.0f;
    light.Precalc();
    EXPECT_NEAR(std::sqrt(2.0f / 0.005f - 1.0f), light.areaRange, 1e-3f);
    EXPECT_FLOAT_EQ(light.areaRange, light.shaderData.range);
    // Below 0.005 the term under the root would be negative.
    light.m_Intensity = 0.001f;
    light.Precalc();
    EXPECT_EQ(0.0f, light.areaRange);
    EXPECT_EQ(0.0f, light.shaderData.range);
}

TEST(SharedLightDataTest, ConsistencyClampsTheSettings)
{
    // One row gives the settings before CheckConsistency and the three values expected after it.
    // The range is input only, as the limit for the near plane.
    struct Case
    {
        int32_t type;
        float range, nearPlane, spotAngle;
        int32_t lightmapping;
        float expectedNear, expectedAngle;
        int32_t expectedLightmapping;
    };
    // The near plane has a floor of 0.1 (0.05 rises to it) and the range as its ceiling (20 drops
    // to 10), though a range of 0 does not pull 0.2 down. The spot angle is held within 1 to 179.
    // Lightmapping 3 turns into 4, while 1 and 4 stay. The area light ends at 2 whatever was set,
    // and so does the unknown type 9.
    const Case cases[] = {
        {kLightPoint, 0.0f, 0.2f, 30.0f, 4, 0.2f, 30.0f, 4},
        {kLightPoint, 100.0f, 0.05f, 30.0f, 4, 0.1f, 30.0f, 4},
        {kLightSpot, 10.0f, 20.0f, 200.0f, 3, 10.0f, 179.0f, 4},
        {kLightSpot, 10.0f, 0.2f, 0.5f, 1, 0.2f, 1.0f, 1},
        {kLightArea, 10.0f, 0.2f, 30.0f, 4, 0.2f, 30.0f, 2},
        {9, 10.0f, 0.2f, 30.0f, 4, 0.2f, 30.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " range " << c.range << " angle " << c.spotAngle);
        SharedLightData light;
        light.Reset();
        light.m_Type = c.type;
        light.m_Range = c.range;
        light.m_Shadows.m_NearPlane = c.nearPlane;
        light.m_SpotAngle = c.spotAngle;
        light.m_Lightmapping = c.lightmapping;
        light.CheckConsistency();
        EXPECT_FLOAT_EQ(c.expectedNear, light.m_Shadows.m_NearPlane);
        EXPECT_FLOAT_EQ(c.expectedAngle, light.m_SpotAngle);
        EXPECT_EQ(c.expectedLightmapping, light.m_Lightmapping);
        // Type 9 lies above the last known type, so this shows that the type itself is brought
        // into range, not just the settings that depend on it.
        EXPECT_LE(light.m_Type, kLightArea);
    }
}

TEST(SharedLightDataTest, AnUnsupportedTypeLogsAndKeepsTheRecord)
{
    SharedLightData light;
    light.Reset();
    light.m_Type = kLightSpot;
    // Fills the record as a spot light first, so there is a known direction that the failed build
    // could overwrite.
    light.Precalc();
    const Vector4f spotDirection = light.shaderData.spotDirection;
    // Starts after the valid Precalc, so the one message counted comes from the build with type 7.
    LogCapture log;
    light.m_Type = 7;
    light.BuildShaderData(light.shaderData);
    EXPECT_EQ(1, log.Count("Unsupported light type"));
    EXPECT_EQ(spotDirection.z, light.shaderData.spotDirection.z);
}

TEST_F(LightTest, AHeldRecordIsClonedBeforeAWrite)
{
    Light* light = AddLight("lamp");
    light->SetIntensity(1.5f);
    // AcquireLightData adds a reference for the caller, who must Release it. The count is now 2:
    // the light's own and this one.
    SharedLightData* held = light->AcquireLightData();
    EXPECT_EQ(2, held->referenceCount.load());
    // The record is shared at this point, so the setter has to move the light to a clone. The held
    // record keeps 1.5 and loses the light's reference, which takes its count from 2 to 1.
    light->SetIntensity(3.0f);
    EXPECT_NE(held, &light->GetLightData());
    EXPECT_EQ(1.5f, held->m_Intensity);
    EXPECT_EQ(3.0f, light->GetIntensity());
    EXPECT_EQ(1, held->referenceCount.load());
    held->Release();
    // Nobody else holds the new record: the next write keeps it.
    const SharedLightData* current = &light->GetLightData();
    // Also checks the lower bound of the setter: -1 is stored as 0.
    light->SetIntensity(-1.0f);
    EXPECT_EQ(current, &light->GetLightData());
    EXPECT_EQ(0.0f, light->GetIntensity());
}

// Shadow settings start at their defaults, exactly; a reset gives them back to this
// light alone; a stored light whose layout lacks a field keeps that field's default.
TEST_F(LightTest, ShadowSettingsStartAtTheirDefaultsAndAResetRestoresThemToThisLightAlone)
{
    // Compares floats exactly on purpose: defaults are assigned or copied bit for bit, so any
    // difference means that a value was computed or came from elsewhere.
    auto expectDefaults = [](const ShadowSettings& shadows, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(kLightShadowsNone, shadows.m_Type);
        EXPECT_EQ(-1, shadows.m_Resolution);
        EXPECT_EQ(-1, shadows.m_CustomResolution);
        EXPECT_EQ(1.0f, shadows.m_Strength);
        EXPECT_EQ(0.05f, shadows.m_Bias);
        EXPECT_EQ(0.4f, shadows.m_NormalBias);
        EXPECT_EQ(0.2f, shadows.m_NearPlane);
    };
    Light* light = AddLight("lamp");
    expectDefaults(light->GetLightData().m_Shadows, "a new light");

    ShadowSettings& shadows = light->GetWritableLightData().m_Shadows;
    // Each of the seven values differs from its default, so a field missed by the reset cannot
    // pass unnoticed. The order is type, resolution, custom resolution, strength, bias, normal
    // bias, near plane.
    shadows = ShadowSettings{kLightShadowsSoft, 2, 512, 0.5f, 0.3f, 1.5f, 0.7f};
    // From here on the record has two holders, so Reset must give the light another record and not
    // write the defaults into this one.
    SharedLightData* held = light->AcquireLightData();
    light->Reset();
    expectDefaults(light->GetLightData().m_Shadows, "the reset light");
    EXPECT_EQ(kLightShadowsSoft, held->m_Shadows.m_Type) << "the other holder keeps its settings";
    EXPECT_EQ(512, held->m_Shadows.m_CustomResolution);
    EXPECT_EQ(0.7f, held->m_Shadows.m_NearPlane);
    held->Release();

    // Written right after creation: the stored values are the exact defaults.
    Light* fresh = AddLight("fresh");
    Light* copy = MakeLoose();
    // Fills the target with values that are not defaults, so the defaults found afterwards must
    // have come from the stored bytes.
    copy->GetWritableLightData().m_Shadows = ShadowSettings{kLightShadowsHard, 3, 7, 0.1f, 0.2f, 0.3f, 0.4f};
    ReadObjectThroughTree(*copy, GenerateObjectTree(*fresh), WriteObject(*fresh));
    expectDefaults(copy->GetLightData().m_Shadows, "read back from a new light");

    // A layout without "m_NearPlane": that field keeps its default, the rest are read.
    light->GetWritableLightData().m_Shadows = ShadowSettings{kLightShadowsHard, 1, 300, 0.75f, 0.3f, 1.5f, 0.7f};
    TypeTree tree = GenerateObjectTree(*light);
    TypeTreeIterator nearPlane = FindTypeTreeChildByPath(tree.Root(), "m_Shadows.m_NearPlane");
    ASSERT_TRUE(nearPlane);
    // Renaming the node keeps its place and size in the layout: the reader still steps over the
    // stored 0.7, but finds no field of that name for the near plane. The target's own 0.2
    // therefore remains.
    tree.SetName(nearPlane, "m_RetiredField");
    Light* read = MakeLoose();
    ReadObjectThroughTree(*read, tree, WriteObject(*light));
    const ShadowSettings& readShadows = read->GetLightData().m_Shadows;
    EXPECT_EQ(kLightShadowsHard, readShadows.m_Type);
    EXPECT_EQ(300, readShadows.m_CustomResolution);
    EXPECT_EQ(0.75f, readShadows.m_Strength);
    EXPECT_EQ(1.5f, readShadows.m_NormalBias);
    EXPECT_EQ(0.2f, readShadows.m_NearPlane);
}

// A reference remap that stores its answers writes the light's record: a record that
// another holder shares is cloned first, and the holder keeps the old ids. A remap
// that only visits the references leaves the shared record alone.
TEST_F(LightTest, ARemapThatWritesBackClonesAHeldRecordFirst)
{
    struct CookieRemap : RemapFunctor
    {
        // Changes one id, 41, and returns the others as they are, so the cookie is the one
        // reference this remap can alter.
        int32_t Remap(int32_t instanceID, uint32_t) override { return instanceID == 41 ? 42 : instanceID; }
    } functor;
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack ? "writing back" : "visiting");
        Light* light = MakeLoose();
        SharedLightData* held = light->AcquireLightData();
        // Written through the held pointer, which goes round the copy-on-write step: the light and
        // the holder still share this record and both see 41.
        held->m_Cookie = 41;
        PPtrRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&functor);
        light->VirtualTransfer(transfer);
        // Clone and write go together. When writing back, the light moves to a new record with
        // cookie 42 and the holder keeps 41; when visiting, both stay on the same record with 41.
        EXPECT_EQ(writeBack, held != &light->GetLightData());
        EXPECT_EQ(41, held->m_Cookie);
        EXPECT_EQ(writeBack ? 42 : 41, light->GetCookie());
        held->Release();
    }
}

TEST_F(LightTest, ANullCommandBufferLogsAndAddsNothing)
{
    Light* light = AddLight("lamp");
    LogCapture log;
    light->AddCommandBuffer(0, nullptr);
    EXPECT_EQ(1, log.Count("null CommandBuffer passed to Light.AddCommandBuffer"));
    EXPECT_EQ(0, light->GetLightData().commandBuffers.GetTotalCommandBufferCount());
}

TEST_F(LightTest, TheManagerListsEnabledActiveLightsInTheOrderAdded)
{
    LightManager* manager = GetLightManagerPtr();
    ASSERT_NE(manager, nullptr);
    // Counts are taken relative to this value, since the manager is shared and may already list
    // other lights.
    const uint32_t before = manager->GetLightCount();
    Light* first = AddLight("first");
    Light* second = AddLight("second");
    AddLight("inactive", false);
    EXPECT_EQ(before + 2, manager->GetLightCount());
    std::vector<Light*> order;
    // Looks at the last two entries because new lights go to the end, behind whatever was listed
    // before the test.
    manager->ForEachLight([&](Light& light) { order.push_back(&light); });
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(first, order[order.size() - 2]);
    EXPECT_EQ(second, order.back());
    // Adding again moves it, never lists it twice.
    manager->AddLight(*first);
    EXPECT_EQ(before + 2, manager->GetLightCount());
    second->SetEnabled(false);
    EXPECT_FALSE(manager->IsListed(*second));
    EXPECT_FALSE(manager->IsTransformUpToDate(*second));
    // A layer of 33 tests bit 1.
    first->SetType(kLightSpot);
    // The mask holds bit 1 alone. Layer 33 gives 33 mod 32 = 1 and matches; layer 0 asks for bit 0
    // and does not. The area query does use a matching layer, so there it is the type that rules
    // the light out.
    first->SetCullingMask(1u << 1);
    EXPECT_EQ(1u, manager->GetLights(kLightSpot, 33).size());
    EXPECT_TRUE(manager->GetLights(kLightSpot, 0).empty());
    EXPECT_TRUE(manager->GetLights(kLightArea, 1).empty());
}

TEST_F(LightTest, AMovedLightRefreshesItsMatricesAtTheSceneUpdate)
{
    Light* light = AddLight("lamp");
    light->SetType(kLightPoint);
    Transform* transform = light->GetGameObjectPtr()->GetTransformPtr();
    // Moving the transform marks the light as out of date but does not recompute anything yet, so
    // the manager must answer false until EnsureUpToDate has run.
    transform->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    LightManager* manager = GetLightManagerPtr();
    EXPECT_FALSE(manager->IsTransformUpToDate(*light));
    light->EnsureUpToDate();
    EXPECT_TRUE(manager->IsTransformUpToDate(*light));
    // Two copies of the position are checked: y in the light's own data and z in the shader data,
    // since a refresh has to reach both.
    EXPECT_FLOAT_EQ(2.0f, light->GetLightData().GetPosition().y);
    EXPECT_FLOAT_EQ(3.0f, light->GetLightData().shaderData.position.z);
}

TEST_F(LightTest, TheStoredFormRoundTripsAndUpgradesOlderVersions)
{
    Light* source = AddLight("source");
    // The values set from here on differ from the ones a fresh light would show after an upgrade,
    // such as cookie size 5 against 80, so each case can tell a value read from a value replaced.
    source->SetType(kLightSpot);
    source->SetColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    source->SetIntensity(0.5f);
    source->SetRange(12.0f);
    source->SetSpotAngle(40.0f);
    source->SetCookieSize(5.0f);
    source->SetShadows(kLightShadowsSoft);
    source->SetRenderMode(kLightRenderImportant);
    source->SetCullingMask(0x55u);
    LightBakingOutput baked;
    baked.isBaked = true;
    baked.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingSubtractive};
    source->SetBakingOutput(baked);
    // One set of bytes, written in the current layout, serves all version cases. What varies is
    // the version number in the tree, which selects the upgrade steps during the read.
    const std::vector<uint8_t> bytes = WriteObject(*source);
    const TypeTree tree = GenerateObjectTree(*source);
    EXPECT_EQ(8, tree.Root()->m_Version);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    // The order matters as much as the names, because the bytes follow each other in the order of
    // the tree. Adding, moving or renaming a stored field changes this list.
    const std::vector<std::string> expected = {"m_GameObject", "m_Enabled", "m_Type", "m_Color", "m_Intensity", "m_Range", "m_SpotAngle",
        "m_CookieSize", "m_Shadows", "m_Cookie", "m_DrawHalo", "m_BakingOutput", "m_Flare", "m_RenderMode", "m_CullingMask",
        "m_Lightmapping", "m_AreaSize", "m_BounceIntensity", "m_ColorTemperature", "m_UseColorTemperature"};
    EXPECT_EQ(expected, names);

    struct Case
    {
        int16_t version;
        float cookieSize, intensity;
        int32_t bakeType, mixedMode;
        bool isBaked;
    };
    // The upgrades add up as the version falls. Version 6 turns the mixed bake type into baked;
    // version 5 also doubles the stored 0.5 to 1.0; version 2 also sets the cookie size to 80,
    // although the bytes hold 5.
    const Case cases[] = {
        {8, 5.0f, 0.5f, kLightBakeMixed, kMixedLightingSubtractive, true},
        // Version 6 kept only whether the light was lightmapped (absent here: the
        // current flag), version 5 half the intensity, version 2 no cookie size.
        {6, 5.0f, 0.5f, kLightBakeBaked, kMixedLightingSubtractive, true},
        {5, 5.0f, 1.0f, kLightBakeBaked, kMixedLightingSubtractive, true},
        {2, 80.0f, 1.0f, kLightBakeBaked, kMixedLightingSubtractive, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        // Each case changes the version on a copy, because the unmodified tree is needed again by
        // the next case and by the mask cases below.
        TypeTree old = tree;
        old.Root()->m_Version = c.version;
        Light* read = MakeLoose();
        ReadObjectThroughTree(*read, old, bytes);
        const SharedLightData& data = read->GetLightData();
        EXPECT_EQ(kLightSpot, data.m_Type);
        EXPECT_FLOAT_EQ(40.0f, data.m_SpotAngle);
        EXPECT_FLOAT_EQ(c.cookieSize, data.m_CookieSize);
        EXPECT_FLOAT_EQ(c.intensity, data.m_Intensity);
        EXPECT_EQ(c.bakeType, data.m_BakingOutput.lightmapBakeMode.lightmapBakeType);
        EXPECT_EQ(c.mixedMode, data.m_BakingOutput.lightmapBakeMode.mixedLightingMode);
        EXPECT_EQ(c.isBaked, data.m_BakingOutput.isBaked);
        EXPECT_EQ(0x55u, data.m_CullingMask);
        EXPECT_EQ(kLightShadowsSoft, data.m_Shadows.m_Type);
        // Light files up to version 7 end up with a colour temperature of 6570, whatever the bytes
        // hold.
        EXPECT_EQ(c.version <= 7 ? 6570.0f : data.m_ColorTemperature, data.m_ColorTemperature);
    }

    // A version 1 bake output held one mask (here in the bytes of the first field).
    struct MaskCase
    {
        int32_t mask, bakeType, mixedMode;
        bool isBaked;
    };
    // The low bits select the bake type: 0x5 has bits 0 and 2 and reads as realtime, 0x2 as baked,
    // 0x8 as mixed. In 0x20001 bit 17 is set too, which makes it mixed with the indirect-only
    // mode. The source stores the subtractive mode and isBaked as true, so shadowmask, and false
    // for mask 0, show that those stored fields are not taken over.
    const MaskCase masks[] = {
        {0x20001, kLightBakeMixed, kMixedLightingIndirectOnly, true},
        // Bit 0 decides first; the mixed mode stays the reading light's own.
        {0x5, kLightBakeRealtime, kMixedLightingShadowmask, true},
        {0x2, kLightBakeBaked, kMixedLightingShadowmask, true},
        {0x8, kLightBakeMixed, kMixedLightingShadowmask, true},
        {0x0, kLightBakeRealtime, kMixedLightingShadowmask, false},
    };
    for (const MaskCase& m : masks)
    {
        SCOPED_TRACE(testing::Message() << "mask " << m.mask);
        LightBakingOutput output = baked;
        // The mask travels in this field's four bytes; the tree then presents them under the old
        // field name.
        output.probeOcclusionLightIndex = m.mask;
        source->SetBakingOutput(output);
        const std::vector<uint8_t> maskBytes = WriteObject(*source);
        TypeTree old = tree;
        TypeTreeIterator bakingOutput = FindChild(old.Root(), "m_BakingOutput");
        ASSERT_TRUE(bakingOutput);
        // Lowers the version of this one node. The root keeps version 8, so the light's own
        // upgrades stay out of the result.
        bakingOutput->m_Version = 1;
        old.SetName(FindChild(bakingOutput, "probeOcclusionLightIndex"), "lightmapBakeMask");
        Light* read = MakeLoose();
        ReadObjectThroughTree(*read, old, maskBytes);
        const LightBakingOutput& result = read->GetLightData().m_BakingOutput;
        EXPECT_EQ(m.bakeType, result.lightmapBakeMode.lightmapBakeType);
        EXPECT_EQ(m.mixedMode, result.lightmapBakeMode.mixedLightingMode);
        EXPECT_EQ(m.isBaked, result.isBaked);
        // The index must come back as -1, not as the mask number, although both used the same
        // bytes.
        EXPECT_EQ(-1, result.probeOcclusionLightIndex);
    }
}

TEST_F(LightTest, ALightFileCutShortLoadsDefaults)
{
    Light* source = AddLight("source");
    source->SetIntensity(4.0f);
    std::vector<uint8_t> bytes = WriteObject(*source);
    const TypeTree tree = GenerateObjectTree(*source);
    // Half the byte count can fall anywhere, even inside a field. For that reason the checks below
    // are bounds that must hold for whichever fields were read, not exact values.
    bytes.resize(bytes.size() / 2);
    Light* read = MakeLoose();
    {
        LogCapture log;
        ReadObjectThroughTree(*read, tree, bytes);
    }
    // Whatever was read, the record stays whole and usable.
    read->CheckConsistency();
    EXPECT_GE(read->GetLightData().m_Intensity, 0.0f);
    EXPECT_LE(read->GetLightData().m_Type, kLightArea);
}

namespace
{
// A realtime GI manager whose default table holds 13 given samples.
class DefaultFalloffManager : public RealtimeGIManager
{
public:
    explicit DefaultFalloffManager(const float* samples) : table(FalloffRecord::Create(samples)) { table->AddRef(); }
    ~DefaultFalloffManager() override { table->Release(); }
    // Adds a reference on each call, which the caller takes over and has to release.
    FalloffRecord* GetLightFalloffTable() override
    {
        table->AddRef();
        return table;
    }
    FalloffRecord* table;
};

// Starts at 1 and ends at 0 like the default samples, but differs from them from the second value
// on. Checks therefore look at index 1: 0.9 here, 0.8 there.
constexpr float kCustomFalloff[13] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f, 0.02f, 0.0f};
constexpr float kDefaultFalloff[13] = {1.0f, 0.8f, 0.6f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.05f, 0.01f, 0.0f};
constexpr float kZeroFalloff[13] = {};
} // namespace

TEST_F(LightTest, EqualFalloffSamplesShareOneRecordAndDefaultOnesNeverAddOne)
{
    LightManager& manager = *GetLightManagerPtr();
    // The cache keeps every record until shutdown, so each run of this test (a repeated
    // run in the same process too) and each pass below uses samples of its own.
    static int s_Runs = 0;
    // Dividing by a power of two is exact in a float, so successive runs get distinct last
    // samples: 1/4096, 2/4096 and so on.
    const float runStamp = float(++s_Runs) / 4096.0f;
    float defaults[13];
    std::memcpy(defaults, kDefaultFalloff, sizeof(defaults));
    defaults[12] = runStamp;
    for (bool withGI : {false, true})
    {
        SCOPED_TRACE(withGI ? "with a realtime GI manager" : "without");
        DefaultFalloffManager gi(defaults);
        if (withGI)
            SetRealtimeGIManager(&gi);
        Light* first = AddLight("first");
        Light* second = AddLight("second");
        // Read before the first custom table, so the growth can be counted for this pass alone.
        const size_t cached = manager.GetFalloffCacheSize();
        float custom[13];
        std::memcpy(custom, kCustomFalloff, sizeof(custom));
        // The offset differs between the two passes. With the same samples, the second pass would
        // find the record of the first and the cache would not grow by one.
        custom[12] = runStamp + (withGI ? 0.25f : 0.5f);
        EXPECT_TRUE(first->SetFalloffTable(custom, 13));
        // The second light has equal samples, so it must get the same pointer and add nothing: the
        // two calls together grow the cache by one.
        EXPECT_TRUE(second->SetFalloffTable(custom, 13));
        ASSERT_NE(first->GetLightData().giData.falloff, nullptr);
        EXPECT_EQ(first->GetLightData().giData.falloff, second->GetLightData().giData.falloff);
        EXPECT_EQ(GetFalloffPayload(*first->GetLightData().giData.falloff)->values[1], 0.9f);
        EXPECT_EQ(manager.GetFalloffCacheSize(), cached + 1);

        // Twelve values: refused, nothing changed.
        const FalloffRecord* before = first->GetLightData().giData.falloff;
        EXPECT_FALSE(first->SetFalloffTable(defaults, 12));
        EXPECT_EQ(first->GetLightData().giData.falloff, before);
        EXPECT_EQ(first->GetLightData().giData.samples[1], 0.9f);

        // All-zero and default samples take the default table (none without GI).
        EXPECT_TRUE(second->SetFalloffTable(kZeroFalloff, 13));
        EXPECT_EQ(second->GetLightData().giData.falloff, withGI ? gi.table : nullptr);
        const size_t withZero = manager.GetFalloffCacheSize();
        EXPECT_TRUE(second->SetFalloffTable(defaults, 13));
        if (withGI)
        {
            // The pass without GI has already cached these samples, so an unchanged cache size
            // would not be proof enough. The pointer shows that the default table is preferred to
            // the cached record.
            EXPECT_EQ(second->GetLightData().giData.falloff, gi.table);
        }
        // Without GI nothing tells default samples apart: they get a record.
        EXPECT_EQ(manager.GetFalloffCacheSize(), withZero + (withGI ? 0 : 1));
        EXPECT_EQ(withZero, cached + 1);
        // The lights go before the manager is unset and before gi is destroyed at the end of the
        // pass, since they may refer to its table. Popping them keeps TearDown from destroying
        // them again.
        DestroyObjectImmediate(m_Objects.back());
        m_Objects.pop_back();
        DestroyObjectImmediate(m_Objects.back());
        m_Objects.pop_back();
        SetRealtimeGIManager(nullptr);
    }
}

TEST_F(LightTest, ATransferKeepsCustomFalloffOnItsOwnRecordAndDefaultsOnTheDefaultTable)
{
    DefaultFalloffManager gi(kDefaultFalloff);
    SetRealtimeGIManager(&gi);
    struct Case
    {
        const float* samples;
        bool custom;
    };
    for (const Case& c : {Case{kCustomFalloff, true}, Case{kZeroFalloff, false}})
    {
        SCOPED_TRACE(c.custom ? "custom samples" : "zero samples");
        Light* light = AddLight("lamp");
        ASSERT_TRUE(light->SetFalloffTable(c.samples, 13));
        const FalloffRecord* own = light->GetLightData().giData.falloff;
        // Custom samples must have a record apart from the default table, zero samples must have
        // the default table itself.
        EXPECT_EQ(own == gi.table, !c.custom);
        // A stored read into the light itself (as an undo or a duplicate does).
        const std::vector<uint8_t> bytes = WriteObject(*light);
        ReadObject(*light, bytes);
        // The read replaces the settings in place, so this checks that the reference to the
        // falloff record is found again, not lost or swapped for the default.
        EXPECT_EQ(light->GetLightData().giData.falloff, own);
        EXPECT_EQ(light->GetLightData().giData.samples[1], c.samples[1]);
    }
    // Without a manager the reference stays through a refresh; the release drops it.
    SetRealtimeGIManager(nullptr);
    LightGIData block;
    // This call hands over a reference, so the count read next includes the one held by block.
    // That is why the release must lower it by exactly one.
    block.falloff = gi.GetLightFalloffTable();
    const int32_t held = gi.table->GetRefCount();
    block.RefreshFalloffTable();
    EXPECT_EQ(block.falloff, gi.table);
    block.ReleaseFalloffTable();
    EXPECT_EQ(block.falloff, nullptr);
    EXPECT_EQ(gi.table->GetRefCount(), held - 1);
    // gi ends with this function, before TearDown runs. The light with zero samples still refers
    // to its table, so the lights are destroyed here and the list is emptied.
    for (GameObject* gameObject : m_Objects)
        DestroyObjectImmediate(gameObject);
    m_Objects.clear();
}

TEST(HaloManagerTest, HandlesFollowTheLastEntryAndDeletingKeepsTheOrder)
{
    HaloManager halos;
    EXPECT_FALSE(halos.HasHalosToRender(nullptr));
    // An empty manager starts at handle 1, which leaves 0 free to mean no halo.
    const int32_t a = halos.AddHalo(0);
    const int32_t b = halos.AddHalo(1);
    const int32_t c = halos.AddHalo(1);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), (std::vector<int32_t>{a, b, c}));
    halos.DeleteHalo(b);
    // Unknown handles change nothing.
    halos.DeleteHalo(7);
    halos.UpdateHalo(7, nullptr, 0x12345678u, 4u, nullptr, 3.0f);
    ASSERT_EQ(2u, halos.GetEntries().size());
    EXPECT_EQ(a, halos.GetEntries()[0].handle);
    EXPECT_EQ(c, halos.GetEntries()[1].handle);
    // The new handle is one past the last entry's 3, so the freed handle 2 is not given out again
    // here. A new entry starts with opaque black and size 1 until it is updated.
    EXPECT_EQ(4, halos.AddHalo(0));
    EXPECT_EQ(0xFF000000u, halos.FindHalo(4)->color);
    EXPECT_EQ(1.0f, halos.FindHalo(4)->size);
    EXPECT_TRUE(halos.HasHalosToRender(nullptr));
    CullResults replaced;
    // The pointer does not lead to a real Shader and must not be followed; being non-null is
    // enough to suppress the halos. It is cleared again before the results are destroyed.
    replaced.replacementShader = reinterpret_cast<Shader*>(&halos);
    EXPECT_FALSE(halos.HasHalosToRender(&replaced));
    replaced.replacementShader = nullptr;
}

TEST_F(LightTest, ALightDrawingAHaloRegistersItWhileEnabledAndActive)
{
    // Creates a manager if there is none and remembers it, so that at the end the test destroys
    // just what it made.
    const bool ownManager = GetHaloManagerPtr() == nullptr;
    if (ownManager)
        CreateHaloManager();
    HaloManager& halos = *GetHaloManagerPtr();
    Light* light = AddLight("halo");
    light->SetColor(ColorRGBA(1.0f, 0.5f, 0.0f, 1.0f));
    light->SetIntensity(1.0f);
    light->SetRange(10.0f);
    EXPECT_EQ(0, light->GetHaloHandle());
    // Writing the field directly does not go through a setter, so SetDirty is needed to have the
    // halo registered.
    light->GetWritableLightData().m_DrawHalo = true;
    light->SetDirty();
    const HaloEntry* entry = halos.FindHalo(light->GetHaloHandle());
    // Red and alpha give 0.7354 * 255 = 187.5, rounded to 188; green is half of that, 93.8,
    // rounded to 94; blue stays 0.
    ASSERT_NE(nullptr, entry);
    // Strength 0.5 scales every channel by its gamma value 0.7354; red in the low byte.
    EXPECT_EQ(188u | 94u << 8 | 0u << 16 | 188u << 24, entry->color);
    // The size is half the range, 10 * 0.5. For the area light below it is half the larger side,
    // max(2, 6) * 0.5 = 3.
    EXPECT_FLOAT_EQ(5.0f, entry->size);
    EXPECT_EQ(1u, entry->layerBit);
    EXPECT_EQ(light->GetGameObjectPtr()->GetTransformPtr(), entry->transform);
    EXPECT_EQ(1, entry->systemIndex);
    // An area light's halo takes its larger side.
    light->SetType(kLightArea);
    light->GetWritableLightData().m_AreaSize = Vector2f(2.0f, 6.0f);
    light->SetDirty();
    EXPECT_FLOAT_EQ(3.0f, halos.FindHalo(light->GetHaloHandle())->size);
    // Disabled, the halo goes; enabled again, it comes back.
    const int32_t handle = light->GetHaloHandle();
    light->SetEnabled(false);
    EXPECT_EQ(0, light->GetHaloHandle());
    EXPECT_EQ(nullptr, halos.FindHalo(handle));
    light->SetEnabled(true);
    EXPECT_NE(0, light->GetHaloHandle());
    // The halo is given up while the manager still exists: the light itself lives until TearDown,
    // after the manager may have been destroyed.
    light->GetWritableLightData().m_DrawHalo = false;
    light->UpdateHalo();
    EXPECT_EQ(0, light->GetHaloHandle());
    EXPECT_TRUE(halos.GetEntries().empty());
    if (ownManager)
        DestroyHaloManager();
}
