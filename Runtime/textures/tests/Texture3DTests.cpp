/*
 * Runs Texture3D against a device that records volume uploads: creation limits, pixel access by
 * level, upload, and the stored form. The fixture gives every test a new recording device and a
 * new texture; the test then drives the texture and compares its CPU bytes, the captured log and
 * the recorded volumes. Most tests use a 4x4x4 volume with mips, whose 73 texels at 4 bytes each
 * make the 292 bytes that recur below. The stored-form tests edit a written stream before reading
 * it back, so they depend on the order and width of the stored fields.
 */
#include "Runtime/textures/Texture3D.h"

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
// The recording device, also keeping the volume uploads.
class VolumeRecordingDevice : public RecordingTextureDevice
{
public:
    void UploadTexture3D(TextureID, const uint8_t* data, size_t size, int width, int height, int depth, int format, int mipCount,
        uint32_t) override
    {
        // The bytes are copied because the texture can free its CPU copy right after the upload,
        // which would leave a kept pointer dangling. Null data is recorded as an empty vector,
        // whatever size says.
        volumes.push_back({data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>(), width, height, depth, format,
            mipCount});
    }
    struct Volume
    {
        std::vector<uint8_t> bytes;
        int width, height, depth, format, mipCount;
    };
    std::vector<Volume> volumes;
};

class Texture3DTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // Both registrations are cleared before the base fixture's device is deleted, so neither
        // refers to a freed object in between.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(TextureDeviceTest::device, kMemGfxDevice);
        device = new (MallocWithLabel(sizeof(VolumeRecordingDevice), 16, kMemGfxDevice)) VolumeRecordingDevice;
        // Without this the base member would still point at the device deleted above when the base
        // TearDown runs.
        TextureDeviceTest::device = device;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        GetGraphicsCaps().has3DTextures = true;
        texture = NewTextureTestObject<Texture3D>();
    }
    void TearDown() override
    {
        // The texture goes first, while the base fixture has not yet torn anything down.
        DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }

    // Hides the base member of the same name to give access to volumes; SetUp keeps both pointing
    // at one object.
    VolumeRecordingDevice* device = nullptr;
    Texture3D* texture = nullptr;
};
} // namespace

TEST_F(Texture3DTest, InitTextureChecksInOrderAndARefusalKeepsTheOldTexture)
{
    struct Case
    {
        int32_t width, height, depth, format;
        bool mipmap;
        int32_t npot;
        const char* message;
    };
    // The limits are inclusive for a side (2048 passes, 2049 does not) and exclusive for the size:
    // 1024 * 1024 * 512 * 4 is exactly 2^31 bytes and is refused. 2048 cubed is 2^33 texels, which
    // would wrap to 0 in 32 bits, so that row also needs a 64-bit product. A zero side is
    // accepted. With npot 1, a 3x4x4 volume is refused only when it has mips.
    const Case cases[] = {
        {2048, 2048, 1, 1, false, 2, nullptr},
        {0, 4, 4, 4, false, 2, nullptr},
        {2049, 1, 1, 4, false, 2, "Texture3D has out of range width / height / depth (2049x1x1, max allowed 2048)"},
        {4, -1, 4, 4, false, 2, "Texture3D has out of range width / height / depth (4x-1x4, max allowed 2048)"},
        {1024, 1024, 512, 4, false, 2, "Texture3D (1024x1024x512) is too large, currently up to 2GB is allowed"},
        {2048, 2048, 2048, 1, false, 2, "Texture3D (2048x2048x2048) is too large, currently up to 2GB is allowed"},
        {4, 4, 4, 10, false, 2, "Texture3D does not support compressed formats (format 10)"},
        {4, 4, 4, 37, false, 2, "Invalid texture format (37) for Texture3D"},
        {3, 4, 4, 4, false, 1, nullptr},
        {3, 4, 4, 4, true, 1, "NPOT Texture3D is not supported (3x4x4)"},
    };
    for (const Case& c : cases)
    {
        // Every row starts from the same valid texture, so a refused request can be shown to leave
        // its width, depth and 292 bytes in place.
        ASSERT_TRUE(texture->InitTexture(4, 4, 4, 4, true));
        GetGraphicsCaps().npotSupport = c.npot;
        TextureLogCapture log;
        const bool made = texture->InitTexture(c.width, c.height, c.depth, c.format, c.mipmap);
        // Put back at once, so the next row's starting InitTexture does not run under this row's
        // npot value.
        GetGraphicsCaps().npotSupport = 2;
        EXPECT_EQ(c.message == nullptr, made) << c.width << "x" << c.height << "x" << c.depth;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.message)) << c.message;
            // Nothing of the refused request is kept.
            EXPECT_EQ(4, texture->GetDataWidth());
            EXPECT_EQ(4, texture->GetDepth());
            EXPECT_EQ(292u, texture->GetDataSize());
        }
    }
    // 4 × 4 × 4 with mips: three levels of 64, 8 and 1 texels.
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, 4, true));
    EXPECT_EQ(3, texture->GetMipmapCount());
    EXPECT_EQ(292u, texture->GetDataSize());
    // Index 291 is the last byte, so the 0xCD fill is seen to reach the end of the smallest level.
    EXPECT_EQ(0xCD, texture->GetPixelData()[291]);
    // Level 2 starts after 64 and 8 texels of 4 bytes, at 288, and its one texel takes bytes 288
    // to 291.
    EXPECT_EQ(256u + 32u, texture->GetLevelOffset(2));
}

