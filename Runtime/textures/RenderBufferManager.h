#pragma once

#include <cstdint>

// The pool of temporary render textures. The render-texture system installs its pool
// at engine start; until it does the getter answers null and no temporary texture
// exists to collect. Main thread only.
class RenderBufferManager
{
public:
    virtual ~RenderBufferManager() = default;
    // Destroys the temporary render textures unused for more than that many frames.
    virtual void GarbageCollect(int32_t frames) = 0;
    // Destroys every temporary render texture (screen changes, shutdown).
    virtual void ReleaseAll() = 0;
};

RenderBufferManager* GetRenderBufferManagerPtr();
// Does not take ownership; null removes the pool.
void SetRenderBufferManager(RenderBufferManager* manager);

// At engine start: installs the engine's own pool unless one is installed already.
// Until render textures are made from it the pool holds none.
void CreateRenderBufferManager();
// At engine clean-up: removes the installed pool, freeing it when it is the one
// CreateRenderBufferManager made.
void DestroyRenderBufferManager();
