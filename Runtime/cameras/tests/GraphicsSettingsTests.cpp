// The graphics settings: built-in shader slots and their materials, the stored form
// with its version conversion, tier records and per-platform shader defines.

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/BuiltinShaderMaterial.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderProgramData.h"
#include "Runtime/shaders/ShaderVariantCollection.h"

#include <algorithm>
#include <cstring>

namespace
{
// Counts calls of the replaced recalculation. It is a file-level variable because the hook is a
// plain function and has no object to keep the count in; SetUp sets it to zero for each test.
int s_LightRecalculations = 0;
void CountLightRecalculations(bool)
{
    ++s_LightRecalculations;
}

class GraphicsSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_LightRecalculations = 0;
        // The hook goes in before the settings object exists, so no light recalculation during the
        // test reaches real lights unless a test removes the hook.
        GraphicsSettings::SetRecalculateLightColorsForTests(CountLightRecalculations);
        settings = NewTestObject<GraphicsSettings>();
        settings->Reset();
        settings->ResetWithContext();
    }
    void TearDown() override
    {
        GraphicsSettings::SetRecalculateLightColorsForTests(nullptr);
        // Objects are destroyed from front to back. MakeShader appends shaders and tests insert
        // materials at the front, so a material goes before the shader it uses. The device follows
        // last, because the shaders were built on it.
        for (Object* object : objects)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(settings);
        if (device != nullptr)
        {
            // Both global device pointers are cleared before the memory is released, so neither is
            // left pointing at a deleted device. Tests that made no device skip this block.
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(device, kMemGfxDevice);
        }
        // The active tier lives in the global caps and not in the settings object, so a value set
        // by a test would otherwise carry over into the next one.
        GetGraphicsCaps().activeTier = 2;
    }
    // A shader of one subshader with the given number of passes, built on the null device.
    Shader* MakeShader(int passes)
    {
        // The device is made on first use and shared by later shaders of the same test. Tests that
        // need no shader run without one.
        if (device == nullptr)
        {
            device = CreateNullGfxDevice();
            SetRealGfxDevice(device);
            SetGfxDevice(device);
        }
        SerializedShader form;
        form.m_Name = "Test/Passes";
        SerializedSubShader sub;
        for (int i = 0; i < passes; ++i)
        {
            // A vertex and a fragment program of one variant: the null device takes any code.
            SerializedPass pass;
            for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
            {
                // The mask needs one bit for each stage that has a program, in step with the
                // m_Programs entry filled below.
                pass.m_ProgramMask |= 1u << stage;
                SerializedSubProgram program;
                const char code[] = "code";
                // The end pointer is code + 4, which leaves out the string's terminating zero: the
                // program is exactly four bytes long.
                program.m_ProgramCode.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + 4);
                pass.m_Programs[stage].m_SubPrograms.push_back(program);
            }
            sub.m_Passes.push_back(pass);
        }
        form.m_SubShaders.push_back(sub);
        Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The parsed form must be in place before the two awake calls, since they build the shader
        // from it.
        shader->GetOrCreateParsedForm() = form;
        shader->AwakeOnLoadThread();
        shader->Awake(0);
        // From here on TearDown destroys the shader; tests must not destroy it themselves.
        objects.push_back(shader);
        return shader;
    }
    GraphicsSettings* settings = nullptr;
    GfxDevice* device = nullptr;
    std::vector<Object*> objects;
};

