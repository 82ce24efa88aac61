/*
 * Draws runs of mesh nodes with few device calls. RenderMultipleMeshes hands the whole run to
 * instancing when an instancing layout is active; otherwise it walks the items and picks merged
 * static ranges, a dynamic batch or a lone draw. For a dynamic batch the calling thread fills
 * chunks of job records, and the jobs then write world-space vertices and rebased 16-bit indices
 * into a dynamic buffer chunk that is drawn with an identity matrix. The jobs read mesh memory
 * directly, so the meshes stay referenced until the job fences have been waited on.
 */
#include "Runtime/renderers/MeshBatchDrawing.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/BatchVertexTransform.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <bit>
#include <new>

namespace
{
constexpr uint32_t kRendererTypeMask = 0x3F;
constexpr uint32_t kRendererTypeMesh = 1;
constexpr uint32_t kRendererTypeFirstIntermediate = 11;
constexpr uint32_t kTransformNonUniformScale = 2;
constexpr uint32_t kTransformOddNegativeScale = 4;
constexpr uint32_t kColorAndTexCoordMask = 0x7Cu;
constexpr uint32_t kTexCoordMask = 0x78u;
// Program stages whose active program decides how strips and quads of a static batch draw.
constexpr int kMergedStripStage = 4;
constexpr int kMergedQuadStage = 5;
// Opaque white, written where a colour is added.
constexpr uint32_t kDefaultBatchColor = 0xFFFFFFFFu;

// The custom data is cast only for the mesh type and for types from the first intermediate one
// upwards; other types yield null. A non-null result also has shared mesh data, which callers
// dereference without a further test.
const MeshRenderingData* NodeMeshData(const RenderNode& node)
{
    const uint32_t type = node.rendererData.typeAndShadowCasting & kRendererTypeMask;
    if (type != kRendererTypeMesh && type < kRendererTypeFirstIntermediate)
        return nullptr;
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    return data != nullptr && data->sharedMeshData != nullptr ? data : nullptr;
}

// An index past the end selects the last submesh: index 5 of 3 submeshes gives submesh 2. The mesh
// must have at least one, because size 0 minus 1 wraps to the largest 32-bit value and the clamp
// no longer limits anything. Callers test for an empty list first.
const SubMesh& ClampedSubMesh(const SharedMeshData& mesh, uint32_t index)
{
    const uint32_t last = uint32_t(mesh.m_SubMeshes.size()) - 1;
    return mesh.m_SubMeshes[std::min(index, last)];
}

// Index count as the run limits count it: a strip may need three joining indices.
uint32_t RunIndexCount(const SubMesh& subMesh)
{
    return subMesh.indexCount + (subMesh.topology == kPrimitiveTriangleStrip ? 3u : 0u);
}

// The per-mesh tests of dynamic batching (besides the node's own).
bool SubMeshBatchable(const SharedMeshData& mesh, const SubMesh& subMesh, uint32_t channelCount)
{
    // DynamicBatchJob reads the source indices as 16-bit values and rebases them from firstVertex
    // alone, which is why 32-bit indices and a non-zero base vertex are turned away. The attribute
    // limit grows with the channels: 200 vertices with 3 channels count as 600.
    return !mesh.m_IndexBuffer.empty() && subMesh.vertexCount <= kDynamicBatchMaxMeshVertices &&
           subMesh.vertexCount * channelCount <= kDynamicBatchMaxMeshAttributes && mesh.m_VertexData.GetFastPathFlag() &&
           mesh.m_IndexFormat == kMeshIndexFormat16 && subMesh.baseVertex == 0;
}

bool GetDrawBuffers(const MeshRenderingData& data, uint32_t channels, uint32_t subMeshIndex, MeshBuffers& buffers)
{
    // The range is filled and then dropped, as the callers here want the buffers alone and build
    // their ranges from the submeshes.
    DrawBuffersRange range;
    range.topology = uint32_t(-1);
    return data.GetMeshBuffers(channels, int(subMeshIndex), buffers, range, false);
}

// Two nodes whose meshes draw from the same data and buffers.
bool SameDrawSource(const MeshRenderingData& a, const MeshRenderingData& b)
{
    return a.sharedMeshData == b.sharedMeshData && a.additionalSharedMeshData == b.additionalSharedMeshData &&
           a.meshBuffers == b.meshBuffers && a.additionalMeshBuffers == b.additionalMeshBuffers &&
           a.deformedVertexBuffer == b.deformedVertexBuffer && a.extraVertexStream == b.extraVertexStream;
}

void DrawAlone(GfxDevice& device, const RenderNodeQueue& queue, const DrawBatcherItem& item, uint32_t channels)
{
    const RenderNode& node = queue.GetNode(item.nodeIndex);
    if (node.drawCallback == nullptr)
        return;
    // The world matrix has to be on the device before the callback runs, since the callback issues
    // the draw and receives no matrix of its own.
    device.SetWorldMatrixAndType(node.rendererData.transformInfo.worldMatrix, node.rendererData.transformInfo.transformType);
    node.drawCallback(queue, item.nodeIndex, channels, int32_t(item.subsetIndex));
}

// Applied once per batch from a single node. A node without custom properties leaves the device's
// current ones as they are.
void ApplyBatchNodeProperties(GfxDevice& device, const RenderNode& node)
{
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
}

// Output indices of a submesh in a batch that already holds `batchVertices`.
uint32_t OutputIndexCount(const SubMesh& subMesh, uint32_t batchVertices)
{
    // A quad becomes two triangles, so 8 indices give 12. The division comes first and drops an
    // incomplete quad: 10 indices also give 12.
    if (subMesh.topology == kPrimitiveQuads)
        return subMesh.indexCount / 4 * 6;
    // A strip is padded to an even length and gains two joining indices unless it is the first in
    // the batch. 11 indices give 12 at the start and 14 later, which is the most RunIndexCount
    // allows for (11 + 3). The even lengths keep the running total even, so the winding of the
    // next strip is not flipped.
    if (subMesh.topology == kPrimitiveTriangleStrip)
        return ((subMesh.indexCount + 1) & ~1u) + (batchVertices != 0 ? 2u : 0u);
    return subMesh.indexCount;
}

uint32_t ChannelBytes(const ChannelInfo& info)
{
    return info.dimension != 0 ? uint32_t(GetVertexFormatSize(info.format)) * info.dimension : 0;
}

// Where a batched mesh's vertices come from, out of its layout copy.
DynamicBatchSource SourceOfLayout(const DynamicBatchMeshLayout& layout, uint32_t channels)
{
    DynamicBatchSource source;
    const ChannelInfo& position = layout.channels.channels[kShaderChannelVertex];
    const StreamInfo& stream = layout.streams[position.stream];
    source.vertices = layout.data + stream.offset + position.offset;
    source.stride = stream.stride;
    // Offsets are relative to the position, not to the start of the vertex: a position at byte 4
    // and a normal at byte 16 give 12. A channel that is not requested, is absent or lives in
    // another stream gives -1.
    const auto offsetInVertex = [&](int channel) -> int32_t {
        const ChannelInfo& info = layout.channels.channels[channel];
        if ((channels & (1u << channel)) == 0 || info.dimension == 0 || info.stream != position.stream)
            return -1;
        return int32_t(info.offset) - int32_t(position.offset);
    };
    source.normalOffset = offsetInVertex(kShaderChannelNormal);
    source.tangentOffset = offsetInVertex(kShaderChannelTangent);
    for (int channel = kShaderChannelColor; channel <= kShaderChannelTexCoord3; ++channel)
    {
        const ChannelInfo& info = layout.channels.channels[channel];
        if ((channels & (1u << channel)) == 0 || info.dimension == 0)
            continue;
        // The first colour or texture coordinate channel found fixes the start and stride of the
        // extra block; later ones only add to its length. They are therefore copied as one piece
        // and must lie side by side in one stream. A 4-byte colour followed by two floats makes a
        // block of 12 bytes.
        if (source.extra == nullptr)
        {
            const StreamInfo& extraStream = layout.streams[info.stream];
            source.extra = layout.data + extraStream.offset + info.offset;
            source.extraStride = extraStream.stride;
        }
        source.extraBytes += ChannelBytes(info);
    }
    return source;
}
} // namespace

