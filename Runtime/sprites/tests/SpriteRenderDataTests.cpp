/*
 * Exercises sprite render data through its whole life: building quad and tight meshes, filling
 * texture coordinates, uploading device buffers, sharing between copies, and reading or writing
 * stored forms; a last test covers colour packing. Small helpers unpack positions, coordinates and
 * indices from the mesh's raw bytes, so expectations can be written as plain values. A mesh is
 * generated first, then GenerateUVs fills its coordinates, then CreateGPUMesh uploads it, with two
 * dirty flags tracking the pending work. Structs that imitate version 1 data are written to a
 * stream and read back into the current type. The thread's device, the tight mesh generator and
 * the strip submesh's static fields outlive a single test body, so whoever changes them puts them
 * back.
 */
#include "Runtime/sprites/SpriteRenderData.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <vector>

namespace
{
constexpr int32_t kRGBA32 = 4;

Vector3f PositionOf(const SharedMeshData& mesh, uint32_t vertex)
{
    // A vertex's data lies at the channel's start plus vertex times stride, because the channels
    // are interleaved. With a stride of 20, vertex 3 is 60 bytes past the channel start. Copying
    // the bytes avoids any demand on the alignment or type of that address.
    const VertexData& data = mesh.m_VertexData;
    Vector3f position;
    std::memcpy(&position, data.GetChannelPointer(kShaderChannelVertex) + vertex * data.GetChannelStride(kShaderChannelVertex), sizeof(position));
    return position;
}

Vector2f UVOf(const SharedMeshData& mesh, uint32_t vertex)
{
    const VertexData& data = mesh.m_VertexData;
    Vector2f uv;
    std::memcpy(&uv, data.GetChannelPointer(kShaderChannelTexCoord0) + vertex * data.GetChannelStride(kShaderChannelTexCoord0), sizeof(uv));
    return uv;
}

std::vector<uint16_t> IndicesOf(const SharedMeshData& mesh)
{
    // The index buffer is held as raw bytes, two per index, so its size is halved to get the
    // count: 12 bytes give 6 indices. The copy is skipped for an empty buffer, since memcpy must
    // not be given a null pointer even for zero bytes.
    std::vector<uint16_t> indices(mesh.m_IndexBuffer.size() / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), mesh.m_IndexBuffer.data(), indices.size() * 2);
    return indices;
}

// A device whose buffers have memory behind them, as the calling thread's device.
class SpriteRenderDataDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous device is kept so that TearDown can put it back before the fixture, and the
        // device inside it, is destroyed. Googletest makes a new fixture for each test, so the
        // created and deleted counters start afresh.
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
    }
    void TearDown() override { SetGfxDeviceForThread(m_OldDevice); }

    MemoryBufferDevice device;

private:
    GfxDevice* m_OldDevice = nullptr;
};

TEST(SpriteRenderData, StartsEmptyWithItsDefaultsAndBuildsNoBuffersForNoMesh)
{
    SpriteRenderData data;
    EXPECT_EQ(0, data.texture);
    EXPECT_EQ(0, data.alphaTexture);
    EXPECT_EQ(Vector2f(-1, -1), data.atlasRectOffset);
    EXPECT_EQ(Vector4f(1, 0, 1, 0), data.uvTransform);
    EXPECT_EQ(1.0f, data.downscaleMultiplier);
    EXPECT_EQ(0u, data.settingsRaw);
    EXPECT_TRUE(data.GetSharedMesh().m_SubMeshes.empty());
    EXPECT_EQ(0u, data.GetSharedMesh().m_VertexData.GetVertexCount());
    // Even empty render data owns a mesh object with one reference, so GetSharedMesh can return a
    // reference without a null check.
    EXPECT_EQ(1, data.GetSharedMesh().GetRefCount());
    // Both flags start set: nothing has been computed or uploaded yet, and a cleared flag would
    // make CreateGPUMesh skip its work.
    EXPECT_TRUE(data.AreUVsDirty());
    EXPECT_TRUE(data.IsGPUDirty());
    EXPECT_FALSE(data.IsDrawable());

    MemoryBufferDevice device;
    // The device is swapped by hand here because this test has no fixture. It is declared after
    // the render data and so destroyed first; the old one must be back in place before the scope
    // ends, or the thread would keep a pointer to a dead object.
    GfxDevice* old = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    data.CreateGPUMesh();
    SetGfxDeviceForThread(old);
    EXPECT_EQ(0, device.createdBuffers);
    EXPECT_EQ(nullptr, data.GetGPUBuffers().GetIndexBuffer());
    // An empty mesh counts as uploaded: no buffer is made, yet the flag is cleared, so a clean
    // flag alone does not mean that buffers exist.
    EXPECT_FALSE(data.IsGPUDirty());
}

