/*
 * Creates, streams and frees a map of width x height 32-bit entries. EntryCount decides for
 * creating, reading and writing how many entries a grid has; at 0 none are allocated or written.
 * The struct and its entries are separate blocks under one label, and ReleaseTexelMap frees both.
 */
#include "Runtime/GI/Enlighten/TexelMap.h"

#include "Runtime/GI/Enlighten/kit/GeoStream.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
// Entries of a map whose width x height fits a signed 32-bit count; 0 otherwise.
int64_t EntryCount(int32_t width, int32_t height)
{
    // The product is taken in 64 bits: 65536 x 65536 gives 4294967296, which is above the limit
    // and returns 0, where 32 bits would overflow.
    const int64_t count = int64_t(width) * int64_t(height);
    return count > 0 && count <= INT32_MAX ? count : 0;
}
} // namespace

TexelMap* CreateTexelMap(int32_t width, int32_t height)
{
    TexelMap* map = static_cast<TexelMap*>(MallocWithLabel(sizeof(TexelMap), 16, kMemGI));
    if (map == nullptr)
        return nullptr;
    *map = TexelMap();
    map->width = width;
    map->height = height;
    if (const int64_t count = EntryCount(width, height))
    {
        map->entries = static_cast<uint32_t*>(MallocWithLabel(size_t(count) * 4, 16, kMemGI));
        if (map->entries == nullptr)
        {
            FreeWithLabel(map, kMemGI);
            return nullptr;
        }
        memset(map->entries, 0, size_t(count) * 4);
    }
    return map;
}

bool ReadTexelMap(TexelMap& map, Geo::IGeoInputStream& stream)
{
    int32_t width = 0;
    int32_t height = 0;
    if (stream.Read(&width, 4, 1) != 1 || stream.Read(&height, 4, 1) != 1)
        return false;
    // An empty grid is accepted and leaves the map as it was, dimensions included.
    if (int64_t(width) * int64_t(height) < 1)
        return true;
    const int64_t count = EntryCount(width, height);
    if (count == 0 || !Geo::StreamHoldsBytes(stream, uint64_t(count) * 4))
        return false;
    // The old entries go only after the new dimensions have passed the checks, so refused
    // dimensions leave the map intact.
    FreeWithLabel(map.entries, kMemGI);
    map.width = width;
    map.height = height;
    map.entries = static_cast<uint32_t*>(MallocWithLabel(size_t(count) * 4, 16, kMemGI));
    if (map.entries == nullptr)
        return false;
    return stream.Read(map.entries, 4, size_t(count)) == size_t(count);
}

bool WriteTexelMap(const TexelMap& map, Geo::IGeoInputStream& stream)
{
    const size_t count = size_t(EntryCount(map.width, map.height));
    return stream.Write(&map.width, 4, 1) == 1 && stream.Write(&map.height, 4, 1) == 1
        && (count == 0 || stream.Write(map.entries, 4, count) == count);
}

void ReleaseTexelMap(TexelMap* map)
{
    if (map == nullptr)
        return;
    // The entries go first because their pointer is stored in the map.
    FreeWithLabel(map->entries, kMemGI);
    FreeWithLabel(map, kMemGI);
}
