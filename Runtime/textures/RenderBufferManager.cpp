#include "Runtime/textures/RenderBufferManager.h"

namespace
{
// The engine's pool: no temporary render texture is made yet, so there is never one
// to collect or release.
class EngineRenderBufferManager final : public RenderBufferManager
{
public:
    void GarbageCollect(int32_t) override {}
    void ReleaseAll() override {}
};

RenderBufferManager* s_RenderBufferManager = nullptr;
EngineRenderBufferManager* s_EnginePool = nullptr;
} // namespace

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return s_RenderBufferManager;
}

void SetRenderBufferManager(RenderBufferManager* manager)
{
    s_RenderBufferManager = manager;
}

void CreateRenderBufferManager()
{
    if (s_RenderBufferManager != nullptr)
        return;
    if (s_EnginePool == nullptr)
        s_EnginePool = new EngineRenderBufferManager;
    s_RenderBufferManager = s_EnginePool;
}

void DestroyRenderBufferManager()
{
    s_RenderBufferManager = nullptr;
    delete s_EnginePool;
    s_EnginePool = nullptr;
}
