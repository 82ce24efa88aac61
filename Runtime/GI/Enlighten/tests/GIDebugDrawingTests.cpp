/*
 * Checks the arithmetic and selection rules behind the GI debug views without rendering anything:
 * preview size, preview material values, the lines of a bounds box and a terrain's UV layout
 * scale-offset. Most cases are tables of inputs with results worked out by hand. Where shaders are
 * needed, the tests cover the path on which they are absent. The terrain test swaps a fake terrain
 * module and fresh lightmap settings into global slots, and must put the earlier ones back before
 * its own objects go away.
 */
#include "Runtime/GI/Enlighten/GIDebugDrawing.h"

#include "Runtime/math/AABB.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

// The height is settled first, as the smaller of the width limit times the texture's height/width
// ratio and the height limit; the width then follows from it. For 256x128 that is min(238, 267) =
// 238, then 238 x 2 = 476, one less than the limit of 477. For 32x128 it is min(1908, 267) = 267,
// then trunc(267 x 0.25) = 66.
TEST(GIDebugPreview, SizeFitsTheScaledScreenAndKeepsTheTexturesAspect)
{
    const struct
    {
        int32_t textureWidth, textureHeight, screenWidth, screenHeight;
        float scale;
        int32_t width, height;
    } cases[] = {
        // At scale 0 (or below) the texture's own size.
        {256, 128, 1920, 1080, 0.0f, 256, 128},
        {256, 128, 1920, 1080, -1.0f, 256, 128},
        // Wide: the screen's width bounds it (trunc(1910.5 x 0.25) = 477, x 0.5 = 238).
        {256, 128, 1920, 1080, 0.25f, 476, 238},
        // Square: the height bounds it (trunc(1070.5 x 0.25) = 267).
        {64, 64, 1920, 1080, 0.25f, 267, 267},
        // Tall: trunc(477 x 4) against 267.
        {32, 128, 1920, 1080, 0.25f, 66, 267},
    };
    for (const auto& entry : cases)
    {
        // No case expects -1, so an output that was not written fails the check.
        int32_t width = -1;
        int32_t height = -1;
        GetGIPreviewSize(entry.textureWidth, entry.textureHeight, entry.screenWidth, entry.screenHeight, entry.scale, width, height);
        EXPECT_EQ(width, entry.width) << entry.textureWidth << "x" << entry.textureHeight << " at " << entry.scale;
        EXPECT_EQ(height, entry.height) << entry.textureWidth << "x" << entry.textureHeight << " at " << entry.scale;
    }
}