// Closes the gaps between the lowest and highest requested colour or texture coordinate bit. For
// 0x24, bits 2 and 5, the result is 0x3C, bits 2 to 5. SourceOfLayout describes these channels as
// one block, so a channel the mesh stores between two requested ones has to be part of it.
uint32_t FillChannelRun(uint32_t channels)
{
    const uint32_t run = channels & kColorAndTexCoordMask;
    // Without this return the bit scans of 0 would both give 32, and the shifts below would be out
    // of range.
    if (run == 0)
        return channels;
    const uint32_t low = uint32_t(std::countr_zero(run));
    const uint32_t high = 31u - uint32_t(std::countl_zero(run));
    const uint32_t filled = ((2u << high) - 1u) & ~((1u << low) - 1u);
    return channels | filled;
}

// Lays out the chunk, its job array and its record array in one block, each part starting on a
// 64-byte boundary, so a single free releases all three. Null when the allocation fails. The
// records are left uninitialised; DrawDynamicBatch sets a record's fields before a job reads them.
DynamicBatchChunk* AllocateDynamicBatchChunk()
{
    const size_t header = (sizeof(DynamicBatchChunk) + 63) & ~size_t(63);
    const size_t jobs = (sizeof(DynamicGeometryJobRecord) * kDynamicBatchJobsPerChunk + 63) & ~size_t(63);
    const size_t bytes = header + jobs + sizeof(DynamicBatchJobRecord) * kDynamicBatchJobsPerChunk;
    uint8_t* block = static_cast<uint8_t*>(MallocWithLabel(bytes, 64, kMemTempJobAlloc));
    if (block == nullptr)
        return nullptr;
    DynamicBatchChunk* chunk = new (block) DynamicBatchChunk;
    chunk->jobs = reinterpret_cast<DynamicGeometryJobRecord*>(block + header);
    chunk->records = reinterpret_cast<DynamicBatchJobRecord*>(block + header + jobs);
    for (uint32_t i = 0; i < kDynamicBatchJobsPerChunk; ++i)
        new (&chunk->jobs[i]) DynamicGeometryJobRecord();
    return chunk;
}

