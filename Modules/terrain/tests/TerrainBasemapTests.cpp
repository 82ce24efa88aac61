// The splat layers' weights as bytes and the base maps blended from them: the colour
// map against a plain float blend, sizes and clamps, missing layers, and saturation.
#include "Modules/terrain/SplatBasemapBlend.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// Remembers the textures the device was told to delete.
struct DeletionRecordingDevice : NullGfxDevice
{
    void DeleteTexture(TextureID id) override { deleted.push_back(id); }
    std::vector<TextureID> deleted;
};

struct BasemapTest : ::testing::Test
{
    DeletionRecordingDevice device;
    GfxDevice* previous = nullptr;
    std::vector<Object*> assets;

    void SetUp() override
    {
        previous = GetGfxDevice();
        SetGfxDeviceForThread(&device);
    }
    void TearDown() override
    {
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        SetGfxDeviceForThread(previous);
        ProcessDeferredDeletes();
    }

    Texture2D& MakeTexture(int32_t side, const std::function<ColorRGBA32(int32_t, int32_t)>& texel)
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default));
        assets.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(side, side, 4, kTexInitMipChain));
        ImageReference level;
        EXPECT_TRUE(texture->GetWritableImageReference(level, 0, 0));
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                reinterpret_cast<ColorRGBA32*>(level.GetRowPtr(y))[x] = texel(x, y);
        texture->RebuildMipMap();
        return *texture;
    }
    TerrainData& MakeData(float size)
    {
        TerrainData* data = CreateTerrainData();
        assets.push_back(data);
        data->GetHeightmap().SetResolution(33);
        data->GetHeightmap().SetSize(Vector3f(size, 10.0f, size));
        return *data;
    }
    static void AddLayer(TerrainData& data, const Texture2D* texture, float tile)
    {
        SplatPrototype layer;
        layer.texture.instanceID = texture != nullptr ? texture->GetInstanceID() : 0;
        layer.tileSize = Vector2f(tile, tile);
        data.GetSplatDatabase().m_Splats.push_back(layer);
    }
    static void AddAlphamap(TerrainData& data, const Texture2D& texture)
    {
        TerrainTextureReference reference;
        reference.instanceID = texture.GetInstanceID();
        data.GetSplatDatabase().m_AlphaTextures.push_back(reference);
        data.GetSplatDatabase().m_AlphamapResolution = texture.GetDataWidth();
    }
    static ColorRGBA32 Texel(const Texture2D& texture, int32_t x, int32_t y)
    {
        ImageReference level;
        EXPECT_TRUE(texture.GetImageReference(level, 0, 0));
        return reinterpret_cast<const ColorRGBA32*>(level.GetRowPtr(y))[x];
    }
};

ColorRGBA32 Checker(int32_t x, int32_t y)
{
    return ((x / 4 + y / 4) % 2) == 0 ? ColorRGBA32(250, 40, 10, 255) : ColorRGBA32(20, 200, 90, 255);
}
} // namespace

