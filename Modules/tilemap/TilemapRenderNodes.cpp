/*
 * Turns visible tilemap renderers into render nodes and draws those nodes by merging chunk meshes
 * into dynamic vertex buffer draws. Preparation attaches the render data of the visible chunks to
 * a node; drawing waits for each chunk's build, groups its batches by texture and hands them to
 * copy jobs that write world-space vertices. Reference counts tie the stages together: a node
 * holds one on each of its chunks' render data until its clean-up, and each queued draw item holds
 * another until it has been copied or dropped.
 */
#include "Modules/tilemap/TilemapRenderNodes.h"

#include "Modules/tilemap/TilemapChunkBuild.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <new>
#include <vector>

namespace
{
// Bits for the flags argument of CopyVerticesForDynamicBatch, combined for each item in
// TilemapVertexCopyJob; they have to agree with what that function expects.
constexpr uint32_t kDrawAddNormal = 0x1;
constexpr uint32_t kDrawAddTangent = 0x8;
constexpr uint32_t kDrawMirrored = 0x20;

// Null when AttachTilemapRenderNodeData could not allocate the record, and again after the node's
// clean-up, so the result has to be tested.
const TilemapRenderNodeData* NodeData(const RenderNode& node)
{
    return static_cast<const TilemapRenderNodeData*>(node.customData);
}

// Walks the job's items from itemIndex and writes a node for each drawable tilemap renderer.
// writeIndex moves only when a node was written, so the nodes stay packed: of three items whose
// second has no visible chunks, itemIndex advances by three and writeIndex by two. The loop tests
// its limit at the end, so the job must hold at least one item on entry.
template<bool Threaded>
void PrepareTilemapNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    RenderNodeMaterialLookup materials;
    do
    {
        const SceneNode& sceneNode = GetRenderNodeJobSceneNode(job);
        RendererBase* base = sceneNode.renderer;
        if (base == nullptr || base->GetRendererType() != kRendererTilemap)
        {
            // An item without a renderer is consumed before leaving, while one of another renderer
            // type stays at itemIndex for whoever handles that type.
            if (base == nullptr)
                ++job.itemIndex;
            break;
        }
        TilemapRenderer& renderer = *static_cast<TilemapRenderer*>(static_cast<Renderer*>(base));
        // Two or more materials never draw; only a direct request warns.
        if (sceneNode.IsRemovalPending() || renderer.GetMaterialCount() > 1 || renderer.GetTilemap() == nullptr || renderer.CountVisibleChunks() == 0)
        {
            ++job.itemIndex;
            continue;
        }
        if constexpr (Threaded)
        {
            // Eviction may free chunks: it is the main thread's, as are materials a
            // worker cannot fill.
            if (renderer.GetChunks().size() > renderer.GetMaxChunkCount() || !CanFillRenderNodeMaterialsThreaded(renderer, materials))
            {
                // Deferral is decided before the node slot is touched, so a deferred item leaves
                // nothing half filled and the slot goes to the next item.
                job.DeferNodeToMainThread();
                ++job.itemIndex;
                continue;
            }
        }
        RenderNode& node = job.nodes[job.writeIndex];
        FillRenderNodeBasicData(renderer, node, GetRenderNodeJobLODFade(job, sceneNode));
        ClearRenderNodeProbeUsage(node);
        if constexpr (Threaded)
            FillRenderNodeMaterialsThreaded(queue, renderer, job.pageCursor, node, materials);
        else
            FillRenderNodeMaterials(queue, renderer, job.pageCursor, node);
        // The node takes its references before the eviction below, so the render data of a chunk
        // evicted there lives on until the node is cleaned up. The threaded variant has nothing to
        // evict, having deferred renderers above their chunk limit.
        AttachTilemapRenderNodeData(queue, job.pageCursor, renderer, node);
        if constexpr (!Threaded)
        {
            const TimeManager* time = GetTimeManagerPtr();
            renderer.EvictChunks(time != nullptr ? uint32_t(time->GetRenderedFrameCount()) : 0u);
        }
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}

// One item of a merged draw: a batch entry of a chunk's render data (held by one
// reference, which the item's copy job drops), where its vertices go in the merged
// draw, and the node's matrix.
struct TilemapDrawItem
{
    uint32_t meshChannels;
    uint32_t passChannels;
    uint32_t firstVertex;
    uint32_t entryIndex;
    uint32_t vertexCount;
    uint32_t indexCount;
    Matrix4x4f matrix;
    TilemapChunkRenderData* data;
};

// Items that share one texture and one mask interaction and go out in a single draw. vertexTotal
// doubles as the first vertex of the next item, so it has to be kept in step with items.
struct TilemapDrawBatch
{
    dynamic_array<TilemapDrawItem> items{kMemTempJobAlloc};
    TilemapTextureValues texture;
    uint32_t vertexTotal = 0;
    uint32_t indexTotal = 0;
    int32_t maskInteraction = 0;
};

} // namespace