// Runs as the release callback of the scheduled jobs, and directly for a chunk that got no job. It
// frees the block without running destructors, so nothing stored in the chunk may own memory.
void ReleaseDynamicBatchJobData(void* chunk)
{
    if (chunk != nullptr)
        FreeWithLabel(chunk, kMemTempJobAlloc);
}

// Writes the meshes of one record one after another into the output memory of its job. A job
// shares no output position with the others: it starts from firstOutputVertex, the number of
// vertices that earlier jobs of the chunk hold, so its indices are valid for the chunk as a whole.
void DynamicBatchJob(void* chunkData, unsigned jobIndex)
{
    const DynamicBatchChunk& chunk = *static_cast<const DynamicBatchChunk*>(chunkData);
    const DynamicGeometryJobRecord& job = chunk.jobs[jobIndex];
    const DynamicBatchJobRecord& record = chunk.records[jobIndex];
    if (job.vertexData == nullptr || job.indexData == nullptr || record.meshCount <= 0)
        return;

    dynamic_array<uint16_t> quads(kMemTempAlloc);
    if (record.topology == kPrimitiveQuads)
    {
        // One scratch array serves all meshes of the record, so it is sized for the largest: index
        // counts of 8 and 20 expand to 12 and 30, and 30 entries are reserved.
        int32_t largest = 0;
        for (int32_t m = 0; m < record.meshCount; ++m)
            largest = std::max(largest, record.indexCounts[m] / 4 * 6);
        quads.resize_uninitialized(size_t(largest));
    }

    uint8_t* vertices = static_cast<uint8_t*>(job.vertexData);
    uint16_t* indices = static_cast<uint16_t*>(job.indexData);
    uint32_t outputBase = uint32_t(record.firstOutputVertex);
    for (int32_t m = 0; m < record.meshCount; ++m)
    {
        const uint32_t firstVertex = uint32_t(record.firstVertices[m]);
        const uint32_t vertexCount = uint32_t(record.vertexCounts[m]);
        const uint32_t indexCount = uint32_t(record.indexCounts[m]);
        const uint8_t* source = record.indexData[m];
        uint32_t written = 0;
        if (source != nullptr && indexCount != 0)
        {
            if (record.topology == kPrimitiveQuads)
            {
                const uint16_t* in = reinterpret_cast<const uint16_t*>(source);
                const uint32_t groups = indexCount / 4;
                for (uint32_t q = 0; q < groups; ++q)
                {
                    const uint16_t* a = in + q * 4;
                    uint16_t* out = quads.data() + q * 6;
                    // Corners 0, 1, 2, 3 become the triangles 0, 1, 2 and 0, 2, 3, which keeps the
                    // quad's winding.
                    out[0] = a[0];
                    out[1] = a[1];
                    out[2] = a[2];
                    out[3] = a[0];
                    out[4] = a[2];
                    out[5] = a[3];
                }
                if (groups != 0)
                    written = CopyBatchIndices(indices, quads.data(), 0, groups * 6, firstVertex, outputBase, false);
            }
            else
            {
                // The source indices count from the mesh's own vertex buffer, whereas its vertices
                // land at outputBase. With firstVertex 40 and outputBase 300, source index 42 has
                // to refer to output vertex 302.
                written = CopyBatchIndices(indices, source, 0, indexCount, firstVertex, outputBase,
                    record.topology == kPrimitiveTriangleStrip);
            }
        }
        const DynamicBatchSource vertexSource = SourceOfLayout(record.layouts[m], uint32_t(record.channels));
        CopyVerticesForDynamicBatch(vertices, vertexSource, record.worldMatrices[m], firstVertex, vertexCount,
            uint32_t(record.transformFlags[m]), kDefaultBatchColor);
        // The vertex position advances by the full count even when no index was written, because
        // the space was counted in when the record was filled. The index position follows the
        // returned number, as a strip can write more indices than its source holds.
        outputBase += vertexCount;
        vertices += size_t(record.outputStride) * vertexCount;
        indices += written;
    }
}

