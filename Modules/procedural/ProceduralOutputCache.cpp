/*
 * Packs one generated image into an LZ4 file and reads it back, and derives the folder and file
 * names. Writing compresses into a buffer that has room for the header in front, so the file goes
 * out in one write. Reading takes in the whole file, checks magic and length, compares the image
 * size with the caller's, and only then allocates and decompresses. ReadProceduralCacheFile leaves
 * a failing file in place, while LoadProceduralCacheFile deletes it. No state is kept between
 * calls.
 */
#include "Modules/procedural/ProceduralOutputCache.h"

#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
constexpr int32_t kCacheErrorMode = 0x1;

void PutU16(uint8_t* out, uint16_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

// Lowest byte first, whatever the host's byte order: the magic 0xF0000D01 is stored as 01 0D 00
// F0.
void PutU32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened to uint32_t before it is shifted; as a plain int, a top byte of 128 or more
// would overflow the sign bit.
uint32_t GetU32(const uint8_t* in) { return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24; }

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const char* path, dynamic_array<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // A failed step clears ok and skips those after it, so control still reaches the single fclose
    // below.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        bytes.resize_uninitialized(size_t(length));
        // An empty file counts as read, with zero bytes; IsValidHeader then rejects it for its
        // length.
        ok = length == 0 || std::fread(bytes.data(), 1, size_t(length), file) == size_t(length);
    }
    std::fclose(file);
    return ok;
}

// The length test comes first because the two reads need bytes 0 to 15. The sum is made in 64
// bits: a stored payload of 0xFFFFFFFF plus 20 would wrap to 19 in 32 bits. A payload of 100
// requires a file of exactly 120 bytes.
bool IsValidHeader(const dynamic_array<uint8_t>& bytes)
{
    return bytes.size() >= kProceduralCacheHeaderSize && GetU32(bytes.data()) == kProceduralCacheMagic &&
        uint64_t(GetU32(bytes.data() + 12)) + kProceduralCacheHeaderSize == bytes.size();
}
} // namespace

// The label has to match the one the pixels were allocated under, which for a read image is the
// one OnFree uses. Clearing the pointer makes a second call do nothing.
void FreeProceduralCacheImage(ProceduralCacheImage& image)
{
    if (image.pixels != nullptr)
        FreeWithLabel(image.pixels, kMemSubstance);
    image.pixels = nullptr;
}

EngineString GetProceduralCacheFolderName(const Hash128& hash)
{
    EngineString name(kMemString);
    // The numbers are neither padded nor separated: bytes 10, 0, 255 add "100255".
    for (uint8_t byte : hash.bytes)
        name += FormatString("%d", int(byte));
    return name;
}

EngineString GetProceduralCacheFileName(uint32_t outputUID) { return FormatString("%u.cache", outputUID); }

