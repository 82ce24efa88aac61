/*
 * Supplies the logging fallback for caches without contiguous memory, and a range copy built only
 * on a cache's block size, lock and unlock operations.
 */
#include "Runtime/serialization/core/CacheReaderBase.h"

#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

void* CacheReaderBase::GetAddressOfMemory()
{
    LogMessage("GetAddressOfMemory called on CacheReaderBase which does not support it", 0, "", __LINE__, 0x1);
    return nullptr;
}

void* CacheWriterBase::GetAddressOfMemory()
{
    LogMessage("GetAddressOfMemory called on CacheWriterBase which does not support it", 0, "", __LINE__, 0x1);
    return nullptr;
}

bool ReadThroughCache(CacheReaderBase& cache, void* data, size_t position, size_t size)
{
    // Without this exit, position + size - 1 would wrap for an empty read at position 0.
    if (size == 0)
        return true;
    char* out = static_cast<char*>(data);
    // Zeroing everything first means a short block needs no filling later; its gap is simply not
    // overwritten.
    memset(out, 0, size);
    bool complete = true;
    const size_t blockSize = cache.GetBlockSize();
    const size_t first = position / blockSize;
    const size_t last = (position + size - 1) / blockSize;
    for (size_t block = first; block <= last; ++block)
    {
        char* start = nullptr;
        char* end = nullptr;
        if (!cache.LockBlock(int(block), &start, &end))
            complete = false;
        const size_t blockBase = block * blockSize;
        // Clips the request to this block. Reading 20 bytes at 250 with blocks of 256 takes 6
        // bytes from block 0, then 14 from block 1, placed at out + 6.
        const size_t from = std::max(position, blockBase);
        const size_t to = std::min(position + size, blockBase + blockSize);
        const size_t available = size_t(end - start);
        const size_t copyEnd = std::min(to, blockBase + available);
        if (copyEnd > from)
            memcpy(out + (from - position), start + (from - blockBase), copyEnd - from);
        if (copyEnd < to)
            complete = false;
        cache.UnlockBlock(int(block));
    }
    return complete;
}
