/*
 * Runs engine image routines and their baselines on one synthetic gradient, held as raw pixels,
 * DXT blocks or a PNG file. Source images, compressed inputs and output buffers are prepared
 * before the timed loop, so an iteration covers only the operation itself. Each function of a
 * couple is registered with the same size, and the couple is then joined as a pair. Images are
 * square with four bytes per pixel, and the DXT code also needs sides that are multiples of 4.
 */
#include "bench/BenchPairs.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/ImageRemap.h"
#include "Runtime/textures/TextureDecompression.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <squish.h>

#include <cstring>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

// The image library's hot paths against their plain baselines: a format conversion
// against memcpy, the bilinear halving against a float 2 × 2 loop, the mip chain against
// a box loop, DXT decoding against libsquish, one compressed pixel against decoding the
// whole image, DXT compression against the bare block compressor, PNG decoding against
// libpng's simplified reader.
namespace
{
// Smooth content (what textures hold), so that compression and PNG are not degenerate.
void FillGradient(Image& image)
{
    // Writes four bytes per pixel, so the image must have a 32-bit format. The casts keep the low
    // 8 bits, which makes the ramps wrap: pixel (300, 10) becomes 44, 10, 155, 217.
    for (int32_t y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x)
        {
            row[x * 4 + 0] = uint8_t(x);
            row[x * 4 + 1] = uint8_t(y);
            row[x * 4 + 2] = uint8_t((x + y) >> 1);
            row[x * 4 + 3] = uint8_t(255 - (x ^ y));
        }
    }
}

void BM_RemapImageRGBA32ToARGB32(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image source(size, size, 4), destination(size, size, 5);
    FillGradient(source);
    for (auto _ : state)
    {
        RemapImage(source, destination, 0);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
    // Pixel bytes are counted once, not once for reading and once for writing: 64 MiB per
    // iteration at size 4096. The memcpy baseline counts the same way, so the two rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * size * size * 4);
}
BENCHMARK(BM_RemapImageRGBA32ToARGB32)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_MemcpyImage(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image source(size, size, 4), destination(size, size, 4);
    FillGradient(source);
    for (auto _ : state)
    {
        // Copies the pixels as one block. The size_t cast comes first so that the whole product is
        // computed in that type and not in int.
        memcpy(destination.GetImageData(), source.GetImageData(), size_t(size) * size * 4);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size * size * 4);
}
BENCHMARK(BM_MemcpyImage)->Arg(4096)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_RemapImageRGBA32ToARGB32, BM_MemcpyImage);

void BM_BilinearHalving(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image source(size, size, 4), destination(size / 2, size / 2, 4);
    FillGradient(source);
    for (auto _ : state)
    {
        // Source and destination share a format and differ in size, so this call only has to
        // resize; the conversion benchmark above keeps the size and passes 0.
        RemapImage(source, destination, 2);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
}
BENCHMARK(BM_BilinearHalving)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_NaiveFloatHalving(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image source(size, size, 4), destination(size / 2, size / 2, 4);
    FillGradient(source);
    for (auto _ : state)
    {
        for (int32_t y = 0; y < size / 2; ++y)
            for (int32_t x = 0; x < size / 2; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // a points at channel c of the upper left pixel and b at the one below it;
                    // index 4 reaches the same channel of the pixel to the right.
                    const uint8_t* a = source.GetRowPtr(2 * y) + (2 * x) * 4 + c;
                    const uint8_t* b = source.GetRowPtr(2 * y + 1) + (2 * x) * 4 + c;
                    const float sum = float(a[0]) * 0.25f + float(a[4]) * 0.25f + float(b[0]) * 0.25f + float(b[4]) * 0.25f;
                    // The cast drops the fraction: 10, 11, 11, 11 average 10.75 and store 10. The
                    // weights add up to 1, so the sum stays within 255.
                    destination.GetRowPtr(y)[x * 4 + c] = uint8_t(sum);
                }
        benchmark::DoNotOptimize(destination.GetImageData());
    }
}
BENCHMARK(BM_NaiveFloatHalving)->Arg(2048)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_BilinearHalving, BM_NaiveFloatHalving);