// Expects a run already checked by RenderMultipleMeshes: one topology, matching channel formats,
// no static batch nodes. It works chunk by chunk: fill records, schedule their jobs, finish the
// chunk, draw it. At the end it waits for the jobs and gives the meshes back. Without a dynamic
// buffer or items it draws nothing.
void DrawDynamicBatch(GfxDevice& device, const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    uint32_t requiredChannels, uint32_t usedChannels, const VertexFormatPair* formats, int32_t topology)
{
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (buffer == nullptr || count == 0)
        return;

    // Channels the shader reads that the meshes lack: normal, colour and tangent get
    // defaults; of the texture coordinates only the first one does.
    uint32_t missing = requiredChannels & ~usedChannels & (kShaderChannelMaskNormal | kShaderChannelMaskColor | kShaderChannelMaskTangent);
    // A lack of any texture coordinate the shader reads adds the first one, even if the shader
    // reads just the second, unless the meshes already supply the first.
    if ((requiredChannels & ~usedChannels & kTexCoordMask) != 0 && (usedChannels & kShaderChannelMaskTexCoord0) == 0)
        missing |= kShaderChannelMaskTexCoord0;
    int32_t baseFlags = 0;
    if (missing & kShaderChannelMaskNormal)
        baseFlags |= kBatchAddNormal;
    if (missing & kShaderChannelMaskColor)
        baseFlags |= kBatchAddConstant;
    if (missing & kShaderChannelMaskTexCoord0)
        baseFlags |= kBatchAddTexCoord;
    if (missing & kShaderChannelMaskTangent)
        baseFlags |= kBatchAddTangent;
    const bool needsNormals = (requiredChannels & kShaderChannelMaskNormal) != 0;

    ChannelLayout layout = {};
    // The layout holds the meshes' channels together with the defaults for missing ones, so the
    // stride covers both and fits what the jobs write.
    const int32_t stride =
        BuildInterleavedChannelLayoutWithOverrides(int32_t(usedChannels), formats, int32_t(missing), DefaultChannelFormats, layout);
    VertexFormatCache* cache = GetVertexFormatCache();
    VertexFormat* format = cache != nullptr ? cache->GetVertexFormat(layout) : nullptr;
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(requiredChannels, nullptr, 0) : nullptr;

    const unsigned workers = JobQueueExists() ? std::max(GetJobQueueWorkerCount(), 1u) : 1u;
    // Splits a full batch evenly over the workers, but not into slivers: for a maximum of, say,
    // 32000 indices, 4 workers give 8000 per job, and 16 workers give 4000 rather than 2000.
    // Taking at least one worker keeps the divisor from being 0.
    const uint32_t jobIndexLimit = std::max(kDynamicBatchMaxIndices / workers, 4000u);

    // Each mesh stays referenced until its jobs have run, however the frame changes it.
    dynamic_array<SharedMeshData*> retained(kMemTempAlloc);
    dynamic_array<JobWaitHandle> fences(kMemTempAlloc);
    const SharedMeshData* previousMesh = nullptr;

    uint32_t next = 0;
    while (next < count)
    {
        // An opened job holds at least one item, so there can be no more jobs than items left.
        const uint32_t plannedJobs = std::min(count - next, kDynamicBatchJobsPerChunk);
        DynamicBatchChunk* chunk = AllocateDynamicBatchChunk();
        if (chunk == nullptr)
            break;
        uint32_t jobCount = 0;
        bool jobOpen = false;
        uint32_t batchVertices = 0;
        uint32_t batchIndices = 0;
        DynamicBatchJobRecord* record = nullptr;
        const RenderNode* firstNode = nullptr;
        const auto closeJob = [&]() {
            DynamicGeometryJobRecord& job = chunk->jobs[jobCount - 1];
            job.vertexStride = uint32_t(stride);
            job.indexStride = 2;
            jobOpen = false;
        };

        bool batchEnded = false;
        while (next < count && !batchEnded)
        {
            const DrawBatcherItem& item = items[next];
            const RenderNode& node = queue.GetNode(item.nodeIndex);
            const MeshRenderingData* data = NodeMeshData(node);
            if (data == nullptr || data->sharedMeshData->m_SubMeshes.empty())
            {
                // Items with nothing to draw must still advance the position, or the loop would
                // stay on them forever.
                ++next;
                continue;
            }
            SharedMeshData* mesh = data->sharedMeshData;
            // Neighbouring items with the same mesh share one reference. The order A, A, B, A
            // takes three, and the array holds three entries, so the release loop at the end
            // balances them exactly.
            if (mesh != previousMesh)
            {
                mesh->AddRef();
                retained.push_back(mesh);
                previousMesh = mesh;
            }
            const SubMesh& subMesh = ClampedSubMesh(*mesh, item.subsetIndex);
            // Asked before this mesh is added to batchVertices, so the first mesh of a chunk sees
            // 0 and gets no joining indices.
            const uint32_t outIndices = OutputIndexCount(subMesh, batchVertices);
            const uint32_t outVertices = subMesh.vertexCount;
            if (outIndices == 0 || outVertices == 0)
            {
                ++next;
                continue;
            }
            bool openedJob = false;
            if (!jobOpen)
            {
                record = &chunk->records[jobCount];
                record->meshCount = 0;
                // The job's place in the chunk is fixed here: if earlier jobs hold 300 vertices,
                // its first vertex is number 300.
                record->firstOutputVertex = int32_t(batchVertices);
                chunk->jobs[jobCount] = DynamicGeometryJobRecord();
                ++jobCount;
                jobOpen = true;
                openedJob = true;
            }
            else if (batchIndices + outIndices > kDynamicBatchMaxIndices - 1)
            {
                // The item is not consumed. It becomes the first one of the next chunk, where the
                // vertex and index totals start from 0 again.
                break;
            }
            if (firstNode == nullptr)
                firstNode = &node;

            const int32_t m = record->meshCount++;
            int32_t flags = baseFlags;
            // Scaling that differs by axis tilts normals unless they are treated separately, which
            // costs extra work; it is requested per mesh and only when the shader reads normals.
            if ((node.rendererData.transformInfo.transformType & kTransformNonUniformScale) != 0 && needsNormals)
                flags |= kDynamicBatchNonUniformScaleNormals;
            record->transformFlags[m] = flags;
            record->worldMatrices[m] = node.rendererData.transformInfo.worldMatrix;
            // Channel layout and streams are copied by value, but the vertex and index bytes are
            // only pointed to. Those pointers are the reason the mesh is retained until the fences
            // have been waited on.
            DynamicBatchMeshLayout& meshLayout = record->layouts[m];
            meshLayout.channels = mesh->m_VertexData.GetChannelLayout();
            std::copy(mesh->m_VertexData.GetStreams(), mesh->m_VertexData.GetStreams() + kMaxVertexStreams, meshLayout.streams);
            meshLayout.data = mesh->m_VertexData.GetDataPtr();
            record->indexData[m] = mesh->m_IndexBuffer.size() > subMesh.firstByte ? mesh->m_IndexBuffer.data() + subMesh.firstByte : nullptr;
            record->indexCounts[m] = int32_t(subMesh.indexCount);
            record->firstVertices[m] = int32_t(subMesh.firstVertex);
            record->vertexCounts[m] = int32_t(subMesh.vertexCount);
            record->channels = int32_t(usedChannels);
            record->outputStride = stride;
            record->topology = subMesh.topology;
            DynamicGeometryJobRecord& job = chunk->jobs[jobCount - 1];
            job.vertexCount += outVertices;
            job.indexCount += outIndices;
            batchVertices += outVertices;
            batchIndices += outIndices;
            ++next;

            // Tested after the mesh has been added, so a job can go over its index limit by part
            // of one mesh. The mesh limit also bounds the index into the record's arrays.
            if (uint32_t(record->meshCount) >= kDynamicBatchMeshesPerJob || job.indexCount >= jobIndexLimit)
            {
                closeJob();
                // A strip chunk keeps to one job, so the joins between its strips are written by
                // the one job that walks them in order.
                if (topology == kPrimitiveTriangleStrip)
                    batchEnded = true;
            }
            // Keeps the job index in range: with 3 planned jobs, the mesh that opens the third
            // also ends the chunk, and records[3] is never touched.
            if (openedJob && jobCount == plannedJobs)
                batchEnded = true;
        }
        // The limit test and the end of the items can both leave a job open, and its strides must
        // be set before it is scheduled.
        if (jobOpen)
            closeJob();

        // Happens when all remaining items were skipped. No job exists to release the chunk, so it
        // is freed here; the position has reached the end and the outer loop stops.
        if (jobCount == 0)
        {
            ReleaseDynamicBatchJobData(chunk);
            continue;
        }
        ChunkHandle handle;
        buffer->InitChunkHandle(handle);
        // The jobs have already expanded quads into triangles, so the device must be told the
        // topology of the output, not of the source.
        const int chunkTopology = topology == kPrimitiveQuads ? kPrimitiveTriangles : topology;
        // Ownership of the chunk passes to the jobs, whose release callback frees it. The code
        // below uses local totals and firstNode and must not read the chunk again.
        fences.push_back(device.ScheduleDynamicGeometryJobs(DynamicBatchJob, ReleaseDynamicBatchJobData, chunk, chunk->jobs,
            int(jobCount), chunkTopology, handle));
        // The chunk is drawn once its jobs have filled it and the buffer has taken it back.
        device.FinishPendingDynamicChunk();
        ApplyBatchNodeProperties(device, *firstNode);
        // The vertices are already in world space; a node's matrix would transform them a second
        // time.
        device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
        const ChunkSubset range{uint32_t(stride), 0, batchVertices, 2, 0, batchIndices};
        // The chunk holds the meshes' channels and the defaults written for the missing ones.
        buffer->DrawChunk(handle, requiredChannels, usedChannels | missing, declaration, &range, 1);
    }

    // The waits must come before the releases, because a running job still reads the vertex and
    // index memory of these meshes.
    for (JobWaitHandle& fence : fences)
        WaitForJobs(fence);
    for (SharedMeshData* mesh : retained)
    {
        // The device call needs a live mesh, so it precedes Release, which may drop the last
        // reference.
        device.ReleaseSharedMeshData(mesh);
        mesh->Release();
    }
}

