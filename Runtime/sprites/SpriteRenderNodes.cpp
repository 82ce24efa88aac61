/*
 * Turns visible sprite renderers into render nodes and draws those nodes. The prepare pass copies
 * what a draw needs (colour, flips, mask interaction) into node memory and takes counted
 * references to the mesh and the device-buffers record, so drawing does not go back to the
 * renderer. Drawing takes one of three paths: instanced from the device buffers, several sprites
 * copied into one dynamic batch, or one sprite copied into a dynamic vertex chunk. The cleanup
 * callback gives up what the node holds. The mask stencil table and the sliced render data list
 * are shared state that a graphics reset clears or invalidates.
 */
#include "Runtime/sprites/SpriteRenderNodes.h"

#include "Runtime/GfxDevice/BatchVertexTransform.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/renderers/MeshBatchDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kLogWarning = 0x200;
constexpr uint32_t kSpriteNodeBatchFlags = 3;
// What the single draw's copy writes whatever the pass asks for: position and texture coordinate
// from the mesh, colour from the node. Normals and tangents are added on demand.
constexpr uint32_t kSpriteBaseChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;
// Bits 2 to 6 of a channel mask. A run of batched sprites compares the channel formats under these
// bits; position needs no such comparison because HasSpriteLayout already fixes it as three
// floats.
constexpr uint32_t kColorAndTexCoords = 0x7C;

// The sprite mesh layout the copies read: position (3 floats) and the first texture
// coordinate (2 floats) in one stream. Stored meshes of another layout are not drawn
// through the vertex copy.
bool HasSpriteLayout(const SharedMeshData& mesh)
{
    // The channel mask is compared for equality, not for containing the two channels: a mesh with
    // an extra channel such as normals fails as well. The drawing code relies on this when it
    // works out which channels the copy has to generate.
    const VertexData& data = mesh.m_VertexData;
    if (data.GetDataPtr() == nullptr || data.GetChannelMask() != (kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0))
        return false;
    const ChannelInfo& position = data.GetChannel(kShaderChannelVertex);
    const ChannelInfo& uv = data.GetChannel(kShaderChannelTexCoord0);
    return position.format == kChannelFormatFloat && position.dimension == 3 && uv.format == kChannelFormatFloat && uv.dimension == 2 &&
           position.stream == uv.stream;
}

// Describes the mesh to the copy routines by pointers into its own vertex data, so the caller
// needs a reference to the mesh for as long as the source is used. Call it only after
// HasSpriteLayout has accepted the mesh, since formats are not checked again here.
DynamicBatchSource SpriteSource(const SharedMeshData& mesh)
{
    const VertexData& data = mesh.m_VertexData;
    DynamicBatchSource source;
    source.vertices = data.GetChannelPointer(kShaderChannelVertex);
    source.stride = data.GetChannelStride(kShaderChannelVertex);
    source.extra = data.GetChannelPointer(kShaderChannelTexCoord0);
    source.extraStride = data.GetChannelStride(kShaderChannelTexCoord0);
    // Two floats of texture coordinate, 4 bytes each.
    source.extraBytes = 8;
    return source;
}

// Converts the stored float colour for the active colour space at draw time. The single draw calls
// it once per sprite; the batch keeps its own last converted value instead.
uint32_t NodeColor(const SpriteRenderNodeData& data)
{
    return ConvertSpriteColor(ColorRGBA(data.color[0], data.color[1], data.color[2], data.color[3]), GetActiveColorSpace() == kLinearColorSpace);
}

uint32_t FlipFlags(const SpriteRenderNodeData& data)
{
    return (data.flipX != 0 ? kSpriteCopyMirrorX : 0u) | (data.flipY != 0 ? kSpriteCopyMirrorY : 0u);
}

