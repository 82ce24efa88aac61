/*
 * Takes billboards from asset to written vertices: bounds and change notices, loading, the
 * renderer's transform, the planning of runs, and the draws. An asset hands out a
 * reference-counted geometry record through AcquireData, and render nodes point at that record
 * when they are planned or drawn. The draw test installs a device whose vertex buffer keeps its
 * chunk in plain memory, so vertices and indices can be read back. A test releases each record it
 * acquires.
 */
#include "Runtime/renderers/BillboardRenderer.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/tests/RendererTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Counts the asset's callbacks. The link is a member of the user, so it has to be removed from the
// asset before the user goes out of scope.
struct BillboardTestUser : BillboardAssetUser
{
    int changed = 0;
    int destroyed = 0;
    BillboardAssetUserLink link;
    BillboardTestUser() { link.target = this; }
    void AssetDestroyed() override { ++destroyed; }
    void AssetChanged() override { ++changed; }
};

// The record as stored when rotated images had a flag each.
struct BillboardAssetWithFlags
{
    float width = 1.0f, bottom = 0.0f, height = 2.0f;
    dynamic_array<Vector4f> imageTexCoords{ kMemTempAlloc };
    dynamic_array<uint8_t> rotated{ kMemTempAlloc };

    static const char* GetTypeString() { return "BillboardAsset"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(width, "width");
        transfer.Transfer(bottom, "bottom");
        transfer.Transfer(height, "height");
        transfer.Transfer(imageTexCoords, "imageTexCoords");
        transfer.Align();
        transfer.Transfer(rotated, "rotated");
        transfer.Align();
    }
};

// Builds a fan of triangles around vertex 0: four vertices give 0 1 2 and 0 2 3, fewer than three
// give no indices. With 65536 vertices the last index is 65535, which still fits 16 bits. The
// caller owns the asset.
BillboardAsset* MakeBillboardAsset(int vertices)
{
    BillboardAsset* asset = NewTestObject<BillboardAsset>();
    asset->Reset();
    std::vector<Vector2f> corners(size_t(vertices), Vector2f(0.5f, 1.0f));
    asset->SetVertices(corners.data(), corners.size());
    std::vector<uint16_t> indices;
    for (int i = 0; i + 2 < vertices; ++i)
        indices.insert(indices.end(), { 0, uint16_t(i + 1), uint16_t(i + 2) });
    asset->SetIndices(indices.data(), indices.size());
    return asset;
}

class BillboardTest : public RendererTest
{
protected:
    // Renderers are destroyed while the assets they refer to still exist; the base fixture is torn
    // down last.
    void TearDown() override
    {
        for (Renderer* renderer : m_Renderers)
            DestroyRendererObject(renderer);
        for (BillboardAsset* asset : m_Assets)
            DestroyObjectImmediate(asset);
        RendererTest::TearDown();
    }
    // Listed assets are destroyed at teardown, so a test that destroys one itself must also take
    // it off the list.
    BillboardAsset* Keep(BillboardAsset* asset)
    {
        m_Assets.push_back(asset);
        return asset;
    }
    BillboardRenderer* AddBillboard(const char* name = "billboard")
    {
        GameObject* gameObject = MakeGameObject(name);
        BillboardRenderer* renderer = static_cast<BillboardRenderer*>(AddComponent(*gameObject, &BillboardRenderer::s_TypeRecord));
        m_Renderers.push_back(renderer);
        return renderer;
    }
    std::vector<Renderer*> m_Renderers;
    std::vector<BillboardAsset*> m_Assets;
};
} // namespace

TEST_F(BillboardTest, AssetBoundsNoticesAndCopyOnWrite)
{
    BillboardAsset* asset = Keep(MakeBillboardAsset(4));
    asset->SetMaterialPPtr(77);
    BillboardTestUser user;
    asset->AddUser(user.link);
    asset->SetWidth(2.0f);
    // Setting the value already there gives no notice: four setter calls, three changes.
    asset->SetWidth(2.0f);
    asset->SetHeight(4.0f);
    asset->SetBottom(1.0f);
    EXPECT_EQ(3, user.changed);
    const AABB box = CalculateBillboardAABB(*asset);
    // Bottom 1 and height 4 span y from 1 to 5: centre 3, extent 2. Half of width 2 is the extent
    // in z as well as in x.
    EXPECT_EQ(Vector3f(0, 3, 0), box.m_Center);
    EXPECT_EQ(Vector3f(1, 2, 1), box.m_Extent);

    // A node's record keeps the old geometry while the asset is edited.
    BillboardAssetData* held = asset->AcquireData();
    const Vector2f moved(9, 9);
    // The record has a second holder now, so the setter must move the asset to a record of its own
    // and leave the held one's four vertices alone.
    asset->SetVertices(&moved, 1);
    EXPECT_EQ(4u, held->vertices.size());
    EXPECT_EQ(1, asset->GetVertexCount());
    // The asset gave up its reference when it moved away, so the test's is the last.
    EXPECT_EQ(1, held->referenceCount.load());
    held->Release();

    asset->Reset();
    EXPECT_EQ(77, asset->GetMaterialPPtr());
    EXPECT_EQ(0.0f, asset->GetWidth());
    BillboardAsset::RemoveUser(user.link);
}