// Draws items of one static batch with a single DrawBuffers call, joining submeshes whose indices
// follow each other directly. The submesh array, buffers and matrix come from the run's first
// node, so all items must share them.
void DrawMergedSubMeshes(GfxDevice& device, const SubMesh* subMeshes, uint32_t subMeshCount, const MeshBuffers& drawBuffers,
    const DrawBatcherItem* items, uint32_t count, uint32_t channels, const Matrix4x4f& worldMatrix)
{
    if (subMeshCount == 0 || count == 0)
        return;
    device.SetWorldMatrixAndType(worldMatrix, 0);
    const bool programActive = device.IsShaderActive(kMergedStripStage) || device.IsShaderActive(kMergedQuadStage);

    dynamic_array<DrawBuffersRange> ranges(kMemTempAlloc);
    ranges.reserve(count);
    const SubMesh* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SubMesh& subMesh = subMeshes[std::min(items[i].subsetIndex, subMeshCount - 1)];
        const bool mergeable = subMesh.topology == kPrimitiveTriangles || subMesh.topology == kPrimitiveQuads;
        // Indices take 2 bytes, so a submesh at byte 0 with 30 indices ends at byte 60, and one
        // that starts at 60 continues it. Strips always open a range of their own, since putting
        // them end to end would draw extra triangles between them.
        if (previous == nullptr || previous->firstByte + 2 * previous->indexCount != subMesh.firstByte || !mergeable ||
            subMesh.topology != previous->topology)
        {
            DrawBuffersRange range;
            range.topology = uint32_t(subMesh.topology);
            range.firstIndexByte = subMesh.firstByte;
            range.indexCount = subMesh.indexCount;
            // The active program stages decide which topology is replaced by the submesh's stored
            // triangle list: strips when either stage is active, quads otherwise.
            const bool triangleList = programActive ? subMesh.topology == kPrimitiveTriangleStrip : subMesh.topology == kPrimitiveQuads;
            if (triangleList)
            {
                range.topology = kPrimitiveTriangles;
                range.firstIndexByte = subMesh.triangleListFirstByte;
                range.indexCount = subMesh.triangleListIndexCount;
            }
            range.baseVertex = subMesh.baseVertex;
            range.firstVertex = subMesh.firstVertex;
            range.vertexCount = subMesh.vertexCount;
            ranges.push_back(range);
        }
        else
        {
            DrawBuffersRange& range = ranges.back();
            // The end is computed before firstVertex moves, because both depend on the old values.
            // A range of 50 vertices from 100 joined with 30 from 40 has its end at 150, its start
            // at 40 and a count of 110.
            const uint32_t end = std::max(range.firstVertex + range.vertexCount, subMesh.firstVertex + subMesh.vertexCount);
            range.indexCount += subMesh.indexCount;
            range.firstVertex = std::min(range.firstVertex, subMesh.firstVertex);
            range.vertexCount = end - range.firstVertex;
        }
        previous = &subMesh;
    }
    device.DrawBuffers(drawBuffers.indexBuffer, drawBuffers.streams, drawBuffers.streamCount, ranges.data(), int(ranges.size()),
        drawBuffers.vertexDecl, channels);
}

