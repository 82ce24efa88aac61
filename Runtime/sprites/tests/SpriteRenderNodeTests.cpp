/*
 * Drives the sprite draw, batch, cleanup and preparation functions against a device that keeps
 * buffers in memory and records what it is told. Most tests use a fixture that builds render data
 * with a chosen vertex count and wraps them by hand in queue nodes, so the callbacks can be called
 * directly. The preparation test instead starts from a Sprite and a SpriteRenderer and lets the
 * queue build the node. Nodes hold references to the shared mesh and the GPU buffers, and
 * destroying the queue gives them back. Hence the teardown order: queue first, then render data,
 * then the previous device.
 */
#include "Runtime/sprites/SpriteRenderNodes.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
// A render loop that allows dynamic batching hands its batches over with this.
const RenderNodeBatchContext kDynamicBatchingOn{true};

// Records the dynamic batches: each begin's totals, each mesh's vertex count and copy
// flags, each end; single draws land in the memory buffers' draws. With recordsOnly the
// begin answers no memory, as a threaded device's client that records the batch for its
// worker does.
class BatchRecordingDevice : public MemoryBufferDevice
{
public:
    // One entry per BeginDynamicBatching. The three vectors grow together in DynamicBatchMesh, so
    // index i in each of them describes the i-th mesh of the batch.
    struct Batch
    {
        uint32_t vertices;
        uint32_t indices;
        std::vector<uint32_t> meshVertices;
        std::vector<uint32_t> flags;
        std::vector<uint32_t> colors;
        bool ended = false;
    };
    // The address of batches serves purely as a non-null answer. DynamicBatchMesh below writes no
    // vertices, so nothing is stored through it.
    void* BeginDynamicBatching(uint32_t, uint32_t, uint32_t, VertexDeclaration*, uint32_t vertexCapacity, uint32_t indexCapacity, int) override
    {
        batches.push_back(Batch{vertexCapacity, indexCapacity, {}, {}, {}});
        return recordsOnly ? nullptr : &batches;
    }
    // Appends to the newest batch, so a begin must come first: back() on an empty vector is
    // undefined.
    void DynamicBatchMesh(const DynamicBatchSource&, const Matrix4x4f&, uint32_t, uint32_t vertexCount, const uint16_t*, uint32_t, uint32_t flags,
        uint32_t constant) override
    {
        batches.back().meshVertices.push_back(vertexCount);
        batches.back().flags.push_back(flags);
        batches.back().colors.push_back(constant);
    }
    void EndDynamicBatching(uint32_t) override { batches.back().ended = true; }
    // The last value of each vector property the device was given.
    void SetShaderProperties(const GfxPropertyValues& properties) override
    {
        // Values lie grouped by kind, so the vector properties are the indices from this kind's
        // bound up to the next kind's bound.
        for (int32_t i = properties.GetSectionBound(kGfxPropertyVector); i < properties.GetSectionBound(kGfxPropertyVector + 1); ++i)
        {
            std::array<float, 4> value;
            // Copies 16 bytes, four floats, out of the property storage without relying on its
            // type.
            std::memcpy(value.data(), properties.GetValue(i), sizeof(value));
            // A later value for the same name replaces the earlier one, and a name that is not set
            // again keeps its old value. The neutral-colour test depends on this to notice a draw
            // that sets nothing.
            vectors[properties.GetName(i)] = value;
        }
    }
    // Notes the reference and the state pointer at matching positions, then passes the call on so
    // the memory device still sees the change.
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        stencilReferences.push_back(reference);
        stencilStates.push_back(state);
        MemoryBufferDevice::SetStencilState(state, reference);
    }

    std::vector<Batch> batches;
    // Keyed by the property name's index, the same number that FastPropertyName gives the tests.
    std::map<int32_t, std::array<float, 4>> vectors;
    std::vector<int32_t> stencilReferences;
    std::vector<const DeviceStencilState*> stencilStates;
    bool recordsOnly = false;
};