void BindMaskInteraction(GfxDevice& device, int32_t interaction)
{
    // Zero leaves the device's stencil state as it is. Values 1 and 2 are looked up in the table;
    // when the entry is still null, or the value lies outside the table (3 or -1, for instance),
    // the state is requested on the spot and not stored back.
    if (interaction == 0)
        return;
    const DeviceStencilState* state = interaction > 0 && interaction < 3 ? MaskInteractionStencilStates[interaction] : nullptr;
    device.SetMaskInteractionStencilState(state != nullptr ? state : CreateMaskInteractionStencilState(interaction));
}

// A function-local static, so the list exists from its first use whichever caller comes first. It
// holds plain pointers without owning them and takes no lock.
dynamic_array<SpriteRenderData*>& SlicedSpriteRenderData()
{
    static dynamic_array<SpriteRenderData*> s_List(kMemSprites);
    return s_List;
}

const SpriteRenderNodeData* NodeData(const RenderNode& node)
{
    // The result is null for a node whose memory could not be allocated. The draw entry points
    // test for that; DrawSpriteBatch does not, because its run was tested while it was being
    // gathered.
    return static_cast<const SpriteRenderNodeData*>(node.customData);
}

// Colour and flips are baked into the vertices of the dynamic-buffer draws: the
// per-renderer properties stay neutral.
void SetNeutralRendererProperties(GfxDevice& device)
{
    // The name lookups run once per process; later draws reuse the indices.
    static const int32_t s_RendererColor = FastPropertyName("_RendererColor").index;
    static const int32_t s_Flip = FastPropertyName("_Flip").index;
    ShaderPropertySheet neutral(kMemTempAlloc);
    neutral.ReserveProperties(2);
    const float white[4] = {1, 1, 1, 1};
    const float noFlip[4] = {1, 1, 0, 0};
    neutral.SetVector(s_RendererColor, white);
    neutral.SetVector(s_Flip, noFlip);
    device.SetShaderProperties(neutral.GetDeviceValues());
}

// The pass's channels the device supports and the mesh lacks, as the copy can add them.
uint32_t MissingChannels(uint32_t channels, uint32_t meshChannels)
{
    // Colour is absent from this mask because the single draw writes it in every case. Since an
    // accepted mesh has only position and one texture coordinate, a pass that reads normals and
    // tangents gets both bits here, provided the device supports them.
    return channels & GetGraphicsCaps().vertexChannelMask & ~meshChannels & (kShaderChannelMaskNormal | kShaderChannelMaskTangent);
}

