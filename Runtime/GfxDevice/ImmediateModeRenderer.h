#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

#include <cstdint>

class GfxDevice;

// Primitives given vertex by vertex (the scripts' begin, vertex, colour, texture
// coordinate and end calls), collected straight into the device's dynamic vertex
// buffer and drawn when the primitive ends or a 768-vertex chunk fills. One per
// device, used on the device's thread. Without a granted chunk the vertices of the
// primitive are dropped silently.
class ImmediateModeRenderer
{
public:
    enum Topology : int32_t
    {
        kTriangles = 0,
        kTriangleStrip = 1,
        kQuads = 2,
        kLines = 3,
        kLineStrip = 4,
        kPoints = 5,
    };
    static constexpr uint32_t kChunkVertices = 768;
    static constexpr int32_t kFlagDrawWithoutVertexProgram = 1;

    // 88 bytes: position, normal, colour, four texture coordinates.
    struct Vertex
    {
        float position[3];
        float normal[3];
        float color[4];
        float texCoords[4][3];
    };
    static_assert(sizeof(Vertex) == 88, "the immediate vertex is 88 bytes");

    explicit ImmediateModeRenderer(GfxDevice& device) : m_Device(device) { ResetCurrentVertex(); }

    // Nothing while a primitive is open; a channel mask of -1 means all seven channels.
    void Begin(int32_t topology, int32_t channelMask, int32_t flags);
    void Vertex3(float x, float y, float z);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    void TexCoordAll(float x, float y, float z);
    // Units above 3 are ignored.
    void TexCoord(int32_t unit, float x, float y, float z);
    // Draws what was given (an error when no material pass is set up) and closes the
    // primitive.
    void End();
    void ResetCurrentVertex();
    bool IsOpen() const { return m_Write != nullptr; }

private:
    void RequestChunk();
    void DrawChunk();
    VertexDeclaration* GetVertexDeclaration();

    GfxDevice& m_Device;
    uint32_t m_ChannelMask = 127;
    Vertex* m_Write = nullptr;
    ChunkHandle m_Chunk;
    Vertex m_Current;
    Vertex m_StripCarry;
    int32_t m_Topology = kTriangles;
    uint32_t m_VertexCount = 0;
    int32_t m_Flags = 0;
    VertexDeclaration* m_Declaration = nullptr;
};
