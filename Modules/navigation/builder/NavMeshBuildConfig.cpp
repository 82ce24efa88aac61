/*
 * Turns build settings and an area into voxelisation parameters, cuts the area into square tiles,
 * and picks by hash which tiles to drop and which to build. ComputeNavMeshBuildConfig has to run
 * first, since the tile range and each tile's configuration are derived from its result.
 * ChooseNavMeshTiles needs only the hashes. Nothing is kept between calls; results go to the
 * caller.
 */
#include "Modules/navigation/builder/NavMeshBuildConfig.h"

#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstddef>
#include <cstring>

// A field added, resized or moved on one side only should stop the build here.
static_assert(sizeof(NavMeshBuildConfig) == sizeof(rcConfig), "the build configuration has the voxelisation library's layout");
static_assert(offsetof(NavMeshBuildConfig, bmin) == offsetof(rcConfig, bmin), "bmin");
static_assert(offsetof(NavMeshBuildConfig, walkableSlopeAngle) == offsetof(rcConfig, walkableSlopeAngle), "walkableSlopeAngle");
static_assert(offsetof(NavMeshBuildConfig, detailSampleMaxError) == offsetof(rcConfig, detailSampleMaxError), "detailSampleMaxError");

void ComputeNavMeshBuildConfig(NavMeshBuildConfig& c, const NavMeshBuildSettings& s, const Vector3f& areaMin, const Vector3f& areaMax)
{
    memset(static_cast<void*>(&c), 0, sizeof(c));
    c.cs = s.cellSize > 0.01f ? s.cellSize : 0.01f;
    c.ch = c.cs * 0.5f;
    c.bmin = areaMin;
    c.bmax = areaMax;
    c.bmax.y += s.agentHeight + 0.1f;
    // Agent height plus climb must fit in 255 vertical cells. With cs 0.01, ch starts at 0.005;
    // height 2 and climb 0.4 would take 480 cells, so ch grows to 2.4 / 255, about 0.0094.
    if (std::ceil((s.agentHeight + s.agentClimb) / c.ch) > 255.0f)
        c.ch = (s.agentHeight + s.agentClimb) / 255.0f;
    // A very tall area coarsens ch once more, so this must come before anything is measured in ch.
    if (std::ceil((c.bmax.y - c.bmin.y) / c.ch) > 65534.0f)
        c.ch = (c.bmax.y - c.bmin.y) / 65535.0f;
    c.walkableSlopeAngle = s.agentSlope < 0.1f ? 0.1f : (s.agentSlope > 90.0f ? 90.0f : s.agentSlope);
    // Height rounds down, climb and radius up: with cs 0.5 and ch 0.25, height 1.9 gives 7 cells,
    // climb 0.4 gives 2 and radius 0.6 gives 2.
    c.walkableHeight = int32_t(std::floor(s.agentHeight / c.ch));
    c.walkableClimb = int32_t(std::ceil(s.agentClimb / c.ch));
    c.walkableRadius = int32_t(std::ceil(s.agentRadius / c.cs - 0.01f * c.cs));
    if (c.walkableRadius < 0)
        c.walkableRadius = 0;
    c.maxSimplificationError = 1.3f;
    // Keeps the climb below the height but not below 0: height 2 and climb 3 give climb 1.
    if (c.walkableHeight <= c.walkableClimb)
        c.walkableClimb = c.walkableHeight - 1 > 0 ? c.walkableHeight - 1 : 0;
    c.detailSampleMaxError = c.ch;
    c.mergeRegionArea = 400;
    c.maxVertsPerPoly = 6;
    c.minRegionArea = int32_t(s.minRegionArea / (c.cs * c.cs));
    c.detailSampleDist = 6.0f * c.cs;
    c.tileSize = s.tileSize;
    // The border surrounds the tile on both sides: radius 2 gives border 5, and a tile of 64 cells
    // becomes 74 wide.
    c.borderSize = c.walkableRadius + 3;
    c.width = c.height = c.tileSize + 2 * c.borderSize;
}

NavMeshTileRange ComputeNavMeshTileRange(const NavMeshBuildConfig& c)
{
    const float tw = float(c.tileSize) * c.cs;
    // Both ends are inclusive, and floor keeps negative positions right: -1 with tiles 16 wide
    // lies in tile -1.
    return NavMeshTileRange{int32_t(std::floor(c.bmin.x / tw)), int32_t(std::floor(c.bmin.z / tw)), int32_t(std::floor(c.bmax.x / tw)),
        int32_t(std::floor(c.bmax.z / tw))};
}

bool CalculateTileConfig(NavMeshBuildConfig& t, int32_t tileX, int32_t tileY, const NavMeshBuildConfig& c)
{
    const float q = 1.0f / c.cs;
    const int32_t x0 = int32_t(std::floor(c.bmin.x * q)), z0 = int32_t(std::floor(c.bmin.z * q));
    const int32_t x1 = int32_t(std::ceil(c.bmax.x * q)), z1 = int32_t(std::ceil(c.bmax.z * q));
    // Clips the tile to the area, in cells. With tiles of 64 and an area from 10 to 100, tile 1
    // covers 64 to 100: 36 cells, plus the border on both sides.
    const int32_t tx0 = x0 > tileX * c.tileSize ? x0 : tileX * c.tileSize;
    const int32_t tz0 = z0 > tileY * c.tileSize ? z0 : tileY * c.tileSize;
    const int32_t tx1 = x1 < tileX * c.tileSize + c.tileSize ? x1 : tileX * c.tileSize + c.tileSize;
    const int32_t tz1 = z1 < tileY * c.tileSize + c.tileSize ? z1 : tileY * c.tileSize + c.tileSize;
    // An area ending exactly on a tile edge still has the next tile in its range; that one is
    // empty and is refused here, with t left untouched.
    if (!(tz0 < tz1 && tx0 < tx1))
        return false;
    t = c;
    t.width = tx1 - tx0 + 2 * c.borderSize;
    t.height = tz1 - tz0 + 2 * c.borderSize;
    t.bmin.x = float(tx0 - c.borderSize) * c.cs;
    t.bmin.z = float(tz0 - c.borderSize) * c.cs;
    t.bmax.x = float(tx1 + c.borderSize) * c.cs;
    t.bmax.z = float(tz1 + c.borderSize) * c.cs;
    return true;
}

// The results are indices: removed into existing, toBuild into computed. Existing {A, B} and
// computed {B, C} append 0 to removed and 1 to toBuild; neither list is cleared first.
void ChooseNavMeshTiles(const Hash128* existing, size_t existingCount, const Hash128* computed, size_t computedCount, dynamic_array<int32_t>& removed,
    dynamic_array<int32_t>& toBuild)
{
    for (size_t j = 0; j < existingCount; ++j)
    {
        bool kept = false;
        for (size_t i = 0; i < computedCount && !kept; ++i)
            kept = computed[i] == existing[j];
        if (!kept)
            removed.push_back(int32_t(j));
    }
    for (size_t i = 0; i < computedCount; ++i)
    {
        // An invalid hash is never queued for building.
        if (!computed[i].IsValid())
            continue;
        bool present = false;
        for (size_t j = 0; j < existingCount && !present; ++j)
            present = existing[j] == computed[i];
        if (!present)
            toBuild.push_back(int32_t(i));
    }
}
