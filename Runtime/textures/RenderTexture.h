#pragma once

// Render textures: textures that cameras and the device render into. Only the
// class-wide operations other areas call are here; the class itself comes with the
// render-texture system, and until then no render texture exists.
class RenderTexture
{
public:
    // Releases the device surfaces of every render texture; each makes them again
    // when it is next used. A screen change calls it: surfaces sized after the screen
    // no longer fit. Main thread only.
    static void ReleaseAll();
};

// The render-texture statics at engine clean-up: the pool of temporary render
// textures goes. Main thread only.
void CleanupRenderTextures();
