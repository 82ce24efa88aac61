/*
 * Runs Texture2DArray against a device that records what it is sent, so the tests can look at
 * sizes, slice layout and uploads without a real GPU. The fixture swaps this device in for the one
 * its base made, sets the array limits that the error messages quote, and hands each test a new
 * texture. The tests then follow the data: initialization with its checks, pixel access by slice
 * and level, upload, and a round trip through the stored form.
 */
#include "Runtime/textures/Texture2DArray.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The recording device, also keeping the array uploads.
class ArrayRecordingDevice : public RecordingTextureDevice
{
public:
    // Copies the bytes, so a test can still read them after the texture has changed or freed its
    // own. The slice size is the total divided by depth, so depth must not be zero: 132 bytes over
    // 3 slices gives 44.
    void UploadTexture2DArray(TextureID, const uint8_t* data, size_t size, int width, int height, int depth, int format, int mipCount,
        uint32_t, int colorSpace) override
    {
        arrays.push_back({std::vector<uint8_t>(data, data + size), size / size_t(depth), width, height, depth, format, mipCount, colorSpace});
    }
    struct ArrayUpload
    {
        std::vector<uint8_t> bytes;
        size_t sliceSize;
        int width, height, depth, format, mipCount, colorSpace;
    };
    std::vector<ArrayUpload> arrays;
};

class Texture2DArrayTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The base fixture's device is unregistered from both slots before it is deleted, so
        // neither slot is left pointing at freed memory.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(TextureDeviceTest::device, kMemGfxDevice);
        device = new (MallocWithLabel(sizeof(ArrayRecordingDevice), 16, kMemGfxDevice)) ArrayRecordingDevice;
        // This fixture's device member hides the base member of the same name. Both must point at
        // the one new object, or base code would go on using the deleted device.
        TextureDeviceTest::device = device;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        // Set after the base SetUp, with the slice limit fixed at 256 because the depth cases
        // below test that exact boundary and its message.
        GetGraphicsCaps().has2DArrayTextures = true;
        GetGraphicsCaps().maxTextureArraySlices = 256;
        texture = NewTextureTestObject<Texture2DArray>();
    }
    void TearDown() override
    {
        // The texture goes first, while the device it may have uploaded to is still registered.
        DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }

    ArrayRecordingDevice* device = nullptr;
    Texture2DArray* texture = nullptr;
};
} // namespace

TEST_F(Texture2DArrayTest, InitTextureChecksTheDeviceFormatAndSizes)
{
    struct Case
    {
        int32_t width, height, depth, format;
        const char* message;
    };
    // A null message means the size is accepted. The limits themselves pass (16384 wide, 256 deep)
    // and one more fails. The 16384 × 16384 × 4 case is within range on each axis, but at 4 bytes
    // a texel it comes to 4 GB, so only the total size check can refuse it.
    const Case cases[] = {
        {16384, 1, 1, 4, nullptr},
        {16385, 1, 1, 4, "Texture2DArray has out of range width (got 16385 max supported 16384)"},
        {0, 1, 1, 4, "Texture2DArray has out of range width (got 0 max supported 16384)"},
        {1, 0, 1, 4, "Texture2DArray has out of range height (got 0 max supported 16384)"},
        {1, 1, 256, 4, nullptr},
        {1, 1, 257, 4, "Texture2DArray has out of range depth (got 257 max supported 256)"},
        {1, 1, 0, 4, "Texture2DArray has out of range depth (got 0 max supported 256)"},
        {4, 4, 1, 37, "Invalid texture format (37) for Texture2DArray"},
        {16384, 16384, 4, 4, "Texture2DArray is too large; only support up to 2GB sizes"},
        {8, 8, 2, 10, nullptr},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a known array: levels of 8, 2 and 1 texels make 44 bytes a slice,
        // 88 for two. A refused call must leave that width and size as they were.
        ASSERT_TRUE(texture->InitTexture(4, 2, 2, 4, true));
        TextureLogCapture log;
        EXPECT_EQ(c.message == nullptr, texture->InitTexture(c.width, c.height, c.depth, c.format, false)) << c.width;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.message)) << c.message;
            EXPECT_EQ(4, texture->GetDataWidth());
            EXPECT_EQ(88u, texture->GetDataSize());
        }
    }
    // Switched off only after the loop, whose accepted cases need array support. The size here is
    // valid, so the flag alone causes the failure.
    GetGraphicsCaps().has2DArrayTextures = false;
    TextureLogCapture log;
    EXPECT_FALSE(texture->InitTexture(4, 4, 1, 4, false));
    EXPECT_EQ(1, log.Count("Texture2DArray is not supported on this platform/GPU"));
}

