/*
 * Builds image files in memory, reads them back through the PNG and JPG decoders, and compares the
 * pixels with an independent reader or with the source bytes. Test data comes from a seeded
 * generator, so a failure repeats with the same bytes. Decoding goes through one helper that opens
 * the file, sizes the buffer, reads the pixels and turns a failure into an empty vector. EXR files
 * are checked with tinyexr, and DXT output by compressing an image and its padded twin. Texture
 * formats are plain numbers here, such as 3 for RGB24, 4 for RGBA32 and 5 for ARGB32.
 */
#include "Runtime/textures/ImageDecoder.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/tests/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <tinyexr.h>
#pragma GCC diagnostic pop

namespace
{
// The user pointer must be a std::vector<uint8_t>. Bytes go on the end, so a writer that delivers
// its output in several calls still yields one file in order.
void AppendToVector(void* user, const void* bytes, size_t count)
{
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(user);
    out.insert(out.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

// A linear congruential generator whose unsigned arithmetic wraps at 2^32. Equal seeds give equal
// bytes, and a shorter result is a prefix of a longer one. Seed 7 steps to 3429651764, whose bits
// 16 to 23 give 108 as the first byte.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return data;
}

// PNGs of the kinds the engine's writer does not make, written with libpng directly.
struct PNGFixture
{
    // The bit depth counts bits per channel, or per index for a palette image. The tRNS flag below
    // takes effect only together with the palette colour type.
    int colorType, bitDepth, interlace;
    bool tRNS;
};

void WriteFixtureBytes(png_structp png, png_bytep data, png_size_t length)
{
    AppendToVector(png_get_io_ptr(png), data, length);
}

// libpng replaces a null flush callback with its default, which treats the io pointer as a FILE*.
// The io pointer here is a vector, so an empty function is passed instead.
void FlushNothing(png_structp)
{
}

// Calls follow libpng's required order: header, palette and transparency, info, rows, end. The
// result is empty if libpng reports an error.
std::vector<uint8_t> MakePNG(const PNGFixture& f, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was given, so libpng's default one jumps back here and setjmp then returns
    // non-zero.
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteFixtureBytes, FlushNothing);
    png_set_IHDR(png, info, width, height, f.bitDepth, f.colorType, f.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (f.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 99, 199}};
        png_set_PLTE(png, info, palette, 4);
        if (f.tRNS)
        {
            // Three alphas for four palette entries: PNG treats entries beyond the tRNS list as
            // opaque, so index 3 decodes with alpha 255.
            png_byte alphas[3] = {0, 128, 255};
            png_set_tRNS(png, info, alphas, 3, nullptr);
        }
    }
    png_write_info(png, info);
    // The bare 4 is grey with alpha, which has two channels. Plain grey and palette images have
    // one.
    const int channels = f.colorType == PNG_COLOR_TYPE_RGB ? 3 : f.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : f.colorType == 4 ? 2 : 1;
    // Rows are rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, and 13
    // pixels of 2 bits take 4.
    const size_t rowBytes = (size_t(width) * channels * f.bitDepth + 7) / 8;
    std::vector<uint8_t> rows = Pattern(rowBytes * height, 7);
    // Indices must stay inside the four-entry palette. Masking with 3 gives 0 to 3 at depth 8; at
    // depth 2, 0x55 keeps the low bit of each packed index, giving 0 or 1.
    if (f.colorType == PNG_COLOR_TYPE_PALETTE)
        for (uint8_t& b : rows)
            b &= f.bitDepth == 8 ? 3 : 0x55;
    // With both bytes of a sample equal, the value is v * 257, which reduces to exactly v whether
    // the low byte is dropped or the sample is scaled and rounded. The two readers can then be
    // compared without a tolerance.
    if (f.bitDepth == 16)
        for (size_t i = 0; i + 1 < rows.size(); i += 2)
            rows[i + 1] = rows[i];
    // png_write_image needs a pointer to each row of the whole image, because for Adam7 it goes
    // over the rows once per pass.
    std::vector<png_bytep> pointers(height);
    for (uint32_t y = 0; y < height; ++y)
        pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGBA rows top first from libpng's simplified reader.
std::vector<uint8_t> SimplifiedRead(const std::vector<uint8_t>& file)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    // The format and the flag are set after the begin call, which fills the struct from the file's
    // header, and before the finish call, which uses them. Without the flag, 16-bit samples in a
    // file that states no gamma are taken as linear and their values would change on the way to 8
    // bits.
    image.format = PNG_FORMAT_RGBA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// An empty result means failure, either while opening or while reading. The width and height are
// set on both paths, so callers can also check what a failed decoder reports.
template<typename Decoder>
std::vector<uint8_t> DecodeWith(const std::vector<uint8_t>& file, TextureFormat format, bool flip, uint32_t& width, uint32_t& height)
{
    Decoder decoder;
    decoder.OpenMemory(file.data(), file.size());
    width = decoder.GetWidth();
    height = decoder.GetHeight();
    if (decoder.IsFailed())
        return {};
    // A format with no per-pixel size would give an empty buffer and a stride of 0, so 4 bytes
    // stand in for it.
    const size_t pixelBytes = GetBytesPerPixel(format) ? GetBytesPerPixel(format) : 4;
    std::vector<uint8_t> pixels(size_t(width) * height * pixelBytes);
    decoder.ReadImage(pixels.data(), int32_t(width * pixelBytes), flip, format);
    // Read again because ReadImage can fail after a successful open, and the tests expect the size
    // to drop to 0 then.
    width = decoder.GetWidth();
    height = decoder.GetHeight();
    return decoder.IsFailed() ? std::vector<uint8_t>() : pixels;
}

// A failed encode is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<uint8_t> EncodeJPG(const Image& image, int quality)
{
    dynamic_array<uint8_t> out;
    EXPECT_TRUE(ConvertImageToJPGBuffer(image, out, quality));
    return std::vector<uint8_t>(out.begin(), out.end());
}
} // namespace