TEST_F(GraphicsSettingsTest, SlotsStreamInTheirOwnOrder)
{
    TypeTree tree = GenerateObjectTree(*settings);
    const char* expected[] = {"m_Deferred", "m_DeferredReflections", "m_ScreenSpaceShadows", "m_LegacyDeferred", "m_DepthNormals", "m_MotionVectors",
        "m_LightHalo", "m_LensFlare", "m_AlwaysIncludedShaders", "m_PreloadedShaders", "m_SpritesDefaultMaterial", "m_CustomRenderPipeline",
        "m_TransparencySortMode", "m_TransparencySortAxis", "m_TierSettings_Tier1", "m_TierSettings_Tier2", "m_TierSettings_Tier3",
        "m_ShaderDefinesPerShaderCompiler", "m_LightsUseLinearIntensity", "m_LightsUseColorTemperature"};
    size_t index = 0;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling(), ++index)
    {
        // An extra field has to stop the test here, before expected[index] is read past its end. A
        // missing field at the end is found by the count after the loop.
        ASSERT_LT(index, std::size(expected));
        EXPECT_STREQ(child.GetName(), expected[index]);
    }
    EXPECT_EQ(index, std::size(expected));
    EXPECT_EQ(tree.Root()->m_Version, 12);
    TypeTreeIterator slot = tree.Root().FirstChild();
    EXPECT_STREQ(slot.FirstChild().GetName(), "m_Mode");
    EXPECT_STREQ(slot.FirstChild().NextSibling().GetName(), "m_Shader");

    // Each slot by its type; out of range gives the deferred slot.
    const struct
    {
        int32_t type;
        int32_t shader;
    } cases[] = {{kBuiltinShaderDepthNormals, 4}, {kBuiltinShaderMotionVectors, 5}, {kBuiltinShaderLegacyDeferred, 2}, {8, 0}, {-1, 0}};
    // Each slot gets a marker that tells it apart, 100 to 107 by type. Type numbers and stream
    // order differ: legacy deferred is type 2 and so holds 102, though it is the fourth slot in
    // the stream. Types 8 and -1 both read 100, the deferred slot.
    for (int32_t type = 0; type < 8; ++type)
        settings->GetBuiltinShaderSettings(type).m_Shader = 100 + type;
    for (const auto& c : cases)
        EXPECT_EQ(settings->GetBuiltinShaderSettings(c.type).m_Shader, 100 + c.shader) << c.type;
    // The markers are not ids of real shaders, so they are removed before the object is written
    // and read back.
    for (int32_t type = 0; type < 8; ++type)
        settings->GetBuiltinShaderSettings(type).m_Shader = 0;

    // Stream round trip with the slots in stream order.
    settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Mode = 0;
    // Depth normals is stored with mode 0 while its neighbour motion vectors keeps mode 1, so
    // slots read back in the wrong order would swap the two values.
    const std::vector<uint8_t> bytes = WriteObject(*settings);
    GraphicsSettings* loaded = NewTestObject<GraphicsSettings>();
    ReadObject(*loaded, bytes);
    EXPECT_EQ(loaded->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Mode, 0);
    EXPECT_EQ(loaded->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode, 1);
    // Writing the loaded object again compares the whole stored form, including the fields that
    // have no check of their own here.
    EXPECT_EQ(WriteObject(*loaded), bytes);
    DestroyObjectImmediate(loaded);
}

TEST_F(GraphicsSettingsTest, MaterialNeedsEnoughPassesOnEveryCall)
{
    BuiltinShaderSettings slot;
    Material* cache = nullptr;
    {
        LogCapture log;
        // A slot without a shader is a normal state: the call returns without a material and
        // without a message.
        slot.GetOrCreateMaterial(&cache, 1);
        EXPECT_EQ(cache, nullptr);
        EXPECT_TRUE(log.Messages().empty());
    }
    Shader* onePass = MakeShader(1);
    slot.m_Shader = onePass->GetInstanceID();
    LogCapture log;
    slot.GetOrCreateMaterial(&cache, 2);
    // The second, identical call must log again. The pass count is checked on each call, and a
    // failure leaves the cache null instead of storing something that would hide it.
    slot.GetOrCreateMaterial(&cache, 2);
    EXPECT_EQ(log.Count("This custom render path shader needs to have at least 2 passes."), 2);
    EXPECT_EQ(cache, nullptr);
    slot.GetOrCreateMaterial(&cache, 1);
    ASSERT_NE(cache, nullptr);
    // Placed in front of its shader, so that TearDown destroys the material first.
    objects.insert(objects.begin(), cache);
    EXPECT_EQ(cache->GetShader(), onePass);
    EXPECT_EQ(cache->GetHideFlags(), 61u);
    Shader* threePasses = MakeShader(3);
    slot.m_Shader = threePasses->GetInstanceID();
    Material* before = cache;
    slot.GetOrCreateMaterial(&cache, 3);
    // A changed shader is set on the cached material instead of making a second one, so pointers
    // held by callers stay valid and nothing has to be released.
    EXPECT_EQ(cache, before);
    EXPECT_EQ(cache->GetShader(), threePasses);
}