bool WriteProceduralCacheFile(const char* path, const ProceduralCacheImage& image, size_t imageSize, Cache* space)
{
    // The upper limit is there because the compressor's bound is asked for with an int32_t size,
    // which a larger image would overflow.
    if (image.pixels == nullptr || imageSize == 0 || imageSize > size_t(std::numeric_limits<int32_t>::max()))
        return false;
    Lz4Compressor compressor;
    const int64_t bound = compressor.GetCompressBound(int32_t(imageSize));
    uint8_t* buffer = static_cast<uint8_t*>(MallocWithLabel(size_t(bound) + kProceduralCacheHeaderSize, 16, kMemTempAlloc));
    if (buffer == nullptr)
    {
        LogMessage(FormatString("Could not allocate %d bytes for cache data compression", int(bound)).c_str(), 0, "", 0, kCacheErrorMode);
        return false;
    }
    // Goes in as the room available after the header and comes back as the bytes actually used.
    uint64_t compressed = uint64_t(bound);
    if (!compressor.CompressMemory(image.pixels, imageSize, buffer + kProceduralCacheHeaderSize, &compressed, 0) || compressed == 0 ||
        compressed > uint64_t(std::numeric_limits<int32_t>::max()))
    {
        LogMessage("LZ4 compression failure during cache data compression", 0, "", 0, kCacheErrorMode);
        FreeWithLabel(buffer, kMemTempAlloc);
        return false;
    }
    // Asked with the real length, not the bound: 1000 compressed bytes ask for 1020. It happens
    // before the file is opened, so a refusal leaves a file already at this path untouched.
    if (space != nullptr && !space->FreeSpace(int64_t(compressed) + int64_t(kProceduralCacheHeaderSize)))
    {
        FreeWithLabel(buffer, kMemTempAlloc);
        return false;
    }
    PutU32(buffer, kProceduralCacheMagic);
    PutU16(buffer + 4, image.width);
    PutU16(buffer + 6, image.height);
    buffer[8] = image.pixelFormat;
    buffer[9] = image.channelOrder;
    buffer[10] = image.mipCount;
    // The buffer is not cleared when allocated, so the padding byte is set by hand to keep the
    // header's contents defined.
    buffer[11] = 0;
    PutU32(buffer + 12, uint32_t(compressed));
    PutU32(buffer + 16, uint32_t(imageSize));
    const size_t total = size_t(compressed) + kProceduralCacheHeaderSize;
    FILE* file = std::fopen(path, "wb");
    bool written = file != nullptr && std::fwrite(buffer, 1, total, file) == total;
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write. It stands first in the expression so that the file is closed even after a short
    // write.
    if (file != nullptr)
        written = std::fclose(file) == 0 && written;
    // A file that could not be opened gives false without a message. One cut short stays on disk,
    // but its length no longer agrees with its header, so a later read rejects it.
    if (file != nullptr && !written)
        LogMessage("Error while writing compressed cache data", 0, "", 0, kCacheErrorMode);
    FreeWithLabel(buffer, kMemTempAlloc);
    return written;
}

bool IsProceduralCacheFileValid(const char* path)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    return ReadWholeFile(path, bytes) && IsValidHeader(bytes);
}

bool ReadProceduralCacheFile(const char* path, size_t expectedImageSize, ProceduralCacheImage& image)
{
    // The image must come in with a null pointer or pixels of its own, since they are freed at
    // once. After a failure the pointer is null and the other fields keep their earlier values.
    FreeProceduralCacheImage(image);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!ReadWholeFile(path, bytes) || !IsValidHeader(bytes))
        return false;
    const uint32_t compressedSize = GetU32(bytes.data() + 12);
    const uint32_t imageSize = GetU32(bytes.data() + 16);
    // The upload reads the whole image its record describes: a stored size of any other
    // value, or a block that decompresses short of it, is not this output's image.
    if (compressedSize == 0 || imageSize == 0 || imageSize != expectedImageSize)
        return false;
    // The pixels go to the textures as the engine's own outputs do, so they are asked of
    // the engine's allocation callback: it says when the memory cannot be had.
    uint8_t* pixels = static_cast<uint8_t*>(SubstanceGenerationSystem::OnMalloc(imageSize, 16));
    if (pixels == nullptr)
        return false;
    Lz4Decompressor decompressor;
    // Both counts go in as limits and come back as what was used; produced is compared again
    // because a block may end before it has filled the image.
    uint64_t consumed = compressedSize;
    uint64_t produced = imageSize;
    if (!decompressor.DecompressMemory(bytes.data() + kProceduralCacheHeaderSize, &consumed, pixels, &produced) || produced != imageSize)
    {
        SubstanceGenerationSystem::OnFree(pixels);
        return false;
    }
    image.pixels = pixels;
    // Low byte first, as PutU16 wrote it: bytes 00 04 give 1024.
    image.width = uint16_t(bytes[4] | bytes[5] << 8);
    image.height = uint16_t(bytes[6] | bytes[7] << 8);
    image.pixelFormat = bytes[8];
    image.channelOrder = bytes[9];
    image.mipCount = bytes[10];
    return true;
}

bool LoadProceduralCacheFile(const char* path, size_t expectedImageSize, ProceduralCacheImage& image)
{
    if (ReadProceduralCacheFile(path, expectedImageSize, image))
        return true;
    // Any failed read leads here, including a file that does not exist; remove then fails too and
    // its result is ignored.
    std::remove(path);
    return false;
}