// Two layers (a checker tiled twice across the terrain, a flat blue one) weighted by a
// left-to-right ramp: every base-map texel is within three steps of the plain float
// blend of the texel under its centre (each layer's byte x weight / 256 rounds down,
// and / 256 is a little less than / 255).
TEST_F(BasemapTest, TheColourMapFollowsAPlainFloatBlend)
{
    TerrainData& data = MakeData(64.0f);
    Texture2D& checker = MakeTexture(16, Checker);
    Texture2D& blue = MakeTexture(16, [](int32_t, int32_t) { return ColorRGBA32(30, 60, 220, 255); });
    Texture2D& alpha = MakeTexture(32, [](int32_t x, int32_t) {
        const uint8_t w = uint8_t(x * 255 / 31);
        return ColorRGBA32(uint8_t(255 - w), w, 0, 0);
    });
    AddLayer(data, &checker, 32.0f);
    AddLayer(data, &blue, 64.0f);
    AddAlphamap(data, alpha);
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_BaseMapResolution = 64;
    splats.m_MaterialRequiresSmoothness = false;
    splats.RecalculateBasemap(false);
    ASSERT_NE(nullptr, splats.GetBasemap());
    const Texture2D& basemap = *splats.m_Basemap;
    ASSERT_EQ(64, basemap.GetDataWidth());
    EXPECT_FALSE(splats.IsBasemapDirty());
    int32_t worst = 0;
    for (int32_t y = 0; y < 64; ++y)
    {
        for (int32_t x = 0; x < 64; ++x)
        {
            // Texel centre in terrain units, the layer texel under it, the weights of
            // the alphamap texel holding it.
            const float u = (float(x) + 0.5f) / 64.0f, v = (float(y) + 0.5f) / 64.0f;
            const ColorRGBA32 a = Checker(int32_t(std::floor(u * 2.0f * 16.0f)) % 16, int32_t(std::floor(v * 2.0f * 16.0f)) % 16);
            const ColorRGBA32 b(30, 60, 220, 255);
            const float wb = float(x / 2 * 255 / 31) / 255.0f, wa = 1.0f - wb;
            const float expected[4] = {a.r * wa + b.r * wb, a.g * wa + b.g * wb, a.b * wa + b.b * wb, a.a * wa + b.a * wb};
            const ColorRGBA32 got = Texel(basemap, x, y);
            const uint8_t channels[4] = {got.r, got.g, got.b, got.a};
            for (int32_t k = 0; k < 4; ++k)
                worst = std::max(worst, int32_t(std::lround(std::fabs(expected[k] - float(channels[k])))));
        }
    }
    EXPECT_LE(worst, 3);
    // The specular map: a quarter of the side, black layers.
    ASSERT_NE(nullptr, splats.GetSpecularMetallicBasemap());
    EXPECT_EQ(16, splats.m_SpecularMetallicBasemap->GetDataWidth());
}

// The base map takes the stored side as it is: 8 gives 8 and a specular map of 2, 2560
// gives 2560. Below 4 (no specular texel) nothing is made; a side past 4096 makes 4096
// (an allocation guard). A tile size of 0 counts as 1.
TEST_F(BasemapTest, ResolutionsAreUsedAsStoredAndZeroTilesStayFinite)
{
    const struct
    {
        int32_t resolution;
        int32_t side; // 0: "Unable to create base map"
        int32_t specular;
    } cases[] = {{0, 0, 0}, {3, 0, 0}, {8, 8, 2}, {64, 64, 16}, {2560, 2560, 32}, {20000, 4096, 32}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.resolution);
        TerrainData& data = MakeData(32.0f);
        Texture2D& layer = MakeTexture(8, [](int32_t, int32_t) { return ColorRGBA32(100, 100, 100, 255); });
        Texture2D& alpha = MakeTexture(32, [](int32_t, int32_t) { return ColorRGBA32(255, 0, 0, 0); });
        AddLayer(data, &layer, 0.0f);
        AddAlphamap(data, alpha);
        SplatDatabase& splats = data.GetSplatDatabase();
        splats.m_BaseMapResolution = c.resolution;
        splats.SetBasemapDirty(true);
        LogCapture log;
        splats.RecalculateBasemap(false);
        if (c.side == 0)
        {
            EXPECT_EQ(1, log.Count("Unable to create base map"));
            EXPECT_TRUE(splats.IsBasemapDirty());
            continue;
        }
        EXPECT_EQ(0, log.Count("Unable to create base map"));
        ASSERT_NE(nullptr, splats.m_Basemap);
        EXPECT_EQ(c.side, splats.m_Basemap->GetDataWidth());
        EXPECT_EQ(c.specular, splats.m_SpecularMetallicBasemap->GetDataWidth());
        // One layer at full weight: its grey, less the 255 / 256 of the weight.
        EXPECT_EQ(99, Texel(*splats.m_Basemap, 0, 0).r);
    }
}

// Two full white layers whose weights add up to more than 255 saturate each channel
// instead of carrying into the next one.
TEST_F(BasemapTest, GammaBlendingSaturatesEachChannel)
{
    TerrainData& data = MakeData(32.0f);
    Texture2D& white = MakeTexture(8, [](int32_t, int32_t) { return ColorRGBA32(255, 255, 255, 255); });
    Texture2D& alpha = MakeTexture(32, [](int32_t, int32_t) { return ColorRGBA32(200, 200, 0, 0); });
    AddLayer(data, &white, 8.0f);
    AddLayer(data, &white, 8.0f);
    AddAlphamap(data, alpha);
    data.GetSplatDatabase().m_BaseMapResolution = 32;
    data.GetSplatDatabase().RecalculateBasemap(false);
    const ColorRGBA32 texel = Texel(*data.GetSplatDatabase().m_Basemap, 5, 5);
    EXPECT_EQ(255, texel.r);
    EXPECT_EQ(255, texel.g);
    EXPECT_EQ(255, texel.b);
    EXPECT_EQ(255, texel.a);
}

