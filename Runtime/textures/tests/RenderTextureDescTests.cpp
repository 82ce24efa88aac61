/*
 * Checks how a render texture's descriptor fields get their values and which of them survive
 * storage. Setters and script descriptors test a value before storing it, while loading writes the
 * fields directly and leaves the repair to Awake. A small subclass reaches the states the public
 * calls would refuse, by writing raw fields or attaching a colour surface. Once that surface
 * exists the texture counts as created, and the order of calls in the tests follows from this.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

namespace
{
// A render texture whose colour surface can be made and dropped, as creation will.
class SurfaceableRenderTexture : public RenderTexture
{
public:
    // Gives the texture a plain 2D surface of its current size. From then on the setters treat it
    // as created and refuse changes.
    void GiveSurface(GfxDevice& device)
    {
        m_ColorSurface = device.CreateRenderColorSurface(device.CreateTextureID(), m_Width, m_Height, 1, 1, kTexDim2D, 0, 0);
    }
    // Writes the fields without checks, as loading does, so a test can plant values the setters
    // would reject.
    void Set(int32_t colorFormat, int32_t depthFormat, int32_t dimension)
    {
        m_ColorFormat = colorFormat;
        m_DepthFormat = depthFormat;
        m_Dimension = dimension;
    }
    // These textures live on the stack and do not pass through DeleteObject, so the destructor
    // does the clean-up itself.
    ~SurfaceableRenderTexture() override { CleanupOnMainThread(); }
};

using RenderTextureDescTest = TextureDeviceTest;
} // namespace

TEST_F(RenderTextureDescTest, ANewRenderTextureHasTheDefaultDescriptor)
{
    SurfaceableRenderTexture texture;
    const RenderTextureDesc desc = texture.GetRenderTextureDesc();
    EXPECT_EQ(256, desc.width);
    EXPECT_EQ(256, desc.height);
    EXPECT_EQ(1, desc.antiAliasing);
    EXPECT_EQ(1, desc.volumeDepth);
    EXPECT_EQ(0, desc.colorFormat);
    EXPECT_EQ(2, desc.depthFormat);
    EXPECT_EQ(kTexDim2D, desc.dimension);
    EXPECT_EQ(0x82u, desc.flags);
    EXPECT_EQ(kTexWrapClamp, texture.GetSettings().m_WrapU);
    EXPECT_EQ(kTexWrapClamp, texture.GetSettings().m_WrapW);
    EXPECT_NE(0, texture.GetSecondaryTextureID());
    // 256 x 256 pixels at 4 bytes make 262144 for colour, and depth takes the same again.
    EXPECT_EQ(size_t(262144 + 262144), texture.GetRuntimeMemorySize());
    texture.SetAntiAliasing(4);
    // Four samples multiply both parts: 4 x 524288 = 2097152.
    EXPECT_EQ(size_t(2097152), texture.GetRuntimeMemorySize());
    texture.SetMipMap(true);
    // Mips add a third of the colour size and nothing for depth, and the sample count multiplies
    // the sum.
    EXPECT_EQ(size_t(4 * (262144 + 262144 / 3 + 262144)), texture.GetRuntimeMemorySize());
    // Halving 256 down to 1 gives nine levels.
    EXPECT_EQ(9, texture.GetMipCount());
}

TEST_F(RenderTextureDescTest, SettersCheckTheirValuesAndRefuseACreatedTexture)
{
    SurfaceableRenderTexture texture;
    TextureLogCapture log;
    // Even a width of zero must give a mip count of 1.
    texture.SetWidth(0);
    EXPECT_EQ(1, texture.GetMipCount());
    texture.SetWidth(64);
    // Format 7 is not kept as such: the device's default format is stored in its place.
    texture.SetColorFormat(7);
    EXPECT_EQ(device->GetDefaultRenderTextureFormat(), texture.GetColorFormat());
    texture.SetColorFormat(9);
    EXPECT_EQ(9, texture.GetColorFormat());
    // Both values lie outside the accepted range, so each logs an error and the 9 stays.
    texture.SetColorFormat(28);
    texture.SetColorFormat(-1);
    EXPECT_EQ(9, texture.GetColorFormat());
    EXPECT_EQ(2, log.Count("Invalid RenderTextureFormat!"));
    texture.SetColorFormat(1);
    EXPECT_EQ(0, texture.GetSettings().m_Aniso);
    texture.SetDepthFormat(3);
    EXPECT_EQ(1, log.Count("Invalid DepthBufferFormat!"));
    texture.SetAntiAliasing(0);
    EXPECT_EQ(1, log.Count("Invalid antiAliasing value (must be at least 1)"));
    // The texture is made a cube first because the multisampled binding below is refused for that
    // type.
    texture.SetDimension(kTexDimCube);
    texture.SetBindTextureMS(true);
    EXPECT_EQ(1, log.Count("Invalid operation for this texture type"));
    EXPECT_FALSE(texture.IsBindMultisampled());
    texture.SetDimension(7);
    EXPECT_EQ(1, log.Count("Setting unsupported RenderTexture dimension 7"));
    EXPECT_EQ(kTexDimCube, texture.GetDimension());

    // Done before the surface is attached, since afterwards the texture counts as created.
    texture.SetDimension(kTexDim2D);
    texture.GiveSurface(*device);
    log.Clear();
    // The width is already 64, yet the call still logs: here the created check does not depend on
    // the value changing.
    texture.SetWidth(64);
    EXPECT_EQ(1, log.Count("Setting width of already created render texture is not supported!"));
    // Setting the volume depth to the value it already has logs nothing, so the total below is
    // three messages and not four.
    texture.SetVolumeDepth(1);
    texture.SetHeight(32);
    EXPECT_EQ(1, log.Count("Setting height of already created render texture is not supported!"));
    texture.SetColorFormat(0);
    EXPECT_EQ(1, log.Count("Setting color format of already created render texture is not supported!"));
    EXPECT_EQ(3u, log.Messages().size());
    EXPECT_EQ(256, texture.GetHeight());

    RenderTextureDesc desc;
    texture.SetRenderTextureDescFromScript(desc);
    EXPECT_EQ(1, log.Count("Setting render texture desc of already created render texture is not supported!"));
    // The flag is expected even though the descriptor itself was refused.
    EXPECT_NE(0u, texture.GetFlags() & kRTFlagScriptCreated);
}

// A script's descriptor used to be stored whole before its fields were checked, so a
// bad format or dimension stayed in place and indexed the size tables.
TEST_F(RenderTextureDescTest, ADescriptorFieldFailingItsCheckKeepsItsValue)
{
    SurfaceableRenderTexture texture;
    TextureLogCapture log;
    RenderTextureDesc desc;
    desc.width = 128;
    desc.height = 64;
    desc.colorFormat = 99;
    desc.depthFormat = 5;
    desc.dimension = 12;
    desc.antiAliasing = -3;
    // The flags are taken over whole and replace the defaults, which the equality check below
    // confirms.
    desc.flags = kRTFlagUseMipMap | kRTFlagSRGB;
    texture.SetRenderTextureDesc(desc);
    EXPECT_EQ(128, texture.GetWidth());
    EXPECT_EQ(64, texture.GetHeight());
    EXPECT_EQ(0, texture.GetColorFormat());
    EXPECT_EQ(2, texture.GetDepthFormat());
    EXPECT_EQ(kTexDim2D, texture.GetDimension());
    EXPECT_EQ(1, texture.GetAntiAliasing());
    // The larger edge decides: 128 down to 1 is eight levels.
    EXPECT_EQ(8, texture.GetMipCount());
    EXPECT_EQ(kRTFlagUseMipMap | kRTFlagSRGB, texture.GetFlags());
    EXPECT_EQ(1, log.Count("Invalid RenderTextureFormat!"));
    EXPECT_EQ(1, log.Count("Invalid DepthBufferFormat!"));
    EXPECT_EQ(1, log.Count("Setting unsupported RenderTexture dimension 12"));
    // Colour is 32768 bytes, its mips add 10922 and depth adds 32768, 76458 in all. The fallback
    // format and depth are what get counted.
    EXPECT_EQ(size_t(128 * 64 * 4 + 128 * 64 * 4 / 3 + 128 * 64 * 4), texture.GetRuntimeMemorySize());
}

// Loaded fields never pass the setters: Awake now puts bad ones back to defaults.
TEST_F(RenderTextureDescTest, AwakeRepairsLoadedFieldsAndSquaresCubes)
{
    SurfaceableRenderTexture texture;
    TextureLogCapture log;
    // All three values are invalid, so Awake has to log three errors and restore three defaults.
    texture.Set(40, 9, 0);
    texture.Awake(kAwakeFromLoad);
    EXPECT_EQ(0, texture.GetColorFormat());
    EXPECT_EQ(2, texture.GetDepthFormat());
    EXPECT_EQ(kTexDim2D, texture.GetDimension());
    EXPECT_EQ(1, log.Count("Invalid RenderTextureFormat!"));
    EXPECT_EQ(1, log.Count("Invalid DepthBufferFormat!"));
    EXPECT_EQ(1, log.Count("Setting unsupported RenderTexture dimension 0"));
    EXPECT_LT(0u, texture.GetRuntimeMemorySize());

    SurfaceableRenderTexture cube;
    // The width is still 256, so the cube is not square until Awake copies the width into the
    // height.
    cube.SetHeight(32);
    cube.SetDimension(kTexDimCube);
    // By the time Awake has run, 64 samples have come down to 32.
    cube.SetAntiAliasing(64);
    cube.Awake();
    EXPECT_EQ(256, cube.GetHeight());
    EXPECT_EQ(32, cube.GetAntiAliasing());
    EXPECT_EQ(6, cube.GetImageCount());
    // Counts the two textures alive in this scope, so one left over from elsewhere would break it.
    EXPECT_EQ(2, RenderTexture::CountAll());
}

TEST_F(RenderTextureDescTest, TheStoredFieldsRoundTrip)
{
    SurfaceableRenderTexture texture;
    texture.SetWidth(64);
    texture.SetHeight(16);
    texture.SetColorFormat(2);
    // Mips and dynamic scale are set here. The other two flags expected after reading come from
    // the defaults.
    texture.SetMipMap(true);
    texture.SetUseDynamicScale(true);
    texture.SetEnableRandomWrite(true);
    texture.SetDimension(kTexDim2DArray);
    texture.SetVolumeDepth(3);
    const std::vector<uint8_t> bytes = WriteStoredObject(texture);

    SurfaceableRenderTexture read;
    ReadStoredObject(read, bytes);
    EXPECT_EQ(64, read.GetWidth());
    EXPECT_EQ(16, read.GetHeight());
    EXPECT_EQ(2, read.GetColorFormat());
    EXPECT_EQ(kTexDim2DArray, read.GetDimension());
    EXPECT_EQ(3, read.GetVolumeDepth());
    // Random write is not stored; the four stored flags are.
    EXPECT_EQ(kRTFlagUseMipMap | kRTFlagAutoGenerateMips | kRTFlagDynamicScale | kRTFlagProjectionFlip, read.GetFlags());
    // Writing the copy again must give identical bytes, although it has lost the random write
    // flag.
    EXPECT_EQ(bytes, WriteStoredObject(read));
}
