#pragma once

#include "Runtime/services/loop/PhysicsHeightField.h"
#include "Runtime/utilities/dynamic_array.h"

namespace physics
{
// The module's heightfield: the samples kept as a grid, rows along the first index.
// Null for an empty description or one whose stride is below a sample.
PxHeightField* CreateHeightFieldGrid(const PxHeightFieldDesc& desc);
} // namespace physics