// The device keeps a texture's colour format once made: when a layer turns sRGB in a
// linear project the base map is made anew (its device texture deleted) for the new
// colour space; in a gamma project only its stored colour space changes.
TEST_F(BasemapTest, ALayerTurningSRGBRemakesTheBaseMapOnlyInALinearProject)
{
    struct Case
    {
        int project;
        bool remade;
    };
    for (const Case& c : {Case{kLinearColorSpace, true}, Case{kGammaColorSpace, false}})
    {
        SCOPED_TRACE(c.project);
        static int s_Project;
        s_Project = c.project;
        SetActiveColorSpaceQuery([] { return s_Project; });
        TerrainData& data = MakeData(32.0f);
        Texture2D& layer = MakeTexture(8, [](int32_t, int32_t) { return ColorRGBA32(100, 100, 100, 255); });
        Texture2D& alpha = MakeTexture(32, [](int32_t, int32_t) { return ColorRGBA32(255, 0, 0, 0); });
        AddLayer(data, &layer, 8.0f);
        AddAlphamap(data, alpha);
        SplatDatabase& splats = data.GetSplatDatabase();
        splats.m_BaseMapResolution = 32;
        splats.RecalculateBasemap(false);
        ASSERT_NE(nullptr, splats.GetBasemap());
        EXPECT_EQ(0, splats.m_Basemap->GetStoredColorSpace());
        const TextureID basemap = TextureID(splats.m_Basemap->GetTextureID());
        device.deleted.clear();

        layer.SetStoredColorSpaceNoApply(1);
        splats.RecalculateBasemap(false);
        EXPECT_EQ(1, splats.m_Basemap->GetStoredColorSpace());
        EXPECT_EQ(c.remade, std::count(device.deleted.begin(), device.deleted.end(), basemap) == 1);
        EXPECT_EQ(32, splats.m_Basemap->GetDataWidth());
        EXPECT_GT(splats.m_Basemap->CountMipmaps(), 1);
        SetActiveColorSpaceQuery(nullptr);
    }
}

// Missing layer textures blend as white with their messages; no layers give an opaque
// white colour map and a black specular map.
TEST_F(BasemapTest, MissingLayersBlendWhiteAndNoLayersGiveWhite)
{
    TerrainData& data = MakeData(32.0f);
    Texture2D& alpha = MakeTexture(32, [](int32_t, int32_t) { return ColorRGBA32(0, 255, 0, 0); });
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_BaseMapResolution = 32;
    splats.RecalculateBasemap(false);
    EXPECT_EQ(255, Texel(*splats.m_Basemap, 3, 3).r);
    EXPECT_EQ(255, Texel(*splats.m_Basemap, 3, 3).a);
    EXPECT_EQ(0, Texel(*splats.m_SpecularMetallicBasemap, 3, 3).r);

    AddLayer(data, nullptr, 8.0f);
    AddLayer(data, nullptr, 8.0f);
    AddAlphamap(data, alpha);
    LogCapture log;
    splats.RecalculateBasemap(false);
    EXPECT_EQ(1, log.Count("TerrainData is missing splat texture 0."));
    EXPECT_EQ(1, log.Count("TerrainData is missing splat texture 1."));
    // Layer 1 at full weight, white.
    EXPECT_EQ(254, Texel(*splats.m_Basemap, 3, 3).g);
}