// Swaps the thread's device and the vertex channel mask for the length of one test. Both outlive
// the fixture, so TearDown has to put them back or later tests would run with these values.
class SpriteRenderNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        m_OldMask = GetGraphicsCaps().vertexChannelMask;
        // Lets the low eight channel bits through, so the formats under test do not depend on the
        // device that was active before.
        GetGraphicsCaps().vertexChannelMask = 0xFF;
    }
    void TearDown() override
    {
        // The queue goes first because its cleanup callbacks read m_NodeData and release
        // references into the render data that are cleared next.
        queue.reset();
        // The render data give their device buffers back to the test's device.
        m_Data.clear();
        GetGraphicsCaps().vertexChannelMask = m_OldMask;
        SetGfxDeviceForThread(m_OldDevice);
    }

    // A render data of vertexCount vertices in one submesh of three indices per triangle.
    SpriteRenderData& MakeRenderData(uint32_t vertexCount)
    {
        // Held by pointer so that the reference returned here stays valid when a later call makes
        // the vector grow.
        m_Data.push_back(std::make_unique<SpriteRenderData>());
        SpriteRenderData& data = *m_Data.back();
        // This takes a reference that the Release below returns. Without that, the counts expected
        // by the cleanup test would be one too high.
        SharedMeshData* mesh = data.AcquireWritableSharedMesh();
        mesh->m_SubMeshes.push_back(SubMesh());
        SetSpriteVertexCount(*mesh, vertexCount);
        VertexData& vertices = mesh->m_VertexData;
        // All vertices share one position. Its x is non-zero so that mirroring shows up as -1.
        const Vector3f position(1, 1, 0);
        for (uint32_t v = 0; v < vertexCount; ++v)
            std::memcpy(vertices.GetChannelPointer(kShaderChannelVertex) + v * vertices.GetChannelStride(kShaderChannelVertex), &position,
                sizeof(position));
        mesh->Release();
        std::vector<uint16_t> indices;
        // Leftover vertices get no index: 301 vertices give 300 indices, and 4 vertices give 3.
        for (uint32_t i = 0; i + 2 < vertexCount; i += 3)
            for (uint32_t k = 0; k < 3; ++k)
                indices.push_back(uint16_t(i + k));
        data.SetIndices(indices.data(), indices.size());
        return data;
    }

    // Nodes drawing the render data, with the given flips and mask interactions.
    struct NodeSpec
    {
        SpriteRenderData* data;
        bool flipX = false;
        // Copied to maskInteraction. In these tests 0 binds no stencil state, while 1 and 2 bind
        // the entries of MaskInteractionStencilStates with that index.
        int32_t mask = 0;
    };
    // Builds one node and one batcher item per spec, in the same order. A queue that is still
    // alive is destroyed by the assignment below, before its node data are overwritten.
    std::vector<DrawBatcherItem> MakeNodes(const std::vector<NodeSpec>& specs)
    {
        queue = std::make_unique<RenderNodeQueue>(kMemTempAlloc);
        queue->GetNodeArray().resize_initialized(specs.size());
        // Sized before the loop because each node keeps a pointer to its element; growing the
        // vector inside the loop would leave those pointers dangling.
        m_NodeData.resize(specs.size());
        std::vector<DrawBatcherItem> items;
        for (size_t i = 0; i < specs.size(); ++i)
        {
            SpriteRenderNodeData& data = m_NodeData[i];
            // Elements are reused between calls, so each is reset before it is filled.
            data = SpriteRenderNodeData();
            data.color[0] = 1.0f;
            data.color[1] = 0.0f;
            data.color[2] = 0.0f;
            data.color[3] = 1.0f;
            data.flipX = specs[i].flipX ? 1 : 0;
            data.maskInteraction = specs[i].mask;
            // Each node owns one reference to the mesh and one to the GPU buffers.
            // CleanupSpriteRenderNode releases both when the queue is destroyed.
            data.mesh = specs[i].data->AcquireSharedMesh();
            data.gpuBuffers = &specs[i].data->GetGPUBuffers();
            data.gpuBuffers->AddRef();
            RenderNode& node = queue->GetNode(uint32_t(i));
            node.customData = &data;
            node.drawCallback = DrawSpriteRenderNode;
            node.drawBatchCallback = DrawSpriteRenderNodes;
            node.cleanupCallback = CleanupSpriteRenderNode;
            DrawBatcherItem item = {};
            item.nodeIndex = uint32_t(i);
            items.push_back(item);
        }
        return items;
    }

    BatchRecordingDevice device;
    std::unique_ptr<RenderNodeQueue> queue;

private:
    std::vector<std::unique_ptr<SpriteRenderData>> m_Data;
    std::vector<SpriteRenderNodeData> m_NodeData;
    GfxDevice* m_OldDevice = nullptr;
    uint32_t m_OldMask = 0;
};

// Three channels, which is the factor in the batching limit: 300 vertices x 3 = 900 is still
// allowed, while 301 x 3 = 903 is not.
constexpr uint32_t kPassChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;