TEST(SpriteRenderData, GeneratingUVsWithoutATextureLeavesBothFlagsSet)
{
    SpriteRenderData data;
    data.GenerateQuadMesh(Rectf{0, 0, 4, 4}, Vector2f(0, 0), 1);
    // Zero is the unset reference, and the other id belongs to no object this test creates. Both
    // must end the same way, with the flags still set so that the pending work is not mistaken for
    // finished.
    for (int32_t texture : {0, 987654})
    {
        data.texture = texture;
        data.GenerateUVs(true, Vector2f(0.5f, 0.5f), Rectf{0, 0, 4, 4});
        EXPECT_TRUE(data.AreUVsDirty()) << texture;
        EXPECT_TRUE(data.IsGPUDirty()) << texture;
    }
}

TEST(SpriteRenderData, TheQuadOfA200By100RectangleAt100PixelsPerUnit)
{
    SpriteRenderData data;
    data.GenerateQuadMesh(Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100);
    const SharedMeshData& mesh = data.GetSharedMesh();
    // The rectangle is centred on the origin, since the offset is zero: 200 / 100 is 2 units wide
    // and 100 / 100 is 1 unit high, giving half sizes 1 and 0.5. The vertex order is top left, top
    // right, bottom left, bottom right, and the index and texture coordinate checks rely on it.
    const Vector3f expected[4] = {Vector3f(-1, 0.5f, 0), Vector3f(1, 0.5f, 0), Vector3f(-1, -0.5f, 0), Vector3f(1, -0.5f, 0)};
    ASSERT_EQ(4u, mesh.m_VertexData.GetVertexCount());
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(expected[v], PositionOf(mesh, v)) << v;
        // Building the quad leaves its texture coordinates at zero; they are filled only by
        // GenerateUVs.
        EXPECT_EQ(Vector2f(0, 0), UVOf(mesh, v)) << v;
    }
    EXPECT_EQ(kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, mesh.m_VertexData.GetChannelMask());
    // One vertex is three position floats and two coordinate floats: 12 + 8 = 20 bytes.
    EXPECT_EQ(20u, mesh.m_VertexData.GetChannelStride(kShaderChannelVertex));
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), IndicesOf(mesh));
    ASSERT_EQ(1u, mesh.m_SubMeshes.size());
    EXPECT_EQ(6u, mesh.m_SubMeshes[0].indexCount);
    EXPECT_EQ(4u, mesh.m_SubMeshes[0].vertexCount);
    EXPECT_EQ(int32_t(kPrimitiveTriangles), mesh.m_SubMeshes[0].topology);
    // The transform holds scale and offset for x, then for y, and takes a position back to a
    // pixel. For x, -1 * 100 + 100 = 0 and 1 * 100 + 100 = 200; for y, -0.5 * 100 + 50 = 0 and 0.5
    // * 100 + 50 = 100.
    EXPECT_EQ(Vector4f(100, 100, 100, 50), data.uvTransform);
    EXPECT_TRUE(data.IsDrawable());
}

