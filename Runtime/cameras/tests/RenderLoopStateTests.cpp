// The render-loop state that every built-in path shares: the device's built-in block
// and its texture dimension check, the LOD fade and mirror values of a render job,
// the lighting keywords of a node, the depth pass's batch breaks and the render-loop
// property names.

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Gives each test its own null device, so the built-in block starts new and nothing is drawn. Code
// under test that looks up the current device finds the same block that the checks read.
class RenderLoopStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = CreateNullGfxDevice();
        // The device is registered both as the real one and as the current one, and TearDown must
        // undo both.
        SetRealGfxDevice(device);
        SetGfxDevice(device);
    }
    void TearDown() override
    {
        // Both global pointers are cleared before the device is deleted, so neither is left
        // pointing at freed memory.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
    }
    // Returns the device's live block by reference, so tests can both prepare it and see what the
    // code wrote.
    BuiltinShaderParamValues& Builtins() { return device->GetBuiltinParamValues(); }
    void ExpectVector(int index, float x, float y, float z, float w)
    {
        const float* v = Builtins().vectors[index];
        EXPECT_FLOAT_EQ(v[0], x);
        EXPECT_FLOAT_EQ(v[1], y);
        EXPECT_FLOAT_EQ(v[2], z);
        EXPECT_FLOAT_EQ(v[3], w);
    }

    GfxDevice* device = nullptr;
    // Holds the keywords and properties that the tested functions change. A test's loop uses the
    // same one for all its cases, so state carries over unless the case sets it again.
    ShaderPassContext context{kMemTempAlloc};
};

// Reset does not simply zero the block. The eight light position vectors become (1, 0, 0, 0), and
// each texture entry gets a declared dimension of 1 and a redirect of -1.
TEST_F(RenderLoopStateTest, ResetLeavesOnlyTheLightPositionsSetAndEveryTextureEntryAny)
{
    BuiltinShaderParamValues& values = Builtins();
    // One vector and one texture entry are filled first, so that Reset has something to undo.
    values.SetVector(kBuiltinVectorLODFade, 1, 2, 3, 4);
    values.texEnvs[kBuiltinTexEnvSpecCube0] = BuiltinTexEnvSlot{7, 4, 4, 1, 1, 3};
    values.Reset();
    // Reset also clears the flag that writes to the block set, so a block just reset counts as
    // unchanged.
    EXPECT_FALSE(values.changed);
    for (int i = 0; i < kBuiltinVectorCount; ++i)
    {
        // Light positions take up eight vectors in a row, so the index range must be moved with
        // their number.
        const bool lightPosition = i >= kBuiltinVectorLightPosition0 && i < kBuiltinVectorLightPosition0 + 8;
        EXPECT_EQ(values.vectors[i][0], lightPosition ? 1.0f : 0.0f) << i;
        EXPECT_EQ(values.vectors[i][1] + values.vectors[i][2] + values.vectors[i][3], 0.0f) << i;
    }
    for (const BuiltinTexEnvSlot& slot : values.texEnvs)
    {
        EXPECT_EQ(slot.textureID, 0);
        EXPECT_EQ(slot.dimension, 0);
        EXPECT_EQ(slot.declaredDimension, 1);
        EXPECT_EQ(slot.redirect, -1);
    }
}