TEST_F(GraphicsSettingsTest, LightFlagsRecalculateOnlyOnChangeAndVersion10DropsThem)
{
    settings->SetLightsUseLinearIntensity(false);
    // False is already the value after the reset, so this call changes nothing and must not
    // recalculate. The two changes that follow count once each.
    EXPECT_EQ(s_LightRecalculations, 0);
    settings->SetLightsUseLinearIntensity(true);
    settings->SetLightsUseColorTemperature(true);
    EXPECT_EQ(s_LightRecalculations, 2);
    // The data is written once with both flags on. Only the version in the type tree varies below,
    // so a difference in the result comes from the version conversion and not from the bytes.
    const std::vector<uint8_t> bytes = WriteObject(*settings);
    TypeTree tree = GenerateObjectTree(*settings);
    struct Case
    {
        int16_t version;
        bool flags;
    };
    // Data of version 10 loads with both flags off even though the stored values are true; from
    // version 11 on they are taken as stored.
    const Case cases[] = {{10, false}, {11, true}, {12, true}};
    for (const Case& c : cases)
    {
        tree.Root()->m_Version = c.version;
        GraphicsSettings* loaded = NewTestObject<GraphicsSettings>();
        ReadObjectThroughTree(*loaded, tree, bytes);
        EXPECT_EQ(loaded->GetLightsUseLinearIntensity(), c.flags) << c.version;
        EXPECT_EQ(loaded->GetLightsUseColorTemperature(), c.flags) << c.version;
        DestroyObjectImmediate(loaded);
    }
}

TEST_F(GraphicsSettingsTest, LightFlagsRecomputeEveryLightsFinalColor)
{
    // Removing the counting hook brings back the real recalculation, which this test needs to see
    // working on a light.
    GraphicsSettings::SetRecalculateLightColorsForTests(nullptr);
    GameObject* gameObject = MakeGameObject("light");
    Light* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord));
    light->SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    light->SetIntensity(2.0f);
    settings->SetLightsUseLinearIntensity(false);
    light->GetFinalColor(false);
    // With the flag off the colour is multiplied first: 0.5 * 2 = 1, and 1 stays 1 under the gamma
    // conversion.
    EXPECT_FLOAT_EQ(light->GetLightData().finalColor.r, 1.0f) << "intensity before the conversion";
    settings->SetLightsUseLinearIntensity(true);
    // GetFinalColor is not called again, so the new value must come from the setter's own
    // recalculation. 0.5 in gamma space is about 0.214 linear, times 2 about 0.428, clearly
    // different from the 1 above.
    EXPECT_FLOAT_EQ(light->GetLightData().finalColor.r, GammaToLinearSpace(0.5f) * 2.0f) << "conversion before the intensity";
    DestroyObjectImmediate(gameObject);
}

TEST_F(GraphicsSettingsTest, FirstMatchingPlatformGivesTheDefines)
{
    device = CreateNullGfxDevice();
    SetRealGfxDevice(device);
    SetGfxDevice(device);
    const int32_t platform = GetShaderCompilerPlatform(int(device->GetRenderer()));
    dynamic_array<PlatformShaderDefines>& defines = settings->GetShaderDefinesPerShaderCompiler();
    // This entry stands first in the list with all 32 bits set for another platform. If the
    // selection ignored the platform, define 6 of tier 1 would read as set.
    PlatformShaderDefines other;
    other.shaderPlatform = platform + 1;
    other.defines[1].word = 0xFFFFFFFFu;
    PlatformShaderDefines first;
    first.shaderPlatform = platform;
    first.defines[1].word = 1u << 5;
    // A second entry for the same platform with a different bit. The expected result, 5 set and 6
    // not, shows that the first match wins and that the entries are not merged.
    PlatformShaderDefines second = first;
    second.defines[1].word = 1u << 6;
    defines.push_back(other);
    defines.push_back(first);
    defines.push_back(second);
    // The selection has to run after the list is filled, because HasShaderDefine answers from the
    // selected record.
    settings->SelectPlatformShaderDefines();
    EXPECT_TRUE(settings->HasShaderDefine(1, 5));
    EXPECT_FALSE(settings->HasShaderDefine(1, 6));
    EXPECT_FALSE(settings->HasShaderDefine(0, 5));
    // Outside tiers 0..2 and defines 0..31: false, not a read past the record.
    const struct
    {
        int32_t tier;
        int32_t define;
    } outside[] = {{3, 5}, {-1, 5}, {1, 32}, {1, -1}, {1, 37}};
    // Define 37 is the telling case: 37 modulo 32 is 5, and bit 5 is set in tier 1, so a shift
    // without a range check could wrap around and answer true.
    for (const auto& c : outside)
        EXPECT_FALSE(settings->HasShaderDefine(c.tier, c.define)) << c.tier << " " << c.define;
}