TEST(SpriteRenderData, ACopySharesTheMeshUntilItWritesAndThenLeavesTheFirstAsItWas)
{
    SpriteRenderData first;
    first.GenerateQuadMesh(Rectf{0, 0, 2, 2}, Vector2f(0, 0), 1);
    first.texture = 77;
    SpriteRenderData copy(first);
    // Addresses are compared, not contents: copying adds a reference to the same mesh and the same
    // buffer record, which is why the count becomes 2.
    EXPECT_EQ(&first.GetSharedMesh(), &copy.GetSharedMesh());
    EXPECT_EQ(&first.GetGPUBuffers(), &copy.GetGPUBuffers());
    EXPECT_EQ(2, first.GetSharedMesh().GetRefCount());
    EXPECT_EQ(77, copy.texture);

    const uint16_t reversed[3] = {3, 1, 2};
    // The mesh has two holders at this point, so the write must first give the copy a mesh of its
    // own. The first then holds the old mesh alone and its count falls from 2 to 1.
    copy.SetIndices(reversed, 3);
    EXPECT_NE(&first.GetSharedMesh(), &copy.GetSharedMesh());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), IndicesOf(first.GetSharedMesh()));
    EXPECT_EQ((std::vector<uint16_t>{3, 1, 2}), IndicesOf(copy.GetSharedMesh()));
    EXPECT_EQ(3u, copy.GetSharedMesh().m_SubMeshes[0].indexCount);
    EXPECT_EQ(1, first.GetSharedMesh().GetRefCount());
    // Indices leave texture coordinates valid: only the device buffers are dirty.
    EXPECT_TRUE(copy.IsGPUDirty());

    // Assignment takes the new references before dropping the old; self-assignment
    // changes nothing.
    copy = first;
    EXPECT_EQ(&first.GetSharedMesh(), &copy.GetSharedMesh());
    // Going through a reference makes source and target the same object. The counts must stay at
    // 2: one too many would leak the mesh, one too few would free it while still in use.
    SpriteRenderData& alias = copy;
    copy = alias;
    EXPECT_EQ(2, first.GetSharedMesh().GetRefCount());
    EXPECT_EQ(2, first.GetGPUBuffers().GetRefCount());
}

TEST(SpriteRenderData, AMeshHeldByARenderNodeIsNeverWritten)
{
    SpriteRenderData data;
    data.GenerateQuadMesh(Rectf{0, 0, 2, 2}, Vector2f(0, 0), 1);
    // Takes a reference that the caller must release. While it is held the mesh has two holders,
    // so the next generation has to write to a copy.
    SharedMeshData* held = data.AcquireSharedMesh();
    data.GenerateQuadMesh(Rectf{0, 0, 8, 8}, Vector2f(0, 0), 1);
    EXPECT_NE(held, &data.GetSharedMesh());
    EXPECT_EQ(Vector3f(-1, 1, 0), PositionOf(*held, 0));
    EXPECT_EQ(1u, held->m_SubMeshes.size());
    // GenerateQuadMesh appends a submesh instead of replacing the list. The copy brought the first
    // quad's submesh along and the second quad added its own, while the held mesh still has one.
    EXPECT_EQ(2u, data.GetSharedMesh().m_SubMeshes.size());
    held->Release();
    // With the held reference gone the render data is the sole holder, so the mesh is handed out
    // for writing without a copy. The count of 2 is the render data's reference plus the caller's,
    // which must be released in turn.
    SharedMeshData* writable = data.AcquireWritableSharedMesh();
    EXPECT_EQ(writable, &data.GetSharedMesh());
    EXPECT_EQ(2, writable->GetRefCount());
    writable->Release();
}

// A generator standing for the outline tracer: writes a triangle, or nothing.
bool s_GeneratorWritesTriangle = false;
int s_GeneratorCalls = 0;
void TestTightMeshGenerator(const SpriteRenderData&, const Rectf& rect, const Vector2f&, const SpriteRenderData::TightMeshOptions&, float,
    SpriteRenderData::OutlineList*, SharedMeshData& mesh, Rectf& outRect, Vector4f& uvTransform)
{
    ++s_GeneratorCalls;
    // The tight rectangle is reported even when no geometry follows. Leaving the mesh without
    // indices is how this generator signals that it found no outline.
    outRect = rect;
    if (!s_GeneratorWritesTriangle)
        return;
    SetSpriteVertexCount(mesh, 3);
    SetSpriteIndexCount(mesh, 3);
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
    SubMesh subMesh;
    subMesh.indexCount = 3;
    subMesh.vertexCount = 3;
    mesh.m_SubMeshes.push_back(subMesh);
    // These values differ from what the quad would compute, so finding them afterwards shows that
    // the generator's transform was kept.
    uvTransform = Vector4f(5, 6, 7, 8);
}

