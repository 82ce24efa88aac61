/*
 * Reads and writes RGBA images through libpng's simplified API and compares a rendering with a
 * stored one. MatchesGoldenImage either overwrites the file and succeeds without comparing, when
 * the environment variable is exactly "1", or reads the file and checks the size, the number of
 * differing pixels and five exact pixels, in that order.
 */
#include "Runtime/GfxDevice/opengles/tests/GLGoldenImages.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

bool WriteGoldenPNG(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // Row stride 0 means tightly packed rows, so rgba has to hold width * height * 4 bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool ReadGoldenPNG(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return false;
    // Set between the two calls: the first fills the header from the file, the second converts to
    // this format.
    image.format = PNG_FORMAT_RGBA;
    width = int(image.width);
    height = int(image.height);
    rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

::testing::AssertionResult MatchesGoldenImage(const std::string& path, const std::vector<uint8_t>& actual, int width, int height)
{
    const char* regenerate = getenv("QUARN_REGENERATE_GOLDEN_IMAGES");
    if (regenerate != nullptr && strcmp(regenerate, "1") == 0)
    {
        if (!WriteGoldenPNG(path, actual, width, height))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    std::vector<uint8_t> golden;
    int goldenWidth = 0, goldenHeight = 0;
    if (!ReadGoldenPNG(path, golden, goldenWidth, goldenHeight))
        return ::testing::AssertionFailure() << "cannot read " << path;
    // Equal sizes let the loops below use one offset for both buffers.
    if (goldenWidth != width || goldenHeight != height || golden.size() != actual.size())
        return ::testing::AssertionFailure() << path << " is " << goldenWidth << " x " << goldenHeight;
    int beyond = 0;
    for (size_t p = 0; p < golden.size(); p += 4)
    {
        bool off = false;
        for (int c = 0; c < 4; ++c)
            off |= std::abs(int(golden[p + c]) - int(actual[p + c])) > 1;
        beyond += off ? 1 : 0;
    }
    // 0.5 % in integers: of 64 x 64 = 4096 pixels, 20 may differ (4000), 21 may not (4200).
    if (beyond * 200 > width * height)
        return ::testing::AssertionFailure() << beyond << " pixels differ from " << path;
    // For 64 x 64 these are 0, 63, 4032, 4095 and 2080.
    for (const int pixel : {0, width - 1, width * (height - 1), width * height - 1, width * (height / 2) + width / 2})
    {
        if (memcmp(&golden[size_t(pixel) * 4], &actual[size_t(pixel) * 4], 4) != 0)
            return ::testing::AssertionFailure() << "pixel " << pixel << " differs from " << path;
    }
    return ::testing::AssertionSuccess();
}
