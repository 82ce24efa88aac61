#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <cstdint>

// The Vulkan device's declaration of a vertex layout: the layout itself (the
// pipeline key points at it) and the channels it fills (bit i: channel i has a
// non-zero dimension).
class VertexDeclarationVK final : public VertexDeclaration
{
public:
    explicit VertexDeclarationVK(const ChannelLayout& channels);

    ChannelLayout layout;
    uint32_t channelMask = 0;
};

// One declaration per distinct layout for the device's life (the base's lock-free
// lookups); jobs devices ask the main device's.
class VertexDeclarationCacheVK : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheVK() override;

protected:
    VertexDeclaration* CreateDeclaration(const VertexChannelLayout& layout) override;
    void DestroyDeclaration(VertexDeclaration* declaration) override;
};
