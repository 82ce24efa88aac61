#include "Runtime/textures/CrunchTextureData.h"

#include "Runtime/threads/Log.h"

// The crunch decoder is not part of the player yet: no crunched header is readable.
uint8_t* DecrunchTextureData(const uint8_t* data, uint64_t& size, int32_t& format, int32_t mipCount, int32_t width, int32_t height,
    int32_t imageCount, MemoryLabel label)
{
    (void)data;
    (void)size;
    (void)format;
    (void)mipCount;
    (void)width;
    (void)height;
    (void)imageCount;
    (void)label;
    LogMessage("Failed getting crunch texture info.", 0, "", __LINE__, 1);
    return nullptr;
}
