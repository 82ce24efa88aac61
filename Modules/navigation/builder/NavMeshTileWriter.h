#pragma once

#include "Modules/navigation/NavMeshTileData.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// What the tile builder hands the tile writer: its polygon mesh in voxel units (per
// polygon maxVertsPerPoly vertex indices, then as many neighbour entries: an internal
// neighbour's index, 0x8000 | border 0..3 for the -x, +z, +x and -z tile borders,
// 0xFFFF for none) and its detail mesh (per polygon: first vertex, vertex count
// counting the polygon's own vertices first, first triangle, triangle count; triangles
// of four bytes, three corners and the edge flags). Without a detail mesh every
// polygon gets a triangle fan.
struct NavMeshTileBuildParams
{
    const uint16_t* verts = nullptr;
    int32_t vertCount = 0;
    const uint16_t* polys = nullptr;
    const uint32_t* polyFlags = nullptr;
    const uint8_t* polyAreas = nullptr;
    int32_t polyCount = 0;
    int32_t maxVertsPerPoly = 0;

    const uint32_t* detailMeshes = nullptr;
    const float* detailVerts = nullptr;
    int32_t detailVertCount = 0;
    const uint8_t* detailTris = nullptr;
    int32_t detailTriCount = 0;

    int32_t agentTypeID = 0;
    int32_t tileX = 0;
    int32_t tileY = 0;
    Vector3f bmin{0, 0, 0};
    Vector3f bmax{0, 0, 0};
    float cellSize = 0;
    float cellHeight = 0;
    bool buildBVTree = false;
};

// Writes the tile block; false (out untouched) for more than 6 vertices per polygon,
// no vertices, more than 65,534 vertices or no polygons.
bool CreateNavMeshTileData(const NavMeshTileBuildParams& params, dynamic_array<uint8_t>& out);

// A tile without polygons: the 72-byte header with its magic, version, place and agent
// type, every count 0.
void WriteHeaderOnlyNavMeshTile(dynamic_array<uint8_t>& out, int32_t tileX, int32_t tileY, int32_t agentTypeID);
