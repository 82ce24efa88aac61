#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <cstdint>

class GLCallLayer;

// A vertex layout on GL is plain memory: the attribute pointers are rewritten per
// draw through the call layer's attribute cache, inside the context's one vertex
// array object.
class GLVertexDeclaration : public VertexDeclaration
{
public:
    explicit GLVertexDeclaration(const VertexChannelLayout& layout) : m_Layout(layout) {}
    const VertexChannelLayout& GetLayout() const { return m_Layout; }

private:
    VertexChannelLayout m_Layout;
};

class GLVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ~GLVertexDeclarationCache() override;

protected:
    VertexDeclaration* CreateDeclaration(const VertexChannelLayout& layout) override;
    void DestroyDeclaration(VertexDeclaration* declaration) override;
};

// One vertex stream of a draw: the GL buffer and its stride.
struct GLVertexStream
{
    uint32_t buffer = 0;
    uint32_t stride = 0;
};

// Binds the channels a shader uses (its input channel mask) to consecutive
// attributes 0, 1, 2 ... in channel order. A stream number equal to the stream count
// takes the default stream when defaultStreamVertices is nonzero. Attributes left
// enabled by a previous draw are disabled, except attribute 0.
void BindVertexAttributes(GLCallLayer& layer, uint32_t channelMask, const GLVertexDeclaration& declaration,
    const GLVertexStream* streams, int streamCount, uint32_t baseVertex, int defaultStreamVertices,
    const GLVertexStream* defaultStream);

// Whether a channel the shader uses lies on the stream after the given ones, which is
// the device's default vertex buffer.
bool ReadsDefaultVertexStream(uint32_t channelMask, const GLVertexDeclaration& declaration, int streamCount);
