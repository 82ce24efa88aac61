// Immediate mesh draws: sub-mesh choice, the world matrix around the draw, and the
// devices that draw through their dynamic vertex buffer.

#include "Runtime/renderers/DrawUtil.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Hands out chunks in its own memory and records what is released and drawn.
class ChunkCountingBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit ChunkCountingBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    // The vectors are sized afresh for each request and keep their contents after the draw, so a
    // test can read what was written last.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        vertices.assign(size_t(vertexStride) * vertexCount, 0);
        indices.assign(size_t(indexStride) * indexCount, 0);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t vertexCount, uint32_t indexCount) override
    {
        released = {vertexCount, indexCount};
    }
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override { ++drawnChunks; }
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> released;
    int drawnChunks = 0;
};

// Records each draw's range and the world matrix it was drawn under.
class MeshDrawRecorder : public NullGfxDevice
{
public:
    // A start in bytes is halved to give an index, as the mesh's indices are 16 bits wide: byte 6
    // is index 3. Ranges are recorded one by one but the matrix once for each call, so three
    // sub-meshes drawn in three calls give three entries in both lists.
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange* ranges, int rangeCount,
        VertexDeclaration*, uint32_t) override
    {
        for (int i = 0; i < rangeCount; ++i)
            drawnIndexStarts.push_back(ranges[i].firstIndexByte / 2);
        drawnUnder.push_back(GetWorldMatrix().Get(0, 3));
    }
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(ChunkCountingBuffer, kMemGfxDevice)(*this); }
    // The cast holds because CreateDynamicVertexBuffer above makes this type.
    ChunkCountingBuffer& Chunks() { return *static_cast<ChunkCountingBuffer*>(GetDynamicVertexBuffer()); }
    int DrawnChunks() { return Chunks().drawnChunks; }
    // Lets a test choose the renderer id that decides which way DrawMeshRaw draws.
    void SetRendererId(GfxRendererId id) { m_Renderer = id; }

    std::vector<uint32_t> drawnIndexStarts;
    std::vector<float> drawnUnder;
};

class DrawUtilTest : public ::testing::Test
{
protected:
    // The recorder becomes the thread's device before the mesh is made. Vertices and the sub-mesh
    // count are set before the triangles, which refer to both. Vertex i has x equal to i, so a
    // position read back names its vertex.
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        // Three triangles, one sub-mesh each: sub-mesh i starts at index 3 i.
        mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        std::vector<Vector3f> positions;
        for (int i = 0; i < 9; ++i)
            positions.push_back(Vector3f(float(i), float(i % 3), 0));
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        mesh->SetSubMeshCount(3, false);
        for (uint32_t i = 0; i < 3; ++i)
        {
            const uint32_t indices[3] = {3 * i, 3 * i + 1, 3 * i + 2};
            mesh->SetTriangles(indices, 3, int(i), kPrimitiveTriangles, 0, 0);
        }
    }
    // The mesh is destroyed while the recorder is still current; the old device returns before the
    // recorder, a member, ends with the fixture.
    void TearDown() override
    {
        DestroyObjectImmediate(mesh);
        SetGfxDeviceForThread(m_OldDevice);
    }
    MeshDrawRecorder device;
    Mesh* mesh = nullptr;
    GfxDevice* m_OldDevice = nullptr;
};

// DrawMesh puts its matrix on the device for the draw and then restores the one it found; x
// translations of 5 and -2 tell the two apart.
TEST_F(DrawUtilTest, SubMeshesAreClampedAndTheWorldMatrixIsRestored)
{
    Matrix4x4f moved = Matrix4x4f::identity;
    moved.Get(0, 3) = 5.0f;
    Matrix4x4f before = Matrix4x4f::identity;
    before.Get(0, 3) = -2.0f;
    // Sub-mesh 7 is past the end and becomes the last one, 2, which starts at index 6; -1 draws
    // all three.
    struct Case
    {
        int32_t subMesh;
        std::vector<uint32_t> indexStarts;
    } cases[] = {{1, {3}}, {7, {6}}, {-1, {0, 3, 6}}};
    for (const Case& c : cases)
    {
        device.drawnIndexStarts.clear();
        device.drawnUnder.clear();
        // Set again for every case, so that a matrix left behind by one does not carry into the
        // next.
        device.SetWorldMatrix(before);
        DrawUtil::DrawMesh(kShaderChannelMaskVertex, *mesh, moved, c.subMesh);
        EXPECT_EQ(device.drawnIndexStarts, c.indexStarts) << c.subMesh;
        EXPECT_EQ(device.drawnUnder, std::vector<float>(c.indexStarts.size(), 5.0f)) << c.subMesh;
        EXPECT_EQ(device.GetWorldMatrix().Get(0, 3), -2.0f) << c.subMesh;
    }
    // At a position: the rotation-and-translation matrix.
    device.drawnUnder.clear();
    DrawUtil::DrawMeshAt(kShaderChannelMaskVertex, *mesh, Vector3f(3, 0, 0), Quaternionf::identity, 0);
    EXPECT_EQ(device.drawnUnder, std::vector<float>{3.0f});
}

TEST_F(DrawUtilTest, RawDrawsUseTheMeshBuffersOrTheDynamicBufferByDevice)
{
    // Expected buffer ranges and chunk draws for a renderer id: one way or the other is taken, and
    // the whole mesh goes out as a single draw.
    struct Case
    {
        GfxRendererId renderer;
        size_t bufferDraws;
        int chunkDraws;
    } cases[] = {{kGfxRendererOpenGLCore, 1, 0}, {18, 0, 1}};
    for (const Case& c : cases)
    {
        device.SetRendererId(c.renderer);
        device.drawnIndexStarts.clear();
        // The chunk counter runs on across the cases, so a difference is compared.
        const int chunksBefore = device.DrawnChunks();
        DrawUtil::VertexFormatDescriptor descriptor;
        descriptor.channels = kShaderChannelMaskVertex;
        DrawUtil::DrawMeshRaw(kShaderChannelMaskVertex, *mesh, descriptor);
        EXPECT_EQ(device.drawnIndexStarts.size(), c.bufferDraws) << c.renderer;
        EXPECT_EQ(device.DrawnChunks() - chunksBefore, c.chunkDraws) << c.renderer;
    }
    // The chunk holds the positions (12 bytes each) and the 16-bit indices.
    EXPECT_EQ(device.Chunks().released, (std::vector<uint32_t>{9, 9}));
    float x;
    // Vertex 4 starts at byte 48, and its x is 4.
    memcpy(&x, device.Chunks().vertices.data() + 12 * 4, sizeof(x));
    EXPECT_EQ(x, 4.0f);
    uint16_t index;
    // The ninth index, at byte 16, is the last of the third sub-mesh, so the chunk holds all
    // three.
    memcpy(&index, device.Chunks().indices.data() + 2 * 8, sizeof(index));
    EXPECT_EQ(index, 8);
    device.SetRendererId(kGfxRendererNull);
    // A mesh without indices draws nothing.
    device.drawnIndexStarts.clear();
    mesh->Clear(true);
    DrawUtil::VertexFormatDescriptor descriptor;
    DrawUtil::DrawMeshRaw(kShaderChannelMaskVertex, *mesh, descriptor);
    EXPECT_TRUE(device.drawnIndexStarts.empty());
}
} // namespace
