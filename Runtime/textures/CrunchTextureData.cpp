#include "Runtime/textures/CrunchTextureData.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Image.h"
#include "Runtime/threads/Log.h"
#include "External/TextureCompressors/Crunch/inc/crn_decomp.h"

#include <algorithm>

namespace
{
int32_t DecrunchedFormat(uint32_t crunchFormat, int32_t format)
{
    switch (crunchFormat)
    {
        case crnd::kCrunchFormatDXT1: return 10;
        case crnd::kCrunchFormatDXT3: return 11;
        case crnd::kCrunchFormatDXT5: return 12;
        case crnd::kCrunchFormatETC1: return 34;
        case crnd::kCrunchFormatETC2A: return 47;
        default: return format;
    }
}

// Crunched bytes come from files and from scripts: the header must describe the
// texture the caller sizes the buffer for, and every level's bytes must lie in order
// inside the data, so that no level is decoded from or into the wrong place.
bool CrunchLayoutMatches(const uint8_t* data, uint32_t size, int32_t mipCount, int32_t width, int32_t height, int32_t imageCount)
{
    const crnd::CrunchHeaderView header = crnd::ReadCrunchHeader(data);
    if (int64_t(header.width) != width || int64_t(header.height) != height || int64_t(header.faces) != imageCount
        || imageCount > int32_t(crnd::kCrunchMaxFaces) || int64_t(header.levels) < mipCount)
        return false;
    const uint32_t tableEnd = 70 + 4 * header.levels;
    if (tableEnd > header.headerSize || tableEnd > size)
        return false;
    uint32_t previous = header.headerSize;
    for (uint32_t level = 0; level < header.levels; ++level)
    {
        const uint32_t offset = crnd::CrunchLevelOffset(data, level);
        if (offset < previous || offset > size)
            return false;
        previous = offset;
    }
    return true;
}
// The bytes the decoder writes past the last image's end: it writes whole 4 x 4
// blocks, where the engine's ETC image sizes count texels, so that a level whose
// sides are not multiples of 4 takes more than its place (the next level, decoded
// after it, overwrites the rest) and may reach beyond the image's whole chain.
uint64_t DecodedBlocksOverrun(int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t bytesPerBlock, uint64_t imageSize)
{
    // A format with no plain layout (size 0) is given no room: nothing may be written.
    uint64_t overrun = 0;
    if (imageSize == 0)
        return 0;
    uint64_t levelOffset = 0;
    int32_t w = width;
    int32_t h = height;
    for (int32_t level = 0; level < mipCount && level < int32_t(crnd::kCrunchMaxLevels); ++level)
    {
        const uint64_t blocks = uint64_t(bytesPerBlock) * uint64_t((w + 3) / 4) * uint64_t((h + 3) / 4);
        if (levelOffset + blocks > imageSize)
            overrun = std::max(overrun, levelOffset + blocks - imageSize);
        levelOffset += CalculateImageSize(w, h, format);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return overrun;
}
} // namespace

uint8_t* DecrunchTextureData(const uint8_t* data, uint64_t& size, int32_t& format, int32_t mipCount, int32_t width, int32_t height,
    int32_t imageCount, MemoryLabel label)
{
    const uint32_t dataSize = uint32_t(size);
    crnd::CrunchDecodeContext* context = crnd::crnd_create_context(data, dataSize);

    crnd::CrunchTextureInfo info;
    if (!crnd::crnd_read_texture_info(data, dataSize, &info))
    {
        crnd::crnd_destroy_context(context);
        LogMessage("Failed getting crunch texture info.", 0, "", __LINE__, 1);
        return nullptr;
    }
    if (info.userData0 != 1)
    {
        crnd::crnd_destroy_context(context);
        LogMessage("The texture could not be loaded because it has been encoded with an older version of Crunch. This can happen "
                   "when loading asset bundles whose crunch-compressed textures were built with an engine release older than the "
                   "one that introduced the current crunched encoding.",
            0, "", __LINE__, 1);
        return nullptr;
    }

    format = DecrunchedFormat(info.format, format);
    const uint64_t imageSize = CalculateImageFullMipChainSize(width, height, format);
    size = imageSize * uint64_t(std::max(imageCount, 0));
    const uint32_t bytesPerBlock = info.format <= crnd::kCrunchFormatETC2A ? crnd::crnd_get_bytes_per_block(info.format) : 0;
    // The buffer holds the images' chains and, unreported in `size`, room for the
    // blocks that overrun the last image.
    const uint64_t overrun = DecodedBlocksOverrun(width, height, format, mipCount, bytesPerBlock, imageSize);
    uint8_t* buffer = static_cast<uint8_t*>(MallocWithLabel(size_t(size + overrun), 16, label));

    bool ok = mipCount <= 0 || (context != nullptr && CrunchLayoutMatches(data, dataSize, mipCount, width, height, imageCount));
    const uint32_t faceCount = uint32_t(std::clamp(imageCount, 0, int32_t(crnd::kCrunchMaxFaces)));
    uint64_t levelOffset = 0;
    int32_t w = width;
    int32_t h = height;
    for (int32_t level = 0; ok && level < mipCount; ++level)
    {
        if (level >= int32_t(crnd::kCrunchMaxLevels))
        {
            ok = false;
            break;
        }
        void* destinations[crnd::kCrunchMaxFaces] = {};
        for (uint32_t face = 0; face < faceCount; ++face)
            destinations[face] = buffer + levelOffset + face * imageSize;
        const uint32_t rowPitch = bytesPerBlock * uint32_t((w + 3) / 4);
        const uint32_t begin = crnd::CrunchLevelOffset(data, uint32_t(level));
        const uint32_t end = uint32_t(level) + 1 < info.levels ? crnd::CrunchLevelOffset(data, uint32_t(level) + 1) : dataSize;
        // Each face may fill what is left of its image and the overrun room, no more: a
        // face's blocks that reach into the next image are overwritten by that image's
        // own level, decoded after it.
        const uint64_t room = imageSize - levelOffset + overrun;
        ok = crnd::crnd_unpack_level_data(context, data + begin, end - begin, destinations, uint32_t(std::min<uint64_t>(room, UINT32_MAX)),
            rowPitch, uint32_t(level));
        levelOffset += CalculateImageSize(w, h, format);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    if (!ok)
    {
        FreeWithLabel(buffer, label);
        crnd::crnd_destroy_context(context);
        LogMessage("Failed unpacking crunch mip level.", 0, "", __LINE__, 1);
        return nullptr;
    }
    if (!crnd::crnd_destroy_context(context))
    {
        FreeWithLabel(buffer, label);
        LogMessage("Failed crunch end.", 0, "", __LINE__, 1);
        return nullptr;
    }
    return buffer;
}
