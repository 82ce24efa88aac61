/*
 * Holds the installed texture lookup in one atomic pointer; the release store pairs with the
 * acquire load, and before an install every id answers null.
 */
#include "Runtime/shaders/ShaderBindableTexture.h"

#include <atomic>

namespace
{
std::atomic<ShaderBindableTextureLookup> s_Lookup{nullptr};
} // namespace

void SetShaderBindableTextureLookup(ShaderBindableTextureLookup lookup)
{
    s_Lookup.store(lookup, std::memory_order_release);
}

const ShaderBindableTexture* FindShaderBindableTexture(int32_t textureID)
{
    const ShaderBindableTextureLookup lookup = s_Lookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(textureID) : nullptr;
}
