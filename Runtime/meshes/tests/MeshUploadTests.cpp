/*
 * Follows mesh data from the CPU records to the graphics device and on to the ranges and streams a
 * draw uses. The fixture installs a recording device that keeps the bytes of each buffer and
 * counts the calls, and the tests compare these with the mesh's own state. The device must be
 * current before the mesh is made and until it is deleted, so that its buffers are created and
 * dropped there. Other tests change the device's capabilities, draw through a rendering record
 * that holds references, or reload a mesh from a file.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Color.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/objects/Object.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Records what the mesh asks of the device: creations with their bytes, in-place
// updates, deletions and the shared records handed back.
class RecordingDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* data) override
    {
        GfxBuffer* buffer = NullGfxDevice::CreateBuffer(desc, data);
        ++creates;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // A buffer created without data gets an empty entry, so it can be told from one that was
        // filled.
        contents[buffer] = bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + desc.size) : std::vector<uint8_t>();
        return buffer;
    }
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) override
    {
        ++updates;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // The update replaces the whole recorded content, so the bytes kept afterwards are exactly
        // those of the last call.
        contents[buffer].assign(bytes, bytes + size);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        // A null buffer is passed on but not counted, so the counter gives the number of real
        // buffers dropped.
        if (buffer != nullptr)
            ++deletes;
        // The entry goes before the base class disposes of the buffer, so the map does not keep a
        // key for a buffer that no longer exists.
        contents.erase(buffer);
        NullGfxDevice::DeleteBuffer(buffer);
    }
    GfxBuffer* GetDefaultVertexBuffer(int, int vertexCount) override
    {
        // Kept so a test can check how many vertices the default stream was asked to cover; -1
        // means it was never asked.
        defaultVertexCount = vertexCount;
        return &defaultBuffer;
    }
    // Counts the hand-back and does nothing to the record itself.
    void ReleaseSharedMeshData(GfxCountedRecord*) override { ++sharedReleases; }
    // Stages outside the table read as inactive instead of indexing past its eight entries.
    bool IsShaderActive(int stage) const override { return stage >= 0 && stage < 8 && activeStages[stage]; }

    int creates = 0;
    int updates = 0;
    int deletes = 0;
    int sharedReleases = 0;
    int defaultVertexCount = -1;
    bool activeStages[8] = {};
    std::map<GfxBuffer*, std::vector<uint8_t>> contents;
    NullGfxBuffer defaultBuffer{GfxBufferDesc()};
};

class MeshUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        // The capabilities are shared beyond this fixture, so the old mask is kept and put back in
        // TearDown.
        m_OldMask = GetGraphicsCaps().vertexChannelMask;
        GetGraphicsCaps().vertexChannelMask = 0x86;
        mesh = NewMeshTestObject<Mesh>();
    }
    void TearDown() override
    {
        // The mesh goes first, while the recording device is still the thread's device, so the
        // buffers it drops are dropped on the device that made them.
        DeleteObject(mesh);
        GetGraphicsCaps().vertexChannelMask = m_OldMask;
        SetGfxDeviceForThread(m_OldDevice);
        // Carries out the deletes queued so far while the fixture's device, a member, still
        // exists.
        ProcessDeferredDeletes();
    }

    // Sets new positions and the same six indices, which marks both as changed even when the
    // values are equal. Another vertex count changes the size of the vertex stream only: the
    // indices stay at 12 bytes. It returns void because ASSERT_TRUE needs that, and a failed
    // assertion leaves this helper, not the test that called it.
    void MakeQuad(uint32_t vertexCount = 4)
    {
        std::vector<Vector3f> positions;
        for (uint32_t i = 0; i < vertexCount; ++i)
            positions.push_back(Vector3f(float(i), 1, 0));
        mesh->SetVertices(positions.data(), vertexCount);
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    }

    std::vector<uint16_t> IndexBufferContents()
    {
        // Looking up a buffer that was never recorded adds an empty entry, so the result is then
        // an empty list rather than an error.
        const std::vector<uint8_t>& bytes = device.contents[mesh->GetGPUBuffers().GetIndexBuffer()];
        // Two bytes an index, so this reads meshes with the 16-bit index format only.
        std::vector<uint16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    RecordingDevice device;
    Mesh* mesh = nullptr;

private:
    GfxDevice* m_OldDevice = nullptr;
    uint32_t m_OldMask = 0;
};
}

TEST_F(MeshUploadTest, QuadsGetATriangleListCopyAfterTheirOwnIndices)
{
    std::vector<Vector3f> positions(8, Vector3f(1, 2, 3));
    mesh->SetVertices(positions.data(), 8);
    const uint16_t quads[] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(mesh->SetTriangles(quads, 8, 0, kPrimitiveQuads, Mesh::kSource16Bit, 0));
    mesh->CreateGPUMesh();

    // The eight original indices come first. Each quad a, b, c, d then adds a, b, c and a, c, d,
    // so 4, 5, 6, 7 gives 4, 5, 6, 4, 6, 7.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), IndexBufferContents());
    const DrawBuffersRange asTriangles = mesh->GetSubMeshDrawRange(0, false);
    EXPECT_EQ(uint32_t(kPrimitiveTriangles), asTriangles.topology);
    // The list starts right after the original indices, 8 of 2 bytes each, and holds two quads of
    // six indices.
    EXPECT_EQ(16u, asTriangles.firstIndexByte);
    EXPECT_EQ(12u, asTriangles.indexCount);
    EXPECT_EQ(8u, asTriangles.vertexCount);
    // Devices that want strips as triangles draw quads natively.
    EXPECT_EQ(uint32_t(kPrimitiveQuads), mesh->GetSubMeshDrawRange(0, true).topology);
    EXPECT_EQ(1, device.sharedReleases);
    // The upload clears both flags; that is how the next CreateGPUMesh knows it has nothing to do.
    EXPECT_EQ(0, mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged));
}

TEST_F(MeshUploadTest, StripsSkipDegenerateTrianglesAndAlternateWinding)
{
    // All positions are equal on purpose: a triangle counts as degenerate by its repeated indices,
    // not by where its vertices lie.
    std::vector<Vector3f> positions(4, Vector3f(0, 0, 0));
    mesh->SetVertices(positions.data(), 4);
    const uint16_t strip[] = {0, 1, 2, 3, 3, 3};
    ASSERT_TRUE(mesh->SetTriangles(strip, 6, 0, kPrimitiveTriangleStrip, Mesh::kSource16Bit, 0));
    mesh->CreateGPUMesh();
    // Position 0 gives 0, 1, 2. Position 1 is odd, so 1, 2, 3 is turned to 2, 1, 3 to keep its
    // facing. Positions 2 and 3 repeat index 3 and add nothing, which leaves six indices after the
    // strip's own 12 bytes.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 3, 3, 0, 1, 2, 2, 1, 3}), IndexBufferContents());
    const DrawBuffersRange range = mesh->GetSubMeshDrawRange(0, true);
    EXPECT_EQ(12u, range.firstIndexByte);
    EXPECT_EQ(6u, range.indexCount);
    // Without the flag the strip is drawn from its own indices, the reverse of what happens to
    // quads.
    EXPECT_EQ(uint32_t(kPrimitiveTriangleStrip), mesh->GetSubMeshDrawRange(0, false).topology);
}

// A quad or strip submesh cut down to fewer indices than one quad or triangle draws
// nothing, rather than the triangle list of its earlier indices, which the new index
// buffer no longer holds.
TEST_F(MeshUploadTest, ASubmeshCutBelowOneQuadOrTriangleDrawsNothingAfterTheNextUpload)
{
    struct Case
    {
        int topology;
        std::vector<uint16_t> before;
        std::vector<uint16_t> after;
    };
    const Case cases[] = {
        {kPrimitiveQuads, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}},
        {kPrimitiveTriangleStrip, {0, 1, 2, 3, 4, 5}, {0, 1}},
    };
    std::vector<Vector3f> positions(8, Vector3f(1, 2, 3));
    mesh->SetVertices(positions.data(), 8);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(mesh->SetTriangles(c.before.data(), uint32_t(c.before.size()), 0, c.topology, Mesh::kSource16Bit, 0));
        mesh->CreateGPUMesh();
        // The flag is chosen to select the triangle list: quads use it when the flag is false,
        // strips when it is true. The list must not be empty here, or the second half would prove
        // nothing.
        ASSERT_NE(0u, mesh->GetSubMeshDrawRange(0, c.topology == kPrimitiveTriangleStrip).indexCount);

        ASSERT_TRUE(mesh->SetTriangles(c.after.data(), uint32_t(c.after.size()), 0, c.topology, Mesh::kSource16Bit, 0));
        mesh->CreateGPUMesh();
        const DrawBuffersRange range = mesh->GetSubMeshDrawRange(0, c.topology == kPrimitiveTriangleStrip);
        // The topology is still triangles, so the draw stays on the list path with a count of zero
        // and does not fall back to the leftover indices.
        EXPECT_EQ(uint32_t(kPrimitiveTriangles), range.topology) << c.topology;
        EXPECT_EQ(0u, range.indexCount) << c.topology;
        // An empty range may start at the very end of the buffer but not past it. The helper
        // returns 16-bit indices, so its size is doubled to get bytes.
        EXPECT_LE(range.firstIndexByte, IndexBufferContents().size() * 2) << c.topology;
    }
}

TEST_F(MeshUploadTest, StaticBuffersAreRecreatedAndDynamicOnesUpdatedInPlace)
{
    MakeQuad();
    mesh->CreateGPUMesh();
    EXPECT_EQ(2, device.creates); // one stream, one index buffer
    mesh->CreateGPUMesh();
    EXPECT_EQ(2, device.creates); // nothing changed

    // The same values set again still count as a change. Static buffers are then replaced, not
    // written to: two more creations and two deletions.
    MakeQuad();
    mesh->CreateGPUMesh();
    EXPECT_EQ(4, device.creates);
    EXPECT_EQ(2, device.deletes);
    EXPECT_EQ(0, device.updates);

    // Turning dynamic is enough to have both buffers made again, although no vertex or index was
    // touched.
    mesh->MarkDynamic();
    mesh->CreateGPUMesh();
    EXPECT_EQ(6, device.creates); // recreated as dynamic
    EXPECT_EQ(1, mesh->GetGPUBuffers().GetIndexBuffer()->GetDesc().usage);
    GfxBuffer* index = mesh->GetGPUBuffers().GetIndexBuffer();
    GfxBuffer* stream = mesh->GetGPUBuffers().GetVertexStream(0).buffer;

    MakeQuad();
    mesh->CreateGPUMesh();
    // Same sizes and still dynamic, so both buffers are written in place and their pointers, taken
    // above, remain valid.
    EXPECT_EQ(6, device.creates);
    EXPECT_EQ(2, device.updates);
    EXPECT_EQ(index, mesh->GetGPUBuffers().GetIndexBuffer());
    EXPECT_EQ(stream, mesh->GetGPUBuffers().GetVertexStream(0).buffer);

    // A different size no longer matches: recreated.
    MakeQuad(6);
    mesh->CreateGPUMesh();
    // Six positions need 72 bytes instead of 48, so the vertex stream is made again, the seventh
    // creation. The indices still take 12 bytes, so their buffer is updated in place, the third
    // update.
    EXPECT_EQ(7, device.creates);
    EXPECT_EQ(3, device.updates);
}

TEST_F(MeshUploadTest, AbnormalBoundsClearTheMeshOnceWithoutBuffers)
{
    struct Case
    {
        Vector3f centre;
        Vector3f extent;
        bool refused;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Only a centre that is infinite or not a number is refused. An infinite extent goes through
    // and uploads as usual.
    const Case cases[] = {
        {Vector3f(inf, 0, 0), Vector3f(1, 1, 1), true},
        {Vector3f(0, std::nanf(""), 0), Vector3f(1, 1, 1), true},
        {Vector3f(0, 0, 0), Vector3f(inf, 1, 1), false},
    };
    for (const Case& c : cases)
    {
        // Fills the mesh again, since a refused round leaves it empty.
        MakeQuad();
        // Set after the vertices and triangles, so that these bounds are the ones the upload sees.
        mesh->SetBounds(AABB(c.centre, c.extent));
        const int creates = device.creates;
        MeshLogCapture log;
        mesh->CreateGPUMesh();
        // The text has to match the logged message letter for letter, its odd spelling included.
        EXPECT_EQ(c.refused ? 1 : 0, log.Count("abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity or NANs)"));
        if (c.refused)
        {
            // A refused mesh is emptied before it gets any buffer: no vertices, one submesh
            // without indices, and bounds back at zero.
            EXPECT_EQ(creates, device.creates);
            EXPECT_EQ(0u, mesh->GetVertexCount());
            EXPECT_EQ(1, mesh->GetSubMeshCount());
            EXPECT_EQ(0u, mesh->GetSubMesh(0).indexCount);
            EXPECT_EQ(0.0f, mesh->GetLocalAABB().m_Center.x);
            EXPECT_EQ(0.0f, mesh->GetLocalAABB().m_Extent.x);
        }
        else
            EXPECT_EQ(creates + 2, device.creates);
    }
}

TEST_F(MeshUploadTest, UploadDropsTheCpuCopyOfUnreadableMeshesUnlessKeptOrSkinned)
{
    struct Case
    {
        bool keepIndices;
        bool skinned;
        bool vertexBytes;
        uint32_t indexCount;
    };
    // With neither option both copies go. Keeping the indices saves the six indices but not the
    // vertex bytes. Bone weights save both, as skinning reads the vertices on the CPU side.
    const Case cases[] = {{false, false, false, 0}, {true, false, false, 6}, {false, true, true, 6}};
    for (const Case& c : cases)
    {
        Mesh* m = NewMeshTestObject<Mesh>();
        // MakeQuad works on the fixture's mesh, so a new one takes its place for the round. The
        // second swap puts the old one back before the delete, which leaves TearDown with the mesh
        // it expects.
        std::swap(m, mesh);
        MakeQuad();
        if (c.skinned)
        {
            std::vector<BoneWeights4> weights(4);
            for (BoneWeights4& w : weights)
                w.weight[0] = 1;
            ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), 4));
        }
        mesh->SetKeepIndices(c.keepIndices);
        mesh->UploadMeshData(true);
        EXPECT_FALSE(mesh->IsReadable());
        EXPECT_NE(nullptr, mesh->GetGPUBuffers().GetVertexStream(0).buffer);
        EXPECT_EQ(c.vertexBytes, mesh->GetVertexData().GetDataPtr() != nullptr);
        // The vertex count outlives the bytes, so a count above zero does not mean there is data
        // to read.
        EXPECT_EQ(4u, mesh->GetVertexCount());
        EXPECT_EQ(c.indexCount, mesh->GetTotalIndexCount());
        EXPECT_EQ(1, mesh->GetSubMeshCount());
        std::swap(m, mesh);
        DeleteObject(m);
    }
}

TEST_F(MeshUploadTest, DrawBuffersGatherStreamsDefaultsAndCapAtFour)
{
    MeshBuffers empty;
    // A count left from earlier use, to show that a call that fails resets it and does not leave
    // old streams in place.
    empty.streamCount = 2;
    EXPECT_FALSE(mesh->GetMeshBuffers(empty, kShaderChannelMaskVertex, nullptr, false));
    EXPECT_EQ(0, empty.streamCount);

    MakeQuad();
    MeshBuffers buffers;
    // A position-only mesh asked for normals gets the default stream for its vertices.
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, kShaderChannelMaskVertex | kShaderChannelMaskNormal, nullptr, false));
    EXPECT_EQ(mesh->GetGPUBuffers().GetIndexBuffer(), buffers.indexBuffer);
    // One stream is the mesh's own and the second stands for the missing normals.
    ASSERT_EQ(2, buffers.streamCount);
    EXPECT_EQ(mesh->GetGPUBuffers().GetVertexStream(0).buffer, buffers.streams[0].buffer);
    // Positions alone: three floats of four bytes.
    EXPECT_EQ(12u, buffers.streams[0].stride);
    EXPECT_EQ(&device.defaultBuffer, buffers.streams[1].buffer);
    EXPECT_EQ(4, device.defaultVertexCount);

    MeshBuffers full;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(full.AppendStream(&device.defaultBuffer, 4));
    // The fifth stream is refused and the count stays at four, so the caller has to look at the
    // result.
    EXPECT_FALSE(full.AppendStream(&device.defaultBuffer, 4));
    EXPECT_EQ(4, full.streamCount);
}

TEST_F(MeshUploadTest, RenderingDataPinsTheRecordsAndDrawsTheLastSubmeshPastTheEnd)
{
    MakeQuad();
    mesh->CreateGPUMesh();
    // The rendering data is given only a pointer to this buffer, so it has to stay alive for as
    // long as the draw buffers are gathered.
    GfxBuffer deformed{GfxBufferDesc()};
    MeshRenderingData data;
    data.Init(*mesh, nullptr, 7, &deformed, nullptr);
    // Init adds one reference to each of the two records on top of the mesh's own.
    EXPECT_EQ(2, mesh->GetSharedMeshData().GetRefCount());
    EXPECT_EQ(2, mesh->GetGPUBuffers().GetRefCount());
    EXPECT_EQ(7, data.rendererInstanceID);

    MeshBuffers buffers;
    DrawBuffersRange range;
    // The mesh has one submesh, so index 5 is brought down to the last one, whose six indices are
    // checked below.
    ASSERT_TRUE(data.GetMeshBuffers(kShaderChannelMaskVertex, 5, buffers, range, false));
    // The deformed buffer takes the place of the mesh's own first stream.
    EXPECT_EQ(&deformed, buffers.streams[0].buffer);
    EXPECT_EQ(6u, range.indexCount);
    EXPECT_EQ(4u, range.vertexCount);

    // Edits after Init leave the pinned records as they were.
    MakeQuad(6);
    mesh->CreateGPUMesh();
    EXPECT_EQ(4u, data.sharedMeshData->m_VertexData.GetVertexCount());
    data.Release();
    // The edit moved the mesh to new records of its own, so both counts are back at one. The old
    // ones were held by the rendering data until the release.
    EXPECT_EQ(1, mesh->GetSharedMeshData().GetRefCount());
    EXPECT_EQ(1, mesh->GetGPUBuffers().GetRefCount());
}

TEST_F(MeshUploadTest, SkinBufferIsMadeOnceUntilTheNextUpload)
{
    MakeQuad();
    std::vector<BoneWeights4> weights(4);
    for (BoneWeights4& w : weights)
    {
        w.weight[0] = 0.5f;
        w.weight[1] = 0.5f;
        w.boneIndex[1] = 1;
    }
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), 4));
    GfxBuffer* buffer = mesh->GetSkinBuffer(2);
    ASSERT_NE(nullptr, buffer);
    // Four vertices of 16 bytes: two weights and two bone indices each.
    EXPECT_EQ(64u, buffer->GetDesc().size);
    // The second request returns the buffer made by the first instead of making another.
    EXPECT_EQ(buffer, mesh->GetSkinBuffer(2));
    mesh->CreateGPUMesh();
    // Three bones a vertex gives no buffer, so callers have to expect null for such a count.
    EXPECT_EQ(nullptr, mesh->GetSkinBuffer(3));
}

TEST_F(MeshUploadTest, AwakeUploadsAndReloadUploadsAgain)
{
    MakeQuad();
    mesh->Awake(4);
    // The vertex stream and the index buffer, both made by Awake without a call to CreateGPUMesh.
    EXPECT_EQ(2, device.creates);
    mesh->ReloadGPUData();
    // A reload makes both again although no data changed, here from the CPU copy that the mesh
    // still has.
    EXPECT_EQ(4, device.creates);
}

TEST_F(MeshUploadTest, FormatsTheDeviceCannotReadBecomeFloatsBeforeTheUpload)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The old values are put back straight after the upload, as other tests read the same
    // capabilities.
    const uint32_t oldHalf = caps.vertexFormatDimensions[kChannelFormatFloat16];
    const uint32_t oldSNorm = caps.vertexFormatDimensions[kChannelFormatSNorm8];
    // Bit n - 1 stands for n components, so bit 3 alone allows four and refuses the two that the
    // UVs use.
    caps.vertexFormatDimensions[kChannelFormatFloat16] = 1u << 3; // only 4 components
    caps.vertexFormatDimensions[kChannelFormatSNorm8] = 0;
    MakeQuad();
    const float uvs[] = {0.5f, 0.25f, 1, 0, 1, 1, 0, 1};
    mesh->SetUVs(0, uvs, 2, 4);
    // Half floats with two components are refused now, so this channel has to become two floats.
    // The tangents below use four and may stay as they are, while the normals use a format that is
    // refused at any size.
    mesh->AddChannelWithFormat(kShaderChannelTexCoord0, kChannelFormatFloat16, 2);
    mesh->AddChannelWithFormat(kShaderChannelTangent, kChannelFormatFloat16, 4);
    mesh->AddChannelWithFormat(kShaderChannelNormal, kChannelFormatSNorm8, 4);
    mesh->UploadMeshData(false);
    caps.vertexFormatDimensions[kChannelFormatFloat16] = oldHalf;
    caps.vertexFormatDimensions[kChannelFormatSNorm8] = oldSNorm;

    const ChannelLayout& layout = mesh->GetVertexData().GetChannelLayout();
    EXPECT_EQ(kChannelFormatFloat, layout.channels[kShaderChannelTexCoord0].format);
    EXPECT_EQ(2, layout.channels[kShaderChannelTexCoord0].dimension);
    EXPECT_EQ(kChannelFormatFloat, layout.channels[kShaderChannelNormal].format);
    EXPECT_EQ(3, layout.channels[kShaderChannelNormal].dimension); // normals as three floats
    EXPECT_EQ(kChannelFormatFloat16, layout.channels[kShaderChannelTangent].format);
    float back[8];
    mesh->GetUVs(0, back, 2);
    // Both values are exact as half floats, so the way there and back loses nothing and an exact
    // comparison holds.
    EXPECT_EQ(0.5f, back[0]);
    EXPECT_EQ(0.25f, back[1]);
    // The uploaded stream is the converted one.
    const std::vector<uint8_t>& stream = device.contents[mesh->GetGPUBuffers().GetVertexStream(0).buffer];
    // The stride is read after the conversion. Equal sizes for the four vertices show that the
    // channels were converted before the bytes went to the device.
    EXPECT_EQ(size_t(mesh->GetVertexData().GetStream(0).stride) * 4, stream.size());

    // A mesh whose vertices went after its upload has nothing left to convert.
    const ColorRGBA32 white[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    mesh->SetColors32(white, 4);
    mesh->UploadMeshData(true);
    ASSERT_EQ(nullptr, mesh->GetVertexData().GetDataPtr());
    const uint32_t oldColor = caps.vertexFormatDimensions[kChannelFormatColor];
    // The colour format now counts as unreadable, which would call for a conversion if the mesh
    // still had bytes.
    caps.vertexFormatDimensions[kChannelFormatColor] = 0;
    mesh->UploadMeshData(false);
    caps.vertexFormatDimensions[kChannelFormatColor] = oldColor;
    // No data was made up for the lost bytes, and the channel keeps the format it had when it was
    // uploaded.
    EXPECT_EQ(nullptr, mesh->GetVertexData().GetDataPtr());
    EXPECT_EQ(kChannelFormatColor, mesh->GetVertexData().GetChannel(kShaderChannelColor).format);
}

TEST_F(MeshUploadTest, TriangleListsOfStripsSkipEveryDegeneratePosition)
{
    // Calls the conversion directly on hand-made submeshes, without a mesh. The three submeshes
    // share one index array, and each conversion appends to its end.
    dynamic_array<SubMesh> submeshes;
    SubMesh strip;
    strip.topology = kPrimitiveTriangleStrip;
    // Its indices are 0, 1, 1, 2, so both triangles, 0, 1, 1 and 1, 1, 2, repeat an index and are
    // skipped.
    strip.indexCount = 4;
    submeshes.push_back(strip);
    // Byte 8 is index 4, where the ordinary strip 0, 1, 2, 3 begins.
    strip.firstByte = 8;
    submeshes.push_back(strip);
    SubMesh quads;
    quads.topology = kPrimitiveQuads;
    quads.firstByte = 16;
    quads.indexCount = 3; // too short for a quad: left as it is
    submeshes.push_back(quads);
    const uint16_t indices[] = {0, 1, 1, 2, 0, 1, 2, 3, 4, 5, 6};
    dynamic_array<uint8_t> copy(kMemTempAlloc);
    copy.assign(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + sizeof(indices));
    // The last argument is the size of an index in bytes.
    TriangulateSubMeshesForGPU(submeshes, copy, 2);
    EXPECT_EQ(0u, submeshes[0].triangleListIndexCount);
    // The eleven original indices take 22 bytes. The first strip adds nothing but still records
    // that end as its start, and so the second strip's list begins at the same byte.
    EXPECT_EQ(22u, submeshes[0].triangleListFirstByte);
    EXPECT_EQ(22u, submeshes[1].triangleListFirstByte);
    ASSERT_EQ(6u, submeshes[1].triangleListIndexCount);
    EXPECT_EQ(0u, submeshes[2].triangleListIndexCount);
    uint16_t appended[6];
    // The second strip alone adds six indices, 12 bytes, which makes 34 in all.
    ASSERT_EQ(sizeof(indices) + sizeof(appended), copy.size());
    std::memcpy(appended, copy.data() + 22, sizeof(appended));
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), std::vector<uint16_t>(appended, appended + 6));
}

TEST_F(MeshUploadTest, ReloadOfAMeshWithoutItsCPUCopyReadsItAgainFromItsFile)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char folder[] = "/tmp/quarn-mesh-reload-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/one.assets";
    // Notes which services this test has to start itself. Only those are destroyed at the end, in
    // reverse order, so services that were already running stay up.
    const bool ownFiles = !VirtualFileSystemExists();
    const bool ownReader = GetAsyncReadManager() == nullptr;
    const bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    if (ownFiles)
        CreateVirtualFileSystem();
    if (ownReader)
        CreateAsyncReadManager();
    if (ownManager)
        CreateStoredObjectManager();

    MakeQuad();
    // Set before writing, so that the mesh read back is unreadable too and drops its CPU copy
    // after its upload.
    mesh->SetIsReadable(false);
    {
        SerializedFileWriteSettings settings;
        SerializedFileWriter writer(settings);
        // The local ID 1 has to match the one used to look the object up below.
        writer.AddObject(1, *mesh);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    }
    const int32_t id = GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(EngineString(path.c_str()), 1);
    // Following the pointer is what loads the object from the file.
    Mesh* loaded = PPtr<Mesh>(id).Get();
    ASSERT_NE(nullptr, loaded);
    // The load's Awake uploaded the mesh and let the CPU copy go.
    EXPECT_EQ(nullptr, loaded->GetVertexData().GetDataPtr());
    // Taken after the load, so the check below counts only the buffers made by the reload.
    const int creates = device.creates;

    // There are no CPU bytes to upload from, so the data has to come from the file again; the file
    // and the services must still be there at this point.
    loaded->ReloadGPUData();
    EXPECT_EQ(creates + 2, device.creates) << "index and vertex buffers made again from the file's data";
    EXPECT_EQ(0, loaded->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged));

    // Deleted before the stored object manager that loaded it is taken down.
    DeleteObject(loaded);
    if (ownManager)
        DestroyStoredObjectManager();
    if (ownReader)
        DestroyAsyncReadManager();
    if (ownFiles)
        DestroyVirtualFileSystem();
    // The file goes first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(MeshUploadTest, RenderingDataDrawsStripsAsTrianglesOnlyUnderTessellationAndQuadsOtherwise)
{
    std::vector<Vector3f> positions(8, Vector3f(1, 2, 3));
    mesh->SetVertices(positions.data(), 8);
    mesh->SetSubMeshCount(2, false);
    const uint16_t quads[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint16_t strip[] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(quads, 8, 0, kPrimitiveQuads, Mesh::kSource16Bit, 0));
    ASSERT_TRUE(mesh->SetTriangles(strip, 4, 1, kPrimitiveTriangleStrip, Mesh::kSource16Bit, 0));
    mesh->CreateGPUMesh();
    // Copied after the upload, because that is when the triangle list offsets are filled in.
    const SubMesh quadSubMesh = mesh->GetSubMesh(0);
    const SubMesh stripSubMesh = mesh->GetSubMesh(1);
    MeshRenderingData data;
    data.Init(*mesh, nullptr, 0, nullptr, nullptr);

    struct Case
    {
        const char* name;
        int activeStage; // -1: none
        int subMesh;
        uint32_t topology;
        bool converted;
    };
    // Either tessellation stage alone is enough to switch. Under it strips use their triangle list
    // and quads their own indices; without it the two are the other way round.
    const Case cases[] = {
        {"quads, no tessellation", -1, 0, kPrimitiveTriangles, true},
        {"strip, no tessellation", -1, 1, kPrimitiveTriangleStrip, false},
        {"quads, hull program", 4, 0, kPrimitiveQuads, false},
        {"strip, hull program", 4, 1, kPrimitiveTriangles, true},
        {"strip, domain program", 5, 1, kPrimitiveTriangles, true},
        {"quads, domain program", 5, 0, kPrimitiveQuads, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears what the previous case switched on, so that at most one stage is active.
        for (bool& stage : device.activeStages)
            stage = false;
        if (c.activeStage >= 0)
            device.activeStages[c.activeStage] = true;
        MeshBuffers buffers;
        DrawBuffersRange range;
        ASSERT_TRUE(data.GetMeshBuffers(kShaderChannelMaskVertex, c.subMesh, buffers, range, false));
        const SubMesh& sm = c.subMesh == 0 ? quadSubMesh : stripSubMesh;
        EXPECT_EQ(c.topology, range.topology);
        // The start and count must come from the same choice. For the quads that is 8 indices of
        // their own or 12 in the list, for the strip 4 or 6.
        EXPECT_EQ(c.converted ? sm.triangleListFirstByte : sm.firstByte, range.firstIndexByte);
        EXPECT_EQ(c.converted ? sm.triangleListIndexCount : sm.indexCount, range.indexCount);
        EXPECT_EQ(sm.vertexCount, range.vertexCount);
    }
    // Drops the references before TearDown deletes the mesh.
    data.Release();
}