// Consumes scene nodes from itemIndex on and writes render nodes at writeIndex. The two advance
// separately: a skipped sprite moves only itemIndex, so the written nodes stay contiguous. The
// loop tests its limit at the end, so the job must hold at least one item on entry. The threaded
// form uses only data that is already built and defers the rest; the other form builds it in
// place.
template<bool Threaded>
void PrepareSpriteNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    const bool probes = (job.context->flags & kRenderNodePrepareProbeData) != 0;
    // Lives across the whole loop: the threaded path passes it to the check that materials can be
    // filled, then to the fill itself, so both work from the same lookup.
    RenderNodeMaterialLookup materials;
    do
    {
        const SceneNode& sceneNode = GetRenderNodeJobSceneNode(job);
        RendererBase* base = sceneNode.renderer;
        if (base == nullptr || base->GetRendererType() != kRendererSprite)
        {
            // Either case ends the loop. A null renderer is consumed, while a renderer of another
            // type stays the current item, so that it is not lost to the code that prepares its
            // type.
            if (base == nullptr)
                ++job.itemIndex;
            break;
        }
        SpriteRenderer& renderer = *static_cast<SpriteRenderer*>(static_cast<Renderer*>(base));
        const Sprite* sprite = PPtr<Sprite>(renderer.GetSprite()).Get();
        if (sceneNode.IsRemovalPending() || sprite == nullptr)
        {
            // In a do-while loop, continue jumps to the limit test and not to the top. Each skip
            // therefore has to advance itemIndex itself, or the same scene node would be examined
            // forever.
            ++job.itemIndex;
            continue;
        }
        if constexpr (Threaded)
        {
            // Building data (texture coordinates, device buffers, materials) is the
            // main thread's.
            if (!renderer.PrepareRenderData(true) || !CanFillRenderNodeMaterialsThreaded(renderer, materials))
            {
                job.DeferNodeToMainThread();
                ++job.itemIndex;
                continue;
            }
        }
        else
        {
            // The build may still leave the sprite undrawable, for example when its texture does
            // not resolve, so readiness is asked for separately afterwards.
            renderer.PrepareRenderData(false);
            if (!renderer.IsReadyToRender())
            {
                ++job.itemIndex;
                continue;
            }
        }
        const SpriteRenderData* renderData = renderer.GetRenderData();
        if (renderData == nullptr)
        {
            ++job.itemIndex;
            continue;
        }
        // The counted reference is what keeps this mesh alive and unchanged for the node: the
        // render data copies a shared mesh before writing to it. Each exit below that does not
        // hand the pointer to node data has to release it.
        SharedMeshData* mesh = renderData->AcquireSharedMesh();
        // Exactly one submesh and at least one 16-bit index (2 bytes) are required. A mesh whose
        // submeshes were dropped on reading because of broken indices ends here with the warning,
        // and produces no node.
        if (mesh->m_SubMeshes.size() != 1 || mesh->m_IndexBuffer.size() < 2)
        {
            mesh->Release();
            LogMessage("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.", 0, "", __LINE__, kLogWarning, sprite->GetInstanceID());
            ++job.itemIndex;
            continue;
        }
        // An empty mesh is skipped without a warning, unlike incomplete data above.
        if (mesh->m_VertexData.GetVertexCount() == 0)
        {
            mesh->Release();
            ++job.itemIndex;
            continue;
        }
        // From here on the slot is used: there is no further skip, and writeIndex moves past it at
        // the end.
        RenderNode& node = job.nodes[job.writeIndex];
        FillRenderNodeBasicData(renderer, node, GetRenderNodeJobLODFade(job, sceneNode));
        if (probes)
            FillRenderNodeProbeData(renderer, renderer.GetRendererData(), job.context->lightProbeContext, node);
        if constexpr (Threaded)
            FillRenderNodeMaterialsThreaded(queue, renderer, job.pageCursor, node, materials);
        else
            FillRenderNodeMaterials(queue, renderer, job.pageCursor, node);
        // Every node of a sprite carries its id (the geometry key of instanced draws).
        node.typeWord = sprite->GetSpriteID();
        void* memory = queue.AllocateNodeData(job.pageCursor, sizeof(SpriteRenderNodeData));
        if (memory == nullptr)
        {
            // Without memory the node is still emitted with its callbacks, but with null
            // customData. Drawing and cleanup both treat that as nothing to do, so the mesh
            // reference has to be given back here.
            mesh->Release();
            node.customData = nullptr;
        }
        else
        {
            SpriteRenderNodeData* data = new (memory) SpriteRenderNodeData();
            MeshGPUBuffers& gpu = renderData->GetGPUBuffers();
            // The record is counted apart from the mesh because the render data can drop or
            // replace its buffers (Invalidate) while this node is waiting to be drawn.
            gpu.AddRef();
            data->gpuBuffers = &gpu;
            data->mesh = mesh;
            const ColorRGBA& color = renderer.GetColor();
            data->color[0] = color.r;
            data->color[1] = color.g;
            data->color[2] = color.b;
            data->color[3] = color.a;
            data->flipX = renderer.GetFlipX() ? 1 : 0;
            data->flipY = renderer.GetFlipY() ? 1 : 0;
            data->maskInteraction = renderer.GetMaskInteraction();
            node.customData = data;
        }
        node.flags = kSpriteNodeBatchFlags;
        node.drawCallback = DrawSpriteRenderNode;
        node.drawBatchCallback = DrawSpriteRenderNodes;
        node.cleanupCallback = CleanupSpriteRenderNode;
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}

