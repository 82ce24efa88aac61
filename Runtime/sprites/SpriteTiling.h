#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

class Sprite;
struct SharedMeshData;

// The meshes of sprite renderers that draw a sprite at a size of their own: sliced (the
// corners keep their size, the edges stretch along one axis, the centre along both) or
// tiled (each of the nine regions repeated).

enum SpriteDrawMode : int32_t
{
    kSpriteDrawModeSimple = 0,
    kSpriteDrawModeSliced = 1,
    kSpriteDrawModeTiled = 2,
};

// One region of the 9-slice layout, in world units. index = horizontal kind + 3 x
// vertical kind (0 start border, 1 centre, 2 end border), from the region's place in
// the 3 x 3 grid even when others were dropped. Source start is measured from the
// sprite rectangle's minimum corner; target position is the region's minimum corner
// in the renderer's local space.
struct SpriteSlice
{
    int32_t index = 0;
    Vector2f sourceStart;
    Vector2f sourceSize;
    Vector2f targetPosition;
    Vector2f targetSize;
};

constexpr int32_t kMaxSpriteSlices = 9;

// borders: left, bottom, right, top; origin: the drawn rectangle's minimum corner for a
// positive size, relative to the pivot; size: the signed draw size; rectSize: the
// sprite rectangle's size. A size smaller than the borders shrinks both borders of its
// axis alike and drops the centre; zero borders drop their segments; a negative size
// lays the slices over the mirrored span without mirroring them.
void ComputeSpriteSlices(const Vector4f& borders, const Vector2f& origin, const Vector2f& size, const Vector2f& rectSize, SpriteSlice* slices,
    int32_t& count);
// The vertices and indices the mesh needs: 4 and 6 per tile.
void CountTiledSpriteGeometry(float threshold, int32_t drawMode, bool adaptive, const SpriteSlice* slices, int32_t sliceCount, uint32_t& indexCount,
    uint32_t& vertexCount);
// One slice's tile size and (fractional for continuous tiling) tile count.
void ComputeSliceTiling(const SpriteSlice& slice, int32_t drawMode, bool adaptive, Vector2f& tileSize, Vector2f& tileCount, float threshold);

// Builds the renderer's mesh for its draw size into mesh, whose one reference the call
// consumes (taken with SpriteRenderData::AcquireWritableSharedMesh). True when a job
// was scheduled on fence to fill it (wait before reading or rebuilding the mesh; without
// a job system it has run already); false
// when a single quad was written at once (no slice, or more than 65534 vertices or
// 196604 indices, the latter logged). The sprite's texture must exist.
bool GenerateTiledSpriteMesh(JobWaitHandle& fence, SharedMeshData* mesh, const Vector2f& size, int32_t drawMode, bool adaptive, const Sprite& sprite,
    float adaptiveThreshold);
