#include "Runtime/textures/RenderBufferManager.h"

namespace
{
RenderBufferManager* s_RenderBufferManager = nullptr;
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return s_RenderBufferManager;
}

void SetRenderBufferManager(RenderBufferManager* manager)
{
    s_RenderBufferManager = manager;
}