// One run of compatible nodes into one chunk, drawn with an identity world matrix.
void DrawSpriteBatch(GfxDevice& device, const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, uint32_t totalVertices,
    uint32_t totalIndices, uint32_t channels, uint32_t baseChannels)
{
    // Here baseChannels is the mesh's own mask, so colour counts as missing and is written only
    // when the pass reads it. For a pass reading position, colour and the first texture
    // coordinate, the only missing channel is colour, and the layout becomes those three.
    const uint32_t missing = channels & GetGraphicsCaps().vertexChannelMask & ~baseChannels &
                             (kShaderChannelMaskNormal | kShaderChannelMaskColor | kShaderChannelMaskTangent);
    uint32_t generation = 0;
    if ((missing & kShaderChannelMaskNormal) != 0)
        generation |= kSpriteCopyGenerateNormals;
    if ((missing & kShaderChannelMaskColor) != 0)
        generation |= kSpriteCopyWriteColor;
    if ((missing & kShaderChannelMaskTangent) != 0)
        generation |= kSpriteCopyGenerateTangents;
    const uint32_t layoutChannels = baseChannels | missing;
    ChannelLayout layout = {};
    const int32_t stride = BuildInterleavedChannelLayout(int32_t(layoutChannels), DefaultChannelFormats, layout);
    if (stride <= 0)
        return;
    VertexFormatCache* cache = GetVertexFormatCache();
    VertexFormat* format = cache != nullptr ? cache->GetVertexFormat(layout) : nullptr;
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 0) : nullptr;
    // A threaded device's client answers no memory (it records the batch for its
    // worker), and a device without a chunk leaves the batch inactive: the meshes are
    // handed over either way.
    device.BeginDynamicBatching(channels, baseChannels, uint32_t(stride), declaration, totalVertices, totalIndices, kPrimitiveTriangles);
    // Runs of sprites mostly share one colour: it is converted once per change.
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    // The cached pair starts out consistent: four zeros and their conversion. A first sprite of
    // colour (0, 0, 0, 0) therefore reuses the value correctly, and any other bytes trigger a
    // conversion.
    float lastColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t lastConverted = ConvertSpriteColor(ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f), linear);
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        const SpriteRenderNodeData& data = *NodeData(node);
        const SharedMeshData& mesh = *data.mesh;
        const uint32_t flags = generation | kSpriteCopyNegativeZ | FlipFlags(data);
        if (std::memcmp(lastColor, data.color, sizeof(lastColor)) != 0)
        {
            std::memcpy(lastColor, data.color, sizeof(lastColor));
            lastConverted = ConvertSpriteColor(ColorRGBA(data.color[0], data.color[1], data.color[2], data.color[3]), linear);
        }
        // The node's world matrix is applied to the vertices during the copy, which is what lets
        // sprites with different transforms share one draw. Indices are 16-bit, so the byte size
        // is halved: a quad's 12 bytes give 6 indices.
        device.DynamicBatchMesh(SpriteSource(mesh), node.rendererData.transformInfo.worldMatrix, 0, mesh.m_VertexData.GetVertexCount(),
            reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data()), uint32_t(mesh.m_IndexBuffer.size() / 2), flags, lastConverted);
    }
    device.EndDynamicBatching(0);
}

bool TriesBatching(const SharedMeshData& mesh, uint32_t channelCount)
{
    // Limits what is worth copying by three measures: vertices, vertices times channels, and
    // indices. A quad of 4 vertices in a pass counted as 3 channels weighs 12 components. A mesh
    // over a limit is drawn alone, not dropped.
    const uint32_t vertices = mesh.m_VertexData.GetVertexCount();
    return !mesh.m_IndexBuffer.empty() && vertices <= kSpriteBatchMaxMeshVertices && vertices * channelCount <= kSpriteBatchMaxMeshComponents &&
           mesh.m_IndexBuffer.size() / 2 <= kSpriteBatchMaxMeshIndices;
}
} // namespace