// A mismatch is only reported: the texture ID and the assigned dimension are stored all the same.
// An entry declared as any dimension takes a cubemap without a message.
TEST_F(RenderLoopStateTest, AssigningATextureOfTheWrongDimensionLogsAndStillAssigns)
{
    struct Case
    {
        int32_t declared;
        int32_t assigned;
        const char* message; // null: nothing logged
    };
    const Case cases[] = {
        {kTexDim2D, kTexDimCube, "Error assigning cubemap texture to 2D texture property 'quarn_SpecCube0': Dimensions must match"},
        {kTexDimCube, kTexDim3D, "Error assigning 3D texture to cubemap texture property 'quarn_SpecCube0': Dimensions must match"},
        {kTexDimAny, kTexDimCube, nullptr},
        {kTexDimCube, kTexDimCube, nullptr},
    };
    for (const Case& c : cases)
    {
        Builtins().Reset();
        Builtins().texEnvs[kBuiltinTexEnvSpecCube0].declaredDimension = c.declared;
        // Set to 1 so that the check below can see the assignment clear it.
        Builtins().texEnvs[kBuiltinTexEnvSpecCube0].multisampled = 1;
        LogCapture log;
        SetBuiltinTexture(Builtins(), kBuiltinTexEnvSpecCube0, 42, c.assigned);
        // Count finds part of a message, so this shared ending catches any mismatch error, while
        // the check below needs the exact wording.
        EXPECT_EQ(log.Count("Dimensions must match"), c.message != nullptr ? 1 : 0);
        if (c.message != nullptr)
        {
            EXPECT_EQ(log.Count(c.message), 1);
        }
        const BuiltinTexEnvSlot& slot = Builtins().texEnvs[kBuiltinTexEnvSpecCube0];
        EXPECT_EQ(slot.textureID, 42);
        EXPECT_EQ(slot.dimension, c.assigned);
        EXPECT_EQ(slot.multisampled, 0);
        // Reset cleared the flag at the top of the loop, so the assignment must have set it, also
        // after a mismatch.
        EXPECT_TRUE(Builtins().changed);
    }
}

