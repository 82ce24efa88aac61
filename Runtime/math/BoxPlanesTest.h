#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"

#include <cstdint>

// Whether the box lies at least partly on the positive side of every plane (n.p + d
// >= 0): false as soon as one plane has the whole box behind it. A count of 0 or
// less reads no plane and answers true; a NaN never rejects. Pure, any thread.
bool TestBoxAgainstPlanes(const Plane* planes, int32_t count, const AABB& box);