void PrepareSpriteRenderNodes(RenderNodePrepareJob& job)
{
    PrepareSpriteNodes<false>(job);
}

void PrepareSpriteRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareSpriteNodes<true>(job);
}

uint32_t GetSpriteVertexFormatChannels(uint32_t channels)
{
    // The four masks are 13 (bits 0, 2 and 3) with bit 1 adding 2 and bit 7 adding 128. Only those
    // two input bits matter: with both set the index is 2 * 1 + 1 = 3, giving 143; with only bit 7
    // set it is 2, giving 141. Every pass thus maps to one of four vertex formats.
    static const uint32_t kFormats[4] = {13, 15, 141, 143};
    return kFormats[2 * ((channels >> 7) & 1) + ((channels >> 1) & 1)];
}

VertexFormat* GetSpriteVertexFormat(uint32_t channels)
{
    VertexFormatCache* cache = GetVertexFormatCache();
    return cache != nullptr ? cache->GetVertexFormatForChannels(GetSpriteVertexFormatChannels(channels)) : nullptr;
}

// Draws one sprite by copying its mesh into a chunk of the device's dynamic vertex buffer. The
// copy uses the identity matrix, so the vertices stay in local space and the caller must have set
// the node's world matrix on the device beforehand.
void DrawSpriteRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const SpriteRenderNodeData* data = NodeData(node);
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (data == nullptr || buffer == nullptr || data->mesh == nullptr || !HasSpriteLayout(*data->mesh))
        return;
    const SharedMeshData& mesh = *data->mesh;
    const uint32_t vertexCount = mesh.m_VertexData.GetVertexCount();
    const uint32_t indexCount = uint32_t(mesh.m_IndexBuffer.size() / 2);
    const uint32_t meshChannels = mesh.m_VertexData.GetChannelMask();
    const uint32_t missing = MissingChannels(channels, meshChannels);
    // Position, normal, colour, the first texture coordinate, tangent: the sprite
    // vertex format of the pass.
    const uint32_t formatChannels = kSpriteBaseChannels | missing;
    ChannelLayout layout = {};
    const int32_t stride = BuildInterleavedChannelLayout(int32_t(formatChannels), DefaultChannelFormats, layout);
    VertexFormat* format = GetSpriteVertexFormat(formatChannels);
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 1) : nullptr;
    ChunkHandle chunk;
    // If no chunk can be had, the sprite is left out of this draw; no state has been changed on
    // the device's properties or stencil by then.
    if (stride <= 0 || !buffer->GetChunk(uint32_t(stride), vertexCount, indexCount, kPrimitiveTriangles, chunk))
        return;
    std::memcpy(chunk.indexData, mesh.m_IndexBuffer.data(), size_t(indexCount) * 2);
    uint32_t flags = kSpriteCopyNegativeZ | kSpriteCopyWriteColor | FlipFlags(*data);
    if ((missing & kShaderChannelMaskNormal) != 0)
        flags |= kSpriteCopyGenerateNormals;
    if ((missing & kShaderChannelMaskTangent) != 0)
        flags |= kSpriteCopyGenerateTangents;
    CopyVerticesForDynamicBatch(chunk.vertexData, SpriteSource(mesh), Matrix4x4f::identity, 0, vertexCount, flags, NodeColor(*data));
    // Indices and vertices must both be in place before the chunk is released with the counts
    // actually written; the draw at the end then refers to that finished chunk.
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);
    // The draw batcher draws a sprite through here alone too (a run of one, dynamic
    // batching off, an immediate draw): the neutral values are set as the range draw
    // sets them, before the node's own properties, which then win as they do there.
    SetNeutralRendererProperties(*device);
    if (node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    BindMaskInteraction(*device, data->maskInteraction);
    buffer->DrawChunk(chunk, channels, formatChannels, declaration, nullptr, 0);
}