TEST_F(GraphicsSettingsTest, TierReadersClampTheActiveTier)
{
    settings->GetTierSettingsForWriting(0).useHDR = true;
    settings->GetTierSettingsForWriting(2).renderingPath = 3;
    // Tier 0 and tier 2 are marked with different fields, so each row shows which record was read.
    // Tier 7 is read as 2 and tier -4 as 0.
    const struct
    {
        int32_t tier;
        bool hdr;
        int32_t path;
    } cases[] = {{0, true, 0}, {2, false, 3}, {7, false, 3}, {-4, true, 0}};
    for (const auto& c : cases)
    {
        GetGraphicsCaps().activeTier = c.tier;
        EXPECT_EQ(settings->GetActiveTierSettings().useHDR, c.hdr) << c.tier;
        EXPECT_EQ(settings->GetActiveTierSettings().renderingPath, c.path) << c.tier;
    }
}

TEST_F(GraphicsSettingsTest, StoredBitsetCountsOtherThanOneChangeNothing)
{
    PlatformShaderDefines element;
    element.shaderPlatform = 9;
    element.defines[0].word = 0x11;
    settings->GetShaderDefinesPerShaderCompiler().push_back(element);
    std::vector<uint8_t> bytes = WriteObject(*settings);
    // The first bitset's word count: after the platform id of the only element.
    const std::vector<uint8_t> countOne = {1, 0, 0, 0, 0x11, 0, 0, 0};
    // The position is found by its content, a count of 1 followed by the word 0x11, both
    // little-endian. The test therefore does not depend on the size of the fields stored before
    // it.
    auto at = std::search(bytes.begin(), bytes.end(), countOne.begin(), countOne.end());
    ASSERT_NE(at, bytes.end());
    const size_t countOffset = size_t(at - bytes.begin());
    struct Case
    {
        uint32_t count;
        uint32_t words;
        bool corrupted;
    };
    // A huge count is refused by the bytes left (the stream reports itself corrupted)
    // instead of sizing a buffer.
    const Case cases[] = {{0, 0, false}, {2, 2, false}, {0x40000000u, 1, true}};
    // Each case rebuilds the stream as the bytes before the count, the new count, the given number
    // of words holding 0x22, and then what followed the old count and word, 8 bytes in all. With
    // counts 0 and 2 the rest of the stream still lines up.
    for (const Case& c : cases)
    {
        std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + std::ptrdiff_t(countOffset));
        patched.resize(patched.size() + 4);
        memcpy(&patched[countOffset], &c.count, 4);
        for (uint32_t w = 0; w < c.words; ++w)
            patched.insert(patched.end(), {0x22, 0, 0, 0});
        patched.insert(patched.end(), bytes.begin() + std::ptrdiff_t(countOffset + 8), bytes.end());
        GraphicsSettings* loaded = NewTestObject<GraphicsSettings>();
        bool outOfBounds = false;
        ReadObject(*loaded, patched, &outOfBounds);
        // The huge count asks for 0x40000000 * 4 bytes, which is 2 to the power 32 and would wrap
        // to 0 in 32-bit arithmetic. It has to be refused as out of bounds, while 0 and 2 are
        // readable data.
        EXPECT_EQ(outOfBounds, c.corrupted) << c.count;
        if (!c.corrupted)
        {
            ASSERT_EQ(loaded->GetShaderDefinesPerShaderCompiler().size(), 1u);
            // The word keeps the zero of a new record: neither the old 0x11 nor the stored 0x22 is
            // taken over when the count is not one. The element itself is still loaded.
            EXPECT_EQ(loaded->GetShaderDefinesPerShaderCompiler()[0].defines[0].word, 0u) << c.count;
        }
        DestroyObjectImmediate(loaded);
    }
}

