#include "Runtime/textures/RenderTexture.h"

void RenderTexture::ReleaseAll()
{
    // No render texture exists yet: nothing holds surfaces to release.
}
