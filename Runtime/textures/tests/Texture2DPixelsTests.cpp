/*
 * Checks reading and writing texture pixels on the CPU, along with the calls that replace a
 * texture's data: resizing, compressing and copying into another record. A test builds a small
 * texture in a holder that deletes it, writes through one call and reads back through another, so
 * that a misplaced texel shows up. Texels are numbered row by row, y * width + x. Refused calls
 * are checked by the text they log and by what they leave in the buffers. Formats are given as
 * numbers: 3 is RGB24, 4 RGBA32, 10 DXT1, 12 DXT5 and 28 crunched DXT1.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/objects/Object.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Owns one texture for the length of a scope. The destructor also runs when a failing ASSERT
// leaves the test early, so the object is deleted then too. Build a holder in place and do not
// copy it, as two copies would delete the same texture.
struct PixelTexture
{
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ~PixelTexture() { DeleteObject(texture); }
    Texture2D* operator->() { return texture; }
};

using Texture2DPixelsTest = TextureDeviceTest;
} // namespace

TEST_F(Texture2DPixelsTest, SinglePixelsWrapOrClampByTheTexturesWrapModes)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(4, 4, 4));
    std::vector<ColorRGBA32> texels(16);
    // Red is ten times the texel's index, so a read names the texel it came from. The largest
    // value, 15 * 10 = 150, still fits a byte.
    for (int i = 0; i < 16; ++i)
        texels[size_t(i)] = ColorRGBA32{uint8_t(i * 10), 0, 0, 255};
    texture->SetAllPixels32(0, texels.data(), 16);
    // At x = -1 in a row of 4, repeat gives texel 3, while clamp and mirror both give texel 0. In
    // the last case 5 wraps to 1 and 6 wraps to 2, which is texel 2 * 4 + 1 = 9.
    const struct
    {
        int32_t wrap;
        int32_t x, y;
        int texel;
    } cases[] = {{kTexWrapRepeat, -1, 0, 3}, {kTexWrapClamp, -1, 0, 0}, {kTexWrapMirror, -1, 0, 0}, {kTexWrapRepeat, 5, 6, 9}};
    for (const auto& c : cases)
    {
        texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = c.wrap;
        EXPECT_NEAR(float(c.texel * 10) / 255.0f, texture->GetPixel(0, c.x, c.y).r, 1e-4f) << c.wrap << " " << c.x;
    }
    TextureLogCapture log;
    // The texture was made with one level, so level 1 does not exist: the read gives white and
    // logs the valid range, 0 - 0.
    EXPECT_EQ(1.0f, texture->GetPixel(1, 0, 0).g);
    EXPECT_EQ(1, log.Count("GetPixel called on an undefined image (valid values are 0 - 0"));

    PixelTexture empty;
    // This texture never went through InitTexture. Both reads give white, but the message is
    // logged once, so reads in a loop do not repeat it.
    EXPECT_EQ(1.0f, empty->GetPixel(0, 0, 0).r);
    EXPECT_EQ(1.0f, empty->GetPixel(0, 0, 0).r);
    EXPECT_EQ(1, log.Count("has no data"));
}

TEST_F(Texture2DPixelsTest, Pixels32RoundTripAndRefuseShortBuffers)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(8, 4, 3, kTexInitMipChain));
    std::vector<ColorRGBA32> colors(32, ColorRGBA32{10, 20, 30, 255});
    colors[5] = ColorRGBA32{200, 100, 50, 255};
    TextureLogCapture log;
    // 8 x 4 needs 32 colours, so 31 is one short and refused. The same limit holds for the read
    // further down.
    texture->SetAllPixels32(0, colors.data(), 31);
    EXPECT_EQ(1, log.Count("SetPixels32 called with invalid number of pixels in the array"));
    texture->SetAllPixels32(0, colors.data(), 32);
    std::vector<ColorRGBA32> read(32);
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 32));
    EXPECT_EQ(200, read[5].r);
    EXPECT_EQ(30, read[0].b);
    EXPECT_FALSE(texture->GetPixels32(0, read.data(), 31));
    EXPECT_EQ(1, log.Count("GetPixels32 failed: insufficent pixel buffer size (31), must be at least 8 x 4"));

    // Compressed levels below the block size still come back whole blocks.
    PixelTexture compressed;
    ASSERT_TRUE(compressed->InitTexture(256, 256, 12, kTexInitMipChain));
    // Level 8 of a 256 x 256 chain is 256 >> 8 = 1 texel wide and high, but DXT5 stores it as one
    // 4 x 4 block, so the caller's buffer needs 16 colours. A buffer of 1, enough for the level's
    // own texel, is refused.
    std::vector<ColorRGBA32> block(16);
    ASSERT_TRUE(compressed->GetPixels32(8, block.data(), 16));
    EXPECT_FALSE(compressed->GetPixels32(8, block.data(), 1));
    EXPECT_EQ(1, log.Count("GetPixels32 failed: insufficent pixel buffer size (1), must be at least 4 x 4"));
}

TEST_F(Texture2DPixelsTest, SetPixelEncodesLevelZeroAndRefusesBlockFormats)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(4, 4, 5));
    texture->GetSettings().m_WrapU = kTexWrapClamp;
    // Texel (1, 2) is index 2 * 4 + 1 = 9 in the read below. Green 0.5 is 127.5 of 255 and is
    // stored as 128; the alpha of 2 is cut to 1 before it is encoded.
    texture->SetPixel(0, 1, 2, ColorRGBA(1.0f, 0.5f, 0.0f, 2.0f));
    // Clamped to the edge texel: (9, 0) writes (3, 0).
    texture->SetPixel(0, 9, 0, ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    std::vector<ColorRGBA32> read(16);
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 16));
    EXPECT_EQ(255, read[9].r);
    EXPECT_EQ(128, read[9].g);
    EXPECT_EQ(255, read[9].a) << "clamped to 1";
    EXPECT_EQ(255, read[3].g);

    TextureLogCapture log;
    texture->SetPixel(2, 0, 0, ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(1, log.Count("SetPixel called on an undefined image (valid values are 0 - 0"));
    PixelTexture dxt1;
    ASSERT_TRUE(dxt1->InitTexture(8, 8, 10));
    // Sixteen DXT1 texels share one block, so a single texel has no bytes of its own to write. The
    // call is refused with a message.
    dxt1->SetPixel(0, 0, 0, ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(1, log.Count("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"));
}

TEST_F(Texture2DPixelsTest, BilinearReadsMixTheFourTexelsWithoutAHalfTexelOffset)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(2, 2, 4));
    const ColorRGBA32 texels[4] = {{0, 0, 0, 255}, {100, 0, 0, 255}, {0, 200, 0, 255}, {40, 80, 255, 255}};
    texture->SetAllPixels32(0, texels, 4);
    // 0.5 * 2 = 1.0 falls exactly on texel (1, 1), so the other three weigh nothing. With a
    // half-texel offset the four would mix evenly and red would be (0 + 100 + 0 + 40) / 4 = 35
    // instead of 40.
    const ColorRGBA centre = texture->GetPixelBilinear(0, 0.5f, 0.5f);
    EXPECT_NEAR(40.0f / 255.0f, centre.r, 1e-5f) << "texel (1, 1) alone";
    EXPECT_NEAR(1.0f, centre.b, 1e-5f);
    // A quarter of the way into texel 0 along x, repeat wrap: 3/4 of (0, 0) and 1/4 of (1, 0).
    EXPECT_NEAR(25.0f / 255.0f, texture->GetPixelBilinear(0, 0.125f, 0.0f).r, 1e-5f);

    TextureLogCapture log;
    EXPECT_EQ(1.0f, texture->GetPixelBilinear(-1, 0.0f, 0.0f).r);
    EXPECT_EQ(1, log.Count("GetPixelBilinear called on an undefined image (valid values are 0 - 0"));
}

TEST_F(Texture2DPixelsTest, FloatBlocksWriteAndReadOneLevelAndCheckMipAndImage)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(8, 8, 20, kTexInitMipChain));
    std::vector<ColorRGBA> block(6, ColorRGBA(0.25f, 2.5f, -1.0f, 1.0f));
    // The last colour of the 3 x 2 block. Written from (1, 1) it lands at (1 + 2, 1 + 1) = (3, 2),
    // so its own values show a slip in either direction.
    block[5] = ColorRGBA(0.75f, 0.0f, 0.0f, 0.5f);
    texture->SetPixels(1, 1, 3, 2, 6, block.data(), 1, 0);
    std::vector<ColorRGBA> read(16);
    ASSERT_TRUE(texture->GetPixels(0, 0, 4, 4, 1, read.data(), 0));
    EXPECT_EQ(2.5f, read[5].g) << "float formats keep values past 1";
    EXPECT_EQ(0.75f, read[2 * 4 + 3].r);
    EXPECT_EQ(0.5f, read[2 * 4 + 3].a);
    std::vector<ColorRGBA32> read32(2);
    // Reads (2, 2) and (3, 2) of mip 1, so the second colour is the marked one: 0.75 * 255 =
    // 191.25, stored as 191.
    ASSERT_TRUE(texture->GetPixels32Block(2, 2, 2, 1, 1, read32.data(), 0));
    EXPECT_EQ(191, read32[1].r);

    TextureLogCapture log;
    // Rows differ from a valid call in one point, except the first: its width of 0 ends the call
    // before the wrong mip and image are looked at, so nothing is logged. In the others 2 x 2
    // needs 4 colours and gets 3, 7 + 2 passes the width of 8, and an 8 x 8 chain has levels 0 to
    // 3, so 4 is one too many.
    const struct
    {
        int32_t x, width, height, count, mip, image;
        const char* message;
    } refusals[] = {
        {0, 0, 4, 0, 9, 5, nullptr},
        {0, -1, 1, 1, 0, 0, "Width and height must be positive"},
        {0, 2, 2, 3, 0, 0, "Array size must be at least width*height"},
        {7, 2, 1, 2, 0, 0, "Texture rectangle is out of bounds"},
        {0, 1, 1, 1, 4, 0, "Invalid mip level"},
        {0, 1, 1, 1, 0, 1, "SetPixels called on an undefined image (valid values are 0 - 0"},
    };
    std::vector<ColorRGBA> colors(4, ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    for (const auto& r : refusals)
    {
        log.Clear();
        texture->SetPixels(r.x, 0, r.width, r.height, r.count, colors.data(), r.mip, r.image);
        if (r.message == nullptr)
            EXPECT_TRUE(log.Messages().empty()) << "a width of 0 does nothing";
        else
            EXPECT_EQ(1, log.Count(r.message)) << r.message;
    }
    ASSERT_TRUE(texture->GetPixels(0, 0, 4, 4, 1, read.data(), 0));
    EXPECT_EQ(0.25f, read[5].r) << "no refusal wrote";
    // Reads follow the same order as writes: a width of 0 succeeds although mip 9 and image 3 do
    // not exist.
    EXPECT_TRUE(texture->GetPixels(0, 0, 0, 4, 9, read.data(), 3)) << "an empty block reads at once";
    log.Clear();
    EXPECT_FALSE(texture->GetPixels(0, 0, 1, 1, 0, read.data(), 1));
    EXPECT_EQ(1, log.Count("GetPixels called on an undefined image (valid values are 0 - 0"));
    EXPECT_FALSE(texture->GetPixels32Block(0, 0, 1, 1, -1, read32.data(), 0));
    EXPECT_EQ(1, log.Count("Invalid mip level"));
}

TEST_F(Texture2DPixelsTest, WritesUnshareTheDataSoOnlyTheWriterChanges)
{
    const ColorRGBA white[1] = {ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f)};
    const ColorRGBA32 red[2] = {{255, 0, 0, 255}, {255, 0, 0, 255}};
    // Three ways to write, called through one signature: both colour arrays are passed and a row
    // uses the one its method takes. The lambdas capture nothing, which is what lets them convert
    // to plain function pointers.
    const struct
    {
        const char* name;
        void (*write)(Texture2D&, const ColorRGBA*, const ColorRGBA32*);
    } writes[] = {
        {"SetPixels", [](Texture2D& t, const ColorRGBA* c, const ColorRGBA32*) { t.SetPixels(0, 0, 1, 1, 1, c, 0, 0); }},
        {"SetPixel", [](Texture2D& t, const ColorRGBA* c, const ColorRGBA32*) { t.SetPixel(0, 2, 2, c[0]); }},
        {"SetBlockOfPixels32", [](Texture2D& t, const ColorRGBA*, const ColorRGBA32* c) { t.SetBlockOfPixels32(1, 1, 2, 1, 0, c); }},
    };
    for (const auto& w : writes)
    {
        PixelTexture writer;
        PixelTexture other;
        ASSERT_TRUE(writer->InitTexture(4, 4, 4));
        const std::vector<ColorRGBA32> grey(16, ColorRGBA32{90, 90, 90, 255});
        writer->SetAllPixels32(0, grey.data(), 16);
        // Acquiring adds a reference that this test must give back. It does so after the second
        // texture has taken its own, which leaves the two textures as the holders, the state a
        // write has to split.
        SharedTextureData* shared = writer->AcquireSharedTextureData();
        ASSERT_TRUE(other->ShareTextureData(shared));
        shared->Release();

        w.write(*writer.texture, white, red);
        EXPECT_NE(writer->GetSharedTextureData(), other->GetSharedTextureData()) << w.name;
        std::vector<ColorRGBA32> read(16);
        ASSERT_TRUE(other->GetPixels32(0, read.data(), 16));
        for (const ColorRGBA32& texel : read)
            ASSERT_EQ(90, texel.r) << w.name;
        ASSERT_TRUE(writer->GetPixels32(0, read.data(), 16));
        // The three writes touch texel 0, texel 2 * 4 + 2 = 10 and texel 1 * 4 + 1 = 5. The
        // largest red of the three is 255 if the write arrived and 90 if it did not.
        EXPECT_EQ(255, std::max({read[0].r, read[10].r, read[5].r})) << w.name << " wrote the writer";
    }
}

TEST_F(Texture2DPixelsTest, BlocksOf32BitColoursLandAtTheirPlaceOrNotAtAll)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(4, 4, 3, kTexInitMipChain));
    const std::vector<ColorRGBA32> black(16, ColorRGBA32{0, 0, 0, 255});
    texture->SetAllPixels32(0, black.data(), 16);
    const ColorRGBA32 block[4] = {{10, 20, 30, 255}, {11, 21, 31, 255}, {12, 22, 32, 255}, {13, 23, 33, 255}};
    // From (2, 1) the first colour lands at (2, 1) and the last at (3, 2). Texel (1, 1), just left
    // of the block, must stay black.
    texture->SetBlockOfPixels32(2, 1, 2, 2, 0, block);
    std::vector<ColorRGBA32> read(16);
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 16));
    EXPECT_EQ(10, read[1 * 4 + 2].r);
    EXPECT_EQ(23, read[2 * 4 + 3].g);
    EXPECT_EQ(0, read[1 * 4 + 1].r);

    TextureLogCapture log;
    // Three blocks that do not fit: 3 + 2 passes the width of 4, x is negative, and level 1 is 2
    // texels wide while the block is 3. Nothing is cut to fit, so texel (3, 0), which lies inside
    // the texture, stays black too.
    texture->SetBlockOfPixels32(3, 0, 2, 1, 0, block);
    texture->SetBlockOfPixels32(-1, 0, 1, 1, 0, block);
    texture->SetBlockOfPixels32(0, 0, 3, 1, 1, block);
    EXPECT_EQ(3, log.Count("SetPixels32 called with invalid number of pixels in the array"));
    texture->SetBlockOfPixels32(0, 0, 0, 1, 0, block);
    EXPECT_EQ(3, int(log.Messages().size())) << "an empty block says nothing";
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 16));
    EXPECT_EQ(0, read[3].r);
}

TEST_F(Texture2DPixelsTest, CrunchedLevelsReadBackThroughATemporaryUnpacking)
{
    const std::vector<uint8_t> crunched = WriteCrunchTestData(MakeCrunchTestImage(0, 8, 8, 1, 1));
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(8, 8, 28));
    ASSERT_TRUE(texture->LoadRawTextureData(crunched.data(), crunched.size()));
    std::vector<ColorRGBA32> read(64);
    // The colours come from blocks unpacked for this read. The record must still say format 28
    // afterwards, or later uploads and writes of the object would see different data.
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 64));
    EXPECT_EQ(28, texture->GetSharedTextureData()->m_Format) << "the texture keeps its crunched bytes";

    // The same blocks, plain, decode to the same colours.
    const std::vector<uint8_t> blocks = ExpectedCrunchBlocks(MakeCrunchTestImage(0, 8, 8, 1, 1), 0, 0);
    PixelTexture plain;
    ASSERT_TRUE(plain->InitTexture(8, 8, 10));
    ASSERT_TRUE(plain->LoadRawTextureData(blocks.data(), blocks.size()));
    std::vector<ColorRGBA32> expected(64);
    ASSERT_TRUE(plain->GetPixels32(0, expected.data(), 64));
    EXPECT_EQ(0, memcmp(expected.data(), read.data(), 64 * 4));
}

TEST_F(Texture2DPixelsTest, ResizeMakesNewUncompressedDataOnly)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(4, 4, 4));
    TextureLogCapture log;
    EXPECT_FALSE(texture->ResizeWithFormat(8, 8, 12, false));
    EXPECT_EQ(1, log.Count("Can't resize to a compressed texture format"));
    // The chain of 16 x 8 runs 16, 8, 4, 2, 1 along its longer side, which is 5 levels. The 0xCD
    // below is the fill of new data: the old pixels are not carried over.
    ASSERT_TRUE(texture->ResizeWithFormat(16, 8, 3, true));
    EXPECT_EQ(16, texture->GetDataWidth());
    EXPECT_EQ(5, texture->GetMipmapCount());
    EXPECT_EQ(3, texture->GetCurrentFormat());
    EXPECT_EQ(0xCD, texture->GetSharedTextureData()->GetData()[0]);
    EXPECT_EQ(0, device->uploadCalls) << "nothing is uploaded";
    texture->SetIsReadable(false);
    EXPECT_FALSE(texture->ResizeWithFormat(8, 8, 4, false));
    EXPECT_EQ(1, log.Count("Texture is not readable."));
    EXPECT_EQ(16, texture->GetDataWidth());
}

TEST_F(Texture2DPixelsTest, CompressPicksDXT5ForAlphaAndDXT1OtherwiseAndUploads)
{
    // The choice follows the format, not the texels: format 4 has an alpha channel and becomes
    // DXT5 even though the colours written below are opaque. A texture already in format 10 stays
    // as it is.
    const struct
    {
        int32_t format;
        bool mips;
        int32_t compressed;
    } cases[] = {{3, true, 10}, {4, false, 12}, {10, false, 10}};
    for (const auto& c : cases)
    {
        PixelTexture texture;
        ASSERT_TRUE(texture->InitTexture(8, 8, c.format, c.mips ? kTexInitMipChain : kTexInitNone));
        if (c.format != 10)
        {
            std::vector<ColorRGBA32> colors(64, ColorRGBA32{255, 0, 0, 255});
            texture->SetAllPixels32(0, colors.data(), 64);
            texture->RebuildMipMap();
        }
        const int before = device->uploadCalls;
        texture->Compress(false);
        EXPECT_EQ(c.compressed, texture->GetCurrentFormat()) << c.format;
        EXPECT_EQ(c.mips ? 4 : 1, texture->GetMipmapCount());
        if (c.format == 10)
        {
            EXPECT_EQ(before, device->uploadCalls) << "already compressed: nothing";
            continue;
        }
        EXPECT_EQ(before + 1, device->uploadCalls);
        std::vector<ColorRGBA32> read(64);
        // With mips, level 1 is read to show that the chain was compressed too. It has 16 texels,
        // so index 5 is valid for both levels and the 64 colours are more than enough.
        ASSERT_TRUE(texture->GetPixels32(c.mips ? 1 : 0, read.data(), 64));
        EXPECT_EQ(255, read[5].r);
        EXPECT_EQ(0, read[5].g);
    }

    TextureLogCapture log;
    PixelTexture unreadable;
    ASSERT_TRUE(unreadable->InitTexture(8, 8, 4));
    unreadable->SetName("stone");
    unreadable->SetIsReadable(false);
    unreadable->Compress(true);
    EXPECT_EQ(1, log.Count("Texture 'stone' is not readable, Compress will not work. You can make the texture readable in the Texture Import "
                           "Settings."));
    EXPECT_EQ(4, unreadable->GetCurrentFormat());
    // Without device support for DXT5 the texture keeps format 4. The flag is shared state, so it
    // is set back right after the call.
    GetGraphicsCaps().supportsTextureFormat[12] = false;
    PixelTexture noDXT;
    ASSERT_TRUE(noDXT->InitTexture(8, 8, 4));
    noDXT->Compress(false);
    GetGraphicsCaps().supportsTextureFormat[12] = true;
    EXPECT_EQ(4, noDXT->GetCurrentFormat());
}

TEST_F(Texture2DPixelsTest, CopiesIntoAnotherRecordExtractOrCopyBlocks)
{
    PixelTexture source;
    ASSERT_TRUE(source->InitTexture(8, 8, 4, kTexInitMipChain));
    std::vector<ColorRGBA32> colors(64, ColorRGBA32{0, 0, 200, 255});
    source->SetAllPixels32(0, colors.data(), 64);
    source->RebuildMipMap();
    // A 4 × 4 RGB24 level takes the best-matching mip 1.
    SharedTextureData* record = SharedTextureData::Create(kMemTexture, 4, 4, 3, CalculateImageSize(4, 4, 3), 1, 1, true, true);
    source->CopyIntoSharedData(*record, 0, 0, true, false);
    // Byte 2 is the blue of the first texel, and byte 15 * 3 + 2 = 47 is the blue of the last, the
    // end of the 48 bytes of a 4 x 4 RGB24 level.
    EXPECT_EQ(200, record->GetData()[2]);
    EXPECT_EQ(200, record->GetData()[15 * 3 + 2]);
    record->Release();

    PixelTexture dxt;
    ASSERT_TRUE(dxt->InitTexture(8, 8, 10));
    // The 32 bytes are four DXT1 blocks of 8 bytes, numbered from 1, so the blocks start with 1,
    // 9, 17 and 25. The target has rows of three blocks, 24 bytes, which puts the source's second
    // row, starting with 17, at byte 24.
    for (size_t i = 0; i < 32; ++i)
        dxt->GetSharedTextureData()->GetData()[i] = uint8_t(i + 1);
    // Block rows of an 8 × 8 level into a 12 × 8 record: the third block of each row is zero.
    SharedTextureData* blocks = SharedTextureData::Create(kMemTexture, 12, 8, 10, CalculateImageSize(12, 8, 10), 1, 1, true, true);
    dxt->CopyIntoSharedData(*blocks, 0, 0, true, false);
    EXPECT_EQ(1, blocks->GetData()[0]);
    EXPECT_EQ(9, blocks->GetData()[8]);
    EXPECT_EQ(0, blocks->GetData()[16]);
    EXPECT_EQ(17, blocks->GetData()[24]);
    blocks->Release();

    TextureLogCapture log;
    PixelTexture empty;
    uint8_t destination[8] = {};
    empty->CopyBestMipBlocks(destination, 4, 4, 0);
    EXPECT_EQ(1, log.Count("Texture data can not be accessed"));
}
