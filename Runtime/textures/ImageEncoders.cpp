/*
 * Encodes 8-bit pixel rows as PNG or JPG and streams the bytes to a write callback. The
 * ConvertImage functions bring an image into RGB24 or RGBA32 through InFormat, then call the
 * Encode functions with the array's AppendBytes as the callback. Each Encode function owns the
 * library objects and leaves the work to a Write helper that holds the setjmp, so its cleanup runs
 * after success and error alike.
 */
#include "Runtime/textures/ImageEncoders.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace
{
struct PNGWriteTarget
{
    void* user;
    ImageWriteCallback write;
};

void PNGWriteBytes(png_structp png, png_bytep data, png_size_t length)
{
    const PNGWriteTarget* target = static_cast<const PNGWriteTarget*>(png_get_io_ptr(png));
    target->write(target->user, data, length);
}

void PNGFlush(png_structp)
{
}

// Everything the library's long jump may skip lives outside the function that sets it.
bool WritePNG(png_structp png, png_infop info, const uint8_t* data, int32_t width, int32_t height, int32_t rowBytes, int32_t channels,
    PNGWriteTarget* target)
{
    // After an error the callback has already received the bytes written so far; they are not
    // taken back.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_write_fn(png, target, PNGWriteBytes, PNGFlush);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // With a height of 3, stored rows 2, 1 and 0 are written in that order.
    for (int32_t i = 0; i < height; ++i)
        png_write_row(png, const_cast<png_bytep>(data + int64_t(height - 1 - i) * rowBytes));
    png_write_end(png, info);
    return true;
}

constexpr size_t kJPGStagingBytes = 65535;

// The manager has to stay the first member, because the callbacks cast libjpeg's dest pointer to
// this record.
struct JPGDestination
{
    jpeg_destination_mgr manager;
    uint8_t* buffer;
    void* user;
    ImageWriteCallback write;
    size_t remaining;
};

void JPGInitDestination(j_compress_ptr info)
{
    JPGDestination* destination = reinterpret_cast<JPGDestination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = kJPGStagingBytes;
}

// libjpeg calls this when the buffer is full, so the whole buffer is handed on without looking at
// free_in_buffer. Returning TRUE after resetting the position lets the encoder go on.
boolean JPGEmptyBuffer(j_compress_ptr info)
{
    JPGDestination* destination = reinterpret_cast<JPGDestination*>(info->dest);
    destination->write(destination->user, destination->buffer, kJPGStagingBytes);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = kJPGStagingBytes;
    return TRUE;
}

// Records the size of the unsent tail and leaves the sending to WriteJPG. A 70,000-byte file goes
// out as one full buffer and a tail of 4,465 bytes.
void JPGTermDestination(j_compress_ptr info)
{
    JPGDestination* destination = reinterpret_cast<JPGDestination*>(info->dest);
    destination->remaining = kJPGStagingBytes - destination->manager.free_in_buffer;
}

// The manager comes first so that the error exit can cast libjpeg's err pointer back to this block
// and reach the jump buffer.
struct JPGEncodeErrors
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JPGEncodeErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<JPGEncodeErrors*>(info->err)->jump, 1);
}

void JPGEncodeSilence(j_common_ptr)
{
}

