/*
 * Decodes PNG through libpng and JPG through libjpeg, both fed by the caller's read function. Open
 * stores the source and runs ReadHeader, which creates the library state, parks it in two untyped
 * members and publishes the image size. ReadImage continues from that same state, so it has to
 * follow Open. The setjmp calls sit in small helpers that return false after a library error, and
 * the calling method then releases the state and calls Fail.
 */
#include "Runtime/textures/ImageDecoder.h"

#include "Runtime/memory/Allocation.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

void ImageDecoder::Open(void* source, ReadFunction read)
{
    m_Source = source;
    m_Read = read;
    ReadHeader();
}

void ImageDecoder::OpenMemory(const void* data, size_t size)
{
    if (data == nullptr)
    {
        Fail();
        return;
    }
    // The source record is a member because m_Source keeps pointing at it after this call returns,
    // until the last row has been read.
    m_MemorySource = {static_cast<const uint8_t*>(data), size};
    Open(&m_MemorySource, ReadFromMemorySource);
}

void ImageDecoder::Fail()
{
    m_Failed = true;
    m_Width = 0;
    m_Height = 0;
}

// Clamps the request to what is left, so the end of the data shows up as a short count and later
// as 0. The PNG side turns a short count into an error, the JPG side into an end-of-image marker.
size_t ReadFromMemorySource(void* memorySource, void* buffer, size_t count)
{
    ImageDecoder::MemorySource& source = *static_cast<ImageDecoder::MemorySource*>(memorySource);
    const size_t n = count < source.remaining ? count : source.remaining;
    if (n != 0)
        memcpy(buffer, source.data, n);
    source.data += n;
    source.remaining -= n;
    return n;
}

namespace
{
void PNGReadBytes(png_structp png, png_bytep data, png_size_t length)
{
    ImageDecoder* decoder = static_cast<ImageDecoder*>(png_get_io_ptr(png));
    // libpng expects the full length and takes no count back, so a short read has to be raised as
    // an error, which jumps to the helper now running.
    if (decoder->ReadSource(data, length) != length)
        png_error(png, "Read Error");
}

void PNGIgnoreWarning(png_structp, png_const_charp)
{
}

// The jumps land in these helpers, which keep nothing the jump could skip.
bool PNGReadInfo(png_structp png, png_infop info, ImageDecoder* decoder, uint32_t& width, uint32_t& height)
{
    // A jump may only land in a function that is still active. PNGReadInfo has returned by the
    // time rows are read, so PNGReadRows arms the jump buffer again for itself.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_read_fn(png, decoder, PNGReadBytes);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return true;
}

bool PNGReadRows(png_structp png, png_infop info, png_bytep* rows, uint8_t* destination, int32_t rowBytes, bool flip, TextureFormat format,
    bool strictCRC)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_uint_32 width, height;
    int bitDepth, colorType;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Bit value 4 marks the PNG colour types with an alpha channel: 4 (grey with alpha) and 6
    // (RGBA).
    const bool hasAlpha = (colorType & 4) != 0;
    if (format == 5)
    {
        // Alpha comes first in this layout: files without it get an opaque byte put before the
        // colour, files with it have theirs moved to the front.
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(png);
    }
    else
    {
        if (format == 14)
            png_set_bgr(png);
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // From here on, each request removes one way in which a pixel could differ from four 8-bit
    // channels. A 1-bit grey pixel, for example, is widened to 8 bits, tripled to RGB and
    // completed by the filler byte.
    png_set_strip_16(png);
    png_set_packing(png);
    if (!strictCRC)
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma;
    // Files that carry a gamma value are converted for a display gamma of 2.0; the others keep
    // their stored values.
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    // Interlaced files need seven passes, others one. This and the requests above must come before
    // png_read_update_info, which fixes the row layout that is checked next.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows must be exactly four bytes per pixel, or they would overrun the caller's.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "Unexpected row layout");
    // With flip and a height of 3, file row 0 goes to destination row 2. The 64-bit product keeps
    // large images from overflowing.
    for (png_uint_32 r = 0; r < height; ++r)
        rows[r] = destination + int64_t(flip ? height - 1 - r : r) * rowBytes;
    // Each pass of an interlaced file adds pixels to the same rows, so the destination must keep
    // what earlier passes wrote.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 r = 0; r < height; ++r)
            png_read_row(png, rows[r], nullptr);
    // An error in the data after the last row still gives false, although the pixels are already
    // written.
    png_read_end(png, nullptr);
    return true;
}
} // namespace

