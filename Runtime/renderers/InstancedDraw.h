#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class InstancingProps;
class ShaderPropertySheet;
struct MeshBuffers;

// Instanced draws: the instances go out in chunks of the layout's instance limit; per
// chunk the instance buffers are sized, filled (inline with graphics jobs, as a job
// otherwise) and committed, then drawn. Both draws end by switching resized buffers
// back. Run on the rendering thread with the pass applied and the layout's material
// sheet set.

// Prepares one node's geometry: buffers and draw range of its sub-mesh; false when
// the node cannot be drawn. The two words are the callback's own.
typedef bool (*InstancedNodeSetupCallback)(void* customData, uint32_t channels, uint32_t subMeshIndex, MeshBuffers& buffers,
    DrawBuffersRange& range, uint32_t& word0, uint32_t& word1);

// One mesh drawn once per matrix of the sheet's "quarn_ObjectToWorldArray"; every other
// per-instance property from the sheet's arrays. Properties the pass reads outside the
// instancing buffers are applied from the sheet as they are.
void DrawInstancedFromArrays(const InstancingProps& layout, ShaderPropertySheet& arraySheet, const MeshBuffers& buffers,
    const DrawBuffersRange& rangeTemplate, uint32_t channels);

// One instance per entry. Entries whose geometry (the node's geometry key and the
// sub-mesh) repeats share one setup; several geometries may share one chunk of
// instance data, each drawn with its base instance (also in "quarn_BaseInstanceID",
// plus 0.5). The job fences are registered with the queue.
void DrawInstancedNodes(const InstancingProps& layout, RenderNodeQueue& queue, const DrawBatcherItem* entries, uint32_t count,
    uint32_t channels, InstancedNodeSetupCallback setup);

// The layout of the instanced batch being drawn on this thread: the render loop's
// batcher sets it around an instanced batch's callback, which then draws the batch
// with DrawInstancedNodes. Null outside instanced batches.
const InstancingProps* GetActiveInstancingLayout();
void SetActiveInstancingLayout(const InstancingProps* layout);

// The geometry key of a node (its renderer writes it; the mesh renderer one of its mesh).
inline uint32_t InstancedGeometryKey(const RenderNode& node)
{
    return node.typeWord;
}

// One range of a node batch: entries drawn with one setup and one draw.
struct InstancedDrawRange
{
    uint32_t firstEntry;
    uint32_t entryCount;
    // Position of the range's first instance in its chunk of instance data.
    uint32_t baseInstance;
    uint8_t setup;
};
// Splits a node batch where the geometry changes or a chunk is full.
void BuildInstancedDrawRanges(const RenderNodeQueue& queue, const DrawBatcherItem* entries, uint32_t count, uint32_t maxInstances,
    dynamic_array<InstancedDrawRange>& out);