TEST_F(SpriteRenderNodeTest, SmallSpritesShareABatchAndALargeFirstOneDrawsAlone)
{
    SpriteRenderData& small = MakeRenderData(300);
    SpriteRenderData& large = MakeRenderData(301);
    struct Case
    {
        std::vector<NodeSpec> nodes;
        // The vertex counts of the meshes expected in each batch, in drawing order.
        std::vector<std::vector<uint32_t>> batches;
        size_t singleDraws;
        bool dynamicBatching = true;
    };
    const Case cases[] = {
        // 300 vertices x 3 channels is exactly the 900 allowed.
        {{{&small}, {&small}}, {{300, 300}}, 0},
        // A first sprite of 301 vertices draws alone; after it the run totals alone count.
        {{{&large}, {&small}, {&large}}, {{300, 301}}, 1},
        // A different mask interaction ends the run.
        {{{&small}, {&small, false, 1}, {&small, false, 1}}, {{300}, {300, 300}}, 0},
        // A batch whose context does not allow dynamic batching draws every sprite alone.
        {{{&small}, {&small}}, {}, 2, false},
    };
    // Every case runs with and without batch memory. A null answer from the begin must not be
    // taken for a failure: the meshes and the end still have to arrive.
    for (const bool recordsOnly : {false, true})
    {
        device.recordsOnly = recordsOnly;
        // Cleared once per pass and not per case, so the check after the loop covers all four
        // cases together.
        device.stencilReferences.clear();
        for (const Case& c : cases)
        {
            device.batches.clear();
            device.draws.clear();
            const std::vector<DrawBatcherItem> items = MakeNodes(c.nodes);
            RenderNodeBatchContext context;
            context.dynamicBatching = c.dynamicBatching;
            DrawSpriteRenderNodes(*queue, items.data(), uint32_t(items.size()), context, kPassChannels);
            // An assertion, because the loop below indexes the device's batches by the expected
            // count.
            ASSERT_EQ(c.batches.size(), device.batches.size());
            for (size_t b = 0; b < c.batches.size(); ++b)
            {
                EXPECT_EQ(c.batches[b], device.batches[b].meshVertices) << b << (recordsOnly ? " recorded" : "");
                EXPECT_TRUE(device.batches[b].ended) << b << (recordsOnly ? " recorded" : "");
            }
            EXPECT_EQ(c.singleDraws, device.draws.size());
            // Releases this case's references before the next case builds its nodes from the same
            // render data.
            queue.reset();
        }
        // The masked run bound its stencil state with reference 1.
        EXPECT_EQ(std::vector<int32_t>{1}, device.stencilReferences);
    }
}

TEST_F(SpriteRenderNodeTest, MaskedRunsBindTheTableStatesWhichTheDeviceResetDropsWithTheSlicedRenderData)
{
    SpriteRenderData& small = MakeRenderData(4);
    CreateSpriteMaskInteractionStencilStates();
    ASSERT_NE(nullptr, MaskInteractionStencilStates[1]);
    ASSERT_NE(nullptr, MaskInteractionStencilStates[2]);
    // Two neighbours with different interactions form two runs, so each binds its own state and
    // the device sees both pointers in order.
    const std::vector<DrawBatcherItem> items = MakeNodes({{&small, false, 1}, {&small, false, 2}});
    DrawSpriteRenderNodes(*queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kPassChannels);
    const std::vector<const DeviceStencilState*> bound = {MaskInteractionStencilStates[1], MaskInteractionStencilStates[2]};
    EXPECT_EQ(bound, device.stencilStates);
    queue.reset();

    SpriteRenderData sliced;
    sliced.GenerateQuadMesh(Rectf{0, 0, 4, 4}, Vector2f(0, 0), 4);
    sliced.CreateGPUMesh();
    // The buffers must be up to date here, or the dirty check after the reset would prove nothing.
    ASSERT_FALSE(sliced.IsGPUDirty());
    // Compared as a difference, since the list is shared and may already hold entries.
    const size_t listed = GetSlicedSpriteRenderDataCount();
    AddSlicedSpriteRenderData(&sliced);
    AddSlicedSpriteRenderData(&sliced);
    EXPECT_EQ(listed + 1, GetSlicedSpriteRenderDataCount()) << "filed once";
    ResetSpriteGraphicsState();
    EXPECT_EQ(nullptr, MaskInteractionStencilStates[1]);
    EXPECT_TRUE(sliced.IsGPUDirty()) << "its device buffers are made again";
    // The list refers to this local object, so it has to be taken off before the scope ends. One
    // removal is enough because the second add did not file it again.
    RemoveSlicedSpriteRenderData(&sliced);
    EXPECT_EQ(listed, GetSlicedSpriteRenderDataCount());
}

