/*
 * Checks how a texture gets from its stored or generated bytes to the device: creating pixel data,
 * uploading it with skipped, padded, scaled or unpacked levels, reloading it, and reading records
 * whose numbers do not fit together. The fixture's device records uploads, deletions and names,
 * and the tests compare those with the source bytes. The graphics caps are changed before an
 * upload to choose its path. A texture has its own id and can have a second, unscaled one for a
 * padded copy. Records that no real texture would write are made by patching the bytes of a valid
 * one.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/textures/Image.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Deletes its texture when the scope ends, also after a failed ASSERT. It is the sole owner, so it
// must not be copied or have its texture deleted elsewhere.
struct TextureHolder
{
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ~TextureHolder() { DeleteObject(texture); }
    Texture2D* operator->() { return texture; }
};

// The record of a readable 4 x 4 RGBA32 texture (or cube) restated: its width,
// height, m_CompleteImageSize, format and mip count the given ones, its stored bytes
// the given pixels, its streaming info the given one.
std::vector<uint8_t> RestatedRecord(bool cube, const std::array<int32_t, 5>& fields, const std::vector<uint8_t>& pixels,
    uint32_t streamSize = 0, const char* streamPath = "")
{
    // Starts from a record the real writer made and patches it, so the fields not named here keep
    // valid values and the reader gets past them. The patches run from front to back, because the
    // later ones change the length of the record and would move anything behind them.
    Texture2D* written = cube ? NewTextureTestObject<Cubemap>() : NewTextureTestObject<Texture2D>();
    EXPECT_TRUE(written->InitTexture(4, 4, 4, kTexInitNone, cube ? 6 : 1));
    std::vector<uint8_t> bytes = WriteStoredObject(*written);
    DeleteObject(written);
    // m_Width and m_Height (4 and 4), m_CompleteImageSize (64), format 4, 1 level.
    const uint8_t stated[20] = {4, 0, 0, 0, 4, 0, 0, 0, 64, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    // Finds the five fields by their values rather than by a fixed offset. If the stored layout
    // changes, the EXPECT below reports it.
    auto at = std::search(bytes.begin(), bytes.end(), stated, stated + 20);
    EXPECT_NE(bytes.end(), at);
    memcpy(&*at, fields.data(), 20);
    // The byte count, the 64 bytes per image (the last 64 in the record) and the
    // streaming info follow.
    const uint32_t imageBytes = cube ? 6 * 64 : 64;
    // The count to look for in little-endian bytes: 64 gives 40 00 00 00, and a cube's 6 * 64 =
    // 384 gives 80 01 00 00. The search takes the last match, since an equal number can stand
    // among the fields before it.
    const uint8_t count[4] = {uint8_t(imageBytes), uint8_t(imageBytes >> 8), 0, 0};
    auto countAt = std::find_end(bytes.begin(), bytes.end(), count, count + 4);
    EXPECT_NE(bytes.end(), countAt);
    // Kept as an offset because the erase and insert below invalidate iterators into the vector.
    const size_t countOffset = size_t(countAt - bytes.begin());
    const uint32_t storedBytes = uint32_t(pixels.size());
    memcpy(bytes.data() + countOffset, &storedBytes, 4);
    std::vector<uint8_t> aligned = pixels;
    // Stored bytes are padded to a multiple of 4, while the count written above stays the real
    // one: 13 bytes are stored as 16 with a count of 13. Without the padding the streaming info
    // would be read from the wrong place.
    aligned.resize((aligned.size() + 3) & ~size_t(3), 0);
    bytes.erase(bytes.begin() + std::ptrdiff_t(countOffset + 4), bytes.begin() + std::ptrdiff_t(countOffset + 4 + imageBytes));
    bytes.insert(bytes.begin() + std::ptrdiff_t(countOffset + 4), aligned.begin(), aligned.end());
    // The streaming info: offset, size, path.
    const size_t streamOffset = countOffset + 4 + aligned.size();
    const uint32_t zero = 0;
    // The written texture has no stream, so its offset is zero. The check shows that streamOffset
    // really points at the streaming info before more is written there.
    EXPECT_EQ(0, memcmp(bytes.data() + streamOffset, &zero, 4));
    memcpy(bytes.data() + streamOffset + 4, &streamSize, 4);
    const uint32_t pathLength = uint32_t(strlen(streamPath));
    // A string is its length in 4 bytes, then its characters padded to a multiple of 4.
    // "texture.resS" has 12 characters and takes 16 bytes; an empty path takes 4, which is why the
    // erase below removes just 4.
    std::vector<uint8_t> path(4 + ((pathLength + 3) & ~3u), 0);
    memcpy(path.data(), &pathLength, 4);
    memcpy(path.data() + 4, streamPath, pathLength);
    bytes.erase(bytes.begin() + std::ptrdiff_t(streamOffset + 8), bytes.begin() + std::ptrdiff_t(streamOffset + 12));
    bytes.insert(bytes.begin() + std::ptrdiff_t(streamOffset + 8), path.begin(), path.end());
    return bytes;
}

// A readable RGBA32 texture whose texel (x, y) holds x, y, 7, 255.
void FillGradient(Texture2D& texture, int32_t width, int32_t height, uint32_t flags = kTexInitNone)
{
    // Fills level 0. With a chain the lower levels keep their initial fill unless the caller
    // rebuilds them. Coordinates are stored in a byte, so they stay distinct up to a size of 256.
    ASSERT_TRUE(texture.InitTexture(width, height, 4, flags));
    ImageReference level;
    ASSERT_TRUE(texture.GetWritableImageReference(level, 0, 0));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            texel[0] = uint8_t(x);
            texel[1] = uint8_t(y);
            texel[2] = 7;
            texel[3] = 255;
        }
}

class Texture2DTest : public TextureDeviceTest
{
protected:
    void TearDown() override
    {
        // The master limit is static and outlives the test. Left set, it would make the next
        // test's uploads skip levels.
        Texture::SetMasterTextureLimit(0, false);
        TextureDeviceTest::TearDown();
    }
};
} // namespace

TEST_F(Texture2DTest, UploadSkipsMipsForTheLimitAndTheDeviceSize)
{
    // The chain holds 1024 + 256 + 64 + 16 + 4 = 1364 bytes. An upload that starts at level 1
    // carries 340 of them, one that starts at level 2 carries 84, so the byte count below tells
    // where it began.
    std::vector<uint8_t> chain(size_t(CalculateImageMipMapSize(16, 16, 4, 5)));
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i] = uint8_t(i);
    // The requested skip stops at a width of 8: skips of 2 and 9 both end at level 1, and with
    // reduceSkip the skip of 2 leaves the full chain. The device's maximum is stricter. With a
    // limit of 4, two levels are dropped although none was asked for, as the device could not take
    // more.
    const struct
    {
        int32_t skip;
        bool reduce;
        int32_t maxSize;
        int width, mipCount;
        size_t offset;
    } cases[] = {
        // 16 >> 2 = 4 is too small, 16 >> 1 = 8 is not.
        {2, false, 16384, 8, 4, 16 * 16 * 4},
        {2, true, 16384, 16, 5, 0},
        {0, false, 16384, 16, 5, 0},
        {9, false, 16384, 8, 4, 16 * 16 * 4},
        {0, false, 4, 4, 3, 16 * 16 * 4 + 8 * 8 * 4},
    };
    for (const auto& c : cases)
    {
        GetGraphicsCaps().maxTextureSize = c.maxSize;
        device->uploads.clear();
        Texture2DUploadParams params;
        params.textureID = 5;
        params.data = chain.data();
        params.dataSize = chain.size();
        params.width = params.height = 16;
        params.mipCount = 5;
        params.format = 4;
        params.mipSkip = c.skip;
        params.reduceSkip = c.reduce;
        ASSERT_TRUE(Texture::UploadTexture2DData(params));
        ASSERT_EQ(1u, device->uploads.size());
        const RecordingTextureDevice::Upload& upload = device->uploads[0];
        EXPECT_EQ(c.width, upload.width) << c.skip;
        EXPECT_EQ(c.width, upload.height);
        EXPECT_EQ(c.mipCount, upload.mipCount);
        ASSERT_EQ(chain.size() - c.offset, upload.bytes.size());
        EXPECT_EQ(chain[c.offset], upload.bytes[0]);
    }

    // No level fits: one grey pixel stands in.
    GetGraphicsCaps().maxTextureSize = 4;
    device->uploads.clear();
    // One level of 16 x 16 with a device limit of 4 leaves nothing smaller to fall back to. The
    // call still succeeds, and the texture id gets a 1 x 1 image in format 5.
    Texture2DUploadParams single;
    single.textureID = 6;
    single.data = chain.data();
    single.dataSize = 16 * 16 * 4;
    single.width = single.height = 16;
    single.format = 4;
    ASSERT_TRUE(Texture::UploadTexture2DData(single));
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(5, device->uploads[0].format);
    EXPECT_EQ(1, device->uploads[0].width);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x80, 0x80, 0xFF}), device->uploads[0].bytes);
}

TEST_F(Texture2DTest, CrunchedDataThatCannotBeDecodedIsNotUploaded)
{
    TextureLogCapture log;
    const uint8_t bytes[16] = {};
    // Sixteen zero bytes are not crunched data. The mip count is left at its default, which the
    // message shows as 1. Null data fails as well, and neither call reaches the device.
    Texture2DUploadParams params;
    params.data = bytes;
    params.dataSize = sizeof(bytes);
    params.width = params.height = 4;
    params.format = 28;
    EXPECT_FALSE(Texture::UploadTexture2DData(params));
    EXPECT_EQ(1, log.Count("Failed to decompress Crunch texture data (size 4x4 format 28 mips 1)"));
    params.data = nullptr;
    EXPECT_FALSE(Texture::UploadTexture2DData(params));
    EXPECT_TRUE(device->uploads.empty());
}

TEST_F(Texture2DTest, CrunchedDataUploadsAsItsPlainFormat)
{
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 8, 2, 1, 3);
    const std::vector<uint8_t> crunched = WriteCrunchTestData(image);
    Texture2DUploadParams params;
    params.textureID = 7;
    params.data = crunched.data();
    params.dataSize = crunched.size();
    params.width = params.height = 8;
    params.mipCount = 2;
    params.format = 28;
    ASSERT_TRUE(Texture::UploadTexture2DData(params));
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(10, device->uploads[0].format);
    // The levels are expected one after the other, level 0 first. The upload may be longer than
    // the two together, so the comparison covers just the bytes the image defines.
    std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, 0, 0);
    const std::vector<uint8_t> level1 = ExpectedCrunchBlocks(image, 1, 0);
    expected.insert(expected.end(), level1.begin(), level1.end());
    ASSERT_GE(device->uploads[0].bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device->uploads[0].bytes.begin()));

    // Data the decoder refuses after naming its plain format is reported with the
    // texture's own format.
    std::vector<uint8_t> dxt3 = crunched;
    // Changes a copy, so the data uploaded above stays intact. The params are filled in again
    // because the second call must start from format 28, and the upload count below must stay at
    // the one from the first call.
    dxt3[18] = 1;
    params.data = dxt3.data();
    params.format = 28;
    TextureLogCapture log;
    EXPECT_FALSE(Texture::UploadTexture2DData(params));
    EXPECT_EQ(1, log.Count("Failed to decompress Crunch texture data (size 8x8 format 28 mips 2)"));
    EXPECT_EQ(1u, device->uploads.size());
}

// A crunched texture whose size takes the copy path: the padded copy is built from the
// unpacked blocks, in their plain format; bytes that do not unpack upload nothing.
TEST_F(Texture2DTest, ACrunchedTextureOnTheCopyPathPadsItsUnpackedBlocks)
{
    // 6 x 6 DXT1 (crunched 28) with 2 levels: not whole blocks, so padded to 8 x 8.
    const CrunchTestImage image = MakeCrunchTestImage(0, 6, 6, 2, 1, 3);
    const std::vector<uint8_t> crunched = WriteCrunchTestData(image);
    {
        TextureHolder texture;
        ReadStoredObject(*texture.texture, RestatedRecord(false, {6, 6, int32_t(crunched.size()), 28, 2}, crunched));
        ASSERT_TRUE(texture->HasPixelData());
        // Two textures reach the device. The padded one, under the unscaled id, keeps its blocks
        // in DXT1; the scaled one, under the texture's own id, is resampled from single texels and
        // therefore arrives as format 4.
        texture->Apply(false, false);
        const RecordingTextureDevice::Upload* padded = device->FindUpload(texture->GetUnscaledTextureID());
        ASSERT_NE(nullptr, padded);
        EXPECT_EQ(10, padded->format);
        EXPECT_EQ(8, padded->width);
        // Level 0: 2 x 2 blocks, each row of blocks as the decoder gives them.
        const std::vector<uint8_t> level0 = ExpectedCrunchBlocks(image, 0, 0);
        ASSERT_GE(padded->bytes.size(), level0.size());
        EXPECT_TRUE(std::equal(level0.begin(), level0.end(), padded->bytes.begin()));
        const RecordingTextureDevice::Upload* scaled = device->FindUpload(texture->GetOwnTextureID());
        ASSERT_NE(nullptr, scaled);
        EXPECT_EQ(4, scaled->format);
    }

    // A readable 1 x 6 texture of crunched format 29 with 2 levels and 4 bytes that
    // are not crunched data.
    device->uploads.clear();
    TextureLogCapture log;
    TextureHolder texture;
    // Here the record is consistent and the pixel data is kept on reading; the failure comes when
    // Apply tries to unpack the four bytes. The texture must then not count as uploaded.
    ReadStoredObject(*texture.texture, RestatedRecord(false, {1, 6, 4, 29, 2}, {1, 2, 3, 4}));
    ASSERT_TRUE(texture->HasPixelData());
    texture->Apply(false, false);
    EXPECT_TRUE(device->uploads.empty());
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(1, log.Count("Failed getting crunch texture info."));
    EXPECT_EQ(1, log.Count("Decrunching failed."));
}

// A crunched texture stored with part of its chain, on a GL device without immutable
// storage, which is given every level of the chain: the stored levels are unpacked and
// sent, the others are made without data, as for plain data.
TEST_F(Texture2DTest, ACrunchedPartialChainUploadsItsLevelsWhereTheDeviceTakesTheFullChain)
{
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 8, 2, 1, 3);
    const std::vector<uint8_t> crunched = WriteCrunchTestData(image);
    // These two settings choose the path under test and must be in place before Apply. The record
    // holds 2 levels, while the full chain of 8 x 8 has 4: 8, 4, 2 and 1.
    device->UseRenderer(kGfxRendererOpenGLCore);
    GetGraphicsCaps().hasImmutableTextureStorage = false;
    TextureLogCapture log;
    TextureHolder texture;
    ReadStoredObject(*texture.texture, RestatedRecord(false, {8, 8, int32_t(crunched.size()), 28, 2}, crunched));
    ASSERT_TRUE(texture->HasPixelData());
    texture->Apply(false, false);
    EXPECT_TRUE(log.Messages().empty()) << ::testing::PrintToString(log.Messages());
    const RecordingTextureDevice::Upload* upload = device->FindUpload(texture->GetOwnTextureID());
    ASSERT_NE(nullptr, upload);
    EXPECT_EQ(10, upload->format);
    EXPECT_EQ(4, upload->mipCount);
    std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, 0, 0);
    const std::vector<uint8_t> level1 = ExpectedCrunchBlocks(image, 1, 0);
    expected.insert(expected.end(), level1.begin(), level1.end());
    // The upload states 4 levels, but its bytes are exactly those of levels 0 and 1, with nothing
    // made up for the other two.
    EXPECT_EQ(expected, upload->bytes);
    EXPECT_TRUE(texture->IsUploaded());
}

TEST_F(Texture2DTest, InitTextureChecksSizeAndFormat)
{
    TextureHolder texture;
    TextureLogCapture log;
    // The size limit is inclusive: 16384 passes and 16385 does not. Valid formats are not one
    // unbroken range, since 37 is refused while 62 and 63 pass. The row with 63 has to stay last,
    // because the check after the loop expects that format to be in place.
    const struct
    {
        int32_t width, height, format;
        bool accepted;
        const char* message;
    } cases[] = {
        {16384, 1, 1, true, nullptr},
        {16385, 1, 4, false, "Texture has out of range width / height"},
        {-1, 4, 4, false, "Texture has out of range width / height"},
        {4, 4, 0, false, "TextureFormat is invalid!"},
        {4, 4, 37, false, "TextureFormat is invalid!"},
        {4, 4, 66, false, "TextureFormat is invalid!"},
        {4, 4, 62, true, nullptr},
        {4, 4, 63, true, nullptr},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        EXPECT_EQ(c.accepted, texture->InitTexture(c.width, c.height, c.format)) << c.width << " " << c.format;
        if (c.message != nullptr)
            EXPECT_EQ(1, log.Count(c.message)) << c.format;
        else
            EXPECT_TRUE(log.Messages().empty());
    }
    GetGraphicsCaps().supportsTextureFormat[20] = false;
    log.Clear();
    EXPECT_FALSE(texture->InitTexture(4, 4, 20));
    EXPECT_EQ(1, log.Count("TextureFormat 20 is not supported on this platform"));
    // The failed calls left the last good data in place.
    EXPECT_EQ(63, texture->GetTextureFormat());
    // A size whose bytes overflow 32 bits fails silently.
    log.Clear();
    // One image takes 16384 * 16384 * 4 = 1073741824 bytes. Five take 5368709120, which is past
    // the 4294967295 that 32 bits hold.
    EXPECT_FALSE(texture->InitTexture(16384, 16384, 4, kTexInitNone, 5));
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Texture2DTest, NewPixelDataIsFilledAndMipsFollowTheDeviceSize)
{
    TextureHolder texture;
    ASSERT_TRUE(texture->InitTexture(100, 100, 4, kTexInitMipChain));
    // Halving 100 and rounding down gives 100, 50, 25, 12, 6, 3, 1: seven levels. The data has 4
    // bytes of padding behind them, which are filled with 0xCD like the rest.
    EXPECT_EQ(7, texture->GetMipmapCount());
    const SharedTextureData* data = texture->GetSharedTextureData();
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(size_t(CalculateImageMipMapSize(100, 100, 4, 7)) + 4, data->GetDataSize());
    for (size_t i = 0; i < data->GetDataSize(); ++i)
        ASSERT_EQ(0xCD, data->GetData()[i]) << i;

    // Without support for other sizes the device texture grows to 128, and the level count follows
    // it: 128 down to 1 is 8 levels. The data itself stays 100 wide, so the two widths must not be
    // mixed up.
    GetGraphicsCaps().npotSupport = 0;
    ASSERT_TRUE(texture->InitTexture(100, 100, 4, kTexInitMipChain));
    EXPECT_EQ(128, texture->GetGPUWidth());
    EXPECT_EQ(8, texture->GetMipmapCount());
    EXPECT_EQ(100, texture->GetDataWidth());

    // With 0 or 8 as the last argument the texture gets a single level despite the flag for a
    // chain. A full chain of 64 x 64 would have 7.
    ASSERT_TRUE(texture->InitTexture(64, 64, 4, kTexInitMipChain, 1, 0));
    EXPECT_EQ(1, texture->GetMipmapCount());
    ASSERT_TRUE(texture->InitTexture(64, 64, 4, kTexInitMipChain, 1, 8));
    EXPECT_EQ(1, texture->GetMipmapCount());
    EXPECT_EQ(0u, GetTextureDataPaddingBytes(12));
    EXPECT_EQ(4u, GetTextureDataPaddingBytes(4));
}

TEST_F(Texture2DTest, AReadableTextureUploadsItsOwnBytesAndKeepsThem)
{
    TextureHolder texture;
    FillGradient(*texture.texture, 256, 256);
    texture->Apply(false, false);
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(texture->GetOwnTextureID(), device->uploads[0].texture);
    EXPECT_EQ(256, device->uploads[0].width);
    EXPECT_EQ(3u, device->uploads[0].flags);
    // Same address, not just equal bytes: a size the device takes as it is goes up straight from
    // the shared record, without a copy in between.
    EXPECT_EQ(texture->GetSharedTextureData()->GetData(), device->lastUploadData);
    EXPECT_FALSE(texture->HasUnscaledCopy());
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(texture.texture, TextureIdMap::Find(texture->GetOwnTextureID()));
    EXPECT_FALSE(device->params.empty());
}

TEST_F(Texture2DTest, WithoutNonPowerOfTwoSupportScaledAndPaddedCopiesAreUploaded)
{
    GetGraphicsCaps().npotSupport = 0;
    TextureHolder texture;
    FillGradient(*texture.texture, 100, 60);
    texture->Apply(false, false);
    ASSERT_EQ(2u, device->uploads.size());
    // The two copies are told apart by id: the texture's own id gets the picture stretched to 128
    // x 64, the unscaled id gets it at its real size with the rest filled up.
    const RecordingTextureDevice::Upload* scaled = device->FindUpload(texture->GetOwnTextureID());
    const RecordingTextureDevice::Upload* padded = device->FindUpload(texture->GetUnscaledTextureID());
    ASSERT_NE(nullptr, scaled);
    ASSERT_NE(nullptr, padded);
    EXPECT_EQ(128, scaled->width);
    EXPECT_EQ(64, scaled->height);
    EXPECT_EQ(128, padded->width);
    EXPECT_EQ(64, padded->height);
    EXPECT_EQ(1u, padded->flags);
    // The padded copy keeps the texels at their place and repeats the edges.
    auto texel = [&](int x, int y) { return padded->bytes.data() + (y * 128 + x) * 4; };
    // The source ends at x = 99 and y = 59. Texel (127, 10) therefore repeats the red of (99, 10),
    // and texel (5, 63) repeats row 59 while keeping its own x of 5.
    EXPECT_EQ(99, texel(99, 10)[0]);
    EXPECT_EQ(99, texel(127, 10)[0]);
    EXPECT_EQ(59, texel(5, 63)[1]);
    EXPECT_EQ(5, texel(5, 63)[0]);
    EXPECT_TRUE(texture->HasUnscaledCopy());
    // Once a padded copy exists, GetTextureID answers with its id. The texel size still comes from
    // the 100 x 60 data, not from the 128 x 64 upload.
    EXPECT_EQ(texture->GetUnscaledTextureID(), texture->GetTextureID());
    EXPECT_FLOAT_EQ(1.0f / 100.0f, texture->GetTexelSize().x);
    EXPECT_FLOAT_EQ(1.0f / 60.0f, texture->GetTexelSize().y);
    EXPECT_EQ(texture.texture, TextureIdMap::Find(texture->GetUnscaledTextureID()));

    // Usage mode 6 is never resampled: the padded copy becomes the texture.
    TextureHolder lightmap;
    // The mode has to be set before Apply, which decides by it which copies to make.
    lightmap->SetUsageModeNoApply(6);
    FillGradient(*lightmap.texture, 100, 60);
    device->uploads.clear();
    lightmap->Apply(false, false);
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(lightmap->GetOwnTextureID(), device->uploads[0].texture);
    EXPECT_EQ(99, device->uploads[0].bytes[(10 * 128 + 120) * 4]);
    EXPECT_EQ(128, lightmap->GetGPUWidth());
    EXPECT_EQ(64, lightmap->GetGPUHeight());
    EXPECT_FALSE(lightmap->HasUnscaledCopy());
}

TEST_F(Texture2DTest, BlocksThatDoNotFillTheSizeTakeTheCopyPath)
{
    TextureHolder texture;
    // 30 is not a multiple of 4, so the blocks cover 32 x 32 texels. That sends the texture down
    // the copy path even though the device accepts a size of 30, as the width of the scaled copy
    // shows.
    ASSERT_TRUE(texture->InitTexture(30, 30, 10));
    SharedTextureData* data = texture->GetSharedTextureData();
    // Every block a solid colour: colour 0 red, all indices 0.
    for (size_t i = 0; i + 8 <= data->GetDataSize(); i += 8)
    {
        const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
        memcpy(data->GetData() + i, block, 8);
    }
    texture->Apply(false, false);
    const RecordingTextureDevice::Upload* scaled = device->FindUpload(texture->GetOwnTextureID());
    const RecordingTextureDevice::Upload* padded = device->FindUpload(texture->GetUnscaledTextureID());
    ASSERT_NE(nullptr, scaled);
    ASSERT_NE(nullptr, padded);
    EXPECT_EQ(4, scaled->format);
    EXPECT_EQ(30, scaled->width);
    EXPECT_EQ(255, scaled->bytes[0]);
    EXPECT_EQ(10, padded->format);
    EXPECT_EQ(32, padded->width);
    // 30 texels already take 8 blocks: the padded copy holds the same blocks.
    ASSERT_EQ(size_t(8 * 8 * 8), padded->bytes.size());
    EXPECT_EQ(0, memcmp(padded->bytes.data(), data->GetData(), padded->bytes.size()));
}

TEST_F(Texture2DTest, ApplyMakingTheTextureUnreadableDropsTheCopyForGood)
{
    TextureHolder texture;
    FillGradient(*texture.texture, 16, 16);
    // The second argument gives up the CPU copy after the upload. With no bytes left to upload
    // again, a later change of the limit must leave this device texture alone: deleting it would
    // lose the picture.
    texture->Apply(false, true);
    EXPECT_EQ(1u, device->uploads.size());
    EXPECT_FALSE(texture->HasPixelData());
    EXPECT_FALSE(texture->GetIsReadable());
    EXPECT_FALSE(texture->IsReloadable());
    Texture::SetMasterTextureLimit(1, true);
    EXPECT_EQ(1u, device->uploads.size());
    EXPECT_TRUE(device->deleted.empty());

    // A readable one is unloaded and uploaded again; the same limit does nothing.
    TextureHolder readable;
    FillGradient(*readable.texture, 16, 16, kTexInitMipChain);
    readable->Apply(false, false);
    device->uploads.clear();
    // 16 >> 2 = 4 would be too small, so the reload starts at the level of width 8. The old device
    // texture is deleted once on the way. The unreadable texture from above is still alive and
    // adds no upload.
    Texture::SetMasterTextureLimit(2, true);
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(8, device->uploads[0].width);
    EXPECT_EQ(1u, device->deleted.size());
    Texture::SetMasterTextureLimit(2, true);
    EXPECT_EQ(1u, device->uploads.size());
}

// The lambda passed as the callback captures nothing, so its count lives at file scope. The test
// sets it to zero before use.
static int s_TexturesReloadedCount = 0;

// A lost context's reload uploads every texture again and tells whoever built on
// them (the sprites), as a new master limit does.
TEST_F(Texture2DTest, ADeviceReloadUploadsEveryTextureAgainAndTellsItsCallback)
{
    s_TexturesReloadedCount = 0;
    Texture::SetTexturesReloadedCallback([] { ++s_TexturesReloadedCount; });
    TextureHolder readable;
    FillGradient(*readable.texture, 16, 16);
    readable->Apply(false, false);
    device->uploads.clear();

    // The argument decides what is reloaded: 4 includes the textures, 1 does not, and then the
    // callback is not called either.
    ReloadGraphicsResources(4);
    ASSERT_EQ(1u, device->uploads.size());
    EXPECT_EQ(readable->GetTextureID(), device->uploads[0].texture);
    EXPECT_EQ(1, s_TexturesReloadedCount);
    ReloadGraphicsResources(1);
    EXPECT_EQ(1u, device->uploads.size());
    EXPECT_EQ(1, s_TexturesReloadedCount);

    Texture::SetMasterTextureLimit(1, true);
    EXPECT_EQ(2u, device->uploads.size());
    EXPECT_EQ(2, s_TexturesReloadedCount);
    // The callback is registered for the class, not for one texture, so it is removed before the
    // test ends.
    Texture::SetTexturesReloadedCallback(nullptr);
}

TEST_F(Texture2DTest, ApplyRebuildsMipsOfUncompressedData)
{
    TextureHolder texture;
    TextureLogCapture log;
    ASSERT_TRUE(texture->InitTexture(4, 4, 4, kTexInitMipChain));
    // Overwrites the 64 bytes of level 0; the rest still holds the 0xCD fill, which is 205.
    // Reading 200 from level 2, the single last texel of the chain, shows that it was rebuilt from
    // level 0.
    memset(texture->GetSharedTextureData()->GetData(), 200, 4 * 4 * 4);
    texture->Apply(true, false);
    ImageReference level;
    ASSERT_TRUE(texture->GetImageReference(level, 0, 2));
    EXPECT_EQ(200, level.GetImageData()[0]);

    ASSERT_TRUE(texture->InitTexture(8, 8, 12, kTexInitMipChain));
    // Apply leaves the mips of a compressed texture alone without a message. The complaint comes
    // from calling RebuildMipMap directly, as the next two lines show.
    texture->Apply(true, false);
    EXPECT_EQ(0, log.Count("Rebuilding mipmaps of compressed textures is not supported"));
    texture->RebuildMipMap();
    EXPECT_EQ(1, log.Count("Rebuilding mipmaps of compressed textures is not supported"));
}

TEST_F(Texture2DTest, RawDataFillsOneImage)
{
    TextureHolder texture;
    ASSERT_TRUE(texture->InitTexture(2, 2, 4));
    std::vector<uint8_t> bytes(20, 9);
    // One 2 x 2 image is 16 bytes. With 15 the call is refused and nothing is written; with 20 it
    // succeeds and takes the first 16.
    EXPECT_FALSE(texture->LoadRawTextureData(bytes.data(), 15));
    EXPECT_EQ(0xCD, texture->GetSharedTextureData()->GetData()[0]);
    EXPECT_TRUE(texture->LoadRawTextureData(bytes.data(), 20));
    EXPECT_EQ(9, texture->GetSharedTextureData()->GetData()[15]);
    // Only one image was copied: the padding keeps its fill.
    EXPECT_EQ(0xCD, texture->GetSharedTextureData()->GetData()[16]);

    ASSERT_TRUE(texture->InitTexture(8, 8, 28));
    // Crunched data has no size that follows from width and height, so 13 bytes are accepted and
    // the record's image size becomes 13. The bytes are not unpacked at this point.
    EXPECT_TRUE(texture->LoadRawTextureData(bytes.data(), 13));
    EXPECT_EQ(13u, texture->GetSharedTextureData()->m_ImageSize);
}

TEST_F(Texture2DTest, SharedDataIsCopiedBeforeAWrite)
{
    TextureHolder first;
    TextureHolder second;
    FillGradient(*first.texture, 4, 4);
    ASSERT_TRUE(second->InitTexture(4, 4, 4));
    SharedTextureData* data = first->GetSharedTextureData();
    ASSERT_TRUE(second->ShareTextureData(data));
    EXPECT_EQ(2, data->GetRefCount());
    ImageReference level;
    // Asking for a writable reference is what splits the shared record: the second texture gets
    // its own copy before the write, and the count of the first record falls from 2 back to 1.
    ASSERT_TRUE(second->GetWritableImageReference(level, 0, 0));
    level.GetImageData()[0] = 77;
    EXPECT_EQ(0, first->GetSharedTextureData()->GetData()[0]);
    EXPECT_NE(data, second->GetSharedTextureData());
    EXPECT_EQ(1, data->GetRefCount());
    // Unsharing a record held once copies nothing.
    first->UnshareTextureData();
    EXPECT_EQ(data, first->GetSharedTextureData());

    TextureHolder other;
    ASSERT_TRUE(other->InitTexture(8, 4, 4));
    // The record describes 4 x 4 texels and this texture is 8 x 4, so sharing is refused.
    EXPECT_FALSE(other->ShareTextureData(data));
}

TEST_F(Texture2DTest, TheStoredFormRoundTripsAndAReleasedCopyWritesNothing)
{
    TextureHolder texture;
    FillGradient(*texture.texture, 8, 4, kTexInitMipChain);
    texture->GetSettings().m_WrapU = 1;
    texture->SetStoredColorSpaceNoApply(1);
    const std::vector<uint8_t> bytes = WriteStoredObject(*texture.texture);

    TextureHolder read;
    ReadStoredObject(*read.texture, bytes);
    EXPECT_EQ(8, read->GetDataWidth());
    EXPECT_EQ(4, read->GetDataHeight());
    EXPECT_EQ(4, read->GetMipmapCount());
    EXPECT_EQ(1, read->GetSettings().m_WrapU);
    EXPECT_EQ(1, read->GetStoredColorSpace());
    ASSERT_TRUE(read->HasPixelData());
    EXPECT_EQ(0, memcmp(read->GetSharedTextureData()->GetData(), texture->GetSharedTextureData()->GetData(),
        size_t(texture->GetSharedTextureData()->GetImagesSize())));
    // Writing the read object again must give the same bytes, which also covers fields that the
    // checks above do not name.
    EXPECT_EQ(bytes, WriteStoredObject(*read.texture));

    texture->Apply(false, true);
    TextureHolder empty;
    // After the CPU copy is released the object is stored as an empty texture, with a width of 0
    // and 1 level, rather than with numbers that no bytes stand behind.
    ReadStoredObject(*empty.texture, WriteStoredObject(*texture.texture));
    EXPECT_EQ(0, empty->GetDataWidth());
    EXPECT_EQ(1, empty->GetMipmapCount());
}

// A stored byte count beyond the record the numbers describe is skipped, not read
// past the record's end; numbers that do not describe one another drop the data too.
TEST_F(Texture2DTest, AByteCountPastTheRecordDropsThePixelData)
{
    TextureHolder texture;
    FillGradient(*texture.texture, 4, 4);
    const std::vector<uint8_t> stored = WriteStoredObject(*texture.texture);
    // Offsets behind the empty name and the two fallback fields.
    const size_t completeSizeOffset = 4 + 8 + 8;
    const size_t imageCountOffset = 4 + 8 + 24;
    int32_t value = 0;
    // Confirms the offsets before they are used: 64 is the size of one 4 x 4 image of 4-byte
    // texels, and 1 is the image count. A changed layout stops the test here instead of patching
    // the wrong field.
    memcpy(&value, stored.data() + completeSizeOffset, 4);
    ASSERT_EQ(64, value);
    memcpy(&value, stored.data() + imageCountOffset, 4);
    ASSERT_EQ(1, value);
    // With no images the record would hold just its 4 bytes of padding, while 64 are stored. In
    // the second row a stated size of 8 contradicts 4 x 4 texels of 4 bytes.
    const struct
    {
        size_t offset;
        int32_t value;
        const char* message;
    } cases[] = {
        {imageCountOffset, 0, "more than its record of 4 bytes holds: the pixel data is dropped."},
        {completeSizeOffset, 8, "stores a size, format and mip count that do not describe its pixel data"},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = stored;
        memcpy(bytes.data() + c.offset, &c.value, 4);
        TextureLogCapture log;
        TextureHolder read;
        ReadStoredObject(*read.texture, bytes);
        EXPECT_FALSE(read->HasPixelData());
        EXPECT_EQ(1, log.Count(c.message)) << c.offset;
        // The stream position stayed right: the stream data after the bytes was read.
        EXPECT_EQ(0u, read->GetStreamData().size);
    }
}

// The most the allocators behind the pixel data's labels grew above what they held
// when the watch began.
class TextureMemoryWatch
{
public:
    // Two labels can lead to the same allocator, so an allocator already in the list is skipped.
    // The values at this moment are the baseline: construct the watch right before the work to be
    // measured.
    TextureMemoryWatch()
    {
        for (MemoryLabel label : {kMemTexture, kMemTextureCache})
        {
            BaseAllocator* allocator = GetMemoryManager().GetAllocator(label);
            if (allocator != nullptr && std::none_of(m_Watched.begin(), m_Watched.end(), [&](const Watched& w) { return w.allocator == allocator; }))
                m_Watched.push_back({allocator, allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize()});
        }
    }
    size_t Growth() const
    {
        size_t growth = 0;
        for (const Watched& watched : m_Watched)
        {
            const size_t now = watched.allocator->GetAllocatedMemorySize();
            const size_t peak = watched.allocator->GetPeakAllocatedMemorySize();
            // The sizes are unsigned, so the comparison comes first; after a net release the
            // difference would wrap to a huge number.
            growth = std::max(growth, now > watched.allocated ? now - watched.allocated : 0);
            // The peak also catches memory that was taken and given back during the work. It
            // counts only if it rose since the watch began, as an older peak says nothing about
            // this work. With 100 allocated and a peak of 150 at the start, a later peak of 400
            // means a growth of 300.
            if (peak > watched.peak)
                growth = std::max(growth, peak - watched.allocated);
        }
        return growth;
    }
    size_t Count() const { return m_Watched.size(); }

private:
    struct Watched
    {
        BaseAllocator* allocator;
        size_t allocated;
        size_t peak;
    };
    std::vector<Watched> m_Watched;
};

// A small record that states a large texture reserves what it holds: what a record
// reserves is backed by its stored bytes, or by a stream of that size. Texture2D and
// Cubemap read the same fields.
TEST_F(Texture2DTest, ASmallRecordStatingALargeTextureCostsWhatItHolds)
{
    // 2048 is 2 to the power 11, so the full chain has 12 levels. At 4 bytes a texel it takes
    // 22369620 bytes, far above the 64 KB allowed to a dropped record.
    constexpr int32_t kSize = 2048;
    constexpr int32_t kMips = 12;
    const uint64_t levelChain = CalculateImageMipMapSize(kSize, kSize, 4, kMips);
    auto lyingRecord = [&](bool cube, uint32_t storedBytes, uint32_t streamSize, const char* streamPath) {
        return RestatedRecord(cube, {kSize, kSize, int32_t(levelChain), 4, kMips}, std::vector<uint8_t>(storedBytes, 0xCD), streamSize,
            streamPath);
    };

    const uint64_t cubeBytes = 6 * levelChain;
    // Pixel data is kept in one row: the stream has the full size and a path. Too few stored
    // bytes, a smaller stream, or a full size without a path all lead to a drop. A cube needs six
    // chains, and the bytes of one small face do not come near that.
    const struct
    {
        const char* name;
        bool cube;
        uint32_t storedBytes;
        uint32_t streamSize;
        const char* streamPath;
        uint64_t heldBytes; // what the record's bytes or stream back; 0: the record is dropped
    } cases[] = {
        {"sixteen stored bytes", false, 16, 0, "", 0},
        {"no stored bytes, readable", false, 0, 0, "", 0},
        {"a stream smaller than the record", false, 0, 4096, "texture.resS", 0},
        {"a stream missing its path", false, 0, uint32_t(levelChain), "", 0},
        {"a stream of the record's size", false, 0, uint32_t(levelChain), "texture.resS", levelChain},
        {"a cube of 16 stored bytes", true, 16, 0, "", 0},
        {"a cube without stored bytes", true, 0, 0, "", 0},
        {"a cube of one face's bytes", true, 64, 0, "", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = lyingRecord(c.cube, c.storedBytes, c.streamSize, c.streamPath);
        TextureLogCapture log;
        TextureHolder plain;
        Cubemap* cube = c.cube ? NewTextureTestObject<Cubemap>() : nullptr;
        Texture2D& read = c.cube ? *cube : *plain.texture;
        // Starts after the record and the objects exist, so their own memory is not counted. The
        // check that follows matters because a watch without allocators would report no growth
        // whatever the read did.
        const TextureMemoryWatch watch;
        ASSERT_GT(watch.Count(), 0u);
        ReadStoredObject(read, bytes);
        // The stated size and the streaming info are read in both outcomes; a drop concerns the
        // pixels alone.
        EXPECT_EQ(kSize, read.GetDataWidth());
        EXPECT_EQ(c.streamSize, read.GetStreamData().size);
        if (c.heldBytes == 0)
        {
            EXPECT_LT(watch.Growth(), size_t(64) << 10);
            EXPECT_FALSE(read.HasPixelData());
            EXPECT_EQ(1, log.Count(FormatString("fewer than its record of %llu bytes needs: the pixel data is dropped.",
                             static_cast<unsigned long long>(c.cube ? cubeBytes : levelChain))
                                     .c_str()));
        }
        else
        {
            ASSERT_TRUE(read.HasPixelData());
            EXPECT_GE(read.GetSharedTextureData()->GetDataSize(), c.heldBytes);
            EXPECT_TRUE(log.Messages().empty());
        }
        if (cube != nullptr)
            DeleteObject(cube);
    }
}

TEST_F(Texture2DTest, ReleasingTheIdClearsItEverywhere)
{
    TextureHolder texture;
    const int32_t id = texture->GetOwnTextureID();
    ShaderPropertySheet& globals = GetDefaultPassContextPtr()->properties;
    globals.SetTextureID(FastPropertyName("_Global").index, id, kTexDim2D, 0);
    // Inserting null for a known id does not replace the entry, as the lookup below still finds
    // the texture.
    TextureIdMap::Insert(id, texture.texture);
    TextureIdMap::Insert(id, nullptr);
    EXPECT_EQ(texture.texture, TextureIdMap::Find(id));
    // One call has to clear four places: the texture's own id, the id map, the global shader
    // property that still refers to the id, and the device, which gets the id back.
    texture->ReleaseTextureID();
    EXPECT_EQ(0, texture->GetOwnTextureID());
    EXPECT_EQ(nullptr, TextureIdMap::Find(id));
    EXPECT_EQ(0, globals.GetTextureEntry(globals.FindProperty(FastPropertyName("_Global").index, kShaderPropTexture)).textureID);
    ASSERT_FALSE(device->freed.empty());
    EXPECT_EQ(id, device->freed.back());

    device->names.clear();
    texture->SetName("a");
    texture->SetName("a");
    EXPECT_TRUE(device->names.empty()); // no id left to name
}

TEST_F(Texture2DTest, RenamingNamesTheDeviceTextureOnce)
{
    TextureHolder texture;
    texture->SetName("wall");
    // The same name again is not passed on, so the device sees one call, recorded as the id, a
    // colon and the name.
    texture->SetName("wall");
    ASSERT_EQ(1u, device->names.size());
    EXPECT_EQ(std::to_string(texture->GetOwnTextureID()) + ":wall", device->names[0]);
}

TEST_F(Texture2DTest, SizeHelpersFollowTheDevice)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // For DXT1, 30 is rounded up to whole blocks, 32; format 4 keeps 30. With restricted support
    // the second argument matters: false keeps 30, true goes to the next power of two, 32. When
    // compressed formats are excluded from that support, 36 grows to 64 although it is made of
    // whole blocks.
    EXPECT_EQ(32, GetGPUTextureSize(30, true, 10));
    EXPECT_EQ(30, GetGPUTextureSize(30, true, 4));
    caps.npotSupport = 1;
    EXPECT_EQ(30, GetGPUTextureSize(30, false, 4));
    EXPECT_EQ(32, GetGPUTextureSize(30, true, 4));
    caps.npotRestrictedExcludesCompressed = true;
    EXPECT_EQ(64, GetGPUTextureSize(36, false, 10));
    // 100 x 60 is 50 x 30 at level 1, still wider than 32, and 25 x 15 at level 2. A texture
    // already smaller than the target gives level 0.
    EXPECT_EQ(2, CalculateMipLevelForTargetSize(100, 60, 32, 32));
    EXPECT_EQ(0, CalculateMipLevelForTargetSize(16, 16, 64, 64));

    uint8_t words[4] = {1, 2, 3, 4};
    // Format 7 is swapped in units of two bytes, so 1 2 3 4 becomes 2 1 4 3. The second call, with
    // format 20, must leave the result as it is.
    SwapTextureDataEndianness(7, words, 4);
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3}), std::vector<uint8_t>(words, words + 4));
    SwapTextureDataEndianness(20, words, 4);
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3}), std::vector<uint8_t>(words, words + 4));

    TextureHolder texture;
    ASSERT_TRUE(texture->InitTexture(256, 64, 4, kTexInitMipChain, 1, 3));
    // The count follows the longer side: 256 down to 1 is 9 levels. Without the chain flag it is
    // 1.
    EXPECT_EQ(9, texture->CountMipmaps());
    ASSERT_TRUE(texture->InitTexture(256, 64, 4));
    EXPECT_EQ(1, texture->CountMipmaps());
}

// A stored bool byte of any value reads as true, without loading an invalid bool.
TEST_F(Texture2DTest, StoredBoolBytesOfAnyValueReadAsTrue)
{
    TextureHolder texture;
    FillGradient(*texture.texture, 4, 4);
    // Makes the stored byte 0, so the check below shows that the offset hits the readable flag,
    // and a true after reading can come only from the patched 221.
    texture->SetIsReadable(false);
    std::vector<uint8_t> bytes = WriteStoredObject(*texture.texture);
    const size_t readableOffset = 4 + 8 + 20;
    ASSERT_EQ(0, bytes[readableOffset]);
    bytes[readableOffset] = 221;
    bytes[4 + 4] = 9; // m_DownscaleFallback
    TextureHolder read;
    ReadStoredObject(*read.texture, bytes);
    EXPECT_TRUE(read->GetIsReadable());
    EXPECT_TRUE(read->GetDownscaleFallback());
    EXPECT_EQ(4, read->GetDataWidth());
}

// A chain stored where the device had no non-power-of-two sizes counts the levels of
// the grown size (100 × 60 as 128 × 64: 8); a device that takes 100 × 60 as it is can
// hold only that size's 7 levels, and asking it for 8 leaves it without storage.
TEST_F(Texture2DTest, AnUploadAsksForNoMoreLevelsThanTheUploadedSizeHas)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t npot = caps.npotSupport;
    caps.npotSupport = 0;
    TextureHolder texture;
    ASSERT_TRUE(texture->InitTexture(100, 60, 4, kTexInitMipChain));
    ASSERT_EQ(8, texture->GetMipmapCount());
    // The order matters: the chain is counted while the cap is 0, and the cap is restored before
    // the upload. The data then states 8 levels, while 100, 50, 25, 12, 6, 3, 1 allows 7.
    caps.npotSupport = npot;
    texture->UploadTexture(false);
    const RecordingTextureDevice::Upload* upload = device->FindUpload(texture->GetOwnTextureID());
    ASSERT_NE(nullptr, upload);
    EXPECT_EQ(100, upload->width);
    EXPECT_EQ(7, upload->mipCount);
}
