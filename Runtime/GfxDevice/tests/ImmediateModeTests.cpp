// Immediate-mode drawing: chunking of long primitives, strip continuity, the
// material-pass check and the per-vertex state.

#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A dynamic vertex buffer in plain memory that keeps every drawn chunk's vertices.
class RecordingVBO : public DynamicVertexBuffer
{
public:
    // Hands out the one block of memory, zeroed, sized as stride times count in floats. The next
    // call reuses it, so a chunk's vertices are valid only until then and DrawChunk has to copy
    // them.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t, uint32_t, int, ChunkHandle& out) override
    {
        if (refuse)
            return false;
        m_Memory.assign(size_t(vertexStride) * vertexCount / sizeof(float), 0.0f);
        out.vertexData = m_Memory.data();
        out.id = 1;
        ++chunks;
        return true;
    }
    // DrawChunk takes its vertex count from here, so a chunk must be released before it is drawn.
    void ReleaseChunk(ChunkHandle&, uint32_t verticesWritten, uint32_t) override { m_Released = verticesWritten; }
    void DrawChunk(const ChunkHandle& chunk, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override
    {
        const auto* vertices = static_cast<const ImmediateModeRenderer::Vertex*>(chunk.vertexData);
        draws.emplace_back(vertices, vertices + m_Released);
    }

    bool refuse = false;
    int chunks = 0;
    std::vector<std::vector<ImmediateModeRenderer::Vertex>> draws;

protected:
    // These hooks have nothing to give: the memory comes from GetChunk above.
    void* AllocateVertexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void* AllocateIndexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int, uint32_t, uint32_t) override {}
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    std::vector<float> m_Memory;
    uint32_t m_Released = 0;
};

class ImmediateDevice : public NullGfxDevice
{
public:
    // The members are constructed before this body runs, so the buffer's address is already good.
    ImmediateDevice() { m_DynamicVBO = &vbo; }
    // The buffer is a member: the device must not delete it.
    ~ImmediateDevice() override { m_DynamicVBO = nullptr; }
    // Stage 1 is the one the renderer's material-pass check depends on; clearing vertexProgram
    // plays a missing pass.
    bool IsShaderActive(int stage) const override { return stage == 1 && vertexProgram; }
    // Counts the requests, so a test can tell a kept declaration from one that was asked for
    // again.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout&) override
    {
        ++declarations;
        return &declaration;
    }
    VertexDeclaration declaration;
    RecordingVBO vbo;
    bool vertexProgram = true;
    int declarations = 0;
};
} // namespace

// A chunk holds 768 vertices. Of 1000, the triangle strip draws 768 and then the remaining 232
// plus two repeated ones, 234. Separate triangles need no repeat, because 768 is 256 whole
// triangles. Each case gets a fresh device, so the recorded draws do not mix.
TEST(ImmediateModeTest, LongPrimitivesAreDrawnInChunksAndStripsStayJoined)
{
    struct Case
    {
        int32_t topology;
        std::vector<size_t> drawn;
    };
    const Case cases[] = {
        {ImmediateModeRenderer::kTriangleStrip, {768, 234}},
        {ImmediateModeRenderer::kTriangles, {768, 232}},
        {ImmediateModeRenderer::kLineStrip, {768, 232}},
    };
    for (const Case& c : cases)
    {
        ImmediateDevice device;
        device.ImmediateBegin(c.topology);
        // The index goes into x, so a drawn vertex tells which submitted one it was.
        for (int i = 0; i < 1000; ++i)
            device.ImmediateVertex(float(i), 0.0f, 0.0f);
        EXPECT_TRUE(device.ImmediateEnd());
        std::vector<size_t> drawn;
        for (const auto& draw : device.vbo.draws)
            drawn.push_back(draw.size());
        EXPECT_EQ(c.drawn, drawn) << c.topology;
        if (c.topology == ImmediateModeRenderer::kTriangleStrip)
        {
            // The second strip starts with the first one's last two vertices: no
            // triangle is lost at the seam.
            ASSERT_EQ(2u, device.vbo.draws.size());
            // The first strip makes 766 triangles and the second 232, together the 998 of an
            // unbroken strip of 1000. Starting the second at vertex 766, an even number, also
            // keeps the winding of its triangles.
            EXPECT_EQ(766.0f, device.vbo.draws[1][0].position[0]);
            EXPECT_EQ(767.0f, device.vbo.draws[1][1].position[0]);
            EXPECT_EQ(999.0f, device.vbo.draws[1].back().position[0]);
        }
    }
}

