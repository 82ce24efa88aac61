#pragma once

#include <cstdint>

namespace Geo
{
class IGeoInputStream;
}

// The map from a system's albedo texels to its output texels: width x height 32-bit
// entries (label GI).
struct TexelMap
{
    uint32_t* entries = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Null when the allocation fails; the entries are allocated (zeroed) only when
// width x height > 0.
TexelMap* CreateTexelMap(int32_t width, int32_t height);
// int32 width, int32 height, then width x height entries. True when all were read; an
// empty map reads as success and keeps its entries.
bool ReadTexelMap(TexelMap& map, Geo::IGeoInputStream& stream);
bool WriteTexelMap(const TexelMap& map, Geo::IGeoInputStream& stream);
// Null is ignored.
void ReleaseTexelMap(TexelMap* map);