void BM_CreateMipMap(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    // One allocation holds level 0 and all smaller levels, back to back.
    std::vector<uint8_t> chain(size_t(CalculateImageFullMipChainSize(size, size, 4)));
    Image level0(size, size, 4);
    FillGradient(level0);
    memcpy(chain.data(), level0.GetImageData(), size_t(size) * size * 4);
    for (auto _ : state)
    {
        CreateMipMap(chain.data(), size, size, 1, 4);
        benchmark::DoNotOptimize(chain.data());
    }
}
BENCHMARK(BM_CreateMipMap)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_NaiveBoxMipChain(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    std::vector<uint8_t> chain(size_t(CalculateImageFullMipChainSize(size, size, 4)));
    Image level0(size, size, 4);
    FillGradient(level0);
    memcpy(chain.data(), level0.GetImageData(), size_t(size) * size * 4);
    for (auto _ : state)
    {
        uint8_t* current = chain.data();
        // Each turn builds the level of half the width from the current one, until a 1 × 1 level
        // is written. From 2048 that makes 11 new levels.
        for (int32_t w = size; w > 1; w /= 2)
        {
            // The next level starts right after the w × w pixels of this one. Level 0 is only
            // read, so it needs no refill between iterations.
            uint8_t* next = current + size_t(w) * w * 4;
            const int32_t half = w / 2;
            for (int32_t y = 0; y < half; ++y)
                for (int32_t x = 0; x < half; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        const uint8_t* a = current + (size_t(2 * y) * w + 2 * x) * 4 + c;
                        const uint8_t* b = a + size_t(w) * 4;
                        // The four bytes are added as int, at most 1020, so nothing overflows
                        // before the shift divides by 4 and rounds down.
                        next[(size_t(y) * half + x) * 4 + c] = uint8_t((a[0] + a[4] + b[0] + b[4]) >> 2);
                    }
            current = next;
        }
        benchmark::DoNotOptimize(chain.data());
    }
}
BENCHMARK(BM_NaiveBoxMipChain)->Arg(2048)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CreateMipMap, BM_NaiveBoxMipChain);

// Makes the shared input for the DXT decoders. A 4 × 4 block takes 16 bytes with alpha and 8
// without, so size 2048 gives 262144 blocks in 4 MiB or 2 MiB. The division rounds down, so size
// must be a multiple of 4.
std::vector<uint8_t> CompressedGradient(int32_t size, bool alpha)
{
    Image image(size, size, 4);
    FillGradient(image);
    std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * (alpha ? 16 : 8));
    CompressImageDXT(size, size, image.GetImageData(), blocks.data(), alpha, false);
    return blocks;
}

template<int Format>
void BM_DecompressDXT(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    // The alpha choice must follow the format, since it decides the block size the decoder will
    // step through; 12 gets 16-byte blocks and 10 gets 8-byte ones.
    const std::vector<uint8_t> blocks = CompressedGradient(size, Format == 12);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (auto _ : state)
    {
        DecompressNativeTextureFormat(Format, 4, size, size, blocks.data(), size, size, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}

template<int Flags>
void BM_SquishDecompress(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    // Same compressor and gradient as in the engine's benchmark, so both decoders read identical
    // blocks.
    const std::vector<uint8_t> blocks = CompressedGradient(size, Flags == squish::kDxt5);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(pixels.data(), size, size, blocks.data(), Flags);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Gives the template instance a plain name, which the registration and pair lines below use.
void BM_DecompressDXT1(benchmark::State& state)
{
    BM_DecompressDXT<10>(state);
}
void BM_SquishDecompressDXT1(benchmark::State& state)
{
    BM_SquishDecompress<squish::kDxt1>(state);
}
void BM_DecompressDXT5(benchmark::State& state)
{
    BM_DecompressDXT<12>(state);
}
void BM_SquishDecompressDXT5(benchmark::State& state)
{
    BM_SquishDecompress<squish::kDxt5>(state);
}
BENCHMARK(BM_DecompressDXT1)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishDecompressDXT1)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressDXT5)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishDecompressDXT5)->Arg(2048)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_DecompressDXT1, BM_SquishDecompressDXT1);
QUARN_BENCHMARK_PAIR(BM_DecompressDXT5, BM_SquishDecompressDXT5);