TEST_F(BillboardTest, OldRotatedFlagsNegateTheirImages)
{
    BillboardAssetWithFlags stored;
    stored.imageTexCoords.push_back(Vector4f(0, 0, 0.5f, 0.5f));
    stored.imageTexCoords.push_back(Vector4f(0.5f, 0, 0.5f, 0.5f));
    stored.rotated.push_back(0);
    stored.rotated.push_back(1);
    // A third flag for two images: flags beyond the image count must have no effect.
    stored.rotated.push_back(1);
    BillboardAsset* asset = Keep(NewTestObject<BillboardAsset>());
    const TypeTree tree = GenerateTree(stored, "BillboardAsset");
    ReadThroughTree(*asset, "BillboardAsset", tree, WriteDirect(stored));
    ASSERT_EQ(2, asset->GetImageCount());
    EXPECT_EQ(Vector4f(0, 0, 0.5f, 0.5f), asset->GetData().imageTexCoords[0]);
    // A set flag negates the last two components; the first two stay as stored.
    EXPECT_EQ(Vector4f(0.5f, 0, -0.5f, -0.5f), asset->GetData().imageTexCoords[1]);
    EXPECT_EQ(2.0f, asset->GetHeight());
}

TEST_F(BillboardTest, TransformGivesScaleAndRotationAboutTheVerticalOnly)
{
    BillboardRenderer* renderer = AddBillboard();
    BillboardAsset* asset = Keep(MakeBillboardAsset(4));
    asset->SetWidth(2.0f);
    asset->SetHeight(4.0f);
    renderer->SetBillboard(asset->GetInstanceID());
    EXPECT_EQ(asset, renderer->GetCachedAsset());
    Transform* transform = renderer->GetGameObjectPtr()->GetTransformPtr();
    transform->SetLocalScale(Vector3f(2, 3, 5));
    // A tilt of 0.3 about x, then a turn of -90 degrees about y. The tilt must not show in the
    // results below.
    transform->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), -1.5707964f) * AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.3f));
    const TransformInfo& info = renderer->GetTransformInfo();
    // The angle is brought into 0 to 2 pi: -pi / 2 becomes 3 pi / 2.
    EXPECT_NEAR(4.712389f, renderer->GetRotation(), 1e-4f);
    EXPECT_NEAR(2.0f, info.worldMatrix.Get(0, 0), 1e-5f);
    EXPECT_NEAR(3.0f, info.worldMatrix.Get(1, 1), 1e-5f);
    // Depth takes the x scale of 2, so the z scale of 5 has no effect. The zero at (0, 2) shows
    // that the turn is kept out of the matrix.
    EXPECT_NEAR(2.0f, info.worldMatrix.Get(2, 2), 1e-5f);
    EXPECT_EQ(0.0f, info.worldMatrix.Get(0, 2));
    // The local centre is 2, half of height 4, and the y scale is 3.
    EXPECT_NEAR(6.0f, info.worldAABB.m_Center.y, 1e-4f);

    // The asset's changes and its destruction reach the renderer's bounds.
    asset->SetHeight(8.0f);
    EXPECT_EQ(4.0f, renderer->GetTransformInfoInternal().localAABB.m_Center.y);
    DestroyObjectImmediate(asset);
    // Without this, TearDown would destroy the asset a second time.
    m_Assets.clear();
    EXPECT_EQ(nullptr, renderer->GetCachedAsset());
    EXPECT_EQ(0.0f, renderer->GetTransformInfoInternal().localAABB.m_Extent.x);
}

