/*
 * Creates and frees the declarations that the base cache stores, noting which channels each layout
 * fills.
 */
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"

#include "Runtime/memory/Allocation.h"

VertexDeclarationVK::VertexDeclarationVK(const ChannelLayout& channels) : layout(channels)
{
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        if (channels.channels[i].dimension != 0)
            channelMask |= 1u << i;
    }
}

// Clearing has to happen here: once the base destructor runs, DestroyDeclaration no longer
// dispatches to this class.
VertexDeclarationCacheVK::~VertexDeclarationCacheVK()
{
    Clear();
}

VertexDeclaration* VertexDeclarationCacheVK::CreateDeclaration(const VertexChannelLayout& layout)
{
    return QUARN_NEW(VertexDeclarationVK, kMemGfxDevice)(layout);
}

void VertexDeclarationCacheVK::DestroyDeclaration(VertexDeclaration* declaration)
{
    QuarnDelete(declaration, kMemGfxDevice);
}