// The weight bytes: the layer fastest, layers no alphamap covers 0 whatever the array
// held before; a missing alphamap is reported and reads 0; a first alphamap of another
// width corrects the resolution with a warning.
TEST_F(BasemapTest, AlphamapBytesCoverEveryLayer)
{
    TerrainData& data = MakeData(32.0f);
    Texture2D& alpha = MakeTexture(16, [](int32_t x, int32_t y) { return ColorRGBA32(uint8_t(x), uint8_t(y), 7, 9); });
    for (int32_t l = 0; l < 5; ++l)
        AddLayer(data, nullptr, 8.0f);
    AddAlphamap(data, alpha);
    SplatDatabase& splats = data.GetSplatDatabase();
    dynamic_array<uint8_t> bytes(16 * 16 * 5, uint8_t(0xAB), kMemTempAlloc);
    splats.GetAlphamapBytes(bytes, false);
    ASSERT_EQ(size_t(16 * 16 * 5), bytes.size());
    const size_t texel = size_t(3 * 16 + 5) * 5;
    EXPECT_EQ(5, bytes[texel + 0]);
    EXPECT_EQ(3, bytes[texel + 1]);
    EXPECT_EQ(7, bytes[texel + 2]);
    EXPECT_EQ(9, bytes[texel + 3]);
    // Layer 4 would live in a second alphamap, which the data lacks.
    for (size_t p = 0; p < 16 * 16; ++p)
        ASSERT_EQ(0, bytes[p * 5 + 4]) << p;

    splats.m_AlphamapResolution = 64;
    TerrainTextureReference missing;
    missing.instanceID = 0x7FFFFFF0;
    splats.m_AlphaTextures.push_back(missing);
    LogCapture log;
    splats.GetAlphamapBytes(bytes, false);
    EXPECT_EQ(16, splats.m_AlphamapResolution);
    EXPECT_EQ(1, log.Count("splatdatabase alphamap 0 texture size doesn't match alphamap resolution setting: please resave the terrain asset."));
    EXPECT_EQ(1, log.Count("splatdatabase alphamap 1 is null"));
    EXPECT_EQ(1, log.Count("splatdatabase alphamap 1 is invalid"));
}

// An alphamap entry past the layers writes no bytes, but one that names no texture is
// reported as invalid like any other.
TEST_F(BasemapTest, ASurplusAlphamapEntryIsCheckedToo)
{
    TerrainData& data = MakeData(32.0f);
    Texture2D& alpha = MakeTexture(16, [](int32_t, int32_t) { return ColorRGBA32(200, 0, 0, 0); });
    AddLayer(data, nullptr, 8.0f);
    AddAlphamap(data, alpha);
    TerrainTextureReference missing;
    missing.instanceID = 0x7FFFFFF0;
    data.GetSplatDatabase().m_AlphaTextures.push_back(missing);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    LogCapture log;
    data.GetSplatDatabase().GetAlphamapBytes(bytes, false);
    ASSERT_EQ(size_t(16 * 16), bytes.size());
    EXPECT_EQ(200, bytes[17]);
    EXPECT_EQ(1, log.Count("splatdatabase alphamap 1 is invalid"));
}

namespace
{
dynamic_array<SplatPrototype> Layers(size_t count)
{
    return dynamic_array<SplatPrototype>(count, SplatPrototype(), kMemTempAlloc);
}
} // namespace

// Layers make their alphamaps (layer 0 at full weight in "SplatAlpha 0"); five layers
// read and write five weights a texel, the fifth in the second texture's red with its
// other channels 0; fewer layers destroy the alphamaps no longer needed.
TEST_F(BasemapTest, AlphamapsFollowTheLayers)
{
    TerrainData& data = MakeData(32.0f);
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_AlphamapResolution = 16;
    splats.m_BaseMapResolution = 16;
    splats.SetSplatPrototypes(Layers(5));
    ASSERT_EQ(2u, splats.m_AlphaTextures.size());
    Texture2D* first = splats.GetAlphamapTexture(0);
    Texture2D* second = splats.GetAlphamapTexture(1);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("SplatAlpha 0", first->GetName());
    EXPECT_STREQ("SplatAlpha 1", second->GetName());
    for (Texture2D* texture : {first, second})
        assets.push_back(texture);
    std::vector<float> weights(2 * 2 * 5, -1.0f);
    splats.GetAlphamaps(3, 4, 2, 2, weights.data());
    for (size_t texel = 0; texel < 4; ++texel)
        for (size_t layer = 0; layer < 5; ++layer)
            EXPECT_FLOAT_EQ(layer == 0 ? 1.0f : 0.0f, weights[texel * 5 + layer]) << texel << " " << layer;

    std::vector<float> painted(1 * 2 * 5, 0.0f);
    painted[0 * 5 + 4] = 1.0f;  // texel (5, 6): layer 4
    painted[1 * 5 + 1] = 1.0f;  // texel (5, 7): layer 1
    splats.SetBasemapDirty(false);
    splats.SetAlphamaps(5, 6, 1, 2, painted.data());
    EXPECT_TRUE(splats.IsBasemapDirty());
    std::vector<float> back(1 * 2 * 5, -1.0f);
    splats.GetAlphamaps(5, 6, 1, 2, back.data());
    EXPECT_EQ(painted, back);
    ColorRGBA texel = second->GetPixel(0, 5, 6);
    EXPECT_FLOAT_EQ(1.0f, texel.r);
    EXPECT_FLOAT_EQ(0.0f, texel.g + texel.b + texel.a);

    // A new resolution resets what was painted.
    splats.SetAlphamapResolution(32);
    EXPECT_EQ(32, first->GetDataWidth());
    splats.GetAlphamaps(5, 6, 1, 2, back.data());
    EXPECT_FLOAT_EQ(1.0f, back[0]);
    EXPECT_FLOAT_EQ(0.0f, back[4]);

    const int32_t secondID = second->GetInstanceID();
    assets.pop_back();
    splats.SetSplatPrototypes(Layers(4));
    EXPECT_EQ(1u, splats.m_AlphaTextures.size());
    EXPECT_EQ(nullptr, FindInstanceIDInTable(secondID));
}