// Splits the items, in order, into runs that can share a batch. With instancing active the whole
// range goes to the instanced path instead, which fetches each node's device buffers through
// SpriteBufferQuery.
void DrawSpriteRenderNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext& context, uint32_t channels)
{
    if (count == 0)
        return;
    if (const InstancingProps* layout = GetActiveInstancingLayout())
    {
        DrawInstancedNodes(*layout, const_cast<RenderNodeQueue&>(queue), items, count, channels, SpriteBufferQuery);
        return;
    }
    GfxDevice& device = *GetGfxDevice();
    const RenderNode& first = queue.GetNode(items[0].nodeIndex);
    if (first.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(first.rendererData.customProperties->GetDeviceValues());
    SetNeutralRendererProperties(device);

    const uint32_t filled = FillChannelRun(channels);
    // The number of set channel bits, used by TriesBatching as the per-vertex weight of a copy.
    const uint32_t channelCount = uint32_t(std::popcount(filled));
    uint32_t p = 0;
    while (p < count)
    {
        const RenderNode& node = queue.GetNode(items[p].nodeIndex);
        const SpriteRenderNodeData* data = NodeData(node);
        if (data == nullptr || data->mesh == nullptr || !HasSpriteLayout(*data->mesh))
        {
            ++p;
            continue;
        }
        const SharedMeshData& mesh = *data->mesh;
        if (!context.dynamicBatching || !TriesBatching(mesh, channelCount))
        {
            // The single draw leaves vertices in local space, so this node's matrix goes to the
            // device first. A batched run needs no such call, as its matrices are applied in the
            // copy.
            device.SetWorldMatrixAndType(node.rendererData.transformInfo.worldMatrix, node.rendererData.transformInfo.transformType);
            DrawSpriteRenderNode(queue, items[p].nodeIndex, channels, int32_t(items[p].subsetIndex));
            ++p;
            continue;
        }
        VertexFormatPair formats[kShaderChannelCount];
        mesh.m_VertexData.GetChannelFormats(formats);
        // The batch copy writes every channel of the sprite layout whatever the pass
        // reads (the texture coordinate too): the batch's vertex layout holds them all,
        // or a pass that reads fewer would step through the vertices at the wrong stride.
        const uint32_t baseChannels = mesh.m_VertexData.GetChannelMask();
        uint32_t totalVertices = mesh.m_VertexData.GetVertexCount();
        uint32_t totalIndices = uint32_t(mesh.m_IndexBuffer.size() / 2);
        // The last mesh that passed the layout checks: nodes of the same sprite (the
        // common run) pass them too.
        const SharedMeshData* checked = &mesh;
        // Extends the run while mask interaction, size limits and layout agree. The first item
        // that fails is not skipped: it becomes the start of the next run, which preserves the
        // draw order. For meshes A, A, B, B only the first B goes through the layout checks.
        uint32_t end = p + 1;
        for (; end < count; ++end)
        {
            const SpriteRenderNodeData* next = NodeData(queue.GetNode(items[end].nodeIndex));
            if (next == nullptr || next->mesh == nullptr || next->maskInteraction != data->maskInteraction)
                break;
            const SharedMeshData& nextMesh = *next->mesh;
            const uint32_t vertices = totalVertices + nextMesh.m_VertexData.GetVertexCount();
            const uint32_t indices = totalIndices + uint32_t(nextMesh.m_IndexBuffer.size() / 2);
            // The sums are tested before they are stored, so the totals handed to the batch
            // describe exactly the items from p up to end.
            if (vertices > kSpriteBatchMaxVertices || indices > kSpriteBatchMaxIndices)
                break;
            if (&nextMesh != checked)
            {
                if (!HasSpriteLayout(nextMesh) || !nextMesh.ChannelFormatsMatch(filled & kColorAndTexCoords, formats) ||
                    nextMesh.m_VertexData.GetChannelMask() != baseChannels)
                    break;
                checked = &nextMesh;
            }
            totalVertices = vertices;
            totalIndices = indices;
        }
        // One stencil state serves the whole run, which is why a change of mask interaction ends
        // it.
        BindMaskInteraction(device, data->maskInteraction);
        if (totalVertices != 0)
            DrawSpriteBatch(device, queue, items + p, end - p, totalVertices, totalIndices, channels, baseChannels);
        p = end;
    }
}

// Called when the node is finished with. Null customData means that preparation could not allocate
// the node's memory and left no references behind.
void CleanupSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    SpriteRenderNodeData* data = static_cast<SpriteRenderNodeData*>(node.customData);
    if (data == nullptr)
        return;
    // The device may still draw from the mesh on its worker: it drops the reference
    // after it has drawn.
    if (data->mesh != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->ReleaseSharedMeshData(data->mesh);
        data->mesh->Release();
        data->mesh = nullptr;
    }
    if (data->gpuBuffers != nullptr)
    {
        // The node may be the last holder of this record, if the render data has since moved to a
        // fresh one; the device buffers are deleted in that case.
        data->gpuBuffers->ReleaseDeletingBuffersAtLast();
        data->gpuBuffers = nullptr;
    }
}

