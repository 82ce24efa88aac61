#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/TextureSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class GISystemTexturesTest : public GIFolderTest
{
protected:
    void SetUp() override
    {
        GIFolderTest::SetUp();
        memcpy(supported, GetGraphicsCaps().supportsTextureFormat, sizeof(supported));
    }
    void TearDown() override
    {
        memcpy(GetGraphicsCaps().supportsTextureFormat, supported, sizeof(supported));
        GIFolderTest::TearDown();
    }
    bool supported[sizeof(GraphicsCaps::supportsTextureFormat)] = {};
};

bool AllZero(const Texture2D& texture)
{
    const SharedTextureData* data = texture.GetSharedTextureData();
    if (data == nullptr)
        return false;
    for (size_t i = 0; i < size_t(data->GetImagesSize()); ++i)
        if (data->GetData()[i] != 0)
            return false;
    return true;
}
} // namespace

// Every type's row: the name's suffix, the format, the usage mode, the colour space and
// whether the filter is point; all hidden, clamped, mip-less and zeroed.
TEST_F(GISystemTexturesTest, EachTypeMakesItsOwnKindOfTexture)
{
    const struct
    {
        int32_t type;
        bool deviceHasRGB9e5;
        const char* name;
        int32_t format, usageMode, colorSpace;
        bool point;
    } cases[] = {
        {0, false, "Quarn GI (64x32) Charting", 4, 0, 1, true},
        {1, false, "Quarn GI (64x32) Albedo", 4, 0, 1, true},
        {2, false, "Quarn GI (64x32) Emissive fp16", 17, 0, 0, true},
        {3, true, "Quarn GI (64x32) Irradiance RGB9e5", 22, 0, 0, false},
        {3, false, "Quarn GI (64x32) Irradiance RGBM", 4, 9, 0, false},
        {4, false, "Quarn GI (64x32) Realtime Directionality", 4, 0, 0, false},
        {5, false, "Quarn GI (64x32) Baked", 4, 2, 1, false},
        {6, false, "Quarn GI (64x32) Baked Dir", 4, 0, 1, false},
        {7, false, "Quarn GI (64x32) Input Workspace", 4, 0, 1, true},
        {9, false, "Quarn GI (64x32) Baked Albedo", 5, 0, 1, true},
        {10, false, "Quarn GI (64x32) Baked Emissive fp16", 17, 0, 0, true},
        {11, false, "Quarn GI (64x32) Baked Charting", 4, 0, 1, true},
        {12, false, "Quarn GI (64x32) Baked Texel Validity", 4, 0, 1, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // The test device has the half-float format; RGB9e5 as the case says.
        GetGraphicsCaps().supportsTextureFormat[17] = true;
        GetGraphicsCaps().supportsTextureFormat[22] = entry.deviceHasRGB9e5;
        Texture2D* texture = BuildSystemTexture(64, 32, GITextureType(entry.type));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::string(texture->GetName()), entry.name);
        EXPECT_EQ(texture->GetTextureFormat(), entry.format);
        EXPECT_EQ(texture->GetUsageMode(), entry.usageMode);
        EXPECT_EQ(texture->GetStoredColorSpace(), entry.colorSpace);
        const GLTextureSettings& settings = texture->GetSettings();
        EXPECT_EQ(settings.m_FilterMode == 0, entry.point);
        EXPECT_EQ(settings.m_WrapU, 1);
        EXPECT_EQ(settings.m_WrapV, 1);
        EXPECT_EQ(settings.m_WrapW, 1);
        EXPECT_EQ(texture->GetHideFlags(), 61u);
        EXPECT_FALSE(texture->HasMipMap());
        EXPECT_EQ(texture->GetDataWidth(), 64);
        EXPECT_EQ(texture->GetDataHeight(), 32);
        EXPECT_TRUE(AllZero(*texture)) << "a fresh texture reads back as zeros";
        DeleteObject(texture);
    }
    EXPECT_EQ(CountMessages("Explicitly handle all the GI texture types"), 0u);
}

// A type of no row (8, or any other value) is logged once per call and still made, as an
// RGBA32 texture without a suffix and with the default filter.
TEST_F(GISystemTexturesTest, AnUnhandledTypeIsLoggedAndMadeAsPlainRGBA32)
{
    for (int32_t type : {8, 13, -1})
    {
        SCOPED_TRACE(type);
        ClearMessages();
        Texture2D* texture = BuildSystemTexture(16, 16, GITextureType(type));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::string(texture->GetName()), "Quarn GI (16x16)");
        EXPECT_EQ(texture->GetTextureFormat(), 4);
        EXPECT_EQ(texture->GetStoredColorSpace(), 1);
        EXPECT_NE(texture->GetSettings().m_FilterMode, 0);
        EXPECT_EQ(CountMessages("Explicitly handle all the GI texture types in BuildSystemTexture."), 1u);
        DeleteObject(texture);
    }
}

// A size the texture refuses gives null; the half-made object is gone.
TEST_F(GISystemTexturesTest, ARefusedSizeGivesNull)
{
    EXPECT_EQ(BuildSystemTexture(20000, 4, kGITextureTypeAlbedo), nullptr);
}

// The debug view's state exists once the runtime has started, with its initial values.
TEST(GIDebugVisualisationHolder, TheStateExistsAfterStartUpWithItsDefaults)
{
    ASSERT_TRUE(HasGIDebugVisualisation());
    const GIDebugVisualisation* state = GetGIDebugVisualisation();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % 16, 0u);
    EXPECT_EQ(state->texType, 3);
    EXPECT_FLOAT_EQ(state->cycleInterval, 2.0f);
    EXPECT_FALSE(state->cycleMode);
}