// Indexed by mask interaction, 0 to 2. An entry may be null before creation or after clearing;
// BindMaskInteraction then creates the state when it needs it.
const DeviceStencilState* TilemapMaskStencilStates[3] = {nullptr, nullptr, nullptr};

void CreateTilemapMaskStencilStates()
{
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        TilemapMaskStencilStates[interaction] = CreateMaskInteractionStencilState(interaction);
}

// Only forgets the pointers; the states themselves are not released here.
void ClearTilemapMaskStencilStates()
{
    for (const DeviceStencilState*& state : TilemapMaskStencilStates)
        state = nullptr;
}

namespace
{
void BindMaskInteraction(GfxDevice& device, int32_t interaction)
{
    // Interactions other than 1 and 2 leave the device's stencil state as it is, although the
    // table has an entry for 0 as well.
    if (interaction != 1 && interaction != 2)
        return;
    const DeviceStencilState* state = TilemapMaskStencilStates[interaction];
    device.SetMaskInteractionStencilState(state != nullptr ? state : CreateMaskInteractionStencilState(interaction));
}

// The copies of one merged draw, in one job-memory block: a device record per item
// (where its vertices and indices go), the items, and the layout every copy writes.
// The completion frees it.
struct TilemapVertexCopyBlock
{
    // Parallel arrays inside the block's own allocation, behind this header: records[i] belongs to
    // items[i], so each job index touches only its own pair.
    DynamicGeometryJobRecord* records;
    TilemapDrawItem* items;
    uint32_t wantedChannels;
};

// Copies item i's batch, transformed to world space, where the device put its
// destinations (nothing when the device granted none), then drops its reference.
void TilemapVertexCopyJob(void* userData, unsigned i)
{
    TilemapVertexCopyBlock& block = *static_cast<TilemapVertexCopyBlock*>(userData);
    const DynamicGeometryJobRecord& record = block.records[i];
    TilemapDrawItem& item = block.items[i];
    // An index past the batch list or an entry without a mesh copies nothing, but the reference is
    // still dropped at the end.
    const TilemapMeshBatch* batch = item.entryIndex < item.data->batches.size() ? item.data->batches[item.entryIndex].mesh : nullptr;
    if (batch != nullptr)
    {
        const TilemapMeshBatch& mesh = *batch;
        ChannelLayout source = {};
        BuildInterleavedChannelLayout(int32_t(mesh.channels), DefaultChannelFormats, source);
        // A normal or tangent is added when the pass asks for it, the device takes it and
        // the mesh lacks it; a colour never is: every built batch carries one.
        const uint32_t missing = block.wantedChannels & ~mesh.channels;
        uint32_t flags = kDrawMirrored;
        if ((missing & kShaderChannelMaskNormal) != 0)
            flags |= kDrawAddNormal;
        if ((missing & kShaderChannelMaskTangent) != 0)
            flags |= kDrawAddTangent;
        if (record.vertexData != nullptr && !mesh.vertices.empty())
        {
            // Position first; the colour and texture coordinate go across unchanged.
            DynamicBatchSource copy;
            copy.vertices = mesh.vertices.data();
            copy.stride = mesh.stride;
            // -1 tells the copy that the mesh lacks the channel. The offsets come from the mesh's
            // own layout, which can be narrower than that of the merged draw.
            copy.normalOffset = (mesh.channels & kShaderChannelMaskNormal) != 0 ? source.channels[kShaderChannelNormal].offset : -1;
            copy.tangentOffset = (mesh.channels & kShaderChannelMaskTangent) != 0 ? source.channels[kShaderChannelTangent].offset : -1;
            // Colour and texture coordinate are read as one run, so the coordinate has to follow
            // the colour directly in the interleaved layout.
            copy.extra = mesh.vertices.data() + source.channels[kShaderChannelColor].offset;
            copy.extraStride = mesh.stride;
            copy.extraBytes = 12;
            CopyVerticesForDynamicBatch(record.vertexData, copy, item.matrix, 0, mesh.vertexCount, flags, 0xFFFFFFFFu);
        }
        // Mesh indices count from the item's own first vertex and are shifted here: index 3 of an
        // item placed at vertex 20 becomes 23. The result is stored in 16 bits, which is why the
        // vertex total of a merged draw matters in DrawNodes.
        if (record.indexData != nullptr)
            CopyIndicesWithBaseVertex(static_cast<uint16_t*>(record.indexData), mesh.indices.data(), uint32_t(mesh.indices.size()), item.firstVertex);
    }
    // The mesh read above belongs to item.data, so the reference may go only after both copies are
    // done.
    item.data->Release();
    item.data = nullptr;
}

void FreeTilemapVertexCopyBlock(void* userData)
{
    // No destructors run: each job has already dropped its item's reference, so only the memory is
    // left to return.
    FreeWithLabel(userData, kMemTempJobAlloc);
}

// Moves the batch's items into a job block, has the device schedule the copies and draws the
// resulting chunk. The batch comes back empty with zero totals but keeps its texture and mask
// interaction, so DrawNodes can go on filling it.
void SubmitDrawBatch(GfxDevice& device, TilemapDrawBatch& batch, uint32_t channels)
{
    if (batch.items.empty())
        return;
    const uint32_t count = uint32_t(batch.items.size());
    // The layout is what the copies write: the mesh's channels and the normal and
    // tangent the pass asks for where the device takes them (a channel the copies do
    // not write must not widen the vertices they are read with).
    const uint32_t wanted = channels & GetGraphicsCaps().vertexChannelMask & (kShaderChannelMaskNormal | kShaderChannelMaskTangent);
    // The first item's mesh channels stand for the whole batch. Adding the wanted channels changes
    // nothing where the mesh already has them.
    const uint32_t layoutChannels = batch.items.front().meshChannels | wanted;
    ChannelLayout layout = {};
    const int32_t stride = BuildInterleavedChannelLayout(int32_t(layoutChannels), DefaultChannelFormats, layout);
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    bool scheduled = false;
    ChunkHandle chunk;
    if (buffer != nullptr && stride > 0)
    {
        // Both arrays start on 16-byte boundaries: a header of 24 bytes, for example, puts the
        // records at offset 32.
        const size_t recordsOffset = (sizeof(TilemapVertexCopyBlock) + 15) & ~size_t(15);
        const size_t itemsOffset = (recordsOffset + count * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
        uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(itemsOffset + count * sizeof(TilemapDrawItem), 16, kMemTempJobAlloc, 0, __FILE__, __LINE__));
        if (memory != nullptr)
        {
            TilemapVertexCopyBlock* block = new (memory) TilemapVertexCopyBlock{reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset),
                reinterpret_cast<TilemapDrawItem*>(memory + itemsOffset), wanted};
            for (uint32_t i = 0; i < count; ++i)
            {
                const TilemapDrawItem& item = batch.items[i];
                new (&block->items[i]) TilemapDrawItem(item);
                DynamicGeometryJobRecord& record = *new (&block->records[i]) DynamicGeometryJobRecord();
                record.vertexCount = item.vertexCount;
                record.indexCount = item.indexCount;
                // Each record uses the stride of the merged layout and not that of its mesh, since
                // all items are read by one draw. The index stride of 2 matches the uint16_t
                // indices the copy job writes.
                record.vertexStride = uint32_t(stride);
                record.indexStride = 2;
            }
            // The block's items took over the references.
            batch.items.clear();
            // The jobs own the references from here on. The batch had to be emptied first, or the
            // loop at the end of this function would release them a second time.
            device.ScheduleDynamicGeometryJobs(TilemapVertexCopyJob, FreeTilemapVertexCopyBlock, block, block->records, int(count), kPrimitiveTriangles, chunk);
            // The chunk is drawn once its jobs filled it and the buffer took it back; a
            // chunk the buffer did not grant draws nothing. (A threaded device's handle
            // names its worker's chunk and holds no pointers here.)
            device.FinishPendingDynamicChunk();
            scheduled = true;
        }
    }
    if (scheduled)
    {
        // The property indices are looked up once, on the first draw, and kept in statics.
        static const int32_t s_MainTex = FastPropertyName("_MainTex").index;
        static const int32_t s_MainTexTexelSize = FastPropertyName("_MainTex_TexelSize").index;
        ShaderPropertySheet properties(kMemTempAlloc);
        properties.ReserveProperties(2);
        // Texture and texel size come from the batch and hold for the whole draw, so entries with
        // different textures cannot share a batch.
        properties.SetTextureID(s_MainTex, batch.texture.textureID, kTexDim2D, 0);
        const float texelSize[4] = {batch.texture.texelSizeX, batch.texture.texelSizeY, batch.texture.width, batch.texture.height};
        properties.SetVector(s_MainTexTexelSize, texelSize);
        device.SetShaderProperties(properties.GetDeviceValues());
        BindMaskInteraction(device, batch.maskInteraction);
        VertexFormatCache* cache = GetVertexFormatCache();
        VertexFormat* format = cache != nullptr ? cache->GetVertexFormat(layout) : nullptr;
        VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 0) : nullptr;
        // The pass's channels say what the draw reads, layoutChannels what the copies wrote; the
        // two sets can differ.
        buffer->DrawChunk(chunk, channels, layoutChannels, declaration, nullptr, 0);
    }
    // Items no copy job took (no buffer, no memory) drop their references here.
    for (TilemapDrawItem& item : batch.items)
        item.data->Release();
    batch.items.clear();
    // With the totals at zero, the next item added to this batch starts at vertex 0 of a new draw.
    batch.vertexTotal = 0;
    batch.indexTotal = 0;
}
} // namespace

