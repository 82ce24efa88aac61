#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One voxelisation configuration for a whole build, laid out as the voxelisation
// library's configuration record so that single fields pass straight to its calls.
struct NavMeshBuildConfig
{
    int32_t width;
    int32_t height;
    int32_t tileSize;
    int32_t borderSize;
    float cs;
    float ch;
    Vector3f bmin;
    Vector3f bmax;
    float walkableSlopeAngle;
    int32_t walkableHeight;
    int32_t walkableClimb;
    int32_t walkableRadius;
    int32_t maxEdgeLen;
    float maxSimplificationError;
    int32_t minRegionArea;
    int32_t mergeRegionArea;
    int32_t maxVertsPerPoly;
    float detailSampleDist;
    float detailSampleMaxError;
};

// The build's configuration from the effective settings and the build area.
void ComputeNavMeshBuildConfig(NavMeshBuildConfig& config, const NavMeshBuildSettings& settings, const Vector3f& areaMin, const Vector3f& areaMax);

struct NavMeshTileRange
{
    int32_t firstX, firstY, lastX, lastY;
    int32_t Count() const { return (lastX - firstX + 1) * (lastY - firstY + 1); }
};

// The tiles the build area touches (floor on both ends).
NavMeshTileRange ComputeNavMeshTileRange(const NavMeshBuildConfig& config);

// One tile's configuration, narrowed where the build area ends inside it; false when
// the tile holds no cell of the area.
bool CalculateTileConfig(NavMeshBuildConfig& tileConfig, int32_t tileX, int32_t tileY, const NavMeshBuildConfig& config);

// Which tiles a build changes: existing tiles whose hash no new tile has are removed;
// new tiles with a non-zero hash that no existing tile has are built (their indices).
void ChooseNavMeshTiles(const Hash128* existing, size_t existingCount, const Hash128* computed, size_t computedCount, dynamic_array<int32_t>& removed,
    dynamic_array<int32_t>& toBuild);
