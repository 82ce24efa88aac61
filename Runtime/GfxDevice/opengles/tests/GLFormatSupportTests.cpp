/*
 * Checks which usages the GL backend grants each texture format, by starting a context and reading
 * back the global graphics caps. The fake-GL tests choose a version, level, extension list and
 * renderer string, run the call layer's initialisation on them and compare the resulting usage
 * masks and support arrays. Several tests start again with one input changed, so that a changed
 * mask can be put down to that input. The last test creates a real device and reads the same caps
 * from an actual driver.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The layer made by Start is gone when Start returns, so the tests read what initialisation left
// in the global caps. One test may call Start repeatedly, and each call must then leave the masks
// of its own context, with nothing from the one before.
class GLFormatSupportTest : public FakeGLTest
{
protected:
    // Starts a context of the given version at a requested level with these
    // extensions (listed both ways, so ES 2.0 finds them too).
    void Start(int major, int minor, int level, std::vector<std::string> extensions, const char* renderer = "Fake Renderer")
    {
        fake.major = major;
        fake.minor = minor;
        fake.renderer = renderer;
        // A 3.0 or 3.1 start also reports 3.2 in this string, so only major and minor carry its
        // real number.
        if (level <= kGLLevelES31AEP)
            fake.version = major == 2 ? "OpenGL ES 2.0 X" : "OpenGL ES 3.2 X";
        fake.extensions = extensions;
        // Emptied first, or names from an earlier Start would stay visible. Each name is followed
        // by a space: the two extensions of the ES 2.0 test give "GL_EXT_texture_rg GL_OES_depth24
        // ".
        fake.extensionString.clear();
        for (const std::string& name : extensions)
            fake.extensionString += name + " ";
        GLCallLayer layer;
        // Init takes the level by reference and may change it. Tests whose expectations hang on
        // the level assert granted first, so a different level is not mistaken for a wrong mask.
        granted = InitLayer(layer, level);
    }
    // Zero means no usage at all. The format indexes the array unchecked, so it has to be within
    // formatCaps.
    uint32_t Mask(int format) const { return GetGraphicsCaps().formatCaps[format]; }

    int granted = 0;
};

TEST_F(GLFormatSupportTest, AstcUnderForceClampedOnlyAtTheAepLevel)
{
    const std::vector<std::string> astc = {"GL_KHR_texture_compression_astc_ldr"};
    {
        // The option lasts until the inner brace closes. The same ES 3.1 start therefore gives 0
        // for format 128 in here and the sample bit after the block.
        ScopedCommandLine commandLine({"-force-clamped"});
        Start(3, 2, kGLLevelES31AEP, astc);
        ASSERT_EQ(granted, kGLLevelES31AEP);
        EXPECT_EQ(Mask(128), kGLFormatUsageSample);
        EXPECT_EQ(Mask(139), kGLFormatUsageSample);
        Start(3, 1, kGLLevelES31, astc);
        ASSERT_EQ(granted, kGLLevelES31);
        EXPECT_EQ(Mask(128), 0u);
    }
    Start(3, 1, kGLLevelES31, astc);
    EXPECT_EQ(Mask(128), kGLFormatUsageSample);
    // Without the extension the mask is 0 again, so it was the extension, not ES 3.1 itself, that
    // granted sampling.
    Start(3, 1, kGLLevelES31, {});
    EXPECT_EQ(Mask(128), 0u);
}

TEST_F(GLFormatSupportTest, AmdRenderersHaveNoEtc2AndEtc1OnlyFromItsOwnExtension)
{
    Start(4, 5, kGLLevelCore45, {}, "AMD Radeon RX 6800");
    for (int format = 118; format <= 127; ++format)
        EXPECT_EQ(Mask(format), 0u) << format;
    EXPECT_EQ(Mask(117), 0u);
    // The extension brings back 117 alone; 119 stays at 0.
    Start(4, 5, kGLLevelCore45, {"GL_OES_compressed_ETC1_RGB8_texture"}, "AMD Radeon RX 6800");
    EXPECT_EQ(Mask(117), kGLFormatUsageSample);
    EXPECT_EQ(Mask(119), 0u);
    // Same version and no extensions, only another renderer string: the zeros above come from the
    // renderer.
    Start(4, 5, kGLLevelCore45, {}, "Fake Renderer");
    EXPECT_EQ(Mask(117), kGLFormatUsageSample);
    EXPECT_EQ(Mask(122), kGLFormatUsageSample);
}

TEST_F(GLFormatSupportTest, Es2WithoutRgTexturesHasNoOneAndTwoChannelFormats)
{
    Start(2, 0, kGLLevelES20, {});
    ASSERT_EQ(granted, kGLLevelES20);
    EXPECT_EQ(Mask(5), 0u);
    EXPECT_EQ(Mask(6), 0u);
    EXPECT_EQ(Mask(8), kGLFormatUsageSampleRenderBlend);
    EXPECT_EQ(Mask(13), 0u); // integer formats need ES 3
    EXPECT_EQ(Mask(61), kGLFormatUsageSample);
    EXPECT_EQ(Mask(88), 0u);
    Start(2, 0, kGLLevelES20, {"GL_EXT_texture_rg", "GL_OES_depth24"});
    EXPECT_EQ(Mask(5), kGLFormatUsageSampleRenderBlend);
    EXPECT_EQ(Mask(6), kGLFormatUsageSampleRenderBlend);
    EXPECT_EQ(Mask(88), kGLFormatUsageSampleRenderBlend);
}

TEST_F(GLFormatSupportTest, FloatTargetsBlendOnlyWithTheUnprefixedFloatBlendName)
{
    struct Case
    {
        const char* extension;
        uint32_t mask52;
    };
    // The name has to match exactly. Format 52 gains the blend bit only from the spelling without
    // GL_, while format 48 blends in both cases and serves as the control.
    const Case cases[] = {
        {"GL_EXT_float_blend", kGLFormatUsageSample | kGLFormatUsageRender | kGLFormatUsageImage},
        {"EXT_float_blend", kGLFormatUsageSample | kGLFormatUsageRender | kGLFormatUsageBlend | kGLFormatUsageImage},
    };
    for (const Case& c : cases)
    {
        Start(4, 5, kGLLevelCore45, {c.extension});
        EXPECT_EQ(Mask(52), c.mask52) << c.extension;
        EXPECT_EQ(Mask(48), kGLFormatUsageSampleRenderBlend | kGLFormatUsageImage) << c.extension;
    }
}

TEST_F(GLFormatSupportTest, ImageBitFollowsComputeAndTheDesktopList)
{
    Start(4, 5, kGLLevelCore45, {});
    EXPECT_EQ(Mask(8), kGLFormatUsageSampleRenderBlend | kGLFormatUsageImage);
    EXPECT_EQ(Mask(5), kGLFormatUsageSampleRenderBlend | kGLFormatUsageImage);
    // Format 7 has no image bit even on desktop, and format 5 loses its own on ES 3.1, where
    // format 8 keeps it. Compute is thus necessary but not sufficient.
    EXPECT_EQ(Mask(7), kGLFormatUsageSampleRenderBlend);
    Start(3, 1, kGLLevelES31, {});
    EXPECT_EQ(Mask(8), kGLFormatUsageSampleRenderBlend | kGLFormatUsageImage);
    EXPECT_EQ(Mask(5), kGLFormatUsageSampleRenderBlend);
    Start(3, 0, kGLLevelES30, {});
    ASSERT_EQ(granted, kGLLevelES30);
    EXPECT_EQ(Mask(8), kGLFormatUsageSampleRenderBlend);
    // ES 3.0 renders to half floats only with a colour-buffer extension.
    EXPECT_EQ(Mask(48), kGLFormatUsageSample);
    EXPECT_EQ(Mask(60), kGLFormatUsageSample);
}

TEST_F(GLFormatSupportTest, HalfFloatColourBuffersOnAdreno3xx)
{
    // Both renderers offer the same extension. On the 330 format 45 can only be sampled while 48
    // still renders and blends; on the 540 format 45 does too.
    Start(3, 0, kGLLevelES30, {"GL_EXT_color_buffer_float"}, "Adreno (TM) 330");
    EXPECT_EQ(Mask(45), kGLFormatUsageSample);
    EXPECT_EQ(Mask(48), kGLFormatUsageSampleRenderBlend);
    Start(3, 0, kGLLevelES30, {"GL_EXT_color_buffer_float"}, "Adreno (TM) 540");
    EXPECT_EQ(Mask(45), kGLFormatUsageSampleRenderBlend);
}

// Shadows: native shadow maps where the context compares depth, depth textures where
// it only has those, none without either; screen-space collection is never refused and
// repeated depth draws want no bias.
TEST_F(GLFormatSupportTest, ShadowSupportFollowsTheShadowMapAndDepthFormats)
{
    const struct
    {
        int major, minor, level;
        std::vector<std::string> extensions;
        bool shadows;
        int32_t supportLevel;
    } cases[] = {
        {3, 0, kGLLevelES30, {}, true, 2},
        {4, 5, kGLLevelCore45, {}, true, 2},
        {2, 0, kGLLevelES20, {}, false, 0},
    };
    // Taken once before the loop: every Start refills this same object, so the reference shows the
    // current case.
    const GraphicsCaps& caps = GetGraphicsCaps();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        Start(c.major, c.minor, c.level, c.extensions);
        EXPECT_EQ(c.shadows, caps.hasShadowMapTargets && caps.hasShadowMapSampling);
        EXPECT_EQ(c.supportLevel, caps.shadowSupportLevel);
        EXPECT_FALSE(caps.refusesScreenSpaceShadows);
        EXPECT_FALSE(caps.wantsDepthBiasOnRepeatedDepthDraws);
    }
}

TEST_F(GLFormatSupportTest, SupportArraysFollowTheFormatWords)
{
    Start(3, 0, kGLLevelES30, {});
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.supportsTextureFormat[4]); // RGBA32
    EXPECT_FALSE(caps.supportsTextureFormat[12]); // DXT5 without S3TC
    EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
    EXPECT_TRUE(caps.supportsBlendingOnRenderTextureFormat[0]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[2]); // half floats need a colour-buffer extension on ES 3.0
    EXPECT_TRUE(caps.supportsRenderTextureFormat[1]); // depth
    EXPECT_TRUE(caps.supportsRenderTextureFormat[3]); // shadow map
    EXPECT_FALSE(caps.secondRenderTextureFormatProperty[0]); // no images without compute
    // caps still refers to the global object, so the checks below see this start. Entry 2 turns
    // from false to true through the extension alone.
    Start(3, 0, kGLLevelES30, {"GL_EXT_color_buffer_float"});
    EXPECT_TRUE(caps.supportsRenderTextureFormat[2]);
    Start(4, 5, kGLLevelCore45, {});
    EXPECT_TRUE(caps.supportsTextureFormat[12]);
    EXPECT_TRUE(caps.secondRenderTextureFormatProperty[0]);
    EXPECT_FALSE(caps.supportsBlendingOnRenderTextureFormat[11]); // float without the float-blend extension
}
}

namespace
{
using RealFormatSupportTest = RealGLTest;

// The software driver is a desktop 4.5 context with compute.
TEST_F(RealFormatSupportTest, DesktopContextSamplesRendersAndWritesImagesOfRGBA8)
{
    GfxDevice* device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
    ASSERT_NE(device, nullptr);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(caps.formatCaps[8], kGLFormatUsageSampleRenderBlend | kGLFormatUsageImage);
    EXPECT_EQ(caps.formatCaps[89], kGLFormatUsageSampleRenderBlend);
    EXPECT_EQ(caps.formatCaps[98], kGLFormatUsageSample);
    EXPECT_EQ(caps.formatCaps[0], 0u);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
    EXPECT_TRUE(caps.supportsTextureFormat[12]);
    // The null check above is an ASSERT and leaves the test with nothing to free. The later checks
    // are EXPECTs, which carry on after a failure, so the device is still deleted here.
    QuarnDelete(device, kMemGfxDevice);
}
}
