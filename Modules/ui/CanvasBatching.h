#pragma once

#include "Modules/ui/CanvasRenderData.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class GfxBuffer;
class ShaderPropertySheet;
class VertexDeclaration;
struct SharedMeshData;

// Batching of a canvas's render instructions: elements are prepared from the
// instructions, reordered without changing what overlaps what (CanvasBatchSort), cut
// into batches and draw calls (CanvasBatchGenerate), and their vertices and 16-bit
// indices are written into the canvas's shared buffers by a geometry job.
// BuildCanvasBatches schedules the whole chain from the main thread.

// One drawn submesh, or a nested canvas's place, as prepared for sorting.
struct CanvasRenderElement
{
    int32_t m_MaterialID = 0;
    uint32_t m_TextureID = 0;
    uint32_t m_AlphaTextureID = 0;
    float m_TexelSize[4] = {};
    SharedMeshData* m_MeshData = nullptr;
    SubMesh m_SubMesh;
    int32_t m_ElementIndex = 0;
    Matrix4x4f m_LocalToCanvas = Matrix4x4f::identity;
    alignas(16) Vector4f m_OverlapMin;
    alignas(16) Vector4f m_OverlapMax;
    MinMaxAABB m_CanvasBounds;
    ColorRGBA m_Color = ColorRGBA(1, 1, 1, 1);
    float m_Alpha = 1.0f;
    Rectf m_ClipRect;
    uint8_t m_IsAlpha8 = 0;
    uint8_t m_HasClipRect = 0;
    uint8_t m_IsNestedCanvas = 0;
    uint8_t m_FlatInCanvas = 1;
    uint8_t m_Visible = 0;
};
// The jobs move elements as bytes.
static_assert(std::is_trivially_copyable_v<CanvasRenderElement>, "render elements are plain records");

// 0 when the two elements can share a draw call, else the first failing test's bit:
// 1 current not flat, 2 current is a nested canvas, 4 material, 8 clip flag,
// 16 texture, 32 Alpha8 flag, 64 clip rectangle.
uint32_t BatchBreakReason(const CanvasRenderElement& current, const CanvasRenderElement& other);

// Reorders count elements (each m_ElementIndex its input position) into output so that
// batchable elements come together while no element changes sides with an earlier
// element it overlaps. cellSize > 0. The covered cell range of one rectangle is capped
// at 65535 cells per axis.
void CanvasBatchSort(const CanvasRenderElement* elements, size_t count, CanvasRenderElement* output, int32_t cellSize);

// One batch: a run of draw calls with one material, or a nested canvas's place.
struct CanvasBatch
{
    uint8_t isNestedCanvas = 0;
    int32_t materialInstanceID = 0;
    int32_t firstDrawCall = 0;
    int32_t drawCallCount = 0;
};

// One draw call: a run of elements with one texture and clipping state whose vertices
// fit 16-bit indices.
struct CanvasDrawCall
{
    ShaderPropertySheet* properties = nullptr;
    int32_t renderField0 = -1;
    uint32_t indexByteOffset = 0;
    uint32_t indexCount = 0;
    int32_t firstVertex = 0;
    int32_t renderField1 = 0;
    int32_t vertexCount = 0;
    int32_t renderField2 = 0;
    int32_t renderField3 = 0;
};

// What the geometry job copies for one sorted element.
struct CanvasDrawRecord
{
    SharedMeshData* meshData = nullptr;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    Matrix4x4f localToCanvas;
    ColorRGBA color;
    // First vertex of the draw call the element belongs to.
    int32_t baseVertex = 0;
    uint8_t valid = 0;
};

// The shared device vertex and index buffers of a canvas; the last holder deletes them.
struct CanvasGeometryBuffers
{
    std::atomic<int32_t> referenceCount{1};
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexBytes = 0;
    uint32_t indexBytes = 0;

    void Release();
};

// The batch builder's output in every canvas. Main thread, except that the batch jobs
// write it between BuildCanvasBatches and the wait on m_BatchJobFence.
struct CanvasBatchData
{
    CanvasBatchData();
    ~CanvasBatchData();
    CanvasBatchData(const CanvasBatchData&) = delete;
    CanvasBatchData& operator=(const CanvasBatchData&) = delete;

    // Waits for the jobs, releases the property sheets and the buffers and frees both
    // lists.
    void Clear();

    dynamic_array<CanvasBatch> m_Batches;
    dynamic_array<CanvasDrawCall> m_DrawCalls;
    int32_t m_DrawCallsInUse = 0;
    MinMaxAABB m_Bounds;
    CanvasGeometryBuffers* m_GeometryBuffers = nullptr;
    uint32_t m_VertexStride = 0;
    VertexDeclaration* m_VertexDeclaration = nullptr;
    JobWaitHandle m_BatchJobFence;
    uint32_t m_GeometryJobFence = 0;
};

// Cuts count sorted elements into batches and draw calls of data (whose batch list is
// empty and whose draw calls in use are 0), one record per element at its position.
// The tint multiplies every element's colour; linear converts colours from gamma.
// An element of more than 65535 vertices fits no draw call and is left out.
void CanvasBatchGenerate(CanvasBatchData& data, const CanvasRenderElement* sorted, CanvasDrawRecord* records, size_t count, const ColorRGBA& tint,
    bool linear);

// What Canvas::UpdateBatches hands the builder.
struct CanvasBatchSettings
{
    uint8_t skipEmptyRects = 0;
    float normalizedGridSize = 0.1f;
    int32_t rectCellSize = 120;
    int32_t channelFlags = 0;
};

// Vertex layout of a channel-flag set (1 uv1, 2 uv2, 4 uv3, 8 normal, 16 tangent).
uint32_t GetCanvasChannelMask(int32_t flags);
uint32_t GetCanvasVertexStride(int32_t flags);
// Keeps the canvas's buffers while they are its own and large enough; else makes new
// ones (none for zero sizes).
void PrepareCanvasGeometryBuffers(CanvasBatchData& data, uint32_t vertexCount, uint32_t indexCount, int32_t channelFlags);

// Rebuilds data from the instructions: prepare, sort and generate jobs, then one device
// geometry job. Runs on the main thread; the caller has waited for the previous chain.
// The instance ids of live materials are taken here, before any job runs, so that the
// jobs never read the instance-id table.
void BuildCanvasBatches(CanvasBatchData& data, size_t instructionCount, const CanvasRenderInstruction* instructions, uint32_t totalVertexCount,
    uint32_t totalIndexCount, const CanvasBatchSettings& settings, float groupAlpha);