void PrepareTilemapRenderNodes(RenderNodePrepareJob& job)
{
    PrepareTilemapNodes<false>(job);
}

void PrepareTilemapRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareTilemapNodes<true>(job);
}

// Gives the node its callbacks and a record of the visible chunks' render data, with one reference
// taken for each entry. CleanupTilemapRenderNode is the counterpart that drops the references and
// frees the array.
void AttachTilemapRenderNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, TilemapRenderer& renderer, RenderNode& node)
{
    const TimeManager* time = GetTimeManagerPtr();
    const std::vector<TilemapChunk*> chunks = renderer.CollectVisibleChunks(time != nullptr ? int32_t(time->GetRenderedFrameCount()) : 0);
    void* memory = queue.AllocateNodeData(cursor, sizeof(TilemapRenderNodeData));
    node.typeValue = 1;
    // The callbacks are set even if an allocation fails below: drawing and clean-up both test for
    // a missing record and then do nothing.
    node.drawCallback = DrawTilemapRenderNode;
    node.drawBatchCallback = TilemapRenderer::DrawNodes;
    node.cleanupCallback = CleanupTilemapRenderNode;
    // The record lives in the queue's pages; its chunk array is job memory of its own,
    // freed by the node's clean-up.
    void* array = memory == nullptr || chunks.empty()
        ? nullptr
        : MallocWithLabel(sizeof(TilemapChunkRenderData*) * chunks.size(), alignof(TilemapChunkRenderData*), kMemTempJobAlloc, 0, __FILE__, __LINE__);
    // An empty chunk list needs no array and still gets a record, with a count of 0. If the record
    // itself could not be allocated, the array was not requested either, so nothing is left to
    // free.
    if (memory == nullptr || (array == nullptr && !chunks.empty()))
    {
        node.customData = nullptr;
        return;
    }
    TilemapRenderNodeData* data = new (memory) TilemapRenderNodeData{0, renderer.GetMaskInteraction(), static_cast<TilemapChunkRenderData**>(array)};
    // Chunks without render data are passed over, so the entries stay packed and chunkCount can be
    // lower than the array's size: five chunks of which two have none fill three entries.
    for (TilemapChunk* chunk : chunks)
        if (TilemapChunkRenderData* renderData = chunk->AddRenderDataReference())
            data->chunks[data->chunkCount++] = renderData;
    node.customData = data;
}

void DrawTilemapRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    // A single node is drawn as a list of one, so it takes the same path as a merged run of nodes.
    const DrawBatcherItem item{nodeIndex, 0};
    TilemapRenderer::DrawNodes(queue, &item, 1, RenderNodeBatchContext(), channels);
}

// Collects the nodes' chunk entries into one pending batch per texture. At the end of a node only
// the batch that took its last item stays open, and the others are submitted. If a node's entries
// use textures A, B, A, the A batch holds two items and stays open while B is drawn; a following
// node that uses A adds to the same draw.
void TilemapRenderer::DrawNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || count == 0)
        return;
    // The world transform is applied while copying.
    device->SetWorldMatrix(Matrix4x4f::identity);
    std::vector<TilemapDrawBatch> pending;
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderNode& node = queue.GetNode(items[n].nodeIndex);
        const TilemapRenderNodeData* data = NodeData(node);
        if (data == nullptr)
            continue;
        // The stencil state holds for a whole draw, so a change of mask interaction flushes what
        // is pending. Looking at the front is enough, because at most one batch is carried over
        // from an earlier node.
        if (!pending.empty() && pending.front().maskInteraction != data->maskInteraction)
        {
            for (TilemapDrawBatch& batch : pending)
                SubmitDrawBatch(*device, batch, channels);
            pending.clear();
        }
        // SIZE_MAX means that this node has queued nothing. If it stays so, the loop after the
        // chunks submits the batch carried over as well and merging starts afresh.
        size_t last = SIZE_MAX;
        for (int32_t c = 0; c < data->chunkCount; ++c)
        {
            TilemapChunkRenderData& chunk = *data->chunks[c];
            // The batch list is read right below, so a build still under way has to finish first.
            chunk.WaitForBuild();
            for (size_t e = 0; e < chunk.batches.size(); ++e)
            {
                const TilemapChunkBatchEntry& entry = chunk.batches[e];
                if (entry.mesh == nullptr)
                    continue;
                const uint32_t v = entry.mesh->vertexCount;
                const uint32_t k = uint32_t(entry.mesh->indices.size());
                size_t target = 0;
                while (target < pending.size() && pending[target].texture.textureID != entry.texture.textureID)
                    ++target;
                if (target == pending.size())
                {
                    TilemapDrawBatch& added = pending.emplace_back();
                    added.texture = entry.texture;
                    added.maskInteraction = data->maskInteraction;
                }
                // Taken only after the emplace_back above, which can move the batches in memory.
                TilemapDrawBatch& batch = pending[target];
                // Passing the smaller draw limits splits the batch only when vertices and indices
                // both go over, whereas passing the indexable vertex limit always splits a batch
                // that has items. An entry too large for the limits is not divided: it goes into
                // an empty batch.
                const bool pastBoth = batch.vertexTotal + v > kTilemapDrawMaxVertices && batch.indexTotal + k > kTilemapDrawMaxIndices;
                if (!batch.items.empty() && (pastBoth || batch.vertexTotal + v > kTilemapDrawIndexableVertices))
                    SubmitDrawBatch(*device, batch, channels);
                // This reference belongs to the item, so the render data outlasts the node's own
                // reference if the copy is still to run. SubmitDrawBatch or its jobs drop it.
                chunk.AddRef();
                batch.items.push_back(TilemapDrawItem{entry.mesh->channels, channels, batch.vertexTotal, uint32_t(e), v, k,
                    node.rendererData.transformInfo.worldMatrix, &chunk});
                // Raised only after the item was stored with the old total as its first vertex:
                // entries of 40 and 60 vertices start at 0 and 40 and leave the total at 100.
                batch.vertexTotal += v;
                batch.indexTotal += k;
                last = target;
            }
        }
        // The batch of the node's last item continues into the next node.
        for (size_t b = 0; b < pending.size(); ++b)
            if (b != last)
                SubmitDrawBatch(*device, pending[b], channels);
        if (last == SIZE_MAX)
            pending.clear();
        else
        {
            // Moved out before the clear, which would destroy the batch together with its queued
            // items and leave their references held.
            TilemapDrawBatch kept = std::move(pending[last]);
            pending.clear();
            pending.push_back(std::move(kept));
        }
    }
    for (TilemapDrawBatch& batch : pending)
        SubmitDrawBatch(*device, batch, channels);
}

// Drops the node's references and frees the chunk array; the record itself stays in the queue's
// pages. Draw items hold references of their own, so copies in progress are not affected.
void CleanupTilemapRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    TilemapRenderNodeData* data = static_cast<TilemapRenderNodeData*>(node.customData);
    if (data == nullptr)
        return;
    for (int32_t c = 0; c < data->chunkCount; ++c)
        data->chunks[c]->Release();
    data->chunkCount = 0;
    if (data->chunks != nullptr)
        FreeWithLabel(data->chunks, kMemTempJobAlloc);
    data->chunks = nullptr;
    // With the record gone, a second clean-up returns at once and DrawNodes skips the node.
    node.customData = nullptr;
}

void RegisterTilemapRenderNodeCallbacks()
{
    // Registered under the same renderer type that PrepareTilemapNodes checks before it casts to
    // TilemapRenderer.
    RegisterRenderNodeCallbacks(kRendererTilemap, PrepareTilemapRenderNodes, PrepareTilemapRenderNodesThreaded, nullptr, nullptr);
}