bool WriteJPG(jpeg_compress_struct& info, JPGEncodeErrors& errors, uint8_t* staging, const uint8_t* data, int32_t width, int32_t height,
    int32_t rowBytes, int32_t quality, void* user, ImageWriteCallback write)
{
    if (setjmp(errors.jump) != 0)
        return false;
    // The jump is armed before this call, since creating the compressor can already raise an
    // error.
    jpeg_create_compress(&info);
    JPGDestination* destination = static_cast<JPGDestination*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(JPGDestination)));
    destination->manager.init_destination = JPGInitDestination;
    destination->manager.empty_output_buffer = JPGEmptyBuffer;
    destination->manager.term_destination = JPGTermDestination;
    destination->buffer = staging;
    destination->user = user;
    destination->write = write;
    destination->remaining = 0;
    info.dest = &destination->manager;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, which must be set by now. They also set a quality of
    // their own, so the caller's quality has to follow; libjpeg clamps it to 1 to 100.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    for (int32_t i = 0; i < height; ++i)
    {
        JSAMPROW row = const_cast<JSAMPROW>(data + int64_t(height - 1 - i) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The record is in the permanent pool, which jpeg_finish_compress leaves alone, so the tail
    // count can still be read here.
    if (destination->remaining != 0)
        write(user, staging, destination->remaining);
    return true;
}

// The image in the given layout: the image itself, or a converted copy in `converted`.
const ImageReference* InFormat(const ImageReference& image, TextureFormat format, Image& converted)
{
    // A matching image is returned without a look at its data, so callers test GetImageData
    // themselves. The result may point into converted, which must therefore outlive its use.
    if (image.GetFormat() == format)
        return &image;
    converted.Reallocate(image.GetWidth(), image.GetHeight(), format);
    if (converted.GetImageData() == nullptr || image.GetImageData() == nullptr)
        return nullptr;
    ImageReference::BlitImage(converted, image, 0);
    return &converted;
}

void EncodePNGInto(const ImageReference& image, dynamic_array<uint8_t>& output)
{
    const TextureFormat format = HasAlphaTextureFormat(image.GetFormat()) ? 4 : 3;
    Image converted;
    const ImageReference* source = InFormat(image, format, converted);
    if (source == nullptr || source->GetImageData() == nullptr)
        return;
    // Room for 4,096 bytes up front spares the array repeated growth while the first small pieces
    // are appended.
    if (output.capacity() < 4096)
        output.reserve(4096);
    EncodeImagePNG(source->GetImageData(), source->GetWidth(), source->GetHeight(), source->GetRowBytes(), format == 4 ? 4 : 3, &output,
        &dynamic_array<uint8_t>::AppendBytes);
}
} // namespace

bool EncodeImagePNG(const void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t channels, void* user, ImageWriteCallback write)
{
    // With no error function given, libpng uses its default, which jumps to the setjmp in
    // WritePNG.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PNGWriteTarget target = {user, write};
    const bool written = WritePNG(png, info, static_cast<const uint8_t*>(data), width, height, rowBytes, channels, &target);
    png_destroy_write_struct(&png, &info);
    return written;
}

bool EncodeImageJPG(const void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t quality, void* user, ImageWriteCallback write)
{
    uint8_t* staging = static_cast<uint8_t*>(MallocWithLabel(kJPGStagingBytes, 16, kMemNewDelete));
    if (staging == nullptr)
        return false;
    // The struct, the error block and the staging buffer belong to this function rather than to
    // WriteJPG, so they are still valid after a jump and are released on both outcomes.
    jpeg_compress_struct info;
    memset(&info, 0, sizeof(info));
    JPGEncodeErrors errors;
    memset(&errors, 0, sizeof(errors));
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JPGEncodeErrorExit;
    // Silences libjpeg's warnings as well, which would otherwise go to stderr through this
    // function.
    errors.manager.output_message = JPGEncodeSilence;
    const bool written = WriteJPG(info, errors, staging, static_cast<const uint8_t*>(data), width, height, rowBytes, quality, user, write);
    jpeg_destroy_compress(&info);
    FreeWithLabel(staging, kMemNewDelete);
    return written;
}

bool ConvertImageToPNGBuffer(const ImageReference& image, dynamic_array<uint8_t>& output)
{
    EncodePNGInto(image, output);
    return !output.empty();
}

bool ConvertImageToJPGBuffer(const ImageReference& image, dynamic_array<uint8_t>& output, int32_t quality)
{
    Image converted;
    // JPG has no alpha channel, so every source is brought to RGB24 and any alpha is dropped.
    const ImageReference* source = InFormat(image, 3, converted);
    if (source != nullptr && source->GetImageData() != nullptr)
        EncodeImageJPG(source->GetImageData(), source->GetWidth(), source->GetHeight(), source->GetRowBytes(), quality, &output,
            &dynamic_array<uint8_t>::AppendBytes);
    return !output.empty();
}

bool ConvertImageToPNGFile(const ImageReference& image, const EngineString& path)
{
    dynamic_array<uint8_t> bytes;
    EncodePNGInto(image, bytes);
    // Nothing encoded means the path is not touched.
    if (bytes.empty())
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), path);
}
