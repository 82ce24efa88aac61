/*
 * Holds the resolver that property lookups go through, starting with a built-in one that ignores
 * both value records and answers with defaults. The pointer is initialised to that table and a
 * null install puts it back, so the getter dereferences it without a check.
 */
#include "Runtime/GfxDevice/GfxPropertyResolver.h"

#include <atomic>

namespace
{
const float kZeroValues[16] = {};
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void DefaultValue(GfxPropertyLookup& out, const GfxPropertyValues*, const GfxPropertyValues*, int32_t nameID, GfxPropertyType type)
{
    // Clears what an earlier lookup left in out, so offset is -1 and arraySize 1 for a default.
    out = GfxPropertyLookup{};
    out.value = type == kGfxPropertyMatrix ? kIdentityMatrix : kZeroValues;
    // A name ID of -1 is reported apart from a valid name that has no value.
    out.source = nameID == -1 ? kGfxPropertySourceNoName : kGfxPropertySourceNotFound;
}

void DefaultTexture(GfxPropertyLookup& out, const GfxPropertyValues*, const GfxPropertyValues*, int32_t, int32_t dimension, bool)
{
    out = GfxPropertyLookup{};
    // This is 0 while no default texture source is installed.
    out.texture.textureID = GetGfxDefaultTextureID(dimension);
    out.texture.textureDimension = dimension;
    out.texture.propertyDimension = dimension;
    out.texture.defaultTextureName = -1;
    out.texture.stIndex = out.texture.texelSizeIndex = out.texture.hdrIndex = -1;
}

const GfxPropertyResolver kDefaultsOnly = {DefaultValue, DefaultTexture};
std::atomic<const GfxPropertyResolver*> s_Resolver{&kDefaultsOnly};
} // namespace

void SetGfxPropertyResolver(const GfxPropertyResolver* resolver)
{
    s_Resolver.store(resolver != nullptr ? resolver : &kDefaultsOnly, std::memory_order_release);
}

const GfxPropertyResolver& GetGfxPropertyResolver()
{
    return *s_Resolver.load(std::memory_order_acquire);
}
