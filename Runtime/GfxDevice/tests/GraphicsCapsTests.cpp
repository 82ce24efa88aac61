/*
 * Checks the graphics capability record: its reset values, its format and shader queries, the
 * flags derived when initialisation finishes, and the messages for a GPU that falls short. The
 * tests write straight into the shared record and then ask it questions, so a result depends only
 * on the fields set just before. The requirement check also takes the renderer from the thread's
 * current device, which is why a small device with a selectable renderer id stands in there. The
 * last tests cover two separate helpers, for shader levels and for array uniform names.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/ShaderLevel.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cstring>

namespace
{
// A device whose renderer id the test chooses; everything else is the null device's.
class RendererDevice : public NullGfxDevice
{
public:
    explicit RendererDevice(GfxRendererId renderer) { m_Renderer = renderer; }
};

// The callback and the memory reading are passed as plain functions that cannot capture anything,
// so their state lives at file level. A test sets these variables before use, since they keep
// their values between tests.
int s_CapsReadyCalls = 0;
void CountCapsReady()
{
    ++s_CapsReadyCalls;
}

int32_t s_UsedRAM = 0;
int32_t ReadUsedRAM()
{
    return s_UsedRAM;
}
}

TEST_F(GfxDeviceTest, CapsResetValues)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // A value that differs from the default, so the check below shows that the reset really writes
    // the field.
    caps.maxTextureSize = 1;
    caps.Reset();
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxCubeMapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_EQ(caps.shaderCaps, 1u);
    EXPECT_EQ(caps.activeTier, 2);
    EXPECT_EQ(caps.maxTexUnits, 8);
    EXPECT_FLOAT_EQ(caps.videoMemoryMB, 16.0f);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[7]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[9]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[0]);
    EXPECT_TRUE(caps.backendFlags[1]);
    EXPECT_FALSE(caps.backendFlags[6]);
    EXPECT_TRUE(caps.featureFlags[3]);
    EXPECT_FALSE(caps.featureFlags[0]);
    EXPECT_EQ(caps.formatMappings[1][55], -1);
    EXPECT_EQ(caps.backendValues[2], -1);
    // What scripts read of a record no back end has filled: multisampled textures,
    // mirror-once wrapping, cube-map targets and raw shadow depth, but no 3D textures.
    EXPECT_TRUE(caps.hasMultiSampledTextures);
    EXPECT_TRUE(caps.hasMirrorOnceWrap);
    EXPECT_TRUE(caps.hasRenderToCubemap);
    EXPECT_TRUE(caps.hasRawShadowDepthSampling);
    EXPECT_FALSE(caps.has3DTextures);
    EXPECT_FALSE(caps.hasRenderTo3DTexture);
}

// The reset goes field by field: texts that hold heap blocks are emptied, not
// overwritten (which would lose the blocks and leave the strings broken).
TEST_F(GfxDeviceTest, CapsResetKeepsTheTextsValid)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const char* longText = "A renderer name much longer than the inline buffer of a string";
    caps.rendererString = longText;
    caps.vendorString = longText;
    caps.driverVersionString = longText;
    caps.fixedVersionString = longText;
    caps.driverLibraryString = longText;
    caps.Reset();
    EXPECT_TRUE(caps.rendererString.empty());
    EXPECT_TRUE(caps.driverLibraryString.empty());
    // Each text still holds its block (it is freed with the text, not lost).
    for (const EngineString* text : {&caps.rendererString, &caps.vendorString, &caps.driverVersionString,
             &caps.fixedVersionString, &caps.driverLibraryString})
        EXPECT_GE(text->capacity(), strlen(longText));
    // A new assignment after the reset shows that the emptied text is still usable. The second
    // reset keeps the long text from staying in the shared record.
    caps.rendererString = longText;
    EXPECT_STREQ(caps.rendererString.c_str(), longText);
    caps.Reset();
}

TEST_F(GfxDeviceTest, CapsFormatSupportFollowsTheFallbackChain)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The chain of 1 is 1 -> 4 -> 0, of 45 it is 45 -> 48 -> 52 -> 0.
    const uint32_t usage2 = 1u << 6;
    // Usage 2 is answered by bit 6 of a format's bits. Only formats 4 and 52 have it, so the other
    // positive answers have to come along a chain.
    caps.formatCaps[4] = usage2;
    caps.formatCaps[52] = usage2 | kFormatCapabilityKind1;
    struct Case
    {
        int32_t format;
        int usage;
        int mode;
        bool supported;
    };
    // Mode 0 asks about the format alone and mode 1 follows the chain. Format 1 has no bits of its
    // own: mode 0 says no, mode 1 moves on to 4 and says yes. Mode 2 also says no, although that
    // fallback exists. Usage 1 fails even in mode 1, because 4 carries only the bit of usage 2.
    const Case cases[] = {
        {4, 2, 0, true}, {1, 2, 0, false}, {1, 2, 2, false}, {1, 2, 1, true}, {1, 1, 1, false},
        {45, 2, 1, true}, {45, 2, 0, false}, {48, 2, 1, true}, {2, 2, 1, true}, {9, 2, 1, false}, {0, 2, 1, false}, {146, 2, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caps.IsFormatSupported(c.format, c.usage, c.mode), c.supported) << c.format << " " << c.usage << " " << c.mode;
    EXPECT_TRUE(caps.IsFormatSupportedKind1(45, 1));
    EXPECT_FALSE(caps.IsFormatSupportedKind1(45, 0));
    // The search returns the first format on the chain with the bit, so 45 passes 48 and stops at
    // 52. When nothing on the chain has it, the result is 0. A format that qualifies itself is
    // returned unchanged, as 4 is below.
    EXPECT_EQ(caps.FindFormatWithBit1(45), 52);
    EXPECT_EQ(caps.FindFormatWithBit1(1), 0);
    EXPECT_EQ(caps.FindFormatForUsage(1, 2), 4);
    EXPECT_EQ(caps.FindFormatForUsage(4, 2), 4);
}

// Each support kind answers from its own bit, along the chain in mode 1 only.
TEST_F(GfxDeviceTest, CapsSupportKindsReadTheirOwnBits)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.formatCaps[48] = kFormatCapabilityKind2;
    caps.formatCaps[1] = kFormatCapabilityKind3;
    // From 45 the chain reaches 48, which has only the kind 2 bit, so kind 2 succeeds in mode 1
    // while kinds 1 and 3 fail. Format 1 has the kind 3 bit itself and needs no chain.
    const struct
    {
        int kind;
        int32_t format;
        int mode;
        bool supported;
    } cases[] = {
        {1, 45, 1, false}, {2, 45, 1, true}, {2, 45, 0, false}, {3, 45, 1, false},
        {3, 1, 0, true}, {2, 1, 1, false}, {1, 1, 1, false}, {3, 146, 1, false},
    };
    for (const auto& c : cases)
    {
        const bool supported = c.kind == 1 ? caps.IsFormatSupportedKind1(c.format, c.mode)
            : c.kind == 2                  ? caps.IsFormatSupportedKind2(c.format, c.mode)
                                           : caps.IsFormatSupportedKind3(c.format, c.mode);
        EXPECT_EQ(supported, c.supported) << c.kind << " " << c.format << " " << c.mode;
    }
    EXPECT_EQ(caps.FindFormatWithBit2(45), 48);
}

TEST_F(GfxDeviceTest, CapsShaderCapabilitiesNeedSparseTexturesFor0x40000)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Both bits are set, yet 0x40000 is refused until the record also reports sparse textures. The
    // combined request 0x40800 needs every one of its bits, so it succeeds only after that.
    caps.shaderCaps = 0x40000 | 0x800;
    EXPECT_TRUE(caps.HasShaderCapabilities(0x800));
    EXPECT_FALSE(caps.HasShaderCapabilities(0x40000));
    caps.sparseTextures = 1;
    EXPECT_TRUE(caps.HasShaderCapabilities(0x40800));
    EXPECT_FALSE(caps.HasShaderCapabilities(0x1000));
}

TEST_F(GfxDeviceTest, CapsGPURequirements)
{
    struct Case
    {
        GfxRendererId renderer;
        int level;
        int major;
        int minor;
        const char* expected;
    };
    // The minimum depends on the renderer and, for OpenGL ES, on the level asked for: level 2
    // needs 3.0 and level 3 needs 3.1. A major version of 0 gives the message without any version
    // number. An empty text means that the requirements are met.
    const Case cases[] = {
        {kGfxRendererOpenGLCore, 0, 3, 1, "OpenGL 3.2 is required. Your GPU (Test GPU) or OpenGL drivers only supports OpenGL 3.1"},
        {kGfxRendererOpenGLCore, 0, 3, 2, ""},
        {kGfxRendererOpenGLES20, 1, 2, 0, ""},
        {kGfxRendererOpenGLES20, 1, 1, 1, "OpenGL ES 2.0 is required. Your GPU (Test GPU) or OpenGL ES drivers only supports OpenGL 1.1"},
        {kGfxRendererOpenGLES3x, 2, 0, 0, "Your GPU (Test GPU) or driver doesn't support OpenGL ES 3"},
        {kGfxRendererOpenGLES3x, 2, 2, 0, "OpenGL ES 3.0 is required. Your GPU (Test GPU) or OpenGL ES drivers only supports OpenGL 2.0"},
        {kGfxRendererOpenGLES3x, 2, 3, 0, ""},
        {kGfxRendererOpenGLES3x, 3, 3, 0, "OpenGL ES 3.1 is required. Your GPU (Test GPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {kGfxRendererVulkan, 0, 1, 0, ""},
    };
    for (const Case& c : cases)
    {
        RendererDevice device(c.renderer);
        // The check reads the renderer from this device, so it has to be set first. It lives on
        // the stack and is taken off the thread again before the round ends.
        SetGfxDeviceForThread(&device);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.rendererString = "Test GPU";
        caps.backend.apiLevel = c.level;
        caps.backend.majorVersion = c.major;
        caps.backend.minorVersion = c.minor;
        EXPECT_STREQ(CheckGPURequirements(caps).c_str(), c.expected) << c.renderer << " " << c.major << "." << c.minor;
        SetGfxDeviceForThread(nullptr);
    }
}

TEST_F(GfxDeviceTest, CapsLinearRenderingIsCheckedBeforeAnyVersion)
{
    SetActiveColorSpaceQuery([] { return int(kLinearColorSpace); });
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererString = "Test GPU";
    // Both requirements fail at first, the linear rendering flag and version 3.1, and the linear
    // message wins. With the flag on, the version message appears.
    caps.featureFlags[1] = false;
    caps.backend.majorVersion = 3;
    caps.backend.minorVersion = 1;
    {
        RendererDevice device(kGfxRendererOpenGLCore);
        SetGfxDeviceForThread(&device);
        EXPECT_STREQ(CheckGPURequirements(caps).c_str(), "Your GPU (Test GPU) or driver doesn't support linear rendering");
        caps.featureFlags[1] = true;
        EXPECT_STREQ(CheckGPURequirements(caps).c_str(), "OpenGL 3.2 is required. Your GPU (Test GPU) or OpenGL drivers only supports OpenGL 3.1");
        caps.featureFlags[1] = false;
        SetGfxDeviceForThread(nullptr);
    }
    // The null renderer passes even with the linear flag off and the low version still in the
    // record.
    RendererDevice null(kGfxRendererNull);
    SetGfxDeviceForThread(&null);
    EXPECT_STREQ(CheckGPURequirements(caps).c_str(), "");
    SetGfxDeviceForThread(nullptr);
}

TEST_F(GfxDeviceTest, CapsFinishInitializationDerivesFlagsAndRunsTheCallbacks)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    SetGraphicsCapsUsedRAMReading(ReadUsedRAM);
    // With these three values in place, only the memory reading decides the flags in the loop.
    caps.shaderCaps = 0x80;
    caps.supportsRenderTextureFormat[1] = true;
    caps.maxMRTs = 4;
    struct Case
    {
        int32_t usedRAM;
        bool first;
    };
    // A reading of 0 counts as enough memory. Otherwise the limit is 450: 449 clears both flags
    // and 450 sets them. The last round leaves 450 in place for the checks that follow.
    for (const Case& c : {Case{0, true}, Case{449, false}, Case{450, true}})
    {
        s_UsedRAM = c.usedRAM;
        caps.FinishInitialization();
        EXPECT_EQ(caps.derivedFlags[0], c.first) << c.usedRAM;
        EXPECT_EQ(caps.derivedFlags[1], c.first) << c.usedRAM;
    }
    // Three render targets are too few for the second flag, while the first does not depend on
    // their number.
    caps.maxMRTs = 3;
    caps.FinishInitialization();
    EXPECT_TRUE(caps.derivedFlags[0]);
    EXPECT_FALSE(caps.derivedFlags[1]);

    s_CapsReadyCalls = 0;
    GetGlobalCallbacks().graphicsCapsInitialized.Register(CountCapsReady);
    caps.FinishInitialization();
    EXPECT_EQ(s_CapsReadyCalls, 1);
    // The callback list and the memory reading are global, so both are put back for later tests.
    GetGlobalCallbacks().graphicsCapsInitialized.Unregister(CountCapsReady);
    SetGraphicsCapsUsedRAMReading(nullptr);
}

TEST(ShaderLevelTest, LevelsFromCapabilityBits)
{
    struct Case
    {
        uint32_t bits;
        int32_t level;
    };
    // Zero bits give level 30 and not the lowest level. Bit 0x20000 lifts even the small set 0x21
    // from 25 to 46, and 0x40000 on top of that makes 50. The full set 0x3DFF7 reaches 50 without
    // 0x40000.
    const Case cases[] = {
        {0xE3, 30}, {0x21, 25}, {0x1, 20}, {0, 30}, {0xFF7, 35}, {0xCFF7, 45}, {0x1FF7, 40}, {0x3DFF7, 50},
        {0x31FF7, 46}, {0x21 | 0x20000, 46}, {0x21 | 0x20000 | 0x40000, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderLevelFromCapabilityBits(c.bits), c.level) << std::hex << c.bits;
}

TEST(ShaderLevelTest, ArrayUniformNames)
{
    bool first = false;
    // A name is an array's if it ends in "[0]" or if its size is above 1. The flag reports only
    // the suffix, so "lights" with size 4 is an array but leaves the flag false.
    EXPECT_TRUE(IsArrayUniformName("lights[0]", 9, 1, &first));
    EXPECT_TRUE(first);
    EXPECT_TRUE(IsArrayUniformName("lights", 6, 4, &first));
    EXPECT_FALSE(first);
    // A bare "[0]" has no name in front of it and is refused. The flag is false here as well.
    EXPECT_FALSE(IsArrayUniformName("[0]", 3, 1, &first));
    EXPECT_FALSE(first);
    // Nothing may follow the "[0]".
    EXPECT_FALSE(IsArrayUniformName("lights[0]x", 10, 1, nullptr));
    EXPECT_TRUE(IsArrayUniformName("lights[0]", 9, 1, nullptr));
}