PNGImageDecoder::~PNGImageDecoder()
{
    DestroyLibraryState();
}

// Clearing both members lets the destructor call this again after a failure has already released
// the state.
void PNGImageDecoder::DestroyLibraryState()
{
    png_structp png = static_cast<png_structp>(m_LibraryState1);
    png_infop info = static_cast<png_infop>(m_LibraryState2);
    if (png != nullptr)
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    m_LibraryState1 = nullptr;
    m_LibraryState2 = nullptr;
}

void PNGImageDecoder::ReadHeader()
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PNGIgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    m_LibraryState1 = png;
    m_LibraryState2 = info;
    uint32_t width = 0, height = 0;
    if (png == nullptr || info == nullptr || !PNGReadInfo(png, info, this, width, height) || width == 0 || height == 0)
    {
        DestroyLibraryState();
        Fail();
        return;
    }
    m_Width = width;
    m_Height = height;
}

void PNGImageDecoder::ReadImage(void* destination, int32_t rowBytes, bool flip, TextureFormat format)
{
    if (m_Failed || m_LibraryState1 == nullptr)
        return;
    png_structp png = static_cast<png_structp>(m_LibraryState1);
    png_infop info = static_cast<png_infop>(m_LibraryState2);
    // PNGReadRows produces four bytes per pixel, so three-byte and other layouts are refused
    // before anything is written.
    if (format != 4 && format != 5 && format != 14)
    {
        DestroyLibraryState();
        Fail();
        return;
    }
    // The row table is allocated and freed outside PNGReadRows, so a jump out of libpng cannot
    // leak it.
    png_bytep* rows = static_cast<png_bytep*>(MallocWithLabel(sizeof(png_bytep) * size_t(m_Height), 16, kMemTempAlloc));
    const bool read = rows != nullptr && PNGReadRows(png, info, rows, static_cast<uint8_t*>(destination), rowBytes, flip, format, m_StrictCRC);
    if (rows != nullptr)
        FreeWithLabel(rows, kMemTempAlloc);
    if (!read)
    {
        DestroyLibraryState();
        Fail();
    }
}

namespace
{
constexpr size_t kJPGBufferBytes = 65536;

// The manager must stay the first member: libjpeg hands back a pointer to it, and JPGErrorExit
// casts that to the whole block.
struct JPGErrorBlock
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that its fatal-error handler does not return, hence the jump into the helper
// that is running.
void JPGErrorExit(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JPGErrorBlock*>(info->err)->jump, 1);
}

// The manager comes first for the same kind of cast. The record and its buffer live in libjpeg's
// permanent pool, so destroying the decompressor frees them.
struct JPGSource
{
    jpeg_source_mgr manager;
    void* source;
    ImageDecoder::ReadFunction read;
    JOCTET* buffer;
};

// The read function must fill the whole request until its data ends, because a short count is
// taken as the end. A read of 65,535 bytes puts the marker at offsets 65,535 and 65,536, which is
// why the buffer has two spare bytes.
boolean JPGFillBuffer(j_decompress_ptr info)
{
    JPGSource* source = reinterpret_cast<JPGSource*>(info->src);
    size_t n = source->read(source->source, source->buffer, kJPGBufferBytes);
    if (n < kJPGBufferBytes)
    {
        // A short read ends the stream with an end-of-image code.
        source->buffer[n] = 0xFF;
        source->buffer[n + 1] = JPEG_EOI;
        n += 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = n;
    return TRUE;
}

void JPGInitSource(j_decompress_ptr)
{
}

void JPGTermSource(j_decompress_ptr)
{
}

void JPGSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JPGSource* source = reinterpret_cast<JPGSource*>(info->src);
    // With 30,000 bytes buffered, a skip of 100,000 drops those, then a full refill of 65,536, and
    // advances 4,464 into the next. Past the end of the data each refill still yields two bytes,
    // so the loop ends.
    while (size_t(count) > source->manager.bytes_in_buffer)
    {
        count -= long(source->manager.bytes_in_buffer);
        JPGFillBuffer(info);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= size_t(count);
}

bool JPGReadHeader(jpeg_decompress_struct* info, JPGErrorBlock* errors, void* sourceState, ImageDecoder::ReadFunction read)
{
    if (setjmp(errors->jump) != 0)
        return false;
    jpeg_create_decompress(info);
    JPGSource* source = static_cast<JPGSource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JPGSource)));
    source->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kJPGBufferBytes + 2));
    source->source = sourceState;
    source->read = read;
    source->manager.init_source = JPGInitSource;
    source->manager.fill_input_buffer = JPGFillBuffer;
    source->manager.skip_input_data = JPGSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = JPGTermSource;
    info->src = &source->manager;
    // Pool memory is not cleared and JPGInitSource does nothing, so this first fill is what sets
    // the read position and byte count before parsing starts.
    JPGFillBuffer(info);
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK && info->image_height != 0;
}

