#include "Runtime/GfxDevice/opengles/GLVertexInput.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

GLVertexDeclarationCache::~GLVertexDeclarationCache()
{
    Clear();
}

VertexDeclaration* GLVertexDeclarationCache::CreateDeclaration(const VertexChannelLayout& layout)
{
    return QUARN_NEW(GLVertexDeclaration, kMemGfxDevice)(layout);
}

void GLVertexDeclarationCache::DestroyDeclaration(VertexDeclaration* declaration)
{
    QuarnDelete(static_cast<GLVertexDeclaration*>(declaration), kMemGfxDevice);
}

bool ReadsDefaultVertexStream(uint32_t channelMask, const GLVertexDeclaration& declaration, int streamCount)
{
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        const ChannelInfo& info = declaration.GetLayout().channels[channel];
        if ((channelMask & (1u << channel)) != 0 && info.dimension != 0 && info.stream == streamCount)
            return true;
    }
    return false;
}

void BindVertexAttributes(GLCallLayer& layer, uint32_t channelMask, const GLVertexDeclaration& declaration,
    const GLVertexStream* streams, int streamCount, uint32_t baseVertex, int defaultStreamVertices,
    const GLVertexStream* defaultStream)
{
    const int maxAttributes = GetGLCaps().maxVertexAttributes;
    uint32_t bound = 0;
    int attribute = 0;
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        const ChannelInfo& info = declaration.GetLayout().channels[channel];
        const int stream = info.stream;
        const GLVertexStream* source = nullptr;
        if (info.dimension != 0 && stream < streamCount)
            source = &streams[stream];
        else if (info.dimension != 0 && stream == streamCount && defaultStreamVertices != 0)
            source = defaultStream;
        if (source != nullptr && source->buffer != 0)
        {
            if (attribute < maxAttributes)
            {
                bound |= 1u << attribute;
                const uint64_t offset = uint64_t(info.offset) + uint64_t(baseVertex) * source->stride;
                layer.SetVertexAttribute(attribute, source->buffer, info.format, info.dimension, source->stride, offset);
            }
            else
            {
                PrintToLog("OpenGL warning: Trying to bind too many vertex attributes (got %i max is %i).\n", attribute, maxAttributes);
            }
        }
        ++attribute;
    }
    for (int index = 1; index < maxAttributes; ++index)
    {
        if ((bound & (1u << index)) == 0)
            layer.DisableVertexAttribute(index);
    }
}
