/*
 * Exercises sampler settings from their stored form to what the device receives. Most tests build
 * a settings record, send it through the fixture's Apply and compare the parameters recorded by
 * the device, while others call the clamping functions directly or stream the record and read it
 * back. Device capabilities and the anisotropy mode and limits are shared state, so tests change
 * them first and the fixture puts them back.
 */
#include "Runtime/textures/TextureSettings.h"

#include "Runtime/textures/Texture.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

namespace
{
// The version-1 record: one wrap mode for all three axes.
struct StoredSettingsV1
{
    // Same type name as the current record, so a tree generated from this one can be read into
    // GLTextureSettings.
    static const char* GetTypeString() { return "GLTextureSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(filter, "m_FilterMode");
        transfer.Transfer(aniso, "m_Aniso");
        transfer.Transfer(bias, "m_MipBias");
        transfer.Transfer(wrap, "m_WrapMode");
    }
    // The values are sent in the order of the Transfer calls, and the version-one test expects
    // exactly these numbers back.
    int32_t filter = 0;
    int32_t aniso = 3;
    float bias = 0.25f;
    int32_t wrap = 1;
};

class TextureSettingsTest : public TextureDeviceTest
{
protected:
    // The anisotropy limits and mode are static, so they would carry over into the next test. They
    // are reset before the base teardown, while the device still exists.
    void TearDown() override
    {
        Texture::SetGlobalAnisoLimits(-1, -1);
        Texture::SetAnisoFilteringMode(kAnisoEnabled, true);
        TextureDeviceTest::TearDown();
    }

    // Clearing the list first makes the size check count this call alone: one Apply must reach the
    // device exactly once. If nothing was recorded, the check fails and empty parameters are
    // returned instead of reading the back of an empty vector.
    GfxTextureParams Apply(const GLTextureSettings& settings, int dimension, bool mips, bool npot)
    {
        device->params.clear();
        settings.Apply(7, dimension, mips, 1, 2, npot);
        EXPECT_EQ(1u, device->params.size());
        return device->params.empty() ? GfxTextureParams{} : device->params.back().params;
    }
};
} // namespace

TEST_F(TextureSettingsTest, AnisotropyFollowsTheGlobalModeAndLimits)
{
    // Forced mode raises level 1 to 9, keeps 12 and caps 20 at 16. Level 0 stays out of the
    // forcing and gives 1, as does point filtering at any level tried here. Enabled mode passes 4
    // through, and disabled mode turns 12 into 1.
    const struct
    {
        AnisotropicFilteringMode mode;
        int32_t level;
        int32_t filter;
        int32_t expected;
    } cases[] = {
        {kAnisoForceEnabled, 1, kTexFilterBilinear, 9},
        {kAnisoForceEnabled, 0, kTexFilterBilinear, 1},
        {kAnisoForceEnabled, 12, kTexFilterBilinear, 12},
        {kAnisoForceEnabled, 20, kTexFilterBilinear, 16},
        {kAnisoForceEnabled, 12, kTexFilterPoint, 1},
        {kAnisoEnabled, 4, kTexFilterTrilinear, 4},
        {kAnisoDisabled, 12, kTexFilterBilinear, 1},
    };
    for (const auto& c : cases)
    {
        Texture::SetAnisoFilteringMode(c.mode, false);
        GLTextureSettings settings;
        settings.m_Aniso = c.level;
        settings.m_FilterMode = c.filter;
        EXPECT_EQ(c.expected, settings.GetEffectiveAniso()) << c.mode << " " << c.level;
        // Mips are on so that the trilinear case is not reduced to bilinear on its way to the
        // device.
        EXPECT_EQ(c.expected, Apply(settings, kTexDim2D, true, false).anisoLevel);
    }
}

