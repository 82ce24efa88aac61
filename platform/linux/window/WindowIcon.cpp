#include "platform/linux/window/WindowIcon.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace
{
void ReadFromFile(png_structp png, png_bytep data, png_size_t length)
{
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (fread(data, 1, length, file) != length)
        png_error(png, "short read");
}

void IgnoreWarning(png_structp, png_const_charp)
{
}

void StopOnError(png_structp png, png_const_charp)
{
    longjmp(png_jmpbuf(png), 1);
}

// Everything libpng's error jump may skip lives outside the function that sets it.
bool Decode(FILE* file, dynamic_array<uint8_t>& pixels, int32_t& width, int32_t& height, dynamic_array<png_bytep>& rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, file, ReadFromFile);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
        png_error(png, "size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4)
        png_error(png, "layout");
    pixels.resize_initialized(size_t(w) * h * 4);
    rows.resize_initialized(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    width = int32_t(w);
    height = int32_t(h);
    return true;
}
} // namespace

bool DecodePNGFile(const EngineString& path, dynamic_array<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    dynamic_array<png_bytep> rows;
    dynamic_array<uint8_t> decoded;
    const bool ok = Decode(file, decoded, width, height, rows);
    fclose(file);
    if (!ok)
        return false;
    pixels = decoded;
    return true;
}
