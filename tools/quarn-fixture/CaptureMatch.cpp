// capture-match: compares a window captured from outside with a golden image.
//   capture-match <capture.xwd> <golden.png> [most differing pixels]
//   capture-match --within <x0,y0,x1,y1> <capture.xwd> <golden.png> [most differing pixels]
//   capture-match --redder <capture.xwd> <x0,y0,x1,y1> <x0,y0,x1,y1>
//   capture-match --darker <capture.xwd> <x0,y0,x1,y1> <x0,y0,x1,y1>
//   capture-match --corners <capture.xwd> <r,g,b> <width>x<height> [tolerance]
// The capture is an X window dump (xwd, Z format, 24 or 32 bits per pixel of a true
// or direct colour visual; a direct colour map is taken as the identity, as Xvfb's is). Prints "match" (status 0), "differs: <reason>" (status 1) or the
// reason the dump cannot be read (status 2); the pixels allowed to differ are 0.5 %
// unless a count is given. With --within only that rectangle (pixels from the top-left
// corner, ends included) is compared, with the rectangle's own 0.5 %, centre and
// corners. With QUARN_REGENERATE_GOLDEN_IMAGES=1
// the golden image is rewritten from the capture. With --redder: "redder" (status 0)
// when the first rectangle (pixels from the top-left corner, ends included) is on
// average redder (red minus the larger of green and blue) than the second, else
// "not redder" (status 1); --darker the same with the mean luma (0.299 red, 0.587
// green, 0.114 blue), "darker" or "not darker". With --corners: "corners <width>x<height>"
// (status 0) when the capture has that size and its four corner pixels each lie
// within the tolerance (default 1) of the 8-bit colour in every channel, else what
// differs (status 1).

#include "tools/quarn-fixture/TextureQuadDraw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
uint32_t BigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The channel of a mask as an 8-bit value.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while ((mask >> shift & 1u) == 0)
        ++shift;
    const uint32_t maximum = mask >> shift;
    return uint8_t((((pixel & mask) >> shift) * 255u + maximum / 2) / maximum);
}

// RGBA rows, bottom row first, as the golden-image check takes them.
bool ReadWindowDump(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgba, int& width, int& height, std::string& why)
{
    constexpr size_t kHeaderFields = 25;
    if (file.size() < kHeaderFields * 4)
    {
        why = "too short for a window dump header";
        return false;
    }
    uint32_t header[kHeaderFields];
    for (size_t i = 0; i < kHeaderFields; ++i)
        header[i] = BigEndian32(file.data() + i * 4);
    const uint32_t headerSize = header[0], version = header[1], format = header[2];
    const uint32_t pixmapWidth = header[4], pixmapHeight = header[5], byteOrder = header[7];
    const uint32_t bitsPerPixel = header[11], bytesPerLine = header[12], visualClass = header[13];
    const uint32_t redMask = header[14], greenMask = header[15], blueMask = header[16], colors = header[19];
    if (version != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || (visualClass != 4 && visualClass != 5))
    {
        why = "not a Z-format true or direct colour window dump of 24 or 32 bits per pixel";
        return false;
    }
    const size_t bytesPerPixel = bitsPerPixel / 8;
    const uint64_t pixels = uint64_t(headerSize) + uint64_t(colors) * 12;
    if (pixmapWidth == 0 || pixmapHeight == 0 || pixmapWidth > 16384 || pixmapHeight > 16384 ||
        uint64_t(bytesPerLine) < uint64_t(pixmapWidth) * bytesPerPixel ||
        pixels + uint64_t(bytesPerLine) * pixmapHeight > file.size())
    {
        why = "the dump's sizes do not fit the file";
        return false;
    }
    width = int(pixmapWidth);
    height = int(pixmapHeight);
    rgba.assign(size_t(width) * size_t(height) * 4, 255);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* row = file.data() + pixels + uint64_t(bytesPerLine) * uint64_t(y);
        uint8_t* out = rgba.data() + size_t(height - 1 - y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = row + size_t(x) * bytesPerPixel;
            uint32_t pixel = 0;
            for (size_t b = 0; b < bytesPerPixel; ++b)
                pixel |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytesPerPixel - 1 - b));
            out[x * 4 + 0] = Channel(pixel, redMask);
            out[x * 4 + 1] = Channel(pixel, greenMask);
            out[x * 4 + 2] = Channel(pixel, blueMask);
        }
    }
    return true;
}

