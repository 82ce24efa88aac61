// The texture calls, driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr TextureProbeClass()
{
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    RegisterTextureBindings();
    RegisterGraphicsBindings();
    RegisterObjectBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "TextureProbe");
}

std::string CallTextureProbe(const char* method)
{
    ManagedClassPtr probe = TextureProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// A null device for the calling thread, while a case runs.
class TextureBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, TextureProbeClass());
        SetGfxDevice(&m_Device);
    }
    void TearDown() override { SetGfxDevice(nullptr); }

    NullGfxDevice m_Device;
};
} // namespace

// Blocks with a negative side or more elements than 32 bits hold give null; a mip
// level past the last, a short block array and missing raw data are logged.
TEST_F(TextureBindingsTest, PixelBlocksMipLevelsAndTheReadabilityGate)
{
    CapturedLog log;
    EXPECT_EQ("True 4x2 4 | 8 0 null null null null | 8 null True | QuarnException:Texture '' is not readable, the texture memory can not be "
              "accessed from scripts. You can make the texture readable in the Texture Import Settings. | QuarnException:Failed to create "
              "texture because of invalid parameters.",
        CallTextureProbe("Pixels"));
    EXPECT_EQ(1u, log.Count("GetPixels32 failed: invalid miplevel, must be between 0 and 1")) << log.Text();
    EXPECT_EQ(1u, log.Count("SetPixels32 failed: array of size 4 cannot contain 3x3 area")) << log.Text();
    EXPECT_EQ(1u, log.Count("No texture data provided to LoadRawTextureData")) << log.Text();
}

namespace
{
// A device whose read-back hands rows over bottom first, as every device does: source
// row 0 black, every other row red.
class RowsReadBackDevice : public NullGfxDevice
{
public:
    // The null device ignores the flag; this one keeps it.
    void SetInvertProjectionMatrix(bool enable) override { GfxDevice::SetInvertProjectionMatrix(enable); }
    bool ReadbackImage(const GfxPixelBuffer& image, int, int y, int width, int height, int destinationX, int destinationY) override
    {
        for (int row = 0; row < height; ++row)
        {
            uint8_t* pixel = image.GetRowPtr(destinationY + row) + size_t(destinationX) * 4;
            for (int column = 0; column < width; ++column, pixel += 4)
            {
                pixel[0] = y + row == 0 ? 0 : 255;
                pixel[1] = pixel[2] = 0;
                pixel[3] = 255;
            }
        }
        return true;
    }
};
} // namespace

// The rows keep the device's order inside and outside a frame, under either projection.
TEST_F(TextureBindingsTest, ReadBackKeepsTheDevicesRowOrder)
{
    struct Case
    {
        bool insideFrame;
        bool inverted;
        const char* rows;
    };
    const Case cases[] = {{false, false, "0 1"}, {true, false, "0 1"}, {false, true, "0 1"}, {true, true, "0 1"}};
    for (const Case& c : cases)
    {
        RowsReadBackDevice device;
        SetGfxDevice(&device);
        if (c.insideFrame)
            device.BeginFrame();
        device.SetInvertProjectionMatrix(c.inverted);
        CapturedLog log;
        EXPECT_EQ(c.rows, CallTextureProbe("ReadBackRows")) << "inside frame " << c.insideFrame << ", inverted " << c.inverted;
        SetGfxDevice(&m_Device);
    }
}

// 1 x 1 with a mip chain, 8 x 8 with one, 8 x 8 without.
TEST_F(TextureBindingsTest, ResizeByWidthAndHeightKeepsTheMipChainAskedFor)
{
    EXPECT_EQ("5 5 1", CallTextureProbe("ResizeKeepsTheMipChain"));
}

TEST_F(TextureBindingsTest, RenderTextureDepthBitsTakeThreeFormats)
{
    EXPECT_EQ("16x8 False | 0 0 16 16 24 24 24 | True", CallTextureProbe("RenderTextures"));
}

// Faces and slices sized per mip level (never below one texel a side), the gate on each
// kind, and creation failures that raise their kind's message.
TEST_F(TextureBindingsTest, FacesSlicesAndVolumesSizeTheirArraysPerMipLevel)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    caps.has2DArrayTextures = true;
    caps.hasCubeArrayTextures = true;
    caps.maxTextureArraySlices = 2048;
    caps.maxTextureSize = std::max(caps.maxTextureSize, 16384);
    CapturedLog log;
    EXPECT_EQ("True False 16 4 1 QuarnException | 2 4 16 2 1 3 16 16 2 6 4 | QuarnException QuarnException:Failed to create texture because of "
              "invalid parameters. | QuarnException:Failed to create 2D array texture because of invalid parameters. | QuarnException:Failed to "
              "create cubemap array texture because of invalid parameters.",
        CallTextureProbe("FacesAndVolumes")) << log.Text();
    caps = saved;
}

TEST_F(TextureBindingsTest, RenderTextureFlagsShapesAndDescriptors)
{
    EXPECT_EQ("True True True False 4 True 3 True 2 True False True 3 | 12x8 24 3 32 16 True False NullReferenceException",
        CallTextureProbe("RenderTextureFlagsAndDescriptor"));
}

TEST_F(TextureBindingsTest, CustomRenderTexturesColourSpaceAndUpdateZones)
{
    EXPECT_EQ("True False 8 True 3 True True | 2 7 True 2 0 NullReferenceException:updateZones is null",
        CallTextureProbe("CustomTextures"));
}

TEST_F(TextureBindingsTest, SizesThatNeedTwoAtlasesAreRefused)
{
    EXPECT_EQ("False 0 | True 2 | True 4 | False 0", CallTextureProbe("AtlasesThatNeedTwo"));
}

TEST_F(TextureBindingsTest, AtlasesLeaveOutUnreadableTexturesAndSizesThatDoNotFit)
{
    CapturedLog log;
    EXPECT_EQ("3 True True | True 2 32 False 0",
        CallTextureProbe("Atlases"));
    EXPECT_EQ(1u, log.Count("Texture atlas needs textures to have Readable flag set!")) << log.Text();
}

namespace
{
// A device with sparse textures of 64 x 64 tiles, keeping whether each tile upload
// carried data.
class SparseTileDevice : public NullGfxDevice
{
public:
    void CreateSparseTexture(TextureID, int, int, int, int, int& tileWidth, int& tileHeight) override
    {
        tileWidth = 64;
        tileHeight = 64;
    }
    void UploadSparseTextureTile(TextureID, int, int, int, const uint8_t* data, size_t, int) override
    {
        uploads += data != nullptr ? "data " : "unload ";
    }
    std::string uploads;
};
} // namespace

// An empty colour or byte array is data too short for a tile: refused with its
// message, where no array (and the unload call) unloads the tile.
TEST_F(TextureBindingsTest, EmptyTileArraysAreTooShortAndNoArrayUnloads)
{
    SparseTileDevice device;
    SetGfxDevice(&device);
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t sparse = caps.sparseTextures;
    const bool format = caps.supportsTextureFormat[4];
    caps.sparseTextures = 1;
    caps.supportsTextureFormat[4] = true;
    CapturedLog log;
    EXPECT_EQ("64", CallTextureProbe("SparseTiles"));
    EXPECT_EQ(2u, log.Count("Not enough data passed for sparse texture tile upload")) << log.Text();
    EXPECT_EQ("unload unload unload ", device.uploads);
    caps.sparseTextures = sparse;
    caps.supportsTextureFormat[4] = format;
    SetGfxDevice(&m_Device);
}
