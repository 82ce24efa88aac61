#pragma once

#include "Runtime/math/AABB.h"

class Renderer;

// Renderer bounds for the culling, physics and navigation code. Each brings the
// renderer's bounds up to date first. Main thread.

// The world box; the zero box for null or a renderer whose world extent is exactly zero.
AABB GetRendererBoundsOrEmpty(Renderer* renderer);
// As above; true when the renderer's box was kept.
bool GetRendererWorldBounds(Renderer* renderer, AABB& out);
// The local box carried into the space of the rendering transform (its own or its
// static-batch root); a zero box and false for null or a zero local extent.
bool CalculateRendererLocalBounds(Renderer* renderer, AABB& out);
