/*
 * Turns vertex-by-vertex calls into chunked draws from the device's dynamic vertex buffer. Begin
 * asks for a chunk, the attribute calls change a current vertex, and Vertex3 copies that whole
 * vertex into the chunk, so attributes persist from one vertex to the next. A full chunk is drawn
 * and replaced on the way, and End draws the rest. The write pointer doubles as the open mark:
 * while it is null, Vertex3 and End do nothing.
 */
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/threads/Log.h"

#include <cstddef>
#include <cstring>

void ImmediateModeRenderer::ResetCurrentVertex()
{
    std::memset(&m_Current, 0, sizeof(m_Current));
    for (float& channel : m_Current.color)
        channel = 1.0f;
}

// The old grant is dropped first, so a refusal leaves the write pointer null. The topology must be
// set before this call, because the grant is asked for with it.
void ImmediateModeRenderer::RequestChunk()
{
    m_Chunk.Reset();
    m_Write = nullptr;
    DynamicVertexBuffer* buffer = m_Device.GetDynamicVertexBuffer();
    // 16-bit indices (none written): quads on devices without them are drawn as
    // triangles through indices the buffer makes, which it makes only of 16 bits.
    if (buffer != nullptr && buffer->GetChunk(sizeof(Vertex), kChunkVertices, 0, m_Topology, m_Chunk))
        m_Write = static_cast<Vertex*>(m_Chunk.vertexData);
}

void ImmediateModeRenderer::Begin(int32_t topology, int32_t channelMask, int32_t flags)
{
    if (m_Write != nullptr)
        return;
    m_Topology = topology;
    m_Flags = flags;
    m_ChannelMask = channelMask == -1 ? 127u : uint32_t(channelMask);
    RequestChunk();
    // Attributes given before Begin do not reach the primitive: it starts from zeroes and a white
    // colour.
    ResetCurrentVertex();
    m_VertexCount = 0;
}

void ImmediateModeRenderer::Vertex3(float x, float y, float z)
{
    if (m_Write == nullptr)
        return;
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    *m_Write++ = m_Current;
    ++m_VertexCount;
    // The last vertex but one is saved as it passes, since m_Current holds only the last one when
    // the chunk fills.
    if (m_Topology == kTriangleStrip && m_VertexCount == kChunkVertices - 1)
        m_StripCarry = m_Current;
    // 768 divides by 2, 3 and 4, so no line, triangle or quad of a list is cut at a chunk's end.
    if (m_VertexCount < kChunkVertices)
        return;
    // A full chunk is drawn now; a strip goes on from its last two vertices.
    DrawChunk();
    RequestChunk();
    m_VertexCount = 0;
    // A strip of 768 vertices makes 766 triangles, an even number, so the alternating winding goes
    // on unchanged in the next chunk.
    if (m_Topology == kTriangleStrip && m_Write != nullptr)
    {
        *m_Write++ = m_StripCarry;
        *m_Write++ = m_Current;
        m_VertexCount = 2;
    }
}

void ImmediateModeRenderer::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void ImmediateModeRenderer::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void ImmediateModeRenderer::TexCoordAll(float x, float y, float z)
{
    for (int32_t unit = 0; unit < 4; ++unit)
        TexCoord(unit, x, y, z);
}

void ImmediateModeRenderer::TexCoord(int32_t unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

// The device's declaration of the immediate vertex: position, normal, colour and four
// three-component texture coordinates, all float, in one stream.
VertexDeclaration* ImmediateModeRenderer::GetVertexDeclaration()
{
    if (m_Declaration != nullptr)
        return m_Declaration;
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, offsetof(Vertex, position), 0, 3};
    layout.channels[1] = ChannelInfo{0, offsetof(Vertex, normal), 0, 3};
    layout.channels[2] = ChannelInfo{0, offsetof(Vertex, color), 0, 4};
    // Each unit takes 12 bytes from byte 40 on; the last starts at 40 + 36 = 76, which fits the
    // 8-bit offset.
    for (int unit = 0; unit < 4; ++unit)
        layout.channels[3 + unit] = ChannelInfo{0, uint8_t(offsetof(Vertex, texCoords) + unit * 3 * sizeof(float)), 0, 3};
    m_Declaration = m_Device.GetVertexDeclaration(layout);
    return m_Declaration;
}

void ImmediateModeRenderer::DrawChunk()
{
    DynamicVertexBuffer* buffer = m_Device.GetDynamicVertexBuffer();
    if (buffer == nullptr)
        return;
    const uint32_t n = m_VertexCount;
    // Only decides whether there is anything to draw: two vertices of a triangle list give 2 / 3 =
    // 0, five of a strip give 3.
    uint32_t primitives = 0;
    switch (m_Topology)
    {
    case kTriangles: primitives = n / 3; break;
    case kTriangleStrip: primitives = n >= 2 ? n - 2 : 0; break;
    case kQuads: primitives = n / 4; break;
    case kLines: primitives = n / 2; break;
    case kLineStrip: primitives = n >= 1 ? n - 1 : 0; break;
    default: primitives = n; break;
    }
    if ((m_Flags & kFlagDrawWithoutVertexProgram) != 0 || m_Device.IsShaderActive(1))
    {
        // The chunk goes back with its written vertex count before the draw, and also when no
        // primitive is complete.
        buffer->ReleaseChunk(m_Chunk, n, 0);
        if (primitives != 0)
            buffer->DrawChunk(m_Chunk, m_ChannelMask, m_ChannelMask, GetVertexDeclaration(), nullptr, 0);
    }
    else
    {
        LogMessage("GL.End requires material.SetPass before!", 0, "", __LINE__, 1);
        buffer->ReleaseChunk(m_Chunk, 0, 0);
    }
}

void ImmediateModeRenderer::End()
{
    if (m_Write == nullptr)
        return;
    DrawChunk();
    m_Chunk.Reset();
    m_Write = nullptr;
    m_VertexCount = 0;
}