TEST(SpriteRenderData, ATightMeshWithoutIndicesFallsBackToTheQuad)
{
    struct Case
    {
        SpriteRenderData::TightMeshGenerator generator;
        bool writesTriangle;
        uint32_t vertices;
        uint32_t indices;
    };
    // The first two rows reach the quad by different ways: no generator installed, and a generator
    // that leaves no indices. Only the third keeps the generated triangle.
    const Case cases[] = {
        {nullptr, false, 4, 6},
        {TestTightMeshGenerator, false, 4, 6},
        {TestTightMeshGenerator, true, 3, 3},
    };
    for (const Case& c : cases)
    {
        // The generator is static, shared by all render data, so it is set anew for each row and
        // cleared after the loop; otherwise later tests would build their tight meshes with it.
        SpriteRenderData::SetTightMeshGenerator(c.generator);
        s_GeneratorWritesTriangle = c.writesTriangle;
        SpriteRenderData data;
        // A submesh left over from an earlier shape does not survive the fallback.
        if (!c.writesTriangle)
        {
            SharedMeshData* mesh = data.AcquireWritableSharedMesh();
            mesh->m_SubMeshes.push_back(SubMesh());
            mesh->Release();
        }
        Rectf tight;
        data.GenerateTightMesh(Rectf{0, 0, 10, 10}, Vector2f(0, 0), SpriteRenderData::TightMeshOptions(), tight, 10, nullptr);
        const SharedMeshData& mesh = data.GetSharedMesh();
        EXPECT_EQ(c.vertices, mesh.m_VertexData.GetVertexCount()) << c.writesTriangle;
        EXPECT_EQ(c.indices, mesh.m_IndexBuffer.size() / 2) << c.writesTriangle;
        EXPECT_EQ(1u, mesh.m_SubMeshes.size()) << c.writesTriangle;
        // The fallback gives the quad's own transform: 10 pixels at 10 per unit, so the scale is
        // 10 and the offset is half of the rectangle, 5.
        EXPECT_EQ(c.writesTriangle ? Vector4f(5, 6, 7, 8) : Vector4f(10, 5, 10, 5), data.uvTransform);
        EXPECT_TRUE(data.AreUVsDirty());
        EXPECT_TRUE(data.IsGPUDirty());
    }
    SpriteRenderData::SetTightMeshGenerator(nullptr);
}

TEST_F(SpriteRenderDataDeviceTest, DeviceBuffersHoldTheVerticesAndIndicesAndAreRebuiltOnlyWhenDirty)
{
    SpriteRenderData data;
    data.GenerateQuadMesh(Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100);
    data.CreateGPUMesh();
    const MeshGPUBuffers& gpu = data.GetGPUBuffers();
    ASSERT_NE(nullptr, gpu.GetVertexStream(0).buffer);
    ASSERT_NE(nullptr, gpu.GetIndexBuffer());
    EXPECT_EQ(nullptr, gpu.GetVertexStream(1).buffer);
    EXPECT_EQ(20u, gpu.GetVertexStream(0).stride);
    // The cast holds because the fixture's device made the buffer. These byte references point
    // into buffers that the rebuild further down deletes, so they must not be read after it.
    const auto& vertexBytes = static_cast<MemoryGfxBuffer*>(gpu.GetVertexStream(0).buffer)->bytes;
    // Four vertices of 20 bytes make 80, and six two-byte indices make 12 below. Both uploads must
    // match the mesh byte for byte.
    ASSERT_EQ(80u, vertexBytes.size());
    EXPECT_EQ(0, std::memcmp(vertexBytes.data(), data.GetSharedMesh().m_VertexData.GetDataPtr(), 80));
    const auto& indexBytes = static_cast<MemoryGfxBuffer*>(gpu.GetIndexBuffer())->bytes;
    ASSERT_EQ(12u, indexBytes.size());
    EXPECT_EQ(0, std::memcmp(indexBytes.data(), data.GetSharedMesh().m_IndexBuffer.data(), 12));
    EXPECT_EQ(2, device.createdBuffers);
    EXPECT_FALSE(data.IsGPUDirty());

    // Nothing has changed since the last upload, so this call must leave the counter at 2.
    data.CreateGPUMesh();
    EXPECT_EQ(2, device.createdBuffers);

    // Held alone: the old buffers are deleted before the new ones are made.
    data.SetIndices(nullptr, 0);
    data.CreateGPUMesh();
    // Both old buffers go, but only a vertex buffer replaces them: with no indices left, no index
    // buffer is made and the total created rises from 2 to 3.
    EXPECT_EQ(2, device.deletedBuffers);
    EXPECT_EQ(3, device.createdBuffers);
    EXPECT_EQ(nullptr, data.GetGPUBuffers().GetIndexBuffer());
}