TEST_F(SpriteRenderNodeTest, FlipXMirrorsInTheBatchAndInTheSingleDraw)
{
    SpriteRenderData& small = MakeRenderData(3);
    std::vector<DrawBatcherItem> items = MakeNodes({{&small, true}, {&small, false}});
    DrawSpriteRenderNodes(*queue, items.data(), 2, kDynamicBatchingOn, kPassChannels);
    ASSERT_EQ(1u, device.batches.size());
    // The flags are compared whole: the flipped sprite differs from its neighbour by the mirror
    // bit and by nothing else.
    EXPECT_EQ(kSpriteCopyMirrorX | kSpriteCopyNegativeZ | kSpriteCopyWriteColor, device.batches[0].flags[0]);
    EXPECT_EQ(kSpriteCopyNegativeZ | kSpriteCopyWriteColor, device.batches[0].flags[1]);
    // The pass reads colour the meshes lack: the batch writes it.
    EXPECT_EQ(0xFF0000FFu, device.batches[0].colors[0]);

    // The single draw: vertices copied untransformed, x mirrored, the colour written.
    queue.reset();
    items = MakeNodes({{&small, true}});
    DrawSpriteRenderNode(*queue, 0, kPassChannels, 0);
    ASSERT_EQ(1u, device.draws.size());
    const RecordedDraw& draw = device.draws[0];
    ASSERT_FALSE(draw.streams.empty());
    const auto* memory = static_cast<MemoryGfxBuffer*>(draw.streams[0].buffer);
    ASSERT_NE(nullptr, memory);
    // Position (1, 1, 0) mirrored in x, then the colour bytes.
    float position[3];
    uint32_t color = 0;
    // The draw may start anywhere in a shared buffer, so the first vertex is found at firstVertex
    // * stride. Three position floats fill bytes 0 to 11, which puts the colour at byte 12.
    std::memcpy(position, memory->bytes.data() + draw.ranges[0].firstVertex * draw.streams[0].stride, sizeof(position));
    std::memcpy(&color, memory->bytes.data() + draw.ranges[0].firstVertex * draw.streams[0].stride + 12, sizeof(color));
    EXPECT_EQ(-1.0f, position[0]);
    EXPECT_EQ(1.0f, position[1]);
    EXPECT_EQ(0xFF0000FFu, color);
}

// Colour and flips are baked into the vertices of every dynamic-buffer draw, however
// the draw batcher hands the sprite over: the per-renderer properties are neutral then,
// whatever an earlier draw left.
TEST_F(SpriteRenderNodeTest, DynamicBufferDrawsLeaveTheRendererColourAndFlipNeutral)
{
    SpriteRenderData& small = MakeRenderData(3);
    SpriteRenderData& large = MakeRenderData(301);
    const int32_t rendererColor = FastPropertyName("_RendererColor").index;
    const int32_t flip = FastPropertyName("_Flip").index;
    const struct
    {
        const char* name;
        std::vector<NodeSpec> nodes;
        std::function<void(const std::vector<DrawBatcherItem>&)> draw;
    } cases[] = {
        {"drawn alone", {{&small, true}}, [&](const std::vector<DrawBatcherItem>&) { DrawSpriteRenderNode(*queue, 0, kPassChannels, 0); }},
        {"a batched run", {{&small}, {&small}},
            [&](const std::vector<DrawBatcherItem>& items) { DrawSpriteRenderNodes(*queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kPassChannels); }},
        {"a large sprite of a run", {{&large}},
            [&](const std::vector<DrawBatcherItem>& items) { DrawSpriteRenderNodes(*queue, items.data(), uint32_t(items.size()), kDynamicBatchingOn, kPassChannels); }},
    };
    for (const auto& c : cases)
    {
        // Leaves a half-transparent red and an x flip as an earlier draw would. A draw that does
        // not write the neutral values itself fails the comparisons below.
        device.vectors[rendererColor] = {1, 0, 0, 0.5f};
        device.vectors[flip] = {-1, 1, 0, 0};
        const std::vector<DrawBatcherItem> items = MakeNodes(c.nodes);
        c.draw(items);
        EXPECT_EQ((std::array<float, 4>{1, 1, 1, 1}), device.vectors[rendererColor]) << c.name;
        EXPECT_EQ((std::array<float, 4>{1, 1, 0, 0}), device.vectors[flip]) << c.name;
        queue.reset();
    }
}

