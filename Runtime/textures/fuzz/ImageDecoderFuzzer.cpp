// libFuzzer target over the PNG and JPG decoders as texture loading drives them:
// ImageDecoder::OpenMemory, then ReadImage into a buffer of the header's size (PNG or
// JPG by the first byte, as image-probe chooses). Run with QUARN_FUZZ_WRITE_SEEDS_TO
// naming a folder, it writes its seed corpus there instead, files of the engine's own
// encoders.
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
void DecodeOnce(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const bool isPNG = data[0] == 0x89;
    std::unique_ptr<ImageDecoder> decoder;
    if (isPNG)
        decoder.reset(new PNGImageDecoder());
    else
        decoder.reset(new JPGImageDecoder());
    decoder->OpenMemory(data, size);
    const uint64_t pixels = uint64_t(decoder->GetWidth()) * decoder->GetHeight();
    if (decoder->IsFailed() || pixels == 0 || pixels > (uint64_t(1) << 22))
        return;
    // The last byte picks the layout and the row order.
    static const TextureFormat kPNGFormats[] = {4, 5, 14, 3};
    static const TextureFormat kJPGFormats[] = {3, 4, 5, 8, 14, 17};
    const uint8_t choice = data[size - 1];
    const TextureFormat format = isPNG ? kPNGFormats[choice % 4] : kJPGFormats[choice % 6];
    const uint32_t bytesPerPixel = GetBytesPerPixel(format);
    Image image(int32_t(decoder->GetWidth()), int32_t(decoder->GetHeight()), format);
    if (image.GetImageData() == nullptr)
        return;
    decoder->ReadImage(image.GetImageData(), int32_t(decoder->GetWidth() * bytesPerPixel), (choice & 0x80) != 0, format);
}

void WriteSeed(const std::string& path, const dynamic_array<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}
} // namespace

static int WriteSeedCorpus(const std::string& directory)
{
    const struct
    {
        int32_t width, height;
        TextureFormat format;
    } images[] = {{1, 1, 4}, {7, 5, 4}, {16, 9, 3}, {3, 17, 1}, {33, 2, 5}};
    int index = 0;
    for (const auto& shape : images)
    {
        Image image(shape.width, shape.height, shape.format);
        const size_t bytes = size_t(image.GetRowBytes()) * size_t(shape.height);
        for (size_t i = 0; i < bytes; ++i)
            image.GetImageData()[i] = uint8_t((i * 37 + size_t(index) * 11) & 0xFF);
        dynamic_array<uint8_t> png, jpg;
        ConvertImageToPNGBuffer(image, png);
        ConvertImageToJPGBuffer(image, jpg, 50 + 10 * index);
        WriteSeed(directory + "/image-" + std::to_string(index) + ".png", png);
        WriteSeed(directory + "/image-" + std::to_string(index) + ".jpg", jpg);
        ++index;
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodeOnce(data, size);
    return 0;
}
