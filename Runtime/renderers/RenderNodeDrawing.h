#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

// The draw and clean-up callbacks render nodes carry, and the procedural draws of
// scripts and command buffers. They draw on the calling thread's device.

// Mesh-renderer nodes: draws sub-mesh `subMeshIndex` of the node's MeshRenderingData
// (its last sub-mesh past the end), with the node's property block when it has one.
void DrawMeshNodeCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
// Releases the node's MeshRenderingData.
void ReleaseMeshNodeCallback(RenderNodeQueue& queue, uint32_t nodeIndex);

// What line and trail renderers build in the device's dynamic vertex buffer: their
// nodes' custom data.
struct DynamicGeometryNodeData
{
    // The chunk of the device's dynamic vertex buffer the geometry lies in.
    ChunkHandle chunk;
    uint32_t firstVertex;
    uint32_t vertexCount;
    // Set for the 52-byte vertex layout, else 24-byte vertices.
    bool wideVertices;
};

// Line and trail nodes: one node, or a batch of nodes of one chunk in one draw (the
// first node's chunk and layout). World-space geometry: the identity world matrix.
// The strip jobs that fill the chunk may still own it (the last chunk the device
// scheduled this frame is its pending one): they finish, and the buffer takes the chunk
// back, before it is drawn.
void DrawDynamicGeometryNodeCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
void DrawDynamicGeometryNodesBatched(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels);

// Draws vertexCount x instanceCount vertices without vertex buffers; more than one
// instance needs instancing ("Can't do instanced Graphics.DrawProcedural").
void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount);
// The same with the arguments in a GPU buffer; needs instancing and compute shaders.
void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, uint32_t argumentOffset);