// The vector holds the size of the fade in x and the same value rounded down to sixteenths in y;
// the sign is lost. For 0.52, 16 * 0.52 is 8.32, so y is 8/16 = 0.5. For -0.3, 4.8 goes down to 4
// and y is 0.25. A full fade of 1.0 would give step 16 and is held at 15/16 = 0.9375.
TEST_F(RenderLoopStateTest, TheLODFadeVectorStepsBySixteenthsAndStopsAtFifteen)
{
    const float cases[][3] = {{0.5f, 0.5f, 0.5f}, {0.52f, 0.52f, 0.5f}, {0.5625f, 0.5625f, 0.5625f}, {1.0f, 1.0f, 0.9375f},
        {-0.3f, 0.3f, 0.25f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // Cleared for each case, so that the check sees this write and not an earlier one.
        Builtins().changed = false;
        WriteLODFadeVector(Builtins(), c[0]);
        ExpectVector(kBuiltinVectorLODFade, c[1], c[2], 0, 0);
        EXPECT_TRUE(Builtins().changed);
    }
}

TEST_F(RenderLoopStateTest, AFadeChangesForBatchingOnlyAcrossStepsSignsOrZero)
{
    struct Case
    {
        float previous, fade;
        bool changed;
    };
    const Case cases[] = {
        {0.50f, 0.52f, false}, {0.50f, 0.5625f, true}, {-0.3f, -0.3000005f, false}, {-0.3f, -0.31f, true},
        {-0.4f, 0.4f, true}, {0.4f, -0.4f, true}, {0.0f, 0.1f, true}, {0.1f, 0.0f, true}, {0.0f, -0.0f, false},
        {-0.0f, 0.0f, false}, {-0.2f, 0.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLODFadeChanged(c.previous, c.fade), c.changed) << c.previous << " then " << c.fade;
}

// A negative fade turns on the percentage keyword, a positive one the crossfade keyword, and zero
// of either sign turns on neither.
TEST_F(RenderLoopStateTest, TheDirectFadeSetsTheKeywordOfItsSignAndTheScopeStartsAtZero)
{
    const struct
    {
        float fade;
        bool percentage, crossfade;
    } cases[] = {{-0.25f, true, false}, {0.75f, false, true}, {0.0f, false, false}, {-0.0f, false, false}};
    for (const auto& c : cases)
    {
        // Both keywords are switched on first, so a case passes only if the call also turns off
        // the keyword that does not apply.
        context.keywords.Enable(kKeywordLODFadePercentage);
        context.keywords.Enable(kKeywordLODFadeCrossfade);
        SetLODFadeDirect(*device, context, c.fade);
        EXPECT_EQ(context.keywords.IsEnabled(kKeywordLODFadePercentage), c.percentage) << c.fade;
        EXPECT_EQ(context.keywords.IsEnabled(kKeywordLODFadeCrossfade), c.crossfade) << c.fade;
        // The expected step is worked out as the code should: 0.75 gives floor(12) / 16 = 0.75,
        // and -0.25 gives 4/16 = 0.25.
        ExpectVector(kBuiltinVectorLODFade, std::fabs(c.fade), std::fmin(std::floor(16 * std::fabs(c.fade)), 15) / 16, 0, 0);
    }
    Builtins().changed = false;
    // Creating the scope writes a zero fade into the current device's block and remembers 0 as the
    // last fade, so the first node is compared with what the device really holds. The vector was
    // already zero after the last case, so the changed flag is what shows the write.
    RenderJobDeviceScope scope(nullptr);
    EXPECT_EQ(scope.builtins, &Builtins());
    EXPECT_EQ(scope.lastLODFade, 0.0f);
    ExpectVector(kBuiltinVectorLODFade, 0, 0, 0, 0);
    EXPECT_TRUE(Builtins().changed);

    // The call returns the same value that it writes to the fourth component of the vector: -1 for
    // a mirrored object and 1 otherwise.
    EXPECT_EQ(SetOddNegativeScale(*device, true), -1.0f);
    EXPECT_EQ(Builtins().vectors[kBuiltinVectorWorldTransformParams][3], -1.0f);
    EXPECT_EQ(SetOddNegativeScale(*device, false), 1.0f);
    EXPECT_EQ(Builtins().vectors[kBuiltinVectorWorldTransformParams][3], 1.0f);
}

// The constants are fixed at compile time, while the lookup goes by name. If a built-in keyword is
// added or moved without updating its constant, code that enables by constant would turn on a
// different keyword.
TEST(RenderLoopKeywords, TheFixedKeywordIndicesAreTheRegisteredBuiltinNames)
{
    const struct
    {
        const char* name;
        int index;
    } cases[] = {{"LIGHTMAP_ON", kKeywordLightmapOn}, {"DIRLIGHTMAP_COMBINED", kKeywordDirLightmapCombined},
        {"DYNAMICLIGHTMAP_ON", kKeywordDynamicLightmapOn}, {"LIGHTMAP_SHADOW_MIXING", kKeywordLightmapShadowMixing},
        {"SHADOWS_SHADOWMASK", kKeywordShadowsShadowmask}, {"LIGHTPROBE_SH", kKeywordLightProbeSH},
        {"LOD_FADE_PERCENTAGE", kKeywordLODFadePercentage}, {"LOD_FADE_CROSSFADE", kKeywordLODFadeCrossfade},
        {"INSTANCING_ON", kKeywordInstancingOn}, {"PROCEDURAL_INSTANCING_ON", kKeywordProceduralInstancingOn},
        {"SHADOWS_DEPTH", kKeywordShadowsDepth}, {"SHADOWS_SPLIT_SPHERES", kKeywordShadowsSplitSpheres}};
    for (const auto& c : cases)
        EXPECT_EQ(GetShaderKeywordIndex(c.name), c.index) << c.name;
}

TEST(RenderLoopSubMesh, ASlotDrawsItsSubMeshClampedToTheStaticBatch)
{
    // The columns are the material slot, the batch's first submesh, its submesh count and the
    // expected result. With a count of 0 the slot is used as it is. Otherwise the slot is held to
    // the count and added to the first: slot 5 with first 3 and count 2 gives 3 + 1 = 4.
    const int32_t cases[][4] = {{0, 0, 0, 0}, {2, 0, 0, 2}, {0, 3, 2, 3}, {1, 3, 2, 4}, {2, 3, 2, 4}, {5, 3, 2, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(GetMaterialSlotSubMesh(c[0], uint32_t(c[1]), uint32_t(c[2])), c[3]) << c[0] << " " << c[1] << " " << c[2];
}

// Test compares each item with the one before it and returns 0 if the batch can go on, or the
// reason for the break. The test object therefore keeps state between calls, and the order of
// calls matters.
TEST(RenderLoopBatchTest, TheDepthPassBreaksWithTheReasonOfTheFirstDifference)
{
    // Only the addresses matter: they stand for two different materials and passes, and the
    // integers are never given a value.
    int material[2], pass[2];
    const uint32_t state = MakeDepthPassDrawState(1, false, 0);
    const DepthPassBatchTest::Item base{&material[0], &pass[0], state, 0, 0, 0, false, true};
    struct Case
    {
        const char* what;
        DepthPassBatchTest::Item item;
        bool instanced, compareFlags;
        int32_t reason;
    };
    // Copies the base item and applies a change, so each case differs from the base only in what
    // it names.
    auto with = [&](auto change) {
        DepthPassBatchTest::Item item = base;
        change(item);
        return item;
    };
    // Reasons are 3 for the material, 4 for the pass and 5 for mirroring, while the subshader, the
    // fade mode and the render flags all give 1. Bit 0 of the flags is ignored, so flags of 1 do
    // not break a batch and flags of 2 do. Differing block values give 12 without instancing; with
    // instancing they are allowed unless a new layout is incompatible, which gives 13.
    const Case cases[] = {
        {"same", base, false, true, 0},
        {"material", with([&](auto& i) { i.material = &material[1]; }), false, true, 3},
        {"pass", with([&](auto& i) { i.pass = &pass[1]; }), false, true, 4},
        {"mirror", with([](auto& i) { i.drawState = MakeDepthPassDrawState(1, true, 0); }), false, true, 5},
        {"subshader", with([](auto& i) { i.drawState = MakeDepthPassDrawState(2, false, 0); }), false, true, 1},
        {"fade mode", with([](auto& i) { i.drawState = MakeDepthPassDrawState(1, false, -1); }), false, true, 1},
        {"flags compared", with([](auto& i) { i.renderFlags = 2; }), false, true, 1},
        {"flags ignored", with([](auto& i) { i.renderFlags = 2; }), false, false, 0},
        {"flag bit 0 only", with([](auto& i) { i.renderFlags = 1; }), false, true, 0},
        {"values, no instancing", with([](auto& i) { i.hasBlock = true, i.blockValueHash = 9, i.blockLayoutHash = 0; }), false, true, 12},
        {"values, same layout, instanced", with([](auto& i) { i.hasBlock = true, i.blockValueHash = 9; }), true, true, 0},
        {"new layout, compatible", with([](auto& i) { i.hasBlock = true, i.blockValueHash = 9, i.blockLayoutHash = 5; }), true, true, 0},
        {"new layout, incompatible",
            with([](auto& i) { i.hasBlock = true, i.blockValueHash = 9, i.blockLayoutHash = 5, i.blockInstancingCompatible = false; }),
            true, true, 13},
    };
    for (const Case& c : cases)
    {
        // A new object for each case, so that the base item is the first one it sees and the case
        // is compared with the base.
        DepthPassBatchTest test;
        EXPECT_NE(test.Test(base, c.instanced, c.compareFlags), 0) << "the first item opens a batch";
        EXPECT_EQ(test.Test(c.item, c.instanced, c.compareFlags), c.reason) << c.what;
    }

    // An incompatible layout stays incompatible for the next node of that layout.
    DepthPassBatchTest test;
    test.Test(base, true, true);
    DepthPassBatchTest::Item incompatible = base;
    incompatible.hasBlock = true;
    incompatible.blockValueHash = 9;
    incompatible.blockLayoutHash = 5;
    incompatible.blockInstancingCompatible = false;
    // The layout goes from 0 to 5, so compatibility is looked at because the layout is new.
    EXPECT_EQ(test.Test(incompatible, true, true), 13);
    // Now the layout equals that of the item before and only the values differ. A check made just
    // when the layout changes would let this item into the batch.
    incompatible.blockValueHash = 10;
    EXPECT_EQ(test.Test(incompatible, true, true), 13);
    // The fade mode is packed into the draw state together with the subshader and the mirror bit,
    // and a negative mode must come out again with its sign.
    EXPECT_EQ(GetDepthPassLODFadeMode(MakeDepthPassDrawState(3, true, -1)), -1);
    EXPECT_EQ(GetDepthPassLODFadeMode(MakeDepthPassDrawState(3, true, 1)), 1);
}

// Overrides are kept in a list of their own, but their values are appended to the same bytes as
// the properties' values.
TEST(RenderLoopBatchSheet, OverridesKeepTheirValuesInTheSheetsBytesAfterItsProperties)
{
    BatchPropertySheet sheet(kMemTempAlloc);
    EXPECT_FALSE(sheet.HasBuiltinOverrides());
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A built-in name is its index with a high bit set: 0x80000000 for this matrix and 0x40000000
    // for the vectors below. The matrix also makes the value bytes non-empty, so the overrides'
    // offsets do not start at zero.
    sheet.SetMatrix(int32_t(0x80000000u | kBuiltinMatrixProbeVolumeWorldToObject), matrix);
    // Must be read before the first override is added, because that override's value starts at
    // this offset.
    const size_t before = sheet.GetValueByteCount();
    const float a[4] = {0.5f, 0.5f, 0, 0};
    const float b[4] = {1, 2, 3, 4};
    sheet.AddBuiltinVectorOverride(kBuiltinVectorLODFade, a);
    sheet.AddBuiltinVectorOverride(kBuiltinVectorProbesOcclusion, b);
    // The overrides must also be visible through the base class, for code that only knows a
    // ShaderPropertySheet.
    const ShaderPropertySheet& plain = sheet;
    EXPECT_TRUE(plain.HasBuiltinOverrides());
    ASSERT_EQ(sheet.GetBuiltinOverrides().size(), 2u);
    EXPECT_EQ(sheet.GetBuiltinOverrides()[0].kind, 1u);
    EXPECT_EQ(sheet.GetBuiltinOverrides()[0].name, int32_t(0x40000000u | kBuiltinVectorLODFade));
    // The descriptor joins the byte offset of the value with 0x100000 for a vector.
    EXPECT_EQ(sheet.GetBuiltinOverrides()[0].descriptor, uint32_t(before) | 0x100000u);
    // One vector of four floats takes 16 bytes, so the second value starts 16 bytes after the
    // first.
    EXPECT_EQ(sheet.GetBuiltinOverrides()[1].descriptor, uint32_t(before + 16) | 0x100000u);
    float out[4];
    sheet.GetBuiltinOverrideValue(1, out);
    EXPECT_EQ(out[3], 4.0f);
    // Only the matrix is counted; overrides add value bytes but no properties.
    EXPECT_EQ(sheet.GetPropertyCount(), 1);
    // Clears the overrides along with the properties, so the sheet can be used for another batch.
    sheet.ClearBatch();
    EXPECT_FALSE(sheet.HasBuiltinOverrides());
    EXPECT_TRUE(sheet.IsEmpty());
}

// ---- Lighting state of a node ----

class LightingStateTest : public RenderLoopStateTest
{
protected:
    // Each texture has its own ID, so a check tells exactly which table entry and which slot was
    // bound. The second baked entry has 0 as its shadow mask to exercise the fallback, and 99
    // marks the white texture. The base SetUp has to run first, as it creates the device whose
    // block is written here.
    void SetUp() override
    {
        RenderLoopStateTest::SetUp();
        lightmaps.m_LightmapsMode = 1;
        lightmaps.bakedTextures.push_back(LightmapTextureIDs{11, 12, 13});
        lightmaps.bakedTextures.push_back(LightmapTextureIDs{21, 22, 0});
        lightmaps.realtimeTextures.push_back(LightmapTextureIDs{31, 32, 33});
        Builtins().texEnvs[kBuiltinTexEnvWhite].textureID = 99;
    }
    bool On(int keyword) const { return context.keywords.IsEnabled(keyword); }
    int32_t Texture(int entry) { return Builtins().texEnvs[entry].textureID; }
    SharedLightmapSettingsData lightmaps;
};

// The static index selects from the baked table and the dynamic index from the realtime one;
// 0xFFFE and 0xFFFF both mean no lightmap. The directional keyword needs mode 1 and at least one
// of the two lightmaps.
TEST_F(LightingStateTest, LightmapKeywordsFollowTheNodesIndicesAndTheLightmapsMode)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        uint16_t staticIndex, dynamicIndex;
        bool lightmap, directional, dynamic;
        int32_t lightmapTexture, dirTexture, dynamicTexture, dynamicDirTexture;
    };
    // A texture of 5 means the entry was left alone. Without directional mode the static case
    // still binds its second texture, 12, while the dynamic case leaves its own at 5. An index
    // past the table, 7 here, keeps the keywords on and binds texture 0.
    const Case cases[] = {
        {"none (0xFFFE, 0xFFFF)", 1, 0xFFFE, 0xFFFF, false, false, false, 5, 5, 5, 5},
        {"static", 1, 1, 0xFFFF, true, true, false, 21, 22, 5, 5},
        {"static, non-directional", 0, 0, 0xFFFE, true, false, false, 11, 12, 5, 5},
        {"dynamic only", 1, 0xFFFF, 0, false, true, true, 5, 5, 31, 32},
        {"dynamic, non-directional", 0, 0xFFFE, 0, false, false, true, 5, 5, 31, 5},
        {"past the table", 1, 7, 0xFFFF, true, true, false, 0, 0, 5, 5},
    };
    for (const Case& c : cases)
    {
        // Marks the four entries with an ID that no lightmap uses, so an entry that was not
        // written can be told from one that was set to 0.
        for (int entry : {kBuiltinTexEnvLightmap, kBuiltinTexEnvLightmapInd, kBuiltinTexEnvDynamicLightmap, kBuiltinTexEnvDynamicDirectionality})
            Builtins().texEnvs[entry].textureID = 5;
        // Switched on beforehand, so a case that expects a keyword off proves that the call turned
        // it off.
        for (int keyword : {kKeywordLightmapOn, kKeywordDirLightmapCombined, kKeywordDynamicLightmapOn})
            context.keywords.Enable(keyword);
        lightmaps.m_LightmapsMode = c.mode;
        SetLightmapState(lightmaps, LightmapIndices{c.staticIndex, c.dynamicIndex}, context);
        EXPECT_EQ(On(kKeywordLightmapOn), c.lightmap) << c.what;
        EXPECT_EQ(On(kKeywordDirLightmapCombined), c.directional) << c.what;
        EXPECT_EQ(On(kKeywordDynamicLightmapOn), c.dynamic) << c.what;
        EXPECT_EQ(Texture(kBuiltinTexEnvLightmap), c.lightmapTexture) << c.what;
        EXPECT_EQ(Texture(kBuiltinTexEnvLightmapInd), c.dirTexture) << c.what;
        EXPECT_EQ(Texture(kBuiltinTexEnvDynamicLightmap), c.dynamicTexture) << c.what;
        EXPECT_EQ(Texture(kBuiltinTexEnvDynamicDirectionality), c.dynamicDirTexture) << c.what;
    }
}

// The fallback changes only the texture. Both keywords stay on even when the node has no shadow
// mask, so the shader still samples one and must find the white texture there.
TEST_F(LightingStateTest, TheShadowMaskOfAMixedShadowMaskLightFallsBackToWhite)
{
    SharedLightData light;
    light.m_BakingOutput.isBaked = true;
    light.m_BakingOutput.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingShadowmask};
    // Channel 2 is the third component, hence the selector (0, 0, 1, 0) below.
    light.m_BakingOutput.occlusionMaskChannel = 2;
    struct Case
    {
        uint16_t staticIndex;
        int32_t texture;
    };
    // Index 0 has shadow mask 13, index 1 has a lightmap without a mask, and 0xFFFF has no
    // lightmap at all; the last two give white.
    for (const Case& c : {Case{0, 13}, Case{1, 99}, Case{0xFFFF, 99}})
    {
        context.keywords.Reset();
        SetOcclusionMaskAndShadowMask(true, light, lightmaps, LightmapIndices{c.staticIndex, 0xFFFF}, context);
        EXPECT_TRUE(On(kKeywordShadowsShadowmask));
        EXPECT_TRUE(On(kKeywordLightmapShadowMixing));
        EXPECT_EQ(Texture(kBuiltinTexEnvShadowMask), c.texture) << c.staticIndex;
        ExpectVector(kBuiltinVectorOcclusionMaskSelector, 0, 0, 1, 0);
    }
    SetOcclusionMaskState(false, light, context);
    EXPECT_FALSE(On(kKeywordLightmapShadowMixing));

    // Off: the keyword goes and the white texture is bound whatever the lightmap holds.
    SetShadowMaskTexture(false, lightmaps, LightmapIndices{0, 0xFFFF}, context);
    EXPECT_FALSE(On(kKeywordShadowsShadowmask));
    EXPECT_EQ(Texture(kBuiltinTexEnvShadowMask), 99);
}

// A light that is not a baked shadow mask light gets the selector (1, 0, 0, 0), and its shadow
// mask keyword is turned off although the call passes true.
TEST_F(LightingStateTest, OtherLightsSelectTheFirstChannelAndMixByTheirLightmapUsage)
{
    struct Case
    {
        const char* what;
        int32_t type, bakeType, mixedMode;
        bool baked;
        bool mixing;
    };
    // Mixing is on for lights that are baked, either fully or as mixed subtractive, and off as
    // long as the bake has not happened. The area light is the exception: it mixes even as
    // realtime and not baked. A shadow mask light that is not baked yet is treated like the other
    // lights.
    const Case cases[] = {
        {"realtime", kLightDirectional, kLightBakeRealtime, 0, true, false},
        {"mixed subtractive", kLightPoint, kLightBakeMixed, kMixedLightingSubtractive, true, true},
        {"mixed indirect", kLightPoint, kLightBakeMixed, kMixedLightingIndirectOnly, true, false},
        {"baked", kLightSpot, kLightBakeBaked, 0, true, true},
        {"not baked yet", kLightSpot, kLightBakeBaked, 0, false, false},
        {"area", kLightArea, kLightBakeRealtime, 0, false, true},
        {"shadow mask, not baked", kLightSpot, kLightBakeMixed, kMixedLightingShadowmask, false, false},
    };
    for (const Case& c : cases)
    {
        SharedLightData light;
        light.m_Type = c.type;
        light.m_BakingOutput.isBaked = c.baked;
        light.m_BakingOutput.lightmapBakeMode = LightmapBakeMode{c.bakeType, c.mixedMode};
        // Both keywords may be left from the light before, so they start on and the call has to
        // clear them.
        context.keywords.Enable(kKeywordShadowsShadowmask);
        context.keywords.Enable(kKeywordLightmapShadowMixing);
        SetOcclusionMaskState(true, light, context);
        EXPECT_FALSE(On(kKeywordShadowsShadowmask)) << c.what;
        EXPECT_EQ(On(kKeywordLightmapShadowMixing), c.mixing) << c.what;
        ExpectVector(kBuiltinVectorOcclusionMaskSelector, 1, 0, 0, 0);
    }
}

// The render loops' lightmap decode values land in the pass context's own sheet as
// they are given, each under its name; a later call replaces them and leaves the
// sheet's other properties alone.
TEST_F(LightingStateTest, LightTexturePropertiesAreTheDecodeValuesAsGiven)
{
    // Looks up a vector property by name and type. If it is missing, the result stays at -1 in all
    // components, which matches none of the expected values, so the check fails without reading an
    // invalid index.
    const auto read = [this](const char* name) {
        Vector4f value(-1.0f, -1.0f, -1.0f, -1.0f);
        const int32_t index = context.properties.FindProperty(FastPropertyName(name).index, kShaderPropVector);
        if (index >= 0)
            std::memcpy(value.GetPtr(), context.properties.GetValue(index), sizeof(float) * 4);
        return value;
    };
    const float other[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    context.properties.SetVector(FastPropertyName("_Other").index, other);
    struct Case
    {
        Vector4f lightmap, dynamicLightmap;
    };
    // Negative, very small and large components are included to show that nothing is clamped or
    // converted on the way.
    const Case cases[] = {
        {Vector4f(2.0f, 2.2f, 0.0f, 0.0f), Vector4f(0.5f, 34.49324f, 0.25f, 1.5f)},
        {Vector4f(1.0f, 1.0f, 0.0f, 0.0f), Vector4f(-3.0f, 0.0f, 1e-7f, 100.0f)},
    };
    for (const Case& c : cases)
    {
        SetLightTextureProperties(c.lightmap, c.dynamicLightmap, context);
        EXPECT_EQ(c.lightmap, read("quarn_Lightmap_HDR"));
        EXPECT_EQ(c.dynamicLightmap, read("quarn_DynamicLightmap_HDR"));
    }
    EXPECT_EQ(Vector4f(7.0f, 7.0f, 7.0f, 7.0f), read("_Other"));
    // The two decode vectors and _Other. A count of 5 would mean that the second call added its
    // properties instead of replacing the first ones.
    EXPECT_EQ(3, context.properties.GetPropertyCount());
}

// ---- Property names ----

TEST(RenderLoopPropertyNames, EveryNameHasTheIdOfItsTextAndTheGBufferNamesAreConsecutive)
{
    // The names are held by reference, so the checks look at the shared objects themselves.
    // _LightTexture0 is listed from two groups, and both must have the ID that the text gives.
    const struct
    {
        const FastPropertyName& name;
        const char* text;
    } cases[] = {
        {DeferredShadingNames::LightPos, "_LightPos"},
        {DeferredShadingNames::LightTexture0, "_LightTexture0"},
        {DeferredShadingNames::CameraReflectionsTexture, "_CameraReflectionsTexture"},
        {DeferredShadingNames::DstBlend, "_DstBlend"},
        {MotionVectorNames::NonJitteredVP, "_NonJitteredVP"},
        {MotionVectorNames::CameraMotionVectorsTexture, "_CameraMotionVectorsTexture"},
        {LegacyDeferredNames::ShadowMapTexture, "_ShadowMapTexture"},
        {LightCookieNames::LightTexture0, "_LightTexture0"},
        {ScreenNames::MainTex, "_MainTex"},
    };
    for (const auto& c : cases)
    {
        // Stops at a name that was never set up, before its index and text are used.
        ASSERT_TRUE(c.name.IsValid()) << c.text;
        EXPECT_EQ(c.name.index, FastPropertyName(c.text).index) << c.text;
        EXPECT_STREQ(c.name.GetName(), c.text);
    }
    // Two groups that declare the same text share one ID, so a value set through either name
    // reaches the same property.
    EXPECT_EQ(LegacyDeferredNames::LightPos.index, DeferredShadingNames::LightPos.index);
    // Each name must end in its own array position, so entry 0 is _CameraGBufferTexture0; code
    // that indexes the array by buffer number relies on this order.
    for (int i = 0; i < DeferredShadingNames::kGBufferTextureCount; ++i)
        EXPECT_EQ(std::string(DeferredShadingNames::CameraGBufferTextures[i].GetName()), "_CameraGBufferTexture" + std::to_string(i));
}
}
