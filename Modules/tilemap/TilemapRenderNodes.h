#pragma once

#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class TilemapChunkRenderData;
class TilemapRenderer;
struct RenderNodePrepareJob;

// Render nodes of tilemap renderers (renderer type 4): one node per renderer holds its
// visible chunks' render data in draw order; drawing merges the batches of one texture
// across chunks and consecutive nodes of one mask interaction into dynamic-geometry
// draws, whose vertices the device's dynamic-geometry jobs copy, transformed to world
// space, one job a batch entry.

// A node's data in the queue's pages: one reference per chunk's render data, in an
// array under "TempJobAlloc"; the node's clean-up drops the references and frees it.
struct TilemapRenderNodeData
{
    int32_t chunkCount;
    int32_t maskInteraction;
    TilemapChunkRenderData** chunks;
};

// A merged draw is submitted before an item that would take it past both limits (one
// alone does not split it), and before any item that would take its vertices past the
// 16-bit indices' reach (the largest index stays below 0xFFFF).
constexpr uint32_t kTilemapDrawMaxVertices = 65534;
constexpr uint32_t kTilemapDrawMaxIndices = 3999;
constexpr uint32_t kTilemapDrawIndexableVertices = 65535;

struct DeviceStencilState;

// The device stencil states of mask interactions 0, 1 and 2 that masked tilemap draws
// bind: made when the engine's graphics are ready and when the device makes its
// objects again, forgotten (null) when it releases them; a draw meeting a null entry
// makes the state it binds at once. Main thread.
extern const DeviceStencilState* TilemapMaskStencilStates[3];
void CreateTilemapMaskStencilStates();
void ClearTilemapMaskStencilStates();

// Registers the preparation callbacks of renderer type 4 (class set-up, once).
void RegisterTilemapRenderNodeCallbacks();

void PrepareTilemapRenderNodes(RenderNodePrepareJob& job);
void PrepareTilemapRenderNodesThreaded(RenderNodePrepareJob& job);
// One node drawn alone through TilemapRenderer::DrawNodes.
void DrawTilemapRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
void CleanupTilemapRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex);

// Gives a filled node its data (the visible chunks collected, each stamped as used)
// and the callbacks above.
void AttachTilemapRenderNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, TilemapRenderer& renderer, RenderNode& node);