TEST(ImmediateModeTest, EndingWithoutAMaterialPassIsReportedEachTime)
{
    ImmediateDevice device;
    // Without an active vertex program the device looks as if no material pass had been set.
    device.vertexProgram = false;
    LogCapture log;
    for (int round = 0; round < 2; ++round)
    {
        device.ImmediateBegin(ImmediateModeRenderer::kTriangles);
        for (int i = 0; i < 3; ++i)
            device.ImmediateVertex(0, 0, 0);
        device.ImmediateEnd();
    }
    // Two rounds, two messages: the report is not limited to the first time, and the failed
    // primitive is closed so that the next begin starts afresh.
    EXPECT_EQ(2u, log.CountMessages("GL.End requires material.SetPass before!"));
    EXPECT_TRUE(device.vbo.draws.empty());
    // Ending with nothing open does nothing.
    EXPECT_FALSE(device.ImmediateEnd());
    EXPECT_EQ(2u, log.CountMessages("GL.End requires material.SetPass before!"));
}

TEST(ImmediateModeTest, VertexStateBeginTwiceEmptyPrimitivesAndRefusedChunks)
{
    ImmediateDevice device;
    device.ImmediateBegin(ImmediateModeRenderer::kLines);
    // Colour, normal and texture coordinates are current state that ImmediateVertex copies into
    // the vertex; they have to be set before it.
    device.ImmediateColor(0.5f, 0.25f, 0.125f, 1.0f);
    device.ImmediateTexCoordAll(1, 2, 3);
    device.ImmediateTexCoord(4, 9, 9, 9);
    // Unit 1 is written after the call for all units, so it overrides that value; unit 3 keeps the
    // common one, as checked below.
    device.ImmediateTexCoord(1, 7, 8, 9);
    device.ImmediateNormal(0, 1, 0);
    device.ImmediateVertex(1, 2, 3);
    // A second begin keeps the open primitive.
    device.ImmediateBegin(ImmediateModeRenderer::kPoints);
    device.ImmediateVertex(4, 5, 6);
    device.ImmediateEnd();
    ASSERT_EQ(1u, device.vbo.draws.size());
    const auto& drawn = device.vbo.draws[0];
    // Both vertices are in one draw: the second begin neither dropped the first vertex nor split
    // the primitive.
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ(0.25f, drawn[0].color[1]);
    EXPECT_EQ(3.0f, drawn[0].texCoords[3][2]);
    EXPECT_EQ(8.0f, drawn[0].texCoords[1][1]);
    EXPECT_EQ(1.0f, drawn[0].normal[1]);
    EXPECT_EQ(6.0f, drawn[1].position[2]);

    // A new primitive starts from white; an empty one draws nothing.
    device.ImmediateBegin(ImmediateModeRenderer::kPoints);
    device.ImmediateEnd();
    EXPECT_EQ(1u, device.vbo.draws.size());
    device.ImmediateBegin(ImmediateModeRenderer::kPoints);
    device.ImmediateVertex(0, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(2u, device.vbo.draws.size());
    // Green was 0.25 in the first primitive; 1 here shows the colour was reset.
    EXPECT_EQ(1.0f, device.vbo.draws[1][0].color[1]);

    // A refused chunk drops the primitive silently.
    device.vbo.refuse = true;
    LogCapture log;
    device.ImmediateBegin(ImmediateModeRenderer::kPoints);
    device.ImmediateVertex(0, 0, 0);
    EXPECT_FALSE(device.ImmediateEnd());
    EXPECT_EQ(2u, device.vbo.draws.size());
    EXPECT_TRUE(log.Messages().empty());
}

// The device's shared clean-up takes the renderer and its vertex declaration with it:
// an open primitive is gone, and the next one builds its declaration anew.
TEST(ImmediateModeTest, TheSharedCleanUpTakesTheRendererAndItsDeclaration)
{
    ImmediateDevice device;
    device.ImmediateBegin(ImmediateModeRenderer::kTriangles, -1);
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex(float(i), 0, 0);
    EXPECT_TRUE(device.ImmediateEnd());
    // One request for the whole primitive, not one per vertex.
    EXPECT_EQ(1, device.declarations);

    device.ImmediateBegin(ImmediateModeRenderer::kLines, -1);
    device.ImmediateVertex(1, 0, 0);
    // Called while a line is open, the case where a renderer left behind would still hold a
    // vertex.
    device.CleanupSharedResources();
    EXPECT_FALSE(device.ImmediateEnd()); // the open line went with the renderer
    EXPECT_EQ(1u, device.vbo.draws.size());

    device.ImmediateBegin(ImmediateModeRenderer::kTriangles, -1);
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex(float(i), 1, 0);
    EXPECT_TRUE(device.ImmediateEnd());
    // A second request proves that the first declaration went with the old renderer; a count of 1
    // would mean a stale one was reused.
    EXPECT_EQ(2, device.declarations);
    EXPECT_EQ(2u, device.vbo.draws.size());
}