TEST_F(Texture2DArrayTest, SlicesAndLevelsAreAddressedAndChecked)
{
    // 4 × 2 with mips: levels of 8, 2 and 1 texels, 44 bytes a slice.
    ASSERT_TRUE(texture->InitTexture(4, 2, 3, 4, true));
    EXPECT_EQ(3, texture->GetMipmapCount());
    EXPECT_EQ(44u, texture->GetSliceDataSize());
    EXPECT_EQ(132u, texture->GetDataSize());
    // One whole slice (44 bytes) plus level 0 of the next (8 texels × 4 bytes = 32) gives 76.
    EXPECT_EQ(76u, texture->GetLevelOffset(1, 1));
    // Byte 131 is the last of the 132, so a fill with 0xFF that stopped at the first slice would
    // show here.
    EXPECT_EQ(0xFF, texture->GetPixelData()[131]);

    TextureLogCapture log;
    const ColorRGBA32 two[3] = {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(50, 60, 70, 80), ColorRGBA32(1, 1, 1, 1)};
    // Level 1 is 2 × 1, and writing takes exactly that many pixels: three are refused although
    // they would cover the level. Reading differs, as a larger buffer is accepted below.
    texture->SetPixels32(3, two, 1, 1);
    EXPECT_EQ(1, log.Count("SetPixels32 called with invalid number of pixels in the array"));
    texture->SetPixels32(2, two, 1, 1);
    // The second texel of slice 1, level 1 starts 4 bytes after offset 76, and its first byte is
    // the red value 50.
    EXPECT_EQ(50, texture->GetPixelData()[76 + 4]);
    ColorRGBA32 back[3];
    EXPECT_FALSE(texture->GetPixels32(1, back, 1, 1));
    EXPECT_EQ(1, log.Count("GetPixels32 called with insufficient pixel buffer size (1), must be at least 2x1"));
    EXPECT_TRUE(texture->GetPixels32(3, back, 1, 1));
    EXPECT_EQ(60, back[1].g);
    // Both the slice (3) and the level (9) are out of range here; the error looked for is the one
    // about the slice.
    EXPECT_FALSE(texture->GetPixels32(3, back, 3, 9));
    EXPECT_EQ(1, log.Count("Invalid Texture2DArray array element (has 3 elements, got index 3)"));
    EXPECT_FALSE(texture->GetPixels32(3, back, -1, 0));
    EXPECT_EQ(1, log.Count("got index -1"));
    EXPECT_FALSE(texture->GetPixels32(3, back, 0, 3));
    EXPECT_EQ(1, log.Count("Invalid Texture2DArray mip level (has 3 mips, got mip 3)"));
}

TEST_F(Texture2DArrayTest, UploadSendsEverySliceAndTheStoredFormIsChecked)
{
    ASSERT_TRUE(texture->InitTexture(4, 2, 3, 4, true));
    // 132 bytes stay below 256, so each byte has its own value and a shifted or swapped slice
    // cannot compare equal.
    for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
        texture->GetPixelData()[i] = uint8_t(i);
    const std::vector<uint8_t> stream = WriteStoredObject(*texture);
    texture->Apply(false);
    ASSERT_EQ(1u, device->arrays.size());
    EXPECT_EQ(44u, device->arrays[0].sliceSize);
    EXPECT_EQ(3, device->arrays[0].depth);
    EXPECT_EQ(132u, device->arrays[0].bytes.size());
    EXPECT_TRUE(texture->IsUploaded());

    Texture2DArray* copy = NewTextureTestObject<Texture2DArray>();
    ReadStoredObject(*copy, stream);
    EXPECT_EQ(44u, copy->GetSliceDataSize());
    ASSERT_NE(nullptr, copy->GetPixelData());
    EXPECT_EQ(0, memcmp(copy->GetPixelData(), texture->GetPixelData(), 132));

    // Four slices claimed over three slices' bytes: dropped with an error, never uploaded.
    std::vector<uint8_t> forged = stream;
    // Width 4, height 2 and depth 3 as they lie in the stream, as little-endian 32-bit values.
    // Searching for them spares the test a fixed offset.
    const std::vector<uint8_t> sizes = {4, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    auto at = std::search(forged.begin(), forged.end(), sizes.begin(), sizes.end());
    ASSERT_NE(forged.end(), at);
    // Byte 8 is the low byte of the depth. Four slices would need 176 bytes, but the stream still
    // holds 132.
    at[8] = 4;
    TextureLogCapture log;
    // Reads into the copy that already holds good pixels, so the null pointer below also shows
    // that the earlier pixels are gone.
    ReadStoredObject(*copy, forged);
    EXPECT_EQ(1, log.Count("stores a size, format and mip count that do not describe its 132 bytes of pixel data"));
    EXPECT_EQ(nullptr, copy->GetPixelData());
    copy->UploadTexture();
    // The one upload is still that of the first texture's Apply.
    EXPECT_EQ(1u, device->arrays.size());
    DeleteObject(copy);
}