TEST_F(Texture3DTest, PixelLevelsAreWholeAndChecked)
{
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, 4, true));
    // Nine colors, one more than level 1 holds, so the call with a count of 9 names no element
    // outside the array.
    std::vector<ColorRGBA32> colors(9);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = ColorRGBA32(uint8_t(i * 10), 1, 2, 255);
    TextureLogCapture log;
    // Level 1 is 2x2x2, so just 8 colors are accepted: 7 is too few and 9 too many, and both log
    // the same message.
    texture->SetPixels32(7, colors.data(), 1);
    texture->SetPixels32(9, colors.data(), 1);
    EXPECT_EQ(2, log.Count("SetPixels32 called with invalid number of pixels in the array"));
    texture->SetPixels32(8, colors.data(), 1);
    // 256 is where level 1 begins and 7 * 4 leads to its last texel, whose red is 7 * 10 = 70.
    EXPECT_EQ(70, texture->GetPixelData()[256 + 7 * 4]);
    std::vector<ColorRGBA32> back(8);
    texture->GetPixels32(back.data(), 1);
    EXPECT_EQ(70, back[7].r);
    // The valid levels are 0 to 2, so 3 and -1 lie just outside at either end.
    texture->GetPixels32(back.data(), 3);
    texture->GetPixels32(back.data(), -1);
    EXPECT_EQ(2, log.Count("Invalid mip level"));
    // Level 1 exists, so a count of zero must not add a third mip level error.
    texture->SetPixels32(0, colors.data(), 1);
    EXPECT_EQ(2, log.Count("Invalid mip level"));
}

TEST_F(Texture3DTest, UploadNeedsDeviceSupportAndFreesAnUnreadableCopy)
{
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, 4, true));
    texture->SetIsReadable(false);
    GetGraphicsCaps().has3DTextures = false;
    // Without 3D support nothing is uploaded, and the CPU copy stays although the texture is
    // unreadable; freeing it here would lose the only pixels and leave the next Apply nothing to
    // send.
    texture->Apply(false);
    EXPECT_TRUE(device->volumes.empty());
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_NE(nullptr, texture->GetPixelData());

    GetGraphicsCaps().has3DTextures = true;
    texture->Apply(true);
    ASSERT_EQ(1u, device->volumes.size());
    // All three levels travel in a single upload of 292 bytes. Only after it is the unreadable
    // texture's CPU copy released.
    EXPECT_EQ(292u, device->volumes[0].bytes.size());
    EXPECT_EQ(3, device->volumes[0].mipCount);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(nullptr, texture->GetPixelData());
    EXPECT_EQ(texture, TextureIdMap::Find(texture->GetOwnTextureID()));
}