bool JPGReadRows(jpeg_decompress_struct* info, JPGErrorBlock* errors, uint8_t* destination, int32_t rowBytes, bool flip, TextureFormat format)
{
    if (setjmp(errors->jump) != 0)
        return false;
    // The output layout has to be chosen after the header is read and before decompression starts.
    // JPG has no alpha; libjpeg-turbo writes 255 into the alpha byte of the four-byte layouts.
    switch (format)
    {
        case 3: info->out_color_space = JCS_RGB; break;
        case 4: info->out_color_space = JCS_EXT_RGBA; break;
        case 5: info->out_color_space = JCS_EXT_ARGB; break;
        case 8: info->out_color_space = JCS_EXT_BGR; break;
        case 14: info->out_color_space = JCS_EXT_BGRA; break;
        default: return false;
    }
    if (!jpeg_start_decompress(info))
        return false;
    const JDIMENSION height = info->output_height;
    while (info->output_scanline < height)
    {
        // jpeg_read_scanlines advances output_scanline, so the line number is taken before the
        // call to place the row.
        const JDIMENSION line = info->output_scanline;
        JSAMPROW row = destination + int64_t(flip ? height - 1 - line : line) * rowBytes;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}
} // namespace

JPGImageDecoder::~JPGImageDecoder()
{
    DestroyLibraryState();
}

void JPGImageDecoder::DestroyLibraryState()
{
    jpeg_decompress_struct* info = static_cast<jpeg_decompress_struct*>(m_LibraryState1);
    if (info != nullptr)
    {
        jpeg_destroy_decompress(info);
        FreeWithLabel(info, kMemNewDelete);
    }
    if (m_LibraryState2 != nullptr)
        FreeWithLabel(m_LibraryState2, kMemNewDelete);
    m_LibraryState1 = nullptr;
    m_LibraryState2 = nullptr;
}

void JPGImageDecoder::ReadHeader()
{
    jpeg_decompress_struct* info = static_cast<jpeg_decompress_struct*>(MallocWithLabel(sizeof(jpeg_decompress_struct), 16, kMemNewDelete));
    JPGErrorBlock* errors = static_cast<JPGErrorBlock*>(MallocWithLabel(sizeof(JPGErrorBlock), 16, kMemNewDelete));
    m_LibraryState1 = info;
    m_LibraryState2 = errors;
    if (info == nullptr || errors == nullptr)
    {
        DestroyLibraryState();
        Fail();
        return;
    }
    // A zeroed struct has no memory manager, which jpeg_destroy_decompress accepts, so cleanup
    // works even if creating the decompressor fails early.
    memset(info, 0, sizeof(*info));
    memset(errors, 0, sizeof(*errors));
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JPGErrorExit;
    if (!JPGReadHeader(info, errors, m_Source, m_Read))
    {
        DestroyLibraryState();
        Fail();
        return;
    }
    m_Width = info->image_width;
    m_Height = info->image_height;
}

void JPGImageDecoder::ReadImage(void* destination, int32_t rowBytes, bool flip, TextureFormat format)
{
    if (m_Failed || m_LibraryState1 == nullptr)
        return;
    jpeg_decompress_struct* info = static_cast<jpeg_decompress_struct*>(m_LibraryState1);
    const bool read = JPGReadRows(info, static_cast<JPGErrorBlock*>(m_LibraryState2), static_cast<uint8_t*>(destination), rowBytes, flip, format);
    // The state goes on success too, so a second call returns at the check above without writing
    // pixels or marking a failure.
    DestroyLibraryState();
    if (!read)
        Fail();
}
