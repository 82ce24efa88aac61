/*
 * Writes small PNG files with libpng into one temporary folder and checks that DecodePNGFile turns
 * files of three or four channels into four bytes per pixel. The RGBA file has to be written
 * first, because the truncated input is cut from it later in the same test. Refused input must
 * leave the pixel array empty.
 */
#include "platform/linux/window/WindowIcon.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string TemporaryPath(const char* name)
{
    static std::string folder;
    if (folder.empty())
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array; the
        // static folder then serves every later call in the process.
        char pattern[] = "/tmp/quarn-icon-XXXXXX";
        folder = mkdtemp(pattern);
    }
    return folder + "/" + name;
}

// A 3 x 2 image of the given colour type written with libpng.
void WritePNG(const std::string& path, int colourType, int channels)
{
    FILE* file = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 3, 2, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 2; ++y)
    {
        // Twelve bytes fit 3 pixels of at most 4 channels; more channels would run past the row.
        png_byte row[12];
        for (int i = 0; i < 3 * channels; ++i)
            row[i] = png_byte(y * 100 + i);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

TEST(WindowIconTest, DecodesToRGBAAndRefusesWhatIsNotAPNG)
{
    const std::string rgba = TemporaryPath("rgba.png");
    WritePNG(rgba, PNG_COLOR_TYPE_RGBA, 4);
    dynamic_array<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(DecodePNGFile(EngineString(rgba.c_str()), pixels, width, height));
    EXPECT_EQ(3, width);
    EXPECT_EQ(2, height);
    ASSERT_EQ(24u, pixels.size());
    // A decoded row is 3 pixels of 4 bytes, so index 17 is byte 5 of the second row, written as 1
    // * 100 + 5.
    EXPECT_EQ(100 + 5, pixels[12 + 5]);

    const std::string rgb = TemporaryPath("rgb.png");
    WritePNG(rgb, PNG_COLOR_TYPE_RGB, 3);
    ASSERT_TRUE(DecodePNGFile(EngineString(rgb.c_str()), pixels, width, height));
    ASSERT_EQ(24u, pixels.size());
    EXPECT_EQ(2, pixels[2]);
    EXPECT_EQ(255, pixels[3]); // alpha added

    // A cut file, random bytes and a missing file give nothing and change nothing.
    const std::string cut = TemporaryPath("cut.png");
    FILE* source = fopen(rgba.c_str(), "rb");
    // The PNG signature and the IHDR chunk take 33 bytes, so 40 bytes hold a whole header and
    // break off inside the next chunk.
    char head[40];
    const size_t got = fread(head, 1, sizeof(head), source);
    fclose(source);
    FILE* target = fopen(cut.c_str(), "wb");
    fwrite(head, 1, got, target);
    fclose(target);
    const std::string noise = TemporaryPath("noise.png");
    target = fopen(noise.c_str(), "wb");
    for (int i = 0; i < 512; ++i)
        fputc((i * 131 + 7) & 0xFF, target);
    fclose(target);
    for (const std::string& bad : {cut, noise, TemporaryPath("missing.png")})
    {
        dynamic_array<uint8_t> none;
        width = height = -5;
        EXPECT_FALSE(DecodePNGFile(EngineString(bad.c_str()), none, width, height)) << bad;
        EXPECT_EQ(0u, none.size());
    }
    for (const std::string& made : {rgba, rgb, cut, noise})
        unlink(made.c_str());
}
} // namespace
