#include "Runtime/cameras/CameraManager.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/renderers/RendererUpdateManager.h"

namespace
{
CameraManager* s_CameraManager = nullptr;
uint32_t s_RenderedFrameCount = 0;
}

CameraManager* GetCameraManagerPtr()
{
    return s_CameraManager;
}

void SetCameraManager(CameraManager* manager)
{
    s_CameraManager = manager;
}

uint32_t GetRenderedFrameCount()
{
    return s_RenderedFrameCount;
}

void IncrementRenderedFrameCount()
{
    ++s_RenderedFrameCount;
}

void PrepareSceneForRendering()
{
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
    {
        manager->RunPrepareCallbacks(GetRendererRegistryPtr());
        manager->UpdateAll(GetRendererRegistryPtr());
    }
}