TEST_F(SpriteRenderDataDeviceTest, BuffersSharedWithACopyOrANodeOutliveTheRenderDataThatMadeThem)
{
    // Destruction, invalidation and rebuilding of one render data leave the buffers
    // that a copy still draws from.
    for (int how = 0; how < 3; ++how)
    {
        // Allocated on the heap so that one round can end its life while the copy still lives.
        SpriteRenderData* original = new SpriteRenderData();
        original->GenerateQuadMesh(Rectf{0, 0, 2, 2}, Vector2f(0, 0), 1);
        original->CreateGPUMesh();
        SpriteRenderData copy(*original);
        MeshGPUBuffers* node = &copy.GetGPUBuffers();
        // Stands for a render node's hold on the buffer record, so two holders remain besides the
        // original: the copy and this one.
        node->AddRef();
        if (how == 0)
        {
            delete original;
            original = nullptr;
        }
        else if (how == 1)
            original->Invalidate();
        else
        {
            // The rebuild has to move the original to a record of its own. Replacing the buffers
            // in the shared record would pull them from under the copy and the node.
            original->SetIndices(nullptr, 0);
            original->CreateGPUMesh();
        }
        EXPECT_EQ(0, device.deletedBuffers) << how;
        const auto& bytes = static_cast<MemoryGfxBuffer*>(copy.GetGPUBuffers().GetVertexStream(0).buffer)->bytes;
        EXPECT_EQ(0, std::memcmp(bytes.data(), copy.GetSharedMesh().m_VertexData.GetDataPtr(), bytes.size())) << how;
        // Deleting null is harmless in the round that has already destroyed the original. The
        // count is taken only after this, because in the rebuild round the original may delete
        // buffers of its own here.
        delete original;
        // The last holder of the record deletes the buffers.
        const int deletedBefore = device.deletedBuffers;
        // The copy still holds the record, so dropping the node's reference deletes nothing.
        // Invalidating the copy then drops the last one, and the vertex and index buffers go
        // together, hence the 2.
        node->ReleaseDeletingBuffersAtLast();
        EXPECT_EQ(deletedBefore, device.deletedBuffers) << how;
        copy.Invalidate();
        EXPECT_EQ(deletedBefore + 2, device.deletedBuffers) << how;
        // The device serves all three rounds, and each expects the count to start from zero.
        device.deletedBuffers = 0;
    }
}

TEST_F(SpriteRenderDataDeviceTest, TextureCoordinatesFollowThePackingRotationAndDownscale)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(64, 32, kRGBA32));
    struct Case
    {
        uint32_t rotation;
        float downscale;
        Vector2f topLeft;
        Vector2f bottomRight;
    };
    // The sprite covers pixels 16..48 by 8..24: its top-left corner is (0.25, 0.75).
    const Case cases[] = {
        {0, 1.0f, Vector2f(0.25f, 0.75f), Vector2f(0.75f, 0.25f)},
        {1, 1.0f, Vector2f(0.75f, 0.75f), Vector2f(0.25f, 0.25f)},
        {2, 1.0f, Vector2f(0.25f, 0.25f), Vector2f(0.75f, 0.75f)},
        {3, 1.0f, Vector2f(0.75f, 0.25f), Vector2f(0.25f, 0.75f)},
        {0, 0.5f, Vector2f(0.125f, 0.375f), Vector2f(0.375f, 0.125f)},
        // No such rotation: nothing is written.
        {4, 1.0f, Vector2f(0, 0), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        // Fresh render data for each row starts with zero coordinates, so the row with rotation 4
        // can show that they were left alone.
        SpriteRenderData data;
        data.texture = texture->GetInstanceID();
        data.textureRect = Rectf{16, 8, 32, 16};
        data.downscaleMultiplier = c.downscale;
        data.settingsRaw = c.rotation << SpriteRenderData::kSettingRotationShift;
        data.GenerateQuadMesh(data.textureRect, Vector2f(0, 0), 16);
        data.GenerateUVs(false, Vector2f(0.5f, 0.5f), data.textureRect);
        // The coordinate flag is cleared even for the unknown rotation, while the device flag
        // stays set until CreateGPUMesh has uploaded the new values.
        EXPECT_FALSE(data.AreUVsDirty());
        EXPECT_TRUE(data.IsGPUDirty());
        EXPECT_EQ(c.topLeft, UVOf(data.GetSharedMesh(), 0)) << c.rotation << " " << c.downscale;
        EXPECT_EQ(c.bottomRight, UVOf(data.GetSharedMesh(), 3)) << c.rotation << " " << c.downscale;
        data.CreateGPUMesh();
        EXPECT_TRUE(data.IsReady());
    }
    DestroyObjectImmediate(texture);
}