TEST_F(GraphicsSettingsTest, PreloadedCollectionsAreWarmedAndOtherEntriesIgnored)
{
    ShaderVariantCollection* collection = NewTestObject<ShaderVariantCollection>();
    Shader* shader = MakeShader(1);
    // The collection sits between a shader and an empty id, so the warm-up has to step over an
    // entry of another type to reach it and then cope with the id 0.
    settings->GetPreloadedShaders().push_back(shader->GetInstanceID());
    settings->GetPreloadedShaders().push_back(collection->GetInstanceID());
    settings->GetPreloadedShaders().push_back(0);
    EXPECT_FALSE(collection->IsWarmedUp());
    settings->WarmUpPreloadedShaders();
    EXPECT_TRUE(collection->IsWarmedUp());
    DestroyObjectImmediate(collection);
}

TEST_F(GraphicsSettingsTest, ResetWithContextKeepsShadersAndClearsTheRest)
{
    settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader = 55;
    settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Mode = 0;
    settings->GetPreloadedShaders().push_back(3);
    settings->GetAlwaysIncludedShaders().push_back(4);
    settings->GetTierSettingsForWriting(1).useHDR = true;
    settings->SetTransparencySortMode(2);
    settings->ResetWithContext();
    // The shader reference survives while the mode returns to 1. The list of always included
    // shaders is kept as well, but the preloaded list, the tier records and the sort settings go
    // back to their defaults.
    EXPECT_EQ(settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader, 55);
    EXPECT_EQ(settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Mode, 1);
    EXPECT_TRUE(settings->GetPreloadedShaders().empty());
    EXPECT_EQ(settings->GetAlwaysIncludedShaders().size(), 1u);
    EXPECT_FALSE(settings->GetTierSettings(1).useHDR);
    EXPECT_EQ(settings->GetTransparencySortMode(), 0);
    EXPECT_EQ(settings->GetTransparencySortAxis().z, 1.0f);
    EXPECT_EQ(settings->GetDefault2DMaterialPPtr(1), 0);
}

// Only the deferred reflections are switched off by their slot's mode; the deferred,
// legacy deferred, halo and flare materials are made whenever their shader is set.
TEST_F(GraphicsSettingsTest, OnlyTheSlotsThatCanBeSwitchedOffReadTheirMode)
{
    Object* previous = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
    // BuiltinShaderMaterial is given a type and no settings object, so it has to find the slots
    // through the manager table. The previous entry is remembered and put back at the end.
    GetManagerContext().SetManager(kManagerGraphicsSettings, settings);
    Shader* shader = MakeShader(2);
    const struct
    {
        BuiltinShaderType type;
        bool drawsWithModeZero;
    } cases[] = {
        {kBuiltinShaderDeferred, true},
        {kBuiltinShaderDeferredReflections, false},
        {kBuiltinShaderLegacyDeferred, true},
        {kBuiltinShaderLightHalo, true},
        {kBuiltinShaderLensFlare, true},
    };
    for (const auto& c : cases)
    {
        BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(c.type);
        slot.m_Shader = shader->GetInstanceID();
        BuiltinShaderMaterial material(c.type, 1);
        // Mode 1 comes first so that a material already exists when the mode becomes 0. The null
        // expected for deferred reflections then shows that the mode is read on each call. Mode 2
        // stands for a non-zero value other than 1, which counts as on.
        for (int32_t mode : {1, 0, 2})
        {
            slot.m_Mode = mode;
            Material* made = material.Get();
            // Get can hand out the same material again for the next mode, so it is listed only
            // once; a second entry would make TearDown destroy it twice.
            if (made != nullptr && std::find(objects.begin(), objects.end(), made) == objects.end())
                objects.insert(objects.begin(), made);
            EXPECT_EQ(made != nullptr, mode != 0 || c.drawsWithModeZero) << "type " << c.type << ", mode " << mode;
            if (made != nullptr)
            {
                EXPECT_EQ(made->GetShader(), shader);
            }
        }
    }
    // The table must stop pointing at this settings object before TearDown destroys it.
    GetManagerContext().SetManager(kManagerGraphicsSettings, previous);
}
} // namespace
