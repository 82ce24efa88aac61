/*
 * Measures, byte-swaps and checks serialized tile blocks. A block is a header followed by
 * vertices, polygons, detail meshes, detail vertices, detail triangles and BV nodes, and the
 * functions here rely on that one order. The data conversion needs a header in native order: for a
 * foreign block the header is swapped before the data, and to produce a foreign block the data is
 * swapped first. Validation likewise expects a block already in native order.
 */
#include "Modules/navigation/NavMeshTileData.h"

#include "Modules/navigation/NavMeshTypes.h"

#include <cmath>
#include <cstring>

namespace
{
    // Works through a byte copy, so p needs no particular alignment.
    template<typename T>
    void SwapValueInPlace(uint8_t* p)
    {
        uint8_t bytes[sizeof(T)];
        memcpy(bytes, p, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            p[i] = bytes[sizeof(T) - 1 - i];
    }

    template<typename T>
    void SwapRun(uint8_t* p, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            SwapValueInPlace<T>(p + i * sizeof(T));
    }

    uint32_t ByteReversed(uint32_t v) { return __builtin_bswap32(v); }
}

// Returns 0 for a negative count, which cannot be mistaken for a size because a real one includes
// at least the header. Counts are widened to size_t before multiplying, so large ones do not
// overflow 32 bits. Four vertices add 48 bytes, and a detail triangle takes 8.
size_t ComputeNavMeshTileDataSize(const NavMeshTileHeader& header)
{
    const int32_t counts[6] = {header.vertCount, header.polyCount, header.detailMeshCount, header.detailVertCount, header.detailTriCount, header.bvNodeCount};
    for (int32_t count : counts)
        if (count < 0)
            return 0;
    return sizeof(NavMeshTileHeader) + 12 * size_t(header.vertCount) + sizeof(NavMeshPoly) * size_t(header.polyCount)
        + sizeof(NavMeshPolyDetail) * size_t(header.detailMeshCount) + 12 * size_t(header.detailVertCount) + 8 * size_t(header.detailTriCount)
        + sizeof(NavMeshBVNode) * size_t(header.bvNodeCount);
}

// Works in both directions, since a header in either byte order is accepted. It is swapped as a
// run of 4-byte words, so a field of another width in the header would be scrambled. On false the
// data is unchanged.
bool NavMeshHeaderSwapEndian(uint8_t* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavMeshTileHeader))
        return false;
    uint32_t words[2];
    memcpy(words, data, sizeof(words));
    // Magic and version must agree on one byte order; a mixture counts as neither.
    const bool native = words[0] == kNavMeshTileMagic && words[1] == kNavMeshTileVersion;
    const bool reversed = words[0] == ByteReversed(kNavMeshTileMagic) && words[1] == ByteReversed(kNavMeshTileVersion);
    if (!native && !reversed)
        return false;
    SwapRun<uint32_t>(data, sizeof(NavMeshTileHeader) / 4);
    return true;
}

// Swaps the sections behind the header but not the header itself, whose counts are needed to walk
// them.
bool NavMeshDataSwapEndian(uint8_t* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavMeshTileHeader))
        return false;
    NavMeshTileHeader header;
    memcpy(&header, data, sizeof(header));
    if (header.magic != kNavMeshTileMagic || header.version != int32_t(kNavMeshTileVersion))
        return false;
    // A block longer than its sections is still converted (and reported); a shorter one, or
    // one with negative counts, is left alone, since converting it would run past its end.
    const size_t needed = ComputeNavMeshTileDataSize(header);
    if (needed == 0 || needed > size)
        return false;
    uint8_t* p = data + sizeof(NavMeshTileHeader);
    SwapRun<float>(p, size_t(header.vertCount) * 3);
    p += 12 * size_t(header.vertCount);
    for (int32_t i = 0; i < header.polyCount; ++i, p += sizeof(NavMeshPoly))
    {
        // Twelve 16-bit values fill the first 24 bytes, followed by one 32-bit value; the bytes
        // from 28 on stay as they are.
        SwapRun<uint16_t>(p, 12);
        SwapValueInPlace<uint32_t>(p + 24);
    }
    for (int32_t i = 0; i < header.detailMeshCount; ++i, p += sizeof(NavMeshPolyDetail))
    {
        SwapRun<uint32_t>(p, 2);
        SwapRun<uint16_t>(p + 8, 2);
    }
    SwapRun<float>(p, size_t(header.detailVertCount) * 3);
    p += 12 * size_t(header.detailVertCount);
    SwapRun<uint16_t>(p, size_t(header.detailTriCount) * 4);
    p += 8 * size_t(header.detailTriCount);
    for (int32_t i = 0; i < header.bvNodeCount; ++i, p += sizeof(NavMeshBVNode))
    {
        // Six 16-bit values take 12 bytes, which puts the 32-bit index at offset 12.
        SwapRun<uint16_t>(p, 6);
        SwapValueInPlace<int32_t>(p + 12);
    }
    return needed == size;
}