TEST(GIDebugPreview, MaterialValuesFollowTheTextureType)
{
    // Differs from both fixed decode sets in the table, so a row that expects these numbers proves
    // that they were passed through.
    const float baked[4] = {2.0f, 2.2f, 0.5f, 0.0f};
    const struct
    {
        GITextureType type;
        bool rgb9e5, gamma;
        float staticUV1;
        float decode[4];
        // Expected to be 1 only for the emissive and irradiance rows that have both RGB9e5 and
        // gamma set; each of the other rows expects 0.
        float toLinear;
    } cases[] = {
        {kGITextureTypeEmissive, true, true, 0.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 1.0f},
        {kGITextureTypeEmissive, true, false, 0.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        {kGITextureTypeIrradiance, true, true, 0.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 1.0f},
        // RGBM irradiance on a device without RGB9e5.
        {kGITextureTypeIrradiance, false, false, 0.0f, {5.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        // The baked lightmap: its own decode, the static UVs, never converted.
        {kGITextureTypeBaked, true, true, 1.0f, {2.0f, 2.2f, 0.5f, 0.0f}, 0.0f},
        {kGITextureTypeBakedDirectional, true, true, 1.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        {GITextureType(8), false, true, 1.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        {kGITextureTypeBakedTexelValidity, true, false, 1.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        {kGITextureTypeAlbedo, false, true, 0.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
        {kGITextureTypeResolution, false, true, 0.0f, {-1.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const auto& entry : cases)
    {
        const GIPreviewValues values = GetGIPreviewValues(entry.type, entry.rgb9e5, entry.gamma, baked);
        EXPECT_EQ(values.staticUV1, entry.staticUV1) << "type " << entry.type;
        EXPECT_EQ(values.convertToLinearSpace, entry.toLinear) << "type " << entry.type << (entry.gamma ? " gamma" : " linear");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values.decode[i], entry.decode[i]) << "type " << entry.type << ", decode " << i;
    }
}

// The box is given as a centre and half-sizes, and the growth applies to the half-sizes: in x, 100
// becomes 101, so 1 - 101 = -100 and 1 + 101 = 102. Three different half-sizes keep a mix-up of
// axes from passing.
TEST(GIDebugBounds, TheBoxIsTwelveEdgesOfTheGrownBoxLowerFaceUpperFaceThenColumns)
{
    const AABB bounds(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(100.0f, 10.0f, 1.0f));
    Vector3f lines[24];
    GetBoundsBoxLines(bounds, lines);
    // 1% larger: x from -100 to 102, y from -8.1 to 12.1, z from 1.99 to 4.01.
    const float lo[3] = {-100.0f, -8.1f, 1.99f};
    const float hi[3] = {102.0f, 12.1f, 4.01f};
    std::set<std::pair<int, int>> edges;
    // Names a corner by three bits, 1 for high x, 2 for high y and 4 for high z, so (102, -8.1,
    // 4.01) becomes 5. A coordinate on neither side fails here; it would otherwise be taken for
    // the low side.
    const auto corner = [&](const Vector3f& p) {
        int bits = 0;
        const float v[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Rounding makes an exact match unreliable. The tolerance stays far below the shortest
            // side, 2.02 in z, so low and high cannot both hold.
            const bool low = std::abs(v[axis] - lo[axis]) < 1e-3f;
            const bool high = std::abs(v[axis] - hi[axis]) < 1e-3f;
            EXPECT_TRUE(low || high) << "axis " << axis << " at " << v[axis];
            bits |= high ? 1 << axis : 0;
        }
        return bits;
    };
    for (int i = 0; i < 12; ++i)
    {
        const int a = corner(lines[2 * i]);
        const int b = corner(lines[2 * i + 1]);
        // Each edge joins corners one axis apart: along y only for the columns (8 on).
        const int along = a ^ b;
        // The XOR leaves the axes on which the two ends differ. Corners 1 and 5 give 4, an edge
        // along z; a face diagonal such as 0 to 5 gives 5 and fails.
        EXPECT_TRUE(along == 1 || along == 2 || along == 4) << "line " << i;
        EXPECT_EQ(along == 2, i >= 8) << "line " << i;
        if (i < 4)
        {
            // One end is enough: the check above already rules out a change in y for these lines,
            // so both ends lie on the same face.
            EXPECT_EQ(a & 2, 0) << "lower face first";
        }
        else if (i < 8)
        {
            EXPECT_EQ(a & 2, 2) << "then the upper face";
        }
        // Ordering the pair makes an edge drawn from either end count as the same one. A box has
        // only 12 edges, so 12 distinct entries mean that none is missing or repeated.
        edges.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(edges.size(), 12u) << "every edge of the box once";
}

// Depends on the debug shaders not being available in the test process. Each setup call then
// reports -1, and the draw call must return without needing a device or a texture.
TEST(GIDebugMaterials, WithoutTheirShadersNothingIsDrawn)
{
    const float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // The UV layout of no UV set asks for no shader at all.
    EXPECT_EQ(SetupUVLayoutMaterial(color, identity, -1), -1);
    EXPECT_EQ(SetupUnlitColorMaterial(color), -1);
    EXPECT_EQ(SetupUVLayoutMaterial(color, identity, 1), -1);
    EXPECT_EQ(SetupGITexturePreviewMaterial(nullptr, kGITextureTypeIrradiance, identity, identity), -1);
    // A missing texture draws nothing (and touches no device).
    DrawGITexturePreview(nullptr, 1, nullptr, kGITextureTypeIrradiance, 0.25f);
}

namespace
{
// One object passes for a terrain with a static and a realtime lightmap scale-offset.
class LayoutTerrainModule final : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    // Compares identity only, so the test decides which object is a terrain by setting the
    // pointer; while it is null, no object qualifies.
    bool IsTerrain(const Object* object) const override { return object != nullptr && object == terrain; }
    // Row 0 is the static scale-offset and row 1 the realtime one, so which must be 0 or 1. For
    // another object it returns false and leaves out as it was.
    bool GetTerrainLightmapScaleOffset(Object* object, int32_t which, float out[4]) const override
    {
        if (object != terrain)
            return false;
        const float values[2][4] = {{2.0f, 2.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f}};
        memcpy(out, values[which], sizeof(values[which]));
        return true;
    }
    Object* terrain = nullptr;
};
} // namespace

// A terrain's UV layout: its static scale-offset for the static UVs, its realtime one
// for the realtime UVs unless the scene's GI mapping lists the terrain, whose block
// then wins; nothing for an object that is not a terrain.
TEST(GIDebugTerrainLayout, TheScaleOffsetFollowsTheUVSetAndTheMapping)
{
    GameObject* ground = MakeGameObject("ground");
    GameObject* other = MakeGameObject("other");
    LayoutTerrainModule module;
    module.terrain = ground;
    // Kept for the restore at the end: the module lives on this stack frame, and the global
    // pointer must not outlast it.
    TerrainManagerModuleInterface* previousModule = GetTerrainManagerModule();
    SetTerrainManagerModule(&module);
    LightmapSettings* settings = NewTestObject<LightmapSettings>();
    settings->Reset();
    Object* previous = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
    GetManagerContext().SetManager(kManagerLightmapSettings, settings);

    const struct
    {
        const char* what;
        int32_t uvMode;
        // Both UV sets are tried with and without a mapping entry; only the realtime set may react
        // to it.
        bool mapped;
        Vector4f expected;
    } cases[] = {
        {"static UVs", 0, false, Vector4f(2.0f, 2.0f, 0.0f, 0.0f)},
        {"static UVs of a mapped terrain", 0, true, Vector4f(2.0f, 2.0f, 0.0f, 0.0f)},
        {"realtime UVs", 1, false, Vector4f(0.5f, 0.5f, 0.5f, 0.0f)},
        {"realtime UVs of a mapped terrain", 1, true, Vector4f(0.25f, 0.75f, 0.125f, 0.5f)},
    };
    for (const auto& entry : cases)
    {
        EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        // The settings object is shared by the cases, so an entry left by a mapped case would leak
        // into the next one.
        mapping.m_Renderers.clear();
        if (entry.mapped)
        {
            EnlightenRendererInformation information;
            information.renderer = ground->GetInstanceID();
            // Unlike either row of the fake module, so the result shows which source was used.
            information.dynamicLightmapSTInSystem = Vector4f(0.25f, 0.75f, 0.125f, 0.5f);
            mapping.m_Renderers.push_back(information);
        }
        // Comes after both the clear and the push, so that the index matches the list before the
        // lookup below.
        mapping.RebuildRendererIndex();
        Vector4f scaleOffset;
        ASSERT_TRUE(GetTerrainUVLayoutScaleOffset(entry.uvMode, *ground, scaleOffset)) << entry.what;
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(scaleOffset.GetPtr()[c], entry.expected.GetPtr()[c]) << entry.what << ", component " << c;
    }
    Vector4f unused;
    EXPECT_FALSE(GetTerrainUVLayoutScaleOffset(1, *other, unused));
    // Without a layout shader nothing is drawn.
    DrawTerrainUVLayout(1, *ground);

    // The slot is given back before the settings are destroyed, so the manager table does not
    // point at a dead object.
    GetManagerContext().SetManager(kManagerLightmapSettings, previous);
    DestroyObjectImmediate(settings);
    SetTerrainManagerModule(previousModule);
    DestroyObjectImmediate(ground);
    DestroyObjectImmediate(other);
}
