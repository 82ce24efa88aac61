/*
 * Holds one shared hook table; setting it replaces every entry, never merging.
 */
#include "Runtime/textures/TextureHooks.h"

namespace
{
TextureHooks s_TextureHooks;
}

void SetTextureHooks(const TextureHooks& hooks)
{
    s_TextureHooks = hooks;
}

const TextureHooks& GetTextureHooks()
{
    return s_TextureHooks;
}