TEST_F(TextureSettingsTest, LimitsAreStoredUncheckedWithTheirErrors)
{
    TextureLogCapture log;
    // Both values lie outside 1 to 16, so each logs its own message, yet both are read back
    // unchanged.
    SetAnisoLimits(0, 32);
    int32_t minimum = 0, maximum = 0;
    GetAnisoLimits(minimum, maximum);
    EXPECT_EQ(0, minimum);
    EXPECT_EQ(32, maximum);
    EXPECT_EQ(1, log.Count("gUserMinAniso < 1"));
    EXPECT_EQ(1, log.Count("gUserMaxAniso > 16"));

    // The defaults are in place already: nothing is re-applied.
    Texture::SetAnisoFilteringMode(kAnisoEnabled, true);
    // Drops the two messages above, so the final empty check covers only the calls that follow.
    log.Clear();
    // After passing -1 for both, the limits read 1 and 16 again instead of the 0 and 32 stored
    // earlier.
    Texture::SetGlobalAnisoLimits(-1, -1);
    GetAnisoLimits(minimum, maximum);
    EXPECT_EQ(1, minimum);
    EXPECT_EQ(16, maximum);
    Texture::SetGlobalAnisoLimits(4, 8);
    Texture::SetAnisoFilteringMode(kAnisoForceEnabled, false);
    GetAnisoLimits(minimum, maximum);
    EXPECT_EQ(4, minimum);
    EXPECT_EQ(8, maximum);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(TextureSettingsTest, DeviceCorrectionsChangeOnlyTheSamplerState)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    GLTextureSettings trilinear;
    trilinear.m_FilterMode = kTexFilterTrilinear;
    // Trilinear blends between mip levels, so without mips the device gets bilinear. The record
    // itself keeps trilinear, as checked two lines below.
    EXPECT_EQ(kTexFilterBilinear, Apply(trilinear, kTexDim2D, false, false).filterMode);
    EXPECT_EQ(kTexFilterTrilinear, Apply(trilinear, kTexDim2D, true, false).filterMode);
    EXPECT_EQ(kTexFilterTrilinear, trilinear.m_FilterMode);

    // Restricted non-power-of-two support clamps 2D textures only.
    caps.npotSupport = 1;
    GLTextureSettings repeat;
    const GfxTextureParams flat = Apply(repeat, kTexDim2D, false, true);
    EXPECT_EQ(kTexWrapClamp, flat.wrapU);
    EXPECT_EQ(kTexWrapClamp, flat.wrapV);
    EXPECT_EQ(kTexWrapClamp, flat.wrapW);
    // A cube texture of the same kind keeps repeat, and so does a 2D texture whose size is a power
    // of two.
    EXPECT_EQ(kTexWrapRepeat, Apply(repeat, kTexDimCube, false, true).wrapU);
    EXPECT_EQ(kTexWrapRepeat, Apply(repeat, kTexDim2D, false, false).wrapU);

    // Mirror once becomes mirror, with one warning per apply.
    caps.hasMirrorOnceWrap = false;
    GLTextureSettings mirrorOnce;
    // V keeps its default, which shows that the replacement works per axis. Two axes need it, but
    // the warning is still logged once.
    mirrorOnce.m_WrapU = kTexWrapMirrorOnce;
    mirrorOnce.m_WrapW = kTexWrapMirrorOnce;
    TextureLogCapture log;
    const GfxTextureParams mirrored = Apply(mirrorOnce, kTexDim2D, false, false);
    EXPECT_EQ(kTexWrapMirror, mirrored.wrapU);
    EXPECT_EQ(kTexWrapRepeat, mirrored.wrapV);
    EXPECT_EQ(kTexWrapMirror, mirrored.wrapW);
    EXPECT_EQ(1, log.Count("Using mirror once texture wrap mode which is not supported by the platform."));
    // Support must be back on for the next block, where a wrap of 9 is expected to arrive as
    // mirror once.
    caps.hasMirrorOnceWrap = true;
    EXPECT_EQ(kTexWrapMirrorOnce, Apply(mirrorOnce, kTexDim2D, false, false).wrapU);

    // Out-of-range wraps are clamped on their way to the device, and by the check.
    GLTextureSettings wild;
    // Values clamp to the nearest end of their range: wrap 9 becomes mirror once, wrap -3 becomes
    // repeat and filter 7 becomes trilinear.
    wild.m_WrapU = 9;
    wild.m_WrapV = -3;
    wild.m_FilterMode = 7;
    const GfxTextureParams clamped = Apply(wild, kTexDim2D, true, false);
    EXPECT_EQ(kTexWrapMirrorOnce, clamped.wrapU);
    EXPECT_EQ(kTexWrapRepeat, clamped.wrapV);
    // Unlike Apply, which corrects only what it sends, this writes the clamped values into the
    // record.
    wild.CheckConsistency();
    EXPECT_EQ(kTexFilterTrilinear, wild.m_FilterMode);
    EXPECT_EQ(kTexWrapMirrorOnce, wild.m_WrapU);
    EXPECT_EQ(kTexWrapRepeat, wild.m_WrapV);
}