// The oldest stored form: vertices and indices of their own, no submeshes.
struct OldSpriteVertex
{
    // The transfer order sets the stored layout, position before coordinates, and the name strings
    // are what the reader matches against.
    Vector3f pos;
    Vector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(pos, "pos");
        transfer.Transfer(uv, "uv");
    }
};

struct OldSpriteRenderData
{
    SpriteTextureReference texture;
    dynamic_array<OldSpriteVertex> vertices{kMemTempAlloc};
    dynamic_array<uint16_t> indices{kMemTempAlloc};
    SpriteStoredRect textureRect;
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(texture, "texture");
        transfer.Transfer(vertices, "vertices");
        transfer.Transfer(indices, "indices");
        // An odd number of two-byte indices can end off the alignment boundary, as the three used
        // here do with their 6 bytes, so padding is needed before the rectangle.
        transfer.Align();
        transfer.Transfer(textureRect, "textureRect");
    }
};

TEST(SpriteRenderData, VersionOneVerticesAndIndicesBecomeOneSubmeshOnlyWhenBothExist)
{
    for (bool withIndices : {true, false})
    {
        OldSpriteRenderData old;
        for (int i = 0; i < 3; ++i)
            old.vertices.push_back(OldSpriteVertex{Vector3f(float(i), 2, 0), Vector2f(0.5f, float(i) / 4)});
        if (withIndices)
            for (uint16_t index : {2, 1, 0})
                old.indices.push_back(index);
        old.textureRect.rect = Rectf{1, 2, 3, 4};
        // The tree describes the old layout and the stream holds its bytes. Reading them together
        // lets the current type find fields by name and notice the old version.
        const TypeTree tree = GenerateTree(old, "SpriteRenderData");
        const std::vector<uint8_t> stream = WriteDirect(old);

        SpriteRenderData data;
        ReadThroughTree(data, "SpriteRenderData", tree, stream);
        const SharedMeshData& mesh = data.GetSharedMesh();
        EXPECT_EQ((Rectf{1, 2, 3, 4}), data.textureRect);
        if (!withIndices)
        {
            // Vertices without indices are dropped altogether: the stream holds three, yet the
            // mesh ends with none. The texture rectangle checked above is still read.
            EXPECT_TRUE(mesh.m_SubMeshes.empty());
            EXPECT_EQ(0u, mesh.m_VertexData.GetVertexCount());
            continue;
        }
        ASSERT_EQ(1u, mesh.m_SubMeshes.size());
        EXPECT_EQ(3u, mesh.m_SubMeshes[0].indexCount);
        EXPECT_EQ(3u, mesh.m_SubMeshes[0].vertexCount);
        EXPECT_EQ((std::vector<uint16_t>{2, 1, 0}), IndicesOf(mesh));
        // Vertex 2 was stored as position (2, 2, 0) with coordinates (0.5, 2 / 4), so this shows
        // that both channels are unpacked to the right vertex.
        EXPECT_EQ(Vector3f(2, 2, 0), PositionOf(mesh, 2));
        EXPECT_EQ(Vector2f(0.5f, 0.5f), UVOf(mesh, 2));
        EXPECT_EQ(kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, mesh.m_VertexData.GetChannelMask());
    }
}

// A version 1 SubMesh as stored: "topology" and "isTriStrip" each only when given a
// value (for every element alike: the type tree is made from a default element).
struct OldStripSubMesh
{
    // A negative value means that the field is left out of both tree and stream. Transfer and the
    // member initialisers read these statics, so they must be set before an element is built and
    // stay unchanged until it has been written.
    static inline int32_t s_Topology = -1;
    static inline int32_t s_IsTriStrip = 1;
    uint32_t firstByte = 0;
    uint32_t indexCount = 3;
    int32_t topology = s_Topology;
    uint32_t isTriStrip = uint32_t(s_IsTriStrip);
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        if (s_Topology >= 0)
            transfer.Transfer(topology, "topology");
        if (s_IsTriStrip >= 0)
            transfer.Transfer(isTriStrip, "isTriStrip");
    }
};

