/*
 * Gives caches of every key size one shared hash over raw key bytes.
 */
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"

#include <xxhash.h>

uint32_t HashVKStateKey(const void* key, size_t size)
{
    return XXH32(key, size, 0x8F37154B);
}