// Without layers nothing is read and a write only marks the base maps dirty; a
// rectangle reaching past the map is clipped.
// Loaded data whose alphamap entry names nothing (its texture was not stored) gets one
// made at its awake, layer 0 at full weight, and its base maps right away rather than
// at a camera's first pass; the load-thread preparation alone makes neither.
TEST_F(BasemapTest, TheLoadAwakeMakesMissingAlphamapsAndTheBaseMaps)
{
    TerrainData& data = MakeData(32.0f);
    Texture2D& grass = MakeTexture(8, [](int32_t, int32_t) { return ColorRGBA32(40, 200, 60, 255); });
    AddLayer(data, &grass, 8.0f);
    AddLayer(data, &grass, 8.0f);
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_AlphaTextures.push_back(TerrainTextureReference{});
    splats.m_AlphamapResolution = 16;
    splats.m_BaseMapResolution = 16;
    splats.DestroyBasemaps();
    ASSERT_EQ(nullptr, splats.GetAlphamapTexture(0));

    data.AwakeOnLoadThread();
    EXPECT_EQ(nullptr, splats.GetAlphamapTexture(0));
    EXPECT_EQ(nullptr, splats.m_Basemap);

    data.Awake(kAwakeFromLoad);
    Texture2D* alphamap = splats.GetAlphamapTexture(0);
    ASSERT_NE(nullptr, alphamap);
    assets.push_back(alphamap);
    EXPECT_FLOAT_EQ(1.0f, alphamap->GetPixel(0, 3, 3).r);
    EXPECT_FLOAT_EQ(0.0f, alphamap->GetPixel(0, 3, 3).g);
    ASSERT_NE(nullptr, splats.m_Basemap);
    EXPECT_FALSE(splats.IsBasemapDirty());
    const ColorRGBA32 texel = Texel(*splats.m_Basemap, 5, 5);
    EXPECT_NEAR(200, int(texel.g), 3);
}

TEST_F(BasemapTest, AlphamapRectanglesWithoutLayersOrPastTheMap)
{
    TerrainData& data = MakeData(32.0f);
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_AlphamapResolution = 8;
    std::vector<float> weights(4, -1.0f);
    splats.GetAlphamaps(0, 0, 2, 2, weights.data());
    EXPECT_EQ(std::vector<float>(4, -1.0f), weights);
    splats.SetBasemapDirty(false);
    splats.SetAlphamaps(0, 0, 2, 2, weights.data());
    EXPECT_TRUE(splats.IsBasemapDirty());

    splats.m_BaseMapResolution = 16;
    splats.SetSplatPrototypes(Layers(1));
    assets.push_back(splats.GetAlphamapTexture(0));
    // Two texels of the rectangle lie inside (7, 7) and (7, 8) is outside.
    std::vector<float> corner(2 * 2, -1.0f);
    splats.GetAlphamaps(6, 7, 2, 2, corner.data());
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, -1.0f, -1.0f}), corner);
}

