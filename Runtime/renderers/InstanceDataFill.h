#pragma once

#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

class Matrix4x4f;
class ShaderPropertySheet;

// Writing the per-instance values of one chunk of an instanced draw into the blocks
// PrepareBuffers allocated: for record R and instance i of the chunk the value goes to
// data[R.bufferIndex] + R.offset + i * R.stride, converted to the record's type.
// Nothing else of a block is written. A value the per-instance source lacks comes
// from the material sheet, else it is zero.

// The instances of an explicit draw: matrix k and element k of each array property
// of the sheet belong to instance k of the draw.
struct InstanceArraySource
{
    const Matrix4x4f* matrices;
    // Reference counted; holds float, vector and matrix array properties.
    ShaderPropertySheet* sheet;
};

// The instances of a node batch: one per entry.
struct InstanceNodeSource
{
    const DrawBatcherItem* entries;
    const RenderNodeQueue* queue;
};

// What a sprite renderer's node points to with its custom data: the colour and the
// flips the instancing arrays read (the sprite's texture part is the sprite's own).
struct SpriteNodeData
{
    float color[4];
    uint8_t flipX;
    uint8_t flipY;
};

// The render callback that marks a node as a sprite renderer's; the sprite renderer
// sets it. Nodes with any other callback are not sprite nodes.
void SetSpriteRenderNodeCallback(RenderNodeDrawCallback callback);

// True for a sprite renderer's node; otherwise warns with the node's renderer as
// context and answers false.
bool CheckSpriteRendererNode(uint32_t nodeIndex, const RenderNodeQueue& queue);

// Float to half with the mantissa truncated: zeros keep their sign, magnitudes past
// the half range give infinity, those below its smallest normal zero, infinities stay
// infinite and NaNs NaN.
uint16_t FloatToHalfFast(float value);

// Instances first .. first + count - 1 of the draw into slots 0 .. count - 1.
void FillInstanceDataFromArrays(const InstancedProperty* records, size_t recordCount, void* const* data, uint32_t first,
    uint32_t count, const ShaderPropertySheet& material, const InstanceArraySource& source);
// One instance per entry first .. first + count - 1, into slots 0 .. count - 1.
void FillInstanceDataFromNodes(const InstancedProperty* records, size_t recordCount, void* const* data, uint32_t firstEntry,
    uint32_t count, const ShaderPropertySheet& material, const InstanceNodeSource& source);

// The fills as jobs into fence. The job copies the layout's records, the data pointers
// (and the entries of the chunk); an array job holds a reference on the array sheet.
// The material sheet and the node queue must outlive the job.
void ScheduleFillFromArrays(const InstancingProps& layout, JobWaitHandle& fence, void* const* data, uint32_t first,
    uint32_t count, const InstanceArraySource& source);
void ScheduleFillFromNodes(const InstancingProps& layout, JobWaitHandle& fence, void* const* data, uint32_t firstEntry,
    uint32_t count, const InstanceNodeSource& source);

// Where a record's value is: 0 in the own sheet, 1 in the material sheet, 2 nowhere
// (offset 0). The own sheet may be null.
enum InstancedValueSource : int
{
    kInstancedValueOwn = 0,
    kInstancedValueMaterial = 1,
    kInstancedValueNone = 2,
};
int FindInstancedPropertyValue(const InstancedProperty& record, const ShaderPropertySheet* own, const ShaderPropertySheet& material,
    int32_t& outIndex, uint32_t& outOffset);
int FindMaterialPropertyValue(const InstancedProperty& record, const ShaderPropertySheet& material, int32_t& outIndex,
    uint32_t& outOffset);
