#pragma once

#include "Modules/terrain/TerrainData.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

// Terrain-relative tree instances in world space: position, bounds and the bending of
// trees without SpeedTree wind.

// position × terrain size + terrain position, component-wise.
Vector3f GetInstanceWorldPosition(const TreeInstance& instance, const Vector3f& terrainSize, const Vector3f& terrainPosition);
// The prototype's bounds scaled by (width, height, width), relative to the instance's
// world position.
AABB GetInstanceLocalBounds(const TreeInstance& instance, const PreparedTreePrototype& prototype);
// Centred on the world position, the prototype's extent scaled (its centre offset not
// added): the box the wind is taken for.
AABB GetInstanceBox(const Vector3f& position, const TreeInstance& instance, const PreparedTreePrototype& prototype);

struct TreeBending
{
    Matrix4x4f bend;
    Vector4f wind;
};
// The bend (rotation only) of a tree in the zones' wind over the box: bent away along
// the horizontal wind by strength × 7° per unit, swaying with the turbulence over time;
// the second result is the zones' wind and turbulence.
TreeBending ComputeTreeBending(const AABB& box, float strength, float time);
// The same for a given zone force (x, y, z wind, w turbulence).
TreeBending ComputeTreeBendingForWind(const AABB& box, const Vector4f& wind, float strength, float time);