// The form used by instanced drawing: it unpacks the node's data and asks for the declaration of
// flag 0. False tells the caller that there is nothing to draw from.
bool SpriteBufferQuery(void* customData, uint32_t channels, uint32_t, MeshBuffers& buffers, DrawBuffersRange& range, uint32_t&, uint32_t&)
{
    const SpriteRenderNodeData* data = static_cast<const SpriteRenderNodeData*>(customData);
    if (data == nullptr || data->gpuBuffers == nullptr || data->mesh == nullptr)
        return false;
    return SpriteBufferQuery(*data->mesh, *data->gpuBuffers, channels, buffers, range, 0);
}

bool SpriteBufferQuery(const SharedMeshData& mesh, const MeshGPUBuffers& gpu, uint32_t channels, MeshBuffers& buffers, DrawBuffersRange& range,
    int declarationFlag)
{
    // Describes the already built device buffers for a draw and builds nothing itself. It fails
    // when the vertex format or index buffer does not exist yet, or the mesh has no vertices or
    // submesh. The output parameters are meaningful only when the result is true.
    const uint32_t vertexCount = mesh.m_VertexData.GetVertexCount();
    if (gpu.GetVertexFormat() == nullptr || vertexCount == 0 || gpu.GetIndexBuffer() == nullptr || mesh.m_SubMeshes.empty())
        return false;
    buffers = MeshBuffers();
    buffers.indexBuffer = gpu.GetIndexBuffer();
    // Streams are taken up to the first empty slot, so they have to be filled from slot 0 without
    // gaps.
    for (int s = 0; s < kMaxVertexStreams && gpu.GetVertexStream(s).buffer != nullptr; ++s)
        buffers.AppendStream(gpu.GetVertexStream(s).buffer, gpu.GetVertexStream(s).stride);
    // One default stream of each kind the declaration reads, in the order of the
    // channels that first need it. Only a declaration of flag 1 reads normals and
    // tangents from a stream of their own (kind 1); under flag 0 every defaulted channel
    // reads the kind-0 stream, so that is the only one given then.
    const uint32_t missing = channels & GetGraphicsCaps().vertexChannelMask & ~gpu.GetVertexFormat()->GetAvailableChannels();
    if (GfxDevice* device = GetGfxDevice())
    {
        bool appended[2] = {false, false};
        for (int channel = 0; channel < kShaderChannelCount; ++channel)
        {
            if ((missing & (1u << channel)) == 0)
                continue;
            const bool own = declarationFlag == 1 && (channel == kShaderChannelNormal || channel == kShaderChannelTangent);
            const int kind = own ? 1 : 0;
            // If normals, tangents and colour are all missing, flag 1 gives two default streams:
            // one of kind 1 shared by normals and tangents, and one of kind 0 for colour. Flag 0
            // gives a single kind-0 stream.
            if (appended[kind])
                continue;
            appended[kind] = true;
            buffers.AppendStream(device->GetDefaultVertexBuffer(kind, int(vertexCount)), GfxDevice::GetDefaultVertexStride(kind));
        }
    }
    if (buffers.streamCount == 0)
        return false;
    buffers.vertexDecl = gpu.GetVertexFormat()->GetVertexDeclaration(channels, nullptr, declarationFlag);
    const SubMesh& subMesh = mesh.m_SubMeshes[0];
    range = DrawBuffersRange();
    // A submesh of quads is drawn as triangles through its separate triangle-list indices, so the
    // first byte and the count switch together with the topology: one quad has 4 indices of its
    // own but takes 6 as two triangles. The vertex range is the same for both.
    range.topology = uint32_t(subMesh.topology == kPrimitiveQuads ? kPrimitiveTriangles : subMesh.topology);
    range.firstIndexByte = subMesh.topology == kPrimitiveQuads ? subMesh.triangleListFirstByte : subMesh.firstByte;
    range.indexCount = subMesh.topology == kPrimitiveQuads ? subMesh.triangleListIndexCount : subMesh.indexCount;
    range.baseVertex = subMesh.baseVertex;
    range.firstVertex = subMesh.firstVertex;
    range.vertexCount = subMesh.vertexCount;
    return true;
}

