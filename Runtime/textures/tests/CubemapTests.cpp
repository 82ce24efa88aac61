#include "Runtime/textures/Cubemap.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The recording device, also keeping the cube uploads.
class CubeRecordingDevice : public RecordingTextureDevice
{
public:
    struct Cube
    {
        std::vector<uint8_t> bytes;
        int width, format, mipCount;
    };
    void UploadTextureCube(TextureID, const uint8_t* data, size_t size, int faceSize, int format, int mipCount, uint32_t, int) override
    {
        cubes.push_back({std::vector<uint8_t>(data, data + size), faceSize, format, mipCount});
    }
    std::vector<Cube> cubes;
};

class CubemapTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(TextureDeviceTest::device, kMemGfxDevice);
        device = new (MallocWithLabel(sizeof(CubeRecordingDevice), 16, kMemGfxDevice)) CubeRecordingDevice;
        TextureDeviceTest::device = device;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
    }
    void TearDown() override
    {
        for (Cubemap* cube : m_Cubes)
            DeleteObject(cube);
        TextureDeviceTest::TearDown();
    }
    Cubemap* NewCube()
    {
        m_Cubes.push_back(NewTextureTestObject<Cubemap>());
        return m_Cubes.back();
    }
    // A cube of RGBAFloat faces, face f filled with value(f, x, y).
    template<class Value>
    Cubemap* FloatCube(int32_t size, bool mips, Value value)
    {
        Cubemap* cube = NewCube();
        EXPECT_TRUE(cube->InitTexture(size, size, 20, mips ? kTexInitMipChain : kTexInitNone));
        for (int32_t face = 0; face < 6; ++face)
        {
            ImageReference view;
            EXPECT_TRUE(cube->GetWritableImageReference(view, face, 0));
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                {
                    float* texel = reinterpret_cast<float*>(view.GetRowPtr(y)) + x * 4;
                    texel[0] = texel[1] = texel[2] = value(face, x, y);
                    texel[3] = 1.0f;
                }
        }
        return cube;
    }
    static float Red(Cubemap& cube, int32_t face, int32_t mip, int32_t x, int32_t y)
    {
        ImageReference view;
        EXPECT_TRUE(cube.GetImageReference(view, face, mip));
        return reinterpret_cast<const float*>(view.GetRowPtr(y))[x * 4];
    }

    CubeRecordingDevice* device = nullptr;

private:
    std::vector<Cubemap*> m_Cubes;
};
} // namespace

TEST_F(CubemapTest, CreationRefusesNonSquareAndUnsupportedSizes)
{
    TextureLogCapture log;
    Cubemap* cube = NewCube();
    EXPECT_FALSE(cube->InitTexture(64, 32, 4));
    EXPECT_EQ(1, log.Count("Cubemap faces must be square"));
    GetGraphicsCaps().npotSupport = 1;
    EXPECT_FALSE(cube->InitTexture(48, 48, 4, kTexInitMipChain, 6, 3));
    EXPECT_EQ(1, log.Count("NPOT Cubemaps are not supported"));
    // The image count is six whatever the caller asks.
    EXPECT_TRUE(cube->InitTexture(16, 16, 4, kTexInitNone, 1));
    ASSERT_TRUE(cube->HasPixelData());
    EXPECT_EQ(6, cube->GetSharedTextureData()->m_ImageCount);
    EXPECT_EQ(4, cube->GetDimension());
    EXPECT_EQ(6u, cube->GetSourceTextures().size());
}

// A texture made from a native texture tells the device the native texture's dimension,
// so that the back end binds a native cube map as a cube map.
TEST_F(CubemapTest, ANativeTextureReachesTheDeviceWithItsDimension)
{
    Cubemap* cube = NewCube();
    ASSERT_TRUE(cube->InitTexture(16, 16, 4, kTexInitExternal, 6, 1, intptr_t(0x51)));
    Texture2D* plain = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(plain->InitTexture(16, 16, 4, kTexInitExternal, 1, 1, intptr_t(0x52)));
    ASSERT_EQ(device->externals.size(), 2u);
    EXPECT_EQ(device->externals[0].texture, cube->GetTextureID());
    EXPECT_EQ(device->externals[0].native, intptr_t(0x51));
    EXPECT_EQ(device->externals[0].dimension, kTexDimCube);
    EXPECT_EQ(device->externals[1].native, intptr_t(0x52));
    EXPECT_EQ(device->externals[1].dimension, kTexDim2D);
    DeleteObject(plain);
}

