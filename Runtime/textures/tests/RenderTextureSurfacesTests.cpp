/*
 * Makes render textures on a device that records what is asked of it, then compares the resulting
 * surfaces, ids, sizes, statistics and log messages with expected ones. Textures come from Make
 * set up but not created, so a test can still change settings or device capabilities before Create
 * turns them into surfaces. Capabilities start switched on and a test takes away the ones it wants
 * missing. Fixture textures are deleted before the device goes. Pixel reads into a Texture2D are
 * covered by a second fixture that uses the same device, inside an open frame.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/textures/tests/RenderTextureTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/ShaderBindableTexture.h"

#include <algorithm>
#include <string>

namespace
{
class RenderTextureSurfacesTest : public RenderTargetTest
{
protected:
    // The textures go first: deleting a created one releases its surfaces, which still needs the
    // device and the surface map that the base TearDown removes.
    void TearDown() override
    {
        for (RenderTexture* texture : m_Textures)
            DeleteObject(texture);
        RenderTargetTest::TearDown();
    }

    // Applies the settings, then calls Awake, which may correct the sizes, and stops short of
    // Create. The defaults give a 2D texture with one sample, colour format 0 and depth format 2.
    // The fixture keeps ownership of the result, so a test that deletes it itself must take it out
    // of m_Textures first.
    RenderTexture* Make(int width, int height, int colorFormat = 0, int depthFormat = 2, int dimension = kTexDim2D, int samples = 1)
    {
        RenderTexture* texture = NewTextureTestObject<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(colorFormat);
        texture->SetDepthFormat(depthFormat);
        texture->SetDimension(dimension);
        texture->SetAntiAliasing(samples);
        texture->Awake();
        m_Textures.push_back(texture);
        return texture;
    }

    std::vector<RenderTexture*> m_Textures;
};
} // namespace

// The shaders bind a texture through the interface the texture implements, and find it
// by either device id through the lookup the id map installs.
TEST_F(RenderTextureSurfacesTest, TheShadersFindAndReadACreatedTextureByEitherId)
{
    RenderTexture* texture = Make(256, 128);
    ASSERT_TRUE(texture->Create());
    const ShaderBindableTexture* bindable = texture;
    EXPECT_EQ(bindable, FindShaderBindableTexture(texture->GetOwnTextureID()));
    EXPECT_EQ(bindable, FindShaderBindableTexture(texture->GetSecondaryTextureID()));
    EXPECT_EQ(nullptr, FindShaderBindableTexture(texture->GetSecondaryTextureID() + 1000));
    EXPECT_EQ(texture->GetInstanceID(), bindable->GetBindableInstanceID());
    EXPECT_EQ(texture, const_cast<ShaderBindableTexture*>(bindable)->GetBindableTexture());
    EXPECT_EQ(texture->GetSecondaryTextureID(), bindable->GetSecondaryTextureID());
    EXPECT_EQ(256, bindable->GetDataWidth());
    EXPECT_EQ(128, bindable->GetDataHeight());
    EXPECT_EQ(kTexDim2D, bindable->GetDimension());
    EXPECT_FLOAT_EQ(1.0f / 128.0f, bindable->GetTexelSize().y);
}

TEST_F(RenderTextureSurfacesTest, ADefaultTextureGetsColourAndSampledDepthWithItsIds)
{
    RenderTexture* texture = Make(256, 256);
    ASSERT_TRUE(texture->Create());
    RenderSurfaceBase* color = texture->GetColorSurface();
    RenderSurfaceBase* depth = texture->GetDepthSurface();
    ASSERT_NE(nullptr, color);
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(nullptr, texture->GetResolvedColorSurface());
    EXPECT_EQ(texture->GetOwnTextureID(), color->textureID);
    EXPECT_EQ(texture->GetSecondaryTextureID(), depth->textureID);
    // Automatic mips are on by default, but without a mip chain asked for the mipmap flag stays
    // off; the exact comparison checks both.
    EXPECT_EQ(uint32_t(kSurfaceCreateAutoGenerateMips), color->flags);
    EXPECT_EQ(0u, depth->flags);
    EXPECT_EQ(texture, RenderTextureSurfaceMap::Find(color));
    EXPECT_EQ(texture, RenderTextureSurfaceMap::Find(depth));
    EXPECT_EQ(texture, TextureIdMap::Find(texture->GetOwnTextureID()));
    EXPECT_EQ(texture, TextureIdMap::Find(texture->GetSecondaryTextureID()));
    // 256 x 256 is 65536 pixels, and 524288 bytes is 8 bytes for each, colour and depth together.
    EXPECT_EQ(int64_t(524288), device->GetFrameStats().renderTextureBytes);
    // Create on a created texture succeeds without making a second set of surfaces, so callers may
    // repeat it.
    EXPECT_TRUE(texture->Create());
    EXPECT_EQ(1u, device->colorSurfaces.size());

    texture->Release();
    EXPECT_FALSE(texture->IsCreated());
    // The released surface pointer serves only as a key to look up here and must not be
    // dereferenced any more.
    EXPECT_EQ(nullptr, RenderTextureSurfaceMap::Find(color));
    EXPECT_EQ(int64_t(0), device->GetFrameStats().renderTextureBytes);
    // Setters work again once released.
    texture->SetWidth(128);
    EXPECT_EQ(128, texture->GetWidth());
}

namespace
{
// One way for Create to fail: the settings to ask for, an optional change to the capabilities
// (null for none) and the message expected.
struct CreateFailure
{
    const char* name;
    int width, height, colorFormat, dimension;
    void (*restrict)(GraphicsCaps&);
    const char* message;
};

// Rows pair a size, format or missing capability with its message. 5000 x 300 is over the maximum
// of 4096 and, not being a power of two, fails instead of being halved. 100 x 100 is square but no
// power of two, while 256 x 128 has the powers but not the square, so both halves of the cube rule
// are tried. Colour format 1 needs its own cube capability, which is why plain cubes stay allowed
// in that row.
const CreateFailure kCreateFailures[] = {
    {"ZeroWidth", 0, 64, 0, kTexDim2D, nullptr, "RenderTexture.Create failed: width & height must be larger than 0"},
    {"CubeNotSquare", 256, 128, 0, kTexDimCube, nullptr,
        "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
    {"CubeNotPowerOfTwo", 100, 100, 0, kTexDimCube, nullptr,
        "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
    {"NonPowerOfTwoTooLarge", 5000, 300, 0, kTexDim2D, nullptr, "RenderTexture.Create failed: requested size is too large."},
    {"MaximumBelowFour", 64, 64, 0, kTexDim2D, [](GraphicsCaps& caps) { caps.maxRenderTextureSize = 2; },
        "RenderTexture.Create failed: maxRenderTextureSize(2) is too small"},
    {"FormatUnsupported", 64, 64, 5, kTexDim2D, [](GraphicsCaps& caps) { caps.supportsRenderTextureFormat[5] = false; },
        "RenderTexture.Create failed: format unsupported - 5."},
    {"NoNonPowerOfTwo", 100, 60, 0, kTexDim2D, [](GraphicsCaps& caps) { caps.npotRenderTextureSupport = 0; },
        "RenderTexture.Create failed: non-power-of-two sizes not supported."},
    {"NoCubemap", 64, 64, 0, kTexDimCube, [](GraphicsCaps& caps) { caps.hasRenderToCubemap = false; },
        "RenderTexture.Create failed: cubemap not supported."},
    {"NoDepthCubemap", 64, 64, 1, kTexDimCube, [](GraphicsCaps& caps) { caps.hasRenderToDepthCubemap = false; },
        "RenderTexture.Create failed: cubemap not supported."},
    {"NoVolume", 64, 64, 0, kTexDim3D, [](GraphicsCaps& caps) { caps.hasRenderTo3DTexture = false; },
        "RenderTexture.Create failed: volume texture not supported."},
    {"NoArray", 64, 64, 0, kTexDim2DArray, [](GraphicsCaps& caps) { caps.has2DArrayTextures = false; },
        "RenderTexture.Create failed: 2DArray textures are not supported."},
    {"NoCubeArray", 64, 64, 0, kTexDimCubeArray, [](GraphicsCaps& caps) { caps.hasCubeArrayTextures = false; },
        "RenderTexture.Create failed: CubeArray textures are not supported."},
};

class RenderTextureCreateFailureTest : public RenderTextureSurfacesTest, public ::testing::WithParamInterface<CreateFailure>
{
};
} // namespace

TEST_P(RenderTextureCreateFailureTest, FailsWithItsMessageAndStaysUsable)
{
    const CreateFailure& failure = GetParam();
    // Restricting comes before Make, so that Awake and Create see the same capabilities.
    if (failure.restrict != nullptr)
        failure.restrict(GetGraphicsCaps());
    RenderTexture* texture = Make(failure.width, failure.height, failure.colorFormat, 2, failure.dimension);
    // Awake raises a zero size to 1 and squares cubes: the sizes are set again after it.
    texture->SetWidth(failure.width);
    texture->SetHeight(failure.height);
    TextureLogCapture log;
    EXPECT_FALSE(texture->Create());
    EXPECT_EQ(1, log.Count(failure.message)) << (log.Messages().empty() ? std::string("nothing logged") : log.Messages()[0]);
    EXPECT_FALSE(texture->IsCreated());
    EXPECT_TRUE(device->colorSurfaces.empty());
    // The setters must still take effect after a failed Create, so that a caller can correct the
    // size and try again.
    texture->SetHeight(32);
    EXPECT_EQ(32, texture->GetHeight());
}

// The last argument names each case after its row, so a failure reads as ZeroWidth or NoVolume
// instead of an index. Names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RenderTextureCreateFailureTest, ::testing::ValuesIn(kCreateFailures),
    [](const ::testing::TestParamInfo<CreateFailure>& info) { return std::string(info.param.name); });

TEST_F(RenderTextureSurfacesTest, APowerOfTwoSizeTheDeviceRefusesIsHalvedUntilItFits)
{
    // Both sides halve together, which keeps their ratio: 512 x 256 becomes 256 x 128, then 128 x
    // 64. The texture, its surface and its texel size must agree on the final size.
    GetGraphicsCaps().maxRenderTextureSize = 128;
    RenderTexture* texture = Make(512, 256);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(128, texture->GetWidth());
    EXPECT_EQ(64, texture->GetHeight());
    EXPECT_EQ(128, texture->GetColorSurface()->width);
    EXPECT_FLOAT_EQ(1.0f / 64.0f, texture->GetTexelSizeY());

    // Sides already at 4 are not halved further.
    GetGraphicsCaps().maxRenderTextureSize = 8;
    // 4 x 64 with a maximum of 8: the height goes 64, 32, 16, 8 while the width stays 4, so the
    // ratio changes here.
    RenderTexture* narrow = Make(4, 64);
    ASSERT_TRUE(narrow->Create());
    EXPECT_EQ(4, narrow->GetWidth());
    EXPECT_EQ(8, narrow->GetHeight());
}

// Halving went on "until the size is supported": a device refusing every size kept
// it halving forever. Halving now stops at 4 x 4 with the too-large error.
TEST_F(RenderTextureSurfacesTest, HalvingStopsAtFourWhenTheDeviceRefusesEverySize)
{
    // Refuses every size, until a runaway loop would have asked a thousand times.
    device->refuseSizes = [this](int, int) { return device->sizeQueries > 1000; };
    // From 1024 to 4 takes eight halvings, so asking once per size makes nine queries; the bound
    // of 20 below leaves some slack yet catches a loop that never ends.
    RenderTexture* texture = Make(1024, 1024);
    TextureLogCapture log;
    EXPECT_FALSE(texture->Create());
    EXPECT_EQ(1, log.Count("RenderTexture.Create failed: requested size is too large."));
    EXPECT_LT(device->sizeQueries, 20);
    EXPECT_EQ(4, texture->GetWidth());
    EXPECT_EQ(4, texture->GetHeight());
    EXPECT_FLOAT_EQ(0.25f, texture->GetTexelSizeX());
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureSurfacesTest, MemorylessAndDepthOnlyAdjustmentsStay)
{
    // All three memoryless bits are asked for on a texture with one sample. Random write rules out
    // the colour bit, with a message, and the multisample bit goes too, which leaves depth alone
    // for the surface flags to follow.
    RenderTexture* randomWrite = Make(64, 64);
    randomWrite->SetEnableRandomWrite(true);
    randomWrite->SetMemorylessMode(kRTMemorylessColor | kRTMemorylessDepth | kRTMemorylessMSAA);
    TextureLogCapture log;
    ASSERT_TRUE(randomWrite->Create());
    EXPECT_EQ(1, log.Count("RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not compatible, excluding "
                           "RenderTextureMemoryles.Color."));
    EXPECT_EQ(uint32_t(kRTMemorylessDepth), randomWrite->GetMemorylessMode());
    EXPECT_EQ(0u, randomWrite->GetColorSurface()->flags & kSurfaceCreateMemoryless);
    EXPECT_NE(0u, randomWrite->GetColorSurface()->flags & kSurfaceCreateRandomWrite);
    EXPECT_NE(0u, randomWrite->GetDepthSurface()->flags & kSurfaceCreateMemoryless);

    GetGraphicsCaps().depthRenderTexturesHaveNoColor = true;
    // Colour format 1 is treated as depth, so depth format 0 cannot stand and becomes 1. The
    // colour surface exists without storage or id, and the texture's own id moves to the depth
    // surface.
    RenderTexture* depthOnly = Make(64, 64, 1, 0);
    log.Clear();
    ASSERT_TRUE(depthOnly->Create());
    EXPECT_EQ(1, log.Count("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. Changing to a 16 bit "
                           "depth buffer."));
    EXPECT_EQ(1, depthOnly->GetDepthFormat());
    EXPECT_EQ(1, device->lastDepthFormat);
    EXPECT_EQ(0, depthOnly->GetColorSurface()->textureID);
    EXPECT_NE(0u, depthOnly->GetColorSurface()->flags & kSurfaceCreateNoStorage);
    EXPECT_EQ(depthOnly->GetOwnTextureID(), depthOnly->GetDepthSurface()->textureID);
    // No colour storage is counted for it.
    EXPECT_EQ(size_t(64 * 64 * 2), depthOnly->GetRuntimeMemorySize());

    RenderTexture* shadowMap = Make(64, 64, 3, 2);
    GetGraphicsCaps().shadowMapRenderTexturesHaveNoColor = true;
    ASSERT_TRUE(shadowMap->Create());
    EXPECT_NE(0u, shadowMap->GetDepthSurface()->flags & kSurfaceCreateShadowMap);
    EXPECT_EQ(0, shadowMap->GetDepthCompareMode());
}

TEST_F(RenderTextureSurfacesTest, MultisampledColourResolvesIntoTheSurfaceThatCarriesTheTexture)
{
    RenderTexture* resolved = Make(64, 64, 0, 2, kTexDim2D, 4);
    ASSERT_TRUE(resolved->Create());
    EXPECT_EQ(0, resolved->GetColorSurface()->textureID);
    EXPECT_EQ(4, resolved->GetColorSurface()->samples);
    ASSERT_NE(nullptr, resolved->GetResolvedColorSurface());
    EXPECT_EQ(resolved->GetOwnTextureID(), resolved->GetResolvedColorSurface()->textureID);
    EXPECT_EQ(1, resolved->GetResolvedColorSurface()->samples);
    // A multisampled depth is not sampled.
    EXPECT_EQ(0, resolved->GetDepthSurface()->textureID);
    EXPECT_EQ(1, resolved->GetMipCount());
    resolved->ResolveToOwnSurface();
    ASSERT_EQ(1u, device->resolves.size());
    EXPECT_EQ(resolved->GetResolvedColorSurface(), device->resolves[0].second);

    RenderTexture* noResolve = Make(64, 64, 0, 2, kTexDim2D, 4);
    // Reads the description back, adds one flag and sets it whole, so the other settings survive.
    // It has to happen before Create, which decides on the resolve surface.
    noResolve->SetRenderTextureDesc([&] {
        RenderTextureDesc desc = noResolve->GetRenderTextureDesc();
        desc.flags |= kRTFlagNoResolveSurface;
        return desc;
    }());
    ASSERT_TRUE(noResolve->Create());
    EXPECT_EQ(nullptr, noResolve->GetResolvedColorSurface());

    // With implicit resolve one surface has both the samples and the texture id, so no second one
    // is made.
    GetGraphicsCaps().hasImplicitResolve2D = true;
    RenderTexture* implicit = Make(64, 64, 0, 2, kTexDim2D, 4);
    ASSERT_TRUE(implicit->Create());
    EXPECT_EQ(implicit->GetOwnTextureID(), implicit->GetColorSurface()->textureID);
    EXPECT_EQ(nullptr, implicit->GetResolvedColorSurface());
}

TEST_F(RenderTextureSurfacesTest, SampleCountsFollowTheDeviceMasks)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        int samples, depthFormat, dimension, expected;
    };
    // The masks allow 1, 2, 4 and 8, and a count between two of them rounds down: 6 becomes 4.
    // Zero is raised to 1. Volumes and cubes fall to 1 although the masks allow 4, while 2D arrays
    // keep their count.
    const Case cases[] = {
        {64, 0, kTexDim2D, 32}, // no depth: clamped only
        {64, 2, kTexDim2D, 8},  // highest count of the masks
        {6, 2, kTexDim2D, 4},
        {0, 2, kTexDim2D, 1},
        {4, 2, kTexDim3D, 1},
        {4, 2, kTexDimCube, 1},
        {4, 2, kTexDim2DArray, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ValidateSampleCount(c.samples, false, 0, c.depthFormat, c.dimension)) << c.samples << " " << c.dimension;
    // Bit n stands for n samples. Without 4 the request drops to 2 and not up to 8. The changes to
    // the capabilities add up from here, so the order of the checks matters.
    caps.depthSampleCounts[2] &= ~(uint64_t(1) << 4);
    EXPECT_EQ(2, ValidateSampleCount(4, false, 0, 2, kTexDim2D));
    caps.renderTextureSampleCounts[1][0] = uint64_t(1) << 1;
    EXPECT_EQ(1, ValidateSampleCount(8, true, 0, 2, kTexDim2D));
    caps.hasMultisampled2DArrayRenderTextures = false;
    EXPECT_EQ(1, ValidateSampleCount(4, false, 0, 2, kTexDim2DArray));
    caps.hasMultisampledRenderTextures = false;
    // Depth format 1 still has its full mask, so the 1 comes from the missing multisampling
    // capability.
    EXPECT_EQ(1, ValidateSampleCount(8, false, 0, 1, kTexDim2D));
}

TEST_F(RenderTextureSurfacesTest, GenerateMipsNeedsAColourSurfaceMipsAndNoAutomaticMips)
{
    RenderTexture* texture = Make(64, 64);
    TextureLogCapture log;
    texture->GenerateMips();
    EXPECT_EQ(1, log.Count("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not have a color surface."));
    texture->Release();
    RenderTexture* mipped = Make(64, 64);
    mipped->SetMipMap(true);
    ASSERT_TRUE(mipped->Create());
    // 64, 32, 16, 8, 4, 2 and 1 make seven levels.
    EXPECT_EQ(7, mipped->GetMipCount());
    EXPECT_NE(0u, mipped->GetColorSurface()->flags & kSurfaceCreateMipmap);
    mipped->GenerateMips();
    EXPECT_EQ(1, log.Count("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated automatically (set "
                           "autoGenerateMips to false to disable that behavior)."));
    ASSERT_TRUE(texture->Create());
    // Automatic mips are still on here, yet the message is about the missing mip chain: that check
    // comes first.
    texture->GenerateMips();
    EXPECT_EQ(1, log.Count("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to true)."));
    EXPECT_TRUE(device->mipGenerations.empty());

    RenderTexture* manual = Make(64, 64);
    manual->SetMipMap(true);
    manual->SetAutoGenerateMips(false);
    ASSERT_TRUE(manual->Create());
    manual->GenerateMips();
    ASSERT_EQ(1u, device->mipGenerations.size());
    EXPECT_EQ(manual->GetColorSurface(), device->mipGenerations[0]);

    // Non-power-of-two targets on a device with partial support get no mips.
    GetGraphicsCaps().npotRenderTextureSupport = 1;
    RenderTexture* partial = Make(100, 60);
    partial->SetMipMap(true);
    ASSERT_TRUE(partial->Create());
    EXPECT_EQ(1, partial->GetMipCount());
}

TEST_F(RenderTextureSurfacesTest, GrabsAreClampedToTheTextureAndDiscardsReachEverySurface)
{
    RenderTexture* texture = Make(64, 32);
    // Grabbing creates the texture when needed. The left edge of -10 moves to 0, the width is cut
    // to 64 and the height to 32, while the source row 4 stays.
    texture->GrabPixels(-10, 4, 100, 100);
    ASSERT_TRUE(texture->IsCreated());
    ASSERT_EQ(1u, device->grabs.size());
    EXPECT_EQ(texture->GetColorSurface(), device->grabs[0].surface);
    EXPECT_EQ(0, device->grabs[0].x);
    EXPECT_EQ(4, device->grabs[0].y);
    EXPECT_EQ(64, device->grabs[0].width);
    EXPECT_EQ(32, device->grabs[0].height);
    // The part cut off at a negative edge comes off the size: a height of 20 from -5 leaves 15,
    // and a width of 100 from -10 leaves 90, cut again to 64.
    int x = -10, y = -5, width = 100, height = 20;
    RenderTexture::ClampGrabRect(*texture, x, y, width, height);
    EXPECT_EQ(0, x);
    EXPECT_EQ(64, width);
    EXPECT_EQ(15, height);

    texture->DiscardContentsSelective(false, true);
    ASSERT_EQ(1u, device->discards.size());
    EXPECT_EQ(texture->GetDepthSurface(), device->discards[0]);
    RenderTexture* msaa = Make(64, 64, 0, 2, kTexDim2D, 2);
    ASSERT_TRUE(msaa->Create());
    device->discards.clear();
    msaa->DiscardContents();
    EXPECT_EQ(3u, device->discards.size());
    // A multisampled texture grabs into its resolved surface.
    msaa->GrabPixels(0, 0, 8, 8);
    EXPECT_EQ(msaa->GetResolvedColorSurface(), device->grabs.back().surface);
}

TEST_F(RenderTextureSurfacesTest, ReleasingTheActiveTextureWarnsAndBindsTheBackBuffer)
{
    RenderTexture* texture = Make(64, 64);
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
    EXPECT_EQ(texture, RenderTexture::GetActive(0));
    TextureLogCapture log;
    texture->Release();
    EXPECT_EQ(1, log.Count("Releasing render texture that is set to be RenderTexture.active!"));
    // Released surfaces must not stay bound. The back buffer belongs to no render texture, so
    // GetActive answers null.
    EXPECT_EQ(device->GetBackBufferColorSurface(), device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(nullptr, RenderTexture::GetActive(0));
}

namespace
{
// Reads from the device into an 8 x 8 texture of four bytes a pixel. The frame is opened in SetUp
// because a back buffer read outside one logs a warning, which would upset the message counts.
class Texture2DReadPixelsTest : public RenderTargetTest
{
protected:
    void SetUp() override
    {
        RenderTargetTest::SetUp();
        device->BeginFrame();
        texture = NewTextureTestObject<Texture2D>();
        ASSERT_TRUE(texture->InitTexture(8, 8, 4));
    }
    void TearDown() override
    {
        DeleteObject(texture);
        RenderTargetTest::TearDown();
    }
    // First byte of a pixel, which holds the source row number that the device wrote there.
    int Byte(int x, int y)
    {
        ImageReference image;
        EXPECT_TRUE(texture->GetImageReference(image, 0, 0));
        return image.GetRowPtr(y)[4 * x];
    }

    Texture2D* texture = nullptr;
};
} // namespace

TEST_F(Texture2DReadPixelsTest, BadRectanglesImagesAndFormatsAreRefused)
{
    struct Case
    {
        int image, x, width, height, destinationX, destinationY;
        const char* message;
    };
    // Column 8 is the first one outside an 8-wide texture, and image 1 the first beyond its single
    // image.
    const Case cases[] = {
        {0, 0, 4, 4, 8, 0, "Trying to read pixels out of bounds"},
        {0, 0, 4, 4, 0, -1, "Trying to read pixels out of bounds"},
        {0, 0, -1, 4, 0, 0, "Negative read pixels rectangle width|height"},
        {1, 0, 4, 4, 0, 0, "ReadPixels called on undefined image 1 (valid values are 0 - 0"},
    };
    for (const Case& c : cases)
    {
        TextureLogCapture log;
        texture->ReadPixels(c.image, c.x, 0, c.width, c.height, c.destinationX, c.destinationY, false, false);
        EXPECT_EQ(1, log.Count(c.message)) << c.message;
        EXPECT_EQ(1u, log.Messages().size()) << c.message;
    }
    EXPECT_TRUE(device->readbacks.empty());
    Texture2D* compressed = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(compressed->InitTexture(8, 8, 10));
    TextureLogCapture log;
    compressed->ReadPixels(0, 0, 0, 8, 8, 0, 0, false, false);
    EXPECT_EQ(1, log.Count("Unsupported texture format for ReadPixels - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or RGBAHalf"));
    // Deleted by hand, as TearDown knows only the fixture's own texture.
    DeleteObject(compressed);
    // An empty rectangle reads nothing and says nothing.
    texture->ReadPixels(0, 0, 0, 0, 4, 0, 0, false, false);
    EXPECT_TRUE(log.Messages().size() == 1u && device->readbacks.empty());
}

TEST_F(Texture2DReadPixelsTest, TheRectangleIsClippedAndFlippedInPlace)
{
    // Of 8 columns starting at -2, two lie outside the source and 6 remain; from destination
    // column 4 only 4 fit. The destination column does not shift with the cut.
    texture->ReadPixels(0, -2, 0, 8, 3, 4, 0, false, false);
    ASSERT_EQ(1u, device->readbacks.size());
    EXPECT_EQ(0, device->readbacks[0].x);
    EXPECT_EQ(4, device->readbacks[0].width);
    EXPECT_EQ(3, device->readbacks[0].height);
    EXPECT_EQ(4, device->readbacks[0].destinationX);

    // The device writes row number y into row y; the flip puts 7 in row 0 and 0 in row 7.
    texture->ReadPixels(0, 0, 0, 8, 8, 0, 0, true, false);
    EXPECT_EQ(7, Byte(0, 0));
    EXPECT_EQ(0, Byte(5, 7));

    // Outside a frame, reading the back buffer warns and still reads.
    device->EndFrame();
    TextureLogCapture log;
    texture->ReadPixels(0, 0, 0, 2, 2, 0, 0, false, false);
    EXPECT_EQ(1, log.Count("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame."));
    EXPECT_EQ(3u, device->readbacks.size());
}

// Grabs count in the device's frame statistics while they are collected, and only
// grabs that reach the device.
TEST_F(RenderTextureSurfacesTest, GrabsCountInTheFrameStatisticsWhileTheyAreCollected)
{
    RenderTexture* texture = Make(64, 32);
    GfxDeviceStats& stats = device->GetFrameStats();
    texture->GrabPixels(0, 0, 16, 16);
    EXPECT_EQ(0u, stats.m_Client.grabs);
    // Collection is on for the three grabs up to EndFrameStats. The one at x = -100 with width 16
    // ends at -84, so clamping leaves nothing to send to the device, and two count. The grabs
    // before and after collection reach the device uncounted, which makes four there.
    device->BeginFrameStats();
    texture->GrabPixels(0, 0, 16, 16);
    texture->GrabPixels(-100, 0, 16, 16);
    GrabIntoSurface(texture->GetColorSurface(), nullptr, 0, 0, 8, 8);
    device->EndFrameStats();
    texture->GrabPixels(0, 0, 16, 16);
    EXPECT_EQ(4u, device->grabs.size());
    EXPECT_EQ(2u, stats.m_Client.grabs);
    device->ResetFrameStats();
    EXPECT_EQ(0u, stats.m_Client.grabs);
}

namespace
{
// What the textures told the ones drawing into them, in order.
struct ReleaseNotices
{
    std::vector<RenderTexture*> released;
    std::vector<std::pair<RenderSurfaceBase*, RenderTexture*>> surfaces;
    std::vector<RenderTexture*> destroyed;
};
// The hooks are lambdas without captures, so they reach the lists through this pointer. It points
// at a local of the test and has to be null again when the test ends.
ReleaseNotices* s_Notices = nullptr;
} // namespace

// Releasing tells the cameras of every surface that goes (the resolved one too), so
// that they let go of them; that the texture itself goes away is told only when it is
// destroyed, not at every release (a window resize releases them all).
TEST_F(RenderTextureSurfacesTest, ReleasingTellsOfEachSurfaceAndOnlyDestructionOfTheTexture)
{
    ReleaseNotices notices;
    s_Notices = &notices;
    // The hooks are global; starting from a copy keeps those not replaced here, and the copy is
    // put back at the end.
    const TextureHooks saved = GetTextureHooks();
    TextureHooks hooks = saved;
    hooks.renderTextureReleased = [](RenderTexture* texture) { s_Notices->released.push_back(texture); };
    hooks.renderSurfaceReleased = [](RenderSurfaceBase* surface, RenderTexture* owner) { s_Notices->surfaces.emplace_back(surface, owner); };
    hooks.renderTextureDestroyed = [](RenderTexture* texture) { s_Notices->destroyed.push_back(texture); };
    SetTextureHooks(hooks);

    RenderTexture* texture = Make(64, 64, 0, 2, kTexDim2D, 4);
    ASSERT_TRUE(texture->Create());
    RenderSurfaceBase* color = texture->GetColorSurface();
    RenderSurfaceBase* resolved = texture->GetResolvedColorSurface();
    RenderSurfaceBase* depth = texture->GetDepthSurface();
    ASSERT_NE(nullptr, resolved);
    texture->Release();
    const std::vector<std::pair<RenderSurfaceBase*, RenderTexture*>> expected = {
        {color, texture}, {resolved, texture}, {depth, texture}};
    EXPECT_EQ(expected, notices.surfaces);
    EXPECT_TRUE(notices.released.empty());
    // Released again: no surfaces, no notices.
    texture->Release();
    EXPECT_EQ(3u, notices.surfaces.size());

    ASSERT_TRUE(texture->Create());
    notices.surfaces.clear();
    // Taken out of the fixture's list first, or TearDown would delete it a second time.
    m_Textures.erase(std::find(m_Textures.begin(), m_Textures.end(), texture));
    DeleteObject(texture);
    EXPECT_EQ(3u, notices.surfaces.size());
    EXPECT_EQ(std::vector<RenderTexture*>{texture}, notices.released);
    EXPECT_EQ(std::vector<RenderTexture*>{texture}, notices.destroyed);

    // The hooks go back before the pointer is cleared, since they dereference it.
    SetTextureHooks(saved);
    s_Notices = nullptr;
}