// The loading thread computes both base maps once every texture is in memory, without
// instance ids or upload; the main-thread awake gives them ids and hide flags 61, and
// their texels are the main-thread computation's. Before the textures are all there the
// loading thread changes nothing and the maps stay dirty.
TEST_F(BasemapTest, TheLoadThreadComputesTheBaseMapsForTheAwake)
{
    TerrainData& data = MakeData(64.0f);
    Texture2D& checker = MakeTexture(16, Checker);
    Texture2D& alpha = MakeTexture(16, [](int32_t x, int32_t) {
        const uint8_t w = uint8_t(x * 255 / 15);
        return ColorRGBA32(w, uint8_t(255 - w), 0, 0);
    });
    AddLayer(data, &checker, 16.0f);
    AddLayer(data, nullptr, 16.0f);
    AddAlphamap(data, alpha);
    SplatDatabase& splats = data.GetSplatDatabase();
    splats.m_BaseMapResolution = 32;
    splats.DestroyBasemaps();
    splats.SetBasemapDirty(true);

    // The second layer names a texture not in memory yet.
    splats.m_Splats[1].texture.instanceID = 0x7FFFFFF0;
    data.AwakeOnLoadThread();
    EXPECT_EQ(nullptr, splats.m_Basemap);
    EXPECT_TRUE(splats.IsBasemapDirty());

    splats.m_Splats[1].texture.instanceID = checker.GetInstanceID();
    data.AwakeOnLoadThread();
    ASSERT_NE(nullptr, splats.m_Basemap);
    ASSERT_NE(nullptr, splats.m_SpecularMetallicBasemap);
    EXPECT_EQ(0, splats.m_Basemap->GetInstanceID());
    EXPECT_EQ(0, splats.m_SpecularMetallicBasemap->GetInstanceID());
    EXPECT_EQ(nullptr, splats.GetBasemap());
    EXPECT_FALSE(splats.IsBasemapDirty());
    std::vector<ColorRGBA32> loaded;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            loaded.push_back(Texel(*splats.m_Basemap, x, y));

    Texture2D* made = splats.m_Basemap;
    data.Awake(kAwakeFromLoad);
    ASSERT_EQ(made, splats.m_Basemap);
    EXPECT_NE(0, splats.m_Basemap->GetInstanceID());
    EXPECT_NE(0, splats.m_SpecularMetallicBasemap->GetInstanceID());
    EXPECT_EQ(61u, splats.m_Basemap->GetHideFlags());
    EXPECT_EQ(splats.m_Basemap, splats.GetBasemap());
    EXPECT_EQ(splats.m_SpecularMetallicBasemap, splats.GetSpecularMetallicBasemap());

    splats.RecalculateBasemap(false);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            const ColorRGBA32 now = Texel(*splats.m_Basemap, x, y), then = loaded[size_t(y) * 32 + size_t(x)];
            ASSERT_EQ(0, std::memcmp(&now, &then, sizeof(now))) << x << " " << y;
        }
}

namespace
{
// Stands for the stored-object manager of a terrain asset whose alphamap (8 x 8, all
// weight on layer 1) is stored but not yet in memory: a lookup that may load reads it
// in under its stored id; the lookups that never load find nothing.
class StoredAlphamap final : public StoredObjectAccess
{
public:
    static constexpr int32_t kID = 0x7FF00011;

    StoredAlphamap() : m_Previous(GetStoredObjectAccess()) { SetStoredObjectAccess(this); }
    ~StoredAlphamap() override
    {
        SetStoredObjectAccess(m_Previous);
        if (Object* texture = FindInstanceIDInTable(kID))
            DestroyObjectImmediate(texture);
    }
    StoredAlphamap(const StoredAlphamap&) = delete;
    StoredAlphamap& operator=(const StoredAlphamap&) = delete;

    Object* FindOrLoadObject(int32_t id) override
    {
        if (id != kID)
            return m_Previous != nullptr ? m_Previous->FindOrLoadObject(id) : nullptr;
        ++loads;
        auto* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, kID, kMemBaseObject, CreationMode::Default));
        EXPECT_TRUE(texture->InitTexture(8, 8, 4, kTexInitMipChain));
        ImageReference level;
        EXPECT_TRUE(texture->GetWritableImageReference(level, 0, 0));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                reinterpret_cast<ColorRGBA32*>(level.GetRowPtr(y))[x] = ColorRGBA32(0, 255, 0, 0);
        texture->RebuildMipMap();
        return texture;
    }
    Object* FindPendingObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->FindPendingObject(id) : nullptr; }
    Object* GetOrPreallocateObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->GetOrPreallocateObject(id) : nullptr; }
    bool IsObjectInStream(int32_t id) override { return id == kID || (m_Previous != nullptr && m_Previous->IsObjectInStream(id)); }
    void DetachObjectFromStream(int32_t id, int32_t mode) override
    {
        if (m_Previous != nullptr)
            m_Previous->DetachObjectFromStream(id, mode);
    }
    void InstanceIDToFileReference(int32_t id, LocalFileReference& reference) override
    {
        if (m_Previous != nullptr)
            m_Previous->InstanceIDToFileReference(id, reference);
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& id) override
    {
        if (m_Previous != nullptr)
            m_Previous->FileReferenceToInstanceID(reference, id);
    }

    int32_t loads = 0;

