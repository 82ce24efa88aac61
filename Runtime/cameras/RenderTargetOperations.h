#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Color.h"

#include <cstdint>

class GfxDevice;
struct ChunkHandle;
struct ShaderPassContext;

// Device-level steps the render loops, shadow maps and command buffers share.

// Bits of the clear flags.
enum ClearTargetFlags : uint32_t
{
    kClearTargetColor = 1,
    kClearTargetDepth = 2,
    kClearTargetStencil = 4,
};

// Clears the active render target: the device's clear when it honours the viewport or
// the viewport covers the whole target (and quad clears are not forced), else
// ClearWithQuad.
void ClearCurrentTarget(uint32_t flags, const ColorRGBAf& color, uint32_t stencil, ShaderPassContext& globals, float depth);
// Draws a unit quad over the viewport with pass `flags` (0-7) of the built-in
// "Internal-Clear.shader", in the clear colour. Nothing without that shader or when
// its active subshader has other than eight passes; depth and stencil values come
// from the passes.
void ClearWithQuad(uint32_t flags, const ColorRGBAf& color, uint32_t stencil, ShaderPassContext& globals, float depth);

// The screen quad: four 20-byte vertices (position, one texture coordinate), the unit
// square at z 0.1 with the rectangle's coordinates (v exchanged when flipped), as one
// quad in a chunk of the device's dynamic vertex buffer. False when no chunk could be had.
bool WriteScreenQuad(GfxDevice& device, bool flipVertically, const float rect[4], ChunkHandle& chunk);
void DrawScreenQuadChunk(GfxDevice& device, uint32_t channels, const ChunkHandle& chunk);
void DrawScreenQuad(GfxDevice& device, uint32_t channels, bool flipVertically, const float rect[4]);

// Sets up to eight colour surfaces and a depth surface (or null) as the targets, each
// with the load and store actions pending on it, which are used once: the surfaces'
// bytes are reset to 0.
void SetRenderTargetsFromSurfaces(GfxDevice& device, int32_t colorCount, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
    int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags);