// Version 1 data that already has submeshes is read in today's form.
struct OldSpriteRenderDataWithSubMeshes
{
    dynamic_array<OldStripSubMesh> subMeshes{kMemTempAlloc};
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(subMeshes, "m_SubMeshes");
    }
};

// "isTriStrip" decides a strip or a list; without it the topology stored beside it
// (or none) decides the same way.
TEST(SpriteRenderData, AVersionOneSubMeshTakesItsTopologyFromIsTriStrip)
{
    // When both fields are stored, isTriStrip wins: topology 3 with isTriStrip 0 gives a list. Any
    // nonzero value means a strip, so 2 gives 1, and the same test is applied to topology when it
    // stands alone, where 2 and 3 both give 1.
    const struct
    {
        int32_t topology; // -1: not stored
        int32_t isTriStrip; // -1: not stored
        int32_t expected;
    } cases[] = {
        {-1, 1, 1},
        {-1, 0, 0},
        {3, 0, 0},
        {0, 2, 1},
        {2, -1, 1},
        {3, -1, 1},
        {0, -1, 0},
        {-1, -1, 0},
    };
    for (const auto& c : cases)
    {
        OldStripSubMesh::s_Topology = c.topology;
        OldStripSubMesh::s_IsTriStrip = c.isTriStrip;
        OldSpriteRenderDataWithSubMeshes old;
        old.subMeshes.push_back(OldStripSubMesh());
        const TypeTree tree = GenerateTree(old, "SpriteRenderData");
        SpriteRenderData data;
        ReadThroughTree(data, "SpriteRenderData", tree, WriteDirect(old));
        ASSERT_EQ(1u, data.GetSharedMesh().m_SubMeshes.size());
        EXPECT_EQ(c.expected, data.GetSharedMesh().m_SubMeshes[0].topology) << c.topology << " " << c.isTriStrip;
        EXPECT_EQ(3u, data.GetSharedMesh().m_SubMeshes[0].indexCount);
    }
    OldStripSubMesh::s_Topology = -1;
    OldStripSubMesh::s_IsTriStrip = 1;
}

TEST(SpriteRenderData, WritesReadsAndWritesTheSameBytesInEveryReader)
{
    SpriteRenderData data;
    data.texture = 0;
    data.textureRect = Rectf{3, 4, 50, 60};
    data.textureRectOffset = Vector2f(1, 2);
    data.atlasRectOffset = Vector2f(7, 8);
    data.downscaleMultiplier = 0.5f;
    data.settingsRaw = 0x4Bu | (1u << 20);
    data.GenerateQuadMesh(Rectf{3, 4, 50, 60}, Vector2f(5, -5), 32);
    const std::vector<uint8_t> stream = WriteDirect(data);

    SpriteRenderData streamed;
    ReadDirect(streamed, stream);
    // Comparing whole streams covers every stored field, including those not checked one by one
    // below. One reader takes the bytes directly, the other goes through the type tree, and both
    // must rebuild the same data.
    EXPECT_EQ(stream, WriteDirect(streamed));
    SpriteRenderData converted;
    ReadThroughTree(converted, "SpriteRenderData", GenerateTree(data, "SpriteRenderData"), stream);
    EXPECT_EQ(stream, WriteDirect(converted));
    for (const SpriteRenderData* read : {&streamed, &converted})
    {
        EXPECT_EQ(data.settingsRaw, read->settingsRaw);
        EXPECT_EQ(data.uvTransform, read->uvTransform);
        EXPECT_EQ(Vector2f(7, 8), read->atlasRectOffset);
        EXPECT_EQ(0.5f, read->downscaleMultiplier);
        EXPECT_TRUE(read->IsDrawable());
        EXPECT_EQ(PositionOf(data.GetSharedMesh(), 3), PositionOf(read->GetSharedMesh(), 3));
    }

    // A read into a render data whose mesh a render node holds writes a copy.
    SpriteRenderData shared;
    // Held while still empty, so a read that wrote in place would show up as a submesh in this
    // mesh.
    SharedMeshData* held = shared.AcquireSharedMesh();
    ReadDirect(shared, stream);
    EXPECT_TRUE(held->m_SubMeshes.empty());
    EXPECT_EQ(1u, shared.GetSharedMesh().m_SubMeshes.size());
    held->Release();
}