TEST_F(CubemapTest, UploadSendsSixClampedFacesAndCrunchedOnesUnpacked)
{
    Cubemap* cube = NewCube();
    ASSERT_TRUE(cube->InitTexture(4, 4, 4));
    cube->UploadTexture(false);
    ASSERT_EQ(1u, device->params.size());
    EXPECT_EQ(1, device->params[0].params.wrapU);
    EXPECT_EQ(1, device->params[0].params.wrapW);
    EXPECT_TRUE(cube->IsUploaded());

    // A crunched cube: one unpacked buffer, split evenly into the six faces.
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 8, 1, 6, 3);
    const std::vector<uint8_t> crunched = WriteCrunchTestData(image);
    Cubemap* packed = NewCube();
    ASSERT_TRUE(packed->InitTexture(8, 8, 28));
    ASSERT_TRUE(packed->LoadRawTextureData(crunched.data(), crunched.size()));
    device->cubes.clear();
    packed->UploadTexture(false);
    ASSERT_EQ(1u, device->cubes.size());
    const uint64_t face = CalculateImageFullMipChainSize(8, 8, 10);
    EXPECT_EQ(10, device->cubes[0].format);
    ASSERT_EQ(6 * face, device->cubes[0].bytes.size());
    for (uint32_t f = 0; f < 6; ++f)
    {
        const std::vector<uint8_t> blocks = ExpectedCrunchBlocks(image, 0, f);
        EXPECT_EQ(0, memcmp(blocks.data(), device->cubes[0].bytes.data() + f * face, blocks.size())) << f;
    }

    // Mips of a block-compressed or face-less cube are refused.
    TextureLogCapture log;
    Cubemap* compressed = NewCube();
    ASSERT_TRUE(compressed->InitTexture(8, 8, 10, kTexInitMipChain));
    compressed->RebuildMipMap();
    EXPECT_EQ(1, log.Count("Rebuilding mipmaps of compressed textures is not supported"));
}

TEST_F(CubemapTest, SeamFixUpAveragesCornersAndEdgesAndBlendsTheBand)
{
    // Every cube corner gathers exactly three face corners.
    {
        std::vector<float> storage(6 * 2 * 2 * 4, 0.0f);
        float* faces[6];
        for (int f = 0; f < 6; ++f)
        {
            faces[f] = storage.data() + f * 16;
            for (int i = 0; i < 16; ++i)
                faces[f][i] = float(f + 1);
        }
        FixupCubemapEdges(faces, 2, 4);
        float total = 0.0f;
        for (float value : storage)
            total += value;
        // Means of three keep the sum: 4 texels × 4 channels × (1 + ... + 6).
        EXPECT_NEAR(16.0f * 21.0f, total, 1e-3f);
    }
    // 1 × 1: all six become their mean.
    {
        std::vector<float> storage(24);
        float* faces[6];
        for (int f = 0; f < 6; ++f)
        {
            faces[f] = storage.data() + f * 4;
            for (int c = 0; c < 4; ++c)
                faces[f][c] = float(f);
        }
        FixupCubemapEdges(faces, 1, 3);
        for (float value : storage)
            EXPECT_FLOAT_EQ(2.5f, value);
    }
    // Face 0 lit, the rest dark, band 2 on 6 × 6: face 0's edge column meets face
    // 4's at 0.5 and the texel next to it moves half-way there; where two bands
    // cross both move it.
    {
        std::vector<float> storage(6 * 36 * 4, 0.0f);
        float* faces[6];
        for (int f = 0; f < 6; ++f)
            faces[f] = storage.data() + f * 144;
        for (int i = 0; i < 144; ++i)
            faces[0][i] = 1.0f;
        FixupCubemapEdges(faces, 6, 2);
        auto at = [&](int f, int x, int y) { return faces[f][(y * 6 + x) * 4]; };
        EXPECT_FLOAT_EQ(0.5f, at(0, 0, 2));
        EXPECT_FLOAT_EQ(0.75f, at(0, 1, 2));
        EXPECT_FLOAT_EQ(0.5f, at(4, 5, 2));
        EXPECT_FLOAT_EQ(0.25f, at(4, 4, 2));
        EXPECT_FLOAT_EQ(1.0f, at(0, 2, 2));
        EXPECT_FLOAT_EQ(0.5f, at(0, 1, 1));
        EXPECT_FLOAT_EQ(0.33333334f, at(0, 0, 0));
    }
}

