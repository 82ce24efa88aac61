/*
 * Tests cube map arrays against a device that records uploads instead of drawing. The fixture
 * swaps the base fixture's device for one that also keeps cube array uploads and sets the
 * capabilities the size limits come from. The test then goes from refused sizes to the layout of a
 * small array, pixel access at its limits, and finally the upload, after which the pixel data is
 * gone.
 */
#include "Runtime/textures/CubemapArray.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The recording device, also keeping the cube array uploads.
class CubeArrayRecordingDevice : public RecordingTextureDevice
{
public:
    void UploadTextureCubeArray(TextureID, const uint8_t* data, size_t size, int faceSize, int count, int format, int mipCount, uint32_t,
        int) override
    {
        // Copies the bytes, because the test looks at them after Apply has dropped the texture's
        // own pixel data.
        cubeArrays.push_back({std::vector<uint8_t>(data, data + size), faceSize, count, format, mipCount});
    }
    struct CubeArrayUpload
    {
        std::vector<uint8_t> bytes;
        int faceSize, count, format, mipCount;
    };
    std::vector<CubeArrayUpload> cubeArrays;
};

class CubemapArrayTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The base fixture's device is unregistered before it is deleted. Its replacement comes
        // from the same memory label and is stored in the base member too, so that the base
        // TearDown handles it like its own.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(TextureDeviceTest::device, kMemGfxDevice);
        device = new (MallocWithLabel(sizeof(CubeArrayRecordingDevice), 16, kMemGfxDevice)) CubeArrayRecordingDevice;
        TextureDeviceTest::device = device;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        GetGraphicsCaps().hasCubeArrayTextures = true;
        // Six slices per cube: 2048 / 6 gives the limit of 341 cubes (2046 slices) that the cases
        // below expect.
        GetGraphicsCaps().maxTextureArraySlices = 2048;
        texture = NewTextureTestObject<CubemapArray>();
    }
    void TearDown() override
    {
        // The texture goes first, while the device it was made with still exists.
        DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }
    // Hides the base member of the same name; both must point to the same device.
    CubeArrayRecordingDevice* device = nullptr;
    CubemapArray* texture = nullptr;
};
} // namespace

TEST_F(CubemapArrayTest, CreationChecksAndFaceAddressing)
{
    struct Case
    {
        int32_t width, height, count;
        const char* message;
    };
    const Case cases[] = {
        {1, 1, 341, nullptr},
        {1, 1, 342, "TextureCubeArray has out of range cubemap count (got 342 max supported 341)"},
        {1, 1, 0, "TextureCubeArray has out of range cubemap count (got 0 max supported 341)"},
        {4, 0, 1, "TextureCubeArray has out of range height (got 0 max supported 16384)"},
        {16385, 4, 1, "TextureCubeArray has out of range width (got 16385 max supported 16384)"},
    };
    for (const Case& c : cases)
    {
        TextureLogCapture log;
        EXPECT_EQ(c.message == nullptr, texture->InitTexture(c.width, c.height, c.count, 4, false)) << c.count;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.message)) << c.message;
        }
    }

    ASSERT_TRUE(texture->InitTexture(4, 4, 2, 4, true));
    EXPECT_EQ(3, texture->GetMipmapCount());
    // One face with its mips at 4 bytes per texel: 64 + 16 + 4.
    EXPECT_EQ(84u, texture->GetFaceDataSize());
    EXPECT_EQ(12u * 84u, texture->GetDataSize());
    // Face 2 of cube 1 is face 6 + 2 = 8 in the data; its level 1 follows the 64 bytes of level 0.
    EXPECT_EQ((6u + 2u) * 84u + 64u, texture->GetLevelOffset(2, 1, 1));
    TextureLogCapture log;
    ColorRGBA32 colors[16];
    EXPECT_FALSE(texture->GetPixels32(16, colors, 6, 0, 0));
    EXPECT_FALSE(texture->GetPixels32(16, colors, -1, 0, 0));
    EXPECT_EQ(1, log.Count("Invalid CubemapArray face 6"));
    EXPECT_EQ(1, log.Count("Invalid CubemapArray face -1"));
    EXPECT_FALSE(texture->GetPixels32(16, colors, 0, 2, 0));
    EXPECT_EQ(1, log.Count("Invalid CubemapArray array element (has 2 elements, got index 2)"));
    EXPECT_FALSE(texture->GetPixels32(3, colors, 0, 0, 1));
    EXPECT_EQ(1, log.Count("GetPixels32 called with insufficient pixel buffer size (3), must be at least 2x2"));
    const ColorRGBA32 four[4] = {ColorRGBA32(9, 9, 9, 9), ColorRGBA32(8, 8, 8, 8), ColorRGBA32(7, 7, 7, 7), ColorRGBA32(6, 6, 6, 6)};
    texture->SetPixels32(4, four, 2, 1, 1);
    // Pixel 3 of that level starts 3 * 4 = 12 bytes in and holds the last colour written.
    EXPECT_EQ(6, texture->GetPixelData()[(6 + 2) * 84 + 64 + 12]);

    texture->SetIsReadable(false);
    texture->Apply(false);
    ASSERT_EQ(1u, device->cubeArrays.size());
    EXPECT_EQ(12u * 84u, device->cubeArrays[0].bytes.size());
    EXPECT_EQ(4, device->cubeArrays[0].faceSize);
    EXPECT_EQ(2, device->cubeArrays[0].count);
    EXPECT_EQ(nullptr, texture->GetPixelData());
    // The face size is still known without pixel data.
    EXPECT_EQ(84u, texture->GetFaceDataSize());
}