private:
    StoredObjectAccess* m_Previous;
};
} // namespace

// An alphamap entry whose texture is stored but not yet in memory is loaded by every
// operation that uses the entry, so its painted weights are read, written, resized or
// destroyed, never taken for a missing texture; the checks that must not load (the
// load-thread readiness test) do not load it.
TEST_F(BasemapTest, AStoredAlphamapIsLoadedWhenItsEntryIsUsed)
{
    const struct
    {
        const char* name;
        std::function<void(SplatDatabase&, TerrainData&)> use;
        std::function<void(SplatDatabase&)> check;
    } cases[] = {
        {"GetAlphamapTexture", [](SplatDatabase&, TerrainData&) {},
            [](SplatDatabase& splats) {
                Texture2D* texture = splats.GetAlphamapTexture(0);
                ASSERT_NE(nullptr, texture);
                EXPECT_EQ(StoredAlphamap::kID, texture->GetInstanceID());
            }},
        {"GetAlphamaps", [](SplatDatabase&, TerrainData&) {},
            [](SplatDatabase& splats) {
                std::vector<float> weights(2, -1.0f);
                splats.GetAlphamaps(3, 3, 1, 1, weights.data());
                EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), weights);
            }},
        {"SetAlphamaps",
            [](SplatDatabase& splats, TerrainData&) {
                const std::vector<float> weights = {1.0f, 0.0f};
                splats.SetAlphamaps(2, 5, 1, 1, weights.data());
            },
            [](SplatDatabase&) {
                auto* texture = static_cast<Texture2D*>(FindInstanceIDInTable(StoredAlphamap::kID));
                ASSERT_NE(nullptr, texture);
                EXPECT_FLOAT_EQ(1.0f, texture->GetPixel(0, 2, 5).r);
                EXPECT_FLOAT_EQ(0.0f, texture->GetPixel(0, 2, 5).g);
            }},
        {"Awake", [](SplatDatabase&, TerrainData& data) { data.Awake(kAwakeFromLoad); },
            [](SplatDatabase& splats) {
                EXPECT_EQ(StoredAlphamap::kID, splats.m_AlphaTextures[0].instanceID);
                std::vector<float> weights(2, -1.0f);
                splats.GetAlphamaps(3, 3, 1, 1, weights.data());
                EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), weights);
            }},
        {"SetAlphamapResolution", [](SplatDatabase& splats, TerrainData&) { splats.SetAlphamapResolution(16); },
            [](SplatDatabase&) {
                auto* texture = static_cast<Texture2D*>(FindInstanceIDInTable(StoredAlphamap::kID));
                ASSERT_NE(nullptr, texture);
                EXPECT_EQ(16, texture->GetDataWidth());
            }},
        {"SetSplatPrototypes", [](SplatDatabase& splats, TerrainData&) { splats.SetSplatPrototypes(Layers(0)); },
            [](SplatDatabase& splats) {
                EXPECT_TRUE(splats.m_AlphaTextures.empty());
                EXPECT_EQ(nullptr, FindInstanceIDInTable(StoredAlphamap::kID));
            }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredAlphamap stored;
        TerrainData& data = MakeData(32.0f);
        SplatDatabase& splats = data.GetSplatDatabase();
        splats.m_Splats.resize_initialized(2);
        splats.m_AlphaTextures.push_back(TerrainTextureReference{StoredAlphamap::kID});
        splats.m_AlphamapResolution = 8;
        splats.m_BaseMapResolution = 16;
        EXPECT_FALSE(splats.AreTexturesLoaded());
        EXPECT_EQ(0, stored.loads);
        LogCapture log;
        c.use(splats, data);
        c.check(splats);
        EXPECT_EQ(1, stored.loads);
        EXPECT_EQ(0, log.Count("is null"));
        for (const TerrainTextureReference& entry : splats.m_AlphaTextures)
            if (entry.instanceID != StoredAlphamap::kID)
                if (Object* made = FindInstanceIDInTable(entry.instanceID))
                    DestroyObjectImmediate(made);
    }
}
