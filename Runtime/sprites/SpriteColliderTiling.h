#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/sprites/SpriteTilingProperty.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

struct Polygon2D;

// Collider shapes that follow a sliced or tiled sprite: the shape authored for the
// sprite's natural size is cut along the sprite's borders into the nine slice regions
// and each piece repeated or stretched as the renderer's mesh is (SpriteTiling.h).
// Collider space has the pivot at the origin. Both calls schedule jobs on fence and
// return at once; output must not be read or freed before the fence is waited on. The
// jobs free everything they allocate. Any thread that may schedule jobs.

// Cuts input into regions and tiles every piece, keeping output paths of at least
// minPoints points; points closer than tolerance merge. Output is replaced.
void ScheduleSpriteTilingForPolygon(JobWaitHandle& fence, const SpriteTilingProperty& property, int32_t minPoints, const Polygon2D& input,
    Polygon2D& output, float tolerance);
// The box (min x, min y, max x, max y) tiled into rectangles (four-point paths).
void ScheduleSpriteTilingForBox(JobWaitHandle& fence, const SpriteTilingProperty& property, const Vector4f& box, Polygon2D& output, float tolerance);