// The mean over a rectangle of the image (rows bottom first) of red minus the larger
// of green and blue (redness) or of the luma; false when the rectangle is not
// "x0,y0,x1,y1" inside it.
bool MeanOverRectangle(const std::vector<uint8_t>& rgba, int width, int height, const char* text, bool luma, double& out)
{
    int x0, y0, x1, y1;
    if (sscanf(text, "%d,%d,%d,%d", &x0, &y0, &x1, &y1) != 4 || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= width || y1 >= height)
        return false;
    double sum = 0.0;
    for (int y = y0; y <= y1; ++y)
    {
        const uint8_t* row = rgba.data() + size_t(height - 1 - y) * size_t(width) * 4;
        for (int x = x0; x <= x1; ++x)
        {
            const uint8_t* p = row + size_t(x) * 4;
            sum += luma ? 0.299 * double(p[0]) + 0.587 * double(p[1]) + 0.114 * double(p[2])
                        : double(p[0]) - double(p[1] > p[2] ? p[1] : p[2]);
        }
    }
    out = sum / (double(x1 - x0 + 1) * double(y1 - y0 + 1));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // --within <rectangle> before the comparison's own arguments.
    const char* within = nullptr;
    if (argc >= 5 && std::string(argv[1]) == "--within")
    {
        within = argv[2];
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    const bool redder = argc == 5 && std::string(argv[1]) == "--redder";
    const bool darker = argc == 5 && std::string(argv[1]) == "--darker";
    const bool corners = (argc == 5 || argc == 6) && std::string(argv[1]) == "--corners";
    if ((argc != 3 && argc != 4 && !redder && !darker && !corners) || (within != nullptr && (redder || darker || corners)))
    {
        fprintf(stderr,
            "usage: %s [--within <x0,y0,x1,y1>] <capture.xwd> <golden.png> [most differing pixels]\n"
            "       %s --redder|--darker <capture.xwd> <x0,y0,x1,y1> <x0,y0,x1,y1>\n"
            "       %s --corners <capture.xwd> <r,g,b> <width>x<height> [tolerance]\n",
            argv[0], argv[0], argv[0]);
        return 2;
    }
    const char* capture = argv[redder || darker || corners ? 2 : 1];
    std::vector<uint8_t> file;
    if (FILE* in = fopen(capture, "rb"))
    {
        uint8_t chunk[65536];
        for (size_t read; (read = fread(chunk, 1, sizeof(chunk), in)) > 0;)
            file.insert(file.end(), chunk, chunk + read);
        fclose(in);
    }
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::string why;
    if (!ReadWindowDump(file, rgba, width, height, why))
    {
        printf("%s: %s\n", capture, why.c_str());
        return 2;
    }
    if (corners)
    {
        int expected[3] = {0, 0, 0};
        int wantedWidth = 0, wantedHeight = 0;
        if (sscanf(argv[3], "%d,%d,%d", &expected[0], &expected[1], &expected[2]) != 3 || sscanf(argv[4], "%dx%d", &wantedWidth, &wantedHeight) != 2)
        {
            printf("the colour is not r,g,b or the size not <width>x<height>\n");
            return 2;
        }
        const int tolerance = argc == 6 ? atoi(argv[5]) : 1;
        if (width != wantedWidth || height != wantedHeight)
        {
            printf("differs: the capture is %d x %d\n", width, height);
            return 1;
        }
        const int points[4][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
        for (const auto& point : points)
        {
            const uint8_t* p = rgba.data() + (size_t(point[1]) * size_t(width) + size_t(point[0])) * 4;
            for (int c = 0; c < 3; ++c)
            {
                if (p[c] > expected[c] + tolerance || p[c] + tolerance < expected[c])
                {
                    printf("differs: the corner %d,%d is %d,%d,%d\n", point[0], point[1], p[0], p[1], p[2]);
                    return 1;
                }
            }
        }
        printf("corners %dx%d\n", width, height);
        return 0;
    }
    if (redder || darker)
    {
        double first = 0.0, second = 0.0;
        if (!MeanOverRectangle(rgba, width, height, argv[3], darker, first) || !MeanOverRectangle(rgba, width, height, argv[4], darker, second))
        {
            printf("a rectangle is not x0,y0,x1,y1 inside the %d x %d capture\n", width, height);
            return 2;
        }
        const bool holds = darker ? first < second : first > second;
        const char* word = darker ? "darker" : "redder";
        printf("%s%s: %.1f against %.1f\n", holds ? "" : "not ", word, first, second);
        return holds ? 0 : 1;
    }
    GoldenRegion region{0, 0, width - 1, height - 1};
    if (within != nullptr)
    {
        int x0, y0, x1, y1;
        if (sscanf(within, "%d,%d,%d,%d", &x0, &y0, &x1, &y1) != 4)
        {
            printf("the rectangle is not x0,y0,x1,y1\n");
            return 2;
        }
        // The capture's rows are bottom first.
        region = GoldenRegion{x0, height - 1 - y1, x1, height - 1 - y0};
    }
    if (!MatchesTextureGoldenImage(argv[2], rgba, width, height, why, argc == 4 ? atoi(argv[3]) : -1, &region))
    {
        printf("differs: %s\n", why.c_str());
        return 1;
    }
    printf("match\n");
    return 0;
}
