#pragma once

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class GfxDevice;
struct MeshBuffers;

// Batched drawing of mesh render nodes: a run of nodes that share one material pass is
// drawn with as few device draws as possible. Nodes of one static batch draw as merged
// index ranges; small meshes are transformed into world space on job workers, written
// into one dynamic-vertex-buffer chunk and drawn with one call; the rest draw one by
// one through their own callbacks. Runs on the render loop's thread.

// Limits of dynamic batching.
constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
constexpr uint32_t kDynamicBatchMaxMeshAttributes = 900;
constexpr uint32_t kDynamicBatchMaxVertices = 65535;
constexpr uint32_t kDynamicBatchMaxIndices = 32000;
constexpr uint32_t kDynamicBatchMeshesPerJob = 64;
constexpr uint32_t kDynamicBatchJobsPerChunk = 88;
// Indices of one merged static-batch draw.
constexpr uint32_t kStaticBatchMaxIndices = 0x60000;

// Transform-flag bit of a batched mesh: the node has non-uniform scale and the shader
// reads normals (the other bits are BatchVertexFlags' add bits).
constexpr int32_t kDynamicBatchNonUniformScaleNormals = 16;

// A mesh's vertex layout as a job reads it.
struct DynamicBatchMeshLayout
{
    ChannelLayout channels;
    StreamInfo streams[kMaxVertexStreams];
    const uint8_t* data;
};

// Up to 64 meshes of one dynamic-batching job.
struct DynamicBatchJobRecord
{
    int32_t transformFlags[kDynamicBatchMeshesPerJob];
    Matrix4x4f worldMatrices[kDynamicBatchMeshesPerJob];
    DynamicBatchMeshLayout layouts[kDynamicBatchMeshesPerJob];
    // The submesh's first index, null without index data.
    const uint8_t* indexData[kDynamicBatchMeshesPerJob];
    int32_t indexCounts[kDynamicBatchMeshesPerJob];
    int32_t firstVertices[kDynamicBatchMeshesPerJob];
    int32_t vertexCounts[kDynamicBatchMeshesPerJob];
    int32_t topology;
    // Vertices written by the batch's earlier jobs.
    int32_t firstOutputVertex;
    int32_t channels;
    int32_t meshCount;
    int32_t outputStride;
};

// One allocation (label TempJobAlloc) with the device's job descriptors and the job
// records, room for 88 jobs each; freed by ReleaseDynamicBatchJobData once the jobs ran.
struct DynamicBatchChunk
{
    DynamicGeometryJobRecord* jobs;
    DynamicBatchJobRecord* records;
};

DynamicBatchChunk* AllocateDynamicBatchChunk();
void ReleaseDynamicBatchJobData(void* chunk);

// The batched-draw callback of mesh render nodes (MeshRenderer and intermediate mesh
// renderers). Inside an instanced batch (GetActiveInstancingLayout) the items are drawn
// instanced, one instance each. Otherwise the nodes of one static batch are drawn as
// merged index ranges, runs of small meshes as dynamic batches when the context allows
// it, and every other item alone.
void RenderMultipleMeshes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext& context, uint32_t channels);

// The per-node geometry of an instanced mesh draw: the buffers and draw range of the
// node's sub-mesh (customData is the node's MeshRenderingData); false when it has none.
bool SetupMeshNodeGeometry(void* customData, uint32_t channels, uint32_t subMeshIndex, MeshBuffers& buffers, DrawBuffersRange& range,
    uint32_t& word0, uint32_t& word1);

// Draws `count` consecutive items found compatible as dynamic batches: one chunk and
// one draw per batch. `formats` are the first mesh's channel formats.
void DrawDynamicBatch(GfxDevice& device, const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    uint32_t requiredChannels, uint32_t usedChannels, const VertexFormatPair* formats, int32_t topology);

// The job function of one DynamicGeometryJobRecord of a chunk.
void DynamicBatchJob(void* chunk, unsigned jobIndex);

// Draws the items' submeshes of one static batch (the shared submesh list and draw
// buffers), neighbouring ranges merged, in one device call.
void DrawMergedSubMeshes(GfxDevice& device, const SubMesh* subMeshes, uint32_t subMeshCount, const MeshBuffers& drawBuffers,
    const DrawBatcherItem* items, uint32_t count, uint32_t channels, const Matrix4x4f& worldMatrix);

// The mask with bits 2 to 6 (colour, texture coordinates 0-3) filled from the lowest to
// the highest of them that is set.
uint32_t FillChannelRun(uint32_t channels);