TEST_F(TextureSettingsTest, FiltersTheDeviceCannotSampleBecomePoint)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // These stay off only for this test, since the fixture's SetUp resets the capabilities and
    // turns them on again.
    caps.hasHalfFloatFiltering = false;
    caps.hasFloatFiltering = false;
    caps.hasDepthFiltering = false;
    const struct
    {
        bool renderTexture;
        int32_t format;
        int32_t filter;
    } cases[] = {
        {false, 15, kTexFilterPoint}, {false, 17, kTexFilterPoint}, {false, 6, kTexFilterPoint}, {false, 20, kTexFilterPoint},
        {false, 23, kTexFilterPoint}, {false, 4, kTexFilterBilinear}, {false, 21, kTexFilterBilinear},
        {true, 2, kTexFilterPoint}, {true, 11, kTexFilterPoint}, {true, 1, kTexFilterPoint}, {true, 0, kTexFilterBilinear},
    };
    for (const auto& c : cases)
    {
        // A fresh record starts as bilinear, so cases expecting bilinear show that the filter was
        // left alone.
        GLTextureSettings settings;
        if (c.renderTexture)
            settings.ClampFilterForRenderTextureFormat(c.format);
        else
            settings.ClampFilterForTextureFormat(c.format);
        EXPECT_EQ(c.filter, settings.m_FilterMode) << c.renderTexture << " " << c.format;
    }
}

TEST_F(TextureSettingsTest, TheRecordStreamsItsSixFields)
{
    GLTextureSettings settings;
    settings.m_FilterMode = 2;
    settings.m_Aniso = 5;
    settings.m_MipBias = -0.5f;
    // Three different wraps make a swapped or repeated axis visible after reading.
    settings.m_WrapU = 1;
    settings.m_WrapV = 2;
    settings.m_WrapW = 3;
    const std::vector<uint8_t> bytes = WriteDirect(settings);
    // Six fields of four bytes each, with no padding or header.
    ASSERT_EQ(24u, bytes.size());
    GLTextureSettings read;
    ReadDirect(read, bytes);
    EXPECT_EQ(2, read.m_FilterMode);
    EXPECT_EQ(5, read.m_Aniso);
    EXPECT_EQ(-0.5f, read.m_MipBias);
    EXPECT_EQ(1, read.m_WrapU);
    EXPECT_EQ(2, read.m_WrapV);
    EXPECT_EQ(3, read.m_WrapW);
}

TEST_F(TextureSettingsTest, AVersionOneRecordGivesItsWrapModeToAllAxes)
{
    StoredSettingsV1 old;
    const TypeTree tree = GenerateTree(old, "GLTextureSettings");
    const std::vector<uint8_t> bytes = WriteDirect(old);
    GLTextureSettings read;
    // Set to something other than the stored 1, so the later check proves that the old record
    // overwrote it.
    read.m_WrapU = 2;
    // The result must equal the size of the stored bytes: the read consumes the whole old record
    // even though the current one has more wrap fields.
    EXPECT_EQ(bytes.size(), ReadThroughTree(read, "GLTextureSettings", tree, bytes));
    EXPECT_EQ(0, read.m_FilterMode);
    EXPECT_EQ(3, read.m_Aniso);
    EXPECT_EQ(0.25f, read.m_MipBias);
    EXPECT_EQ(1, read.m_WrapU);
    EXPECT_EQ(1, read.m_WrapV);
    EXPECT_EQ(1, read.m_WrapW);

    // The current record through its own tree.
    GLTextureSettings current;
    // Only V differs from the defaults, so reading 3 in V and 0 in U shows that the current record
    // does not spread one wrap over all axes.
    current.m_WrapV = 3;
    GLTextureSettings again;
    const std::vector<uint8_t> currentBytes = WriteDirect(current);
    ReadThroughTree(again, "GLTextureSettings", GenerateTree(current, "GLTextureSettings"), currentBytes);
    EXPECT_EQ(3, again.m_WrapV);
    EXPECT_EQ(0, again.m_WrapU);
}