void BM_GetImagePixelDXT1(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<uint8_t> blocks = CompressedGradient(size, false);
    int32_t x = 0;
    for (auto _ : state)
    {
        // Positions run along the anti-diagonal, since y is size - 1 - x.
        benchmark::DoNotOptimize(GetImagePixel32(blocks.data(), size, size, 10, 0, 0, x, size - 1 - x));
        // 517 is odd and so shares no factor with 4096: every column is visited once before the
        // sequence repeats. The steps also keep successive reads in different blocks.
        x = (x + 517) % size;
    }
}

void BM_DecodeWholeDXT1(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<uint8_t> blocks = CompressedGradient(size, false);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (auto _ : state)
    {
        // One iteration here decodes all 16777216 pixels at size 4096, while its partner fetches a
        // single one.
        DecompressNativeTextureFormat(10, 4, size, size, blocks.data(), size, size, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_GetImagePixelDXT1)->Arg(4096);
BENCHMARK(BM_DecodeWholeDXT1)->Arg(4096);
QUARN_BENCHMARK_PAIR(BM_GetImagePixelDXT1, BM_DecodeWholeDXT1);

void BM_CompressImageDXT(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image image(size, size, 4);
    FillGradient(image);
    // Alpha is requested below, so each block needs 16 bytes.
    std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * 16);
    for (auto _ : state)
    {
        CompressImageDXT(size, size, image.GetImageData(), blocks.data(), true, false);
        benchmark::DoNotOptimize(blocks.data());
    }
}

void BM_StbCompressDXTBlocks(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    Image image(size, size, 4);
    FillGradient(image);
    std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * 16);
    // Sixteen pixels of four bytes, the input of one compressor call.
    uint8_t block[64];
    for (auto _ : state)
    {
        uint8_t* out = blocks.data();
        for (int32_t y = 0; y < size; y += 4)
            for (int32_t x = 0; x < size; x += 4)
            {
                // The rows of a block lie apart in the image, but the compressor expects them
                // packed, so row r is copied to offset r * 16.
                for (int r = 0; r < 4; ++r)
                    memcpy(block + r * 16, image.GetRowPtr(y + r) + x * 4, 16);
                // The third argument asks for alpha, which makes the output 16 bytes and sets the
                // step of out. At size 1024 the loops write 65536 blocks, filling the 1 MiB buffer
                // exactly.
                stb_compress_dxt_block(out, block, 1, STB_DXT_NORMAL);
                out += 16;
            }
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_CompressImageDXT)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbCompressDXTBlocks)->Arg(1024)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CompressImageDXT, BM_StbCompressDXTBlocks);

// Encodes the gradient on the first call and keeps it for later ones, so both PNG benchmarks
// decode the same bytes. They call this before their timed loops, which leaves encoding out of the
// measurement.
const dynamic_array<uint8_t>& GradientPNG()
{
    static dynamic_array<uint8_t> file;
    if (file.empty())
    {
        Image image(1024, 1024, 4);
        FillGradient(image);
        ConvertImageToPNGBuffer(image, file);
    }
    return file;
}

void BM_PNGDecode(benchmark::State& state)
{
    const dynamic_array<uint8_t>& file = GradientPNG();
    // The dimensions are fixed to match the image GradientPNG encodes, so the two must change
    // together.
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    for (auto _ : state)
    {
        // A new decoder per iteration puts opening the file inside the timing, as the libpng
        // baseline does with its begin call.
        PNGImageDecoder decoder;
        decoder.OpenMemory(file.data(), file.size());
        decoder.ReadImage(pixels.data(), 1024 * 4, true, 4);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_LibpngSimplifiedRead(benchmark::State& state)
{
    const dynamic_array<uint8_t>& file = GradientPNG();
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    for (auto _ : state)
    {
        png_image image;
        // libpng requires the structure to be zeroed and its version set before reading begins.
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the begin call, which fills this field with the file's own format. The new
        // value asks libpng to convert to RGBA.
        image.format = PNG_FORMAT_RGBA;
        // A negative stride makes libpng store the rows bottom-up, still taking the start of the
        // buffer as its pointer. This call also frees the reader's internal state, so no separate
        // free follows.
        png_image_finish_read(&image, nullptr, pixels.data(), -1024 * 4, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PNGDecode)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedRead)->Arg(1024)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_PNGDecode, BM_LibpngSimplifiedRead);
} // namespace