TEST_F(Texture3DTest, StoredFormRoundTripsAndADisagreeingLayoutIsDropped)
{
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, 4, true));
    // Values rise by one and wrap after 255, so shifted bytes would show up in the memcmp. The run
    // 4, 0, 0, 0 searched for below can't occur in this pattern either.
    for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
        texture->GetPixelData()[i] = uint8_t(i);
    const std::vector<uint8_t> stream = WriteStoredObject(*texture);

    Texture3D* copy = NewTextureTestObject<Texture3D>();
    ReadStoredObject(*copy, stream);
    EXPECT_EQ(292u, copy->GetDataSize());
    ASSERT_NE(nullptr, copy->GetPixelData());
    EXPECT_EQ(0, memcmp(texture->GetPixelData(), copy->GetPixelData(), 292));
    EXPECT_EQ(3, copy->GetMipmapCount());

    // A depth that does not match the bytes: the copy is dropped with an error.
    TextureLogCapture log;
    std::vector<uint8_t> forged = stream;
    // m_Depth lies right after m_Width and m_Height: overwrite it in the 4-deep stream.
    const std::vector<uint8_t> sizes = {4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
    auto at = std::search(forged.begin(), forged.end(), sizes.begin(), sizes.end());
    ASSERT_NE(forged.end(), at);
    // Changes the low byte of the little-endian depth from 4 to 8. Level 0 alone would then need 4
    // * 4 * 8 * 4 = 512 bytes, more than the 292 stored.
    at[8] = 8;
    // Reads into the object that already holds a good volume, so the null pointer below also shows
    // that the earlier pixels are not kept.
    ReadStoredObject(*copy, forged);
    EXPECT_EQ(1, log.Count("stores a size, format and mip count that do not describe its 292 bytes of pixel data"));
    EXPECT_EQ(nullptr, copy->GetPixelData());
    EXPECT_EQ(0u, copy->GetDataSize());
    copy->UploadTexture();
    ASSERT_FALSE(device->volumes.empty());
    // Uploading the dropped copy still reaches the device, but with no bytes.
    EXPECT_TRUE(device->volumes.back().bytes.empty());
    DeleteObject(copy);
}

// A streamed volume's record stores no bytes: its CPU copy holds none of its levels,
// and script calls on it log and touch nothing outside the copy.
TEST_F(Texture3DTest, AStreamedVolumeWithoutBytesHasNoLevelsToReadOrWrite)
{
    // A readable 4 x 2 x 1 RGBA32 volume with 3 levels: 32 + 8 + 4 bytes.
    ASSERT_TRUE(texture->InitTexture(4, 2, 1, 4, true));
    ASSERT_EQ(3, texture->GetMipmapCount());
    std::vector<uint8_t> stream = WriteStoredObject(*texture);
    const uint8_t count[4] = {44, 0, 0, 0};
    // Takes the last 44 in the stream, the byte count directly before the pixels; an equal value
    // in an earlier field is passed over.
    auto at = std::find_end(stream.begin(), stream.end(), count, count + 4);
    ASSERT_NE(stream.end(), at);
    // The count becomes 0 and the 44 bytes behind it are cut out, so whatever follows them is
    // still read from the right place.
    at[0] = 0;
    stream.erase(at + 4, at + 4 + 44);

    Texture3D* streamed = NewTextureTestObject<Texture3D>();
    ReadStoredObject(*streamed, stream);
    // The mip count survives with no bytes behind it, so a valid level number alone does not mean
    // there is memory to touch.
    ASSERT_EQ(3, streamed->GetMipmapCount());
    EXPECT_EQ(0u, streamed->GetDataSize());
    TextureLogCapture log;
    streamed->Apply(true);
    std::vector<ColorRGBA32> back(8, ColorRGBA32(9, 9, 9, 9));
    streamed->GetPixels32(back.data(), 0);
    // The 9s put in beforehand are still there, so the failed read wrote nothing to the caller's
    // array.
    EXPECT_EQ(9, back[7].r);
    const std::vector<ColorRGBA32> colors(8, ColorRGBA32(1, 2, 3, 4));
    streamed->SetPixels32(8, colors.data(), 0);
    // 8 and 2 are the right counts for levels 0 and 1, so these calls fail for want of data and
    // not for their count. With Apply and GetPixels32 that makes the four messages.
    streamed->SetPixels32(2, colors.data(), 1);
    EXPECT_EQ(4, log.Count("Texture has no data"));
    DeleteObject(streamed);
}