// The buffer query gives the render data's own buffers and one default stream for each
// kind the declaration reads: kind 1 holds normals and tangents only for declarations
// of flag 1 (sprite masks); under flag 0 (instancing) every missing channel reads kind 0.
TEST_F(SpriteRenderNodeTest, TheBufferQueryAddsTheDefaultStreamsTheDeclarationReads)
{
    SpriteRenderData& data = MakeRenderData(3);
    // The query hands out existing device buffers, so they must be created before it runs.
    data.CreateGPUMesh();
    const MeshGPUBuffers& gpu = data.GetGPUBuffers();
    ASSERT_NE(nullptr, gpu.GetVertexFormat());
    ASSERT_NE(nullptr, gpu.GetIndexBuffer());
    constexpr uint32_t kPosition = kShaderChannelMaskVertex;
    constexpr uint32_t kNormal = kShaderChannelMaskNormal;
    constexpr uint32_t kColor = kShaderChannelMaskColor;
    constexpr uint32_t kUV = kShaderChannelMaskTexCoord0;
    constexpr uint32_t kTangent = kShaderChannelMaskTangent;
    // The meshes hold position and texture coordinates, so the first row needs no default stream.
    // Kinds come in the order their first missing channel is met. Under flag 1, normal then colour
    // gives {1, 0}, colour then tangent gives {0, 1}, and normal with tangent share a single kind
    // 1.
    const struct
    {
        uint32_t channels;
        int declarationFlag;
        std::vector<int> kinds; // the default streams after the render data's own
    } cases[] = {
        {kPosition | kUV, 0, {}},
        {kPosition | kColor | kUV, 0, {0}},
        {kPosition | kNormal | kColor | kUV | kTangent, 0, {0}},
        {kPosition | kUV, 1, {}},
        {kPosition | kNormal | kColor | kUV, 1, {1, 0}},
        {kPosition | kColor | kUV | kTangent, 1, {0, 1}},
        {kPosition | kNormal | kUV | kTangent, 1, {1}},
    };
    for (const auto& c : cases)
    {
        MeshBuffers buffers;
        DrawBuffersRange range;
        ASSERT_TRUE(SpriteBufferQuery(data.GetSharedMesh(), gpu, c.channels, buffers, range, c.declarationFlag)) << c.channels;
        EXPECT_EQ(gpu.GetIndexBuffer(), buffers.indexBuffer);
        // Stream 0 is the render data's own, so default stream k sits at index k + 1. The count is
        // asserted before those entries are read.
        ASSERT_EQ(int(1 + c.kinds.size()), buffers.streamCount) << c.channels << " flag " << c.declarationFlag;
        EXPECT_EQ(gpu.GetVertexStream(0).buffer, buffers.streams[0].buffer);
        for (size_t k = 0; k < c.kinds.size(); ++k)
        {
            EXPECT_EQ(device.GetDefaultVertexBuffer(c.kinds[k], 3), buffers.streams[k + 1].buffer) << c.channels << " stream " << k + 1;
            EXPECT_EQ(GfxDevice::GetDefaultVertexStride(c.kinds[k]), buffers.streams[k + 1].stride) << c.channels << " stream " << k + 1;
        }
        EXPECT_EQ(3u, range.indexCount);
    }
}

TEST_F(SpriteRenderNodeTest, CleanupReleasesTheNodesReferences)
{
    SpriteRenderData& data = MakeRenderData(3);
    data.CreateGPUMesh();
    // The returned items are dropped, as nothing is drawn here; the nodes alone take the
    // references.
    MakeNodes({{&data}, {&data}});
    // Three references: the render data's own and one for each of the two nodes.
    EXPECT_EQ(3, data.GetSharedMesh().GetRefCount());
    EXPECT_EQ(3, data.GetGPUBuffers().GetRefCount());
    queue.reset();
    EXPECT_EQ(1, data.GetSharedMesh().GetRefCount());
    EXPECT_EQ(1, data.GetGPUBuffers().GetRefCount());
    // The render data still hold their own reference after the cleanup, so the device buffers must
    // survive it.
    EXPECT_EQ(0, device.deletedBuffers);
}

