#pragma once

#include <cstddef>
#include <cstdint>

// One square tile of a navigation mesh as one self-contained little-endian byte
// block: the 72-byte header, then vertices, polygons, detail meshes, detail vertices,
// detail triangles and the BV tree, packed in that order. The run-time nav mesh links
// blocks in place, so every pointer into a tile points into its block.

enum : uint32_t
{
    kNavMeshTileMagic = 0x444E4156u, // 'V','A','N','D' in storage order
    kNavMeshTileVersion = 16,
    kNavMeshVertsPerPoly = 6,
    kNavMeshExternalLink = 0x8000,
    kNavMeshMaxAreas = 32,
};

struct NavMeshTileHeader
{
    uint32_t magic;
    int32_t version;
    int32_t x;
    int32_t y;
    int32_t agentTypeID;
    int32_t polyCount;
    int32_t vertCount;
    int32_t detailMeshCount;
    int32_t detailVertCount;
    int32_t detailTriCount;
    int32_t bvNodeCount;
    float bmin[3];
    float bmax[3];
    float bvQuantFactor;
};

struct NavMeshPoly
{
    uint16_t verts[kNavMeshVertsPerPoly];
    // Per edge: 0 a wall, 1..0x7FFF polygon (code - 1) of this tile, 0x8000 | side a
    // tile border (side 0 +x, 2 +z, 4 -x, 6 -z).
    uint16_t neis[kNavMeshVertsPerPoly];
    uint32_t flags;
    uint8_t vertCount;
    uint8_t area;
    uint8_t pad[2];
};

struct NavMeshPolyDetail
{
    uint32_t vertBase;
    uint32_t triBase;
    uint16_t vertCount;
    uint16_t triCount;
};

struct NavMeshBVNode
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    // >= 0: a leaf holding polygon i; < 0: an inner node whose subtree takes -i nodes.
    int32_t i;
};

static_assert(sizeof(NavMeshTileHeader) == 72, "tile header layout");
static_assert(sizeof(NavMeshPoly) == 32, "polygon layout");
static_assert(sizeof(NavMeshPolyDetail) == 12, "detail mesh layout");
static_assert(sizeof(NavMeshBVNode) == 16, "BV node layout");

// The block size the header's counts call for; 0 when a count is negative.
size_t ComputeNavMeshTileDataSize(const NavMeshTileHeader& header);

// Accepts a header whose magic and version are native or both byte-reversed, reverses
// all 18 header words in place and returns true; anything else changes nothing.
bool NavMeshHeaderSwapEndian(uint8_t* data, size_t size);
// Needs a native header and a size equal to the counts' size (else false, untouched);
// reverses every section's multi-byte values in place.
bool NavMeshDataSwapEndian(uint8_t* data, size_t size);

// The checks made before a tile is linked, in order: magic (0x80000001), version
// (0x80000002), size against the counts (0x80000000), then every index the block
// carries: polygon vertex counts 3..6 and vertex indices below vertCount, internal
// neighbours below polyCount, areas below 32, a detail mesh per polygon with its
// vertices and triangles inside their sections and triangle corners inside the
// polygon's vertices plus its own detail vertices, and BV nodes whose leaves name
// polygons and whose skips stay inside the tree (0x80000000). Returns 0x40000000.
uint32_t ValidateNavMeshTileData(const uint8_t* data, size_t size);
