/*
 * Splits an image into one float plane per channel, lets tinyexr build the file in memory and puts
 * the result at the front of the output array. Formats other than RGBA float (20) and RGB float
 * (23) first go through a converted copy. The planes are released at one place near the end,
 * whether or not the encoding worked.
 */
#include "Runtime/textures/ImageEncoders.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Image.h"

#include <cstdlib>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <tinyexr.h>
#pragma GCC diagnostic pop

namespace
{
int EXRCompressionFromFlags(uint32_t flags)
{
    if (flags & kEXRFlagZip)
        return TINYEXR_COMPRESSIONTYPE_ZIP;
    if (flags & kEXRFlagRle)
        return TINYEXR_COMPRESSIONTYPE_RLE;
    if (flags & kEXRFlagPiz)
        return TINYEXR_COMPRESSIONTYPE_PIZ;
    return TINYEXR_COMPRESSIONTYPE_NONE;
}
} // namespace

bool ConvertImageToEXRBuffer(const ImageReference& image, dynamic_array<uint8_t>& output, uint32_t flags)
{
    const ImageReference* source = &image;
    Image converted;
    if (image.GetFormat() != 20 && image.GetFormat() != 23)
    {
        converted.Reallocate(image.GetWidth(), image.GetHeight(), HasAlphaTextureFormat(image.GetFormat()) ? 20 : 23);
        if (converted.GetImageData() == nullptr || image.GetImageData() == nullptr)
            return false;
        ImageReference::BlitImage(converted, image, 0);
        source = &converted;
    }
    if (source->GetImageData() == nullptr)
        return false;
    const int channels = source->GetFormat() == 20 ? 4 : 3;
    const int32_t width = source->GetWidth(), height = source->GetHeight();
    const size_t pixels = size_t(width) * size_t(height);
    // One array per channel, in the file's order A (with alpha), B, G, R.
    float* planes[4] = {};
    // The loop carries on after a failed allocation; planes starts out all null, so the final loop
    // frees just those that exist.
    bool allocated = true;
    for (int c = 0; c < channels; ++c)
    {
        planes[c] = static_cast<float*>(MallocWithLabel(pixels * sizeof(float), 16, kMemTempAlloc));
        allocated = allocated && planes[c] != nullptr;
    }
    bool produced = false;
    if (allocated)
    {
        // Component index (R 0, G 1, B 2, A 3) of each file channel.
        const int order4[4] = {3, 2, 1, 0};
        const int order3[3] = {2, 1, 0};
        const int* order = channels == 4 ? order4 : order3;
        size_t out = 0;
        // out runs on across rows, so the planes are tightly packed with the top row first,
        // whatever the source pitch is.
        for (int32_t row = height - 1; row >= 0; --row)
        {
            const uint8_t* line = source->GetRowPtr(row);
            // For x = 2 with alpha, plane 0 takes float 2 × 4 + 3 = 11 of the row, the third
            // pixel's alpha.
            for (int32_t x = 0; x < width; ++x, ++out)
                for (int c = 0; c < channels; ++c)
                    memcpy(&planes[c][out], line + (size_t(x) * channels + order[c]) * sizeof(float), sizeof(float));
        }
        EXRChannelInfo names[4];
        memset(names, 0, sizeof(names));
        // OpenEXR lists channels alphabetically. These names must match the order arrays above, or
        // colours end up under the wrong name.
        const char* channelNames4[4] = {"A", "B", "G", "R"};
        const char* channelNames3[3] = {"B", "G", "R"};
        int pixelTypes[4], storedTypes[4];
        for (int c = 0; c < channels; ++c)
        {
            strcpy(names[c].name, (channels == 4 ? channelNames4 : channelNames3)[c]);
            pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
            // The planes stay 32-bit either way; tinyexr converts to halves while saving when the
            // two types differ.
            storedTypes[c] = (flags & kEXRFlagFloat) ? TINYEXR_PIXELTYPE_FLOAT : TINYEXR_PIXELTYPE_HALF;
        }
        // The header points at arrays on this stack frame, so FreeEXRHeader, which would free
        // them, must not be called on it.
        EXRHeader header;
        InitEXRHeader(&header);
        header.num_channels = channels;
        header.channels = names;
        header.pixel_types = pixelTypes;
        header.requested_pixel_types = storedTypes;
        header.compression_type = EXRCompressionFromFlags(flags);
        EXRImage exr;
        InitEXRImage(&exr);
        exr.num_channels = channels;
        exr.width = width;
        exr.height = height;
        exr.images = reinterpret_cast<unsigned char**>(planes);
        unsigned char* memory = nullptr;
        const char* error = nullptr;
        const size_t size = SaveEXRImageToMemory(&exr, &header, &memory, &error);
        if (error != nullptr)
            FreeEXRErrorMessage(error);
        if (size != 0 && memory != nullptr)
        {
            const size_t existing = output.size();
            output.resize_uninitialized(existing + size);
            // Bytes already in the output move behind the new file: 10 old bytes and a 300-byte
            // file leave the old ones at 300 to 309. The regions can overlap, hence memmove.
            memmove(output.data() + size, output.data(), existing);
            memcpy(output.data(), memory, size);
            produced = true;
        }
        // tinyexr allocates this buffer with malloc, so it does not go through FreeWithLabel.
        free(memory);
    }
    for (float* plane : planes)
        if (plane != nullptr)
            FreeWithLabel(plane, kMemTempAlloc);
    return produced && !output.empty();
}