TEST(SpriteVertexFormat, TheNormalAndTangentBitsChooseTheFormat)
{
    // The base is 13 whichever other channels are asked for. The normal bit adds 2 and the tangent
    // bit adds 128: 13 + 2 = 15, 13 + 128 = 141, and both together give 143.
    EXPECT_EQ(13u, GetSpriteVertexFormatChannels(kShaderChannelMaskVertex));
    EXPECT_EQ(15u, GetSpriteVertexFormatChannels(kShaderChannelMaskNormal));
    EXPECT_EQ(141u, GetSpriteVertexFormatChannels(kShaderChannelMaskTangent | kShaderChannelMaskColor));
    EXPECT_EQ(143u, GetSpriteVertexFormatChannels(0xFF));
}
} // namespace

namespace
{
// Visible sprite renderers prepared into nodes: incomplete meshes warn and give none,
// renderers removed during culling give none silently.
TEST(SpriteRenderNodePreparation, OnlyCompleteSpritesOfRenderersStillInTheSceneGetNodes)
{
    // Preparation finds the sprite code through these callbacks, so they are registered before the
    // first queue is built.
    RegisterSpriteRenderNodeCallbacks();
    struct Case
    {
        const char* name;
        int subMeshes;
        bool indices;
        bool removed;
        uint32_t nodes;
        int warnings;
    };
    const Case cases[] = {
        {"complete", 1, true, false, 1, 0},
        {"two submeshes", 2, true, false, 0, 1},
        {"no indices", 1, false, false, 0, 1},
        {"removed", 1, true, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        Sprite* sprite = NewTestObject<Sprite>();
        sprite->Initialize(nullptr, Rectf{0, 0, 4, 4}, Vector2f(0.5f, 0.5f), 1.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
        // The mesh is spoiled through the writable data before Awake and before the renderer takes
        // the sprite, so preparation meets it already incomplete.
        SpriteRenderData& data = sprite->GetWritableRenderData();
        SharedMeshData* mesh = data.AcquireWritableSharedMesh();
        mesh->m_SubMeshes.resize_initialized(size_t(c.subMeshes));
        if (!c.indices)
            mesh->m_IndexBuffer.clear();
        mesh->Release();
        sprite->Awake(0);
        SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
        renderer->SetSprite(sprite->GetInstanceID());

        SceneNode node;
        node.renderer = renderer;
        // Marks the node as leaving the scene while it is still in the visible list, as when a
        // renderer is removed after culling.
        if (c.removed)
            node.packed |= SceneNode::kRemovalPendingBit;
        AABB bounds;
        int32_t visible = 0;
        SceneNodeSpan sources[kCullSourceCount];
        IndexList lists[kCullSourceCount];
        // One visible renderer, index 0 of the dynamic source. The remaining sources stay as their
        // defaults left them.
        sources[kCullSourceDynamic] = SceneNodeSpan{&bounds, &node, 1};
        lists[kCullSourceDynamic] = IndexList{&visible, 1, 1};
        LogCapture log;
        {
            // The inner scope destroys the queue, and with it the node's mesh reference, before
            // the count of 1 is checked below.
            RenderNodeQueue queue(kMemTempJobAlloc);
            EndRenderNodeQueuePrepare(BeginRenderNodeQueuePrepare(queue, sources, lists, nullptr, 0, 0, nullptr));
            ASSERT_EQ(c.nodes, queue.GetNodeCount()) << c.name;
            if (c.nodes == 1)
            {
                const auto* nodeData = static_cast<const SpriteRenderNodeData*>(queue.GetNode(0).customData);
                ASSERT_NE(nullptr, nodeData);
                EXPECT_EQ(&sprite->GetRenderData().GetSharedMesh(), nodeData->mesh) << c.name;
                // One reference is the sprite's and the other the node's.
                EXPECT_EQ(2, nodeData->mesh->GetRefCount()) << c.name;
                EXPECT_EQ(3u, queue.GetNode(0).flags) << c.name;
                EXPECT_EQ(sprite->GetSpriteID(), queue.GetNode(0).typeWord) << c.name;
            }
        }
        EXPECT_EQ(c.warnings, log.Count("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.")) << c.name;
        // Holds for the rejected cases too: a sprite that gets no node must not leave a mesh
        // reference behind.
        EXPECT_EQ(1, sprite->GetRenderData().GetSharedMesh().GetRefCount()) << c.name;
        DestroyObjectImmediate(renderer);
        DeleteObject(sprite);
    }
}
} // namespace