TEST_F(BillboardTest, BatchesRunPerAssetWithinTheIndexLimit)
{
    struct Case
    {
        int vertices;
        uint32_t instances;
        std::vector<uint32_t> runs;
        std::vector<uint32_t> jobs;
    };
    // In the first case 1638 * 40 is 65520 vertices, so the largest index is 65519; one more
    // instance would bring it to 65559, past what 16 bits hold. The other 362 instances go into a
    // second run. The second case has 4000 vertices and fits one run.
    const Case cases[] = {
        { 40, 2000, { 1638, 362 }, { 3, 1 } },
        { 4, 1000, { 1000 }, { 1 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertices);
        BillboardAsset* asset = Keep(MakeBillboardAsset(c.vertices));
        BillboardAssetData* data = asset->AcquireData();
        std::vector<BillboardRenderData> nodes(c.instances, BillboardRenderData{ data, 1, 1, 0, 0, 0 });
        std::vector<const BillboardRenderData*> pointers;
        for (const BillboardRenderData& node : nodes)
            pointers.push_back(&node);
        dynamic_array<uint32_t> order(kMemTempAlloc);
        dynamic_array<BillboardRun> runs(kMemTempAlloc);
        PlanBillboardRuns(pointers.data(), pointers.size(), order, runs);
        ASSERT_EQ(c.runs.size(), runs.size());
        for (size_t r = 0; r < runs.size(); ++r)
        {
            EXPECT_EQ(c.runs[r], runs[r].count);
            EXPECT_EQ(c.jobs[r], runs[r].jobCount);
        }
        EXPECT_EQ(c.instances, order.size());
        data->Release();
    }

    // Two assets interleaved, one node not drawable: two runs, every drawable node once.
    BillboardAssetData* a = Keep(MakeBillboardAsset(4))->AcquireData();
    BillboardAssetData* b = Keep(MakeBillboardAsset(3))->AcquireData();
    const BillboardRenderData nodes[5] = { { a, 1, 1, 0, 0, 0 }, { b, 1, 1, 0, 0, 0 }, { a, 0, 1, 0, 0, 0 }, { a, 1, 1, 0, 0, 0 }, { b, 1, 1, 0, 0, 0 } };
    const BillboardRenderData* pointers[5] = { &nodes[0], &nodes[1], &nodes[2], &nodes[3], &nodes[4] };
    dynamic_array<uint32_t> order(kMemTempAlloc);
    dynamic_array<BillboardRun> runs(kMemTempAlloc);
    PlanBillboardRuns(pointers, 5, order, runs);
    ASSERT_EQ(2u, runs.size());
    // Runs follow the order in which the assets first appear, and nodes keep their order inside a
    // run: 0 and 3, then 1 and 4. Node 2, with a 0 after its data, is dropped.
    EXPECT_EQ((std::vector<uint32_t>{ 0, 3, 1, 4 }), std::vector<uint32_t>(order.begin(), order.end()));
    a->Release();
    b->Release();
}

TEST_F(BillboardTest, UndrawableGeometryIsSkippedWithOneError)
{
    struct Case
    {
        int vertices;
        uint16_t badIndex;
    };
    // No vertices at all, an index of 3 where 0 to 2 are valid, and a vertex count above what a
    // run takes.
    const Case cases[] = { { 0, 0 }, { 3, 3 }, { 65536, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertices);
        BillboardAsset* asset = Keep(MakeBillboardAsset(c.vertices));
        if (c.badIndex != 0)
            asset->SetIndices(&c.badIndex, 1);
        BillboardAssetData* data = asset->AcquireData();
        const BillboardRenderData node{ data, 1, 1, 0, 0, 0 };
        const BillboardRenderData* pointers[2] = { &node, &node };
        dynamic_array<uint32_t> order(kMemTempAlloc);
        dynamic_array<BillboardRun> runs(kMemTempAlloc);
        LogCapture log;
        PlanBillboardRuns(pointers, 2, order, runs);
        // Two nodes in two plans meet the same bad record four times, yet it is reported once.
        // Each case has an asset and a log capture of its own.
        PlanBillboardRuns(pointers, 2, order, runs);
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(1, log.Count("BillboardAsset cannot be drawn"));
        data->Release();
    }
}

namespace
{
// Chunks in test memory; records each draw's subset.
class BillboardTestChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit BillboardTestChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    // One chunk exists at a time: the next request resizes and clears the same vectors, so tests
    // read back the last chunk and earlier pointers go stale.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        vertices.assign(size_t(vertexStride) * vertexCount, 0);
        indices.assign(size_t(indexStride) * indexCount, 0);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override { ++released; }
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t available, VertexDeclaration*, const ChunkSubset* subsets, int count) override
    {
        // Noting the releases so far at the moment of the draw lets a test check the order of the
        // two calls.
        releasedBeforeDraw.push_back(released);
        availableChannels.push_back(available);
        for (int i = 0; i < count; ++i)
            drawn.push_back(subsets[i]);
    }
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    std::vector<ChunkSubset> drawn;
    std::vector<uint32_t> availableChannels;
    int released = 0;
    std::vector<int> releasedBeforeDraw;
};

class BillboardTestDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(BillboardTestChunkBuffer, kMemGfxDevice)(*this); }
    BillboardTestChunkBuffer& Chunks() { return *static_cast<BillboardTestChunkBuffer*>(GetDynamicVertexBuffer()); }
    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        // Null will do as the declaration, since the chunk buffer's DrawChunk ignores it.
        layouts.push_back(layout);
        return nullptr;
    }
    std::vector<VertexChannelLayout> layouts;
};
} // namespace

