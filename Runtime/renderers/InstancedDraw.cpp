/*
 * Turns one instanced draw, given as a sheet of arrays or as a batch of nodes, into device draws
 * that stay within the layout's instance limit. Both paths repeat one cycle over the same work
 * arrays: PrepareBuffers provides the blocks, a fill writes them inline or as a job, the commit
 * passes them on with the fill's fence, and the draw follows. The array path cuts chunks by count
 * alone; the node path first splits its entries into ranges, so several draws can read one chunk
 * at different bases. The default instance uses the same prepare, fill and commit steps without
 * drawing.
 */
#include "Runtime/renderers/InstancedDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/InstanceDataFill.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>

namespace instanceddraw
{
// Transform-type bit of a mirrored (negatively scaled) node.
constexpr uint32_t kMirroredTransformBit = 1u << 2;

// One pointer per thread, so threads drawing different batches don't see each other's layout. It
// is not owned: the layout must stay alive until the pointer is replaced or cleared.
thread_local const InstancingProps* t_ActiveInstancingLayout = nullptr;

bool UsesGraphicsJobs()
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    return mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs;
}

// The per-chunk work arrays of one draw call, one element per buffer key.
struct InstancedWorkArrays
{
    // The three arrays run in parallel: element b of each belongs to buffer key b, the index a
    // record's bufferIndex selects. Bindings start as the layout's own keys, so RestoreBuffers
    // gets valid keys even when no chunk was prepared.
    explicit InstancedWorkArrays(const InstancingProps& layout)
    {
        const size_t count = layout.GetBufferKeys().size();
        dataPointers.resize_initialized(count, nullptr);
        bindings.assign(layout.GetBufferKeys().begin(), layout.GetBufferKeys().end());
        dataSizes.resize_initialized(count, 0u);
    }
    dynamic_array<void*> dataPointers{kMemTempAlloc};
    dynamic_array<uint64_t> bindings{kMemTempAlloc};
    dynamic_array<uint32_t> dataSizes{kMemTempAlloc};
};

// Returns a reference to one of two sheets, never a copy, so the caller must keep its empty sheet
// alive as long as it uses the result.
const ShaderPropertySheet& MaterialOrEmpty(const InstancingProps& layout, const ShaderPropertySheet& empty)
{
    return layout.GetMaterialSheet() != nullptr ? *layout.GetMaterialSheet() : empty;
}

// Copies the properties the pass reads outside the instancing buffers.
void CopySharedArrayProperties(const InstancingProps& layout, const ShaderPropertySheet& from, ShaderPropertySheet& to)
{
    // The sheet is ordered by type, so the index alone tells a property's type. With bounds vector
    // 2, matrix 3, texture 4 and buffer 5, index 1 is a float, 2 a vector, 3 a matrix, 4 a texture
    // and 5 a buffer.
    for (int32_t i = 0; i < from.GetPropertyCount(); ++i)
    {
        const int32_t name = from.GetName(i);
        // Instanced properties reach the shader through the filled buffers, so only the remaining
        // ones are copied.
        if (layout.FindPropertyKind(name) != kInstancedKindNotInstanced)
            continue;
        const uint32_t descriptor = from.GetDescriptor(i);
        if (i < from.GetSectionBound(kShaderPropTexture))
        {
            const ShaderPropertyType type = i < from.GetSectionBound(kShaderPropVector)
                ? kShaderPropFloat
                : (i < from.GetSectionBound(kShaderPropMatrix) ? kShaderPropVector : kShaderPropMatrix);
            to.SetArrayProperty(name, type, from.GetValue(i), ShaderPropArraySize(descriptor));
        }
        else if (i < from.GetSectionBound(kShaderPropBuffer))
        {
            const ShaderTextureEntry entry = from.GetTextureEntry(i);
            to.SetTextureID(name, entry.textureID, entry.textureDimension, entry.vrUsage);
        }
        else
        {
            uint32_t buffer;
            // Copied bytewise, which needs no assumption about the alignment or type of the stored
            // value.
            memcpy(&buffer, from.GetValue(i), sizeof(buffer));
            to.SetBuffer(name, buffer);
        }
    }
}
}

using namespace instanceddraw;

const InstancingProps* GetActiveInstancingLayout()
{
    return t_ActiveInstancingLayout;
}

void SetActiveInstancingLayout(const InstancingProps* layout)
{
    t_ActiveInstancingLayout = layout;
}

