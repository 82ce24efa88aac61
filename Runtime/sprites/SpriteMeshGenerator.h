#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/sprites/SpriteRenderData.h"

#include <cstdint>

class Texture2D;

// Outlines and tight meshes of sprites, traced from their texture's alpha.

struct SpriteMeshOptions
{
    uint8_t alphaThreshold = 0;
    bool holeDetection = true;
    // Clamped to 1 ... 32; 0 stands for 1.
    uint32_t extrude = 1;
    // 0 ... 1 (1 keeps the most points), or negative for a detail chosen from the
    // outlines' areas.
    float detail = -1.0f;
    // Rounds the tessellated vertices to whole pixels.
    bool snap = false;
};

// Traces the texture's pixels inside rect (widened to whole pixels); offset is the
// pivot's place relative to rect's centre, in pixels. outlines (when given) receive
// the outlines in units around the pivot; mesh (when given) the tessellated mesh
// (position and first texture coordinate, 16-bit indices, one appended submesh), and
// uvTransform the mapping of its positions back to texture pixels. outRect becomes
// the traced outlines' bounds in texture pixels (the widened rectangle without one).
// A texture whose pixels cannot be read logs and produces nothing.
void GenerateSpriteMesh(const Texture2D& texture, const Rectf& rect, const Vector2f& offset, const SpriteMeshOptions& options, float pixelsPerUnit,
    SpriteRenderData::OutlineList* outlines, SharedMeshData* mesh, Rectf& outRect, Vector4f& uvTransform);

// Installs the tracer as the sprites' outline and tight-mesh generator.
void InstallSpriteMeshGenerators();