TEST(ImageCodecTest, PNGKindsDecodeAsTheSimplifiedReaderDoes)
{
    // The first entry must stay the 1-bit grey one, because the check after the loop uses
    // fixtures[0] again.
    const PNGFixture fixtures[] = {
        {PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
        {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
        {PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, false},
        {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7, false},
    };
    for (const PNGFixture& f : fixtures)
    {
        // 13 is no multiple of 8, so 1-bit and 2-bit rows end inside a byte. At 13 × 7 each of the
        // seven Adam7 passes holds at least one pixel.
        const std::vector<uint8_t> file = MakePNG(f, 13, 7);
        ASSERT_FALSE(file.empty());
        uint32_t width, height;
        const std::vector<uint8_t> pixels = DecodeWith<PNGImageDecoder>(file, 4, false, width, height);
        EXPECT_EQ(13u, width);
        const std::vector<uint8_t> rgba = SimplifiedRead(file);
        EXPECT_EQ(rgba, pixels) << "colour type " << f.colorType << " depth " << f.bitDepth;
        // ARGB32, the layout PNG bytes load into textures with: the same pixels, alpha first.
        std::vector<uint8_t> argb(rgba.size());
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            argb[i] = rgba[i + 3], argb[i + 1] = rgba[i], argb[i + 2] = rgba[i + 1], argb[i + 3] = rgba[i + 2];
        EXPECT_EQ(argb, (DecodeWith<PNGImageDecoder>(file, 5, false, width, height))) << "ARGB32, colour type " << f.colorType;
    }
    // Grey 1-bit pixels are (v, v, v, 255) with v 0 or 255.
    uint32_t w, h;
    const std::vector<uint8_t> grey = DecodeWith<PNGImageDecoder>(MakePNG(fixtures[0], 13, 7), 4, false, w, h);
    for (size_t i = 0; i < grey.size(); i += 4)
    {
        ASSERT_TRUE(grey[i] == 0 || grey[i] == 255);
        ASSERT_EQ(grey[i], grey[i + 2]);
        ASSERT_EQ(255, grey[i + 3]);
    }
}

TEST(ImageCodecTest, PNGRoundTripsThroughTheEngineWriter)
{
    Image rgba(5, 3, 4), rgb(5, 3, 3);
    // Both images start from the same bytes but group them by 4 and by 3, so pattern[0] is the
    // first pixel's red in each.
    const std::vector<uint8_t> pattern = Pattern(5 * 3 * 4, 3);
    memcpy(rgba.GetImageData(), pattern.data(), pattern.size());
    memcpy(rgb.GetImageData(), pattern.data(), 5 * 3 * 3);
    dynamic_array<uint8_t> rgbaFile, rgbFile;
    ASSERT_TRUE(ConvertImageToPNGBuffer(rgba, rgbaFile));
    ASSERT_TRUE(ConvertImageToPNGBuffer(rgb, rgbFile));
    // Byte 25 is the colour type: 8 signature bytes, 4 of length, 4 of chunk type, 4 of width, 4
    // of height and 1 of bit depth come before it. 6 is RGBA and 2 is RGB.
    EXPECT_EQ(6, rgbaFile[25]);
    EXPECT_EQ(2, rgbFile[25]);
    // The file starts with the last row in memory; reading with flip restores the order.
    const std::vector<uint8_t> file(rgbaFile.begin(), rgbaFile.end());
    const std::vector<uint8_t> topFirst = SimplifiedRead(file);
    // Row 2 is the last of three, and 20 bytes are its 5 pixels of 4 bytes.
    EXPECT_EQ(0, memcmp(topFirst.data(), rgba.GetRowPtr(2), 20));
    uint32_t w, h;
    EXPECT_EQ(pattern, DecodeWith<PNGImageDecoder>(file, 4, true, w, h));
    // ARGB32 moves alpha to the front; an opaque file gets alpha 255 there.
    const std::vector<uint8_t> argb = DecodeWith<PNGImageDecoder>(std::vector<uint8_t>(rgbFile.begin(), rgbFile.end()), 5, true, w, h);
    EXPECT_EQ(255, argb[0]);
    EXPECT_EQ(pattern[0], argb[1]);
    const std::vector<uint8_t> bgra = DecodeWith<PNGImageDecoder>(file, 14, true, w, h);
    EXPECT_EQ(pattern[2], bgra[0]);
    EXPECT_EQ(pattern[3], bgra[3]);
    // Formats outside the decoder's list fail.
    EXPECT_TRUE(DecodeWith<PNGImageDecoder>(file, 3, false, w, h).empty());
    // Opening takes no format, so the refusal comes from ReadImage. This width is the one read
    // again afterwards.
    EXPECT_EQ(0u, w);
}

TEST(ImageCodecTest, JPGDecodesWithOpaqueAlphaAndWritesWholePieces)
{
    Image image(600, 500, 4);
    // Noise compresses badly, which keeps the JPG large enough to leave the encoder in more than
    // one piece.
    const std::vector<uint8_t> noise = Pattern(600 * 500 * 4, 11);
    memcpy(image.GetImageData(), noise.data(), noise.size());
    std::vector<size_t> pieces;
    std::vector<uint8_t> file;
    // The lambda captures nothing and gets a single user pointer, so this struct carries both
    // vectors to it.
    struct Collector
    {
        std::vector<size_t>* pieces;
        std::vector<uint8_t>* file;
    } collector = {&pieces, &file};
    Image rgb(600, 500, 3);
    ImageReference::BlitImage(rgb, image, 0);
    ASSERT_TRUE(EncodeImageJPG(rgb.GetImageData(), 600, 500, rgb.GetRowBytes(), 95, &collector, [](void* user, const void* bytes, size_t count) {
        Collector& c = *static_cast<Collector*>(user);
        c.pieces->push_back(count);
        AppendToVector(c.file, bytes, count);
    }));
    // Stops the test here because the loop below would check nothing with a single piece, and
    // back() needs a vector that is not empty.
    ASSERT_GT(pieces.size(), 1u);
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(65535u, pieces[i]);
    EXPECT_LT(pieces.back(), 65535u);
    uint32_t w, h;
    const std::vector<uint8_t> argb = DecodeWith<JPGImageDecoder>(file, 5, false, w, h);
    ASSERT_EQ(600u * 500u * 4u, argb.size());
    for (size_t i = 0; i < argb.size(); i += 4)
        ASSERT_EQ(255, argb[i]);
    EXPECT_TRUE(DecodeWith<JPGImageDecoder>(file, 17, false, w, h).empty());
    // A uniform image survives the round trip within the codec's error, bottom row first.
    Image flat(16, 16, 3);
    // Rows 0 to 7 are (200, 50, 50) and rows 8 to 15 are (50, 50, 200). The colour changes on the
    // edge of JPEG's 8 × 8 blocks, and the checks use rows 0 and 15, farthest from it.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            memcpy(flat.GetRowPtr(y) + x * 3, y < 8 ? "\xC8\x32\x32" : "\x32\x32\xC8", 3);
    const std::vector<uint8_t> flatFile = EncodeJPG(flat, 100);
    const std::vector<uint8_t> decoded = DecodeWith<JPGImageDecoder>(flatFile, 3, true, w, h);
    EXPECT_NEAR(200, decoded[0], 3);
    // A row is 16 * 3 = 48 bytes, so this is the blue of the first pixel in row 15.
    EXPECT_NEAR(200, decoded[15 * 48 + 2], 3);
}

TEST(ImageCodecTest, BrokenFilesFailCleanly)
{
    Image rgba(9, 9, 4);
    const std::vector<uint8_t> pattern = Pattern(9 * 9 * 4, 5);
    memcpy(rgba.GetImageData(), pattern.data(), pattern.size());
    dynamic_array<uint8_t> encoded;
    ASSERT_TRUE(ConvertImageToPNGBuffer(rgba, encoded));
    const std::vector<uint8_t> png(encoded.begin(), encoded.end());
    uint32_t w, h;
    // Cut at every chunk boundary and inside every chunk.
    for (size_t offset = 8; offset < png.size();)
    {
        // PNG chunk lengths are big-endian. The widening to uint32_t comes before the shift, as a
        // top byte of 0x80 or more would overflow a signed int.
        const uint32_t length = (uint32_t(png[offset]) << 24) | (uint32_t(png[offset + 1]) << 16) | (uint32_t(png[offset + 2]) << 8) | png[offset + 3];
        // The three cuts fall before the chunk, in the middle of its type field, and halfway
        // through its data.
        for (size_t cut : {offset, offset + 6, offset + 8 + length / 2})
        {
            // The final 12 bytes are the empty IEND chunk. Cuts from there on leave the image data
            // complete, so they are not expected to fail.
            if (cut >= png.size() - 12)
                continue;
            const std::vector<uint8_t> part(png.begin(), png.begin() + long(cut));
            EXPECT_TRUE(DecodeWith<PNGImageDecoder>(part, 4, false, w, h).empty()) << cut;
            EXPECT_EQ(0u, w);
            EXPECT_EQ(0u, h);
        }
        // A chunk is 4 bytes of length, 4 of type, its data and 4 of CRC, hence 12 more than the
        // stored length.
        offset += 12 + length;
    }
    // Header of width 0 or 2^31 (CRC ignored, as every CRC error is).
    for (uint32_t width : {0u, 0x80000000u})
    {
        std::vector<uint8_t> bad = png;
        // The width sits at bytes 16 to 19, high byte first, so 2^31 is written as 0x80, 0, 0, 0.
        // PNG allows at most 2^31 - 1.
        for (int i = 0; i < 4; ++i)
            bad[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        EXPECT_TRUE(DecodeWith<PNGImageDecoder>(bad, 4, false, w, h).empty()) << width;
        EXPECT_EQ(0u, w);
    }
    // A broken header CRC fails (the header is read before CRC errors are waived); a
    // broken CRC of the image data is quietly used; broken image data fails.
    std::vector<uint8_t> crc = png;
    // The header's CRC starts at 8 + 8 + 13 = 29: signature, length and type, then 13 bytes of
    // data.
    crc[29] ^= 0xFF;
    EXPECT_TRUE(DecodeWith<PNGImageDecoder>(crc, 4, false, w, h).empty());
    EXPECT_EQ(0u, w);
    crc = png;
    // Counting back over the 12 bytes of IEND, this is the last CRC byte of the chunk before it.
    crc[png.size() - 13] ^= 0xFF;
    EXPECT_EQ(DecodeWith<PNGImageDecoder>(png, 4, false, w, h), DecodeWith<PNGImageDecoder>(crc, 4, false, w, h));
    std::vector<uint8_t> data = png;
    // Offset 41 is the first data byte of the chunk after the header: 8 signature bytes, 25 of
    // IHDR, then 8 of length and type.
    for (size_t i = 41; i < 60 && i < data.size(); ++i)
        data[i] ^= 0x5A;
    EXPECT_TRUE(DecodeWith<PNGImageDecoder>(data, 4, false, w, h).empty());

    // JPG cut short: the missing part is filled by the library, nothing overruns.
    Image rgb(64, 64, 3);
    // The pattern has 324 bytes and the image 12288, so the minimum keeps the copy inside both
    // buffers.
    memcpy(rgb.GetImageData(), pattern.data(), std::min(pattern.size(), size_t(64 * 64 * 3)));
    const std::vector<uint8_t> jpg = EncodeJPG(rgb, 90);
    // The cuts leave nothing, only the two-byte start marker, a little more, and half the file.
    // Either outcome is accepted, but a result without pixels must report width 0. The file has to
    // be at least 200 bytes long for these iterators.
    for (size_t cut : {size_t(0), size_t(2), size_t(20), size_t(200), jpg.size() / 2})
    {
        const std::vector<uint8_t> part(jpg.begin(), jpg.begin() + long(cut));
        const std::vector<uint8_t> pixels = DecodeWith<JPGImageDecoder>(part, 4, false, w, h);
        if (pixels.empty())
        {
            EXPECT_EQ(0u, w);
        }
    }
    for (uint32_t seed = 1; seed < 40; ++seed)
    {
        std::vector<uint8_t> random = Pattern(300, seed);
        // Odd seeds start like a PNG and even ones like a JPG, so both decoders meet data that
        // passes a glance at its first bytes. The JPG result is not checked; the call only has to
        // return.
        random[0] = seed % 2 ? 0x89 : 0xFF;
        random[1] = seed % 2 ? 'P' : 0xD8;
        EXPECT_TRUE(DecodeWith<PNGImageDecoder>(random, 4, false, w, h).empty());
        DecodeWith<JPGImageDecoder>(random, 4, false, w, h);
    }
    PNGImageDecoder none;
    none.OpenMemory(nullptr, 10);
    EXPECT_TRUE(none.IsFailed());
    EXPECT_EQ(0u, none.GetWidth());
}

TEST(ImageCodecTest, EXRChannelsTypesAndCompression)
{
    // The stored type follows the flags, not the source format: format 20 holds 32-bit floats, yet
    // with flags 14 its channels are stored as half, while flags 1 stores float.
    const struct
    {
        TextureFormat format;
        uint32_t flags;
        int channels, storedType, compression;
    } cases[] = {
        {17, 0, 4, TINYEXR_PIXELTYPE_HALF, TINYEXR_COMPRESSIONTYPE_NONE},
        {23, 1, 3, TINYEXR_PIXELTYPE_FLOAT, TINYEXR_COMPRESSIONTYPE_NONE},
        {20, 14, 4, TINYEXR_PIXELTYPE_HALF, TINYEXR_COMPRESSIONTYPE_ZIP},
        {4, 12, 4, TINYEXR_PIXELTYPE_HALF, TINYEXR_COMPRESSIONTYPE_RLE},
    };
    for (const auto& c : cases)
    {
        Image image(1, 2, c.format);
        memset(image.GetImageData(), 0, size_t(image.GetRowBytes()) * 2);
        dynamic_array<uint8_t> file;
        ASSERT_TRUE(ConvertImageToEXRBuffer(image, file, c.flags)) << c.format;
        EXRVersion version;
        ASSERT_EQ(TINYEXR_SUCCESS, ParseEXRVersionFromMemory(&version, file.data(), file.size()));
        EXRHeader header;
        InitEXRHeader(&header);
        const char* error = nullptr;
        ASSERT_EQ(TINYEXR_SUCCESS, ParseEXRHeaderFromMemory(&header, &version, file.data(), file.size(), &error));
        EXPECT_EQ(c.channels, header.num_channels);
        // EXR keeps channels in alphabetical order. A three-channel file has no A, so index 0 maps
        // to names[0 + 4 - 3], which is B.
        const char* names[4] = {"A", "B", "G", "R"};
        for (int i = 0; i < header.num_channels; ++i)
        {
            EXPECT_STREQ(names[i + 4 - c.channels], header.channels[i].name);
            EXPECT_EQ(c.storedType, header.pixel_types[i]);
        }
        EXPECT_EQ(c.compression, header.compression_type);
        // Parsing allocates the channel arrays inside the header, so it is released on each turn
        // of the loop.
        FreeEXRHeader(&header);
    }
    // The first scanline of the file is the image's last row.
    Image rows(1, 2, 20);
    // Each value is exact in binary floating point, so the checks below can use equality.
    const float values[8] = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    memcpy(rows.GetImageData(), values, sizeof(values));
    dynamic_array<uint8_t> file;
    ASSERT_TRUE(ConvertImageToEXRBuffer(rows, file, 1));
    float* rgba = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(TINYEXR_SUCCESS, LoadEXRFromMemory(&rgba, &width, &height, file.data(), file.size(), nullptr));
    // The file's first scanline is memory row 1, which starts at 2.0. The 0.25 of row 0 follows
    // four floats later.
    EXPECT_EQ(2.0f, rgba[0]);
    EXPECT_EQ(5.0f, rgba[3]);
    EXPECT_EQ(0.25f, rgba[4]);
    // tinyexr allocates this buffer with malloc, so it needs free and not delete.
    free(rgba);
}

TEST(ImageCodecTest, DXTCompressionRepeatsEdgePixelsIntoWholeBlocks)
{
    // A 3 × 5 image compresses as the 4 × 8 image whose column 3 repeats column 1 and
    // whose second block row repeats source row 4.
    const std::vector<uint8_t> source = Pattern(3 * 5 * 4, 9);
    std::vector<uint8_t> padded(4 * 8 * 4);
    const int rowOf[8] = {0, 1, 2, 3, 4, 4, 4, 4};
    const int columnOf[4] = {0, 1, 2, 1};
    // For example, padded pixel (3, 5) takes source row 4, column 1, which is source pixel 4 * 3 +
    // 1 = 13.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            memcpy(&padded[size_t(y * 4 + x) * 4], &source[size_t(rowOf[y] * 3 + columnOf[x]) * 4], 4);
    for (bool alpha : {false, true})
    {
        const size_t blockBytes = alpha ? 16 : 8;
        // Both sizes come to two 4 × 4 blocks. The extra byte in the first buffer shows a write
        // past them, and the different fills make a byte that neither call wrote fail the
        // comparison.
        std::vector<uint8_t> small(2 * blockBytes + 1, 0xCD), large(2 * blockBytes, 0);
        CompressImageDXT(3, 5, source.data(), small.data(), alpha, true);
        CompressImageDXT(4, 8, padded.data(), large.data(), alpha, true);
        EXPECT_EQ(large, std::vector<uint8_t>(small.begin(), small.end() - 1)) << alpha;
        EXPECT_EQ(0xCD, small.back());
    }
    // With a height of 0 there are no blocks, so the output must keep its fill.
    std::vector<uint8_t> untouched(8, 0xCD);
    CompressImageDXT(4, 0, source.data(), untouched.data(), false, false);
    EXPECT_EQ(std::vector<uint8_t>(8, 0xCD), untouched);
}
