#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/RenderBufferManager.h"

void RenderTexture::ReleaseAll()
{
    // No render texture exists yet: nothing holds surfaces to release.
}

void CleanupRenderTextures()
{
    DestroyRenderBufferManager();
}