TEST_F(BillboardTest, SingleAndBatchedDrawsWriteEveryInstance)
{
    BillboardTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    BillboardAsset* asset = Keep(MakeBillboardAsset(4));
    BillboardAssetData* data = asset->AcquireData();

    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(3);
    // resize_uninitialized leaves raw memory, so the nodes are zeroed before single fields are
    // set.
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 3 * sizeof(RenderNode));
    BillboardRenderData records[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        // First factors 1, 2 and 3 and x positions 0, 10 and 20 make each instance recognisable.
        // Nodes point at these records, which must outlive both draws.
        records[i] = BillboardRenderData{ data, 1.0f + float(i), 2.0f, 0.5f, 0.0f, 0 };
        RenderNode& node = queue.GetNode(i);
        node.customData = &records[i];
        node.rendererData.transformInfo.worldMatrix.SetTranslate(Vector3f(float(i) * 10.0f, 0, 0));
    }
    queue.SetNodeCount(0);

    RenderBillboardNode(queue, 1, 0xFF, 0);
    BillboardTestChunkBuffer& chunks = device.Chunks();
    ASSERT_EQ(1u, chunks.drawn.size());
    EXPECT_EQ(4u, chunks.drawn[0].vertexCount);
    EXPECT_EQ(6u, chunks.drawn[0].indexCount);
    BillboardVertex vertex;
    std::memcpy(&vertex, chunks.vertices.data(), sizeof(vertex));
    EXPECT_EQ(Vector3f(10, 0, 0), vertex.position);
    EXPECT_EQ(2.0f, vertex.placement[0]);
    EXPECT_EQ(0.5f, vertex.corner[0]);

    const DrawBatcherItem items[3] = { { 0, 0 }, { 1, 0 }, { 2, 0 } };
    // Taken after the single draw, so that the check below counts the batch's release alone.
    const int releasedBefore = chunks.released;
    RenderBillboardNodes(queue, items, 3, RenderNodeBatchContext(), 0xFF);
    ASSERT_EQ(2u, chunks.releasedBeforeDraw.size());
    EXPECT_EQ(releasedBefore + 1, chunks.releasedBeforeDraw[1]) << "the batch's chunk goes back to the buffer before its draw";
    // Jobs may still be writing the batch's chunk until the geometry job frame ends, so its bytes
    // are read after this.
    device.EndGeometryJobFrame();
    ASSERT_EQ(2u, chunks.drawn.size());
    EXPECT_EQ(12u, chunks.drawn[1].vertexCount);
    EXPECT_EQ(18u, chunks.drawn[1].indexCount);
    // The third instance's indices start at vertex 8 and its vertices at x 20.
    uint16_t third[6];
    // Skips the 12 indices of the first two instances; the fan 0 1 2 0 2 3 follows with 8 added.
    std::memcpy(third, chunks.indices.data() + 12 * sizeof(uint16_t), sizeof(third));
    EXPECT_EQ((std::vector<uint16_t>{ 8, 9, 10, 8, 10, 11 }), std::vector<uint16_t>(third, third + 6));
    std::memcpy(&vertex, chunks.vertices.data() + 8 * sizeof(BillboardVertex), sizeof(vertex));
    EXPECT_EQ(Vector3f(20, 0, 0), vertex.position);
    EXPECT_EQ(3.0f, vertex.placement[0]);
    // The asset and the test hold the record; the draws leave no reference behind.
    EXPECT_EQ(2, data->referenceCount.load());

    // The 36-byte layout: position, texture coordinate 0 of two floats and texture
    // coordinate 1 of four, in one stream; those three channels are what the buffer has.
    for (uint32_t available : chunks.availableChannels)
        EXPECT_EQ(0x19u, available);
    ASSERT_FALSE(device.layouts.empty());
    const VertexChannelLayout& layout = device.layouts.back();
    // Rows hold channel, stream, offset, format and dimension. Three floats end at byte 12, two
    // more at 20, four more at 36. Channels 0, 3 and 4 are the bits set in 0x19.
    const uint8_t expected[3][5] = { { 0, 0, 0, 0, 3 }, { 3, 0, 12, 0, 2 }, { 4, 0, 20, 0, 4 } };
    for (const auto& channel : expected)
    {
        const ChannelInfo& info = layout.channels[channel[0]];
        EXPECT_EQ(channel[1], info.stream) << int(channel[0]);
        EXPECT_EQ(channel[2], info.offset) << int(channel[0]);
        EXPECT_EQ(channel[3], info.format) << int(channel[0]);
        EXPECT_EQ(channel[4], info.dimension) << int(channel[0]);
    }
    data->Release();
    SetGfxDeviceForThread(previous);
}