// Indexed by mask interaction value. Entries are null until
// CreateSpriteMaskInteractionStencilStates runs, and again after a reset.
const DeviceStencilState* MaskInteractionStencilStates[3] = {nullptr, nullptr, nullptr};

void AddSlicedSpriteRenderData(SpriteRenderData* data)
{
    dynamic_array<SpriteRenderData*>& list = SlicedSpriteRenderData();
    // Adding the same data twice keeps one entry, so a single removal is enough however often it
    // was added.
    if (std::find(list.begin(), list.end(), data) == list.end())
        list.push_back(data);
}

void RemoveSlicedSpriteRenderData(SpriteRenderData* data)
{
    // Removing data that is not listed does nothing. Data must leave the list before it is
    // destroyed, because a graphics reset calls through every pointer in it.
    dynamic_array<SpriteRenderData*>& list = SlicedSpriteRenderData();
    SpriteRenderData** found = std::find(list.begin(), list.end(), data);
    if (found != list.end())
        list.erase(found);
}

size_t GetSlicedSpriteRenderDataCount()
{
    return SlicedSpriteRenderData().size();
}

// Fills the table ahead of drawing, so that BindMaskInteraction finds the state ready and does not
// have to ask for it on each bind.
void CreateSpriteMaskInteractionStencilStates()
{
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        MaskInteractionStencilStates[interaction] = CreateMaskInteractionStencilState(interaction);
}

// Forgets the stencil states without freeing them; until the table is filled again, binding
// requests states one at a time. Each listed sliced render data loses its device buffers and is
// marked dirty, so its texture coordinates and buffers are made anew before it next counts as
// ready.
void ResetSpriteGraphicsState()
{
    for (const DeviceStencilState*& state : MaskInteractionStencilStates)
        state = nullptr;
    for (SpriteRenderData* data : SlicedSpriteRenderData())
        data->Invalidate();
}

void RegisterSpriteRenderNodeCallbacks()
{
    // Registers both prepare variants under the sprite renderer type. The draw callbacks are not
    // given here, since preparation stores them in each node.
    RegisterRenderNodeCallbacks(kRendererSprite, PrepareSpriteRenderNodes, PrepareSpriteRenderNodesThreaded, nullptr, nullptr);
    SetSpriteRenderNodeCallback(DrawSpriteRenderNode);
}
