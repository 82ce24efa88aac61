#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/renderers/InstanceDataFill.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstddef>
#include <cstdint>

class MeshGPUBuffers;
class SpriteRenderData;
struct DeviceStencilState;
class VertexFormat;
struct MeshBuffers;
struct RenderNodePrepareJob;
struct SharedMeshData;

// Render nodes of sprite renderers (renderer type 3) and their drawing: sprites draw
// from their CPU mesh through the device's dynamic vertex buffer, with the renderer's
// colour written into the vertex colours and flips applied to the positions; runs of
// small sprites merge into one dynamic batch. Instanced draws read the sprite's device
// buffers through SpriteBufferQuery instead.

// A node's data in the queue's pages. It starts with the record the instanced path
// reads (colour and flips), then the mask interaction, then one reference each of the
// render data's device buffers and mesh, released by the node's clean-up.
struct SpriteRenderNodeData : SpriteNodeData
{
    int32_t maskInteraction;
    MeshGPUBuffers* gpuBuffers;
    SharedMeshData* mesh;
};

// Limits of the dynamic batch: a mesh joins when it has at most 300 vertices (and 900
// vertex components for the pass) and 31999 indices; a run holds at most 65535
// vertices and 32000 indices.
constexpr uint32_t kSpriteBatchMaxMeshVertices = 300;
constexpr uint32_t kSpriteBatchMaxMeshComponents = 900;
constexpr uint32_t kSpriteBatchMaxMeshIndices = 31999;
constexpr uint32_t kSpriteBatchMaxVertices = 0xFFFF;
constexpr uint32_t kSpriteBatchMaxIndices = 32000;

// Copy flags of the sprite draws (as the device's vertex copy reads them).
constexpr uint32_t kSpriteCopyGenerateNormals = 0x1;
constexpr uint32_t kSpriteCopyWriteColor = 0x2;
constexpr uint32_t kSpriteCopyGenerateTangents = 0x8;
constexpr uint32_t kSpriteCopyNegativeZ = 0x20;
constexpr uint32_t kSpriteCopyMirrorX = 0x40;
constexpr uint32_t kSpriteCopyMirrorY = 0x80;

// Registers the preparation callbacks of renderer type 3 and the sprite node marker of
// the instanced path (start-up, once).
void RegisterSpriteRenderNodeCallbacks();

void PrepareSpriteRenderNodes(RenderNodePrepareJob& job);
void PrepareSpriteRenderNodesThreaded(RenderNodePrepareJob& job);
void DrawSpriteRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subIndex);
void DrawSpriteRenderNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext& context, uint32_t channels);
void CleanupSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex);

// The draw buffers of a render data's mesh and device buffers for a pass: the index
// buffer, the vertex streams, default streams for the channels the pass reads that the
// device can default and the record's format lacks, and the vertex declaration of the
// caller's declaration flag (0 instanced drawing, 1 sprite masks); the draw range of
// submesh 0. False when the device buffers cannot be drawn.
bool SpriteBufferQuery(const SharedMeshData& mesh, const MeshGPUBuffers& gpu, uint32_t channels, MeshBuffers& buffers, DrawBuffersRange& range,
    int declarationFlag);
// The same for a node of the instanced path, with declaration flag 0.
bool SpriteBufferQuery(void* customData, uint32_t channels, uint32_t subMeshIndex, MeshBuffers& buffers, DrawBuffersRange& range, uint32_t& word0,
    uint32_t& word1);

// The device stencil states of mask interactions 0, 1 and 2, made when the engine's
// graphics are ready and dropped when the device shuts down (null entries then: the
// draws make the state they bind at once). Main thread.
extern const DeviceStencilState* MaskInteractionStencilStates[3];
// The render data of sliced and tiled sprite renderers, whose device buffers the
// device's shut-down invalidates. Renderers add theirs once and remove it when
// destroyed. Main thread.
void AddSlicedSpriteRenderData(SpriteRenderData* data);
void RemoveSlicedSpriteRenderData(SpriteRenderData* data);
size_t GetSlicedSpriteRenderDataCount();
// What the graphics callbacks run: the states made for the device, and the reset.
void CreateSpriteMaskInteractionStencilStates();
void ResetSpriteGraphicsState();

// The vertex format of sprite geometry for a pass: position, colour and the first
// texture coordinate, plus the normal and the tangent the pass reads.
VertexFormat* GetSpriteVertexFormat(uint32_t channels);
uint32_t GetSpriteVertexFormatChannels(uint32_t channels);