// Geometry callback for DrawInstancedNodes. It returns false for a node without drawable mesh data
// and leaves its last two arguments unchanged.
bool SetupMeshNodeGeometry(void* customData, uint32_t channels, uint32_t subMeshIndex, MeshBuffers& buffers, DrawBuffersRange& range,
    uint32_t&, uint32_t&)
{
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(customData);
    if (data == nullptr || data->sharedMeshData == nullptr || data->sharedMeshData->m_SubMeshes.empty())
        return false;
    buffers = MeshBuffers();
    return data->GetMeshBuffers(channels, int(subMeshIndex), buffers, range, false);
}

// Groups the items in their given order and never reorders them: a run ends at the first item that
// does not fit, and that item starts the next run. An active instancing layout takes the whole
// call instead.
void RenderMultipleMeshes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext& context, uint32_t channels)
{
    if (count == 0)
        return;
    if (const InstancingProps* layout = GetActiveInstancingLayout())
    {
        // The job fences of the fills are registered with the queue, which the render
        // loop owns for the frame: its batch callbacks see it read-only.
        DrawInstancedNodes(*layout, const_cast<RenderNodeQueue&>(queue), items, count, channels, SetupMeshNodeGeometry);
        return;
    }
    GfxDevice& device = *GetGfxDevice();
    // DrawMergedSubMeshes sets no properties itself, so static ranges draw with those of the first
    // node.
    ApplyBatchNodeProperties(device, queue.GetNode(items[0].nodeIndex));

    const uint32_t filled = FillChannelRun(channels);
    const uint32_t channelCount = uint32_t(std::popcount(filled));

    uint32_t p = 0;
    while (p < count)
    {
        const DrawBatcherItem& item = items[p];
        const RenderNode& node = queue.GetNode(item.nodeIndex);
        const MeshRenderingData* data = NodeMeshData(node);
        MeshBuffers buffers;
        if (data == nullptr || data->sharedMeshData->m_SubMeshes.empty() || !GetDrawBuffers(*data, channels, item.subsetIndex, buffers))
        {
            ++p;
            continue;
        }
        const SharedMeshData& mesh = *data->sharedMeshData;
        const SubMesh& subMesh = ClampedSubMesh(mesh, item.subsetIndex);
        const uint32_t indexCount = subMesh.indexCount + (subMesh.topology == kPrimitiveTriangleStrip ? 1u : 0u);
        const uint32_t meshChannels = mesh.m_VertexData.GetChannelMask();

        if (node.rendererData.staticBatchSubMeshCount != 0)
        {
            uint32_t runIndices = RunIndexCount(subMesh);
            uint32_t end = p + 1;
            for (; end < count; ++end)
            {
                // An item joins the static run only if it agrees with the first item in type word,
                // topology, first vertex stream buffer and requested channels. The run draws with
                // one set of buffers and one matrix, so a difference in the buffer would fetch the
                // wrong vertices.
                const RenderNode& other = queue.GetNode(items[end].nodeIndex);
                const MeshRenderingData* otherData = NodeMeshData(other);
                if (otherData == nullptr || other.rendererData.staticBatchSubMeshCount == 0 || other.typeWord != node.typeWord ||
                    otherData->sharedMeshData->m_SubMeshes.empty())
                    break;
                const SharedMeshData& otherMesh = *otherData->sharedMeshData;
                const SubMesh& otherSubMesh = ClampedSubMesh(otherMesh, items[end].subsetIndex);
                MeshBuffers otherBuffers;
                if (otherSubMesh.topology != subMesh.topology ||
                    !GetDrawBuffers(*otherData, channels, items[end].subsetIndex, otherBuffers) ||
                    otherBuffers.streams[0].buffer != buffers.streams[0].buffer ||
                    (channels & otherMesh.m_VertexData.GetChannelMask()) != (channels & meshChannels))
                    break;
                if (runIndices + RunIndexCount(otherSubMesh) > kStaticBatchMaxIndices)
                    break;
                runIndices += RunIndexCount(otherSubMesh);
            }
            DrawMergedSubMeshes(device, mesh.m_SubMeshes.data(), uint32_t(mesh.m_SubMeshes.size()), buffers, items + p, end - p,
                channels, node.rendererData.transformInfo.worldMatrix);
            p = end;
            continue;
        }

        // A submesh that misses one of these conditions is drawn alone. The limits on the mesh
        // itself are tested last, after the cheaper tests of the node and buffers.
        const bool candidate = buffers.indexBuffer != nullptr && context.dynamicBatching && indexCount <= kDynamicBatchMaxIndices - 1 &&
                               subMesh.topology != kPrimitiveLineStrip && data->additionalSharedMeshData == nullptr &&
                               (node.rendererData.transformInfo.transformType & kTransformOddNegativeScale) == 0 &&
                               SubMeshBatchable(mesh, subMesh, channelCount);
        if (!candidate)
        {
            DrawAlone(device, queue, item, channels);
            ++p;
            continue;
        }

        VertexFormatPair formats[kShaderChannelCount];
        mesh.m_VertexData.GetChannelFormats(formats);
        const uint32_t used = meshChannels & filled;
        uint32_t runVertices = subMesh.vertexCount;
        uint32_t runIndices = RunIndexCount(subMesh);
        // The last source that passed the per-mesh tests: nodes that draw the same
        // submesh from the same buffers (the common run of one mesh) pass them too.
        const MeshRenderingData* checked = data;
        uint32_t checkedSubset = item.subsetIndex;
        uint32_t end = p + 1;
        for (; end < count; ++end)
        {
            const RenderNode& other = queue.GetNode(items[end].nodeIndex);
            if (other.rendererData.staticBatchSubMeshCount != 0 ||
                (other.rendererData.transformInfo.transformType & kTransformOddNegativeScale) != 0)
                break;
            const MeshRenderingData* otherData = NodeMeshData(other);
            if (otherData == nullptr || otherData->additionalSharedMeshData != nullptr)
                break;
            const SharedMeshData& otherMesh = *otherData->sharedMeshData;
            // An empty mesh does not end the run. It stays inside the item range, and
            // DrawDynamicBatch steps over it.
            if (otherMesh.m_SubMeshes.empty())
                continue;
            const SubMesh& otherSubMesh = ClampedSubMesh(otherMesh, items[end].subsetIndex);
            const bool repeated = items[end].subsetIndex == checkedSubset && SameDrawSource(*otherData, *checked);
            if (!repeated && (otherSubMesh.topology != subMesh.topology || !SubMeshBatchable(otherMesh, otherSubMesh, channelCount)))
                break;
            // Tested before adding, with strips counted at their largest possible output. Output
            // indices are 16-bit and count from the start of the chunk, so the vertex total has to
            // stay bounded.
            if (runVertices + otherSubMesh.vertexCount > kDynamicBatchMaxVertices ||
                runIndices + RunIndexCount(otherSubMesh) > kDynamicBatchMaxIndices)
                break;
            if (!repeated)
            {
                MeshBuffers otherBuffers;
                // A new source must supply the same channels in the same formats as the first
                // mesh, because one layout and one stride describe the whole batch.
                if (!GetDrawBuffers(*otherData, channels, items[end].subsetIndex, otherBuffers) ||
                    !otherMesh.ChannelFormatsMatch(filled, formats) || (otherMesh.m_VertexData.GetChannelMask() & filled) != used)
                    break;
                checked = otherData;
                checkedSubset = items[end].subsetIndex;
            }
            runVertices += otherSubMesh.vertexCount;
            runIndices += RunIndexCount(otherSubMesh);
        }
        if (runVertices != 0 && runIndices != 0)
        {
            // A run of one gains nothing from being copied into the dynamic buffer, so it uses its
            // own buffers. A run with no vertices or no indices draws nothing and is passed over.
            if (end - p > 1)
                DrawDynamicBatch(device, queue, items + p, end - p, channels, used, formats, subMesh.topology);
            else
                DrawAlone(device, queue, item, channels);
        }
        p = end;
    }
}