TEST_F(CubemapTest, SmoothEdgesWorksPerLevelAndOnlyWithMips)
{
    auto lit = [](int32_t face, int32_t, int32_t) { return face == 0 ? 1.0f : 0.0f; };
    Cubemap* flat = FloatCube(4, false, lit);
    flat->SmoothEdges(2);
    EXPECT_EQ(1.0f, Red(*flat, 0, 0, 0, 1));

    Cubemap* cube = FloatCube(4, true, lit);
    // Levels 1 (2 × 2) and 2 (1 × 1) get the same values as level 0's faces.
    for (int32_t mip = 1; mip < 3; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            ImageReference view;
            ASSERT_TRUE(cube->GetWritableImageReference(view, face, mip));
            const int32_t s = view.GetWidth();
            for (int32_t y = 0; y < s; ++y)
                for (int32_t x = 0; x < s; ++x)
                    reinterpret_cast<float*>(view.GetRowPtr(y))[x * 4] = face == 0 ? 1.0f : 0.0f;
        }
    cube->SmoothEdges(1);
    // W = 1: the edge texels change, the ones next to them do not.
    EXPECT_FLOAT_EQ(0.5f, Red(*cube, 0, 0, 0, 1));
    EXPECT_FLOAT_EQ(1.0f, Red(*cube, 0, 0, 1, 1));
    // 2 × 2: every texel is a corner.
    EXPECT_FLOAT_EQ(0.33333334f, Red(*cube, 0, 1, 1, 1));
    // 1 × 1: the mean of the six faces.
    EXPECT_FLOAT_EQ(1.0f / 6.0f, Red(*cube, 3, 2, 0, 0));
}

// A cube whose pixel data went with Apply(false, true) has no level to draw into: each
// level says so instead of the call passing in silence.
TEST_F(CubemapTest, SmoothEdgesWithoutPixelDataReportsEachLevel)
{
    Cubemap* cube = FloatCube(4, true, [](int32_t, int32_t, int32_t) { return 0.0f; });
    const int32_t levels = cube->GetMipmapCount();
    ASSERT_EQ(3, levels);
    cube->Apply(false, true);
    ASSERT_FALSE(cube->HasPixelData());
    TextureLogCapture log;
    cube->SmoothEdges(1);
    EXPECT_EQ(levels, log.Count("Can't draw into cubemap"));
}

TEST_F(CubemapTest, SRGBCubesAreSmoothedInLinearSpace)
{
    Cubemap* cube = NewCube();
    ASSERT_TRUE(cube->InitTexture(4, 4, 4, kTexInitMipChain));
    cube->SetStoredColorSpaceNoApply(1);
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t mip = 0; mip < cube->GetMipmapCount(); ++mip)
        {
            ImageReference view;
            ASSERT_TRUE(cube->GetWritableImageReference(view, face, mip));
            view.ClearImage(face == 0 ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(0, 0, 0, 255), 3);
        }
    cube->SmoothEdges(1);
    ImageReference view;
    ASSERT_TRUE(cube->GetImageReference(view, 0, 0));
    // White stays white inside; the edge holds linear 0.5, about 188 in sRGB.
    EXPECT_EQ(255, view.GetRowPtr(1)[1 * 4]);
    EXPECT_NEAR(188, view.GetRowPtr(1)[0], 1);
}

// A stored face size far beyond any device's reads without overflow and drops the
// pixel data with the texture's error.
TEST_F(CubemapTest, AHugeStoredSizeIsRefusedWithoutOverflow)
{
    Cubemap* cube = NewCube();
    ASSERT_TRUE(cube->InitTexture(4, 4, 4));
    dynamic_array<uint8_t> bytes;
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0, -2, 0, 0, false);
        transfer.GetCachedWriter().InitWrite(&cache);
        cube->VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    // m_Width and m_Height (4 and 4) are followed by m_CompleteImageSize (64).
    const uint8_t sizes[12] = {4, 0, 0, 0, 4, 0, 0, 0, 64, 0, 0, 0};
    uint8_t* at = std::search(bytes.begin(), bytes.end(), sizes, sizes + 12);
    ASSERT_NE(bytes.end(), at);
    at[0] = at[1] = at[2] = 0xFF;
    at[3] = 0x7F;
    Cubemap* copy = NewCube();
    TextureLogCapture log;
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    copy->VirtualTransfer(transfer);
    EXPECT_FALSE(copy->HasPixelData());
    EXPECT_EQ(1, log.Count("the pixel data is dropped"));
}