// The stored form's meta flags: the mesh fields hidden, the small vectors (those of
// the submeshes' bounds too) math nodes.
TEST(SpriteRenderData, TheStoredTreeCarriesTheMetaFlagsOfEveryField)
{
    SpriteRenderData data;
    const TypeTree tree = GenerateTree(data, "SpriteRenderData");
    constexpr uint32_t kHidden = 0x1;
    constexpr uint32_t kMathNode = 0x200000;
    const struct
    {
        std::vector<const char*> path;
        uint32_t flags;
    } cases[] = {
        {{"m_SubMeshes"}, kHidden},
        {{"m_SubMeshes", "Array", "data", "localAABB", "m_Center"}, kHidden | kMathNode},
        {{"m_SubMeshes", "Array", "data", "localAABB", "m_Extent", "z"}, kHidden | kMathNode},
        {{"m_IndexBuffer"}, kHidden},
        {{"m_VertexData"}, kHidden},
        {{"textureRect"}, 0},
        {{"textureRectOffset"}, kMathNode},
        {{"atlasRectOffset"}, kMathNode},
        {{"settingsRaw"}, 0},
        {{"uvTransform", "w"}, kMathNode},
    };
    for (const auto& c : cases)
    {
        TypeTreeIterator node = tree.Root();
        for (const char* name : c.path)
        {
            // Each path step goes down one level and then along the siblings until the name
            // matches. A step that finds no match ends on a false node, and the assertion stops
            // the test before that node is read.
            node = node.FirstChild();
            while (node && std::strcmp(node.GetName(), name) != 0)
                node = node.NextSibling();
            ASSERT_TRUE(node) << name;
        }
        // Other flag bits are masked out, so only these two are compared. Children carry the flags
        // of their parents too, as the z of an extent shows.
        EXPECT_EQ(c.flags, node->m_MetaFlag & (kHidden | kMathNode)) << c.path.back();
    }
}

TEST(SpriteRenderData, AReadMeshWhoseIndicesNameMissingVerticesIsNotDrawn)
{
    SpriteRenderData data;
    data.GenerateQuadMesh(Rectf{0, 0, 2, 2}, Vector2f(0, 0), 1);
    // The quad has four vertices, so 3 is the last valid index, 4 is the first one past the end
    // and 65535 is the largest a two-byte index can hold. The bad indices are kept as read; only
    // drawing is refused.
    for (uint16_t last : {uint16_t(3), uint16_t(4), uint16_t(65535)})
    {
        const uint16_t indices[6] = {0, 1, 2, 2, 1, last};
        data.SetIndices(indices, 6);
        SpriteRenderData read;
        ReadDirect(read, WriteDirect(data));
        EXPECT_EQ(last < 4, read.IsDrawable()) << last;
        EXPECT_EQ(6u, read.GetSharedMesh().m_IndexBuffer.size() / 2) << last;
    }
}

TEST(SpriteColor, ChannelsAreClampedRoundedAndLinearisedExceptAlpha)
{
    struct Case
    {
        ColorRGBA color;
        bool linear;
        uint32_t expected;
    };
    // Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF. Half
    // rounds up: 0.5 * 255 = 127.5 becomes 128, or 0x80. In the linear row green takes the
    // straight part, 0.04 / 12.92 * 255 = 0.79, which rounds to 1, while alpha stays 0x80 because
    // it is not converted.
    const Case cases[] = {
        {ColorRGBA(1, 0, 0, 1), false, 0xFF0000FFu},
        {ColorRGBA(0, 1, 0, 0.5f), false, 0x8000FF00u},
        {ColorRGBA(2, -1, 0.5f, 0), false, 0x008000FFu},
        // 0.5 is 0.214 linear (55 after rounding); 0.04 stays on the straight part.
        {ColorRGBA(0.5f, 0.04f, 1, 0.5f), true, 0x80FF0137u},
        // Above 1 the curve is x^2.2 before the clamp.
        {ColorRGBA(1.5f, 0, 0, 1), true, 0xFF0000FFu},
        // A channel that is not a number (a stored colour can hold one) reads as 0.
        {ColorRGBA(NAN, 1, NAN, NAN), false, 0x0000FF00u},
        {ColorRGBA(NAN, 1, 0, 1), true, 0xFF00FF00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ConvertSpriteColor(c.color, c.linear)) << std::hex << c.expected;
}
} // namespace