void DrawInstancedFromArrays(const InstancingProps& layout, ShaderPropertySheet& arraySheet, const MeshBuffers& buffers,
    const DrawBuffersRange& rangeTemplate, uint32_t channels)
{
    GfxDevice& device = *GetGfxDevice();
    device.SetWorldMatrixMirrored(false);

    uint32_t instanceCount = 0;
    const Matrix4x4f* matrices = nullptr;
    const int32_t matrixIndex = arraySheet.FindProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix);
    // Without the matrix array the instance count stays 0: the shared properties are still
    // applied, but no chunk is filled or drawn.
    if (matrixIndex >= 0)
    {
        instanceCount = uint32_t(ShaderPropArraySize(arraySheet.GetDescriptor(matrixIndex)));
        matrices = reinterpret_cast<const Matrix4x4f*>(arraySheet.GetValue(matrixIndex));
    }
    // Keeps the sheet, and with it the matrix pointer taken from it, alive until the Release at
    // the end; scheduled fills hold references of their own.
    arraySheet.AddRef();
    const InstanceArraySource source{matrices, &arraySheet};

    {
        ShaderPropertySheet shared(kMemTempAlloc);
        shared.SetFloat(kInstancingBaseInstanceIDName.index, 0.0f);
        CopySharedArrayProperties(layout, arraySheet, shared);
        device.SetShaderProperties(shared.GetDeviceValues());
    }

    InstancedWorkArrays work(layout);
    const ShaderPropertySheet empty(kMemTempAlloc);
    const ShaderPropertySheet& material = MaterialOrEmpty(layout, empty);
    const bool inlineFill = UsesGraphicsJobs();
    const uint32_t limit = layout.GetMaxInstances();
    const int bufferCount = int(layout.GetBufferKeys().size());
    // Ten instances with a limit of 4 give chunks of 4, 4 and 2. Stepping by the smaller of limit
    // and remainder lands exactly on instanceCount, so first can't wrap, and a limit of 0 ends the
    // loop before a step of zero could repeat forever.
    for (uint32_t first = 0; first < instanceCount && limit != 0; first += std::min(limit, instanceCount - first))
    {
        const uint32_t chunk = std::min(instanceCount - first, limit);
        JobWaitHandle fence;
        if (bufferCount != 0)
        {
            // The work arrays are reused for each chunk; a fill job still pending from an earlier
            // chunk has its own copy of the data pointers.
            layout.PrepareBuffers(device, work.dataPointers, work.bindings, work.dataSizes, chunk);
            if (inlineFill)
                FillInstanceDataFromArrays(layout.GetProperties().data(), layout.GetProperties().size(), work.dataPointers.data(), first,
                    chunk, material, source);
            else
                ScheduleFillFromArrays(layout, fence, work.dataPointers.data(), first, chunk, source);
            device.CommitConstantBufferData(fence, work.dataPointers.data(), work.bindings.data(), work.dataSizes.data(), bufferCount);
        }
        // Each chunk's data starts at slot 0, so only the instance count differs from the
        // template.
        DrawBuffersRange range = rangeTemplate;
        range.instanceCount = chunk;
        device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
    }
    layout.RestoreBuffers(device, work.bindings);
    arraySheet.Release();
}

// Walks the entries once and closes a range before entry i when its geometry differs or the chunk
// has no slot left. With a limit of 4 and geometries A A A B B B the ranges, as first, count,
// base, setup, are 0,3,0,1 then 3,1,3,1 then 4,2,0,0. maxInstances must not be 0 for more than one
// entry, as the full test would then never hold.
void BuildInstancedDrawRanges(const RenderNodeQueue& queue, const DrawBatcherItem* entries, uint32_t count, uint32_t maxInstances,
    dynamic_array<InstancedDrawRange>& out)
{
    out.resize_uninitialized(0);
    if (count <= 1)
    {
        out.push_back({0, count, 0, 1});
        return;
    }
    uint32_t start = 0;
    uint32_t base = 0;
    uint8_t setup = 1;
    uint32_t key = InstancedGeometryKey(queue.GetNode(entries[0].nodeIndex));
    uint32_t subMesh = entries[0].subsetIndex;
    for (uint32_t i = 1; i < count; ++i)
    {
        // Slots used so far in the chunk. The sum grows by one per entry and restarts below the
        // limit, so testing for equality can't step over it; the 64-bit sum can't wrap.
        const bool full = uint64_t(i - start) + base == maxInstances;
        const uint32_t entryKey = InstancedGeometryKey(queue.GetNode(entries[i].nodeIndex));
        const bool changed = entryKey != key || entries[i].subsetIndex != subMesh;
        if (!changed && !full)
            continue;
        out.push_back({start, i - start, base, setup});
        // A geometry change alone continues in the same chunk, so its base is above 0. Base 0 thus
        // marks the start of a chunk, which DrawInstancedNodes relies on.
        base = full ? 0 : base + (i - start);
        // A range split only because the chunk was full keeps the geometry already set up.
        setup = changed ? 1 : 0;
        start = i;
        key = entryKey;
        subMesh = entries[i].subsetIndex;
    }
    out.push_back({start, count - start, base, setup});
}