// Stops at the first violation. The size check comes before the sections are touched, because the
// section pointers below are computed from the header's counts alone.
uint32_t ValidateNavMeshTileData(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavMeshTileHeader))
        return kNavMeshFailure;
    NavMeshTileHeader header;
    memcpy(&header, data, sizeof(header));
    if (header.magic != kNavMeshTileMagic)
        return kNavMeshFailure | kNavMeshWrongMagic;
    if (header.version != int32_t(kNavMeshTileVersion))
        return kNavMeshFailure | kNavMeshWrongVersion;
    if (ComputeNavMeshTileDataSize(header) != size)
        return kNavMeshFailure;
    // The loop below reads one detail record per polygon, so there must be at least as many of
    // them as polygons.
    if (header.polyCount > 0x10000 || (header.polyCount > 0 && header.detailMeshCount < header.polyCount))
        return kNavMeshFailure;
    // Lookups clamp query boxes into the tile's bounds and quantize them by the BV factor:
    // both must be numbers, the bounds in order.
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::isfinite(header.bmin[axis]) && std::isfinite(header.bmax[axis]) && header.bmin[axis] <= header.bmax[axis]))
            return kNavMeshFailure;
    if (!(std::isfinite(header.bvQuantFactor) && header.bvQuantFactor >= 0.0f))
        return kNavMeshFailure;

    const uint8_t* p = data + sizeof(NavMeshTileHeader) + 12 * size_t(header.vertCount);
    const NavMeshPoly* polys = reinterpret_cast<const NavMeshPoly*>(p);
    const NavMeshPolyDetail* details = reinterpret_cast<const NavMeshPolyDetail*>(p + sizeof(NavMeshPoly) * size_t(header.polyCount));
    const uint8_t* triBytes = reinterpret_cast<const uint8_t*>(details + header.detailMeshCount) + 12 * size_t(header.detailVertCount);
    const uint16_t* tris = reinterpret_cast<const uint16_t*>(triBytes);
    const NavMeshBVNode* nodes = reinterpret_cast<const NavMeshBVNode*>(triBytes + 8 * size_t(header.detailTriCount));

    for (int32_t i = 0; i < header.polyCount; ++i)
    {
        const NavMeshPoly& poly = polys[i];
        if (poly.vertCount < 3 || poly.vertCount > kNavMeshVertsPerPoly || poly.area >= kNavMeshMaxAreas)
            return kNavMeshFailure;
        for (int j = 0; j < poly.vertCount; ++j)
        {
            if (poly.verts[j] >= header.vertCount)
                return kNavMeshFailure;
            // 0 means no neighbour, and a value with the external bit is not a polygon index of
            // this tile. Other values are the index plus one: 5 names polygon 4.
            const uint16_t nei = poly.neis[j];
            // A polygon never borders itself; its own link would be freed twice on removal.
            if (nei != 0 && (nei & kNavMeshExternalLink) == 0 && (int32_t(nei) - 1 >= header.polyCount || int32_t(nei) - 1 == i))
                return kNavMeshFailure;
        }
        const NavMeshPolyDetail& detail = details[i];
        // Added in 64 bits, because a base of 4294967295 plus a count of 1 would wrap to 0 in 32
        // bits and pass.
        if (uint64_t(detail.vertBase) + detail.vertCount > uint64_t(header.detailVertCount)
            || uint64_t(detail.triBase) + detail.triCount > uint64_t(header.detailTriCount))
            return kNavMeshFailure;
        // Detail triangles number the polygon's corners and its detail vertices together: with 4
        // corners and 3 detail vertices, indices 0 to 6 are allowed.
        const uint32_t cornerLimit = uint32_t(poly.vertCount) + detail.vertCount;
        for (uint32_t t = 0; t < detail.triCount; ++t)
        {
            const uint16_t* tri = tris + 4 * (size_t(detail.triBase) + t);
            if (tri[0] >= cornerLimit || tri[1] >= cornerLimit || tri[2] >= cornerLimit)
                return kNavMeshFailure;
        }
    }
    for (int32_t n = 0; n < header.bvNodeCount; ++n)
    {
        const int32_t i = nodes[n].i;
        // A non-negative i is a leaf's polygon index; a negative one is a forward jump of -i
        // nodes, which may land exactly on the end. With 10 nodes, node 7 may hold -3 (reaching
        // 10) but not -4. The 64-bit subtraction keeps the lowest int32 value from overflowing.
        if (i >= 0 ? i >= header.polyCount : int64_t(n) - int64_t(i) > int64_t(header.bvNodeCount))
        {
            // The never-visited last node is all zero; a leaf of polygon 0 there is fine.
            if (n == header.bvNodeCount - 1)
                continue;
            return kNavMeshFailure;
        }
    }
    return kNavMeshSuccess;
}
