#pragma once

// The crunch decoder: crunched texture data (a header, palettes of block endpoints
// and selectors, and per-level block streams, all coded with transmitted canonical
// prefix codes) into plain DXT, BC4/BC5, ETC1, ETC2 and EAC blocks.
//
// The decoder allocates through its own reallocation hook (the C library heap by
// default), outside the engine's labelled allocators, and prints its assertion
// reports to standard output. It reads only the bytes handed to it.

#include <cstddef>
#include <cstdint>

namespace crnd
{
// Format of the blocks the crunched data describes, as stored in the header.
enum CrunchFormat : uint32_t
{
    kCrunchFormatDXT1 = 0,
    kCrunchFormatDXT3 = 1,
    kCrunchFormatDXT5 = 2,
    kCrunchFormatDXT5_CCxY = 3,
    kCrunchFormatDXT5_xGxR = 4,
    kCrunchFormatDXT5_xGBR = 5,
    kCrunchFormatDXT5_AGBR = 6,
    kCrunchFormatDXN_A2XY = 7,
    kCrunchFormatDXN_ATI2 = 8,
    kCrunchFormatDXT5A = 9,
    kCrunchFormatETC1 = 10,
    kCrunchFormatETC2 = 11,
    kCrunchFormatETC2A = 12,
    kCrunchFormatCount = 13
};

// The FourCC name of a format ("DXT1", "ET2A", ...), "" past the last.
const char* crnd_get_format_name(uint32_t format);
// Bytes of one 4 × 4 block of the format: 8 for DXT1, BC4, ETC1 and ETC2; else 16.
uint32_t crnd_get_bytes_per_block(uint32_t format);

enum : uint32_t
{
    kCrunchMinHeaderSize = 74,
    kCrunchMaxLevels = 16,
    kCrunchMaxFaces = 6
};

struct CrunchTextureInfo
{
    uint32_t structSize = sizeof(CrunchTextureInfo);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t faces = 0;
    uint32_t bytesPerBlock = 0;
    uint32_t userData0 = 0;
    uint32_t userData1 = 0;
    uint32_t format = 0;
};

// The header's fields, read big-endian from the data. Callers check the header
// (CrunchHeaderValid) first.
struct CrunchSectionRange
{
    uint32_t offset;
    uint32_t size;
    uint32_t count;
};
struct CrunchHeaderView
{
    uint32_t headerSize;
    uint32_t dataSize;
    uint32_t width;
    uint32_t height;
    uint32_t levels;
    uint32_t faces;
    uint32_t format;
    uint32_t userData0;
    uint32_t userData1;
    CrunchSectionRange colorEndpoints;
    CrunchSectionRange colorSelectors;
    CrunchSectionRange alphaEndpoints;
    CrunchSectionRange alphaSelectors;
    uint32_t tablesSize;
    uint32_t tablesOffset;
};
// The checks every reader makes: data, at least 74 bytes, the signature, a header
// size above 73 and a data size no larger than size.
bool CrunchHeaderValid(const void* data, uint32_t size);
CrunchHeaderView ReadCrunchHeader(const void* data);
// Offset of level's block data; level must be below the header's level count and
// the header long enough to hold the table.
uint32_t CrunchLevelOffset(const void* data, uint32_t level);

bool crnd_read_texture_info(const void* data, uint32_t size, CrunchTextureInfo* info);

// The reallocation hook: a null pointer allocates, size 0 frees, otherwise the block
// is resized when movable (else null). actualSize receives the size obtained.
typedef void* (*crnd_realloc_func)(void* ptr, size_t size, size_t* actualSize, bool movable);
void* crnd_default_realloc(void* ptr, size_t size, size_t* actualSize, bool movable);
// Replaces the hook (null restores the default). Set before any context exists.
void crnd_set_realloc_func(crnd_realloc_func func);

void* crnd_malloc(size_t size, size_t* actualSize = nullptr);
void crnd_free(void* ptr);
// "%s(%u): Assertion failure: \"%s\"\n" on standard output.
void crnd_report(const char* message);

struct CrunchDecodeContext;
// A decoding context over data (not copied: it must outlive the context), with the
// prefix codes and palettes read; null when they cannot be read.
CrunchDecodeContext* crnd_create_context(const void* data, uint32_t size);
// Decodes one level (levelData: its block stream) into one destination per header
// face, rows rowPitch bytes apart (0: tightly packed); no more than dstSize bytes per
// face are written. False on bad arguments or data, possibly after partial writes.
bool crnd_unpack_level_data(CrunchDecodeContext* context, const void* levelData, uint32_t levelSize, void** destinations,
    uint32_t dstSize, uint32_t rowPitch, uint32_t level);
// False for a null or already destroyed context.
bool crnd_destroy_context(CrunchDecodeContext* context);
} // namespace crnd