void DrawInstancedNodes(const InstancingProps& layout, RenderNodeQueue& queue, const DrawBatcherItem* entries, uint32_t count,
    uint32_t channels, InstancedNodeSetupCallback setup)
{
    if (count == 0 || layout.GetMaxInstances() == 0)
        return;
    GfxDevice& device = *GetGfxDevice();
    const RenderNode& firstNode = queue.GetNode(entries[0].nodeIndex);
    // Read from the first node only and applied to the whole batch, so all entries must agree on
    // mirroring.
    device.SetWorldMatrixMirrored((firstNode.rendererData.transformInfo.transformType & kMirroredTransformBit) != 0);

    dynamic_array<InstancedDrawRange> ranges(kMemTempAlloc);
    BuildInstancedDrawRanges(queue, entries, count, layout.GetMaxInstances(), ranges);

    ShaderPropertySheet local(kMemTempAlloc);
    local.SetFloat(kInstancingBaseInstanceIDName.index, 0.0f);
    InstancedWorkArrays work(layout);
    const ShaderPropertySheet empty(kMemTempAlloc);
    const ShaderPropertySheet& material = MaterialOrEmpty(layout, empty);
    const bool inlineFill = UsesGraphicsJobs();
    const int bufferCount = int(layout.GetBufferKeys().size());
    const InstanceNodeSource source{entries, &queue};

    MeshBuffers buffers;
    DrawBuffersRange range;
    range.topology = 0xFFFFFFFFu;
    bool drawable = false;
    for (const InstancedDrawRange& r : ranges)
    {
        // Fills the whole chunk at its first range, including the entries of later ranges that
        // share it. In the example of six entries, the fill at entry 0 covers 4 instances and
        // serves two draws; the one at entry 4 covers 2.
        if (r.baseInstance == 0 && bufferCount != 0)
        {
            const uint32_t chunk = std::min(layout.GetMaxInstances(), count - r.firstEntry);
            layout.PrepareBuffers(device, work.dataPointers, work.bindings, work.dataSizes, chunk);
            JobWaitHandle fence;
            if (inlineFill)
            {
                FillInstanceDataFromNodes(layout.GetProperties().data(), layout.GetProperties().size(), work.dataPointers.data(),
                    r.firstEntry, chunk, material, source);
            }
            else
            {
                ScheduleFillFromNodes(layout, fence, work.dataPointers.data(), r.firstEntry, chunk, source);
                // The job reads nodes through the queue, which must therefore outlive it;
                // registering the fence lets the queue know of the pending job.
                queue.AddJobFence(fence);
            }
            device.CommitConstantBufferData(fence, work.dataPointers.data(), work.bindings.data(), work.dataSizes.data(), bufferCount);
        }
        if (r.setup)
        {
            uint32_t word0 = 0;
            uint32_t word1 = 0;
            drawable = setup(queue.GetNode(entries[r.firstEntry].nodeIndex).customData, channels, entries[r.firstEntry].subsetIndex, buffers,
                range, word0, word1);
        }
        // The result of the last setup also holds for following ranges without one. Skipping comes
        // after the fill because a later range of the same chunk may still be drawable.
        if (!drawable)
            continue;
        // A range at base 3 gets 3.5, which still truncates to 3 if the float is slightly off.
        local.SetFloat(kInstancingBaseInstanceIDName.index, float(r.baseInstance) + 0.5f);
        device.SetShaderProperties(local.GetDeviceValues());
        range.instanceCount = r.entryCount;
        range.baseInstance = r.baseInstance;
        device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
    }
    layout.RestoreBuffers(device, work.bindings);
}

// Sizes the buffers for m_MaxInstances but writes slot 0 only: the identity matrix, and zero for
// values the empty sheets lack. Returns false, with nothing prepared, when the layout is not
// resizable or has no buffers.
bool InstancingProps::PrepareDefaultInstance() const
{
    if (!m_Resizable || m_BufferKeys.empty())
        return false;
    GfxDevice& device = *GetGfxDevice();
    InstancedWorkArrays work(*this);
    PrepareBuffers(device, work.dataPointers, work.bindings, work.dataSizes, m_MaxInstances);
    ShaderPropertySheet empty(kMemTempAlloc);
    const Matrix4x4f identity = Matrix4x4f::identity;
    const InstanceArraySource source{&identity, &empty};
    // Filled inline whatever the threading mode, so the matrix and sheet on the stack can serve as
    // source and the fence has no job to wait for.
    FillInstanceDataFromArrays(m_Properties.data(), m_Properties.size(), work.dataPointers.data(), 0, 1, empty, source);
    JobWaitHandle noFence;
    device.CommitConstantBufferData(noFence, work.dataPointers.data(), work.bindings.data(), work.dataSizes.data(), int(m_BufferKeys.size()));
    return true;
}
